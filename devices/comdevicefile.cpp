/*
 * Replays a file record by record as messages and appends messages to it as records. A single-shot
 * timer drives the replay: each step checks the state, reads one record and starts the timer for
 * the next, or waits at the end until the file grows. The current state and the requested state
 * are kept apart, so a requested stop of a running replay takes effect at the next step. Writing
 * uses a file object of its own, and messages sent from other threads are queued to the worker. An
 * open leaves the stopped state, from which a run starts.
 */
#include "devices/comdevicefile.h"
#include "devices/deviceslog.h"

#include "core/messagerecord.h"
#include "core/settings.h"
#include "core/writeguard.h"
#include "devices/devicekeys.h"

#include <QDebug>
#include <QFileSystemWatcher>
#include <QTimer>

#include <cerrno>
#include <cmath>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A time between two records scaled by the replay multiplier, within what a
// timer takes (no float-to-integer cast out of range).
qint64 scaledPeriod(qint64 iPeriod, double dMultiplier)
{
    // A gap of 333 ms at a multiplier of 0.5 gives 166.5 and so 166 ms.
    const double dPeriod = std::trunc(double(iPeriod) * dMultiplier);
    // Written as a negation so that NaN ends here too, as do negative gaps between records that
    // are out of time order.
    if (!(dPeriod > 0))
        return 0;
    return dPeriod >= double(kMaxMilliseconds) ? kMaxMilliseconds : qint64(dPeriod);
}

// A replay that fell this far behind its schedule (a stalled machine) starts a new
// schedule instead of sending the backlog in one burst.
constexpr qint64 kMaxLagMs = 1000;

// How often a replay at the end of its file looks for more where the file
// system gives no notice of changes.
constexpr int kSlowPollMs = 1000;

// Bytes that are not valid UTF-8 become replacement characters instead of an error. The line end
// that readLine() leaves stays in the text.
QString lineText(const QByteArray &baLine)
{
    return QString::fromUtf8(baLine);
}

} // namespace

ComDeviceFile::ComDeviceFile(ComThread *pThread, const QString &strSettingsFile, const QString &strKey)
    : ComDevice(pThread, strSettingsFile, strKey)
{
    m_pStepTimer = new QTimer(this);
    // Each step decides whether and when the next one comes, so the timer must not repeat by
    // itself.
    m_pStepTimer->setSingleShot(true);
    // Qt's default timers may be off by some 5 percent, too much for replaying recorded gaps.
    m_pStepTimer->setTimerType(Qt::PreciseTimer);
    connect(m_pStepTimer, &QTimer::timeout, this, &ComDeviceFile::slotTimerRead);
    // Step times are measured on this clock, so it has to run before the first step is scheduled.
    m_clock.start();
    readSettings();
}

ComDeviceFile::~ComDeviceFile()
{
    close();
}

