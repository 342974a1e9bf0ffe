// The I/O board's configuration dialog and service console: the settings it
// writes and reads back, Ok and Cancel, and, against the board stand-in on a
// pty, the function-block page and the RS232, CAN and firmware pages, each
// control with the telegram it sends and each report with what it shows.
// Every page is also drawn to a picture.

#include "boardfixture.h"
#include "hexfiles.h"

#include "common/boardstandin.h"
#include "common/chooseranswers.h"
#include "common/deadline.h"
#include "common/modaldialog.h"
#include "common/msgboxanswers.h"
#include "common/ptypair.h"
#include "common/screenshots.h"
#include "common/testfiles.h"
#include "deviceitems/configurecomdevicers232.h"
#include "deviceitems/configurecomdeviceusb.h"
#include "zema/configitemzemacan.h"
#include "zema/configurecomdevicezemacan.h"
#include "zema/registerzema.h"
#include "zema/zemacan.h"
#include "zema/zemacontrol.h"
#include "zema/zemaflash.h"
#include "zema/zemars232.h"

#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

namespace {

// QList::value(0) gives a null pointer for an empty view and the cast gives null for an item of
// another class, so the result is null unless the first item of the project is the board. The
// projects used here name the board as their first item.
ConfigItemZemaCan *boardItem(const ProjectFixture &fixture)
{
    return qobject_cast<ConfigItemZemaCan *>(fixture.view()->m_lConfigItems.value(0));
}

// The item's console as the item's Configure action opens it.
ConfigureComDeviceZemaCan *openConsole(ConfigItemZemaCan *pItem)
{
    // A null item is passed on as a null console, so a test that checks just the console also
    // stops on a missing item.
    if (!pItem)
        return nullptr;
    // The action runs before the dialog is fetched, and it returns with the console open, so the
    // tests go on to drive the form themselves. The cast gives null if the item's dialog is of
    // another class.
    pItem->slotConfigure();
    return qobject_cast<ConfigureComDeviceZemaCan *>(pItem->featureDialog());
}

// Reads the key through a QSettings object made for the call. An absent key comes back as an
// invalid QVariant, whose toString() is empty, so a test for the presence or absence of a key asks
// isValid() instead of comparing text.
QVariant storedValue(const QString &strFile, const QString &strGroup, const QString &strKey)
{
    QSettings settings(strFile, QSettings::IniFormat);
    return settings.value(strGroup + QLatin1Char('/') + strKey);
}

// The position in the returned list is the index in the tool box; pageEnabled() relies on this to
// turn a title back into a page index.
QStringList pageTitles(const QToolBox *pToolBox)
{
    QStringList l;
    for (int i = 0; i < pToolBox->count(); ++i)
        l.append(pToolBox->itemText(i));
    return l;
}

// What the console shows of its device type: the type, the pages (a greyed one
// in brackets, the open one marked) and the link panels with what they are set to.
QStringList typePages(ConfigureComDeviceZemaCan *pConsole)
{
    // The result is a snapshot made to be compared as a whole: reopenedAfterCancelledTypeChange()
    // takes one at the first showing and expects an equal list after the cancelled change.
    const QToolBox *pToolBox = pConsole->form().toolBox;
    QStringList lPages;
    for (int i = 0; i < pToolBox->count(); ++i) {
        // A greyed CAN page reads "(CAN)". The mark of the open page is added after the bracket,
        // so the same page greyed and open would read "(CAN)*".
        QString strPage = pToolBox->isItemEnabled(i) ? pToolBox->itemText(i)
                                                      : QLatin1Char('(') + pToolBox->itemText(i) + QLatin1Char(')');
        if (i == pToolBox->currentIndex())
            strPage += QLatin1Char('*');
        lPages.append(strPage);
    }
    // The type and the joined pages are the first two entries, and the panels follow in a fixed
    // order, each one only if it exists. A panel that appears or goes therefore changes the length
    // of the list, and a changed setting changes one entry.
    QStringList l{pConsole->form().comboBoxDeviceType->currentText(), lPages.join(u',')};
    // isHidden() tells whether the panel itself was hidden. isVisible() would also be false for a
    // panel on a page that is just not the open one, and the snapshot would then mix the two
    // cases.
    const auto shown = [](const QWidget *pPanel) { return pPanel->isHidden() ? QStringLiteral(" hidden") : QString(); };
    // The product id is written as four hexadecimal digits with leading zeros, so 0x0816 gives
    // "usb 0816".
    if (const ConfigureComDeviceUsb *pUsb = pConsole->usbPanel())
        l << QStringLiteral("usb %1").arg(pUsb->m_uFilterProductID, 4, 16, QLatin1Char('0')) + shown(pUsb);
    if (ConfigureComDeviceRs232 *pLink = pConsole->serialLinkPanel())
        l << QStringLiteral("serial link ") + pLink->form().lineEditDeviceName->text() + shown(pLink);
    if (ConfigureComDeviceRs232 *pChannel = pConsole->rs232Panel1())
        l << QStringLiteral("channel 1 ") + pChannel->form().lineEditBaudrate->text() + shown(pChannel);
    if (ConfigureComDeviceRs232 *pChannel = pConsole->rs232Panel2())
        l << QStringLiteral("channel 2 ") + pChannel->form().lineEditBaudrate->text() + shown(pChannel);
    return l;
}

// Before a picture: the layouts done, and a page the tool box removed gone
// (it goes by a deferred delete).
void settle()
{
    // Two calls are needed: the first delivers the layout requests and other posted events, but
    // may leave deferred deletes until control returns to the event loop. Naming the event type in
    // the second call carries them out here, before the picture is taken.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A title that the tool box does not have gives index -1, for which QToolBox answers false, the
// same answer as for a greyed page.
bool pageEnabled(const QToolBox *pToolBox, const QString &strTitle)
{
    return pToolBox->isItemEnabled(int(pageTitles(pToolBox).indexOf(strTitle)));
}

QStringList headers(const QTableWidget *pTable)
{
    QStringList l;
    // A column without a header item gives an empty string instead of being left out, so the list
    // has one entry for each column and a comparison also checks the number of columns.
    for (int i = 0; i < pTable->columnCount(); ++i)
        l.append(pTable->horizontalHeaderItem(i) ? pTable->horizontalHeaderItem(i)->text() : QString());
    return l;
}

// A press and release on the check indicator of a table cell, as a user clicks it.
void clickCheckIndicator(QTableWidget *pTable, QTableWidgetItem *pCell)
{
    // The place of the check box inside a cell depends on the style, so the style is asked for it
    // instead of using a fixed offset. The option must carry the cell's rectangle and the check
    // indicator feature, otherwise the style has no indicator to place.
    QStyleOptionViewItem option;
    option.initFrom(pTable->viewport());
    option.rect = pTable->visualItemRect(pCell);
    option.features = QStyleOptionViewItem::HasCheckIndicator;
    const QRect rect = pTable->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, pTable);
    // visualItemRect() is in viewport coordinates and the indicator's rectangle was worked out
    // from it, so the click goes to the viewport and not to the table.
    QTest::mouseClick(pTable->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
}

// "Board" on the stand-in's pty with the given device group.
struct Rig
{
    // The extra keys are lines of the project file and follow straight after the text of
    // serialBoard(), so they fall into the same group. Each one brings its own newline, as in
    // "FBCanBaudRate=250\n".
    explicit Rig(const QByteArray &baExtraKeys = QByteArray())
        : board(pty)
        , fixture(boardProject(serialBoard(pty) + baExtraKeys))
    {
    }
    // The order of these members matters. The board and the project are both built from the pty,
    // so it has to be declared first; destruction runs the other way round, so the worker goes
    // before the project, and the pty goes last.
    PtyPair pty;
    BoardStandIn board;
    ProjectFixture fixture;
    // Empty until setUp() opens it. tearDown() closes it but leaves the deletion to the Rig.
    std::unique_ptr<ComObject> pWorker;
    // This pointer and the console's are filled in by setUp() and are not deleted by the Rig; they
    // stay null if setUp() gives up before reaching them.
    ConfigItemZemaCan *pItem = nullptr;
    ConfigureComDeviceZemaCan *pConsole = nullptr;
    // What reached the board while the console opened, up to a marker request.
    QStringList lOpening;
};

// Shows the page and tab that hold the widget, so that it can take the focus.
void showPageOf(ConfigureComDeviceZemaCan *pConsole, QWidget *pWidget)
{
    // The tool box page comes first, then the tabs. A widget that lies on no page and no tab
    // leaves everything as it is.
    Ui::ConfigureComDeviceZemaCanClass &ui = pConsole->form();
    for (int i = 0; i < ui.toolBox->count(); ++i) {
        if (ui.toolBox->widget(i)->isAncestorOf(pWidget))
            ui.toolBox->setCurrentIndex(i);
    }
    // Each tab widget in the console is looked at by itself and is switched only if one of its
    // tabs holds the wanted widget. Nested tab widgets are thus opened at each level, and the
    // unrelated ones keep their tab.
    for (QTabWidget *pTabs : pConsole->findChildren<QTabWidget *>()) {
        for (int i = 0; i < pTabs->count(); ++i) {
            if (pTabs->widget(i)->isAncestorOf(pWidget))
                pTabs->setCurrentIndex(i);
        }
    }
}

// The console shown and active, as a window manager leaves it for the user.
bool activate(ConfigureComDeviceZemaCan *pConsole)
{
    // The window has to be shown before it can be made active, and activation may come later,
    // hence the wait. Tests that read QApplication::focusWidget() need this, since it names a
    // widget only while a window of the application is active.
    pConsole->show();
    QApplication::setActiveWindow(pConsole);
    return QTest::qWaitForWindowActive(pConsole);
}

// The console with its box over it as the user sees them: the screen where
// there is one to grab (under X), else the two windows drawn one on the other.
bool saveWithBox(QWidget *pConsole, QMessageBox *pBox, const QString &strName)
{
    // Lets the box be laid out and painted first; it has only just opened when the picture is
    // taken.
    QCoreApplication::processEvents();
    // The united rectangle also covers a box that reaches beyond the edge of the console.
    QRect rect = pConsole->frameGeometry().united(pBox->frameGeometry());
    QPixmap pixmap = QGuiApplication::platformName() == QLatin1String("xcb")
        ? pConsole->screen()->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height())
        : QPixmap();
    // This is reached on platforms other than X, where no grab was tried, and also when the grab
    // under X gave nothing.
    if (pixmap.isNull()) {
        pixmap = pConsole->grab();
        QPainter painter(&pixmap);
        // The box is centred on the console: a box 300 wide on a console 760 wide starts at (760 -
        // 300) / 2 = 230.
        painter.drawPixmap((pixmap.width() - pBox->width()) / 2, (pixmap.height() - pBox->height()) / 2, pBox->grab());
    }
    return pixmap.save(screenshotFile(strName));
}

// What reached the board up to a marker request, which is left out.
QStringList sentUpToMarker(Rig &rig)
{
    // The marker is a request that is sent last. Once the board has it, the telegrams sent before
    // it have arrived too, so an empty result shows that nothing was sent, without waiting for a
    // fixed time. This relies on the board receiving telegrams in the order in which they were
    // sent.
    rig.pItem->FBCan_Modes_Get();
    // The failure is returned as a list entry, so a caller that compares with an expected list
    // fails and the output says why.
    if (!rig.board.waitFor(ZemaCan::modesGet().toUpper()))
        return {QStringLiteral("no marker")};
    QStringList l = rig.board.received();
    // The wait ended on the marker, so it is the last entry. Clearing the record afterwards lets
    // the next call start from nothing; refusalsNamedFocusKept() calls this twice in a row.
    l.removeLast();
    rig.board.clearReceived();
    return l;
}

// The start sequence's answers: version 1.2.7.3, serial "A1", PD0..8 and CAN
// on, PB0..7 and I2C off.
void answerStart(BoardStandIn &board)
{
    board.answer(QStringLiteral("0001010001"), {QStringLiteral("0001010C01")});
    board.answer(QStringLiteral("00010301"), {QStringLiteral("0001030C00000102000703")});
    // After the header 0001060C the serial number comes as 16-bit characters, low byte first: 4100
    // is "A" and 3100 is "1".
    board.answer(QStringLiteral("00010601"), {QStringLiteral("0001060C41003100")});
    // After the header 0001020C come groups of three bytes: block, instance and state. 010101 is
    // PD0..8 on, 010200 is PB0..7 off, 020100 is I2C off and 090101 is CAN on. The first two
    // numbers are the FBlockID and InstID columns of the function-block table.
    board.answer(QStringLiteral("00010201"), {QStringLiteral("0001020C010101010200020100090101")});
}

} // namespace

