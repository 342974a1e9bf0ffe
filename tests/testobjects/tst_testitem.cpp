// The test item and its window in a project: scripts build the tests through
// "to", messages along the arrows decide them, runs and series are controlled
// from the script and the tool bar, and the tree shows the states.

#include "common/recordingitem.h"
#include "viewers/viewerproject.h"

#include "common/deadline.h"
#include "common/messagespy.h"
#include "common/screenshots.h"
#include "configview/subwindow.h"
#include "configview/treewidgetitem.h"
#include "dueevents.h"
#include "testobjects/childwindowtestobject.h"
#include "testobjects/configitemtestobject.h"
#include "testobjects/registertestobjects.h"
#include "testobjects/testreport.h"

#include <QAction>
#include <QFile>
#include <QJSEngine>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>

namespace {

// baWindow: further keys of the test item's group.
QByteArray projectText(const QByteArray &baWindow = QByteArray())
{
    // baWindow lands between the keys of [TestObject1] and the header of [ConfigItem2]. It must
    // therefore consist of whole lines, each with its line break, or the header would be glued to
    // the last value. The default adds nothing.
    return "[ConfigItem1]\nItemType=TestObject\nTitle=Tests\nItemName=TestObject1\n"
           "TargetItem=ConfigItem2\n"
           "[TestObject1]\nScriptFileName=tests.js\n"
        + baWindow + "[ConfigItem2]\nItemType=FilterObject\nTitle=Sink\nItemName=Filter1\n";
}

// A file that cannot be opened gives an empty string, just like an empty file, so a misspelt
// script name shows up later as missing tests or rows and not here.
QString dataText(const QString &strName)
{
    QFile file(QStringLiteral(NORVEX_TEST_DATA "/") + strName);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A project with a test item running one script of the data folder, and a
// recording item behind it.
class TestProject
{
public:
    // The project is built first because the path of the script comes from it. The script has to
    // be on disk before a test calls connect(), since that call runs it and creates the tests.
    explicit TestProject(const QString &strScript, bool bMainWindow = false, const QByteArray &baWindow = QByteArray())
        : m_project(projectText(baWindow), bMainWindow)
    {
        QFile file(m_project.filePath(QStringLiteral("tests.js")));
        if (file.open(QIODevice::WriteOnly))
            file.write(dataText(strScript).toUtf8());
    }

    // The lookup goes by title and gives null when the item is missing or of another class.
    // window() allows for that, but send() and itemEvents() do not, so they need a project that
    // has the item.
    ConfigItemTestObject *item() const
    {
        return qobject_cast<ConfigItemTestObject *>(m_project.item(QStringLiteral("Tests")));
    }
    ChildWindowTestObject *window() const { return item() ? item()->window() : nullptr; }
    RecordingItem *sink() const { return qobject_cast<RecordingItem *>(m_project.item(QStringLiteral("Sink"))); }
    const ViewerProject &project() const { return m_project; }

    // Payloads of the messages and commands that reached the sink.
    QStringList received(const char *pszSlot) const
    {
        // Entries have the form slot, colon, payload. For "receiveMessage" the entry
        // "receiveMessage:login 0" loses 14 + 1 characters and leaves "login 0". Testing for the
        // colon too keeps out a slot whose name merely begins the same way.
        QStringList l;
        for (const QString &s : sink()->m_lReceived) {
            if (s.startsWith(QLatin1String(pszSlot) + QLatin1Char(':')))
                l.append(s.mid(int(qstrlen(pszSlot)) + 1));
        }
        return l;
    }
    // The code runs in the engine of the project's own script, so it sees "to" and the globals
    // that script defined. The tests here call it after connect(), when the script has run.
    QJSValue evaluate(const QString &strCode) const { return window()->script().engine()->evaluate(strCode); }
    void send(const QString &strPayload) const
    {
        // Delivery is limited to the queued calls of this one window. The states of tests and
        // conditions can therefore be compared right after send(), while whatever goes on to the
        // sink may arrive later and has to be waited for.
        item()->receiveMessage(Message(QStringLiteral("Dev"), QString(), QDateTime::currentDateTime(), strPayload,
                                       QString()));
        // The item hands it to its window's inbox; the script takes it from there.
        QCoreApplication::sendPostedEvents(window(), QEvent::MetaCall);
    }
    // The texts of the item's own events.
    QStringList itemEvents() const
    {
        // An event without a test belongs to the item itself. Its message is joined with " / "
        // only when there is one, so a failed run reads "Test run 1 failed / 1 test failed" and a
        // plain start reads "Tests started".
        QStringList l;
        for (const DetailedEvent &e : item()->m_lDetailedEvents) {
            if (!e.m_pTest)
                l.append(e.m_strTestEvent + (e.m_strEventMessage.isEmpty() ? QString() : " / " + e.m_strEventMessage));
        }
        return l;
    }

private:
    ViewerProject m_project;
};

// A stand-in result dialog that records the events it is given.
class ResultDialog : public QDialog, public TestEventSink
{
public:
    void appendEvent(int iEventIndex) override { m_lEvents.append(iEventIndex); }
    // resultDialogsAreGuarded() looks at this list to see that a run reaches an open dialog.
    QList<int> m_lEvents;
};

} // namespace

// Qt Test calls the private slots in the order of their declaration, initTestCase() first, and
// runs a slot once per row of the slot with the same name plus "_data". The test slots build their
// own TestProject, so no run state passes from one to the next.
class TestTestItem : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void scriptBuildsTestsAndMessagesDecideThem();
    void seriesOfTwoRunsAndANewSeries();
    void runWithoutTestsEndsAtOnce();
    void topLevelWalkAndMessages();
    void scriptInterface_data();
    void scriptInterface();
    void runControlFromToolBarAndScript();
    void inactiveItemDropsMessages();
    void windowTreeAndStatus();
    void treeColumnsShowTheirTexts_data();
    void treeColumnsShowTheirTexts();
    void showStatus_data();
    void showStatus();
    void resultDialogsAreGuarded();
    void stopFromAnEndCallbackEndsTheSeries();
    void pauseHoldsARepeatDelay();
    void startAfterAStopContinuesTheSeries();
    void secondSeriesCountsWhatItsTablesShow();
    void rowsCheckedInTheTreeSelectTheTests();
};

