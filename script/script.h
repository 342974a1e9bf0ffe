#pragma once

#include "core/message.h"
#include "core/objectthreadcall.h"
#include "core/thread.h"
#include "script/engineinternals.h"
#include "script/scriptcallback.h"
#include "script/scriptinclude.h"
#include "script/scriptobjects.h"
#include "script/timer.h"
#include "script/watchdoggate.h"

#include <QFile>
#include <QJSManagedValue>
#include <QJSValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class ConfigItem;
class ProjectExplorer;
class QJSEngine;
class QProcess;
struct RoadBudget;
class ScriptSendFunctions;
class SendGate;

// A file a script opened: its handle (a number, never 0), the file, the name and mode
// as the script gave them.
struct ScriptFile
{
    int m_iHandle = 0;
    QFile *m_pFile = nullptr;
    QString m_strFileName;
    QString m_strMode;
};

// A program entry a script opened; its handle is its index in the host's list.
struct ScriptProcess
{
    QProcess *m_pProcess = nullptr;
    QString m_strExecutable;
    QString m_strWorkingDir;
    QStringList m_lParameters;
};

// The JavaScript host: one engine running one script file, held by value by its owner
// (a test, translator or user-form window, or a simulation type). The owner connects
// command, message and response, calls readSettings, load, the hooks and hands
// incoming traffic to processCommand and processMessage. The global "so" is the host
// itself: its public slots are the script functions, and only those (and its
// signals) are visible to scripts; the sending functions reach a script as the
// properties of the same names below (ScriptSendFunctions). Every object handed to
// the engine stays owned by the program.
//
// Every entry into JavaScript goes through enterEngine: the watchdog watches it, a
// script that runs too long ends with the error "Runtime timeout", and an error is
// reported as a trace message whose position names the source file and line.
//
// Its waits (sleep, triggerWatchdog, processExecute, closeLogger's) serve the
// thread's events, so what reaches the script meanwhile runs nested inside the
// waiting call; see RunningCode and DeliveryPass for what keeps that safe.
//
// Threads: lives, and runs all of its JavaScript, in the thread that creates it (the
// GUI thread for windows, the simulation thread for a simulation). From other threads
// only emitSignalCallCallback and setConfigItem may be called; the watchdog thread
// reaches it through watchdogGate. Whatever the script reaches of the program (items,
// windows, the explorer, ...) is called in that object's thread through callObject:
// objects of other threads are handed to the script as stand-ins (ScriptObjects).
class Script : public QObject
{
    Q_OBJECT
    // What a script's engine finds under these names: the sending functions as a
    // script calls them (ScriptSendFunctions), made once per engine.
    Q_PROPERTY(QJSValue sendCommand READ sendCommandFunction)
    Q_PROPERTY(QJSValue sendMessage READ sendMessageFunction)
    Q_PROPERTY(QJSValue sendResponse READ sendResponseFunction)

public:
    // What the script sends, on command, message and response.
    enum class Kind { Command, Message, Response };

    Script(QObject *pOwner, ConfigItem *pConfigItem);
    ~Script() override;

    // Owner's operations.
    void readSettings(QString strSettingsFile, QString strKey, QString strProjectDir);
    bool load(QObject *pObject, QString strObjectName);
    void registerObject(QObject *pObject, QString strName);
    void startDevice();
    void stopDevice();
    void startSimulation();
    void stopSimulation();
    void reset();
    void processCommand(const Message &mMsg);
    void processResponse(const Message &mMsg);
    // Hands a message to the matching callbacks, else to the script's
    // "processMessage"; metadata beginning with "script" runs the payload as code or
    // calls the function it names. True when the last value returned is truthy and
    // no error; false without an engine.
    bool processMessage(const Message &mMsg);
    void throwError(QString strText);

