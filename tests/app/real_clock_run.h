#pragma once

// What the whole-program tests on the real clock and window share: a run
// folder written by the data generator, as `make run` makes it, and a run of
// the program whose sleeps go through the test's watch, which ends the run.

#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/program.h"
#include "app/window_proc.h"
#include "platform/window.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "screens/main_menu.h"
#include "tests/build_paths.h"
#include "tests/default_data_copy.h"
#include "world/start_lights.h"
#include "world/world.h"

namespace real_clock_run {

inline bool DisplayAvailable()
{
    const char *display = std::getenv("DISPLAY");
    return display != nullptr && display[0] != 0;
}

// The default data written anew into the folder `name` below the current
// one; *folder is its absolute path.
inline void WriteRunFolder(const char *name, std::filesystem::path *folder)
{
    *folder = std::filesystem::absolute(name);
    ASSERT_TRUE(test_data::WriteDefaultData(build_paths::DataGenerator(), *folder));
}

// The run folder's cfg.txt: the program in a window of width x height
// pixels at the screen's top left instead of full screen, for a run that
// reads no picture.
inline void WriteWindowedConfig(int width, int height)
{
    std::ofstream("cfg.txt") << "Start Windowed 1\nWindow 0 0 " << width << " " << height << "\n";
}

// Other test programs open windows on the same X server side by side, and
// a window that appears under the pointer takes the keyboard focus. The
// program under test then counts as inactive, which stops its car sound and
// its input devices at random moments: its focus losses are dropped.
inline int DropFocusLoss(void *, SDL_Event *event)
{
    return event->type == SDL_WINDOWEVENT && event->window.event == SDL_WINDOWEVENT_FOCUS_LOST ? 0 : 1;
}

inline void (*WatchSleep)(int) = nullptr;

// The filter goes in once the program's video has started (starting it
// clears any filter set before); called from the program's sleeps.
inline void KeepFocus()
{
    SDL_EventFilter filter = nullptr;
    void *data = nullptr;
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0 && !SDL_GetEventFilter(&filter, &data)) {
        SDL_SetEventFilter(DropFocusLoss, nullptr);
    }
}

inline void SleepKeepingFocus(int ms)
{
    KeepFocus();
    WatchSleep(ms);
}

// The program run in the current folder as "kzv" with no arguments, on the
// real clock (or on `clock` when given), with `sleep` as its sleep; returns
// its exit code.
inline int RunProgramWithSleep(void (*sleep)(int), uint32_t (*clock)() = nullptr)
{
    WatchSleep = sleep;
    ProgramServices services{};
    services.timeMs = clock;
    services.sleepMs = SleepKeepingFocus;
    SetProgramServices(services);
    char name[] = "kzv";
    char *argv[] = {name, nullptr};
    const int code = RunProgram(1, argv);
    SetProgramServices(ProgramServices{});
    return code;
}

// The same run, going to the start grid's race at once instead of waiting
// on the menus.
inline int RunGridRaceWithSleep(void (*sleep)(int), uint32_t (*clock)() = nullptr)
{
    StartRaceOnEntry = 1;
    const int code = RunProgramWithSleep(sleep, clock);
    StartRaceOnEntry = 0;
    return code;
}

// The step of a test's own clock for a pass, for a test whose first shot
// waits on the grid for race tick `firstTick`: the grid stands still until
// the green, so until a second before that tick a pass moves the race 20
// ticks on and the wait draws a few dozen frames; before the race and from
// then on a pass takes the `ms` the program asked for, at least 20 ms, so
// the frames leading to the shots come as they did without the wait.
inline uint32_t GridWaitStepMs(int ms, uint32_t firstTick)
{
    const RaceObject *race = RaceObjectPtr;
    if (GameSessionPtr != nullptr && race != nullptr && race->tick + 100 < firstTick) {
        return 200;
    }
    return static_cast<uint32_t>(std::max(ms, 20));
}

// The step of a test's own clock for a pass while a race's start lights
// wait: the grid stands still until the green, so while the next lamp (or
// the green) is more than a second off a pass moves the race 20 ticks on;
// in the second before each lamp, and before and after the countdown, a
// pass takes `ms`. After the long passes the race can be behind the clock;
// it catches up in that second (with 300 ms it did not), so a lamp lights
// on a pass of its own tick, and the frames that lead to it come as they
// did without the wait.
inline uint32_t LightsWaitStepMs(uint32_t ms)
{
    const World *world = CurrentWorld;
    if (GameSessionPtr != nullptr && RaceObjectPtr != nullptr && world != nullptr &&
        world->startLightState < StartLightsGreen && world->nextLightEvent > world->startLightClock + 1000) {
        return std::max<uint32_t>(ms, 200);
    }
    return ms;
}

// A key pressed and let go, through the window's own event handler.
inline void PressKey(int key)
{
    PlatformEvent event{};
    event.kind = PlatformEventKeyDown;
    event.key = key;
    MainWindowProc(event);
    event.kind = PlatformEventKeyUp;
    MainWindowProc(event);
}

}  // namespace real_clock_run
