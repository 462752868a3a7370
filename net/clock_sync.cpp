#include "net/clock_sync.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/colour.h"
#include "core/main_window.h"
#include "core/shell_globals.h"
#include "net/conn_frames.h"
#include "race/session_clock.h"
#include "ui/message_lines.h"

ClockSyncState ClockSync;

namespace {

constexpr int SyncSampleCount = 5;
constexpr int SyncRestStart = 20;  // counter value after a correction
constexpr int SyncRestEnd = 24;    // back to sampling
constexpr int SyncTrialCycles = 4; // cycles that move only InitTime
constexpr int SyncSampleFrameLimit = 3000;
constexpr int SyncEarlyReceive = 0;  // ER: the host's batches arrive early
constexpr int SyncEarlySend = 1;     // ES: ours arrive early at the host

// A correction: in the debug log, on screen while network debug is on.
void LogClockCorrection(const char *format, int value)
{
    char text[64];
    std::snprintf(text, sizeof(text), format, value);
    ConnLog(text);
}

// Adds one early sample (-10 x frames, at most 3000 frames) to a set;
// at the fifth, the average of the four smaller ones (the first of equal
// largest left out) as signed 16-bit, else -1.
int AddClockSample(int set, int frames)
{
    frames = std::max(frames, -SyncSampleFrameLimit);
    int16_t *samples = ClockSync.early[set];
    int &count = ClockSync.earlyCount[set];
    samples[count++] = static_cast<int16_t>(-10 * frames);
    if (count < SyncSampleCount) {
        return -1;
    }
    int largest = 0;
    for (int i = 1; i < SyncSampleCount; ++i) {
        if (samples[i] > samples[largest]) {
            largest = i;
        }
    }
    int sum = 0;
    for (int i = 0; i < SyncSampleCount; ++i) {
        if (i != largest) {
            sum += samples[i];
        }
    }
    return static_cast<int16_t>(sum >> 2);
}

// The trim change for an average of avg ms over the time since the last
// adjustment: avg x 2500 / elapsed, in single precision, ties to even.
// 0 while elapsed is 0 or the trial cycles are still being counted.
float ClockTrimStep(int avg)
{
    const uint32_t elapsed = GameClock - ClockSync.lastAdjustTime;
    if (elapsed == 0 || !CountTimeSyncTries()) {
        return 0.0f;
    }
    return std::nearbyint(static_cast<float>(avg) * 2500.0f / static_cast<float>(elapsed));
}

void SetClockTrimLimited(float trim)
{
    ClockTrim = static_cast<int>(std::clamp(trim, static_cast<float>(-ClockTrimMax), static_cast<float>(ClockTrimMax)));
}

// A cycle of early samples complete: the clock and its rate corrected.
// direction -1 (ER): this clock is behind, InitTime falls and the trim
// rises; +1 (ES) the other way.
void CorrectClockEarly(int direction, int avg, int trimBefore)
{
    ClockSync.counter = SyncRestStart;
    const float step = ClockTrimStep(avg);
    if (step != 0.0f) {
        SetClockTrimLimited(static_cast<float>(ClockTrim) - static_cast<float>(direction) * step);
    }
    SetTimeSyncSign(ClockTrim == trimBefore ? direction : 0);
    ClockSync.lastAdjustTime = GameClock;
    if (direction < 0) {
        InitTime = InitTime > static_cast<uint32_t>(avg) ? InitTime - static_cast<uint32_t>(avg) : 0;
        LogClockCorrection("TCP ER : InitTime -= %d", avg);
    } else {
        InitTime += static_cast<uint32_t>(avg);
        LogClockCorrection("TCP ES : InitTime += %d", avg);
    }
}

// Twenty batches neither early: InitTime moves at most 2 ms towards the
// middle of the two smallest one-way delays.
void CorrectClockByAverage()
{
    const int d = (ClockSync.minDelay - ClockSync.minEcho) * 5;
    if (d >= 4) {
        const int step = std::min(d / 4, 2);
        InitTime += static_cast<uint32_t>(step);
        LogClockCorrection("TCP AV : InitTime += %d", step);
        SetTimeSyncSign(1);
    } else if (d <= -4) {
        const int step = std::max(d / 4, -2);
        InitTime -= static_cast<uint32_t>(-step);
        LogClockCorrection("TCP AV : InitTime -= %d", -step);
        SetTimeSyncSign(-1);
    } else {
        SetTimeSyncSign(0);
    }
}

}  // namespace

void ResetClockSync()
{
    ClockSync = ClockSyncState{};
}

void SyncGuestClock(int16_t a, int16_t b)
{
    const int trimBefore = ClockTrim;
    if (ClockSync.counter >= SyncRestStart) {
        if (++ClockSync.counter >= SyncRestEnd) {
            ClockSync.counter = 0;
            ClockSync.minDelay = 32767;
            ClockSync.minEcho = 32767;
            ClockSync.earlyCount[SyncEarlyReceive] = 0;
            ClockSync.earlyCount[SyncEarlySend] = 0;
        }
        return;
    }
    if (a < 0) {
        const int avg = AddClockSample(SyncEarlyReceive, a);
        if (avg >= 0) {
            CorrectClockEarly(-1, avg, trimBefore);
        }
    } else if (b < 0) {
        const int avg = AddClockSample(SyncEarlySend, b);
        if (avg >= 0) {
            CorrectClockEarly(1, avg, trimBefore);
        }
    } else {
        ClockSync.minDelay = std::min<int32_t>(ClockSync.minDelay, a);
        ClockSync.minEcho = std::min<int32_t>(ClockSync.minEcho, b);
        if (++ClockSync.counter == SyncRestStart) {
            CorrectClockByAverage();
        }
    }
    if (NetworkDebug && ClockTrim != trimBefore) {
        AdjustTimeSpeed();
    }
}

bool CountTimeSyncTries()
{
    if (ClockSync.cycles >= SyncTrialCycles) {
        return true;
    }
    ClockSync.lastAdjustTime = GameClock;
    ++ClockSync.cycles;
    return false;
}

void SetTimeSyncSign(int sign)
{
    int8_t *signs = ClockSync.signs;
    const bool allSame = sign != 0 && signs[0] == sign && signs[1] == sign && signs[2] == sign;
    signs[0] = signs[1];
    signs[1] = signs[2];
    signs[2] = static_cast<int8_t>(sign);
    if (!allSame) {
        return;
    }
    // The same correction four times over: the rate is off the other way.
    ClockTrim = std::clamp(ClockTrim - sign, -ClockTrimMax, ClockTrimMax);
    signs[2] = 0;
}

void AdjustTimeSpeed()
{
    PrintMessageFloat("MP time speed adjust %.1f", static_cast<double>(static_cast<float>(ClockTrim) * 0.2f),
                      &MessageColours[ColourLightGrey]);
}
