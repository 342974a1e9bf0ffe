// The DLT road end to end in the built program run as a daemon: a TCP client
// device connected to Debian's dlt-daemon feeds the DLT item, whose lines reach a
// log viewer writing its file. The item's start requests are answered by the
// daemon; lines injected with dlt-adaptor-stdin arrive decoded, in order, all.
// Bursts of short messages, from a plain TCP peer in one write and from
// dlt-daemon's buffer when the item connects, reach two log viewers whole, each
// message as dlt-convert reads it.

#include "common/deadline.h"
#include "common/dltdaemonpeer.h"
#include "common/norvexprocess.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Verbose DLT messages as an ECU sends them: a standard header with the ECU id
// and a timestamp, the extended header and the arguments, little endian.
namespace dlt {

enum Type { Log = 0, AppTrace = 1, NwTrace = 2 };

QByteArray typeInfo(quint32 uInfo)
{
    QByteArray ba(4, Qt::Uninitialized);
    qToLittleEndian(uInfo, ba.data());
    return ba;
}

QByteArray u32(quint32 u)
{
    QByteArray ba = typeInfo(0x43);
    ba.resize(8);
    qToLittleEndian(u, ba.data() + 4);
    return ba;
}

QByteArray s32(qint32 i)
{
    QByteArray ba = typeInfo(0x23);
    ba.resize(8);
    qToLittleEndian(i, ba.data() + 4);
    return ba;
}

QByteArray f32(float f)
{
    QByteArray ba = typeInfo(0x83);
    ba.resize(8);
    qToLittleEndian(f, ba.data() + 4);
    return ba;
}

// A sized argument: text (with its terminating NUL) or raw bytes.
QByteArray sized(quint32 uInfo, const QByteArray &baData)
{
    QByteArray ba = typeInfo(uInfo);
    ba.resize(6);
    qToLittleEndian(quint16(baData.size()), ba.data() + 4);
    return ba + baData;
}

QByteArray text(const QByteArray &baText)
{
    return sized(0x200, baText + '\0');
}

QByteArray raw(const QByteArray &baData)
{
    return sized(0x400, baData);
}

QByteArray message(quint32 uNumber, Type eType, int iSubtype, const QByteArrayList &lArguments)
{
    const QByteArray baPayload = lArguments.join();
    QByteArray ba;
    ba += char(0x35); // extended header, ECU id, timestamp, version 1
    ba += char(uNumber & 0xff);
    ba.resize(4);
    qToBigEndian(quint16(22 + baPayload.size()), ba.data() + 2);
    ba += "ECU1";
    ba.resize(12);
    qToBigEndian(uNumber, ba.data() + 8);
    ba += char(0x01 | (eType << 1) | (iSubtype << 4)); // verbose
    ba += char(lArguments.size());
    ba += "BRST";
    ba += "TST1";
    return ba + baPayload;
}

// The message behind a storage header, as a file of dlt-convert holds it.
QByteArray stored(const QByteArray &baMessage)
{
    QByteArray ba("DLT\x01", 4);
    ba.resize(12);
    qToLittleEndian(quint32(1700000000), ba.data() + 4);
    qToLittleEndian(quint32(0), ba.data() + 8);
    return ba + "ECU1" + baMessage;
}

enum Kinds { Numbers, Texts, Mixed };

// Message n of a burst: a number (30 bytes), a text of 27 characters (56
// bytes), or in turn messages of log levels, traces and argument types (50
// bytes on average).
QByteArray burstMessage(Kinds eKinds, quint32 n)
{
    const QByteArray baNumber = QByteArray::number(n).rightJustified(7, '0');
    switch (eKinds) {
    case Numbers:
        return message(n, Log, 4, {u32(n)});
    case Texts:
        return message(n, Log, 4, {text("door sensor reading " + baNumber)});
    case Mixed:
        break;
    }
    const auto bytes = [n](int iSize) {
        QByteArray ba(iSize, Qt::Uninitialized);
        for (int i = 0; i < iSize; ++i)
            ba[i] = char(n >> (8 * (i % 4)));
        return ba;
    };
    switch (n % 6) {
    case 0:
        return message(n, Log, 4, {u32(n)});
    case 1:
        return message(n, Log, 3, {text("engine speed " + baNumber)});
    case 2:
        return message(n, AppTrace, 1, {raw(bytes(24))});
    case 3:
        return message(n, Log, 5, {s32(-qint32(n)), f32(float(n % 1000) / 4)});
    case 4:
        return message(n, NwTrace, 1, {raw(bytes(40))});
    default:
        return message(n, Log, 1, {u32(n), text("brake pressure low " + baNumber)});
    }
}

} // namespace dlt

