// Single-player replays through the real session over the fixture track:
// a race recorded tick by tick, saved, opened again and played back to the
// same state bit for bit, and the replay's time controls.

#include "tests/tools/spr_fixture.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/command_services.h"
#include "core/command_interpreter.h"
#include "core/file_handover.h"
#include "core/main_window.h"
#include "net/game_packets.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/mpr_file.h"
#include "race/race_length.h"
#include "race/race_packets.h"
#include "race/race_requests.h"
#include "race/session_skins.h"
#include "render/car_skins.h"
#include "screens/main_menu.h"
#include "screens/replay_open.h"
#include "ui/menu_page.h"
#include "vehicle/car_race_services.h"
#include "world/world.h"
#include "world/world_loader.h"

namespace {

class SprReplayTest : public SprFixture {
protected:
    // Opens the saved replay from a new race object, as the entry page
    // does, and enters its session.
    static void OpenReplaySession(const char *name, uint32_t endTick)
    {
        int loading = 1;
        ASSERT_EQ(OpenSprForPlayback(nullptr, name, 1, &loading), 1);
        EXPECT_EQ(loading, 0);
        ASSERT_EQ(ReadSprPlayers(nullptr, 1), 1);
        EXPECT_EQ(SprReadFirstRecord(), static_cast<int32_t>(endTick));
        ReplayStartTick = 0;
        ReplayLength = static_cast<int32_t>(endTick);
        GameState = 3;
        GameSession *session = EnterSession(nullptr, SessionNormal, 0);
        ASSERT_NE(session, nullptr);
        EXPECT_EQ(session->controlsFrozen, 1);
        EXPECT_EQ(session->drivenCar, nullptr);
        EXPECT_EQ(SprRecordingActive(), 0);
        GameClock = InitTime + SessionFrameCount * 10;
    }

    // Plays to `endTick`, comparing the hashes on the way: the number
    // compared.
    static int PlayTo(uint32_t endTick, const std::map<uint32_t, uint32_t> &hashes)
    {
        RaceObject &race = *RaceObjectPtr;
        int compared = 0;
        for (int stalled = 0; race.tick < endTick && GameSessionPtr != nullptr && stalled < 100;) {
            const uint32_t before = race.tick;
            Pass();
            stalled = race.tick == before ? stalled + 1 : 0;
            const auto at = hashes.find(race.tick);
            if (at != hashes.end()) {
                EXPECT_EQ(ReplayStateHash(race), at->second) << "tick " << race.tick;
                if (ReplayStateHash(race) != at->second) {
                    return compared;
                }
                ++compared;
            }
        }
        return compared;
    }
};

TEST_F(SprReplayTest, ARecordedRacePlaysBackToTheSameStateBitForBit)
{
    std::map<uint32_t, uint32_t> hashes;
    const uint32_t endTick = RecordRace(2500, hashes);
    ASSERT_EQ(endTick, 2500u);
    // The cars moved: the replay has something to show.
    const CarObject *car = RaceObjectPtr->slots[3].car;
    ASSERT_NE(car, nullptr);
    int32_t grid[3];
    float heading = 0.0f;
    GetStartPosition(world, grid, heading, 3, 0, 0, nullptr);
    EXPECT_NE(car->position.x, grid[0]);
    ASSERT_EQ(RaceLinks.endSingleRecording(), 1);
    ASSERT_EQ(SaveSprAs("round_trip", 1), 1);
    EXPECT_TRUE(WasPrinted("Saved SP replay - round_trip"));
    Leave();
    DeleteRaceObject();
    GameState = 1;
    ResetSessionAsHost();

    OpenReplaySession("round_trip", endTick);
    EXPECT_GT(PlayTo(endTick, hashes), 20);

    EXPECT_EQ(RaceObjectPtr->tick, endTick);
    EXPECT_EQ(ReplayOutOfSync, 0);
    EXPECT_TRUE(EndCodes.empty());
}

// The end of a race puts the slots in the order of its results before the
// recording stops. Each player's record keeps the set-up it started with,
// and the replay runs in step.
TEST_F(SprReplayTest, ASetUpStaysWithItsPlayerWhenTheRaceReordersItsSlots)
{
    // Each car with a toe of its own.
    for (int i = 0; i < RaceObjectPtr->slotCount; ++i) {
        for (CarSetupAxle &axle : RaceObjectPtr->slots[i].setup.axles) {
            axle.toe = static_cast<uint8_t>(7 + i);
        }
    }
    std::map<uint32_t, uint32_t> hashes;
    const uint32_t endTick = RecordRace(1500, hashes);
    RaceObject &race = *RaceObjectPtr;
    std::map<std::string, CarSetup> started;
    for (int i = 0; i < race.slotCount; ++i) {
        started[race.slots[i].info.name] = race.slots[i].savedSetup;
    }
    // The set-ups differ, so that one in the wrong record shows.
    ASSERT_NE(std::memcmp(&race.slots[0].savedSetup, &race.slots[1].savedSetup, sizeof(CarSetup)), 0);
    uint8_t order[RaceOrderPacketSize] = {MP_RACE_ORDER, static_cast<uint8_t>(race.slotCount)};
    for (int i = 0; i < race.slotCount; ++i) {
        order[4 + i] = race.slots[race.slotCount - 1 - i].info.playerId;
    }
    ApplyRaceOrder(order);
    ASSERT_STREQ(race.slots[0].info.name, "AI 3");
    ASSERT_EQ(RaceLinks.endSingleRecording(), 1);
    ASSERT_EQ(SaveSprAs("reordered", 1), 1);
    Leave();
    DeleteRaceObject();
    GameState = 1;
    ResetSessionAsHost();

    ASSERT_EQ(OpenSprForPlayback(nullptr, "reordered", 1, nullptr), 1);
    ASSERT_EQ(ReadSprPlayers(nullptr, 1), 1);
    const RaceObject &replay = *RaceObjectPtr;
    ASSERT_EQ(replay.slotCount, static_cast<int>(started.size()));
    for (int i = 0; i < replay.slotCount; ++i) {
        SCOPED_TRACE(replay.slots[i].info.name);
        ASSERT_EQ(started.count(replay.slots[i].info.name), 1u);
        EXPECT_EQ(std::memcmp(&replay.slots[i].setup, &started[replay.slots[i].info.name], sizeof(CarSetup)), 0);
    }
    CloseSprPlayback(1);
    OpenReplaySession("reordered", endTick);
    EXPECT_GT(PlayTo(endTick, hashes), 10);
    EXPECT_EQ(ReplayOutOfSync, 0);
}

// What the race's host decides while the race runs is not decided again
// while a replay plays (the replay casts no vote and judges no stop): the
// decision must come from the recording, or the replay parts from its race
// from there on. A two-lap race with a compulsory stop is recorded, the host
// decides at tick 1000, and the replay must reach every state of the race
// after it, and the decision's outcome.
class SprDecisionTest : public SprReplayTest {
protected:
    void TearDown() override
    {
        HostRuleFlags = savedRules;
        RaceStart = savedStart;
        SprReplayTest::TearDown();
    }

