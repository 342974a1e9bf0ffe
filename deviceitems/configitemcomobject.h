#pragma once

#include "configview/configitemworkerfront.h"

#include <QJSValue>
#include <QString>

class ComObject;
class ConfigureComDevice;

// The item of a configuration view that stands for one communication object.
// It shows the picture and tool bar of its device kind, passes what the items
// joined to it send on to its worker and what the worker reports on to them,
// owns its configure dialog, and gives scripts a few device operations. The
// worker is opened by the project; the item never opens or closes it. Lives
// in the GUI thread.
class ConfigItemComObject : public ConfigItemWorkerFront
{
    Q_OBJECT

public:
    // A device kind number of the "DeviceType" table (0 none, 1 serial, ...).
    using device_t = int;

    ConfigItemComObject(ConfigScene *pScene, QList<ConfigItem *> *pItems, QString strSettingsFile,
                        QString strSettingsKey);
    ~ConfigItemComObject() override;

    void readSettings() override;

    device_t deviceType() const { return m_eDeviceType; }
    ConfigureComDevice *configureDialog() const;

    // The kind of a "DeviceType" text (exact, case-sensitive) and the picture
    // of a kind, as the item shows them.
    static device_t deviceTypeOf(const QString &strDeviceType);
    static QString pictureOf(device_t eDeviceType);
    // The picture of a device item whose kind shows none of its own.
    static QString unspecifiedPicture();

public Q_SLOTS:
    void processCommand(const Message &mMsg) override;
    void setDeviceType(QString strDeviceType);
    void setDeviceType(device_t eDeviceType);
    void slotFileRecord();
    void slotFilePlay();
    void slotFilePause();
    void slotFileStop();
    void slotFileClear();
    virtual QString getConfiguration();
    virtual QJSValue getConfiguration(QString strKey);
    virtual void setBinMode(bool bBinMode);
    virtual void handleCommand(QString strCommand);
    virtual void RS232_setBaudRate(int BaudRate);

protected:
    ConfigureDialog *createConfigureDialog() override;
    // A recorded file gets play, pause and stop.
    void addToolBarActions(QToolBar *pToolBar, const QString &strTitle) override;

private:
    // "key=value" entries of the device group that scripts may read.
    QStringList configurationEntries() const;
    void emitCommand(const QString &strSource, const QString &strPayload, const QString &strMetadata);

    device_t m_eDeviceType = 0;
};
