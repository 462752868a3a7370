// The packets the program sends on its own and in reply: their exact bytes,
// the state packet's timing and flag sources, and the message relay.

#include <cmath>
#include <functional>

#include "audio/sound_output.h"
#include "core/car_handicaps.h"
#include "core/car_table.h"
#include "core/shell_globals.h"
#include "insim/insim_events.h"
#include "insim/insim_links.h"
#include "insim/insim_packets.h"
#include "net/game_batch.h"
#include "net/guest_time_sync.h"
#include "net/host_commands.h"
#include "net/net_session.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "race/session_frame.h"
#include "scene/camera_motion.h"
#include "tests/insim/insim_fixture.h"
#include "vehicle/car_object.h"
#include "world/world.h"

namespace insim_test {
namespace {

// Joins two bytes, low byte first, so 0x09 then 0x02 reads 0x0209. The index is not checked: the
// caller must know that byte at + 1 exists.
uint32_t U16At(const Bytes &p, size_t at)
{
    return p[at] | (p[at + 1] << 8);
}

// InSim with one TCP guest and a race of numbered players, each with a
// bare car on a loaded (empty) world.
class InSimEventsTest : public InSimFixture {
protected:
    // The network end of the guest "Watcher", joined afresh in SetUp; Taken reads what was sent to
    // it.
    FakeNetwork::Peer guest = FakeNetwork::NoPeer;

    // The base fixture comes first, because TcpGuest needs a running InSim to join. RaceKind and
    // CurrentWorld are both set because the car reports send nothing when the one they need is
    // missing.
    void SetUp() override
    {
        InSimFixture::SetUp();
        savedKind = RaceKind;
        guest = TcpGuest({.name = "Watcher", .flags = InSimFlagKeepColours});
        race = CreateRaceObject();
        RaceKind = 1;
        world = WorldCreate();
        CurrentWorld = world;
    }

    // Undoes SetUp and hands over to the base fixture last. CurrentWorld is cleared once the world
    // is destroyed, so no later test can follow a pointer to it.
    void TearDown() override
    {
        DeleteRaceObject();
        WorldDestroy(world);
        CurrentWorld = nullptr;
        RaceKind = savedKind;
        InSimFixture::TearDown();
    }

    // Adds a local AI player with a car that stands still at the origin. The car's fields are
    // filled by hand because a plain new may leave members without a value, and the exact byte
    // comparisons need known ones. A test that wants other values changes them on the returned
    // slot.
    PlayerSlot *AddPlayer(uint8_t id, const char *name = "Driver")
    {
        PlayerInfo info{};
        // A name longer than the field is cut and still ends with a zero.
        std::snprintf(info.name, sizeof(info.name), "%s", name);
        info.playerId = id;
        info.kind = KindLocalAi;
        PlayerSlot *slot = race->AddSlot(info);
        slot->car = new CarObject;
        slot->car->lapsDone = 0;
        slot->car->progressNode = -1;
        slot->car->remotePhase = -1;
        slot->car->switchBits = 0;
        slot->car->position = {};
        for (float &v : slot->car->velocity) {
            v = 0.0f;
        }
        for (float &v : slot->car->angularVelocity) {
            v = 0.0f;
        }
        // The identity matrix: a car that is not turned about any axis.
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::memcpy(slot->car->orientation, identity, sizeof(identity));
        return slot;
    }

    // What the guest received since the last look, packet by packet. The
    // state packet comes whenever the state settles; `withState` 0 leaves
    // it out.
    std::vector<Bytes> Taken(int withState = 1) { return SplitPackets(Received(guest), withState != 0); }

    // The reply scope of the guest, as a request handler sets it.
    void AsReplyTo(const std::function<void()> &send)
    {
        // The scope object needs its name: an unnamed temporary would be destroyed at the end of
        // this line, before send() runs. As it is, everything sent inside send() counts as a reply
        // to Watcher.
        const InSimReplyScope reply(GuestNamed("Watcher"));
        send();
    }

