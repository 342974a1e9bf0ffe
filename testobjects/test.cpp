/*
 * Runs a test as a state machine. run() starts the conditions, calls the script function and then
 * starts the sub tests; a message, a time limit, a sub test's result or a script call ends the
 * run. Verdicts pass through endRun() into changeState(), which records the event, calls the
 * callback and either prepares the next run or reports the whole series by signalTestState.
 * Conditions have a smaller state machine of their own and report to slotConditionState(). The
 * host supplies script calls, the event record and the note of which test is running.
 */
#include "testobjects/test.h"
#include "testobjects/testobjectslog.h"

#include "configview/treewidgetitem.h"
#include "core/settings.h"
#include "testobjects/testhost.h"
#include "testobjects/testsequence.h"

#include <QDebug>
#include <QFont>
#include <QJSEngine>
#include <QTreeWidget>

#include <utility>

namespace {

const QString TestIcon = QStringLiteral("./images/testobject.png");
const QString ConditionIcon = QStringLiteral("./images/condition.png");
const QString ReConditionIcon = QStringLiteral("./images/recondition.png");
const QString ClockIcon = QStringLiteral("./images/clock.png");

void setRowColours(QTreeWidgetItem *pRow, const QColor &color)
{
    const QBrush background(color, Qt::SolidPattern);
    // White text is used on red only; every other state colour, the transparent one of a running
    // test included, gets black text.
    const QBrush foreground(color == QColor(Qt::red) ? Qt::white : Qt::black, Qt::SolidPattern);
    for (int i = 0; i < pRow->columnCount(); ++i) {
        pRow->setBackground(i, background);
        pRow->setForeground(i, foreground);
    }
}

// Time limits are unsigned; a timer takes at most INT_MAX ms.
void startMs(QTimer &timer, quint32 uMs)
{
    // Without the limit, 3000000000 ms would turn negative in the cast. It is cut to 2147483647
    // ms, about 24.8 days.
    timer.start(int(qMin<quint32>(uMs, INT_MAX)));
}

// Finds the pattern anywhere in the field. An empty pattern is found at position 0 of every text,
// which is why processMessage() checks that a pass or fail pattern was given before it uses it.
bool matches(const QString &strField, const QRegularExpression &re)
{
    return strField.indexOf(re) >= 0;
}

} // namespace

// ---------------------------------------------------------------------- Test

Test::Test(TestHost *pTestObject, Test *pParent, bool bVisible, QString strTestName, QString strTestInfo,
           QString strTestFunction, uint uTimeout, uint uRepeatCount, uint uRepeatDelay)
    : m_pTestObject(pTestObject)
    , m_pParent(pParent)
    , m_strTestName(strTestName)
    , m_strTestInfo(strTestInfo)
    , m_strTestFunction(strTestFunction)
    , m_uTimeout(uTimeout)
    , m_uRepeatCount(uRepeatCount)
    , m_uRepeatDelay(uRepeatDelay)
    , m_bVisible(bVisible)
    , m_reportWait([this] { reportSeries(); })
    , m_nextRun([this] { Q_EMIT runAgain(); })
{
    setObjectName(strTestName);
    // Scripts get pointers to tests. Without this the engine's garbage collector could delete a
    // test that no script variable refers to any more, while the tree still uses it.
    QJSEngine::setObjectOwnership(this, QJSEngine::CppOwnership);
    if (m_pParent)
        m_pParent->m_children.m_lTests.append(this);
    m_timer.setSingleShot(true);
    // Queued, so the slot may run after the state has already changed; endRun() therefore checks
    // the state again.
    connect(&m_timer, &QTimer::timeout, this, &Test::slotTimeout, Qt::QueuedConnection);
    // Emitted from the event loop when the wait between two runs is over.
    connect(this, &Test::runAgain, this, &Test::run);
}

Test::~Test()
{
    m_timer.stop();
    // The host and the parent forget this test first, so neither is left with a pointer to a
    // deleted one.
    if (m_pTestObject && m_pTestObject->getRunningTest() == this)
        m_pTestObject->setRunningTest(nullptr);
    if (m_pParent) {
        m_pParent->m_children.m_lTests.removeAll(this);
        m_pParent->m_children.m_lRunning.removeAll(this);
    }
    // The sub tests are deleted from a copy with their parent pointer cleared, so that their
    // destructors do not alter the list while the loop runs over it.
    const QList<Test *> lChildren = m_children.m_lTests;
    m_children.m_lTests.clear();
    for (Test *pChild : lChildren) {
        pChild->m_pParent = nullptr;
        delete pChild;
    }
    qDeleteAll(m_lConditions);
    m_lConditions.clear();
    // Comes last because a tree row deletes the rows below it. Sub tests and conditions delete
    // their own rows, which must happen before this one goes.
    delete m_pTreeItem;
}

// Joins the names from the top-level test down, for example "Main.Init.Ping".
QString Test::path() const
{
    return m_pParent ? m_pParent->path() + QLatin1Char('.') + m_strTestName : m_strTestName;
}

// A test counts as its own ancestor, which lets addChild() refuse to put a test below itself with
// this one check. Null gives false.
bool Test::isAncestorOf(const Test *pTest) const
{
    for (const Test *p = pTest; p; p = p->m_pParent) {
        if (p == this)
            return true;
    }
    return false;
}

// Adds the stretch since the clock was last started and then invalidates the clock, so a second
// call adds nothing. A run of 300 ms before a pause and 200 ms after it gives 500.
void Test::addElapsed()
{
    if (m_elapsedTimer.isValid())
        m_uTime += quint32(m_elapsedTimer.elapsed());
    m_elapsedTimer.invalidate();
}

