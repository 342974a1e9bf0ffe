#include "regex/configitemeditorobject.h"

#include "configview/helppage.h"
#include "core/settings.h"
#include "regex/configureeditorobject.h"
#include "regex/regexitemsupport.h"
#include "regex/regexkeys.h"

#include <QDebug>
#include <QFileInfo>
#include <QGraphicsSceneMouseEvent>
#include <QToolBar>

ConfigItemEditorObject::ConfigItemEditorObject(ConfigScene *scene, QList<ConfigItem *> *items,
                                               QString strSettingsFile, QString strSettingsKey)
    : ConfigItem(scene, items, strSettingsFile, strSettingsKey)
{
    m_eItemType = IT_EDITOROBJECT;
    setItemScale(0.75);
    readSettings();
    if (m_strTitle.isEmpty())
        setTitle(getNextUnusedGroup(m_strSettingsFile, RegexKeys::EditorNameBase));
    m_pToolBar = m_pItemToolBar = createItemToolBar(this, RegexKeys::EditorType);
}

ConfigItemEditorObject::~ConfigItemEditorObject()
{
    m_pConfigureDialog = nullptr;
    delete m_pConfigureEditorObject;
    delete m_pItemToolBar.data();
    m_pToolBar = nullptr;
}

void ConfigItemEditorObject::setFileName(QString strFileName)
{
    m_strSettingsFile = strFileName;
    m_dirProject = QDir(QFileInfo(strFileName).absolutePath());
    qDebug().noquote() << "ConfigItemEditorObject::setFileName: m_strSettingsFile=" + m_strSettingsFile
                              + ", m_strSettingsKey=" + m_strSettingsKey;
    if (m_pConfigureEditorObject)
        m_pConfigureEditorObject->setFileName(strFileName);
}

void ConfigItemEditorObject::readSettings()
{
    ConfigItem::readSettings();
    if (m_pConfigureEditorObject)
        m_pConfigureEditorObject->readSettings();
    setDefaultPixmap();
    m_rewriter.readSettings(m_strSettingsFile, m_strItemName);
}

void ConfigItemEditorObject::writeSettings()
{
    ConfigItem::writeSettings();
    if (m_pConfigureEditorObject)
        m_pConfigureEditorObject->writeSettings(QString(), QString());
}

void ConfigItemEditorObject::mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event)
{
    event->accept();
    slotConfigure();
}

void ConfigItemEditorObject::setDefaultPixmap()
{
    m_strDefaultPicture = RegexKeys::EditorPicture;
    // A picture of the item's own stays.
    if (m_strPicture.isEmpty() || m_strPicture == m_strDefaultPicture)
        setPixmap(m_strDefaultPicture);
}

void ConfigItemEditorObject::receiveCommand(Message mMsg)
{
    Q_UNUSED(mMsg)
}

void ConfigItemEditorObject::receiveMessage(Message mMsg)
{
    processMessage(mMsg);
}

void ConfigItemEditorObject::receiveResponse(Message mMsg)
{
    processResponse(mMsg);
}

void ConfigItemEditorObject::processCommand(Message mMsg)
{
    Q_UNUSED(mMsg)
}

void ConfigItemEditorObject::processMessage(Message mMsg)
{
    if (mMsg.m_strTarget == m_strTitle)
        mMsg.m_strTarget.clear();
    mMsg.m_strPayload = m_rewriter.apply(mMsg.m_strPayload);
    sendMessage(mMsg);
}

void ConfigItemEditorObject::processResponse(Message mMsg)
{
    qDebug().noquote() << "ConfigItemEditorObject::processResponse:" + mMsg.m_strPayload;
    sendResponse(mMsg);
}

void ConfigItemEditorObject::slotConfigure()
{
    if (!m_pConfigureEditorObject) {
        m_pConfigureEditorObject = new ConfigureEditorObject(m_strSettingsFile, m_strSettingsKey, this);
        m_pConfigureDialog = m_pConfigureEditorObject;
    }
    if (showConfigureDialog(m_pConfigureEditorObject, m_strTitle))
        readSettings();
}

void ConfigItemEditorObject::slotHelp()
{
    openHelpPage(QStringLiteral("ConfigItemEditorObject::slotHelp:"), RegexKeys::EditorHelpPage);
}