    RaceObject *race = nullptr;
    World *world = nullptr;
    // RaceKind as it was before SetUp changed it, for TearDown to put back.
    int savedKind = 0;
};

// --- Golden bytes, one row per packet ---

struct GoldenRow {
    const char *what;
    // Gets the running fixture, so a row can reach the race or the guest; the rows here need only
    // the global senders.
    std::function<void(InSimEventsTest &)> build;
    // An empty value means that the call must send no packet at all.
    Bytes expected;
};

// One player feeds every row, so its flags, penalty and stop count show up in several packets. The
// flags 0x0209 travel as 0x09, 0x02 in both IS_PFL and IS_LAP. The IS_LAP time 6000 becomes 60000,
// which is 0xea60 and so the bytes 0x60, 0xea, 0, 0.
TEST_F(InSimEventsTest, BuildersWriteTheExactBytes)
{
    PlayerSlot *first = AddPlayer(7, "Ann");
    first->info.flags = 0x0209;
    // Differs from the 2 passed to InSimSendLap on purpose of the comparison: the lap count in
    // IS_LAP must be the argument, not this field.
    first->car->lapsDone = 3;
    first->car->penalty = 2;
    first->car->pitStopCount = 1;
    const std::vector<GoldenRow> rows = {
        {"IS_PLL", [](InSimEventsTest &) { InSimSendPlayerLeft(7); }, {4, IS_PLL, 0, 7}},
        {"IS_CRS", [](InSimEventsTest &) { InSimSendCarReset(7); }, {4, IS_CRS, 0, 7}},
        {"IS_PFL", [](InSimEventsTest &) { InSimSendPlayerFlags(7); }, {8, IS_PFL, 0, 7, 0x09, 0x02, 0, 0}},
        {"IS_PEN", [](InSimEventsTest &) { InSimSendPenalty(7, 0, 3, 4); }, {8, IS_PEN, 0, 7, 0, 3, 4, 0}},
        {"a 30 s time penalty is IS_PEN 0 to 5",
         [](InSimEventsTest &) { InSimSendTimePenalty(7, 30, 3); }, {8, IS_PEN, 0, 7, 0, 5, 3, 0}},
        {"a 45 s time penalty is IS_PEN 0 to 6",
         [](InSimEventsTest &) { InSimSendTimePenalty(7, 45, 2); }, {8, IS_PEN, 0, 7, 0, 6, 2, 0}},
        {"another time penalty is IS_TPA", [](InSimEventsTest &) { InSimSendTimePenalty(7, 10, 1); },
         {4, IS_TPA, 0, 7}},
        {"IS_PLA", [](InSimEventsTest &) { InSimSendPitLane(7, 3); }, {8, IS_PLA, 0, 7, 3, 0, 0, 0}},
        {"IS_CSB", [](InSimEventsTest &) { InSimSendCarStateByte(7, 9); }, {8, IS_CSB, 0, 7, 9, 0, 0, 0}},
        {"IS_CFL",
         [](InSimEventsTest &) {
             const uint8_t bytes[3] = {1, 2, 3};
             InSimSendCarFlags(7, bytes);
         },
         {8, IS_CFL, 0, 7, 1, 2, 3, 0}},
        {"IS_PSF", [](InSimEventsTest &) { InSimSendPitStopFinished(7, 0x01020304); },
         {12, IS_PSF, 0, 7, 4, 3, 2, 1, 0, 0, 0, 0}},
        {"IS_LAP: times x 10, laps, flags, penalty and stops",
         [](InSimEventsTest &) { InSimSendLap(7, 6000, 12000, 2); },
         {20, IS_LAP, 0, 7, 0x60, 0xea, 0, 0, 0xc0, 0xd4, 1, 0, 2, 0, 0x09, 0x02, 0, 2, 1, 0}},
        {"IS_SPL", [](InSimEventsTest &) { InSimSendSplit(7, 2, 100, 250); },
         {16, IS_SPL, 0, 7, 0xe8, 3, 0, 0, 0xc4, 9, 0, 0, 2, 2, 1, 0}},
        {"SMALL_VTA", [](InSimEventsTest &) { InSimSendSmall(0, SMALL_VTA, 2); },
         {8, IS_SMALL, 0, SMALL_VTA, 2, 0, 0, 0}},
        {"IS_CNL", [](InSimEventsTest &) { InSimSendConnectionLeft(5, 1, 1); }, {8, IS_CNL, 0, 5, 1, 1, 0, 0}},
        {"IS_REO", [](InSimEventsTest &) { InSimSendRaceOrder(0); },
         [] {
             // Four header bytes and 32 places of one byte each. Byte 3 counts the places in use
             // and the first place holds player 7; the unused ones stay 0.
             Bytes p(36, 0);
             p[0] = 36;
             p[1] = IS_REO;
             p[3] = 1;
             p[4] = 7;
             return p;
         }()},
        {"a player id not in the race sends nothing", [](InSimEventsTest &) { InSimSendPlayerFlags(99); }, {}},
    };
    for (const GoldenRow &row : rows) {
        SCOPED_TRACE(row.what);
        // Throws away what came before this row, so that the count below covers only the row's own
        // packet.
        Taken();
        row.build(*this);
        Poll();
        // State packets are left out, since one may go out on any poll at which the state has
        // settled and would upset the count.
        const std::vector<Bytes> packets = Taken(0);
        if (row.expected.empty()) {
            EXPECT_TRUE(packets.empty());
            continue;
        }
        ASSERT_EQ(packets.size(), 1u);
        EXPECT_EQ(packets[0], row.expected);
    }
}

// Gives each source field its own value and compares the whole packet, so a field written to the
// wrong place is noticed. InSimSendNewPlayer takes the request id, 6, and then the player id, 8.
TEST_F(InSimEventsTest, NewPlayerCarriesItsCarSetupAndHandicaps)
{
    AddPlayer(3);
    PlayerSlot *slot = AddPlayer(8, "Bob");
    slot->info.kind = KindRemote;
    slot->info.connection = 0;
    slot->info.flags = 0x0140;
    slot->info.figure = 2;
    std::memcpy(slot->info.plate, "PLATE123", 8);
    CopyString(slot->carName, CarTable[1].name, sizeof(slot->carName));
    CopyString(slot->colours.skin, "BLUE", sizeof(slot->colours.skin));
    // The setup is written by byte offset, so these lines depend on the layout of the setup
    // structure. Byte 0 is 0x85 and arrives as 0x05 at packet byte 72: its top bit is not passed
    // on. Bytes 36, 66 and 106 arrive at 67, 60 to 61 and 62 to 63.
    uint8_t *setup = reinterpret_cast<uint8_t *>(&slot->setup);
    setup[0] = 0x85;
    setup[36] = 17;
    setup[66] = 3;
    setup[106] = 4;
    slot->setup.addedMass = 20;
    slot->setup.intakeRestriction = 5;
    // Without a car: the larger of the player's and the host's values.
    delete slot->car;
    // The null tells the builder that there is no car; the deleted pointer would still look like
    // one.
    slot->car = nullptr;
    const HandicapBlock saved = RaceHandicaps;
    // Host values for car 1, the car named in the slot. Against the player's 20 and 5 the larger
    // ones are 20 and 15, so one result comes from each side.
    RaceHandicaps.pairs[1][0] = 10;
    RaceHandicaps.pairs[1][1] = 15;
    const int savedCount = ConnCount;
    ConnCount = 1;
    ConnTable[0].ucid = 0;
    Taken();
    AsReplyTo([] { InSimSendNewPlayer(6, 8); });
    Poll();
    const std::vector<Bytes> packets = Taken(0);
    // The globals are put back before the first ASSERT, because a failing ASSERT leaves the test
    // at once and would skip anything after it.
    RaceHandicaps = saved;
    ConnCount = savedCount;
    ASSERT_EQ(packets.size(), 1u);
    // Starts all zero, so each byte not set below is also checked to be 0.
    Bytes expected(76, 0);
    expected[0] = 76;
    expected[1] = IS_NPL;
    expected[2] = 6;
    expected[3] = 8;
    expected[5] = 4;  // a remote player (no figure record here)
    expected[6] = 0x40;
    expected[7] = 0x01;
    std::memcpy(&expected[8], "Bob", 3);
    std::memcpy(&expected[32], "PLATE123", 8);
    std::memcpy(&expected[40], CarTable[1].code, 3);
    std::memcpy(&expected[44], "BLUE", 4);
    expected[60] = expected[61] = 3;
    expected[62] = expected[63] = 4;
    expected[64] = 20;
    expected[65] = 15;
    expected[66] = 2;
    expected[67] = 17;
    expected[72] = 0x05;
    expected[73] = 2;
    EXPECT_EQ(packets[0], expected);
}

// A packet holds at most eight cars: 4 header bytes and 8 records of 28 make 228 bytes, and the
// ninth car goes alone into a second packet of 4 + 28 = 32. The request id is repeated in both.
TEST_F(InSimEventsTest, NineCarsAnswerTinyMciInTwoPacketsWithTheRequestId)
{
    for (uint8_t id = 1; id <= 9; ++id) {
        AddPlayer(id);
    }
    Taken();
    AsReplyTo([] { InSimSendCarInfo(42); });
    Poll();
    const std::vector<Bytes> packets = Taken(0);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].size(), 228u);
    EXPECT_EQ(packets[1].size(), 32u);
    for (const Bytes &p : packets) {
        EXPECT_EQ(p[1], IS_MCI);
        EXPECT_EQ(p[2], 42);
    }
    EXPECT_EQ(packets[0][3], 8);
    EXPECT_EQ(packets[1][3], 1);
    // Info flags: 64 on the race's first car, 128 on its last, none between.
    EXPECT_EQ(packets[0][4 + 6], 64);
    // Record k starts at 4 + 28 * k, so this is the flags byte of the second car.
    EXPECT_EQ(packets[0][4 + 28 + 6], 0);
    EXPECT_EQ(packets[1][4 + 6], 128);
    // Byte 4 of a record is the player id, which shows that the second packet goes on with car 9
    // and does not start over.
    EXPECT_EQ(packets[1][4 + 4], 9);
    // Lap = laps done + 1.
    EXPECT_EQ(U16At(packets[0], 4 + 2), 1u);
}

