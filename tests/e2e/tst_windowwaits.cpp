// The program with its window: while a test script of one project waits (its
// wait serves the GUI thread's events), the menus close or disconnect another
// project at once, and the waiting script goes on undisturbed.

#include "app/mainwindow.h"
#include "app/registerfeatures.h"
#include "configview/project.h"
#include "configview/projectmanager.h"

#include "common/deadline.h"
#include "common/msgboxanswers.h"
#include "common/streamconnect.h"
#include "common/tempappdir.h"
#include "common/testfiles.h"

#include <QAction>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

bool writeText(const QString &strFile, const QByteArray &baText)
{
    return writeProgramFile(strFile, baText, false);
}

} // namespace

class TestWindowWaits : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void otherProjectGoesAtTheCall_data();
    void otherProjectGoesAtTheCall();

private:
    // A member, so the directory the settings are written to outlasts both data rows.
    QTemporaryDir m_settingsDir;
};

void TestWindowWaits::initTestCase()
{
    // Both settings calls come before any window is built: setPath() has no effect on QSettings
    // objects that already exist.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsDir.path());
    registerFeatures();
}

void TestWindowWaits::otherProjectGoesAtTheCall_data()
{
    QTest::addColumn<bool>("bClose");
    QTest::newRow("File, Close Project") << true;
    QTest::newRow("Disconnect") << false;
}

void TestWindowWaits::otherProjectGoesAtTheCall()
{
    QFETCH(bool, bClose);
    TempAppDir appDir;
    QVERIFY(appDir.isValid());
    MsgBoxAnswers answers(QMessageBox::Discard);
    QTemporaryDir dir;
    // The port goes into c's device name and its LocalPort, and is probed again below to tell
    // whether c's server listens.
    const quint16 uPort = freeLoopbackTcpPort();
    QVERIFY(uPort);
    const QString strMarks = dir.filePath(QStringLiteral("marks.txt"));
    const QString strWake = dir.filePath(QStringLiteral("wake"));
    // Each mark ends in ';', so marks.txt reads "waiting;" while the loop runs and
    // "waiting;awake;" once the file wake has ended it. The timer started in connect() has wait()
    // as its handler.
    QVERIFY(writeText(dir.filePath(QStringLiteral("wait.js")),
                      "var h = so.fileOpen(so.projectDir() + '/marks.txt', 'w');\n"
                      "function mark(s) { so.fileWrite(h, s + ';'); }\n"
                      "function connect() { so.timerStartSingle(so.timerCreate('wait', ''), 0); }\n"
                      "function wait() {\n"
                      "  mark('waiting');\n"
                      "  while (!so.fileExists(so.projectDir() + '/wake')) so.sleep(10);\n"
                      "  mark('awake');\n"
                      "}\n"));
    QVERIFY(writeText(dir.filePath(QStringLiteral("b.nvp")),
                      "[Project]\nProjectName=b\n"
                      "[ConfigItem1]\nItemType=TestObject\nTitle=Waiter\nItemName=TestObject1\n"
                      "[TestObject1]\nTitle=Waiter\nScriptFileName=wait.js\n"));
    QVERIFY(writeText(dir.filePath(QStringLiteral("c.nvp")),
                      "[Project]\nProjectName=c\n"
                      "[ConfigItem1]\nItemType=ComObject\nTitle=Srv\nItemName=ComDevice1\n"
                      "[ComDevice1]\nTitle=Srv\nDeviceName=Srv"
                          + QByteArray::number(uPort)
                          + "\nDeviceType=Socket\nProtocol=Tcp\nMode=Server\n"
                            "LocalAddress=127.0.0.1\nLocalPort="
                          + QByteArray::number(uPort) + "\nOpenMode=ReadWrite\nActive=true\n"));

    MainWindow window({});
    ProjectManager *pManager = window.getProjectManager();
    // A QPointer turns null when the project is deleted, which is how the close row sees that c is
    // gone.
    QPointer<Project> pC = pManager->openProject(dir.filePath(QStringLiteral("c.nvp")));
    Project *pB = pManager->openProject(dir.filePath(QStringLiteral("b.nvp")));
    QVERIFY(pB && pC);
    pManager->connectProject(pC);
    // Shows that c's server accepts connections first; without this, the refused probe later would
    // prove nothing.
    int fd = connectLoopbackTcp(uPort);
    QVERIFY2(fd >= 0, "project c's server does not listen");
    ::close(fd);

    // Runs inside b's wait: the menus act on c there.
    bool bActed = false;
    // Results are kept in flags and checked after the wait: a failing QVERIFY in the lambda would
    // return from it before wake is written, leaving the script waiting.
    bool bDoneAtTheCall = false;
    bool bPortGiven = false;
    // Declared after the locals its lambda captures, so it is destroyed before them and no tick
    // can reach a dead one.
    QTimer driver;
    driver.setInterval(10);
    connect(&driver, &QTimer::timeout, this, [&]() {
        // The exact text means the script is in its loop; bActed lets only one of the repeating
        // ticks act.
        if (bActed || readFileBytes(strMarks) != "waiting;")
            return;
        bActed = true;
        pManager->setCurrentProject(pC);
        if (bClose) {
            window.form().actionCloseProject->trigger();
            // Read as soon as trigger() returns, so a deletion put off to a later event would fail
            // the row.
            bDoneAtTheCall = pC.isNull();
        } else {
            // The same slot connects and disconnects; c is connected here, so it disconnects.
            window.slotConnect();
            bDoneAtTheCall = !pC->isConnected();
        }
        const int fdProbe = connectLoopbackTcp(uPort);
        bPortGiven = fdProbe < 0;
        if (fdProbe >= 0)
            ::close(fdProbe);
        writeText(strWake, "1");
    });
    // Started before b connects, so ticks can already arrive during b's wait.
    driver.start();
    pManager->connectProject(pB);
    NORVEX_TRY_COMPARE(readFileBytes(strMarks), QByteArray("waiting;awake;"));
    QVERIFY(bActed);
    QVERIFY2(bDoneAtTheCall, bClose ? "c is still open" : "c is still connected");
    QVERIFY2(bPortGiven, "c's server still listens");
    pManager->disconnectProject(pB);
    // Null in the close row, where c is already gone.
    if (pC)
        pManager->disconnectProject(pC);
    QVERIFY(pManager->closeProjects());
}

QTEST_MAIN(TestWindowWaits)
#include "tst_windowwaits.moc"
