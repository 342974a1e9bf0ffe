#pragma once

#include <QString>

class ConfigItem;

// The replay commands a communication object hands to the item that fronts
// it, named in the command's metadata ("play", "pause", "record", "stop",
// "clear", case-sensitive).
enum class ReplayCommand { None, Play, Pause, Record, Stop, Clear };

ReplayCommand replayCommandOf(const QString &strMetadata);

// Calls the item's slot for the command (slotFilePlay, ...); false for any
// other command.
template <class Item>
bool runReplayCommand(Item *pItem, ReplayCommand eCommand)
{
    switch (eCommand) {
    case ReplayCommand::Play:
        pItem->slotFilePlay();
        return true;
    case ReplayCommand::Pause:
        pItem->slotFilePause();
        return true;
    case ReplayCommand::Record:
        pItem->slotFileRecord();
        return true;
    case ReplayCommand::Stop:
        pItem->slotFileStop();
        return true;
    case ReplayCommand::Clear:
        pItem->slotFileClear();
        return true;
    case ReplayCommand::None:
        break;
    }
    return false;
}

// The body of the replay slots (slotFilePlay, ...) of an item that fronts a
// communication object: writes the trace line "<class>::slotFile<Command>",
// then starts, pauses or stops the replay of the communication object
// registered for the item's project and name; nothing more when none is
// registered (and for record and clear).
void controlReplay(const ConfigItem *pItem, ReplayCommand eCommand);
