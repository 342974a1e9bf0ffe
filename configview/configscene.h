#pragma once

#include <QGraphicsScene>
#include <QList>
#include <QPointF>

class ChildWindowConfigViewer;
class ConfigItem;
class ConfigLine;
class Project;
class QKeyEvent;

// Click and copy state shared by every configuration view (GUI thread only);
// cleared by the destructors of what they point to.
extern ConfigItem *g_pLastClickedItem;
extern ConfigLine *g_pLastClickedLine;
extern ConfigItem *g_pCopiedConfigItem;

// The graphics scene of a configuration view. Items reach their view, its line
// list and its project through it; a scene without view (tests) has none.
// It remembers where new items and clones go and passes key releases on to
// the view's key commands.
class ConfigScene : public QGraphicsScene
{
    Q_OBJECT

public:
    explicit ConfigScene(ChildWindowConfigViewer *pViewer = nullptr);
    // Deletes the items still on the scene while they can reach the view.
    ~ConfigScene() override;

    // Deletes every item on the scene, also one whose deferred deletion is pending.
    void deleteConfigItems();

    // The project of the view, or null.
    Project *getProject() const;
    // The view's list of all its lines, or null.
    QList<ConfigLine *> *getConfigLines() const;

    // The text the view's key commands expect for a key event: 0x7F for
    // Delete, 0x03 for Ctrl+C, 0x16 for Ctrl+V, else the event's text.
    static QString keyCommandText(const QKeyEvent *event);

    ChildWindowConfigViewer *m_pViewer;
    // Where the last right button went down: new items are placed there.
    QPointF m_pointRightButtonDown;
    // The last mouse position over the scene: clones are placed there.
    QPointF m_pointMouse;

protected:
    // Hands the key text and the selected entries to the view's key commands.
    void keyReleaseEvent(QKeyEvent *event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
};
