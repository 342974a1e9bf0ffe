// Projects: the backup copy, the tool windows opened through the window kinds,
// fan-out to view and windows, and the workers opened for device and
// simulation groups (real child processes, files and sockets).

#include "common/shellfixture.h"

#include "common/deadline.h"
#include "common/messagespy.h"
#include "common/msgboxanswers.h"
#include "common/sharedfolder.h"
#include "common/streamconnect.h"
#include "common/testfiles.h"
#include "common/tracecapture.h"
#include "configview/childwindowconfigviewer.h"
#include "configview/dialogrename.h"
#include "configview/windowtitle.h"
#include "core/globals.h"
#include "core/settings.h"
#include "devices/comdevicerawsocket.h"
#include "devices/comobject.h"
#include "devices/pcap.h"
#include "devices/threadobjecthandle.h"
#include "devices/workerobject.h"

#include <QGraphicsSimpleTextItem>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <unistd.h>

namespace {

// A failing QVERIFY returns from this helper alone and marks the test as failed; the caller runs
// on unless it asks QTest::currentTestFailed(). The file is closed, and so flushed, on return.
void writeAll(const QString &strFile, const QByteArray &baContent)
{
    QFile file(strFile);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(baContent);
}

// What stands at the name of an open project's backup in place of the one made.
enum class Replacement {
    None, // the backup as it was made
    File, // a file of baText at its name
    Link, // our link at its name to a file strBehind of baText
    HardLink, // a file of baText at its name and, as a further name, at strBehind
};

// How the backup of an open project goes.
enum class BackupGoes {
    Closed, // the user's close: a box names what is left alone
    ClosedByScript, // a script's close: nobody is asked, the log names it
    SavedAs, // a save under another name
};

// Replaces the backup strBackup as eReplacement says; the file of baText is
// given to another user when bOthers.
void replaceBackup(const QString &strBackup, const QString &strBehind, Replacement eReplacement, bool bOthers,
                   const QByteArray &baText)
{
    if (eReplacement == Replacement::None)
        return;
    // The backup is removed rather than overwritten, so what is placed is a new file and not the
    // program's own one with other bytes.
    QVERIFY(QFile::remove(strBackup));
    // For a symbolic link the bytes go to strBehind and the backup's name becomes the link. For a
    // plain file and for a hard link they go to the backup's name itself.
    const QString strPlaced = eReplacement == Replacement::Link ? strBehind : strBackup;
    writeAll(strPlaced, baText);
    if (bOthers)
        QVERIFY(giveToAnotherUser(strPlaced));
    // The two calls take their arguments in opposite roles. QFile::link makes strBackup a symbolic
    // link to the existing strBehind, while the POSIX link() gives the existing strBackup the
    // second name strBehind, so that one file has two names. A change of owner has been made on
    // the file by now, and the symbolic link itself stays ours.
    if (eReplacement == Replacement::Link)
        QVERIFY(QFile::link(strBehind, strBackup));
    else if (eReplacement == Replacement::HardLink)
        QVERIFY(::link(QFile::encodeName(strBackup).constData(), QFile::encodeName(strBehind).constData()) == 0);
}

// Writes groups of keys into a project, as the program does (into the
// project's state while it is open).
void writeGroups(const QString &strFile, const QVariantMap &mGroups)
{
    Settings settings(strFile, QSettings::IniFormat);
    // The outer key is the group and the inner map its keys: {"ComDevice1", {{"Active", true}}} is
    // written as ComDevice1/Active. Keys already in the group but absent from the map keep their
    // values.
    for (auto it = mGroups.cbegin(); it != mGroups.cend(); ++it) {
        const QVariantMap mKeys = it.value().toMap();
        for (auto key = mKeys.cbegin(); key != mKeys.cend(); ++key)
            settings.setValue(it.key() + QLatin1Char('/') + key.key(), key.value());
    }
}

// Settings of a device group whose child process sends back what it receives. The receive
// delimiter is the two characters backslash and n, the send delimiter a real line feed. Title is
// in the map even when empty, so a row that needs a group without a title has to remove the key.
QVariantMap cat(const QString &strTitle = QString())
{
    return {{"DeviceType", "Process"}, {"DeviceName", "/bin/cat"}, {"Active", true}, {"OpenMode", "ReadWrite"},
            {"LineMode", true}, {"LineDelimiterReceive", "\\n"}, {"LineDelimiterSend", "\n"},
            {"Title", strTitle}};
}

// Closes and forgets every registered worker.
void closeAllWorkers()
{
    // Each worker is closed before it is deleted, and the list is emptied last. Between the delete
    // and the clear the handles hold dangling pointers, so nothing may read the list in between.
    for (ThreadObjectHandle &handle : g_lThreadObjectHandles) {
        handle.close();
        delete handle.m_pObject;
    }
    g_lThreadObjectHandles.clear();
}

// A simulation worker whose open succeeds unless its group says "Fail".
class FakeSimObject : public QObject, public WorkerObject
{
public:
    // The flag is read once, here, with a plain QSettings, so it comes from the file on disk and
    // not from an open project's unsaved state. A group without a Fail key gives false, and open()
    // then succeeds.
    FakeSimObject(Project *pProject, QString strFile, QString strKey)
        : m_pProject(pProject)
        , m_bFail(QSettings(strFile, QSettings::IniFormat).value(strKey + QStringLiteral("/Fail")).toBool())
    {
    }
    // The name passed in is ignored; the result depends only on the flag read by the constructor.
    bool open(QString) override { return !m_bFail; }
    void close() override {}
    void startDevice() override {}
    void stopDevice() override {}
    void startSimulation() override {}
    void stopSimulation() override {}
    QString errorString() const override { return QString(); }
    Project *project() const override { return m_pProject; }

    Project *m_pProject;
    bool m_bFail;
};

// One item for each of seven window kinds. The order counts: windowKinds() expects the tree
// entries in this order. ItemName is the settings group of the window and Title its caption.
const QByteArray kAllWindowKinds = "[Project]\nProjectName=P\n"
                                   "[ConfigItem1]\nItemType=LogViewerObject\nItemName=LogViewer1\nTitle=Log\n"
                                   "[ConfigItem2]\nItemType=TraceViewerObject\nItemName=TraceViewer1\nTitle=Trace\n"
                                   "[ConfigItem3]\nItemType=UserInterfaceObject\nItemName=UserInterface1\nTitle=Form\n"
                                   "[ConfigItem4]\nItemType=PlotterObject\nItemName=PlotterObject1\nTitle=Plot\n"
                                   "[ConfigItem5]\nItemType=TerminalObject\nItemName=TerminalObject1\nTitle=Term\n"
                                   "[ConfigItem6]\nItemType=TestObject\nItemName=TestObject1\nTitle=Test\n"
                                   "[ConfigItem7]\nItemType=TranslatorObject\nItemName=TranslatorObject1\nTitle=Tr\n";

} // namespace

// The tests share process-wide state: the list of registered workers, the daemon flag, the creator
// of simulation objects, the rename dialog's hook and the registered window kinds. cleanup() puts
// the first four back; a test that changes a registered window kind or the capture library has to
// restore it itself.
class TestProject : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void backupOnOpen_data();
    void backupOnOpen();
    void othersBackupLeftAlone_data();
    void othersBackupLeftAlone();
    void othersBackupAfterOpenLeftAlone_data();
    void othersBackupAfterOpenLeftAlone();
    void backupRemovedOnlyWhenOurs_data();
    void backupRemovedOnlyWhenOurs();
    void changed_data();
    void changed();
    void storeAndRestore();
    void failedCopiesLoseNothing_data();
    void failedCopiesLoseNothing();
    void windowKinds();
    void windowFanOut();
    void closingWindows();
    void openWithoutItemOrClass();
    void projectName();
    void longNamesReachWidgetsBounded_data();
    void longNamesReachWidgetsBounded();
    void aDeepProjectFileIsShownWhole();
    void devicesAndMessages();
    void openComObjects_data();
    void openComObjects();
    void failedOpenInDaemonMode();
    void failedOpenNamesTheDevice_data();
    void failedOpenNamesTheDevice();
    void failedDeviceMarkedWhileConnected();
    void missingCaptureLibraryShownByTheProject();
    void openSimObjects();
};

void TestProject::initTestCase()
{
    // QtTest calls this slot once before the first test. What is registered and hooked here stays
    // for the whole run, as cleanup() does not undo it.
    WindowItem::registerAll();
    ChildWindowConfigViewer::setMenuHook([](QMenu *) {});
}

// QtTest calls this after each test function and each data row, also after a failed check, so a
// worker or flag left by one run does not reach the next.
void TestProject::cleanup()
{
    closeAllWorkers();
    g_bDaemon = false;
    // A default-constructed creator brings back the state openSimObjects() begins with, in which
    // simulation groups are traced and left out.
    Project::setSimObjectCreator(SimObjectCreator());
    DialogRename::setScriptHook(nullptr);
}

void TestProject::backupOnOpen_data()
{
    QTest::addColumn<bool>("daemon");
    QTest::addColumn<QByteArray>("backup");    // "" = no backup file
    QTest::addColumn<int>("answer");           // to the restore question
    QTest::addColumn<int>("questions");
    QTest::addColumn<QByteArray>("fileAfter");
    QTest::addColumn<QByteArray>("backupAfter");
    QTest::addColumn<bool>("backupAtClose"); // the backup is there after closing

    // The two texts differ only in the project name, so the name the project reports tells which
    // of them was loaded.
    const QByteArray baFile = "[Project]\nProjectName=Current\n";
    const QByteArray baOld = "[Project]\nProjectName=Saved\n";
    QTest::newRow("no backup: an exact copy is made")
        << false << QByteArray() << int(QMessageBox::Yes) << 0 << baFile << baFile << false;
    QTest::newRow("an equal backup is taken, no question")
        << false << baFile << int(QMessageBox::Yes) << 0 << baFile << baFile << false;
    QTest::newRow("backup kept on No") << false << baOld << int(QMessageBox::No) << 1 << baFile << baOld << false;
    QTest::newRow("backup restored on Yes") << false << baOld << int(QMessageBox::Yes) << 1 << baOld << baOld << false;
    // The Yes is followed by a second box because the restore is refused, hence two boxes. File
    // and backup both keep their bytes.
    QTest::newRow("a backup that is no project is not restored")
        << false << QByteArray("garbage\n") << int(QMessageBox::Yes) << 2 << baFile << QByteArray("garbage\n") << false;
    // In daemon mode no backup is made at all: the empty backupAfter stands for "no file" while
    // the project is open.
    QTest::newRow("daemon: no backup, no question")
        << true << QByteArray() << int(QMessageBox::Yes) << 0 << baFile << QByteArray() << false;
    // The only row whose backup outlives the project: a daemon neither asks about the old copy nor
    // removes it at the end.
    QTest::newRow("daemon: an old backup is kept, no question")
        << true << baOld << int(QMessageBox::Yes) << 0 << baFile << baOld << true;
}

