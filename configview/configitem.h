#pragma once

// The words of the message road (doc/ARCHITECTURE.md walks it):
// - command, message, response: the three ways a Message travels. Commands
//   (traces, device and replay controls) and messages (data) go downstream,
//   from an item to its targets; responses go back upstream to the sources.
// - H, horizontal: between items, along the arrows of the view
//   (signalHCommand and signalHMessages to the targets, signalHResponse to the
//   sources).
// - V, vertical: between an item and the worker that fronts its device or
//   simulation (the item's signalVXxx go down to the worker's sendCommand and
//   sendMessage(s), the worker's signalVXxx come up to the item's processXxx).
// - batch: messages travel in batches (MessageBatch, the plural names:
//   signalHMessages, receiveMessages, processMessages, sendMessages,
//   signalVMessages); a single message is a batch of one, and the singular
//   names are the entries into that one road. signalHMessage and a device's
//   signalVMessage are also emitted for every message of a batch, for whoever
//   listens besides the road.
// - receiveXxx: what another item hands this one (H).
// - processXxx: here, what comes up from the worker (V). Elsewhere the same
//   word names the step that handles what was received: a stage's or the
//   translator's own work (called from its receiveXxx), a window's handling of
//   what its item hands it (ChildWindow::processMessage), a script's or a
//   test's matching of it (Script::processMessage, Test::processMessage).
// - sendXxx: what this item hands on (H): commands and messages to every
//   target, or to those whose title matches the message's target; responses
//   to the sources.

#include "core/message.h"
#include "core/routingroad.h"

#include <QDir>
#include <QGraphicsPixmapItem>
#include <QHash>
#include <QJSValue>
#include <QList>
#include <QPointer>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class ChildWindow;
class ConfigLine;
class ConfigScene;
class ConfigureDialog;
class CallbackTarget;
class Project;
class QGraphicsSimpleTextItem;
class QMenu;
class QToolBar;

// One relation to a target item, as the project file keeps it ("TargetItem").
struct TargetEntry
{
    QString m_strKey;     // settings key of the target item
    bool m_bActive = true; // whether the line to that target is active
};

// Base of every item of a configuration view: identity and settings in the
// project file, picture and title on the scene, targets, sources and lines,
// routing of commands, messages and responses, and the wiring to the worker
// that fronts its device or simulation. Items live in the GUI thread; the view
// owns them. Subclasses set m_eItemType, their scale, tool bar and picture, and
// implement receiving, processing, configure and help.
class ConfigItem : public QWidget, public QGraphicsPixmapItem
{
    Q_OBJECT

public:
    enum ItemType : qint32 {
        IT_INVALID = 0,
        IT_COMOBJECT = 1,
        IT_FILTEROBJECT = 2,
        IT_EDITOROBJECT = 3,
        IT_SIMOBJECT = 4,
        IT_LOGVIEWEROBJECT = 5,
        IT_TRACEVIEWEROBJECT = 6,
        IT_USERINTERFACEOBJECT = 7,
        IT_PLOTTEROBJECT = 8,
        IT_OPTOLYZEROBJECT = 9,
        IT_MOSTOBJECT = 10,
        IT_ZEMACANOBJECT = 11,
        IT_DLTOBJECT = 12,
        IT_AUDIOOBJECT = 13,
        IT_TESTOBJECT = 14,
        IT_TRANSLATOROBJECT = 15,
        IT_TERMINALOBJECT = 16
    };
    Q_ENUM(ItemType)

    enum { Type = UserType + 1 };

    ConfigItem(ConfigScene *pScene, QList<ConfigItem *> *pItems, QString strSettingsFile, QString strSettingsKey);
    ~ConfigItem() override;

    int type() const override { return Type; }

