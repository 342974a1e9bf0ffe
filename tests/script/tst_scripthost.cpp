// The script host: settings, loading, hooks, the message entries, timers, callback
// registrations and callback requests.

#include "scriptfixture.h"
#include "scriptthread.h"

#include "common/deadline.h"
#include "common/recordingitem.h"
#include "common/testfiles.h"
#include "common/tracecapture.h"
#include "configview/callbacktarget.h"
#include "core/deliverypass.h"
#include "core/roadstate.h"
#include "core/routingroad.h"
#include "script/sendgate.h"

#include <QDeadlineTimer>
#include <QTest>

#include <atomic>
#include <thread>

namespace {

const QDateTime g_tStamp(QDate(2024, 1, 2), QTime(10, 20, 30, 456));

// Source and time are the same for each message made here, which is why the expected texts of the
// dispatch tests carry "|src|" and one fixed time. Tests that vary them build their Message
// directly.
Message stamped(const QString &strPayload, const QString &strMetadata)
{
    return Message(QStringLiteral("src"), QString(), g_tStamp, strPayload, strMetadata);
}

// Needs a loaded script that defines the global array "seen", as the tests get from dispatch.js.
// The calls are joined with '#', the sign the expected texts use between two calls, so payloads in
// those tables must do without it.
QString seen(const ScriptFixture &fixture)
{
    return fixture.value(QStringLiteral("seen.join('#')")).toString();
}

} // namespace

// Qt Test runs each private slot as a test and fills its table from the slot of the same name with
// "_data" added, so a pair has to be renamed together. Every test builds its own fixture; engine,
// timers and registrations don't carry over from one test or table row to the next.
class TestScriptHost : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readSettings_data();
    void readSettings();
    void loadSetsGlobals();
    void loadFailures_data();
    void loadFailures();
    void reloadReplacesEngine();
    void registerObject();

    void hooksRunInOrder();
    void simulationHooksRunEveryTime();
    void hooksWithoutFunctionsAreQuiet();
    void errorInConnect();
    void hooksWithoutEngine();

    void commandEvaluatesScriptMetadata_data();
    void commandEvaluatesScriptMetadata();
    void scriptMessages_data();
    void scriptMessages();
    void callbackDispatch_data();
    void callbackDispatch();
    void timeTextsAsQtWritesThem_data();
    void timeTextsAsQtWritesThem();
    void processMessageResult_data();
    void processMessageResult();
    void processMessageAsTheGlobalIsNow_data();
    void processMessageAsTheGlobalIsNow();
    void argumentsOverASequence_data();
    void argumentsOverASequence();
    void sentMessagesCarryTheTime();
    void sendsHeldForThePass_data();
    void sendsHeldForThePass();
    void heldSendsGoWhileASendWaits();
    void heldRunsHandOnWhatTheyCannotFold();
    void heldValuesOutliveCollections();

    void singleShotTimerRunsOnce();
    void cyclicTimerRunsUntilStopped();
    void timerIds();
    void timerRemovingItselfWhileRunning();
    void timersEndWithStopDevice();
    void timerErrorsAreReported();

    void callbackIds();
    void callbacksByMetadata();
    void callbackRequests_data();
    void callbackRequests();
    void callbackRequestCrossesIntoTheScriptThread();
    void callDepthFitsTheThreadsStack_data();
    void callDepthFitsTheThreadsStack();
};

// ----------------------------------------------------------------- settings

void TestScriptHost::readSettings_data()
{
    // The keys are laid over what the fixture writes by itself: the first row passes none and
    // still gets main.js and SimObject1. A row that wants a default gone must set the key to an
    // empty text. The "file" column holds what follows the project directory, its slash included.
    QTest::addColumn<QVariantMap>("keys");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("debugger");
    QTest::addColumn<bool>("intermediate");
    QTest::newRow("relative FileName joins the project directory") << QVariantMap() << "/main.js" << "SimObject1"
                                                                   << false << false;
    // Directory and slash go in front without a look at the name, so "/abs/x.js" ends up with two
    // slashes after the directory.
    QTest::newRow("absolute FileName is prefixed all the same")
        << QVariantMap{{"FileName", "/abs/x.js"}} << "//abs/x.js" << "SimObject1" << false << false;
    QTest::newRow("ScriptFileName when FileName is empty")
        << QVariantMap{{"FileName", ""}, {"ScriptFileName", "w.js"}} << "/w.js" << "SimObject1" << false << false;
    // FileName isn't among the keys here, so the fixture's main.js stands beside w.js and has to
    // win.
    QTest::newRow("FileName wins over ScriptFileName")
        << QVariantMap{{"ScriptFileName", "w.js"}} << "/main.js" << "SimObject1" << false << false;
    // With FileName emptied and no ScriptFileName the name part is empty, and the path is the
    // directory plus "/". Reading the settings doesn't fail on that.
    QTest::newRow("neither name gives the directory and a slash")
        << QVariantMap{{"FileName", ""}} << "/" << "SimObject1" << false << false;
    QTest::newRow("title and flags")
        << QVariantMap{{"Title", "Sim"}, {"StartDebugger", true}, {"WriteIntermediateFiles", true}} << "/main.js"
        << "Sim" << true << true;
}

void TestScriptHost::readSettings()
{
    QFETCH(QVariantMap, keys);
    QFETCH(QString, file);
    ScriptFixture fixture(keys);
    TraceCapture trace;
    // The capture has to exist before this call, since the trace line checked at the end is
    // written while the settings are read.
    fixture.script().readSettings(fixture.projectFile(), ScriptFixture::Group, fixture.dir());
    QCOMPARE(fixture.script().scriptFileName(), fixture.dir() + file);
    QTEST(fixture.script().title(), "title");
    QTEST(fixture.script().startDebugger(), "debugger");
    QTEST(fixture.script().writeIntermediateFiles(), "intermediate");
    QVERIFY(trace.contains(QStringLiteral("Script::readSettings: m_strScriptFileName=") + fixture.dir() + file));
}

// ------------------------------------------------------------------- loading

void TestScriptHost::loadSetsGlobals()
{
    ScriptFixture fixture;
    QObject extra;
    extra.setObjectName(QStringLiteral("extra"));
    // The script reads both globals in its top-level code, while load() is still running. They
    // therefore have to be set before the text is evaluated; setting them afterwards would leave
    // "undefined" in the first and an error in the second.
    QVERIFY(fixture.write(QStringLiteral("var seenSo = typeof so.sendMessage;\nvar seenTo = to.objectName;\n")));
    QVERIFY(fixture.load(&extra, QStringLiteral("to")));
    QCOMPARE(fixture.value(QStringLiteral("seenSo")).toString(), QStringLiteral("function"));
    QCOMPARE(fixture.value(QStringLiteral("seenTo")).toString(), QStringLiteral("extra"));
    // Owner's operations are no script functions.
    QCOMPARE(fixture.value(QStringLiteral("typeof so.load")).toString(), QStringLiteral("undefined"));
    QCOMPARE(fixture.value(QStringLiteral("typeof so.processMessage")).toString(), QStringLiteral("undefined"));
    // The text is kept exactly as it stands in the file, the last newline included.
    QCOMPARE(fixture.script().scriptText(), QStringLiteral("var seenSo = typeof so.sendMessage;\nvar seenTo = to.objectName;\n"));
    QVERIFY(fixture.commands().isEmpty());
}

void TestScriptHost::loadFailures_data()
{
    QTest::addColumn<QString>("text"); // null: no file; "fifo": a named pipe; "/dev/zero": a link to it
    QTest::addColumn<QString>("trace");
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("soType");
    // A null QString writes no file, while an empty one would write an empty script. The
    // "undefined" in the last column shows that a load which can't read its file stops before the
    // globals are set.
    QTest::newRow("missing file: traced, no globals") << QString() << "could not open %DIR%/main.js" << QString()
                                                      << "undefined";
    // The throw stands on the third line, after one statement and an empty line, hence ":3" in the
    // report. "so" is an object here because the globals are set before the code runs, and an
    // error in the code doesn't take them back.
    QTest::newRow("error in the top-level code: reported with its line")
        << "var before = 1;\n\nthrow new Error('top');\nvar after = 2;\n" << QString()
        << "\nError: top\n%entry@%DIR%/main.js:3" << "object";
    // Opening a pipe for reading can block until someone opens it for writing, so the kind of file
    // has to be looked at before it is opened in the plain way. The row would hang, not fail, if
    // that order were lost.
    QTest::newRow("a named pipe nobody writes: refused at once, traced")
        << "fifo"
        << "%DIR%/main.js is a named pipe, not a regular file" << QString() << "undefined";
    // The device has no end, so reading it whole would go on until memory runs out. It is reached
    // through a link, which shows that the kind of the link's target decides.
    QTest::newRow("an endless device: refused, traced")
        << "/dev/zero"
        << "%DIR%/main.js is a character device, not a regular file" << QString() << "undefined";
}

