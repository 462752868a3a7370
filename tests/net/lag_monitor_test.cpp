// The lag monitoring of an online session: the lag word of each connection,
// the report of the smoothed average, the host's run-lag adaptation and its
// emergency restart, run by the game session's frame on the host with its
// guests on the scripted network; and the lag bars on the recording device.

#include "net/lag_monitor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/colour.h"
#include "core/main_window.h"
#include "core/shell_globals.h"
#include "core/status_file.h"
#include "tests/drawn_screen_quads.h"
#include "fake_network.h"
#include "platform/recording_device.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_fixture.h"
#include "race/race_links.h"
#include "race/session_clock.h"
#include "race/session_frame.h"
#include "race/session_links.h"
#include "render/geometry_batch.h"
#include "render/render_device.h"
#include "render/render_link.h"
#include "render/screen_modes.h"
#include "session_test_helpers.h"
#include "test_peer.h"
#include "net/conn_frames.h"
#include "net/conn_removal.h"
#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/master_link.h"
#include "net/net_session.h"
#include "net/net_update.h"
#include "net/session_packets.h"
#include "net/socket_layer.h"
#include "ui/font.h"
#include "ui/message_lines.h"
#include "ui/text_draw.h"

namespace {

using session_test::Bytes;
using session_test::SessionTypes;

// The game packets of one type in the batches a peer received, each with
// the frame its batch was stamped with.
struct ReceivedPacket {
    uint32_t frame;
    Bytes bytes;
};

// The host (connection 0) with guests on the scripted network, run pass by
// pass through the game session's frame with the real network step, session
// frames and lag monitoring; each guest's frames are stored by the test as
// though they had arrived.
class LagMonitorSessionTest : public RaceFixture {
protected:
    void SetUp() override
    {
        RaceFixture::SetUp();
        savedSessionLinks = SessionLinks;
        SessionLinks = SessionLinkServices{};
        savedFrameLinks = ConnFrameLinks;
        ConnFrameLinks = {};
        savedNetUpdate = NetUpdate;
        NetUpdate = {};
        for (uint8_t type : SessionTypes) {
            savedHandlers.push_back(GetGamePacketHandler(type));
        }
        RegisterSessionPackets();
        SetSessionStatusReader(nullptr);
        savedMessageHandler = GetReliablePacketHandler(MP_MESSAGE);
        SetReliablePacketHandler(MP_MESSAGE, RecordOwnMessage);
        ownMessages.clear();
        savedState = GameState;
        savedGraphics = GraphicsEnabled;
        savedNoDraw = NoDrawFlag;
        savedClock = GameClock;
        savedStalls = StallCount;
        savedHost = IsHost;
        savedMaster = MasterLinkUp;
        MasterLinkUp = 0;
        IsHost = 1;
        RaceLinks.runSessionFrame = RunSessionFrame;
        RaceLinks.allConnsCaughtUp = [] { return AllConnsCaughtUp() ? 1 : 0; };
        RaceLinks.updateNetSession = UpdateNetSession;
        RaceLinks.isHost = [] { return 1; };
        RaceLinks.connectionCount = [] { return ConnCount; };
        RegisterLagMonitor();
        GraphicsEnabled = 0;
        NoDrawFlag = 1;
        MultiplayerReplayPlaying = 0;
        GameClock = 100000;
        listener = session_test::OpenListener(net, &listenAddress);
        session = new GameSession;
        session->active = 1;
        GameSessionPtr = session;
    }
    void TearDown() override
    {
        if (GameSessionPtr == session) {
            GameSessionPtr = nullptr;
            delete session;
        }
        session_test::CloseAllSockets();
        net.Close(listener);
        ResetSession(1, 0);
        for (size_t k = 0; k < std::size(SessionTypes); ++k) {
            SetGamePacketHandler(SessionTypes[k], savedHandlers[k]);
        }
        SetReliablePacketHandler(MP_MESSAGE, savedMessageHandler);
        SessionLinks = savedSessionLinks;
        ConnFrameLinks = savedFrameLinks;
        NetUpdate = savedNetUpdate;
        GameState = savedState;
        GraphicsEnabled = savedGraphics;
        NoDrawFlag = savedNoDraw;
        GameClock = savedClock;
        StallCount = savedStalls;
        IsHost = savedHost;
        MasterLinkUp = savedMaster;
        ClearMessageLines();
        RaceFixture::TearDown();
    }

