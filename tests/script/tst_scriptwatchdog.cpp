// The script watchdog: a script that runs too long ends with "Runtime timeout",
// naming the entry that ran and the script file; waiting scripts and long work that
// ends in time are left alone, nested entries stay watched and a late expiry never
// hits a later entry. Each script's clock runs only while its own code runs: another
// script of the thread working inside its wait does not count against it. One thread watches every host, whatever thread runs it, and
// a host may go at any time.

#include "scriptfixture.h"
#include "scriptthread.h"

#include "common/deadline.h"
#include "common/tracecapture.h"
#include "core/thread.h"
#include "script/watchdoggate.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QMutex>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <memory>
#include <tuple>
#include <vector>

namespace {

// Upper bound for an endless loop to be ended: the 1000 ms interval plus slack for a
// loaded machine, scaled for slow runners; still well below the 10 s loops below.
const qint64 g_iEndedWithinMs = scaledMs(5000);

// The report of a script the watchdog ended: where its code ran when it was
// interrupted, a line a frame, innermost first, each "<function>@<file>:<line>"
// with a file of strDir ("spin@lib.js:4", "start@main.js:3").
QString timeoutReport(const QString &strDir, const QStringList &lStack)
{
    QStringList lLines;
    for (const QString &strFrame : lStack)
        lLines << QString(strFrame).replace(QLatin1Char('@'), QLatin1Char('@') + strDir + QLatin1Char('/'));
    return QStringLiteral("\nError: Runtime timeout\n") + lLines.join(QLatin1Char('\n'));
}

// The sum the function "heavy" of the scripts below gives, worked out here.
double heavySum(int iSteps)
{
    qint64 iSum = 0;
    for (int i = 0; i < iSteps; ++i)
        iSum = (iSum + qint64(i) * 7) % 1000003;
    return double(iSum);
}

// The threads of this process.
int taskCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// The threads of this process named for the watchdog.
int watchdogThreads()
{
    int iCount = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &strTask : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks.filePath(strTask + QStringLiteral("/comm")));
        if (file.open(QIODevice::ReadOnly) && file.readAll().trimmed() == "Watchdog")
            ++iCount;
    }
    return iCount;
}

// The reports and messages of script hosts of several threads, kept in the
// order they came.
class HostRecord
{
public:
    // Records what pScript reports (with strName before it) and sends.
    void watch(Script *pScript, const QString &strName)
    {
        QObject::connect(
            pScript, &Script::command, pScript,
            [this, strName](const Message &m) {
                if (m.m_strMetadata == QLatin1String("trace, donotcut"))
                    add(strName + QLatin1Char(':') + m.m_strPayload);
            },
            Qt::DirectConnection);
        QObject::connect(
            pScript, &Script::message, pScript,
            [this, strName](const Message &m) { add(strName + QLatin1Char(':') + m.m_strPayload); },
            Qt::DirectConnection);
    }
    QStringList lines() const
    {
        QMutexLocker locker(&m_mutex);
        return m_lLines;
    }
    // The milliseconds from the start of the record to the line, -1 before it came.
    qint64 at(const QString &strLine) const
    {
        QMutexLocker locker(&m_mutex);
        const qsizetype i = m_lLines.indexOf(strLine);
        return i < 0 ? -1 : m_lAtMs.at(i);
    }

private:
    void add(const QString &strLine)
    {
        QMutexLocker locker(&m_mutex);
        m_lLines.append(strLine);
        m_lAtMs.append(m_clock.elapsed());
    }

    mutable QMutex m_mutex;
    QStringList m_lLines;
    QList<qint64> m_lAtMs;
    QElapsedTimer m_clock = []() {
        QElapsedTimer clock;
        clock.start();
        return clock;
    }();
};

// A script host made, loaded and deleted in the calling thread.
std::unique_ptr<Script> loadedHost(const ScriptFixture &files)
{
    auto pScript = std::make_unique<Script>(nullptr, nullptr);
    pScript->readSettings(files.projectFile(), ScriptFixture::Group, files.dir());
    if (!pScript->load(nullptr, QString()))
        return nullptr;
    return pScript;
}

// Runs code in a host as the program's own "script" message does.
void runCode(Script &script, const QString &strCode)
{
    script.processMessage(
        Message(QStringLiteral("test"), QString(), QDateTime::currentDateTime(), strCode, QStringLiteral("script")));
}

} // namespace

class TestScriptWatchdog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void gate_data();
    void gate();
    void twoGates_data();
    void twoGates();
    void stopEndsABusyEntry();
    void endIsNamedOnce_data();
    void endIsNamedOnce();
    void endlessHookIsEnded();
    void timeoutNamesTheEntry_data();
    void timeoutNamesTheEntry();
    void computeHeavyFunctionEndsInTime();
    void endlessTopLevelRightAfterConstruction();
    void sleepingScriptIsLeftAlone();
    void triggeredLoopIsLeftAlone();
    void triggeredLoopInAScriptThreadIsLeftAlone();
    void nestedEntryKeepsTheOuterWatched();
    void endlessLoopInAScriptThread();
    void threadThatDoesNotSayWhereStillEnds();
    void oneThreadWatchesEveryHost();
    void endlessLoopEndsOnlyItsScript();
    void otherScriptInsideAWait_data();
    void otherScriptInsideAWait();
    void waitIsChargedOnlyForItsOwnCode_data();
    void waitIsChargedOnlyForItsOwnCode();
    void randomStepsKeepTheGateRules_data();
    void randomStepsKeepTheGateRules();
    void hostDeletedWhileArmed();
};

