#pragma once

#include "configview/configitemfeature.h"
#include "script/scriptinbox.h"
#include "testobjects/test.h"
#include "testobjects/testhost.h"
#include "testobjects/testwait.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QPointer>

#include <functional>

class ChildWindowScript;

class ChildWindowTestObject;
class ConfigureTestObject;
class DialogTestDialog;

// The test item: owns the tests its window's script builds (the script sees
// the item as "to"), runs the top-level tests in runs and series of runs,
// feeds them every message that arrives, keeps the event record and the
// verdicts, and sends trace lines along its arrows. GUI thread only.
class ConfigItemTestObject : public ConfigItemFeature, public TestHost
{
    Q_OBJECT
    Q_MOC_INCLUDE("testobjects/dialogtestdialog.h")

public:
    // What the window's inbox hands on: the tests and the script take it.
    void handleInbox(ScriptInbox::Kind eKind, const MessageBatch &vMessages);

    ConfigItemTestObject(ConfigScene *pScene, QList<ConfigItem *> *pItems, QString strSettingsFile,
                         QString strSettingsKey);
    ~ConfigItemTestObject() override;

    // Replaces the configure dialog the item makes (ConfigureTestObject); an
    // empty creator restores it.
    using ConfigureDialogCreator = std::function<ConfigureDialog *(ConfigItemTestObject *pItem)>;
    static void setConfigureDialogCreator(ConfigureDialogCreator creator);

    void writeSettings() override;
    void connectSignalFromDevice() override;
    void connectSignalToDevice() override;
    void disconnectSignalFromDevice() override;
    void disconnectSignalToDevice() override;
    void startDevice() override;
    void stopDevice() override;
    void startSimulation() override;
    void stopSimulation() override;

    ChildWindowTestObject *window() const;
    // Null until the dialog is first used, or when a creator made another kind.
    ConfigureTestObject *configureDialog() const;
    // Start of the series as "yyyy.MM.dd hh:mm:ss.zzz"; empty before the first.
    QString startText() const;
    // Seconds from the series start to its end or stop: 1234 ms give "1.234".
    QString durationText() const;
    void appendTestItem(Test *pTest);

    // TestHost
    bool isDeviceStarted() const override { return m_bDeviceStarted; }
    int appendEvent(DetailedEvent event) override;
    void traceState(QString strText) override;
    int testIndex(const Test *pTest) const override;
    void registerTest(Test *pTest) override;
    void adoptTest(Test *pTest) override;
    void appendResult(TestResult result) override { m_lResults.append(result); }
    QTreeWidget *testTree() const override;
    ConfigItem *ownerItem() override { return this; }
    void callScript(QString strCallback, QJSValueList args, QStringList argNames, bool bTrace) override;
    // The unnamed root of the top-level tests starts them unless paused.
    bool acceptsTests() const { return !m_bPaused; }
    bool holdsTests() const { return m_bPaused; }

