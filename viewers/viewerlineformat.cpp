/*
 * Builds the texts of a viewer line step by step: a time text, then the source and payload or
 * metadata joined to it, then the cut form for display. putTimeText makes the time texts; timeText
 * returns its result by value, and sharedTimeText puts a memo of the last result in front of it.
 * The time methods are const but write mutable caches, while the line and cut functions are static
 * and keep nothing between calls.
 */
#include "viewers/viewerlineformat.h"

#include "core/messagerecord.h"
#include "core/timetext.h"
#include "viewers/viewerkeys.h"

#include <algorithm>
#include <cstring>

namespace {

const QString kSeparator = QStringLiteral(":  ");

QString joined(const QString &strTime, const QString &strSource, const QString &strText)
{
    QString strLine;
    // Two separators of three characters each: a time of 23, a source of 4 and a text of 10
    // reserve 43, so the five appends need no reallocation.
    strLine.reserve(strTime.size() + strSource.size() + strText.size() + 2 * kSeparator.size());
    strLine.append(strTime).append(kSeparator).append(strSource).append(kSeparator).append(strText);
    return strLine;
}

} // namespace

QString ViewerLineFormat::timeText(const QDateTime &tTimestamp) const
{
    QString strTime;
    putTimeText(tTimestamp, strTime);
    return strTime;
}

void ViewerLineFormat::putTimeText(const QDateTime &tTimestamp, QString &strTime) const
{
    if (!m_bAbsoluteTime) {
        const double dSeconds = (double(tTimestamp.toMSecsSinceEpoch()) - double(m_iStartTime)) / 1000.0;
        // Six decimals are printed and the last three dropped, so the text keeps whole
        // milliseconds: 1234 ms after the start gives "1.234000", then "1.234". A stamp before the
        // start gives a negative number.
        strTime = QString::number(dSeconds, 'f', 6).chopped(3);
        return;
    }
    if (!tTimestamp.isValid()) {
        strTime.clear();
        return;
    }
    // Date and time in the stamp's own time zone kind, without a conversion to the
    // epoch (which costs a time-zone lookup per message).
    const QDate date = tTimestamp.date();
    const QTime time = tTimestamp.time();
    const qint64 iDay = date.toJulianDay();
    // Second of the day, 0 to 86399, so the initial cache value -1 matches none. 01:02:03.456 is
    // 3723456 ms and gives 3723.
    const int iSecond = time.msecsSinceStartOfDay() / 1000;
    const int iMilli = time.msec();
    // The day is compared too, because the same second of the day comes again on the next day.
    if (iDay != m_iCachedDay || iSecond != m_iCachedSecond || m_strCachedPrefix.isEmpty()) {
        m_strCachedPrefix = secondText(date, time);
        m_iCachedDay = iDay;
        m_iCachedSecond = iSecond;
    }
    const qsizetype iPrefix = m_strCachedPrefix.size();
    strTime.resize(iPrefix + 3);
    auto *p = reinterpret_cast<char16_t *>(strTime.data());
    std::copy_n(reinterpret_cast<const char16_t *>(m_strCachedPrefix.constData()), iPrefix, p);
    // Three digits with leading zeros: 7 ms gives "007".
    p[iPrefix] = char16_t(u'0' + iMilli / 100);
    p[iPrefix + 1] = char16_t(u'0' + iMilli / 10 % 10);
    p[iPrefix + 2] = char16_t(u'0' + iMilli % 10);
}

const QString &ViewerLineFormat::sharedTimeText(const QDateTime &tTimestamp) const
{
    SharedTime &shared = m_shared;
    // A copy of the stamp it was made of, bit for bit (the messages of one
    // input share one stamp): a stamp held by two never changes in place.
    static_assert(sizeof(QDateTime) == sizeof(void *), "a stamp is one word");
    if (shared.bMade && shared.bAbsolute == m_bAbsoluteTime && (m_bAbsoluteTime || shared.iStartTime == m_iStartTime)
        && std::memcmp(static_cast<const void *>(&tTimestamp), static_cast<const void *>(&shared.tStamp),
                       sizeof(QDateTime))
            == 0)
        return shared.str;
    const bool bValid = tTimestamp.isValid();
    qint64 iDay = 0;
    qint64 iMilli = 0;
    if (!m_bAbsoluteTime) {
        iMilli = tTimestamp.toMSecsSinceEpoch();
    } else if (bValid) {
        // As putTimeText reads it, without a conversion to the epoch.
        iDay = tTimestamp.date().toJulianDay();
        iMilli = tTimestamp.time().msecsSinceStartOfDay();
    }
    // Stored before the second test, so that the next message with this stamp already hits the
    // quick test above, even when the text itself is reused.
    shared.tStamp = tTimestamp;
    if (shared.bMade && shared.bAbsolute == m_bAbsoluteTime && shared.bValid == bValid && shared.iDay == iDay
        && shared.iMilli == iMilli && (m_bAbsoluteTime || shared.iStartTime == m_iStartTime))
        return shared.str;
    // Written into a fresh string: filling shared.str in place could reuse its buffer, and a
    // holder comparing data pointers would miss the change.
    QString strNew;
    putTimeText(tTimestamp, strNew);
    shared.str = std::move(strNew);
    shared.bMade = true;
    shared.bAbsolute = m_bAbsoluteTime;
    shared.bValid = bValid;
    shared.iDay = iDay;
    shared.iMilli = iMilli;
    shared.iStartTime = m_iStartTime;
    return shared.str;
}

QString ViewerLineFormat::line(const QString &strTime, const Message &mMsg)
{
    return joined(strTime, mMsg.m_strSource, MessageRecord::payloadText(mMsg));
}

QString ViewerLineFormat::textLine(const QString &strTime, const Message &mMsg)
{
    return joined(strTime, mMsg.m_strSource, mMsg.m_strPayload);
}

QString ViewerLineFormat::metadataLine(const QString &strTime, const Message &mMsg)
{
    return joined(strTime, mMsg.m_strSource, mMsg.m_strMetadata);
}

QString ViewerLineFormat::displayLine(const QString &strLine, const QString &strMetadataLine, const Message &mMsg,
                                      bool bShowMetadata)
{
    if (bShowMetadata && !mMsg.m_strMetadata.isEmpty())
        return strMetadataLine + QStringLiteral(", ") + mMsg.m_strPayload;
    return strLine;
}

bool ViewerLineFormat::isCut(const QString &strLine, bool bKeepWhole)
{
    return !bKeepWhole && strLine.size() >= ViewerKeys::CutLength;
}

QString ViewerLineFormat::shortened(const QString &strLine, bool bKeepWhole)
{
    if (!isCut(strLine, bKeepWhole))
        return strLine;
    return strLine.left(ViewerKeys::CutLength) + QStringLiteral("...");
}

void ViewerLineFormat::appendShown(QString &strText, const QString &strLine, bool bKeepWhole)
{
    // Appends a view of the line, which spares the temporary strings shortened would make; both
    // must cut in the same way.
    if (isCut(strLine, bKeepWhole))
        strText.append(QStringView(strLine).left(ViewerKeys::CutLength)).append(QStringLiteral("..."));
    else
        strText.append(strLine);
    strText.append(u'\n');
}