    // A race under way on the host with `guests` guests, each on a socket
    // of its own, none of them ahead yet; the adaptation counter starts a
    // new period.
    void StartHost(int guests)
    {
        ResetSession(guests + 1, 0);
        FrameDelay = 50;
        OnlineFlag = 1;
        GameState = 2;
        std::strcpy(ConnTable[0].name, "Host");
        for (int k = 1; k <= guests; ++k) {
            ConnTable[k].ucid = static_cast<uint8_t>(k);
            std::snprintf(ConnTable[k].name, sizeof(ConnTable[k].name), "Guest %d", k);
            ConnTable[k].numToForward = static_cast<uint8_t>(guests);
            peers.push_back(session_test::AddConnectedSocket(net, listener, listenAddress.port, k));
        }
        StartAdaptationPeriod();
        ResetLagMonitor();
    }

    // The adaptation counter carries over from session to session: a stall
    // count that neither raises nor lowers the run lag is checked until the
    // period ends and takes it back to 0.
    static void StartAdaptationPeriod()
    {
        const int savedRunLag = RunLag;
        StallCount = 10;
        for (int i = 0; i < 400 && StallCount != 0; ++i) {
            CheckEmergencyRestart();
        }
        ASSERT_EQ(StallCount, 0);
        RunLag = savedRunLag;
    }

    // Guest k has stored the frames up to `last`.
    static void GuestStoredUpTo(int k, uint32_t last)
    {
        Conn &guest = ConnTable[k];
        while (static_cast<int32_t>(guest.framesStored - last) < 0) {
            guest.StoreBlank(k);
        }
    }

    // The frame the clock will stand at in the next pass.
    static uint32_t NextClockFrame() { return (GameClock + 10 - InitTime) / 10; }

    // One pass of the main loop 10 ms later.
    void NextPass()
    {
        GameClock += 10;
        SessionFrame(*session);
    }

    // The packets of a type in the game batches peer p received so far.
    std::vector<ReceivedPacket> ReceivedGamePackets(size_t p, uint8_t type)
    {
        const Bytes stream = net.TakePeerReceived(peers[p]);
        received[p].insert(received[p].end(), stream.begin(), stream.end());
        std::vector<ReceivedPacket> found;
        for (const Bytes &frame : session_test::SplitStream(received[p])) {
            if (frame.size() < 5 || frame[0] != 0) {
                continue;
            }
            const uint32_t stamp = frame[1] | frame[2] << 8;
            for (const Bytes &packet : test_peer::BatchPackets(frame)) {
                if (!packet.empty() && packet[0] == type) {
                    found.push_back({stamp, packet});
                }
            }
        }
        return found;
    }
    // The reliable packets peer p received so far (without their type byte 1).
    std::vector<Bytes> ReceivedReliable(size_t p)
    {
        const Bytes stream = net.TakePeerReceived(peers[p]);
        received[p].insert(received[p].end(), stream.begin(), stream.end());
        std::vector<Bytes> found;
        for (const Bytes &frame : session_test::SplitStream(received[p])) {
            if (!frame.empty() && frame[0] == MP_RELIABLE) {
                found.emplace_back(frame.begin() + 1, frame.end());
            }
        }
        return found;
    }

    static void RecordOwnMessage(int, const uint8_t *packet, int length)
    {
        ASSERT_EQ(length, MessagePacketSize);
        ownMessages.emplace_back(reinterpret_cast<const char *>(packet + MessageTextAt));
    }

