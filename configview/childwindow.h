#pragma once

#include "core/message.h"

#include <QDir>
#include <QString>
#include <QWidget>

class ConfigItem;
class MainWindow;
class Project;
class QStatusBar;
class QToolBar;
class QVBoxLayout;
class SubWindow;
class TreeWidgetItem;

// Base of every tool window of a project: the configuration view and the item
// windows. The widget itself is never shown; its sub-window is. GUI thread only.
class ChildWindow : public QWidget
{
    Q_OBJECT

public:
    ChildWindow(Project *pProject, ConfigItem *pConfigItem, QString strSettingsKey);
    ~ChildWindow() override;

    virtual void aboutToClose();
    virtual void setFileName(QString strFileName);
    virtual void readSettings();
    virtual void writeSettings(QString strSettingsKey);
    virtual void connectSignalToDevice();
    virtual void disconnectSignalToDevice();
    virtual void connectSignalFromDevice();
    virtual void disconnectSignalFromDevice();
    virtual void startDevice();
    virtual void stopDevice();
    virtual void startSimulation();
    virtual void stopSimulation();
    virtual QToolBar *getToolBar();

    void setTitle(QString strTitle);
    QString getTitle() const { return m_strTitle; }
    void setProjectName(QString strProjectName);
    QString getProjectName() const { return m_strProjectName; }
    QString getSettingsKey() const { return m_strSettingsKey; }
    QString getSettingsFile() const { return m_strSettingsFile; }
    SubWindow *getSubWindow() const { return m_pSubWindow; }
    Project *getProject() const { return m_pProject; }
    ConfigItem *getConfigItem() const { return m_pConfigItem; }
    // Set by windows that are wired to their item's traffic; callbacks of
    // items reach a window only while it is set.
    bool isConnected() const { return m_bConnected; }
    bool isDetached() const { return m_bDetached; }

Q_SIGNALS:
    void signalCloseChildWindow(ChildWindow *pChildWindow);

public Q_SLOTS:
    virtual void processCommand(Message mMsg) = 0;
    virtual void processMessage(Message mMsg) = 0;
    virtual void processResponse(Message mMsg) = 0;
    virtual void showToolBar(bool bShow);
    virtual void windowStateChanged(Qt::WindowStates oldState, Qt::WindowStates newState);
    virtual void attach();
    virtual void detach();
    virtual void moveSubWindow();

protected:
    QString m_strSettingsKey;
    QString m_strTitle;
    bool m_bConnected = false;
    bool m_bHidden = false;
    bool m_bDetached = false;
    QString m_strSettingsFile;
    QDir m_dirProject;
    QString m_strProjectName;
    bool m_bActive = true;
    QWidget *m_pCurrentWidget = nullptr;
    MainWindow *m_pMainWindow = nullptr;
    QToolBar *m_pToolBar = nullptr;
    QStatusBar *m_pStatusBar = nullptr;
    QVBoxLayout *m_pLayout = nullptr;
    QWidget *m_pCentralWidget = nullptr;
    TreeWidgetItem *m_pProjectTreeItem = nullptr;
    ConfigItem *m_pConfigItem = nullptr;
    Project *m_pProject = nullptr;
    SubWindow *m_pSubWindow = nullptr;
    QString m_strStatusText;
    qint32 m_iInsertPosition = 0;
};

// The window whose tool bar is shown.
extern ChildWindow *g_pActiveChildWindow;
