// A joining guest's intake of the session state (the join-state records)
// and its start in the session clock (MP_TIME_SYNC, MP_INSIM_PREFIXES).

#include "net/join_state_intake.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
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
#include "net/guest_time_sync.h"
#include "net/join_messages.h"
#include "net/join_requests.h"
#include "net/net_session.h"
#include "net/race_setup_packets.h"
#include "net/session_packets.h"
#include "net/socket_layer.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/player_record.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "race/session_clock.h"
#include "ui/message_lines.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t PlainGameType = 8;  // a 4-byte game packet without rules of its own
constexpr uint8_t HostUcid = 0;
constexpr uint8_t OtherUcid = 3;
constexpr uint8_t OwnUcid = 4;

// The texts shown over the connect screen.
std::vector<std::string> ScreenTexts;

struct Applied {
    int conn;
    uint8_t tag;
    uint32_t frame;  // SessionFrameCount when applied
    bool operator==(const Applied &o) const { return conn == o.conn && tag == o.tag && frame == o.frame; }
};
std::vector<Applied> AppliedPackets;

Bytes Record(uint8_t type, int n)
{
    Bytes r(static_cast<size_t>(n), 0);
    r[0] = type;
    return r;
}

Bytes ConnRecord(uint8_t ucid, const char *name)
{
    Bytes r = Record(7, 60);
    r[1] = ucid;
    std::memcpy(r.data() + 4, name, std::strlen(name));
    return r;
}

Bytes NewPlayerRecord(uint8_t id, int connection, uint8_t kind)
{
    PlayerInfo info{};
    std::snprintf(info.name, sizeof(info.name), "Driver%d", id);
    info.playerId = id;
    info.connection = static_cast<uint8_t>(connection);
    info.kind = kind;
    Bytes r = Record(4, 68);
    PackPlayerInfo(info, r.data() + 4);
    return r;
}

// The session record: the offered UCID, admin byte, run lag and the result
// check frame.
Bytes SessionRecord(uint8_t ucid, uint8_t admin, uint8_t runLag, uint32_t resultCheck)
{
    Bytes r = Record(19, 72);
    r[1] = ucid;
    r[8] = runLag;
    r[9] = admin;
    WriteLe32(r.data() + 12, resultCheck);
    return r;
}

// {0, frame, echo 0, [4][PlainGameType, tag, 0, 0]}.
Bytes Batch(uint32_t frame, uint8_t tag)
{
    return {0, static_cast<uint8_t>(frame), static_cast<uint8_t>(frame >> 8), 0, 0, 4, PlainGameType, tag, 0, 0};
}

// The host's relay of another connection's batch.
Bytes Forwarded(uint8_t ucid, const Bytes &batch)
{
    Bytes f = {2, ucid};
    f.insert(f.end(), batch.begin(), batch.end());
    return f;
}

