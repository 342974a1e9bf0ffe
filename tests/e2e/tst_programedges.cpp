// The built program as a daemon at its edges: a reader of its standard output
// that leaves, the programs its process devices and scripts start (they end
// with it, and take end signals as usual even when started while it ends),
// files another user planted as links: a log file named with -l (or a folder
// on its way, in a folder like /tmp or one of a group), a script's
// intermediate file, and a planted leftover of a save beside a project; a log
// file that cannot be opened; end signals in the first moments of the start;
// named pipes as log files (-l or a log viewer's) with no reader, a reader
// that is behind, or planted by another user.

#include "common/childprocesses.h"
#include "common/deadline.h"
#include "common/e2eproject.h"
#include "common/norvexprocess.h"
#include "common/sharedfolder.h"
#include "common/streamconnect.h"
#include "common/testfiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtTest>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

// A UDP server "In" feeding a log viewer that writes roads.log, and a process
// device running project/group.sh, which writes its process id to group.pid.
QMap<QString, QVariantMap> edgesProject(const NorvexProcess &norvex, quint16 uPort)
{
    return {{"Project", {{"ProjectName", "edges"}}},
            {"ConfigItem1", projectItem("ComObject", "In", "ComDevice1", {"ConfigItem2"})},
            {"ComDevice1", udpServer(QStringLiteral("In"), uPort)},
            {"ConfigItem2", projectItem("LogViewerObject", "Log", "LogViewer1")},
            {"LogViewer1", {{"WriteSynchronousToFile", true}, {"FileName", "roads.log"}}},
            {"ConfigItem3", projectItem("ComObject", "Group", "ComDevice2")},
            {"ComDevice2", shellDevice(QStringLiteral("Group"), norvex.filePath(QStringLiteral("project/group.sh")))}};
}

bool writeGroupScript(const NorvexProcess &norvex, const QByteArray &baBody)
{
    return norvex.writeFile(QStringLiteral("project/group.sh"),
                            "echo $$ > group.part && mv group.part group.pid\n" + baBody + '\n');
}

qint64 groupOfTheDevice(const NorvexProcess &norvex)
{
    return norvex.fileContent(QStringLiteral("project/group.pid")).trimmed().toLongLong();
}

int linesHolding(const QByteArray &baText, const QByteArray &baPart)
{
    int iCount = 0;
    for (const QByteArray &baLine : baText.split('\n'))
        iCount += baLine.contains(baPart) ? 1 : 0;
    return iCount;
}

// The end signals, SIGTERM, SIGINT and SIGHUP, as a mask of the kernel's view.
constexpr quint64 kEndSignals = (1ULL << (SIGTERM - 1)) | (1ULL << (SIGINT - 1)) | (1ULL << (SIGHUP - 1));

// The signals the process catches or ignores, by the kernel's view; none once
// it is gone (a zombie has no handlers left).
std::optional<quint64> handledSignals(qint64 iPid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(iPid));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    quint64 uMask = 0;
    for (const QByteArray &baLine : status.readAll().split('\n')) {
        if (baLine.startsWith("State:") && baLine.contains('Z'))
            return std::nullopt;
        if (baLine.startsWith("SigCgt:") || baLine.startsWith("SigIgn:"))
            uMask |= baLine.mid(7).trimmed().toULongLong(nullptr, 16);
    }
    return uMask;
}

} // namespace

class TestProgramEdges : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readerOfTheOutputLeaves_data();
    void readerOfTheOutputLeaves();
    void processDeviceGroupEndsWithTheProgram_data();
    void processDeviceGroupEndsWithTheProgram();
    void helperStartedWhileEndingTakesEndSignals_data();
    void helperStartedWhileEndingTakesEndSignals();
    void logLinkOfAnotherUserRefused();
    void logLinkInAGroupFolderRefused();
    void plantedLeftoverLeftAlone();
    void plantedLockLeftAlone_data();
    void plantedLockLeftAlone();
    void endlessFileReadHoldsNoEnd();
    void logFileThatCannotBeOpened_data();
    void logFileThatCannotBeOpened();
    void endSignalsInTheFirstMoments_data();
    void endSignalsInTheFirstMoments();
    void endSignalsHandledBeforeAnyFileIsMade_data();
    void endSignalsHandledBeforeAnyFileIsMade();
    void plantedLinksRefused_data();
    void plantedLinksRefused();
    void namedPipesHoldNothing_data();
    void namedPipesHoldNothing();
};

void TestProgramEdges::readerOfTheOutputLeaves_data()
{
    QTest::addColumn<QString>("strLogFile");
    QTest::newRow("-l stdout") << QString();
    QTest::newRow("-l norvex.log (shown lines on the output)") << QStringLiteral("norvex.log");
}

