#include "devices/comdeviceprocess.h"
#include "devices/deviceslog.h"

#include "core/programcheck.h"
#include "core/settings.h"
#include "devices/devicekeys.h"

#include <QDebug>
#include <QDir>

#include <algorithm>
#include <csignal>

namespace {

constexpr int kStartTimeoutMs = 30000;
constexpr int kSlowestPollMs = 5;

} // namespace

ComDeviceProcess::ComDeviceProcess(ComThread *pThread, const QString &strSettingsFile, const QString &strKey)
    : ComDevice(pThread, strSettingsFile, strKey)
{
    m_iReadTimer = -1;
    readSettings();
}

ComDeviceProcess::~ComDeviceProcess()
{
    close();
}

void ComDeviceProcess::readSettings()
{
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(m_strKey);
    m_strProgram = readString(settings, SET_CD_DEVICENAME);
    m_strParameters = readString(settings, SET_CD_PARAMETERS);
    m_strWorkingDir = readString(settings, SET_CD_WORKINGDIR);
    settings.endGroup();
}

bool ComDeviceProcess::open(QIODevice::OpenMode)
{
    qCDebug(lcDevices).noquote() << "ComDeviceProcess::open:" << m_strDevice;
    if (m_pProcess && m_pProcess->state() != QProcess::NotRunning) {
        // A second "open" must not start a second, unattended child.
        qCDebug(lcDevices) << "ComDeviceProcess::open: the program runs already";
        return m_bOpened;
    }
    close();
    const QStringList lArguments = m_strParameters.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    m_pProcess = new ChildProcess(this);
    connect(m_pProcess, &QProcess::readyReadStandardOutput, this, &ComDeviceProcess::readAnnounced);
    connect(m_pProcess, &QProcess::readyReadStandardError, this, &ComDeviceProcess::readAnnounced);
    connect(m_pProcess, &QProcess::bytesWritten, this, &ComDeviceProcess::slotWritten);
    const QString strWorkingDir = m_strWorkingDir.isEmpty() ? m_dirProjectPath.absolutePath() : m_strWorkingDir;
    m_pProcess->setWorkingDirectory(strWorkingDir);
    // Joined afresh on every open, so a reopen never prefixes the folder twice; made
    // absolute because the child resolves a relative path after changing folder.
    const QString strProgram = QDir(strWorkingDir).absoluteFilePath(m_strProgram);
    // The program's end ends its output: what it left unframed is not joined
    // with the next run's.
    connect(m_pProcess, &QProcess::finished, this, [this] {
        readOutput(true);
        Q_EMIT signalConnectionEnded();
        programTakesNoInput();
    });
    // The program closed its standard input: what is sent cannot go anywhere.
    connect(m_pProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError eError) {
        if (eError == QProcess::WriteError)
            programTakesNoInput();
    });
    qCDebug(lcDevices).noquote() << "ComDeviceProcess::startDevice: try to open " + strProgram << lArguments;
    qCDebug(lcDevices).noquote() << "ComDeviceProcess::startDevice: working dir " + m_pProcess->workingDirectory();
    // Without a program the folder would be started, and named as the
    // program that failed.
    if (m_strProgram.isEmpty()) {
        m_bOpened = false;
        setErrorString(QStringLiteral("No program is set (%1 is empty).").arg(SET_CD_DEVICENAME));
        return false;
    }
    // A start the kernel would refuse is not handed to QProcess, which keeps a
    // descriptor for good after each one that fails. A folder that cannot be
    // entered is named as the reason, not the program.
    if (const int iError = programStartError(strProgram, strWorkingDir)) {
        m_bOpened = false;
        if (const int iDirError = workingDirError(strWorkingDir))
            setErrorString(QStringLiteral("Working directory %1: %2").arg(strWorkingDir, qt_error_string(iDirError)));
        else
            setErrorString(QStringLiteral("%1: %2").arg(strProgram, qt_error_string(iError)));
        return false;
    }
    m_pProcess->start(strProgram, lArguments, QIODevice::ReadWrite);
    m_bOpened = m_pProcess->waitForStarted(kStartTimeoutMs);
    if (!m_bOpened)
        setErrorString(QStringLiteral("%1: %2").arg(strProgram, m_pProcess->errorString()));
    return m_bOpened;
}

void ComDeviceProcess::close()
{
    if (m_pProcess) {
        m_pProcess->disconnect(this);
        // The program and everything it started, also after its own end.
        if (m_pProcess->signalGroups(SIGKILL))
            qCDebug(lcDevices) << "ComDeviceProcess::close: the program's process group is killed";
        if (m_pProcess->state() != QProcess::NotRunning) {
            m_pProcess->kill();
            m_pProcess->waitForFinished(kStartTimeoutMs);
        }
        delete m_pProcess;
        m_pProcess = nullptr;
        m_lHeldNotifiers.clear();
    }
    m_bOpened = false;
}

