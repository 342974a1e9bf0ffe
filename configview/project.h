#pragma once

#include "configview/childwindowfactory.h"
#include "core/message.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class ChildWindow;
class ChildWindowConfigViewer;
class ConfigItem;
class ProjectManager;
class QMainWindow;
class QTreeWidgetItem;
class QWidget;
class SettingsStore;
class TreeWidgetItem;

// Makes the simulation worker of a simulation group: a QObject that also
// implements WorkerObject. Registered by the scripting feature; without one,
// simulation groups are left out as if their open had failed.
using SimObjectCreator = std::function<QObject *(Project *pProject, QString strSettingsFile, QString strKey)>;

// One open project: its file and backup copy ("<file>~", the state of the last
// save: made at open, refreshed by a save, removed at close; the daemon makes
// none and leaves one it finds as it is), its name, its configuration view and the tool windows its items open,
// the workers it opens when it is connected, and the station through which
// messages reach other projects. Items, windows and the view write their state
// as it changes into the project's SettingsStore, in memory; the file holds
// the state of the last save and is written only when a changed project is
// saved. GUI thread only.
class Project : public QObject
{
    Q_OBJECT

public:
    // pMainWindow hosts the tool windows and their tool bars (null: none);
    // pManager routes messages to other projects (null: none). Reads the
    // file; a file that does not exist is a new, empty project. A file that is
    // no project is not opened: see isOpen().
    Project(QString strFile, QMainWindow *pMainWindow, ProjectManager *pManager);
    // Closes a view still open. The backup is removed by the close
    // (closeBackup) before; one still owned here is removed without a box.
    ~Project() override;

    // The close's part of the backup: removed while it is still ours
    // (removeOwnCopy), anything else there named and left alone. The notice
    // is a box, or, with bQuiet (a close a script asked for: nobody may hold
    // it), a warning in the log and a line on the main window's status bar.
    void closeBackup(bool bQuiet);
    // A script asked for its close: the close asks and tells nobody in a box.
    void setCloseAskedByScript() { m_bCloseAskedByScript = true; }
    bool closeAskedByScript() const { return m_bCloseAskedByScript; }

    // False when the file could not be read or is no project; openError()
    // then says why, and the project must be deleted.
    bool isOpen() const { return m_pStore != nullptr; }
    QString openError() const { return m_strOpenError; }

    // A warning box (in the daemon its output line), also in the log.
    static void warn(QWidget *pParent, const QString &strTitle, const QString &strText);

    QString getProjectName() const { return m_strProjectName; }
    QString getFileName() const { return m_strSettingsFile; }
    QString getBackupFileName() const { return m_strSettingsFile + QLatin1Char('~'); }
    QMainWindow *getMainWindow() const { return m_pMainWindow; }
    ProjectManager *getProjectManager() const { return m_pProjectManager; }
    QTreeWidgetItem *getProjectTreeItem() const { return m_pProjectTreeItem; }
    // The project's entry of a project tree (null: none); set before the view opens.
    void setProjectTreeItem(QTreeWidgetItem *pItem) { m_pProjectTreeItem = pItem; }
    ChildWindowConfigViewer *getConfigViewer() const { return m_pConfigViewer; }
    bool isConnected() const { return m_bConnected; }
    // Set and cleared by the manager when it connects and disconnects.
    void setConnected(bool bConnected) { m_bConnected = bConnected; }
    bool isSimulationStarted() const { return m_bSimulationStarted; }

    // The open windows of one kind, in the order they were opened.
    QList<ChildWindow *> getChildWindows(ChildWindowFactory::WindowKind eKind) const;
    // Takes a window out of the project's lists (it is not deleted).
    void removeChildWindow(ChildWindow *pChildWindow);

    void readSettings();
    // As readSettings, but an item whose settings did not change since it last
    // read them keeps what it read: for the reads that follow the open at once.
    void rereadSettings();
    // Changes with every change of the project's settings.
    quint64 settingsRevision() const;
    // The project's group, its view and items write their state (into memory).
    void writeSettings();

    // What the program wrote while it opened the project (values it filled in
    // or wrote in another form) counts as unchanged. Called once the project
    // is open.
    void acceptAsUnchanged();
    // While it lives, keys the program adds to the project (its own state
    // written out when it connects or closes) are filled in, not changed.
    class FillIn
    {
    public:
        explicit FillIn(Project *pProject);
        ~FillIn();
        FillIn(const FillIn &) = delete;
        FillIn &operator=(const FillIn &) = delete;

    private:
        // The project may close while this lives (a script's wait serves events).
        QPointer<Project> m_pProject;
        SettingsStore *m_pStore;
    };

    // Shows the values of the file the program does not use as written
    // (numbers out of range, invalid expressions, keys given twice) found
    // since the last call, in one warning. While a shown window waits for
    // the main window's area to be shown before its place is judged, they
    // wait too: the values of one open are named together.
    void reportSettingsProblems();
    // reportSettingsProblems from the event loop, once however often asked.
    void reportSettingsProblemsSoon();

