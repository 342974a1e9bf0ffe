/*
 * Draws the arrow between two items and passes changes of its active flag on to the source item.
 * The line holds plain pointers to both ends, and each end lists the line in turn. detachSource
 * and detachTarget undo both sides of such a link together; the destructor does not, so detaching
 * is a separate step. Afterwards the pointer is null, which setActive and a repeated detach allow
 * for.
 */
#include "configview/configline.h"

#include "configview/configitem.h"
#include "configview/configscene.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPathStroker>
#include <QPalette>
#include <QStyleOptionGraphicsItem>

ConfigLine::ConfigLine(double x1, double y1, double x2, double y2, ConfigItem *pSource, ConfigItem *pTarget,
                       bool bActive)
    : QGraphicsLineItem(x1, y1, x2, y2)
    , m_pSource(pSource)
    , m_pTarget(pTarget)
    , m_bActive(bActive)
{
    // Selection puts the line among the selectedItems the scene hands to the viewer with a key. It
    // also makes the default press handler accept the click, without which no mouse release would
    // arrive here.
    setFlag(QGraphicsItem::ItemIsSelectable, true);
}

ConfigLine::~ConfigLine()
{
    // The global would otherwise point to a deleted line.
    if (g_pLastClickedLine == this)
        g_pLastClickedLine = nullptr;
}

void ConfigLine::setActive(bool bActive)
{
    m_bActive = bActive;
    if (m_pSource)
        m_pSource->setTargetActive(m_pTarget, bActive);
}

void ConfigLine::detachSource()
{
    if (m_pSource)
        m_pSource->m_lLinesOut.removeOne(this);
    m_pSource = nullptr;
}

void ConfigLine::detachTarget()
{
    if (m_pTarget)
        m_pTarget->m_lLinesIn.removeOne(this);
    m_pTarget = nullptr;
}

QRectF ConfigLine::boundingRect() const
{
    // With a pen 1 wide this gives (1 + 15) / 2 = 8 units on each side, room for the arrowhead's 5
    // units sideways and 5 beyond the end.
    const qreal dExtra = (int(pen().widthF()) + 15) / 2.0;
    // Normalized first, since a line running left or up gives a negative width or height, which
    // the margin would shrink instead of widen.
    return QRectF(line().p1(), line().p2()).normalized().adjusted(-dExtra, -dExtra, dExtra, dExtra);
}

QPainterPath ConfigLine::shape() const
{
    QPainterPath path(line().p1());
    path.lineTo(line().p2());
    QPainterPathStroker stroker;
    // Wider than the drawn line, so a click need not hit the thin stroke exactly.
    stroker.setWidth(30);
    return stroker.createStroke(path);
}

// The selection frame the toolkit draws around selected graphics items.
static void paintSelectionFrame(QPainter *painter, const QStyleOptionGraphicsItem *option, const QRectF &rect)
{
    const QRectF mappedUnit = painter->transform().mapRect(QRectF(0, 0, 1, 1));
    if (qMax(mappedUnit.width(), mappedUnit.height()) <= 1e-12)
        return;
    const QRectF mappedRect = painter->transform().mapRect(rect);
    if (qMin(mappedRect.width(), mappedRect.height()) < 1.0)
        return;

    const QPen penSaved = painter->pen();
    const qreal dPad = penSaved.widthF() / 2;
    const QColor fg = option->palette.windowText().color();
    // Each channel goes to the opposite extreme, so black text gives white. The dashes drawn over
    // this solid frame then show on light and dark grounds.
    const QColor bg(fg.red() > 127 ? 0 : 255, fg.green() > 127 ? 0 : 255, fg.blue() > 127 ? 0 : 255);
    const QRectF frame = rect.adjusted(dPad, dPad, -dPad, -dPad);
    painter->setPen(QPen(bg, 0, Qt::SolidLine));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(frame);
    painter->setPen(QPen(option->palette.windowText(), 0, Qt::DashLine));
    painter->drawRect(frame);
    // paint draws the line next with this pen, so it must be put back.
    painter->setPen(penSaved);
}

void ConfigLine::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *)
{
    if (option->state & QStyle::State_Selected)
        paintSelectionFrame(painter, option, boundingRect());

    painter->drawLine(line());

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(QBrush(Qt::black));
    painter->translate(line().p2());
    // QLineF counts angles counter-clockwise, the painter turns clockwise, hence the minus. A line
    // straight down has angle 270; rotating by -270 equals 90 clockwise, and the tip at (5, 0)
    // points down.
    painter->rotate(-line().angle());
    const QPointF arrow[3] = {QPointF(5, 0), QPointF(-15, 5), QPointF(-15, -5)};
    painter->drawConvexPolygon(arrow, 3);
    painter->restore();

    // Takes effect with the repaint that a changed opacity triggers; an unchanged value triggers
    // none, so painting does not repeat endlessly.
    setOpacity(m_bActive ? 1.0 : 0.25);
}

void ConfigLine::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    // Only one of the two globals is set after a click on a line, so the last click names either a
    // line or an item.
    g_pLastClickedLine = this;
    g_pLastClickedItem = nullptr;
    QGraphicsLineItem::mouseReleaseEvent(event);
}
