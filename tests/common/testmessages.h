#pragma once

#include <QByteArray>
#include <QString>
#include <QTest>
#include <QtGlobal>

#include <cstdio>
#include <mutex>

// QtTest's logger formats each line in buffers every thread shares: a line of
// another thread (a script's watchdog, a device's worker) written while the
// test's own thread writes one can crash it. Once this is called, lines reach
// the logger one at a time. Call it after the test has started (in a test
// function or a fixture), when QtTest's own handler is in place. A line
// written while no test function runs (another thread's, after the last
// function or as the program ends, when QtTest's loggers may be gone) goes
// to standard error instead.
inline void serializeTestMessages()
{
    static std::recursive_mutex s_mutex;
    static QtMessageHandler s_pPrevious = nullptr;
    const QtMessageHandler pOurs = [](QtMsgType eType, const QMessageLogContext &context, const QString &strMessage) {
        const std::lock_guard<std::recursive_mutex> lock(s_mutex);
        if (!QTest::currentTestFunction()) {
            const QByteArray baLine = qFormatLogMessage(eType, context, strMessage).toLocal8Bit() + '\n';
            std::fwrite(baLine.constData(), 1, size_t(baLine.size()), stderr);
            return;
        }
        if (s_pPrevious)
            s_pPrevious(eType, context, strMessage);
    };
    const std::lock_guard<std::recursive_mutex> lock(s_mutex);
    const QtMessageHandler pCurrent = qInstallMessageHandler(pOurs);
    if (pCurrent != pOurs)
        s_pPrevious = pCurrent;
}
