#include "net/conn_frames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/main_window.h"
#include "core/shell_globals.h"
#include "fake_network.h"
#include "message_probe.h"
#include "session_test_helpers.h"
#include "net/clock_sync.h"
#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/net_session.h"
#include "net/race_setup_packets.h"
#include "net/socket_layer.h"
#include "race/game_state.h"
#include "race/race_requests.h"
#include "race/session_clock.h"
#include "race/session_frame.h"
#include "race/session_links.h"
#include "ui/message_lines.h"
#include "vehicle/car_network_services.h"

namespace {

using session_test::SplitStream;

using Bytes = std::vector<uint8_t>;

// A game packet type without rules of its own (4 bytes) and a reliable one
// that no check looks at.
constexpr uint8_t PlainGameType = 8;
constexpr uint8_t PlainReliableType = 70;

struct Handled {
    int conn;
    Bytes packet;
    uint32_t frame;  // SessionFrameCount when handled
};
std::vector<Handled> GamePackets;
std::vector<Handled> ReliablePackets;
std::vector<Bytes> JoinerFrames;

void RecordGame(int conn, const uint8_t *packet, int length)
{
    GamePackets.push_back({conn, Bytes(packet, packet + length), SessionFrameCount});
}

void RecordReliable(int conn, const uint8_t *packet, int length)
{
    ReliablePackets.push_back({conn, Bytes(packet, packet + length), SessionFrameCount});
}

// {0, frame, echo, [4][PlainGameType, tag, 0, 0]...}
Bytes Batch(uint32_t frame, uint16_t echo, std::vector<uint8_t> tags = {})
{
    Bytes b = {0, static_cast<uint8_t>(frame), static_cast<uint8_t>(frame >> 8), static_cast<uint8_t>(echo),
               static_cast<uint8_t>(echo >> 8)};
    for (uint8_t tag : tags) {
        b.insert(b.end(), {4, PlainGameType, tag, 0, 0});
    }
    return b;
}

Bytes Framed(const Bytes &bytes)
{
    Bytes f = {static_cast<uint8_t>(bytes.size())};
    f.insert(f.end(), bytes.begin(), bytes.end());
    return f;
}

Bytes Cat(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Entries in a connection's ring: {blanks, batches}.
std::pair<int, int> RingEntries(const Conn &conn)
{
    int blanks = 0;
    int batches = 0;
    for (uint32_t at = conn.ringRead; at != conn.ringWrite;) {
        const int s = conn.ring[at];
        (s == 0 ? blanks : batches) += 1;
        at = (at + 1 + static_cast<uint32_t>(s)) & (ConnRingSize - 1);
    }
    return {blanks, batches};
}

// A session of `conns` connections on the scripted network: this program
// is the host (sockets 0.. serve connections 1..) or a guest (socket 0 is
// the host's link). Connection k has ucid k; network debug lines on.
class ConnFramesTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedClock = GameClock;
        savedHost = IsHost;
        savedDebug = NetworkDebug;
        savedOnline = OnlineFlag;
        GameClock = 500000;
        NetworkDebug = 1;
        OnlineFlag = 1;
        JoinerState = JS_NONE;
        SessionClosed = 0;
        SessionEnding = 0;
        GamePackets.clear();
        ReliablePackets.clear();
        JoinerFrames.clear();
        ConnFrameLinks = {};
        ConnFrameLinks.handleJoinerPacket = [](int n, const uint8_t *bytes) {
            JoinerFrames.emplace_back(bytes, bytes + n);
        };
        SetGamePacketHandler(PlainGameType, RecordGame);
        SetReliablePacketHandler(PlainReliableType, RecordReliable);
        SetReliablePacketHandler(MP_TEXT, RecordReliable);
        ClearMessageLines();
        listener = session_test::OpenListener(net, &listenAddress);
    }
    void TearDown() override {
        session_test::CloseAllSockets();
        net.Close(listener);
        SetGamePacketHandler(PlainGameType, nullptr);
        SetReliablePacketHandler(PlainReliableType, nullptr);
        SetReliablePacketHandler(MP_TEXT, nullptr);
        ConnFrameLinks = {};
        JoinerState = JS_NONE;
        ResetSession(0, 0);
        ResetClockSync();
        GameClock = savedClock;
        IsHost = savedHost;
        NetworkDebug = savedDebug;
        OnlineFlag = savedOnline;
        ClearMessageLines();
    }