namespace {

// Counts the exact text class="name", so an element that carries a second class in the same
// attribute is not counted.
int rowCount(const QString &strHtml, const char *pszClass)
{
    return int(strHtml.count(QStringLiteral("class=\"%1\"").arg(QLatin1String(pszClass))));
}

} // namespace

void TestTestItem::initTestCase()
{
    // The item types must be known before the first TestProject is built, because the project text
    // names its items by ItemType. The sink is declared as a FilterObject yet must come out as a
    // RecordingItem, which sink() casts to.
    RecordingItem::registerAll();
    registerTestObjects();
}

void TestTestItem::scriptBuildsTestsAndMessagesDecideThem()
{
    TestProject p(QStringLiteral("run.js"));
    QVERIFY(p.item() && p.window() && p.sink());
    p.project().connect();
    QCOMPARE(p.item()->m_lTests.size(), 1);
    // The rows mirror the objects: a test is a top level row and its conditions are the children.
    // Column 0 holds the name, column 1 the state and column 2 the result.
    QTreeWidget *pTree = p.window()->treeWidget();
    QCOMPARE(pTree->topLevelItemCount(), 1);
    QTreeWidgetItem *pRow = pTree->topLevelItem(0);
    QCOMPARE(pRow->text(0), QStringLiteral("Login"));
    QCOMPARE(pRow->childCount(), 2);

    // start() has set the test and its first condition running by the time it returns, so no
    // waiting is needed before the states are compared.
    p.evaluate(QStringLiteral("to.start()"));
    QCOMPARE(p.item()->getTest(0)->getState(), int(TS_RUNNING));
    QCOMPARE(pRow->child(0)->text(1), QStringLiteral("Condition running"));
    p.send(QStringLiteral("READY"));
    // The tree follows during the run.
    QCOMPARE(pRow->child(0)->text(1), QStringLiteral("Condition passed"));
    QCOMPARE(pRow->child(0)->background(0).color(), QColor(Qt::green));
    // Conditions take turns: the second one starts when the first has passed. This is why READY
    // has to come before VALUE=42, whose arrival then decides the whole test.
    QCOMPARE(pRow->child(1)->text(1), QStringLiteral("Condition running"));
    p.send(QStringLiteral("VALUE=42"));
    QCOMPARE(p.item()->getTest(0)->getState(), int(TS_PASSED));
    QCOMPARE(pRow->text(2), QStringLiteral("All conditions passed"));
    QCOMPARE(pRow->background(2).color(), QColor(Qt::green));
    // These messages come from the script and may reach the sink only after the event loop has
    // run. The commands below are read after this wait for the same reason.
    NORVEX_TRY_COMPARE(p.received("receiveMessage"), (QStringList{"login 0", "captured 42", "finished 1 0"}));
    const QStringList lCommands = p.received("receiveCommand");
    QVERIFY2(lCommands.contains(QStringLiteral("Login: Test passed")), qPrintable(lCommands.join('|')));
    QVERIFY(lCommands.contains(QStringLiteral("TestCondition: value: Condition passed: Found: \"42\" in \"VALUE=42\"")));
    QVERIFY(lCommands.contains(QStringLiteral("Tests finished")));
    QCOMPARE(p.window()->runState(), 2);
    QCOMPARE(p.window()->m_strRunCount, QStringLiteral("1"));

    p.window()->getSubWindow()->resize(520, 200);
    // The condition rows are children and would be hidden in the picture while the test row is
    // collapsed.
    pTree->expandAll();
    QVERIFY(p.window()->getSubWindow()->grab().save(screenshotFile(QStringLiteral("norvex-testwindow.png"))));
}

