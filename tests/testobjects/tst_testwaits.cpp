// Run control given while a test's script waits: a stop or a pause that a
// timer gives inside a test function's sleep (or inside a wait for a
// condition, or inside a condition's callback) holds once the wait returns.
// A stop ends the series where it is, the next start begins the next run; a
// resume goes on with what the pause kept from starting, and gives the verdict
// the paused test got meanwhile. With two test items whose waits nest, each
// item's run control holds for that item only.

#include "viewers/viewerproject.h"

#include "common/deadline.h"
#include "dueevents.h"
#include "testobjects/childwindowtestobject.h"
#include "testobjects/configitemtestobject.h"
#include "testobjects/registertestobjects.h"

#include <QFile>
#include <QJSEngine>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Three runs. W sleeps; in its first run it waits until released: by the timer
// "act" inside its wait (which gives the case's action), or from outside. The
// case's code before it defines build(), action() and decide(testIndex).
const char s_szScript[] = R"(
var hold = true;
var holding = false;
var woke = 0;
var finished = '';
function connect() {
    to.setRepeatCount(3);
    build();
}
function pass(testIndex) {
    to.getTest(testIndex).passed('at once');
}
function act(p) {
    action();
    hold = false;
}
function wait(testIndex) {
    if (hold && actInside)
        so.timerStartSingle(so.timerCreate('act', ''), 1);
    var end = Date.now() + 20000;
    holding = hold;
    while (hold && Date.now() < end)
        so.sleep(5);
    holding = false;
    so.sleep(5);
    ++woke;
    decide(testIndex);
}
function testsFinished(totalRuns, failedRuns) {
    finished = totalRuns + ' ' + failedRuns;
}
)";

QByteArray itemText(int iItem, const char *pszTitle)
{
    return QStringLiteral("[ConfigItem%1]\nItemType=TestObject\nTitle=%2\nItemName=TestObject%1\n"
                          "[TestObject%1]\nScriptFileName=%2.js\n")
        .arg(iItem)
        .arg(QLatin1String(pszTitle))
        .toUtf8();
}

// A project of test items, each running the script above after its own code.
class WaitProject
{
public:
    explicit WaitProject(const QList<QPair<const char *, QString>> &lItems)
        : m_project(projectText(lItems))
    {
        for (const auto &item : lItems) {
            QFile file(m_project.filePath(QLatin1String(item.first) + QStringLiteral(".js")));
            if (file.open(QIODevice::WriteOnly))
                file.write(item.second.toUtf8() + s_szScript);
        }
    }

    ConfigItemTestObject *item(const char *pszTitle) const
    {
        return qobject_cast<ConfigItemTestObject *>(m_project.item(QLatin1String(pszTitle)));
    }
    QJSValue evaluate(const char *pszTitle, const QString &strCode) const
    {
        return item(pszTitle)->window()->script().engine()->evaluate(strCode);
    }
    QString global(const char *pszTitle, const char *pszName) const
    {
        return evaluate(pszTitle, QLatin1String(pszName)).toString();
    }
    int state(const char *pszTitle, const QString &strTest) const
    {
        for (Test *pTest : std::as_const(item(pszTitle)->m_lTests)) {
            if (pTest->getTestName() == strTest)
                return pTest->getState();
        }
        return -1;
    }
    // The events of the test strTest in run uRun.
    QStringList testEvents(const char *pszTitle, const QString &strTest, quint32 uRun) const
    {
        QStringList l;
        for (const DetailedEvent &e : item(pszTitle)->m_lDetailedEvents) {
            if (e.m_pTest && e.m_pTest->getTestName() == strTest && e.m_strTestName == strTest && e.m_uRun == uRun)
                l.append(e.m_strTestEvent);
        }
        return l;
    }
    // The texts of the item's own events.
    QStringList itemEvents(const char *pszTitle) const
    {
        QStringList l;
        for (const DetailedEvent &e : item(pszTitle)->m_lDetailedEvents) {
            if (!e.m_pTest)
                l.append(e.m_strTestEvent + (e.m_strEventMessage.isEmpty() ? QString() : " / " + e.m_strEventMessage));
        }
        return l;
    }
    const ViewerProject &project() const { return m_project; }

private:
    static QByteArray projectText(const QList<QPair<const char *, QString>> &lItems)
    {
        QByteArray ba;
        for (int i = 0; i < lItems.size(); ++i)
            ba += itemText(i + 1, lItems.at(i).first);
        return ba;
    }

    ViewerProject m_project;
};

