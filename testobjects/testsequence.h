#pragma once

#include "core/message.h"
#include "testobjects/testrecords.h"

#include <QList>
#include <QObject>

#include <utility>

class Test;

// The tests one owner starts one after another and hears back from: the sub
// tests of a test, or the top-level tests of the test item, which is their
// unnamed root test. It keeps the lists: the tests in order, those started
// and not yet reported, and the index of the last one started. Owner is Test
// or ConfigItemTestObject: its slotTestState(Test *, int) hears a started
// test's end of series, its acceptsTests() says whether it still starts tests,
// and its holdsTests() whether it is paused, so that what it does not start
// now waits for its resume. The owner is asked before every start: a test's
// script may pause or stop it while it waits. T is Test (a parameter, so that
// the owner's header needs no more than its name). GUI thread only.
template <class Owner, class T = Test>
class TestSequence
{
public:
    explicit TestSequence(Owner *pOwner)
        : m_pOwner(pOwner)
    {
    }
    TestSequence(const TestSequence &) = delete;
    TestSequence &operator=(const TestSequence &) = delete;

    // The tests in order; those started and not yet reported; the index in
    // m_lTests of the last one started, -1 when none.
    QList<T *> m_lTests;
    QList<T *> m_lRunning;
    int m_iCurrent = -1;
    // A start the owner's pause held before its end: the resume goes on with
    // it, with the same connection (resumeStart).
    bool m_bHeld = false;
    Qt::ConnectionType m_eHeldConnection = Qt::AutoConnection;

    // Starts the ready tests from iFrom on, in order, each connected to the
    // owner, up to and including the next blocking one; a test without a row is
    // passed over. Returns how many it started.
    int start(int iFrom, Qt::ConnectionType eConnection = Qt::AutoConnection)
    {
        m_bHeld = false;
        int iStarted = 0;
        for (int i = iFrom; i < m_lTests.size(); ++i) {
            if (!m_pOwner->acceptsTests()) {
                m_bHeld = m_pOwner->holdsTests();
                m_eHeldConnection = eConnection;
                break;
            }
            T *pTest = m_lTests.at(i);
            if (!pTest || !pTest->m_pTreeItem)
                continue;
            pTest->updateActive();
            if (pTest->m_iState != TS_READY)
                continue;
            m_lRunning.append(pTest);
            m_iCurrent = i;
            QObject::disconnect(pTest, &T::signalTestState, m_pOwner, &Owner::slotTestState);
            QObject::connect(pTest, &T::signalTestState, m_pOwner, &Owner::slotTestState, eConnection);
            ++iStarted;
            const bool bBlocking = pTest->m_bBlockingMode;
            pTest->run();
            // A test that ended at once has gone on with the start, or ended the owner's run.
            if (bBlocking || m_iCurrent != i)
                break;
        }
        return iStarted;
    }

    // The owner resumed: a start its pause held goes on after the last test
    // started. Returns how many it started.
    int resumeStart()
    {
        if (!m_bHeld)
            return 0;
        return start(m_iCurrent + 1, m_eHeldConnection);
    }

    // A started test that reported, or that moves elsewhere: no longer heard.
    // True when it was running.
    bool release(T *pTest)
    {
        QObject::disconnect(pTest, &T::signalTestState, m_pOwner, &Owner::slotTestState);
        return m_lRunning.removeAll(pTest) > 0;
    }

    // A test that ends on the message leaves the list; the others still get it.
    void processMessage(const Message &mMsg) const
    {
        forEachRunning([&mMsg](T *pTest) { pTest->processMessage(mMsg); });
    }
    void pause() const
    {
        forEachRunning([](T *pTest) { pTest->pause(); });
    }
    void resume() const
    {
        forEachRunning([](T *pTest) { pTest->resume(); });
    }
    // The owner stops: every running test is let go and stopped.
    void stop()
    {
        for (T *pTest : takeRunning())
            pTest->stop();
    }
    // The owner ended: every running test is let go, its waits end, and it is canceled.
    void cancel()
    {
        for (T *pTest : takeRunning()) {
            pTest->endWaits();
            pTest->cancel();
        }
    }

    // Back to ready for a new run: every test not deselected.
    void reset(Test *pCaller)
    {
        m_bHeld = false;
        for (T *pTest : std::as_const(m_lTests)) {
            if (pTest && pTest->m_iState != TS_INACTIVE)
                pTest->reset(pCaller);
        }
    }

private:
    template <class Fn>
    void forEachRunning(Fn fn) const
    {
        const QList<T *> lRunning = m_lRunning;
        for (T *pTest : lRunning) {
            if (m_lRunning.contains(pTest))
                fn(pTest);
        }
    }

    QList<T *> takeRunning()
    {
        QList<T *> lRunning = std::exchange(m_lRunning, {});
        m_iCurrent = -1;
        m_bHeld = false;
        for (T *pTest : lRunning)
            release(pTest);
        return lRunning;
    }

    Owner *m_pOwner;
};
