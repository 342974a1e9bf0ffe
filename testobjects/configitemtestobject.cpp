/*
 * Runs top-level tests in runs and series of runs and records events and verdicts. start() opens a
 * run, each final report of a test comes back through slotTestState() to continueRun(), and that
 * starts further tests or, once none is running or held, gives the verdict and either schedules
 * the next run on m_nextRun or ends the series. A test's script can stop or pause the item while
 * one of these methods is still on the stack, so m_uRunSerial and m_bRunOpen tell whether the run
 * at hand still goes on. Incoming messages take a detour: the receive slots post them to the
 * window's inbox, and handleInbox() later gives them to the tests and the window.
 */
#include "testobjects/configitemtestobject.h"
#include "testobjects/testobjectslog.h"
#include "testobjects/testreport.h"

#include "configview/configuredialog.h"
#include "configview/project.h"
#include "configview/treewidgetitem.h"
#include "testobjects/childwindowtestobject.h"
#include "testobjects/configuretestobject.h"
#include "testobjects/dialogtestdialog.h"
#include "testobjects/testobjectkinds.h"
#include "testobjects/testsequence.h"

#include <QAction>
#include <QDebug>
#include <QIcon>
#include <QJSEngine>
#include <QToolBar>

namespace {

const FeatureItemKind kKind{testObjectKind(), QStringLiteral("ConfigItemTestObject"), QStringLiteral("TestObject"),
                            QStringLiteral("pageTestObject.html"), 0.75};

// One creator for all items of the process; while it is empty, createConfigureDialog() makes a
// ConfigureTestObject itself.
ConfigItemTestObject::ConfigureDialogCreator g_configureDialogCreator;

const QString TimeFormat = QStringLiteral("yyyy.MM.dd hh:mm:ss.zzz");

} // namespace

void ConfigItemTestObject::setConfigureDialogCreator(ConfigureDialogCreator creator)
{
    g_configureDialogCreator = std::move(creator);
}

ConfigItemTestObject::ConfigItemTestObject(ConfigScene *pScene, QList<ConfigItem *> *pItems, QString strSettingsFile,
                                           QString strSettingsKey)
    : ConfigItemFeature(pScene, pItems, strSettingsFile, strSettingsKey, kKind)
    , m_nextRun([this] { Q_EMIT runAgain(); })
{
    // Emitted from the event loop, after the run that asked for it has ended.
    connect(this, &ConfigItemTestObject::runAgain, this, &ConfigItemTestObject::start);
    // Called in this constructor's body, where the members exist and virtual calls already reach
    // this class's overrides.
    setUp();
}

ConfigItemTestObject::~ConfigItemTestObject()
{
    // Dialogs and tests go before the window: the dialogs were made with it, and the rows of the
    // tests sit in its tree. The pointer is cleared because the base class destructor still runs
    // after this body.
    deleteCustomDialogs();
    deleteTests();
    delete m_pChildWindow;
    m_pChildWindow = nullptr;
}

void ConfigItemTestObject::deleteTests()
{
    // The lists are emptied before the tests are deleted, so a test that calls back into the item
    // while it dies finds no stale entry and cannot change the list being walked. Only top-level
    // tests are deleted here. m_lTests also names nested ones and is merely cleared, which relies
    // on each parent deleting its own sub-tests.
    const QList<Test *> lTopLevel = m_topLevel.m_lTests;
    m_topLevel.m_lTests.clear();
    m_topLevel.m_lRunning.clear();
    qDeleteAll(lTopLevel);
    m_lTests.clear();
    m_pRunningTest = nullptr;
}

ChildWindowTestObject *ConfigItemTestObject::window() const
{
    // Null without a window and also for a window of another class, so callers have to check the
    // result.
    return qobject_cast<ChildWindowTestObject *>(m_pChildWindow);
}

ConfigureDialog *ConfigItemTestObject::createConfigureDialog()
{
    if (g_configureDialogCreator)
        return g_configureDialogCreator(this);
    return new ConfigureTestObject(m_strSettingsFile, m_strSettingsKey, this);
}

