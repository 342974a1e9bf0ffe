#include "configview/childwindowconfigviewer.h"

#include "configview/configitem.h"
#include "configview/configline.h"
#include "configview/configscene.h"
#include "core/settings.h"

#include <QDebug>
#include <QGraphicsView>

ChildWindowConfigViewer *ChildWindowConfigViewer::create(Project *pProject)
{
    return new ChildWindowConfigViewer(pProject);
}

ChildWindowConfigViewer::ChildWindowConfigViewer(Project *pProject)
    : ChildWindow(pProject, nullptr, QStringLiteral("ConfigViewer"))
{
    createToolBar();
    m_pConfigScene = new ConfigScene(this);
    m_pConfigView = new QGraphicsView(m_pConfigScene);
    m_pConfigView->setDragMode(QGraphicsView::RubberBandDrag);
    m_pConfigView->setRubberBandSelectionMode(Qt::ContainsItemShape);
    m_pConfigView->setMouseTracking(true);

    openConfigItems();
    for (ConfigItem *pItem : std::as_const(m_lConfigItems))
        pItem->restoreTargets();
    for (ConfigItem *pItem : std::as_const(m_lConfigItems))
        pItem->updateLinesOut();
}

ChildWindowConfigViewer::~ChildWindowConfigViewer()
{
    g_pLastClickedItem = nullptr;
    // Items delete their own lines; whatever is left goes with the scene.
    const QList<ConfigItem *> lItems = m_lConfigItems;
    m_lConfigItems.clear();
    qDeleteAll(lItems);
    delete m_pConfigView;
    delete m_pConfigScene;
}

void ChildWindowConfigViewer::setFileName(QString strFileName)
{
    qDebug().noquote() << QStringLiteral("ChildWindowConfigViewer::setFileName: old name=") + m_strSettingsFile
            + QStringLiteral(", new name=") + strFileName;
    ChildWindow::setFileName(strFileName);
    for (ConfigItem *pItem : std::as_const(m_lConfigItems))
        pItem->setFileName(strFileName);
}

void ChildWindowConfigViewer::readSettings()
{
    ChildWindow::readSettings();
    for (ConfigItem *pItem : std::as_const(m_lConfigItems))
        pItem->readSettings();
}

void ChildWindowConfigViewer::writeSettings()
{
    ChildWindow::writeSettings(QString());
    for (ConfigItem *pItem : std::as_const(m_lConfigItems))
        pItem->writeSettings();
}

void ChildWindowConfigViewer::createToolBar()
{
}

void ChildWindowConfigViewer::connectConfigItems()
{
    for (ConfigItem *pItem : std::as_const(m_lConfigItems)) {
        pItem->connectTargets();
        pItem->connectSignalFromDevice();
        pItem->connectSignalToDevice();
    }
}

void ChildWindowConfigViewer::disconnectConfigItems()
{
    for (ConfigItem *pItem : std::as_const(m_lConfigItems)) {
        pItem->disconnectTargets();
        pItem->disconnectSignalFromDevice();
        pItem->disconnectSignalToDevice();
    }
}

void ChildWindowConfigViewer::startDevice()
{
    for (ConfigItem *pItem : std::as_const(m_lConfigItems)) {
        pItem->startDevice();
        pItem->m_bDeviceStarted = true;
    }
}

void ChildWindowConfigViewer::stopDevice()
{
    for (ConfigItem *pItem : std::as_const(m_lConfigItems)) {
        pItem->m_bDeviceStarted = false;
        pItem->stopDevice();
    }
}

void ChildWindowConfigViewer::startSimulation()
{
    for (ConfigItem *pItem : std::as_const(m_lConfigItems)) {
        pItem->startSimulation();
        pItem->m_bSimulationStarted = true;
    }
}

void ChildWindowConfigViewer::stopSimulation()
{
    for (ConfigItem *pItem : std::as_const(m_lConfigItems)) {
        pItem->m_bSimulationStarted = false;
        pItem->stopSimulation();
    }
}

void ChildWindowConfigViewer::openConfigItems()
{
    const QStringList lGroups = getGroupsWithPrefix(m_strSettingsFile, QStringLiteral("ConfigItem"));
    qDebug().noquote() << QStringLiteral("ChildWindowConfigViewer::openConfigItems: try to load %1 ConfigItems")
                              .arg(lGroups.size());
    for (const QString &strGroup : lGroups)
        openConfigItem(strGroup);
}

ConfigItem *ChildWindowConfigViewer::openConfigItem(QString strGroup)
{
    ConfigItem *pItem = ConfigItem::createFromSettings(m_pConfigScene, &m_lConfigItems, m_strSettingsFile, strGroup);
    if (pItem) {
        m_lConfigItems.append(pItem);
        m_pConfigScene->addItem(pItem);
    }
    return pItem;
}

void ChildWindowConfigViewer::openContextMenu(QPoint)
{
    qDebug() << "ChildWindowConfigViewer::openContextMenu: g_pLastClickedItem =" << static_cast<const void *>(g_pLastClickedItem);
}

void ChildWindowConfigViewer::singleConnectSender(ConfigItem *SelectedItem)
{
    qDebug() << "ChildWindowConfigViewer::singleConnectSender";
    ConfigItem *pPending = m_pSingleConnectSender;
    if (!pPending) {
        m_pSingleConnectSender = SelectedItem;
        return;
    }
    m_pSingleConnectSender = nullptr;
    if (pPending == SelectedItem)
        return;
    qDebug().noquote() << QStringLiteral("ChildWindowConfigViewer::singleConnectSender: establish Connection from ")
            + pPending->getTitle() + QStringLiteral(" to ") + SelectedItem->getTitle();
    SelectedItem->addTarget(pPending);
    pPending->addSource(SelectedItem);
    pPending->createLine(SelectedItem);
}

void ChildWindowConfigViewer::singleConnectReceiver(ConfigItem *SelectedItem)
{
    qDebug() << "ChildWindowConfigViewer::singleConnectReceiver";
    ConfigItem *pPending = m_pSingleConnectReceiver;
    if (!pPending) {
        m_pSingleConnectReceiver = SelectedItem;
        return;
    }
    m_pSingleConnectReceiver = nullptr;
    if (pPending == SelectedItem)
        return;
    qDebug().noquote() << QStringLiteral("ChildWindowConfigViewer::singleConnectReceiver: establish Connection from ")
            + SelectedItem->getTitle() + QStringLiteral(" to ") + pPending->getTitle();
    pPending->addTarget(SelectedItem);
    SelectedItem->addSource(pPending);
    SelectedItem->createLine(pPending);
}

void ChildWindowConfigViewer::processCommand(Message)
{
}

void ChildWindowConfigViewer::processMessage(Message)
{
}

void ChildWindowConfigViewer::processResponse(Message)
{
}

void ChildWindowConfigViewer::receiveMessage(Message msg)
{
    for (ConfigItem *pItem : std::as_const(m_lConfigItems)) {
        if (pItem->getTitle() == msg.m_strTarget)
            pItem->receiveMessage(msg);
    }
}

void ChildWindowConfigViewer::slotConfigure()
{
}

void ChildWindowConfigViewer::slotHelp()
{
}
