#include "viewers/plaintextedit.h"

#include "configview/childwindow.h"

#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QRegularExpression>

PlainTextEdit::PlainTextEdit(ChildWindow *pChildWindow, bool bTerminalMode)
    : QPlainTextEdit(nullptr)
    , m_pChildWindow(pChildWindow)
    , m_bTerminalMode(bTerminalMode)
{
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
        const qsizetype iBlocks = bEmpty ? 0 : pDocument->blockCount();
        const qsizetype iDrop = iBlocks + iLines - iLimit;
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

void PlainTextEdit::keyPressEvent(QKeyEvent *event)
{
    if (!m_bTerminalMode) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    const bool bReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;

    if (m_bLineInput) {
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
    if (m_bEchoMode && strKey != m_strLineDelimiterSend)
        QPlainTextEdit::keyPressEvent(event);
}

void PlainTextEdit::focusInEvent(QFocusEvent *event)
{
    // The window marks its tree entry and takes the focus event itself.
    if (m_pChildWindow)
        m_pChildWindow->selectProjectTreeItem(event);
}
