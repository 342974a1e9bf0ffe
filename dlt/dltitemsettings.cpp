#include "dlt/dltitemsettings.h"

#include "core/settings.h"

namespace {

// Every key with its member; the defaults are the members' initial values.
template <class T>
struct Key
{
    const QString &strKey;
    T DltItemSettings::*pMember;
};

const Key<int> s_intKeys[] = {{DltKeys::DefaultLogLevel, &DltItemSettings::iDefaultLogLevel},
                              {DltKeys::DefaultTraceStatus, &DltItemSettings::iDefaultTraceStatus},
                              {DltKeys::VerboseMode, &DltItemSettings::iVerboseMode},
                              {DltKeys::AutoReconnectTimeout, &DltItemSettings::iAutoReconnectTimeout},
                              {DltKeys::FibexMode, &DltItemSettings::iFibexMode}};

const Key<bool> s_boolKeys[] = {{DltKeys::TimingPackets, &DltItemSettings::bTimingPackets},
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
    if (strSettingsFile.isEmpty() || strGroup.isEmpty())
        return s;
    Settings settings(strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(strGroup);
    for (const Key<int> &key : s_intKeys)
        s.*key.pMember = settings.value(key.strKey, s.*key.pMember).toInt();
    for (const Key<bool> &key : s_boolKeys)
        s.*key.pMember = settings.value(key.strKey, s.*key.pMember).toBool();
    s.strFibexFile = settings.value(DltKeys::FibexFile).toString();
    return s;
}

void DltItemSettings::write(const QString &strSettingsFile, const QString &strGroup) const
{
    Settings settings(strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(strGroup);
    for (const Key<int> &key : s_intKeys)
        settings.setValue(key.strKey, this->*key.pMember);
    for (const Key<bool> &key : s_boolKeys)
        settings.setValue(key.strKey, this->*key.pMember);
    settings.setValue(DltKeys::FibexFile, strFibexFile);
}

bool DltItemSettings::operator==(const DltItemSettings &other) const
{
    for (const Key<int> &key : s_intKeys) {
        if (this->*key.pMember != other.*key.pMember)
            return false;
    }
    for (const Key<bool> &key : s_boolKeys) {
        if (this->*key.pMember != other.*key.pMember)
            return false;
    }
    return strFibexFile == other.strFibexFile;
}
