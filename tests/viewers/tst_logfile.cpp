/*
 * Drives LogFileWriter against real files and compares what reached the disk, the writer's return
 * values and the message boxes gathered by MsgBoxAnswers. Most tests set options, open, write, and
 * then flush, close or wait for the event loop before reading the file back through a separate
 * handle, because written bytes are buffered first. Failing disks are produced with /dev/full, a
 * lowered file-size limit or a small tmpfs. The tests on text compare the static forms, plainForm
 * and recordForm, with literal bytes, with MessageRecord and with what the write methods leave in
 * the file.
 */
#include "core/messagerecord.h"
#include "viewers/logfilewriter.h"

#include "common/deadline.h"
#include "common/msgboxanswers.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/mount.h>
#include <sys/resource.h>

namespace {

// Gives an empty array both for an empty file and for one that cannot be opened, so only a
// comparison with non-empty content proves that the file is there. It sees just the bytes the
// writer has already handed over, not those still in its buffer.
QByteArray readAll(const QString &strFile)
{
    QFile file(strFile);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// A failing QVERIFY returns from this helper only; the failure is recorded, but the calling test
// goes on. The data is complete on disk on return, as the QFile closes when it goes out of scope.
void writeFile(const QString &strFile, const QByteArray &baData)
{
    QFile file(strFile);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(baData);
}

// Opens the writer on a fixed name, starting afresh; the options it got.
LogFileWriter::Options openFixedName(LogFileWriter &writer, const QString &strFile)
{
    // bAppend keeps its default here; with it on, open(true) would extend an existing file instead
    // of emptying it.
    LogFileWriter::Options options;
    options.strFileName = strFile;
    options.bWriteEnabled = true;
    writer.setOptions(options);
    // The result is dropped, so callers check isOpen() before they rely on the file.
    writer.open(true);
    return options;
}

} // namespace

// Qt Test runs the private slots as tests and calls the slot of the same name ending in _data
// first to fill the rows. A new test has to be declared here to run at all.
class TestLogFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void opening_data();
    void opening();
    void sizeLimit_data();
    void sizeLimit();
    void closingFlushes();
    void bytesKeepTheirOrder();
    void fullDiskIsReportedOnce_data();
    void fullDiskIsReportedOnce();
    void fullDiskLeavesWholeMessages_data();
    void fullDiskLeavesWholeMessages();
    void unwritableDirectory();
    void recordFormReadsBack_data();
    void recordFormReadsBack();
    void plainForm_data();
    void plainForm();
    void plainLineIsThePlainForm_data();
    void plainLineIsThePlainForm();
    void plainLinesInARow();
};

// What open() does with files already on disk.
void TestLogFile::opening_data()
{
    QTest::addColumn<bool>("write");
    QTest::addColumn<bool>("append");
    QTest::addColumn<bool>("generate");
    QTest::addColumn<bool>("removeExisting");
    QTest::addColumn<QStringList>("existing");   // files present before, holding "old\n"
    // The return value of open(), which is not the same as a file being open: with writing
    // disabled it is true although isOpen() stays false.
    QTest::addColumn<bool>("opened");
    QTest::addColumn<QString>("fileName");       // relative to the folder; empty: none open
    QTest::addColumn<QByteArray>("content");     // of fileName after writing "new\n"
    QTest::addColumn<int>("warnings");

    QTest::newRow("fixed name, append off: starts empty")
        << true << false << false << true << QStringList{"log"} << true << "log" << QByteArray("new\n") << 0;
    QTest::newRow("fixed name, append on: extended")
        << true << true << false << true << QStringList{"log"} << true << "log" << QByteArray("old\nnew\n") << 0;
    // Append is off here too, yet the old content stays: what empties the file is append off
    // together with open(true).
    QTest::newRow("fixed name, re-open without removal keeps it")
        << true << false << false << false << QStringList{"log"} << true << "log" << QByteArray("old\nnew\n") << 0;
    // log0.log is taken, so the number goes on to 1. The writer adds number and extension to a
    // generated name, while a fixed name such as "log" is used as it stands.
    QTest::newRow("generated: first free number")
        << true << false << true << true << QStringList{"log0.log"} << true << "log1.log" << QByteArray("new\n") << 0;
    QTest::newRow("writing disabled: an existing file is not removed")
        << false << false << false << true << QStringList{"log"} << true << QString() << QByteArray() << 0;
    QTest::newRow("writing disabled: no warning for a generated name")
        << false << false << true << true << QStringList{"log0.log"} << true << QString() << QByteArray() << 0;
}

