#include "net/track_change.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/shell_globals.h"
#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/net_session.h"
#include "net/race_setup_packets.h"
#include "race/game_state.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "race/session_clock.h"
#include "world/layout.h"
#include "world/layout_packets.h"
#include "world/track_sites.h"
#include "world/world.h"

namespace {

TEST(RaceSettingTexts, EveryCodeReadsAsTheLobbyShowsIt)
{
    struct Case {
        void (*format)(char *, int, int);
        int value;
        const char *text;
    };
    const Case cases[] = {
        {FormatRaceLengthText, 0, "practice"},      {FormatRaceLengthText, 1, "race 1 lap"},
        {FormatRaceLengthText, 3, "race 3 laps"},   {FormatRaceLengthText, 100, "race 100 laps"},
        {FormatRaceLengthText, 101, "race 110 laps"}, {FormatRaceLengthText, 190, "race 1000 laps"},
        {FormatRaceLengthText, 191, "race 1 hour"}, {FormatRaceLengthText, 238, "race 48 hours"},
        {FormatQualifyText, 0, "no qualify"},       {FormatQualifyText, 1, "qual 1 min"},
        {FormatQualifyText, 5, "qual 5 mins"},      {FormatWindText, 0, "no wind"},
        {FormatWindText, 1, "low wind"},            {FormatWindText, 2, "high wind"},
    };
    for (const Case &c : cases) {
        char text[32];
        c.format(text, sizeof(text), c.value);
        EXPECT_STREQ(text, c.text) << c.value;
    }
}

std::vector<std::string> trackPrinted;
std::vector<int> reliableRejects;

// An offline session as its own host over a bare, finished world named
// "Kestrel Water" with 3 configurations and 3 light schemes; the track
// change handlers and the grid packets registered.
class TrackChangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedLinks = RaceLinks;
        savedHooks = TrackHooks;
        savedHost = IsHost;
        savedLayout = GetLayoutServices();
        IsHost = 1;
        trackPrinted.clear();
        RaceLinks = RaceLinkServices{};
        RaceLinks.printMessage = [](const char *text, int) { trackPrinted.emplace_back(text); };
        RaceLinks.queueGamePacket = QueueGamePacket;
        TrackHooks = TrackChangeHooks{};
        RegisterRaceSetupPackets();
        RegisterTrackChangePackets();
        ResetSessionAsHost();
        world = WorldCreate();
        std::strcpy(world->trackName, "Kestrel Water");
        world->config = 2;
        world->configCount = 3;
        world->reversed = 0;
        world->lightSchemeCount = 3;
        world->lightSchemeIndex = 1;
        CurrentWorld = world;
        std::strcpy(MapName, "Kestrel Water");
        TrackConfig = 2;
        TrackFlip = 0;
        TrackLighting = 1;
        race = CreateRaceObject();
    }
    void TearDown() override {
        DeleteRaceObject();
        // A track change may have unloaded the bare world.
        if (CurrentWorld != nullptr) {
            WorldDestroy(CurrentWorld);
        }
        CurrentWorld = nullptr;
        for (int type = 0; type <= MaxGamePacketType; ++type) {
            SetGamePacketHandler(type, nullptr);
            SetReliablePacketHandler(type, nullptr);
        }
        RaceLinks = savedLinks;
        TrackHooks = savedHooks;
        SetLayoutServices(savedLayout);
        IsHost = savedHost;
        GameState = 1;
        ResetSession(0, 0);
    }
    static void NextFrame() {
        ++ClockFrame;
        if (static_cast<int32_t>(OwnFrameMark - ClockFrame) < 0) {
            FlushGameBatch(1);
        }
        RunSessionFrame();
    }
    static std::vector<uint8_t> Request(const char *site, int config, int flip, int lighting) {
        std::vector<uint8_t> packet(TrackPacketSize, 0);
        packet[0] = MP_TRACK;
        packet[1] = static_cast<uint8_t>(config);
        packet[2] = static_cast<uint8_t>(flip);
        packet[3] = static_cast<uint8_t>(lighting);
        std::strncpy(reinterpret_cast<char *>(packet.data() + 4), site, 31);
        return packet;
    }
    static bool BatchEmpty() { return GameBatchOut[0] == GameBatchHeaderSize; }

    RaceObject *race = nullptr;
    World *world = nullptr;
    RaceLinkServices savedLinks{};
    TrackChangeHooks savedHooks{};
    LayoutServices savedLayout{};
    int savedHost = 0;
};