void ComDeviceFile::readSettings()
{
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(m_strKey);
    m_bIsNorvexFile = readBool(settings, SET_CD_FILE_ISNORVEXFILE, false);
    m_regExpTimeStamp =
        createRegExp(readString(settings, SET_CD_FILE_TIMESTAMPREGEXP, MessageRecord::s_strTimeStampPattern));
    m_regExpPayload = createRegExp(readString(settings, SET_CD_FILE_PAYLOADREGEXP));
    m_regExpMetadata = createRegExp(readString(settings, SET_CD_FILE_METADATAREGEXP));
    m_regExpBreak = createRegExp(readString(settings, SET_CD_FILE_BREAKREGEXP));
    m_bStartWithSimulation = readBool(settings, SET_CD_FILE_STARTWITHSIMULATION, false);

    const QString strStartMode = readString(settings, SET_CD_FILE_STARTMODE, QStringLiteral("Immediately"));
    // A missing entry means "Immediately"; an unknown word leaves the mode as it was.
    if (strStartMode == QLatin1String("Immediately"))
        m_eStartMode = StartImmediately;
    else if (strStartMode == QLatin1String("Retarding"))
        m_eStartMode = StartRetarding;

    m_iRetardingTime = int(readInteger(settings, SET_CD_FILE_RETARDINGTIME, 0, 0, kMaxMilliseconds));
    m_bRepeat = readBool(settings, SET_CD_FILE_REPEAT, false);
    m_iConstTimeValue = int(readInteger(settings, SET_CD_FILE_CONSTTIMEVALUE, 0, 0, kMaxMilliseconds));
    // Missing: no gaps at all; a value that cannot be used: the recorded gaps.
    m_dMultiplier = settings.contains(SET_CD_FILE_MULTIPLIER) ? readReal(settings, SET_CD_FILE_MULTIPLIER, 1, 0, 1e6) : 0;

    const QString strSendMode = readString(settings, SET_CD_FILE_SENDMODE, QStringLiteral("RealTime"));
    if (strSendMode == QLatin1String("RealTime"))
        m_eSendMode = SendRealTime;
    else if (strSendMode == QLatin1String("SingleStep"))
        m_eSendMode = SendSingleStep;
    else if (strSendMode == QLatin1String("ConstTime"))
        m_eSendMode = SendConstTime;
    else if (strSendMode == QLatin1String("Multiplied"))
        m_eSendMode = SendMultiplied;
    settings.endGroup();

    // Turns the send mode into times. For recorded gaps m_iReadTimer is left alone, as read()
    // works it out from the time stamps. With a constant time of 500 and a retarding time of 2000
    // in mode "Retarding", the first step comes after 2000 ms and the others 500 ms apart.
    // m_iStartDelay serves slotStartSimulation(); slotStartRead() chooses its own delay.
    switch (m_eSendMode) {
    case SendRealTime:
    case SendMultiplied:
        m_iStartDelay = 0;
        break;
    case SendSingleStep:
        m_iReadTimer = 0;
        m_iStartDelay = 0;
        break;
    case SendConstTime:
        m_iReadTimer = m_iConstTimeValue;
        m_iStartDelay = m_eStartMode == StartImmediately ? 0 : m_iRetardingTime;
        break;
    default:
        m_iReadTimer = 1;
        m_iStartDelay = 0;
        break;
    }
}

bool ComDeviceFile::open(QIODevice::OpenMode)
{
    if (m_fileRead.isOpen() || m_fileWrite.isOpen()) {
        qCDebug(lcDevices).noquote() << QStringLiteral("ComDeviceFile::open: device %1 is all ready opened").arg(m_strDevice);
        return false;
    }
    // close() is what leads back to StateNone, so it has to come between two opens.
    if (m_eState != StateNone)
        return false;
    if (m_strDevice.isEmpty()) {
        qCDebug(lcDevices) << "ComDeviceFile::open: m_strDevice is empty";
        setErrorString(QStringLiteral("No file is set (%1 is empty).").arg(SET_CD_DEVICENAME));
        return false;
    }

    // Relative to the project folder; an absolute name stands as it is.
    const QString strPath = m_dirProjectPath.filePath(m_strDevice);
    // Records are appended through a file of their own, so that writing never moves
    // the position the replay reads from. The writer goes first: it creates the file.
    bool bOpened = true;
    if (m_eOpenMode != QIODevice::ReadOnly)
        bOpened = openRegularFile(&m_fileWrite, strPath, O_WRONLY | O_APPEND | O_CREAT);
    // In ReadWrite mode both files are opened. The reader is not tried when the writer failed, so
    // the writer's reason stands.
    if (bOpened && (m_eOpenMode == QIODevice::ReadOnly || m_eOpenMode == QIODevice::ReadWrite))
        bOpened = openRegularFile(&m_fileRead, strPath, O_RDONLY);
    if (!bOpened) {
        // The writer may be open already when the reader fails; a failed open keeps neither.
        m_fileRead.close();
        m_fileWrite.close();
    }
    qCDebug(lcDevices).noquote() << "ComDeviceFile::open: opened device is " + strPath;
    m_eState = m_eRequestedState = StateStopped;
    // A record left over from an earlier run must not be sent in this one.
    m_mPending = Message();
    m_bAtEnd = false;
    return bOpened;
}

