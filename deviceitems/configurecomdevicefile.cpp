/*
 * Maps the options for replaying a recorded file between an item's settings group and a form. The
 * constructor wires the buttons and then calls readSettings(); writeSettings() stores the current
 * widget state under the same keys. Choices made with radio buttons are stored as words, and a
 * missing or unknown word selects a default button. The two file slots work on the name shown in
 * the form, which is kept relative to the project directory, so they take effect before anything
 * is saved.
 */
#include "deviceitems/configurecomdevicefile.h"
#include "deviceitems/deviceitemslog.h"

#include "core/filechooser.h"
#include "core/globals.h"
#include "core/settings.h"
#include "devices/devicekeys.h"

#include <QDebug>
#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

// The connections are made before readSettings(), so a check box changed while loading already
// reaches slotNorvexFile().
ConfigureComDeviceFile::ConfigureComDeviceFile(QString strSettingsFile, QString strSettingsKey, QWidget *parent)
    : DevicePanel(strSettingsFile, strSettingsKey, parent)
{
    qCDebug(lcDeviceItems) << "ConfigureComDeviceFile::ConfigureComDeviceFile";
    ui.setupUi(this);
    ui.lineEditTimeStampRegExp->setText(defaultTimeStampRegExp());
    connect(ui.pushButtonChooseFileName, &QPushButton::clicked, this, &ConfigureComDeviceFile::slotOpenFileDialog);
    connect(ui.pushButtonEdit, &QPushButton::clicked, this, &ConfigureComDeviceFile::slotEditFileDialog);
    connect(ui.checkBoxNorvexFile, &QCheckBox::stateChanged, this, &ConfigureComDeviceFile::slotNorvexFile);
    readSettings();
}

ConfigureComDeviceFile::~ConfigureComDeviceFile()
{
    qCDebug(lcDeviceItems) << "ConfigureComDeviceFile::~ConfigureComDeviceFile";
}

QString ConfigureComDeviceFile::defaultTimeStampRegExp()
{
    // The unescaped dots match any character, so "2024-03-15 12:30:45.123" fits as well as
    // "2024.03.15 12:30:45,123". The digit counts are fixed: a time without its last three digits
    // does not match.
    return QStringLiteral("[0-9]{4,4}.[0-9]{2,2}.[0-9]{2,2} [0-9]{2,2}:[0-9]{2,2}:[0-9]{2,2}.[0-9]{3,3}");
}

void ConfigureComDeviceFile::readSettings()
{
    const ItemGroup item = readItemGroup();
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(item.strItemName);
    ui.lineEditFileName->setText(settings.value(SET_CD_DEVICENAME).toString());
    ui.checkBoxNorvexFile->setChecked(readBool(settings, SET_CD_FILE_ISNORVEXFILE, false));
    // Called directly because stateChanged is emitted only when the state really changes. If the
    // box was unchecked and stays so, the expression fields would otherwise not be brought in line
    // with it.
    slotNorvexFile(ui.checkBoxNorvexFile->checkState());

    // The default applies only when the key is missing; an expression stored as empty text stays
    // empty.
    ui.lineEditTimeStampRegExp->setText(
        settings.value(SET_CD_FILE_TIMESTAMPREGEXP, defaultTimeStampRegExp()).toString());
    ui.lineEditPayloadRegExp->setText(settings.value(SET_CD_FILE_PAYLOADREGEXP).toString());
    ui.lineEditMetadataRegExp->setText(settings.value(SET_CD_FILE_METADATAREGEXP).toString());
    ui.lineEditBreakRegExp->setText(settings.value(SET_CD_FILE_BREAKREGEXP).toString());

    ui.checkBoxAutostart->setChecked(readBool(settings, SET_CD_FILE_STARTWITHSIMULATION, false));
    (settings.value(SET_CD_FILE_STARTMODE).toString() == QLatin1String("Retarding") ? ui.radioButtonStartRetarding
                                                                                    : ui.radioButtonImmediately)
        ->setChecked(true);
    ui.spinBoxStartRetarding->setValue(settings.value(SET_CD_FILE_RETARDINGTIME, 0).toInt());
    ui.checkBoxRepeat->setChecked(readBool(settings, SET_CD_FILE_REPEAT, false));

    // "RealTime", as written by writeSettings(), has no branch of its own: it lands in the last
    // one together with missing and unknown words.
    const QString strSendMode = settings.value(SET_CD_FILE_SENDMODE).toString();
    if (strSendMode == QLatin1String("SingleStep"))
        ui.radioButtonSingleStep->setChecked(true);
    else if (strSendMode == QLatin1String("ConstTime"))
        ui.radioButtonConstTime->setChecked(true);
    else if (strSendMode == QLatin1String("Multiplied"))
        ui.radioButtonmultiplied->setChecked(true);
    else
        ui.radioButtonRealtime->setChecked(true);
    // Both values are loaded whatever the send mode is, so switching the mode later finds the
    // stored numbers.
    ui.spinBoxConstTime->setValue(settings.value(SET_CD_FILE_CONSTTIMEVALUE, 0).toInt());
    ui.doubleSpinBoxMultipledTime->setValue(settings.value(SET_CD_FILE_MULTIPLIER, 0.0).toDouble());
    settings.endGroup();
}