    // A connected socket at the end of the connected part serving `conn`.
    FakeNetwork::Peer AddSocket(int conn) {
        return session_test::AddConnectedSocket(net, listener, listenAddress.port, conn);
    }
    // The host with `guests` connected guests, each forwarding to all.
    void StartHost(int guests) {
        IsHost = 1;
        ResetSession(guests + 1, 0);
        FrameDelay = 50;
        for (int k = 1; k <= guests; ++k) {
            ConnTable[k].ucid = static_cast<uint8_t>(k);
            peers.push_back(AddSocket(k));
        }
        for (int k = 1; k <= guests; ++k) {
            ConnTable[k].numToForward = static_cast<uint8_t>(guests);
        }
    }
    // A guest, connection `own` of `conns`, linked to the host on socket 0.
    void StartGuest(int conns, int own) {
        IsHost = 0;
        ResetSession(conns, own);
        ResetClockSync();
        FrameDelay = 50;
        for (int k = 1; k < conns; ++k) {
            ConnTable[k].ucid = static_cast<uint8_t>(k);
        }
        peers.push_back(AddSocket(0));
    }
    void Send(int c, const Bytes &frame) {
        HandleConnFrame(c, static_cast<int>(frame.size()), frame.data());
    }
    std::vector<Bytes> Received(int peer) {
        return SplitStream(net.TakePeerReceived(peers[static_cast<size_t>(peer)]));
    }

    FakeNetwork net;
    NetSocket listener = NoNetSocket;
    NetAddress listenAddress;
    std::vector<FakeNetwork::Peer> peers;
    uint32_t savedClock = 0;
    int savedHost = 0;
    int savedDebug = 0;
    int savedOnline = 0;
};

// --- Received frames, one table ---

struct FrameCase {
    const char *name;
    bool host;          // host with guests 1 and 2 (and a joiner), or guest 2 of 3
    int c;              // the sending connection
    Bytes frame;
    const char *shown;  // a line that must appear (null: none checked)
    int closed;         // the socket that must be closed and closing, -1 none
    std::vector<std::vector<Bytes>> sent;  // frames each peer receives
    int handledReliable;                   // reliable packets handled
    int joinerFrames;
};

