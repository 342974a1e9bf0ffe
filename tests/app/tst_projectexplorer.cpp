// The project explorer: new, open, save, save-as and close of projects with
// their questions, the remembered project files, connecting, starting,
// stopping and disconnecting with the worker registry, and routing between
// projects.

#include "app/mainwindow.h"
#include "configview/childwindowconfigviewer.h"
#include "configview/project.h"
#include "configview/projectexplorer.h"
#include "configview/projectmanager.h"
#include "configview/treewidgetitem.h"
#include "core/filechooser.h"
#include "core/settings.h"
#include "devices/platform/localpipe.h"
#include "devices/threadobjecthandle.h"

#include "common/deadline.h"
#include "common/msgboxanswers.h"
#include "common/recordingitem.h"
#include "common/tempappdir.h"
#include "common/testfiles.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QTreeWidgetItemIterator>
#include <QLocalSocket>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using Groups = QMap<QString, QVariantMap>;

namespace {

bool writeIni(const QString &strFile, const Groups &groups)
{
    return writeIniFile(strFile, groups);
}

// Reads the file through plain QSettings, so a test sees what has reached the disk. Reading
// through Settings instead also shows the changes that an open project still holds in memory, and
// several tests compare the two.
QVariant iniValue(const QString &strFile, const QString &strKey)
{
    return QSettings(strFile, QSettings::IniFormat).value(strKey);
}

// Answers every file dialog from a queue ("" cancels) and records the captions.
class FileAnswers
{
public:
    // The hook captures this, so the object has to stay at its address for as long as the hook is
    // installed. The hook that was there before is kept for the destructor.
    FileAnswers()
    {
        m_previous = FileChooser::setHook([this](const FileChooser::Request &request) {
            m_lCaptions.append(request.strCaption);
            // An exhausted queue gives an empty string, the same as a cancelled dialog, so an
            // unexpected dialog does not block the test but still shows up in the captions.
            return m_lAnswers.isEmpty() ? QString() : m_lAnswers.takeFirst();
        });
    }
    // Puts the former hook back, which also drops the lambda that points into this object. Nested
    // instances must therefore go away in reverse order of creation.
    ~FileAnswers() { FileChooser::setHook(std::move(m_previous)); }
    void enqueue(const QString &strAnswer) { m_lAnswers.append(strAnswer); }
    QStringList captions() const { return m_lCaptions; }

private:
    QStringList m_lAnswers;
    QStringList m_lCaptions;
    FileChooser::Hook m_previous;
};

// A main window with its explorer in a private application directory.
struct Workbench
{
    Workbench()
        : pWindow(std::make_unique<MainWindow>(QStringList()))
    {
    }
    // Runs before the members are destroyed, so window and directory still exist. The projects are
    // disconnected first and then closed, with Discard as the answer to questions about changes,
    // so a test that fails halfway neither waits for an answer nor leaves registry entries for the
    // next one.
    ~Workbench()
    {
        MsgBoxAnswers discardAll(QMessageBox::Discard);
        manager()->disconnectAllProjects();
        pWindow->closeProjects();
    }
    ProjectExplorer *explorer() const { return pWindow->getProjectExplorer(); }
    ProjectManager *manager() const { return pWindow->getProjectManager(); }
    QString file(const QString &strName) const { return appDir.filePath(strName); }

    // Must stay declared before pWindow: members are built in this order and destroyed in reverse,
    // so the directory is there before the window is created and is removed only after the window
    // is gone.
    TempAppDir appDir;
    std::unique_ptr<MainWindow> pWindow;
};

// A device group and the item that fronts it.
Groups deviceProject(const QString &strName, const QVariantMap &device)
{
    // Works on a copy, so the caller's map stays without the Active key. The item ComObject finds
    // its group through ItemName, which has to match the group name ComDevice1; the titles Device
    // and Logger are what itemOf() looks up.
    QVariantMap group = device;
    group.insert(QStringLiteral("Active"), true);
    return Groups{{QStringLiteral("Project"), {{QStringLiteral("ProjectName"), strName}}},
                  {QStringLiteral("ComDevice1"), group},
                  {QStringLiteral("ConfigItem1"),
                   {{QStringLiteral("ItemType"), QStringLiteral("ComObject")},
                    {QStringLiteral("ItemName"), QStringLiteral("ComDevice1")},
                    {QStringLiteral("Title"), QStringLiteral("Device")}}},
                  {QStringLiteral("ConfigItem2"),
                   {{QStringLiteral("ItemType"), QStringLiteral("LogViewerObject")},
                    {QStringLiteral("ItemName"), QStringLiteral("LogViewer1")},
                    {QStringLiteral("Title"), QStringLiteral("Logger")}}}};
}

// A project whose device is a child process running cat.
Groups catProject(const QString &strName)
{
    // With no arguments cat keeps running until its input ends, so the device stays up for as long
    // as the project holds it connected.
    return deviceProject(strName, {{QStringLiteral("DeviceType"), QStringLiteral("Process")},
                                   {QStringLiteral("DeviceName"), QStringLiteral("/bin/cat")},
                                   {QStringLiteral("OpenMode"), QStringLiteral("ReadWrite")}});
}

// Two projects that pass the same device name and the same pipe describe one common device;
// sharedDeviceOutlivesOtherProject() builds on that.
QVariantMap pipeServer(const QString &strDeviceName, const QString &strPipe)
{
    return {{QStringLiteral("DeviceType"), QStringLiteral("Pipe")},
            {QStringLiteral("DeviceName"), strDeviceName},
            {QStringLiteral("Mode"), QStringLiteral("Server")},
            {QStringLiteral("RxPipe"), strPipe},
            {QStringLiteral("OpenMode"), QStringLiteral("ReadWrite")}};
}

// Gives the first item with this title, or null if there is none or if it is no RecordingItem.
// Most callers dereference the result directly, so the title must exist in the project and the
// item classes must have been registered in initTestCase().
RecordingItem *itemOf(Project *pProject, const QString &strTitle)
{
    for (ConfigItem *pItem : std::as_const(pProject->getConfigViewer()->m_lConfigItems)) {
        if (pItem->getTitle() == strTitle)
            return qobject_cast<RecordingItem *>(pItem);
    }
    return nullptr;
}

// The pointer leads into the global list itself, so it is good only until the next connect or
// disconnect changes that list. A project with several entries gives its first; null means that
// the project has none.
const ThreadObjectHandle *entryOf(Project *pProject)
{
    for (const ThreadObjectHandle &handle : std::as_const(g_lThreadObjectHandles)) {
        if (handle.m_pProject == pProject)
            return &handle;
    }
    return nullptr;
}

} // namespace

