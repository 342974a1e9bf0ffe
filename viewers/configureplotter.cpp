/*
 * Edits a plotter item as a table with one row per variable and stores each row as a set of
 * numbered settings keys. readSettings rebuilds the table through setUpTable and newRow;
 * writeSettings walks it back, renumbering the rows it keeps. Ok first runs rowsRefused, which
 * collects the findings of rowFaults, and goes on to the base class only when there are none. The
 * Column enum ties it all together: widths, header labels, cells and messages are all indexed by
 * it, so a new column has to be added in each of these places.
 */
#include "viewers/configureplotter.h"
#include "viewers/viewerslog.h"

#include "configview/itemidentity.h"
#include "core/filechooser.h"
#include "core/msgbox.h"
#include "core/settings.h"
#include "viewers/plotterkeys.h"

#include <QCheckBox>
#include <QDebug>
#include <QHeaderView>
#include <QRegularExpression>
#include <QScrollBar>

#include <cmath>

namespace {

// Minimum widths in pixels, in the order of the Column enum. A missing entry would be 0 without
// any error, and the header's own width would then decide.
const int kColumnWidths[ConfigurePlotter::COL_COUNT] = {100, 50, 100, 100, 50, 50, 50, 40, 40, 40, 50, 50, 90};

// The variable keys that the dialog removes before writing; the others are
// overwritten for every saved variable and never read beyond the saved count.
const QStringList &removedFamilies()
{
    // Removing the name keys matters most, since readSettings takes their count as the number of
    // rows. After going from five rows to three, name keys 3 and 4 would otherwise remain and five
    // rows would come back. A family left out here may keep old keys, but they lie beyond that
    // count.
    static const QStringList s_l{PlotterKeys::VariableName,      PlotterKeys::VariableExpression,
                                 PlotterKeys::VariableColor,     PlotterKeys::VariableYRangeMin,
                                 PlotterKeys::VariableYRangeMax, PlotterKeys::VariableYRangeDyn,
                                 PlotterKeys::VariableYRangeLog};
    return s_l;
}

} // namespace

ConfigurePlotter::ConfigurePlotter(QString strSettingsFile, QString strSettingsKey, ConfigItem *pConfigItem)
    : ItemConfigureDialog(strSettingsFile, strSettingsKey, pConfigItem)
{
    ui.setupUi(this);
    connect(ui.pushButtonOk, &QPushButton::clicked, this, &ConfigurePlotter::slotOk);
    connect(ui.pushButtonCancel, &QPushButton::clicked, this, &ConfigurePlotter::slotCancel);
    connect(ui.pushButtonAddVariable, &QPushButton::clicked, this, &ConfigurePlotter::slotAddVariable);
    connect(ui.pushButtonDeleteVariable, &QPushButton::clicked, this, &ConfigurePlotter::slotDeleteVariable);
    connect(ui.tableWidgetVariables, &QTableWidget::cellDoubleClicked, this,
            &ConfigurePlotter::slotDoubleClickInWidget);
    // Must follow the order of the Column enum, because the table assigns labels by position and
    // rowFaults looks up the column's name here for its messages. It is filled before setUpTable,
    // which reads it.
    m_lHeader = QStringList{QStringLiteral("Label"), QStringLiteral("Delim."),       QStringLiteral("Expression"),
                            QStringLiteral("DelExpression"), QStringLiteral("Color"), QStringLiteral("Y min"),
                            QStringLiteral("Y max"),  QStringLiteral("dyn"),          QStringLiteral("log"),
                            QStringLiteral("Hex"),    QStringLiteral("signed"),       QStringLiteral("Bytes"),
                            QStringLiteral("LittleEndian")};
    setUpTable();
    // Every column as wide as its header reads, and the table as wide as its
    // columns: no header is cut, none must be scrolled to.
    QTableWidget *pTable = ui.tableWidgetVariables;
    int iColumns = 0;
    for (int i = 0; i < COL_COUNT; ++i) {
        // The larger value wins: a listed 50 with a header hint of 62 gives 62, while a listed 100
        // with the same hint stays 100.
        const int iWidth = qMax(kColumnWidths[i], pTable->horizontalHeader()->sectionSizeHint(i));
        pTable->setColumnWidth(i, iWidth);
        iColumns += iWidth;
    }
    // Beside the columns, the width has to hold the row numbers, the frame on both sides and the
    // vertical scroll bar, or the last column would be partly covered once there are enough rows
    // to scroll.
    pTable->setMinimumWidth(iColumns + pTable->verticalHeader()->sizeHint().width() + 2 * pTable->frameWidth()
                            + pTable->verticalScrollBar()->sizeHint().width());
    // Matches slotDeleteVariable, which removes just the current row.
    pTable->setSelectionMode(QAbstractItemView::SingleSelection);
    readSettings();
}