    // The error reporter: an error value becomes one trace message ("trace, donotcut")
    // with its positions mapped through the line map; true when value is an error.
    bool reportError(const QJSValue &value, const QList<ScriptLine> &lScriptLines);
    // An error value as the reporter shows it: its text and its stack, positions
    // mapped; a "Runtime timeout" names where the code ran when it was
    // interrupted, a line a frame, innermost first ("spin@/dir/lib.js:4",
    // "go@/dir/main.js:3"); when that is not known, the entry that ran too long
    // with the file and line that define it ("go@/dir/lib.js:12"), or the script
    // file when no line does ("%entry@/dir/main.js").
    QString errorText(const QJSValue &value, const QList<ScriptLine> &lScriptLines) const;
    // Why the last load failed (the file could not be read, or the error that ended
    // the top level); "" after a load without error.
    QString loadError() const { return m_strLoadError; }
    // Whether the last load failed because the script file could not be read
    // (missing, no regular file, past its bound); loadError() says why.
    bool fileUnread() const { return m_bFileUnread; }
    // Whether the settings name a script file (an empty name names none).
    bool namesFile() const { return m_bNamesFile; }
    void emitCommand(const Message &mMsg);

    QObject *owner() const { return m_pOwner; }
    // GUI thread (the item's), as setConfigItem and releaseConfigItem.
    ConfigItem *getConfigItem() const;
    QString title() const { return m_strTitle; }
    QString settingsFile() const { return m_strSettingsFile; }
    QString scriptFileName() const { return m_strScriptFileName; }
    QString scriptText() const { return m_strScript; }
    bool startDebugger() const { return m_bStartDebugger; }
    bool writeIntermediateFiles() const { return m_bWriteIntermediateFiles; }
    bool msSinceEpoch() const { return m_bMsSinceEpoch; }
    QJSEngine *engine() const { return m_pEngine; }
    const QList<ScriptLine> &scriptLines() const { return m_listScriptLines; }
    const ScriptCallbackList &callbacks() const { return m_listCallbacks; }
    const Timer &timers() const { return m_timer; }
    WatchdogGate &watchdogGate() { return m_gate; }
    // The gate what the script sends waits at while a slow receiver holds it
    // (null: sends never wait). Before the script runs.
    void setSendGate(std::shared_ptr<SendGate> pGate) { m_pSendGate = std::move(pGate); }
    // Of a window script (GUI thread), whose sends pGate carries: while a
    // slow receiver holds them its send waits as sleep does, serving the
    // thread's events, when no wait of the thread runs below it, and its
    // timers' calls come once it is let go (sendsPaused; its inbox is held
    // likewise, by its owner). In a cycle (SendGate::inCycle) nothing is
    // paused, and what it sends while handling a message goes on. Before the
    // script runs.
    void setServingSendGate(std::shared_ptr<SendGate> pGate);
    // Whether a slow receiver holds the window script's sends: its timers
    // wait meanwhile, and its inbox too (sendsPaused) but in a cycle, where
    // it runs. While an answer waits the inbox is paused in any case, until
    // that answer went (its wait returned), so no later answer overtakes it.
    bool sendsHeld() const;
    bool sendsPaused() const;
    // Takes what was held, in runs of one kind, in the order sent; a run is
    // what was sent while handling one message (pBudget: the road budget that
    // message carried, RoutingGuard::carrying; null: none), or messages one
    // road handed on together, or outside one. vFolded: the budgets of the
    // other messages the run answers, in order, whose conversations go on in
    // pBudget's but could not be folded into it in this thread
    // (RoutingGuard::foldInto): the sink takes them on with the run to the
    // thread whose roads count them, to be folded there, and only then let go.
    // The sink may take the run's messages (move them out).
    using HeldSink = std::function<void(Kind eKind, MessageBatch &vMessages, const std::shared_ptr<RoadBudget> &pBudget,
                                        std::vector<std::shared_ptr<RoadBudget>> &vFolded)>;
    // What the script sends while a delivery pass of its thread runs (a batch of
    // incoming messages) is held until the pass ends, its code waits, calls into
    // another thread or has held HeldSends, and then goes to fnSink in place of
    // the signals (commands, messages and responses alike, in order): a batch of
    // messages in makes one hand-over of what the script sends back. Only while
    // the three signals have the receivers they had when this was set (a script
    // that connects to its own signals sees its sends at once); what is not held
    // is emitted as ever. Null: nothing is held. Before the script runs.
    void holdSends(HeldSink fnSink);
    static constexpr size_t HeldSends = 256;
    // The stop request the script's waits give way to, shared with the thread
    // that runs it (a simulation's); before the script runs.
    void setStopRequest(std::shared_ptr<StopRequest> pStop) { m_pStop = std::move(pStop); }
    // Any thread: what runs the script stops (its project closes, its
    // simulation closes). Its waits end soon after, with an error that names
    // strReason ("the project is closing"), and so does each later wait.
    void requestStop(const QString &strReason) { m_pStop->request(strReason); }
    void withdrawStop()
    {
        m_pStop->withdraw();
        m_bStopTold = false;
    }
    // Why the script's waits end now: its own stop request, or the program's
    // end; "" while they go on. Any thread.
    QString stopReason() const;

