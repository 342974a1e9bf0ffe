#pragma once

#include "common/deadline.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Records the trace lines (qDebug, qInfo, qWarning, ...) written by any thread while
// it lives, and restores the previous message handler when it goes. Warnings and
// worse still reach the previous handler (so QTest sees them); debug and info lines
// too when the environment variable NORVEX_TEST_TRACE is set.
class TraceCapture
{
public:
    TraceCapture();
    ~TraceCapture();
    TraceCapture(const TraceCapture &) = delete;
    TraceCapture &operator=(const TraceCapture &) = delete;

    QStringList lines() const;
    // Lines that contain the text.
    QStringList linesContaining(const QString &strText) const;
    bool contains(const QString &strText) const;
    int count(const QString &strText) const;
    // Reports of a bad setting, given as "<key>: invalid value <text>, using
    // <default>"; the report itself also names the allowed range.
    int countBadValue(const QString &strReport) const;
    // Processes events until a line containing the text was recorded.
    bool waitFor(const QString &strText, int iTimeoutMs = testDeadlineMs()) const;
    void clear();

private:
    static void handler(QtMsgType eType, const QMessageLogContext &context, const QString &strMsg);

    mutable QMutex m_mutex;
    QStringList m_lLines;
    QtMessageHandler m_pPrevious = nullptr;
    // The first handler below every capture.
    QtMessageHandler m_pForwardTo = nullptr;
    bool m_bForward = false;
    TraceCapture *m_previousActive = nullptr;
};