    // The factory: a new item of the class registered for the type text, or
    // null for unknown texts and kinds without item class.
    static ConfigItem *create(ConfigScene *pScene, QList<ConfigItem *> *pItems, QString strSettingsFile,
                              QString strSettingsKey, QString strItemType);
    static ConfigItem *createFromSettings(ConfigScene *pScene, QList<ConfigItem *> *pItems,
                                          QString strSettingsFile, QString strSettingsKey);

    // 64 x 64 icon: strBase unscaled with strOverlay scaled to 48 x 48 at (16, 16).
    static QPixmap makeIconPixmap(QString strBase, QString strOverlay);

    // Virtual operations, in their fixed order.
    virtual void setItemScale(double dScale);
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    virtual void setFileName(QString strFileName);
    virtual void readSettings();
    virtual void removeSettings();
    virtual void writeSettings();
    virtual void connectSignalFromDevice();
    virtual void connectSignalToDevice();
    virtual void disconnectSignalFromDevice();
    virtual void disconnectSignalToDevice();
    virtual void startDevice();
    virtual void stopDevice();
    virtual void startSimulation();
    virtual void stopSimulation();
    // The view calls it with its item menu so a kind can append entries.
    virtual void openContextMenu(QMenu *pMenu = nullptr);
    virtual void showToolBar(bool bShow);
    // The item's tool bar, made now when the item makes it on first use; null
    // for an item without one.
    virtual QToolBar *toolBar() { return m_pToolBar; }
    // The item's window, built now when it waits to be shown first (see
    // Project::deferChildWindow); null for an item without one.
    virtual ChildWindow *itemWindow() { return m_pChildWindow; }
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
protected:
    // The widget's handlers of the same names stay reachable beside the scene's.
    using QWidget::mouseDoubleClickEvent;
    using QWidget::mouseMoveEvent;
    using QWidget::mouseReleaseEvent;

public:

    // Identity, picture and state.
    void setTitle(QString strTitle);
    QString getTitle() const { return m_strTitle; }
    void setActive(bool bActive);
    bool isActive() const { return m_bActive; }
    void setPixmap(QString strFile);
    // Why the item's device failed to open at the last connect ("" when it
    // did not): the item is then framed in red, its title red, the reason its
    // tool tip.
    void setDeviceError(QString strReason);
    QString getDeviceError() const { return m_strDeviceError; }
    QString getSettingsFile() const { return m_strSettingsFile; }
    QString getSettingsKey() const { return m_strSettingsKey; }
    QString getItemName() const { return m_strItemName; }
    void setItemName(QString strItemName) { m_strItemName = strItemName; }
    QString getDeviceName() const { return m_strDeviceName; }
    ItemType getItemType() const { return m_eItemType; }
    QString getItemTypeText() const { return m_strItemType; }
    Project *getProject() const { return m_pProject; }
    ChildWindow *getChildWindow() const { return m_pChildWindow; }
    QGraphicsSimpleTextItem *getTitleItem() const { return m_pTitleItem; }
    double getItemScale() const { return m_dItemScale; }

    // Relations.
    void addTarget(ConfigItem *pTarget);
    void addSource(ConfigItem *pSource);
    void removeTarget(ConfigItem *pTarget);
    void removeSource(ConfigItem *pSource);
    void removeAllTargets();
    void removeAllSources();
    void removeFromSource(ConfigItem *pSource);
    void removeFromTarget(ConfigItem *pTarget);
    // Wires this item to its active targets along its arrows, the view's items
    // looked up by settings key (itemsByKey).
    void connectTargets(const QMultiHash<QString, ConfigItem *> &hashItems);
    // Undoes every connection the last connectTargets made.
    void disconnectTargets();
    // The items by settings key, for the lookups above.
    static QMultiHash<QString, ConfigItem *> itemsByKey(const QList<ConfigItem *> &lItems);
    void setTargetActive(ConfigItem *pTarget, bool bActive);
    // Active flag of the entry whose key equals strKey exactly; false without one.
    bool isTargetLineActive(const QString &strKey) const;

