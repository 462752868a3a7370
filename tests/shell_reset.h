#pragma once

#include "core/main_window.h"
#include "core/shell_globals.h"

// The shell state of a freshly started process, with or without graphics,
// for tests that run the program more than once in one process.
inline void ResetShellState(int graphics)
{
    QuitFlag = 0;
    ExitState = 0;
    ExitValue = 0;
    HostRestartState = 0;
    ExitCode = 0;
    StartMode = StartModeNormal;
    GraphicsEnabled = graphics;
    DedicatedMode = DedicatedNone;
    GameClock = 0;
    FrameRandom = 0;
    CurrentScreen = nullptr;
}