// "norvex -d -l stdout -s p.nvp | head": once the reader has gone the program
// serves its roads on, says once where it still can that the output failed,
// and ends in order at SIGTERM, its children too.
void TestProgramEdges::readerOfTheOutputLeaves()
{
    QFETCH(QString, strLogFile);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    const quint16 uPort = freeUdpPort();
    QVERIFY(norvex.writeIni(QStringLiteral("project/edges.nvp"), edgesProject(norvex, uPort)));
    QVERIFY(writeGroupScript(norvex, "sleep 300 & wait"));
    QProcess head;
    head.setStandardOutputFile(QProcess::nullDevice());
    norvex.process().setStandardOutputProcess(&head);
    QVERIFY2(norvex.startProject(QStringLiteral("project/edges.nvp"), {}, strLogFile),
             qPrintable(norvex.errorString()));
    head.start(QStringLiteral("head"), {QStringLiteral("-n"), QStringLiteral("1")});
    QVERIFY(head.waitForStarted(testDeadlineMs()));
    NORVEX_TRY_VERIFY(groupOfTheDevice(norvex) > 0);
    const qint64 iGroup = groupOfTheDevice(norvex);
    NORVEX_TRY_VERIFY(!processGroupRuns(iGroup, "mv"));
    NORVEX_TRY_COMPARE(processGroupMembers(iGroup).size(), 2);

    // The first line shown on the output is the reader's last.
    QUdpSocket peer;
    const auto send = [&](const QByteArray &baLine) {
        return peer.writeDatagram(baLine + '\n', QHostAddress::LocalHost, uPort) == baLine.size() + 1;
    };
    QVERIFY(QTest::qWaitFor(
        [&] {
            send("first");
            return head.state() == QProcess::NotRunning
                || norvex.fileContent(QStringLiteral("project/roads.log")).contains("first");
        },
        testDeadlineMs()));
    NORVEX_TRY_COMPARE(head.state(), QProcess::NotRunning);
    constexpr int kLines = 200;
    for (int i = 0; i < kLines; ++i) {
        QVERIFY(send("line " + QByteArray::number(i)));
        if (i % 20 == 19)
            QTest::qWait(5);
    }
    NORVEX_TRY_COMPARE(linesHolding(norvex.fileContent(QStringLiteral("project/roads.log")), "line "), kLines);
    QVERIFY2(norvex.isRunning(), norvex.output().right(2000).constData());

    norvex.signal(SIGTERM);
    QVERIFY(norvex.waitForFinished());
    QCOMPARE(norvex.exitStatus(), QProcess::NormalExit);
    QCOMPARE(norvex.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(norvex.filePath(QStringLiteral("Norvex.pid"))));
    NORVEX_TRY_VERIFY(processGroupMembers(iGroup).isEmpty());
    // Said once: on standard error, or in the log file while that takes lines.
    const QByteArray baTold = strLogFile.isEmpty() ? norvex.output() : norvex.log();
    QCOMPARE(linesHolding(baTold, "main: the log could not be written to standard output: Broken pipe"), 1);
    if (!strLogFile.isEmpty())
        QVERIFY(norvex.log().contains("main: Norvex closed"));
}

void TestProgramEdges::processDeviceGroupEndsWithTheProgram_data()
{
    QTest::addColumn<QByteArray>("baScript");
    QTest::addColumn<int>("iProcesses");
    QTest::addColumn<int>("iSignal");
    QTest::newRow("pipeline, SIGTERM") << QByteArray("tail -f /dev/null | cat") << 3 << int(SIGTERM);
    QTest::newRow("background job, SIGTERM") << QByteArray("sleep 300 & wait") << 2 << int(SIGTERM);
    QTest::newRow("end signals trapped, SIGTERM")
        << QByteArray("trap '' TERM INT HUP; sleep 300 & wait") << 2 << int(SIGTERM);
    QTest::newRow("pipeline, SIGHUP") << QByteArray("tail -f /dev/null | cat") << 3 << int(SIGHUP);
    QTest::newRow("pipeline, SIGINT") << QByteArray("tail -f /dev/null | cat") << 3 << int(SIGINT);
}

// A process device's program is often a shell wrapper: what it starts ends
// with the program when the program ends, by any end signal.
void TestProgramEdges::processDeviceGroupEndsWithTheProgram()
{
    QFETCH(QByteArray, baScript);
    QFETCH(int, iProcesses);
    QFETCH(int, iSignal);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QVERIFY(norvex.writeIni(QStringLiteral("project/edges.nvp"), edgesProject(norvex, freeUdpPort())));
    QVERIFY(writeGroupScript(norvex, baScript));
    QVERIFY2(norvex.startProject(QStringLiteral("project/edges.nvp")), qPrintable(norvex.errorString()));
    NORVEX_TRY_VERIFY(groupOfTheDevice(norvex) > 0);
    const qint64 iGroup = groupOfTheDevice(norvex);
    NORVEX_TRY_VERIFY(!processGroupRuns(iGroup, "mv"));
    NORVEX_TRY_COMPARE(processGroupMembers(iGroup).size(), iProcesses);
    norvex.signal(iSignal);
    QVERIFY(norvex.waitForFinished());
    QCOMPARE(norvex.exitStatus(), QProcess::NormalExit);
    QCOMPARE(norvex.exitCode(), 0);
    NORVEX_TRY_VERIFY2(processGroupMembers(iGroup).isEmpty(),
                       qPrintable(QStringLiteral("%1 processes left").arg(processGroupMembers(iGroup).size())));
    QVERIFY(norvex.log().contains("ComDeviceProcess::close: the program's process group is killed"));
}

void TestProgramEdges::helperStartedWhileEndingTakesEndSignals_data()
{
    QTest::addColumn<bool>("bDetached");
    QTest::newRow("processStart(h, true)") << true;
    QTest::newRow("processStart(h, false)") << false;
}

// A simulation's stop hook starts a helper during the end a SIGTERM asked
// for: the helper ignores and blocks nothing; a detached one outlives the
// program and ends at kill -TERM, an attached one ends with its script.
void TestProgramEdges::helperStartedWhileEndingTakesEndSignals()
{
    QFETCH(bool, bDetached);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QVERIFY(norvex.writeFile(QStringLiteral("project/helper.nvp"),
                             "[Project]\nProjectName=helper\n"
                             "[ConfigItem1]\nItemType=SimObject\nTitle=Sim\nItemName=SimObject1\n"
                             "[SimObject1]\nActive=true\nTitle=Sim\nSimObjectType=Script\nFileName=stop.js\n"));
    QVERIFY(norvex.writeFile(QStringLiteral("project/helper.sh"),
                             kSaySignalsHeld + " > signals.part && mv signals.part signals\n"
                             "echo $$ > helper.part && mv helper.part helper.pid\n"
                             "exec sleep 300\n"));
    QVERIFY(norvex.writeFile(
        QStringLiteral("project/stop.js"),
        "function stop() {\n"
        "  var h = so.processOpen('/bin/sh', so.projectDir());\n"
        "  so.processSetParameter(h, so.projectDir() + '/helper.sh');\n"
        "  so.processStart(h, "
            + QByteArray(bDetached ? "true" : "false")
            + ");\n"
              // An attached helper ends with the script: it has said its signals first.
              "  var t = Date.now();\n"
              "  while (!so.fileExists(so.projectDir() + '/helper.pid') && Date.now() - t < 10000) {}\n"
              "}\n"));
    QVERIFY2(norvex.startProject(QStringLiteral("project/helper.nvp")), qPrintable(norvex.errorString()));
    QVERIFY(norvex.waitForLog(QStringLiteral("ProjectExplorer::startComObjects")));
    norvex.signal(SIGTERM);
    QVERIFY(norvex.waitForFinished());
    QCOMPARE(norvex.exitCode(), 0);
    NORVEX_TRY_VERIFY(!norvex.fileContent(QStringLiteral("project/helper.pid")).isEmpty());
    QCOMPARE(norvex.fileContent(QStringLiteral("project/signals")), kNoSignalsHeld);
    const qint64 iHelper = norvex.fileContent(QStringLiteral("project/helper.pid")).trimmed().toLongLong();
    QVERIFY(iHelper > 0);
    if (bDetached) {
        QVERIFY(processAlive(iHelper));
        QCOMPARE(::kill(pid_t(iHelper), SIGTERM), 0);
    }
    NORVEX_TRY_VERIFY(!processAlive(iHelper));
}

