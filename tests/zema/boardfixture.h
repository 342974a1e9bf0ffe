#pragma once

// A project with one I/O board item on a serial line and the board's
// communication object, for tests that drive the item against the stand-in.

#include "common/recordingitem.h"

#include "common/ptypair.h"
#include "devices/comobject.h"
#include "devices/threadobjecthandle.h"
#include "zema/zematelegram.h"

#include <memory>

// The link keys of the board's device group.
inline QByteArray linkKeys()
{
    QByteArray ba;
    for (const auto &key : ZemaBoardLink::linkSettings())
        ba += key.first.toLatin1() + '=' + key.second.toString().toLatin1() + '\n';
    return ba;
}

inline QByteArray boardProject(const QByteArray &baDeviceGroup)
{
    return "[ConfigItem1]\nItemType=ZemaCanObject\nTitle=Board\nItemName=ZemaCanObject1\nTargetItem=ConfigItem2\n"
           "[ConfigItem2]\nItemType=LogViewerObject\nTitle=Log\nItemName=LogViewer1\n"
           "[ZemaCanObject1]\nTitle=Board\n"
        + baDeviceGroup;
}

// The device group of a board on a serial line.
inline QByteArray serialBoard(const PtyPair &pty)
{
    return "DeviceType=zemaCanV2\nDeviceName=" + pty.slavePath().toUtf8()
        + "\nOpenMode=ReadWrite\nBaudRate=115200\nDataBits=8\nParity=None\nStopBits=1\nHandshake=None\n" + linkKeys();
}

// Opens the communication object of the board's device group, starts it and
// registers it for the project, as connecting the project does.
inline std::unique_ptr<ComObject> openBoardWorker(const ProjectFixture &fixture)
{
    auto pWorker = std::make_unique<ComObject>(fixture.file(), QStringLiteral("ZemaCanObject1"));
    if (!pWorker->open(QStringLiteral("ZemaCanObject1")))
        return nullptr;
    pWorker->startDevice();
    ThreadObjectHandle entry;
    entry.setKeys(fixture.file(), QStringLiteral("ZemaCanObject1"), pWorker->deviceName(), QString());
    entry.m_pProject = fixture.project();
    entry.m_pObject = pWorker.get();
    g_lThreadObjectHandles.append(entry);
    return pWorker;
}

