#pragma once

#include "configview/itemconfiguredialog.h"

#include "ui_configureplotter.h"

#include <QColor>
#include <QStringList>

// Configure dialog of a plotter item: its name, the time axis and one table
// row per plotted variable. A variable is kept only with a label and a
// delimiter: Ok refuses, naming the rows, while a row holding text lacks
// either, or while a row's Expression or DelExpression does not compile or
// its Y min or Y max holds text that is no number (the window would plot
// nothing, or take 0); a row without any text goes without a word. Owned by
// the item. GUI thread only.
class ConfigurePlotter : public ItemConfigureDialog
{
    Q_OBJECT

public:
    enum Column {
        COL_LABEL,
        COL_DELIMITER,
        COL_EXPRESSION,
        COL_DELEXPRESSION,
        COL_COLOR,
        COL_YMIN,
        COL_YMAX,
        COL_DYN,
        COL_LOG,
        COL_HEX,
        COL_SIGNED,
        COL_BYTES,
        COL_LITTLEENDIAN,
        COL_COUNT
    };

    ConfigurePlotter(QString strSettingsFile, QString strSettingsKey, ConfigItem *pConfigItem);
    ~ConfigurePlotter() override;

    void readSettings() override;
    void writeSettings(QString strSettingsFile, QString strSettingsKey) override;

    void newRow(QString strLabel, QString strDelimiter, QString strExpression, QString strDelExpression,
                QColor color, QString strYMin, QString strYMax, bool bDyn, bool bLog, bool bHex, bool bSigned,
                uint uBytes, bool bLittleEndian);
    // The check box of a cell, or null.
    QCheckBox *checkBox(int iRow, int iColumn) const;
    // One line per row Ok refuses, naming it and what is wrong with it:
    // 'row 2 "speed": no delimiter and Y min "x" is not a number'. Empty when
    // every row can be kept as it is.
    QStringList rowsRefused() const;

    Ui_ConfigurePlotterClass ui;

public Q_SLOTS:
    // Writes as every dialog's Ok does, unless rowsRefused names rows: then a
    // warning lists them, the first one's first wrong cell is made current,
    // and the dialog stays open with nothing written.
    void slotOk();
    void slotAddVariable();
    void slotDeleteVariable();
    void slotDoubleClickInWidget();

protected:
    QLineEdit *aliasNameEdit() const override { return ui.lineEditAliasName; }

private:
    void setUpTable();
    QString cellText(int iRow, int iColumn) const;
    // A row with a label and a delimiter, which writeSettings keeps.
    bool isKept(int iRow) const;
    // A row that is not kept but holds text (in a text column): Ok names it.
    bool isNamedWhenNotKept(int iRow) const;
    // What Ok refuses in a row, cell by cell, in column order.
    struct Fault
    {
        int iColumn;
        QString strWhat;
    };
    QList<Fault> rowFaults(int iRow) const;

    QStringList m_lHeader;
};
