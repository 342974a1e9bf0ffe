// The script functions of "so": what they send, time stamps, the items around the
// script's item, texts, project and explorer, sleep and closeLogger, also from a
// script running in a thread of its own.

#include "scriptfixture.h"
#include "scriptthread.h"

#include "common/deadline.h"
#include "common/recordingitem.h"
#include "common/tracecapture.h"
#include "configview/projectexplorer.h"
#include "configview/projectmanager.h"
#include "core/globals.h"
#include "core/objectthreadcall.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutex>

#include <QEventLoop>
#include <QSemaphore>
#include <QTest>
#include <QTimer>
#include <atomic>

namespace {

// The script's item Sim with targets Log1 (inactive item), Log2 and Filter, the
// source Src, and two items it has no line to: Log and Other.
const QByteArray g_baNeighbours = "[ConfigItem1]\nItemType=SimObject\nTitle=Sim\nItemName=SimObject1\n"
                                  "TargetItem=ConfigItem2, ConfigItem3, ConfigItem4\n"
                                  "[ConfigItem2]\nItemType=LogViewerObject\nTitle=Log1\nActive=false\n"
                                  "[ConfigItem3]\nItemType=LogViewerObject\nTitle=Log2\n"
                                  "[ConfigItem4]\nItemType=FilterObject\nTitle=Filter\n"
                                  "[ConfigItem5]\nItemType=FilterObject\nTitle=Src\nTargetItem=ConfigItem1\n"
                                  "[ConfigItem6]\nItemType=FilterObject\nTitle=Log\n"
                                  "[ConfigItem7]\nItemType=FilterObject\nTitle=Other\n";

// The title of the item a script expression returns, "null" for none.
QString itemTitle(const QJSValue &value)
{
    // Null is tested first because toQObject gives a null pointer both for a script's null and for
    // a value that wraps no object. So "null" means that the function found no item, while "?"
    // marks a wrong kind of result, such as undefined or an object that is not a ConfigItem.
    if (value.isNull())
        return QStringLiteral("null");
    // qobject_cast accepts a null pointer and returns null for it, so a value without an object
    // ends as "?" and not in a crash.
    auto *pItem = qobject_cast<ConfigItem *>(value.toQObject());
    return pItem ? pItem->getTitle() : QStringLiteral("?");
}

} // namespace

// Qt Test runs the private slots in the order of their declaration and feeds a test from the slot
// of the same name ending in _data, once per row. The tests build their own fixtures, so what they
// share is small: the global g_bDaemon, the static call timeout of Script, the settings set up in
// initTestCase and the event loop of this thread. The last makes the order of the declarations
// matter.
class TestScriptFunctions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // Qt Test calls this after each row of a table as well as after each plain test, and also when
    // a check has failed.
    void cleanup();

    void sending_data();
    void sending();
    void callForms_data();
    void callForms();
    void timestamps();
    void extractVariable_data();
    void extractVariable();
    void neighbours_data();
    void neighbours();
    void configItemSetLater();
    void projectDirAndExplorer();
    void sleepZeroReturnsAtOnce();
    void sleepRunsDueTimers();
    void sleepTakesMillisecondsModulo32Bits();
    void waitsServeTheScript_data();
    void waitsServeTheScript();
    void waitsEndOnAStopRequest_data();
    void waitsEndOnAStopRequest();
    void startAskedInsideStartRunsAfterIt();
    void neighboursFromAScriptThread_data();
    void neighboursFromAScriptThread();
    void closeLoggerOutsideDaemonMode();
    // Last: it ends the application's event loop, after which no loop of this thread runs.
    void closeLoggerEndsTheDaemon();

private:
    // The directory is deleted together with this object. As a member it outlasts all the tests,
    // so settings written during them have a place to go and leave nothing behind in the user's
    // own configuration.
    QTemporaryDir m_settingsDir;
};

// Runs once before the first test. The names, the path and the format have to be in place before
// anything creates a QSettings, because a settings object picks them up when it is constructed and
// does not follow later changes.
void TestScriptFunctions::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Velmorik"));
    QCoreApplication::setApplicationName(QStringLiteral("Norvex"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsDir.path());
    // A QSettings made without a format takes the default one. Setting it to IniFormat brings such
    // objects under the path set above, which holds for that format only.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    RecordingItem::registerAll();
}

void TestScriptFunctions::cleanup()
{
    // A failed QVERIFY or QCOMPARE returns from the test at once, so a reset at the end of a test
    // could be skipped. Doing it here keeps daemon mode from leaking into the next test.
    g_bDaemon = false;
}

// ----------------------------------------------------------------- sending

void TestScriptFunctions::sending_data()
{
    // "name" is handed to run() of send.js and "signal" selects the spy to look at; the other four
    // columns are the expected fields of the message. Comparing a QString with "" also accepts a
    // null text, so this table does not tell the two apart; callForms does.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("metadata");
    QTest::addColumn<QString>("targetProject");
    QTest::newRow("command: text in the metadata") << "commandOne" << "command" << "" << "" << "open" << "";
    QTest::newRow("command with target") << "commandTwo" << "command" << "Dev" << "" << "setBinMode=1" << "";
    // The command text changes its field with the number of arguments. Alone or after a target it
    // travels as metadata with an empty payload; once metadata of its own follows, the text moves
    // to the payload. Here "open" is the payload and "x" the metadata.
    QTest::newRow("command with metadata: text in the payload") << "commandThree" << "command" << "" << "open"
                                                                << "x" << "";
    QTest::newRow("message") << "messageOne" << "message" << "" << "data" << "" << "";
    QTest::newRow("message with target") << "messageTwo" << "message" << "T" << "data" << "" << "";
    QTest::newRow("message with metadata") << "messageThree" << "message" << "T" << "data" << "m" << "";
    QTest::newRow("message to another project") << "messageFour" << "message" << "T" << "data" << "m" << "P";
    // An empty payload never reaches the message signal. The expected signal is therefore
    // "command", with the error text as payload and "trace" as metadata, and the target is empty.
    QTest::newRow("empty message: a trace instead")
        << "messageEmpty" << "command" << "" << "Error: strPayload is empty!" << "trace" << "";
    QTest::newRow("empty message to another project: a trace instead")
        << "messageEmptyFour" << "command" << "" << "Error: strPayload is empty!" << "trace" << "";
    QTest::newRow("response") << "responseOne" << "response" << "" << "data" << "" << "";
    QTest::newRow("response with target") << "responseTwo" << "response" << "T" << "data" << "" << "";
    QTest::newRow("response with metadata") << "responseThree" << "response" << "T" << "data" << "m" << "";
    // Unlike a message, a response may be empty: it leaves on its own signal, and no trace takes
    // its place.
    QTest::newRow("empty response is sent") << "responseEmpty" << "response" << "" << "" << "" << "";
    QTest::newRow("log line") << "log" << "command" << "" << "a log line" << "log" << "";
    QTest::newRow("trace line") << "trace" << "command" << "" << "a trace line" << "trace" << "";
}