void TestScriptWatchdog::gate_data()
{
    // Steps: enter, leave (the innermost), arm (the watchdog reads the innermost entry),
    // expire (the watchdog's expiry for what it armed), check (the watchdog's timer
    // expires with the interval over), hold and release (the host holds the innermost
    // entry, and lets go of its last hold), drop (the engine goes).
    // Results: one character per leave, expire and check, 1 when it interrupted.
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
    QTest::newRow("held: no expiry interrupts it")
        << QStringList{"enter", "hold", "arm", "expire", "check", "release", "leave"} << "000" << false;
    QTest::newRow("released: watched again")
        << QStringList{"enter", "hold", "release", "check", "leave"} << "11" << false;
    QTest::newRow("held: an entry nested meanwhile is still watched")
        << QStringList{"enter", "hold", "enter", "check", "leave", "check", "release", "leave"} << "1100" << false;
    QTest::newRow("a hold while nothing runs holds no later entry")
        << QStringList{"hold", "enter", "check", "leave", "release"} << "11" << false;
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
    QList<quint64> lHolds;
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
        } else if (strStep == QLatin1String("check")) {
            bool bInterrupted = false;
            gate.check(0, &bInterrupted);
            strResults += bInterrupted ? QLatin1Char('1') : QLatin1Char('0');
        } else if (strStep == QLatin1String("hold")) {
            lHolds.append(gate.hold());
        } else if (strStep == QLatin1String("release")) {
            gate.release(lHolds.takeLast());
        } else if (strStep == QLatin1String("drop")) {
            gate.setEngine(nullptr);
        }
    }
    QTEST(strResults, "results");
    QTEST(engine.isInterrupted(), "interruptedAtEnd");
    QCOMPARE(gate.depth(), int(lEntries.size()));
}

void TestScriptWatchdog::twoGates_data()
{
    // Two scripts' gates in this thread. Steps: "A enter", "B leave" (its
    // innermost), "A check" (the watchdog's check with the interval given, 0
    // unless a number follows), "A hold", "A release", "sleep" (ms). Results:
    // one character per leave and check, 1 when it interrupted.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("results");
    QTest::newRow("the other script inside a wait runs on its own clock")
        << QStringList{"A enter", "B enter", "A check", "B check", "B leave", "A check", "A leave"} << "0111 1";
    QTest::newRow("the clock of the waiting script stands while the other runs")
        << QStringList{"A enter", "B enter", "sleep 1200", "A check 1000", "B leave", "A check 1000", "A leave"}
        << "000 0";
    QTest::newRow("and goes on with the time it had used")
        << QStringList{"A enter", "sleep 600", "B enter", "sleep 600", "B leave", "sleep 600", "A check 1000",
                       "A leave"}
        << "011";
    QTest::newRow("each script's own entries nest as ever")
        << QStringList{"A enter", "B enter", "A enter", "B check", "A check", "A leave", "A check", "B leave",
                       "A check", "A leave"}
        << "0110011";
    QTest::newRow("a hold of the waiting script outlasts the other's entry")
        << QStringList{"A enter", "A hold", "B enter", "B leave", "A check", "A release", "A check", "A leave"}
        << "0011";
    QTest::newRow("after the first left, the other's entry pauses nothing")
        << QStringList{"A enter", "A leave", "B enter", "B check", "B leave", "A enter", "A check", "A leave"}
        << "01111";
}

void TestScriptWatchdog::twoGates()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, results);
    QJSEngine engineA;
    QJSEngine engineB;
    WatchdogGate gateA;
    WatchdogGate gateB;
    gateA.setEngine(&engineA);
    gateB.setEngine(&engineB);
    QMap<QString, WatchdogGate *> gates{{QStringLiteral("A"), &gateA}, {QStringLiteral("B"), &gateB}};
    QMap<QString, QList<quint64>> entries;
    quint64 uHold = 0;
    QString strResults;
    for (const QString &strStep : std::as_const(steps)) {
        const QStringList lWords = strStep.split(u' ');
        if (lWords.first() == QLatin1String("sleep")) {
            QThread::msleep(lWords.at(1).toULong());
            continue;
        }
        const QString &strGate = lWords.first();
        WatchdogGate &gate = *gates.value(strGate);
        const QString &strWhat = lWords.at(1);
        if (strWhat == QLatin1String("enter")) {
            entries[strGate].append(gate.enter());
        } else if (strWhat == QLatin1String("leave")) {
            strResults += gate.leave(entries[strGate].takeLast()) ? QLatin1Char('1') : QLatin1Char('0');
        } else if (strWhat == QLatin1String("check")) {
            bool bInterrupted = false;
            gate.check(lWords.size() > 2 ? lWords.at(2).toInt() : 0, &bInterrupted);
            strResults += bInterrupted ? QLatin1Char('1') : QLatin1Char('0');
        } else if (strWhat == QLatin1String("hold")) {
            uHold = gate.hold();
        } else if (strWhat == QLatin1String("release")) {
            gate.release(uHold);
        }
    }
    QCOMPARE(strResults, results.remove(u' '));
    QCOMPARE(gateA.depth(), 0);
    QCOMPARE(gateB.depth(), 0);
    QVERIFY(!engineA.isInterrupted());
    QVERIFY(!engineB.isInterrupted());
}