bool ComDeviceFile::openRegularFile(QFile *pFile, const QString &strPath, int iFlags)
{
    // Opened without waiting: a named pipe or a terminal would block the open
    // until a peer comes, and only a file can be replayed, rewound and appended to.
    // Records are read and written through WriteGuard: never through a link, or
    // from or into a file, another user may have planted.
    QString strRefusal;
    bool bRefused = false;
    // O_RDONLY is 0 and cannot be tested as a flag, so the access mode is masked out and compared.
    const int fd = (iFlags & O_ACCMODE) == O_RDONLY
        ? WriteGuard::openForReading(strPath, &strRefusal, &bRefused)
        : WriteGuard::open(strPath, iFlags | O_NONBLOCK | O_NOCTTY, 0666, &strRefusal, &bRefused);
    if (fd < 0) {
        // Saved first, because the calls that follow may change errno.
        const int iError = errno;
        qCDebug(lcDevices).noquote() << "ComDeviceFile::open:" << strPath << qt_error_string(iError) << strRefusal;
        setErrorString(bRefused ? strRefusal : QStringLiteral("%1: %2").arg(strPath, qt_error_string(iError)));
        return false;
    }
    struct stat info = {};
    // The open descriptor is examined, not the path, so the file tested is the very one that will
    // be used.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        qCDebug(lcDevices).noquote() << "ComDeviceFile::open: not a regular file:" << strPath;
        setErrorString(
            QStringLiteral("%1 is not a regular file; only a file can be replayed or recorded into").arg(strPath));
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const QIODevice::OpenMode eMode = (iFlags & O_ACCMODE) == O_RDONLY
        ? QIODevice::OpenMode(QIODevice::ReadOnly)
        : QIODevice::OpenMode(QIODevice::WriteOnly | QIODevice::Append);
    // Once this succeeds, closing the QFile closes the descriptor as well; until then the
    // descriptor has to be closed here.
    if (pFile->open(fd, eMode, QFileDevice::AutoCloseHandle))
        return true;
    setErrorString(QStringLiteral("%1: %2").arg(strPath, pFile->errorString()));
    ::close(fd);
    return false;
}

void ComDeviceFile::close()
{
    // Stopped first, so that no step is left to run on files that are closed.
    m_pStepTimer->stop();
    m_bWaitingForMore = false;
    // The next open may name another file, so the watch is not kept; waitForMore() makes a new one
    // when needed.
    delete m_pWatcher;
    m_pWatcher = nullptr;
    m_fileRead.close();
    m_fileWrite.close();
    // A record still queued for the worker finds this state and is discarded by record().
    m_eState = m_eRequestedState = StateNone;
}

void ComDeviceFile::slotClose()
{
    close();
    m_bOpened = false;
    answerHandshake();
}

bool ComDeviceFile::hasPendingPayload() const
{
    return !m_mPending.m_strPayload.isEmpty() || !m_mPending.m_baPayload.isEmpty();
}

// Only the payload is cleared, since an empty payload is what marks that nothing is pending. Time
// stamp and metadata stay until the next record replaces them.
void ComDeviceFile::emitPending()
{
    Q_EMIT signalMessageReceived(m_mPending);
    m_mPending.m_strPayload.clear();
    m_mPending.m_baPayload.clear();
}

