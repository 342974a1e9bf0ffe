/*
 * Keeps a program path, its parameter text and a working directory in an item's settings group and
 * shows them in a form for editing. The constructor loads them through readSettings(); the file
 * dialog changes only the form, and writeSettings() makes the change permanent.
 */
#include "deviceitems/configurecomdeviceprocess.h"
#include "deviceitems/deviceitemslog.h"

#include "core/filechooser.h"
#include "core/settings.h"
#include "devices/devicekeys.h"

#include <QDebug>

ConfigureComDeviceProcess::ConfigureComDeviceProcess(QString strSettingsFile, QString strSettingsKey, QWidget *parent)
    : DevicePanel(strSettingsFile, strSettingsKey, parent)
{
    qCDebug(lcDeviceItems) << "ConfigureComDeviceProcess::ConfigureComDeviceProcess";
    ui.setupUi(this);
    connect(ui.pushButtonProgramName, &QPushButton::clicked, this, &ConfigureComDeviceProcess::slotOpenFileDialog);
    readSettings();
}

void ConfigureComDeviceProcess::readSettings()
{
    const ItemGroup item = readItemGroup();
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(item.strItemName);
    // The program path is kept under the device name key, so writeSettings() must use the same
    // one.
    ui.lineEditProgramName->setText(settings.value(SET_CD_DEVICENAME).toString());
    ui.lineEditParameter->setText(settings.value(SET_CD_PARAMETERS).toString());
    ui.lineEditWorkingDir->setText(settings.value(SET_CD_WORKINGDIR).toString());
    settings.endGroup();
}

void ConfigureComDeviceProcess::writeSettings()
{
    traceSettings("ConfigureComDeviceProcess::writeSettings");
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    beginWriteGroup(settings);
    settings.setValue(SET_CD_DEVICENAME, ui.lineEditProgramName->text());
    // The parameters are stored as the single text the user typed; no splitting into arguments
    // happens here.
    settings.setValue(SET_CD_PARAMETERS, ui.lineEditParameter->text());
    settings.setValue(SET_CD_WORKINGDIR, ui.lineEditWorkingDir->text());
    settings.endGroup();
}

void ConfigureComDeviceProcess::slotOpenFileDialog()
{
    const QString strFile = FileChooser::getOpenFileName(this, QStringLiteral("Open executable"),
                                                         m_dirProject.absolutePath(), QStringLiteral("any files (*)"));
    // A path inside the project is shortened, so the entry stays valid when the whole project
    // moves: with the project in /work/demo, /work/demo/tools/gen becomes "tools/gen". An empty
    // result changes nothing.
    if (!strFile.isEmpty())
        ui.lineEditProgramName->setText(m_dirProject.relativeFilePath(strFile));
}

void ConfigureComDeviceProcess::showDefaultDeviceName()
{
    ui.lineEditProgramName->clear();
}
