/*
 * Turns race, player and connection events, and the replies to requests for the same data, into
 * InSim packets. The usual path of a builder is to stop when no guest is connected, look up the
 * slot, connection or result, fill a local packet at fixed byte offsets and pass it to InSimSend.
 * Packets made of a player id and at most three more bytes go through two private helpers. The
 * builders read the global race, world and connection table as they stand at the call, so the game
 * must update those before it reports an event. Some of the lookups here also serve the interval
 * reports.
 */
#include "insim/insim_events.h"

#include <algorithm>
#include <cstring>

#include "core/car_handicaps.h"
#include "core/car_table.h"
#include "core/text_utils.h"
#include "insim/insim.h"
#include "insim/insim_fields.h"
#include "insim/insim_packets.h"
#include "insim/insim_transport.h"
#include "net/game_batch.h"
#include "race/game_state.h"
#include "race/race_length.h"
#include "race/race_object.h"
#include "vehicle/car_object.h"
#include "world/human_system.h"
#include "world/path.h"
#include "world/track_code.h"
#include "world/world.h"

// --- Shared field writers ---

void PutText(uint8_t *at, const char *text, int size)
{
    // A null text is written as an empty one, so a failed name lookup can be passed straight in.
    CopyString(reinterpret_cast<char *>(at), text != nullptr ? text : "", size);
}

// Only the two connected states count; a slot in any other state is ignored. Builders ask this
// first to avoid the work of filling a packet nobody would receive.
int InSimHasGuests()
{
    for (const InSimGuest &guest : InSimGuests) {
        if (guest.state == InSimUdpGuest || guest.state == InSimTcpGuest) {
            return 1;
        }
    }
    return 0;
}

PlayerSlot *InSimSlotOfPlayer(int playerId)
{
    // An id has to fit the one byte it has in the packets, and 0 names no player. Null also covers
    // the case of no race, so a caller that got a slot may use RaceObjectPtr.
    if (RaceObjectPtr == nullptr || playerId <= 0 || playerId > 255) {
        return nullptr;
    }
    return RaceObjectPtr->SlotByPlayerId(playerId, nullptr);
}

// The running order holds slot indices, so the position is where this index stands, counted from
// 1. With an order of 3, 0, 2, slot 0 is in position 2. A slot that isn't in the order gets 0.
int InSimRunningPosition(const RaceObject &race, int slotIndex)
{
    const int count = race.orderCount < MaxRaceSlots ? race.orderCount : MaxRaceSlots;
    for (int i = 0; i < count; ++i) {
        if (race.runningOrder[i] == slotIndex) {
            return i + 1;
        }
    }
    return 0;
}

void PutTrackCode(uint8_t *at, const RaceObject &race)
{
    char code[8];
    // Before its first start a race has no track of its own: the loaded
    // world is the track (a dedicated host waiting for its first driver).
    const World *world = CurrentWorld;
    if (race.trackName[0] == 0 && world != nullptr && world->trackName[0] != 0) {
        FormatTrackCode(code, sizeof(code), world->trackName, static_cast<int>(world->config),
                        static_cast<int>(world->reversed));
    } else {
        FormatTrackCode(code, sizeof(code), race.trackName, static_cast<int>(race.config),
                        static_cast<int>(race.reversed));
    }
    // Six bytes on the wire; a longer code is cut.
    std::memset(at, 0, 6);
    // A six-character code fills the field and leaves no terminator; a shorter one is followed by
    // the zeros set above.
    std::memcpy(at, code, std::min<size_t>(std::strlen(code), 6));
}

