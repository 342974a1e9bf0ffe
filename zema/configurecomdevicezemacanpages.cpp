/*
 * Draws the GPIO, LED, I2C, ADC and PWM pages from what the item mirrors and turns their buttons,
 * combo boxes and lamps into requests to the item. Table widgets are tied to the hardware by an
 * integer key in the cell item, port or LED marker in the high byte and pin or LED index in the
 * low byte, so a click is decoded from the key and not from the row text. Typed fields pass
 * through a ConsoleInput and acceptInput before anything is sent. The slots that send do not draw
 * the outcome themselves; the slotShow... methods do that from the item's getters. Nothing happens
 * when zemaItem() gives null.
 */
#include "zema/configurecomdevicezemacan.h"
#include "zema/zemalog.h"

#include "zema/configitemzemacan.h"
#include "zema/consoleinput.h"
#include "zema/ledbutton.h"

#include <QComboBox>
#include <QDateTime>
#include <QDebug>
#include <QRadioButton>

namespace {

// Role of the cell key (port << 8 | pin, or 0x0100 | LED) in table items and
// in entry 0 of the GPIO combo boxes.
constexpr int kiKeyRole = Qt::UserRole;
// High byte of the LED keys: the LED in the third row has key 0x0102, and masking with 0xFF gives
// back index 2.
constexpr ushort kuLedKey = 0x0100;
// Eight columns for eight pins, highest pin on the left as in a written byte: pin 7 sits in column
// 2 and pin 0 in column 9.
constexpr int kiGpioFirstLampColumn = 2;
constexpr int kiGpioLastLampColumn = 9;
constexpr int kiLeds = 7;
constexpr int kiLedLampColumn = 3;

// The position of a text is the mode code in bits 0 and 1 of a pin's configuration byte, so
// reordering the list would change what is sent to the board.
const QStringList &gpioModeTexts()
{
    static const QStringList l = {QStringLiteral("Input"), QStringLiteral("Input with Pullup"), QStringLiteral("Output")};
    return l;
}

// The position of a text is the edge code, kept from bit 2 upwards in the same configuration byte.
// Falling Edge (2) on an Input with Pullup (1) gives 2 << 2 | 1 = 9.
const QStringList &gpioEdgeTexts()
{
    static const QStringList l = {QStringLiteral("No Interrupt"), QStringLiteral("Any Edge"),
                                  QStringLiteral("Falling Edge"), QStringLiteral("Rising Edge")};
    return l;
}

// An active GPIO port: its FBlock key and pin count (at most 8).
struct GpioPort
{
    ushort uKey;
    int iPins;
};

// Ports come in ascending key order, 0x0101 to 0x0106, with inactive ones left out. Both GPIO
// tables build their rows from this list, so a row number is not a port number: with 0x0102
// inactive, the second entry is 0x0103.
QList<GpioPort> activeGpioPorts(ConfigItemZemaCan *pItem)
{
    QList<GpioPort> l;
    for (ushort uKey = 0x0101; uKey <= 0x0106; ++uKey) {
        if (!pItem->controlIsFBlockActive(uKey))
            continue;
        const FBlock *pFBlock = pItem->controlGetFBlock(uKey);
        // A block the item cannot supply counts as a port without pins. The limit of 8 keeps lamps
        // in their columns: a ninth pin would land in column 1, on top of the hex value.
        l.append({uKey, pFBlock ? qBound(0, int(pFBlock->m_uPinCount), 8) : 0});
    }
    return l;
}

// The caller hands the new item to a table, which then owns it.
QTableWidgetItem *keyItem(int iKey)
{
    auto *pItem = new QTableWidgetItem();
    pItem->setData(kiKeyRole, iKey);
    return pItem;
}

// A lamp in a table cell over an empty item carrying the key.
LedButton *placeLamp(QTableWidget *pTable, int iRow, int iColumn, int iKey, const QColor &colorOn,
                     const QColor &colorOff, bool bState)
{
    // State and colours are set before the caller connects clicked, and the table takes ownership
    // of both the cell item and the lamp. The lamp also keeps a pointer to its cell item, which is
    // valid just as long as that item stays in the table; lampItem guards its use.
    auto *pLamp = new LedButton();
    pLamp->setOnColor(colorOn);
    pLamp->setOffColor(colorOff);
    pLamp->setState(bState);
    QTableWidgetItem *pCell = keyItem(iKey);
    pTable->setItem(iRow, iColumn, pCell);
    pTable->setCellWidget(iRow, iColumn, pLamp);
    pLamp->setTableItem(pCell);
    return pLamp;
}

// A combo box of texts in a table cell over an empty item carrying the key;
// entry 0 carries the key too.
QComboBox *placeCombo(QTableWidget *pTable, int iRow, int iColumn, int iKey, const QStringList &lTexts, int iCurrent)
{
    // The current index is set here, before the caller connects currentIndexChanged, so filling
    // the table does not send a configuration to the board. The key goes on entry 0 so that it can
    // be read whatever entry is selected.
    auto *pCombo = new QComboBox();
    pCombo->addItems(lTexts);
    pCombo->setItemData(0, iKey, kiKeyRole);
    pCombo->setCurrentIndex(iCurrent);
    pTable->setItem(iRow, iColumn, keyItem(iKey));
    pTable->setCellWidget(iRow, iColumn, pCombo);
    return pCombo;
}

// The item of the lamp's cell while the lamp still sits in pTable; null for a
// lamp the table has already let go of.
QTableWidgetItem *lampItem(QTableWidget *pTable, QObject *pSender)
{
    // A rebuild deletes the cell items at once, while a replaced lamp can live on until the event
    // loop deletes it. Its stored item pointer would then dangle, so the lamp is first searched
    // for by address and tableItem() is read after it was found.
    auto *pLamp = qobject_cast<LedButton *>(pSender);
    if (!pLamp)
        return nullptr;
    for (int iRow = 0; iRow < pTable->rowCount(); ++iRow) {
        for (int iColumn = 0; iColumn < pTable->columnCount(); ++iColumn) {
            if (pTable->cellWidget(iRow, iColumn) == pLamp)
                return pLamp->tableItem();
        }
    }
    return nullptr;
}

// The lamp in the cell of pCell, or null.
LedButton *cellLamp(QTableWidgetItem *pCell)
{
    // An item that belongs to no table has no row or column to look up.
    if (!pCell || !pCell->tableWidget())
        return nullptr;
    return qobject_cast<LedButton *>(pCell->tableWidget()->cellWidget(pCell->row(), pCell->column()));
}

// Changes the existing item in place, which keeps its flags and key data; a new item is made where
// the cell is empty.
void setCellText(QTableWidget *pTable, int iRow, int iColumn, const QString &strText)
{
    if (QTableWidgetItem *pCell = pTable->item(iRow, iColumn))
        pCell->setText(strText);
    else
        pTable->setItem(iRow, iColumn, new QTableWidgetItem(strText));
}

QTableWidgetItem *readOnlyItem(const QString &strText)
{
    auto *pCell = new QTableWidgetItem(strText);
    pCell->setFlags(pCell->flags() & ~Qt::ItemIsEditable);
    return pCell;
}

// Data bytes an I2C message telegram has room for: the link's 16-bit length
// less block, instance, function, op type and address.
constexpr int kiI2cMessageBytes = 0xFFFF - 5;

// At least two digits with leading zero: 10 becomes "0A". Larger values are not cut, so 0x123
// gives three digits.
QString hexByte(uint u)
{
    return QStringLiteral("%1").arg(u, 2, 16, QLatin1Char('0')).toUpper();
}

QString now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy.MM.dd hh:mm:ss.zzz"));
}

} // namespace