// Three records of 6 bytes after a 4 byte header make 22, filled up to 24 because the size must be
// a multiple of four. Each record holds the node, laps done + 1, the player id and the place, the
// first two as two-byte values.
TEST_F(InSimEventsTest, ThreePlayersMakeATwentyFourByteNodeLap)
{
    for (uint8_t id = 1; id <= 3; ++id) {
        PlayerSlot *slot = AddPlayer(id);
        slot->car->progressNode = 100 + id;
        slot->car->lapsDone = id;
    }
    // The order holds slot indexes, not player ids: slot 2 is player 3 in first place and slot 0
    // is player 1 in second. Slot 1 is not listed, so player 2 reports place 0.
    race->runningOrder[0] = 2;
    race->runningOrder[1] = 0;
    race->orderCount = 2;
    Taken();
    AsReplyTo([] { InSimSendNodeLap(5); });
    Poll();
    const std::vector<Bytes> packets = Taken(0);
    ASSERT_EQ(packets.size(), 1u);
    const Bytes expected = {24, IS_NLP, 5, 3,  //
                            101, 0, 2, 0, 1, 2,  //
                            102, 0, 3, 0, 2, 0,  //
                            103, 0, 4, 0, 3, 1, 0, 0};
    EXPECT_EQ(packets[0], expected);
    // An even number of records needs no filling: 4 + 4 * 6 = 28, and 4 + 32 * 6 = 196.
    EXPECT_EQ(InSimNodeLapSize(4), 28);
    EXPECT_EQ(InSimNodeLapSize(32), 196);
}

