// The dialogs of the test item, offscreen in a project: the configure dialog
// with its settings, header texts and test count, the result dialogs of tests
// and conditions following a real run of the engine, and the custom dialogs
// through which a test script asks the user.

#include "viewers/viewerproject.h"

#include "common/chooseranswers.h"
#include "common/deadline.h"
#include "common/msgboxanswers.h"
#include "common/screenshots.h"
#include "common/tempappdir.h"
#include "configview/subwindow.h"
#include "configview/treewidgetitem.h"
#include "core/settings.h"
#include "deviceitems/registerdeviceitems.h"
#include "devices/comobject.h"
#include "devices/threadobjecthandle.h"
#include "testobjects/childwindowtestobject.h"
#include "testobjects/configitemtestobject.h"
#include "testobjects/configuretestobject.h"
#include "testobjects/dialogtest.h"
#include "testobjects/dialogtestcondition.h"
#include "testobjects/dialogtestdialog.h"
#include "testobjects/registertestobjects.h"

#include <QCheckBox>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJSEngine>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTextFrame>
#include <QTextTable>

#include <functional>
#include <memory>

namespace {

// The last group is [TestObject1], so a key appended to this text lands in that group, and an
// appended "[...]" line starts a new one. Tests rely on both.
const QByteArray g_baProject = "[ConfigItem1]\nItemType=TestObject\nTitle=Tests\nItemName=TestObject1\n"
                               "[TestObject1]\nTitle=Tests\nScriptFileName=tests.js\nStartDebugger=false\n";

// Gives an empty string when the file can't be opened, so a misspelt script name shows up later as
// a project without tests, not as an error here.
QString dataText(const QString &strName)
{
    QFile file(QStringLiteral(NORVEX_TEST_DATA "/") + strName);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// An unreadable file and an empty one give the same result. A check that depends on the file being
// there has to make sure of that on its own.
QString fileText(const QString &strFile)
{
    QFile file(strFile);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A project with one test item running a script of the data folder.
class DialogProject
{
public:
    // bMainWindow: the windows stand in the area of a main window.
    explicit DialogProject(const QString &strScript, const QByteArray &baIni = g_baProject, bool bMainWindow = false)
        : m_project(baIni, bMainWindow)
    {
        // Whatever script is asked for, it is stored as tests.js, the name g_baProject gives as
        // ScriptFileName. That is why the dialogs are expected to show tests.js in tests that run
        // quite different scripts.
        QFile file(m_project.filePath(QStringLiteral("tests.js")));
        if (file.open(QIODevice::WriteOnly))
            file.write(dataText(strScript).toUtf8());
    }

    // Searches the viewer's list anew on each call and gives the first test item, or nullptr. Only
    // window() checks for that; send(), test() and configure() need a project text that holds a
    // TestObject item.
    ConfigItemTestObject *item() const
    {
        for (ConfigItem *pItem : std::as_const(m_project.project()->getConfigViewer()->m_lConfigItems)) {
            if (auto *pTestItem = qobject_cast<ConfigItemTestObject *>(pItem))
                return pTestItem;
        }
        return nullptr;
    }
    ChildWindowTestObject *window() const { return item() ? item()->window() : nullptr; }
    const ViewerProject &project() const { return m_project; }
    QString file() const { return m_project.file(); }
    QString filePath(const QString &strName) const { return m_project.filePath(strName); }

    // Works without running the event loop: only the queued calls waiting for the window are
    // delivered, no timers and no events of other objects. The script has handled the line when
    // this returns, so a caller can compare a test's state on the next line.
    void send(const QString &strPayload) const
    {
        item()->receiveMessage(Message(QStringLiteral("Dev"), QString(), QDateTime::currentDateTime(), strPayload,
                                       QString()));
        // The item hands it to its window's inbox; the script takes it from there.
        QCoreApplication::sendPostedEvents(window(), QEvent::MetaCall);
    }

    // Finds sub tests as well as top-level tests, since both are in the item's list. The first
    // match wins, so names in a script should differ; nullptr when there is none.
    Test *test(const QString &strName) const
    {
        for (Test *pTest : std::as_const(item()->m_lTests)) {
            if (pTest->m_strTestName == strName)
                return pTest;
        }
        return nullptr;
    }

    // Double-clicks the tree row of a test, or of its condition when one is named.
    QDialog *openResultDialog(Test *pTest, const QString &strCondition = QString()) const
    {
        // Goes through the tree as a user does. The dialog isn't returned by the double click but
        // read afterwards from the test or the condition, and the result is nullptr when the
        // condition or its row doesn't exist.
        QTreeWidgetItem *pRow = pTest->m_pTreeItem;
        if (!strCondition.isEmpty()) {
            TestCondition *pCondition = pTest->getCondition(strCondition);
            pRow = pCondition ? pCondition->m_pTreeItem : nullptr;
        }
        if (!pRow)
            return nullptr;
        // The double click handler takes no row, so the wanted one has to be made current first.
        window()->treeWidget()->setCurrentItem(pRow);
        window()->treeWidgetDoubleClicked();
        return strCondition.isEmpty() ? pTest->m_pDialog.data() : pTest->getCondition(strCondition)->m_pDialog.data();
    }

    // The configure dialog, opened as a double click on the item opens it.
    ConfigureTestObject *configure() const
    {
        // Opening again gives the dialog made the first time, so a pointer kept from an earlier
        // call stays usable while the project lives.
        item()->slotConfigure();
        return item()->configureDialog();
    }

    // Reads the project file through a Settings object of its own instead of asking the item, so a
    // check sees what was stored and not what the item holds in memory. The key has the form
    // "Group/Key".
    QVariant value(const QString &strKey) const
    {
        Settings settings(file(), QSettings::IniFormat);
        return settings.value(strKey);
    }

private:
    // Built before the constructor's body runs, which needs its filePath() to place the script.
    ViewerProject m_project;
};

// Looks a widget up by object name and type, at any depth below the dialog. With QWidget as T it
// finds a field of whatever kind. Many callers use the result directly, so the warning is what
// names a field that was renamed in the form.
template <class T>
T *field(QWidget *pDialog, const char *pszName)
{
    T *pField = pDialog->findChild<T *>(QLatin1String(pszName));
    if (!pField)
        qWarning("no field %s", pszName);
    return pField;
}

// The text "<missing>" keeps a field that doesn't exist apart from one that is empty, since
// several tests expect an empty string.
QString text(QWidget *pDialog, const char *pszName)
{
    QLineEdit *pEdit = field<QLineEdit>(pDialog, pszName);
    return pEdit ? pEdit->text() : QStringLiteral("<missing>");
}

// The events the result dialog of pTest should list: its own and those of its
// direct sub tests, in record order.
QList<QStringList> expectedRows(const ConfigItemTestObject *pItem, const Test *pTest)
{
    // The header counts as a row, here as in eventRows(). A dialog with three events therefore has
    // four rows.
    QList<QStringList> lRows{{QStringLiteral("TimeStamp [s]"), QStringLiteral("RealTime"), QStringLiteral("TestName"),
                              QStringLiteral("TestEvent"), QStringLiteral("EventMessage")}};
    for (const DetailedEvent &e : pItem->m_lDetailedEvents) {
        // An event without a test is left out, and the parent is followed one step only. A
        // grandchild's event appears in the list of its own parent, not in that of the test above.
        if (e.m_pTest && (e.m_pTest == pTest || e.m_pTest->m_pParent == pTest)) {
            // A time stamp of 1234 gives "1.234". The rows are compared as text with those of the
            // dialog, so the way through float matters: with its roughly seven digits, it can
            // change the last decimal of a long run.
            lRows.append({QString::number(double(float(e.m_iTimeStamp) / 1000.0f), 'f', 3), e.m_strRealTime,
                          e.m_strTestName, e.m_strTestEvent, e.m_strEventMessage});
        }
    }
    return lRows;
}

// How many event rows of the dialog name one of the tests or conditions.
int rowsNamed(const DialogTest *pDialog, const QStringList &lNames)
{
    // Column 2 is TestName. A row counts once, however many names are given, and a row too short
    // for that column counts as an empty name.
    int n = 0;
    for (const QStringList &lRow : pDialog->eventRows())
        n += lNames.contains(lRow.value(2)) ? 1 : 0;
    return n;
}

// The events stand in the first frame of the document. The cast gives nullptr if that frame is
// something other than a table, so callers check the result before they look at cells.
QTextTable *eventTable(QDialog *pDialog)
{
    QTextEdit *pEdit = field<QTextEdit>(pDialog, "textEditTestEvents");
    if (!pEdit)
        return nullptr;
    const QList<QTextFrame *> lFrames = pEdit->document()->rootFrame()->childFrames();
    return lFrames.isEmpty() ? nullptr : qobject_cast<QTextTable *>(lFrames.first());
}

// Grabs the shown dialog; with NORVEX_SCREENSHOT_DIR set, also saves it there.
bool grabbed(QWidget *pDialog, const QString &strName)
{
    // The result depends on the picture taken, not on whether it could be saved. The lower limit
    // of 100 pixels each way catches a dialog that was drawn without its layout.
    const QPixmap pixmap = pDialog->grab();
    pixmap.save(screenshotFile(strName + QStringLiteral(".png")));
    return !pixmap.isNull() && pixmap.width() > 100 && pixmap.height() > 100;
}

void writeImage(const QString &strFile, int iWidth, int iHeight)
{
    // A new QImage holds undefined pixels until it is filled. The colour itself plays no part in
    // the checks; the tests compare sizes.
    QImage image(iWidth, iHeight, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    image.save(strFile);
}

} // namespace

// Tests that need a project build their own and let it go at their end, so they can run singly or
// in another order. What they share is the registered item types and the program folder kept in
// m_pAppDir.
class TestTestDialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void configureForm();
    void configureWritesAndReadsSettings();
    void configureNamesAnUnnamedItem();
    void configureCancelDiscardsEverything();
    void configureScriptFile_data();
    void configureScriptFile();
    void templateScriptRuns();
    void testCount_data();
    void testCount();
    void testCountFollowsARealSeries();
    void durationKeptAfterTheSeriesEnds();

    void resultDialogFollowsTheRun();
    void resultDialogOfARunAgainstAChildProcess();
    void resultDialogOfASubTestTakesItsEvents();
    void resultDialogRowsAreColouredAndPlain();
    void resultDialogSeriesLabel_data();
    void resultDialogSeriesLabel();
    void conditionDialog_data();
    void conditionDialog();
    void resultDialogsHideAndComeBack();
    void resultDialogsWithoutWindowOrTest();
    void resultDialogOnTheScreen_data();
    void resultDialogOnTheScreen();

    void customDialogAnswers_data();
    void customDialogAnswers();
    void customDialogDeletedByItsAnswer();
    void customDialogShowsWhatItHas();
    void customDialogPicture_data();
    void customDialogPicture();
    void customDialogsGoWithRunsAndStops();
    void customDialogWithoutTest();

private:
    // Held for the whole run, since the template and the program's picture are read from it in the
    // middle of tests.
    std::unique_ptr<TempAppDir> m_pAppDir;
};

void TestTestDialogs::initTestCase()
{
    // Both registrations come before the first project is built, whose text names item types such
    // as TestObject and ComObject.
    registerTestObjects();
    registerDeviceItems();
    // Templates, pictures and the working directory of the program.
    m_pAppDir = std::make_unique<TempAppDir>();
    QVERIFY(m_pAppDir->isValid());
    // Checked up front because fileText() gives an empty string for a missing file, which would
    // blur later comparisons with the template. A failure here makes Qt Test leave out the tests
    // that follow.
    QVERIFY(QFile::exists(m_pAppDir->filePath(QStringLiteral("templates/TestObject.js"))));
}

void TestTestDialogs::cleanupTestCase()
{
    m_pAppDir.reset();
}

// ---------------------------------------------------------- configure dialog

void TestTestDialogs::configureForm()
{
    // The project is not connected in this test, so the script only has to exist as a file; what
    // the form shows comes from the settings and from an item that hasn't run.
    DialogProject p(QStringLiteral("run.js"));
    ConfigureTestObject *pDialog = p.configure();
    QVERIFY(pDialog);
    // Needed for the check of the debug box below too: a child of a hidden dialog is never
    // visible, so without this line that check would hold for the wrong reason.
    QVERIFY(pDialog->isVisible());
    QCOMPARE(pDialog->objectName(), QStringLiteral("ConfigureTestObjectClass"));
    QCOMPARE(pDialog->windowTitle(), QStringLiteral("Tests"));
    QCOMPARE(text(pDialog, "lineEditAliasName"), QStringLiteral("Tests"));
    QVERIFY(!field<QCheckBox>(pDialog, "checkBoxDebug")->isVisible());
    // The path can't be typed; it changes through the chooser button. The edit button is enabled
    // because a script is named, and the settings test shows it disabled when the name is empty.
    QVERIFY(!field<QLineEdit>(pDialog, "lineEditScriptFile")->isEnabled());
    QCOMPARE(text(pDialog, "lineEditScriptFile"), QStringLiteral("tests.js"));
    QVERIFY(field<QPushButton>(pDialog, "pushButtonEditScript")->isEnabled());
    // Date and duration are results of a run, so they can only be read. The count next to them is
    // also an input: it sets how many runs the item makes.
    QVERIFY(field<QLineEdit>(pDialog, "lineEditTestDate")->isReadOnly());
    QVERIFY(field<QLineEdit>(pDialog, "lineEditTestDuration")->isReadOnly());
    QVERIFY(!field<QLineEdit>(pDialog, "lineEditTestCount")->isReadOnly());
    // Before any series the count is 0.
    QCOMPARE(text(pDialog, "lineEditTestCount"), QStringLiteral("0"));
    // The same dialog on every opening.
    QCOMPARE(p.configure(), pDialog);
    QVERIFY(grabbed(pDialog, QStringLiteral("configuretestobject")));
}

void TestTestDialogs::configureWritesAndReadsSettings()
{
    DialogProject p(QStringLiteral("run.js"));
    ConfigureTestObject *pDialog = p.configure();
    // One change for each kind of target: the title and the check box go to the project file,
    // while the four texts from project to tester are kept by the item alone.
    field<QLineEdit>(pDialog, "lineEditAliasName")->setText(QStringLiteral("Bench tests"));
    field<QCheckBox>(pDialog, "checkBoxIntermediateFiles")->setChecked(true);
    field<QLineEdit>(pDialog, "lineEditProjectName")->setText(QStringLiteral("Bench"));
    field<QLineEdit>(pDialog, "lineEditDut")->setText(QStringLiteral("Board 7"));
    field<QLineEdit>(pDialog, "lineEditDutSn")->setText(QStringLiteral("SN-0042"));
    field<QLineEdit>(pDialog, "lineEditTesterName")->setText(QStringLiteral("Ada"));
    // The click runs the connected slots before it returns, so the file and the item can be
    // compared right away.
    field<QPushButton>(pDialog, "pushButtonOk")->click();

    QCOMPARE(pDialog->result(), int(QDialog::Accepted));
    QVERIFY(!pDialog->isVisible());
    // Stored in the project file: the title in the item's group, the script
    // keys in the group of the item name, beside the keys of others.
    QCOMPARE(p.value(QStringLiteral("ConfigItem1/Title")).toString(), QStringLiteral("Bench tests"));
    // The group name must survive a change of title, or the item would lose the keys stored under
    // TestObject1.
    QCOMPARE(p.value(QStringLiteral("ConfigItem1/ItemName")).toString(), QStringLiteral("TestObject1"));
    QCOMPARE(p.value(QStringLiteral("TestObject1/ScriptFileName")).toString(), QStringLiteral("tests.js"));
    QCOMPARE(p.value(QStringLiteral("TestObject1/WriteIntermediateFiles")).toBool(), true);
    // Compared as text, to see the value exactly as the project text had it although the form
    // shows no field for it.
    QCOMPARE(p.value(QStringLiteral("TestObject1/StartDebugger")).toString(), QStringLiteral("false"));
    // The item took its new title and the header texts; the window's report shows them.
    QCOMPARE(p.item()->getTitle(), QStringLiteral("Bench tests"));
    QCOMPARE(p.item()->getProjectName(), QStringLiteral("Bench"));
    QCOMPARE(p.item()->getDutName(), QStringLiteral("Board 7"));
    QCOMPARE(p.item()->getDutVersion(), QStringLiteral("SN-0042"));
    // The template consists of the placeholder alone, so the result is just the tester's name.
    QCOMPARE(p.window()->generateHeader(QStringLiteral("%TESTERNAME%")), QStringLiteral("Ada"));
    // Header texts and the count are no settings.
    Settings settings(p.file(), QSettings::IniFormat);
    // Goes through the values of all groups rather than the item's own, so the device name would
    // be found wherever it had been written.
    for (const QString &strKey : settings.allKeys())
        QVERIFY2(!settings.value(strKey).toString().contains(QLatin1String("Board 7")), qPrintable(strKey));

    // Read back: what the file says is what the dialog shows.
    {
        // The block matters: a QSettings object writes its changes at the latest when it is
        // destroyed, so the file is complete before the dialog reads it.
        Settings edit(p.file(), QSettings::IniFormat);
        edit.setValue(QStringLiteral("ConfigItem1/Title"), QStringLiteral("Renamed"));
        edit.setValue(QStringLiteral("TestObject1/ScriptFileName"), QString());
        edit.setValue(QStringLiteral("TestObject1/WriteIntermediateFiles"), false);
    }
    // Called directly on the hidden dialog, since no opening is needed to fill the form from the
    // file.
    pDialog->readSettings();
    QCOMPARE(text(pDialog, "lineEditAliasName"), QStringLiteral("Renamed"));
    QCOMPARE(pDialog->windowTitle(), QStringLiteral("Renamed"));
    QCOMPARE(text(pDialog, "lineEditScriptFile"), QString());
    // With the script name now empty there is nothing to edit, so the button follows the field.
    QVERIFY(!field<QPushButton>(pDialog, "pushButtonEditScript")->isEnabled());
    QVERIFY(!field<QCheckBox>(pDialog, "checkBoxIntermediateFiles")->isChecked());
}

void TestTestDialogs::configureNamesAnUnnamedItem()
{
    // Another item already uses the group "TestObject1".
    DialogProject p(QStringLiteral("run.js"), "[ConfigItem1]\nItemType=TestObject\nTitle=Tests\n"
                                              "[TestObject1]\nScriptFileName=other.js\n");
    // The item has no ItemName in this project, so it has no group of its own yet. It gets one
    // when its settings are stored.
    ConfigureTestObject *pDialog = p.configure();
    // Empty although a group TestObject1 with a script exists: a group isn't taken over just
    // because its name fits.
    QCOMPARE(text(pDialog, "lineEditScriptFile"), QString());
    // Has to exist before the click, which asks for the file while it runs. The chosen tests.js
    // was already written by DialogProject.
    ChooserAnswers answers(p.filePath(QStringLiteral("tests.js")));
    field<QPushButton>(pDialog, "pushButtonScriptFile")->click();
    field<QPushButton>(pDialog, "pushButtonOk")->click();
    // TestObject1 is taken, so the next number is used. With the old name the other item's script
    // would have been replaced, which the check of other.js below rules out.
    QCOMPARE(p.value(QStringLiteral("ConfigItem1/ItemName")).toString(), QStringLiteral("TestObject2"));
    QCOMPARE(p.value(QStringLiteral("TestObject2/ScriptFileName")).toString(), QStringLiteral("tests.js"));
    QCOMPARE(p.value(QStringLiteral("TestObject1/ScriptFileName")).toString(), QStringLiteral("other.js"));
    QCOMPARE(p.item()->getItemName(), QStringLiteral("TestObject2"));
}

void TestTestDialogs::configureCancelDiscardsEverything()
{
    // The appended group gives the project a name of its own beside the test item's keys.
    DialogProject p(QStringLiteral("run.js"), g_baProject + "[Project]\nProjectName=P\n");
    ConfigureTestObject *pDialog = p.configure();
    // The project as a save writes it with the dialog open and untouched.
    p.project().project()->writeSettings();
    QVERIFY(p.project().project()->store());
    // Taken after a save, not from the text the project was made of. A save may order or write
    // keys differently, and such a difference would otherwise look like something Cancel had
    // stored.
    const QString strBefore = fileText(p.file());
    // Changes one value of each kind: a setting, a header text, the count, a check box and, below,
    // the script file. Cancel has to take all of them back.
    field<QLineEdit>(pDialog, "lineEditAliasName")->setText(QStringLiteral("Other"));
    field<QLineEdit>(pDialog, "lineEditTestName")->setText(QStringLiteral("Night run"));
    field<QLineEdit>(pDialog, "lineEditTestCount")->setText(QStringLiteral("9"));
    field<QCheckBox>(pDialog, "checkBoxIntermediateFiles")->setChecked(true);
    {
        ChooserAnswers answers(p.filePath(QStringLiteral("chosen.js")));
        field<QPushButton>(pDialog, "pushButtonScriptFile")->click();
    }
    // Shows that the choice did reach the form, so the return to tests.js below is the work of
    // Cancel.
    QCOMPARE(text(pDialog, "lineEditScriptFile"), QStringLiteral("chosen.js"));
    field<QPushButton>(pDialog, "pushButtonCancel")->click();

    QCOMPARE(pDialog->result(), int(QDialog::Rejected));
    QVERIFY(!pDialog->isVisible());
    // Cancel itself writes nothing. The second comparison at the end covers changes kept in memory
    // that only a later save would bring to the file.
    QCOMPARE(fileText(p.file()), strBefore);
    QCOMPARE(p.item()->getTitle(), QStringLiteral("Tests"));
    QCOMPARE(p.item()->getTestName(), QString());
    // The item's repeat count is 1 while the form shows 0, because the form shows the runs made so
    // far and not the runs wanted.
    QCOMPARE(p.item()->getRepeatCount(), 1u);
    // The form shows the stored settings and the item's values again.
    QCOMPARE(text(pDialog, "lineEditAliasName"), QStringLiteral("Tests"));
    QCOMPARE(text(pDialog, "lineEditTestName"), QString());
    QCOMPARE(text(pDialog, "lineEditTestCount"), QStringLiteral("0"));
    QCOMPARE(text(pDialog, "lineEditScriptFile"), QStringLiteral("tests.js"));
    QVERIFY(!field<QCheckBox>(pDialog, "checkBoxIntermediateFiles")->isChecked());
    // A later save stores nothing of it.
    p.project().project()->writeSettings();
    QVERIFY(p.project().project()->store());
    QCOMPARE(fileText(p.file()), strBefore);
}

void TestTestDialogs::configureScriptFile_data()
{
    // existing is a file written before the choice, chosen is the answer of the chooser and empty
    // for a cancelled one. shown is both the expected field text and the file looked at
    // afterwards, relative to the project folder.
    QTest::addColumn<QString>("existing");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("fromTemplate");

    // A name without a suffix becomes "checks.js", both in the field and on disk.
    QTest::newRow("new name gets .js from the template") << QString() << "checks" << "checks.js" << true;
    QTest::newRow("new .js name from the template") << QString() << "sub/lamp.js" << "sub/lamp.js" << true;
    // The old suffix is kept and no .js is added, although the chooser's filter lists only *.js
    // files.
    QTest::newRow("existing .nvs file is kept") << "old.nvs" << "old.nvs" << "old.nvs" << false;
    QTest::newRow("existing .js file is kept") << "mine.js" << "mine.js" << "mine.js" << false;
    // Here shown is the script the project started with. Its content isn't compared, since no file
    // was made or written beforehand.
    QTest::newRow("cancelled choice changes nothing") << QString() << QString() << "tests.js" << false;
}

void TestTestDialogs::configureScriptFile()
{
    QFETCH(QString, existing);
    QFETCH(QString, chosen);
    QFETCH(QString, shown);
    QFETCH(bool, fromTemplate);

    DialogProject p(QStringLiteral("run.js"));
    // Needed by the row that chooses sub/lamp.js, since opening a file for writing doesn't create
    // its folder. The other rows leave the folder empty.
    QDir(p.filePath(QString())).mkpath(QStringLiteral("sub"));
    const QString strOwn = QStringLiteral("// the user's own script\n");
    if (!existing.isEmpty()) {
        QFile file(p.filePath(existing));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A text unlike the template, so an existing script that had been overwritten would be
        // noticed.
        file.write(strOwn.toUtf8());
    }
    ConfigureTestObject *pDialog = p.configure();
    ChooserAnswers answers(chosen.isEmpty() ? QString() : p.filePath(chosen));
    MsgBoxAnswers boxes;
    field<QPushButton>(pDialog, "pushButtonScriptFile")->click();
    // Neither a new file nor an existing one leads to a question or a warning.
    QVERIFY(boxes.boxes().isEmpty());
    QCOMPARE(answers.fileRequests().size(), 1);
    // This mode has to let the user pick a file as well as enter a new name, since the same button
    // serves both.
    QCOMPARE(answers.fileRequests().first().eMode, FileChooser::NewOrExistingFile);
    QCOMPARE(answers.fileRequests().first().strCaption, QStringLiteral("Open script file"));
    QCOMPARE(answers.fileRequests().first().strFilter, QStringLiteral("Norvex script files (*.js)"));
    QCOMPARE(text(pDialog, "lineEditScriptFile"), shown);
    QVERIFY(field<QPushButton>(pDialog, "pushButtonEditScript")->isEnabled());
    // Read before Ok is clicked: a new script is written when the file is chosen. Ok only stores
    // its name in the project.
    const QString strContent = fileText(p.filePath(shown));
    if (fromTemplate)
        QCOMPARE(strContent, fileText(m_pAppDir->filePath(QStringLiteral("templates/TestObject.js"))));
    else if (!existing.isEmpty())
        QCOMPARE(strContent, strOwn);
    // Stored at the next Ok, relative to the project.
    field<QPushButton>(pDialog, "pushButtonOk")->click();
    QCOMPARE(p.value(QStringLiteral("TestObject1/ScriptFileName")).toString(), shown);
}

void TestTestDialogs::templateScriptRuns()
{
    // A script made from the template builds its test and sends its line.
    DialogProject p(QStringLiteral("run.js"));
    ConfigureTestObject *pDialog = p.configure();
    ChooserAnswers answers(p.filePath(QStringLiteral("fresh")));
    field<QPushButton>(pDialog, "pushButtonScriptFile")->click();
    field<QPushButton>(pDialog, "pushButtonOk")->click();
    QCOMPARE(p.value(QStringLiteral("TestObject1/ScriptFileName")).toString(), QStringLiteral("fresh.js"));
    // Watches from before the connect, so a line sent early isn't missed.
    QSignalSpy sent(&p.window()->script(), &Script::message);
    p.project().connect();
    // The item has no test of its own; the one found here was built by the script when the project
    // was connected.
    QCOMPARE(p.item()->m_lTests.size(), 1);
    QCOMPARE(p.item()->getTestName(), QStringLiteral("Example test"));
    p.item()->start();
    // The line may be sent a few turns of the event loop after start(), so this waits instead of
    // comparing at once.
    NORVEX_TRY_VERIFY(!sent.isEmpty());
    QCOMPARE(sent.first().first().value<Message>().m_strPayload, QStringLiteral("PING"));
    // send() returns after the script has taken the line, so the state is final without another
    // wait.
    p.send(QStringLiteral("PONG"));
    QCOMPARE(p.item()->getTest(0)->getState(), int(TS_PASSED));
    p.project().disconnect();
}

void TestTestDialogs::testCount_data()
{
    // runCount is what the item has behind it when the dialog opens, and entered is the text typed
    // over it. repeatCount is the item's value after Ok, which for a refused entry is the 1 it had
    // before.
    QTest::addColumn<quint32>("runCount");
    QTest::addColumn<QString>("entered");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<quint32>("repeatCount");

    // The largest 32-bit value means running until stopped. It can't be a count as well, so the
    // largest finite count is one less, 4294967294.
    const quint32 uUnlimited = 0xFFFFFFFFu;
    // The field starts with the run count, and a text equal to it counts as no change. That is why
    // 0 does not mean unlimited here and the item keeps its 1.
    QTest::newRow("unchanged 0 before a series leaves the count") << 0u << "0" << true << 1u;
    QTest::newRow("5 sets five runs") << 0u << "5" << true << 5u;
    QTest::newRow("blanks around the number") << 0u << " 7 " << true << 7u;
    QTest::newRow("unchanged run count leaves the count") << 3u << "3" << true << 1u;
    QTest::newRow("4 after three runs") << 3u << "4" << true << 4u;
    // With three runs made the field shows 3, so a 0 is a real entry and asks for runs without
    // end. The same text means something else in the first row.
    QTest::newRow("0 after a series runs until stopped") << 3u << "0" << true << uUnlimited;
    QTest::newRow("largest finite count") << 0u << "4294967294" << true << 4294967294u;
    // Above 2147483647, so a conversion through a signed 32-bit number would refuse or distort it.
    QTest::newRow("count above the signed range") << 0u << "3000000000" << true << 3000000000u;
    // Refused: the dialog stays open and nothing reaches the item.
    QTest::newRow("text refused") << 3u << "many" << false << 1u;
    QTest::newRow("empty refused") << 3u << "" << false << 1u;
    QTest::newRow("negative refused") << 3u << "-1" << false << 1u;
    QTest::newRow("fraction refused") << 3u << "2.5" << false << 1u;
    QTest::newRow("hexadecimal refused") << 3u << "0x10" << false << 1u;
    // Fits into 32 bits but would silently turn into the unlimited value, so it is refused like a
    // number that is too large.
    QTest::newRow("unlimited marker refused") << 0u << "4294967295" << false << 1u;
    QTest::newRow("beyond 32 bits refused") << 0u << "99999999999" << false << 1u;
    QTest::newRow("number and text refused") << 0u << "5 runs" << false << 1u;
    // Looks like a place marker of QString::arg(). The warning has to quote it as typed; a text
    // built with chained arg() calls could replace it by the next value.
    QTest::newRow("placeholder text refused") << 0u << "%2" << false << 1u;
}

void TestTestDialogs::testCount()
{
    QFETCH(quint32, runCount);
    QFETCH(QString, entered);
    QFETCH(bool, accepted);
    QFETCH(quint32, repeatCount);

    DialogProject p(QStringLiteral("run.js"));
    ConfigureTestObject *pDialog = p.configure();
    // Sets the counter directly instead of running a series; updateFromItem() then brings it into
    // the open form.
    p.item()->m_uRunCount = runCount;
    pDialog->updateFromItem();
    QCOMPARE(text(pDialog, "lineEditTestCount"), QString::number(runCount));
    // A second edit beside the count, which shows below whether a refused Ok still handed over
    // part of the form.
    field<QLineEdit>(pDialog, "lineEditTestName")->setText(QStringLiteral("Night run"));
    QLineEdit *pCount = field<QLineEdit>(pDialog, "lineEditTestCount");
    pCount->clear();
    // Typed key by key, unlike setText(), so a validator that swallows characters would show up
    // when the field is compared with the entered text.
    QTest::keyClicks(pCount, entered);

    // Catches the warning of a refused entry, so it has to exist before the click.
    MsgBoxAnswers boxes;
    field<QPushButton>(pDialog, "pushButtonOk")->click();
    QCOMPARE(p.item()->getRepeatCount(), repeatCount);
    if (accepted) {
        QVERIFY(boxes.boxes().isEmpty());
        QCOMPARE(pDialog->result(), int(QDialog::Accepted));
        QVERIFY(!pDialog->isVisible());
        QCOMPARE(p.item()->getTestName(), QStringLiteral("Night run"));
        return;
    }
    QCOMPARE(boxes.boxes().size(), 1);
    QCOMPARE(boxes.boxes().first().eKind, MsgBox::Warning);
    QCOMPARE(boxes.boxes().first().strTitle, QStringLiteral("Test Count"));
    // The message names what was entered and what the item can run.
    const QString strMessage = boxes.boxes().first().strText;
    // The entry must stand in quotes at the very start. For the empty entry that means the message
    // begins with two quotes.
    QVERIFY2(strMessage.startsWith(QLatin1Char('"') + entered + QLatin1Char('"')), qPrintable(strMessage));
    QVERIFY2(strMessage.contains(QLatin1String("from 1 to 4294967294")), qPrintable(strMessage));
    QVERIFY(pDialog->isVisible());
    QVERIFY(pDialog->result() != int(QDialog::Accepted));
    // Nothing of the refused Ok reached the item; the edit is still there to mend.
    QCOMPARE(p.item()->getTestName(), QString());
    QCOMPARE(pCount->text(), entered);
    // Mended, the same Ok goes through.
    pCount->setText(QStringLiteral("2"));
    field<QPushButton>(pDialog, "pushButtonOk")->click();
    QCOMPARE(pDialog->result(), int(QDialog::Accepted));
    QCOMPARE(p.item()->getRepeatCount(), 2u);
    QCOMPARE(p.item()->getTestName(), QStringLiteral("Night run"));
}

void TestTestDialogs::testCountFollowsARealSeries()
{
    DialogProject p(QStringLiteral("series3.js"));
    p.project().connect();
    ConfigureTestObject *pDialog = p.configure();
    // Nothing was typed in this test: the header texts were set by the script when the project was
    // connected, and the dialog takes them from the item.
    QCOMPARE(text(pDialog, "lineEditProjectName"), QStringLiteral("Bench"));
    QCOMPARE(text(pDialog, "lineEditDut"), QStringLiteral("Board 7"));
    QCOMPARE(text(pDialog, "lineEditTesterName"), QStringLiteral("Ada"));
    QCOMPARE(text(pDialog, "lineEditTestCount"), QStringLiteral("0"));

    p.item()->start();
    // The counter and the window's run state are waited for one after the other, since the last
    // run is counted before the window need show the end.
    NORVEX_TRY_COMPARE(p.item()->m_uRunCount, 3u);
    NORVEX_TRY_COMPARE(p.window()->runState(), 2);
    // The end of the series refreshed the open dialog.
    QCOMPARE(text(pDialog, "lineEditTestCount"), QStringLiteral("3"));
    QCOMPARE(text(pDialog, "lineEditTestDate"), p.item()->m_tStart.toString(QStringLiteral("yyyy.MM.dd hh:mm:ss.zzz")));
    // An invalid date formats to an empty string, and two empty strings would pass the comparison
    // above. This line makes sure that a start time was really taken.
    QVERIFY(!text(pDialog, "lineEditTestDate").isEmpty());
    QCOMPARE(text(pDialog, "lineEditTestDuration"), p.item()->durationText());
    QCOMPARE(p.window()->m_strDuration, p.item()->durationText());

    // Ok with the shown 3 changes nothing; 4 makes room for one more run.
    p.configure();
    field<QPushButton>(pDialog, "pushButtonOk")->click();
    QCOMPARE(p.item()->getRepeatCount(), 3u);
    p.configure();
    field<QLineEdit>(pDialog, "lineEditTestCount")->setText(QStringLiteral("4"));
    field<QPushButton>(pDialog, "pushButtonOk")->click();
    // The number is the total and not an addition: three runs are made, so 4 leaves one to go.
    QCOMPARE(p.item()->getRepeatCount(), 4u);
    // The finished tests start again in a new series.
    p.item()->prepareRestart();
    p.item()->start();
    NORVEX_TRY_COMPARE(p.item()->m_uRunCount, 4u);
    NORVEX_TRY_COMPARE(text(pDialog, "lineEditTestCount"), QStringLiteral("4"));
    bool bFourth = false;
    // The event text proves that the run was started as the fourth, which the counter alone
    // wouldn't tell.
    for (const DetailedEvent &e : p.item()->m_lDetailedEvents)
        bFourth = bFourth || e.m_strTestEvent == QLatin1String("Test 4 of 4 running");
    QVERIFY(bFourth);
    p.project().disconnect();
}

// The dialog shows the series' own duration and end once it has ended: a
// stop of the project later, a start with no run left and another stop keep
// them, as the report does.
void TestTestDialogs::durationKeptAfterTheSeriesEnds()
{
    DialogProject p(QStringLiteral("series3.js"));
    p.project().connect();
    ConfigureTestObject *pDialog = p.configure();
    p.item()->start();
    NORVEX_TRY_COMPARE(p.item()->m_uRunCount, 3u);
    NORVEX_TRY_COMPARE(p.window()->runState(), 2);
    // Kept as the reference. What follows must leave both the text and the end time as they are at
    // this point.
    const QString strDuration = p.item()->durationText();
    const QDateTime tEnd = p.item()->m_tEnd;
    QCOMPARE(text(pDialog, "lineEditTestDuration"), strDuration);
    // Long enough after the end that a duration taken now would differ.
    const qint64 iEnded = p.item()->m_elapsedTimer.elapsed();
    QVERIFY(QTest::qWaitFor([&] { return p.item()->m_elapsedTimer.elapsed() > iEnded + 300; }, testDeadlineMs()));

    // The steps run in this order on the same project, so each finds it as the one before left it.
    // start() has nothing to do in the second step because the three runs are used up and
    // prepareRestart() wasn't called.
    const std::pair<const char *, std::function<void()>> aLater[] = {
        {"the project stopped", [&] { p.project().project()->stopSimulation(); }},
        {"started with no run left", [&] { p.item()->start(); }},
        {"stopped again", [&] { p.item()->stop(); }},
    };
    for (const auto &[pszWhat, fnLater] : aLater) {
        fnLater();
        p.configure();
        // Compared by hand, so a failure can print which step changed the duration.
        QVERIFY2(text(pDialog, "lineEditTestDuration") == strDuration, pszWhat);
        QVERIFY2(p.window()->m_strDuration == strDuration, pszWhat);
        QVERIFY2(p.item()->m_tEnd == tEnd, pszWhat);
    }
    // A new series takes its own.
    p.item()->prepareRestart();
    p.item()->start();
    // A later end time can only come from the new series, so this also waits for that series to
    // finish.
    NORVEX_TRY_VERIFY(p.item()->m_tEnd > tEnd);
    QCOMPARE(text(pDialog, "lineEditTestDuration"), p.item()->durationText());
    p.project().disconnect();
}

// ------------------------------------------------------------ result dialogs

void TestTestDialogs::resultDialogFollowsTheRun()
{
    DialogProject p(QStringLiteral("dialogs.js"));
    p.project().connect();
    Test *pParent = p.test(QStringLiteral("Parent"));
    QVERIFY(pParent);
    p.item()->start();
    // Gives the grandchild an event before the dialog exists. The dialog has to leave it out when
    // it collects the earlier events.
    p.send(QStringLiteral("DEEP"));

    // Opened during the run: every earlier event of the test and of its sub
    // test, none of the grandchild's.
    auto *pDialog = qobject_cast<DialogTest *>(p.openResultDialog(pParent));
    QVERIFY(pDialog);
    QVERIFY(pDialog->isVisible());
    QCOMPARE(pDialog->objectName(), QStringLiteral("DialogTest"));
    QCOMPARE(pDialog->windowTitle(), QStringLiteral("Tests"));
    QCOMPARE(pDialog->eventRows(), expectedRows(p.item(), pParent));
    const int iRowsBefore = int(pDialog->eventRows().size());
    // At least the header and three events. Otherwise the comparison above could pass with next to
    // nothing in the list.
    QVERIFY(iRowsBefore > 3);
    // Checked by name as well, both for the grandchild and its condition, so the exclusion doesn't
    // rest on expectedRows() alone.
    QCOMPARE(rowsNamed(pDialog, {QStringLiteral("Grand"), QStringLiteral("deep")}), 0);

    QCOMPARE(text(pDialog, "lineEditAliasName"), QStringLiteral("Tests"));
    QCOMPARE(text(pDialog, "lineEditScriptFile"), QStringLiteral("tests.js"));
    QVERIFY(!field<QLineEdit>(pDialog, "lineEditScriptFile")->isEnabled());
    // A dash stands for a test without a parent, which keeps it apart from a field that wasn't
    // filled.
    QCOMPARE(text(pDialog, "lineEditParentName"), QStringLiteral("-"));
    QCOMPARE(text(pDialog, "lineEditTestName"), QStringLiteral("Parent"));
    QCOMPARE(text(pDialog, "lineEditTestInfo"), QStringLiteral("checks the board"));
    QCOMPARE(text(pDialog, "lineEditTestFunction"), QStringLiteral("parentRun"));
    QCOMPARE(text(pDialog, "lineEditTimeout"), QStringLiteral("9000"));
    QCOMPARE(text(pDialog, "lineEditRuns"), QStringLiteral("1"));
    QCOMPARE(text(pDialog, "lineEditFailed"), QStringLiteral("0"));
    QCOMPARE(field<QTabWidget>(pDialog, "tabWidget")->currentIndex(), 0);

    // It grows with the events of the test and its sub test as they come.
    p.send(QStringLiteral("VALUE=42"));
    p.send(QStringLiteral("READY"));
    QCOMPARE(pParent->getState(), int(TS_PASSED));
    const QList<QStringList> lRows = pDialog->eventRows();
    QCOMPARE(lRows, expectedRows(p.item(), pParent));
    QVERIFY(lRows.size() > iRowsBefore);
    // The parent finishes last, so its event closes the list.
    QCOMPARE(lRows.last().value(2), QStringLiteral("Parent"));

    // A failed second series counts in Runs and Failed.
    p.item()->prepareRestart();
    p.item()->start();
    // The failed pattern of the parent's condition. The dialog stayed open over the restart and
    // has to follow this run too.
    p.send(QStringLiteral("ERROR"));
    QCOMPARE(pParent->getState(), int(TS_FAILED));
    // Compared with the test's own counters rather than fixed numbers. The check after them makes
    // sure that the failed count isn't simply 0 on both sides.
    QCOMPARE(text(pDialog, "lineEditRuns"), QString::number(pParent->m_uTotalRuns));
    QCOMPARE(text(pDialog, "lineEditFailed"), QString::number(pParent->m_uFailedRuns));
    QVERIFY(pParent->m_uFailedRuns > 0);

    QVERIFY(grabbed(pDialog, QStringLiteral("dialogtest-information")));
    field<QTabWidget>(pDialog, "tabWidget")->setCurrentIndex(1);
    // Scrolls back to the header, since the list may stand at its end after new events and the
    // picture should show the first rows.
    field<QTextEdit>(pDialog, "textEditTestEvents")->verticalScrollBar()->setValue(0);
    QVERIFY(grabbed(pDialog, QStringLiteral("dialogtest")));
    p.project().disconnect();
}

void TestTestDialogs::resultDialogOfARunAgainstAChildProcess()
{
    // The test item sends its line to /bin/cat behind a device item, whose echo
    // comes back along the second arrow and decides the condition.
    DialogProject p(QStringLiteral("echo.js"),
                    "[ConfigItem1]\nItemType=TestObject\nTitle=Tests\nItemName=TestObject1\nTargetItem=ConfigItem2\n"
                    "[TestObject1]\nTitle=Tests\nScriptFileName=tests.js\n"
                    "[ConfigItem2]\nItemType=ComObject\nTitle=Cat\nItemName=ComDevice1\nTargetItem=ConfigItem1\n"
                    "[ComDevice1]\nTitle=Cat\nDeviceName=/bin/cat\nDeviceType=Process\nOpenMode=ReadWrite\n"
                    "LineMode=true\nBinaryMode=false\nLineDelimiterReceive=\\\\n\nLineDelimiterSend=\"\\n\"\n");
    // The device is built and started by the test itself, from the group ComDevice1 of the same
    // project file.
    ComObject cat(p.file(), QStringLiteral("ComDevice1"));
    QVERIFY(cat.open(QStringLiteral("ComDevice1")));
    cat.startDevice();
    ThreadObjectHandle entry;
    // The handle is filled with the file, the item name and the device name, and entered before
    // the project is connected. The project can then work with the running device of this test.
    entry.setKeys(p.file(), QStringLiteral("ComDevice1"), cat.deviceName(), QString());
    entry.m_pProject = p.project().project();
    entry.m_pObject = &cat;
    g_lThreadObjectHandles.append(entry);
    p.project().connect();

    Test *pEcho = p.test(QStringLiteral("Echo"));
    QVERIFY(pEcho);
    // Opened before the start, so the rows come in one by one during the run instead of being
    // collected afterwards.
    auto *pDialog = qobject_cast<DialogTest *>(p.openResultDialog(pEcho));
    QVERIFY(pDialog);
    p.item()->start();
    // The answer comes from another process and needs the event loop, unlike a line passed in with
    // send().
    NORVEX_TRY_COMPARE(pEcho->getState(), int(TS_PASSED));
    QCOMPARE(pDialog->eventRows(), expectedRows(p.item(), pEcho));
    bool bEcho = false;
    // Looks for a row of the condition pong whose message holds the echoed line. A passed state
    // alone wouldn't show that the dialog got the text.
    for (const QStringList &lRow : pDialog->eventRows())
        bEcho = bEcho || (lRow.value(2) == QLatin1String("pong") && lRow.value(4).contains(QLatin1String("PONG 7")));
    QVERIFY2(bEcho, qPrintable(QString::number(pDialog->eventRows().size())));
    QCOMPARE(text(pDialog, "lineEditRuns"), QStringLiteral("1"));
    QCOMPARE(text(pDialog, "lineEditFailed"), QStringLiteral("0"));

    p.project().disconnect();
    // The entry points to cat, a local object, so it has to leave the global list before cat is
    // destroyed. The project is disconnected first, while the device is still there.
    g_lThreadObjectHandles.clear();
    cat.close();
}

void TestTestDialogs::resultDialogOfASubTestTakesItsEvents()
{
    DialogProject p(QStringLiteral("dialogs.js"));
    p.project().connect();
    Test *pParent = p.test(QStringLiteral("Parent"));
    Test *pChild = p.test(QStringLiteral("Child"));
    // Both dialogs are opened before the start, so neither has earlier events and each row shows
    // where a new event was sent.
    auto *pParentDialog = qobject_cast<DialogTest *>(p.openResultDialog(pParent));
    auto *pChildDialog = qobject_cast<DialogTest *>(p.openResultDialog(pChild));
    QVERIFY(pParentDialog && pChildDialog && pParentDialog != pChildDialog);
    QCOMPARE(text(pChildDialog, "lineEditParentName"), QStringLiteral("Parent"));
    QCOMPARE(p.window()->dialogs().size(), 2);

    p.item()->start();
    p.send(QStringLiteral("DEEP"));
    p.send(QStringLiteral("VALUE=1"));
    // While both have a dialog, the sub test's new events go to its own only.
    const QStringList lChild{QStringLiteral("Child"), QStringLiteral("value")};
    // No row at all, neither for the sub test nor for its condition: an event goes to one dialog
    // and isn't copied into the parent's.
    QCOMPARE(rowsNamed(pParentDialog, lChild), 0);
    QCOMPARE(pChildDialog->eventRows(), expectedRows(p.item(), pChild));
    // The grandchild without a dialog reports to its parent's.
    QVERIFY(rowsNamed(pChildDialog, {QStringLiteral("Grand")}) > 0);

    // Without its own dialog, the sub test's events go to the parent's again.
    p.send(QStringLiteral("READY"));
    QCOMPARE(pParent->getState(), int(TS_PASSED));
    // Deleted between two series. The window has to drop it from its list, or the events of the
    // next run would go to a dialog that no longer exists.
    delete pChildDialog;
    p.item()->prepareRestart();
    p.item()->start();
    p.send(QStringLiteral("VALUE=2"));
    QVERIFY(rowsNamed(pParentDialog, lChild) > 0);
    QCOMPARE(p.window()->dialogs().size(), 1);
    p.project().disconnect();
}

void TestTestDialogs::resultDialogRowsAreColouredAndPlain()
{
    DialogProject p(QStringLiteral("dialogs.js"));
    p.project().connect();
    Test *pParent = p.test(QStringLiteral("Parent"));
    auto *pDialog = qobject_cast<DialogTest *>(p.openResultDialog(pParent));
    p.item()->start();
    // The three lines pass the sub test and then fail the parent, so a single run leaves rows for
    // both results.
    p.send(QStringLiteral("DEEP"));
    p.send(QStringLiteral("VALUE=3"));
    p.send(QStringLiteral("ERROR"));
    QCOMPARE(p.test(QStringLiteral("Child"))->getState(), int(TS_PASSED));
    QCOMPARE(pParent->getState(), int(TS_FAILED));

    QCOMPARE(field<QTextEdit>(pDialog, "textEditTestEvents")->document()->defaultStyleSheet(),
             QStringLiteral(".testStandard { background-color: white; font-family: monospace; }\n"
                            ".testFailed   { background-color: salmon; font-family: monospace; }\n"
                            ".testPassed   { background-color: lightgreen; font-family: monospace; }\n"
                            ".testMarker   { background-color: lightblue; font-family: monospace; }\n"));
    QTextTable *pTable = eventTable(pDialog);
    QVERIFY(pTable);
    QCOMPARE(pTable->columns(), 5);
    const QList<QStringList> lRows = pDialog->eventRows();
    QCOMPARE(pTable->rows(), int(lRows.size()));
    // Row 0 is the header, set apart by its bold type.
    QCOMPARE(pTable->cellAt(0, 0).firstCursorPosition().charFormat().fontWeight(), int(QFont::Bold));
    // The colour of a row follows the state of its event.
    const QList<DetailedEvent> lEvents = [&] {
        QList<DetailedEvent> l;
        for (const DetailedEvent &e : p.item()->m_lDetailedEvents) {
            if (e.m_pTest && (e.m_pTest == pParent || e.m_pTest->m_pParent == pParent))
                l.append(e);
        }
        return l;
    }();
    // One row more than events, because of the header. The loop below needs this to pair event i
    // with row i + 1.
    QCOMPARE(lEvents.size(), lRows.size() - 1);
    QSet<QString> seen;
    for (int i = 0; i < lEvents.size(); ++i) {
        // States not named in the switch, such as a running test, keep the plain background.
        QString strColour = QStringLiteral("white");
        switch (lEvents.at(i).m_eState) {
        case TS_PASSED:
        case TS_PASSED_BY_TIMEOUT:
            strColour = QStringLiteral("lightgreen");
            break;
        case TS_FAILED:
        case TS_FAILED_BY_TIMEOUT:
            strColour = QStringLiteral("salmon");
            break;
        case TS_MARKER:
        case TS_FILEMARKER:
            strColour = QStringLiteral("lightblue");
            break;
        default:
            break;
        }
        seen.insert(strColour);
        // The colour is set for each cell, so a row is right only when its five cells have it.
        for (int iColumn = 0; iColumn < 5; ++iColumn)
            QCOMPARE(pTable->cellAt(i + 1, iColumn).format().background().color(), QColor(strColour));
    }
    // White, green, salmon and blue must all have occurred. Without this the loop could pass on a
    // run that never reached one of the cases.
    QCOMPARE(seen.size(), 4);
    // The marker's text is shown as it is, never as markup.
    bool bMarker = false;
    // The message contains tags, an ampersand and quotes, which an unescaped insert would turn
    // into bold text or lose.
    for (const QStringList &lRow : lRows)
        bMarker = bMarker || (lRow.value(3) == QLatin1String("Marker")
                              && lRow.value(4) == QLatin1String("<b>bold</b> & \"quoted\""));
    QVERIFY(bMarker);
    // Indexes outside the record add nothing.
    pDialog->appendEvent(-1);
    pDialog->appendEvent(int(p.item()->m_lDetailedEvents.size()));
    QCOMPARE(pDialog->eventRows().size(), lRows.size());
    p.project().disconnect();
}

void TestTestDialogs::resultDialogSeriesLabel_data()
{
    QTest::addColumn<QString>("test");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("count");

    // The same field serves both kinds of series, and only its label tells them apart. A test that
    // runs once is shown as a repeat series of 1.
    QTest::newRow("retry series of 3 retries") << "Retried" << "RetryCount" << "3";
    QTest::newRow("repeat series of 3 runs") << "Repeated" << "RepeatCount" << "3";
    QTest::newRow("single run") << "Parent" << "RepeatCount" << "1";
}

void TestTestDialogs::resultDialogSeriesLabel()
{
    QFETCH(QString, test);
    QFETCH(QString, label);
    QFETCH(QString, count);

    DialogProject p(QStringLiteral("dialogs.js"));
    p.project().connect();
    // Opened without a start: label and count follow from how the script defined the test and need
    // no run.
    QDialog *pDialog = p.openResultDialog(p.test(test));
    QVERIFY(pDialog);
    QCOMPARE(field<QLabel>(pDialog, "labelRetryCount")->text(), label);
    QCOMPARE(text(pDialog, "lineEditRetryCount"), count);
    p.project().disconnect();
}

void TestTestDialogs::conditionDialog_data()
{
    // The first two columns choose the test and its condition, the others are the texts expected
    // in the form. failedEnabled says whether the field for the failed pattern is usable for this
    // kind of condition.
    QTest::addColumn<QString>("test");
    QTest::addColumn<QString>("condition");
    QTest::addColumn<QString>("passed");
    QTest::addColumn<QString>("failed");
    QTest::addColumn<bool>("failedEnabled");
    QTest::addColumn<QString>("timeout");

    QTest::newRow("plain condition with both patterns") << "Parent" << "ready" << "READY" << "ERROR" << true << "0";
    // The pattern appears as the script wrote it, with its group and its single backslash, and not
    // as the text it matched.
    QTest::newRow("condition with a passed pattern") << "Child" << "value" << "VALUE=(\\d+)" << "" << true << "0";
    // A watchdog has one pattern to watch for, shown in the passed field. The failed field is
    // disabled, not just empty, which tells it from a condition that merely lacks a failed
    // pattern.
    QTest::newRow("watchdog shows its watch pattern") << "Guarded" << "alive" << "tick|tock" << "" << false << "7000";
    // A delay shows its waiting time in the timeout field. It has no pattern, yet the failed field
    // stays enabled.
    QTest::newRow("delay has no patterns") << "Guarded" << "settle" << "" << "" << true << "50";
}

void TestTestDialogs::conditionDialog()
{
    QFETCH(QString, test);
    QFETCH(QString, condition);
    QFETCH(QString, passed);
    QFETCH(QString, failed);
    QFETCH(bool, failedEnabled);
    QFETCH(QString, timeout);

    DialogProject p(QStringLiteral("dialogs.js"));
    p.project().connect();
    auto *pDialog = qobject_cast<DialogTestCondition *>(p.openResultDialog(p.test(test), condition));
    QVERIFY(pDialog);
    QVERIFY(pDialog->isVisible());
    QCOMPARE(pDialog->objectName(), QStringLiteral("DialogTestCondition"));
    QCOMPARE(pDialog->windowTitle(), QStringLiteral("Tests"));
    QCOMPARE(text(pDialog, "lineEditAliasName"), QStringLiteral("Tests"));
    QCOMPARE(text(pDialog, "lineEditScriptFile"), QStringLiteral("tests.js"));
    QCOMPARE(text(pDialog, "lineEditParentName"), test);
    QCOMPARE(text(pDialog, "lineEditConditionName"), condition);
    QCOMPARE(text(pDialog, "lineEditPassedExpression"), passed);
    QCOMPARE(text(pDialog, "lineEditFailedExpression"), failed);
    QCOMPARE(field<QLineEdit>(pDialog, "lineEditFailedExpression")->isEnabled(), failedEnabled);
    QCOMPARE(text(pDialog, "lineEditTimeout"), timeout);
    // Covers every line edit of the form, so a field added later has to be read-only as well.
    // Being read-only is separate from being enabled, which the row above checks.
    for (QLineEdit *pEdit : pDialog->findChildren<QLineEdit *>())
        QVERIFY2(pEdit->isReadOnly(), qPrintable(pEdit->objectName()));
    // One row is enough for the picture.
    if (condition == QLatin1String("alive"))
        QVERIFY(grabbed(pDialog, QStringLiteral("dialogtestcondition")));
    p.project().disconnect();
}

void TestTestDialogs::resultDialogsHideAndComeBack()
{
    DialogProject p(QStringLiteral("dialogs.js"));
    p.project().connect();
    Test *pParent = p.test(QStringLiteral("Parent"));
    // No line is sent after this, so the parent's rows stay as they are and can be compared after
    // each opening.
    p.item()->start();
    auto *pDialog = qobject_cast<DialogTest *>(p.openResultDialog(pParent));
    QVERIFY(pDialog);
    const QList<QStringList> lRows = pDialog->eventRows();
    QDialog *pConditionDialog = p.openResultDialog(pParent, QStringLiteral("ready"));
    QVERIFY(pConditionDialog);

    // Ok and Cancel do the same in these dialogs, as they hold nothing to store: both hide the
    // dialog and keep it.
    for (const char *pszButton : {"pushButtonOk", "pushButtonCancel"}) {
        field<QPushButton>(pDialog, pszButton)->click();
        // Waited for, since hiding need not be complete when the click returns.
        NORVEX_TRY_VERIFY(!pDialog->isVisible());
        // The same pointer, not just an equal dialog. The rows collected so far stay with it.
        QCOMPARE(p.openResultDialog(pParent), pDialog);
        QVERIFY(pDialog->isVisible());
        QCOMPARE(pDialog->eventRows(), lRows);

        field<QPushButton>(pConditionDialog, pszButton)->click();
        NORVEX_TRY_VERIFY(!pConditionDialog->isVisible());
        QCOMPARE(p.openResultDialog(pParent, QStringLiteral("ready")), pConditionDialog);
        QVERIFY(pConditionDialog->isVisible());
    }
    QCOMPARE(p.window()->dialogs().size(), 2);

    // A new device start deletes them; the next double click makes new ones.
    QPointer<QDialog> pOld = pDialog;
    p.project().disconnect();
    p.project().connect();
    QVERIFY(!pOld);
    QVERIFY(p.window()->dialogs().isEmpty());
    // Looked up by name again rather than through pParent, which belongs to the connection that
    // has ended.
    QDialog *pNew = p.openResultDialog(p.test(QStringLiteral("Parent")));
    QVERIFY(pNew);
    QCOMPARE(p.window()->dialogs().size(), 1);
    p.project().disconnect();
}

void TestTestDialogs::resultDialogsWithoutWindowOrTest()
{
    // Without window and test there is nothing to ask for events or texts. The title still comes
    // from the first argument, and the list is wholly empty, without even the header row.
    DialogTest test(QStringLiteral("Lonely"), nullptr, nullptr);
    QCOMPARE(test.windowTitle(), QStringLiteral("Lonely"));
    QVERIFY(test.eventRows().isEmpty());
    QCOMPARE(text(&test, "lineEditTestName"), QString());
    // Index 0 would be the first event of a real window. Here there is no record behind it, so it
    // has to be ignored.
    test.appendEvent(0);
    QVERIFY(test.eventRows().isEmpty());

    DialogTestCondition condition(QStringLiteral("Lonely"), nullptr, nullptr);
    QCOMPARE(condition.windowTitle(), QStringLiteral("Lonely"));
    QCOMPARE(text(&condition, "lineEditConditionName"), QString());
}

void TestTestDialogs::resultDialogOnTheScreen_data()
{
    // As parts of the screen's available area, and of the main window's area.
    QTest::addColumn<QRectF>("mainWindow");
    QTest::addColumn<QRectF>("subWindow");

    QTest::newRow("sub-window near the top left") << QRectF(0, 0, 0.95, 0.95) << QRectF(0.03, 0.03, 0.3, 0.3);
    QTest::newRow("sub-window low in the middle") << QRectF(0, 0, 0.95, 0.95) << QRectF(0.3, 0.7, 0.3, 0.2);
    // The sub-window starts at 80 percent of the main window, so the dialog can't stand at that
    // corner without leaving the screen.
    QTest::newRow("sub-window at the bottom right") << QRectF(0, 0, 0.95, 0.95) << QRectF(0.8, 0.8, 0.15, 0.15);
    // The main window is away from the screen's corner here, so a mix-up of window coordinates and
    // screen coordinates would show.
    QTest::newRow("main window to the right") << QRectF(0.2, 0.1, 0.75, 0.85) << QRectF(0.02, 0.02, 0.3, 0.3);
}

// The result dialog of a test opens at the top left corner of the test window's
// sub-window, moved left and up only as far as needed to show all of it, Ok and
// Cancel included, inside the screen's available area.
void TestTestDialogs::resultDialogOnTheScreen()
{
    QFETCH(QRectF, mainWindow);
    QFETCH(QRectF, subWindow);

    const QRect rectScreen = QGuiApplication::primaryScreen()->availableGeometry();
    // Turns fractions into whole pixels, cutting off the rest. On a screen area 1000 wide that
    // starts at 0, the row with the main window to the right gives x 200 and width 750.
    const auto part = [](const QRectF &rectPart, const QRect &rectWhole) {
        return QRect(rectWhole.x() + int(rectPart.x() * rectWhole.width()),
                     rectWhole.y() + int(rectPart.y() * rectWhole.height()), int(rectPart.width() * rectWhole.width()),
                     int(rectPart.height() * rectWhole.height()));
    };
    const QRect rectMain = part(mainWindow, rectScreen);
    // Measured from 0,0 with the main window's size, because the geometry of a sub-window is
    // relative to the area it stands in.
    const QRect rectSub = part(subWindow, QRect(QPoint(0, 0), rectMain.size()));
    // Written in the form QSettings uses for a QRect. Added to g_baProject it becomes a key of the
    // group [TestObject1], from which the test window takes its place.
    const QByteArray baGeometry = QStringLiteral("Geometry=@Rect(%1 %2 %3 %4)\n")
                                      .arg(rectSub.x())
                                      .arg(rectSub.y())
                                      .arg(rectSub.width())
                                      .arg(rectSub.height())
                                      .toUtf8();
    DialogProject p(QStringLiteral("dialogs.js"), g_baProject + baGeometry, true);
    QMainWindow *pMain = p.project().mainWindow();
    pMain->setGeometry(rectMain);
    pMain->show();
    QVERIFY(QTest::qWaitForWindowExposed(pMain, testDeadlineMs()));
    QWidget *pSubWindow = p.window()->getSubWindow();
    QVERIFY(pSubWindow && pSubWindow->isVisible());
    // The rest of the test is about the corner of this sub-window, so it first has to stand where
    // the row wants it.
    QCOMPARE(pSubWindow->geometry(), rectSub);

    p.project().connect();
    Test *pParent = p.test(QStringLiteral("Parent"));
    QVERIFY(pParent);
    auto *pDialog = qobject_cast<DialogTest *>(p.openResultDialog(pParent));
    QVERIFY(pDialog);
    // frameGeometry() includes the title bar and borders, whose size is known only once the window
    // system has shown the window.
    QVERIFY(QTest::qWaitForWindowExposed(pDialog, testDeadlineMs()));
    const QRect rectDialog = pDialog->frameGeometry();
    QVERIFY2(rectScreen.contains(rectDialog),
             qPrintable(QStringLiteral("dialog %1,%2 %3x%4 on a screen of %5x%6")
                            .arg(rectDialog.x())
                            .arg(rectDialog.y())
                            .arg(rectDialog.width())
                            .arg(rectDialog.height())
                            .arg(rectScreen.width())
                            .arg(rectScreen.height())));
    for (const char *pszButton : {"pushButtonOk", "pushButtonCancel"}) {
        QPushButton *pButton = field<QPushButton>(pDialog, pszButton);
        QVERIFY(pButton && pButton->isVisible());
        // The buttons sit at the bottom and would be the first to fall off the screen, so they are
        // checked on their own in screen coordinates.
        QVERIFY2(rectScreen.contains(QRect(pButton->mapToGlobal(QPoint(0, 0)), pButton->size())), pszButton);
    }
    // At the corner, or as close to it as the screen's edge allows.
    const QPoint ptCorner = pSubWindow->mapToGlobal(QPoint(0, 0));
    // A dialog that ends at the screen's edge may have been moved left; any other has to start
    // exactly at the corner. With a screen from 0 to 1919, a corner at 1500 and a dialog 600 wide,
    // the left edge goes to 1320.
    if (rectDialog.right() == rectScreen.right())
        QVERIFY(rectDialog.left() <= ptCorner.x());
    else
        QCOMPARE(rectDialog.left(), ptCorner.x());
    // The same rule for the height, judged apart from the width, since a dialog may need moving in
    // one direction only.
    if (rectDialog.bottom() == rectScreen.bottom())
        QVERIFY(rectDialog.top() <= ptCorner.y());
    else
        QCOMPARE(rectDialog.top(), ptCorner.y());
    // The comparison with a QByteArray compares the text of the tag, not the addresses of two
    // strings. In this row a dialog left at the corner would mean that it wasn't moved at all.
    if (QTest::currentDataTag() == QByteArray("sub-window at the bottom right"))
        QVERIFY(rectDialog.topLeft() != ptCorner);
    if (QTest::currentDataTag() == QByteArray("sub-window low in the middle")) {
        QVERIFY(grabbed(pDialog, QStringLiteral("resultdialog-placed")));
        // The whole screen, for people to look at (empty where the platform cannot grab it).
        QGuiApplication::primaryScreen()->grabWindow(0).save(screenshotFile(QStringLiteral("resultdialog-screen.png")));
    }
    p.project().disconnect();
}

// ------------------------------------------------------------ custom dialogs

void TestTestDialogs::customDialogAnswers_data()
{
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<int>("state");

    // The expected state is that of the test right after Close, set by the script's condition on
    // the answer.
    QTest::newRow("yes passes the test") << QStringList{QStringLiteral("Yes")} << int(TS_PASSED);
    QTest::newRow("no fails the test") << QStringList{QStringLiteral("No")} << int(TS_FAILED);
    // Closing without a choice isn't an answer, so the condition stays open and the test goes on.
    QTest::newRow("nothing selected keeps it running") << QStringList() << int(TS_RUNNING);
    // Yes comes first and ends the test as passed. The No that follows can't change a result
    // already given.
    QTest::newRow("yes and no: the first answer decides")
        << QStringList{QStringLiteral("Yes"), QStringLiteral("No")} << int(TS_PASSED);
}

void TestTestDialogs::customDialogAnswers()
{
    QFETCH(QStringList, selected);
    QFETCH(int, state);

    DialogProject p(QStringLiteral("custom.js"));
    p.project().connect();
    p.item()->start();
    Test *pTest = p.test(QStringLiteral("Ask"));
    QCOMPARE(pTest->getState(), int(TS_RUNNING));
    // The item keeps the dialogs its script makes, and this script makes one when its test starts.
    QCOMPARE(p.item()->m_lCustomDialogs.size(), 1);
    DialogTestDialog *pDialog = p.item()->m_lCustomDialogs.first();
    QVERIFY(pDialog);
    QCOMPARE(pDialog->parentWidget(), static_cast<QWidget *>(p.window()));
    QCOMPARE(pDialog->objectName(), QStringLiteral("DialogTestDialog"));
    QCOMPARE(pDialog->windowTitle(), QStringLiteral("Ask"));
    QVERIFY(pDialog->isVisible());
    QCOMPARE(field<QTextEdit>(pDialog, "textEditHeader")->toPlainText(), QStringLiteral("Lamp check"));
    QCOMPARE(field<QTextEdit>(pDialog, "textEditText")->toPlainText(), QStringLiteral("Is the red lamp on?"));
    // The script's second show() revealed the answers it added.
    QListWidget *pList = field<QListWidget>(pDialog, "listWidgetAnswers");
    QVERIFY(pList->isVisible());
    QCOMPARE(pList->count(), 2);
    // In this mode a click toggles one entry and leaves the others alone, so two clicks without a
    // modifier key select both answers.
    QCOMPARE(pList->selectionMode(), QAbstractItemView::MultiSelection);
    for (const QString &strAnswer : selected) {
        const QList<QListWidgetItem *> l = pList->findItems(strAnswer, Qt::MatchExactly);
        QCOMPARE(l.size(), 1);
        const QRect rect = pList->visualItemRect(l.first());
        // visualItemRect() is given in the coordinates of the viewport, so the click has to go
        // there and not to the list itself.
        QTest::mouseClick(pList->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    }
    QCOMPARE(pList->selectedItems().size(), selected.size());
    if (selected.size() == 1)
        QVERIFY(grabbed(pDialog, QStringLiteral("dialogtestdialog")));

    // Set up before the click, since the signal comes while the click is being handled.
    QSignalSpy closed(pDialog, &DialogTestDialog::signalClosed);
    QTest::mouseClick(field<QPushButton>(pDialog, "pushButtonClose"), Qt::LeftButton);
    QCOMPARE(closed.size(), 1);
    // The answers reached the test at once; the dialog closes a turn later.
    QCOMPARE(pTest->getState(), state);
    NORVEX_TRY_VERIFY(!pDialog->isVisible());
    // A closed dialog is hidden but still kept by the item, and is deleted by a later stop or
    // start.
    QCOMPARE(p.item()->m_lCustomDialogs.size(), 1);
    QVERIFY(p.item()->m_lCustomDialogs.first());
    p.project().disconnect();
}

void TestTestDialogs::customDialogDeletedByItsAnswer()
{
    DialogProject p(QStringLiteral("customstop.js"));
    p.project().connect();
    p.item()->start();
    // Kept in a QPointer because the dialog is deleted during this test. value(0) gives null for
    // an empty list, where first() may not be called.
    QPointer<DialogTestDialog> pDialog = p.item()->m_lCustomDialogs.value(0);
    QVERIFY(pDialog);
    QListWidget *pList = field<QListWidget>(pDialog, "listWidgetAnswers");
    QTest::mouseClick(pList->viewport(), Qt::LeftButton, Qt::NoModifier,
                      pList->visualItemRect(pList->item(0)).center());
    QTest::mouseClick(field<QPushButton>(pDialog, "pushButtonClose"), Qt::LeftButton);
    // The dialog is gone when the click returns, so it was deleted while its own Close was being
    // handled. Code that runs after the signal must not use the dialog any more.
    QVERIFY(!pDialog);
    QVERIFY(p.item()->m_lCustomDialogs.isEmpty());
    // Delivers what Close may have queued for later, which must cope with the dialog no longer
    // being there.
    QCoreApplication::processEvents();
    // The answer passed the condition, whose callback stopped the tests.
    QStringList lEvents;
    // Name and state of each event in one text, so a failure can print the whole course of the
    // run.
    for (const DetailedEvent &e : p.item()->m_lDetailedEvents)
        lEvents.append(e.m_strTestName + QLatin1Char(' ') + QString::number(e.m_eState));
    QVERIFY2(lEvents.contains(QStringLiteral("answer 4")), qPrintable(lEvents.join(QLatin1Char(','))));
    QCOMPARE(p.item()->m_lDetailedEvents.last().m_strTestEvent, QStringLiteral("Tests stopped"));
    p.project().disconnect();
}

void TestTestDialogs::customDialogShowsWhatItHas()
{
    DialogProject p(QStringLiteral("dialogs.js"));
    p.project().connect();
    Test *pTest = p.test(QStringLiteral("Parent"));
    // Text, answers and picture are left out, so only the header and the button have something to
    // show.
    DialogTestDialog *pDialog = p.item()->createCustomDialog(pTest, QStringLiteral("Only a header"));
    QVERIFY(pDialog && pDialog->isVisible());
    // The script gets this object through newQObject() below. With C++ ownership the engine's
    // garbage collector never deletes it, and the item stays the one that does.
    QCOMPARE(QJSEngine::objectOwnership(pDialog), QJSEngine::CppOwnership);
    // Asks for a plain QWidget, so the same check works for text, label, list and button.
    auto visible = [pDialog](const char *pszName) { return field<QWidget>(pDialog, pszName)->isVisible(); };
    QVERIFY(visible("textEditHeader"));
    QVERIFY(visible("pushButtonClose"));
    QVERIFY(!visible("textEditText"));
    QVERIFY(!visible("labelPicture"));
    QVERIFY(!visible("listWidgetAnswers"));
    // Without a picture the hidden label keeps the text of the form, the word and 70 blanks.
    QCOMPARE(field<QLabel>(pDialog, "labelPicture")->text(), QStringLiteral("Picture") + QString(70, QLatin1Char(' ')));

    // Added after the first show, the answer waits for the next one.
    pDialog->addAnswer(QStringLiteral("Maybe"));
    QVERIFY(!visible("listWidgetAnswers"));
    // Which parts are visible is decided in show(), so a script that adds something later has to
    // call it again.
    pDialog->show();
    QVERIFY(visible("listWidgetAnswers"));
    QCOMPARE(pDialog->answers(), QStringList{QStringLiteral("Maybe")});

    // The same through the script's object.
    QJSEngine *pEngine = p.window()->script().engine();
    QVERIFY(pEngine);
    pEngine->globalObject().setProperty(QStringLiteral("askDialog"), pEngine->newQObject(pDialog));
    // The final 1 is the value of the whole text. If one of the calls throws, the result is an
    // error object instead, which the next line reports.
    const QJSValue result = pEngine->evaluate(QStringLiteral("askDialog.addAnswer('Later'); askDialog.show(); 1"));
    QVERIFY2(!result.isError(), qPrintable(result.toString()));
    // Maybe from the C++ call and Later from the script, in the same list.
    QCOMPARE(field<QListWidget>(pDialog, "listWidgetAnswers")->count(), 2);

    // An answer given in the constructor's list is offered but not listed.
    DialogTestDialog listed(p.window(), pTest, QStringLiteral("H"), QStringLiteral("T"), {QStringLiteral("A")});
    listed.show();
    QVERIFY(field<QListWidget>(&listed, "listWidgetAnswers")->isVisible());
    QCOMPARE(field<QListWidget>(&listed, "listWidgetAnswers")->count(), 0);
    p.project().disconnect();
}

void TestTestDialogs::customDialogPicture_data()
{
    // picture is the size of the image written for the row; it is empty where no image is made. An
    // invalid shown means that no picture may appear.
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QSize>("shown");

    // The picture is fitted into 256 by 256 with its proportions kept. Here the factor is 4, so 64
    // by 32 becomes 256 by 128.
    QTest::newRow("small picture scaled up") << QSize(64, 32) << "project" << QSize(256, 128);
    QTest::newRow("large picture scaled down") << QSize(1024, 512) << "project" << QSize(256, 128);
    // The height is the limit this time: 256 / 400 is 0.64, and 100 times that gives a width of
    // 64. The file is named by its full path.
    QTest::newRow("tall picture") << QSize(100, 400) << "absolute" << QSize(64, 256);
    QTest::newRow("picture of the program") << QSize() << "program" << QSize(256, 256);
    QTest::newRow("no such picture") << QSize() << "missing" << QSize();
    QTest::newRow("not an image") << QSize() << "text" << QSize();
}

void TestTestDialogs::customDialogPicture()
{
    QFETCH(QSize, picture);
    QFETCH(QString, where);
    QFETCH(QSize, shown);

    DialogProject p(QStringLiteral("dialogs.js"));
    p.project().connect();
    QString strPath;
    if (where == QLatin1String("project") || where == QLatin1String("absolute")) {
        // The two kinds use the same file in the project folder and differ only in how it is
        // named, by a relative or by a full path.
        writeImage(p.filePath(QStringLiteral("lamp.png")), picture.width(), picture.height());
        strPath = where == QLatin1String("project") ? QStringLiteral("lamp.png") : p.filePath(QStringLiteral("lamp.png"));
    } else if (where == QLatin1String("program")) {
        // Not in the project folder, so it has to be found among the files of the program.
        strPath = QStringLiteral("images/testobject.png");
    } else if (where == QLatin1String("missing")) {
        strPath = QStringLiteral("nowhere.png");
    } else {
        // A file that does exist but holds a script, so finding the file isn't enough and the
        // loading itself has to fail.
        strPath = QStringLiteral("tests.js");
    }
    DialogTestDialog *pDialog =
        p.item()->createCustomDialog(p.test(QStringLiteral("Parent")), QStringLiteral("Picture"), QStringLiteral("Look"));
    // A picture shown before stays only while the new one loads.
    writeImage(p.filePath(QStringLiteral("before.png")), 20, 20);
    // Puts a valid picture in place first. If a failed load left things as they were, the old
    // picture would still be there below.
    pDialog->setPicture(QStringLiteral("before.png"));
    QCOMPARE(pDialog->picturePath(), QStringLiteral("before.png"));
    pDialog->setPicture(strPath);
    pDialog->show();
    QLabel *pLabel = field<QLabel>(pDialog, "labelPicture");
    if (!shown.isValid()) {
        // The path is cleared together with the pixmap, so it never names a picture that isn't
        // shown.
        QCOMPARE(pDialog->picturePath(), QString());
        QVERIFY(!pLabel->isVisible());
        QVERIFY(pLabel->pixmap().isNull());
    } else {
        // The path is kept as it was given, not turned into the full path of the file found.
        QCOMPARE(pDialog->picturePath(), strPath);
        QVERIFY(pLabel->isVisible());
        QCOMPARE(pLabel->pixmap().size(), shown);
    }
    if (where == QLatin1String("program")) {
        // Added for the picture taken below only; the checks of this row are done by now.
        pDialog->addAnswer(QStringLiteral("Blue"));
        pDialog->addAnswer(QStringLiteral("Grey"));
        pDialog->show();
        QVERIFY(grabbed(pDialog, QStringLiteral("dialogtestdialog-picture")));
    }
    p.project().disconnect();
}

void TestTestDialogs::customDialogsGoWithRunsAndStops()
{
    DialogProject p(QStringLiteral("custom.js"));
    p.project().connect();
    p.item()->start();
    QPointer<DialogTestDialog> pFirst = p.item()->m_lCustomDialogs.value(0);
    QVERIFY(pFirst);
    p.item()->stop();
    // stop() deletes the open question before it returns; no turn of the event loop is needed.
    QVERIFY(!pFirst);
    QVERIFY(p.item()->m_lCustomDialogs.isEmpty());

    // The next run asks again; a new run start deletes the earlier question.
    p.item()->prepareRestart();
    p.item()->start();
    QPointer<DialogTestDialog> pSecond = p.item()->m_lCustomDialogs.value(0);
    QVERIFY(pSecond);
    // A dialog made from C++ for the same test, beside the one the script made. Both belong to the
    // item and share their fate.
    QPointer<DialogTestDialog> pExtra =
        p.item()->createCustomDialog(p.test(QStringLiteral("Ask")), QStringLiteral("Extra"));
    QCOMPARE(p.item()->m_lCustomDialogs.size(), 2);
    p.item()->stop();
    p.item()->prepareRestart();
    p.item()->start();
    // Neither the script's dialog nor the extra one survives. The single dialog counted next is
    // the question of the new run.
    QVERIFY(!pSecond && !pExtra);
    QCOMPARE(p.item()->m_lCustomDialogs.size(), 1);

    // Device stop and start delete them too.
    QPointer<DialogTestDialog> pThird = p.item()->m_lCustomDialogs.value(0);
    p.project().disconnect();
    QVERIFY(!pThird);
    p.project().connect();
    // Connecting builds the tests anew but starts none, so no question is open yet.
    QVERIFY(p.item()->m_lCustomDialogs.isEmpty());
    p.project().disconnect();
}

void TestTestDialogs::customDialogWithoutTest()
{
    DialogProject p(QStringLiteral("custom.js"));
    p.project().connect();
    p.item()->start();
    // The script's own test is running and waits for an answer, which makes it possible to see
    // whether a dialog without a test disturbs it.
    Test *pAsk = p.test(QStringLiteral("Ask"));
    QCOMPARE(pAsk->getState(), int(TS_RUNNING));
    DialogTestDialog *pDialog = p.item()->createCustomDialog(nullptr, QStringLiteral("Header"), QStringLiteral("Text"));
    QVERIFY(pDialog);
    // The form's own title, no texts.
    QCOMPARE(pDialog->windowTitle(), QStringLiteral("Dialog"));
    // Empty although a header was passed: without a test the texts aren't taken over either.
    QCOMPARE(field<QTextEdit>(pDialog, "textEditHeader")->toPlainText(), QString());
    pDialog->addAnswer(QStringLiteral("Yes"));
    field<QListWidget>(pDialog, "listWidgetAnswers")->item(0)->setSelected(true);
    QSignalSpy closed(pDialog, &DialogTestDialog::signalClosed);
    // Calls the slot directly, without the button. The signal comes before it returns.
    pDialog->slotButtonClose();
    QCOMPARE(closed.size(), 1);
    // The signal carries the selected answers as its only checked argument, even when no test is
    // there to receive them.
    QCOMPARE(closed.first().first().toStringList(), QStringList{QStringLiteral("Yes")});
    // Yes would pass this test if it came from the test's own dialog. From a dialog without a test
    // it must not reach it.
    QCOMPARE(pAsk->getState(), int(TS_RUNNING));
    p.project().disconnect();
}

// Provides main() with a QApplication, which the widgets need, and runs the private slots. The moc
// file is included after it because the Q_OBJECT class is declared in this source file and not in
// a header.
QTEST_MAIN(TestTestDialogs)
#include "tst_testdialogs.moc"