    // Saving writes the changes into the project file (nothing when nothing
    // changed), atomically, keeping every other line of it, and makes the
    // backup equal to it; discarding drops the changes since the last save.
    // A save that fails (a read-only file, a full disk) is reported with a
    // warning and false; the file is then as it was.
    bool store();
    // Whether the last save failed and nothing was written into the project since.
    bool saveFailedSinceChange() const;
    bool restore();
    // Saves the project into another file, which becomes its file.
    bool saveAs(const QString &strFileName);
    // Whether something differs from the last save; values the program filled
    // in or wrote in another form are no change.
    bool changed();
    // Deletes the project file.
    void removeFile();

    QString showRenameDialog(QString strTitle);

    // Keeps the tree entry and makes the view, which loads the items.
    bool openConfigViewer(QTreeWidgetItem *pProjectItem);
    void closeConfigViewer();

    void hideChildWindows();
    void showChildWindows();
    void hideToolBar();
    // A window of this project became active.
    void activate();

    void connectConfigViewer();
    void disconnectConfigViewer();

    // Registers, opens and starts a communication object for every active
    // device group; a device that fails to open is reported ("Opening of
    // device '%1' failed:\n%2", with ComObject::errorString), and its item
    // and the project's tree entry are marked until the next connect or
    // disconnect.
    void openComObjects();
    // "<title>: <reason>" for every device that failed at the last connect.
    QStringList getDeviceErrors() const { return m_lDeviceErrors; }
    // Forgets the failures and takes the marks off the items and the entry.
    void clearDeviceErrors();
    // Registers and opens a simulation object for every active simulation group.
    // One whose script stopped at an error while loading is kept (what it
    // defined runs) and reported as a failed device ("Loading of script '%1'
    // failed:\n%2").
    void openSimObjects();
    // A side file an item's group needs (strWhat: "script", "form") could not
    // be loaded: reported as a simulation's script ("Error on loading
    // script", "Loading of script '%1' failed:\n%2"), the item and the tree
    // entry marked as for a device that failed.
    void reportLoadFailure(const QString &strGroup, const QString &strName, const QString &strWhat,
                           const QString &strReason);

    // The creator of simulation objects (an empty one removes it).
    static void setSimObjectCreator(SimObjectCreator creator);

    // The window of one kind for an item; null without item or window class.
    // An item whose window waits to be built (deferChildWindow) gets that one,
    // built by the item (ConfigItem::itemWindow).
    ChildWindow *openChildWindow(ChildWindowFactory::WindowKind eKind, ConfigItem *pConfigItem);

    // An item's window that is built when it is first shown: until then an
    // entry of the project tree stands for it (the entry's object is the
    // item), and nothing of the window is read or written. The item's
    // itemWindow() builds it; the window takes over the entry and its place
    // among the windows of its kind. bDetached: the window's stored state.
    void deferChildWindow(ChildWindowFactory::WindowKind eKind, ConfigItem *pConfigItem, bool bDetached);
    // Whether the item's window waits to be built; *pbDetached its stored state.
    bool isChildWindowDeferred(const ConfigItem *pConfigItem, bool *pbDetached = nullptr) const;
    // The entry of a window that waits follows its item's title.
    void setDeferredTitle(const ConfigItem *pConfigItem, const QString &strTitle);
    // The window that waits for the item is no longer wanted: its entry goes.
    void dropDeferredChildWindow(const ConfigItem *pConfigItem);
    // The item that writes its settings under strGroup takes the keys of the
    // window that waits for it there, as the built window would; the window
    // is then built from that group.
    void moveDeferredChildWindow(const ConfigItem *pConfigItem, const QString &strGroup);
    // Builds every window that waits (to show them all).
    void buildDeferredChildWindows();

public Q_SLOTS:
    void slotCloseChildWindow(ChildWindow *pChildWindow);

    // Each window kind: the numbered form recreates an item from an old
    // numbered group through the view; the item form opens the item's window.
    void openLogViewer(int n);
    ChildWindow *openLogViewer(ConfigItem *pConfigItem);
    void openTraceViewer(int n);
    ChildWindow *openTraceViewer(ConfigItem *pConfigItem);
    void openUserInterface(int n);
    ChildWindow *openUserInterface(ConfigItem *pConfigItem);
    void openTerminalObject(int n);
    ChildWindow *openTerminalObject(ConfigItem *pConfigItem);
    void openTestObject(int n);
    ChildWindow *openTestObject(ConfigItem *pConfigItem);
    void openTranslatorObject(int n);
    ChildWindow *openTranslatorObject(ConfigItem *pConfigItem);
    void openPlotter(int n);
    ChildWindow *openPlotter(ConfigItem *pConfigItem);

