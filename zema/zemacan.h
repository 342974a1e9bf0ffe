#pragma once

#include "zema/zematelegram.h"

#include <QString>

#include <functional>
#include <memory>

// A CAN database that names received frames. The translator provides one;
// until then, and without a database file, frames pass as identifier and
// payload digits.
class ZemaCanDatabase
{
public:
    virtual ~ZemaCanDatabase() = default;
    // Reads a database file (absolute path); false when it cannot.
    virtual bool open(const QString &strFile) = 0;
    virtual void clear() = 0;
    // baFrame: 32-bit id word (bit 31 extended), DLC byte, payload bytes.
    // Appends the frame's text to strText; false when nothing matched.
    virtual bool translate(const QByteArray &baFrame, QString &strText) = 0;
};

// The CAN interface of the I/O board (FBlock 09): bit rate and modes, frame
// requests, the board's received frames with host time stamps rebuilt from the
// board's 20-bit microsecond counter. Plain class of the board item, GUI
// thread only.
class ZemaCan
{
public:
    using DatabaseFactory = std::function<std::unique_ptr<ZemaCanDatabase>()>;
    // Where the board item gets its CAN database from; empty: none.
    static void setDatabaseFactory(DatabaseFactory factory);

    ZemaCan();
    ~ZemaCan();

    // Requests.
    static QString initGet();
    static QString initSet(quint16 uBaudRate);
    static QString messageStart(bool bExtended, quint32 uId, quint8 uDlc, const QString &strPayload);
    static QString defineTxMessageSet(bool bActive, quint8 uSequenceOffset, quint8 uSequenceLength, quint16 uCycle,
                                      bool bExtended, quint32 uId, quint8 uDlc, const QString &strPayload);
    static QString defineTxMessageGet(quint32 uId);
    static QString deleteTxMessageStart(quint32 uId);
    static QString defineRxMessageSet(bool bActive, bool bExtended, quint32 uId);
    static QString defineRxMessageGet(quint32 uId);
    static QString deleteRxMessageStart(quint32 uId);
    static QString modesSet(bool bEchoModeTx, bool bReceiveAllRx);
    static QString modesGet();

    // The settings value "FBCanTxRxModes".
    void setTxRxModes(int iModes);
    void resetTimeReference() { m_iTimeOffset = 0; m_iBoardReference = 0; }

    // Loads a database file (absolute path); false when it cannot be read.
    bool loadDatabase(const QString &strFile);
    void closeDatabase();

    // The lookup of a received frame (id word with the extended bit, DLC,
    // payload bytes) in the loaded database.
    bool translate(const QByteArray &baFrame, QString &strText) const;

    // A CAN report (text from the FBlock id); true when consumed.
    bool process(const ZemaTelegram &telegram, const QString &strTitle, const QDateTime &tTimestamp,
                 ZemaEffects &effects);

    quint16 m_uCanBaudRate = 0;
    bool m_bCanEchoTx = true;
    bool m_bCanReceiveAll = true;
    qint64 m_iTimeOffset = 0;
    qint64 m_iBoardReference = 0;

private:
    void processFrame(const ZemaTelegram &telegram, const QString &strTitle, const QDateTime &tTimestamp,
                      ZemaEffects &effects);

    std::unique_ptr<ZemaCanDatabase> m_pDatabase;
};
