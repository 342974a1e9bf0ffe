#include "devices/comworker.h"

#include "core/prefetch.h"
#include "devices/comdevice.h"
#include "devices/comobject.h"

#include <QTimer>

#include <algorithm>
#include <utility>

// The framers of one user of the worker: a child's stdout and stderr apart.
// They make their messages in place at the end of the worker's entries.
struct ComWorker::User final : MessageCollector::Sink
{
    ComWorker *pWorker = nullptr;
    int iUser = -1;
    ComWorker::Framing framing;
    std::unique_ptr<MessageCollector> aFramers[2];
    // The run in which what each framer keeps began.
    quint64 aPendingSince[2] = {0, 0};

    void apply()
    {
        for (const std::unique_ptr<MessageCollector> &pFramer : aFramers)
            pFramer->setFraming(framing.modes);
    }
    qsizetype pendingChars() const
    {
        qsizetype n = 0;
        for (const std::unique_ptr<MessageCollector> &pFramer : aFramers)
            n += pFramer->pendingChars();
        return n;
    }
    Message &place() override { return pWorker->placeFramed(iUser, &framing.strSource); }
    void placed(Message &msg) override { pWorker->placedFramed(msg); }
    QString spareText() override { return std::exchange(pWorker->m_strSpareText, QString()); }
};

ComWorker::ComWorker(ComDevice *pDevice, int eDeviceType, ReceiveQueue &queue)
    : m_pDevice(pDevice)
    , m_eDeviceType(eDeviceType)
    , m_queue(queue)
{
}

ComWorker::~ComWorker() = default;

void ComWorker::shutDown()
{
    m_vUsers.clear();
    freeAllHandedBack();
    m_bTrimArmed = false;
    m_pDevice = nullptr;
}

ComWorker::User *ComWorker::user(int iUser)
{
    for (const std::unique_ptr<User> &pUser : m_vUsers) {
        if (pUser->iUser == iUser)
            return pUser.get();
    }
    return nullptr;
}

void ComWorker::addUser(int iUser, const Framing &framing)
{
    auto pUser = std::make_unique<User>();
    pUser->pWorker = this;
    pUser->iUser = iUser;
    pUser->framing = framing;
    for (std::unique_ptr<MessageCollector> &pFramer : pUser->aFramers) {
        pFramer = std::make_unique<MessageCollector>();
        pFramer->setSink(pUser.get());
        pFramer->setFlushDeferral([this] { return flushDeferred(); });
    }
    pUser->apply();
    m_vUsers.push_back(std::move(pUser));
    m_vPendingChars.emplace_back(iUser, 0);
    m_queue.setPendingChars(m_vPendingChars);
}

void ComWorker::removeUser(int iUser)
{
    m_vUsers.erase(std::remove_if(m_vUsers.begin(), m_vUsers.end(),
                                  [iUser](const std::unique_ptr<User> &p) { return p->iUser == iUser; }),
                   m_vUsers.end());
    m_vPendingChars.erase(std::remove_if(m_vPendingChars.begin(), m_vPendingChars.end(),
                                         [iUser](const auto &entry) { return entry.first == iUser; }),
                          m_vPendingChars.end());
    m_queue.setPendingChars(m_vPendingChars);
}

void ComWorker::setFraming(int iUser, const Framing &framing)
{
    if (User *pUser = user(iUser)) {
        pUser->framing = framing;
        pUser->apply();
    }
}

void ComWorker::setBinaryMode(int iUser, bool bBinary)
{
    if (User *pUser = user(iUser)) {
        pUser->framing.modes.bBinary = bBinary;
        for (const std::unique_ptr<MessageCollector> &pFramer : pUser->aFramers)
            pFramer->setBinaryMode(bBinary);
    }
}

void ComWorker::nextRun()
{
    ++m_uRunEpoch;
}

void ComWorker::clearFraming(int iUser)
{
    if (User *pUser = user(iUser)) {
        for (int i = 0; i < 2; ++i) {
            if (pUser->aPendingSince[i] < m_uRunEpoch)
                pUser->aFramers[i]->clearBuffer();
        }
    }
    for (auto &entry : m_vPendingChars) {
        if (entry.first == iUser)
            entry.second = 0;
    }
    m_queue.setPendingChars(m_vPendingChars);
}

