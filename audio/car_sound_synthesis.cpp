/*
 * Turns one car's state into a block of sound, added to the mixer's dry and direct accumulators.
 * MixCarSound drives it: PlaceCarSound gives gain, pan and pitch against the listener, then the
 * engine, wind and horns are mixed, then the skid, scrape and wave-table voices. Recorded samples
 * go through MixSampleVoice at their own rate, and engine waves through MixWaveTableVoice at a
 * variable step. Both ramp each voice from the gains it stored last block to new targets, so a
 * voice is silenced by mixing it once more with zero targets, not by skipping it. AudibleTargets
 * is their common gate and ties the cars together through LoudVoiceCount and CrowdGain. The
 * engine's load and rev fraction must be written before the wave-table voices, which read them.
 */
#include "audio/car_sound_synthesis.h"

#include <cmath>
#include <cstring>

#include "audio/car_sound_mixer.h"
#include "audio/engine_synthesis.h"
#include "audio/interface_sound.h"
#include "core/settings.h"
#include "vehicle/car_class.h"
#include "vehicle/car_object.h"

namespace {

// In m/s, like the velocities it is combined with in PlaceCarSound.
constexpr float SpeedOfSound = 330.0f;

// The gains of one block that the voices after the horns share: the distance
// gain, the pan gains and their quarter, the Doppler factor and the back
// factor.
struct CarSoundLevels {
    float G;
    float GL;
    float GR;
    float Gq;
    float D;
    float sMinus;
};
constexpr float InversePi = 0.31830988f;

// A quotient whose divisor is not above 0, or which is not finite, is 0: an
// engine not set up must not feed infinities into the resonators.
float SafeRatio(float a, float b)
{
    // Written as a negation so that a divisor that is not a number is caught as well.
    if (!(b > 0.0f)) {
        return 0.0f;
    }
    const float q = a / b;
    return std::isfinite(q) ? q : 0.0f;
}

// Binds each of a car's sample voices to its sample by its place in the
// state, as Init does once the samples are registered: a state cleared
// before that plays from its first block.
void BindCarSamples(CarSoundState &state)
{
    // A skid voice has two playing states, one for each side of the car, because a car heard from
    // inside pans its sides apart. Heard from outside, only state 0 is mixed.
    for (int v = 0; v < CarSkidVoices; v++) {
        state.skids[v][0].sample = &SoundSamples[CarSkidSampleNumbers[v]];
        state.skids[v][1].sample = &SoundSamples[CarSkidSampleNumbers[v]];
    }
    for (int side = 0; side < 2; side++) {
        state.scrapeSoft[side].sample = &SoundSamples[CarScrapeSoftSample];
        state.scrapeHard[side].sample = &SoundSamples[CarScrapeHardSample];
    }
    state.wind.sample = &SoundSamples[CarWindSample];
    for (int h = 0; h < CarHornCount; h++) {
        state.horns[h].sample = &SoundSamples[CarFirstHornSample + h];
    }
}

// Counts a loud voice and silences the targets of one too faint to hear; a
// target that is not a number is silence too. False where the voice is
// silent and stays so (both targets and both gains +0), with nothing to mix.
bool AudibleTargets(const SampleVoice &voice, float audibility, float &leftTarget, float &rightTarget)
{
    // The count comes before the crowd threshold, so a voice of 0.05 is still counted when the
    // crowd gain mutes it. The gate itself uses CrowdGain, which comes from the previous block's
    // count.
    if (audibility > 0.02f) {
        LoudVoiceCount++;
    }
    // The threshold is 0.02 at a CrowdGain of 1 and 0.2 at 0.1. The negated test also mutes an
    // audibility that is not a number.
    if (!(audibility >= 0.02f / CrowdGain)) {
        leftTarget = 0.0f;
        rightTarget = 0.0f;
    }
    // Only a value that is not a number differs from itself.
    if (!(leftTarget == leftTarget)) {
        leftTarget = 0.0f;
    }
    if (!(rightTarget == rightTarget)) {
        rightTarget = 0.0f;
    }
    uint32_t bits[4];
    std::memcpy(&bits[0], &leftTarget, 4);
    std::memcpy(&bits[1], &rightTarget, 4);
    std::memcpy(&bits[2], &voice.leftGain, 4);
    std::memcpy(&bits[3], &voice.rightGain, 4);
    // The gains are part of the test so that a voice still sounding gets one more block to ramp
    // down. Once that has stored zeros, later blocks end here.
    return (bits[0] | bits[1] | bits[2] | bits[3]) != 0;
}

}  // namespace

