// A fresh process for the replay tests. It runs the program's own start-up
// in the current folder (a run folder of the default data) on a fake clock
// (one race tick per pass, mostly five with graphics), and either
//   kzv_replay_driver play <name> [shot tick]
// plays the saved single-player replay <name> from the entry page to its
// end, or
//   kzv_replay_driver plaympr <name>
// plays the saved multiplayer replay <name> (data/mpr) the same way, or
//   kzv_replay_driver race <ticks> <name> [shot tick]
// lets the start grid's race run for <ticks> race ticks and saves its
// recording as <name>.
// It prints "hash <tick> <hash>" for every hundredth race tick it sees
// (every race tick with plaympr, whose hashes are compared with those the
// recording host printed live) and for the replay's last tick, and "end"
// when it stopped as asked. With a display and a shot tick, the program's
// own screenshot is taken at that race tick (data/shots).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "app/program.h"
#include "core/command_interpreter.h"
#include "core/main_window.h"
#include "core/shell_globals.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "race/session_clock.h"
#include "race/session_frame.h"
#include "race/spr_file.h"
#include "screens/main_menu.h"
#include "screens/startup_screen.h"
#include "tests/tools/replay_state_hash.h"
#include "world/world.h"

namespace {

struct Driver {
    int race = 0;              // 1: drive the start grid's race, 0: play a replay
    int multiplayer = 0;       // 1: the replay is a multiplayer one (hash every tick)
    const char *name = "";
    uint32_t raceTicks = 0;
    int64_t shotTick = -1;
    uint32_t nowMs = 5000;
    int passes = 0;
    int state = 0;             // 0 waiting for the entry page, 1 running, 2 done
    int sessionSeen = 0;
    int64_t lastPrinted = -1;
    int shotTaken = 0;
};

Driver Run;

uint32_t FakeTime()
{
    return Run.nowMs;
}

std::time_t FakeWallTime()
{
    return 1733684394;
}

void Finish()
{
    if (Run.state != 2) {
        Run.state = 2;
        std::printf("end\n");
        std::fflush(stdout);
    }
    RequestQuit();
}

void WatchRace()
{
    const RaceObject *race = RaceObjectPtr;
    if (race == nullptr || GameSessionPtr == nullptr) {
        return;
    }
    Run.sessionSeen = 1;
    const int64_t tick = race->tick;
    const bool last = !Run.race && ReplayLength > 0 && tick == ReplayLength;
    if (tick != Run.lastPrinted && (Run.multiplayer || tick % 100 == 0 || last)) {
        Run.lastPrinted = tick;
        std::printf("hash %lld %08x\n", static_cast<long long>(tick), ReplayStateHash(*race));
        std::fflush(stdout);
    }
    // The pass about to run takes the race to the shot's tick; its frame is
    // the one saved.
    if (!Run.shotTaken && Run.shotTick >= 0 && tick + 1 == Run.shotTick) {
        Run.shotTaken = 1;
        std::printf("shot %lld\n", static_cast<long long>(Run.shotTick));
        std::fflush(stdout);
        ScreenshotRequest = 1;
    }
    if (Run.race && tick >= Run.raceTicks && Run.state == 1) {
        const int saved = RaceLinks.endSingleRecording != nullptr && RaceLinks.endSingleRecording() == 1 &&
                          SaveSprAs(Run.name, 1) == 1;
        std::printf("saved %d\n", saved);
        Finish();
    }
}

// The fake clock's step for the next pass: one race tick, or five with
// graphics (fewer frames to draw) except just before every hundredth tick
// and before the shot, which are met exactly.
int StepMs()
{
    const RaceObject *race = RaceObjectPtr;
    if (!GraphicsEnabled || race == nullptr || GameSessionPtr == nullptr) {
        return GraphicsEnabled ? 50 : 10;
    }
    const int64_t tick = race->tick;
    const bool nearHundred = tick % 100 >= 94;
    const bool nearShot = Run.shotTick >= 0 && tick >= Run.shotTick - 6 && tick < Run.shotTick;
    return nearHundred || nearShot ? 10 : 50;
}

// Called by the program between its passes.
void DriverSleep(int)
{
    Run.nowMs += static_cast<uint32_t>(StepMs());
    if (++Run.passes > 400000) {
        std::printf("too many passes\n");
        RequestQuit();
        return;
    }
    if (Run.state == 2) {
        RequestQuit();
        return;
    }
    const bool worldReady = CurrentWorld != nullptr && !WorldIsLoading(CurrentWorld);
    if (Run.state == 0 && !Run.race && worldReady && IsMainMenuIdle()) {
        char command[128];
        std::snprintf(command, sizeof(command), "/%s %s", Run.multiplayer ? "mpr" : "spr", Run.name);
        // Played once: the session ends at the replay's end.
        PlayOnceRequest = 1;
        ExecuteCommand(CommandSourceLocal, command, 0);
        Run.state = 1;
    }
    if (Run.state == 0 && Run.race && GameSessionPtr != nullptr) {
        Run.state = 1;
    }
    if (std::getenv("KZV_DRIVER_TRACE") != nullptr && Run.passes % 5000 == 0) {
        std::fprintf(stderr, "pass %d clock %u init %u tick %d paused %u state %d\n", Run.passes, GameClock, InitTime,
                     RaceObjectPtr != nullptr ? static_cast<int>(RaceObjectPtr->tick) : -1, Paused, Run.state);
    }
    WatchRace();
    // The replay ended its session.
    if (Run.state == 1 && !Run.race && Run.sessionSeen && GameSessionPtr == nullptr) {
        Finish();
    }
}

// The entry page goes to the start grid's race only in the race mode.
MenuPage *FirstPage(MenuPage *parent)
{
    StartRaceOnEntry = Run.race;
    return StartupScreen(parent);
}

int Usage()
{
    std::fprintf(stderr, "usage: kzv_replay_driver play <name> [shot tick] | plaympr <name> | "
                         "race <ticks> <name> [shot tick]\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        return Usage();
    }
    int next = 2;
    if (std::strcmp(argv[1], "race") == 0) {
        if (argc < 4) {
            return Usage();
        }
        Run.race = 1;
        Run.raceTicks = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
        next = 3;
    } else if (std::strcmp(argv[1], "plaympr") == 0) {
        if (argc != 3) {
            return Usage();
        }
        Run.multiplayer = 1;
    } else if (std::strcmp(argv[1], "play") != 0) {
        return Usage();
    }
    Run.name = argv[next];
    if (argc > next + 1) {
        Run.shotTick = std::strtoll(argv[next + 1], nullptr, 10);
    }
    const char *display = std::getenv("DISPLAY");
    GraphicsEnabled = display != nullptr && display[0] != 0 && Run.shotTick >= 0 ? 1 : 0;

    ProgramServices services{};
    services.timeMs = FakeTime;
    services.sleepMs = DriverSleep;
    services.wallTime = FakeWallTime;
    services.firstPage = FirstPage;
    SetProgramServices(services);
    char program[] = "kzv";
    char *arguments[] = {program, nullptr};
    const int code = RunProgram(1, arguments);
    std::printf("exit %d\n", code);
    return Run.state == 2 ? 0 : 1;
}