void TestLogFile::opening()
{
    QFETCH(bool, write);
    QFETCH(bool, append);
    QFETCH(bool, generate);
    QFETCH(bool, removeExisting);
    QFETCH(QStringList, existing);
    QFETCH(bool, opened);
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(int, warnings);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const QString &strName : existing)
        writeFile(dir.filePath(strName), "old\n");
    // Stands before the writer so that it is destroyed after it, and a box raised while the writer
    // closes still finds it.
    MsgBoxAnswers answers;

    LogFileWriter writer;
    LogFileWriter::Options options;
    options.strFileName = dir.filePath(QStringLiteral("log"));
    options.bWriteEnabled = write;
    options.bAppend = append;
    options.bGenerateFileName = generate;
    writer.setOptions(options);
    QCOMPARE(writer.open(removeExisting), opened);
    QCOMPARE(answers.boxes().size(), warnings);
    // Rows without an open file: write() has to refuse the line, and the files present before must
    // still hold their old content.
    if (fileName.isEmpty()) {
        QVERIFY(!writer.isOpen());
        QVERIFY(!writer.write("new\n"));
        for (const QString &strName : existing)
            QCOMPARE(readAll(dir.filePath(strName)), QByteArray("old\n"));
        return;
    }
    QCOMPARE(writer.fileName(), dir.filePath(fileName));
    QVERIFY(writer.write("new\n"));
    // Flushed once the event loop finishes its pass.
    NORVEX_TRY_COMPARE(readAll(dir.filePath(fileName)), content);
}

// The size limit, checked before each write.
void TestLogFile::sizeLimit_data()
{
    QTest::addColumn<bool>("generate");
    QTest::addColumn<bool>("date");
    QTest::addColumn<qint64>("maxMiB");
    QTest::addColumn<int>("files");     // 0: one or two, as the clock turns

    QTest::newRow("no limit (0): one file") << true << false << qint64(0) << 1;
    QTest::newRow("negative limit: one file") << true << false << qint64(-3) << 1;
    // 4096 * 1048576 is 2^32, which is 0 in 32 bits; the row below gives 2^31, which is negative
    // in a signed 32-bit number. Both need 64-bit arithmetic to stay large limits.
    QTest::newRow("4096 MiB does not wrap to 0") << true << false << qint64(4096) << 1;
    QTest::newRow("2048 MiB does not wrap") << true << false << qint64(2048) << 1;
    QTest::newRow("1 MiB generated: moves on") << true << false << qint64(1) << 2;
    QTest::newRow("1 MiB fixed name: keeps growing, nothing lost") << false << false << qint64(1) << 1;
    // Moving on to a new file within the same second gives the name already in use, so there may
    // be one file or, if the second changed meanwhile, two. The check on the total size holds in
    // both cases.
    QTest::newRow("1 MiB dated name within one second: nothing lost") << true << true << qint64(1) << 0;
}

void TestLogFile::sizeLimit()
{
    QFETCH(bool, generate);
    QFETCH(bool, date);
    QFETCH(qint64, maxMiB);
    QFETCH(int, files);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    MsgBoxAnswers answers;
    LogFileWriter writer;
    LogFileWriter::Options options;
    options.strFileName = dir.filePath(generate ? QStringLiteral("run") : QStringLiteral("run.log"));
    options.bWriteEnabled = true;
    options.bAppend = false;
    options.bGenerateFileName = generate;
    options.bIncludeDate = date;
    options.iMaxFileSizeMiB = maxMiB;
    writer.setOptions(options);
    QVERIFY(writer.open(true));

    // 1.5 MiB in lines of 1 KiB, then one more line.
    const QByteArray baLine = QByteArray(1023, 'a') + '\n';
    // The loop runs up to and including iLines, so 1537 lines of 1024 bytes are written, 1573888
    // bytes in all.
    const int iLines = 1536;
    for (int i = 0; i <= iLines; ++i)
        QVERIFY(writer.write(baLine));
    // No event loop runs during the writes, so the rest of the buffer has to be handed over before
    // sizes are read from the disk.
    QVERIFY(writer.flush());
    QCOMPARE(answers.boxes().size(), 0);

    const QStringList lFiles = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    if (files > 0)
        QCOMPARE(lFiles.size(), files);
    else
        QVERIFY(lFiles.size() == 1 || lFiles.size() == 2);
    // The sum over all files shows that no line is lost or written twice when the writer changes
    // files, whatever the number of files.
    qint64 iTotal = 0;
    for (const QString &strName : lFiles)
        iTotal += QFileInfo(dir.filePath(strName)).size();
    QCOMPARE(iTotal, qint64(iLines + 1) * baLine.size());
    if (files == 2) {
        // The first file ends just past the limit, the rest is in the next one.
        QCOMPARE(lFiles, (QStringList{"run0.log", "run1.log"}));
        QCOMPARE(QFileInfo(dir.filePath("run0.log")).size(), qint64(1024 * 1024 + 1024));
    }
}