void TestProject::backupOnOpen()
{
    QFETCH(bool, daemon);
    QFETCH(QByteArray, backup);
    QFETCH(int, answer);
    QFETCH(int, questions);
    QFETCH(QByteArray, fileAfter);
    QFETCH(QByteArray, backupAfter);
    QFETCH(bool, backupAtClose);

    QTemporaryDir dir;
    const QString strFile = dir.filePath(QStringLiteral("p.nvp"));
    writeAll(strFile, "[Project]\nProjectName=Current\n");
    if (!backup.isEmpty())
        writeAll(strFile + QLatin1Char('~'), backup);
    // The flag and the answers are set up before the project is made, because the constructor
    // already looks for the backup and may ask.
    g_bDaemon = daemon;
    MsgBoxAnswers answers{QMessageBox::StandardButton(answer)};
    {
        // The inner scope is the life of the open project; its destructor is the close whose
        // effect on the backup is checked after the brace.
        Project project(strFile, nullptr, nullptr);
        QVERIFY(project.isOpen());
        QCOMPARE(answers.boxes().size(), questions);
        if (questions) {
            QCOMPARE(answers.boxes().first().strTitle, QStringLiteral("Open Project"));
            QCOMPARE(answers.boxes().first().strText, QStringLiteral("A backup file exists:\n") + strFile
                                                         + QStringLiteral("~\nDo you want to restore it?"));
        }
        QCOMPARE(readFileBytes(strFile), fileAfter);
        // An empty backupAfter means that there must be no file, so existence is checked apart
        // from the bytes.
        QCOMPARE(QFile::exists(strFile + QLatin1Char('~')), !backupAfter.isEmpty());
        QCOMPARE(readFileBytes(strFile + QLatin1Char('~')), backupAfter);
        // The expected name is cut from the expected file: what follows the first '=' in
        // "[Project]\nProjectName=Current\n", trimmed, is "Current".
        QCOMPARE(project.getProjectName(), QString::fromLatin1(fileAfter.mid(fileAfter.indexOf('=') + 1)).trimmed());
        // Nothing was written into the project: nothing changed.
        QVERIFY(!project.changed());
    }
    QCOMPARE(QFile::exists(strFile + QLatin1Char('~')), backupAtClose);
    QCOMPARE(readFileBytes(strFile), fileAfter);
}

void TestProject::othersBackupLeftAlone_data()
{
    // Yes and No are both tried, although no question should come, so an offered restore would
    // show up under either answer.
    QTest::addColumn<bool>("ownLink"); // the backup is our link to the other user's file
    QTest::addColumn<int>("answer"); // to a restore question, should one come

    QTest::newRow("another user's file, Yes") << false << int(QMessageBox::Yes);
    QTest::newRow("another user's file, No") << false << int(QMessageBox::No);
    QTest::newRow("our link to another user's file, Yes") << true << int(QMessageBox::Yes);
}

// A backup only the project's owner or we can have made is this project's:
// another user's file (as one whose group may write to the folder can plant)
// is named, neither offered, written nor removed.
void TestProject::othersBackupLeftAlone()
{
    QFETCH(bool, ownLink);
    QFETCH(int, answer);
    // Changing a file's owner takes root's rights, so for another user the test is skipped rather
    // than failed.
    if (::geteuid() != 0)
        QSKIP("giving a file to another user takes root");

    QTemporaryDir dir;
    const QString strFile = dir.filePath(QStringLiteral("p.nvp"));
    const QString strBackup = strFile + QLatin1Char('~');
    const QByteArray baFile = "[Project]\nProjectName=Current\n";
    const QByteArray baPlanted = "[Project]\nProjectName=Planted\n";
    writeAll(strFile, baFile);
    // With ownLink the foreign file lies under its own name and the backup's name is a link to it;
    // otherwise the foreign file stands at the backup's name. The later checks read strPlanted and
    // so meet the foreign file in both cases.
    const QString strPlanted = ownLink ? dir.filePath(QStringLiteral("planted")) : strBackup;
    writeAll(strPlanted, baPlanted);
    QVERIFY(giveToAnotherUser(strPlanted));
    if (ownLink)
        QVERIFY(QFile::link(strPlanted, strBackup));
    MsgBoxAnswers answers{QMessageBox::StandardButton(answer)};
    {
        Project project(strFile, nullptr, nullptr);
        QVERIFY(project.isOpen());
        // Exactly one box, whatever the prepared answer: the refusal is a notice, not a question.
        QCOMPARE(answers.boxes().size(), 1);
        QCOMPARE(answers.boxes().first().strTitle, QStringLiteral("Open Project"));
        QVERIFY2(answers.boxes().first().strText.startsWith(strBackup + QStringLiteral(" refused: ")),
                 qPrintable(answers.boxes().first().strText));
        QVERIFY(answers.boxes().first().strText.endsWith(QStringLiteral("\nNo backup copy is kept.")));
        QCOMPARE(readFileBytes(strFile), baFile);
        QCOMPARE(project.getProjectName(), QStringLiteral("Current"));
        // Saving an unchanged project succeeds although no backup is kept, and adds nothing to the
        // foreign file, as the checks after the close show.
        QVERIFY(project.store());
    }
    QCOMPARE(readFileBytes(strFile), baFile);
    QCOMPARE(readFileBytes(strPlanted), baPlanted);
    // isSymLink() looks at the name itself, while reading bytes follows a link. Both are needed to
    // show that the link and the file behind it survived.
    QCOMPARE(QFileInfo(strBackup).isSymLink(), ownLink);
    // The id has to match the user that giveToAnotherUser() hands the file to; a file removed and
    // written anew by the test's own user would show a different owner.
    QCOMPARE(QFileInfo(strPlanted).ownerId(), uint(65534));
}

void TestProject::othersBackupAfterOpenLeftAlone_data()
{
    QTest::addColumn<bool>("ownLink"); // the backup is our link to the other user's file

    QTest::newRow("another user's file in place of ours") << false;
    QTest::newRow("our link to another user's file in place of ours") << true;
}

// Our backup, made at open, replaced before a save by what another user
// made there: the save neither writes the project's text into it nor
// removes it, and names it.
void TestProject::othersBackupAfterOpenLeftAlone()
{
    QFETCH(bool, ownLink);
    if (::geteuid() != 0)
        QSKIP("giving a file to another user takes root");

    QTemporaryDir dir;
    const QString strFile = dir.filePath(QStringLiteral("p.nvp"));
    const QString strBackup = strFile + QLatin1Char('~');
    const QByteArray baFile = "[Project]\nProjectName=Current\n";
    const QByteArray baPlanted = "[Project]\nProjectName=Planted\n";
    const QString strPlanted = ownLink ? dir.filePath(QStringLiteral("planted")) : strBackup;
    writeAll(strFile, baFile);
    MsgBoxAnswers answers;
    {
        Project project(strFile, nullptr, nullptr);
        QVERIFY(project.isOpen());
        QVERIFY(answers.boxes().isEmpty());
        // Makes sure that the backup made at open is there before it is replaced; otherwise the
        // test would repeat the case of a foreign file found at open.
        QCOMPARE(readFileBytes(strBackup), baFile);

        replaceBackup(strBackup, strPlanted, ownLink ? Replacement::Link : Replacement::File, true, baPlanted);
        // The checks inside replaceBackup() return only from that helper, so a failure there has
        // to be picked up here before the project is used further.
        if (QTest::currentTestFailed())
            return;

        // Three steps: the name changes in memory, writeSettings() puts it into the project's open
        // state, and store() writes that state to the file.
        project.setProjectName(QStringLiteral("Saved"));
        project.writeSettings();
        // The result is kept and checked later, since the first thing to show is that the text did
        // reach the file. store() gives false here because the backup was refused, not because the
        // save was lost.
        const bool bStored = project.store();
        QVERIFY(readFileBytes(strFile).contains("ProjectName=Saved"));
        QCOMPARE(readFileBytes(strPlanted), baPlanted);
        QCOMPARE(QFileInfo(strPlanted).ownerId(), uint(65534));
        QVERIFY(!bStored);
        QCOMPARE(answers.boxes().size(), 1);
        QCOMPARE(answers.boxes().first().strTitle, QStringLiteral("Save Project"));
        QVERIFY2(answers.boxes().first().strText.startsWith(strBackup + QStringLiteral(" refused: ")),
                 qPrintable(answers.boxes().first().strText));
        QVERIFY(answers.boxes().first().strText.endsWith(QStringLiteral("\nNo backup copy is kept.")));

        // Named once: a further save leaves it as quietly.
        QVERIFY(project.store());
        // The count still stands at one, so the second save gave true without another box: a
        // refusal is shown once for the open project.
        QCOMPARE(answers.boxes().size(), 1);
        QCOMPARE(readFileBytes(strPlanted), baPlanted);
    }
    // Checked again after the project's destructor, which must not remove or rewrite the foreign
    // file either.
    QCOMPARE(readFileBytes(strPlanted), baPlanted);
    QCOMPARE(QFileInfo(strPlanted).ownerId(), uint(65534));
    QCOMPARE(QFileInfo(strBackup).isSymLink(), ownLink);
}