// Steps through the sample one value per frame, without resampling, so these voices have no
// Doppler shift. Position, direction and gains stay in the voice between blocks. An early return
// leaves them untouched, so a silent voice resumes where it stopped.
void MixSampleVoice(float *accumulator, int frames, SampleVoice &voice, int pingPong, float audibility,
                    float leftTarget, float rightTarget)
{
    const SoundSample *sample = voice.sample;
    if (sample == nullptr || sample->values == nullptr || sample->count == 0) {
        return;
    }
    if (!AudibleTargets(voice, audibility, leftTarget, rightTarget)) {
        return;
    }
    // Limited before the steps are formed, so that the ramp ends exactly on the value stored for
    // the next block.
    if (leftTarget > 1.8f) {
        leftTarget = 1.8f;
    }
    if (rightTarget > 1.8f) {
        rightTarget = 1.8f;
    }
    // A linear ramp over the block avoids a click at its edge: from 0 to 0.9 in 441 frames is
    // about 0.002 a frame. `frames` must be above 0.
    const float leftStep = (leftTarget - voice.leftGain) / static_cast<float>(frames);
    const float rightStep = (rightTarget - voice.rightGain) / static_cast<float>(frames);
    float gl = voice.leftGain;
    float gr = voice.rightGain;
    const int32_t count = static_cast<int32_t>(sample->count);
    int32_t p = voice.position;
    // Guards the first read when the stored position does not fit this sample's length.
    if (p < 0 || p >= count) {
        p = 0;
    }
    for (int i = 0; i < frames; i++) {
        const float value = static_cast<float>(sample->values[p]);
        accumulator[i * 2] += value * gl;
        accumulator[i * 2 + 1] += value * gr;
        gl += leftStep;
        gr += rightStep;
        // Ping-pong plays both end values twice: four values run 0 1 2 3 3 2 1 0 0 1. At the low
        // end only the direction flips and the position stays.
        if (voice.direction != 0) {
            if (p == 0) {
                voice.direction = 0;
            } else {
                p--;
            }
        } else if (++p >= count) {
            if (pingPong != 0) {
                p = count - 1;
                voice.direction = 1;
            } else {
                p = 0;
            }
        }
    }
    voice.position = p;
    // Stores the target, not the summed gain, so rounding does not build up and a faded voice
    // reaches the exact zero AudibleTargets looks for.
    voice.leftGain = leftTarget;
    voice.rightGain = rightTarget;
}

CarPlacement PlaceCarSound(const CarObject &car, int inside, int mode, int notMixed)
{
    // Gain 0 for a car not mixed holds on all the early returns too, so such a car fades out even
    // when heard from inside.
    CarPlacement p = {notMixed != 0 ? 0.0f : 1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f};
    if (inside != 0 || mode == 3) {
        return p;
    }
    // World differences reach 2^31: form them and their square in double.
    const double dx = static_cast<double>(car.position.x) - Listener.position.x;
    const double dy = static_cast<double>(car.position.y) - Listener.position.y;
    const double dz = static_cast<double>(car.position.z) - Listener.position.z;
    const int32_t *m = Listener.orientation.m;
    // Projects the difference on the first row of the listener's matrix, its rightward axis. Both
    // factors are 16.16, so one division by 65536 brings the product back to 16.16.
    const double ux = (m[0] * dx + m[1] * dy + m[2] * dz) / 65536.0;
    const float r = static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz) / 65536.0);
    // Closer than this the direction means little and the scale below would blow up, so the car
    // stays centred at full gain with r at 0.
    if (!(r >= 0.1f)) {
        return p;
    }
    p.r = r;
    // Takes the 16.16 difference to a unit vector from the listener to the car in one
    // multiplication.
    const float scale = 1.0f / (65536.0f * r);
    const float n[3] = {static_cast<float>(dx) * scale, static_cast<float>(dy) * scale, static_cast<float>(dz) * scale};
    p.X = static_cast<float>(ux) * scale;
    // The car's y axis is the second column of its orientation.
    const float s = 0.333f * (car.orientation[1] * n[0] + car.orientation[4] * n[1] + car.orientation[7] * n[2]);
    // With s positive the car's y axis points away from the listener. Pointing straight away gives
    // an sPlus of 1.333 and an sMinus of 0.667; sPlus scales the engine voice and sMinus the air
    // intake.
    p.sPlus = 1.0f + s;
    p.sMinus = 1.0f - s;
    // The speed at which car and listener separate, in m/s, along the line between them; negative
    // while they approach.
    float v = (car.velocity[0] - Listener.velocity[0]) * n[0] + (car.velocity[1] - Listener.velocity[1]) * n[1] +
              (car.velocity[2] - Listener.velocity[2]) * n[2];
    // The limits keep the divisor below away from 0, which an approach at 330 m/s would reach.
    // They hold D between 330 / 530 = 0.62 and 330 / 130 = 2.54.
    if (v < -200.0f) {
        v = -200.0f;
    } else if (v > 200.0f) {
        v = 200.0f;
    } else if (!(v == v)) {
        v = 0.0f;
    }
    // Moving apart at 33 m/s gives 330 / 363 = 0.91, a lower pitch; closing at 33 m/s gives 1.11.
    p.D = SpeedOfSound / (v + SpeedOfSound);
    if (notMixed == 0) {
        // The gain is 1 up to the reference distance and falls as 1 / r beyond it. At 24 m it is
        // 0.5 in mode 2 and about 0.09 in the others.
        const float r0 = mode == 2 ? 12.0f : 2.2f;
        if (r > r0) {
            p.G = r0 / r;
        }
    }
    return p;
}

