// Lines between items: making, deleting, routing, drawing and clicking.

#include "common/recordingitem.h"

#include "configview/configline.h"
#include "configview/configscene.h"
#include "core/settings.h"

#include <QGraphicsSceneMouseEvent>
#include <QImage>
#include <QPainter>
#include <QSettings>
#include <QStyleOptionGraphicsItem>
#include <QtTest>

namespace {

// Items of the given kinds at the given positions in a bare scene.
class Scene
{
public:
    RecordingItem *add(ConfigItem::ItemType eType, QPointF pos)
    {
        // The name is built before the append, so the size is still the count of earlier items:
        // the first item gets ConfigItem1, the second ConfigItem2. The item also gets a pointer to
        // the shared list it is about to join.
        auto *pItem = new RecordingItem(eType, &m_scene, &m_lItems, QString(),
                                        QStringLiteral("ConfigItem%1").arg(m_lItems.size() + 1));
        // The qualified call picks Qt's own setPos, whatever the item classes declare under that
        // name.
        pItem->QGraphicsPixmapItem::setPos(pos);
        m_scene.addItem(pItem);
        m_lItems.append(pItem);
        return pItem;
    }
    // Runs before the members are destroyed, so the scene and the list the items point to still
    // exist while the items go. A deleted item leaves its scene, so the scene does not delete it
    // again.
    ~Scene() { qDeleteAll(m_lItems); }

    ConfigScene m_scene;
    QList<ConfigItem *> m_lItems;
};

// Calls the handler directly, with no press before it and no delivery through the scene. Only the
// button is set; positions and modifiers keep their defaults.
void release(ConfigItem *pItem, Qt::MouseButton button)
{
    QGraphicsSceneMouseEvent event(QEvent::GraphicsSceneMouseRelease);
    event.setButton(button);
    pItem->mouseReleaseEvent(&event);
}

} // namespace

// Qt Test runs the private slots in order of declaration, initTestCase first. routing_data is no
// test of its own but feeds routing, which runs once per row.
class TestConfigLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void routing_data();
    void routing();
    void makingLines();
    void deletingLines();
    void activeFlag();
    void hitArea();
    void arrowhead();
    void movingReroutes();
    void clicking();
    void twoClickConnect();
};

void TestConfigLine::initTestCase()
{
    // Done once for the whole run, so the tests below can rely on RecordingItem objects and on
    // menus that do not block.
    RecordingItem::registerAll();
    // Context menus are built but never run.
    ChildWindowConfigViewer::setMenuHook([](QMenu *) {});
}

void TestConfigLine::routing_data()
{
    QTest::addColumn<int>("sourceKind");
    QTest::addColumn<QPointF>("target");
    QTest::addColumn<QLineF>("line");
    // The expected ends follow from boxes 48 units wide with the source at (0, 0). Side by side,
    // the line leaves the middle of the right side (48, 24) and meets the target's left side at
    // 200. Straight above, the target's lower edge is at -200 + 48 = -152.
    const int iLog = int(ConfigItem::IT_LOGVIEWEROBJECT);
    QTest::newRow("side by side") << iLog << QPointF(200, 0) << QLineF(48, 24, 200, 24);
    QTest::newRow("straight below") << iLog << QPointF(0, 200) << QLineF(24, 48, 24, 200);
    QTest::newRow("straight above") << iLog << QPointF(0, -200) << QLineF(24, 0, 24, -152);
    QTest::newRow("to the left") << iLog << QPointF(-200, 0) << QLineF(0, 24, -152, 24);
    QTest::newRow("diagonal runs corner to corner") << iLog << QPointF(200, 200) << QLineF(48, 48, 200, 200);
    QTest::newRow("filters keep their 64 units") << int(ConfigItem::IT_FILTEROBJECT) << QPointF(200, 0)
                                                 << QLineF(64, 32, 200, 32);
}

