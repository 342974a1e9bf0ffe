#include "configview/configview.h"

#include "configview/childwindowconfigviewer.h"
#include "configview/configitem.h"
#include "configview/configscene.h"

#include <QElapsedTimer>
#include <QMouseEvent>

ClickTimer::ClickTimer()
    : m_clock([] {
        static QElapsedTimer s_timer;
        if (!s_timer.isValid())
            s_timer.start();
        return s_timer.elapsed();
    })
{
}

ConfigView::ConfigView(QGraphicsScene *pScene, ChildWindowConfigViewer *pViewer)
    : QGraphicsView(pScene)
    , m_pViewer(pViewer)
{
}

void ConfigView::mousePressEvent(QMouseEvent *event)
{
    m_hPositionsAtPress.clear();
    if (m_pViewer) {
        for (ConfigItem *pItem : std::as_const(m_pViewer->m_lConfigItems))
            m_hPositionsAtPress.insert(pItem, pItem->QGraphicsPixmapItem::pos());
    }
    QGraphicsView::mousePressEvent(event);
}

void ConfigView::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint posGlobal = event->globalPosition().toPoint();
    bool bMenuShown = false;
    if (g_pLastClickedLine && event->button() == Qt::RightButton && m_pViewer) {
        m_pViewer->openContextMenu(posGlobal);
        g_pLastClickedLine = nullptr;
        bMenuShown = true;
    }

    const int iMenusBefore = m_pViewer ? m_pViewer->getContextMenuCount() : 0;
    QGraphicsView::mouseReleaseEvent(event);
    // An item's release showed its own menu (whose command may have deleted
    // the item): the background menu must not follow it.
    if (m_pViewer && m_pViewer->getContextMenuCount() != iMenusBefore)
        bMenuShown = true;
    // The line's own release handler marks it clicked again; after its menu it
    // is not, or the next right click anywhere would show the line menu again.
    if (bMenuShown)
        g_pLastClickedLine = nullptr;

    if (scene() && scene()->selectedItems().isEmpty()) {
        g_pLastClickedItem = nullptr;
        g_pLastClickedLine = nullptr;
        if (m_pViewer)
            m_pViewer->showToolBar(true);
    }

    if (g_pLastClickedItem) {
        if (m_timerClick.isValid() && m_timerClick.elapsed() <= s_iSecondClickMs)
            g_pLastClickedItem->slotConfigure();
    } else if (!g_pLastClickedLine && !bMenuShown && event->button() == Qt::RightButton && m_pViewer) {
        m_pViewer->openContextMenu(posGlobal);
    }
    m_timerClick.restart();

    // A drag moved items: the project file keeps their new places at once.
    if (m_pViewer && !m_hPositionsAtPress.isEmpty()) {
        bool bMoved = false;
        for (ConfigItem *pItem : std::as_const(m_pViewer->m_lConfigItems)) {
            const auto it = m_hPositionsAtPress.constFind(pItem);
            if (it != m_hPositionsAtPress.constEnd() && it.value() != pItem->QGraphicsPixmapItem::pos())
                bMoved = true;
        }
        m_hPositionsAtPress.clear();
        if (bMoved)
            m_pViewer->writeSettings();
    }
}

void ConfigView::focusInEvent(QFocusEvent *event)
{
    if (m_pViewer)
        m_pViewer->selectProjectTreeItem(nullptr);
    QGraphicsView::focusInEvent(event);
}
