// Recording a multiplayer replay: the header, the join state, the two
// stashes and the writer that follows the session 100 frames behind, and
// keeping the recording under a name.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/car_handicaps.h"
#include "core/command_line.h"
#include "core/data_stream.h"
#include "core/shell_globals.h"
#include "core/text_utils.h"
#include "platform/file_system.h"
#include "race/game_state.h"
#include "race/mpr_file.h"
#include "race/player_record.h"
#include "race/position_packets.h"
#include "race/race_length.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "race/session_clock.h"
#include "race/spr_file.h"
#include "race/version_text.h"
#include "vehicle/car_object.h"
#include "world/duplicator_object.h"
#include "world/layout.h"
#include "world/track_code.h"
#include "world/world.h"

// Writes a running session to the file temp_mpr and later renames it. StartMprRecording writes the
// header, the join state and the start tick; after that packets collect in two memory stashes, and
// MprFlushLagged writes them frame by frame once they are old enough, which gives late position
// packets time to arrive. StopMprRecording empties the stashes, adds the end record and goes back
// to fill the gaps in the header. The join-state functions serve joining guests as well as the
// recording and share JoinPlace. RenameReplayFile belongs after the stop, when the file is
// complete.
MprLinkServices MprLinks = {};
char LastSavedMprName[64] = {};

namespace {

// A batch or reliable packet waiting for its frame to be written. The type is MprBatch or
// MprReliable, and only the first length bytes of data count.
struct GameEntry {
    uint16_t frame;
    uint8_t type;
    uint8_t connection;
    uint32_t length;
    uint8_t data[256];
};

// The struct is the file record itself: a 4-byte frame header and the 68-byte packet, written in
// one piece. Moving or adding a field changes the file format.
struct PosEntry {
    uint16_t frame;
    uint8_t type;
    uint8_t sender;
    uint8_t packet[68];
};
static_assert(sizeof(PosEntry) == 72, "a position stash entry is 72 bytes");

struct Recorder {
    DataStream stream;
    int recording = 0;
    // Set by the first game batch; until then reliable and position packets are not kept.
    int stashActive = 0;
    // 0 from the first position packet dropped for lack of room until the stash has drained, so
    // that each shortage is announced once.
    int stashSpace = 1;
    // The low 16 bits of the last frame written. Whether a frame is earlier or later is judged by
    // its signed 16-bit distance from this.
    uint16_t lastWritten = 0;
    uint32_t startFrame = 0;
    uint32_t length = 0;
    int gameCount = 0;
    int posCount = 0;
    GameEntry game[GamePStashSize];
    PosEntry pos[PosStashSize];
};
Recorder *Rec = new Recorder();

void Warn(const char *text)
{
    RacePrint(text, RaceMessageWarning);
}

uint32_t RaceTick()
{
    return RaceObjectPtr != nullptr ? RaceObjectPtr->tick : 0;
}

// A result row: 80 bytes.
void WriteResultRow(DataStream &stream, const RaceResult &result)
{
    // The 32-byte name is stored as fields of 24 and 8 bytes, and colour codes are stripped from
    // each part on its own. The extra byte in each buffer keeps the part terminated.
    char plain[48] = {};
    char name[33] = {};
    std::memcpy(name, result.name, 32);
    char first[25] = {};
    std::memcpy(first, name, 24);
    StripColourCodes(plain, first, 24);
    stream.WriteString(plain, 24);
    char last[9] = {};
    std::memcpy(last, name + 24, 8);
    StripColourCodes(plain, last, 8);
    stream.WriteString(plain, 8);
    stream.WriteU32(result.carWord);
    stream.WriteString(result.userName, 24);
    stream.WriteU16(result.laps);
    stream.WriteU16(result.playerFlags);
    stream.WriteU8(result.flags);
    stream.WriteU8(result.pitStops);
    stream.WriteU16(result.penaltySeconds);
    // Both times are stored ten times larger: a raceTime of 6000 is written as 60000.
    stream.WriteU32(result.raceTime * 10u);
    stream.WriteU32(result.bestLap * 10u);
    stream.WriteU8(0);
    stream.WriteU8(result.gridPosition);
    stream.WriteU8(result.carByte1);
    stream.WriteU8(result.carByte2);
}

// Offsets 20..3919, with zeros where the end of the recording fills in.
void WriteMprHeader(DataStream &stream, const RaceObject &race)
{
    stream.WriteU8(race.raceLength);
    stream.WriteU8(race.aiLevel);
    stream.WriteU8(race.wind);
    stream.WriteU8(race.slotCount);
    stream.WriteString(VersionText, 8);
    // The race's own track name comes first, the world's only when that is empty.
    const char *track = race.trackName[0] != 0 || CurrentWorld == nullptr ? race.trackName : CurrentWorld->trackName;
    char code[8] = {};
    GetTrackCode(code, sizeof(code), track);
    stream.WriteBytes(code, 4);
    stream.WriteU32(static_cast<uint32_t>(std::time(nullptr)));
    stream.WriteString(track, 32);
    stream.WriteU8(static_cast<int>(race.config));
    stream.WriteU8(static_cast<int>(race.reversed));
    stream.WriteU8(static_cast<int>(race.lightScheme));
    // This byte and the next four, at offsets 75 and 76, are the row count and the length, which
    // are known only at the end.
    stream.WriteU8(0);
    stream.WriteU32(0);
    // Room for 32 result rows of 80 bytes and 64 skin names of 20 bytes, which brings the header
    // to offset 3920. The join records follow there, so the sizes cannot change without moving
    // them.
    stream.WriteZeros(2560 + 1280);
}

void WriteFrameRecord(DataStream &stream, uint16_t frame, int type, int connection)
{
    stream.WriteU16(frame);
    stream.WriteU8(type);
    stream.WriteU8(connection);
}

// Common path of batches and reliable packets: copies the bytes into the stash in order of
// arrival. Empty, missing or oversized data is ignored without a message.
void StashGame(uint32_t frame, int type, int connection, int length, const uint8_t *bytes)
{
    if (length <= 0 || length > 256 || bytes == nullptr) {
        return;
    }
    // Making room moves the last written frame forward, so position packets for the frames written
    // early will then be refused as too late. The loop relies on a recording being under way,
    // which both callers check, because MprFlushFrame does nothing otherwise.
    if (Rec->gameCount >= GamePStashSize) {
        Warn("Warning : GamePStash is full");
        // Frames are written early rather than a batch lost.
        while (Rec->gameCount >= GamePStashSize) {
            MprFlushFrame();
        }
    }
    GameEntry &entry = Rec->game[Rec->gameCount++];
    entry.frame = static_cast<uint16_t>(frame);
    entry.type = static_cast<uint8_t>(type);
    entry.connection = static_cast<uint8_t>(connection);
    entry.length = static_cast<uint32_t>(length);
    std::memcpy(entry.data, bytes, static_cast<size_t>(length));
}

}  // namespace

