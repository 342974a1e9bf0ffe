/*
 * Runs real shell scripts as devices and checks what comes back through a ComObject. A test writes
 * a script into a fresh temporary project folder, stores a matching device group in the project
 * file, and builds the object from it. The program starts at open, while its output is delivered
 * as messages only after startDevice, so spies are connected before either call. In line mode each
 * output line becomes one message whose metadata names the stream it came from. Output arrives
 * asynchronously, hence the retrying comparisons; checks made without a retry demand that the
 * effect is already complete at that point.
 */
#include "devices/comdevice.h"
#include "devices/comobject.h"
#include "devices/comthread.h"

#include "common/childprocesses.h"
#include "common/deadline.h"
#include "common/messagespy.h"
#include "common/testfiles.h"
#include "common/tracecapture.h"
#include "workertestutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <signal.h>

namespace {

// Turns a shell body into an executable program, creating the parent folders first so that scripts
// can go into subfolders no test has made. The QVERIFYs return from this helper only: on failure
// the test is marked failed, but the caller runs on.
void writeScript(const QString &strPath, const QByteArray &baBody)
{
    QDir().mkpath(QFileInfo(strPath).absolutePath());
    QFile file(strPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + baBody + "\n");
    // The file has to be closed before anything runs it: closing flushes the buffered text, and
    // Linux refuses to execute a file that is still open for writing.
    file.close();
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}


} // namespace

class TestComDeviceProcess : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void parameters_data();
    void parameters();
    void workingDirectory_data();
    void workingDirectory();
    void relativeWorkingDirSurvivesReopen();
    void stdoutBeforeStderr();
    void outputArrivesWhole_data();
    void outputArrivesWhole();
    void openCloseReopenCommands();
    void programThatCannotStartFailsOpen_data();
    void programThatCannotStartFailsOpen();
    void programEndingByItself();
    void closingEndsEverythingTheProgramStarted_data();
    void closingEndsEverythingTheProgramStarted();
    void programTakesSignalsAsUsual();

private:
    // A communication object on the group, opened and started.
    std::unique_ptr<ComObject> startProcess(const QVariantMap &extra);

    // Project folder of the current test, replaced for every test function and data row, so no
    // script or marker file carries over to the next.
    std::unique_ptr<QTemporaryDir> m_pDir;
    // Path of the project file inside m_pDir. The file itself appears only when startProcess
    // writes a group to it.
    QString m_strFile;
};

void TestComDeviceProcess::init()
{
    m_pDir = std::make_unique<QTemporaryDir>();
    m_strFile = m_pDir->filePath(QStringLiteral("project.nvp"));
}

void TestComDeviceProcess::cleanup()
{
    // Runs after the test function has returned, so its local ComObject is already destroyed when
    // the folder is deleted.
    m_pDir.reset();
}

// Writes the group and builds the object, but neither opens nor starts it. The caller does both,
// after connecting its spy, so that no early message is missed.
std::unique_ptr<ComObject> TestComDeviceProcess::startProcess(const QVariantMap &extra)
{
    // The receive delimiter is stored as the two characters backslash and n, the send delimiter as
    // a real line feed.
    QVariantMap group{{"DeviceType", "Process"},
                      {"OpenMode", "ReadWrite"},
                      {"Title", "Proc"},
                      {"LineMode", true},
                      {"LineDelimiterReceive", "\\n"},
                      {"LineDelimiterSend", "\n"}};
    // Entries of extra replace defaults that have the same key, so a test can override any of the
    // settings above.
    group.insert(extra);
    writeGroup(m_strFile, QStringLiteral("Proc"), group);
    auto pObject = std::make_unique<ComObject>(m_strFile, QStringLiteral("Proc"));
    return pObject;
}

