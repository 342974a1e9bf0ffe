/*
 * Runs viewer items of a project end to end through Qt Test: messages in, tool bar clicks,
 * configure dialogs, help pages, saving and deletion. A test builds its own ViewerProject from INI
 * text, fetches a ConfigItem and follows it to its ChildWindow, tool bar or dialog. The helpers at
 * the top turn a window or tool bar into plain strings, so that a whole state can be compared in
 * one step. The application directory and the type registrations are set up once, before the first
 * project is built, and are shared by the tests.
 */
#include "core/settings.h"
#include "viewerproject.h"
#include "viewers/childwindowlogviewer.h"
#include "viewers/childwindowplotter.h"
#include "viewers/childwindowtraceviewer.h"
#include "viewers/configitemlogviewer.h"
#include "viewers/configitemtraceviewer.h"
#include "viewers/configurelogviewer.h"
#include "viewers/configuretraceviewer.h"
#include "viewers/plaintextedit.h"
#include "viewers/registerviewers.h"

#include "configview/subwindow.h"

#include "common/deadline.h"
#include "common/recordingitem.h"
#include "common/screenshots.h"
#include "common/tempappdir.h"
#include "common/tracecapture.h"
#include "common/urlrecorder.h"

#include <QAction>
#include <QDir>
#include <QGraphicsSceneMouseEvent>
#include <QTest>
#include <QToolBar>

namespace {

// Title is what the tests pass to fixture.item(), while ItemName names the group that holds the
// window's own settings. The item Source points at both viewers through TargetItem. The sections
// stop at ConfigItem3, so that tests can append further items from ConfigItem4 on.
const QByteArray g_baProject = "[ConfigItem1]\nItemType=LogViewerObject\nTitle=Log\nItemName=LogViewer1\n"
                               "[ConfigItem2]\nItemType=TraceViewerObject\nTitle=Trace\nItemName=TraceViewer1\n"
                               "[ConfigItem3]\nItemType=TerminalObject\nTitle=Source\nItemName=Terminal1\n"
                               "TargetItem=ConfigItem1, ConfigItem2\n"
                               "[LogViewer1]\nTitle=Log\n[TraceViewer1]\nTitle=Trace\n";

// A plotter with one decimal variable T.
const QByteArray g_baPlotter = "[ConfigItem4]\nItemType=PlotterObject\nTitle=Plot\nItemName=Plotter1\n"
                               "[Plotter1]\nTitle=Plot\nVariableName0=T\nVariableDelimiter0=\";\"\n"
                               "VariableExpression0=T=([0-9]+)\nVariableYRangeMin0=0\nVariableYRangeMax0=10\n";

// Sender and time are the same kind of filler for every test; what the tests vary is the payload
// and the metadata, the tag that decides whether a viewer takes a command.
Message message(const QString &strPayload, const QString &strMetadata = QString())
{
    return Message(QStringLiteral("Dev"), QString(), QDateTime::currentDateTime(), strPayload, strMetadata);
}

// Returns the payloads a text viewer shows, one entry per line and without the prefix before them.
// The window must be a ChildWindowTextViewer, as the cast result is used unchecked.
QStringList shownLines(ChildWindow *pWindow)
{
    auto *pViewer = qobject_cast<ChildWindowTextViewer *>(pWindow);
    pViewer->slotActualize();
    const QString strText = pViewer->textEdit()->toPlainText();
    QStringList lPayloads;
    // Splitting an empty string gives a list with one empty entry, so a window showing nothing
    // would not compare equal to an empty QStringList without this return.
    if (strText.isEmpty())
        return lPayloads;
    // The payload starts 3 characters after the last colon with two spaces, so a line ending in ":
    // payload" yields "payload". A test payload must not contain that separator itself, or its
    // front part would be cut off too.
    for (const QString &strLine : strText.split(u'\n'))
        lPayloads.append(strLine.mid(strLine.lastIndexOf(QStringLiteral(":  ")) + 3));
    return lPayloads;
}

// What a viewer window shows: the text of a text viewer, the points of a plotter.
QString shownContent(ChildWindow *pWindow)
{
    if (auto *pPlotter = qobject_cast<ChildWindowPlotter *>(pWindow)) {
        QString strPoints;
        // The values of all graphs run together, each followed by a space: one point of 7 gives "7
        // ". Without points the string stays empty, so callers can test for emptiness as they do
        // with a text viewer.
        for (int i = 0; i < pPlotter->plot()->graphCount(); ++i) {
            for (const QCPGraphData &data : *pPlotter->plot()->graph(i)->data())
                strPoints += QString::number(data.value) + QLatin1Char(' ');
        }
        return strPoints;
    }
    // Whatever is not a plotter has to be a text viewer here. It is refreshed before its text is
    // read, so that the result covers what has just arrived.
    auto *pViewer = qobject_cast<ChildWindowTextViewer *>(pWindow);
    pViewer->slotActualize();
    return pViewer->textEdit()->toPlainText();
}

// The two window kinds are reached through separate casts, with the plotter tried first; any other
// kind of window must not be passed in.
ViewerState viewerStateOf(ChildWindow *pWindow)
{
    if (auto *pPlotter = qobject_cast<ChildWindowPlotter *>(pWindow))
        return pPlotter->viewerState();
    return qobject_cast<ChildWindowTextViewer *>(pWindow)->viewerState();
}

// Separators become "|", so one list comparison checks the texts, their order and their grouping.
QStringList actionTexts(const QToolBar *pToolBar)
{
    QStringList l;
    for (QAction *pAction : pToolBar->actions())
        l.append(pAction->isSeparator() ? QStringLiteral("|") : pAction->text());
    return l;
}

// Returns the first action with exactly this text, or null. The tests use the result directly, so
// they compare the whole list from actionTexts() first, which proves that the action is there.
QAction *actionNamed(const QToolBar *pToolBar, const QString &strText)
{
    for (QAction *pAction : pToolBar->actions()) {
        if (pAction->text() == strText)
            return pAction;
    }
    return nullptr;
}

} // namespace

