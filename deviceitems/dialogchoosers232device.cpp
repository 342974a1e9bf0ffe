/*
 * Collects the machine's serial ports, shows them as rows with a details list and leaves the shown
 * port's data in public fields for the caller. The constructor connects the slots, filters the
 * ports into m_lDevices and then fills the widget, so row i of the widget is element i of
 * m_lDevices. Moving to a valid row runs slotDeviceSelected, which copies that port into the
 * result fields and writes its details; Ok copies the current row once more. The port source is
 * shared by all dialogs and read once, in the constructor.
 */
#include "deviceitems/dialogchoosers232device.h"
#include "deviceitems/deviceitemslog.h"

#include "deviceitems/pickerlist.h"

#include <QDebug>
#include <QSerialPortInfo>

namespace {

// The function-local static is built on first use, so a source can be installed before any dialog
// exists.
DialogChooseRs232Device::PortSource &portSource()
{
    static DialogChooseRs232Device::PortSource source;
    return source;
}

QList<SerialPortRecord> availablePorts()
{
    if (portSource())
        return portSource()();
    QList<SerialPortRecord> lPorts;
    const QList<QSerialPortInfo> lInfos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : lInfos)
        lPorts.append(SerialPortRecord::fromInfo(info));
    return lPorts;
}

// Lower-case hexadecimal without leading zeros, or "" without identifier.
QString identifierText(bool bHas, quint16 uIdentifier)
{
    // The flag decides, not the value: a present identifier 0 gives "0", an absent one "", and
    // 0x067b gives "67b".
    return bHas ? QString::number(uIdentifier, 16) : QString();
}

} // namespace

SerialPortRecord SerialPortRecord::fromInfo(const QSerialPortInfo &info)
{
    SerialPortRecord port;
    port.strPortName = info.portName();
    port.strSystemLocation = info.systemLocation();
    port.strDescription = info.description();
    port.strManufacturer = info.manufacturer();
    port.strSerialNumber = info.serialNumber();
    port.bHasVendorIdentifier = info.hasVendorIdentifier();
    port.uVendorIdentifier = info.vendorIdentifier();
    port.bHasProductIdentifier = info.hasProductIdentifier();
    port.uProductIdentifier = info.productIdentifier();
    return port;
}

DialogChooseRs232Device::DialogChooseRs232Device(QString strDeviceName, QWidget *parent)
    : QDialog(parent)
{
    ui.setupUi(this);
    connect(ui.listWidgetRs232Devices, &QListWidget::currentRowChanged, this,
            &DialogChooseRs232Device::slotDeviceSelected);
    connect(ui.pushButtonOk, &QPushButton::clicked, this, &DialogChooseRs232Device::slotButtonOk);
    connect(ui.pushButtonCancel, &QPushButton::clicked, this, &DialogChooseRs232Device::slotButtonCancel);

    const QList<SerialPortRecord> lPorts = availablePorts();
    for (const SerialPortRecord &port : lPorts) {
        qCDebug(lcDeviceItems).noquote() << QStringLiteral("DialogChooseRs232Device::DialogChooseRs232Device: ")
                + QStringLiteral("Port:") + port.strPortName + QStringLiteral(", Location:") + port.strSystemLocation
                + QStringLiteral(", Description:") + port.strDescription + QStringLiteral(", Manufacturer:")
                + port.strManufacturer + QStringLiteral(", Serial number:") + port.strSerialNumber
                + QStringLiteral(", Vendor Identifier:") + QString::number(port.uVendorIdentifier, 16)
                + QStringLiteral(", Product Identifier:") + QString::number(port.uProductIdentifier, 16);
        if (isListed(port))
            m_lDevices.append(port);
    }
    qCDebug(lcDeviceItems) << "DialogChooseRs232Device::DialogChooseRs232Device: m_lDevices.size() =" << m_lDevices.size();

    // The preselection emits currentRowChanged at once, so slotDeviceSelected runs before this
    // assignment, with the new row as argument and m_iCurrentRow still -1. It reads m_lDevices,
    // which must therefore be complete here.
    m_iCurrentRow = fillPickerList(
        ui.listWidgetRs232Devices, m_lDevices, &DialogChooseRs232Device::rowText,
        [](const SerialPortRecord &port) { return port.strSystemLocation; }, strDeviceName);
    qCDebug(lcDeviceItems) << "DialogChooseRs232Device::DialogChooseRs232Device: m_iCurrentRow =" << m_iCurrentRow;
}

