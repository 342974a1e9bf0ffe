/*
 * Turns the texts of entry fields into numbers, hexadecimal digits or Latin-1 text, and collects
 * one line for each text it refuses. A reader that rejects its text passes refuse() a description
 * of the accepted form and returns 0 or an empty text. An empty number field also gives 0, so the
 * result alone does not show a refusal: callers read all fields first and then ask isAccepted().
 * Refusals add up over the object's life.
 */
#include "zema/consoleinput.h"

#include "zema/zematelegram.h"

namespace {

QString rangeText(int iBase, quint64 uMax)
{
    if (iBase == 16)
        return QStringLiteral("0 to %1 (hexadecimal)").arg(QString::number(uMax, 16).toUpper());
    return QStringLiteral("0 to %1").arg(uMax);
}

QString bytesText(int iMaxBytes)
{
    return iMaxBytes == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(iMaxBytes);
}

} // namespace

quint64 ConsoleInput::number(const QString &strText, const QString &strField, int iBase, quint64 uMax)
{
    const QString strTrimmed = strText.trimmed();
    if (strTrimmed.isEmpty())
        return 0;
    bool bOk = false;
    const quint64 uValue = strTrimmed.toULongLong(&bOk, iBase);
    // toULongLong takes a leading sign; a field of unsigned values does not.
    if (!bOk || uValue > uMax || strTrimmed.startsWith(u'-') || strTrimmed.startsWith(u'+')) {
        refuse(strField, strText, rangeText(iBase, uMax));
        return 0;
    }
    return uValue;
}

QString ConsoleInput::hexBytes(const QString &strText, const QString &strField, int iMaxBytes)
{
    // The division drops an odd last digit, so by length alone 5 digits would pass as 2 bytes.
    if (!ZemaTelegram::isWholeHexBytes(strText) || strText.size() / 2 > iMaxBytes) {
        refuse(strField, strText,
               QStringLiteral("whole bytes as hexadecimal digits, two per byte, up to %1").arg(bytesText(iMaxBytes)));
        return QString();
    }
    return strText;
}

QString ConsoleInput::latin1Text(const QString &strText, const QString &strField, int iMaxBytes)
{
    bool bLatin1 = true;
    // A character beyond 16 bits is stored as two surrogates, both above 0xFF, and is refused as
    // well.
    for (const QChar c : strText)
        bLatin1 = bLatin1 && c.unicode() <= 0xFF;
    if (!bLatin1 || strText.size() > iMaxBytes) {
        refuse(strField, strText,
               QStringLiteral("characters of one byte each (Latin-1), up to %1").arg(bytesText(iMaxBytes)));
        return QString();
    }
    return strText;
}

QString ConsoleInput::message(const QString &strLead) const
{
    return strLead + u'\n' + m_lRefusals.join(u'\n');
}

void ConsoleInput::refuse(const QString &strField, const QString &strText, const QString &strTakes)
{
    const QString strWhere =
        m_strPage.isEmpty() ? strField : QStringLiteral("%1 on the %2 page").arg(strField, m_strPage);
    // One arg() call fills all three places, so a "%1" typed into the field stays as typed.
    m_lRefusals.append(QStringLiteral("%1: \"%2\" is refused; the field takes %3.").arg(strWhere, strText, strTakes));
}
