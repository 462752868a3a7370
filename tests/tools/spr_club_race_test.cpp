// The whole program headless (no graphics, no window) on a fake clock in a
// run folder of the default data: from the entry page "/sp" opens the race
// setup, the local driver leaves the grid and twenty computer drivers join
// one at a time, each in another car, for a three-lap race with a must-pit
// rule on the Club circuit. The race is watched as it runs (the start
// lights, the timing lines, the pit stops, the results), the end vote saves
// its replay, and the replay is then played from the entry page to its end
// in the same program and again in a fresh process, through the same
// states to the same results.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/program.h"
#include "core/car_table.h"
#include "core/command_interpreter.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/version.h"
#include "net/game_packets.h"
#include "net/race_packet_handlers.h"
#include "net/race_setup_packets.h"
#include "race/ai_driver.h"
#include "tests/build_paths.h"
#include "tests/tools/ai_race_monitor.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "race/race_packets.h"
#include "race/race_links.h"
#include "race/race_requests.h"
#include "race/session_clock.h"
#include "race/session_frame.h"
#include "race/spr_file.h"
#include "screens/main_menu.h"
#include "screens/setup_screen.h"
#include "ui/menu_page.h"
#include "tests/sanitized_build.h"
#include "tests/shell_reset.h"
#include "tests/tools/program_child.h"
#include "tests/tools/replay_state_hash.h"
#include "vehicle/car_object.h"
#include "world/start_lights.h"
#include "world/track_sites.h"
#include "world/world_loader.h"
#include "world/world.h"

