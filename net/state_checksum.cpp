/*
 * Folds the running session into group registers, packs them into a block, and on the online host
 * compares a guest's block with its own. A sync request makes the program fill StateChecksumBlock;
 * a guest queues that block as its answer, while the host keeps it as the reference for the
 * answers that follow. The host's block must therefore exist before an answer is judged, and both
 * sides must have folded the same frame with the same seed. A joiner whose results alone differ is
 * sent them again a limited number of times; other mismatches mark the connection for leaving and
 * are announced to the connected sockets.
 */
#include "net/state_checksum.h"

#include <cstdio>
#include <cstring>

#include "core/checksum.h"
#include "core/colour.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/text_utils.h"
#include "net/conn_frames.h"
#include "net/game_batch.h"
#include "net/master_link.h"
#include "net/net_session.h"
#include "net/session_packets.h"
#include "net/socket_layer.h"
#include "net/track_change.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/mpr_file.h"
#include "race/player_record.h"
#include "race/race_object.h"
#include "race/session_clock.h"
#include "ui/message_lines.h"
#include "vehicle/car_object.h"
#include "vehicle/surface_table.h"
#include "vehicle/tyre_curves.h"
#include "world/world.h"

uint8_t StateChecksumBlock[SyncCheckPacketSize] = {};