ConfigureTestObject *ConfigItemTestObject::configureDialog() const
{
    return qobject_cast<ConfigureTestObject *>(featureDialog());
}

void ConfigItemTestObject::openItemWindow()
{
    if (m_pProject)
        m_pChildWindow = m_pProject->openTestObject(this);
}

void ConfigItemTestObject::addToolBarActions(QToolBar *pToolBar, const QString &strTitle)
{
    pToolBar->addSeparator();
    ChildWindowTestObject *pWindow = window();
    // Without a window the actions still appear but stay unconnected. With one, the window is the
    // receiver, so Qt drops the connection when it is destroyed and the captured pointer is not
    // used afterwards.
    auto add = [&](const char *pszSuffix, const char *pszIcon, auto slot, QObject *pReceiver) {
        QAction *pAction =
            pToolBar->addAction(QIcon(QString::fromLatin1(pszIcon)), strTitle + QString::fromLatin1(pszSuffix));
        if (pReceiver)
            connect(pAction, &QAction::triggered, pReceiver, slot);
    };
    add(": continue", "./images/start.png", [pWindow] { pWindow->slotPlay(); }, pWindow);
    add(": pause", "./images/pause.png", [pWindow] { pWindow->slotPause(); }, pWindow);
    add(": stop", "./images/stop.png", [pWindow] { pWindow->slotStop(); }, pWindow);
    add(": generate HTML report", "./images/testobject.png", [this] { generateHtmlReport(); }, this);
}

void ConfigItemTestObject::writeSettings()
{
    ConfigItemFeature::writeSettings();
    if (ChildWindowTestObject *pWindow = window()) {
        // Two different overloads: the qualified call runs the ChildWindow one, which takes the
        // item's name, and the next call runs the window's own without arguments.
        pWindow->ChildWindow::writeSettings(m_strItemName);
        pWindow->writeSettings();
    }
}

void ConfigItemTestObject::connectSignalFromDevice()
{
    if (m_pChildWindow)
        m_pChildWindow->connectSignalFromDevice();
}

void ConfigItemTestObject::connectSignalToDevice()
{
    if (m_pChildWindow)
        m_pChildWindow->connectSignalToDevice();
}

void ConfigItemTestObject::disconnectSignalFromDevice()
{
    if (m_pChildWindow)
        m_pChildWindow->disconnectSignalFromDevice();
}

void ConfigItemTestObject::disconnectSignalToDevice()
{
    if (m_pChildWindow)
        m_pChildWindow->disconnectSignalToDevice();
}

void ConfigItemTestObject::startDevice()
{
    if (!m_bActive)
        return;
    traceOperation("startDevice");
    m_bDeviceStarted = true;
    // The pending run is cancelled and the open one closed before the tests are deleted, so
    // nothing goes on with a run whose tests are gone.
    m_nextRun.stop();
    closeRun();
    m_bPaused = false;
    deleteTests();
    // continueRun() starts at m_iCurrent + 1, so -1 makes the next walk begin with test 0.
    m_topLevel.m_iCurrent = -1;
    m_uRunCount = 0;
    m_lDetailedEvents.clear();
    m_lResults.clear();
    m_elapsedTimer.start();
    m_bSeriesEnded = false;
    deleteCustomDialogs();
    // Comes last because the window's script builds tests through this item: created any earlier,
    // they would be removed by deleteTests() above.
    if (m_pChildWindow)
        m_pChildWindow->startDevice();
}

void ConfigItemTestObject::stopDevice()
{
    if (!m_bActive)
        return;
    traceOperation("stopDevice");
    // Tests, event record and results stay as they are until the next startDevice() clears them.
    m_bDeviceStarted = false;
    if (m_pChildWindow)
        m_pChildWindow->stopDevice();
    deleteCustomDialogs();
}

void ConfigItemTestObject::startSimulation()
{
    if (!m_bActive)
        return;
    traceOperation("startSimulation");
    if (m_pChildWindow)
        m_pChildWindow->startSimulation();
    if (ConfigureTestObject *pDialog = configureDialog())
        pDialog->updateFromItem();
}

