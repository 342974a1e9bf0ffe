// The lamp button: the face colour follows the state its owner sets, a click
// changes nothing, colours take effect at the next state, the cell it sits in.

#include "common/deadline.h"
#include "common/screenshots.h"
#include "zema/ledbutton.h"

#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

namespace {

// The button face in every colour group, or an invalid colour when they differ.
QColor face(const QWidget &widget)
{
    // A button can be painted from a different colour group when its window loses focus or it is
    // disabled, so the groups are compared and not just the current one.
    const QPalette &pal = widget.palette();
    const QColor color = pal.color(QPalette::Active, QPalette::Button);
    for (QPalette::ColorGroup group : {QPalette::Inactive, QPalette::Disabled}) {
        // An invalid QColor equals no valid one, so a face that is red in one group and grey in
        // another fails the caller's QCOMPARE.
        if (pal.color(group, QPalette::Button) != color)
            return QColor();
    }
    return color;
}

} // namespace

// Each test builds its own lamp and reads the colour from the palette through face(). The table
// test alone also looks at painted pixels.
class TestLedButton : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void faceFollowsState_data();
    void faceFollowsState();
    void clickLeavesStateAlone();
    void colourTakesEffectAtNextState();
    void sitsInTableCell();
};

void TestLedButton::faceFollowsState_data()
{
    QTest::addColumn<QList<bool>>("lStates");
    QTest::addColumn<QColor>("colorFace");

    QTest::newRow("on") << QList<bool>{true} << QColor(Qt::red);
    QTest::newRow("off") << QList<bool>{false} << QColor(Qt::darkRed);
    QTest::newRow("on then off") << QList<bool>{true, false} << QColor(Qt::darkRed);
    QTest::newRow("off then on") << QList<bool>{false, true} << QColor(Qt::red);
    // Setting the same state again must leave state and face as they were.
    QTest::newRow("on twice") << QList<bool>{true, true} << QColor(Qt::red);
}

void TestLedButton::faceFollowsState()
{
    QFETCH(QList<bool>, lStates);
    QFETCH(QColor, colorFace);

    LedButton lamp;
    // Taken before the colours are set, so that the last check can tell whether they spilled over
    // to the text role.
    const QColor colorText = lamp.palette().color(QPalette::ButtonText);
    lamp.setOnColor(Qt::red);
    lamp.setOffColor(Qt::darkRed);
    for (bool b : lStates)
        lamp.setState(b);
    QCOMPARE(lamp.state(), lStates.last());
    QCOMPARE(face(lamp), colorFace);
    QVERIFY(lamp.autoFillBackground());
    QVERIFY(lamp.text().isEmpty());
    QVERIFY(!lamp.isCheckable());
    // Only the button face changes.
    QCOMPARE(lamp.palette().color(QPalette::ButtonText), colorText);
}

void TestLedButton::clickLeavesStateAlone()
{
    LedButton lamp;
    lamp.setOnColor(Qt::green);
    lamp.setOffColor(Qt::darkGreen);
    lamp.setState(true);
    // The lamp is not shown or laid out here, so it gets a size of its own; mouseClick aims at the
    // centre of the widget.
    lamp.resize(40, 20);
    QSignalSpy spy(&lamp, &QPushButton::clicked);
    QTest::mouseClick(&lamp, Qt::LeftButton);
    // The click must still be reported to the owner, although neither the state nor the checked
    // flag moves with it.
    QCOMPARE(spy.count(), 1);
    QVERIFY(lamp.state());
    QCOMPARE(face(lamp), QColor(Qt::green));
    QVERIFY(!lamp.isChecked());
}

void TestLedButton::colourTakesEffectAtNextState()
{
    LedButton lamp;
    lamp.setOnColor(Qt::red);
    lamp.setOffColor(Qt::darkRed);
    lamp.setState(true);
    // The lamp is already on. Its face stays red until the next setState(), even one with the same
    // value, so setState() must not return early on an unchanged state.
    lamp.setOnColor(Qt::yellow);
    QCOMPARE(face(lamp), QColor(Qt::red));
    lamp.setState(true);
    QCOMPARE(face(lamp), QColor(Qt::yellow));
}

void TestLedButton::sitsInTableCell()
{
    QTableWidget table(2, 1);
    table.resize(120, 100);
    // QPointer turns null when its lamp is destroyed, which lets the end of the test ask for the
    // deletion without touching a dead widget.
    QList<QPointer<LedButton>> lLamps;
    for (int iRow = 0; iRow < 2; ++iRow) {
        auto *pCell = new QTableWidgetItem;
        table.setItem(iRow, 0, pCell);
        auto *pLamp = new LedButton;
        pLamp->setOnColor(Qt::red);
        pLamp->setOffColor(Qt::darkRed);
        pLamp->setState(iRow == 0);
        // setCellWidget() hands the lamp to the table, which puts it under its viewport; hence the
        // two parentWidget() steps in the check below.
        table.setCellWidget(iRow, 0, pLamp);
        pLamp->setTableItem(pCell);
        lLamps.append(pLamp);
    }
    QCOMPARE(lLamps.at(1)->tableItem(), table.item(1, 0));
    QCOMPARE(lLamps.at(0)->parentWidget()->parentWidget(), &table);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    const QImage image = table.grab().toImage();
    image.save(screenshotFile(QStringLiteral("norvex-ledbutton.png")));
    const QRect rectOn = lLamps.at(0)->geometry();
    // geometry() is relative to the viewport. Subtracting the top left corner gives the centre in
    // the lamp's own coordinates, which mapTo() then turns into those of the table.
    const QPoint ptOn = lLamps.at(0)->mapTo(&table, rectOn.center() - rectOn.topLeft());
    // Qt::red has a red part of 255 and Qt::darkRed one of 128, so 150 tells a lit lamp from a
    // dark one.
    QCOMPARE(QColor(image.pixel(ptOn)).red() > 150, true);
    // The table deletes a lamp with its cell.
    table.removeRow(1);
    NORVEX_TRY_VERIFY(lLamps.at(1).isNull());
}

// Widgets need a QApplication, which this main creates.
QTEST_MAIN(TestLedButton)
#include "tst_ledbutton.moc"
