// The host's side of a joiner's way in: the session state block by block on
// each MP_READY_FOR_STATE, the one MP_NEW_USER_REQUEST after the last block
// and its refusals, on a host of the scripted network whose joiner is a
// test peer.
#include "net/joiner_packets.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/car_handicaps.h"
#include "core/colour.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "fake_network.h"
#include "message_probe.h"
#include "net/conn_frames.h"
#include "net/game_batch.h"
#include "net/net_session.h"
#include "net/position_packets.h"
#include "net/session_packets.h"
#include "net/socket_layer.h"
#include "net/track_change.h"
#include "race/game_state.h"
#include "race/mpr_file.h"
#include "race/position_packets.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "race/session_clock.h"
#include "race/session_links.h"
#include "session_test_helpers.h"
#include "ui/message_lines.h"
#include "vehicle/car_object.h"
#include "world/layout.h"
#include "world/world.h"

namespace {

using session_test::Bytes;
using session_test::QueuedPackets;
using session_test::SplitStream;

// The types of the frames, in order.
Bytes TypesOf(const std::vector<Bytes> &frames)
{
    Bytes types;
    for (const Bytes &frame : frames) {
        types.push_back(frame.empty() ? 0 : frame[0]);
    }
    return types;
}

uint32_t U32At(const Bytes &b, size_t at)
{
    return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) | static_cast<uint32_t>(b[at + 3]) << 24;
}

