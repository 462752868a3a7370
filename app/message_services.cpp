#include "app/message_services.h"

#include "audio/interface_sound.h"
#include "insim/insim.h"
#include "net/console.h"
#include "net/game_batch.h"
#include "race/race_object.h"
#include "scene/hud.h"
#include "ui/message_lines.h"

namespace {

// The connections of the session's table; before a session has one, the
// only connection is this program's own, named by "Ply Name ".
bool IsTableConn(int connection)
{
    return connection >= 0 && connection < ConnCount && connection < ConnTableSize;
}

int TableConnectionCount()
{
    return ConnCount > 0 ? ConnCount : 1;
}

const char *TableConnectionName(int connection)
{
    return IsTableConn(connection) ? ConnTable[connection].name : nullptr;
}

int TableConnectionUcid(int connection)
{
    return IsTableConn(connection) ? ConnTable[connection].ucid : 0;
}

// The player id of the connection's driver in the race, 0 without one.
int TableConnectionPlayerId(int connection)
{
    if (!IsTableConn(connection) || RaceObjectPtr == nullptr) {
        return 0;
    }
    const PlayerSlot *slot = RaceObjectPtr->SlotByConnection(connection);
    return slot != nullptr ? slot->info.playerId : 0;
}

int CurrentHudShown()
{
    return HudShown;
}

}  // namespace

void RegisterMessageServices()
{
    SetMessageMainThread();
    MessageLineServices services = {};
    services.connectionCount = TableConnectionCount;
    services.playerName = TableConnectionName;
    services.inSimConnectionId = TableConnectionUcid;
    services.playerId = TableConnectionPlayerId;
    services.inSimActive = InSimActive;
    services.isInSimPrefixInUse = IsInSimPrefixInUse;
    services.inSimSendMessageOut = InSimSendMessageOut;
    // messagesSuppressed stays unset: the game session keeps no flag that
    // holds its messages back, so no line is suppressed by it.
    services.hudShown = CurrentHudShown;
    services.playInterfaceSound = PlayInterfaceSound;
    services.linesChanged = MarkConsoleMessagesChanged;
    SetMessageLineServices(services);
}
