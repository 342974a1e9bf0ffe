#pragma once

#include "configview/configitem.h"
#include "regex/regexprewriter.h"

#include <QPointer>

class ConfigureEditorObject;

// The editor item: rewrites the text payload of each message that arrives along
// an arrow by its ordered search-and-replace pairs and passes it on. GUI thread only.
class ConfigItemEditorObject : public ConfigItem
{
public:
    ConfigItemEditorObject(ConfigScene *scene, QList<ConfigItem *> *items, QString strSettingsFile,
                           QString strSettingsKey);
    ~ConfigItemEditorObject() override;

    void setFileName(QString strFileName) override;
    void readSettings() override;
    void writeSettings() override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event) override;
    void setDefaultPixmap();

    void receiveCommand(Message mMsg) override;
    void receiveMessage(Message mMsg) override;
    void receiveResponse(Message mMsg) override;
    void processCommand(Message mMsg) override;
    void processMessage(Message mMsg) override;
    void processResponse(Message mMsg) override;
    void slotConfigure() override;
    void slotHelp() override;

    const RegExpRewriter &rewriter() const { return m_rewriter; }
    ConfigureEditorObject *configureDialog() const { return m_pConfigureEditorObject; }

private:
    ConfigureEditorObject *m_pConfigureEditorObject = nullptr;
    // The expressions and replacements, paired in row order.
    RegExpRewriter m_rewriter;
    QPointer<QToolBar> m_pItemToolBar;
};
