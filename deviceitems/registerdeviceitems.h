#pragma once

// Registers the device item with the item factory and the settings panels of
// the device kinds with the device configuration dialog. Called once by main
// and by tests, before any project is opened.
void registerDeviceItems();
