// Walks that call into items, windows, projects and workers while what they
// call may add or delete what is walked (a script's wait serves events, so a
// hook's timer can open log viewers, delete an item, close a window or a
// project, or open and close workers): nothing is called once it is gone,
// everything that was there when the walk began and is still there is called
// once, in order, and what came meanwhile is left for the next walk.

#include "common/msgboxanswers.h"
#include "common/recordingitem.h"
#include "common/testfiles.h"
#include "configview/childwindow.h"
#include "configview/childwindowfactory.h"
#include "configview/configitemfactory.h"
#include "configview/project.h"
#include "configview/projectmanager.h"
#include "core/globals.h"
#include "devices/threadobjecthandle.h"
#include "devices/workerobject.h"

#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>
#include <utility>

using Groups = QMap<QString, QVariantMap>;

namespace {

// What the items, windows and workers were called for, "<name>:<walk>", in order.
QStringList g_lJournal;
// One edit, run by the first call of a walk on the named one.
struct Hook
{
    // The name exactly as arrive() gets it: "P/ConfigItem2" for an item, "P/ConfigItem6#window"
    // for a window, "W1" for a worker.
    QString strName;
    QString strWalk;
    // Empty while no edit is armed and again once arrive() has run it, so the tests take an empty
    // function as proof that the hook was reached.
    std::function<void()> fnEdit;
};
Hook g_hook;
// Calls the edit itself makes (a project it closes stops its items) are not the walk's.
bool g_bEditing = false;

// Journals the call before it runs the edit, so a hooked object is on record even when the edit
// deletes it. strName may refer to a member of that object, as it does for windows and workers,
// and so must not be read once fnEdit() has started.
void arrive(const QString &strName, const char *pszWalk)
{
    if (g_bEditing)
        return;
    g_lJournal.append(strName + QLatin1Char(':') + QLatin1String(pszWalk));
    if (g_hook.fnEdit && g_hook.strName == strName && g_hook.strWalk == QLatin1String(pszWalk)) {
        // Taken out of the hook before it runs, so the edit happens once even if the same name is
        // called again for the same walk. The local copy keeps the captures alive meanwhile.
        const std::function<void()> fnEdit = std::exchange(g_hook.fnEdit, {});
        g_bEditing = true;
        fnEdit();
        g_bEditing = false;
    }
}

// The names called for strWalk, in order; windows only with bWindows.
QStringList walked(const QString &strWalk, bool bWindows = false)
{
    QStringList l;
    // The colon belongs to the match: without it "connect" would also find "disconnect". It is cut
    // off with the walk, so "P/ConfigItem2:connect" loses 8 characters and gives "P/ConfigItem2".
    for (const QString &strEntry : std::as_const(g_lJournal)) {
        if (strEntry.endsWith(QLatin1Char(':') + strWalk)
            && bWindows == strEntry.contains(QLatin1String("#window")))
            l.append(strEntry.chopped(strWalk.size() + 1));
    }
    return l;
}

// A null project gives an empty name, so an item without one is journaled as "/ConfigItem1".
QString projectName(const Project *pProject)
{
    return pProject ? pProject->getProjectName() : QString();
}

// The user-form window of a hook item: started and stopped with its project's simulation.
class HookWindow : public ChildWindow
{
    Q_OBJECT

public:
    // The name is put together once, so later calls need neither the item nor the project. The
    // "#window" at its end is what walked() uses to keep windows apart from their items, which are
    // called for the same walks.
    HookWindow(Project *pProject, ConfigItem *pConfigItem, QString strKey)
        : ChildWindow(pProject, pConfigItem, strKey)
        , m_strName(projectName(pProject) + QLatin1Char('/') + (pConfigItem ? pConfigItem->getSettingsKey() : strKey)
                    + QStringLiteral("#window"))
    {
    }