// Qt Test runs the private slots in the order of their declaration, and feeds a test from the slot
// of the same name with _data, one run for each row. setUp() and tearDown() are plain methods, not
// slots: a test that needs a board calls them with its own Rig, while the settings tests work on a
// project file alone.
class TestZemaConsole : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void newItemDefaultsAndFirstOk();
    void storedSettingsShownAndWrittenBack_data();
    void storedSettingsShownAndWrittenBack();
    void deviceKindKept_data();
    void deviceKindKept();
    void okWritesCancelDiscards();
    void reopenedAfterCancelledTypeChange_data();
    void reopenedAfterCancelledTypeChange();
    void followsRenamedProject();

    void functionBlockPage();
    void rs232Send_data();
    void rs232Send();
    void rs232SetReceiveAndShow();
    void canControls_data();
    void canControls();
    void canReportsShownWithoutRequests_data();
    void canReportsShownWithoutRequests();
    void canDatabaseChosenRelative();
    void firmwareButtons();
    void flashWithProgress();
    void flashFailurePartWayReported_data();
    void refusalsNamedFocusKept_data();
    void refusalsNamedFocusKept();
    void strayReturnIsOk_data();
    void strayReturnIsOk();
    void flashFileNotLoaded_data();
    void flashFileNotLoaded();
    void flashFailurePartWayReported();

    void pagePictures();

private:
    bool setUp(Rig &rig, bool bStart);
    void tearDown(Rig &rig);
};

void TestZemaConsole::initTestCase()
{
    // Done once before the first test, because each test builds its project fixture afterwards and
    // the projects name their items by type.
    RecordingItem::registerAll();
    registerZema();
}

void TestZemaConsole::cleanup()
{
    // Qt Test calls this after each test and each data row, also after one that failed. The list
    // is global, so handles left by one run would otherwise still be there for the next.
    g_lThreadObjectHandles.clear();
}

// Brings the Rig to an open console on a connected board, with an empty record of received
// telegrams. Each false return leaves the Rig half built, so callers check the result with QVERIFY
// before they use the item or the console.
bool TestZemaConsole::setUp(Rig &rig, bool bStart)
{
    if (!rig.pty.isValid())
        return false;
    rig.pItem = boardItem(rig.fixture);
    rig.pWorker = openBoardWorker(rig.fixture);
    if (!rig.pItem || !rig.pWorker)
        return false;
    // The items are connected before the optional start, so that the start's requests have a way
    // to the board.
    rig.fixture.view()->connectConfigItems();
    retryOnlyWhenSilent(rig.pItem);
    if (bStart) {
        answerStart(rig.board);
        rig.fixture.view()->startDevice();
        // The start counts as done when this request has reached the board. A sequence that stops
        // earlier makes the set-up fail here and not later in a test that has nothing to do with
        // it.
        if (!rig.board.waitFor(QStringLiteral("09010801")))
            return false;
    }
    // Drops what the start sequence sent, so that lOpening holds only what the opening of the
    // console itself causes.
    rig.board.clearReceived();
    rig.pConsole = openConsole(rig.pItem);
    if (!rig.pConsole)
        return false;
    // The same marker idea as in sentUpToMarker(), but here the marker stays in the list: a
    // console that asks nothing on opening leaves exactly one modes request in lOpening.
    rig.pItem->FBCan_Modes_Get();
    if (!rig.board.waitFor(ZemaCan::modesGet().toUpper()))
        return false;
    // The copy is taken before the record is cleared. From here on, received() holds only what the
    // test's own actions cause, which is why tests can compare the whole list.
    rig.lOpening = rig.board.received();
    rig.board.clearReceived();
    return true;
}

void TestZemaConsole::tearDown(Rig &rig)
{
    // The items are disconnected while the worker still exists, then the worker is closed. The
    // worker is used without a check, so this belongs after a setUp() that returned true.
    rig.fixture.view()->disconnectConfigItems();
    rig.pWorker->close();
}

// ----------------------------------------------------------------- settings

void TestZemaConsole::newItemDefaultsAndFirstOk()
{
    // The project has only the item's own group: no ItemName and no device group. What the form
    // shows is therefore its defaults, and what the file holds in a device group later on was put
    // there by Ok.
    ProjectFixture fixture("[ConfigItem1]\nItemType=ZemaCanObject\nTitle=Board\n");
    ConfigItemZemaCan *pItem = boardItem(fixture);
    ConfigureComDeviceZemaCan *pConsole = openConsole(pItem);
    QVERIFY(pConsole);
    Ui::ConfigureComDeviceZemaCanClass &ui = pConsole->form();

    QCOMPARE(ui.comboBoxDeviceType->currentText(), QStringLiteral("unknown"));
    QCOMPARE(ui.lineEditAliasName->text(), QStringLiteral("Board"));
    QCOMPARE(ui.toolBox->itemText(ui.toolBox->currentIndex()), QStringLiteral("Select Device"));
    QVERIFY(ui.toolBox->currentWidget()->findChild<QLabel *>()->text() == QStringLiteral("Please select a device type"));
    // The placeholder page must be there once; a second one would mean that building the form and
    // loading the settings had both added it.
    QCOMPARE(pageTitles(ui.toolBox).count(QStringLiteral("Select Device")), 1);
    QCoreApplication::sendPostedEvents();
    QVERIFY(pConsole->grab().save(screenshotFile(QStringLiteral("zemaconsole-select-device.png"))));
    QVERIFY(ui.radioButtonSpy->isChecked());
    QCOMPARE(ui.comboBoxCanBaudRate->currentText(), QStringLiteral("100"));
    QCOMPARE(ui.comboBoxAdcSamples->currentText(), QStringLiteral("0"));
    QVERIFY(!ui.checkBoxCanModeRx->isChecked() && !ui.checkBoxCanModeTx->isChecked());
    QVERIFY(!ui.pushButtonCanSendMessageSelectFromDB->isVisibleTo(pConsole));
    QCOMPARE(ui.tableWidgetAdcConfiguration->rowCount(), 8);
    // The rows are the channels 0 to 7. Column 0 is the fixed channel number, column 1 the label,
    // column 2 the maximum value, and column 3 a check box set into the cell as a widget, hence
    // cellWidget() in place of item().
    for (int i = 0; i < 8; ++i) {
        QCOMPARE(ui.tableWidgetAdcConfiguration->item(i, 0)->text(), QString::number(i));
        QVERIFY(!(ui.tableWidgetAdcConfiguration->item(i, 0)->flags() & Qt::ItemIsEditable));
        QCOMPARE(ui.tableWidgetAdcConfiguration->item(i, 1)->text(), QString());
        QCOMPARE(ui.tableWidgetAdcConfiguration->item(i, 2)->text(), QString());
        QVERIFY(!qobject_cast<QCheckBox *>(ui.tableWidgetAdcConfiguration->cellWidget(i, 3))->isChecked());
    }
    QCOMPARE(headers(ui.tableWidgetFunctionBlocks),
             QStringList({"Function Block", "FBlockID", "InstID", "Is active", "Will block FBlock", "Is blocked by"}));
    QCOMPARE(headers(ui.tableWidgetGpioStates), QStringList({"GPIO", "Hex", "7", "6", "5", "4", "3", "2", "1", "0"}));
    QCOMPARE(headers(ui.tableWidgetAdcValues), QStringList({"Channel", "Label", "MaxValue", "RawValue", "Value"}));
    QCOMPARE(headers(ui.tableWidgetLeds), QStringList({"LED", "Mode", "Parameter", "IO"}));

    // The form's limits and initial values.
    QCOMPARE(ui.lineEditFound->maxLength(), 13);
    QCOMPARE(ui.lineEditReplace->maxLength(), 13);
    QVERIFY(ui.lineEditFound->isReadOnly() && ui.lineEditInstalledVersion->isReadOnly()
            && ui.lineEditFileVersion->isReadOnly() && !ui.lineEditReplace->isReadOnly());
    QCOMPARE(ui.lineEditPwmFrequency->text(), QStringLiteral("10000"));
    QVERIFY(!ui.radioButtonEclOemDaimler->isEnabled());

    // Ok names the device group and writes the link keys.
    ui.pushButtonOk->click();
    QCOMPARE(pConsole->result(), int(QDialog::Accepted));
    QVERIFY(!pConsole->isVisible());
    const QString strFile = fixture.file();
    // The item had no device group, so Ok has to choose a name and store it in the item's group.
    // The keys below are then read from the group of that name.
    QCOMPARE(storedValue(strFile, "ConfigItem1", "ItemName").toString(), QStringLiteral("ComDevice1"));
    // The expected values are compared as text, because an INI file gives strings back: true is
    // read as "true" and 129 as "129".
    const QList<QPair<QString, QVariant>> lExpected = {
        {"DeviceType", "unknown"},   {"BinaryMode", true},          {"RunLengthEncodedMode", true},
        {"ByteStuffingMode", true},  {"LineMode", false},           {"LineDelimiterReceive", "FC"},
        {"LineDelimiterSend", "FDFE"}, {"OpenMode", "ReadWrite"},   {"MetaDataReceive", ""},
        {"CreateTimeStamp", true},   {"TimeStampFormat", "yyyy.MM.dd hh:mm:ss.zzz"},
        {"AppendMessages", true},    {"MaxMessagesSizeTx", 64},     {"Configuration", 1},
        {"Interface", 0},            {"ReadEndpoint", 129},         {"WriteEndpoint", 2},
        {"FBI2cMode", "Spy"},        {"FBCanBaudRate", 100},        {"FBCanTxRxModes", 0},
        {"FBAdcSampleTime", "0"}};
    for (const auto &key : lExpected)
        QCOMPARE(storedValue(strFile, "ComDevice1", key.first).toString(), key.second.toString());
}

