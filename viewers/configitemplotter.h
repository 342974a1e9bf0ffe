#pragma once

#include "viewers/configitemviewer.h"

class ConfigurePlotter;

// The plotter item: what arrives along its arrows is plotted in its window.
// Its snapshot slots may be called by scripts from their own thread; the call
// is carried out in the GUI thread. GUI thread otherwise.
class ConfigItemPlotter : public ConfigItemViewer
{
    Q_OBJECT

public:
    ConfigItemPlotter(ConfigScene *pScene, QList<ConfigItem *> *pItems, QString strSettingsFile,
                      QString strSettingsKey);
    ~ConfigItemPlotter() override;

    ConfigurePlotter *configureDialog() const;

public Q_SLOTS:
    void receiveCommand(Message mMsg) override;
    void receiveMessage(Message mMsg) override;
    void receiveResponse(Message mMsg) override;
    void processCommand(Message mMsg) override;
    void processMessage(Message mMsg) override;
    void processResponse(Message mMsg) override;
    void slotConfigure() override;
    QString takeSnapshot();
    QString takeSnapshot(uint uLastMs);
    QString takeSnapshot(QString strFileName, uint uLastMs, int iWidth, int iHeight);

protected:
    ItemConfigureDialog *createConfigureDialog() override;
};
