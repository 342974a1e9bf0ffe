/*
 * Fills the dialog's fields from the item's settings group, writes them back, and lets the user
 * pick the file the translator loads. The four file slots open a chooser and pass its result to
 * takeFile, which puts the path into one field and empties the others. Paths are kept relative to
 * the project directory, and slotEditScript puts that directory in front again. A choice changes
 * no settings; the keys change when writeSettings runs.
 */
#include "translator/configuretranslatorobject.h"
#include "translator/translatorlog.h"

#include "core/filechooser.h"
#include "core/settings.h"

#include <QDebug>

ConfigureTranslatorObject::ConfigureTranslatorObject(QString strSettingsFile, QString strSettingsKey,
                                                     ConfigItem *pConfigItem)
    : ItemConfigureDialog(strSettingsFile, strSettingsKey, pConfigItem)
{
    // The widgets exist only after setupUi, so it comes before the connects and before
    // readSettings, which fills them.
    ui.setupUi(this);
    connect(ui.pushButtonOk, &QPushButton::clicked, this, &ConfigureTranslatorObject::slotOk);
    connect(ui.pushButtonCancel, &QPushButton::clicked, this, &ConfigureTranslatorObject::slotCancel);
    connect(ui.pushButtonScriptFile, &QPushButton::clicked, this, &ConfigureTranslatorObject::slotScriptFile);
    connect(ui.pushButtonEditScript, &QPushButton::clicked, this, &ConfigureTranslatorObject::slotEditScript);
    connect(ui.pushButtonZemaComFile, &QPushButton::clicked, this, &ConfigureTranslatorObject::slotZemaComFile);
    connect(ui.pushButtonCanFile, &QPushButton::clicked, this, &ConfigureTranslatorObject::slotCanFile);
    connect(ui.pushButtonMostFile, &QPushButton::clicked, this, &ConfigureTranslatorObject::slotMostFile);
    ui.checkBoxDebug->hide();
    // Last, so the dialog opens with the stored values. In a constructor the call reaches this
    // class's readSettings, not an override further down.
    readSettings();
}

ConfigureTranslatorObject::~ConfigureTranslatorObject() = default;

void ConfigureTranslatorObject::readSettings()
{
    qCDebug(lcTranslator).noquote() << "ConfigureTranslatorObject::readSettings: m_strSettingsFile=" + m_strSettingsFile +
                              ", m_strSettingsKey=" + m_strSettingsKey;
    // The identity comes first: the name it returns is the settings group that holds the other
    // keys.
    const QString strItemName = readIdentity();
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(strItemName);
    ui.checkBoxIntermediateFiles->setChecked(readBool(settings, QStringLiteral("WriteIntermediateFiles"), false));
    // A missing key gives an empty field. All four names are shown as stored; clearing the others
    // happens in takeFile, not here.
    ui.lineEditZemaComFile->setText(settings.value(QStringLiteral("ZemaComFileName"), QString()).toString());
    ui.lineEditCanFile->setText(settings.value(QStringLiteral("CanFileName"), QString()).toString());
    ui.lineEditMostFile->setText(settings.value(QStringLiteral("MostFileName"), QString()).toString());
    ui.lineEditScriptFile->setText(settings.value(QStringLiteral("ScriptFileName"), QString()).toString());
    settings.endGroup();
    // Editing and the intermediate files option are open only while a script is named.
    const bool bScript = !ui.lineEditScriptFile->text().isEmpty();
    ui.pushButtonEditScript->setEnabled(bScript);
    ui.checkBoxIntermediateFiles->setEnabled(bScript);
}

void ConfigureTranslatorObject::writeSettings(QString strSettingsFile, QString strSettingsKey)
{
    const QString strItemName =
        writeIdentity(strSettingsFile, strSettingsKey, "ConfigureTranslatorObject", QStringLiteral("TranslatorObject"));
    // Without a group name there is no place for the keys, so none is written.
    if (strItemName.isEmpty())
        return;
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(strItemName);
    // All four names are written, empty ones too. That is how a catalog chosen earlier disappears
    // from the settings when another kind takes its place.
    settings.setValue(QStringLiteral("CanFileName"), ui.lineEditCanFile->text());
    settings.setValue(QStringLiteral("MostFileName"), ui.lineEditMostFile->text());
    settings.setValue(QStringLiteral("ZemaComFileName"), ui.lineEditZemaComFile->text());
    settings.setValue(QStringLiteral("ScriptFileName"), ui.lineEditScriptFile->text());
    settings.setValue(QStringLiteral("WriteIntermediateFiles"), ui.checkBoxIntermediateFiles->isChecked());
    settings.endGroup();
}