void TestZemaConsole::storedSettingsShownAndWrittenBack_data()
{
    // A row stores one key, says where in the form it shows and with what text, and gives the
    // key's value after saving. The widget is normally an object name; "modes", "i2cMode" and the
    // names starting with "adc" are codes which the test resolves itself, as they stand for
    // several widgets or a table cell.
    QTest::addColumn<QByteArray>("baKeys");
    QTest::addColumn<QString>("strWidget");
    QTest::addColumn<QString>("strShown");
    QTest::addColumn<QString>("strKey");
    QTest::addColumn<QString>("strWritten");

    // The two CAN modes share one number: 256 for Tx and 1 for Rx, so 257 ticks both boxes. The
    // next two rows set one part each and so catch the two being swapped.
    QTest::newRow("both CAN modes") << QByteArray("FBCanTxRxModes=257") << "modes" << "Tx Rx" << "FBCanTxRxModes" << "257";
    QTest::newRow("CAN echo Tx only") << QByteArray("FBCanTxRxModes=256") << "modes" << "Tx" << "FBCanTxRxModes" << "256";
    QTest::newRow("CAN receive all only") << QByteArray("FBCanTxRxModes=1") << "modes" << "Rx" << "FBCanTxRxModes" << "1";
    // The file holds the address as a decimal number, while the field shows two hexadecimal
    // digits: 10 is shown as "0a" and is written back as 10.
    QTest::newRow("I2C address in hex") << QByteArray("FBI2cAddress=10") << "lineEditI2cAddress" << "0a"
                                        << "FBI2cAddress" << "10";
    QTest::newRow("I2C mask two digits") << QByteArray("FBI2cMask=171") << "lineEditI2cMask" << "ab" << "FBI2cMask"
                                         << "171";
    QTest::newRow("I2C bit rate") << QByteArray("FBI2cBitRate=400000") << "lineEditI2cBitrate" << "400000"
                                  << "FBI2cBitRate" << "400000";
    QTest::newRow("I2C slave") << QByteArray("FBI2cMode=Slave") << "i2cMode" << "Slave" << "FBI2cMode" << "Slave";
    QTest::newRow("I2C master") << QByteArray("FBI2cMode=Master") << "i2cMode" << "Master" << "FBI2cMode" << "Master";
    // A time that is not on the list goes to the next higher entry, here from 7 to 10. Saving then
    // writes the entry shown, so the stored 7 is replaced.
    QTest::newRow("sample time rounds up to 10") << QByteArray("FBAdcSampleTime=7") << "comboBoxAdcSamples" << "10"
                                                 << "FBAdcSampleTime" << "10";
    QTest::newRow("sample time beyond 500") << QByteArray("FBAdcSampleTime=501") << "comboBoxAdcSamples" << "1000"
                                            << "FBAdcSampleTime" << "1000";
    // Unlike the sample time, an unlisted CAN speed does not move up to a higher entry such as
    // 500; it falls back to 100, and saving writes 100.
    QTest::newRow("CAN speed off the list") << QByteArray("FBCanBaudRate=333") << "comboBoxCanBaudRate" << "100"
                                            << "FBCanBaudRate" << "100";
    QTest::newRow("CAN speed 500") << QByteArray("FBCanBaudRate=500") << "comboBoxCanBaudRate" << "500"
                                   << "FBCanBaudRate" << "500";
    QTest::newRow("CANdb file") << QByteArray("FBCanDbcFile=db/board.dbc") << "lineEditCanDb" << "db/board.dbc"
                                << "FBCanDbcFile" << "db/board.dbc";
    QTest::newRow("ADC label") << QByteArray("FBAdcLabel3=U3") << "adcLabel3" << "U3" << "FBAdcLabel3" << "U3";
    QTest::newRow("ADC maximum") << QByteArray("FBAdcMaxValue7=12.5") << "adcMax7" << "12.5" << "FBAdcMaxValue7"
                                 << "12.5";
    QTest::newRow("ADC send flag") << QByteArray("FBAdcTx2=true") << "adcTx2" << "true" << "FBAdcTx2" << "true";
}

void TestZemaConsole::storedSettingsShownAndWrittenBack()
{
    QFETCH(QByteArray, baKeys);
    QFETCH(QString, strWidget);
    QFETCH(QString, strShown);
    QFETCH(QString, strKey);
    QFETCH(QString, strWritten);

    ProjectFixture fixture(boardProject("DeviceType=zemaCanV1\n" + baKeys + '\n'));
    ConfigItemZemaCan *pItem = boardItem(fixture);
    ConfigureComDeviceZemaCan *pConsole = openConsole(pItem);
    QVERIFY(pConsole);
    Ui::ConfigureComDeviceZemaCanClass &ui = pConsole->form();

    // Stays empty if no branch below finds the widget. No row expects an empty text, so a wrong
    // widget name fails the comparison.
    QString strActual;
    if (strWidget == QLatin1String("modes")) {
        QStringList l;
        if (ui.checkBoxCanModeTx->isChecked())
            l << QStringLiteral("Tx");
        if (ui.checkBoxCanModeRx->isChecked())
            l << QStringLiteral("Rx");
        strActual = l.join(u' ');
    } else if (strWidget == QLatin1String("i2cMode")) {
        strActual = ui.radioButtonMaster->isChecked() ? QStringLiteral("Master")
            : ui.radioButtonSlave->isChecked()        ? QStringLiteral("Slave")
                                                      : QStringLiteral("Spy");
    } else if (strWidget.startsWith(QLatin1String("adcLabel"))) {
        // The last character of the code is the table row, so "adcLabel3" reads row 3. One digit
        // is enough for the channels 0 to 7.
        strActual = ui.tableWidgetAdcConfiguration->item(strWidget.right(1).toInt(), 1)->text();
    } else if (strWidget.startsWith(QLatin1String("adcMax"))) {
        strActual = ui.tableWidgetAdcConfiguration->item(strWidget.right(1).toInt(), 2)->text();
    } else if (strWidget.startsWith(QLatin1String("adcTx"))) {
        const auto *pBox = qobject_cast<QCheckBox *>(ui.tableWidgetAdcConfiguration->cellWidget(strWidget.right(1).toInt(), 3));
        strActual = pBox->isChecked() ? QStringLiteral("true") : QStringLiteral("false");
    } else if (auto *pEdit = pConsole->findChild<QLineEdit *>(strWidget)) {
        strActual = pEdit->text();
    } else if (auto *pCombo = pConsole->findChild<QComboBox *>(strWidget)) {
        strActual = pCombo->currentText();
    }
    QCOMPARE(strActual, strShown);

    // Saves without pressing Ok and without changing the form, so a value that differs in the file
    // afterwards comes from how the form loaded or wrote it.
    pConsole->writeSettings(QString(), QString());
    QCOMPARE(storedValue(fixture.file(), "ZemaCanObject1", strKey).toString(), strWritten);
    QCOMPARE(storedValue(fixture.file(), "ZemaCanObject1", "DeviceType").toString(), QStringLiteral("zemaCanV1"));
}

void TestZemaConsole::deviceKindKept_data()
{
    // The columns are the stored type, the number the item reports for it, the type written back
    // by Ok, and the panels the console has, as one text.
    QTest::addColumn<QByteArray>("baStored");
    QTest::addColumn<int>("iKind");
    QTest::addColumn<QString>("strWritten");
    QTest::addColumn<QString>("strPanels");

    QTest::newRow("Quadrel") << QByteArray("Quadrel") << 15 << "Quadrel" << "usb 0815";
    QTest::newRow("zemaCanV1") << QByteArray("zemaCanV1") << 13 << "zemaCanV1" << "usb 0816, channels";
    QTest::newRow("zemaCanV2") << QByteArray("zemaCanV2") << 14 << "zemaCanV2" << "serial link, channels";
    QTest::newRow("unknown") << QByteArray("unknown") << 0 << "unknown" << "";
    // The names are matched with their case, so "ZemaCanV2" is not "zemaCanV2": it counts as
    // unknown, has no panels, and Ok stores "unknown" in its place.
    QTest::newRow("misspelt kind") << QByteArray("ZemaCanV2") << 0 << "unknown" << "";
}

void TestZemaConsole::deviceKindKept()
{
    QFETCH(QByteArray, baStored);
    QFETCH(int, iKind);
    QFETCH(QString, strWritten);
    QFETCH(QString, strPanels);

    // The serial line's keys are stored for each kind, also for those linked by USB. The end of
    // the test can then check that Ok leaves them alone when the console has no serial link panel.
    ProjectFixture fixture(boardProject("DeviceType=" + baStored
                                        + "\nDeviceName=/dev/ttyBoard\nBaudRate=57600\nDataBits=8\nParity=None\n"
                                          "StopBits=1\nHandshake=None\n"));
    ConfigItemZemaCan *pItem = boardItem(fixture);
    // Read before the console opens, so the number comes from loading the project and not from the
    // form.
    QCOMPARE(pItem->deviceType(), iKind);
    ConfigureComDeviceZemaCan *pConsole = openConsole(pItem);
    QVERIFY(pConsole);
    Ui::ConfigureComDeviceZemaCanClass &ui = pConsole->form();
    // The first showing brings the device page to the front.
    QCOMPARE(ui.toolBox->currentIndex(), 0);
    QCOMPARE(ui.comboBoxDeviceType->currentText(), strWritten);

    // Builds the same text as the data column from the panels that really exist. A getter returns
    // null for a panel this kind does not have; the two RS232 channels count as one entry and only
    // if both are there.
    QStringList lPanels;
    if (ConfigureComDeviceUsb *pUsb = pConsole->usbPanel()) {
        QCOMPARE(pUsb->m_uFilterVendorID, quint16(0x4711));
        lPanels << QStringLiteral("usb %1").arg(pUsb->m_uFilterProductID, 4, 16, QLatin1Char('0'));
    }
    if (pConsole->serialLinkPanel())
        lPanels << QStringLiteral("serial link");
    if (pConsole->rs232Panel1() && pConsole->rs232Panel2())
        lPanels << QStringLiteral("channels");
    QCOMPARE(lPanels.join(QStringLiteral(", ")), strPanels);
    // The placeholder page and the panels exclude each other: it must be there exactly when the
    // kind has no panel.
    QCOMPARE(pageTitles(ui.toolBox).contains(QStringLiteral("Select Device")), strPanels.isEmpty());
    // The channels show their own form: no port name, a free baud rate.
    for (ConfigureComDeviceRs232 *pChannel : {pConsole->rs232Panel1(), pConsole->rs232Panel2()}) {
        if (pChannel) {
            QVERIFY(pChannel->form().lineEditDeviceName->isHidden());
            QVERIFY(!pChannel->form().lineEditBaudrate->isHidden());
        }
    }
    // The link panel has the same class as the channel panels, but here the port name is needed
    // and has to show.
    if (ConfigureComDeviceRs232 *pLink = pConsole->serialLinkPanel())
        QVERIFY(!pLink->form().lineEditDeviceName->isHidden());
    QVERIFY(pConsole->grab().save(screenshotFile(QStringLiteral("board-console-%1.png").arg(iKind))));

    // Showing it again builds nothing twice.
    pItem->slotConfigure();
    // "channels" is one entry for two panels, hence the one added. For zemaCanV2 the list has two
    // entries, the serial link and the channels, and the console must hold three panels; for the
    // unknown type it holds none.
    QCOMPARE(pConsole->findChildren<DevicePanel *>().size(), qsizetype(lPanels.contains(QStringLiteral("channels")) ? lPanels.size() + 1 : lPanels.size()));

    ui.pushButtonOk->click();
    // Ok writes the type in the spelling of the list, and the item keeps the kind it had when it
    // was loaded.
    QCOMPARE(storedValue(fixture.file(), "ZemaCanObject1", "DeviceType").toString(), strWritten);
    QCOMPARE(pItem->deviceType(), iKind);
    // The serial line of the link stays as it was stored.
    QCOMPARE(storedValue(fixture.file(), "ZemaCanObject1", "DeviceName").toString(), QStringLiteral("/dev/ttyBoard"));
    QCOMPARE(storedValue(fixture.file(), "ZemaCanObject1", "BaudRate").toString(), QStringLiteral("57600"));
}

