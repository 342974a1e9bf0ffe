#pragma once

#include "configview/itemidentity.h"

#include <QDir>
#include <QString>
#include <QWidget>

#include <functional>

class QComboBox;
class QSettings;
class Settings;

// The contract of a device settings panel: one panel per device kind, shown in
// the device configuration dialog (and, for the serial and USB panels, in the
// I/O board's dialog). A panel edits the keys of its kind in the device group,
// the group named by "ItemName" of the item group given as settings key.
//
// - The constructor (settings file, item group, kind-specific arguments,
//   parent) sets up the form and reads the settings at once.
// - readSettings() fills every widget from the file; a missing key gives the
//   widget's initial value, so a second read undoes unsaved edits.
// - writeSettings() writes "Title" (copied from the item group) and the kind's
//   own keys into the device group; never the host's framing keys. The host
//   calls it last, after it has written its own keys and made "ItemName".
// - setFileName() follows the project file to a new name; nothing is re-read.
// - showDefaultDeviceName(): the host made the panel for a kind other than the
//   stored one, whose "DeviceName" means nothing to this kind.
// Nothing goes from a panel to its host: no signal, no validation call.
// GUI thread only.
class DevicePanel : public QWidget
{
    Q_OBJECT

public:
    // strKeySuffix follows the names of the kind's keys (for a panel shown more
    // than once in one group, as the I/O board's serial channels are).
    DevicePanel(QString strSettingsFile, QString strSettingsKey, QWidget *pParent,
                QString strKeySuffix = QString());

    virtual void readSettings() = 0;
    virtual void writeSettings() = 0;
    virtual void setFileName(QString strFileName);
    // Shows the kind's own default device name in place of the stored one,
    // which another kind wrote. Nothing for a kind that composes its name.
    virtual void showDefaultDeviceName() { }

    QString getSettingsFile() const { return m_strSettingsFile; }
    QString getSettingsKey() const { return m_strSettingsKey; }

    // The list entry that equals strValue (exact, case-sensitive) becomes the
    // selection. A stored value the list lacks (bStored) is appended and
    // selected, so that it is written back unless the user picks another
    // entry; entries appended earlier beyond the first iFixed ones are dropped
    // once they are neither stored nor chosen. Without a stored value the
    // selection stays. Returns whether strValue is now selected.
    static bool selectKeepingStored(QComboBox *pComboBox, int iFixed, const QString &strValue, bool bStored);

protected:
    // "Title" and "ItemName" of the item group.
    using ItemGroup = ItemIdentity;
    ItemGroup readItemGroup() const;

    // Enters the device group for writing (the item group itself when it names
    // none) and writes the item's "Title" there.
    void beginWriteGroup(Settings &settings) const;

    // Traces "<pszWhere>: m_strSettingsFile= <file>, m_strSettingsKey=<key>".
    void traceSettings(const char *pszWhere) const;

    QString key(const QString &strName) const { return strName + m_strKeySuffix; }

    QString m_strSettingsFile;
    QString m_strSettingsKey;
    QString m_strKeySuffix;
    // The project directory: file names chosen in a panel are stored relative to it.
    QDir m_dirProject;
};

// What the host hands every panel creator.
struct DevicePanelArgs
{
    QObject *pReceiver = nullptr; // the device item; the CAN panel sends test frames through it
    QString strSettingsFile;
    QString strSettingsKey;
    QString strKeySuffix; // follows the kind's key names (serial and CAN panels)
};

using DevicePanelCreator = std::function<DevicePanel *(const DevicePanelArgs &args, QWidget *pParent)>;

// The panel of a device kind (the "DeviceType" numbers of ComObject).
// registerDeviceItems() registers the built-in panels; registering again
// replaces. createDevicePanel gives null for a kind without panel.
void registerDevicePanel(int iDeviceType, DevicePanelCreator creator);
void unregisterDevicePanel(int iDeviceType);
DevicePanel *createDevicePanel(int iDeviceType, const DevicePanelArgs &args, QWidget *pParent);
