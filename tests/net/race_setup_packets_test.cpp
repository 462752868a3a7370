#include "net/race_setup_packets.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/car_table.h"
#include "core/command_line.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "default_data_copy.h"
#include "net/car_data_checks.h"
#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/net_session.h"
#include "net/session_packets.h"
#include "net/socket_layer.h"
#include "race/game_session.h"
#include "race/race_requests.h"
#include "test_files.h"
#include "tests/build_paths.h"
#include "vehicle/car_data_loader.h"
#include "race/game_state.h"
#include "race/player_record.h"
#include "race/race_length.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "race/session_clock.h"
#include "ui/message_lines.h"
#include "vehicle/car_object.h"
#include "world/layout_packets.h"
#include "world/start_lights.h"
#include "world/world.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<std::string> printed;
int startChecks = 0;

// An offline session as its own host over a bare world of `positions` start
// places, the grid packets registered, the race links' messages captured.
class RaceSetupPacketsTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedLinks = RaceLinks;
        savedHooks = SetupHooks;
        savedHost = IsHost;
        savedClock = GameClock;
        IsHost = 1;
        GameClock = 1000;
        printed.clear();
        startChecks = 0;
        RaceLinks = RaceLinkServices{};
        RaceLinks.printMessage = [](const char *text, int) { printed.emplace_back(text); };
        RaceLinks.queueGamePacket = QueueGamePacket;
        RaceLinks.flushGameBatch = [] { FlushGameBatch(0); };
        SetupHooks = RaceSetupHooks{};
        SetupHooks.startCheck = [] { ++startChecks; };
        RegisterRaceSetupPackets();
        ResetSessionAsHost();
        RaceCarLimit = 20;
        world = WorldCreate();
        world->startPositionCount = 4;
        world->config = 0;
        CurrentWorld = world;
        race = CreateRaceObject();
    }
    void TearDown() override {
        DeleteRaceObject();
        CurrentWorld = nullptr;
        WorldDestroy(world);
        for (int type = 0; type <= MaxGamePacketType; ++type) {
            SetGamePacketHandler(type, nullptr);
        }
        SetReliablePacketHandler(MP_TEXT, nullptr);
        SetReliablePacketHandler(MP_REQ_JOIN, nullptr);
        RaceLinks = savedLinks;
        SetupHooks = savedHooks;
        IsHost = savedHost;
        GameClock = savedClock;
        GameState = 1;
        ResetSession(0, 0);
    }

    // The next session frame, as the lobby runs it.
    static void NextFrame() {
        ++ClockFrame;
        if (static_cast<int32_t>(OwnFrameMark - ClockFrame) < 0) {
            FlushGameBatch(1);
        }
        RunSessionFrame();
    }
    static bool BatchEmpty() { return GameBatchOut[0] == GameBatchHeaderSize; }
    static bool Printed(const char *text) {
        for (const std::string &line : printed) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    static Bytes JoinRequest(const char *name, uint8_t kind = KindLocal) {
        PlayerInfo info{};
        std::snprintf(info.name, sizeof(info.name), "%s", name);
        info.kind = kind;
        Bytes packet(68, 0);
        packet[0] = MP_REQ_JOIN;
        PackPlayerInfo(info, packet.data() + 4);
        return packet;
    }
    static void Game(const Bytes &packet, int conn = 0) {
        HandleGamePacket(conn, packet.data(), static_cast<int>(packet.size()));
    }
    PlayerSlot *Add(const char *name, uint8_t id, uint8_t kind = KindLocal) {
        PlayerInfo info{};
        std::snprintf(info.name, sizeof(info.name), "%s", name);
        info.kind = kind;
        info.playerId = id;
        PlayerSlot *slot = race->AddSlot(info);
        std::snprintf(slot->carName, sizeof(slot->carName), "car %d", id);
        return slot;
    }

    RaceObject *race = nullptr;
    World *world = nullptr;
    RaceLinkServices savedLinks{};
    RaceSetupHooks savedHooks{};
    int savedHost = 0;
    uint32_t savedClock = 0;
};

