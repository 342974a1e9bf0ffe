/*
 * Fills two registries at start-up: the item factory, which learns the object kinds, and the
 * device dialog's table, which maps a ComObject device type to a function that creates its
 * settings panel. Nothing is constructed here; a panel comes into being when its creator is called
 * with the settings file, key and parent of that moment. registerDeviceItems covers both
 * registries by ending with registerDevicePanels.
 */
#include "deviceitems/registerdeviceitems.h"

#include "configview/configitemfactory.h"
#include "deviceitems/configitemaudio.h"
#include "deviceitems/configitemcomobject.h"
#include "deviceitems/configurecomdevicecan.h"
#include "deviceitems/configurecomdevicefile.h"
#include "deviceitems/configurecomdevicepipe.h"
#include "deviceitems/configurecomdeviceprocess.h"
#include "deviceitems/configurecomdevicerawsocket.h"
#include "deviceitems/configurecomdevicers232.h"
#include "deviceitems/configurecomdevicesocket.h"
#include "deviceitems/configurecomdeviceusb.h"
#include "deviceitems/deviceitemkinds.h"
#include "deviceitems/devicepanel.h"
#include "devices/comobject.h"

namespace {

// A creator for the panels made from settings file, item group and parent.
template <class Panel>
DevicePanelCreator plainPanel()
{
    // The lambda captures nothing, so it can be kept and called at any later time. The return type
    // is spelled out so that each instance returns the base pointer, whatever Panel is. The key
    // suffix and the receiver in args are dropped; a panel that needs them needs its own lambda,
    // as for RS232 and CAN below.
    return [](const DevicePanelArgs &args, QWidget *pParent) -> DevicePanel * {
        return new Panel(args.strSettingsFile, args.strSettingsKey, pParent);
    };
}

} // namespace

void registerDeviceItems()
{
    ConfigItemFactory::addKind<ConfigItemComObject>(comObjectKind());
    ConfigItemFactory::addKind<ConfigItemAudio>(audioObjectKind());
    // No item class: their "New ..." entries add nothing.
    ConfigItemFactory::addKind(optolyzerObjectKind());
    ConfigItemFactory::addKind(mostObjectKind());
    registerDevicePanels();
}

void registerDevicePanels()
{
    registerDevicePanel(ComObject::DT_RS232, [](const DevicePanelArgs &args, QWidget *pParent) -> DevicePanel * {
        auto *pPanel =
            new ConfigureComDeviceRs232(args.strSettingsFile, args.strSettingsKey, args.strKeySuffix, pParent);
        // A key suffix names a serial channel of the I/O board.
        if (!args.strKeySuffix.isEmpty())
            pPanel->setDisplayMode(1);
        // Without a suffix the panel keeps the display mode its constructor gave it.
        return pPanel;
    });
    registerDevicePanel(ComObject::DT_FILE, plainPanel<ConfigureComDeviceFile>());
    registerDevicePanel(ComObject::DT_PROCESS, plainPanel<ConfigureComDeviceProcess>());
    registerDevicePanel(ComObject::DT_PIPE, plainPanel<ConfigureComDevicePipe>());
    registerDevicePanel(ComObject::DT_SOCKET, plainPanel<ConfigureComDeviceSocket>());
    registerDevicePanel(ComObject::DT_CAN, [](const DevicePanelArgs &args, QWidget *pParent) -> DevicePanel * {
        return new ConfigureComDeviceCan(args.pReceiver, args.strSettingsFile, args.strSettingsKey, args.strKeySuffix,
                                         pParent);
    });
    // Not offered by the device dialog; the I/O board's dialog asks for it.
    registerDevicePanel(ComObject::DT_USB, plainPanel<ConfigureComDeviceUsb>());
    registerDevicePanel(ComObject::DT_RAWSOCKET, plainPanel<ConfigureComDeviceRawSocket>());
}