// Runs of blanks separate parameters and never form one: "  one  two " must give exactly two
// arguments, and an empty string none at all.
void TestComDeviceProcess::parameters_data()
{
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<QStringList>("output");
    QTest::newRow("blanks around and between two words") << "  one  two " << QStringList{"n=2", "[one]", "[two]"};
    QTest::newRow("no parameters") << "" << QStringList{"n=0"};
    QTest::newRow("one word") << "alone" << QStringList{"n=1", "[alone]"};
}

void TestComDeviceProcess::parameters()
{
    QFETCH(QString, parameters);
    QFETCH(QStringList, output);
    // A relative program is found in the project folder.
    writeScript(m_pDir->filePath(QStringLiteral("args.sh")),
                "echo \"n=$#\"; for a in \"$@\"; do echo \"[$a]\"; done");
    auto pObject = startProcess({{"DeviceName", "args.sh"}, {"Parameters", parameters}});
    QSignalSpy spy(pObject.get(), &ComObject::signalVMessage);
    QVERIFY(pObject->open(QStringLiteral("Proc")));
    pObject->startDevice();
    NORVEX_TRY_COMPARE(spiedPayloads(spy), output);
    QCOMPARE(spiedMessage(spy, 0).m_strMetadata, QStringLiteral("stdout"));
}

void TestComDeviceProcess::workingDirectory_data()
{
    QTest::addColumn<bool>("givenDir");
    QTest::newRow("empty: the project folder") << false;
    QTest::newRow("absolute folder given") << true;
}

void TestComDeviceProcess::workingDirectory()
{
    QFETCH(bool, givenDir);
    // The script is placed in the expected working folder and named without a path. In the second
    // row it is therefore found only if the lookup uses the given folder and not the project
    // folder.
    const QString strDir = givenDir ? m_pDir->filePath(QStringLiteral("elsewhere")) : m_pDir->path();
    writeScript(strDir + QStringLiteral("/where.sh"), "pwd");
    QVariantMap extra{{"DeviceName", "where.sh"}};
    if (givenDir)
        extra.insert(QStringLiteral("WorkingDir"), strDir);
    auto pObject = startProcess(extra);
    QSignalSpy spy(pObject.get(), &ComObject::signalVMessage);
    QVERIFY(pObject->open(QStringLiteral("Proc")));
    pObject->startDevice();
    NORVEX_TRY_COMPARE(spy.size(), 1);
    // Canonical paths are compared because the temporary folder may be reached through a symbolic
    // link, which pwd can print in either form.
    QCOMPARE(QFileInfo(spiedPayloads(spy).first()).canonicalFilePath(), QFileInfo(strDir).canonicalFilePath());
}

void TestComDeviceProcess::relativeWorkingDirSurvivesReopen()
{
    // A relative working folder is taken as written, from the working directory.
    const QString strPrevious = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_pDir->path()));
    // The shell prints its process id, then exec replaces it with cat under the same id. Cat waits
    // on its input and so keeps the program running until the device ends it.
    writeScript(m_pDir->filePath(QStringLiteral("sub/pid.sh")), "echo $$; exec cat");
    auto pObject = startProcess({{"DeviceName", "pid.sh"}, {"WorkingDir", "sub"}});
    QSignalSpy spy(pObject.get(), &ComObject::signalVMessage);
    QVERIFY(pObject->open(QStringLiteral("Proc")));
    pObject->startDevice();
    NORVEX_TRY_COMPARE(spy.size(), 1);
    pObject->sendCommand(textMessage(QStringLiteral("reopen")));
    NORVEX_TRY_COMPARE(spy.size(), 2);
    // Two different ids prove that the second line came from a new process, which also means "sub"
    // was still resolved correctly at the second start.
    QVERIFY(spiedPayloads(spy).at(0) != spiedPayloads(spy).at(1));
    // The object goes first, so that the device is gone before the current directory changes under
    // its relative folder.
    pObject.reset();
    QDir::setCurrent(strPrevious);
}