// Buffered lines reach the file on closing and on destruction, with no event loop pass between.
void TestLogFile::closingFlushes()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    LogFileWriter::Options options;
    options.strFileName = dir.filePath(QStringLiteral("run.log"));
    options.bWriteEnabled = true;
    options.bAppend = true;
    {
        // The inner block ends the writer's life before the last comparison, so "two\n" can only
        // have come from the destructor. "one\n" is checked right after close(), before the same
        // writer opens the file again.
        LogFileWriter writer;
        writer.setOptions(options);
        QVERIFY(writer.open(true));
        QVERIFY(writer.write("one\n"));
        writer.close();
        QCOMPARE(readAll(options.strFileName), QByteArray("one\n"));
        QVERIFY(writer.open(false));
        QVERIFY(writer.write("two\n"));
    }
    QCOMPARE(readAll(options.strFileName), QByteArray("one\ntwo\n"));
}

// Writes of every size, small ones gathered and ones larger than a block, reach
// the file whole and in order.
void TestLogFile::bytesKeepTheirOrder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    LogFileWriter writer;
    const LogFileWriter::Options options = openFixedName(writer, dir.filePath(QStringLiteral("run.log")));
    QVERIFY(writer.isOpen());
    QByteArray baExpected;
    int i = 0;
    // The sizes lie on both sides of 64 KiB, and small ones stand between large ones: 5 and 65530
    // make 65535 bytes, and the 3 after them step over 65536. A large write that overtook gathered
    // small ones would change the order.
    for (const int iSize : {10, 70000, 5, 65530, 3, 64 * 1024, 1, 200000, 7}) {
        // Each write has its own letter, 'a' to 'i', so swapped pieces show up in the comparison.
        // The size includes the line feed; size 1 is a line feed alone.
        const QByteArray baData = QByteArray(iSize - 1, char('a' + i++ % 26)) + '\n';
        QVERIFY(writer.write(baData));
        baExpected += baData;
    }
    QVERIFY(writer.flush());
    QCOMPARE(readAll(options.strFileName), baExpected);
    // Written after an explicit flush and not flushed itself, to show that the delayed flush still
    // works afterwards.
    QVERIFY(writer.write("last\n"));
    NORVEX_TRY_COMPARE(readAll(options.strFileName), baExpected + "last\n");
}

void TestLogFile::fullDiskIsReportedOnce_data()
{
    QTest::addColumn<QByteArray>("first");
    // What write() returns for the first data: a short line is only buffered, so it counts as
    // taken and the error comes later, while a large one meets the error within the call.
    QTest::addColumn<bool>("firstTaken"); // failing only when handed over later
    QTest::newRow("a line: fails at the end of the pass") << QByteArray("line 1\n") << true;
    QTest::newRow("more than a block: fails at once") << QByteArray(100 * 1024, 'x') << false;
}