// Qt Test calls initTestCase() first and then the other private slots. A slot ending in _data
// fills the table for the slot of the same name without the ending, which then runs once per row
// with a fresh project.
class TestViewerItems : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void routing_data();
    void routing();
    void alongTheArrows();
    void titleOfAnItemWithout_data();
    void titleOfAnItemWithout();
    void toolBars_data();
    void toolBars();
    void newItemGetsItsWindowKey();
    void newWindowGetsDefaultSize_data();
    void newWindowGetsDefaultSize();
    void dialogLifecycle_data();
    void dialogLifecycle();
    void help_data();
    void help();
    void deletingTheItemDeletesWindowAndDialog();

private:
    // Held by the test object rather than by initTestCase(), so the directory outlives the single
    // tests; help() still builds its expected path from it.
    std::unique_ptr<TempAppDir> m_pAppDir;
};

void TestViewerItems::initTestCase()
{
    m_pAppDir = std::make_unique<TempAppDir>();
    QVERIFY(m_pAppDir->isValid());
    // Both registrations must precede the first ViewerProject, since its INI text refers to item
    // types by name.
    RecordingItem::registerAll();
    registerViewers();
}

// What each entry of an item hands to its window.
void TestViewerItems::routing_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("metadata");
    QTest::addColumn<bool>("shown");

    // The log viewer takes messages and responses whatever their metadata; commands need a
    // matching tag.
    QTest::newRow("log: message") << "Log" << "receiveMessage" << "" << true;
    QTest::newRow("log: response") << "Log" << "receiveResponse" << "" << true;
    QTest::newRow("log: worker message") << "Log" << "processMessage" << "" << true;
    // Differs from receiveResponse above: a response coming in through the process entry is not
    // shown.
    QTest::newRow("log: worker response") << "Log" << "processResponse" << "" << false;
    // The next rows mark the limits of the tag match: "logging" still counts as a log tag, while a
    // capital letter or a leading space makes the command go unseen.
    QTest::newRow("log: command tagged log") << "Log" << "receiveCommand" << "log" << true;
    QTest::newRow("log: command tagged logging") << "Log" << "receiveCommand" << "logging" << true;
    QTest::newRow("log: command tagged Log") << "Log" << "receiveCommand" << "Log" << false;
    QTest::newRow("log: command tagged ' log'") << "Log" << "receiveCommand" << " log" << false;
    QTest::newRow("log: command tagged userMsg") << "Log" << "receiveCommand" << "userMsg" << false;
    QTest::newRow("log: trace command") << "Log" << "receiveCommand" << "trace" << false;
    QTest::newRow("trace: trace command") << "Trace" << "receiveCommand" << "trace" << true;
    QTest::newRow("trace: donotcut command") << "Trace" << "receiveCommand" << "trace, donotcut" << true;
    QTest::newRow("trace: log command") << "Trace" << "receiveCommand" << "log" << false;
    // For the trace viewer the tag alone is not enough. Even with "trace" as metadata, a message
    // or response is dropped, because it did not arrive as a command.
    QTest::newRow("trace: message") << "Trace" << "receiveMessage" << "trace" << false;
    QTest::newRow("trace: response") << "Trace" << "receiveResponse" << "trace" << false;
    QTest::newRow("trace: worker message") << "Trace" << "processMessage" << "trace" << false;
}

