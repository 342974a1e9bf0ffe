/*
 * Supplies what all signal types share: the flags, the link to translator and message, and the
 * handling of the offset. On reception the base moves iPos past the offset bytes, on sending it
 * writes the same number of zero bytes, so both directions keep the same layout. The setters
 * return the signal so that scripts can chain calls.
 */
#include "translator/translatorsignal.h"

#include "translator/translator.h"

#include <QJSEngine>

TranslatorSignal::TranslatorSignal(Translator *pTranslator, const QString &strName, uint uOffset)
    : m_pTranslator(pTranslator), m_strName(strName), m_uOffset(uOffset)
{
    QJSEngine::setObjectOwnership(this, QJSEngine::CppOwnership);
    // The derived part does not exist yet at this point, so registration may keep the pointer but
    // must not call the pure virtual methods.
    m_pTranslator->registerSignal(this);
}

TranslatorSignal::~TranslatorSignal() = default;

bool TranslatorSignal::translate(const QByteArray &aFrom, QString &strTo, int &iPos)
{
    Q_UNUSED(strTo)
    const qint64 iEnd = qint64(iPos) + m_uOffset;
    // The sum is 64-bit so a large offset cannot wrap. Position 3 with offset 2 fits a frame of
    // five bytes, not one of four; on failure iPos stays as it was.
    if (iPos < 0 || iEnd > aFrom.size()) {
        m_pTranslator->trace(
            QStringLiteral("TranslatorSignal::translate: Signal %1: Offset is behind the end of the message!")
                .arg(m_strName));
        return false;
    }
    iPos = int(iEnd);
    return true;
}

bool TranslatorSignal::translateFromText(QString strText, QString strUnused, int &iPos)
{
    Q_UNUSED(strText)
    Q_UNUSED(strUnused)
    Q_UNUSED(iPos)
    return true;
}

bool TranslatorSignal::translate(QByteArray &aTo)
{
    aTo.append(qsizetype(m_uOffset), '\0');
    return true;
}

void TranslatorSignal::copySettings(TranslatorSignal *pOther)
{
    if (!pOther)
        return;
    m_bBigEndian = pOther->m_bBigEndian;
    m_bSuppressed = pOther->m_bSuppressed;
}

void TranslatorSignal::setMessage(TranslatorMessage *pMessage)
{
    m_pMessage = pMessage;
}

QString TranslatorSignal::getName()
{
    return m_strName;
}

int TranslatorSignal::translate()
{
    QByteArray aBytes;
    // Calls the virtual overload, so a derived type's own bytes are counted. A result of 0 means
    // failure or a signal without bytes.
    if (!translate(aBytes))
        return 0;
    return int(aBytes.size());
}

bool TranslatorSignal::isBigEndian()
{
    return m_bBigEndian;
}

bool TranslatorSignal::isLittleEndian()
{
    return !m_bBigEndian;
}

TranslatorSignal *TranslatorSignal::setBigEndian()
{
    m_bBigEndian = true;
    return this;
}

TranslatorSignal *TranslatorSignal::setLittleEndian()
{
    m_bBigEndian = false;
    return this;
}

bool TranslatorSignal::valueHasChanged()
{
    return m_bValueHasChanged;
}

bool TranslatorSignal::isValid()
{
    return m_bValid;
}

bool TranslatorSignal::isTxValid()
{
    return m_bTxIsValid;
}

TranslatorSignal *TranslatorSignal::suppress()
{
    m_bSuppressed = true;
    return this;
}

TranslatorSignal *TranslatorSignal::encourage()
{
    m_bSuppressed = false;
    return this;
}