void TestLogFile::fullDiskIsReportedOnce()
{
    QFETCH(QByteArray, first);
    QFETCH(bool, firstTaken);
    if (!QFile::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full");
    MsgBoxAnswers answers;
    LogFileWriter writer;
    LogFileWriter::Options options;
    // The Linux device /dev/full can be opened for writing but answers writes with ENOSPC. Append
    // stays on because open(true) would otherwise start the file afresh, and here that would be
    // aimed at the device node.
    options.strFileName = QStringLiteral("/dev/full");
    options.bWriteEnabled = true;
    options.bAppend = true;
    writer.setOptions(options);
    QVERIFY(writer.open(true));
    QCOMPARE(writer.write(first), firstTaken);
    // The writer closes itself on the error. For the short line this happens only when the event
    // loop runs, hence the wait.
    NORVEX_TRY_VERIFY(!writer.isOpen());
    // Once closed, write() and flush() report false without raising another box, so the count
    // below stays at 1.
    QVERIFY(!writer.write("line 2\n"));
    QVERIFY(!writer.flush());
    QCOMPARE(answers.boxes().size(), 1);
    QCOMPARE(answers.boxes().first().strTitle, QStringLiteral("LogFile Warning"));
    QVERIFY(answers.boxes().first().strText.startsWith(QStringLiteral("Error on writing log file:\n/dev/full\n")));
}

void TestLogFile::fullDiskLeavesWholeMessages_data()
{
    QTest::addColumn<QString>("form"); // "plain", "metadata" (two lines) or "record"
    QTest::addColumn<qint64>("limit"); // file-size limit; 0: a small file system instead
    QTest::addColumn<QByteArray>("existing"); // the file before, appended to

    QTest::newRow("file-size limit, plain lines in one block") << "plain" << qint64(20000) << QByteArray();
    QTest::newRow("file-size limit, records in one block") << "record" << qint64(20000) << QByteArray();
    QTest::newRow("file-size limit, blocks written whole before the one cut")
        << "plain" << qint64(150000) << QByteArray();
    QTest::newRow("file-size limit, lines with metadata after a text without a line end")
        << "metadata" << qint64(30000) << QByteArray("kept as it was");
    QTest::newRow("full disk, plain lines") << "plain" << qint64(0) << QByteArray();
    QTest::newRow("full disk, records after a text") << "record" << qint64(0) << QByteArray("old\n");
}

// The file that took part of a block ends with the last message it took whole:
// no torn line, nothing of what was there before lost, and one warning naming why.
void TestLogFile::fullDiskLeavesWholeMessages()
{
    QFETCH(QString, form);
    QFETCH(qint64, limit);
    QFETCH(QByteArray, existing);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString strFolder = dir.path();
    bool bMounted = false;
    // Runs on every way out, a failed check or a skip included. Being declared after dir, it
    // unmounts before the temporary folder is removed; the writer, declared later still, is gone
    // by then. MNT_DETACH lets the unmount succeed even if something still holds the file system.
    auto unmount = qScopeGuard([&] {
        if (bMounted)
            ::umount2(QFile::encodeName(strFolder).constData(), MNT_DETACH);
    });
    if (limit == 0) {
        strFolder = dir.filePath(QStringLiteral("small"));
        QVERIFY(QDir().mkpath(strFolder));
        // Unlike /dev/full, a small tmpfs takes bytes until it is full, so a block can go in
        // partly. Mounting needs privileges that the test may not have, in which case the row is
        // skipped.
        bMounted = ::mount("tmpfs", QFile::encodeName(strFolder).constData(), "tmpfs", 0, "size=160k") == 0;
        if (!bMounted)
            QSKIP("no small file system can be mounted here");
    }
    const QString strFile = strFolder + QStringLiteral("/run.log");
    writeFile(strFile, existing);

    MsgBoxAnswers answers;
    LogFileWriter writer;
    LogFileWriter::Options options;
    options.strFileName = strFile;
    options.bWriteEnabled = true;
    options.bAppend = true;
    writer.setOptions(options);
    QVERIFY(writer.open(true));

    struct rlimit old
    {
    };
    // Read before the guard below exists, so that the guard has real values to put back.
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Writes beyond the limit fail with EFBIG instead of ending the process.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    // Limit and signal handling belong to the whole process; left in place after a failed check
    // they would also hit the tests that follow.
    auto restore = qScopeGuard([&] {
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previous);
    });
    if (limit > 0) {
        struct rlimit limited = old;
        // Only the soft limit is lowered. With the hard limit untouched, an unprivileged process
        // may raise the soft one again afterwards.
        limited.rlim_cur = rlim_t(limit);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    }

    // Messages of uneven lengths until the writer gives up, at the latest at
    // the flush after the loop.
    QList<QByteArray> lMessages;
    bool bWritten = true;
    const QString strTime = QStringLiteral("2026.01.02 03:04:05.678");
    // A plain line has at least 40 bytes (23 for the time, 9 for the source and its separators, 7
    // for the text, 1 line feed), so 20000 of them make at least 800000, far above the 150000
    // limit and the 160k file system. The bound only stops the loop if no error ever comes.
    for (int i = 0; bWritten && i < 20000; ++i) {
        // The tail grows from 0 to 36 characters and starts again, so messages differ in length
        // and the disk is unlikely to fill exactly at the end of one.
        const QString strText = QStringLiteral("line %1 ").arg(i) + QString(i % 37, QLatin1Char('x'));
        if (form == QLatin1String("plain")) {
            // The message joins the list before it is written, so the one that fails is in it too;
            // the checks on where the file was cut need it.
            lMessages.append(
                LogFileWriter::plainForm(strTime + QStringLiteral(":  Dev:  ") + strText, QString(), false));
            bWritten = writer.writePlainLine(strTime, QStringLiteral("Dev"), strText);
        } else {
            // A record, like a line with metadata, is one message of two lines. It goes to write()
            // as a whole, so a file cut between its two lines counts as torn as well.
            if (form == QLatin1String("record"))
                lMessages.append(LogFileWriter::recordForm(
                    strTime, Message(QStringLiteral("Dev"), QString(), QDateTime(), strText, QStringLiteral("m=1"))));
            else
                lMessages.append(LogFileWriter::plainForm(strText, QStringLiteral("metadata ") + strText, true));
            bWritten = writer.write(lMessages.last());
        }
    }
    // If every write was only buffered or went through, the error has to come out here at the
    // latest.
    if (bWritten)
        QVERIFY(!writer.flush());
    // The old limit is restored by hand before the checks, and the guard is dismissed so that it
    // does not do it a second time.
    restore.dismiss();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    QVERIFY(!writer.isOpen());

    const QByteArray baFile = readAll(strFile);
    QVERIFY(baFile.startsWith(existing));
    // The messages that went in whole, and not one byte of the next.
    QByteArray baWhole;
    int iWhole = 0;
    // Takes messages from the front for as long as their sum fits the file size. With 4 bytes
    // existing, messages of 40 and 41 bytes and a file of 84, only the first fits: 44 bytes are
    // accounted for, and the comparison with 84 below reveals the 40 torn bytes.
    while (iWhole < lMessages.size() && existing.size() + baWhole.size() + lMessages.at(iWhole).size() <= baFile.size())
        baWhole += lMessages.at(iWhole++);
    // Without this, a writer that threw away everything on the error would pass the comparisons
    // below with an empty remainder.
    QVERIFY2(iWhole > 100, qPrintable(QString::number(iWhole)));
    QCOMPARE(baFile.size(), existing.size() + baWhole.size());
    QCOMPARE(baFile.mid(existing.size()), baWhole);
    if (limit > 0) {
        // As many as the limit had room for.
        QVERIFY(iWhole < lMessages.size());
        // The next message would have gone past the limit, so none that had room was dropped. The
        // tmpfs rows give no exact byte count for the file and are left out of this check.
        QVERIFY(existing.size() + baWhole.size() + lMessages.at(iWhole).size() > limit);
    }

    QCOMPARE(answers.boxes().size(), 1);
    // The two kinds of full disk give different errors, and the box has to name the one that
    // occurred. The text comes from strerror() here, so the check follows the locale in use.
    const int iReason = limit > 0 ? EFBIG : ENOSPC;
    QVERIFY2(answers.boxes().first().strText.contains(QString::fromLocal8Bit(std::strerror(iReason))),
             qPrintable(answers.boxes().first().strText));
}

