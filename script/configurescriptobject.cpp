/*
 * Lets the user name a simulation script item, pick or create its script file, and choose whether
 * intermediate files are written. readSettings fills the widgets from the item's group in the
 * project file, and writeSettings puts them back. Picking a file changes only the field until
 * writeSettings runs. The script path is kept relative to the project folder and joined to it
 * again when the editor opens.
 */
#include "script/configurescriptobject.h"
#include "script/scriptlog.h"

#include "configview/itemidentity.h"
#include "core/filechooser.h"
#include "core/settings.h"
#include "script/scriptkeys.h"

#include <QDebug>

ConfigureScriptObject::ConfigureScriptObject(QString strSettingsFile, QString strSettingsKey,
                                             ConfigItem *pConfigItem)
    : ItemConfigureDialog(strSettingsFile, strSettingsKey, pConfigItem)
{
    ui.setupUi(this);
    setWindowTitle(QStringLiteral("Configure SimObject"));
    ui.labelAliasName->setText(QStringLiteral("ScriptObject Name"));
    // The controls hidden here are neither read nor written by this dialog.
    ui.labelUiFile->hide();
    ui.lineEditUiFile->hide();
    ui.pushButtonUiFile->hide();
    ui.pushButtonEditUi->hide();
    ui.checkBoxDebug->hide();
    connect(ui.pushButtonOk, &QPushButton::clicked, this, &ConfigureScriptObject::slotOk);
    connect(ui.pushButtonCancel, &QPushButton::clicked, this, &ConfigureScriptObject::slotCancel);
    connect(ui.pushButtonScriptFile, &QPushButton::clicked, this, &ConfigureScriptObject::slotScriptFile);
    connect(ui.pushButtonEditScript, &QPushButton::clicked, this, &ConfigureScriptObject::slotEditScript);
    readSettings();
}

ConfigureScriptObject::~ConfigureScriptObject() = default;

// The path field is set through here so that the Edit button follows it: with an empty path
// slotEditScript would pass just the project folder to the editor.
void ConfigureScriptObject::setScriptFile(const QString &strFile)
{
    ui.lineEditScriptFile->setText(strFile);
    ui.pushButtonEditScript->setEnabled(!strFile.isEmpty());
}

void ConfigureScriptObject::readSettings()
{
    qCDebug(lcScript).noquote() << "ConfigureScriptObject::readSettings: m_strSettingsFile=" + m_strSettingsFile
            + ", m_strSettingsKey=" + m_strSettingsKey;
    const QString strItemName = readIdentity();
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    // A missing name reads outside any group: nothing of another item.
    if (strItemName.isEmpty()) {
        setScriptFile(QString());
        ui.checkBoxIntermediateFiles->setChecked(false);
        return;
    }
    settings.beginGroup(strItemName);
    setScriptFile(settings.value(ScriptKeys::FileName, QString()).toString());
    ui.checkBoxIntermediateFiles->setChecked(readBool(settings, ScriptKeys::WriteIntermediateFiles, false));
    settings.endGroup();
}

void ConfigureScriptObject::writeSettings(QString strSettingsFile, QString strSettingsKey)
{
    // When beginWrite refuses, nothing is stored. Afterwards the file and key members are used,
    // not the arguments.
    if (!beginWrite(strSettingsFile, strSettingsKey, "ConfigureScriptObject"))
        return;
    const QString strTitle = ui.lineEditAliasName->text();
    // The simulation group keeps the keys this dialog does not edit ("Active",
    // "StartDebugger").
    const QString strItemName =
        ItemIdentity::write(m_strSettingsFile, m_strSettingsKey, strTitle, ScriptKeys::SimObjectNameBase);
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(strItemName);
    settings.setValue(ScriptKeys::Title, strTitle);
    settings.setValue(ScriptKeys::SimObjectType, ScriptKeys::SimObjectTypeScript);
    settings.setValue(ScriptKeys::FileName, ui.lineEditScriptFile->text());
    // The script path is stored under both keys, so a change to one has to be made to the other.
    settings.setValue(ScriptKeys::DeviceName, ui.lineEditScriptFile->text());
    settings.setValue(ScriptKeys::WriteIntermediateFiles, ui.checkBoxIntermediateFiles->isChecked());
    settings.endGroup();
}

void ConfigureScriptObject::slotScriptFile()
{
    const QString strChosen = FileChooser::getNewOrExistingFileName(
        this, QStringLiteral("Open script file"), m_dirProject.absolutePath(),
        QStringLiteral("Norvex script files (*.js)"), ui.lineEditScriptFile->text());
    if (strChosen.isEmpty())
        return;
    qCDebug(lcScript).noquote() << "ConfigureScriptObject::slotScriptFile: " + strChosen;
    // The path to use is the one createFileFromTemplate returns, not the one chosen; an empty
    // result clears the field.
    const QString strPath =
        createFileFromTemplate(strChosen, QStringLiteral("js"), QStringLiteral("nvs"), ScriptKeys::ScriptTemplate);
    // Example: with the project in /p, the file /p/sim/a.js is shown and stored as sim/a.js.
    setScriptFile(strPath.isEmpty() ? QString() : m_dirProject.relativeFilePath(strPath));
}

void ConfigureScriptObject::slotEditScript()
{
    // Turns the relative path back into a full one: /p and sim/a.js give /p/sim/a.js.
    openFileEditor(m_dirProject.path() + QLatin1Char('/') + ui.lineEditScriptFile->text());
}