void ConfigItemTestObject::stopSimulation()
{
    if (!m_bActive)
        return;
    traceOperation("stopSimulation");
    // Stopped while the window is still running its simulation, so the end of the tests is
    // recorded and shown first. stop() records "Tests stopped" even when no run is open.
    stop();
    if (m_pChildWindow)
        m_pChildWindow->stopSimulation();
}

// ------------------------------------------------------------------- tests

Test *ConfigItemTestObject::makeTest(Test *pParent, bool bVisible, const QString &strName,
                                     const QString &strFunction, uint uTimeout, uint uRepeatCount)
{
    auto *pTest = new Test(this, pParent, bVisible, strName, QString(), strFunction, uTimeout, uRepeatCount);
    // m_lTests holds tests of every level in the order they were made, which is the numbering
    // getTest() and testIndex() use. m_topLevel gets only those without a parent, since it is what
    // a run walks through.
    m_lTests.append(pTest);
    if (!pParent)
        m_topLevel.m_lTests.append(pTest);
    appendTestItem(pTest);
    return pTest;
}

Test *ConfigItemTestObject::createInvisibleTest(QString strTestName, QString strTestFunction, uint uTimeout,
                                                uint uRepeatCount)
{
    return makeTest(nullptr, false, strTestName, strTestFunction, uTimeout, uRepeatCount);
}

Test *ConfigItemTestObject::createTest(QString strTestName, QString strTestFunction, uint uTimeout,
                                       uint uRepeatCount)
{
    return makeTest(nullptr, true, strTestName, strTestFunction, uTimeout, uRepeatCount);
}

Test *ConfigItemTestObject::createTest(Test *pParent, QString strTestName, QString strTestFunction, uint uTimeout,
                                       uint uRepeatCount)
{
    // A parent this item doesn't list makes the new test a top-level one. The check compares
    // pointers only, so even a pointer to a test deleted earlier is not dereferenced.
    return makeTest(m_lTests.contains(pParent) ? pParent : nullptr, true, strTestName, strTestFunction, uTimeout,
                    uRepeatCount);
}

void ConfigItemTestObject::appendTestItem(Test *pTest)
{
    if (pTest && pTest->m_bVisible)
        pTest->makeTreeItem(false);
}

Test *ConfigItemTestObject::getTest(int iIndex)
{
    return iIndex >= 0 && iIndex < m_lTests.size() ? m_lTests.at(iIndex) : nullptr;
}

QString ConfigItemTestObject::getTestName(int iTestIndex)
{
    Test *pTest = getTest(iTestIndex);
    return pTest ? pTest->m_strTestName : QString();
}

QString ConfigItemTestObject::getTestName()
{
    // The name set for the item as a whole, as used in its events and the report header, not that
    // of a single test.
    return m_strTestName;
}

int ConfigItemTestObject::testIndex(const Test *pTest) const
{
    // The cast only matches the element type of the list. A test not listed gives -1, the same
    // index continueRun() stores for the verdict of a whole run.
    return int(m_lTests.indexOf(const_cast<Test *>(pTest)));
}

void ConfigItemTestObject::registerTest(Test *pTest)
{
    // Unlike makeTest(), this adds neither an entry to the top-level sequence nor a tree row.
    m_lTests.append(pTest);
}

void ConfigItemTestObject::adoptTest(Test *pTest)
{
    // The test leaves the top-level walk but stays in m_lTests. It is released too, because
    // continueRun() gives no verdict while a test still counts as running.
    m_topLevel.m_lTests.removeAll(pTest);
    m_topLevel.release(pTest);
}

QTreeWidget *ConfigItemTestObject::testTree() const
{
    ChildWindowTestObject *pWindow = window();
    return pWindow ? pWindow->treeWidget() : nullptr;
}

void ConfigItemTestObject::callScript(QString strCallback, QJSValueList args, QStringList argNames, bool bTrace)
{
    if (ChildWindowTestObject *pWindow = window())
        pWindow->callCallback(m_strTitle, strCallback, args, argNames, bTrace);
}