// Runs fnAction once, from the event loop (a script's wait serves it too), as
// soon as fnReady holds.
void whenReady(QObject *pContext, std::function<bool()> fnReady, std::function<void()> fnAction)
{
    auto *pTimer = new QTimer(pContext);
    pTimer->setInterval(2);
    QObject::connect(pTimer, &QTimer::timeout, pContext, [pTimer, fnReady, fnAction] {
        if (!fnReady())
            return;
        pTimer->stop();
        fnAction();
    });
    pTimer->start();
}

const QString s_strRunPassed = QStringLiteral("Test run 1 passed / All tests passed");

} // namespace

class TestTestWaits : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void runControlInAWaitHolds_data();
    void runControlInAWaitHolds();
    void nestedWaitsOfTwoItems_data();
    void nestedWaitsOfTwoItems();
    void verdictInAPauseWaitsForTheResume_data();
    void verdictInAPauseWaitsForTheResume();
};

void TestTestWaits::initTestCase()
{
    registerTestObjects();
}

void TestTestWaits::runControlInAWaitHolds_data()
{
    QTest::addColumn<QString>("strCode");
    QTest::addColumn<bool>("bStop"); // else a pause, then a resume
    QTest::addColumn<QStringList>("lNotStarted"); // still ready once the wait returned

    const QString strStop = QStringLiteral("var actInside = true;\n"
                                           "function action() { to.stop(); }\n"
                                           "function decide(i) { to.getTest(i).passed('slept'); }\n");
    const QString strPause = QStringLiteral("var actInside = true;\n"
                                            "function action() { to.pause(); }\n"
                                            "function decide(i) {}\n");
    QTest::newRow("stop in a sleep after an earlier test passed")
        << strStop + "function build() { to.createTest('P', 'pass'); to.createTest('W', 'wait'); }\n"
        << true << QStringList();
    QTest::newRow("stop in a sleep of the first test")
        << strStop + "function build() { to.createTest('W', 'wait'); to.createTest('P', 'pass'); }\n"
        << true << QStringList{"P"};
    QTest::newRow("stop in a wait for a condition") << strStop
            + "function build() {\n"
              "    to.createTest('P', 'pass');\n"
              "    to.createTest('W', 'expect').createCondition(20000, 'reply', 'REPLY');\n"
              "    to.createTest('X', 'pass');\n"
              "}\n"
              "function expect(i) {\n"
              "    var c = to.getTest(i).getCondition(0);\n"
              "    so.timerStartSingle(so.timerCreate('act', ''), 1);\n"
              "    var end = Date.now() + 20000;\n"
              "    while (c.getState() == 2 && Date.now() < end)\n"
              "        so.sleep(5);\n"
              "    ++woke;\n"
              "}\n" << true << QStringList{"X"};
    QTest::newRow("stop in a sleep of a condition's callback") << strStop
            + "function build() {\n"
              "    to.createTest('P', 'pass');\n"
              "    to.createTest('W', 'set').createCondition(20000, 'c').setCallback('wait');\n"
              "}\n"
              "function set(i) { to.getTest(i).getCondition(0).setState(true, 'set'); }\n"
                                                               << true << QStringList();
    QTest::newRow("pause in a sleep; the resume starts the sub tests") << strPause
            + "function build() {\n"
              "    to.createTest('P', 'pass');\n"
              "    to.createTest(to.createTest('W', 'wait'), 'S', 'pass');\n"
              "}\n" << false << QStringList{"S"};
    QTest::newRow("pause in a sleep of a non-blocking test; the next test waits for the resume") << strPause
            + "function build() {\n"
              "    to.createTest(to.createTest('W', 'wait').setBlockingMode(false), 'S', 'pass');\n"
              "    to.createTest('X', 'pass');\n"
              "}\n" << false << QStringList{"S", "X"};
}