// A host with two guests (ucids 1 and 2) and a joiner whose admitted
// message went out (JoinerState 3, its send gate closed), on a loaded world
// with a race object, the joiner's packets and the replay's network entries
// registered.
class JoinerPacketsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedRaceLinks = RaceLinks;
        savedMprLinks = MprLinks;
        savedFrameLinks = ConnFrameLinks;
        savedSessionLinks = SessionLinks;
        savedClock = GameClock;
        savedHost = IsHost;
        savedOnline = OnlineFlag;
        savedDebug = NetworkDebug;
        savedGameState = GameState;
        savedMaster = ConnToMaster;
        savedRate = PositionPacketRate;
        savedKind = RaceKind;
        RaceLinks.printMessage = [](const char *text, int) { PrintMessage(text, &MessageColours[ColourLightGrey]); };
        InstallMprNetLinks();
        InstallJoinerPackets();
        GameClock = 900000;
        IsHost = 1;
        OnlineFlag = 1;
        NetworkDebug = 1;
        GameState = 1;
        ConnToMaster = 0;
        TrackLoadingState = 0;
        TrackChangingFlag = 0;
        LayoutCircles.count = 0;
        ClearRaceHandicaps();
        ClearMessageLines();
        for (MessageLine &line : MessageHistory) {
            line = MessageLine{};
        }
        world = WorldCreate();
        CurrentWorld = world;
        race = CreateRaceObject();
        listener = session_test::OpenListener(net, &listenAddress);
        ResetSession(3, 0);
        // Ids other tests used lately are not held back here.
        std::memset(RecentIds, 0, sizeof(RecentIds));
        std::strcpy(ConnTable[0].name, "Host");
        for (int k = 1; k <= 2; ++k) {
            ConnTable[k].ucid = static_cast<uint8_t>(k);
            std::snprintf(ConnTable[k].name, sizeof(ConnTable[k].name), "Guest %d", k);
            session_test::AddConnectedSocket(net, listener, listenAddress.port, k);
        }
        joiner = session_test::AddConnectedSocket(net, listener, listenAddress.port, 3);
        SocketRecord &record = Joiner();
        record.sendEnabled = 0;
        record.stamp = 1;
        record.masterUserId = 5150;
        std::strcpy(record.userName, "joiner_user");
        JoinerState = 3;
        ResetJoinSendStep();
    }
    void TearDown() override
    {
        StopMprRecording();
        session_test::CloseAllSockets();
        net.Close(listener);
        JoinerState = JS_NONE;
        ResetJoinSendStep();
        DeleteRaceObject();
        CurrentWorld = nullptr;
        WorldDestroy(world);
        LayoutCircles.count = 0;
        TrackLoadingState = 0;
        TrackChangingFlag = 0;
        ClearRaceHandicaps();
        ResetSession(0, 0);
        RaceLinks = savedRaceLinks;
        MprLinks = savedMprLinks;
        ConnFrameLinks = savedFrameLinks;
        SessionLinks = savedSessionLinks;
        GameClock = savedClock;
        IsHost = savedHost;
        OnlineFlag = savedOnline;
        NetworkDebug = savedDebug;
        GameState = savedGameState;
        ConnToMaster = savedMaster;
        PositionPacketRate = savedRate;
        RaceKind = savedKind;
        ClearMessageLines();
    }

    static SocketRecord &Joiner() { return SocketTable[2]; }

    // A reliable packet of the joiner as the socket poll hands it on.
    static void FromJoiner(const Bytes &packet)
    {
        Bytes frame = {MP_RELIABLE};
        frame.insert(frame.end(), packet.begin(), packet.end());
        HandleConnFrame(ConnCount, static_cast<int>(frame.size()), frame.data());
    }
    // One MP_READY_FOR_STATE: the frames the joiner got for it.
    std::vector<Bytes> Ready()
    {
        FromJoiner({MP_READY_FOR_STATE, 0, 0, 0});
        return SplitStream(net.TakePeerReceived(joiner));
    }
    // Asks until the final block is out.
    void TakeWholeState()
    {
        for (int k = 0; k < 100 && JoinSendStep() != JoinStepDone; ++k) {
            Ready();
        }
        ASSERT_EQ(JoinSendStep(), JoinStepDone);
    }
    // {24, ucid, 0, 0, name (32 bytes)}.
    static Bytes Request(int ucid, const char *name)
    {
        Bytes request(NewUserRequestSize, 0);
        request[0] = MP_NEW_USER_REQUEST;
        request[1] = static_cast<uint8_t>(ucid);
        std::memcpy(&request[NewUserRequestNameAt], name, std::strlen(name));
        return request;
    }
    PlayerSlot *AddPlayer(uint8_t id, bool withCar)
    {
        PlayerInfo info{};
        std::snprintf(info.name, sizeof(info.name), "Driver %d", id);
        info.playerId = id;
        // At most three drivers to a connection online.
        info.connection = static_cast<uint8_t>(id % 3);
        PlayerSlot *slot = race->AddSlot(info);
        EXPECT_NE(slot, nullptr);
        if (slot != nullptr && withCar) {
            slot->car = new CarObject;
        }
        return slot;
    }

    FakeNetwork net;
    NetSocket listener = NoNetSocket;
    NetAddress listenAddress{};
    FakeNetwork::Peer joiner = FakeNetwork::NoPeer;
    World *world = nullptr;
    RaceObject *race = nullptr;
    RaceLinkServices savedRaceLinks{};
    MprLinkServices savedMprLinks{};
    ConnFrameLinkSet savedFrameLinks{};
    SessionLinkServices savedSessionLinks{};
    uint32_t savedClock = 0;
    int savedHost = 0;
    int savedOnline = 0;
    int savedDebug = 0;
    int savedGameState = 0;
    int savedMaster = 0;
    int savedRate = 0;
    int savedKind = 0;
};

