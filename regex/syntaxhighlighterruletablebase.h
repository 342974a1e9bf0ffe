#pragma once

#include "regex/highlightrule.h"
#include "regex/highlightrulestore.h"

#include "ui_syntaxhighlighterruletablebase.h"

#include <QWidget>

// Editor of one viewer item's highlighting rules: one table row per rule (Text,
// Font, FG_Color, BG_Color), in the order the highlighter applies them. Rows carry
// no level: a save gives the whole table to every level in Synch mode. Loads from
// and saves to the rule stores of the item; removing a rule and a font or colour
// choice save at once. When a save would not reach the Local store (Local not in
// Synch, or its rule file cannot be written), the next load would drop every
// change: the table then only shows its rules, and says why. GUI thread only.
class SyntaxHighlighterRuleTableBase : public QWidget
{
    Q_OBJECT

public:
    enum Column { ColumnText = 0, ColumnFont = 1, ColumnForeground = 2, ColumnBackground = 3 };

    SyntaxHighlighterRuleTableBase(QString strSettingsFile, QString strSettingsKey, QWidget *parent = nullptr);
    ~SyntaxHighlighterRuleTableBase() override;

    // Empties the table and loads it from the stores.
    void readSettings();
    // Saves the table into the stores of the levels in Synch mode; a non-empty
    // argument replaces the remembered project file or settings key.
    void writeSettings(QString strSettingsFile, QString strSettingsKey);

    // A rule with that font; rules the buttons add have none until one is chosen.
    void addRule(QString strView, QString strExpression, QFont font, QColor colorForeground, QColor colorBackground);
    void insertRule(int iRow, QString strView, QString strExpression, QFont font, QColor colorForeground,
                    QColor colorBackground);

    // The rules as the table holds them, in row order.
    HighlightRuleList rules() const;
    // The store paths of the last load.
    const HighlightRuleStore &store() const { return m_store; }
    QTableWidget *table() const { return ui.tableWidgetSyntaxHighlighter; }

    // The look of a rule made by the widget; the font only shows a rule
    // without a font of its own.
    static QFont defaultFont();

public Q_SLOTS:
    void slotRemoveRule();
    void slotOrderTop();
    void slotOrderUp();
    void slotOrderDown();
    void slotOrderBottom();
    void slotAddRule(QString strView);
    void slotInsertRule(QString strView);
    void slotDoubleClickInWidget();
    void slotShowContextMenu(QPoint point);

private:
    void setRow(int iRow, const HighlightRule &rule);
    // A row at iRow (the end for -1) for a rule made here: no font of its own.
    void addNewRule(int iRow);
    // Moves the current row to iTo; the moved row becomes current.
    void moveCurrentRow(int iTo);
    QColor cellColor(int iRow, int iColumn) const;
    void setEditable(bool bEditable);

    QString m_strSettingsFile;
    QString m_strSettingsKey;
    HighlightRuleStore m_store;
    bool m_bEditable = true;
    QAbstractItemView::EditTriggers m_eEditTriggers;
    Ui_SyntaxHighlighterRuleTableBaseClass ui;
};
