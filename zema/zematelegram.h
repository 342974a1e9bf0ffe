#pragma once

#include "core/message.h"

#include <QByteArray>
#include <QJSValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>

#include <utility>

class MessageCollector;

// One function-block telegram of the I/O board as hexadecimal text: FBlock id,
// instance id, function id and op type (two digits each), then the data. Plain
// value, used on the GUI thread.
class ZemaTelegram
{
public:
    enum OpType : quint8 { OP_SET = 0x00, OP_GET = 0x01, OP_SETGET = 0x02, OP_STATUS = 0x0C };
    enum FBlockId : quint8 {
        FB_CONTROL = 0x00,
        FB_GPIO = 0x01,
        FB_I2C = 0x02,
        FB_SPI = 0x03,
        FB_RS232 = 0x04,
        FB_ADC = 0x05,
        FB_LED = 0x06,
        FB_ECL = 0x07,
        FB_LIN = 0x08,
        FB_CAN = 0x09,
        FB_PWM = 0x0A
    };

    ZemaTelegram() = default;
    // A telegram text that starts at the FBlock id.
    explicit ZemaTelegram(const QString &strText) : m_strText(strText) {}
    // A received frame: the two length bytes (four digits) in front are dropped.
    static ZemaTelegram fromFrame(const QString &strFrame) { return ZemaTelegram(strFrame.mid(4)); }

    // Header fields; a field that is no hexadecimal number reads 0.
    quint8 fblockId() const { return quint8(field(0, 2)); }
    quint8 instId() const { return quint8(field(2, 2)); }
    quint8 functionId() const { return quint8(field(4, 2)); }
    quint8 opType() const { return quint8(field(6, 2)); }
    bool isStatus() const { return opType() == OP_STATUS; }

    QString text() const { return m_strText; }
    // Everything from digit 8 on.
    QString data() const { return m_strText.mid(8); }
    // iCount digits from position iPos of the whole text, as one number.
    quint64 field(qsizetype iPos, qsizetype iCount) const { return hexValue(QStringView(m_strText).mid(iPos, iCount)); }
    // The same, counted from the start of the data.
    quint64 dataField(qsizetype iPos, qsizetype iCount) const { return field(8 + iPos, iCount); }

    // The header in upper-case digits followed by the data as given.
    static QString build(quint8 uFBlockId, quint8 uInstId, quint8 uFunctionId, quint8 uOpType,
                         const QString &strData = QString());
    // A number as upper-case hexadecimal, zero-filled to iDigits.
    static QString hex(quint64 uValue, int iDigits);
    // The same in lower case.
    static QString hexLower(quint64 uValue, int iDigits);
    // The digits read as one number; 0 when empty or when any is no hex digit
    // (either letter case).
    static quint64 hexValue(QStringView sv);
    // Even count of hexadecimal digits: what the link turns into bytes.
    static bool isWholeHexBytes(const QString &strText);

private:
    QString m_strText;
};

// The value of the hexadecimal digit whose character code the iCount
// characters from iStart form (read as one hex number, non-digits counting 0):
// codes of 0-9 give 0-9, of A-F give 10-15, code 0 gives 0, others -1; an
// iCount below 1 gives 0. Reads the version characters of firmware images.
int hexCodedDigitValue(const QString &strText, int iStart, int iCount);

// A script callback an FBlock asks the item to call on its targets.
struct ZemaCallback
{
    QString strName;
    QJSValueList lArgs;
    QStringList lNames;
};

// What handling a request or a report makes the item do, in order: telegrams
// to send to the board, messages for the targets, script callbacks.
struct ZemaEffects
{
    QStringList lRequests;
    QList<Message> lMessages;
    QList<ZemaCallback> lCallbacks;
};

// The framing of the board link: binary, two length bytes, FC/FD/FE stuffing.
// The keys are written into the board's device group; frame() and cut() give
// the wire form through the same framing the communication object uses.
class ZemaBoardLink
{
public:
    ZemaBoardLink();
    ~ZemaBoardLink();
    ZemaBoardLink(const ZemaBoardLink &) = delete;
    ZemaBoardLink &operator=(const ZemaBoardLink &) = delete;

    // The link keys of a device group, "key" and value, in writing order.
    static QList<QPair<QString, QVariant>> linkSettings();
    // Sets a collector to the link framing.
    static void applyFraming(MessageCollector &collector);

    // The bytes on the wire for one telegram text; empty when the link drops it
    // (no whole hexadecimal bytes, empty, too long).
    QByteArray frame(const QString &strTelegram) const;
    // Feeds received bytes; returns the frames now complete as upper-case hex
    // text, length bytes included. A frame split across reads waits for its end.
    QStringList cut(const QByteArray &baBytes);

private:
    MessageCollector *m_pCollector;
    QStringList m_lCut;
};
