/*
 * Collects the CAN interfaces of all installed Qt CAN bus plug-ins into m_lDevices and lets the
 * user choose one. The constructor gathers the records and fills the list, whose rows are indices
 * into m_lDevices. Moving through the list runs slotDeviceSelected(), which shows the details and
 * copies the record into the public result members; OK copies the chosen record once more and
 * accepts. Because browsing already fills the results, a caller has to check for Accepted before
 * using them.
 */
#include "deviceitems/dialogchoosecandevice.h"
#include "deviceitems/deviceitemslog.h"

#include "deviceitems/pickerlist.h"
#include "devices/caninterfaces.h"

#include <QCanBus>
#include <QCanBusDeviceInfo>
#include <QDebug>

// Copies the values out of Qt's device info, so that interfaces found by other means can be held
// in the same kind of record.
CanInterfaceRecord CanInterfaceRecord::fromInfo(const QCanBusDeviceInfo &info)
{
    CanInterfaceRecord record;
    record.strPlugin = info.plugin();
    record.strName = info.name();
    record.strAlias = info.alias();
    record.strDescription = info.description();
    record.strSerialNumber = info.serialNumber();
    record.iChannel = info.channel();
    record.bVirtual = info.isVirtual();
    record.bFlexibleDataRate = info.hasFlexibleDataRate();
    return record;
}

DialogChooseCanDevice::DialogChooseCanDevice(QString strDeviceName, QWidget *parent)
    : QDialog(parent)
{
    ui.setupUi(this);
    connect(ui.listWidgetCanDevices, &QListWidget::currentRowChanged, this, &DialogChooseCanDevice::slotDeviceSelected);
    connect(ui.pushButtonOk, &QPushButton::clicked, this, &DialogChooseCanDevice::slotButtonOk);
    connect(ui.pushButtonCancel, &QPushButton::clicked, this, &DialogChooseCanDevice::slotButtonCancel);

    const QStringList lPlugins = QCanBus::instance()->plugins();
    qCDebug(lcDeviceItems) << "DialogChooseCanDevice::DialogChooseCanDevice: lPlugins =" << lPlugins;
    for (const QString &strPlugin : lPlugins) {
        QList<CanInterfaceRecord> lInterfaces;
        // A plug-in that finds nothing or fails gives an empty list and simply adds no rows.
        const QList<QCanBusDeviceInfo> lInfos = QCanBus::instance()->availableDevices(strPlugin);
        for (const QCanBusDeviceInfo &info : lInfos)
            lInterfaces.append(CanInterfaceRecord::fromInfo(info));
        // Interfaces that are down are added after the reported ones, so they follow them within
        // the plug-in's rows.
        if (strPlugin == QLatin1String("socketcan")) {
            qCDebug(lcDeviceItems) << "DialogChooseCanDevice::DialogChooseCanDevice: found socketcan plugin";
            lInterfaces += downSocketCanInterfaces();
        }
        for (const CanInterfaceRecord &record : std::as_const(lInterfaces)) {
            qCDebug(lcDeviceItems).noquote() << QStringLiteral("DialogChooseCanDevice::DialogChooseCanDevice: Plugin =")
                               << record.strPlugin << QStringLiteral("device:") << record.strName;
            // The key has the form of the device name passed to the constructor: plug-in
            // "socketcan" and interface "can0" give "/socketcan/can0".
            m_lDevices.append({QStringLiteral("/%1/%2").arg(record.strPlugin, record.strName), record});
        }
    }
    qCDebug(lcDeviceItems) << "DialogChooseCanDevice::DialogChooseCanDevice: m_lDevices.size() =" << m_lDevices.size();

    // m_lDevices has to be complete before this call, because list rows are used as indices into
    // it. The key function lets the current device name be matched for preselection; m_iCurrentRow
    // stays -1 until the call returns.
    m_iCurrentRow = fillPickerList(
        ui.listWidgetCanDevices, m_lDevices, [](const Entry &entry) { return rowText(entry.record); },
        [](const Entry &entry) { return entry.strKey; }, strDeviceName);
    qCDebug(lcDeviceItems) << "DialogChooseCanDevice::DialogChooseCanDevice: m_iCurrentRow =" << m_iCurrentRow;
}