// ------------------------------------------------------------------ GPIO

void ConfigureComDeviceZemaCan::slotShowGpioConfiguration()
{
    ConfigItemZemaCan *pItem = zemaItem();
    if (!pItem)
        return;
    QTableWidget *pTable = ui.tableWidgetGpioConfiguration;
    // The rebuild below loses the current cell, so it is remembered and set again at the end. With
    // no current cell both values are -1, which selects none again.
    const int iCurrentRow = pTable->currentRow();
    const int iCurrentColumn = pTable->currentColumn();

    pTable->clearContents();
    const QList<GpioPort> lPorts = activeGpioPorts(pItem);
    int iRows = 0;
    // One row per pin, not per port: ports with 8 and 4 pins give 12 rows.
    for (const GpioPort &port : lPorts)
        iRows += port.iPins;
    pTable->setRowCount(iRows);

    int iRow = 0;
    for (const GpioPort &port : lPorts) {
        const uchar uPort = uchar(port.uKey & 0xFF);
        const QString strName = pItem->controlGetFBlockName(port.uKey);
        for (int iPin = 0; iPin < port.iPins; ++iPin, ++iRow) {
            // Port 3, pin 5 gives 0x0305; slotGpioConfigurationClicked takes it apart with >> 8
            // and & 0xFF.
            const int iKey = uPort << 8 | iPin;
            const uchar uCode = pItem->gpioGetPortMode(uPort, uchar(iPin));
            pTable->setItem(iRow, 0, new QTableWidgetItem(strName + QLatin1Char('.') + QString::number(iPin)));
            // The configuration byte is split over two boxes: 10 (binary 1010) shows mode 2,
            // Output, and edge 2, Falling Edge.
            QComboBox *pMode = placeCombo(pTable, iRow, 1, iKey, gpioModeTexts(), uCode & 3);
            connect(pMode, &QComboBox::currentIndexChanged, this, &ConfigureComDeviceZemaCan::slotGpioConfigurationClicked);
            // Pins without interrupt capability get a plain dash instead of a box, which the slot
            // later reads as edge 0.
            if (pItem->gpioGetPortInterruptCapabilities(uPort, uchar(iPin)) == 1) {
                QComboBox *pEdge = placeCombo(pTable, iRow, 2, iKey, gpioEdgeTexts(), uCode >> 2);
                connect(pEdge, &QComboBox::currentIndexChanged, this,
                        &ConfigureComDeviceZemaCan::slotGpioConfigurationClicked);
            } else {
                pTable->setItem(iRow, 2, new QTableWidgetItem(QStringLiteral("-")));
            }
            pTable->setItem(iRow, 3, new QTableWidgetItem(QStringLiteral("-")));
        }
    }
    pTable->resizeColumnsToContents();
    pTable->setCurrentCell(iCurrentRow, iCurrentColumn);
}

