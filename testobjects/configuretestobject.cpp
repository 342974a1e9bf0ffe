/*
 * Fills the dialog from two sources and hands its edits back to the same two. The script file and
 * its switch go through an ini file, in the group named after the item, while the report header
 * texts and the test count are exchanged directly with the item. readSettings() and
 * updateFromItem() load these two halves, both when the dialog is made and when edits are
 * discarded. On Ok the test count is parsed before anything is handed over, so a refused count
 * changes neither the item nor the file.
 */
#include "testobjects/configuretestobject.h"
#include "testobjects/testobjectslog.h"

#include "configview/itemidentity.h"
#include "core/filechooser.h"
#include "core/msgbox.h"
#include "core/settings.h"
#include "testobjects/configitemtestobject.h"

#include <QDebug>

namespace {

// The item stores 0 as this value, which stands for runs until stopped.
constexpr quint32 kUnlimitedRuns = 0xFFFFFFFFu;

} // namespace

ConfigureTestObject::ConfigureTestObject(QString strSettingsFile, QString strSettingsKey, ConfigItem *pConfigItem)
    : ItemConfigureDialog(strSettingsFile, strSettingsKey, pConfigItem)
    , m_pTestObject(qobject_cast<ConfigItemTestObject *>(pConfigItem))
{
    // The widgets exist only after setupUi(), so the connections and both loading calls have to
    // come later.
    ui.setupUi(this);
    connect(ui.pushButtonOk, &QPushButton::clicked, this, &ConfigureTestObject::slotOk);
    connect(ui.pushButtonCancel, &QPushButton::clicked, this, &ConfigureTestObject::slotCancel);
    connect(ui.pushButtonScriptFile, &QPushButton::clicked, this, &ConfigureTestObject::slotScriptFile);
    connect(ui.pushButtonEditScript, &QPushButton::clicked, this, &ConfigureTestObject::slotEditScript);
    ui.checkBoxDebug->hide();
    readSettings();
    updateFromItem();
}

ConfigureTestObject::~ConfigureTestObject() = default;

void ConfigureTestObject::readSettings()
{
    qCDebug(lcTestObjects).noquote() << "ConfigureTestObject::readSettings: m_strSettingsFile=" + m_strSettingsFile
                    + ", m_strSettingsKey=" + m_strSettingsKey;
    // The item's name doubles as the group name, so the identity has to be read before the group
    // can be opened.
    const QString strItemName = readIdentity();
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(strItemName);
    ui.lineEditScriptFile->setText(settings.value(QStringLiteral("ScriptFileName"), QString()).toString());
    ui.checkBoxIntermediateFiles->setChecked(readBool(settings, QStringLiteral("WriteIntermediateFiles"), false));
    settings.endGroup();
    // The edit button follows the path field, here and after a file was chosen, because
    // slotEditScript() does not check for an empty path itself.
    ui.pushButtonEditScript->setEnabled(!ui.lineEditScriptFile->text().isEmpty());
}

void ConfigureTestObject::writeSettings(QString strSettingsFile, QString strSettingsKey)
{
    // When beginWrite() refuses, nothing at all is written. From here on the members name the
    // target, not the parameters.
    if (!beginWrite(strSettingsFile, strSettingsKey, "ConfigureTestObject"))
        return;
    // The item name's group also holds the window's keys: only ours are replaced.
    const QString strItemName = ItemIdentity::write(m_strSettingsFile, m_strSettingsKey, ui.lineEditAliasName->text(),
                                                    QStringLiteral("TestObject"));
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(strItemName);
    settings.setValue(QStringLiteral("ScriptFileName"), ui.lineEditScriptFile->text());
    settings.setValue(QStringLiteral("WriteIntermediateFiles"), ui.checkBoxIntermediateFiles->isChecked());
    settings.endGroup();
}

// Accepts plain digits with spaces around them, so "+5", "-1", "1.5" and an empty text are
// refused. On failure *puCount keeps its old value; pstrError may be null, puCount may not.
bool ConfigureTestObject::parseTestCount(const QString &strText, quint32 *puCount, QString *pstrError)
{
    const QString strCount = strText.trimmed();
    bool bNumber = !strCount.isEmpty();
    // Only the ASCII digits pass. QChar::isDigit() would also let digits of other scripts through.
    for (const QChar c : strCount)
        bNumber = bNumber && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    bool bInRange = false;
    // A number too long for 64 bits clears bInRange through the conversion itself. The next check
    // then cuts at 32 bits: 4294967294 is accepted, 4294967295 is not, because that value is taken
    // for unlimited runs.
    const qulonglong uValue = bNumber ? strCount.toULongLong(&bInRange) : 0;
    bInRange = bInRange && uValue < kUnlimitedRuns;
    if (bNumber && bInRange) {
        *puCount = quint32(uValue);
        return true;
    }
    // Both texts go into one arg() call, so a "%2" typed by the user is shown as typed and not
    // replaced by the limit.
    if (pstrError) {
        *pstrError = QStringLiteral("\"%1\" is no valid Test Count.\nEnter a whole number from 1 to %2 runs, or 0 to "
                                    "repeat the tests until they are stopped.")
                         .arg(strText, QString::number(kUnlimitedRuns - 1));
    }
    return false;
}