    // Registers the types that cross into scripts and through the queued callback
    // request; done by every constructor, harmless to repeat.
    static void registerMetaTypes();

    // The forms in which the script sends; the program calls them (the translator
    // sends through them), a script through the functions below, which pick the
    // form by the number of arguments. An empty strPayload sends nothing but the
    // trace line "Error: strPayload is empty!".
    void sendCommand(QString strCommand);
    void sendCommand(QString strTarget, QString strCommand);
    void sendCommand(QString strTarget, QString strCommand, QString strMetadata);
    void sendMessage(QString strPayload);
    void sendMessage(QString strTarget, QString strPayload);
    void sendMessage(QString strTarget, QString strPayload, QString strMetadata);
    void sendMessage(QString strTargetProject, QString strTarget, QString strPayload, QString strMetadata);
    void sendResponse(QString strPayload);
    void sendResponse(QString strTarget, QString strPayload);
    void sendResponse(QString strTarget, QString strPayload, QString strMetadata);
    QJSValue sendCommandFunction() const { return m_jsSendCommand; }
    QJSValue sendMessageFunction() const { return m_jsSendMessage; }
    QJSValue sendResponseFunction() const { return m_jsSendResponse; }

    // Runs fn in pObject's thread for the script function strWhat and waits for it,
    // keeping the watchdog quiet meanwhile. When it cannot run (no answer within
    // ObjectCallTimeoutMs, the object gone, the script ending, or the object's
    // thread waiting for this one) the reason is thrown into the script as an error
    // and the answer is false. bServable: the call may run while the object's
    // thread waits for this script in a hand-shake (not so for run control, which
    // would nest a project's connect in another's).
    bool callObject(const QString &strWhat, QObject *pObject, const std::function<void()> &fn, bool bServable = true);
    // The same in two steps, for callers that name the call only when it failed.
    ThreadCallStatus callInThread(QObject *pObject, const std::function<void()> &fn, bool bServable);
    // The same for an object known by its guard (runOnGuardedObject).
    ThreadCallStatus callOnGuarded(const QPointer<QObject> &pObject, QThread *pThread,
                                   const std::function<void(QObject *)> &fn, bool bServable);
    void raiseCallFailure(const QString &strWhat, ThreadCallStatus eStatus);
    static constexpr int ObjectCallTimeoutMs = 30000;
    // Tests wait less (0 restores the default).
    static void setObjectCallTimeoutMs(int iMs);
    ScriptObjects &objects() { return m_objects; }
    // Whether JavaScript of any script is running in the calling thread.
    static bool isRunningInThisThread();
    // Ends the scripts of the calling thread whose code is running: it returns soon
    // (waits included), and no code of theirs runs again.
    static void endRunningInThisThread();

