#pragma once

#include "core/message.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringEncoder>

#include <initializer_list>
#include <vector>

class PassFlush;
class QFile;

// The log file of a log viewer: opens it (fixed or generated name, appending or
// starting afresh), writes one message at a time as a plain line or as the
// recorded-message record that the file device replays, and moves to a new file
// when a generated file grows over the size limit. Writes are gathered and
// handed to the system in blocks of up to 64 KiB, once per pass of the event
// loop, after a short delay at the latest, and on closing. A failed write or
// flush is reported once and closes the file, so a full disk is never silent;
// the file then ends with the last message written whole (the part of one
// that did fit is taken back). The file is opened through WriteGuard: a link
// or file another user may have planted is refused by name and left as it is.
// A named pipe (or a device) is opened and written without waiting: one
// without a reader is named and not opened; what a full one has no room for
// is dropped a message at a time (a message begun goes out whole), counted,
// and said when it begins, at most every few seconds while it goes on, and in
// all when the file closes. Warnings go through MsgBox. GUI thread.
class LogFileWriter
{
public:
    struct Options
    {
        QString strFileName;         // fixed name, or the prefix of generated names
        bool bWriteEnabled = false;  // nothing is opened, removed or written without it
        bool bAppend = true;         // keep and extend an existing file
        bool bGenerateFileName = false;
        bool bIncludeDate = false;   // generated names: prefix + date and time + ".log"
        qint64 iMaxFileSizeMiB = 0;  // 0 or less: no limit
    };

    LogFileWriter() = default;
    ~LogFileWriter();
    LogFileWriter(const LogFileWriter &) = delete;
    LogFileWriter &operator=(const LogFileWriter &) = delete;

    void setOptions(const Options &options) { m_options = options; }
    const Options &options() const { return m_options; }

    // Closes the current file and opens the configured one. bRemoveExisting
    // starts a fixed-name file afresh unless appending is set. True when the file
    // is open, or when writing is disabled (then nothing is touched).
    bool open(bool bRemoveExisting);
    void close();
    bool isOpen() const;
    // The name of the open file, or empty.
    QString fileName() const;

    // Writes one message's bytes (flushed at the end of the pass). False when
    // nothing was written: no open file, or a failure (reported, and the file
    // is closed).
    bool write(const QByteArray &baData);
    // Writes the plain line "<time>:  <source>:  <text>" as write() with
    // plainForm() of that line without metadata does, without building the
    // line. The time and source of the line before are not encoded again:
    // the same texts (copies of them found by their data, at once) share it.
    bool writePlainLine(const QString &strTime, const QString &strSource, QStringView strText);
    // Writes a line as write() with plainForm() of it without metadata does.
    bool writePlainLine(QStringView strLine);
    // Hands the buffered bytes to the system now. False on a failure (reported,
    // and the file is closed).
    bool flush();

    // The two forms of one message in the file.
    static QByteArray recordForm(const QString &strTime, const Message &mMsg);
    static QByteArray plainForm(const QString &strLine, const QString &strMetadataLine, bool bWithMetadata);

    // The name open() would use now.
    QString nextFileName() const;

private:
    static constexpr qsizetype PendingLimit = 64 * 1024;

    void fail();
    // Encodes the text straight into the bytes to write, behind the bytes of
    // an encoded prefix, and a line feed unless the text ends with one.
    bool writeEncodedLine(QStringView text, QByteArrayView encodedPrefix = {});
    // Encodes the parts into baOut (replacing what it held), without a line feed.
    void encode(std::initializer_list<QStringView> parts, QByteArray &baOut);
    // Hands the gathered bytes to the file; false when it took less, and then
    // the file ends with the last whole message it took.
    bool writePending();
    // The same for a pipe or device: what it has no room for now is dropped
    // (the rest of a message begun is kept); false only on a failure.
    bool writePendingToPipe();
    // The gathered messages that end in (iFrom, iTo] are dropped: counted and told.
    void dropPending(qsizetype iFrom, qsizetype iTo);
    void tellDropped(qint64 iNowMs);
    // After iWritten of the gathered bytes went into the file: cuts the file
    // back to the end of the last whole message among them.
    void takeBackPart(qint64 iWritten);
    // Before gathering more: false when there is no open file (a file over the
    // size limit is replaced first).
    bool makeRoom();
    // Where iBytes more can be gathered (the room behind the gathered bytes).
    char *pendingRoom(qsizetype iBytes);
    // After gathering iBytes more: hands a full block over; false on a failure.
    bool taken(qsizetype iBytes);

    Options m_options;
    PassFlush *m_pPassFlush = nullptr;
    QFile *m_pLogFile = nullptr; // opened on a descriptor: it has no name of its own
    QString m_strFileName;
    qint64 m_iSize = 0; // bytes in the open file, the gathered ones included
    // The gathered bytes: the first m_iPending of the room m_baPending holds.
    QByteArray m_baPending;
    qsizetype m_iPending = 0;
    // Where each message gathered in m_baPending ends.
    std::vector<qsizetype> m_lMessageEnds;
    QString m_strWriteError; // why the last write failed, kept for the warning
    // The file is a pipe or a device: written without waiting; the gathered
    // bytes begin with the rest of a message begun, of this many bytes.
    bool m_bPipe = false;
    qsizetype m_iBegunLeft = 0;
    static constexpr qint64 kTellDropsMs = 5000;
    // Messages a full pipe did not take: in all, since last told, and when.
    qint64 m_iDropped = 0;
    qint64 m_iBurstDropped = 0;
    qint64 m_iLastToldMs = 0;
    // What QString::toLocal8Bit() uses.
    QStringEncoder m_encoder{QStringConverter::System, QStringConverter::Flag::Stateless};
    // A plain line's "<time>:  <source>:  " encoded, for the time text and the
    // source it was made of: lines of one millisecond and source share it.
    QString m_strPrefixTime;
    QString m_strPrefixSource;
    QByteArray m_baPrefix;
};
