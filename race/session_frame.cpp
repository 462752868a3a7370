/*
 * Keeps the state around a session frame: pause, replay speed, seek clock, frame timing, nearest
 * cars, sound fade and steering force. During a seek SetSeekClock puts the game clock ahead of the
 * frames already run, and EndSeek clears the seek state before it notifies other layers. Recorded
 * frame times feed both the frame rate and the detail factor. The two nearest-car passes refill
 * one shared list, so a later call replaces the earlier result. The steering force carries its
 * smoothing and hold count from call to call.
 */
#include "race/session_frame.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/controls.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "race/game_state.h"
#include "race/game_session.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "race/session_clock.h"
#include "race/session_links.h"
#include "vehicle/car_object.h"
#include "render/render_device.h"
#include "render/screen_modes.h"

void ShowReplaySpeed()
{
    if (GameSessionPtr == nullptr) {
        return;
    }
    // Within 0.1 of normal speed is normal speed.
    if (GameSpeed > 0.9f && GameSpeed < 1.1f) {
        GameSpeed = 1.0f;
    }
    if (RaceLinks.showReplaySpeed != nullptr) {
        RaceLinks.showReplaySpeed(GameSpeed);
    }
}

void DrawBackgroundScreen()
{
    // A frame that has begun already is left as it is.
    if (FrameBegun) {
        return;
    }
    SyncGpuFrame();
    // Or-ed in, so a flag that was already set stays set and the clear is skipped.
    NoDrawFlag |= BeginDrawFrame();
    if (!NoDrawFlag) {
        ClearFrame(0, ClearTarget | ClearZBuffer);
    }
}

void ReadControlsWithoutSession()
{
    if (GameSessionPtr == nullptr) {
        ReadControlInputs();
    }
}

void HalveReplaySpeed()
{
    // The limit lies just above 0.125, so 0.25 still halves to 0.125 and the next press leaves it
    // there.
    if (GameSpeed >= 0.126f) {
        GameSpeed *= 0.5f;
    }
    ShowReplaySpeed();
}

void DoubleReplaySpeed()
{
    if (GameSpeed < 31.9f) {
        GameSpeed *= 2.0f;
    }
    ShowReplaySpeed();
}

uint32_t Paused = 0;
int SessionEnding = 0;
int SessionClosed = 0;
uint32_t FrameTimes[16] = {};
float FrameRate = 0.0f;
float DynamicDetailFactor = 1.0f;
uint32_t SeekActive = 0;
int32_t SeekTarget = 0;
uint32_t SeekFast = 0;
// Only the first NearestCarCount entries are current; a new pass resets the count and leaves old
// entries behind it.
NearCar NearestCars[4] = {};
int NearestCarCount = 0;
float SoundFade = 1.0f;
float ForceLevel = 0.0f;
int32_t ForceSent = 0;
int32_t ForceHoldFrames = 0;

void TogglePause()
{
    Paused ^= 1u;
    if (SessionLinks.editorPauseChanged != nullptr) {
        SessionLinks.editorPauseChanged();
    }
}

void Unpause()
{
    if (Paused) {
        TogglePause();
    }
}

void RecordFrameTime(uint32_t wallMilliseconds)
{
    uint32_t sum = wallMilliseconds;
    // Shifts from the old end so no entry is overwritten before it is moved. The sum takes the new
    // time and the 15 kept ones: 16 frames of 10 ms give 160 ms, a rate of 100.
    for (int i = 15; i > 0; --i) {
        FrameTimes[i] = FrameTimes[i - 1];
        sum += FrameTimes[i];
    }
    FrameTimes[0] = wallMilliseconds;
    FrameRate = sum == 0 ? 0.0f : 16.0f / (static_cast<float>(sum) * 0.001f);
    DynamicDetailFactor = ComputeDynamicDetailFactor(FrameTimes, 16, MinFrameTime, DynamicLod);
}

