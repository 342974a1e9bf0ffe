/*
 * Runs one simulation on a SimThread and passes messages between it and the signals of this
 * object. The constructor reads the settings and, if they can be used, creates the thread, which
 * then runs until the destructor ends it; open and close only begin and end the simulation on it.
 * A null m_pThread means the settings could not be used, and m_bOpened tells whether messages may
 * go in. What the script sends arrives by the thread's signals, with plain messages going through
 * deliverMessages as batches.
 */
#include "script/simobject.h"
#include "script/scriptlog.h"

#include "core/runningcode.h"
#include "core/settings.h"
#include "script/simthread.h"
#include "script/simtypescript.h"

#include <QDateTime>
#include <QDebug>

SimObject::SimObject(Project *pProject, QString strSettingsFile, QString strKey)
    : m_pProject(pProject)
    , m_strSettingsFile(strSettingsFile)
    , m_strKey(strKey)
    , m_strTitle(strKey)
{
    setRunOwner(pProject);
    qCDebug(lcScript).noquote() << "SimObject::SimObject: m_strSettingsFile=" + strSettingsFile + ", m_strKey=" + strKey;
    // Without usable settings m_pThread stays null for good: open() then fails and the sends do
    // nothing.
    if (!readSettings())
        return;
    // The constructor of SimThread starts the thread and waits until run() has made the simulation
    // type or found none to make, so simType() can be asked right after it.
    m_pThread = new SimThread(strSettingsFile, strKey, m_eSimType, m_strFileName);
    connect(m_pThread, &SimThread::signalCommandReceived, this, &SimObject::slotCommandReceived);
    connect(m_pThread, &SimThread::signalMessagesSent, this, &SimObject::deliverMessages);
    connect(m_pThread, &SimThread::signalResponseReceived, this, &SimObject::slotResponseReceived);
}

SimObject::~SimObject()
{
    qCDebug(lcScript) << "SimObject::~SimObject:" << static_cast<void *>(this);
    // Script code still running is ended first, so that close and the end of the
    // thread need not wait for it.
    if (m_pThread && m_pThread->simType())
        m_pThread->simType()->interrupt();
    // Before quit(): the close step is answered in the worker, which needs its event loop for it.
    close();
    if (m_pThread) {
        qCDebug(lcScript) << "SimObject::~SimObject: try stop m_pThread: " << static_cast<void *>(m_pThread);
        // Only asks the event loop to end; run() still closes the send gate and deletes the
        // simulation type afterwards, which the wait below covers.
        m_pThread->quit();
        if (QThread::currentThread() == m_pThread) {
            // Deleted from its own script: the thread ends when the script returns.
            connect(m_pThread, &QThread::finished, m_pThread, &QObject::deleteLater);
        } else if (m_pThread->waitForEnd(EndWaitMs)) {
            qCDebug(lcScript) << "SimObject::~SimObject: try delete m_pThread";
            delete m_pThread;
        } else {
            // Still running: it cannot be deleted, and terminating could leave locks held.
            qCDebug(lcScript) << "SimObject::~SimObject: m_pThread did not end, left running:"
                     << static_cast<void *>(m_pThread);
        }
        m_pThread = nullptr;
    }
    qCDebug(lcScript) << "SimObject::~SimObject: finished";
}

bool SimObject::readSettings()
{
    // Leaves m_strError empty, so open() fills in its general text; the check of the group's
    // entries below sets its own, which open() keeps.
    if (m_strSettingsFile.isEmpty() || m_strKey.isEmpty()) {
        qCDebug(lcScript) << "SimObject::readSettings: strKey is empty";
        return false;
    }
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(m_strKey);
    if (!settings.contains(QStringLiteral("SimObjectType")) || !settings.contains(QStringLiteral("FileName"))) {
        m_strError = QStringLiteral("The group %1 has no SimObjectType or no FileName").arg(m_strKey);
        return false;
    }
    const QString strType = settings.value(QStringLiteral("SimObjectType")).toString();
    // An unknown type still counts as read: the thread is created, finds no type to make, and
    // open() reports that.
    if (strType == QLatin1String("Script"))
        m_eSimType = SIM_SCRIPT;
    else if (strType == QLatin1String("Plugin"))
        m_eSimType = SIM_PLUGIN;
    else
        m_eSimType = SIM_NONE;
    m_strTitle = settings.value(QStringLiteral("Title")).toString();
    m_strFileName = settings.value(QStringLiteral("FileName")).toString();
    settings.endGroup();
    return true;
}

CallbackTarget *SimObject::simulationScript() const
{
    if (!m_pThread)
        return nullptr;
    // The cast passes null through, so a thread without a type, or with one that is not a script,
    // gives null as well.
    return qobject_cast<SimTypeScript *>(m_pThread->simType());
}