bool ComWorker::flushDeferred() const
{
    // Held input waits at its source; so do bytes the device or the kernel
    // holds that this thread has not read yet (a loaded machine kept it away).
    return m_queue.inputHeld() || (m_pDevice && m_pDevice->hasUnreadInput());
}

void ComWorker::takeFramed(int iUser, Message &&msg, const QString *pstrSource)
{
    Message &mPlaced = placeFramed(iUser, pstrSource);
    mPlaced = std::move(msg);
    placedFramed(mPlaced);
}

Message &ComWorker::placeFramed(int iUser, const QString *pstrSource)
{
    const bool bFramed = pstrSource != nullptr;
    const QString strNone;
    const QString &strSource = bFramed ? *pstrSource : strNone;
    if (m_vFramed.empty() || m_vFramed.back().iUser != iUser || m_vFramed.back().bConnectionEnded
        || m_vFramed.back().bFramed != bFramed || m_vFramed.back().strSource.constData() != strSource.constData()) {
        pushEntry(ReceivedEntry{{}, iUser, false, 0, strSource, bFramed});
        makeRoom(m_vFramed.back().vMessages);
    }
    MessageBatch &vMessages = m_vFramed.back().vMessages;
    const size_t i = m_nPlaced++;
    if (i < vMessages.size()) {
        // The GUI thread read these last: the message a few on, and the
        // text of the one half as far, are fetched meanwhile.
        Prefetch::along(vMessages, i, Prefetch::forWrite);
        return reuse(vMessages[i]);
    }
    // The room a few messages on was another core's last: fetched meanwhile.
    const size_t iAhead = i + Prefetch::kAhead;
    if (iAhead < vMessages.capacity())
        Prefetch::range(vMessages.data() + iAhead, sizeof(Message), Prefetch::forWrite);
    return vMessages.emplace_back();
}

Message &ComWorker::reuse(Message &msg)
{
    if (m_strSpareText.isNull() && msg.m_strPayload.isDetached() && msg.m_strPayload.capacity() <= kSpareTextChars)
        m_strSpareText = std::move(msg.m_strPayload);
    for (QString *pstr : {&msg.m_strSourceProject, &msg.m_strTarget, &msg.m_strTargetProject}) {
        if (!pstr->isNull())
            *pstr = QString();
    }
    if (!msg.m_baPayload.isNull())
        msg.m_baPayload = QByteArray();
    msg.m_bComplete = false;
    msg.m_bUnended = false;
    return msg;
}

void ComWorker::pushEntry(ReceivedEntry &&entry)
{
    completeLastEntry();
    m_vFramed.push_back(std::move(entry));
}

void ComWorker::completeLastEntry()
{
    if (!m_vFramed.empty()) {
        MessageBatch &vMessages = m_vFramed.back().vMessages;
        if (m_nPlaced < vMessages.size())
            vMessages.erase(vMessages.begin() + qsizetype(m_nPlaced), vMessages.end());
    }
    m_nPlaced = 0;
}

void ComWorker::placedFramed(const Message &msg)
{
    ReceivedEntry &entry = m_vFramed.back();
    // The queue's bound is memory: a framed line costs its record and its
    // text in UTF-16 beside the bytes it came from.
    entry.iBytes += entry.bFramed ? qsizetype(sizeof(Message)) + msg.m_baPayload.size() + 2 * msg.m_strPayload.size()
                                  : msg.payloadSize();
    // A flush of the timer comes outside any input: it goes up at once.
    if (!m_bFraming)
        publish();
}

void ComWorker::received(const Message &msg)
{
    queueReceived(msg, false);
}

void ComWorker::connectionEnded()
{
    queueReceived(Message(), true);
}