void TestZemaConsole::okWritesCancelDiscards()
{
    ProjectFixture fixture(boardProject("DeviceType=zemaCanV1\nFBCanDbcFile=a.dbc\n"));
    ConfigItemZemaCan *pItem = boardItem(fixture);
    ConfigureComDeviceZemaCan *pConsole = openConsole(pItem);
    QVERIFY(pConsole);
    Ui::ConfigureComDeviceZemaCanClass &ui = pConsole->form();
    // The whole file is kept as bytes: Cancel must not rewrite it at all, not even with equal
    // values in another order or form.
    const QByteArray baBefore = readFileBytes(fixture.file());

    ui.lineEditAliasName->setText(QStringLiteral("Board 2"));
    ui.lineEditCanDb->setText(QStringLiteral("b.dbc"));
    ui.pushButtonCancel->click();
    QCOMPARE(pConsole->result(), int(QDialog::Rejected));
    QVERIFY(!pConsole->isVisible());
    QCOMPARE(readFileBytes(fixture.file()), baBefore);
    // The form is back at the stored value as soon as Cancel returns, before the console is shown
    // again.
    QCOMPARE(ui.lineEditCanDb->text(), QStringLiteral("a.dbc"));
    QCOMPARE(pItem->getTitle(), QStringLiteral("Board"));

    // Shown again, it shows what is stored.
    pItem->slotConfigure();
    QVERIFY(pConsole->isVisible());
    QCOMPARE(ui.lineEditAliasName->text(), QStringLiteral("Board"));
    QCOMPARE(ui.lineEditCanDb->text(), QStringLiteral("a.dbc"));
    // The same two edits as before, this time ended with Ok, so the only difference between the
    // two halves is the button.
    ui.lineEditAliasName->setText(QStringLiteral("Board 2"));
    ui.lineEditCanDb->setText(QStringLiteral("b.dbc"));
    ui.pushButtonOk->click();
    QCOMPARE(pConsole->result(), int(QDialog::Accepted));
    // The title goes into the item's own group and the CANdb file into the device group, so both
    // groups have to be written by the one click.
    QCOMPARE(storedValue(fixture.file(), "ConfigItem1", "Title").toString(), QStringLiteral("Board 2"));
    QCOMPARE(storedValue(fixture.file(), "ZemaCanObject1", "FBCanDbcFile").toString(), QStringLiteral("b.dbc"));
    QCOMPARE(pItem->getTitle(), QStringLiteral("Board 2"));
    QCOMPARE(ui.lineEditAliasName->text(), QStringLiteral("Board 2"));
    // The item's own keys stay in the device group.
    QVERIFY(storedValue(fixture.file(), "ZemaCanObject1", "FBlockActivity").isValid());
}

void TestZemaConsole::reopenedAfterCancelledTypeChange_data()
{
    // Each row is a stored type and the type chosen and then cancelled. The pairs cover changes
    // that add panels, take them away or swap one link for another.
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("chosen");

    QTest::newRow("Quadrel, zemaCanV1 cancelled") << QByteArray("Quadrel") << "zemaCanV1";
    QTest::newRow("Quadrel, zemaCanV2 cancelled") << QByteArray("Quadrel") << "zemaCanV2";
    QTest::newRow("unknown, Quadrel cancelled") << QByteArray("unknown") << "Quadrel";
    QTest::newRow("unknown, zemaCanV2 cancelled") << QByteArray("unknown") << "zemaCanV2";
    QTest::newRow("zemaCanV1, zemaCanV2 cancelled") << QByteArray("zemaCanV1") << "zemaCanV2";
    QTest::newRow("zemaCanV1, unknown cancelled") << QByteArray("zemaCanV1") << "unknown";
    QTest::newRow("zemaCanV2, Quadrel cancelled") << QByteArray("zemaCanV2") << "Quadrel";
    QTest::newRow("zemaCanV2, zemaCanV1 cancelled") << QByteArray("zemaCanV2") << "zemaCanV1";
}

// A type chosen and cancelled leaves nothing of its own: shown again, the
// console has the pages of the stored type, enabled and opened as at its first
// showing, and its panels, and the item's next save leaves the file as it was.
void TestZemaConsole::reopenedAfterCancelledTypeChange()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, chosen);

    // Link and channel settings are stored for each type, with different speeds (57600, 9600 and
    // 19200), so a panel that comes back with another panel's values shows up in the snapshot.
    ProjectFixture fixture(boardProject("DeviceType=" + stored
                                        + "\nDeviceName=/dev/ttyBoard\nBaudRate=57600\nBaudRate-RS232_1=9600\n"
                                          "BaudRate-RS232_2=19200\n"));
    ConfigItemZemaCan *pItem = boardItem(fixture);
    ConfigureComDeviceZemaCan *pConsole = openConsole(pItem);
    QVERIFY(pConsole);
    // The snapshot has to be taken from a console that is really shown, because the first showing
    // also settles which page is open.
    QVERIFY(QTest::qWaitForWindowExposed(pConsole, testDeadlineMs()));
    // The item's own keys as a save writes them.
    pItem->writeSettings();
    // Taken after a save by the item, so that keys which this save adds are already in the file. A
    // difference found at the end then comes from the cancelled type change.
    const QByteArray baStored = readFileBytes(fixture.file());
    Ui::ConfigureComDeviceZemaCanClass &ui = pConsole->form();
    const QStringList lShown = typePages(pConsole);

    ui.comboBoxDeviceType->setCurrentText(chosen);
    QCOMPARE(ui.comboBoxDeviceType->currentText(), chosen);
    // Makes sure that the choice changed the pages or panels; without this, the equal snapshots
    // after the reopening would prove nothing.
    QVERIFY(typePages(pConsole) != lShown);
    settle();
    QVERIFY(pConsole->grab().save(
        screenshotFile(QStringLiteral("board-console-%1-chose-%2.png").arg(QString::fromLatin1(stored), chosen))));
    ui.pushButtonCancel->click();
    QCOMPARE(pConsole->result(), int(QDialog::Rejected));

    pItem->slotConfigure();
    QVERIFY(pConsole->isVisible());
    // Compared before settle(), so the pages must be right as soon as the console is shown again.
    QCOMPARE(typePages(pConsole), lShown);
    settle();
    QVERIFY(pConsole->grab().save(
        screenshotFile(QStringLiteral("board-console-%1-reopened.png").arg(QString::fromLatin1(stored)))));
    // A second save by the item, now after the cancelled change: anything the chosen type had left
    // in the item would be written here and change the bytes.
    pItem->writeSettings();
    QCOMPARE(readFileBytes(fixture.file()), baStored);
}

void TestZemaConsole::followsRenamedProject()
{
    ProjectFixture fixture(boardProject("DeviceType=zemaCanV1\n"));
    ConfigItemZemaCan *pItem = boardItem(fixture);
    ConfigureComDeviceZemaCan *pConsole = openConsole(pItem);
    QVERIFY(pConsole);
    const QString strRenamed = fixture.dirPath() + QStringLiteral("/renamed.nvp");
    QVERIFY(QFile::copy(fixture.file(), strRenamed));
    const QByteArray baOld = readFileBytes(fixture.file());
    // The console is already open when the item gets its new file name, so it has to ask for the
    // name when it writes and must not keep the one from its opening.
    pItem->setFileName(strRenamed);

    pConsole->form().lineEditCanDb->setText(QStringLiteral("new.dbc"));
    // One value on the console's own form and one on an RS232 panel: both have to follow the new
    // name, and the panel writes its keys with a suffix of its own, as in BaudRate-RS232_1.
    pConsole->rs232Panel1()->form().lineEditBaudrate->setText(QStringLiteral("9600"));
    pConsole->form().pushButtonOk->click();
    QCOMPARE(readFileBytes(fixture.file()), baOld);
    QCOMPARE(storedValue(strRenamed, "ZemaCanObject1", "FBCanDbcFile").toString(), QStringLiteral("new.dbc"));
    QCOMPARE(storedValue(strRenamed, "ZemaCanObject1", "BaudRate-RS232_1").toString(), QStringLiteral("9600"));
}

// ---------------------------------------------------------- function blocks