namespace {

constexpr int ClubRaceCars = 20;
constexpr int ClubRaceConfig = 2;
constexpr uint32_t ClubMustPitFlag = 64;
// The end vote of a race that does not reach its results (ten minutes),
// and of the short race: two laps for the fastest. The sanitizer tree ends
// the short race at tick 11500, when the leaders have done their first lap
// (from near tick 9300) and a dozen drivers their stop (from near tick
// 9760): the same start, timing, stop, end vote and replay code as the GCC
// tree's longer race, with a third fewer ticks to race and to play back.
constexpr uint32_t ClubRaceTickLimit = 60000;
constexpr uint32_t ClubShortRaceTicks = SanitizedBuild ? 11500 : 16000;

// A timing packet as the race applied it: MP_SPLIT_TIME with the split's
// number, or MP_LAP_TIME with the laps done.
using ClubTimingEvent = std::pair<int, int>;

// What one program run saw of its race or replay.
struct ClubRaceSeen {
    std::map<uint32_t, uint32_t> hashes;                  // race tick -> state hash
    std::map<uint32_t, uint32_t> hashesByPlayer;          // the same, slots in player id order, at the recording's end
    std::map<int, std::vector<ClubTimingEvent>> timing;   // player id -> lines in order
    std::map<int, int> pitStops;                          // player id -> MP_PIT_STOP packets
    RaceResult results[MaxRaceResults] = {};
    int resultCount = 0;
    int resultsPending = 1;
    int sessionSeen = 0;
    uint32_t lastTick = 0;
    int lightTick[5] = {-1, -1, -1, -1, -1};   // first race tick of each start-light state
    uint32_t redDelay = 0;
    int countdown = 0;
    int stoppedDrivers = 0;                    // driver ticks in mode 7
    int outOfSyncChecks = 0;                   // passes with ReplayOutOfSync set
    int endedByLimit = 0;                      // the end vote came at the tick limit
};

enum ClubRacePhase {
    ClubWaitEntry,
    ClubWaitLobby,
    ClubWaitEmptyGrid,
    ClubAddingDrivers,
    ClubWaitStart,
    ClubRacing,
    ClubWaitEntryAgain,
    ClubPlaying,
    ClubDone,
};

struct ClubRaceRun {
    uint32_t nowMs = 5000;
    int passes = 0;
    ClubRacePhase phase = ClubWaitEntry;
    uint32_t voteTick = ClubRaceTickLimit;   // the end vote at this race tick at the latest
    bool playReplay = true;                  // the saved replay played from the entry page
    int driversAdded = 0;
    int endVoted = 0;
    int (*endRecording)() = nullptr;   // the program's own end of a recording
    uint32_t endTick = 0;              // the race's tick and state as its recording ended
    uint32_t endHashByPlayer = 0;
    std::string failure;
    std::string savedName;
    int settingsSeen[3] = {};     // SPR Auto Save, MP Flags, configuration as read at start-up
    ClubRaceSeen race;
    ClubRaceSeen replay;
    ClubRaceSeen *watching = nullptr;
};

ClubRaceRun ClubRun;

uint32_t ClubFakeTime()
{
    return ClubRun.nowMs;
}

std::time_t ClubFakeWallTime()
{
    return 1733684394;
}

void ClubRecordTiming(const uint8_t *packet, int length)
{
    if (ClubRun.watching == nullptr || length < 4) {
        return;
    }
    ClubRun.watching->timing[packet[1]].push_back(ClubTimingEvent{packet[0], packet[2]});
}

// The race's own handlers, after a note of what they were given.
void ClubSplitTimeSeen(int connection, const uint8_t *packet, int length)
{
    ClubRecordTiming(packet, length);
    HandleSplitTime(connection, packet, length);
}

void ClubLapTimeSeen(int connection, const uint8_t *packet, int length)
{
    ClubRecordTiming(packet, length);
    HandleLapTime(connection, packet, length);
}

void ClubPitStopSeen(int connection, const uint8_t *packet, int length)
{
    if (ClubRun.watching != nullptr && length >= 4) {
        ++ClubRun.watching->pitStops[packet[1]];
    }
    HandlePitStop(connection, packet, length);
}

// The state hash with the slots taken in player id order: the end vote puts
// the race's slots in result order as the recording ends.
uint32_t ClubStateHashByPlayer(const RaceObject &race)
{
    uint32_t crc = CrcAddU32(0, race.tick);
    for (int id = 0; id < 256; ++id) {
        for (int i = 0; i < race.slotCount; ++i) {
            const CarObject *car = race.slots[i].car;
            if (car == nullptr || race.slots[i].info.playerId != id) {
                continue;
            }
            crc = AddCarStateHash(crc, *car);
        }
    }
    return crc;
}

// The recording's end, as the end vote's frame reaches it: the race's state
// then is the one its replay ends in.
int ClubRecordingEnds()
{
    if (ClubRun.phase == ClubRacing && RaceObjectPtr != nullptr && ClubRun.endTick == 0) {
        ClubRun.endTick = RaceObjectPtr->tick;
        ClubRun.endHashByPlayer = ClubStateHashByPlayer(*RaceObjectPtr);
    }
    return ClubRun.endRecording != nullptr ? ClubRun.endRecording() : 0;
}

void ClubFail(const std::string &why)
{
    if (ClubRun.failure.empty()) {
        ClubRun.failure = why;
    }
    ClubRun.phase = ClubDone;
    RequestQuit();
}

bool ClubWorldReady()
{
    return CurrentWorld != nullptr && !WorldIsLoading(CurrentWorld);
}

void ClubCommand(const char *line)
{
    ExecuteCommand(CommandSourceLocal, line, 0);
}

// The race or replay as it stands after a pass: its state hash, its lights,
// its drivers and its results.
void ClubWatchSession(ClubRaceSeen &seen)
{
    const RaceObject *race = RaceObjectPtr;
    if (race == nullptr || GameSessionPtr == nullptr) {
        return;
    }
    seen.sessionSeen = 1;
    seen.lastTick = race->tick;
    // The per-driver trace of the race monitor (KZV_AI_TRACE, KZV_AI_WATCH).
    if (&seen == &ClubRun.race && (std::getenv("KZV_AI_TRACE") != nullptr || std::getenv("KZV_AI_WATCH") != nullptr)) {
        static AiRaceMonitor monitor;
        if (monitor.cars.size() != static_cast<size_t>(race->slotCount)) {
            monitor.Begin(race->slotCount);
        }
        if (CurrentWorld != nullptr) {
            monitor.Observe(*CurrentWorld, *race);
        }
    }
    // A tick's state as the pass that reached it left it: the race's session
    // stays open after the recording ends, and the packets of the end vote
    // (the slots put in result order) apply there, at the same race tick.
    seen.hashes.try_emplace(race->tick, ReplayStateHash(*race));
    // The hash by player id is compared at the recording's end alone: each
    // takes every slot's bytes again, in an order found by scanning every id.
    if (ClubRun.endTick != 0 && race->tick == ClubRun.endTick) {
        seen.hashesByPlayer.try_emplace(race->tick, ClubStateHashByPlayer(*race));
    }
    seen.countdown = race->countdownSeconds;
    if (const World *world = CurrentWorld) {
        const int state = world->startLightState;
        if (state >= 0 && state <= StartLightsGreen && seen.lightTick[state] < 0 && race->tick > 0) {
            seen.lightTick[state] = static_cast<int>(race->tick);
            seen.redDelay = world->redDelay;
        }
    }
    for (int i = 0; i < race->slotCount; ++i) {
        // A driver that gave up before the flag (after it the drivers park
        // in their pit places and stop).
        const AiDriver *ai = race->slots[i].ai;
        const CarObject *car = race->slots[i].car;
        seen.stoppedDrivers += ai != nullptr && car != nullptr && !car->finished && ai->mode == AiStopped ? 1 : 0;
    }
    std::memcpy(seen.results, race->results, sizeof(seen.results));
    seen.resultCount = race->resultCount;
    seen.resultsPending = race->resultsPending;
    seen.outOfSyncChecks += ReplayOutOfSync != 0 ? 1 : 0;
}

// Where each driver stands (KZV_CLUB_TRACE=1), for a race that did not end.
void ClubTraceDrivers(const RaceObject &race)
{
    for (int i = 0; i < race.slotCount; ++i) {
        const CarObject *car = race.slots[i].car;
        const AiDriver *ai = race.slots[i].ai;
        if (car == nullptr) {
            continue;
        }
        std::fprintf(stderr,
                     "%s %s: laps %d finished %d stops %d penalty %d speed %.1f node %d mode %d plan %d box %d "
                     "stage %d pit line %d fuel %.3f\n",
                     race.slots[i].info.name, race.slots[i].carName, car->lapsDone, car->finished, car->pitStopCount,
                     car->penalty, car->speed, car->progressNode, ai ? static_cast<int>(ai->mode) : -1,
                     ai ? ai->pitPlan : -1, ai ? ai->pitBox : -1, ai ? ai->pitApproachStage : -1,
                     ai ? ai->onPitLine : -1, car->fuel);
    }
}

bool ClubAllResultsFinal(const RaceObject &race)
{
    if (race.resultCount != race.slotCount || race.resultsPending) {
        return false;
    }
    for (int i = 0; i < race.resultCount; ++i) {
        if ((race.results[i].flags & ResultFinal) == 0) {
            return false;
        }
    }
    return true;
}

// Called by the program between its passes: one race tick a pass.
void ClubSleep(int)
{
    ClubRaceRun &run = ClubRun;
    run.nowMs += 10;
    if (++run.passes > 400000) {
        ClubFail("too many passes");
        return;
    }
    RaceObject *race = RaceObjectPtr;
    switch (run.phase) {
    case ClubWaitEntry:
        if (ClubWorldReady() && IsMainMenuIdle()) {
            run.settingsSeen[0] = SprAutoSave;
            run.settingsSeen[1] = static_cast<int>(MpFlags);
            run.settingsSeen[2] = CurrentWorld->config;
            SetGamePacketHandler(MP_SPLIT_TIME, ClubSplitTimeSeen);
            SetGamePacketHandler(MP_LAP_TIME, ClubLapTimeSeen);
            SetGamePacketHandler(MP_PIT_STOP, ClubPitStopSeen);
            run.endRecording = RaceLinks.endSingleRecording;
            RaceLinks.endSingleRecording = ClubRecordingEnds;
            SetupWind = 0;
            ClubCommand("/sp");
            run.phase = ClubWaitLobby;
        }
        break;
    case ClubWaitLobby:
        if (SetupScreenPtr != nullptr && race != nullptr && race->slotCount == 1 && !IsGridIncomplete()) {
            RemoveGridDriver(&race->slots[0]);
            run.phase = ClubWaitEmptyGrid;
        }
        break;
    case ClubWaitEmptyGrid:
    case ClubAddingDrivers:
        // The next driver once the last one's car record is back.
        if (race != nullptr && race->slotCount == run.driversAdded && !IsGridIncomplete()) {
            if (run.driversAdded == ClubRaceCars) {
                ClubCommand("/ready");
                run.phase = ClubWaitStart;
                break;
            }
            char line[32];
            std::snprintf(line, sizeof(line), "/car %s", CarTable[run.driversAdded].code);
            ClubCommand(line);
            ClubCommand("/ai");
            ++run.driversAdded;
            run.phase = ClubAddingDrivers;
        }
        break;
    case ClubWaitStart:
        if (GameSessionPtr != nullptr) {
            run.watching = &run.race;
            run.phase = ClubRacing;
        }
        break;
    case ClubRacing:
        if (GameSessionPtr != nullptr) {
            ClubWatchSession(run.race);
            // The end vote once every result is final, or at the run's vote
            // tick (a race that does not get to its results still has its
            // replay played and compared).
            if (!run.endVoted && race != nullptr && (ClubAllResultsFinal(*race) || race->tick >= run.voteTick)) {
                run.endVoted = 1;
                run.race.endedByLimit = race->tick >= run.voteTick;
                if (run.race.endedByLimit && std::getenv("KZV_CLUB_TRACE") != nullptr) {
                    ClubTraceDrivers(*race);
                }
                VoteEndRace();
            }
        } else {
            // The end vote saved the replay; back to the entry page.
            run.watching = nullptr;
            run.savedName = LastSavedSprName;
            if (run.savedName.empty()) {
                ClubFail("the replay was not saved");
                break;
            }
            // The setup page's Escape: the page closes.
            if (SetupScreenPtr != nullptr) {
                ClosePage(SetupScreenPtr);
            }
            run.phase = run.playReplay ? ClubWaitEntryAgain : ClubDone;
        }
        break;
    case ClubWaitEntryAgain:
        if (ClubWorldReady() && IsMainMenuIdle()) {
            // Played once: the session ends at the replay's end.
            PlayOnceRequest = 1;
            const std::string line = "/spr " + run.savedName;
            ClubCommand(line.c_str());
            run.watching = &run.replay;
            run.phase = ClubPlaying;
        }
        break;
    case ClubPlaying:
        if (GameSessionPtr != nullptr) {
            ClubWatchSession(run.replay);
        } else if (run.replay.sessionSeen) {
            run.watching = nullptr;
            run.phase = ClubDone;
        } else if (run.passes > 390000) {
            ClubFail("the replay did not start");
        }
        break;
    case ClubDone:
        RequestQuit();
        break;
    }
}

class SprClubRaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = std::filesystem::current_path();
        // The settings as a person left them: replays saved by default
        // name, a pit stop required, and the Club circuit.
        folder = program_child::EnterRaceRunFolder(
            "club_race_run", "Config " + std::to_string(ClubRaceConfig) + "\nSPR Auto Save 2\nMP Flags " +
                                 std::to_string(0x23 | ClubMustPitFlag) + "\n");
        // A freshly started shell.
        ResetShellState(0);
        ReplayOutOfSync = 0;
        ClubRun = ClubRaceRun{};
        // The track loads on the run's clock: on the machine's, the frames
        // its loading takes (and with them the random numbers drawn before
        // the start) depend on the machine's load, and so does the race.
        SetLoadClock(ClubFakeTime);
    }
    void TearDown() override
    {
        SetProgramServices(ProgramServices{});
        SetLoadClock(nullptr);
        RegisterRacePacketHandlers();
        if (ClubRun.endRecording != nullptr) {
            RaceLinks.endSingleRecording = ClubRun.endRecording;
        }
        GraphicsEnabled = 1;
        PlayOnceRequest = 0;
        std::filesystem::current_path(home);
    }

    // The program's run over the steps of the sleep hook, its end vote at
    // voteTick at the latest.
    static void RunClubRace(uint32_t voteTick, bool playReplay = true)
    {
        ClubRun.voteTick = voteTick;
        ClubRun.playReplay = playReplay;
        ProgramServices services{};
        services.timeMs = ClubFakeTime;
        services.sleepMs = ClubSleep;
        services.wallTime = ClubFakeWallTime;
        SetProgramServices(services);
        char program[] = "kzv";
        char *arguments[] = {program, nullptr};
        RunProgram(1, arguments);
    }

    // What every run shows: the settings read at start-up, the start lights,
    // the timing lines in order, and the saved replay played from the entry
    // page (when the run played it) and (freshProcess) in a fresh process
    // through the same states to the same results.
    void CheckStartAndReplay(bool freshProcess = true)
    {
        const ClubRaceRun &run = ClubRun;
        ASSERT_EQ(run.failure, "") << "phase " << run.phase << " drivers " << run.driversAdded << " race to "
                                    << run.race.lastTick << " replay to " << run.replay.lastTick;
        ASSERT_EQ(run.phase, ClubDone);
        const ClubRaceSeen &race = run.race;
        const ClubRaceSeen &replay = run.replay;

        // The settings as the start-up read them.
        EXPECT_EQ(run.settingsSeen[0], 2);
        EXPECT_EQ(run.settingsSeen[1] & static_cast<int>(ClubMustPitFlag), static_cast<int>(ClubMustPitFlag));
        EXPECT_EQ(run.settingsSeen[2], ClubRaceConfig);

        // The lights: a countdown of 20 / 2 + 8 s, the reds a second apart and
        // the green at the countdown's end, the random delay before it.
        EXPECT_EQ(race.countdown, ClubRaceCars / 2 + 8);
        EXPECT_EQ(race.lightTick[StartLightsGreen], race.countdown * 100 + 1);
        EXPECT_EQ(race.lightTick[2] - race.lightTick[1], 100);
        EXPECT_EQ(race.lightTick[3] - race.lightTick[2], 100);
        EXPECT_EQ(race.lightTick[StartLightsGreen] - race.lightTick[3], 100 + static_cast<int>(race.redDelay / 10));

        // Every split of every lap in order, then the lap line, as the
        // packets were applied: the same lines on every lap of every car.
        std::vector<int> splitLines;
        for (const auto &[id, events] : race.timing) {
            SCOPED_TRACE(testing::Message() << "player " << id);
            std::vector<int> splits;
            int lap = 0;
            for (const auto &[type, line] : events) {
                if (type == MP_SPLIT_TIME) {
                    splits.push_back(line);
                    continue;
                }
                EXPECT_EQ(line, lap + 1);
                if (splitLines.empty()) {
                    splitLines = splits;
                }
                EXPECT_EQ(splits, splitLines) << "lap " << lap + 1;
                lap = line;
                splits.clear();
            }
            // The lap under way has passed the first of them.
            if (!splitLines.empty()) {
                EXPECT_TRUE(std::equal(splits.begin(), splits.end(), splitLines.begin(),
                                       splitLines.begin() + static_cast<long>(std::min(splits.size(), splitLines.size()))));
                EXPECT_LE(splits.size(), splitLines.size());
            }
        }
        ASSERT_FALSE(splitLines.empty()) << "no car completed a lap";
        for (size_t i = 1; i < splitLines.size(); ++i) {
            EXPECT_GT(splitLines[i], splitLines[i - 1]);
        }

        // The end vote kept the recording under its default name.
        ASSERT_FALSE(run.savedName.empty());
        EXPECT_GT(race.lastTick, 3000u);
        const std::string file = "data/spr/" + run.savedName + ".spr";
        ASSERT_TRUE(std::filesystem::exists(file)) << file;
        if (!run.playReplay) {
            return;
        }

        // The replay from the entry page: in step at every check, through the
        // same states to the same results.
        ASSERT_TRUE(replay.sessionSeen);
        EXPECT_EQ(replay.outOfSyncChecks, 0);
        int compared = 0;
        for (const auto &[tick, hash] : replay.hashes) {
            const auto at = race.hashes.find(tick);
            if (at != race.hashes.end()) {
                ASSERT_EQ(hash, at->second) << "tick " << tick;
                ++compared;
            }
        }
        EXPECT_GE(compared, static_cast<int>(race.hashes.size()) - 2);
        // The same timing lines and stops, applied from the recorded packets.
        EXPECT_EQ(replay.timing, race.timing);
        EXPECT_EQ(replay.pitStops, race.pitStops);
        // The replay ends where and as the recording ended (its session's last
        // pass counts one more tick without a step).
        ASSERT_NE(run.endTick, 0u);
        EXPECT_GE(replay.lastTick, run.endTick);
        ASSERT_EQ(replay.hashes.count(run.endTick), 1u);
        EXPECT_EQ(replay.hashesByPlayer.at(run.endTick), run.endHashByPlayer);
        ASSERT_EQ(replay.resultCount, race.resultCount);
        for (int i = 0; i < race.resultCount; ++i) {
            const RaceResult &a = race.results[i];
            const RaceResult &b = replay.results[i];
            SCOPED_TRACE(testing::Message() << "result " << i << " " << a.name);
            EXPECT_EQ(std::string(a.name, 24), std::string(b.name, 24));
            EXPECT_EQ(a.laps, b.laps);
            EXPECT_EQ(a.raceTime, b.raceTime);
            EXPECT_EQ(a.bestLap, b.bestLap);
            EXPECT_EQ(a.pitStops, b.pitStops);
            EXPECT_EQ(a.flags, b.flags);
            EXPECT_EQ(a.playerId, b.playerId);
            EXPECT_EQ(std::memcmp(&a, &b, sizeof(a)), 0);
        }

        if (!freshProcess) {
            return;
        }
        // A fresh process plays it through the same states to the same end.
        const program_child::ChildResult played =
            program_child::RunChild(folder, std::string(build_paths::ReplayDriver()) + " play " + run.savedName);
        EXPECT_EQ(played.code, 0) << played.output.substr(0, 2000);
        const std::map<uint32_t, uint32_t> fresh = program_child::DriverHashes(played.output);
        ASSERT_FALSE(fresh.empty());
        int freshCompared = 0;
        for (const auto &[tick, hash] : fresh) {
            const auto at = race.hashes.find(tick);
            if (at != race.hashes.end()) {
                EXPECT_EQ(hash, at->second) << "tick " << tick;
                ++freshCompared;
            }
        }
        EXPECT_GE(freshCompared, static_cast<int>(race.lastTick / 100) - 2);
        EXPECT_EQ(fresh.rbegin()->first, run.endTick);
        EXPECT_EQ(fresh.rbegin()->second, replay.hashes.at(run.endTick));

        // A race is not a hot lap: the check refuses it.
        EXPECT_EQ(program_child::RunChild(folder, std::string(build_paths::Program()) + " /hlvc=" + run.savedName).code, 5);
    }

    std::filesystem::path home;
    std::string folder;
};