// The read position is `fraction`, a float in 0..n, and `position` is only its whole part.
// MixWaveTableVoices uses the result to decide when a pending gear shift or starter sound is done.
uint32_t MixWaveTableVoice(float *accumulator, int frames, SampleVoice &voice, float k, int n, const float *wave,
                           float step, float audibility, float leftTarget, float rightTarget, int oneShot)
{
    // A step that is not a number (a recording speed of 0) plays nothing.
    if (n <= 0 || wave == nullptr || !(step >= 0.0f) || step > static_cast<float>(n)) {
        return 1;
    }
    // A silent voice reports 1, so a one-shot nobody can hear is used up and does not wait to be
    // played later.
    if (!AudibleTargets(voice, audibility, leftTarget, rightTarget)) {
        return 1;
    }
    // A smoothing outside 0..1 would make the filter grow without end.
    if (!(k >= 0.0f)) {
        k = 0.0f;
    } else if (k > 1.0f) {
        k = 1.0f;
    }
    const float leftStep = (leftTarget - voice.leftGain) / static_cast<float>(frames);
    const float rightStep = (rightTarget - voice.rightGain) / static_cast<float>(frames);
    float gl = voice.leftGain;
    float gr = voice.rightGain;
    float p = voice.fraction;
    // The stored position may come from a longer wave.
    if (!(p >= 0.0f && p < static_cast<float>(n))) {
        p = 0.0f;
    }
    // The filter feeds its state back, so one value that is not finite would otherwise spoil all
    // later output of the voice.
    float state = std::isfinite(voice.filterState) ? voice.filterState : 0.0f;
    const float nf = static_cast<float>(n);
    for (int i = 0; i < frames; i++) {
        // Works as a floor: 3.7 becomes 3.200001 and rounds to 3, and 3.0 becomes 2.500001 and
        // also rounds to 3. A p just under a whole number can round up, which is how j can reach
        // n.
        int j = static_cast<int>(std::lround(p - 0.499999f));
        int j1 = j + 1;
        if (j >= n - 1) {
            // The last value runs toward the first; beyond it the wave starts
            // again from its beginning.
            if (j == n - 1) {
                j1 = 0;
            } else {
                p = 0.0f;
                j = 0;
                j1 = n > 1 ? 1 : 0;
            }
            // A one-shot ends at its last value instead of running on toward the first. The rest
            // of the block gets nothing from it, and the position returns to 0 for the next
            // playing.
            if (oneShot != 0) {
                voice.fraction = 0.0f;
                voice.position = 0;
                voice.filterState = state;
                voice.leftGain = leftTarget;
                voice.rightGain = rightTarget;
                return 1;
            }
        }
        // At p = 3.25 this is three quarters of wave[3] and one quarter of wave[4].
        const float s = wave[j] + (wave[j1] - wave[j]) * (p - static_cast<float>(j));
        // A k of 0 passes the wave unchanged; the nearer k is to 1, the duller the sound, and at 1
        // the output stays at the old state.
        const float y = s * (1.0f - k) + k * state;
        state = y;
        accumulator[i * 2] += y * gl;
        accumulator[i * 2 + 1] += y * gr;
        gl += leftStep;
        gr += rightStep;
        p += step;
        if (p >= nf) {
            p -= nf;
        }
    }
    voice.fraction = p;
    voice.position = static_cast<int32_t>(p);
    voice.filterState = state;
    voice.leftGain = leftTarget;
    voice.rightGain = rightTarget;
    return 0;
}