TEST_F(RaceSetupPacketsTest, JoinRequestsBecomeNewPlayersWithDistinctIdsOrAreRefused)
{
    // Two requests in one frame: two players with different ids.
    HandleReliablePacket(JoinRequest("Anna").data(), 0, 68);
    HandleReliablePacket(JoinRequest("Bert", KindLocalAi).data(), 0, 68);
    // Each request flushed its own batch: one applies a frame.
    NextFrame();
    NextFrame();
    ASSERT_EQ(race->slotCount, 2);
    EXPECT_NE(race->slots[0].info.playerId, 0);
    EXPECT_NE(race->slots[0].info.playerId, race->slots[1].info.playerId);

    struct Case {
        const char *name;
        int fill;            // slots on the grid first
        const char *message;
    };
    const Case cases[] = {
        {"Anna", 2, "Name is already used"},
        {"Carl", 4, "Race is full"},
    };
    for (const Case &c : cases) {
        while (race->slotCount < c.fill) {
            Add("Filler", static_cast<uint8_t>(100 + race->slotCount));
        }
        printed.clear();
        const uint32_t stored = ConnTable[0].framesStored;
        HandleReliablePacket(JoinRequest(c.name).data(), 0, 68);
        EXPECT_TRUE(Printed(c.message)) << c.name;
        EXPECT_TRUE(BatchEmpty()) << c.name;
        EXPECT_EQ(ConnTable[0].framesStored, stored) << c.name;
    }
    // A request whose name or helmet is not ended is invalid.
    Bytes bad = JoinRequest("Dora");
    bad[27] = 'x';
    const int before = race->slotCount;
    HandleReliablePacket(bad.data(), 0, 68);
    EXPECT_TRUE(BatchEmpty());
    NextFrame();
    EXPECT_EQ(race->slotCount, before);
}

// A guest's admission begins on the host when it queues MP_GUEST_CONNECTING;
// every program's guest-connecting flag is set only when that packet runs,
// up to a second later. A driver taken in between joined after the
// admitted message went out, past the joiner's player records: the joiner
// raced without it and failed its first state check. From the admission
// on, the host drops a join request silently, as it does once the flag is
// set.
TEST_F(RaceSetupPacketsTest, AJoinRequestIsDroppedFromAGuestsAdmissionOn)
{
    struct Case {
        const char *name;
        int joinerState;
        int connectingFlag;
        bool taken;
    };
    const Case cases[] = {
        {"no guest joining", JS_NONE, 0, true},
        {"a guest awaiting its UDP contact", 1, 0, true},
        {"admitted, the flag not yet set", 2, 0, false},
        {"told it is admitted, taking the join state", 3, 0, false},
        {"announced as a new user", JS_PROTECTED, 1, false},
        {"the flag set", 3, 1, false},
    };
    int taken = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        JoinerState = c.joinerState;
        GuestConnectingFlag = c.connectingFlag;
        RaceLinks.guestJoining = [] { return GuestConnectingFlag; };
        printed.clear();
        const uint32_t stored = ConnTable[0].framesStored;
        HandleReliablePacket(JoinRequest(("Driver" + std::to_string(taken)).c_str(), KindLocalAi).data(), 0, 68);
        // A request taken is queued and flushed at once.
        EXPECT_EQ(ConnTable[0].framesStored != stored, c.taken);
        EXPECT_TRUE(printed.empty());
        JoinerState = JS_NONE;
        GuestConnectingFlag = 0;
        taken += c.taken ? 1 : 0;
    }
    for (int frame = 0; frame < 8; ++frame) {
        NextFrame();
    }
    EXPECT_EQ(race->slotCount, taken);
}

