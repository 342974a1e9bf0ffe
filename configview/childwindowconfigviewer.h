#pragma once

#include "configview/childwindow.h"

#include <QList>
#include <QPoint>
#include <QVariant>

class ConfigItem;
class ConfigLine;
class ConfigScene;
class QGraphicsView;

// The configuration view of a project: its scene of items and lines, loaded
// from the project file through the item factory; fans connect, start and stop
// out to the items and delivers messages by title. GUI thread only.
class ChildWindowConfigViewer : public ChildWindow
{
    Q_OBJECT

public:
    static ChildWindowConfigViewer *create(Project *pProject);

    explicit ChildWindowConfigViewer(Project *pProject);
    ~ChildWindowConfigViewer() override;

    void setFileName(QString strFileName) override;
    void readSettings() override;
    void startDevice() override;
    void stopDevice() override;
    void startSimulation() override;
    void stopSimulation() override;

    virtual void createToolBar();
    virtual void writeSettings();
    using ChildWindow::writeSettings;

    void connectConfigItems();
    void disconnectConfigItems();

    void openConfigItems();
    ConfigItem *openConfigItem(QString strGroup);

    ConfigScene *getConfigScene() const { return m_pConfigScene; }
    QGraphicsView *getConfigView() const { return m_pConfigView; }

    ConfigScene *m_pConfigScene = nullptr;
    QGraphicsView *m_pConfigView = nullptr;
    QList<ConfigItem *> m_lConfigItems;
    QList<ConfigLine *> m_lConfigLines;
    ConfigItem *m_pSingleConnectSender = nullptr;
    ConfigItem *m_pSingleConnectReceiver = nullptr;

public Q_SLOTS:
    void openContextMenu(QPoint pos);
    void singleConnectSender(ConfigItem *SelectedItem);
    void singleConnectReceiver(ConfigItem *SelectedItem);
    void processCommand(Message mMsg) override;
    void processMessage(Message mMsg) override;
    void processResponse(Message mMsg) override;
    void receiveMessage(Message msg);
    virtual void slotConfigure();
    virtual void slotHelp();
};
