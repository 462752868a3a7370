#pragma once

// The frame of the twenty-car race as the program draws it, shared by the
// render benchmark, the frame budget test and the frame's picture test.
//
// The scene: the default data in a fresh run folder, the start grid replaced
// by twenty drivers (nineteen computer drivers ahead of the player's car at
// the back), a 1280 x 720 window, every other setting at its default. The
// program runs on a clock of its own (time passes only while it sleeps; the
// sound output and the world's loading go by the same clock) and the game
// is paused a fixed time after the green, with the chase view on the car in
// the middle of the field. Every run draws the same frame. After warm-up
// passes (shader programs, texture caches, plates and font pages are made
// in these) each further pass of the main loop draws the same frame: the
// frame background, the session's drawing, the interface, the end of the
// frame and the present.

#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "app/program.h"
#include "core/car_table.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "platform/gl_context.h"
#include "platform/gl_device.h"
#include "platform/recording_device.h"
#include "platform/sound_device.h"
#include "platform/window.h"
#include "race/driver_names.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "race/session_frame.h"
#include "screens/main_menu.h"
#include "tests/default_data_copy.h"
#include "tests/shell_reset.h"
#include "tools/default_grid.h"
#include "world/shared_random.h"
#include "world/start_lights.h"
#include "world/world_loader.h"
#include "world/world.h"

namespace race_frame {

constexpr int Drivers = 20;
constexpr int Width = 1280;
constexpr int Height = 720;
// Race ticks (10 ms each) after the green at which the game is paused.
constexpr uint32_t TicksAfterGreen = 400;
// Until shortly before then each pass moves the game on by a tenth of a
// second (ten ticks), so that the run-up draws few frames; the last ticks go
// one per pass, so that the game stops at exactly that tick.
constexpr uint32_t RunUpPassMs = 100;
constexpr uint32_t FinalTicks = 30;
constexpr int WarmUpPasses = 30;
// Passes after which a run that never reached its frame is given up.
constexpr int PassLimit = 40000;

// Twenty drivers on the grid: the computer drivers in front, the player's
// car last (it stays on its grid place).
inline bool WriteTwentyCarGrid()
{
    DefaultDriverNames();
    StartGridEntry entries[Drivers];
    for (int i = 0; i < Drivers; ++i) {
        const bool player = i == Drivers - 1;
        entries[i] = {player ? "Driver" : AiDriverNames[i].name, player, CarTable[i % CarModelCount].name};
    }
    return WriteStartGrid(entries, Drivers, 5, 4);
}

// `folder`, holding the default data, made the run folder of the frame:
// the twenty-car grid and the window's size; the current folder becomes
// `folder`.
inline bool PrepareRaceFolder(const std::filesystem::path &folder)
{
    std::error_code error;
    std::filesystem::current_path(folder, error);
    if (error) {
        return false;
    }
    std::filesystem::remove("data/grids/cfg.rac", error);
    std::ofstream("cfg.txt") << "Start Windowed 1\nWindow 0 0 " << Width << " " << Height << "\nWelcome Z 0\n";
    return WriteTwentyCarGrid();
}

// The default data of the generator at `datagen` in `folder` (made anew),
// made the run folder of the frame (PrepareRaceFolder). The set is written
// once per build of the generator and copied (tests/default_data_copy.h), as
// the picture and budget tests take it: the generator takes seconds, several
// times that in the sanitizer tree, and its output is the same every time.
inline bool WriteFolder(const char *datagen, const std::filesystem::path &folder)
{
    return test_data::WriteDefaultData(datagen, folder) && PrepareRaceFolder(folder);
}

struct Run {
    RecordingDevice *recording = nullptr;  // null: the OpenGL device in a window
    int lagPrevent = 1;
    // Called after the warm-up and then after each measured frame with the
    // counts of the frame the last present ended; false ends the run.
    std::function<bool(const DeviceFrameCounts &)> onFrame;
    bool stopAfterFirstFrame = false;
    // Passes drawn at the paused moment before the first measured frame.
    int warmUpPasses = WarmUpPasses;
    uint32_t nowMs = 0;
    uint32_t soundFrames = 0;  // output frames owed to the sound, times 1000
    int passes = 0;
    int phase = 0;  // 0 racing, 1 warming up, 2 measuring, 3 stopping
    int warmUp = 0;
    uint32_t holdTick = 0;
    bool green = false;
    bool reached = false;  // the measured frame was drawn
    std::chrono::steady_clock::time_point start;
    double firstFrameSeconds = 0.0;
};

inline Run Current;

inline void Stop()
{
    Current.phase = 3;
    std::raise(SIGTERM);
}

inline uint32_t Time()
{
    return Current.nowMs;
}

inline std::time_t WallTime()
{
    return 1733684394;
}

inline DeviceFrameCounts LastFrameCounts()
{
    return Current.recording != nullptr ? Current.recording->lastFrame : PlatformGlLastFrameCounts();
}

// Once per pass of the main loop, between the present of one frame and the
// drawing of the next. On the OpenGL device the frame just presented is
// finished before anything is measured.
inline void Sleep(int ms)
{
    Run &run = Current;
    const bool coarse = run.phase == 0 && (!run.green || RaceObjectPtr == nullptr ||
                                           RaceObjectPtr->tick + FinalTicks < run.holdTick);
    const uint32_t step = coarse ? RunUpPassMs : run.phase == 0 ? 10u : static_cast<uint32_t>(ms > 0 ? ms : 1);
    run.nowMs += step;
    ++run.passes;
    // The sound output plays on the same clock.
    run.soundFrames += step * static_cast<uint32_t>(SoundDeviceRate);
    SoundDeviceAdvance(static_cast<int>(run.soundFrames / 1000));
    run.soundFrames %= 1000;
    SoundDeviceClearCapture();
    SoundDeviceClearLocks();
    if (run.phase == 3) {
        return;
    }
    if (run.passes == 2) {
        // The first pass has drawn and presented its frame.
        if (run.recording == nullptr) {
            PlatformFinishGl();
        }
        run.firstFrameSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - run.start).count();
        if (run.stopAfterFirstFrame) {
            Stop();
            return;
        }
    }
    if (run.passes > PassLimit) {
        Stop();
        return;
    }
    GameSession *session = GameSessionPtr;
    const RaceObject *race = RaceObjectPtr;
    if (run.phase == 0) {
        LagPrevent = run.lagPrevent;
        // Full detail whatever the machine's pace, so that every run draws
        // the same frame.
        DynamicLod = 0.0f;
        if (session == nullptr || race == nullptr || CurrentWorld == nullptr) {
            return;
        }
        if (!run.green) {
            if (CurrentWorld->startLightState != StartLightsGreen) {
                return;
            }
            run.green = true;
            run.holdTick = race->tick + TicksAfterGreen;
        }
        if (race->tick < run.holdTick) {
            return;
        }
        if (!Paused) {
            TogglePause();
        }
        CarObject *middle = race->slots[Drivers / 2 - 1].car;
        if (middle != nullptr) {
            SetViewCar(*session, middle);
        }
        SetViewMode(*session, 0);
        run.phase = 1;
        return;
    }
    if (run.phase == 1 && ++run.warmUp < run.warmUpPasses) {
        return;
    }
    run.phase = 2;
    run.reached = true;
    if (run.recording == nullptr) {
        PlatformFinishGl();
    }
    if (!run.onFrame || !run.onFrame(LastFrameCounts())) {
        Stop();
    }
}