// Serves the mode and the edge boxes alike. The new index is ignored because the board takes both
// settings in one byte, so the slot finds the row of the sending box and reads both. It relies on
// sender() and does nothing when called directly.
void ConfigureComDeviceZemaCan::slotGpioConfigurationClicked(int)
{
    ConfigItemZemaCan *pItem = zemaItem();
    auto *pCB = qobject_cast<QComboBox *>(sender());
    if (!pItem || !pCB)
        return;
    const int iKey = pCB->itemData(0, kiKeyRole).toInt();
    QTableWidget *pTable = ui.tableWidgetGpioConfiguration;
    qCDebug(lcZema) << "ConfigureComDeviceZemaCan::slotGpioConfigurationClicked: pCB =" << pCB << iKey;
    qCDebug(lcZema).nospace() << "ConfigureComDeviceZemaCan::slotGpioConfigurationClicked: row = "
                              << pTable->currentRow() << ", column = " << pTable->currentColumn()
                              << ", widget = " << pTable->cellWidget(pTable->currentRow(), pTable->currentColumn());
    // Matching the widget itself, not the current row, matters because a box can change without
    // its cell being the current one. A box no longer in the table matches no row, and nothing is
    // sent.
    for (int iRow = 0; iRow < pTable->rowCount(); ++iRow) {
        if (pTable->cellWidget(iRow, 1) != pCB && pTable->cellWidget(iRow, 2) != pCB)
            continue;
        const auto *pMode = qobject_cast<QComboBox *>(pTable->cellWidget(iRow, 1));
        const auto *pEdge = qobject_cast<QComboBox *>(pTable->cellWidget(iRow, 2));
        const int iMode = pMode ? pMode->currentIndex() : 0;
        const int iEdge = pEdge ? pEdge->currentIndex() : 0;
        qCDebug(lcZema).nospace() << "ConfigureComDeviceZemaCan::slotGpioConfigurationClicked: found at row " << iRow
                                  << " hwMode " << iMode << ", swMode=" << iEdge;
        const uchar uPort = uchar(iKey >> 8);
        // The Set goes out before the two Gets, so that configuration and levels are asked for
        // after the change.
        pItem->FBGpio_Init_Set(uPort, uchar(iKey & 0xFF), uchar(iEdge << 2 | iMode));
        pItem->FBGpio_Init_Get(uPort, 0xFF);
        pItem->FBGpio_CompletePortState_Get(uPort);
        return;
    }
}

