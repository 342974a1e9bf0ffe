// The built program with its window (no -d): SIGTERM and SIGHUP end it as they
// end the daemon whatever box or prompt is up. The box closes, the end waits
// for no answer, a pending change is saved as the daemon saves it, the
// children of its devices end, the pid file goes, and the exit code is 0 (1
// when that save failed), in about the time an end takes without a box. Boxes
// the program shows by itself are met offscreen; the save prompt of File ›
// Exit is asked for with keys on an X server of the test's own under a real
// window manager (Xvfb, openbox and xdotool; skipped without them).

#include "common/deadline.h"
#include "common/norvexprocess.h"
#include "common/streamconnect.h"
#include "common/testfiles.h"
#include "common/xserver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QScopeGuard>
#include <QtTest>

#include <csignal>

namespace {

// A child that runs until its device closes, and a TCP client whose peer
// does not listen: its connect fails and shows "Error on opening device".
QByteArray failingDevices(quint16 uClosedPort)
{
    return "[ConfigItem1]\nItemType=ComObject\nItemName=ComDevice1\nTitle=Sleep\n"
           "[ComDevice1]\nDeviceType=Process\nDeviceName=/bin/sleep\nParameters=100000\nTitle=Sleep\n"
           "OpenMode=ReadWrite\nActive=true\n"
           "[ConfigItem2]\nItemType=ComObject\nItemName=ComDevice2\nTitle=Dev\n"
           "[ComDevice2]\nDeviceType=Socket\nDeviceName=tcp-client\nTitle=Dev\nProtocol=Tcp\nMode=Client\n"
           "RemoteAddress=127.0.0.1\nRemotePort="
        + QByteArray::number(uClosedPort) + "\nOpenMode=ReadWrite\nActive=true\n";
}

// A project whose script renames it (a change nobody saved yet) and then
// does what baThen says, p being the project.
QByteArray renamingProject()
{
    return "[Project]\nProjectName=save\n"
           "[ConfigItem1]\nItemType=SimObject\nTitle=Sim\nItemName=SimObject1\n"
           "[SimObject1]\nActive=true\nTitle=Sim\nSimObjectType=Script\nFileName=rename.js\n";
}

QByteArray renamingScript(const QByteArray &baThen)
{
    return "function start() {\n"
           "  var p = so.projectExplorer().openProject(so.projectDir() + '/save.nvp');\n"
           "  p.setProjectName('renamed');\n  "
        + baThen + "\n}\n";
}

// What xdotool prints, or a null array when it failed.
QByteArray xdotool(const QStringList &lArguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), lArguments);
    if (!process.waitForFinished(testDeadlineMs()) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        return QByteArray();
    return process.readAllStandardOutput() + ' ';
}

// The log from the last "File › Exit" on.
QByteArray sinceExit(const QByteArray &baLog)
{
    const qsizetype iExit = baLog.lastIndexOf("MainWindow::slotExit");
    return iExit < 0 ? QByteArray() : baLog.mid(iExit);
}

} // namespace

class TestWindowStop : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void signalEndsTheWindowWithABoxUp_data();
    void signalEndsTheWindowWithABoxUp();

private:
    XServer m_xServer;
    QString m_strNoX; // why the X rows cannot run; empty when they can
};

void TestWindowStop::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        m_strNoX = QStringLiteral("xdotool is not installed (package xdotool)");
    else if (!m_xServer.start() || !m_xServer.startWindowManager())
        m_strNoX = m_xServer.skipReason();
}

