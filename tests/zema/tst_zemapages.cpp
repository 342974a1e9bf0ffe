// The board console's GPIO, LED, I2C, ADC and PWM pages: each control sends
// its telegram to the board stand-in on a pty, each board report shows on its
// page (lamps in their colours, tables, fields), and a screenshot per page.
// Every typed field of the console (I2C, PWM, RS232, CAN) either sends exactly
// what it holds or is refused by name with its range, and then nothing is sent.

#include "common/recordingitem.h"
#include "boardfixture.h"

#include "common/boardstandin.h"
#include "common/deadline.h"
#include "common/msgboxanswers.h"
#include "common/ptypair.h"
#include "common/screenshots.h"
#include "common/tempappdir.h"
#include "common/testfiles.h"
#include "core/globals.h"
#include "deviceitems/configurecomdevicers232.h"
#include "devices/comobject.h"
#include "devices/threadobjecthandle.h"
#include "zema/configitemzemacan.h"
#include "zema/configurecomdevicezemacan.h"
#include "zema/ledbutton.h"
#include "zema/registerzema.h"
#include "zema/zemacan.h"
#include "zema/zemars232.h"
#include "zema/zematelegram.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

ConfigItemZemaCan *boardItem(const ProjectFixture &fixture)
{
    return qobject_cast<ConfigItemZemaCan *>(fixture.view()->m_lConfigItems.value(0));
}

// The lamp colour on the button face, or an invalid colour without a lamp.
QColor lampFace(QTableWidget *pTable, int iRow, int iColumn)
{
    // The cast gives null for an empty cell or one holding another widget. The Active colour group
    // is named outright, so the result does not depend on whether the window has the focus when
    // the test runs.
    const auto *pLamp = qobject_cast<LedButton *>(pTable->cellWidget(iRow, iColumn));
    return pLamp ? pLamp->palette().color(QPalette::Active, QPalette::Button) : QColor();
}

// Null as long as the cell holds no lamp, which the tests use to wait until a table has been
// built. In the GPIO state table the columns count down, so pin n sits in column 9 - n: pin 0 in
// column 9, pin 7 in column 2.
LedButton *lamp(QTableWidget *pTable, int iRow, int iColumn)
{
    return qobject_cast<LedButton *>(pTable->cellWidget(iRow, iColumn));
}

// Null where the cell shows plain text instead of a choice, as the edge column does with "-" for a
// pin without interrupts.
QComboBox *combo(QTableWidget *pTable, int iRow, int iColumn)
{
    return qobject_cast<QComboBox *>(pTable->cellWidget(iRow, iColumn));
}

// A cell that does not exist reads as an empty string instead of failing, so a polling comparison
// can start before the table has any rows.
QString cellText(QTableWidget *pTable, int iRow, int iColumn)
{
    const QTableWidgetItem *pCell = pTable->item(iRow, iColumn);
    return pCell ? pCell->text() : QString();
}

// One column of a table, top to bottom.
QStringList columnTexts(QTableWidget *pTable, int iColumn)
{
    // The list has one entry per row, so comparing it with an expected list checks the row count
    // as well as the texts.
    QStringList l;
    for (int iRow = 0; iRow < pTable->rowCount(); ++iRow)
        l.append(cellText(pTable, iRow, iColumn));
    return l;
}

// The FBlock-list report that switches the named blocks on (keys) and leaves
// every other block of the list as it is.
QString fblocksOn(const QList<ushort> &lKeys)
{
    // Each key adds three bytes: four hex digits for the key and 01 for on. {0x0101, 0x0105}
    // becomes 0001020C 010101 010501.
    QString str = QStringLiteral("0001020C");
    for (ushort uKey : lKeys)
        str += ZemaTelegram::hex(uKey, 4) + QStringLiteral("01");
    return str;
}

// The port-function report of a whole port; lCodes holds pin 0 first.
QString portFunctions(int iPort, const QList<int> &lCodes)
{
    // The telegram carries pin 7 first, so the loop runs downwards while the caller's list starts
    // at pin 0. Port 1 with {2, 2, 0, 1, 0, 0, 2, 2} becomes 0101000C 02 02 00 00 01 00 02 02. A
    // list shorter than eight is allowed: value() yields 0 for the absent pins.
    QString str = QStringLiteral("01") + ZemaTelegram::hex(quint64(iPort), 2) + QStringLiteral("000C");
    for (int iPin = 7; iPin >= 0; --iPin)
        str += ZemaTelegram::hex(quint64(lCodes.value(iPin)), 2);
    return str;
}

// Bit n of the state is the level of pin n. Port 1 with state 0xA5 becomes 0101010C A5, which
// reports pins 0, 2, 5 and 7 as high.
QString portState(int iPort, int iState)
{
    return QStringLiteral("01") + ZemaTelegram::hex(quint64(iPort), 2) + QStringLiteral("010C")
        + ZemaTelegram::hex(quint64(iState), 2);
}

// A board on a serial line with the stand-in at the other end, the project
// connected and the item's console open. Requests the console makes reach
// the stand-in; its reports reach the item and the console.
class BoardConsole
{
public:
    // Extra project keys are appended to the board's section, so they must be whole "Key=value"
    // lines. A step that fails leaves its pointer null instead of stopping the test, because a
    // QVERIFY in here could not end the calling test function; isValid() reports the outcome. The
    // dialog can be fetched once slotConfigure() has run.
    explicit BoardConsole(const QByteArray &baKeys = QByteArray())
        : m_board(m_pty)
        , m_fixture(boardProject(serialBoard(m_pty) + baKeys))
    {
        m_pItem = boardItem(m_fixture);
        m_pWorker = openBoardWorker(m_fixture);
        m_fixture.view()->connectConfigItems();
        if (m_pItem) {
            m_pItem->slotConfigure();
            m_pDialog = qobject_cast<ConfigureComDeviceZemaCan *>(m_pItem->featureDialog());
        }
    }
    // Takes the set-up apart in reverse: the dialog first, then the item connections, then the
    // worker on the serial line. The handle list is global and outlives this object, so it is
    // emptied here to keep entries of this console out of the next test. The pointers are tested
    // because a half-built console is destroyed too.
    ~BoardConsole()
    {
        if (m_pDialog)
            m_pDialog->hide();
        m_fixture.view()->disconnectConfigItems();
        if (m_pWorker)
            m_pWorker->close();
        g_lThreadObjectHandles.clear();
    }

    // To be checked first in each test: form() and item() hand out what they have, and form()
    // dereferences the dialog without a test of its own.
    bool isValid() const { return m_pty.isValid() && m_pItem && m_pWorker && m_pDialog; }
    BoardStandIn &board() { return m_board; }
    ConfigItemZemaCan *item() const { return m_pItem; }
    ConfigureComDeviceZemaCan *dialog() const { return m_pDialog; }
    Ui::ConfigureComDeviceZemaCanClass &form() const { return m_pDialog->form(); }
    QString file() const { return m_fixture.file(); }

    // What the action sends: what the stand-in received between two marker
    // requests of the item, so that "nothing sent" is seen as well. Requests
    // leave in order, so once the first marker is in, every request the
    // set-up made before it is in as well and stays out of the action's window.
    QStringList sentBy(const std::function<void()> &action)
    {
        // A lost marker comes back as a one-entry list with a plain text. No expected telegram
        // list equals it, not even an empty one, so the comparison in the test fails and prints
        // the reason.
        if (!sendMarker())
            return {QStringLiteral("no marker before the action")};
        // Clearing has to come after the first marker is in. Done earlier, requests still on their
        // way from the set-up would land in the fresh list and be taken for the action's.
        m_board.clearReceived();
        action();
        if (!sendMarker())
            return {QStringLiteral("no marker after the action")};
        // The list now ends with the closing marker, which is cut off. For a PWM set it holds
        // 0A010002000003E832 and 0A010101, lastIndexOf() gives 1, and the first entry alone is
        // returned. With the marker at index 0 the result is empty: nothing was sent.
        const QStringList l = m_board.received();
        return l.mid(0, l.lastIndexOf(kMarker));
    }

    // Waits until the item has handled every report sent so far: a PWM value
    // report sent after them has arrived.
    bool settle()
    {
        // Runs through 1 to 200 and starts again at 1, so two calls in a row never use the same
        // value and the wait cannot be met by the marker of the call before. The first call sends
        // 0A01010C01. The marker is a real PWM report and changes the item's PWM value, so a test
        // that checks that value must not settle in between.
        m_uMarker = uchar(m_uMarker % 200 + 1);
        m_board.send(QStringLiteral("0A01010C") + ZemaTelegram::hex(m_uMarker, 2));
        return QTest::qWaitFor([this] { return m_pItem->pwmGetValue() == m_uMarker; }, testDeadlineMs());
    }

private:
    // The item's PWM value request, which the stand-in leaves unanswered.
    static constexpr QLatin1String kMarker{"0A010101"};