float ComputeDynamicDetailFactor(const uint32_t *frameTimes, int count, int minFrameTime, float reduction)
{
    uint64_t sum = 0;
    for (int i = 0; i < count; ++i) {
        sum += frameTimes[i];
    }
    // Whole milliseconds compared first: frames on time give exactly 1.0.
    const uint64_t target =
        static_cast<uint64_t>(std::max(minFrameTime, 1)) * static_cast<uint64_t>(std::max(count, 0));
    if (sum <= target || !(reduction > 0.0f)) {
        return 1.0f;
    }
    // With a target of 10 ms, frames of 20 ms give a pace of 0.5; a reduction of 0.5 then returns
    // 0.75.
    const float share = std::min(reduction, 1.0f);
    const float pace = static_cast<float>(target) / static_cast<float>(sum);
    return 1.0f - share * (1.0f - pace);
}

void TickFlagAndLeft(uint32_t due, uint32_t framesRun, int n, int *flag, int *left)
{
    *left = static_cast<int32_t>(due - framesRun) + 1;
    *flag = 0;
    // With due 10 and 7 frames run, left is 4 and the flag stays 0; with 10 run, left is 1 and
    // this is the last tick.
    if (*left < 2) {
        *left = 1;
        *flag = n == 0 ? 2 : 1;
    }
}

void SetSeekClock(int slotCount)
{
    const RaceObject *race = RaceObjectPtr;
    if (!SeekActive || race == nullptr) {
        return;
    }
    int32_t d = SeekTarget - static_cast<int32_t>(race->tick);
    if (!MultiplayerReplayPlaying) {
        // Eight slots allow 128 ticks a frame; the inner maximum keeps a count of 0 from dividing
        // by zero.
        const int32_t cap = 1024 / std::max(1, slotCount);
        d = std::min(d, cap);
        GameClock = InitTime + (SessionFrameCount + static_cast<uint32_t>(d)) * 10u;
        return;
    }
    if (d <= 128) {
        SeekFast = 0;
    } else {
        // A target 1128 ticks away moves the clock 1000 ahead. The last 128 ticks are then covered
        // with SeekFast off.
        d = std::min(d - 128, 4096);
        SeekFast = 1;
    }
    GameClock = InitTime + (race->tick + static_cast<uint32_t>(d)) * 10u;
}

namespace {

void InsertNearCar(CarObject *car, float distanceSquared)
{
    int at = NearestCarCount;
    // The strict comparison leaves the car found first ahead at equal distance. A full list drops
    // a car no nearer than its fourth.
    while (at > 0 && NearestCars[at - 1].distanceSquared > distanceSquared) {
        --at;
    }
    if (at >= 4) {
        return;
    }
    // With four entries the shift starts at index 3 and overwrites the farthest car; with fewer it
    // moves into the free entry.
    const int last = std::min(NearestCarCount, 3);
    for (int i = last; i > at; --i) {
        NearestCars[i] = NearestCars[i - 1];
    }
    NearestCars[at] = NearCar{car, distanceSquared};
    NearestCarCount = std::min(NearestCarCount + 1, 4);
}

float SquaredMetres(const int32_t a[3], const int32_t b[3])
{
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i) {
        // Widened to 64 bits before subtracting, since two 32-bit positions far apart could
        // overflow; 65536 units make one metre.
        const float d = static_cast<float>(static_cast<int64_t>(a[i]) - b[i]) * (1.0f / 65536.0f);
        sum += d * d;
    }
    return sum;
}

}  // namespace

void NearestCarsToCar(const CarObject *car)
{
    NearestCarCount = 0;
    const RaceObject *race = RaceObjectPtr;
    if (race == nullptr || car == nullptr) {
        return;
    }
    const int32_t from[3] = {car->position.x, car->position.y, car->position.z};
    for (int i = 0; i < race->slotCount; ++i) {
        CarObject *other = race->slots[i].car;
        if (other == nullptr || other == car) {
            continue;
        }
        const int32_t at[3] = {other->position.x, other->position.y, other->position.z};
        InsertNearCar(other, SquaredMetres(from, at));
    }
}

