#include "configview/configscene.h"

#include "configview/childwindowconfigviewer.h"
#include "configview/configitem.h"

#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>

ConfigItem *g_pLastClickedItem = nullptr;
ConfigLine *g_pLastClickedLine = nullptr;
ConfigItem *g_pCopiedConfigItem = nullptr;

ConfigScene::ConfigScene(ChildWindowConfigViewer *pViewer)
    : QGraphicsScene(nullptr)
    , m_pViewer(pViewer)
{
}

ConfigScene::~ConfigScene()
{
    // QGraphicsScene would delete them only after this destructor, when their
    // destructors could no longer reach the view through this scene.
    deleteConfigItems();
}

void ConfigScene::deleteConfigItems()
{
    QList<ConfigItem *> lItems;
    for (QGraphicsItem *pEntry : items()) {
        if (ConfigItem *pItem = qgraphicsitem_cast<ConfigItem *>(pEntry))
            lItems.append(pItem);
    }
    qDeleteAll(lItems);
}

Project *ConfigScene::getProject() const
{
    return m_pViewer ? m_pViewer->getProject() : nullptr;
}

QList<ConfigLine *> *ConfigScene::getConfigLines() const
{
    return m_pViewer ? &m_pViewer->m_lConfigLines : nullptr;
}

void ConfigScene::keyReleaseEvent(QKeyEvent *event)
{
    if (m_pViewer)
        m_pViewer->slotKeyReleased(event->text(), selectedItems());
    QGraphicsScene::keyReleaseEvent(event);
}

void ConfigScene::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    m_pointRightButtonDown = event->buttonDownScenePos(Qt::RightButton);
    QGraphicsScene::mousePressEvent(event);
}

void ConfigScene::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    m_pointMouse = event->scenePos();
    QGraphicsScene::mouseMoveEvent(event);
}

void ConfigScene::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    QGraphicsScene::mouseReleaseEvent(event);
}
