/*
 * Ties one configured device, named by a settings file and a group key, to the ComThread worker
 * that runs it. The constructors read the settings and attach a worker, either a new one or one
 * shared with other users. Received batches come back through the callback registered at that
 * moment and leave as signals; outgoing messages go to the worker framed, or with a delimiter to
 * append. The worker pointer steers the rest: it is null when the settings were refused and again
 * once the worker is released. An open that fails on the delimiter or the device releases the
 * worker, so a later open on the same object fails too.
 */
#include "devices/comobject.h"
#include "devices/deviceslog.h"

#include "core/prefetch.h"
#include "core/runningcode.h"
#include "core/settings.h"
#include "devices/comthread.h"
#include "devices/devicekeys.h"

#include <QDeadlineTimer>
#include <QDebug>

#include <algorithm>

namespace {

// One table serves both directions of lookup, so the text read from the settings and the text
// shown for a type stay the same.
struct DeviceTypeName
{
    ComObject::deviceType_e eType;
    const char *pszText;
};

// DT_RESERVED has no text.
constexpr DeviceTypeName kDeviceTypeNames[] = {
    {ComObject::DT_RS232, "RS232"},         {ComObject::DT_CAN, "Can"},
    {ComObject::DT_AUDIO, "Audio"},         {ComObject::DT_FILE, "File"},
    {ComObject::DT_PROCESS, "Process"},     {ComObject::DT_PIPE, "Pipe"},
    {ComObject::DT_SOCKET, "Socket"},       {ComObject::DT_RAWSOCKET, "RawSocket"},
    {ComObject::DT_USB, "USB"},             {ComObject::DT_OPTOLYZERV2, "OptolyzerV2"},
    {ComObject::DT_OPTOLYZERG2, "OptolyzerG2"}, {ComObject::DT_ZEMACANV1, "zemaCanV1"},
    {ComObject::DT_ZEMACANV2, "zemaCanV2"}, {ComObject::DT_QUADREL, "Quadrel"},
};

// Used when attaching and again when settings are read anew, so the worker gets the same three
// values both times.
ComThread::Framing framingOf(const MessageCollector &framing, const QString &strSource, const QString &strPrefix)
{
    return {framing.modes(), strSource, strPrefix};
}

} // namespace

ComObject::ComObject(QString strSettingsFile, QString strKey)
    : m_strSettingsFile(strSettingsFile)
    , m_strKey(strKey)
    , m_strTitle(strKey)
{
    qCDebug(lcDevices).noquote().nospace() << "ComObject::ComObject: this=" << static_cast<void *>(this)
                                           << ", m_strSettingsFile=" << m_strSettingsFile << ", m_strKey=" << m_strKey;
    // The settings come first because they fill the device type and name that the new worker is
    // built with. Without a worker, open() fails later.
    if (readSettings())
        attachThread(new ComThread(m_strSettingsFile, m_strKey, m_eDeviceType, m_strDevice));
}

ComObject::ComObject(QString strSettingsFile, QString strKey, ComThread *pThread)
    : m_strSettingsFile(strSettingsFile)
    , m_strKey(strKey)
    , m_strTitle(strKey)
    , m_bSharedThread(true)
{
    qCDebug(lcDevices).noquote().nospace() << "ComObject::ComObject: this=" << static_cast<void *>(this)
                                           << ", m_strSettingsFile=" << m_strSettingsFile << ", m_strKey=" << m_strKey;
    if (readSettings() && pThread) {
        // Counts this object as a user of the foreign worker; releaseThread() gives that count
        // back with releaseUser().
        pThread->addUser();
        attachThread(pThread);
    }
}

ComObject::~ComObject()
{
    qCDebug(lcDevices) << "ComObject::~ComObject";
    // Must come before releaseThread(): close() does nothing once the worker pointer is null.
    close();
    releaseThread();
    qCDebug(lcDevices) << "ComObject::~ComObject: finished";
}

// The match is exact and case-sensitive: "USB" gives DT_USB, while "usb" gives DT_NONE.
ComObject::deviceType_e ComObject::deviceTypeFromText(const QString &strText)
{
    for (const DeviceTypeName &entry : kDeviceTypeNames) {
        if (strText == QLatin1String(entry.pszText))
            return entry.eType;
    }
    return DT_NONE;
}

QString ComObject::deviceTypeText(int eDeviceType)
{
    for (const DeviceTypeName &entry : kDeviceTypeNames) {
        if (entry.eType == eDeviceType)
            return QLatin1String(entry.pszText);
    }
    // DT_NONE and numbers outside the table end here with a null string.
    return QString();
}

qsizetype ComObject::pendingChars() const
{
    return m_pThread ? m_pThread->pendingChars(m_iUser) : 0;
}

