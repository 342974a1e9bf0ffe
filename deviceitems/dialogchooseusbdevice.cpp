/*
 * Lists the USB devices found by the dialog's own m_usb, optionally narrowed to one vendor and
 * product, and hands the chosen identity back in public fields. The fields start with the identity
 * passed in; showing a row or pressing Ok overwrites them through takeResult. The list is filled
 * before the slots are connected, so filling it cannot touch the fields, and no row is
 * preselected.
 */
#include "deviceitems/dialogchooseusbdevice.h"
#include "deviceitems/deviceitemslog.h"

#include "deviceitems/pickerlist.h"

#include <QDebug>

namespace {

QString hex16(quint16 uValue)
{
    // Pads to four digits, so 0x4d8 is shown as "0x04d8".
    return QStringLiteral("0x%1").arg(uValue, 4, 16, QLatin1Char('0'));
}

} // namespace

DialogChooseUsbDevice::DialogChooseUsbDevice(ushort VendorID, ushort ProductID, ushort VersionNumber,
                                             QWidget *parent)
    : QDialog(parent)
    , m_uVendorID(VendorID)
    , m_uProductID(ProductID)
    , m_uVersionNumber(VersionNumber)
    , m_usb(QString())
{
    ui.setupUi(this);

    const QList<UsbDevice> lDevices = m_usb.getDevices();
    // Vendor 0 switches the whole filter off, product included. With a vendor set the product must
    // match exactly, so product 0 is no wildcard.
    for (const UsbDevice &device : lDevices) {
        // The release number is not compared.
        if (VendorID != 0 && (device.m_uVendorId != VendorID || device.m_uProductId != ProductID))
            continue;
        // Device and row are added in the same pass; the slots rely on row i being m_lDevices[i].
        m_lDevices.append(device);
        ui.listWidgetUsbDevices->addItem(
            deviceText(device.m_strManufacturer, device.m_strProduct, device.m_strSerialNumber));
    }

    connect(ui.listWidgetUsbDevices, &QListWidget::currentRowChanged, this, &DialogChooseUsbDevice::slotDeviceSelected);
    connect(ui.pushButtonOk, &QPushButton::clicked, this, &DialogChooseUsbDevice::slotButtonOk);
    connect(ui.pushButtonCancel, &QPushButton::clicked, this, &DialogChooseUsbDevice::slotButtonCancel);
}

QString DialogChooseUsbDevice::deviceText(const QString &strManufacturer, const QString &strProduct,
                                          const QString &strSerialNumber)
{
    return strManufacturer + QStringLiteral(", ") + strProduct + QStringLiteral(", ") + strSerialNumber;
}

void DialogChooseUsbDevice::takeResult(const UsbDevice &device)
{
    m_uVendorID = device.m_uVendorId;
    m_uProductID = device.m_uProductId;
    m_uVersionNumber = device.m_uRelease;
    m_strManufacturer = device.m_strManufacturer;
    m_strProduct = device.m_strProduct;
    m_strSerialNumber = device.m_strSerialNumber;
}

void DialogChooseUsbDevice::slotDeviceSelected(int iRow)
{
    // Cleared before the range check, so losing the current row (-1) also empties the details.
    ui.listWidgetDetails->clear();
    qCDebug(lcDeviceItems) << "DialogChooseUsbDevice::slotDeviceSelected: iRow=" << iRow;
    if (iRow < 0 || iRow >= m_lDevices.size())
        return;
    const UsbDevice &device = m_lDevices.at(iRow);
    takeResult(device);
    ui.listWidgetDetails->addItem(QStringLiteral("Vendor ID: %1").arg(hex16(device.m_uVendorId)));
    ui.listWidgetDetails->addItem(QStringLiteral("Product ID: %1").arg(hex16(device.m_uProductId)));
    ui.listWidgetDetails->addItem(QStringLiteral("Release: %1").arg(hex16(device.m_uRelease)));
    ui.listWidgetDetails->addItem(QStringLiteral("Manufacturer: %1").arg(device.m_strManufacturer));
    ui.listWidgetDetails->addItem(QStringLiteral("Product: %1").arg(device.m_strProduct));
    ui.listWidgetDetails->addItem(QStringLiteral("Serial number: %1").arg(device.m_strSerialNumber));
}

void DialogChooseUsbDevice::slotButtonOk()
{
    // A row that is current only through focus does not count here, although its details may be
    // showing and its identity may already be in the fields. The caller must therefore go by
    // Rejected and not by the fields.
    const int iRow = chosenRow(ui.listWidgetUsbDevices);
    if (iRow < 0 || iRow >= m_lDevices.size()) {
        done(QDialog::Rejected);
        return;
    }
    takeResult(m_lDevices.at(iRow));
    done(QDialog::Accepted);
}

void DialogChooseUsbDevice::slotButtonCancel()
{
    done(QDialog::Rejected);
}
