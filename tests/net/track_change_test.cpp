/*
 * Follows a track request through the host: a reliable MP_TRACK is refused or passed on as a game
 * packet, which is then applied and answered by the programs that loaded the track. The fixtures
 * build on each other: an offline host over a bare world, then an online host with a track list
 * file, then the same host with a guest on a fake network. They work on process globals, so SetUp
 * saves the links, settings and flags it replaces and TearDown puts them back, the derived fixture
 * first and its base last. The plain tests check the texts and short codes made from the same
 * settings.
 */
#include "net/track_change.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/command_line.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/text_utils.h"
#include "fake_network.h"
#include "net/conn_frames.h"
#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/net_session.h"
#include "net/race_setup_packets.h"
#include "net/socket_layer.h"
#include "race/game_state.h"
#include "race/race_length.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "race/session_clock.h"
#include "world/layout.h"
#include "world/layout_packets.h"
#include "world/track_sites.h"
#include "world/world.h"
#include "session_test_helpers.h"

namespace {

TEST(RaceSettingTexts, EveryCodeReadsAsTheLobbyShowsIt)
{
    struct Case {
        void (*format)(char *, int, int);
        int value;
        const char *text;
    };
    // The race length codes change their step. Up to 100 the code is the lap count; then each code
    // adds 10 laps, so 101 is 110 and 190 is 100 + 90 * 10 = 1000; from 191 on the code less 190
    // is hours, so 238 is 48. The rows sit on both sides of each change, and on 1, where the
    // singular is used.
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

// Stands outside the fixture because the print hook is a lambda without captures.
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
        // Starts from default links, so just the two set below are known to do something; the
        // message hook records what the host would show.
        RaceLinks = RaceLinkServices{};
        RaceLinks.printMessage = [](const char *text, int) { trackPrinted.emplace_back(text); };
        // The real queue is linked in, so a request that passes ends up in the outgoing batch and
        // takes the normal way through a frame.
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
        // The chosen settings equal those of the world made above, so a request for this same
        // track finds its site already loaded. Tests that want a difference change one side.
        std::strcpy(MapName, "Kestrel Water");
        TrackConfig = 2;
        TrackFlip = 0;
        TrackLighting = 1;
        race = CreateRaceObject();
    }
    void TearDown() override {
        // The race object was made last and goes first, before the world it was created over.
        DeleteRaceObject();
        // A track change may have unloaded the bare world.
        if (CurrentWorld != nullptr) {
            WorldDestroy(CurrentWorld);
        }
        CurrentWorld = nullptr;
        // The bound is inclusive: MaxGamePacketType is itself a valid type. Both tables are
        // emptied so that no handler registered here is left for a later test.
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
        // The flush is due once the clock has passed the mark: mark 5 at frame 6 gives -1 and
        // flushes, mark 6 gives 0 and does not. It comes before the session frame, so that a
        // packet queued before NextFrame can be applied within it.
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
        // At most 31 characters go to bytes 4 to 34 of a zeroed packet, so byte 35 always ends the
        // name.
        std::strncpy(reinterpret_cast<char *>(packet.data() + 4), site, 31);
        return packet;
    }
    // A batch that holds nothing but its header has exactly the header's size in its first byte.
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
    // Filled with 0xff so that the zero expected in byte 35 must have been written by
    // FillTrackInfo and can't be left over.
    std::memset(packet, 0xff, sizeof(packet));
    // Exactly 31 characters, the longest name that still fits: it fills bytes 4 to 34 and leaves
    // 35 for the terminator.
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
    // Set beforehand so that the change to 0 below proves that applying the track takes back the
    // ready state.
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
    // With no guest connected there is nobody to wait for.
    EXPECT_TRUE(AllGuestsLoaded());
    // Grid and race-setting actions are refused meanwhile.
    EXPECT_EQ(RefuseWhileBusy("join race"), 1);
    EXPECT_EQ(RefuseWhileChangingTrack("change laps"), 1);
    // A second request is passed on by nobody: the host refuses it.
    RequestTrackChange("Harrow Fields", 1, 0, 0);
    ASSERT_FALSE(trackPrinted.empty());
    EXPECT_EQ(trackPrinted.back(), "Changing track");
    // Ends the loading state at once, but the change as a whole is over only after the next frame,
    // so the two flags are checked on both sides of NextFrame.
    TrackLoadedFromSetup();
    EXPECT_EQ(TrackLoadingState, 0);
    EXPECT_EQ(ConnTable[0].trackLoaded, 0);
    EXPECT_EQ(TrackChangingFlag, 1);
    NextFrame();
    EXPECT_EQ(TrackChangingFlag, 0);
    EXPECT_FALSE(IsTrackChanging());
    EXPECT_EQ(RefuseWhileBusy("join race"), 0);
    // The second request named another site; the name shows that it was not applied later either.
    EXPECT_STREQ(MapName, "Kestrel Water");
}