void TestScriptHost::loadFailures()
{
    QFETCH(QString, text);
    QFETCH(QString, trace);
    QFETCH(QString, report);
    ScriptFixture fixture;
    // The pipe and the link are put where main.js is expected, so load() meets them under the
    // ordinary script name.
    const QString strFile = fixture.path(QStringLiteral("main.js"));
    if (text == QLatin1String("fifo"))
        QVERIFY(makeNamedPipe(strFile));
    else if (text == QLatin1String("/dev/zero"))
        QVERIFY(QFile::link(text, strFile));
    else if (!text.isNull())
        QVERIFY(fixture.write(text));
    TraceCapture capture;
    QVERIFY(!fixture.load());
    QTEST(fixture.value(QStringLiteral("typeof so")).toString(), "soType");
    if (!trace.isEmpty()) {
        // replace() changes "trace" itself, not a copy. The next check relies on it: it looks for
        // the text with the directory already filled in, so the two lines can't be swapped.
        QCOMPARE(fixture.traces(), QStringList{trace.replace(QStringLiteral("%DIR%"), fixture.dir())});
        QVERIFY(capture.contains(QStringLiteral("Script::load: ") + trace));
    }
    if (!report.isEmpty()) {
        // The whole list is compared, so a second report of the same error would fail the test as
        // well.
        QCOMPARE(fixture.errorReports(), QStringList{report.replace(QStringLiteral("%DIR%"), fixture.dir())});
        QVERIFY(capture.contains(QStringLiteral("Script::startDevice: error on ctor")));
        // What ran before the error stays defined.
        QCOMPARE(fixture.value(QStringLiteral("before")).toInt(), 1);
    }
}

void TestScriptHost::reloadReplacesEngine()
{
    ScriptFixture fixture;
    QVERIFY(fixture.load(QStringLiteral("var a = 1;\n")));
    // The second load goes to the same file name. That "a" is gone afterwards shows that the new
    // script doesn't run in the old one's global object.
    QVERIFY(fixture.load(QStringLiteral("var b = 2;\n")));
    QCOMPARE(fixture.value(QStringLiteral("typeof a")).toString(), QStringLiteral("undefined"));
    QCOMPARE(fixture.value(QStringLiteral("b")).toInt(), 2);
    // A load that fails still takes the earlier script away: neither its variables nor the host
    // object can be found afterwards. The old script doesn't go on running behind a failed reload.
    QVERIFY(QFile::remove(fixture.path(QStringLiteral("main.js"))));
    QVERIFY(!fixture.load());
    QCOMPARE(fixture.value(QStringLiteral("typeof so")).toString(), QStringLiteral("undefined"));
    QCOMPARE(fixture.value(QStringLiteral("typeof b")).toString(), QStringLiteral("undefined"));
}

void TestScriptHost::registerObject()
{
    ScriptFixture fixture;
    QObject form;
    form.setObjectName(QStringLiteral("form"));
    // Without an engine the call has nothing to set the object on. It must neither crash nor
    // create an engine, which the next line checks.
    fixture.script().registerObject(&form, QStringLiteral("ui"));
    QVERIFY(!fixture.script().engine());
    QVERIFY(fixture.load(QStringLiteral("\n")));
    // An empty name and a null object are both passed over. The null one leaves its name
    // undefined, so a script can test for it with typeof.
    fixture.script().registerObject(&form, QString());
    fixture.script().registerObject(nullptr, QStringLiteral("none"));
    // The value read below rests on this call, made with an engine in place. The test doesn't tell
    // whether the registration made before the load would have been enough.
    fixture.script().registerObject(&form, QStringLiteral("ui"));
    QCOMPARE(fixture.value(QStringLiteral("ui.objectName")).toString(), QStringLiteral("form"));
    QCOMPARE(fixture.value(QStringLiteral("typeof none")).toString(), QStringLiteral("undefined"));
}

// --------------------------------------------------------------------- hooks

void TestScriptHost::hooksRunInOrder()
{
    ScriptFixture fixture;
    QVERIFY(fixture.copyData(QStringLiteral("hooks.js")));
    QVERIFY(fixture.load());
    // Captured from here on, so that the lines written by load() stay out of the list compared
    // below.
    TraceCapture trace;
    fixture.script().startDevice();
    fixture.script().startSimulation();
    fixture.script().stopSimulation();
    // The timer is there to be cleared: without it the count of 0 after stopDevice() would prove
    // nothing. Being the first, it gets id 0.
    QVERIFY(fixture.script().timerCreate(QStringLiteral("tick"), QString()) == 0);
    fixture.script().stopDevice();
    QCOMPARE(fixture.value(QStringLiteral("calls.join()")).toString(), QStringLiteral("connect,start,stop,disconnect"));
    // The complete list of lines with "Script::" is compared, in order. A new trace line in one of
    // these calls, or another wording, has to be entered here as well.
    QCOMPARE(trace.linesContaining(QStringLiteral("Script::")),
             (QStringList{"Script::startDevice: SimObject1", "Script::startDevice: execute connect",
                          "Script::startDevice: connected: SimObject1", "Script::startSimulation",
                          "Script::startSimulation: finished", "Script::stopSimulation",
                          "Script::stopSimulation: finished", "Script::stopDevice", "Script::stopDevice: finished"}));
    // The engine stays; timers and the text go.
    QCOMPARE(fixture.script().timers().count(), 0);
    // The hook called next still runs although the text is empty, because the functions live in
    // the engine and not in the text. It adds the fifth entry to the four recorded before.
    QVERIFY(fixture.script().scriptText().isEmpty());
    fixture.script().startSimulation();
    QCOMPARE(fixture.value(QStringLiteral("calls.length")).toInt(), 5);
}

void TestScriptHost::simulationHooksRunEveryTime()
{
    // The host keeps no notion of a running simulation that could swallow a call. Five calls give
    // five entries in the order made, so a script has to cope itself with a stop that had no
    // start.
    ScriptFixture fixture;
    QVERIFY(fixture.copyData(QStringLiteral("hooks.js")));
    QVERIFY(fixture.load());
    // A stop without a start, a second start, a second stop: each runs its hook.
    fixture.script().stopSimulation();
    fixture.script().startSimulation();
    fixture.script().startSimulation();
    fixture.script().stopSimulation();
    fixture.script().stopSimulation();
    QCOMPARE(fixture.value(QStringLiteral("calls.join()")).toString(), QStringLiteral("stop,start,start,stop,stop"));
}

void TestScriptHost::hooksWithoutFunctionsAreQuiet()
{
    ScriptFixture fixture;
    // Covers both ways a hook can be lacking: "connect" exists but is a number, the other three
    // names aren't defined. Neither counts as an error, so no report is sent.
    QVERIFY(fixture.load(QStringLiteral("var connect = 3;\n")));
    fixture.script().startDevice();
    fixture.script().startSimulation();
    fixture.script().stopSimulation();
    fixture.script().stopDevice();
    QVERIFY(fixture.commands().isEmpty());
}

void TestScriptHost::errorInConnect()
{
    ScriptFixture fixture;
    QVERIFY(fixture.load(QStringLiteral("function connect() {\n  missing();\n}\n")));
    TraceCapture trace;
    fixture.script().startDevice();
    QVERIFY(trace.contains(QStringLiteral("Script::startDevice: error on connect")));
    // The "connected" line is written when the hook has run through. After an error it must stay
    // out, or the trace would claim a connection that the script didn't finish making.
    QVERIFY(!trace.contains(QStringLiteral("Script::startDevice: connected:")));
    QCOMPARE(fixture.errorReports().size(), 1);
    // The report begins with a newline, then the error's own text, then the stack with file and
    // line. The stack is checked loosely, with contains(), since what surrounds the position isn't
    // the matter of this test.
    QVERIFY(fixture.errorReports().first().startsWith(QStringLiteral("\nReferenceError: missing is not defined\n")));
    QVERIFY(fixture.errorReports().first().contains(fixture.path(QStringLiteral("main.js")) + QStringLiteral(":2")));
}

void TestScriptHost::hooksWithoutEngine()
{
    ScriptFixture fixture;
    TraceCapture trace;
    // Nothing has been loaded, so there is no script to ask. startDevice() still reports itself
    // connected, a message counts as not handled, and a command that would be evaluated is dropped
    // without a report.
    fixture.script().startDevice();
    fixture.script().stopDevice();
    QVERIFY(trace.contains(QStringLiteral("Script::startDevice: connected:")));
    QVERIFY(!fixture.script().processMessage(stamped(QStringLiteral("x"), QString())));
    fixture.script().processCommand(stamped(QStringLiteral("x"), QStringLiteral("script")));
    QVERIFY(fixture.commands().isEmpty());
}

// ------------------------------------------------------------ message entries

void TestScriptHost::commandEvaluatesScriptMetadata_data()
{
    QTest::addColumn<QString>("metadata");
    QTest::addColumn<bool>("evaluated");
    // The metadata decides by its first characters alone, compared with case: "scripted,x=1"
    // passes because it begins with "script", while " script" fails on its leading blank.
    QTest::newRow("script") << "script" << true;
    QTest::newRow("text beginning with script") << "scripted,x=1" << true;
    QTest::newRow("capital Script") << "Script" << false;
    QTest::newRow("leading blank") << " script" << false;
    QTest::newRow("other metadata") << "trace" << false;
}

void TestScriptHost::commandEvaluatesScriptMetadata()
{
    QFETCH(QString, metadata);
    QFETCH(bool, evaluated);
    ScriptFixture fixture;
    QVERIFY(fixture.load(QStringLiteral("var hits = 0;\n")));
    // The two entries add different amounts, so the sum names the culprit: 11 means each ran once,
    // 1 that only the command was evaluated, 10 that only the response was, and 2 or 20 that one
    // ran twice.
    fixture.script().processCommand(stamped(QStringLiteral("hits += 1;"), metadata));
    fixture.script().processResponse(stamped(QStringLiteral("hits += 10;"), metadata));
    QCOMPARE(fixture.value(QStringLiteral("hits")).toInt(), evaluated ? 11 : 0);
}

