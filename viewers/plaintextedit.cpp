/*
 * Feeds large texts into the view in slices that share one pending string, a start offset and a
 * line count. appendLinesSliced() queues and trims the text, appendPendingSlices() moves it into
 * the document through appendLines() and re-arms a timer while lines remain, and clearLines()
 * resets that state. With a highlighter set, paintEvent() colours deferred blocks as they come
 * into view. Separately, key presses in terminal mode become keyPressed signals.
 */
#include "viewers/plaintextedit.h"

#include "configview/childwindow.h"
#include "regex/syntaxhighlighter.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {
// Lines of one slice, and the time after which the rest waits for the next pass
// of the event loop.
constexpr qsizetype kSliceLines = 256;
constexpr qint64 kSliceBudgetNs = 16 * 1000 * 1000;
} // namespace

PlainTextEdit::PlainTextEdit(ChildWindow *pChildWindow, bool bTerminalMode)
    : QPlainTextEdit(nullptr)
    , m_pChildWindow(pChildWindow)
    , m_bTerminalMode(bTerminalMode)
{
    m_timerSlices.setSingleShot(true);
    m_timerSlices.setInterval(0);
    connect(&m_timerSlices, &QTimer::timeout, this, &PlainTextEdit::appendPendingSlices);
}

PlainTextEdit::~PlainTextEdit() = default;

void PlainTextEdit::appendParagraphs(const QString &strText)
{
    appendPlainText(strText);
}

void PlainTextEdit::appendLines(const QString &strText, qsizetype iLines)
{
    QTextDocument *pDocument = document();
    const int iLimit = pDocument->maximumBlockCount();
    const bool bEmpty = pDocument->isEmpty();
    if (iLimit > 0) {
        // An empty document still reports one block, which must not count as a line.
        const qsizetype iBlocks = bEmpty ? 0 : pDocument->blockCount();
        const qsizetype iDrop = iBlocks + iLines - iLimit;
        // With a limit of 100, 90 blocks and 30 new lines, iDrop is 20 and the cut ends where
        // block 20 starts. When iDrop reaches the block count there is no block to cut up to, so
        // the whole view is cleared.
        if (iDrop >= iBlocks && iBlocks > 0) {
            clear();
        } else if (iDrop > 0) {
            QTextCursor cursor(pDocument);
            cursor.setPosition(pDocument->findBlockByNumber(int(iDrop)).position(), QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
    }
    appendParagraphs(strText);
}

void PlainTextEdit::appendLinesSliced(const QString &strText)
{
    if (m_iPendingLines > 0) {
        // The part before m_iPendingFrom is already in the view or was skipped. The pending text
        // has no final line feed, so one must separate it from the new text.
        m_strPending.remove(0, m_iPendingFrom);
        m_strPending += u'\n';
        m_strPending += strText;
    } else {
        m_strPending = strText;
    }
    m_iPendingFrom = 0;
    m_iPendingLines += strText.count(u'\n') + 1;
    // The view would keep only the newest lines of all that is pending.
    const int iLimit = document()->maximumBlockCount();
    if (iLimit > 0) {
        for (; m_iPendingLines > iLimit; --m_iPendingLines)
            m_iPendingFrom = m_strPending.indexOf(u'\n', m_iPendingFrom) + 1;
    }
    appendPendingSlices();
}

void PlainTextEdit::appendPendingSlices()
{
    QElapsedTimer timer;
    timer.start();
    while (m_iPendingLines > 0) {
        qsizetype iEnd = m_iPendingFrom;
        qsizetype iLines = 0;
        // Stops one line short of the end, so the final line is left to the last-slice branch,
        // which expects no closing line feed. 600 pending lines go in as 256, 256 and 88.
        while (iLines < kSliceLines && iLines < m_iPendingLines - 1) {
            iEnd = m_strPending.indexOf(u'\n', iEnd) + 1;
            ++iLines;
        }
        if (iLines == m_iPendingLines - 1) {
            // The last slice: the rest of the text, without a line feed at its end.
            appendLines(m_strPending.sliced(m_iPendingFrom), m_iPendingLines);
            m_iPendingLines = 0;
            break;
        }
        {
            // More lines follow: these are coloured when they are shown.
            const bool bDefer = m_pHighlighter && !m_pHighlighter->isDeferred();
            // Switched back only if it was switched on here, so a highlighter that was already
            // deferred stays so.
            if (bDefer)
                m_pHighlighter->setDeferred(true);
            appendLines(m_strPending.sliced(m_iPendingFrom, iEnd - 1 - m_iPendingFrom), iLines);
            if (bDefer)
                m_pHighlighter->setDeferred(false);
        }
        m_iPendingFrom = iEnd;
        m_iPendingLines -= iLines;
        // Checked after a slice, so a pass makes progress even when one slice exceeds the budget.
        if (timer.nsecsElapsed() >= kSliceBudgetNs)
            break;
    }
    if (m_iPendingLines > 0) {
        m_timerSlices.start();
    } else {
        m_strPending.clear();
        m_iPendingFrom = 0;
    }
}

void PlainTextEdit::setHighlighter(SyntaxHighlighter *pHighlighter)
{
    m_pHighlighter = pHighlighter;
}

void PlainTextEdit::clearLines()
{
    m_timerSlices.stop();
    m_strPending.clear();
    m_iPendingFrom = 0;
    m_iPendingLines = 0;
    clear();
}

void PlainTextEdit::keyPressEvent(QKeyEvent *event)
{
    if (!m_bTerminalMode) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    const bool bReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;

    if (m_bLineInput) {
        // The base class handles Return first, so the text read below includes its line break. Two
        // typed lines "ab" and "cd" are then sent as two signals, each with the delimiter added.
        QPlainTextEdit::keyPressEvent(event);
        if (!bReturn)
            return;
        static const QRegularExpression s_reFinalLineFeed(QStringLiteral("\n$"));
        QString strText = toPlainText();
        strText.replace(s_reFinalLineFeed, QString());
        const QStringList lLines = strText.split(u'\n');
        for (const QString &strLine : lLines)
            Q_EMIT keyPressed(strLine + m_strLineDelimiterSend);
        clear();
        return;
    }

    // Keys that produce no text (modifiers, arrows) send nothing.
    QString strKey;
    if (bReturn)
        strKey = m_strLineDelimiterSend;
    else if (!event->text().isEmpty())
        strKey = event->text();
    if (!strKey.isNull())
        Q_EMIT keyPressed(strKey);
    // The base class call is what makes typed text appear here; the send delimiter is emitted but
    // not echoed.
    if (m_bEchoMode && strKey != m_strLineDelimiterSend)
        QPlainTextEdit::keyPressEvent(event);
}

void PlainTextEdit::paintEvent(QPaintEvent *event)
{
    if (m_pHighlighter) {
        // Colouring must come before the base class paints. It stops at the first block that
        // starts below the viewport, so blocks further down stay pending.
        const qreal dBottom = viewport()->height();
        for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
            if (blockBoundingGeometry(block).translated(contentOffset()).top() > dBottom)
                break;
            m_pHighlighter->highlightPending(block);
        }
    }
    QPlainTextEdit::paintEvent(event);
}

void PlainTextEdit::focusInEvent(QFocusEvent *event)
{
    // The window marks its tree entry and takes the focus event itself.
    if (m_pChildWindow)
        m_pChildWindow->selectProjectTreeItem(event);
}
