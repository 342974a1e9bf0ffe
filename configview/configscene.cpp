#include "configview/configscene.h"

#include "configview/childwindowconfigviewer.h"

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
    // Items still on the scene look at it while they go: they go while it is whole.
    clear();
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
