// The project manager without any widget of its own: opening, connecting,
// starting, stopping, disconnecting and closing a project with a real worker
// (a child process running cat), the signals a view follows, and messages
// between projects.

#include "common/recordingitem.h"

#include "common/chooseranswers.h"
#include "common/deadline.h"
#include "common/msgboxanswers.h"
#include "common/streamconnect.h"
#include "common/testfiles.h"
#include "configview/configitemfactory.h"
#include "configview/project.h"
#include "configview/projectmanager.h"
#include "core/globals.h"
#include "core/runningcode.h"
#include "core/settings.h"
#include "devices/comobject.h"
#include "devices/threadobjecthandle.h"

#include <QDir>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeWidgetItem>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <memory>

using Groups = QMap<QString, QVariantMap>;

namespace {

// A project named strName: a device item in front of a child process
// (strProgram, run through the shell when it holds a blank) and a logger.
Groups project(const QString &strName, const QString &strProgram = QStringLiteral("/bin/cat"))
{
    // ItemName of ConfigItem1 names the group ComDevice1, which links the device item to the
    // settings of its worker. Tests vary the project by replacing or removing that group in the
    // returned map before it is written. The logger's LogViewer1 has no group of its own.
    return Groups{{QStringLiteral("Project"), {{QStringLiteral("ProjectName"), strName}}},
                  {QStringLiteral("ComDevice1"),
                   {{QStringLiteral("DeviceType"), QStringLiteral("Process")},
                    {QStringLiteral("DeviceName"), strProgram},
                    {QStringLiteral("OpenMode"), QStringLiteral("ReadWrite")},
                    {QStringLiteral("Active"), true}}},
                  {QStringLiteral("ConfigItem1"),
                   {{QStringLiteral("ItemType"), QStringLiteral("ComObject")},
                    {QStringLiteral("ItemName"), QStringLiteral("ComDevice1")},
                    {QStringLiteral("Title"), QStringLiteral("Device")}}},
                  {QStringLiteral("ConfigItem2"),
                   {{QStringLiteral("ItemType"), QStringLiteral("LogViewerObject")},
                    {QStringLiteral("ItemName"), QStringLiteral("LogViewer1")},
                    {QStringLiteral("Title"), QStringLiteral("Logger")}}}};
}

// Gives the first item with this title. The result is null when no item has it, and also when the
// item found is not a RecordingItem.
RecordingItem *itemOf(Project *pProject, const QString &strTitle)
{
    for (ConfigItem *pItem : std::as_const(pProject->getConfigViewer()->m_lConfigItems)) {
        if (pItem->getTitle() == strTitle)
            return qobject_cast<RecordingItem *>(pItem);
    }
    return nullptr;
}

// An item that counts its reads of its settings; the one titled "Writer"
// writes a new title for the item of ConfigItem1 while it is made.
class CountingItem : public RecordingItem
{
    Q_OBJECT

public:
    // A virtual call from the base's constructor does not reach the override below, so the first
    // read has to be entered by hand in the body.
    CountingItem(ConfigScene *pScene, QList<ConfigItem *> *pItems, QString strFile, QString strKey)
        : RecordingItem(IT_FILTEROBJECT, pScene, pItems, strFile, strKey)
    {
        // The base's constructor read them once.
        m_iReads = 1;
        // Writes to the file through a Settings object of its own, after the item of ConfigItem1
        // has already read its title. That item now holds an outdated title, which the open has to
        // notice.
        if (getTitle() == QLatin1String("Writer"))
            Settings(strFile, QSettings::IniFormat)
                .setValue(QStringLiteral("ConfigItem1/Title"), QStringLiteral("Renamed by the writer"));
    }

    // Counts the reads made after construction, then lets the base do the reading.
    void readSettings() override
    {
        ++m_iReads;
        RecordingItem::readSettings();
    }

    int m_iReads = 0;
};

// Looks items up by settings key, because the writer changes the title of the first one during the
// test. The answer is -1 when the key is missing. The static_cast holds only in a project whose
// items were all made as CountingItem.
int readsOf(Project *pProject, const QString &strKey)
{
    for (ConfigItem *pItem : std::as_const(pProject->getConfigViewer()->m_lConfigItems)) {
        if (pItem->getSettingsKey() == strKey)
            return static_cast<CountingItem *>(pItem)->m_iReads;
    }
    return -1;
}

// Gives the worker of the project's first entry in the registry, or null when the project has no
// entry or that worker is not a ComObject.
ComObject *workerOf(Project *pProject)
{
    for (const ThreadObjectHandle &handle : std::as_const(g_lThreadObjectHandles)) {
        if (handle.m_pProject == pProject)
            return qobject_cast<ComObject *>(handle.m_pObject);
    }
    return nullptr;
}

} // namespace

