/*
 * Connects the race-progress packet types to their handlers, which live with the race code.
 * Nothing is handled here apart from one adapter, and the function has to run before packets of
 * these types are dispatched.
 */
#include "net/race_packet_handlers.h"

#include "net/game_packets.h"
#include "race/race_packets.h"
#include "race/race_requests.h"

namespace {

// A new grid order (HandleGamePacket passes it from admin connections only).
void HandleRaceOrder(int, const uint8_t *packet, int)
{
    // ApplyRaceOrder takes only the packet, so this adapter drops the connection and length that
    // the dispatcher passes.
    ApplyRaceOrder(packet);
}

}  // namespace

void RegisterRacePacketHandlers()
{
    SetGamePacketHandler(MP_WEAR, HandleWear);
    SetGamePacketHandler(MP_GAME_69, HandleLiveSettings);
    SetGamePacketHandler(MP_SPLIT_TIME, HandleSplitTime);
    SetGamePacketHandler(MP_LAP_TIME, HandleLapTime);
    SetGamePacketHandler(MP_TIME_PENALTY, HandleTimePenalty);
    SetGamePacketHandler(MP_PIT_STOP, HandlePitStop);
    SetGamePacketHandler(MP_PENALTY, HandlePenalty);
    SetGamePacketHandler(MP_CAR_PROGRESS, HandleCarProgress);
    SetGamePacketHandler(MP_GAME_75, HandlePitWork);
    SetGamePacketHandler(MP_GAME_76, HandlePitDone);
    SetGamePacketHandler(MP_GAME_77, HandlePitNotice);
    SetGamePacketHandler(MP_GAME_79, HandleResetRefused);
    SetGamePacketHandler(MP_CAR_RESET, HandleCarReset);
    SetGamePacketHandler(MP_SETTINGS, HandleSettings);
    SetGamePacketHandler(MP_CAR_SWITCHES, HandleCarSwitches);
    SetGamePacketHandler(MP_CAR_TEXT, HandleCarText);
    SetGamePacketHandler(MP_GAME_81, HandleCarState);
    SetGamePacketHandler(MP_RACE_ORDER, HandleRaceOrder);
    // MP_CAR_RESET is registered in both tables: the reliable one takes a guest's request to the
    // host, and the game ring carries the reset that every program applies.
    SetReliablePacketHandler(MP_CAR_RESET, HandleCarResetRequest);
    SetReliablePacketHandler(MP_REL_68, HandleWrongWayNotice);
}