// A DLT message as the fields both dlt-convert -a and the item's lines show:
// timestamp, counter, ECU, application and context ids, type, subtype, mode,
// number of arguments, then " | " and the arguments' text. The two write raw
// bytes with other separators and a text with or without its closing NUL;
// both are compared without them. Read from bytes with few copies: a test
// reads 100,000 of them from each of three files.
using Fields = QByteArray;

constexpr int LineFields = 12;
using LineFieldViews = std::array<QByteArrayView, LineFields>;

// Splits the first LineFields blank-separated fields of the line off into
// aFields and what follows the blank after the last into rest. False for fewer.
bool splitLine(const char *p, const char *pEnd, LineFieldViews &aFields, QByteArrayView &rest)
{
    for (QByteArrayView &field : aFields) {
        while (p < pEnd && *p == ' ')
            ++p;
        const char *pBlank = p < pEnd ? static_cast<const char *>(std::memchr(p, ' ', size_t(pEnd - p))) : nullptr;
        if (!pBlank)
            return false;
        field = QByteArrayView(p, pBlank - p);
        p = pBlank + 1;
    }
    rest = QByteArrayView(p, pEnd - p);
    return true;
}

// The digits of a number without its point and leading zeros.
void appendNumber(QByteArray &ba, QByteArrayView number)
{
    const qsizetype iStart = ba.size();
    for (const char c : number) {
        if (c != '.' && (c != '0' || ba.size() > iStart))
            ba.append(c);
    }
    if (ba.size() == iStart)
        ba.append('0');
}

// pIds: ECU, application and context ids, type and subtype.
Fields fields(QByteArrayView timestamp, QByteArrayView counter, const QByteArrayView *pIds, QByteArrayView mode,
              QByteArrayView noar, QByteArrayView payload)
{
    Fields f;
    f.reserve(64 + payload.size());
    appendNumber(f, timestamp);
    f.append(' ');
    appendNumber(f, counter);
    for (int i = 0; i < 5; ++i)
        f.append(' ').append(pIds[i]);
    f.append(' ').append(mode == QByteArrayView("V") ? QByteArrayView("verbose") : mode);
    f.append(' ').append(noar).append(" | ");
    const qsizetype iPayload = f.size();
    f.append(payload);
    char *pStart = f.data() + iPayload;
    char *pEnd = std::remove(pStart, f.data() + f.size(), '\0');
    std::replace(pStart, pEnd, '\'', ' ');
    f.truncate(pEnd - f.data());
    return f;
}

// Calls fn(pLine, pEnd) for each line of the bytes.
template <class Fn>
void forEachLine(const QByteArray &ba, Fn fn)
{
    const char *p = ba.constData();
    const char *pEnd = p + ba.size();
    while (p < pEnd) {
        const char *pNewline = static_cast<const char *>(std::memchr(p, '\n', size_t(pEnd - p)));
        const char *pLineEnd = pNewline ? pNewline : pEnd;
        fn(p, pLineEnd);
        p = pLineEnd + 1;
    }
}

// The messages of application applicationId as dlt-convert -a prints them:
// "<index> <date> <time> <timestamp> <counter> <ECU> <APID> <CTID> <type>
// <subtype> <V|N> <NOAR> [<arguments>]".
QList<Fields> dltConvertMessages(const QByteArray &baOutput, QByteArrayView applicationId)
{
    QList<Fields> l;
    LineFieldViews a;
    QByteArrayView rest;
    forEachLine(baOutput, [&](const char *p, const char *pEnd) {
        if (!splitLine(p, pEnd, a, rest) || a[6] != applicationId)
            return;
        if (rest.startsWith('[') && rest.endsWith(']'))
            rest = rest.sliced(1, rest.size() - 2);
        l.append(fields(a[3], a[4], &a[5], a[10], a[11], rest));
    });
    return l;
}