void TestScriptFunctions::sending()
{
    QFETCH(QString, name);
    QFETCH(QString, signal);
    // The title given here is what the message must carry as its source, checked below.
    ScriptFixture fixture({{"Title", "Sender"}});
    QVERIFY(fixture.copyData(QStringLiteral("send.js")));
    QVERIFY(fixture.load());
    // Taken before the script runs, so that the time stamp of the message can be held between this
    // moment and the time of the check.
    const QDateTime tBefore = QDateTime::currentDateTime();
    fixture.run(QStringLiteral("run('%1')").arg(name));
    // Any text in "signal" other than "command" or "message" selects the responses, so a misspelt
    // row would fail on the size of that spy.
    QSignalSpy *pSpy = signal == QLatin1String("command")   ? &fixture.commands()
                       : signal == QLatin1String("message") ? &fixture.messages()
                                                            : &fixture.responses();
    // The sum over the three spies must be 1, which also catches a second message sent on a signal
    // that the row does not name. The next check then says that the one message came on the right
    // signal.
    QCOMPARE(fixture.commands().size() + fixture.messages().size() + fixture.responses().size(), 1);
    QCOMPARE(pSpy->size(), 1);
    const Message m = spiedMessage(*pSpy, 0);
    QCOMPARE(m.m_strSource, QStringLiteral("Sender"));
    QTEST(m.m_strTarget, "target");
    QTEST(m.m_strPayload, "payload");
    QTEST(m.m_strMetadata, "metadata");
    QTEST(m.m_strTargetProject, "targetProject");
    // These two fields are no columns of the table, since none of the sending functions may fill
    // them: the text goes to m_strPayload, and the byte payload stays empty.
    QVERIFY(m.m_strSourceProject.isEmpty());
    QVERIFY(m.m_baPayload.isEmpty());
    // Both ends are inclusive, because the clock readings may fall into the same millisecond.
    QVERIFY(m.m_tTimestamp >= tBefore && m.m_tTimestamp <= QDateTime::currentDateTime());
}

