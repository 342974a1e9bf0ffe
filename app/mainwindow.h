#pragma once

#include "ui_mainwindow.h"

#include <QMainWindow>
#include <QStringList>

class Project;
class ProjectExplorer;
class ProjectManager;
class QAction;
class QDockWidget;
class QLabel;
class QMdiSubWindow;
class QSettings;
class QToolBar;

// The one top-level window: the MDI area of the tool windows, the menus, the
// control tool bar (Connect and Start act on the current project, ConnectAll
// and StartAll on all), the project-explorer dock and a status bar with a
// clock. It routes the user's commands to the ProjectManager, which does the
// work and holds the current project. GUI thread only.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QStringList projects, QWidget *parent = nullptr);
    ~MainWindow() override;

    // The window's geometry: one no screen shows, of an empty size, larger
    // than the part of its screen windows may take, or beyond where a window
    // system places windows, is named (info line, log file, status bar) and
    // replaced by one that is seen; the stored text stays until the window
    // is moved. A size or place the toolkit's "-geometry" option gives takes
    // the place of the stored one. Whatever gave them, the window is fitted
    // by its frame to the free part of its screen once it has a frame. A
    // minimized window stores its normal geometry.
    void readSettings();
    // The value of the toolkit's "-geometry" (or "-qwindowgeometry") option
    // the program was started with ("WxH+X+Y", parts may be left out): the
    // size and place the main window opens at, as the toolkit gives them the
    // first window it shows.
    static void setGeometryArgument(const QString &strGeometry);
    void writeSettings();
    void createToolBarAndDock();
    void updateWindowTitle(QString strText);

    QStringList getCommandLineProjects() const { return m_lCommandLineProjects; }
    Project *getCurrentProject() const;
    ProjectManager *getProjectManager() const { return m_pProjectManager; }
    ProjectExplorer *getProjectExplorer() const { return m_pProjectExplorer; }
    QMdiArea *getMdiArea() const { return ui.mdiArea; }
    QToolBar *getControlToolBar() const { return m_pToolBarControl; }
    QDockWidget *getProjectExplorerDock() const { return m_pDockProjectExplorer; }
    QLabel *getClockLabel() const { return m_pLabelClock; }
    const Ui_MainWindowClass &form() const { return ui; }
    QAction *getActionConnect() const { return m_pActionConnect; }
    QAction *getActionConnectAll() const { return m_pActionConnectAll; }
    QAction *getActionStart() const { return m_pActionStart; }
    QAction *getActionStartAll() const { return m_pActionStartAll; }
    QAction *getActionNew() const { return m_pActionNew; }
    QAction *getActionOpen() const { return m_pActionOpen; }
    QAction *getActionSave() const { return m_pActionSave; }

public Q_SLOTS:
    void slotCreateProject();
    Project *slotNewProject();
    void slotOpenProject();
    Project *slotOpenProject(QString strProject);
    void slotOpenProjects();
    void slotOpenProjectList();
    void slotSaveProject();
    void slotCloseProject();
    void slotCloseProjects();
    // Runs the closing sequence; when it is accepted, ends the event loop.
    void slotExit();
    void slotShowControlToolbar();
    void slotShowProjectExplorer();
    void slotDialogRegExpTester();
    void slotInstallExternalTextEditor();
    void slotShowDialogLibpcap();
    void slotOpenHelp();
    void slotShowDialogAbout();
    void slotSubWindowActivated(QMdiSubWindow *pSubWindow);
    void slotProjectClicked(Project *pProject);
    void saveProject(Project *pProject);
    // False when the project stays open (the user kept it, or its save failed).
    bool closeProject(Project *pProject);
    bool closeProjects();
    void slotConfigure();
    void slotConnect();
    void slotConnectAll();
    void slotStart();
    void slotStartAll();
    void slotNew();
    void slotOpen();
    void slotSave();
    void slotRealtimeTimer();

protected:
    void closeEvent(QCloseEvent *event) override;
    // A window fitted to its screen is fitted again by its frame once the
    // window manager has put one around it.
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *pWatched, QEvent *pEvent) override;

private:
    // Sets an action's icon, text and enabled state.
    void setAction(QAction *pAction, const char *pszIcon, const QString &strText, bool bEnabled);
    void resetConnectAll();
    // The status bar says why strAction has no project to act on.
    void tellNoProject(const QString &strAction);
    // Where the window stored at rectStored (read in settings) is seen.
    QRect placeSeen(const QSettings &settings, const QRect &rectStored);
    // Fits the window by its frame to the free part of its screen once it
    // has a frame (m_bFitFrame).
    void fitFrame();

    Ui_MainWindowClass ui;
    QStatusBar *m_pStatusBar = nullptr;
    QLabel *m_pLabelClock = nullptr;
    QToolBar *m_pToolBarControl = nullptr;
    QAction *m_pActionConnect = nullptr;
    QAction *m_pActionConnectAll = nullptr;
    QAction *m_pActionStart = nullptr;
    QAction *m_pActionStartAll = nullptr;
    QAction *m_pActionNew = nullptr;
    QAction *m_pActionOpen = nullptr;
    QAction *m_pActionSave = nullptr;
    QDockWidget *m_pDockProjectExplorer = nullptr;
    ProjectManager *m_pProjectManager = nullptr;
    ProjectExplorer *m_pProjectExplorer = nullptr;
    QStringList m_lCommandLineProjects;
    // The place that stands in for a stored geometry out of sight, or null.
    QRect m_rectStandIn;
    // The window is fitted by its frame once it has one, so that no part of
    // the frame (its title bar, its status bar) is off the screen.
    bool m_bFitFrame = false;
    // The place fitted stands in for a stored one, whose text stays until
    // the window is moved.
    bool m_bFitKeepsStored = false;
};
