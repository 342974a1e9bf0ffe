/*
 * Adds the one option particular to a trace viewer, absolute or other time display, to the form
 * and rule editors that the base class manages; the key is read and written by a matching pair of
 * overrides.
 */
#include "viewers/configuretraceviewer.h"

#include "viewers/viewerkeys.h"

#include "core/settings.h"

#include <QSettings>

ConfigureTraceViewer::ConfigureTraceViewer(QString strSettingsFile, QString strSettingsKey,
                                           ConfigItem *pConfigItem)
    : ConfigureViewerDialog(strSettingsFile, strSettingsKey, pConfigItem, "ConfigureTraceViewer",
                            ViewerKeys::TraceViewerNameBase)
{
    ui.setupUi(this);
    setUpRuleEditors(ui.horizontalLayoutSHTable, ui.horizontalLayoutImExport, ui.tabWidgetSyntaxHighlighting,
                     ui.tabImExport);
    connect(ui.pushButtonOk, &QPushButton::clicked, this, &ConfigureTraceViewer::slotOk);
    connect(ui.pushButtonCancel, &QPushButton::clicked, this, &ConfigureTraceViewer::slotCancel);
    // Has to come last: it needs the widgets and rule editors, and the virtual readViewerKeys
    // reaches this class only once the base constructor is done.
    readSettings();
}

ConfigureTraceViewer::~ConfigureTraceViewer() = default;

void ConfigureTraceViewer::readViewerKeys(QSettings &settings)
{
    ui.checkBoxAbsoluteDateTime->setChecked(readBool(settings, ViewerKeys::AbsoluteDateAndTime, true));
}

void ConfigureTraceViewer::writeViewerKeys(Settings &settings)
{
    settings.setValue(ViewerKeys::AbsoluteDateAndTime, ui.checkBoxAbsoluteDateTime->isChecked());
}