void TestTestItem::seriesOfTwoRunsAndANewSeries()
{
    TestProject p(QStringLiteral("series.js"));
    p.project().connect();
    p.item()->start();
    NORVEX_TRY_COMPARE(p.received("receiveMessage"), QStringList{"finished 2 1"});
    // One start() goes through both runs. The failed first run does not end the series, and "Tests
    // finished" comes once, after the second.
    QCOMPARE(p.itemEvents(), (QStringList{"Tests started", "Test 1 of 2 running / Test run 1",
                                          "Test run 1 failed / 1 test failed", "Test 2 of 2 running / Test run 2",
                                          "Test run 2 passed / All tests passed", "Tests finished"}));
    QList<TestResult> lRuns;
    for (const TestResult &r : p.item()->m_lResults) {
        // Test index -1 marks the verdict on a whole run; other indexes belong to single tests.
        // The two runs must therefore leave two such entries, in the order in which they ended.
        if (r.m_iTestIndex == -1)
            lRuns.append(r);
    }
    QCOMPARE(lRuns.size(), 2);
    QCOMPARE(lRuns.at(0).m_iState, int(TS_FAILED));
    QCOMPARE(lRuns.at(1).m_iState, int(TS_PASSED));
    // A result does not hold its text but the position of its event in m_lDetailedEvents, so the
    // two lists must be emptied together or the positions point at the wrong events.
    QCOMPARE(p.item()->m_lDetailedEvents.at(lRuns.at(1).m_iEventIndex).m_strTestEvent,
             QStringLiteral("Test run 2 passed"));

    // The series is complete: start only reports so.
    p.item()->start();
    QCOMPARE(p.itemEvents().last(), QStringLiteral("Tests finished / max repeat count reached"));
    QVERIFY(p.received("receiveCommand").contains(QStringLiteral("Tests finished: max repeat count reached")));

    // A new series starts with empty records; every verdict points at one of its events.
    p.item()->prepareRestart();
    p.item()->start();
    // The sink keeps what it got from the first series, so the second one is over when the same
    // message is there twice.
    NORVEX_TRY_COMPARE(p.received("receiveMessage"), (QStringList{"finished 2 1", "finished 2 1"}));
    // Two runs with one verdict on the run and one on the test each make 2 x 2 = 4 results. If the
    // first series were still in the list there would be 8.
    QCOMPARE(p.item()->m_lResults.size(), 4);
    for (const TestResult &r : p.item()->m_lResults)
        QVERIFY(r.m_iEventIndex >= 0 && r.m_iEventIndex < p.item()->m_lDetailedEvents.size());
    for (const TestResult &r : p.item()->getTest(0)->m_lResults)
        QVERIFY(r.m_iEventIndex < p.item()->m_lDetailedEvents.size());
    QCOMPARE(p.item()->getTest(0)->m_lResults.size(), 2);
}

void TestTestItem::runWithoutTestsEndsAtOnce()
{
    TestProject p(QStringLiteral("empty.js"));
    p.project().connect();
    p.evaluate(QStringLiteral("to.start()"));
    // The run is announced before the item finds that it has nothing to start, so the "running"
    // event stands there although no run is counted below.
    QCOMPARE(p.itemEvents(), (QStringList{"Tests started", "Test 1 of 1 running / Test run 1",
                                          "Tests finished / no test to run"}));
    QCOMPARE(p.item()->m_uRunCount, 0u);
    // The script is told about the end even when nothing ran, so a script that waits for it does
    // not hang.
    NORVEX_TRY_COMPARE(p.received("receiveMessage"), QStringList{"finished 0 0"});
    QCOMPARE(p.window()->runState(), 2);
}