namespace {

// A connection's id, 0 for an index outside the table.
uint8_t ConnectionId(int connection)
{
    // An unknown connection does not stop a packet: votes, renames, user commands and take-overs
    // still go out, with id 0.
    return connection >= 0 && connection < ConnCount ? ConnTable[connection].ucid : 0;
}

// The four-byte packets naming only a player.
void SendPlayerOnly(int type, int playerId)
{
    if (!InSimHasGuests()) {
        return;
    }
    // The id is not looked up in the race, so the notice that a player left can still be sent
    // after the slot is gone.
    uint8_t packet[InSimHeaderSize];
    InSimPacketHeader(packet, InSimHeaderSize, type, 0);
    packet[3] = static_cast<uint8_t>(playerId);
    InSimSend(packet, 0);
}

// The eight-byte packets of a player and up to three bytes.
void SendPlayerBytes(int type, int playerId, int a, int b, int c)
{
    if (!InSimHasGuests()) {
        return;
    }
    uint8_t packet[InSimPlayerByteSize];
    InSimPacketHeader(packet, InSimPlayerByteSize, type, 0);
    packet[3] = static_cast<uint8_t>(playerId);
    // Each value is cut to its low byte, so callers split anything wider themselves, as the player
    // flags do.
    packet[4] = static_cast<uint8_t>(a);
    packet[5] = static_cast<uint8_t>(b);
    packet[6] = static_cast<uint8_t>(c);
    InSimSend(packet, 0);
}

// Bit 0 of the flags of the figure's driver record.
int FigureFlagBit(int figure)
{
    const FigureHumanSystem *humans = GetFigureHumanSystem();
    // A figure outside the records, or no figure system at all, counts as a clear bit.
    if (humans == nullptr || figure < 0 || figure >= humans->RecordCount()) {
        return 0;
    }
    return static_cast<int>(humans->RecordFlags(figure) & 1u);
}

// The player-kind byte of IS_NPL: the figure bit, plus 4, 2 or 6 by kind.
uint8_t PlayerKindByte(const PlayerInfo &info)
{
    // The table is not in rising order: kind 1 gives 4 and kind 2 gives 2. Bit 0 stays free for
    // the figure, so kind 3 with the figure bit set makes 7. The mask keeps the index within the
    // four entries.
    static constexpr uint8_t KindBits[4] = {0, 4, 2, 6};
    return static_cast<uint8_t>(FigureFlagBit(info.figure) | KindBits[info.kind & 3]);
}

// The result row of a player, or null.
const RaceResult *ResultOfPlayer(const RaceObject &race, int playerId)
{
    // The count is also held to the array size, and the first row with the id wins.
    for (int r = 0; r < race.resultCount && r < MaxRaceResults; ++r) {
        if (race.results[r].playerId == playerId) {
            return &race.results[r];
        }
    }
    return nullptr;
}

// Ticks (hundredths) to the milliseconds of the time fields.
uint32_t TimeMs(uint32_t hundredths)
{
    // 8345 hundredths become 83450 ms. The product wraps in 32 bits above 429496729 hundredths,
    // which is more than 49 days.
    return hundredths * 10u;
}

}  // namespace

// --- IS_SMALL ---

void InSimSendSmall(int reqI, int subtype, uint32_t value)
{
    if (!InSimHasGuests()) {
        return;
    }
    uint8_t packet[InSimSmallSize];
    InSimPacketHeader(packet, InSimSmallSize, IS_SMALL, reqI);
    packet[3] = static_cast<uint8_t>(subtype);
    // The value is sent as given; its unit depends on the subtype, so the caller does any
    // conversion.
    PutU32(packet + 4, value);
    InSimSend(packet, 0);
}

// --- Connections and votes ---

void InSimSendUserCommand(int connection, int playerId, const char *text)
{
    if (!InSimHasGuests()) {
        return;
    }
    uint8_t packet[InSimUserCommandSize];
    InSimPacketHeader(packet, InSimUserCommandSize, IS_ICM, 0);
    packet[4] = ConnectionId(connection);
    packet[5] = static_cast<uint8_t>(playerId);
    // The text field takes the 64 bytes from 8 to the end of the 72-byte packet.
    PutText(packet + 8, text, 64);
    InSimSend(packet, 0);
}