void TestViewerItems::routing()
{
    QFETCH(QString, item);
    QFETCH(QString, entry);
    QFETCH(QString, metadata);
    QFETCH(bool, shown);
    ViewerProject fixture(g_baProject);
    ConfigItem *pItem = fixture.item(item);
    QVERIFY(pItem);
    // The entry is called by name, and invokeMethod returns false when there is no such method. A
    // misspelt entry therefore fails here instead of passing as a row that expects nothing to be
    // shown.
    QVERIFY(QMetaObject::invokeMethod(pItem, entry.toLatin1().constData(),
                                      Q_ARG(Message, message(QStringLiteral("payload"), metadata))));
    // A rejected message must leave the window entirely empty, so the comparison is with an empty
    // list and not just with the absence of the payload.
    QCOMPARE(shownLines(pItem->getChildWindow()), shown ? QStringList{"payload"} : QStringList());
}

// A source item joined to both viewers: each gets what its kind shows.
void TestViewerItems::alongTheArrows()
{
    ViewerProject fixture(g_baProject);
    fixture.connect();
    ConfigItem *pSource = fixture.item(QStringLiteral("Source"));
    // The first message carries no tag and the two commands carry one each. Source has both
    // viewers as targets, so the difference in what they show comes from the viewers: "data" and
    // "script log" in one, "a trace" in the other.
    pSource->sendMessage(message(QStringLiteral("data")));
    pSource->sendCommand(message(QStringLiteral("script log"), QStringLiteral("log")));
    pSource->sendCommand(message(QStringLiteral("a trace"), QStringLiteral("trace")));
    QCOMPARE(shownLines(fixture.item(QStringLiteral("Log"))->getChildWindow()),
             (QStringList{"data", "script log"}));
    QCOMPARE(shownLines(fixture.item(QStringLiteral("Trace"))->getChildWindow()), QStringList{"a trace"});
}

void TestViewerItems::titleOfAnItemWithout_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("title");

    // With an empty Title the item gets the first unused name of its kind. No LogViewer1 group
    // exists here, so the number is 1; ItemName=Mine has no influence.
    QTest::newRow("log viewer, first free")
        << QByteArray("[ConfigItem1]\nItemType=LogViewerObject\nTitle=\nItemName=Mine\n") << "LogViewer1";
    // The group LogViewer1 is taken, so the title moves on to LogViewer2. The key A=1 is there
    // because QSettings does not list a group without keys.
    QTest::newRow("log viewer, next free")
        << QByteArray("[ConfigItem1]\nItemType=LogViewerObject\nTitle=\nItemName=LogViewer1\n[LogViewer1]\nA=1\n")
        << "LogViewer2";
    QTest::newRow("trace viewer")
        << QByteArray("[ConfigItem1]\nItemType=TraceViewerObject\nTitle=\nItemName=Mine\n") << "TraceViewer1";
}

