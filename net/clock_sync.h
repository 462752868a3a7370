#pragma once

#include <cstdint>

// The guest's clock sync: every batch from the host tells how far apart the
// two session clocks stand. a = the host connection's delay (own ClockFrame
// minus the batch's frame), b = its echo (the host's ClockFrame minus the
// frame of this guest's batch as the host received it), both signed 16-bit
// frame counts. A batch arriving early (a < 0) means this clock is behind,
// a batch of ours arriving early at the host (b < 0) that it is ahead; five
// such samples move InitTime by their average (the largest left out) and,
// from the fifth such cycle on, ClockTrim by the rate they show. While
// neither is early, 20 batches give the two smallest one-way delays, and
// InitTime moves by at most 2 ms towards their middle.

struct ClockSyncState {
    int counter;           // 0..19 sampling, 20..23 resting after a correction
    int32_t minDelay;      // the smallest a and b since the last rest (32767 then)
    int32_t minEcho;
    int16_t early[2][5];   // ER (host early) and ES (guest early) samples, ms
    int earlyCount[2];
    uint32_t lastAdjustTime;  // game clock of the last adjustment cycle
    int cycles;               // averaging cycles counted, 0..4
    int8_t signs[3];          // the last three correction signs, oldest first
};
extern ClockSyncState ClockSync;

// Back to the state of a new session: everything 0 (both minima too, so the
// first averaging cycle after a reset finds no difference).
void ResetClockSync();

// One batch from the host, before the batch is stored (guest only).
void SyncGuestClock(int16_t a, int16_t b);

// true once four averaging cycles have been counted; before that counts
// this one, notes the game clock as its time and answers false.
bool CountTimeSyncTries();
// Records a correction's sign (-1, 0, +1); four equal nonzero signs in a
// row move ClockTrim one step against them and are recorded as 0.
void SetTimeSyncSign(int sign);
// Shows the trim's rate ("MP time speed adjust %.1f", ms per second).
void AdjustTimeSpeed();