void TestTestItem::topLevelWalkAndMessages()
{
    TestProject p(QStringLiteral("walk.js"));
    p.project().connect();
    p.item()->start();
    // Three tests are started together by one start(), and the fourth has to wait for its turn.
    auto state = [&](int i) { return p.item()->getTest(i)->getState(); };
    QCOMPARE((QList<int>{state(0), state(1), state(2), state(3), state(4)}),
             (QList<int>{TS_RUNNING, TS_RUNNING, TS_RUNNING, TS_READY, TS_READY}));
    // A ends on X and leaves the running list; B still gets X. The walk goes on
    // after C, which still runs.
    p.send(QStringLiteral("X"));
    QCOMPARE(state(0), int(TS_PASSED));
    QCOMPARE(state(1), int(TS_PASSED));
    // The next test is started from the event loop and not inside send(), hence the wait. The
    // check after it shows that test 2 did not have to end first.
    NORVEX_TRY_COMPARE(state(3), int(TS_RUNNING));
    QCOMPARE(state(2), int(TS_RUNNING));
    // The verdicts are given by hand here, as a direct call instead of a message that a condition
    // would match.
    p.item()->getTest(2)->passed(QString());
    p.item()->getTest(3)->passed(QString());
    NORVEX_TRY_COMPARE(p.received("receiveMessage"), QStringList{"finished 1 0"});
    // The last test is still ready after the end of the run: the walk neither starts it nor waits
    // for it.
    QCOMPARE(state(4), int(TS_READY));
}

void TestTestItem::scriptInterface_data()
{
    // Each code is a piece of script whose last expression is the result, compared as text. In
    // join() a null or undefined entry becomes an empty string, so a refusal shows as nothing
    // between the separators.
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("result");

    // Retries count on top of the first run: 2 retries give a repeat count of 1 + 2 = 3.
    QTest::newRow("retry count adds the first run") << "top.setRetryCount(2).getRepeatCount()" << "3";
    // The refused call returns nothing, which is the empty part before the comma, and the earlier
    // count of 3 stays.
    QTest::newRow("repeat count 0 is refused")
            << "top.setRetryCount(2); [top.setRepeatCount(0), top.getRepeatCount()].join()" << ",3";
    QTest::newRow("remaining count before the first run") << "top.setRepeatCount(4).getRemainingCount()" << "4";
    QTest::newRow("condition by name is the first of that name")
            << "top.getCondition('twice') === plain && top.getCondition(0) === plain" << "true";
    QTest::newRow("unknown condition name and index give null")
            << "[top.getCondition('none'), top.getCondition(-1), top.getCondition(3)].join('|')" << "||";
    QTest::newRow("parameter never set is undefined") << "typeof top.getParameter('x')" << "undefined";
    QTest::newRow("parameters round trip") << "top.setParameter('n', 5).getParameter('n')" << "5";
    QTest::newRow("tests by index") << "[to.getTestName(0), to.getTestName(1), to.getTestName(2)].join()"
                                    << "Top,Sub,Hidden";
    QTest::newRow("test index out of range") << "[to.getTest(-1), to.getTest(3), to.getTestName(3)].join('|')"
                                             << "||";
    QTest::newRow("parent and children") << "sub.getParent() === top && top.getChild(0) === sub" << "true";
    // A count of 0 stands for no limit and is read back as 4294967295, the largest unsigned 32-bit
    // number.
    QTest::newRow("unlimited repeat count") << "to.setRepeatCount(0); to.getRepeatCount()" << "4294967295";
    QTest::newRow("watchdog pattern only on a watchdog")
            << "[plain.setWatchdogExpression('x') === plain, top.getCondition('dog').setWatchdogExpression('t')"
               ".getState()].join()"
            << "true,1";
    // The refusal returns nothing and leaves the state as it was. On a test that has not started
    // the same call returns the test, as rowsCheckedInTheTreeSelectTheTests() shows.
    QTest::newRow("a started test cannot be deselected")
            << "to.start(); [top.setActive(false), top.getState()].join()" << ",2";
    // top is already the parent of sub. Had the call been accepted, top would have a parent and
    // the tree would run in a circle; the expected "null" shows that top is still at the root.
    QTest::newRow("no cycle through addChild") << "sub.addChild(top); String(top.getParent())" << "null";
    QTest::newRow("chained setters") << "top.setTimeout(50).setTestInfo('i').setCallback('cb').getCallback()"
                                     << "cb";
    QTest::newRow("remaining time of a running test is below its limit")
            << "to.start(); (function() { var r = top.getRemainingTime(); return r > 0 && r < 1000; })()" << "true";
    QTest::newRow("remaining time without a running timer") << "top.getRemainingTime()" << "4294967295";
}

