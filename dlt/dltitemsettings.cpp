#include "dlt/dltitemsettings.h"

#include "core/settings.h"

QString DltItemSettings::itemName(const QString &strSettingsFile, const QString &strSettingsKey)
{
    Settings settings(strSettingsFile, QSettings::IniFormat);
    return settings.value(strSettingsKey + QLatin1Char('/') + DltKeys::ItemName).toString();
}

DltItemSettings DltItemSettings::read(const QString &strSettingsFile, const QString &strGroup)
{
    DltItemSettings s;
    if (strSettingsFile.isEmpty() || strGroup.isEmpty())
        return s;
    Settings settings(strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(strGroup);
    s.iDefaultLogLevel = settings.value(DltKeys::DefaultLogLevel, s.iDefaultLogLevel).toInt();
    s.iDefaultTraceStatus = settings.value(DltKeys::DefaultTraceStatus, s.iDefaultTraceStatus).toInt();
    s.iVerboseMode = settings.value(DltKeys::VerboseMode, s.iVerboseMode).toInt();
    s.bTimingPackets = settings.value(DltKeys::TimingPackets, s.bTimingPackets).toBool();
    s.bGetLogInfo = settings.value(DltKeys::GetLogInfo, s.bGetLogInfo).toBool();
    s.bGetSwVersion = settings.value(DltKeys::GetSwVersion, s.bGetSwVersion).toBool();
    s.bSetLogLevel = settings.value(DltKeys::SetLogLevel, s.bSetLogLevel).toBool();
    s.bUpdateData = settings.value(DltKeys::UpdateData, s.bUpdateData).toBool();
    s.bSendSerialHeader = settings.value(DltKeys::SendSerialHeader, s.bSendSerialHeader).toBool();
    s.bSyncToSerialHeader = settings.value(DltKeys::SyncToSerialHeader, s.bSyncToSerialHeader).toBool();
    s.bAutoReconnect = settings.value(DltKeys::AutoReconnect, s.bAutoReconnect).toBool();
    s.iAutoReconnectTimeout = settings.value(DltKeys::AutoReconnectTimeout, s.iAutoReconnectTimeout).toInt();
    s.strFibexFile = settings.value(DltKeys::FibexFile).toString();
    s.iFibexMode = settings.value(DltKeys::FibexMode, s.iFibexMode).toInt();
    return s;
}

void DltItemSettings::write(const QString &strSettingsFile, const QString &strGroup) const
{
    Settings settings(strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(strGroup);
    settings.setValue(DltKeys::DefaultLogLevel, iDefaultLogLevel);
    settings.setValue(DltKeys::DefaultTraceStatus, iDefaultTraceStatus);
    settings.setValue(DltKeys::VerboseMode, iVerboseMode);
    settings.setValue(DltKeys::TimingPackets, bTimingPackets);
    settings.setValue(DltKeys::GetLogInfo, bGetLogInfo);
    settings.setValue(DltKeys::GetSwVersion, bGetSwVersion);
    settings.setValue(DltKeys::SetLogLevel, bSetLogLevel);
    settings.setValue(DltKeys::UpdateData, bUpdateData);
    settings.setValue(DltKeys::SendSerialHeader, bSendSerialHeader);
    settings.setValue(DltKeys::SyncToSerialHeader, bSyncToSerialHeader);
    settings.setValue(DltKeys::AutoReconnect, bAutoReconnect);
    settings.setValue(DltKeys::AutoReconnectTimeout, iAutoReconnectTimeout);
    settings.setValue(DltKeys::FibexFile, strFibexFile);
    settings.setValue(DltKeys::FibexMode, iFibexMode);
}

bool DltItemSettings::operator==(const DltItemSettings &o) const
{
    return iDefaultLogLevel == o.iDefaultLogLevel && iDefaultTraceStatus == o.iDefaultTraceStatus
           && iVerboseMode == o.iVerboseMode && bTimingPackets == o.bTimingPackets && bGetLogInfo == o.bGetLogInfo
           && bGetSwVersion == o.bGetSwVersion && bSetLogLevel == o.bSetLogLevel && bUpdateData == o.bUpdateData
           && bSendSerialHeader == o.bSendSerialHeader && bSyncToSerialHeader == o.bSyncToSerialHeader
           && bAutoReconnect == o.bAutoReconnect && iAutoReconnectTimeout == o.iAutoReconnectTimeout
           && strFibexFile == o.strFibexFile && iFibexMode == o.iFibexMode;
}