TEST_F(ConnFramesTest, EveryFrameIsCheckedBeforeUseAndGoesWhereItsTypeSays)
{
    const Bytes pos68(68, 0);
    const Bytes text = {MP_TEXT, 8, 0, 0, 'h', 'i', 0, 0};
    const Bytes batch = Batch(0, 0, {9});
    const std::vector<FrameCase> cases = {
        {"n = 0", true, 1, {}, nullptr, -1, {{}, {}, {}}, 0, 0},
        {"batch of 4 bytes", true, 1, {0, 0, 0, 0}, "Invalid (0) - rejecting (1)", 0, {{}, {}, {}}, 0, 0},
        // A batch above 252 bytes would reach the others as a forward frame
        // past the 255 a size byte can say.
        {"batch of 253 bytes", true, 1, Cat(Batch(0, 0), Bytes(248, 1)), "Invalid (0) - rejecting (1)", 0,
         {{}, {}, {}}, 0, 0},
        {"batch of 255 bytes", true, 1, Cat(Batch(0, 0), Bytes(250, 1)), "Invalid (0) - rejecting (1)", 0,
         {{}, {}, {}}, 0, 0},
        {"batch of 252 bytes is relayed", true, 1, Cat(Batch(0, 0), Bytes(247, 0)), nullptr, -1,
         {{}, {Cat({2, 1}, Cat(Batch(0, 0), Bytes(247, 0)))}, {}}, 0, 0},
        // A packet whose length runs past the frame's end is refused before
        // it is stored or relayed: every program would apply it cut short.
        {"batch entry past the frame's end", true, 1, Cat(Batch(0, 0, {9}), {5, PlainGameType, 1, 0, 0}),
         "Invalid (0) - rejecting (1)", 0, {{}, {}, {}}, 0, 0},
        {"batch entry ending one byte short", true, 1, Cat(Batch(0, 0), {4, PlainGameType, 1, 0}),
         "Invalid (0) - rejecting (1)", 0, {{}, {}, {}}, 0, 0},
        {"batch entry of 255 in a short frame", true, 1, Cat(Batch(0, 0), {255, PlainGameType}),
         "Invalid (0) - rejecting (1)", 0, {{}, {}, {}}, 0, 0},
        {"forward of a batch with an entry past its end", true, 1,
         Cat({2, 2}, Cat(Batch(0, 0), {9, PlainGameType})), "Invalid (2) - rejecting (1)", 0, {{}, {}, {}}, 0, 0},
        {"guest: host's batch with an entry past its end", false, 0, Cat(Batch(0, 0), {6, PlainGameType, 1}),
         "Invalid (0) - rejecting (0)", 0, {{}}, 0, 0},
        {"forward of 2 bytes", true, 1, {2, 2}, "Invalid (2) - rejecting (1)", 0, {{}, {}, {}}, 0, 0},
        {"reliable of 1 byte", true, 1, {1}, "Invalid (1) - rejecting (1)", 0, {{}, {}, {}}, 0, 0},
        {"timing frame on the host", true, 1, Cat({3}, pos68), nullptr, -1, {{}, {}, {}}, 0, 0},
        {"timing frame of 68 bytes", false, 0, Cat({3}, pos68), nullptr, -1, {{}}, 0, 0},
        {"timing frame of 136 bytes", false, 0, Cat({3}, Bytes(136, 0)), nullptr, -1, {{}}, 0, 0},
        {"timing frame of 204 bytes", false, 0, Cat({3}, Bytes(204, 0)), nullptr, -1, {{}}, 0, 0},
        {"timing frame of 100 bytes", false, 0, Cat({3}, Bytes(100, 0)), "Invalid (3) - rejecting (0)", 0, {{}},
         0, 0},
        {"unknown type 5", true, 1, {5, 0, 0}, "Unknown packet type", -1, {{}, {}, {}}, 0, 0},
        {"connection above the count", true, 4, batch, "Player number out of bounds", -1, {{}, {}, {}}, 0, 0},
        {"the joiner's frame", true, 3, {0, 7, 8}, nullptr, -1, {{}, {}, {}}, 0, 1},
        {"forward to an unknown ucid, no joiner", true, 1, Cat({2, 9}, batch), "No guest with UCID 9", -1,
         {{}, {}, {}}, 0, 0},
        {"forward to a guest being admitted", true, 1, Cat({2, 9}, batch), nullptr, -1,
         {{}, {}, {Cat({2, 1}, batch)}}, 0, 0},
        {"forward to a leaving guest reminds the sender", true, 1, Cat({2, 2}, batch),
         "Sent client leave packet again", -1, {{{1, MP_BYE, 2, 0, 0}}, {}, {}}, 0, 0},
        {"forward to a guest with a fatal error", true, 1, Cat({2, 2}, batch),
         "Won't forward to guest with fatal error", -1, {{}, {}, {}}, 0, 0},
        {"forward of a batch", true, 1, Cat({2, 2}, batch), nullptr, -1, {{}, {Cat({2, 1}, batch)}, {}}, 0, 0},
        // The host relays a guest's forward only when it carries a batch:
        // a reliable packet would reach the other as if the host sent it.
        {"forward of a reliable packet on the host", true, 1, Cat({2, 2}, Cat({1}, text)),
         "Invalid (2) - rejecting (1)", 0, {{}, {}, {}}, 0, 0},
        {"guest: forwarded text from another guest", false, 0, Cat({2, 1, 1}, text), nullptr, -1, {{}}, 1, 0},
        {"guest: forwarded reliable packet from another guest", false, 0,
         {2, 1, 1, PlainReliableType, 0, 0, 0}, "Invalid (1) - could not find connection", -1, {{}}, 0, 0},
        {"guest: forwarded batch from an unknown ucid", false, 0, Cat({2, 9}, batch),
         "Packet for unknown connection", -1, {{}}, 0, 0},
    };
    for (const FrameCase &c : cases) {
        SCOPED_TRACE(c.name);
        peers.clear();
        const std::string name = c.name;
        if (c.host) {
            StartHost(2);
            ConnCount = 3;
            if (name == "forward to a guest being admitted" || name == "the joiner's frame") {
                JoinerState = 2;
                peers.push_back(AddSocket(3));
            } else {
                peers.push_back(AddSocket(0));  // an idle third socket
                SocketTable[2].sendEnabled = 0;
                ConnTable[1].numToForward = 2;
            }
            if (name == "forward to a leaving guest reminds the sender") {
                ConnTable[2].skip = 1;
            }
            if (name == "forward to a guest with a fatal error") {
                SocketTable[1].closing = 1;
            }
        } else {
            StartGuest(3, 2);
        }
        Send(c.c, c.frame);
        if (c.shown != nullptr) {
            EXPECT_TRUE(MessageLineShown(c.shown));
        }
        const bool failedBefore = name == "forward to a guest with a fatal error";
        for (int i = 0; i < ConnectedSocketCount.load(); ++i) {
            const bool closed = i == c.closed;
            EXPECT_EQ(SocketTable[i].closing, closed || (failedBefore && i == 1) ? 1 : 0) << "socket " << i;
            EXPECT_EQ(SocketTable[i].socket == NoNetSocket, closed) << "socket " << i;
        }
        for (size_t p = 0; p < c.sent.size(); ++p) {
            EXPECT_EQ(Received(static_cast<int>(p)), c.sent[p]) << "peer " << p;
        }
        EXPECT_EQ(static_cast<int>(ReliablePackets.size()), c.handledReliable);
        EXPECT_EQ(static_cast<int>(JoinerFrames.size()), c.joinerFrames);
        // A refused frame leaves nothing in its sender's ring.
        if (c.closed >= 0) {
            EXPECT_EQ(RingEntries(ConnTable[c.c]), std::make_pair(0, 0));
        }
        // The gates are as they were unless the send closed the socket.
        if (c.host && name != "forward to a guest being admitted" && name != "the joiner's frame") {
            EXPECT_EQ(SocketTable[2].sendEnabled, 0);
        }
        session_test::CloseAllSockets();
        JoinerState = JS_NONE;
        ReliablePackets.clear();
        JoinerFrames.clear();
        ClearMessageLines();
    }
}