// The flag limits the trace to one per object; the metadata itself is rewritten on every call.
QString ComObject::outsideMetadataOf(const Message &mMsg)
{
    if (!m_bScriptMetadataTraced) {
        m_bScriptMetadataTraced = true;
        qCDebug(lcDevices).noquote() << QStringLiteral("ComObject::deliverMessage: metadata beginning with \"script\" from %1 "
                                             "is prefixed with \"device:\"; only the program's own messages run as code")
                                  .arg(deviceTraceName(m_strTitle, m_strKey));
    }
    return outsideMetadata(mMsg.m_strMetadata);
}

void ComObject::deliverMessages(MessageBatch &vMessages)
{
    // The items that take the batch are the project's running code.
    const RunningCode::Frame frame(runOwner());
    // The messages of an input mostly share one metadata text: a text found
    // safe is not looked at again.
    QString strSafe;
    for (Message &mMsg : vMessages) {
        if (sameTextData(mMsg.m_strMetadata, strSafe))
            continue;
        // A rewritten text is not remembered, so each further message carrying the script text is
        // rewritten as well.
        if (isScriptMetadata(mMsg.m_strMetadata))
            mMsg.m_strMetadata = outsideMetadataOf(mMsg);
        else
            strSafe = mMsg.m_strMetadata;
    }
    // Sent after the whole loop, so no receiver sees metadata that still counts as script. The
    // batch goes out first as one, then message by message.
    Q_EMIT signalVMessages(vMessages);
    // A receiver may take this object off its worker: the rest is then no
    // longer its own.
    emitEach(&ComObject::signalVMessage, vMessages, [this] { return m_pThread != nullptr; });
}

// The callback holds a bare pointer to this object, so removeReceiver() has to run before the
// object dies. The number returned names this receiver in the later framing calls.
void ComObject::attachThread(ComThread *pThread)
{
    m_pThread = pThread;
    m_iUser = m_pThread->addReceiver([this](MessageBatch &vMessages) { deliverMessages(vMessages); },
                                     framingOf(m_framing, m_strTitle, m_strMetaDataReceive));
}

void ComObject::releaseThread()
{
    if (!m_pThread)
        return;
    ComThread *pThread = m_pThread;
    // Cleared before anything else, so a nested call returns at once and deliverMessages() stops
    // emitting the rest of its batch.
    m_pThread = nullptr;
    pThread->removeReceiver(m_iUser);
    m_iUser = -1;
    disconnect(pThread, nullptr, this, nullptr);
    // False means that others still use the worker: it keeps running, and just this object's
    // receiver and connections are gone.
    if (!pThread->releaseUser()) {
        qCDebug(lcDevices) << "ComObject::~ComObject: worker stays with its other users:" << pThread->users();
        return;
    }
    qCDebug(lcDevices) << "ComObject::~ComObject: try stop m_pThread:" << static_cast<void *>(pThread);
    pThread->quit();
    if (!pThread->waitForEnd(ComThread::handshakeTimeout())) {
        // A back-end stuck in a call: the thread goes once that call returns, so the
        // GUI thread never hangs on it.
        qCDebug(lcDevices) << "ComObject::~ComObject: m_pThread still busy, deleted when it ends";
        // Connected before the test below, so a thread ending in between is not lost. If it has
        // already ended, the code falls through and deletes it here; a deleteLater() still queued
        // goes with the object.
        connect(pThread, &QThread::finished, pThread, &QObject::deleteLater);
        if (!pThread->isFinished())
            return;
    }
    qCDebug(lcDevices) << "ComObject::~ComObject: try delete m_pThread";
    delete pThread;
}