TEST_F(TrackChangeTest, ASecondGameTrackWhileChangingIsIgnored)
{
    const std::vector<uint8_t> first = Request("Kestrel Water", 2, 0, 1);
    // Goes straight to the game packet handler as connection 0, the host, without the request step
    // and without a frame.
    HandleGamePacket(0, first.data(), TrackPacketSize);
    ASSERT_EQ(TrackChangingFlag, 1);
    // Differs from the first in name, configuration, direction and lighting, so any part of it
    // that was applied would leave a trace.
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
    // Back to the lobby state, so that in the second half the sender is the one reason left for
    // ignoring the packet.
    GameState = 1;
    // The track is the host's to change: a guest's batch is refused.
    ResetSession(2, 0);
    HandleGamePacket(1, packet.data(), TrackPacketSize);
    EXPECT_EQ(TrackChangingFlag, 0);
}

TEST_F(TrackChangeTest, UnterminatedRequestNameIsRejectedAndNothingChanges)
{
    std::vector<uint8_t> packet = Request("Kestrel Water", 2, 0, 1);
    // 32 bytes from offset 4 reach byte 35, so the terminator is overwritten as well.
    std::memset(packet.data() + 4, 'A', 32);
    // The reliable handler takes the packet first and the connection second, the game handler the
    // other way round.
    HandleReliablePacket(packet.data(), 0, TrackPacketSize);
    // Checked before a frame runs: the request must be stopped at the reliable step and not merely
    // be ignored once it comes back as a game packet.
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
    // Any lap count other than 5 would do; 20 lets both outcomes, kept and replaced, be told
    // apart.
    SetupRaceLength = 20;
    race->SetRaceLength(20);
    // The same site with configuration 1 in place of 0: a track change that does not leave the
    // site.
    std::vector<uint8_t> packet = Request(SiteTable[3].name, 1, 0, 0);
    HandleGamePacket(0, packet.data(), TrackPacketSize);
    EXPECT_EQ(SetupRaceLength, 20) << "staying on the site keeps the laps";
    // Cleared by hand, because a game track that comes while a change is under way is ignored and
    // the second half would test nothing.
    TrackChangingFlag = 0;
    // Another site: the named world does not exist here, so none is loaded.
    packet = Request("Kestrel Water", 1, 0, 0);
    HandleGamePacket(0, packet.data(), TrackPacketSize);
    EXPECT_EQ(CurrentWorld, nullptr);
    // The setup value and the race object each hold the lap count, and both must follow.
    EXPECT_EQ(SetupRaceLength, 5);
    EXPECT_EQ(race->raceLength, 5);
    EXPECT_STREQ(MapName, "Kestrel Water");
}

TEST_F(TrackChangeTest, SyncTrackSettingsHoldsEachSelectorToTheWorld)
{
    // With 3 configurations counted from 1, 0 becomes 1 and 9 becomes 3. A flip of 2 becomes 1.
    // With 3 light schemes counted from 0, -1 becomes 0 and 3 becomes 2.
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
        // Set again for each row, since SyncTrackSettings writes the scheme it selected into the
        // world.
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
    // Three connections: the host as 0 and two guests. The host's own flag is never set here, so
    // it doesn't count towards the answer.
    ResetSession(3, 0);
    EXPECT_FALSE(AllGuestsLoaded());
    ConnTable[1].trackLoaded = 1;
    EXPECT_FALSE(AllGuestsLoaded());
    ConnTable[2].trackLoaded = 1;
    EXPECT_TRUE(AllGuestsLoaded());
    ClearTrackLoadedFlags();
    EXPECT_FALSE(AllGuestsLoaded());
    // The same again by way of packets: the flag that is set belongs to the connection the packet
    // came from, so each guest has to send its own.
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
    // No world counts as a different track. The pointer is put back afterwards, as TearDown
    // destroys the world through CurrentWorld.
    CurrentWorld = nullptr;
    EXPECT_TRUE(IsTrackNameDifferent());
    CurrentWorld = world;
}

