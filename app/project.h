#pragma once

#include "core/message.h"

#include <QObject>
#include <QString>

class ChildWindowConfigViewer;
class MainWindow;
class ProjectExplorer;
class QTreeWidgetItem;

// One open project: its file, its name, its configuration view, and the
// station through which messages reach other projects. GUI thread only.
class Project : public QObject
{
    Q_OBJECT

public:
    Project(QString strFile, MainWindow *pMainWindow, ProjectExplorer *pProjectExplorer);
    ~Project() override;

    QString getProjectName() const { return m_strProjectName; }
    QString getFileName() const { return m_strSettingsFile; }
    MainWindow *getMainWindow() const { return m_pMainWindow; }
    ProjectExplorer *getProjectExplorer() const { return m_pProjectExplorer; }
    QTreeWidgetItem *getProjectTreeItem() const { return m_pProjectTreeItem; }
    ChildWindowConfigViewer *getConfigViewer() const { return m_pConfigViewer; }
    bool isConnected() const { return m_bConnected; }

    void readSettings();

    // Keeps the tree entry and makes the view, which loads the items.
    bool openConfigViewer(QTreeWidgetItem *pProjectItem);
    void closeConfigViewer();

    void connectConfigViewer();
    void disconnectConfigViewer();

public Q_SLOTS:
    void setProjectName(QString strProjectName);
    // Hands a message for other projects to the explorer.
    void sendMessage(Message msg);
    // Delivers a message from another project to the items titled as its target.
    void receiveMessage(Message msg);

private:
    QString m_strProjectName;
    QString m_strSettingsFile;
    MainWindow *m_pMainWindow;
    ProjectExplorer *m_pProjectExplorer;
    QTreeWidgetItem *m_pProjectTreeItem = nullptr;
    ChildWindowConfigViewer *m_pConfigViewer = nullptr;
    bool m_bConnected = false;
};