// Uses up one line, or two in the record format, whatever comes of it. False means that neither
// payload nor metadata was found; the next call then goes on behind those lines. On true the
// record is in m_mPending, in place of what was there.
bool ComDeviceFile::parseNext(bool *pbBreak)
{
    QString strPayload;
    QString strMetadata;
    QString strSource;
    QDateTime tTimestamp;
    *pbBreak = false;
    // An empty expression matches every text, so without this test a replay with no break
    // expression set would stop at its first record.
    const bool bBreakSet = !m_regExpBreak.pattern().isEmpty();

    if (m_bIsNorvexFile) {
        // The message line must be read before the metadata line, as this is their order in the
        // file. Starting on the wrong line would pair every following record wrongly.
        const QString strMessageLine = lineText(m_fileRead.readLine());
        const QString strMetadataLine = lineText(m_fileRead.readLine());
        *pbBreak = bBreakSet
            && (m_regExpBreak.match(strMessageLine).hasMatch() || m_regExpBreak.match(strMetadataLine).hasMatch());
        const MessageRecord::Fields fields = MessageRecord::parse(strMessageLine, strMetadataLine);
        strSource = fields.strSource;
        tTimestamp = fields.tTimestamp;
        // The payload ends with its line and takes the line's own line feed.
        if (fields.bValid)
            strPayload = fields.strPayload + QLatin1Char('\n');
        strMetadata = fields.strMetadata;
    } else {
        const QString strLine = lineText(m_fileRead.readLine());
        *pbBreak = bBreakSet && m_regExpBreak.match(strLine).hasMatch();
        tTimestamp = MessageRecord::parseTime(m_regExpTimeStamp.match(strLine).captured(0));
        strPayload = joinCapturedTexts(m_regExpPayload, strLine);
        strMetadata = joinCapturedTexts(m_regExpMetadata, strLine);
    }
    // "abc\r\n" has to become "abc" before the test for emptiness, or a bare line end would count
    // as metadata. One line feed is added again below.
    strMetadata.remove(QLatin1Char('\r'));
    strMetadata.remove(QLatin1Char('\n'));
    // One of the two is enough. A record with metadata only gets a payload of a single line feed,
    // so it still counts as pending.
    if (strPayload.isEmpty() && strMetadata.isEmpty())
        return false;
    // A line feed is added only where the payload has none at its end.
    if (!strPayload.endsWith(QLatin1Char('\n')))
        strPayload += QLatin1Char('\n');
    strMetadata += QLatin1Char('\n');
    m_mPending = Message(strSource, QString(), tTimestamp, strPayload, strMetadata);
    return true;
}

// The paced modes work one record ahead, as the gap is known only when the next record has been
// read. With records A at 0 ms and B at 250 ms, the first call only parses A and sets 0, the
// second sends A, parses B and sets 250, and the third, 250 ms later, sends B. The other modes
// send a record in the call that reads it.
void ComDeviceFile::read()
{
    if (m_eState != StateRunning || !m_fileRead.isOpen() || m_eOpenMode == QIODevice::WriteOnly)
        return;

    const bool bPaced = m_eSendMode == SendRealTime || m_eSendMode == SendMultiplied;
    QDateTime tPrevious;
    bool bHavePrevious = false;
    if (bPaced && hasPendingPayload()) {
        // Kept before the next lines overwrite it: the message goes out with the present time,
        // while the gap needs the recorded one.
        tPrevious = m_mPending.m_tTimestamp;
        bHavePrevious = true;
        m_mPending.m_tTimestamp = QDateTime::currentDateTime();
        emitPending();
    }

    if (m_fileRead.atEnd() && m_bRepeat)
        rewind();
    // Asked again after the rewind, because an empty file is still at its end then and repeating
    // it would yield nothing.
    if (m_fileRead.atEnd()) {
        if (!m_bAtEnd)
            qCDebug(lcDevices).noquote() << "ComDeviceFile::read: end of file"
                                         << m_dirProjectPath.filePath(m_strDevice);
        // Kept so that the end is traced once, not at every further look.
        m_bAtEnd = true;
        return;
    }
    m_bAtEnd = false;

    bool bBreak = false;
    if (!parseNext(&bBreak))
        return;
    // The line is already used up, so a resumed replay does not stop at it again.
    if (bBreak) {
        qCDebug(lcDevices) << "ComDeviceFile::read: break expression matched";
        slotPause();
        return;
    }

    if (bPaced) {
        qint64 iPeriod = 0;
        // Without a record sent before it, or without two valid times, there is no gap to keep and
        // the record follows at once.
        if (bHavePrevious && tPrevious.isValid() && m_mPending.m_tTimestamp.isValid())
            iPeriod = tPrevious.msecsTo(m_mPending.m_tTimestamp);
        if (m_eSendMode == SendMultiplied)
            iPeriod = bHavePrevious ? scaledPeriod(iPeriod, m_dMultiplier) : 0;
        // When a repeated file starts over, its first record is older than the last one sent. A
        // gap of -5000 ms becomes 0 here, and one too long for the timer becomes the largest int.
        m_iReadTimer = int(qBound<qint64>(0, iPeriod, qint64(std::numeric_limits<int>::max())));
    } else {
        emitPending();
        if (m_iReadTimer < 0)
            m_iReadTimer = 0;
    }
}

