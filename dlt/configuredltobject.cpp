/*
 * Carries DLT settings between the fields of a dialog and the settings file. The constructor wires
 * the buttons and fills the fields through readSettings and showSettings; writeSettings collects
 * them again through settings(). The two choosers change the text of the FIBEX field and nothing
 * else, so a choice is stored when the dialog writes its settings. Paths are kept relative to
 * m_dirProject.
 */
#include "dlt/configuredltobject.h"
#include "dlt/dltlog.h"

#include "core/filechooser.h"
#include "dlt/configitemdltobject.h"

#include <QDebug>

ConfigureDltObject::ConfigureDltObject(QString strSettingsFile, QString strSettingsKey, ConfigItem *pConfigItem)
    : ItemConfigureDialog(strSettingsFile, strSettingsKey, pConfigItem)
{
    qCDebug(lcDlt) << "ConfigureDlt::ConfigureDlt";
    // Creates the widgets, so it has to come before the connections and before readSettings, which
    // use them.
    ui.setupUi(this);
    connect(ui.pushButtonOk, &QPushButton::clicked, this, &ConfigureDltObject::slotOk);
    connect(ui.pushButtonCancel, &QPushButton::clicked, this, &ConfigureDltObject::slotCancel);
    connect(ui.pushButtonChooseFileName, &QPushButton::clicked, this, &ConfigureDltObject::slotFibex);
    readSettings();
}

ConfigureDltObject::~ConfigureDltObject()
{
    qCDebug(lcDlt) << "ConfigureDlt::~ConfigureDlt";
}

void ConfigureDltObject::readSettings()
{
    // Replaces whatever the fields hold, edits not yet written included.
    showSettings(DltItemSettings::read(m_strSettingsFile, readIdentity()));
}

void ConfigureDltObject::writeSettings(QString strSettingsFile, QString strSettingsKey)
{
    const QString strItemName = writeIdentity(strSettingsFile, strSettingsKey, "ConfigureDltObject", DltKeys::NameBase);
    // Without an item name there is no group to write to, so the DLT keys are left alone.
    if (!strItemName.isEmpty())
        settings().write(m_strSettingsFile, strItemName);
}

DltItemSettings ConfigureDltObject::settings() const
{
    DltItemSettings s;
    // The combo boxes are stored by index, which makes the order of their entries in the form part
    // of the stored format. With the third entry chosen, 2 is stored, and startDevice passes 2 as
    // the default log level.
    s.iDefaultLogLevel = ui.comboBoxDefaultLogLevel->currentIndex();
    s.iDefaultTraceStatus = ui.comboBoxDefaultTraceStatus->currentIndex();
    s.iVerboseMode = ui.comboBoxVerboseMode->currentIndex();
    s.bTimingPackets = ui.checkBoxTimingPakets->isChecked();
    s.bGetLogInfo = ui.checkBoxGetLogInfo->isChecked();
    s.bGetSwVersion = ui.checkBoxGetSwVersion->isChecked();
    s.bSetLogLevel = ui.checkBoxSetLogLevel->isChecked();
    s.bUpdateData = ui.checkBoxUpdateData->isChecked();
    s.bSendSerialHeader = ui.checkBoxSendSerialHeader->isChecked();
    s.bSyncToSerialHeader = ui.checkBoxSyncToSerialHeader->isChecked();
    s.bAutoReconnect = ui.checkBoxAutoReconnect->isChecked();
    s.iAutoReconnectTimeout = ui.spinBoxReconnectTimeout->value();
    s.strFibexFile = ui.lineEditFibexFile->text();
    s.iFibexMode = ui.comboBoxFibex->currentIndex();
    return s;
}

// The counterpart of settings(): a field added here needs its line there too, or write() gets the
// default value in place of the user's.
void ConfigureDltObject::showSettings(const DltItemSettings &s)
{
    ui.comboBoxDefaultLogLevel->setCurrentIndex(s.iDefaultLogLevel);
    ui.comboBoxDefaultTraceStatus->setCurrentIndex(s.iDefaultTraceStatus);
    ui.comboBoxVerboseMode->setCurrentIndex(s.iVerboseMode);
    ui.checkBoxTimingPakets->setChecked(s.bTimingPackets);
    ui.checkBoxGetLogInfo->setChecked(s.bGetLogInfo);
    ui.checkBoxGetSwVersion->setChecked(s.bGetSwVersion);
    ui.checkBoxSetLogLevel->setChecked(s.bSetLogLevel);
    ui.checkBoxUpdateData->setChecked(s.bUpdateData);
    ui.checkBoxSendSerialHeader->setChecked(s.bSendSerialHeader);
    ui.checkBoxSyncToSerialHeader->setChecked(s.bSyncToSerialHeader);
    ui.checkBoxAutoReconnect->setChecked(s.bAutoReconnect);
    // The spin box clamps a value outside its range, so settings() can return another number than
    // was read.
    ui.spinBoxReconnectTimeout->setValue(s.iAutoReconnectTimeout);
    ui.lineEditFibexFile->setText(s.strFibexFile);
    ui.comboBoxFibex->setCurrentIndex(s.iFibexMode);
}

void ConfigureDltObject::slotOk()
{
    // Marked before the base class's slotOk, since the mark has to be in place when the item next
    // reads its settings. The cast gives null for a missing item or one of another class, and the
    // mark is then skipped.
    if (auto *pItem = qobject_cast<ConfigItemDltObject *>(m_pConfigItem))
        pItem->readFibexAgain();
    ItemConfigureDialog::slotOk();
}

void ConfigureDltObject::slotFibex()
{
    // Decided by the visible text: renaming or translating the "File" entry in the form would send
    // each click to the folder chooser.
    if (ui.comboBoxFibex->currentText() == QLatin1String("File"))
        slotFibexFile();
    else
        slotFibexDir();
}

void ConfigureDltObject::slotFibexFile()
{
    const QString strFile = FileChooser::getOpenFileName(this, QStringLiteral("Open FIBEX file"),
                                                         m_dirProject.absolutePath(),
                                                         QStringLiteral("XML files (*.xml)"));
    // An empty name means the chooser was cancelled; the field keeps its text.
    if (strFile.isEmpty())
        return;
    qCDebug(lcDlt).noquote() << "ConfigureDltObject::slotFibexFile:" << strFile;
    // With the project in "/p", "/p/fibex/a.xml" is kept as "fibex/a.xml", so project and
    // catalogue can be moved together.
    ui.lineEditFibexFile->setText(m_dirProject.relativeFilePath(strFile));
}

void ConfigureDltObject::slotFibexDir()
{
    const QString strDir = FileChooser::getExistingDirectory(this, QString(), QString());
    if (strDir.isEmpty())
        return;
    qCDebug(lcDlt).noquote() << "ConfigureDltObject::slotFibexDir:" << strDir;
    // Choosing the project folder itself gives ".", which is not empty and so still counts as a
    // catalogue for the item.
    ui.lineEditFibexFile->setText(m_dirProject.relativeFilePath(strDir));
}
