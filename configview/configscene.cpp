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
    // Items are placed, moved and removed by hand, and a view shows a few
    // hundred at most; the default tree index costs time and memory that grow
    // without bound when many items stand at one point (a project written
    // without positions), and a daemon, which shows nothing, would pay for it
    // all the same.
    setItemIndexMethod(QGraphicsScene::NoIndex);
}

ConfigScene::~ConfigScene()
{
    // QGraphicsScene would delete them only after this destructor, when their
    // destructors could no longer reach the view through this scene.
    deleteConfigItems();
}

void ConfigScene::deleteConfigItems()
{
    // Every item goes, the items' lines and titles with them, as the scene's
    // own clearing does it: its list of items is emptied first, so no item
    // going searches it for itself.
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

QString ConfigScene::keyCommandText(const QKeyEvent *event)
{
    // The text of a key event depends on where it came from: X gives Ctrl+C
    // as 0x03, synthesized events give "c", and Delete may come without text.
    // The commands go by key and modifier, so both reach them alike.
    const bool bControl = event->modifiers().testFlag(Qt::ControlModifier);
    switch (event->key()) {
    case Qt::Key_Delete:
        return QString(QChar(0x7F));
    case Qt::Key_C:
        return bControl ? QString(QChar(0x03)) : event->text();
    case Qt::Key_V:
        return bControl ? QString(QChar(0x16)) : event->text();
    default:
        return event->text();
    }
}

void ConfigScene::keyReleaseEvent(QKeyEvent *event)
{
    if (m_pViewer && !event->isAutoRepeat())
        m_pViewer->slotKeyReleased(keyCommandText(event), selectedItems());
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