// --- Ring placement ---

TEST_F(ConnFramesTest, ABatchLandsFrameDelayAfterItsSendersPreviousOneWithBlanksBetween)
{
    StartHost(1);
    Conn &conn = ConnTable[1];
    Send(0 + 1, Batch(100, 0, {1}));
    EXPECT_EQ(conn.firstFrame, 100);
    EXPECT_EQ(conn.framesStored, 150u);
    EXPECT_EQ(RingEntries(conn), std::make_pair(49, 1));
    EXPECT_TRUE(MessageLineShown("SET Deduct 100"));
    // A gap of g frames: g - 1 blanks after the batch.
    for (int g : {1, 2, 51}) {
        SCOPED_TRACE(g);
        const uint32_t stored = conn.framesStored;
        const auto entries = RingEntries(conn);
        Send(1, Batch(stored - 50 + static_cast<uint32_t>(g), 0, {2}));
        EXPECT_EQ(conn.framesStored, stored + static_cast<uint32_t>(g));
        EXPECT_EQ(RingEntries(conn).first, entries.first + g - 1);
        EXPECT_EQ(RingEntries(conn).second, entries.second + 1);
    }
    // The frame counter wraps at 65535 on the wire; the difference is signed.
    conn = Conn{};
    conn.ucid = 1;
    conn.framesStored = 65530 + 50;
    SessionFrameCount = 65500;
    Send(1, Batch(65533, 0));  // 3 frames later
    EXPECT_EQ(conn.framesStored, 65583u);
    Send(1, Batch(2, 0));  // 65538: 5 frames later, across the wrap
    EXPECT_EQ(conn.framesStored, 65588u);
    EXPECT_EQ(RingEntries(conn), std::make_pair(8, 0));
}

TEST_F(ConnFramesTest, ABatchForAFrameAlreadyRunIsCountedNotStored)
{
    StartHost(1);
    Conn &conn = ConnTable[1];
    SessionFrameCount = 300;
    conn.framesStored = 290;
    Send(1, Batch(240, 0, {5}));  // due at 290, already run
    EXPECT_EQ(conn.framesStored, 291u);
    EXPECT_EQ(RingEntries(conn), std::make_pair(0, 0));
}

TEST_F(ConnFramesTest, AFrameJumpEndsInOverflowWithoutRunningTheWholeJump)
{
    StartHost(1);
    std::strcpy(ConnTable[1].name, "Jumper");
    Conn &conn = ConnTable[1];
    Send(1, Batch(0, 0, {1}));
    EXPECT_EQ(conn.framesStored, 50u);
    // k = 30000: the ring holds at most 4095 blanks; the first overflow ends
    // the filling and drops the sender.
    Send(1, Batch(30000, 0, {2}));
    int overflows = 0;
    for (int i = 0; i < MessageLineCount; ++i) {
        overflows += std::strstr(MessageLines[i].Text, "OVERFLOW") != nullptr ? 1 : 0;
    }
    for (const MessageLine &line : MessageHistory) {
        overflows += std::strstr(line.Text, "OVERFLOW") != nullptr ? 1 : 0;
    }
    EXPECT_EQ(overflows, 1);
    EXPECT_TRUE(MessageLineShown("BLANK : OVERFLOW - Jumper"));
    EXPECT_EQ(SocketTable[0].closing, 1);
    EXPECT_EQ(SocketTable[0].socket, NoNetSocket);
    EXPECT_LT(conn.framesStored, 50u + ConnRingSize);
    EXPECT_EQ(conn.RingFree(), 0);
    // Every whole entry is dispatched once; nothing half written.
    ConnTable[0].framesStored = conn.framesStored;  // the host's own ring is not the test
    ConnTable[0].skip = 1;
    while (AllConnsCaughtUp() && SessionFrameCount < conn.framesStored) {
        RunSessionFrame();
    }
    ASSERT_EQ(GamePackets.size(), 2u);
    EXPECT_EQ(GamePackets[0].packet[1], 1);
    EXPECT_EQ(GamePackets[0].frame, 0u);
    EXPECT_EQ(GamePackets[1].packet[1], 2);
    EXPECT_EQ(GamePackets[1].frame, 50u);
}