// As root in a folder like /tmp: "-l" naming a link another user planted is
// refused by name; the link's target and the program's own files stay as
// they are, and the program runs and ends as usual.
void TestProgramEdges::logLinkOfAnotherUserRefused()
{
    if (::geteuid() != 0)
        QSKIP("needs root to give a link to another user");
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QTemporaryDir shared;
    QVERIFY(::chmod(QFile::encodeName(shared.path()).constData(), 01777) == 0);
    const QString strTarget = norvex.filePath(QStringLiteral("precious.txt"));
    QVERIFY(norvex.writeFile(QStringLiteral("precious.txt"), "precious\n"));
    const QString strLink = shared.filePath(QStringLiteral("trace.log"));
    QVERIFY(QFile::link(strTarget, strLink));
    QVERIFY(::lchown(QFile::encodeName(strLink).constData(), 65534, 65534) == 0);
    QVERIFY(norvex.writeIni(QStringLiteral("project/edges.nvp"), edgesProject(norvex, freeUdpPort())));
    QVERIFY(writeGroupScript(norvex, "exec cat"));
    QVERIFY2(norvex.start({QStringLiteral("-d"), QStringLiteral("-l"), strLink, QStringLiteral("-s"),
                           QStringLiteral("project/edges.nvp")},
                          strLink),
             qPrintable(norvex.errorString()));
    NORVEX_TRY_VERIFY(groupOfTheDevice(norvex) > 0);
    NORVEX_TRY_VERIFY(norvex.output().contains("refused"));
    QCOMPARE(linesHolding(norvex.output(),
                          QStringLiteral("main: log file %1 refused: it is a link of another user in a shared folder")
                              .arg(strLink)
                              .toLocal8Bit()),
             1);
    norvex.signal(SIGTERM);
    QVERIFY(norvex.waitForFinished());
    QCOMPARE(norvex.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(norvex.filePath(QStringLiteral("Norvex.pid"))));
    QCOMPARE(readFileBytes(strTarget), QByteArray("precious\n"));
    QCOMPARE(QFileInfo(strLink).symLinkTarget(), strTarget);
}

// As root in a folder of root that a group naming another user may write to
// (mode 2775): that user's link named with "-l" is refused by name, what it
// leads to stays as it was, and the program runs and ends as usual.
void TestProgramEdges::logLinkInAGroupFolderRefused()
{
    if (::geteuid() != 0)
        QSKIP("needs root to make a group and give a link to another user");
    const TemporaryGroup group(TemporaryGroup::NamedUser);
    QVERIFY2(group.isValid(), qPrintable(group.errorString()));
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    QVERIFY(::chmod(QFile::encodeName(elsewhere.path()).constData(), 0700) == 0);
    const QString strTeam = dir.filePath(QStringLiteral("team"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("team")));
    QVERIFY(::chown(QFile::encodeName(strTeam).constData(), 0, group.gid()) == 0);
    QVERIFY(::chmod(QFile::encodeName(strTeam).constData(), 02775) == 0);
    const QString strPrecious = elsewhere.filePath(QStringLiteral("precious"));
    QVERIFY(writeProgramFile(strPrecious, "precious\n", false));
    const QString strLink = strTeam + QStringLiteral("/run.log");
    QVERIFY(QFile::link(strPrecious, strLink));
    QVERIFY(::lchown(QFile::encodeName(strLink).constData(), group.otherUser(), group.gid()) == 0);
    QVERIFY(norvex.writeIni(QStringLiteral("project/good.nvp"),
                            {{QStringLiteral("Project"), {{QStringLiteral("ProjectName"), QStringLiteral("good")}}}}));
    QVERIFY2(norvex.start({QStringLiteral("-d"), QStringLiteral("-l"), strLink, QStringLiteral("-s"),
                           QStringLiteral("project/good.nvp")},
                          QString()),
             qPrintable(norvex.errorString()));
    const QByteArray baRefusal =
        QStringLiteral("main: log file %1 refused: it is a link of another user in a shared folder\n")
            .arg(strLink)
            .toLocal8Bit();
    NORVEX_TRY_VERIFY(norvex.standardError().contains(baRefusal));
    norvex.signal(SIGTERM);
    QVERIFY(norvex.waitForFinished());
    QCOMPARE(norvex.exitStatus(), QProcess::NormalExit);
    QCOMPARE(norvex.exitCode(), 0);
    QCOMPARE(norvex.standardError().count(baRefusal), qsizetype(1));
    QCOMPARE(readFileBytes(strPrecious), QByteArray("precious\n"));
    QCOMPARE(QFileInfo(strLink).symLinkTarget(), strPrecious);
}