// --- Paths ---

void MprPath(char *out, int size, const char *name)
{
    // Without a folder from the command line the replays go to "mpr".
    const char *folder = CommandLineSettings.mprFolder[0] != 0 ? CommandLineSettings.mprFolder : "mpr";
    char plain[16] = {};
    CopyString(plain, folder, sizeof(plain));
    std::snprintf(out, static_cast<size_t>(size), "data\\%s\\%s.mpr", plain, name);
}

int MprRecording()
{
    return Rec->recording;
}

int GamePStashCount()
{
    return Rec->gameCount;
}

int PosStashCount()
{
    return Rec->posCount;
}

// The value is a 16-bit frame in a wider type: after tick 65536 it starts again from 0.
uint32_t MprLastWrittenFrame()
{
    return Rec->lastWritten;
}

// --- Recording ---

void StartMprRecording(int kind)
{
    // 1.
    Rec->gameCount = 0;
    Rec->posCount = 0;
    Rec->stashActive = 0;
    Rec->lastWritten = 0;
    Rec->stashSpace = 1;
    // A recording still running is abandoned: its file is closed without an end record, and the
    // new one is opened under the same name.
    if (Rec->recording) {
        Rec->stream.Close();
        Rec->recording = 0;
    }
    const RaceObject *race = RaceObjectPtr;
    // Without a race there is nothing to describe, and the recording flag stays 0, so later
    // packets are ignored.
    if (race == nullptr) {
        return;
    }
    // 2.
    char path[96];
    MprPath(path, sizeof(path), "temp_mpr");
    if (Rec->stream.OpenWrite(nullptr, path, MprFileId, MprFileVersion) != nullptr) {
        Warn("Could not create MPR file");
        return;
    }
    // 3. Offsets 8..19, then the header block.
    DataStream &stream = Rec->stream;
    stream.WriteU8(MprFormat);
    stream.WriteU8(kind);
    uint8_t host[10] = {};
    if (MprLinks.hostSettings != nullptr) {
        MprLinks.hostSettings(host);
    } else {
        // The ten bytes land at offsets 10..19: host[1] is the player limit at offset 11, and
        // host[6..9] are the rule flags at 16..19, where the player looks for them.
        host[1] = static_cast<uint8_t>(RaceLinks.maxPlayers != nullptr ? RaceLinks.maxPlayers() : MaxRaceSlots);
        std::memcpy(host + 6, &HostRuleFlags, 4);
    }
    stream.WriteBytes(host, 10);
    WriteMprHeader(stream, *race);
    // 4.
    Rec->recording = 1;
    // Works only with the recording flag already set, since SendAllJoinState and MprWriteRaw
    // ignore calls without it.
    SendAllJoinState();
    Rec->startFrame = race->tick;
    // The player reads this tick straight after the session record, so nothing may be written in
    // between.
    stream.WriteU32(race->tick);
    // The first frame to be flushed is therefore the one after the start tick.
    Rec->lastWritten = static_cast<uint16_t>(race->tick);
}