// No layout, players or results: the first request gets the final block,
// whose session record carries the joiner's admin byte, the run lag, the
// result-check frame and the handicaps; a further request gets nothing.
TEST_F(JoinerPacketsTest, AnEmptySessionGetsTheFinalBlockAtOnce)
{
    Joiner().adminFlag = 1;
    race->countdownSeconds = 6;
    race->qualifyMinutes = 10;
    race->raceLength = 3;
    race->wind = 1;
    race->resultsDueFrame = 0x01020304u;
    RaceKind = 1;
    PositionPacketRate = 8;
    RunLag = 30;
    RaceHandicaps.pairs[3][0] = 25;
    RaceHandicaps.pairs[3][1] = 15;

    const std::vector<Bytes> frames = Ready();

    EXPECT_EQ(TypesOf(frames), (Bytes{MprConnRecord, MprConnRecord, MprConnRecord, MprSessionRecord}));
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[1][1], 1);
    EXPECT_STREQ(reinterpret_cast<const char *>(&frames[2][4]), "Guest 2");
    const Bytes &session = frames[3];
    ASSERT_EQ(session.size(), static_cast<size_t>(MprSessionRecordSize));
    EXPECT_EQ(session[1], 3);  // ids 0..2 belong to the connections
    EXPECT_EQ(Bytes(session.begin() + 2, session.begin() + 10), (Bytes{6, 10, 3, 1, 1, 8, 30, 1}));
    EXPECT_EQ(session[10] | session[11], 0);
    EXPECT_EQ(U32At(session, 12), 0x01020304u);
    EXPECT_EQ(std::memcmp(&session[MprSessionHandicapsAt], &RaceHandicaps, HandicapBlockSize), 0);
    EXPECT_EQ(session[MprSessionHandicapsAt + 6], 25);
    // The gate was raised for the block only; the time-out starts anew.
    EXPECT_EQ(Joiner().sendEnabled, 0);
    EXPECT_EQ(Joiner().stamp, GameClock);
    EXPECT_EQ(JoinSendStep(), JoinStepDone);

    EXPECT_TRUE(Ready().empty());
}

// Each request gets one block: the layout 16 + 1, each player's records
// (car info, wear and damage only with a car), all results, then the
// connections, ceil(9 / 8) race-state records and the session record. A
// replay that starts recording in the middle leaves the joiner's place.
TEST_F(JoinerPacketsTest, EachRequestGetsOneBlockInOrder)
{
    LayoutCircles.count = 17;
    for (int i = 0; i < 17; ++i) {
        LayoutCircles.records[i] = LayoutRecord{};
        LayoutCircles.records[i].x = static_cast<int16_t>(100 + i);
    }
    for (uint8_t id = 1; id <= 9; ++id) {
        AddPlayer(static_cast<uint8_t>(10 + id), id == 1 || id == 9);
    }
    CarObject *first = race->slots[0].car;
    first->damageCount = 1;
    first->damageRecords[0][0] = 3;
    race->resultCount = 2;
    race->results[0].playerId = 11;
    race->results[1].playerId = 12;
    SessionFrameCount = 1234;

    EXPECT_EQ(SessionLinks.peerAwaitsLayout(), 1);
    const std::vector<Bytes> layout1 = Ready();
    ASSERT_EQ(layout1.size(), 1u);
    EXPECT_EQ(Bytes(layout1[0].begin(), layout1[0].begin() + 3), (Bytes{MprLayoutRecord, 16, 0}));
    EXPECT_EQ(SessionLinks.peerAwaitsLayout(), 1);
    const std::vector<Bytes> layout2 = Ready();
    ASSERT_EQ(layout2.size(), 1u);
    EXPECT_EQ(Bytes(layout2[0].begin(), layout2[0].begin() + 3), (Bytes{MprLayoutRecord, 1, 1}));
    EXPECT_EQ(LayoutRecordFromBytes(&layout2[0][4]).x, 116);
    EXPECT_EQ(SessionLinks.peerAwaitsLayout(), 0);

    const std::vector<Bytes> player1 = Ready();
    EXPECT_EQ(TypesOf(player1), (Bytes{4, 5, 2, MprDamageRecord}));
    ASSERT_EQ(player1.size(), 4u);
    // The car info's check word: a fresh random step over the session frame.
    EXPECT_EQ(U32At(player1[1], 4) & 0xffffu, 1234u);
    EXPECT_EQ(U32At(player1[1], 4) >> 16, FrameRandom);
    EXPECT_EQ(player1[3][1], 11);
    EXPECT_EQ(player1[3][4], 3);

    // A replay recorded now writes the whole state and leaves the joiner's
    // transfer where it was.
    std::filesystem::create_directories("data/mpr");
    StartMprRecording(0);
    StopMprRecording();
    for (int k = 2; k <= 8; ++k) {
        const std::vector<Bytes> player = Ready();
        EXPECT_EQ(TypesOf(player), Bytes{4}) << k;
        ASSERT_FALSE(player.empty());
        EXPECT_EQ(player[0][4 + 37], 10 + k);  // the player id in the record
    }
    EXPECT_EQ(TypesOf(Ready()), (Bytes{4, 5, 2}));
    const std::vector<Bytes> results = Ready();
    EXPECT_EQ(TypesOf(results), (Bytes{MprResultRecord, MprResultRecord}));
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0][1], 0);
    EXPECT_EQ(results[1][1], 1);
    const std::vector<Bytes> last = Ready();
    EXPECT_EQ(TypesOf(last),
              (Bytes{MprConnRecord, MprConnRecord, MprConnRecord, MprResyncRecord, MprResyncRecord, MprSessionRecord}));
    ASSERT_EQ(last.size(), 6u);
    EXPECT_EQ(last[3][1], 0);
    EXPECT_EQ(last[4][1], 8);
    EXPECT_TRUE(Ready().empty());
}

