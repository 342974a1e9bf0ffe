#pragma once

#include "core/deliverypass.h"

#include <functional>

class QObject;

// A wait that serves the calling thread's events (a script's sleep) while it
// lives: the one way the program processes events outside its event loops.
// Only a script's own waits make one (so.sleep, so.triggerWatchdog,
// so.processExecute, closeLogger's wait: Script::serveEvents), after looking
// for a stop. Besides it, only modal dialogs, message boxes and menus run a
// nested loop.
//
// What runs inside it is no part of the delivery pass around it (that pass is
// suspended: DeliveryPass::Suspension): it sends at once and holds no source
// of that pass. Only the later deliveries of that pass's own source wait for
// it to end. What waits for the stack to have room again asks again once it
// returns (DeliveryPass::whenStackHasRoom).
//
// Threads: acts on the calling thread only.
class ServingWait
{
public:
    ServingWait() = default;
    ServingWait(const ServingWait &) = delete;
    ServingWait &operator=(const ServingWait &) = delete;

    // Processes the pending events of the calling thread, the posted ones
    // (deliveries, a road's next slice) each time, whatever was posted before
    // the wait began; when none is pending, waits at most iMaxWaitMs for one.
    // A thread without an event loop has none: it blocks for the time.
    void serve(int iMaxWaitMs) const;

    // How many such waits are open in the calling thread.
    static int depth();
    // The rounds of the calling thread's other events (timers, sockets) the
    // waits of that thread have served, and the milliseconds since the last
    // ended (since the thread's first look when none has). A serve is a
    // round; so is each time a loop of its own running inside a wait (a
    // dialog's) has served what was pending and is about to wait for more.
    static quint64 rounds();
    static qint64 sinceRoundMs();
    // fn runs as a call posted to pContext (never, once pContext has gone)
    // when the calling thread's next round ends: what waits for a round is
    // not posted meanwhile, so a loop that serves no round of the waits
    // never dispatches it again and again. Outside a wait it is posted now.
    static void afterRound(QObject *pContext, std::function<void()> fn);

private:
    const DeliveryPass::Suspension m_suspension;
};
