#pragma once

#include <QDialog>
#include <QDir>
#include <QString>

class ConfigItem;

// Base of the item configure dialogs: the item, its settings file and group,
// its title and the project directory, and two file services (open a file in
// the external editor, create a file from a template). Made by the item on
// first use and owned by it. Ok (and Apply) write; every other way of closing
// discards the edits (see reject). GUI thread only.
class ConfigureDialog : public QDialog
{
    Q_OBJECT

public:
    ConfigureDialog(QString strSettingsFile, QString strSettingsKey, ConfigItem *pConfigItem);
    ~ConfigureDialog() override;

    // Stores the item's title and shows it in the dialog.
    virtual void setTitle(QString strTitle) = 0;

    // The dialog's own keys: fill the form from the settings file, and write
    // the form there (non-empty arguments name a new file and item group).
    // The form is written by Ok and Apply only (applySettings), never by a
    // save of the item or the project. Nothing in the base.
    virtual void readSettings() {}
    virtual void writeSettings(QString /*strSettingsFile*/, QString /*strSettingsKey*/) {}
    // Follows the project file to a new name; nothing is re-read.
    virtual void setFileName(QString strFileName);

    // Opens strFile in g_strEditor (started detached, the file its one
    // argument, no shell), or without an editor hands it to the desktop as a
    // file URL. Nothing for an empty name.
    void openFileEditor(QString strFile);

    // Gives strFile the suffix strSuffix unless its suffix already contains a
    // match of strSuffix or strOtherSuffix (case-insensitive patterns without
    // the dot), copies templates/<strTemplate>.<strSuffix> there when no such
    // file exists, and returns the full path. Returns "" after a warning when
    // the directory is missing or the template cannot be copied.
    QString createFileFromTemplate(QString strFile, QString strSuffix, QString strOtherSuffix, QString strTemplate);

    ConfigItem *getConfigItem() const { return m_pConfigItem; }
    QString getSettingsFile() const { return m_strSettingsFile; }
    QString getSettingsKey() const { return m_strSettingsKey; }
    QString getTitle() const { return m_strTitle; }
    QDir getProjectDir() const { return m_dirProject; }

    // Shown again where it was left, frame and all: the window system's
    // place of a window shown anew is taken for its frame (the frame's
    // offset would be added at each show).
    void setVisible(bool bVisible) override;

public Q_SLOTS:
    // Every way of closing without Ok (Cancel, Escape, the window's close
    // button) discards the edits: the form shows the stored settings again.
    // Nothing of the edits was written: the item never writes the form.
    void reject() override;

protected:
    // Fills the form again from what is stored; readSettings unless the form
    // also shows what the item holds.
    virtual void discardEdits() { readSettings(); }
    // What Ok and Apply do, and the only way the form reaches the file: the
    // dialog writes its keys (and may name the item's object group), the item
    // its own into that group, the dialog once more (the item's write holds
    // its old title), then both read the file back.
    void applySettings();
    // The start of a writeSettings: non-empty arguments name the new settings
    // file (through setFileName) and item group. Without a settings file it
    // traces "<pszClassName>::writeSettings: m_strSettingsFile is empty" and
    // returns false.
    bool beginWrite(const QString &strSettingsFile, const QString &strSettingsKey, const char *pszClassName);

    ConfigItem *m_pConfigItem;
    QString m_strSettingsFile;
    QString m_strSettingsKey;
    QString m_strTitle;
    QDir m_dirProject;

private:
    // Where its frame was when it was last hidden; null before.
    QPoint m_ptLeft;
    bool m_bLeft = false;
};
