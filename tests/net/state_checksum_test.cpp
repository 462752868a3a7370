/*
 * Tests the block of checksums by which a host finds out whether its guests hold the same race
 * state. The state is folded into one 32-bit register per group; the block carries a kind byte,
 * the low byte of every register, and a four-byte chain that starts at the request's seed and
 * takes in the registers. One fixture calls these functions directly against values worked out by
 * hand. The other plays a host and two guests in one process: guest blocks are folded from the
 * same globals, return a frame later, and are compared with the host's. Both fixtures save the
 * process-wide state first and restore it afterwards.
 */
#include "net/state_checksum.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "fake_network.h"
#include "message_probe.h"
#include "session_test_helpers.h"
#include "net/conn_frames.h"
#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/net_session.h"
#include "net/session_packets.h"
#include "net/socket_layer.h"
#include "net/track_change.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/mpr_file.h"
#include "race/race_object.h"
#include "race/session_clock.h"
#include "tests/race/crc_by_hand.h"
#include "ui/message_lines.h"
#include "vehicle/car_object.h"
#include "vehicle/tyre_curves.h"
#include "world/world.h"

namespace {

using session_test::Bytes;

// Feeds a word into the running CRC as four separate bytes, lowest first, so 0x12341234 goes in as
// 0x34, 0x12, 0x34, 0x12. The order is part of the expected result.
uint32_t HandU32(uint32_t crc, uint32_t value)
{
    for (int k = 0; k < 4; ++k) {
        crc = HandCrcValue(crc, (value >> (8 * k)) & 0xff);
    }
    return crc;
}

// Reads the chain byte by byte, lowest first, so neither the alignment of the block nor the
// machine's byte order matters. The casts keep the shifts in unsigned arithmetic; a byte of 0x80
// or more shifted by 24 would not fit a signed int.
uint32_t ChainOf(const uint8_t *block)
{
    const uint8_t *p = block + StateChecksumChainAt;
    return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// The session state every program of these tests holds: three connections
// (the host and two guests), a race of two drivers (one of each guest) with
// bare cars, no world.
class StateChecksumState {
protected:
    // Must run before a test changes anything. CurrentWorld is cleared only after its old value
    // has been stored, so each test starts without a world and the old pointer can still be put
    // back.
    void SaveGlobals()
    {
        saved.host = IsHost;
        saved.online = OnlineFlag;
        saved.gameState = GameState;
        saved.raceKind = RaceKind;
        saved.speed = GameSpeed;
        saved.config = TrackConfig;
        saved.flip = TrackFlip;
        saved.lighting = TrackLighting;
        saved.debug = NetworkDebug;
        saved.world = CurrentWorld;
        saved.request = GetGamePacketHandler(MP_SYNC_REQUEST);
        saved.check = GetGamePacketHandler(MP_SYNC_CHECK);
        BuildTyreCurves();
        CurrentWorld = nullptr;
    }
    // The race and the session are torn down first and the saved values written afterwards, so
    // nothing the teardown does to these globals outlives the test.
    void RestoreGlobals()
    {
        DeleteRaceObject();
        ResetSession(0, 0);
        IsHost = saved.host;
        OnlineFlag = saved.online;
        GameState = saved.gameState;
        RaceKind = saved.raceKind;
        GameSpeed = saved.speed;
        TrackConfig = saved.config;
        TrackFlip = saved.flip;
        TrackLighting = saved.lighting;
        NetworkDebug = saved.debug;
        CurrentWorld = saved.world;
        // From here to the block, the values are not among the saved ones; they go to zero
        // instead. A block whose first byte is zero counts as no block at all, so a later test
        // cannot compare against this one's.
        VoteAction = 0;
        VoteCountdown = 0;
        WorldStatePending = 0;
        MultiplayerReplayPlaying = 0;
        std::memset(StateChecksumBlock, 0, sizeof(StateChecksumBlock));
        SetGamePacketHandler(MP_SYNC_REQUEST, saved.request);
        SetGamePacketHandler(MP_SYNC_CHECK, saved.check);
    }

    // The same state from scratch.
    static void MakeState(int gameState)
    {
        // Dropping the previous race and session first lets the table tests call this once per
        // case, without one case's change leaking into the next.
        DeleteRaceObject();
        ResetSession(3, 0);
        IsHost = 1;
        OnlineFlag = 1;
        GameState = gameState;
        // State 2 is the racing state here and gets race kind 1; state 1 gets kind 0. The wind,
        // car and result groups are filled in state 2 and stay zero in state 1.
        RaceKind = gameState == 2 ? 1 : 0;
        GameSpeed = 1.0f;
        TrackConfig = 1;
        TrackFlip = 0;
        TrackLighting = 2;
        VoteAction = 0;
        VoteCountdown = 0;
        WorldStatePending = 0;
        SessionFrameCount = 0;
        // A fixed starting point, because the COUNT group depends on it: one case below searches
        // upwards from 7001 for another base.
        RaceFrameBase = 7000;
        const char *names[3] = {"Host", "Guest1", "Guest2"};
        for (int i = 0; i < 3; ++i) {
            ConnTable[i].ucid = static_cast<uint8_t>(i);
            std::snprintf(ConnTable[i].name, sizeof(ConnTable[i].name), "%s", names[i]);
        }
        RaceObject *race = CreateRaceObject();
        race->qualifyMinutes = 5;
        race->raceLength = 3;
        race->countdownSeconds = 6;
        const char *drivers[2] = {"Ann", "Bob"};
        // Driver s belongs to connection s + 1: Ann to Guest1, Bob to Guest2. Set-up byte 20 (40
        // and 41) and the race time word (12000 and 12001) differ between the two, so the drivers
        // are not interchangeable.
        for (int s = 0; s < 2; ++s) {
            PlayerInfo info{};
            std::snprintf(info.name, sizeof(info.name), "%s", drivers[s]);
            info.kind = KindRemote;
            info.connection = static_cast<uint8_t>(s + 1);
            info.playerId = static_cast<uint8_t>(s + 1);
            PlayerSlot *slot = race->AddSlot(info);
            std::snprintf(slot->carName, sizeof(slot->carName), "XFG");
            reinterpret_cast<uint8_t *>(&slot->setup)[20] = static_cast<uint8_t>(40 + s);
            slot->car = new CarObject;
            slot->car->raceTimeWord = 12000 + s;
        }
    }

    // Computes the whole set of registers afresh and picks one, so it reflects the globals at the
    // moment of the call. The group must be below StateChecksumGroupCount.
    static uint32_t Register(int group)
    {
        uint32_t registers[StateChecksumGroupCount];
        ComputeStateChecksumRegisters(registers);
        return registers[group];
    }

    // SendStateChecksum writes into the one global block, which the next call overwrites.
    // Returning a copy lets a test hold two blocks and compare them.
    static Bytes Block(uint32_t seed)
    {
        SendStateChecksum(seed);
        return Bytes(StateChecksumBlock, StateChecksumBlock + SyncCheckPacketSize);
    }

    // The reference points into the current race, so it must not be kept across MakeState, which
    // deletes that race. A race has to exist.
    static PlayerSlot &Slot(int s) { return RaceObjectPtr->slots[s]; }

private:
    // Holds what the process had before the test. The two packet handlers are included because the
    // host fixture registers its own and replaces one of them.
    struct Saved {
        int host, online, gameState, raceKind;
        float speed;
        int config, flip, lighting, debug;
        World *world;
        GamePacketHandler request, check;
    } saved{};
};

// Fixture without a network. SetUp builds no race, so each test calls MakeState before it touches
// slots or connections.
class StateChecksumTest : public ::testing::Test, protected StateChecksumState {
protected:
    void SetUp() override { SaveGlobals(); }
    void TearDown() override { RestoreGlobals(); }
};

// Each case folds one state twice, before and after a single change, and expects the report to
// name just the groups that the change reaches.
TEST_F(StateChecksumTest, EachDifferenceIsNamedByItsGroupsInBlockOrder)
{
    // The change runs between the two folds. The report is the exact expected text, with a space
    // before each group name; an empty text means the blocks must count as equal.
    struct Case {
        const char *what;
        int gameState;
        std::function<void()> change;
        const char *report;
    };
    const Case cases[] = {
        {"one set-up byte of a driver", 1, [] { reinterpret_cast<uint8_t *>(&Slot(1).setup)[9] ^= 1; }, " SET"},
        {"a skin colour and a set-up byte", 1,
         [] {
             reinterpret_cast<uint8_t *>(&Slot(0).colours)[20] ^= 0x10;
             reinterpret_cast<uint8_t *>(&Slot(1).setup)[3] ^= 1;
         },
         " COL SET"},
        {"a connection's name", 1, [] { ConnTable[2].name[0] = 'g'; }, " CONNS"},
        {"a connection's ready byte", 1, [] { ConnTable[1].ready = 1; }, " READY"},
        {"the last connection's game vote", 1, [] { ConnTable[2].gameVote = 2; }, " VOTE"},
        // Between zeros the vote is shifted on past the low byte: the
        // register is 0x200 against 0.
        {"a game vote followed by a zero", 1, [] { ConnTable[1].gameVote = 2; }, " MAIN"},
        {"the replay speed", 1, [] { GameSpeed = 0.5f; }, " RACE"},
        {"the track's configuration", 1, [] { TrackConfig = 2; }, " MPSYS"},
        {"a driver's grid place", 1, [] { Slot(0).info.gridIndex = 4; }, " PLY"},
        {"one car's race time word, racing", 2, [] { Slot(1).car->raceTimeWord += 1; }, " RES"},
        {"one car's race time word, not racing", 1, [] { Slot(1).car->raceTimeWord += 1; }, ""},
        // The time at the car's last lap line: its driving program sets it
        // there, the others a batch later from the lap-time packet.
        {"one car's lap-line time, racing", 2, [] { Slot(1).car->raceTime += 1; }, ""},
        // The race frame base moved until the COUNT register's low byte
        // comes back: the register differs only in its upper bytes.
        {"a register that keeps its low byte", 1,
         [] {
             const uint32_t before = Register(SyncGroupCount);
             for (uint32_t base = RaceFrameBase + 1; base < RaceFrameBase + 100000; ++base) {
                 const uint32_t old = RaceFrameBase;
                 RaceFrameBase = base;
                 const uint32_t now = Register(SyncGroupCount);
                 // With equal low bytes the group's byte in the block matches on both sides, so
                 // the chain alone gives the difference away. That is why the case expects MAIN
                 // and not the group's name.
                 if (now != before && (now & 0xff) == (before & 0xff)) {
                     return;
                 }
                 // The loop's limit reads RaceFrameBase, so the old base must go back before the
                 // next turn. Otherwise the limit would climb along with the candidate and never
                 // be reached.
                 RaceFrameBase = old;
             }
             ADD_FAILURE() << "no register with the same low byte";
         },
         " MAIN"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MakeState(c.gameState);
        // Both blocks need the same seed, since different seeds give different chains even for an
        // identical state.
        const Bytes ours = Block(0x12341234u);
        c.change();
        const Bytes theirs = Block(0x12341234u);
        const StateChecksumVerdict verdict = CompareStateChecksumBlocks(ours.data(), theirs.data());
        EXPECT_STREQ(verdict.report, c.report);
        // The expected flags follow from the report text. A report of RES sets resultMismatch
        // alone, COL SET sets mainMismatch alone, and an empty report or MAIN by itself sets
        // neither.
        EXPECT_EQ(verdict.resultMismatch, std::strstr(c.report, " RES") != nullptr);
        EXPECT_EQ(verdict.mainMismatch, c.report[0] != 0 && std::strcmp(c.report, " RES") != 0 &&
                                            std::strcmp(c.report, " MAIN") != 0);
    }
}

TEST_F(StateChecksumTest, TheChainStartsAtTheSeedAndFoldsTheReadySumSignExtended)
{
    MakeState(1);
    ConnTable[0].ready = 100;
    ConnTable[1].ready = 100;  // a sum of 200: the byte -56
    uint32_t registers[StateChecksumGroupCount];
    ComputeStateChecksumRegisters(registers);
    // The register keeps the plain sum; the sign comes in only when the chain is folded.
    ASSERT_EQ(registers[SyncGroupReady], 200u);
    uint8_t block[SyncCheckPacketSize];
    BuildStateChecksumBlock(registers, 0x12341234u, block);
    EXPECT_EQ(block[0], MP_SYNC_CHECK);
    EXPECT_EQ(block[1 + SyncGroupReady], 200);
    uint32_t signExtended = 0x12341234u;
    uint32_t zeroExtended = 0x12341234u;
    for (int g = 0; g < StateChecksumGroupCount; ++g) {
        EXPECT_EQ(block[1 + g], registers[g] & 0xff) << g;
        // 0xffffffc8 is -56 as a 32-bit word. It goes in as c8 ff ff ff, where the unextended 200
        // would go in as c8 00 00 00.
        signExtended = HandU32(signExtended, g == SyncGroupReady ? 0xffffffc8u : registers[g]);
        zeroExtended = HandU32(zeroExtended, registers[g]);
    }
    EXPECT_EQ(ChainOf(block), signExtended);
    // Guards the test itself: if both ways of folding gave one result, the check above would prove
    // nothing about the sign.
    EXPECT_NE(ChainOf(block), zeroExtended);
    // Another seed, another chain; the group bytes stay.
    uint8_t other[SyncCheckPacketSize];
    BuildStateChecksumBlock(registers, 0x00010001u, other);
    EXPECT_EQ(std::memcmp(block, other, StateChecksumChainAt), 0);
    EXPECT_NE(ChainOf(block), ChainOf(other));
}

TEST_F(StateChecksumTest, PlayerNamesAboveCharacter127FoldSignExtended)
{
    MakeState(1);
    // With one driver left, the group's register is the fold of a single slot starting from 0,
    // which can be followed by hand.
    RaceObjectPtr->RemoveSlot(1);
    PlayerSlot &slot = Slot(0);
    std::memset(slot.info.name, 0, sizeof(slot.info.name));
    // A hex escape runs on for as long as hex digits follow. The r ends the first one, so the name
    // is six characters: C4, r, g, e, r, E9.
    std::strcpy(slot.info.name, "\xC4rger\xE9");
    slot.info.flags = 0x1234;
    slot.info.figure = 3;
    slot.info.gridIndex = 7;
    uint32_t expected = HandCrcString(0, "\xC4rger\xE9");
    EXPECT_NE(expected, HandCrcBytes(0, "\xC4rger\xE9", 6));  // the extension shows
    expected = HandCrcValue(expected, 1);     // connection
    expected = HandCrcValue(expected, 0x34);  // flags, low byte first
    expected = HandCrcValue(expected, 0x12);
    expected = HandCrcValue(expected, 3);     // figure
    expected = HandCrcValue(expected, 1);     // player id
    expected = HandCrcValue(expected, 7);     // grid index
    // The whole 32-byte field counts, not just the three letters of XFG, so bytes after the
    // terminator are part of the checksum.
    expected = HandCrcBytes(expected, slot.carName, 32);
    EXPECT_EQ(Register(SyncGroupPly), expected);
}

// Takes one state through three stages: not racing without a world, not racing with one, and
// racing. The same register array is refilled at each stage.
TEST_F(StateChecksumTest, WorldAndCarGroupsFollowTheGameState)
{
    MakeState(1);
    uint32_t registers[StateChecksumGroupCount];
    ComputeStateChecksumRegisters(registers);
    // The cars exist and hold race times of 12000 and 12001, yet outside a race their groups stay
    // at zero.
    for (int g : {SyncGroupWind, SyncGroupObjs, SyncGroupCar, SyncGroupWhl, SyncGroupEng, SyncGroupRes}) {
        EXPECT_EQ(registers[g], 0u) << g;
    }
    const uint32_t raceWithoutWorld = registers[SyncGroupRace];

    // A world of standard gravity folds as no world does; its layout
    // objects count in full in the register, by their low byte in the block.
    World *world = WorldCreate();
    world->gravity = -9.81f;
    world->layoutObjectCount = 300;
    world->wind.baseSpeed = 3.0f;
    world->wind.baseDirection = 0.0f;
    CurrentWorld = world;
    ComputeStateChecksumRegisters(registers);
    EXPECT_EQ(registers[SyncGroupRace], raceWithoutWorld);
    EXPECT_EQ(registers[SyncGroupObjs], 300u);
    // The world has a wind speed of 3, but the wind is left out until the race runs.
    EXPECT_EQ(registers[SyncGroupWind], 0u);
    uint8_t block[SyncCheckPacketSize];
    BuildStateChecksumBlock(registers, 0, block);
    // 300 is 0x12c, so the block carries 0x2c, which is 44. The upper part of the count is visible
    // only through the chain.
    EXPECT_EQ(block[1 + SyncGroupObjs], 300 & 0xff);

    // Racing: the wind words as bit patterns, and the cars.
    GameState = 2;
    ComputeStateChecksumRegisters(registers);
    const float speed = 3.0f;
    uint32_t speedBits = 0;
    std::memcpy(&speedBits, &speed, sizeof(speedBits));
    // 3.0f has the bit pattern 0x40400000. The direction of 0.0f is an all-zero word, but it is
    // still folded, hence the second HandU32.
    EXPECT_EQ(registers[SyncGroupWind], HandU32(HandU32(0, speedBits), 0));
    // Only GameState has changed since the previous computation, so the difference in this group
    // comes from it.
    EXPECT_NE(registers[SyncGroupRace], raceWithoutWorld);
    EXPECT_NE(registers[SyncGroupRes], 0u);
    // The global lets go of the world before it is destroyed, so the teardown that follows never
    // sees a dangling pointer.
    CurrentWorld = nullptr;
    WorldDestroy(world);
}

// The host (connection 0) with two scripted guests on the scripted network.
// The guests answer every MP_SYNC_REQUEST as the program does, from
// SendStateChecksum over the same state at the request's frame, each with
// its own difference applied while it folds; their answers reach the host
// in their next batches and go through the real dispatch.
class StateChecksumHostTest : public ::testing::Test, protected StateChecksumState {
protected:
    void SetUp() override
    {
        SaveGlobals();
        savedMprLinks = MprLinks;
        // The order matters: the program's handlers are registered, the request handler is read
        // back, and then the scripted one takes its place. Reading it earlier would keep whatever
        // was installed before this test.
        RegisterStateChecksumPackets();
        realRequest = GetGamePacketHandler(MP_SYNC_REQUEST);
        SetGamePacketHandler(MP_SYNC_REQUEST, ScriptedRequest);
        // Records the call instead of sending anything. The lambda captures nothing, which is why
        // the list it fills is a static member.
        MprLinks.sendToSocket = [](int socket, const uint8_t *bytes, int, int reliable) {
            resyncs.push_back({socket, bytes[1], reliable});
        };
        // These lists are static and outlive the fixture object, so they are emptied here for each
        // test.
        resyncs.clear();
        for (int k = 0; k < 3; ++k) {
            difference[k] = nullptr;
            answers[k].clear();
        }
        NetworkDebug = 1;
        ClearMessageLines();
        listener = session_test::OpenListener(net, &listenAddress);
    }
    // MprLinks must go back as well, or later code would go on recording into this fixture's list
    // instead of sending.
    void TearDown() override
    {
        session_test::CloseAllSockets();
        net.Close(listener);
        MprLinks = savedMprLinks;
        ClearMessageLines();
        RestoreGlobals();
    }

    // Ends with the frame count at 2, on which the frame numbers expected below are built. Calling
    // it again needs the previous sockets closed first, as the table test does.
    void StartHost(int gameState)
    {
        MakeState(gameState);
        for (int k = 1; k <= 2; ++k) {
            peers[k] = session_test::AddConnectedSocket(net, listener, listenAddress.port, k);
        }
        // Past the hold mark.
        RunFrames(2);
    }

    // Each program folds its state at the request's frame: the guests'
    // answers first, then the host's own block.
    static void ScriptedRequest(int c, const uint8_t *packet, int length)
    {
        // The seed sits in bytes 4 to 7, lowest first, as RequestRound writes it.
        const uint32_t seed = packet[4] | packet[5] << 8 | static_cast<uint32_t>(packet[6]) << 16 |
                              static_cast<uint32_t>(packet[7]) << 24;
        for (int k = 1; k <= 2; ++k) {
            if (difference[k] != nullptr) {
                // The guests share the host's globals, so a guest's difference exists only during
                // its own fold: true puts it in, false takes it out again.
                difference[k](true);
            }
            SendStateChecksum(seed);
            if (difference[k] != nullptr) {
                difference[k](false);
            }
            // A batch is a length byte followed by that many packet bytes. The assignment replaces
            // whatever the guest had waiting.
            answers[k] = {static_cast<uint8_t>(SyncCheckPacketSize)};
            answers[k].insert(answers[k].end(), StateChecksumBlock, StateChecksumBlock + SyncCheckPacketSize);
        }
        // The host has to fold last. All three programs write the same global block, and what
        // remains in it is what the guests' answers are compared with.
        realRequest(c, packet, length);
    }

    // One session frame: the host's batch flushed, each guest's batch
    // stored (its answer when it has one), the frame run.
    static void RunFrames(int count)
    {
        for (int f = 0; f < count; ++f) {
            ++ClockFrame;
            FlushGameBatch(0);
            for (int k = 1; k <= 2; ++k) {
                // A guest with no answer still stores a batch, an empty one. Clearing the buffer
                // afterwards makes sure an answer is delivered once.
                ConnTable[k].StoreBatch(answers[k].data(), static_cast<int>(answers[k].size()), k);
                answers[k].clear();
            }
            // ScriptedRequest runs inside this call, so the answers it prepares are stored by the
            // next turn of the loop: a request handled in frame n is answered in frame n + 1.
            RunSessionFrame();
        }
    }

    // The host's request as its schedule makes it: queued, every guest
    // owing an answer; then the frames of the request and the answers.
    static void RequestRound(uint16_t r)
    {
        // Multiplying by 65537 puts r in both halves of the word: 11 becomes 0x000b000b. The
        // largest r gives 0xffffffff, so the product always fits.
        const uint32_t seed = static_cast<uint32_t>(r) * 65537u;
        const uint8_t request[SyncRequestPacketSize] = {MP_SYNC_REQUEST, 0, 0, 0,
                                                       static_cast<uint8_t>(seed), static_cast<uint8_t>(seed >> 8),
                                                       static_cast<uint8_t>(seed >> 16),
                                                       static_cast<uint8_t>(seed >> 24)};
        QueueGamePacket(request, sizeof(request));
        for (int k = 1; k <= 2; ++k) {
            // Set by hand because the request bypasses the host's schedule. Without it the answers
            // would be turned away as unexpected.
            ConnTable[k].owesSyncReply = 1;
        }
        RunFrames(3);
    }

    // The kinds of the MP_MESSAGE packets a guest's socket received.
    std::vector<int> MessageKinds(int k)
    {
        std::vector<int> kinds;
        for (const Bytes &frame : session_test::SplitStream(net.TakePeerReceived(peers[k]))) {
            // Accepts only a frame made of the MP_RELIABLE byte and one complete message packet.
            // The kind is the packet's second byte, hence index 2; other traffic is passed over.
            if (frame.size() == 1 + MessagePacketSize && frame[0] == MP_RELIABLE && frame[1] == MP_MESSAGE) {
                kinds.push_back(frame[2]);
            }
        }
        return kinds;
    }

    // Counts lines, not occurrences: a line that contains the text twice still adds one.
    static int CountLines(const char *text)
    {
        int n = 0;
        for (int i = 0; i < MessageLineCount; ++i) {
            n += std::strstr(MessageLines[i].Text, text) != nullptr ? 1 : 0;
        }
        return n;
    }

    // One recorded call of sendToSocket; firstSlot takes byte 1 of the bytes handed over.
    struct Resync {
        int socket;
        int firstSlot;
        int reliable;
    };
    static inline std::vector<Resync> resyncs;
    // Indexed by connection, like answers and peers. Entry 0 is the host, which has no difference
    // of its own, so the loops start at 1.
    static inline void (*difference[3])(bool apply) = {};
    static inline Bytes answers[3];
    static inline GamePacketHandler realRequest = nullptr;
    FakeNetwork net;
    NetSocket listener = NoNetSocket;
    NetAddress listenAddress{};
    FakeNetwork::Peer peers[3] = {};
    MprLinkServices savedMprLinks{};
};

TEST_F(StateChecksumHostTest, GuestsHoldingTheSameStateAreNeverReported)
{
    StartHost(2);
    for (uint16_t r = 1; r <= 3; ++r) {
        RequestRound(static_cast<uint16_t>(r * 4099));
        // A race that moves on between requests moves every program alike.
        Slot(0).car->raceTimeWord += 100;
    }
    EXPECT_EQ(StateChecksumBlock[0], MP_SYNC_CHECK);
    for (int k = 1; k <= 2; ++k) {
        EXPECT_EQ(ConnTable[k].inSync, 1) << k;
        EXPECT_EQ(ConnTable[k].owesSyncReply, 0) << k;
        EXPECT_EQ(ConnTable[k].leaving, 0) << k;
        EXPECT_TRUE(MessageKinds(k).empty()) << k;
    }
    EXPECT_EQ(CountLines("OOS"), 0);
    // StartHost ran two frames and the first two rounds three each, so the third request is
    // handled at frame 8. The frame of the request is what is recorded, not that of the answers.
    EXPECT_EQ(LastSyncCheckFrame, 2u + 3u + 3u);
}

TEST_F(StateChecksumHostTest, AGuestWhoseCopyOfASetUpDiffersIsDroppedWithOosSet)
{
    StartHost(1);
    RequestRound(11);
    // The clean first round matters: a guest already in sync is reported as OOS, whereas one that
    // has not yet matched is reported as JOOS.
    ASSERT_EQ(ConnTable[2].inSync, 1);
    // Guest 2's copy of Ann's set-up differs by one byte.
    // (Toggled on before its fold and back after it.)
    difference[2] = [](bool) { reinterpret_cast<uint8_t *>(&Slot(0).setup)[30] ^= 1; };
    RequestRound(12);
    EXPECT_EQ(ConnTable[2].leaving, LeaveSilently);
    EXPECT_EQ(ConnTable[1].leaving, 0);
    EXPECT_TRUE(MessageLineShown("Guest2^1 : OOS - SET"));
    EXPECT_EQ(CountLines("OOS -"), 1);
    // The guest being dropped gets a different kind from the one that stays: 3 against 0. In the
    // joiner's test below the dropped guest gets 2.
    EXPECT_EQ(MessageKinds(2), std::vector<int>{3});
    EXPECT_EQ(MessageKinds(1), std::vector<int>{0});
}

TEST_F(StateChecksumHostTest, AJoinerDifferingOnlyInResultsIsResyncedFiveTimesThenReported)
{
    // The results group is folded only while racing, so the difference below would go unnoticed in
    // state 1.
    StartHost(2);
    ConnTable[2].inSync = 0;  // joined since the last check
    // Adding is not its own inverse, unlike the toggled bit in the previous test, so this
    // difference has to look at its argument.
    difference[2] = [](bool apply) {
        if (apply) {
            Slot(1).car->raceTimeWord += 50;
        } else {
            Slot(1).car->raceTimeWord -= 50;
        }
    };
    const int socket = FindSocketByConnId(2);
    for (int round = 1; round <= 5; ++round) {
        SCOPED_TRACE(round);
        RequestRound(static_cast<uint16_t>(100 + round));
        EXPECT_EQ(ConnTable[2].resyncCount, round);
        EXPECT_EQ(ConnTable[2].leaving, 0);
        // One resync per round, no more. The assertion stops the test here on a wrong count,
        // because back() on an empty list is undefined.
        ASSERT_EQ(resyncs.size(), static_cast<size_t>(round));
        EXPECT_EQ(resyncs.back().socket, socket);
        EXPECT_EQ(resyncs.back().reliable, 1);
        char line[64];
        std::snprintf(line, sizeof(line), "JOOS : Resync RES (%d)", round);
        EXPECT_TRUE(MessageLineShown(line));
    }
    // The fifth round starts at frame 14 and its answers are compared at 15; the count now stands
    // at 17. The deadline is therefore 15 + 200 = 215.
    EXPECT_EQ(SyncDeadline, SessionFrameCount - 2 + 200);
    // The sixth mismatch sends no further resync; the guest is reported and dropped instead.
    RequestRound(106);
    EXPECT_EQ(resyncs.size(), 5u);
    EXPECT_EQ(ConnTable[2].leaving, LeaveSilently);
    EXPECT_TRUE(MessageLineShown("Guest2^1 : JOOS - RES"));
    EXPECT_EQ(MessageKinds(2), std::vector<int>{2});
    EXPECT_EQ(MessageKinds(1), std::vector<int>{0});
    EXPECT_EQ(ConnTable[1].leaving, 0);
    EXPECT_EQ(ConnTable[1].inSync, 1);
}

TEST_F(StateChecksumHostTest, AnswersThatAreNotComparedChangeNothing)
{
    // The before step runs after a clean round, so the host already holds a block and each case
    // spoils exactly one condition for comparing.
    struct Case {
        const char *what;
        int sender;
        bool owed;
        std::function<void()> before;
        const char *line;  // shown, or null
    };
    const Case cases[] = {
        {"an answer nobody asked for", 1, false, [] {}, "Guest1^8 - Unexpected Sync Reply"},
        {"the host's own connection", 0, true, [] {}, nullptr},
        {"at the hold mark", 1, true, [] { NextSyncRequestFrame = SessionFrameCount; }, nullptr},
        {"while the world state is pending", 1, true, [] { WorldStatePending = 1; }, nullptr},
        {"before the host has a block", 1, true, [] { StateChecksumBlock[0] = 0; }, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ClearMessageLines();
        StartHost(2);
        RequestRound(7);
        c.before();
        // A block that differs everywhere.
        uint8_t wrong[SyncCheckPacketSize];
        for (int i = 0; i < SyncCheckPacketSize; ++i) {
            // XOR with a nonzero constant changes every byte, so a comparison that did take place
            // could not miss it. The kind byte is then put back so that the dispatch still finds
            // the handler.
            wrong[i] = static_cast<uint8_t>(StateChecksumBlock[i] ^ 0x5a);
        }
        wrong[0] = MP_SYNC_CHECK;
        ConnTable[c.sender].owesSyncReply = c.owed ? 1 : 0;
        // Kept so the check can ask for no change, whichever value this sender had after the clean
        // round.
        const uint8_t inSync = ConnTable[c.sender].inSync;
        HandleGamePacket(c.sender, wrong, sizeof(wrong));
        // The debt is cleared even when the answer is not compared, so a second answer would count
        // as unexpected.
        EXPECT_EQ(ConnTable[c.sender].owesSyncReply, 0);
        EXPECT_EQ(ConnTable[c.sender].inSync, inSync);
        EXPECT_EQ(ConnTable[c.sender].leaving, 0);
        EXPECT_EQ(CountLines("OOS"), 0);
        if (c.line != nullptr) {
            EXPECT_TRUE(MessageLineShown(c.line));
        }
        for (int k = 1; k <= 2; ++k) {
            EXPECT_TRUE(MessageKinds(k).empty()) << k;
        }
        // Undoes what a before step may have set, so the next case starts its clean round with
        // nothing held back.
        NextSyncRequestFrame = 0;
        WorldStatePending = 0;
        session_test::CloseAllSockets();
    }
}

TEST_F(StateChecksumHostTest, OnlyTheHostsConnectionMayRequestAndGuestsAnswerInTheirBatch)
{
    StartHost(2);
    // A guest's request is refused: its sender is dropped, and no block is
    // computed for it.
    const uint32_t blocks = StateChecksumBlockCount();
    const uint8_t request[SyncRequestPacketSize] = {MP_SYNC_REQUEST, 0, 0, 0, 1, 0, 1, 0};
    HandleGamePacket(1, request, sizeof(request));
    EXPECT_TRUE(MessageLineShown("Invalid (36) - rejecting (1)"));
    EXPECT_EQ(StateChecksumBlockCount(), blocks);
    // On a guest the request from the host queues the answer: one block,
    // counted with the frame it was computed at (the program's own handler,
    // without the guests' scripted answers).
    IsHost = 0;
    // The scripted handler would fold the state twice more for the guests and spoil the count
    // expected below.
    SetGamePacketHandler(MP_SYNC_REQUEST, realRequest);
    const uint32_t before = LastSyncCheckFrame;
    HandleGamePacket(0, request, sizeof(request));
    EXPECT_EQ(StateChecksumBlockCount(), blocks + 1);
    EXPECT_EQ(StateChecksumBlockFrame(), SessionFrameCount);
    const std::vector<Bytes> queued = session_test::QueuedPackets();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0], Bytes(StateChecksumBlock, StateChecksumBlock + SyncCheckPacketSize));
    EXPECT_EQ(queued[0][0], MP_SYNC_CHECK);
    // A guest that answers does not move the last check frame; on the host the same request does.
    EXPECT_EQ(LastSyncCheckFrame, before);
    // A guest compares nothing.
    ConnTable[1].owesSyncReply = 1;
    uint8_t wrong[SyncCheckPacketSize] = {MP_SYNC_CHECK, 1, 2, 3};
    HandleGamePacket(1, wrong, sizeof(wrong));
    // The debt stays at 1, whereas the host would have cleared it: on a guest the handler leaves
    // the connection's sync fields alone.
    EXPECT_EQ(ConnTable[1].owesSyncReply, 1);
    EXPECT_EQ(ConnTable[1].leaving, 0);
    EXPECT_EQ(StateChecksumBlockCount(), blocks + 1);
}

}  // namespace