    void startSimulation() override { arrive(m_strName, "startSimulation"); }
    void stopSimulation() override { arrive(m_strName, "stopSimulation"); }
    void processCommand(const Message &) override {}
    void processMessage(const Message &) override {}
    void processResponse(const Message &) override {}

private:
    const QString m_strName;
};

// An item that notes each call of the walks, "<project>/<settings key>"; a
// user-form item opens its window and deletes it with itself.
class HookItem : public RecordingItem
{
    Q_OBJECT

public:
    // The window is asked for while the item is being built, through the factory entry that
    // registerAll() sets; items of the other kinds open none.
    HookItem(ItemType eItemType, ConfigScene *pScene, QList<ConfigItem *> *pItems, QString strFile, QString strKey)
        : RecordingItem(eItemType, pScene, pItems, strFile, strKey)
    {
        if (m_pProject && eItemType == IT_USERINTERFACEOBJECT)
            m_pChildWindow = m_pProject->openChildWindow(ChildWindowFactory::WK_USERINTERFACE, this);
    }
    ~HookItem() override { delete m_pChildWindow; }

    static void registerAll()
    {
        // The recording classes go in first and are then replaced kind by kind. In the other order
        // they would take the place of the HookItem creators and nothing would reach the journal.
        RecordingItem::registerAll();
        for (const ConfigItemKind &kind : ConfigItemFactory::kinds()) {
            const ItemType eItemType = kind.eItemType;
            // Each lambda holds its own kind, because a creator is not told which kind it is
            // called for. Kinds that have no item class refuse a creator by returning false, which
            // is ignored here.
            ConfigItemFactory::registerKind(eItemType, [eItemType](ConfigScene *pScene, QList<ConfigItem *> *pItems,
                                                                    QString strFile, QString strKey) -> ConfigItem * {
                return new HookItem(eItemType, pScene, pItems, strFile, strKey);
            });
        }
        ChildWindowFactory::registerKind(ChildWindowFactory::WK_USERINTERFACE,
                                         [](Project *pProject, ConfigItem *pConfigItem, QString strKey) -> ChildWindow * {
                                             return new HookWindow(pProject, pConfigItem, strKey);
                                         });
    }

    // Put together at each call from the project's current name, while a window keeps the name it
    // was built with.
    QString name() const { return projectName(m_pProject) + QLatin1Char('/') + m_strSettingsKey; }

    // Each notes the call last: the edit may delete this item.
    void setFileName(QString strFileName) override
    {
        RecordingItem::setFileName(strFileName);
        arrive(name(), "setFileName");
    }
    void readSettings() override
    {
        RecordingItem::readSettings();
        arrive(name(), "readSettings");
    }
    void connectSignalFromDevice() override
    {
        RecordingItem::connectSignalFromDevice();
        arrive(name(), "connect");
    }
    void disconnectSignalFromDevice() override
    {
        RecordingItem::disconnectSignalFromDevice();
        arrive(name(), "disconnect");
    }
    // From here on the base class is not called, the call is only journaled. The started flags
    // that viewWalks() checks are therefore not set by these overrides.
    void startDevice() override { arrive(name(), "startDevice"); }
    void stopDevice() override { arrive(name(), "stopDevice"); }
    void startSimulation() override { arrive(name(), "startSimulation"); }
    void stopSimulation() override { arrive(name(), "stopSimulation"); }
    // Journaled under the name of the Project method that viewWalks() calls. A batch counts as one
    // call, whatever number of messages it holds.
    void receiveMessages(const MessageBatch &) override { arrive(name(), "receiveMessage"); }
};

// A registry worker that notes the run-control calls made on it.
class HookWorker : public QObject, public WorkerObject
{
    Q_OBJECT

public:
    HookWorker(const QString &strName, Project *pProject)
        : m_strName(strName)
        , m_pProject(pProject)
    {
    }