void TestTestItem::scriptInterface()
{
    QFETCH(QString, code);
    QFETCH(QString, result);

    // A fresh project for each row, because several rows start the tests or change counts and
    // would spoil the next one.
    TestProject p(QStringLiteral("interface.js"));
    p.project().connect();
    const QJSValue value = p.evaluate(code);
    // A script error comes back as an ordinary value. Checking it first prints the error's own
    // text instead of a puzzling mismatch.
    QVERIFY2(!value.isError(), qPrintable(value.toString()));
    QCOMPARE(value.toString(), result);
}

void TestTestItem::runControlFromToolBarAndScript()
{
    // The window is asked for with a main window this time, since the tool bar is needed.
    TestProject p(QStringLiteral("control.js"), true);
    p.project().connect();
    QToolBar *pToolBar = p.window()->getToolBar();
    QVERIFY(pToolBar);
    auto action = [&](const QString &strSuffix) {
        for (QAction *pAction : pToolBar->actions()) {
            // The title the window had when it built its tool bar.
            if (pAction->text() == QStringLiteral("TestObject1") + strSuffix)
                return pAction;
        }
        // The cast gives this return the same type as the one in the loop, which the lambda needs
        // to have its return type deduced. An unknown suffix yields null.
        return static_cast<QAction *>(nullptr);
    };
    QVERIFY(action(": generate HTML report"));
    Test *pWait = p.item()->getTest(0);
    Test *pNext = p.item()->getTest(1);

    action(": continue")->trigger(); // no run yet: starts one
    QCOMPARE(pWait->getState(), int(TS_RUNNING));
    action(": pause")->trigger();
    QCOMPARE(pWait->getState(), int(TS_PAUSED));
    // A pause reaches down to the running condition, not just to the test.
    QCOMPARE(pWait->getCondition(0)->getState(), int(TS_PAUSED));
    p.evaluate(QStringLiteral("to.resume()"));
    QCOMPARE(pWait->getState(), int(TS_RUNNING));
    // mid(2) leaves out the two events of the start, so that only what pause and resume added is
    // compared.
    QCOMPARE(p.itemEvents().mid(2), (QStringList{"Tests paused", "Tests resumed"}));

    // The verdict is in, its report waits 200 ms; Stop ends the wait and the run.
    p.send(QStringLiteral("GO"));
    QCOMPARE(pWait->getState(), int(TS_PASSED));
    action(": stop")->trigger();
    // The test had passed, but its verdict had not yet been reported, so the stop replaces it.
    QCOMPARE(pWait->getState(), int(TS_STOPPED));
    QCOMPARE(p.window()->runState(), 2);
    // 300 ms is longer than the 200 ms the report was waiting. A timer that survived the stop
    // would fire in this time and start the next test or send a message, which the checks below
    // would notice.
    QTest::qWait(300);
    QCOMPARE(pNext->getState(), int(TS_READY));
    QVERIFY(p.received("receiveMessage").isEmpty());
    QCOMPARE(p.itemEvents().last(), QStringLiteral("Tests stopped"));
}

void TestTestItem::inactiveItemDropsMessages()
{
    TestProject p(QStringLiteral("run.js"));
    p.project().connect();
    p.item()->start();
    p.item()->setActive(false);
    p.send(QStringLiteral("READY"));
    // The condition is still running after the first READY, and the same text passes it once the
    // item is active again. The message was dropped and not kept for later.
    QCOMPARE(p.item()->getTest(0)->getCondition(0)->getState(), int(TS_RUNNING));
    p.item()->setActive(true);
    p.send(QStringLiteral("READY"));
    QCOMPARE(p.item()->getTest(0)->getCondition(0)->getState(), int(TS_PASSED));
}

void TestTestItem::windowTreeAndStatus()
{
    TestProject p(QStringLiteral("run.js"));
    ChildWindowTestObject *pWindow = p.window();
    // This pointer is good until connect() builds a new tree. The code below therefore asks the
    // window for its tree again.
    QTreeWidget *pTree = pWindow->treeWidget();
    QCOMPARE(pTree->headerItem()->text(0), QStringLiteral("Name"));
    QCOMPARE(pTree->headerItem()->text(2), QStringLiteral("Result"));
    QVERIFY(!pWindow->isCallbackOpen());

    // A new start replaces the tree in its place.
    p.project().connect();
    QVERIFY(pWindow->isCallbackOpen());
    QVERIFY(pWindow->treeWidget() != nullptr);
    QCOMPARE(pWindow->treeWidget()->topLevelItemCount(), 1);
    QSignalSpy released(pWindow->treeWidget(), &TreeWidgetTestObject::itemReleased);
    QKeyEvent key(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier);
    // sendEvent() delivers at once, so the event may live on the stack and the signal can be
    // counted directly afterwards.
    QCoreApplication::sendEvent(pWindow->treeWidget(), &key);
    QCOMPARE(released.size(), 1);
}