// Takes away one condition at a time: the node lap is asked for without a race kind, the car info
// without a world. Even a direct request then gets no packet, not an empty one.
TEST_F(InSimEventsTest, CarReportsNeedARaceKindAndAWorld)
{
    AddPlayer(1);
    Taken();
    RaceKind = 0;
    AsReplyTo([] { InSimSendNodeLap(5); });
    RaceKind = 1;
    CurrentWorld = nullptr;
    AsReplyTo([] { InSimSendCarInfo(5); });
    CurrentWorld = world;
    Poll();
    EXPECT_TRUE(Taken(0).empty());
}

// Uses no fixture, because these conversions depend on their arguments alone. A full turn is 65536
// steps, so a quarter turn is 16384.
TEST(InSimCarFieldsTest, SpeedDirectionHeadingAndTurnRate)
{
    constexpr float Pi = 3.14159265358979f;
    // Speed: x 327.68, rounded, held to 0..65535.
    EXPECT_EQ(InSimCarSpeed(10.0f, 0.0f, 0.0f), 3277);
    // A car that stands still must give 0.
    EXPECT_EQ(InSimCarSpeed(0.0f, 0.0f, 0.0f), 0);
    // 250 x 327.68 is 81920, too large for 16 bits; without the limit it would wrap to a low
    // speed.
    EXPECT_EQ(InSimCarSpeed(0.0f, 250.0f, 0.0f), 65535);
    // Direction of motion: along +y is 0, along -x a quarter turn.
    EXPECT_EQ(InSimCarDirection(0.0f, 5.0f), 0);
    EXPECT_EQ(InSimCarDirection(-5.0f, 0.0f), 16384);
    // Along +x the angle is negative: it wraps to 65536 - 16384.
    EXPECT_EQ(InSimCarDirection(5.0f, 0.0f), 49152);
    // Heading from the matrix: a small turn the other way wraps too.
    const float angle = -0.1f;
    // A rotation about the vertical axis, row by row; the heading is found from its sine and
    // cosine.
    const float turned[9] = {std::cos(angle), -std::sin(angle), 0, std::sin(angle), std::cos(angle), 0, 0, 0, 1};
    // -0.1 radians is about -1043 steps, so the heading read below is 65536 - 1043 = 64493.
    const long expected = std::lround(std::atan2(std::sin(angle), std::cos(angle)) * 32768.0f / Pi);
    EXPECT_EQ(InSimCarHeading(turned), static_cast<uint16_t>(65536 + expected));
    // Turn rate: x 8192 / pi, held to +-32767.
    EXPECT_EQ(InSimCarTurnRate(Pi / 8192.0f * 100.0f), 100);
    // 20 x 8192 / pi is about 52152, beyond a signed 16-bit value. Both directions stop at the
    // same size, so the negative limit is -32767 and not -32768.
    EXPECT_EQ(InSimCarTurnRate(20.0f), 32767);
    EXPECT_EQ(InSimCarTurnRate(-20.0f), -32767);
}