// Every form in which a script calls the sending functions, as the engine takes
// them: the form chosen by the number of arguments, how each value becomes a text
// (null, undefined and the empty text: a null text), the error of a call that no
// form takes (the engine names every form, more than once), the value returned,
// and the function as a value. "outcome" is what the call returned or threw (name,
// message, stack); "sent" each message emitted, "kind target;payload;metadata;
// targetProject", a null text as "~".
void TestScriptFunctions::callForms_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("sent");
    // What a call that returns nothing gives, and where an error thrown by a call
    // is (the call, the probe around it, the code that ran the probe).
    const QString strUndefined = QStringLiteral("returns undefined undefined");
    // The line numbers belong to the probe script that callForms loads: its fourth line is "var r
    // = f();", so a line added above that one changes this text. The frames without a name before
    // the @ are the function wrapped around the call. The doubled backslash stands for a backslash
    // and an n, the form in which callForms writes line breaks, and <dir> for the fixture's
    // directory.
    const QString strAt =
        QStringLiteral(" at @file://<dir>/main.js:1\\nprobe@file://<dir>/main.js:4\\n%entry@file://<dir>/main.js:1");
    // The whole error text is compared. For sendMessage it lists the four forms four times, 16
    // lines; for sendCommand and sendResponse the three forms three times, 9 lines. Adding or
    // removing a form in Script therefore changes these rows even if no call behaves differently.
    QTest::newRow("sendMessage: no argument")
        << "so.sendMessage()"
        << QString("throws Error: Unable to determine callable overload.  Candidates are:"
                   "\\n    sendMessage(QString,QString,QString,QString)"
                   "\\n    sendMessage(QString,QString,QString)"
                   "\\n    sendMessage(QString,QString)"
                   "\\n    sendMessage(QString)"
                   "\\n    sendMessage(QString,QString,QString,QString)"
                   "\\n    sendMessage(QString,QString,QString)"
                   "\\n    sendMessage(QString,QString)"
                   "\\n    sendMessage(QString)"
                   "\\n    sendMessage(QString,QString,QString,QString)"
                   "\\n    sendMessage(QString,QString,QString)"
                   "\\n    sendMessage(QString,QString)"
                   "\\n    sendMessage(QString)"
                   "\\n    sendMessage(QString,QString,QString,QString)"
                   "\\n    sendMessage(QString,QString,QString)"
                   "\\n    sendMessage(QString,QString)"
                   "\\n    sendMessage(QString)")
            + strAt
        << "";
    QTest::newRow("sendMessage: payload") << "so.sendMessage('data')" << strUndefined << "message ~;data;~;~";
    QTest::newRow("sendMessage: target, payload")
        << "so.sendMessage('T', 'data')" << strUndefined << "message T;data;~;~";
    QTest::newRow("sendMessage: target, payload, metadata")
        << "so.sendMessage('T', 'data', 'm')" << strUndefined << "message T;data;m;~";
    QTest::newRow("sendMessage: project, target, payload, metadata")
        << "so.sendMessage('P', 'T', 'data', 'm')" << strUndefined << "message T;data;m;P";
    // Arguments beyond the longest form are dropped without an error: 'x' appears nowhere, and the
    // result equals that of the row with four arguments.
    QTest::newRow("sendMessage: a fifth argument")
        << "so.sendMessage('P', 'T', 'data', 'm', 'x')" << strUndefined << "message T;data;m;P";
    QTest::newRow("sendMessage: integer") << "so.sendMessage(42)" << strUndefined << "message ~;42;~;~";
    QTest::newRow("sendMessage: fraction") << "so.sendMessage(1.5)" << strUndefined << "message ~;1.5;~;~";
    // Numbers become text by the rules of the script language and not by those of C++: minus zero
    // loses its sign, 1e21 turns into "1e+21", and 42 stays without a decimal point.
    QTest::newRow("sendMessage: minus zero") << "so.sendMessage(-0)" << strUndefined << "message ~;0;~;~";
    QTest::newRow("sendMessage: large number") << "so.sendMessage(1e21)" << strUndefined << "message ~;1e+21;~;~";
    QTest::newRow("sendMessage: NaN") << "so.sendMessage(NaN)" << strUndefined << "message ~;NaN;~;~";
    QTest::newRow("sendMessage: boolean") << "so.sendMessage(true)" << strUndefined << "message ~;true;~;~";
    // Null does not become the word "null" but a null text. That counts as an empty payload, so
    // the trace line is sent in place of the message.
    QTest::newRow("sendMessage: null") << "so.sendMessage(null)" << strUndefined
                                       << "command ~;Error: strPayload is empty!;trace;~";
    QTest::newRow("sendMessage: undefined")
        << "so.sendMessage(undefined)" << strUndefined << "command ~;Error: strPayload is empty!;trace;~";
    QTest::newRow("sendMessage: empty") << "so.sendMessage('')" << strUndefined
                                        << "command ~;Error: strPayload is empty!;trace;~";
    QTest::newRow("sendMessage: object") << "so.sendMessage({})" << strUndefined << "message ~;[object Object];~;~";
    // An array is joined with commas, so [1, 2] gives "1,2"; a plain object gives its default
    // text, and an object with a toString of its own gives what that returns.
    QTest::newRow("sendMessage: array") << "so.sendMessage([1, 2])" << strUndefined << "message ~;1,2;~;~";
    QTest::newRow("sendMessage: object with toString")
        << "so.sendMessage({ toString: function () { return 'x'; } })" << strUndefined << "message ~;x;~;~";
    // An error thrown while a value is turned into text does not reach the script. The call
    // returns normally, and the text of the error is sent as the payload.
    QTest::newRow("sendMessage: toString throws")
        << "so.sendMessage({ toString: function () { throw new Error('no text'); } })" << strUndefined
        << "message ~;Error: no text;~;~";
    QTest::newRow("sendMessage: symbol") << "so.sendMessage(Symbol('s'))" << strUndefined << "message ~;Symbol(s);~;~";
    // The payload is the engine's own description of the function, with "[native code]" in place
    // of the body, even though the function was written in the script.
    QTest::newRow("sendMessage: function") << "so.sendMessage(function f() { return 1; })" << strUndefined
                                           << "message ~;function f() { [native code] };~;~";
    // Two arguments mean target and payload, also when the first is null. The form follows from
    // the number of arguments alone, so 'data' stays the payload and the target is a null text.
    QTest::newRow("sendMessage: null target") << "so.sendMessage(null, 'data')" << strUndefined << "message ~;data;~;~";
    QTest::newRow("sendMessage: undefined metadata")
        << "so.sendMessage('T', 'data', undefined)" << strUndefined << "message T;data;~;~";
    // The empty text arrives as a null text, so an empty project gives the same message as the
    // form with three arguments.
    QTest::newRow("sendMessage: empty project")
        << "so.sendMessage('', 'T', 'data', 'm')" << strUndefined << "message T;data;m;~";
    // Four different numbers show where each argument goes. The call takes project, target,
    // payload, metadata, while "sent" lists target, payload, metadata, project: 1, 2, 3, 4
    // therefore reads 2;3;4;1.
    QTest::newRow("sendMessage: numbers everywhere")
        << "so.sendMessage(1, 2, 3, 4)" << strUndefined << "message 2;3;4;1";
    // The trace that replaces an empty message takes over nothing from the call: target and
    // project are null texts, and the metadata is "trace" instead of 'm'.
    QTest::newRow("sendMessage: empty payload of four")
        << "so.sendMessage('P', 'T', '', 'm')" << strUndefined << "command ~;Error: strPayload is empty!;trace;~";
    QTest::newRow("sendMessage: undefined payload of four")
        << "so.sendMessage('P', 'T', undefined, 'm')" << strUndefined
        << "command ~;Error: strPayload is empty!;trace;~";
    // The function works without its object. Taken out of "so", or called with null as its this,
    // it still sends from the same script.
    QTest::newRow("sendMessage: kept in a variable")
        << "(function () { var f = so.sendMessage; return f('T', 'data'); })()" << strUndefined << "message T;data;~;~";
    QTest::newRow("sendMessage: called with another this")
        << "so.sendMessage.call(null, 'T', 'data')" << strUndefined << "message T;data;~;~";
    QTest::newRow("sendMessage: applied")
        << "so.sendMessage.apply(so, ['T', 'data', 'm'])" << strUndefined << "message T;data;m;~";
    QTest::newRow("sendMessage: by name") << "so['sendMessage']('data')" << strUndefined << "message ~;data;~;~";
    QTest::newRow("sendMessage: as constructor")
        << "new so.sendMessage('data')" << QString("throws TypeError: Function is not a constructor.") + strAt << "";
    QTest::newRow("sendMessage: type") << "typeof so.sendMessage"
                                       << "returns string function"
                                       << "";
    // The length is 0 although up to four arguments are taken, so a script cannot learn the number
    // of parameters from it.
    QTest::newRow("sendMessage: length") << "so.sendMessage.length"
                                         << "returns number 0"
                                         << "";
    QTest::newRow("sendMessage: text") << "String(so.sendMessage)"
                                       << "returns string function() { [native code] }"
                                       << "";
    // The assignment throws and the error is caught by the probe, so a script cannot replace a
    // function of "so" by accident and carry on unnoticed.
    QTest::newRow("sendMessage: assigned")
        << "so.sendMessage = 5"
        << QString("throws TypeError: Cannot assign to read-only property \"sendMessage\"") + strAt << "";
    QTest::newRow("sendMessage: in") << "'sendMessage' in so"
                                     << "returns boolean true"
                                     << "";
    QTest::newRow("sendMessage: own property") << "so.hasOwnProperty('sendMessage')"
                                               << "returns boolean true"
                                               << "";
    // Each name appears once, however many forms it has. The filter keeps the names that begin
    // with "send", so other members of "so" do not affect the row; the order of the three is part
    // of the expected text.
    QTest::newRow("sendMessage: keys")
        << "Object.keys(so).filter(function (k) { return k.indexOf('send') === 0; }).join()"
        << "returns string sendCommand,sendMessage,sendResponse"
        << "";
    QTest::newRow("sendCommand: no argument")
        << "so.sendCommand()"
        << QString("throws Error: Unable to determine callable overload.  Candidates are:"
                   "\\n    sendCommand(QString,QString,QString)"
                   "\\n    sendCommand(QString,QString)"
                   "\\n    sendCommand(QString)"
                   "\\n    sendCommand(QString,QString,QString)"
                   "\\n    sendCommand(QString,QString)"
                   "\\n    sendCommand(QString)"
                   "\\n    sendCommand(QString,QString,QString)"
                   "\\n    sendCommand(QString,QString)"
                   "\\n    sendCommand(QString)")
            + strAt
        << "";
    QTest::newRow("sendCommand: command") << "so.sendCommand('open')" << strUndefined << "command ~;~;open;~";
    QTest::newRow("sendCommand: target, command")
        << "so.sendCommand('Dev', 'setBinMode=1')" << strUndefined << "command Dev;~;setBinMode=1;~";
    // With three arguments the empty target becomes a null text, and the command text "open" is
    // sent as payload next to the metadata "x".
    QTest::newRow("sendCommand: target, command, metadata")
        << "so.sendCommand('', 'open', 'x')" << strUndefined << "command ~;open;x;~";
    QTest::newRow("sendCommand: a fourth argument")
        << "so.sendCommand('T', 'open', 'x', 'y')" << strUndefined << "command T;open;x;~";
    // A command without text is sent all the same, with its four fields null. The check for an
    // empty text that guards sendMessage does not apply here.
    QTest::newRow("sendCommand: null") << "so.sendCommand(null)" << strUndefined << "command ~;~;~;~";
    QTest::newRow("sendCommand: undefined target")
        << "so.sendCommand(undefined, 'open')" << strUndefined << "command ~;~;open;~";
    QTest::newRow("sendCommand: number") << "so.sendCommand(7)" << strUndefined << "command ~;~;7;~";
    QTest::newRow("sendCommand: kept in a variable")
        << "(function () { var f = so.sendCommand; return f('open'); })()" << strUndefined << "command ~;~;open;~";
    QTest::newRow("sendCommand: length") << "so.sendCommand.length"
                                         << "returns number 0"
                                         << "";
    QTest::newRow("sendResponse: no argument")
        << "so.sendResponse()"
        << QString("throws Error: Unable to determine callable overload.  Candidates are:"
                   "\\n    sendResponse(QString,QString,QString)"
                   "\\n    sendResponse(QString,QString)"
                   "\\n    sendResponse(QString)"
                   "\\n    sendResponse(QString,QString,QString)"
                   "\\n    sendResponse(QString,QString)"
                   "\\n    sendResponse(QString)"
                   "\\n    sendResponse(QString,QString,QString)"
                   "\\n    sendResponse(QString,QString)"
                   "\\n    sendResponse(QString)")
            + strAt
        << "";
    QTest::newRow("sendResponse: payload") << "so.sendResponse('data')" << strUndefined << "response ~;data;~;~";
    QTest::newRow("sendResponse: target, payload")
        << "so.sendResponse('T', 'data')" << strUndefined << "response T;data;~;~";
    QTest::newRow("sendResponse: target, payload, metadata")
        << "so.sendResponse('T', 'data', 'm')" << strUndefined << "response T;data;m;~";
    QTest::newRow("sendResponse: a fourth argument")
        << "so.sendResponse('T', 'data', 'm', 'x')" << strUndefined << "response T;data;m;~";
    // Empty and null responses give the same message with four null texts; there is no trace in
    // place of it.
    QTest::newRow("sendResponse: empty") << "so.sendResponse('')" << strUndefined << "response ~;~;~;~";
    QTest::newRow("sendResponse: null") << "so.sendResponse(null)" << strUndefined << "response ~;~;~;~";
    QTest::newRow("sendResponse: number") << "so.sendResponse(3)" << strUndefined << "response ~;3;~;~";
    QTest::newRow("sendResponse: applied")
        << "so.sendResponse.apply(null, ['T', 'data'])" << strUndefined << "response T;data;~;~";
    // log and trace have a single form, so the engine reports too few arguments and lists no
    // candidates.
    QTest::newRow("log: no argument") << "so.log()" << QString("throws Error: Insufficient arguments") + strAt << "";
    QTest::newRow("log: text") << "so.log('x')" << strUndefined << "command ~;x;log;~";
    QTest::newRow("log: a second argument") << "so.log('x', 'y')" << strUndefined << "command ~;x;log;~";
    // A null line is still sent, with a null payload and the metadata "log", which distinguishes
    // it from a trace line.
    QTest::newRow("log: null") << "so.log(null)" << strUndefined << "command ~;~;log;~";
    QTest::newRow("log: number") << "so.log(5)" << strUndefined << "command ~;5;log;~";
    QTest::newRow("trace: no argument") << "so.trace()" << QString("throws Error: Insufficient arguments") + strAt
                                        << "";
    QTest::newRow("trace: text") << "so.trace('x')" << strUndefined << "command ~;x;trace;~";
    QTest::newRow("trace: undefined") << "so.trace(undefined)" << strUndefined << "command ~;~;trace;~";
    QTest::newRow("trace: object") << "so.trace({ a: 1 })" << strUndefined << "command ~;[object Object];trace;~";
}