void TestScriptHost::scriptMessages_data()
{
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("metadata");
    QTest::addColumn<QString>("calls");
    QTest::addColumn<QStringList>("traces");
    QTest::addColumn<int>("reports");
    QTest::addColumn<bool>("result");
    // The texts in "calls" read name, number of arguments, then the first argument if the function
    // notes it. "bare:0" therefore says that nothing was passed, not even undefined.
    QTest::newRow("bare name: called without arguments") << "bare" << "script" << "bare:0" << QStringList() << 0
                                                         << false;
    QTest::newRow("name with parentheses: evaluated") << "bare()" << "script" << "bare:0" << QStringList() << 0
                                                      << false;
    QTest::newRow("code: evaluated") << "withArg('x');" << "script" << "withArg:1:x" << QStringList() << 0 << true;
    // A payload that is a bare name is taken as a function to call, not as code to evaluate. An
    // unknown name ends in a trace line, and no error is reported for it.
    QTest::newRow("name of no function") << "notAFunction" << "script" << ""
                                         << QStringList{"callBack Exception: is not a callback: \"notAFunction\""}
                                         << 0 << false;
    // The three translator rows differ in the argument count. "pMessage=abc" passes one argument,
    // "pMessage=" passes none, and metadata without the item passes one that is undefined. A
    // function that looks at arguments.length sees all three cases apart.
    QTest::newRow("translator callback with a value")
        << "withArg" << "script,translatorcallback,pMessage=abc" << "withArg:1:abc" << QStringList() << 0 << true;
    QTest::newRow("translator callback with an empty value")
        << "withArg" << "script,translatorcallback,pMessage=" << "withArg:0:undefined" << QStringList() << 0 << false;
    QTest::newRow("translator callback without the item")
        << "withArg" << "scriptx,translatorcallback" << "withArg:1:undefined" << QStringList() << 0 << true;
    // The error of a called function gives two reports and a trace line that names the callback;
    // the error of evaluated code in the next row gives one report and no trace line.
    QTest::newRow("callable that throws: reported twice")
        << "thrower" << "script" << "" << QStringList{"callBack Exception in callback \"thrower\""} << 2 << false;
    QTest::newRow("failing code: reported once") << "nothing();" << "script" << "" << QStringList() << 1 << false;
}

void TestScriptHost::scriptMessages()
{
    QFETCH(QString, payload);
    QFETCH(QString, metadata);
    ScriptFixture fixture;
    QVERIFY(fixture.copyData(QStringLiteral("dispatch.js")));
    QVERIFY(fixture.load());
    // An empty payload pattern matches every payload, so this callback would take any message that
    // went through the pattern dispatch. As none of the expected texts names "first", the test
    // also shows that messages with script metadata bypass the registrations.
    fixture.script().setCallback(QString(), QStringLiteral("first"));
    QTEST(fixture.script().processMessage(stamped(payload, metadata)), "result");
    QTEST(seen(fixture), "calls");
    QTEST(fixture.traces(), "traces");
    QTEST(int(fixture.errorReports().size()), "reports");
}

void TestScriptHost::callbackDispatch_data()
{
    // Each call is written as function, type and value of the time, source, payload and metadata,
    // with '|' between them. The type is part of the text because a number and a text of the same
    // digits would otherwise look alike.
    const QString strText = QStringLiteral("string:2024.01.02 10:20:30.456");
    const QString strNumber = QStringLiteral("number:%1").arg(g_tStamp.toMSecsSinceEpoch());
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("calls");
    QTest::newRow("no registration: processMessage with the time text")
        << "" << "abc" << "processMessage|" + strText + "|src|abc|m";
    QTest::newRow("milliseconds since the epoch for processMessage")
        << "so.useMSecsSinceEpochTimeStamp(true);" << "abc" << "processMessage|" + strNumber + "|src|abc|m";
    // Of the three registrations, 'b' is found in "abc", the second fails since there is no 'x' in
    // it although its metadata fits, and the third matches any payload with metadata beginning
    // with m. Payload and metadata patterns must both fit. Once a callback has matched,
    // processMessage isn't called.
    QTest::newRow("two matches in list order, processMessage skipped")
        << "so.setCallback('b', 'first'); so.setCallback('x', 'm', 'second'); so.setCallback('', '^m', 'second');"
        << "abc" << "first|" + strText + "|src|abc|m#second|" + strText + "|src|abc|m";
    // The switch to milliseconds applies to processMessage alone. A script that handles the same
    // message in both kinds of function gets two different types for the time.
    QTest::newRow("callbacks keep the time text")
        << "so.useMSecsSinceEpochTimeStamp(true); so.setCallback('', 'first');" << "abc"
        << "first|" + strText + "|src|abc|m";
    QTest::newRow("patterns are case-sensitive") << "so.setCallback('B', 'first');" << "abc"
                                                 << "processMessage|" + strText + "|src|abc|m";
    // '(' is no complete regular expression. It stays registered but matches nothing, so the
    // message falls through to processMessage, and no error is reported.
    QTest::newRow("an invalid pattern matches nothing") << "so.setCallback('(', 'first');" << "abc"
                                                        << "processMessage|" + strText + "|src|abc|m";
    // '.' needs a character and so can't match an empty payload, '^$' can. An empty payload is
    // still dispatched as a message, not skipped.
    QTest::newRow("empty payload: only patterns that accept it") << "so.setCallback('.', 'first'); so.setCallback('^$', 'second');"
                                                                 << "" << "second|" + strText + "|src||m";
}

void TestScriptHost::callbackDispatch()
{
    QFETCH(QString, setup);
    QFETCH(QString, payload);
    ScriptFixture fixture;
    QVERIFY(fixture.copyData(QStringLiteral("dispatch.js")));
    QVERIFY(fixture.load());
    // Run after the load, since the setup calls methods of "so", which exists from then on.
    fixture.run(setup);
    fixture.script().processMessage(stamped(payload, QStringLiteral("m")));
    QTEST(seen(fixture), "calls");
    QVERIFY(fixture.errorReports().isEmpty());
}

void TestScriptHost::processMessageResult_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("result");
    // The result follows JavaScript's own notion of true and false, not a comparison with true: 1
    // and 'x' count as handled, while 0, '', null and a missing return don't. An error counts as
    // not handled.
    QTest::newRow("true") << "return true;" << true;
    QTest::newRow("number 1") << "return 1;" << true;
    QTest::newRow("text") << "return 'x';" << true;
    QTest::newRow("nothing") << "" << false;
    QTest::newRow("number 0") << "return 0;" << false;
    QTest::newRow("empty text") << "return '';" << false;
    QTest::newRow("null") << "return null;" << false;
    QTest::newRow("error") << "missing();" << false;
}

void TestScriptHost::processMessageResult()
{
    QFETCH(QString, body);
    ScriptFixture fixture;
    // The body is put between the braces of the function; an empty one gives a function that
    // returns undefined.
    QVERIFY(fixture.load(QStringLiteral("function processMessage() { %1 }\n").arg(body)));
    QTEST(fixture.script().processMessage(stamped(QStringLiteral("p"), QString())), "result");
}

// Each message calls what the global "processMessage" is at that moment, however
// the script or code run between two messages made, replaced or removed it.
void TestScriptHost::processMessageAsTheGlobalIsNow_data()
{
    QTest::addColumn<QString>("script");
    // Run as the program's "script" message between the two messages.
    QTest::addColumn<QString>("between");
    QTest::addColumn<bool>("first");
    QTest::addColumn<bool>("second");
    QTest::newRow("replaced") << "function processMessage() { return true; }"
                              << "processMessage = function () { return false; };" << true << false;
    QTest::newRow("defined later") << "var x = 1;"
                                   << "function processMessage() { return true; }" << false << true;
    // The function is assigned as a property and not declared, because a global made by a function
    // declaration can't be deleted in JavaScript. With a declaration the "delete" would have no
    // effect.
    QTest::newRow("deleted") << "this.processMessage = function () { return true; };"
                             << "delete this.processMessage;" << true << false;
    QTest::newRow("not a function, then one") << "var processMessage = 5;"
                                              << "processMessage = function () { return true; };" << false << true;
    // Read at each message: the second sees the second read.
    QTest::newRow("a getter") << "var reads = 0;\n"
                                 "Object.defineProperty(this, 'processMessage', { configurable: true,\n"
                                 "    get: function () { ++reads; return function () { return reads === 1; }; } });"
                              << "x = 1;" << true << false;
    // The error thrown by the getter isn't reported; the message merely counts as not handled.
    // "configurable" is needed so that the second defineProperty may put a plain value in the
    // getter's place.
    QTest::newRow("a getter that throws, then a value")
        << "Object.defineProperty(this, 'processMessage', { configurable: true,\n"
           "    get: function () { throw new Error('no hook'); } });"
        << "Object.defineProperty(this, 'processMessage', { value: function () { return true; } });" << false << true;
}

void TestScriptHost::processMessageAsTheGlobalIsNow()
{
    QFETCH(QString, script);
    QFETCH(QString, between);
    ScriptFixture fixture;
    QVERIFY(fixture.load(script + QLatin1Char('\n')));
    QTEST(fixture.script().processMessage(stamped(QStringLiteral("p1"), QString())), "first");
    fixture.run(between);
    QTEST(fixture.script().processMessage(stamped(QStringLiteral("p2"), QString())), "second");
    // Holds for every row, so none of these changes to the global, not even the getter that
    // throws, may leave a report behind.
    QCOMPARE(fixture.errorReports(), QStringList());
}

