#pragma once

#include <cstdint>

// The joining guest's start in the session clock. After the host announced
// the guest (MP_NEW_USER) it sends MP_TIME_SYNC {34, 0, 0, 0, u32 start
// frame, u32 RaceFrameBase}: the guest's clock is set so that the clock
// frame is the start frame, and every connection's ring is lined up so that
// its next entry is the start frame's (first batches of other connections
// can arrive before it). MP_INSIM_PREFIXES {84, 0, 0, 0, 8 characters}
// brings the message prefixes of the host's InSim guests. Both are taken
// only from the host (connection 0), at exactly 12 bytes; the sync only on
// a guest whose session record put it online and whose first session frame
// has not run. A start frame of 0 or one the game clock cannot hold is an
// invalid packet.

// The host's InSim guests' message prefix characters (0: none).
extern uint8_t HostInSimPrefixes[8];

// The handlers of MP_TIME_SYNC and MP_INSIM_PREFIXES in the reliable
// dispatcher.
void RegisterGuestTimeSync();