void TestZemaConsole::functionBlockPage()
{
    Rig rig;
    QVERIFY(setUp(rig, true));
    Ui::ConfigureComDeviceZemaCanClass &ui = rig.pConsole->form();
    QTableWidget *pTable = ui.tableWidgetFunctionBlocks;

    QCOMPARE(pTable->rowCount(), 14);
    // Gives a table row as text. Column 3 has a check box, so its state is turned into "on" or
    // "off"; the other five columns give their text.
    auto row = [pTable](int iRow) {
        QStringList l;
        for (int i = 0; i < 6; ++i)
            l << (i == 3 ? (pTable->item(iRow, 3)->checkState() == Qt::Checked ? QStringLiteral("on") : QStringLiteral("off"))
                         : pTable->item(iRow, i)->text());
        return l;
    };
    // Keys without an FBlock give empty names.
    QCOMPARE(row(0), QStringList({"PD0..8", "1", "1", "on", "I2C (PD0,1), , CAN (PD5,6)", "CAN (PD5,6)"}));
    // PB0..7 is off, and nothing that is on blocks it. This is why its box can be switched and it
    // is the one clicked below.
    QCOMPARE(row(1), QStringList({"PB0..7", "1", "2", "off", "SPI (PB0..3)", ""}));
    QCOMPARE(row(5), QStringList({"I2C (PD0,1)", "2", "1", "off", "PD0..8", "PD0..8"}));
    QCOMPARE(row(12), QStringList({"CAN (PD5,6)", "9", "1", "on", "PD0..8", "PD0..8"}));
    // Blocked by an active block: the box cannot be switched.
    QVERIFY(!(pTable->item(5, 3)->flags() & Qt::ItemIsEnabled));
    QVERIFY(pTable->item(1, 3)->flags() & Qt::ItemIsEnabled);

    // The start's answers switched on PD0..8 and CAN, which gives the GPIO and CAN pages. Device
    // and Function Blocks do not depend on a block that is on.
    for (const QString &strTitle : QStringList{"Device", "Function Blocks", "GPIO", "CAN"})
        QVERIFY2(pageEnabled(ui.toolBox, strTitle), qPrintable(strTitle));
    for (const QString &strTitle : QStringList{"I2C", "SPI", "RS232", "ADC", "PWM", "LED", "ECL", "LIN"})
        QVERIFY2(!pageEnabled(ui.toolBox, strTitle), qPrintable(strTitle));

    // A click on a name sends nothing; one on an activity box switches that
    // block and asks for all states, and the table shows what the board says.
    QTest::mouseClick(pTable->viewport(), Qt::LeftButton, Qt::NoModifier, pTable->visualItemRect(pTable->item(1, 0)).center());
    // The new answer has the same groups of three bytes: 010201 turns PB0..7 on, 020100 leaves I2C
    // off, and 050101 adds ADC. The ADC change was not asked for by the click, so an enabled ADC
    // page proves that the answer is followed.
    rig.board.answer(QStringLiteral("00010201"), {QStringLiteral("0001020C010101010201020100090101050101")});
    clickCheckIndicator(pTable, pTable->item(1, 3));
    QVERIFY(rig.board.waitFor(ZemaControl::controlFBlockGetAll().toUpper()));
    // (The answer then brings the first requests for the blocks that are on.)
    QCOMPARE(rig.board.received().mid(0, 2),
             QStringList({ZemaControl::controlFBlockSet(1, 2, 1).toUpper(), ZemaControl::controlFBlockGetAll().toUpper()}));
    // The box shows the state from the board's answer, which arrives later, hence the wait for the
    // value.
    NORVEX_TRY_COMPARE(pTable->item(1, 3)->checkState(), Qt::Checked);
    NORVEX_TRY_VERIFY(pageEnabled(ui.toolBox, QStringLiteral("ADC")));
    QVERIFY(!pageEnabled(ui.toolBox, QStringLiteral("I2C")));
    // Rebuilt, the table still answers one click with one request pair
    // (once the first requests for the blocks now on, ADC last, are through).
    QVERIFY(rig.board.waitFor(QStringLiteral("05010001")));
    // Clears the record so that the first two entries after the next click can only come from that
    // click.
    rig.board.clearReceived();
    clickCheckIndicator(pTable, pTable->item(1, 3));
    QVERIFY(rig.board.waitFor(ZemaControl::controlFBlockGetAll().toUpper()));
    // The state sent is now 0, since the block was reported on. Handlers connected again on each
    // rebuild of the table would show here as a repeated request.
    QCOMPARE(rig.board.received().mid(0, 2),
             QStringList({ZemaControl::controlFBlockSet(1, 2, 0).toUpper(), ZemaControl::controlFBlockGetAll().toUpper()}));
    QVERIFY2(rig.board.errors().isEmpty(), qPrintable(rig.board.errors().join(u'\n')));
    tearDown(rig);
}

// -------------------------------------------------------------------- RS232

void TestZemaConsole::rs232Send_data()
{
    QTest::addColumn<int>("iChannel");
    QTest::addColumn<QString>("strText");
    QTest::addColumn<QString>("strTelegram");

    // The second byte of the telegram is the channel and the text follows after the fourth: "AB"
    // becomes 4142, and 0D0A, the line end, closes it. An empty field sends just the line end.
    QTest::newRow("empty field sends the delimiter") << 1 << "" << "040101000D0A";
    QTest::newRow("text on channel 2") << 2 << "AB" << "0402010041420D0A";
}

void TestZemaConsole::rs232Send()
{
    QFETCH(int, iChannel);
    QFETCH(QString, strText);
    QFETCH(QString, strTelegram);

    Rig rig;
    // The project is connected but not started, so there are no start requests between the click
    // and the telegram.
    QVERIFY(setUp(rig, false));
    Ui::ConfigureComDeviceZemaCanClass &ui = rig.pConsole->form();
    (iChannel == 1 ? ui.lineEditRs232_1Message : ui.lineEditRs232_2Message)->setText(strText);
    (iChannel == 1 ? ui.pushButtonRs232_1SendMessage : ui.pushButtonRs232_2SendMessage)->click();
    QVERIFY(rig.board.waitFor(strTelegram));
    // The whole record is compared, so a second telegram or one for the other channel fails as
    // well.
    QCOMPARE(rig.board.received(), QStringList{strTelegram});
    tearDown(rig);
}

void TestZemaConsole::rs232SetReceiveAndShow()
{
    Rig rig;
    QVERIFY(setUp(rig, false));
    Ui::ConfigureComDeviceZemaCanClass &ui = rig.pConsole->form();
    ConfigureComDeviceRs232 *pPanel1 = rig.pConsole->rs232Panel1();
    ConfigureComDeviceRs232 *pPanel2 = rig.pConsole->rs232Panel2();
    QVERIFY(pPanel1 && pPanel2);

    // Set: the panel's keys are stored and the board gets them; what was
    // typed on other pages stays in the form.
    ui.lineEditCanDb->setText(QStringLiteral("typed.dbc"));
    // Two settings are changed from their defaults, a number and a choice, while the others stay
    // as the panel shows them.
    pPanel1->form().lineEditBaudrate->setText(QStringLiteral("57600"));
    pPanel1->form().radioButtonParityOdd->setChecked(true);
    ui.pushButtonRS232_1SetConfig->click();
    // The expected telegram comes from a fresh ZemaRs232 with the same two changes, so the panel's
    // other defaults have to agree with that class's defaults. The parity value 1 is Odd.
    ZemaRs232 expected;
    expected.m_channel1.uBaudRate = 57600;
    expected.m_channel1.uParity = 1;
    const QString strSet = expected.initSetStored(1).toUpper();
    QVERIFY(rig.board.waitFor(strSet));
    QCOMPARE(rig.board.received(), QStringList{strSet});
    QCOMPARE(storedValue(rig.fixture.file(), "ZemaCanObject1", "BaudRate-RS232_1").toString(), QStringLiteral("57600"));
    QCOMPARE(storedValue(rig.fixture.file(), "ZemaCanObject1", "Parity-RS232_1").toString(), QStringLiteral("Odd"));
    // Set saves the channel's keys only. The CANdb name typed on the other page must neither be
    // lost from the form nor get into the file.
    QCOMPARE(ui.lineEditCanDb->text(), QStringLiteral("typed.dbc"));
    QVERIFY(!storedValue(rig.fixture.file(), "ZemaCanObject1", "FBCanDbcFile").isValid());

    // Received data lands on its channel's tab only.
    rig.board.send(QStringLiteral("0401010C68690D0A"));
    // 6869 is "hi", followed by 0D0A. The line end is taken off before the text is shown.
    NORVEX_TRY_COMPARE(ui.plainTextEditRs232_1MessageReceived->toPlainText(), QStringLiteral("hi"));
    rig.board.send(QStringLiteral("0402010C6F6B0A"));
    // 6F6B is "ok" and ends in 0A alone, so both kinds of line end are covered. The second byte,
    // 02, leads it to the second tab.
    NORVEX_TRY_COMPARE(ui.plainTextEditRs232_2MessageReceived->toPlainText(), QStringLiteral("ok"));
    QCOMPARE(ui.plainTextEditRs232_1MessageReceived->toPlainText(), QStringLiteral("hi"));
    rig.board.send(QStringLiteral("0401010C796F0A"));
    // A further message is added as a new line below the first; it does not replace it.
    NORVEX_TRY_COMPARE(ui.plainTextEditRs232_1MessageReceived->toPlainText(), QStringLiteral("hi\nyo"));
    ui.pushButtonRs232_1Clear->click();
    // Clear empties the text of its own channel, and the other one keeps its text.
    QCOMPARE(ui.plainTextEditRs232_1MessageReceived->toPlainText(), QString());
    QCOMPARE(ui.plainTextEditRs232_2MessageReceived->toPlainText(), QStringLiteral("ok"));

    // A configuration report shows in the channel's panel and writes nothing.
    const QByteArray baBefore = readFileBytes(rig.fixture.file());
    // The report is for channel 2. 0000E100 is 57600, then come 7 data bits, 02 for even parity,
    // 02 for two stop bits, and 0005 for the delay time.
    rig.board.send(QStringLiteral("0402000C" "0000E100" "07" "02" "02" "0005"));
    NORVEX_TRY_COMPARE(pPanel2->form().lineEditBaudrate->text(), QStringLiteral("57600"));
    QVERIFY(pPanel2->form().radioButtonDataBits7->isChecked());
    QVERIFY(pPanel2->form().radioButtonParityEven->isChecked());
    QVERIFY(pPanel2->form().radioButtonStopBits2->isChecked());
    QCOMPARE(pPanel2->form().spinBoxDelayTime->value(), 5);
    // Channel 1 was set to the same 57600 before, so its baud rate alone would not show a mix-up;
    // its odd parity, against the even one just reported, does.
    QCOMPARE(pPanel1->form().lineEditBaudrate->text(), QStringLiteral("57600"));
    QVERIFY(pPanel1->form().radioButtonParityOdd->isChecked());
    QCOMPARE(readFileBytes(rig.fixture.file()), baBefore);
    QVERIFY2(rig.board.errors().isEmpty(), qPrintable(rig.board.errors().join(u'\n')));
    tearDown(rig);
}

// ---------------------------------------------------------------------- CAN

void TestZemaConsole::canControls_data()
{
    // The first column says what is operated. The extended flag, the identifier and the payload
    // matter only to the "send" rows. The last column has the telegrams in the order in which they
    // must arrive.
    QTest::addColumn<QString>("strControl");
    QTest::addColumn<bool>("bExtended");
    QTest::addColumn<QString>("strId");
    QTest::addColumn<QString>("strPayload");
    QTest::addColumn<QStringList>("lTelegrams");

    // A setting is followed by a request for the same setting, so the form can show what the board
    // really took over. The same holds for the two mode boxes.
    QTest::newRow("speed chosen") << "speed" << false << "" << ""
                                  << QStringList{ZemaCan::initSet(500).toUpper(), ZemaCan::initGet().toUpper()};
    // modesSet() takes Tx first and Rx second, and both are sent each time: a click on one box
    // also sends the present state of the other.
    QTest::newRow("receive all clicked") << "rx" << false << "" << ""
                                         << QStringList{ZemaCan::modesSet(false, true).toUpper(),
                                                        ZemaCan::modesGet().toUpper()};
    QTest::newRow("echo Tx clicked") << "tx" << false << "" << ""
                                     << QStringList{ZemaCan::modesSet(true, false).toUpper(),
                                                    ZemaCan::modesGet().toUpper()};
    // The length is counted in bytes, two hexadecimal digits each, so the 16 digits of this
    // payload give 8.
    QTest::newRow("frame, 8 bytes") << "send" << false << "123" << "1122334455667788"
                                    << QStringList{ZemaCan::messageStart(false, 0x123, 8, QStringLiteral("1122334455667788")).toUpper()};
    QTest::newRow("frame, no payload") << "send" << false << "10" << ""
                                       << QStringList{ZemaCan::messageStart(false, 0x10, 0, QString()).toUpper()};
    // 1FFFFFFF is the highest identifier of 29 bits, and the payload "00" is one byte, not an
    // empty one.
    QTest::newRow("frame, extended id") << "send" << true << "1FFFFFFF" << "00"
                                        << QStringList{ZemaCan::messageStart(true, 0x1FFFFFFF, 1, QStringLiteral("00")).toUpper()};
}