// Guest 1's batch holds the host's MP_GAME_12 between two of its own
// packets. The host relays the batch whole, as it does every batch; when
// the frame runs, every program refuses the packet: the host drops guest 1
// ("rejecting"), guest 2 finds no socket of connection 1 and keeps its
// link to the host. The packets around it apply on both.
TEST_F(ConnFramesTest, AGuestsHostOnlyPacketIsRefusedByEveryProgramWhenItsFrameRuns)
{
    constexpr uint8_t RunLagType = 12;
    const Bytes batch = Cat(Batch(0, 0, {1}), {4, RunLagType, 100, 0, 0, 4, PlainGameType, 2, 0, 0});
    for (const bool host : {true, false}) {
        SCOPED_TRACE(host ? "host" : "guest 2");
        TearDown();  // a fresh session and network for each program
        SetUp();
        peers.clear();
        SetGamePacketHandler(RunLagType, RecordGame);
        if (host) {
            StartHost(2);
            Send(1, batch);
            EXPECT_EQ(Received(1), std::vector<Bytes>{Cat({2, 1}, batch)});
        } else {
            StartGuest(3, 2);
            Send(0, Cat({2, 1}, batch));
        }
        Conn &sender = ConnTable[1];
        for (int c = 0; c < ConnCount; ++c) {
            ConnTable[c].skip = c != 1 ? 1 : 0;  // only the sender's ring is the test
        }
        while (AllConnsCaughtUp() && SessionFrameCount < sender.framesStored) {
            RunSessionFrame();
        }
        ASSERT_EQ(GamePackets.size(), 2u);
        EXPECT_EQ(GamePackets[0].packet[1], 1);
        EXPECT_EQ(GamePackets[1].packet[1], 2);
        EXPECT_EQ(RunLag, 0);
        if (host) {
            EXPECT_TRUE(MessageLineShown("Invalid (12) - rejecting (1)"));
            EXPECT_EQ(SocketTable[0].closing, 1);
            EXPECT_EQ(SocketTable[0].socket, NoNetSocket);
            EXPECT_EQ(SocketTable[1].closing, 0);
        } else {
            EXPECT_TRUE(MessageLineShown("Invalid (12) - could not find connection"));
            EXPECT_EQ(SocketTable[0].closing, 0);
            EXPECT_NE(SocketTable[0].socket, NoNetSocket);
        }
        SetGamePacketHandler(RunLagType, nullptr);
    }
}

TEST_F(ConnFramesTest, ForwardCountAboveTheConnectedSocketsIsLowered)
{
    StartHost(2);
    ConnTable[1].numToForward = 9;
    Send(1, Batch(0, 0, {3}));
    EXPECT_EQ(ConnTable[1].numToForward, 2);
    EXPECT_TRUE(MessageLineShown("Corrected 1's NumToForward"));
    EXPECT_EQ(Received(1), std::vector<Bytes>{Cat({2, 1}, Batch(0, 0, {3}))});
    EXPECT_TRUE(Received(0).empty());
}

TEST_F(ConnFramesTest, OnAGuestTheHostsBatchFeedsTheClockSync)
{
    StartGuest(3, 2);
    ClockFrame = 200;
    Send(0, Batch(190, 4));
    EXPECT_EQ(ConnTable[0].delay, 10);
    EXPECT_EQ(ConnTable[0].echo, 4);
    EXPECT_EQ(ClockSync.counter, 1);  // a and b both >= 0: one sample of the minima
    EXPECT_EQ(ClockSync.minDelay, 0);
    // Another guest's forwarded batch is not the host's.
    Send(0, Cat({2, 1}, Batch(150, 4)));
    EXPECT_EQ(ClockSync.counter, 1);
    EXPECT_EQ(ConnTable[1].delay, 50);
}

// --- Sending ---

