#include "script/script.h"
#include "script/scriptlog.h"

#include "configview/configitem.h"
#include "configview/project.h"
#include "configview/projectexplorer.h"
#include "core/deliverypass.h"
#include "core/globals.h"
#include "core/messagerelay.h"
#include "core/objectthreadcall.h"
#include "core/routingroad.h"
#include "core/runningcode.h"
#include "core/scriptcaller.h"
#include "core/servingwait.h"
#include "core/settings.h"
#include "core/thread.h"
#include "script/engineinternals.h"
#include "script/scriptkeys.h"
#include "script/scriptsend.h"
#include "script/scriptshellaccess.h"
#include "script/sendgate.h"
#include "script/watchdog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJSEngine>
#include <QMetaMethod>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QScopedValueRollback>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

// Rewrites the position "@<file>:<N>" that ends a line of an error text into the
// source file and line of entry N of the line map (numbers past the end take the
// last entry; numbers below 1 stay as they are).
QString mapErrorPositions(const QString &strText, const QList<ScriptLine> &lScriptLines)
{
    static const QRegularExpression rePosition(QStringLiteral("\\@.*:.*$"));
    QStringList lLines = strText.split(QLatin1Char('\n'));
    for (QString &strLine : lLines) {
        const QRegularExpressionMatch match = rePosition.match(strLine);
        if (!match.hasMatch())
            continue;
        const QString strPosition = match.captured(0);
        bool bNumber = false;
        const int iLine = strPosition.mid(strPosition.lastIndexOf(QLatin1Char(':')) + 1).toInt(&bNumber);
        if (!bNumber || iLine < 1)
            continue;
        const ScriptLine &line = lScriptLines.at(qMin(qsizetype(iLine), lScriptLines.size()) - 1);
        strLine.replace(match.capturedStart(), match.capturedLength(),
                        QStringLiteral("@%1:%2").arg(line.m_strFile).arg(line.m_iLine));
    }
    return lLines.join(QLatin1Char('\n'));
}

// Writes iValue in iDigits decimal digits, zeros in front.
QChar *putDigits(QChar *pOut, int iValue, int iDigits)
{
    for (int i = iDigits - 1; i >= 0; --i) {
        pOut[i] = QChar(u'0' + iValue % 10);
        iValue /= 10;
    }
    return pOut + iDigits;
}

QString timestampText(const QDateTime &tTimestamp)
{
    // ScriptKeys::TimestampFormat, written as QDateTime::toString writes it,
    // for a fraction of its cost: every message a script is handed has one.
    const QDate date = tTimestamp.date();
    const QTime time = tTimestamp.time();
    if (!date.isValid() || !time.isValid() || date.year() < 1 || date.year() > 9999)
        return tTimestamp.toString(ScriptKeys::TimestampFormat);
    QString strText(23, Qt::Uninitialized);
    QChar *pOut = putDigits(strText.data(), date.year(), 4);
    *pOut++ = u'.';
    pOut = putDigits(pOut, date.month(), 2);
    *pOut++ = u'.';
    pOut = putDigits(pOut, date.day(), 2);
    *pOut++ = u' ';
    pOut = putDigits(pOut, time.hour(), 2);
    *pOut++ = u':';
    pOut = putDigits(pOut, time.minute(), 2);
    *pOut++ = u':';
    pOut = putDigits(pOut, time.second(), 2);
    *pOut++ = u'.';
    putDigits(pOut, time.msec(), 3);
    return strText;
}

// Every script of the program, for endRunningInThisThread.
QMutex g_mutexScripts;
QList<Script *> g_lScripts;

std::atomic<int> g_iObjectCallTimeoutMs{Script::ObjectCallTimeoutMs};

// The project whose running code a script's entries are: its item's.
const void *projectOf(ConfigItem *pConfigItem)
{
    return pConfigItem ? pConfigItem->getProject() : nullptr;
}

} // namespace

Script::Script(QObject *pOwner, ConfigItem *pConfigItem)
    : m_pOwner(pOwner)
    , m_pConfigItem(pConfigItem)
    , m_pRunOwner(projectOf(pConfigItem))
    , m_pSendFunctions(std::make_unique<ScriptSendFunctions>(this))
{
    registerMetaTypes();
    connect(this, &Script::signalCallCallback, this,
            qOverload<QString, QString, QJSValueList, QStringList, bool>(&Script::callCallback));
    Watchdog::attach();
    // A call or send that waits long keeps the watchdog quiet, and gives up when the
    // script is ended or the program asked to end.
    m_callOptions.bServable = true;
    m_callOptions.fnKeepWaiting = [this]() {
        holdWatchdog();
        return !m_gate.isInterrupted() && stopReason().isEmpty();
    };
    m_runControlOptions = m_callOptions;
    m_runControlOptions.bServable = false;
    QMutexLocker locker(&g_mutexScripts);
    g_lScripts.append(this);
}

Script::~Script()
{
    qCDebug(lcScript) << "Script::~Script";
    {
        QMutexLocker locker(&g_mutexScripts);
        g_lScripts.removeOne(this);
    }
    processCloseAll();
    fileCloseAll();
    // The watchdog lets go of the gate before the engine and the gate go.
    Watchdog::detach(&m_gate);
    qCDebug(lcScript) << "Script::~Script: finished";
    m_gate.setEngine(nullptr);
    m_objects.setEngine(nullptr);
    m_jsGlobal = QJSValue();
    m_jsGlobalLookup = QJSManagedValue();
    clearEngineValues();
}

void Script::registerMetaTypes()
{
    Message::registerMetaType();
    qRegisterMetaType<QJSValueList>("QJSValueList");
    qRegisterMetaType<QStringList>("QStringList");
    qRegisterMetaType<ConfigItem *>("ConfigItem*");
    qRegisterMetaType<Project *>("Project*");
    qRegisterMetaType<ProjectExplorer *>("ProjectExplorer*");
}

// ------------------------------------------------------------ owner's operations