    // Reports success without opening anything; only the four run-control calls below leave a
    // trace.
    bool open(QString) override { return true; }
    void close() override {}
    void startDevice() override { arrive(m_strName, "startDevice"); }
    void stopDevice() override { arrive(m_strName, "stopDevice"); }
    void startSimulation() override { arrive(m_strName, "startSimulation"); }
    void stopSimulation() override { arrive(m_strName, "stopSimulation"); }
    QString errorString() const override { return QString(); }
    Project *project() const override { return m_pProject; }

private:
    const QString m_strName;
    Project *const m_pProject;
};

// Appends, so the registry keeps the order in which the workers were registered. The name serves
// as the key by which unregisterWorker() finds the handle. Workers still registered at the end of
// a test must leave the registry with their project, which cleanup() checks.
void registerWorker(const QString &strName, Project *pProject)
{
    ThreadObjectHandle handle;
    handle.m_pProject = pProject;
    handle.setKeys(QStringLiteral("none.nvp"), strName, strName, QString());
    handle.m_pObject = new HookWorker(strName, pProject);
    g_lThreadObjectHandles.append(handle);
}

void unregisterWorker(const QString &strName)
{
    for (qsizetype i = 0; i < g_lThreadObjectHandles.size(); ++i) {
        if (g_lThreadObjectHandles.at(i).m_strKey == strName) {
            // The handle leaves the registry before its worker is deleted, so the list holds no
            // pointer to a dead object. The handles behind it move up by one index, which is
            // harmless here because the search ends with this match.
            const ThreadObjectHandle handle = g_lThreadObjectHandles.takeAt(i);
            delete handle.m_pObject;
            return;
        }
    }
}

// Enough to outgrow the spare room of a list of 8 items or 3 workers, so that its storage moves
// while it is walked: an iterator or reference kept into the list across a call would then dangle.
const int kAdded = 40;

} // namespace

// Each test follows the same course: open projects, bring them into the state the walk needs, arm
// g_hook with a name, a walk and an edit, clear the journal and run the walk through the project
// or its manager. It then checks that the edit ran and compares the journaled names with those
// expected. init() and cleanup() surround every data row, so no row sees the projects or workers
// of another.
class TestHookWalks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void viewWalks_data();
    void viewWalks();
    void windowWalks_data();
    void windowWalks();
    void projectWalks_data();
    void projectWalks();
    void registryWalks_data();
    void registryWalks();

private:
    // p<strName>.nvp, a project named strName: five plain items and three
    // user-form items, all titled "Node".
    Project *openProject(const QString &strName);
    QStringList itemNames(const QString &strProject) const;

    QTemporaryDir m_settingsDir;
    QTemporaryDir m_dir;
    // Built anew for each data row and destroyed in cleanup(), after its projects are closed.
    std::unique_ptr<ProjectManager> m_pManager;
};