    // The project whose running code this script's entries are (RunningCode), null for none.
    const void *runOwner() const { return m_pRunOwner.load(); }

Q_SIGNALS:
    void command(const Message &mMsg);
    void message(const Message &mMsg);
    void response(const Message &mMsg);
    void signalCallCallback(QString strCaller, QString strCallback, QJSValueList args, QStringList argNames,
                            bool bTrace);

public Q_SLOTS:
    // Log and trace.
    void log(QString strText);
    void trace(QString strText);

    // Time stamps.
    QJSValue getTimestamp();
    void useMSecsSinceEpochTimeStamp(bool bMsSinceEpoch);

    // Neighbouring items.
    uint countReceiver(QString strTarget);
    uint configItemCountReceiver(QString strTarget);
    uint countSender(QString strSource);
    uint configItemCountSender(QString strSource);
    // Items are handed over as ScriptObjects does it; null for none.
    QJSValue findReceiver(QString strTarget);
    QJSValue findSender(QString strSource);
    QJSValue configItem(QString strConfigItem);
    void setConfigItem(ConfigItem *pConfigItem);
    void releaseConfigItem(ConfigItem *pConfigItem);

    // Texts.
    QJSValue extractVariable(QString strText, QString strDelimiter, QString strVariableName);
    void checkForRegExp(const Message &mMsg);

    // Project and program.
    QString projectDir();
    QString getProjectDir();
    QJSValue projectExplorer();
    QJSValue getProjectExplorer();
    // Waits ms (modulo 2^32) milliseconds serving the script's thread: timers,
    // messages, callback requests and hooks of this script run inside the wait.
    // Cut short, with an error in the script, when its project, simulation or
    // the program stops.
    void sleep(qulonglong ms);
    void closeLogger(int exitCode);

    // Watchdog.
    // Re-arms the watchdog and serves what is pending in the thread, as sleep
    // does; once a stop is on its way, an error in the script instead.
    void triggerWatchdog();

    // Files, by handle (a number, never 0); fileOpen gives null when it fails. Writes
    // append UTF-8; reads decode UTF-8. A file opened to be written (modes "w" and
    // "rw") and a removal are reached through WriteGuard: a link or file another
    // user may have planted gives null or false, and the refusal, naming the
    // path, is traced. A read gives at most a device's longest unended line
    // (MessageCollector::kMaxPendingChars bytes, a cut character kept for the
    // next read): a longer line, or more asked of a device or pipe without end,
    // is cut there and the cut traced. fileLastError says why the last
    // fileOpen or fileRemove failed (a refusal names the path and the reason),
    // or that the last read was cut; "" after one that worked (an open, a
    // removal or a read).
    bool fileExists(QString strFile);
    QString fileLastError();
    bool fileRemove(QString strFile);
    QJSValue fileOpen(QString strFile, QString strMode);
    QJSValue fileOpen(QString strFile);
    qulonglong fileWrite(int hFile, QString strText);
    QString fileRead(int hFile, qulonglong length);
    QString fileReadLine(int hFile);
    bool fileSeek(int hFile, qulonglong pos);
    bool fileAtEnd(int hFile);
    qulonglong fileSize(int hFile);
    void fileClose(int hFile);
    void fileCloseAll();

    // Programs, by index (closing one moves the later ones down).
    int processOpen(QString strEcecutable, QString strWorkingDir);
    int processOpen(QString strEcecutable);
    void processSetParameter(int hProcess, QString strParameter);
    bool processExecute(int hProcess, QString strOutputPrefix);
    bool processExecute(int hProcess);
    bool processStart(int hProcess, bool bStartDetached);
    bool processStart(int hProcess);
    void processClose(int hProcess);
    void processCloseAll();

    // Timers.
    int timerCreate(QString strCallback, QString strParam);
    int setTimer(QString strCallback, QString strParam);
    void timerRemove(int iTimer);
    void removeTimer(int iTimer);
    void timerRestart(int iTimer, int iMs);
    void restartTimer(int iTimer, int iMs);
    void timerStartCyclic(int iTimer, int iMs);
    void startIntervalTimer(int iTimer, int iMs);
    void timerStartSingle(int iTimer, int iMs);
    void startSingleShotTimer(int iTimer, int iMs);
    void timerStop(int iTimer);
    void stopTimer(int iTimer);
    void timerElapsed(QString strCallback, QString strParam);

