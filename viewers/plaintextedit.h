#pragma once

#include <QPlainTextEdit>
#include <QString>

class ChildWindow;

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

Q_SIGNALS:
    void keyPressed(QString key);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

public:
    ChildWindow *m_pChildWindow;
    bool m_bTerminalMode;
    bool m_bEchoMode = false;
    bool m_bLineInput = false;
    QString m_strLineDelimiterSend = QStringLiteral("\n");
};