    void RecordAndReplay(const std::function<void(RaceObject &)> &decide,
                         const std::function<void(const RaceObject &)> &check)
    {
        RaceObject &race = *RaceObjectPtr;
        race.raceLength = 2;
        HostRuleFlags = savedRules | RuleMustPit;
        std::map<uint32_t, uint32_t> hashes;
        RecordRace(1000, hashes);
        decide(race);
        while (race.tick < 1400) {
            Drive(race);
            Pass();
            if (race.tick % 50 == 0) {
                hashes[race.tick] = ReplayStateHash(race);
            }
        }
        {
            SCOPED_TRACE("the race");
            check(race);
        }
        const uint32_t endTick = race.tick;
        SaveAndLeave("decided");

        OpenReplaySession("decided", endTick);
        EXPECT_GE(PlayTo(endTick, hashes), 18);
        EXPECT_EQ(RaceObjectPtr->tick, endTick);
        SCOPED_TRACE("the replay");
        check(*RaceObjectPtr);
        EXPECT_EQ(ReplayOutOfSync, 0);
    }

    const uint32_t savedRules = HostRuleFlags;
    const int savedStart = RaceStart;
};

// The car stops for the first time on the last lap: the host gives it the
// 30-second penalty for a stop made too late.
TEST_F(SprDecisionTest, ThePenaltyOfACompulsoryStopMadeOnTheLastLap)
{
    RecordAndReplay(
        [](RaceObject &race) {
            // The stop as the car's pit lane sends it, on the second lap.
            CarObject &car = *race.slots[2].car;
            car.lapsDone = 1;
            const uint8_t stop[4] = {MP_PIT_STOP, race.slots[2].info.playerId, 0, 0};
            RaceQueueGamePacketRec(stop, 4);
            RaceFlushGameBatch(0);
            for (int i = 0; i < 5 && car.pitStopCount == 0; ++i) {
                Drive(race);
                Pass();
            }
            car.lapsDone = 0;
        },
        [](const RaceObject &race) {
            const CarObject &car = *race.slots[2].car;
            EXPECT_EQ(car.pitStopCount, 1);
            EXPECT_EQ(car.penalty, 5);
            EXPECT_EQ(car.penaltyReason, 6);
        });
}

// A restart vote orders the grid (here at random) while the race still runs
// to the restart: the slots, which the input records name, change places.
TEST_F(SprDecisionTest, TheSlotsOrderedByARestartVote)
{
    RecordAndReplay(
        [](RaceObject &) {
            RaceStart = 3;
            ReportQualifyingRestart(2);
        },
        [](const RaceObject &race) {
            std::string order;
            for (int i = 0; i < race.slotCount; ++i) {
                order += std::to_string(race.slots[i].info.playerId);
            }
            EXPECT_NE(order, "1234");
        });
}

// A driver who leaves the race while it is recorded (the local driver sent
// to the spectators for a false start, a computer driver who did not
// finish) leaves the recording whole: the saved replay names all the
// players it started with and its length, and plays in step to its end,
// where the driver has left again.
TEST_F(SprReplayTest, AReplayKeepsItsPlayersAndLengthWhenADriverLeaves)
{
    struct Case {
        int slot;
        uint8_t reason;
        const char *printed;
    };
    const Case cases[] = {{0, 4, "Driver^8 - FALSE START - SPECTATE"}, {2, 1, "AI 2^8 did not finish"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.printed);
        std::map<uint32_t, uint32_t> hashes;
        RecordRace(800, hashes);
        RaceObject &race = *RaceObjectPtr;
        // The removal request as the host sends it, through the game batch.
        const uint8_t removal[4] = {17, RequestRemovePlayer, race.slots[c.slot].info.playerId, c.reason};
        RaceQueueGamePacketRec(removal, 4);
        RaceFlushGameBatch(0);
        while (race.tick < 1500) {
            Drive(race);
            Pass();
            if (race.tick % 50 == 0) {
                hashes[race.tick] = ReplayStateHash(race);
            }
        }
        ASSERT_EQ(race.slotCount, 3);
        EXPECT_TRUE(WasPrinted(c.printed));
        const uint32_t endTick = race.tick;
        SaveAndLeave("left");

        // The player block: the local driver's name, the players and the
        // length.
        const std::vector<uint8_t> bytes = ReadFile("data/spr/left.spr");
        ASSERT_GT(bytes.size(), 192u);
        EXPECT_STREQ(reinterpret_cast<const char *>(bytes.data() + SprPlayerBlockOffset), "Driver");
        EXPECT_EQ(bytes[SprPlayerBlockOffset + 67], 4);
        EXPECT_EQ(U32At(bytes, SprPlayerBlockOffset + 92), endTick);
        // The skins of all four cars, the leaver's too, for the skins a
        // replay fetches.
        int skins = 0;
        for (int i = 0; i < SprSkinNames; ++i) {
            skins += bytes[SprPlayerBlockOffset + 128 + 8 + i * SprSkinNameSize] != 0 ? 1 : 0;
        }
        EXPECT_EQ(skins, 4);

        OpenReplaySession("left", endTick);
        EXPECT_EQ(RaceObjectPtr->slotCount, 4);
        EXPECT_EQ(PlayTo(endTick, hashes), static_cast<int>(hashes.size()));
        EXPECT_EQ(RaceObjectPtr->tick, endTick);
        EXPECT_EQ(RaceObjectPtr->slotCount, 3);
        EXPECT_EQ(ReplayOutOfSync, 0);

        Leave();
        DeleteRaceObject();
        GameState = 1;
        ResetSessionAsHost();
        MakeRace();
    }
}

TEST_F(SprReplayTest, SeekingForwardAndBackReachesTheRecordedStatesAndTheEndRewindsOrEnds)
{
    std::map<uint32_t, uint32_t> hashes;
    const uint32_t endTick = RecordAndSave("seek", 1500, hashes);
    OpenReplaySession("seek", endTick);
    GameSession &session = *GameSessionPtr;
    RaceObject *race = RaceObjectPtr;
    PlayTo(300, hashes);
    ASSERT_EQ(race->tick, 300u);

    // A target at the tick toggles the pause; the target is clamped to the
    // replay.
    EXPECT_EQ(session.SeekReplay(300, 1), 1);
    EXPECT_EQ(Paused, 1u);
    EXPECT_EQ(session.SeekReplay(300, 0), 1);
    EXPECT_EQ(Paused, 0u);
    EXPECT_EQ(session.SeekReplay(-50, 0), 0);
    EXPECT_EQ(SeekTarget, 0);
    SeekActive = 0;
    race = RaceObjectPtr;

    // One tick behind: the replay restarts from its beginning and runs
    // fast to the target, where the state is the recorded one.
    PlayTo(700, hashes);
    ASSERT_EQ(race->tick, 700u);
    EXPECT_EQ(session.SeekReplay(699, 0), 0);
    race = RaceObjectPtr;
    EXPECT_LT(race->tick, 699u);
    EXPECT_TRUE(WasPrinted("Replay restarted"));
    for (int i = 0; i < 200 && SeekActive; ++i) {
        Pass();
    }
    EXPECT_EQ(SeekActive, 0u);
    ASSERT_GE(race->tick, 699u);
    // Forward over 100 ticks: the fast ticks reach the target.
    EXPECT_EQ(session.SeekReplay(1200, 0), 0);
    for (int i = 0; i < 200 && SeekActive; ++i) {
        Pass();
    }
    EXPECT_EQ(SeekActive, 0u);
    ASSERT_GE(race->tick, 1200u);
    // Ahead of an out-of-sync point a seek is refused.
    ReplayOutOfSync = 1;
    EXPECT_EQ(session.SeekReplay(1400, 0), 11);
    ReplayOutOfSync = 0;

    // At the end the replay starts again (EndAtReplayEnd clear) ...
    session.endAtReplayEnd = 0;
    bool restarted = false;
    for (int i = 0; i < 600 && !restarted; ++i) {
        Pass();
        restarted = RaceObjectPtr->tick < 100;
    }
    EXPECT_TRUE(restarted);
    EXPECT_LT(RaceObjectPtr->tick, 100u);
    ASSERT_NE(GameSessionPtr, nullptr);
    // ... or the session ends (EndAtReplayEnd set).
    GameSessionPtr->endAtReplayEnd = 1;
    for (int i = 0; i < 2000 && GameSessionPtr != nullptr; ++i) {
        Pass();
    }
    EXPECT_EQ(GameSessionPtr, nullptr);
}

// A replay found out of sync (a copy with one state check changed) stands
// still at that check. A rewind starts it in step again, from the start to
// the same check; leaving the replay clears the state, and the good replay
// and then a new race in the same process run to their ends.
TEST_F(SprReplayTest, AReplayOutOfSyncStandsStillUntilLeftAndLaterReplaysAndRacesRun)
{
    std::map<uint32_t, uint32_t> hashes;
    const uint32_t endTick = RecordAndSave("in_step", 700, hashes);
    ASSERT_EQ(endTick, 700u);
    // The first state check, {tick 256, type 252, 0, hash}, after the
    // header, the grid and the player records.
    std::vector<uint8_t> bytes = ReadFile("data/spr/in_step.spr");
    const uint8_t check[4] = {0x00, 0x01, 252, 0};
    const auto at = std::search(bytes.begin() + 1168 + 272 * 4, bytes.end(), check, check + 4);
    ASSERT_NE(at, bytes.end());
    at[4] ^= 0x55;
    WriteFile("data/spr/out_of_step.spr", bytes);

    auto standsStill = [](const char *when) {
        SCOPED_TRACE(when);
        for (int i = 0; i < 400 && ReplayOutOfSync == 0; ++i) {
            Pass();
        }
        ASSERT_EQ(ReplayOutOfSync, 1);
        const uint32_t stopped = RaceObjectPtr->tick;
        EXPECT_GE(stopped, 256u);
        EXPECT_LE(stopped, 258u);
        for (int i = 0; i < 50; ++i) {
            Pass();
        }
        EXPECT_EQ(RaceObjectPtr->tick, stopped);
    };
    OpenReplaySession("out_of_step", endTick);
    standsStill("played");
    GameSessionPtr->RewindReplay();
    EXPECT_EQ(ReplayOutOfSync, 0);
    EXPECT_LT(RaceObjectPtr->tick, 5u);
    standsStill("rewound");

    Leave();
    EXPECT_EQ(ReplayOutOfSync, 0);
    DeleteRaceObject();
    GameState = 1;
    ResetSessionAsHost();
    OpenReplaySession("in_step", endTick);
    EXPECT_GE(PlayTo(endTick, hashes), 7);
    EXPECT_EQ(RaceObjectPtr->tick, endTick);
    EXPECT_EQ(ReplayOutOfSync, 0);

    Leave();
    DeleteRaceObject();
    GameState = 1;
    ResetSessionAsHost();
    MakeRace();
    ASSERT_NE(EnterSession(nullptr, SessionNormal, 0), nullptr);
    GameClock = InitTime + SessionFrameCount * 10;
    RaceObject &race = *RaceObjectPtr;
    for (int i = 0; i < 400 && race.tick < 300; ++i) {
        Drive(race);
        Pass();
    }
    ASSERT_EQ(race.tick, 300u);
    EXPECT_EQ(ReplayStateHash(race), hashes.at(300));
}

TEST_F(SprReplayTest, RewindWhileDrivingSavesTheRecordingAndPlaysIt)
{
    std::map<uint32_t, uint32_t> hashes;
    RecordRace(600, hashes);
    GameSession &session = *GameSessionPtr;
    session.RewindReplay();
    EXPECT_EQ(GameState, 3);
    EXPECT_EQ(SprPlaybackOpen(), 1);
    EXPECT_EQ(RaceObjectPtr->tick, 0u);
    EXPECT_TRUE(WasPrinted("Saved SP replay - Driver_"));
    PlayTo(600, hashes);
    EXPECT_EQ(RaceObjectPtr->tick, 600u);
    EXPECT_EQ(ReplayOutOfSync, 0);
}

}  // namespace

