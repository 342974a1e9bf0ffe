#pragma once

#include <QGraphicsView>
#include <QHash>
#include <QPointF>

#include <functional>

class ChildWindowConfigViewer;
class ConfigItem;

// Time since the previous mouse release of a configuration view. Invalid until
// the first release; tests may replace the clock (milliseconds, monotonic).
class ClickTimer
{
public:
    ClickTimer();

    bool isValid() const { return m_iStart >= 0; }
    qint64 elapsed() const { return m_clock() - m_iStart; }
    void restart() { m_iStart = m_clock(); }
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

private:
    std::function<qint64()> m_clock;
    qint64 m_iStart = -1;
};

// The graphics view of a configuration view, at scale 1. Its mouse release
// opens the line and background menus and turns a second release on an item
// within 250 ms into the item's configure command; its focus selects the
// view's project-tree entry. GUI thread only.
class ConfigView : public QGraphicsView
{
public:
    ConfigView(QGraphicsScene *pScene, ChildWindowConfigViewer *pViewer);

    // Longest time between two releases that still counts as a double click.
    static constexpr qint64 s_iSecondClickMs = 250;

    ChildWindowConfigViewer *m_pViewer;
    ClickTimer m_timerClick;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    // Where the items stood when the button went down, to see whether the
    // release ends a move that must be written.
    QHash<ConfigItem *, QPointF> m_hPositionsAtPress;
};