namespace {

// The surface kind of each of the 17 surface types: 3 road, 4 grass, 5 dirt,
// 6 sand.
constexpr uint8_t SurfaceSoundKinds[17] = {3, 3, 5, 4, 6, 5, 3, 3, 5, 3, 3, 5, 3, 5, 3, 3, 3};

// A surface type outside the table (from another program's car state) is
// heard as road.
int SurfaceSoundKind(uint32_t type)
{
    return type < 17 ? SurfaceSoundKinds[type] : 3;
}

float Clamp(float value, float low, float high)
{
    // A value that is not a number also comes back as `low`, so it cannot enter the force sums.
    if (!(value > low)) {
        return low;
    }
    return value > high ? high : value;
}

float Length3(const float v[3])
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// The weights of the road and skid voices of one wheel at slip ratio r
// (step 14 of the car synthesis).
void AddRoadWheel(float weight[CarSkidVoices][2], int side, float r, float amount, float F, float Lw, float W)
{
    // A wheel without load makes no road or skid noise.
    if (!(F > 0.001f)) {
        return;
    }
    // A lightly loaded wheel goes straight from the rolling voice 7 to voice 3, crossfading
    // between slip ratios 0.8 and 1.2. At 1.0 t is 0.5, so each gets half its weight. Voice 7
    // alone is also scaled by `amount`, the wheel's surface speed.
    if (F < W * 0.25f) {
        if (r < 0.8f) {
            weight[7][side] += amount * Lw;
        } else if (r < 1.2f) {
            const float t = (r - 0.8f) * 2.5f;
            weight[3][side] += t * Lw;
            weight[7][side] += (1.0f - t) * amount * Lw;
        } else {
            weight[3][side] += Lw;
        }
        return;
    }
    // With more load, rising slip moves through voices 7, 2, 1 and 0, with crossfades over
    // 0.3..0.7, 0.8..1.2 and 1.4..1.6. Each factor is one over the width of its band, so t runs
    // from 0 to 1 and the weights join without a jump.
    if (r < 0.3f) {
        weight[7][side] += amount * Lw;
    } else if (r < 0.7f) {
        const float t = (r - 0.3f) * 2.5f;
        weight[2][side] += t * Lw;
        weight[7][side] += (1.0f - t) * amount * Lw;
    } else if (r < 0.8f) {
        weight[2][side] += Lw;
    } else if (r < 1.2f) {
        const float t = (r - 0.8f) * 2.5f;
        weight[2][side] += (1.0f - t) * Lw;
        weight[1][side] += t * Lw;
    } else if (r < 1.4f) {
        weight[1][side] += Lw;
    } else if (r < 1.6f) {
        const float t = (r - 1.4f) * 5.0f;
        weight[1][side] += (1.0f - t) * Lw;
        weight[0][side] += t * Lw;
    } else {
        weight[0][side] += Lw;
    }
}

}  // namespace

void SkidWeights(const CarObject &car, float W, float weight[CarSkidVoices][2], float lateral[2])
{
    for (int v = 0; v < CarSkidVoices; v++) {
        weight[v][0] = weight[v][1] = 0.0f;
    }
    lateral[0] = lateral[1] = 0.0f;
    // Weights and lateral sums are cleared before this return, so the caller can use them either
    // way.
    if (car.wheels == nullptr || !(W > 0.0f)) {
        return;
    }
    for (int i = 0; i < car.wheelCount; i++) {
        const CarWheel &wheel = car.wheels[i];
        const int side = wheel.side == 1.0f ? 1 : 0;
        // A wheel whose peak slip is not set gets ratio 0 and is heard as rolling.
        const float r = SafeRatio(wheel.slipShown, wheel.peakSlip);
        // Rolling noise grows with the speed of the tread: 50 m/s gives 0.2.
        const float amount = std::fabs(wheel.angularVelocity * wheel.radius) * 0.004f;
        const float F = wheel.normalForce;
        // Four wheels carrying W / 4 each give W / 16 apiece, W / 4 together. MixSkidsAndScrapes
        // makes that 6 / 4 = 1.5 before the volume and distance gains.
        const float Lw = std::fmin(F * 0.25f, W * 0.25f);
        const int kind = SurfaceSoundKind(wheel.surfaceType);
        if (kind == 3) {
            AddRoadWheel(weight, side, r, amount, F, Lw, W);
        } else {
            // Off the road the surface kind is itself the voice number, 4 to 6. The voice starts
            // at half the peak slip and has no separate rolling sound.
            weight[kind][side] += Clamp((wheel.slipShown - 0.5f * wheel.peakSlip) * F, 0.0f, W * 0.25f);
        }
        // A sum, not a mean, and wheels without load count too.
        lateral[side] += wheel.lateralPosition;
    }
}