// The command line's race values become the race setup's at start-up
// (read before, they were never used: a host started with "/laps=2" raced
// the setup's 3 laps), and again over the "cfg" grid's on the offline setup
// page's first opening (an offline "/laps=50" raced the grid's 3 laps);
// those not given leave the setup's own.
TEST(CommandLineRaceSetupTest, TheValuesGivenBecomeTheRaceSetups)
{
    struct Case {
        const char *name;
        int laps, qualify, wind;
        int setupLaps, setupQualify, setupWind;
    };
    const Case cases[] = {
        {"none given", -1, -1, -1, 3, 0, 1},
        {"laps", 2, -1, -1, 2, 0, 1},
        {"practice, qualifying and no wind", 0, 20, 0, 0, 20, 0},
        {"hours and strong wind", 192, -1, 2, 192, 0, 2},
    };
    const CommandLineValues saved = CommandLineSettings;
    const int setup[3] = {SetupRaceLength, SetupQualifyMinutes, SetupWind};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetupRaceLength = 3;
        SetupQualifyMinutes = 0;
        SetupWind = 1;
        CommandLineSettings.raceLengthCode = c.laps;
        CommandLineSettings.qualifyMinutes = c.qualify;
        CommandLineSettings.wind = c.wind;
        TakeCommandLineRaceSetup();
        EXPECT_EQ(SetupRaceLength, c.setupLaps);
        EXPECT_EQ(SetupQualifyMinutes, c.setupQualify);
        EXPECT_EQ(SetupWind, c.setupWind);
        // The offline setup page's first opening: the "cfg" grid's values
        // (here 7 laps, 5 minutes, wind 1) give way to those given once;
        // later openings keep the grid's.
        for (int visit = 0; visit < 2; ++visit) {
            SetupRaceLength = 7;
            SetupQualifyMinutes = 5;
            SetupWind = 1;
            TakeCommandLineRaceSetupOnce();
            EXPECT_EQ(SetupRaceLength, visit == 0 && c.laps >= 0 ? c.laps : 7) << "visit " << visit;
            EXPECT_EQ(SetupQualifyMinutes, visit == 0 && c.qualify >= 0 ? c.qualify : 5) << "visit " << visit;
            EXPECT_EQ(SetupWind, visit == 0 && c.wind >= 0 ? c.wind : 1) << "visit " << visit;
        }
    }
    CommandLineSettings = saved;
    SetupRaceLength = setup[0];
    SetupQualifyMinutes = setup[1];
    SetupWind = setup[2];
}

TEST_F(RaceSetupPacketsTest, RemovePlayerRemovesSwapsWholeSlotsAndClears)
{
    PlayerSlot *a = Add("Anna", 1);
    Add("Bert", 2, KindLocalAi);
    Add("Carl", 3);
    a->info.fuel[0] = 77;
    Game({MP_REMOVE_PLAYER, 1, 1, 3});
    EXPECT_STREQ(SlotName(&race->slots[0]), "Carl");
    EXPECT_STREQ(SlotName(&race->slots[2]), "Anna");
    EXPECT_EQ(race->slots[2].info.fuel[0], 77);
    EXPECT_STREQ(race->slots[2].carName, "car 1");
    EXPECT_EQ(startChecks, 1);
    Game({MP_REMOVE_PLAYER, 0, 2, 0});
    ASSERT_EQ(race->slotCount, 2);
    EXPECT_STREQ(SlotName(&race->slots[1]), "Anna");
    Game({MP_REMOVE_PLAYER, 2, 0, 0});
    EXPECT_EQ(race->slotCount, 0);
    EXPECT_STREQ(race->slots[0].info.name, "");
    // Not during a race.
    Add("Dora", 4);
    GameState = 2;
    Game({MP_REMOVE_PLAYER, 2, 0, 0});
    EXPECT_EQ(race->slotCount, 1);
}

TEST_F(RaceSetupPacketsTest, SettingsPacketsClampAndDoNothingWhileHotLapping)
{
    struct Case {
        Bytes packet;
        int qualify, length, wind;
    };
    const Case cases[] = {
        {{MP_WIND, 7, 0, 0}, 0, 5, 2},
        {{MP_WIND, 1, 0, 0}, 0, 5, 1},
        {{MP_RACE_RESET_LAPS, 250, 0, 0}, 0, 190, 1},
        {{MP_QUALIFY_MINUTES, 20, 0, 0}, 20, 190, 1},
        {{MP_RACE_LENGTH, 0, 0xee, 0}, 20, 238, 1},
        {{MP_RACE_LENGTH, 0, 0x2c, 0x01}, 20, 238, 1},  // 300 is capped
        {{MP_RACE_RESET_LAPS, 12, 0, 0}, 0, 12, 1},
    };
    race->raceLength = 5;
    race->wind = 0;
    for (const Case &c : cases) {
        Game(c.packet);
        EXPECT_EQ(race->qualifyMinutes, c.qualify) << int(c.packet[0]);
        EXPECT_EQ(race->raceLength, c.length) << int(c.packet[0]);
        EXPECT_EQ(race->wind, c.wind) << int(c.packet[0]);
    }
    EXPECT_EQ(SetupWind, 1);
    EXPECT_EQ(SetupRaceLength, 12);
    race->hotLapMode = 1;
    Game({MP_WIND, 2, 0, 0});
    Game({MP_RACE_RESET_LAPS, 40, 0, 0});
    Game({MP_QUALIFY_MINUTES, 9, 0, 0});
    EXPECT_EQ(race->wind, 1);
    EXPECT_EQ(race->raceLength, 12);
    EXPECT_EQ(race->qualifyMinutes, 0);
}