    FakeNetwork net;
    NetSocket listener = NoNetSocket;
    NetAddress listenAddress;
    std::vector<FakeNetwork::Peer> peers;
    Bytes received[4];
    GameSession *session = nullptr;
    static inline std::vector<std::string> ownMessages;
    static inline std::vector<uint32_t> statusFrames;
    static inline std::vector<int> statusValues;

private:
    SessionLinkServices savedSessionLinks{};
    ConnFrameLinkSet savedFrameLinks{};
    NetUpdateLinks savedNetUpdate{};
    std::vector<GamePacketHandler> savedHandlers;
    GamePacketHandler savedMessageHandler = nullptr;
    int savedState = 0;
    int savedGraphics = 0;
    int savedNoDraw = 0;
    uint32_t savedClock = 0;
    int savedStalls = 0;
    int savedHost = 0;
    int savedMaster = 0;
};

TEST_F(LagMonitorSessionTest, AGuestThirtyFramesAheadIsReportedAsThirtyEvery800thSessionFrame)
{
    StartHost(1);
    RaceLinks.sendPeriodicStatus = [] {
        const int before = GameBatchOut[0];
        SendPeriodicStatus();
        if (GameBatchOut[0] != before) {
            statusFrames.push_back(SessionFrameCount);
            statusValues.push_back(GameBatchOut[before + 2]);
        }
    };
    statusFrames.clear();
    statusValues.clear();
    for (int i = 0; i < 2450; ++i) {
        GuestStoredUpTo(1, NextClockFrame() + 30);
        NextPass();
        ASSERT_EQ(SessionFrameCount, ClockFrame) << "pass " << i;
        ASSERT_EQ(ConnTable[1].lag, 30u) << "pass " << i;
    }
    EXPECT_NEAR(SmoothedConnLag(), 30.0f, 0.01f);
    EXPECT_EQ(statusFrames, (std::vector<uint32_t>{800, 1600, 2400}));
    EXPECT_EQ(statusValues, (std::vector<int>{30, 30, 30}));
    // The guest had them in the host's batches, and the host applied its own
    // in frame order.
    const std::vector<ReceivedPacket> sent = ReceivedGamePackets(0, MP_STATUS);
    ASSERT_EQ(sent.size(), 3u);
    for (const ReceivedPacket &packet : sent) {
        EXPECT_EQ(packet.bytes, (Bytes{MP_STATUS, 30, 0, 0}));
    }
    EXPECT_EQ(ConnTable[0].status, 30);
    // A new session starts the average and the count afresh.
    ResetSession(2, 0);
    EXPECT_EQ(SmoothedConnLag(), 0.0f);
}

TEST_F(LagMonitorSessionTest, TheRunLagFollowsTheStallsOfEach400PassesThroughTheHostsPackets)
{
    struct Case {
        const char *what;
        int runLag;
        int stalls;
        int guestConnecting;
        int sent;  // the MP_GAME_12 value, or -1 for none
    };
    const Case cases[] = {
        {"26 stalls raise it", 3, 26, 0, 4},
        {"25 are not enough", 3, 25, 0, -1},
        {"5 keep it", 3, 5, 0, -1},
        {"4 lower it", 3, 4, 0, 2},
        {"never above 100", 100, 40, 0, 100},
        {"never below 0", 0, 0, 0, 0},
        {"not while a guest connects", 3, 40, 1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        session_test::CloseAllSockets();
        peers.clear();
        for (Bytes &r : received) {
            r.clear();
        }
        StartHost(1);
        RunLag = c.runLag;
        GuestConnectingFlag = c.guestConnecting;
        std::vector<int> sentAt;
        // The guest is silent for `stalls` passes in the middle of the
        // period, then catches up; otherwise it has sent every frame due.
        for (int pass = 1; pass <= 400; ++pass) {
            if (pass <= 100 || pass > 100 + c.stalls) {
                GuestStoredUpTo(1, NextClockFrame() - static_cast<uint32_t>(RunLag));
            }
            NextPass();
            for (const Bytes &packet : session_test::QueuedPackets()) {
                if (packet[0] == MP_GAME_12) {
                    sentAt.push_back(pass);
                }
            }
            if (pass == 399) {
                EXPECT_EQ(StallCount, c.stalls);
            }
        }
        EXPECT_EQ(StallCount, 0) << "the period ends whatever was decided";
        EXPECT_EQ(RunLag, c.runLag) << "the adaptation never writes the run lag itself";
        const std::vector<Bytes> queued = session_test::QueuedPackets();
        auto adapted = std::find_if(queued.begin(), queued.end(), [](const Bytes &p) { return p[0] == MP_GAME_12; });
        if (c.sent < 0) {
            EXPECT_EQ(adapted, queued.end());
            EXPECT_TRUE(sentAt.empty());
            continue;
        }
        ASSERT_NE(adapted, queued.end());
        EXPECT_EQ(*adapted, (Bytes{MP_GAME_12, static_cast<uint8_t>(c.sent), 0, 0}));
        EXPECT_EQ(sentAt, std::vector<int>{400});
        // Flushed, it reaches the guest and applies here in frame order.
        GuestConnectingFlag = 0;
        for (int pass = 0; pass < 260; ++pass) {
            GuestStoredUpTo(1, NextClockFrame());
            NextPass();
        }
        EXPECT_EQ(RunLag, c.sent);
        const std::vector<ReceivedPacket> toGuest = ReceivedGamePackets(0, MP_GAME_12);
        ASSERT_EQ(toGuest.size(), 1u);
        EXPECT_EQ(toGuest[0].bytes[1], c.sent);
    }
    GuestConnectingFlag = 0;
}

TEST_F(LagMonitorSessionTest, AHostFarBehindItselfWarnsOnceAndEndsTheSessionAt4101)
{
    StartHost(2);
    MasterLinkUp = 1;
    // Both guests went silent at frame 10: the host flushes a frame a pass
    // into its own ring while its session frames wait. The ring takes 4095
    // of them; the frames flushed beyond still count.
    GuestStoredUpTo(1, 10);
    GuestStoredUpTo(2, 10);
    std::vector<uint32_t> noticeAt;
    uint32_t closedAt = 0;
    for (int pass = 0; pass < 4300 && closedAt == 0; ++pass) {
        const size_t before = ownMessages.size();
        session->hornChanged = 1;  // a flush in every pass
        NextPass();
        const uint32_t behind = OwnFrameMark - SessionFrameCount;
        if (ownMessages.size() != before) {
            noticeAt.push_back(behind);
        }
        if (SessionClosed != 0) {
            closedAt = behind;
        }
    }
    ASSERT_EQ(SessionFrameCount, 10u);
    ASSERT_EQ(noticeAt.size(), 1u) << "one notice";
    EXPECT_EQ(noticeAt[0], 4001u);
    EXPECT_EQ(closedAt, 4101u);
    EXPECT_EQ(SessionClosed, 4);
    EXPECT_EQ(ownMessages[0], "\x9b HOST^1 : Emergency Restart");
    // Every guest had the same 68 bytes once.
    Bytes message = {MP_MESSAGE, 0, 0, 0};
    const std::string text = ownMessages[0];
    message.insert(message.end(), text.begin(), text.end());
    message.resize(MessagePacketSize, 0);
    for (size_t p = 0; p < peers.size(); ++p) {
        SCOPED_TRACE(p);
        const std::vector<Bytes> reliable = ReceivedReliable(p);
        EXPECT_EQ(std::count(reliable.begin(), reliable.end(), message), 1);
    }
    // The session closed, no batch goes to the guests any more: their link
    // to the host times out and their session ends too.
    for (int pass = 0; pass < 200; ++pass) {
        session->hornChanged = 1;
        NextPass();
    }
    for (size_t p = 0; p < peers.size(); ++p) {
        EXPECT_TRUE(net.TakePeerReceived(peers[p]).empty()) << p;
    }
    // A new session starts without the notice sent.
    ResetSession(1, 0);
    EXPECT_EQ(SessionClosed, 0);
}

// --- The lag word and the average, call by call ---

class LagWordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedHost = IsHost;
        savedStalls = StallCount;
    }
    void TearDown() override
    {
        ResetSession(1, 0);
        IsHost = savedHost;
        StallCount = savedStalls;
    }
    int savedHost = 0;
    int savedStalls = 0;
};

