/*
 * Carries the local driver's name, plate, figure, helmet and side changes through the game rings
 * and applies such changes when they arrive. SendPlayerChanges and SendTakenOverCarSettings
 * compare the local settings with remembered or slot values and only queue packets; slots, cars
 * and the connection table change when the handlers registered at the bottom run. A driver's slot
 * is found by connection and name together, so the connection's name and the slot's name have to
 * change in the same handler. The display flags shown per connection are derived from the slots'
 * player flags.
 */
#include "net/player_changes.h"

#include <cstdio>
#include <cstring>

#include "core/car_handicaps.h"
#include "core/main_window.h"
#include "core/player_file.h"
#include "core/settings.h"
#include "core/text_utils.h"
#include "core/translation_table.h"
#include "net/conn_removal.h"
#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/race_setup_packets.h"
#include "net/session_bookkeeping.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "race/race_requests.h"
#include "ui/dialogs.h"
#include "vehicle/car_object.h"

namespace {

// No table key carries this text.
constexpr const char *SameNameText = "Can't have the same name as another driver";
constexpr const char *SwapSideAction = "swap side";

// An empty guestJoining entry counts as nobody connecting, so changes can be sent before that link
// is registered.
bool PlayerChangesGuestConnecting()
{
    return RaceLinks.guestJoining != nullptr && RaceLinks.guestJoining() != 0;
}

void PlainFoldedName(char *out, const char *name)
{
    // Both names of a comparison are cut to the same raw length before the colour codes go, so a
    // long name and its stored form fold alike.
    char bounded[PlayerNameSize];
    CopyString(bounded, name, sizeof(bounded));
    StripColourCodes(out, bounded, PlayerNameSize);
}

bool SamePlainName(const char *a, const char *b)
{
    char plainA[PlayerNameSize];
    char plainB[PlayerNameSize];
    PlainFoldedName(plainA, a);
    PlainFoldedName(plainB, b);
    return EqualsNoCase(plainA, plainB) != 0;
}

bool IsOwnSender(int connIndex)
{
    return connIndex == OwnConnIndex;
}

Conn *SenderConn(int connIndex)
{
    // The bound is the size of the table, not the number of connections in use; an index outside
    // it gives nullptr, which the callers test.
    return connIndex >= 0 && connIndex < ConnTableSize ? &ConnTable[connIndex] : nullptr;
}

// The connection's driver: its slot that goes by the connection's name.
PlayerSlot *SenderSlot(RaceObject *race, int connIndex)
{
    const Conn *conn = SenderConn(connIndex);
    if (race == nullptr || conn == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < race->slotCount; ++i) {
        PlayerSlot &slot = race->slots[i];
        // A connection can own several slots, so the index alone does not tell its driver; the
        // name decides. The match holds only while conn->name and the slot's name agree, which is
        // why OnDriverName looks the slot up before it writes either of them.
        if (slot.info.connection == connIndex && std::strncmp(slot.info.name, conn->name, PlayerNameSize) == 0) {
            return &slot;
        }
    }
    return nullptr;
}

// The local player's custom-helmet flag, as the player info gives it.
uint32_t LocalCustomHelmetFlag()
{
    // Both conditions are needed: with helmet skins switched off, or with the default skin chosen,
    // the flag is 0.
    return HelmetSkins != 0 && std::strcmp(PlayerDefaultSkin, DefaultPlayerSkin) != 0 ? 1 : 0;
}

// The local driver's figure and helmet for the player's slot.
void QueueLocalFigure(uint8_t id)
{
    const uint8_t packet[4] = {MP_PLAYER_CAR_BYTE, id, static_cast<uint8_t>(DriverAnimationSetting), 0};
    QueueGamePacketRec(packet, sizeof(packet));
}

void QueueLocalHelmet(uint8_t id)
{
    // Byte 1 is the player id, bytes 4 to 7 the custom-helmet flag in machine byte order, and the
    // skin name starts at byte 8; OnPlayerSkin reads the same places.
    uint8_t packet[24] = {MP_PLAYER_SKIN, id, 0, 0};
    const uint32_t custom = LocalCustomHelmetFlag();
    std::memcpy(packet + 4, &custom, sizeof(custom));
    std::memcpy(packet + 8, PlayerDefaultSkin, PlayerSkinSize);
    QueueGamePacketRec(packet, sizeof(packet));
}

// Checks the new name first, then announces it, then writes it to the slot, its car and last the
// connection. A refused name leaves all of them as they were.
void OnDriverName(int connIndex, const uint8_t *packet, int)
{
    SetSyncDeadline();
    uint8_t record[32];
    std::memcpy(record, packet + 4, sizeof(record));
    // The name takes the first 24 bytes of the record and the plate follows; byte 23 is forced to
    // zero because the name is used as a C string below.
    record[23] = 0;
    const char *name = reinterpret_cast<const char *>(record);
    Conn *conn = SenderConn(connIndex);
    RaceObject *race = RaceObjectPtr;
    if (conn == nullptr) {
        return;
    }
    if (race != nullptr && race->IsNameTaken(name, connIndex)) {
        if (IsOwnSender(connIndex)) {
            RacePrint(SameNameText, RaceMessageWarning);
            // The local settings must not keep the refused name.
            std::memcpy(&PlayerName, conn->name, sizeof(PlayerName));
            // The copy brings back name and plate together, and the last name byte is zeroed so
            // the setting is an ended string whatever the connection held.
            PlayerName.name[PlayerNameSize - 1] = 0;
        }
        return;
    }
    const bool nameDiffers = std::strncmp(conn->name, name, PlayerNameSize) != 0;
    // The plate is compared as raw bytes, because it is a fixed field and need not end in zero.
    const bool plateDiffers = std::memcmp(conn->name + PlayerNameSize, record + PlayerNameSize, PlayerTagSize) != 0;
    if (nameDiffers) {
        // The precision of 24 keeps the old name inside its field, since the plate follows
        // directly in conn->name.
        char text[128];
        if (packet[1] == 0) {
            std::snprintf(text, sizeof(text), "%.24s^8 renamed to %s", conn->name, name);
        } else {
            std::snprintf(text, sizeof(text), "%s^8 took over from %.24s", name, conn->name);
        }
        RacePrint(text, RaceMessageInfoBeep);
    }
    if (!nameDiffers && !plateDiffers) {
        return;
    }
    // Called while the slot and the connection still hold the old name; a change of plate alone
    // gets here too.
    if (PlayerPacketLinks.inSimRename != nullptr) {
        PlayerPacketLinks.inSimRename(connIndex, name);
    }
    // This must come before conn->name is overwritten: SenderSlot compares the slot's name with it
    // and would find nothing afterwards.
    PlayerSlot *slot = SenderSlot(race, connIndex);
    if (slot != nullptr) {
        std::memcpy(slot->info.name, record, PlayerNameSize);
        std::memcpy(slot->info.plate, record + PlayerNameSize, PlayerTagSize);
        if (plateDiffers && slot->car != nullptr) {
            // The plate is part of the skin: drawn anew from the set-up.
            std::memcpy(slot->car->plateText, record + PlayerNameSize, PlayerTagSize);
            slot->car->ReleaseSkins();
            slot->car->ReapplySetup();
        }
    }
    // The connection takes the whole 32-byte record last, and the name order is rebuilt from the
    // new names only after that.
    std::memcpy(conn->name, record, sizeof(record));
    BuildNameOrder();
}

// A figure the human system does not have is no figure: ignored. A program
// without the human system cannot tell and takes any.
bool IsKnownFigure(int figure)
{
    const int count = PlayerPacketLinks.figureCount != nullptr ? PlayerPacketLinks.figureCount() : -1;
    // With a count of 5, figures 0 to 4 pass and 5 is ignored; a negative count lets every figure
    // through.
    return count < 0 || figure < count;
}

void OnPlayerCarByte(int, const uint8_t *packet, int)
{
    RaceObject *race = RaceObjectPtr;
    PlayerSlot *slot = race != nullptr ? race->SlotByPlayerId(packet[1], nullptr) : nullptr;
    if (slot == nullptr || !IsKnownFigure(packet[2])) {
        return;
    }
    // The slot keeps the figure even without a car, so it is there when a car is made later; an
    // existing car is switched at once.
    slot->info.figure = packet[2];
    if (slot->car != nullptr) {
        slot->car->SetAnimationIndex(packet[2]);
    }
}

void OnSwapSide(int connIndex, const uint8_t *packet, int)
{
    PlayerSlot *slot = SenderSlot(RaceObjectPtr, connIndex);
    if (slot == nullptr) {
        return;
    }
    // The side is bit 0 of the slot's flags and can change only while the driver has no car; with
    // a car the request is refused with a message.
    if (slot->car == nullptr) {
        slot->info.flags = static_cast<uint16_t>((slot->info.flags & ~1u) | (packet[1] != 0 ? 1u : 0u));
        return;
    }
    RefuseCarOnTrack(SwapSideAction, connIndex);
}

void OnPlayerSkin(int connIndex, const uint8_t *packet, int)
{
    RaceObject *race = RaceObjectPtr;
    PlayerSlot *slot = race != nullptr ? race->SlotByPlayerId(packet[1], nullptr) : nullptr;
    if (slot == nullptr) {
        return;
    }
    // Bit 0x200 is cleared on every helmet packet, whatever its custom flag says; the other flag
    // bits stay.
    slot->info.flags = static_cast<uint16_t>(slot->info.flags & ~0x200u);
    std::memcpy(&slot->info.customHelmet, packet + 4, sizeof(slot->info.customHelmet));
    std::memcpy(slot->info.helmet, packet + 8, sizeof(slot->info.helmet));
    if (slot->car == nullptr) {
        return;
    }
    slot->car->SetPlayerInfo(packet + 8, slot->info.customHelmet);
    // A car driven elsewhere takes its helmet when its skins are next
    // reloaded; this program's car shows it at once.
    if (IsOwnSender(connIndex)) {
        slot->car->RefreshPlayerHelmet();
    }
    slot->car->AddSkinNames(1);
}

// A dent of a car driven elsewhere, as its own program recorded it.
void OnCarDamage(int, const uint8_t *packet, int)
{
    RaceObject *race = RaceObjectPtr;
    PlayerSlot *slot = race != nullptr ? race->SlotByPlayerId(packet[1], nullptr) : nullptr;
    if (slot == nullptr || slot->car == nullptr || slot->car->isRemote == 0) {
        return;
    }
    // The shape is marked for a refresh only when the car took the record, so a dent it did not
    // take costs no rebuild.
    if (slot->car->AddDamageRecord(packet + 4) != 0) {
        slot->car->shapeRefreshPending = 1;
    }
}

void OnHandicaps(int, const uint8_t *packet, int)
{
    // The block is stored before the race is looked at, so it is kept when there is no race yet.
    std::memcpy(&RaceHandicaps, packet + 4, HandicapBlockSize);
    if (NetworkDebug) {
        LogHandicaps();
    }
    RaceObject *race = RaceObjectPtr;
    if (race == nullptr) {
        return;
    }
    for (int i = 0; i < race->slotCount; ++i) {
        CarObject *car = race->slots[i].car;
        // A car without a set-up is passed over here, as the handicaps are applied to the set-up.
        if (car != nullptr && car->setup != nullptr) {
            car->ApplyHandicaps();
        }
    }
}

int PlayersPerGuest()
{
    // Wrapped in a function because RaceLinks.playersPerConnection takes a function, not a value.
    return CarsPerGuest;
}

}  // namespace