// Messages one after another, each with its source, metadata and time; what the
// script was handed for each, kept by the script beyond the calls. Repeated and
// changing values alternate, a reload comes between two calls, errors come between
// messages.
void TestScriptHost::argumentsOverASequence_data()
{
    // The times are chosen to be nearly equal. tNextDay differs from t1 in the date alone, and
    // tUtc shows the same date and time of day as t1 but is another moment wherever local time
    // isn't UTC. A host that reused a converted time on too weak a comparison would hand on a
    // wrong value.
    const QDateTime t1(QDate(2024, 1, 2), QTime(10, 20, 30, 456));
    const QDateTime t2 = t1.addMSecs(1);
    const QDateTime tNextDay(QDate(2024, 1, 3), QTime(10, 20, 30, 456));
    const QDateTime tUtc(QDate(2024, 1, 2), QTime(10, 20, 30, 456), Qt::UTC);
    const auto msg = [](const QString &strSource, const QString &strPayload, const QString &strMetadata,
                        const QDateTime &t) { return Message(strSource, QString(), t, strPayload, strMetadata); };
    // Neighbours change in steps: p2 repeats all of p1 but the payload, p3 has another source, p4
    // changes source, metadata and time at once. p7 has an invalid time, whose text is empty, and
    // p8 returns to the values of p1, so a value seen earlier has to come back right after others
    // were handed on.
    const QList<Message> lMixed{msg("a", "p1", "m", t1),          msg("a", "p2", "m", t1),
                                msg("b", "p3", "m", t1),          msg("a", "p4", "", t2),
                                msg("a", "p5", "", tNextDay),     msg("a", "p6", "", tUtc),
                                msg("a", "p7", "m", QDateTime()), msg("a", "p8", "m", t1)};
    const QString strMixedText = "string:2024.01.02 10:20:30.456|a|p1|m#string:2024.01.02 10:20:30.456|a|p2|m#"
                                 "string:2024.01.02 10:20:30.456|b|p3|m#string:2024.01.02 10:20:30.457|a|p4|#"
                                 "string:2024.01.03 10:20:30.456|a|p5|#string:2024.01.02 10:20:30.456|a|p6|#"
                                 "string:|a|p7|m#string:2024.01.02 10:20:30.456|a|p8|m";
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QList<Message>>("messages");
    // Before this message the script is loaded anew (-1: never).
    QTest::addColumn<int>("reloadBefore");
    QTest::addColumn<QString>("seen");
    QTest::addColumn<int>("reports");
    QTest::newRow("time text, sources and metadata repeating and changing") << "" << lMixed << -1 << strMixedText << 0;
    // The UTC message shares its text form with the first two but gets its own number here, %3.
    // Each arg() call replaces every place of its marker, so %1 fills both of the first two
    // entries.
    QTest::newRow("milliseconds since the epoch")
        << "so.useMSecsSinceEpochTimeStamp(true);"
        << QList<Message>{lMixed.at(0), lMixed.at(1), lMixed.at(3), lMixed.at(5)} << -1
        << QStringLiteral("number:%1|a|p1|m#number:%1|a|p2|m#number:%2|a|p4|#number:%3|a|p6|")
               .arg(t1.toMSecsSinceEpoch())
               .arg(t2.toMSecsSinceEpoch())
               .arg(tUtc.toMSecsSinceEpoch())
        << 0;
    // The function is registered as a callback under its own name. The first three messages have
    // metadata "m" and reach it that way; the fourth has none, matches no registration and gets
    // there by the ordinary route. The entries must not show a difference.
    QTest::newRow("callbacks get the same values")
        << "so.setCallback('', 'm', 'processMessage');" << lMixed.mid(0, 4) << -1
        << "string:2024.01.02 10:20:30.456|a|p1|m#string:2024.01.02 10:20:30.456|a|p2|m#"
           "string:2024.01.02 10:20:30.456|b|p3|m#string:2024.01.02 10:20:30.457|a|p4|"
        << 0;
    // The new engine starts with nothing seen; the same values are handed to it.
    QTest::newRow("reload between two equal messages")
        << "" << lMixed.mid(0, 2) << 1 << "string:2024.01.02 10:20:30.456|a|p2|m" << 0;
    // The "swap" message makes the script assign a new function and isn't recorded itself, so two
    // entries come from three messages. The prefix "swapped:" proves that the third went to the
    // new function and not to one the host had kept.
    QTest::newRow("a processMessage the script replaced takes the next message")
        << "" << QList<Message>{msg("a", "p1", "m", t1), msg("a", "swap", "m", t1), msg("a", "p3", "m", t2)} << -1
        << "string:2024.01.02 10:20:30.456|a|p1|m#swapped:2024.01.02 10:20:30.457|a|p3|m" << 0;
    // A payload "boom" throws before anything is recorded: five messages give three entries and
    // two reports. The message after an error repeats the source, metadata and time of the one
    // that failed, and has to get them intact.
    QTest::newRow("errors between messages are reported, the rest goes on")
        << ""
        << QList<Message>{msg("a", "p1", "m", t1), msg("a", "boom", "m", t1), msg("a", "p3", "m", t1),
                          msg("b", "boom", "m", t2), msg("b", "p5", "m", t2)}
        << -1
        << "string:2024.01.02 10:20:30.456|a|p1|m#string:2024.01.02 10:20:30.456|a|p3|m#"
           "string:2024.01.02 10:20:30.457|b|p5|m"
        << 2;
}

void TestScriptHost::argumentsOverASequence()
{
    QFETCH(QString, setup);
    QFETCH(QList<Message>, messages);
    QFETCH(int, reloadBefore);
    ScriptFixture fixture;
    // The arguments are stored in "held" and read when all messages have gone through. A host that
    // changed a text in place after handing it over would alter the earlier entries too.
    const QString strScript = QStringLiteral(
        "var held = [];\n"
        "function processMessage(t, s, p, m) {\n"
        "    if (p === 'boom') throw new Error('boom from ' + s);\n"
        "    if (p === 'swap') {\n"
        "        processMessage = function (t, s, p, m) { held.push(['swapped:' + t, s, p, m]); return true; };\n"
        "        return true;\n"
        "    }\n"
        "    held.push([typeof t + ':' + t, s, p, m]);\n"
        "    return true;\n"
        "}\n");
    QVERIFY(fixture.load(strScript));
    fixture.run(setup);
    for (int i = 0; i < messages.size(); ++i) {
        if (i == reloadBefore) {
            // The new engine begins with an empty "held", so what was recorded before the reload
            // is gone and only the later messages show in the result.
            QVERIFY(fixture.load(strScript));
            fixture.run(setup);
        }
        fixture.script().processMessage(messages.at(i));
    }
    QTEST(fixture.value(QStringLiteral("held.map(function (a) { return a.join('|'); }).join('#')")).toString(), "seen");
    const QStringList lReports = fixture.errorReports();
    QTEST(int(lReports.size()), "reports");
    for (const QString &strReport : lReports)
        QVERIFY2(strReport.contains(QStringLiteral("boom from ")), qPrintable(strReport));
}

// What the script sends, logs and traces is stamped with the local time at which
// it was sent, never earlier than a message sent before it.
// A host that holds what it sends for a delivery pass: what the script sends while a
// pass of its thread runs goes to the sink when the pass ends (or once so many are
// held), in the order sent whatever the kind; outside a pass, without a sink, or
// once more receivers are connected than when the sink was set, it goes at once,
// on the signals.
void TestScriptHost::sendsHeldForThePass_data()
{
    QTest::addColumn<bool>("hold");
    QTest::addColumn<bool>("inPass");
    QTest::addColumn<bool>("moreReceivers");
    // Rounds of a command, a message and a response the script sends.
    QTest::addColumn<int>("rounds");
    // What has gone when the script's call returns (the pass still runs).
    QTest::addColumn<int>("goneInPass");
    QTest::newRow("held until the pass ends") << true << true << false << 3 << 0;
    // Takes the fewest rounds whose sends exceed the limit. Were HeldSends 100, this would be 34
    // rounds and 102 sends: the first 100 go while the pass still runs, the last two when it ends.
    QTest::newRow("the first so many go when they are held")
        << true << true << false << int(Script::HeldSends) / 3 + 1 << int(Script::HeldSends);
    QTest::newRow("outside a pass at once") << true << false << false << 3 << 9;
    QTest::newRow("not held without a sink") << false << true << false << 3 << 9;
    // The sink stands in for the receivers known when it was set. A receiver connected later would
    // miss what goes to the sink, so the host has to use the signals again.
    QTest::newRow("another receiver sees them at once") << true << true << true << 3 << 9;
}

