// The script watchdog: a script that runs too long ends with "Runtime timeout",
// waiting scripts are left alone, nested entries stay watched and a late expiry never
// hits a later entry.

#include "scriptfixture.h"
#include "scriptthread.h"

#include "common/deadline.h"
#include "common/tracecapture.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

namespace {

// Upper bound for an endless loop to be ended: the 1000 ms interval plus slack for a
// loaded machine, scaled for slow runners; still well below the 10 s loops below.
const qint64 g_iEndedWithinMs = scaledMs(5000);

// The report of a script the watchdog stopped in function strFunction at line iLine
// of the script file in strDir.
QString timeoutReport(const QString &strFunction, const QString &strDir, int iLine)
{
    return QStringLiteral("\nError: Runtime timeout\n%1@%2/main.js:%3").arg(strFunction, strDir).arg(iLine);
}

} // namespace

class TestScriptWatchdog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void gate_data();
    void gate();
    void endlessHookIsEnded();
    void timeoutNamesTheLoopingLine_data();
    void timeoutNamesTheLoopingLine();
    void endlessTopLevelRightAfterConstruction();
    void sleepingScriptIsLeftAlone();
    void triggeredLoopIsLeftAlone();
    void triggeredLoopInAScriptThreadIsLeftAlone();
    void nestedEntryKeepsTheOuterWatched();
    void endlessLoopInAScriptThread();
};

void TestScriptWatchdog::gate_data()
{
    // Steps: enter, leave (the innermost), arm (the watchdog reads the innermost entry),
    // expire (the watchdog's expiry for what it armed), drop (the engine goes).
    // Results: one character per leave and expire, 1 when it interrupted.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("results");
    QTest::addColumn<bool>("interruptedAtEnd");
    QTest::newRow("expiry during the entry interrupts it, leaving clears it")
        << QStringList{"enter", "arm", "expire", "leave"} << "11" << false;
    QTest::newRow("expiry while still inside")
        << QStringList{"enter", "arm", "expire"} << "1" << true;
    QTest::newRow("expiry after the entry left does nothing")
        << QStringList{"enter", "arm", "leave", "expire"} << "00" << false;
    QTest::newRow("a late expiry never hits the next entry")
        << QStringList{"enter", "arm", "leave", "enter", "expire", "leave"} << "000" << false;
    QTest::newRow("nested: the inner entry is interrupted, the outer goes on")
        << QStringList{"enter", "enter", "arm", "expire", "leave", "leave"} << "110" << false;
    QTest::newRow("nested: armed for the outer while the inner runs")
        << QStringList{"enter", "arm", "enter", "expire", "leave", "leave"} << "000" << false;
    QTest::newRow("after the inner left the outer is watched again")
        << QStringList{"enter", "enter", "leave", "arm", "expire", "leave"} << "011" << false;
    QTest::newRow("nothing running: nothing to interrupt") << QStringList{"arm", "expire"} << "0" << false;
    QTest::newRow("without engine nothing is interrupted")
        << QStringList{"drop", "enter", "arm", "expire", "leave"} << "00" << false;
}

void TestScriptWatchdog::gate()
{
    QFETCH(QStringList, steps);
    QJSEngine engine;
    WatchdogGate gate;
    gate.setEngine(&engine);
    QList<quint64> lEntries;
    quint64 uArmed = 0;
    QString strResults;
    for (const QString &strStep : std::as_const(steps)) {
        if (strStep == QLatin1String("enter")) {
            lEntries.append(gate.enter());
        } else if (strStep == QLatin1String("leave")) {
            strResults += gate.leave(lEntries.takeLast()) ? QLatin1Char('1') : QLatin1Char('0');
        } else if (strStep == QLatin1String("arm")) {
            uArmed = gate.innermost();
        } else if (strStep == QLatin1String("expire")) {
            strResults += gate.interrupt(uArmed) ? QLatin1Char('1') : QLatin1Char('0');
        } else if (strStep == QLatin1String("drop")) {
            gate.setEngine(nullptr);
        }
    }
    QTEST(strResults, "results");
    QTEST(engine.isInterrupted(), "interruptedAtEnd");
    QCOMPARE(gate.depth(), int(lEntries.size()));
}