void TestHookWalks::initTestCase()
{
    // Names, format and path must be set before init() builds the first default QSettings, as they
    // decide which file it opens. The path keeps the test out of the settings of the account that
    // runs it.
    QCoreApplication::setOrganizationName(QStringLiteral("Velmorik"));
    QCoreApplication::setApplicationName(QStringLiteral("Norvex"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsDir.path());
    HookItem::registerAll();
}

void TestHookWalks::init()
{
    // The settings file outlives a data row, so what the row before stored is dropped before the
    // new manager is built.
    QSettings().clear();
    QCOMPARE(g_lThreadObjectHandles.size(), 0);
    m_pManager = std::make_unique<ProjectManager>();
    g_lJournal.clear();
    g_hook = Hook();
}

// Runs after a failed row as well, so it can't rely on the state in which a test normally ends.
void TestHookWalks::cleanup()
{
    // An edit still armed must not run during the disconnect below: the one in projectWalks()
    // holds references to locals of a function that has returned by now.
    g_hook = Hook();
    // Answers Discard for as long as it is in scope, so a question about unsaved changes can't
    // hold up the run.
    MsgBoxAnswers discardAll(QMessageBox::Discard);
    m_pManager->disconnectAllProjects();
    QVERIFY(m_pManager->closeProjects());
    m_pManager.reset();
    // Workers must have gone with their project; one left over would be walked in the next row.
    QCOMPARE(g_lThreadObjectHandles.size(), 0);
}

// Returns null if the file can't be written, so callers check the result before they use it.
Project *TestHookWalks::openProject(const QString &strName)
{
    Groups groups{{QStringLiteral("Project"), {{QStringLiteral("ProjectName"), strName}}}};
    for (int i = 1; i <= 8; ++i) {
        // Items 1 to 5 are filters and 6 to 8 user forms: i = 2 gives "Filter2", i = 6 gives
        // "UserInterface6". The one-digit keys sort the same as text and as numbers.
        const bool bForm = i > 5;
        groups.insert(QStringLiteral("ConfigItem%1").arg(i),
                      {{QStringLiteral("ItemType"), bForm ? QStringLiteral("UserInterfaceObject")
                                                          : QStringLiteral("FilterObject")},
                       {QStringLiteral("ItemName"), (bForm ? QStringLiteral("UserInterface%1") : QStringLiteral("Filter%1")).arg(i)},
                       {QStringLiteral("Title"), QStringLiteral("Node")}});
    }
    const QString strFile = m_dir.filePath(QStringLiteral("p%1.nvp").arg(strName));
    if (!writeIniFile(strFile, groups))
        return nullptr;
    return m_pManager->openProject(strFile);
}

// The names in walk order, "P/ConfigItem1" to "P/ConfigItem8" for project P; index i stands for
// ConfigItem(i + 1).
QStringList TestHookWalks::itemNames(const QString &strProject) const
{
    QStringList l;
    for (int i = 1; i <= 8; ++i)
        l.append(strProject + QStringLiteral("/ConfigItem%1").arg(i));
    return l;
}

void TestHookWalks::viewWalks_data()
{
    QTest::addColumn<QString>("walk");
    QTest::addColumn<QString>("edit");
    const char *const aWalks[] = {"connect",         "startDevice",    "readSettings", "startSimulation",
                                  "stopSimulation",  "stopDevice",     "disconnect",   "setFileName",
                                  "receiveMessage"};
    // Nine walks with two edits each give 18 rows; the two below, in which an item goes during its
    // own call, make 20.
    for (const char *pszWalk : aWalks) {
        QTest::addRow("%s: log viewers added", pszWalk) << pszWalk << "add";
        QTest::addRow("%s: the next item deleted", pszWalk) << pszWalk << "delete";
    }
    QTest::addRow("startDevice: the called item deleted") << "startDevice"
                                                          << "self";
    QTest::addRow("stopDevice: the called item deleted") << "stopDevice"
                                                         << "self";
}

void TestHookWalks::viewWalks()
{
    QFETCH(QString, walk);
    QFETCH(QString, edit);
    Project *pProject = openProject(QStringLiteral("P"));
    QVERIFY(pProject);
    ChildWindowConfigViewer *pView = pProject->getConfigViewer();
    // The second of eight items is hooked, so the walk has one item behind it and six ahead when
    // the edit runs. The QPointers turn null when their item is deleted.
    const QPointer<ConfigItem> pHooked = pView->m_lConfigItems.at(1);
    const QPointer<ConfigItem> pNext = pView->m_lConfigItems.at(2);
    QStringList lExpected = itemNames(QStringLiteral("P"));
    if (edit == QLatin1String("add")) {
        g_hook.fnEdit = [pProject] {
            for (int n = 1; n <= kAdded; ++n)
                pProject->openLogViewer(n);
        };
    } else {
        const QPointer<ConfigItem> pGoing = edit == QLatin1String("self") ? pHooked : pNext;
        // Index 2 is ConfigItem3, which goes before its turn. With "self" the list stays whole,
        // because ConfigItem2 was journaled before it was deleted.
        if (edit == QLatin1String("delete"))
            lExpected.removeAt(2);
        g_hook.fnEdit = [pView, pGoing] {
            // The view must let go of the item before it is deleted, or its list would keep a dead
            // pointer. Should the item be gone already, the QPointer yields null and the delete
            // does nothing.
            pView->deleteConfigItem(pGoing);
            delete pGoing.data();
        };
    }
    g_hook.strName = QStringLiteral("P/ConfigItem2");
    g_hook.strWalk = walk;
    g_lJournal.clear();

    // Each walk as the program runs it.
    const bool bConnectFirst = walk != QLatin1String("connect") && walk != QLatin1String("startDevice")
        && walk != QLatin1String("readSettings") && walk != QLatin1String("setFileName")
        && walk != QLatin1String("receiveMessage");
    if (bConnectFirst) {
        // The hook is set aside while the project is connected and started, so that a call made by
        // this preparation can't use up the edit before the walk under test.
        const Hook hook = std::exchange(g_hook, Hook());
        QCOMPARE(m_pManager->connectProject(pProject), 1);
        // Only a started project has a simulation to stop; for the other walks of this group a
        // connected one will do.
        if (walk == QLatin1String("stopSimulation"))
            m_pManager->startProject(pProject);
        g_hook = hook;
        g_lJournal.clear();
    }
    // One connect runs all three of these walks, and one disconnect the two further down. The walk
    // named in the hook decides during which of them the edit runs.
    if (walk == QLatin1String("connect") || walk == QLatin1String("startDevice")
        || walk == QLatin1String("readSettings"))
        QCOMPARE(m_pManager->connectProject(pProject), 1);
    else if (walk == QLatin1String("startSimulation"))
        m_pManager->startProject(pProject);
    else if (walk == QLatin1String("stopSimulation"))
        m_pManager->stopProject(pProject);
    else if (walk == QLatin1String("stopDevice") || walk == QLatin1String("disconnect"))
        QCOMPARE(m_pManager->disconnectProject(pProject), 0);
    else if (walk == QLatin1String("setFileName"))
        pProject->setFileName(m_dir.filePath(QStringLiteral("moved.nvp")));
    else if (walk == QLatin1String("receiveMessage"))
        pProject->receiveMessage(
            Message(QStringLiteral("Other"), QStringLiteral("Node"), QDateTime::currentDateTime(), QStringLiteral("m"), QString()));

    // Without this check a hook that never matched could go unnoticed, since an undisturbed walk
    // also calls all eight items.
    QVERIFY2(!g_hook.fnEdit, "the hook did not run");
    // The items there when the walk began, once each; the one deleted before its turn not at all.
    QCOMPARE(walked(walk), lExpected);
    if (edit == QLatin1String("self"))
        QVERIFY(!pHooked);
    if (edit == QLatin1String("add")) {
        QCOMPARE(pView->m_lConfigItems.size(), 8 + kAdded);
        // An item added while its project connects or starts waits for the
        // next connect or start, as one added to a running project does.
        if (walk == QLatin1String("startDevice") || walk == QLatin1String("startSimulation")) {
            const QString strFlag = walk == QLatin1String("startDevice") ? QStringLiteral("device")
                                                                          : QStringLiteral("simulation");
            // Added items stand behind the first eight, so the index tells old from new: 0 to 7
            // must be started, 8 to 47 not.
            for (qsizetype i = 0; i < pView->m_lConfigItems.size(); ++i) {
                const ConfigItem *pItem = pView->m_lConfigItems.at(i);
                const bool bStarted = strFlag == QLatin1String("device") ? pItem->m_bDeviceStarted
                                                                          : pItem->m_bSimulationStarted;
                QVERIFY2(bStarted == (i < 8), qPrintable(pItem->getSettingsKey()));
            }
            if (walk == QLatin1String("startDevice")) {
                // A full stop and a cleared journal come first, so the count below covers the
                // second walk alone: 8 + 40 = 48 calls. The log viewers are counted because they
                // are HookItems too.
                QCOMPARE(m_pManager->disconnectProject(pProject), 0);
                g_lJournal.clear();
                QCOMPARE(m_pManager->connectProject(pProject), 1);
            } else {
                m_pManager->stopProject(pProject);
                g_lJournal.clear();
                m_pManager->startProject(pProject);
            }
            QCOMPARE(walked(walk).size(), 8 + kAdded);
        }
    }
}

void TestHookWalks::windowWalks_data()
{
    QTest::addColumn<QString>("walk");
    QTest::newRow("startSimulation: the next window closed") << "startSimulation";
    QTest::newRow("stopSimulation: the next window closed") << "stopSimulation";
}

void TestHookWalks::windowWalks()
{
    QFETCH(QString, walk);
    MsgBoxAnswers discard(QMessageBox::Discard);
    Project *pProject = openProject(QStringLiteral("P"));
    QVERIFY(pProject);
    QCOMPARE(m_pManager->connectProject(pProject), 1);
    // Stopping needs a started simulation. The hook is not armed yet, so this start can't set it
    // off.
    if (walk == QLatin1String("stopSimulation"))
        m_pManager->startProject(pProject);
    g_lJournal.clear();
    // Index 6 is ConfigItem7, whose window is the second of three. The hook sits on the first, so
    // the edit closes the window whose turn is next.
    ChildWindow *pNext = pProject->getConfigViewer()->m_lConfigItems.at(6)->getChildWindow();
    QVERIFY(pNext);
    g_hook.strName = QStringLiteral("P/ConfigItem6#window");
    g_hook.strWalk = walk;
    g_hook.fnEdit = [pProject, pNext] { pProject->slotCloseChildWindow(pNext); };

    if (walk == QLatin1String("startSimulation"))
        m_pManager->startProject(pProject);
    else
        m_pManager->stopProject(pProject);

    QVERIFY2(!g_hook.fnEdit, "the hook did not run");
    const QStringList lWindows = walked(walk, true);
    // The window of ConfigItem7 was closed before its turn; that of ConfigItem8 must still be
    // called although the list became shorter.
    QCOMPARE(lWindows, (QStringList{"P/ConfigItem6#window", "P/ConfigItem8#window"}));
    // Losing a window on the way must not keep the project from reaching its final state.
    QCOMPARE(pProject->isSimulationStarted(), walk == QLatin1String("startSimulation"));
}

void TestHookWalks::projectWalks_data()
{
    QTest::addColumn<QString>("walk");
    QTest::addColumn<QString>("edit");
    for (const char *pszWalk :
         {"connectAllProjects", "startAllScriptObjects", "stopAllScriptObjects", "disconnectAllProjects"}) {
        QTest::addRow("%s: projects opened", pszWalk) << pszWalk << "add";
        QTest::addRow("%s: the next project closed", pszWalk) << pszWalk << "delete";
    }
}

void TestHookWalks::projectWalks()
{
    QFETCH(QString, walk);
    QFETCH(QString, edit);
    MsgBoxAnswers discard(QMessageBox::Discard);
    // QPointers, because the edit may close B, and the checks at the end must see that it is gone.
    QList<QPointer<Project>> lProjects;
    for (const QString &strName : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}) {
        lProjects.append(openProject(strName));
        QVERIFY(lProjects.last());
    }
    // What the walk asks of the items.
    const QMap<QString, QString> itemWalks{{"connectAllProjects", "startDevice"},
                                           {"startAllScriptObjects", "startSimulation"},
                                           {"stopAllScriptObjects", "stopSimulation"},
                                           {"disconnectAllProjects", "stopDevice"}};
    const QString strItemWalk = itemWalks.value(walk);
    // The other three walks need connected projects, and stopping needs started ones as well. All
    // this happens before the hook is armed.
    if (walk != QLatin1String("connectAllProjects"))
        m_pManager->connectAllProjects();
    if (walk == QLatin1String("stopAllScriptObjects"))
        m_pManager->startAllScriptObjects();
    g_lJournal.clear();

    QStringList lExpected = itemNames(QStringLiteral("A")) + itemNames(QStringLiteral("B"))
        + itemNames(QStringLiteral("C"));
    QList<QPointer<Project>> lOpened;
    if (edit == QLatin1String("add")) {
        // Some twenty projects, each a walk's item list longer; the first of them connected.
        g_hook.fnEdit = [this, &lOpened, walk] {
            for (int i = 1; i <= 20; ++i)
                lOpened.append(openProject(QStringLiteral("N%1").arg(i)));
            // N1 starts its items while g_bEditing is set, so this leaves no entry. Its stop comes
            // after the edit and is journaled, which makes 24 + 8 = 32 names.
            if (walk == QLatin1String("disconnectAllProjects"))
                m_pManager->connectProject(lOpened.first());
        };
        // One connected meanwhile is disconnected with the others, its items stopped.
        if (walk == QLatin1String("disconnectAllProjects"))
            lExpected += itemNames(QStringLiteral("N1"));
    } else {
        // Closing B may stop its items, but inside the edit this is not journaled, so any B name
        // in the result would come from the walk itself.
        g_hook.fnEdit = [this, &lProjects] { QVERIFY(m_pManager->closeProject(lProjects.at(1))); };
        lExpected = itemNames(QStringLiteral("A")) + itemNames(QStringLiteral("C"));
    }
    // The hooked item is in the first project, so A has six items left to call and B's turn has
    // not come.
    g_hook.strName = QStringLiteral("A/ConfigItem2");
    g_hook.strWalk = strItemWalk;

    if (walk == QLatin1String("connectAllProjects"))
        m_pManager->connectAllProjects();
    else if (walk == QLatin1String("startAllScriptObjects"))
        m_pManager->startAllScriptObjects();
    else if (walk == QLatin1String("stopAllScriptObjects"))
        m_pManager->stopAllScriptObjects();
    else
        m_pManager->disconnectAllProjects();

    QVERIFY2(!g_hook.fnEdit, "the hook did not run");
    QCOMPARE(walked(strItemWalk), lExpected);
    // Shows that the edit did what it was meant to: B is gone after "delete" and still open after
    // "add".
    QCOMPARE(bool(lProjects.at(1)), edit == QLatin1String("add"));
    for (const QPointer<Project> &pProject : std::as_const(lProjects)) {
        if (!pProject)
            continue;
        // The flags must match the walk even though projects came or went: connected unless all
        // were disconnected, simulating only after a start.
        QCOMPARE(pProject->isConnected(), walk != QLatin1String("disconnectAllProjects"));
        QCOMPARE(pProject->isSimulationStarted(), walk == QLatin1String("startAllScriptObjects"));
    }
    // Projects opened meanwhile are left as they were opened (one connected
    // during a disconnect of all is disconnected with the others).
    for (const QPointer<Project> &pProject : std::as_const(lOpened)) {
        QVERIFY(pProject);
        QVERIFY(!pProject->isConnected());
        QVERIFY(!pProject->isSimulationStarted());
    }
}