// ------------------------------------------------------------------ events

int ConfigItemTestObject::appendEvent(DetailedEvent event)
{
    // Both times are set here, so values the caller put in are overwritten. The time stamp is in
    // milliseconds since the series or device start, or 0 if the timer has never run.
    event.m_strRealTime = QDateTime::currentDateTime().toString(TimeFormat);
    event.m_iTimeStamp = m_elapsedTimer.isValid() ? m_elapsedTimer.elapsed() : 0;
    m_lDetailedEvents.append(event);
    const int iIndex = int(m_lDetailedEvents.size() - 1);
    if (!event.m_pTest) {
        if (ChildWindowTestObject *pWindow = window())
            pWindow->showStatus(event.m_strTestEvent);
    } else {
        // An event of a test goes to that test's open dialog, or else to its parent's. A dialog
        // that is no TestEventSink is passed over, and a null one simply casts to null. The dialog
        // gets the index only, so the event must already be in the list.
        QDialog *pDialog = event.m_pTest->m_pDialog;
        if (!pDialog && event.m_pTest->m_pParent)
            pDialog = event.m_pTest->m_pParent->m_pDialog;
        if (auto *pSink = dynamic_cast<TestEventSink *>(pDialog))
            pSink->appendEvent(iIndex);
    }
    return iIndex;
}

int ConfigItemTestObject::appendItemEvent(const QString &strEvent, const QString &strMessage, quint8 eState)
{
    // The null test marks an event of the item itself, which appendEvent() shows as the window's
    // status.
    return appendEvent(DetailedEvent{nullptr, m_uRunCount, {}, 0, m_strTestName, strEvent, strMessage, {}, eState});
}

void ConfigItemTestObject::sendTrace(const QString &strText, const QString &strMetadata)
{
    // Also in the program's log, where a daemon's run can be read afterwards.
    qCDebug(lcTestObjects).noquote() << QStringLiteral("ConfigItemTestObject::trace: ") + strText;
    sendCommand(Message(m_strTitle, QString(), QDateTime::currentDateTime(), strText, strMetadata));
}

void ConfigItemTestObject::trace(QString strText)
{
    sendTrace(strText, QStringLiteral("trace"));
}

void ConfigItemTestObject::traceState(QString strText)
{
    sendTrace(strText, QStringLiteral("trace, donotcut"));
}

// ------------------------------------------------------------- run control

void ConfigItemTestObject::start()
{
    // Drops a run already scheduled, so a start by hand is not followed by a second one from
    // runAgain().
    m_nextRun.stop();
    m_bPaused = false;
    // Happens when the repeat count was lowered: after run 3 of 5, setRepeatCount(2) makes 3 > 2,
    // and a new series begins. An equal count, 2 of 2, starts nothing and ends up in the branch
    // below until prepareRestart() sets the count to 0.
    if (m_uRunCount > m_uRepeatCount)
        m_uRunCount = 0;
    if (m_uRunCount == 0) {
        m_uFailedRuns = 0;
        // Verdicts point into the event record: both begin anew with the series.
        m_lDetailedEvents.clear();
        m_lResults.clear();
        for (Test *pTest : std::as_const(m_lTests))
            pTest->clearResults();
        m_tStart = QDateTime::currentDateTime();
        m_elapsedTimer.start();
        appendItemEvent(QStringLiteral("Tests started"), QString());
    } else if (m_uRunCount >= m_uRepeatCount) {
        // No testsFinished callback here: a script that answers it with start() would come
        // straight back to this branch, again and again.
        endSeries(QStringLiteral("max repeat count reached"),
                  QStringLiteral("Tests finished: max repeat count reached"), false);
        return;
    }
    ++m_uRunCount;
    m_bSeriesEnded = false;
    appendItemEvent(QStringLiteral("Test %1 of %2 running").arg(m_uRunCount).arg(m_uRepeatCount),
                    QStringLiteral("Test run %1").arg(m_uRunCount));
    // Set before any test starts, since starting one runs script that may already stop this run.
    ++m_uRunSerial;
    m_bRunOpen = true;
    m_topLevel.m_lRunning.clear();
    deleteCustomDialogs();
    if (m_topLevel.start(0) > 0)
        return;
    // A later run with nothing to start stays open, as the tests left it, until
    // a stop or a restart. A series whose first run has nothing to start would
    // never run at all: it ends at once, without a run.
    if (m_uRunCount > 1)
        return;
    // Takes back the increment above, so testsFinished reports 0 runs and the next start() begins
    // a new series instead of run 2.
    --m_uRunCount;
    m_topLevel.m_iCurrent = -1;
    closeRun();
    endSeries(QStringLiteral("no test to run"), QStringLiteral("Tests finished"), true);
}