// The messages of application applicationId in a log viewer's file, lines
// "<time>:  <source>:  <payload>" whose payloads are the item's lines "<date>
// <time> <timestamp> <counter> <ECU> <APID> <CTID> <session> <type> <subtype>
// <mode> <NOAR> <arguments>".
QList<Fields> itemMessages(const QByteArray &baLog, QByteArrayView applicationId)
{
    QList<Fields> l;
    LineFieldViews a;
    QByteArrayView rest;
    forEachLine(baLog, [&](const char *p, const char *pEnd) {
        const QByteArrayView line(p, pEnd - p);
        const qsizetype iSource = line.indexOf(":  ");
        const qsizetype iPayload = iSource < 0 ? -1 : line.indexOf(":  ", iSource + 3);
        if (iPayload < 0 || !splitLine(p + iPayload + 3, pEnd, a, rest) || a[5] != applicationId)
            return;
        const QByteArrayView aIds[5] = {a[4], a[5], a[6], a[8], a[9]};
        l.append(fields(a[2], a[3], aIds, a[10], a[11], rest));
    });
    return l;
}

qsizetype countIn(const QByteArray &ba, const QByteArray &baMarker)
{
    return ba.count(baMarker);
}

// What dlt-convert -a prints for the files; false with the reason.
bool dltConvert(const QStringList &lFiles, QByteArray &baOutput, QString &strReason)
{
    QProcess convert;
    convert.start(QStandardPaths::findExecutable(QStringLiteral("dlt-convert")),
                  QStringList{QStringLiteral("-a")} + lFiles);
    if (!convert.waitForFinished(testDeadlineMs()) || convert.exitStatus() != QProcess::NormalExit) {
        strReason = QStringLiteral("dlt-convert did not end: ") + convert.errorString();
        return false;
    }
    baOutput = convert.readAllStandardOutput();
    return true;
}

// The messages of application applicationId in stored messages (with
// storage headers), as dlt-convert -a reads them from a file; false with the
// reason.
bool convertedMessages(const QByteArray &baStored, QByteArrayView applicationId, QList<Fields> &lMessages,
                       QString &strReason)
{
    QTemporaryDir dir;
    const QString strStored = dir.filePath(QStringLiteral("stored.dlt"));
    QFile file(strStored);
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(baStored) != baStored.size()) {
        strReason = QStringLiteral("the stored messages could not be written: ") + file.errorString();
        return false;
    }
    file.close();
    QByteArray baConverted;
    if (!dltConvert({strStored}, baConverted, strReason))
        return false;
    lMessages = dltConvertMessages(baConverted, applicationId);
    return true;
}

// Where two lists of messages part first, for a failure message.
QString firstDifference(const QList<Fields> &lActual, const QList<Fields> &lExpected)
{
    qsizetype i = 0;
    while (i < lActual.size() && i < lExpected.size() && lActual.at(i) == lExpected.at(i))
        ++i;
    const auto show = [i](const QList<Fields> &l) {
        return i < l.size() ? QString::fromUtf8(l.at(i)) : QStringLiteral("(none)");
    };
    return QStringLiteral("%1 of %2 messages; first difference at %3: got \"%4\", expected \"%5\"")
        .arg(lActual.size())
        .arg(lExpected.size())
        .arg(i)
        .arg(show(lActual), show(lExpected));
}

// A project: a TCP client device in binary mode to 127.0.0.1:uPort feeds the
// DLT item, whose lines go to two log viewers writing logs/a.log and logs/b.log.
QMap<QString, QVariantMap> dltToTwoViewers(quint16 uPort)
{
    return {{"Project", {{"ProjectName", "dlt"}}},
            {"ConfigItem1", {{"ItemType", "ComObject"}, {"Title", "Ecu"}, {"ItemName", "ComDevice1"},
                             {"TargetItem", "ConfigItem2"}}},
            {"ComDevice1", {{"DeviceType", "Socket"}, {"DeviceName", "ecu"}, {"Title", "Ecu"}, {"Protocol", "Tcp"},
                            {"Mode", "Client"}, {"RemoteAddress", "127.0.0.1"}, {"RemotePort", int(uPort)},
                            {"OpenMode", "ReadWrite"}, {"Active", true}, {"BinaryMode", true}, {"LineMode", false}}},
            {"ConfigItem2", {{"ItemType", "DltObject"}, {"Title", "Dlt"}, {"ItemName", "Dlt1"},
                             {"TargetItem", QStringList{"ConfigItem3", "ConfigItem4"}}}},
            {"Dlt1", {{"SendSerialHeader", false}, {"SyncToSerialHeader", false}}},
            {"ConfigItem3", {{"ItemType", "LogViewerObject"}, {"Title", "LogA"}, {"ItemName", "LogViewer1"}}},
            {"LogViewer1", {{"WriteSynchronousToFile", true}, {"FileName", "logs/a.log"}}},
            {"ConfigItem4", {{"ItemType", "LogViewerObject"}, {"Title", "LogB"}, {"ItemName", "LogViewer2"}}},
            {"LogViewer2", {{"WriteSynchronousToFile", true}, {"FileName", "logs/b.log"}}}};
}

