#pragma once

#include "core/message.h"

#include <QDateTime>
#include <QString>

// Builds the text lines of the log and trace viewers from messages:
//   line           TIME ":  " SOURCE ":  " payload (bytes as upper-case hex when
//                  the text payload is empty)
//   metadata line  TIME ":  " SOURCE ":  " metadata
// TIME is the time stamp as "yyyy.MM.dd hh:mm:ss.zzz", or the seconds since the
// start time with three decimals. One object per window; it keeps the text of the
// last second seen so that a stream of messages is formatted cheaply. GUI thread.
class ViewerLineFormat
{
public:
    void setAbsoluteTime(bool bAbsolute) { m_bAbsoluteTime = bAbsolute; }
    bool absoluteTime() const { return m_bAbsoluteTime; }
    // Milliseconds since the epoch that relative times count from.
    void setStartTime(qint64 iStartTime) { m_iStartTime = iStartTime; }
    qint64 startTime() const { return m_iStartTime; }

    QString timeText(const QDateTime &tTimestamp) const;
    // The same text into strTime, whose room is reused from line to line.
    void putTimeText(const QDateTime &tTimestamp, QString &strTime) const;
    // The same text, kept until a stamp of another text comes: the stamps of
    // one millisecond get the very same text, a new text comes in data of its
    // own (a holder of the last one tells them apart by their data).
    const QString &sharedTimeText(const QDateTime &tTimestamp) const;

    static QString line(const QString &strTime, const Message &mMsg);
    // The line with the text payload only, never the bytes.
    static QString textLine(const QString &strTime, const Message &mMsg);
    static QString metadataLine(const QString &strTime, const Message &mMsg);
    // What the log viewer shows: with bShowMetadata and a metadata text, the
    // metadata line followed by ", " and the text payload; otherwise the line.
    static QString displayLine(const QString &strLine, const QString &strMetadataLine, const Message &mMsg,
                               bool bShowMetadata);

    // A line of CutLength characters or more is shown as its first CutLength
    // characters followed by "...", unless bKeepWhole.
    static bool isCut(const QString &strLine, bool bKeepWhole);
    static QString shortened(const QString &strLine, bool bKeepWhole);
    // Appends the shown form of a line and a line feed to strText.
    static void appendShown(QString &strText, const QString &strLine, bool bKeepWhole);

private:
    bool m_bAbsoluteTime = true;
    qint64 m_iStartTime = 0;
    // "yyyy.MM.dd hh:mm:ss." of the second m_iCachedSecond of the day m_iCachedDay.
    mutable qint64 m_iCachedDay = 0;
    mutable int m_iCachedSecond = -1;
    mutable QString m_strCachedPrefix;
    // The text sharedTimeText gave last, and what it was made of: the
    // stamp's day and millisecond in its own time zone kind (absolute), or
    // its milliseconds since the epoch and the start time (relative).
    struct SharedTime
    {
        bool bMade = false;
        bool bAbsolute = true;
        bool bValid = false;
        qint64 iDay = 0;
        qint64 iMilli = 0;
        qint64 iStartTime = 0;
        QString str;
        // The last stamp asked for (its text is str).
        QDateTime tStamp;
    };
    mutable SharedTime m_shared;
};