qint64 ComDeviceFile::write(QByteArray baData, QString)
{
    if (m_eState != StateRunning)
        return 0;
    // While running read-only, all bytes are reported as taken though none are stored; 0 is the
    // answer of a device that is not running.
    if (m_eOpenMode != QIODevice::WriteOnly && m_eOpenMode != QIODevice::ReadWrite)
        return baData.size();
    const qint64 iWritten = m_fileWrite.write(baData);
    m_fileWrite.flush();
    return iWritten;
}

bool ComDeviceFile::recording() const
{
    return m_eState == StateRunning
        && (m_eOpenMode == QIODevice::WriteOnly || m_eOpenMode == QIODevice::ReadWrite)
        && m_fileWrite.isOpen();
}

void ComDeviceFile::slotSendMessage(Message mMsg)
{
    // The worker thread alone touches the file; the state is checked there too.
    QMetaObject::invokeMethod(this, [this, mMsg] { record(mMsg); }, Qt::QueuedConnection);
}

void ComDeviceFile::record(const Message &mMsg)
{
    // The state counts at the time the worker gets here, not when the message was sent, so a
    // message queued just before a close is discarded.
    if (!recording())
        return;
    m_fileWrite.write(MessageRecord::format(mMsg));
    // Flushed at once, so the replay of the same file sees whole records only.
    m_fileWrite.flush();
}

void ComDeviceFile::rewind()
{
    if (m_fileRead.isOpen())
        m_fileRead.seek(0);
    m_bAtEnd = false;
    // A message still waiting for its time belongs to the old pass.
    m_mPending = Message();
}

// Begins a new schedule; the steps that follow are timed from this due time.
void ComDeviceFile::startSteps(int iDelayMs)
{
    m_bWaitingForMore = false;
    iDelayMs = qMax(0, iDelayMs);
    m_iNextStepDue = m_clock.elapsed() + iDelayMs;
    m_pStepTimer->start(iDelayMs);
}

void ComDeviceFile::continueSteps(int iPeriodMs)
{
    const qint64 iNow = m_clock.elapsed();
    // The period is added to the time the last step was due, not to the present, so delays do not
    // add up. A step due at 1000 that ends at 1004 with a period of 100 makes the next due at
    // 1100, and the timer is set to 96.
    m_iNextStepDue += qMax(0, iPeriodMs);
    // With the next step due at 1100 but the clock at 2200, the lag is beyond 1000 ms, so a period
    // of 100 gives a new due time of 2300.
    if (m_bAtEnd || m_iNextStepDue < iNow - kMaxLagMs)
        m_iNextStepDue = iNow + qMax(0, iPeriodMs);
    m_pStepTimer->start(int(qMax<qint64>(0, m_iNextStepDue - iNow)));
}

void ComDeviceFile::waitForMore()
{
    m_bWaitingForMore = true;
    if (!m_pWatcher) {
        m_pWatcher = new QFileSystemWatcher(this);
        connect(m_pWatcher, &QFileSystemWatcher::fileChanged, this, &ComDeviceFile::slotFileChanged);
    }
    const QString strPath = m_dirProjectPath.filePath(m_strDevice);
    // A path already watched must not be added again: addPath() would return false, and that would
    // be taken for a watch that cannot be had.
    if (!m_pWatcher->files().contains(strPath) && !m_pWatcher->addPath(strPath)) {
        // No notice to be had (no room for another watch, a file system
        // without them): a look now and then.
        m_bWaitingForMore = false;
        // The step after this pause reads again and, if the file is still at its end, comes back
        // here and tries for a watch once more.
        m_pStepTimer->start(kSlowPollMs);
        return;
    }
    // What was appended before the watch began raised no notice.
    slotFileChanged();
}

void ComDeviceFile::slotFileChanged()
{
    // Notices also come when no wait is on, or without anything new to read. startSteps() ends the
    // wait, so further notices for the same growth do not restart the timer.
    if (!m_bWaitingForMore || m_eState != StateRunning || !m_fileRead.isOpen() || m_fileRead.atEnd())
        return;
    startSteps(0);
}

