/*
 * Lets one driver's car pass to another connection during a race by mutual consent. OnTakeOver
 * writes a request or an offer into the two takeOverIds bytes of the car concerned. While the
 * bytes differ, only the addressed driver is told; once both name the same ucid, HandOver moves
 * the slot. Each program keeps these bytes itself and runs the same steps, so the packets must be
 * handled in the same order everywhere.
 */
#include "net/take_over.h"

#include <cstdio>
#include <cstring>

#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/join_messages.h"
#include "net/master_link.h"
#include "net/net_session.h"
#include "net/player_changes.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "vehicle/car_object.h"

namespace {

// The first human slot of a connection, or null.
PlayerSlot *HumanSlotOf(RaceObject &race, int connIndex)
{
    for (int i = 0; i < race.slotCount; ++i) {
        PlayerSlot &slot = race.slots[i];
        // Kinds from KindLocalAi upwards are skipped, because AI cars carry a connection number
        // too and cannot be handed over.
        if (slot.info.connection == connIndex && slot.info.kind < KindLocalAi) {
            return &slot;
        }
    }
    return nullptr;
}

// Unlike HumanSlotOf this counts AI slots as well, so a connection with any car in the race cannot
// take over another.
bool HasSlotOf(const RaceObject &race, int connIndex)
{
    for (int i = 0; i < race.slotCount; ++i) {
        if (race.slots[i].info.connection == connIndex) {
            return true;
        }
    }
    return false;
}

bool IsConnIndex(int connIndex)
{
    return connIndex >= 0 && connIndex < ConnCount && connIndex < ConnTableSize;
}

// The connection's name, at most 24 characters.
void ConnDriverName(char out[PlayerNameSize], int connIndex)
{
    // The whole field is copied and its last byte then zeroed, so a name that fills the field
    // still ends.
    std::memcpy(out, ConnTable[connIndex].name, PlayerNameSize);
    out[PlayerNameSize - 1] = 0;
}

// Prints on the addressed driver's program only, and not while a multiplayer replay repeats the
// packets.
void TellTarget(const char *format, int targetConn, int senderConn)
{
    if (targetConn != OwnConnIndex || MultiplayerReplayPlaying) {
        return;
    }
    char name[PlayerNameSize];
    ConnDriverName(name, senderConn);
    char text[96];
    std::snprintf(text, sizeof(text), format, name);
    RacePrint(text, RaceMessageInfo);
}

// The two bytes name the same connection (255 is no connection).
bool Agreed(const uint8_t ids[2])
{
    // The test against TakeOverNone matters for an untouched car: 255 and 255 are equal but are no
    // agreement. With ucid 7 asking, the bytes are 7 and 255; the owner's offer to 7 makes them 7
    // and 7.
    return ids[TakeOverRequester] == ids[TakeOverOffered] && ids[TakeOverRequester] != TakeOverNone;
}

// The car of `slot` passes from the driver of connection oldConn to the
// driver of newConn. The same on every program; what goes out goes from the
// new driver's program only.
void HandOver(RaceObject &race, PlayerSlot &slot, int newConn, int oldConn)
{
    // A connection that asks for its own car also stops here, so below this point newConn and
    // oldConn differ.
    if (HasSlotOf(race, newConn)) {
        return;
    }
    slot.info.connection = static_cast<uint8_t>(newConn);
    // The new driver's connection shows the car's control letters.
    SetConnPlayerFlags(&slot);
    CarObject *car = slot.car;
    // In a replay the slot still changes connection, but its kind stays and nothing is sent.
    if (!MultiplayerReplayPlaying) {
        if (oldConn == OwnConnIndex) {
            // Reported while the slot is still this program's.
            car->SendDistanceUpdate(&slot);
            slot.info.kind = KindRemote;
            if (GameSessionPtr != nullptr) {
                GameSessionPtr->Spectate();
            }
        }
        if (newConn == OwnConnIndex) {
            slot.info.kind = KindLocal;
            if (GameSessionPtr != nullptr) {
                GameSessionPtr->SetDrivenCar(&slot);
            }
            SendTakenOverCarSettings(&slot);
            car->strategyTimer = TakeOverPlanDelay;
        }
    }
    char newName[PlayerNameSize];
    char oldName[PlayerNameSize];
    ConnDriverName(newName, newConn);
    ConnDriverName(oldName, oldConn);
    char text[96];
    std::snprintf(text, sizeof(text), "%s^8 took over from %s", newName, oldName);
    RacePrint(text, RaceMessageInfo);
    if (PlayerPacketLinks.inSimTakeOver != nullptr) {
        PlayerPacketLinks.inSimTakeOver(slot.info.playerId, oldConn, newConn);
    }
    // Comes after the inSimTakeOver call, which therefore still finds the old driver's name in the
    // slot.
    std::memcpy(slot.info.name, newName, PlayerNameSize);
    if (IsHost) {
        uint8_t report[8];
        WriteLe32(report, ConnTable[newConn].masterUserId);
        WriteLe32(report + 4, ConnTable[oldConn].masterUserId);
        SendMasterTyped(report, MasterReportTakeOver, sizeof(report), newConn);
    }
}

void OnTakeOver(int connIndex, const uint8_t *packet, int)
{
    RaceObject *race = RaceObjectPtr;
    if (race == nullptr || !IsConnIndex(connIndex)) {
        return;
    }
    const uint8_t subtype = packet[1];
    if (subtype == TakeOverWithdraw) {
        PlayerSlot *own = HumanSlotOf(*race, connIndex);
        if (own != nullptr && own->car != nullptr) {
            own->car->takeOverIds[TakeOverRequester] = TakeOverNone;
            own->car->takeOverIds[TakeOverOffered] = TakeOverNone;
        }
        return;
    }
    // The target is looked up by its ucid, the host's connection included.
    const int target = FindAnyConnByUcid(packet[2]);
    if (!IsConnIndex(target)) {
        return;
    }
    // The car is the target's and the sender is the new driver. For an offer it is the other way
    // round, hence the swapped arguments to HandOver.
    if (subtype == TakeOverRequest) {
        PlayerSlot *slot = HumanSlotOf(*race, target);
        if (slot == nullptr || slot->car == nullptr) {
            return;
        }
        uint8_t *ids = slot->car->takeOverIds;
        ids[TakeOverRequester] = ConnTable[connIndex].ucid;
        if (!Agreed(ids)) {
            TellTarget("%s^8 wants to take over", target, connIndex);
            return;
        }
        HandOver(*race, *slot, connIndex, target);
    } else if (subtype == TakeOverOffer) {
        PlayerSlot *slot = HumanSlotOf(*race, connIndex);
        if (slot == nullptr || slot->car == nullptr) {
            return;
        }
        uint8_t *ids = slot->car->takeOverIds;
        ids[TakeOverOffered] = ConnTable[target].ucid;
        if (!Agreed(ids)) {
            TellTarget("%s^8 wants you to take over", target, connIndex);
            return;
        }
        HandOver(*race, *slot, target, connIndex);
    }
}

}  // namespace

void RegisterTakeOverPacket()
{
    SetGamePacketHandler(MP_TAKE_OVER, OnTakeOver);
}
