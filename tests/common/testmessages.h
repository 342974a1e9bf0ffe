#pragma once

#include <QtGlobal>

#include <mutex>

// QtTest's logger formats each line in buffers every thread shares: a line of
// another thread (a script's watchdog, a device's worker) written while the
// test's own thread writes one can crash it. Once this is called, lines reach
// the logger one at a time. Call it after the test has started (in a test
// function or a fixture), when QtTest's own handler is in place.
inline void serializeTestMessages()
{
    static std::recursive_mutex s_mutex;
    static QtMessageHandler s_pPrevious = nullptr;
    const QtMessageHandler pOurs = [](QtMsgType eType, const QMessageLogContext &context, const QString &strMessage) {
        const std::lock_guard<std::recursive_mutex> lock(s_mutex);
        if (s_pPrevious)
            s_pPrevious(eType, context, strMessage);
    };
    const std::lock_guard<std::recursive_mutex> lock(s_mutex);
    const QtMessageHandler pCurrent = qInstallMessageHandler(pOurs);
    if (pCurrent != pOurs)
        s_pPrevious = pCurrent;
}