TEST(TrackCodeFromPacket, NamesTheSiteByItsLettersOrXX)
{
    struct Case {
        const char *site;
        int config, flip;
        const char *code;
    };
    // A code is the site's first two letters in capitals, the configuration in decimal and an R
    // when reversed: "Abbey Road", 2, 1 gives AB2R. Two letters are enough for a name; with fewer,
    // XX takes their place.
    const Case cases[] = {
        {"Abbey Road", 2, 1, "AB2R"}, {"cedar", 1, 0, "CE1"}, {"ab", 3, 0, "AB3"},
        // Any flip byte but 0 reads as reversed, as the loaded track will be.
        {"Abbey Road", 1, 2, "AB1R"}, {"Abbey Road", 12, 0, "AB12"}, {"Abbey Road", 255, 1, "AB255R"},
        {"A", 1, 0, "XX1"}, {"", 4, 1, "XX4R"},
    };
    for (const Case &c : cases) {
        // The bytes not listed are zero, so the name copied in below is terminated.
        uint8_t packet[TrackPacketSize] = {MP_TRACK, static_cast<uint8_t>(c.config), static_cast<uint8_t>(c.flip), 0};
        std::strncpy(reinterpret_cast<char *>(packet + 4), c.site, 31);
        char code[16];
        FormatTrackCodeFromPacket(code, sizeof(code), packet);
        EXPECT_STREQ(code, c.code) << c.site << " " << c.config;
    }
}

std::vector<std::vector<uint8_t>> tracksPassedOn;