void ConfigItemTestObject::endSeries(const QString &strMessage, const QString &strTrace, bool bCallback)
{
    appendItemEvent(QStringLiteral("Tests finished"), strMessage);
    markSeriesEnd();
    traceState(strTrace);
    ChildWindowTestObject *pWindow = window();
    if (!pWindow)
        return;
    // The window gets its report header texts before the callback, so a script that makes the
    // report from testsFinished finds them filled in. The callback stays last because it may call
    // start() and change the state used here.
    updateWindow();
    if (bCallback) {
        pWindow->callCallback(m_strTitle, QStringLiteral("testsFinished"), {QJSValue(m_uRunCount), QJSValue(m_uFailedRuns)},
                              {QStringLiteral("totalRuns"), QStringLiteral("failedRuns")}, false);
    }
}

void ConfigItemTestObject::slotTestState(Test *pTest, int iState)
{
    // Relies on the order of the states: those up to TS_PAUSED are no final report and are
    // ignored.
    if (!pTest || iState <= TS_PAUSED)
        return;
    // Released even when the run is closed, since resume() and prepareRestart() judge by the list
    // of running tests.
    m_topLevel.release(pTest);
    // A report after its run was stopped or decided counts for no run.
    if (!m_bRunOpen)
        return;
    // Tests started from here report through the event loop.
    continueRun(Qt::QueuedConnection);
}

void ConfigItemTestObject::closeRun()
{
    // The new serial tells a continueRun() still waiting in a script that its run is over; the
    // flag makes slotTestState() ignore late reports.
    ++m_uRunSerial;
    m_bRunOpen = false;
}

void ConfigItemTestObject::continueRun(Qt::ConnectionType eConnection)
{
    const quint32 uRun = m_uRunSerial;
    m_topLevel.start(m_topLevel.m_iCurrent + 1, eConnection);
    // The tests just started ran their script, which may have waited: a stop,
    // a pause or this run's verdict given meanwhile stays given.
    if (uRun != m_uRunSerial || m_topLevel.m_bHeld || !m_topLevel.m_lRunning.isEmpty())
        return;
    closeRun();
    m_topLevel.m_iCurrent = -1;
    int iFailed = 0;
    // Only top-level tests decide, and only by failure or timeout. With three tests of which one
    // timed out, iFailed is 1, the event reads "1 test failed" and m_uFailedRuns grows by one,
    // however many tests failed in the run.
    for (Test *p : std::as_const(m_topLevel.m_lTests)) {
        if (p && (p->m_iState == TS_FAILED || p->m_iState == TS_FAILED_BY_TIMEOUT))
            ++iFailed;
    }
    int iEvent;
    if (iFailed > 0) {
        iEvent = appendItemEvent(QStringLiteral("Test run %1 failed").arg(m_uRunCount),
                                 iFailed == 1 ? QStringLiteral("1 test failed")
                                              : QStringLiteral("%1 tests failed").arg(iFailed),
                                 TS_FAILED);
        ++m_uFailedRuns;
    } else {
        iEvent = appendItemEvent(QStringLiteral("Test run %1 passed").arg(m_uRunCount),
                                 QStringLiteral("All tests passed"), TS_PASSED);
    }
    // Index -1 marks a verdict on the run rather than on a test; iEvent points to its entry in
    // m_lDetailedEvents.
    m_lResults.append(TestResult{-1, iEvent, iFailed > 0 ? TS_FAILED : TS_PASSED});
    if (m_uRunCount < m_uRepeatCount) {
        // The tests are reset here because start() does not do it for a later run. With a repeat
        // count of 3, this branch is taken after runs 1 and 2, and run 3 ends the series.
        m_topLevel.reset(nullptr);
        m_nextRun.start(0);
        // Paused while the last test's script waited: the next run waits for the resume.
        if (m_bPaused)
            m_nextRun.hold();
        return;
    }
    endSeries(QString(), QStringLiteral("Tests finished"), true);
}