void TestZemaConsole::canControls()
{
    QFETCH(QString, strControl);
    QFETCH(bool, bExtended);
    QFETCH(QString, strId);
    QFETCH(QString, strPayload);
    QFETCH(QStringList, lTelegrams);

    Rig rig;
    QVERIFY(setUp(rig, false));
    Ui::ConfigureComDeviceZemaCanClass &ui = rig.pConsole->form();
    if (strControl == QLatin1String("speed")) {
        ui.comboBoxCanBaudRate->setCurrentIndex(ui.comboBoxCanBaudRate->findText(QStringLiteral("500")));
    } else if (strControl == QLatin1String("rx")) {
        ui.checkBoxCanModeRx->click();
    } else if (strControl == QLatin1String("tx")) {
        ui.checkBoxCanModeTx->click();
    } else {
        ui.checkBoxCanSendMessageExtendend->setChecked(bExtended);
        ui.lineEditCanSendMessageID->setText(strId);
        ui.lineEditCanSendMessagePayload->setText(strPayload);
        ui.pushButtonCanSendMessageSend->click();
    }
    // Waiting for the last expected telegram and then comparing the whole record checks the order
    // and that nothing else came in between.
    QVERIFY(rig.board.waitFor(lTelegrams.last()));
    QCOMPARE(rig.board.received(), lTelegrams);
    tearDown(rig);
}

void TestZemaConsole::canReportsShownWithoutRequests_data()
{
    QTest::addColumn<QByteArray>("baStored");
    QTest::addColumn<QStringList>("lReports");
    QTest::addColumn<QString>("strSpeed");
    QTest::addColumn<bool>("bTx");
    QTest::addColumn<bool>("bRx");

    // The last two bytes are the speed: 01F4 is 500. No speed is given by the row, so the list has
    // to move because of the report.
    QTest::newRow("init report moves the speed") << QByteArray() << QStringList{"0901000C01F4"} << "500" << false << false;
    // 014D is 333, which is not on the list. The console then shows 100 and does not stay at the
    // stored 250.
    QTest::newRow("speed off the list shows 100") << QByteArray("FBCanBaudRate=250\n") << QStringList{"0901000C014D"}
                                                  << "100" << false << false;
    // The last two bytes are the modes, Tx first: 0001 is receive only, and 0101 in the next row
    // is both, the same number as the 257 in the settings. The speed stays at the stored 125.
    QTest::newRow("modes report") << QByteArray("FBCanBaudRate=125\n") << QStringList{"0901080C0001"} << "125" << false
                                  << true;
    QTest::newRow("init and modes") << QByteArray() << QStringList{"0901000C03E8", "0901080C0101"} << "1000" << true
                                    << true;
}

void TestZemaConsole::canReportsShownWithoutRequests()
{
    QFETCH(QByteArray, baStored);
    QFETCH(QStringList, lReports);
    QFETCH(QString, strSpeed);
    QFETCH(bool, bTx);
    QFETCH(bool, bRx);

    Rig rig(baStored);
    QVERIFY(setUp(rig, false));
    // Opening the console with a stored speed asks nothing of the board either.
    QCOMPARE(rig.lOpening, QStringList{ZemaCan::modesGet().toUpper()});
    Ui::ConfigureComDeviceZemaCanClass &ui = rig.pConsole->form();
    for (const QString &strReport : lReports)
        rig.board.send(strReport);
    // Reports arrive through the pty, so each value is awaited. Showing them changes the same
    // controls a user would click, which would send a request if the two cases were not kept
    // apart.
    NORVEX_TRY_COMPARE(ui.comboBoxCanBaudRate->currentText(), strSpeed);
    NORVEX_TRY_COMPARE(ui.checkBoxCanModeTx->isChecked(), bTx);
    NORVEX_TRY_COMPARE(ui.checkBoxCanModeRx->isChecked(), bRx);
    // The reports are handled by now; nothing went to the board but the marker.
    rig.pItem->FBCan_Modes_Get();
    QVERIFY(rig.board.waitFor(ZemaCan::modesGet().toUpper()));
    QCOMPARE(rig.board.received(), QStringList{ZemaCan::modesGet().toUpper()});
    tearDown(rig);
}

void TestZemaConsole::canDatabaseChosenRelative()
{
    ProjectFixture fixture(boardProject("DeviceType=zemaCanV1\nFBCanDbcFile=old.dbc\n"));
    ConfigureComDeviceZemaCan *pConsole = openConsole(boardItem(fixture));
    QVERIFY(pConsole);
    Ui::ConfigureComDeviceZemaCanClass &ui = pConsole->form();
    ChooserAnswers answers;
    // The chosen file lies below the folder of the project, so the field must show it relative to
    // that folder, as "db/board.dbc".
    answers.enqueueFile(fixture.dirPath() + QStringLiteral("/db/board.dbc"));
    ui.pushButtonOpenCanDb->click();
    QCOMPARE(ui.lineEditCanDb->text(), QStringLiteral("db/board.dbc"));
    QCOMPARE(answers.fileRequests().size(), 1);
    QCOMPARE(answers.fileRequests().first().strCaption, QStringLiteral("Open CANdb File"));
    QCOMPARE(answers.fileRequests().first().strFilter, QStringLiteral("CANdb files (*.dbc)"));
    // Compared as QDir objects, so two spellings of the same folder count as equal.
    QCOMPARE(QDir(answers.fileRequests().first().strDirectory), QDir(fixture.dirPath()));
    // Cancelled, the field is empty.
    ui.pushButtonOpenCanDb->click();
    // No further answer was queued, so the second request is cancelled; the field loses the name
    // chosen before.
    QCOMPARE(ui.lineEditCanDb->text(), QString());
}

// ----------------------------------------------------------------- firmware

void TestZemaConsole::firmwareButtons()
{
    Rig rig;
    QVERIFY(setUp(rig, false));
    Ui::ConfigureComDeviceZemaCanClass &ui = rig.pConsole->form();

    ui.pushButtonToggleApp->click();
    QVERIFY(rig.board.waitFor(ZemaControl::toggleApp().toUpper()));
    QCOMPARE(rig.board.received(), QStringList{ZemaControl::toggleApp().toUpper()});

    // Before the board reported a version: a box, and an empty serial number.
    {
        // The collector lives only in this block. The one made later starts from zero and can show
        // that the second Get opens no box.
        MsgBoxAnswers boxes;
        // Put in so that the empty field checked below must come from Get clearing it, not from
        // its having been empty all along.
        ui.lineEditInstalledVersion->setText(QStringLiteral("stale"));
        ui.pushButtonGet->click();
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes().first().eKind, MsgBox::Information);
        QCOMPARE(boxes.boxes().first().strTitle, QStringLiteral("Get Version"));
        QVERIFY(boxes.boxes().first().strText.startsWith(QStringLiteral("Received an empty string.\n")));
        QCOMPARE(ui.lineEditInstalledVersion->text(), QString());
        QCOMPARE(ui.lineEditFound->text(), QString());
    }

    // Reconnect: the board connection is opened again, and the reports show.
    rig.board.clearReceived();
    // The set-up did not start the device, so the answers are given only now, before the click
    // that opens the connection again.
    answerStart(rig.board);
    ui.pushButtonReconnectDevice->click();
    QVERIFY(rig.board.waitFor(QStringLiteral("00010601")));
    QCOMPARE(rig.board.received().first(), ZemaControl::openConnection(true).toUpper());
    // Both values are awaited on the item first, since Get takes what the item knows at that
    // moment and would otherwise show its box again.
    NORVEX_TRY_COMPARE(rig.pItem->getFirmwareVersion(), QStringLiteral("1.2.7.3"));
    NORVEX_TRY_COMPARE(rig.pItem->getInstalledSerialNumber(), QStringLiteral("A1"));
    MsgBoxAnswers boxes;
    ui.pushButtonGet->click();
    QCOMPARE(boxes.boxes().size(), 0);
    QCOMPARE(ui.lineEditInstalledVersion->text(), QStringLiteral("1.2.7.3"));
    QCOMPARE(ui.lineEditFound->text(), QStringLiteral("A1"));
    tearDown(rig);
}

void TestZemaConsole::flashWithProgress()
{
    QTemporaryDir dir;
    // One block of 2000 bytes that starts at 0x100 and not at 0, so the base address has to be
    // carried through correctly.
    const QList<Chunk> lChunks{{0x100, pattern(2000, 21)}};
    const QString strHex = makeHex(dir, QStringLiteral("objcopy"), lChunks);
    QVERIFY(!strHex.isEmpty());
    qint64 iBase = 0;
    // Works out from the same chunks what the board must hold after the run, and gives the base
    // address in iBase for the check at the end.
    const QByteArray baExpected = expectedImage(lChunks, &iBase);

    Rig rig;
    QVERIFY(setUp(rig, false));
    Ui::ConfigureComDeviceZemaCanClass &ui = rig.pConsole->form();
    // Every flashing button is usable when the console first shows.
    for (QPushButton *pButton : {ui.pushButtonFile, ui.pushButtonFlash, ui.pushButtonStopFlashing, ui.pushButtonOk})
        QVERIFY(pButton->isEnabled());

    // Nothing is queued yet, so the first click on Open File counts as cancelled.
    ChooserAnswers answers;
    {
        // A first choice cancelled loads nothing and warns of nothing.
        MsgBoxAnswers boxes;
        ui.pushButtonFile->click();
        QCOMPARE(ui.lineEditFlashFile->text(), QString());
        QCOMPARE(boxes.boxes().size(), 0);
        QVERIFY(!rig.pItem->flash().hasImage());
    }
    answers.enqueueFile(strHex);
    ui.pushButtonFile->click();
    QCOMPARE(answers.fileRequests().last().strCaption, QStringLiteral("Open Firmware File"));
    QCOMPARE(answers.fileRequests().last().strFilter, QStringLiteral("Hex files (*.hex)"));
    QCOMPARE(ui.lineEditFlashFile->text(), strHex);
    // The name is kept outside the single dialog, so it can be read without a console. The next
    // choice starts from it, as the directory of the following request shows.
    QCOMPARE(ConfigureComDeviceZemaCan::lastFirmwareFile(), strHex);
    QVERIFY(rig.pItem->flash().hasImage());
    // A cancelled choice shows the last file again.
    ui.pushButtonFile->click();
    QCOMPARE(answers.fileRequests().last().strDirectory, strHex);
    QCOMPARE(ui.lineEditFlashFile->text(), strHex);

    // Both spies are in place before the click, so that signals sent during the click itself are
    // counted too.
    QSignalSpy spyProgress(ui.progressBarFlashing, &QProgressBar::valueChanged);
    QSignalSpy spyFinished(rig.pItem, &ConfigItemZemaCan::signalFlashFinished);
    ui.pushButtonFlash->click();
    QVERIFY(!ui.pushButtonOk->isEnabled() && !ui.pushButtonCancel->isEnabled() && !ui.pushButtonFlash->isEnabled());
    QVERIFY(ui.pushButtonStopFlashing->isEnabled());
    // wait() only sees a signal that comes after it was called. If the run had finished before, it
    // would time out and return false; the count covers that case.
    QVERIFY(spyFinished.wait(testDeadlineMs()) || spyFinished.count() == 1);
    QCOMPARE(ui.progressBarFlashing->value(), 100);
    QVERIFY(ui.pushButtonOk->isEnabled() && ui.pushButtonCancel->isEnabled() && ui.pushButtonFlash->isEnabled());
    QVERIFY(!ui.pushButtonStopFlashing->isEnabled());
    // The bar rose step by step.
    QVERIFY(spyProgress.count() >= 5);
    // The bar may stay at a value but must not fall back during the run.
    int iLast = 0;
    for (const QList<QVariant> &args : std::as_const(spyProgress)) {
        QVERIFY(args.at(0).toInt() >= iLast);
        iLast = args.at(0).toInt();
    }
    // The item may report its end before the last telegram has reached the board, so the closing
    // one is awaited before the image is compared.
    QVERIFY(rig.board.waitFor(ZemaFlash::s_strClosing));
    QVERIFY(rig.board.flashed() == baExpected);
    QCOMPARE(rig.pItem->flash().baseAddress(), iBase);
    QCOMPARE(rig.board.flashBase(), 0);
    QVERIFY2(rig.board.errors().isEmpty(), qPrintable(rig.board.errors().mid(0, 5).join(u'\n')));
    // Values beyond the bar's range leave it as it is.
    rig.pConsole->slotFlashProgress(102);
    rig.pConsole->slotFlashProgress(-1);
    QCOMPARE(ui.progressBarFlashing->value(), 100);
    tearDown(rig);
}