// Stamps the event with the present state and run number, so m_iState must be set before the call.
// Gives -1 without a host, otherwise what the host returns for the event.
int Test::appendEvent(const QString &strEvent, const QString &strMessage, const QString &strFile)
{
    if (!m_pTestObject)
        return -1;
    DetailedEvent event;
    event.m_pTest = this;
    event.m_uRun = m_uRunCount;
    event.m_strTestName = m_strTestName;
    event.m_strTestEvent = strEvent;
    event.m_strEventMessage = strMessage;
    event.m_strFile = strFile;
    event.m_eState = quint8(m_iState);
    return m_pTestObject->appendEvent(event);
}

void Test::clearResults()
{
    m_uTotalRuns = 0;
    m_uFailedRuns = 0;
    m_lResults.clear();
}

void Test::changeState(int iState, QString strMessage)
{
    // Set before anything else, because showState() and appendEvent() read the state from the
    // member.
    m_iState = iState;
    QString strText = QStringLiteral("Test result unknown");
    QColor color = Qt::yellow;
    switch (iState) {
    case TS_RUNNING:
        strText = QStringLiteral("Test running");
        color = Qt::transparent;
        m_pTestObject->setRunningTest(this);
        break;
    case TS_PAUSED:
        strText = QStringLiteral("Test paused");
        color = Qt::lightGray;
        break;
    case TS_PASSED:
        strText = QStringLiteral("Test passed");
        color = Qt::green;
        m_pTestObject->setRunningTest(nullptr);
        break;
    case TS_FAILED:
        strText = QStringLiteral("Test failed");
        color = Qt::red;
        m_pTestObject->setRunningTest(nullptr);
        ++m_uFailedRuns;
        break;
    case TS_FAILED_BY_TIMEOUT:
        strText = QStringLiteral("Test failed due to timeout after %1 ms").arg(m_uTimeout);
        color = Qt::red;
        m_pTestObject->setRunningTest(nullptr);
        ++m_uFailedRuns;
        break;
    case TS_STOPPED:
        strText = QStringLiteral("Test stopped");
        color = Qt::darkGray;
        m_pTestObject->setRunningTest(nullptr);
        break;
    case TS_CANCELED:
        strText = QStringLiteral("Canceled by parent after %1 ms").arg(m_uTime);
        color = Qt::yellow;
        m_pTestObject->setRunningTest(nullptr);
        break;
    default:
        break;
    }
    m_pTestObject->traceState(path() + QStringLiteral(": ") + strText);
    const int iEvent = showState(color, strText, strMessage);
    // Keeps the event's number with the result, so that the result can be traced back to its
    // event.
    if (iState == TS_PASSED || iState == TS_FAILED || iState == TS_FAILED_BY_TIMEOUT)
        m_lResults.append(TestResult{m_pTestObject->testIndex(this), iEvent, iState});
    if (!isVerdict(iState))
        return;

    callCallback(m_strTestCallback, QString(), QString());
    // Stopped by its callback: the series ends here, without another run.
    if (m_iState != iState) {
        reportSeries();
        return;
    }
    // With a repeat count of 3, runs 1 and 2 lead to another run and run 3 ends the series. With
    // retries, the first pass ends it early: two retries allow at most three runs.
    const bool bSeriesEnded = (m_bRetry && m_iState == TS_PASSED) || m_uRunCount >= m_uRepeatCount;
    if (bSeriesEnded) {
        // The wait before the report runs on the event loop, so the window and
        // other tests go on, pause holds it and stop() ends it.
        if (m_uRepeatDelay > 0)
            m_reportWait.start(m_uRepeatDelay);
        else
            reportSeries();
        return;
    }
    // Naming itself as the caller keeps the run counter, so the series goes on counting. The state
    // becomes TS_READY, without which run() would refuse the next run.
    reset(this);
    m_nextRun.start(m_uRepeatDelay);
}

void Test::reportSeries()
{
    Q_EMIT signalTestState(this, m_iState);
}

// Updates the row and records the event. A test without a tree row is recorded all the same.
int Test::showState(QColor color, QString strStateText, QString strMessage)
{
    m_strResult = strMessage;
    if (m_pTreeItem) {
        m_pTreeItem->setText(2, strMessage);
        setRowColours(m_pTreeItem, color);
    }
    const int iEvent = appendEvent(strStateText, strMessage);
    // A verdict also goes one level up: into the parent's results or, for a top-level test, into
    // the host's.
    if (isVerdict(m_iState)) {
        const TestResult result{m_pTestObject->testIndex(this), iEvent, m_iState};
        if (m_pParent)
            m_pParent->m_lResults.append(result);
        else
            m_pTestObject->appendResult(result);
    }
    return iEvent;
}

void Test::callFunction()
{
    if (m_strTestFunction.isEmpty())
        return;
    // The script learns which test it works for from the index, so one function can serve several
    // tests.
    m_pTestObject->callScript(m_strTestFunction, {QJSValue(m_pTestObject->testIndex(this))},
                              {QStringLiteral("testIndex")}, true);
}

void Test::callCallback(QString strCallback, QString strArgName, QString strArgValue)
{
    if (strCallback.isEmpty())
        return;
    QJSValueList args{QJSValue(m_pTestObject->testIndex(this))};
    QStringList names{QStringLiteral("testIndex")};
    // The second argument is added only when both its name and its value are given. Conditions use
    // it to pass their index as text, "0" for the first one.
    if (!strArgName.isEmpty() && !strArgValue.isEmpty()) {
        args.append(QJSValue(strArgValue));
        names.append(strArgName);
    }
    m_pTestObject->callScript(strCallback, args, names, true);
}

