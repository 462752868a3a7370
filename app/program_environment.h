#pragma once

#include "app/program.h"

// The program's switches taken from its environment, read in one place by
// the program's own entry and by the test drivers that run it:
// - KZV_START_RACE=1 skips the menus and starts the race of the "cfg" grid
//   at once (docs/front_end.md);
// - KZV_TEST_RECORDING_DEVICE=1, for process tests only: the program draws
//   on the recording device, with no window and no OpenGL, so that tests
//   can run guests and hosts with graphics headless (docs/render_device.md);
// - KZV_TEST_USER_NAME=<name>, for process tests only: the registered user
//   name a guest joins with (a person types it on the multiplayer menu).
// The recording device goes into `services` (the caller hands them to
// SetProgramServices); the other switches set the program's settings.
void ReadProgramEnvironment(ProgramServices &services);
// Puts the environment's settings back over those cfg.txt gave (the user
// name is kept there too): called once the settings are read.
void ApplyEnvironmentSettings();