void MprWriteRaw(const uint8_t *bytes, int length)
{
    // The length has to fit its single byte, and the player treats fewer than 4 bytes as a
    // corrupted file.
    if (!Rec->recording || bytes == nullptr || length < 4 || length > 255) {
        return;
    }
    Rec->stream.WriteU8(length);
    Rec->stream.WriteBytes(bytes, length);
}

namespace {

// The join send step and the index within it (the next layout object or
// player slot).
struct JoinSendPlace {
    // The index counts layout records in the first step and player slots in the second; the later
    // steps send everything in one block.
    int step = JoinStepLayout;
    uint32_t index = 0;
};
JoinSendPlace JoinPlace;

// The placed layout objects, then the layout's circle zones: their count.
int CollectLayoutRecords(LayoutRecord *records)
{
    int count = 0;
    if (const World *world = CurrentWorld) {
        // Layout objects are the last ones in the world's list: with 120 objects, 20 of them from
        // the layout, the loop runs from 100 to 119. The check on n covers a layout count larger
        // than the list.
        for (int n = world->objectCount - world->layoutObjectCount; n < world->objectCount; ++n) {
            WorldObject *object = n >= 0 ? world->objects[n] : nullptr;
            if (object != nullptr && object->GetType() == ObjectDuplicator && count < MaxLayoutObjects) {
                records[count++] = PackLayoutRecord(*static_cast<DuplicatorObject *>(object));
            }
        }
    }
    // Circles have their own limit, so both kinds together fit the array of MaxLayoutObjects +
    // MaxLayoutCircles.
    for (int i = 0; i < LayoutCircles.count && i < MaxLayoutCircles; ++i) {
        records[count++] = LayoutCircles.records[i];
    }
    return count;
}

// Refilled by every LayoutRecordCount call; its contents count only until the next one.
LayoutRecord LayoutScratch[MaxLayoutObjects + MaxLayoutCircles];

int LayoutRecordCount()
{
    return CollectLayoutRecords(LayoutScratch);
}

int PlayerCount()
{
    return RaceObjectPtr != nullptr ? RaceObjectPtr->slotCount : 0;
}

int ResultCount()
{
    // The cap keeps the loop over the results inside the race object's array.
    return RaceObjectPtr != nullptr ? std::min<int>(RaceObjectPtr->resultCount, MaxRaceResults) : 0;
}

// A record to the recording (destination none), or to the socket framed
// (with reliable: as a reliable packet).
void SendJoinRecord(int destination, const uint8_t *bytes, int n, int reliable = 0)
{
    if (destination == JoinDestinationNone) {
        MprWriteRaw(bytes, n);
    } else if (MprLinks.sendToSocket != nullptr) {
        MprLinks.sendToSocket(destination, bytes, n, reliable);
    }
}

// Step 0: the layout records from the index on, 16 to the block; the last
// block is flagged and ends the step.
void SendLayoutBlock(int destination)
{
    // Counting also refills LayoutScratch, which the loop below reads. With 40 records, three
    // calls send 16, 16 and 8, the last one flagged.
    const int count = LayoutRecordCount();
    const int first = static_cast<int>(JoinPlace.index);
    // Reached when there is no layout, or when it shrank since the block before: the step ends
    // with nothing sent.
    if (first >= count) {
        JoinPlace = {JoinStepPlayers, 0};
        return;
    }
    const int inBlock = std::min(MprLayoutPerBlock, count - first);
    const bool last = first + inBlock == count;
    // The block goes out at its full size even when partly filled; the places after the last
    // record stay zero.
    uint8_t block[MprLayoutRecordSize] = {MprLayoutRecord, static_cast<uint8_t>(inBlock),
                                          static_cast<uint8_t>(last ? 1 : 0)};
    for (int i = 0; i < inBlock; ++i) {
        LayoutRecordToBytes(LayoutScratch[first + i], block + 4 + LayoutRecordSize * i);
    }
    SendJoinRecord(destination, block, sizeof(block));
    JoinPlace.index += static_cast<uint32_t>(inBlock);
    if (last) {
        JoinPlace = {JoinStepPlayers, 0};
    }
}

// Whether a joiner is sent the slot's car info: when the slot's car exists,
// or, outside a race (no session, so no cars), when the slot took its car
// record. A slot on the race setup screen holds the record it was sent
// without a car: the joiner needs it as well, or its slot differs from
// everybody else's. In a race a slot without a car is sent none: the info
// would put a car on the track on the joiner alone.
bool JoinerGetsCarInfo(const PlayerSlot &slot)
{
    return slot.car != nullptr || (GameState != 2 && slot.carName[0] != 0);
}

// Step 1: one slot's player record, its car info, its car's wear and
// damage. A joiner gets the car info of a slot that holds one
// (JoinerGetsCarInfo), with a fresh check word; the recording keeps every
// slot's, with the word 0.
void SendPlayerRecords(int destination, PlayerSlot &slot)
{
    uint8_t player[4 + PlayerInfoSize] = {4, 0, 0, 0};
    PackPlayerInfo(slot.info, player + 4);
    SendJoinRecord(destination, player, sizeof(player));
    if (destination == JoinDestinationNone || JoinerGetsCarInfo(slot)) {
        uint8_t info[CarInfoPacketSize] = {};
        // The recording leaves the word at 0 and so draws no random number for it.
        if (destination != JoinDestinationNone) {
            const uint32_t word = (StepFrameRandom() << 16) + SessionFrameCount;
            for (int k = 0; k < 4; ++k) {
                info[4 + k] = static_cast<uint8_t>(word >> (8 * k));
            }
        }
        FillJoinPlayerRecord(&slot, info);
        SendJoinRecord(destination, info, sizeof(info));
    }
    // Wear and damage come after the car info, as it is the info that puts the car on the
    // receiving side. A slot without a car has neither.
    if (slot.car != nullptr) {
        uint8_t wear[56] = {};
        slot.car->PackConditionRecord(wear, slot.info.playerId);
        SendJoinRecord(destination, wear, sizeof(wear));
        // An undamaged car gets no damage record.
        if (slot.car->damageCount > 0) {
            uint8_t damage[MprDamageRecordSize] = {MprDamageRecord, slot.info.playerId};
            std::memcpy(damage + 4, slot.car->damageRecords, sizeof(slot.car->damageRecords));
            SendJoinRecord(destination, damage, sizeof(damage));
        }
    }
}

// Step 2: every result, the last flagged.
void SendResultRecords(int destination)
{
    const int results = ResultCount();
    for (int r = 0; r < results; ++r) {
        uint8_t record[MprResultRecordSize] = {MprResultRecord, static_cast<uint8_t>(r + 1 == results ? 1 : 0)};
        // The result goes out whole, 84 bytes behind the 4-byte head, unlike the 80-byte row in
        // the replay's header.
        std::memcpy(record + 4, &RaceObjectPtr->results[r], sizeof(RaceResult));
        SendJoinRecord(destination, record, sizeof(record));
    }
}

// Step 3's last record. A joiner also gets its admin byte (9) and the
// result-check frame (12..15); in the recording both stay zero.
void SendSessionRecord(int destination)
{
    const RaceObject *race = RaceObjectPtr;
    uint8_t session[MprSessionRecordSize] = {};
    session[0] = MprSessionRecord;
    session[1] = MprLinks.nextFreeId != nullptr ? MprLinks.nextFreeId() : 0;
    // Without a race object the four settings stay zero.
    if (race != nullptr) {
        session[2] = race->countdownSeconds;
        session[3] = race->qualifyMinutes;
        session[4] = race->raceLength;
        session[5] = race->wind;
    }
    session[6] = static_cast<uint8_t>(RaceKind);
    session[7] = static_cast<uint8_t>(ClampPositionRate(PositionPacketRate));
    // The lag has one byte in the record: 300 is sent as 255, a negative value as 0.
    session[8] = static_cast<uint8_t>(std::clamp(RunLag, 0, 255));
    if (destination != JoinDestinationNone) {
        session[9] = static_cast<uint8_t>(MprLinks.socketAdmin != nullptr ? MprLinks.socketAdmin(destination) : 0);
        // Sent low byte first, whatever the machine's byte order.
        const uint32_t due = race != nullptr ? race->resultsDueFrame : 0;
        for (int k = 0; k < 4; ++k) {
            session[12 + k] = static_cast<uint8_t>(due >> (8 * k));
        }
    }
    static_assert(MprSessionRecordSize - MprSessionHandicapsAt == HandicapBlockSize, "the handicaps end the record");
    std::memcpy(session + MprSessionHandicapsAt, &RaceHandicaps, HandicapBlockSize);
    SendJoinRecord(destination, session, MprSessionRecordSize);
}

// Step 3: every connection, the race states, the session record.
void SendFinalBlock(int destination)
{
    const int connections = MprLinks.connectionCount != nullptr ? MprLinks.connectionCount() : 0;
    for (int c = 0; c < connections && MprLinks.connectionRecord != nullptr; ++c) {
        uint8_t record[MprConnRecordSize] = {};
        MprLinks.connectionRecord(c, record);
        // Set after the call, because the entry is given the whole record, first byte included.
        record[0] = MprConnRecord;
        SendJoinRecord(destination, record, MprConnRecordSize);
    }
    SendResyncRecords(destination, 0);
    // Must stay last: the player stops reading join records at the session record, and anything
    // behind it would be taken for the start tick.
    SendSessionRecord(destination);
}

}  // namespace

