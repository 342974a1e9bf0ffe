#pragma once

#include "testobjects/testrecords.h"

#include <QJSValue>
#include <QString>
#include <QStringList>

class ConfigItem;
class QTreeWidget;
class Test;

// What tests and conditions need of the item that owns them: the event record,
// trace lines, the device phase, the list of all tests, the test tree and the
// calls into the script. The test item implements it; the engine's tests use
// a small stand-in. GUI thread only.
class TestHost
{
public:
    virtual ~TestHost() = default;

    // Conditions change state and tests run only while the device is started.
    virtual bool isDeviceStarted() const = 0;
    // Stamps and stores an event; returns its index.
    virtual int appendEvent(DetailedEvent event) = 0;
    // A trace line ("trace") and a run-control line ("trace, donotcut").
    virtual void trace(QString strText) = 0;
    virtual void traceState(QString strText) = 0;
    virtual void setRunningTest(Test *pTest) = 0;
    virtual Test *getRunningTest() const = 0;
    // Position in the list of all tests; -1 when absent.
    virtual int testIndex(const Test *pTest) const = 0;
    // Adds a test made by the engine itself (a link) to the list of all tests.
    virtual void registerTest(Test *pTest) = 0;
    // A top-level test becomes another test's sub test.
    virtual void adoptTest(Test *pTest) = 0;
    // Verdicts of top-level tests.
    virtual void appendResult(TestResult result) = 0;
    // The tree the rows of top-level tests go into; null without a window.
    virtual QTreeWidget *testTree() const = 0;
    // The item the tree rows name as their owner; may be null.
    virtual ConfigItem *ownerItem() = 0;
    // Calls a script function of the window's script.
    virtual void callScript(QString strCallback, QJSValueList args, QStringList argNames, bool bTrace) = 0;
};
