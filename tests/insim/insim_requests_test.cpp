// What a guest's requests and orders change in the program: time stop and
// steps, report intervals, telemetry outputs, state flags, the camera, the
// screen mode, the race order and text into the game.

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "insim/insim_requests_fixture.h"

namespace insim_test {
namespace {

namespace fs = std::filesystem;

// --- Information requests ---

// Each request is answered to the guest that asked, with its ReqI, by as
// many packets as there are things to report; without a race, the race's
// requests answer nothing.
TEST_F(InSimRequestsTest, RequestsAreAnsweredWithTheirReqIAndOnePacketPerThing)
{
    const FakeNetwork::Peer peer = TcpGuest({.name = "Asker"});
    const FakeNetwork::Peer other = TcpGuest({.name = "Other"});
    ResetSessionAsHost();
    struct Case {
        uint8_t subtype;
        uint8_t type;
        size_t withRace;
        size_t withoutRace;
    };
    const Case cases[] = {
        {14, 21, 3, 0},  // TINY_NPL: IS_NPL a player
        {15, 35, 2, 0},  // TINY_RES: IS_RES a result
        {18, 36, 1, 0},  // TINY_REO
        {13, 18, 1, 1},  // TINY_NCN: IS_NCN a connection
        {8, 4, 1, 1},    // TINY_GTH: SMALL_RTP
        {7, 5, 1, 1},    // TINY_SST
        {22, 48, 1, 1},  // TINY_RIP
        {3, 3, 1, 1},    // TINY_PING
    };
    for (const bool withRace : {true, false}) {
        if (withRace) {
            RaceObject *race = RaceOf({21, 22, 23});
            race->tick = 1234;
            race->resultCount = 2;
            race->results[0].playerId = 22;
            race->results[1].playerId = 21;
        } else {
            DeleteRaceObject();
        }
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << "subtype " << int(c.subtype) << (withRace ? " with" : " without")
                                            << " a race");
            Send(peer, Tiny(9, c.subtype));
            // Replies carry the ReqI; a state event between them does not.
            std::vector<Bytes> replies = SplitPackets(Received(peer), true);
            std::erase_if(replies, [](const Bytes &p) { return p[2] == 0; });
            ASSERT_EQ(replies.size(), withRace ? c.withRace : c.withoutRace);
            for (const Bytes &reply : replies) {
                EXPECT_EQ(reply[1], c.type);
                EXPECT_EQ(reply[2], 9);
            }
            EXPECT_TRUE(Replies(other).empty());
            if (c.subtype == 8 && !replies.empty()) {
                EXPECT_EQ(replies[0][3], 6);
                EXPECT_EQ(replies[0][4] | replies[0][5] << 8, withRace ? 1234 : 0);
            }
            if (c.subtype == 22) {
                EXPECT_EQ(replies[0][3], 4) << "no replay plays";
            }
        }
    }
    // The stored state packet goes back to ReqI 0 after its reply.
    EXPECT_EQ(InSimStatePacket[2], 0);

    // Cancelling a vote: only an online host, with a vote in progress.
    Send(peer, Tiny(0, 5));
    EXPECT_TRUE(queued.empty());
    OnlineFlag = 1;
    IsHost = 1;
    VoteAction = 2;
    Send(peer, Tiny(0, 5));
    VoteAction = 0;
    EXPECT_EQ(queued, std::vector<Bytes>{Bytes({17, 8, 0, 0})});
}

// --- Time stop, steps and intervals ---

TEST_F(InSimRequestsTest, TimeStopsOnlyOfflineOrInAMultiplayerReplay)
{
    struct Case {
        int online;
        int replay;
        int stops;
    };
    const Case cases[] = {{0, 0, 1}, {1, 0, 0}, {1, 1, 1}};
    for (const Case &c : cases) {
        const FakeNetwork::Peer peer = TcpGuest();
        OnlineFlag = c.online;
        MultiplayerReplayPlaying = c.replay;
        InSimTimeStop = 0;
        Send(peer, Small(4, 7));
        EXPECT_EQ(InSimTimeStop, c.stops) << c.online << c.replay;
        Send(peer, Small(4, 0));
        EXPECT_EQ(InSimTimeStop, 0);
        net.PeerClose(peer);
        Poll();
    }
}

