/*
 * Stores position records in the players' slots, sends those of locally driven cars, and connects
 * the multiplayer replay to the connection table. A received position only becomes a pending state
 * in the slot, together with its frame. ReadJoinRecord rebuilds a saved session record by record:
 * players and cars come before connections, and the session record at the end resets the clocks
 * and reports the players. The replay code calls in through the MprLinks entries set by
 * InstallMprNetLinks.
 */
#include "net/position_packets.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/command_interpreter.h"
#include "core/text_utils.h"
#include "net/conn_frames.h"
#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/net_session.h"
#include "net/race_setup_packets.h"
#include "net/socket_layer.h"
#include "race/game_state.h"
#include "race/mpr_file.h"
#include "world/layout_packets.h"
#include "race/player_record.h"
#include "race/race_links.h"
#include "race/race_length.h"
#include "race/race_object.h"
#include "race/session_clock.h"
#include "vehicle/car_object.h"

namespace {

// Position records that arrive while the race tick is below 100 are dropped, and nothing is kept
// for later.
constexpr uint32_t FirstPositionTick = 100;

// Shows the warning on screen and runs the same text through "/m log"; the label, cut to 40
// characters, tells which path the record came by.
void LogNonRemote(const char *label)
{
    char text[96];
    std::snprintf(text, sizeof(text), "%.40s : PosPacket for non-remote car", label != nullptr ? label : "");
    RacePrint(text, RaceMessageWarning);
    char command[128];
    std::snprintf(command, sizeof(command), "/m log %s", text);
    ExecuteCommand(CommandSourceLocal, command, 1);
}

}  // namespace

// Passes a record through its checks from cheap to specific and stores it as the slot's pending
// state. False means that the slot was left as it was.
bool ApplyPosPacket(const uint8_t *packet, int frame, int c, const char *label)
{
    // 1.
    RaceObject *race = RaceObjectPtr;
    if (packet == nullptr || GameState != 2 || race == nullptr || race->tick < FirstPositionTick ||
        race->slotCount == 0) {
        return false;
    }
    // 2.
    int index = -1;
    PlayerSlot *slot = race->SlotByPlayerId(packet[2], &index);
    // Connection 0 may speak for every player, since the host passes on the records of others; any
    // other sender must own the slot.
    if (slot == nullptr || (c != 0 && slot->info.connection != c)) {
        return false;
    }
    // A guest drops records of its own players. The host, index 0, does not leave here; its own
    // cars are caught by the isRemote test below.
    if (OwnConnIndex != 0 && slot->info.connection == OwnConnIndex) {
        return false;
    }
    // 3. Only a newer frame.
    if (slot->statePending != 0 && frame - slot->pendingTick <= 0) {
        // With a state pending for frame 500, records for 499 and 500 are dropped and 501 replaces
        // it. Once nothing is pending, the frame is not compared at all.
        return false;
    }
    if (slot->car == nullptr) {
        return false;
    }
    if (!slot->car->isRemote) {
        LogNonRemote(label);
        return false;
    }
    // 4.
    slot->pendingTick = frame;
    slot->statePending = 1;
    std::memcpy(slot->pendingState, packet, sizeof(slot->pendingState));
    // Recorded only after every check has passed, so the replay holds the positions that were
    // really stored.
    if (MprRecording()) {
        StashPosPacket(static_cast<uint32_t>(frame), packet[2], packet);
    }
    return true;
}

void SendPositionRecord(const uint8_t *record, int length)
{
    if (!NetworkingStarted || record == nullptr) {
        return;
    }
    // The host sends to its guests; a guest sends to the host alone, and only when CountPosPackets
    // finds at least one position record in that length.
    if (IsHost) {
        SendPositionsToGuests(record, length);
    } else if (CountPosPackets(length) != 0) {
        SendUdp(record, length);
    }
}

void PackConnRecord(int c, uint8_t record[60])
{
    // The record is cleared first, so an index out of range leaves 60 zero bytes and no stale data
    // for the caller to write.
    std::memset(record, 0, 60);
    if (c < 0 || c >= ConnCount) {
        return;
    }
    const Conn &conn = ConnTable[c];
    // Type 7 is the one ReadJoinRecord appends a connection for, and the offsets 4 and 36 match
    // its reads.
    record[0] = 7;
    record[1] = conn.ucid;
    record[2] = conn.admin;
    std::memcpy(record + 4, conn.name, 32);
    std::memcpy(record + 36, conn.userName, 24);
}