// Each test drives a new ProjectManager through its public calls and watches the results in the
// items, the global worker registry, the signals and the files on disk. init() creates the
// manager, and cleanup() disconnects and closes what a test left open, so the registry must be
// empty again before the next test starts. Message boxes and file choosers are answered by helper
// objects that have to exist before the call that would open the dialog. The temporary directories
// are shared by all tests, which write their project files anew.
class TestProjectManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void runCycleWithRealWorker();
    void deletedItemsWorkerEndsAtTheDisconnect_data();
    void deletedItemsWorkerEndsAtTheDisconnect();
    void viewFollowsThroughSignals();
    void closingCurrentProjectClearsIt();
    void routingBetweenTwoProjects_data();
    void routingBetweenTwoProjects();
    void whatIsNoProjectIsRefused_data();
    void whatIsNoProjectIsRefused();
    void changesAreSavedOnlyWhenMade_data();
    void changesAreSavedOnlyWhenMade();
    void saveAsTakesTheFileAlong();
    void badValuesAreShownAtOpen();
    void itemsReadTheirSettingsOnceAtOpen_data();
    void itemsReadTheirSettingsOnceAtOpen();
    void runControlWhileItsCodeRuns_data();
    void runControlWhileItsCodeRuns();

private:
    QString file(const QString &strName) const { return m_dir.filePath(strName); }
    // strName in the temporary directory holding exactly these bytes.
    QString writeBytes(const QString &strName, const QByteArray &baContent) const
    {
        // Opened without the text flag, so CRLF and Latin-1 bytes reach the disk as given. A
        // failed write gives just a warning, and the path is returned all the same.
        const QString strFile = file(strName);
        QFile f(strFile);
        if (!f.open(QIODevice::WriteOnly) || f.write(baContent) != baContent.size())
            qWarning("cannot write %s", qPrintable(strFile));
        return strFile;
    }
    // A missing or unreadable file gives an empty array, the same as an empty file.
    static QByteArray readBytes(const QString &strFile)
    {
        QFile f(strFile);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Holds the user settings, apart from the project files in m_dir.
    QTemporaryDir m_settingsDir;
    QTemporaryDir m_dir;
    std::unique_ptr<ProjectManager> m_pManager;
};

