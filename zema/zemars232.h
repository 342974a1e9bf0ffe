#pragma once

#include "core/messagecollector.h"
#include "zema/zematelegram.h"

#include <QString>

class QSettings;

// The two serial channels of the I/O board (FBlock 04, instance 1 and 2): line
// settings, the framing of received data by one MessageCollector per channel,
// and the channel telegrams. Plain class of the board item, GUI thread only;
// the collectors emit what they framed on their signalMessage.
class ZemaRs232
{
public:
    struct Channel
    {
        MessageCollector collector;
        quint32 uBaudRate = 115200;
        quint8 uDataBits = 8;
        quint8 uParity = 0;
        quint8 uStopBits = 1;
        quint16 uDelayTime = 0;
    };

    ZemaRs232();

    // The keys of both channels ("BaudRate-RS232_1", ...) from the current group.
    void readSettings(QSettings &settings);

    // Requests.
    static QString initGet(quint8 uInstId);
    // The stored configuration of channel 1 or 2 (op type SetGet); empty for
    // any other channel.
    QString initSetStored(quint8 uInstId) const;
    static QString initSet(quint8 uInstId, quint32 uBaudRate, quint8 uDataBits, quint8 uParity, quint8 uStopBits,
                           quint16 uDelayTime);
    // Data for a channel: the payload and the send delimiter as bytes. Only a
    // channel in binary and line mode frames data so; otherwise empty (nothing
    // to send).
    QString messageStart(quint8 uInstId, const QString &strPayload) const;

    // An RS232 report (text from the FBlock id). Received data goes through
    // the channel's collector; a configuration report gives a callback.
    // True when the report is consumed.
    bool process(const ZemaTelegram &telegram, const QString &strTitle, const QDateTime &tTimestamp,
                 ZemaEffects &effects);

    Channel &channel(quint8 uInstId) { return uInstId == 2 ? m_channel2 : m_channel1; }
    const Channel &channel(quint8 uInstId) const { return uInstId == 2 ? m_channel2 : m_channel1; }

    Channel m_channel1;
    Channel m_channel2;
};
