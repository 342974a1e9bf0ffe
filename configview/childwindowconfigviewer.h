#pragma once

#include "configview/childwindow.h"
#include "configview/childwindowfactory.h"
#include "configview/configitem.h"

#include <QGraphicsItem>
#include <QHash>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QVariant>

#include <functional>

class ConfigItem;
class ConfigLine;
class ConfigScene;
class ConfigView;
class QMenu;

// The configuration view of a project: its scene of items and lines, loaded
// from the project file through the item factory. It fans connect, start and
// stop out to the items, delivers messages by title, and holds the editing
// commands (new, clone, copy, paste, delete, rename, pictures, active flags,
// relations) and the context menus that lead to them. Every command that
// changes items writes the project file at once. GUI thread only.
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

    void createToolBar() override;
    virtual void writeSettings();
    using ChildWindow::writeSettings;

    // Wires every item to its active targets and to its worker, once per
    // connect (ConfigItem::connectTargets, connectSignalFromDevice,
    // connectSignalToDevice); arrows drawn or deleted while connected take
    // effect at the next connect. The disconnect undoes what was wired.
    void connectConfigItems();
    void disconnectConfigItems();

    void openConfigItems();
    ConfigItem *openConfigItem(QString strGroup);
    // readSettings, but the items whose settings did not change since they
    // last read them (when they were made, or at the last read) are left out.
    void readViewAndChangedItems();

    // Calls fn on each item the view holds now, in order. What an item runs
    // may be script code that waits and serves events, which can add items to
    // the view or take them out: the walk goes over the items held when it
    // began, passes over one taken out or deleted meanwhile (fn itself gets a
    // guarded pointer, as its call may end the item too) and stops when the
    // view goes. Returns how many items were added meanwhile, which it did not walk.
    qsizetype forEachItem(const std::function<void(const QPointer<ConfigItem> &pItem)> &fn);

    // Editing (see the slots for the commands on the clicked item or line).
    ConfigItem *newConfigItem(QString strItemType);
    // What the kind's "New ..." entry does: a plain new item, or one named and
    // titled "<name base><n>" between two project writes (bNamedWhenNew).
    // pszTrace names the caller in the trace line.
    void newItemOfKind(ConfigItem::ItemType eItemType, const char *pszTrace = "newItemOfKind");
    // Unwires the item at once (its worker's count falls, so the next
    // disconnect closes the worker) and deletes it with its lines, settings and
    // window; while code of the project runs, once it has returned.
    void deleteConfigItem(ConfigItem *pItem);
    void deleteConfigLine(ConfigLine *pLine);
    void copyConfigItem(ConfigItem *pItem);
    void cloneConfigItem(ConfigItem *pSource);
    // Writes the buffered item under a new key and name; returns the key, or
    // "" when the buffer is empty.
    QString pasteConfigItem();
    void renameConfigItem(ConfigItem *pItem);
    void setConfigItemPixmap(ConfigItem *pItem);
    void delConfigItemPixmap(ConfigItem *pItem);

    // The menu that fits the clicked item or line, or the background menu;
    // the caller owns it. openContextMenu builds it and runs it.
    QMenu *createContextMenu();

    // Headless runs: while a hook is set, openContextMenu hands the built menu
    // to it instead of running it (the hook may trigger an entry).
    using MenuHook = std::function<void(QMenu *pMenu)>;
    static void setMenuHook(MenuHook hook);
    // Number of context menus opened so far: a mouse release that already
    // showed one (an item's menu) shows no second one.
    int getContextMenuCount() const { return m_iContextMenus; }

    ConfigScene *getConfigScene() const { return m_pConfigScene; }
    ConfigView *getConfigView() const { return m_pConfigView; }

    ConfigScene *m_pConfigScene = nullptr;
    ConfigView *m_pConfigView = nullptr;
    QList<ConfigItem *> m_lConfigItems;
    QList<ConfigLine *> m_lConfigLines;
    ConfigItem *m_pSingleConnectSender = nullptr;
    ConfigItem *m_pSingleConnectReceiver = nullptr;

    // The copy buffer: one item's type, placement group and object group.
    QString m_strCopiedItemType;
    QStringList m_lCopiedKeys;
    QList<QVariant> m_lCopiedValues;
    QStringList m_lCopiedObjectKeys;
    QList<QVariant> m_lCopiedObjectValues;