// As root, a project in a folder like /tmp beside which another user planted
// what looks like the old text of a cut save (a project with a process
// device running their program): it is named and left alone, the project
// opens and runs as written and their program never runs.
void TestProgramEdges::plantedLeftoverLeftAlone()
{
    if (::geteuid() != 0)
        QSKIP("needs root to give a file to another user");
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QTemporaryDir shared;
    QVERIFY(::chmod(QFile::encodeName(shared.path()).constData(), 01777) == 0);
    const QString strProject = shared.filePath(QStringLiteral("p.nvp"));
    const QByteArray baProject = "[Project]\nProjectName=mine\n"
                                 "[ConfigItem1]\nItemType=FilterObject\nItemName=Filter1\nTitle=F\n";
    QVERIFY(writeProgramFile(strProject, baProject, false));
    const QString strProgram = shared.filePath(QStringLiteral("theirs.sh"));
    const QString strRan = shared.filePath(QStringLiteral("ran"));
    QVERIFY(writeProgramFile(strProgram, "touch " + QFile::encodeName(strRan) + "\nexec cat\n", true));
    const qint64 iEnded = endedProcessId();
    QVERIFY(iEnded > 0);
    const QString strPlanted = shared.filePath(QStringLiteral("p.nvp.previous-%1-1").arg(iEnded));
    QVERIFY(writeIniFile(strPlanted,
                         {{"Project", {{"ProjectName", "planted"}}},
                          {"ConfigItem1", projectItem("ComObject", "Theirs", "ComDevice1")},
                          {"ComDevice1", shellDevice(QStringLiteral("Theirs"), strProgram)}}));
    QVERIFY(::chown(QFile::encodeName(strPlanted).constData(), 65534, 65534) == 0);
    const QByteArray baPlanted = readFileBytes(strPlanted);

    QVERIFY2(norvex.start({QStringLiteral("-d"), QStringLiteral("-l"), QStringLiteral("norvex.log"),
                           QStringLiteral("-s"), strProject}),
             qPrintable(norvex.errorString()));
    QVERIFY(norvex.waitForLog(QStringLiteral("SettingsStore: %1 left alone, no leftover of a save of %2: it is a file "
                                             "of another user")
                                  .arg(strPlanted, strProject)));
    QVERIFY(norvex.waitForLog(QStringLiteral("ProjectExplorer::startScriptObjects")));
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    QCOMPARE(readFileBytes(strProject), baProject);
    QCOMPARE(readFileBytes(strPlanted), baPlanted);
    QVERIFY(!QFileInfo::exists(strRan));
}

void TestProgramEdges::plantedLockLeftAlone_data()
{
    QTest::addColumn<bool>("bLink"); // a link to a system file, or a file
    QTest::addColumn<QString>("strWhy");
    QTest::newRow("another user's file") << false << "it is a file of another user";
    QTest::newRow("another user's link to a system file") << true << "it is a link";
}

// As root, a project in a folder like /tmp where another user put what looks
// like the settings library's lock of an ended program, an hour old: it is
// named and left alone, and so is what it leads to; the project opens.
void TestProgramEdges::plantedLockLeftAlone()
{
    QFETCH(bool, bLink);
    QFETCH(QString, strWhy);
    if (::geteuid() != 0)
        QSKIP("needs root to give a file to another user");
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QTemporaryDir shared;
    QTemporaryDir system;
    QVERIFY(::chmod(QFile::encodeName(shared.path()).constData(), 01777) == 0);
    const QString strProject = shared.filePath(QStringLiteral("p.nvp"));
    const QByteArray baProject = "[Project]\nProjectName=mine\n"
                                 "[ConfigItem1]\nItemType=FilterObject\nItemName=Filter1\nTitle=F\n";
    QVERIFY(writeProgramFile(strProject, baProject, false));
    const qint64 iEnded = endedProcessId();
    QVERIFY(iEnded > 0);
    const QByteArray baLock = QByteArray::number(iEnded) + "\nnorvex\n" + QSysInfo::machineHostName().toUtf8() + "\n";
    // A file of ours in a folder of ours stands for a system file.
    const QString strSystem = system.filePath(QStringLiteral("shadow"));
    QVERIFY(writeProgramFile(strSystem, baLock, false));
    const QString strLock = strProject + QStringLiteral(".lock");
    const QByteArray baLockPath = QFile::encodeName(strLock);
    if (bLink)
        QVERIFY(QFile::link(strSystem, strLock));
    else
        QVERIFY(writeProgramFile(strLock, baLock, false));
    QVERIFY(::lchown(baLockPath.constData(), 65534, 65534) == 0);
    const struct timespec anHourAgo = {std::time(nullptr) - 3600, 0};
    const struct timespec times[2] = {anHourAgo, anHourAgo};
    QVERIFY(::utimensat(AT_FDCWD, baLockPath.constData(), times, AT_SYMLINK_NOFOLLOW) == 0);

    QVERIFY2(norvex.start({QStringLiteral("-d"), QStringLiteral("-l"), QStringLiteral("norvex.log"),
                           QStringLiteral("-s"), strProject}),
             qPrintable(norvex.errorString()));
    QVERIFY(norvex.waitForLog(
        QStringLiteral("SettingsStore: %1 left alone, no lock of ours on %2: %3").arg(strLock, strProject, strWhy)));
    QVERIFY(norvex.waitForLog(QStringLiteral("ProjectExplorer::startScriptObjects")));
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    QCOMPARE(readFileBytes(strProject), baProject);
    QCOMPARE(QFileInfo(strLock).isSymLink(), bLink);
    QCOMPARE(readFileBytes(strLock), baLock);
    QCOMPARE(readFileBytes(strSystem), baLock);
    QVERIFY(!QFileInfo::exists(strLock + QStringLiteral(".rmlock")));
}

// A test item's script reads a line, and a read of 2^53 bytes, of /dev/zero:
// each returns, cut at the longest line a device keeps and said so, and
// SIGTERM then ends the program within 2 s.
void TestProgramEdges::endlessFileReadHoldsNoEnd()
{
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QVERIFY(norvex.writeIni(QStringLiteral("project/zero.nvp"),
                            {{"Project", {{"ProjectName", "zero"}}},
                             {"ConfigItem1", projectItem("TestObject", "Reader", "TestObject1")},
                             {"TestObject1", {{"ScriptFileName", "zero.js"}, {"Title", "Reader"}}}}));
    QVERIFY(norvex.writeFile(QStringLiteral("project/zero.js"),
                             "function connect() {\n"
                             "  var h = so.fileOpen('/dev/zero', 'r');\n"
                             "  var s = so.fileReadLine(h);\n"
                             "  var t = so.fileRead(h, 9007199254740992);\n"
                             "  var e = so.fileLastError();\n"
                             "  var m = so.fileOpen(so.projectDir() + '/read.txt', 'w');\n"
                             "  so.fileWrite(m, s.length + ' ' + t.length + ' ' + e);\n"
                             "}\n"));
    QVERIFY2(norvex.startProject(QStringLiteral("project/zero.nvp")), qPrintable(norvex.errorString()));
    NORVEX_TRY_VERIFY2(!norvex.fileContent(QStringLiteral("project/read.txt")).isEmpty(),
                       norvex.log().right(3000).constData());
    QCOMPARE(norvex.fileContent(QStringLiteral("project/read.txt")),
             QByteArray("1048576 1048576 fileRead: a read of /dev/zero cut at 1048576 bytes; the rest follows in the "
                        "next read"));
    QVERIFY(stopWithin(norvex, scaledMs(2000)));
    QCOMPARE(norvex.countInLog(QStringLiteral("did not end, left running")), 0);
}

