/*
 * Turns messages into two-line text records and back. On the way out a message becomes four texts,
 * and a single inner line feed in one of them puts both lines into the escaped form. On the way
 * back each line is recognised by its prefix, split at the separators and only then unescaped. The
 * functions share no state but the constant texts below, on which writer and reader must agree.
 */
#include "core/messagerecord.h"

// Writing and parsing share this form, so a change makes the times in existing records unreadable.
// Its colons stand between digits, so a time in this form never holds the separator.
const QString MessageRecord::s_strTimeFormat = QStringLiteral("yyyy.MM.dd hh:mm:ss.zzz");
const QString MessageRecord::s_strTimeStampPattern =
    QStringLiteral("[0-9]{4,4}.[0-9]{2,2}.[0-9]{2,2} [0-9]{2,2}:[0-9]{2,2}:[0-9]{2,2}.[0-9]{3,3}");
const QString MessageRecord::s_strMessagePrefix = QStringLiteral("Message:   ");
const QString MessageRecord::s_strMetadataPrefix = QStringLiteral("Metadata:  ");
// parseLine() derives the escaped prefixes from the plain ones instead of using these two; the
// texts must keep matching, or escaped records would not be read back.
const QString MessageRecord::s_strEscapedMessagePrefix = QStringLiteral("Message:\\  ");
const QString MessageRecord::s_strEscapedMetadataPrefix = QStringLiteral("Metadata:\\ ");
const QString MessageRecord::s_strSeparator = QStringLiteral(":  ");

namespace {

// The text of a field at the end of its line: the line feed that ends the field
// ends the line (the reader gives every payload the line's own line feed back).
QStringView withoutLineEnd(const QString &strText)
{
    // At most one line feed goes: "a\n\n" leaves "a\n", which format() then has to escape. The
    // view points into strText, so the caller's string must outlive it.
    return strText.endsWith(u'\n') ? QStringView(strText).chopped(1) : QStringView(strText);
}

} // namespace

QString MessageRecord::timeText(const QDateTime &tTimestamp)
{
    return tTimestamp.toString(s_strTimeFormat);
}

QDateTime MessageRecord::parseTime(const QString &strTime)
{
    return QDateTime::fromString(strTime, s_strTimeFormat);
}

QString MessageRecord::payloadText(const Message &mMsg)
{
    if (!mMsg.m_strPayload.isEmpty())
        return mMsg.m_strPayload;
    return QString::fromLatin1(mMsg.m_baPayload.toHex().toUpper());
}

QString MessageRecord::escape(const QString &strText)
{
    qsizetype i = 0;
    const qsizetype iSize = strText.size();
    const QChar *pData = strText.constData();
    while (i < iSize && pData[i] != u'\\' && pData[i] != u'\n' && pData[i] != u'\r')
        ++i;
    if (i == iSize)
        return strText;

    QString strResult;
    strResult.reserve(iSize + 8);
    strResult.append(pData, i);
    for (; i < iSize; ++i) {
        const QChar c = pData[i];
        // Doubling the backslash keeps text and escapes apart: a backslash and the letter n in the
        // text come out as "\\n", a real line feed as "\n".
        if (c == u'\\')
            strResult.append(u"\\\\");
        else if (c == u'\n')
            strResult.append(u"\\n");
        else if (c == u'\r')
            strResult.append(u"\\r");
        else
            strResult.append(c);
    }
    return strResult;
}

QString MessageRecord::unescape(const QString &strText)
{
    const qsizetype iFirst = strText.indexOf(u'\\');
    if (iFirst < 0)
        return strText;

    QString strResult;
    strResult.reserve(strText.size());
    strResult.append(strText.constData(), iFirst);
    const qsizetype iSize = strText.size();
    for (qsizetype i = iFirst; i < iSize; ++i) {
        const QChar c = strText.at(i);
        // A backslash at the very end has no partner and is kept as text; the test also keeps at(i
        // + 1) in range.
        if (c != u'\\' || i + 1 == iSize) {
            strResult.append(c);
            continue;
        }
        const QChar cNext = strText.at(i + 1);
        if (cNext == u'n') {
            strResult.append(u'\n');
            ++i;
        } else if (cNext == u'r') {
            strResult.append(u'\r');
            ++i;
        } else if (cNext == u'\\') {
            // Both characters are used up together: in "\\n" the second backslash goes here, so
            // the n behind it stays a letter.
            strResult.append(u'\\');
            ++i;
        } else {
            // Not one of ours: keep the backslash as it stands.
            strResult.append(c);
        }
    }
    return strResult;
}

