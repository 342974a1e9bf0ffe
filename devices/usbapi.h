#pragma once

#include <libusb.h>

#include <sys/types.h>

// The libusb calls the USB wrapper makes, as one table of function pointers.
// The default table calls libusb itself; a test installs a table of its own
// that models attached devices. A Usb object takes the table that is current
// when it is constructed and keeps it for its whole life.
struct UsbApi
{
    int (*init)(libusb_context **ppContext);
    void (*exit)(libusb_context *pContext);
    int (*setLogLevel)(libusb_context *pContext, int iLevel);
    ssize_t (*getDeviceList)(libusb_context *pContext, libusb_device ***pppList);
    void (*freeDeviceList)(libusb_device **ppList, int iUnrefDevices);
    int (*getDeviceDescriptor)(libusb_device *pDevice, libusb_device_descriptor *pDescriptor);
    int (*open)(libusb_device *pDevice, libusb_device_handle **ppHandle);
    void (*close)(libusb_device_handle *pHandle);
    int (*controlTransfer)(libusb_device_handle *pHandle, uint8_t uRequestType, uint8_t uRequest,
                           uint16_t uValue, uint16_t uIndex, unsigned char *pData, uint16_t uLength,
                           unsigned int uTimeout);
    int (*setConfiguration)(libusb_device_handle *pHandle, int iConfiguration);
    int (*setAutoDetachKernelDriver)(libusb_device_handle *pHandle, int iEnable);
    int (*claimInterface)(libusb_device_handle *pHandle, int iInterface);
    int (*releaseInterface)(libusb_device_handle *pHandle, int iInterface);
    libusb_transfer *(*allocTransfer)(int iIsoPackets);
    void (*freeTransfer)(libusb_transfer *pTransfer);
    int (*submitTransfer)(libusb_transfer *pTransfer);
    int (*cancelTransfer)(libusb_transfer *pTransfer);
    int (*handleEventsTimeoutCompleted)(libusb_context *pContext, struct timeval *pTimeout,
                                        int *pCompleted);
    int (*interruptTransfer)(libusb_device_handle *pHandle, unsigned char uEndpoint,
                             unsigned char *pData, int iLength, int *pTransferred,
                             unsigned int uTimeout);
};

// The table new Usb objects use.
const UsbApi *usbApi();
// The table calling libusb.
const UsbApi *libusbApi();
// Makes pApi the table of Usb objects constructed from now on; null restores
// the libusb table. Set it before any Usb object that should use it exists.
void setUsbApi(const UsbApi *pApi);
