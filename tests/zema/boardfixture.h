#pragma once

// A project with one I/O board item on a serial line and the board's
// communication object, for tests that drive the item against the stand-in.

#include "common/recordingitem.h"

#include "common/boardstandin.h"
#include "common/deadline.h"
#include "common/ptypair.h"
#include "devices/comobject.h"
#include "devices/threadobjecthandle.h"
#include "zema/configitemzemacan.h"
#include "zema/zematelegram.h"

#include <QSignalSpy>
#include <QTest>

#include <algorithm>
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

// ------------------------------------------------------- flashing runs

// Flash telegrams the stand-in received for piece iPiece of the image (pieces
// of 32 bytes, counted from the image's lowest address).
inline int flashSends(const BoardStandIn &board, int iPiece)
{
    const quint64 uPiece = quint64(iPiece);
    const QString strPlace = ZemaTelegram::hex(uPiece / 8, 4) + ZemaTelegram::hex(uPiece % 8, 4);
    const QStringList l = board.received();
    return int(std::count_if(l.cbegin(), l.cend(), [&strPlace](const QString &str) {
        return str.startsWith(QLatin1String("00010400")) && str.mid(10, 8) == strPlace;
    }));
}

// An answered run must never retry, however slow the machine: the tests give
// the item the whole deadline for each answer.
inline void retryOnlyWhenSilent(ConfigItemZemaCan *pItem)
{
    pItem->setFlashRetryInterval(testDeadlineMs());
}

// Waits until the stand-in, fallen silent, has piece iPiece; from then on no
// answer can meet a retry, so the item may retry quickly.
inline bool retryQuicklyOnceSilent(ConfigItemZemaCan *pItem, const BoardStandIn &board, int iPiece)
{
    if (!QTest::qWaitFor([&] { return flashSends(board, iPiece) > 0; }, testDeadlineMs()))
        return false;
    pItem->setFlashRetryInterval(40);
    return true;
}

// Waits until a run has finished (false when it failed or stood still). A
// long image may take longer than the deadline on a busy machine, but every
// answered piece moves the progress on: the deadline holds for each step.
inline bool waitForRunEnd(QSignalSpy &spyProgress, const QSignalSpy &spyFinished, const QSignalSpy &spyFailed)
{
    while (spyFinished.isEmpty() && spyFailed.isEmpty()) {
        if (!spyProgress.wait(testDeadlineMs()))
            break;
    }
    return !spyFinished.isEmpty() && spyFailed.isEmpty();
}
