// Multiplayer replays on the fixture track: a recording read back through
// the packet handlers, damaged frame and join records, a cut-off file, the
// connection byte's check, and the summary.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/replay_services.h"
#include "core/car_handicaps.h"
#include "core/text_utils.h"
#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/packet_senders.h"
#include "race/game_state.h"
#include "race/mpr_file.h"
#include "race/position_packets.h"
#include "race/race_length.h"
#include "race/race_links.h"
#include "race/session_clock.h"
#include "race/session_links.h"
#include "race/session_skins.h"
#include "race/spr_file.h"
#include "tests/tools/session_world_fixture.h"
#include "tests/test_files.h"

namespace {

class MprPlaybackTest : public SessionWorldFixture {
protected:
    void SetUp() override
    {
        SessionWorldFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        savedSession = SessionLinks;
        savedMpr = MprLinks;
        RegisterReplayServices();
        RaceLinks.printMessage = [](const char *text, int) { Printed.push_back(text); };
        RaceLinks.showDialog = [](MenuPage *, const char *title, const char *) { Printed.push_back(title); };
        Printed.clear();
        std::filesystem::create_directories("data/mpr");
        RecordTenFrames();
        StopMprRecording();
        EXPECT_EQ(RenameReplayFile("base", 1), 1);
        DeleteRaceObject();
        ResetSessionAsHost();
        bytes = Read("data/mpr/base.mpr");
    }
    void TearDown() override
    {
        CloseMprPlayback();
        SessionLinks = savedSession;
        MprLinks = savedMpr;
        ResetSessionAsHost();
        GameState = 1;
        SessionWorldFixture::TearDown();
    }
    // A recording of two connections started at tick 1000, frames
    // 1001..1010 stashed (a batch from connection 1 holding a packet of a
    // type without a handler), the tick at 1011; the recording goes on.
    void RecordTenFrames()
    {
        ResetSession(2, 0);
        ConnTable[1].ucid = 1;
        CreateRaceObject();
        CopyString(RaceObjectPtr->trackName, world->trackName, sizeof(RaceObjectPtr->trackName));
        RaceObjectPtr->raceLength = 2;
        RaceObjectPtr->tick = 1000;
        StartMprRecording(0);
        for (uint32_t f = 1001; f <= 1010; ++f) {
            const uint8_t batch[5] = {4, 8, static_cast<uint8_t>(f), 0, 0};
            StashGamePackets(f, 1, 5, batch);
        }
        RaceObjectPtr->tick = 1011;
    }
    static std::vector<uint8_t> Read(const std::string &path)
    {
        return ReadFileBytes(path);
    }
    static void Write(const std::string &name, const std::vector<uint8_t> &file)
    {
        std::ofstream out("data/mpr/" + name + ".mpr", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(file.data()), static_cast<std::streamsize>(file.size()));
    }
    // Where the frame records begin (after the session record and the tick).
    size_t FramesAt() const
    {
        size_t at = MprHeaderEnd;
        while (bytes[at + 1] != MprSessionRecord) {
            at += 1 + bytes[at];
        }
        return at + 1 + bytes[at] + 4;
    }
    // Opens and plays the replay; the number of ticks played before the end.
    static int Play(const char *name, std::vector<int> *dispatched = nullptr)
    {
        if (!OpenMprForPlayback(nullptr, name) || !ReadMprJoinRecords(nullptr)) {
            return -1;
        }
        if (dispatched != nullptr) {
            Dispatched = dispatched;
            MprLinks.dispatchBatch = [](int connection, int length, const uint8_t *b) {
                Dispatched->push_back(connection * 1000 + b[2]);
                Conn::DispatchBatch(connection, length, b);
            };
        }
        GameState = 2;
        int ticks = 0;
        for (uint32_t t = MprStartTick(); ticks < 200 && !MprPlayUntilTick(t, 1); ++t) {
            ++ticks;
        }
        return ticks;
    }
    static int Count(const char *text)
    {
        return static_cast<int>(std::count(Printed.begin(), Printed.end(), std::string(text)));
    }
    static inline std::vector<std::string> Printed;
    static inline std::vector<int> *Dispatched = nullptr;
    std::vector<uint8_t> bytes;
    SessionLinkServices savedSession{};
    MprLinkServices savedMpr{};
};

// A copy of the recording taken while it goes on ("save_mpr") holds every
// byte written so far: the file's buffer is emptied before the copy. A short
// recording lies whole in that buffer, so without it the copy is empty.
TEST_F(MprPlaybackTest, WhatIsWrittenReachesTheFileWhileTheRecordingGoesOn)
{
    RecordTenFrames();
    for (int k = 0; k < 5; ++k) {
        MprFlushFrame();
    }
    ASSERT_EQ(MprFlushWritten(), 1);
    const std::vector<uint8_t> snapshot = Read("data/mpr/temp_mpr.mpr");
    StopMprRecording();
    EXPECT_EQ(MprFlushWritten(), 0) << "nothing is recorded any more";
    EXPECT_EQ(RenameReplayFile("whole", 1), 1);
    DeleteRaceObject();
    ResetSessionAsHost();
    const std::vector<uint8_t> whole = Read("data/mpr/whole.mpr");
    // The stop rewrites the header's player list and skin names in place;
    // the records written after the header are the whole file's.
    ASSERT_GT(snapshot.size(), static_cast<size_t>(MprSkinNamesOffset));
    ASSERT_LT(snapshot.size(), whole.size());
    EXPECT_TRUE(std::equal(snapshot.begin(), snapshot.begin() + MprPlayerListOffset, whole.begin()));
    const size_t tail = snapshot.size() - 64;
    EXPECT_TRUE(std::equal(snapshot.begin() + static_cast<std::ptrdiff_t>(tail), snapshot.end(),
                           whole.begin() + static_cast<std::ptrdiff_t>(tail)));
}

// The session's skin names are written at the end of a recording and come
// back into the session's skin list when the replay is opened, in place of
// what it held; a field that another program filled with a name that is
// not a safe file name stays out.
TEST_F(MprPlaybackTest, TheRecordedSkinNamesFillTheSessionSkinList)
{
    ClearSessionSkins();
    AddSessionSkinName("XRT", "stripes");
    AddSessionSkinName("HEL", "lid");
    CreateRaceObject();
    CopyString(RaceObjectPtr->trackName, world->trackName, sizeof(RaceObjectPtr->trackName));
    RaceObjectPtr->tick = 1000;
    StartMprRecording(0);
    RaceObjectPtr->tick = 1001;
    StopMprRecording();
    ASSERT_EQ(RenameReplayFile("skins", 1), 1);
    DeleteRaceObject();
    ResetSessionAsHost();
    std::vector<uint8_t> file = Read("data/mpr/skins.mpr");
    ASSERT_GT(file.size(), static_cast<size_t>(MprHeaderEnd));
    const size_t names = MprSkinNamesOffset;
    EXPECT_EQ(std::memcmp(&file[names], "XRT_stripes\0", 12), 0);
    EXPECT_EQ(std::memcmp(&file[names + 20], "HEL_lid\0", 8), 0);
    EXPECT_EQ(file[names + 40], 0);
    std::memcpy(&file[names + 40], "XRT_..\\cfg", 11);
    std::memcpy(&file[names + 60], "FXO_blue", 9);
    Write("skins", file);

    ClearSessionSkins();
    AddSessionSkinName("FXO", "earlier");
    ASSERT_EQ(OpenMprForPlayback(nullptr, "skins"), 1);
    ASSERT_EQ(ReadMprJoinRecords(nullptr), 1);
    ASSERT_EQ(SessionSkins.count, 3);
    EXPECT_STREQ(SessionSkins.entries[0].name, "XRT_stripes");
    EXPECT_STREQ(SessionSkins.entries[1].name, "HEL_lid");
    EXPECT_STREQ(SessionSkins.entries[2].name, "FXO_blue");
    ClearSessionSkins();
}

TEST_F(MprPlaybackTest, RecordedBatchesReplayAtTheirTicksAndAPacketWithoutAHandlerIsDropped)
{
    std::vector<int> dispatched;
    EXPECT_EQ(Play("base", &dispatched), 11);
    EXPECT_EQ(MultiplayerReplayPlaying, 1);
    EXPECT_EQ(OnlineFlag, 1);
    EXPECT_EQ(ConnCount, 2);
    ASSERT_EQ(dispatched.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(dispatched[static_cast<size_t>(i)], 1000 + ((1001 + i) & 255));
    }
    EXPECT_EQ(Count("Corrupted file"), 0);
    // The measured length, and the summary of the saved file.
    ASSERT_EQ(OpenMprForPlayback(nullptr, "base"), 1);
    ASSERT_EQ(ReadMprJoinRecords(nullptr), 1);
    EXPECT_EQ(MprReadFirstRecord(), 11);
    CloseMprPlayback();
    EXPECT_EQ(MultiplayerReplayPlaying, 0);
    ReplaySummary summary{};
    EXPECT_EQ(ReadMprSummary("base", &summary), nullptr);
    EXPECT_STREQ(summary.trackName, world->trackName);
    EXPECT_EQ(std::memcmp(summary.text, bytes.data() + 24, 16), 0);
    EXPECT_EQ(summary.raceLength, 2);
    EXPECT_EQ(summary.length, 11u);
    EXPECT_EQ(summary.status, 0);
}

// A guest's race setting in a replay meets the rule flags the recording
// had, whatever the viewer's own are: applied when the recorded host let
// guests set the race, ignored when it did not, as on the programs of the
// recorded session.
TEST_F(MprPlaybackTest, AGuestsRaceSettingIsJudgedByTheRecordedRuleFlags)
{
    static int winds = 0;
    const GamePacketHandler saved = GetGamePacketHandler(29);
    const uint32_t savedRules = HostRuleFlags;
    SetGamePacketHandler(29, [](int, const uint8_t *, int) { ++winds; });
    for (const uint32_t recorded : {0u, RuleGuestsSetRace}) {
        HostRuleFlags = recorded;
        ResetSession(2, 0);
        ConnTable[1].ucid = 1;
        CreateRaceObject();
        CopyString(RaceObjectPtr->trackName, world->trackName, sizeof(RaceObjectPtr->trackName));
        RaceObjectPtr->tick = 1000;
        StartMprRecording(0);
        const uint8_t wind[5] = {4, 29, 2, 0, 0};  // MP_WIND from guest 1
        StashGamePackets(1001, 1, sizeof(wind), wind);
        RaceObjectPtr->tick = 1002;
        StopMprRecording();
        ASSERT_EQ(RenameReplayFile("wind", 1), 1);
        DeleteRaceObject();
        ResetSessionAsHost();
        HostRuleFlags = 0x23 ^ recorded;  // the viewer's rules differ
        winds = 0;
        EXPECT_GT(Play("wind"), 0);
        EXPECT_EQ(winds, recorded != 0 ? 1 : 0) << recorded;
        EXPECT_EQ(HostRuleFlags, recorded);
        CloseMprPlayback();
    }
    SetGamePacketHandler(29, saved);
    HostRuleFlags = savedRules;
}

TEST_F(MprPlaybackTest, DamagedFrameRecordsEndThePlaybackAsCorrupted)
{
    const size_t at = FramesAt();
    struct Case {
        const char *name;
        uint8_t type;
        int length;
        uint8_t connection;
    };
    const Case cases[] = {
        {"b0", MprBatch, 0, 1},
        {"b257", MprBatch, 257, 1},
        {"r3", MprReliable, 3, 0},
        {"conn", MprBatch, 4, 2},     // not below the connection count
        {"conn48", MprBatch, 4, 200},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> file = bytes;
        file[at + 2] = c.type;
        file[at + 3] = c.connection;
        file[at + 4] = static_cast<uint8_t>(c.length);
        file[at + 5] = static_cast<uint8_t>(c.length >> 8);
        Write(c.name, file);
        Printed.clear();
        EXPECT_EQ(Play(c.name), 1) << c.name;  // tick 1000 played, 1001 damaged
        EXPECT_EQ(Count("Corrupted file"), 1) << c.name;
        CloseMprPlayback();
        DeleteRaceObject();
    }
}

TEST_F(MprPlaybackTest, AFileCutOffBeforeItsEndRecordEndsWithUnexpectedEndOfFile)
{
    std::vector<uint8_t> file(bytes.begin(), bytes.end() - 4);
    Write("cut", file);
    EXPECT_EQ(Play("cut"), 10);
    EXPECT_EQ(Count("Unexpected end of file"), 1);
}

TEST_F(MprPlaybackTest, AShortJoinRecordIsCorrupted)
{
    std::vector<uint8_t> file(bytes.begin(), bytes.begin() + MprHeaderEnd);
    file.push_back(3);
    file.insert(file.end(), {7, 0, 0});
    Write("join", file);
    EXPECT_EQ(Play("join"), -1);
    EXPECT_EQ(Count("Corrupted file"), 1);
    EXPECT_EQ(MultiplayerReplayPlaying, 0);
}

TEST_F(MprPlaybackTest, TheSummaryOfAMissingOrNewerFile)
{
    ReplaySummary summary{};
    EXPECT_NE(ReadMprSummary("missing", &summary), nullptr);
    EXPECT_EQ(summary.status, 6);
    std::vector<uint8_t> file = bytes;
    file[8] = 15;
    Write("newer", file);
    EXPECT_STREQ(ReadMprSummary("newer", &summary), "Replay was made with a later version");
    EXPECT_EQ(summary.status, 7);
    file = bytes;
    file[7] = 6;
    Write("newer2", file);
    ReadMprSummary("newer2", &summary);
    EXPECT_EQ(summary.status, 7);
}

}  // namespace