void TestScriptHost::sendsHeldForThePass()
{
    QFETCH(bool, hold);
    QFETCH(bool, inPass);
    QFETCH(bool, moreReceivers);
    QFETCH(int, rounds);
    ScriptFixture fixture;
    QVERIFY(fixture.load(QStringLiteral("function send(n) {\n"
                                        "    for (var i = 0; i < n; ++i) {\n"
                                        "        so.sendCommand('c' + i); so.sendMessage('m' + i); so.sendResponse('r' + i);\n"
                                        "    }\n"
                                        "}\n")));
    // A command as its metadata, the rest as their payloads.
    QStringList lGone;
    // The signal handlers and the sink append to one list. A send that went both ways would appear
    // twice, and one that overtook another would appear in the wrong place.
    Script &script = fixture.script();
    connect(&script, &Script::command, this, [&lGone](const Message &m) { lGone.append(m.m_strMetadata); });
    connect(&script, &Script::message, this, [&lGone](const Message &m) { lGone.append(m.m_strPayload); });
    connect(&script, &Script::response, this, [&lGone](const Message &m) { lGone.append(m.m_strPayload); });
    if (hold) {
        // Has to follow the three connects above, because the receivers present at this moment are
        // the ones the sink replaces. Connected afterwards, they would count as more receivers and
        // nothing would be held.
        script.holdSends([&lGone](Script::Kind eKind, const MessageBatch &vMessages,
                                  const std::shared_ptr<RoadBudget> &, std::vector<std::shared_ptr<RoadBudget>> &) {
            for (const Message &m : vMessages)
                lGone.append(eKind == Script::Kind::Command ? m.m_strMetadata : m.m_strPayload);
        });
    }
    // This receiver does nothing; that it is connected after holdSends() is all that matters to
    // the row.
    QObject other;
    if (moreReceivers)
        connect(&script, &Script::message, &other, []() {});
    QStringList lExpected;
    for (int i = 0; i < rounds; ++i)
        lExpected << QStringLiteral("c%1").arg(i) << QStringLiteral("m%1").arg(i) << QStringLiteral("r%1").arg(i);
    {
        // The address of this variable serves as the source of the pass, its value isn't used. The
        // variable is declared before the pass and so outlives it.
        const int iSource = 0;
        // The pass may be missing, hence the pointer. Leaving the block destroys it, and with that
        // the pass ends and whatever is still held goes out, before the full list is compared
        // below.
        std::unique_ptr<DeliveryPass> pPass;
        if (inPass)
            pPass = std::make_unique<DeliveryPass>(&iSource, nullptr, DeliveryPass::Kind::Inbox);
        fixture.run(QStringLiteral("send(%1)").arg(rounds));
        QFETCH(int, goneInPass);
        // Checked while the pass still runs. The comparison is with the beginning of the expected
        // list, so the sends that went early must be the first ones, in order, and not merely the
        // right number.
        QCOMPARE(lGone, lExpected.mid(0, goneInPass));
    }
    QCOMPARE(lGone, lExpected);
    QVERIFY(fixture.errorReports().isEmpty());
}

void TestScriptHost::sentMessagesCarryTheTime()
{
    ScriptFixture fixture;
    QVERIFY(fixture.load(QStringLiteral("function processMessage(t, s, p, m) {\n"
                                        "    so.sendMessage(p); so.sendMessage('x', p); so.log(p); so.trace(p);\n"
                                        "    return true;\n"
                                        "}\n")));
    QList<Message> lSent;
    // Messages go out on one signal, logs and traces on the other. Both handlers fill one list, so
    // the order of the times is checked across the kinds.
    QObject::connect(&fixture.script(), &Script::message, [&lSent](const Message &mMsg) { lSent.append(mMsg); });
    QObject::connect(&fixture.script(), &Script::command, [&lSent](const Message &mMsg) { lSent.append(mMsg); });
    const QDateTime tBefore = QDateTime::currentDateTime();
    // Long enough to pass several milliseconds.
    const QDeadlineTimer deadline(scaledMs(20));
    int iCalls = 0;
    // Goes on until the time is up and 100 calls are made, whichever comes later. A slow machine
    // thus still makes enough calls, and a fast one still sees the clock move.
    while (!deadline.hasExpired() || iCalls < 100) {
        fixture.script().processMessage(stamped(QString::number(iCalls), QString()));
        ++iCalls;
    }
    const QDateTime tAfter = QDateTime::currentDateTime();
    // Each call sends four times: two messages, a log and a trace.
    QCOMPARE(lSent.size(), iCalls * 4);
    QDateTime tLast = tBefore;
    for (const Message &mMsg : std::as_const(lSent)) {
        QCOMPARE(mMsg.m_tTimestamp.timeSpec(), Qt::LocalTime);
        // Starting from tBefore also rules out that the time of the incoming message, which lies
        // in 2024, is copied to what the script sends. Equal times are allowed, as several sends
        // fall into one millisecond.
        QVERIFY(mMsg.m_tTimestamp >= tLast);
        QVERIFY(mMsg.m_tTimestamp <= tAfter);
        tLast = mMsg.m_tTimestamp;
    }
    // Without this, a time taken once and reused for the whole run would pass the checks above.
    QVERIFY(lSent.first().m_tTimestamp < lSent.last().m_tTimestamp);
}

// A long run of messages, each making garbage, with collections among them (the
// engine's own and forced ones): what the script keeps of earlier calls stays as it
// was, and every call sends its answer.
// Holds the script's send gate when the script asks.
class GateHolder : public QObject
{
    Q_OBJECT

public:
    explicit GateHolder(SendGate *pGate)
        : m_pGate(pGate)
    {
    }

public Q_SLOTS:
    // A public slot, so that a script can call it on the registered object as gate.hold().
    void hold() { m_pGate->hold(); }

private:
    // Not owned. The test's shared pointer keeps the gate alive for as long as the holder is used.
    SendGate *m_pGate;
};

// A send that waits for whoever holds the gate lets go of what was held before
// it: here only that lets the gate go.
void TestScriptHost::heldSendsGoWhileASendWaits()
{
    ScriptFixture fixture;
    // The steps in one pass: 'a' is held for the sink, the script then holds the gate, and the
    // send of 'b' has to wait for it. Waiting hands 'a' to the sink, the sink releases the gate on
    // seeing it, and 'b' can go. If 'a' stayed held until the end of the pass, the two would wait
    // for each other.
    QVERIFY(fixture.load(QStringLiteral("function send() { so.sendMessage('a'); gate.hold(); so.sendMessage('b'); }\n")));
    auto pGate = std::make_shared<SendGate>();
    GateHolder holder(pGate.get());
    Script &script = fixture.script();
    script.setSendGate(pGate);
    // Needs the engine that load() made; registered before the load, "gate" would not be known to
    // the script.
    script.registerObject(&holder, QStringLiteral("gate"));
    QStringList lGone;
    bool bFirstWhileHeld = false;
    script.holdSends([&](Script::Kind, const MessageBatch &vMessages, const std::shared_ptr<RoadBudget> &,
                         std::vector<std::shared_ptr<RoadBudget>> &) {
        for (const Message &m : vMessages) {
            lGone.append(m.m_strPayload);
            if (m.m_strPayload == QLatin1String("a")) {
                // Has to be read before the release, which takes away the very hold it looks for.
                bFirstWhileHeld = pGate->holds() > 0;
                pGate->release();
            }
        }
    });
    // Should the wait not let it go, the gate closes after the deadline.
    std::atomic<bool> bDone{false};
    std::atomic<bool> bClosed{false};
    // Turns a hang into a failure: when the script is still waiting at the deadline, this thread
    // closes the gate to end the wait and notes it in bClosed. It must be a thread of its own,
    // since the test's thread is the one that waits. The two flags are shared between the threads
    // and therefore atomic.
    std::thread rescue([&]() {
        QDeadlineTimer deadline(testDeadlineMs());
        while (!bDone && !deadline.hasExpired())
            QThread::msleep(5);
        if (!bDone) {
            bClosed = true;
            pGate->close();
        }
    });
    {
        // Sends are held only while a pass of this thread runs, so the script is called inside
        // one. The block ends the pass before the results are looked at.
        const int iSource = 0;
        const DeliveryPass pass(&iSource, nullptr, DeliveryPass::Kind::Inbox);
        fixture.run(QStringLiteral("send()"));
    }
    bDone = true;
    // Joined before the first check, because a failing QVERIFY leaves the function at once, and
    // destroying a std::thread that hasn't been joined ends the whole program.
    rescue.join();
    QVERIFY(!bClosed);
    QVERIFY(bFirstWhileHeld);
    QCOMPARE(lGone, (QStringList{"a", "b"}));
}

// Answers to messages a road handed on together go on as one run drawing on
// the first's budget; budgets this thread's roads did not make (a
// simulation's thread) are not folded here: the sink gets them, in order,
// each once in a row, to fold where they were made.
void TestScriptHost::heldRunsHandOnWhatTheyCannotFold()
{
    ScriptFixture fixture;
    QVERIFY(fixture.load(
        QStringLiteral("function processMessage(t, s, p, m) { so.sendMessage(p + '!'); return true; }\n")));
    // Its address stands for another thread in pThread. Being a static of this function, it can't
    // coincide with the mark of the thread that runs the test.
    static const int s_iElsewhere = 0;
    const auto pPool = std::make_shared<RoadBudget::Pool>();
    const auto pSenders = std::make_shared<const RoadBudget::Senders>();
    std::vector<std::shared_ptr<RoadBudget>> vBudgets;
    // The three budgets share pool and senders and are all marked as made elsewhere. They are told
    // apart by address, which the checks at the end rely on.
    for (int i = 0; i < 3; ++i) {
        auto pBudget = std::make_shared<RoadBudget>();
        pBudget->pPool = pPool;
        pBudget->pSenders = pSenders;
        pBudget->pThread = &s_iElsewhere;
        vBudgets.push_back(std::move(pBudget));
    }
    // The run's own budget again among the others.
    const std::vector<int> vCarried{0, 1, 1, 0, 2};
    QStringList lGone;
    std::vector<const RoadBudget *> vRunBudgets;
    std::vector<std::shared_ptr<RoadBudget>> vTaken;
    Script &script = fixture.script();
    script.holdSends([&](Script::Kind, const MessageBatch &vMessages, const std::shared_ptr<RoadBudget> &pBudget,
                         std::vector<std::shared_ptr<RoadBudget>> &vFolded) {
        // Adds one entry per call of the sink, so the comparison with a single budget below also
        // proves that all five answers came as one run.
        vRunBudgets.push_back(pBudget.get());
        for (const Message &mMsg : vMessages)
            lGone.append(mMsg.m_strPayload);
        vTaken = std::move(vFolded);
    });
    {
        const int iSource = 0;
        const DeliveryPass pass(&iSource, nullptr, DeliveryPass::Kind::Inbox);
        for (size_t i = 0; i < vCarried.size(); ++i) {
            // The carry lasts for one turn of the loop. What the script sends inside
            // processMessage() is thereby tied to the budget of the message it answers, and the
            // next turn sets another.
            const RoutingGuard::Carry carry(vBudgets[size_t(vCarried[i])]);
            script.processMessage(Message(QStringLiteral("src"), QString(), g_tStamp, QString::number(i), QString()));
        }
    }
    QCOMPARE(lGone, (QStringList{"0!", "1!", "2!", "3!", "4!"}));
    QCOMPARE(vRunBudgets, (std::vector<const RoadBudget *>{vBudgets[0].get()}));
    QCOMPARE(vTaken, (std::vector<std::shared_ptr<RoadBudget>>{vBudgets[1], vBudgets[2]}));
}