void ConfigItemTestObject::pause()
{
    m_nextRun.hold();
    // Set before the sequence is paused, so that acceptsTests() already refuses new tests while
    // the running ones are being paused.
    m_bPaused = true;
    m_topLevel.pause();
    appendItemEvent(QStringLiteral("Tests paused"), QString());
}

void ConfigItemTestObject::resume()
{
    // Nothing is running or held, so there is nothing to wake up. That is also the case for a
    // pause between two runs: paused after run 1 of 3, start() drops the held wait and begins run
    // 2 at once.
    if (m_topLevel.m_lRunning.isEmpty() && !m_topLevel.m_bHeld) {
        start();
        return;
    }
    // Must be cleared before the sequence resumes, as acceptsTests() lets no test start while it
    // is set.
    m_bPaused = false;
    // Recorded before the resume gives a verdict it held, which may end the run.
    appendItemEvent(QStringLiteral("Tests resumed"), QString());
    m_topLevel.resume();
    // The tests the pause kept from starting start now.
    if (m_topLevel.m_bHeld && m_bRunOpen)
        continueRun(m_topLevel.m_eHeldConnection);
}

void ConfigItemTestObject::stop()
{
    m_nextRun.stop();
    // Closed before the tests are stopped, so their reports give no verdict and schedule no
    // further run. The run count is kept: after a stop in run 2 of 5, start() goes on with run 3
    // unless prepareRestart() was called.
    closeRun();
    m_bPaused = false;
    m_topLevel.stop();
    appendItemEvent(QStringLiteral("Tests stopped"), QString());
    markSeriesEnd();
    deleteCustomDialogs();
    updateWindow();
}

void ConfigItemTestObject::markSeriesEnd()
{
    if (m_bSeriesEnded)
        return;
    m_bSeriesEnded = true;
    m_iDuration = quint32(m_elapsedTimer.isValid() ? m_elapsedTimer.elapsed() : 0);
    m_tEnd = QDateTime::currentDateTime();
}

void ConfigItemTestObject::prepareRestart()
{
    // Does nothing while a test is running. Otherwise the count of 0 makes the next start() begin
    // a new series; this method does not start it.
    if (!m_topLevel.m_lRunning.isEmpty())
        return;
    m_nextRun.stop();
    m_uRunCount = 0;
    m_topLevel.reset(nullptr);
}

void ConfigItemTestObject::updateWindow()
{
    ChildWindowTestObject *pWindow = window();
    if (!pWindow)
        return;
    if (ConfigureTestObject *pDialog = configureDialog())
        pDialog->updateFromItem();
    pWindow->m_strStartDate = startText();
    pWindow->m_strStopDate = m_tEnd.toString(TimeFormat);
    pWindow->m_strDuration = durationText();
    pWindow->m_strRunCount = QString::number(m_uRunCount);
}

QString ConfigItemTestObject::startText() const
{
    return m_tStart.toString(TimeFormat);
}

QString ConfigItemTestObject::durationText() const
{
    // Format 'g' keeps six significant digits, so 1234567 ms gives "1234.57", and from a million
    // seconds on the text has an exponent.
    return QString::number(double(float(m_iDuration) / 1000.0f), 'g');
}

// ----------------------------------------------------------- custom dialogs