// The setup path's race ended by the end vote after two laps of the
// fastest: the lights, the timing lines and the stops so far, and the replay
// from the entry page and in a fresh process.
TEST_F(SprClubRaceTest, TheSetupPathsRaceIsSavedByTheEndVoteAndItsReplayPlaysTheSame)
{
    RunClubRace(ClubShortRaceTicks);
    CheckStartAndReplay();
    // The stops made so far, one each (the must-pit rule asks for one).
    EXPECT_GE(ClubRun.race.pitStops.size(), 5u);
    for (const auto &[id, stops] : ClubRun.race.pitStops) {
        EXPECT_EQ(stops, 1) << "player " << id;
    }
}

// The whole race to its results: every driver stops once and is classified.
// KZV_CLUB_TRACE=1 shows where each driver stands should the race end at its
// tick limit.
TEST_F(SprClubRaceTest, TwentyComputerDriversRaceThreeLapsWithAStopEachAndTheirReplayPlaysTheSame)
{
    RunClubRace(ClubRaceTickLimit);
    CheckStartAndReplay();
    const ClubRaceSeen &race = ClubRun.race;

    // The race ran to its results; nobody gave up on the way.
    EXPECT_FALSE(race.endedByLimit) << "the race was ended at the tick limit (KZV_CLUB_TRACE=1 shows the drivers)";
    EXPECT_EQ(race.stoppedDrivers, 0);
    EXPECT_EQ(race.resultCount, ClubRaceCars);
    for (int i = 0; i < race.resultCount; ++i) {
        const RaceResult &result = race.results[i];
        SCOPED_TRACE(testing::Message() << "result " << i << " " << result.name);
        std::printf("result %d: %s, %d laps, %.2f s\n", i + 1, result.name, static_cast<int>(result.laps),
                    static_cast<double>(result.raceTime) / 100.0);
        EXPECT_NE(result.flags & ResultFinal, 0);
        EXPECT_EQ(result.flags & ResultDisqualified, 0);
        if (i > 0) {
            const RaceResult &ahead = race.results[i - 1];
            EXPECT_TRUE(ahead.laps > result.laps || (ahead.laps == result.laps && ahead.raceTime <= result.raceTime));
        }
        EXPECT_GE(result.laps, 1);
        // One stop each, told by its packet.
        EXPECT_EQ(result.pitStops, 1);
        const auto stops = race.pitStops.find(result.playerId);
        EXPECT_EQ(stops != race.pitStops.end() ? stops->second : 0, 1);
        // Each lap line of its laps crossed (the order is checked above).
        int laps = 0;
        const auto timing = race.timing.find(result.playerId);
        if (timing != race.timing.end()) {
            for (const auto &[type, line] : timing->second) {
                laps = type == MP_LAP_TIME ? line : laps;
            }
        }
        EXPECT_GE(laps, result.laps);
    }
}

}  // namespace
