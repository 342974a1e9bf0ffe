#include "core/initext.h"

#include "core/stoplook.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

enum { Space = 1, Special = 2 };

// A backslash at the end of the text: what it leaves open.
enum EscapeAtEnd {
    NoEscape,
    BackslashLast, // takes what follows
    EscapedLF, // a "\r" after it still belongs to it
    EscapedCR, // a "\n" after it still belongs to it
    EscapedPair, // only the line is open
};

// The characters the settings library treats as blanks or as special in a line.
inline int traits(char c)
{
    switch (c) {
    case '\t':
    case ' ':
        return Space;
    case '\n':
    case '\r':
        return Space | Special;
    case '"':
    case ';':
    case '=':
    case '\\':
        return Special;
    default:
        return 0;
    }
}

inline bool isLineBreak(char c)
{
    return c == '\n' || c == '\r';
}

// Whether one of the 8 bytes of a word is c.
inline quint64 holdsByte(quint64 uWord, unsigned char c)
{
    constexpr quint64 kOnes = 0x0101010101010101ULL;
    constexpr quint64 kHighs = 0x8080808080808080ULL;
    const quint64 u = uWord ^ (kOnes * c);
    return (u - kOnes) & ~u & kHighs;
}

// From i on, the first byte before iEnd that is special to the library
// (bBreaksOnly: a line break), or iEnd. Eight bytes at a time: a value of
// many megabytes is passed in a moment.
qsizetype skipPlainRun(const char *p, qsizetype i, qsizetype iEnd, bool bBreaksOnly)
{
    for (; i + 8 <= iEnd; i += 8) {
        quint64 uWord = 0;
        std::memcpy(&uWord, p + i, sizeof uWord);
        quint64 uHits = holdsByte(uWord, '\n') | holdsByte(uWord, '\r');
        if (!bBreaksOnly)
            uHits |= holdsByte(uWord, '"') | holdsByte(uWord, ';') | holdsByte(uWord, '=') | holdsByte(uWord, '\\');
        if (uHits)
            break;
    }
    while (i < iEnd && !(bBreaksOnly ? isLineBreak(p[i]) : (traits(p[i]) & Special)))
        ++i;
    return i;
}

// fnRun(i, iTo) over [i, iEnd), in pieces after each of which pLook looks:
// where fnRun stopped (before iTo), iEnd at the end, or iEnd once the
// reading is to stop.
template <typename Run>
qsizetype walk(qsizetype i, qsizetype iEnd, StopLook *pLook, Run fnRun)
{
    if (!pLook)
        return fnRun(i, iEnd);
    for (;;) {
        const qsizetype iTo = i + qMin(iEnd - i, pLook->room());
        const qsizetype iFound = fnRun(i, iTo);
        if (pLook->after(iFound - i))
            return iEnd;
        if (iFound < iTo || iTo == iEnd)
            return iFound;
        i = iTo;
    }
}

qsizetype skipPlain(QByteArrayView data, qsizetype i, qsizetype iEnd, bool bBreaksOnly, StopLook *pLook)
{
    const char *p = data.data();
    return walk(i, iEnd, pLook,
                [p, bBreaksOnly](qsizetype iFrom, qsizetype iTo) { return skipPlainRun(p, iFrom, iTo, bBreaksOnly); });
}

// From i on, the first byte before iEnd that is no blank or line break, or iEnd.
qsizetype skipSpace(QByteArrayView data, qsizetype i, qsizetype iEnd, StopLook *pLook)
{
    return walk(i, iEnd, pLook, [&data](qsizetype iFrom, qsizetype iTo) {
        while (iFrom < iTo && (traits(data.at(iFrom)) & Space))
            ++iFrom;
        return iFrom;
    });
}

