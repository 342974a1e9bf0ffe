#include "viewers/configitemviewer.h"

#include "configview/childwindow.h"
#include "configview/helppage.h"
#include "configview/project.h"
#include "core/settings.h"
#include "regex/itemconfiguredialog.h"
#include "regex/regexitemsupport.h"
#include "viewers/viewertoolbar.h"

#include <QDebug>
#include <QGraphicsSceneMouseEvent>
#include <QToolBar>

ConfigItemViewer::ConfigItemViewer(ConfigScene *pScene, QList<ConfigItem *> *pItems, QString strSettingsFile,
                                   QString strSettingsKey, const ViewerItemKind &kind)
    : ConfigItem(pScene, pItems, strSettingsFile, strSettingsKey)
    , m_kind(kind)
{
}

ConfigItemViewer::~ConfigItemViewer()
{
    m_pConfigureDialog = nullptr;
    delete m_pItemDialog;
    delete m_pChildWindow;
    m_pChildWindow = nullptr;
    delete m_pItemToolBar.data();
    m_pToolBar = nullptr;
}

void ConfigItemViewer::setUp()
{
    m_eItemType = m_kind.eItemType;
    setItemScale(0.75);
    setDefaultPixmap();
    readSettings();
    if (m_strTitle.isEmpty())
        m_strTitle = getNextUnusedGroup(m_strSettingsFile, m_kind.strTitleBase);
    if (m_pProject)
        m_pChildWindow = (m_pProject->*m_kind.pOpenWindow)(this);

    m_pToolBar = m_pItemToolBar = createItemToolBar(this, m_kind.strKind);
    if (m_kind.bRunActions) {
        m_pItemToolBar->addSeparator();
        addRunActions(m_pItemToolBar, m_strTitle, m_pChildWindow);
    }
}

void ConfigItemViewer::setDefaultPixmap()
{
    m_strDefaultPicture = m_kind.strPicture;
    setPixmap(m_strDefaultPicture);
}

void ConfigItemViewer::trace(const char *pszOperation) const
{
    qDebug().noquote() << m_kind.strClassName + QStringLiteral("::") + QLatin1String(pszOperation);
}

void ConfigItemViewer::setFileName(QString strFileName)
{
    ConfigItem::setFileName(strFileName);
    qDebug().noquote() << m_kind.strClassName + QStringLiteral("::setFileName: m_strSettingsFile=")
            + m_strSettingsFile + QStringLiteral(", m_strSettingsKey=") + m_strSettingsKey;
    if (m_pItemDialog)
        m_pItemDialog->setFileName(strFileName);
}

void ConfigItemViewer::readSettings()
{
    trace("readSettings");
    ConfigItem::readSettings();
    if (m_pItemDialog)
        m_pItemDialog->readSettings();
}

void ConfigItemViewer::writeSettings()
{
    ConfigItem::writeSettings();
    if (m_pItemDialog)
        m_pItemDialog->writeSettings(QString(), QString());
    if (m_pChildWindow)
        m_pChildWindow->writeSettings(m_strItemName);
}

void ConfigItemViewer::connectSignalToDevice()
{
    if (m_pChildWindow)
        m_pChildWindow->connectSignalToDevice();
}

void ConfigItemViewer::disconnectSignalToDevice()
{
    if (m_pChildWindow)
        m_pChildWindow->disconnectSignalToDevice();
}

void ConfigItemViewer::startDevice()
{
    trace("startDevice");
    if (m_pChildWindow)
        m_pChildWindow->startDevice();
}

void ConfigItemViewer::stopDevice()
{
    trace("stopDevice");
    if (m_pChildWindow)
        m_pChildWindow->stopDevice();
}

void ConfigItemViewer::mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event)
{
    trace("mouseDoubleClickEvent");
    event->accept();
    slotConfigure();
}

void ConfigItemViewer::slotConfigure()
{
    trace("slotConfigure");
    if (!m_pItemDialog) {
        m_pItemDialog = createConfigureDialog();
        m_pConfigureDialog = m_pItemDialog;
    }
    if (showConfigureDialog(m_pItemDialog, m_strTitle))
        readSettings();
}

void ConfigItemViewer::slotHelp()
{
    openHelpPage(m_kind.strClassName + QStringLiteral("::slotHelp:"), m_kind.strHelpPage);
}