    // Sends the marker request and waits until the stand-in has it.
    bool sendMarker()
    {
        // Waits for one marker more than before, not for the presence of one, since the record may
        // still hold markers of an earlier sentBy() call.
        const qsizetype iBefore = m_board.received().count(kMarker);
        m_pItem->FBPwm_Value_Get();
        return QTest::qWaitFor([&] { return m_board.received().count(kMarker) > iBefore; }, testDeadlineMs());
    }

    // Last value settle() sent; 0 means it has not been called yet.
    uchar m_uMarker = 0;
    PtyPair m_pty;
    BoardStandIn m_board;
    ProjectFixture m_fixture;
    // Found in the fixture's view and not deleted here. It must not be used once the fixture is
    // gone.
    ConfigItemZemaCan *m_pItem = nullptr;
    // Owned by this class. The destructor closes it explicitly before the members are destroyed.
    std::unique_ptr<ComObject> m_pWorker;
    // Obtained from the item's featureDialog() and not deleted here; null if the item has no
    // dialog of this class.
    ConfigureComDeviceZemaCan *m_pDialog = nullptr;
};

} // namespace

// QtTest runs each private slot as a test. A slot whose name ends in _data fills the rows for its
// namesake, which then runs once per row. Every run builds its own console or project, so rows do
// not influence one another through the item; the application directory is what they share.
class TestZemaPages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void gpioConfigurationShowsPorts();
    void gpioFunctionChange_data();
    void gpioFunctionChange();
    void gpioStateLamps_data();
    void gpioStateLamps();
    void gpioLampClick_data();
    void gpioLampClick();
    void gpioStateReportsKeepOneConnection();
    void gpioTablesFollowActivePorts();
    void ledTable_data();
    void ledTable();
    void ledLampClick_data();
    void ledLampClick();
    void i2cSetConfiguration_data();
    void i2cSetConfiguration();
    void i2cMessages();
    void i2cShowConfiguration_data();
    void i2cShowConfiguration();
    void adcValues_data();
    void adcValues();
    void adcLabelsStayAsFirstShown();
    void adcSetConfiguration();
    void pwmSet_data();
    void pwmSet();
    void pwmShowsReports();
    void typedFields_data();
    void typedFields();
    void slotsNeedBoardItem();
    void screenshots();
    void refusalScreenshot();

private:
    // Spans all tests of the class, from initTestCase() to cleanupTestCase(), which is why it is a
    // pointer and not a local object.
    TempAppDir *m_pAppDir = nullptr;
};

void TestZemaPages::initTestCase()
{
    // The directory and both registrations are set up once, ahead of every test, so they are in
    // place when the first project is loaded.
    m_pAppDir = new TempAppDir;
    RecordingItem::registerAll();
    registerZema();
}

void TestZemaPages::cleanupTestCase()
{
    delete m_pAppDir;
}

void TestZemaPages::gpioConfigurationShowsPorts()
{
    BoardConsole console;
    QVERIFY(console.isValid());
    QTableWidget *pTable = console.form().tableWidgetGpioConfiguration;
    // Ports 1 and 5 (six pins) on; the function report rebuilds the table.
    console.board().send(fblocksOn({0x0101, 0x0105}));
    // Eight codes are sent although the port shows six pins. The table must end up with 8 + 6 = 14
    // rows, so the last two codes get no row. Codes 0, 1 and 2 belong to rows 8, 9 and 10, the
    // first rows after port 1.
    console.board().send(portFunctions(5, {0, 1, 2, 0, 0, 0, 0, 0}));
    NORVEX_TRY_COMPARE(pTable->rowCount(), 14);
    NORVEX_TRY_COMPARE(cellText(pTable, 0, 0), QStringLiteral("PD0..8.0"));
    // Rows 7 to 9 straddle the border between the ports: the last pin of port 1, then the first
    // two of port 5, whose numbering starts at 0 again.
    QCOMPARE(columnTexts(pTable, 0).mid(7, 3),
             QStringList({"PD0..8.7", "PE2..7.0", "PE2..7.1"}));
    QCOMPARE(combo(pTable, 8, 1)->currentText(), QStringLiteral("Input"));
    QCOMPARE(combo(pTable, 9, 1)->currentText(), QStringLiteral("Input with Pullup"));
    QCOMPARE(combo(pTable, 10, 1)->currentText(), QStringLiteral("Output"));
    // Without interrupts the mode column offers exactly the three texts checked above, in the
    // order of their codes.
    QCOMPARE(combo(pTable, 10, 1)->count(), 3);
    // No pin of this board raises interrupts.
    QCOMPARE(columnTexts(pTable, 2), QStringList(14, QStringLiteral("-")));
    QCOMPARE(columnTexts(pTable, 3), QStringList(14, QStringLiteral("-")));
}

void TestZemaPages::gpioFunctionChange_data()
{
    QTest::addColumn<int>("iPort");
    QTest::addColumn<int>("iPin");
    QTest::addColumn<int>("iCode");
    QTest::addColumn<int>("iColumn");
    QTest::addColumn<int>("iIndex");
    QTest::addColumn<QString>("strEdge");
    QTest::addColumn<QStringList>("lSent");

    // The code holds the mode in its low two bits and the edge above them. Here 12 is mode 0
    // (input) plus edge 3 times 4 (rising); choosing output puts 2 in the mode bits and keeps the
    // edge, giving 14, sent as 0E. The two telegrams after it ask the board for the port's
    // functions and states.
    QTest::newRow("output chosen while the edge shows rising")
        << 1 << 2 << 12 << 1 << 2 << "Rising Edge" << QStringList({"010100000 20E", "01010001FF", "01010101"});
    // The other direction: the edge changes and the mode stays. Code 1 is an input with pull-up
    // and no edge; falling is edge 2, so 1 + 2 * 4 = 9 is sent.
    QTest::newRow("falling edge chosen for an input")
        << 1 << 3 << 1 << 2 << 2 << "No Interrupt" << QStringList({"0101000003 09", "01010001FF", "01010101"});
    // The edge cell shows "-" here, so there is no edge to add and the chosen mode index goes out
    // unchanged as 01.
    QTest::newRow("pin without interrupts takes mode alone")
        << 2 << 0 << 0 << 1 << 1 << "-" << QStringList({"0102000000 01", "01020001FF", "01020101"});
    // Code 6 is output (2) plus edge 1 times 4 (any edge). Choosing input clears the mode bits and
    // leaves 04.
    QTest::newRow("input chosen for an output with any edge")
        << 2 << 5 << 6 << 1 << 0 << "Any Edge" << QStringList({"0102000005 04", "01020001FF", "01020101"});
}

// Pins that raise interrupts exist on the USB board; its item is driven
// directly and its requests taken from the item's signal.
void TestZemaPages::gpioFunctionChange()
{
    QFETCH(int, iPort);
    QFETCH(int, iPin);
    QFETCH(int, iCode);
    QFETCH(int, iColumn);
    QFETCH(int, iIndex);
    QFETCH(QString, strEdge);
    QFETCH(QStringList, lSent);

    ProjectFixture fixture(boardProject("DeviceType=zemaCanV1\n"));
    ConfigItemZemaCan *pItem = boardItem(fixture);
    QVERIFY(pItem);
    pItem->slotConfigure();
    auto *pDialog = qobject_cast<ConfigureComDeviceZemaCan *>(pItem->featureDialog());
    QVERIFY(pDialog);
    QSignalSpy spy(pItem, &ConfigItem::signalVResponse);
    // The item expects the telegram's length in bytes in front, as four hex digits. A state report
    // of ten digits, such as 0101010CA5, is five bytes long and goes in as 00050101010CA5.
    auto report = [pItem](const QString &strTelegram) {
        pItem->processMessage(Message(QStringLiteral("ZemaCanObject1"), QString(), QDateTime::currentDateTime(),
                                      ZemaTelegram::hex(quint64(strTelegram.size() / 2), 4) + strTelegram,
                                      QString()));
    };
    report(fblocksOn({0x0101, 0x0102}));
    QList<int> lCodes(8, 0);
    lCodes[iPin] = iCode;
    // Switching the ports on may already have made the item send requests. They are dropped here
    // so that the check below sees just what filling the table causes.
    spy.clear();
    // Filling the combo boxes changes their index from code. If that were taken for a user's
    // choice, each report would send settings back to the board, which the next check rules out.
    report(portFunctions(iPort, lCodes));
    QVERIFY2(spy.isEmpty(), "filling the table sends nothing");

    QTableWidget *pTable = pDialog->form().tableWidgetGpioConfiguration;
    // Both ports have eight pins, and port 1 comes first: pin 3 of port 1 is row 3, pin 5 of port
    // 2 is row 8 + 5 = 13.
    const int iRow = (iPort == 1 ? 0 : 8) + iPin;
    QCOMPARE(cellText(pTable, iRow, 0), QStringLiteral("GPIO %1.%2").arg(iPort).arg(iPin));
    QComboBox *pEdge = combo(pTable, iRow, 2);
    // A pin with interrupts has a combo box in this column, any other pin a plain text, so the
    // expected edge is looked up in whichever is there.
    QCOMPARE(pEdge ? pEdge->currentText() : cellText(pTable, iRow, 2), strEdge);
    QComboBox *pCombo = combo(pTable, iRow, iColumn);
    QVERIFY(pCombo);
    // A combo box signals a change when the index really changes. Each data row therefore has to
    // choose an index other than the one its code shows, or nothing would be sent.
    pCombo->setCurrentIndex(iIndex);
    QStringList lTelegrams;
    for (const QList<QVariant> &args : spy)
        lTelegrams.append(args.at(0).value<Message>().m_strPayload);
    // The blanks in the expected telegrams set the pin and code apart for the reader and are taken
    // out before comparing.
    QCOMPARE(lTelegrams, lSent.replaceInStrings(QStringLiteral(" "), QString()));
}