// One logical line as the settings library cuts it: leading blanks and whole
// comment lines skipped, a line break inside quotes or after a backslash kept,
// a ';' outside quotes ending it. False at the end of the text. bQuoteOpen
// tells whether the line ended inside quotes, eEscape what a backslash at the
// end of the text, or before a line break there, leaves open.
bool readLogicalLine(QByteArrayView data, qsizetype &iPos, qsizetype &iLineStart, qsizetype &iLineLength,
                     qsizetype &iEquals, bool &bQuoteOpen, EscapeAtEnd &eEscape, StopLook *pLook)
{
    const qsizetype iLength = data.size();
    bool bInQuotes = false;
    eEscape = NoEscape;
    iEquals = -1;
    iLineStart = skipSpace(data, iPos, iLength, pLook);

    qsizetype i = iLineStart;
    while (i < iLength) {
        i = skipPlain(data, i, iLength, false, pLook);
        if (i == iLength)
            goto done;
        const char c = data.at(i);
        ++i;
        if (c == '=') {
            if (!bInQuotes && iEquals == -1)
                iEquals = i - 1;
        } else if (isLineBreak(c)) {
            if (i == iLineStart + 1) {
                ++iLineStart;
            } else if (!bInQuotes) {
                --i;
                goto done;
            }
        } else if (c == '\\') {
            if (i < iLength) {
                const char cEscaped = data.at(i++);
                if (i < iLength) {
                    const char cNext = data.at(i);
                    if ((cEscaped == '\n' && cNext == '\r') || (cEscaped == '\r' && cNext == '\n'))
                        ++i;
                }
                if (i == iLength && isLineBreak(cEscaped)) {
                    if (isLineBreak(data.at(i - 1)) && data.at(i - 1) != cEscaped)
                        eEscape = EscapedPair;
                    else
                        eEscape = cEscaped == '\n' ? EscapedLF : EscapedCR;
                }
            } else {
                eEscape = BackslashLast;
            }
        } else if (c == '"') {
            bInQuotes = !bInQuotes;
        } else { // ';'
            if (i == iLineStart + 1) {
                i = skipPlain(data, i, iLength, true, pLook);
                i = skipSpace(data, i, iLength, pLook);
                iLineStart = i;
            } else if (!bInQuotes) {
                --i;
                goto done;
            }
        }
    }
done:
    iPos = i;
    iLineLength = i - iLineStart;
    bQuoteOpen = bInQuotes;
    return iLineLength > 0;
}

QString decode(QByteArrayView bytes, bool bLatin1)
{
    return bLatin1 ? QString::fromLatin1(bytes) : QString::fromUtf8(bytes);
}

// Counts the line breaks ("\r\n" once) from the cursor up to iTo.
class LineCounter
{
public:
    LineCounter(QByteArrayView data, StopLook *pLook)
        : m_data(data)
        , m_pLook(pLook)
    {
    }
    int lineAt(qsizetype iTo)
    {
        for (; m_iPos < iTo; ++m_iPos) {
            m_iPos = skipPlain(m_data, m_iPos, iTo, true, m_pLook);
            if (m_iPos == iTo)
                break;
            const char c = m_data.at(m_iPos);
            if (c == '\n' || (c == '\r' && (m_iPos + 1 >= m_data.size() || m_data.at(m_iPos + 1) != '\n')))
                ++m_iLine;
        }
        return m_iLine;
    }

private:
    QByteArrayView m_data;
    StopLook *m_pLook;
    qsizetype m_iPos = 0;
    int m_iLine = 1;
};

} // namespace