void Test::makeTreeItem(bool bItalic)
{
    auto *pRow = new TreeWidgetItemTest({m_strTestName, m_strTestFunction, QString()},
                                        m_pTestObject->ownerItem(), this, TestIcon);
    if (bItalic) {
        for (int i = 0; i < 3; ++i) {
            QFont font = pRow->font(i);
            font.setItalic(true);
            pRow->setFont(i, font);
        }
    }
    pRow->setCheckState(0, Qt::Checked);
    m_pTreeItem = pRow;
    // Under a parent that has no row the new row is placed nowhere, but the test still holds it
    // and deletes it in the end.
    if (m_pParent) {
        if (m_pParent->m_pTreeItem)
            m_pParent->m_pTreeItem->addChild(pRow);
    } else if (QTreeWidget *pTree = m_pTestObject->testTree()) {
        pTree->addTopLevelItem(pRow);
    }
}

void Test::run()
{
    // Only a ready test starts, so a test that is deselected, running or already decided ignores
    // the call.
    if (!m_pTestObject->isDeviceStarted() || m_iState != TS_READY)
        return;
    // The counter goes from 0 up to the repeat count and then stops further runs. Should it be
    // above the count, as after setRepeatCount() lowered it, counting starts again at 1.
    if (m_uRunCount < m_uRepeatCount)
        ++m_uRunCount;
    else if (m_uRunCount == m_uRepeatCount)
        return;
    else
        m_uRunCount = 1;
    ++m_uTotalRuns;
    changeState(TS_RUNNING, QStringLiteral("Test run %1").arg(m_uRunCount));
    m_bConditionsPassed = m_lConditions.isEmpty();
    // Conditions run before the script function is called, so a message that comes in while the
    // function waits already finds them listening.
    const QList<TestCondition *> lConditions = m_lConditions;
    for (TestCondition *pCondition : lConditions)
        pCondition->start();
    callFunction();
    // Time and limit count from the moment the function has returned; what the function itself
    // took is not part of them.
    m_uTime = 0;
    // Paused while its function waited: the resume starts the clock.
    if (m_iState != TS_PAUSED) {
        if (m_uTimeout > 0)
            startMs(m_timer, m_uTimeout);
        m_elapsedTimer.start();
    }
    // Unless the script function decided the test already.
    m_children.start(m_children.m_iCurrent + 1);
}

void Test::endWaits()
{
    m_reportWait.stop();
    m_nextRun.stop();
}

void Test::endRun(int iState, const QString &strMessage, bool bStopTimer)
{
    // A verdict given while paused (its function returned from a wait, a
    // condition or sub test decided) waits for the resume; the first one counts.
    if (m_iState == TS_PAUSED && (iState == TS_PASSED || iState == TS_FAILED)) {
        if (!m_heldVerdict)
            m_heldVerdict = HeldVerdict{iState, strMessage};
        return;
    }
    // Only a running test can end, so the first verdict counts and a later one, or a late timeout,
    // does nothing.
    if (m_iState != TS_RUNNING)
        return;
    // Added up before changeState(), whose text for a canceled test prints m_uTime.
    addElapsed();
    if (bStopTimer)
        m_timer.stop();
    // Sub tests and conditions are canceled before the verdict is shown, because changeState() may
    // already reset everything for the next run.
    m_children.cancel();
    const QList<TestCondition *> lConditions = m_lConditions;
    for (TestCondition *pCondition : lConditions)
        pCondition->cancel();
    changeState(iState, strMessage);
}

void Test::passed(QString strPassed)
{
    endRun(TS_PASSED, strPassed, true);
}

void Test::failed(QString strFailed)
{
    endRun(TS_FAILED, strFailed, true);
}

void Test::slotTimeout()
{
    // A timeout that was queued just before a pause or a verdict finds another state and is
    // dropped by endRun(). After a pause, resume() starts the timer again with what is left.
    endRun(TS_FAILED_BY_TIMEOUT, QString(), true);
}

void Test::cancel()
{
    endRun(TS_CANCELED, QString(), false);
}

void Test::stop()
{
    // A stop takes effect in every state, not only while running, and a verdict held by a pause is
    // dropped with it.
    m_heldVerdict.reset();
    // Read before endWaits() stops the wait, since afterwards it could not be told that a report
    // was still due.
    const bool bReportPending = m_reportWait.isActive();
    m_timer.stop();
    endWaits();
    addElapsed();
    changeState(TS_STOPPED, QString());
    m_children.stop();
    const QList<TestCondition *> lConditions = m_lConditions;
    for (TestCondition *pCondition : lConditions)
        pCondition->stop();
    // Stopped while waiting to report its series: report at once.
    if (bReportPending)
        reportSeries();
}

void Test::pause()
{
    // Between two runs, or before the report: the wait is held.
    if (m_iState != TS_RUNNING) {
        m_nextRun.hold();
        m_reportWait.hold();
        return;
    }
    // The timer and the clock halt first, so the time needed to pause the sub tests and conditions
    // is not counted.
    m_timer.stop();
    addElapsed();
    changeState(TS_PAUSED, QString());
    m_children.pause();
    const QList<TestCondition *> lConditions = m_lConditions;
    for (TestCondition *pCondition : lConditions)
        pCondition->pause();
}

void Test::resume()
{
    if (m_iState != TS_PAUSED) {
        m_nextRun.release();
        m_reportWait.release();
        return;
    }
    changeState(TS_RUNNING, QString());
    // Only the unused part of the limit is left: with 5000 ms allowed and 3200 ms used, 1800 ms
    // remain. With nothing left the timer gets 0 and fires as soon as the event loop runs.
    if (m_uTimeout > 0)
        startMs(m_timer, m_uTimeout > m_uTime ? m_uTimeout - m_uTime : 0);
    m_elapsedTimer.start();
    m_children.resume();
    const QList<TestCondition *> lConditions = m_lConditions;
    for (TestCondition *pCondition : lConditions)
        pCondition->resume();
    // The verdict the pause held ends the run now, unless a sub test's ended it.
    if (const std::optional<HeldVerdict> verdict = std::exchange(m_heldVerdict, std::nullopt)) {
        endRun(verdict->iState, verdict->strMessage, true);
        return;
    }
    // Paused while its function or a sub test waited: the sub tests not yet
    // started start now.
    m_children.resumeStart();
}