void TestZemaConsole::flashFileNotLoaded_data()
{
    QTest::addColumn<QString>("strName");
    QTest::addColumn<QByteArray>("baContent");
    QTest::addColumn<QString>("strText");

    // Empty content means that the file is not created, so the name leads nowhere.
    QTest::newRow("missing file") << "missing.hex" << QByteArray() << "The Hex-File `%1` cannot be read!";
    // The content "/" is a code for the test: it makes a folder with this name in place of a file.
    QTest::newRow("a folder") << "folder.hex" << QByteArray("/") << "The Hex-File `%1` cannot be read!";
    QTest::newRow("no file named") << "" << QByteArray() << "The Hex-File `` cannot be read!";
    QTest::newRow("not Intel HEX") << "text.hex" << QByteArray("hello\n") << "The Hex-File `%1` is not valid!";
}

// Flash File with a file that is not loaded: a warning names the file and
// why, nothing is sent, and the buttons are usable again at once.
void TestZemaConsole::flashFileNotLoaded()
{
    QFETCH(QString, strName);
    QFETCH(QByteArray, baContent);
    QFETCH(QString, strText);

    QTemporaryDir dir;
    // An empty name stays empty. Joined with the folder, it would name the folder itself, which is
    // the case of another row.
    const QString strFile = strName.isEmpty() ? QString() : dir.filePath(strName);
    if (baContent == "/")
        QVERIFY(QDir(dir.path()).mkdir(strName));
    else if (!baContent.isEmpty())
        QVERIFY(writeProgramFile(strFile, baContent, false));
    Rig rig;
    QVERIFY(setUp(rig, false));
    Ui::ConfigureComDeviceZemaCanClass &ui = rig.pConsole->form();
    // The name goes straight into the field, without Open File, so the Flash File button has to
    // load the file by itself and meet the error.
    ui.lineEditFlashFile->setText(strFile);
    MsgBoxAnswers boxes;
    ui.pushButtonFlash->click();
    QCOMPARE(boxes.boxes().size(), 1);
    QCOMPARE(boxes.boxes().first().strTitle, QStringLiteral("Error in Hex-File"));
    const QStringList lLines = boxes.boxes().first().strText.split(u'\n');
    // The first line is the fixed message with the full path of the file; the second one, with the
    // cause, is only required not to be empty, since its wording differs from case to case.
    QCOMPARE(lLines.first(), strText.arg(strFile));
    // The reason follows.
    QVERIFY2(lLines.size() == 2 && !lLines.at(1).isEmpty(), qPrintable(boxes.boxes().first().strText));
    QVERIFY(ui.pushButtonOk->isEnabled() && ui.pushButtonCancel->isEnabled() && ui.pushButtonFlash->isEnabled());
    QVERIFY(!ui.pushButtonStopFlashing->isEnabled());
    QVERIFY(!rig.pItem->flash().isFlashing());
    // A marker request: it is the only telegram the board gets, so no flash telegram was sent
    // before the refusal.
    rig.pItem->FBCan_Modes_Get();
    QVERIFY(rig.board.waitFor(ZemaCan::modesGet().toUpper()));
    QCOMPARE(rig.board.received(), QStringList{ZemaCan::modesGet().toUpper()});
    tearDown(rig);
}

void TestZemaConsole::flashFailurePartWayReported_data()
{
    QTest::addColumn<int>("iAnswered");
    QTest::addColumn<bool>("bStopped");

    QTest::newRow("board silent part way") << 20 << false;
    QTest::newRow("board silent from the start") << 0 << false;
    QTest::newRow("stopped by the user") << -1 << true;
}

void TestZemaConsole::flashFailurePartWayReported()
{
    QFETCH(int, iAnswered);
    QFETCH(bool, bStopped);

    QTemporaryDir dir;
    // 3000 bytes make a run long enough to be cut off in the middle, by silence after 20 answers
    // or by the Stop button.
    const QList<Chunk> lChunks{{0, pattern(3000, 22)}};
    const QString strHex = makeHex(dir, QStringLiteral("objcopy"), lChunks);
    qint64 iBase = 0;
    const QByteArray baExpected = expectedImage(lChunks, &iBase);

    Rig rig;
    QVERIFY(setUp(rig, false));
    Ui::ConfigureComDeviceZemaCanClass &ui = rig.pConsole->form();
    ui.lineEditFlashFile->setText(strHex);
    MsgBoxAnswers boxes;

    if (bStopped) {
        ui.pushButtonFlash->click();
        // Waits until the bar has reached 20, so that Stop falls into a run that is well under
        // way.
        NORVEX_TRY_VERIFY(ui.progressBarFlashing->value() >= 20);
        ui.pushButtonStopFlashing->click();
        // Checked without waiting: the run is over when the click returns. A stop by the user is
        // no failure, so there is no box.
        QVERIFY(!rig.pItem->flash().isFlashing());
        QCOMPARE(boxes.boxes().size(), 0);
    } else {
        rig.board.setFlashAnswers(iAnswered);
        QSignalSpy spyFailed(rig.pItem, &ConfigItemZemaCan::signalFlashFailed);
        ui.pushButtonFlash->click();
        QVERIFY(retryQuicklyOnceSilent(rig.pItem, rig.board, iAnswered));
        // As for the finished signal, the count covers a failure that was reported before the wait
        // began.
        QVERIFY(spyFailed.wait(testDeadlineMs()) || spyFailed.count() == 1);
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes().first().eKind, MsgBox::Warning);
        QCOMPARE(boxes.boxes().first().strTitle, QStringLiteral("Flash File"));
        QVERIFY2(boxes.boxes().first().strText.contains(QStringLiteral("did not answer")),
                 qPrintable(boxes.boxes().first().strText));
        // The bar shows how far the run came.
        QVERIFY(ui.progressBarFlashing->value() < 100);
        // Both sides are yes or no: the bar must be above 0 exactly when the board gave answers.
        // After 20 answers it is above 0, and with none it is still at 0.
        QCOMPARE(ui.progressBarFlashing->value() > 0, iAnswered > 0);
    }
    QVERIFY(ui.pushButtonOk->isEnabled() && ui.pushButtonCancel->isEnabled() && ui.pushButtonFlash->isEnabled());
    QVERIFY(!ui.pushButtonStopFlashing->isEnabled());

    // The next run from the console starts over and completes.
    rig.board.setFlashAnswers(-1);
    // The quicker retries of the failed run are undone, so that the second run has the same timing
    // as a normal one.
    retryOnlyWhenSilent(rig.pItem);
    QSignalSpy spyFinished(rig.pItem, &ConfigItemZemaCan::signalFlashFinished);
    ui.pushButtonFlash->click();
    QVERIFY(spyFinished.wait(testDeadlineMs()) || spyFinished.count() == 1);
    QCOMPARE(ui.progressBarFlashing->value(), 100);
    QVERIFY(rig.board.waitFor(ZemaFlash::s_strClosing));
    // The whole image must be there, not just the part the first run did not reach.
    QVERIFY(rig.board.flashed() == baExpected);
    tearDown(rig);
}

void TestZemaConsole::refusalsNamedFocusKept_data()
{
    // A field entry is "name=text", and <hex> in the text stands for the path of a firmware file
    // the test makes. The empty state is a console that is connected, with no project started and
    // no flash run.
    QTest::addColumn<QString>("strState"); // "started", "flashing" or ""
    QTest::addColumn<QStringList>("lFields");
    QTest::addColumn<QString>("strButton");
    QTest::addColumn<QString>("strTitle");
    QTest::addColumn<QString>("strLine"); // a line of the warning

    // The two refusals while the project runs share this line; only the title of the box says
    // which button was pressed.
    const QString strStarted = QStringLiteral("The project is started: stop the project to flash.");
    QTest::newRow("Flash File while the project runs")
        << "started" << QStringList{"lineEditFlashFile=<hex>", "lineEditReplace=A1"} << "pushButtonFlash"
        << "Flash File" << strStarted;
    QTest::newRow("Open File while the project runs")
        << "started" << QStringList{"lineEditFlashFile=<hex>"} << "pushButtonFile" << "Open File" << strStarted;
    QTest::newRow("Open File while flashing")
        << "flashing" << QStringList() << "pushButtonFile" << "Open File"
        << "A flash run is under way: press Stop Flashing before loading another file.";
    // The I2C fields the settings store, refused from another page.
    QTest::newRow("Ok with an I2C address of 9 bits")
        << "" << QStringList{"lineEditI2cAddress=100"} << "pushButtonOk" << "Ok"
        << "Address on the I2C page: \"100\" is refused; the field takes 0 to FF (hexadecimal).";
    // 1FF is 511, above the 255 that eight bits hold. The button is on the ADC page, so the
    // message has to name the I2C page as well.
    QTest::newRow("ADC Set with an I2C mask of 9 bits")
        << "" << QStringList{"lineEditI2cMask=1FF"} << "pushButtonAdcSetConfig" << "ADC Set"
        << "Mask on the I2C page: \"1FF\" is refused; the field takes 0 to FF (hexadecimal).";
    // This field is read as a decimal number, so the limit is written as 65535 and the text has no
    // "(hexadecimal)".
    QTest::newRow("PWM Set with an I2C poll interval of 17 bits")
        << "" << QStringList{"lineEditI2cPollIntervall=65536"} << "pushButtonPwmSet" << "PWM Set"
        << "Poll Intervall on the I2C page: \"65536\" is refused; the field takes 0 to 65535.";
    // On the page of the field, the field alone.
    QTest::newRow("CAN send with an identifier of 12 bits")
        << "" << QStringList{"lineEditCanSendMessageID=800"} << "pushButtonCanSendMessageSend" << "Send CAN Message"
        << "ID: \"800\" is refused; the field takes 0 to 7FF (hexadecimal).";
}