void TestConfigLine::routing()
{
    QFETCH(int, sourceKind);
    QFETCH(QPointF, target);
    QFETCH(QLineF, line);
    Scene scene;
    RecordingItem *pS = scene.add(ConfigItem::ItemType(sourceKind), QPointF(0, 0));
    RecordingItem *pT = scene.add(ConfigItem::ItemType(sourceKind), target);
    pS->createLineTo(pT, true);
    // A new line runs from centre to centre until an item routes it, so this call must come before
    // the line is read.
    pS->updateLinesOut();
    const QLineF routed = pS->m_lLinesOut.at(0)->line();
    // The ends are computed in floating point, hence a tolerance instead of an exact comparison.
    QVERIFY2(qAbs(routed.x1() - line.x1()) < 1e-6 && qAbs(routed.y1() - line.y1()) < 1e-6
                 && qAbs(routed.x2() - line.x2()) < 1e-6 && qAbs(routed.y2() - line.y2()) < 1e-6,
             qPrintable(QStringLiteral("(%1,%2)-(%3,%4)").arg(routed.x1()).arg(routed.y1()).arg(routed.x2()).arg(
                 routed.y2())));
    // The target routes its incoming lines the same way.
    pS->m_lLinesOut.at(0)->setLine(QLineF());
    // The line was just reset to a null one, so a matching end point can only come from this call.
    pT->updateLinesIn();
    QCOMPARE(pS->m_lLinesOut.at(0)->line().p2(), routed.p2());
}

void TestConfigLine::makingLines()
{
    ProjectFixture fixture("[ConfigItem1]\nItemType=LogViewerObject\nTitle=S\n"
                           "[ConfigItem2]\nItemType=LogViewerObject\nTitle=T\n");
    // Items are looked up by their Title, not by the name of their settings group.
    RecordingItem *pS = fixture.item(QStringLiteral("S"));
    RecordingItem *pT = fixture.item(QStringLiteral("T"));
    pT->QGraphicsPixmapItem::setPos(200, 0);

    // Made from the source: centre to centre of unscaled boxes, not routed yet.
    pS->createLineTo(pT, false);
    // The pair already has a line in this direction, so nothing is added, and the active flag
    // passed here does not change the first line, which stays inactive.
    pS->createLineTo(pT, true);
    QCOMPARE(pS->m_lLinesOut.size(), 1);
    ConfigLine *pLine = pS->m_lLinesOut.at(0);
    // Half of the unscaled 64 units is 32, so the centres are (32, 32) and (200 + 32, 32).
    QCOMPARE(pLine->line(), QLineF(32, 32, 232, 32));
    QVERIFY(!pLine->isActive());
    QVERIFY(pLine->flags() & QGraphicsItem::ItemIsMovable);
    // One line is known in four places: the source's outgoing list, the target's incoming list,
    // the view's list and the scene. Deleting it has to clear them all.
    QCOMPARE(pT->m_lLinesIn, QList<ConfigLine *>{pLine});
    QCOMPARE(fixture.view()->m_lConfigLines, QList<ConfigLine *>{pLine});
    QCOMPARE(pLine->scene(), fixture.view()->getConfigScene());

    // Made from the target: active, routed at once, not movable; one per pair and direction.
    pS->createLine(pT);
    pS->createLine(pT);
    QCOMPARE(pS->m_lLinesIn.size(), 1);
    // Here pS is the receiver and pT the sender, so the line starts at pT's left side (200, 24)
    // and ends at pS's right side (48, 24).
    ConfigLine *pBack = pS->m_lLinesIn.at(0);
    QVERIFY(pBack->isActive());
    QVERIFY(!(pBack->flags() & QGraphicsItem::ItemIsMovable));
    QVERIFY(pBack->flags() & QGraphicsItem::ItemIsSelectable);
    QCOMPARE(pBack->line(), QLineF(200, 24, 48, 24));
    // The opposite direction counts as a line of its own, so the pair now has two.
    QCOMPARE(fixture.view()->m_lConfigLines.size(), 2);
}