void TestScriptWatchdog::stopEndsABusyEntry()
{
    // A script whose simulation is asked to stop: an entry that waits (restarts
    // its clock) goes on; one that runs on for the stop's grace ends the script,
    // long before the interval is up, and no later entry begins.
    QJSEngine engine;
    WatchdogGate gate;
    gate.setEngine(&engine);
    const auto pStop = std::make_shared<StopRequest>();
    gate.setStopRequest(pStop, QStringLiteral("Busy"));
    const quint64 uEntry = gate.enter();
    bool bInterrupted = false;
    QCOMPARE(gate.firstCheckInMs(1000), 1000);
    QVERIFY(gate.check(1000, &bInterrupted) > Thread::kStopGraceMs);
    pStop->request(QStringLiteral("the project is closing"));
    QCOMPARE(gate.firstCheckInMs(1000), Thread::kStopGraceMs);
    QVERIFY(gate.check(1000, &bInterrupted) <= Thread::kStopGraceMs);
    QVERIFY(!gate.isEnding());
    QThread::msleep(Thread::kStopGraceMs + 50);
    gate.restart();
    gate.check(1000, &bInterrupted);
    QVERIFY(!gate.isEnding());
    QThread::msleep(Thread::kStopGraceMs + 50);
    TraceCapture trace;
    gate.check(1000, &bInterrupted);
    QVERIFY(gate.isEnding());
    QVERIFY(engine.isInterrupted());
    QCOMPARE(trace.count(QStringLiteral("WatchdogGate: Busy: script ended, still running")), 1);
    gate.leave(uEntry);
    // Ended: the engine stays interrupted.
    QVERIFY(engine.isInterrupted());
}

void TestScriptWatchdog::endIsNamedOnce_data()
{
    // "check": the watchdog ends the busy entry after the stop's grace; "end":
    // the thread that gave up waiting for it ends it; "end unnamed": so does a
    // caller that gives no reason.
    QTest::addColumn<QStringList>("lEnds");
    QTest::addColumn<QString>("strNamed");
    QTest::newRow("the watchdog first") << QStringList{"check", "end", "end"} << "still running";
    QTest::newRow("the hand-shake first") << QStringList{"end", "check", "end"} << "gave up";
    QTest::newRow("without a reason first") << QStringList{"end unnamed", "end", "check"} << QString();
}

// However often and by whom a named script is ended, one line names it.
void TestScriptWatchdog::endIsNamedOnce()
{
    QFETCH(QStringList, lEnds);
    QFETCH(QString, strNamed);
    QJSEngine engine;
    WatchdogGate gate;
    gate.setEngine(&engine);
    const auto pStop = std::make_shared<StopRequest>();
    gate.setStopRequest(pStop, QStringLiteral("Busy"));
    pStop->request(QStringLiteral("the program is stopping"));
    const quint64 uEntry = gate.enter();
    QThread::msleep(Thread::kStopGraceMs + 50);
    TraceCapture trace;
    for (const QString &strEnd : std::as_const(lEnds)) {
        if (strEnd == QLatin1String("check")) {
            bool bInterrupted = false;
            gate.check(1000, &bInterrupted);
        } else {
            gate.end(strEnd == QLatin1String("end") ? QStringLiteral("the program gave up waiting for it") : QString());
        }
        QVERIFY(gate.isEnding());
        QVERIFY(engine.isInterrupted());
    }
    const int iNamed = trace.count(QStringLiteral("WatchdogGate: Busy: script ended"));
    QCOMPARE(iNamed, strNamed.isEmpty() ? 0 : 1);
    if (!strNamed.isEmpty())
        QCOMPARE(trace.count(strNamed), 1);
    gate.leave(uEntry);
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
    // It names the looping hook.
    QCOMPARE(fixture.errorReports(), QStringList{timeoutReport(fixture.dir(), {"start@main.js:1"})});
    QCOMPARE(trace.count(QStringLiteral("Watchdog::watchdogTimeout: throwError")), 1);
    // The thread goes on, and the next entry runs normally.
    NORVEX_TRY_VERIFY(bTimerFired);
    QVERIFY(fixture.run(QStringLiteral("so.sendMessage(after()); true;")));
    QCOMPARE(spiedPayloads(fixture.messages()), QStringList{"fine"});
    QCOMPARE(fixture.errorReports().size(), 1);
}