// A step goes through the main loop's pending step (the clock stands while
// time is stopped), only while time is stopped, and one frame never asks
// for more than a minute however large the guest's value.
TEST_F(InSimRequestsTest, TimeStepsReachTheClockWhileItStands)
{
    const FakeNetwork::Peer peer = TcpGuest();
    Send(peer, Small(5, 37));
    EXPECT_EQ(PendingClockStep, 0) << "time runs: no step";

    Send(peer, Small(4, 1));
    Send(peer, Small(5, 37));
    EXPECT_EQ(PendingClockStep, 370);

    // The stopped clock's pass runs exactly the step.
    GameClockState state{};
    uint32_t periods[50] = {};
    FillClockTrimPeriods(periods, 50);
    ClockStepInput input{};
    input.elapsedMs = 16;
    input.trimPeriods = periods;
    input.timeStopped = 1;
    input.pendingStep = PendingClockStep;
    float speed = 1.0f;
    EXPECT_EQ(StepGameClock(state, input, speed).step, 370);

    PendingClockStep = 0;
    Send(peer, Small(5, 0xffffffffu));
    EXPECT_EQ(PendingClockStep, MaxPendingClockStepMs);
    PendingClockStep = 0;
    Send(peer, Small(5, 5000));
    Send(peer, Small(5, 1500));
    EXPECT_EQ(PendingClockStep, MaxPendingClockStepMs);
}

TEST_F(InSimRequestsTest, ReportIntervalsAndUnknownSubtypes)
{
    const FakeNetwork::Peer peer = TcpGuest({.name = "G", .intervalMs = 200});
    InSimGuest *guest = GuestNamed("G");
    struct Case {
        uint32_t ms;
        uint32_t hundredths;
    };
    const Case cases[] = {{1000, 100}, {3, 5}, {0, 0}, {9000, 800}, {0xffffffffu, 800}};
    for (const Case &c : cases) {
        Send(peer, Small(7, c.ms));
        EXPECT_EQ(guest->interval, c.hundredths) << c.ms;
    }
    for (const uint8_t subtype : {3, 6, 8, 200}) {
        ForgetLines();
        Send(peer, Small(subtype, 1));
        EXPECT_EQ(LinesSaying("Unknown IS_SMALL"), 1) << int(subtype);
    }
}

// --- OutSim and OutGauge ---

TEST_F(InSimRequestsTest, TelemetryOutputsStartAndStopForTheGuest)
{
    struct Output {
        uint8_t subtype;
        const char *prefix;
        int *mode;
        int *delay;
        const char *ip;
        const char *port;
    };
    const Output outputs[] = {{1, "OutSim :", &OutSimMode, &OutSimDelay, OutSimIp, OutSimPort},
                              {2, "OutGauge :", &OutGaugeMode, &OutGaugeDelay, OutGaugeIp, OutGaugePort}};
    const FakeNetwork::Peer withPort = TcpGuest({.name = "Port", .udpPort = 7000});
    const FakeNetwork::Peer without = TcpGuest({.name = "NoPort"});
    for (const Output &o : outputs) {
        const std::string prefix = o.prefix;
        ForgetLines();
        *o.mode = 1;
        *o.delay = 1;
        Send(withPort, Small(o.subtype, 50));
        EXPECT_EQ(LinesSaying((prefix + " already enabled by cfg.txt").c_str()), 1);
        EXPECT_EQ(*o.delay, 1);

        *o.mode = 0;
        Send(without, Small(o.subtype, 50));
        EXPECT_EQ(LinesSaying((prefix + " UDPPort was not specified").c_str()), 1);
        EXPECT_EQ(*o.mode, 0);

        Send(withPort, Small(o.subtype, 250));
        EXPECT_EQ(LinesSaying((prefix + " enabled").c_str()), 1);
        EXPECT_EQ(*o.delay, 100);
        EXPECT_EQ(*o.mode, 3);
        EXPECT_STREQ(o.ip, "127.0.0.1");
        EXPECT_STREQ(o.port, "7000");

        // A negative rate is the least one.
        Send(withPort, Small(o.subtype, 0x80000000u));
        EXPECT_EQ(*o.delay, 1);

        // 0 closes, with no socket open too.
        Send(withPort, Small(o.subtype, 0));
        EXPECT_EQ(LinesSaying((prefix + " closed").c_str()), 1);
        EXPECT_EQ(*o.mode, 0);
    }
    // Outputs a guest started end with InSim; the user's own stay.
    OutSimMode = 3;
    OutGaugeMode = 2;
    InSimStop();
    EXPECT_EQ(OutSimMode, 0);
    EXPECT_EQ(OutGaugeMode, 2);
    OutGaugeMode = 0;
}