void TestScriptFunctions::callForms()
{
    QFETCH(QString, call);
    ScriptFixture fixture({{"Title", "Sender"}});
    // The probe runs the function it is given and leaves the outcome in a global variable, from
    // where it is read afterwards. The type is written before the text because String() alone
    // would make the number 0 and the text "0" look alike. Catching the error in the script makes
    // its name, message and stack available.
    QVERIFY(fixture.load(
        lines({"var outcome = '';", "function probe(f) {", "    try {", "        var r = f();",
               "        outcome = 'returns ' + typeof r + ' ' + String(r);", "    } catch (e) {",
               "        outcome = 'throws ' + e.name + ': ' + e.message + ' at ' + e.stack;", "    }", "}"})));
    // The call is wrapped in a function, so it is evaluated inside the probe's try and not while
    // the arguments of probe are being prepared. The return makes its value visible, which is why
    // the column must hold an expression and not a statement.
    fixture.run(QStringLiteral("probe(function () { return %1; })").arg(call));
    QString strOutcome = fixture.value(QStringLiteral("outcome")).toString();
    // The stack names the script by its absolute path, which differs from run to run. Without this
    // replacement no row could state the expected text.
    strOutcome.replace(QFileInfo(fixture.dir()).absoluteFilePath(), QStringLiteral("<dir>"));
    strOutcome.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    // The test is isNull and not isEmpty: a text that is empty but not null would appear as
    // nothing between the semicolons and fail the row. This is how the table proves that null
    // texts are sent.
    const auto text = [](const QString &str) { return str.isNull() ? QStringLiteral("~") : str; };
    QStringList lSent;
    // The messages are listed by kind, commands first, then messages, then responses, and not by
    // time. The first pair spells out its type because the bare braces of the others give the
    // compiler nothing to deduce it from.
    for (const auto &[pszKind, pSpy] : {std::pair<const char *, QSignalSpy *>{"command", &fixture.commands()},
                                        {"message", &fixture.messages()},
                                        {"response", &fixture.responses()}}) {
        for (qsizetype i = 0; i < pSpy->size(); ++i) {
            const Message m = spiedMessage(*pSpy, i);
            QVERIFY(m.m_strSource == QLatin1String("Sender"));
            lSent.append(QLatin1String(pszKind) + QLatin1Char(' ') + text(m.m_strTarget) + QLatin1Char(';')
                         + text(m.m_strPayload) + QLatin1Char(';') + text(m.m_strMetadata) + QLatin1Char(';')
                         + text(m.m_strTargetProject));
        }
    }
    QTEST(strOutcome, "outcome");
    // Several messages would be joined with a bar between them. The rows expect one message or
    // none, so a surplus message makes the comparison fail.
    QTEST(lSent.join(QStringLiteral(" | ")), "sent");
}

void TestScriptFunctions::timestamps()
{
    ScriptFixture fixture;
    // The type is returned together with the value, so a time stamp handed over as a number would
    // begin with "number:" and fail below.
    QVERIFY(fixture.load(QStringLiteral("function stamp() { var t = so.getTimestamp(); return typeof t + ':' + t; }\n")));
    const qint64 iBefore = QDateTime::currentMSecsSinceEpoch();
    QString strStamp = fixture.value(QStringLiteral("stamp()")).toString();
    const qint64 iAfter = QDateTime::currentMSecsSinceEpoch();
    QVERIFY2(strStamp.startsWith(QLatin1String("string:")), qPrintable(strStamp));
    bool bNumber = false;
    // The first seven characters are the prefix "string:"; what follows must be milliseconds since
    // the epoch, lying between the two clock readings.
    const qint64 iStamp = strStamp.mid(7).toLongLong(&bNumber);
    QVERIFY(bNumber && iStamp >= iBefore && iStamp <= iAfter);
    // The conversion to a number would also accept a leading sign. The pattern allows nothing but
    // digits after the prefix.
    QVERIFY(QRegularExpression(QStringLiteral("^string:\\d+$")).match(strStamp).hasMatch());
    // The time stamp has the same form before and after this call, so the text alone cannot show
    // that the choice was taken. It is read from the script object instead.
    fixture.run(QStringLiteral("so.useMSecsSinceEpochTimeStamp(true);"));
    QVERIFY(fixture.script().msSinceEpoch());
    strStamp = fixture.value(QStringLiteral("stamp()")).toString();
    QVERIFY(QRegularExpression(QStringLiteral("^string:\\d+$")).match(strStamp).hasMatch());
    // The choice outlives a new load.
    QVERIFY(fixture.load(QStringLiteral("\n")));
    QVERIFY(fixture.script().msSinceEpoch());
}

// -------------------------------------------------------------------- texts

