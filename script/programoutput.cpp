/*
 * Keeps the start of a byte stream up to a cap, counts all of it, and decodes what was kept.
 */
#include "script/programoutput.h"

namespace {

// The bytes of a whole number of characters at the start of baBytes: a
// character the end cuts into is left out.
qsizetype wholeCharacters(const QByteArray &baBytes)
{
    const qsizetype iSize = baBytes.size();
    // Four bytes back are enough to meet the lead byte, as no UTF-8 character is longer.
    for (qsizetype i = iSize - 1; i >= 0 && i >= iSize - 4; --i) {
        const auto c = static_cast<unsigned char>(baBytes.at(i));
        if ((c & 0xC0) == 0x80)
            continue;
        // For a text ending in E2 82, the lead byte E2 asks for 3 bytes and 2 are there, so the
        // cut falls before it.
        const qsizetype iLength = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return iSize - i < iLength ? i : iSize;
    }
    return iSize;
}

} // namespace

void ProgramOutput::append(const QByteArray &baBytes)
{
    m_iWritten += baBytes.size();
    const qsizetype iRoom = qsizetype(CapBytes) - m_baKept.size();
    if (iRoom > 0)
        m_baKept.append(baBytes.left(iRoom));
}

QString ProgramOutput::text() const
{
    if (m_iWritten <= CapBytes) {
        QString strText = QString::fromUtf8(m_baKept);
        if (strText.endsWith(QLatin1String("\r\n")))
            strText.chop(2);
        else if (strText.endsWith(QLatin1Char('\n')))
            strText.chop(1);
        return strText;
    }
    const qsizetype iKept = wholeCharacters(m_baKept);
    // Bytes of a cut character count too: 1048577 written and 1048574 kept give 3.
    const qint64 iLeftOut = m_iWritten - iKept;
    return QString::fromUtf8(m_baKept.constData(), iKept)
        + QStringLiteral("\n[%1 more %2 of output left out]")
              .arg(iLeftOut)
              .arg(iLeftOut == 1 ? QLatin1String("byte") : QLatin1String("bytes"));
}