int JoinSendStep()
{
    return JoinPlace.step;
}

void ResetJoinSendStep()
{
    JoinPlace = {};
}

void SetJoinSendStep()
{
    // The three tests follow one another without else, so a single call can pass several empty
    // steps: with no layout, no players and no results it goes from the first step straight to the
    // final one.
    if (JoinPlace.step == JoinStepLayout && static_cast<int>(JoinPlace.index) >= LayoutRecordCount()) {
        JoinPlace = {JoinStepPlayers, 0};
    }
    if (JoinPlace.step == JoinStepPlayers && static_cast<int>(JoinPlace.index) >= PlayerCount()) {
        JoinPlace = {JoinStepResults, 0};
    }
    if (JoinPlace.step == JoinStepResults && ResultCount() == 0) {
        JoinPlace = {JoinStepFinal, 0};
    }
}

// Sends one block and leaves JoinPlace at the next. A caller repeats it until JoinSendStep gives
// JoinStepDone, after which further calls send nothing.
void SendJoinStateStep(int destination)
{
    switch (JoinPlace.step) {
    case JoinStepLayout:
        SendLayoutBlock(destination);
        return;
    case JoinStepPlayers:
        // The number of slots can fall between two blocks, so the index is checked again before
        // the slot is used.
        if (static_cast<int>(JoinPlace.index) < PlayerCount()) {
            SendPlayerRecords(destination, RaceObjectPtr->slots[JoinPlace.index]);
        }
        ++JoinPlace.index;
        if (static_cast<int>(JoinPlace.index) >= PlayerCount()) {
            JoinPlace = {JoinStepResults, 0};
        }
        return;
    case JoinStepResults:
        SendResultRecords(destination);
        JoinPlace = {JoinStepFinal, 0};
        return;
    case JoinStepFinal:
        SendFinalBlock(destination);
        JoinPlace = {JoinStepDone, 0};
        return;
    default:
        return;
    }
}