void TestLogFile::unwritableDirectory()
{
    QTemporaryDir dir;
    MsgBoxAnswers answers;
    LogFileWriter writer;
    LogFileWriter::Options options;
    // The folder "missing" does not exist and open() does not create it, so opening fails even for
    // a user with all permissions.
    options.strFileName = dir.filePath(QStringLiteral("missing/log"));
    options.bWriteEnabled = true;
    writer.setOptions(options);
    QVERIFY(!writer.open(true));
    QVERIFY(!writer.isOpen());
    QCOMPARE(answers.boxes().size(), 1);
    QCOMPARE(answers.boxes().first().strText,
             QStringLiteral("Error on opening log file:\n%1\nCheck the file and directory permissions!\n")
                 .arg(options.strFileName));

    // A generated name with the date that exists already, without appending.
    options.strFileName = dir.filePath(QStringLiteral("d"));
    options.bGenerateFileName = true;
    options.bIncludeDate = true;
    options.bAppend = false;
    writer.setOptions(options);
    // Two opens within one second give the same name. Each round starts as a
    // second begins, so both opens have that second; the rounds go on under
    // the one deadline until two opens fell into one second (a loaded machine
    // may hold the test off across the change).
    QDeadlineTimer deadline(testDeadlineMs());
    QString strRefused;
    while (strRefused.isEmpty() && !deadline.hasExpired()) {
        const qint64 iSecond = QDateTime::currentSecsSinceEpoch();
        // Waits for the next second to begin. This also keeps the name of this round apart from
        // files that earlier rounds left behind, so the first open below has a free name.
        while (QDateTime::currentSecsSinceEpoch() == iSecond && !deadline.hasExpired())
            QThread::msleep(1);
        QVERIFY(writer.open(true));
        const QString strFirst = writer.fileName();
        QVERIFY(strFirst.endsWith(QStringLiteral(".log")));
        // A second open that succeeds means the clock moved on in between, so the name has to be a
        // new one; the round proves nothing about the refusal and is repeated.
        if (writer.open(true)) {
            QVERIFY(writer.fileName() != strFirst);
            continue;
        }
        strRefused = strFirst;
    }
    QVERIFY2(!strRefused.isEmpty(), "two opens never fell into one second");
    // One box from the missing folder and one from the refused name; the rounds that succeeded
    // must not have added any.
    QCOMPARE(answers.boxes().size(), 2);
    QCOMPARE(answers.boxes().last().strText,
             QStringLiteral("You has configured to log to generated file:\n%1\nwithout appending, but this "
                            "file exists!\n")
                 .arg(strRefused));
}