    // Callbacks.
    int callbackCreate(QString strPayload, QString strCallback);
    int setCallback(QString strPayload, QString strCallback);
    int callbackCreate(QString strPayload, QString strMetadata, QString strCallback);
    int setCallback(QString strPayload, QString strMetadata, QString strCallback);
    void callbackRemove(int iCallback);
    void removeCallback(int iCallback);
    void emitSignalCallCallback(QString strCaller, QString strCallback, QJSValueList args, QStringList argNames,
                                bool bTrace);
    void callCallback(QString strCaller, QString strCallback, QJSValueList args, QStringList argNames, bool bTrace);
    void callCallback(QString strSource, QString strPayload, QString strMetadata, QString strCallback);

private:
    // Every entry into JavaScript: run under the watchdog; an interrupted run becomes
    // the error "Runtime timeout"; the result goes to the error reporter when bReport
    // is set. *pbError: whether the result is an error. Undefined without an engine.
    // strEntry names it in that error's report: the function's name, "%entry" for an
    // evaluation.
    QJSValue enterEngine(const std::function<QJSValue()> &fnRun, const QString &strEntry, bool *pbError = nullptr,
                         bool bReport = true);
    // A call of fn with the global object as this; a value that is not callable
    // yields undefined without entering the engine.
    QJSValue callValue(const QJSValue &fn, const QString &strName, const QJSValueList &args, bool *pbError = nullptr,
                       bool bReport = true);
    // The global property strName, as QJSValue::property gives it (an error a getter
    // throws is the value).
    QJSValue globalProperty(const QString &strName);
    // globalProperty("processMessage"), read by the name the engine keeps.
    QJSValue processMessageHook();
    // What the engine threw while value was read, else value.
    QJSValue orCaughtError(const QJSValue &value);
    QJSValue callFunction(const QString &strName, const QJSValueList &args = QJSValueList(), bool *pbError = nullptr);
    QJSValue evaluate(const QString &strProgram, bool *pbError = nullptr, bool bReport = true);
    // The engine's frames at an interruption as a report's stack: one line
    // "<function>@<file>:<line>" a frame, innermost first, positions mapped
    // through the line map; "" for none.
    QString whereText(const QList<EngineWhere::Frame> &lFrames) const;
    // Wraps an object for the engine, ownership with the program.
    QJSValue wrap(QObject *pObject);
    // A trace line from the host itself, on command.
    void emitTrace(const QString &strText);
    // Every message the script sends leaves here: at once, or held (holdSends).
    void emitMessage(Kind eKind, const Message &mMsg);
    // What is held goes now, in order.
    void releaseSends();
    void emitText(Kind eKind, const QString &strTarget, const QString &strPayload, const QString &strMetadata,
                  const QString &strTargetProject = QString());
    // Waits while the send gate is held; false (with an error in the script)
    // when the send of strWhat is given up.
    bool waitToSend(const QString &strWhat);
    bool waitForReceivers(const QString &strWhat);
    // Timers that came due while a send waited run soon.
    void retryTimersDue();
    // Waits iMs, serving the thread's events meanwhile (timers, callback
    // requests, messages and hooks of this script run inside the wait), the
    // watchdog held. Returns "" when the time is up or the script is ended, the
    // reason when a stop cut the wait short.
    QString sleepFor(qint64 iMs);
    // The one wait of a script: at most iMs, until fnDone() (null: never),
    // serving the thread's events. Returns why a stop cut it short, "" when it
    // ended otherwise; *pbInterrupted: the script was interrupted or ended.
    QString waitServing(qint64 iMs, const std::function<bool()> &fnDone, bool *pbInterrupted);
    // One pass of a script's wait: re-arms the watchdog and serves the events
    // of the thread, waiting for one at most iMaxWaitMs.
    void serveEvents(int iMaxWaitMs);
    // What startSimulation runs; a start asked for while it runs runs after it.
    void runStartHook();
    // A script about to wait for the GUI thread: keep the watchdog from firing.
    void holdWatchdog();
    // Runs fn on the script's item, if it has one (*pbItem), in the item's thread
    // (the GUI thread), where alone the item is looked at; false when the call
    // could not run (an error is thrown into the script).
    bool callOnItem(const QString &strWhat, const std::function<void(ConfigItem *)> &fn, bool *pbItem = nullptr);
    // The item the function strWhat finds from the script's item (in the item's thread).
    QJSValue findItem(const QString &strWhat, const std::function<ConfigItem *(ConfigItem *)> &fnFind);
    // An error of the host's own: thrown into the running script, else reported.
    void raiseError(const QString &strText);
    QFile *findFile(int hFile) const;
    // Keeps a UTF-8 character the cut split for the next read (bUtf8), and
    // says the cut (trace and fileLastError).
    void sayReadCut(int hFile, const QString &strFunction, QByteArray *pbaRead, bool bUtf8 = true);
    // The entry of a valid handle; otherwise reports (or throws) the invalid handle.
    ScriptProcess *findProcess(int hProcess, bool bThrow = false);
    QString commandLine(const ScriptProcess &process) const;
    // Waits for a program started by processExecute, serving the thread's
    // events; "" once it has ended (or its entry was closed), else why the wait
    // was given up (the script is ended, or stops).
    QString waitForProgram(const QPointer<QProcess> &pProcess);
    // Ends a program that still runs: asked to terminate, killed after a grace.
    static void endProgram(QProcess *pProcess);
    // Whether the entry's program can be started; when not, reports strFunction's
    // could-not-execute error. Checked before QProcess gets a start, which keeps a
    // descriptor for good when it fails.
    bool checkStart(const ScriptProcess &process, const QString &strFunction);
    // The time stamp of what the script sends: the local time, converted once per
    // millisecond.
    QDateTime now();
    // The time of a message as the script sees it, formatted once for the messages
    // of one read, which share it.
    const QString &timeText(const QDateTime &tTimestamp);

