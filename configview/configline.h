#pragma once

#include <QGraphicsLineItem>

class ConfigItem;

// The arrow from a source item to a target item in a configuration view. Its
// active flag mirrors the source's target entry for the target. The view owns
// its lines; GUI thread only.
class ConfigLine : public QGraphicsLineItem
{
public:
    enum { Type = UserType + 2 };

    ConfigLine(double x1, double y1, double x2, double y2, ConfigItem *pSource, ConfigItem *pTarget,
               bool bActive);
    ~ConfigLine() override;

    int type() const override { return Type; }

    void setActive(bool bActive);
    bool isActive() const { return m_bActive; }

    void detachSource();
    void detachTarget();

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    ConfigItem *m_pSource;
    ConfigItem *m_pTarget;
    bool m_bActive;

protected:
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
};