class TestProjectExplorer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void newProjectTakesFirstFreeName();
    void openingTwiceGivesTheOpenProject_data();
    void openingTwiceGivesTheOpenProject();
    void missingFileOpensNothing();
    void saveAs_data();
    void saveAs();
    void closeAsksAboutChanges_data();
    void closeAsksAboutChanges();
    void rememberedProjectFiles();
    void columnsShowTheirTexts_data();
    void columnsShowTheirTexts();
    void startPrefixConnectsAndStarts();
    void closingConnectedProjectStopsItsWorkers_data();
    void closingConnectedProjectStopsItsWorkers();
    void sharedDeviceOutlivesOtherProject();
    void connectAllAndDisconnectAll();
    void startAndStop();
    void routingBetweenProjects_data();
    void routingBetweenProjects();

private:
    // Lives as long as the test object, so the settings path set in initTestCase() stays valid
    // through all tests and is deleted afterwards.
    QTemporaryDir m_settingsDir;
};

// Default-constructed QSettings objects take their place from the organization, application,
// default format and path set here. All four must be set before the first window or test uses
// QSettings, or the tests would read and clear the settings of the user who runs them.
void TestProjectExplorer::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Velmorik"));
    QCoreApplication::setApplicationName(QStringLiteral("Norvex"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsDir.path());
    RecordingItem::registerAll();
}

// QtTest calls this before each test function and again before each data row. Clearing the
// settings keeps remembered files and column widths from leaking into the next row, and the
// registry check catches workers that the row before left connected.
void TestProjectExplorer::init()
{
    QSettings().clear();
    QCOMPARE(g_lThreadObjectHandles.size(), 0);
}

void TestProjectExplorer::newProjectTakesFirstFreeName()
{
    Workbench bench;
    MsgBoxAnswers answers(QMessageBox::Discard);
    Project *p1 = bench.manager()->newProject();
    Project *p2 = bench.manager()->newProject();
    QCOMPARE(p1->getFileName(), QStringLiteral("unnamed1.nvp"));
    QCOMPARE(p2->getFileName(), QStringLiteral("unnamed2.nvp"));
    p2->writeSettings();
    // A new project holds its state in memory until it is saved.
    const QString strMark = QStringLiteral("Project/Mark");
    // The key belongs to no item or window, so finding it again later shows that the state of
    // unnamed2 was left alone while other projects came and went.
    Settings(bench.file(QStringLiteral("unnamed2.nvp")), QSettings::IniFormat).setValue(strMark, 2);

    // Frees the name unnamed1 while unnamed2 stays open, which makes a gap in the numbering.
    QVERIFY(bench.manager()->closeProject(p1));
    // Counting open unnamed projects would give unnamed2 and wipe the open one's state.
    Project *p3 = bench.manager()->newProject();
    QCOMPARE(p3->getFileName(), QStringLiteral("unnamed1.nvp"));
    QCOMPARE(Settings(bench.file(QStringLiteral("unnamed2.nvp")), QSettings::IniFormat).value(strMark).toInt(), 2);
    // The reused name must start with a state of its own; the mark was set only under unnamed2.
    QVERIFY(!Settings(bench.file(QStringLiteral("unnamed1.nvp")), QSettings::IniFormat).contains(strMark));
    // Now 1 and 2 are both taken, so the first free number is 3.
    Project *p4 = bench.manager()->newProject();
    QCOMPARE(p4->getFileName(), QStringLiteral("unnamed3.nvp"));
    QCOMPARE(bench.manager()->m_lProjects.size(), 3);
    QCOMPARE(bench.explorer()->topLevelItemCount(), 3);
}