void TestWindowStop::signalEndsTheWindowWithABoxUp_data()
{
    QTest::addColumn<QString>("state"); // what is on the screen when the signal comes
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("readOnly"); // the project file made read-only before the signal
    QTest::addColumn<int>("exitCode");

    QTest::newRow("open error at the start, SIGTERM") << "start error" << int(SIGTERM) << false << 0;
    QTest::newRow("open error at the start, SIGHUP") << "start error" << int(SIGHUP) << false << 0;
    QTest::newRow("values not used as written, SIGTERM") << "values" << int(SIGTERM) << false << 0;
    QTest::newRow("open error a script asked for, a change pending, SIGTERM")
        << "script error" << int(SIGTERM) << false << 0;
    QTest::newRow("save prompt, a change pending, SIGTERM") << "prompt" << int(SIGTERM) << false << 0;
    QTest::newRow("save prompt, a change pending, SIGHUP") << "prompt" << int(SIGHUP) << false << 0;
    QTest::newRow("save prompt, the file read-only: the save fails") << "prompt" << int(SIGTERM) << true << 1;
}

void TestWindowStop::signalEndsTheWindowWithABoxUp()
{
    QFETCH(QString, state);
    QFETCH(int, signal);
    QFETCH(bool, readOnly);
    QFETCH(int, exitCode);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    const quint16 uClosedPort = freeLoopbackTcpPort();
    QVERIFY(uClosedPort);

    QString strProject = QStringLiteral("project/save.nvp");
    QString strBoxTitle; // the box up at the signal
    QString strShown; // the log line written just before it is shown
    bool bChange = true;
    if (state == QLatin1String("start error")) {
        strProject = QStringLiteral("project/box.nvp");
        QVERIFY(norvex.writeFile(strProject, "[Project]\nProjectName=box\n" + failingDevices(uClosedPort)));
        strBoxTitle = QStringLiteral("Error on opening device");
        strShown = QStringLiteral("ConfigItem::setDeviceError: Dev:");
        bChange = false;
    } else if (state == QLatin1String("values")) {
        strProject = QStringLiteral("project/values.nvp");
        QVERIFY(norvex.writeFile(strProject, "[Project]\nProjectName=values\n"
                                             "[ConfigItem1]\nItemType=FilterObject\nItemName=Filter1\nTitle=F\n"
                                             "[Filter1]\nModePassThrough=true\nModePassThrough=false\n"));
        strBoxTitle = QStringLiteral("Open Project");
        strShown = QStringLiteral("Open Project: Values of");
        bChange = false;
    } else if (state == QLatin1String("script error")) {
        QVERIFY(norvex.writeFile(QStringLiteral("project/box.nvp"),
                                 "[Project]\nProjectName=box\n" + failingDevices(uClosedPort)));
        QVERIFY(norvex.writeFile(strProject, renamingProject()));
        QVERIFY(norvex.writeFile(QStringLiteral("project/rename.js"),
                                 renamingScript("so.projectExplorer().openProject('--start:' + so.projectDir() + "
                                                "'/box.nvp');")));
        strBoxTitle = QStringLiteral("Error on opening device");
        strShown = QStringLiteral("ConfigItem::setDeviceError: Dev:");
    } else {
        if (!m_strNoX.isEmpty())
            QSKIP(qPrintable(m_strNoX));
        norvex.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        QVERIFY(norvex.writeFile(strProject, renamingProject()));
        QVERIFY(norvex.writeFile(QStringLiteral("project/rename.js"), renamingScript("")));
        strBoxTitle = QStringLiteral("Project renamed has changed!");
    }
    const QByteArray baBefore = norvex.fileContent(strProject);
    const QString strFile = norvex.filePath(strProject);
    auto writable = qScopeGuard([&] {
        QFile::setPermissions(strFile, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    });

    // A runner started under nohup hands hang-ups on ignored: here they come as a terminal's end.
    norvex.setChildSetup([] { ::signal(SIGHUP, SIG_DFL); });
    QList<qint64> lChildren;
    auto endChildren = qScopeGuard([&] {
        for (const qint64 iChild : std::as_const(lChildren)) {
            if (processAlive(iChild))
                ::kill(pid_t(iChild), SIGKILL);
        }
    });
    QVERIFY2(norvex.start({QStringLiteral("-l"), QStringLiteral("norvex.log"), QStringLiteral("-s"), strProject}),
             qPrintable(norvex.errorString()));
    if (state == QLatin1String("prompt")) {
        // File › Exit with the keys of its menu, once the script renamed the
        // project: the change is written and asked about.
        QVERIFY(norvex.waitForLog(QStringLiteral("Script::startSimulation: finished")));
        QByteArray baWindow;
        NORVEX_TRY_VERIFY(!(baWindow = xdotool({QStringLiteral("search"), QStringLiteral("--all"),
                                                QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                                QString::number(norvex.processId()), QStringLiteral("--name"),
                                                QStringLiteral("^Norvex")})
                                           .trimmed()
                                           .split('\n')
                                           .value(0))
                               .isEmpty());
        QElapsedTimer keys;
        keys.start();
        while (!sinceExit(norvex.log()).contains("Project::changed: true") && norvex.isRunning()
               && keys.elapsed() < testDeadlineMs()) {
            xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::fromLatin1(baWindow)});
            xdotool({QStringLiteral("key"), QStringLiteral("alt+f"), QStringLiteral("x")});
            norvex.waitForLog(QStringLiteral("MainWindow::slotExit"), scaledMs(2000));
        }
        // The prompt is shown right after this line, before the program serves any event.
        QVERIFY2(sinceExit(norvex.log()).contains("Project::changed: true"), norvex.log().right(3000).constData());
    } else {
        // The box is shown right after this line, before the program serves any event.
        QVERIFY2(norvex.waitForLog(strShown), norvex.log().right(3000).constData());
    }
    QVERIFY(norvex.isRunning());
    if (state.endsWith(QLatin1String("error")))
        NORVEX_TRY_VERIFY(!(lChildren = childProcesses(norvex.processId())).isEmpty());
    if (readOnly)
        QVERIFY(QFile::setPermissions(strFile, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));

    QElapsedTimer timer;
    timer.start();
    norvex.signal(signal);
    const bool bEnded = norvex.waitForFinished();
    const qint64 iEndMs = timer.elapsed();
    QVERIFY2(bEnded, qPrintable(QStringLiteral("still running %1 ms after the signal; log tail:\n%2")
                                    .arg(iEndMs)
                                    .arg(QString::fromLatin1(norvex.log().right(2000)))));
    qInfo("ended %lld ms after signal %d", iEndMs, signal);
    QCOMPARE(norvex.exitStatus(), QProcess::NormalExit);
    const QByteArray baOutput = norvex.output();
    QVERIFY2(norvex.exitCode() == exitCode, baOutput.right(3000).constData());
    QVERIFY2(iEndMs <= scaledMs(2000), qPrintable(QStringLiteral("the end took %1 ms").arg(iEndMs)));
    const QByteArray baLog = norvex.log();
    QVERIFY(baLog.contains(QStringLiteral("main: signal %1 received, closing").arg(signal).toLatin1()));
    QVERIFY(baLog.contains("main: Norvex closed"));
    QVERIFY(!QFile::exists(norvex.filePath(QStringLiteral("Norvex.pid"))));
    for (const qint64 iChild : std::as_const(lChildren))
        NORVEX_TRY_VERIFY(!processAlive(iChild));
    // The box was on the screen and closed: not answered as a box nobody sees.
    QVERIFY2(!baOutput.contains(("MessageBox::warning: " + strBoxTitle).toUtf8())
                 && !baOutput.contains(("MessageBox::question: " + strBoxTitle).toUtf8()),
             baOutput.constData());

    const QByteArray baAfter = norvex.fileContent(strProject);
    if (!bChange || readOnly) {
        QCOMPARE(baAfter, baBefore);
    } else {
        QVERIFY2(baAfter.contains("ProjectName=renamed\n"), baAfter.constData());
    }
    if (readOnly) {
        // Told once, as the daemon tells it: nobody was there to see a box.
        const QByteArray baTold = "MessageBox::warning: Save Project The project file " + strFile.toUtf8()
            + " is read-only";
        QVERIFY2(baOutput.count(baTold) == 1, baOutput.constData());
    }
}

QTEST_GUILESS_MAIN(TestWindowStop)
#include "tst_windowstop.moc"