// All entries start out null, so each use in this code tests its entry before calling it.
PlayerPacketLinkSet PlayerPacketLinks = {};

// Works by difference: what already matches sends nothing, so a take-over by a driver with the
// same figure, helmet and flags queues no packet.
void SendTakenOverCarSettings(PlayerSlot *slot)
{
    if (slot == nullptr) {
        return;
    }
    if (static_cast<int>(DriverAnimationSetting) != slot->info.figure) {
        QueueLocalFigure(slot->info.playerId);
    }
    const CarObject *car = slot->car;
    // The helmet is compared with what the car wears, not with the slot's field, so without a car
    // no helmet packet goes out.
    if (car != nullptr && std::strncmp(reinterpret_cast<const char *>(car->playerInfo), PlayerDefaultSkin,
                                       sizeof(car->playerInfo)) != 0) {
        QueueLocalHelmet(slot->info.playerId);
    }
    SendPlayerFlagsIfChanged(slot, 0);
}

void SetConnPlayerFlags(const PlayerSlot *slot)
{
    // Computer drivers share their owner's connection and must not overwrite the letters of its
    // human driver. The index is checked against both the count and the table size before it is
    // used.
    if (slot == nullptr || slot->info.kind >= KindLocalAi || slot->info.connection >= ConnCount ||
        slot->info.connection >= ConnTableSize) {
        return;
    }
    const uint16_t flags = slot->info.flags;
    const char *text = "W";
    // The first set bit in this order wins: flags 0x1400 give "M" although 0x1000 is set too, and
    // none of the three bits gives "W".
    if (flags & 0x400) {
        text = "M";
    } else if (flags & 0x800) {
        text = "Kn";
    } else if (flags & 0x1000) {
        text = "Ks";
    }
    ConnTable[slot->info.connection].controlText = text;
}

