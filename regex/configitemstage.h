#pragma once

#include "configview/configitem.h"

#include <QPointer>

class ItemConfigureDialog;

// An item that stands between other items and hands on, along its own arrows,
// each message that arrives along an arrow, after its own decision or rewrite.
// Commands end here; responses pass back unchanged. It has no window and no
// worker; its configure dialog is made on first use and kept. GUI thread only.
class ConfigItemStage : public ConfigItem
{
    Q_OBJECT

public:
    // strClassName names the class in trace lines.
    ConfigItemStage(ConfigScene *scene, QList<ConfigItem *> *items, QString strSettingsFile, QString strSettingsKey,
                    QString strClassName);
    ~ConfigItemStage() override;

    void setFileName(QString strFileName) override;
    // The base keys, the dialog's fields and the picture; kinds add their own keys.
    void readSettings() override;
    void writeSettings() override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event) override;

public Q_SLOTS:
    void receiveCommand(Message mMsg) override;
    void receiveMessage(Message mMsg) override;
    void receiveResponse(Message mMsg) override;
    void processCommand(Message mMsg) override;
    void processMessage(Message mMsg) override;
    void processResponse(Message mMsg) override;
    void slotConfigure() override;

protected:
    // Called by the subclass constructor once its own members exist: the
    // default picture, the settings, a title when there is none, the tool bar.
    void setUp(const QString &strNameBase, const QString &strDefaultPicture, const QString &strKind);
    // Shows the default picture unless the item has one of its own.
    void setDefaultPixmap();

    // The message after its target was cleared when it named this item; false drops it.
    virtual bool handleMessage(Message &mMsg) = 0;
    virtual ItemConfigureDialog *createConfigureDialog() = 0;

    ItemConfigureDialog *itemDialog() const { return m_pItemDialog; }

    QString m_strClassName;

private:
    ItemConfigureDialog *m_pItemDialog = nullptr;
    QPointer<QToolBar> m_pItemToolBar;
};
