/*
 * Offers the capture library's devices under the names of the network interfaces they belong to,
 * and stores the chosen device with a filter text. readSettings() rebuilds the list by passing the
 * capture devices and the adapters through matchDevices(), then selects the stored device. A
 * stored device that is not in the list is added behind the present ones, and m_iPresentDevices
 * marks that border for showDefaultDeviceName().
 */
#include "deviceitems/configurecomdevicerawsocket.h"
#include "deviceitems/deviceitemslog.h"

#include "core/settings.h"
#include "devices/devicekeys.h"
#include "devices/pcap.h"

#include <QDebug>
#include <QNetworkInterface>

#include <algorithm>

namespace {

bool isNameCharacter(QChar c)
{
    return c.isLetterOrNumber();
}

// strName stands in strDevice at least once without a letter or digit
// directly before or after it.
bool containsAsName(const QString &strDevice, const QString &strName)
{
    // An empty name would be found at position 0, and front() and back() need at least one
    // character.
    if (strName.isEmpty())
        return false;
    // The search goes on one character after a rejected hit: in "aeth0:eth0" the "eth0" at 1
    // follows a letter and is refused, the one at 6 follows a colon and counts.
    for (qsizetype i = strDevice.indexOf(strName); i >= 0; i = strDevice.indexOf(strName, i + 1)) {
        const qsizetype iEnd = i + strName.size();
        // A neighbour matters only if the name's own edge is a letter or digit too. "eth1" is not
        // found in "eth10", because "1" and "0" run together.
        const bool bFreeBefore = i == 0 || !isNameCharacter(strDevice.at(i - 1)) || !isNameCharacter(strName.front());
        const bool bFreeAfter =
            iEnd == strDevice.size() || !isNameCharacter(strDevice.at(iEnd)) || !isNameCharacter(strName.back());
        if (bFreeBefore && bFreeAfter)
            return true;
    }
    return false;
}

} // namespace

ConfigureComDeviceRawSocket::ConfigureComDeviceRawSocket(QString strSettingsFile, QString strSettingsKey,
                                                         QWidget *parent)
    : DevicePanel(strSettingsFile, strSettingsKey, parent)
{
    qCDebug(lcDeviceItems) << "ConfigureComDeviceRawSocket::ConfigureComDeviceRawSocket";
    ui.setupUi(this);
    readSettings();
}

QList<ConfigureComDeviceRawSocket::Adapter> ConfigureComDeviceRawSocket::getAdapters()
{
    QList<Adapter> lAdapters;
    const QList<QNetworkInterface> lInterfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &networkInterface : lInterfaces) {
        const Adapter adapter{networkInterface.name(), networkInterface.name()};
        qCDebug(lcDeviceItems).noquote() << QStringLiteral("Adapter name:") << adapter.strAdapterName;
        qCDebug(lcDeviceItems).noquote() << QStringLiteral("Friendly name:") << adapter.strFriendlyName;
        lAdapters.append(adapter);
    }
    return lAdapters;
}

QList<ConfigureComDeviceRawSocket::DeviceEntry>
ConfigureComDeviceRawSocket::matchDevices(const QStringList &lCaptureDevices, const QList<Adapter> &lAdapters)
{
    QList<DeviceEntry> lEntries;
    for (const QString &strDevice : lCaptureDevices) {
        // A device named exactly as an adapter is that adapter's alone ("eth0.5"
        // is not also "eth0").
        const bool bExact = std::any_of(lAdapters.cbegin(), lAdapters.cend(),
                                        [&](const Adapter &adapter) { return adapter.strAdapterName == strDevice; });
        // With only "eth0" as adapter, the device "eth0.5" is listed with the text "eth0". A
        // device that matches no adapter gets no entry.
        for (const Adapter &adapter : lAdapters) {
            if (bExact ? adapter.strAdapterName == strDevice : containsAsName(strDevice, adapter.strAdapterName))
                lEntries.append({adapter.strFriendlyName, strDevice});
        }
    }
    return lEntries;
}

void ConfigureComDeviceRawSocket::readSettings()
{
    // Without clearing, a second call would list each device twice.
    ui.comboBoxDevice->clear();
    Pcap::loadDevices();
    const QList<DeviceEntry> lEntries = matchDevices(Pcap::getDevices(), getAdapters());
    for (const DeviceEntry &entry : lEntries)
        ui.comboBoxDevice->addItem(entry.strText, entry.strDevice);
    // Counted before a missing stored device may be appended, so that entry stays outside the
    // count.
    m_iPresentDevices = ui.comboBoxDevice->count();

    const ItemGroup item = readItemGroup();
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(item.strItemName);
    const QString strDevice = settings.value(SET_CD_DEVICENAME).toString();
    // Searches the device names, not the texts shown; a device listed under two adapters is found
    // at its first entry. With nothing stored, the combo box stays on the first device, if there
    // is one.
    const int iIndex = ui.comboBoxDevice->findData(strDevice);
    if (iIndex >= 0) {
        ui.comboBoxDevice->setCurrentIndex(iIndex);
    } else if (!strDevice.isEmpty()) {
        // A device not present now (an adapter unplugged) is kept, and written
        // back, unless the user picks another one.
        ui.comboBoxDevice->addItem(strDevice, strDevice);
        // With three present devices the kept one gets index 3 and m_iPresentDevices remains 3.
        ui.comboBoxDevice->setCurrentIndex(ui.comboBoxDevice->count() - 1);
    }
    ui.textEditFilterExpression->setPlainText(settings.value(SET_CD_FILTEREXPRESSION).toString());
    settings.endGroup();
}

void ConfigureComDeviceRawSocket::writeSettings()
{
    traceSettings("ConfigureComDeviceRawSocket::writeSettings");
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    beginWriteGroup(settings);
    // The item data holds the capture device name, while the text is just the adapter's. An empty
    // list stores an empty name.
    settings.setValue(SET_CD_DEVICENAME, ui.comboBoxDevice->currentData().toString());
    settings.setValue(SET_CD_FILTEREXPRESSION, ui.textEditFilterExpression->toPlainText());
    settings.endGroup();
}

void ConfigureComDeviceRawSocket::showDefaultDeviceName()
{
    // Removes from the end, so the indexes of the present devices do not shift. Without any
    // present device the list ends up empty.
    while (ui.comboBoxDevice->count() > m_iPresentDevices)
        ui.comboBoxDevice->removeItem(ui.comboBoxDevice->count() - 1);
    if (m_iPresentDevices > 0)
        ui.comboBoxDevice->setCurrentIndex(0);
}