void TestProjectExplorer::openingTwiceGivesTheOpenProject_data()
{
    QTest::addColumn<QString>("second"); // how the file is named the second time
    QTest::newRow("same name") << "p.nvp";
    QTest::newRow("absolute name") << "<abs>";
    QTest::newRow("with a start prefix") << "--start:p.nvp";
}

// The first open uses the bare name, which is looked up in the application directory; the second
// uses the spelling of the row. Both must lead to one and the same Project object, not to two
// objects on one file.
void TestProjectExplorer::openingTwiceGivesTheOpenProject()
{
    QFETCH(QString, second);
    Workbench bench;
    QVERIFY(writeIni(bench.file(QStringLiteral("p.nvp")), {{QStringLiteral("Project"), {{QStringLiteral("ProjectName"), QStringLiteral("P")}}}}));
    Project *pFirst = bench.manager()->openProject(QStringLiteral("p.nvp"));
    QVERIFY(pFirst);
    // The temporary directory does not exist yet when the data rows are built, so the absolute
    // name is filled in here. Rows without the placeholder pass unchanged.
    second.replace(QStringLiteral("<abs>"), bench.file(QStringLiteral("p.nvp")));
    Project *pSecond = bench.manager()->openProject(second);
    QCOMPARE(pSecond, pFirst);
    QCOMPARE(bench.manager()->m_lProjects.size(), 1);
    QCOMPARE(bench.explorer()->topLevelItemCount(), 1);
    // The prefix still takes effect on a project that is already open: that row ends connected,
    // while the two plain names leave the project disconnected.
    QCOMPARE(pFirst->isConnected(), second.startsWith(QLatin1String("--start:")));
}

void TestProjectExplorer::missingFileOpensNothing()
{
    Workbench bench;
    MsgBoxAnswers answers;
    QVERIFY(!bench.manager()->openProject(QStringLiteral("nothere.nvp")));
    QVERIFY(!bench.manager()->openProject(QStringLiteral("--start:nothere.nvp")));
    // An empty name opens nothing and asks nothing, which is why three attempts lead to only two
    // boxes below.
    QVERIFY(!bench.pWindow->slotOpenProject(QString()));
    QCOMPARE(bench.manager()->m_lProjects.size(), 0);
    // Each failed open is shown once, with its reason.
    const QList<MsgBoxAnswers::Box> lBoxes = answers.boxes();
    QCOMPARE(lBoxes.size(), 2);
    for (const MsgBoxAnswers::Box &box : lBoxes) {
        QCOMPARE(box.eKind, MsgBox::Warning);
        // The text is the same for both boxes, so the start prefix must have been cut off before
        // the name goes into the message.
        QCOMPARE(box.strText, QStringLiteral("The project file nothere.nvp does not exist."));
    }
}

void TestProjectExplorer::saveAs_data()
{
    QTest::addColumn<bool>("unnamed");   // start from a new project instead of p.nvp
    QTest::addColumn<QString>("answer"); // the file chosen ("" cancels)
    QTest::addColumn<QString>("result"); // the project's file afterwards
    QTest::newRow("unnamed project to a name") << true << "dir/a" << "dir/a.nvp";
    QTest::newRow("named project to another name") << false << "dir/q.nvp" << "dir/q.nvp";
    // The suffix is compared with regard to letter case, so .NVP does not count as the project
    // suffix and .nvp is added behind it.
    QTest::newRow("suffix in other letter case gets .nvp") << false << "dir/x.NVP" << "dir/x.NVP.nvp";
    QTest::newRow("over an existing file") << false << "dir/old.nvp" << "dir/old.nvp";
    QTest::newRow("cancelled keeps the file") << false << "" << "p.nvp";
    // Names of the unnamed pattern belong to new projects; choosing one leaves the project under
    // its old file, just as cancelling does.
    QTest::newRow("unnamed name is refused") << false << "unnamed7.nvp" << "p.nvp";
}