// True means there is enough to attach a worker, not that the type is known: an unknown type with
// a device name present also returns true, and its reason waits in m_strSettingsError for open().
bool ComObject::readSettings()
{
    if (m_strSettingsFile.isEmpty() || m_strKey.isEmpty()) {
        qCDebug(lcDevices) << "ComObject::readSettings: strKey is empty";
        return false;
    }
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(m_strKey);
    // Starts as the reason for a missing type, stays for an empty one, is replaced for an unknown
    // text and is cleared for a known type.
    m_strSettingsError = QStringLiteral("No device type is set (%1 is empty).").arg(SET_CD_DEVICETYPE);
    if (!settings.contains(SET_CD_DEVICETYPE))
        return false;
    const QString strType = readString(settings, SET_CD_DEVICETYPE);
    m_eDeviceType = deviceTypeFromText(strType);
    qCDebug(lcDevices).noquote() << "ComObject::readSettings: SET_CD_DEVICETYPE =" << strType;
    if (m_eDeviceType != DT_NONE)
        m_strSettingsError.clear();
    else if (!strType.isEmpty())
        m_strSettingsError = QStringLiteral("Unknown device type \"%1\".").arg(strType);
    // Processes and sockets do without a device name. With another type, such as "USB", a missing
    // name ends the reading here; an earlier type error is kept as the first cause.
    if (!settings.contains(SET_CD_DEVICENAME) && m_eDeviceType != DT_PROCESS && m_eDeviceType != DT_SOCKET) {
        if (m_strSettingsError.isEmpty())
            m_strSettingsError = QStringLiteral("No device name is set (%1 is empty).").arg(SET_CD_DEVICENAME);
        return false;
    }
    m_strTitle = readString(settings, SET_CD_TITLE);
    m_strDevice = readString(settings, SET_CD_DEVICENAME);
    m_strMetaDataReceive = readString(settings, SET_CD_METADATARECEIVE);
    const bool bBinary = readBool(settings, SET_CD_BINARYMODE, false);
    const bool bRunLength = readBool(settings, SET_CD_RUNLENGTHENCODEDMODE, false);
    const bool bLines = readBool(settings, SET_CD_LINEMODE, false);
    const bool bStuffing = readBool(settings, SET_CD_BYTESTUFFINGMODE, false);
    const QString strReceive = readString(settings, SET_CD_LINEDELIMITERRECEIVE);
    const QString strSend = readString(settings, SET_CD_LINEDELIMITERSEND);
    m_framing.setFraming(bBinary, bRunLength, bLines, bStuffing, strReceive, strSend);
    // An expression the framer cannot compile: only line breaks end lines.
    if (bLines && !strReceive.isEmpty()) {
        const QRegularExpression reReceive(strReceive);
        if (!reReceive.isValid())
            reportSettingsProblem(settings.fileName(),
                                  QStringLiteral("%1/%2: invalid expression %3 (%4 at offset %5), lines end at line "
                                                 "breaks only")
                                      .arg(m_strKey, SET_CD_LINEDELIMITERRECEIVE, strReceive, reReceive.errorString())
                                      .arg(reReceive.patternErrorOffset()));
    }
    // Passes changed framing to a worker already attached. During construction the pointer is
    // still null and attachThread() hands the framing over instead.
    if (m_pThread)
        m_pThread->setFraming(m_iUser, framingOf(m_framing, m_strTitle, m_strMetaDataReceive));
    qCDebug(lcDevices) << "ComObject::readSettings: m_bLineMode =" << lineMode();
    return true;
}

bool ComObject::open(QString strKey)
{
    if (!m_pThread || m_bOpened) {
        qCDebug(lcDevices).noquote() << "ComObject::open: " + strKey + "already opened";
        // Two cases arrive here: already open, which leaves the error text alone, and no worker,
        // which takes the reason from the settings.
        if (!m_bOpened && !m_strSettingsError.isEmpty())
            m_strErrorString = m_strSettingsError;
        return false;
    }
    // A delimiter that matches nothing at all would cut every line away.
    const MessageCollector &f = framing();
    const QRegularExpression reReceive(f.lineDelimiterReceive());
    // Tested just for the modes that cut lines by this expression. For example, "\n*" matches the
    // empty string and is refused, while "\n+" passes. An invalid expression passes too, as lines
    // then end at line breaks.
    if (f.lineMode() && !f.byteStuffingMode() && !f.runLengthEncodedMode() && !f.lineDelimiterReceive().isEmpty()
        && reReceive.isValid() && reReceive.match(QString()).hasMatch()) {
        m_strErrorString = QStringLiteral("%1: the expression %2 matches the empty string")
                               .arg(SET_CD_LINEDELIMITERRECEIVE, f.lineDelimiterReceive());
        qCDebug(lcDevices).noquote() << "ComObject::open: " + m_strErrorString;
        // Releasing also makes errorString() return the text set above; while a worker is
        // attached, it returns the worker's text.
        releaseThread();
        return false;
    }
    // A shared worker is not opened here, and strKey serves the trace alone: m_strKey keeps its
    // value.
    if (m_bSharedThread) {
        m_bOpened = true;
        qCDebug(lcDevices).noquote() << "ComObject::open: " + strKey;
        return true;
    }
    if (m_pThread->open(strKey)) {
        m_strKey = strKey;
        m_bOpened = true;
        qCDebug(lcDevices).noquote() << "ComObject::open: " + strKey;
        return true;
    }
    qCDebug(lcDevices).noquote() << "ComObject::open: failure on open " + strKey;
    // Copied now, because the worker and its text may be gone after releaseThread().
    m_strErrorString = m_pThread->errorString();
    // A worker without a back-end (no device of that type) keeps no reason.
    if (m_strErrorString.isEmpty())
        m_strErrorString = m_strSettingsError;
    // Called on the worker directly, since this object's own close() does nothing while m_bOpened
    // is false.
    m_pThread->close();
    releaseThread();
    return false;
}

