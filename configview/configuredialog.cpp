#include "configview/configuredialog.h"

#include <QFileInfo>

ConfigureDialog::ConfigureDialog(QString strSettingsFile, QString strSettingsKey, ConfigItem *pConfigItem)
    : QDialog(nullptr, Qt::Window)
    , m_pConfigItem(pConfigItem)
    , m_strSettingsFile(strSettingsFile)
    , m_strSettingsKey(strSettingsKey)
    , m_dirProject(QFileInfo(strSettingsFile).absolutePath())
{
    setResult(-1);
}

ConfigureDialog::~ConfigureDialog() = default;