const QStringList &viewerLogs()
{
    static const QStringList s_l{QStringLiteral("project/logs/a.log"), QStringLiteral("project/logs/b.log")};
    return s_l;
}

// Waits until both viewers' files hold iCount lines of application baApplicationId
// (or a road was cut), stops the program and compares each file's messages
// with lExpected.
void compareViewers(NorvexProcess &norvex, const QByteArray &baApplicationId, qsizetype iCount,
                    const QList<Fields> &lExpected)
{
    const QByteArray baMarker = ' ' + baApplicationId + ' ';
    const auto arrived = [&] {
        for (const QString &strLog : viewerLogs()) {
            if (countIn(norvex.fileContent(strLog), baMarker) < iCount)
                return false;
        }
        return true;
    };
    // A cut road ends the wait: what it lost does not come.
    const QString strCut = QStringLiteral("routing of a message");
    NORVEX_TRY_VERIFY(arrived() || norvex.countInLog(strCut) > 0);
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    QString strCuts;
    if (const int iCuts = norvex.countInLog(strCut); iCuts > 0) {
        const QByteArray baLog = norvex.log();
        const qsizetype iAt = baLog.indexOf(strCut.toLatin1());
        strCuts = QStringLiteral("; %1 roads cut, the first: ").arg(iCuts)
            + QString::fromUtf8(baLog.mid(iAt, baLog.indexOf('\n', iAt) - iAt));
    }
    for (const QString &strLog : viewerLogs()) {
        const QList<Fields> lActual = itemMessages(norvex.fileContent(strLog), baApplicationId);
        QVERIFY2(lActual == lExpected,
                 qPrintable(strLog + QStringLiteral(": ") + firstDifference(lActual, lExpected) + strCuts));
    }
    QVERIFY2(strCuts.isEmpty(), qPrintable(strCuts));
}

// The adaptor's line numbers in the log file, in file order.
QList<int> adaptorLineNumbers(const QByteArray &baLog)
{
    static const QRegularExpression re(QStringLiteral(" NVXA TST1 \\d+ log info verbose 1 adaptor line (\\d+)\\x{0}?$"));
    QList<int> l;
    for (const QString &strLine : QString::fromUtf8(baLog).split(u'\n')) {
        const QRegularExpressionMatch match = re.match(strLine);
        if (match.hasMatch())
            l << match.captured(1).toInt();
    }
    return l;
}

} // namespace

class TestDltRoad : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void daemonThroughItemIntoLogFile_data();
    void daemonThroughItemIntoLogFile();
    void burstInOneWriteReachesBothViewers_data();
    void burstInOneWriteReachesBothViewers();
    void daemonBufferFlushedAtConnectReachesBothViewers();
    void binaryBytesReachTheItemAndAViewerOfTheDevice();
};

void TestDltRoad::daemonThroughItemIntoLogFile_data()
{
    QTest::addColumn<bool>("serialHeader");
    QTest::newRow("plain stream") << false;
    QTest::newRow("serial headers both ways") << true;
}