bool SimObject::open(QString strKey)
{
    if (!m_pThread || m_bOpened) {
        qCDebug(lcScript).noquote() << "SimObject::open: " + strKey + " already opened";
        if (!m_pThread && m_strError.isEmpty())
            m_strError = QStringLiteral("No simulation for %1").arg(strKey);
        return false;
    }
    // True says that the thread has a simulation type, not that its script loaded without error.
    const bool bOpened = m_pThread->open(strKey);
    if (bOpened) {
        m_strKey = strKey;
        m_bOpened = true;
        // Cleared before the load error is looked up, so after a successful open a text in
        // m_strError can only be that error.
        m_strError.clear();
        // Opened all the same: what the script defined before its error runs.
        if (auto *pScriptType = qobject_cast<SimTypeScript *>(m_pThread->simType());
            pScriptType && !pScriptType->isOpened()) {
            m_strError = pScriptType->script().loadError();
        }
        qCDebug(lcScript).noquote() << "SimObject::open: " + strKey;
    } else {
        m_strError = QStringLiteral("No simulation type for %1").arg(strKey);
        qCDebug(lcScript).noquote() << "SimObject::open: failure on open " + strKey;
    }
    return bOpened;
}

void SimObject::requestStop(const QString &strReason)
{
    // Asks for the thread only, not for m_bOpened, which is still false while open() waits for the
    // script: a stop asked for then gets through.
    if (m_pThread)
        m_pThread->requestStop(strReason);
}

void SimObject::askStopDevice()
{
    // Does not wait. A later stopDevice step in SimThread waits for this same request instead of
    // asking a second time.
    if (isRunning())
        m_pThread->askStopDevice();
}

void SimObject::close()
{
    // Makes a repeated close do nothing, as when the destructor runs after an explicit close.
    if (!m_pThread || !m_bOpened)
        return;
    // The simulation ends with its close: code of its script still waiting
    // returns, so that its thread can end.
    m_pThread->requestStop(QStringLiteral("the simulation is closing"));
    qCDebug(lcScript) << "SimObject::close: try to close ReadThread";
    m_pThread->close();
    // Reached whether the script answered the close or was interrupted for not answering in time.
    m_bOpened = false;
    qCDebug(lcScript) << "SimObject::close: ReadThread closed";
}

WorkerThread *SimObject::runThread() const
{
    // Null before open() succeeds and again after close(), although the thread itself is running
    // then.
    return isRunning() ? m_pThread : nullptr;
}

void SimObject::sendMessage(const Message &mMsg)
{
    sendToThread(mMsg);
}

void SimObject::sendMessages(const MessageBatch &vMessages)
{
    if (isRunning())
        m_pThread->sendMessages(vMessages);
}

void SimObject::sendToThread(const Message &mMsg)
{
    // A message that comes while the simulation is not open is dropped, not kept for the next
    // open.
    if (isRunning())
        m_pThread->slotSendMessage(mMsg);
}

void SimObject::slotCommandReceived(const Message &mMsg)
{
    Q_EMIT signalVCommand(mMsg);
}

void SimObject::receiveMessage(const Message &mMsg)
{
    deliverMessages(BatchOfOne(mMsg));
}

void SimObject::deliverMessages(const MessageBatch &vMessages)
{
    // The items that take the batch are the project's running code.
    const RunningCode::Frame frame(runOwner());
    Q_EMIT signalVMessages(vMessages);
    // The single signals follow the batch: three messages give one signalVMessages, then three
    // signalVMessage, so a listener on both gets each message twice.
    emitEach(&SimObject::signalVMessage, vMessages, [] { return true; });
}

void SimObject::slotResponseReceived(const Message &mMsg)
{
    Q_EMIT signalVResponse(mMsg);
}

void SimObject::emitFormatedMessage(QString strPayload, QString strMetadata)
{
    qCDebug(lcScript).noquote() << "SimObject::emitFormatedMessage: strPayload=" + strPayload;
    receiveMessage(Message(m_strTitle, QString(), QDateTime::currentDateTime(), strPayload, strMetadata));
}

void SimObject::emitSignalVCommand(const Message &mMsg)
{
    Q_EMIT signalVCommand(mMsg);
}

void SimObject::emitSignalVMessage(const Message &mMsg)
{
    // Takes the path of the script's own messages instead of a bare emit, so that listeners to
    // batches get it too.
    receiveMessage(mMsg);
}

void SimObject::emitSignalVResponse(const Message &mMsg)
{
    Q_EMIT signalVResponse(mMsg);
}