// --- State flags ---

TEST_F(InSimRequestsTest, StateFlagsEachChangeTheirOwnSetting)
{
    const FakeNetwork::Peer peer = TcpGuest();
    auto flag = [&](uint16_t value, int on) {
        Bytes p = Packet(8, 7, 0);
        PutU16(p, 4, value);
        p[6] = static_cast<uint8_t>(on);
        Send(peer, p);
    };
    ScreenFlags = 0x1;
    flag(32, 1);
    EXPECT_EQ(ScreenFlags, 0x401u);
    flag(64, 1);
    EXPECT_EQ(ScreenFlags, 0x409u);
    flag(32, 0);
    flag(64, 0);
    EXPECT_EQ(ScreenFlags, 0x1u);

    HudShown = 0;
    flag(128, 7);
    EXPECT_EQ(HudShown, 1);
    flag(128, 0);
    EXPECT_EQ(HudShown, 0);

    // The user's own speed-up choice is what cfg.txt keeps.
    MpSpeedupChoice = -1;
    MpSpeedupOpt = 1;
    flag(1024, 0);
    EXPECT_EQ(MpSpeedupOpt, 0);
    EXPECT_EQ(MpSpeedupChoice, 1);
    flag(1024, 1);
    flag(1024, 0);
    EXPECT_EQ(MpSpeedupChoice, 1);
    MpSpeedupChoice = -1;

    for (const uint16_t unknown : {0, 1, 2, 256, 0x2000}) {
        ForgetLines();
        flag(unknown, 1);
        EXPECT_EQ(LinesSaying("Unknown IS_SFP"), 1) << unknown;
    }
}

// --- Camera and screen mode ---

Bytes Camera(float fov, uint16_t flags = 0, uint8_t view = 255)
{
    Bytes p = Packet(32, 9, 0);
    PutU32(p, 4, 65536);
    PutU16(p, 16, 16384);
    p[22] = 255;
    p[23] = view;
    uint32_t word = 0;
    std::memcpy(&word, &fov, sizeof(word));
    PutU32(p, 24, word);
    PutU16(p, 28, 500);
    PutU16(p, 30, flags);
    return p;
}

TEST_F(InSimRequestsTest, CameraPositionsAreStoredWithTheFieldOfViewKeptInRange)
{
    const FakeNetwork::Peer peer = TcpGuest();
    struct Case {
        float fov;
        float stored;
    };
    const Case cases[] = {{90.0f, 90.0f}, {200.0f, 120.0f}, {1.0f, 10.0f}, {-1e30f, 10.0f}};
    for (const Case &c : cases) {
        InSimPendingCamera = {};
        Send(peer, Camera(c.fov, 0x20));
        EXPECT_EQ(InSimPendingCamera.fov, c.stored) << c.fov;
        EXPECT_EQ(InSimPendingCamera.position[0], 65536);
        EXPECT_EQ(InSimPendingCamera.heading, 16384);
        EXPECT_EQ(InSimPendingCamera.time, 500);
        EXPECT_EQ(InSimPendingCamera.flags, 0x20);
    }
    // A field of view that is no number changes nothing at all.
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        InSimPendingCamera = {};
        Send(peer, Camera(bad, 8, 1));
        EXPECT_EQ(InSimPendingCamera.fov, 0.0f);
        EXPECT_EQ(InSimPendingCamera.pending, 0);
    }
    // A dedicated host has no camera.
    DedicatedMode = DedicatedWithGraphics;
    InSimPendingCamera = {};
    Send(peer, Camera(90.0f));
    EXPECT_EQ(InSimPendingCamera.fov, 0.0f);
}

