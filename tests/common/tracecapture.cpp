/*
 * Installs a process-wide message handler that stores each line in the newest capture and passes
 * some on. Captures form a stack linked by m_previousActive, so they must be destroyed in reverse
 * order of creation. s_activeMutex guards the stack and m_mutex the lines of one capture; where
 * both are needed, s_activeMutex is taken first.
 */
#include "common/tracecapture.h"

#include <QMutexLocker>
#include <QTest>

#include <algorithm>

namespace {

// The innermost capture gets the lines; a nested capture forwards nothing twice.
QBasicMutex s_activeMutex;
TraceCapture *s_pActive = nullptr;

} // namespace

TraceCapture::TraceCapture()
    : m_bForward(qEnvironmentVariableIsSet("NORVEX_TEST_TRACE"))
{
    QMutexLocker locker(&s_activeMutex);
    m_pPrevious = qInstallMessageHandler(&TraceCapture::handler);
    // A nested capture finds this class's handler already installed and takes over the outer
    // capture's target; forwarding to m_pPrevious would make the handler call itself without end.
    m_pForwardTo = (m_pPrevious == &TraceCapture::handler && s_pActive) ? s_pActive->m_pForwardTo : m_pPrevious;
    m_previousActive = s_pActive;
    s_pActive = this;
}

TraceCapture::~TraceCapture()
{
    QMutexLocker locker(&s_activeMutex);
    qInstallMessageHandler(m_pPrevious);
    s_pActive = m_previousActive;
}

void TraceCapture::handler(QtMsgType eType, const QMessageLogContext &context, const QString &strMsg)
{
    QtMessageHandler pForward = nullptr;
    {
        QMutexLocker locker(&s_activeMutex);
        TraceCapture *pCapture = s_pActive;
        if (!pCapture)
            return;
        {
            // s_activeMutex is still held, so the capture's destructor, which needs it too, cannot
            // finish during the append.
            QMutexLocker lineLocker(&pCapture->m_mutex);
            pCapture->m_lLines.append(strMsg);
        }
        if (pCapture->m_bForward || (eType != QtDebugMsg && eType != QtInfoMsg))
            pForward = pCapture->m_pForwardTo;
    }
    // Called with no lock held, so a slow target does not hold up the lines of other threads.
    if (pForward)
        pForward(eType, context, strMsg);
}

QStringList TraceCapture::lines() const
{
    QMutexLocker locker(&m_mutex);
    return m_lLines;
}

QStringList TraceCapture::linesContaining(const QString &strText) const
{
    QMutexLocker locker(&m_mutex);
    QStringList lResult;
    for (const QString &strLine : m_lLines) {
        if (strLine.contains(strText))
            lResult.append(strLine);
    }
    return lResult;
}

bool TraceCapture::contains(const QString &strText) const
{
    return !linesContaining(strText).isEmpty();
}

int TraceCapture::count(const QString &strText) const
{
    // Counts lines, not occurrences: a line that holds the text twice counts once.
    return int(linesContaining(strText).size());
}

int TraceCapture::countBadValue(const QString &strReport) const
{
    // Splits the report around the place of the range: "Speed: invalid value x, using 5" gives the
    // head "Speed: invalid value x (allowed " and the tail ", using 5", which match "Speed:
    // invalid value x (allowed 1..9), using 5".
    const QString strHead = strReport.section(QStringLiteral(", using "), 0, 0) + QStringLiteral(" (allowed ");
    const QString strTail = QStringLiteral(", using ") + strReport.section(QStringLiteral(", using "), 1);
    const QStringList lLines = linesContaining(strHead);
    return int(std::count_if(lLines.cbegin(), lLines.cend(),
                             [&strTail](const QString &strLine) { return strLine.endsWith(strTail); }));
}

bool TraceCapture::waitFor(const QString &strText, int iTimeoutMs) const
{
    return QTest::qWaitFor([&] { return contains(strText); }, iTimeoutMs);
}

void TraceCapture::clear()
{
    QMutexLocker locker(&m_mutex);
    m_lLines.clear();
}
