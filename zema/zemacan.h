#pragma once

#include "zema/zematelegram.h"

#include <QString>

#include <memory>

class Translator;

// The CAN interface of the I/O board (FBlock 09): bit rate and modes, frame
// requests, the board's received frames with host time stamps rebuilt from the
// board's 20-bit microsecond counter. Plain class of the board item, GUI
// thread only.
class ZemaCan
{
public:
    ZemaCan();
    ~ZemaCan();
    ZemaCan(const ZemaCan &) = delete;
    ZemaCan &operator=(const ZemaCan &) = delete;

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
    // payload bytes) in the loaded database; appends the frame's text.
    bool translate(const QByteArray &baFrame, QString &strText);
    Translator *translator() { return m_pTranslatorCan.get(); }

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

    // Holds the CAN database of the board's frames.
    std::unique_ptr<Translator> m_pTranslatorCan;
};