    // Lines.
    void createLine(ConfigItem *pSource);
    void createLineTo(ConfigItem *pTarget, bool bActive);
    void addLineIn(ConfigLine *pLine);
    void addLineOut(ConfigLine *pLine);
    void removeLineIn(ConfigLine *pLine);
    void removeLineOut(ConfigLine *pLine);
    void deleteLinesOut();
    void deleteLinesIn();
    void deleteLineTo(ConfigItem *pTarget);
    void deleteLineFrom(ConfigItem *pSource);
    void updateLinesIn();
    void updateLinesOut();
    void restoreTargets();
    // The same with the view's items looked up by settings key.
    void restoreTargets(const QMultiHash<QString, ConfigItem *> &hashItems);

Q_SIGNALS:
    void signalHCommand(const Message &mMsg);
    // Every message sent along the arrows, after its batch went to the
    // targets; for listeners, not joined to the targets.
    void signalHMessage(const Message &mMsg);
    void signalHResponse(const Message &mMsg);
    void signalVCommand(const Message &mMsg);
    // One message down to the worker (a panel's test frame, a board's telegram).
    void signalVMessage(const Message &mMsg);
    void signalVResponse(const Message &mMsg);
    // The road: messages in order, in one call; to the targets and down to the worker.
    void signalHMessages(const MessageBatch &vMessages);
    void signalVMessages(const MessageBatch &vMessages);

public Q_SLOTS:
    virtual void receiveCommand(const Message &mMsg) = 0;
    // A batch of one into receiveMessages.
    virtual void receiveMessage(const Message &mMsg);
    // What a source hands this item along an arrow: into receiveMessages now,
    // or once its road goes on, when the road is put off or this item holds
    // deliveries of an older road (RoutingGuard::deliver).
    void takeMessages(const MessageBatch &vMessages);
    // The same for a command along an arrow, and a response from a target.
    void takeCommand(const Message &mMsg);
    void takeResponse(const Message &mMsg);
    virtual void receiveResponse(const Message &mMsg) = 0;
    virtual void processCommand(const Message &mMsg) = 0;
    // A batch of one into processMessages.
    virtual void processMessage(const Message &mMsg);
    virtual void processResponse(const Message &mMsg) = 0;
    // What arrives along the arrows and what comes up from the worker, in order.
    virtual void receiveMessages(const MessageBatch &vMessages) = 0;
    virtual void processMessages(const MessageBatch &vMessages) = 0;
    virtual void sendCommand(const Message &msg);
    // A batch of one into sendMessages.
    virtual void sendMessage(const Message &msg);
    // Along the arrows: the messages without a target to every target in one
    // call (a run of them between messages with a target), each with a
    // target to the targets it names, or to another project.
    virtual void sendMessages(const MessageBatch &vMessages);
    virtual void sendResponse(const Message &msg);
    virtual void slotConfigure() = 0;
    virtual void slotHelp() = 0;
    virtual void slotMove();

