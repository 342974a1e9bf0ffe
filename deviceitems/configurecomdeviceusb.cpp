/*
 * Keeps the USB identity of a device beside a form that shows just its name. readSettings() loads
 * name and identity from the device group, slotOpenDeviceDialog() replaces the name, the ids and
 * the serial number with those of a picked device, and writeSettings() stores everything together
 * with a set of fixed device keys. Configuration, interface and endpoints have no widget here;
 * they pass from the file through the members back to the file. The filter ids steer the picker
 * and are not saved.
 */
#include "deviceitems/configurecomdeviceusb.h"

#include "core/settings.h"
#include "deviceitems/dialogchooseusbdevice.h"
#include "devices/devicekeys.h"

namespace {

// The low bits of a stored number (a value beyond the field keeps its low bits).
quint16 low16(const QVariant &value)
{
    // 65537 (0x10001) gives 1 and -1 gives 65535; a value that is no number gives 0.
    return quint16(value.toLongLong() & 0xFFFF);
}

quint8 low8(const QVariant &value)
{
    // 257 (0x101) gives 1, while an endpoint address such as 0x81 (129) fits and stays as it is.
    return quint8(value.toLongLong() & 0xFF);
}

} // namespace

ConfigureComDeviceUsb::ConfigureComDeviceUsb(QString strSettingsFile, QString strSettingsKey, QWidget *parent)
    : DevicePanel(strSettingsFile, strSettingsKey, parent)
{
    ui.setupUi(this);
    connect(ui.pushButtonDeviceName, &QPushButton::clicked, this, &ConfigureComDeviceUsb::slotOpenDeviceDialog);
    readSettings();
}

// Sets the picker's filter and leaves the stored identity alone. The picker receives the values
// when it is created, so a change counts from the next time it is opened.
void ConfigureComDeviceUsb::setDeviceIds(ushort VendorID, ushort ProductID, ushort VersionNumber)
{
    m_uFilterVendorID = VendorID;
    m_uFilterProductID = ProductID;
    m_uFilterVersionNumber = VersionNumber;
}

void ConfigureComDeviceUsb::readSettings()
{
    const ItemGroup item = readItemGroup();
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(item.strItemName);
    ui.lineEditDeviceName->setText(settings.value(SET_CD_DEVICENAME).toString());
    m_uVendorID = low16(settings.value(SET_CD_VENDORID, 0));
    m_uProductID = low16(settings.value(SET_CD_PRODUCTID, 0));
    m_uVersionNumber = low16(settings.value(SET_CD_VERSIONNUMBER, 0));
    m_strSerialNumber = settings.value(SET_CD_SERIALNUMBER).toString();
    // The configuration defaults to 1, unlike the other numbers, in line with the member's initial
    // value.
    m_uConfiguration = low8(settings.value(SET_CD_CONFIGURATION, 1));
    m_uInterface = low8(settings.value(SET_CD_INTERFACE, 0));
    m_uReadEndpoint = low8(settings.value(SET_CD_READENDPOINT, 0));
    m_uWriteEndpoint = low8(settings.value(SET_CD_WRITEENDPOINT, 0));
    settings.endGroup();
}

void ConfigureComDeviceUsb::writeSettings()
{
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    beginWriteGroup(settings);
    settings.setValue(SET_CD_DEVICENAME, ui.lineEditDeviceName->text());
    // The keys from here to the time stamp format get fixed values on each save. readSettings()
    // does not read them, so a different value in the file is replaced.
    settings.setValue(SET_CD_DEVICETYPE, QStringLiteral("USB"));
    settings.setValue(SET_CD_BINARYMODE, true);
    settings.setValue(SET_CD_RUNLENGTHENCODEDMODE, true);
    settings.setValue(SET_CD_LINEMODE, true);
    settings.setValue(SET_CD_LINEDELIMITERRECEIVE, QStringLiteral("\\n"));
    settings.setValue(SET_CD_LINEDELIMITERSEND, QStringLiteral("\n"));
    settings.setValue(SET_CD_OPENMODE, QStringLiteral("ReadWrite"));
    settings.setValue(SET_CD_USB_CREATETIMESTAMP, true);
    settings.setValue(SET_CD_USB_TIMESTAMPFORMAT, QStringLiteral("yyyy.MM.dd hh:mm:ss.zzz"));
    // The numbers are stored as plain decimal integers: vendor id 0x1234 is written as 4660, which
    // low16() reads back unchanged.
    settings.setValue(SET_CD_VENDORID, int(m_uVendorID));
    settings.setValue(SET_CD_PRODUCTID, int(m_uProductID));
    settings.setValue(SET_CD_VERSIONNUMBER, int(m_uVersionNumber));
    settings.setValue(SET_CD_SERIALNUMBER, m_strSerialNumber);
    settings.setValue(SET_CD_CONFIGURATION, int(m_uConfiguration));
    settings.setValue(SET_CD_INTERFACE, int(m_uInterface));
    settings.setValue(SET_CD_READENDPOINT, int(m_uReadEndpoint));
    settings.setValue(SET_CD_WRITEENDPOINT, int(m_uWriteEndpoint));
    settings.endGroup();
}

void ConfigureComDeviceUsb::slotOpenDeviceDialog()
{
    DialogChooseUsbDevice dialog(m_uFilterVendorID, m_uFilterProductID, m_uFilterVersionNumber, nullptr);
    // A cancelled choice leaves the name and the identity exactly as they were.
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The text is for display; the device is identified by the members set below. Both must change
    // together, or the panel would show one device and save another. The file changes only with
    // writeSettings().
    ui.lineEditDeviceName->setText(
        DialogChooseUsbDevice::deviceText(dialog.m_strManufacturer, dialog.m_strProduct, dialog.m_strSerialNumber));
    m_uVendorID = dialog.m_uVendorID;
    m_uProductID = dialog.m_uProductID;
    m_uVersionNumber = dialog.m_uVersionNumber;
    m_strSerialNumber = dialog.m_strSerialNumber;
}
