#pragma once

#include "translator/translatorsignal.h"

#include <QHash>

// One signal of a CAN database message. Reads its bits from the CAN payload (frame byte 5
// onward) in Intel (little-endian) or Motorola (big-endian) order and shows them as its
// value bytes in hex, least significant byte first. The signed physical value (raw *
// factor + offset, or the value's description) is offered apart from the translation.
// Decodes only: it adds no bytes when a message is sent and cannot be cloned.
class TranslatorSignalCan : public TranslatorSignal
{
    Q_OBJECT
public:
    static constexpr int s_iHeaderBytes = 5;
    static constexpr qint64 s_iMaxPayloadBits = 64 * 8;

    // bCanBigEndian: Motorola order (byte-order digit 0 in the database).
    TranslatorSignalCan(Translator *pTranslator, const QString &strName, bool bCanBigEndian, qint64 iStartBit,
                        qint64 iBitLength);

    // Whether a layout fits: length 1 to 64 bits, every bit inside a 64-byte payload.
    static bool isValidLayout(bool bCanBigEndian, qint64 iStartBit, qint64 iBitLength);
    // Payload bytes the layout needs (a valid layout assumed).
    static int requiredBytes(bool bCanBigEndian, qint64 iStartBit, qint64 iBitLength);
    // The raw bits of a valid layout from a payload of at least requiredBytes() bytes.
    static quint64 extractRaw(const uchar *pPayload, bool bCanBigEndian, int iStartBit, int iBitLength);

    using TranslatorSignal::translate;
    bool translate(const QByteArray &aFrom, QString &strTo, int &iPos) override;
    bool translateFromText(QString strText, QString strUnused, int &iPos) override;
    TranslatorSignal *clone() override;

    // The signal's bits from the frame's payload; false when they do not fit it.
    bool readBits(const QByteArray &aFrame, quint64 &uRaw) const;
    // Raw value of the frame's payload (sign-extended for signed signals); false when the
    // signal does not fit the payload.
    bool readRaw(const QByteArray &aFrame, qint64 &iRaw) const;
    // Appends the text of a raw value: its description, else raw * factor + offset.
    void appendValueText(QString &strTo, qint64 iRaw) const;

    bool m_bCanBigEndian;
    qint64 m_iStartBit;
    qint64 m_iBitLength;
    qint64 m_iMinimum = 0;
    qint64 m_iMaximum = 0;
    bool m_bMultiplexer = false;
    // Indicator "m<value>": the layout for that value of the message's switch.
    bool m_bMultiplexed = false;
    qint64 m_iMultiplexValue = 0;
    // The message's switch; null for plain signals.
    TranslatorSignalCan *m_pMultiplexer = nullptr;
    bool m_bSigned = false;
    double m_dFactor = 1.0;
    double m_dOffset = 0.0;
    QString m_strUnit;
    QString m_strComment;
    QHash<qint64, QString> m_hValueDescriptions;

public Q_SLOTS:
    TranslatorSignal *copyValue() override;
    QJSValue getValue() override;
    TranslatorSignal *setValue(QJSValue svValue) override;

private:
    int m_iRequiredBytes;
};