void InSimSendVote(int connection, int vote)
{
    if (!InSimHasGuests()) {
        return;
    }
    uint8_t packet[InSimVoteSize];
    InSimPacketHeader(packet, InSimVoteSize, IS_VTN, 0);
    packet[4] = ConnectionId(connection);
    packet[5] = static_cast<uint8_t>(vote);
    InSimSend(packet, 0);
}

// Unlike the builders that only need an id, this one reads the connection's record, so an index
// outside the table sends nothing.
void InSimSendNewConnection(int reqI, int connection)
{
    if (!InSimHasGuests() || connection < 0 || connection >= ConnCount) {
        return;
    }
    const Conn &conn = ConnTable[connection];
    uint8_t packet[InSimNewConnectionSize];
    InSimPacketHeader(packet, InSimNewConnectionSize, IS_NCN, reqI);
    packet[3] = conn.ucid;
    PutText(packet + 4, conn.userName, 24);
    PutText(packet + 28, conn.name, 24);
    packet[52] = conn.admin != 0 ? 1 : 0;
    packet[53] = static_cast<uint8_t>(ConnCount);
    // Bit value 4 marks a connection other than this program's own.
    packet[54] = connection != OwnConnIndex ? 4 : 0;
    InSimSend(packet, 0);
}

// Takes the connection's id and not its index, because the record has already been removed and
// can't be looked up any more.
void InSimSendConnectionLeft(int connectionId, int reason, int left)
{
    if (!InSimHasGuests()) {
        return;
    }
    uint8_t packet[InSimConnectionLeftSize];
    InSimPacketHeader(packet, InSimConnectionLeftSize, IS_CNL, 0);
    packet[3] = static_cast<uint8_t>(connectionId);
    packet[4] = static_cast<uint8_t>(reason);
    packet[5] = static_cast<uint8_t>(left);
    InSimSend(packet, 0);
}

// The new name comes from the caller and only the id is read from the table, so the call doesn't
// depend on the record holding the name yet.
void InSimSendRename(int connection, const char *name)
{
    if (!InSimHasGuests()) {
        return;
    }
    uint8_t packet[InSimRenameSize];
    InSimPacketHeader(packet, InSimRenameSize, IS_REN, 0);
    packet[3] = ConnectionId(connection);
    PutText(packet + 4, name, 32);
    InSimSend(packet, 0);
}

// --- The race ---

void InSimSendRaceStart(int reqI)
{
    if (!InSimHasGuests() || RaceObjectPtr == nullptr) {
        return;
    }
    const RaceObject &race = *RaceObjectPtr;
    uint8_t packet[InSimRaceStartSize];
    InSimPacketHeader(packet, InSimRaceStartSize, IS_RST, reqI);
    // RaceKind 1 reports a race length in byte 4; any other kind reports qualifying minutes in
    // byte 5. Only one of the two is filled.
    if (RaceKind == 1) {
        packet[4] = race.raceLength;
    } else {
        packet[5] = race.qualifyMinutes;
    }
    packet[6] = static_cast<uint8_t>(race.slotCount);
    PutTrackCode(packet + 8, race);
    packet[14] = static_cast<uint8_t>(race.lightScheme);
    packet[15] = race.wind;
    // Mid-race join, must pit and car reset.
    PutU16(packet + 16, HostRuleFlags & 0xe0u);
    const World *world = CurrentWorld;
    const Path *path = world != nullptr ? world->currentPath : nullptr;
    // Without a world, a path or any nodes the packet is still sent, just without node numbers.
    if (path != nullptr && path->nodeCount > 0) {
        PutU16(packet + 18, static_cast<uint32_t>(path->nodeCount));
        // A negative node is sent as 0; cut to 16 bits, -1 would read as node 65535.
        const auto node = [](int32_t n) { return static_cast<uint32_t>(n < 0 ? 0 : n); };
        PutU16(packet + 20, node(path->finishNode));
        // The packet has room for three splits, in bytes 22 to 27, and the second limit keeps the
        // index inside the path's own array.
        for (int i = 0; i < 3 && i < PathMaxSplits; ++i) {
            PutU16(packet + 22 + 2 * i, node(path->splitNodes[i]));
        }
    }
    InSimSend(packet, 0);
}

