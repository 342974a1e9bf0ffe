/*
 * Loads one log viewer item's options into the form and stores them back. The constructor builds
 * the form, wires the buttons and starts the inherited readSettings; readViewerKeys and
 * writeViewerKeys add the keys particular to this viewer. These two mirror each other, so an
 * option added to one has to be added to the other. Until Ok, edits live only in the widgets,
 * including a log file picked by slotLogFile.
 */
#include "viewers/configurelogviewer.h"

#include "core/filechooser.h"
#include "viewers/viewerkeys.h"

#include "core/settings.h"

#include <QSettings>

ConfigureLogViewer::ConfigureLogViewer(QString strSettingsFile, QString strSettingsKey, ConfigItem *pConfigItem)
    : ConfigureViewerDialog(strSettingsFile, strSettingsKey, pConfigItem, "ConfigureLogViewer",
                            ViewerKeys::LogViewerNameBase)
{
    // Creates the widgets, so it has to precede every use of a ui pointer: the layouts and tabs
    // given to setUpRuleEditors, the connects and aliasNameEdit.
    ui.setupUi(this);
    setUpRuleEditors(ui.horizontalLayoutSHTable, ui.horizontalLayoutImExport, ui.tabWidgetSyntaxHighlighting,
                     ui.tabImExport);
    connect(ui.pushButtonOk, &QPushButton::clicked, this, &ConfigureLogViewer::slotOk);
    connect(ui.pushButtonCancel, &QPushButton::clicked, this, &ConfigureLogViewer::slotCancel);
    connect(ui.pushButtonFileDialog, &QPushButton::clicked, this, &ConfigureLogViewer::slotLogFile);
    // Started here rather than in the base constructor, where virtual calls would not yet reach
    // this class's overrides and the widgets would not exist.
    readSettings();
}

ConfigureLogViewer::~ConfigureLogViewer() = default;

void ConfigureLogViewer::readViewerKeys(QSettings &settings)
{
    ui.checkBoxMetadata->setChecked(readBool(settings, ViewerKeys::ShowMetadata, false));
    ui.checkBoxAbsoluteDateTime->setChecked(readBool(settings, ViewerKeys::AbsoluteDateAndTime, true));
    ui.checkBoxShowGraph->setChecked(readBool(settings, ViewerKeys::ShowGraph, false));
    ui.checkBoxLogFileActive->setChecked(readBool(settings, ViewerKeys::WriteSynchronousToFile, false));
    ui.checkBoxNorvexFile->setChecked(readBool(settings, ViewerKeys::IsNorvexFile, false));
    ui.checkBoxAppend->setChecked(readBool(settings, ViewerKeys::AppendToExistingFile, false));
    ui.checkBoxGenerate->setChecked(readBool(settings, ViewerKeys::GenerateFileName, false));
    ui.checkBoxDate->setChecked(readBool(settings, ViewerKeys::IncludeDateInFileName, false));
    ui.lineEditFileName->setText(settings.value(ViewerKeys::FileName, QString()).toString());
    // The size limit travels as the text typed, in both directions; a missing key leaves the field
    // empty.
    ui.lineEditFileSize->setText(settings.value(ViewerKeys::MaxFileSize, QString()).toString());
}

void ConfigureLogViewer::writeViewerKeys(Settings &settings)
{
    settings.setValue(ViewerKeys::ShowMetadata, ui.checkBoxMetadata->isChecked());
    settings.setValue(ViewerKeys::AbsoluteDateAndTime, ui.checkBoxAbsoluteDateTime->isChecked());
    settings.setValue(ViewerKeys::ShowGraph, ui.checkBoxShowGraph->isChecked());
    settings.setValue(ViewerKeys::WriteSynchronousToFile, ui.checkBoxLogFileActive->isChecked());
    settings.setValue(ViewerKeys::IsNorvexFile, ui.checkBoxNorvexFile->isChecked());
    settings.setValue(ViewerKeys::AppendToExistingFile, ui.checkBoxAppend->isChecked());
    settings.setValue(ViewerKeys::GenerateFileName, ui.checkBoxGenerate->isChecked());
    settings.setValue(ViewerKeys::IncludeDateInFileName, ui.checkBoxDate->isChecked());
    settings.setValue(ViewerKeys::FileName, ui.lineEditFileName->text());
    settings.setValue(ViewerKeys::MaxFileSize, ui.lineEditFileSize->text());
}

void ConfigureLogViewer::slotLogFile()
{
    const QString strFile = FileChooser::getOpenFileName(this, QStringLiteral("Open a log file"),
                                                         m_dirProject.absolutePath(),
                                                         QStringLiteral("Norvex log files (*.nvl)"));
    // An empty result leaves the earlier name alone. With the project in /p, choosing
    // /p/logs/a.nvl stores logs/a.nvl, and /q/a.nvl stores ../q/a.nvl.
    if (!strFile.isEmpty())
        ui.lineEditFileName->setText(m_dirProject.relativeFilePath(strFile));
}