// Either builds the table anew or, with matching rows and bClear false, just updates hex values
// and lamp states. Lamp colours follow the pin's mode and are set while building, so after a mode
// change the caller has to pass bClear as true for them to be right.
void ConfigureComDeviceZemaCan::slotShowGpioStates(bool bClear)
{
    ConfigItemZemaCan *pItem = zemaItem();
    if (!pItem)
        return;
    QTableWidget *pTable = ui.tableWidgetGpioStates;
    const QList<GpioPort> lPorts = activeGpioPorts(pItem);
    // Rows that show other ports than the active ones are built anew too, so
    // no lamp shows the level of another port.
    bool bRowsMatch = pTable->rowCount() == lPorts.size();
    for (int iRow = 0; bRowsMatch && iRow < lPorts.size(); ++iRow) {
        const QTableWidgetItem *pName = pTable->item(iRow, 0);
        bRowsMatch = pName && pName->data(kiKeyRole).toInt() == lPorts.at(iRow).uKey;
    }
    // An empty table counts as one to build, since there are no lamps to update yet.
    bClear = bClear || pTable->rowCount() == 0 || !bRowsMatch;
    if (bClear)
        pTable->clearContents();
    pTable->setRowCount(int(lPorts.size()));

    for (int iRow = 0; iRow < lPorts.size(); ++iRow) {
        const GpioPort &port = lPorts.at(iRow);
        const uchar uPort = uchar(port.uKey & 0xFF);
        const QString strHex = hexByte(pItem->gpioGetCompletePortState(uPort));
        if (bClear) {
            QTableWidgetItem *pName = new QTableWidgetItem(pItem->controlGetFBlockName(port.uKey));
            pName->setData(kiKeyRole, port.uKey);
            pTable->setItem(iRow, 0, pName);
            pTable->setItem(iRow, 1, new QTableWidgetItem(strHex));
        } else {
            setCellText(pTable, iRow, 1, strHex);
        }
        for (int iPin = 0; iPin < port.iPins; ++iPin) {
            const int iColumn = kiGpioLastLampColumn - iPin;
            const bool bOn = pItem->gpioGetPortState(uPort, uchar(iPin)) != 0;
            if (bClear) {
                // Bit 1 of the configuration byte separates Output (2) from the two input modes (0
                // and 1): outputs are red, inputs green.
                const bool bOutput = pItem->gpioGetPortMode(uPort, uchar(iPin)) & 0x02;
                LedButton *pLamp = placeLamp(pTable, iRow, iColumn, uPort << 8 | iPin,
                                             bOutput ? QColor(Qt::red) : QColor(Qt::green),
                                             bOutput ? QColor(Qt::darkRed) : QColor(Qt::darkGreen), bOn);
                // The slot has two overloads, so the one without arguments is picked explicitly;
                // it recovers the cell from the sending lamp.
                connect(pLamp, &QPushButton::clicked, this,
                        qOverload<>(&ConfigureComDeviceZemaCan::slotGpioStateClicked));
            } else if (auto *pLamp = qobject_cast<LedButton *>(pTable->cellWidget(iRow, iColumn))) {
                pLamp->setState(bOn);
            }
        }
    }
    if (bClear) {
        pTable->resizeColumnsToContents();
        if (pTable->rowCount() > 0) {
            // Lamp columns get the height of a row as width, which makes the cells square. This
            // needs a first row to measure.
            for (int iColumn = kiGpioLastLampColumn; iColumn >= kiGpioFirstLampColumn; --iColumn)
                pTable->setColumnWidth(iColumn, pTable->rowHeight(0));
        }
    }
}

void ConfigureComDeviceZemaCan::slotGpioStateClicked()
{
    slotGpioStateClicked(lampItem(ui.tableWidgetGpioStates, sender()));
}