void Test::reset(Test *pCaller)
{
    // Sets the state directly and not through changeState(), so a reset records no event, keeps
    // the row's colour and calls no script.
    m_iState = TS_READY;
    m_heldVerdict.reset();
    // Called by the test itself between two runs, this keeps the counter and the waits. Any other
    // caller begins a new series: the count returns to 0 and a pending run or report is dropped.
    if (pCaller != this) {
        m_uRunCount = 0;
        endWaits();
    }
    m_uTime = 0;
    m_elapsedTimer.invalidate();
    m_bTestsPassed = false;
    m_bConditionsPassed = false;
    m_timer.stop();
    m_children.reset(this);
    for (TestCondition *pCondition : std::as_const(m_lConditions))
        pCondition->reset();
}

// Applies the choice noted by select() to a test that has not started yet. From TS_RUNNING on the
// state is left alone, so a running test or a result is not overwritten.
void Test::updateActive()
{
    if (!m_pTreeItem || m_iState >= TS_RUNNING)
        return;
    m_iState = m_bSelected ? TS_READY : TS_INACTIVE;
}

void Test::select(bool bSelected)
{
    m_bSelected = bSelected;
}

Test *Test::setActive(bool bActive)
{
    qCDebug(lcTestObjects).noquote() << "Test::setActive:" << (bActive ? "true" : "false") << "on test" << m_strTestName;
    // Past TS_READY the request is refused with null. Otherwise state, selection and check mark
    // change together, so that updateActive() does not undo the change later.
    if (m_iState > TS_READY)
        return nullptr;
    m_iState = bActive ? TS_READY : TS_INACTIVE;
    m_bSelected = bActive;
    if (m_pTreeItem)
        m_pTreeItem->setCheckState(0, bActive ? Qt::Checked : Qt::Unchecked);
    return this;
}

void Test::slotConditionState(int iState)
{
    if (iState < TS_PASSED)
        return;
    if (m_lConditions.isEmpty()) {
        passedConditions(QStringLiteral("All conditions passed"));
        return;
    }
    int iPassed = 0;
    int iTolerated = 0;
    int iFailures = 0;
    for (TestCondition *pCondition : std::as_const(m_lConditions)) {
        const int iCondState = pCondition->m_iState;
        // A delay still running puts off the whole decision, even when another condition has
        // already failed. Its own end sends the signal again and the conditions are counted anew.
        if (pCondition->m_bDelay && iCondState == TS_RUNNING)
            return;
        // A fault-tolerant condition that ends by its time limit, even a delay
        // passing so, counts as a tolerated failure.
        if (iCondState == TS_PASSED)
            ++iPassed;
        else if (pCondition->m_bFaultTolerant
                 && (iCondState == TS_FAILED || iCondState == TS_PASSED_BY_TIMEOUT
                     || iCondState == TS_FAILED_BY_TIMEOUT))
            ++iTolerated;
        else if (iCondState == TS_PASSED_BY_TIMEOUT)
            ++iPassed;
        else if (iCondState == TS_FAILED || iCondState == TS_FAILED_BY_TIMEOUT)
            ++iFailures;
    }
    int n = 0;
    // One firm failure is enough and does not wait for open conditions. With one firm and one
    // tolerated failure among three, the test fails with "2 conditions failed". Without a firm
    // failure, nothing is decided until every condition has passed or been tolerated.
    if (iFailures > 0)
        n = iFailures + iTolerated;
    else if (iPassed + iTolerated < m_lConditions.size())
        return;
    else if (iTolerated > 0)
        n = iTolerated;
    if (n == 0) {
        passedConditions(QStringLiteral("All conditions passed"));
        return;
    }
    failed(n == 1 ? QStringLiteral("1 condition failed") : QStringLiteral("%1 conditions failed").arg(n));
}

// Works as a pair with passedTests(): each notes its own half in a flag and ends the run only if
// the other half is done, so the later of the two passes the test. Here a sub test still in its
// run holds the verdict back.
void Test::passedConditions(QString strPassed)
{
    if (!isInRun())
        return;
    m_bConditionsPassed = true;
    appendEvent(QStringLiteral("passedConditions"), strPassed);
    for (Test *pChild : std::as_const(m_children.m_lTests)) {
        if (pChild && pChild->isInRun() && !m_bTestsPassed)
            return;
    }
    passed(strPassed);
}

void Test::passedTests(QString strPassed)
{
    if (!isInRun())
        return;
    m_bTestsPassed = true;
    // A test without conditions has nothing more to wait for. Otherwise the open conditions are
    // noted in the record and passedConditions() ends the run later.
    if (m_lConditions.isEmpty() || m_bConditionsPassed) {
        passed(strPassed);
        return;
    }
    appendEvent(strPassed, QStringLiteral("All sub tests passed but still conditions open"));
}

