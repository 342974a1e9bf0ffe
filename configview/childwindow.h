#pragma once

#include "core/message.h"

#include <QDir>
#include <QPointer>
#include <QString>
#include <QToolBar>
#include <QVariant>
#include <QWidget>

class ConfigItem;
class Project;
class QFocusEvent;
class QMainWindow;
class QMdiArea;
class QSettings;
class QStatusBar;
class QVBoxLayout;
class SubWindow;
class TreeWidgetItem;

// Base of every tool window of a project: the configuration view and the item
// windows. The widget itself is never shown: its sub-window is, inside the main
// window's area, or as a window of its own while detached or while there is no
// main window. Subclasses put their widgets into the layout above the status
// bar with insertWidget. Title, hidden and detached state and geometry live in
// the window's group of the project file and are written on every change of
// the sub-window. GUI thread only.
class ChildWindow : public QWidget
{
    Q_OBJECT

public:
    ChildWindow(Project *pProject, ConfigItem *pConfigItem, QString strSettingsKey);
    // Deletes the sub-window (with everything inside it), the tool bar and the
    // window's project-tree entry.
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

    // Puts a widget into the layout, below those inserted before.
    void insertWidget(QWidget *pWidget);

    void setTitle(QString strTitle);
    QString getTitle() const { return m_strTitle; }
    void setProjectName(QString strProjectName);
    QString getProjectName() const { return m_strProjectName; }
    QString getSettingsKey() const { return m_strSettingsKey; }
    QString getSettingsFile() const { return m_strSettingsFile; }
    QDir getProjectDir() const { return m_dirProject; }
    SubWindow *getSubWindow() const { return m_pSubWindow; }
    QStatusBar *getStatusBar() const { return m_pStatusBar; }
    Project *getProject() const { return m_pProject; }
    ConfigItem *getConfigItem() const { return m_pConfigItem; }
    QMainWindow *getMainWindow() const { return m_pMainWindow; }
    // Set by windows that are wired to their item's traffic; callbacks of
    // items reach a window only while it is set.
    bool isConnected() const { return m_bConnected; }
    bool isDetached() const { return m_bDetached; }
    bool isWindowHidden() const { return m_bHidden; }

    // Whether the window, not hidden, waits for its area to be shown before
    // its stored place is judged (the values of its open are named after that).
    bool isPlacePending() const;
    // Judges a place that waited for the area to be shown, in the area the
    // user sees (areaSeen), then has the project name the values of the open.
    void placeWhenShown();

    // Shows or hides the sub-window and writes the window group.
    void showWindow();
    void hideWindow();

    // The window's entry in the project tree; the window owns it from here on.
    void setProjectTreeItem(TreeWidgetItem *pItem);
    TreeWidgetItem *getProjectTreeItem() const { return m_pProjectTreeItem; }
    // Deletes the window's entry in the project tree.
    void deleteProjectTreeItem();

    // Selects the window's entry in the project tree (deselecting the others),
    // then passes a non-null event to the widget's own focus handling.
    void selectProjectTreeItem(QFocusEvent *event);

    // Asks for a new title; after either button the first field becomes the
    // title (Cancel keeps the old one). Returns it.
    QString showRenameDialog(QString strTitle);

    static void attachChildWindow(ChildWindow *pChildWindow);
    static void detachChildWindow(ChildWindow *pChildWindow);

    // Writes into the group strTo what a window built from the group strFrom
    // (and not shown since) writes there when its item takes the name strTo;
    // strTitle is the item's title.
    static void moveWindowKeys(const QString &strFile, const QString &strFrom, const QString &strTo,
                               const QString &strTitle);

Q_SIGNALS:
    void signalCloseChildWindow(ChildWindow *pChildWindow);

public Q_SLOTS:
    // The window's project goes: a window that runs a script ends the script's
    // waits with an error that names strReason.
    virtual void requestStop(const QString &strReason) { Q_UNUSED(strReason) }
    // The project goes on after all (it was disconnected): its script waits again.
    virtual void withdrawStop() { }
    virtual void processCommand(const Message &mMsg) = 0;
    virtual void processMessage(const Message &mMsg) = 0;
    virtual void processResponse(const Message &mMsg) = 0;
    virtual void showToolBar(bool bShow);
    virtual void windowStateChanged(Qt::WindowStates oldState, Qt::WindowStates newState);
    virtual void attach();
    virtual void detach();
    virtual void moveSubWindow();

protected:
    // Reads "ProjectName" and the window group. Only with bApply is a stored
    // geometry applied and the hidden state shown (both written back). A
    // stored geometry out of sight (in the part of the main window's area
    // the user sees, or on a screen for a window of its own) or of an empty
    // size is named and replaced by one that is seen (in an area not shown
    // yet, once it is shown and laid out);
    // the file keeps the text until the window is moved. A daemon shows
    // nothing and judges nothing.
    void readSettings(bool bApply);
    // Follows the sub-window's geometry while it is not minimized.
    bool eventFilter(QObject *pWatched, QEvent *pEvent) override;

    // Builds the window's tool bar, hidden in the main window's tool-bar area;
    // nothing when there is one already or no main window.
    virtual void createToolBar();
    // Shows or hides the window's tool bar in the main window's tool-bar area,
    // building it on first showing (a daemon shows none).
    void showToolBarBuilt(bool bShow);

    // The main window's area, or null.
    QMdiArea *mdiArea() const;
    // The keys writeSettings writes into strGroup, in its order; no geometry
    // with a null pGeometry.
    static void writeWindowKeys(const QString &strFile, const QString &strGroup, const QString &strTitle, bool bActive,
                                bool bHidden, bool bDetached, const QRect *pGeometry);
    // Makes the sub-window visible, but in a daemon.
    void showSubWindow();
    // Where the sub-window stored at rectStored (read in settings, in the
    // window's group) is seen: in the main window's area as stored while some
    // size of the main window shows it (areaSeen), else moved into the area
    // as it is where it covers no window in view; a place that differs is named.
    QRect placeSeen(const QSettings &settings, const QRect &rectStored) const;
    // The place judged once the area the sub-window opened in is shown.
    void placePending();
    // The sub-window's geometry, its normal one while it is minimized:
    // what the window group stores.
    QRect normalGeometry() const;
    // "<project name>: <title>", each bounded as shown (shownName).
    QString subWindowTitle() const;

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
    QMainWindow *m_pMainWindow = nullptr;
    // Lives in the main window's tool-bar area; gone with the main window.
    QPointer<QToolBar> m_pToolBar;
    QStatusBar *m_pStatusBar = nullptr;
    QVBoxLayout *m_pLayout = nullptr;
    QWidget *m_pCentralWidget = nullptr;
    TreeWidgetItem *m_pProjectTreeItem = nullptr;
    ConfigItem *m_pConfigItem = nullptr;
    Project *m_pProject = nullptr;
    SubWindow *m_pSubWindow = nullptr;
    // A stored geometry no screen shows, while a visible one stands in for it
    // (null once the window is moved, attached or detached): the value as
    // read, and the place that stands in for it.
    QVariant m_varGeometryReplaced;
    QRect m_rectStandIn;
    // A place to judge when the sub-window is first shown in its area: as read.
    bool m_bPlacePending = false;
    QRect m_rectPlacePending;
    // The sub-window's geometry when it was last not minimized.
    QRect m_rectNormal;
    QString m_strStatusText;
    qint32 m_iInsertPosition = 0;
};

// The window whose tool bar is shown.
extern ChildWindow *g_pActiveChildWindow;