    // The arguments a message is handed to the script with: time, source, payload,
    // metadata. A text that repeats from one message to the next (the source, the
    // metadata, the time of the messages of one read) stays in the list as a string
    // of the engine, so that a call makes no new value for it. The outermost call
    // keeps its list from one message to the next; a call inside a wait of the
    // script makes its own. Cleared with the engine.
    enum MessageArgument { ArgTime, ArgSource, ArgPayload, ArgMetadata, MessageArguments };
    struct ArgumentList
    {
        QJSValueList lValues;
        QString lTexts[MessageArguments];
        bool lSet[MessageArguments] = {};
    };
    // Argument i is strText (made anew only when the text changed), or a value
    // that is no such text.
    void setArgument(ArgumentList &args, MessageArgument eArgument, const QString &strText);
    static void setArgument(ArgumentList &args, MessageArgument eArgument, QJSValue value);
    // Lets go of the cached arguments and the pins before their engine goes.
    void clearEngineValues();

    QObject *m_pOwner;
    // Read and written in the GUI thread only (callOnItem): an item that goes
    // leaves it null.
    QPointer<ConfigItem> m_pConfigItem;
    // The project of the item, whose running code the script's entries are
    // (RunningCode): set in the GUI thread, read in the script's.
    std::atomic<const void *> m_pRunOwner{nullptr};
    QString m_strSettingsFile;
    bool m_bMsSinceEpoch = false;
    QString m_strTitle;
    QJSEngine *m_pEngine = nullptr;
    // The last "Runtime timeout" made for an interrupted entry, and what its report
    // names in place of a stack: "<entry>@<file>:<line>" (errorText).
    QJSValue m_jsTimeout;
    QString m_strTimeoutEntry;
    // The sending functions of the engine (ScriptSendFunctions).
    std::unique_ptr<ScriptSendFunctions> m_pSendFunctions;
    QJSValue m_jsSendCommand;
    QJSValue m_jsSendMessage;
    QJSValue m_jsSendResponse;
    // The engine's global object, kept for the calls (and so that the engine's
    // storage of held values is not given back and taken anew on every call).
    QJSValue m_jsGlobal;
    // The same object for looking up functions by name: a name the engine knows
    // already is found without making a string of it in the engine.
    QJSManagedValue m_jsGlobalLookup;
    // The hook called for every message, read by its identifier.
    EngineGlobal m_processMessage;
    bool m_bStartDebugger = false;
    bool m_bWriteIntermediateFiles = false;
    QString m_strScriptFileName;
    QString m_strScript;
    QString m_strLoadError;
    bool m_bFileUnread = false;
    bool m_bNamesFile = false;
    QList<ScriptLine> m_listScriptLines;
    ScriptCallbackList m_listCallbacks;
    Timer m_timer;
    QList<ScriptFile> m_listFiles;
    int m_iLastFileHandle = 0;
    QString m_strFileError;
    QList<ScriptProcess> m_listProcesses;
    ScriptObjects m_objects{this};
    // How callObject waits: servable or not.
    ThreadCallOptions m_callOptions;
    ThreadCallOptions m_runControlOptions;
    WatchdogGate m_gate;
    // A stop ended a wait: the entries running are interrupted without an
    // error, and the stop is told once (a plain trace line).
    void endForStop(const QString &strWhat, const QString &strReason);
    bool m_bStoppedQuietly = false;
    bool m_bStopTold = false;
    std::shared_ptr<SendGate> m_pSendGate;
    bool m_bServingGate = false;
    // Whether the innermost entry handles a message of the inbox (its sends
    // are answers), not a timer's or a hook's.
    bool m_bAnswering = false;
    // The send that waits is such an answer.
    bool m_bWaitingAnswer = false;
    // An answer held in a cycle goes on (SendGate::inCycle).
    bool answerGoesInCycle() const;
    bool m_bSendWaiting = false;
    // Timers that expired while its sends were held, and the retry of them.
    std::vector<std::pair<QString, QString>> m_vTimersDue;
    bool m_bTimersRetry = false;
    void runTimersDue();
    // A window script's send waiting for a slow receiver; true when it may go.
    bool waitServingToSend();
    std::shared_ptr<StopRequest> m_pStop = std::make_shared<StopRequest>();
    // The start hook runs; further starts asked for meanwhile.
    bool m_bStarting = false;
    int m_iStartsPending = 0;
    qint64 m_iNowMs = -1;
    QDateTime m_tNow;
    QDate m_dateText;
    QTime m_timeText;
    QString m_strTimeText;
    // Small values of the engine's own made every few entries and held a while:
    // the engine's blocks that take a script's garbage keep something alive, so a
    // collection leaves them to be filled again instead of giving them back to the
    // system and taking new ones (each costs a system call and page faults).
    void pinBlocks();
    static constexpr int PinEvery = 64;
    static constexpr int Pins = 128;
    std::vector<QJSManagedValue> m_lPins;
    size_t m_uNextPin = 0;
    int m_iPinEntries = 0;
    ArgumentList m_arguments;
    bool m_bArgumentsInUse = false;
    struct HeldSend
    {
        Kind eKind;
        Message msg;
        std::shared_ptr<RoadBudget> pBudget;
    };
    std::vector<HeldSend> m_vHeld;
    HeldSink m_fnHeldSink;
    // The room of the runs handed to the sink.
    MessageBatch m_vHeldRun;
    // Connections to command, message and response (any thread may connect);
    // holding needs as many as there were when it was set.
    std::atomic<int> m_iSendReceivers{0};
    std::atomic<bool> m_bReceiversUnknown{false};
    int m_iHoldReceivers = 0;

protected:
    void connectNotify(const QMetaMethod &signal) override;
    void disconnectNotify(const QMetaMethod &signal) override;
};