void Test::slotTestState(Test *pTest, int iState)
{
    // Only ended sub tests are of interest; changes to a running or paused state do not count.
    if (!pTest || iState <= TS_PAUSED)
        return;
    m_children.release(pTest);
    int iSkipped = 0, iPassed = 0, iTolerated = 0, iFailures = 0;
    for (Test *pChild : std::as_const(m_children.m_lTests)) {
        if (!pChild)
            continue;
        // Brings the check marks up to date first, so a sub test deselected during the run counts
        // as skipped and is not waited for.
        pChild->updateActive();
        switch (pChild->m_iState) {
        case TS_INACTIVE:
            ++iSkipped;
            break;
        case TS_PASSED:
            ++iPassed;
            break;
        case TS_FAILED:
        case TS_FAILED_BY_TIMEOUT:
            ++(pChild->m_bFaultTolerant ? iTolerated : iFailures);
            break;
        default:
            break;
        }
    }
    const int iCount = int(m_children.m_lTests.size());
    // Without tolerance for sub tests the first firm failure fails this test at once. With it, all
    // sub tests have to be finished first: one skipped, two passed and one failed out of four make
    // four, and only then does the test fail.
    if (!m_bChildFaultTolerant) {
        if (iFailures > 0)
            failed(QStringLiteral("1 sub test failed"));
        else if (iTolerated > 0)
            passed(QStringLiteral("1 sub test failed, but accepted"));
        else if (iSkipped + iPassed >= iCount)
            passedTests(QStringLiteral("All sub tests passed"));
    } else if (iSkipped + iPassed + iFailures + iTolerated >= iCount) {
        if (iFailures == 0)
            passedTests(QStringLiteral("%1 sub tests passed").arg(iPassed));
        else
            failed(QStringLiteral("%1 sub test failed").arg(iFailures));
    }
    m_children.start(m_children.m_iCurrent + 1);
}

void Test::processMessage(const Message &mMsg)
{
    m_children.processMessage(mMsg);
    // A condition that decides runs its script callback, which may create further conditions. The
    // loop therefore goes over a copy of the list.
    const QList<TestCondition *> lConditions = m_lConditions;
    for (TestCondition *pCondition : lConditions)
        pCondition->processMessage(mMsg);
}

void Test::slotDialogClosed(QStringList lAnswers)
{
    // The answers are processed one after the other like messages, so the conditions of this test
    // and of its sub tests can match them with their patterns.
    qCDebug(lcTestObjects).noquote() << "Test::slotDialogClosed: lAnswers =" << lAnswers;
    for (const QString &strAnswer : std::as_const(lAnswers))
        processMessage(Message(m_strTestName, QString(), QDateTime::currentDateTime(), strAnswer, QString()));
}

// ------------------------------------------------------------- script slots

Test *Test::setBlockingMode(bool bBlockingMode)
{
    m_bBlockingMode = bBlockingMode;
    return this;
}

Test *Test::setFaultTolerance(bool bFaultTolerant)
{
    m_bFaultTolerant = bFaultTolerant;
    return this;
}

Test *Test::setChildFaultTolerance(bool bFaultTolerant)
{
    m_bChildFaultTolerant = bFaultTolerant;
    return this;
}

Test *Test::addLink(Test *pLinkTarget, QString strTestName)
{
    if (!pLinkTarget)
        return nullptr;
    // Taken first: the target may be this test or one of its ancestors.
    const QList<Test *> lChildren = pLinkTarget->m_children.m_lTests;
    const QList<TestCondition *> lConditions = pLinkTarget->m_lConditions;
    // Builds a separate test with the target's function, limits and texts, and then repeats this
    // for its sub tests and conditions. The constructor puts the new test into this test's list,
    // which is why the target's lists were copied before.
    auto *pLink = new Test(pLinkTarget->m_pTestObject, this, true, strTestName, pLinkTarget->m_strTestInfo,
                           pLinkTarget->m_strTestFunction, pLinkTarget->m_uTimeout, pLinkTarget->m_uRepeatCount,
                           pLinkTarget->m_uRepeatDelay);
    pLink->m_iState = pLinkTarget->m_iState;
    pLink->m_strTestCallback = pLinkTarget->m_strTestCallback;
    m_pTestObject->registerTest(pLink);
    // The row has to exist before the sub tests and conditions are added, since theirs are hung
    // below it. The italic font marks the link.
    pLink->makeTreeItem(true);
    for (Test *pChild : lChildren) {
        if (pChild)
            pLink->addLink(pChild, pChild->m_strTestName);
    }
    for (TestCondition *pCondition : lConditions)
        pLink->addCondition(pCondition, pCondition->m_strConditionName);
    return pLink;
}

Test *Test::getParent()
{
    return m_pParent;
}

Test *Test::getChild(int testIndex)
{
    return testIndex >= 0 && testIndex < m_children.m_lTests.size() ? m_children.m_lTests.at(testIndex) : nullptr;
}

uint Test::getChildCount()
{
    return uint(m_children.m_lTests.size());
}

uint Test::getRepeatCount()
{
    return m_uRepeatCount;
}

uint Test::getRemainingCount()
{
    return m_uRepeatCount - m_uRunCount;
}

Test *Test::setRepeatCount(uint uRepeatCount)
{
    return setRepeatCount(uRepeatCount, 0);
}

Test *Test::setRepeatCount(uint uRepeatCount, uint uRepeatDelay)
{
    // Zero is refused with null and leaves the old values in force.
    if (uRepeatCount == 0)
        return nullptr;
    // Repeats and retries share m_uRepeatCount, so setting one replaces the other. Here the number
    // is the total of runs and a pass does not end the series early.
    m_bRetry = false;
    m_uRepeatCount = uRepeatCount;
    m_uRepeatDelay = uRepeatDelay;
    return this;
}

Test *Test::setRetryCount(uint uRetryCount)
{
    return setRetryCount(uRetryCount, 0);
}

Test *Test::setRetryCount(uint uRetryCount, uint uRetrayDelay)
{
    if (uRetryCount == 0)
        return nullptr;
    m_bRetry = true;
    // Retries come on top of the first run: two retries are stored as three runs.
    m_uRepeatCount = uRetryCount + 1;
    m_uRepeatDelay = uRetrayDelay;
    return this;
}

uint Test::getTimeout()
{
    return m_uTimeout;
}

uint Test::getRemainingTime()
{
    return uint(m_timer.remainingTime());
}

Test *Test::setTimeout(uint uTimeout)
{
    // A running timer is not touched; the new limit is used at the next run or resume. Zero means
    // no limit.
    m_uTimeout = uTimeout;
    return this;
}

