#pragma once

#include "core/message.h"
#include "testobjects/testrecords.h"
#include "testobjects/testsequence.h"
#include "testobjects/testwait.h"

#include <QColor>
#include <QDialog>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include <optional>

class TestCondition;
class TestHost;
class TreeWidgetItemCondition;
class TreeWidgetItemTest;

// A result dialog open on a test or condition takes the indices of new events.
class TestEventSink
{
public:
    virtual ~TestEventSink() = default;
    virtual void appendEvent(int iEventIndex) = 0;
};

// One test of a test item: runs its script function, waits for its conditions
// and sub tests, ends with a verdict, repeats or retries in series, and records
// every change of state through its host. A verdict given while it is paused
// (by its script, its conditions or its sub tests) is held and given by the
// resume; a stop drops it. The public slots are the script interface. Owns its
// sub tests, conditions and tree row. GUI thread only.
class Test : public QObject
{
    Q_OBJECT

public:
    Test(TestHost *pTestObject, Test *pParent, bool bVisible, QString strTestName, QString strTestInfo,
         QString strTestFunction, uint uTimeout, uint uRepeatCount, uint uRepeatDelay = 0);
    ~Test() override;

    void cancel();
    void processMessage(const Message &mMsg);
    // A test not yet running takes its selection: ready or inactive.
    void updateActive();
    // Selects or deselects it for the runs to come; the tree's check box calls it.
    void select(bool bSelected);
    void reset(Test *pCaller);
    void changeState(int iState, QString strMessage);
    int showState(QColor color, QString strStateText, QString strMessage);
    void callFunction();
    void callCallback(QString strCallback, QString strArgName, QString strArgValue);
    // Makes the tree row (checked) and hangs it under the parent's row or,
    // for a top-level test, into the host's tree.
    void makeTreeItem(bool bItalic);
    // The names from the top-level ancestor down, joined with ".".
    QString path() const;
    bool isAncestorOf(const Test *pTest) const;
    int appendEvent(const QString &strEvent, const QString &strMessage, const QString &strFile = QString());
    // Its sub tests are started only while it runs.
    bool acceptsTests() const { return m_iState == TS_RUNNING; }
    // Paused: the sub tests not yet started wait for its resume.
    bool holdsTests() const { return m_iState == TS_PAUSED; }
    // Running, or paused in a run: a verdict given now ends this run (when
    // paused, once it is resumed).
    bool isInRun() const { return m_iState == TS_RUNNING || m_iState == TS_PAUSED; }
    // Ends the waits of its series: no further run, no late report.
    void endWaits();
    // A new series of the item: verdicts and run counts begin anew, so the
    // report counts the runs its tables show.
    void clearResults();

