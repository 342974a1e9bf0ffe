/*
 * Records what a Test reports through the TestHost interface in plain public lists, which a check
 * can read without a project or a window. Tests are made with createTest() and createSubTest(),
 * which enter them in m_lTests, the list testIndex() looks them up in. Only tests in m_lTopLevel
 * are deleted by clear(), so that list decides ownership. Events and calls stay in the order they
 * arrive, and m_fnOnCall lets a check act while a script call is still running.
 */
#pragma once

// A test host without item or window: keeps the events, traces, results and
// script calls the engine hands it, and can make tree rows in a tree of its own.

#include "testobjects/test.h"
#include "testobjects/testhost.h"

#include <QElapsedTimer>
#include <QTreeWidget>

#include <functional>

class TestHostStub : public TestHost
{
public:
    // Deletes the tests in the body, while m_tree and the lists still exist; members are destroyed
    // only afterwards.
    ~TestHostStub() override { clear(); }

    bool isDeviceStarted() const override { return m_bStarted; }
    int appendEvent(DetailedEvent event) override
    {
        m_lEvents.append(event);
        // The position of the event just added, so the first event gets 0.
        return int(m_lEvents.size() - 1);
    }
    void trace(QString strText) override { m_lTraces.append(strText); }
    void traceState(QString strText) override { m_lStateTraces.append(strText); }
    void setRunningTest(Test *pTest) override { m_pRunning = pTest; }
    Test *getRunningTest() const override { return m_pRunning; }
    int testIndex(const Test *pTest) const override { return int(m_lTests.indexOf(const_cast<Test *>(pTest))); }
    void registerTest(Test *pTest) override { m_lTests.append(pTest); }
    // Takes the test out of the deletion list only. It stays in m_lTests and keeps its index.
    void adoptTest(Test *pTest) override { m_lTopLevel.removeAll(pTest); }
    void appendResult(TestResult result) override { m_lResults.append(result); }
    QTreeWidget *testTree() const override { return const_cast<QTreeWidget *>(&m_tree); }
    ConfigItem *ownerItem() override { return nullptr; }
    void callScript(QString strCallback, QJSValueList args, QStringList argNames, bool) override
    {
        QStringList l;
        // A missing name becomes an empty string through value(i). One argument 5 named n, passed
        // to cb, is kept as "cb(n=5)".
        for (qsizetype i = 0; i < args.size(); ++i)
            l.append(argNames.value(i) + QLatin1Char('=') + args.at(i).toString());
        m_lCalls.append(strCallback + QLatin1Char('(') + l.join(QLatin1Char(',')) + QLatin1Char(')'));
        // Runs after the call was recorded, so the function already finds it in m_lCalls. Without
        // arguments it gets 0.
        if (m_fnOnCall)
            m_fnOnCall(strCallback, args.value(0).toInt());
    }

    // A top-level test (with a row when bVisible) owned by the stub.
    Test *createTest(const QString &strName, uint uTimeout = 0, uint uRepeatCount = 1, bool bVisible = true)
    {
        auto *pTest = new Test(this, nullptr, bVisible, strName, QString(), strName, uTimeout, uRepeatCount);
        m_lTests.append(pTest);
        m_lTopLevel.append(pTest);
        if (bVisible)
            pTest->makeTreeItem(false);
        return pTest;
    }
    Test *createSubTest(Test *pParent, const QString &strName, uint uTimeout = 0)
    {
        auto *pTest = new Test(this, pParent, true, strName, QString(), strName, uTimeout, 1);
        // Not entered in m_lTopLevel, so clear() does not delete a sub test itself.
        m_lTests.append(pTest);
        pTest->makeTreeItem(false);
        return pTest;
    }
    void clear()
    {
        qDeleteAll(m_lTopLevel);
        m_lTopLevel.clear();
        m_lTests.clear();
    }

    // "<name>: <event>" of every event.
    QStringList eventTexts() const
    {
        QStringList l;
        for (const DetailedEvent &e : m_lEvents)
            l.append(e.m_strTestName + QStringLiteral(": ") + e.m_strTestEvent);
        return l;
    }

    static Message message(const QString &strPayload, const QString &strMetadata = QString())
    {
        return Message(QStringLiteral("dev"), QString(), QDateTime::currentDateTime(), strPayload, strMetadata);
    }

    bool m_bStarted = true;
    QList<DetailedEvent> m_lEvents;
    QStringList m_lTraces;
    QStringList m_lStateTraces;
    QList<TestResult> m_lResults;
    QList<Test *> m_lTests;
    QList<Test *> m_lTopLevel;
    QStringList m_lCalls;
    Test *m_pRunning = nullptr;
    std::function<void(const QString &, int)> m_fnOnCall;
    QTreeWidget m_tree;
};