// Marks the project's state with a key, saves under the chosen name and then checks where the mark
// went. Rows whose result is the old name expect no save at all; the others expect the new file,
// its companion file and the tree entry to agree.
void TestProjectExplorer::saveAs()
{
    QFETCH(bool, unnamed);
    QFETCH(QString, answer);
    QFETCH(QString, result);
    Workbench bench;
    QDir(bench.appDir.path()).mkdir(QStringLiteral("dir"));
    // The key in the existing file shows later whether saving replaced the file or merged into it.
    // The directory has to be made first, since the file is written into it.
    QVERIFY(writeIni(bench.file(QStringLiteral("dir/old.nvp")), {{QStringLiteral("Stale"), {{QStringLiteral("Key"), 1}}}}));
    Project *pProject = nullptr;
    if (unnamed) {
        MsgBoxAnswers answers;
        pProject = bench.manager()->newProject();
        pProject->writeSettings();
    } else {
        QVERIFY(writeIni(bench.file(QStringLiteral("p.nvp")), {{QStringLiteral("Project"), {{QStringLiteral("ProjectName"), QStringLiteral("P")}}}}));
        pProject = bench.manager()->openProject(QStringLiteral("p.nvp"));
    }
    // Taken before saving, because getFileName() gives the new name afterwards and the old file
    // still has to be checked.
    const QString strOld = pProject->getFileName();
    // A group that no item or window rewrites.
    Settings(bench.file(strOld), QSettings::IniFormat).setValue(QStringLiteral("Kept/Value"), 42);

    FileAnswers files;
    // An empty answer must stay empty to count as cancelled, and the unnamed one is passed as a
    // bare name. The others become absolute, for example dir/a turns into the path of dir/a inside
    // the application directory.
    files.enqueue(answer.isEmpty() || answer.startsWith(QLatin1String("unnamed")) ? answer : bench.file(answer));
    bench.explorer()->slotSaveProjectAs();
    // One dialog in each row: neither a cancelled nor a refused name leads to a second question.
    QCOMPARE(files.captions(), QStringList{QStringLiteral("Save Project as")});

    const QString strResult = bench.file(result);
    // The project may hold a relative name, as a new one does with unnamed1.nvp, so it is made
    // absolute before the comparison.
    QCOMPARE(QFileInfo(pProject->getFileName()).absoluteFilePath(), strResult);
    if (strResult == bench.file(strOld)) {
        // Not saved: the project still holds the change.
        QCOMPARE(Settings(strResult, QSettings::IniFormat).value(QStringLiteral("Kept/Value")).toInt(), 42);
    } else {
        QCOMPARE(iniValue(strResult, QStringLiteral("Kept/Value")).toInt(), 42);
        // While a project is open, a file with a trailing tilde lies beside its project file.
        // After saving under a new name it has to exist there and hold the same values;
        // closeAsksAboutChanges() checks that it goes away on closing.
        QVERIFY(QFile::exists(strResult + QLatin1Char('~')));
        QCOMPARE(iniValue(strResult + QLatin1Char('~'), QStringLiteral("Kept/Value")).toInt(), 42);
        // Replaced, not merged: the key that was in dir/old.nvp before must be gone.
        QVERIFY(!iniValue(strResult, QStringLiteral("Stale/Key")).isValid());
        // A named project leaves its former file where it was, whereas an unnamed one leaves no
        // file behind under its old name.
        QCOMPARE(QFile::exists(bench.file(strOld)), !unnamed);
        QCOMPARE(bench.explorer()->topLevelItem(0)->text(2), pProject->getFileName());
    }
}

void TestProjectExplorer::closeAsksAboutChanges_data()
{
    QTest::addColumn<bool>("change");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<bool>("changeKept");
    QTest::newRow("unchanged: no question") << false << int(QMessageBox::NoButton) << true << false;
    QTest::newRow("Save keeps the change") << true << int(QMessageBox::Save) << true << true;
    QTest::newRow("Discard returns to the saved state") << true << int(QMessageBox::Discard) << true << false;
    QTest::newRow("Cancel keeps the project open") << true << int(QMessageBox::Cancel) << false << true;
}

void TestProjectExplorer::closeAsksAboutChanges()
{
    QFETCH(bool, change);
    QFETCH(int, answer);
    QFETCH(bool, closed);
    QFETCH(bool, changeKept);
    Workbench bench;
    const QString strFile = bench.file(QStringLiteral("p.nvp"));
    QVERIFY(writeIni(strFile, {{QStringLiteral("Project"), {{QStringLiteral("ProjectName"), QStringLiteral("P")}}}}));
    Project *pProject = bench.manager()->openProject(strFile);
    QVERIFY(pProject);
    // Brings the file to the form the project writes itself. Anything written only at closing
    // would otherwise count as a change, and the row without a change would get a question too.
    pProject->writeSettings();
    pProject->store();
    if (change)
        Settings(strFile, QSettings::IniFormat).setValue(QStringLiteral("Later/Value"), 1);

    MsgBoxAnswers answers;
    // In the unchanged row this queues NoButton, which is never used, as no box may appear there.
    answers.enqueue(QMessageBox::StandardButton(answer));
    QCOMPARE(bench.manager()->closeProject(pProject), closed);
    QCOMPARE(answers.boxes().size(), change ? 1 : 0);
    if (change) {
        QCOMPARE(answers.boxes().first().strTitle, QStringLiteral("Project P has changed!"));
        QCOMPARE(answers.boxes().first().strText, QStringLiteral("Do you want to save the project\nbefore closing it?"));
    }
    QCOMPARE(bench.manager()->m_lProjects.size(), closed ? 0 : 1);
    // The file holds the change once saved; a project still open holds it in memory.
    QCOMPARE(iniValue(strFile, QStringLiteral("Later/Value")).isValid(), changeKept && closed);
    // After Save the key is in the file and is found both ways. After Cancel only Settings finds
    // it, since the open project holds it unsaved. After Discard neither does, so the state in
    // memory must have been dropped along with the project.
    QCOMPARE(Settings(strFile, QSettings::IniFormat).contains(QStringLiteral("Later/Value")), changeKept);
    // The companion file stays only while the project is open, so among these rows only Cancel
    // leaves it.
    QCOMPARE(QFile::exists(strFile + QLatin1Char('~')), !closed);
}