// The id offered is the smallest that neither a player nor a connection
// holds.
TEST_F(JoinerPacketsTest, TheOfferedIdIsTheSmallestFreeOverPlayersAndConnections)
{
    ConnTable[2].ucid = 4;
    AddPlayer(2, false);
    AddPlayer(3, false);
    AddPlayer(6, false);
    std::vector<Bytes> frames;
    for (int k = 0; k < 10 && JoinSendStep() != JoinStepDone; ++k) {
        frames = Ready();
    }
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back()[0], MprSessionRecord);
    EXPECT_EQ(frames.back()[1], 5);
}

// After the last block the request becomes MP_NEW_USER to everybody (the
// name cut to 23 characters, the joiner's admin byte and user name); a
// request before the last block, or a second one, queues nothing.
TEST_F(JoinerPacketsTest, OneRequestAfterTheLastBlockIsAnnounced)
{
    Joiner().adminFlag = 1;
    AddPlayer(5, false);
    Ready();
    FromJoiner(Request(3, "Early"));
    EXPECT_TRUE(QueuedPackets().empty());
    EXPECT_TRUE(MessageLineShown("New user request out of turn"));
    TakeWholeState();

    FromJoiner(Request(3, "A name of thirty-one characters"));

    const std::vector<Bytes> queued = QueuedPackets();
    ASSERT_EQ(queued.size(), 1u);
    const Bytes &packet = queued[0];
    ASSERT_EQ(packet.size(), static_cast<size_t>(NewUserPacketSize));
    EXPECT_EQ(Bytes(packet.begin(), packet.begin() + 4), (Bytes{MP_NEW_USER, 3, 1, 0}));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&packet[NewUserNameAt])), "A name of thirty-one ch");
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&packet[NewUserUserNameAt])), "joiner_user");
    EXPECT_EQ(JoinerState, JS_PROTECTED);
    EXPECT_EQ(Joiner().phase, 0);
    EXPECT_TRUE(MessageLineShown("Sent new user packet"));

    // The joiner asks again: a second connection without a socket would
    // stall every program.
    FromJoiner(Request(3, "Again"));
    EXPECT_EQ(QueuedPackets().size(), 1u);
    EXPECT_TRUE(net.TakePeerReceived(joiner).empty());
    EXPECT_EQ(Joiner().closing, 0);
}