Bytes TimeSync(uint32_t start, uint32_t raceBase)
{
    Bytes p = {MP_TIME_SYNC, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    WriteLe32(p.data() + 4, start);
    WriteLe32(p.data() + 8, raceBase);
    return p;
}

// Entries in a connection's ring.
int RingEntries(const Conn &conn)
{
    int entries = 0;
    for (uint32_t at = conn.ringRead; at != conn.ringWrite; ++entries) {
        at = (at + 1 + conn.ring[at]) & (ConnRingSize - 1);
    }
    return entries;
}

// A guest admitted as connection 2, its race object new, its host link
// socket 0 (send gate closed, as during admission); the texts shown over the
// connect screen recorded.
class JoinIntakeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedClock = GameClock;
        savedHost = IsHost;
        savedDebug = NetworkDebug;
        savedOwnConnection = RaceLinks.ownConnection;
        savedPlayerName = PlayerName;
        std::memcpy(savedUserName, UserName, sizeof(savedUserName));
        GameClock = 500000;
        NetworkDebug = 1;
        IsHost = 0;
        OnlineFlag = 0;
        CarReportMode = 0;
        ScreenTexts.clear();
        AppliedPackets.clear();
        ClearMessageLines();
        std::snprintf(PlayerName.name, sizeof(PlayerName.name), "Joiner");
        std::snprintf(UserName, sizeof(UserName), "joiner_user");
        RaceLinks.ownConnection = [] { return OwnConnIndex; };
        JoinScreenLinks.showConnectMessage = [](const char *text) {
            ScreenTexts.emplace_back(text);
            return 1;
        };
        SetGamePacketHandler(PlainGameType, [](int c, const uint8_t *p, int) {
            AppliedPackets.push_back({c, p[1], SessionFrameCount});
        });
        RegisterGuestTimeSync();
        listener = session_test::OpenListener(net, &listenAddress);
        hostLink = session_test::AddConnectedSocket(net, listener, listenAddress.port, 0);
        SocketTable[0].sendEnabled = 0;
        ResetSession(0, 2);
        FrameDelay = 50;
        CreateRaceObject();
        BeginJoinIntake(1);
    }
    void TearDown() override
    {
        session_test::CloseAllSockets();
        net.Close(listener);
        DeleteRaceObject();
        SetGamePacketHandler(PlainGameType, nullptr);
        SetReliablePacketHandler(MP_TIME_SYNC, nullptr);
        SetReliablePacketHandler(MP_INSIM_PREFIXES, nullptr);
        JoinScreenLinks = {};
        JoinIntake = {};
        SetOnline(0);
        IsHost = savedHost;
        PlayerName = savedPlayerName;
        std::memcpy(UserName, savedUserName, sizeof(savedUserName));
        ResetSessionAsHost();
        RaceLinks.ownConnection = savedOwnConnection;
        GameClock = savedClock;
        NetworkDebug = savedDebug;
        CarReportMode = 0;
        GuestUdpContact = 0;
        ClearMessageLines();
    }

    static bool Take(const Bytes &record)
    {
        return HandleJoinStatePacket(record.data(), static_cast<int>(record.size()));
    }
    bool Shown(const std::string &text) const
    {
        for (const std::string &shown : ScreenTexts) {
            if (shown == text) {
                return true;
            }
        }
        return false;
    }
    // The final block: the host and another guest, then the session record
    // offering OwnUcid.
    void StartSession()
    {
        ASSERT_TRUE(Take(ConnRecord(HostUcid, "Host")));
        ASSERT_TRUE(Take(ConnRecord(OtherUcid, "Other")));
        ASSERT_TRUE(Take(SessionRecord(OwnUcid, 0, 0, 0)));
    }
    // The reliable packets the host link carried since the last look, and
    // how many of them asked for the next block.
    std::vector<Bytes> ToHost()
    {
        std::vector<Bytes> packets;
        for (const Bytes &frame : session_test::SplitStream(net.TakePeerReceived(hostLink))) {
            EXPECT_FALSE(frame.empty());
            if (!frame.empty() && frame[0] == MP_RELIABLE) {
                packets.emplace_back(frame.begin() + 1, frame.end());
            }
        }
        return packets;
    }
    int ReadyRequests()
    {
        int count = 0;
        for (const Bytes &packet : ToHost()) {
            count += packet == Bytes{MP_READY_FOR_STATE, 0, 0, 0} ? 1 : 0;
        }
        return count;
    }
    void Reliable(int c, const Bytes &packet)
    {
        HandleReliablePacket(packet.data(), c, static_cast<int>(packet.size()));
    }

    FakeNetwork net;
    NetSocket listener = NoNetSocket;
    NetAddress listenAddress;
    FakeNetwork::Peer hostLink = FakeNetwork::NoPeer;
    uint32_t savedClock = 0;
    int savedHost = 0;
    int savedDebug = 0;
    int (*savedOwnConnection)() = nullptr;
    PlayerNameRecord savedPlayerName{};
    char savedUserName[UserNameSize] = {};
};

// --- Join-state records ---

