#pragma once

#include "configview/itemconfiguredialog.h"

#include "ui_configureplotter.h"

#include <QColor>
#include <QStringList>

// Configure dialog of a plotter item: its name, the time axis and one table
// row per plotted variable. Owned by the item. GUI thread only.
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

    Ui_ConfigurePlotterClass ui;

public Q_SLOTS:
    void slotAddVariable();
    void slotDeleteVariable();
    void slotDoubleClickInWidget();

protected:
    QLineEdit *aliasNameEdit() const override { return ui.lineEditAliasName; }

private:
    void setUpTable();

    QStringList m_lHeader;
};