namespace {

TEST_F(MprPlaybackTest, TheReplayClockIsTheRecordingsTimePlusTheTicksPlayed)
{
    // A recording stamped 1970-01-02 03:04:00 UTC.
    std::vector<uint8_t> file = bytes;
    const uint32_t stamp = 86400 + 3 * 3600 + 4 * 60;
    for (int i = 0; i < 4; ++i) {
        file[36 + static_cast<size_t>(i)] = static_cast<uint8_t>(stamp >> (8 * i));
    }
    Write("clock", file);
    char texts[2][8] = {};
    EXPECT_EQ(MprReplayClock(texts), 0);
    ASSERT_EQ(OpenMprForPlayback(nullptr, "clock"), 1);
    ASSERT_EQ(ReadMprJoinRecords(nullptr), 1);
    RaceObjectPtr->tick = MprStartTick() + 6000;  // one minute on
    ASSERT_EQ(MprReplayClock(texts), 1);
    std::string utc;
    for (const char *p = texts[1]; *p != 0; ++p) {
        utc += static_cast<char>(static_cast<unsigned char>(*p) - 112);
    }
    EXPECT_EQ(utc, "03:05");
}

}  // namespace

namespace {

// The results of a race in progress travel in the join state and stand in
// the race object once the session record is read; a damaged file cannot
// push the table past its 32 rows.
TEST_F(MprPlaybackTest, TheJoinStatesResultsStandInTheRaceOnPlaybackAndStopAt32)
{
    ResetSession(2, 0);
    ConnTable[1].ucid = 1;
    RaceObject *race = CreateRaceObject();
    CopyString(race->trackName, world->trackName, sizeof(race->trackName));
    race->raceLength = 2;
    race->tick = 4000;
    race->resultCount = 2;
    for (int r = 0; r < 2; ++r) {
        RaceResult &row = race->results[r];
        std::snprintf(row.name, sizeof(row.name), "finisher %d", r);
        row.laps = 2;
        row.raceTime = 9000u + 250u * static_cast<uint32_t>(r);
        row.bestLap = 4400;
        row.playerId = static_cast<uint8_t>(7 + r);
        row.flags = static_cast<uint8_t>(r == 1 ? 16 : 0);
        row.penaltySeconds = static_cast<uint16_t>(r == 1 ? 30 : 0);
    }
    const std::vector<RaceResult> recorded(race->results, race->results + 2);
    StartMprRecording(0);
    race->tick = 4010;
    StopMprRecording();
    ASSERT_EQ(RenameReplayFile("results", 1), 1);
    DeleteRaceObject();
    ResetSessionAsHost();

    ASSERT_EQ(OpenMprForPlayback(nullptr, "results"), 1);
    ASSERT_EQ(ReadMprJoinRecords(nullptr), 1);
    ASSERT_NE(RaceObjectPtr, nullptr);
    ASSERT_EQ(RaceObjectPtr->resultCount, 2);
    for (int r = 0; r < 2; ++r) {
        EXPECT_EQ(std::memcmp(&RaceObjectPtr->results[r], &recorded[static_cast<size_t>(r)], sizeof(RaceResult)), 0)
            << r;
    }
    CloseMprPlayback();
    DeleteRaceObject();

    // 34 result records: 32 held, the rest passed over; a short one is
    // corrupted.
    std::vector<uint8_t> file = Read("data/mpr/results.mpr");
    size_t at = MprHeaderEnd;
    while (file[at + 1] != MprResultRecord) {
        at += 1 + file[at];
    }
    const std::vector<uint8_t> row(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + 89));
    std::vector<uint8_t> many = file;
    for (int i = 0; i < 32; ++i) {
        many.insert(many.begin() + static_cast<long>(at), row.begin(), row.end());
    }
    Write("many", many);
    ASSERT_EQ(OpenMprForPlayback(nullptr, "many"), 1);
    ASSERT_EQ(ReadMprJoinRecords(nullptr), 1);
    EXPECT_EQ(RaceObjectPtr->resultCount, MaxRaceResults);
    CloseMprPlayback();
    DeleteRaceObject();