void TestTestItem::treeColumnsShowTheirTexts_data()
{
    QTest::addColumn<QByteArray>("stored"); // the window's stored widths; none at the first start
    QTest::addColumn<QList<int>>("widths"); // the widths of columns 0 and 1; empty: fitted to the texts

    QTest::newRow("first start: no widths stored") << QByteArray() << QList<int>();
    // These widths differ from one another, so a mix-up of the columns would show. The test
    // compares columns 0 and 1.
    QTest::newRow("stored widths stay") << QByteArray("Column0Width=40\nColumn1Width=35\nColumn2Width=50\n")
                                        << QList<int>{40, 35};
}

void TestTestItem::treeColumnsShowTheirTexts()
{
    QFETCH(QByteArray, stored);
    QFETCH(QList<int>, widths);

    TestProject p(QStringLiteral("run.js"), false, stored);
    p.project().connect();
    QTreeWidget *pTree = p.window()->treeWidget();
    QVERIFY(pTree);
    QCOMPARE(pTree->topLevelItemCount(), 1);
    QTreeWidgetItem *pTest = pTree->topLevelItem(0);
    // The condition rows count as shown, and so have a claim on the column width, only when their
    // test is expanded.
    pTest->setExpanded(true);
    QVERIFY(pTest->childCount() > 0);
    QCoreApplication::processEvents();
    // With stored widths the fit to the texts must not happen, so the comparison ends here.
    if (!widths.isEmpty()) {
        QCOMPARE(QList<int>({pTree->columnWidth(0), pTree->columnWidth(1)}), widths);
        return;
    }
    // Every shown row's name and function whole: the text, and before a
    // name its indentation.
    const QFontMetrics metrics = pTree->fontMetrics();
    for (int iColumn = 0; iColumn < 2; ++iColumn) {
        for (const QTreeWidgetItem *pRow : {pTest, pTest->child(0), pTest->child(1)}) {
            // A top level row is indented once and its children twice, in the name column alone.
            // With an indentation of 20 a condition's name needs 40 pixels plus the width of its
            // text.
            const int iIndent = iColumn == 0 ? pTree->indentation() * (pRow->parent() ? 2 : 1) : 0;
            const int iNeeded = iIndent + metrics.horizontalAdvance(pRow->text(iColumn));
            QTRY_VERIFY2_WITH_TIMEOUT(pTree->columnWidth(iColumn) >= iNeeded,
                                      qPrintable(QStringLiteral("%1 in column %2: %3 of %4")
                                                     .arg(pRow->text(iColumn))
                                                     .arg(iColumn)
                                                     .arg(pTree->columnWidth(iColumn))
                                                     .arg(iNeeded)),
                                      testDeadlineMs());
        }
    }
    // An empty text would fit into any column and make the loop above prove nothing for column 1.
    QVERIFY(!pTest->text(1).isEmpty());
}

void TestTestItem::showStatus_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("runState");

    // The text must match as a whole and in its letter case to count as the end. Even "Tests
    // finished" with a reason behind it leaves the run state at 1.
    QTest::newRow("finished") << "Tests finished" << 2;
    QTest::newRow("stopped") << "Tests stopped" << 2;
    QTest::newRow("other letter case") << "tests finished" << 1;
    QTest::newRow("max repeat count reached") << "Tests finished: max repeat count reached" << 1;
    QTest::newRow("started") << "Tests started" << 1;
}

void TestTestItem::showStatus()
{
    QFETCH(QString, text);
    QFETCH(int, runState);

    TestProject p(QStringLiteral("run.js"));
    // The state is 0 until the first status text arrives, 1 while a series is under way and 2
    // after its end.
    QCOMPARE(p.window()->runState(), 0);
    p.window()->showStatus(text);
    QCOMPARE(p.window()->runState(), runState);
}