QList<CanInterfaceRecord> DialogChooseCanDevice::downSocketCanInterfaces()
{
    QList<CanInterfaceRecord> lRecords;
    // The leading :: is essential: the member function has the same name and hides the free one,
    // so without it this function would call itself.
    const QList<SocketCanInterface> lInterfaces = ::downSocketCanInterfaces();
    for (const SocketCanInterface &can : lInterfaces) {
        // Alias, description and serial number stay empty and the flags stay false. An interface
        // that is down is therefore listed with "CanFD: 0" even if it supports CAN FD.
        CanInterfaceRecord record;
        record.strPlugin = QStringLiteral("socketcan");
        record.strName = can.strName;
        record.iChannel = can.iChannel;
        lRecords.append(record);
    }
    qCDebug(lcDeviceItems) << "DialogChooseCanDevice::downSocketCanInterfaces: found" << lRecords.size();
    return lRecords;
}

QString DialogChooseCanDevice::rowText(const CanInterfaceRecord &record)
{
    // An interface without CAN FD passes an empty text in that place, so the order of the fields
    // is the same for each row.
    return pickerRowText(record.strPlugin, {record.strName, record.strAlias, record.strDescription,
                                            record.bFlexibleDataRate ? QStringLiteral("CanFD") : QString(),
                                            record.strSerialNumber});
}

// Shared by browsing and OK so that both fill the same members. The channel and the virtual flag
// are not handed on.
void DialogChooseCanDevice::takeResult(const CanInterfaceRecord &record)
{
    m_strPlugin = record.strPlugin;
    m_strName = record.strName;
    m_strAlias = record.strAlias;
    m_strDescription = record.strDescription;
    m_bCanFd = record.bFlexibleDataRate;
    m_strSerialNumber = record.strSerialNumber;
}

void DialogChooseCanDevice::slotDeviceSelected(int iRow)
{
    // The requested row is replaced by the one pickerRowToShow() settles on, given the remembered
    // row and the number of devices. A negative answer means there is nothing to show, and the
    // results keep their values.
    iRow = pickerRowToShow(ui.listWidgetCanDevices, ui.listWidgetDetails, iRow, m_iCurrentRow, int(m_lDevices.size()));
    if (iRow < 0)
        return;
    qCDebug(lcDeviceItems) << "DialogChooseCanDevice::slotDeviceSelected: iRow=" << iRow;
    const CanInterfaceRecord &record = m_lDevices.at(iRow).record;
    takeResult(record);
    ui.listWidgetDetails->addItem(QStringLiteral("Plugin: %1").arg(record.strPlugin));
    ui.listWidgetDetails->addItem(QStringLiteral("Name: %1").arg(record.strName));
    ui.listWidgetDetails->addItem(QStringLiteral("Alias: %1").arg(record.strAlias));
    ui.listWidgetDetails->addItem(QStringLiteral("Description: %1").arg(record.strDescription));
    ui.listWidgetDetails->addItem(QStringLiteral("CanFD: %1").arg(record.bFlexibleDataRate ? 1 : 0));
    ui.listWidgetDetails->addItem(QStringLiteral("SerialNumber: %1").arg(record.strSerialNumber));
}

// Asks the list for the chosen row again instead of relying on the last row shown. Without a valid
// row, as with an empty list, OK ends like Cancel, so Accepted always comes with a record from
// m_lDevices.
void DialogChooseCanDevice::slotButtonOk()
{
    const int iRow = chosenRow(ui.listWidgetCanDevices);
    if (iRow < 0 || iRow >= m_lDevices.size()) {
        done(QDialog::Rejected);
        return;
    }
    // The results are set before done(), which ends exec() and lets the caller read them.
    takeResult(m_lDevices.at(iRow).record);
    done(QDialog::Accepted);
}

void DialogChooseCanDevice::slotButtonCancel()
{
    // Results copied while browsing stay in the members; the return code alone tells the caller
    // that nothing was chosen.
    done(QDialog::Rejected);
}