void TestProjectManager::initTestCase()
{
    // The names, the default format and the path together decide which file a plain QSettings()
    // uses, so all are set before the first one is made. setPath() works per format; without the
    // Ini default the path set here would not apply to it.
    QCoreApplication::setOrganizationName(QStringLiteral("Velmorik"));
    QCoreApplication::setApplicationName(QStringLiteral("Norvex"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsDir.path());
    RecordingItem::registerAll();
}

void TestProjectManager::init()
{
    // Clears the settings in the temporary directory, so nothing a previous test stored there
    // carries over.
    QSettings().clear();
    // A worker left in the registry by the test before would spoil the counts below.
    QCOMPARE(g_lThreadObjectHandles.size(), 0);
    m_pManager = std::make_unique<ProjectManager>();
    // The constructor enters the manager in the global pointer; cleanup() checks that the
    // destructor takes it out again.
    QCOMPARE(g_pProjectManager, m_pManager.get());
}

void TestProjectManager::cleanup()
{
    // Set by changesAreSavedOnlyWhenMade(), and reset here so that a test which failed half way
    // does not leave the others in daemon mode.
    g_bDaemon = false;
    // Answers the question about unsaved changes, so closing does not wait for a user.
    MsgBoxAnswers discardAll(QMessageBox::Discard);
    m_pManager->disconnectAllProjects();
    QVERIFY(m_pManager->closeProjects());
    m_pManager.reset();
    QCOMPARE(g_pProjectManager, nullptr);
}

void TestProjectManager::runCycleWithRealWorker()
{
    // The child writes its pid, then becomes cat.
    const QString strScript = file(QStringLiteral("cat.sh"));
    {
        // The inner block closes the file before the script is run. A script still open for
        // writing could be incomplete, or refused by the system as busy.
        QFile script(strScript);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // exec replaces the shell but keeps its process id, so the number written by $$ is the id
        // of the running cat.
        script.write("#!/bin/sh\necho $$ > '" + file(QStringLiteral("cat.pid")).toUtf8() + "'\nexec cat\n");
    }
    // A file made by QFile is not executable, so the owner's right to run it is added.
    QFile::setPermissions(strScript, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(writeIniFile(file(QStringLiteral("p.nvp")), project(QStringLiteral("P"), strScript)));
    // Gives 0 while the pid file is missing, empty or not a number. Callers therefore wait until
    // the value is above 0.
    auto childPid = [this] {
        QFile pidFile(file(QStringLiteral("cat.pid")));
        return pidFile.open(QIODevice::ReadOnly) ? pidFile.readAll().trimmed().toLongLong() : 0;
    };
    Project *pProject = m_pManager->openProject(file(QStringLiteral("p.nvp")));
    QVERIFY(pProject);
    QVERIFY(g_lThreadObjectHandles.isEmpty()); // opening connects nothing

    // The result tells the state after the call: 1 for connected, 0 for disconnected. The second
    // connect below gives 1 as well, without adding another worker.
    QCOMPARE(m_pManager->connectProject(pProject), 1);
    QVERIFY(pProject->isConnected());
    QCOMPARE(g_lThreadObjectHandles.size(), 1);
    QCOMPARE(g_lThreadObjectHandles.first().m_iUsageCount, 1);
    RecordingItem *pDevice = itemOf(pProject, QStringLiteral("Device"));
    QVERIFY(pDevice->m_bDeviceStarted);
    // Connecting twice changes nothing.
    QCOMPARE(m_pManager->connectProject(pProject), 1);
    QCOMPARE(g_lThreadObjectHandles.size(), 1);

    // The worker is wired to its item: what cat echoes reaches the item.
    ComObject *pWorker = workerOf(pProject);
    QVERIFY(pWorker);
    pWorker->sendMessage(Message(QString(), QString(), QDateTime::currentDateTime(), QStringLiteral("ping"), QString()));
    // The echo arrives later and may come in pieces, so the received parts are joined before the
    // search.
    NORVEX_TRY_VERIFY(pDevice->m_lReceived.join(QString()).contains(QStringLiteral("ping")));
    NORVEX_TRY_VERIFY(childPid() > 0);

    // Starting and stopping act on the items of a connected project; the logger shows that items
    // without a worker are reached too.
    m_pManager->startProject(pProject);
    QVERIFY(pProject->isSimulationStarted());
    QVERIFY(itemOf(pProject, QStringLiteral("Logger"))->m_bSimulationStarted);
    m_pManager->stopProject(pProject);
    QVERIFY(!pProject->isSimulationStarted());
    QVERIFY(!itemOf(pProject, QStringLiteral("Logger"))->m_bSimulationStarted);

    // Disconnecting ends the worker and its child.
    const qint64 iFirstChild = childPid();
    QVERIFY(processAlive(iFirstChild));
    QCOMPARE(m_pManager->disconnectProject(pProject), 0);
    QVERIFY(!pProject->isConnected());
    QVERIFY(!pDevice->m_bDeviceStarted);
    QVERIFY(g_lThreadObjectHandles.isEmpty());
    // The end of the process is waited for, as it may come a moment after the call returns.
    NORVEX_TRY_VERIFY(!processAlive(iFirstChild));

    // Connected again and closed while running: the worker and its child go.
    QVERIFY(QFile::remove(file(QStringLiteral("cat.pid"))));
    QCOMPARE(m_pManager->connectProject(pProject), 1);
    m_pManager->startProject(pProject);
    NORVEX_TRY_VERIFY(childPid() > 0);
    const qint64 iChild = childPid();
    QVERIFY(processAlive(iChild));
    MsgBoxAnswers discard(QMessageBox::Discard);
    // Called without a stop or disconnect before it, so closing has to do both jobs itself: the
    // project leaves the list, its registry entry goes and the child ends.
    QVERIFY(m_pManager->closeProject(pProject));
    QVERIFY(m_pManager->m_lProjects.isEmpty());
    QVERIFY(g_lThreadObjectHandles.isEmpty());
    NORVEX_TRY_VERIFY(!processAlive(iChild));
}

void TestProjectManager::deletedItemsWorkerEndsAtTheDisconnect_data()
{
    QTest::addColumn<bool>("server");
    QTest::newRow("a TCP server gives its port back") << true;
    QTest::newRow("a child process ends") << false;
}

// Deletes the item of a connected project and checks that its worker still ends at the disconnect,
// seen from outside: the port can be bound again, or the process is gone.
void TestProjectManager::deletedItemsWorkerEndsAtTheDisconnect()
{
    QFETCH(bool, server);
    const quint16 uPort = freeLoopbackTcpPort();
    // Tries to listen on the port. The probe is destroyed on return and gives the port back, so
    // the check itself does not occupy it.
    const auto portFree = [uPort] {
        QTcpServer probe;
        return probe.listen(QHostAddress::LocalHost, uPort);
    };
    const QString strScript = file(QStringLiteral("child.sh"));
    QVERIFY(writeProgramFile(
        strScript, "#!/bin/sh\necho $$ > '" + file(QStringLiteral("child.pid")).toUtf8() + "'\nexec cat\n", true));
    const auto childPid = [this] {
        QFile pidFile(file(QStringLiteral("child.pid")));
        return pidFile.open(QIODevice::ReadOnly) ? pidFile.readAll().trimmed().toLongLong() : 0;
    };
    Groups groups = project(QStringLiteral("P"), strScript);
    // Replaces the whole group, so no key of the process device is left behind. The item in front
    // of it stays the same, and the script written above goes unused in this row.
    if (server)
        groups[QStringLiteral("ComDevice1")] = {{QStringLiteral("DeviceType"), QStringLiteral("Socket")},
                                                {QStringLiteral("Protocol"), QStringLiteral("Tcp")},
                                                {QStringLiteral("Mode"), QStringLiteral("Server")},
                                                {QStringLiteral("LocalAddress"), QStringLiteral("127.0.0.1")},
                                                {QStringLiteral("LocalPort"), int(uPort)},
                                                {QStringLiteral("OpenMode"), QStringLiteral("ReadWrite")},
                                                {QStringLiteral("Active"), true}};
    QVERIFY(writeIniFile(file(QStringLiteral("p.nvp")), groups));
    Project *pProject = m_pManager->openProject(file(QStringLiteral("p.nvp")));
    QVERIFY(pProject);
    QCOMPARE(m_pManager->connectProject(pProject), 1);
    QCOMPARE(g_lThreadObjectHandles.size(), 1);
    qint64 iChild = 0;
    if (server) {
        NORVEX_TRY_VERIFY(!portFree());
    } else {
        // The assignment is part of the condition that is tried again, so iChild keeps the very
        // value that ended the wait.
        NORVEX_TRY_VERIFY((iChild = childPid()) > 0);
        QVERIFY(processAlive(iChild));
    }

    // The item goes while connected; its worker goes with the next disconnect.
    QPointer<RecordingItem> pDevice = itemOf(pProject, QStringLiteral("Device"));
    pProject->getConfigViewer()->deleteConfigItem(pDevice);
    // Delivers pending deferred deletions right away. Without it the item could still exist when
    // the next line expects the QPointer to be null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!pDevice);
    // The item that used the worker is gone by now, so the disconnect has to find the worker
    // without its help.
    QCOMPARE(m_pManager->disconnectProject(pProject), 0);
    QVERIFY(g_lThreadObjectHandles.isEmpty());
    if (server)
        NORVEX_TRY_VERIFY(portFree());
    else
        NORVEX_TRY_VERIFY(!processAlive(iChild));

    // A later connect finds nothing of it.
    QCOMPARE(m_pManager->connectProject(pProject), 1);
    QVERIFY(g_lThreadObjectHandles.isEmpty());
}

void TestProjectManager::viewFollowsThroughSignals()
{
    // A view gets each new project before its items load, so it can give the
    // project its tree entry; it sees the connected state and the closing.
    QVERIFY(writeIniFile(file(QStringLiteral("p.nvp")), project(QStringLiteral("P"))));
    QTreeWidgetItem *pEntry = nullptr;
    // Starts with the opposite of the expected value, so the check below also fails when the
    // signal never comes. bViewClosedWhenClosing starts as false for the same reason.
    bool bViewOpenWhenAdded = true;
    connect(m_pManager.get(), &ProjectManager::signalProjectAdded, this, [&](Project *pProject) {
        bViewOpenWhenAdded = pProject->getConfigViewer() != nullptr;
        pEntry = new QTreeWidgetItem(QStringList{pProject->getProjectName()});
        pProject->setProjectTreeItem(pEntry);
    });
    QList<bool> lConnected;
    connect(m_pManager.get(), &ProjectManager::signalConnectedChanged, this,
            [&](Project *, bool bConnected) { lConnected.append(bConnected); });
    bool bViewClosedWhenClosing = false;
    connect(m_pManager.get(), &ProjectManager::signalProjectClosing, this, [&](Project *pProject) {
        bViewClosedWhenClosing = !pProject->getConfigViewer();
        // The project lets go of the entry before it is deleted. The entry belongs to no tree
        // widget, so deleting it is up to this handler.
        pProject->setProjectTreeItem(nullptr);
        delete pEntry;
        pEntry = nullptr;
    });
    QSignalSpy spyClicked(m_pManager.get(), &ProjectManager::signalProjectClicked);

    Project *pProject = m_pManager->openProject(file(QStringLiteral("p.nvp")));
    QVERIFY(pProject);
    QVERIFY(!bViewOpenWhenAdded);
    QCOMPARE(pProject->getProjectTreeItem(), pEntry);
    QCOMPARE(pEntry->text(0), QStringLiteral("P"));
    QCOMPARE(m_pManager->getSelectedProject(), pProject);
    // Without a main window the opened project itself is announced.
    QCOMPARE(spyClicked.size(), 1);
    // The signal's argument travels as a QVariant and is turned back into the project pointer for
    // the comparison.
    QCOMPARE(spyClicked.first().first().value<Project *>(), pProject);

    m_pManager->connectProject(pProject);
    m_pManager->disconnectProject(pProject);
    // One change for each call: true from the connect, false from the disconnect.
    QCOMPARE(lConnected, (QList<bool>{true, false}));

    MsgBoxAnswers discard(QMessageBox::Discard);
    // Null stands for the selected project, which is the one just opened.
    QVERIFY(m_pManager->closeProject(nullptr)); // the selected one
    QVERIFY(bViewClosedWhenClosing);
    QVERIFY(!pEntry);
    QVERIFY(!m_pManager->getSelectedProject());
}

// Closing another project leaves the current one alone. Closing the current one sets it to null,
// so no pointer to a closed project remains.
void TestProjectManager::closingCurrentProjectClearsIt()
{
    QVERIFY(writeIniFile(file(QStringLiteral("a.nvp")), project(QStringLiteral("A"))));
    QVERIFY(writeIniFile(file(QStringLiteral("b.nvp")), project(QStringLiteral("B"))));
    Project *pA = m_pManager->openProject(file(QStringLiteral("a.nvp")));
    Project *pB = m_pManager->openProject(file(QStringLiteral("b.nvp")));
    m_pManager->setCurrentProject(pA);
    MsgBoxAnswers discard(QMessageBox::Discard);
    QVERIFY(m_pManager->closeProject(pB));
    QCOMPARE(m_pManager->getCurrentProject(), pA);
    QVERIFY(m_pManager->closeProject(pA));
    QCOMPARE(m_pManager->getCurrentProject(), nullptr);
}

void TestProjectManager::routingBetweenTwoProjects_data()
{
    QTest::addColumn<QString>("targetProject");
    QTest::addColumn<QStringList>("reached");
    QTest::newRow("other project") << "B" << QStringList{"B"};
    QTest::newRow("BROADCAST") << "BROADCAST" << QStringList{"A", "B"};
    // A message addressed by name to the project that sends it does not come back to its logger,
    // whereas BROADCAST includes the sender.
    QTest::newRow("own project") << "A" << QStringList{};
}

// Sends one message from project A and collects the names of the projects whose logger received
// it. A row for "B" must give just B.
void TestProjectManager::routingBetweenTwoProjects()
{
    QFETCH(QString, targetProject);
    QFETCH(QStringList, reached);
    QList<Project *> lProjects;
    for (const char *pszName : {"A", "B"}) {
        const QString strFile = file(QLatin1String(pszName) + QStringLiteral(".nvp"));
        Groups groups = project(QLatin1String(pszName));
        // No project is connected in this test, so the settings of a device are not needed.
        groups.remove(QStringLiteral("ComDevice1"));
        QVERIFY(writeIniFile(strFile, groups));
        lProjects << m_pManager->openProject(strFile);
    }
    Message msg(QStringLiteral("Script"), QStringLiteral("Logger"), QDateTime::currentDateTime(), QStringLiteral("hi"),
                QString());
    // The target project is the one field set after construction. The loop below expects "A" as
    // source project, the name of the project whose sendMessage() is used.
    msg.m_strTargetProject = targetProject;
    lProjects.first()->sendMessage(msg);
    // Delivered from the manager's queue.
    QCoreApplication::sendPostedEvents(m_pManager.get(), QEvent::MetaCall);
    QStringList lReached;
    // The projects are visited in the order they were opened, so the collected names come out as
    // A, B whatever the order of delivery.
    for (Project *pProject : std::as_const(lProjects)) {
        for (const Message &received : std::as_const(itemOf(pProject, QStringLiteral("Logger"))->m_lMessages)) {
            QCOMPARE(received.m_strSourceProject, QStringLiteral("A"));
            lReached << pProject->getProjectName();
        }
    }
    QCOMPARE(lReached, reached);
}

void TestProjectManager::whatIsNoProjectIsRefused_data()
{
    QTest::addColumn<QByteArray>("content"); // "<dir>": a directory, "<none>": no file
    QTest::addColumn<QString>("reason");
    // Looks random but is the same in every run: the first bytes are 13, 151 and 38. As 251 is a
    // prime and the array is longer, all values from 0 to 250 occur, zero bytes included. The
    // first byte is not '<', so the content is not taken for one of the markers.
    QByteArray baRandom(4096, '\0');
    for (int i = 0; i < baRandom.size(); ++i)
        baRandom[i] = char((i * 7919 + 13) % 251);
    QTest::newRow("random bytes") << baRandom << "is not a project file: it holds binary data";
    QTest::newRow("no [Project] group") << QByteArray("[ConfigItem1]\nItemType=ComObject\n")
                                        << "is not a project file: it has no [Project] group";
    QTest::newRow("a missing file") << QByteArray("<none>") << "does not exist.";
    QTest::newRow("a directory") << QByteArray("<dir>") << "is a directory, not a project file.";
    // The real reason, never "does not exist", and nothing waits for a writer.
    QTest::newRow("a named pipe nobody writes") << QByteArray("<fifo>") << "is a named pipe, not a project file.";
    QTest::newRow("an endless device") << QByteArray("<zero>") << "is a character device, not a project file.";
    // The expected reason is built from the system's own text for ELOOP, so the row holds under
    // any language setting of the C library.
    QTest::newRow("a link to itself")
        << QByteArray("<loop>")
        << QStringLiteral("cannot be opened: %1.").arg(QString::fromLocal8Bit(std::strerror(ELOOP)));
}

// Turns the content of a row into something at strFile: a marker in angle brackets selects a
// directory, a pipe or a link, while other content is written as it is. The open must then fail
// with one box and leave the place as it was.
void TestProjectManager::whatIsNoProjectIsRefused()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    // A directory of its own, so the listing at the end shows nothing but what this row and the
    // open put there.
    QTemporaryDir dir;
    const QString strFile = dir.filePath(QStringLiteral("bad.nvp"));
    if (content == "<dir>") {
        QVERIFY(QDir().mkpath(strFile));
    } else if (content == "<fifo>") {
        QVERIFY(makeNamedPipe(strFile));
    } else if (content == "<zero>") {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), strFile));
    } else if (content == "<loop>") {
        // The link points to its own path, so following it never ends and the system reports
        // ELOOP.
        QVERIFY(QFile::link(strFile, strFile));
    } else if (content != "<none>") {
        QFile f(strFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    MsgBoxAnswers answers;
    QCOMPARE(m_pManager->openProject(strFile), nullptr);
    QVERIFY(m_pManager->m_lProjects.isEmpty());
    // One warning, with the file and the reason.
    QCOMPARE(answers.boxes().size(), 1);
    QCOMPARE(answers.boxes().first().strTitle, QStringLiteral("Open Project"));
    QVERIFY2(answers.boxes().first().strText.contains(strFile) && answers.boxes().first().strText.contains(reason),
             qPrintable(answers.boxes().first().strText));
    const bool bFile = !content.startsWith('<');
    // Compared for ordinary files only. Reading the pipe would wait for a writer, and reading the
    // endless device would never finish.
    if (bFile)
        QCOMPARE(readBytes(strFile), content);
    // Hidden and System are needed to see dot files, pipes, devices and broken links. The
    // comparison thus also finds a lock file, a temporary copy or a new project file left by the
    // refused open. Directories are not listed, hence the empty list for "<dir>".
    const QStringList lFiles = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    QCOMPARE(lFiles, content == "<dir>" || content == "<none>" ? QStringList() : QStringList{"bad.nvp"});
}

void TestProjectManager::changesAreSavedOnlyWhenMade_data()
{
    QTest::addColumn<bool>("daemon");
    QTest::addColumn<bool>("change");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("saved");
    QTest::newRow("daemon, nothing changed") << true << false << int(QMessageBox::Save) << false;
    QTest::newRow("daemon, a change is kept") << true << true << int(QMessageBox::Save) << true;
    // The answer is Save although no box is expected; a question asked by mistake would show up in
    // the count of boxes.
    QTest::newRow("window, nothing changed: no question") << false << false << int(QMessageBox::Save) << false;
    QTest::newRow("window, a change saved") << false << true << int(QMessageBox::Save) << true;
    QTest::newRow("window, a change discarded") << false << true << int(QMessageBox::Discard) << false;
}

// Opens a hand-written file, runs it once, changes a title if the row says so, then saves and
// closes. The bytes on disk afterwards show whether the program wrote the file.
void TestProjectManager::changesAreSavedOnlyWhenMade()
{
    QFETCH(bool, daemon);
    QFETCH(bool, change);
    QFETCH(int, answer);
    QFETCH(bool, saved);
    g_bDaemon = daemon;
    // Written by hand: a comment, CRLF, Latin-1, the keys the program fills in left out.
    const QByteArray baContent = "; mine\r\n[Project]\r\nProjectName=Pr\xfc"
                                 "fstand\r\n[ConfigItem1]\r\n"
                                 "ItemType=ComObject\r\nItemName=ComDevice1\r\nTitle=Ger\xe4t\r\n"
                                 "Position=@Point(10 20)\r\n";
    // The literal above is split after \xfc because the following f is a hex digit too and would
    // be read as part of the same escape.
    const QString strFile = writeBytes(QStringLiteral("p.nvp"), baContent);
    Project *pProject = m_pManager->openProject(strFile);
    QVERIFY(pProject);
    // The Latin-1 byte 0xfc has to arrive as U+00FC; read as UTF-8 it would be an invalid sequence
    // and the name would differ.
    QCOMPARE(pProject->getProjectName(), QStringLiteral("Pr\u00fcfstand"));
    QCOMPARE(itemOf(pProject, QStringLiteral("Ger\u00e4t"))->getTitle(), QStringLiteral("Ger\u00e4t"));
    // A full run without an edit, to show that connecting, starting and stopping do not count as a
    // change.
    m_pManager->connectProject(pProject);
    m_pManager->startProject(pProject);
    m_pManager->stopProject(pProject);
    if (change)
        itemOf(pProject, QStringLiteral("Ger\u00e4t"))->setTitle(QStringLiteral("Ger\u00e4t 2"));
    MsgBoxAnswers answers{QMessageBox::StandardButton(answer)};
    QVERIFY(m_pManager->saveProjects());
    QVERIFY(m_pManager->closeProjects());
    // One question comes only in window mode with a change, even though both saving and closing
    // are called. A daemon keeps the change without asking.
    QCOMPARE(answers.boxes().size(), !daemon && change ? 1 : 0);
    const QByteArray baAfter = readBytes(strFile);
    if (!saved) {
        // Byte for byte, so a file that was merely reordered or given other line ends would fail.
        QCOMPARE(baAfter, baContent);
    } else {
        // The changed line in Latin-1, every other line as it was; what the
        // program filled in comes along.
        QVERIFY2(baAfter.startsWith("; mine\r\n[Project]\r\nProjectName=Pr\xfc"
                                    "fstand\r\n"),
                 baAfter.constData());
        QVERIFY(baAfter.contains("\r\nTitle=Ger\xe4t 2\r\nPosition=@Point(10 20)\r\n"));
        // Keys the file did not have are added when it is written, and with the same CRLF line
        // ends.
        QVERIFY2(baAfter.contains("\r\nTitlePosition=") && baAfter.contains("\r\nActive=true\r\n"),
                 baAfter.constData());
        QVERIFY(!baAfter.contains("\n\n"));
    }
}

// The read that follows the open (and the connect of a project started as it
// opens) asks only the items whose settings changed since they read them; a
// change made while the items were made is still seen there. A later connect
// reads them all.
void TestProjectManager::itemsReadTheirSettingsOnceAtOpen_data()
{
    QTest::addColumn<bool>("start");
    QTest::addColumn<QList<int>>("reads");
    // The item made before the writer and the writer itself read again.
    QTest::newRow("opened") << false << QList<int>{2, 2, 1};
    // The connect that belongs to this open adds no read. The first item has 1 from its
    // construction and 1 after the writer changed its title; the last one was made after that
    // change and stays at 1.
    QTest::newRow("opened and started") << true << QList<int>{2, 2, 1};
}

void TestProjectManager::itemsReadTheirSettingsOnceAtOpen()
{
    QFETCH(bool, start);
    QFETCH(QList<int>, reads);
    // Makes every FilterObject a CountingItem, which readsOf() relies on for its cast.
    ConfigItemFactory::registerKind(
        ConfigItem::IT_FILTEROBJECT,
        [](ConfigScene *pScene, QList<ConfigItem *> *pItems, QString strFile, QString strKey) -> ConfigItem * {
            return new CountingItem(pScene, pItems, strFile, strKey);
        });
    const auto restore = qScopeGuard([] { RecordingItem::registerAll(); });
    const QString strFile = writeBytes(QStringLiteral("p.nvp"),
                                       "[Project]\nProjectName=P\n"
                                       "[ConfigItem1]\nItemType=FilterObject\nTitle=First\n"
                                       "[ConfigItem2]\nItemType=FilterObject\nTitle=Writer\n"
                                       "[ConfigItem3]\nItemType=FilterObject\nTitle=Last\n");
    // The prefix in front of the path asks for a start right after opening, so the project is
    // already connected when openProject() returns.
    Project *pProject = m_pManager->openProject((start ? QStringLiteral("--start:") : QString()) + strFile);
    QVERIFY(pProject);
    QCOMPARE(pProject->isConnected(), start);
    const QStringList lKeys{QStringLiteral("ConfigItem1"), QStringLiteral("ConfigItem2"),
                            QStringLiteral("ConfigItem3")};
    for (int i = 0; i < lKeys.size(); ++i)
        QCOMPARE(readsOf(pProject, lKeys.at(i)), reads.at(i));
    // Finding the item under its new title shows that the second read really took the changed
    // value, not just that it happened.
    QVERIFY(itemOf(pProject, QStringLiteral("Renamed by the writer")));

    m_pManager->disconnectProject(pProject);
    // A separate connect reads all items once more: 2, 2, 1 becomes 3, 3, 2. In the row without a
    // start, the disconnect before it finds an unconnected project and adds no read.
    m_pManager->connectProject(pProject);
    for (int i = 0; i < lKeys.size(); ++i)
        QCOMPARE(readsOf(pProject, lKeys.at(i)), reads.at(i) + 1);
}

void TestProjectManager::runControlWhileItsCodeRuns_data()
{
    // The asks, in order: D a disconnect, C a connect.
    QTest::addColumn<QString>("strAsks");
    // The connected states the project goes through once its code returned
    // ("0" disconnected, "1" connected).
    QTest::addColumn<QString>("strChanges");
    // In each row the project begins connected, so a first change of "1" can never occur.
    QTest::newRow("disconnect") << "D" << "0";
    QTest::newRow("disconnect, connect: connected again") << "DC" << "01";
    QTest::newRow("disconnect, connect, disconnect: the later ask wins") << "DCD" << "0";
    QTest::newRow("disconnect twice, connect") << "DDC" << "01";
    // Repeated pairs are not played back one by one: four asks end in one disconnect and one
    // connect, "01" and not "0101".
    QTest::newRow("disconnect, connect, twice") << "DCDC" << "01";
}

// Run control asked for while code of the connected project runs on the stack
// (a script's wait serves the call): nothing happens under that code, each ask
// answers the project as connected, and once the code returned the disconnect
// is carried out, followed by a connect asked for after it.
void TestProjectManager::runControlWhileItsCodeRuns()
{
    QFETCH(QString, strAsks);
    QFETCH(QString, strChanges);
    QVERIFY(writeIniFile(file(QStringLiteral("p.nvp")), project(QStringLiteral("P"))));
    Project *pProject = m_pManager->openProject(file(QStringLiteral("p.nvp")));
    QVERIFY(pProject);
    QCOMPARE(m_pManager->connectProject(pProject), 1);
    // Created after the first connect, so that one is not among the recorded changes.
    QSignalSpy changes(m_pManager.get(), &ProjectManager::signalConnectedChanged);
    {
        // Marks code of the project as running for as long as this block lasts. The end of the
        // block is what lets the postponed asks be carried out.
        const RunningCode::Frame frame(pProject);
        for (const QChar cAsk : std::as_const(strAsks)) {
            const int iConnected = cAsk == QLatin1Char('D') ? m_pManager->disconnectProject(pProject)
                                                            : m_pManager->connectProject(pProject);
            // Still 1 for a disconnect, because the state has not changed yet.
            QCOMPARE(iConnected, 1);
        }
        QVERIFY(pProject->isConnected());
        QCOMPARE(changes.size(), 0);
    }
    // Joins the recorded states into a string: signals with false and then true give "01". The
    // state is the second argument, after the project.
    const auto changed = [&changes]() {
        QString str;
        for (const QList<QVariant> &lArgs : std::as_const(changes))
            str += lArgs.at(1).toBool() ? QLatin1Char('1') : QLatin1Char('0');
        return str;
    };
    // The postponed work is done after the block, not at its closing brace, so the result is
    // waited for.
    NORVEX_TRY_COMPARE(changed(), strChanges);
    // The last character is the final state; the worker count and the device item below have to
    // agree with it.
    QCOMPARE(pProject->isConnected(), strChanges.endsWith(QLatin1Char('1')));
    // Connected again, the worker runs for its items as after any connect.
    QCOMPARE(g_lThreadObjectHandles.size(), pProject->isConnected() ? 1 : 0);
    QCOMPARE(itemOf(pProject, QStringLiteral("Device"))->m_bDeviceStarted, pProject->isConnected());
}

void TestProjectManager::saveAsTakesTheFileAlong()
{
    const QByteArray baContent = "; mine\n[Project]\nProjectName=P\n[Notes]\nseen=yes\n";
    const QString strFile = writeBytes(QStringLiteral("p.nvp"), baContent);
    Project *pProject = m_pManager->openProject(strFile);
    QVERIFY(pProject);
    // An edit not yet saved. It has to appear in the new file and stay out of the old one.
    pProject->setProjectName(QStringLiteral("Q"));
    const QString strOther = file(QStringLiteral("other.nvp"));
    ChooserAnswers chooser(strOther);
    // Works on the selected project, which is the one just opened; the chooser above supplies the
    // new path in place of a user.
    m_pManager->saveSelectedProjectAs();
    QCOMPARE(pProject->getFileName(), strOther);
    const QByteArray baOther = readBytes(strOther);
    QVERIFY2(baOther.startsWith("; mine\n[Project]\nProjectName=Q\n"), baOther.constData());
    // The comment and the group [Notes], which no item uses, come along, so the new file is a copy
    // with the edit applied and not just the values the program knows.
    QVERIFY(baOther.contains("[Notes]\nseen=yes\n"));
    QCOMPARE(readBytes(strFile), baContent);
    // The project goes on on the new file: nothing changed since.
    QVERIFY(!pProject->changed());
    QCOMPARE(Settings(strOther, QSettings::IniFormat).value(QStringLiteral("Project/ProjectName")).toString(),
             QStringLiteral("Q"));
}

void TestProjectManager::badValuesAreShownAtOpen()
{
    const QString strFile = writeBytes(QStringLiteral("p.nvp"),
                                       "[Project]\nProjectName=P\n[ConfigItem1]\nItemType=ComObject\n"
                                       "ItemName=ComDevice1\nItemName=ComDevice2\nTitle=T\n");
    MsgBoxAnswers answers;
    Project *pProject = m_pManager->openProject(strFile);
    QVERIFY(pProject);
    // A doubled key does not stop the open: the project is there, and one box tells about the
    // value.
    QCOMPARE(answers.boxes().size(), 1);
    QCOMPARE(answers.boxes().first().strTitle, QStringLiteral("Open Project"));
    QCOMPARE(
        answers.boxes().first().strText,
        QStringLiteral("Values of %1 that are not used as written:\n"
                       "ConfigItem1/ItemName: given 2 times (lines 5, 6: ComDevice1, ComDevice2), using ComDevice2")
            .arg(strFile));
    // Once: connecting does not show it again.
    m_pManager->connectProject(pProject);
    QCOMPARE(answers.boxes().size(), 1);
}

QTEST_MAIN(TestProjectManager)
#include "tst_projectmanager.moc"