void Script::readSettings(QString strSettingsFile, QString strKey, QString strProjectDir)
{
    m_strSettingsFile = strSettingsFile;
    Settings settings(strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(strKey);
    m_strTitle = settings.value(ScriptKeys::Title, strKey).toString();
    QString strFileName = settings.value(ScriptKeys::FileName).toString();
    if (strFileName.isEmpty())
        strFileName = settings.value(ScriptKeys::ScriptFileName).toString();
    m_bStartDebugger = readBool(settings, ScriptKeys::StartDebugger, false);
    m_bWriteIntermediateFiles = readBool(settings, ScriptKeys::WriteIntermediateFiles, false);
    settings.endGroup();
    m_strScriptFileName = strProjectDir + QLatin1Char('/') + strFileName;
    m_bNamesFile = !strFileName.isEmpty();
    qCDebug(lcScript).noquote() << "Script::readSettings: m_strScriptFileName=" + m_strScriptFileName;
}

QJSValue Script::wrap(QObject *pObject)
{
    return m_objects.toScript(pObject);
}

bool Script::load(QObject *pObject, QString strObjectName)
{
    QJSEngine *pOldEngine = m_pEngine;
    m_jsGlobal = QJSValue();
    m_jsGlobalLookup = QJSManagedValue();
    clearEngineValues();
    m_objects.setEngine(nullptr);
    m_pEngine = new QJSEngine(this);
    m_gate.setEngine(m_pEngine);
    delete pOldEngine;
    m_objects.setEngine(m_pEngine);
    m_jsGlobal = m_pEngine->globalObject();
    m_jsGlobalLookup = QJSManagedValue(m_jsGlobal, m_pEngine);
    m_processMessage = EngineGlobal(m_pEngine, ScriptKeys::HookProcessMessage);
    m_strScript.clear();
    m_strLoadError.clear();
    m_bFileUnread = false;

    // Only a regular file is read: a named pipe or a device would wait or never end.
    QString strError;
    m_strScript = scriptIncludeFiles(this, QFileInfo(m_strSettingsFile).absolutePath(), m_strScriptFileName,
                                     m_listScriptLines, &strError);
    if (!strError.isEmpty()) {
        qCDebug(lcScript).noquote() << "Script::load: " + strError;
        m_strLoadError = strError;
        m_bFileUnread = true;
        emitTrace(m_strLoadError);
        return false;
    }

    registerMetaTypes();
    const QJSValue sendFunctions = wrap(m_pSendFunctions.get());
    m_jsSendCommand = sendFunctions.property(QStringLiteral("sendCommand"));
    m_jsSendMessage = sendFunctions.property(QStringLiteral("sendMessage"));
    m_jsSendResponse = sendFunctions.property(QStringLiteral("sendResponse"));
    m_jsGlobal.setProperty(QStringLiteral("so"), wrap(this));
    if (pObject)
        m_jsGlobal.setProperty(strObjectName, wrap(pObject));

    bool bError = false;
    const QJSValue result = evaluate(m_strScript, &bError);
    if (bError) {
        qCDebug(lcScript) << "Script::startDevice: error on ctor";
        m_strLoadError = errorText(result, m_listScriptLines);
        return false;
    }
    return true;
}

void Script::registerObject(QObject *pObject, QString strName)
{
    if (!pObject || !m_pEngine || strName.isEmpty())
        return;
    m_jsGlobal.setProperty(strName, wrap(pObject));
}

void Script::startDevice()
{
    qCDebug(lcScript).noquote() << "Script::startDevice:" << m_strTitle;
    if (m_pEngine) {
        qCDebug(lcScript) << "Script::startDevice: execute connect";
        bool bError = false;
        const QScopedValueRollback<bool> answering(m_bAnswering, false);
        callFunction(ScriptKeys::HookConnect, QJSValueList(), &bError);
        if (bError) {
            qCDebug(lcScript) << "Script::startDevice: error on connect";
            return;
        }
    }
    qCDebug(lcScript).noquote() << "Script::startDevice: connected:" << m_strTitle;
}

void Script::stopDevice()
{
    qCDebug(lcScript) << "Script::stopDevice";
    if (m_pEngine) {
        const QScopedValueRollback<bool> answering(m_bAnswering, false);
        callFunction(ScriptKeys::HookDisconnect);
    }
    qCDebug(lcScript) << "Script::stopDevice: finished";
    m_timer.clear();
    m_strScript.clear();
}

void Script::startSimulation()
{
    qCDebug(lcScript) << "Script::startSimulation";
    if (m_bStarting) {
        // Asked for while "start" waits: it runs once that start has returned.
        ++m_iStartsPending;
        qCDebug(lcScript) << "Script::startSimulation: after the start that runs";
        return;
    }
    runStartHook();
    qCDebug(lcScript) << "Script::startSimulation: finished";
}

void Script::runStartHook()
{
    m_bStarting = true;
    const QScopedValueRollback<bool> answering(m_bAnswering, false);
    for (;;) {
        if (m_pEngine)
            callFunction(ScriptKeys::HookStart);
        if (m_iStartsPending == 0)
            break;
        --m_iStartsPending;
    }
    m_bStarting = false;
}

void Script::stopSimulation()
{
    qCDebug(lcScript) << "Script::stopSimulation";
    if (m_pEngine) {
        const QScopedValueRollback<bool> answering(m_bAnswering, false);
        callFunction(ScriptKeys::HookStop);
    }
    qCDebug(lcScript) << "Script::stopSimulation: finished";
}

void Script::reset()
{
    m_timer.clear();
    m_strScript.clear();
}

void Script::processCommand(const Message &mMsg)
{
    const QScopedValueRollback<bool> answering(m_bAnswering, true);
    if (m_pEngine && isScriptMetadata(mMsg.m_strMetadata))
        evaluate(mMsg.m_strPayload);
}

void Script::processResponse(const Message &mMsg)
{
    processCommand(mMsg);
}

bool Script::processMessage(const Message &mMsg)
{
    if (!m_pEngine)
        return false;
    const QScopedValueRollback<bool> answering(m_bAnswering, true);
    QJSValue result;
    if (!isScriptMetadata(mMsg.m_strMetadata)) {
        ArgumentList own;
        ArgumentList &args = m_bArgumentsInUse ? own : m_arguments;
        const QScopedValueRollback<bool> inUse(m_bArgumentsInUse, true);
        // Set before each call: a callback that waits may run a reload.
        const auto setMessage = [&]() {
            setArgument(args, ArgSource, mMsg.m_strSource);
            setArgument(args, ArgPayload, QJSValue(mMsg.m_strPayload));
            setArgument(args, ArgMetadata, mMsg.m_strMetadata);
        };
        bool bMatched = false;
        for (int i = m_listCallbacks.findNext(mMsg, -1); i >= 0; i = m_listCallbacks.findNext(mMsg, i)) {
            bMatched = true;
            const QString strCallback = m_listCallbacks.callbackName(i);
            bool bError = false;
            setArgument(args, ArgTime, timeText(mMsg.m_tTimestamp));
            setMessage();
            result = callFunction(strCallback, args.lValues, &bError);
            if (bError)
                emitTrace(QStringLiteral("callBack Exception: cannot find callback \"%1\"").arg(strCallback));
        }
        if (!bMatched) {
            if (m_bMsSinceEpoch)
                setArgument(args, ArgTime, QJSValue(double(mMsg.m_tTimestamp.toMSecsSinceEpoch())));
            else
                setArgument(args, ArgTime, timeText(mMsg.m_tTimestamp));
            setMessage();
            result = callValue(processMessageHook(), ScriptKeys::HookProcessMessage, args.lValues);
        }
        // The payload is not kept for the next message.
        setArgument(args, ArgPayload, QJSValue());
        return !result.isError() && result.toBool();
    }

    const QString strText = mMsg.m_strPayload;
    static const QRegularExpression reCode(QStringLiteral("[();]"));
    if (reCode.match(strText).hasMatch()) {
        result = evaluate(strText, nullptr, false);
    } else {
        const QJSValue fn = globalProperty(strText);
        if (fn.isCallable()) {
            QJSValueList args;
            if (mMsg.m_strMetadata.contains(QLatin1String("translatorcallback"))) {
                const QString strArg =
                    extractVariable(mMsg.m_strMetadata, QStringLiteral(","), QStringLiteral("pMessage")).toString();
                if (!strArg.isEmpty())
                    args.append(strArg);
            }
            bool bError = false;
            result = callValue(fn, strText, args, &bError);
            if (bError)
                emitTrace(QStringLiteral("callBack Exception in callback \"%1\"").arg(strText));
        } else {
            emitTrace(QStringLiteral("callBack Exception: is not a callback: \"%1\"").arg(strText));
        }
    }
    reportError(result, m_listScriptLines);
    // An error is no handled message, though an error object is truthy.
    return !result.isError() && result.toBool();
}

void Script::throwError(QString strText)
{
    if (!m_pEngine)
        return;
    m_pEngine->throwError(strText);
    reportError(m_pEngine->catchError(), m_listScriptLines);
}

// ------------------------------------------------------------- engine entries

QJSValue Script::enterEngine(const std::function<QJSValue()> &fnRun, const QString &strEntry, bool *pbError,
                             bool bReport)
{
    if (pbError)
        *pbError = false;
    // A script that is ending runs nothing more.
    if (!m_pEngine || m_gate.isEnding())
        return QJSValue();
    bool bArm = false;
    const quint64 uEntry = m_gate.enter(&bArm);
    if (bArm)
        Watchdog::arm(&m_gate);
    if (++m_iPinEntries >= PinEvery)
        pinBlocks();
    QJSValue value;
    {
        const RunningCode::ScriptEntry entry(m_pRunOwner.load());
        // An object of this thread that the script calls tells it of a bad argument.
        const ScriptCaller caller([this](const QString &strText) { raiseError(strText); });
        // Its calls go as deep as the thread's stack has room for.
        const EngineCallDepth::Bound bound(m_pEngine);
        value = fnRun();
    }
    const bool bInterrupted = m_gate.leave(uEntry);
    if (bInterrupted && m_bStoppedQuietly) {
        // Ended for a stop: no error to tell, and nothing left of this entry.
        if (m_gate.depth() == 0)
            m_bStoppedQuietly = false;
        if (pbError)
            *pbError = true;
        return QJSValue();
    }
    if (bInterrupted && value.isError()) {
        value = m_pEngine->newErrorObject(QJSValue::GenericError, ScriptKeys::RuntimeTimeout);
        m_jsTimeout = value;
        // The engine gives an interrupted entry no position: the report names
        // where the code ran when it was interrupted, as the watchdog learnt it.
        // Not known, it names the entry with the file and line that define it
        // (an included file's own), else the script file.
        m_strTimeoutEntry = whereText(m_gate.takeWhere(uEntry));
        if (m_strTimeoutEntry.isEmpty()) {
            const QString strWhere = scriptDefinitionPosition(m_listScriptLines, strEntry);
            m_strTimeoutEntry = strEntry + QLatin1Char('@') + (strWhere.isEmpty() ? m_strScriptFileName : strWhere);
        }
    }
    // Ended by its owner: no timeout to tell.
    const bool bError = bReport && !m_gate.isEnding() ? reportError(value, m_listScriptLines) : value.isError();
    if (pbError)
        *pbError = bError;
    return value;
}

QJSValue Script::callValue(const QJSValue &fn, const QString &strName, const QJSValueList &args, bool *pbError,
                           bool bReport)
{
    if (pbError)
        *pbError = false;
    if (!m_pEngine || !fn.isCallable())
        return QJSValue();
    // One reference captured: the call allocates no room for the function.
    const struct
    {
        const QJSValue &fn;
        const QJSValue &self;
        const QJSValueList &args;
    } call{fn, m_jsGlobal, args};
    return enterEngine([&call]() { return call.fn.callWithInstance(call.self, call.args); }, strName, pbError,
                       bReport);
}

QJSValue Script::callFunction(const QString &strName, const QJSValueList &args, bool *pbError)
{
    if (!m_pEngine) {
        if (pbError)
            *pbError = false;
        return QJSValue();
    }
    return callValue(globalProperty(strName), strName, args, pbError);
}

QJSValue Script::globalProperty(const QString &strName)
{
    if (!m_pEngine)
        return QJSValue();
    return orCaughtError(m_jsGlobalLookup.property(strName));
}

QJSValue Script::processMessageHook()
{
    return orCaughtError(m_processMessage.read());
}

QJSValue Script::orCaughtError(const QJSValue &value)
{
    return m_pEngine->hasError() ? m_pEngine->catchError() : value;
}

QJSValue Script::evaluate(const QString &strProgram, bool *pbError, bool bReport)
{
    // The engine's name for code evaluated at the top.
    static const QString s_strEntry = QStringLiteral("%entry");
    return enterEngine([&]() { return m_pEngine->evaluate(strProgram, m_strScriptFileName, 1); }, s_strEntry, pbError,
                       bReport);
}

// ------------------------------------------------------------ error reporter

QString Script::whereText(const QList<EngineWhere::Frame> &lFrames) const
{
    QStringList lLines;
    for (const EngineWhere::Frame &frame : lFrames) {
        QString strPosition = m_strScriptFileName;
        if (frame.iLine > 0) {
            // As the reporter maps a position: past the map, its last line.
            if (m_listScriptLines.isEmpty()) {
                strPosition += QLatin1Char(':') + QString::number(frame.iLine);
            } else {
                const ScriptLine &line = m_listScriptLines.at(qMin(frame.iLine, int(m_listScriptLines.size())) - 1);
                strPosition = line.m_strFile + QLatin1Char(':') + QString::number(line.m_iLine);
            }
        }
        lLines << frame.strName + QLatin1Char('@') + strPosition;
    }
    return lLines.join(QLatin1Char('\n'));
}

QString Script::errorText(const QJSValue &value, const QList<ScriptLine> &lScriptLines) const
{
    QString strError = value.toString();
    // A timeout names its entry and file, no line to map. The error is made after
    // the entry returned: a stack of its own would be that of the code around it,
    // which waited while the entry ran.
    const bool bTimeout = value.strictlyEquals(m_jsTimeout);
    QString strStack = bTimeout ? m_strTimeoutEntry : value.property(QStringLiteral("stack")).toString();
    if (!lScriptLines.isEmpty()) {
        strError = mapErrorPositions(strError, lScriptLines);
        if (!bTimeout)
            strStack = mapErrorPositions(strStack, lScriptLines);
    }
    return strError + QLatin1Char('\n') + strStack;
}

bool Script::reportError(const QJSValue &value, const QList<ScriptLine> &lScriptLines)
{
    if (!m_pEngine || !value.isError())
        return false;
    const QString strReport = QLatin1Char('\n') + errorText(value, lScriptLines);
    qCDebug(lcScript).noquote() << "Script::reportError:" << strReport;
    emitCommand(Message(m_strTitle, QString(), QDateTime::currentDateTime(), strReport, ScriptKeys::MetaTraceDoNotCut));
    return true;
}

void Script::emitCommand(const Message &mMsg)
{
    emitMessage(Kind::Command, mMsg);
}

void Script::holdSends(HeldSink fnSink)
{
    m_fnHeldSink = std::move(fnSink);
    m_iHoldReceivers = m_iSendReceivers.load();
}

void Script::emitMessage(Kind eKind, const Message &mMsg)
{
    if (m_fnHeldSink && !m_bReceiversUnknown && m_iSendReceivers.load(std::memory_order_relaxed) == m_iHoldReceivers
        && DeliveryPass::inPass()) {
        if (m_vHeld.empty()) {
            DeliveryPass::atPassEnd([pThis = QPointer<Script>(this)]() {
                if (pThis)
                    pThis->releaseSends();
            });
        }
        m_vHeld.push_back({eKind, mMsg, RoutingGuard::carrying()});
        if (m_vHeld.size() >= HeldSends)
            releaseSends();
        return;
    }
    releaseSends();
    switch (eKind) {
    case Kind::Command:
        Q_EMIT command(mMsg);
        break;
    case Kind::Message:
        Q_EMIT message(mMsg);
        break;
    case Kind::Response:
        Q_EMIT response(mMsg);
        break;
    }
}

void Script::releaseSends()
{
    if (m_vHeld.empty())
        return;
    std::vector<HeldSend> vHeld;
    vHeld.swap(m_vHeld);
    MessageBatch vRun;
    vRun.swap(m_vHeldRun);
    std::vector<std::shared_ptr<RoadBudget>> vFolded;
    for (size_t i = 0; i < vHeld.size();) {
        const Kind eKind = vHeld[i].eKind;
        const std::shared_ptr<RoadBudget> pBudget = std::move(vHeld[i].pBudget);
        for (; i < vHeld.size() && vHeld[i].eKind == eKind
             && (vRun.empty() || RoutingGuard::handedOnTogether(vHeld[i].pBudget.get(), pBudget.get()));
             ++i) {
            // Not to be folded here: the sink takes it on (a budget once in a row).
            std::shared_ptr<RoadBudget> &pOther = vHeld[i].pBudget;
            if (!RoutingGuard::foldInto(pBudget.get(), pOther.get()) && (vFolded.empty() || vFolded.back() != pOther))
                vFolded.push_back(std::move(pOther));
            vRun.push_back(std::move(vHeld[i].msg));
        }
        if (m_fnHeldSink)
            m_fnHeldSink(eKind, vRun, pBudget, vFolded);
        vRun.clear();
        vFolded.clear();
    }
    // The room is kept for the next pass (unless more was held meanwhile).
    vHeld.clear();
    if (m_vHeld.empty())
        m_vHeld.swap(vHeld);
    m_vHeldRun.swap(vRun);
}

namespace {

bool isSendSignal(const QMetaMethod &signal)
{
    return signal == QMetaMethod::fromSignal(&Script::command) || signal == QMetaMethod::fromSignal(&Script::message)
        || signal == QMetaMethod::fromSignal(&Script::response);
}

} // namespace

void Script::connectNotify(const QMetaMethod &signal)
{
    if (isSendSignal(signal))
        ++m_iSendReceivers;
}

void Script::disconnectNotify(const QMetaMethod &signal)
{
    // An invalid one: some connections went, which ones is not told; nothing is
    // held from then on.
    if (!signal.isValid())
        m_bReceiversUnknown = true;
    else if (isSendSignal(signal))
        --m_iSendReceivers;
}

void Script::emitTrace(const QString &strText)
{
    emitCommand(Message(m_strTitle, QString(), QDateTime::currentDateTime(), strText, ScriptKeys::MetaTrace));
}

// ------------------------------------------------------ messages, log, trace

QDateTime Script::now()
{
    const qint64 iNowMs = QDateTime::currentMSecsSinceEpoch();
    if (iNowMs != m_iNowMs) {
        m_tNow = QDateTime::fromMSecsSinceEpoch(iNowMs);
        m_iNowMs = iNowMs;
    }
    return m_tNow;
}

const QString &Script::timeText(const QDateTime &tTimestamp)
{
    // Date and time of a local time stamp are read without a time zone conversion.
    const QDate date = tTimestamp.date();
    const QTime time = tTimestamp.time();
    if (m_strTimeText.isNull() || date != m_dateText || time != m_timeText) {
        m_strTimeText = timestampText(tTimestamp);
        m_dateText = date;
        m_timeText = time;
    }
    return m_strTimeText;
}

void Script::setArgument(ArgumentList &args, MessageArgument eArgument, const QString &strText)
{
    if (args.lSet[eArgument] && args.lTexts[eArgument] == strText)
        return;
    // A string of the engine: handing it over again allocates nothing there.
    setArgument(args, eArgument, m_pEngine ? QJSManagedValue(strText, m_pEngine).toJSValue() : QJSValue(strText));
    args.lTexts[eArgument] = strText;
    args.lSet[eArgument] = true;
}

void Script::setArgument(ArgumentList &args, MessageArgument eArgument, QJSValue value)
{
    if (args.lValues.size() != MessageArguments)
        args.lValues.resize(MessageArguments);
    args.lValues[eArgument] = std::move(value);
    args.lSet[eArgument] = false;
}

void Script::pinBlocks()
{
    m_iPinEntries = 0;
    static const QString s_strPin = QStringLiteral("pin");
    // The oldest goes, so a block no longer in use is given back in the end.
    if (m_lPins.size() < size_t(Pins))
        m_lPins.emplace_back(s_strPin, m_pEngine);
    else
        m_lPins[m_uNextPin] = QJSManagedValue(s_strPin, m_pEngine);
    m_uNextPin = (m_uNextPin + 1) % size_t(Pins);
}

void Script::clearEngineValues()
{
    m_processMessage = EngineGlobal();
    m_jsSendCommand = QJSValue();
    m_jsSendMessage = QJSValue();
    m_jsSendResponse = QJSValue();
    m_jsTimeout = QJSValue();
    m_strTimeoutEntry.clear();
    m_lPins.clear();
    m_uNextPin = 0;
    m_iPinEntries = 0;
    // In place: a call that waits (and ran the reload) may still hold the list.
    for (int i = 0; i < MessageArguments; ++i)
        setArgument(m_arguments, MessageArgument(i), QJSValue());
}

void Script::emitText(Kind eKind, const QString &strTarget, const QString &strPayload, const QString &strMetadata,
                      const QString &strTargetProject)
{
    Message mMsg(m_strTitle, strTarget, now(), strPayload, strMetadata);
    mMsg.m_strTargetProject = strTargetProject;
    emitMessage(eKind, mMsg);
}

void Script::sendCommand(QString strCommand)
{
    emitText(Kind::Command, QString(), QString(), strCommand);
}

void Script::sendCommand(QString strTarget, QString strCommand)
{
    emitText(Kind::Command, strTarget, QString(), strCommand);
}

void Script::sendCommand(QString strTarget, QString strCommand, QString strMetadata)
{
    emitText(Kind::Command, strTarget, strCommand, strMetadata);
}

void Script::sendMessage(QString strPayload)
{
    sendMessage(QString(), QString(), strPayload, QString());
}

void Script::sendMessage(QString strTarget, QString strPayload)
{
    sendMessage(QString(), strTarget, strPayload, QString());
}

void Script::sendMessage(QString strTarget, QString strPayload, QString strMetadata)
{
    sendMessage(QString(), strTarget, strPayload, strMetadata);
}

void Script::sendMessage(QString strTargetProject, QString strTarget, QString strPayload, QString strMetadata)
{
    if (strPayload.isEmpty()) {
        trace(QStringLiteral("Error: strPayload is empty!"));
        return;
    }
    if (waitToSend(QStringLiteral("so.sendMessage")))
        emitText(Kind::Message, strTarget, strPayload, strMetadata, strTargetProject);
}

void Script::sendResponse(QString strPayload)
{
    sendResponse(QString(), strPayload, QString());
}

void Script::sendResponse(QString strTarget, QString strPayload)
{
    sendResponse(strTarget, strPayload, QString());
}

void Script::sendResponse(QString strTarget, QString strPayload, QString strMetadata)
{
    if (waitToSend(QStringLiteral("so.sendResponse")))
        emitText(Kind::Response, strTarget, strPayload, strMetadata);
}

void Script::setServingSendGate(std::shared_ptr<SendGate> pGate)
{
    m_pSendGate = std::move(pGate);
    m_bServingGate = m_pSendGate != nullptr;
}

bool Script::sendsHeld() const
{
    return m_bServingGate && m_pSendGate->holds() > 0 && !m_pSendGate->isClosed();
}

bool Script::sendsPaused() const
{
    // An answer that waits goes at its wait's next look, once what runs
    // inside that wait has returned, even if the receiver let it go
    // meanwhile: nothing of the inbox may overtake it.
    if (m_bSendWaiting && m_bWaitingAnswer)
        return true;
    return sendsHeld() && !m_pSendGate->inCycle();
}

bool Script::answerGoesInCycle() const
{
    return m_bAnswering && m_pSendGate->inCycle();
}

bool Script::waitServingToSend()
{
    const auto held = [this]() { return m_pSendGate->holds() > 0 && !m_pSendGate->isClosed() && !answerGoesInCycle(); };
    // A wait below it might be what it waits for (the receiver's own, past
    // its nesting): it sends, and its later calls are held instead.
    if (!held() || m_bSendWaiting || DeliveryPass::Suspension::depth() > 0)
        return true;
    releaseSends();
    m_bSendWaiting = true;
    const QScopedValueRollback<bool> answer(m_bWaitingAnswer, m_bAnswering);
    bool bInterrupted = false;
    // As long as the receiver holds it: nothing is dropped for time. In a
    // cycle the inbox is not paused, so its messages run inside this wait.
    const QString strStopped = waitServing(
        std::numeric_limits<qint64>::max() / 2, [&held]() { return !held(); }, &bInterrupted);
    m_bSendWaiting = false;
    retryTimersDue();
    return strStopped.isEmpty() && !bInterrupted;
}

void Script::retryTimersDue()
{
    if (!m_vTimersDue.empty() && !m_bTimersRetry) {
        m_bTimersRetry = true;
        QTimer::singleShot(0, this, [this]() { runTimersDue(); });
    }
}

void Script::runTimersDue()
{
    m_bTimersRetry = false;
    for (std::pair<QString, QString> &due : std::exchange(m_vTimersDue, {}))
        timerElapsed(due.first, due.second);
}

bool Script::waitToSend(const QString &strWhat)
{
    if (!waitForReceivers(strWhat))
        return false;
    // Of its own accord (a timer, a hook) a script that is behind on what
    // scripts sent it first takes that in, nested here: a script flooding a
    // cycle of scripts adds no more than its inbox's mark to it.
    // Its timers wait meanwhile: a tick nested here would send before this.
    if (m_pSendGate && !m_bAnswering && !m_bSendWaiting) {
        {
            const QScopedValueRollback<bool> waiting(m_bSendWaiting, true);
            while (m_pSendGate->inboxHoldsScripts() && !m_gate.isInterrupted() && stopReason().isEmpty()
                   && m_pSendGate->serveInbox()) { }
        }
        retryTimersDue();
    }
    return true;
}

bool Script::waitForReceivers(const QString &strWhat)
{
    bool bGo = true;
    if (m_bServingGate) {
        bGo = waitServingToSend();
    } else if (m_pSendGate) {
        // Its timers wait meanwhile: a tick nested here would send before this.
        const bool bOuter = !m_bSendWaiting;
        const QScopedValueRollback<bool> waiting(m_bSendWaiting, true);
        bGo = m_pSendGate->waitToSend(
            [this]() {
                // What is held goes once a send waits for those who hold the gate.
                releaseSends();
                return m_callOptions.fnKeepWaiting();
            },
            [this]() {
                if (!m_pSendGate->inCycle())
                    return SendGate::Look::Wait;
                if (m_bAnswering)
                    return SendGate::Look::Go;
                // Of its own accord: it waits, and what its partners sent it
                // runs meanwhile, so that they let it go.
                m_pSendGate->serveInbox();
                return SendGate::Look::Serve;
            });
        if (bOuter) {
            m_bSendWaiting = false;
            retryTimersDue();
        }
    }
    if (bGo)
        return true;
    // An ended script is interrupted already.
    if (!m_gate.isInterrupted()) {
        const QString strReason = stopReason();
        endForStop(strWhat + QStringLiteral(": not sent"), strReason.isEmpty() ? ScriptKeys::Stopping : strReason);
    }
    return false;
}

void Script::endForStop(const QString &strWhat, const QString &strReason)
{
    if (!m_bStopTold) {
        m_bStopTold = true;
        const QString strText = strWhat + QStringLiteral(", ") + strReason;
        qCDebug(lcScript).noquote() << QStringLiteral("Script::endForStop: %1: %2").arg(m_strTitle, strText);
        emitTrace(strText);
    }
    // Outside the script's code there is nothing to end.
    if (m_gate.depth() == 0)
        return;
    m_bStoppedQuietly = true;
    m_gate.interruptInnermost();
}

QString Script::stopReason() const
{
    if (m_pStop->isRequested())
        return m_pStop->reason();
    if (Thread::stopRequested())
        return Thread::stopReason();
    return QString();
}

void Script::log(QString strText)
{
    emitText(Kind::Command, QString(), strText, ScriptKeys::MetaLog);
}

void Script::trace(QString strText)
{
    emitText(Kind::Command, QString(), strText, ScriptKeys::MetaTrace);
}

// -------------------------------------------------------------- time stamps

QJSValue Script::getTimestamp()
{
    return QJSValue(QString::number(QDateTime::currentMSecsSinceEpoch()));
}

void Script::useMSecsSinceEpochTimeStamp(bool bMsSinceEpoch)
{
    m_bMsSinceEpoch = bMsSinceEpoch;
}

// --------------------------------------------------------- neighbouring items

void Script::holdWatchdog()
{
    m_gate.restart();
}

bool Script::isRunningInThisThread()
{
    return RunningCode::scriptRuns();
}

void Script::endRunningInThisThread()
{
    QMutexLocker locker(&g_mutexScripts);
    for (Script *pScript : std::as_const(g_lScripts)) {
        if (pScript->thread() == QThread::currentThread() && pScript->m_gate.depth() > 0)
            pScript->m_gate.end();
    }
}

void Script::raiseError(const QString &strText)
{
    if (!m_pEngine) {
        emitTrace(strText);
        return;
    }
    m_pEngine->throwError(strText);
    // Outside the script's code nothing would take it.
    if (m_gate.depth() == 0)
        reportError(m_pEngine->catchError(), m_listScriptLines);
}

void Script::setObjectCallTimeoutMs(int iMs)
{
    g_iObjectCallTimeoutMs = iMs > 0 ? iMs : ObjectCallTimeoutMs;
}

ThreadCallStatus Script::callInThread(QObject *pObject, const std::function<void()> &fn, bool bServable)
{
    // The object's thread sees what the script sent before the call.
    releaseSends();
    ThreadCallOptions &options = bServable ? m_callOptions : m_runControlOptions;
    options.iTimeoutMs = g_iObjectCallTimeoutMs;
    return runInObjectThread(pObject, fn, options);
}

ThreadCallStatus Script::callOnGuarded(const QPointer<QObject> &pObject, QThread *pThread,
                                       const std::function<void(QObject *)> &fn, bool bServable)
{
    releaseSends();
    ThreadCallOptions &options = bServable ? m_callOptions : m_runControlOptions;
    options.iTimeoutMs = g_iObjectCallTimeoutMs;
    return runOnGuardedObject(pObject, pThread, fn, options);
}

void Script::raiseCallFailure(const QString &strWhat, ThreadCallStatus eStatus)
{
    raiseError(strWhat + QStringLiteral(": ") + threadCallFailure(eStatus, g_iObjectCallTimeoutMs));
}

bool Script::callObject(const QString &strWhat, QObject *pObject, const std::function<void()> &fn, bool bServable)
{
    const ThreadCallStatus eStatus = callInThread(pObject, fn, bServable);
    if (eStatus == ThreadCallStatus::Done)
        return true;
    raiseCallFailure(strWhat, eStatus);
    return false;
}

bool Script::callOnItem(const QString &strWhat, const std::function<void(ConfigItem *)> &fn, bool *pbItem)
{
    holdWatchdog();
    bool bItem = false;
    QCoreApplication *pApplication = QCoreApplication::instance();
    const bool bDone = pApplication && callObject(strWhat, pApplication, [&]() {
                           if (ConfigItem *pItem = m_pConfigItem.data()) {
                               bItem = true;
                               fn(pItem);
                           }
                       });
    if (pbItem)
        *pbItem = bItem;
    return bDone;
}

uint Script::countReceiver(QString strTarget)
{
    quint32 uCount = 0;
    callOnItem(QStringLiteral("so.countReceiver"), [&](ConfigItem *pItem) { uCount = pItem->countTargets(strTarget); });
    return uCount;
}

uint Script::configItemCountReceiver(QString strTarget)
{
    return countReceiver(strTarget);
}

uint Script::countSender(QString strSource)
{
    quint32 uCount = 0;
    callOnItem(QStringLiteral("so.countSender"), [&](ConfigItem *pItem) { uCount = pItem->countSources(strSource); });
    return uCount;
}

uint Script::configItemCountSender(QString strSource)
{
    return countSender(strSource);
}

QJSValue Script::findItem(const QString &strWhat, const std::function<ConfigItem *(ConfigItem *)> &fnFind)
{
    ScriptObjects::Ref ref;
    bool bItem = false;
    if (!callOnItem(
            strWhat, [&](ConfigItem *pItem) { ref = ScriptObjects::refTo(fnFind(pItem)); }, &bItem))
        return QJSValue();
    if (!bItem)
        return QJSValue(QJSValue::NullValue);
    return m_objects.toScript(ref);
}

QJSValue Script::findReceiver(QString strTarget)
{
    return findItem(QStringLiteral("so.findReceiver"), [strTarget](ConfigItem *p) { return p->findTarget(strTarget); });
}

QJSValue Script::findSender(QString strSource)
{
    return findItem(QStringLiteral("so.findSender"), [strSource](ConfigItem *p) { return p->findSource(strSource); });
}

QJSValue Script::configItem(QString strConfigItem)
{
    return findItem(QStringLiteral("so.configItem"),
                    [strConfigItem](ConfigItem *p) { return ScriptShellAccess::configItem(p, strConfigItem); });
}

ConfigItem *Script::getConfigItem() const
{
    return m_pConfigItem.data();
}

void Script::setConfigItem(ConfigItem *pConfigItem)
{
    m_pConfigItem = pConfigItem;
    m_pRunOwner = projectOf(pConfigItem);
}

void Script::releaseConfigItem(ConfigItem *pConfigItem)
{
    if (m_pConfigItem == pConfigItem)
        m_pConfigItem = nullptr;
}

// --------------------------------------------------------------------- texts

QJSValue Script::extractVariable(QString strText, QString strDelimiter, QString strVariableName)
{
    const QStringList lParts = strText.split(QRegularExpression(strDelimiter), Qt::SkipEmptyParts);
    const QString strKey = strVariableName + QLatin1Char('=');
    for (const QString &strPart : lParts) {
        if (strPart.startsWith(strKey))
            return QJSValue(strPart.mid(strKey.size()));
    }
    return QJSValue();
}

void Script::checkForRegExp(const Message &mMsg)
{
    Q_UNUSED(mMsg)
    qCDebug(lcScript) << "Script::checkForRegExp";
}

// -------------------------------------------------------- project and program

QString Script::projectDir()
{
    return QFileInfo(m_strSettingsFile).absolutePath();
}

QString Script::getProjectDir()
{
    return projectDir();
}

QJSValue Script::projectExplorer()
{
    const QJSValue explorer = getProjectExplorer();
    qCDebug(lcScript) << "Script::projectExplorer:" << explorer.toString();
    return explorer;
}

QJSValue Script::getProjectExplorer()
{
    holdWatchdog();
    ScriptObjects::Ref ref;
    QCoreApplication *pApplication = QCoreApplication::instance();
    if (!pApplication || !callObject(QStringLiteral("so.getProjectExplorer"), pApplication, [&ref]() {
            ref = ScriptObjects::refTo(ScriptShellAccess::projectExplorer());
        }))
        return QJSValue(QJSValue::NullValue);
    return m_objects.toScript(ref);
}

void Script::serveEvents(int iMaxWaitMs)
{
    // What the wait serves is not this script's code: its clock stands until the
    // pass returns (entries nested meanwhile are watched on their own).
    const WatchdogGate::Hold hold(m_gate);
    // What runs now is no part of a delivery pass around the wait.
    const ServingWait wait;
    wait.serve(iMaxWaitMs);
}

QString Script::waitServing(qint64 iMs, const std::function<bool()> &fnDone, bool *pbInterrupted)
{
    // Ends early when the script is ended, or its project, simulation or the
    // program stops; looked at before each pass, so a wait after the stop
    // serves nothing.
    QString strStopped;
    bool bInterrupted = false;
    const bool bEnded = Thread::waitBounded(
        iMs,
        [&](int iSliceMs) {
            if (fnDone && fnDone())
                return true;
            bInterrupted = m_gate.isInterrupted();
            if (!bInterrupted)
                strStopped = stopReason();
            if (bInterrupted || !strStopped.isEmpty())
                return true;
            serveEvents(iSliceMs);
            return false;
        },
        Thread::kWaitSliceMs, m_pStop.get());
    // Cut short by a stop whose grace ran out before the next pass.
    if (!bEnded && !bInterrupted && strStopped.isEmpty())
        strStopped = stopReason();
    if (pbInterrupted)
        *pbInterrupted = bInterrupted;
    return strStopped;
}

QString Script::sleepFor(qint64 iMs)
{
    return waitServing(iMs, nullptr, nullptr);
}

void Script::sleep(qulonglong ms)
{
    // Milliseconds modulo 2^32, as the thread's wait counts them; 0 serves nothing.
    const QString strStopped = sleepFor(qint64(static_cast<unsigned int>(ms)));
    if (!strStopped.isEmpty())
        endForStop(QStringLiteral("so.sleep: cut short"), strStopped);
}

void Script::closeLogger(int exitCode)
{
    qCDebug(lcScript) << "Script::closeLogger";
    if (!g_bDaemon)
        return;
    // The program ends once; a later call, of this script or another, has nothing to add.
    if (!ScriptShellAccess::requestClose())
        return;
    sleepFor(500);
    releaseSends();
    // The item is looked at in its own thread.
    QCoreApplication *pApplication = QCoreApplication::instance();
    if (!pApplication || !callInObjectThread<bool>(pApplication, [this, exitCode]() {
            ScriptShellAccess::closeProgram(m_pConfigItem.data(), exitCode);
            return true;
        }))
        ScriptShellAccess::closeProgram(nullptr, exitCode);
}

void Script::triggerWatchdog()
{
    // Once a stop is on its way it no longer re-arms: a loop that keeps the
    // watchdog quiet is ended, so the stop is not held.
    const QString strStopped = stopReason();
    if (!strStopped.isEmpty()) {
        if (!m_gate.isInterrupted())
            endForStop(QStringLiteral("so.triggerWatchdog: not re-armed"), strStopped);
        return;
    }
    // Re-arms and serves what is pending in the thread, without waiting.
    serveEvents(0);
}

// -------------------------------------------------------------------- timers

int Script::timerCreate(QString strCallback, QString strParam)
{
    return m_timer.create(strCallback, strParam, this);
}

int Script::setTimer(QString strCallback, QString strParam)
{
    return timerCreate(strCallback, strParam);
}

void Script::timerRemove(int iTimer)
{
    m_timer.remove(iTimer);
}

void Script::removeTimer(int iTimer)
{
    timerRemove(iTimer);
}

void Script::timerRestart(int iTimer, int iMs)
{
    m_timer.restart(iTimer, iMs);
}

void Script::restartTimer(int iTimer, int iMs)
{
    timerRestart(iTimer, iMs);
}

void Script::timerStartCyclic(int iTimer, int iMs)
{
    m_timer.startCyclic(iTimer, iMs);
}

void Script::startIntervalTimer(int iTimer, int iMs)
{
    timerStartCyclic(iTimer, iMs);
}

void Script::timerStartSingle(int iTimer, int iMs)
{
    m_timer.startSingle(iTimer, iMs);
}

void Script::startSingleShotTimer(int iTimer, int iMs)
{
    timerStartSingle(iTimer, iMs);
}

void Script::timerStop(int iTimer)
{
    m_timer.stop(iTimer);
}

void Script::stopTimer(int iTimer)
{
    timerStop(iTimer);
}

void Script::timerElapsed(QString strCallback, QString strParam)
{
    // Its sends are held by a slow receiver, or it is behind on what
    // scripts sent it (its inbox holds them): the timer's call comes once
    // they are let go, not nested in a wait (a periodic one's expiries
    // meanwhile are one). A send nested in a wait never waits, so a timer
    // of a script flooding a cycle adds to it only while it keeps up.
    if (m_bSendWaiting || sendsHeld() || (m_pSendGate && m_pSendGate->inboxHoldsScripts())) {
        const std::pair<QString, QString> due(strCallback, strParam);
        if (std::find(m_vTimersDue.cbegin(), m_vTimersDue.cend(), due) == m_vTimersDue.cend())
            m_vTimersDue.push_back(due);
        if (!m_bTimersRetry && !m_bSendWaiting) {
            m_bTimersRetry = true;
            QTimer::singleShot(MessageRelay::kPauseMs, this, [this]() { runTimersDue(); });
        }
        return;
    }
    const QScopedValueRollback<bool> answering(m_bAnswering, false);
    callFunction(strCallback, {strParam});
}

// ----------------------------------------------------------------- callbacks

int Script::callbackCreate(QString strPayload, QString strCallback)
{
    return m_listCallbacks.add(strPayload, QString(), strCallback);
}

int Script::setCallback(QString strPayload, QString strCallback)
{
    return callbackCreate(strPayload, strCallback);
}

int Script::callbackCreate(QString strPayload, QString strMetadata, QString strCallback)
{
    return m_listCallbacks.add(strPayload, strMetadata, strCallback);
}

int Script::setCallback(QString strPayload, QString strMetadata, QString strCallback)
{
    return callbackCreate(strPayload, strMetadata, strCallback);
}

void Script::callbackRemove(int iCallback)
{
    m_listCallbacks.remove(iCallback);
}

void Script::removeCallback(int iCallback)
{
    callbackRemove(iCallback);
}

void Script::emitSignalCallCallback(QString strCaller, QString strCallback, QJSValueList args, QStringList argNames,
                                    bool bTrace)
{
    Q_EMIT signalCallCallback(strCaller, strCallback, args, argNames, bTrace);
}

void Script::callCallback(QString strCaller, QString strCallback, QJSValueList args, QStringList argNames, bool bTrace)
{
    QStringList lArgTexts;
    for (const QJSValue &arg : std::as_const(args))
        lArgTexts.append(arg.toString());
    const bool bNamesMatch = args.size() == argNames.size();
    const QString strMismatch = QStringLiteral("Script::callCallback: Error: args and argNames does not match:");
    if (!bNamesMatch) {
        qCDebug(lcScript).noquote() << strMismatch << strCaller << strCallback
                           << QStringLiteral("(%1)=(%2)").arg(argNames.join(QLatin1Char(',')),
                                                             lArgTexts.join(QLatin1Char(',')));
    }
    if (!m_pEngine)
        return;
    const QJSValue fn = globalProperty(strCallback);
    if (!fn.toBool()) {
        m_pEngine->throwError(QStringLiteral("tried to call (but not found): ") + strCallback);
        reportError(m_pEngine->catchError(), m_listScriptLines);
        return;
    }
    const QJSValue result = callValue(fn, strCallback, args);
    if (!result.toString().isEmpty() || !bTrace)
        return;
    QString strArgs;
    for (qsizetype i = 0; i < lArgTexts.size(); ++i) {
        if (lArgTexts.at(i).isEmpty())
            continue;
        if (i > 0)
            strArgs += QLatin1Char('\n');
        strArgs += bNamesMatch ? argNames.at(i) : lArgTexts.at(i);
    }
    const QString strTrace = QStringLiteral("tried to call: %1(%2) in %3").arg(strCallback, strArgs, m_strTitle);
    if (!bNamesMatch)
        qCDebug(lcScript).noquote() << strMismatch << strTrace;
    emitCommand(Message(strCaller, QString(), QDateTime::currentDateTime(), strTrace, ScriptKeys::MetaTrace));
}

void Script::callCallback(QString strSource, QString strPayload, QString strMetadata, QString strCallback)
{
    for (int i = m_listCallbacks.findByMetadata(strCallback, -1); i >= 0;
         i = m_listCallbacks.findByMetadata(strCallback, i)) {
        callFunction(m_listCallbacks.callbackName(i),
                     {timestampText(QDateTime::currentDateTime()), strSource, strPayload, strMetadata});
    }
}
