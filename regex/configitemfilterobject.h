#pragma once

#include "configview/configitem.h"
#include "regex/regexpfilter.h"

#include <QPointer>

class ConfigureFilterObject;

// The filter item: passes on or drops each message that arrives along an arrow,
// by the hits of its expressions (configured ones and ones appended by scripts).
// Lives in the GUI thread. The script functions append, clear, get, remove and
// length may be called from any thread (a simulation script's own thread): they
// run in the GUI thread, the caller waiting for them.
class ConfigItemFilterObject : public ConfigItem
{
    Q_OBJECT

public:
    ConfigItemFilterObject(ConfigScene *scene, QList<ConfigItem *> *items, QString strSettingsFile,
                           QString strSettingsKey);
    ~ConfigItemFilterObject() override;

    void setFileName(QString strFileName) override;
    void readSettings() override;
    void writeSettings() override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event) override;
    void setDefaultPixmap();

    const RegExpFilter &filter() const { return m_filter; }
    ConfigureFilterObject *configureDialog() const { return m_pConfigureFilterObject; }

public Q_SLOTS:
    void append(QString expression);
    void clear();
    QString get(int index);
    void remove(int index);
    int length();
    void receiveCommand(Message mMsg) override;
    void receiveMessage(Message mMsg) override;
    void receiveResponse(Message mMsg) override;
    void processCommand(Message mMsg) override;
    void processMessage(Message mMsg) override;
    void processResponse(Message mMsg) override;
    void slotConfigure() override;
    void slotHelp() override;
    void stopDevice() override;

private:
    ConfigureFilterObject *m_pConfigureFilterObject = nullptr;
    // The decision, its modes and both lists of expressions.
    RegExpFilter m_filter;
    QPointer<QToolBar> m_pItemToolBar;
};
