/*
 * Turns the measured length of a main-loop pass into a sleep time and a whole number of game
 * milliseconds, and samples the wall clock into the hour and minute globals. What must survive
 * between passes (the slow-motion remainder, the last trim division, the last sample time) sits in
 * state structs that the caller owns and passes back in. Steps gathered by AddPendingClockStep
 * reach the clock only when the caller hands them to StepGameClock as pendingStep.
 */
#include "core/game_clock.h"

#include <cmath>
#include <time.h>

#include "core/shell_globals.h"

int PendingClockStep = 0;

void AddPendingClockStep(uint32_t hundredths)
{
    const int64_t pending = PendingClockStep > 0 ? PendingClockStep : 0;
    // Widened before the multiplication: 500000000 hundredths make 5000000000 ms, which would wrap
    // in 32 bits but here is cut to 60000.
    const int64_t step = pending + static_cast<int64_t>(hundredths) * 10;
    PendingClockStep = static_cast<int>(step < MaxPendingClockStepMs ? step : MaxPendingClockStepMs);
}

namespace {

constexpr int HotLapPassMs = 1000;
constexpr int SpeedResetElapsedMs = 2000;
constexpr float SpeedResetAbove = 1.5f;
constexpr float CarryBelowSpeed = 0.9f;
constexpr uint32_t WallClockSampleMs = 1000;
// Whole milliseconds beyond this are not a frame's step; kept off the int range's ends.
constexpr float StepLimit = 2.0e9f;

// Nearest integer, a half going to the even neighbour, whatever the
// floating-point environment's rounding mode.
int RoundHalfEven(float value)
{
    // Only NaN differs from itself; converting it to an integer would be undefined.
    if (!(value == value)) {
        return 0;
    }
    if (value > StepLimit) {
        value = StepLimit;
    } else if (value < -StepLimit) {
        value = -StepLimit;
    }
    // Flooring makes the fraction 0 or more for negative values too: -2.5 gives -3 and 0.5, and
    // the odd -3 moves up to -2, while 2.5 stays at the even 2.
    const float below = std::floor(value);
    const float fraction = value - below;  // exact: both are floats this close
    int64_t result = static_cast<int64_t>(below);
    if (fraction > 0.5f || (fraction == 0.5f && (result & 1) != 0)) {
        ++result;
    }
    return static_cast<int>(result);
}

}  // namespace

int FrameTargetMs(const FrameBudgetInput &input)
{
    int target = input.limitFps || input.dedicated ? input.minFrameTime : 0;
    // Applies with the limit off as well: a target of 0 is then raised to the floor.
    if (input.noRaceShown && target < input.frameTimeFloor) {
        target = input.frameTimeFloor;
    }
    return target;
}

int FrameSleepMs(const FrameBudgetInput &input, int elapsedMs)
{
    int sleep = input.minSleep < 1 ? 1 : input.minSleep;
    const int target = FrameTargetMs(input);
    if (elapsedMs < target && target - elapsedMs > sleep) {
        sleep = target - elapsedMs;
    }
    return sleep;
}

ClockStepResult StepGameClock(GameClockState &state, const ClockStepInput &input, float &speed)
{
    ClockStepResult result{};
    int elapsed = input.elapsedMs;
    // Tested first, so a hot-lap pass never resets the speed, however long it really took.
    if (input.hotLapCheck) {
        elapsed = HotLapPassMs;
    } else if (elapsed > SpeedResetElapsedMs && speed > SpeedResetAbove) {
        speed = 1.0f;
        result.speedWasReset = 1;
    }
    result.elapsedMs = elapsed;

    int step;
    const float product = static_cast<float>(elapsed) * speed;
    if (speed >= CarryBelowSpeed) {
        step = RoundHalfEven(product);
    } else {
        // At speed 0.5, two passes of 5 ms add 2.5 each: the first steps 2 and keeps 0.5, the
        // second reaches 3.0 and steps 3. Rounding up leaves a negative carry, which the next pass
        // pays back.
        state.carry = state.carry + product;
        step = RoundHalfEven(state.carry);
        state.carry = state.carry - static_cast<float>(step);
    }

    // Multiplayer trim: one millisecond more (or less) each time the wall
    // time crosses a multiple of the trim's period.
    int trim = input.clockTrim;
    if (trim > ClockTrimMax) {
        trim = ClockTrimMax;
    } else if (trim < -ClockTrimMax) {
        trim = -ClockTrimMax;
    }
    if (trim != 0 && input.trimPeriods) {
        const uint32_t period = input.trimPeriods[(trim < 0 ? -trim : trim) - 1];
        if (period != 0) {
            const uint32_t division = input.wallMs / period;
            // Compares for change only, so a pass that spans several periods still trims a single
            // millisecond.
            if (division != state.trimDivision) {
                state.trimDivision = division;
                step += trim > 0 ? 1 : -1;
            }
        }
    }

    // A trim of -1 on an empty step would run the clock backwards. The pending step comes last
    // because the time stop would otherwise wipe it out.
    if (step < 0) {
        step = 0;
    }
    if (input.timeStopped) {
        step = 0;
    }
    if (input.pendingStep > 0) {
        step += input.pendingStep;
    }
    result.step = step;
    return result;
}

void FillClockTrimPeriods(uint32_t *periods, int count)
{
    for (int k = 1; k <= count; ++k) {
        // For example k = 3 gives 1667, and k = 16 gives 312.5, which goes to the even 312.
        periods[k - 1] = static_cast<uint32_t>(RoundHalfEven(5000.0f / static_cast<float>(k)));
    }
}

int UpdateWallClock(WallClockState &state, uint32_t nowMs, std::time_t wallSeconds)
{
    // The unsigned difference stays right when the millisecond counter wraps: from 0xFFFFFF00 to
    // 0x300 is 1024 ms.
    if (nowMs - state.lastSampleMs <= WallClockSampleMs) {
        return 0;
    }
    state.lastSampleMs = nowMs;
    std::tm parts{};
    if (state.nextIsUtc) {
        if (gmtime_r(&wallSeconds, &parts)) {
            UtcHour = parts.tm_hour % 24;
            UtcMinute = parts.tm_min % 60;
        }
    } else if (localtime_r(&wallSeconds, &parts)) {
        LocalHour = parts.tm_hour % 24;
        LocalMinute = parts.tm_min % 60;
    }
    // Flips even if the conversion failed, so one kind of time cannot hold up the other.
    state.nextIsUtc = !state.nextIsUtc;
    return 1;
}