void ComWorker::queueReceived(const Message &msg, bool bConnectionEnded)
{
    // What was read is kept: a back-end that can hold back stops before it
    // reads more, one that cannot loses what comes while the queue is full.
    const bool bHolds = !m_pDevice || m_pDevice->holdsInput();
    bool bTell = false;
    if (!bHolds && !bConnectionEnded && !m_queue.takesInput(&bTell)) {
        if (bTell)
            m_queue.tellDrops(m_pDevice ? m_pDevice->deviceName() : QString());
        return;
    }
    ++m_uInputs;
    m_iFramedHint = size_t(std::clamp(msg.payloadSize() / 48, qsizetype(1), qsizetype(4096)));
    m_bFraming = true;
    if (m_vUsers.empty()) {
        if (!bConnectionEnded)
            takeFramed(-1, Message(msg));
    } else if (bConnectionEnded) {
        // What waits for its end goes up before the end; the next connection starts empty.
        for (const std::unique_ptr<User> &pUser : m_vUsers) {
            for (const std::unique_ptr<MessageCollector> &pFramer : pUser->aFramers) {
                if (pFramer->hasPending())
                    pFramer->flush(true);
                pFramer->clearBuffer();
            }
        }
    } else {
        const bool bApart = m_eDeviceType == ComObject::DT_PROCESS && msg.m_strMetadata == QLatin1String("stderr");
        const int iStream = bApart ? 1 : 0;
        for (const std::unique_ptr<User> &pUser : m_vUsers) {
            if (msg.m_bComplete) {
                takeFramed(pUser->iUser, Message(msg));
                continue;
            }
            MessageCollector &framer = *pUser->aFramers[iStream];
            const bool bHadPending = framer.hasPending();
            const size_t nBefore = m_vFramed.size();
            framer.collect(QString(), msg, pUser->framing.strMetadataPrefix);
            // What waits now began in this run unless it is the rest of an older line.
            if (!bHadPending || m_vFramed.size() > nBefore)
                pUser->aPendingSince[iStream] = m_uRunEpoch;
        }
    }
    m_bFraming = false;
    if (bConnectionEnded)
        pushEntry(ReceivedEntry{{}, -1, true, 0, QString(), false});
    publish();
}

void ComWorker::publish()
{
    completeLastEntry();
    for (auto &entry : m_vPendingChars) {
        if (User *pUser = user(entry.first))
            entry.second = pUser->pendingChars();
    }
    const bool bHolds = !m_pDevice || m_pDevice->holdsInput();
    m_queue.publish(m_vFramed, m_vPendingChars, bHolds, m_vHandedBack);
    adoptHandedBack();
}

void ComWorker::adoptHandedBack()
{
    if (m_vHandedBack.empty())
        return;
    // Queued behind the ones not taken yet; the entries taken go.
    m_vRecycling.erase(m_vRecycling.begin(), m_vRecycling.begin() + qsizetype(m_iRecycleEntry));
    m_iRecycleEntry = 0;
    m_vRecycling.insert(m_vRecycling.end(), std::make_move_iterator(m_vHandedBack.begin()),
                        std::make_move_iterator(m_vHandedBack.end()));
    m_vHandedBack.clear();
}

void ComWorker::freeAllHandedBack()
{
    m_queue.takeHandedBack(m_vHandedBack);
    m_vHandedBack.clear();
    m_vRecycling.clear();
    m_iRecycleEntry = 0;
    m_strSpareText = QString();
}

void ComWorker::makeRoom(MessageBatch &vMessages)
{
    // A connection's end has no room to give.
    while (m_iRecycleEntry < m_vRecycling.size() && vMessages.capacity() == 0)
        vMessages.swap(m_vRecycling[m_iRecycleEntry++].vMessages);
    if (vMessages.capacity() < m_iFramedHint) {
        const bool bFresh = vMessages.empty();
        vMessages.reserve(m_iFramedHint);
        if (bFresh)
            Prefetch::pagesForWrite(vMessages.data(), vMessages.capacity() * sizeof(Message));
    }
}

void ComWorker::handedBack()
{
    // One wake-up of the worker while its timer is not running.
    if (!m_bTrimArmed.exchange(true))
        QMetaObject::invokeMethod(
            this, [this] { armTrim(); }, Qt::QueuedConnection);
}

void ComWorker::armTrim()
{
    // m_bTrimArmed is set: by handedBack, which posted this once, or by the
    // timer going round again.
    if (!m_pDevice) {
        m_bTrimArmed = false;
        return;
    }
    m_uTrimInputs = m_uInputs;
    QTimer::singleShot(kTrimMs, this, [this] {
        if (m_uInputs != m_uTrimInputs) {
            armTrim();
            return;
        }
        // A batch handed back from now on arms it again.
        m_bTrimArmed = false;
        freeAllHandedBack();
    });
}
