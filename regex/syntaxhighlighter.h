#pragma once

#include "regex/highlightrule.h"

#include <QList>
#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

class QTextBlock;
class QTextDocument;

// Colours the lines of a log or trace viewer by the rules of its item. Made on
// the view's document at every connect; reads the rules once. GUI thread only.
class SyntaxHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT

public:
    SyntaxHighlighter(QTextDocument *parent, QString strSettingsFile, QString strSettingsKey);
    ~SyntaxHighlighter() override;

    // Reads the rules of every level that is not switched off (Local, Project,
    // Global), dropping rules with an empty expression. Called by the constructor.
    void readSettings();

    const HighlightRuleList &rules() const { return m_lRules; }

    // The column where matching starts in a line: behind the time text, that is
    // at the first ":  " of the line, or 0 when the line has none.
    static int startColumn(const QString &strText);

    // While deferred, a block that changes is only marked as pending; a view
    // colours the pending blocks it shows with highlightPending. Lines put into a
    // view faster than anyone can read them are so coloured only when seen.
    void setDeferred(bool bDeferred) { m_bDeferred = bDeferred; }
    bool isDeferred() const { return m_bDeferred; }
    static bool isPending(const QTextBlock &block);
    // Colours the block if it is pending.
    void highlightPending(const QTextBlock &block);

protected:
    void highlightBlock(const QString &strText) override;

private:
    QString m_strSettingsFile;
    QString m_strSettingsKey;
    bool m_bDeferred = false;
    HighlightRuleList m_lRules;
    // One compiled expression and one format (font, foreground, background) per rule.
    QList<QRegularExpression> m_lExpressions;
    QList<QTextCharFormat> m_lFormats;
};