    std::vector<uint8_t> shortRow = file;
    shortRow[at] = 87;
    shortRow.erase(shortRow.begin() + static_cast<long>(at + 88));
    Write("shortrow", shortRow);
    Printed.clear();
    EXPECT_EQ(Play("shortrow"), -1);
    EXPECT_EQ(Count("Corrupted file"), 1);
}

}  // namespace

namespace {

// The session record keeps the race settings, the run lag and the
// handicaps: a replay read back takes them all, and the end of its playback
// takes the handicaps away again.
TEST_F(MprPlaybackTest, TheSessionRecordsSettingsRunLagAndHandicapsComeBack)
{
    const int savedKind = RaceKind;
    const int savedRate = PositionPacketRate;
    ResetSession(2, 0);
    ConnTable[1].ucid = 1;
    RaceObject *race = CreateRaceObject();
    CopyString(race->trackName, world->trackName, sizeof(race->trackName));
    race->tick = 3000;
    race->countdownSeconds = 7;
    race->qualifyMinutes = 20;
    race->raceLength = 4;
    race->wind = 2;
    RaceKind = 2;
    PositionPacketRate = 9;
    RunLag = 40;
    RaceHandicaps.pairs[5][0] = 30;
    RaceHandicaps.pairs[5][1] = 12;
    const HandicapBlock recorded = RaceHandicaps;
    StartMprRecording(0);
    race->tick = 3005;
    StopMprRecording();
    ASSERT_EQ(RenameReplayFile("settings", 1), 1);
    DeleteRaceObject();
    ResetSessionAsHost();
    ClearRaceHandicaps();
    RaceKind = 0;
    PositionPacketRate = 6;

    ASSERT_EQ(OpenMprForPlayback(nullptr, "settings"), 1);
    ASSERT_EQ(ReadMprJoinRecords(nullptr), 1);
    ASSERT_NE(RaceObjectPtr, nullptr);
    EXPECT_EQ(RaceObjectPtr->countdownSeconds, 7);
    EXPECT_EQ(RaceObjectPtr->qualifyMinutes, 20);
    EXPECT_EQ(RaceObjectPtr->raceLength, 4);
    EXPECT_EQ(RaceObjectPtr->wind, 2);
    EXPECT_EQ(RaceKind, 2);
    EXPECT_EQ(PositionPacketRate, 9);
    EXPECT_EQ(RunLag, 40);
    EXPECT_EQ(std::memcmp(&RaceHandicaps, &recorded, sizeof(recorded)), 0);
    CloseMprPlayback();
    EXPECT_EQ(RaceHandicaps.pairs[5][0], 0);
    EXPECT_EQ(RaceHandicaps.pairs[5][1], 0);
    DeleteRaceObject();
    RaceKind = savedKind;
    PositionPacketRate = savedRate;
}

}  // namespace