void TestScriptWatchdog::timeoutNamesTheEntry_data()
{
    QTest::addColumn<QString>("strMain");
    QTest::addColumn<QString>("strLib");
    // How the entry is made: "start" (the hook), "message" (a message "go"),
    // "script" (a script message whose payload is strCode), "request" (a callback
    // request for "spin"), "request in a wait" (the same while "start" sleeps).
    QTest::addColumn<QString>("strDrive");
    QTest::addColumn<QString>("strCode");
    // Where the report says the code ran, innermost first: the loop's line, or
    // its function's first line for a loop the engine keeps no position of (one
    // that calls nothing and touches only its own variables); and how often it
    // is reported (a function a script message names is reported by its call
    // and again by the message).
    QTest::addColumn<QStringList>("lStack");
    QTest::addColumn<int>("iReports");
    // What the script sent: an interrupted script catches nothing; the entry a
    // looping one ran inside goes on.
    QTest::addColumn<QStringList>("lSent");

    const QString strSpin = QStringLiteral("function spin() {\n  while (true) {}\n}\n");
    QTest::newRow("loop body") << "function start() {\n  var i = 0;\n  while (true) {\n    i++;\n  }\n}\n"
                               << QString() << "start" << QString() << QStringList{"start@main.js:1"} << 1
                               << QStringList();
    QTest::newRow("empty body, the condition calls")
        << "function start() {\n  var t0 = Date.now();\n  while (Date.now() - t0 < 10000) {}\n}\n"
        << QString() << "start" << QString() << QStringList{"start@main.js:3"} << 1 << QStringList();
    QTest::newRow("for without statements") << "function start() {\n  for (;;);\n}\n" << QString() << "start"
                                            << QString() << QStringList{"start@main.js:1"} << 1 << QStringList();
    QTest::newRow("for with an empty block") << "function start() { for (;;) {} }\n" << QString() << "start"
                                             << QString() << QStringList{"start@main.js:1"} << 1 << QStringList();
    QTest::newRow("one-line loop inside try")
        << "function start() {\n  try { while (true) {} } catch (e) { so.sendMessage('caught'); }\n}\n"
        << QString() << "start" << QString() << QStringList{"start@main.js:1"} << 1 << QStringList();
    // The loop stands in lib.js, called from main.js: named there, with the call.
    QTest::newRow("in a function of an included file")
        << "#include \"lib.js\"\nfunction start() {\n  spin();\n}\n"
        << "// helpers\nfunction spin() {\n  var n = 0;\n  while (true) {\n    n = Math.max(n, 1);\n  }\n}\n"
        << "start" << QString() << QStringList{"spin@lib.js:5", "start@main.js:3"} << 1 << QStringList();
    QTest::newRow("in a local loop of an included file")
        << "#include \"lib.js\"\nfunction start() {\n  spin();\n}\n"
        << "// helpers\nfunction spin() {\n  for (var i = 0; ; i++) {\n    i = i % 7;\n  }\n}\n"
        << "start" << QString() << QStringList{"spin@lib.js:2", "start@main.js:3"} << 1 << QStringList();
    QTest::newRow("a timer function an included file defines")
        << "#include \"lib.js\"\nfunction start() {\n  so.timerStartSingle(so.timerCreate('go', ''), 10);\n}\n"
        << "// helpers\nfunction go() {\n  var t0 = Date.now();\n  while (Date.now() - t0 < 10000) {}\n}\n"
        << "start" << QString() << QStringList{"go@lib.js:4"} << 1 << QStringList();
    QTest::newRow("a callback an included file assigns")
        << "#include \"lib.js\"\nso.setCallback('go', 'go');\n"
        << "var n = 0;\n\nvar go = function (t, s, p, m) {\n  for (;;) { n++; }\n};\n"
        << "message" << QString() << QStringList{"go@lib.js:4"} << 1 << QStringList();
    // Declarations are hoisted in order: the later one is the function called.
    QTest::newRow("the later of two definitions")
        << "function go() { return 1; }\n#include \"lib.js\"\nso.setCallback('go', 'go');\n"
        << "function go() {\n  for (;;) {}\n}\n"
        << "message" << QString() << QStringList{"go@lib.js:1"} << 1 << QStringList();
    QTest::newRow("in processMessage") << "function processMessage(t, s, p, m) {\n  while (true) {}\n}\n"
                                       << QString() << "message" << QString()
                                       << QStringList{"processMessage@main.js:1"} << 1 << QStringList();
    QTest::newRow("in a message callback") << "so.setCallback('go', 'spin');\n" + strSpin << QString() << "message"
                                           << QString() << QStringList{"spin@main.js:2"} << 1 << QStringList();
    QTest::newRow("in a function a script message names") << strSpin << QString() << "script"
                                                          << "spin" << QStringList{"spin@main.js:1"} << 2
                                                          << QStringList();
    // The evaluated code's own line, mapped as every position of the script.
    QTest::newRow("in code a script message runs") << strSpin << QString() << "script"
                                                   << "spin();" << QStringList{"spin@main.js:1", "%entry@main.js:1"}
                                                   << 1 << QStringList();
    QTest::newRow("in a callback request")
        << strSpin << QString() << "request" << QString() << QStringList{"spin@main.js:1"} << 1 << QStringList();
    QTest::newRow("in a timer") << "function start() {\n  so.timerStartSingle(so.timerCreate('spin', ''), 10);\n}\n"
            + strSpin << QString()
                                << "start" << QString() << QStringList{"spin@main.js:4"} << 1 << QStringList();
    QTest::newRow("at the loop's line in a timer")
        << "function start() {\n  so.timerStartSingle(so.timerCreate('tick', ''), 10);\n}\n"
           "function tick() {\n  var n = 0;\n  for (;;) {\n    n = Math.abs(n + 1);\n  }\n}\n"
        << QString() << "start" << QString() << QStringList{"tick@main.js:7"} << 1 << QStringList();
    // Nested waits: the loop runs inside the wait of another entry.
    QTest::newRow("in a timer inside a sleeping hook")
        << "function start() {\n  so.timerStartSingle(so.timerCreate('spin', ''), 10);\n  so.sleep(1500);\n"
           "  so.sendMessage('woke');\n}\n"
            + strSpin
        << QString() << "start" << QString() << QStringList{"spin@main.js:6", "start@main.js:3"} << 1
        << QStringList{"woke"};
    QTest::newRow("in a callback request inside a sleeping hook")
        << "function start() {\n  so.sleep(1500);\n  so.sendMessage('woke');\n}\n" + strSpin << QString()
        << "request in a wait" << QString() << QStringList{"spin@main.js:5", "start@main.js:2"} << 1
        << QStringList{"woke"};
}

void TestScriptWatchdog::timeoutNamesTheEntry()
{
    QFETCH(QString, strMain);
    QFETCH(QString, strLib);
    QFETCH(QString, strDrive);
    QFETCH(QString, strCode);
    QFETCH(QStringList, lStack);
    QFETCH(int, iReports);
    QFETCH(QStringList, lSent);
    ScriptFixture fixture;
    if (!strLib.isEmpty())
        QVERIFY(fixture.write(strLib, QStringLiteral("lib.js")));
    QVERIFY(fixture.load(strMain));
    Script &script = fixture.script();
    const auto request = [&script]() {
        script.emitSignalCallCallback(QStringLiteral("Caller"), QStringLiteral("spin"), {}, {}, false);
    };
    if (strDrive == QLatin1String("start")) {
        script.startSimulation();
    } else if (strDrive == QLatin1String("message")) {
        script.processMessage(Message(QStringLiteral("dev"), QString(), QDateTime::currentDateTime(),
                                      QStringLiteral("go"), QStringLiteral("rx")));
    } else if (strDrive == QLatin1String("script")) {
        script.processMessage(
            Message(QStringLiteral("dev"), QString(), QDateTime::currentDateTime(), strCode, QStringLiteral("script")));
    } else if (strDrive == QLatin1String("request")) {
        request();
    } else {
        // Runs inside the sleep of "start", which serves the thread's events.
        QTimer::singleShot(10, &script, request);
        script.startSimulation();
    }
    // A timer's entry runs from the event loop.
    NORVEX_TRY_COMPARE(fixture.errorReports().size(), iReports);
    for (const QString &strReport : fixture.errorReports())
        QCOMPARE(strReport, timeoutReport(fixture.dir(), lStack));
    QCOMPARE(spiedPayloads(fixture.messages()), lSent);
}

