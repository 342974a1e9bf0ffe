#include "script/sendgate.h"

#include "core/messagerelay.h"
#include "core/thread.h"

#include <QMutexLocker>

#include <algorithm>
#include <limits>

SendGate::SendGate()
    : m_pInbox(std::make_shared<InboxLink>())
{
}

void SendGate::hold()
{
    QMutexLocker locker(&m_mutex);
    ++m_iHolds;
}

void SendGate::release()
{
    QMutexLocker locker(&m_mutex);
    if (m_iHolds > 0)
        --m_iHolds;
    if (m_iHolds == 0)
        m_condFree.wakeAll();
}

bool SendGate::isClosed() const
{
    QMutexLocker locker(&m_mutex);
    return m_bClosed;
}

void SendGate::setPassing(bool bPassing)
{
    QMutexLocker locker(&m_mutex);
    m_bPassing = bPassing;
    m_condFree.wakeAll();
}

void SendGate::setStopping(bool bStopping)
{
    QMutexLocker locker(&m_mutex);
    m_bStopping = bStopping;
    m_condFree.wakeAll();
}

void SendGate::close()
{
    QMutexLocker locker(&m_mutex);
    m_bClosed = true;
    m_condFree.wakeAll();
}

bool SendGate::waitToSend(const std::function<bool()> &fnKeepWaiting, const std::function<Look()> &fnLook)
{
    {
        // The usual case, a gate nobody holds, without a wait's set-up.
        QMutexLocker locker(&m_mutex);
        if (m_iHolds == 0 || m_bClosed)
            return true;
    }
    bool bGo = true;
    // As long as a slow receiver holds the gate: nothing is dropped for time.
    const bool bEnded = Thread::waitBounded(
        std::numeric_limits<qint64>::max() / 2,
        [&](int iSliceMs) {
            QMutexLocker locker(&m_mutex);
            if (m_iHolds == 0 || m_bClosed)
                return true;
            // Only a send that is held counts as waiting.
            m_bWaiting = true;
            if (m_bStopping) {
                bGo = false;
                return true;
            }
            if (m_bPassing)
                return true;
            Look eLook = Look::Wait;
            if (fnKeepWaiting || fnLook) {
                locker.unlock();
                if (fnKeepWaiting && !fnKeepWaiting()) {
                    bGo = false;
                    return true;
                }
                if (fnLook)
                    eLook = fnLook();
                if (eLook == Look::Go)
                    return true;
                locker.relock();
                // Looked again after the unlock: the state may have changed meanwhile.
                if (m_iHolds == 0 || m_bClosed || m_bStopping || m_bPassing)
                    return false;
            }
            m_condFree.wait(&m_mutex, eLook == Look::Serve ? qMin(iSliceMs, CycleSliceMs) : iSliceMs);
            return false;
        },
        SliceMs);
    QMutexLocker locker(&m_mutex);
    m_bWaiting = false;
    // Cut short by the program's end.
    return bEnded && bGo;
}

void SendGate::setInbox(MessageRelay *pInbox)
{
    QMutexLocker locker(&m_pInbox->mutex);
    m_pInbox->pRelay = pInbox;
}

std::vector<std::shared_ptr<const SendGate>> SendGate::waitingOnThis() const
{
    std::vector<std::shared_ptr<const SendGate>> vWaiting;
    // Lock order: the link, then the relay's own lock (taken and left in
    // holdsFeeder); nothing is taken under the link otherwise.
    QMutexLocker locker(&m_pInbox->mutex);
    if (m_pInbox->pRelay) {
        m_pInbox->pRelay->holdsFeeder([&vWaiting](const InputGate &feeder) {
            // Alive while it is looked at: the relay's list of it is.
            if (const auto *pGate = dynamic_cast<const SendGate *>(&feeder)) {
                if (std::shared_ptr<const SendGate> pShared = pGate->weak_from_this().lock())
                    vWaiting.push_back(std::move(pShared));
            }
            return false;
        });
    }
    return vWaiting;
}

bool SendGate::inCycle() const
{
    if (holds() == 0)
        return false;
    // Backwards along the waits: the scripts that wait on this one, those
    // that wait on them, ... until this gate comes round.
    std::vector<std::shared_ptr<const SendGate>> vTodo = waitingOnThis();
    std::vector<const SendGate *> vSeen;
    while (!vTodo.empty() && int(vSeen.size()) < CycleWalk) {
        const std::shared_ptr<const SendGate> pGate = std::move(vTodo.back());
        vTodo.pop_back();
        if (pGate.get() == this)
            return true;
        if (std::find(vSeen.cbegin(), vSeen.cend(), pGate.get()) != vSeen.cend())
            continue;
        vSeen.push_back(pGate.get());
        for (std::shared_ptr<const SendGate> &pNext : pGate->waitingOnThis())
            vTodo.push_back(std::move(pNext));
    }
    return false;
}

bool SendGate::inboxHoldsScripts() const
{
    return !waitingOnThis().empty();
}

bool SendGate::serveInbox()
{
    MessageRelay *pRelay = nullptr;
    {
        QMutexLocker locker(&m_pInbox->mutex);
        pRelay = m_pInbox->pRelay;
    }
    // Not under the link's lock: the messages handed on may walk cycles.
    // The relay lives while its script runs, which is now.
    if (!pRelay)
        return false;
    const int iBefore = pRelay->queuedEntries();
    pRelay->deliverPending();
    return pRelay->queuedEntries() < iBefore;
}

int SendGate::holds() const
{
    QMutexLocker locker(&m_mutex);
    return m_iHolds;
}

bool SendGate::isWaiting() const
{
    QMutexLocker locker(&m_mutex);
    return m_bWaiting;
}
