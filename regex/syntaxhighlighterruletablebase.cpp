/*
 * Shows a list of highlighting rules as table rows and turns the rows back into rules when saving.
 * Loading runs from the store through setRow into the cells, and saving runs from the cells
 * through rules() back to the store, so between the two the cells hold the only copy of an edit.
 * Text edits, added rows and moves change just the table and reach the store with the next
 * writeSettings call. Most slots work on the table's current cell, so a caller has to set that
 * first.
 */
#include "regex/syntaxhighlighterruletablebase.h"
#include "regex/regexlog.h"

#include "core/filechooser.h"
#include "regex/regexkeys.h"

#include <QDebug>
#include <QHeaderView>
#include <QMenu>

namespace {

// Set on the font cell of a rule without a font of its own.
const int kNoFontRole = Qt::UserRole;

} // namespace

// The store is built here from the same file and key that the members remember; readSettings at
// the end builds it again, resolves it and fills the table.
SyntaxHighlighterRuleTableBase::SyntaxHighlighterRuleTableBase(QString strSettingsFile, QString strSettingsKey,
                                                               QWidget *parent)
    : QWidget(parent)
    , m_strSettingsFile(strSettingsFile)
    , m_strSettingsKey(strSettingsKey)
    , m_store(strSettingsFile, strSettingsKey)
{
    ui.setupUi(this);

    // These slots have no read-only check of their own. In the read-only state setEditable
    // disables the buttons, so a click never reaches them.
    connect(ui.pushButtonOrderTop, &QPushButton::clicked, this, &SyntaxHighlighterRuleTableBase::slotOrderTop);
    connect(ui.pushButtonOrderUp, &QPushButton::clicked, this, &SyntaxHighlighterRuleTableBase::slotOrderUp);
    connect(ui.pushButtonRemoveRule, &QPushButton::clicked, this, &SyntaxHighlighterRuleTableBase::slotRemoveRule);
    connect(ui.pushButtonOrderDown, &QPushButton::clicked, this, &SyntaxHighlighterRuleTableBase::slotOrderDown);
    connect(ui.pushButtonOrderBottom, &QPushButton::clicked, this, &SyntaxHighlighterRuleTableBase::slotOrderBottom);
    connect(ui.pushButtonAddLocalRule, &QPushButton::clicked, this, [this]() { slotAddRule(RegexKeys::Local); });
    connect(ui.pushButtonAddProjectRule, &QPushButton::clicked, this, [this]() { slotAddRule(RegexKeys::Project); });
    connect(ui.pushButtonAddGlobalRule, &QPushButton::clicked, this, [this]() { slotAddRule(RegexKeys::Global); });
    QTableWidget *pTable = ui.tableWidgetSyntaxHighlighter;
    // The slot takes no cell and reads the current one, so the double-clicked cell is made current
    // first.
    connect(pTable, &QTableWidget::cellDoubleClicked, this, [this, pTable](int iRow, int iColumn) {
        pTable->setCurrentCell(iRow, iColumn);
        slotDoubleClickInWidget();
    });
    pTable->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(pTable, &QTableWidget::customContextMenuRequested, this,
            &SyntaxHighlighterRuleTableBase::slotShowContextMenu);

    pTable->setRowCount(0);
    pTable->setAlternatingRowColors(true);
    pTable->setColumnCount(4);
    pTable->setHorizontalHeaderLabels({QStringLiteral("Text"), QStringLiteral("Font"), QStringLiteral("FG_Color"),
                                       QStringLiteral("BG_Color")});
    pTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    pTable->setSelectionMode(QAbstractItemView::SingleSelection);
    // Keeps the table's own edit triggers so that setEditable can restore them after a read-only
    // phase. This has to happen before readSettings, which calls setEditable and may replace them
    // with NoEditTriggers.
    m_eEditTriggers = pTable->editTriggers();

    // The level makes no difference to the row added: slotAddRule only checks that the name is a
    // level, then appends the same blank rule.
    ui.pushButtonAddProjectRule->hide();
    ui.pushButtonAddGlobalRule->hide();

    // Comes last because loading needs the columns, the widgets and the saved edit triggers.
    readSettings();
}