// An online host whose loaded site is "Abbey Road" (code AB); the game
// MP_TRACK that a request becomes is caught instead of applied.
class TrackListTest : public TrackChangeTest {
protected:
    void SetUp() override {
        // The base comes first: it registers the real track handlers, and the MP_TRACK handler set
        // further down has to replace one of them.
        TrackChangeTest::SetUp();
        std::strcpy(world->trackName, "Abbey Road");
        std::strcpy(MapName, "Abbey Road");
        savedSettings = CommandLineSettings;
        savedOnline = OnlineFlag;
        tracksPassedOn.clear();
        SetGamePacketHandler(MP_TRACK, [](int, const uint8_t *packet, int length) {
            tracksPassedOn.emplace_back(packet, packet + length);
        });
        char name[] = "/tmp/kzvtlXXXXXX";
        // mkstemp replaces the X's in `name` and creates the file. Just the name is wanted, so the
        // descriptor is closed at once.
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        listPath = name;
        // Strictly less, to leave room for the terminator in the copy that follows.
        ASSERT_LT(listPath.size(), sizeof(CommandLineSettings.tracksFile));
        std::strcpy(CommandLineSettings.tracksFile, name);
    }
    void TearDown() override {
        // The file may be gone already, as a test can remove it to play a missing list; the result
        // is therefore not looked at.
        std::remove(listPath.c_str());
        CommandLineSettings = savedSettings;
        OnlineFlag = savedOnline;
        TrackChangeTest::TearDown();
    }
    void WriteList(const std::string &bytes) {
        // Binary mode keeps the line ends as the test wrote them, which matters for the CR LF
        // rows.
        FILE *file = std::fopen(listPath.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    // The host asks for a track; what every program then gets as the game
    // MP_TRACK ("site config flip"), or the refusal shown here.
    std::string Ask(const char *site, int config, int flip, bool online = true) {
        tracksPassedOn.clear();
        trackPrinted.clear();
        const std::vector<uint8_t> request = Request(site, config, flip, 1);
        // Online only while the request is handled, which is when the list is consulted; the frame
        // afterwards runs offline.
        OnlineFlag = online ? 1 : 0;
        HandleReliablePacket(request.data(), 0, TrackPacketSize);
        OnlineFlag = 0;
        // A request that passed is still in the outgoing batch; this frame brings it to the
        // handler that catches it.
        NextFrame();
        // A refusal and a passed-on packet must exclude each other, so a printed text requires
        // that nothing was caught.
        if (!trackPrinted.empty()) {
            EXPECT_TRUE(tracksPassedOn.empty());
            return "refused: " + trackPrinted.back();
        }
        // Covers no packet as well as more than one; neither matches an expected outcome.
        if (tracksPassedOn.size() != 1) {
            return "nothing";
        }
        const std::vector<uint8_t> &p = tracksPassedOn[0];
        EXPECT_EQ(p[3], 1) << "the lighting is kept";
        EXPECT_EQ(p[35], 0);
        return std::string(reinterpret_cast<const char *>(p.data() + 4)) + " " + std::to_string(p[1]) + " " +
               std::to_string(p[2]);
    }

    CommandLineValues savedSettings{};
    int savedOnline = 0;
    std::string listPath;
};

TEST_F(TrackListTest, RequestsAreCheckedAgainstTheListAndOtherSitesTakeTheirFirstLine)
{
    struct Case {
        const char *list;  // null: the named file does not exist
        const char *site;
        int config, flip;
        const char *outcome;
    };
    const std::string junk = [] {
        std::string bytes;
        for (int i = 0; i < 600; ++i) {
            bytes += static_cast<char>((i * 37) & 255);
        }
        return bytes;
    }();
    // A request whose code is listed passes unchanged, even CD12. For the loaded site, AB, any
    // other code is refused by its code. Another site gets the first line that has its letters,
    // one digit and perhaps an R: CD Hills 1 0 against CD2R becomes 2 1. If there is no such line,
    // the refusal gives the site's name in place of a code.
    const Case cases[] = {
        {"AB1\nCD2R\n", "Abbey Road", 1, 0, "Abbey Road 1 0"},
        {"AB1\nCD2R\n", "Abbey Road", 2, 0, "refused: AB2 is not enabled on this host"},
        {"AB1\nCD2R\n", "CD Hills", 1, 0, "CD Hills 2 1"},
        {"AB1\nCD2R\n", "cd hills", 2, 1, "cd hills 2 1"},
        {"AB1\nCD2R\n", "Elm Flats", 1, 0, "refused: Elm Flats is not enabled on this host"},
        // Letter case, trailing blanks, CR LF and a last line without an end.
        {"ab1  \r\ncd2r", "Abbey Road", 1, 0, "Abbey Road 1 0"},
        {"ab1  \r\ncd2r", "CD Hills", 2, 1, "CD Hills 2 1"},
        // Lines that cannot stand for a whole site are passed over; the
        // first one that can wins.
        {"CD\nCDx\nCD0\nCD12\nCD3RX\nCD3r\nCD1\n", "CD Hills", 5, 0, "CD Hills 3 1"},
        {"CD\nCDx\nCD12\n", "CD Hills", 1, 0, "refused: CD Hills is not enabled on this host"},
        {"CD\nCDx\nCD12\n", "CD Hills", 12, 0, "CD Hills 12 0"},
        // A line is 7 characters: the rest of a longer one is dropped, never
        // read as a line of its own.
        {"ABCDEFGAB1\n", "Abbey Road", 1, 0, "refused: AB1 is not enabled on this host"},
        {"AB1 allowed all day\n", "Abbey Road", 1, 0, "refused: AB1 is not enabled on this host"},
        {"CD2R   and more\n", "CD Hills", 2, 1, "CD Hills 2 1"},
        // An empty list enables nothing; a list that is not there restricts
        // nothing.
        {"", "Abbey Road", 1, 0, "refused: AB1 is not enabled on this host"},
        {"", "CD Hills", 1, 0, "refused: CD Hills is not enabled on this host"},
        {nullptr, "Abbey Road", 2, 0, "Abbey Road 2 0"},
        {junk.c_str(), "Abbey Road", 1, 0, "refused: AB1 is not enabled on this host"},
    };
    // The list file is rewritten or removed before each request, so a row relies on nothing from
    // the row before it.
    for (const Case &c : cases) {
        if (c.list != nullptr) {
            WriteList(c.list);
        } else {
            std::remove(listPath.c_str());
        }
        EXPECT_EQ(Ask(c.site, c.config, c.flip), c.outcome) << (c.list ? c.list : "no file") << " / " << c.site;
    }
}

TEST_F(TrackListTest, TheListBindsOnlyOnlineAndOnlyWhenNamed)
{
    // AB2 is not on this list, so each of the two requests below would be refused if the list were
    // applied.
    WriteList("AB1\n");
    EXPECT_EQ(Ask("Abbey Road", 2, 0, false), "Abbey Road 2 0");
    // Now online, but with no list named.
    CommandLineSettings.tracksFile[0] = 0;
    EXPECT_EQ(Ask("Abbey Road", 2, 0), "Abbey Road 2 0");
}

// An online host with one guest (connection 1, ucid 1) on the scripted
// network.
class GuestTrackRequestTest : public TrackListTest {
protected:
    void SetUp() override {
        TrackListTest::SetUp();
        // No list is named, so that refusals come from the rights and state checks unless a test
        // names the file itself.
        CommandLineSettings.tracksFile[0] = 0;
        savedConnLinks = ConnFrameLinks;
        savedRules = HostRuleFlags;
        savedCodePage = LanguageCodePage;
        ConnFrameLinks = {};
        NetAddress address;
        listener = session_test::OpenListener(net, &address);
        OnlineFlag = 1;
        // Two connections: the host as 0 and the guest as 1.
        ResetSession(2, 0);
        ConnTable[1].ucid = 1;
        // Socket table and count outlive a test, so both are reset first; the assertion below then
        // proves that exactly this one socket was added.
        SocketTable[0].Clear();
        ConnectedSocketCount = 0;
        peer = session_test::AddConnectedSocket(net, listener, address.port, 1);
        ASSERT_EQ(ConnectedSocketCount.load(), 1);
    }
    void TearDown() override {
        // The sockets belong to the fake network, a member of this fixture, so they are closed
        // while it still exists.
        CloseAllSockets();
        SocketTable[0].Clear();
        net.Close(listener);
        ConnFrameLinks = savedConnLinks;
        HostRuleFlags = savedRules;
        LanguageCodePage = savedCodePage;
        TrackListTest::TearDown();
    }
    struct GuestSaw {
        std::vector<std::vector<uint8_t>> messages;  // reliable MP_MESSAGE packets
        std::vector<std::vector<uint8_t>> tracks;    // game MP_TRACK packets in batches
    };
    // A reliable MP_TRACK from connection c; what the guest's socket got.
    GuestSaw Request(int c, const char *site, int config) {
        // The class name is needed because this fixture's own Request hides the base's packet
        // builder.
        const std::vector<uint8_t> request = TrackChangeTest::Request(site, config, 0, 0);
        trackPrinted.clear();
        HandleReliablePacket(request.data(), c, TrackPacketSize);
        GuestSaw saw;
        // No frame runs between handling and reading, so whatever the guest is to get must have
        // been sent within the call.
        const std::vector<uint8_t> stream = net.TakePeerReceived(peer);
        // The stream is a row of [n][bytes] frames; each step skips the size byte and the n bytes
        // behind it.
        for (size_t at = 0; at + 1 < stream.size(); at += 1 + stream[at]) {
            const size_t n = stream[at];
            const uint8_t *frame = stream.data() + at + 1;
            // Two bytes are the least a frame can have here, since its type and the byte after it
            // are both read below.
            if (at + 1 + n > stream.size() || n < 2) {
                ADD_FAILURE() << "cut frame";
                break;
            }
            if (frame[0] == 1 && frame[1] == 43) {
                // The copy starts behind the leading 1, so index 0 of a saved message is its
                // packet type.
                saw.messages.emplace_back(frame + 1, frame + n);
            } else if (frame[0] == 0) {
                // Packets start behind the 5-byte batch header, each as [length][bytes] with its
                // type as first byte. A packet of 36 bytes at index 5 puts the next length at 5 +
                // 1 + 36 = 42.
                for (size_t p = 5; p < n; p += 1 + frame[p]) {
                    if (frame[p + 1] == MP_TRACK) {
                        saw.tracks.emplace_back(frame + p + 1, frame + p + 1 + frame[p]);
                    }
                }
            }
        }
        return saw;
    }

    FakeNetwork net;
    NetSocket listener = NoNetSocket;
    FakeNetwork::Peer peer = FakeNetwork::NoPeer;
    ConnFrameLinkSet savedConnLinks{};
    uint32_t savedRules = 0;
    int savedCodePage = 0;
};

TEST_F(GuestTrackRequestTest, AGuestNeedsAdminRightsOrTheGuestsSelectTrackRule)
{
    struct Case {
        uint8_t admin;
        uint32_t rules;
        bool passed;
    };
    // 0xfd has every bit of the low byte except 2, so that row shows that no other rule there
    // stands in for it. Admin rights or the rule are each enough alone.
    const Case cases[] = {
        {0, 0, false}, {0, 0xfd, false}, {1, 0, true}, {0, 2, true}, {1, 2, true},
    };
    for (const Case &c : cases) {
        ConnTable[1].admin = c.admin;
        HostRuleFlags = c.rules;
        const GuestSaw saw = Request(1, "CD Hills", 3);
        EXPECT_TRUE(trackPrinted.empty()) << "a guest's refusal is not shown on the host";
        if (c.passed) {
            EXPECT_TRUE(saw.messages.empty());
            ASSERT_EQ(saw.tracks.size(), 1u) << int(c.admin) << " " << c.rules;
            EXPECT_STREQ(reinterpret_cast<const char *>(saw.tracks[0].data() + 4), "CD Hills");
            EXPECT_EQ(saw.tracks[0][1], 3);
        } else {
            // A refused guest gets exactly one message, and no track packet goes out beside it.
            EXPECT_TRUE(saw.tracks.empty());
            ASSERT_EQ(saw.messages.size(), 1u) << int(c.admin) << " " << c.rules;
            const std::vector<uint8_t> &m = saw.messages[0];
            // 4 bytes of header and 64 of text; the last one, at 67, must be the terminator.
            ASSERT_EQ(m.size(), 68u);
            EXPECT_EQ(m[1], 0);
            EXPECT_EQ(m[2], 0);
            EXPECT_STREQ(reinterpret_cast<const char *>(m.data() + 4), "You do not have admin rights");
            EXPECT_EQ(m[67], 0);
        }
    }
}

TEST_F(GuestTrackRequestTest, OtherRefusalsGoToTheGuestInTheHostsCodePageAndTheHostsOwnAreShownHere)
{
    // A value that the message has to carry in byte 3, so that the guest can read the text in the
    // host's code page.
    LanguageCodePage = 3;
    // The rule lets the guest past the rights check, so that the refusal seen is the one about the
    // race.
    HostRuleFlags = 2;
    GameState = 2;
    GuestSaw saw = Request(1, "CD Hills", 1);
    ASSERT_EQ(saw.messages.size(), 1u);
    EXPECT_EQ(saw.messages[0][3], 3);
    EXPECT_STREQ(reinterpret_cast<const char *>(saw.messages[0].data() + 4), "Can't change track during race");
    EXPECT_TRUE(trackPrinted.empty());
    // The same request from connection 0, the host itself: the text goes to the print hook and
    // nothing reaches the guest's socket.
    saw = Request(0, "CD Hills", 1);
    EXPECT_TRUE(saw.messages.empty());
    ASSERT_EQ(trackPrinted.size(), 1u);
    EXPECT_EQ(trackPrinted[0], "Can't change track during race");
    GameState = 1;
    // The list's refusal names the site, up to its 31 characters.
    WriteList("AB1\n");
    // SetUp emptied the file name, so the list has to be named again before it applies.
    std::strcpy(CommandLineSettings.tracksFile, listPath.c_str());
    // Exactly 31 characters. With the 28 of " is not enabled on this host" the text has 59, which
    // fits the 64 bytes of a message with its terminator.
    const char *longSite = "CD Hills and the long way uphil";
    saw = Request(1, longSite, 1);
    ASSERT_EQ(saw.messages.size(), 1u);
    EXPECT_EQ(reinterpret_cast<const char *>(saw.messages[0].data() + 4),
              std::string(longSite) + " is not enabled on this host");
    // A guest whose socket is gone: nothing is sent, nothing breaks.
    ResetSession(3, 0);
    // Without the rule a guest lacking admin rights is refused, so there would be a message to
    // send, but connection 2 never had a socket added for it.
    HostRuleFlags = 0;
    saw = Request(2, "Abbey Road", 2);
    EXPECT_TRUE(saw.messages.empty());
    EXPECT_TRUE(saw.tracks.empty());
}

}  // namespace
