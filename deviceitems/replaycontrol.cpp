/*
 * Turns a metadata word into a replay command and applies a command to the communication object
 * registered under the item's project and name. The two halves meet in the item: runReplayCommand
 * calls its slot, and the slot calls controlReplay.
 */
#include "deviceitems/replaycontrol.h"
#include "deviceitems/deviceitemslog.h"

#include "configview/configitem.h"
#include "devices/comobject.h"
#include "devices/threadobjecthandle.h"

#include <QDebug>

ReplayCommand replayCommandOf(const QString &strMetadata)
{
    if (strMetadata == QLatin1String("play"))
        return ReplayCommand::Play;
    if (strMetadata == QLatin1String("pause"))
        return ReplayCommand::Pause;
    if (strMetadata == QLatin1String("record"))
        return ReplayCommand::Record;
    if (strMetadata == QLatin1String("stop"))
        return ReplayCommand::Stop;
    if (strMetadata == QLatin1String("clear"))
        return ReplayCommand::Clear;
    return ReplayCommand::None;
}

void controlReplay(const ConfigItem *pItem, ReplayCommand eCommand)
{
    // Indexed by the value of ReplayCommand, so the names must stay in the order of the enum, with
    // "" for None.
    static const char *const s_pszSlots[] = {
        "", "slotFilePlay", "slotFilePause", "slotFileRecord", "slotFileStop", "slotFileClear"};
    qCDebug(lcDeviceItems).noquote().nospace() << pItem->metaObject()->className() << "::" << s_pszSlots[int(eCommand)];
    // The cast also gives null when the registered object is no ComObject.
    auto *pWorker = qobject_cast<ComObject *>(ThreadObjectHandle::getObject(pItem->getProject(), pItem->getItemName()));
    if (!pWorker)
        return;
    if (eCommand == ReplayCommand::Play)
        pWorker->startRead();
    else if (eCommand == ReplayCommand::Pause)
        pWorker->pause();
    else if (eCommand == ReplayCommand::Stop)
        pWorker->stopRead();
}