void TestProject::backupRemovedOnlyWhenOurs_data()
{
    QTest::addColumn<int>("replacement"); // what stands at the backup's name once the project is open
    QTest::addColumn<bool>("others"); // that file is another user's
    QTest::addColumn<int>("way"); // how the backup goes: at a close (a user's or a script's), or a save as
    QTest::addColumn<bool>("removed"); // the name goes (a link itself, never what it leads to)

    // Five shapes times three ways give fifteen rows. The hard link row is refused although the
    // file is ours, because the file has a further name; a symbolic link to our own file is
    // accepted, and then only the link goes.
    const struct
    {
        const char *pszName;
        Replacement eReplacement;
        bool bOthers;
        bool bRemoved;
    } aShapes[] = {
        {"our backup as made", Replacement::None, false, true},
        {"our link to our file", Replacement::Link, false, true},
        {"another user's file in place of ours", Replacement::File, true, false},
        {"our link to another user's file in place of ours", Replacement::Link, true, false},
        {"our file with a further hard link in place of ours", Replacement::HardLink, false, false},
    };
    for (const auto &shape : aShapes) {
        // The enums travel through the table as int and are turned back in the test. A row is
        // named after its shape and its way, as in "our link to our file, saved as another name".
        for (const BackupGoes eWay : {BackupGoes::Closed, BackupGoes::ClosedByScript, BackupGoes::SavedAs}) {
            QTest::addRow("%s, %s", shape.pszName,
                          eWay == BackupGoes::SavedAs            ? "saved as another name"
                              : eWay == BackupGoes::ClosedByScript ? "closed by a script"
                                                                   : "closed")
                << int(shape.eReplacement) << shape.bOthers << int(eWay) << shape.bRemoved;
        }
    }
}

// With no save since the open, the backup made then may have been replaced:
// only what the save would take as ours goes when the project closes or is
// saved under another name; anything else is named and left as it is, in a
// box, or where a script asked for the close (nobody may hold it) in the log.
void TestProject::backupRemovedOnlyWhenOurs()
{
    QFETCH(int, replacement);
    QFETCH(bool, others);
    QFETCH(int, way);
    QFETCH(bool, removed);
    const auto eWay = BackupGoes(way);
    const bool saveAs = eWay == BackupGoes::SavedAs;
    const auto eReplacement = Replacement(replacement);
    // Only the rows with a foreign file need root; the others run for any user.
    if (others && ::geteuid() != 0)
        QSKIP("giving a file to another user takes root");

    QTemporaryDir dir;
    const QString strFile = dir.filePath(QStringLiteral("p.nvp"));
    const QString strBackup = strFile + QLatin1Char('~');
    const QString strOther = dir.filePath(QStringLiteral("other.nvp"));
    const QByteArray baFile = "[Project]\nProjectName=Current\n";
    const QByteArray baPlaced = "[Project]\nProjectName=Placed\n";
    const bool bLink = eReplacement == Replacement::Link;
    const QString strBehind = dir.filePath(QStringLiteral("behind"));
    writeAll(strFile, baFile);
    MsgBoxAnswers answers;
    // The trace is captured for all rows, but only the close by a script is expected to put its
    // message there.
    TraceCapture trace;
    {
        Project project(strFile, nullptr, nullptr);
        QVERIFY(project.isOpen());
        QVERIFY(answers.boxes().isEmpty());
        QCOMPARE(readFileBytes(strBackup), baFile);
        replaceBackup(strBackup, strBehind, eReplacement, others, baPlaced);
        if (QTest::currentTestFailed())
            return;
        // saveAs() moves the project to the other name and must leave a backup there equal to the
        // file just saved. The other two ways call closeBackup() directly, with true when a script
        // asked for the close.
        if (saveAs) {
            QVERIFY(project.saveAs(strOther));
            QCOMPARE(project.getFileName(), strOther);
            QCOMPARE(readFileBytes(strOther + QLatin1Char('~')), readFileBytes(strOther));
        } else {
            // As the close does it, before the project is deleted.
            project.closeBackup(eWay == BackupGoes::ClosedByScript);
        }
    }
    const QString strTitle = saveAs ? QStringLiteral("Save Project as") : QStringLiteral("Close Project");
    if (removed) {
        QVERIFY2(answers.boxes().isEmpty(), qPrintable(answers.boxes().value(0).strText));
        // exists() follows a link and is false for one that leads nowhere, so isSymLink() is asked
        // as well to prove that the name itself is gone.
        QVERIFY(!QFileInfo::exists(strBackup) && !QFileInfo(strBackup).isSymLink());
    } else if (eWay == BackupGoes::ClosedByScript) {
        // A script's close leaves the file alone just as a user's close does; only the message
        // differs, as it goes to the trace and no box may appear.
        QCOMPARE(QFileInfo(strBackup).isSymLink(), bLink);
        QCOMPARE(readFileBytes(strBackup), baPlaced);
        QVERIFY2(answers.boxes().isEmpty(), qPrintable(answers.boxes().value(0).strText));
        QVERIFY(trace.contains(QStringLiteral("Close Project: %1 refused: ").arg(strBackup)));
        QVERIFY(trace.contains(QStringLiteral("The file %1 was left as it was.").arg(strBackup)));
    } else {
        QCOMPARE(QFileInfo(strBackup).isSymLink(), bLink);
        QCOMPARE(readFileBytes(strBackup), baPlaced);
        // One box, titled after the action, that begins with the backup's path and the refusal and
        // ends by naming the file left in place.
        QCOMPARE(answers.boxes().size(), 1);
        QCOMPARE(answers.boxes().first().strTitle, strTitle);
        QVERIFY2(answers.boxes().first().strText.startsWith(strBackup + QStringLiteral(" refused: ")),
                 qPrintable(answers.boxes().first().strText));
        QVERIFY2(answers.boxes().first().strText.endsWith(
                     QStringLiteral("\nThe file %1 was left as it was.").arg(strBackup)),
                 qPrintable(answers.boxes().first().strText));
    }
    // Checked for removed names too: when our link to our own file goes, the file it led to keeps
    // its bytes.
    if (bLink || eReplacement == Replacement::HardLink)
        QCOMPARE(readFileBytes(strBehind), baPlaced);
    // For a link the owner that counts is that of the file behind it, so the check goes to
    // strBehind.
    if (others)
        QCOMPARE(QFileInfo(bLink ? strBehind : strBackup).ownerId(), uint(65534));
    // None of the three ways may touch the original project file, not even saveAs(), which writes
    // under the other name.
    QCOMPARE(readFileBytes(strFile), baFile);
    // The backup of the name saved under is ours, and goes at close.
    QVERIFY(!QFileInfo::exists(strOther + QLatin1Char('~')));
}

void TestProject::changed_data()
{
    QTest::addColumn<QVariantMap>("whileOpening"); // key -> value ("<remove>" removes)
    QTest::addColumn<QVariantMap>("afterwards");
    QTest::addColumn<bool>("changed");
    // None of these three keys is in the file that changed() writes, so they stand for values the
    // program adds while a project opens.
    const QVariantMap mFillIns{{"ConfigItem1/TitlePosition", QPointF(16, 1)},
                               {"ConfigViewer/Geometry", QRect(0, 0, 100, 100)},
                               {"ConfigItem1/Title", "written while opening"}};
    QTest::newRow("nothing written") << QVariantMap() << QVariantMap() << false;
    QTest::newRow("filled in and rewritten while opening") << mFillIns << QVariantMap() << false;
    // The file holds Position=@Point(100 100) and Active=1. Writing QPointF(100, 100) and true
    // must count as equal to these, so the comparison goes by value and not by the text in the
    // file.
    QTest::newRow("the same values again, in another form")
        << mFillIns
        << QVariantMap{{"ConfigItem1/Position", QPointF(100, 100)},
                       {"ConfigItem1/Active", true},
                       {"ConfigItem1/TitlePosition", QPointF(16, 1)}}
        << false;
    // One coordinate differs, 101 against 100, and that is enough to count as a change.
    QTest::newRow("a value changed") << mFillIns << QVariantMap{{"ConfigItem1/Position", QPointF(100, 101)}} << true;
    // Filled-in values become part of the state compared against: changing one afterwards is a
    // change, although the file on disk has no such key.
    QTest::newRow("a filled-in value changed")
        << mFillIns << QVariantMap{{"ConfigViewer/Geometry", QRect(0, 0, 9, 9)}} << true;
    QTest::newRow("a key removed") << mFillIns << QVariantMap{{"ConfigItem1/Active", "<remove>"}} << true;
    QTest::newRow("a key added") << mFillIns << QVariantMap{{"ConfigItem1/Hidden", true}} << true;
}

void TestProject::changed()
{
    QFETCH(QVariantMap, whileOpening);
    QFETCH(QVariantMap, afterwards);
    QFETCH(bool, changed);
    QTemporaryDir dir;
    const QString strFile = dir.filePath(QStringLiteral("p.nvp"));
    const QByteArray baContent = "[Project]\nProjectName=P\n[ConfigItem1]\nPosition=@Point(100 100)\nActive=1\n";
    writeAll(strFile, baContent);
    Project project(strFile, nullptr, nullptr);
    // Each call makes a short-lived Settings object on the project's file name. While the project
    // is open such writes go into its state in memory, which is why the file can still hold its
    // old bytes further down.
    const auto apply = [&strFile](const QVariantMap &mWrites) {
        Settings settings(strFile, QSettings::IniFormat);
        for (auto it = mWrites.cbegin(); it != mWrites.cend(); ++it) {
            if (it.value() == QStringLiteral("<remove>"))
                settings.remove(it.key());
            else
                settings.setValue(it.key(), it.value());
        }
    };
    apply(whileOpening);
    // Draws the line between filling in and editing. Writes made before it become the state that
    // changed() compares with; those after it count as the user's.
    project.acceptAsUnchanged();
    apply(afterwards);
    QCOMPARE(project.changed(), changed);
    // Until saved, the file holds what it held.
    QCOMPARE(readFileBytes(strFile), baContent);
    // store() also gives true when there is nothing to save.
    QVERIFY(project.store());
    // The bytes on disk may differ only when something changed. Filled-in keys alone are not
    // written, so opening and saving a project leaves its file as it was.
    QCOMPARE(readFileBytes(strFile) != baContent, changed);
    QVERIFY(!project.changed());
}

