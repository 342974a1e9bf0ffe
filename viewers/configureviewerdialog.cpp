#include "viewers/configureviewerdialog.h"
#include "viewers/viewerslog.h"

#include "configview/itemidentity.h"
#include "core/settings.h"
#include "regex/syntaxhighlighterruleimexportbase.h"
#include "regex/syntaxhighlighterruletablebase.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QTabWidget>

ConfigureViewerDialog::ConfigureViewerDialog(QString strSettingsFile, QString strSettingsKey,
                                             ConfigItem *pConfigItem, const char *pszClassName,
                                             QString strNameBase)
    : ItemConfigureDialog(strSettingsFile, strSettingsKey, pConfigItem)
    , m_pszClassName(pszClassName)
    , m_strNameBase(strNameBase)
{
}

ConfigureViewerDialog::~ConfigureViewerDialog()
{
    delete m_pRuleImExport;
    delete m_pRuleTable;
}

void ConfigureViewerDialog::setUpRuleEditors(QHBoxLayout *pTableLayout, QHBoxLayout *pImExportLayout, QTabWidget *pTabs,
                                             QWidget *pImExportPage)
{
    m_pRuleTable = new SyntaxHighlighterRuleTableBase(m_strSettingsFile, m_strSettingsKey);
    m_pRuleImExport = new SyntaxHighlighterRuleImExportBase(m_strSettingsFile, m_strSettingsKey);
    pTableLayout->addWidget(m_pRuleTable);
    pImExportLayout->addWidget(m_pRuleImExport);
    // A rule file chosen there would take the table's rules away from the file
    // they were loaded from: the table saves to the files of its last load, then
    // loads from the new one. The page stays alive, never shown.
    pTabs->removeTab(pTabs->indexOf(pImExportPage));
}

void ConfigureViewerDialog::readSettings()
{
    qCDebug(lcViewers).noquote() << QLatin1String(m_pszClassName) + QStringLiteral("::readSettings: m_strSettingsFile=")
            + m_strSettingsFile + QStringLiteral(", m_strSettingsKey=") + m_strSettingsKey;
    const QString strItemName = readIdentity();
    {
        Settings settings(m_strSettingsFile, QSettings::IniFormat);
        settings.beginGroup(strItemName);
        readViewerKeys(settings);
        settings.endGroup();
    }
    m_pRuleImExport->readSettings();
    m_pRuleTable->readSettings();
}

void ConfigureViewerDialog::writeSettings(QString strSettingsFile, QString strSettingsKey)
{
    if (!beginWrite(strSettingsFile, strSettingsKey, m_pszClassName))
        return;
    {
        // The item's group also holds the window's keys and the Local rules: it
        // is updated, never emptied.
        const QString strItemName =
            ItemIdentity::write(m_strSettingsFile, m_strSettingsKey, aliasNameEdit()->text(), m_strNameBase);
        Settings settings(m_strSettingsFile, QSettings::IniFormat);
        settings.beginGroup(strItemName);
        writeViewerKeys(settings);
        settings.endGroup();
    }
    m_pRuleImExport->writeSettings(m_strSettingsFile, m_strSettingsKey);
    m_pRuleTable->writeSettings(m_strSettingsFile, m_strSettingsKey);
}