QString IniText::normalizedKey(const QString &strKey)
{
    if (!strKey.contains(QLatin1Char('/'))
        || (!strKey.contains(QLatin1String("//")) && !strKey.startsWith(QLatin1Char('/'))
            && !strKey.endsWith(QLatin1Char('/'))))
        return strKey;
    return strKey.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

QString IniText::settingsKey(QByteArrayView rawKey, bool bLatin1)
{
    const QString strDecoded = decode(rawKey, bLatin1);
    const qsizetype iSize = strDecoded.size();
    QString strResult;
    strResult.reserve(iSize);
    qsizetype i = 0;
    while (i < iSize) {
        const QChar c = strDecoded.at(i);
        if (c == QLatin1Char('\\')) {
            strResult += QLatin1Char('/');
            ++i;
            continue;
        }
        if (c != QLatin1Char('%') || i == iSize - 1) {
            strResult += c;
            ++i;
            continue;
        }
        qsizetype iFirstDigit = i + 1;
        int iDigits = 2;
        if (strDecoded.at(i + 1) == QLatin1Char('U')) {
            ++iFirstDigit;
            iDigits = 4;
        }
        bool bOk = false;
        const ushort uCode =
            iFirstDigit + iDigits > iSize ? 0 : QStringView(strDecoded).mid(iFirstDigit, iDigits).toUShort(&bOk, 16);
        if (!bOk) {
            strResult += QLatin1Char('%');
            ++i;
            continue;
        }
        strResult += QChar(uCode);
        i = iFirstDigit + iDigits;
    }
    return strResult;
}

IniText::IniText(QByteArrayView text, bool bLatin1, const QSet<QString> *pGroups,
                 const std::function<bool()> &fnStopped)
{
    StopLook look(fnStopped);
    StopLook *pLook = fnStopped ? &look : nullptr;
    const qsizetype iLength = text.size();
    const qsizetype iFirstBreak = skipPlain(text, 0, iLength, true, pLook);
    if (iFirstBreak < iLength) {
        m_baLineBreak = text.at(iFirstBreak) == '\r' && iFirstBreak + 1 < iLength && text.at(iFirstBreak + 1) == '\n'
            ? QByteArrayLiteral("\r\n")
            : QByteArray(1, text.at(iFirstBreak));
    }
    // The library skips a byte order mark (the store also before Latin-1).
    const qsizetype iTextStart = text.startsWith("\xef\xbb\xbf") ? 3 : 0;
    qsizetype iPos = iTextStart;
    LineCounter lines(text, pLook);
    QString strGroup;
    QString strPrefix;
    bool bListKeys = true;
    bool bInLongSection = false;
    qsizetype iLineStart = 0;
    qsizetype iLineLength = 0;
    qsizetype iEquals = -1;
    bool bQuoteOpen = false;
    EscapeAtEnd eEscape = NoEscape;
    const auto atEnd = [&]() {
        // The last line: what keeps it open.
        if (iPos < iLength)
            return;
        const char cBreak = m_baLineBreak.at(0);
        m_baClosing.clear();
        // What the backslash takes, then what closes the quote.
        if (eEscape == BackslashLast)
            m_baClosing += m_baLineBreak;
        if (bQuoteOpen)
            m_baClosing += '"';
        else if ((eEscape == EscapedLF && cBreak == '\r') || (eEscape == EscapedCR && cBreak == '\n'))
            m_baClosing += m_baLineBreak;
        if (eEscape != NoEscape || bQuoteOpen || !isLineBreak(text.back()))
            m_baClosing += m_baLineBreak;
    };
    if (iLength > 0 && !isLineBreak(text.back()))
        m_baClosing = m_baLineBreak;
    while (readLogicalLine(text, iPos, iLineStart, iLineLength, iEquals, bQuoteOpen, eEscape, pLook)) {
        if (look.after(StopLook::kItemWork))
            break;
        atEnd();
        const QByteArrayView line = text.sliced(iLineStart, iLineLength);
        Entry entry;
        entry.iStart = iLineStart;
        entry.iEnd = iLineStart + iLineLength;
        // Blanks before a comment belong to neither.
        while (entry.iEnd > iLineStart + 1 && (text.at(entry.iEnd - 1) == ' ' || text.at(entry.iEnd - 1) == '\t'))
            --entry.iEnd;
        entry.iLine = lines.lineAt(iLineStart);
        if (bQuoteOpen && m_strError.isEmpty() && line.indexOf('\n') >= 0) {
            m_strError = QStringLiteral("line %1: a quote that is never closed").arg(entry.iLine);
        }
        if (line.startsWith('[')) {
            qsizetype iClose = line.indexOf(']');
            if (iClose < 0) {
                if (m_strError.isEmpty())
                    m_strError = QStringLiteral("line %1: a section name without \"]\"").arg(entry.iLine);
                iClose = line.size();
            }
            const QByteArrayView name = line.first(iClose).sliced(1).trimmed();
            entry.iNameStart = name.data() - text.data();
            entry.iNameEnd = entry.iNameStart + name.size();
            if (name.size() > kLongestName) {
                // Its keys are LongKey lines too (with pGroups, not listed).
                entry.eKind = Entry::LongSection;
                strGroup.clear();
                strPrefix.clear();
                bInLongSection = true;
                bListKeys = !pGroups;
            } else {
                bInLongSection = false;
                const bool bGeneral = name.compare("general", Qt::CaseInsensitive) == 0;
                if (bGeneral)
                    strGroup.clear();
                else if (name.compare("%general", Qt::CaseInsensitive) == 0)
                    strGroup = QString::fromLatin1(name.sliced(1));
                else
                    strGroup = settingsKey(name, bLatin1);
                // "[]" is no top level: its keys start with "/".
                strPrefix = bGeneral ? QString() : strGroup + QLatin1Char('/');
                entry.eKind = Entry::Section;
                entry.strGroup = strGroup;
                entry.strPrefix = strPrefix;
                // A key of the top level may name any group ("a\\b=").
                bListKeys =
                    !pGroups || strGroup.isEmpty() || pGroups->contains(strGroup.section(QLatin1Char('/'), 0, 0));
            }
        } else if (iEquals >= 0) {
            if (!bListKeys)
                continue;
            const QByteArrayView name = text.sliced(iLineStart, iEquals - iLineStart).trimmed();
            entry.iNameStart = name.data() - text.data();
            entry.iNameEnd = entry.iNameStart + name.size();
            entry.strGroup = strGroup;
            entry.strPrefix = strPrefix;
            if (bInLongSection || name.size() > kLongestName) {
                entry.eKind = Entry::LongKey;
            } else {
                entry.eKind = Entry::Key;
                entry.strKey = strPrefix + settingsKey(name, bLatin1);
                entry.baValue = text.sliced(iEquals + 1, entry.iEnd - iEquals - 1).trimmed().toByteArray();
                entry.iValueStart = iEquals + 1;
                entry.iValueEnd = iLineStart + iLineLength;
                look.after(entry.baValue.size());
            }
        } else {
            // A comment or a line without "=": the library skips it.
            continue;
        }
        // Whole lines around it: back to the line's start, on past a comment
        // after it to the end of the line and its line break.
        // (The byte order mark is no part of the first line.)
        qsizetype iStart = iLineStart;
        while (iStart > iTextStart && !isLineBreak(text.at(iStart - 1)) && !look.after(1))
            --iStart;
        qsizetype iEnd = skipPlain(text, entry.iEnd, iLength, true, pLook);
        if (iEnd < iLength)
            iEnd += text.at(iEnd) == '\r' && iEnd + 1 < iLength && text.at(iEnd + 1) == '\n' ? 2 : 1;
        entry.iLineStart = iStart;
        entry.iLineEnd = iEnd;
        m_lEntries.append(entry);
    }
    if (look.stopped())
        m_strError = QStringLiteral("the reading was asked to stop");
}

namespace {

// Drops blanks at the end of the text, not before iLimit.
void chopTrailingBlanks(QString &str, qsizetype iLimit)
{
    qsizetype n = str.size() - 1;
    while (n >= iLimit && (str.at(n) == QLatin1Char(' ') || str.at(n) == QLatin1Char('\t')))
        str.truncate(n--);
}

} // namespace

QStringList IniText::valueItems(QByteArrayView raw, bool *pbList)
{
    // As the library reads it: the bytes between the special characters are
    // decoded by one UTF-8 decoder, whose state goes on over escapes; blanks
    // at the end of an item without quotes go, but not those an escape
    // wrote, nor any where the text ends in an escape.
    static const char kEscapes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},  {'r', '\r'}, {'t', '\t'},
                                       {'v', '\v'}, {'"', '"'},  {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
    QStringList lItems;
    QString strItem;
    bool bList = false;
    bool bInQuotes = false;
    bool bQuoted = false; // the current item had quotes
    bool bChop = true; // false when the text ends in an escape
    QStringDecoder fromUtf8(QStringDecoder::Utf8);
    const qsizetype iSize = raw.size();
    qsizetype i = 0;
    const auto skipBlanks = [&]() {
        while (i < iSize && (raw.at(i) == ' ' || raw.at(i) == '\t'))
            ++i;
    };
    const auto digit = [](char c, bool bHex) {
        if (c >= '0' && c <= (bHex ? '9' : '7'))
            return c - '0';
        if (bHex && c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (bHex && c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    skipBlanks();
    qsizetype iChopLimit = 0;
    while (i < iSize) {
        const char c = raw.at(i);
        if (c == '\\') {
            if (++i >= iSize) {
                bChop = false;
                break;
            }
            const char cEscaped = raw.at(i++);
            const auto *pEscape = std::find_if(std::begin(kEscapes), std::end(kEscapes),
                                               [cEscaped](const char *p) { return p[0] == cEscaped; });
            if (pEscape != std::end(kEscapes)) {
                strItem += QLatin1Char((*pEscape)[1]);
            } else if ((cEscaped == 'x' && i < iSize && digit(raw.at(i), true) >= 0)
                       || (cEscaped >= '0' && cEscaped <= '7')) {
                // A number of any length; its value wraps at 16 bits.
                const bool bHex = cEscaped == 'x';
                char16_t uValue = bHex ? 0 : char16_t(cEscaped - '0');
                while (i < iSize && digit(raw.at(i), bHex) >= 0)
                    uValue = char16_t((uValue << (bHex ? 4 : 3)) + digit(raw.at(i++), bHex));
                strItem += QChar(uValue);
                if (i >= iSize) {
                    bChop = false;
                    break;
                }
            } else if (cEscaped == 'x') {
                // "\\x" without a digit is dropped.
                if (i >= iSize) {
                    bChop = false;
                    break;
                }
            } else if ((cEscaped == '\n' || cEscaped == '\r') && i < iSize && (raw.at(i) == '\n' || raw.at(i) == '\r')
                       && raw.at(i) != cEscaped) {
                ++i; // a line break after the backslash goes with it; any other character is dropped
            }
            iChopLimit = strItem.size();
        } else if (c == '"') {
            ++i;
            bQuoted = true;
            bInQuotes = !bInQuotes;
            if (!bInQuotes) {
                skipBlanks();
                iChopLimit = strItem.size();
            }
        } else if (c == ',' && !bInQuotes) {
            if (!bQuoted)
                chopTrailingBlanks(strItem, iChopLimit);
            bList = true;
            lItems.append(strItem);
            strItem.clear();
            bQuoted = false;
            ++i;
            skipBlanks();
            iChopLimit = 0;
        } else {
            qsizetype j = i + 1;
            while (j < iSize && raw.at(j) != '\\' && raw.at(j) != '"' && raw.at(j) != ',')
                ++j;
            strItem += fromUtf8(raw.sliced(i, j - i));
            i = j;
        }
    }
    if (bChop && !bQuoted)
        chopTrailingBlanks(strItem, iChopLimit);
    lItems.append(strItem);
    *pbList = bList;
    return lItems;
}

bool IniText::hasGroup(const QString &strGroup) const
{
    for (const Entry &entry : m_lEntries) {
        if (entry.eKind == Entry::Section && entry.strGroup == strGroup)
            return true;
    }
    return false;
}