TEST_F(JoinIntakeTest, EachRecordIsTakenAtItsExactSizeOnly)
{
    struct Case {
        uint8_t type;
        int size;
    };
    const Case cases[] = {{2, 56}, {4, 68}, {5, 212}, {7, 60}, {19, 72},
                          {46, 132}, {49, 88}, {58, 68}, {59, 132}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        const std::string unexpected = "UNEXPECTED PACKET (" + std::to_string(c.type) + ")";
        for (const int n : {c.size - 1, c.size + 1, 4}) {
            ScreenTexts.clear();
            EXPECT_FALSE(Take(Record(c.type, n))) << n;
            EXPECT_TRUE(Shown(unexpected)) << n;
        }
        EXPECT_EQ(ConnCount, 0);
        EXPECT_EQ(OnlineFlag, 0);
        ScreenTexts.clear();
        EXPECT_TRUE(Take(Record(c.type, c.size)));
        EXPECT_TRUE(ScreenTexts.empty());
        // The session record ends the intake: a fresh join for the next.
        TearDown();
        SetUp();
    }
    // Types that are no join-state record, and nothing at all.
    for (const uint8_t type : {0, 1, 3, 20, 22, 60, 255}) {
        ScreenTexts.clear();
        EXPECT_FALSE(Take(Record(type, 60)));
        EXPECT_TRUE(Shown("UNEXPECTED PACKET (" + std::to_string(type) + ")"));
    }
    EXPECT_FALSE(HandleJoinStatePacket(nullptr, 0));
}

TEST_F(JoinIntakeTest, TheConnectionTableTakesFortyEightAndTheOwnNeedsAPlace)
{
    for (int i = 0; i < ConnTableSize - 1; ++i) {
        ASSERT_TRUE(Take(ConnRecord(static_cast<uint8_t>(i + 10), "Guest")));
    }
    EXPECT_STREQ(JoinIntake.progress, "connections : 47");
    EXPECT_TRUE(MessageLineShown("New connection 46"));
    // One more fills the table: no room for the own connection.
    ASSERT_TRUE(Take(ConnRecord(200, "Last")));
    EXPECT_EQ(ConnCount, ConnTableSize);
    EXPECT_FALSE(Take(ConnRecord(201, "Beyond")));
    EXPECT_TRUE(Shown("UNEXPECTED PACKET (7)"));
    EXPECT_EQ(ConnCount, ConnTableSize);
    ScreenTexts.clear();
    EXPECT_FALSE(Take(SessionRecord(OwnUcid, 0, 0, 0)));
    EXPECT_TRUE(Shown("UNEXPECTED PACKET (19)"));
    EXPECT_EQ(OnlineFlag, 0);
    EXPECT_TRUE(ToHost().empty());
}

TEST_F(JoinIntakeTest, ResultsStopAtThirtyTwoAndTheLastAsksForTheNextBlock)
{
    for (int i = 1; i <= 40; ++i) {
        Bytes result = Record(49, 88);
        result[1] = i == 40 ? 1 : 0;
        result[4] = static_cast<uint8_t>('A' + i % 26);
        ASSERT_TRUE(Take(result)) << i;
    }
    EXPECT_EQ(RaceObjectPtr->resultCount, MaxRaceResults);
    EXPECT_EQ(RaceObjectPtr->results[31].name[0], 'A' + 32 % 26);
    EXPECT_STREQ(JoinIntake.progress, "results : 32");
    EXPECT_TRUE(MessageLineShown("New result 32"));
    EXPECT_FALSE(MessageLineShown("New result 33"));
    EXPECT_EQ(ReadyRequests(), 1);
}