void SendResyncRecords(int destination, int reliable)
{
    const RaceObject *race = RaceObjectPtr;
    // For the recording the check saves packing records that MprWriteRaw would drop.
    if (race == nullptr || (destination == JoinDestinationNone && !Rec->recording)) {
        return;
    }
    // With 20 slots three records go out, starting at slots 0, 8 and 16; the last has four places
    // left at zero.
    for (int first = 0; first < race->slotCount; first += MprResyncSlots) {
        uint8_t record[MprResyncRecordSize] = {MprResyncRecord, static_cast<uint8_t>(first)};
        for (int k = 0; k < MprResyncSlots && first + k < race->slotCount; ++k) {
            // A slot without a car keeps its place in the record as 16 zero bytes.
            if (const CarObject *car = race->slots[first + k].car) {
                car->PackRaceStateRecord(record + 4 + 16 * k);
            }
        }
        SendJoinRecord(destination, record, sizeof(record), reliable);
    }
}

void SendAllJoinState()
{
    if (!Rec->recording || RaceObjectPtr == nullptr) {
        return;
    }
    // JoinPlace is shared with guests, so a transfer under way is put aside here and its place
    // restored after the loop.
    const JoinSendPlace joiner = JoinPlace;
    JoinPlace = {};
    for (;;) {
        // Empty steps are skipped before each block. The loop ends because the final step is never
        // skipped and moves on to JoinStepDone once sent.
        SetJoinSendStep();
        if (JoinPlace.step == JoinStepDone) {
            break;
        }
        SendJoinStateStep(JoinDestinationNone);
    }
    JoinPlace = joiner;
}