// Sends a player whether or not its car exists yet: most fields come from the slot, and only the
// handicaps prefer the car's own values.
void InSimSendNewPlayer(int reqI, int playerId)
{
    PlayerSlot *slot = InSimSlotOfPlayer(playerId);
    if (!InSimHasGuests() || slot == nullptr) {
        return;
    }
    const PlayerInfo &info = slot->info;
    uint8_t packet[InSimNewPlayerSize];
    InSimPacketHeader(packet, InSimNewPlayerSize, IS_NPL, reqI);
    packet[3] = info.playerId;
    packet[4] = ConnectionId(info.connection);
    packet[5] = PlayerKindByte(info);
    PutU16(packet + 6, info.flags);
    // The name and the plate: the player info's first 32 bytes.
    std::memcpy(packet + 8, info.name, sizeof(info.name));
    std::memcpy(packet + 8 + sizeof(info.name), info.plate, sizeof(info.plate));
    // The car's short code, from its name.
    const char *code = GetCarCodeByName(slot->carName);
    PutText(packet + 40, code, 4);
    PutText(packet + 44, slot->colours.skin, 16);
    // The setup is read as raw bytes at fixed offsets, so moving a member of that structure
    // changes what guests receive without any compile error.
    const uint8_t *setup = reinterpret_cast<const uint8_t *>(&slot->setup);
    // One setup byte fills two neighbouring packet bytes, here and in the next pair.
    packet[60] = packet[61] = setup[66];
    packet[62] = packet[63] = setup[106];
    // A car carries the handicaps in force. Without one they are worked out as the larger of the
    // race's handicap and the setup's own: a race mass of 30 against an added mass of 10 gives 30.
    if (slot->car != nullptr) {
        packet[64] = slot->car->appliedBallast;
        packet[65] = slot->car->appliedRestriction;
    } else {
        int mass = 0;
        int restriction = 0;
        GetRaceHandicap(code != nullptr ? code : "", &mass, &restriction);
        packet[64] = static_cast<uint8_t>(mass > slot->setup.addedMass ? mass : slot->setup.addedMass);
        packet[65] = static_cast<uint8_t>(restriction > slot->setup.intakeRestriction ? restriction
                                                                                       : slot->setup.intakeRestriction);
    }
    packet[66] = info.figure;
    packet[67] = setup[36];
    // The top bit of this setup byte is masked off and does not reach the guest.
    packet[72] = setup[0] & 0x7f;
    packet[73] = static_cast<uint8_t>(RaceObjectPtr->slotCount);
    InSimSend(packet, 0);
}

void InSimSendPlayerPitted(int playerId)
{
    SendPlayerOnly(IS_PLP, playerId);
}

void InSimSendPlayerLeft(int playerId)
{
    SendPlayerOnly(IS_PLL, playerId);
}

void InSimSendCarReset(int playerId)
{
    SendPlayerOnly(IS_CRS, playerId);
}

// Times arrive in hundredths and leave in milliseconds. The player must still have a slot, because
// the flags are read from it; penalty and pit stop count are added only when there is a car.
void InSimSendLap(int playerId, uint32_t time, uint32_t total, int laps)
{
    const PlayerSlot *slot = InSimSlotOfPlayer(playerId);
    if (!InSimHasGuests() || slot == nullptr) {
        return;
    }
    uint8_t packet[InSimLapSize];
    InSimPacketHeader(packet, InSimLapSize, IS_LAP, 0);
    packet[3] = static_cast<uint8_t>(playerId);
    PutU32(packet + 4, TimeMs(time));
    PutU32(packet + 8, TimeMs(total));
    PutU16(packet + 12, static_cast<uint32_t>(laps));
    PutU16(packet + 14, slot->info.flags);
    if (slot->car != nullptr) {
        packet[17] = slot->car->penalty;
        packet[18] = slot->car->pitStopCount;
    }
    InSimSend(packet, 0);
}