public Q_SLOTS:
    void slotNewComObject();
    void slotNewPluginObject();
    void slotNewAudioObject();
    void slotNewZemaCanObject();
    void slotNewOptolyzerObject();
    void slotNewMostObject();
    void slotNewDltObject();
    void slotNewFilterObject();
    void slotNewEditorObject();
    void slotNewScriptObject();
    void slotNewLogViewer();
    void slotNewTraceViewer();
    void slotNewUserInterface();
    void slotNewTerminalObject();
    void slotNewTestObject();
    void slotNewTranslatorObject();
    void slotNewPlotter();
    void slotOpenLogViewer(int n);
    void slotOpenTraceViewer(int n);
    void slotOpenUserInterface(int n);
    void slotOpenPlotter(int n);
    void slotOpenTerminalObject(int n);
    void slotOpenTestObject(int n);
    void slotOpenTranslatorObject(int n);
    void slotRenameConfigViewer();
    void slotMoveConfigViewer();
    void slotAttachChildWindow();
    void slotDetachChildWindow();
    void slotActivateObject();
    void slotRenameObject();
    void slotSetObjectPixmap();
    void slotDelObjectPixmap();
    void slotCopyObject();
    void slotDeleteObject();
    void slotPasteObject();
    void slotActivateLine();
    void slotDeleteLine();
    void slotConnectReceivers();
    void slotDisconnectReceivers();
    void slotConnectSenders();
    void slotDisconnectSenders();
    void singleConnectSender(ConfigItem *SelectedItem);
    void singleConnectReceiver(ConfigItem *SelectedItem);
    void processCommand(const Message &mMsg) override;
    void processMessage(const Message &mMsg) override;
    void processResponse(const Message &mMsg) override;
    void receiveMessage(const Message &msg);
    void showToolBar(bool bShow) override;
    virtual void slotKeyReleased(QString strText, QList<QGraphicsItem *> items);
    virtual void slotConfigure();
    virtual void slotHelp();

    // pos is a global screen position; (0, 0) leaves the menu where the menu
    // system puts it.
    void openContextMenu(QPoint pos);

private:
    // The view's item that is this graphics entry, or null (compares
    // pointers only, so an entry deleted meanwhile is never touched).
    ConfigItem *viewItem(const QGraphicsItem *pEntry) const;
    // A new item of a kind without name of its own, then the project written.
    void newPlainItem(const char *pszSlot, const QString &strItemType);
    // A relation command on the clicked item: with one selected entry one,
    // with more each for every other selected item; then the file is written.
    void relationCommand(const char *pszSlot, const char *pszOne, const char *pszMany,
                         const std::function<void(ConfigItem *pClicked)> &one,
                         const std::function<void(ConfigItem *pClicked, ConfigItem *pOther)> &each);
    // Recreates an item from an old numbered group and opens its window.
    void openNumberedItem(ChildWindowFactory::WindowKind eKind, int n);
    // Appends an item to the view at the place new items go.
    void placeNewItem(ConfigItem *pItem);
    // The item is gone from the view: nothing may point to it any more.
    void forgetItem(ConfigItem *pItem);
    QMenu *createItemMenu(ConfigItem *pItem);
    QMenu *createLineMenu(ConfigLine *pLine);
    QMenu *createBackgroundMenu();

    // The walk of forEachItem over the given items (some of the view's).
    qsizetype walkItems(const QList<QPointer<ConfigItem>> &lItems,
                        const std::function<void(const QPointer<ConfigItem> &pItem)> &fn);
    // Traces the items a connect or start walk did not reach (added meanwhile).
    static void traceAddedMeanwhile(const char *pszWalk, qsizetype iAdded, const char *pszFrom);

    // Makes the item of a group with the type read already; iRevision: the
    // project's settings when the type was read.
    ConfigItem *openConfigItem(const QString &strGroup, const QString &strItemType, quint64 iRevision);
    quint64 settingsRevision() const;

    static MenuHook s_menuHook;
    int m_iContextMenus = 0;
    // The project's settings when each item last began to read its own.
    QHash<const ConfigItem *, quint64> m_hashReadRevision;
    // How many items came into the view and left it so far: a walk looks an
    // item up again only once one has left since it began.
    quint64 m_uItemsAdded = 0;
    quint64 m_uItemsTakenOut = 0;
};