TEST_F(TrackChangeTest, FillTrackInfoCarriesTheSettingsAndATerminatedName)
{
    uint8_t packet[TrackPacketSize];
    std::memset(packet, 0xff, sizeof(packet));
    std::strcpy(MapName, "A name of thirty-one characters");
    TrackConfig = 3;
    TrackFlip = 1;
    TrackLighting = 2;
    FillTrackInfo(packet);
    EXPECT_EQ(packet[0], MP_TRACK);
    EXPECT_EQ(packet[1], 3);
    EXPECT_EQ(packet[2], 1);
    EXPECT_EQ(packet[3], 2);
    EXPECT_STREQ(reinterpret_cast<const char *>(packet + 4), MapName);
    EXPECT_EQ(packet[35], 0);
}

TEST_F(TrackChangeTest, RequestBecomesTheGameTrackOneFrameLaterAndEndsWithTrackLoaded)
{
    ConnTable[0].ready = 1;
    RequestTrackChange("Kestrel Water", 2, 0, 1);
    // Passed on as the game packet; nothing applied yet.
    EXPECT_FALSE(BatchEmpty() && ConnTable[0].framesStored == 0);
    EXPECT_EQ(TrackChangingFlag, 0);
    EXPECT_FALSE(IsTrackChanging());
    NextFrame();
    // Applied: the host waits for its programs; the own answer came at once.
    EXPECT_EQ(TrackChangingFlag, 1);
    EXPECT_EQ(TrackLoadingState, 1);
    EXPECT_EQ(ConnTable[0].trackLoaded, 1);
    EXPECT_EQ(ConnTable[0].ready, 0);
    EXPECT_TRUE(IsTrackChanging());
    EXPECT_TRUE(AllGuestsLoaded());
    // Grid and race-setting actions are refused meanwhile.
    EXPECT_EQ(RefuseWhileBusy("join race"), 1);
    EXPECT_EQ(RefuseWhileChangingTrack("change laps"), 1);
    // A second request is passed on by nobody: the host refuses it.
    RequestTrackChange("Harrow Fields", 1, 0, 0);
    ASSERT_FALSE(trackPrinted.empty());
    EXPECT_EQ(trackPrinted.back(), "Changing track");
    TrackLoadedFromSetup();
    EXPECT_EQ(TrackLoadingState, 0);
    EXPECT_EQ(ConnTable[0].trackLoaded, 0);
    EXPECT_EQ(TrackChangingFlag, 1);
    NextFrame();
    EXPECT_EQ(TrackChangingFlag, 0);
    EXPECT_FALSE(IsTrackChanging());
    EXPECT_EQ(RefuseWhileBusy("join race"), 0);
    EXPECT_STREQ(MapName, "Kestrel Water");
}

TEST_F(TrackChangeTest, ASecondGameTrackWhileChangingIsIgnored)
{
    const std::vector<uint8_t> first = Request("Kestrel Water", 2, 0, 1);
    HandleGamePacket(0, first.data(), TrackPacketSize);
    ASSERT_EQ(TrackChangingFlag, 1);
    const std::vector<uint8_t> second = Request("Harrow Fields", 4, 1, 2);
    HandleGamePacket(0, second.data(), TrackPacketSize);
    EXPECT_STREQ(MapName, "Kestrel Water");
    EXPECT_EQ(TrackConfig, 2);
}

TEST_F(TrackChangeTest, GameTrackOutsideTheLobbyOrFromAGuestChangesNothing)
{
    GameState = 2;
    const std::vector<uint8_t> packet = Request("Kestrel Water", 2, 0, 1);
    HandleGamePacket(0, packet.data(), TrackPacketSize);
    EXPECT_EQ(TrackChangingFlag, 0);
    GameState = 1;
    // The track is the host's to change: a guest's batch is refused.
    ResetSession(2, 0);
    HandleGamePacket(1, packet.data(), TrackPacketSize);
    EXPECT_EQ(TrackChangingFlag, 0);
}

