#pragma once

#include "configview/configuredialog.h"

class QLineEdit;

// A configure dialog that keeps an item's keys: the item's name in an alias
// field, Ok writing and re-reading dialog and item, Cancel discarding the edits
// (the fields show the stored settings again). GUI thread only.
class ItemConfigureDialog : public ConfigureDialog
{
    Q_OBJECT

public:
    using ConfigureDialog::ConfigureDialog;

    // Stores the title and shows it in the alias field; the window title stays.
    void setTitle(QString strTitle) override;

public Q_SLOTS:
    void slotOk();
    void slotCancel();

protected:
    virtual QLineEdit *aliasNameEdit() const = 0;

    // Reads "Title" (default: the settings key) into the title, the alias field and
    // the window title; returns "ItemName".
    QString readIdentity();
    // Takes non-empty arguments as the new settings file and key. Without a
    // settings file it leaves "<strClassName>::writeSettings: m_strSettingsFile is
    // empty" and returns "". Otherwise writes "Title" from the alias field and
    // returns "ItemName", assigning the name base and the first free number to an
    // item without one. The caller writes its own keys into that group; the
    // other keys of the group stay as they are.
    QString writeIdentity(const QString &strSettingsFile, const QString &strSettingsKey, const char *pszClassName,
                          const QString &strNameBase);
};