void TestZemaPages::gpioStateLamps_data()
{
    QTest::addColumn<int>("iState");
    QTest::addColumn<QString>("strHex");

    QTest::newRow("all low") << 0x00 << "00";
    QTest::newRow("all high") << 0xFF << "FF";
    QTest::newRow("outputs high, inputs low") << 0x0F << "0F";
    // 0xA5 is 1010 0101, so both kinds of pin appear in both states: outputs 0 and 2 are red, 1
    // and 3 dark red, inputs 5 and 7 green, 4 and 6 dark green.
    QTest::newRow("alternate") << 0xA5 << "A5";
}

void TestZemaPages::gpioStateLamps()
{
    QFETCH(int, iState);
    QFETCH(QString, strHex);

    BoardConsole console;
    QVERIFY(console.isValid());
    QTableWidget *pTable = console.form().tableWidgetGpioStates;
    // Port 1: pins 0-3 outputs (one with pull-up code 3), pins 4-7 inputs.
    console.board().send(fblocksOn({0x0101}));
    console.board().send(portFunctions(1, {2, 2, 3, 2, 0, 1, 0, 1}));
    NORVEX_TRY_COMPARE(pTable->rowCount(), 1);
    // Column 9 is pin 0 and the last of the row, so the row's lamps are waited for before the
    // state report is sent.
    NORVEX_TRY_VERIFY(lamp(pTable, 0, 9));
    console.board().send(portState(1, iState));
    NORVEX_TRY_COMPARE(cellText(pTable, 0, 1), strHex);
    QCOMPARE(cellText(pTable, 0, 0), QStringLiteral("PD0..8"));
    for (int iPin = 0; iPin < 8; ++iPin) {
        // The shift binds tighter than the mask, so this reads bit iPin. For 0xA5 and pin 2 it is
        // 0x29 & 1, which is 1.
        const bool bOn = iState >> iPin & 1;
        const bool bOutput = iPin < 4;
        // Red stands for outputs and green for inputs, the dark shade for low. Code 3 on pin 2
        // counts as an output, so this pin must be red as well.
        const QColor colorWanted = bOutput ? (bOn ? Qt::red : Qt::darkRed) : (bOn ? Qt::green : Qt::darkGreen);
        QCOMPARE(lamp(pTable, 0, 9 - iPin)->state(), bOn);
        QCOMPARE(lampFace(pTable, 0, 9 - iPin), colorWanted);
    }
    // Lamp cells are square.
    QCOMPARE(pTable->columnWidth(2), pTable->rowHeight(0));
}

void TestZemaPages::gpioLampClick_data()
{
    QTest::addColumn<int>("iPin");
    QTest::addColumn<int>("iState");
    QTest::addColumn<QStringList>("lSent");

    // A click asks for the opposite of the level shown. The last two bytes are the pin and the
    // wanted level: 00 01 switches pin 0 high, and 01 00 in the next row switches pin 1 low.
    QTest::newRow("output low is switched high") << 0 << 0x00 << QStringList{"010102000001"};
    QTest::newRow("output high is switched low") << 1 << 0x02 << QStringList{"010102000100"};
    QTest::newRow("input sends nothing") << 4 << 0x00 << QStringList();
    QTest::newRow("input with pull-up sends nothing") << 5 << 0x20 << QStringList();
    // Pin 2 has code 6, an output with an edge. Its mode bits say output, yet the click must stay
    // without effect, so the lamp has to look at the whole code and not just at the mode.
    QTest::newRow("output with edge sends nothing") << 2 << 0x00 << QStringList();
}

void TestZemaPages::gpioLampClick()
{
    QFETCH(int, iPin);
    QFETCH(int, iState);
    QFETCH(QStringList, lSent);

    BoardConsole console;
    QVERIFY(console.isValid());
    QTableWidget *pTable = console.form().tableWidgetGpioStates;
    console.board().send(fblocksOn({0x0101}));
    // One pin for each case of the data rows: 0 and 1 are plain outputs, 2 is an output with an
    // edge, 4 an input and 5 an input with pull-up.
    console.board().send(portFunctions(1, {2, 2, 6, 2, 0, 1, 0, 0}));
    NORVEX_TRY_VERIFY(lamp(pTable, 0, 9));
    console.board().send(portState(1, iState));
    // The state report is in even where it repeats what the table shows.
    QVERIFY(console.settle());
    QCOMPARE(cellText(pTable, 0, 1), QString(ZemaTelegram::hex(quint64(iState), 2)));

    LedButton *pLamp = lamp(pTable, 0, 9 - iPin);
    QCOMPARE(console.sentBy([pLamp] { pLamp->click(); }), lSent);
    // The lamp waits for the board's report.
    QCOMPARE(pLamp->state(), bool(iState >> iPin & 1));
}

void TestZemaPages::gpioStateReportsKeepOneConnection()
{
    BoardConsole console;
    QVERIFY(console.isValid());
    QTableWidget *pTable = console.form().tableWidgetGpioStates;
    console.board().send(fblocksOn({0x0101}));
    console.board().send(portFunctions(1, {2, 0, 0, 0, 0, 0, 0, 0}));
    NORVEX_TRY_VERIFY(lamp(pTable, 0, 9));
    // Kept across the reports on purpose: the comparison below shows that a state report does not
    // replace the lamp. The pointer would be left dangling if the table were rebuilt.
    LedButton *pLamp = lamp(pTable, 0, 9);
    // Each state differs from the one before, so every wait needs its own report. Three refreshes
    // would leave three extra click connections if each one connected the lamp again, and one
    // click would then send several telegrams. The last state is high, so the click asks for level
    // 00.
    for (int iState : {1, 0, 1}) {
        console.board().send(portState(1, iState));
        NORVEX_TRY_COMPARE(pLamp->state(), bool(iState));
    }
    // Refreshed in place: the same lamp, still one request per click.
    QCOMPARE(lamp(pTable, 0, 9), pLamp);
    QCOMPARE(console.sentBy([pLamp] { pLamp->click(); }), QStringList{"010102000000"});
}

void TestZemaPages::gpioTablesFollowActivePorts()
{
    BoardConsole console;
    QVERIFY(console.isValid());
    QTableWidget *pStates = console.form().tableWidgetGpioStates;
    QTableWidget *pConfiguration = console.form().tableWidgetGpioConfiguration;
    // No active port: both tables empty.
    console.dialog()->slotShowGpioConfiguration();
    // Called directly, since without an active port no report would lead the dialog here.
    console.dialog()->slotShowGpioStates(true);
    QCOMPARE(pConfiguration->rowCount(), 0);
    QCOMPARE(pStates->rowCount(), 0);

    console.board().send(fblocksOn({0x0102}));
    console.board().send(portFunctions(2, {2, 2, 2, 2, 2, 2, 2, 2}));
    console.board().send(portState(2, 0x01));
    NORVEX_TRY_COMPARE(cellText(pStates, 0, 1), QStringLiteral("01"));
    QCOMPARE(cellText(pStates, 0, 0), QStringLiteral("PB0..7"));
    NORVEX_TRY_COMPARE(pConfiguration->rowCount(), 8);

    // Another port comes on; its first state report shows its own lamps, in
    // port order, and no lamp shows another port's level.
    console.board().send(fblocksOn({0x0101}));
    // The two states light opposite ends of the rows: 0x80 is pin 7 in column 2, 0x01 is pin 0 in
    // column 9. Port 1 takes over row 0 and pushes port 2 down to row 1, so a lamp that kept its
    // old place or got the other port's level would show in the checks below.
    console.board().send(portState(1, 0x80));
    NORVEX_TRY_COMPARE(pStates->rowCount(), 2);
    NORVEX_TRY_COMPARE(columnTexts(pStates, 0), QStringList({"PD0..8", "PB0..7"}));
    NORVEX_TRY_COMPARE(columnTexts(pStates, 1), QStringList({"80", "01"}));
    QVERIFY(lamp(pStates, 0, 2) && lamp(pStates, 0, 2)->state());
    QVERIFY(lamp(pStates, 1, 9) && lamp(pStates, 1, 9)->state());
    // Pin 7 of port 2 is low while pin 7 of port 1 is high, which makes this the cell where a
    // mixed-up level would be visible.
    QVERIFY(!lamp(pStates, 1, 2)->state());
}

