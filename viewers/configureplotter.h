#pragma once

#include "configview/itemconfiguredialog.h"

#include "ui_configureplotter.h"

#include <QColor>
#include <QStringList>

// Configure dialog of a plotter item: its name, the time axis and one table
// row per plotted variable. A variable is kept only with a label and a
// delimiter: Ok refuses, naming the rows, while a row holding text lacks
// either; a row without any text goes without a word. Owned by the item. GUI
// thread only.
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
    // One line per row that holds text but cannot be kept, naming it and what
    // it lacks: 'row 2 "speed": no delimiter'. Empty when every row can be.
    QStringList rowsNotKept() const;

    Ui_ConfigurePlotterClass ui;

public Q_SLOTS:
    // Writes as every dialog's Ok does, unless rowsNotKept names rows: then a
    // warning lists them, the first one's missing cell is made current, and
    // the dialog stays open with nothing written.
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

    QStringList m_lHeader;
};
