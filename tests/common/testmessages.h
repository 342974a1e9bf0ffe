#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QTest>
#include <QThread>
#include <QtGlobal>

#include <cstdio>
#include <mutex>

// QtTest's logger formats each line with the test's state of the moment (the
// function and row, which its own thread changes and frees between rows) in
// buffers every thread shares: a line of another thread (a script's watchdog,
// a simulation's worker) written while the test's own thread writes one or
// moves to the next row can crash it. Once this is called, only the test's
// own thread writes to the logger, one line at a time; another thread's lines,
// and any line written while no test function runs (after the last function
// or as the program ends, when QtTest's loggers may be gone), go to standard
// error, whole. Call it after the test has started (in a test function or a
// fixture), when QtTest's own handler is in place.
inline void serializeTestMessages()
{
    static std::recursive_mutex s_mutex;
    static QtMessageHandler s_pPrevious = nullptr;
    const QtMessageHandler pOurs = [](QtMsgType eType, const QMessageLogContext &context, const QString &strMessage) {
        const std::lock_guard<std::recursive_mutex> lock(s_mutex);
        const QCoreApplication *pApp = QCoreApplication::instance();
        if (!pApp || QThread::currentThread() != pApp->thread() || !QTest::currentTestFunction()) {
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