// Gathers two sources, the body's collision points and wheels touching with their side. The limit
// W applies to each contact, so a side's sum can exceed it.
void ScrapeForces(const CarObject &car, float W, float hard[2], float soft[2], float lateral[2])
{
    hard[0] = hard[1] = soft[0] = soft[1] = lateral[0] = lateral[1] = 0.0f;
    if (!(W > 0.0f)) {
        return;
    }
    if (car.points != nullptr) {
        for (int i = 0; i < car.pointCount; i++) {
            const CollisionPoint &point = car.points[i];
            if (point.contactKind == 0) {
                continue;
            }
            const float x = point.local[0];
            // Points near the centre line, up to 0.1, count for side 0.
            const int side = x > 0.1f ? 1 : 0;
            const float f = Clamp(Length3(point.force), 0.0f, W);
            // Kind 1 is a hard contact, 2 a surface whose first flag bit is set.
            if (point.contactKind == 1) {
                hard[side] += f;
            } else {
                soft[side] += f;
            }
            lateral[side] += x;
        }
    }
    if (car.wheels != nullptr) {
        for (int i = 0; i < car.wheelCount; i++) {
            const CarWheel &wheel = car.wheels[i];
            // A wheel scrapes only if its side touches while it has no contact patch and its shown
            // slip is not 0.
            if (wheel.sideInContact == 0 || wheel.patchLength != 0.0f || wheel.slipShown == 0.0f) {
                continue;
            }
            const int side = wheel.side == 1.0f ? 1 : 0;
            const float f = Clamp(Length3(wheel.contactForce), 0.0f, W);
            // The default is the reverse of the points above: here only 2 is soft and other values
            // are hard, while there only 1 is hard.
            if (wheel.sideHit == 2) {
                soft[side] += f;
            } else {
                hard[side] += f;
            }
            lateral[side] += wheel.lateralPosition;
        }
    }
}