// The user name starts at byte 4 and the player name at byte 28, each in a field of 24 bytes. A
// full field gives up its last byte to the zero, so a reader can treat both as ended strings.
TEST_F(InSimEventsTest, NewConnectionKeepsAZeroInsideItsNameFields)
{
    const int savedCount = ConnCount;
    const int savedOwn = OwnConnIndex;
    ConnCount = 2;
    OwnConnIndex = 0;
    ConnTable[1] = Conn{};
    ConnTable[1].ucid = 4;
    ConnTable[1].admin = 1;
    std::snprintf(ConnTable[1].userName, sizeof(ConnTable[1].userName), "%s", "user");
    // 31 characters, longer than the packet's field, to force the cut.
    std::snprintf(ConnTable[1].name, sizeof(ConnTable[1].name), "%s", "abcdefghijklmnopqrstuvwxyz01234");
    Taken();
    InSimSendNewConnection(0, 1);
    Poll();
    const std::vector<Bytes> packets = Taken(0);
    ConnCount = savedCount;
    OwnConnIndex = savedOwn;
    ASSERT_EQ(packets.size(), 1u);
    const Bytes &p = packets[0];
    ASSERT_EQ(p.size(), 56u);
    EXPECT_EQ(p[1], IS_NCN);
    EXPECT_EQ(p[3], 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&p[4])), "user");
    // 23 characters of the 31 and the field's zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&p[28]), 23), "abcdefghijklmnopqrstuvw");
    EXPECT_EQ(p[51], 0);
    EXPECT_EQ(p[52], 1);
    EXPECT_EQ(p[53], 2);
    EXPECT_EQ(p[54], 4);
}

// A "/i" line on the host reaches the InSim programs as IS_ICM: the
// sender's ucid, its player's id and at most 63 characters of the text.
TEST_F(InSimEventsTest, HostCommandIGoesOutAsUserCommand)
{
    const int savedCount = ConnCount;
    const RaceLinkServices savedLinks = RaceLinks;
    ConnCount = 2;
    ConnTable[1] = Conn{};
    ConnTable[1].ucid = 5;
    std::snprintf(ConnTable[1].name, sizeof(ConnTable[1].name), "%s", "Ann");
    RaceLinks.connectionCount = [] { return ConnCount; };
    RaceLinks.connectionName = [](int c) -> const char * {
        return c >= 0 && c < ConnCount ? ConnTable[c].name : nullptr;
    };
    // The player is tied to connection 1, the sender of the line; this is how the packet comes to
    // name player 7.
    AddPlayer(7, "Ann")->info.connection = 1;
    HostCommandServices services = {};
    // The real InSim functions are plugged in, so the test covers the whole way from the typed
    // line to the packet the guest reads.
    services.inSimRunning = InSimActive;
    services.inSimUserCommand = InSimSendUserCommand;
    SetHostCommandServices(services);

    Taken();
    const std::string line = "/i " + std::string(80, 't');
    // The second argument is the index of the connection that typed the line, not its ucid: index
    // 1 here has ucid 5, and the packet must carry the 5.
    const int result = HandleHostCommand(line.c_str(), 1);
    Poll();
    const std::vector<Bytes> packets = Taken(0);
    SetHostCommandServices(HostCommandServices{});
    RaceLinks = savedLinks;
    ConnTable[1] = Conn{};
    ConnCount = savedCount;

    EXPECT_EQ(result, HostCommandDone);
    Bytes expected(InSimUserCommandSize, 0);
    expected[0] = InSimUserCommandSize;
    expected[1] = IS_ICM;
    expected[4] = 5;
    expected[5] = 7;
    // Of the 80 letters 63 remain, in bytes 8 to 70; the rest of the packet stays 0 and so ends
    // the text.
    std::fill(expected.begin() + 8, expected.begin() + 8 + 63, 't');
    EXPECT_EQ(packets, std::vector<Bytes>{expected});
}

// Checks that the senders can be called at any time: once InSim is stopped they do nothing.
// Received is read directly and not through Taken, so a state packet would be noticed too.
TEST_F(InSimEventsTest, NothingIsBuiltOrSentWhileInSimIsStopped)
{
    AddPlayer(1);
    InSimStop();
    InSimSendPlayerLeft(1);
    InSimSendCarInfo(0);
    InSimSendMessageOut(0, 0, 1, 0, "hello");
    InSimSendTiny(0, TINY_CLR);
    EXPECT_TRUE(Received(guest).empty());
    ASSERT_EQ(InSimStart(), 1);
}

// --- Deferred answers ---