TEST_F(TrackChangeTest, UnterminatedRequestNameIsRejectedAndNothingChanges)
{
    std::vector<uint8_t> packet = Request("Kestrel Water", 2, 0, 1);
    std::memset(packet.data() + 4, 'A', 32);
    HandleReliablePacket(packet.data(), 0, TrackPacketSize);
    EXPECT_TRUE(BatchEmpty());
    NextFrame();
    EXPECT_EQ(TrackChangingFlag, 0);
    EXPECT_STREQ(MapName, "Kestrel Water");
}

TEST_F(TrackChangeTest, LeavingTheFixedLapSiteSetsFiveLapsOutsideHotLapping)
{
    std::strcpy(MapName, SiteTable[3].name);
    std::strcpy(world->trackName, SiteTable[3].name);
    world->config = 0;  // a pathless configuration would hold the race to 1 lap
    TrackConfig = 0;
    SetupRaceLength = 20;
    race->SetRaceLength(20);
    std::vector<uint8_t> packet = Request(SiteTable[3].name, 1, 0, 0);
    HandleGamePacket(0, packet.data(), TrackPacketSize);
    EXPECT_EQ(SetupRaceLength, 20) << "staying on the site keeps the laps";
    TrackChangingFlag = 0;
    // Another site: the named world does not exist here, so none is loaded.
    packet = Request("Kestrel Water", 1, 0, 0);
    HandleGamePacket(0, packet.data(), TrackPacketSize);
    EXPECT_EQ(CurrentWorld, nullptr);
    EXPECT_EQ(SetupRaceLength, 5);
    EXPECT_EQ(race->raceLength, 5);
    EXPECT_STREQ(MapName, "Kestrel Water");
}

TEST_F(TrackChangeTest, SyncTrackSettingsHoldsEachSelectorToTheWorld)
{
    struct Case {
        int config, flip, lighting;
        int wantConfig, wantFlip, wantLighting;
    };
    // The world stands at the clamped configuration and direction of each
    // row (a bare world cannot switch its configuration) and at light scheme
    // 1, so the lighting rows select a scheme and copy it back.
    const Case cases[] = {
        {0, 0, 1, 1, 0, 1},
        {9, 0, 1, 3, 0, 1},
        {2, 2, 1, 2, 1, 1},
        {2, 0, -1, 2, 0, 0},
        {2, 0, 3, 2, 0, 2},
    };
    for (const Case &c : cases) {
        world->config = c.wantConfig;
        world->reversed = c.wantFlip;
        world->lightSchemeIndex = 1;
        TrackConfig = c.config;
        TrackFlip = c.flip;
        TrackLighting = c.lighting;
        SyncTrackSettings();
        EXPECT_EQ(TrackConfig, c.wantConfig) << c.config;
        EXPECT_EQ(TrackFlip, c.wantFlip) << c.flip;
        EXPECT_EQ(TrackLighting, c.wantLighting) << c.lighting;
        EXPECT_EQ(world->lightSchemeIndex, c.wantLighting) << c.lighting;
    }
}

TEST_F(TrackChangeTest, GuestsLoadedOnlyWhenEveryGuestSaidSo)
{
    ResetSession(3, 0);
    EXPECT_FALSE(AllGuestsLoaded());
    ConnTable[1].trackLoaded = 1;
    EXPECT_FALSE(AllGuestsLoaded());
    ConnTable[2].trackLoaded = 1;
    EXPECT_TRUE(AllGuestsLoaded());
    ClearTrackLoadedFlags();
    EXPECT_FALSE(AllGuestsLoaded());
    const uint8_t loaded[4] = {MP_GUEST_TRACK_LOADED, 0, 0, 0};
    HandleReliablePacket(loaded, 1, 4);
    HandleReliablePacket(loaded, 2, 4);
    EXPECT_TRUE(AllGuestsLoaded());
}

TEST_F(TrackChangeTest, NameDifferenceIgnoresLetterCase)
{
    std::strcpy(MapName, "KESTREL water");
    EXPECT_FALSE(IsTrackNameDifferent());
    std::strcpy(MapName, "Harrow Fields");
    EXPECT_TRUE(IsTrackNameDifferent());
    CurrentWorld = nullptr;
    EXPECT_TRUE(IsTrackNameDifferent());
    CurrentWorld = world;
}

}  // namespace