TEST_F(LagWordTest, AConnectionBehindTheSessionFrameHasNoLagAndTheOwnIsLeftOutOfTheAverage)
{
    IsHost = 0;
    ResetSession(4, 2);
    SessionFrameCount = 1000;
    ConnTable[0].framesStored = 1040;  // the host, 40 ahead
    ConnTable[1].framesStored = 990;   // behind: 0, not four thousand million
    ConnTable[2].framesStored = 1500;  // this guest: not in the average
    ConnTable[3].framesStored = 1000;  // level: 0
    CheckEmergencyRestart();
    EXPECT_EQ(ConnTable[0].lag, 40u);
    EXPECT_EQ(ConnTable[1].lag, 0u);
    EXPECT_EQ(ConnTable[2].lag, 500u);
    EXPECT_EQ(ConnTable[3].lag, 0u);
    // (40 + 0 + 0) / 3, weighted 0.02.
    EXPECT_NEAR(SmoothedConnLag(), 0.02f * 40.0f / 3.0f, 1e-6f);
    // A guest far behind itself neither warns nor closes: only a host does.
    ConnTable[2].framesStored = 1000 + 5000;
    CheckEmergencyRestart();
    EXPECT_EQ(SessionClosed, 0);
    EXPECT_EQ(StallCount, savedStalls) << "a guest does not adapt";
    // Alone, the average is 0.
    ResetSession(1, 0);
    ConnTable[0].framesStored = 60;
    CheckEmergencyRestart();
    EXPECT_EQ(ConnTable[0].lag, 60u);
    EXPECT_EQ(SmoothedConnLag(), 0.0f);
}

