#pragma once

#include <QString>

// Settings keys of the DLT item, in the group its "ItemName" names.
struct DltKeys
{
    static inline const QString DefaultLogLevel = QStringLiteral("DefaultLogLevel");
    static inline const QString DefaultTraceStatus = QStringLiteral("DefaultTraceStatus");
    static inline const QString VerboseMode = QStringLiteral("VerboseMode");
    // Spelt so in the file.
    static inline const QString TimingPackets = QStringLiteral("TimingPakets");
    static inline const QString GetLogInfo = QStringLiteral("GetLogInfo");
    static inline const QString GetSwVersion = QStringLiteral("GetSwVersion");
    static inline const QString SetLogLevel = QStringLiteral("SetLogLevel");
    static inline const QString UpdateData = QStringLiteral("UpdateData");
    static inline const QString SendSerialHeader = QStringLiteral("SendSerialHeader");
    static inline const QString SyncToSerialHeader = QStringLiteral("SyncToSerialHeader");
    static inline const QString AutoReconnect = QStringLiteral("AutoReconnect");
    static inline const QString AutoReconnectTimeout = QStringLiteral("AutoReconnectTimeout");
    static inline const QString FibexFile = QStringLiteral("FibexFile");
    static inline const QString FibexMode = QStringLiteral("FibexMode");
    // Base of generated item names: Dlt1, Dlt2, ...
    static inline const QString NameBase = QStringLiteral("Dlt");
};

// The DLT keys of one item with their defaults; read by the item, read and
// written by its dialog. A plain value.
struct DltItemSettings
{
    int iDefaultLogLevel = 4;
    int iDefaultTraceStatus = 0;
    int iVerboseMode = 1;
    bool bTimingPackets = false;
    bool bGetLogInfo = false;
    bool bGetSwVersion = true;
    bool bSetLogLevel = true;
    bool bUpdateData = true;
    bool bSendSerialHeader = false;
    bool bSyncToSerialHeader = false;
    bool bAutoReconnect = false;
    int iAutoReconnectTimeout = 5;
    QString strFibexFile;
    int iFibexMode = 0;

    // Reads the keys of group strGroup; missing keys keep their defaults.
    static DltItemSettings read(const QString &strSettingsFile, const QString &strGroup);
    void write(const QString &strSettingsFile, const QString &strGroup) const;

    bool operator==(const DltItemSettings &other) const;
    bool operator!=(const DltItemSettings &other) const { return !(*this == other); }
};
