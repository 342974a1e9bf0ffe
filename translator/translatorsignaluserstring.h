#pragma once

#include "translator/translatorsignaluser.h"

// A zero-terminated text in UTF-8, UTF-16 or UTF-32 of either byte order, or (dynamic
// type) in the encoding a byte-order mark names; optionally after a length field and
// with a byte-order mark. GUI thread only.
class TranslatorSignalUserString : public TranslatorSignalUser
{
    Q_OBJECT
public:
    enum StringType_t : qint32 {
        ST_DYNAMIC = 0,
        ST_UTF8 = 1,
        ST_UTF16BE = 2,
        ST_UTF16LE = 3,
        ST_UTF32BE = 4,
        ST_UTF32LE = 5
    };
    Q_ENUM(StringType_t)

    TranslatorSignalUserString(Translator *pTranslator, const QString &strName, uint uOffset);

    using TranslatorSignalUser::translate;
    bool translate(const QByteArray &aFrom, QString &strTo, int &iPos) override;
    bool translate(QByteArray &aTo) override;
    void copyTypeSettings(TranslatorSignalUser *pOther) override;

    StringType_t getStringType() const { return m_eStringType; }
    bool getBomUsage() const { return m_bBomUsage; }

public Q_SLOTS:
    TranslatorSignal *clone() override;
    int translate() override;
    TranslatorSignal *setBomUsage(bool bBomUsage);
    TranslatorSignal *setStringType(StringType_t eStringType);
    TranslatorSignal *setLengthFieldLength(uint uLength);
    TranslatorSignal *setLength(uint32_t uLength);
    TranslatorSignal *copyValue() override;
    QJSValue getValue() override;
    TranslatorSignal *setValue(QJSValue svValue) override;

private:
    QString m_strRxValue;
    QString m_strTxValue;
    bool m_bBomUsage = false;
    StringType_t m_eStringType = ST_UTF8;
    quint8 m_uLengthFieldLength = 0;
    quint32 m_uLength = 0;
};
