#pragma once

#include "core/message.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The layout of recorded message files. One record per message, two lines:
//   "Message:   " time ":  " source ":  " payload "\n"
//   "Metadata:  " time ":  " source ":  " metadata "\n"
// encoded as UTF-8. The fields stand as they are; a payload or metadata that ends
// with a line feed ends its line with it, and a replay gives the payload the line's
// own line feed. A record whose fields hold a line feed anywhere else would not stay
// two lines: it is written escaped instead, marked by a backslash in place of the
// blank behind the colon of both prefixes
//   "Message:\  " ... "Metadata:\ " ...
// and in those lines backslash, carriage return and line feed are written as "\\",
// "\r" and "\n". Lines with the plain prefixes are never unescaped, so a
// backslash in them (C:\new\dir) is text. The file device writes and replays these
// records; the log viewer writes them too. Plain functions, usable from any thread.
class MessageRecord
{
public:
    static const QString s_strTimeFormat;         // "yyyy.MM.dd hh:mm:ss.zzz"
    static const QString s_strTimeStampPattern;   // expression that finds such a time text
    static const QString s_strMessagePrefix;      // "Message:   "
    static const QString s_strMetadataPrefix;     // "Metadata:  "
    static const QString s_strEscapedMessagePrefix;   // "Message:\  "
    static const QString s_strEscapedMetadataPrefix;  // "Metadata:\ "
    static const QString s_strSeparator;          // ":  "

    static QString timeText(const QDateTime &tTimestamp);
    static QDateTime parseTime(const QString &strTime);

    // The payload a record holds for a message: its text payload, or, when that is
    // empty, its byte payload as upper-case hexadecimal.
    static QString payloadText(const Message &mMsg);

    static QString escape(const QString &strText);
    static QString unescape(const QString &strText);

    // Both lines of one record, each ended by a line feed, UTF-8 encoded; escaped
    // only when a field holds a line feed that is not the end of its line. The time
    // is given as text so that a writer may use its own time form (relative seconds).
    static QByteArray format(const QString &strTime, const QString &strSource,
                             const QString &strPayload, const QString &strMetadata);
    // The record of a message with its own time stamp.
    static QByteArray format(const Message &mMsg);

    // One line of a record split into its fields, given the plain prefix it should
    // have (its escaped form is taken too, and unescaped). bValid is false when the
    // line begins with neither; the fields are then empty. The line's own end is not
    // part of the fields.
    struct Line
    {
        bool bValid = false;
        bool bEscaped = false;
        QString strTime;
        QString strSource;
        QString strText;
    };
    static Line parseLine(const QString &strLine, const QString &strPrefix);

    // A record read back: source, time stamp (invalid when the time text is not an
    // absolute time), payload and metadata as written, without the lines' own ends.
    struct Fields
    {
        bool bValid = false;  // the message line has its prefix
        QString strSource;
        QDateTime tTimestamp;
        QString strPayload;
        QString strMetadata;
    };
    static Fields parse(const QString &strMessageLine, const QString &strMetadataLine);
};