QByteArray MessageRecord::format(const QString &strTime, const QString &strSource,
                                 const QString &strPayload, const QString &strMetadata)
{
    const QStringView svPayload = withoutLineEnd(strPayload);
    const QStringView svMetadata = withoutLineEnd(strMetadata);
    // A carriage return or backslash alone does not force the escaped form. Time and source are
    // tested whole, since they stand inside the line, where even a trailing line feed would break
    // it.
    const bool bEscaped = strTime.contains(u'\n') || strSource.contains(u'\n') || svPayload.contains(u'\n')
        || svMetadata.contains(u'\n');
    QString strRecord;
    if (!bEscaped) {
        const QString strHead = strTime + s_strSeparator + strSource + s_strSeparator;
        strRecord.reserve(2 * (s_strMessagePrefix.size() + strHead.size() + 1) + svPayload.size() + svMetadata.size());
        strRecord.append(s_strMessagePrefix).append(strHead).append(svPayload).append(u'\n');
        strRecord.append(s_strMetadataPrefix).append(strHead).append(svMetadata).append(u'\n');
    } else {
        // The separators stay outside escape(), which leaves colons and blanks alone, so the
        // reader can find them before it unescapes anything.
        const QString strHead = escape(strTime) + s_strSeparator + escape(strSource) + s_strSeparator;
        strRecord = s_strEscapedMessagePrefix + strHead + escape(svPayload.toString()) + u'\n'
            + s_strEscapedMetadataPrefix + strHead + escape(svMetadata.toString()) + u'\n';
    }
    return strRecord.toUtf8();
}

QByteArray MessageRecord::format(const Message &mMsg)
{
    return format(timeText(mMsg.m_tTimestamp), mMsg.m_strSource, payloadText(mMsg),
                  mMsg.m_strMetadata);
}

MessageRecord::Line MessageRecord::parseLine(const QString &strLine, const QString &strPrefix)
{
    Line line;
    // The escaped form of a prefix: a backslash in place of the blank behind its colon.
    QString strEscapedPrefix = strPrefix;
    const qsizetype iColon = strPrefix.indexOf(u':');
    if (iColon >= 0 && iColon + 1 < strPrefix.size())
        strEscapedPrefix[iColon + 1] = u'\\';
    qsizetype iPrefix = 0;
    if (strLine.startsWith(strPrefix)) {
        iPrefix = strPrefix.size();
    } else if (strLine.startsWith(strEscapedPrefix)) {
        iPrefix = strEscapedPrefix.size();
        line.bEscaped = true;
    } else {
        return line;
    }
    line.bValid = true;

    // The raw line end belongs to the file, not to the fields. A carriage return in
    // front of it is text in a plain line; an escaped line holds none of its own.
    qsizetype iEnd = strLine.size();
    // The bound keeps iEnd from falling below iPrefix when nothing follows the prefix. The line
    // feed goes first, as the carriage return is looked for at the new end.
    if (iEnd > iPrefix && strLine.at(iEnd - 1) == u'\n')
        --iEnd;
    if (line.bEscaped && iEnd > iPrefix && strLine.at(iEnd - 1) == u'\r')
        --iEnd;
    const QStringView body = QStringView(strLine).mid(iPrefix, iEnd - iPrefix);
    const auto field = [&line](QStringView sv) { return line.bEscaped ? unescape(sv.toString()) : sv.toString(); };

    // time ":  " source ":  " text; the text may hold the separator itself.
    const qsizetype iTimeEnd = body.indexOf(s_strSeparator);
    // Without a separator the whole body is text; the line still counts as valid, with time and
    // source empty.
    if (iTimeEnd < 0) {
        line.strText = field(body);
        return line;
    }
    line.strTime = field(body.left(iTimeEnd));
    const qsizetype iSourceStart = iTimeEnd + s_strSeparator.size();
    const qsizetype iSourceEnd = body.indexOf(s_strSeparator, iSourceStart);
    if (iSourceEnd < 0) {
        line.strText = field(body.mid(iSourceStart));
        return line;
    }
    line.strSource = field(body.mid(iSourceStart, iSourceEnd - iSourceStart));
    line.strText = field(body.mid(iSourceEnd + s_strSeparator.size()));
    return line;
}

MessageRecord::Fields MessageRecord::parse(const QString &strMessageLine,
                                           const QString &strMetadataLine)
{
    Fields fields;
    const Line message = parseLine(strMessageLine, s_strMessagePrefix);
    if (message.bValid) {
        fields.bValid = true;
        fields.strSource = message.strSource;
        // A time in another form, such as relative seconds, gives an invalid time stamp but leaves
        // bValid true.
        fields.tTimestamp = parseTime(message.strTime);
        fields.strPayload = message.strText;
    }
    const Line metadata = parseLine(strMetadataLine, s_strMetadataPrefix);
    // Metadata is taken even when the message line was refused, and bValid then stays false. The
    // time and source of this line are not used.
    if (metadata.bValid)
        fields.strMetadata = metadata.strText;
    return fields;
}