void TestComDeviceProcess::stdoutBeforeStderr()
{
    // The marker file is touched only after both echoes, so once it exists both lines have been
    // written. It lands in the project folder, which is the default working directory.
    writeScript(m_pDir->filePath(QStringLiteral("both.sh")), "echo out; echo err >&2; touch written; exec cat");
    auto pObject = startProcess({{"DeviceName", "both.sh"}});
    QSignalSpy spy(pObject.get(), &ComObject::signalVMessage);
    QVERIFY(pObject->open(QStringLiteral("Proc")));
    // Both streams hold their line before the first poll.
    NORVEX_TRY_VERIFY(QFile::exists(m_pDir->filePath(QStringLiteral("written"))));
    // Only now may messages be delivered. With both lines already waiting, the order seen is the
    // one the device chooses and not an accident of timing.
    pObject->startDevice();
    NORVEX_TRY_COMPARE(spy.size(), 2);
    QCOMPARE(spiedPayloads(spy), (QStringList{"out", "err"}));
    QCOMPARE(spiedMessage(spy, 0).m_strMetadata, QStringLiteral("stdout"));
    QCOMPARE(spiedMessage(spy, 1).m_strMetadata, QStringLiteral("stderr"));
}

void TestComDeviceProcess::outputArrivesWhole_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<bool>("startAfterOutput");
    QTest::addColumn<int>("outLines");
    QTest::addColumn<QStringList>("errLines");
    // The numbers 1 to 100000 with their line feeds make 588895 bytes, far more than the 64 KiB a
    // Linux pipe holds by default.
    QTest::newRow("a burst many pipes long")
        << QByteArray("seq 1 100000; echo end >&2; exec cat") << false << 100000 << QStringList{"end"};
    // The marker is touched after seq has finished, which needs all 588895 bytes taken out of the
    // pipe before startDevice is called. If nothing drained it by then, seq would block and the
    // wait for the marker would time out.
    QTest::newRow("a burst before reading began")
        << QByteArray("seq 1 100000; echo end >&2; touch written; exec cat") << true << 100000 << QStringList{"end"};
    // The script closes its stdout after three lines, and cat writes to /dev/null. The end of one
    // stream must not stop the reading of the other.
    QTest::newRow("stdout closed first, stderr goes on")
        << QByteArray("seq 1 3; exec 1>&-; echo one >&2; echo two >&2; exec cat >/dev/null") << false << 3
        << QStringList{"one", "two"};
}

// Each channel's output arrives whole and in order, however much comes at
// once, before or after reading begins, and whichever channel ends first.
void TestComDeviceProcess::outputArrivesWhole()
{
    QFETCH(QByteArray, script);
    QFETCH(bool, startAfterOutput);
    QFETCH(int, outLines);
    QFETCH(QStringList, errLines);
    writeScript(m_pDir->filePath(QStringLiteral("out.sh")), script);
    auto pObject = startProcess({{"DeviceName", "out.sh"}});
    QStringList lOut;
    QStringList lErr;
    // Passing this as the context makes the lambda run in the test's own thread, so the two lists
    // need no lock. Any message not marked "stderr" counts as stdout.
    connect(pObject.get(), &ComObject::signalVMessage, this, [&](const Message &msg) {
        (msg.m_strMetadata == QStringLiteral("stderr") ? lErr : lOut).append(msg.m_strPayload);
    });
    QVERIFY(pObject->open(QStringLiteral("Proc")));
    if (startAfterOutput)
        NORVEX_TRY_VERIFY(QFile::exists(m_pDir->filePath(QStringLiteral("written"))));
    pObject->startDevice();
    NORVEX_TRY_COMPARE(lOut.size(), outLines);
    NORVEX_TRY_COMPARE(lErr, errLines);
    // Line i must hold i + 1, so a lost, doubled, split or swapped line shows as a mismatch at its
    // position.
    for (int i = 0; i < outLines; ++i)
        QCOMPARE(lOut.at(i), QString::number(i + 1));
}