TEST_F(RaceSetupPacketsTest, PlayerPacketsKeepTheirBounds)
{
    PlayerSlot *slot = Add("Anna", 5);
    slot->info.flags = 0x0101;
    // Bits outside the sent mask cannot be cleared, only ORed in.
    Game({MP_PLAYER_FLAGS, 5, 0x08, 0x00});
    EXPECT_EQ(slot->info.flags, 0x0109);
    Game({MP_PLAYER_FLAGS, 5, 0x00, 0x00});
    EXPECT_EQ(slot->info.flags, 0x0101);
    Game({MP_PLAYER_FLAGS, 5, 0x02, 0x00});
    EXPECT_EQ(slot->info.flags, 0x0103);

    Game({MP_PLAYER_PERCENTS, 5, 0, 0, 250, 100, 30, 101});
    EXPECT_EQ(slot->info.fuel[0], 100);
    EXPECT_EQ(slot->info.fuel[1], 100);
    EXPECT_EQ(slot->info.fuel[2], 30);
    EXPECT_EQ(slot->info.fuel[3], 100);

    slot->setup.maxLock = 30;
    slot->skinTime = 9;
    Game({MP_GAME_86, 5, 0, 0});
    EXPECT_EQ(slot->setup.maxLock, 0);
    EXPECT_EQ(slot->skinTime, 0u);
    EXPECT_STREQ(slot->carName, "car 5");

    // Packets for ids nobody holds do nothing.
    Game({MP_PLAYER_PERCENTS, 9, 0, 0, 1, 1, 1, 1});
    Game({MP_PLAYER_FLAGS, 9, 0xff, 0xff});
    EXPECT_EQ(slot->info.fuel[3], 100);
}

TEST_F(RaceSetupPacketsTest, CarInfoForAnUnknownIdOrASlotThatHasACarIsRefused)
{
    Bytes info(CarInfoPacketSize, 0);
    info[0] = MP_CAR_INFO;
    info[1] = 7;
    Game(info);
    EXPECT_TRUE(Printed("Could not add car info - unknown id"));

    PlayerSlot *slot = Add("Anna", 7);
    slot->car = new CarObject;
    GameState = 2;
    printed.clear();
    Game(info);
    EXPECT_TRUE(Printed("Anna^8 already has a car"));
    EXPECT_STREQ(slot->carName, "car 7");
    EXPECT_TRUE(BatchEmpty());
}

TEST_F(RaceSetupPacketsTest, EntryVotesMarkTheSenderReadyAndRunTheStartCheck)
{
    Game({MP_ENTRY_VOTE, 1, 0, 0});
    EXPECT_EQ(ConnTable[0].ready, 1);
    EXPECT_EQ(startChecks, 1);
    Game({MP_ENTRY_VOTE, 0, 0, 0});
    EXPECT_EQ(ConnTable[0].ready, 0);
    JoinInProgress = 1;
    Game({MP_ENTRY_VOTE, 1, 0, 0});
    JoinInProgress = 0;
    EXPECT_EQ(startChecks, 2);
    // The garage request in the lobby takes the ready vote back.
    ConnTable[0].ready = 1;
    Game({MP_TO_PITS, 0, 0, 0});
    EXPECT_EQ(ConnTable[0].ready, 0);
}

TEST_F(RaceSetupPacketsTest, ChatTextsShowWithTheSendersNameAndBadSizesAreRejected)
{
    std::snprintf(ConnTable[0].name, sizeof(ConnTable[0].name), "Anna");
    // The chat line names the connection as the message lines know it.
    MessageLineServices lines = {};
    lines.connectionCount = [] { return ConnCount; };
    lines.playerName = [](int c) -> const char * { return c >= 0 && c < ConnCount ? ConnTable[c].name : nullptr; };
    SetMessageLineServices(lines);
    ClearMessageLines();
    Bytes text = {MP_TEXT, 12, 0, 0, 'h', 'e', 'l', 'l', 'o', 0, 0, 0};
    HandleReliablePacket(text.data(), 0, static_cast<int>(text.size()));
    ASSERT_GE(MessageLineCount, 1);
    EXPECT_NE(std::strstr(MessageLines[MessageLineCount - 1].Text, "Anna"), nullptr);
    EXPECT_NE(std::strstr(MessageLines[MessageLineCount - 1].Text, "hello"), nullptr);
    // A size byte that does not agree, or no zero at the end: not shown.
    ClearMessageLines();
    text[1] = 16;
    HandleReliablePacket(text.data(), 0, static_cast<int>(text.size()));
    text[1] = 12;
    text[11] = 'x';
    HandleReliablePacket(text.data(), 0, static_cast<int>(text.size()));
    for (int i = 0; i < MessageLineCount; ++i) {
        EXPECT_EQ(std::strstr(MessageLines[i].Text, "hello"), nullptr);
    }
    SetMessageLineServices({});
}