void TestScriptWatchdog::computeHeavyFunctionEndsInTime()
{
    // 1.2e7 steps of arithmetic take a plain engine a tenth to a fifth of the
    // watchdog's second on its first call; the script's engine is no slower.
    // The watchdog counts wall-clock time, which a starved machine stretches:
    // of three calls one is to end in time (an engine without its compiler
    // takes ten times as long, every call).
    ScriptFixture fixture;
    QVERIFY(fixture.load(
        lines({"function heavy(n) {", "  var s = 0;", "  for (var i = 0; i < n; i++) { s = (s + i * 7) % 1000003; }",
               "  return s;", "}", "function start() { so.sendMessage('sum ' + heavy(12000000)); }"})));
    QStringList lErrors;
    for (int iCall = 0; iCall < 3; ++iCall) {
        fixture.clearSpies();
        fixture.script().startSimulation();
        lErrors = fixture.errorReports();
        if (lErrors.isEmpty())
            break;
    }
    QCOMPARE(lErrors, QStringList());
    QCOMPARE(spiedPayloads(fixture.messages()),
             QStringList{QStringLiteral("sum ") + QString::number(heavySum(12000000), 'f', 0)});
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
    QCOMPARE(fixture.errorReports(), QStringList{timeoutReport(fixture.dir(), {"%entry@main.js:2"})});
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
    QVERIFY2(clock.elapsed() < scaledMs(300) + g_iEndedWithinMs, qPrintable(QString::number(clock.elapsed())));
    // The timer ran inside the sleep; the loop after it is still watched.
    QCOMPARE(fixture.value(QStringLiteral("ticks")).toInt(), 1);
    QVERIFY(fixture.messages().isEmpty());
    QCOMPARE(fixture.errorReports(), QStringList{timeoutReport(fixture.dir(), {"start@main.js:7"})});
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
    QCOMPARE(lReports, QStringList{timeoutReport(files.dir(), {"connect@main.js:1"})});
}

// A script thread that does not say where its code runs (the watchdog's ask
// blocked there) is interrupted all the same, after the bounded wait for its
// answer, and the report names the entry by the line that defines it.
void TestScriptWatchdog::threadThatDoesNotSayWhereStillEnds()
{
    ScriptFixture files;
    QVERIFY(files.write(lines({"function helper() { return 1; }", "function connect() {", "  var n = 0;",
                               "  while (true) { n += helper(); }", "}"})));
    ScriptThread thread;
    Script *pScript = thread.script();
    QStringList lReports;
    QObject::connect(
        pScript, &Script::command, pScript, [&lReports](const Message &m) { lReports.append(m.m_strPayload); },
        Qt::DirectConnection);
    thread.call([]() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGURG);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
    });
    QVERIFY(thread.loadScript(files.projectFile(), ScriptFixture::Group, files.dir()));
    QElapsedTimer clock;
    clock.start();
    thread.call([pScript]() { pScript->startDevice(); });
    QVERIFY2(clock.elapsed() < g_iEndedWithinMs, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(lReports, QStringList{timeoutReport(files.dir(), {"connect@main.js:2"})});
}