void TestComDeviceProcess::openCloseReopenCommands()
{
    writeScript(m_pDir->filePath(QStringLiteral("pid.sh")), "echo pid=$$; exec cat");
    auto pObject = startProcess({{"DeviceName", "pid.sh"}});
    QSignalSpy spy(pObject.get(), &ComObject::signalVMessage);
    QVERIFY(pObject->open(QStringLiteral("Proc")));
    pObject->startDevice();
    NORVEX_TRY_COMPARE(spy.size(), 1);
    // mid(4) cuts off the "pid=" prefix, so "pid=4711" gives 4711.
    const qint64 pid1 = spiedPayloads(spy).at(0).mid(4).toLongLong();
    QVERIFY(processAlive(pid1));

    // "open" while the program runs starts no second one.
    pObject->sendCommand(textMessage(QStringLiteral("open")));
    // Cat sends the line back. A second program would have added a "pid=" line of its own, so the
    // exact list below shows that only the first one is running.
    pObject->sendMessage(textMessage(QStringLiteral("ping")));
    NORVEX_TRY_COMPARE(spiedPayloads(spy), (QStringList{"pid=" + QString::number(pid1), "ping"}));

    // "reopen" ends the program and starts it anew.
    pObject->sendCommand(textMessage(QStringLiteral("reopen")));
    NORVEX_TRY_COMPARE(spy.size(), 3);
    const qint64 pid2 = spiedPayloads(spy).at(2).mid(4).toLongLong();
    QVERIFY(pid2 != pid1);
    // Checked without a retry: by the time the new program's line arrives, the old one must
    // already be gone.
    QVERIFY(!processAlive(pid1));
    QVERIFY(processAlive(pid2));

    // "close" ends it; "open" starts it again.
    pObject->sendCommand(textMessage(QStringLiteral("close")));
    // Closing produces no message to wait for, so the test synchronises with the device before
    // looking at the process.
    syncWith(pObject->comThread()->comDevice());
    QVERIFY(!processAlive(pid2));
    pObject->sendCommand(textMessage(QStringLiteral("open")));
    NORVEX_TRY_COMPARE(spy.size(), 4);
    const qint64 pid3 = spiedPayloads(spy).at(3).mid(4).toLongLong();
    QVERIFY(processAlive(pid3));

    // Closing the object ends the program.
    pObject->close();
    // No retry here either: close() may return only when the program has ended.
    QVERIFY(!processAlive(pid3));
}

// Empty content means that no file is created; "adir" is made as a folder instead. In the
// interpreter row the file exists and is executable, yet the system reports a missing file because
// the interpreter named in its first line does not exist.
void TestComDeviceProcess::programThatCannotStartFailsOpen_data()
{
    QTest::addColumn<QString>("strProgram");
    QTest::addColumn<QByteArray>("baContent");
    QTest::addColumn<bool>("bExecutable");
    QTest::addColumn<QString>("strReason");
    QTest::newRow("missing") << "no-such-program" << QByteArray() << false << "No such file or directory";
    QTest::newRow("a directory") << "adir" << QByteArray() << false << "Permission denied";
    QTest::newRow("without the execute bit") << "plain.sh" << QByteArray("#!/bin/sh\necho hi\n") << false
                                             << "Permission denied";
    QTest::newRow("a missing interpreter") << "orphan.sh" << QByteArray("#!/no/such/interpreter\n") << true
                                           << "No such file or directory";
}