int Test::getState()
{
    return m_iState;
}

QString Test::getTestName()
{
    return m_strTestName;
}

QString Test::getTestInfo()
{
    return m_strTestInfo;
}

Test *Test::setTestInfo(QString strTestInfo)
{
    m_strTestInfo = strTestInfo;
    return this;
}

QString Test::getCallback()
{
    return m_strTestCallback;
}

Test *Test::setCallback(QString strTestCallback)
{
    m_strTestCallback = strTestCallback;
    return this;
}

QString Test::getFunction()
{
    return m_strTestFunction;
}

Test *Test::setFunction(QString strTestFunction)
{
    m_strTestFunction = strTestFunction;
    return this;
}

TestCondition *Test::appendCondition(TestCondition *pCondition, const QString &strImage)
{
    // From here on the test owns the condition and deletes it in its destructor. Its place in the
    // list is the index its callback receives.
    appendConditionItem(pCondition, strImage);
    m_lConditions.append(pCondition);
    return pCondition;
}

TestCondition *Test::createCondition(uint uTimeout, QString strConditionName)
{
    return appendCondition(new TestCondition(this, uTimeout, strConditionName), ConditionIcon);
}

TestCondition *Test::createCondition(uint uTimeout, QString strConditionName, QString strRegExpPassed,
                                     QString strRegExpFailed)
{
    return appendCondition(new TestCondition(this, uTimeout, strConditionName, strRegExpPassed, strRegExpFailed),
                           ReConditionIcon);
}

TestCondition *Test::createCondition(uint uTimeout, QString strConditionName, QString strRegExpPassed)
{
    // An empty fail pattern is never matched, so this condition can fail by its time limit but not
    // by a message.
    return createCondition(uTimeout, strConditionName, strRegExpPassed, QString());
}

TestCondition *Test::createDelay(uint uTimeout, QString strConditionName, QString strRegExpDelay)
{
    // Delays and watchdogs share one constructor; the last argument tells them apart, false for a
    // delay and true for a watchdog.
    return appendCondition(new TestCondition(this, uTimeout, strConditionName, strRegExpDelay, false), ClockIcon);
}

TestCondition *Test::createWatchDog(uint uTimeout, QString strConditionName, QString strRegExpWatchDog)
{
    return appendCondition(new TestCondition(this, uTimeout, strConditionName, strRegExpWatchDog, true), ClockIcon);
}

TestCondition *Test::getCondition(QString strConditionName)
{
    // When several conditions have the same name, the first one created is found.
    for (TestCondition *pCondition : std::as_const(m_lConditions)) {
        if (pCondition->m_strConditionName == strConditionName)
            return pCondition;
    }
    return nullptr;
}

TestCondition *Test::getCondition(int iConditionIndex)
{
    return iConditionIndex >= 0 && iConditionIndex < m_lConditions.size() ? m_lConditions.at(iConditionIndex)
                                                                          : nullptr;
}

QVariant Test::getParameter(QString strParameter)
{
    // An unknown name gives an invalid QVariant, not an error.
    return m_mapParameters.value(strParameter);
}

Test *Test::setParameter(QString strParameter, QVariant vValue)
{
    m_mapParameters.insert(strParameter, vValue);
    return this;
}

uint Test::getTime()
{
    return m_uTime;
}

void Test::storeMarker(QString strText)
{
    // Built by hand and not by appendEvent(), because the event carries the marker state and not
    // the state of the test, which stays as it is.
    DetailedEvent event{this, m_uRunCount, {}, 0, m_strTestName, QStringLiteral("Marker"), strText, {}, TS_MARKER};
    m_pTestObject->appendEvent(event);
}

void Test::storeFileMarker(QString strText, QString strFile)
{
    DetailedEvent event{this,       m_uRunCount, {}, 0, m_strTestName, QStringLiteral("FileMarker"),
                        strText,    strFile,     TS_FILEMARKER};
    m_pTestObject->appendEvent(event);
}

void Test::addChild(Test *pChild)
{
    // One owner per test, and no test below itself.
    if (!pChild || pChild->m_pTestObject != m_pTestObject || pChild->m_pParent == this
        || pChild->isAncestorOf(this)) {
        qCDebug(lcTestObjects).noquote() << "Test::addChild: refused" << (pChild ? pChild->m_strTestName : QStringLiteral("null"))
                           << "under" << m_strTestName;
        return;
    }
    // The test leaves its old parent's lists before it joins the new one, so no two parents ever
    // hold it. If the old parent had it among its running ones, its pending next run or report is
    // ended.
    if (Test *pOldParent = pChild->m_pParent) {
        pOldParent->m_children.m_lTests.removeAll(pChild);
        if (pOldParent->m_children.release(pChild))
            pChild->endWaits();
    } else {
        m_pTestObject->adoptTest(pChild);
    }
    pChild->m_pParent = this;
    m_children.m_lTests.append(pChild);
    if (QTreeWidgetItem *pRow = pChild->m_pTreeItem) {
        // A tree row that still has a parent row or belongs to a tree is not accepted by
        // addChild(), so it is taken out of its old place first.
        if (QTreeWidgetItem *pOldRow = pRow->parent())
            pOldRow->removeChild(pRow);
        else if (QTreeWidget *pTree = pRow->treeWidget())
            pTree->takeTopLevelItem(pTree->indexOfTopLevelItem(pRow));
        if (m_pTreeItem)
            m_pTreeItem->addChild(pRow);
    }
}