void TestDltRoad::daemonThroughItemIntoLogFile()
{
    QFETCH(bool, serialHeader);
    if (QStandardPaths::findExecutable(QStringLiteral("dlt-adaptor-stdin")).isEmpty())
        QSKIP("dlt-adaptor-stdin is not installed (Debian package dlt-tools)");
    DltDaemonPeer daemon;
    QString strReason;
    if (!daemon.start(serialHeader, strReason))
        QSKIP(qPrintable(strReason));

    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QVERIFY(norvex.writeIni(
        QStringLiteral("project/dlt.nvp"),
        {{"Project", {{"ProjectName", "dlt"}}},
         {"ConfigItem1", {{"ItemType", "ComObject"}, {"Title", "Ecu"}, {"ItemName", "ComDevice1"},
                          {"TargetItem", "ConfigItem2"}}},
         {"ComDevice1", {{"DeviceType", "Socket"}, {"DeviceName", "dlt-daemon"}, {"Title", "Ecu"},
                         {"Protocol", "Tcp"}, {"Mode", "Client"}, {"RemoteAddress", "127.0.0.1"},
                         {"RemotePort", int(daemon.port())}, {"OpenMode", "ReadWrite"}, {"Active", true},
                         {"BinaryMode", true}, {"LineMode", false}}},
         {"ConfigItem2", {{"ItemType", "DltObject"}, {"Title", "Dlt"}, {"ItemName", "Dlt1"},
                          {"TargetItem", "ConfigItem3"}}},
         {"Dlt1", {{"SendSerialHeader", serialHeader}, {"SyncToSerialHeader", serialHeader}}},
         {"ConfigItem3", {{"ItemType", "LogViewerObject"}, {"Title", "Log"}, {"ItemName", "LogViewer1"}}},
         {"LogViewer1", {{"WriteSynchronousToFile", true}, {"FileName", "logs/dlt.log"}}}}));
    QVERIFY(QDir(norvex.path()).mkpath(QStringLiteral("project/logs")));
    QVERIFY2(norvex.startProject(QStringLiteral("project/dlt.nvp")), qPrintable(norvex.errorString()));
    const QString strLog = QStringLiteral("project/logs/dlt.log");

    // The start requests are answered in their order; the software version shows in a line.
    NORVEX_TRY_VERIFY(norvex.fileContent(strLog).contains("[set_timing_packets ok]"));
    QVERIFY(norvex.fileContent(strLog).contains("[get_software_version ok]"));
    QVERIFY(norvex.fileContent(strLog).contains("[set_default_log_level ok]"));
    QVERIFY(norvex.fileContent(strLog).contains("[set_default_trace_status ok]"));
    QVERIFY(norvex.fileContent(strLog).contains("[set_verbose_mode "));
    const QByteArray baVersion = norvex.fileContent(strLog);
    const qsizetype iVersion = baVersion.indexOf("[get_software_version ok]");
    QVERIFY2(baVersion.mid(iVersion, baVersion.indexOf('\n', iVersion) - iVersion).contains("2.18"),
             baVersion.constData());

    constexpr int Lines = 2000;
    QByteArray baInput;
    for (int i = 0; i < Lines; ++i)
        baInput += QByteArray("adaptor line ") + QByteArray::number(i) + '\n';
    QVERIFY2(daemon.inject(baInput, QStringLiteral("NVXA"), QStringLiteral("TST1"), strReason), qPrintable(strReason));

    NORVEX_TRY_COMPARE(adaptorLineNumbers(norvex.fileContent(strLog)).size(), Lines);
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    QList<int> lExpected(Lines);
    std::iota(lExpected.begin(), lExpected.end(), 0);
    QCOMPARE(adaptorLineNumbers(norvex.fileContent(strLog)), lExpected);
    // Every line of the file is one DLT message: no carriage return or line feed inside.
    QVERIFY(!norvex.fileContent(strLog).contains('\r'));
}

void TestDltRoad::burstInOneWriteReachesBothViewers_data()
{
    QTest::addColumn<int>("kinds");
    QTest::addColumn<int>("count");
    QTest::newRow("100,000 numbers of 30 bytes") << int(dlt::Numbers) << 100000;
    QTest::newRow("60,000 texts of 56 bytes") << int(dlt::Texts) << 60000;
    QTest::newRow("60,000 of mixed kinds") << int(dlt::Mixed) << 60000;
    QTest::newRow("1,500 numbers") << int(dlt::Numbers) << 1500;
}