TEST_F(LagWordTest, ANewSessionForgetsTheStatusCountTheAverageAndTheNoticeButNotTheAdaptationPeriod)
{
    IsHost = 1;
    const auto queuedOfType = [](uint8_t type) {
        const std::vector<Bytes> queued = session_test::QueuedPackets();
        return std::count_if(queued.begin(), queued.end(), [type](const Bytes &p) { return p[0] == type; });
    };
    // The status count starts again: 500 calls before the reset do not
    // shorten the next 800.
    ResetSession(2, 0);
    for (int i = 0; i < 500; ++i) {
        SendPeriodicStatus();
    }
    ResetSession(2, 0);
    for (int i = 0; i < 799; ++i) {
        SendPeriodicStatus();
    }
    EXPECT_EQ(queuedOfType(MP_STATUS), 0);
    SendPeriodicStatus();
    EXPECT_EQ(queuedOfType(MP_STATUS), 1);

    // The notice: the first check beyond 4000 sends it, the next at 4101
    // closes; after a reset the notice comes first again.
    for (int session = 0; session < 2; ++session) {
        SCOPED_TRACE(session);
        ResetSession(2, 0);
        SessionFrameCount = 100;
        OwnFrameMark = 100 + 4101;
        CheckEmergencyRestart();
        EXPECT_EQ(SessionClosed, 0) << "the notice first";
        CheckEmergencyRestart();
        EXPECT_EQ(SessionClosed, 4);
    }

    // The adaptation period runs on across the reset: 200 calls before it
    // and 200 after end it.
    ResetSession(2, 0);
    StallCount = 10;
    for (int i = 0; i < 400 && StallCount != 0; ++i) {
        CheckEmergencyRestart();
    }
    ASSERT_EQ(StallCount, 0);
    for (int i = 0; i < 200; ++i) {
        CheckEmergencyRestart();
    }
    StallCount = 30;
    ResetSession(2, 0);
    EXPECT_EQ(StallCount, 30) << "the stalls carry over";
    for (int i = 0; i < 199; ++i) {
        CheckEmergencyRestart();
    }
    EXPECT_EQ(queuedOfType(MP_GAME_12), 0);
    CheckEmergencyRestart();
    EXPECT_EQ(session_test::QueuedPackets(), (std::vector<Bytes>{{MP_GAME_12, 1, 0, 0}}));
    EXPECT_EQ(StallCount, 0);
}