    void setFileName(QString strFileName);
    void setProjectName(QString strProjectName);
    void startDevice();
    void stopDevice();
    void startSimulation();
    void stopSimulation();
    // The project goes (it closes, its file is removed): the waits of its
    // scripts, in its windows and its simulations, end soon with an error that
    // names strReason, so that the code that waits returns.
    void requestStop(const QString &strReason);
    // The project goes on after a disconnect: the scripts of its windows wait again.
    void withdrawStop();
    // Hands a message for other projects to the manager.
    void sendMessage(const Message &msg);
    // Delivers a message from another project to the items titled as its target.
    void receiveMessage(const Message &msg);

private:
    void readSettings(bool bChangedItemsOnly);
    // The "Active" flag of an object group, as read (value): false without
    // one; a value that is no truth value (or empty) means what the group's
    // item shows, which writes its own flag there (false without an item).
    bool objectActive(const QString &strGroup, const QVariant &value) const;
    // Every open window of the given kinds, kind by kind.
    QList<ChildWindow *> childWindows(std::initializer_list<ChildWindowFactory::WindowKind> lKinds) const;
    // Every open window of the kinds whose row has the flag set (null: every
    // kind), kind by kind.
    QList<ChildWindow *> childWindows(bool ChildWindowKind::*pFlag) const;
    QList<ChildWindow *> allChildWindows() const;
    // Calls fn on each window of those kinds (as childWindows) the project
    // holds now. A window's script may wait and serve events, which can open
    // and close windows: one closed or taken out meanwhile is passed over, one
    // opened meanwhile is not walked.
    void forEachWindow(bool ChildWindowKind::*pFlag, const std::function<void(ChildWindow *pWindow)> &fn) const;
    // Copies strFrom over strTo (writeFileAtomically: whole, keeping owner,
    // mode and links, never through a link another user may have planted);
    // warns and returns false when it fails, leaving strTo as it was.
    // bStoppable: the copy looks for the program's end by the bytes it reads
    // and writes (StopLook); asked to end, it returns false quietly. With
    // pbaFrom, strFrom's text as it was already read: it is not read again.
    bool replaceFile(const QString &strFrom, const QString &strTo, const QString &strWhat, bool bStoppable = false,
                     const QByteArray *pbaFrom = nullptr);
    bool openStore();
    // Makes the backup, takes one that equals the file, or asks about another;
    // one another user may have planted (readOwnCopy: not a regular file of
    // the project's owner or ours, or refused by WriteGuard) is named and left alone.
    void handleBackup();
    // The backup after a save: a copy of the file, when the project keeps one.
    // One that is not ours (readOwnCopy) is named and left alone, and none is
    // kept from then on.
    bool refreshBackup();
    // Removes the backup (closed, or saved under another name) when it is
    // still ours (removeOwnCopy); anything else there is named and left alone,
    // in a box unless bQuiet (then in the log and on the status bar).
    void removeBackup(const QString &strWhat, bool bQuiet = false);

    QString m_strProjectName;
    QString m_strSettingsFile;
    bool m_bSaveFailed = false;
    quint64 m_iFailedRevision = 0; // settingsRevision() at the failed save
    QMainWindow *m_pMainWindow;
    ProjectManager *m_pProjectManager;
    QTreeWidgetItem *m_pProjectTreeItem = nullptr;
    // A place in the list of a kind: an open window, or the item of one that
    // waits to be built, with the entry that stands for it (the project's).
    struct WindowSlot
    {
        QPointer<ChildWindow> pWindow;
        ConfigItem *pDeferredItem = nullptr;
        // The group the window that waits is built from.
        QString strDeferredGroup{};
        TreeWidgetItem *pDeferredEntry = nullptr;
        bool bDetached = false;
    };
    WindowSlot *deferredSlot(ChildWindowFactory::WindowKind eKind, const ConfigItem *pConfigItem);
    const WindowSlot *deferredSlot(ChildWindowFactory::WindowKind eKind, const ConfigItem *pConfigItem) const;
    // One list per window kind, in the order the items opened them. The items
    // own their windows; a deleted window leaves its list by itself.
    QHash<int, QList<WindowSlot>> m_lChildWindows;
    // The kinds of the windows that wait, by item.
    QHash<const ConfigItem *, int> m_hashDeferred;
    // The item whose deferred window is being built through it.
    const ConfigItem *m_pBuildingDeferred = nullptr;
    ChildWindowConfigViewer *m_pConfigViewer = nullptr;
    bool m_bConnected = false;
    bool m_bReportQueued = false;
    bool m_bSimulationStarted = false;
    std::unique_ptr<SettingsStore> m_pStore;
    QString m_strOpenError;
    bool m_bOwnsBackup = false; // made or taken at open: removed at close
    bool m_bCloseAskedByScript = false;
    // changed() as of the store's revision m_uChangedRevision, while known
    // (a save or an acceptance forgets it).
    bool m_bChangedKnown = false;
    bool m_bChanged = false;
    quint64 m_uChangedRevision = 0;

private:
    // Marks the item of a device group and the tree entry with the failure.
    void markDeviceError(const QString &strGroup, const QString &strTitle, const QString &strReason);
    // The name a failed open gives a device group: its own "Title", else the
    // Title of the item that fronts it (what the view shows), else the group.
    QString deviceTitle(const QString &strGroup, const QString &strOwnTitle) const;
    void updateTreeItemMark();

    QStringList m_lDeviceErrors;
};