void TestZemaPages::ledTable_data()
{
    QTest::addColumn<int>("iState");

    QTest::newRow("all off") << 0x00;
    QTest::newRow("alternate") << 0xA5;
    QTest::newRow("seven on") << 0x7F;
    // Seven rows stand for bits 0 to 6. With bit 7 alone set the item stores 0x80, and all seven
    // lamps must stay dark.
    QTest::newRow("bit 7 has no row") << 0x80;
}

void TestZemaPages::ledTable()
{
    QFETCH(int, iState);

    BoardConsole console;
    QVERIFY(console.isValid());
    QTableWidget *pTable = console.form().tableWidgetLeds;
    console.board().send(QStringLiteral("0601000C") + ZemaTelegram::hex(quint64(iState), 2));
    NORVEX_TRY_COMPARE(console.item()->ledGetCompleteState(), uchar(iState));
    QCOMPARE(pTable->rowCount(), 7);
    // Rows are labelled from 1 while the bits count from 0, so LED 1 is bit 0 and row 0. With 0xA5
    // the lamps of LEDs 1, 3 and 6 are lit.
    QCOMPARE(columnTexts(pTable, 0), QStringList({"1", "2", "3", "4", "5", "6", "7"}));
    QCOMPARE(columnTexts(pTable, 1), QStringList(7, QStringLiteral("constant")));
    QCOMPARE(columnTexts(pTable, 2), QStringList(7, QStringLiteral("-")));
    for (int i = 0; i < 7; ++i) {
        const bool bOn = iState >> i & 1;
        QCOMPARE(lamp(pTable, i, 3)->state(), bOn);
        QCOMPARE(lampFace(pTable, i, 3), QColor(bOn ? Qt::red : Qt::darkRed));
    }
    QCOMPARE(pTable->columnWidth(3), pTable->rowHeight(3));
}

void TestZemaPages::ledLampClick_data()
{
    QTest::addColumn<int>("iState");
    QTest::addColumn<int>("iLed");
    QTest::addColumn<QStringList>("lSent");

    // The telegram carries the bit number, not the label: LED 1 is 00 and LED 7 is 06, followed by
    // the wanted state. The second telegram asks the board for the state of all LEDs.
    QTest::newRow("LED 1 off is switched on") << 0x00 << 0 << QStringList({"060101000001", "06010001"});
    QTest::newRow("LED 7 on is switched off") << 0x40 << 6 << QStringList({"060101000600", "06010001"});
}

void TestZemaPages::ledLampClick()
{
    QFETCH(int, iState);
    QFETCH(int, iLed);
    QFETCH(QStringList, lSent);

    BoardConsole console;
    QVERIFY(console.isValid());
    QTableWidget *pTable = console.form().tableWidgetLeds;
    console.board().send(QStringLiteral("0601000C") + ZemaTelegram::hex(quint64(iState), 2));
    // The report rebuilds the table, so it must be in before a lamp is taken,
    // also where it repeats the state the item starts with.
    QVERIFY(console.settle());
    QCOMPARE(console.item()->ledGetCompleteState(), uchar(iState));
    LedButton *pLamp = lamp(pTable, iLed, 3);
    QVERIFY(pLamp);
    QCOMPARE(console.sentBy([pLamp] { pLamp->click(); }), lSent);

    // The board's answer rebuilds the table with the new state.
    console.board().send(QStringLiteral("0601010C") + ZemaTelegram::hex(quint64(iLed), 2)
                         + (iState >> iLed & 1 ? QStringLiteral("00") : QStringLiteral("01")));
    // The lamp is fetched anew on every poll because the rebuild replaces the widgets. pLamp
    // belongs to the old table and must not be used from here on.
    NORVEX_TRY_COMPARE(lamp(pTable, iLed, 3) ? lamp(pTable, iLed, 3)->state() : false, !bool(iState >> iLed & 1));
}

void TestZemaPages::i2cSetConfiguration_data()
{
    QTest::addColumn<QString>("strMode");
    QTest::addColumn<bool>("bPullup");
    QTest::addColumn<bool>("bIgnoreAck");
    QTest::addColumn<QStringList>("lFields");
    QTest::addColumn<QString>("strSent");

    // Fields: address, mask, bit rate, poll interval.
    QTest::newRow("master with hex address")
        << "master" << false << false << QStringList({"50", "0f", "100000", "10"})
        << "02010000 01 00 00 50 0F 000186A0 000A";
    QTest::newRow("slave with pull-up and ignore ack")
        << "slave" << true << true << QStringList({"A0", "00", "400000", "4464"})
        << "02010000 02 01 01 A0 00 00061A80 1170";
    // Empty fields are not refused; each goes out as 0.
    QTest::newRow("spy")
        << "spy" << false << true << QStringList({"", "", "", ""}) << "02010000 04 00 01 00 00 00000000 0000";
    // Every number at the top of its width, to show that none is cut or turned negative. The mask
    // also shows that a leading 0x is accepted.
    QTest::newRow("largest of each field")
        << "master" << false << false << QStringList({"FF", "0x3c", "4294967295", "65535"})
        << "02010000 01 00 00 FF 3C FFFFFFFF FFFF";
}

void TestZemaPages::i2cSetConfiguration()
{
    QFETCH(QString, strMode);
    QFETCH(bool, bPullup);
    QFETCH(bool, bIgnoreAck);
    QFETCH(QStringList, lFields);
    QFETCH(QString, strSent);

    BoardConsole console;
    QVERIFY(console.isValid());
    auto &form = console.form();
    (strMode == QLatin1String("master") ? form.radioButtonMaster
     : strMode == QLatin1String("slave") ? form.radioButtonSlave
                                          : form.radioButtonSpy)
        ->setChecked(true);
    form.checkBoxI2cInternalPullup->setChecked(bPullup);
    form.checkBoxI2cIgnoreAck->setChecked(bIgnoreAck);
    form.lineEditI2cAddress->setText(lFields.at(0));
    form.lineEditI2cMask->setText(lFields.at(1));
    form.lineEditI2cBitrate->setText(lFields.at(2));
    form.lineEditI2cPollIntervall->setText(lFields.at(3));
    // The configuration is sent first and then asked back with 02010001. The order is part of the
    // check: asked the other way round, the board would report its old configuration.
    QCOMPARE(console.sentBy([&form] { form.pushButtonI2cSetConfiguration->click(); }),
             QStringList({strSent.remove(u' '), "02010001"}));
}

void TestZemaPages::i2cMessages()
{
    // The project key makes the item a master on the bus before the first message is sent.
    BoardConsole console("FBI2cMode=Master\n");
    QVERIFY(console.isValid());
    auto &form = console.form();
    form.lineEditI2cTargetAddress->setText(QStringLiteral("50"));
    form.lineEditI2cMessage->setText(QStringLiteral("0102"));
    form.lineEditI2cRxLength->setText(QStringLiteral("3"));
    // The address comes first and the message bytes follow as typed: 50, then 01 02. Sending does
    // not use the receive length.
    QCOMPARE(console.sentBy([&form] { form.pushButtonI2cSendMessage->click(); }), QStringList{"02010100500102"});
    // Receiving sends the address and the number of bytes wanted, 50 and 03, and leaves the
    // message field out.
    QCOMPARE(console.sentBy([&form] { form.pushButtonI2cReceiveMessage->click(); }), QStringList{"020101015003"});
    // An empty address field addresses 0.
    form.lineEditI2cTargetAddress->clear();
    QCOMPARE(console.sentBy([&form] { form.pushButtonI2cReceiveMessage->click(); }), QStringList{"020101010003"});

    // The received bytes are shown as they arrive, with the leading 50 still in front of the data.
    console.board().send(QStringLiteral("0201010C50AABBCC"));
    NORVEX_TRY_COMPARE(form.lineEditI2cMessageReceived->text(), QStringLiteral("50AABBCC"));
}