void TestViewerItems::titleOfAnItemWithout()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, title);
    ViewerProject fixture(ini);
    // The lookup is the check itself: an item is found under the expected title, or the result is
    // null.
    QVERIFY(fixture.item(title));
}

void TestViewerItems::toolBars_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("picture");
    // Names of the actions expected behind those that the three kinds have in common; empty for
    // the text viewers.
    QTest::addColumn<QStringList>("after");

    QTest::newRow("log viewer") << "Log"
                                << "LogViewer"
                                << "./images/logviewer.png" << QStringList();
    QTest::newRow("trace viewer") << "Trace"
                                  << "TraceViewer"
                                  << "./images/logviewer.png" << QStringList();
    QTest::newRow("plotter") << "Plot"
                             << "Plotter"
                             << "./images/plotter.png" << QStringList{"Plot: snapshot"};
}

void TestViewerItems::toolBars()
{
    QFETCH(QString, item);
    QFETCH(QString, kind);
    QFETCH(QString, picture);
    QFETCH(QStringList, after);
    ViewerProject fixture(g_baProject + g_baPlotter, true);
    ConfigItem *pItem = fixture.item(item);
    QCOMPARE(pItem->m_strDefaultPicture, picture);
    QCOMPARE(pItem->getItemScale(), 0.75);
    ChildWindow *pWindow = pItem->getChildWindow();
    QVERIFY(pWindow);
    // The first two buttons carry the kind, the others the item's title. For Log this gives
    // "Configure LogViewer", "|", "LogViewer Help", "|", "Log: continue", "Log: pause", "Log:
    // stop", "Log: clear", which puts continue at index 4.
    const QStringList lExpected = QStringList{"Configure " + kind, "|",
                                              kind + " Help",      "|",
                                              item + ": continue", item + ": pause",
                                              item + ": stop",     item + ": clear"}
        + after;
    QVERIFY(pItem->toolBar());
    QCOMPARE(actionTexts(pItem->toolBar()), lExpected);
    QVERIFY(pWindow->getToolBar());
    // The window has a tool bar of its own with the same actions, so a button added to one of them
    // has to appear in the other as well.
    QCOMPARE(actionTexts(pWindow->getToolBar()), lExpected);
    QVERIFY(!actionNamed(pItem->toolBar(), "Configure " + kind)->icon().isNull());
    for (const QString &strAction : after)
        QVERIFY(!actionNamed(pItem->toolBar(), strAction)->icon().isNull());

    // The item's buttons drive its window.
    actionNamed(pItem->toolBar(), item + ": pause")->trigger();
    QCOMPARE(viewerStateOf(pWindow), VS_PAUSED);
    // The clicks alternate between the item's and the window's tool bar, which shows that both
    // change the same state. Ending with continue leaves the viewer running for the message below.
    actionNamed(pWindow->getToolBar(), item + ": stop")->trigger();
    QCOMPARE(viewerStateOf(pWindow), VS_STOPPED);
    actionNamed(pItem->toolBar(), item + ": continue")->trigger();
    QCOMPARE(viewerStateOf(pWindow), VS_RUNNING);
    // For the plotter, the settings define the variable T, whose expression T=([0-9]+) takes 7 out
    // of the payload below.
    pWindow->readSettings();
    // The message goes straight to the window and so bypasses the item's filter. That lets one
    // message serve all three kinds, although a trace item would drop it at processMessage.
    pWindow->processMessage(message(QStringLiteral("T=7"), QStringLiteral("trace")));
    QVERIFY(!shownContent(pWindow).isEmpty());
    // The check before this one proves that there was content, so the emptiness afterwards can be
    // put down to the clear button.
    actionNamed(pItem->toolBar(), item + ": clear")->trigger();
    QVERIFY(shownContent(pWindow).isEmpty());

    // The plotter item's camera takes the window's snapshot beside the project.
    if (auto *pPlotter = qobject_cast<ChildWindowPlotter *>(pWindow)) {
        fixture.mainWindow()->resize(900, 500);
        fixture.mainWindow()->show();
        pItem->toolBar()->show();
        QVERIFY(fixture.mainWindow()->grab().save(screenshotFile(QStringLiteral("plotter-item-toolbar.png"))));
        // Snapshots go into a directory named after the item's title. Listing a directory that
        // does not exist yet also gives an empty list, so the check below holds either way.
        QDir dirSnapshots(fixture.filePath(item));
        QVERIFY(dirSnapshots.entryList(QDir::Files).isEmpty());
        // Both snapshot buttons are tried in turn. The file is removed after each round, so a
        // count of 1 in the second round proves that the second button wrote a file too.
        for (QToolBar *pToolBar : {pItem->toolBar(), pPlotter->getToolBar()}) {
            actionNamed(pToolBar, item + ": snapshot")->trigger();
            const QStringList lFiles = dirSnapshots.entryList({QStringLiteral("*.png")}, QDir::Files);
            QCOMPARE(lFiles.size(), 1);
            QVERIFY(dirSnapshots.remove(lFiles.first()));
        }
    }

    // The window's configure button opens the item's dialog.
    actionNamed(pWindow->getToolBar(), "Configure " + kind)->trigger();
    QVERIFY(pItem->m_pConfigureDialog);
    QVERIFY(pItem->m_pConfigureDialog->isVisible());
    pItem->m_pConfigureDialog->hide();
}

