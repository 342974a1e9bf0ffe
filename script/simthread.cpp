#include "script/simthread.h"
#include "script/scriptlog.h"

#include "core/objectthreadcall.h"
#include "core/routingroad.h"
#include "devices/comthread.h"
#include "script/scriptinbox.h"
#include "script/simobject.h"
#include "script/simtypescript.h"

#include <QDebug>

#include <utility>

namespace {

std::atomic<qsizetype> s_iInputMarkBytes{SimThread::kInputMarkBytes};
std::atomic<int> s_iInputMarkEntries{SimThread::kInputMarkEntries};

} // namespace

void SimThread::setInputMark(qsizetype iBytes, int iEntries)
{
    s_iInputMarkBytes = iBytes;
    s_iInputMarkEntries = iEntries;
}

SimThread::SimThread(QString strSettingsFile, QString strKey, int eSimType, QString strSimulation)
    : m_strSettingsFile(strSettingsFile)
    , m_strKey(strKey)
    , m_eSimType(eSimType)
    , m_strSimulation(strSimulation)
    , m_fromType(this, MessageRelay::DeliverBatch([this](int iKind, const MessageBatch &vMessages) {
        if (iKind == KindMessage) {
            Q_EMIT signalMessagesSent(vMessages);
            return;
        }
        for (const Message &msg : vMessages) {
            if (iKind == KindCommand)
                Q_EMIT signalCommandReceived(msg);
            else
                Q_EMIT signalResponseReceived(msg);
        }
    }))
{
    m_fromType.setMark(kOutputMarkBytes, kOutputMarkEntries);
    // What the script's messages make the GUI thread send to a device comes from the script.
    m_fromType.setDeliveryFeeder(m_pSendGate);
    qCDebug(lcScript).noquote() << "SimThread::SimThread: strSettingsFile=" + strSettingsFile + ", strKey=" + strKey
            + ", eSimType=" + QString::number(eSimType) + ", strSimulation=" + strSimulation;
    // Its own stack, whatever the system gives new threads (under an
    // unlimited "ulimit -s", its default): a script's incoming messages nest
    // in its waits within a share of it (ThreadStack).
    setStackSize(kStackBytes);
    start(QThread::InheritPriority);
    // A thread the system could not start never runs: no wait for it.
    if (isRunning() || isFinished())
        m_semWaitForStart.acquire();
    else
        qCDebug(lcScript) << "SimThread::SimThread: the thread did not start";
}

SimThread::~SimThread()
{
    // Walks of cycles from other threads see the inbox no more.
    m_pSendGate->setInbox(nullptr);
    qCDebug(lcScript) << "SimThread::~SimThread:" << static_cast<void *>(this);
    qCDebug(lcScript) << "SimThread::~SimThread: finished";
}

void SimThread::run()
{
    qCDebug(lcScript).noquote() << "SimThread::run: m_strSettingsFile=" + m_strSettingsFile + ", m_strKey=" + m_strKey;
    if (m_eSimType == SimObject::SIM_SCRIPT)
        m_pSimType = new SimTypeScript(this, m_strSettingsFile, m_strKey);
    if (!m_pSimType.load()) {
        qCDebug(lcScript) << "SimThread::run: m_pSimType is 0";
        m_semWaitForStart.release();
        return;
    }
    SimType *pType = m_pSimType.load();
    // A stop that reached the script: what it sends from now on (its stop
    // hook, say) waits again. Before the type's slots.
    const std::shared_ptr<SendGate> pGate = m_pSendGate;
    const auto stopArrived = [pGate]() { pGate->setStopping(false); };
    connect(this, &SimThread::signalClose, pType, stopArrived);
    connect(this, &SimThread::signalStopDevice, pType, stopArrived);
    connect(this, &SimThread::signalStopSimulation, pType, stopArrived);
    connectRunControl(pType);
    if (auto *pScriptType = qobject_cast<SimTypeScript *>(pType)) {
        pScriptType->script().setSendGate(m_pSendGate);
        // What it sends for a batch of messages comes back in one hand-over.
        // Each run carries the budget of the message it answers, untouched
        // here: the GUI thread's roads draw on it. The conversations of the
        // other messages a run answers go on in its own: they are folded
        // into it there, and let go only then.
        pScriptType->script().holdSends([this](Script::Kind eKind, MessageBatch &vMessages,
                                               const std::shared_ptr<RoadBudget> &pBudget,
                                               std::vector<std::shared_ptr<RoadBudget>> &vFolded) {
            if (!vFolded.empty())
                foldInGuiThread(pBudget, std::move(vFolded));
            const int iKind = eKind == Script::Kind::Message ? KindMessage
                : eKind == Script::Kind::Response            ? KindResponse
                                                             : KindCommand;
            m_fromType.post(iKind, vMessages, m_pSendGate, pBudget);
        });
        pScriptType->script().setStopRequest(sharedStopRequest());
        // Code still running a grace after a stop ends the script, in every
        // simulation at once: no hand-shake waits for it. The trace names it
        // as the user does, by its title.
        pScriptType->script().watchdogGate().setStopRequest(sharedStopRequest(), pScriptType->script().title());
        // Posted in the worker, delivered in the GUI thread; above the relay's
        // mark the script's next send waits.
        connect(
            pScriptType, &SimTypeScript::message, pScriptType,
            [this](const Message &msg) { m_fromType.post(KindMessage, msg, m_pSendGate, RoutingGuard::carrying()); },
            Qt::DirectConnection);
        connect(
            pScriptType, &SimTypeScript::response, pScriptType,
            [this](const Message &msg) { m_fromType.post(KindResponse, msg, m_pSendGate, RoutingGuard::carrying()); },
            Qt::DirectConnection);
        connect(
            pScriptType, &SimTypeScript::command, pScriptType,
            [this](const Message &msg) { m_fromType.post(KindCommand, msg, m_pSendGate, RoutingGuard::carrying()); },
            Qt::DirectConnection);
    }
    m_pToType =
        std::make_unique<MessageRelay>(pType, [pType](int, const Message &msg) { pType->slotSendMessage(msg); });
    m_pToType->setMark(qMax<qsizetype>(1, s_iInputMarkBytes.load()), qMax(1, s_iInputMarkEntries.load()));
    // The script's incoming messages: they run inside its waits too.
    m_pToType->setInbox(m_strKey);
    m_pSendGate->setInbox(m_pToType.get());
    m_bStarted = true;
    m_semWaitForStart.release();
    exec();
    qCDebug(lcScript) << "SimThread::run: main loop has ended";
    // Nothing takes the queue down any more: the devices held by it read on.
    m_pToType->stopHolding();
    m_fromType.stopHolding();
    m_pSendGate->close();
    m_pSimType = nullptr;
    delete pType;
}