TEST_F(InSimEventsTest, ADeferredAnswerGoesOnlyToTheGuestThatAsked)
{
    InSimGuest *watcher = GuestNamed("Watcher");
    const int slot = InSimSlotOf(watcher);
    Taken();
    // Sets by hand what a screenshot request from Watcher would leave behind.
    InSimShotConnection = slot;
    InSimShotReqI = 9;
    CopyString(InSimShotName, "insim1", InSimShotNameLength);
    InSimNotifyScreenshot(0);
    Poll();
    std::vector<Bytes> packets = Taken(0);
    ASSERT_EQ(packets.size(), 1u);
    Bytes expected(40, 0);
    expected[0] = 40;
    expected[1] = IS_SSH;
    expected[2] = 9;
    std::memcpy(&expected[8], "insim1", 6);
    EXPECT_EQ(packets[0], expected);
    EXPECT_EQ(InSimShotConnection, InSimNoPendingSlot);
    // Answered once: a second notice finds nothing pending.
    InSimNotifyScreenshot(3);
    Poll();
    EXPECT_TRUE(Taken(0).empty());

    // The asking guest leaves before the answer; a new guest takes its slot.
    InSimReplayConnection = slot;
    InSimReplayReqI = 4;
    InSimShotConnection = slot;
    InSimShotReqI = 5;
    InSimCloseGuest(watcher);
    const FakeNetwork::Peer newcomer = TcpGuest({.name = "Newcomer"});
    // The newcomer must really get the old slot, or the silence checked below would prove nothing.
    ASSERT_EQ(InSimSlotOf(GuestNamed("Newcomer")), slot);
    InSimNotifyReplay(0);
    InSimNotifyScreenshot(0);
    Poll();
    EXPECT_TRUE(SplitPackets(Received(newcomer)).empty());
    EXPECT_EQ(InSimReplayConnection, InSimNoPendingSlot);
}

// --- The state packet ---

TEST_F(InSimEventsTest, StateIsSentOnlyAfterItStayedForAPoll)
{
    // Lets the state from SetUp settle and go out, and Taken then drops it, so later state packets
    // come from the speed changes alone.
    Poll();
    Poll();
    Taken();
    // A state that changes on every poll never goes out.
    for (int i = 0; i < 5; ++i) {
        // Runs through 1.25, 1.5, 1.75 and 2.0 to 2.25, the value that then stays and must be the
        // one sent.
        GameSpeed = 1.0f + 0.25f * static_cast<float>(i + 1);
        Poll();
    }
    for (const Bytes &p : Taken()) {
        EXPECT_NE(p[1], IS_STA);
    }
    // Once it stays, the next poll sends it, once.
    Poll();
    // The second poll is there to show that an unchanged state is not sent again.
    Poll();
    std::vector<Bytes> sent;
    for (const Bytes &p : Taken()) {
        if (p[1] == IS_STA) {
            sent.push_back(p);
        }
    }
    GameSpeed = 1.0f;
    ASSERT_EQ(sent.size(), 1u);
    float speed = 0.0f;
    // The speed is a float in bytes 4 to 7, copied out because a packet byte need not be aligned
    // for a float.
    std::memcpy(&speed, &sent[0][4], 4);
    EXPECT_EQ(speed, 2.25f);
    // Request id 0: no guest asked for this packet.
    EXPECT_EQ(sent[0][2], 0);
}

struct FlagSource {
    const char *what;
    // The whole flag word expected while the source is on; 0 marks a source that must not show on
    // its own.
    uint16_t bit;
    std::function<void()> set;
    // Must undo set completely, since the rows share the same globals.
    std::function<void()> clear;
};