// Asks for the opposite of the level the lamp shows. The lamp is not changed here; it follows the
// item's mirrored level at the next slotShowGpioStates. Clicks on input pins send nothing.
void ConfigureComDeviceZemaCan::slotGpioStateClicked(QTableWidgetItem *item)
{
    ConfigItemZemaCan *pItem = zemaItem();
    const LedButton *pLamp = cellLamp(item);
    if (!pItem || !pLamp)
        return;
    const int iKey = item->data(kiKeyRole).toInt();
    const uchar uPort = uchar(iKey >> 8);
    const uchar uPin = uchar(iKey & 0xFF);
    if (pItem->gpioGetPortMode(uPort, uPin) == 2)
        pItem->FBGpio_SinglePinState_Set(uPort, uPin, !pLamp->state());
}

// ------------------------------------------------------------------- LED

void ConfigureComDeviceZemaCan::slotShowLeds()
{
    // The table is rebuilt at each call, unlike the GPIO states. Bit i of the state byte belongs
    // to the row labelled i + 1: a state of 0x05 lights LEDs 1 and 3.
    ConfigItemZemaCan *pItem = zemaItem();
    if (!pItem)
        return;
    QTableWidget *pTable = ui.tableWidgetLeds;
    pTable->clearContents();
    pTable->setRowCount(kiLeds);
    const uchar uState = pItem->ledGetCompleteState();
    for (int i = 0; i < kiLeds; ++i) {
        pTable->setItem(i, 0, new QTableWidgetItem(QString::number(i + 1)));
        pTable->setItem(i, 1, new QTableWidgetItem(QStringLiteral("constant")));
        pTable->setItem(i, 2, new QTableWidgetItem(QStringLiteral("-")));
        LedButton *pLamp = placeLamp(pTable, i, kiLedLampColumn, kuLedKey | i, Qt::red, Qt::darkRed, uState >> i & 1);
        connect(pLamp, &QPushButton::clicked, this, qOverload<>(&ConfigureComDeviceZemaCan::slotActivateLedClicked));
    }
    pTable->setColumnWidth(kiLedLampColumn, pTable->rowHeight(3));
}

void ConfigureComDeviceZemaCan::slotActivateLedClicked()
{
    slotActivateLedClicked(lampItem(ui.tableWidgetLeds, sender()));
}

void ConfigureComDeviceZemaCan::slotActivateLedClicked(QTableWidgetItem *item)
{
    ConfigItemZemaCan *pItem = zemaItem();
    const LedButton *pLamp = cellLamp(item);
    if (!pItem || !pLamp)
        return;
    // The index sent counts from 0, while the first column counts from 1.
    const uchar uLed = uchar(item->data(kiKeyRole).toInt() & 0xFF);
    // The state is requested after the Set, so the item's mirror can catch up with the change.
    pItem->FBLed_SingleLedState_Set(uLed, !pLamp->state());
    pItem->FBLed_CompleteLedState_Get();
}

// ------------------------------------------------------------------- I2C

ConfigureComDeviceZemaCan::I2cFields ConfigureComDeviceZemaCan::i2cFields(ConsoleInput &input) const
{
    // Refusals gather in input, so all four fields are read before one warning names the bad ones.
    // The values may be used once acceptInput has returned true. The last argument is the largest
    // value taken and matches the width the request casts to, so those casts lose nothing.
    I2cFields fields;
    fields.uAddress = input.number(ui.lineEditI2cAddress->text(), QStringLiteral("Address"), 16, 0xFF);
    fields.uMask = input.number(ui.lineEditI2cMask->text(), QStringLiteral("Mask"), 16, 0xFF);
    fields.uBitRate = input.number(ui.lineEditI2cBitrate->text(), QStringLiteral("Baudrate"), 10, 0xFFFFFFFF);
    fields.uPollInterval = input.number(ui.lineEditI2cPollIntervall->text(), QStringLiteral("Poll Intervall"), 10, 0xFFFF);
    return fields;
}

void ConfigureComDeviceZemaCan::slotI2cSetConfigurationClicked()
{
    ConfigItemZemaCan *pItem = zemaItem();
    if (!pItem)
        return;
    qCDebug(lcZema).noquote() << "ConfigureComDeviceZemaCan::slotI2cSetConfigurationClicked at" << now();
    ConsoleInput input;
    const I2cFields fields = i2cFields(input);
    if (!acceptInput(input, QStringLiteral("I2C Set Configuration"), QStringLiteral("Nothing was sent.")))
        return;
    // One bit per button: Master 1, Slave 2, Spy 4. slotI2cShowConfiguration reads the code back
    // the same way.
    const uchar uMode = uchar(ui.radioButtonMaster->isChecked() | ui.radioButtonSlave->isChecked() << 1
                              | ui.radioButtonSpy->isChecked() << 2);
    pItem->FBI2c_Init_Set(uMode, ui.checkBoxI2cInternalPullup->isChecked(), ui.checkBoxI2cIgnoreAck->isChecked(),
                          uchar(fields.uAddress), uchar(fields.uMask), uint(fields.uBitRate),
                          ushort(fields.uPollInterval));
    // Reads the configuration back after setting it, so the mirror does not rest on what was
    // typed.
    pItem->FBI2c_Init_Get();
}