void TestScriptHost::heldValuesOutliveCollections()
{
    ScriptFixture fixture;
    // Each call splits and joins the payload, which leaves an array and several strings as
    // garbage. One payload in 997 is kept as an object with all four arguments, to be read after
    // many collections.
    QVERIFY(fixture.load(QStringLiteral("var held = []; var sent = 0;\n"
                                        "function processMessage(t, s, p, m) {\n"
                                        "    var parts = p.split(' ');\n"
                                        "    if (Number(parts[0]) % 997 === 0) held.push({t: t, s: s, p: p, m: m});\n"
                                        "    so.sendMessage(parts.reverse().join('-'));\n"
                                        "    return true;\n"
                                        "}\n")));
    int iSent = 0;
    QString strLastSent;
    QObject::connect(&fixture.script(), &Script::message, [&](const Message &mMsg) {
        ++iSent;
        strLastSent = mMsg.m_strPayload;
    });
    // Gives 31 kept entries, for the numbers 0, 997 and so on up to 29910.
    constexpr int kMessages = 30000;
    QStringList lExpected;
    for (int i = 0; i < kMessages; ++i) {
        const QString strPayload = QStringLiteral("%1 payload of some length").arg(i);
        // The source changes after every 1000 messages, from "src0" to "src29", so long runs of
        // one value alternate with changes, and the kept entries hold different sources.
        const QString strSource = QStringLiteral("src%1").arg(i / 1000);
        // The same rule as in the script's own test of the number; the two have to be changed
        // together.
        if (i % 997 == 0)
            lExpected.append(QStringLiteral("2024.01.02 10:20:30.456|%1|%2|meta").arg(strSource, strPayload));
        fixture.script().processMessage(Message(strSource, QString(), g_tStamp, strPayload, QStringLiteral("meta")));
        // Forces a collection after messages 4999, 9999 and so on to 29999, six in all. The last
        // comes after the last message, so the kept values are read following a full collection.
        if (i % 5000 == 4999)
            fixture.script().engine()->collectGarbage();
    }
    QCOMPARE(iSent, kMessages);
    // The last payload is "29999 payload of some length". Its five words reversed and joined with
    // '-' give "length-some-of-payload-29999".
    QCOMPARE(strLastSent, QStringLiteral("length-some-of-payload-%1").arg(kMessages - 1));
    QCOMPARE(fixture
                 .value(QStringLiteral("held.map(function (h) { return [h.t, h.s, h.p, h.m].join('|'); })"
                                       ".join('#')"))
                 .toString(),
             lExpected.join(QLatin1Char('#')));
    QVERIFY(fixture.errorReports().isEmpty());
}

// -------------------------------------------------------------------- timers

void TestScriptHost::singleShotTimerRunsOnce()
{
    ScriptFixture fixture;
    QVERIFY(fixture.copyData(QStringLiteral("timers.js")));
    QVERIFY(fixture.load());
    // The second timer is a clock for the test: waiting for ten of its ticks leaves the first, due
    // after 5 ms, ample time to fire again if it were repeating. Counting ticks of the same timer
    // system copes better with a slow machine than a fixed wait.
    fixture.run(QStringLiteral("so.timerStartSingle(so.timerCreate('tick', 'single'), 5);"
                               "so.startIntervalTimer(so.setTimer('tick', 'clock'), 10);"));
    NORVEX_TRY_VERIFY(fixture.value(QStringLiteral("count('clock')")).toInt() >= 10);
    QCOMPARE(fixture.value(QStringLiteral("count('single')")).toInt(), 1);
}

void TestScriptHost::cyclicTimerRunsUntilStopped()
{
    ScriptFixture fixture;
    QVERIFY(fixture.copyData(QStringLiteral("timers.js")));
    QVERIFY(fixture.load());
    // A timer never started runs periodically after a restart.
    fixture.run(QStringLiteral("var c = so.timerCreate('tick', 'cyclic'); so.restartTimer(c, 5);"));
    NORVEX_TRY_VERIFY(fixture.value(QStringLiteral("count('cyclic')")).toInt() >= 3);
    // Stopping and reading the count happen in one run of script code, with no return to the event
    // loop in between, so no tick can slip in after the count is taken. The variable "c" is a
    // global left by the run before.
    fixture.run(QStringLiteral("so.timerStop(c); var stopped = count('cyclic');"
                               "so.timerStartCyclic(so.timerCreate('tick', 'clock'), 10);"));
    NORVEX_TRY_VERIFY(fixture.value(QStringLiteral("count('clock')")).toInt() >= 5);
    QCOMPARE(fixture.value(QStringLiteral("count('cyclic') - stopped")).toInt(), 0);
}

void TestScriptHost::timerIds()
{
    ScriptFixture fixture;
    QVERIFY(fixture.copyData(QStringLiteral("timers.js")));
    QVERIFY(fixture.load());
    // Function and text together identify a timer: 'tick' with 'a' asked for again gives id 0 back
    // and makes no second timer. The two ways to create one count in the same row of ids.
    fixture.run(QStringLiteral("var ids = [so.timerCreate('tick', 'a'), so.setTimer('tick', 'b'),"
                               " so.timerCreate('tick', 'c'), so.timerCreate('tick', 'a')];"));
    QCOMPARE(fixture.value(QStringLiteral("ids.join()")).toString(), QStringLiteral("0,1,2,0"));
    // Removing id 0 moves b and c to 0 and 1; id 2 is gone.
    fixture.run(QStringLiteral("so.removeTimer(0); so.timerStartSingle(2, 1); so.startSingleShotTimer(1, 1);"
                               "so.timerStartSingle(-1, 1); so.timerStartCyclic(so.timerCreate('tick', 'clock'), 5);"));
    // Id 1 now means 'c', so 'c' is the one that runs, and once. The starts with ids 2 and -1 name
    // no timer at that moment and are passed over without a report.
    NORVEX_TRY_COMPARE(fixture.value(QStringLiteral("count('c')")).toInt(), 1);
    NORVEX_TRY_VERIFY(fixture.value(QStringLiteral("count('clock')")).toInt() >= 5);
    QCOMPARE(fixture.value(QStringLiteral("count('a') + count('b')")).toInt(), 0);
    // These are b, c and the clock. A timer that was never started, or has run its single shot,
    // stays in the list until it is removed.
    QCOMPARE(fixture.script().timers().count(), 3);
}

void TestScriptHost::timerRemovingItselfWhileRunning()
{
    ScriptFixture fixture;
    QVERIFY(fixture.copyData(QStringLiteral("timers.js")));
    QVERIFY(fixture.load());
    fixture.run(QStringLiteral("so.timerStartCyclic(so.timerCreate('once', '0'), 1);"));
    // A cyclic timer would stay listed for good, so the count can reach 0 only by the removal made
    // from within its own call. The host must get through that call although the timer it belongs
    // to is gone.
    NORVEX_TRY_COMPARE(fixture.script().timers().count(), 0);
    fixture.run(QStringLiteral("so.timerStartCyclic(so.timerCreate('tick', 'clock'), 5);"));
    // Five ticks of another timer leave time for the removed one to fire again, were it still
    // running at its interval of 1 ms. Its count has to stay at 1.
    NORVEX_TRY_VERIFY(fixture.value(QStringLiteral("count('clock')")).toInt() >= 5);
    QCOMPARE(fixture.value(QStringLiteral("count('0')")).toInt(), 1);
    QVERIFY(fixture.errorReports().isEmpty());
}

void TestScriptHost::timersEndWithStopDevice()
{
    ScriptFixture fixture;
    QVERIFY(fixture.copyData(QStringLiteral("timers.js")));
    QVERIFY(fixture.load());
    fixture.run(QStringLiteral("so.timerStartCyclic(so.timerCreate('tick', 'x'), 1);"));
    // Waits for a first tick, so that stopDevice() meets a timer that is really running and not
    // just one that exists.
    NORVEX_TRY_VERIFY(fixture.value(QStringLiteral("count('x')")).toInt() >= 1);
    fixture.script().stopDevice();
    QCOMPARE(fixture.script().timers().count(), 0);
    // New timers can be made again, with ids from 0.
    QCOMPARE(fixture.script().timerCreate(QStringLiteral("tick"), QStringLiteral("y")), 0);
    // The timer "y" made just before gives reset() something to clear; the count of 0 below would
    // otherwise hold without it.
    fixture.script().reset();
    QCOMPARE(fixture.script().timers().count(), 0);
}