DialogTestDialog *ConfigItemTestObject::createCustomDialog(Test *pTest, QString strHeader, QString strText)
{
    auto *pDialog = new DialogTestDialog(window(), pTest, strHeader, strText, QStringList());
    // The dialog is returned to the script, whose garbage collector could otherwise delete it. It
    // belongs to the item, which removes it in deleteCustomDialogs().
    QJSEngine::setObjectOwnership(pDialog, QJSEngine::CppOwnership);
    m_lCustomDialogs.append(pDialog);
    pDialog->show();
    return pDialog;
}

void ConfigItemTestObject::deleteCustomDialogs()
{
    // Works on a copy with the member already empty, so a nested call finds nothing to delete
    // twice. A dialog that is already gone is a null entry, and deleting null does nothing.
    const QList<QPointer<DialogTestDialog>> lDialogs = m_lCustomDialogs;
    m_lCustomDialogs.clear();
    for (const QPointer<DialogTestDialog> &pDialog : lDialogs)
        delete pDialog.data();
}

QString ConfigItemTestObject::generateHtmlReport()
{
    if (ChildWindowTestObject *pWindow = window())
        return pWindow->generateHtmlReport();
    // Refused, and said why.
    return TestReport(nullptr, this).generateHtmlReport();
}

uint ConfigItemTestObject::getRepeatCount()
{
    return m_uRepeatCount;
}

uint ConfigItemTestObject::getRemainingCount()
{
    // The current run is already counted: during run 2 of 5 this gives 3.
    return m_uRepeatCount - m_uRunCount;
}

void ConfigItemTestObject::setRepeatCount(uint uRepeatCount)
{
    // 0 stands for practically endless repetition, and getRepeatCount() then returns 4294967295,
    // not 0.
    m_uRepeatCount = uRepeatCount == 0 ? 0xFFFFFFFFu : uRepeatCount;
}

// ---------------------------------------------------------------- messages

void ConfigItemTestObject::receiveCommand(const Message &mMsg)
{
    if (ChildWindowScript *pWindow = scriptWindow())
        pWindow->post(ScriptInbox::KindCommand, mMsg);
}

void ConfigItemTestObject::receiveMessages(const MessageBatch &vMessages)
{
    if (!m_bActive)
        return;
    // The tests and the script take them from the window's inbox; without a
    // window there is no script and no test.
    if (ChildWindowScript *pWindow = scriptWindow())
        pWindow->post(ScriptInbox::KindMessage, vMessages);
}

void ConfigItemTestObject::receiveResponse(const Message &mMsg)
{
    if (ChildWindowScript *pWindow = scriptWindow())
        pWindow->post(ScriptInbox::KindResponse, mMsg);
}

ChildWindowScript *ConfigItemTestObject::scriptWindow() const
{
    // Null while the item is inactive, so commands and responses arriving then are dropped.
    return m_bActive ? qobject_cast<ChildWindowScript *>(m_pChildWindow) : nullptr;
}

void ConfigItemTestObject::handleInbox(ScriptInbox::Kind eKind, const MessageBatch &vMessages)
{
    for (const Message &mMsg : vMessages) {
        // Checked for each message, because handling the one before may have run script that
        // deactivated the item or closed its window.
        if (!m_bActive || !m_pChildWindow)
            return;
        switch (eKind) {
        case ScriptInbox::KindCommand:
            m_pChildWindow->processCommand(mMsg);
            break;
        case ScriptInbox::KindMessage:
            // The tests see a message before the window does. They may run script on it, hence the
            // second look at the window. Responses go to the window alone, through the same
            // processMessage().
            m_topLevel.processMessage(mMsg);
            if (m_pChildWindow)
                m_pChildWindow->processMessage(mMsg);
            break;
        case ScriptInbox::KindResponse:
            m_pChildWindow->processMessage(mMsg);
            break;
        }
    }
}

void ConfigItemTestObject::processCommand(const Message &mMsg)
{
    // This slot and the two below do nothing, as the item's traffic is handled in handleInbox().
    Q_UNUSED(mMsg)
}

void ConfigItemTestObject::processMessages(const MessageBatch &vMessages)
{
    Q_UNUSED(vMessages)
}

void ConfigItemTestObject::processResponse(const Message &mMsg)
{
    Q_UNUSED(mMsg)
}