namespace {

class SprEntryTest : public SprFixture {
protected:
    void TearDown() override
    {
        ExitState = 1;
        for (int i = 0; i < 3000 && MainMenuPage != nullptr; ++i) {
            Frame();
        }
        CurrentWorld = world;
        // The exit request that closed the page leaves the host restart state
        // at a plain close: a program runs its entry page once, and starts
        // without it (a second entry page here would close at once).
        ExitState = 0;
        HostRestartState = 0;
        ExitCode = 0;
        SprFixture::TearDown();
        SetCommandServices(CommandServices{});
        SetCurrentScreen(nullptr);
    }
    // The replay being played is left, then the entry page: true once the
    // page is gone.
    static bool LeaveReplayAndEntryPage()
    {
        ExitState = 1;
        for (int i = 0; i < 3000 && MainMenuPage != nullptr; ++i) {
            if (GameSessionPtr != nullptr) {
                GameSessionPtr->active = 0;
            }
            Frame();
        }
        ExitState = 0;
        return MainMenuPage == nullptr;
    }
    static void Frame()
    {
        GameClock += 10;
        if (MainMenuPage != nullptr) {
            // A closed entry page frees the current track: the suite's track
            // is kept from it (the tear-down puts it back); a track that a
            // replay loaded again goes.
            if (!MainMenuPage->Active && CurrentWorld == world) {
                CurrentWorld = nullptr;
            }
            MainMenuPage->Run(MainMenuPage);
        }
    }
};

TEST_F(SprEntryTest, TheSprCommandPlaysASavedReplayFromTheEntryPageToItsEnd)
{
    std::map<uint32_t, uint32_t> hashes;
    const uint32_t endTick = RecordAndSave("entry", 900, hashes);
    RegisterCommandServices();
    SetCurrentScreen(nullptr);
    MainMenuScreen(nullptr);
    ASSERT_EQ(IsMainMenuIdle(), 1);
    PlayOnceRequest = 1;
    ExecuteCommand(CommandSourceLocal, "/spr entry", 0);
    EXPECT_EQ(PendingFileType, PendingFileSpr);
    for (int i = 0; i < 10 && GameSessionPtr == nullptr; ++i) {
        Frame();
    }
    ASSERT_NE(GameSessionPtr, nullptr);
    EXPECT_EQ(GameState, 3);
    EXPECT_EQ(PendingFileType, PendingFileNone);
    EXPECT_EQ(EntryReplaySessionShown(), 1);
    EXPECT_EQ(GameSessionPtr->owner, MainMenuPage);
    EXPECT_EQ(ReplayLength, static_cast<int32_t>(endTick));
    // A handed-over file may come while the replay shows.
    EXPECT_EQ(CanAcceptExternalFile(), 1);

    int compared = 0;
    for (int i = 0; i < 5000 && GameSessionPtr != nullptr; ++i) {
        Frame();
        const RaceObject *race = RaceObjectPtr;
        const auto at = race != nullptr ? hashes.find(race->tick) : hashes.end();
        if (GameSessionPtr != nullptr && at != hashes.end()) {
            EXPECT_EQ(ReplayStateHash(*race), at->second) << race->tick;
            ++compared;
        }
    }
    EXPECT_GE(compared, 8);
    EXPECT_EQ(ReplayOutOfSync, 0);
    // The replay ended its session; the entry page is idle again.
    EXPECT_EQ(GameSessionPtr, nullptr);
    EXPECT_EQ(EntryReplaySessionShown(), 0);
    EXPECT_EQ(IsMainMenuIdle(), 1);
}

// The render resources made anew while a replay plays over the entry page
// (full screen and window switched, as the skins window does before the
// replay starts): the track's graphics load again in slices, and the scene
// is drawn again once they have.
TEST_F(SprEntryTest, TheTracksGraphicsLoadAgainWhileAReplayPlaysOverTheEntryPage)
{
    std::map<uint32_t, uint32_t> hashes;
    RecordAndSave("reload", 600, hashes);
    RegisterCommandServices();
    SetCurrentScreen(nullptr);
    MainMenuScreen(nullptr);
    QueueReplayToOpen(MainMenuPage, "reload", ReplayKindSingle);
    for (int i = 0; i < 3000 && GameSessionPtr == nullptr; ++i) {
        Frame();
    }
    ASSERT_NE(GameSessionPtr, nullptr);
    ASSERT_NE(CurrentWorld, nullptr);
    ASSERT_EQ(CurrentWorld->loadState, 0);
    // What a graphics reload leaves: the world's meshes to build again.
    CurrentWorld->StartGraphicsLoad(0);
    ASSERT_NE(CurrentWorld->loadState, 0);
    // The last slice shows the textures once, as frames are drawn.
    const int savedNoDraw = NoDrawFlag;
    NoDrawFlag = 0;
    for (int i = 0; i < 300 && GameSessionPtr != nullptr && CurrentWorld->loadState != 0; ++i) {
        Frame();
    }
    NoDrawFlag = savedNoDraw;
    ASSERT_NE(GameSessionPtr, nullptr);
    EXPECT_EQ(CurrentWorld->loadState, 0);
    EXPECT_TRUE(LeaveReplayAndEntryPage());
}

TEST_F(SprEntryTest, TheHotLapCheckStartModeEndsWithTheCodeOfTheReplay)
{
    std::map<uint32_t, uint32_t> hashes;
    RecordAndSave("not_hot", 400, hashes);
    RegisterCommandServices();
    SessionLinks.endProgram = [](int code) {
        EndCodes.push_back(code);
        ExitProgram(code);
    };
    SetCurrentScreen(nullptr);
    StartMode = StartModeHotLapCheck;
    CopyString(PendingFileName, "not_hot", sizeof(PendingFileName));
    MainMenuScreen(nullptr);
    for (int i = 0; i < 20 && MainMenuPage != nullptr; ++i) {
        Frame();
    }
    StartMode = StartModeNormal;
    EXPECT_EQ(EndCodes, std::vector<int>{5});
    EXPECT_EQ(ExitCode, 5);
    EXPECT_EQ(MainMenuPage, nullptr);
    EXPECT_EQ(GameSessionPtr, nullptr);
}

}  // namespace