// Compares the whole flag word and not just one bit, so a source that also raises a second flag
// fails.
TEST_F(InSimEventsTest, EachStateSourceSetsOnlyItsFlag)
{
    GameSession *session = new GameSession;
    const int savedSound = SoundState;
    const int savedWindowed = StartWindowed;
    const uint32_t savedScreen = ScreenFlags;
    const int savedHud = HudShown;
    const int savedSpeedup = MpSpeedupOpt;
    const int savedState = GameState;
    // The quiet state: every source off.
    SoundState = 1;
    StartWindowed = 0;
    ScreenFlags = 0;
    HudShown = 0;
    MpSpeedupOpt = 0;
    GameState = 1;
    const std::vector<FlagSource> sources = {
        {"race", InSimStateRace, [] { GameState = 2; }, [] { GameState = 1; }},
        {"replay", InSimStateReplay, [] { GameState = 3; }, [] { GameState = 1; }},
        {"pause", InSimStatePaused, [] { Paused = 1; }, [] { Paused = 0; }},
        {"free view", InSimStateFreeView, [&] { GameSessionPtr = session, session->freeView = 1; },
         [&] { session->freeView = 0, GameSessionPtr = nullptr; }},
        {"free view mode 1 without the free view", 0, [] { FreeViewMode = 1; }, [] { FreeViewMode = 0; }},
        {"follow flag", InSimStateFollowCar, [] { ScreenFlags = 0x400; }, [] { ScreenFlags = 0; }},
        {"editor hidden", InSimStateHideEditor, [] { ScreenFlags = 0x8; }, [] { ScreenFlags = 0; }},
        {"full HUD", InSimStateHud, [] { HudShown = 1; }, [] { HudShown = 0; }},
        {"idle entry screen", InSimStateEntryScreen, [] { InSimLinks.entryScreenIdle = [] { return 1; }; },
         [] { InSimLinks.entryScreenIdle = nullptr; }},
        {"online", InSimStateOnline, [] { OnlineFlag = 1; }, [] { OnlineFlag = 0; }},
        {"online replay", 0, [] { OnlineFlag = 1, MultiplayerReplayPlaying = 1; },
         [] { OnlineFlag = 0, MultiplayerReplayPlaying = 0; }},
        {"speed-up option", InSimStateSpeedup, [] { MpSpeedupOpt = 1; }, [] { MpSpeedupOpt = 0; }},
        {"speed-up option on a dedicated host", 0, [] { MpSpeedupOpt = 1, DedicatedMode = DedicatedConsole; },
         [] { MpSpeedupOpt = 0, DedicatedMode = DedicatedNone; }},
        {"windowed", InSimStateWindowed, [] { StartWindowed = 1; }, [] { StartWindowed = 0; }},
        {"sound off", InSimStateSoundOff, [] { SoundState = 0; }, [] { SoundState = 1; }},
        {"custom view", InSimStateCustomView,
         [&] { GameSessionPtr = session, session->customViewSet = 1, ViewMode = 3; },
         [&] { session->customViewSet = 0, ViewMode = 0, GameSessionPtr = nullptr; }},
        {"all buttons", InSimStateAllButtons, [] { InSimShowsAllButtons = 1; }, [] { InSimShowsAllButtons = 0; }},
    };
    // If the quiet state already showed a flag, every row below would fail for the wrong reason.
    EXPECT_EQ(InSimStateFlags(), 0);
    for (const FlagSource &source : sources) {
        SCOPED_TRACE(source.what);
        source.set();
        EXPECT_EQ(InSimStateFlags(), source.bit);
        uint8_t packet[InSimStateSize];
        FillStatePacket(packet);
        // The packet must carry the same word, low byte first, at bytes 8 and 9.
        EXPECT_EQ(U16At(Bytes(packet, packet + InSimStateSize), 8), source.bit);
        source.clear();
    }
    // Free view mode 1 counts inside the free view.
    GameSessionPtr = session;
    session->freeView = 1;
    FreeViewMode = 1;
    EXPECT_EQ(InSimStateFlags(), InSimStateFreeView | InSimStateFreeViewMode1);
    FreeViewMode = 0;
    // The global lets go of the session before it is deleted.
    GameSessionPtr = nullptr;
    delete session;
    SoundState = savedSound;
    StartWindowed = savedWindowed;
    ScreenFlags = savedScreen;
    HudShown = savedHud;
    MpSpeedupOpt = savedSpeedup;
    GameState = savedState;
}

// Fills the race directly and reads the packet from FillStatePacket, so no guest or settling poll
// is involved.
TEST_F(InSimEventsTest, StatePacketCarriesTheRaceFields)
{
    AddPlayer(3);
    AddPlayer(4);
    std::snprintf(race->trackName, sizeof(race->trackName), "%s", "Aston");
    race->config = 2;
    race->reversed = 1;
    race->qualifyMinutes = 0;
    race->raceLength = 5;
    race->lightScheme = 2;
    race->wind = 1;
    race->resultCount = 1;
    uint8_t packet[InSimStateSize];
    FillStatePacket(packet);
    EXPECT_EQ(packet[0], 28);
    EXPECT_EQ(packet[1], IS_STA);
    EXPECT_EQ(packet[12], 2);
    EXPECT_EQ(packet[14], 1);
    EXPECT_EQ(packet[15], 1);
    EXPECT_EQ(packet[17], 5);
    // The track's short name is built from three fields: AS from the track name, 2 from the
    // configuration and R for reversed.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(packet + 20), 4), "AS2R");
    EXPECT_EQ(packet[24], 0);
    EXPECT_EQ(packet[26], 2);
    EXPECT_EQ(packet[27], 1);
}

// --- The message relay ---

class InSimRelayTest : public InSimFixture {};