void ConfigureComDeviceZemaCan::slotI2cSendMessageClicked()
{
    ConfigItemZemaCan *pItem = zemaItem();
    if (!pItem)
        return;
    qCDebug(lcZema).noquote() << "ConfigureComDeviceZemaCan::slotI2cSendMessageClicked at" << now();
    ConsoleInput input;
    const quint64 uAddress = input.number(ui.lineEditI2cTargetAddress->text(), QStringLiteral("Dst Add"), 16, 0xFF);
    // The payload stays hex text; its limit of 65530 bytes leaves room for the five header bytes
    // in the telegram.
    const QString strPayload = input.hexBytes(ui.lineEditI2cMessage->text(), QStringLiteral("Tx"), kiI2cMessageBytes);
    if (!acceptInput(input, QStringLiteral("I2C Send"), QStringLiteral("Nothing was sent.")))
        return;
    pItem->FBI2c_Message_Set(uchar(uAddress), strPayload);
}

void ConfigureComDeviceZemaCan::slotI2cReceiveMessageClicked()
{
    ConfigItemZemaCan *pItem = zemaItem();
    if (!pItem)
        return;
    qCDebug(lcZema).noquote() << "ConfigureComDeviceZemaCan::slotI2cReceiveMessageClicked at" << now();
    ConsoleInput input;
    // Send and receive share the target address field. The length is limited to 255 because the
    // request carries it in one byte.
    const quint64 uAddress = input.number(ui.lineEditI2cTargetAddress->text(), QStringLiteral("Dst Add"), 16, 0xFF);
    const quint64 uLength = input.number(ui.lineEditI2cRxLength->text(), QStringLiteral("Rx Len"), 10, 0xFF);
    if (!acceptInput(input, QStringLiteral("I2C Recv"), QStringLiteral("Nothing was sent.")))
        return;
    pItem->FBI2c_Message_Get(uchar(uAddress), uchar(uLength));
}

void ConfigureComDeviceZemaCan::slotI2cMessageReceived(QString strPayload)
{
    if (!zemaItem())
        return;
    ui.lineEditI2cMessageReceived->setText(strPayload);
}

void ConfigureComDeviceZemaCan::slotI2cShowConfiguration()
{
    ConfigItemZemaCan *pItem = zemaItem();
    if (!pItem)
        return;
    qCDebug(lcZema) << "ConfigureComDeviceZemaCan::slotI2cShowConfiguration";
    // A mode of 2 checks Slave alone, and 0 leaves all three buttons unchecked, a state exclusive
    // buttons would not allow once one was checked.
    const int iMode = pItem->i2cGetMode();
    // Each button follows its own bit, so the exclusion is off while they are set.
    const QList<QRadioButton *> lButtons = {ui.radioButtonMaster, ui.radioButtonSlave, ui.radioButtonSpy};
    for (int i = 0; i < lButtons.size(); ++i) {
        lButtons.at(i)->setAutoExclusive(false);
        lButtons.at(i)->setChecked(iMode >> i & 1);
    }
    // Exclusive again, so that a user's click on one button clears the others.
    for (QRadioButton *pButton : lButtons)
        pButton->setAutoExclusive(true);
    ui.checkBoxI2cInternalPullup->setChecked(pItem->i2cGetHwMode() != 0);
    // Hex without prefix for address and mask, decimal for the other two, as i2cFields parses
    // them: what is shown here can be sent back unchanged.
    ui.lineEditI2cAddress->setText(hexByte(uint(pItem->i2cGetAddress())));
    ui.lineEditI2cMask->setText(hexByte(uint(pItem->i2cGetMask())));
    ui.lineEditI2cBitrate->setText(QString::number(pItem->i2cGetBaudrate()));
    ui.lineEditI2cPollIntervall->setText(QString::number(pItem->i2cGetIntervall()));
}