void TestTestWaits::runControlInAWaitHolds()
{
    QFETCH(QString, strCode);
    QFETCH(bool, bStop);
    QFETCH(QStringList, lNotStarted);

    WaitProject p({{"Tests", strCode}});
    QVERIFY(p.item("Tests") && p.item("Tests")->window());
    p.project().connect();
    // Run 1; the wait inside it has returned when start() does.
    p.item("Tests")->start();
    QCOMPARE(p.global("Tests", "woke"), QStringLiteral("1"));
    const QString strLast = bStop ? QStringLiteral("Tests stopped") : QStringLiteral("Tests paused");
    QCOMPARE(p.state("Tests", QStringLiteral("W")), bStop ? int(TS_STOPPED) : int(TS_PAUSED));
    for (const QString &strTest : std::as_const(lNotStarted))
        QVERIFY2(p.state("Tests", strTest) == TS_READY, qPrintable(strTest));
    // Nothing the wait's caller does afterwards, nor the event loop, decides the run.
    letDueEventsHappen(scaledMs(100));
    QStringList lEvents = p.itemEvents("Tests");
    QCOMPARE(lEvents.last(), strLast);
    QVERIFY2(!lEvents.contains(s_strRunPassed), qPrintable(lEvents.join('|')));
    QCOMPARE(p.item("Tests")->m_uRunCount, 1u);
    QCOMPARE(p.global("Tests", "finished"), QString());

    if (bStop) {
        // The stop kept the run number: the next start begins run 2 of the series.
        p.item("Tests")->start();
        lEvents = p.itemEvents("Tests");
        QCOMPARE(lEvents.at(lEvents.indexOf(strLast) + 1), QStringLiteral("Test 2 of 3 running / Test run 2"));
        QCOMPARE(lEvents.count(QStringLiteral("Tests started")), 1);
        p.item("Tests")->stop();
        return;
    }
    // The resume goes on with run 1, and the series runs to its end.
    p.item("Tests")->resume();
    NORVEX_TRY_COMPARE(p.global("Tests", "finished"), QStringLiteral("3 0"));
    lEvents = p.itemEvents("Tests");
    QCOMPARE(lEvents.mid(lEvents.indexOf(QStringLiteral("Tests resumed"))).filter(QStringLiteral("Test run ")),
             (QStringList{s_strRunPassed, "Test 2 of 3 running / Test run 2", "Test run 2 passed / All tests passed",
                          "Test 3 of 3 running / Test run 3", "Test run 3 passed / All tests passed"}));
    QCOMPARE(lEvents.last(), QStringLiteral("Tests finished"));
}

void TestTestWaits::nestedWaitsOfTwoItems_data()
{
    QTest::addColumn<QString>("strAction");
    QTest::addColumn<QByteArray>("baTarget");

    // A waits; inside its wait B starts and waits; inside both, one gets the action.
    QTest::newRow("stop of the outer item") << QStringLiteral("to.stop()") << QByteArray("A");
    QTest::newRow("stop of the inner item") << QStringLiteral("to.stop()") << QByteArray("B");
    QTest::newRow("pause of the outer item") << QStringLiteral("to.pause()") << QByteArray("A");
    QTest::newRow("pause of the inner item") << QStringLiteral("to.pause()") << QByteArray("B");
}

void TestTestWaits::nestedWaitsOfTwoItems()
{
    QFETCH(QString, strAction);
    QFETCH(QByteArray, baTarget);
    const bool bStop = strAction == QStringLiteral("to.stop()");
    const char *pszTarget = baTarget.constData();
    const char *pszOther = baTarget == "A" ? "B" : "A";

    const QString strCode = QStringLiteral("var actInside = false;\n"
                                           "function build() {\n"
                                           "    to.createTest('P', 'pass');\n"
                                           "    to.createTest(to.createTest('W', 'wait'), 'S', 'pass');\n"
                                           "}\n"
                                           "function action() {}\n"
                                           "function decide(i) {}\n");
    WaitProject p({{"A", strCode}, {"B", strCode}});
    QVERIFY(p.item("A") && p.item("B"));
    p.project().connect();

    QObject context;
    auto holding = [&p](const char *pszTitle) { return p.global(pszTitle, "holding") == QStringLiteral("true"); };
    bool bNested = false;
    whenReady(
        &context, [&] { return holding("A"); },
        [&] {
            whenReady(
                &context, [&] { return holding("B"); },
                [&] {
                    bNested = true;
                    p.evaluate(pszTarget, strAction);
                    p.evaluate("A", QStringLiteral("hold = false"));
                    p.evaluate("B", QStringLiteral("hold = false"));
                });
            p.item("B")->start();
        });
    p.item("A")->start();
    QVERIFY(bNested);

    // The other item's series runs to its end.
    NORVEX_TRY_COMPARE(p.global(pszOther, "finished"), QStringLiteral("3 0"));
    QStringList lOther = p.itemEvents(pszOther);
    QCOMPARE(lOther.filter(QStringLiteral(" passed / ")).size(), 3);
    QVERIFY(!lOther.contains(QStringLiteral("Tests stopped")) && !lOther.contains(QStringLiteral("Tests paused")));

    // The target's run 1 holds where the action left it.
    letDueEventsHappen(scaledMs(100));
    const QStringList lTarget = p.itemEvents(pszTarget);
    QCOMPARE(lTarget.last(), bStop ? QStringLiteral("Tests stopped") : QStringLiteral("Tests paused"));
    QVERIFY2(!lTarget.contains(s_strRunPassed), qPrintable(lTarget.join('|')));
    QCOMPARE(p.state(pszTarget, QStringLiteral("W")), bStop ? int(TS_STOPPED) : int(TS_PAUSED));
    QCOMPARE(p.state(pszTarget, QStringLiteral("S")), int(TS_READY));
    QCOMPARE(p.global(pszTarget, "finished"), QString());
    if (!bStop) {
        p.item(pszTarget)->resume();
        NORVEX_TRY_COMPARE(p.global(pszTarget, "finished"), QStringLiteral("3 0"));
    }
}