// Raised only around a car record in ReadJoinRecord; ApplyCarInfo reads it to hold back the InSim
// report of a new player.
bool JoinRecordPlayerPending = false;

// Each record is checked for its length before its fields are read. A player that cannot be found
// is no corruption: the record is logged or skipped and 0 returned.
int ReadJoinRecord(const uint8_t *record, int length)
{
    if (record == nullptr || length < 4) {
        return 1;
    }
    switch (record[0]) {
    case 7: {
        // A connection appended; the table holds 48.
        if (length < 60 || ConnCount >= ConnTableSize) {
            return 1;
        }
        Conn &conn = ConnTable[ConnCount++];
        // The entry is zeroed before the names are copied; copying 31 and 23 bytes then leaves the
        // last byte of each field as the string end.
        std::memset(static_cast<void *>(&conn), 0, sizeof(Conn));
        conn.ucid = record[1];
        conn.admin = record[2];
        std::memcpy(conn.name, record + 4, 31);
        std::memcpy(conn.userName, record + 36, 23);
        ConnLogF("New connection %d", ConnCount - 1);
        return 0;
    }
    case 19:
        if (length < 9) {
            return 1;
        }
        // The frame counters restart at zero because the state just read is the starting point of
        // the session that follows.
        ClockFrame = 0;
        OwnFrameMark = 0;
        SessionFrameCount = 0;
        RunLag = std::min<int>(record[8], 100);  // at most 100 frames, as MP_GAME_12 sets it
        for (int i = 0; i < ConnCount; ++i) {
            ConnTable[i].status = 0;
        }
        // The connections are known now: the players that joined with a
        // car record of the state are reported.
        if (RaceObjectPtr != nullptr && RaceLinks.inSimNewPlayer != nullptr) {
            for (int i = 0; i < RaceObjectPtr->slotCount; ++i) {
                // A slot without a car name has had no car record, so that player is not reported
                // here.
                if (RaceObjectPtr->slots[i].carName[0] != 0) {
                    RaceLinks.inSimNewPlayer(RaceObjectPtr->slots[i].info.playerId);
                }
            }
        }
        return 0;
    case 2: {
        // The wear of a player's car: kept in its slot until the car exists.
        if (length != GamePacketSize(2) || RaceObjectPtr == nullptr) {
            // A wrong length is corrupted even without a race; a right length without a race
            // counts as taken and is passed over.
            return length != GamePacketSize(2) ? 1 : 0;
        }
        int index = -1;
        if (PlayerSlot *slot = RaceObjectPtr->SlotByPlayerId(record[1], &index)) {
            std::memcpy(slot->joinWear, record, sizeof(slot->joinWear));
        } else {
            // Wear of an unknown player is only logged, so one missing player does not stop the
            // rest of the state from loading.
            ConnLog("Not found - Could not add wear");
        }
        return 0;
    }
    case MprLayoutRecord:
        // Layout objects placed as the host's layout load places them.
        if (length != MprLayoutRecordSize || record[1] > MprLayoutPerBlock) {
            return 1;
        }
        ReceiveLayoutPacket(record, length, 0);
        return 0;
    case MprResultRecord: {
        // A result appended while fewer than 32 are held.
        if (length != MprResultRecordSize) {
            return 1;
        }
        RaceObject *race = RaceObjectPtr;
        if (race != nullptr && race->resultCount < MaxRaceResults) {
            RaceResult &result = race->results[race->resultCount++];
            std::memcpy(&result, record + 4, sizeof(RaceResult));
            // The result was copied as raw bytes, so its user name is closed here before it is
            // used as text.
            result.userName[sizeof(result.userName) - 1] = 0;
            ConnLogF("New result %d", race->resultCount);
        }
        return 0;
    }
    case MprDamageRecord: {
        // A car's damage: kept in its slot until the car exists.
        if (length != MprDamageRecordSize) {
            return 1;
        }
        int index = -1;
        if (PlayerSlot *slot = RaceObjectPtr != nullptr ? RaceObjectPtr->SlotByPlayerId(record[1], &index) : nullptr) {
            std::memcpy(slot->joinDamage, record + 4, sizeof(slot->joinDamage));
            // The flag tells that joinDamage holds a record, which an all-zero field could not
            // show by itself.
            slot->joinDamageFlag = 1;
        } else if (RaceObjectPtr != nullptr) {
            ConnLog("Not found - Could not add damage");
        }
        return 0;
    }
    case MprResyncRecord: {
        // Eight slots' race states from the record's first slot on.
        if (length != MprResyncRecordSize) {
            return 1;
        }
        for (int k = 0; k < MprResyncSlots && RaceObjectPtr != nullptr; ++k) {
            // With record[1] at 8, k = 0 fills slot 8 from byte 4 and k = 1 fills slot 9 from byte
            // 20; indexes past the last slot are skipped.
            const int index = record[1] + k;
            if (index < RaceObjectPtr->slotCount) {
                std::memcpy(RaceObjectPtr->slots[index].joinExtra, record + 4 + 16 * k, 16);
            }
        }
        return 0;
    }
    case 4: {
        // A player joins the race before the connections are known: no
        // owner check here (a player of a connection that never comes is
        // removed by the session frame). In a replay every player is
        // someone else's.
        if (length != GamePacketSize(4)) {
            return 1;
        }
        if (RaceObjectPtr == nullptr) {
            return 0;
        }
        uint8_t bytes[PlayerInfoSize];
        std::memcpy(bytes, record + 4, sizeof(bytes));
        // Bytes 23 and 63 are the last bytes of text fields, zeroed in the copy because the record
        // itself is const.
        bytes[23] = 0;
        bytes[63] = 0;
        PlayerInfo info;
        UnpackPlayerInfo(&info, bytes);
        if (MultiplayerReplayPlaying) {
            // Both kinds of computer driver become KindRemoteAi and everything else KindRemote, so
            // no replayed player is driven by this program.
            info.kind = info.kind == KindLocalAi || info.kind == KindRemoteAi ? KindRemoteAi : KindRemote;
        }
        RaceObjectPtr->ApplyPlayerInfo(info);
        return 0;
    }
    case 5:
        if (length != GamePacketSize(record[0])) {
            return 1;
        }
        // The flag is up only during this call, in which ApplyCarInfo may run; left set, it would
        // silence the InSim report for every later player as well.
        JoinRecordPlayerPending = true;
        HandleGamePacket(0, record, length);
        JoinRecordPlayerPending = false;
        return 0;
    default:
        // Records of the types the network layer adds later are passed over.
        return 0;
    }
}