TestCondition *Test::addCondition(TestCondition *pCondition, QString strConditionName)
{
    if (!pCondition)
        return nullptr;
    // Makes a new condition with its own timer, time and row. Sharing the given one would not
    // work, because its own test deletes it.
    auto *pCopy = new TestCondition(this, pCondition->m_uTimeout, strConditionName);
    pCopy->m_iState = pCondition->m_iState;
    pCopy->m_bDelay = pCondition->m_bDelay;
    pCopy->m_bWatchdog = pCondition->m_bWatchdog;
    pCopy->m_strCallback = pCondition->m_strCallback;
    pCopy->m_strPassed = pCondition->m_strPassed;
    pCopy->m_strFailed = pCondition->m_strFailed;
    pCopy->m_rePassed = pCondition->m_rePassed;
    pCopy->m_reFailed = pCondition->m_reFailed;
    pCopy->m_reWatch = pCondition->m_reWatch;
    return appendCondition(pCopy, pCondition->m_strImage);
}

void Test::appendConditionItem(TestCondition *pCondition, QString strImage)
{
    // Without a row for the test the condition gets none either, but it works in the same way.
    if (!pCondition || !m_pTreeItem)
        return;
    auto *pRow = new TreeWidgetItemCondition(
            {pCondition->m_strConditionName, pCondition->m_strPassed, pCondition->m_strFailed},
            m_pTestObject->ownerItem(), this, pCondition, strImage);
    pCondition->m_strImage = strImage;
    pCondition->m_pTreeItem = pRow;
    m_pTreeItem->addChild(pRow);
}

// ------------------------------------------------------------- TestCondition

TestCondition::TestCondition(Test *pTest, uint uTimeout, QString strConditionName)
    : m_pTest(pTest)
    , m_strConditionName(strConditionName)
    , m_uTimeout(uTimeout)
{
    init();
}

TestCondition::TestCondition(Test *pTest, uint uTimeout, QString strConditionName, QString strRegExp, bool bWatchdog)
    : TestCondition(pTest, uTimeout, strConditionName)
{
    // Exactly one of the two flags is set. The pattern goes into m_reWatch because a match
    // restarts the time limit here and does not decide the condition.
    m_bDelay = !bWatchdog;
    m_bWatchdog = bWatchdog;
    m_reWatch = createRegExp(strRegExp);
}

TestCondition::TestCondition(Test *pTest, uint uTimeout, QString strConditionName, QString strPassed,
                             QString strFailed)
    : TestCondition(pTest, uTimeout, strConditionName)
{
    setExpression(strPassed, strFailed);
}

TestCondition::~TestCondition()
{
    delete m_pTreeItem;
}

// Runs from the first constructor, to which the others delegate, so each condition is connected
// exactly once.
void TestCondition::init()
{
    setObjectName(m_strConditionName);
    QJSEngine::setObjectOwnership(this, QJSEngine::CppOwnership);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &TestCondition::slotConditionTimeout, Qt::QueuedConnection);
    if (m_pTest)
        connect(this, &TestCondition::signalConditionState, m_pTest, &Test::slotConditionState);
}

void TestCondition::addElapsed()
{
    if (m_elapsedTimer.isValid())
        m_uTime += quint32(m_elapsedTimer.elapsed());
    m_elapsedTimer.invalidate();
}

void TestCondition::changeState(int iState, QString strMessage)
{
    TestHost *pHost = m_pTest ? m_pTest->m_pTestObject : nullptr;
    // Once the device has stopped nothing changes any more, not even m_iState.
    if (pHost && !pHost->isDeviceStarted())
        return;
    m_iState = iState;
    QString strText;
    QColor color = Qt::yellow;
    // Made ahead of the switch because a delay shows the same text whether it passed by its time
    // limit or was set to passed by a script.
    const QString strDelay = QStringLiteral("Delay passed due to timeout after %1 ms").arg(m_uTimeout);
    switch (iState) {
    case TS_RUNNING:
        strText = QStringLiteral("Condition running");
        color = Qt::transparent;
        break;
    case TS_PAUSED:
        strText = QStringLiteral("Condition paused");
        color = Qt::lightGray;
        break;
    case TS_PASSED:
        strText = m_bDelay ? strDelay : QStringLiteral("Condition passed");
        color = Qt::green;
        break;
    case TS_FAILED:
        strText = QStringLiteral("Condition failed");
        color = Qt::red;
        break;
    case TS_PASSED_BY_TIMEOUT:
        strText = m_bDelay ? strDelay : QString();
        color = Qt::green;
        break;
    case TS_FAILED_BY_TIMEOUT:
        strText = (m_bWatchdog ? QStringLiteral("WatchDog failed due to timeout after %1 ms")
                               : QStringLiteral("Condition failed due to timeout after %1 ms"))
                          .arg(m_uTimeout);
        color = Qt::red;
        break;
    case TS_STOPPED:
        strText = QStringLiteral("Condition stopped");
        color = Qt::darkGray;
        break;
    case TS_CANCELED:
        strText = QStringLiteral("Canceled by parent after %1 ms").arg(m_uTime);
        break;
    default:
        strText = QStringLiteral("Condition result unknown");
        break;
    }
    if (m_pTreeItem) {
        m_pTreeItem->setText(1, strText);
        m_pTreeItem->setText(2, strMessage);
        setRowColours(m_pTreeItem, color);
    }
    if (!pHost)
        return;
    // Only verdicts are traced, while every change of state goes into the event record.
    if (isVerdict(iState))
        pHost->trace(QStringLiteral("TestCondition: %1: %2: %3").arg(m_strConditionName, strText, strMessage));
    DetailedEvent event{m_pTest, m_pTest->m_uRunCount, {}, 0, m_strConditionName, strText, strMessage, {},
                        quint8(m_iState)};
    pHost->appendEvent(event);
    if (!isVerdict(iState))
        return;
    // The script callback runs before the signal, so a state it sets is already in place when the
    // test counts its conditions.
    if (!m_strCallback.isEmpty())
        m_pTest->callCallback(m_strCallback, QStringLiteral("ConditionIndex"),
                              QString::number(m_pTest->m_lConditions.indexOf(this)));
    Q_EMIT signalConditionState(iState);
}