// The user reads the program and the system's reason; failed opens, again
// and again, leave no descriptor behind.
void TestComDeviceProcess::programThatCannotStartFailsOpen()
{
    QFETCH(QString, strProgram);
    QFETCH(QByteArray, baContent);
    QFETCH(bool, bExecutable);
    QFETCH(QString, strReason);
    if (strProgram == QLatin1String("adir"))
        QVERIFY(QDir(m_pDir->path()).mkpath(strProgram));
    else if (!baContent.isEmpty())
        QVERIFY(writeProgramFile(m_pDir->filePath(strProgram), baContent, bExecutable));
    auto pObject = startProcess({{"DeviceName", strProgram}});
    // The capture must begin before open, since the traces checked below are written during that
    // call.
    TraceCapture trace;
    QVERIFY(!pObject->open(QStringLiteral("Proc")));
    QVERIFY(trace.contains(QStringLiteral("ComDeviceProcess::startDevice: try to open ") + m_pDir->path()
                           + QLatin1Char('/') + strProgram));
    QVERIFY(trace.contains(QStringLiteral("ComDeviceProcess::startDevice: working dir ")));
    QVERIFY(trace.contains(QStringLiteral("ComThread::open: failure on open Proc")));
    // The error text is the full program path, a colon and the system's reason, as in
    // "<folder>/adir: Permission denied".
    QVERIFY2(pObject->errorString().startsWith(m_pDir->path() + QLatin1Char('/') + strProgram + QStringLiteral(": ")),
             qPrintable(pObject->errorString()));
    QVERIFY2(pObject->errorString().endsWith(strReason), qPrintable(pObject->errorString()));
    // The failed object is destroyed before the count is taken, so descriptors it may still hold
    // do not raise the baseline.
    pObject.reset();
    // Each connect makes the device afresh.
    const int iBefore = openDescriptors();
    // One descriptor lost per attempt would add 20, while the limit lets at most 9 extra ones
    // pass. That leaves room for unrelated descriptors and still catches a steady leak.
    constexpr int Attempts = 20;
    for (int i = 0; i < Attempts; ++i)
        QVERIFY(!startProcess({{"DeviceName", strProgram}})->open(QStringLiteral("Proc")));
    // A leak keeps one an open; the process's other threads may open one meanwhile.
    QVERIFY2(openDescriptors() < iBefore + Attempts / 2,
             qPrintable(QStringLiteral("%1 descriptors before, %2 after").arg(iBefore).arg(openDescriptors())));
}

// The script ends right after its single line, so the output must be delivered even if the program
// is gone before it is read.
void TestComDeviceProcess::programEndingByItself()
{
    writeScript(m_pDir->filePath(QStringLiteral("bye.sh")), "echo bye");
    auto pObject = startProcess({{"DeviceName", "bye.sh"}});
    QSignalSpy spy(pObject.get(), &ComObject::signalVMessage);
    QVERIFY(pObject->open(QStringLiteral("Proc")));
    pObject->startDevice();
    NORVEX_TRY_COMPARE(spiedPayloads(spy), QStringList{"bye"});
    // Its end is not reported; the device stays open and a reopen runs it again.
    QVERIFY(pObject->isOpened());
    pObject->sendCommand(textMessage(QStringLiteral("reopen")));
    NORVEX_TRY_COMPARE(spiedPayloads(spy), (QStringList{"bye", "bye"}));
}

void TestComDeviceProcess::closingEndsEverythingTheProgramStarted_data()
{
    QTest::addColumn<QByteArray>("baScript");
    // The pipeline counts 3: shell, tail and cat. A shell waiting for its sleep counts 2, and a
    // sleep whose shell has ended counts 1.
    QTest::addColumn<int>("iProcesses"); // of the group while it runs, the shell too
    QTest::addColumn<bool>("bShellEnds");
    QTest::addColumn<QString>("strHow");
    const QByteArray baPipeline = "tail -f /dev/null | cat";
    const QByteArray baJob = "sleep 300 & wait";
    // An empty trap makes the shell ignore these signals, and the sleep it starts inherits that.
    // Neither would end on a polite request.
    const QByteArray baTrapping = "trap '' TERM INT HUP QUIT; sleep 300 & wait";
    const QByteArray baLeft = "sleep 300 &";
    // Pairs each of the four scripts with each of the three ways to close, giving twelve rows.
    for (const QString &strHow :
         {QStringLiteral("close command"), QStringLiteral("object closed"), QStringLiteral("object deleted")}) {
        QTest::addRow("pipeline, %s", qPrintable(strHow)) << baPipeline << 3 << false << strHow;
        QTest::addRow("background job, %s", qPrintable(strHow)) << baJob << 2 << false << strHow;
        QTest::addRow("end signals trapped, %s", qPrintable(strHow)) << baTrapping << 2 << false << strHow;
        QTest::addRow("job left by a program that ended, %s", qPrintable(strHow)) << baLeft << 1 << true << strHow;
    }
}