// Each refusal goes to the joiner as a text with the close flag, is shown
// in salmon and closes the joiner; nothing is queued.
TEST_F(JoinerPacketsTest, RefusedRequestsGetTheirTextAndCloseTheJoiner)
{
    struct Case {
        const char *what;
        void (*apply)(World *world);
        int ucid;
        const char *name;
        const char *text;  // null: taken
    };
    const Case cases[] = {
        {"taken", [](World *) {}, 3, "Newcomer", nullptr},
        {"the track loading", [](World *) { TrackLoadingState = 1; }, 3, "Newcomer", "Host is loading track"},
        {"the track changing", [](World *) { TrackChangingFlag = 1; }, 3, "Newcomer", "Host is loading track"},
        {"a connection leaving", [](World *) { ConnTable[1].leaving = 1; }, 3, "Newcomer",
         "A guest is disconnecting"},
        {"the track not ready", [](World *w) { w->loadState = LoadStateGraphics; }, 3, "Newcomer",
         "A race is starting"},
        {"use_master without an id", [](World *) {
             ConnToMaster = 1;
             SocketTable[2].masterUserId = 0;
         },
         3, "Newcomer", "Unknown error"},
        {"use_master without a user name", [](World *) {
             ConnToMaster = 1;
             SocketTable[2].userName[0] = 0;
         },
         3, "Newcomer", "Unknown error"},
        {"a name another connection uses", [](World *) {}, 3, "GUEST 1", "Name is already used"},
        {"that name in colours", [](World *) { std::strcpy(ConnTable[1].name, "^1Gu^3est 1"); }, 3, "Guest 1",
         "Name is already used"},
        {"ucid 0", [](World *) {}, 0, "Newcomer", "Name is already used"},
        {"a ucid in use", [](World *) {}, 2, "Newcomer", "Name is already used"},
        {"use_master: names are not compared", [](World *) { ConnToMaster = 1; }, 3, "Guest 1", nullptr},
        {"use_master: a ucid in use still is", [](World *) { ConnToMaster = 1; }, 1, "Newcomer",
         "Name is already used"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        TakeWholeState();
        net.TakePeerReceived(joiner);
        c.apply(world);

        FromJoiner(Request(c.ucid, c.name));

        const std::vector<Bytes> got = SplitStream(net.TakePeerReceived(joiner));
        if (c.text == nullptr) {
            EXPECT_EQ(QueuedPackets().size(), 1u);
            EXPECT_TRUE(got.empty());
            EXPECT_EQ(Joiner().closing, 0);
            EXPECT_EQ(JoinerState, JS_PROTECTED);
            continue;
        }
        EXPECT_TRUE(QueuedPackets().empty());
        ASSERT_EQ(got.size(), 1u);
        const Bytes &frame = got[0];
        ASSERT_EQ(frame.size(), static_cast<size_t>(1 + MessagePacketSize));
        EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 5), (Bytes{MP_RELIABLE, MP_MESSAGE, 0, 1, 0}));
        EXPECT_STREQ(reinterpret_cast<const char *>(&frame[1 + MessageTextAt]), c.text);
        EXPECT_EQ(frame.back(), 0);
        EXPECT_EQ(Joiner().closing, 1);
        EXPECT_EQ(Joiner().sendEnabled, 0);
        EXPECT_EQ(JoinerState, 3);
        bool salmon = false;
        for (int i = 0; i < MessageLineCount; ++i) {
            salmon |= std::strstr(MessageLines[i].Text, c.text) != nullptr &&
                      MessageLines[i].Colour == &MessageColours[ColourSalmon];
        }
        EXPECT_TRUE(salmon);
        // A closing joiner is heard no more.
        FromJoiner(Request(3, "Newcomer"));
        EXPECT_TRUE(QueuedPackets().empty());
        EXPECT_TRUE(net.TakePeerReceived(joiner).empty());
    }
}

// Positions over TCP on request; packets of other types or sizes, and any
// packet while no guest is being admitted, change nothing.
TEST_F(JoinerPacketsTest, OnlyTheJoinersThreePacketsOfTheirSizesAreRead)
{
    FromJoiner({MP_USE_TCP, 0, 0});
    FromJoiner({MP_READY_FOR_STATE, 0, 0, 0, 0});
    FromJoiner({MP_READY_FOR_STATE, 0, 0});
    FromJoiner({MP_NEW_USER, 3, 0, 0});
    FromJoiner({});
    EXPECT_EQ(Joiner().positionsOverTcp, 0);
    EXPECT_EQ(JoinSendStep(), JoinStepLayout);
    EXPECT_TRUE(net.TakePeerReceived(joiner).empty());

    FromJoiner({MP_USE_TCP, 0, 0, 0});
    EXPECT_EQ(Joiner().positionsOverTcp, 1);
    EXPECT_TRUE(MessageLineShown("Using TCP to new guest"));

    JoinerState = JS_NONE;
    EXPECT_TRUE(Ready().empty());
    JoinerState = 3;
    CurrentWorld = nullptr;
    Joiner().stamp = 1;
    EXPECT_TRUE(Ready().empty());
    EXPECT_EQ(Joiner().stamp, 1u);
}

}  // namespace