// No step timer runs during a wait, so a requested stop would stay unnoticed until the file grew.
// One step without delay lets slotTimerRead() act on it.
void ComDeviceFile::wakeFromWait()
{
    if (!m_bWaitingForMore)
        return;
    m_bWaitingForMore = false;
    m_pStepTimer->start(0);
}

void ComDeviceFile::slotStartDevice()
{
}

void ComDeviceFile::slotStopDevice()
{
}

void ComDeviceFile::slotStartSimulation()
{
    if (m_eState != StateStopped)
        return;
    // With a writer, running means that record() and write() accept data; no replay step is
    // started here.
    if (m_eOpenMode != QIODevice::ReadOnly) {
        m_eState = m_eRequestedState = StateRunning;
    } else if (!m_bStartWithSimulation) {
        m_eRequestedState = StateStopped;
    } else if (m_eSendMode == SendSingleStep) {
        // Single steps begin paused, so that the first slotStartRead() sends the first record.
        m_eState = m_eRequestedState = StatePaused;
    } else {
        m_eState = m_eRequestedState = StateRunning;
        startSteps(m_iStartDelay);
    }
}

void ComDeviceFile::slotStopSimulation()
{
    // Only requested here: the state changes in slotTimerRead(), while the rewind below already
    // puts the next run at the start of the file.
    m_eRequestedState = StateStopped;
    rewind();
    wakeFromWait();
}

void ComDeviceFile::slotStartRead(int)
{
    slotStartRead();
}

void ComDeviceFile::slotStartRead()
{
    // Starts only from a settled state, so a start that comes while a stop is still pending is
    // ignored.
    if (m_eState != m_eRequestedState || (m_eState != StateStopped && m_eState != StatePaused))
        return;
    int iDelay = 0;
    switch (m_eSendMode) {
    case SendRealTime:
    case SendSingleStep:
    case SendMultiplied:
        break;
    case SendConstTime:
        // Going on after a pause waits one constant interval; only a fresh start uses the
        // retarding time.
        if (m_eState == StatePaused)
            iDelay = m_iConstTimeValue;
        else if (m_eStartMode == StartRetarding)
            iDelay = m_iRetardingTime;
        break;
    default:
        return;
    }
    startSteps(iDelay);
    // May follow the start of the timer, as even a delay of 0 fires only from the event loop.
    m_eState = m_eRequestedState = StateRunning;
}

void ComDeviceFile::slotStopRead()
{
    // Takes effect at once: a step already scheduled finds the state changed and does nothing.
    // Through the rewind below, the next start begins at the top of the file.
    m_eState = m_eRequestedState = StatePaused;
    ComDevice::slotStopRead();
    rewind();
}

void ComDeviceFile::slotResumeInput()
{
    if (!m_bReplayHeld)
        return;
    m_bReplayHeld = false;
    // The time spent held is not made up for, since a new schedule begins here.
    if (m_eState == StateRunning)
        startSteps(0);
}

void ComDeviceFile::slotTimerRead()
{
    if (m_eState != StateRunning)
        return;
    // Requests are carried out before anything is read, so no record is sent after a stop or pause
    // has been asked for.
    switch (m_eRequestedState) {
    case StateRunning:
        break;
    case StatePaused:
        m_eState = StatePaused;
        return;
    default:
        m_eState = m_eRequestedState = StateStopped;
        qCDebug(lcDevices) << "ComDeviceFile::slotTimerRead: replay stopped";
        return;
    }
    // Checked before reading, so no record is lost while input is held. No timer runs from here
    // on; slotResumeInput() starts the steps again.
    if (inputHeld()) {
        m_bReplayHeld = true;
        return;
    }

    read();
    // Each start sends at most one record and ends paused, ready for the next start.
    if (m_eSendMode == SendSingleStep) {
        m_eState = m_eRequestedState = StatePaused;
        return;
    }
    // read() itself can end the run, through a break expression, so the states are looked at again
    // before another step is scheduled.
    if (m_eState != StateRunning || m_eRequestedState != StateRunning)
        return;
    // Records appended later are replayed once the file grows.
    if (m_bAtEnd && !hasPendingPayload()) {
        waitForMore();
        return;
    }
    // In the paced modes read() has just set this to the gap before the pending record; with
    // constant time it is the value from the settings.
    continueSteps(qMax(0, m_iReadTimer));
}