void TestScriptHost::timerErrorsAreReported()
{
    ScriptFixture fixture;
    QVERIFY(fixture.copyData(QStringLiteral("timers.js")));
    QVERIFY(fixture.load());
    // The first timer's function throws, the second names a function that the script doesn't have.
    // One report is expected, the one of the first; its text "timer B" shows that the function was
    // handed the timer's text.
    fixture.run(QStringLiteral("so.timerStartSingle(so.timerCreate('broken', 'B'), 1);"
                               "so.timerStartSingle(so.timerCreate('undefinedFunction', 'U'), 1);"));
    NORVEX_TRY_COMPARE(fixture.errorReports().size(), 1);
    QVERIFY(fixture.errorReports().first().startsWith(QStringLiteral("\nError: timer B\n")));
}

// ----------------------------------------------------------------- callbacks

void TestScriptHost::callbackIds()
{
    ScriptFixture fixture;
    // Payload pattern, metadata pattern and function identify a registration together. Leaving out
    // the metadata equals passing an empty one, so the first two calls share id 0; another
    // metadata or payload makes a new entry.
    QVERIFY(fixture.load(QStringLiteral("var ids = [so.setCallback('p', 'f'), so.callbackCreate('p', '', 'f'),"
                                        " so.callbackCreate('p', 'm', 'f'), so.setCallback('q', 'f')];\n")));
    QCOMPARE(fixture.value(QStringLiteral("ids.join()")).toString(), QStringLiteral("0,0,1,2"));
    // Ids are positions in the list. Removing 0 moves the entry with 'm' to 0 and the one with 'q'
    // to 1, so ids a script kept from before no longer fit. Id 7 names nothing and changes
    // nothing.
    fixture.run(QStringLiteral("so.removeCallback(0); so.callbackRemove(7);"));
    QCOMPARE(fixture.script().callbacks().callbackName(0), QStringLiteral("f"));
    QCOMPARE(fixture.script().callbacks().at(0).strMetadata, QStringLiteral("m"));
    QCOMPARE(fixture.script().callbacks().at(1).strPayload, QStringLiteral("q"));
    QCOMPARE(fixture.script().callbacks().size(), 2);
    // A new load keeps the registrations and their ids.
    QVERIFY(fixture.load(QStringLiteral("var again = so.setCallback('q', 'f');\n")));
    // The same registration as 'q' above, now found at position 1: neither a second entry nor the
    // old id 2.
    QCOMPARE(fixture.value(QStringLiteral("again")).toInt(), 1);
}

void TestScriptHost::callbacksByMetadata()
{
    ScriptFixture fixture;
    QVERIFY(fixture.copyData(QStringLiteral("dispatch.js")));
    QVERIFY(fixture.load());
    // The last argument is matched against the metadata patterns, while 'M' is merely handed on.
    // 'evt' fits the first two registrations; the third, whose payload pattern 'zzz' isn't found
    // in 'P', adds no call. 'none' fits nothing, and there is no fallback to processMessage here.
    fixture.run(QStringLiteral("so.setCallback('', 'evt', 'first'); so.setCallback('', 'ev.', 'second');"
                               "so.setCallback('zzz', 'evt', 'second');"
                               "so.callCallback('S', 'P', 'M', 'evt'); so.callCallback('S', 'P', 'M', 'none');"));
    const QStringList lCalls = seen(fixture).split(QLatin1Char('#'));
    QCOMPARE(lCalls.size(), 2);
    QVERIFY(lCalls.at(0).startsWith(QStringLiteral("first|string:")));
    QVERIFY(lCalls.at(0).endsWith(QStringLiteral("|S|P|M")));
    QVERIFY(lCalls.at(1).startsWith(QStringLiteral("second|string:")));
    // Takes the second field and cuts off the seven characters of "string:". The caller passes no
    // time, so no exact value can be expected, and only the format is checked.
    const QString strTime = lCalls.at(0).section(QLatin1Char('|'), 1, 1).mid(7);
    QVERIFY(QDateTime::fromString(strTime, QStringLiteral("yyyy.MM.dd hh:mm:ss.zzz")).isValid());
}

void TestScriptHost::timeTextsAsQtWritesThem_data()
{
    QTest::addColumn<QDateTime>("timestamp");
    QTest::newRow("local time") << g_tStamp;
    // The rows go to the edges of each field: zeros that must be padded, the largest values,
    // milliseconds of 7 and 50 that need leading zeros, and an offset of -9000 seconds, which is
    // two and a half hours behind UTC. A time is written in its own zone, not converted to local
    // time.
    QTest::newRow("midnight") << QDateTime(QDate(2025, 12, 31), QTime(0, 0));
    QTest::newRow("the last millisecond of a day") << QDateTime(QDate(1999, 9, 9), QTime(23, 59, 59, 999));
    QTest::newRow("UTC") << QDateTime(QDate(2026, 3, 29), QTime(1, 30, 5, 7), Qt::UTC);
    QTest::newRow("an offset from UTC") << QDateTime(QDate(2026, 7, 1), QTime(12, 0, 0, 50), Qt::OffsetFromUTC, -9000);
    QTest::newRow("year 1") << QDateTime(QDate(1, 1, 1), QTime(1, 2, 3, 4), Qt::UTC);
    QTest::newRow("year 9999") << QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC);
    // This year and the one before the common era don't fit into four plain digits, so a host that
    // writes the digits itself must not treat them like ordinary years.
    QTest::newRow("year 10000") << QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC);
    QTest::newRow("before the common era") << QDateTime(QDate(-44, 3, 15), QTime(12, 0), Qt::UTC);
    QTest::newRow("no time at all") << QDateTime();
}

void TestScriptHost::timeTextsAsQtWritesThem()
{
    // The time a script is handed reads as QDateTime writes the format.
    QFETCH(QDateTime, timestamp);
    ScriptFixture fixture;
    QVERIFY(fixture.copyData(QStringLiteral("dispatch.js")));
    QVERIFY(fixture.load());
    fixture.script().processMessage(Message(QStringLiteral("src"), QString(), timestamp, QStringLiteral("p"), QString()));
    // The expected text is made by QDateTime itself, so the unusual years hold whatever the Qt in
    // use writes for them. An invalid time gives an empty text between the bars.
    QCOMPARE(seen(fixture), QStringLiteral("processMessage|string:%1|src|p|")
                                .arg(timestamp.toString(QStringLiteral("yyyy.MM.dd hh:mm:ss.zzz"))));
}

void TestScriptHost::callbackRequests_data()
{
    QTest::addColumn<QString>("callback");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("traceFlag");
    QTest::addColumn<QStringList>("traces");
    QTest::addColumn<QString>("report");
    QTest::addColumn<int>("mismatchLogs");
    // A function that returns nothing counts as having handled the call. An empty text as its
    // result means that it did not, and this is what the trace in the next rows tells.
    QTest::newRow("function returning nothing: no trace")
        << "onNothing" << QStringList{"1", "x"} << QStringList{"a", "b"} << true << QStringList() << "" << 0;
    // The names of the arguments are listed and not their values, with a newline between them.
    QTest::newRow("empty result with trace: names listed")
        << "onEmpty" << QStringList{"1", "x"} << QStringList{"a", "b"} << true
        << QStringList{"tried to call: onEmpty(a\nb) in SimObject1"} << "" << 0;
    // An argument with an empty text leaves its name out but keeps its place: the newline before
    // "b" stays.
    QTest::newRow("empty argument texts contribute nothing")
        << "onEmpty" << QStringList{"", "x"} << QStringList{"a", "b"} << true
        << QStringList{"tried to call: onEmpty(\nb) in SimObject1"} << "" << 0;
    // With two arguments and one name the names can't be matched up, so the trace falls back to
    // the texts of the arguments. The call itself is still made with both.
    QTest::newRow("fewer names than arguments: texts shown, two log lines")
        << "onEmpty" << QStringList{"1", "x"} << QStringList{"a"} << true
        << QStringList{"tried to call: onEmpty(1\nx) in SimObject1"} << "" << 2;
    QTest::newRow("empty result without trace flag") << "onEmpty" << QStringList{"1", "2"} << QStringList{"a", "b"} << false
                                                     << QStringList() << "" << 0;
    // Unlike a script message naming an unknown function, which gives a trace line, a request for
    // one gives an error report.
    QTest::newRow("unknown function: reported")
        << "nope" << QStringList() << QStringList() << true << QStringList()
        << "\nError: tried to call (but not found): nope\n" << 0;
    QTest::newRow("error inside the function: reported as other script errors are")
        << "onThrow" << QStringList{"1"} << QStringList{"a"} << true << QStringList() << "\nError: inside\n"
        << 0;
}

