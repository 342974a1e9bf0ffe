#include "regex/configitemstage.h"

#include "core/settings.h"
#include "configview/itemconfiguredialog.h"
#include "configview/itemsupport.h"

#include <QDebug>
#include <QGraphicsSceneMouseEvent>
#include <QToolBar>

ConfigItemStage::ConfigItemStage(ConfigScene *scene, QList<ConfigItem *> *items, QString strSettingsFile,
                                 QString strSettingsKey, QString strClassName)
    : ConfigItem(scene, items, strSettingsFile, strSettingsKey)
    , m_strClassName(strClassName)
{
}

ConfigItemStage::~ConfigItemStage()
{
    m_pConfigureDialog = nullptr;
    delete m_pItemDialog;
    delete m_pItemToolBar.data();
    m_pToolBar = nullptr;
}

void ConfigItemStage::setUp(const QString &strNameBase, const QString &strDefaultPicture, const QString &strKind)
{
    m_strDefaultPicture = strDefaultPicture;
    readSettings();
    if (m_strTitle.isEmpty())
        setTitle(getNextUnusedGroup(m_strSettingsFile, strNameBase));
    m_pToolBar = m_pItemToolBar = createItemToolBar(this, strKind);
}

void ConfigItemStage::setDefaultPixmap()
{
    if (m_strPicture.isEmpty() || m_strPicture == m_strDefaultPicture)
        setPixmap(m_strDefaultPicture);
}

void ConfigItemStage::setFileName(QString strFileName)
{
    ConfigItem::setFileName(strFileName);
    qDebug().noquote() << m_strClassName + QStringLiteral("::setFileName: m_strSettingsFile=") + m_strSettingsFile
                              + QStringLiteral(", m_strSettingsKey=") + m_strSettingsKey;
    if (m_pItemDialog)
        m_pItemDialog->setFileName(strFileName);
}

void ConfigItemStage::readSettings()
{
    ConfigItem::readSettings();
    if (m_pItemDialog)
        m_pItemDialog->readSettings();
    setDefaultPixmap();
}

void ConfigItemStage::writeSettings()
{
    ConfigItem::writeSettings();
    if (m_pItemDialog)
        m_pItemDialog->writeSettings(QString(), QString());
}

void ConfigItemStage::mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event)
{
    event->accept();
    slotConfigure();
}

void ConfigItemStage::receiveCommand(Message mMsg)
{
    Q_UNUSED(mMsg)
}

void ConfigItemStage::receiveMessage(Message mMsg)
{
    processMessage(mMsg);
}

void ConfigItemStage::receiveResponse(Message mMsg)
{
    processResponse(mMsg);
}

void ConfigItemStage::processCommand(Message mMsg)
{
    Q_UNUSED(mMsg)
}

void ConfigItemStage::processMessage(Message mMsg)
{
    // Addressed to this item: it travels on along the arrows.
    if (mMsg.m_strTarget == m_strTitle)
        mMsg.m_strTarget.clear();
    if (handleMessage(mMsg))
        sendMessage(mMsg);
}

void ConfigItemStage::processResponse(Message mMsg)
{
    sendResponse(mMsg);
}

void ConfigItemStage::slotConfigure()
{
    if (!m_pItemDialog) {
        m_pItemDialog = createConfigureDialog();
        m_pConfigureDialog = m_pItemDialog;
    }
    if (showConfigureDialog(m_pItemDialog, m_strTitle))
        readSettings();
}