// The program runs in a process group of its own; closing the device ends the
// whole group, also what a program that has ended left behind.
void TestComDeviceProcess::closingEndsEverythingTheProgramStarted()
{
    QFETCH(QByteArray, baScript);
    QFETCH(int, iProcesses);
    QFETCH(bool, bShellEnds);
    QFETCH(QString, strHow);
    writeScript(m_pDir->filePath(QStringLiteral("group.sh")), "echo pid=$$\n" + baScript);
    auto pObject = startProcess({{"DeviceName", "group.sh"}});
    QSignalSpy spy(pObject.get(), &ComObject::signalVMessage);
    QVERIFY(pObject->open(QStringLiteral("Proc")));
    pObject->startDevice();
    NORVEX_TRY_COMPARE(spy.size(), 1);
    // The shell's process id is also the id of its group, so it still finds the members after the
    // shell itself has ended.
    const qint64 iShell = spiedPayloads(spy).at(0).mid(4).toLongLong();
    // The children start after the pid line is printed, so the test waits for the full count;
    // closing earlier could miss a process not yet started.
    NORVEX_TRY_COMPARE(processGroupMembers(iShell).size(), iProcesses);
    // A count of 1 also fits a shell that has not started its sleep yet. Once the shell is gone,
    // the remaining member must be the job it left.
    if (bShellEnds)
        NORVEX_TRY_VERIFY(!processAlive(iShell));
    // Recorded before closing, because the group can no longer be listed afterwards. The ids are
    // checked one by one at the end, independently of the group lookup.
    const QList<qint64> lMembers = processGroupMembers(iShell);
    if (strHow == QLatin1String("close command")) {
        pObject->sendCommand(textMessage(QStringLiteral("close")));
        syncWith(pObject->comThread()->comDevice());
    } else if (strHow == QLatin1String("object closed")) {
        pObject->close();
    } else {
        // Deleting the object without calling close first must end the group just the same.
        pObject.reset();
    }
    // Killed processes are reaped by whoever adopted them.
    NORVEX_TRY_VERIFY2(
        processGroupMembers(iShell).isEmpty(),
        qPrintable(QStringLiteral("left of %1: %2").arg(iShell).arg(processGroupMembers(iShell).size())));
    for (const qint64 iPid : lMembers)
        QVERIFY(!processAlive(iPid));
}

// What this program ignores or blocks (its end ignores the end signals) is
// not handed to the program it starts.
void TestComDeviceProcess::programTakesSignalsAsUsual()
{
    // Declared first, so that it is in force when open starts the program and is destroyed only
    // after the object.
    const SignalsHeldOff held;

    writeScript(m_pDir->filePath(QStringLiteral("signals.sh")), kSaySignalsHeld + "; exec cat");
    auto pObject = startProcess({{"DeviceName", "signals.sh"}});
    QSignalSpy spy(pObject.get(), &ComObject::signalVMessage);
    QVERIFY(pObject->open(QStringLiteral("Proc")));
    pObject->startDevice();
    // Each line the script prints arrives as its own message, so the expected text is split at
    // line feeds, and the empty part after a final one is dropped.
    NORVEX_TRY_COMPARE(spiedPayloads(spy),
                       QString::fromLatin1(kNoSignalsHeld).split(QLatin1Char('\n'), Qt::SkipEmptyParts));
}

// Provides a core application without a GUI, so the tests have an event loop for signals that
// cross threads and need no display.
QTEST_GUILESS_MAIN(TestComDeviceProcess)
#include "tst_comdeviceprocess.moc"