// The shell state of a freshly started process with graphics.
inline void ResetShell()
{
    ResetShellState(1);
    Paused = 0;
    // The shared random numbers as a fresh process starts them.
    SharedRandom = 0;
}

// Runs the program in the current folder to the grid's race, as set up in
// Current (whose counters start anew).
inline int RunProgramToFrame()
{
    ResetShell();
    Current.nowMs = 5000;
    Current.soundFrames = 0;
    Current.passes = 0;
    Current.phase = 0;
    Current.warmUp = 0;
    Current.green = false;
    Current.reached = false;
    // The world's loading is sliced on the same clock.
    SetLoadClock(Time);
    // The sound output runs on the program's clock too, not on a device
    // thread of its own: the engine sound's mixing draws on the per-pass
    // random numbers the computer drivers use.
    SoundDeviceUseManualClock(true);
    // Nor do other windows on the display: a lost focus would stop the car
    // sound.
    PlatformIgnoreFocusChanges(true);
    ProgramServices services{};
    services.timeMs = Time;
    services.sleepMs = Sleep;
    services.wallTime = WallTime;
    services.graphicsDevice = Current.recording;
    services.noDisplay = Current.recording != nullptr ? 1 : 0;
    SetProgramServices(services);
    StartRaceOnEntry = 1;
    char name[] = "kzv";
    char *argv[] = {name, nullptr};
    Current.start = std::chrono::steady_clock::now();
    const int code = RunProgram(1, argv);
    StartRaceOnEntry = 0;
    SetProgramServices(ProgramServices{});
    SetLoadClock(nullptr);
    SoundDeviceUseManualClock(false);
    PlatformIgnoreFocusChanges(false);
    return code;
}

// Processor time of every thread of the process (the renderer's worker
// threads included): on a loaded machine a steadier measure of the frame's
// cost than its wall time.
inline double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace race_frame