SyntaxHighlighterRuleTableBase::~SyntaxHighlighterRuleTableBase() = default;

QFont SyntaxHighlighterRuleTableBase::defaultFont()
{
    return QFont(QStringLiteral("Courier New"), 8);
}

// Discards whatever the table holds, so unsaved edits are lost. The store is built anew from the
// remembered file and key, and setEditable at the end asks that same store, so the rows and the
// read-only state come from one load.
void SyntaxHighlighterRuleTableBase::readSettings()
{
    qCDebug(lcRegex).noquote() << "SyntaxHighlighterRuleTableBase::readSettings: m_strSettingsFile=" + m_strSettingsFile
                              + ", m_strSettingsKey=" + m_strSettingsKey;
    ui.tableWidgetSyntaxHighlighter->clearContents();
    ui.tableWidgetSyntaxHighlighter->setRowCount(0);
    m_store = HighlightRuleStore(m_strSettingsFile, m_strSettingsKey);
    m_store.resolve();
    QTableWidget *pTable = ui.tableWidgetSyntaxHighlighter;
    for (const HighlightRule &rule : m_store.loadRules()) {
        pTable->insertRow(pTable->rowCount());
        setRow(pTable->rowCount() - 1, rule);
    }
    setEditable(m_store.savesLocalRules());
}

// The buttons go grey; the cell editors, the font and colour dialogs and the
// rule menu, reached without them, stay shut.
void SyntaxHighlighterRuleTableBase::setEditable(bool bEditable)
{
    m_bEditable = bEditable;
    // Stops typing in the Text cells; the Font and colour cells lack the editable flag in either
    // state.
    ui.tableWidgetSyntaxHighlighter->setEditTriggers(bEditable ? m_eEditTriggers : QAbstractItemView::NoEditTriggers);
    for (QPushButton *pButton :
         {ui.pushButtonOrderTop, ui.pushButtonOrderUp, ui.pushButtonRemoveRule, ui.pushButtonOrderDown,
          ui.pushButtonOrderBottom, ui.pushButtonAddLocalRule, ui.pushButtonAddProjectRule, ui.pushButtonAddGlobalRule})
        pButton->setEnabled(bEditable);
    const QString strTitle = QStringLiteral("SyntaxHighlighter");
    if (bEditable) {
        ui.groupBoxSyntax->setTitle(strTitle);
        // Clears the explanation a previous read-only load may have left.
        ui.groupBoxSyntax->setToolTip(QString());
        return;
    }
    const QString strFile = m_store.ruleFile(RegexKeys::Local);
    ui.groupBoxSyntax->setTitle(strTitle + tr(" (read-only: %1)").arg(strFile));
    // Two cases lead here. In Synch mode the level is meant to be saved but its file cannot be
    // written; in another mode the level is not saved at all. The tooltip names the one that
    // applies.
    ui.groupBoxSyntax->setToolTip(
        m_store.mode(RegexKeys::Local) == HighlightRuleStore::ModeSynch
            ? tr("The Local rule file %1 cannot be written: changes made here would be lost.").arg(strFile)
            : tr("The Local rules are read from %1 and not saved: changes made here would be lost.").arg(strFile));
}