void TestScriptWatchdog::oneThreadWatchesEveryHost()
{
    // The watchdog of an earlier test has ended with its last host.
    NORVEX_TRY_COMPARE(watchdogThreads(), 0);
    const int iBefore = taskCount();
    // Hosts only: the fixture's own host is never entered.
    auto pFiles = std::make_unique<ScriptFixture>();
    const ScriptFixture &files = *pFiles;
    QVERIFY(files.write(lines({"var loaded = true;", "function spin() {", "  while (true) {}", "}"})));
    std::vector<std::unique_ptr<Script>> lHosts;
    for (int i = 0; i < 100; ++i) {
        lHosts.push_back(loadedHost(files));
        QVERIFY(lHosts.back());
    }
    // Each host has entered its engine: one thread watches them all, and no
    // other thread came with the hosts (one of an earlier test may have ended
    // meanwhile).
    QCOMPARE(watchdogThreads(), 1);
    QVERIFY2(taskCount() <= iBefore + 1,
             qPrintable(QStringLiteral("%1 threads, %2 before the hosts").arg(taskCount()).arg(iBefore)));

    // The first host and the last are watched alike.
    for (Script *pScript : {lHosts.front().get(), lHosts.back().get()}) {
        QSignalSpy commands(pScript, &Script::command);
        QElapsedTimer clock;
        clock.start();
        runCode(*pScript, QStringLiteral("spin();"));
        QVERIFY2(clock.elapsed() < g_iEndedWithinMs, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(clock.elapsed() >= 900);
        QCOMPARE(commands.size(), 1);
        QCOMPARE(spiedMessage(commands, 0).m_strPayload,
                 timeoutReport(files.dir(), {"spin@main.js:2", "%entry@main.js:1"}));
    }
    QCOMPARE(watchdogThreads(), 1);

    // The thread ends with the last host.
    lHosts.pop_back();
    QCOMPARE(watchdogThreads(), 1);
    lHosts.clear();
    pFiles.reset();
    NORVEX_TRY_COMPARE(watchdogThreads(), 0);
    // No thread left behind by the hosts (one of an earlier test may have
    // ended meanwhile).
    NORVEX_TRY_VERIFY2(taskCount() <= iBefore,
                       qPrintable(QStringLiteral("%1 threads, %2 before the hosts").arg(taskCount()).arg(iBefore)));
}

void TestScriptWatchdog::endlessLoopEndsOnlyItsScript()
{
    // Hosts in three threads of their own beside one in this thread: one loops
    // endlessly, one starts a long but shorter loop while the first is half
    // through, one keeps the watchdog quiet for two and a half intervals, and this
    // thread's host runs a short entry every 10 ms throughout.
    HostRecord record;
    ScriptFixture looper;
    QVERIFY(looper.write(lines({"function start() {", "  so.sendMessage('looping');", "  while (true) {}", "}"})));
    ScriptFixture late;
    QVERIFY(late.write(lines({"function start() {", "  var t0 = Date.now();", "  while (Date.now() - t0 < 600) {}",
                              "  so.sendMessage('done');", "}"})));
    ScriptFixture keeper;
    QVERIFY(keeper.write(lines({"function start() {", "  var t0 = Date.now();",
                                "  while (Date.now() - t0 < 2500) { so.triggerWatchdog(); }",
                                "  so.sendMessage('done');", "}"})));
    ScriptFixture ticker;
    QVERIFY(ticker.load(lines({"var ticks = 0;", "function tick() { ticks++; }", "function start() {",
                               "  so.timerStartCyclic(so.timerCreate('tick', ''), 10);", "}"})));
    record.watch(&ticker.script(), QStringLiteral("ticker"));
    ticker.script().startSimulation();

    ScriptThread looperThread;
    ScriptThread lateThread;
    ScriptThread keeperThread;
    const QList<std::tuple<QString, ScriptThread *, const ScriptFixture *>> lHosts{
        {QStringLiteral("looper"), &looperThread, &looper},
        {QStringLiteral("late"), &lateThread, &late},
        {QStringLiteral("keeper"), &keeperThread, &keeper}};
    for (const auto &[strName, pThread, pFiles] : lHosts) {
        record.watch(pThread->script(), strName);
        QVERIFY(pThread->loadScript(pFiles->projectFile(), ScriptFixture::Group, pFiles->dir()));
    }
    Script *pKeeper = keeperThread.script();
    keeperThread.post([pKeeper]() { pKeeper->startSimulation(); });
    Script *pLooper = looperThread.script();
    looperThread.post([pLooper]() { pLooper->startSimulation(); });
    NORVEX_TRY_VERIFY(record.at(QStringLiteral("looper:looping")) >= 0);
    const int iTicksAtLoop = ticker.value(QStringLiteral("ticks")).toInt();
    // Half the looper's interval on.
    QTest::qWait(500);
    Script *pLate = lateThread.script();
    lateThread.post([pLate]() { pLate->startSimulation(); });

    // Its loop calls nothing: the engine's last position is the send before it.
    const QString strLooperReport = QStringLiteral("looper:") + timeoutReport(looper.dir(), {"start@main.js:2"});
    NORVEX_TRY_VERIFY(record.at(strLooperReport) >= 0);
    const qint64 iLoopedMs = record.at(strLooperReport) - record.at(QStringLiteral("looper:looping"));
    QVERIFY2(iLoopedMs >= 900 && iLoopedMs < g_iEndedWithinMs, qPrintable(QString::number(iLoopedMs)));
    // This thread's host ran its entries while the other looped.
    QVERIFY(ticker.value(QStringLiteral("ticks")).toInt() > iTicksAtLoop);

    NORVEX_TRY_VERIFY(record.at(QStringLiteral("late:done")) >= 0);
    NORVEX_TRY_VERIFY(record.at(QStringLiteral("keeper:done")) >= 0);
    // Only the looper was ended.
    QCOMPARE(record.lines().filter(QStringLiteral("Error")), QStringList{strLooperReport});
    QVERIFY(ticker.errorReports().isEmpty());
}

void TestScriptWatchdog::otherScriptInsideAWait_data()
{
    QTest::addColumn<QString>("strInner");
    // What the inner script's message sends, "" for nothing.
    QTest::addColumn<QString>("strInnerSent");
    QTest::newRow("sleeps 1.5 s") << "so.sleep(1500);" << "slept";
    QTest::newRow("sleeps 5 s") << "so.sleep(5000);" << "slept";
    QTest::newRow("loops endlessly") << "while (true) {}" << "";
}

// Script A waits 5 s in a sleep loop; inside its wait script B (of the same
// thread) handles a message: B's sleep never ends A's wait, and an endless loop
// of B's is ended and named as B's.
void TestScriptWatchdog::otherScriptInsideAWait()
{
    QFETCH(QString, strInner);
    QFETCH(QString, strInnerSent);
    ScriptFixture outer;
    QVERIFY(outer.load(lines({"function start() {", "  var end = Date.now() + 5000;", "  try {",
                              "    while (Date.now() < end) so.sleep(10);", "    so.sendMessage('waited');",
                              "  } catch (e) {", "    so.sendMessage('caught ' + e);", "  }", "}"})));
    ScriptFixture inner;
    QVERIFY(inner.load(QStringLiteral("function processMessage(t, s, p, m) {\n  %1\n  so.sendMessage('slept');\n}\n")
                           .arg(strInner)));
    Script &innerScript = inner.script();
    QTimer::singleShot(100, &innerScript, [&innerScript]() {
        innerScript.processMessage(Message(QStringLiteral("dev"), QString(), QDateTime::currentDateTime(),
                                           QStringLiteral("go"), QStringLiteral("rx")));
    });
    outer.script().startSimulation();
    QCOMPARE(spiedPayloads(outer.messages()), QStringList{"waited"});
    QCOMPARE(outer.errorReports(), QStringList());
    QCOMPARE(spiedPayloads(inner.messages()), strInnerSent.isEmpty() ? QStringList() : QStringList{strInnerSent});
    QCOMPARE(inner.errorReports(), strInnerSent.isEmpty()
                                       ? QStringList{timeoutReport(inner.dir(), {"processMessage@main.js:1"})}
                                       : QStringList());
}

void TestScriptWatchdog::waitIsChargedOnlyForItsOwnCode_data()
{
    QTest::addColumn<QString>("strMain");
    // When other work of the thread (not script code) begins after the start, in ms.
    QTest::addColumn<int>("iWorkAtMs");
    QTest::addColumn<QStringList>("lSent");
    // Where a timeout report says the code ran (timeoutReport); none for none.
    QTest::addColumn<QStringList>("lStack");

    QTest::newRow("a sleep serving other work")
        << "function start() {\n  so.sleep(2500);\n  so.sendMessage('woke');\n}\n" << 100 << QStringList{"woke"}
        << QStringList();
    QTest::newRow("triggerWatchdog serving other work")
        << "function start() {\n  var t0 = Date.now();\n  while (Date.now() - t0 < 2500) so.triggerWatchdog();\n"
           "  so.sendMessage('done');\n}\n"
        << 100 << QStringList{"done"} << QStringList();
    QTest::newRow("the sleep of a nested timer serving other work")
        << "function start() {\n  so.timerStartSingle(so.timerCreate('inner', ''), 10);\n  so.sleep(3500);\n"
           "  so.sendMessage('woke');\n}\n"
           "function inner() {\n  so.sleep(2500);\n  so.sendMessage('inner woke');\n}\n"
        << 300 << QStringList{"inner woke", "woke"} << QStringList();
    // The clock runs again for its own code after the wait. The loop calls
    // nothing: the engine's last position in the function is the sleep's line.
    QTest::newRow("its own loop after the wait is still watched")
        << "function start() {\n  so.sleep(2000);\n  while (true) {}\n}\n" << 100 << QStringList()
        << QStringList{"start@main.js:2"};
    // A nested entry's own loop is ended and named; the work after it runs
    // inside the outer sleep, which is not charged for it.
    QTest::newRow("a nested loop, then other work inside the outer sleep")
        << "function start() {\n  so.timerStartSingle(so.timerCreate('spin', ''), 10);\n  so.sleep(4000);\n"
           "  so.sendMessage('woke');\n}\n"
           "function spin() {\n  while (true) {}\n}\n"
        << 100 << QStringList{"woke"} << QStringList{"spin@main.js:6", "start@main.js:3"};
}

// Other work of the script's thread (an item's, say) runs 1.5 s inside a wait
// of the script: the waiting entry is not charged for it, while every entry's
// own code stays watched.
void TestScriptWatchdog::waitIsChargedOnlyForItsOwnCode()
{
    QFETCH(QString, strMain);
    QFETCH(int, iWorkAtMs);
    QFETCH(QStringList, lSent);
    QFETCH(QStringList, lStack);
    ScriptFixture fixture;
    QVERIFY(fixture.load(strMain));
    bool bWorked = false;
    QTimer::singleShot(iWorkAtMs, &fixture.script(), [&bWorked]() {
        // Longer than the watchdog's interval; a loaded machine only makes it longer.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 1500) {
        }
        bWorked = true;
    });
    fixture.script().startSimulation();
    NORVEX_TRY_VERIFY(bWorked);
    NORVEX_TRY_COMPARE(spiedPayloads(fixture.messages()), lSent);
    QCOMPARE(fixture.errorReports(),
             lStack.isEmpty() ? QStringList() : QStringList{timeoutReport(fixture.dir(), lStack)});
}