TEST_F(RaceSetupPacketsTest, AQueuedPacketIsAppliedInTheNextFrame)
{
    Add("Anna", 3);
    NextFrame();
    const uint8_t packet[4] = {MP_WIND, 2, 0, 0};
    QueueGamePacket(packet, sizeof(packet));
    EXPECT_NE(race->wind, 2);
    NextFrame();
    EXPECT_EQ(race->wind, 2);
}

// Online, nobody joins a timed or lapped race in its first 12 seconds
// (counted from the start second): a car info that arrives sooner makes the
// host take the player out again at once. A car that joins during the start
// countdown, before the race has started, takes its grid place and stays.
std::vector<Bytes> Requests;

TEST_F(RaceSetupPacketsTest, ACarJoiningInTheFirstTwelveSecondsOfAnOnlineRaceIsTakenOut)
{
    const int savedOnline = OnlineFlag;
    const int savedKind = RaceKind;
    SetGamePacketHandler(MP_REQUEST, [](int, const uint8_t *packet, int n) { Requests.emplace_back(packet, packet + n); });
    struct Case {
        const char *what;
        int online;
        uint8_t length;       // race length code
        int32_t sinceStart;  // ticks after the start second
        bool removed;
    };
    const Case cases[] = {
        {"lapped, countdown's first tick", 1, 5, -600, false},
        {"lapped, 1 s before the start", 1, 5, -100, false},
        {"timed, a tick before the start", 1, 191, -1, false},
        {"lapped, at the start", 1, 5, 0, true},
        {"lapped, 11 s", 1, 5, 1100, true},
        {"lapped, 13 s", 1, 5, 1300, false},
        {"timed, 11 s", 1, 191, 1100, true},
        {"timed, 13 s", 1, 191, 1300, false},
        {"lapped, 11.99 s", 1, 5, 1199, true},
        {"lapped, 12 s", 1, 5, 1200, false},
        {"practice, 11 s", 1, 0, 1100, false},
        {"offline, 11 s", 0, 5, 1100, false},
    };
    for (const Case &c : cases) {
        ClearRacePlayers();
        Requests.clear();
        OnlineFlag = c.online;
        GameState = 2;
        RaceKind = 1;
        race->raceLength = c.length;
        race->countdownSeconds = 6;
        race->tick = static_cast<uint32_t>(600 + c.sinceStart);
        PlayerSlot *slot = Add("Anna", 7);
        Bytes info(CarInfoPacketSize, 0);
        info[0] = MP_CAR_INFO;
        info[1] = 7;
        std::memcpy(info.data() + CarInfoRecordOffset + 4, "Zento Hatch", 11);
        printed.clear();
        ApplyCarInfo(slot, info.data(), 0);
        EXPECT_TRUE(Printed("Anna^8 left the pits")) << c.what;
        NextFrame();
        const std::vector<Bytes> expected = c.removed ? std::vector<Bytes>{{MP_REQUEST, RequestRemovePlayer, 7, 0}}
                                                      : std::vector<Bytes>{};
        EXPECT_EQ(Requests, expected) << c.what;
    }
    OnlineFlag = savedOnline;
    RaceKind = savedKind;
}