void TestScriptHost::callbackRequests()
{
    QFETCH(QString, callback);
    QFETCH(QStringList, args);
    QFETCH(QStringList, names);
    QFETCH(bool, traceFlag);
    QFETCH(QString, report);
    ScriptFixture fixture;
    QVERIFY(fixture.load(lines({"var got = [];", "function onNothing(a, b) { got.push(a + b); }",
                                "function onEmpty(a, b) { got.push(a + b); return ''; }",
                                "function onThrow() { throw new Error('inside'); }"})));
    QJSValueList lArgs;
    for (const QString &strArg : std::as_const(args))
        lArgs.append(QJSValue(strArg));
    TraceCapture trace;
    // Made in the script's own thread, where the call has been carried out by the time this
    // returns; the checks follow without a wait.
    fixture.script().emitSignalCallCallback(QStringLiteral("Caller"), callback, lArgs, names, traceFlag);
    QTEST(fixture.traces(), "traces");
    QCOMPARE(fixture.errorReports().size(), report.isEmpty() ? 0 : 1);
    if (!report.isEmpty())
        QVERIFY2(fixture.errorReports().first().startsWith(report), qPrintable(fixture.errorReports().first()));
    QTEST(trace.count(QStringLiteral("Script::callCallback: Error: args and argNames does not match:")), "mismatchLogs");
    for (qsizetype i = 0; i < fixture.commands().size(); ++i) {
        // Trace lines bear the name of the item that made the request, not that of the script
        // host. Error reports are left out of this check.
        const Message m = spiedMessage(fixture.commands(), i);
        if (m.m_strMetadata == QLatin1String("trace"))
            QCOMPARE(m.m_strSource, QStringLiteral("Caller"));
    }
    // Covers onNothing and onEmpty, the two functions that record a + b. For "1" and "x" that is
    // "1x", the same as the arguments joined without a separator, so a wrong order or a second
    // call would show. "nope" and "onThrow" record nothing.
    if (callback.startsWith(QLatin1String("onN")) || callback.startsWith(QLatin1String("onE")))
        QCOMPARE(fixture.value(QStringLiteral("got.join()")).toString(), args.join(QString()));
}

namespace {

// An owner of a script host as the shell sees it: item callbacks go through the
// host's queued request.
class ScriptOwner : public CallbackTarget
{
public:
    explicit ScriptOwner(Script *pScript)
        : m_pScript(pScript)
    {
    }
    bool isCallbackOpen() const override { return true; }
    // Hands everything on unchanged, the caller's name included, and returns nothing about the
    // outcome. It can be called from a thread other than the script's.
    void callCallback(QString strCaller, QString strCallback, QJSValueList args, QStringList argNames,
                      bool bTrace) override
    {
        m_pScript->emitSignalCallCallback(strCaller, strCallback, args, argNames, bTrace);
    }

private:
    Script *m_pScript;
};

} // namespace

void TestScriptHost::callbackRequestCrossesIntoTheScriptThread()
{
    // Used for its project and script files alone; the host that runs the script belongs to the
    // thread below.
    ScriptFixture files;
    QVERIFY(files.write(lines({"function onEvent(a, b) {", "  so.sendMessage(arguments.length + ':' + a + ':' + b);",
                               "}"})));
    ScriptThread thread;
    Script *pScript = thread.script();
    QThread *pRanIn = nullptr;
    QStringList lSent;
    // The direct connection makes the handler run in whichever thread emits the signal, and so
    // notes where the script ran. A queued one would run in the thread of pScript in any case and
    // prove nothing.
    QObject::connect(pScript, &Script::message, pScript, [&](const Message &m) {
        pRanIn = QThread::currentThread();
        lSent.append(m.m_strPayload);
    }, Qt::DirectConnection);
    QVERIFY(thread.loadScript(files.projectFile(), ScriptFixture::Group, files.dir()));

    // An item calls the callback on its target, the item of the simulation.
    RecordingItem::registerAll();
    // Board points to Sim by TargetItem, and Sim's callback target is the owner set below. The
    // request thus goes from item to item to owner before it crosses into the script's thread.
    ProjectFixture project("[ConfigItem1]\nItemType=FilterObject\nTitle=Board\nTargetItem=ConfigItem2\n"
                           "[ConfigItem2]\nItemType=SimObject\nTitle=Sim\nItemName=SimObject1\n");
    ScriptOwner owner(pScript);
    project.item(QStringLiteral("Sim"))->m_pSimTypeScript = &owner;
    // Plain numbers and texts belong to no JavaScript engine, which lets them be made here and
    // used by the engine of the other thread. The 7 arrives in the script as the first of two
    // arguments, giving "2:7:up".
    QJSValueList args{QJSValue(7), QJSValue(QStringLiteral("up"))};
    project.item(QStringLiteral("Board"))
        ->callTargetCallBack(QStringLiteral("onEvent"), args, {QStringLiteral("pin"), QStringLiteral("state")});
    // The request is queued, so nothing has necessarily been sent when the call returns, and the
    // test has to wait for it.
    NORVEX_TRY_COMPARE(lSent, QStringList{"2:7:up"});
    QCOMPARE(pRanIn, static_cast<QThread *>(&thread));
}

void TestScriptHost::callDepthFitsTheThreadsStack_data()
{
    QTest::addColumn<uint>("uStackKiB");
    QTest::newRow("512 KiB") << 512u;
    QTest::newRow("1 MiB") << 1024u;
    QTest::newRow("16 MiB") << 16u * 1024;
}

// A script in a thread of a small stack recursing 2,000 deep or without end,
// inside try/catch at every level, gets the engine's RangeError, also in an
// entry nested in a wait deep in another (a timer inside so.sleep); shallow
// recursions run through. A thread with room for the engine's own bound
// keeps it. Each rethrow walks the whole stack: where the stack holds over a
// thousand levels, the error on its way out keeps the watchdog quiet every 64
// of them, as a long task does, so that a starved machine is no runaway.
void TestScriptHost::callDepthFitsTheThreadsStack()
{
    QFETCH(uint, uStackKiB);
    ScriptFixture files;
    // deep() notes the deepest level reached in "most" and calls fnAt at level 10, if there is
    // one. run() turns the result or the error into text. report() sends one message of six parts:
    // the runs to 2000 and without end, the depth of the latter, the run to 20, then the inner and
    // the outer run. "most" is set back before the endless run, so it measures that one alone.
    QVERIFY(files.write(lines(
        {"var out = [], most = 0, ran = false;",
         uStackKiB >= 16 * 1024 ? "var quiet = 64;" : "var quiet = 0;",
         "function deep(n, last, fnAt) {",
         "  most = Math.max(most, n);",
         "  try {",
         "    if (n == 10 && fnAt) fnAt();",
         "    return n >= last ? n : deep(n + 1, last, fnAt);",
         "  } catch (e) {",
         "    if (quiet > 0 && n % quiet == 0) so.triggerWatchdog();",
         "    throw e;",
         "  }",
         "}",
         "function run(last, fnAt) { try { return '' + deep(0, last, fnAt); } catch (e) { return '' + e; } }",
         "function inner() { out.push('inner ' + run(Infinity)); ran = true; }",
         "function waitForInner() {",
         "  so.timerStartSingle(so.timerCreate('inner', ''), 0);",
         "  while (!ran) so.sleep(5);",
         "}",
         "function report() {",
         "  out.push(run(2000)); most = 0; out.push(run(Infinity)); out.push('most ' + most); out.push(run(20));",
         "  out.push('outer ' + run(30, waitForInner));",
         "  so.sendMessage(out.join('|'));",
         "}"})));
    // The thread takes its stack size in bytes.
    ScriptThread thread(uStackKiB * 1024);
    Script *pScript = thread.script();
    QStringList lSent;
    QObject::connect(
        pScript, &Script::message, pScript, [&](const Message &m) { lSent.append(m.m_strPayload); },
        Qt::DirectConnection);
    QVERIFY(thread.loadScript(files.projectFile(), ScriptFixture::Group, files.dir()));
    // Called in the script's thread, since the recursion has to use the stack whose size is under
    // test and not that of the thread running the test.
    thread.call(
        [pScript]() { pScript->processMessage(stamped(QStringLiteral("report()"), QStringLiteral("script"))); });
    QCOMPARE(lSent.size(), 1);
    const QStringList lOut = lSent.first().split(QLatin1Char('|'));
    QCOMPARE(lOut.size(), 6);
    const QString strRangeError = QStringLiteral("RangeError: Maximum call stack size exceeded.");
    // Expected for the largest stack as well: there the engine's own bound ends the recursion
    // before level 2000.
    QCOMPARE(lOut.at(0), strRangeError);
    QCOMPARE(lOut.at(1), strRangeError);
    QCOMPARE(lOut.at(3), QStringLiteral("20"));
    // The inner run comes before the outer in the list, because the outer part is added when
    // run(30) has returned, and that waits at level 10 until the timer's function is done. The
    // inner recursion starts with part of the stack already in use and must still end in the
    // error, after which the outer one finishes normally with 30.
    QCOMPARE(lOut.at(4), QStringLiteral("inner ") + strRangeError);
    QCOMPARE(lOut.at(5), QStringLiteral("outer 30"));
    // Skips the five characters of "most " to get at the number.
    const int iMost = lOut.at(2).mid(5).toInt();
    qInfo().noquote() << QStringLiteral("%1 KiB: %2 calls deep").arg(uStackKiB).arg(iMost);
    // Checks that the depth isn't cut down where the stack has room for it. The smaller stacks get
    // no figure to reach here; for them the depth is only logged.
    if (uStackKiB >= 16 * 1024)
        QVERIFY2(iMost > 1200, qPrintable(QString::number(iMost)));
}

// Also creates the application object, which the timers and queued requests in these tests need.
QTEST_MAIN(TestScriptHost)
#include "tst_scripthost.moc"