// Same rules as for a lap: hundredths in, milliseconds out, and nothing is sent for a player
// without a slot.
void InSimSendSplit(int playerId, int split, uint32_t time, uint32_t total)
{
    const PlayerSlot *slot = InSimSlotOfPlayer(playerId);
    if (!InSimHasGuests() || slot == nullptr) {
        return;
    }
    uint8_t packet[InSimSplitSize];
    InSimPacketHeader(packet, InSimSplitSize, IS_SPL, 0);
    packet[3] = static_cast<uint8_t>(playerId);
    PutU32(packet + 4, TimeMs(time));
    PutU32(packet + 8, TimeMs(total));
    packet[12] = static_cast<uint8_t>(split);
    if (slot->car != nullptr) {
        packet[13] = slot->car->penalty;
        packet[14] = slot->car->pitStopCount;
    }
    InSimSend(packet, 0);
}

// The two words are passed on unchanged. The lap number here is lapsDone itself, whereas the
// interval reports send lapsDone + 1.
void InSimSendPitStop(int playerId, uint32_t work, uint32_t data)
{
    const PlayerSlot *slot = InSimSlotOfPlayer(playerId);
    if (!InSimHasGuests() || slot == nullptr) {
        return;
    }
    uint8_t packet[InSimPitStopSize];
    InSimPacketHeader(packet, InSimPitStopSize, IS_PIT, 0);
    packet[3] = static_cast<uint8_t>(playerId);
    PutU16(packet + 6, slot->info.flags);
    if (slot->car != nullptr) {
        PutU16(packet + 4, slot->car->lapsDone);
        packet[9] = slot->car->penalty;
        packet[10] = slot->car->pitStopCount;
    }
    PutU32(packet + 12, work);
    PutU32(packet + 16, data);
    InSimSend(packet, 0);
}

// The time is already in milliseconds, so it skips the conversion used for laps and splits. The
// player isn't looked up either.
void InSimSendPitStopFinished(int playerId, uint32_t milliseconds)
{
    if (!InSimHasGuests()) {
        return;
    }
    uint8_t packet[InSimPitStopFinishedSize];
    InSimPacketHeader(packet, InSimPitStopFinishedSize, IS_PSF, 0);
    packet[3] = static_cast<uint8_t>(playerId);
    PutU32(packet + 4, milliseconds);
    InSimSend(packet, 0);
}

void InSimSendPitLane(int playerId, int notice)
{
    SendPlayerBytes(IS_PLA, playerId, notice, 0, 0);
}

void InSimSendCarStateByte(int playerId, int state)
{
    SendPlayerBytes(IS_CSB, playerId, state, 0, 0);
}

void InSimSendPenalty(int playerId, int oldPenalty, int newPenalty, int reason)
{
    SendPlayerBytes(IS_PEN, playerId, oldPenalty, newPenalty, reason);
}

// The seconds are left unnamed because the kind alone picks the packet. Kind 3 is reported as a
// change from 0 to 5 with reason 3, kind 2 as a change from 0 to 6 with reason 2.
void InSimSendTimePenalty(int playerId, int, int kind)
{
    // Kinds 3 and 2 are the thirty and forty-five second penalties, reported
    // as penalty changes; the others have a packet of their own.
    if (kind == 3) {
        InSimSendPenalty(playerId, 0, 5, 3);
    } else if (kind == 2) {
        InSimSendPenalty(playerId, 0, 6, 2);
    } else {
        SendPlayerOnly(IS_TPA, playerId);
    }
}

// Both connections are given as table indices and turned into ids here.
void InSimSendTakeOver(int playerId, int oldConnection, int newConnection)
{
    SendPlayerBytes(IS_TKO, playerId, ConnectionId(oldConnection), ConnectionId(newConnection), 0);
}