void TestProjectExplorer::rememberedProjectFiles()
{
    QStringList lFiles;
    {
        Workbench bench;
        for (const char *pszName : {"a.nvp", "b.nvp"}) {
            lFiles << bench.file(QLatin1String(pszName));
            QVERIFY(writeIni(lFiles.last(), {{QStringLiteral("Project"), {{QStringLiteral("ProjectName"), QLatin1String(pszName)}}}}));
            QVERIFY(bench.manager()->openProject(lFiles.last()));
        }
        MsgBoxAnswers answers(QMessageBox::Discard);
        // An unnamed project is open alongside the two files when all are closed; it must not
        // appear in the remembered list.
        bench.manager()->newProject();
        QVERIFY(bench.manager()->closeProjects());
        QCOMPARE(QSettings().value(QStringLiteral("MainWindow/ProjectFile")).toStringList(), lFiles);

        // Only unnamed projects open: the list stays as it was.
        bench.manager()->newProject();
        QVERIFY(bench.manager()->closeProjects());
        QCOMPARE(QSettings().value(QStringLiteral("MainWindow/ProjectFile")).toStringList(), lFiles);

        // A file listed twice is remembered once; the next window opens the list.
        QSettings().setValue(QStringLiteral("MainWindow/ProjectFile"), lFiles + lFiles);
        // The list now reads a, b, a, b and must open two projects in the order of their first
        // mention. The projects of the first window are already closed, so they do not mix with
        // those of this one.
        MainWindow window({QStringLiteral("--OpenLastProjects")});
        QCOMPARE(window.getProjectManager()->m_lProjects.size(), 2);
        QCOMPARE(window.getProjectManager()->m_lProjects.at(1)->getFileName(), lFiles.at(1));
        QVERIFY(window.getActionConnectAll()->isEnabled());
        // Once the listed files are open, no names are left over to be opened again.
        QVERIFY(window.getProjectManager()->getRememberedProjectFiles().isEmpty());
        // The Workbench destructor looks after its own window only, so this one has to close its
        // projects here.
        QVERIFY(window.closeProjects());
    }
}

void TestProjectExplorer::columnsShowTheirTexts_data()
{
    QTest::addColumn<QList<int>>("stored"); // the widths of the settings; none at the first start

    QTest::newRow("first start: no widths stored") << QList<int>();
    QTest::newRow("stored widths stay") << QList<int>{45, 50, 60};
}

void TestProjectExplorer::columnsShowTheirTexts()
{
    QFETCH(QList<int>, stored);

    // Has to happen before the Workbench is built, since its constructor creates the window that
    // takes up the stored widths. At the first start the list is empty and the loop writes
    // nothing.
    for (int i = 0; i < stored.size(); ++i)
        QSettings().setValue(QStringLiteral("MainWindow/ProjectExplorerColumn%1Width").arg(i), stored.at(i));
    Workbench bench;
    MsgBoxAnswers answers(QMessageBox::Discard);
    ProjectExplorer *pTree = bench.explorer();
    const auto open = [&bench](const QString &strName) {
        const QString strFile = bench.file(strName + QStringLiteral(".nvp"));
        return writeIni(strFile, {{QStringLiteral("Project"), {{QStringLiteral("ProjectName"), strName}}}})
            && bench.manager()->openProject(strFile);
    };
    QVERIFY(open(QStringLiteral("Pump test bench, second floor")));
    // Lets width changes that wait in the event loop take place before anything is measured.
    QCoreApplication::processEvents();
    // What a column needs at least to show its header and every shown entry's
    // text whole: the text, and in the first column the indentation before it.
    const auto needed = [pTree](int iColumn) {
        // The header's own size is the lower bound, so a column with short or no texts still has
        // to show its heading.
        int iNeeded = pTree->header()->sectionSizeHint(iColumn);
        for (QTreeWidgetItemIterator it(pTree); *it; ++it) {
            int iDepth = 0;
            bool bShown = true;
            // Climbs to the top level, counting the depth; one folded ancestor is enough to hide
            // the entry, and hidden entries do not count towards the width.
            for (const QTreeWidgetItem *pParent = (*it)->parent(); pParent; pParent = pParent->parent()) {
                ++iDepth;
                bShown = bShown && pParent->isExpanded();
            }
            if (!bShown)
                continue;
            // A top-level entry has depth 0 but already stands behind one step of indentation,
            // hence the added 1. With an indentation of 20, a child at depth 1 needs 40 pixels
            // plus its text.
            const int iIndent = iColumn == 0 ? pTree->indentation() * (iDepth + 1) : 0;
            iNeeded = std::max(iNeeded, iIndent + pTree->fontMetrics().horizontalAdvance((*it)->text(iColumn)));
        }
        return iNeeded;
    };
    // Stored widths hold even where they are too narrow for the long name, so needed() does not
    // apply here. Only the first two columns are compared; the last section of a tree stretches by
    // default.
    if (!stored.isEmpty()) {
        for (int i = 0; i < 2; ++i)
            QCOMPARE(pTree->columnWidth(i), stored.at(i));
        return;
    }
    for (int i = 0; i < 2; ++i) {
        QVERIFY2(pTree->columnWidth(i) >= needed(i),
                 qPrintable(QStringLiteral("column %1: %2 of %3").arg(i).arg(pTree->columnWidth(i)).arg(needed(i))));
    }
    // A check that does not rest on needed(): the column must be wider than just the beginning of
    // the name.
    QVERIFY(pTree->columnWidth(0) > pTree->fontMetrics().horizontalAdvance(QStringLiteral("Pump test bench")));

    // Unfolded, a project's entries show whole too.
    pTree->topLevelItem(0)->setExpanded(true);
    // Without children the unfolded project would add no entries, and the next check would prove
    // nothing.
    QVERIFY(pTree->topLevelItem(0)->childCount() > 0);
    // The widening may come later through the event loop, so this polls; needed() is worked out
    // afresh at each try.
    QTRY_VERIFY_WITH_TIMEOUT(pTree->columnWidth(1) >= needed(1), testDeadlineMs());

    // A longer name widens the column; once the user has set a width, it stays.
    QVERIFY(open(QStringLiteral("Pump test bench, second floor, the long hall by the stairs")));
    QTRY_VERIFY_WITH_TIMEOUT(pTree->columnWidth(0) >= needed(0), testDeadlineMs());
    // Stands for the user dragging the section. 70 pixels is too narrow for the names, so any
    // automatic widening afterwards would be noticed.
    pTree->header()->resizeSection(0, 70);
    QVERIFY(open(QStringLiteral("Pump test bench, second floor, the long hall by the stairs, left")));
    QCoreApplication::processEvents();
    QCOMPARE(pTree->columnWidth(0), 70);
    // Setting one column by hand fixes that column alone; the other still fits its texts.
    QVERIFY(pTree->columnWidth(1) >= needed(1));
}