void TestLogFile::recordFormReadsBack_data()
{
    QTest::addColumn<Message>("message");
    QTest::addColumn<QString>("payload");

    const QDateTime t(QDate(2024, 1, 2), QTime(3, 4, 5, 6));
    QTest::newRow("text") << Message("Dev", "", t, "hello world", "trace") << "hello world";
    // Bytes are stored as upper-case hex digits, so the payload read back is the text "00FF41" and
    // not the bytes themselves.
    QTest::newRow("bytes as hex") << Message("Dev", "", t, QByteArray::fromHex("00ff41"), "") << "00FF41";
    // The payload holds a line feed, a carriage return and a backslash. The record must still be
    // two lines, yet give back all three characters unchanged.
    QTest::newRow("line breaks inside") << Message("Dev", "", t, "a\nb\r\\c", "x") << "a\nb\r\\c";
    QTest::newRow("backslashes stand as written") << Message("Dev", "", t, "C:\\new\\dir", "x") << "C:\\new\\dir";
}

void TestLogFile::recordFormReadsBack()
{
    QFETCH(Message, message);
    QFETCH(QString, payload);
    const QString strTime = MessageRecord::timeText(message.m_tTimestamp);
    const QByteArray baRecord = LogFileWriter::recordForm(strTime, message);
    // The record is built by two routes, from a ready time text and from the message alone; they
    // have to agree byte for byte.
    QCOMPARE(baRecord, MessageRecord::format(message));
    const QList<QByteArray> lLines = baRecord.split('\n');
    // Message line, metadata line, and the empty piece after the closing line feed. A line feed of
    // the payload written as it is would make a fourth piece.
    QCOMPARE(lLines.size(), 3);
    // Without a line break inside, the record is the plain stored form.
    if (!payload.contains(u'\n')) {
        QCOMPARE(QString::fromUtf8(lLines.at(0)),
                 QStringLiteral("Message:   ") + strTime + QStringLiteral(":  Dev:  ") + payload);
    }
    // parse() gets the two lines without their line feeds, as split() has removed them.
    const MessageRecord::Fields fields =
        MessageRecord::parse(QString::fromUtf8(lLines.at(0)), QString::fromUtf8(lLines.at(1)));
    QCOMPARE(fields.strSource, message.m_strSource);
    QCOMPARE(fields.tTimestamp, message.m_tTimestamp);
    QCOMPARE(fields.strPayload, payload);
    QCOMPARE(fields.strMetadata, message.m_strMetadata);
}

