#pragma once

#include "core/message.h"

#include <QList>
#include <QModelIndex>
#include <QPoint>
#include <QStringList>
#include <QTreeWidget>

class ChildWindow;
class ConfigItem;
class MainWindow;
class Project;
class QMenu;
class QToolBar;
class TreeWidgetItem;

// The tree of open projects in the main window's dock and the one place where
// projects are created, opened, saved, renamed and closed, connected,
// started, stopped and disconnected, and where messages pass between
// projects. Owns its projects. The open project files are remembered in the
// per-user settings. GUI thread only.
class ProjectExplorer : public QTreeWidget
{
    Q_OBJECT

public:
    explicit ProjectExplorer(MainWindow *pMainWindow);
    ~ProjectExplorer() override;

    // Open projects in the order they were opened.
    QList<Project *> m_lProjects;

    // A new project on the first "unnamed<n>.nvp" that no open project uses.
    Project *newProject();
    // Opens the remembered project files; returns the number of open projects.
    int openLastProjects();
    // Writes the project and makes its backup equal to it.
    void saveProject(Project *pProject);
    // Closes every project; false when one was kept open (cancelled).
    bool closeProjects();
    // Writes every project and asks about the changed ones; false when cancelled.
    bool saveProjects();
    // Every open project's configuration view hides its tool bar, unless closing.
    void hideToolBars();
    // A tool window of the project became active: tells the main window.
    void activateProject(Project *pProject);
    void readGlobalSettings();
    void writeGlobalSettings();
    // Set while all projects are being closed.
    bool isClosing() const { return m_bClosing; }

    Project *getCurrentProject() const { return m_pCurrentProject; }
    // The project open on this file, or null.
    Project *findProject(const QString &strFile) const;
    QStringList getRememberedProjectFiles() const { return m_lRememberedProjectFiles; }
    QToolBar *getToolBar() const { return m_pToolBar; }
    // Number of open projects whose connected flag is set.
    int connectedProjectCount() const;

    // Run control of all projects.
    void connectAllProjects();
    void disconnectAllProjects();
    void startAllScriptObjects();
    void stopAllScriptObjects();
    void startComObjects(Project *pProject);
    void stopComObjects(Project *pProject);
    void startAllComObjects();
    void stopAllComObjects();
    // Closes and unregisters the workers that no item and no other connected
    // project uses; pDisconnecting is the project being disconnected.
    void closeComObjects(Project *pDisconnecting = nullptr);
    void closeAllComObjects();
    void openComObjects();
    void readProjectSettings();

    // The context menus, built apart from showing them; the caller owns them.
    QMenu *createProjectContextMenu(Project *pProject);
    QMenu *createConfigViewerContextMenu(ChildWindow *pChildWindow);
    QMenu *createChildWindowContextMenu(ConfigItem *pConfigItem);

Q_SIGNALS:
    void signalProjectClicked(Project *pProject);

public Q_SLOTS:
    void slotItemDoubleClicked(QTreeWidgetItem *pItem, int column);
    void slotItemClicked(QModelIndex iItemIndex);
    void slotItemPressed(QModelIndex iItemIndex);
    void slotRenameProject();
    void slotSaveProject();
    void slotSaveProjectAs();
    void slotCloseProject();
    void slotHideProjectWindows();
    void slotShowProjectWindows();
    void slotHelp();
    // Delivers a copy to every open project named by the target project, or to
    // every open project for "BROADCAST"; never when the target project is the
    // source project.
    void sendMessage(Message msg);
    Project *openProject(QString strProject);
    bool closeProject(Project *pProject);
    void removeProject(Project *pProject);
    void startProject(Project *pProject);
    void stopProject(Project *pProject);
    int connectProject(Project *pProject);
    int disconnectProject(Project *pProject);

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    void createToolBar();
    void addProjectItem(Project *pProject);
    // Saves one project: under a new name when it is unnamed.
    void saveOneProject(Project *pProject);
    // Stops a started project and disconnects a connected one.
    void shutDownProject(Project *pProject);
    void setConnected(Project *pProject, bool bConnected);
    void showMenu(QMenu *pMenu);

    MainWindow *m_pMainWindow;
    QToolBar *m_pToolBar = nullptr;
    QStringList m_lRememberedProjectFiles;
    bool m_bClosing = false;
    Qt::MouseButtons m_pressedButtons;
    QPoint m_pointPressed;
    Project *m_pCurrentProject = nullptr;
    TreeWidgetItem *m_pCurrentItem = nullptr;
};

// The one explorer of the program (null until the main window makes it).
extern ProjectExplorer *g_pProjectExplorer;

// Whether the file name marks a project never saved under a name of its own.
bool isUnnamedProjectFile(const QString &strFile);
