// The session's UDP socket on the scripted network: what the host takes
// from its guests and relays, what a guest applies, and who may speak for
// whom when guests share an address.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/main_window.h"
#include "core/shell_globals.h"
#include "net/game_batch.h"
#include "net/net_session.h"
#include "net/position_packets.h"
#include "net/socket_layer.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "race/session_clock.h"
#include "tests/net/fake_network.h"
#include "ui/message_lines.h"
#include "vehicle/car_object.h"
#include "session_test_helpers.h"

namespace {

using UdpBytes = std::vector<uint8_t>;

constexpr uint32_t UdpTestClockFrame = 1000;
constexpr uint32_t UdpTestFrameBase = 100;

// A 68-byte position record of the player, `age` frames before the clock
// frame, marked with `tag`.
UdpBytes PositionOf(uint8_t playerId, int age, uint8_t tag)
{
    UdpBytes p(68, 0);
    const uint16_t frame = static_cast<uint16_t>(ClockFrame - static_cast<uint32_t>(age));
    p[0] = static_cast<uint8_t>(frame);
    p[1] = static_cast<uint8_t>(frame >> 8);
    p[2] = playerId;
    p[3] = tag;
    for (int i = 12; i < 68; ++i) {
        p[static_cast<size_t>(i)] = static_cast<uint8_t>(i + tag);
    }
    return p;
}

UdpBytes Joined(std::initializer_list<UdpBytes> parts)
{
    UdpBytes all;
    for (const UdpBytes &part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

bool AnyMessageHas(const char *text)
{
    for (int i = 0; i < MessageLineCount; ++i) {
        if (std::strstr(MessageLines[i].Text, text) != nullptr) {
            return true;
        }
    }
    return false;
}

// A race in progress: the state the session is in while positions travel.
class UdpRaceTest : public ::testing::Test {
protected:
    // After the session of the derived test is made.
    void StartRace()
    {
        savedClock = GameClock;
        savedHost = IsHost;
        ClearMessageLines();
        NetworkDebug = 1;
        ClockFrame = UdpTestClockFrame;
        RaceFrameBase = UdpTestFrameBase;
        GameClock = 50000;
        race = CreateRaceObject();
        race->tick = 200;
        GameState = 2;
        UdpPosQueueCount = 0;
        GuestUdpContact = 0;
        JoinerState = JS_NONE;
    }
    void TearDown() override
    {
        for (SocketRecord &record : SocketTable) {
            record.Clear();
        }
        ConnectedSocketCount = 0;
        UdpSocket = NoNetSocket;
        NetworkingStarted = 0;
        UdpPosQueueCount = 0;
        GuestUdpContact = 0;
        JoinerState = JS_NONE;
        SocketLinks.sendScrutineering = nullptr;
        SocketLinks.answerHostQuery = nullptr;
        DeleteRaceObject();
        GameState = 1;
        NetworkDebug = 0;
        OwnConnIndex = 0;
        ClockFrame = 0;
        RaceFrameBase = 0;
        GameClock = savedClock;
        IsHost = savedHost;
        ResetSession(0, 0);
    }

    // A player of the connection; a remote car unless it drives here.
    void AddPlayer(uint8_t playerId, int connection, bool remote)
    {
        PlayerInfo info{};
        info.playerId = playerId;
        info.connection = static_cast<uint8_t>(connection);
        PlayerSlot *slot = race->AddSlot(info);
        ASSERT_NE(slot, nullptr);
        slot->car = new CarObject;
        slot->car->isRemote = remote ? 1 : 0;
    }
    PlayerSlot *Slot(uint8_t playerId)
    {
        int index = -1;
        return race->SlotByPlayerId(playerId, &index);
    }
    // The tag of the record the player's slot holds, or -1 when none.
    int PendingTag(uint8_t playerId)
    {
        PlayerSlot *slot = Slot(playerId);
        return slot != nullptr && slot->statePending ? slot->pendingState[3] : -1;
    }

    FakeNetwork net;
    RaceObject *race = nullptr;
    uint32_t savedClock = 0;
    int savedHost = 0;
};

// The host with three established guests on 127.0.0.1, connections 1 to 3,
// each with a TCP connection of its own. Their players' ids are no indexes
// of anything: 40, 7 and 200; the host drives player 11.
class UdpHostTest : public UdpRaceTest {
protected:
    static constexpr int GuestCount = 3;
    static constexpr uint8_t GuestPlayer[GuestCount] = {40, 7, 200};

    void SetUp() override
    {
        ResetSession(GuestCount + 1, 0);
        StartRace();
        IsHost = 1;
        NetworkingStarted = 1;
        AddPlayer(11, 0, false);
        for (int k = 0; k < GuestCount; ++k) {
            AddPlayer(GuestPlayer[k], k + 1, true);
        }
        NetError error = NetError::None;
        UdpSocket = net.OpenUdp(&error);
        ASSERT_TRUE(net.Bind(UdpSocket, {0, 0}, false, &error));
        ASSERT_TRUE(net.LocalAddress(UdpSocket, &hostAddress));
        NetAddress listenAddress;
        listener = session_test::OpenListener(net, &listenAddress);
        for (int k = 0; k < GuestCount; ++k) {
            peers[k] = net.ConnectPeer(listenAddress.port, {NetLoopbackIp, 0});
            NetAddress from;
            const NetSocket accepted = net.Accept(listener, &from, &error);
            ASSERT_NE(accepted, NoNetSocket);
            SocketRecord &record = SocketTable[k];
            record.Clear();
            record.socket = accepted;
            record.peer = from;
            record.connIndex = static_cast<uint8_t>(k + 1);
            record.sendEnabled = 1;
            record.udpAddress = {NetLoopbackIp, static_cast<uint16_t>(6001 + k)};
        }
        ConnectedSocketCount = GuestCount;
    }

    NetAddress GuestUdp(int k) const { return SocketTable[k].udpAddress; }
    void SendFrom(NetAddress from, const UdpBytes &bytes)
    {
        ASSERT_TRUE(net.SendDatagram(hostAddress, from, bytes.data(), static_cast<int>(bytes.size())));
    }
    // The datagrams the host sent to the address since the last look.
    std::vector<UdpBytes> ArrivedAt(NetAddress to)
    {
        std::vector<UdpBytes> all;
        for (FakeNetwork::Datagram &d : net.TakeSentDatagrams(to)) {
            EXPECT_EQ(d.from.port, hostAddress.port);
            all.push_back(d.bytes);
        }
        return all;
    }

    NetAddress hostAddress;
    NetSocket listener = NoNetSocket;
    FakeNetwork::Peer peers[GuestCount] = {};
};

TEST_F(UdpHostTest, OnlyWholeDatagramsOfTheThreeSizesAreTaken)
{
    static std::vector<NetAddress> scrutineered;
    static std::vector<UdpBytes> queries;
    scrutineered.clear();
    queries.clear();
    SocketLinks.sendScrutineering = [](NetAddress from) { scrutineered.push_back(from); };
    SocketLinks.answerHostQuery = [](NetAddress from, const uint8_t *bytes, int n) {
        EXPECT_EQ(from.port, 6001);
        queries.emplace_back(bytes, bytes + n);
    };
    const UdpBytes record = PositionOf(GuestPlayer[0], 1, 1);
    UdpBytes longer = Joined({record, record, record, record, record});  // 340 bytes
    // Every size but 4, 12 and 68: a record's first bytes or a longer run.
    for (int n : {0, 1, 3, 5, 11, 13, 67, 69, 136, 204, 255, 256, 300}) {
        SCOPED_TRACE(n);
        SendFrom(GuestUdp(0), UdpBytes(longer.begin(), longer.begin() + n));
        PollUdpSocket();
        EXPECT_EQ(PendingTag(GuestPlayer[0]), -1);
    }
    // A cut datagram is ignored even when the cut length would do.
    ReceiveHostUdp(record.data(), 68, true, GuestUdp(0));
    EXPECT_EQ(PendingTag(GuestPlayer[0]), -1);
    EXPECT_EQ(UdpPosQueueCount, 0);
    EXPECT_TRUE(net.TakeAllSentDatagrams().empty());

    // The contact datagram counts only while a joiner waits for it; host
    // queries start {12, 2}.
    const UdpBytes contact(GameCodeText, GameCodeText + 4);
    SendFrom(GuestUdp(0), contact);
    PollUdpSocket();
    JoinerState = 1;
    SendFrom({NetLoopbackIp, 7000}, {'K', 'Z', 'W', 0});
    SendFrom({NetLoopbackIp, 7001}, contact);
    UdpBytes query(12, 0);
    query[0] = 12;
    query[1] = 3;
    SendFrom(GuestUdp(0), query);
    query[1] = 2;
    SendFrom(GuestUdp(0), query);
    PollUdpSocket();
    ASSERT_EQ(scrutineered.size(), 1u);
    EXPECT_EQ(scrutineered[0], (NetAddress{NetLoopbackIp, 7001}));
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0], query);
    // Until the handshake registers its handlers both are passed over.
    SocketLinks.sendScrutineering = nullptr;
    SocketLinks.answerHostQuery = nullptr;
    SendFrom({NetLoopbackIp, 7001}, contact);
    SendFrom(GuestUdp(0), query);
    PollUdpSocket();
    EXPECT_EQ(scrutineered.size(), 1u);
}

// Each case: one record from guest 0's UDP address (or another), applied
// and relayed to the other two, or neither.
TEST_F(UdpHostTest, ARecordIsTakenOnlyWhileRacingFromAKnownGuestAndYoungerThanFiftyFrames)
{
    struct Case {
        const char *what;
        int gameState;
        uint32_t clockFrame;
        uint16_t frame;   // the record's frame
        uint32_t fromIp;  // 0: guest 0's
        bool taken;
    };
    const Case cases[] = {
        {"age 49", 2, 1000, 951, 0, true},
        {"age 50", 2, 1000, 950, 0, false},
        {"age 0", 2, 1000, 1000, 0, true},
        {"five frames ahead", 2, 1000, 1005, 0, true},
        {"not racing", 1, 1000, 990, 0, false},
        {"an address no guest has", 2, 1000, 990, 0x0a000001u, false},
        // Ages are 16-bit distances: frame 65535 is one frame before 65536.
        {"age 1 across the wrap", 2, 65536, 65535, 0, true},
        {"age 49 across the wrap", 2, 65536 + 20, 65507, 0, true},
        {"age 61 across the wrap", 2, 65536 + 20, 65495, 0, false},
        {"age 10 after the wrap", 2, 65536 + 20, 10, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Slot(GuestPlayer[0])->statePending = 0;
        GameState = c.gameState;
        ClockFrame = c.clockFrame;
        UdpBytes record = PositionOf(GuestPlayer[0], 0, 9);
        record[0] = static_cast<uint8_t>(c.frame);
        record[1] = static_cast<uint8_t>(c.frame >> 8);
        NetAddress from = GuestUdp(0);
        if (c.fromIp != 0) {
            from.ip = c.fromIp;
        }
        SendFrom(from, record);
        PollUdpSocket();
        const int age = static_cast<int16_t>(static_cast<uint16_t>(c.clockFrame - c.frame));
        if (c.taken) {
            EXPECT_EQ(PendingTag(GuestPlayer[0]), 9);
            EXPECT_EQ(Slot(GuestPlayer[0])->pendingTick, static_cast<int>(c.clockFrame - UdpTestFrameBase) - age);
            EXPECT_EQ(ArrivedAt(GuestUdp(1)), std::vector<UdpBytes>{record});
            EXPECT_EQ(ArrivedAt(GuestUdp(2)), std::vector<UdpBytes>{record});
        } else {
            EXPECT_EQ(PendingTag(GuestPlayer[0]), -1);
        }
        // Never back to the sender.
        EXPECT_TRUE(net.TakeAllSentDatagrams().empty());
        EXPECT_EQ(UdpPosQueueCount, 0);
    }
}

TEST_F(UdpHostTest, TheRelayKeepsAPlayersLastRecordAndTakesThreeAFrame)
{
    // The same player twice before a flush: the second replaces the first.
    const UdpBytes first = PositionOf(GuestPlayer[0], 3, 1);
    const UdpBytes second = PositionOf(GuestPlayer[0], 2, 2);
    SendFrom(GuestUdp(0), first);
    SendFrom(GuestUdp(0), second);
    PollUdpSocket();
    EXPECT_EQ(PendingTag(GuestPlayer[0]), 2);
    EXPECT_EQ(ArrivedAt(GuestUdp(1)), std::vector<UdpBytes>{second});
    EXPECT_EQ(ArrivedAt(GuestUdp(2)), std::vector<UdpBytes>{second});
    EXPECT_TRUE(ArrivedAt(GuestUdp(0)).empty());

    // Three players fill the queue; the fourth datagram waits in the socket
    // for the next frame. Each guest gets the others' records in one
    // datagram, in the order they came.
    const UdpBytes a = PositionOf(GuestPlayer[0], 1, 3);
    const UdpBytes b = PositionOf(GuestPlayer[1], 1, 4);
    const UdpBytes c = PositionOf(GuestPlayer[2], 1, 5);
    const UdpBytes d = PositionOf(GuestPlayer[0], 0, 6);
    SendFrom(GuestUdp(0), a);
    SendFrom(GuestUdp(1), b);
    SendFrom(GuestUdp(2), c);
    SendFrom(GuestUdp(0), d);
    PollUdpSocket();
    EXPECT_EQ(ArrivedAt(GuestUdp(0)), std::vector<UdpBytes>{Joined({b, c})});
    EXPECT_EQ(ArrivedAt(GuestUdp(1)), std::vector<UdpBytes>{Joined({a, c})});
    EXPECT_EQ(ArrivedAt(GuestUdp(2)), std::vector<UdpBytes>{Joined({a, b})});
    EXPECT_EQ(PendingTag(GuestPlayer[0]), 3);
    PollUdpSocket();
    EXPECT_EQ(PendingTag(GuestPlayer[0]), 6);
    EXPECT_TRUE(ArrivedAt(GuestUdp(0)).empty());
    EXPECT_EQ(ArrivedAt(GuestUdp(1)), std::vector<UdpBytes>{d});
    EXPECT_EQ(ArrivedAt(GuestUdp(2)), std::vector<UdpBytes>{d});
}

// A guest that asked for positions over TCP gets them as a timing frame;
// a closing guest and the joiner being admitted get nothing.
TEST_F(UdpHostTest, RelayAndOwnRecordsGoByTcpToWhoAskedAndNotToTheClosingOrTheJoiner)
{
    SocketTable[1].positionsOverTcp = 1;
    const UdpBytes a = PositionOf(GuestPlayer[0], 1, 3);
    const UdpBytes c = PositionOf(GuestPlayer[2], 1, 5);
    SendFrom(GuestUdp(0), a);
    SendFrom(GuestUdp(2), c);
    PollUdpSocket();
    EXPECT_TRUE(ArrivedAt(GuestUdp(1)).empty());
    EXPECT_EQ(net.TakePeerReceived(peers[1]), Joined({{137, 3}, a, c}));
    EXPECT_EQ(ArrivedAt(GuestUdp(0)), std::vector<UdpBytes>{c});
    EXPECT_EQ(ArrivedAt(GuestUdp(2)), std::vector<UdpBytes>{a});

    // The host's own car's record, the same way to every established guest.
    const UdpBytes own = PositionOf(11, 0, 8);
    SendPositionRecord(own.data(), 68);
    EXPECT_EQ(ArrivedAt(GuestUdp(0)), std::vector<UdpBytes>{own});
    EXPECT_EQ(ArrivedAt(GuestUdp(2)), std::vector<UdpBytes>{own});
    EXPECT_EQ(net.TakePeerReceived(peers[1]), Joined({{69, 3}, own}));

    SocketTable[0].closing = 1;
    JoinerState = 2;  // guest 2 is the joiner being admitted
    SendPositionRecord(own.data(), 68);
    EXPECT_EQ(net.TakePeerReceived(peers[1]), Joined({{69, 3}, own}));
    EXPECT_TRUE(net.TakeAllSentDatagrams().empty());

    // Nothing while networking is not started.
    SocketTable[0].closing = 0;
    JoinerState = JS_NONE;
    NetworkingStarted = 0;
    SendPositionRecord(own.data(), 68);
    EXPECT_TRUE(net.TakeAllSentDatagrams().empty());
    EXPECT_TRUE(net.TakePeerReceived(peers[1]).empty());
}

// Guests behind one address (one machine, one router): a datagram counts
// for a connection only when it names that connection's own player, and a
// new port is learnt only when no other connection has the address.
TEST_F(UdpHostTest, AGuestSharingAnAddressCannotSpeakForAnotherOrTakeItsRelay)
{
    const NetAddress firstUdp = GuestUdp(0);
    // The second guest sends the first's player from its own port, then
    // from a new one.
    const UdpBytes forged = PositionOf(GuestPlayer[0], 1, 66);
    SendFrom(GuestUdp(1), forged);
    PollUdpSocket();
    SendFrom({NetLoopbackIp, 7100}, forged);
    PollUdpSocket();
    EXPECT_EQ(PendingTag(GuestPlayer[0]), -1);
    EXPECT_TRUE(net.TakeAllSentDatagrams().empty());
    EXPECT_EQ(SocketTable[0].udpAddress, firstUdp);
    EXPECT_TRUE(AnyMessageHas("No guest found for packet with unknown ephemeral port"));
    EXPECT_FALSE(AnyMessageHas("Found guest"));

    // The first guest's own records are still taken, and the relay to it
    // still goes to its own port.
    const UdpBytes real = PositionOf(GuestPlayer[0], 1, 1);
    SendFrom(firstUdp, real);
    PollUdpSocket();
    EXPECT_EQ(PendingTag(GuestPlayer[0]), 1);
    EXPECT_EQ(ArrivedAt(GuestUdp(1)), std::vector<UdpBytes>{real});
    const UdpBytes third = PositionOf(GuestPlayer[2], 1, 3);
    SendFrom(GuestUdp(2), third);
    PollUdpSocket();
    EXPECT_EQ(ArrivedAt(firstUdp), std::vector<UdpBytes>{third});
    EXPECT_TRUE(ArrivedAt({NetLoopbackIp, 7100}).empty());
}

TEST_F(UdpHostTest, ANewPortIsLearntOnlyForTheOneConnectionOfItsAddress)
{
    // The third guest alone on 10.0.0.3 (its router gave it a new port).
    const uint32_t ownIp = 0x0a000003u;
    SocketTable[2].peer.ip = ownIp;
    SocketTable[2].udpAddress = {ownIp, 6003};
    // Another connection's player from a new port of that address: dropped.
    SendFrom({ownIp, 9000}, PositionOf(GuestPlayer[1], 1, 2));
    PollUdpSocket();
    EXPECT_EQ(PendingTag(GuestPlayer[1]), -1);
    EXPECT_EQ(SocketTable[2].udpAddress, (NetAddress{ownIp, 6003}));
    EXPECT_TRUE(AnyMessageHas("No guest found for packet with unknown ephemeral port"));
    // An address no connection has: dropped without a word.
    ClearMessageLines();
    SendFrom({0x0a000009u, 6003}, PositionOf(GuestPlayer[2], 1, 4));
    PollUdpSocket();
    EXPECT_EQ(PendingTag(GuestPlayer[2]), -1);
    EXPECT_EQ(MessageLineCount, 0);
    // Its own player from the new port: learnt, applied, relayed, and the
    // relay to it goes to the new port from now on.
    const UdpBytes own = PositionOf(GuestPlayer[2], 1, 5);
    SendFrom({ownIp, 9000}, own);
    PollUdpSocket();
    EXPECT_TRUE(AnyMessageHas("Found guest for packet with unknown ephemeral port"));
    EXPECT_EQ(PendingTag(GuestPlayer[2]), 5);
    EXPECT_EQ(SocketTable[2].udpAddress, (NetAddress{ownIp, 9000}));
    EXPECT_EQ(ArrivedAt(GuestUdp(0)), std::vector<UdpBytes>{own});
    const UdpBytes first = PositionOf(GuestPlayer[0], 1, 6);
    SendFrom(GuestUdp(0), first);
    PollUdpSocket();
    EXPECT_EQ(ArrivedAt({ownIp, 9000}), std::vector<UdpBytes>{first});
    EXPECT_TRUE(ArrivedAt({ownIp, 6003}).empty());
}

// A guest (connection 1, driving player 3) in touch with the host at
// 127.0.0.1:63392; the host's player 5 and another guest's player 9.
class UdpGuestTest : public UdpRaceTest {
protected:
    void SetUp() override
    {
        ResetSession(3, 1);
        StartRace();
        IsHost = 0;
        NetworkingStarted = 1;
        AddPlayer(5, 0, true);
        AddPlayer(3, 1, false);
        AddPlayer(9, 2, true);
        NetError error = NetError::None;
        UdpSocket = net.OpenUdp(&error);
        ASSERT_TRUE(net.Bind(UdpSocket, {0, 0}, false, &error));
        ASSERT_TRUE(net.LocalAddress(UdpSocket, &ownAddress));
        ASSERT_TRUE(net.ConnectUdp(UdpSocket, host, &error));
    }
    void FromHost(const UdpBytes &bytes)
    {
        ASSERT_TRUE(net.SendDatagram(ownAddress, host, bytes.data(), static_cast<int>(bytes.size())));
    }

    const NetAddress host{NetLoopbackIp, 63392};
    NetAddress ownAddress;
};

TEST_F(UdpGuestTest, RecordsYoungerThanAHundredFramesAreTakenNewerOnesToo)
{
    struct Case {
        const char *what;
        uint32_t clockFrame;
        int age;
        bool taken;
    };
    const Case cases[] = {
        {"age 99", 1000, 99, true},
        {"age 100", 1000, 100, false},
        {"age -5", 1000, -5, true},
        {"age 99 across the wrap", 65536 + 3, 99, true},
        {"age 103 across the wrap", 65536 + 3, 103, false},
        {"age -1 across the wrap", 65535, -1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Slot(5)->statePending = 0;
        ClockFrame = c.clockFrame;
        FromHost(PositionOf(5, c.age, 1));
        PollUdpSocket();
        EXPECT_EQ(PendingTag(5), c.taken ? 1 : -1);
        if (c.taken) {
            EXPECT_EQ(Slot(5)->pendingTick, static_cast<int>(c.clockFrame - UdpTestFrameBase) - c.age);
        }
    }
}

TEST_F(UdpGuestTest, DatagramsOfOneToThreeRecordsAreAppliedRecordByRecord)
{
    // Two records in one datagram; a cut one and odd sizes change nothing.
    FromHost(Joined({PositionOf(5, 2, 1), PositionOf(9, 2, 2)}));
    PollUdpSocket();
    EXPECT_EQ(PendingTag(5), 1);
    EXPECT_EQ(PendingTag(9), 2);
    const UdpBytes four = Joined({PositionOf(5, 1, 3), PositionOf(9, 1, 3), PositionOf(5, 1, 3), PositionOf(9, 1, 3)});
    for (int n : {0, 67, 69, 137, 203, 205, 256, 272}) {
        SCOPED_TRACE(n);
        FromHost(UdpBytes(four.begin(), four.begin() + n));
        PollUdpSocket();
        EXPECT_EQ(PendingTag(5), 1);
        EXPECT_EQ(PendingTag(9), 2);
    }
    ReceiveGuestUdp(four.data(), 204, true);
    EXPECT_EQ(PendingTag(5), 1);
    // Not while the race is not running.
    GameState = 1;
    FromHost(PositionOf(9, 0, 4));
    PollUdpSocket();
    GameState = 2;
    EXPECT_EQ(PendingTag(9), 2);
    EXPECT_EQ(CountPosPackets(204), 3);
    EXPECT_EQ(CountPosPackets(205), 0);
}

TEST_F(UdpGuestTest, ATimingFrameTakesRecordsOfAgeZeroToNinetyNine)
{
    const int ages[] = {-1, 0, 99, 100};
    const bool taken[] = {false, true, true, false};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(ages[i]);
        Slot(9)->statePending = 0;
        ClockFrame = 65536 + 10 * static_cast<uint32_t>(i);
        const UdpBytes records = Joined({PositionOf(9, ages[i], 7), PositionOf(5, 0, 7)});
        ReceiveTcpPositions(records.data(), static_cast<int>(records.size()));
        EXPECT_EQ(PendingTag(9), taken[i] ? 7 : -1);
    }
    // The host never takes positions from a timing frame.
    Slot(9)->statePending = 0;
    IsHost = 1;
    const UdpBytes record = PositionOf(9, 0, 8);
    ReceiveTcpPositions(record.data(), 68);
    EXPECT_EQ(PendingTag(9), -1);
}

TEST_F(UdpGuestTest, ContactAndTheEmptyDatagramThatKeepsItOpen)
{
    // An ICMP refusal on the connected socket changes nothing.
    net.RefuseUdp(UdpSocket);
    FromHost(PositionOf(5, 1, 1));
    PollUdpSocket();
    EXPECT_NE(UdpSocket, NoNetSocket);
    EXPECT_EQ(GuestUdpContact, 0);
    EXPECT_EQ(PendingTag(5), 1);
    // Without contact nothing is sent, however long the silence.
    GuestLastUdpSend = 0;
    PollUdpSocket();
    EXPECT_TRUE(net.TakeAllSentDatagrams().empty());
    // The host's contact datagram.
    FromHost(UdpBytes(GameCodeText, GameCodeText + 4));
    GuestLastUdpSend = GameClock;
    PollUdpSocket();
    EXPECT_EQ(GuestUdpContact, 1);
    GameClock += 2000;
    PollUdpSocket();
    EXPECT_TRUE(net.TakeAllSentDatagrams().empty());
    GameClock += 1;
    PollUdpSocket();
    const std::vector<FakeNetwork::Datagram> sent = net.TakeAllSentDatagrams();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].to, host);
    EXPECT_TRUE(sent[0].bytes.empty());
    EXPECT_EQ(GuestLastUdpSend, GameClock);
    PollUdpSocket();
    EXPECT_TRUE(net.TakeAllSentDatagrams().empty());

    // The guest's own car's record goes to the host.
    const UdpBytes own = PositionOf(3, 0, 2);
    SendPositionRecord(own.data(), 68);
    const std::vector<FakeNetwork::Datagram> records = net.TakeAllSentDatagrams();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].to, host);
    EXPECT_EQ(records[0].bytes, own);
}

}  // namespace
