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
    void receiveCommand(const Message &mMsg) override;
    void receiveMessages(const MessageBatch &vMessages) override;
    void receiveResponse(const Message &mMsg) override;
    void processCommand(const Message &mMsg) override;
    void processMessages(const MessageBatch &vMessages) override;
    void processResponse(const Message &mMsg) override;
    void slotConfigure() override;
    QString takeSnapshot();
    QString takeSnapshot(uint uLastMs);
    QString takeSnapshot(QString strFileName, uint uLastMs, int iWidth, int iHeight);

protected:
    ItemConfigureDialog *createConfigureDialog() override;
    void addToolBarActions(QToolBar *pToolBar, const QString &strTitle) override;
};