namespace {

// x / W, 0 for a car without weight.
float PerWeight(float x, float W)
{
    return W > 0.0f ? x / W : 0.0f;
}

// Mixes these voices even when `quiet` is set. The weights and forces are then 0, which ramps out
// whatever sounded in the last block.
void MixSkidsAndScrapes(CarObject &car, int frames, int inside, int mode, int quiet, const CarSoundLevels &l)
{
    CarSoundState &state = car.soundState;
    CarEngine &engine = car.engine;
    float *T = mode == 0 ? CarSoundMixBuffers[0] : CarSoundMixBuffers[1];
    float s = 2.0f * engine.soundParams.Word(33);
    if (mode != 2) {
        // A balance of 0 leaves the volume as it is and -1 silences it; mode 2 ignores the
        // setting.
        s *= SkidBalance + 1.0f;
    }
    // Audibility only, not volume. With bit 9 of the wave mask clear it is 0, and AudibleTargets
    // then fades the voices out.
    const float Sc = (engine.waveMask & (1u << 9)) != 0 ? s * l.G * 0.5f : 0.0f;
    const float W = 9.81f * car.mass;
    float weight[CarSkidVoices][2] = {};
    float lateral[2] = {0.0f, 0.0f};
    if (quiet == 0) {
        SkidWeights(car, W, weight, lateral);
    }
    // From outside the car is one source, so both sides are added and panned with the car's own
    // gains. From inside, each side is a source of its own, placed by its lateral sum.
    if (inside == 0) {
        for (int v = 0; v < CarSkidVoices; v++) {
            const float val = PerWeight((weight[v][0] + weight[v][1]) * 6.0f, W);
            MixSampleVoice(T, frames, state.skids[v][0], 1, val * Sc, val * s * l.GL, val * s * l.GR);
        }
    } else {
        for (int side = 0; side < 2; side++) {
            const float p = lateral[side];
            // With p = 1.5 the right factor is 2.5 * 0.3 + 0.4 = 1.15 and the left one -0.5 * 0.3
            // + 0.4 = 0.25.
            const float gR = ((p + 1.0f) * 0.3f + 0.4f) * s * l.Gq;
            const float gL = ((1.0f - p) * 0.3f + 0.4f) * s * l.Gq;
            for (int v = 0; v < CarSkidVoices; v++) {
                const float val = PerWeight(6.0f * weight[v][side], W);
                MixSampleVoice(T, frames, state.skids[v][side], 1, val * Sc, val * gL, val * gR);
            }
        }
    }

    float hard[2] = {0.0f, 0.0f};
    float soft[2] = {0.0f, 0.0f};
    if (quiet == 0) {
        ScrapeForces(car, W, hard, soft, lateral);
    } else {
        // ScrapeForces clears the sums itself; without that call the skid sums must be dropped
        // here.
        lateral[0] = lateral[1] = 0.0f;
    }
    if (inside == 0) {
        const float vh = PerWeight((hard[0] + hard[1]) * 2.0f, W);
        const float vs = PerWeight((soft[0] + soft[1]) * 2.0f, W);
        MixSampleVoice(T, frames, state.scrapeHard[0], 1, vh * Sc, vh * s * l.GL, vh * s * l.GR);
        MixSampleVoice(T, frames, state.scrapeSoft[0], 1, vs * Sc, vs * s * l.GL, vs * s * l.GR);
    } else {
        for (int side = 0; side < 2; side++) {
            const float p = lateral[side];
            const float gR = ((p + 1.0f) * 0.3f + 0.4f) * s * l.Gq;
            const float gL = ((1.0f - p) * 0.3f + 0.4f) * s * l.Gq;
            const float vh = PerWeight(2.0f * hard[side], W);
            const float vs = PerWeight(2.0f * soft[side], W);
            MixSampleVoice(T, frames, state.scrapeHard[side], 1, vh * Sc, vh * gL, vh * gR);
            MixSampleVoice(T, frames, state.scrapeSoft[side], 1, vs * Sc, vs * gL, vs * gR);
        }
    }
}

constexpr float RpmToRadians = 0.10471976f;   // 2 pi / 60

float MaskedAudibility(const CarEngine &engine, int bit, float value)
{
    // A clear bit mutes the voice through its audibility, so it fades out instead of being cut.
    return (engine.waveMask & (1u << bit)) != 0 ? value : 0.0f;
}

uint32_t PlayWave(float *A, int frames, CarObject &car, int voice, int slot, float k, float step, float audibility,
                  float leftTarget, float rightTarget, int oneShot)
{
    // `slot` picks the engine's wave and `voice` the car's playing state for it; the two are
    // numbered separately.
    const EngineWave &wave = car.engine.waves[slot];
    return MixWaveTableVoice(A, frames, car.soundState.waveVoices[voice], k, static_cast<int>(wave.sampleCount),
                             wave.samples, step, audibility, leftTarget, rightTarget, oneShot);
}

// A looping voice that has nothing to play this block fades out instead of
// stopping where it stands.
void FadeWave(float *A, int frames, CarObject &car, int voice, int slot)
{
    PlayWave(A, frames, car, voice, slot, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0);
}

// The accumulator depends on `inside`, not on the view mode as for wind, skids and scrapes.
// Looping voices are mixed or faded in every branch, while the two one-shots run only while the
// car has one pending.
void MixWaveTableVoices(CarObject &car, int frames, int inside, const CarSoundLevels &l)
{
    CarEngine &engine = car.engine;
    const EngineSoundParams &w = engine.soundParams;
    float *A = inside != 0 ? CarSoundMixBuffers[1] : CarSoundMixBuffers[0];
    const float G = l.G;
    const float D = l.D;

    // Gear whine, out of neutral.
    const EngineWave &whine = engine.waves[WaveGearWhine];
    // A recording speed that is not above 0 (an engine file's w21 or w16)
    // silences its voice.
    const float whineSpeed = w.Word(21) * RpmToRadians;
    // Gear 1 is neutral. The range test must come before gearRatios is indexed.
    if (car.gear != 1 && car.gear < CarGearPositions && whine.sampleCount != 0 && whine.samples != nullptr &&
        whineSpeed > 0.0f) {
        const float x = std::fabs(car.gearRatios[car.gear]);
        // Compresses the ratio: 0.5 gives 0.67, 1 gives 1 and 3 gives 1.5, and it stays below 2.
        const float y = 2.0f * x / (x + 1.0f);
        float volume = w.Word(22);
        if (car.gear == 0 && volume < 1.0f) {
            volume = 1.0f;
        }
        // The square root lifts light loads: a quarter of the torque share gives half the volume.
        float g = volume * std::sqrt(SafeRatio(std::fabs(engine.clutchTorque) * y, engine.maxTorque));
        if (inside == 0) {
            g *= 0.5f;
        }
        const float shaft = SafeRatio(car.wheelEngineSpeed, x);
        // With a ratio of 3 and a wheelEngineSpeed of 600, shaft is 200 and y 1.5, so 300. Against
        // a recording at 3000 rpm, 314 rad/s, the step is 0.95 before Doppler.
        const float step = SafeRatio(std::fabs(shaft) * y * D, whineSpeed);
        PlayWave(A, frames, car, WaveVoiceGearWhine, WaveGearWhine, w.Word(23), step, MaskedAudibility(engine, 3, g * G),
                 g * l.GL, g * l.GR, 0);
    } else {
        FadeWave(A, frames, car, WaveVoiceGearWhine, WaveGearWhine);
    }

    // Air intake.
    {
        // Rev fraction times load sets both volume and pitch: m = 0 is silent with a step of 0.5,
        // and m = 1 has a step of 1.5 before Doppler.
        const float m = engine.soundRevFraction * engine.soundLoad;
        const float h = m * w.Word(24) * l.sMinus * 0.333f;
        PlayWave(A, frames, car, WaveVoiceAirIntake, WaveAirIntake, w.Word(25), (m + 0.5f) * D,
                 MaskedAudibility(engine, 4, h * l.sMinus * G), h * l.GL, h * l.GR, 0);
    }

    // Dump valve and turbo, for a turbocharged engine.
    if ((engine.flags & 1u) != 0) {
        float p = 0.0f;
        float h = 0.0f;
        if (engine.throttle < 0.5f) {
            // Needs a closing throttle and boost together. With the throttle at 0 and boost at 80
            // % of its maximum, q is 0.8, p 0.6 and the step 1.1 before Doppler. At q up to 0.5
            // the volume is 0.
            const float q = (1.0f - 2.0f * engine.throttle) * SafeRatio(engine.boost, engine.maxBoost);
            if (q > 0.5f) {
                p = 2.0f * q - 1.0f;
                h = p * w.Word(19);
            }
        }
        PlayWave(A, frames, car, WaveVoiceDumpValve, WaveDumpValve, w.Word(20), (p + 0.5f) * D,
                 MaskedAudibility(engine, 5, h * l.Gq), h * l.GL, h * l.GR, 0);
        const float turboSpeed = w.Word(16) * RpmToRadians;
        if (turboSpeed > 0.0f) {
            // The volume rises in proportion to turbo speed and equals word 17 at 15707.963.
            const float t = w.Word(17) * engine.turboSpeed / 15707.963f;
            const float step = D * SafeRatio(engine.turboSpeed, turboSpeed);
            PlayWave(A, frames, car, WaveVoiceTurbo, WaveTurbo, w.Word(18), step, MaskedAudibility(engine, 1, t * G),
                     t * l.GL, t * l.GR, 0);
        } else {
            FadeWave(A, frames, car, WaveVoiceTurbo, WaveTurbo);
        }
    } else {
        FadeWave(A, frames, car, WaveVoiceDumpValve, WaveDumpValve);
        FadeWave(A, frames, car, WaveVoiceTurbo, WaveTurbo);
    }

    // Gear shifts, one sound per change counted by the car.
    if (car.gearChangeCount != 0) {
        const EngineWave &shift = engine.waves[WaveGearShift];
        if (shift.sampleCount == 0 || shift.samples == nullptr) {
            // Without a wave nothing could ever finish, so the count is dropped rather than left
            // pending.
            car.gearChangeCount = 0;
        } else {
            float h = w.Word(26);
            if (inside == 0) {
                h *= 0.5f;
            }
            // Pending shifts play one after another: the count drops when the sound ends or cannot
            // be heard, and the next starts in a later block.
            if (PlayWave(A, frames, car, WaveVoiceGearShift, WaveGearShift, w.Word(27), D,
                         MaskedAudibility(engine, 6, h * G), h * l.GL, h * l.GR, 1) != 0) {
                car.gearChangeCount = static_cast<uint8_t>(car.gearChangeCount - 1);
            }
        }
    }

    // The starter, once per start.
    if (car.engineStartSound != 0) {
        const EngineWave &starter = engine.waves[WaveStarter];
        if (starter.sampleCount == 0 || starter.samples == nullptr) {
            car.engineStartSound = 0;
        } else {
            float h = w.Word(28);
            if (inside == 0) {
                h *= 0.5f;
            }
            if (PlayWave(A, frames, car, WaveVoiceStarter, WaveStarter, w.Word(29), D,
                         MaskedAudibility(engine, 7, h * G), h * l.GL, h * l.GR, 1) != 0) {
                car.engineStartSound = 0;
            }
        }
    }
}

}  // namespace

