#pragma once

#include "configview/configitemfeature.h"
#include "configview/itemconfiguredialog.h"

// What sets one kind of viewer item apart from the others.
struct ViewerItemKind
{
    FeatureItemKind feature;
    // Opens the item's window through the project.
    ChildWindow *(*pOpenWindow)(Project *pProject, ConfigItem *pConfigItem);
    // The window's continue, pause, stop and clear actions on the item's tool bar
    // (the window has slotPlay, slotPause, slotStop and slotDelete).
    bool bRunActions;
    // The project's connect and disconnect from the devices reach the window
    // (the windows that send what the user or a script makes).
    bool bWindowFromDevice = false;
};

// Base of the items that front a viewer window: the window is opened through the
// project when the item is made and deleted with it; the item passes the
// project's connect, disconnect, start and stop on to it. What arrives along
// the arrows the subclass hands to the window. A kind that works without its
// window (worksWithoutWindow) has none built in a daemon, which shows none;
// itemWindow() builds it when it is wanted. GUI thread only.
class ConfigItemViewer : public ConfigItemFeature
{
    Q_OBJECT

public:
    ~ConfigItemViewer() override;

    void writeSettings() override;
    void connectSignalToDevice() override;
    void disconnectSignalToDevice() override;
    void connectSignalFromDevice() override;
    void disconnectSignalFromDevice() override;
    void startDevice() override;
    void stopDevice() override;

    // The window, built now when the item has worked without it so far.
    ChildWindow *itemWindow() override;

    ItemConfigureDialog *itemDialog() const { return static_cast<ItemConfigureDialog *>(featureDialog()); }

protected:
    ConfigItemViewer(ConfigScene *pScene, QList<ConfigItem *> *pItems, QString strSettingsFile,
                     QString strSettingsKey, const ViewerItemKind &kind);

    ItemConfigureDialog *createConfigureDialog() override = 0;
    void openItemWindow() override;
    void addToolBarActions(QToolBar *pToolBar, const QString &strTitle) override;
    // The kind does its work (files, traces) without a window until one is shown.
    virtual bool worksWithoutWindow() const { return false; }

private:
    const ViewerItemKind &m_viewerKind;
};
