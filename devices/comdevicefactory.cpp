/*
 * Maps a device type to the ComDevice subclass that serves it. A table of replacement creators is
 * asked first, under a mutex since it may be filled in one thread and read in another. Types
 * without an entry go on to the built-in switch, where several types can share one back-end, and a
 * type known to neither gives null, which callers must expect.
 */
#include "devices/comdevicefactory.h"

#include "devices/comdeviceaudio.h"
#include "devices/comdevicecan.h"
#include "devices/comdevicefile.h"
#include "devices/comdevicepipe.h"
#include "devices/comdeviceprocess.h"
#include "devices/comdevicers232.h"
#include "devices/comdevicesocket.h"
#include "devices/comdevicerawsocket.h"
#include "devices/comdeviceusb.h"
#include "devices/comobject.h"

#include <QHash>
#include <QMutex>

namespace {

QMutex s_mutexCreators;
QHash<int, ComDeviceCreator> s_creators;

} // namespace

void setComDeviceCreator(int eDeviceType, ComDeviceCreator creator)
{
    QMutexLocker locker(&s_mutexCreators);
    // An empty std::function counts as false. Inserting replaces an earlier creator of the same
    // type.
    if (creator)
        s_creators.insert(eDeviceType, std::move(creator));
    else
        s_creators.remove(eDeviceType);
}

ComDevice *createComDevice(int eDeviceType, ComThread *pThread, const QString &strSettingsFile,
                           const QString &strKey)
{
    {
        // The creator is called with the mutex still held, so it must not set a creator or call
        // createComDevice() itself: the mutex is not recursive. The built-in back-ends below are
        // made after the lock has ended.
        QMutexLocker locker(&s_mutexCreators);
        const auto it = s_creators.constFind(eDeviceType);
        if (it != s_creators.constEnd())
            return (*it)(pThread, strSettingsFile, strKey);
    }
    // One case per back-end; kinds whose back-end is not built yet make none.
    switch (eDeviceType) {
    case ComObject::DT_PROCESS:
        return new ComDeviceProcess(pThread, strSettingsFile, strKey);

    // The type itself is not passed on, so back-ends sharing a class differ only by what their
    // settings say.
    case ComObject::DT_RS232:
    case ComObject::DT_RESERVED:
    case ComObject::DT_OPTOLYZERV2:
    case ComObject::DT_ZEMACANV2:
        return new ComDeviceRs232(pThread, strSettingsFile, strKey);

    case ComObject::DT_SOCKET:
    case ComObject::DT_OPTOLYZERG2:
        return new ComDeviceSocket(pThread, strSettingsFile, strKey);

    case ComObject::DT_USB:
    case ComObject::DT_ZEMACANV1:
    case ComObject::DT_QUADREL:
        return new ComDeviceUsb(pThread, strSettingsFile, strKey);

    case ComObject::DT_CAN:
        return new ComDeviceCan(pThread, strSettingsFile, strKey);

    case ComObject::DT_AUDIO:
        return new ComDeviceAudio(pThread, strSettingsFile, strKey);

    case ComObject::DT_FILE:
        return new ComDeviceFile(pThread, strSettingsFile, strKey);

    case ComObject::DT_PIPE:
        return new ComDevicePipe(pThread, strSettingsFile, strKey);

    case ComObject::DT_RAWSOCKET:
        return new ComDeviceRawSocket(pThread, strSettingsFile, strKey);

    default:
        break;
    }
    return nullptr;
}
