/*
 * Turns the millisecond game clock into 10 ms session frames and tells whether the frames run have
 * fallen behind it.
 */
#include "race/session_clock.h"

#include "core/shell_globals.h"
#include "race/race_links.h"

uint32_t InitTime = 0;
uint32_t ClockFrame = 0;
uint32_t SessionFrameCount = 0;
uint32_t OwnFrameMark = 0;
uint32_t RaceFrameBase = 0;
uint32_t LastFlushedFrame = 0;
int FrameDelay = 0;
int RunLag = 0;
int StallCount = 0;

void UpdateSessionClock()
{
    ClockFrame = GameClock > InitTime ? (GameClock - InitTime) / 10 : 0;
}

bool SessionFramesBehind()
{
    // The signed difference holds when RunLag exceeds ClockFrame: 0 - (5 - 20) is 15, not behind.
    return static_cast<int32_t>(SessionFrameCount - (ClockFrame - static_cast<uint32_t>(RunLag))) < 0;
}

void CountSessionStall()
{
    if (SessionFramesBehind()) {
        ++StallCount;
    }
    if (RaceLinks.checkEmergencyRestart != nullptr) {
        RaceLinks.checkEmergencyRestart();
    }
}
