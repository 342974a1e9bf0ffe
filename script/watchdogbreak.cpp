/*
 * Stops a running script at its next statement, using the engine's debugger interface, and notes
 * where it was. A request only sets an atomic flag; the script's thread finds it, writes down the
 * stack and then interrupts its own engine. The host can afterwards ask whether that happened and
 * take the stack once.
 */
#include "script/watchdogbreak.h"

#include <QJSEngine>

#include <private/qv4debugging_p.h>
#include <private/qv4engine_p.h>

#include <atomic>

namespace {

// The engine asks pauseAtNextOpportunity() before each statement (a relaxed
// load), and calls maybeBreakAtInstruction() in the script's thread when it
// answers true.
class EngineBreak final : public QV4::Debugging::Debugger, public WatchdogBreak
{
public:
    explicit EngineBreak(QV4::ExecutionEngine *pEngine)
        : m_pEngine(pEngine)
    {
    }

    bool pauseAtNextOpportunity() const override { return m_bRequested.load(std::memory_order_relaxed); }
    void maybeBreakAtInstruction() override
    {
        // Takes the request, so one request gives one stop; if it was cancelled in the meantime,
        // the script runs on.
        if (!m_bRequested.exchange(false))
            return;
        QString strStack;
        for (const QV4::StackFrame &frame : m_pEngine->stackTrace()) {
            if (!strStack.isEmpty())
                strStack += QLatin1Char('\n');
            strStack +=
                frame.function + QLatin1Char('@') + frame.source + QLatin1Char(':') + QString::number(qAbs(frame.line));
        }
        m_strStack = strStack;
        m_bStopped = true;
        m_pEngine->isInterrupted.storeRelaxed(1);
    }
    void enteringFunction() override { }
    void leavingFunction(const QV4::ReturnedValue &) override { }
    void aboutToThrow() override { }

    void request() override { m_bRequested = true; }
    void cancel() override { m_bRequested = false; }
    bool stopped() const override { return m_bStopped; }
    QString takeStack() override
    {
        // Resets the record, so the next stop starts fresh.
        m_bStopped = false;
        return std::exchange(m_strStack, QString());
    }

private:
    QV4::ExecutionEngine *m_pEngine;
    std::atomic<bool> m_bRequested{false};
    bool m_bStopped = false;
    QString m_strStack;
};

} // namespace

WatchdogBreak *WatchdogBreak::install(QJSEngine *pEngine)
{
    QV4::ExecutionEngine *pV4 = pEngine->handle();
    auto *pBreak = new EngineBreak(pV4);
    // The engine takes ownership of its debugger, so the returned pointer is valid only as long as
    // the engine lives.
    pV4->setDebugger(pBreak);
    return pBreak;
}
