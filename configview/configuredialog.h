#pragma once

#include <QDialog>
#include <QDir>
#include <QString>

class ConfigItem;

// Base of the item configure dialogs: the item, its settings file and group,
// its title and the project directory. Made by the item on first use and owned
// by it. GUI thread only.
class ConfigureDialog : public QDialog
{
    Q_OBJECT

public:
    ConfigureDialog(QString strSettingsFile, QString strSettingsKey, ConfigItem *pConfigItem);
    ~ConfigureDialog() override;

    // Stores the item's title and shows it in the dialog.
    virtual void setTitle(QString strTitle) = 0;

protected:
    ConfigItem *m_pConfigItem;
    QString m_strSettingsFile;
    QString m_strSettingsKey;
    QString m_strTitle;
    QDir m_dirProject;
};