// Handles a new file first and a new key second, so when both change, the key step already works
// on the new file. Empty arguments keep the remembered values, which is how the slots save in
// place. The rules come from the table at the very end, after the store points to its final
// target.
void SyntaxHighlighterRuleTableBase::writeSettings(QString strSettingsFile, QString strSettingsKey)
{
    if (!strSettingsFile.isEmpty() && strSettingsFile != m_strSettingsFile) {
        // Levels kept in the project file move with it to its new name.
        HighlightRuleStore store(strSettingsFile, m_strSettingsKey);
        // Example: the project moves from a.ini to b.ini. A Local level stored in a.ini gets an
        // empty path, while one stored in rules.ini keeps rules.ini. Global keeps its path even if
        // that is a.ini.
        for (const QString &strLevel : HighlightRuleStore::levels()) {
            const QString strFile = m_store.ruleFile(strLevel);
            store.setRuleFile(strLevel, strLevel != RegexKeys::Global
                                                && HighlightRuleStore::isSameFile(strFile, m_strSettingsFile)
                                            ? QString()
                                            : strFile);
        }
        m_store = store;
        // Changes only after the loop, because isSameFile there compares with the old name.
        m_strSettingsFile = strSettingsFile;
    }
    if (!strSettingsKey.isEmpty() && strSettingsKey != m_strSettingsKey) {
        // Only the key differs here, so each level's path is carried over unchanged to the new
        // key.
        HighlightRuleStore store(m_strSettingsFile, strSettingsKey);
        for (const QString &strLevel : HighlightRuleStore::levels())
            store.setRuleFile(strLevel, m_store.ruleFile(strLevel));
        m_store = store;
        m_strSettingsKey = strSettingsKey;
    }
    if (m_strSettingsFile.isEmpty()) {
        qCDebug(lcRegex).noquote() << "SyntaxHighlighterRuleTableBase::writeSettings: m_strSettingsFile is empty";
        return;
    }
    m_store.saveRules(rules());
}

// Fills all four cells of an existing row. The other methods rely on this: slotDoubleClickInWidget
// uses the Font and colour items without a null check.
void SyntaxHighlighterRuleTableBase::setRow(int iRow, const HighlightRule &rule)
{
    QTableWidget *pTable = ui.tableWidgetSyntaxHighlighter;
    pTable->setItem(iRow, ColumnText, new QTableWidgetItem(rule.m_strExpression));

    // The Font cell shows the expression as a sample in the rule's font. It is a copy of the text,
    // refreshed only when the font dialog has been used.
    auto *pFont = new QTableWidgetItem(rule.m_strExpression);
    pFont->setFont(rule.m_bHasFont ? rule.m_font : defaultFont());
    // Without this mark rules() could not tell a font the rule owns from the default font shown in
    // its place.
    pFont->setData(kNoFontRole, !rule.m_bHasFont);
    // Enabled but not editable: the cell takes a double-click for the dialog, yet no text can be
    // typed into it.
    pFont->setFlags(Qt::ItemIsEnabled);
    pTable->setItem(iRow, ColumnFont, pFont);

    auto *pForeground = new QTableWidgetItem();
    pForeground->setBackground(QBrush(rule.m_colorForeground));
    pForeground->setFlags(Qt::ItemIsEnabled);
    pTable->setItem(iRow, ColumnForeground, pForeground);

    auto *pBackground = new QTableWidgetItem();
    pBackground->setBackground(QBrush(rule.m_colorBackground));
    pBackground->setFlags(Qt::ItemIsEnabled);
    pTable->setItem(iRow, ColumnBackground, pBackground);
}

void SyntaxHighlighterRuleTableBase::addRule(QString strView, QString strExpression, QFont font,
                                             QColor colorForeground, QColor colorBackground)
{
    // The table is one list; every level in Synch mode receives all of it.
    insertRule(ui.tableWidgetSyntaxHighlighter->rowCount(), strView, strExpression, font, colorForeground,
               colorBackground);
}

// Rows from 0 up to the row count are accepted, the count itself meaning append. With 3 rows, 0 to
// 3 insert and -1 or 4 do nothing.
void SyntaxHighlighterRuleTableBase::insertRule(int iRow, QString strView, QString strExpression, QFont font,
                                                QColor colorForeground, QColor colorBackground)
{
    Q_UNUSED(strView)
    QTableWidget *pTable = ui.tableWidgetSyntaxHighlighter;
    if (iRow < 0 || iRow > pTable->rowCount())
        return;
    pTable->insertRow(iRow);
    setRow(iRow, {strExpression, font, colorForeground, colorBackground});
}

// Any negative row means the end. There is no upper check, so callers pass -1 or a current row.
void SyntaxHighlighterRuleTableBase::addNewRule(int iRow)
{
    QTableWidget *pTable = ui.tableWidgetSyntaxHighlighter;
    if (iRow < 0)
        iRow = pTable->rowCount();
    pTable->insertRow(iRow);
    setRow(iRow, {QString(), defaultFont(), Qt::black, Qt::white, false});
}