TEST_F(LagWordTest, NothingChangesWhileAReplayPlays)
{
    IsHost = 1;
    ResetSession(2, 0);
    ConnTable[1].framesStored = 30;
    MultiplayerReplayPlaying = 1;
    for (int i = 0; i < 900; ++i) {
        SendPeriodicStatus();
        CheckEmergencyRestart();
    }
    MultiplayerReplayPlaying = 0;
    EXPECT_EQ(ConnTable[1].lag, 0u);
    EXPECT_EQ(SmoothedConnLag(), 0.0f);
    EXPECT_EQ(GameBatchOut[0], GameBatchHeaderSize);
}

// --- The lag bars, read back from the recording device ---

int LagScreenWidth = 800;
int LagScreenHeight = 600;

struct DrawnLagBar {
    float left, right, top, bottom;
    uint32_t colour;
};

class LagBarsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RenderShellLink link{};
        link.screenWidth = &LagScreenWidth;
        link.screenHeight = &LagScreenHeight;
        link.logLine = [](const char *) {};
        SetRenderShellLink(link);
        ASSERT_TRUE(UseGraphicsDevice(&Device));
        ASSERT_EQ(StartRenderer(1, -1, 0), 0);
        ASSERT_EQ(StartGraphics(), 1);
        BeginRenderScene();
        savedTransform = GetScreenTransform();
        // Screen units as they are.
        RestoreScreenTransform(ScreenTransformState{1.0f, 0.0f, 1.0f, 0.0f});
        InitMessageColours();
        savedEdge = RightEdgeUse;
        savedCtrl = CtrlHeld;
        savedShift = ShiftHeld;
        Device.ClearLog();
    }
    void TearDown() override
    {
        RightEdgeUse = savedEdge;
        CtrlHeld = savedCtrl;
        ShiftHeld = savedShift;
        ResetSession(1, 0);
        RestoreScreenTransform(savedTransform);
        StopGraphics();
        UseGraphicsDevice(nullptr);
        SetRenderShellLink(RenderShellLink{});
    }

    // The quads of every draw since the log was cleared, in order.
    std::vector<DrawnLagBar> DrawnBars() const
    {
        std::vector<DrawnLagBar> bars;
        for (const std::array<ScreenVertex, 4> &v : DrawnScreenQuads(Device)) {
            bars.push_back({std::min(v[0].x, v[1].x), std::max(v[0].x, v[1].x), v[0].y, v[2].y, v[0].colour});
        }
        return bars;
    }
    std::vector<DrawnLagBar> Scale(int value)
    {
        Device.ClearLog();
        BeginGlyphDraw(GlyphSolidBlock, 1);
        DrawLagScale(-1.0f, 1.0f, value, MessageColours[ColourLightBlue], MessageColours[ColourSalmon]);
        EndGlyphDraw(1);
        return DrawnBars();
    }

    static uint32_t Opaque(MessageColour c)
    {
        const Colour &colour = MessageColours[c];
        return 0xff000000u | colour.red << 16 | colour.green << 8 | colour.blue;
    }

    RecordingDevice Device;

private:
    ScreenTransformState savedTransform{};
    int savedEdge = 0;
    int savedCtrl = 0;
    int savedShift = 0;
};