void TestProjectExplorer::startPrefixConnectsAndStarts()
{
    Workbench bench;
    const QString strFile = bench.file(QStringLiteral("demo.nvp"));
    QVERIFY(writeIni(strFile, catProject(QStringLiteral("demo"))));
    Project *pProject = bench.pWindow->slotOpenProject(QStringLiteral("--start:") + strFile);
    QVERIFY(pProject);
    QVERIFY(pProject->isConnected());
    QVERIFY(pProject->isSimulationStarted());
    QCOMPARE(g_lThreadObjectHandles.size(), 1);
    // One item of the project uses the device, so its single entry counts one user.
    QCOMPARE(g_lThreadObjectHandles.first().m_iUsageCount, 1);
    QVERIFY(itemOf(pProject, QStringLiteral("Device"))->m_bDeviceStarted);
    // Tree items are no QObjects, so qobject_cast cannot be used here.
    auto *pEntry = dynamic_cast<TreeWidgetItem *>(pProject->getProjectTreeItem());
    QVERIFY(pEntry);
    QCOMPARE(pEntry->text(0), QStringLiteral("demo"));
    QCOMPARE(pEntry->text(1), QStringLiteral("Project"));
    // The main window shows the running project.
    QCOMPARE(bench.pWindow->getActionStart()->text(), QStringLiteral("Stop demo"));
    QCOMPARE(bench.pWindow->getActionConnect()->text(), QStringLiteral("Disconnect demo"));
    // A running project has to be stopped before it can be disconnected, so the action names the
    // project but is disabled.
    QVERIFY(!bench.pWindow->getActionConnect()->isEnabled());
}

void TestProjectExplorer::closingConnectedProjectStopsItsWorkers_data()
{
    QTest::addColumn<bool>("throughWindow");
    QTest::newRow("close the project") << false;
    QTest::newRow("close the main window") << true;
}