QColor SyntaxHighlighterRuleTableBase::cellColor(int iRow, int iColumn) const
{
    const QTableWidgetItem *pItem = ui.tableWidgetSyntaxHighlighter->item(iRow, iColumn);
    return pItem ? pItem->background().color() : QColor();
}

// Reverses setRow cell by cell. The expression comes from the Text cell, not from its copy in the
// Font cell, which may lag behind an edit. A missing item leaves that part of the rule at its
// default, or gives an invalid colour.
HighlightRuleList SyntaxHighlighterRuleTableBase::rules() const
{
    const QTableWidget *pTable = ui.tableWidgetSyntaxHighlighter;
    HighlightRuleList lRules;
    for (int iRow = 0; iRow < pTable->rowCount(); ++iRow) {
        HighlightRule rule;
        if (const QTableWidgetItem *pText = pTable->item(iRow, ColumnText))
            rule.m_strExpression = pText->text();
        if (const QTableWidgetItem *pFont = pTable->item(iRow, ColumnFont)) {
            rule.m_font = pFont->font();
            rule.m_bHasFont = !pFont->data(kNoFontRole).toBool();
        }
        rule.m_colorForeground = cellColor(iRow, ColumnForeground);
        rule.m_colorBackground = cellColor(iRow, ColumnBackground);
        lRules.append(rule);
    }
    return lRules;
}

// With no current row nothing is removed, but the table is still saved.
void SyntaxHighlighterRuleTableBase::slotRemoveRule()
{
    QTableWidget *pTable = ui.tableWidgetSyntaxHighlighter;
    const int iRow = pTable->currentRow();
    if (iRow >= 0)
        pTable->removeRow(iRow);
    writeSettings(QString(), QString());
}

// Needs a valid current row, which the order slots check first. iTo is the row's final position,
// counted after the removal. Example: with rows A B C D, moving B to 2 first leaves A C D, then
// inserting at 2 gives A C B D.
void SyntaxHighlighterRuleTableBase::moveCurrentRow(int iTo)
{
    QTableWidget *pTable = ui.tableWidgetSyntaxHighlighter;
    const int iFrom = pTable->currentRow();
    QList<QTableWidgetItem *> lItems;
    // takeItem hands the items over to this method; otherwise removeRow would delete them. setItem
    // gives them back to the table, so font, colours and the no-font mark move along untouched.
    for (int iColumn = 0; iColumn < pTable->columnCount(); ++iColumn)
        lItems.append(pTable->takeItem(iFrom, iColumn));
    pTable->removeRow(iFrom);
    pTable->insertRow(iTo);
    for (int iColumn = 0; iColumn < lItems.size(); ++iColumn)
        pTable->setItem(iTo, iColumn, lItems.at(iColumn));
    pTable->setCurrentCell(iTo, ColumnText);
}

void SyntaxHighlighterRuleTableBase::slotOrderTop()
{
    // Covers both no current row (-1) and a row already at the top (0).
    QTableWidget *pTable = ui.tableWidgetSyntaxHighlighter;
    if (pTable->currentRow() <= 0)
        return;
    moveCurrentRow(0);
    pTable->scrollToTop();
}

void SyntaxHighlighterRuleTableBase::slotOrderUp()
{
    const int iRow = ui.tableWidgetSyntaxHighlighter->currentRow();
    if (iRow <= 0)
        return;
    moveCurrentRow(iRow - 1);
}

void SyntaxHighlighterRuleTableBase::slotOrderDown()
{
    QTableWidget *pTable = ui.tableWidgetSyntaxHighlighter;
    const int iRow = pTable->currentRow();
    // The last row cannot go further down; with 4 rows the slot acts on rows 0 to 2.
    if (iRow < 0 || iRow >= pTable->rowCount() - 1)
        return;
    moveCurrentRow(iRow + 1);
}