// The three bytes are read before the check for guests, so the pointer must be valid even when
// nobody is listening.
void InSimSendCarFlags(int playerId, const uint8_t bytes[3])
{
    SendPlayerBytes(IS_CFL, playerId, bytes[0], bytes[1], bytes[2]);
}

void InSimSendPlayerFlags(int playerId)
{
    const PlayerSlot *slot = InSimSlotOfPlayer(playerId);
    if (slot == nullptr) {
        return;
    }
    // The 16-bit flags go low byte first: 0x1234 is sent as 0x34, then 0x12.
    SendPlayerBytes(IS_PFL, playerId, slot->info.flags & 0xff, slot->info.flags >> 8, 0);
}

// The player's row must be in the results before this is called; without it nothing is sent.
void InSimSendFinished(int playerId)
{
    if (!InSimHasGuests() || RaceObjectPtr == nullptr) {
        return;
    }
    const RaceResult *result = ResultOfPlayer(*RaceObjectPtr, playerId);
    if (result == nullptr) {
        return;
    }
    uint8_t packet[InSimFinishedSize];
    InSimPacketHeader(packet, InSimFinishedSize, IS_FIN, 0);
    packet[3] = static_cast<uint8_t>(playerId);
    PutU32(packet + 4, TimeMs(result->raceTime));
    PutU32(packet + 8, TimeMs(result->bestLap));
    packet[13] = result->pitStops;
    packet[14] = result->flags;
    PutU16(packet + 16, result->laps);
    PutU16(packet + 18, result->playerFlags);
    InSimSend(packet, 0);
}

void InSimSendResult(int reqI, int playerId, int position)
{
    if (!InSimHasGuests() || RaceObjectPtr == nullptr) {
        return;
    }
    const RaceObject &race = *RaceObjectPtr;
    // Rejects the -1 of a result that found no place, and must come before the row is read.
    if (position < 0 || position >= race.resultCount || position >= MaxRaceResults) {
        return;
    }
    const RaceResult &result = race.results[position];
    // The row has to belong to the player the caller means, so a position that now holds someone
    // else sends nothing.
    if (result.playerId != playerId) {
        return;
    }
    uint8_t packet[InSimResultSize];
    InSimPacketHeader(packet, InSimResultSize, IS_RES, reqI);
    packet[3] = result.playerId;
    PutText(packet + 4, result.userName, 24);
    std::memcpy(packet + 28, result.name, 32);
    PutU32(packet + 60, result.carWord);
    PutU32(packet + 64, TimeMs(result.raceTime));
    PutU32(packet + 68, TimeMs(result.bestLap));
    packet[73] = result.pitStops;
    packet[74] = result.flags;
    PutU16(packet + 76, result.laps);
    PutU16(packet + 78, result.playerFlags);
    // The position stays counted from 0 here, while InSimRunningPosition counts from 1.
    packet[80] = static_cast<uint8_t>(position);
    packet[81] = race.resultCount;
    PutU16(packet + 82, result.penaltySeconds);
    InSimSend(packet, 0);
}

void InSimSendRaceOrder(int reqI)
{
    if (!InSimHasGuests() || RaceObjectPtr == nullptr) {
        return;
    }
    const RaceObject &race = *RaceObjectPtr;
    uint8_t packet[InSimRaceOrderSize];
    InSimPacketHeader(packet, InSimRaceOrderSize, IS_REO, reqI);
    // The cap keeps the loop inside the 36-byte packet, which has room for 32 ids after its first
    // four bytes. Byte 3 tells the guest how many of them are filled.
    const int count = race.slotCount < MaxRaceSlots ? race.slotCount : MaxRaceSlots;
    packet[3] = static_cast<uint8_t>(count);
    for (int i = 0; i < count; ++i) {
        packet[4 + i] = race.slots[i].info.playerId;
    }
    InSimSend(packet, 0);
}