void TestProgramEdges::logFileThatCannotBeOpened_data()
{
    QTest::addColumn<QString>("strLog"); // the -l value, in the application directory
    QTest::addColumn<int>("iErrno"); // the reason named
    QTest::newRow("in a missing folder") << "logs/run.log" << ENOENT;
    QTest::newRow("in a file taken for a folder") << "notes/run.log" << ENOTDIR;
    QTest::newRow("a folder") << "project" << EISDIR;
}

// "-l" naming a file that cannot be opened: the program says so on its error
// output, with the file's name and the reason, once; its information lines
// still reach standard output (a project that cannot be opened), the others
// go nowhere; it runs and ends as usual.
void TestProgramEdges::logFileThatCannotBeOpened()
{
    QFETCH(QString, strLog);
    QFETCH(int, iErrno);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QVERIFY(norvex.writeFile(QStringLiteral("notes"), "notes\n"));
    QVERIFY(norvex.writeIni(QStringLiteral("project/good.nvp"),
                            {{QStringLiteral("Project"), {{QStringLiteral("ProjectName"), QStringLiteral("good")}}}}));
    QVERIFY2(norvex.start({QStringLiteral("-d"), QStringLiteral("-l"), strLog, QStringLiteral("project/missing.nvp"),
                           QStringLiteral("project/good.nvp")},
                          QString()),
             qPrintable(norvex.errorString()));
    const QByteArray baReport = "MessageBox::warning: Open Project The project file "
        + norvex.filePath(QStringLiteral("project/missing.nvp")).toUtf8() + " does not exist.";
    NORVEX_TRY_VERIFY(norvex.standardOutput().contains(baReport));
    norvex.signal(SIGTERM);
    QVERIFY(norvex.waitForFinished());
    QCOMPARE(norvex.exitStatus(), QProcess::NormalExit);
    QCOMPARE(norvex.exitCode(), 0);
    const QByteArray baFailure = QStringLiteral("main: log file %1: %2\n")
                                     .arg(norvex.filePath(strLog), QString::fromLocal8Bit(std::strerror(iErrno)))
                                     .toLocal8Bit();
    QVERIFY2(norvex.standardError().count(baFailure) == 1, norvex.standardError().constData());
    QCOMPARE(linesHolding(norvex.standardOutput(), baReport), 1);
    // Debug lines are not even written to the output.
    QVERIFY2(!norvex.standardOutput().contains("main: Norvex closed"), norvex.standardOutput().constData());
    QVERIFY(!QFileInfo::exists(norvex.filePath(QStringLiteral("Norvex.pid"))));
    QVERIFY(!QFileInfo::exists(norvex.filePath(QStringLiteral("logs"))));
    QCOMPARE(norvex.fileContent(QStringLiteral("notes")), QByteArray("notes\n"));
}

void TestProgramEdges::endSignalsInTheFirstMoments_data()
{
    QTest::addColumn<int>("iSignal");
    QTest::addColumn<int>("iAfterMs"); // after the program's exec
    QTest::addColumn<bool>("bDaemon");
    QTest::addColumn<bool>("bOpens"); // the project given can be opened
    for (const int iMs : {0, 25, 40, 60, 100, 200, 300, 400, 500})
        QTest::addRow("SIGTERM at %d ms", iMs) << int(SIGTERM) << iMs << true << true;
    // Random moments in the start of every kind; a seed that fails becomes a row above.
    const quint32 uSeed = QRandomGenerator::global()->generate();
    QRandomGenerator random(uSeed);
    for (int i = 0; i < 16; ++i) {
        const int iSignal = std::array<int, 3>{SIGTERM, SIGINT, SIGHUP}.at(random.bounded(3));
        const int iMs = int(random.bounded(600));
        const bool bDaemon = random.bounded(3) != 0;
        const bool bOpens = random.bounded(4) != 0;
        QTest::addRow("seed %u #%d: signal %d at %d ms, %s, %s", uSeed, i, iSignal, iMs, bDaemon ? "daemon" : "window",
                      bOpens ? "a project" : "a missing project")
            << iSignal << iMs << bDaemon << bOpens;
    }
}