    Test *m_pRunningTest = nullptr;
    QList<Test *> m_lTests;
    // The top-level tests in order, those started and not yet reported, and
    // the index of the last one started.
    TestSequence<ConfigItemTestObject> m_topLevel{this};
    QList<DetailedEvent> m_lDetailedEvents;
    QList<TestResult> m_lResults;
    QElapsedTimer m_elapsedTimer;
    QDateTime m_tStart;
    QDateTime m_tEnd;
    quint32 m_iDuration = 0;
    // The series ended (its runs done, or stopped): a later stop or a start
    // with nothing left to run keeps its end time and duration.
    bool m_bSeriesEnded = false;
    quint32 m_uRepeatCount = 1;
    quint32 m_uRunCount = 0;
    QString m_strProjectName;
    QString m_strProjectInfo;
    QString m_strTestName;
    QString m_strTestInfo;
    QString m_strTestVersion;
    QString m_strDutName;
    QString m_strDutInfo;
    QString m_strDutVersion;
    QString m_strTesterName;
    quint32 m_uFailedRuns = 0;
    // Opened by the script since the last run start, stop or device start or stop.
    QList<QPointer<DialogTestDialog>> m_lCustomDialogs;
    // After a run with runs left: ends in runAgain() on the next turn of the event loop.
    TestWait m_nextRun;
    // From a run's start to its verdict or a stop: only then do reports count.
    bool m_bRunOpen = false;
    // Changes whenever a run starts, ends or is stopped, so that code that ran
    // a test's script (which may wait, and stop or end the run meanwhile)
    // sees whether the run it worked for still goes on.
    quint32 m_uRunSerial = 0;
    // From pause() to resume(), stop() or start(): no test starts.
    bool m_bPaused = false;

Q_SIGNALS:
    void runAgain();

public Q_SLOTS:
    void receiveCommand(const Message &mMsg) override;
    void receiveMessages(const MessageBatch &vMessages) override;
    void receiveResponse(const Message &mMsg) override;
    void processCommand(const Message &mMsg) override;
    void processMessages(const MessageBatch &vMessages) override;
    void processResponse(const Message &mMsg) override;
    void slotTestState(Test *pTest, int iState);
    void setRunningTest(Test *pTest) override { m_pRunningTest = pTest; }
    Test *createInvisibleTest(QString strTestName, QString strTestFunction, uint uTimeout = 0,
                              uint uRepeatCount = 1);
    Test *createTest(QString strTestName, QString strTestFunction, uint uTimeout = 0, uint uRepeatCount = 1);
    Test *createTest(Test *pParent, QString strTestName, QString strTestFunction, uint uTimeout = 0,
                     uint uRepeatCount = 1);
    Test *getRunningTest() const override { return m_pRunningTest; }
    Test *getTest(int iIndex);
    void start();
    void stop();
    void pause();
    void resume();
    void prepareRestart();
    // "" once written, else why no report was made (also in the log).
    QString generateHtmlReport();
    uint getRepeatCount();
    uint getRemainingCount();
    void setRepeatCount(uint uRepeatCount);
    QString getTestName(int iTestIndex);
    QString getTestName();
    // The report header texts, kept here only.
    QString getProjectName() { return m_strProjectName; }
    void setProjectName(QString strProjectName) { m_strProjectName = strProjectName; }
    QString getProjectInfo() { return m_strProjectInfo; }
    void setProjectInfo(QString strProjectInfo) { m_strProjectInfo = strProjectInfo; }
    void setTestName(QString strTestName) { m_strTestName = strTestName; }
    QString getTestInfo() { return m_strTestInfo; }
    void setTestInfo(QString strTestInfo) { m_strTestInfo = strTestInfo; }
    QString getTestVersion() { return m_strTestVersion; }
    void setTestVersion(QString strTestVersion) { m_strTestVersion = strTestVersion; }
    QString getDutName() { return m_strDutName; }
    void setDutName(QString strDutName) { m_strDutName = strDutName; }
    QString getDutInfo() { return m_strDutInfo; }
    void setDutInfo(QString strDutInfo) { m_strDutInfo = strDutInfo; }
    QString getDutVersion() { return m_strDutVersion; }
    void setDutVersion(QString strDutVersion) { m_strDutVersion = strDutVersion; }
    QString getTesterName() { return m_strTesterName; }
    void setTesterName(QString strTesterName) { m_strTesterName = strTesterName; }
    DialogTestDialog *createCustomDialog(Test *pTest, QString strHeader, QString strText = QString());
    void trace(QString strText) override;

protected:
    ConfigureDialog *createConfigureDialog() override;
    void openItemWindow() override;
    void addToolBarActions(QToolBar *pToolBar, const QString &strTitle) override;

private:
    ChildWindowScript *scriptWindow() const;
    Test *makeTest(Test *pParent, bool bVisible, const QString &strName, const QString &strFunction, uint uTimeout,
                   uint uRepeatCount);
    int appendItemEvent(const QString &strEvent, const QString &strMessage, quint8 eState = 0);
    void endSeries(const QString &strMessage, const QString &strTrace, bool bCallback);
    // The end time and duration of the series, taken once at its end.
    void markSeriesEnd();
    // Goes on with the walk of the top-level tests; gives the run its verdict
    // when the last test has ended.
    void continueRun(Qt::ConnectionType eConnection);
    void closeRun();
    void updateWindow();
    void deleteTests();
    void deleteCustomDialogs();
    void sendTrace(const QString &strText, const QString &strMetadata);
};