void TestHookWalks::registryWalks_data()
{
    QTest::addColumn<QString>("walk");
    QTest::addColumn<QString>("edit");
    for (const char *pszWalk : {"startDevice", "startSimulation", "stopSimulation", "stopDevice"}) {
        QTest::addRow("%s: workers registered", pszWalk) << pszWalk << "add";
        // Closed as it is called: the ones behind it are still called.
        if (qstrcmp(pszWalk, "stopDevice") != 0)
            QTest::addRow("%s: the next worker closed", pszWalk) << pszWalk << "delete";
        else
            QTest::addRow("%s: the called worker closed", pszWalk) << pszWalk << "self";
    }
}

void TestHookWalks::registryWalks()
{
    QFETCH(QString, walk);
    QFETCH(QString, edit);
    Project *pProject = openProject(QStringLiteral("P"));
    QVERIFY(pProject);
    // Registered before the project connects, so the workers are in the registry when the
    // startDevice walk begins.
    for (const QString &strName : {QStringLiteral("W1"), QStringLiteral("W2"), QStringLiteral("W3")})
        registerWorker(strName, pProject);
    // For stopSimulation connecting is enough here: the project is not started, yet stopProject()
    // is expected to call its workers.
    if (walk != QLatin1String("startDevice"))
        QCOMPARE(m_pManager->connectProject(pProject), 1);
    g_lJournal.clear();

    QStringList lExpected{"W1", "W2", "W3"};
    if (edit == QLatin1String("add")) {
        g_hook.fnEdit = [pProject] {
            // Registers W4 to W43, none of which may turn up in this walk.
            for (int i = 4; i < 4 + kAdded; ++i)
                registerWorker(QStringLiteral("W%1").arg(i), pProject);
        };
    } else if (edit == QLatin1String("delete")) {
        g_hook.fnEdit = [] { unregisterWorker(QStringLiteral("W2")); };
        lExpected.removeAt(1);
    } else {
        // With W1 gone, W2 moves from index 1 to 0. A walk that simply stepped on to index 1 would
        // call W3 next and miss W2, so all three names stay expected.
        g_hook.fnEdit = [] { unregisterWorker(QStringLiteral("W1")); };
    }
    g_hook.strName = QStringLiteral("W1");
    g_hook.strWalk = walk;

    if (walk == QLatin1String("startDevice"))
        QCOMPARE(m_pManager->connectProject(pProject), 1);
    else if (walk == QLatin1String("startSimulation"))
        m_pManager->startProject(pProject);
    else if (walk == QLatin1String("stopSimulation"))
        m_pManager->stopProject(pProject);
    else
        QCOMPARE(m_pManager->disconnectProject(pProject), 0);

    QVERIFY2(!g_hook.fnEdit, "the hook did not run");
    // The project's own items are called in the same walk, and the pattern drops names such as
    // "P/ConfigItem1".
    QCOMPARE(walked(walk).filter(QRegularExpression(QStringLiteral("^W\\d+$"))), lExpected);
}

QTEST_MAIN(TestHookWalks)
#include "tst_hookwalks.moc"