void TestProject::storeAndRestore()
{
    ShellFixture fixture;
    const QByteArray baContent = "; a comment\n[Project]\nProjectName=P\n[ConfigItem1]\nItemType=FilterObject\n";
    Project *pProject = fixture.openProject(baContent);
    const QString strFile = pProject->getFileName();
    // Opening filled in the window groups and item keys: no change, nothing written.
    QVERIFY(!pProject->changed());
    {
        // As on the program's way out: what it writes of its own state is filled in.
        const Project::FillIn fillIn(pProject);
        // While the FillIn object lives, writes count as filled in. Its scope must end before the
        // later edit, or that edit would not count as a change.
        pProject->writeSettings();
    }
    QVERIFY(!pProject->changed());
    QVERIFY(pProject->store());
    // A save without a change keeps the file byte for byte, including the comment line at its top.
    QCOMPARE(readFileBytes(strFile), baContent);

    // An edit waits in memory; the file keeps the saved state.
    ConfigItem *pItem = pProject->getConfigViewer()->m_lConfigItems.first();
    // setTitle() changes the item only; it takes writeSettings() to carry the title into the
    // project's state, where changed() can see it.
    pItem->setTitle(QStringLiteral("Edited"));
    pProject->writeSettings();
    QVERIFY(pProject->changed());
    QCOMPARE(readFileBytes(strFile), baContent);
    // Settings on the project's file name sees the unsaved edit, while readFileBytes() above sees
    // the disk. The two together show that the edit is held in memory.
    QCOMPARE(Settings(strFile, QSettings::IniFormat).value(QStringLiteral("ConfigItem1/Title")).toString(),
             QStringLiteral("Edited"));

    // Discarding goes back to the saved state.
    QVERIFY(pProject->restore());
    QVERIFY(!pProject->changed());
    QVERIFY(Settings(strFile, QSettings::IniFormat).value(QStringLiteral("ConfigItem1/Title")).toString()
            != QStringLiteral("Edited"));

    // Saving writes the change and what was filled in, the comment stays.
    pItem->setTitle(QStringLiteral("Edited"));
    // The edit is made once more, because restore() has dropped the first one from the state.
    pProject->writeSettings();
    QVERIFY(pProject->store());
    const QByteArray baSaved = readFileBytes(strFile);
    // The groups that were there keep their place and text; only what is new or changed is worked
    // in.
    QVERIFY(baSaved.startsWith("; a comment\n[Project]\nProjectName=P\n"));
    QVERIFY(baSaved.contains("\nTitle=Edited\n"));
    // A save brings the backup level with the file, so a later open finds the two equal and asks
    // nothing.
    QCOMPARE(readFileBytes(strFile + QLatin1Char('~')), baSaved);
    QVERIFY(!pProject->changed());
    // Read with a plain QSettings, which goes to the disk, to show that the title is really in the
    // file and not only in the project's state.
    QCOMPARE(QSettings(strFile, QSettings::IniFormat).value(QStringLiteral("ConfigItem1/Title")).toString(),
             QStringLiteral("Edited"));

    pProject->removeFile();
    QVERIFY(!QFile::exists(strFile));
}

void TestProject::failedCopiesLoseNothing_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("saving into a read-only file keeps it") << true;
    QTest::newRow("saving over an unwritable backup keeps both") << false;
}

