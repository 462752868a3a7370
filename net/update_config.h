#pragma once

#include <cstdint>

// update_cfg.txt beside the program: "Version " (the version text of the
// program that last ran here, at most 7 characters) and "Update " (the
// update setting, 0..255). The program reads it once at start-up and never
// writes it (docs/update_records.md).

// Reads update_cfg.txt from the current folder; a missing file leaves the
// update setting at 1. A version text other than ProgramVersion sets the
// setting back to 1, so that an offer declined by an older program is made
// again.
void ReadUpdateCfg();
// The update setting: 1 by default, 0 once the user declined an offered
// update. Sent with the master's host-list and download-report requests.
extern uint32_t UpdateSetting;