void TestConfigLine::deletingLines()
{
    // The target lists give three lines: A to B, A to C and B to C.
    ProjectFixture fixture("[ConfigItem1]\nItemType=LogViewerObject\nTitle=A\nTargetItem=ConfigItem2, ConfigItem3\n"
                           "[ConfigItem2]\nItemType=LogViewerObject\nTitle=B\nTargetItem=ConfigItem3\n"
                           "[ConfigItem3]\nItemType=LogViewerObject\nTitle=C\n");
    RecordingItem *pA = fixture.item(QStringLiteral("A"));
    RecordingItem *pB = fixture.item(QStringLiteral("B"));
    RecordingItem *pC = fixture.item(QStringLiteral("C"));
    // A reference to the view's own list, so the sizes checked below follow each deletion.
    QList<ConfigLine *> &lLines = fixture.view()->m_lConfigLines;
    QCOMPARE(lLines.size(), 3);

    // Disconnecting one sender takes exactly its line.
    pC->deleteLineFrom(pB);
    // Asking again for a line that is already gone must change nothing.
    pC->deleteLineFrom(pB);
    QCOMPARE(lLines.size(), 2);
    QCOMPARE(pB->m_lLinesOut.size(), 0);
    QCOMPARE(pC->m_lLinesIn.size(), 1);
    // QCOMPARE wants both sides of the same type, hence the cast to the base pointer.
    QCOMPARE(pC->m_lLinesIn.at(0)->m_pSource, static_cast<ConfigItem *>(pA));
    QCOMPARE(pA->m_lLinesOut.size(), 2);

    // The same removal from the sender's end: A to C goes and only A to B is left.
    pA->deleteLineTo(pC);
    QCOMPARE(lLines.size(), 1);
    QCOMPARE(pC->m_lLinesIn.size(), 0);
    QCOMPARE(pA->m_lLinesOut.at(0)->m_pTarget, static_cast<ConfigItem *>(pB));

    // Clearing the receiver's incoming lines must also empty the sender's outgoing list.
    pB->deleteLinesIn();
    QVERIFY(lLines.isEmpty());
    QVERIFY(pA->m_lLinesOut.isEmpty());

    // What is left moves with its items.
    pA->createLineTo(pC, true);
    pA->QGraphicsPixmapItem::setPos(0, 300);
    pA->updateLinesOut();
    // A now lies below C, so the line leaves from the middle of A's top side: x is 0 + 24, y is
    // 300.
    QCOMPARE(pA->m_lLinesOut.at(0)->line().p1(), QPointF(24, 300));
    pC->deleteLinesIn();
    // Its only line has already gone from C's end, so this runs on an empty list.
    pA->deleteLinesOut();
    QVERIFY(lLines.isEmpty());
}

void TestConfigLine::activeFlag()
{
    ProjectFixture fixture("[ConfigItem1]\nItemType=LogViewerObject\nTitle=A\nTargetItem=ConfigItem2\n"
                           "[ConfigItem2]\nItemType=LogViewerObject\nTitle=B\n");
    RecordingItem *pA = fixture.item(QStringLiteral("A"));
    ConfigLine *pLine = pA->m_lLinesOut.at(0);
    pLine->setActive(false);
    // The question is asked with the target's group name, not its title.
    QVERIFY(!pA->isTargetLineActive(QStringLiteral("ConfigItem2")));
    fixture.view()->writeSettings();
    // An inactive line is stored as a suffix on the target's name. A fresh Settings object reads
    // the file, so this checks what was really written.
    QCOMPARE(Settings(fixture.file(), QSettings::IniFormat).value(QStringLiteral("ConfigItem1/TargetItem")).toString(),
             QStringLiteral("ConfigItem2.inactive"));

    // Never filled, because only the opacity after painting is checked, not the pixels.
    QImage image(300, 100, QImage::Format_ARGB32);
    QPainter painter(&image);
    QStyleOptionGraphicsItem option;
    pLine->paint(&painter, &option, nullptr);
    QCOMPARE(pLine->opacity(), 0.25);
    pLine->setActive(true);
    pLine->paint(&painter, &option, nullptr);
    QCOMPARE(pLine->opacity(), 1.0);
    QVERIFY(pA->isTargetLineActive(QStringLiteral("ConfigItem2")));
    // The selected state reaches paint through the option, so the line itself need not be
    // selected.
    option.state |= QStyle::State_Selected;
    pLine->paint(&painter, &option, nullptr); // with the selection frame
}

