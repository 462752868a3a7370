#pragma once

// Reads update_cfg.txt beside the program ("Version " and "Update "); a
// missing file leaves the update setting at 1.
void ReadUpdateCfg();
// The update setting ("Update "), sent with the master's host-list and
// download-report requests.
extern int UpdateSetting;