void TestScriptFunctions::extractVariable_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("result");
    // The first column is pasted as the argument list: text, delimiter, key. Here the text splits
    // at the comma into a=1 and b=2, and the key b gives "2".
    QTest::newRow("second item") << "'a=1,b=2', ',', 'b'" << "string:2";
    // The item ab=3 begins with the letter a, yet is passed over: the name before the equals sign
    // must be the whole key. The second item, a=4, matches.
    QTest::newRow("key must begin the item") << "'ab=3,a=4', ',', 'a'" << "string:4";
    // A key that is present without a value gives an empty text, whereas a missing key gives
    // undefined, so a script can tell the two apart.
    QTest::newRow("empty value") << "'a=', ',', 'a'" << "string:";
    QTest::newRow("missing key") << "'x=1', ',', 'y'" << "undefined:undefined";
    // The delimiter ';+' matches both semicolons at once, so 'a=1;;b=2' yields two items. Taken
    // literally it would not occur in the text at all, and b would not be found.
    QTest::newRow("delimiter is an expression, empty parts dropped") << "'a=1;;b=2', ';+', 'b'" << "string:2";
    QTest::newRow("case-sensitive") << "'A=1', ',', 'a'" << "undefined:undefined";
}

void TestScriptFunctions::extractVariable()
{
    QFETCH(QString, call);
    ScriptFixture fixture;
    // The call runs while the script is loaded, so the function is usable from the top level of a
    // script, before any start. Its type and value are kept in a variable for the check.
    QVERIFY(fixture.load(QStringLiteral("var r = so.extractVariable(%1);\nvar result = typeof r + ':' + r;\n").arg(call)));
    QTEST(fixture.value(QStringLiteral("result")).toString(), "result");
}

// --------------------------------------------------------------- neighbours

void TestScriptFunctions::neighbours_data()
{
    QTest::addColumn<bool>("withItem");
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("result");
    // Both Log1 and Log2 match, but Log1 is inactive and not counted, which leaves 1. The item
    // titled Log is no target of Sim and does not count either.
    QTest::newRow("active matching targets") << true << "so.countReceiver('Log')" << "1";
    QTest::newRow("synonym") << true << "so.configItemCountReceiver('Log')" << "1";
    // The text is a pattern, and a dot matches any title. Of the three targets Log1, Log2 and
    // Filter the inactive one is left out, which gives 2.
    QTest::newRow("any title") << true << "so.countReceiver('.')" << "2";
    QTest::newRow("matching sources") << true << "so.countSender('r')" << "1";
    QTest::newRow("sources synonym") << true << "so.configItemCountSender('Src')" << "1";
    // A lone bracket is no valid expression. The result is 0, and the test also requires that it
    // is no error value.
    QTest::newRow("invalid pattern counts nothing") << true << "so.countReceiver('(')" << "0";
    // Searching differs from counting: the active state plays no part, so the first target in the
    // list, the inactive Log1, is returned although countReceiver would skip it.
    QTest::newRow("first matching target, active or not") << true << "so.findReceiver('Log')" << "Log1";
    // Src is wired to Sim as a source, so a search among the targets does not find it.
    QTest::newRow("no matching target") << true << "so.findReceiver('Src')" << "null";
    QTest::newRow("matching source") << true << "so.findSender('S')" << "Src";
    // An item titled exactly Log exists, but it has no line to Sim. The targets are searched first
    // and part of the title is enough there, so Log1 wins over the exact match.
    QTest::newRow("configItem: a target containing the text first") << true << "so.configItem('Log')" << "Log1";
    QTest::newRow("configItem: then a source") << true << "so.configItem('Sr')" << "Src";
    QTest::newRow("configItem: then any item by exact title") << true << "so.configItem('Other')" << "Other";
    // Other is neither target nor source of Sim. For such items part of the title is not enough:
    // 'Oth' finds nothing, while 'Other' in the row before does.
    QTest::newRow("configItem: elsewhere only the exact title") << true << "so.configItem('Oth')" << "null";
    QTest::newRow("no item: count 0") << false << "so.countReceiver('Log')" << "0";
    QTest::newRow("no item: senders 0") << false << "so.countSender('Src')" << "0";
    QTest::newRow("no item: no receiver") << false << "so.findReceiver('Log')" << "null";
    QTest::newRow("no item: no sender") << false << "so.findSender('Src')" << "null";
    // Without an item of its own the script finds nothing even by an exact title, because the
    // search through the project needs the script's item as its starting point.
    QTest::newRow("no item: no configItem") << false << "so.configItem('Other')" << "null";
}

void TestScriptFunctions::neighbours()
{
    QFETCH(bool, withItem);
    QFETCH(QString, expression);
    // The project is created before the script's fixture and so destroyed after it. The script
    // holds a pointer to one of the project's items, which therefore stays valid for as long as
    // the script exists.
    ProjectFixture project(g_baNeighbours);
    ScriptFixture fixture({}, withItem ? project.item(QStringLiteral("Sim")) : nullptr);
    QVERIFY(fixture.load(QStringLiteral("\n")));
    const QJSValue value = fixture.value(expression);
    QVERIFY2(!value.isError(), qPrintable(value.toString()));
    // The counting functions return numbers and the searching ones items. Both are turned into
    // text here, so one table serves the two kinds.
    QTEST(value.isNumber() ? value.toString() : itemTitle(value), "result");
}

void TestScriptFunctions::configItemSetLater()
{
    ProjectFixture project(g_baNeighbours);
    ScriptFixture fixture;
    QVERIFY(fixture.load(QStringLiteral("\n")));
    QCOMPARE(fixture.value(QStringLiteral("so.countReceiver('Log')")).toInt(), 0);
    // The item may be set after the script has been loaded. The same expression gives 0 before and
    // 1 after this line, so the functions look the item up at each call and not once at loading.
    fixture.script().setConfigItem(project.item(QStringLiteral("Sim")));
    QCOMPARE(fixture.value(QStringLiteral("so.countReceiver('Log')")).toInt(), 1);
    QCOMPARE(fixture.script().getConfigItem(), static_cast<ConfigItem *>(project.item(QStringLiteral("Sim"))));
    // Unwiring another item leaves it; unwiring its own item leaves the script without one.
    fixture.script().releaseConfigItem(project.item(QStringLiteral("Other")));
    QCOMPARE(fixture.value(QStringLiteral("so.countReceiver('Log')")).toInt(), 1);
    fixture.script().releaseConfigItem(project.item(QStringLiteral("Sim")));
    QCOMPARE(fixture.script().getConfigItem(), nullptr);
    QCOMPARE(fixture.value(QStringLiteral("so.countReceiver('Log')")).toInt(), 0);
    QVERIFY(fixture.value(QStringLiteral("so.findReceiver('Log')")).isNull());
}

// ------------------------------------------------------ project and program