void TestLogFile::plainForm_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("metadataLine");
    QTest::addColumn<bool>("withMetadata");
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("line alone") << "L" << "M" << false << QByteArray("L\n");
    QTest::newRow("line and metadata line") << "L" << "M" << true << QByteArray("L\nM\n");
    // The flag decides, not the text: an empty metadata line is still written as a line of its
    // own. U+00E4 becomes the two UTF-8 bytes C3 A4.
    QTest::newRow("empty metadata line") << QStringLiteral("\u00e4") << "" << true << QByteArray("\xc3\xa4\n\n");
    QTest::newRow("backslashes and escape-like text as received")
        << "t:  PC:  C:\\new\\dir \\n \\\\" << "t:  PC:  a\\tb" << true
        << QByteArray("t:  PC:  C:\\new\\dir \\n \\\\\nt:  PC:  a\\tb\n");
    // Unlike a record, a plain line keeps its line breaks, so one message may take up several
    // lines of the file.
    QTest::newRow("line breaks as received") << "t:  S:  one\r\ntwo\rthree" << "" << false
                                             << QByteArray("t:  S:  one\r\ntwo\rthree\n");
    QTest::newRow("a line with its own line feed gets no second one")
        << "t:  S:  replayed\n" << "t:  S:  m\n" << true << QByteArray("t:  S:  replayed\nt:  S:  m\n");
    QTest::newRow("text beyond Latin-1")
        << QStringLiteral("\u039a\u03b1\u4e16 \U0001F600") << "" << false
        << QByteArray("\xce\x9a\xce\xb1\xe4\xb8\x96 \xf0\x9f\x98\x80\n");
}

void TestLogFile::plainForm()
{
    QFETCH(QString, line);
    QFETCH(QString, metadataLine);
    QFETCH(bool, withMetadata);
    QTEST(LogFileWriter::plainForm(line, metadataLine, withMetadata), "written");
}

// A plain line written from its parts, or joined and written whole, holds the
// bytes of the plain form of the joined line.
void TestLogFile::plainLineIsThePlainForm_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << "Dev"
                           << "0000042 road xxx";
    QTest::newRow("empty text") << "Dev"
                                << "";
    QTest::newRow("own line feed") << "Dev"
                                   << "line\n";
    QTest::newRow("line breaks inside") << "Dev"
                                        << "a\r\nb\rc";
    QTest::newRow("beyond Latin-1") << QStringLiteral("Ger\u00e4t") << QStringLiteral("\u65e5\u672c \U0001F600");
    // Source and text may be encoded apart when written from parts but together in the joined
    // line. A surrogate without its partner at such a seam has to give the same bytes both ways.
    QTest::newRow("lone high surrogate at the end of the source")
        << QString(QStringLiteral("Dev") + QChar(0xD83D)) << "x";
    QTest::newRow("lone low surrogate starting the text") << "Dev" << QString(QChar(0xDE00) + QStringLiteral("x"));
    QTest::newRow("lone high surrogate ending the text") << "Dev" << QString(QStringLiteral("x") + QChar(0xD83D));
    // ASCII is copied in blocks of sixteen code units (eight in a short
    // text), the last block of a text over some already copied: other
    // characters at every place of a block, across block ends, and in the
    // last block.
    for (int i : {0, 3, 7, 8, 9, 15, 16, 17, 24, 31, 32, 33}) {
        // The source string has 42 characters, enough for the largest i, 33; left() would silently
        // shorten a larger one and the row names would be wrong.
        const QString strAscii = QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyzABCDEF").left(i);
        QTest::newRow(qPrintable(QStringLiteral("U+00E4 ends a text after %1 ASCII").arg(i)))
            << "Dev" << QString(strAscii + QChar(0xE4));
        // The '!' makes the text one longer than i: 15 gives 16 units, exactly one block, and 16
        // gives 17, where the last block of sixteen starts at unit 1 and covers 15 units again.
        QTest::newRow(qPrintable(QStringLiteral("%1 ASCII alone").arg(i + 1))) << "Dev" << QString(strAscii + u'!');
        QTest::newRow(qPrintable(QStringLiteral("U+00E4 after %1 ASCII").arg(i)))
            << "Dev" << QString(strAscii + QChar(0xE4) + QStringLiteral("tail after it"));
        QTest::newRow(qPrintable(QStringLiteral("surrogate pair after %1 ASCII").arg(i)))
            << "Dev" << QString(strAscii + QStringLiteral("\U0001F600") + strAscii);
        QTest::newRow(qPrintable(QStringLiteral("lone low surrogate after %1 ASCII").arg(i)))
            << "Dev" << QString(strAscii + QChar(0xDC00) + strAscii);
        // U+0080 is the first character beyond ASCII and takes two bytes in UTF-8, so a test for
        // ASCII that is off by one fails here.
        QTest::newRow(qPrintable(QStringLiteral("U+0080 in a source after %1 ASCII").arg(i)))
            << QString(strAscii + QChar(0x80)) << "text";
    }
    // U+007F is the last ASCII character and takes one byte. The NUL must not end the text: the
    // 'x' after it has to arrive in the file.
    QTest::newRow("DEL and NUL are ASCII") << "Dev" << QString(QStringLiteral("0123456789\x7f") + QChar(0) + u'x');
    // The characters sit at the borders of UTF-8 lengths: U+07FF is the last with two bytes,
    // U+0800 the first with three.
    QTest::newRow("Latin-1 and beyond in long text")
        << "Dev" << QString(QStringLiteral("\u00ff\u0100\u07ff\u0800\uffff").repeated(50));
    // 23 characters and 24 bytes, repeated 4000 times, give 96000 bytes, with character count and
    // byte count differing throughout.
    QTest::newRow("text over a block of the file")
        << "Dev" << QString(QStringLiteral("road line 0123456789 \u00e4 ").repeated(4000));
}

