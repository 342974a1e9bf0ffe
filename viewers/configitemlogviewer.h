#pragma once

#include "viewers/configitemviewer.h"

#include <memory>

class ConfigureLogViewer;
class LogViewerFeed;

// The log viewer item: shows in its window every message and response that
// arrives along its arrows and the commands tagged "log". What it writes to its
// log file and keeps for the window is its feed's work, window or not. GUI
// thread only.
class ConfigItemLogViewer : public ConfigItemViewer
{
    Q_OBJECT

public:
    ConfigItemLogViewer(ConfigScene *pScene, QList<ConfigItem *> *pItems, QString strSettingsFile,
                        QString strSettingsKey);
    ~ConfigItemLogViewer() override;

    ConfigureLogViewer *configureDialog() const;
    LogViewerFeed *feed() const { return m_pFeed.get(); }

    void setFileName(QString strFileName) override;
    void readSettings() override;
    void connectSignalToDevice() override;
    void disconnectSignalToDevice() override;
    void startDevice() override;
    void stopDevice() override;

public Q_SLOTS:
    void receiveCommand(const Message &mMsg) override;
    void receiveMessages(const MessageBatch &vMessages) override;
    void receiveResponse(const Message &mMsg) override;
    void processCommand(const Message &mMsg) override;
    void processMessages(const MessageBatch &vMessages) override;
    void processResponse(const Message &mMsg) override;

protected:
    ItemConfigureDialog *createConfigureDialog() override;
    bool worksWithoutWindow() const override { return true; }
    // A window hidden when the item is made is built when it is first shown.
    void openItemWindow() override;

private:
    // Made before setUp() reads the settings; outlives the window.
    std::unique_ptr<LogViewerFeed> m_pFeed;
};