void TestDltRoad::burstInOneWriteReachesBothViewers()
{
    QFETCH(int, kinds);
    QFETCH(int, count);
    if (QStandardPaths::findExecutable(QStringLiteral("dlt-convert")).isEmpty())
        QSKIP("dlt-convert is not installed (Debian package dlt-tools)");
    QByteArray baBurst;
    QByteArray baStored;
    baBurst.reserve(qsizetype(count) * 64);
    baStored.reserve(qsizetype(count) * 80);
    for (int i = 0; i < count; ++i) {
        const QByteArray baMessage = dlt::burstMessage(dlt::Kinds(kinds), quint32(i));
        baBurst += baMessage;
        baStored += dlt::stored(baMessage);
    }
    const qsizetype iAverage = baBurst.size() / count;
    QVERIFY2(iAverage >= 30 && iAverage <= 56, qPrintable(QString::number(iAverage)));

    // The reference: dlt-convert reading the same messages from a file.
    QList<Fields> lExpected;
    QString strReason;
    QVERIFY2(convertedMessages(baStored, "BRST", lExpected, strReason), qPrintable(strReason));
    QCOMPARE(lExpected.size(), count);

    QTcpServer ecu;
    QVERIFY(ecu.listen(QHostAddress::LocalHost, 0));
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QVERIFY(norvex.writeIni(QStringLiteral("project/dlt.nvp"), dltToTwoViewers(ecu.serverPort())));
    QVERIFY(QDir(norvex.path()).mkpath(QStringLiteral("project/logs")));
    QVERIFY2(norvex.startProject(QStringLiteral("project/dlt.nvp")), qPrintable(norvex.errorString()));
    QVERIFY(norvex.waitForLog(QStringLiteral("ProjectExplorer::startScriptObjects")));
    NORVEX_TRY_VERIFY(ecu.hasPendingConnections());
    QTcpSocket *pEcu = ecu.nextPendingConnection();

    // Every message in one write; the item's start requests are left unanswered.
    QCOMPARE(pEcu->write(baBurst), baBurst.size());
    compareViewers(norvex, "BRST", count, lExpected);
}

void TestDltRoad::daemonBufferFlushedAtConnectReachesBothViewers()
{
    // dlt-daemon keeps what an application logs while no client is connected
    // and sends it all when the first one connects: here the item's device.
    constexpr int Messages = 30000;
    if (QStandardPaths::findExecutable(QStringLiteral("dlt-convert")).isEmpty())
        QSKIP("dlt-convert is not installed (Debian package dlt-tools)");
    QTemporaryDir trace;
    QVERIFY(trace.isValid());
    DltDaemonPeer daemon;
    daemon.setOfflineTraceDirectory(trace.path());
    QString strReason;
    if (!daemon.start(false, strReason))
        QSKIP(qPrintable(strReason));

    QProcess logger;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DLT_PIPE_DIR"), daemon.directory());
    // Room in the client library for what the daemon has not read yet.
    env.insert(QStringLiteral("DLT_USER_BUFFER_MIN"), QStringLiteral("1000000"));
    env.insert(QStringLiteral("DLT_USER_BUFFER_MAX"), QStringLiteral("20000000"));
    env.insert(QStringLiteral("DLT_USER_BUFFER_STEP"), QStringLiteral("1000000"));
    logger.setProcessEnvironment(env);
    logger.setProcessChannelMode(QProcess::MergedChannels);
    logger.start(QCoreApplication::applicationDirPath() + QStringLiteral("/dlt_testlogger"),
                 {QStringLiteral("NVXL"), QStringLiteral("LIVE"), QString::number(Messages), QStringLiteral("0")});
    QVERIFY2(logger.waitForFinished(testDeadlineMs()), qPrintable(logger.errorString()));
    QVERIFY2(logger.exitStatus() == QProcess::NormalExit && logger.exitCode() == 0, logger.readAll().constData());

    // The reference: the daemon's own copy of the messages, read by dlt-convert,
    // once the daemon has taken them all.
    QList<Fields> lExpected;
    const auto traced = [&] {
        QStringList lFiles;
        for (const QString &strName : QDir(trace.path()).entryList({QStringLiteral("*.dlt")}, QDir::Files, QDir::Name))
            lFiles << trace.filePath(strName);
        QByteArray baConverted;
        if (lFiles.isEmpty() || !dltConvert(lFiles, baConverted, strReason))
            return false;
        lExpected = dltConvertMessages(baConverted, "NVXL");
        return lExpected.size() >= Messages;
    };
    NORVEX_TRY_VERIFY(traced());
    QCOMPARE(lExpected.size(), Messages);

    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QVERIFY(norvex.writeIni(QStringLiteral("project/dlt.nvp"), dltToTwoViewers(daemon.port())));
    QVERIFY(QDir(norvex.path()).mkpath(QStringLiteral("project/logs")));
    QVERIFY2(norvex.startProject(QStringLiteral("project/dlt.nvp")), qPrintable(norvex.errorString()));
    compareViewers(norvex, "NVXL", Messages, lExpected);
}