    void trace(QString strMessage);
    void callTargetCallBack(QString strCallback, QJSValueList &args, QStringList argNames, bool bTrace);
    void callTargetCallBack(QString strCallback, QJSValueList &args, QStringList argNames);
    void callTargetCallBack(QString strCallback, QJSValueList &args);
    quint32 countTargets(QString strTarget);
    quint32 countSources(QString strTarget);
    bool checkConfigLine(QString strTarget);
    ConfigItem *findTarget(QString strTarget);
    ConfigItem *findSource(QString strSource);

public:
    QString m_strDefaultPicture;
    QString m_strPicture;
    QPixmap *m_pPixmap = nullptr;
    ConfigScene *m_pScene;
    ChildWindow *m_pChildWindow = nullptr;
    // The script of the item's simulation worker, when it has one.
    CallbackTarget *m_pSimTypeScript = nullptr;
    ConfigureDialog *m_pConfigureDialog = nullptr;
    Project *m_pProject = nullptr;
    QToolBar *m_pToolBar = nullptr;
    QGraphicsSimpleTextItem *m_pTitleItem = nullptr;
    QList<ConfigItem *> *m_pConfigItems;
    QString m_strSettingsFile;
    QString m_strSettingsKey;
    QString m_strTitle;
    // The title given in place of a stored one the reader cannot use: every
    // read keeps it while the stored one stays so.
    QString m_strTitleInPlace;
    QString m_strItemName;
    QString m_strDeviceName;
    ItemType m_eItemType = IT_INVALID;
    QString m_strItemType;
    bool m_bActive = true;
    bool m_bDeviceStarted = false;
    bool m_bSimulationStarted = false;
    QList<TargetEntry> m_lTargetEntries;
    QList<ConfigItem *> m_lSources;
    QList<ConfigItem *> m_lTargets;
    QList<ConfigLine *> m_lLinesIn;
    QList<ConfigLine *> m_lLinesOut;
    double m_dItemScale = 1.0;
    QDir m_dirProject;

private:
    // The worker that fronts this item's group, or null.
    QObject *findWorker() const;
    void removeLineFromView(ConfigLine *pLine);
    static QList<ConfigItem *> itemsOfKey(const QMultiHash<QString, ConfigItem *> &hashItems, const QString &strKey);
    // Takes a line out of both items' lists and the view's, and deletes it.
    void discardLine(ConfigLine *pLine);
    void applyOpacity();
    const QRegularExpression &targetRegExp(const QString &strTarget);
    // A message with a target: by direct call of pReceive on each active
    // target whose title matches, over an active line.
    void routeToNamedTargets(const Message &msg, void (ConfigItem::*pReceive)(const Message &));
    // The targets now, for a walk that calls into them: a target's script may
    // wait and serve events, which can change the targets. The walk passes
    // over one that is no longer a target (isStillTarget) or gone.
    QList<QPointer<ConfigItem>> targetsNow() const;
    bool isStillTarget(const ConfigItem *pTarget) const;
    // Whether the message goes to every target along the arrows (it names no
    // target, nor another project).
    bool goesAlongEveryArrow(const Message &msg) const;
    // Messages to every target along the arrows, then to the listeners; with
    // several targets, message by message.
    void sendAlongArrows(const MessageBatch &vMessages);
    // Its road is put off amid the turns of several targets: the turns from
    // iFrom go on, as one, when the road does. The batch is shared by the
    // turns put off, so a long one is not copied at each turn.
    void putOffTurns(std::shared_ptr<const MessageBatch> pBatch, size_t iFrom);
    void sendTurns(const std::shared_ptr<const MessageBatch> &pBatch, size_t iFrom);
    void emitTurn(const Message &msg);
    // What connectTargets made, for disconnectTargets to undo: commands,
    // messages and responses of each target wired.
    static constexpr qsizetype kConnectionsPerTarget = 3;
    // The targets the item's signals reach.
    qsizetype wiredTargets() const { return m_lTargetConnections.size() / kConnectionsPerTarget; }
    QList<QMetaObject::Connection> m_lTargetConnections;
    // A message that names a target or another project.
    void sendNamed(const Message &msg);
    // What a source hands this item: (this->*pReceive)(handed) now, or once
    // the road that brings it goes on (RoutingGuard::deliver).
    template <typename Handed>
    void take(void (ConfigItem::*pReceive)(const Handed &), const Handed &handed);
    // Where this item stands on the roads of its thread: what it sends now,
    // and the deliveries to it that roads put off.
    RoadStop m_roadStop;

    QString m_strDeviceError;
    QRegularExpression m_reTarget; // last target text compiled for routing
    // The worker this item wired from and to, until it is unwired.
    QPointer<QObject> m_pWiredFromWorker;
    QPointer<QObject> m_pWiredToWorker;
    // A worker that takes messages one at a time gets a batch's messages
    // through this connection.
    QMetaObject::Connection m_connBatchToWorker;
};