void StashGamePackets(uint32_t frame, int connection, int length, const uint8_t *bytes)
{
    if (!Rec->recording) {
        return;
    }
    // The first batch opens the stash for the other two kinds of packet as well.
    Rec->stashActive = 1;
    StashGame(frame, MprBatch, connection, length, bytes);
}

void StashReliablePacket(uint32_t frame, int connection, int length, const uint8_t *bytes)
{
    // Packets that arrive before the first game batch are not recorded.
    if (!Rec->recording || !Rec->stashActive) {
        return;
    }
    StashGame(frame, MprReliable, connection, length, bytes);
}

void StashPosPacket(uint32_t frame, uint8_t sender, const uint8_t packet[68])
{
    if (!Rec->recording || !Rec->stashActive) {
        return;
    }
    // The 16-bit comparison works across the wrap: with 65535 written last, frame 2 lies 3 ahead
    // and is accepted.
    const uint16_t f = static_cast<uint16_t>(frame);
    // Frames are compared in 16 bits: one at or before the last written is
    // too late.
    if (static_cast<int16_t>(f - Rec->lastWritten) <= 0) {
        Warn("Pos packet too late for MPR");
        return;
    }
    // A full stash drops the packet, whereas StashGame writes frames early to make room.
    if (Rec->posCount >= PosStashSize) {
        if (Rec->stashSpace) {
            Rec->stashSpace = 0;
            Warn("MP Replay : Out of stash space");
        }
        return;
    }
    PosEntry &entry = Rec->pos[Rec->posCount++];
    entry.frame = f;
    entry.type = MprPosition;
    entry.sender = sender;
    std::memcpy(entry.packet, packet, 68);
}

int MprFlushWritten()
{
    if (!Rec->recording || Rec->stream.file == nullptr) {
        return 0;
    }
    return std::fflush(Rec->stream.file) == 0 ? 1 : 0;
}

// Writes the records of the frame after the last written one: first batches and reliable packets
// in order of arrival, then position records in no fixed order. The frame counts as written even
// if nothing was stashed for it, and the file then holds no trace of it.
void MprFlushFrame()
{
    if (!Rec->recording) {
        return;
    }
    const uint16_t frame = static_cast<uint16_t>(Rec->lastWritten + 1);
    DataStream &stream = Rec->stream;
    // Entries for other frames move down over the written ones, keeping their order, since packets
    // must be replayed in the order they came.
    int kept = 0;
    for (int i = 0; i < Rec->gameCount; ++i) {
        const GameEntry &entry = Rec->game[i];
        if (entry.frame == frame) {
            WriteFrameRecord(stream, frame, entry.type, entry.connection);
            stream.WriteU16(static_cast<int>(entry.length));
            stream.WriteBytes(entry.data, static_cast<int>(entry.length));
        } else {
            if (kept != i) {
                Rec->game[kept] = entry;
            }
            ++kept;
        }
    }
    Rec->gameCount = kept;
    // The index stays put after a removal, because the entry moved into the place has not been
    // looked at yet.
    for (int i = 0; i < Rec->posCount;) {
        const PosEntry &entry = Rec->pos[i];
        if (entry.frame != frame) {
            ++i;
            continue;
        }
        // The entry is a reference into the stash, so it must be written before the last one
        // overwrites it.
        stream.WriteBytes(&entry, sizeof(PosEntry));
        // The last entry moves into the freed place.
        Rec->pos[i] = Rec->pos[--Rec->posCount];
    }
    // The warning ends only below 64 entries, not at the first free place, so that a stash
    // hovering near its limit does not print a message every frame.
    if (!Rec->stashSpace && Rec->posCount < PosStashLow) {
        Rec->stashSpace = 1;
        Warn("MP Replay : Stash space recovered");
    }
    Rec->lastWritten = frame;
}