void TestScriptWatchdog::endlessHookIsEnded()
{
    ScriptFixture fixture;
    QVERIFY(fixture.load(lines({"function start() {", "  while (true) {}", "}",
                                "function after() { return 'fine'; }"})));
    bool bTimerFired = false;
    QTimer::singleShot(0, [&bTimerFired]() { bTimerFired = true; });
    TraceCapture trace;
    QElapsedTimer clock;
    clock.start();
    fixture.script().startSimulation();
    QVERIFY2(clock.elapsed() < g_iEndedWithinMs, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(clock.elapsed() >= 900);
    // It names the looping line.
    QCOMPARE(fixture.errorReports(), QStringList{timeoutReport("start", fixture.dir(), 2)});
    QCOMPARE(trace.count(QStringLiteral("Watchdog::watchdogTimeout: throwError")), 1);
    // The thread goes on, and the next entry runs normally.
    NORVEX_TRY_VERIFY(bTimerFired);
    QVERIFY(fixture.run(QStringLiteral("so.sendMessage(after()); true;")));
    QCOMPARE(spiedPayloads(fixture.messages()), QStringList{"fine"});
    QCOMPARE(fixture.errorReports().size(), 1);
}

void TestScriptWatchdog::timeoutNamesTheLoopingLine_data()
{
    QTest::addColumn<QString>("strMain");
    QTest::addColumn<QString>("strLib");
    // What the report's stack must match: the function, the file (of the project
    // directory, %1) and the line (the engine stops at the next statement it
    // runs: the loop's head, its body or its closing brace), mapped through the
    // includes.
    QTest::addColumn<QString>("strStack");
    QTest::newRow("loop body") << "function start() {\n  var i = 0;\n  while (true) {\n    i++;\n  }\n}\n" << ""
                               << "start@%1/main\\.js:[3-5]";
    QTest::newRow("empty body, the condition calls")
        << "function start() {\n  var t0 = Date.now();\n  while (Date.now() - t0 < 10000) {}\n}\n" << ""
        << "start@%1/main\\.js:3";
    QTest::newRow("in an included file")
        << "#include \"lib.js\"\nfunction start() {\n  spin();\n}\n"
        << "// helpers\nfunction spin() {\n  for (var i = 0; ; i++) {\n    i = i % 7;\n  }\n}\n"
        << "spin@%1/lib\\.js:[3-5]\nstart@%1/main\\.js:3";
    // No statement runs in the loop: interrupted all the same, without a place.
    QTest::newRow("a loop without statements") << "function start() {\n  for (;;);\n}\n" << "" << "";
}

void TestScriptWatchdog::timeoutNamesTheLoopingLine()
{
    QFETCH(QString, strMain);
    QFETCH(QString, strLib);
    QFETCH(QString, strStack);
    ScriptFixture fixture;
    if (!strLib.isEmpty())
        QVERIFY(fixture.write(strLib, QStringLiteral("lib.js")));
    QVERIFY(fixture.load(strMain));
    QElapsedTimer clock;
    clock.start();
    fixture.script().startSimulation();
    QVERIFY2(clock.elapsed() < g_iEndedWithinMs, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(fixture.errorReports().size(), 1);
    const QRegularExpression reReport(QRegularExpression::anchoredPattern(
        QStringLiteral("\nError: Runtime timeout\n") + strStack.arg(QRegularExpression::escape(fixture.dir()))));
    QVERIFY2(reReport.match(fixture.errorReports().first()).hasMatch(), qPrintable(fixture.errorReports().first()));
}

void TestScriptWatchdog::endlessTopLevelRightAfterConstruction()
{
    // The first request reaches the watchdog even when its thread has not run yet.
    ScriptFixture fixture;
    QVERIFY(fixture.write(QStringLiteral("var t0 = Date.now();\nwhile (Date.now() - t0 < 10000) {}\nvar done = 1;\n")));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!fixture.load());
    QVERIFY2(clock.elapsed() < g_iEndedWithinMs, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(fixture.errorReports(), QStringList{timeoutReport("%entry", fixture.dir(), 2)});
    QCOMPARE(fixture.value(QStringLiteral("typeof done")).toString(), QStringLiteral("undefined"));
}

void TestScriptWatchdog::sleepingScriptIsLeftAlone()
{
    ScriptFixture fixture;
    QVERIFY(fixture.load(lines({"function start() {", "  so.sleep(3000);", "  so.sendMessage('woke');", "}"})));
    QElapsedTimer clock;
    clock.start();
    fixture.script().startSimulation();
    QVERIFY(clock.elapsed() >= 2999);
    QCOMPARE(spiedPayloads(fixture.messages()), QStringList{"woke"});
    QVERIFY(fixture.errorReports().isEmpty());
}

void TestScriptWatchdog::triggeredLoopIsLeftAlone()
{
    ScriptFixture fixture;
    QVERIFY(fixture.load(lines({"function start() {", "  var t0 = Date.now();",
                                "  while (Date.now() - t0 < 1600) { so.triggerWatchdog(); }",
                                "  so.sendMessage('done');", "}"})));
    fixture.script().startSimulation();
    QCOMPARE(spiedPayloads(fixture.messages()), QStringList{"done"});
    QVERIFY(fixture.errorReports().isEmpty());
}

void TestScriptWatchdog::triggeredLoopInAScriptThreadIsLeftAlone()
{
    // Three intervals of triggers as fast as the script can make them, while the
    // thread's own timer keeps nesting entries into the loop.
    ScriptFixture files;
    QVERIFY(files.write(lines({"var ticks = 0;", "function tick() { ticks++; }", "function start() {",
                               "  var t = so.timerCreate('tick', '');", "  so.timerStartCyclic(t, 5);",
                               "  var t0 = Date.now();", "  while (Date.now() - t0 < 3000) { so.triggerWatchdog(); }",
                               "  so.timerStop(t);", "  so.sendMessage('done ' + (ticks > 0));", "}"})));
    ScriptThread thread;
    Script *pScript = thread.script();
    QStringList lSent;
    QStringList lReports;
    QObject::connect(pScript, &Script::message, pScript, [&lSent](const Message &m) { lSent.append(m.m_strPayload); },
                     Qt::DirectConnection);
    QObject::connect(pScript, &Script::command, pScript, [&lReports](const Message &m) {
        lReports.append(m.m_strPayload);
    }, Qt::DirectConnection);
    QVERIFY(thread.loadScript(files.projectFile(), ScriptFixture::Group, files.dir()));
    thread.call([pScript]() { pScript->startSimulation(); });
    QCOMPARE(lSent, QStringList{"done true"});
    QCOMPARE(lReports, QStringList());
}

void TestScriptWatchdog::nestedEntryKeepsTheOuterWatched()
{
    ScriptFixture fixture;
    QVERIFY(fixture.load(lines({"var ticks = 0;", "function tick() { ticks++; }", "function start() {",
                                "  so.timerStartSingle(so.timerCreate('tick', ''), 20);", "  so.sleep(300);",
                                "  var t0 = Date.now();", "  while (Date.now() - t0 < 10000) {}",
                                "  so.sendMessage('not ended');", "}"})));
    QElapsedTimer clock;
    clock.start();
    fixture.script().startSimulation();
    QVERIFY2(clock.elapsed() < 300 + g_iEndedWithinMs, qPrintable(QString::number(clock.elapsed())));
    // The timer ran inside the sleep; the loop after it is still watched.
    QCOMPARE(fixture.value(QStringLiteral("ticks")).toInt(), 1);
    QVERIFY(fixture.messages().isEmpty());
    QCOMPARE(fixture.errorReports(), QStringList{timeoutReport("start", fixture.dir(), 7)});
}

void TestScriptWatchdog::endlessLoopInAScriptThread()
{
    ScriptFixture files;
    QVERIFY(files.write(lines({"function connect() {", "  while (true) {}", "}"})));
    ScriptThread thread;
    Script *pScript = thread.script();
    QStringList lReports;
    QObject::connect(pScript, &Script::command, pScript, [&lReports](const Message &m) {
        lReports.append(m.m_strPayload);
    }, Qt::DirectConnection);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(thread.loadScript(files.projectFile(), ScriptFixture::Group, files.dir()));
    thread.call([pScript]() { pScript->startDevice(); });
    QVERIFY2(clock.elapsed() < g_iEndedWithinMs, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(lReports, QStringList{timeoutReport("connect", files.dir(), 2)});
}

QTEST_MAIN(TestScriptWatchdog)
#include "tst_scriptwatchdog.moc"