// The blocks of a session with layout objects, one player and two
// connections, as the host sends them.
TEST_F(JoinIntakeTest, TheBlocksBuildTheSessionAndTheSessionRecordStartsIt)
{
    Bytes layout = Record(46, 132);
    layout[1] = 16;
    ASSERT_TRUE(Take(layout));
    layout[1] = 1;
    layout[2] = 1;
    ASSERT_TRUE(Take(layout));
    EXPECT_STREQ(JoinIntake.progress, "objects : 17");
    EXPECT_EQ(ReadyRequests(), 2);
    // A layout block counting more than 16 objects.
    layout[1] = 17;
    EXPECT_FALSE(Take(layout));
    EXPECT_TRUE(Shown("UNEXPECTED PACKET (46)"));

    // The host's own driver: a remote player here.
    ASSERT_TRUE(Take(NewPlayerRecord(5, 0, KindLocal)));
    EXPECT_STREQ(JoinIntake.progress, "in race : 1");
    EXPECT_EQ(ReadyRequests(), 1);
    int index = -1;
    PlayerSlot *slot = RaceObjectPtr->SlotByPlayerId(5, &index);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->info.kind, KindRemote);
    // Wear and damage by player id; an id nobody has is looked up, not used.
    Bytes wear = Record(2, 56);
    wear[1] = 5;
    wear[10] = 77;
    ASSERT_TRUE(Take(wear));
    EXPECT_EQ(slot->joinWear[10], 77);
    wear[1] = 200;
    ASSERT_TRUE(Take(wear));
    EXPECT_TRUE(MessageLineShown("Not found - Could not add wear"));
    Bytes damage = Record(58, 68);
    damage[1] = 200;
    ASSERT_TRUE(Take(damage));
    EXPECT_TRUE(MessageLineShown("Not found - Could not add damage"));
    Bytes resync = Record(59, 132);
    resync[1] = 248;  // slots that do not exist
    ASSERT_TRUE(Take(resync));

    // The final block.
    ASSERT_TRUE(Take(ConnRecord(HostUcid, "Host")));
    ASSERT_TRUE(Take(ConnRecord(OtherUcid, "Other")));
    EXPECT_STREQ(JoinIntake.progress, "connections : 2");
    EXPECT_TRUE(ToHost().empty());
    GuestUdpContact = 1;
    ClockFrame = 77;
    SessionFrameCount = 77;
    ASSERT_TRUE(Take(SessionRecord(OwnUcid, 1, 30, 1234)));
    EXPECT_EQ(ConnCount, 3);
    EXPECT_EQ(OwnConnIndex, 2);
    const Conn &own = ConnTable[2];
    EXPECT_EQ(own.ucid, OwnUcid);
    EXPECT_EQ(own.admin, 1);
    EXPECT_STREQ(own.name, "Joiner");
    EXPECT_STREQ(own.userName, "joiner_user");
    EXPECT_EQ(ClockFrame, 0u);
    EXPECT_EQ(SessionFrameCount, 0u);
    EXPECT_EQ(InitTime, GameClock);
    EXPECT_EQ(RunLag, 30);
    EXPECT_EQ(OnlineFlag, 1);
    EXPECT_EQ(CarReportMode, 1u);
    EXPECT_EQ(RaceObjectPtr->resultsDueFrame, 1234u);
    EXPECT_EQ(SocketTable[0].sendEnabled, 1);
    for (int i = 0; i < ConnCount; ++i) {
        EXPECT_EQ(ConnTable[i].framesStored, 0u) << i;
    }
    // The request for the own connection, with the player's name.
    Bytes request = {MP_NEW_USER_REQUEST, OwnUcid, 0, 0, 'J', 'o', 'i', 'n', 'e', 'r'};
    request.resize(36, 0);
    EXPECT_EQ(ToHost(), std::vector<Bytes>{request});
    GuestUdpContact = 0;
}

