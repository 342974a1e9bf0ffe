#pragma once

#include <QString>

#include <functional>

class ComDevice;
class ComThread;

// Makes the back-end of a device kind (ComObject::deviceType_e); null for a kind
// without one. Called by ComThread::run in the worker thread, so the back-end lives
// there. Each back-end adds its case in comdevicefactory.cpp.
ComDevice *createComDevice(int eDeviceType, ComThread *pThread, const QString &strSettingsFile,
                           const QString &strKey);

// Tests: replaces the back-end made for a device kind (an empty creator restores
// the built-in one). Set it before the ComThread is made; the creator runs in the
// worker thread.
using ComDeviceCreator = std::function<ComDevice *(ComThread *pThread, const QString &strSettingsFile,
                                                   const QString &strKey)>;
void setComDeviceCreator(int eDeviceType, ComDeviceCreator creator);