void ConfigureComDeviceFile::writeSettings()
{
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    beginWriteGroup(settings);
    settings.setValue(SET_CD_DEVICENAME, ui.lineEditFileName->text());
    settings.setValue(SET_CD_FILE_ISNORVEXFILE, ui.checkBoxNorvexFile->isChecked());
    // The expressions are stored even while their fields are disabled, so unticking the box later
    // brings them back.
    settings.setValue(SET_CD_FILE_TIMESTAMPREGEXP, ui.lineEditTimeStampRegExp->text());
    settings.setValue(SET_CD_FILE_PAYLOADREGEXP, ui.lineEditPayloadRegExp->text());
    settings.setValue(SET_CD_FILE_METADATAREGEXP, ui.lineEditMetadataRegExp->text());
    settings.setValue(SET_CD_FILE_BREAKREGEXP, ui.lineEditBreakRegExp->text());
    settings.setValue(SET_CD_FILE_STARTWITHSIMULATION, ui.checkBoxAutostart->isChecked());
    // readSettings() compares these words exactly, including case. A word changed here but not
    // there would load as the default choice.
    settings.setValue(SET_CD_FILE_STARTMODE, ui.radioButtonStartRetarding->isChecked() ? QStringLiteral("Retarding")
                                                                                       : QStringLiteral("Immediately"));
    settings.setValue(SET_CD_FILE_RETARDINGTIME, ui.spinBoxStartRetarding->value());
    settings.setValue(SET_CD_FILE_REPEAT, ui.checkBoxRepeat->isChecked());
    // The tests run in order and real time is what remains when none of the other three buttons is
    // checked.
    settings.setValue(SET_CD_FILE_SENDMODE, ui.radioButtonSingleStep->isChecked()   ? QStringLiteral("SingleStep")
                                            : ui.radioButtonConstTime->isChecked()  ? QStringLiteral("ConstTime")
                                            : ui.radioButtonmultiplied->isChecked() ? QStringLiteral("Multiplied")
                                                                                    : QStringLiteral("RealTime"));
    settings.setValue(SET_CD_FILE_CONSTTIMEVALUE, ui.spinBoxConstTime->value());
    settings.setValue(SET_CD_FILE_MULTIPLIER, ui.doubleSpinBoxMultipledTime->value());
    settings.endGroup();
}

// The state argument is ignored and the check box is asked instead, which lets readSettings() call
// this slot directly. The field for the break expression is not switched here.
void ConfigureComDeviceFile::slotNorvexFile(int)
{
    const bool bExpressions = !ui.checkBoxNorvexFile->isChecked();
    ui.lineEditTimeStampRegExp->setEnabled(bExpressions);
    ui.lineEditPayloadRegExp->setEnabled(bExpressions);
    ui.lineEditMetadataRegExp->setEnabled(bExpressions);
}

void ConfigureComDeviceFile::slotOpenFileDialog()
{
    const QString strFile = FileChooser::getOpenFileName(this, QStringLiteral("Open file"), m_dirProject.absolutePath(),
                                                         QStringLiteral("any files (*)"));
    // An empty result leaves the name as it was. With the project in /work/demo,
    // /work/demo/logs/a.txt becomes "logs/a.txt" and /work/data/a.txt becomes "../data/a.txt".
    if (!strFile.isEmpty())
        ui.lineEditFileName->setText(m_dirProject.relativeFilePath(strFile));
}

void ConfigureComDeviceFile::slotEditFileDialog()
{
    // Puts the project directory back in front of the relative name that slotOpenFileDialog()
    // stored in the field.
    const QString strFile = m_dirProject.path() + QLatin1Char('/') + ui.lineEditFileName->text();
    // Without a configured editor the desktop opens the file with the application it has
    // registered for that type.
    if (g_strEditor.isEmpty()) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(strFile));
        return;
    }
    // Started directly, never through a shell: the file name is one argument.
    QProcess process;
    process.setProgram(g_strEditor);
    process.setArguments({strFile});
    process.setWorkingDirectory(g_strProgramPath);
    // This overload takes program, arguments and working directory from the object, so they must
    // be set before it. A detached editor keeps running when the local QProcess is destroyed at
    // the end of the slot.
    process.startDetached();
    qCDebug(lcDeviceItems).noquote() << QStringLiteral("ConfigureComDeviceFile::slotEditFileDialog: try to open ") + g_strEditor
                       << process.arguments();
    qCDebug(lcDeviceItems).noquote() << QStringLiteral("ConfigureComDeviceFile::slotEditFileDialog: working dir ")
            + process.workingDirectory();
    qCDebug(lcDeviceItems).noquote() << QStringLiteral("ConfigureComDeviceFile::slotEditFileDialog: error ") + process.errorString();
}

void ConfigureComDeviceFile::showDefaultDeviceName()
{
    ui.lineEditFileName->clear();
}