void TestTestWaits::verdictInAPauseWaitsForTheResume_data()
{
    QTest::addColumn<QString>("strCode");
    QTest::addColumn<bool>("bResume"); // else a stop
    // W's events in run 1 once the resume or stop is done.
    QTest::addColumn<QStringList>("lRunOne");
    QTest::addColumn<QString>("strFinished");

    const QString strPause = QStringLiteral("var actInside = true;\n"
                                            "function action() { to.pause(); }\n");
    const QString strPassed = strPause
        + "function build() { to.createTest('W', 'wait'); }\n"
          "function decide(i) { to.getTest(i).passed('slept'); }\n";
    QTest::newRow("the function's verdict after its sleep, then a resume")
        << strPassed << true
        << QStringList{"Test running", "Test paused", "Test running", "Test passed"} << "3 0";
    QTest::newRow("a failure after its sleep, then a resume") << strPause
            + "function build() { to.createTest('W', 'wait'); }\n"
              "function decide(i) {\n"
              "    if (woke == 1) to.getTest(i).failed('slept'); else to.getTest(i).passed('again');\n"
              "}\n"
                                                              << true
                                                              << QStringList{"Test running", "Test paused",
                                                                             "Test running", "Test failed"}
                                                              << "3 1";
    QTest::newRow("its condition set after its sleep, then a resume") << strPause
            + "function build() { to.createTest('W', 'wait').createCondition(20000, 'c'); }\n"
              "function decide(i) { to.getTest(i).getCondition(0).setState(true, 'set'); }\n"
                                                                      << true
                                                                      << QStringList{"Test running", "Test paused",
                                                                                     "Test running", "Test passed"}
                                                                      << "3 0";
    QTest::newRow("the function's verdict after its sleep, then a stop")
        << strPassed << false << QStringList{"Test running", "Test paused", "Test stopped"} << QString();
}

// W's function pauses the tests inside its sleep and gives its verdict once
// the sleep returned, while they are paused: W stays paused, the verdict held;
// the resume gives it and the series goes on to its end, a stop drops it.
void TestTestWaits::verdictInAPauseWaitsForTheResume()
{
    QFETCH(QString, strCode);
    QFETCH(bool, bResume);
    QFETCH(QStringList, lRunOne);
    QFETCH(QString, strFinished);

    WaitProject p({{"Tests", strCode}});
    QVERIFY(p.item("Tests") && p.item("Tests")->window());
    p.project().connect();
    p.item("Tests")->start();
    QCOMPARE(p.global("Tests", "woke"), QStringLiteral("1"));
    QCOMPARE(p.state("Tests", QStringLiteral("W")), int(TS_PAUSED));
    // Held: nothing the event loop does gives it meanwhile.
    letDueEventsHappen(scaledMs(100));
    QCOMPARE(p.state("Tests", QStringLiteral("W")), int(TS_PAUSED));
    QCOMPARE(p.testEvents("Tests", QStringLiteral("W"), 1).filter(QStringLiteral("Test ")),
             (QStringList{"Test running", "Test paused"}));

    if (bResume)
        p.item("Tests")->resume();
    else
        p.item("Tests")->stop();
    QCOMPARE(p.testEvents("Tests", QStringLiteral("W"), 1).filter(QStringLiteral("Test ")), lRunOne);
    if (!bResume) {
        letDueEventsHappen(scaledMs(100));
        QCOMPARE(p.state("Tests", QStringLiteral("W")), int(TS_STOPPED));
        QCOMPARE(p.testEvents("Tests", QStringLiteral("W"), 1).filter(QStringLiteral("Test ")), lRunOne);
        QCOMPARE(p.global("Tests", "finished"), QString());
        return;
    }
    NORVEX_TRY_COMPARE(p.global("Tests", "finished"), strFinished);
    QCOMPARE(p.itemEvents("Tests").last(), QStringLiteral("Tests finished"));
}

QTEST_MAIN(TestTestWaits)
#include "tst_testwaits.moc"