void SimThread::foldInGuiThread(const std::shared_ptr<RoadBudget> &pBudget,
                                std::vector<std::shared_ptr<RoadBudget>> vFolded)
{
    QMetaObject::invokeMethod(
        this,
        [pBudget, vFolded = std::move(vFolded)]() {
            for (const std::shared_ptr<RoadBudget> &pFolded : vFolded)
                RoutingGuard::foldInto(pBudget.get(), pFolded.get());
        },
        Qt::QueuedConnection);
}

bool SimThread::open(QString strKey)
{
    if (!m_bStarted || !m_pSimType)
        return false;
    qCDebug(lcScript) << "SimThread::open";
    m_strKey = strKey;
    step(Request::Open, "open", strKey);
    qCDebug(lcScript) << "SimThread::open: finished";
    // Whether the script loaded is the type's opened flag.
    return true;
}

void SimThread::close()
{
    qCDebug(lcScript) << "SimThread::close";
    // In the worker, where the script and its timers live.
    if (m_pSimType.load())
        step(Request::Close, "close");
    qCDebug(lcScript) << "SimThread::close: finished";
}

void SimThread::startDevice()
{
    if (!m_pSimType.load())
        return;
    qCDebug(lcScript) << "SimThread::startDevice";
    step(Request::StartDevice, "startDevice");
    qCDebug(lcScript) << "SimThread::startDevice: finished";
}

void SimThread::stopDevice()
{
    qCDebug(lcScript) << "SimThread::stopDevice";
    if (m_pSimType.load())
        step(Request::StopDevice, "stopDevice");
    qCDebug(lcScript) << "SimThread::stopDevice: finished";
}

void SimThread::askStopDevice()
{
    if (m_pSimType.load() && m_uAskedStop == 0)
        m_uAskedStop = requestNumbered(Request::StopDevice);
}

void SimThread::startSimulation()
{
    qCDebug(lcScript) << "SimThread::startSimulation";
    WorkerThread::startSimulation();
    qCDebug(lcScript) << "SimThread::startSimulation: finished";
}

void SimThread::beforeRequest(Request eRequest)
{
    sealToType();
    // A send waiting for a slow device gives up, so that the script returns.
    if (eRequest == Request::Close || eRequest == Request::StopDevice || eRequest == Request::StopSimulation)
        m_pSendGate->setStopping(true);
}

void SimThread::requestStop(const QString &strReason)
{
    sharedStopRequest()->request(strReason);
    // What waits for the script now is dropped with a count, not run.
    if (m_pToType)
        m_pToType->dropFromNow(stopRequest().reason());
    if (SimType *pType = m_pSimType.load())
        pType->stopSoon();
    qCDebug(lcScript).noquote()
        << QStringLiteral("SimThread::requestStop: %1: %2").arg(m_strKey, stopRequest().reason());
}

bool SimThread::step(Request eRequest, const char *pszStep, const QString &strKey)
{
    // A stop asked for before (askStopDevice) is waited for, not asked again.
    const quint64 uTicket = eRequest == Request::StopDevice && m_uAskedStop != 0 ? std::exchange(m_uAskedStop, 0)
                                                                                 : requestNumbered(eRequest, strKey);
    m_pSendGate->setPassing(true);
    const int iTimeoutMs = handshakeTimeout();
    const bool bDone = waitServingCallsFrom(
        this, iTimeoutMs, [this, uTicket]() { return isAnswered(uTicket); }, &stopRequest());
    m_pSendGate->setPassing(false);
    if (!bDone) {
        QString strWhy = QStringLiteral("within %1 ms").arg(iTimeoutMs);
        if (stopRequest().isRequested())
            strWhy = QStringLiteral("once ") + stopRequest().reason();
        else if (Thread::stopRequested())
            strWhy = QStringLiteral("before the program ends");
        qCDebug(lcScript).noquote() << QStringLiteral("SimThread::%1: no answer from the script %2, script ended")
                                           .arg(QLatin1String(pszStep), strWhy);
        // Not asked again: the steps after this one find the script ended.
        if (SimType *pType = m_pSimType.load())
            pType->interrupt();
    }
    return bDone;
}

void SimThread::slotSendMessage(const Message &msg)
{
    if (m_pToType)
        m_pToType->postCarried(KindMessage, msg, ScriptInbox::feeder());
}

void SimThread::sendMessages(const MessageBatch &vMessages)
{
    if (m_pToType)
        m_pToType->postCarried(KindMessage, vMessages, ScriptInbox::feeder());
}

void SimThread::sealToType()
{
    if (m_pToType)
        m_pToType->seal();
}