void TestScriptFunctions::projectDirAndExplorer()
{
    ScriptFixture fixture;
    QVERIFY(fixture.load(QStringLiteral("\n")));
    QCOMPARE(fixture.value(QStringLiteral("so.projectDir()")).toString(), QFileInfo(fixture.dir()).absoluteFilePath());
    QCOMPARE(fixture.value(QStringLiteral("so.getProjectDir()")).toString(), QFileInfo(fixture.dir()).absoluteFilePath());
    // No explorer exists at this point, so the function returns null. The one constructed below is
    // found without being handed to the script.
    QVERIFY(fixture.value(QStringLiteral("so.getProjectExplorer()")).isNull());

    ProjectManager manager;
    ProjectExplorer explorer(&manager, nullptr);
    // Started after the explorer has been constructed, so the capture holds only lines from the
    // calls that follow.
    TraceCapture trace;
    QCOMPARE(fixture.value(QStringLiteral("so.getProjectExplorer()")).toQObject(), &explorer);
    // The two names return the same object but differ in the trace: only projectExplorer writes a
    // line. The silent one has to be called first, since a captured line would stay and spoil this
    // check.
    QVERIFY(!trace.contains(QStringLiteral("Script::projectExplorer:")));
    QCOMPARE(fixture.value(QStringLiteral("so.projectExplorer()")).toQObject(), &explorer);
    QVERIFY(trace.contains(QStringLiteral("Script::projectExplorer:")));
    // Its slots are methods of the script object.
    QCOMPARE(fixture.value(QStringLiteral("typeof so.getProjectExplorer().disconnectProject")).toString(),
             QStringLiteral("function"));
}

void TestScriptFunctions::sleepZeroReturnsAtOnce()
{
    ScriptFixture fixture;
    QVERIFY(fixture.load(QStringLiteral("\n")));
    bool bPosted = false;
    // A timer of zero milliseconds fires as soon as events are processed, so the flag reveals
    // whether the sleep turned the event loop, even once.
    QTimer::singleShot(0, [&bPosted]() { bPosted = true; });
    fixture.run(QStringLiteral("so.sleep(0);"));
    QVERIFY(!bPosted);
    // Shows that the timer was really pending. Without this the check before it would also pass if
    // the timer could not fire at all.
    NORVEX_TRY_VERIFY(bPosted);
}

// A timer of the same script that comes due while it sleeps runs inside the sleep.
void TestScriptFunctions::sleepRunsDueTimers()
{
    ScriptFixture fixture;
    QVERIFY(fixture.copyData(QStringLiteral("sleep.js")));
    QVERIFY(fixture.load());
    QElapsedTimer clock;
    clock.start();
    fixture.script().startSimulation();
    // elapsed() drops fractions of a millisecond, so the limit is one below the round 200.
    QVERIFY(clock.elapsed() >= 199);
    // The order matters: "tick" comes before the line with the count, and that count is already 1.
    QCOMPARE(spiedPayloads(fixture.messages()), (QStringList{"tick", "ticks=1"}));
    QVERIFY(fixture.errorReports().isEmpty());
}

void TestScriptFunctions::waitsServeTheScript_data()
{
    QTest::addColumn<QString>("strWait");
    QTest::addColumn<QString>("strArrival");
    // Three ways of waiting, each of about 400 ms, are combined with three arrivals, which gives
    // nine rows. The first blocks in one call, the second returns to the script at every turn of
    // its loop, and the third waits for an outside program.
    const QList<QPair<QString, QString>> lWaits{
        {"sleep", "so.sleep(400);"},
        {"triggerWatchdog loop", "var t0 = Date.now(); while (Date.now() - t0 < 400) so.triggerWatchdog();"},
        {"processExecute",
         "var h = so.processOpen('/bin/sleep'); so.processSetParameter(h, '0.4'); "
         "so.processExecute(h);"}};
    for (const auto &wait : lWaits) {
        for (const QString &strArrival :
             {QStringLiteral("timer"), QStringLiteral("message"), QStringLiteral("callback")})
            QTest::addRow("%s serves a %s", qPrintable(wait.first), qPrintable(strArrival))
                << wait.second << strArrival;
    }
}

// What reaches a script while it waits (a timer of its own, a message, a
// callback request) runs inside the wait, which still lasts its time.
void TestScriptFunctions::waitsServeTheScript()
{
    QFETCH(QString, strWait);
    QFETCH(QString, strArrival);
    ScriptFixture fixture;
    QVERIFY(fixture.load(lines({"var seen = [];", "function tick() { seen.push('timer'); }",
                                "function cb(x) { seen.push('callback ' + x); return 'x'; }",
                                "function processMessage(t, s, p, m) { seen.push('message ' + p); }"})));
    // The timer is started before the wait and comes due 50 ms later, well inside the 400 ms. The
    // closing "true" gives the evaluated code a value of its own.
    if (strArrival == QLatin1String("timer")) {
        QVERIFY(fixture.run(QStringLiteral("so.timerStartSingle(so.timerCreate('tick', ''), 50); true")));
    } else if (strArrival == QLatin1String("message")) {
        // The script is passed as the context, so the call is dropped if the script is gone before
        // the 50 ms are over.
        QTimer::singleShot(50, &fixture.script(), [&fixture]() {
            fixture.script().processMessage(Message(QStringLiteral("Dev"), QString(), QDateTime::currentDateTime(),
                                                    QStringLiteral("REQ1"), QString()));
        });
    } else {
        QTimer::singleShot(50, &fixture.script(), [&fixture]() {
            // As an item of the GUI thread asks it of a simulation's script.
            QMetaObject::invokeMethod(
                &fixture.script(),
                [&fixture]() {
                    fixture.script().emitSignalCallCallback(QStringLiteral("Board"), QStringLiteral("cb"),
                                                            {QJSValue(7)}, {QStringLiteral("x")}, false);
                },
                Qt::QueuedConnection);
        });
    }
    QElapsedTimer clock;
    clock.start();
    // The wait and the sending stand in one piece of code, so the message reports exactly what had
    // run by the end of the wait. An arrival served only afterwards would be missing from the text
    // after "after: ".
    fixture.run(strWait + QStringLiteral(" so.sendMessage('after: ' + seen.join(','));"));
    const qint64 iElapsed = clock.elapsed();
    // The loop times itself by the script's Date.now(), the system's clock,
    // which may be slewed against the monotonic one measured here.
    const qint64 iLeast = strWait.contains(QLatin1String("Date.now()")) ? 390 : 399;
    QVERIFY2(iElapsed >= iLeast, qPrintable(QStringLiteral("returned after %1 ms; %2")
                                             .arg(iElapsed)
                                             .arg(fixture.errorReports().join(u'\n'))));
    // Each handler adds one entry to "seen", so the expected text also shows that the arrival was
    // handled once. The 7 is the value passed to cb.
    const QString strExpected = strArrival == QLatin1String("timer") ? QStringLiteral("timer")
        : strArrival == QLatin1String("message")                     ? QStringLiteral("message REQ1")
                                                                     : QStringLiteral("callback 7");
    QCOMPARE(spiedPayloads(fixture.messages()), QStringList{QStringLiteral("after: ") + strExpected});
    QVERIFY2(fixture.errorReports().isEmpty(), qPrintable(fixture.errorReports().join(u'\n')));
}

