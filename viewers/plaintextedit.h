#pragma once

#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <QTimer>

class ChildWindow;
class SyntaxHighlighter;

// The text widget of the log viewer, trace viewer and terminal windows. With the
// keyboard focus it marks its window's entry in the project tree. In terminal
// mode it turns key presses into text for the terminal: key by key (character
// mode) or a block of lines when Return is pressed (line mode), handed on
// through keyPressed. GUI thread.
class PlainTextEdit : public QPlainTextEdit
{
    Q_OBJECT

public:
    PlainTextEdit(ChildWindow *pChildWindow, bool bTerminalMode);
    ~PlainTextEdit() override;

    // Appends a text as new paragraphs.
    virtual void appendParagraphs(const QString &strText);

    // Appends iLines lines (the text holds them separated by line feeds), first
    // dropping the oldest lines that would pass the document's block limit.
    // The document would drop them itself, but block by block, laying out each;
    // here they go in one cut.
    void appendLines(const QString &strText, qsizetype iLines);

    // Appends a text of lines separated by line feeds, ending as one appendLines
    // of it would, but in slices: as many as fit a short time go in at once, the
    // rest on the next passes of the event loop, so a large refresh never holds
    // the loop. Lines the block limit would drop are never put in. A later text
    // queues behind what is still pending.
    void appendLinesSliced(const QString &strText);
    // Lines still waiting for a pass of the event loop.
    qsizetype pendingLines() const { return m_iPendingLines; }
    // Drops the pending lines and empties the view.
    void clearLines();
    // The highlighter of the view's document: the slices before the last of a
    // sliced append are coloured only when they are shown.
    void setHighlighter(SyntaxHighlighter *pHighlighter);

Q_SIGNALS:
    void keyPressed(QString key);

protected:
    void appendPendingSlices();

    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

public:
    ChildWindow *m_pChildWindow;
    bool m_bTerminalMode;
    bool m_bEchoMode = false;
    bool m_bLineInput = false;
    QString m_strLineDelimiterSend = QStringLiteral("\n");

private:
    QString m_strPending; // lines not yet in the view, from m_iPendingFrom on
    qsizetype m_iPendingFrom = 0;
    qsizetype m_iPendingLines = 0;
    QTimer m_timerSlices;
    QPointer<SyntaxHighlighter> m_pHighlighter;
};
