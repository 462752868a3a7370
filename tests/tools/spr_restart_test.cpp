// Replays of races started again in the same program: the whole program
// headless on a fake clock in a run folder of the default data, three
// computer drivers in a one-lap race on the Club circuit, started again by
// a restart vote (after the finish in each "Race Start " order, after
// qualifying, during the countdown, in mid-race) or from the lobby after a
// driver joined or left. The new race's recording is saved and played back
// in the same program from the entry page and in a fresh process: the same
// states at every hundredth tick and at its end, the same player records.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "app/program.h"
#include "core/car_table.h"
#include "core/command_interpreter.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/version.h"
#include "net/race_setup_packets.h"
#include "race/ai_driver.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "race/race_requests.h"
#include "race/session_clock.h"
#include "race/session_frame.h"
#include "race/spr_file.h"
#include "screens/main_menu.h"
#include "screens/setup_screen.h"
#include "tests/build_paths.h"
#include "tests/shell_reset.h"
#include "tests/tools/program_child.h"
#include "tests/tools/replay_state_hash.h"
#include "ui/menu_page.h"
#include "vehicle/car_object.h"
#include "world/track_sites.h"
#include "world/world.h"
#include "world/world_loader.h"

namespace {

enum RestartKind {
    RestartAfterFinish,
    RestartAfterQualifying,
    QualifyingInMidRace,
    RestartDuringCountdown,
    RestartMidRace,
    DriverJoinedInLobby,
    DriverLeftInLobby,
};

struct RestartCase {
    const char *name;
    RestartKind kind;
    int raceStart;   // "Race Start ": 1 finishing order, 2 reversed, 3 random
};

void PrintTo(const RestartCase &row, std::ostream *out)
{
    *out << row.name;
}

constexpr int RestartDrivers = 3;
// The race started again runs this far (its green at 950 or so), then its
// recording is saved.
constexpr uint32_t RestartedTicks = 1600;

enum RestartPhase {
    PhaseWaitEntry,
    PhaseWaitLobby,
    PhaseAddingDrivers,
    PhaseFirstRace,
    PhaseInLobby,
    PhaseWaitRestart,
    PhaseRestarted,
    PhaseWaitEntryAgain,
    PhasePlaying,
    PhaseDone,
};

// What a player record keeps that the race may change: the name and the
// pit plan.
struct SlotSeen {
    std::string name;
    uint8_t fuel[4] = {};
    bool operator==(const SlotSeen &other) const
    {
        return name == other.name && std::memcmp(fuel, other.fuel, sizeof(fuel)) == 0;
    }
};

struct RestartRun {
    RestartCase row{};
    uint32_t nowMs = 5000;
    int passes = 0;
    RestartPhase phase = PhaseWaitEntry;
    int driversAdded = 0;
    int expectedSlots = 0;
    int voted = 0;
    std::string failure;
    std::string firstOrder;
    std::string restartOrder;
    std::map<uint32_t, uint32_t> race;       // the restarted race's hashes
    std::map<uint32_t, uint32_t> replay;     // its replay's from the entry page
    uint32_t endTick = 0;
    std::vector<SlotSeen> raceSlots;         // at the end of the recording
    std::vector<SlotSeen> replaySlots;
    uint32_t replayLast = 0;
    int outOfSync = 0;
};

RestartRun Restart;

uint32_t FakeTime()
{
    return Restart.nowMs;
}

std::time_t FakeWallTime()
{
    return 1733684394;
}

void Command(const char *line)
{
    ExecuteCommand(CommandSourceLocal, line, 0);
}

void Fail(const std::string &why)
{
    if (Restart.failure.empty()) {
        Restart.failure = why;
    }
    Restart.phase = PhaseDone;
    RequestQuit();
}

std::string SlotOrder(const RaceObject &race)
{
    std::string order;
    for (int i = 0; i < race.slotCount; ++i) {
        order += std::to_string(race.slots[i].info.playerId) + " ";
    }
    return order;
}

std::vector<SlotSeen> Slots(const RaceObject &race)
{
    std::vector<SlotSeen> slots;
    for (int i = 0; i < race.slotCount; ++i) {
        SlotSeen seen;
        seen.name = race.slots[i].info.name;
        std::memcpy(seen.fuel, race.slots[i].info.fuel, sizeof(seen.fuel));
        slots.push_back(seen);
    }
    return slots;
}

// Every driver has its final result (the first ones in have parked in
// their pit boxes by then).
bool AllClassified(const RaceObject &race)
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

void AddDriver(int index)
{
    char line[32];
    std::snprintf(line, sizeof(line), "/car %s", CarTable[index * 3].code);
    Command(line);
    Command("/ai");
}

// The first race (or qualifying) up to the moment the row starts again.
void RunFirstRace(RaceObject &race)
{
    const RestartCase &row = Restart.row;
    switch (row.kind) {
    case RestartAfterFinish:
        if (AllClassified(race)) {
            RaceStart = row.raceStart;
            VoteRestart();
            Restart.phase = PhaseWaitRestart;
        }
        break;
    case RestartAfterQualifying:
        // A driver has its time: the race, in qualifying order.
        if (RaceKind == 2 && race.resultCount > 0) {
            VoteRestart();
            Restart.phase = PhaseWaitRestart;
        }
        break;
    case QualifyingInMidRace:
        if (race.tick >= 2500) {
            race.qualifyMinutes = 3;
            VoteQualify();
            Restart.phase = PhaseWaitRestart;
        }
        break;
    case RestartDuringCountdown:
        if (race.tick >= 300) {
            RaceStart = row.raceStart;
            VoteRestart();
            Restart.phase = PhaseWaitRestart;
        }
        break;
    case RestartMidRace:
        if (race.tick >= 2500) {
            RaceStart = row.raceStart;
            VoteRestart();
            Restart.phase = PhaseWaitRestart;
        }
        break;
    case DriverJoinedInLobby:
    case DriverLeftInLobby:
        if (!Restart.voted && AllClassified(race)) {
            Restart.voted = 1;
            VoteEndRace();
        }
        break;
    }
}

// Called by the program between its passes: one race tick a pass.
void RestartSleep(int)
{
    RestartRun &run = Restart;
    run.nowMs += 10;
    if (++run.passes > 300000) {
        Fail("too many passes in phase " + std::to_string(run.phase) + " slots " +
             std::to_string(RaceObjectPtr != nullptr ? RaceObjectPtr->slotCount : -1) + " added " +
             std::to_string(run.driversAdded) + " incomplete " + std::to_string(IsGridIncomplete()));
        return;
    }
    RaceObject *race = RaceObjectPtr;
    const bool worldReady = CurrentWorld != nullptr && !WorldIsLoading(CurrentWorld);
    switch (run.phase) {
    case PhaseWaitEntry:
        if (worldReady && IsMainMenuIdle()) {
            SetupWind = 0;
            SetupRaceLength = 1;
            SetupQualifyMinutes = run.row.kind == RestartAfterQualifying ? 3 : 0;
            Command("/sp");
            run.phase = PhaseWaitLobby;
        }
        break;
    case PhaseWaitLobby:
        // The grid emptied (the local driver leaves it); three computer
        // drivers join.
        if (SetupScreenPtr != nullptr && race != nullptr && !IsGridIncomplete()) {
            if (race->slotCount > 0) {
                RemoveGridDriver(&race->slots[0]);
            } else {
                run.phase = PhaseAddingDrivers;
            }
        }
        break;
    case PhaseAddingDrivers:
        if (race != nullptr && race->slotCount == run.driversAdded && !IsGridIncomplete()) {
            if (run.driversAdded == RestartDrivers) {
                Command("/ready");
                run.phase = PhaseFirstRace;
                break;
            }
            AddDriver(run.driversAdded++);
        }
        break;
    case PhaseFirstRace:
        if (GameSessionPtr != nullptr && race != nullptr) {
            if (run.firstOrder.empty()) {
                run.firstOrder = SlotOrder(*race);
            }
            RunFirstRace(*race);
        } else if (run.voted) {
            // Back in the lobby after the end vote: the grid changes there.
            run.phase = PhaseInLobby;
        }
        break;
    case PhaseInLobby:
        if (SetupScreenPtr != nullptr && race != nullptr && !IsGridIncomplete()) {
            if (run.expectedSlots == 0) {
                if (run.row.kind == DriverJoinedInLobby) {
                    AddDriver(RestartDrivers);
                    run.expectedSlots = RestartDrivers + 1;
                } else {
                    RemoveGridDriver(&race->slots[1]);
                    run.expectedSlots = RestartDrivers - 1;
                }
            } else if (race->slotCount == run.expectedSlots) {
                Command("/ready");
                run.phase = PhaseWaitRestart;
            }
        }
        break;
    case PhaseWaitRestart:
        if (GameSessionPtr != nullptr && race != nullptr && VoteAction == 0 && race->tick < 5 &&
            RaceKind == (run.row.kind == QualifyingInMidRace ? 2 : 1) &&
            SprRecordingActive()) {
            run.restartOrder = SlotOrder(*race);
            run.phase = PhaseRestarted;
        }
        break;
    case PhaseRestarted:
        if (GameSessionPtr == nullptr || race == nullptr) {
            Fail("the restarted race ended early");
            break;
        }
        if (race->tick % 100 == 0) {
            run.race.try_emplace(race->tick, ReplayStateHash(*race));
        }
        if (race->tick >= RestartedTicks) {
            run.endTick = race->tick;
            run.race[race->tick] = ReplayStateHash(*race);
            run.raceSlots = Slots(*race);
            if (RaceLinks.endSingleRecording() != 1 || SaveSprAs("restarted", 1) != 1) {
                Fail("the recording was not saved");
                break;
            }
            VoteEndRace();
            run.phase = PhaseWaitEntryAgain;
        }
        break;
    case PhaseWaitEntryAgain:
        if (GameSessionPtr == nullptr && SetupScreenPtr != nullptr) {
            ClosePage(SetupScreenPtr);
        } else if (GameSessionPtr == nullptr && worldReady && IsMainMenuIdle()) {
            // Played once: the session ends at the replay's end.
            PlayOnceRequest = 1;
            Command("/spr restarted");
            run.phase = PhasePlaying;
        }
        break;
    case PhasePlaying:
        if (GameSessionPtr != nullptr && race != nullptr) {
            run.replay.try_emplace(race->tick, ReplayStateHash(*race));
            run.replayLast = race->tick;
            if (race->tick == run.endTick) {
                run.replaySlots = Slots(*race);
            }
            run.outOfSync += ReplayOutOfSync != 0 ? 1 : 0;
            // A replay out of sync stands still: no need to wait for it.
            if (run.outOfSync > 50) {
                run.phase = PhaseDone;
                RequestQuit();
            }
        } else if (run.replayLast > 0) {
            run.phase = PhaseDone;
            RequestQuit();
        } else if (run.passes > 290000) {
            Fail("the replay did not start");
        }
        break;
    case PhaseDone:
        RequestQuit();
        break;
    }
}

class SprRestartTest : public ::testing::TestWithParam<RestartCase> {
protected:
    void SetUp() override
    {
        home = std::filesystem::current_path();
        folder = program_child::EnterRaceRunFolder("restart_run", "Config 2\nSPR Auto Save 0\n");
        ResetShellState(0);
        ReplayOutOfSync = 0;
        QualifyingHeld = 0;
        Restart = RestartRun{};
        Restart.row = GetParam();
        SetLoadClock(FakeTime);
    }
    void TearDown() override
    {
        SetProgramServices(ProgramServices{});
        SetLoadClock(nullptr);
        GraphicsEnabled = 1;
        PlayOnceRequest = 0;
        RaceStart = savedStart;
        SetupRaceLength = savedLength;
        SetupQualifyMinutes = savedQualify;
        QualifyingHeld = 0;
        ReplayOutOfSync = 0;
        std::filesystem::current_path(home);
    }