    TestHost *m_pTestObject;
    TreeWidgetItemTest *m_pTreeItem = nullptr;
    QPointer<QDialog> m_pDialog;
    Test *m_pParent;
    // The sub tests in creation order (owned), those started in this run and
    // not yet reported, and the index of the last one started.
    TestSequence<Test> m_children{this};
    QString m_strTestName;
    QString m_strTestInfo;
    QString m_strTestFunction;
    QString m_strTestCallback;
    quint32 m_uTimeout;
    quint32 m_uTime = 0;
    quint32 m_uRepeatCount;
    quint32 m_uRepeatDelay;
    quint32 m_uRunCount = 0;
    quint32 m_uTotalRuns = 0;
    quint32 m_uFailedRuns = 0;
    QList<TestResult> m_lResults;
    int m_iState = TS_READY;
    QString m_strResult;
    QTimer m_timer;
    QElapsedTimer m_elapsedTimer;
    bool m_bFaultTolerant = false;
    bool m_bChildFaultTolerant = false;
    bool m_bRetry = false;
    bool m_bBlockingMode = true;
    bool m_bVisible;
    // Selected to run: shown, and set, by the check box of its row.
    bool m_bSelected = true;
    QList<TestCondition *> m_lConditions;
    bool m_bTestsPassed = false;
    bool m_bConditionsPassed = false;
    QMap<QString, QVariant> m_mapParameters;
    // The wait between a series' last verdict and its report; stop() ends it.
    TestWait m_reportWait;
    // Between the runs of a series: ends in runAgain().
    TestWait m_nextRun;
    // The verdict given while paused, which the resume gives; stop and reset drop it.
    struct HeldVerdict
    {
        int iState;
        QString strMessage;
    };
    std::optional<HeldVerdict> m_heldVerdict;

Q_SIGNALS:
    void runAgain();
    void signalTestState(Test *pTest, int iState);

public Q_SLOTS:
    Test *setActive(bool bActive);
    Test *setBlockingMode(bool bBlockingMode);
    Test *setFaultTolerance(bool bFaultTolerant);
    Test *setChildFaultTolerance(bool bFaultTolerant);
    Test *addLink(Test *pLinkTarget, QString strTestName);
    Test *getParent();
    Test *getChild(int testIndex);
    uint getChildCount();
    uint getRepeatCount();
    uint getRemainingCount();
    Test *setRepeatCount(uint uRepeatCount);
    Test *setRepeatCount(uint uRepeatCount, uint uRepeatDelay);
    Test *setRetryCount(uint uRetryCount);
    Test *setRetryCount(uint uRetryCount, uint uRetrayDelay);
    uint getTimeout();
    uint getRemainingTime();
    Test *setTimeout(uint uTimeout);
    int getState();
    QString getTestName();
    QString getTestInfo();
    Test *setTestInfo(QString strTestInfo);
    QString getCallback();
    Test *setCallback(QString strTestCallback);
    QString getFunction();
    Test *setFunction(QString strTestFunction);
    TestCondition *createCondition(uint uTimeout, QString strConditionName);
    TestCondition *createCondition(uint uTimeout, QString strConditionName, QString strRegExpPassed,
                                   QString strRegExpFailed);
    TestCondition *createCondition(uint uTimeout, QString strConditionName, QString strRegExpPassed);
    TestCondition *createDelay(uint uTimeout, QString strConditionName, QString strRegExpDelay);
    TestCondition *createWatchDog(uint uTimeout, QString strConditionName, QString strRegExpWatchDog);
    TestCondition *getCondition(QString strConditionName);
    TestCondition *getCondition(int iConditionIndex);
    QVariant getParameter(QString strParameter);
    Test *setParameter(QString strParameter, QVariant vValue);
    void passed(QString strPassed);
    void failed(QString strFailed);
    uint getTime();
    void storeMarker(QString strText);
    void storeFileMarker(QString strText, QString strFile);
    void addChild(Test *pChild);
    void run();
    void slotTestState(Test *pTest, int iState);
    void slotConditionState(int iState);
    void slotTimeout();
    void slotDialogClosed(QStringList lAnswers);
    void resume();
    void pause();
    void stop();
    void passedConditions(QString strPassed);
    void passedTests(QString strPassed);
    TestCondition *addCondition(TestCondition *pCondition, QString strConditionName);
    void appendConditionItem(TestCondition *pCondition, QString strImage);

private:
    void endRun(int iState, const QString &strMessage, bool bStopTimer);
    void addElapsed();
    void reportSeries();
    TestCondition *appendCondition(TestCondition *pCondition, const QString &strImage);
};

// A condition of a test: judges the messages given to its test by a passed and
// a failed pattern (plain), or passes (delay) or fails (watchdog) when no
// matching message came for its time limit. GUI thread only.
class TestCondition : public QObject
{
    Q_OBJECT

public:
    // Plain condition without patterns.
    TestCondition(Test *pTest, uint uTimeout, QString strConditionName);
    // Delay (bWatchdog false) or watchdog.
    TestCondition(Test *pTest, uint uTimeout, QString strConditionName, QString strRegExp, bool bWatchdog);
    // Plain condition with patterns.
    TestCondition(Test *pTest, uint uTimeout, QString strConditionName, QString strPassed, QString strFailed);
    ~TestCondition() override;

    void start();
    void pause();
    void resume();
    void stop();
    void cancel();
    void reset();
    void processMessage(const Message &mMsg);
    void changeState(int iState, QString strMessage);

    Test *m_pTest;
    TreeWidgetItemCondition *m_pTreeItem = nullptr;
    QPointer<QDialog> m_pDialog;
    QString m_strConditionName;
    QString m_strCallback;
    QString m_strImage;
    quint32 m_uTimeout;
    quint32 m_uTime = 0;
    QString m_strPassed;
    QString m_strFailed;
    QString m_strCapturedText;
    QRegularExpression m_rePassed;
    QRegularExpression m_reFailed;
    QRegularExpression m_reWatch;
    bool m_bDelay = false;
    bool m_bWatchdog = false;
    bool m_bFaultTolerant = false;
    int m_iState = TS_READY;
    QTimer m_timer;
    QElapsedTimer m_elapsedTimer;

Q_SIGNALS:
    void signalConditionState(int iState);

public Q_SLOTS:
    void slotConditionTimeout();
    QString getCallback();
    TestCondition *setCallback(QString strTestCallback);
    int getState();
    TestCondition *setState(bool bPassed, QString strMessage);
    uint getTime();
    QString getCapturedText();
    TestCondition *setExpression(QString strPassed, QString strFailed);
    TestCondition *setExpression(QString strPassed);
    TestCondition *setWatchdogExpression(QString strWatchdog);
    TestCondition *setFaultTolerance(bool bFaultTolerant);

private:
    void init();
    void addElapsed();
    void decide(int iState, const QRegularExpression &re, const QString &strField);
};