// Common end of the four file slots. pField must be one of the four edits in the loop below,
// otherwise all of them end up empty.
void ConfigureTranslatorObject::takeFile(QLineEdit *pField, const char *pszLog, const QString &strChosen,
                                         const QString &strSuffix, const QString &strOtherSuffix,
                                         const QString &strTemplate)
{
    // A cancelled chooser gives an empty name; the fields then keep what they had.
    if (strChosen.isEmpty())
        return;
    qCDebug(lcTranslator).noquote() << QLatin1String(pszLog) + strChosen;
    // The path returned here, not the chosen one, goes into the field.
    const QString strFile = createFileFromTemplate(strChosen, strSuffix, strOtherSuffix, strTemplate);
    // With the project in /work/demo, the file /work/demo/can/body.dbc is stored as can/body.dbc
    // and the three other fields become empty.
    for (QLineEdit *pEdit : {ui.lineEditCanFile, ui.lineEditMostFile, ui.lineEditZemaComFile, ui.lineEditScriptFile})
        pEdit->setText(pEdit == pField ? m_dirProject.relativeFilePath(strFile) : QString());
    // The button follows the script field: choosing a script enables it, choosing a catalog has
    // just emptied the field and disables it.
    ui.pushButtonEditScript->setEnabled(!ui.lineEditScriptFile->text().isEmpty());
}

void ConfigureTranslatorObject::slotCanFile()
{
    // The chooser is an argument, so it has closed before takeFile starts.
    takeFile(ui.lineEditCanFile, "ConfigureTranslatorObject::slotCanFile: ",
             FileChooser::getOpenFileName(this, QStringLiteral("Open canDb file"), m_dirProject.absolutePath(),
                                          QStringLiteral("canDb files (*.dbc)")),
             QStringLiteral("dbc"), QStringLiteral("dbc"), QStringLiteral("UserInterface"));
}

void ConfigureTranslatorObject::slotMostFile()
{
    takeFile(ui.lineEditMostFile, "ConfigureTranslatorObject::slotMostFile: ",
             FileChooser::getOpenFileName(this, QStringLiteral("Open function catalog file"),
                                          m_dirProject.absolutePath(),
                                          QStringLiteral("function catalog files (*.xml)")),
             QStringLiteral("xml"), QStringLiteral("xml"), QStringLiteral("UserInterface"));
}

void ConfigureTranslatorObject::slotZemaComFile()
{
    takeFile(ui.lineEditZemaComFile, "ConfigureTranslatorObject::slotZemaComFile: ",
             FileChooser::getOpenFileName(this, QStringLiteral("Open ZemaCom file"), m_dirProject.absolutePath(),
                                          QStringLiteral("ZemaCom files (*.xml)")),
             QStringLiteral("xml"), QStringLiteral("xml"), QStringLiteral("UserInterface"));
}

void ConfigureTranslatorObject::slotScriptFile()
{
    // Unlike the catalog slots, this chooser also accepts a name that does not exist yet, so a new
    // script can be started from here. The second suffix and the template differ from theirs too.
    takeFile(ui.lineEditScriptFile, "ConfigureTranslatorObject::slotScriptFile: ",
             FileChooser::getNewOrExistingFileName(this, QStringLiteral("Open script file"),
                                                   m_dirProject.absolutePath(),
                                                   QStringLiteral("Norvex script files (*.js)")),
             QStringLiteral("js"), QStringLiteral("nvs"), QStringLiteral("TranslatorObject"));
}

void ConfigureTranslatorObject::slotEditScript()
{
    openFileEditor(m_dirProject.path() + QLatin1Char('/') + ui.lineEditScriptFile->text());
}