// A viewer placed in the view gets its name after construction; its window
// gets its key at the item's first write.
void TestViewerItems::newItemGetsItsWindowKey()
{
    // The project starts without items, so LogViewer1 is the first free name for the new viewer.
    ViewerProject fixture("[Project]\nProjectName=P\n", true);
    fixture.project()->getConfigViewer()->slotNewLogViewer();
    ConfigItem *pItem = fixture.item(QStringLiteral("LogViewer1"));
    QVERIFY(pItem);
    QCOMPARE(pItem->getItemName(), QStringLiteral("LogViewer1"));
    // The window's key is the item's name, not the item's own settings key; the two lead to
    // different groups in the file.
    QCOMPARE(pItem->getChildWindow()->getSettingsKey(), QStringLiteral("LogViewer1"));
    Settings settings(fixture.file(), QSettings::IniFormat);
    // Finding Hidden under LogViewer1 shows that the window's settings reached the file under the
    // new key.
    QVERIFY(settings.contains(QStringLiteral("LogViewer1/Hidden")));
    // The buttons keep the title the item had while it was made.
    QCOMPARE(actionTexts(pItem->toolBar()).at(4), pItem->getSettingsKey() + QStringLiteral(": continue"));
}

void TestViewerItems::newWindowGetsDefaultSize_data()
{
    QTest::addColumn<QString>("slot");
    // The slots are listed by name and invoked through the meta-object, so another window kind
    // needs just one more row.
    QTest::newRow("log viewer") << "slotNewLogViewer";
    QTest::newRow("trace viewer") << "slotNewTraceViewer";
    QTest::newRow("terminal") << "slotNewTerminalObject";
    QTest::newRow("plotter") << "slotNewPlotter";
    QTest::newRow("user form") << "slotNewUserInterface";
}