// Each refusal is one warning that names why (and the page of a field on
// another page); nothing is sent or loaded, the fields keep their text, the
// buttons stay usable, and when the box closes the keyboard focus is where it
// was: a stray Return then commands nothing of the board.
void TestZemaConsole::refusalsNamedFocusKept()
{
    QFETCH(QString, strState);
    QFETCH(QStringList, lFields);
    QFETCH(QString, strButton);
    QFETCH(QString, strTitle);
    QFETCH(QString, strLine);

    QTemporaryDir dir;
    const QString strHex = makeHex(dir, QStringLiteral("objcopy"), {{0, pattern(100, 23)}});
    QVERIFY(!strHex.isEmpty());
    Rig rig;
    QVERIFY(setUp(rig, false));
    ConfigureComDeviceZemaCan *pConsole = rig.pConsole;
    Ui::ConfigureComDeviceZemaCanClass &ui = pConsole->form();
    // Has to come before the focus is set, because QApplication::focusWidget() gives nothing for
    // an inactive window.
    QVERIFY(activate(pConsole));
    if (strState == QLatin1String("started")) {
        rig.fixture.view()->startSimulation();
    } else if (strState == QLatin1String("flashing")) {
        // A run the board never answers.
        rig.board.setFlashAnswers(0);
        ui.lineEditFlashFile->setText(strHex);
        ui.pushButtonFlash->click();
        QVERIFY(rig.pItem->flash().isFlashing());
        // Waits until the first telegram of the run has arrived, so that the clearing below
        // removes it and the record can be expected to be empty after the refusal.
        QVERIFY(QTest::qWaitFor([&rig] { return flashSends(rig.board, 0) > 0; }, testDeadlineMs()));
    }
    for (const QString &strField : std::as_const(lFields)) {
        auto *pEdit = pConsole->findChild<QLineEdit *>(strField.section(u'=', 0, 0));
        QVERIFY2(pEdit, qPrintable(strField));
        // Everything after the first "=" is the text, so a path may itself contain that character.
        pEdit->setText(strField.section(u'=', 1).replace(QStringLiteral("<hex>"), strHex));
    }
    rig.board.clearReceived();
    // Every field's text (the link panels repeat names).
    const auto fieldTexts = [pConsole] {
        QStringList l;
        for (const QLineEdit *pEdit : pConsole->findChildren<QLineEdit *>())
            l.append(pEdit->objectName() + u'=' + pEdit->text());
        // Showing a page reorders the children.
        l.sort();
        return l;
    };
    // The texts and the state of the buttons are recorded before the button is pressed, since the
    // refusal must leave both as they are in each of the three states.
    const QStringList lTexts = fieldTexts();
    QList<bool> lEnabled;
    for (QPushButton *pButton : {ui.pushButtonOk, ui.pushButtonCancel, ui.pushButtonFlash, ui.pushButtonStopFlashing})
        lEnabled.append(pButton->isEnabled());

    // Pressed from the keyboard: the button holds the focus.
    auto *pButton = pConsole->findChild<QPushButton *>(strButton);
    QVERIFY2(pButton, qPrintable(strButton));
    // The page is opened first; a button on a closed page would not get the focus.
    showPageOf(pConsole, pButton);
    pButton->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), pButton);
    // A file is ready in case a chooser opens. The refusal has to come before that, so the list of
    // requests must stay empty.
    ChooserAnswers answers(strHex);
    QStringList lBoxes;
    const QString strPicture = strState == QLatin1String("started") && strButton == QLatin1String("pushButtonFlash")
        ? QStringLiteral("zemaconsole-flash-refused.png")
        : QString();
    // Starts as true when the row takes no picture, so the check further down holds for those rows
    // as well.
    bool bPictureSaved = strPicture.isEmpty();
    // Set up before the key is pressed: the warning is modal, so the key press below returns only
    // after the box is closed, and the box has to be read and closed from in here.
    onNextModalDialog<QMessageBox>([&](QMessageBox *pBox) {
        lBoxes << pBox->windowTitle() << pBox->text();
        if (!strPicture.isEmpty())
            bPictureSaved = saveWithBox(pConsole, pBox, strPicture);
        QTest::keyClick(pBox, Qt::Key_Return);
    });
    // Space presses the button that has the focus. Return would not do, as it is the console's Ok.
    QTest::keyClick(pButton, Qt::Key_Space);

    // Title and text make two entries, so this also shows that the box did open.
    QCOMPARE(lBoxes.size(), 2);
    QVERIFY(bPictureSaved);
    QCOMPARE(lBoxes.at(0), strTitle);
    // The warning may have other lines too, so the expected one is looked for among them and must
    // match as a whole line.
    QVERIFY2(lBoxes.at(1).split(u'\n').contains(strLine), qPrintable(lBoxes.at(1)));
    QVERIFY(answers.fileRequests().isEmpty());
    QCOMPARE(sentUpToMarker(rig), QStringList());
    QCOMPARE(fieldTexts(), lTexts);
    QList<bool> lNow;
    for (QPushButton *p : {ui.pushButtonOk, ui.pushButtonCancel, ui.pushButtonFlash, ui.pushButtonStopFlashing})
        lNow.append(p->isEnabled());
    QCOMPARE(lNow, lEnabled);
    QVERIFY(pConsole->isVisible());

    // The focus is where it was, also once the console is active again.
    QCOMPARE(pConsole->focusWidget(), pButton);
    QApplication::setActiveWindow(pConsole);
    QCOMPARE(QApplication::focusWidget(), pButton);
    {
        // Return is Ok, and with an I2C field out of range Ok warns again. The collector takes
        // that box, which would otherwise stay open and hold up the test.
        MsgBoxAnswers boxes;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(sentUpToMarker(rig), QStringList());
    }
    // Called for each state; it ends the run that the board never answers, before the connection
    // is taken down.
    rig.pItem->slotStopFlashing();
    if (strState == QLatin1String("started"))
        rig.fixture.view()->stopSimulation();
    pConsole->hide();
    tearDown(rig);
}

void TestZemaConsole::strayReturnIsOk_data()
{
    // Each row names the widget that holds the focus when Return is pressed. The console must
    // react the same way to a field, a list and a button.
    QTest::addColumn<QString>("strFocus");

    // Where the focus goes when the console first shows.
    QTest::newRow("device type") << "comboBoxDeviceType";
    QTest::newRow("a field of the CAN page") << "lineEditCanSendMessageID";
    QTest::newRow("the flash file field") << "lineEditFlashFile";
    // The buttons that command the board's firmware, holding the focus.
    QTest::newRow("Switch Application => Bootloader") << "pushButtonToggleApp";
    QTest::newRow("Connect Bootloader") << "pushButtonReconnectDevice";
    QTest::newRow("Flash File") << "pushButtonFlash";
}

// Return in the console is its Ok, wherever the focus is: it never switches
// the board into its bootloader, connects or flashes it.
void TestZemaConsole::strayReturnIsOk()
{
    QFETCH(QString, strFocus);

    QTemporaryDir dir;
    const QString strHex = makeHex(dir, QStringLiteral("objcopy"), {{0, pattern(100, 23)}});
    Rig rig;
    QVERIFY(setUp(rig, false));
    ConfigureComDeviceZemaCan *pConsole = rig.pConsole;
    // A file that can be flashed is entered, so that a Return reaching Flash File would really
    // start a run and be noticed.
    pConsole->form().lineEditFlashFile->setText(strHex);
    QVERIFY(activate(pConsole));
    auto *pFocus = pConsole->findChild<QWidget *>(strFocus);
    QVERIFY2(pFocus, qPrintable(strFocus));
    showPageOf(pConsole, pFocus);
    pFocus->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), pFocus);
    MsgBoxAnswers boxes;
    QTest::keyClick(pFocus, Qt::Key_Return);
    // The console is closed by now, but the item is still connected, so the marker request gets
    // through.
    QCOMPARE(sentUpToMarker(rig), QStringList());
    QVERIFY(!rig.pItem->flash().isFlashing());
    QVERIFY(boxes.boxes().isEmpty());
    // Return must do more than nothing: it has to act as Ok, so the dialog is accepted and closed.
    QCOMPARE(pConsole->result(), int(QDialog::Accepted));
    QVERIFY(!pConsole->isVisible());
    tearDown(rig);
}

// ----------------------------------------------------------------- pictures

void TestZemaConsole::pagePictures()
{
    // The stored values fill the ADC and CAN pages, so that the pictures show more than defaults;
    // 257 ticks both CAN boxes.
    Rig rig("FBAdcLabel0=Supply\nFBAdcMaxValue0=24\nFBAdcTx0=true\nFBCanBaudRate=500\nFBCanTxRxModes=257\n");
    QVERIFY(setUp(rig, true));
    Ui::ConfigureComDeviceZemaCanClass &ui = rig.pConsole->form();
    rig.pConsole->resize(760, 900);
    // The bytes after the header 0401010C are "Hello board" and a line end, for the first RS232
    // tab.
    rig.board.send(QStringLiteral("0401010C48656C6C6F20626F6172640A"));
    NORVEX_TRY_VERIFY(!ui.plainTextEditRs232_1MessageReceived->toPlainText().isEmpty());
    // Only shown: the picture needs a file name in the field.
    ui.lineEditFlashFile->setText(QStringLiteral("firmware/board-1.2.7.3.hex"));
    // Set directly on the bar; no flash run takes place for the pictures.
    ui.progressBarFlashing->setValue(42);

    auto save = [&](const QString &strName) {
        const QString strFile = screenshotFile(QStringLiteral("zemaconsole-%1.png").arg(strName));
        // The pages lay themselves out on posted events.
        QCoreApplication::sendPostedEvents();
        QVERIFY2(rig.pConsole->grab().save(strFile), qPrintable(strFile));
    };
    for (int i = 0; i < ui.toolBox->count(); ++i) {
        ui.toolBox->setCurrentIndex(i);
        QString strTitle = ui.toolBox->itemText(i).toLower();
        strTitle.replace(u' ', u'-');
        // The page number has two digits so that the pictures sort in the order of the pages. A
        // page "Function Blocks" at index 1 gives "01-function-blocks".
        save(QStringLiteral("%1-%2").arg(i, 2, 10, QLatin1Char('0')).arg(strTitle));
    }
    ui.toolBox->setCurrentIndex(0);
    // The loop shows each page with the tab it has open at that time. These two pictures add a tab
    // of the device page and one of the RS232 page, numbered like their pages so that they sort
    // beside them.
    ui.tabWidget_4->setCurrentWidget(ui.tabFirmware);
    save(QStringLiteral("00-device-firmware"));
    ui.toolBox->setCurrentWidget(ui.pageRs232);
    ui.tabWidget_3->setCurrentIndex(1);
    save(QStringLiteral("05-rs232-2"));
    tearDown(rig);
}

QTEST_MAIN(TestZemaConsole)
#include "tst_zemaconsole.moc"
