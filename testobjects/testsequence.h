#pragma once

#include "core/message.h"
#include "testobjects/test.h"

#include <QList>
#include <QObject>

#include <utility>

// The tests one owner starts one after another and hears back from: the sub
// tests of a test, or the top-level tests of the test item, which is their
// unnamed root test. A view on the owner's own lists, kept under the names
// their readers know: the tests in order, those started and not yet reported,
// and the index of the last one started. Owner is Test or ConfigItemTestObject:
// its slotTestState(Test *, int) hears a started test's end of series, and its
// acceptsTests() says whether it still starts tests. GUI thread only.
template <class Owner>
class TestSequence
{
public:
    TestSequence(Owner *pOwner, QList<Test *> &lTests, QList<Test *> &lRunning, int &iCurrent)
        : m_pOwner(pOwner)
        , m_lTests(lTests)
        , m_lRunning(lRunning)
        , m_iCurrent(iCurrent)
    {
    }

    // Starts the ready tests from iFrom on, in order, each connected to the
    // owner, up to and including the next blocking one; a test without a row is
    // passed over. Returns how many it started.
    int start(int iFrom, Qt::ConnectionType eConnection = Qt::AutoConnection)
    {
        int iStarted = 0;
        for (int i = iFrom; i < m_lTests.size() && m_pOwner->acceptsTests(); ++i) {
            Test *pTest = m_lTests.at(i);
            if (!pTest || !pTest->m_pTreeItem)
                continue;
            pTest->updateActive();
            if (pTest->m_iState != TS_READY)
                continue;
            m_lRunning.append(pTest);
            m_iCurrent = i;
            QObject::disconnect(pTest, &Test::signalTestState, m_pOwner, &Owner::slotTestState);
            QObject::connect(pTest, &Test::signalTestState, m_pOwner, &Owner::slotTestState, eConnection);
            ++iStarted;
            const bool bBlocking = pTest->m_bBlockingMode;
            pTest->run();
            // A test that ended at once has gone on with the start, or ended the owner's run.
            if (bBlocking || m_iCurrent != i)
                break;
        }
        return iStarted;
    }

    // A started test that reported, or that moves elsewhere: no longer heard.
    // True when it was running.
    bool release(Test *pTest)
    {
        QObject::disconnect(pTest, &Test::signalTestState, m_pOwner, &Owner::slotTestState);
        return m_lRunning.removeAll(pTest) > 0;
    }

    // A test that ends on the message leaves the list; the others still get it.
    void processMessage(const Message &mMsg) const
    {
        forEachRunning([&mMsg](Test *pTest) { pTest->processMessage(mMsg); });
    }
    void pause() const
    {
        forEachRunning([](Test *pTest) { pTest->pause(); });
    }
    void resume() const
    {
        forEachRunning([](Test *pTest) { pTest->resume(); });
    }
    // The owner stops: every running test is let go and stopped.
    void stop()
    {
        for (Test *pTest : takeRunning())
            pTest->stop();
    }
    // The owner ended: every running test is let go, its waits end, and it is canceled.
    void cancel()
    {
        for (Test *pTest : takeRunning()) {
            pTest->endWaits();
            pTest->cancel();
        }
    }

    // Back to ready for a new run: every test not deselected.
    void reset(Test *pCaller) const
    {
        for (Test *pTest : std::as_const(m_lTests)) {
            if (pTest && pTest->m_iState != TS_INACTIVE)
                pTest->reset(pCaller);
        }
    }

private:
    template <class Fn>
    void forEachRunning(Fn fn) const
    {
        const QList<Test *> lRunning = m_lRunning;
        for (Test *pTest : lRunning) {
            if (m_lRunning.contains(pTest))
                fn(pTest);
        }
    }

    QList<Test *> takeRunning()
    {
        QList<Test *> lRunning = std::exchange(m_lRunning, {});
        m_iCurrent = -1;
        for (Test *pTest : lRunning)
            release(pTest);
        return lRunning;
    }

    Owner *m_pOwner;
    QList<Test *> &m_lTests;
    QList<Test *> &m_lRunning;
    int &m_iCurrent;
};
