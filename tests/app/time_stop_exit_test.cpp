// A close request while an outside program holds game time still: the whole
// program on a fake clock runs the start grid's race, time is stopped as a
// guest's SMALL_TMS stops it, and then the program is asked to leave the
// session (to the entry screen) or to close. The race's end is carried out
// by a tick, so the clock must run for it: the session ends within a bounded
// number of passes, and the stop itself is still set afterwards.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdint>
#include <filesystem>

#include "app/program.h"
#include "core/main_window.h"
#include "core/shell_globals.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "tests/app/real_clock_run.h"
#include "tests/shell_reset.h"

namespace {

// Passes allowed from the close request to the session's end.
constexpr int PassLimit = 400;
// Passes in all before the run is stopped as hung.
constexpr int RunLimit = 6000;

struct Watch {
    int exitValue = 0;
    uint32_t nowMs = 0;
    int passes = 0;
    int stoppedAt = -1;       // the pass time was stopped in
    uint32_t stoppedTick = 0;
    int tickStood = 0;        // the race tick stood while only time was stopped
    int exitAt = -1;          // the pass of the close request
    int endedAfter = -1;      // passes from the close request to the session's end
    int stopKept = 0;         // the stop was still set when the session ended
    int signalled = 0;
};

Watch Seen;

uint32_t FakeClock()
{
    return Seen.nowMs;
}

void WatchingSleep(int ms)
{
    // Each pass takes at least a frame of 20 ms on the fake clock, so the
    // race reaches its ticks in few passes however fast the machine.
    Seen.nowMs += static_cast<uint32_t>(ms > 20 ? ms : 20);
    ++Seen.passes;
    if (Seen.signalled) {
        return;
    }
    const RaceObject *race = RaceObjectPtr;
    if (Seen.passes % 500 == 0) {
        std::fprintf(stderr, "pass %d: race %d session %d tick %u exit %d\n", Seen.passes, race != nullptr,
                     GameSessionPtr != nullptr, race ? race->tick : 0, ExitState);
    }
    if (Seen.passes > RunLimit || (Seen.exitAt >= 0 && Seen.passes - Seen.exitAt > PassLimit)) {
        Seen.signalled = 1;
        InSimTimeStop = 0;
        std::raise(SIGTERM);
        return;
    }
    if (Seen.exitAt >= 0) {
        if (GameSessionPtr == nullptr && Seen.endedAfter < 0) {
            Seen.endedAfter = Seen.passes - Seen.exitAt;
            Seen.stopKept = InSimTimeStop;
            InSimTimeStop = 0;
        }
        // Back on the entry screen once it took the request: the run ends.
        if (Seen.endedAfter >= 0 && Seen.exitValue == 1 && ExitState == 0) {
            Seen.signalled = 1;
            std::raise(SIGTERM);
        }
        return;
    }
    if (race == nullptr || GameSessionPtr == nullptr || race->tick < 200) {
        return;
    }
    if (Seen.stoppedAt < 0) {
        InSimTimeStop = 1;
        Seen.stoppedAt = Seen.passes;
        Seen.stoppedTick = race->tick;
        return;
    }
    if (Seen.passes - Seen.stoppedAt == 20) {
        // The frame after the stop may still run the ticks already due.
        Seen.tickStood = race->tick <= Seen.stoppedTick + 2;
        Seen.exitAt = Seen.passes;
        StartProgramExit(Seen.exitValue);
    }
}

int RunGridRace()
{
    ResetShellState(1);
    const int code = real_clock_run::RunGridRaceWithSleep(WatchingSleep, FakeClock);
    InSimTimeStop = 0;
    return code;
}

TEST(TimeStopExit, ACloseRequestEndsTheSessionWhileTimeIsStopped)
{
    if (!real_clock_run::DisplayAvailable()) {
        GTEST_SKIP() << "no display";
    }
    std::filesystem::path folder;
    ASSERT_NO_FATAL_FAILURE(real_clock_run::WriteRunFolder("time_stop_exit_run", &folder));
    std::filesystem::current_path(folder);
    real_clock_run::WriteWindowedConfig(640, 480);
    for (const int exitValue : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "StartProgramExit(" << exitValue << ")");
        Seen = Watch{};
        Seen.exitValue = exitValue;
        Seen.nowMs = 5000;
        const int code = RunGridRace();
        EXPECT_EQ(code, 0);
        ASSERT_GE(Seen.stoppedAt, 0) << "the race did not start";
        EXPECT_TRUE(Seen.tickStood) << "the stop did not hold the race";
        ASSERT_GE(Seen.exitAt, 0);
        EXPECT_GE(Seen.endedAfter, 0) << "the session did not end within " << PassLimit << " passes";
        EXPECT_TRUE(Seen.stopKept);
        std::printf("exit %d: time stopped at pass %d, the session ended %d passes after the request, %d passes\n",
                    exitValue, Seen.stoppedAt, Seen.endedAfter, Seen.passes);
    }
    std::filesystem::current_path(folder.parent_path());
}

}  // namespace