void ConfigureTestObject::slotOk()
{
    if (m_pTestObject) {
        quint32 uTestCount = 0;
        QString strError;
        // Parsed ahead of the first setter: a return from here leaves the item exactly as it was,
        // with the bad text selected for correction.
        if (!parseTestCount(ui.lineEditTestCount->text(), &uTestCount, &strError)) {
            qCDebug(lcTestObjects).noquote() << "ConfigureTestObject::slotOk: " + strError;
            MsgBox::warning(this, QStringLiteral("Test Count"), strError, QMessageBox::Ok);
            ui.lineEditTestCount->setFocus();
            ui.lineEditTestCount->selectAll();
            return;
        }
        m_pTestObject->setProjectName(ui.lineEditProjectName->text());
        m_pTestObject->setProjectInfo(ui.lineEditProjectInfo->text());
        m_pTestObject->setTestName(ui.lineEditTestName->text());
        m_pTestObject->setTestInfo(ui.lineEditTestInfo->text());
        m_pTestObject->setTestVersion(ui.lineEditTestVersion->text());
        m_pTestObject->setDutName(ui.lineEditDut->text());
        m_pTestObject->setDutInfo(ui.lineEditDutInfo->text());
        m_pTestObject->setDutVersion(ui.lineEditDutSn->text());
        m_pTestObject->setTesterName(ui.lineEditTesterName->text());
        // Compared with the number last shown or set, so pressing Ok without touching the field
        // leaves the item's repeat count alone. With 3 shown, 3 does nothing and 5 calls
        // setRepeatCount(5).
        if (uTestCount != m_uTestCount) {
            m_uTestCount = uTestCount;
            m_pTestObject->setRepeatCount(uTestCount);
        }
    }
    ItemConfigureDialog::slotOk();
}

void ConfigureTestObject::discardEdits()
{
    // Loading both halves again overwrites whatever was typed, so the dialog can be shown again
    // later with the stored values.
    readSettings();
    updateFromItem();
}

void ConfigureTestObject::slotScriptFile()
{
    const QString strChosen =
        FileChooser::getNewOrExistingFileName(this, QStringLiteral("Open script file"), m_dirProject.absolutePath(),
                                              QStringLiteral("Norvex script files (*.js)"));
    // An empty name means that the user chose no file; the field then keeps its old path.
    if (strChosen.isEmpty())
        return;
    qCDebug(lcTestObjects).noquote() << "ConfigureTestObject::slotScriptFile: " + strChosen;
    const QString strFile =
        createFileFromTemplate(strChosen, QStringLiteral("js"), QStringLiteral("nvs"), QStringLiteral("TestObject"));
    if (strFile.isEmpty())
        return;
    // Stored relative to the project directory, which is the form slotEditScript() needs: it puts
    // the directory in front again, so "scripts/a.js" opens a.js in the project's scripts folder.
    ui.lineEditScriptFile->setText(m_dirProject.relativeFilePath(strFile));
    ui.pushButtonEditScript->setEnabled(!ui.lineEditScriptFile->text().isEmpty());
}

void ConfigureTestObject::slotEditScript()
{
    openFileEditor(m_dirProject.path() + QLatin1Char('/') + ui.lineEditScriptFile->text());
}

void ConfigureTestObject::updateFromItem()
{
    // The cast in the constructor gives null for an item of another class. The header fields then
    // stay untouched and slotOk() skips them too.
    if (!m_pTestObject)
        return;
    ui.lineEditProjectName->setText(m_pTestObject->m_strProjectName);
    ui.lineEditProjectInfo->setText(m_pTestObject->m_strProjectInfo);
    ui.lineEditTestName->setText(m_pTestObject->m_strTestName);
    ui.lineEditTestInfo->setText(m_pTestObject->m_strTestInfo);
    ui.lineEditTestVersion->setText(m_pTestObject->m_strTestVersion);
    ui.lineEditDut->setText(m_pTestObject->m_strDutName);
    ui.lineEditDutInfo->setText(m_pTestObject->m_strDutInfo);
    ui.lineEditDutSn->setText(m_pTestObject->m_strDutVersion);
    ui.lineEditTesterName->setText(m_pTestObject->m_strTesterName);
    ui.lineEditTestDate->setText(m_pTestObject->startText());
    // Remembered as a number besides the text, because slotOk() needs it to tell whether the user
    // changed the count.
    m_uTestCount = m_pTestObject->m_uRunCount;
    ui.lineEditTestCount->setText(QString::number(m_uTestCount));
    ui.lineEditTestDuration->setText(m_pTestObject->durationText());
}
