/*
 * Edits an item made of a form file and a script file, and opens either one for editing. Both
 * choosing slots go through chooseFile, which also creates the file from a template, and put a
 * path relative to the project into their line edit. The edit slots put the project folder in
 * front again. A chosen path reaches the settings only through writeSettings, while the file
 * itself is dealt with at the moment of choosing, so Cancel does not undo that.
 */
#include "viewers/configureui.h"
#include "viewers/viewerslog.h"

#include "configview/itemidentity.h"
#include "core/filechooser.h"
#include "core/globals.h"
#include "core/msgbox.h"
#include "core/settings.h"
#include "viewers/uikeys.h"

#include <QDebug>
#include <QFileInfo>
#include <QProcess>

ConfigureUi::ConfigureUi(QString strSettingsFile, QString strSettingsKey, ConfigItem *pConfigItem)
    : ItemConfigureDialog(strSettingsFile, strSettingsKey, pConfigItem)
{
    ui.setupUi(this);
    connect(ui.pushButtonOk, &QPushButton::clicked, this, &ConfigureUi::slotOk);
    connect(ui.pushButtonCancel, &QPushButton::clicked, this, &ConfigureUi::slotCancel);
    connect(ui.pushButtonUiFile, &QPushButton::clicked, this, &ConfigureUi::slotUiFile);
    connect(ui.pushButtonEditUi, &QPushButton::clicked, this, &ConfigureUi::slotEditUi);
    connect(ui.pushButtonScriptFile, &QPushButton::clicked, this, &ConfigureUi::slotScriptFile);
    connect(ui.pushButtonEditScript, &QPushButton::clicked, this, &ConfigureUi::slotEditScript);
    ui.checkBoxDebug->hide();
    readSettings();
}

ConfigureUi::~ConfigureUi() = default;

void ConfigureUi::readSettings()
{
    qCDebug(lcViewers).noquote() << QStringLiteral("ConfigureUi::readSettings: m_strSettingsFile=") + m_strSettingsFile
            + QStringLiteral(", m_strSettingsKey=") + m_strSettingsKey;
    const QString strItemName = readIdentity();
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(strItemName);
    ui.lineEditUiFile->setText(settings.value(UiKeys::UserInterfaceFileName).toString());
    ui.lineEditScriptFile->setText(settings.value(UiKeys::ScriptFileName).toString());
    ui.checkBoxIntermediateFiles->setChecked(readBool(settings, UiKeys::WriteIntermediateFiles, false));
    settings.endGroup();
    // Needs the two file names already in their fields, since it looks at nothing else.
    enableEditButtons();
}

void ConfigureUi::writeSettings(QString strSettingsFile, QString strSettingsKey)
{
    if (!beginWrite(strSettingsFile, strSettingsKey, "ConfigureUi"))
        return;
    const QString strItemName =
        ItemIdentity::write(m_strSettingsFile, m_strSettingsKey, ui.lineEditAliasName->text(), UiKeys::NameBase);
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(strItemName);
    settings.setValue(UiKeys::UserInterfaceFileName, ui.lineEditUiFile->text());
    settings.setValue(UiKeys::ScriptFileName, ui.lineEditScriptFile->text());
    settings.setValue(UiKeys::WriteIntermediateFiles, ui.checkBoxIntermediateFiles->isChecked());
    settings.endGroup();
}

// Looks only at whether a name is entered, not at whether the file exists. Code that sets one of
// the fields has to call this afterwards, as readSettings and both choosing slots do.
void ConfigureUi::enableEditButtons()
{
    ui.pushButtonEditUi->setEnabled(!ui.lineEditUiFile->text().isEmpty());
    ui.pushButtonEditScript->setEnabled(!ui.lineEditScriptFile->text().isEmpty());
}

// Returns one of three results that callers must tell apart: a null string when nothing was
// chosen, a string that is not null when no file came of the choice, or the path relative to the
// project.
QString ConfigureUi::chooseFile(FileChooser::Mode eMode, const QString &strCaption, const QString &strFilter,
                                const QString &strSuffix, const QString &strOtherSuffix)
{
    // SaveFile selects the plain save dialog; any other mode takes the one that accepts new and
    // existing files alike.
    const QString strChosen = eMode == FileChooser::SaveFile
        ? FileChooser::getSaveFileName(this, strCaption, m_dirProject.absolutePath(), strFilter)
        : FileChooser::getNewOrExistingFileName(this, strCaption, m_dirProject.absolutePath(), strFilter);
    if (strChosen.isEmpty())
        return QString();
    const QString strFile = createFileFromTemplate(strChosen, strSuffix, strOtherSuffix, UiKeys::NameBase);
    // A QStringLiteral is never null, unlike the QString() returned above. The callers test
    // isNull, so a choice without a resulting file still replaces the field's text, while a
    // cancelled one leaves it.
    return strFile.isEmpty() ? QStringLiteral("") : m_dirProject.relativeFilePath(strFile);
}

void ConfigureUi::slotUiFile()
{
    const QString strFile =
        chooseFile(FileChooser::SaveFile, QStringLiteral("Open ui file"), QStringLiteral("ui files (*.ui)"),
                   QStringLiteral("ui"), QStringLiteral("@nosuffix"));
    // Tests for null, not for empty, to follow the distinction chooseFile makes.
    if (!strFile.isNull())
        ui.lineEditUiFile->setText(strFile);
    enableEditButtons();
}

void ConfigureUi::slotScriptFile()
{
    // An existing script is picked, never replaced: no question about it.
    const QString strFile =
        chooseFile(FileChooser::NewOrExistingFile, QStringLiteral("Open script file"),
                   QStringLiteral("Norvex script files (*.js)"), QStringLiteral("js"), QStringLiteral("nvs"));
    qCDebug(lcViewers).noquote() << QStringLiteral("ConfigureUi::slotScriptFile: ") + strFile;
    if (!strFile.isNull())
        ui.lineEditScriptFile->setText(strFile);
    enableEditButtons();
}

QString ConfigureUi::designerProgram()
{
    // Joined without a separator, so one has to be part of either the program path or the
    // designer's name.
    return g_strProgramPath + UiKeys::Designer;
}

void ConfigureUi::slotEditUi()
{
    const QString strProgram = designerProgram();
    // The field holds a path relative to the project: with the project in /p, forms/a.ui becomes
    // /p/forms/a.ui. As a single list element it survives blanks in the name. The program is
    // tested for being executable first, so no start is tried if that fails. Once started, the
    // designer runs on its own and does not end with this dialog.
    const QStringList lArguments{m_dirProject.path() + QLatin1Char('/') + ui.lineEditUiFile->text()};
    qCDebug(lcViewers).noquote() << QStringLiteral("ConfigureUi::slotEditUi: try to open ") + strProgram << lArguments;
    // Started directly, never through a shell: the file name stays one argument.
    if (!QFileInfo(strProgram).isExecutable() || !QProcess::startDetached(strProgram, lArguments, QString())) {
        MsgBox::warning(this, QStringLiteral("Form designer"),
                        QStringLiteral("The form designer could not be started: ") + strProgram
                            + QStringLiteral(" is missing or not executable."));
    }
}

void ConfigureUi::slotEditScript()
{
    // Builds the full path in the same way as slotEditUi, but hands it to the inherited editor
    // instead of a separate program.
    openFileEditor(m_dirProject.path() + QLatin1Char('/') + ui.lineEditScriptFile->text());
}