void DialogChooseRs232Device::setPortSource(PortSource source)
{
    portSource() = std::move(source);
}

bool DialogChooseRs232Device::isListed(const SerialPortRecord &port)
{
    // Identifiers are judged by value, not by the bHas flags: a port with empty texts and both
    // identifiers 0 is dropped even if the flags are set.
    return !(port.strDescription.isEmpty() && port.strManufacturer.isEmpty() && port.strSerialNumber.isEmpty()
             && port.uVendorIdentifier == 0 && port.uProductIdentifier == 0);
}

QString DialogChooseRs232Device::rowText(const SerialPortRecord &port)
{
    return pickerRowText(port.strPortName, {port.strDescription, port.strManufacturer, port.strSerialNumber});
}

void DialogChooseRs232Device::takeResult(const SerialPortRecord &port)
{
    // Runs for each row shown as well as on Ok, so the fields can hold a port after Cancel too;
    // the dialog's result code has to be checked first.
    m_uVendorIdentifier = port.uVendorIdentifier;
    m_uProductIdentifier = port.uProductIdentifier;
    m_strManufacturer = port.strManufacturer;
    m_strDescription = port.strDescription;
    m_strSerialNumber = port.strSerialNumber;
    m_strSystemLocation = port.strSystemLocation;
}

void DialogChooseRs232Device::slotDeviceSelected(int iRow)
{
    // With -1 this returns to the preselected row. If the helper has to change the current row,
    // this slot runs a second time, nested; the helper clears the details after that, so the outer
    // call does not list them twice.
    iRow = pickerRowToShow(ui.listWidgetRs232Devices, ui.listWidgetDetails, iRow, m_iCurrentRow,
                           int(m_lDevices.size()));
    if (iRow < 0)
        return;
    qCDebug(lcDeviceItems) << "DialogChooseRs232Device::slotDeviceSelected: iRow=" << iRow;
    const SerialPortRecord &port = m_lDevices.at(iRow);
    takeResult(port);
    ui.listWidgetDetails->addItem(QStringLiteral("Port: %1").arg(port.strPortName));
    ui.listWidgetDetails->addItem(QStringLiteral("Location: %1").arg(port.strSystemLocation));
    ui.listWidgetDetails->addItem(QStringLiteral("Description: %1").arg(port.strDescription));
    ui.listWidgetDetails->addItem(QStringLiteral("Manufacturer: %1").arg(port.strManufacturer));
    ui.listWidgetDetails->addItem(QStringLiteral("Serial number: %1").arg(port.strSerialNumber));
    ui.listWidgetDetails->addItem(
        QStringLiteral("Vendor Identifier: %1").arg(identifierText(port.bHasVendorIdentifier, port.uVendorIdentifier)));
    ui.listWidgetDetails->addItem(QStringLiteral("Product Identifier: %1")
                                      .arg(identifierText(port.bHasProductIdentifier, port.uProductIdentifier)));
}

void DialogChooseRs232Device::slotButtonOk()
{
    // m_iCurrentRow is no substitute here: it keeps the preselected row and does not follow later
    // choices.
    const int iRow = ui.listWidgetRs232Devices->currentRow();
    if (iRow >= 0 && iRow < m_lDevices.size())
        takeResult(m_lDevices.at(iRow));
    done(QDialog::Accepted);
}

void DialogChooseRs232Device::slotButtonCancel()
{
    done(QDialog::Rejected);
}
