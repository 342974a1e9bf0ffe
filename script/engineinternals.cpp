/*
 * Works on the engine through its private handle in three ways that share no state. A Bound probes
 * the engine's depth limit, works out what the thread's stack still holds and shifts the engine's
 * depth counter for its lifetime. A look spans two threads: the engine's thread registers through
 * thisThread, then an asker publishes a numbered question, signals that thread and polls until the
 * handler has filled the record. EngineGlobal makes a key once and reads with it.
 */
#include "script/engineinternals.h"

#include "core/threadstack.h"
#include "script/qv4private.h"

#include <QDeadlineTimer>
#include <QJSEngine>
#include <QThread>

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <mutex>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NORVEX_ENGINE_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(NORVEX_ENGINE_ASAN)
#define NORVEX_ENGINE_ASAN 1
#endif

#ifdef NORVEX_ENGINE_ASAN
const std::size_t EngineCallDepth::kBytesPerCall = 4096;
#else
const std::size_t EngineCallDepth::kBytesPerCall = 2048;
#endif

int EngineCallDepth::engineLimit(QJSEngine *pEngine)
{
    // The engine's bound is private to it (and set once for the whole program);
    // its own depth recorder tells whether a depth reaches it.
    static std::atomic<int> s_iLimit{0};
    int iLimit = s_iLimit.load(std::memory_order_relaxed);
    if (iLimit > 0)
        return iLimit;
    QV4::ExecutionEngine *pV4 = pEngine->handle();
    const qint32 iSaved = pV4->callDepth;
    // The recorder adds one to the counter, so the probe starts one below the depth it tests.
    const auto reaches = [pV4](qint32 iDepth) {
        pV4->callDepth = iDepth - 1;
        const QV4::ExecutionEngineCallDepthRecorder<1> recorder(pV4);
        return recorder.hasOverflow();
    };
    qint32 iLow = 1;
    qint32 iHigh = 1 << 30;
    // The smallest depth that reaches the bound.
    while (iLow < iHigh) {
        // The first probe is 1 + (2^30 - 1) / 2 = 536870912; about 30 halvings find the bound.
        const qint32 iMid = iLow + (iHigh - iLow) / 2;
        if (reaches(iMid))
            iHigh = iMid;
        else
            iLow = iMid + 1;
    }
    // The probes leave the counter near the last depth tried; without this the engine would refuse
    // calls or allow too many.
    pV4->callDepth = iSaved;
    iLimit = iLow;
    s_iLimit.store(iLimit, std::memory_order_relaxed);
    return iLimit;
}

int EngineCallDepth::threadLimit()
{
    const std::size_t uRoom = ThreadStack::room();
    const std::size_t uKeep = ThreadStack::margin();
    // The sizes are unsigned: without this test a room below the margin would wrap to a huge
    // number.
    if (uRoom <= uKeep)
        return 0;
    // With 512 KiB left beyond the margin and 2048 bytes a call this gives 256. The cap keeps the
    // result within int.
    return int(std::min<std::size_t>((uRoom - uKeep) / kBytesPerCall, std::size_t(1) << 30));
}

EngineCallDepth::Bound::Bound(QJSEngine *pEngine)
    : m_pEngine(pEngine)
{
    if (!pEngine)
        return;
    QV4::ExecutionEngine *pV4 = pEngine->handle();
    const int iLimit = engineLimit(pEngine);
    m_iSaved = pV4->callDepth;
    // The calls already made (an entry nested in a wait of another) count on
    // the engine's bound and are on the stack above: only the calls from here on
    // are bounded by the room left.
    const int iAllowed = threadLimit();
    // The counter is raised, as the limit is fixed. With a limit of 1234, 10 calls made and 256
    // allowed, the counter becomes 978 and the 256th call from here reaches the limit. With 1000
    // calls made, 1256 is past 1234 and the counter stays.
    if (m_iSaved + iAllowed < iLimit) {
        pV4->callDepth = iLimit - iAllowed;
        m_bLowered = true;
    }
}

// Writes back the saved number instead of subtracting, so nested Bounds must end in reverse order
// and the engine must still exist.
EngineCallDepth::Bound::~Bound()
{
    if (m_bLowered)
        m_pEngine->handle()->callDepth = m_iSaved;
}