// An end signal at any moment of the start ends the program in order: exit
// code 0 (1 when nothing could be opened and the program ended before the
// signal), its end logged, no pid file left; never the signal's own status
// once the program's code has run (its log file is there). Before that the
// loader is still at work and the signal does what it does to any program:
// a row whose moment fell there (a loaded machine starts slower) is run
// again with its moment counted from the program's handlers being in place,
// so every row proves the promise on one of the two paths.
void TestProgramEdges::endSignalsInTheFirstMoments()
{
    QFETCH(int, iSignal);
    QFETCH(int, iAfterMs);
    QFETCH(bool, bDaemon);
    QFETCH(bool, bOpens);
    for (const bool bAfterHandlers : {false, true}) {
        NorvexProcess norvex;
        QVERIFY(norvex.isValid());
        QVERIFY(norvex.writeFile(QStringLiteral("project/start.nvp"),
                                 "[Project]\nProjectName=start\n"
                                 "[ConfigItem1]\nItemType=FilterObject\nItemName=Filter1\nTitle=F\n"));
        QStringList lArguments{QStringLiteral("-l"), QStringLiteral("norvex.log"), QStringLiteral("-s"),
                               bOpens ? QStringLiteral("project/start.nvp") : QStringLiteral("project/missing.nvp")};
        if (bDaemon)
            lArguments.prepend(QStringLiteral("-d"));
        QVERIFY2(norvex.launch(lArguments), qPrintable(norvex.errorString()));
        if (bAfterHandlers) {
            // The kernel's view is looked at each millisecond until the
            // handlers are there, or the program is gone.
            const QDeadlineTimer deadline(testDeadlineMs());
            std::optional<quint64> uMask;
            while ((uMask = handledSignals(norvex.processId())) && (*uMask & kEndSignals) != kEndSignals
                   && !deadline.hasExpired())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            QVERIFY2(!uMask || (*uMask & kEndSignals) == kEndSignals, "no handlers at the deadline");
        }
        // The moment is the row's own: not a wait for anything.
        std::this_thread::sleep_for(std::chrono::milliseconds(iAfterMs));
        norvex.signal(iSignal);
        QVERIFY2(norvex.waitForFinished(), "still running at the deadline after the signal");
        const bool bLogMade = QFileInfo::exists(norvex.filePath(QStringLiteral("norvex.log")));
        if (norvex.exitStatus() == QProcess::CrashExit) {
            QVERIFY2(!bLogMade && !bAfterHandlers,
                     qPrintable(QStringLiteral("ended by the signal after its start; log:\n")
                                + QString::fromLatin1(norvex.log())));
            qInfo("the signal came while the loader was still at work: again, after the handlers are in place");
            continue;
        }
        const QByteArray baLog = norvex.log();
        if (bOpens)
            QVERIFY2(norvex.exitCode() == 0, baLog.constData());
        else
            QVERIFY2(norvex.exitCode() == 0 || norvex.exitCode() == 1, baLog.constData());
        QVERIFY2(baLog.contains("main: Norvex closed"), baLog.constData());
        if (norvex.exitCode() == 0)
            QVERIFY2(baLog.contains(QStringLiteral("main: signal %1 received, closing").arg(iSignal).toLatin1()),
                     baLog.constData());
        QVERIFY(!QFileInfo::exists(norvex.filePath(QStringLiteral("Norvex.pid"))));
        QCOMPARE(norvex.fileContent(QStringLiteral("project/start.nvp")),
                 QByteArray("[Project]\nProjectName=start\n"
                            "[ConfigItem1]\nItemType=FilterObject\nItemName=Filter1\nTitle=F\n"));
        return;
    }
}

void TestProgramEdges::endSignalsHandledBeforeAnyFileIsMade_data()
{
    QTest::addColumn<bool>("bDaemon");
    QTest::newRow("daemon") << true;
    QTest::newRow("window") << false;
}

// The end signals are taken by the program's handlers before it makes its
// first file (the log): seen in the kernel's view of the process, the log
// never stands while they would still end it as killed.
void TestProgramEdges::endSignalsHandledBeforeAnyFileIsMade()
{
    QFETCH(bool, bDaemon);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QStringList lArguments{QStringLiteral("-l"), QStringLiteral("norvex.log")};
    if (bDaemon)
        lArguments.prepend(QStringLiteral("-d"));
    const QString strLog = norvex.filePath(QStringLiteral("norvex.log"));
    QVERIFY2(norvex.launch(lArguments), qPrintable(norvex.errorString()));
    bool bHandled = false;
    QDeadlineTimer deadline(testDeadlineMs());
    while (!bHandled && !deadline.hasExpired()) {
        // The log first: a mask read after it saw the log is no older than the log.
        const bool bLogMade = QFileInfo::exists(strLog);
        const std::optional<quint64> uMask = handledSignals(norvex.processId());
        if (!uMask)
            break;
        bHandled = (*uMask & kEndSignals) == kEndSignals;
        QVERIFY2(bHandled || !bLogMade,
                 qPrintable(QStringLiteral("the log file was made while an end signal would still end the "
                                           "program (signals handled: %1)")
                                .arg(*uMask, 0, 16)));
    }
    QVERIFY2(bHandled, norvex.output().constData());
    QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(norvex.filePath(QStringLiteral("Norvex.pid"))); },
                            testDeadlineMs()));
    norvex.signal(SIGTERM);
    QVERIFY(norvex.waitForFinished());
    QCOMPARE(norvex.exitStatus(), QProcess::NormalExit);
    QCOMPARE(norvex.exitCode(), 0);
}

void TestProgramEdges::plantedLinksRefused_data()
{
    QTest::addColumn<QString>("strPlanted"); // the planted link, in the shared folder
    QTest::addColumn<QString>("strLog"); // the -l argument, relative to the shared folder ("": norvex.log)
    QTest::addColumn<QString>("strRefusal"); // the line that names it: %S the shared folder
    QTest::newRow("-l through a folder link of another user")
        << "logs"
        << "logs/precious"
        << "main: log file %S/logs/precious refused: %S/logs is a link of another user in a shared folder";
    QTest::newRow("the intermediate file of a script, a link of another user")
        << "Sim-resolvedIncludes.js" << QString()
        << "scriptIncludeFiles: cannot write %S/Sim-resolvedIncludes.js refused: it is a link of another user in a "
           "shared folder";
}