void TestTestItem::resultDialogsAreGuarded()
{
    int iMade = 0;
    // The creator is static and shared by the windows, and it holds a reference to the local
    // iMade. It has to be taken out again before this function returns.
    ChildWindowTestObject::setResultDialogCreator([&](ChildWindowTestObject *, Test *, TestCondition *) {
        ++iMade;
        return new ResultDialog;
    });
    TestProject p(QStringLiteral("run.js"));
    p.project().connect();
    QTreeWidget *pTree = p.window()->treeWidget();
    Test *pTest = p.item()->getTest(0);
    pTree->setCurrentItem(pTree->topLevelItem(0));
    p.window()->treeWidgetDoubleClicked();
    // The second double click finds the dialog of the test still open and must not make another.
    p.window()->treeWidgetDoubleClicked();
    QCOMPARE(iMade, 1);
    QCOMPARE(p.window()->dialogs().size(), 1);
    // ResultDialog has no Q_OBJECT, so qobject_cast cannot name it. The static cast holds because
    // the creator above makes nothing else.
    auto *pDialog = static_cast<ResultDialog *>(pTest->m_pDialog.data());
    QVERIFY(pDialog);
    p.item()->start();
    QVERIFY(!pDialog->m_lEvents.isEmpty());

    // Closed and gone: no pointer is left behind, and a new one is made on demand.
    delete pDialog;
    QVERIFY(!pTest->m_pDialog);
    QVERIFY(p.window()->dialogs().isEmpty());
    p.send(QStringLiteral("READY"));
    pTree->setCurrentItem(pTree->topLevelItem(0)->child(0));
    p.window()->treeWidgetDoubleClicked();
    // The condition gets a dialog of its own, separate from the one the test had, so the count
    // goes up to 2.
    QCOMPARE(iMade, 2);
    QVERIFY(pTest->getCondition(0)->m_pDialog);

    // A new start deletes the open dialogs.
    QPointer<QDialog> pConditionDialog = pTest->getCondition(0)->m_pDialog.data();
    p.project().disconnect();
    p.project().connect();
    QVERIFY(!pConditionDialog);
    ChildWindowTestObject::setResultDialogCreator(nullptr);
}

void TestTestItem::stopFromAnEndCallbackEndsTheSeries()
{
    TestProject p(QStringLiteral("stopcallback.js"));
    p.project().connect();
    p.item()->start();
    letDueEventsHappen(1);
    Test *pTest = p.item()->getTest(0);
    QCOMPARE(pTest->getState(), int(TS_STOPPED));
    // The one run that was counted is the one whose end called the script. The command count below
    // shows the same from outside: the next repeat was not even announced.
    QCOMPARE(pTest->m_uTotalRuns, 1u);
    QCOMPARE(p.itemEvents(), (QStringList{"Tests started", "Test 1 of 1 running / Test run 1", "Tests stopped"}));
    QCOMPARE(p.received("receiveCommand").count(QStringLiteral("Thrice: Test running")), 1);
    QVERIFY(p.received("receiveMessage").isEmpty());
}

void TestTestItem::pauseHoldsARepeatDelay()
{
    TestProject p(QStringLiteral("pausedelay.js"));
    p.project().connect();
    p.item()->start();
    Test *pTest = p.item()->getTest(0);
    // The first verdict paused the tests while their next run waits its 40 ms.
    QCOMPARE(p.itemEvents().last(), QStringLiteral("Tests paused"));
    // 41 ms is just past the 40 ms delay, so a delay that went on during the pause would have
    // started the second run by now.
    letDueEventsHappen(41);
    QCOMPARE(pTest->m_uTotalRuns, 1u);
    QVERIFY(!p.itemEvents().contains(QStringLiteral("Tests finished")));
    QCOMPARE(p.window()->runState(), 1);

    p.item()->resume();
    NORVEX_TRY_COMPARE(p.received("receiveMessage"), QStringList{"finished 1 0"});
    // The repeats are runs of the test within one run of the item, which is why three test runs
    // leave a single "Test run 1 passed".
    QCOMPARE(pTest->m_uTotalRuns, 3u);
    QCOMPARE(p.itemEvents().mid(2),
             (QStringList{"Tests paused", "Tests resumed", "Test run 1 passed / All tests passed", "Tests finished"}));
}

void TestTestItem::startAfterAStopContinuesTheSeries()
{
    TestProject p(QStringLiteral("stopstart.js"));
    p.project().connect();
    p.item()->start();
    NORVEX_TRY_VERIFY(p.itemEvents().contains(QStringLiteral("Tests stopped")));
    QCOMPARE(p.item()->getTest(0)->getState(), int(TS_STOPPED));

    // Run 3 of 5 begins; the stopped test does not start again, and nothing
    // ends the run or the series.
    p.item()->start();
    letDueEventsHappen(1);
    QCOMPARE(p.itemEvents().mid(3),
             (QStringList{"Test 2 of 5 running / Test run 2", "Tests stopped", "Test 3 of 5 running / Test run 3"}));
    QCOMPARE(p.item()->m_uRunCount, 3u);
    // Three of five runs have begun, the stopped one included, which leaves 5 - 3 = 2.
    QCOMPARE(p.item()->getRemainingCount(), 2u);
    QCOMPARE(p.item()->getTest(0)->getState(), int(TS_STOPPED));
    QVERIFY(p.received("receiveMessage").isEmpty());
    // Run 3 is open with nothing running in it, so the window must still show a series under way.
    QCOMPARE(p.window()->runState(), 1);
}