void ComDeviceProcess::emitOutput(QProcess::ProcessChannel eChannel, const QString &strMetadata, bool bEvenIfHeld)
{
    m_pProcess->setReadChannel(eChannel);
    if (m_pProcess->bytesAvailable() <= 0)
        return;
    readChunks(m_pProcess, bEvenIfHeld, strMetadata);
    m_iReadTimer = 0;
}

bool ComDeviceProcess::hasUnreadInput() const
{
    if (!m_pProcess)
        return false;
    const QProcess::ProcessChannel eChannel = m_pProcess->readChannel();
    bool bUnread = false;
    for (const QProcess::ProcessChannel eEach : {QProcess::StandardOutput, QProcess::StandardError}) {
        m_pProcess->setReadChannel(eEach);
        bUnread = bUnread || m_pProcess->bytesAvailable() > 0;
    }
    m_pProcess->setReadChannel(eChannel);
    if (bUnread)
        return true;
    // What the program wrote that the process object has not read from its
    // pipes yet (held, or its notice not served).
    const QList<QSocketNotifier *> lNotifiers = m_pProcess->findChildren<QSocketNotifier *>();
    return std::any_of(lNotifiers.cbegin(), lNotifiers.cend(), [](const QSocketNotifier *pNotifier) {
        return pNotifier->type() == QSocketNotifier::Read && unreadAt(nullptr, pNotifier->socket());
    });
}

void ComDeviceProcess::read()
{
    readOutput(false);
}

void ComDeviceProcess::readOutput(bool bEvenIfHeld)
{
    if (!m_pProcess)
        return;
    if (m_iReadTimer < kSlowestPollMs)
        ++m_iReadTimer;
    emitOutput(QProcess::StandardOutput, QStringLiteral("stdout"), bEvenIfHeld);
    emitOutput(QProcess::StandardError, QStringLiteral("stderr"), bEvenIfHeld);
    if (!bEvenIfHeld && inputHeld())
        holdPipes(true);
}

void ComDeviceProcess::holdPipes(bool bHold)
{
    if (!bHold) {
        for (const QPointer<QSocketNotifier> &pNotifier : std::as_const(m_lHeldNotifiers)) {
            if (pNotifier)
                pNotifier->setEnabled(true);
        }
        m_lHeldNotifiers.clear();
        return;
    }
    if (!m_pProcess || !m_lHeldNotifiers.isEmpty())
        return;
    // The process reads its pipes on read notifiers of its own.
    const QList<QSocketNotifier *> lNotifiers = m_pProcess->findChildren<QSocketNotifier *>();
    for (QSocketNotifier *pNotifier : lNotifiers) {
        if (pNotifier->type() == QSocketNotifier::Read && pNotifier->isEnabled()) {
            pNotifier->setEnabled(false);
            m_lHeldNotifiers.append(pNotifier);
        }
    }
}

void ComDeviceProcess::slotResumeInput()
{
    holdPipes(false);
    ComDevice::slotResumeInput();
}

void ComDeviceProcess::programTakesNoInput()
{
    // Until it runs again ("open", "reopen") what is sent waits for it,
    // holding no source; what the program had not read goes with it.
    setNoPeer(true, m_pProcess ? m_pProcess->bytesToWrite() : 0);
}

qint64 ComDeviceProcess::write(QByteArray baData, QString)
{
    if (!m_pProcess || !m_pProcess->isOpen() || m_pProcess->state() != QProcess::Running)
        return 0;
    return m_pProcess->write(baData);
}

void ComDeviceProcess::slotClose()
{
    qCDebug(lcDevices) << "ComDeviceProcess::slotClose";
    close();
    qCDebug(lcDevices) << "ComDeviceProcess::slotClose: finished";
    answerHandshake();
}

void ComDeviceProcess::slotStartDevice()
{
    qCDebug(lcDevices) << "ComDeviceProcess::slotStartDevice";
    ComDevice::slotStartRead(1);
}

void ComDeviceProcess::slotStopDevice()
{
    qCDebug(lcDevices) << "ComDeviceProcess::slotStopDevice";
    requestStop();
    qCDebug(lcDevices) << "ComDeviceProcess::slotStopDevice: finished";
}

void ComDeviceProcess::slotStartSimulation()
{
    qCDebug(lcDevices) << "ComDeviceProcess::slotStartSimulation";
}

void ComDeviceProcess::slotStopSimulation()
{
    qCDebug(lcDevices) << "ComDeviceProcess::slotStopSimulation";
}

// Reading starts at once, whatever delay is asked for.
void ComDeviceProcess::slotStartRead(int)
{
    ComDevice::slotStartRead(0);
}