TEST_F(InSimRequestsTest, ScreenModesAreLookedUpInTheAdaptersList)
{
    const FakeNetwork::Peer peer = TcpGuest();
    const RenderDeviceRecord saved = RenderDevice;
    RenderDevice.RendererStarted = 1;
    RenderDevice.AdapterCount = 1;
    RenderDevice.CurrentAdapter = 0;
    AdapterRecord &adapter = RenderDevice.Adapters[0];
    const DisplayModeEntry modes[] = {
        {800, 600, 0, 0, 0, 0, 0, 0, 60},  {1024, 768, 0, 0, 0, 0, 0, 1, 60},
        {1024, 768, 0, 0, 0, 0, 0, 0, 60}, {1024, 768, 0, 0, 0, 0, 0, 0, 75},
        {1024, 768, 0, 0, 0, 1, 0, 0, 60}, {1280, 1024, 0, 0, 0, 0, 0, 0, 85},
    };
    adapter.modeCount = std::size(modes);
    std::copy(std::begin(modes), std::end(modes), adapter.modes);
    auto mode = [&](int bits, int refresh, int width, int height) {
        Bytes p = Packet(20, 15, 0);
        PutU32(p, 4, static_cast<uint32_t>(bits));
        PutU32(p, 8, static_cast<uint32_t>(refresh));
        PutU32(p, 12, static_cast<uint32_t>(width));
        PutU32(p, 16, static_cast<uint32_t>(height));
        Send(peer, p);
    };
    const int savedWindowed = StartWindowed;
    StartWindowed = 1;
    struct Case {
        int bits, refresh, width, height;
        int request;  // -1: none
    };
    // The last selectable entry with the bits, the size and a rate not above
    // the one given.
    const Case cases[] = {{32, 100, 1024, 768, 3}, {32, 70, 1024, 768, 2}, {16, 60, 1024, 768, 1},
                          {32, 60, 1280, 1024, -1}, {24, 60, 800, 600, -1}};
    for (const Case &c : cases) {
        ForgetLines();
        FullScreenModeRequest = -1;
        mode(c.bits, c.refresh, c.width, c.height);
        EXPECT_EQ(FullScreenModeRequest, c.request) << c.width << "x" << c.height << " " << c.refresh;
        EXPECT_EQ(LinesSaying("InSim : unavailable screen mode"), c.request < 0 ? 1 : 0);
    }
    // Width and height 0: a window, unless already windowed.
    WindowModeRequest = 0;
    mode(32, 60, 0, 0);
    EXPECT_EQ(WindowModeRequest, 0);
    StartWindowed = 0;
    mode(32, 60, 0, 0);
    EXPECT_EQ(WindowModeRequest, 1);
    WindowModeRequest = 0;
    FullScreenModeRequest = -1;
    StartWindowed = savedWindowed;
    RenderDevice = saved;
}

// --- Race order and viewed car ---

TEST_F(InSimRequestsTest, RaceOrderPutsTheNamedPlayersFirst)
{
    const FakeNetwork::Peer peer = TcpGuest();
    RaceOf({11, 12, 13, 14, 15});
    auto order = [&](std::initializer_list<uint8_t> ids, int count) {
        Bytes p = Packet(36, 36, 0, static_cast<uint8_t>(count));
        int k = 4;
        for (const uint8_t id : ids) {
            p[static_cast<size_t>(k++)] = id;
        }
        Send(peer, p);
    };
    order({14, 12}, 2);
    ASSERT_EQ(queued.size(), 1u);
    Bytes expected(36, 0);
    expected[0] = 15;
    expected[1] = 5;
    const uint8_t ids[] = {14, 12, 11, 13, 15};
    std::copy(std::begin(ids), std::end(ids), expected.begin() + 4);
    EXPECT_EQ(queued[0], expected);
    EXPECT_EQ(flushes, 1);

    // Unknown and repeated ids are left out.
    queued.clear();
    order({99, 13, 13, 0}, 4);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0][4], 13);
    EXPECT_EQ(queued[0][5], 11);

    // Counts outside 1..32 and a guest of an online host change nothing.
    queued.clear();
    order({12}, 0);
    order({12}, 33);
    OnlineFlag = 1;
    IsHost = 0;
    ResetSession(2, 1);
    ConnTable[1].admin = 0;
    order({12}, 1);
    EXPECT_EQ(LinesSaying("IS_REO - only for hosts and admins"), 1);
    EXPECT_TRUE(queued.empty());
    ResetSessionAsHost();
}

TEST_F(InSimRequestsTest, ViewKindsBeyondTheSessionsChangeNothing)
{
    const FakeNetwork::Peer peer = TcpGuest();
    RaceOf({1, 2});
    const uint32_t before = ViewMode;
    for (const uint8_t kind : {5, 7, 254}) {
        Bytes p = Packet(8, 8, 0);
        p[4] = 255;
        p[5] = kind;
        Send(peer, p);
        EXPECT_EQ(ViewMode, before) << int(kind);
    }
}

