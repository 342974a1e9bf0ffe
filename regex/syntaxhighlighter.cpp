/*
 * Colours text blocks by rules loaded from a settings item. readSettings fills three lists that
 * share one index: rule, compiled expression and format. highlightBlock, which Qt calls for
 * changed blocks, walks them in order; the first matching rule colours the whole line, later ones
 * just their matched parts. While deferred it leaves a marker on the block instead, and
 * highlightPending colours the block once deferral is off.
 */
#include "regex/syntaxhighlighter.h"
#include "regex/regexlog.h"

#include "regex/highlightrulestore.h"

#include <QDebug>
#include <QTextBlock>
#include <QTextDocument>

namespace {
// The mark of a block changed while the highlighter was deferred.
class PendingHighlight : public QTextBlockUserData
{
};
} // namespace

SyntaxHighlighter::SyntaxHighlighter(QTextDocument *parent, QString strSettingsFile, QString strSettingsKey)
    : QSyntaxHighlighter(parent)
    , m_strSettingsFile(strSettingsFile)
    , m_strSettingsKey(strSettingsKey)
{
    readSettings();
}

SyntaxHighlighter::~SyntaxHighlighter() = default;

void SyntaxHighlighter::readSettings()
{
    qCDebug(lcRegex).noquote() << "SyntaxHighlighter::readSettings: m_strSettingsFile= " + m_strSettingsFile
                              + " m_strSettingsKey= " + m_strSettingsKey;
    m_lRules.clear();
    m_lExpressions.clear();
    m_lFormats.clear();
    HighlightRuleStore store(m_strSettingsFile, m_strSettingsKey);
    store.resolve();
    qCDebug(lcRegex).noquote() << "SyntaxHighlighter::readSettings: strConfigItem= " + store.itemName();
    // Without an item name the lists stay empty, and highlightBlock then returns at once.
    if (store.itemName().isEmpty())
        return;
    // The Local store alone: with Local in Synch it holds the whole table.
    const HighlightRuleList lRules = store.loadLocalRules();
    qCDebug(lcRegex).noquote() << "SyntaxHighlighter::readSettings: received_rows: " + QString::number(lRules.size());
    for (const HighlightRule &rule : lRules) {
        // Skipped before the three appends, so the lists keep the same index. An empty expression
        // would match every line and, as the first match, set its background.
        if (rule.m_strExpression.isEmpty())
            continue;
        m_lRules.append(rule);
        m_lExpressions.append(QRegularExpression(rule.m_strExpression));
        QTextCharFormat format;
        if (rule.m_bHasFont)
            format.setFont(rule.m_font, QTextCharFormat::FontPropertiesAll);
        format.setForeground(QBrush(rule.m_colorForeground));
        format.setBackground(QBrush(rule.m_colorBackground));
        m_lFormats.append(format);
        qCDebug(lcRegex).noquote().nospace() << "SyntaxHighlighter::readSettings: Expression:" << rule.m_strExpression
                                     << " Font: " << rule.m_font.toString()
                                     << " FGColor:" << rule.m_colorForeground.name(QColor::HexArgb)
                                     << " BGColor:" << rule.m_colorBackground.name(QColor::HexArgb);
    }
}

// The column is that of the colon itself: "12:00:01:  text" gives 8, so the separator still
// belongs to the searched part.
int SyntaxHighlighter::startColumn(const QString &strText)
{
    const qsizetype iColumn = strText.indexOf(QLatin1String(":  "));
    return iColumn < 0 ? 0 : int(iColumn);
}

bool SyntaxHighlighter::isPending(const QTextBlock &block)
{
    return dynamic_cast<PendingHighlight *>(block.userData()) != nullptr;
}

// While deferred, highlightBlock would just mark the block again, so nothing is done. Otherwise
// the rehighlight runs highlightBlock, which removes the mark.
void SyntaxHighlighter::highlightPending(const QTextBlock &block)
{
    if (!m_bDeferred && isPending(block))
        rehighlightBlock(block);
}

void SyntaxHighlighter::highlightBlock(const QString &strText)
{
    if (m_lRules.isEmpty())
        return;
    if (m_bDeferred) {
        // The block owns its user data and deletes it when it is replaced.
        setCurrentBlockUserData(new PendingHighlight);
        return;
    }
    if (currentBlockUserData())
        setCurrentBlockUserData(nullptr);
    const int iStart = startColumn(strText);
    QTextCharFormat format;
    QTextCharFormat formatLine; // the first matching rule's, over the whole line
    bool bMatched = false;
    for (int i = 0; i < m_lRules.size(); ++i) {
        const QRegularExpression &re = m_lExpressions.at(i);
        if (!re.isValid())
            continue;
        // The offset does not move the start of the subject: "^" still means column 0 and does not
        // match at a later start column.
        QRegularExpressionMatch match = re.match(strText, iStart);
        if (!match.hasMatch())
            continue;
        // The rule's font and foreground on the background of the first rule that
        // matched; a rule without a font keeps the line's.
        if (!bMatched) {
            format = formatLine = m_lFormats.at(i);
            setFormat(0, int(strText.size()), format);
        } else {
            format = m_lFormats.at(i);
            format.setBackground(formatLine.background());
            if (!m_lRules.at(i).m_bHasFont)
                format.setFont(formatLine.font(), QTextCharFormat::FontPropertiesSpecifiedOnly);
        }
        // The length test ends the loop on an empty match, which would otherwise be found again at
        // the same place forever. "a*" on "aab" colours 0 to 2, then matches empty at 2 and stops.
        while (match.hasMatch() && match.capturedLength() > 0) {
            setFormat(int(match.capturedStart()), int(match.capturedLength()), format);
            match = re.match(strText, match.capturedEnd());
        }
        bMatched = true;
    }
}
