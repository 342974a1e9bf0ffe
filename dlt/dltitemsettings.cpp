/*
 * Loads, stores and compares the DLT item settings through two tables that pair a settings key
 * with a pointer to the member it fills. read, write and operator== loop over the same tables, so
 * a new int or bool setting needs just one more row. strFibexFile is in neither table, and each of
 * the three handles it by hand.
 */
#include "dlt/dltitemsettings.h"

#include "core/settings.h"

namespace {

// Every key with its member; the defaults are the members' initial values.
template <class T>
struct Key
{
    // A reference, so the string it is bound to has to outlive the table.
    const QString &strKey;
    T DltItemSettings::*pMember;
};

// A number with the range the dialog offers: combo-box indexes, seconds.
struct IntKey : Key<int>
{
    int iMin;
    int iMax;
};

// The inner braces fill the Key<int> base, the two numbers after them iMin and iMax. The range is
// used by read alone; write stores the value as it is.
const IntKey kIntKeys[] = {{{DltKeys::DefaultLogLevel, &DltItemSettings::iDefaultLogLevel}, 0, 6},
                           {{DltKeys::DefaultTraceStatus, &DltItemSettings::iDefaultTraceStatus}, 0, 1},
                           {{DltKeys::VerboseMode, &DltItemSettings::iVerboseMode}, 0, 1},
                           {{DltKeys::AutoReconnectTimeout, &DltItemSettings::iAutoReconnectTimeout}, 1, 99},
                           {{DltKeys::FibexMode, &DltItemSettings::iFibexMode}, 0, 1}};

const Key<bool> kBoolKeys[] = {{DltKeys::TimingPackets, &DltItemSettings::bTimingPackets},
                                {DltKeys::GetLogInfo, &DltItemSettings::bGetLogInfo},
                                {DltKeys::GetSwVersion, &DltItemSettings::bGetSwVersion},
                                {DltKeys::SetLogLevel, &DltItemSettings::bSetLogLevel},
                                {DltKeys::UpdateData, &DltItemSettings::bUpdateData},
                                {DltKeys::SendSerialHeader, &DltItemSettings::bSendSerialHeader},
                                {DltKeys::SyncToSerialHeader, &DltItemSettings::bSyncToSerialHeader},
                                {DltKeys::AutoReconnect, &DltItemSettings::bAutoReconnect}};

} // namespace

DltItemSettings DltItemSettings::read(const QString &strSettingsFile, const QString &strGroup)
{
    DltItemSettings s;
    // Without a file or a group name the caller gets the initial values.
    if (strSettingsFile.isEmpty() || strGroup.isEmpty())
        return s;
    Settings settings(strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(strGroup);
    // The member still holds its initial value here, and that is what is handed over as the
    // default.
    for (const IntKey &key : kIntKeys)
        s.*key.pMember = int(readInteger(settings, key.strKey, s.*key.pMember, key.iMin, key.iMax));
    for (const Key<bool> &key : kBoolKeys)
        s.*key.pMember = readBool(settings, key.strKey, s.*key.pMember);
    // No default is passed, unlike for the table entries.
    s.strFibexFile = settings.value(DltKeys::FibexFile).toString();
    return s;
}

void DltItemSettings::write(const QString &strSettingsFile, const QString &strGroup) const
{
    Settings settings(strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(strGroup);
    for (const IntKey &key : kIntKeys)
        settings.setValue(key.strKey, this->*key.pMember);
    for (const Key<bool> &key : kBoolKeys)
        settings.setValue(key.strKey, this->*key.pMember);
    settings.setValue(DltKeys::FibexFile, strFibexFile);
}

bool DltItemSettings::operator==(const DltItemSettings &other) const
{
    for (const IntKey &key : kIntKeys) {
        if (this->*key.pMember != other.*key.pMember)
            return false;
    }
    for (const Key<bool> &key : kBoolKeys) {
        if (this->*key.pMember != other.*key.pMember)
            return false;
    }
    // QString treats null and empty as equal, so an unset path and one read back as empty do not
    // count as a change.
    return strFibexFile == other.strFibexFile;
}
