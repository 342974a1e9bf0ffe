#pragma once

#include "core/message.h"

#include <QModelIndex>
#include <QPoint>
#include <QTreeWidget>

#include <functional>

class ChildWindow;
class ConfigItem;
class Project;
class ProjectManager;
class QMainWindow;
class QMenu;
class QToolBar;
class TreeWidgetItem;

// The tree of open projects in the main window's dock: one entry per project
// of its ProjectManager, with the entries of the project's tool windows below
// it, context menus for projects and windows and the connected state as the
// entry's picture. It follows the manager's signals (an entry on
// signalProjectAdded, before the project's items load; gone on
// signalProjectClosing; its column widths written on signalWriteGlobalSettings).
// Project commands go to the manager. GUI thread only.
class ProjectExplorer : public QTreeWidget
{
    Q_OBJECT

public:
    // pMainWindow, when given, receives the explorer's tool bar.
    ProjectExplorer(ProjectManager *pManager, QMainWindow *pMainWindow);
    ~ProjectExplorer() override;

    ProjectManager *manager() const { return m_pManager; }
    QToolBar *getToolBar() const { return m_pToolBar; }

    void readGlobalSettings();
    void writeGlobalSettings();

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

    // Run control for scripts, which reach the program through the explorer.
    void sendMessage(const Message &msg);
    Project *openProject(QString strProject);
    // Called by scripts only. Another project closes at the call (false when
    // the user kept it open); the script's own project, whose code runs, once
    // that code has returned, in this thread and in the script's own
    // (RunningCode::whenIdle): its waits end now, and the answer is true.
    // removeProject deletes the file at the call.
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
    void removeProjectItem(Project *pProject);
    void setConnectedIcon(Project *pProject, bool bConnected);
    void showMenu(QMenu *pMenu);
    Project *selectedProject() const;

    // How long a script's thread waits for a project to open or connect.
    static constexpr int s_iRunControlTimeoutMs = 30000;

    ProjectManager *m_pManager;
    QMainWindow *m_pMainWindow;
    QToolBar *m_pToolBar = nullptr;
    Qt::MouseButtons m_pressedButtons;
    QPoint m_pointPressed;
    TreeWidgetItem *m_pCurrentItem = nullptr;
};

// The one explorer of the program (null until the main window makes it).
extern ProjectExplorer *g_pProjectExplorer;