ConfigurePlotter::~ConfigurePlotter() = default;

// Brings the table back to no rows with labelled columns. clear also drops the header labels, so
// they are set again each time, and only after the column count, because labels beyond the
// existing columns are ignored.
void ConfigurePlotter::setUpTable()
{
    ui.tableWidgetVariables->clear();
    ui.tableWidgetVariables->setRowCount(0);
    ui.tableWidgetVariables->setColumnCount(COL_COUNT);
    ui.tableWidgetVariables->setHorizontalHeaderLabels(m_lHeader);
}

// Appends a row and fills all thirteen cells: seven texts, the colour and five check boxes. Both
// loading and adding go through here, so each row has an item in the expression column, which
// isKept asks for. The table takes ownership of the items and check boxes and deletes them with
// the row.
void ConfigurePlotter::newRow(QString strLabel, QString strDelimiter, QString strExpression,
                              QString strDelExpression, QColor color, QString strYMin, QString strYMax, bool bDyn,
                              bool bLog, bool bHex, bool bSigned, uint uBytes, bool bLittleEndian)
{
    QTableWidget *pTable = ui.tableWidgetVariables;
    const int iRow = pTable->rowCount();
    pTable->insertRow(iRow);
    const QList<std::pair<int, QString>> lTexts{{COL_LABEL, strLabel},
                                                {COL_DELIMITER, strDelimiter},
                                                {COL_EXPRESSION, strExpression},
                                                {COL_DELEXPRESSION, strDelExpression},
                                                {COL_YMIN, strYMin},
                                                {COL_YMAX, strYMax},
                                                {COL_BYTES, QString::number(uBytes)}};
    for (const auto &[iColumn, strText] : lTexts)
        pTable->setItem(iRow, iColumn, new QTableWidgetItem(strText));
    // The colour is held as the cell's background, not as text, and writeSettings reads it from
    // there. The cell is not editable, so a double click leads to the colour chooser and not to a
    // text editor.
    auto *pColor = new QTableWidgetItem;
    pColor->setBackground(QBrush(color, Qt::SolidPattern));
    pColor->setFlags(pColor->flags() & ~Qt::ItemIsEditable);
    pTable->setItem(iRow, COL_COLOR, pColor);
    const QList<std::pair<int, bool>> lFlags{
        {COL_DYN, bDyn}, {COL_LOG, bLog}, {COL_HEX, bHex}, {COL_SIGNED, bSigned}, {COL_LITTLEENDIAN, bLittleEndian}};
    for (const auto &[iColumn, bChecked] : lFlags) {
        // The state lives in the check box placed over the cell; the item beneath stays empty, so
        // cellText tells nothing about these columns.
        pTable->setItem(iRow, iColumn, new QTableWidgetItem);
        auto *pCheck = new QCheckBox;
        pCheck->setChecked(bChecked);
        pTable->setCellWidget(iRow, iColumn, pCheck);
    }
}

// The cast gives null both for a cell without a widget and for a widget of another type, so
// callers have to test the result.
QCheckBox *ConfigurePlotter::checkBox(int iRow, int iColumn) const
{
    return qobject_cast<QCheckBox *>(ui.tableWidgetVariables->cellWidget(iRow, iColumn));
}

// A cell without an item reads as empty text, which spares the checks below a null test.
QString ConfigurePlotter::cellText(int iRow, int iColumn) const
{
    const QTableWidgetItem *pItem = ui.tableWidgetVariables->item(iRow, iColumn);
    return pItem ? pItem->text() : QString();
}

// Asks only that the expression cell exists, not that it holds text. A row with label "speed",
// delimiter ";" and an empty expression is therefore kept by this test, and it is rowFaults that
// stops it at Ok.
bool ConfigurePlotter::isKept(int iRow) const
{
    return !cellText(iRow, COL_LABEL).isEmpty() && !cellText(iRow, COL_DELIMITER).isEmpty()
        && ui.tableWidgetVariables->item(iRow, COL_EXPRESSION);
}