void TestCondition::start()
{
    changeState(TS_RUNNING, QString());
    if (m_uTimeout > 0)
        startMs(m_timer, m_uTimeout);
    m_uTime = 0;
    m_elapsedTimer.start();
}

void TestCondition::pause()
{
    if (m_iState != TS_RUNNING)
        return;
    m_timer.stop();
    addElapsed();
    changeState(TS_PAUSED, QString());
}

void TestCondition::resume()
{
    if (m_iState != TS_PAUSED)
        return;
    changeState(TS_RUNNING, QString());
    if (m_uTimeout > 0)
        startMs(m_timer, m_uTimeout > m_uTime ? m_uTimeout - m_uTime : 0);
    m_elapsedTimer.start();
}

void TestCondition::stop()
{
    m_timer.stop();
    addElapsed();
    changeState(TS_STOPPED, QString());
}

void TestCondition::cancel()
{
    // A condition that has already been decided keeps its verdict when the test ends.
    if (m_iState != TS_RUNNING)
        return;
    addElapsed();
    changeState(TS_CANCELED, QString());
}

void TestCondition::reset()
{
    m_uTime = 0;
    m_iState = TS_READY;
    m_timer.stop();
    m_elapsedTimer.invalidate();
}

void TestCondition::slotConditionTimeout()
{
    // The timeout is queued, so the condition may have been decided, paused or reset in the
    // meantime.
    if (m_iState != TS_RUNNING)
        return;
    m_timer.stop();
    addElapsed();
    // The same event means different things: a watchdog missed its message, a delay has simply
    // elapsed, and an ordinary condition waited in vain, which shows both patterns, for example
    // "OK vs. ERROR".
    if (m_bWatchdog)
        changeState(TS_FAILED_BY_TIMEOUT, m_reWatch.pattern());
    else if (m_bDelay)
        changeState(TS_PASSED_BY_TIMEOUT, m_reWatch.pattern());
    else
        changeState(TS_FAILED_BY_TIMEOUT, m_rePassed.pattern() + QStringLiteral(" vs. ") + m_reFailed.pattern());
}

void TestCondition::decide(int iState, const QRegularExpression &re, const QString &strField)
{
    m_timer.stop();
    addElapsed();
    // Stored before changeState(), whose callback may already ask for the captured text.
    m_strCapturedText = joinCapturedTexts(re, strField);
    changeState(iState, QStringLiteral("Found: \"%1\" in \"%2\"").arg(m_strCapturedText, strField));
}

void TestCondition::processMessage(const Message &mMsg)
{
    if (m_iState != TS_RUNNING)
        return;
    const QString &strPayload = mMsg.m_strPayload;
    const QString &strMetadata = mMsg.m_strMetadata;
    if (m_bDelay || m_bWatchdog) {
        if (matches(strPayload, m_reWatch) || matches(strMetadata, m_reWatch)) {
            // Each match starts the full limit afresh: a delay of 1000 ms with a match after 800
            // ms ends at 1800 ms. The time used is cleared as well, so a later resume counts from
            // the last match.
            if (m_uTimeout > 0)
                startMs(m_timer, m_uTimeout);
            m_uTime = 0;
            m_elapsedTimer.start();
        }
        return;
    }
    // The fail pattern goes first, so a message that matches both fails the condition. Within each
    // pattern the payload is searched before the metadata.
    if (!m_strFailed.isEmpty()) {
        for (const QString *pField : {&strPayload, &strMetadata}) {
            if (matches(*pField, m_reFailed)) {
                decide(TS_FAILED, m_reFailed, *pField);
                return;
            }
        }
    }
    if (!m_strPassed.isEmpty()) {
        for (const QString *pField : {&strPayload, &strMetadata}) {
            if (matches(*pField, m_rePassed)) {
                decide(TS_PASSED, m_rePassed, *pField);
                return;
            }
        }
    }
}

QString TestCondition::getCallback()
{
    return m_strCallback;
}

TestCondition *TestCondition::setCallback(QString strTestCallback)
{
    m_strCallback = strTestCallback;
    return this;
}

int TestCondition::getState()
{
    return m_iState;
}

TestCondition *TestCondition::setState(bool bPassed, QString strMessage)
{
    // Lets a script decide the condition. The present state is not checked, so an earlier verdict
    // can be replaced.
    m_timer.stop();
    addElapsed();
    changeState(bPassed ? TS_PASSED : TS_FAILED, strMessage);
    return this;
}

uint TestCondition::getTime()
{
    return m_uTime;
}

QString TestCondition::getCapturedText()
{
    return m_strCapturedText;
}

TestCondition *TestCondition::setExpression(QString strPassed, QString strFailed)
{
    m_strPassed = strPassed;
    m_strFailed = strFailed;
    // An empty text leaves the old compiled pattern in place, but processMessage() then skips it
    // because the text is empty. Delays and watchdogs do not use these patterns.
    if (!strPassed.isEmpty())
        m_rePassed = createRegExp(strPassed);
    if (!strFailed.isEmpty())
        m_reFailed = createRegExp(strFailed);
    return this;
}

TestCondition *TestCondition::setExpression(QString strPassed)
{
    return setExpression(strPassed, QString());
}

TestCondition *TestCondition::setWatchdogExpression(QString strWatchdog)
{
    // Has no effect on delays and ordinary conditions, and an empty text keeps the present
    // pattern.
    if (m_bWatchdog && !strWatchdog.isEmpty())
        m_reWatch = createRegExp(strWatchdog);
    return this;
}

TestCondition *TestCondition::setFaultTolerance(bool bFaultTolerant)
{
    m_bFaultTolerant = bFaultTolerant;
    return this;
}