void TestZemaPages::i2cShowConfiguration_data()
{
    QTest::addColumn<QString>("strReport");
    QTest::addColumn<QList<bool>>("lModes");
    QTest::addColumn<bool>("bPullup");
    QTest::addColumn<QStringList>("lFields");

    QTest::newRow("master") << "0201000C 01 00 00 50 0F 000186A0 000A" << QList<bool>{true, false, false} << false
                            << QStringList({"50", "0F", "100000", "10"});
    // Shows how numbers come back into the fields: address and mask as two hex digits, so 0A keeps
    // its zero, bit rate and poll interval in decimal, so 00061A80 reads 400000 and FFFF reads
    // 65535.
    QTest::newRow("slave with pull-up") << "0201000C 02 01 01 0A FF 00061A80 FFFF"
                                        << QList<bool>{false, true, false} << true
                                        << QStringList({"0A", "FF", "400000", "65535"});
    QTest::newRow("spy") << "0201000C 04 00 00 00 00 00000000 0000" << QList<bool>{false, false, true} << false
                         << QStringList({"00", "00", "0", "0"});
    // In Qt the checked button of an exclusive group cannot simply be unchecked. Showing no mode
    // therefore means lifting the exclusion for a moment, which is why the test ends by checking
    // that it holds again.
    QTest::newRow("no mode bit checks none") << "0201000C 00 00 00 00 00 00000000 0000"
                                             << QList<bool>{false, false, false} << false
                                             << QStringList({"00", "00", "0", "0"});
}

void TestZemaPages::i2cShowConfiguration()
{
    QFETCH(QString, strReport);
    QFETCH(QList<bool>, lModes);
    QFETCH(bool, bPullup);
    QFETCH(QStringList, lFields);

    BoardConsole console;
    QVERIFY(console.isValid());
    auto &form = console.form();
    // Set before the report although some rows report 00 for ignore ack, so a slot that wrote this
    // box would be noticed.
    form.checkBoxI2cIgnoreAck->setChecked(true);
    // Preset to the opposite of the reported value, so the later check can pass only if the slot
    // has written the box.
    form.checkBoxI2cInternalPullup->setChecked(!bPullup);
    console.board().send(strReport.remove(u' '));
    // The slot reads the configuration from the item, so the report must have been handled before
    // it is called.
    QVERIFY(console.settle());
    console.dialog()->slotI2cShowConfiguration();
    QCOMPARE(QList<bool>({form.radioButtonMaster->isChecked(), form.radioButtonSlave->isChecked(),
                          form.radioButtonSpy->isChecked()}),
             lModes);
    QCOMPARE(form.checkBoxI2cInternalPullup->isChecked(), bPullup);
    QVERIFY2(form.checkBoxI2cIgnoreAck->isChecked(), "ignore ack is left as it is");
    QCOMPARE(QStringList({form.lineEditI2cAddress->text(), form.lineEditI2cMask->text(),
                          form.lineEditI2cBitrate->text(), form.lineEditI2cPollIntervall->text()}),
             lFields);
    // The buttons exclude one another again.
    form.radioButtonSlave->setChecked(true);
    form.radioButtonMaster->setChecked(true);
    QVERIFY(!form.radioButtonSlave->isChecked());
}

void TestZemaPages::adcValues_data()
{
    QTest::addColumn<QString>("strReport");
    QTest::addColumn<QStringList>("lRaw");
    QTest::addColumn<QStringList>("lValues");

    // Full scale: channel 0 5, channel 1 10, channel 2 3.3, the rest 0.
    QTest::newRow("all values")
        << "0501010C" "03FF" "0200" "0000" "FFFF" "0001" "0002" "0003" "03FF"
        << QStringList({"1023", "512", "0", "65535", "1", "2", "3", "1023"})
        << QStringList({"5", "5.00489", "0", "0", "0", "0", "0", "0"});
    // The short form carries one channel number and its raw value, 01 and 0200. The other channels
    // keep the 0 they started with.
    QTest::newRow("one channel") << "0501020C" "01" "0200" << QStringList({"0", "512", "0", "0", "0", "0", "0", "0"})
                                 << QStringList({"0", "5.00489", "0", "0", "0", "0", "0", "0"});
    // Channels run from 0 to 7. A report for channel 9 must neither add a row nor change one.
    QTest::newRow("channel 9 changes nothing")
        << "0501020C" "09" "0200" << QStringList(8, QStringLiteral("0")) << QStringList(8, QStringLiteral("0"));
    // 512 * 3.3 / 1023 = 1.65161: a full scale with a fraction must come through from the project
    // unrounded.
    QTest::newRow("full scale 3.3 at raw 512")
        << "0501020C" "02" "0200" << QStringList({"0", "0", "512", "0", "0", "0", "0", "0"})
        << QStringList({"0", "0", "1.65161", "0", "0", "0", "0", "0"});
}

void TestZemaPages::adcValues()
{
    QFETCH(QString, strReport);
    QFETCH(QStringList, lRaw);
    QFETCH(QStringList, lValues);

    BoardConsole console("FBAdcLabel0=U0\nFBAdcMaxValue0=5\nFBAdcLabel1=I1\nFBAdcMaxValue1=10\n"
                         "FBAdcMaxValue2=3.3\n");
    QVERIFY(console.isValid());
    QTableWidget *pTable = console.form().tableWidgetAdcValues;
    console.board().send(strReport);
    NORVEX_TRY_COMPARE(pTable->rowCount(), 8);
    QCOMPARE(columnTexts(pTable, 0), QStringList({"0", "1", "2", "3", "4", "5", "6", "7"}));
    QCOMPARE(columnTexts(pTable, 1), QStringList({"U0", "I1", "", "", "", "", "", ""}));
    QCOMPARE(columnTexts(pTable, 2), QStringList({"5", "10", "3.3", "0", "0", "0", "0", "0"}));
    QCOMPARE(columnTexts(pTable, 3), lRaw);
    QCOMPARE(columnTexts(pTable, 4), lValues);
    // The channel number and the computed value are results, so the user must not be able to type
    // over them.
    QVERIFY(!(pTable->item(0, 0)->flags() & Qt::ItemIsEditable));
    QVERIFY(!(pTable->item(0, 4)->flags() & Qt::ItemIsEditable));
}