void TestProject::failedCopiesLoseNothing()
{
    QFETCH(bool, readOnly);
    QTemporaryDir dir;
    const QString strFile = dir.filePath(QStringLiteral("p.nvp"));
    const QByteArray baContent = "[Project]\nProjectName=Precious\n";
    writeAll(strFile, baContent);
    MsgBoxAnswers answers;
    Project project(strFile, nullptr, nullptr);
    // The backup made at open has to go first: in one row to show that a refused save makes none,
    // in the other to free the name for a directory.
    QVERIFY(QFile::remove(strFile + QLatin1Char('~')));
    if (readOnly) {
        // Leaves only the read bits, so no one is granted writing. The name is changed after that,
        // which gives the save something to write.
        QVERIFY(QFile::setPermissions(strFile, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        project.setProjectName(QStringLiteral("Changed"));
        project.writeSettings();
    } else {
        // A directory at the backup's name cannot be opened as a file to write. Nothing was edited
        // in this branch, yet store() must still report the failure.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("p.nvp~"))); // a backup that cannot be written
    }

    QVERIFY(!project.store());
    QCOMPARE(readFileBytes(strFile), baContent);
    // isDir() covers both rows: the obstacle is still in place in one, and no backup directory
    // exists in the other.
    QCOMPARE(QFileInfo(strFile + QLatin1Char('~')).isDir(), !readOnly);
    QCOMPARE(answers.boxes().size(), 1);
    QCOMPARE(answers.boxes().first().eKind, MsgBox::Warning);
    QCOMPARE(answers.boxes().first().strTitle, QStringLiteral("Save Project"));
    QVERIFY(answers.boxes().first().strText.contains(readOnly ? QStringLiteral("is read-only")
                                                              : QStringLiteral("was left as it was")));
    // Takes the obstacle away before the project is destroyed at the end of the function; rmdir
    // removes only an empty directory.
    if (!readOnly)
        QDir(dir.path()).rmdir(QStringLiteral("p.nvp~"));
}

void TestProject::windowKinds()
{
    ShellFixture fixture;
    Project *pProject = fixture.openProject(kAllWindowKinds);
    QTreeWidgetItem *pEntry = pProject->getProjectTreeItem();

    // The items open their windows while the view loads, so the view's own
    // entry follows theirs.
    QCOMPARE(pEntry->childCount(), 8);
    QCOMPARE(pEntry->child(7)->text(0), QStringLiteral("ConfigViewer"));
    QCOMPARE(pEntry->child(7)->text(1), QStringLiteral("ConfigViewer"));
    // The entry keeps its target as a QObject pointer, so the sub window is cast to the same type
    // before the two are compared.
    QCOMPARE(static_cast<TreeWidgetItem *>(pEntry->child(7))->m_pObject,
             static_cast<QObject *>(pProject->getConfigViewer()->getSubWindow()));

    // The last column is the type shown in the tree, which is not always the item's type:
    // LogViewerObject appears as LogViewer, while PlotterObject keeps its name.
    const struct
    {
        ChildWindowFactory::WindowKind eKind;
        const char *pszTitle;
        const char *pszKey;
        const char *pszType;
    } aExpected[] = {
        {ChildWindowFactory::WK_LOGVIEWER, "Log", "LogViewer1", "LogViewer"},
        {ChildWindowFactory::WK_TRACEVIEWER, "Trace", "TraceViewer1", "TraceViewer"},
        {ChildWindowFactory::WK_USERINTERFACE, "Form", "UserInterface1", "UserInterface"},
        {ChildWindowFactory::WK_PLOTTER, "Plot", "PlotterObject1", "PlotterObject"},
        {ChildWindowFactory::WK_TERMINALOBJECT, "Term", "TerminalObject1", "TerminalObject"},
        {ChildWindowFactory::WK_TESTOBJECT, "Test", "TestObject1", "TestObject"},
        {ChildWindowFactory::WK_TRANSLATOROBJECT, "Tr", "TranslatorObject1", "TranslatorObject"},
    };
    for (int i = 0; i < 7; ++i) {
        const QList<ChildWindow *> lWindows = pProject->getChildWindows(aExpected[i].eKind);
        QCOMPARE(lWindows.size(), 1);
        ChildWindow *pWindow = lWindows.first();
        QCOMPARE(pWindow->getTitle(), QString::fromLatin1(aExpected[i].pszTitle));
        QCOMPARE(pWindow->getSettingsKey(), QString::fromLatin1(aExpected[i].pszKey));
        // Item and window refer to each other, and the test goes round the loop from the window to
        // its item and back.
        QCOMPARE(pWindow->getConfigItem()->getChildWindow(), pWindow);
        QCOMPARE(pWindow->getSubWindow()->windowTitle(), QStringLiteral("P: ") + QLatin1String(aExpected[i].pszTitle));
        TreeWidgetItem *pWindowEntry = pWindow->getProjectTreeItem();
        // The entry at index i must belong to the window in row i, which ties the tree's order to
        // that of the items in the project text.
        QCOMPARE(pWindowEntry, static_cast<TreeWidgetItem *>(pEntry->child(i)));
        QCOMPARE(pWindowEntry->text(0), QString::fromLatin1(aExpected[i].pszTitle));
        QCOMPARE(pWindowEntry->text(1), QString::fromLatin1(aExpected[i].pszType));
        QCOMPARE(pWindowEntry->m_pObject, static_cast<QObject *>(pWindow->getSubWindow()));
        QVERIFY(!pWindowEntry->icon(0).isNull());
        // The window group lives in the item's object group.
        QCOMPARE(Settings(pProject->getFileName(), QSettings::IniFormat)
                     .value(QLatin1String(aExpected[i].pszKey) + QStringLiteral("/Hidden"))
                     .isValid(),
                 true);
    }
}

void TestProject::windowFanOut()
{
    ShellFixture fixture;
    Project *pProject = fixture.openProject(kAllWindowKinds);
    // The cast holds because the fixture's windows are of the RecordingWindow class. The return
    // type is spelled out as a reference, so that clearing works on the window's own list and not
    // on a copy. A kind without a window would break first(), so the project needs one of each.
    auto calls = [&](ChildWindowFactory::WindowKind eKind) -> QStringList & {
        return static_cast<RecordingWindow *>(pProject->getChildWindows(eKind).first())->m_lCalls;
    };
    auto clearCalls = [&] {
        for (int i = 0; i < ChildWindowFactory::WK_COUNT; ++i)
            calls(ChildWindowFactory::WindowKind(i)).clear();
    };

    // Opening the project has already left calls in the lists; without the clearing, the checks
    // below would see those too.
    clearCalls();
    pProject->readSettings();
    for (int i = 0; i < ChildWindowFactory::WK_COUNT; ++i) {
        // The translator window is the one kind that the project's readSettings() does not reach.
        const bool bRead = i != ChildWindowFactory::WK_TRANSLATOROBJECT;
        QCOMPARE(calls(ChildWindowFactory::WindowKind(i)).contains(QStringLiteral("readSettings")), bRead);
    }

    // A new project file reaches every window, so none writes into the old one.
    clearCalls();
    const QString strNewFile = fixture.dirPath() + QStringLiteral("/sub/renamed.nvp");
    pProject->setFileName(strNewFile);
    QCOMPARE(pProject->getProjectTreeItem()->text(2), strNewFile);
    QCOMPARE(pProject->getConfigViewer()->getSettingsFile(), strNewFile);
    for (int i = 0; i < ChildWindowFactory::WK_COUNT; ++i) {
        // The list must equal exactly one call, so a window told twice, or told something else
        // besides, fails the check.
        QCOMPARE(calls(ChildWindowFactory::WindowKind(i)), QStringList{QStringLiteral("setFileName")});
        QCOMPARE(pProject->getChildWindows(ChildWindowFactory::WindowKind(i)).first()->getSettingsFile(), strNewFile);
    }
    QCOMPARE(pProject->getConfigViewer()->m_lConfigItems.first()->getSettingsFile(), strNewFile);
    // Goes back to the first name, under which the project was opened, before the Hidden keys are
    // read through getFileName() below.
    pProject->setFileName(fixture.dirPath() + QStringLiteral("/project.nvp"));

    // The simulation reaches the user-form window only.
    clearCalls();
    pProject->startSimulation();
    QVERIFY(pProject->isSimulationStarted());
    pProject->stopSimulation();
    QVERIFY(!pProject->isSimulationStarted());
    for (int i = 0; i < ChildWindowFactory::WK_COUNT; ++i) {
        // Both calls are expected in this order in one list, as it is not cleared between start
        // and stop.
        const QStringList lExpected = i == ChildWindowFactory::WK_USERINTERFACE
            ? QStringList{QStringLiteral("startSimulation"), QStringLiteral("stopSimulation")}
            : QStringList();
        QCOMPARE(calls(ChildWindowFactory::WindowKind(i)), lExpected);
    }

    // Hiding and showing reach every window and are written.
    pProject->hideChildWindows();
    for (int i = 0; i < ChildWindowFactory::WK_COUNT; ++i) {
        ChildWindow *pWindow = pProject->getChildWindows(ChildWindowFactory::WindowKind(i)).first();
        // isHidden() reports whether the window was hidden itself and does not depend on its
        // parents being on the screen, as isVisible() would.
        QVERIFY(pWindow->getSubWindow()->isHidden());
        QVERIFY(Settings(pProject->getFileName(), QSettings::IniFormat)
                    .value(pWindow->getSettingsKey() + QStringLiteral("/Hidden"))
                    .toBool());
    }
    // The view is no child window in this sense and has to stay in sight.
    QVERIFY(!pProject->getConfigViewer()->getSubWindow()->isHidden());
    pProject->showChildWindows();
    for (int i = 0; i < ChildWindowFactory::WK_COUNT; ++i)
        QVERIFY(!pProject->getChildWindows(ChildWindowFactory::WindowKind(i)).first()->getSubWindow()->isHidden());
}

void TestProject::closingWindows()
{
    ShellFixture fixture;
    Project *pProject = fixture.openProject(kAllWindowKinds);
    const int iEntries = pProject->getProjectTreeItem()->childCount();

    ChildWindow *pLog = pProject->getChildWindows(ChildWindowFactory::WK_LOGVIEWER).first();
    // The item is fetched before the close, since pLog is deleted by it and must not be used
    // afterwards.
    ConfigItem *pLogItem = pLog->getConfigItem();
    // A QPointer turns null when its object is deleted. The check straight after the call shows
    // that the slot deletes at once and not later from the event loop.
    QPointer<ChildWindow> pGuard = pLog;
    pProject->slotCloseChildWindow(pLog);
    QVERIFY(!pGuard);
    QVERIFY(pProject->getChildWindows(ChildWindowFactory::WK_LOGVIEWER).isEmpty());
    // The item must have dropped its pointer, or it would go on pointing at a deleted window.
    QCOMPARE(pLogItem->getChildWindow(), nullptr);
    QCOMPARE(pProject->getProjectTreeItem()->childCount(), iEntries - 1);

    // A translator window is not the project's to close.
    ChildWindow *pTranslator = pProject->getChildWindows(ChildWindowFactory::WK_TRANSLATOROBJECT).first();
    pProject->slotCloseChildWindow(pTranslator);
    QCOMPARE(pProject->getChildWindows(ChildWindowFactory::WK_TRANSLATOROBJECT).size(), 1);
    // A null window is accepted and changes nothing.
    pProject->slotCloseChildWindow(nullptr);

    // A window deleted by its item leaves the lists by itself.
    ConfigItem *pPlotItem = pProject->getChildWindows(ChildWindowFactory::WK_PLOTTER).first()->getConfigItem();
    pProject->getConfigViewer()->deleteConfigItem(pPlotItem);
    // Polled rather than checked once, so the window may also leave the list after a turn of the
    // event loop.
    NORVEX_TRY_VERIFY(pProject->getChildWindows(ChildWindowFactory::WK_PLOTTER).isEmpty());

    // Closing the view through the slot.
    pProject->slotCloseChildWindow(pProject->getConfigViewer());
    // Closing the view takes all that is left with it: every remaining window, including the
    // translator the slot refused before, and all entries below the project in the tree.
    QCOMPARE(pProject->getConfigViewer(), nullptr);
    QCOMPARE(pProject->getProjectTreeItem()->childCount(), 0);
    for (int i = 0; i < ChildWindowFactory::WK_COUNT; ++i)
        QVERIFY(pProject->getChildWindows(ChildWindowFactory::WindowKind(i)).isEmpty());
}

void TestProject::openWithoutItemOrClass()
{
    ShellFixture fixture;
    // The item is of a type without a window here, so it can be handed to openPlotter() and the
    // only window entry in the tree is the view's.
    Project *pProject = fixture.openProject("[ConfigItem1]\nItemType=FilterObject\nItemName=Filter1\n");
    const int iEntries = pProject->getProjectTreeItem()->childCount();
    // Without an item there is nothing to take the settings group and title from; the open calls
    // answer with null.
    QCOMPARE(pProject->openLogViewer(nullptr), nullptr);
    QCOMPARE(pProject->openTranslatorObject(nullptr), nullptr);

    ChildWindowFactory::unregisterKind(ChildWindowFactory::WK_PLOTTER);
    TraceCapture trace;
    // The key is traced first and the refusal after it, so the trace tells which item was meant
    // even though no window is made.
    QCOMPARE(pProject->openPlotter(pProject->getConfigViewer()->m_lConfigItems.first()), nullptr);
    QVERIFY(trace.contains(QStringLiteral("Project::openPlotter: strKey=Filter1")));
    QVERIFY(trace.contains(QStringLiteral("Project::openPlotter: no window class registered")));
    // The registration is shared by the whole process, so it is put back for the tests that
    // follow.
    ChildWindowFactory::registerKind<RecordingWindow>(ChildWindowFactory::WK_PLOTTER);

    // A refused open may leave neither an entry in the tree nor a window in the project's list.
    QCOMPARE(pProject->getProjectTreeItem()->childCount(), iEntries);
    QVERIFY(pProject->getChildWindows(ChildWindowFactory::WK_PLOTTER).isEmpty());
}

void TestProject::projectName()
{
    ShellFixture fixture;
    Project *pProject = fixture.openProject(kAllWindowKinds);
    // Kept for the comparison below, which shows that neither the dialog nor setProjectName()
    // writes to the file.
    const QByteArray baBefore = readFileBytes(pProject->getFileName());

    // The hook answers in the user's place, so the dialog does not wait for input. The last
    // argument says whether the dialog is accepted or cancelled.
    DialogRename::setScriptHook([](DialogRename *pDialog) { pDialog->answer(QStringLiteral("Renamed"), QString(), true); });
    const QString strName = pProject->showRenameDialog(QStringLiteral("Rename Project"));
    QCOMPARE(strName, QStringLiteral("Renamed"));
    // The tree shows the new name as soon as the dialog is accepted; the window titles are checked
    // only after setProjectName().
    QCOMPARE(pProject->getProjectTreeItem()->text(0), strName);
    pProject->setProjectName(strName);
    for (int i = 0; i < ChildWindowFactory::WK_COUNT; ++i) {
        ChildWindow *pWindow = pProject->getChildWindows(ChildWindowFactory::WindowKind(i)).first();
        QCOMPARE(pWindow->getSubWindow()->windowTitle(), QStringLiteral("Renamed: ") + pWindow->getTitle());
    }
    QCOMPARE(pProject->getConfigViewer()->getSubWindow()->windowTitle(), QStringLiteral("Renamed: ConfigViewer"));
    QCOMPARE(readFileBytes(pProject->getFileName()), baBefore); // nothing written yet

    pProject->writeSettings();
    QCOMPARE(Settings(pProject->getFileName(), QSettings::IniFormat).value(QStringLiteral("Project/ProjectName")),
             QVariant(QStringLiteral("Renamed")));

    // Cancel keeps the name.
    DialogRename::setScriptHook([](DialogRename *pDialog) { pDialog->answer(QStringLiteral("Other"), QString(), false); });
    // The returned name is the one in use, not the text typed before the cancel, so a caller may
    // set the result without asking how the dialog ended.
    QCOMPARE(pProject->showRenameDialog(QStringLiteral("Rename Project")), QStringLiteral("Renamed"));
}

void TestProject::longNamesReachWidgetsBounded_data()
{
    QTest::addColumn<QString>("name"); // the project's
    QTest::addColumn<QString>("title"); // every item's
    QTest::addColumn<QString>("shownName");
    QTest::addColumn<QString>("shownTitle");

    const QString strEllipsis(QChar(0x2026));
    const QString strLong(400000, QLatin1Char('n'));
    // One place is given to the ellipsis, so the shown text has kShownNameMax code units in all.
    const QString strCut = strLong.left(kShownNameMax - 1) + strEllipsis;
    QTest::newRow("a project name of 400,000 characters") << strLong << "Log" << strCut << "Log";
    QTest::newRow("item titles of 400,000 characters") << "P" << strLong << "P" << strCut;
    // Exactly kShownNameMax characters are still shown as they are; only a longer name loses its
    // end.
    const QString strAtBound(kShownNameMax, QLatin1Char('b'));
    QTest::newRow("names at the bound shown whole") << strAtBound << strAtBound << strAtBound << strAtBound;
    // U+1F600 in two code units, its first the last one kept.
    const QString strPair =
        QString(kShownNameMax - 2, QLatin1Char('a')) + QString::fromUtf8("\xF0\x9F\x98\x80") + "tail";
    // The pair takes the indexes kShownNameMax - 2 and kShownNameMax - 1. Keeping kShownNameMax -
    // 1 units would leave its first half alone before the ellipsis, so the cut moves one unit back
    // and the result is one unit shorter than the bound.
    const QString strPairCut = strPair.left(kShownNameMax - 2) + strEllipsis;
    QTest::newRow("a character of two code units at the cut") << strPair << strPair << strPairCut << strPairCut;
}

// A project's and its items' names of any length reach the title bars, the
// tree, the view and the main window's title bounded (a widget lays out all
// it is given, again and again); the project keeps them whole, and writes
// them whole.
void TestProject::longNamesReachWidgetsBounded()
{
    QFETCH(QString, name);
    QFETCH(QString, title);
    QFETCH(QString, shownName);
    QFETCH(QString, shownTitle);
    ShellFixture fixture;
    QByteArray baProject = "[Project]\nProjectName=" + name.toUtf8() + "\n";
    // The title is written into both the item's group and the group of its window, so that the two
    // agree from the start.
    for (int i = 1; i <= 2; ++i) {
        const QByteArray n = QByteArray::number(i);
        baProject += "[ConfigItem" + n + "]\nItemType=LogViewerObject\nItemName=LogViewer" + n
            + "\nTitle=" + title.toUtf8() + "\n[LogViewer" + n + "]\nTitle=" + title.toUtf8() + "\n";
    }
    Project *pProject = fixture.openProject(baProject);
    QVERIFY(pProject);
    QCOMPARE(pProject->getProjectName(), name);

    QCOMPARE(pProject->getProjectTreeItem()->text(0), shownName);
    const QList<ChildWindow *> lWindows = pProject->getChildWindows(ChildWindowFactory::WK_LOGVIEWER);
    QCOMPARE(lWindows.size(), 2);
    for (ChildWindow *pWindow : lWindows) {
        QCOMPARE(pWindow->getTitle(), title);
        // Project name and title are cut separately and then joined, so a window title may hold up
        // to twice the bound plus the colon and the space.
        QCOMPARE(pWindow->getSubWindow()->windowTitle(), shownName + QStringLiteral(": ") + shownTitle);
        QCOMPARE(pWindow->getProjectTreeItem()->text(0), shownTitle);
    }
    ChildWindowConfigViewer *pView = pProject->getConfigViewer();
    QCOMPARE(pView->getSubWindow()->windowTitle(), shownName + QStringLiteral(": ConfigViewer"));
    for (ConfigItem *pItem : std::as_const(pView->m_lConfigItems)) {
        // The item still returns the whole title; only its text in the scene is shortened.
        QCOMPARE(pItem->getTitle(), title);
        QCOMPARE(pItem->getTitleItem()->text(), shownTitle);
    }
    MainWindow &window = fixture.m_mainWindow;
    // Called directly, as if the sub window had been activated, since this is what puts the
    // project's name into the main window's title.
    window.slotSubWindowActivated(lWindows.first()->getSubWindow());
    QCOMPARE(window.windowTitle(), QStringLiteral("Norvex: ") + shownName);

    // A rename shows the new name bounded as well; the project file gets it whole.
    pProject->setProjectName(title);
    QCOMPARE(pProject->getProjectTreeItem()->text(0), shownTitle);
    QCOMPARE(lWindows.first()->getSubWindow()->windowTitle(), shownTitle + QStringLiteral(": ") + shownTitle);
    pProject->writeSettings();
    QVERIFY(pProject->store());
    // Both values must come back at full length, which shows that the shortened texts do not find
    // their way into the saved state.
    QCOMPARE(Settings(pProject->getFileName(), QSettings::IniFormat).value(QStringLiteral("Project/ProjectName")),
             QVariant(title));
    QCOMPARE(Settings(pProject->getFileName(), QSettings::IniFormat).value(QStringLiteral("LogViewer1/Title")),
             QVariant(title));
}

// Only a name is bounded in the project tree: the project's file, in a
// folder however deep (the system bounds a path), is shown whole, also once
// the project learns another file.
void TestProject::aDeepProjectFileIsShownWhole()
{
    ShellFixture fixture;
    // Each folder name stays below the usual limit of 255 bytes for a name, while the two together
    // add 401 characters to the path.
    const QString strFolder = QString(200, QLatin1Char('d')) + QLatin1Char('/') + QString(200, QLatin1Char('e'));
    QVERIFY(QDir(fixture.dirPath()).mkpath(strFolder));
    Project *pProject = fixture.openProject("[Project]\nProjectName=deep\n", strFolder + QStringLiteral("/deep.nvp"));
    QVERIFY(pProject);
    const QString strFile = pProject->getFileName();
    // Guards the test itself: if the bound were raised above this path's length, the checks below
    // would prove nothing.
    QVERIFY(strFile.size() > kShownNameMax);
    QCOMPARE(pProject->getProjectTreeItem()->text(2), strFile);
    const QString strOther = strFile + QStringLiteral(".copy.nvp");
    pProject->setFileName(strOther);
    QCOMPARE(pProject->getProjectTreeItem()->text(2), strOther);
    // The name column beside the path is unaffected by the change of file.
    QCOMPARE(pProject->getProjectTreeItem()->text(0), QStringLiteral("deep"));
}

void TestProject::devicesAndMessages()
{
    ShellFixture fixture;
    // The second title differs from the others only in case, which shows further down that targets
    // are matched with regard to case.
    Project *pProject = fixture.openProject("[ConfigItem1]\nItemType=FilterObject\nTitle=A\n"
                                            "[ConfigItem2]\nItemType=FilterObject\nTitle=a\n"
                                            "[ConfigItem3]\nItemType=FilterObject\nTitle=A\n");
    const QList<ConfigItem *> lItems = pProject->getConfigViewer()->m_lConfigItems;

    // setConnected() only sets the state here; it does not start the items, as the following loop
    // confirms.
    pProject->setConnected(true);
    pProject->startDevice(); // a connected project starts nothing
    for (ConfigItem *pItem : lItems)
        QVERIFY(!pItem->m_bDeviceStarted);
    pProject->setConnected(false);
    pProject->startDevice();
    for (ConfigItem *pItem : lItems)
        QVERIFY(pItem->m_bDeviceStarted);
    // Connected again on purpose: the state that held startDevice() back must not hold
    // stopDevice() back.
    pProject->setConnected(true);
    pProject->stopDevice(); // always reaches the view
    for (ConfigItem *pItem : lItems)
        QVERIFY(!pItem->m_bDeviceStarted);

    // A message from another project reaches every item titled as its target.
    Message msg(QStringLiteral("Other"), QStringLiteral("A"), QDateTime::currentDateTime(), "hello", QString());
    pProject->receiveMessage(msg);
    // The first and third items are both titled "A" and both get the message, so delivery does not
    // stop at the first match. The item titled "a" gets none.
    QCOMPARE(static_cast<RecordingItem *>(lItems.at(0))->m_lReceived, QStringList{QStringLiteral("receiveMessage:hello")});
    QVERIFY(static_cast<RecordingItem *>(lItems.at(1))->m_lReceived.isEmpty());
    QCOMPARE(static_cast<RecordingItem *>(lItems.at(2))->m_lReceived, QStringList{QStringLiteral("receiveMessage:hello")});
}

void TestProject::openComObjects_data()
{
    QTest::addColumn<QVariantMap>("groups");
    QTest::addColumn<QStringList>("keys");        // registered, in order
    QTest::addColumn<QStringList>("deviceNames");
    QTest::addColumn<QStringList>("sharing");     // keys whose object shares an earlier worker
    QTest::addColumn<QString>("warning");

    // The base maps are copied and altered for the single rows, so a row differs from a working
    // device only in what it is about.
    QVariantMap mRecorder{{"DeviceType", "File"}, {"DeviceName", "record.log"}, {"Active", true},
                          {"OpenMode", "WriteOnly"}};
    QVariantMap mInactive = cat();
    mInactive["Active"] = false;
    // Inactive and unmarked are different cases: Active is false in one map and missing in the
    // other. Neither may be opened.
    QVariantMap mNoActive = cat();
    mNoActive.remove("Active");
    QVariantMap mBroken = cat(QStringLiteral("Broken"));
    mBroken["DeviceName"] = "/nonexistent/norvex-no-such-program";
    // The port is looked up while the table is built, so the server does not depend on a fixed
    // number being free.
    QVariantMap mServer{{"DeviceType", "Socket"},
                        {"DeviceName", ""},
                        {"Active", true},
                        {"OpenMode", "ReadWrite"},
                        {"Protocol", "Tcp"},
                        {"Mode", "Server"},
                        {"LocalAddress", "127.0.0.1"},
                        {"LocalPort", int(freeLoopbackTcpPort())}};

    // Equal settings are not enough for sharing: each group needs a child of its own, or the two
    // would mix their input and output.
    QTest::newRow("two child processes of one program: never shared")
        << QVariantMap{{"ComDevice1", cat()}, {"ComDevice2", cat()}}
        << QStringList{"ComDevice1", "ComDevice2"} << QStringList{"/bin/cat", "/bin/cat"} << QStringList() << QString();
    // The second recorder uses the worker of the first, yet both are registered under their own
    // keys.
    QTest::newRow("two recorders of one file share a worker")
        << QVariantMap{{"ComDevice1", mRecorder}, {"ComDevice2", mRecorder}}
        << QStringList{"ComDevice1", "ComDevice2"} << QStringList{"record.log", "record.log"}
        << QStringList{"ComDevice2"} << QString();
    QTest::newRow("inactive and unmarked groups are not opened")
        << QVariantMap{{"ComDevice1", mInactive}, {"ComDevice2", mNoActive}, {"ComDevice3", cat()}}
        << QStringList{"ComDevice3"} << QStringList{"/bin/cat"} << QStringList() << QString();
    QVariantMap mNoTruth = cat();
    // Neither "Mrue" nor an empty text is a truth value. ComDevice1 is opened because the test's
    // project has an item of that name; ComDevice2, with the same flag but no item, is not.
    mNoTruth["Active"] = "Mrue";
    QVariantMap mEmpty = cat();
    mEmpty["Active"] = "";
    QTest::newRow("a flag that is none follows the group's item, none without an item")
        << QVariantMap{{"ComDevice1", mNoTruth}, {"ComDevice2", mNoTruth}, {"ComDevice3", mEmpty}}
        << QStringList{"ComDevice1"} << QStringList{"/bin/cat"} << QStringList() << QString();
    QTest::newRow("empty DeviceName registers under the group name")
        << QVariantMap{{"ComDevice1", mServer}} << QStringList{"ComDevice1"} << QStringList{"ComDevice1"}
        << QStringList() << QString();
    // The map sorts its keys, so the Optolyzer group is written before the Zema one. The expected
    // order is the other way round, which shows that it comes from the opening and not from the
    // file or the alphabet.
    QTest::newRow("device groups, then board groups, then optolyzer groups")
        << QVariantMap{{"OptolyzerObject1", cat()}, {"ZemaCanObject1", cat()}, {"ComDevice1", cat()}}
        << QStringList{"ComDevice1", "ZemaCanObject1", "OptolyzerObject1"}
        << QStringList{"/bin/cat", "/bin/cat", "/bin/cat"} << QStringList() << QString();
    // A failure does not end the round: ComDevice2 is still opened and registered.
    QTest::newRow("a device that fails to open is reported and left out")
        << QVariantMap{{"ComDevice1", mBroken}, {"ComDevice2", cat()}} << QStringList{"ComDevice2"}
        << QStringList{"/bin/cat"} << QStringList()
        << QStringLiteral("Opening of device 'Broken' failed:\n/nonexistent/norvex-no-such-program: ");
    QVariantMap mUntitled = mBroken;
    mUntitled.remove("Title");
    QTest::newRow("a failing device without a title is named by its item's title")
        << QVariantMap{{"ComDevice1", mUntitled}} << QStringList() << QStringList() << QStringList()
        << QStringLiteral("Opening of device 'Sensor' failed:\n/nonexistent/norvex-no-such-program: ");
}

void TestProject::openComObjects()
{
    QFETCH(QVariantMap, groups);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, deviceNames);
    QFETCH(QStringList, sharing);
    QFETCH(QString, warning);

    ShellFixture fixture;
    // The one item stands for ComDevice1 alone. The other groups are without an item, which the
    // rows about flags and titles build on.
    Project *pProject = fixture.openProject("[ConfigItem1]\nItemType=FilterObject\nItemName=ComDevice1\nTitle=Sensor\n"
                                            "TargetItem=ConfigItem2, ConfigItem3\n");
    // The groups are written into the open project's state and not saved, so openComObjects() has
    // to read that state rather than the disk.
    writeGroups(pProject->getFileName(), groups);
    // Set up before the open, which shows its box for a failed device while it runs.
    MsgBoxAnswers answers;
    pProject->openComObjects();

    QStringList lKeys;
    QStringList lDeviceNames;
    QStringList lSharing;
    for (const ThreadObjectHandle &handle : std::as_const(g_lThreadObjectHandles)) {
        lKeys.append(handle.m_strKey);
        lDeviceNames.append(handle.m_strDeviceName);
        QCOMPARE(handle.m_pProject, pProject);
        // A freshly opened worker is registered but not yet in use by anyone.
        QCOMPARE(handle.m_iUsageCount, 0);
        auto *pComObject = qobject_cast<ComObject *>(handle.m_pObject);
        QVERIFY(pComObject && pComObject->isOpened());
        QCOMPARE(handle.m_eDeviceType, int(pComObject->deviceType()));
        // The mark is on the later object only; the first one has its own thread, and the sharing
        // one must point to that same thread.
        if (pComObject->isSharedThread()) {
            lSharing.append(handle.m_strKey);
            QCOMPARE(pComObject->comThread(), qobject_cast<ComObject *>(g_lThreadObjectHandles.first().m_pObject)->comThread());
        }
        // The handle takes its item and targets from the project: "ConfigItem2, ConfigItem3" is
        // split at the comma and the space is dropped.
        if (handle.m_strKey == QLatin1String("ComDevice1")) {
            QCOMPARE(handle.m_strConfigItem, QStringLiteral("ConfigItem1"));
            QCOMPARE(handle.m_lTargetItems, QStringList({"ConfigItem2", "ConfigItem3"}));
        }
    }
    QCOMPARE(lKeys, keys);
    QCOMPARE(lDeviceNames, deviceNames);
    QCOMPARE(lSharing, sharing);

    // The item of the failed group and the project's tree entry carry the mark.
    ConfigItem *pItem = pProject->getConfigViewer()->m_lConfigItems.first();
    // In this table a failing device is always ComDevice1, which the item stands for. Hence the
    // item has an error exactly when a warning is expected.
    QCOMPARE(pItem->getDeviceError().isEmpty(), warning.isEmpty());
    QCOMPARE(pProject->getDeviceErrors().size(), warning.isEmpty() ? 0 : 1);
    // Named in the tooltip as in the warning: by title, else by group.
    const QString strNamed = warning.section(QLatin1Char('\''), 1, 1) + QStringLiteral(": ");
    QCOMPARE(pProject->getProjectTreeItem()->toolTip(0).contains(strNamed), !warning.isEmpty());
    if (warning.isEmpty()) {
        QVERIFY(answers.boxes().isEmpty());
    } else {
        QCOMPARE(pItem->getTitleItem()->brush().color(), QColor(Qt::red));
        QCOMPARE(answers.boxes().size(), 1);
        QCOMPARE(answers.boxes().first().strTitle, QStringLiteral("Error on opening device"));
        // Only the start is compared, as the reason that follows the program's path is the
        // system's own text.
        QVERIFY2(answers.boxes().first().strText.startsWith(warning), qPrintable(answers.boxes().first().strText));
        // The mark holds the reason the box gives.
        QVERIFY(answers.boxes().first().strText.endsWith(QLatin1Char('\n') + pItem->getDeviceError()));
    }

    // The child-process workers were started at once: they answer.
    for (const ThreadObjectHandle &handle : std::as_const(g_lThreadObjectHandles)) {
        auto *pComObject = qobject_cast<ComObject *>(handle.m_pObject);
        // A recorder or a server would send nothing back, so only child processes are asked to
        // answer.
        if (pComObject->deviceType() != ComObject::DT_PROCESS)
            continue;
        // The spy is connected before the message is sent, so an early answer cannot be missed.
        // The payload comes back as "ping" without the line end, since the device works in line
        // mode.
        QSignalSpy spy(pComObject, &ComObject::signalVMessage);
        pComObject->sendMessage(Message(QString(), QString(), QDateTime::currentDateTime(), "ping", QString()));
        NORVEX_TRY_COMPARE(spiedPayloads(spy), QStringList{QStringLiteral("ping")});
    }
}

void TestProject::failedOpenNamesTheDevice_data()
{
    QTest::addColumn<QString>("items");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QVariantMap>("settings");
    QTest::addColumn<QString>("box");

    // Item and group have different titles, "Sensor" and "Broken", so the box shows which of the
    // two was used.
    const QString strSensor =
        QStringLiteral("[ConfigItem1]\nItemType=FilterObject\nItemName=ComDevice1\nTitle=Sensor\n");
    QVariantMap mBroken = cat(QStringLiteral("Broken"));
    mBroken["DeviceName"] = "/nonexistent/norvex-no-such-program";
    QVariantMap mUntitled = mBroken;
    mUntitled.remove("Title");
    // An empty title is tried besides a missing one; both must fall back to the item's title.
    QVariantMap mEmptyTitle = mBroken;
    mEmptyTitle["Title"] = "";
    const QString strNoProgram = QStringLiteral("/nonexistent/norvex-no-such-program: No such file or directory");

    QTest::newRow("by the device group's own title")
        << strSensor << "ComDevice1" << mBroken << "Opening of device 'Broken' failed:\n" + strNoProgram;
    QTest::newRow("a group without a title by its item's title")
        << strSensor << "ComDevice1" << mUntitled << "Opening of device 'Sensor' failed:\n" + strNoProgram;
    QTest::newRow("a group with an empty title by its item's title")
        << strSensor << "ComDevice1" << mEmptyTitle << "Opening of device 'Sensor' failed:\n" + strNoProgram;
    // The group has a title of its own here, "Broken", yet the item's title is expected: with no
    // device type to go by, the group's title is not used.
    QTest::newRow("no device type, by the item's title")
        << strSensor << "ComDevice1" << QVariantMap{{"DeviceName", "x"}, {"Active", true}, {"Title", "Broken"}}
        << "Opening of device 'Sensor' failed:\nNo device type is set (DeviceType is empty).";
    QTest::newRow("unknown device type, by the item's title")
        << strSensor << "ComDevice1" << QVariantMap{{"DeviceType", "Serial"}, {"DeviceName", "x"}, {"Active", true}}
        << "Opening of device 'Sensor' failed:\nUnknown device type \"Serial\".";
    QTest::newRow("a board group by its item's title")
        << "[ConfigItem1]\nItemType=FilterObject\nItemName=ZemaCanObject1\nTitle=Board\n"
        << "ZemaCanObject1" << mUntitled << "Opening of device 'Board' failed:\n" + strNoProgram;
    // With neither a title nor an item, the group's name is the last resort.
    QTest::newRow("a group no item fronts by its name")
        << QString() << "ComDevice1" << mUntitled << "Opening of device 'ComDevice1' failed:\n" + strNoProgram;
}

// The box of a failed open names the device as the user knows it and says
// why it failed.
void TestProject::failedOpenNamesTheDevice()
{
    QFETCH(QString, items);
    QFETCH(QString, group);
    QFETCH(QVariantMap, settings);
    QFETCH(QString, box);

    ShellFixture fixture;
    Project *pProject = fixture.openProject(items.toUtf8());
    // The inner braces build a map with a single group, named and filled by the row.
    writeGroups(pProject->getFileName(), {{group, settings}});
    MsgBoxAnswers answers;
    pProject->openComObjects();
    QVERIFY(g_lThreadObjectHandles.isEmpty());
    QCOMPARE(answers.boxes().size(), 1);
    // The whole text is compared, not just its start, so the reason is checked together with the
    // name.
    QCOMPARE(answers.boxes().first().strText, box);
}

void TestProject::failedOpenInDaemonMode()
{
    ShellFixture fixture;
    // An empty project has no item for the group, so the name in the message can only come from
    // the group's own title.
    Project *pProject = fixture.openProject(QByteArray());
    QVariantMap mBroken = cat(QStringLiteral("Broken"));
    mBroken["DeviceName"] = "/nonexistent/norvex-no-such-program";
    writeGroups(pProject->getFileName(), {{"ComDevice1", mBroken}});
    // Set after the project is open, so only the opening of the devices runs in daemon mode.
    // cleanup() resets it.
    g_bDaemon = true;
    TraceCapture trace;
    pProject->openComObjects();
    QVERIFY(g_lThreadObjectHandles.isEmpty());
    // In daemon mode the warning, title first and then text, goes to the trace, where it can be
    // read without anyone at a screen.
    QVERIFY(trace.contains(QStringLiteral("MessageBox::warning: Error on opening device Opening of device 'Broken' failed:")));
}

// A project connected with a device that failed shows it on the item and
// the tree entry until it is disconnected; a later good connect has no mark.
void TestProject::failedDeviceMarkedWhileConnected()
{
    ShellFixture fixture;
    Project *pProject = fixture.openProject("[ConfigItem1]\nItemType=FilterObject\nItemName=ComDevice1\nTitle=Broken\n"
                                            "[ConfigItem2]\nItemType=FilterObject\nItemName=ComDevice2\nTitle=Cat\n");
    QVariantMap mBroken = cat(QStringLiteral("Broken"));
    mBroken["DeviceName"] = "/nonexistent/norvex-no-such-program";
    writeGroups(pProject->getFileName(), {{"ComDevice1", mBroken}, {"ComDevice2", cat()}});
    ConfigItem *pBroken = itemTitled(pProject->getConfigViewer(), QStringLiteral("Broken"));
    ConfigItem *pCat = itemTitled(pProject->getConfigViewer(), QStringLiteral("Cat"));
    QTreeWidgetItem *pEntry = pProject->getProjectTreeItem();
    // The colour is remembered rather than assumed, so the check after the disconnect does not
    // depend on the style in use.
    const QColor plain = pEntry->foreground(0).color();
    MsgBoxAnswers answers;

    fixture.manager().connectProject(pProject);
    // One failed device does not stop the project from being connected: the other one runs and
    // only the failed one is marked.
    QVERIFY(pProject->isConnected());
    QVERIFY(pBroken->getDeviceError().startsWith(QLatin1String("/nonexistent/norvex-no-such-program")));
    // The qualified call reads the tooltip kept by the graphics item itself, which is the one the
    // scene shows.
    QVERIFY(pBroken->QGraphicsPixmapItem::toolTip().contains(pBroken->getDeviceError()));
    QVERIFY(pCat->getDeviceError().isEmpty());
    QCOMPARE(pEntry->foreground(0).color(), QColor(Qt::red));
    QVERIFY(pEntry->toolTip(0).contains(QLatin1String("Broken: /nonexistent/norvex-no-such-program")));

    fixture.manager().disconnectProject(pProject);
    // The disconnect clears the reason, the tooltip and the colour together, on the item and on
    // the tree entry.
    QVERIFY(pBroken->getDeviceError().isEmpty());
    QVERIFY(pBroken->QGraphicsPixmapItem::toolTip().isEmpty());
    QCOMPARE(pEntry->foreground(0).color(), plain);
    QVERIFY(pEntry->toolTip(0).isEmpty());

    // Mended, the next connect leaves no mark.
    writeGroups(pProject->getFileName(), {{"ComDevice1", cat(QStringLiteral("Broken"))}});
    fixture.manager().connectProject(pProject);
    QVERIFY(pProject->getDeviceErrors().isEmpty());
    QVERIFY(pBroken->getDeviceError().isEmpty());
    // Still the one box from the first connect; the second connect has added none.
    QCOMPARE(answers.boxes().size(), 1);
    fixture.manager().disconnectProject(pProject);
}

void TestProject::missingCaptureLibraryShownByTheProject()
{
    // The raw-socket worker only reports the missing library; the project's
    // open shows it, on every open.
    ShellFixture fixture;
    Project *pProject = fixture.openProject(QByteArray());
    // The library name and what is loaded hold for the whole process. The guard puts them back
    // even when a check returns early, and loads anew after the name is set.
    const auto restore = qScopeGuard([] {
        setLibPcapFileName(QStringLiteral("wpcap"));
        loadOptionalLibraries();
    });
    setLibPcapFileName(QStringLiteral("/nonexistent/libpcap.so"));
    // Setting the name alone does not show its effect; the libraries are loaded again so that the
    // missing file is noticed.
    loadOptionalLibraries();
    QVERIFY(!isLibPcapLoaded());
    writeGroups(pProject->getFileName(), {{"ComDevice1", QVariantMap{{"DeviceType", "RawSocket"},
                                                                     {"DeviceName", "lo"},
                                                                     {"Title", "Capture"},
                                                                     {"Active", true},
                                                                     {"OpenMode", "ReadWrite"}}}});
    MsgBoxAnswers answers;
    for (int i = 1; i <= 2; ++i) {
        pProject->openComObjects();
        QVERIFY(g_lThreadObjectHandles.isEmpty());
        // The count follows the loop: one box after the first open and two after the second, so a
        // failure already shown is reported again.
        QCOMPARE(answers.boxes().size(), i);
        QCOMPARE(answers.boxes().last().strTitle, QStringLiteral("Error on opening device"));
        // The reason is taken from the worker class, so box and worker cannot drift apart in their
        // wording.
        QCOMPARE(answers.boxes().last().strText,
                 QStringLiteral("Opening of device 'Capture' failed:\n") + ComDeviceRawSocket::libraryMissingText());
        QVERIFY(answers.boxes().last().strText.contains(QLatin1String("Cannot find /nonexistent/libpcap.so.")));
    }
}

void TestProject::openSimObjects()
{
    ShellFixture fixture;
    // Four groups for four outcomes: opened, opened without a file name, inactive, and failing on
    // open. The item stands for SimObject2, so that handle alone should carry an item and its
    // targets.
    Project *pProject = fixture.openProject("[ConfigItem1]\nItemType=SimObject\nItemName=SimObject2\nTargetItem=ConfigItem4\n"
                                            "[SimObject1]\nActive=true\nFileName=first.js\n"
                                            "[SimObject2]\nActive=true\nFileName=\n"
                                            "[SimObject3]\nActive=false\nFileName=off.js\n"
                                            "[SimObject4]\nActive=true\nFileName=broken.js\nFail=true\n");
    TraceCapture trace;
    pProject->openSimObjects();
    QVERIFY(g_lThreadObjectHandles.isEmpty()); // no simulation objects registered yet
    // Without a creator the group is skipped and named in the trace, so the project can go on
    // without simulation objects.
    QVERIFY(trace.contains(QStringLiteral("Project::openSimObjects: no simulation objects, left out: SimObject1")));

    // The object is returned as a plain QObject. It also has to implement WorkerObject, through
    // which a worker is opened and closed.
    Project::setSimObjectCreator([](Project *pOwner, QString strFile, QString strKey) -> QObject * {
        return new FakeSimObject(pOwner, strFile, strKey);
    });
    MsgBoxAnswers answers;
    pProject->openSimObjects();
    // SimObject3 is inactive and SimObject4 fails to open, which leaves two of the four.
    QCOMPARE(g_lThreadObjectHandles.size(), 2);
    QCOMPARE(g_lThreadObjectHandles.at(0).m_strKey, QStringLiteral("SimObject1"));
    QCOMPARE(g_lThreadObjectHandles.at(0).m_strDeviceName, QStringLiteral("first.js"));
    // Simulation workers have no device type; their handles hold 0 there.
    QCOMPARE(g_lThreadObjectHandles.at(0).m_eDeviceType, 0);
    QCOMPARE(g_lThreadObjectHandles.at(0).getProject(), pProject);
    QCOMPARE(g_lThreadObjectHandles.at(1).m_strKey, QStringLiteral("SimObject2"));
    // An empty file name is kept as it is, whereas a device group with an empty name is registered
    // under its group name.
    QCOMPARE(g_lThreadObjectHandles.at(1).m_strDeviceName, QString());
    QCOMPARE(g_lThreadObjectHandles.at(1).m_strConfigItem, QStringLiteral("ConfigItem1"));
    QCOMPARE(g_lThreadObjectHandles.at(1).m_lTargetItems, QStringList{QStringLiteral("ConfigItem4")});
    QVERIFY(answers.boxes().isEmpty()); // a failed simulation is not reported
}

// Unlike a test without windows, this one needs the application object for widgets, since it opens
// real sub windows and tree entries.
QTEST_MAIN(TestProject)
#include "tst_project.moc"