void SyntaxHighlighterRuleTableBase::slotOrderBottom()
{
    QTableWidget *pTable = ui.tableWidgetSyntaxHighlighter;
    const int iRow = pTable->currentRow();
    if (iRow < 0 || iRow >= pTable->rowCount() - 1)
        return;
    moveCurrentRow(pTable->rowCount() - 1);
    pTable->scrollToBottom();
}

void SyntaxHighlighterRuleTableBase::slotAddRule(QString strView)
{
    if (!HighlightRuleStore::isLevel(strView))
        return;
    // Appends at the end, whichever row is current.
    addNewRule(-1);
}

void SyntaxHighlighterRuleTableBase::slotInsertRule(QString strView)
{
    if (!m_bEditable)
        return;
    const int iRow = ui.tableWidgetSyntaxHighlighter->currentRow();
    if (!HighlightRuleStore::isLevel(strView) || iRow < 0)
        return;
    // The new row takes the current row's place and pushes that one down.
    addNewRule(iRow);
}

void SyntaxHighlighterRuleTableBase::slotDoubleClickInWidget()
{
    if (!m_bEditable)
        return;
    QTableWidget *pTable = ui.tableWidgetSyntaxHighlighter;
    const int iRow = pTable->currentRow();
    const int iColumn = pTable->currentColumn();
    if (iRow < 0)
        return;
    if (iColumn == ColumnFont) {
        QTableWidgetItem *pFont = pTable->item(iRow, ColumnFont);
        const QFont fontCell = pFont->font();
        // Only family, size, weight and slant go to the dialog; an oblique font is offered as
        // italic.
        QFont fontInitial(fontCell.family(), fontCell.pointSize(), fontCell.weight(),
                          fontCell.style() != QFont::StyleNormal);
        bool bOk = false;
        const QFont fontChosen = FileChooser::getFont(&bOk, fontInitial, this);
        const QTableWidgetItem *pText = pTable->item(iRow, ColumnText);
        // Runs on cancel too, so the sample catches up with an edited expression.
        pFont->setText(pText ? pText->text() : QString());
        if (bOk) {
            pFont->setFont(fontChosen);
            // Only an accepted choice gives the rule a font of its own; after a cancel the mark
            // stays and the font remains just a display default.
            pFont->setData(kNoFontRole, false);
        }
        writeSettings(QString(), QString());
    } else if (iColumn == ColumnForeground || iColumn == ColumnBackground) {
        QTableWidgetItem *pCell = pTable->item(iRow, iColumn);
        const QString strTitle = iColumn == ColumnForeground ? tr("Select Foreground Color")
                                                             : tr("Select Background Color");
        const QColor color = FileChooser::getColor(pCell->background().color(), this, strTitle);
        // A cancelled colour dialog gives an invalid colour, and the cell keeps the old one. The
        // save below happens either way.
        if (color.isValid())
            pCell->setBackground(QBrush(color));
        writeSettings(QString(), QString());
    }
}

// The entries act on the current row, not on the position of the click, so no menu opens without
// one.
void SyntaxHighlighterRuleTableBase::slotShowContextMenu(QPoint point)
{
    if (!m_bEditable)
        return;
    QTableWidget *pTable = ui.tableWidgetSyntaxHighlighter;
    if (pTable->currentRow() < 0)
        return;
    QMenu menu(QStringLiteral("SyntaxHighlighter"), this);
    menu.addAction(QStringLiteral("SyntaxHighlighter"))->setEnabled(false);
    menu.addSeparator();
    menu.addAction(tr("Remove Rule"), this, &SyntaxHighlighterRuleTableBase::slotRemoveRule);
    menu.addSeparator();
    for (const QString &strLevel : HighlightRuleStore::levels())
        menu.addAction(tr("Add %1 Rule").arg(strLevel), this, [this, strLevel]() { slotInsertRule(strLevel); });
    // The point is relative to the viewport, not to the whole table with its headers. exec blocks
    // until the menu closes, so the menu can live on the stack.
    menu.exec(pTable->viewport()->mapToGlobal(point));
}