void NearestCarsToEye(const int32_t eye[3])
{
    NearestCarCount = 0;
    const RaceObject *race = RaceObjectPtr;
    if (race == nullptr) {
        return;
    }
    for (int i = 0; i < race->slotCount; ++i) {
        CarObject *other = race->slots[i].car;
        // Without a carHeard link every car counts as heard.
        if (other == nullptr || (RaceLinks.carHeard != nullptr && !RaceLinks.carHeard(other))) {
            continue;
        }
        const int32_t at[3] = {other->position.x, other->position.y, other->position.z};
        InsertNearCar(other, SquaredMetres(eye, at));
    }
}

float SoundFadeFor(int heardCars, int density, int freeOrFixedView)
{
    if (freeOrFixedView || density == 0) {
        return 1.0f;
    }
    // Up to four cars keep full volume. With 35 cars and density 2 the base is about 0.5, so the
    // factor is about 0.25.
    float base = 1.0f - static_cast<float>(heardCars - 4) * static_cast<float>(density) * 0.008064516f;
    // A crowd large enough to take the base below 0 is as quiet as it gets,
    // not louder again.
    base = std::clamp(base, 0.0f, 1.0f);
    return std::max(base * base, 0.1f);
}

int SteerForceFrame(float f, float speedStep, int steps, void (*send)(float level))
{
    // The weight of the new force: a speed step of 1 or less moves the level a fifth of the way, 5
    // or more takes the new force at once.
    const float w = std::clamp(0.2f * speedStep, 0.2f, 1.0f);
    ForceLevel = w * std::clamp(f, -1.0f, 1.0f) + (1.0f - w) * ForceLevel;
    const int32_t k = static_cast<int32_t>(std::nearbyint(static_cast<float>(steps) * ForceLevel));
    const int32_t d = std::abs(k - ForceSent);
    if (d == 0) {
        return 0;
    }
    ++ForceHoldFrames;
    // A change of 4 steps waits until the eighth counted frame. Frames whose rounded step equals
    // the last sent one return earlier and leave the count as it is.
    const int32_t hold = d < 3 ? 16 : d < 6 ? 8 : d < 12 ? 4 : d < 24 ? 2 : 1;
    if (ForceHoldFrames < hold) {
        return 0;
    }
    ForceHoldFrames = 0;
    ForceSent = k;
    if (send != nullptr && steps > 0) {
        // Sends the rounded step as a fraction: level 0.37 with 10 steps goes out as 0.4.
        send(static_cast<float>(k) / static_cast<float>(steps));
    }
    return 1;
}

int ForceFeedbackFrame(const CarObject &car, int steerForceTime, void (*send)(float level))
{
    const float torque = car.sideSteerTorque[0] + car.sideSteerTorque[1];
    // The force grows linearly with the time driven: 1000 ms gives half of what 2000 ms does.
    const float f = static_cast<float>(steerForceTime) * 0.0005f * FfStrength * torque * 0.0002f;
    return SteerForceFrame(f, car.speedStep, FfStepNum, send);
}

void HoldDisplayAfterStart(GameSession &session)
{
    if (TopDisplayMode() == DisplayModeMenuOver || session.displayHeld) {
        return;
    }
    PushDisplayMode(DisplayModeMenuOver);
    // Remembers that the mode was pushed, so a second start does not push it again; a mode already
    // on top leaves the flag alone.
    session.displayHeld = 1;
}

void EndSeek(GameSession &session, int code)
{
    // Cleared first, so the links called below already find no seek running.
    SeekFast = 0;
    SeekTarget = 0;
    SeekActive = 0;
    if (session.pauseAfterSeek) {
        // This flips the pause rather than setting it, so it pauses only when the simulation was
        // running.
        TogglePause();
    }
    // A guest that asked for the seek hears how it ended.
    if (SessionLinks.inSimReplayNotice != nullptr) {
        SessionLinks.inSimReplayNotice(code);
    }
    // Cars made while seeking had no render parts built; every car has them
    // before the next frame draws.
    if (const RaceObject *race = RaceObjectPtr; race != nullptr) {
        for (int i = 0; i < race->slotCount; ++i) {
            if (race->slots[i].car != nullptr) {
                race->slots[i].car->RebuildRenderParts();
            }
        }
    }
    if (SessionLinks.editorScreenSwitch != nullptr) {
        SessionLinks.editorScreenSwitch();
    }
}