// ------------------------------------------------------------------- ADC

void ConfigureComDeviceZemaCan::slotAdcSetConfigClicked()
{
    ConfigItemZemaCan *pItem = zemaItem();
    // The I2C fields are checked although this is the ADC page, because writeSettings stores them
    // along with the rest.
    if (!pItem || !storedFieldsAccepted(QStringLiteral("ADC Set")))
        return;
    writeSettings(QString(), QString());
    // The order matters: the form is stored first, the item then reads the stored values, and the
    // request goes out last.
    pItem->readSettings();
    pItem->FBAdc_Init_Set(ui.comboBoxAdcSamples->currentText().toUShort());
}

void ConfigureComDeviceZemaCan::slotShowAdcValues()
{
    ConfigItemZemaCan *pItem = zemaItem();
    if (!pItem)
        return;
    QTableWidget *pTable = ui.tableWidgetAdcValues;
    // The first call fills the table; later ones update maximum, raw and scaled value in place.
    // The label column is left alone then, so a label being typed is not overwritten by the next
    // report.
    const bool bFill = pTable->rowCount() == 0;
    if (bFill)
        pTable->clearContents();
    pTable->setRowCount(ZemaAdc::s_iChannels);
    for (int i = 0; i < ZemaAdc::s_iChannels; ++i) {
        const uchar uChannel = uchar(i);
        const ushort uRaw = pItem->adcGetRawValue(uChannel);
        const QString strMax = QString::number(double(pItem->adcGetMaxValue(uChannel)));
        // The scaled value is factor times raw reading: a factor of 0.5 and a raw value of 250
        // show 125.
        const QString strValue = QString::number(double(pItem->adcGetFactor(uChannel) * float(uRaw)));
        if (bFill) {
            pTable->setItem(i, 0, readOnlyItem(QString::number(i)));
            pTable->setItem(i, 1, new QTableWidgetItem(pItem->adcGetLabel(uChannel)));
            pTable->setItem(i, 2, new QTableWidgetItem(strMax));
            pTable->setItem(i, 3, new QTableWidgetItem(QString::number(uRaw)));
            pTable->setItem(i, 4, readOnlyItem(strValue));
        } else {
            setCellText(pTable, i, 2, strMax);
            setCellText(pTable, i, 3, QString::number(uRaw));
            setCellText(pTable, i, 4, strValue);
        }
    }
    if (bFill)
        pTable->resizeColumnsToContents();
}

// ------------------------------------------------------------------- PWM

void ConfigureComDeviceZemaCan::slotPwmSetConfigClicked()
{
    ConfigItemZemaCan *pItem = zemaItem();
    if (!pItem)
        return;
    ConsoleInput input;
    const quint64 uFrequency =
        input.number(ui.lineEditPwmFrequency->text(), QStringLiteral("Frequency [Hz]"), 10, 0xFFFFFFFF);
    // A duty value in percent.
    const quint64 uPercent = input.number(ui.lineEditPwmRelValue->text(), QStringLiteral("RelValue [%]"), 10, 100);
    // The page's own fields are checked first, and a refusal there skips the second check, so the
    // user does not get two warnings in a row. Nothing is stored or sent unless both pass.
    if (!acceptInput(input, QStringLiteral("PWM Set"), QStringLiteral("Nothing was sent."))
        || !storedFieldsAccepted(QStringLiteral("PWM Set")))
        return;
    writeSettings(QString(), QString());
    pItem->readSettings();
    // Frequency and duty were taken from the form before the settings were stored and read again,
    // so the request carries what the user typed even if the fields have been redrawn meanwhile.
    pItem->FBPwm_Init_Set(uint(uFrequency), uchar(uPercent));
}

void ConfigureComDeviceZemaCan::slotShowPwmValue()
{
    ConfigItemZemaCan *pItem = zemaItem();
    if (!pItem)
        return;
    // Replaces whatever stands in the two fields, in the decimal form slotPwmSetConfigClicked
    // reads.
    ui.lineEditPwmFrequency->setText(QString::number(pItem->pwmGetFrequency()));
    ui.lineEditPwmRelValue->setText(QString::number(pItem->pwmGetValue()));
}
