#pragma once

#include <QString>
#include <QtGlobal>

class Test;

// States of tests and conditions, and the two kinds of marker events.
enum TestState {
    TS_INACTIVE = 0,
    TS_READY = 1,
    TS_RUNNING = 2,
    TS_PAUSED = 3,
    TS_PASSED = 4,
    TS_FAILED = 5,
    TS_PASSED_BY_TIMEOUT = 6,
    TS_FAILED_BY_TIMEOUT = 7,
    TS_STOPPED = 8,
    TS_CANCELED = 9,
    TS_MARKER = 11,
    TS_FILEMARKER = 12
};

// A verdict state ends a run and is reported.
inline bool isVerdict(int iState)
{
    return iState >= TS_PASSED && iState <= TS_FAILED_BY_TIMEOUT;
}

// One entry of a test item's event record. The item stamps m_strRealTime and
// m_iTimeStamp when it stores the event.
struct DetailedEvent
{
    Test *m_pTest = nullptr;
    quint32 m_uRun = 0;
    QString m_strRealTime;
    qint64 m_iTimeStamp = 0;
    QString m_strTestName;
    QString m_strTestEvent;
    QString m_strEventMessage;
    QString m_strFile;
    quint8 m_eState = 0;
};

// One verdict: of a test (its index in the item's list of tests) or of a whole
// run (test index -1), with the index of its event.
struct TestResult
{
    qint32 m_iTestIndex = -1;
    qint32 m_iEventIndex = -1;
    qint32 m_iState = TS_INACTIVE;

    bool operator==(const TestResult &other) const
    {
        return m_iTestIndex == other.m_iTestIndex && m_iEventIndex == other.m_iEventIndex
                && m_iState == other.m_iState;
    }
};