// With the master link up the host notes the skins each connection's
// human drivers use (the master server hears of each new one): car code or
// "HEL", an underscore and the skin. "DEFAULT", a computer driver's skins and
// names the skin-name check refuses are not noted.
TEST_F(RaceSetupPacketsTest, TheHostNotesTheSkinsAConnectionUses)
{
    const int savedLink = MasterLinkUp;
    struct Case {
        const char *what;
        int linkUp;
        uint8_t kind;
        const char *skin, *helmet;
        const char *carSkin, *helmetSkin;  // noted afterwards
    };
    const Case cases[] = {
        {"new skins", 1, KindLocal, "Blue_1", "Hel_a", "ZHA_Blue_1", "HEL_Hel_a"},
        {"the car's own skin", 1, KindLocal, "DEFAULT", "Hel_b", "ZHA_Blue_1", "HEL_Hel_b"},
        {"a path for a name", 1, KindRemote, "..\\x", "a/b", "ZHA_Blue_1", "HEL_Hel_b"},
        {"a computer driver", 1, KindLocalAi, "Red", "Hel_c", "ZHA_Blue_1", "HEL_Hel_b"},
        {"no master link", 0, KindLocal, "Red", "Hel_c", "ZHA_Blue_1", "HEL_Hel_b"},
        {"a remote driver", 1, KindRemote, "Red", "Hel_c", "ZHA_Red", "HEL_Hel_c"},
    };
    GameState = 2;
    race->raceLength = 0;
    for (const Case &c : cases) {
        ClearRacePlayers();
        MasterLinkUp = c.linkUp;
        PlayerSlot *slot = Add("Anna", 7, c.kind);
        std::snprintf(slot->info.helmet, sizeof(slot->info.helmet), "%s", c.helmet);
        Bytes info(CarInfoPacketSize, 0);
        info[0] = MP_CAR_INFO;
        info[1] = 7;
        std::memcpy(info.data() + CarInfoRecordOffset + 4, "Zento Hatch", 11);
        std::memcpy(info.data() + CarInfoRecordOffset + 36, c.skin, std::strlen(c.skin));
        ApplyCarInfo(slot, info.data(), 0);
        EXPECT_STREQ(ConnTable[0].reportedCarSkin, c.carSkin) << c.what;
        EXPECT_STREQ(ConnTable[0].reportedHelmetSkin, c.helmetSkin) << c.what;
    }
    MasterLinkUp = savedLink;
}

// A guest's car info on an online host. The guest (connection 1) made it
// with its own SendPlayerPacket under the session key, which the host keeps
// as the guest socket's request word; the default data set's car files are
// in the scratch folder.
constexpr uint32_t GuestKey = 0x5EED1234u;
Bytes SentCarInfo;

class CarInfoChecksTest : public RaceSetupPacketsTest {
protected:
    void SetUp() override
    {
        RaceSetupPacketsTest::SetUp();
        ASSERT_TRUE(test_data::CopyDefaultCarFiles(build_paths::DataGenerator()));
        ForgetCarDataBlocks();
        savedOnline = OnlineFlag;
        savedAllowed = AllowedCarsSinceStart;
        RaceLinks.carCheckWord = OwnCarCheckWord;
        RaceLinks.queueGamePacket = [](const uint8_t *bytes, int n) { SentCarInfo.assign(bytes, bytes + n); };
        RaceLinks.flushGameBatch = [] {};
        ConnCount = 2;
        ConnTable[1].ucid = 11;
        SocketTable[0].Clear();
        SocketTable[0].connIndex = 1;
        SocketTable[0].requestWord = GuestKey;
        ConnectedSocketCount.store(1);
        AllowedCarsSinceStart = 0xfffff;
        GameState = 2;
        race->raceLength = 0;
    }
    void TearDown() override
    {
        SocketTable[0].Clear();
        ConnectedSocketCount.store(0);
        ForgetCarDataBlocks();
        CarDataChecksumSeed = 0;
        OnlineFlag = savedOnline;
        AllowedCarsSinceStart = savedAllowed;
        RaceSetupPacketsTest::TearDown();
    }

    // The car info of Anna's `car` as her own program (a guest, or the
    // host itself, online or not) sends it.
    Bytes MadeBy(int host, int online, const char *car)
    {
        ClearRacePlayers();
        IsHost = host;
        OnlineFlag = online;
        CarDataChecksumSeed = host ? 0 : GuestKey;
        PlayerSlot *slot = Add("Anna", 7, KindLocal);
        SentCarInfo.clear();
        SendPlayerPacket(slot, -1, car);
        EXPECT_EQ(SentCarInfo.size(), static_cast<size_t>(CarInfoPacketSize)) << car;
        return SentCarInfo;
    }
    static uint32_t CheckWord(const Bytes &packet)
    {
        return packet.size() < 8 ? 0 : packet[4] | packet[5] << 8 | packet[6] << 16 | static_cast<uint32_t>(packet[7]) << 24;
    }
    // The host applies the packet for Anna, a driver of connection 1.
    void HostApplies(Bytes packet)
    {
        ClearRacePlayers();
        IsHost = 1;
        OnlineFlag = 1;
        CarDataChecksumSeed = 0;
        PlayerSlot *slot = Add("Anna", 7, KindRemote);
        slot->info.connection = 1;
        ConnTable[1].leaving = 0;
        printed.clear();
        ApplyCarInfo(slot, packet.data(), 1);
    }