namespace {

uint32_t BlocksComputed = 0;
uint32_t LastBlockFrame = 0;

// The tables are folded as raw memory, so an added field or changed padding would alter the sum
// against programs built with the old layout. These checks stop the build when a size moves.
static_assert(sizeof(SurfaceTable) == 204, "the surface table folds as 204 bytes");
static_assert(sizeof(TyreCurve) == 272, "each curve folds as 272 bytes");

// Gravity folded when no world is loaded.
constexpr float SyncDefaultGravity = -9.81f;
// A joiner that differs only in its results is sent them again this often
// before it counts as out of sync.
constexpr uint8_t MaxResultResyncs = 5;
// The guest's version stamp bytes 2..3 ('Z', 28) as the master wants it told.
constexpr uint16_t SyncVersionWord = 7258;
// The character that heads the host's out-of-sync and sync-late lines.
constexpr char SyncReportMark = static_cast<char>(155);

// Indexed by group, so the order must follow StateChecksumGroup. The leading blanks separate the
// labels once they are joined: COUNT and RES together read " COUNT RES".
constexpr const char *SyncGroupLabels[StateChecksumGroupCount] = {
    " COUNT", " MPSYS", " CONNS", " VOTE", " READY", " RACE", " PLY", " COL",
    " SET",   " WIND",  " OBJS",  " CAR",  " WHL",   " ENG",  " RES",
};

// Copies the bits without converting the value. 0.0 and -0.0 compare equal as floats but fold
// differently here.
uint32_t SyncFloatBits(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

uint32_t SyncReadU32(const uint8_t *bytes)
{
    // The casts come before the shifts so that a top byte of 128 or more never lands in the sign
    // bit of an int.
    return bytes[0] | static_cast<uint32_t>(bytes[1]) << 8 | static_cast<uint32_t>(bytes[2]) << 16 |
           static_cast<uint32_t>(bytes[3]) << 24;
}

// Low byte first whatever the machine's own byte order: 0x11223344 is stored as 44 33 22 11, which
// SyncReadU32 turns back into the same value.
void SyncPutU32(uint8_t *bytes, uint32_t value)
{
    for (int k = 0; k < 4; ++k) {
        bytes[k] = static_cast<uint8_t>(value >> (8 * k));
    }
}

// The world's two wind words: the base speed and direction every program
// took from MP_WORLD_STATE.
uint32_t AddWindWords(uint32_t crc, const World &world)
{
    crc = CrcAddU32(crc, SyncFloatBits(world.wind.baseSpeed));
    return CrcAddU32(crc, SyncFloatBits(world.wind.baseDirection));
}

uint32_t CurveBytes(uint32_t crc, const TyreCurve &curve)
{
    return CrcAddBytes(crc, &curve, sizeof(TyreCurve));
}

void PrintSyncWarning(const char *text)
{
    PrintMessage(text, &MessageColours[ColourSalmon]);
}

// Step 6 of the comparison: the connection is out of sync (a joiner never
// in sync: "JOOS").
void ReportOutOfSync(int c, const char *report)
{
    Conn &conn = ConnTable[c];
    const bool joiner = conn.inSync == 0;
    const int socket = FindSocketByConnId(c);
    if (conn.masterUserId != 0 && MasterLinkUp != 0) {
        // The user id shares this word with flags in bits 28 to 30, so it is only readable while
        // it stays below them. Id 5 for a joiner with GameState 1 and another version word gives
        // 0x30000005.
        uint32_t word = conn.masterUserId;
        if (socket >= 0 && SocketTable[socket].versionWord == SyncVersionWord) {
            word |= 0x40000000u;
        }
        if (GameState == 1) {
            word |= 0x20000000u;
        }
        if (joiner) {
            word |= 0x10000000u;
        }
        uint8_t record[8] = {'O', 'O', 'S', 0};
        SyncPutU32(record + 4, word);
        SendToMaster(record, sizeof(record));
    }
    conn.leaving = LeaveSilently;
    // The name field may be full with no closing zero, so it is copied into a buffer one byte
    // longer and terminated there before it is printed.
    char name[sizeof(conn.name) + 1];
    std::memcpy(name, conn.name, sizeof(conn.name));
    name[sizeof(conn.name)] = 0;
    char text[192];
    if (joiner) {
        std::snprintf(text, sizeof(text), "%c %s^1 : JOOS -%s", SyncReportMark, name, report);
    } else {
        std::snprintf(text, sizeof(text), "%c %s^1 : OOS -%s", SyncReportMark, name, report);
    }
    PrintLatinMessage(text, &MessageColours[ColourSalmon]);
    uint8_t packet[MessagePacketSize] = {MP_MESSAGE, 0, 0, 0};
    CopyString(reinterpret_cast<char *>(packet + MessageTextAt), text, MessagePacketSize - MessageTextAt);
    packet[MessagePacketSize - 1] = 0;
    // Byte 1 differs per recipient: the offender's own copy carries 2 or 3, all other copies carry
    // 0. The packet is therefore patched before each send.
    const uint8_t offenderKind = joiner ? 2 : 3;
    for (int k = 0; k < ConnectedSocketCount.load() && k < SocketTableSize; ++k) {
        packet[1] = SocketTable[k].connIndex == c ? offenderKind : 0;
        SendReliable(k, packet, sizeof(packet));
    }
}

// MP_SYNC_REQUEST (from the host's connection only): every program folds
// its state at this frame; a guest answers.
void OnSyncRequest(int, const uint8_t *packet, int)
{
    if (IsHost) {
        LastSyncCheckFrame = SessionFrameCount;
    }
    // The seed from packet bytes 4..7 starts the chain, which ties the block to this request. The
    // call only fills StateChecksumBlock, so it must come before the queueing below.
    SendStateChecksum(SyncReadU32(packet + 4));
    if (!IsHost) {
        QueueGamePacket(StateChecksumBlock, SyncCheckPacketSize);
    }
}

// MP_SYNC_CHECK: only the online host compares, outside replays.
void OnSyncCheck(int c, const uint8_t *packet, int)
{
    if (!IsHost || !OnlineFlag || MultiplayerReplayPlaying || c < 0 || c >= ConnCount) {
        return;
    }
    Conn &conn = ConnTable[c];
    // 1.
    if (conn.owesSyncReply == 0) {
        char name[sizeof(conn.name) + 1];
        std::memcpy(name, conn.name, sizeof(conn.name));
        name[sizeof(conn.name)] = 0;
        char text[96];
        std::snprintf(text, sizeof(text), "%s^8 - Unexpected Sync Reply", name);
        PrintSyncWarning(text);
        return;
    }
    conn.owesSyncReply = 0;
    // 2.
    if (StateChecksumBlock[0] != MP_SYNC_CHECK || SessionFrameCount <= NextSyncRequestFrame ||
        WorldStatePending != 0 || c == OwnConnIndex) {
        return;
    }
    // 3, 4.
    const StateChecksumVerdict verdict = CompareStateChecksumBlocks(StateChecksumBlock, packet);
    // An empty report is enough as the test, because CompareStateChecksumBlocks writes " MAIN"
    // when the chain alone differs.
    if (verdict.report[0] == 0) {
        conn.inSync = 1;
        return;
    }
    // 5. A joiner whose results alone differ is sent them again.
    if (conn.inSync == 0 && verdict.resultMismatch && !verdict.mainMismatch && conn.resyncCount < MaxResultResyncs) {
        ++conn.resyncCount;
        PrintNetDebugF("JOOS : Resync RES (%d)", conn.resyncCount, &MessageColours[ColourLightGrey]);
        const int socket = FindSocketByConnId(c);
        if (socket >= 0) {
            SendResyncRecords(socket, 1);
        }
        SetSyncDeadline();
        return;
    }
    // 6.
    ReportOutOfSync(c, verdict.report);
}

}  // namespace

// The order and width of the folds are part of the agreement between programs: moving, adding or
// widening one value changes the register and makes differing builds report each other as out of
// sync.
void ComputeStateChecksumRegisters(uint32_t registers[StateChecksumGroupCount])
{
    const RaceObject *race = RaceObjectPtr;
    const World *world = CurrentWorld;
    // Gates the wind, car, wheel, engine and result values. Outside this state those registers
    // stay 0.
    const bool racing = GameState == 2;

    // COUNT: where the session is.
    registers[SyncGroupCount] = CrcAddU32(SessionFrameCount, RaceFrameBase);

    // MPSYS: the session's settings.
    uint32_t r = VoteAction;
    // Without a race object a 0 is folded in place of the value; the step is not skipped, so the
    // sequence keeps its length.
    r = CrcAddU32(r, race != nullptr ? race->countdownSeconds : 0u);
    r = CrcAddU32(r, static_cast<uint32_t>(VoteCountdown));
    r = CrcAddByte(r, static_cast<uint8_t>(GameState));
    r = CrcAddByte(r, static_cast<uint8_t>(TrackChangingFlag));
    r = CrcAddByte(r, static_cast<uint8_t>(RaceKind));
    r = CrcAddByte(r, static_cast<uint8_t>(TrackConfig));
    r = CrcAddByte(r, static_cast<uint8_t>(TrackFlip));
    r = CrcAddByte(r, static_cast<uint8_t>(TrackLighting));
    r = CrcAddByte(r, race != nullptr ? race->qualifyMinutes : 0);
    r = CrcAddByte(r, race != nullptr ? race->raceLength : 0);
    r = CrcAddByte(r, race != nullptr ? race->wind : 0);
    r = CrcAddByte(r, static_cast<uint8_t>(ConnCount));
    registers[SyncGroupMpSys] = r;

    // CONNS, VOTE, READY: the connections.
    uint32_t conns = 0;
    uint32_t votes = 0;
    uint8_t ready = 0;
    // CONNS and VOTE depend on table order, so the same connections in other places give other
    // sums. READY is a plain byte sum that wraps at 256 and cannot tell which connection is ready.
    for (int i = 0; i < ConnCount && i < ConnTableSize; ++i) {
        const Conn &conn = ConnTable[i];
        char name[sizeof(conn.name) + 1];
        std::memcpy(name, conn.name, sizeof(conn.name));
        name[sizeof(conn.name)] = 0;
        conns = CrcAddByte(conns, conn.ucid);
        conns = CrcAddByte(conns, conn.admin);
        conns = CrcAddString(conns, name);
        votes = CrcAddByte(votes, conn.gameVote);
        ready = static_cast<uint8_t>(ready + conn.ready);
    }
    registers[SyncGroupConns] = conns;
    registers[SyncGroupVote] = votes;
    registers[SyncGroupReady] = ready;

    // RACE: the constants of the physics, which every program must share.
    r = race != nullptr ? static_cast<uint32_t>(race->slotCount) : 0u;
    r = CrcAddU32(r, SyncFloatBits(world != nullptr ? world->gravity : SyncDefaultGravity));
    r = CrcAddU32(r, SyncFloatBits(GameSpeed));
    r = CrcAddBytes(r, SurfaceTable, sizeof(SurfaceTable));
    r = CurveBytes(r, LooseLongitudinalCurve);
    r = CurveBytes(r, LooseLateralCurve);
    r = CurveBytes(r, FirmLongitudinalCurve);
    r = CurveBytes(r, FirmLateralCurve);
    if (racing && world != nullptr) {
        // Wind goes into RACE as well as WIND, so a wind difference normally shows up under both
        // labels.
        r = AddWindWords(r, *world);
    }
    registers[SyncGroupRace] = r;

    // PLY, COL, SET: the players and their car records.
    uint32_t players[3] = {0, 0, 0};
    if (race != nullptr) {
        for (int s = 0; s < race->slotCount && s < MaxRaceSlots; ++s) {
            AddSlotToStateChecksum(&race->slots[s], players);
        }
    }
    registers[SyncGroupPly] = players[0];
    registers[SyncGroupCol] = players[1];
    registers[SyncGroupSet] = players[2];

    // WIND, OBJS.
    registers[SyncGroupWind] = racing && world != nullptr ? AddWindWords(0, *world) : 0u;
    // A plain count, not a checksum. Its block byte holds only the low eight bits, so 300 and 44
    // objects look alike there and only the chain tells them apart.
    registers[SyncGroupObjs] = world != nullptr ? static_cast<uint32_t>(world->layoutObjectCount) : 0u;

    // CAR, WHL, ENG, RES: every car's physics values and race state.
    uint32_t cars[4] = {0, 0, 0, 0};
    if (racing && race != nullptr) {
        for (int s = 0; s < race->slotCount && s < MaxRaceSlots; ++s) {
            // A slot without a car adds nothing to the four sums.
            if (const CarObject *car = race->slots[s].car) {
                car->PhysicsChecksum(cars[0], cars[1], cars[2], cars[3]);
            }
        }
    }
    registers[SyncGroupCar] = cars[0];
    registers[SyncGroupWhl] = cars[1];
    registers[SyncGroupEng] = cars[2];
    registers[SyncGroupRes] = cars[3];
}

void BuildStateChecksumBlock(const uint32_t registers[StateChecksumGroupCount], uint32_t seed,
                             uint8_t block[SyncCheckPacketSize])
{
    block[0] = MP_SYNC_CHECK;
    uint32_t chain = seed;
    for (int g = 0; g < StateChecksumGroupCount; ++g) {
        // Only the low byte travels, so registers 0x100 and 0x200 send the same 0. The chain below
        // takes in the full values to catch such cases.
        block[1 + g] = static_cast<uint8_t>(registers[g]);
        // READY is a byte sum, chained as its sign-extended byte.
        const uint32_t value = g == SyncGroupReady
                                   ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(registers[g])))
                                   : registers[g];
        chain = CrcAddU32(chain, value);
    }
    SyncPutU32(block + StateChecksumChainAt, chain);
}