// Separates a row somebody began to fill in from an untouched one. Bytes is left out of the
// columns on purpose of the result: newRow always puts a number there, so with it even a fresh row
// would count as filled. Blanks count as text, since nothing is trimmed here.
bool ConfigurePlotter::isNamedWhenNotKept(int iRow) const
{
    if (isKept(iRow))
        return false;
    for (int iColumn : {COL_LABEL, COL_DELIMITER, COL_EXPRESSION, COL_DELEXPRESSION, COL_YMIN, COL_YMAX}) {
        if (!cellText(iRow, iColumn).isEmpty())
            return true;
    }
    return false;
}

// Checks one row in steps: missing texts first, then the two expressions, then the two limits. An
// untouched row passes the first step because it is neither kept nor named. The order matters to
// slotOk, which moves to the cell of the first fault.
QList<ConfigurePlotter::Fault> ConfigurePlotter::rowFaults(int iRow) const
{
    QList<Fault> lFaults;
    if (isNamedWhenNotKept(iRow)) {
        if (cellText(iRow, COL_LABEL).isEmpty())
            lFaults.append({COL_LABEL, QStringLiteral("no label")});
        if (cellText(iRow, COL_DELIMITER).isEmpty())
            lFaults.append({COL_DELIMITER, QStringLiteral("no delimiter")});
    }
    // An empty expression would match every message.
    if ((isKept(iRow) || isNamedWhenNotKept(iRow)) && cellText(iRow, COL_EXPRESSION).isEmpty())
        lFaults.append({COL_EXPRESSION, QStringLiteral("no expression")});
    // As the window compiles them: one that does not would match nothing.
    for (int iColumn : {COL_EXPRESSION, COL_DELEXPRESSION}) {
        // The message quotes the pattern as createRegExp built it, because the reported offset
        // counts within that text.
        const QRegularExpression re = createRegExp(cellText(iRow, iColumn));
        if (!re.isValid())
            lFaults.append({iColumn,
                            QStringLiteral("%1 \"%2\" does not compile (%3 at offset %4)")
                                .arg(m_lHeader.at(iColumn), re.pattern(), re.errorString())
                                .arg(re.patternErrorOffset())});
    }
    // As the window reads them: a text that is no number would be 0.
    for (int iColumn : {COL_YMIN, COL_YMAX}) {
        const QString strText = cellText(iRow, iColumn);
        bool bNumber = strText.trimmed().isEmpty();
        if (!bNumber) {
            const double d = strText.trimmed().toDouble(&bNumber);
            bNumber = bNumber && std::isfinite(d);
        }
        if (!bNumber)
            lFaults.append({iColumn, QStringLiteral("%1 \"%2\" is not a number").arg(m_lHeader.at(iColumn), strText)});
    }
    return lFaults;
}

QStringList ConfigurePlotter::rowsRefused() const
{
    QStringList lRows;
    for (int iRow = 0; iRow < ui.tableWidgetVariables->rowCount(); ++iRow) {
        const QList<Fault> lFaults = rowFaults(iRow);
        if (lFaults.isEmpty())
            continue;
        // The row is named by its label, else by its expression, else by its number alone. Numbers
        // start at 1 as in the table's row header, so index 1 is reported as row 2.
        const QString strLabel = cellText(iRow, COL_LABEL);
        const QString strExpression = cellText(iRow, COL_EXPRESSION);
        QString strRow = QStringLiteral("row %1").arg(iRow + 1);
        if (!strLabel.isEmpty())
            strRow += QStringLiteral(" \"%1\"").arg(strLabel);
        else if (!strExpression.isEmpty())
            strRow += QStringLiteral(" with the expression \"%1\"").arg(strExpression);
        QStringList lWhat;
        for (const Fault &fault : lFaults)
            lWhat.append(fault.strWhat);
        lRows.append(strRow + QStringLiteral(": ") + lWhat.join(QStringLiteral(" and ")));
    }
    return lRows;
}

