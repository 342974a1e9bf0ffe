#pragma once

#include "configview/configitem.h"

#include <QPointer>

class ItemConfigureDialog;

// What sets one kind of viewer item apart from the others.
struct ViewerItemKind
{
    ConfigItem::ItemType eItemType;
    QString strClassName;   // in trace lines: "ConfigItemLogViewer"
    QString strKind;        // in the tool bar: "Configure LogViewer", "LogViewer Help"
    QString strTitleBase;   // title of an item without one: base + first free number
    QString strPicture;
    QString strHelpPage;
    // The project's operation that opens the item's window.
    ChildWindow *(Project::*pOpenWindow)(ConfigItem *pConfigItem);
    // The window's continue, pause, stop and clear actions on the item's tool bar
    // (the window has slotPlay, slotPause, slotStop and slotDelete).
    bool bRunActions;
};

// Base of the items that front a viewer window: the window is opened through the
// project when the item is made and deleted with it; the item passes the
// project's connect, disconnect, start and stop on to it, owns its configure
// dialog (made on first use, shown without being modal) and its tool bar. What
// arrives along the arrows the subclass hands to the window. GUI thread only.
class ConfigItemViewer : public ConfigItem
{
    Q_OBJECT

public:
    ~ConfigItemViewer() override;

    void setFileName(QString strFileName) override;
    void readSettings() override;
    void writeSettings() override;
    void connectSignalToDevice() override;
    void disconnectSignalToDevice() override;
    void startDevice() override;
    void stopDevice() override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event) override;

    ItemConfigureDialog *itemDialog() const { return m_pItemDialog; }

public Q_SLOTS:
    void slotConfigure() override;
    void slotHelp() override;

protected:
    ConfigItemViewer(ConfigScene *pScene, QList<ConfigItem *> *pItems, QString strSettingsFile,
                     QString strSettingsKey, const ViewerItemKind &kind);

    // Called by the subclass constructor: picture, settings, title, window, tool bar.
    void setUp();
    void setDefaultPixmap();
    virtual ItemConfigureDialog *createConfigureDialog() = 0;

    const ViewerItemKind &m_kind;

private:
    void trace(const char *pszOperation) const;

    ItemConfigureDialog *m_pItemDialog = nullptr;
    QPointer<QToolBar> m_pItemToolBar;
};