void TestScriptFunctions::waitsEndOnAStopRequest_data()
{
    QTest::addColumn<QString>("strWait");
    QTest::addColumn<QString>("strError");
    // 600000 ms are ten minutes, far longer than the test waits, so only the stop request can end
    // the sleep. The second column is the beginning of the expected trace line.
    QTest::newRow("sleep") << "so.sleep(600000);"
                           << "so.sleep: cut short, the project is closing";
    // The loop has no end condition, so the call inside it must break off the script; merely
    // returning early would start the next turn.
    QTest::newRow("triggerWatchdog loop") << "while (true) so.triggerWatchdog();"
                                          << "so.triggerWatchdog: not re-armed, the project is closing";
    // The shell writes its own process number to child.pid and is then replaced by sleep through
    // exec, which keeps the number. The file thus names the very program that processExecute waits
    // for.
    QTest::newRow("processExecute")
        << "var h = so.processOpen('/bin/sh'); so.processSetParameter(h, '-c');"
           " so.processSetParameter(h, 'echo $$ > \\'' + so.projectDir() + '/child.pid\\'; exec sleep 600');"
           " so.processExecute(h);"
        << "processExecute: cut short, the project is closing: /bin/sh -c";
}

// A stop request (the script's project closes) ends each kind of wait: no
// error, one plain trace line that names it; a program waited for is ended,
// not left running.
void TestScriptFunctions::waitsEndOnAStopRequest()
{
    QFETCH(QString, strWait);
    QFETCH(QString, strError);
    // Only supplies the directory, the script and the project file. The script under test is the
    // one of the ScriptThread, loaded from these files further down.
    ScriptFixture files;
    // "waiting" tells the test that the start has reached the line before the wait. The second
    // message would be sent only if the script carried on after the wait, so its absence proves
    // that the script was broken off.
    QVERIFY(files.write(QStringLiteral("function start() {\n  so.sendMessage('waiting');\n  ") + strWait
                        + QStringLiteral("\n  so.sendMessage('not cut short');\n}\n")));
    ScriptThread thread;
    Script *pScript = thread.script();
    QStringList lSent;
    QStringList lReports;
    QStringList lTraces;
    QMutex mutex;
    // A direct connection runs the function in the thread that emits, here the script's. The lists
    // are read from the test's thread, hence the mutex around each access.
    QObject::connect(
        pScript, &Script::message, pScript,
        [&](const Message &m) {
            QMutexLocker locker(&mutex);
            lSent.append(m.m_strPayload);
        },
        Qt::DirectConnection);
    QObject::connect(
        pScript, &Script::command, pScript,
        [&](const Message &m) {
            QMutexLocker locker(&mutex);
            // Error reports carry the metadata "trace, donotcut", plain trace lines just "trace".
            // They are kept apart because a stop must leave no report and exactly one trace line.
            if (m.m_strMetadata == QLatin1String("trace, donotcut"))
                lReports.append(m.m_strPayload);
            else if (m.m_strMetadata == QLatin1String("trace"))
                lTraces.append(m.m_strPayload);
        },
        Qt::DirectConnection);
    QVERIFY(thread.loadScript(files.projectFile(), ScriptFixture::Group, files.dir()));
    std::atomic<bool> bReturned{false};
    // The start must not be awaited here: it returns only after the stop request, which this
    // thread has yet to make.
    thread.post([pScript, &bReturned]() {
        pScript->startSimulation();
        bReturned = true;
    });
    // Returns a copy made under the lock, so the comparisons work on a list that the script's
    // thread cannot change meanwhile.
    const auto sent = [&]() {
        QMutexLocker locker(&mutex);
        return lSent;
    };
    NORVEX_TRY_COMPARE(sent(), QStringList{"waiting"});
    const bool bChild = strWait.contains(QLatin1String("child.pid"));
    // The shell creates the file before echo writes into it, so the size is tested and not mere
    // existence. Waiting for it also ensures that the program is running when the stop comes.
    if (bChild)
        NORVEX_TRY_VERIFY(QFileInfo(files.path(QStringLiteral("child.pid"))).size() > 0);
    // "waiting" is sent just before the wait begins. The short pause lets the script get into the
    // wait, so the request meets it there.
    QThread::msleep(50);
    QElapsedTimer clock;
    clock.start();
    // Called directly from the test's thread while the script's thread is busy in its wait; the
    // reason given here reappears in the trace line.
    pScript->requestStop(QStringLiteral("the project is closing"));
    // A call posted now would run inside the wait: the start's end is waited for.
    NORVEX_TRY_VERIFY(bReturned);
    qInfo().noquote() << QStringLiteral("ended %1 ms after the request").arg(clock.elapsed());
    QVERIFY2(clock.elapsed() < testDeadlineMs(), qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(sent(), QStringList{"waiting"});
    // Held until the end of the test, since the lists of reports and traces are read several times
    // from here on.
    QMutexLocker locker(&mutex);
    QVERIFY2(lReports.isEmpty(), qPrintable(lReports.join(u'\n')));
    const QStringList lStops = lTraces.filter(QStringLiteral(", the project is closing"));
    QCOMPARE(lStops.size(), 1);
    QVERIFY2(lStops.first().startsWith(strError), qPrintable(lStops.first()));
    if (bChild) {
        QFile pidFile(files.path(QStringLiteral("child.pid")));
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        // echo ends its output with a line break, removed by trimmed(). Text that is no number
        // gives 0, and the next check rejects that: for a process 0 the search in /proc would find
        // nothing and prove nothing.
        const qint64 iPid = pidFile.readAll().trimmed().toLongLong();
        QVERIFY(iPid > 0);
        // Ended and reaped by the wait: no such process any more.
        QVERIFY2(!QFileInfo::exists(QStringLiteral("/proc/%1").arg(iPid)), qPrintable(QString::number(iPid)));
    }
}

// A start asked for while the script's start sleeps runs once that start has
// returned, never inside it; a stop asked for meanwhile runs inside the sleep.
void TestScriptFunctions::startAskedInsideStartRunsAfterIt()
{
    ScriptFixture fixture;
    // Each start keeps its own number in i, because n may grow while the start sleeps. Only the
    // first one sleeps, which opens the gap of 300 ms for the calls below.
    QVERIFY(fixture.load(lines({"var n = 0;", "var seen = [];", "function stop() { seen.push('stop'); }",
                                "function start() {", "  var i = ++n;", "  seen.push('start' + i);",
                                "  if (i == 1) so.sleep(300);", "  seen.push('end' + i);", "}"})));
    // After 50 ms the first start is in its sleep. The stop runs there at once, the start is put
    // off: start1, stop, end1, and only then start2 and end2. A start run inside the sleep would
    // put start2 before end1.
    QTimer::singleShot(50, &fixture.script(), [&fixture]() {
        fixture.script().stopSimulation();
        fixture.script().startSimulation();
    });
    fixture.script().startSimulation();
    QCOMPARE(fixture.value(QStringLiteral("seen.join(',')")).toString(),
             QStringLiteral("start1,stop,end1,start2,end2"));
}

void TestScriptFunctions::sleepTakesMillisecondsModulo32Bits()
{
    ScriptFixture fixture;
    QVERIFY(fixture.load(QStringLiteral("\n")));
    QElapsedTimer clock;
    clock.start();
    // 4294967296 is 2 to the power of 32, so the remainder is 20 and the sleep lasts 20 ms. The
    // number of milliseconds is cut to 32 bits, neither limited to the largest value nor rejected.
    fixture.run(QStringLiteral("so.sleep(4294967296 + 20);"));
    // One millisecond below the 20, as elapsed() counts whole milliseconds only.
    QVERIFY(clock.elapsed() >= 19);
    // Not the 49 days the full number would take.
    QVERIFY2(clock.elapsed() < testDeadlineMs(), qPrintable(QString::number(clock.elapsed())));
}

// ------------------------------------------------- from a thread of its own

void TestScriptFunctions::neighboursFromAScriptThread_data()
{
    QTest::addColumn<QString>("guiThread");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("error");
    // The three rows differ in what the test's thread does while the script asks. The items live
    // in that thread, so the answer depends on its running the questions.
    QTest::newRow("GUI thread free: the items answer") << "free"
                                                       << "count=1,senders=1,found=item,item"
                                                       << "";
    // The GUI thread waits for "connect" the way an open hand-shake does: it runs
    // the questions meanwhile, and both threads go on.
    QTest::newRow("GUI thread in a hand-shake with the script: it answers") << "hand-shake"
                                                                            << "count=1,senders=1,found=item,item"
                                                                            << "";
    // Held up by something else for longer than the script waits: the question fails
    // with an error instead of a made-up answer.
    QTest::newRow("GUI thread held up: an error, no answer") << "busy"
                                                             << ""
                                                             << "so.countReceiver: no answer within 300 ms";
}

void TestScriptFunctions::neighboursFromAScriptThread()
{
    QFETCH(QString, guiThread);
    QFETCH(QString, error);
    // Created in the test's thread, so the questions from the script's thread have to cross over
    // to reach these items.
    ProjectFixture project(g_baNeighbours);
    ScriptFixture files;
    QVERIFY(files.copyData(QStringLiteral("neighbours.js")));
    ScriptThread thread;
    Script *pScript = thread.script();
    QStringList lSent;
    QStringList lReports;
    // Both lists are filled in the script's thread without a lock. That works because they are
    // read only after the semaphore has signalled the end of the start.
    QObject::connect(pScript, &Script::message, pScript, [&lSent](const Message &m) { lSent.append(m.m_strPayload); },
                     Qt::DirectConnection);
    QObject::connect(pScript, &Script::command, pScript, [&lReports](const Message &m) {
        lReports.append(m.m_strPayload);
    }, Qt::DirectConnection);
    QVERIFY(thread.loadScript(files.projectFile(), ScriptFixture::Group, files.dir()));
    pScript->setConfigItem(project.item(QStringLiteral("Sim")));
    // A short limit keeps this row quick, and it is the number that the expected error names. It
    // has to be set before the start is posted, since the script asks its questions from there.
    if (guiThread == QLatin1String("busy"))
        Script::setObjectCallTimeoutMs(300);
    QSemaphore semDone;
    thread.post([pScript, &semDone]() {
        pScript->startDevice();
        // Released after startDevice has returned, whether the questions were answered or ended in
        // an error.
        semDone.release();
    });
    if (guiThread == QLatin1String("hand-shake")) {
        // Runs the calls that come from the script's thread while it waits for the semaphore,
        // without which both threads would wait for each other.
        QVERIFY(waitServingCallsFrom(&thread, testDeadlineMs(), [&semDone]() { return semDone.tryAcquire(); }));
    } else if (guiThread == QLatin1String("busy")) {
        QElapsedTimer clock;
        clock.start();
        // Sleeping in short steps processes no events, so no question is answered and the script
        // runs into its 300 ms. available() only looks at the semaphore; it is taken afterwards.
        // The deadline keeps the test from hanging.
        while (semDone.available() == 0 && clock.elapsed() < testDeadlineMs())
            QThread::msleep(5);
        QVERIFY(semDone.tryAcquire());
        // The limit is static and so not tied to this script; left at 300 it would also apply to
        // the tests that follow.
        Script::setObjectCallTimeoutMs(0);
    } else {
        // qWaitFor processes events between its looks at the semaphore, and in doing so it answers
        // the script's questions.
        QVERIFY(QTest::qWaitFor([&semDone]() { return semDone.tryAcquire(); }, testDeadlineMs()));
    }
    thread.call([]() {});
    QFETCH(QString, answer);
    // An empty answer means that no message at all may be sent: the failed question has to stop
    // the script before it reports a result.
    QCOMPARE(lSent, answer.isEmpty() ? QStringList() : QStringList{answer});
    if (error.isEmpty()) {
        QCOMPARE(lReports, QStringList());
    } else {
        QCOMPARE(lReports.size(), 1);
        QVERIFY2(lReports.at(0).contains(error), qPrintable(lReports.at(0)));
    }
}

// -------------------------------------------------------------- closeLogger

void TestScriptFunctions::closeLoggerOutsideDaemonMode()
{
    g_bDaemon = false;
    ScriptFixture fixture;
    QVERIFY(fixture.load(QStringLiteral("\n")));
    TraceCapture trace;
    // Returns at once: the daemon's wait would have run this pending timer.
    bool bLoopRuns = false;
    QTimer::singleShot(0, [&bLoopRuns]() { bLoopRuns = true; });
    fixture.run(QStringLiteral("so.closeLogger(3);"));
    QVERIFY(!bLoopRuns);
    QVERIFY(trace.contains(QStringLiteral("Script::closeLogger")));
    // Outside daemon mode the explorer is not asked to stop anything, so the trace holds the line
    // of closeLogger but none from ProjectExplorer.
    QVERIFY(!trace.contains(QStringLiteral("ProjectExplorer::")));
    // The event loop goes on.
    NORVEX_TRY_VERIFY(bLoopRuns);
}

void TestScriptFunctions::closeLoggerEndsTheDaemon()
{
    g_bDaemon = true;
    ProjectManager manager;
    ProjectExplorer explorer(&manager, nullptr);
    // The project is built with the same manager as the explorer, so that closing the program from
    // the script concerns this project too.
    ProjectFixture project(g_baNeighbours, &manager);
    ScriptFixture fixture({}, project.item(QStringLiteral("Sim")));
    QVERIFY(fixture.load(QStringLiteral("\n")));
    TraceCapture trace;
    QElapsedTimer clock;
    QEventLoop loop;
    // The call is put into a timer so that it happens while the loop below is running: an exit
    // asked for before exec() has started would have no effect on it. The clock starts here too
    // and measures from the call itself.
    QTimer::singleShot(0, [&]() {
        clock.start();
        fixture.run(QStringLiteral("so.closeLogger(3);"));
    });
    // If closeLogger does not end the loop, this ends it with -2, a code different from the
    // expected 3, so the test fails rather than hangs.
    QTimer::singleShot(testDeadlineMs(), &loop, [&loop]() { loop.exit(-2); });
    // The argument of closeLogger comes back as the exit code of the loop.
    QCOMPARE(loop.exec(), 3);
    // The program must not end at once: about half a second passes between the call and the end of
    // the loop.
    QVERIFY(clock.elapsed() >= 499);
    const QStringList lLines = trace.lines();
    const qsizetype iClose = lLines.indexOf(QStringLiteral("Script::closeLogger"));
    const qsizetype iStop = lLines.indexOf(QStringLiteral("ProjectExplorer::stopAllScriptObjects"));
    QVERIFY(iClose >= 0);
    // indexOf gives -1 for a line that is missing. As iClose is at least 0, this one check demands
    // both that the scripts were stopped and that it happened after closeLogger had begun.
    QVERIFY(iStop > iClose);
}

// Provides main() with an application object, which the timers and event loops of these tests
// need. The moc file is included after it because the class with Q_OBJECT is defined in this
// source file and not in a header.
QTEST_MAIN(TestScriptFunctions)
#include "tst_scriptfunctions.moc"