QTEST_MAIN(TestDltRoad)

// One binary device feeds the DLT item and, through a filter that passes hex
// text, a log viewer of its own: the item decodes every message, split across
// the device's reads as it comes, and every other item gets each read as the
// upper-case hex text of its bytes.
void TestDltRoad::binaryBytesReachTheItemAndAViewerOfTheDevice()
{
    if (QStandardPaths::findExecutable(QStringLiteral("dlt-convert")).isEmpty())
        QSKIP("dlt-convert is not installed (Debian package dlt-tools)");
    constexpr int Messages = 3000;
    QByteArray baStream;
    QByteArray baStored;
    for (int i = 0; i < Messages; ++i) {
        const QByteArray baMessage = dlt::burstMessage(dlt::Mixed, quint32(i));
        baStream += baMessage;
        baStored += dlt::stored(baMessage);
    }
    QList<Fields> lExpected;
    QString strReason;
    QVERIFY2(convertedMessages(baStored, "BRST", lExpected, strReason), qPrintable(strReason));
    QCOMPARE(lExpected.size(), Messages);

    QTcpServer ecu;
    QVERIFY(ecu.listen(QHostAddress::LocalHost, 0));
    QMap<QString, QVariantMap> project = dltToTwoViewers(ecu.serverPort());
    // The device's own viewer, behind a filter, instead of the item's second one.
    project["ConfigItem1"]["TargetItem"] = QStringList{"ConfigItem2", "ConfigItem5"};
    project["ConfigItem2"]["TargetItem"] = QStringLiteral("ConfigItem3");
    project["ConfigItem5"] = QVariantMap{
        {"ItemType", "FilterObject"}, {"Title", "HexOnly"}, {"ItemName", "Filter1"}, {"TargetItem", "ConfigItem4"}};
    project["Filter1"] = QVariantMap{{"ModePassThrough", true}, {"Expression1", "^[0-9A-F]+$"}};
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QVERIFY(norvex.writeIni(QStringLiteral("project/dlt.nvp"), project));
    QVERIFY(QDir(norvex.path()).mkpath(QStringLiteral("project/logs")));
    QVERIFY2(norvex.startProject(QStringLiteral("project/dlt.nvp")), qPrintable(norvex.errorString()));
    QVERIFY(norvex.waitForLog(QStringLiteral("ProjectExplorer::startScriptObjects")));
    NORVEX_TRY_VERIFY(ecu.hasPendingConnections());
    QTcpSocket *pEcu = ecu.nextPendingConnection();

    // In pieces that cut messages anywhere, each sent once the last has arrived.
    const QString strDeviceLog = QStringLiteral("project/logs/b.log");
    const auto deviceHex = [&] {
        QByteArray baHex;
        forEachLine(norvex.fileContent(strDeviceLog), [&](const char *p, const char *pEnd) {
            const QByteArrayView line(p, pEnd - p);
            const qsizetype iSource = line.indexOf(":  Ecu:  ");
            if (iSource >= 0)
                baHex += line.sliced(iSource + 9);
        });
        return baHex;
    };
    const QByteArray baAllHex = baStream.toHex().toUpper();
    qsizetype iSent = 0;
    for (const qsizetype iPiece : {1, 3, 70, 1000, 4099, 65536}) {
        const QByteArray baPiece = baStream.mid(iSent, iPiece);
        QCOMPARE(pEcu->write(baPiece), baPiece.size());
        iSent += baPiece.size();
        NORVEX_TRY_VERIFY(deviceHex().size() >= 2 * iSent);
    }
    QCOMPARE(pEcu->write(baStream.mid(iSent)), baStream.size() - iSent);
    NORVEX_TRY_VERIFY(deviceHex().size() >= baAllHex.size());
    QCOMPARE(deviceHex(), baAllHex);
    // The item's viewer alone: its other one is the device's.
    const QString strItemLog = QStringLiteral("project/logs/a.log");
    NORVEX_TRY_VERIFY(countIn(norvex.fileContent(strItemLog), " BRST ") >= Messages);
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    const QList<Fields> lActual = itemMessages(norvex.fileContent(strItemLog), "BRST");
    QVERIFY2(lActual == lExpected, qPrintable(firstDifference(lActual, lExpected)));
}

#include "tst_dltroad.moc"