    std::filesystem::path home;
    std::string folder;
    const int savedStart = RaceStart;
    const int savedLength = SetupRaceLength;
    const int savedQualify = SetupQualifyMinutes;
};

TEST_P(SprRestartTest, TheReplayOfTheRaceStartedAgainPlaysItsStatesToItsEnd)
{
    ProgramServices services{};
    services.timeMs = FakeTime;
    services.sleepMs = RestartSleep;
    services.wallTime = FakeWallTime;
    SetProgramServices(services);
    char program[] = "kzv";
    char *arguments[] = {program, nullptr};
    RunProgram(1, arguments);

    const RestartRun &run = Restart;
    ASSERT_EQ(run.failure, "") << "first race " << run.firstOrder;
    ASSERT_EQ(run.phase, PhaseDone);
    ASSERT_EQ(run.endTick, RestartedTicks);
    SCOPED_TRACE(testing::Message() << "grid " << run.firstOrder << "-> " << run.restartOrder);

    // In the same program: every state of the race, and its player
    // records (pit plans included) as the race had them at the end.
    EXPECT_EQ(run.outOfSync, 0);
    int compared = 0;
    for (const auto &[tick, hash] : run.race) {
        const auto at = run.replay.find(tick);
        ASSERT_NE(at, run.replay.end()) << "the replay stopped before tick " << tick << " (at " << run.replayLast
                                        << ")";
        ASSERT_EQ(at->second, hash) << "tick " << tick;
        ++compared;
    }
    EXPECT_GE(compared, static_cast<int>(RestartedTicks / 100));
    EXPECT_EQ(run.replaySlots, run.raceSlots);

    // In a fresh process: the same states to the same end.
    const program_child::ChildResult played =
        program_child::RunChild(folder, std::string(build_paths::ReplayDriver()) + " play restarted");
    EXPECT_EQ(played.code, 0) << played.output.substr(0, 2000);
    const std::map<uint32_t, uint32_t> fresh = program_child::DriverHashes(played.output);
    ASSERT_FALSE(fresh.empty());
    EXPECT_EQ(fresh.rbegin()->first, run.endTick);
    for (const auto &[tick, hash] : run.race) {
        const auto at = fresh.find(tick);
        ASSERT_NE(at, fresh.end()) << "the fresh replay stopped before tick " << tick;
        ASSERT_EQ(at->second, hash) << "tick " << tick;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Restarts, SprRestartTest,
    ::testing::Values(RestartCase{"AfterTheFinishInFinishingOrder", RestartAfterFinish, 1},
                      RestartCase{"AfterTheFinishInReverseFinishingOrder", RestartAfterFinish, 2},
                      RestartCase{"AfterTheFinishInRandomOrder", RestartAfterFinish, 3},
                      RestartCase{"AfterQualifying", RestartAfterQualifying, 0},
                      RestartCase{"QualifyingVotedInMidRace", QualifyingInMidRace, 2},
                      RestartCase{"DuringTheCountdown", RestartDuringCountdown, 2},
                      RestartCase{"DuringTheCountdownInRandomOrder", RestartDuringCountdown, 3},
                      RestartCase{"MidRace", RestartMidRace, 2},
                      RestartCase{"AfterADriverJoinedInTheLobby", DriverJoinedInLobby, 2},
                      RestartCase{"AfterADriverLeftInTheLobby", DriverLeftInLobby, 2}),
    [](const ::testing::TestParamInfo<RestartCase> &info) { return std::string(info.param.name); });

}  // namespace