    int savedOnline = 0;
    uint32_t savedAllowed = 0;
};

// The check word: the session key for most cars, the checksum of the car's
// data headed by the key for the three the host checks, 0 from a host and
// offline.
TEST_F(CarInfoChecksTest, AGuestsCarInfoCarriesTheCheckWordOfItsCar)
{
    const std::vector<uint8_t> file = ReadFileBytes("data/veh/ZHA.veh");
    ASSERT_FALSE(file.empty());
    const uint32_t zha = CarDataChecksum(file.data(), static_cast<int>(file.size()), GuestKey);
    EXPECT_EQ(CheckWord(MadeBy(0, 1, "Zento Hatch")), zha);
    EXPECT_EQ(CheckWord(MadeBy(0, 1, "Kestrel Turbo")), GuestKey);
    EXPECT_EQ(CheckWord(MadeBy(1, 1, "Zento Hatch")), 0u);
    EXPECT_EQ(CheckWord(MadeBy(0, 0, "Zento Hatch")), 0u);
}

TEST_F(CarInfoChecksTest, TheHostDropsAGuestWithAnUnknownOrModifiedCar)
{
    struct Case {
        const char *what;
        const char *car;
        uint32_t allowed;      // the cars allowed since the start
        bool modifiedData;     // the guest's ZHA data differs by one byte
        const char *refusal;   // null: accepted
    };
    const Case cases[] = {
        {"a checked car", "Zento Hatch", 0xfffff, false, nullptr},
        {"an unchecked car", "Kestrel Turbo", 0xfffff, false, nullptr},
        {"a checked car of other data", "Zento Hatch", 0xfffff, true, "Modified car - guest disconnected"},
        {"a car not allowed", "Zento Hatch", 0xffffe, false, "Unknown car - guest disconnected"},
        {"no such car", "Nova Xyz", 0xfffff, false, "Unknown car - guest disconnected"},
    };
    const std::vector<uint8_t> original = ReadFileBytes("data/veh/ZHA.veh");
    ASSERT_GT(original.size(), 100u);
    for (const Case &c : cases) {
        if (c.modifiedData) {
            std::vector<uint8_t> edited = original;
            edited[original.size() / 2] ^= 0x01;
            WriteFileBytes("data/veh/ZHA.veh", edited);
            ForgetCarDataBlocks();
        }
        const Bytes packet = MadeBy(0, 1, c.car);
        WriteFileBytes("data/veh/ZHA.veh", original);
        ForgetCarDataBlocks();
        AllowedCarsSinceStart = c.allowed;
        HostApplies(packet);
        EXPECT_TRUE(Printed("Anna^8 left the pits")) << c.what;
        if (c.refusal == nullptr) {
            EXPECT_EQ(ConnTable[1].leaving, 0) << c.what;
            EXPECT_FALSE(Printed("guest disconnected")) << c.what;
        } else {
            EXPECT_EQ(ConnTable[1].leaving, 3) << c.what;
            EXPECT_TRUE(Printed(c.refusal)) << c.what;
        }
    }
    // The host's own drivers and an offline program are not checked.
    Bytes packet = MadeBy(0, 1, "Nova Xyz");
    ClearRacePlayers();
    PlayerSlot *own = Add("Host", 8, KindLocal);
    IsHost = 1;
    printed.clear();
    ApplyCarInfo(own, packet.data(), 0);
    EXPECT_FALSE(Printed("guest disconnected"));
    EXPECT_EQ(ConnTable[0].leaving, 0);
}