// The worker stays attached, so open() may be tried again. A shared worker is left untouched for
// its other users.
void ComObject::close()
{
    if (!m_pThread || m_bSharedThread || !m_bOpened)
        return;
    qCDebug(lcDevices).noquote() << "ComObject::close: try to close ReadThread" + m_strKey;
    m_pThread->close();
    m_bOpened = false;
    qCDebug(lcDevices).noquote() << "ComObject::close: ReadThread closed" + m_strKey;
}

bool ComObject::ownsOpenThread() const
{
    return m_pThread && m_bOpened && !m_bSharedThread;
}

// Null for a shared worker as well as for one not yet open.
WorkerThread *ComObject::runThread() const
{
    return ownsOpenThread() ? m_pThread : nullptr;
}

void ComObject::startDevice()
{
    // What waits from an earlier run goes; what came since the open stays.
    if (m_pThread)
        m_pThread->clearFraming(m_iUser);
    // Runs after the clearing, which would otherwise discard the first data of the new run.
    WorkerObjectBase::startDevice();
}

void ComObject::sendCommand(const Message &mMsg)
{
    const QString strBinMode = extractValue(mMsg, QStringLiteral(","), QStringLiteral("setBinMode=.*"),
                                            QStringLiteral("setBinMode="));
    if (!strBinMode.isEmpty()) {
        // "1" switches binary mode on; "0" or a text that is no number switches it off. Both sides
        // must change: m_framing decides how messages are sent, the worker's framing serves this
        // receiver. The command itself still goes on to the worker.
        const bool bBinary = strBinMode.toInt() != 0;
        m_framing.setBinaryMode(bBinary);
        if (m_pThread)
            m_pThread->setBinaryMode(m_iUser, bBinary);
    }
    if (m_pThread)
        m_pThread->slotSendCommand(mMsg);
}

bool ComObject::sendsLines() const
{
    const MessageCollector &f = framing();
    return !f.binaryMode() && f.lineMode() && !f.lineDelimiterSend().isEmpty();
}

const QByteArray *ComObject::wireSuffix()
{
    // The send delimiter follows the message on the wire: the worker appends
    // it as it writes, this thread copies nothing. Its bytes are made again
    // only when the delimiter text was replaced.
    const QString &strDelimiter = framing().lineDelimiterSend();
    // Compares address and length, not characters. The copy kept in m_strSuffixOf shares the
    // delimiter's buffer and holds it alive, so an equal address and length mean the same text. An
    // equal text in another buffer merely costs one more conversion.
    if (m_strSuffixOf.constData() != strDelimiter.constData() || m_strSuffixOf.size() != strDelimiter.size()) {
        m_strSuffixOf = strDelimiter;
        m_baSuffix = m_strSuffixOf.toUtf8();
        // A surrogate at the delimiter's start could pair with the message's last character, and
        // encoding the two apart would give other bytes. Any surrogate therefore yields null, and
        // sendMessages() frames the joined text instead.
        m_bSuffixWhole =
            std::none_of(m_strSuffixOf.cbegin(), m_strSuffixOf.cend(), [](QChar c) { return c.isSurrogate(); });
    }
    return m_bSuffixWhole ? &m_baSuffix : nullptr;
}

void ComObject::sendMessage(const Message &mMsg)
{
    sendMessages(BatchOfOne(mMsg));
}

void ComObject::sendMessages(const MessageBatch &vMessages)
{
    // Messages sent before a successful open are dropped without an error.
    if (!m_pThread || !m_bOpened)
        return;
    // Lines with their delimiter on the wire go to the worker as one batch (a
    // piece of a line cut for size goes out as it is: the line's end comes
    // with its last piece, in frameSend as well).
    if (sendsLines()) {
        if (const QByteArray *pSuffix = wireSuffix()) {
            m_pThread->sendMessagesWithSuffix(vMessages, *pSuffix);
            return;
        }
    }
    Prefetch::each(vMessages, Prefetch::forRead, [this](const Message &mMsg) {
        // Framing changes the message and the batch is const, so each one is copied first; a
        // message that frameSend() refuses is not sent.
        Message mFramed(mMsg);
        if (framing().frameSend(mFramed))
            m_pThread->slotSendMessage(std::move(mFramed));
    });
}

// Needs an attached worker but, unlike sendMessages(), no open device.
void ComObject::receiveMessage(const Message &mMsg)
{
    if (m_pThread)
        m_pThread->feedReceived(mMsg);
}

// The worker's text comes first; the object's own is seen when no worker is attached, as after a
// failed open.
QString ComObject::errorString() const
{
    return m_pThread ? m_pThread->errorString() : m_strErrorString;
}