// A window placed from the menu has no group yet while it is made: it gets the
// default size all the same, keeps it once it has its key, and reopens so.
void TestViewerItems::newWindowGetsDefaultSize()
{
    QFETCH(QString, slot);
    const QRect rectDefault(0, 0, 100, 100);
    ViewerProject fixture("[Project]\nProjectName=P\n", true);
    ChildWindowConfigViewer *pView = fixture.project()->getConfigViewer();
    QVERIFY(QMetaObject::invokeMethod(pView, slot.toLatin1().constData()));
    // One item in the list means that first() below is the one just created, whatever name it was
    // given.
    QCOMPARE(pView->m_lConfigItems.size(), 1);
    ConfigItem *pItem = pView->m_lConfigItems.first();
    // Has to come before the key is compared, since this write is what hands the item's name to
    // the window.
    pItem->writeSettings();
    const QString strItemName = pItem->getItemName();
    QVERIFY(!strItemName.isEmpty());
    ChildWindow *pWindow = pItem->getChildWindow();
    QVERIFY(pWindow);
    QCOMPARE(pWindow->getSettingsKey(), strItemName);
    QCOMPARE(pWindow->getSubWindow()->geometry(), rectDefault);
    fixture.mainWindow()->resize(600, 400);
    fixture.mainWindow()->show();
    QVERIFY(fixture.mainWindow()->grab().save(screenshotFile(QStringLiteral("new-window-") + slot + ".png")));
    Settings settings(fixture.file(), QSettings::IniFormat);
    // A missing entry would convert to a null rectangle, which differs from the default, so this
    // also fails when no geometry was saved.
    QCOMPARE(settings.value(strItemName + QStringLiteral("/Geometry")).toRect(), rectDefault);

    // Opened again from the file, the window has the same size.
    QVERIFY(fixture.project()->store());
    QFile file(fixture.file());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The second project is built from the saved bytes alone, so its window size can come from
    // nothing but the file.
    ViewerProject reopened(file.readAll(), true);
    // value(0) gives null for an empty list, which the next line reports as a failed check;
    // first() requires a list that has an entry.
    ConfigItem *pReopened = reopened.project()->getConfigViewer()->m_lConfigItems.value(0);
    QVERIFY(pReopened);
    QCOMPARE(pReopened->getChildWindow()->getSubWindow()->geometry(), rectDefault);
}

void TestViewerItems::dialogLifecycle_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("className");
    QTest::newRow("log viewer") << "Log" << "ConfigItemLogViewer";
    QTest::newRow("trace viewer") << "Trace" << "ConfigItemTraceViewer";
}

void TestViewerItems::dialogLifecycle()
{
    QFETCH(QString, item);
    QFETCH(QString, className);
    ViewerProject fixture(g_baProject);
    // static_cast does not check the type, so the rows of this test may name only items that are
    // ConfigItemViewer objects.
    auto *pItem = static_cast<ConfigItemViewer *>(fixture.item(item));
    // Created after the project is loaded, so that the counts below cover what the dialog does.
    // They add up over the whole test and are not reset between steps.
    TraceCapture capture;
    const QString strRead = className + QStringLiteral("::readSettings");

    // A double click opens the dialog, made once and kept.
    QGraphicsSceneMouseEvent event(QEvent::GraphicsSceneMouseDoubleClick);
    pItem->mouseDoubleClickEvent(&event);
    QVERIFY(event.isAccepted());
    ItemConfigureDialog *pDialog = pItem->itemDialog();
    QVERIFY(pDialog);
    QCOMPARE(pItem->m_pConfigureDialog, pDialog);
    QVERIFY(pDialog->isVisible());
    QCOMPARE(pDialog->getTitle(), item);
    // The first opening records no readSettings trace under this class name, which gives the later
    // counts their starting point of 0.
    QCOMPARE(capture.count(strRead), 0);

    // Ok writes the dialog and the item, then both read again.
    auto *pAlias = pDialog->findChild<QLineEdit *>(QStringLiteral("lineEditAliasName"));
    pAlias->setText(QStringLiteral("Renamed"));
    // Ok hides the dialog but does not destroy it, so pDialog and pAlias stay usable for the steps
    // that follow.
    pDialog->slotOk();
    QVERIFY(!pDialog->isVisible());
    QCOMPARE(pItem->getTitle(), QStringLiteral("Renamed"));
    QCOMPARE(capture.count(strRead), 1);
    // The next configure re-reads the settings first.
    pItem->slotConfigure();
    QCOMPARE(pItem->itemDialog(), pDialog);
    QCOMPARE(capture.count(strRead), 2);
    pDialog->slotCancel();
    pItem->slotConfigure();
    // Still 2: after a cancel the dialog opens without reading again. The extra read above belongs
    // to the first opening after Ok, not to every opening.
    QCOMPARE(capture.count(strRead), 2);
    pDialog->slotCancel();

    // The item's save writes the window's group, and of the open dialog's
    // fields only what is stored.
    pItem->slotConfigure();
    pAlias->setText(QStringLiteral("Typed"));
    pItem->writeSettings();
    Settings settings(fixture.file(), QSettings::IniFormat);
    // Two groups are involved: the title is stored under the item's settings key, the window's
    // Detached flag under the item's name. "Typed" was not confirmed with Ok, so the stored title
    // is still "Renamed".
    QCOMPARE(settings.value(pItem->getSettingsKey() + QStringLiteral("/Title")).toString(), QStringLiteral("Renamed"));
    QVERIFY(settings.contains(pItem->getItemName() + QStringLiteral("/Detached")));
    pDialog->slotCancel();

    // A new project file name reaches the dialog.
    const QString strNew = fixture.filePath(QStringLiteral("new.nvp"));
    pItem->setFileName(strNew);
    // The dialog is hidden at this point, yet it must follow the new name because the same object
    // is used for the next configure.
    QCOMPARE(pDialog->getSettingsFile(), strNew);
}

