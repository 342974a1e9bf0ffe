#pragma once

// Registers the device item with the item factory and the settings panels of
// the device kinds with the device configuration dialog. Called once by main
// and by tests, before any project is opened.
void registerDeviceItems();

// The settings panels of the device kinds alone (the I/O board's dialog asks
// for the serial and USB panels); registerDeviceItems() calls it.
void registerDevicePanels();
