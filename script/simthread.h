#pragma once

#include "core/message.h"
#include "devices/workerthread.h"
#include "core/messagerelay.h"
#include "script/sendgate.h"

#include <QSemaphore>
#include <QString>

#include <atomic>
#include <memory>

class SimType;

// The worker thread of a simulation object. run() makes the simulation type, so that
// the type, its script and the script's timers live in this thread, and wires the
// thread's signals to the type's slots (the run control of a WorkerThread). open,
// startDevice, stopDevice and close block the caller until the type has done the
// step (the type calls releaseComplete once per step, on every path), for the
// hand-shake time-out at most and less once the program is asked to end or the
// simulation to stop (requestStop); a hand-shake that gives up ends the script. The rest never blocks. The script's own
// waits serve this thread's events, so a step asked for while the script sleeps runs inside that sleep. While the
// caller waits it runs the calls that the script makes on the caller's objects (items asked for in "connect", for
// instance), which would otherwise wait for it, and nothing else: a start asked for meanwhile runs after the hook that
// is running, never inside it.
//
// Threads: the object lives in the GUI thread and is called there; deliveries to the
// type are queued into the worker, those back from the type queued into the GUI thread.
// Messages cross in batches (MessageRelay), each way in order; a step of the run
// control seals the batch before it, so messages keep their place around it. What
// the script sends while it works through a batch of messages comes back in one
// post (Script::holdSends). A message to the type carries the road budget that
// brought it (RoutingGuard::carried); what the script sends while handling it
// carries it back, only held in the worker, and the GUI thread's sends of it
// draw on it, so a loop through the simulation is cut like any other. The way
// to the type is bounded (setInputMark).
class SimThread : public WorkerThread
{
    Q_OBJECT

public:
    SimThread(QString strSettingsFile, QString strKey, int eSimType, QString strSimulation);
    ~SimThread() override;

    // True when the type exists; whether its script loaded is the type's isOpened.
    bool open(QString strKey);
    void close();

    SimType *simType() const { return m_pSimType.load(); }
    bool isStarted() const { return m_bStarted; }
    // Any thread: the simulation is to end soon (its project goes, it closes).
    // The script's waits end with an error that names strReason, and the
    // hand-shakes wait at most Thread::kStopGraceMs from now on; one that gets
    // no answer then ends the script.
    void requestStop(const QString &strReason);
    // Called by the type when the step the caller waits for is done.
    void releaseComplete() { answer(); }
    // What is queued to the type from now on runs after the messages sent so far.
    void sealToType();

    // Messages queued to the type are bounded: once this many payload bytes or
    // messages wait, the device whose delivery brought the message is held (or
    // drops, if it cannot wait) until the script has worked them down to a
    // quarter. Messages from elsewhere (another item, a timer) hold nothing.
    // Tests lower the mark; it applies to threads started afterwards. A
    // waiting message costs about 1 KiB beyond its payload: the entries'
    // mark keeps a script that waits in every line of a trickle (a batch of
    // one each) within a few MiB.
    static void setInputMark(qsizetype iBytes, int iEntries);
    static constexpr qsizetype kInputMarkBytes = 4 * 1024 * 1024;
    static constexpr int kInputMarkEntries = 4 * 1024;
    // The queue to the type, null until the type exists (counters: any thread).
    const MessageRelay *inputRelay() const { return m_pToType.get(); }

    // What the script sends waits in its thread while the relay from it holds
    // this many payload bytes or messages, or a device it sends to is above
    // its send queue's mark, until they are down to a quarter.
    static constexpr qsizetype kOutputMarkBytes = 256 * 1024;
    static constexpr int kOutputMarkEntries = 4 * int(MessageRelay::BatchSize);
    // The relay from the type and the script's gate (counters: any thread).
    const MessageRelay &outputRelay() const { return m_fromType; }
    const SendGate &sendGate() const { return *m_pSendGate; }

    // The stack of the thread (larger in sanitized builds, whose frames are).
#if defined(__SANITIZE_ADDRESS__)
    static constexpr uint kStackBytes = 16 * 1024 * 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    static constexpr uint kStackBytes = 16 * 1024 * 1024;
#else
    static constexpr uint kStackBytes = 8 * 1024 * 1024;
#endif
#else
    static constexpr uint kStackBytes = 8 * 1024 * 1024;
#endif

    // These wait for the type to have done the step.
    void startDevice() override;
    void stopDevice() override;
    // The stop of the device is asked for now; the next stopDevice waits for
    // this request's answer instead of asking again.
    void askStopDevice();
    void startSimulation() override;

Q_SIGNALS:
    void signalCommandReceived(const Message &msg);
    // What the script sent: a delivery's run of its messages in one call.
    void signalMessagesSent(const MessageBatch &vMessages);
    void signalResponseReceived(const Message &msg);

public Q_SLOTS:
    // To the script: one message, or a batch in one post.
    void slotSendMessage(const Message &msg);
    void sendMessages(const MessageBatch &vMessages);

protected:
    void run() override;
    // What was queued to the type goes first; a close or stop lets a send that
    // waits for a slow device give up, so that the script returns.
    void beforeRequest(Request eRequest) override;

private:
    enum Kind { KindCommand, KindMessage, KindResponse };
    // Asks for the step and waits for the type to have done it (the bounds of a
    // hand-shake); meanwhile what the script sends goes on, and the calls the
    // script makes into this thread run. False when it gave up: the script is
    // then ended, so that the steps after it need not wait.
    bool step(Request eRequest, const char *pszStep, const QString &strKey = QString());
    // Script's thread: the conversations of vFolded go on in pBudget's (a
    // run answering their messages); folded in the GUI thread, whose roads
    // count them (RoutingGuard::foldInto), and held until then.
    void foldInGuiThread(const std::shared_ptr<RoadBudget> &pBudget, std::vector<std::shared_ptr<RoadBudget>> vFolded);
    QSemaphore m_semWaitForStart;
    std::atomic<SimType *> m_pSimType{nullptr};
    QString m_strSettingsFile;
    QString m_strKey;
    int m_eSimType;
    QString m_strSimulation;
    std::atomic<bool> m_bStarted{false};
    // The hand-shake askStopDevice began, 0 when none waits for its stopDevice.
    quint64 m_uAskedStop = 0;
    // From the GUI thread to the type, made with the type; from the type back.
    std::unique_ptr<MessageRelay> m_pToType;
    MessageRelay m_fromType;
    const std::shared_ptr<SendGate> m_pSendGate = std::make_shared<SendGate>();
};