// Fills the shared block and transmits nothing itself; OnSyncRequest queues it on a guest. The
// counter and frame are updated after the block is complete.
void SendStateChecksum(uint32_t seed)
{
    uint32_t registers[StateChecksumGroupCount];
    ComputeStateChecksumRegisters(registers);
    BuildStateChecksumBlock(registers, seed, StateChecksumBlock);
    ++BlocksComputed;
    LastBlockFrame = SessionFrameCount;
}

uint32_t StateChecksumBlockCount()
{
    return BlocksComputed;
}

uint32_t StateChecksumBlockFrame()
{
    return LastBlockFrame;
}

StateChecksumVerdict CompareStateChecksumBlocks(const uint8_t ours[SyncCheckPacketSize],
                                                const uint8_t theirs[SyncCheckPacketSize])
{
    StateChecksumVerdict verdict = {};
    for (int g = 0; g < StateChecksumGroupCount; ++g) {
        if (ours[1 + g] == theirs[1 + g]) {
            continue;
        }
        // The size argument leaves room for the closing zero. All fifteen labels together take 72
        // characters, so the 96-byte report holds them uncut.
        std::strncat(verdict.report, SyncGroupLabels[g], sizeof(verdict.report) - std::strlen(verdict.report) - 1);
        if (g == SyncGroupRes) {
            verdict.resultMismatch = true;
        } else {
            verdict.mainMismatch = true;
        }
    }
    verdict.chainMismatch = SyncReadU32(ours + StateChecksumChainAt) != SyncReadU32(theirs + StateChecksumChainAt);
    // Reached when the low bytes agree but a higher byte of some register, or the seed, does not.
    if (verdict.chainMismatch && verdict.report[0] == 0) {
        std::strcpy(verdict.report, " MAIN");
    }
    return verdict;
}

void RegisterStateChecksumPackets()
{
    SetGamePacketHandler(MP_SYNC_REQUEST, OnSyncRequest);
    SetGamePacketHandler(MP_SYNC_CHECK, OnSyncCheck);
}