// One message leaves in two forms, and each carries its own text start. Stripping removes the two
// "^7" codes, four characters, so 12 becomes 8; "^8" turns into "^L" of the same length and moves
// nothing.
TEST_F(InSimRelayTest, ColourCodesAreStrippedUnlessTheGuestKeepsThem)
{
    const FakeNetwork::Peer plain = TcpGuest({.name = "Plain"});
    const FakeNetwork::Peer keeper = TcpGuest({.name = "Keeper", .flags = InSimFlagKeepColours});
    InSimSendMessageOut(3, 4, 1, 12, "^7Bob ^7: ^8hi");
    Poll();
    const std::vector<Bytes> toPlain = SplitPackets(Received(plain));
    const std::vector<Bytes> toKeeper = SplitPackets(Received(keeper));
    ASSERT_EQ(toPlain.size(), 1u);
    ASSERT_EQ(toKeeper.size(), 1u);
    for (const Bytes *p : {&toPlain[0], &toKeeper[0]}) {
        // 8 header bytes and 128 for the text, whatever the text's length.
        ASSERT_EQ(p->size(), 136u);
        EXPECT_EQ((*p)[1], IS_MSO);
        EXPECT_EQ((*p)[4], 3);
        EXPECT_EQ((*p)[5], 4);
        EXPECT_EQ((*p)[6], 1);
    }
    // "^8" reads "^L" once stripped: the text start moves from 12 to 8.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&toPlain[0][8])), "Bob : ^Lhi");
    EXPECT_EQ(toPlain[0][7], 8);
    // The text start counts from the beginning of the text, so the packet's 8 header bytes are
    // added to it.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&toPlain[0][8 + 8])), "hi");
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&toKeeper[0][8])), "^7Bob ^7: ^8hi");
    EXPECT_EQ(toKeeper[0][7], 12);
}

TEST_F(InSimRelayTest, PrefixLinesGoOnlyToTheGuestOfThatPrefix)
{
    const FakeNetwork::Peer bang = TcpGuest({.name = "Bang", .prefix = '!'});
    const FakeNetwork::Peer hash = TcpGuest({.name = "Hash", .prefix = '#'});
    // Position 12 of the text is the '!' after the name and colour codes; this character, not the
    // first of the line, chooses the guest.
    InSimSendMessageOut(1, 0, InSimMessagePrefix, 12, "^7Bob ^7: ^8!x");
    Poll();
    EXPECT_EQ(SplitPackets(Received(bang)).size(), 1u);
    EXPECT_TRUE(Received(hash).empty());
    // No character at the text start: nobody.
    InSimSendMessageOut(1, 0, InSimMessagePrefix, 14, "^7Bob ^7: ^8!x");
    Poll();
    EXPECT_TRUE(Received(bang).empty());
    EXPECT_TRUE(Received(hash).empty());
    // Every other kind goes to all.
    InSimSendMessageOut(0, 0, InSimMessageSystem, 0, "!x");
    Poll();
    EXPECT_EQ(SplitPackets(Received(bang)).size(), 1u);
    EXPECT_EQ(SplitPackets(Received(hash)).size(), 1u);
}

// The answer comes from one of two places: the program's own guests, or the host's list when
// playing on somebody else's host. The character 0 means no prefix and is not in use in either,
// although unused places of the host's list hold 0.
TEST_F(InSimRelayTest, PrefixInUseOnTheProgramOrOnTheHost)
{
    TcpGuest({.name = "Bang", .prefix = '!'});
    EXPECT_EQ(IsInSimPrefixInUse('!'), 1);
    EXPECT_EQ(IsInSimPrefixInUse('#'), 0);
    EXPECT_EQ(IsInSimPrefixInUse(0), 0);
    // A multiplayer guest asks the host's prefixes, not its own guests'.
    const int savedOnline = OnlineFlag;
    const int savedHost = IsHost;
    OnlineFlag = 1;
    IsHost = 0;
    std::memset(HostInSimPrefixes, 0, sizeof(HostInSimPrefixes));
    // A place in the middle of the list, so a search that looked only at the first entry would
    // fail.
    HostInSimPrefixes[5] = '#';
    EXPECT_EQ(IsInSimPrefixInUse('#'), 1);
    EXPECT_EQ(IsInSimPrefixInUse('!'), 0);
    EXPECT_EQ(IsInSimPrefixInUse(0), 0);
    std::memset(HostInSimPrefixes, 0, sizeof(HostInSimPrefixes));
    OnlineFlag = savedOnline;
    IsHost = savedHost;
    // Offline with InSim stopped nothing is in use.
    InSimStop();
    // Stopping removes the guest and its '!' with it, so the prefix is free again.
    EXPECT_EQ(IsInSimPrefixInUse('!'), 0);
    ASSERT_EQ(InSimStart(), 1);
}

}  // namespace
}  // namespace insim_test