void MixCarSound(CarObject &car, int frames, int inside, int mode, int notMixed)
{
    if (car.soundOff != 0) {
        return;
    }
    const CarPlacement place = PlaceCarSound(car, inside, mode, notMixed);
    const float G = place.G;
    const float X = place.X;
    const float D = place.D;
    const float Gq = G * 0.25f;
    // A centred car gets 0.7 of the quarter gain on both sides; one fully to the right gets 1.0
    // right and 0.4 left.
    const float GR = ((1.0f + X) * 0.3f + 0.4f) * Gq;
    const float GL = ((1.0f - X) * 0.3f + 0.4f) * Gq;

    CarEngine &engine = car.engine;
    const float w = engine.speed;
    // Firings per second, with Doppler: four cylinders at 628 rad/s, 100 turns a second, give 400,
    // halved below to 200 unless the class fires every turn.
    float E = static_cast<float>(engine.cylinders) * w * (0.5f * InversePi) * D;
    int firesEveryTurn = 0;
    if (car.vehicleClass >= 0 && car.vehicleClass < CarClassCount) {
        firesEveryTurn = CarClassTable[car.vehicleClass].soundVariant;
    }
    if (firesEveryTurn == 0) {
        E *= 0.5f;
    }
    float Eg = (engine.waveMask & 1u) != 0 ? place.sPlus * G : 0.0f;
    float Ge = place.sPlus * engine.soundParams.Word(30);
    // Under one firing a second, or when E is not a number, the engine is silent. E is held at 1
    // so that the synthesis still gets a usable rate while it fades.
    if (!(E >= 1.0f)) {
        Ge = 0.0f;
        Eg = 0.0f;
        E = 1.0f;
        engine.soundLoad = 0.0f;
        engine.soundRevFraction = 0.0f;
    } else {
        const float load = SafeRatio(car.enginePower, engine.maxTorque * w);
        const float rev = SafeRatio(w, engine.maxSpeed);
        // Negative load, as in engine braking, counts as none.
        engine.soundLoad = load > 0.0f ? load : 0.0f;
        engine.soundRevFraction = rev > 0.0f ? rev : 0.0f;
    }
    const float c1 = car.tractionFactor < 1.0f ? car.tractionFactor : 1.0f;
    // 1 while either c1 or limiterFactor is 0. With both at 1, a condition of 1 gives 0 and a
    // condition of 0 gives 0.5.
    const float L = 1.0f - c1 * car.limiterFactor * (engine.condition + 1.0f) * 0.5f;
    CarSoundState &state = car.soundState;
    SynthesizeEngine(state, frames, inside, car.driverSeat[0] > 0.0f ? 1 : 0, E, Eg, Ge * GL, Ge * GR, engine, L, D);
    // Must come before the first MixSampleVoice below, which skips a voice without a sample.
    BindCarSamples(state);

    // Wind, into the dry accumulator in the cockpit and the direct one else.
    float *T = mode == 0 ? CarSoundMixBuffers[0] : CarSoundMixBuffers[1];
    const float v = car.speed;
    // At a speed of 50 this is 0.4 + 1.0 = 1.4 times word 32; the squared part dominates above 20.
    float wind = (0.008f * v + 0.0004f * v * v) * engine.soundParams.Word(32);
    if (mode != 2) {
        wind *= WindBalance + 1.0f;
    }
    float Wc = (engine.waveMask & (1u << 8)) != 0 ? wind * G : 0.0f;
    if (inside != 0) {
        // Raises only the audibility, so wind heard from inside passes the crowd gate more easily
        // without getting louder.
        Wc *= 2.0f;
    }
    MixSampleVoice(T, frames, state.wind, 1, Wc, wind * GL, wind * GR);

    // Horns. Input word 9 comes from replays and other programs' car states:
    // a value outside 1..5 counts as none.
    int h = car.inputs[9];
    if (h > CarHornCount) {
        h = 0;
    }
    float amplitude = 0.0f;
    if (h != 0) {
        car.hornIndex = static_cast<uint8_t>(h - 1);
        amplitude = 2.0f;
        // Restarts the horn on a new press or a change of horn; holding it keeps the same index
        // and lets the loop run on.
        if (car.hornIndex != car.hornStarted) {
            SampleVoice &horn = state.horns[car.hornIndex];
            horn.position = 0;
            horn.direction = 0;
            car.hornStarted = car.hornIndex;
        }
    } else {
        // No horn has index 255, so the next press counts as new even for the same horn.
        car.hornStarted = 255;
    }
    // All horns are mixed so that one released or swapped fades out. After a release hornIndex
    // still points at the last one, now with amplitude 0.
    for (int i = 0; i < CarHornCount; i++) {
        if (i == car.hornIndex) {
            MixSampleVoice(CarSoundMixBuffers[0], frames, state.horns[i], 0, amplitude * G * 0.5f, amplitude * GL,
                           amplitude * GR);
        } else {
            MixSampleVoice(CarSoundMixBuffers[0], frames, state.horns[i], 0, 0.0f, 0.0f, 0.0f);
        }
    }

    // A car in one-step mode keeps only its engine, wind and horn: the rest
    // fades out as for a car not mixed.
    int quiet = notMixed;
    float gl = GL;
    float gr = GR;
    float gq = Gq;
    // Only the copies are zeroed, since the wind and horns above have already used GL and GR.
    if (car.singleStep != 0) {
        quiet = 1;
        gl = gr = gq = 0.0f;
    }
    const CarSoundLevels levels = {G, gl, gr, gq, D, place.sMinus};
    MixSkidsAndScrapes(car, frames, inside, mode, quiet, levels);
    MixWaveTableVoices(car, frames, inside, levels);
}
