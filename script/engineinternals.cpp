#include "script/engineinternals.h"

#include "core/threadstack.h"
#include "script/qv4private.h"

#include <QJSEngine>

#include <algorithm>
#include <atomic>
#include <cstddef>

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
    const auto reaches = [pV4](qint32 iDepth) {
        pV4->callDepth = iDepth - 1;
        const QV4::ExecutionEngineCallDepthRecorder<1> recorder(pV4);
        return recorder.hasOverflow();
    };
    qint32 iLow = 1;
    qint32 iHigh = 1 << 30;
    // The smallest depth that reaches the bound.
    while (iLow < iHigh) {
        const qint32 iMid = iLow + (iHigh - iLow) / 2;
        if (reaches(iMid))
            iHigh = iMid;
        else
            iLow = iMid + 1;
    }
    pV4->callDepth = iSaved;
    iLimit = iLow;
    s_iLimit.store(iLimit, std::memory_order_relaxed);
    return iLimit;
}

int EngineCallDepth::threadLimit()
{
    const std::size_t uRoom = ThreadStack::room();
    const std::size_t uKeep = ThreadStack::margin();
    if (uRoom <= uKeep)
        return 0;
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
    if (m_iSaved + iAllowed < iLimit) {
        pV4->callDepth = iLimit - iAllowed;
        m_bLowered = true;
    }
}

EngineCallDepth::Bound::~Bound()
{
    if (m_bLowered)
        m_pEngine->handle()->callDepth = m_iSaved;
}