void TestConfigLine::hitArea()
{
    // A line without source, target or scene must still answer questions about its geometry.
    ConfigLine line(0, 0, 100, 0, nullptr, nullptr, true);
    // The margin is 8 on every side: 100 + 2 * 8 = 116 wide and 16 high.
    QCOMPARE(line.boundingRect(), QRectF(-8, -8, 116, 16));
    QVERIFY(line.shape().contains(QPointF(50, 14)));
    QVERIFY(!line.shape().contains(QPointF(50, 16)));
    line.setPen(QPen(Qt::black, 4));
    // The margin grows with the pen: 7.5 plus half of 4 is 9.5, which gives 100 + 2 * 9.5 = 119 by
    // 19.
    QCOMPARE(line.boundingRect(), QRectF(-9.5, -9.5, 119, 19));
}

void TestConfigLine::arrowhead()
{
    // The tip lies 5 units beyond the target end, the base 15 units back.
    QGraphicsScene scene;
    auto *pLine = new ConfigLine(0, 24, 200, 24, nullptr, nullptr, true);
    // The scene takes ownership of the line and deletes it.
    scene.addItem(pLine);
    QImage image(260, 48, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // Equal source and target rectangles make one scene unit one pixel, so the probes below can
    // use scene coordinates.
    scene.render(&painter, QRectF(0, 0, 260, 48), QRectF(0, 0, 260, 48));
    painter.end();
    // With the target end at x = 200 the tip is at 205 and the base at 185. So 203 on the axis and
    // 187 four units off it are dark, while 208 is past the tip and 195 seven units off is outside
    // the narrowing head.
    QVERIFY(qGray(image.pixel(203, 24)) < 128);
    QVERIFY(qGray(image.pixel(187, 28)) < 128);
    QVERIFY(qGray(image.pixel(208, 24)) > 200);
    QVERIFY(qGray(image.pixel(195, 31)) > 200);
}

void TestConfigLine::movingReroutes()
{
    ProjectFixture fixture("[ConfigItem1]\nItemType=LogViewerObject\nTitle=A\nTargetItem=ConfigItem2\n"
                           "[ConfigItem2]\nItemType=LogViewerObject\nTitle=B\n");
    RecordingItem *pA = fixture.item(QStringLiteral("A"));
    RecordingItem *pB = fixture.item(QStringLiteral("B"));
    pB->QGraphicsPixmapItem::setPos(200, 0);
    // The event has no pressed button, so Qt's own dragging moves nothing. B keeps the position
    // set above, and the handler only has to reroute its incoming line.
    QGraphicsSceneMouseEvent move(QEvent::GraphicsSceneMouseMove);
    pB->mouseMoveEvent(&move);
    QCOMPARE(pA->m_lLinesOut.at(0)->line(), QLineF(48, 24, 200, 24));
}

void TestConfigLine::clicking()
{
    ProjectFixture fixture("[ConfigItem1]\nItemType=LogViewerObject\nTitle=A\nTargetItem=ConfigItem2\n"
                           "[ConfigItem2]\nItemType=LogViewerObject\nTitle=B\n");
    RecordingItem *pA = fixture.item(QStringLiteral("A"));
    RecordingItem *pB = fixture.item(QStringLiteral("B"));
    ConfigLine *pLine = pA->m_lLinesOut.at(0);

    release(pA, Qt::LeftButton);
    QCOMPARE(g_pLastClickedItem, static_cast<ConfigItem *>(pA));
    // isHidden is asked rather than isVisible, which would also depend on the parent windows being
    // shown.
    QVERIFY(!pA->toolBar()->isHidden());

    QGraphicsSceneMouseEvent lineRelease(QEvent::GraphicsSceneMouseRelease);
    lineRelease.setButton(Qt::LeftButton);
    // The line gets its event through the scene, which delivers only to items that belong to it.
    fixture.view()->getConfigScene()->sendEvent(pLine, &lineRelease);
    QCOMPARE(g_pLastClickedLine, pLine);
    // The clicked item and the clicked line exclude each other: setting one clears the other, here
    // and in the next click.
    QCOMPARE(g_pLastClickedItem, nullptr);

    release(pB, Qt::LeftButton);
    QCOMPARE(g_pLastClickedLine, nullptr);
    QCOMPARE(g_pLastClickedItem, static_cast<ConfigItem *>(pB));
    QVERIFY(!pB->toolBar()->isHidden());
    release(pA, Qt::RightButton);
    QVERIFY(pB->toolBar()->isHidden()); // the tool bar of the item clicked before goes
    QVERIFY(!pA->toolBar()->isHidden());

    // A deleted line is no longer the clicked one.
    g_pLastClickedLine = pLine;
    // Without the reset the global would keep pointing to a deleted line.
    pA->deleteLinesOut();
    QCOMPARE(g_pLastClickedLine, nullptr);
}

void TestConfigLine::twoClickConnect()
{
    ProjectFixture fixture("[ConfigItem1]\nItemType=LogViewerObject\nTitle=A\n"
                           "[ConfigItem2]\nItemType=LogViewerObject\nTitle=B\n");
    RecordingItem *pA = fixture.item(QStringLiteral("A"));
    RecordingItem *pB = fixture.item(QStringLiteral("B"));
    ChildWindowConfigViewer *pView = fixture.view();

    // A waits for a sender; a left click on B makes B send to A.
    pView->singleConnectSender(pA);
    // A right click must leave the pending connection waiting; only a left click completes it.
    release(pB, Qt::RightButton);
    QCOMPARE(pView->m_pSingleConnectSender, static_cast<ConfigItem *>(pA));
    release(pB, Qt::LeftButton);
    QCOMPARE(pView->m_pSingleConnectSender, nullptr);
    // A completed connection shows in both items' lists, as a line and in the settings file, which
    // is written without any writeSettings call here.
    QCOMPARE(pB->m_lTargets, QList<ConfigItem *>{pA});
    QCOMPARE(pA->m_lSources, QList<ConfigItem *>{pB});
    QCOMPARE(pA->m_lLinesIn.size(), 1);
    QCOMPARE(Settings(fixture.file(), QSettings::IniFormat).value(QStringLiteral("ConfigItem2/TargetItem")).toString(),
             QStringLiteral("ConfigItem1"));

    // A waits for a receiver; clicking A itself cancels.
    pView->singleConnectReceiver(pA);
    release(pA, Qt::LeftButton);
    QCOMPARE(pView->m_pSingleConnectReceiver, nullptr);
    // B already sends to A, but that is the other direction, so A still has no targets.
    QVERIFY(pA->m_lTargets.isEmpty());
    pView->singleConnectReceiver(pA);
    release(pB, Qt::LeftButton);
    QCOMPARE(pA->m_lTargets, QList<ConfigItem *>{pB});
    QCOMPARE(pB->m_lLinesIn.size(), 1);
}

// Creates the application object, which the widgets and graphics items need, and then runs the
// tests.
QTEST_MAIN(TestConfigLine)
#include "tst_configline.moc"
