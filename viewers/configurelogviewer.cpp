#include "viewers/configurelogviewer.h"

#include "core/filechooser.h"
#include "viewers/viewerkeys.h"

#include "core/settings.h"

#include <QSettings>

ConfigureLogViewer::ConfigureLogViewer(QString strSettingsFile, QString strSettingsKey, ConfigItem *pConfigItem)
    : ConfigureViewerDialog(strSettingsFile, strSettingsKey, pConfigItem, "ConfigureLogViewer",
                            ViewerKeys::LogViewerNameBase)
{
    ui.setupUi(this);
    setUpRuleEditors(ui.horizontalLayoutSHTable, ui.horizontalLayoutImExport, ui.tabWidgetSyntaxHighlighting,
                     ui.tabImExport);
    connect(ui.pushButtonOk, &QPushButton::clicked, this, &ConfigureLogViewer::slotOk);
    connect(ui.pushButtonCancel, &QPushButton::clicked, this, &ConfigureLogViewer::slotCancel);
    connect(ui.pushButtonFileDialog, &QPushButton::clicked, this, &ConfigureLogViewer::slotLogFile);
    readSettings();
}

ConfigureLogViewer::~ConfigureLogViewer() = default;

void ConfigureLogViewer::readViewerKeys(QSettings &settings)
{
    ui.checkBoxMetadata->setChecked(settings.value(ViewerKeys::ShowMetadata, false).toBool());
    ui.checkBoxAbsoluteDateTime->setChecked(settings.value(ViewerKeys::AbsoluteDateAndTime, true).toBool());
    ui.checkBoxShowGraph->setChecked(settings.value(ViewerKeys::ShowGraph, false).toBool());
    ui.checkBoxLogFileActive->setChecked(settings.value(ViewerKeys::WriteSynchronousToFile, false).toBool());
    ui.checkBoxNorvexFile->setChecked(settings.value(ViewerKeys::IsNorvexFile, false).toBool());
    ui.checkBoxAppend->setChecked(settings.value(ViewerKeys::AppendToExistingFile, false).toBool());
    ui.checkBoxGenerate->setChecked(settings.value(ViewerKeys::GenerateFileName, false).toBool());
    ui.checkBoxDate->setChecked(settings.value(ViewerKeys::IncludeDateInFileName, false).toBool());
    ui.lineEditFileName->setText(settings.value(ViewerKeys::FileName, QString()).toString());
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
    if (!strFile.isEmpty())
        ui.lineEditFileName->setText(m_dirProject.relativeFilePath(strFile));
}