void TestScriptWatchdog::randomStepsKeepTheGateRules_data()
{
    QTest::addColumn<uint>("uSeed");
    for (uint uSeed = 1; uSeed <= 200; ++uSeed)
        QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(uSeed))) << uSeed;
}

// Two scripts' gates in one thread, driven by random steps as their hosts drive
// them: entries of either script nest in any order, a host holds only its own
// innermost entry (a wait of the code on top) and lets go before anything below
// returns, and an interrupted entry unwinds at once. Against a model: a check
// interrupts exactly the checked gate's innermost entry when no hold is on it
// and no entry of the other script runs inside it, and only once; the entry
// that leaves is told whether it was interrupted; each engine is interrupted
// just while an interrupted entry of its own still runs.
void TestScriptWatchdog::randomStepsKeepTheGateRules()
{
    QFETCH(uint, uSeed);
    QRandomGenerator random(uSeed);
    QJSEngine engines[2];
    WatchdogGate gates[2];
    for (int g = 0; g < 2; ++g)
        gates[g].setEngine(&engines[g]);
    // The thread's stack: entries and holds, of either gate, innermost last.
    struct Frame
    {
        int iGate;
        bool bHold;
        quint64 uSerial;
        bool bInterrupted;
    };
    QList<Frame> lStack;
    QStringList lSteps;
    const auto innermostEntry = [&lStack](int iGate) -> qsizetype {
        for (qsizetype i = lStack.size() - 1; i >= 0; --i) {
            if (!lStack.at(i).bHold && lStack.at(i).iGate == iGate)
                return i;
        }
        return -1;
    };
    const auto entries = [&lStack](int iGate) {
        return int(std::count_if(lStack.cbegin(), lStack.cend(),
                                 [iGate](const Frame &f) { return !f.bHold && f.iGate == iGate; }));
    };
    for (int iStep = 0; iStep < 80; ++iStep) {
        const int iGate = int(random.bounded(2));
        const uint uWhat = random.bounded(100);
        const QString strWhere = QStringLiteral("seed %1, steps: %2").arg(uSeed).arg(lSteps.join(u' '));
        if (uWhat < 30 || lStack.isEmpty()) {
            lStack.append(Frame{iGate, false, gates[iGate].enter(), false});
            lSteps << QStringLiteral("%1enter").arg(QLatin1Char('A' + iGate));
        } else if (uWhat < 45) {
            // A wait of the code on top: held by that code's own gate.
            qsizetype iTop = lStack.size() - 1;
            while (iTop >= 0 && lStack.at(iTop).bHold)
                --iTop;
            if (iTop < 0)
                continue;
            const int iOwner = lStack.at(iTop).iGate;
            const quint64 uHeld = gates[iOwner].hold();
            QVERIFY2(uHeld == lStack.at(iTop).uSerial, qPrintable(strWhere));
            lStack.append(Frame{iOwner, true, uHeld, false});
            lSteps << QStringLiteral("%1hold").arg(QLatin1Char('A' + iOwner));
        } else if (uWhat < 75) {
            const Frame top = lStack.takeLast();
            if (top.bHold) {
                gates[top.iGate].release(top.uSerial);
                lSteps << QStringLiteral("%1release").arg(QLatin1Char('A' + top.iGate));
            } else {
                const bool bInterrupted = gates[top.iGate].leave(top.uSerial);
                lSteps << QStringLiteral("%1leave").arg(QLatin1Char('A' + top.iGate));
                QVERIFY2(bInterrupted == top.bInterrupted, qPrintable(strWhere));
            }
        } else {
            // The model: the innermost entry of the gate, no hold on it, no
            // entry of the other gate above it, not interrupted yet.
            const qsizetype iEntry = innermostEntry(iGate);
            bool bExpected = iEntry >= 0 && !lStack.at(iEntry).bInterrupted;
            for (qsizetype i = iEntry + 1; bExpected && i < lStack.size(); ++i) {
                if (!lStack.at(i).bHold || lStack.at(i).iGate == iGate)
                    bExpected = false;
            }
            bool bInterrupted = false;
            gates[iGate].check(0, &bInterrupted);
            lSteps << QStringLiteral("%1check").arg(QLatin1Char('A' + iGate));
            QVERIFY2(bInterrupted == bExpected, qPrintable(strWhere));
            if (bInterrupted) {
                lStack[iEntry].bInterrupted = true;
                // The interrupted code unwinds: its entry is on top (holds of the
                // other gate cannot sit above it), and leaves.
                QVERIFY2(iEntry == lStack.size() - 1, qPrintable(strWhere));
                QVERIFY2(engines[iGate].isInterrupted(), qPrintable(strWhere));
                const Frame top = lStack.takeLast();
                QVERIFY2(gates[iGate].leave(top.uSerial), qPrintable(strWhere));
                lSteps << QStringLiteral("%1leave").arg(QLatin1Char('A' + iGate));
            }
        }
        for (int g = 0; g < 2; ++g) {
            QVERIFY2(gates[g].depth() == entries(g), qPrintable(strWhere));
            QVERIFY2(!engines[g].isInterrupted(), qPrintable(strWhere));
        }
    }
    while (!lStack.isEmpty()) {
        const Frame top = lStack.takeLast();
        if (top.bHold)
            gates[top.iGate].release(top.uSerial);
        else
            gates[top.iGate].leave(top.uSerial);
    }
    QCOMPARE(gates[0].depth(), 0);
    QCOMPARE(gates[1].depth(), 0);
}