// --- Text into the game ---

TEST_F(InSimRequestsTest, TextFromGuestsRunsAsAnOutsideProgramsLine)
{
    fs::create_directories("data/script");
    std::ofstream("data/script/insim_s.kzv", std::ios::binary) << "exec touch x\nlog victim.txt\n";
    std::ofstream("victim.txt") << "keep";
    const FakeNetwork::Peer peer = TcpGuest();

    Send(peer, Mst("/echo hi"));
    EXPECT_EQ(LinesSaying("hi"), 1);

    const char *refused[] = {"/exec true", "/wait true", "/log victim.txt"};
    for (const char *text : refused) {
        ForgetLines();
        Send(peer, Mst(text));
        EXPECT_EQ(LinesSaying("Command not available from outside programs"), 1) << text;
    }
    // "hlog" goes on as an outside line to the host commands, which refuse it
    // themselves; the file stays either way.
    Send(peer, Mst("/hlog victim.txt"));
    for (const char *script : {"/run insim_s", "//insim_s"}) {
        Send(peer, Mst(script));
    }
    EXPECT_TRUE(Asked.spawned.empty());
    EXPECT_TRUE(fs::exists("victim.txt"));

    // IS_MSX takes no commands; its text field is checked at its own size.
    ForgetLines();
    Send(peer, TextPacket(100, 39, 4, "/echo x"));
    EXPECT_EQ(LinesSaying("IS_MSX - for commands use IS_MST"), 1);
    EXPECT_EQ(LinesSaying("x"), 0);
    Bytes open = TextPacket(100, 39, 4, std::string(96, 'a'));
    Send(peer, open);
    EXPECT_EQ(LinesSaying("IS_MSX - last byte must be zero"), 1);
    Send(peer, Mst(""));
    EXPECT_EQ(LinesSaying("IS_MST - first byte must not be zero"), 1);
    fs::remove("data/script/insim_s.kzv");
    fs::remove("victim.txt");
}

// One rate check a line: a chat line meets the interpreter's check once;
// commands other than the chat-like few meet none.
TEST_F(InSimRequestsTest, ChatLinesMeetOneRateCheck)
{
    const FakeNetwork::Peer peer = TcpGuest();
    Send(peer, Mst("hello"));
    EXPECT_EQ(Asked.rateChecks, 1);
    EXPECT_EQ(Asked.chats, std::vector<std::string>{"hello"});
    Send(peer, TextPacket(100, 39, 4, "long hello"));
    EXPECT_EQ(Asked.rateChecks, 2);
    Send(peer, Mst("/sp"));
    EXPECT_EQ(Asked.rateChecks, 2);
    EXPECT_EQ(Asked.sessions.size(), 1u);
}

TEST_F(InSimRequestsTest, MessagesToAConnectionAndLocalLines)
{
    const FakeNetwork::Peer peer = TcpGuest();
    auto toConnection = [&](uint8_t ucid, uint8_t playerId, const std::string &text) {
        Bytes p = TextPacket(72, 14, 8, text);
        p[4] = ucid;
        p[5] = playerId;
        Send(peer, p);
    };
    toConnection(0, 0, "to me");
    EXPECT_EQ(LinesSaying("IS_MTC - only for multiplayer hosts"), 1);
    EXPECT_EQ(LinesSaying("to me"), 0);

    ResetSessionAsHost();
    OnlineFlag = 1;
    IsHost = 1;
    toConnection(0, 0, "to me");
    EXPECT_EQ(LinesSaying("to me"), 1);
    toConnection(9, 0, "nobody");
    EXPECT_EQ(LinesSaying("IS_MTC - could not find destination"), 1);
    EXPECT_EQ(LinesSaying("nobody"), 0);

    ForgetLines();
    Send(peer, TextPacket(132, 40, 4, "local line", 2));
    EXPECT_EQ(LinesSaying("local line"), 1);
    Send(peer, TextPacket(132, 40, 4, std::string(128, 'b')));
    EXPECT_EQ(LinesSaying("IS_MSL - last byte must be zero"), 1);
}

}  // namespace
}  // namespace insim_test