namespace {

// A stand-in for the replay-skins download window: open for
// SkinsWindowPasses passes (three unless a test waits longer).
struct SkinsWindowStandIn : MenuPage {
    int passes = 0;
};
int SkinsWindowPasses = 3;
int SkinsWindowsOpened = 0;
// "Replay Skins " as the last stand-in was made.
int SkinsSettingSeen = -1;

MenuPage *RunSkinsWindowStandIn(MenuPage *page)
{
    SkinsWindowStandIn *window = static_cast<SkinsWindowStandIn *>(page);
    if (!page->Active) {
        delete window;
        return nullptr;
    }
    if (++window->passes >= SkinsWindowPasses) {
        ClosePage(page);
    }
    return page;
}

MenuPage *OpenSkinsWindowStandIn(MenuPage *parent)
{
    ++SkinsWindowsOpened;
    SkinsSettingSeen = ReplaySkins;
    SkinsWindowStandIn *window = new SkinsWindowStandIn();
    InitMenuPage(window, parent, RunSkinsWindowStandIn, nullptr, nullptr, "multi", 1);
    return window;
}

// With graphics, missing skins open the download window when "Replay Skins "
// lets them be fetched; the opening waits in state 4 until it has closed and
// then plays. Without missing skins, with the setting 0 or without graphics
// the window never opens. A replay an InSim guest asked for carries its own
// choice (0 or 2): the window sees it instead of the setting, which is put
// back once the window is made.
TEST_F(SprEntryTest, MissingSkinsOpenTheDownloadWindowAndTheReplayWaitsForIt)
{
    std::map<uint32_t, uint32_t> hashes;
    RecordAndSave("skins", 300, hashes);
    RegisterCommandServices();
    const int savedSetting = ReplaySkins;
    const int savedGraphics = GraphicsEnabled;
    struct Case {
        int graphics, setting, missing, opened;
        int choice = -1;
    };
    const Case cases[] = {{1, 1, 2, 1},    {1, 2, 1, 1},    {1, 0, 2, 0},   {1, 1, 0, 0},
                          {0, 1, 2, 0},    {1, 1, 2, 0, 0}, {1, 2, 2, 0, 0}, {1, 0, 2, 1, 2},
                          {1, 1, 2, 1, 2}, {1, 0, 0, 0, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "graphics " << c.graphics << " setting " << c.setting << " missing " << c.missing
                                        << " choice " << c.choice);
        SkinsSettingSeen = -1;
        static int missing = 0;
        missing = c.missing;
        ReplayLinks.loadSessionSkins = [] {};
        ReplayLinks.missingSessionSkins = [] { return missing; };
        ReplayLinks.openSkinsWindow = OpenSkinsWindowStandIn;
        ReplaySkins = c.setting;
        SkinsWindowsOpened = 0;
        // The last case's close left its request behind.
        HostRestartState = 0;
        SetCurrentScreen(nullptr);
        MainMenuScreen(nullptr);
        QueueReplayToOpen(MainMenuPage, "skins", ReplayKindSingle, c.choice);
        // Graphics only for the player step: the rest of the test runs
        // without a device.
        GraphicsEnabled = c.graphics;
        int waited = 0;
        // Leaving the entry page unloads the track: from the second case on
        // the opening loads it again, in slices.
        for (int i = 0; i < 3000 && GameSessionPtr == nullptr; ++i) {
            Frame();
            if (ReplayOpenState() == 4) {
                GraphicsEnabled = 0;
                ASSERT_NE(MainMenuPage->Child, nullptr);
                ++waited;
            }
        }
        GraphicsEnabled = 0;
        EXPECT_EQ(SkinsWindowsOpened, c.opened);
        if (c.opened) {
            EXPECT_EQ(SkinsSettingSeen, c.choice >= 0 ? c.choice : c.setting);
        }
        EXPECT_EQ(ReplaySkins, c.setting);
        // The pass that opened the window and the window's three passes.
        EXPECT_EQ(waited, c.opened ? 4 : 0);
        ASSERT_NE(GameSessionPtr, nullptr);
        EXPECT_EQ(GameState, 3);
        EXPECT_EQ(MainMenuPage->Child, nullptr);
        ASSERT_TRUE(LeaveReplayAndEntryPage());
    }
    ReplaySkins = savedSetting;
    GraphicsEnabled = savedGraphics;
}

// A replay whose cars use a skin that this computer lacks: its skin names
// fill the session's skin list, the skin found here leaves it, and the one
// still missing opens the replay-skins step. The cars without a skin name
// list none.
TEST_F(SprEntryTest, AReplayWithASkinMissingHereOpensTheSkinsStep)
{
    char here[SkinNameLength];
    char missing[SkinNameLength];
    FormatCarSkinName(here, CarTable[0].code, "herenow");
    FormatCarSkinName(missing, CarTable[1].code, "notyet");
    std::filesystem::create_directories("data/skins");
    std::ofstream(std::string("data/skins/") + here + ".jpg") << "skin";
    CopyString(RaceObjectPtr->slots[0].colours.skin, "herenow", sizeof(RaceObjectPtr->slots[0].colours.skin));
    CopyString(RaceObjectPtr->slots[1].colours.skin, "notyet", sizeof(RaceObjectPtr->slots[1].colours.skin));
    std::map<uint32_t, uint32_t> hashes;
    RecordAndSave("skinned", 300, hashes);
    // The file holds both names.
    const std::vector<uint8_t> file = ReadFile("data/spr/skinned.spr");
    const std::string text(file.begin(), file.end());
    EXPECT_NE(text.find(std::string(here) + '\0'), std::string::npos);
    EXPECT_NE(text.find(std::string(missing) + '\0'), std::string::npos);

    RegisterCommandServices();
    const int savedSetting = ReplaySkins;
    const int savedGraphics = GraphicsEnabled;
    ReplayLinks.openSkinsWindow = OpenSkinsWindowStandIn;
    ReplaySkins = 1;
    SkinsWindowsOpened = 0;
    ClearSessionSkins();
    AddSessionSkinName("FXO", "earlier");
    HostRestartState = 0;
    SetCurrentScreen(nullptr);
    MainMenuScreen(nullptr);
    QueueReplayToOpen(MainMenuPage, "skinned", ReplayKindSingle);
    GraphicsEnabled = 1;
    for (int i = 0; i < 3000 && SkinsWindowsOpened == 0 && GameSessionPtr == nullptr; ++i) {
        Frame();
    }
    GraphicsEnabled = 0;
    EXPECT_EQ(SkinsWindowsOpened, 1);
    EXPECT_EQ(ReplayOpenState(), 4);
    ASSERT_EQ(MissingSessionSkins(), 1);
    EXPECT_STREQ(SessionSkins.entries[0].name, missing);
    // The window closes and the replay plays; then it is left.
    for (int i = 0; i < 3000 && GameSessionPtr == nullptr; ++i) {
        Frame();
    }
    EXPECT_NE(GameSessionPtr, nullptr);
    EXPECT_TRUE(LeaveReplayAndEntryPage());
    GraphicsEnabled = savedGraphics;
    ReplaySkins = savedSetting;
    ClearSessionSkins();
}

// A multiplayer replay's join records set the session's frame and the game
// clock to its first tick; the skins window then waits for the user's answer
// or a download. That time is not the replay's: it starts at its first tick
// and runs a tick a frame, rather than running at once through as many ticks
// as the window stood open (two seconds here, a download's time in use, which
// left the viewer the replay's rest or nothing of a short one).
TEST_F(SprEntryTest, AMultiplayerReplayStartsAtItsFirstTickHoweverLongTheSkinsWindowWaited)
{
    std::filesystem::create_directories("data/mpr");
    ResetSession(2, 0);
    ConnTable[1].ucid = 1;
    RaceObjectPtr->tick = 1000;
    StartMprRecording(0);
    for (uint32_t f = 1001; f <= 1600; f += 100) {
        const uint8_t batch[5] = {4, 8, static_cast<uint8_t>(f), 0, 0};
        StashGamePackets(f, 1, 5, batch);
    }
    RaceObjectPtr->tick = 1601;
    StopMprRecording();
    ASSERT_EQ(RenameReplayFile("waited", 1), 1);
    DeleteRaceObject();
    ResetSessionAsHost();

    RegisterCommandServices();
    const int savedSetting = ReplaySkins;
    const int savedGraphics = GraphicsEnabled;
    ReplayLinks.loadSessionSkins = [] {};
    ReplayLinks.missingSessionSkins = [] { return 1; };
    ReplayLinks.openSkinsWindow = OpenSkinsWindowStandIn;
    ReplaySkins = 1;
    SkinsWindowsOpened = 0;
    SkinsWindowPasses = 200;
    SetCurrentScreen(nullptr);
    MainMenuScreen(nullptr);
    QueueReplayToOpen(MainMenuPage, "waited", ReplayKindMulti);
    // The race's start keeps the time its cars took to load off the game
    // clock, read on the load clock: here the test's own clock, which only
    // its frames move. (On the machine's clock a slow load, the sanitizer
    // tree's on a busy machine, took four of the ten ticks below.)
    struct LoadOnFrameClock {
        LoadOnFrameClock() { SetLoadClock([] { return GameClock; }); }
        ~LoadOnFrameClock() { SetLoadClock(nullptr); }
    } loadOnFrameClock;
    GraphicsEnabled = 1;
    for (int i = 0; i < 3000 && GameSessionPtr == nullptr; ++i) {
        Frame();
        if (ReplayOpenState() == 4) {
            GraphicsEnabled = 0;
        }
    }
    GraphicsEnabled = 0;
    SkinsWindowPasses = 3;
    ReplaySkins = savedSetting;
    GraphicsEnabled = savedGraphics;
    EXPECT_EQ(SkinsWindowsOpened, 1);
    ASSERT_NE(GameSessionPtr, nullptr);
    EXPECT_EQ(MultiplayerReplayPlaying, 1);
    // Ten frames of 10 ms: ten ticks from the first.
    std::vector<uint32_t> ticks;
    for (int i = 0; i < 10 && GameSessionPtr != nullptr && RaceObjectPtr != nullptr; ++i) {
        Frame();
        ticks.push_back(RaceObjectPtr->tick);
    }
    ASSERT_EQ(ticks.size(), 10u);
    EXPECT_LE(ticks.front(), 1002u) << "the replay ran through the window's time";
    EXPECT_LE(ticks.back(), 1012u) << "the replay ran through the window's time";
    EXPECT_GE(ticks.back(), 1008u) << "the replay stands";
    EXPECT_TRUE(LeaveReplayAndEntryPage());
}

}  // namespace