void TestZemaPages::adcLabelsStayAsFirstShown()
{
    BoardConsole console("FBAdcLabel0=U0\nFBAdcMaxValue0=5\n");
    QVERIFY(console.isValid());
    QTableWidget *pTable = console.form().tableWidgetAdcValues;
    console.board().send(QStringLiteral("0501020C" "00" "03FF"));
    NORVEX_TRY_COMPARE(cellText(pTable, 0, 4), QStringLiteral("5"));
    // Remembered to tell an update in place from a rebuild: after the second reading the cell must
    // still be this very object.
    QTableWidgetItem *pLabel = pTable->item(0, 1);

    // New label and full scale from the project; the next reading updates
    // values and full scale in place, the label stays.
    {
        // The settings object lives in a block of its own because QSettings writes its changes out
        // at the latest when it is destroyed. They must be in the file before the item reads it
        // again.
        QSettings settings(console.file(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("ZemaCanObject1/FBAdcLabel0"), QStringLiteral("Volt"));
        settings.setValue(QStringLiteral("ZemaCanObject1/FBAdcMaxValue0"), 10);
    }
    console.item()->readSettings();
    // The item already has the new label here, so the old text in the table at the end comes from
    // the table and not from the item.
    QCOMPARE(console.item()->adcGetLabel(0), QStringLiteral("Volt"));
    console.board().send(QStringLiteral("0501020C" "00" "0200"));
    NORVEX_TRY_COMPARE(cellText(pTable, 0, 3), QStringLiteral("512"));
    QCOMPARE(cellText(pTable, 0, 2), QStringLiteral("10"));
    QCOMPARE(cellText(pTable, 0, 4), QStringLiteral("5.00489"));
    QCOMPARE(pTable->item(0, 1), pLabel);
    QCOMPARE(cellText(pTable, 0, 1), QStringLiteral("U0"));
}

void TestZemaPages::adcSetConfiguration()
{
    BoardConsole console;
    QVERIFY(console.isValid());
    auto &form = console.form();
    QTableWidget *pConfiguration = form.tableWidgetAdcConfiguration;
    QCOMPARE(pConfiguration->rowCount(), 8);
    pConfiguration->item(3, 1)->setText(QStringLiteral("U3"));
    pConfiguration->item(3, 2)->setText(QStringLiteral("12"));
    form.comboBoxAdcSamples->setCurrentText(QStringLiteral("500"));
    // The sample count goes out as two bytes: 500 is 01F4. The edited labels and full scales are
    // not sent; they reach the item through the project file.
    QCOMPARE(console.sentBy([&form] { form.pushButtonAdcSetConfig->click(); }), QStringList{"0501000201F4"});
    // The item took over the configuration written by the dialog.
    QCOMPARE(console.item()->adcGetLabel(3), QStringLiteral("U3"));
    QCOMPARE(console.item()->adcGetMaxValue(3), 12.0f);
}

void TestZemaPages::pwmSet_data()
{
    QTest::addColumn<QString>("strFrequency");
    QTest::addColumn<QString>("strPercent");
    QTest::addColumn<QString>("strSent");

    // The null strings mean that the fields are left as the dialog opened them: 10000 Hz is
    // 00002710 and 0 percent is 00.
    QTest::newRow("default texts") << QString() << QString() << "0A010002" "00002710" "00";
    // The frequency takes four bytes and the duty value one, in percent: 1000 is 000003E8 and 50
    // is 32.
    QTest::newRow("half duty") << "1000" << "50" << "0A010002" "000003E8" "32";
    QTest::newRow("largest frequency") << "4294967295" << "100" << "0A010002" "FFFFFFFF" "64";
    QTest::newRow("empty fields send 0") << "" << " " << "0A010002" "00000000" "00";
}

void TestZemaPages::pwmSet()
{
    QFETCH(QString, strFrequency);
    QFETCH(QString, strPercent);
    QFETCH(QString, strSent);

    BoardConsole console;
    QVERIFY(console.isValid());
    auto &form = console.form();
    QCOMPARE(form.lineEditPwmFrequency->text(), QStringLiteral("10000"));
    QCOMPARE(form.lineEditPwmRelValue->text(), QStringLiteral("0"));
    // Tests for null and not for empty, since the row with empty fields must reach setText() while
    // the row with default texts must not.
    if (!strFrequency.isNull()) {
        form.lineEditPwmFrequency->setText(strFrequency);
        form.lineEditPwmRelValue->setText(strPercent);
    }
    QCOMPARE(console.sentBy([&form] { form.pushButtonPwmSet->click(); }), QStringList{strSent});
}

void TestZemaPages::pwmShowsReports()
{
    BoardConsole console;
    QVERIFY(console.isValid());
    auto &form = console.form();
    // This report carries both values, 0000C350 for 50000 Hz and 19 for 25 percent. The one
    // further down carries the duty value alone and must leave the frequency field as it is.
    console.board().send(QStringLiteral("0A01000C" "0000C350" "19"));
    NORVEX_TRY_COMPARE(form.lineEditPwmFrequency->text(), QStringLiteral("50000"));
    QCOMPARE(form.lineEditPwmRelValue->text(), QStringLiteral("25"));
    console.board().send(QStringLiteral("0A01010C" "4B"));
    NORVEX_TRY_COMPARE(form.lineEditPwmRelValue->text(), QStringLiteral("75"));
    QCOMPARE(form.lineEditPwmFrequency->text(), QStringLiteral("50000"));
}

void TestZemaPages::typedFields_data()
{
    QTest::addColumn<QString>("strButton");
    QTest::addColumn<QStringList>("lFields");
    QTest::addColumn<QStringList>("lSent");
    QTest::addColumn<QString>("strRefused");

    // Marks a row whose request is accepted: the test then expects the telegrams and no message
    // box. In the other rows the list of telegrams is empty and the refusal text is given in full.
    const QString strNone;
    const QString strI2cSet = QStringLiteral("pushButtonI2cSetConfiguration");
    const QString strI2cSend = QStringLiteral("pushButtonI2cSendMessage");
    const QString strI2cRecv = QStringLiteral("pushButtonI2cReceiveMessage");
    const QString strPwm = QStringLiteral("pushButtonPwmSet");
    const QString strCan = QStringLiteral("pushButtonCanSendMessageSend");
    const QString strRs232Send = QStringLiteral("pushButtonRs232_1SendMessage");
    const QString strRs232Set = QStringLiteral("pushButtonRS232_1SetConfig");
    // Builds the expected telegram with the program's own encoder, so these rows check that the
    // dialog passes on identifier, length and data unchanged, not the encoding itself. The length
    // is half the number of hex digits, so 16 digits give 8 bytes.
    const auto can = [](bool bExtended, uint uId, const QString &strPayload) {
        return QStringList{
            ZemaCan::messageStart(bExtended, uId, quint8(strPayload.size() / 2), strPayload).toUpper()};
    };

    // I2C configuration: address and mask 8 bits (hex), bit rate 32, poll interval 16.
    QTest::newRow("I2C address of 9 bits") << strI2cSet << QStringList{"lineEditI2cAddress=1FF"} << QStringList()
                                           << "Address: \"1FF\" is refused; the field takes 0 to FF (hexadecimal).";
    QTest::newRow("I2C address no hex") << strI2cSet << QStringList{"lineEditI2cAddress=zz"} << QStringList()
                                        << "Address: \"zz\" is refused; the field takes 0 to FF (hexadecimal).";
    QTest::newRow("I2C mask negative") << strI2cSet << QStringList{"lineEditI2cMask=-1"} << QStringList()
                                       << "Mask: \"-1\" is refused; the field takes 0 to FF (hexadecimal).";
    // 4294967296 is 2 to the power of 32, the first value that no longer fits. Cut to 32 bits it
    // would go out as 0, so it has to be refused.
    QTest::newRow("I2C bit rate of 33 bits")
        << strI2cSet << QStringList{"lineEditI2cBitrate=4294967296"} << QStringList()
        << "Baudrate: \"4294967296\" is refused; the field takes 0 to 4294967295.";
    // The first value beyond 16 bits, which would also become 0 if it were cut.
    QTest::newRow("I2C poll interval of 17 bits")
        << strI2cSet << QStringList{"lineEditI2cPollIntervall=65536"} << QStringList()
        << "Poll Intervall: \"65536\" is refused; the field takes 0 to 65535.";
    QTest::newRow("I2C poll interval no whole number")
        << strI2cSet << QStringList{"lineEditI2cPollIntervall=1.5"} << QStringList()
        << "Poll Intervall: \"1.5\" is refused; the field takes 0 to 65535.";
    // The counterpart to the refusals: each field at its upper end except the address, whose
    // surrounding blanks and small letter are accepted and sent as 7F.
    QTest::newRow("I2C configuration in range")
        << strI2cSet
        << QStringList{"lineEditI2cAddress= 7f ", "lineEditI2cMask=FF", "lineEditI2cBitrate=4294967295",
                       "lineEditI2cPollIntervall=65535"}
        << QStringList{"020100000100007FFFFFFFFFFFFFFF", "02010001"} << strNone;

    // What the settings store of the I2C configuration the item pushes at
    // start, refused from another page: the refusal names the page.
    QTest::newRow("Ok with an I2C address of 9 bits")
        << QStringLiteral("pushButtonOk") << QStringList{"lineEditI2cAddress=100"} << QStringList()
        << "Address on the I2C page: \"100\" is refused; the field takes 0 to FF (hexadecimal).";
    QTest::newRow("ADC Set with an I2C mask of 9 bits")
        << QStringLiteral("pushButtonAdcSetConfig") << QStringList{"lineEditI2cMask=1FF"} << QStringList()
        << "Mask on the I2C page: \"1FF\" is refused; the field takes 0 to FF (hexadecimal).";
    QTest::newRow("PWM Set with an I2C bit rate of 33 bits")
        << strPwm << QStringList{"lineEditI2cBitrate=4294967296"} << QStringList()
        << "Baudrate on the I2C page: \"4294967296\" is refused; the field takes 0 to 4294967295.";
    // The same button as in the mask row above, now with the largest mask allowed. It shows that
    // the button is held back by the bad value and not by the I2C page as such.
    QTest::newRow("ADC Set") << QStringLiteral("pushButtonAdcSetConfig") << QStringList{"lineEditI2cMask=FF"}
                             << QStringList{"050100020000"} << strNone;

    // I2C messages: address 8 bits, length 8 bits, data whole hex bytes.
    QTest::newRow("I2C send") << strI2cSend << QStringList{"lineEditI2cTargetAddress=50", "lineEditI2cMessage=0a0B"}
                              << QStringList{"02010100500A0B"} << strNone;
    QTest::newRow("I2C send to address 1FF")
        << strI2cSend << QStringList{"lineEditI2cTargetAddress=1FF", "lineEditI2cMessage=01"} << QStringList()
        << "Dst Add: \"1FF\" is refused; the field takes 0 to FF (hexadecimal).";
    QTest::newRow("I2C send xyz")
        << strI2cSend << QStringList{"lineEditI2cTargetAddress=50", "lineEditI2cMessage=xyz"} << QStringList()
        << "Tx: \"xyz\" is refused; the field takes whole bytes as hexadecimal digits, two per byte, up to 65530 bytes.";
    // Three digits are all valid hex but make one and a half bytes. Sending them would mean
    // inventing or dropping a digit, so the text is refused.
    QTest::newRow("I2C send half a byte")
        << strI2cSend << QStringList{"lineEditI2cTargetAddress=50", "lineEditI2cMessage=ABC"} << QStringList()
        << "Tx: \"ABC\" is refused; the field takes whole bytes as hexadecimal digits, two per byte, up to 65530 bytes.";
    QTest::newRow("I2C receive 255 bytes") << strI2cRecv
                                           << QStringList{"lineEditI2cTargetAddress=50", "lineEditI2cRxLength=255"}
                                           << QStringList{"0201010150FF"} << strNone;
    QTest::newRow("I2C receive 300 bytes")
        << strI2cRecv << QStringList{"lineEditI2cTargetAddress=50", "lineEditI2cRxLength=300"} << QStringList()
        << "Rx Len: \"300\" is refused; the field takes 0 to 255.";
    QTest::newRow("I2C receive from address 1FF")
        << strI2cRecv << QStringList{"lineEditI2cTargetAddress=1FF", "lineEditI2cRxLength=3"} << QStringList()
        << "Dst Add: \"1FF\" is refused; the field takes 0 to FF (hexadecimal).";

    // PWM: frequency 32 bits, duty value in percent.
    QTest::newRow("PWM in range") << strPwm << QStringList{"lineEditPwmFrequency=99999", "lineEditPwmRelValue=100"}
                                  << QStringList{"0A0100020001869F64"} << strNone;
    QTest::newRow("PWM percent 300")
        << strPwm << QStringList{"lineEditPwmRelValue=300"} << QStringList()
        << "RelValue [%]: \"300\" is refused; the field takes 0 to 100.";
    // One above the limit, while the row in range uses exactly 100, so the two together pin the
    // limit down.
    QTest::newRow("PWM percent 101")
        << strPwm << QStringList{"lineEditPwmRelValue=101"} << QStringList()
        << "RelValue [%]: \"101\" is refused; the field takes 0 to 100.";
    QTest::newRow("PWM frequency 99,999,999,999")
        << strPwm << QStringList{"lineEditPwmFrequency=99999999999"} << QStringList()
        << "Frequency [Hz]: \"99999999999\" is refused; the field takes 0 to 4294967295.";
    QTest::newRow("PWM frequency no number")
        << strPwm << QStringList{"lineEditPwmFrequency=fast"} << QStringList()
        << "Frequency [Hz]: \"fast\" is refused; the field takes 0 to 4294967295.";

    // CAN: an identifier of 11 bits (29 extended), up to 8 whole hex bytes.
    QTest::newRow("CAN 8 bytes to 7FF") << strCan
                                        << QStringList{"lineEditCanSendMessageID=7FF",
                                                       "lineEditCanSendMessagePayload=1122334455667788"}
                                        << can(false, 0x7FF, "1122334455667788") << strNone;
    QTest::newRow("CAN extended 1FFFFFFF")
        << strCan
        << QStringList{"checkBoxCanSendMessageExtendend=1", "lineEditCanSendMessageID=1FFFFFFF",
                       "lineEditCanSendMessagePayload=00"}
        << can(true, 0x1FFFFFFF, "00") << strNone;
    // Nothing typed is a valid message: identifier 0 with no data bytes.
    QTest::newRow("CAN empty id and payload") << strCan << QStringList() << can(false, 0, QString()) << strNone;
    // 7FF is the largest number of 11 bits, so 800 is the first one too large. It would fit an
    // extended identifier, but the box is not checked, and the dialog must not switch the format
    // by itself.
    QTest::newRow("CAN id 800 not extended")
        << strCan << QStringList{"lineEditCanSendMessageID=800"} << QStringList()
        << "ID: \"800\" is refused; the field takes 0 to 7FF (hexadecimal).";
    // With the box checked the same field has a wider range and is named "Extended ID" in the
    // refusal; 20000000 is the first value beyond 29 bits.
    QTest::newRow("CAN extended id 20000000")
        << strCan << QStringList{"checkBoxCanSendMessageExtendend=1", "lineEditCanSendMessageID=20000000"}
        << QStringList() << "Extended ID: \"20000000\" is refused; the field takes 0 to 1FFFFFFF (hexadecimal).";
    QTest::newRow("CAN id no number") << strCan << QStringList{"lineEditCanSendMessageID=xyz"} << QStringList()
                                      << "ID: \"xyz\" is refused; the field takes 0 to 7FF (hexadecimal).";
    QTest::newRow("CAN payload zz")
        << strCan << QStringList{"lineEditCanSendMessageID=10", "lineEditCanSendMessagePayload=zz"} << QStringList()
        << "Payload: \"zz\" is refused; the field takes whole bytes as hexadecimal digits, two per byte, up to 8 bytes.";
    QTest::newRow("CAN payload half a byte")
        << strCan << QStringList{"lineEditCanSendMessageID=10", "lineEditCanSendMessagePayload=ABC"} << QStringList()
        << "Payload: \"ABC\" is refused; the field takes whole bytes as hexadecimal digits, two per byte, up to 8 bytes.";
    QTest::newRow("CAN payload of 9 bytes")
        << strCan << QStringList{"lineEditCanSendMessagePayload=112233445566778899"} << QStringList()
        << "Payload: \"112233445566778899\" is refused; the field takes whole bytes as hexadecimal digits, two per "
           "byte, up to 8 bytes.";

    // RS232: one byte per character; the channel's bit rate 32 bits.
    QTest::newRow("RS232 Latin-1 text") << strRs232Send << QStringList{"lineEditRs232_1Message=A\u00e9"}
                                        << QStringList{"0401010041E90D0A"} << strNone;
    // The euro sign has the code 20AC, which does not fit one byte. The text is refused as a whole
    // and not sent with a replacement character.
    QTest::newRow("RS232 text beyond Latin-1")
        << strRs232Send << QStringList{"lineEditRs232_1Message=5 \u20ac"} << QStringList()
        << "Send: \"5 \u20ac\" is refused; the field takes characters of one byte each (Latin-1), up to 32767 bytes.";
    // The expected telegram comes from a fresh channel setting in which the bit rate alone is
    // changed. The row therefore also relies on the panel showing the default of every other
    // setting.
    ZemaRs232 channel57600;
    channel57600.m_channel1.uBaudRate = 57600;
    QTest::newRow("RS232 bit rate in range") << strRs232Set << QStringList{"baudRate1=57600"}
                                             << QStringList{channel57600.initSetStored(1).toUpper()} << strNone;
    QTest::newRow("RS232 bit rate of 37 bits")
        << strRs232Set << QStringList{"baudRate1=99999999999"} << QStringList()
        << "Baudrate: \"99999999999\" is refused; the field takes 0 to 4294967295.";
}

// Each typed field sends exactly what it holds, or it is refused by name with
// its range in one warning, and nothing at all is sent.
void TestZemaPages::typedFields()
{
    QFETCH(QString, strButton);
    QFETCH(QStringList, lFields);
    QFETCH(QStringList, lSent);
    QFETCH(QString, strRefused);

    BoardConsole console("FBI2cMode=Master\n");
    QVERIFY(console.isValid());
    ConfigureComDeviceZemaCan *pDialog = console.dialog();
    // std::as_const keeps the loop from detaching the list, which is not modified here.
    for (const QString &strField : std::as_const(lFields)) {
        const QString strName = strField.section(u'=', 0, 0);
        // Takes everything after the first equals sign, blanks included, so " 7f " reaches the
        // field exactly as the data row has it.
        const QString strValue = strField.section(u'=', 1);
        // Not an object name but a shorthand of the data rows: the bit rate field is reached
        // through the panel of channel 1.
        if (strName == QLatin1String("baudRate1")) {
            QVERIFY(pDialog->rs232Panel1());
            pDialog->rs232Panel1()->form().lineEditBaudrate->setText(strValue);
        } else if (auto *pBox = pDialog->findChild<QCheckBox *>(strName)) {
            pBox->setChecked(strValue == QLatin1String("1"));
        } else {
            auto *pEdit = pDialog->findChild<QLineEdit *>(strName);
            QVERIFY2(pEdit, qPrintable(strName));
            pEdit->setText(strValue);
        }
    }
    auto *pButton = pDialog->findChild<QPushButton *>(strButton);
    QVERIFY2(pButton, qPrintable(strButton));
    // Read after the fields are filled and just before the click, so any later difference in the
    // file comes from the button.
    const QByteArray baStoredBefore = readFileBytes(console.file());
    // Has to exist before the click, since it takes the message boxes the dialog raises and lets
    // the test count them.
    MsgBoxAnswers boxes;
    QCOMPARE(console.sentBy([pButton] { pButton->click(); }), lSent);
    if (strRefused.isEmpty()) {
        QCOMPARE(boxes.boxes().size(), 0);
        return;
    }
    // One warning per request, however many fields it may have to name.
    QCOMPARE(boxes.boxes().size(), 1);
    QCOMPARE(boxes.boxes().first().eKind, MsgBox::Warning);
    // The box text has several lines. Splitting it demands the refusal as one complete line, where
    // a search in the whole text would also accept it as part of a longer one.
    QVERIFY2(boxes.boxes().first().strText.split(u'\n').contains(strRefused),
             qPrintable(boxes.boxes().first().strText));
    // A refused request stores nothing either.
    QCOMPARE(readFileBytes(console.file()), baStoredBefore);
}

// A dialog whose item is no board item leaves its pages alone.
void TestZemaPages::slotsNeedBoardItem()
{
    // A project whose item is of another type, so the dialog's cast to a board item yields
    // nothing.
    ProjectFixture fixture("[ConfigItem1]\nItemType=LogViewerObject\nTitle=Log\nItemName=LogViewer1\n");
    ConfigItem *pOther = fixture.view()->m_lConfigItems.value(0);
    QVERIFY(pOther);
    ConfigureComDeviceZemaCan dialog(fixture.file(), QStringLiteral("ConfigItem1"), pOther);
    auto &form = dialog.form();
    dialog.slotShowGpioConfiguration();
    dialog.slotShowGpioStates(true);
    dialog.slotShowLeds();
    dialog.slotShowAdcValues();
    dialog.slotShowPwmValue();
    dialog.slotI2cMessageReceived(QStringLiteral("50AA"));
    dialog.slotI2cShowConfiguration();
    // The null lamp adds to the check: neither the missing board item nor the missing lamp may be
    // dereferenced.
    dialog.slotGpioStateClicked(nullptr);
    dialog.slotActivateLedClicked(nullptr);
    // The buttons are clicked too, because their handlers build requests and would need the item
    // to send them.
    for (QPushButton *pButton : {form.pushButtonI2cSetConfiguration, form.pushButtonI2cSendMessage,
                                 form.pushButtonI2cReceiveMessage, form.pushButtonAdcSetConfig, form.pushButtonPwmSet})
        pButton->click();
    QCOMPARE(form.tableWidgetGpioConfiguration->rowCount(), 0);
    QCOMPARE(form.tableWidgetGpioStates->rowCount(), 0);
    QCOMPARE(form.tableWidgetLeds->rowCount(), 0);
    QCOMPARE(form.tableWidgetAdcValues->rowCount(), 0);
    QCOMPARE(form.lineEditPwmFrequency->text(), QStringLiteral("10000"));
    QVERIFY(form.lineEditI2cMessageReceived->text().isEmpty());
}

void TestZemaPages::screenshots()
{
    BoardConsole console("FBI2cMode=Master\nFBAdcLabel0=U0\nFBAdcMaxValue0=5\nFBAdcLabel1=I1\nFBAdcMaxValue1=2\n");
    QVERIFY(console.isValid());
    auto &form = console.form();
    console.board().send(fblocksOn({0x0101, 0x0105, 0x0201, 0x0501, 0x0601, 0x0A01}));
    console.board().send(portFunctions(1, {2, 2, 0, 1, 0, 0, 2, 2}));
    // Port 5 gives six codes for its six pins; portFunctions() fills the two remaining bytes with
    // 0.
    console.board().send(portFunctions(5, {0, 0, 2, 2, 1, 1}));
    console.board().send(portState(1, 0xC5));
    console.board().send(portState(5, 0x0C));
    console.board().send(QStringLiteral("0601000C55"));
    console.board().send(QStringLiteral("0201000C" "01" "01" "00" "50" "00" "000186A0" "0064"));
    console.board().send(QStringLiteral("0201010C50AABBCC"));
    console.board().send(QStringLiteral("0501010C" "03FF" "0200" "0000" "0100" "0000" "0000" "0000" "0000"));
    console.board().send(QStringLiteral("0A01000C" "00002710" "32"));
    // This report was sent last and reports are handled in order, so once its value is shown the
    // earlier ones have been handled too.
    NORVEX_TRY_COMPARE(form.lineEditPwmRelValue->text(), QStringLiteral("50"));
    NORVEX_TRY_COMPARE(cellText(form.tableWidgetGpioStates, 1, 1), QStringLiteral("0C"));
    // The I2C configuration fields are filled by this call and not by the report itself, so it
    // must come after the waits.
    console.dialog()->slotI2cShowConfiguration();
    form.lineEditI2cTargetAddress->setText(QStringLiteral("50"));
    form.lineEditI2cMessage->setText(QStringLiteral("0102"));
    form.lineEditI2cRxLength->setText(QStringLiteral("3"));
    console.dialog()->resize(800, 980);

    const QList<QPair<QWidget *, QString>> lPages = {
        {form.pageGpio, "gpio-configuration"}, {form.pageGpio, "gpio-state"}, {form.pageLed, "led"},
        {form.pageI2c, "i2c"},                 {form.pageAdc, "adc-values"},  {form.pagePwm, "pwm"}};
    for (const auto &page : lPages) {
        form.toolBox->setCurrentWidget(page.first);
        // The GPIO page appears twice in the list, once per tab, and the file name decides which
        // tab is in front.
        form.tabWidget_2->setCurrentIndex(page.second == QLatin1String("gpio-state") ? 1 : 0);
        form.tabWidgetAdc->setCurrentIndex(1);
        // Lets the page change and the new layout take effect before the picture is taken.
        QCoreApplication::processEvents();
        const QImage image = console.dialog()->grab().toImage();
        QVERIFY(!image.isNull());
        QVERIFY(image.save(screenshotFile(QStringLiteral("zemapages-%1.png").arg(page.second))));
    }
}

// The warning of a refused request over the console, as the user sees it.
void TestZemaPages::refusalScreenshot()
{
    BoardConsole console;
    QVERIFY(console.isValid());
    auto &form = console.form();
    console.dialog()->resize(800, 700);
    console.dialog()->show();
    form.toolBox->setCurrentWidget(form.pagePwm);
    // Two bad fields at once, to show that a single box names both, each on a line of its own.
    form.lineEditPwmFrequency->setText(QStringLiteral("99999999999"));
    form.lineEditPwmRelValue->setText(QStringLiteral("300"));
    QString strShown;
    // The hook stands in for the modal box, which would wait for a user. It shows a box of its own
    // without exec(), takes the pictures and answers Ok, so the click returns.
    const MsgBox::Hook previous = MsgBox::setHook(
        [&](MsgBox::Kind, const QString &strTitle, const QString &strText, QMessageBox::StandardButtons buttons) {
            QMessageBox box(QMessageBox::Warning, strTitle, strText, buttons, console.dialog());
            box.show();
            QCoreApplication::processEvents();
            // Doubles as the success flag: if a picture cannot be saved the text is overwritten,
            // and the comparison at the end fails with that message.
            strShown = strText;
            if (!box.grab().save(screenshotFile(QStringLiteral("zemapages-refused-box.png"))))
                strShown = QStringLiteral("no picture");
            QPixmap pixmap = console.dialog()->grab();
            QPainter painter(&pixmap);
            // grab() renders the dialog alone, and the box is a window of its own, so its picture
            // is painted into the middle to show both together.
            painter.drawPixmap((pixmap.width() - box.width()) / 2, (pixmap.height() - box.height()) / 2, box.grab());
            // Painting has to be finished before the pixmap is saved.
            painter.end();
            if (!pixmap.save(screenshotFile(QStringLiteral("zemapages-refused.png"))))
                strShown = QStringLiteral("no picture");
            return QMessageBox::Ok;
        });
    const QStringList lSent = console.sentBy([&form] { form.pushButtonPwmSet->click(); });
    // Restored before the comparisons, which leave the function when they fail. The hook refers to
    // local variables by reference and must not be called after they are gone.
    MsgBox::setHook(previous);
    QCOMPARE(lSent, QStringList());
    QCOMPARE(strShown, QStringLiteral("Nothing was sent.\n"
                                      "Frequency [Hz]: \"99999999999\" is refused; the field takes 0 to 4294967295.\n"
                                      "RelValue [%]: \"300\" is refused; the field takes 0 to 100."));
}

// Supplies main() with the application object the widgets need. The include after it brings in the
// moc output, which a Q_OBJECT class declared in a .cpp file requires in that same file.
QTEST_MAIN(TestZemaPages)
#include "tst_zemapages.moc"