// Checks the whole table before the base class may write, so a single bad row keeps all of them
// from being stored.
void ConfigurePlotter::slotOk()
{
    const QStringList lRows = rowsRefused();
    if (lRows.isEmpty()) {
        ItemConfigureDialog::slotOk();
        return;
    }
    const QString strText =
        QStringLiteral("A variable needs a label, a delimiter, an expression, expressions that compile, and a "
                       "number or nothing in Y min and Y max. These rows are refused:\n%1\n"
                       "Correct them, or delete the rows, and press Ok again. Nothing was saved.")
            .arg(lRows.join(QLatin1Char('\n')));
    qCDebug(lcViewers).noquote() << QStringLiteral("ConfigurePlotter::slotOk: ") + strText;
    // rowsRefused returns only text, so the rows are examined again to find a cell. If row 1 is
    // fine and row 2 lacks both label and delimiter, the label cell of row 2 becomes current and
    // the search stops there.
    for (int iRow = 0; iRow < ui.tableWidgetVariables->rowCount(); ++iRow) {
        const QList<Fault> lFaults = rowFaults(iRow);
        if (!lFaults.isEmpty()) {
            ui.tableWidgetVariables->setCurrentCell(iRow, lFaults.first().iColumn);
            break;
        }
    }
    MsgBox::warning(this, QStringLiteral("Plotter Variables"), strText, QMessageBox::Ok);
}

void ConfigurePlotter::readSettings()
{
    qCDebug(lcViewers).noquote() << QStringLiteral("ConfigurePlotter::readSettings: m_strSettingsFile=") + m_strSettingsFile
            + QStringLiteral(", m_strSettingsKey=") + m_strSettingsKey;
    const QString strItemName = readIdentity();
    // No row count is stored; it is the number of name keys found. This relies on the numbering
    // that writeSettings leaves, from 0 without gaps: with keys 0 and 2 alone the count would be
    // 2, and rows 0 and 1 would be read.
    const qsizetype iNames = getKeysWithPrefix(m_strSettingsFile, strItemName, PlotterKeys::VariableName).size();
    const qsizetype iExpressions =
        getKeysWithPrefix(m_strSettingsFile, strItemName, PlotterKeys::VariableExpression).size();
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(strItemName);
    ui.lineEditXRangeMin->setText(settings.value(PlotterKeys::XRangeMin).toString());
    ui.lineEditXRangeMax->setText(settings.value(PlotterKeys::XRangeMax).toString());
    ui.checkBoxDynamicXRange->setChecked(readBool(settings, PlotterKeys::XRangeDyn, false));
    // Rows added since the last read go, also when none is stored.
    setUpTable();
    // At least one name and one expression key must exist, or the table stays empty. Beyond that
    // the names alone set the number of rows, and a text missing for some row is read as empty.
    if (iNames > 0 && iExpressions > 0) {
        for (qsizetype i = 0; i < iNames; ++i) {
            // Adds the row number to the key's base name, so i = 2 reads the third variable. The
            // flag helper does the same for check boxes.
            auto value = [&settings, i](const QString &strBase) { return settings.value(strBase + QString::number(i)); };
            auto flag = [&settings, i](const QString &strBase) {
                return readBool(settings, strBase + QString::number(i), false);
            };
            newRow(value(PlotterKeys::VariableName).toString(), value(PlotterKeys::VariableDelimiter).toString(),
                   value(PlotterKeys::VariableExpression).toString(),
                   value(PlotterKeys::VariableDelExpression).toString(),
                   PlotterKeys::colorOf(value(PlotterKeys::VariableColor)),
                   value(PlotterKeys::VariableYRangeMin).toString(), value(PlotterKeys::VariableYRangeMax).toString(),
                   flag(PlotterKeys::VariableYRangeDyn), flag(PlotterKeys::VariableYRangeLog),
                   flag(PlotterKeys::VariableHex), flag(PlotterKeys::VariableSigned),
                   uint(PlotterKeys::bytesOf(settings, int(i))), flag(PlotterKeys::VariableLittleEndian));
        }
    }
    settings.endGroup();
}