void TestViewerItems::help_data()
{
    // The items are given by title, so a row needs a matching Title in the project text that
    // help() puts together.
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("page");
    QTest::newRow("log viewer") << "Log" << "pageLogViewer.html";
    QTest::newRow("trace viewer") << "Trace" << "pageTraceViewer.html";
    QTest::newRow("terminal") << "Source" << "pageTerminalObject.html";
    QTest::newRow("plotter") << "Plot" << "pagePlotter.html";
    QTest::newRow("user form") << "Form" << "pageUserInterface.html";
}

// Each kind's page is shipped in the application directory.
void TestViewerItems::help()
{
    QFETCH(QString, item);
    QFETCH(QString, page);
    // The plotter and the form have no settings group of their own here; opening the help page
    // does not need one.
    ViewerProject fixture(g_baProject + "[ConfigItem4]\nItemType=PlotterObject\nTitle=Plot\nItemName=Plotter1\n"
                                        "[ConfigItem5]\nItemType=UserInterfaceObject\nTitle=Form\n"
                                        "ItemName=UserInterface1\n");
    // Must exist before slotHelp() is called, so that the requested address is recorded.
    UrlRecorder urls;
    fixture.item(item)->slotHelp();
    QCOMPARE(urls.urls().size(), 1);
    QCOMPARE(urls.urls().first(), QUrl::fromLocalFile(m_pAppDir->path() + QStringLiteral("/doc/html/") + page));
    // The address could be built correctly and still lead nowhere, so the page itself is looked up
    // on disk as well.
    QVERIFY(QFile::exists(urls.urls().first().toLocalFile()));
}

// QPointer turns null when its object is destroyed, so the three pointers can still be examined
// after the item and its parts are gone; a plain pointer could not be.
void TestViewerItems::deletingTheItemDeletesWindowAndDialog()
{
    ViewerProject fixture(g_baProject, true);
    ConfigItem *pItem = fixture.item(QStringLiteral("Log"));
    // The dialog is created on demand, so it has to be opened once before there is one to delete.
    pItem->slotConfigure();
    const QPointer<ChildWindow> pWindow = pItem->getChildWindow();
    const QPointer<ConfigureDialog> pDialog = pItem->m_pConfigureDialog;
    const QPointer<QToolBar> pToolBar = pItem->toolBar();
    QVERIFY(pWindow && pDialog && pToolBar);
    // The count of 1 before the deletion gives the 0 at the end its meaning: the project has
    // dropped the window from its list.
    QCOMPARE(fixture.project()->getChildWindows(ChildWindowFactory::WK_LOGVIEWER).size(), 1);
    fixture.project()->getConfigViewer()->deleteConfigItem(pItem);
    // The window may go away a little later than the call returns, so this check waits. Dialog and
    // tool bar are then tested without waiting and must be gone by that time. pItem must not be
    // used from here on.
    NORVEX_TRY_VERIFY(pWindow.isNull());
    QVERIFY(pDialog.isNull());
    QVERIFY(pToolBar.isNull());
    QCOMPARE(fixture.project()->getChildWindows(ChildWindowFactory::WK_LOGVIEWER).size(), 0);
}

// Supplies main() with the application object that widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file and not in a header.
QTEST_MAIN(TestViewerItems)
#include "tst_vieweritems.moc"