void RefreshConnPlayerFlags()
{
    RaceObject *race = RaceObjectPtr;
    if (race == nullptr) {
        return;
    }
    for (int i = 0; i < race->slotCount; ++i) {
        SetConnPlayerFlags(&race->slots[i]);
    }
}

int IsNameUsedByOtherConn(const char *name, int connection)
{
    for (int c = 0; c < ConnCount && c < ConnTableSize; ++c) {
        // Empty names are skipped, so entries without a name never match. "^8Bob" and "bob" fold
        // to the same plain name and count as equal.
        if (c != connection && ConnTable[c].name[0] != 0 && SamePlainName(ConnTable[c].name, name)) {
            return 1;
        }
    }
    return 0;
}

// Compares each setting with the value the caller remembered and queues one packet per difference.
// The settings are already changed when this runs; the slot follows when the queued packets are
// handled.
int SendPlayerChanges(MenuPage *page, const PlayerNameRecord &previousName, int takeOver, int previousFigure,
                      int helmetChanged, int previousSide)
{
    if (PlayerChangesGuestConnecting()) {
        // "3g_waitplyc"
        RacePrint(Tx(Text_3g_waitplyc), RaceMessageInfoBeep);
        return 0;
    }
    RaceObject *race = RaceObjectPtr;
    // The record holds name and plate, so a new plate alone also comes through here; the own
    // connection is left out of the name search and does not collide with itself.
    if (std::memcmp(&PlayerName, &previousName, sizeof(PlayerName)) != 0) {
        const bool taken = (race != nullptr && race->IsNameTaken(PlayerName.name, OwnConnIndex)) ||
                           IsNameUsedByOtherConn(PlayerName.name, OwnConnIndex);
        if (taken) {
            if (page != nullptr) {
                ShowTextBoxF(page, "%s", SameNameText);
            } else {
                RacePrint(SameNameText, RaceMessageWarning);
            }
            // Returning here also holds back the figure, helmet, side and flag packets: a refused
            // name stops the whole set.
            return 0;
        }
        // Four header bytes and the 32-byte name record make 36. Byte 1 selects the "took over
        // from" text in OnDriverName.
        uint8_t packet[36] = {MP_DRIVER_NAME, static_cast<uint8_t>(takeOver != 0 ? 1 : 0), 0, 0};
        std::memcpy(packet + 4, &PlayerName, sizeof(PlayerName));
        QueueGamePacketRec(packet, sizeof(packet));
    }
    int slotIndex = -1;
    PlayerSlot *slot = race != nullptr ? race->FirstLocalSlot(&slotIndex) : nullptr;
    if (slot == nullptr) {
        // Without a local slot there is no player id to address the rest to, yet the name packet
        // has gone out, so this is no refusal.
        return 1;
    }
    const uint8_t id = slot->info.playerId;
    if (static_cast<int>(DriverAnimationSetting) != previousFigure) {
        QueueLocalFigure(id);
    }
    if (helmetChanged != 0) {
        QueueLocalHelmet(id);
    }
    if (SwapSide != previousSide) {
        const uint8_t packet[4] = {MP_SWAP_SIDE, static_cast<uint8_t>(SwapSide != 0 ? 1 : 0), 0, 0};
        QueueGamePacketRec(packet, sizeof(packet));
    }
    SendPlayerFlagsIfChanged(slot, 0);
    return 1;
}

// The handlers must be registered before the first batch is dispatched; the two RaceLinks entries
// let the race code reach the connection table through functions here.
void RegisterPlayerChangePackets()
{
    SetGamePacketHandler(MP_DRIVER_NAME, OnDriverName);
    SetGamePacketHandler(MP_PLAYER_CAR_BYTE, OnPlayerCarByte);
    SetGamePacketHandler(MP_SWAP_SIDE, OnSwapSide);
    SetGamePacketHandler(MP_PLAYER_SKIN, OnPlayerSkin);
    SetGamePacketHandler(MP_GAME_57, OnCarDamage);
    SetGamePacketHandler(MP_HANDICAPS, OnHandicaps);
    RaceLinks.refreshDisplayFlags = RefreshConnPlayerFlags;
    RaceLinks.playersPerConnection = PlayersPerGuest;
}
