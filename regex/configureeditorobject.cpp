/*
 * Edits the editor item's pairs in a two-column table, expression on the left and replacement on
 * the right. readSettings() fills the table from numbered keys in the item's settings group, and
 * writeSettings() stores rows() there again together with a row count. Row order is the order of
 * the numbers, so both columns must be written from the same snapshot to stay paired. The New and
 * Delete buttons change only the table; nothing reaches the settings until writeSettings() runs.
 */
#include "regex/configureeditorobject.h"
#include "regex/regexlog.h"

#include "core/settings.h"
#include "regex/numberedkeys.h"
#include "regex/regexkeys.h"

#include <QDebug>

ConfigureEditorObject::ConfigureEditorObject(QString strSettingsFile, QString strSettingsKey,
                                             ConfigItem *pConfigItem)
    : ItemConfigureDialog(strSettingsFile, strSettingsKey, pConfigItem)
{
    // Has to come first: the connections, the table set-up and readSettings() all use the widgets
    // it creates.
    ui.setupUi(this);
    ui.pushButtonChooseEditor->hide();
    connect(ui.pushButtonNew, &QPushButton::clicked, this, &ConfigureEditorObject::slotNewExpression);
    connect(ui.pushButtonDelete, &QPushButton::clicked, this, &ConfigureEditorObject::slotDeleteExpression);
    connect(ui.pushButtonChooseEditor, &QPushButton::clicked, this, &ConfigureEditorObject::slotChooseEditor);
    connect(ui.pushButtonOk, &QPushButton::clicked, this, &ConfigureEditorObject::slotOk);
    connect(ui.pushButtonCancel, &QPushButton::clicked, this, &ConfigureEditorObject::slotCancel);

    QTableWidget *pTable = ui.tableWidgetExpressions;
    pTable->setRowCount(0);
    pTable->setColumnCount(2);
    pTable->setColumnWidth(0, 180);
    pTable->setColumnWidth(1, 180);
    pTable->setHorizontalHeaderLabels({QStringLiteral("Expression"), QStringLiteral("Replacement")});
    pTable->setSelectionMode(QAbstractItemView::SingleSelection);
    // In a constructor this call resolves to this class's own readSettings(), even if a further
    // class overrides it.
    readSettings();
}

ConfigureEditorObject::~ConfigureEditorObject() = default;

// A cell without an item gives a null pointer and counts as empty text, so each table row yields
// exactly one pair and the numbering has no gaps.
QList<QPair<QString, QString>> ConfigureEditorObject::rows() const
{
    QList<QPair<QString, QString>> lRows;
    const QTableWidget *pTable = ui.tableWidgetExpressions;
    for (int iRow = 0; iRow < pTable->rowCount(); ++iRow) {
        const QTableWidgetItem *pExpression = pTable->item(iRow, 0);
        const QTableWidgetItem *pReplacement = pTable->item(iRow, 1);
        lRows.append({pExpression ? pExpression->text() : QString(), pReplacement ? pReplacement->text() : QString()});
    }
    return lRows;
}

void ConfigureEditorObject::readSettings()
{
    qCDebug(lcRegex).noquote() << "ConfigureEditorObject::readSettings: m_strSettingsFile=" + m_strSettingsFile
                              + ", m_strSettingsKey=" + m_strSettingsKey;
    const QString strItemName = readIdentity();

    // The table is emptied first because newRow() appends; a second read would otherwise double
    // the rows.
    ui.tableWidgetExpressions->clearContents();
    ui.tableWidgetExpressions->setRowCount(0);
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(strItemName);
    // The stored count sets how many numbers are tried, so a missing pair in between does not end
    // the reading.
    m_iRowCount = int(readInteger(settings, RegexKeys::RowCount, 0, 0, 100000));
    qCDebug(lcRegex) << "ConfigureEditorObject::readSettings: reading the new expressions and replacements";
    qCDebug(lcRegex).noquote() << "ConfigureEditorObject::readSettings: received rows: " + QString::number(m_iRowCount);
    for (int i = 1; i <= m_iRowCount; ++i) {
        m_strExpression = settingsText(settings.value(RegexKeys::Expression + QString::number(i)));
        m_strReplacement = settingsText(settings.value(RegexKeys::Replacement + QString::number(i)));
        // Pairs with both texts empty are left out, while a pair with only an expression stays,
        // since an empty replacement deletes the match. With a count of 3 and an empty second
        // pair, the table gets two rows.
        if (!m_strExpression.isEmpty() || !m_strReplacement.isEmpty())
            newRow(m_strExpression, m_strReplacement);
    }
    settings.endGroup();
}

// Stores the identity first; its result names the group for the rows, and an empty name means
// there is no group to write to.
void ConfigureEditorObject::writeSettings(QString strSettingsFile, QString strSettingsKey)
{
    const QString strItemName =
        writeIdentity(strSettingsFile, strSettingsKey, "ConfigureEditorObject", RegexKeys::EditorNameBase);
    if (strItemName.isEmpty())
        return;
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(strItemName);
    qCDebug(lcRegex) << "ConfigureEditorObject::writeSettings: Writing the new expressions and replacements";
    const QList<QPair<QString, QString>> lRows = rows();
    // Counts empty rows too, matching the lists below, so that the last number is still reached
    // when reading.
    settings.setValue(RegexKeys::RowCount, int(lRows.size()));
    QStringList lExpressions;
    QStringList lReplacements;
    // Splits the pairs into two lists of equal length, in which the same position belongs to the
    // same row.
    for (const auto &[strExpression, strReplacement] : lRows) {
        lExpressions.append(strExpression);
        lReplacements.append(strReplacement);
    }
    writeNumberedValues(settings, RegexKeys::Expression, lExpressions);
    writeNumberedValues(settings, RegexKeys::Replacement, lReplacements);
    settings.endGroup();
}

// Appends at the end. Both cells get an item, which the table then owns and deletes with the row.
void ConfigureEditorObject::newRow(QString expression, QString replacement)
{
    qCDebug(lcRegex) << "ConfigureEditorObject::newRow";
    QTableWidget *pTable = ui.tableWidgetExpressions;
    const int iRow = pTable->rowCount();
    pTable->insertRow(iRow);
    pTable->setItem(iRow, 0, new QTableWidgetItem(expression));
    pTable->setItem(iRow, 1, new QTableWidgetItem(replacement));
}

void ConfigureEditorObject::slotChooseEditor()
{
    qCDebug(lcRegex) << "ConfigureEditorObject::slotChooseEditor";
}

void ConfigureEditorObject::slotNewExpression()
{
    qCDebug(lcRegex) << "ConfigureEditorObject::slotNewExpression";
    newRow(QString(), QString());
}

void ConfigureEditorObject::slotDeleteExpression()
{
    qCDebug(lcRegex) << "ConfigureEditorObject::slotDeleteExpression";
    // currentRow() is -1 when no cell is current; then nothing is deleted.
    const int iRow = ui.tableWidgetExpressions->currentRow();
    if (iRow >= 0)
        ui.tableWidgetExpressions->removeRow(iRow);
}