void MprFlushLagged(uint32_t framesDone)
{
    if (!Rec->recording) {
        return;
    }
    // With 1000 frames done the target is 900; if 897 was written last, frames 898 to 900 follow.
    // In the first 100 frames the signed difference is not positive and nothing is written.
    const uint16_t until = static_cast<uint16_t>(framesDone - MprWriteLag);
    while (static_cast<int16_t>(until - Rec->lastWritten) > 0) {
        MprFlushFrame();
    }
}

int StopMprRecording()
{
    if (MprPlaybackOpen()) {
        // Ending a playback: the session goes offline again.
        CloseMprPlayback();
    }
    if (!Rec->recording) {
        return 0;
    }
    // Everything stashed for a frame still to come is written. An entry
    // for a frame already written (a batch taken after the race was reset)
    // is dropped: walking the 16-bit frames round to it would put a frame
    // out of order in the file and make the replay run on past its end.
    int16_t ahead = 0;
    for (int i = 0; i < Rec->gameCount; ++i) {
        // The largest distance wins and is never below 0: with 900 written last, entries for 905
        // and 880 give 5 frames to write.
        ahead = std::max<int16_t>(ahead, static_cast<int16_t>(Rec->game[i].frame - Rec->lastWritten));
    }
    for (int i = 0; i < Rec->posCount; ++i) {
        ahead = std::max<int16_t>(ahead, static_cast<int16_t>(Rec->pos[i].frame - Rec->lastWritten));
    }
    for (int16_t n = 0; n < ahead; ++n) {
        MprFlushFrame();
    }
    // Whatever is left belongs to frames already written and is discarded here.
    Rec->gameCount = 0;
    Rec->posCount = 0;
    DataStream &stream = Rec->stream;
    const uint16_t last = std::max<uint16_t>(Rec->lastWritten, static_cast<uint16_t>(RaceTick()));
    Rec->length = static_cast<uint16_t>(last - static_cast<uint16_t>(Rec->startFrame));
    // Connection 0 tells the player that this is a proper end.
    WriteFrameRecord(stream, last, MprEnd, 0);
    // The player list at 72: configuration, results, length and rows.
    const RaceObject *race = RaceObjectPtr;
    if (race != nullptr) {
        // From here the zeros left by WriteMprHeader are overwritten in place; without a race
        // object they stay, and the replay shows no results.
        stream.SeekTo(MprPlayerListOffset);
        stream.WriteU8(static_cast<int>(race->config));
        stream.WriteU8(static_cast<int>(race->reversed));
        stream.WriteU8(static_cast<int>(race->lightScheme));
        const int rows = std::min<int>(race->resultCount, MaxRaceResults);
        stream.WriteU8(rows);
        stream.WriteU32(Rec->length);
        for (int i = 0; i < rows; ++i) {
            WriteResultRow(stream, race->results[i]);
        }
        uint8_t skins[1280] = {};
        if (MprLinks.skinNames != nullptr) {
            MprLinks.skinNames(skins);
        } else {
            // Without a registered entry the names come from the cars of the race: up to 64, each
            // taking 20 bytes of the block.
            SkinListEntry list[64] = {};
            const int n = std::clamp(race->ListSkins(list), 0, 64);
            for (int i = 0; i < n; ++i) {
                std::memcpy(skins + 20 * i, list[i].name, 20);
            }
        }
        stream.SeekTo(MprSkinNamesOffset);
        stream.WriteBytes(skins, sizeof(skins));
    }
    Rec->recording = 0;
    Rec->stashActive = 0;
    // A failed close is only reported; the result is still 1, because a recording did end.
    if (stream.Close() != 0) {
        Warn("Could not create MPR file");
    }
    return 1;
}

