#include "viewers/configureviewerdialog.h"

#include "core/settings.h"
#include "regex/syntaxhighlighterruleimexportbase.h"
#include "regex/syntaxhighlighterruletablebase.h"
#include "viewers/viewerkeys.h"

#include <QDebug>
#include <QHBoxLayout>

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

void ConfigureViewerDialog::setUpRuleEditors(QHBoxLayout *pTableLayout, QHBoxLayout *pImExportLayout)
{
    m_pRuleTable = new SyntaxHighlighterRuleTableBase(m_strSettingsFile, m_strSettingsKey);
    m_pRuleImExport = new SyntaxHighlighterRuleImExportBase(m_strSettingsFile, m_strSettingsKey);
    pTableLayout->addWidget(m_pRuleTable);
    pImExportLayout->addWidget(m_pRuleImExport);
}

void ConfigureViewerDialog::readSettings()
{
    qDebug().noquote() << QLatin1String(m_pszClassName) + QStringLiteral("::readSettings: m_strSettingsFile=")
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
        Settings settings(m_strSettingsFile, QSettings::IniFormat);
        settings.beginGroup(m_strSettingsKey);
        settings.setValue(ViewerKeys::Title, aliasNameEdit()->text());
        QString strItemName = settings.value(ViewerKeys::ItemName).toString();
        settings.endGroup();
        if (strItemName.isEmpty()) {
            strItemName = getNextUnusedGroup(m_strSettingsFile, m_strNameBase);
            settings.setValue(m_strSettingsKey + QLatin1Char('/') + ViewerKeys::ItemName, strItemName);
        }
        settings.beginGroup(strItemName);
        writeViewerKeys(settings);
        settings.endGroup();
    }
    m_pRuleImExport->writeSettings(m_strSettingsFile, m_strSettingsKey);
    m_pRuleTable->writeSettings(m_strSettingsFile, m_strSettingsKey);
}