namespace {

constexpr int kLookSignal = SIGURG;
constexpr int kLookFrames = 16;
constexpr int kNameChars = 64;

struct LookedFrame
{
    int iLine;
    int iFirstLine;
    int iNameLength;
    char16_t aName[kNameChars];
};

// A thread's record: written by its own handler, read by the asker once the
// handler said it is done. Plain data: it lives as long as the thread, made
// without code, so a handler may touch it at any time.
struct ThreadLook
{
    std::atomic<quint64> uAsked;
    std::atomic<quint64> uDone;
    std::atomic<QV4::ExecutionEngine *> pEngine;
    pthread_t thread;
    // thread is set (once a thread).
    bool bKnown;
    int iFrames;
    LookedFrame aFrames[kLookFrames];
};

thread_local ThreadLook t_look;
// Counts up before use, so the first question is 1 and 0 stays free to mean that nothing is asked.
std::atomic<quint64> s_uLastAsk{0};

// Async-signal-safe: reads the engine's frames, writes the thread's record.
void lookHandler(int)
{
    // The signal can land between a failed call and the code that reads its errno.
    const int iErrno = errno;
    ThreadLook &look = t_look;
    const quint64 uAsked = look.uAsked.load(std::memory_order_acquire);
    if (uAsked != 0 && uAsked != look.uDone.load(std::memory_order_relaxed)) {
        QV4::ExecutionEngine *pV4 = look.pEngine.load(std::memory_order_acquire);
        int iFrames = 0;
        for (QV4::CppStackFrame *pFrame = pV4 ? pV4->currentStackFrame : nullptr;
             pFrame && iFrames < kLookFrames; pFrame = pFrame->parentFrame()) {
            LookedFrame &looked = look.aFrames[iFrames++];
            looked.iLine = 0;
            looked.iFirstLine = 0;
            looked.iNameLength = 0;
            const QV4::Function *pFunction = pFrame->v4Function;
            if (!pFunction || !pFunction->compiledFunction)
                continue;
            looked.iLine = pFrame->lineNumber();
            looked.iFirstLine = int(pFunction->compiledFunction->location.line());
            if (const QV4::Heap::String *pName = pFunction->name()) {
                const QStringPrivate &text = pName->text();
                looked.iNameLength = int(std::min<qsizetype>(text.size, kNameChars));
                if (text.data())
                    std::memcpy(looked.aName, text.data(), std::size_t(looked.iNameLength) * sizeof(char16_t));
                else
                    looked.iNameLength = 0;
            }
        }
        look.iFrames = iFrames;
        // Comes after the frames are written: an asker that reads this number with acquire order
        // sees them whole.
        look.uDone.store(uAsked, std::memory_order_release);
    }
    errno = iErrno;
}

} // namespace

void *EngineWhere::thisThread()
{
    ThreadLook &look = t_look;
    if (look.bKnown)
        return &look;
    static std::once_flag s_installed;
    // A signal's handler holds for the whole process, so one thread installs it and others wait
    // until that is done.
    std::call_once(s_installed, []() {
        struct sigaction action = {};
        action.sa_handler = lookHandler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(kLookSignal, &action, nullptr);
    });
    look.thread = pthread_self();
    look.bKnown = true;
    return &look;
}

QList<EngineWhere::Frame> EngineWhere::ask(void *pThread, QJSEngine *pEngine, int iWaitMs,
                                           const std::function<bool()> &fnGiveUp)
{
    auto *pLook = static_cast<ThreadLook *>(pThread);
    if (!pLook || !pEngine)
        return {};
    const quint64 uAsk = ++s_uLastAsk;
    // Stored before the number: a handler that sees the new number also sees this engine.
    pLook->pEngine.store(pEngine->handle(), std::memory_order_release);
    pLook->uAsked.store(uAsk, std::memory_order_release);
    if (pthread_kill(pLook->thread, kLookSignal) != 0) {
        pLook->uAsked.store(0, std::memory_order_release);
        return {};
    }
    const QDeadlineTimer deadline(iWaitMs);
    // Equality with its own number keeps an answer to an earlier question from passing as this
    // one's.
    while (pLook->uDone.load(std::memory_order_acquire) != uAsk) {
        if (deadline.hasExpired() || (fnGiveUp && fnGiveUp())) {
            // A look that comes later copies into the record only.
            pLook->uAsked.store(0, std::memory_order_release);
            return {};
        }
        QThread::usleep(100);
    }
    QList<Frame> lFrames;
    for (int i = 0; i < pLook->iFrames; ++i) {
        const LookedFrame &looked = pLook->aFrames[i];
        Frame frame;
        frame.strName = QString(reinterpret_cast<const QChar *>(looked.aName), looked.iNameLength);
        frame.iLine = looked.iLine > 0 ? looked.iLine : qMax(0, looked.iFirstLine);
        lFrames.append(frame);
    }
    return lFrames;
}

EngineGlobal::EngineGlobal(QJSEngine *pEngine, const QString &strName)
    : m_pEngine(pEngine)
{
    QV4::ExecutionEngine *pV4 = pEngine->handle();
    QV4::Scope scope(pV4);
    const QV4::ScopedString key(scope, pV4->newIdentifier(strName));
    // The member keeps the key alive past the scope, whose slots go when the constructor returns.
    QJSValuePrivate::setValue(&m_jsKey, key);
}

QJSValue EngineGlobal::read() const
{
    if (!m_pEngine)
        return QJSValue();
    QV4::ExecutionEngine *pV4 = m_pEngine->handle();
    QV4::Scope scope(pV4);
    QV4::ScopedString key(scope, QJSValuePrivate::asReturnedValue(&m_jsKey));
    const QV4::ScopedValue value(scope, pV4->globalObject->get(key));
    return QJSValuePrivate::fromReturnedValue(value->asReturnedValue());
}