// --- Saving ---

void NameSavedMpr(char *out, int size)
{
    const RaceObject *race = RaceObjectPtr;
    char code[8] = {};
    GetTrackCode(code, sizeof(code), race != nullptr ? race->trackName : "");
    if (race == nullptr) {
        std::snprintf(out, static_cast<size_t>(size), "%s", code);
        return;
    }
    const int players = race->slotCount;
    const int results = race->resultCount;
    // Qualifying is tested first, whatever the race length. With track code XX1, 10 minutes, 12
    // slots and 9 results the name is XX1_qual_10M_12R_9Q.
    if (RaceKind == 2) {
        std::snprintf(out, static_cast<size_t>(size), "%s_qual_%dM_%dR_%dQ", code, race->qualifyMinutes, players,
                      results);
    } else if (race->raceLength == 0) {
        std::snprintf(out, static_cast<size_t>(size), "%s_%dR", code, players);
    } else if (race->raceLength < 191) {
        // Length codes below 191 stand for laps, the others for hours: 5 laps with 12 slots and 8
        // results end in _race_5L_12R_8F.
        std::snprintf(out, static_cast<size_t>(size), "%s_race_%dL_%dR_%dF", code, LapsFromCode(race->raceLength),
                      players, results);
    } else {
        std::snprintf(out, static_cast<size_t>(size), "%s_race_%dH_%dR_%dF", code, HoursFromCode(race->raceLength),
                      players, results);
    }
}

namespace {

// File-name characters a name may not hold become their "^" escapes.
void EscapeName(char *out, int size, const char *name)
{
    int n = 0;
    // Stopping at size - 2 leaves room for a two-character escape and the terminator; a longer
    // name is cut.
    for (const char *p = name; *p != 0 && n < size - 2; ++p) {
        const char escape = FileCharToEscape(static_cast<unsigned char>(*p));
        if (escape != 0) {
            out[n++] = '^';
            out[n++] = escape;
        } else {
            out[n++] = *p;
        }
    }
    out[n] = 0;
}

void RenameFailed(const char *why)
{
    char text[128];
    std::snprintf(text, sizeof(text), "Could not rename MPR - %s", why);
    Warn(text);
}

}  // namespace

// Moves the temporary recording to its final name, so a second call finds no file to move until
// another recording is made.
int RenameReplayFile(const char *name, int overwrite)
{
    if (name == nullptr || name[0] == 0) {
        return 0;
    }
    char escaped[128];
    EscapeName(escaped, sizeof(escaped), name);
    char chosen[128];
    char path[192];
    CopyString(chosen, escaped, sizeof(chosen));
    MprPath(path, sizeof(path), chosen);
    // If the name is taken, "_2" is tried, then "_3" and so on. Cutting the name to 100 characters
    // keeps room for the number in the 128-byte buffer.
    for (int n = 2; !overwrite && FileExists(path) && n < 100000; ++n) {
        std::snprintf(chosen, sizeof(chosen), "%.100s_%d", escaped, n);
        MprPath(path, sizeof(path), chosen);
    }
    // Checked before a file is touched: the final name with its suffix has to fit
    // LastSavedMprName, at most 63 characters.
    if (std::strlen(chosen) >= sizeof(LastSavedMprName)) {
        RenameFailed("Name is too long");
        return 0;
    }
    // The old file is removed first so that the rename finds the name free.
    if (overwrite && FileExists(path)) {
        PlatformRemoveFile(path);
    }
    char temp[96];
    // Built the same way as in StartMprRecording, so both must use the same name and folder.
    MprPath(temp, sizeof(temp), "temp_mpr");
    const int error = PlatformRenameFileError(temp, path);
    if (error != 0) {
        RenameFailed(RenameErrorText(error));
        return 0;
    }
    // Holds the name as chosen, with escapes and suffix but without folder and extension.
    CopyString(LastSavedMprName, chosen, sizeof(LastSavedMprName));
    char text[128];
    std::snprintf(text, sizeof(text), "Saved MP replay - %s", chosen);
    RacePrint(text, RaceMessageInfo);
    return 1;
}