// The child process is the witness here: it would sleep on for minutes, so its early end must come
// from closing the project or the window.
void TestProjectExplorer::closingConnectedProjectStopsItsWorkers()
{
    QFETCH(bool, throughWindow);
    Workbench bench;
    const QString strScript = bench.file(QStringLiteral("child.sh"));
    {
        // The inner block closes the file before the script is run; Linux refuses to execute a
        // file that is still open for writing. The script writes its own process id, and exec then
        // puts sleep in place of the shell under that same id, so child.pid names the process that
        // lives on.
        QFile script(strScript);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho $$ > child.pid\nexec sleep 300\n");
    }
    QFile::setPermissions(strScript, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString strFile = bench.file(QStringLiteral("p.nvp"));
    QVERIFY(writeIni(strFile, deviceProject(QStringLiteral("P"), {{QStringLiteral("DeviceType"), QStringLiteral("Process")},
                                                                  {QStringLiteral("DeviceName"), strScript},
                                                                  {QStringLiteral("OpenMode"), QStringLiteral("ReadWrite")}})));
    Project *pProject = bench.manager()->openProject(strFile);
    // The result is the number of projects connected after the call, here 1.
    QCOMPARE(bench.manager()->connectProject(pProject), 1);
    bench.manager()->startProject(pProject);
    // Gives 0 while the file is missing and also while it is still empty, because an empty text
    // converts to 0. The polling below thus waits through the moment between creating the file and
    // writing the number.
    auto childPid = [&] {
        QFile pidFile(bench.file(QStringLiteral("child.pid")));
        return pidFile.open(QIODevice::ReadOnly) ? pidFile.readAll().trimmed().toLongLong() : 0;
    };
    NORVEX_TRY_VERIFY(childPid() > 0);
    const qint64 iChild = childPid();
    QVERIFY(processAlive(iChild));

    MsgBoxAnswers answers(QMessageBox::Discard);
    if (throughWindow) {
        // Sent directly, so the window has handled the event by the time the call returns, and the
        // event itself tells whether closing was accepted.
        QCloseEvent event;
        QCoreApplication::sendEvent(bench.pWindow.get(), &event);
        QVERIFY(event.isAccepted());
    } else {
        QVERIFY(bench.manager()->closeProject(pProject));
    }
    QCOMPARE(bench.manager()->m_lProjects.size(), 0);
    QCOMPARE(g_lThreadObjectHandles.size(), 0);
    // The projects and registry entries must be gone at once, but the system may take a moment to
    // end the process, so only this check polls.
    NORVEX_TRY_VERIFY(!processAlive(iChild));
}

// Connects two projects to one pipe server, disconnects the one that came first and sends data as
// an outside client to show that the device still serves the other.
void TestProjectExplorer::sharedDeviceOutlivesOtherProject()
{
    Workbench bench;
    const QString strPipe = bench.file(QStringLiteral("shared.sock"));
    Project *lProjects[2];
    for (int i = 0; i < 2; ++i) {
        const QString strFile = bench.file(QStringLiteral("p%1.nvp").arg(i));
        QVERIFY(writeIni(strFile, deviceProject(QStringLiteral("P%1").arg(i), pipeServer(QStringLiteral("shared"), strPipe))));
        lProjects[i] = bench.manager()->openProject(strFile);
        QCOMPARE(bench.manager()->connectProject(lProjects[i]), i + 1);
    }
    // One device, two entries, each counting its own project's item.
    QCOMPARE(g_lThreadObjectHandles.size(), 2);
    QCOMPARE(g_lThreadObjectHandles.at(0).m_iUsageCount, 1);
    QCOMPARE(g_lThreadObjectHandles.at(1).m_iUsageCount, 1);

    // Disconnecting the project that opened the device leaves it to the other.
    QCOMPARE(bench.manager()->disconnectProject(lProjects[0]), 1);
    QVERIFY(!lProjects[0]->isConnected());
    QVERIFY(entryOf(lProjects[1]));
    QLocalSocket client;
    client.connectToServer(LocalPipe::socketName(strPipe));
    // Connecting succeeds only while the server still listens, so this already shows that the
    // device outlived the first project.
    QVERIFY(client.waitForConnected(testDeadlineMs()));
    client.write("still here\n");
    QVERIFY(client.waitForBytesWritten(testDeadlineMs()));
    RecordingItem *pDevice = itemOf(lProjects[1], QStringLiteral("Device"));
    // The text may arrive in several pieces, so the pieces are joined before searching.
    NORVEX_TRY_VERIFY(pDevice->m_lReceived.join(QString()).contains(QStringLiteral("still here")));
    // The disconnected project must not get data from the device it once opened.
    QVERIFY(itemOf(lProjects[0], QStringLiteral("Device"))->m_lReceived.isEmpty());

    QCOMPARE(bench.manager()->disconnectProject(lProjects[1]), 0);
    QCOMPARE(g_lThreadObjectHandles.size(), 0);
}

void TestProjectExplorer::connectAllAndDisconnectAll()
{
    Workbench bench;
    Project *lProjects[2];
    for (int i = 0; i < 2; ++i) {
        const QString strFile = bench.file(QStringLiteral("p%1.nvp").arg(i));
        QVERIFY(writeIni(strFile, catProject(QStringLiteral("P%1").arg(i))));
        lProjects[i] = bench.manager()->openProject(strFile);
    }
    // Connected ahead of the others, so that connectAllProjects() meets a project it has to pass
    // over. Connecting it again would show as a third entry or as a usage count of 2.
    bench.manager()->connectProject(lProjects[0]);
    QCOMPARE(g_lThreadObjectHandles.size(), 1);
    bench.manager()->connectAllProjects();
    // The project connected before keeps its one entry.
    QCOMPARE(g_lThreadObjectHandles.size(), 2);
    QVERIFY(entryOf(lProjects[0]) && entryOf(lProjects[1]));
    for (Project *pProject : lProjects) {
        QVERIFY(pProject->isConnected());
        QCOMPARE(entryOf(pProject)->m_iUsageCount, 1);
    }
    bench.manager()->disconnectAllProjects();
    QCOMPARE(g_lThreadObjectHandles.size(), 0);
    for (Project *pProject : lProjects) {
        QVERIFY(!pProject->isConnected());
        QVERIFY(!itemOf(pProject, QStringLiteral("Device"))->m_bDeviceStarted);
    }
    QCOMPARE(bench.manager()->connectedProjectCount(), 0);
}

// Both projects are connected, but starting and stopping one must not touch the other. The state
// is checked on the project and on its Logger item, since the item has to be told as well.
void TestProjectExplorer::startAndStop()
{
    Workbench bench;
    Project *lProjects[2];
    for (int i = 0; i < 2; ++i) {
        const QString strFile = bench.file(QStringLiteral("p%1.nvp").arg(i));
        QVERIFY(writeIni(strFile, catProject(QStringLiteral("P%1").arg(i))));
        lProjects[i] = bench.manager()->openProject(strFile);
        bench.manager()->connectProject(lProjects[i]);
    }
    bench.manager()->startProject(lProjects[0]);
    QVERIFY(lProjects[0]->isSimulationStarted());
    QVERIFY(!lProjects[1]->isSimulationStarted());
    QVERIFY(itemOf(lProjects[0], QStringLiteral("Logger"))->m_bSimulationStarted);
    QVERIFY(!itemOf(lProjects[1], QStringLiteral("Logger"))->m_bSimulationStarted);
    bench.manager()->stopProject(lProjects[1]); // never started: nothing of its own changes
    QVERIFY(lProjects[0]->isSimulationStarted());
    bench.manager()->stopProject(lProjects[0]);
    QVERIFY(!lProjects[0]->isSimulationStarted());
    QVERIFY(!itemOf(lProjects[0], QStringLiteral("Logger"))->m_bSimulationStarted);

    // Acts on all projects at once, again followed down to the state of both.
    bench.manager()->startAllScriptObjects();
    QVERIFY(lProjects[0]->isSimulationStarted() && lProjects[1]->isSimulationStarted());
    bench.manager()->stopAllScriptObjects();
    QVERIFY(!lProjects[0]->isSimulationStarted() && !lProjects[1]->isSimulationStarted());
}

void TestProjectExplorer::routingBetweenProjects_data()
{
    QTest::addColumn<QString>("sourceProject");
    QTest::addColumn<QString>("targetProject");
    QTest::addColumn<QStringList>("reached"); // projects whose Logger got it
    // The expected names stand in the order in which the projects were opened, once for each
    // message received; B appears twice because two projects bear that name.
    QTest::newRow("named project") << "A" << "B" << QStringList{"B", "B"};
    QTest::newRow("BROADCAST reaches every project, the sender's too") << "A" << "BROADCAST" << QStringList{"A", "B", "B"};
    QTest::newRow("own project reaches none") << "A" << "A" << QStringList{};
    QTest::newRow("no open project of that name") << "A" << "Nobody" << QStringList{};
    QTest::newRow("target project is case-sensitive") << "A" << "b" << QStringList{};
}

void TestProjectExplorer::routingBetweenProjects()
{
    QFETCH(QString, sourceProject);
    QFETCH(QString, targetProject);
    QFETCH(QStringList, reached);
    Workbench bench;
    QList<Project *> lProjects;
    // Two projects named B: both receive.
    for (const char *pszName : {"A", "B", "B"}) {
        const QString strFile = bench.file(QStringLiteral("p%1.nvp").arg(lProjects.size()));
        Groups groups = deviceProject(QLatin1String(pszName), {});
        // Only messages are tested, so no device is needed. The item that refers to the group
        // stays in the project.
        groups.remove(QStringLiteral("ComDevice1"));
        QVERIFY(writeIni(strFile, groups));
        lProjects << bench.manager()->openProject(strFile);
    }
    Message msg(QStringLiteral("Script"), QStringLiteral("Logger"), QDateTime::currentDateTime(), QStringLiteral("hello"), QString());
    msg.m_strTargetProject = targetProject;
    // Through the sending project, which fills in the source project.
    lProjects.at(sourceProject == QLatin1String("A") ? 0 : 1)->sendMessage(msg);
    // Delivered from the manager's queue.
    QCoreApplication::sendPostedEvents(bench.manager(), QEvent::MetaCall);
    QStringList lReached;
    for (Project *pProject : std::as_const(lProjects)) {
        RecordingItem *pLogger = itemOf(pProject, QStringLiteral("Logger"));
        // The message is addressed to Logger, so the other item of the project must stay
        // untouched.
        QVERIFY(itemOf(pProject, QStringLiteral("Device"))->m_lReceived.isEmpty());
        for (const Message &received : std::as_const(pLogger->m_lMessages)) {
            QCOMPARE(received.m_strSourceProject, sourceProject);
            QCOMPARE(received.m_strPayload, QStringLiteral("hello"));
            // Adds one name per message, not per project, so a message delivered twice would
            // lengthen the list and fail the comparison.
            lReached << pProject->getProjectName();
        }
    }
    QCOMPARE(lReached, reached);
}

// The test class with Q_OBJECT is declared in this source file, so the moc output has to be
// included after it for its slots to be found and linked.
QTEST_MAIN(TestProjectExplorer)
#include "tst_projectexplorer.moc"