TEST_F(LagBarsTest, AValueUpTo100IsOneBarAtTheRightEdgeAndTheRestGoesToItsLeftTenTimesNarrower)
{
    struct Case {
        int value;
        std::vector<float> widths;  // the bar at the edge first
    };
    const Case cases[] = {
        {0, {}},
        {1, {0.0006f}},
        {100, {0.06f}},
        {101, {0.06f, 0.00006f}},
        {150, {0.06f, 0.003f}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        const std::vector<DrawnLagBar> bars = Scale(c.value);
        ASSERT_EQ(bars.size(), c.widths.size());
        float right = 1.0f;
        for (size_t k = 0; k < bars.size(); ++k) {
            EXPECT_NEAR(bars[k].right, right, 1e-6f);
            EXPECT_NEAR(bars[k].right - bars[k].left, c.widths[k], 1e-6f);
            EXPECT_FLOAT_EQ(bars[k].top, -1.0f);
            EXPECT_NEAR(bars[k].bottom, -0.995f, 1e-6f);
            EXPECT_EQ(bars[k].colour, Opaque(k == 0 ? ColourLightBlue : ColourSalmon));
            right = bars[k].left;
        }
    }
}

TEST_F(LagBarsTest, RowsFollowTheNameOrderGreenForThisProgramAndAnIndexOutOfTheTableCountsAsTheHost)
{
    ResetSession(3, 2);
    ConnTable[0].lag = 10;
    ConnTable[1].lag = 20;
    ConnTable[2].lag = 150;
    ConnTable[0].status = 7;
    ConnTable[1].status = 120;
    NameOrder[0] = 0;
    NameOrder[1] = 2;
    NameOrder[2] = 47;  // not a connection: the host's row again
    RunLag = 5;
    CtrlHeld = 0;
    ShiftHeld = 0;
    RightEdgeUse = 0;
    Device.ClearLog();
    DrawConnectionLags();
    std::vector<DrawnLagBar> bars = DrawnBars();
    ASSERT_EQ(bars.size(), 4u);
    // Host 10, this guest 150 (a bar and its excess), the host again.
    EXPECT_NEAR(bars[0].right - bars[0].left, 0.006f, 1e-6f);
    EXPECT_EQ(bars[0].colour, Opaque(ColourLightBlue));
    EXPECT_FLOAT_EQ(bars[0].top, -1.0f);
    EXPECT_EQ(bars[1].colour, Opaque(ColourLightGreen));
    EXPECT_NEAR(bars[1].top, -0.995f, 1e-6f);
    EXPECT_EQ(bars[2].colour, Opaque(ColourSalmon));
    EXPECT_NEAR(bars[2].right - bars[2].left, 0.003f, 1e-6f);
    EXPECT_NEAR(bars[2].top, -0.995f, 1e-6f);
    EXPECT_NEAR(bars[3].top, -0.99f, 1e-6f);
    EXPECT_NEAR(bars[3].right - bars[3].left, 0.006f, 1e-6f);
    EXPECT_EQ(bars[3].colour, Opaque(ColourLightBlue));

    // Half the edge used: the bars end at 0.85; with Ctrl and Shift the run
    // lag comes first and each connection has its status row under it.
    RightEdgeUse = 1;
    CtrlHeld = 1;
    ShiftHeld = 1;
    Device.ClearLog();
    DrawConnectionLags();
    bars = DrawnBars();
    const float rows[] = {-1.0f, -0.995f, -0.99f, -0.985f, -0.98f, -0.975f, -0.97f};
    // Run lag 5; host 10, status 7; guest 150 (two bars), status 0 (none);
    // host 10, status 7.
    ASSERT_EQ(bars.size(), 7u);
    const float tops[] = {rows[0], rows[1], rows[2], rows[3], rows[3], rows[5], rows[6]};
    const uint32_t colours[] = {Opaque(ColourGrey),       Opaque(ColourLightBlue), Opaque(ColourGrey),
                                Opaque(ColourLightGreen), Opaque(ColourSalmon),    Opaque(ColourLightBlue),
                                Opaque(ColourGrey)};
    for (size_t k = 0; k < bars.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(bars[k].top, tops[k], 1e-6f);
        EXPECT_EQ(bars[k].colour, colours[k]);
    }
    EXPECT_NEAR(bars[0].right, 0.85f, 1e-6f);
    EXPECT_NEAR(bars[0].right - bars[0].left, 0.003f, 1e-6f);

    // The edge taken: nothing.
    RightEdgeUse = 2;
    Device.ClearLog();
    DrawConnectionLags();
    EXPECT_TRUE(DrawnBars().empty());
}

}  // namespace