TEST_F(ConnFramesTest, FlushSendsToEveryGuestWithItsOwnEchoAndSkipsLeaversAndFailures)
{
    StartHost(4);
    for (int k = 1; k <= 4; ++k) {
        ConnTable[k].delay = static_cast<uint16_t>(10 * k);
    }
    ConnTable[3].skip = 1;
    SocketTable[3].closing = 1;
    ClockFrame = 700;
    const uint8_t packet[4] = {PlainGameType, 42, 0, 0};
    QueueGamePacket(packet, 4);
    FlushGameBatch(0);
    EXPECT_EQ(Received(0), std::vector<Bytes>{Cat(Batch(700, 10), {4, PlainGameType, 42, 0, 0})});
    EXPECT_EQ(Received(1), std::vector<Bytes>{Cat(Batch(700, 20), {4, PlainGameType, 42, 0, 0})});
    EXPECT_TRUE(Received(2).empty());
    EXPECT_TRUE(Received(3).empty());
    EXPECT_TRUE(MessageLineShown("Won't send to leaving guest"));
    EXPECT_TRUE(MessageLineShown("Won't send to guest with fatal error"));
    EXPECT_EQ(GameBatchOut[0], GameBatchHeaderSize);
    EXPECT_EQ(RingEntries(ConnTable[0]).second, 1);
    // Nothing goes out while the session ends.
    for (int *flag : {&SessionEnding, &SessionClosed}) {
        *flag = 1;
        ClockFrame += 51;
        FlushGameBatch(0);
        EXPECT_TRUE(Received(0).empty());
        *flag = 0;
    }
}

TEST_F(ConnFramesTest, FlushRunsTheHostsChecksAroundTheSend)
{
    static std::vector<std::string> calls;
    calls.clear();
    ConnFrameLinks.checkGuestsInSync = [] {
        calls.push_back("sync");
        const uint8_t packet[4] = {PlainGameType, 7, 0, 0};
        QueueGamePacket(packet, 4);  // goes out in this batch
    };
    ConnFrameLinks.runJoinerChecks = [](int force) { calls.push_back("joiner " + std::to_string(force)); };
    ConnFrameLinks.pollSkinDownloads = [] { calls.push_back("skins"); };
    StartHost(1);
    FlushGameBatch(1);
    EXPECT_EQ(calls, (std::vector<std::string>{"sync", "joiner 1", "skins"}));
    EXPECT_EQ(Received(0), std::vector<Bytes>{Cat(Batch(0, 0), {4, PlainGameType, 7, 0, 0})});
    // A guest polls its skins only; a replay or offline, nothing.
    calls.clear();
    IsHost = 0;
    FlushGameBatch(1);
    EXPECT_EQ(calls, std::vector<std::string>{"skins"});
    calls.clear();
    MultiplayerReplayPlaying = 1;
    FlushGameBatch(1);
    MultiplayerReplayPlaying = 0;
    OnlineFlag = 0;
    FlushGameBatch(1);
    EXPECT_TRUE(calls.empty());
}

TEST_F(ConnFramesTest, ReliableSendsReachTheirSockets)
{
    StartHost(2);
    ConnTable[2].ucid = 17;
    SocketTable[1].sendEnabled = 0;  // guest 17 still joining: behind the gate
    const Bytes packet = {PlainReliableType, 1, 2, 3};
    SendReliableToAll(packet.data(), 4);
    ASSERT_EQ(ReliablePackets.size(), 1u);
    EXPECT_EQ(ReliablePackets[0].conn, 0);
    EXPECT_EQ(Received(0), std::vector<Bytes>{Cat({1}, packet)});
    EXPECT_TRUE(Received(1).empty());
    SocketTable[1].sendEnabled = 1;
    SendReliableFromHost(packet.data(), 4, 17);
    SendReliableFromHost(packet.data(), 4, 99);  // nobody
    SendReliableFromHost(packet.data(), 4, 0);   // the host itself
    EXPECT_EQ(Received(1), std::vector<Bytes>{Cat({1}, packet)});
    EXPECT_TRUE(Received(0).empty());
    EXPECT_EQ(ReliablePackets.size(), 2u);
    EXPECT_EQ(FindSocketIndexById(17), 1);
    EXPECT_EQ(FindSocketIndexById(0), -1);
    EXPECT_EQ(FindSocketForConn(5, "TEST"), -1);
    EXPECT_TRUE(MessageLineShown("TEST : Could not find client for connection 5"));
    // The race's and the cars' sends, registered.
    const CarNetworkServices savedNetwork = CarNetwork;
    auto *const savedSend = SessionLinks.sendReliable;
    InstallConnFrameLinks();
    RefuseVote(2, 0);  // the vote refused reaches the voter's socket
    const std::vector<Bytes> refusal = Received(1);
    ASSERT_EQ(refusal.size(), 1u);
    EXPECT_EQ(refusal[0].size(), 69u);
    EXPECT_EQ(refusal[0][0], MP_RELIABLE);
    EXPECT_EQ(refusal[0][1], 43);
    CarNetwork.sendReliableToConnection(1, "WARN", packet.data(), 4);
    EXPECT_EQ(Received(0), std::vector<Bytes>{Cat({1}, packet)});
    CarNetwork.sendReliableToAll(packet.data(), 4);
    EXPECT_EQ(Received(0).size() + Received(1).size(), 2u);
    EXPECT_EQ(CarNetwork.connectionCount(), 3);
    ConnTable[2].admin = 1;
    EXPECT_EQ(CarNetwork.connectionIsAdmin(2), 1);
    EXPECT_EQ(CarNetwork.connectionIsAdmin(1), 0);
    EXPECT_EQ(CarNetwork.connectionIsAdmin(3), 0);
    CarNetwork.setConnectionLeaving(1, 3);
    CarNetwork.setConnectionLeaving(7, 3);
    EXPECT_EQ(ConnTable[1].leaving, 3);
    SessionLinks.sendReliable = savedSend;
    CarNetwork = savedNetwork;
}