void TestScriptWatchdog::hostDeletedWhileArmed()
{
    ScriptFixture files;
    QVERIFY(files.write(lines({"function spin(ms) {", "  var t0 = Date.now();", "  while (Date.now() - t0 < ms) {}",
                               "}", "function loop() {", "  while (true) {}", "}"})));
    // Hosts that go right after an entry, their watch still to come.
    for (int i = 0; i < 50; ++i) {
        std::unique_ptr<Script> pScript = loadedHost(files);
        QVERIFY(pScript);
        runCode(*pScript, QStringLiteral("spin(1);"));
    }
    // Hosts in four threads that go just as their entry's time is up, so that the
    // watchdog's check and the end of the host meet.
    std::vector<std::unique_ptr<QThread>> lThreads;
    std::atomic<int> iMade{0};
    for (int iThread = 0; iThread < 4; ++iThread) {
        lThreads.emplace_back(QThread::create([&files, &iMade, iThread]() {
            for (int iRound = 0; iRound < 3; ++iRound) {
                std::unique_ptr<Script> pScript = loadedHost(files);
                if (!pScript)
                    return;
                ++iMade;
                runCode(*pScript, QStringLiteral("spin(%1);").arg(985 + 10 * iThread + iRound));
            }
        }));
        lThreads.back()->start();
    }
    for (const std::unique_ptr<QThread> &pThread : lThreads)
        QVERIFY(pThread->wait(testDeadlineMs()));
    QCOMPARE(iMade.load(), 12);

    // The watchdog still watches a new host after every one of them is due.
    std::unique_ptr<Script> pScript = loadedHost(files);
    QVERIFY(pScript);
    QSignalSpy commands(pScript.get(), &Script::command);
    runCode(*pScript, QStringLiteral("loop();"));
    QCOMPARE(commands.size(), 1);
    QCOMPARE(spiedMessage(commands, 0).m_strPayload,
             timeoutReport(files.dir(), {"loop@main.js:5", "%entry@main.js:1"}));
}

QTEST_MAIN(TestScriptWatchdog)
#include "tst_scriptwatchdog.moc"