// As root, a project in a folder like /tmp with "Write Intermediate Files":
// links another user planted there (the script's intermediate file, a folder
// on the way of -l) into a folder only root enters are refused by name; what
// they lead to stays as it was and the program runs and ends as usual.
void TestProgramEdges::plantedLinksRefused()
{
    QFETCH(QString, strPlanted);
    QFETCH(QString, strLog);
    QFETCH(QString, strRefusal);
    if (::geteuid() != 0)
        QSKIP("needs root to give a link to another user");
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    SharedFolder shared;
    QVERIFY(shared.isValid());
    const QString strPrecious = shared.privateFilePath(QStringLiteral("precious"));
    QFile precious(strPrecious);
    QVERIFY(precious.open(QIODevice::WriteOnly | QIODevice::Truncate));
    precious.write("precious\n");
    precious.close();
    const QString strLink = shared.filePath(strPlanted);
    QVERIFY(QFile::link(strLog.isEmpty() ? strPrecious : shared.privatePath(), strLink));
    QVERIFY(giveToAnotherUser(strLink));
    const QString strProject = shared.filePath(QStringLiteral("p.nvp"));
    QVERIFY(writeIniFile(strProject,
                         {{"Project", {{"ProjectName", "planted"}}},
                          {"ConfigItem1", projectItem("SimObject", "Sim", "SimObject1")},
                          {"SimObject1",
                           {{"Active", true},
                            {"Title", "Sim"},
                            {"SimObjectType", "Script"},
                            {"FileName", "main.js"},
                            {"WriteIntermediateFiles", true}}}}));
    QFile script(shared.filePath(QStringLiteral("main.js")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("function start() { so.log('started'); }\n");
    script.close();
    const QString strLogFile = strLog.isEmpty() ? QStringLiteral("norvex.log") : shared.filePath(strLog);
    QVERIFY2(norvex.start({QStringLiteral("-d"), QStringLiteral("-l"), strLogFile, QStringLiteral("-s"), strProject},
                          strLogFile),
             qPrintable(norvex.errorString()));
    const QByteArray baRefusal = QString(strRefusal).replace(QStringLiteral("%S"), shared.path()).toLocal8Bit();
    if (strLog.isEmpty())
        QVERIFY(norvex.waitForLog(QString::fromLocal8Bit(baRefusal)));
    else
        NORVEX_TRY_VERIFY(linesHolding(norvex.output(), baRefusal) == 1);
    norvex.signal(SIGTERM);
    QVERIFY(norvex.waitForFinished());
    QCOMPARE(norvex.exitCode(), 0);
    QCOMPARE(readFileBytes(strPrecious), QByteArray("precious\n"));
    QVERIFY(QFileInfo(strLink).isSymLink());
    QCOMPARE(QDir(shared.privatePath()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("precious")});
}

void TestProgramEdges::namedPipesHoldNothing_data()
{
    QTest::addColumn<QString>("strLog"); // "-l" or "viewer": who writes the pipe
    QTest::addColumn<QString>("strReader"); // "none", "behind" (reads nothing until the end), "reads"
    QTest::addColumn<QString>("strFolder"); // "ours", "group" (2775, another user in its group), "theirs" (0755)
    QTest::addColumn<QString>("strSaid"); // on the output (or the error output for -l): %P the pipe

    QTest::newRow("-l, nobody reads") << "-l"
                                      << "none"
                                      << "ours"
                                      << "main: log file %P: it is a named pipe without a reader";
    QTest::newRow("-l, the reader is behind") << "-l"
                                              << "behind"
                                              << "ours"
                                              << "main: %P is full (its reader is behind)";
    QTest::newRow("-l, the reader reads") << "-l"
                                          << "reads"
                                          << "ours"
                                          << "";
    QTest::newRow("log viewer, nobody reads") << "viewer"
                                              << "none"
                                              << "ours"
                                              << "Error on opening log file:\n%P: it is a named pipe without a reader";
    QTest::newRow("log viewer, the reader is behind") << "viewer"
                                                      << "behind"
                                                      << "ours"
                                                      << "LogFileWriter::write: %P is full (its reader is behind)";
    QTest::newRow("-l, another user's pipe in a group folder") << "-l"
                                                               << "behind"
                                                               << "group"
                                                               << "main: log file %P refused: it is a named pipe "
                                                                  "of another user in a shared folder";
    QTest::newRow("-l, a pipe in another user's own folder") << "-l"
                                                             << "behind"
                                                             << "theirs"
                                                             << "main: log file %P refused: it is a named pipe of "
                                                                "another user in a shared folder";
    QTest::newRow("log viewer, another user's pipe in a group folder")
        << "viewer"
        << "behind"
        << "group"
        << "Error on opening log file:\n%P refused: it is a named pipe of another user in a shared folder";
}

// A named pipe as a log file: nothing of ours waits for its reader. Without
// one it is named and skipped; a reader that is behind gets whole lines, what
// it had no room for is counted and named; another user's pipe where another
// user may make entries is refused by name. Whatever the row, the project's
// TCP server listens and SIGTERM ends the program within 2 s.
void TestProgramEdges::namedPipesHoldNothing()
{
    QFETCH(QString, strLog);
    QFETCH(QString, strReader);
    QFETCH(QString, strFolder);
    QFETCH(QString, strSaid);
    if (strFolder != QLatin1String("ours") && ::geteuid() != 0)
        QSKIP("needs root to make a group and give a pipe to another user");
    std::optional<TemporaryGroup> group;
    if (strFolder == QLatin1String("group")) {
        group.emplace(TemporaryGroup::NamedUser);
        QVERIFY2(group->isValid(), qPrintable(group->errorString()));
    }
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QTemporaryDir dir;
    const QString strFolderPath = dir.filePath(QStringLiteral("team"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("team")));
    const QByteArray baFolder = QFile::encodeName(strFolderPath);
    const QString strPipe = strFolderPath + QStringLiteral("/run.log");
    QVERIFY(makeNamedPipe(strPipe));
    if (group) {
        QVERIFY(::chown(baFolder.constData(), 0, group->gid()) == 0);
        QVERIFY(::chmod(baFolder.constData(), 02775) == 0);
        QVERIFY(::lchown(QFile::encodeName(strPipe).constData(), group->otherUser(), group->gid()) == 0);
    } else if (strFolder == QLatin1String("theirs")) {
        QVERIFY(::chmod(baFolder.constData(), 0755) == 0);
        QVERIFY(::lchown(QFile::encodeName(strPipe).constData(), 65534, 65534) == 0);
        QVERIFY(::chown(baFolder.constData(), 65534, 65534) == 0);
    }
    // The reader opens at once and reads only as the row says.
    int iReader = -1;
    if (strReader != QLatin1String("none"))
        iReader = ::open(QFile::encodeName(strPipe).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(strReader == QLatin1String("none") || iReader >= 0);
    const auto closeReader = qScopeGuard([&] {
        if (iReader >= 0)
            ::close(iReader);
    });
    QByteArray baRead;
    const auto readPipe = [&] {
        char sz[65536];
        ssize_t i = 0;
        while (iReader >= 0 && (i = ::read(iReader, sz, sizeof sz)) > 0)
            baRead.append(sz, i);
    };
    // A reader that reads keeps reading, in a thread of its own, until the
    // program has closed the pipe; a writer of the test's own keeps the pipe
    // from ending before the program opens it.
    std::thread reading;
    int iKeeper = -1;
    QByteArray baReadAll;
    const auto joinReading = qScopeGuard([&] {
        if (iKeeper >= 0)
            ::close(std::exchange(iKeeper, -1));
        if (reading.joinable())
            reading.join();
    });
    if (strReader == QLatin1String("reads")) {
        iKeeper = ::open(QFile::encodeName(strPipe).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(iKeeper >= 0);
        QVERIFY(::fcntl(iReader, F_SETFL, 0) == 0);
        reading = std::thread([&] {
            char sz[65536];
            ssize_t i = 0;
            while ((i = ::read(iReader, sz, sizeof sz)) > 0)
                baReadAll.append(sz, i);
        });
    }

    const quint16 uPort = freeLoopbackTcpPort();
    QMap<QString, QVariantMap> project{{"Project", {{"ProjectName", "pipes"}}},
                                       {"ConfigItem1", projectItem("ComObject", "Server", "ComDevice1", {"ConfigItem2"})},
                                       {"ComDevice1", tcpServer(QStringLiteral("Server"), uPort)},
                                       {"ConfigItem2", projectItem("LogViewerObject", "Log", "LogViewer1")},
                                       {"LogViewer1", {}}};
    if (strLog == QLatin1String("viewer")) {
        // A log viewer's file is named relative to the project's folder.
        const QString strRelative = QDir(norvex.filePath(QStringLiteral("project"))).relativeFilePath(strPipe);
        project[QStringLiteral("LogViewer1")] = {
            {"WriteSynchronousToFile", true}, {"FileName", strRelative}, {"AppendToExistingFile", true}};
    } else {
        // Enough items that their lines at the open fill a pipe many times.
        for (int i = 3; i < 303; ++i)
            project.insert(QStringLiteral("ConfigItem%1").arg(i),
                           projectItem("FilterObject", QStringLiteral("F%1").arg(i), QStringLiteral("Filter%1").arg(i)));
    }
    QVERIFY(norvex.writeIni(QStringLiteral("project/pipes.nvp"), project));
    QStringList lArguments{QStringLiteral("-d"), QStringLiteral("-s"), QStringLiteral("project/pipes.nvp")};
    if (strLog == QLatin1String("-l"))
        lArguments << QStringLiteral("-l") << strPipe;
    // The test never reads the pipe as the program's log: "" is its output.
    QVERIFY2(norvex.launch(lArguments, QString()), qPrintable(norvex.errorString()));

    // The project is open and served, whatever the pipe does.
    QTcpSocket peer;
    NORVEX_TRY_VERIFY(tryConnectLoopbackTcp(peer, uPort));
    if (strReader != QLatin1String("none") && strLog == QLatin1String("viewer")) {
        // More than the pipe holds, through the log viewer.
        const QByteArray baLine = QByteArray(100, 'x') + '\n';
        for (int i = 0; i < 3000; ++i)
            QVERIFY(peer.write(baLine) == baLine.size());
        QVERIFY(peer.waitForBytesWritten(testDeadlineMs()));
    }
    // Named as the writer was given it: a log viewer's relative to the project.
    const QString strNamed = strLog == QLatin1String("viewer")
        ? norvex.filePath(QStringLiteral("project/"))
            + QDir(norvex.filePath(QStringLiteral("project"))).relativeFilePath(strPipe)
        : strPipe;
    const QByteArray baSaid = QString(strSaid).replace(QStringLiteral("%P"), strNamed).toUtf8();
    const auto said = [&]() -> QByteArray { return norvex.standardOutput() + norvex.standardError(); };
    if (!baSaid.isEmpty())
        NORVEX_TRY_VERIFY2(said().contains(baSaid), said().right(3000).constData());
    if (strReader == QLatin1String("reads"))
        NORVEX_TRY_VERIFY(norvex.isRunning() && QFileInfo::exists(norvex.filePath(QStringLiteral("Norvex.pid"))));
    QElapsedTimer clock;
    clock.start();
    norvex.signal(SIGTERM);
    QVERIFY(norvex.waitForFinished());
    const qint64 iStopMs = clock.elapsed();
    QCOMPARE(norvex.exitStatus(), QProcess::NormalExit);
    QCOMPARE(norvex.exitCode(), 0);
    QVERIFY2(iStopMs < scaledMs(2000), qPrintable(QString::number(iStopMs)));
    if (!baSaid.isEmpty())
        QCOMPARE(said().count(baSaid), qsizetype(1));
    if (reading.joinable()) {
        ::close(std::exchange(iKeeper, -1));
        reading.join();
        baRead = baReadAll;
    } else {
        readPipe();
    }
    if (strFolder != QLatin1String("ours")) {
        QVERIFY2(baRead.isEmpty(), baRead.left(300).constData());
        return;
    }
    // What the reader got are whole lines.
    const QRegularExpression reLine(QStringLiteral("^\\d{4}\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} "));
    if (strLog == QLatin1String("-l") && !baRead.isEmpty()) {
        QVERIFY(baRead.endsWith('\n'));
        for (const QByteArray &baLine : baRead.split('\n')) {
            if (!baLine.isEmpty())
                QVERIFY2(reLine.match(QString::fromLatin1(baLine)).hasMatch(), baLine.left(200).constData());
        }
    }
    if (strReader == QLatin1String("reads")) {
        // A reader that keeps up gets the whole log.
        QVERIFY(baRead.contains("ProjectExplorer::startComObjects"));
        QVERIFY(baRead.contains("main: Norvex closed"));
        QVERIFY(!said().contains("did not take"));
    }
    if (strReader == QLatin1String("behind")) {
        // Counted in all at the end.
        const QByteArray baInAll = QByteArray(strLog == QLatin1String("-l") ? "main: " : "LogFileWriter::write: ")
            + strNamed.toUtf8() + " did not take ";
        QVERIFY2(said().contains(baInAll), said().right(3000).constData());
    }
}

QTEST_GUILESS_MAIN(TestProgramEdges)
#include "tst_programedges.moc"