TEST_F(ConnFramesTest, AGuestSendsReliablePacketsAndForwardsThroughTheHost)
{
    StartGuest(3, 2);
    const Bytes packet = {PlainReliableType, 1, 2, 3};
    SendReliableToHost(packet.data(), 4);
    const Bytes start = Framed(Batch(0, 0));
    ForwardFromGuest(1, start.data());
    const Bytes timing = Framed(Cat({3}, Bytes(68, 5)));
    SendForwardFrame(0, 1, static_cast<int>(timing.size()) - 1, timing.data() + 1);
    EXPECT_EQ(Received(0), (std::vector<Bytes>{Cat({1}, packet), Cat({2, 1}, Batch(0, 0)),
                                               Cat({2, 1}, Cat({3}, Bytes(68, 5)))}));
    EXPECT_TRUE(ReliablePackets.empty());
}

TEST_F(ConnFramesTest, AnInvalidPacketDropsItsSenderAndNoOneElse)
{
    StartHost(2);
    RejectInvalidPacket(2, 40);
    EXPECT_TRUE(MessageLineShown("Invalid (40) - rejecting (2)"));
    EXPECT_EQ(SocketTable[1].closing, 1);
    EXPECT_EQ(SocketTable[0].closing, 0);
    EXPECT_EQ(ConnCount, 3);  // the Conn stays until the supervision removes it
    // The host's own packet: nobody to drop.
    RejectInvalidPacket(0, 40);
    EXPECT_TRUE(MessageLineShown("Invalid (40) - could not find connection"));
    EXPECT_EQ(SocketTable[0].closing, 0);
    // A damaged text is ignored, its sender kept.
    const Bytes badText = {MP_TEXT, 12, 0, 0, 'x', 'x', 'x', 'x'};
    HandleReliablePacket(badText.data(), 1, 8);
    EXPECT_EQ(SocketTable[0].closing, 0);
    EXPECT_TRUE(ReliablePackets.empty());
}

// A new connection gets a guest's batches from the guest's first batch for
// it on: the host relays that one, and every later batch of the guest to the
// new connection too, in the order sent. A guest that flushes twice in one
// frame with the first batch for the new connection between the two (a
// timing packet sent at once after the frame's flush, while the frame that
// applied the new connection ran) gives it the second alone.
TEST_F(ConnFramesTest, ANewConnectionGetsAGuestsBatchesFromItsFirstBatchForItOn)
{
    StartHost(2);
    ConnTable[1].numToForward = 1;  // connection 2 is new: guest 1's batches go nowhere yet
    const Bytes before = Batch(100, 0, {1});
    const Bytes start = Batch(3, 0);  // its first batch for connection 2: frame the run lag
    const Bytes after = Batch(100, 0, {2});
    const Bytes later = Batch(151, 0, {3});
    const Bytes stream = Cat(Cat(Framed(before), Framed(Cat({2, 2}, start))), Cat(Framed(after), Framed(later)));
    net.PeerSend(peers[0], stream.data(), static_cast<int>(stream.size()));
    BeginCoalescedSends();
    PollSockets(nullptr, HandleConnFrame);
    FlushCoalescedSends();
    EXPECT_EQ(Received(1), (std::vector<Bytes>{Cat({2, 1}, start), Cat({2, 1}, after), Cat({2, 1}, later)}));
    EXPECT_TRUE(Received(0).empty());
    EXPECT_EQ(ConnTable[1].numToForward, 2);
    EXPECT_EQ(RingEntries(ConnTable[1]).second, 3);
}

// --- Two guests on the host, frame by frame ---

