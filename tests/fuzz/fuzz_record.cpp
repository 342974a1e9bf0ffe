// Recorded message files: the record reader on any text, read the way the
// file device replays a recording (a "Message:" line, then its "Metadata:"
// line).

#include "fuzzsupport.h"

#include "core/messagerecord.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QString>

#include <cstdint>
#include <cstdlib>

namespace {

// A line read back and written again gives the same fields.
void checkLineRoundTrip(const QString &strLine, const QString &strPrefix)
{
    const MessageRecord::Line line = MessageRecord::parseLine(strLine, strPrefix);
    if (!line.bValid || line.strSource.isNull())
        return;
    // Texts with line breaks or backslashes take the marked, escaped form, whose
    // round trips the record tests check; here the plain form.
    for (const QString *pField : {&line.strTime, &line.strSource, &line.strText}) {
        if (pField->contains(u'\\') || pField->contains(u'\r') || pField->contains(u'\n'))
            return;
    }
    const QByteArray baRecord = MessageRecord::format(line.strTime, line.strSource, line.strText, QString());
    const QString strWritten = QString::fromUtf8(baRecord.left(baRecord.indexOf('\n') + 1));
    // A text the writer had to escape carries the marked prefix.
    const QString &strWrittenPrefix = strWritten.startsWith(MessageRecord::s_strEscapedMessagePrefix)
        ? MessageRecord::s_strEscapedMessagePrefix
        : MessageRecord::s_strMessagePrefix;
    const MessageRecord::Line again = MessageRecord::parseLine(strWritten, strWrittenPrefix);
    if (!again.bValid || again.strTime != line.strTime || again.strSource != line.strSource
        || again.strText != line.strText)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t uSize)
{
    const QString strText = QString::fromUtf8(reinterpret_cast<const char *>(pData), qsizetype(uSize));
    if (MessageRecord::unescape(MessageRecord::escape(strText)) != strText)
        abort();

    QStringList lLines = strText.split(u'\n');
    for (QString &strLine : lLines)
        strLine += u'\n';
    for (qsizetype i = 0; i < lLines.size(); ++i) {
        const QString &strLine = lLines.at(i);
        checkLineRoundTrip(strLine, MessageRecord::s_strMessagePrefix);
        checkLineRoundTrip(strLine, MessageRecord::s_strMetadataPrefix);
        if (!strLine.startsWith(MessageRecord::s_strMessagePrefix))
            continue;
        const QString strMetadataLine = i + 1 < lLines.size() ? lLines.at(i + 1) : QString();
        const MessageRecord::Fields fields = MessageRecord::parse(strLine, strMetadataLine);
        if (fields.tTimestamp.isValid())
            MessageRecord::timeText(fields.tTimestamp);
    }
    return 0;
}
