#pragma once

#include <cstdint>

// The restarter kzv_restart: a program of its own, beside `kzv`, that the
// update screen starts in the program folder with the one argument
// "kzv_restart.bin" just before the program ends. It waits until no
// program of the folder holds the presence lock (at most 30 s), reads the
// restart data file, checks every staged file update/<name> and its target,
// then moves each over its target (a replaced file's mode kept, a new file
// 0644) and starts `kzv` from its own executable's folder. Every step goes to
// kzv_restart.log; any failed check moves nothing and starts nothing.
//
// Names from the data file are only files to move: the one program started
// is `kzv` by its fixed name.

enum RestarterResult {
    RestarterStarted = 0,       // the files moved and the program started
    RestarterRefused = 1,       // a check failed: nothing moved, nothing started
    RestarterStillRunning = 2,  // a program of the folder outlived the wait
    RestarterMoveFailed = 3,    // a move failed after the checks: nothing started
    RestarterStartFailed = 4,   // the files moved, the program did not start
};

// The waits, replaceable so that tests need not wait.
struct RestarterClock {
    uint32_t (*nowMs)();
    void (*sleepMs)(int ms);
};

// Runs in the current folder with the program's arguments (argv[0] the
// restarter's own name). Returns a RestarterResult.
int RunRestarter(int argc, const char *const *argv, const RestarterClock &clock);