// The host runs its session as the lobby does, with two scripted guests on
// the fake network. Each starts its ring with an empty batch of frame 0 (as
// a new connection's start batch does); then guest 1 flushes every 30
// frames, guest 2 every 51 and falls silent from frame 201 to 356. Guest 1's batches go to guest 2 (its
// numToForward 2); guest 2's to nobody (0).
TEST_F(ConnFramesTest, TwoGuestsBatchesLandRelayAndHoldTheSession)
{
    StartHost(2);
    ConnTable[1].numToForward = 2;
    ConnTable[2].numToForward = 0;
    struct Guest {
        int every = 0;
        uint32_t previous = 0;  // the frame of its last batch
        uint8_t tag = 0;
        std::vector<std::pair<uint8_t, uint32_t>> due;  // tag, frame it must apply in
    };
    Guest guests[2];
    guests[0].every = 30;
    guests[1].every = 51;
    std::vector<Bytes> relayed;  // what guest 1 sent, as guest 2 must see it
    uint32_t lastHostBatch[2] = {0, 0};
    int hostBatches[2] = {0, 0};
    bool reliableSeen = false;
    for (int g = 0; g < 2; ++g) {
        const Bytes start = Framed(Batch(0, 0));
        net.PeerSend(peers[static_cast<size_t>(g)], start.data(), static_cast<int>(start.size()));
        if (g == 0) {
            relayed.push_back(Cat({2, 1}, Batch(0, 0)));
        }
    }
    for (int step = 0; step < 600; ++step) {
        GameClock += 10;
        UpdateSessionClock();
        const uint32_t frame = ClockFrame;
        for (int g = 0; g < 2; ++g) {
            Guest &guest = guests[g];
            const bool silent = g == 1 && frame > 200 && frame < 357;
            if (frame % static_cast<uint32_t>(guest.every) != 0 || silent) {
                continue;
            }
            const uint8_t tag = static_cast<uint8_t>(g * 100 + ++guest.tag);
            const Bytes batch = Batch(frame, 0, {tag});
            // It lands FrameDelay after the one before.
            guest.due.emplace_back(tag, guest.previous + 50);
            guest.previous = frame;
            net.PeerSend(peers[static_cast<size_t>(g)], Framed(batch).data(), static_cast<int>(batch.size()) + 1);
            if (g == 0) {
                relayed.push_back(Cat({2, 1}, batch));
            }
        }
        if (frame == 333) {
            const Bytes reliable = {1, PlainReliableType, 9, 9, 9};
            net.PeerSend(peers[0], Framed(reliable).data(), 6);
        }
        PollSockets(nullptr, HandleConnFrame);
        if (frame == 333) {
            ASSERT_EQ(ReliablePackets.size(), 1u);  // handled on arrival
            EXPECT_EQ(ReliablePackets[0].conn, 1);
            reliableSeen = true;
        }
        if (static_cast<int32_t>(OwnFrameMark - ClockFrame) < 0) {
            FlushGameBatch(0);
        }
        while (SessionFrameCount < ClockFrame && AllConnsCaughtUp()) {
            // Frame k runs only when both rings hold k.
            ASSERT_GT(ConnTable[1].framesStored, SessionFrameCount);
            ASSERT_GT(ConnTable[2].framesStored, SessionFrameCount);
            RunSessionFrame();
        }
        for (int g = 0; g < 2; ++g) {
            for (const Bytes &f : Received(g)) {
                ASSERT_EQ(f[0] & 127, f[0] == 2 ? 2 : 0);
                if (f[0] == 2) {
                    ASSERT_EQ(g, 1) << "guest 1 never gets a relayed frame";
                    ASSERT_FALSE(relayed.empty());
                    EXPECT_EQ(f, relayed.front());
                    relayed.erase(relayed.begin());
                    continue;
                }
                const uint32_t sent = static_cast<uint32_t>(f[1] | f[2] << 8);
                EXPECT_LE(sent - lastHostBatch[g], 51u);
                // The echo is the delay the host measured for that guest.
                EXPECT_EQ(f[3] | f[4] << 8, ConnTable[g + 1].delay);
                lastHostBatch[g] = sent;
                ++hostBatches[g];
            }
        }
        // While guest 2 is silent the session stops at its last frame +
        // FrameDelay - 1.
        if (frame > 250 && frame < 357) {
            EXPECT_EQ(SessionFrameCount, guests[1].previous + 50);
        }
    }
    EXPECT_TRUE(reliableSeen);
    EXPECT_GT(SessionFrameCount, 500u);
    EXPECT_EQ(GamePackets.size(), 27u);
    EXPECT_TRUE(relayed.empty());
    EXPECT_GE(hostBatches[0], 600 / 51);
    EXPECT_GE(hostBatches[1], 600 / 51);
    for (int g = 0; g < 2; ++g) {
        for (const auto &[tag, due] : guests[g].due) {
            const Handled *found = nullptr;
            for (const Handled &h : GamePackets) {
                if (h.packet[1] == tag) {
                    found = &h;
                }
            }
            if (due < SessionFrameCount) {
                ASSERT_NE(found, nullptr) << "tag " << int(tag);
                EXPECT_EQ(found->frame, due) << "tag " << int(tag);
                EXPECT_EQ(found->conn, g + 1);
            }
        }
    }
}

}  // namespace