namespace {

void DispatchReplayBatch(int connection, int length, const uint8_t *bytes)
{
    // The connection number comes from the replay, so it is checked against the connections in use
    // before the batch is dispatched.
    if (connection >= 0 && connection < ConnCount) {
        Conn::DispatchBatch(connection, length, bytes);
    }
}

void ApplyReplayPosition(const uint8_t *packet, int frame, int connection)
{
    ApplyPosPacket(packet, frame, connection, "MPR");
}

// The end of a replayed frame: leavers removed, the race's delayed step.
void EndReplayFrame()
{
    // The index moves on only past an entry that stays; after a removal the same index is examined
    // again. The own connection is never removed here.
    for (int i = 0; i < ConnCount;) {
        if (i != OwnConnIndex && ConnTable[i].toRemove) {
            RemoveConn(i);
        } else {
            ++i;
        }
    }
    // Runs after the leavers are gone, so the delayed step sees the connections of the new frame.
    RunDelayedRaceStep();
}

int Connections()
{
    return ConnCount;
}

void ResetOffline()
{
    ResetSession(0, 0);
}

void HostSettings(uint8_t out[10])
{
    // Byte 0 stays zero, byte 1 is the car limit, bytes 2 to 5 the car mask and 6 to 9 the rule
    // flags, both in machine byte order.
    std::memset(out, 0, 10);
    out[1] = static_cast<uint8_t>(RaceCarLimit);
    std::memcpy(out + 2, &AllowedCarsMask, 4);
    std::memcpy(out + 6, &HostRuleFlags, 4);
}

}  // namespace

// Must run before a replay is recorded or played, since the replay code reaches the network layer
// through these entries.
void InstallMprNetLinks()
{
    MprLinks.dispatchBatch = DispatchReplayBatch;
    MprLinks.handleReliable = HandleReliablePacket;
    MprLinks.applyPosPacket = ApplyReplayPosition;
    MprLinks.endOfFrame = EndReplayFrame;
    MprLinks.joinRecord = ReadJoinRecord;
    MprLinks.connectionCount = Connections;
    MprLinks.connectionRecord = PackConnRecord;
    MprLinks.resetOffline = ResetOffline;
    MprLinks.nextFreeId = NextFreePlayerId;
    MprLinks.hostSettings = HostSettings;
    // This entry goes to RaceLinks and not to MprLinks, because live driving sends its positions
    // through it too.
    RaceLinks.sendPositionRecord = SendPositionRecord;
}