void ConfigurePlotter::writeSettings(QString strSettingsFile, QString strSettingsKey)
{
    // The arguments go to beginWrite alone; all later steps use the member file and key. A false
    // result ends the call before the variables are touched.
    if (!beginWrite(strSettingsFile, strSettingsKey, "ConfigurePlotter"))
        return;
    // The plotter group also holds the window's keys: it is updated, never emptied.
    const QString strItemName = ItemIdentity::write(m_strSettingsFile, m_strSettingsKey, ui.lineEditAliasName->text(),
                                                    PlotterKeys::NameBase);
    // Has to come before the new values are set, since it would delete them too.
    for (const QString &strFamily : removedFamilies())
        removeKeysWithPrefix(m_strSettingsFile, strItemName, strFamily);
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(strItemName);
    settings.setValue(PlotterKeys::XRangeMin, ui.lineEditXRangeMin->text());
    settings.setValue(PlotterKeys::XRangeMax, ui.lineEditXRangeMax->text());
    settings.setValue(PlotterKeys::XRangeDyn, ui.checkBoxDynamicXRange->isChecked());
    const QTableWidget *pTable = ui.tableWidgetVariables;
    // Counts the rows stored, apart from iRow, so that skipped rows leave no gap. With rows 0, 1
    // and 2 in the table and row 1 empty, row 0 is stored as variable 0 and row 2 as variable 1.
    int iSaved = 0;
    for (int iRow = 0; iRow < pTable->rowCount(); ++iRow) {
        auto text = [this, iRow](int iColumn) { return cellText(iRow, iColumn); };
        auto checked = [this, iRow](int iColumn) {
            const QCheckBox *pCheck = checkBox(iRow, iColumn);
            return pCheck && pCheck->isChecked();
        };
        // Ok names a row with text that is not kept before it gets here.
        if (!isKept(iRow))
            continue;
        // Captures iSaved by value, so it has to be made anew for each row and before the
        // increment.
        auto key = [iSaved](const QString &strBase) -> QString { return strBase + QString::number(iSaved); };
        settings.setValue(key(PlotterKeys::VariableName), text(COL_LABEL));
        settings.setValue(key(PlotterKeys::VariableDelimiter), text(COL_DELIMITER));
        settings.setValue(key(PlotterKeys::VariableExpression), text(COL_EXPRESSION));
        settings.setValue(key(PlotterKeys::VariableDelExpression), text(COL_DELEXPRESSION));
        // Stored as the whole background brush, not as a plain colour; readSettings gets the
        // colour back through colorOf.
        const QTableWidgetItem *pColor = pTable->item(iRow, COL_COLOR);
        settings.setValue(key(PlotterKeys::VariableColor), pColor ? pColor->background() : QBrush());
        settings.setValue(key(PlotterKeys::VariableYRangeMin), text(COL_YMIN));
        settings.setValue(key(PlotterKeys::VariableYRangeMax), text(COL_YMAX));
        settings.setValue(key(PlotterKeys::VariableYRangeDyn), checked(COL_DYN));
        settings.setValue(key(PlotterKeys::VariableYRangeLog), checked(COL_LOG));
        settings.setValue(key(PlotterKeys::VariableHex), checked(COL_HEX));
        settings.setValue(key(PlotterKeys::VariableSigned), checked(COL_SIGNED));
        settings.setValue(key(PlotterKeys::VariableBytes), text(COL_BYTES));
        settings.setValue(key(PlotterKeys::VariableLittleEndian), checked(COL_LITTLEENDIAN));
        ++iSaved;
    }
    settings.endGroup();
}

// The new row is blue with 8 bytes and no text. Until some text is entered, Ok neither complains
// about it nor stores it.
void ConfigurePlotter::slotAddVariable()
{
    qCDebug(lcViewers).noquote() << QStringLiteral("ConfigurePlotter::slotAddVariable");
    newRow(QString(), QString(), QString(), QString(), QColor(Qt::blue), QString(), QString(), false, false, false,
           false, 8, false);
}

void ConfigurePlotter::slotDeleteVariable()
{
    qCDebug(lcViewers).noquote() << QStringLiteral("ConfigurePlotter::slotDeleteVariable");
    // The current row is -1 when no cell is current, and then nothing is removed.
    const int iRow = ui.tableWidgetVariables->currentRow();
    if (iRow >= 0)
        ui.tableWidgetVariables->removeRow(iRow);
}

// The signal's row and column are not taken; the current cell is used instead. Other columns are
// left to the table's own editing.
void ConfigurePlotter::slotDoubleClickInWidget()
{
    QTableWidgetItem *pItem = ui.tableWidgetVariables->currentItem();
    if (!pItem || ui.tableWidgetVariables->currentColumn() != COL_COLOR)
        return;
    const QColor color = FileChooser::getColor(pItem->background().color(), this, QStringLiteral("Select Color"));
    // A cancelled choice keeps the colour the cell has.
    if (color.isValid())
        pItem->setBackground(QBrush(color, Qt::SolidPattern));
}
