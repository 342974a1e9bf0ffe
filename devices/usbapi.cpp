/*
 * Keeps one process-wide atomic pointer to the current table of USB calls, which starts at the
 * libusb table and returns to it when setUsbApi gets null.
 */
#include "devices/usbapi.h"

#include <atomic>

namespace {

// libusb_set_option takes variable arguments, so its address does not fit the field; this gives it
// a fixed signature.
int setLogLevel(libusb_context *pContext, int iLevel)
{
    return libusb_set_option(pContext, LIBUSB_OPTION_LOG_LEVEL, iLevel);
}

// Entries are matched by position, so they must follow the field order of UsbApi.
const UsbApi LibusbTable = {
    libusb_init,
    libusb_exit,
    setLogLevel,
    libusb_get_device_list,
    libusb_free_device_list,
    libusb_get_device_descriptor,
    libusb_open,
    libusb_close,
    libusb_control_transfer,
    libusb_set_configuration,
    libusb_set_auto_detach_kernel_driver,
    libusb_claim_interface,
    libusb_release_interface,
    libusb_alloc_transfer,
    libusb_free_transfer,
    libusb_submit_transfer,
    libusb_cancel_transfer,
    libusb_handle_events_timeout_completed,
    libusb_interrupt_transfer,
};

std::atomic<const UsbApi *> g_pUsbApi{&LibusbTable};

} // namespace

const UsbApi *usbApi()
{
    return g_pUsbApi.load();
}

const UsbApi *libusbApi()
{
    return &LibusbTable;
}

void setUsbApi(const UsbApi *pApi)
{
    g_pUsbApi.store(pApi ? pApi : &LibusbTable);
}