void TestTestItem::secondSeriesCountsWhatItsTablesShow()
{
    TestProject p(QStringLiteral("series.js"));
    p.project().connect();
    p.item()->start();
    NORVEX_TRY_COMPARE(p.received("receiveMessage"), QStringList{"finished 2 1"});
    p.item()->prepareRestart();
    p.item()->start();
    NORVEX_TRY_COMPARE(p.received("receiveMessage"), (QStringList{"finished 2 1", "finished 2 1"}));

    // The second series: two runs of Flip, one failed, in the counts and in the tables.
    Test *pFlip = p.item()->getTest(0);
    const TestReport report(p.window(), p.item());
    const TestReport::TestStatistics statistics = report.getTestStatistics(pFlip);
    // Both series ran Flip twice, but the report covers the second alone: 2 runs and 1 failure,
    // not 4 and 2.
    QCOMPARE(statistics.uTotal, 2u);
    QCOMPARE(statistics.uFailed, 1u);
    const QString strFailed = report.createTestFailedRuns(QStringLiteral("Tests"), pFlip);
    QCOMPARE(rowCount(strFailed, "testFailed"), 1);
    const QString strRuns = report.createTestRuns(QStringLiteral("Tests"), pFlip);
    // One failed and one passed row make up the two runs, and 1 of 2 is the 50% of the summary.
    QCOMPARE(rowCount(strRuns, "testFailed") + rowCount(strRuns, "testPassed"), 2);
    QVERIFY(report.createTestSummary(pFlip).contains(QStringLiteral("1 runs failed (50%)")));
}

void TestTestItem::rowsCheckedInTheTreeSelectTheTests()
{
    TestProject p(QStringLiteral("walk.js"));
    p.project().connect();
    auto test = [&](int i) { return p.item()->getTest(i); };
    auto setChecked = [&](int i, bool bChecked) {
        test(i)->m_pTreeItem->setCheckState(0, bChecked ? Qt::Checked : Qt::Unchecked);
    };
    auto states = [&] {
        QList<int> l;
        // Four of the five tests are enough, since the walk of this script does not reach the last
        // one.
        for (int i = 0; i < 4; ++i)
            l.append(test(i)->getState());
        return l;
    };
    // B unchecked by the user: the walk passes it over.
    setChecked(1, false);
    p.item()->start();
    // In topLevelWalkAndMessages() test 1 runs at this point. Here it is inactive, and the tests
    // around it behave as before.
    QCOMPARE(states(), (QList<int>{TS_RUNNING, TS_INACTIVE, TS_RUNNING, TS_READY}));
    p.send(QStringLiteral("X"));
    test(2)->passed(QString());
    NORVEX_TRY_COMPARE(test(3)->getState(), int(TS_RUNNING));
    test(3)->passed(QString());
    NORVEX_TRY_COMPARE(p.received("receiveMessage"), QStringList{"finished 1 0"});

    // A passed test unchecked stays out of the next series, B checked again runs.
    setChecked(0, false);
    setChecked(1, true);
    // Unchecking a test that has its verdict does not wipe the verdict. The choice takes effect
    // with the next series, which prepareRestart() opens.
    QCOMPARE(test(0)->getState(), int(TS_PASSED));
    p.item()->prepareRestart();
    p.item()->start();
    QCOMPARE(states(), (QList<int>{TS_INACTIVE, TS_RUNNING, TS_RUNNING, TS_READY}));
    // A script's choice shows in the row.
    QCOMPARE(test(3)->setActive(false), test(3));
    // The link works both ways: a check mark sets the state of the test, and setActive() from code
    // sets the check mark.
    QCOMPARE(test(3)->m_pTreeItem->checkState(0), Qt::Unchecked);
    p.window()->getSubWindow()->resize(520, 200);
    p.window()->treeWidget()->setColumnWidth(0, 120);
    QVERIFY(p.window()->getSubWindow()->grab().save(screenshotFile(QStringLiteral("test-window-selection.png"))));
}

// The tests use widgets, for which this macro creates a QApplication. The class is declared in a
// source file, so its moc output has to be included behind it.
QTEST_MAIN(TestTestItem)
#include "tst_testitem.moc"