// The session record's qualifying minutes, race length and wind become the
// guest's race setup values too, which its race start copies into the race
// object as the host's start copies its own: kept apart, the guest raced
// its own defaults (3 laps where the host's layout set 1) and fell out of
// sync at the first check. The countdown is the start's too: a joiner's
// race start (which works out no countdown of its own) copies it into the
// race object, where lap times and the state check read it; left at 0, a
// guest that joined during a race fell out of sync at its first check.
TEST_F(JoinIntakeTest, TheSessionRecordsRaceSettingsAreTheGuestsSetupValues)
{
    struct Case {
        const char *name;
        uint8_t countdown, qualify, length, wind;
    };
    const Case cases[] = {
        {"a layout's single lap, no wind", 6, 0, 1, 0},
        {"qualifying, an hours race, strong wind", 12, 20, 192, 2},
        {"practice", 0, 0, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const int saved[3] = {SetupQualifyMinutes, SetupRaceLength, SetupWind};
        // The guest's own setup before the join: its defaults.
        SetupQualifyMinutes = 5;
        SetupRaceLength = 3;
        SetupWind = 1;
        StartCountdown = 9;
        ASSERT_TRUE(Take(ConnRecord(HostUcid, "Host")));
        Bytes session = SessionRecord(OwnUcid, 0, 0, 0);
        session[2] = c.countdown;
        session[3] = c.qualify;
        session[4] = c.length;
        session[5] = c.wind;
        ASSERT_TRUE(Take(session));
        EXPECT_EQ(RaceObjectPtr->qualifyMinutes, c.qualify);
        EXPECT_EQ(RaceObjectPtr->raceLength, c.length);
        EXPECT_EQ(RaceObjectPtr->wind, c.wind);
        EXPECT_EQ(SetupQualifyMinutes, c.qualify);
        EXPECT_EQ(SetupRaceLength, c.length);
        EXPECT_EQ(SetupWind, c.wind);
        EXPECT_EQ(StartCountdown, c.countdown);
        SetupQualifyMinutes = saved[0];
        SetupRaceLength = saved[1];
        SetupWind = saved[2];
    }
}

// --- The start in the session clock ---

// Batches that came before MP_TIME_SYNC (the host's own, and another
// guest's start batch the host forwarded early) are lined up with the start
// frame: each applies in the frame it was stamped with, or not at all when
// that frame was run before this guest started. The start frame lies past
// 65535, where the batches carry only its low 16 bits.
TEST_F(JoinIntakeTest, TimeSyncLinesEveryRingUpWithTheStartFrame)
{
    constexpr uint32_t Start = 70000;
    struct Early {
        uint8_t ucid;  // HostUcid: the host's batch; else forwarded
        int32_t frame;  // relative to the start
        uint8_t tag;
    };
    struct Case {
        const char *name;
        std::vector<Early> early;
        std::vector<Applied> applied;  // over 8 session frames
        std::vector<const char *> lines;
    };
    const std::vector<Case> cases = {
        {"no frames before the start", {}, {}, {"RXPacket 70000"}},
        {"first frames after the start: blanks before them",
         {{HostUcid, 3, 1}, {HostUcid, 4, 2}},
         {{0, 1, Start + 3}, {0, 2, Start + 4}},
         {"Difference 3", "USE Deduct 4467"}},
        {"first frames before the start: whole entries dropped",
         {{HostUcid, -2, 1}, {HostUcid, -1, 2}, {HostUcid, 0, 3}, {HostUcid, 1, 4}},
         {{0, 3, Start}, {0, 4, Start + 1}},
         {"Difference -2"}},
        {"every stored frame before the start",
         {{HostUcid, -5, 1}, {HostUcid, -4, 2}},
         {},
         {"Difference -5"}},
        {"another guest's batch forwarded before the sync",
         {{OtherUcid, 2, 7}, {HostUcid, -1, 8}, {HostUcid, 0, 9}},
         {{0, 9, Start}, {1, 7, Start + 2}},
         {"Difference 2", "Difference -1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StartSession();
        FrameDelay = 1;  // one entry per batch
        for (const Early &e : c.early) {
            const Bytes batch = Batch(Start + static_cast<uint32_t>(e.frame), e.tag);
            const Bytes frame = e.ucid == HostUcid ? batch : Forwarded(e.ucid, batch);
            ASSERT_TRUE(Take(frame));  // after the session record: session frames
        }
        // MP_TIME_SYNC as the host's reliable frame on the same link.
        Bytes sync = {MP_RELIABLE};
        const Bytes packet = TimeSync(Start, 1234);
        sync.insert(sync.end(), packet.begin(), packet.end());
        ASSERT_TRUE(Take(sync));
        EXPECT_EQ(ClockFrame, Start);
        EXPECT_EQ(SessionFrameCount, Start);
        EXPECT_EQ(OwnFrameMark, Start);
        EXPECT_EQ(RaceFrameBase, 1234u);
        EXPECT_GE(GameClock, (Start + 800) * 10);
        EXPECT_EQ(InitTime, GameClock - Start * 10);
        for (const char *line : c.lines) {
            EXPECT_TRUE(MessageLineShown(line)) << line;
        }
        // Every ring holds exactly the frames it counts from the start on.
        for (int i = 0; i < ConnCount; ++i) {
            const Conn &conn = ConnTable[i];
            const int32_t ahead = static_cast<int32_t>(conn.framesStored - Start);
            EXPECT_EQ(RingEntries(conn), ahead > 0 ? ahead : 0) << i;
        }
        EXPECT_EQ(ConnTable[2].framesStored, Start);  // the own: nothing stored
        for (int k = 0; k < 8; ++k) {
            RunSessionFrame();
        }
        EXPECT_EQ(AppliedPackets, c.applied);
        for (int i = 0; i < ConnCount; ++i) {
            EXPECT_EQ(ConnTable[i].ringRead, ConnTable[i].ringWrite) << i;
        }
        TearDown();
        SetUp();
    }
}

// Another program gives this guest the start of its ring when it runs
// MP_NEW_USER in session frame F, from its own ring, which reaches frame W:
// its next batch lands here in frame W, as its own ring and every other
// program place it, whether the start batch came before MP_TIME_SYNC (the
// host forwards it at once) or after. A ring reaching only F + 1 is taken
// further by a flush first: the start batch's own entry has to fit below
// the count. The frames lie past 65535, where batches carry 16 bits.
TEST_F(JoinIntakeTest, AnotherProgramsNextBatchLandsWhereItsOwnRingPlacesIt)
{
    constexpr uint32_t F = 70000;
    constexpr uint8_t Tag = 5;
    struct Case {
        const char *name;
        uint32_t ringAhead;   // the sender's own ring count W - F
        uint32_t clockAhead;  // its clock frame - F
    };
    const Case cases[] = {
        {"ring part of a delay ahead", 37, 3},
        {"ring a whole delay ahead", 51, 1},
        {"ring two frames ahead", 2, 2},
        {"ring one frame ahead: flushed first", 1, 1},
    };
    for (const Case &c : cases) {
        for (const bool beforeSync : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (beforeSync ? ", start batch before the sync" : ""));
            // The sender, running frame F.
            Conn &own = ConnTable[OwnConnIndex];
            own.framesStored = F + c.ringAhead;
            OwnFrameMark = own.framesStored;
            SessionFrameCount = F;
            ClockFrame = F + c.clockAhead;
            const uint16_t start = NewConnectionStartFrame();
            const uint32_t w = own.framesStored;
            EXPECT_GE(w, F + 2);
            TearDown();
            SetUp();

            // This guest.
            StartSession();
            const Bytes startBatch = {0, static_cast<uint8_t>(start), static_cast<uint8_t>(start >> 8), 0, 0};
            Bytes sync = {MP_RELIABLE};
            const Bytes packet = TimeSync(F + 1, 0);
            sync.insert(sync.end(), packet.begin(), packet.end());
            if (beforeSync) {
                ASSERT_TRUE(Take(Forwarded(OtherUcid, startBatch)));
                ASSERT_TRUE(Take(sync));
            } else {
                ASSERT_TRUE(Take(sync));
                ASSERT_TRUE(Take(Forwarded(OtherUcid, startBatch)));
            }
            EXPECT_EQ(ConnTable[1].framesStored, w);
            // Its next batch, a few frames of its clock on.
            ASSERT_TRUE(Take(Forwarded(OtherUcid, Batch(F + c.clockAhead + 4, Tag))));
            while (SessionFrameCount <= w) {
                RunSessionFrame();
            }
            EXPECT_EQ(AppliedPackets, (std::vector<Applied>{{1, Tag, w}}));
            TearDown();
            SetUp();
        }
    }
}

// Blanks beyond the ring's room: as many as fit, and the host link, whose
// ring overflowed, dropped.
TEST_F(JoinIntakeTest, BlanksBeyondTheRingOverflowIt)
{
    StartSession();
    FrameDelay = 1;
    ASSERT_TRUE(Take(Batch(5000 + 5000, 1)));
    Reliable(0, TimeSync(5000, 0));
    EXPECT_TRUE(MessageLineShown("Difference 5000"));
    EXPECT_TRUE(MessageLineShown("SYNC : OVERFLOW - Host"));
    const Conn &host = ConnTable[0];
    EXPECT_EQ(host.RingFree(), 0);
    EXPECT_EQ(RingEntries(host), static_cast<int>(host.framesStored - 5000));
    EXPECT_EQ(SocketTable[0].closing, 1);
}

TEST_F(JoinIntakeTest, OnlyTheHostsTwelveByteStartPacketsAreTakenAndTheSyncOnce)
{
    const Bytes prefixes = {MP_INSIM_PREFIXES, 0, 0, 0, '!', '#', 0, 0, 0, 0, 0, '@'};
    // Before the session record the clock is not set; the prefixes are kept.
    Reliable(0, TimeSync(900, 0));
    EXPECT_EQ(SessionFrameCount, 0u);
    Reliable(0, prefixes);
    EXPECT_EQ(HostInSimPrefixes[0], '!');
    EXPECT_EQ(HostInSimPrefixes[7], '@');

    StartSession();
    // From another connection: ignored, the sender kept.
    Reliable(1, TimeSync(900, 0));
    EXPECT_EQ(SessionFrameCount, 0u);
    EXPECT_EQ(SocketTable[0].closing, 0);
    // A start the game clock cannot hold.
    Reliable(0, TimeSync(0xfffffff0u, 0));
    EXPECT_EQ(SessionFrameCount, 0u);
    EXPECT_TRUE(MessageLineShown("Invalid (34) - rejecting (0)"));
    SocketTable[0].closing = 0;
    ClearMessageLines();
    // One byte short or long: a guest ignores it, keeping its host.
    for (const int n : {11, 13}) {
        Bytes sync = TimeSync(900, 0);
        sync.resize(static_cast<size_t>(n));
        Reliable(0, sync);
        EXPECT_EQ(SessionFrameCount, 0u) << n;
        Bytes shortPrefixes = prefixes;
        shortPrefixes.resize(static_cast<size_t>(n));
        Reliable(0, shortPrefixes);
    }
    EXPECT_EQ(MessageLineCount, 0);
    EXPECT_EQ(SocketTable[0].closing, 0);
    // The sync clears the prefixes; a second one changes nothing.
    Reliable(0, TimeSync(0, 5));
    EXPECT_EQ(SessionFrameCount, 0u);
    Reliable(0, TimeSync(900, 5));
    EXPECT_EQ(HostInSimPrefixes[0], 0);
    EXPECT_EQ(SessionFrameCount, 900u);
    Reliable(0, TimeSync(2000, 6));
    EXPECT_EQ(SessionFrameCount, 900u);
    EXPECT_EQ(RaceFrameBase, 5u);
}

TEST_F(JoinIntakeTest, RequestTcpPositionsAsksTheHostAndStopsCountingOnUdp)
{
    SocketTable[0].sendEnabled = 1;
    GuestUdpContact = 1;
    RequestTcpPositions();
    EXPECT_EQ(net.TakePeerReceived(hostLink), (Bytes{5, MP_RELIABLE, 44, 0, 0, 0}));
    EXPECT_EQ(GuestUdpContact, 0);
    EXPECT_TRUE(MessageLineShown("Requested TCP for position updates"));
    // The host asks nobody.
    IsHost = 1;
    RequestTcpPositions();
    EXPECT_TRUE(net.TakePeerReceived(hostLink).empty());
}

}  // namespace
