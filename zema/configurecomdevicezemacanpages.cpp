#include "zema/configurecomdevicezemacan.h"

void ConfigureComDeviceZemaCan::slotGpioConfigurationClicked(int) {}

void ConfigureComDeviceZemaCan::slotShowGpioConfiguration() {}

void ConfigureComDeviceZemaCan::slotGpioStateClicked() {}

void ConfigureComDeviceZemaCan::slotGpioStateClicked(QTableWidgetItem *) {}

void ConfigureComDeviceZemaCan::slotShowGpioStates(bool) {}

void ConfigureComDeviceZemaCan::slotActivateLedClicked() {}

void ConfigureComDeviceZemaCan::slotActivateLedClicked(QTableWidgetItem *) {}

void ConfigureComDeviceZemaCan::slotShowLeds() {}

void ConfigureComDeviceZemaCan::slotI2cSendMessageClicked() {}

void ConfigureComDeviceZemaCan::slotI2cSetConfigurationClicked() {}

void ConfigureComDeviceZemaCan::slotI2cShowConfiguration() {}

void ConfigureComDeviceZemaCan::slotI2cReceiveMessageClicked() {}

void ConfigureComDeviceZemaCan::slotI2cMessageReceived(QString) {}

void ConfigureComDeviceZemaCan::slotAdcSetConfigClicked() {}

void ConfigureComDeviceZemaCan::slotShowAdcValues() {}

void ConfigureComDeviceZemaCan::slotPwmSetConfigClicked() {}

void ConfigureComDeviceZemaCan::slotShowPwmValue() {}
