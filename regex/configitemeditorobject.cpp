#include "regex/configitemeditorobject.h"

#include "configview/helppage.h"
#include "regex/configureeditorobject.h"
#include "regex/regexkeys.h"

#include <QDebug>

ConfigItemEditorObject::ConfigItemEditorObject(ConfigScene *scene, QList<ConfigItem *> *items,
                                               QString strSettingsFile, QString strSettingsKey)
    : ConfigItemStage(scene, items, strSettingsFile, strSettingsKey, QStringLiteral("ConfigItemEditorObject"))
{
    m_eItemType = IT_EDITOROBJECT;
    setItemScale(0.75);
    setUp(RegexKeys::EditorNameBase, RegexKeys::EditorPicture, RegexKeys::EditorType);
}

ConfigItemEditorObject::~ConfigItemEditorObject() = default;

ConfigureEditorObject *ConfigItemEditorObject::configureDialog() const
{
    return static_cast<ConfigureEditorObject *>(itemDialog());
}

ItemConfigureDialog *ConfigItemEditorObject::createConfigureDialog()
{
    return new ConfigureEditorObject(m_strSettingsFile, m_strSettingsKey, this);
}

void ConfigItemEditorObject::readSettings()
{
    ConfigItemStage::readSettings();
    m_rewriter.readSettings(m_strSettingsFile, m_strItemName);
}

bool ConfigItemEditorObject::handleMessage(Message &mMsg)
{
    mMsg.m_strPayload = m_rewriter.apply(mMsg.m_strPayload);
    return true;
}

void ConfigItemEditorObject::processResponse(Message mMsg)
{
    qDebug().noquote() << "ConfigItemEditorObject::processResponse:" + mMsg.m_strPayload;
    ConfigItemStage::processResponse(mMsg);
}

void ConfigItemEditorObject::slotHelp()
{
    openHelpPage(QStringLiteral("ConfigItemEditorObject::slotHelp:"), RegexKeys::EditorHelpPage);
}