// Each human driver's connection shows his control type ("M" mouse, "Kn"
// and "Ks" keyboard, "W" wheel) as soon as his player or his flags arrive;
// a computer driver leaves his connection's letters alone.
TEST_F(RaceSetupPacketsTest, NewPlayersAndTheirFlagsSetTheirConnectionsControlLetters)
{
    ConnCount = 4;
    struct Case {
        const char *what;
        int state;  // the game state the player arrives in
        uint8_t id;
        uint8_t connection;
        uint8_t kind;
        uint16_t flags;
        const char *shown;  // null: nothing set
    };
    const Case cases[] = {
        {"keyboard, both bits, in the lobby", 1, 11, 1, KindRemote, 0x1800, "Kn"},
        {"no control bits, in the lobby", 1, 12, 2, KindRemote, 0, "W"},
        {"mouse before keyboard, in the race", 2, 13, 3, KindRemote, 0x1400, "M"},
        {"a computer driver", 1, 14, 0, KindLocalAi, 0x400, nullptr},
    };
    for (const Case &c : cases) {
        GameState = c.state;
        ConnTable[c.connection].controlText = nullptr;
        PlayerInfo info{};
        std::snprintf(info.name, sizeof(info.name), "Driver %d", c.id);
        info.playerId = c.id;
        info.connection = c.connection;
        info.kind = c.kind;
        info.flags = c.flags;
        Bytes packet(4 + PlayerInfoSize, 0);
        packet[0] = MP_NEW_PLAYER;
        PackPlayerInfo(info, packet.data() + 4);
        Game(packet);  // the host's
        ASSERT_NE(race->SlotByPlayerId(c.id, nullptr), nullptr) << c.what;
        if (c.shown != nullptr) {
            ASSERT_NE(ConnTable[c.connection].controlText, nullptr) << c.what;
            EXPECT_STREQ(ConnTable[c.connection].controlText, c.shown) << c.what;
        } else {
            EXPECT_EQ(ConnTable[c.connection].controlText, nullptr) << c.what;
        }
    }
    // The wheel driver takes the mouse: his flags follow in the race.
    GameState = 2;
    Game({MP_PLAYER_FLAGS, 12, 0x00, 0x04}, 2);
    ASSERT_NE(ConnTable[2].controlText, nullptr);
    EXPECT_STREQ(ConnTable[2].controlText, "M");
    // Flags for an id nobody holds change no connection.
    ConnTable[1].controlText = nullptr;
    Game({MP_PLAYER_FLAGS, 99, 0x00, 0x08}, 1);
    EXPECT_EQ(ConnTable[1].controlText, nullptr);
}

std::vector<Bytes> JoinRequests;

// In the first 12 s after an online race's green the local driver's join
// waits without a word (the join button shows the countdown); from 12 s on
// the join request goes to the host. Offline nothing waits.
TEST_F(RaceSetupPacketsTest, TheLocalJoinWaitsSilentlyForTheFirstTwelveSecondsOfAnOnlineRace)
{
    const int savedOnline = OnlineFlag;
    const int savedKind = RaceKind;
    const int savedDedicated = DedicatedMode;
    const int savedHostCars = CarsPerHost;
    char savedCar[sizeof(SelectedCarName)];
    std::memcpy(savedCar, SelectedCarName, sizeof(savedCar));
    SetReliablePacketHandler(MP_REQ_JOIN,
                             [](int, const uint8_t *packet, int n) { JoinRequests.emplace_back(packet, packet + n); });
    DedicatedMode = DedicatedNone;
    CarsPerHost = 2;
    std::snprintf(SelectedCarName, sizeof(SelectedCarName), "%s", CarTable[0].name);
    std::unique_ptr<GameSession> session = std::make_unique<GameSession>();
    GameSessionPtr = session.get();
    world->startLightState = StartLightsGreen;
    struct Case {
        const char *what;
        int online;
        uint32_t sinceStart;  // ticks after the countdown
        int result;
    };
    const Case cases[] = {
        {"online, at the green", 1, 0, 0},
        {"online, 11.99 s", 1, 1199, 0},
        {"online, 12 s", 1, 1200, 1},
        {"online, a minute", 1, 6000, 1},
        {"offline, at the green", 0, 0, 1},
    };
    for (const Case &c : cases) {
        ClearRacePlayers();
        JoinRequests.clear();
        printed.clear();
        OnlineFlag = c.online;
        GameState = 2;
        RaceKind = 1;
        race->raceLength = 5;
        race->countdownSeconds = 6;
        race->tick = 600 + c.sinceStart;
        EXPECT_EQ(TryJoinRace(), c.result) << c.what;
        EXPECT_EQ(JoinRequests.size(), static_cast<size_t>(c.result)) << c.what;
        EXPECT_TRUE(printed.empty()) << c.what << ": " << (printed.empty() ? "" : printed.front());
        if (!JoinRequests.empty()) {
            EXPECT_EQ(JoinRequests.front().size(), static_cast<size_t>(4 + PlayerInfoSize));
        }
    }
    GameSessionPtr = nullptr;
    world->startLightState = 0;
    std::memcpy(SelectedCarName, savedCar, sizeof(savedCar));
    CarsPerHost = savedHostCars;
    DedicatedMode = savedDedicated;
    RaceKind = savedKind;
    OnlineFlag = savedOnline;
}

}  // namespace