void TestLogFile::plainLineIsThePlainForm()
{
    QFETCH(QString, source);
    QFETCH(QString, text);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    LogFileWriter writer;
    const LogFileWriter::Options options = openFixedName(writer, dir.filePath(QStringLiteral("run.log")));
    QVERIFY(writer.isOpen());
    const QString strTime = QStringLiteral("2026.01.02 03:04:05.678");
    QVERIFY(writer.writePlainLine(strTime, source, text));
    // A further write right behind the line shows that it ended where it should and that both ways
    // of writing keep one common order.
    QVERIFY(writer.write("next\n"));
    QVERIFY(writer.flush());
    const QString strLine = strTime + QStringLiteral(":  ") + source + QStringLiteral(":  ") + text;
    const QByteArray baPlainForm = LogFileWriter::plainForm(strLine, QString(), false);
    QCOMPARE(readAll(options.strFileName), baPlainForm + "next\n");

    // The joined line written whole.
    LogFileWriter joined;
    const LogFileWriter::Options joinedOptions = openFixedName(joined, dir.filePath(QStringLiteral("joined.log")));
    QVERIFY(joined.writePlainLine(strLine));
    QVERIFY(joined.flush());
    QCOMPARE(readAll(joinedOptions.strFileName), baPlainForm);
}

// Lines one after the other, their time texts and sources now the same as the
// line's before, now not: each is the plain form of its own joined line.
void TestLogFile::plainLinesInARow()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    LogFileWriter writer;
    const LogFileWriter::Options options = openFixedName(writer, dir.filePath(QStringLiteral("run.log")));
    QVERIFY(writer.isOpen());
    const QString strA = QStringLiteral("2026.01.02 03:04:05.678");
    const QString strB = QStringLiteral("2026.01.02 03:04:05.679");
    // From row to row both parts stay, only the source changes, only the time changes, or a part
    // becomes empty; "six" returns to an earlier time. Anything carried over wrongly from the line
    // before gives wrong bytes. Two empty parts still leave their separators, as in ":  :  eight".
    // "nine" brings its own line feed, and "ten" has to start cleanly after it with the same time
    // and source.
    const QList<QStringList> lLines{{strA, "Dev", "one"},
                                    {strA, "Dev", "two"},
                                    {strA, QStringLiteral("Ger\u00e4t"), "three"},
                                    {strB, QStringLiteral("Ger\u00e4t"), "four"},
                                    {strB, "Dev", "five"},
                                    {strA, "Dev", "six"},
                                    {"", "Dev", "seven"},
                                    {"", "", "eight"},
                                    {"12.345", "", ""},
                                    {"12.345", "Dev2", "nine\n"},
                                    {"12.345", "Dev2", "ten"}};
    QByteArray baExpected;
    for (const QStringList &lLine : lLines) {
        QVERIFY(writer.writePlainLine(lLine.at(0), lLine.at(1), lLine.at(2)));
        // The expected bytes are built for each line on its own, so they cannot depend on the line
        // before.
        baExpected += LogFileWriter::plainForm(lLine.join(QStringLiteral(":  ")), QString(), false);
    }
    QVERIFY(writer.flush());
    QCOMPARE(readAll(options.strFileName), baExpected);
}

// A QCoreApplication is enough: it provides the event loop that the delayed flush needs, without a
// display.
QTEST_GUILESS_MAIN(TestLogFile)
#include "tst_logfile.moc"
