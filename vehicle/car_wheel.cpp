#include "vehicle/car_wheel.h"

#include <immintrin.h>

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "core/data_stream.h"
#include "vehicle/fix_convert.h"
#include "vehicle/rim_data.h"
#include "vehicle/tyre_type_table.h"
#include "vehicle/vector3.h"
#include "vehicle/wheel_step_constants.h"

namespace {


constexpr int SegmentCount = 16;
static_assert(std::extent_v<decltype(CarWheel::tread)> == SegmentCount, "the tread has 16 segments");

// The outside of the heat model is 20 C whatever the weather or track.
constexpr float OutsideTemperature = 293.15f;  // K
constexpr float BurstTemperature = 473.15f;    // K, 200 C
constexpr float CelsiusToKelvin = 273.15f;
// Heat capacity per cubic metre of rubber (density x specific heat) and the
// specific heat of air, J/K.
constexpr float RubberDensity = 910.0f;
constexpr float RubberHeat = 2000.0f;
constexpr float AirHeat = 1005.0f;
// Fractions of the tyre radius: new tread, surface skin, sidewall thickness.
constexpr float NewTread = 0.03f;
constexpr float SkinDepth = 0.001f;
constexpr float SidewallDepth = 0.015f;
// A tread section worn to this fraction of new is worn through.
constexpr float WornFraction = 0.3f;
constexpr float MaxDirt = 0.16f;

// 0..63 for 20..200 C.
uint8_t TemperatureByte(float kelvin) {
    return DisplayByte((kelvin - OutsideTemperature) * 63.0f / 180.0f);
}

// Sum over the 16 segments in pairs: exact for 16 equal values (16 x the
// value), and no worse than a running sum otherwise.
template <typename Get>
float SumSegments(const TreadSegment (&tread)[SegmentCount], Get get) {
    float v[SegmentCount];
    for (int s = 0; s < SegmentCount; s++)
        v[s] = get(tread[s]);
    for (int width = SegmentCount / 2; width >= 1; width /= 2)
        for (int s = 0; s < width; s++)
            v[s] = v[s] + v[s + width];
    return v[0];
}

typedef float HeatLanes __attribute__((vector_size(16)));

// A tread segment is three runs of four floats: the first section and the
// second's thickness; the second's heats, the third's thickness and bulk
// heat; the third's skin heat, the sidewalls and the dirt.
static_assert(sizeof(TreadSegment) == 12 * sizeof(float) && offsetof(TreadSegment, sections) == 0 &&
              offsetof(TreadSegment, sidewallHeat) == 9 * sizeof(float) &&
              offsetof(TreadSegment, dirt) == 11 * sizeof(float));

// Run r of four consecutive segments, turned: out[k] holds float 4r + k of
// every segment, one a lane.
inline void LoadSegmentRun(const TreadSegment *segments, int r, HeatLanes out[4]) {
    __m128 a = _mm_loadu_ps(reinterpret_cast<const float *>(&segments[0]) + 4 * r);
    __m128 b = _mm_loadu_ps(reinterpret_cast<const float *>(&segments[1]) + 4 * r);
    __m128 c = _mm_loadu_ps(reinterpret_cast<const float *>(&segments[2]) + 4 * r);
    __m128 d = _mm_loadu_ps(reinterpret_cast<const float *>(&segments[3]) + 4 * r);
    _MM_TRANSPOSE4_PS(a, b, c, d);
    out[0] = a;
    out[1] = b;
    out[2] = c;
    out[3] = d;
}

// The other way round.
inline void StoreSegmentRun(TreadSegment *segments, int r, HeatLanes v0, HeatLanes v1, HeatLanes v2, HeatLanes v3) {
    __m128 a = v0;
    __m128 b = v1;
    __m128 c = v2;
    __m128 d = v3;
    _MM_TRANSPOSE4_PS(a, b, c, d);
    _mm_storeu_ps(reinterpret_cast<float *>(&segments[0]) + 4 * r, a);
    _mm_storeu_ps(reinterpret_cast<float *>(&segments[1]) + 4 * r, b);
    _mm_storeu_ps(reinterpret_cast<float *>(&segments[2]) + 4 * r, c);
    _mm_storeu_ps(reinterpret_cast<float *>(&segments[3]) + 4 * r, d);
}

// What the tread's heat step reads besides the segments.
struct TreadHeatStep {
    float a1;
    float airTemperature;
    float skinCapacity;
    float skinToBulk;
    float bulkToAir;
    float skinToOutside;
    float sidewallCapacity;
    float sidewallToAir;
    float sidewallToOutside;
};

// What it hands back: the air's heat with the flows added, and the sums.
struct TreadHeatSums {
    float airHeat;
    float bulk[3];
    float thickness[3];
    float sidewall[2];
    float dirt;
};

typedef float HeatLanes16 __attribute__((vector_size(64)));

typedef double HeatPairs8 __attribute__((vector_size(64)));

// Each 128-bit quarter of a, b, c, d turned as _MM_TRANSPOSE4_PS turns four
// rows: the same unpacks, quarter by quarter. (Written as shuffles: GCC 12's
// unpack intrinsics at this width start from an undefined register, which
// it then reports as read uninitialised.)
[[gnu::target("avx512f")]] inline void TransposeQuarters(__m512 &a, __m512 &b, __m512 &c, __m512 &d) {
    const HeatLanes16 va = a, vb = b, vc = c, vd = d;
    const HeatPairs8 t0 = reinterpret_cast<HeatPairs8>(
        __builtin_shufflevector(va, vb, 0, 16, 1, 17, 4, 20, 5, 21, 8, 24, 9, 25, 12, 28, 13, 29));
    const HeatPairs8 t1 = reinterpret_cast<HeatPairs8>(
        __builtin_shufflevector(va, vb, 2, 18, 3, 19, 6, 22, 7, 23, 10, 26, 11, 27, 14, 30, 15, 31));
    const HeatPairs8 t2 = reinterpret_cast<HeatPairs8>(
        __builtin_shufflevector(vc, vd, 0, 16, 1, 17, 4, 20, 5, 21, 8, 24, 9, 25, 12, 28, 13, 29));
    const HeatPairs8 t3 = reinterpret_cast<HeatPairs8>(
        __builtin_shufflevector(vc, vd, 2, 18, 3, 19, 6, 22, 7, 23, 10, 26, 11, 27, 14, 30, 15, 31));
    a = reinterpret_cast<__m512>(__builtin_shufflevector(t0, t2, 0, 8, 2, 10, 4, 12, 6, 14));
    b = reinterpret_cast<__m512>(__builtin_shufflevector(t0, t2, 1, 9, 3, 11, 5, 13, 7, 15));
    c = reinterpret_cast<__m512>(__builtin_shufflevector(t1, t3, 0, 8, 2, 10, 4, 12, 6, 14));
    d = reinterpret_cast<__m512>(__builtin_shufflevector(t1, t3, 1, 9, 3, 11, 5, 13, 7, 15));
}

// Run r of all 16 segments, turned: out[k] holds float 4r + k of every
// segment, segment s in lane s (quarter q holds segments 4q..4q+3).
[[gnu::target("avx512f")]] inline void LoadSegmentRun16(const TreadSegment *segments, int r, HeatLanes16 out[4]) {
    __m512 v[4];
    for (int j = 0; j < 4; j++) {
        const float *at = reinterpret_cast<const float *>(&segments[j]) + 4 * r;
        __m512 x = _mm512_castps128_ps512(_mm_loadu_ps(at));
        x = _mm512_insertf32x4(x, _mm_loadu_ps(at + 4 * 12), 1);
        x = _mm512_insertf32x4(x, _mm_loadu_ps(at + 8 * 12), 2);
        x = _mm512_insertf32x4(x, _mm_loadu_ps(at + 12 * 12), 3);
        v[j] = x;
    }
    TransposeQuarters(v[0], v[1], v[2], v[3]);
    for (int k = 0; k < 4; k++)
        out[k] = v[k];
}

// The other way round.
[[gnu::target("avx512f")]] inline void StoreSegmentRun16(TreadSegment *segments, int r, HeatLanes16 v0, HeatLanes16 v1,
                                                         HeatLanes16 v2, HeatLanes16 v3) {
    __m512 v[4] = {v0, v1, v2, v3};
    TransposeQuarters(v[0], v[1], v[2], v[3]);
    for (int j = 0; j < 4; j++) {
        float *at = reinterpret_cast<float *>(&segments[j]) + 4 * r;
        const __m128 none = _mm_setzero_ps();
        _mm_storeu_ps(at, _mm512_mask_extractf32x4_ps(none, 0xf, v[j], 0));
        _mm_storeu_ps(at + 4 * 12, _mm512_mask_extractf32x4_ps(none, 0xf, v[j], 1));
        _mm_storeu_ps(at + 8 * 12, _mm512_mask_extractf32x4_ps(none, 0xf, v[j], 2));
        _mm_storeu_ps(at + 12 * 12, _mm512_mask_extractf32x4_ps(none, 0xf, v[j], 3));
    }
}

// The 16 segments' step at once, one a lane, each with the operations of
// the one-by-one loop in its order; the sums then take the lanes' terms in
// segment order, as the loop does. With `airTerms` the air's heat flows are
// left there instead (row t: segment s's t-th flow in the loop's order, in
// lane s) for the caller to add, and out.airHeat is not touched.
[[gnu::target("avx512f")]] void StepTreadHeat16(TreadSegment *tread, const TreadHeatStep &k, TreadHeatSums &out,
                                                float (*airTerms)[SegmentCount]) {
    HeatLanes16 r0[4];
    HeatLanes16 r1[4];
    HeatLanes16 r2[4];
    LoadSegmentRun16(tread, 0, r0);
    LoadSegmentRun16(tread, 1, r1);
    LoadSegmentRun16(tread, 2, r2);
    const HeatLanes16 thickness[3] = {r0[0], r0[3], r1[2]};
    HeatLanes16 bulkHeat[3] = {r0[1], r1[0], r1[3]};
    HeatLanes16 skinHeat[3] = {r0[2], r1[1], r2[0]};
    HeatLanes16 wallHeat[2] = {r2[1], r2[2]};
    HeatLanes16 bulk[3];
    HeatLanes16 airFlow[3];
    for (int i = 0; i < 3; i++) {
        bulk[i] = bulkHeat[i] / (thickness[i] * k.a1 * RubberHeat * RubberDensity);
        const HeatLanes16 skin = skinHeat[i] / k.skinCapacity;
        const HeatLanes16 skinFlow = (skin - bulk[i]) * k.skinToBulk;
        airFlow[i] = (bulk[i] - k.airTemperature) * k.bulkToAir;
        skinHeat[i] += (OutsideTemperature - skin) * k.skinToOutside - skinFlow;
        bulkHeat[i] += skinFlow - airFlow[i];
    }
    HeatLanes16 wall[2];
    HeatLanes16 wallFlow[2];
    for (int j = 0; j < 2; j++) {
        wall[j] = wallHeat[j] / k.sidewallCapacity;
        wallFlow[j] = (wall[j] - k.airTemperature) * k.sidewallToAir;
        wallHeat[j] += (OutsideTemperature - wall[j]) * k.sidewallToOutside - wallFlow[j];
    }
    StoreSegmentRun16(tread, 0, thickness[0], bulkHeat[0], skinHeat[0], thickness[1]);
    StoreSegmentRun16(tread, 1, bulkHeat[1], skinHeat[1], thickness[2], bulkHeat[2]);
    StoreSegmentRun16(tread, 2, skinHeat[2], wallHeat[0], wallHeat[1], r2[3]);
    // Turned, each segment's terms side by side: the bulk temperatures and
    // the dirt, the thicknesses and the first sidewall (quarter q of term row
    // l: segment 4q + l).
    __m512 b[4] = {bulk[0], bulk[1], bulk[2], r2[3]};
    __m512 t[4] = {thickness[0], thickness[1], thickness[2], wall[0]};
    TransposeQuarters(b[0], b[1], b[2], b[3]);
    TransposeQuarters(t[0], t[1], t[2], t[3]);
    alignas(64) float bulkTerms[4][16];
    alignas(64) float thicknessTerms[4][16];
    alignas(64) float secondWallTerms[16];
    for (int l = 0; l < 4; l++) {
        _mm512_store_ps(bulkTerms[l], b[l]);
        _mm512_store_ps(thicknessTerms[l], t[l]);
    }
    _mm512_store_ps(secondWallTerms, wall[1]);
    // Segment by segment, as the loop adds.
    HeatLanes bulkAndDirt = {0.0f, 0.0f, 0.0f, 0.0f};
    HeatLanes thicknessAndWall = {0.0f, 0.0f, 0.0f, 0.0f};
    float secondWall = 0.0f;
    for (int s = 0; s < SegmentCount; s++) {
        const int l = s & 3;
        const int at = s & ~3;
        bulkAndDirt += _mm_load_ps(&bulkTerms[l][at]);
        thicknessAndWall += _mm_load_ps(&thicknessTerms[l][at]);
        secondWall += secondWallTerms[s];
    }
    const HeatLanes16 flows[5] = {airFlow[0], airFlow[1], airFlow[2], wallFlow[0], wallFlow[1]};
    if (airTerms != nullptr) {
        for (int j = 0; j < 5; j++)
            _mm512_storeu_ps(airTerms[j], flows[j]);
    } else {
        // The air's flows, turned likewise (quarter q of row l: segment
        // 4q + l's first four flows), the second sidewall's as they are.
        __m512 f[4] = {flows[0], flows[1], flows[2], flows[3]};
        TransposeQuarters(f[0], f[1], f[2], f[3]);
        alignas(64) float flowTerms[4][16];
        alignas(64) float secondFlow[16];
        for (int l = 0; l < 4; l++)
            _mm512_store_ps(flowTerms[l], f[l]);
        _mm512_store_ps(secondFlow, flows[4]);
        float air = out.airHeat;
        for (int s = 0; s < SegmentCount; s++) {
            const int l = s & 3;
            const int at = s & ~3;
            for (int j = 0; j < 4; j++)
                air += flowTerms[l][at + j];
            air += secondFlow[s];
        }
        out.airHeat = air;
    }
    for (int i = 0; i < 3; i++) {
        out.bulk[i] = bulkAndDirt[i];
        out.thickness[i] = thicknessAndWall[i];
    }
    out.dirt = bulkAndDirt[3];
    out.sidewall[0] = thicknessAndWall[3];
    out.sidewall[1] = secondWall;
}

// The air's flow terms of up to four wheels (terms[w], as StepTreadHeat16
// leaves them) added to their air heats side by side, one wheel a lane: each
// lane takes its wheel's terms in the loop's order.
[[gnu::target("avx512f")]] void AddAirTerms4(const float (*const terms[4])[SegmentCount], float airHeat[4]) {
    // Turned per flow: quarter q of row l holds segment 4q + l's flow of
    // each wheel.
    alignas(64) float rows[5][4][16];
    for (int j = 0; j < 5; j++) {
        __m512 v[4];
        for (int w = 0; w < 4; w++)
            v[w] = _mm512_loadu_ps(terms[w][j]);
        TransposeQuarters(v[0], v[1], v[2], v[3]);
        for (int l = 0; l < 4; l++)
            _mm512_store_ps(rows[j][l], v[l]);
    }
    HeatLanes air = _mm_loadu_ps(airHeat);
    for (int s = 0; s < SegmentCount; s++) {
        const int l = s & 3;
        const int at = s & ~3;
        for (int j = 0; j < 5; j++)
            air += _mm_load_ps(&rows[j][l][at]);
    }
    _mm_storeu_ps(airHeat, air);
}

bool HeatInSixteenLanes() {
    static const bool avx512 = __builtin_cpu_supports("avx512f");
    return avx512;
}

}  // namespace

bool WheelHeatInLanes = true;
bool WheelHeatInSixteenLanes = true;

void WheelProbe::Clear() {
    *this = WheelProbe{};  // every value 0, no surface, no body
}

CarWheel::CarWheel() {
    // Every field has a value before the model set-up writes its own; the
    // state record and checksums later read whole wheels.
    std::memset(static_cast<void *>(this), 0, sizeof(*this));
    tyreProbe.Clear();
    sideProbe.Clear();
    Zero3(restPosition);
    SetDefaults();
    ClearDamage();
}

void CarWheel::SetDefaults() {
    peakSlip = 1.0f;
    peakSlipShown = 1.0f;
    pressure = WheelStepConstants::Atmosphere;
    Zero3(sectionLoad);
    std::memset(temperatureBytes, 0, sizeof(temperatureBytes));
    temperatureSpare = 0;
    std::memset(treadBytes, 0, sizeof(treadBytes));
    dirtByte = 0;
    frictionLimit = 0.0f;
    bumpSurface = 0;
    bumpBlend = 0;
    bumpHeight = 0;
    surfaceType = 0;
    smokeCounter = 0;
    steerAngle = 0.0f;
    skidSegment = -1;
    rotation = WheelStepConstants::Pi;
    angularVelocity = 0.0f;
    rotationStep = 0.0f;
    compression = 0.0f;
    compressionSpeed = 0.0f;
    antiRollForce = 0.0f;
    torque = 0.0f;
    Zero3(contactForce);
    Zero3(rollDirection);
    Zero3(lastReferencePoint);
    Zero3(contactPoint);
    Zero3(deflection);
    Zero3(dragAnchor);
    slip = 0.0f;
    slipShown = 0.0f;
    normalForce = 0.0f;
    contactWidth = 0.0f;
    patchLength = 0.0f;
    frictionRatio = 0.0f;
    tyreDeflection = 0.0f;
    camberSine = 0.0f;
    longDeflection = 0.0f;
    latDeflection = 0.0f;
    friction = 0.0f;
    inContact = 0;
    tyreHit = 0;
    sideInContact = 0;
    sideHit = 0;
    tyreProbe.Clear();
    sideProbe.Clear();
    Zero3(sideAnchor);
    sideDepth = 0.0f;
}

void CarWheel::ClearDamage() {
    travelDamage = 0.0f;
    upperArmDamage = 0.0f;
    lowerArmDamage = 0.0f;
    damageSpare = 0.0f;
    springState = 0;
    upperArmState = 0;
    lowerArmState = 0;
    toeState = 0;
    flat = 0;
    for (int k = 0; k < 3; k++)
        position[k] = restPosition[k];
}

void CarWheel::ReadRestPosition(DataStream &stream) {
    for (int k = 0; k < 3; k++)
        restPosition[k] = stream.ReadFloat();
}

void CarWheel::SetUp(const RimData &axle, bool remote) {
    flat = 0;

    int type = axle.tyreType;
    if (type < 0)
        type = 0;
    if (type >= TyreTypeCount)
        type = TyreTypeCount - 1;
    float t0 = TyreTypeTable[type].optimalTemperature - 20.0f + CelsiusToKelvin;
    if (!(t0 >= OutsideTemperature))
        t0 = OutsideTemperature;

    const uint8_t level = TemperatureByte(t0);
    std::memset(temperatureBytes, level, sizeof(temperatureBytes));
    temperatureSpare = level;
    std::memset(treadBytes, 7, sizeof(treadBytes));
    dirtByte = 0;

    rimHeat = 1000.0f * axle.rimVolume * 2700.0f * t0;
    airHeat = AirHeat * airMass * t0;

    const float r = axle.outerRadius;
    const float a1 = axle.treadSectionArea;
    const float a2 = axle.sidewallArea;
    const int count = remote ? 1 : SegmentCount;
    for (int s = 0; s < count; s++) {
        TreadSegment &segment = tread[s];
        for (TreadSection &section : segment.sections) {
            section.thickness = NewTread * r;
            section.bulkHeat = RubberDensity * a1 * section.thickness * RubberHeat * t0;
            section.skinHeat = SkinDepth * r * a1 * RubberDensity * RubberHeat * t0;
        }
        for (float &heat : segment.sidewallHeat)
            heat = SidewallDepth * r * a2 * RubberDensity * RubberHeat * t0;
        segment.dirt = 0.0f;
    }
}

void CarWheel::BreakSuspension() {
    springState = 3;
    springRate = 0.0f;
    bumpDamping = 0.0f;
    reboundDamping = 0.0f;
}

bool CarWheel::IsWorn(int percent) const {
    if (percent < 0)
        percent = 0;
    if (percent > 100)
        percent = 100;
    const int32_t limit = RoundToInt(static_cast<float>(100 - percent) * 0.07f);
    for (const uint8_t level : treadBytes)
        if (level <= limit)
            return true;
    return flat != 0;
}

void CarWheel::ExpandTreadSegments() {
    TreadSegment &first = tread[0];
    for (TreadSection &section : first.sections) {
        section.bulkHeat /= 16.0f;
        section.skinHeat /= 16.0f;
    }
    for (float &heat : first.sidewallHeat)
        heat /= 16.0f;
    for (int s = 1; s < SegmentCount; s++)
        tread[s] = first;
}

void CarWheel::CollapseTreadSegments() {
    // Segment 0 stands for the whole tread from now on. It takes the heat of
    // every segment, not 16 times its own, so that the tyre neither gains nor
    // loses heat when the car changes hands; its temperature is then the mean
    // of the tread's. Thickness and dirt become their means.
    TreadSegment whole;
    for (int i = 0; i < 3; i++) {
        whole.sections[i].thickness =
            SumSegments(tread, [i](const TreadSegment &g) { return g.sections[i].thickness; }) / 16.0f;
        whole.sections[i].bulkHeat = SumSegments(tread, [i](const TreadSegment &g) { return g.sections[i].bulkHeat; });
        whole.sections[i].skinHeat = SumSegments(tread, [i](const TreadSegment &g) { return g.sections[i].skinHeat; });
    }
    for (int k = 0; k < 2; k++)
        whole.sidewallHeat[k] = SumSegments(tread, [k](const TreadSegment &g) { return g.sidewallHeat[k]; });
    whole.dirt = SumSegments(tread, [](const TreadSegment &g) { return g.dirt; }) / 16.0f;
    tread[0] = whole;
}

namespace {

// A wheel's values for the heat step besides the tread's.
struct WheelHeatStart {
    TreadHeatStep k;
    float pressureRatio;
    float rimTemperature;
};

// The step's values; false for a wheel whose tyre sizes are not set up: it
// has no heat capacities, and every temperature would be a division by zero.
bool BeginWheelHeat(const CarWheel &wheel, const RimData &axle, float dt, float convection, WheelHeatStart &h) {
    const float r = axle.outerRadius;
    const float a1 = axle.treadSectionArea;
    const float a2 = axle.sidewallArea;
    if (!(r > 0.0f && a1 > 0.0f && a2 > 0.0f && axle.rimVolume > 0.0f && wheel.airMass > 0.0f))
        return false;

    // The air temperature of the whole step is the one it starts with.
    const float airTemperature = wheel.airHeat / (AirHeat * wheel.airMass);
    const float pressureRatio = (WheelStepConstants::Atmosphere + wheel.pressure) / WheelStepConstants::Atmosphere;
    h.pressureRatio = pressureRatio;
    h.rimTemperature = wheel.rimHeat / (1000.0f * axle.rimVolume * 2700.0f);

    // Conductances, J/K per step.
    TreadHeatStep &k = h.k;
    k.a1 = a1;
    k.airTemperature = airTemperature;
    k.skinToOutside = dt * a1 * 10.0f * convection;
    k.bulkToAir = dt * a1 * 10.0f * pressureRatio;
    k.skinToBulk = a1 / (SkinDepth * r) * dt * 0.15f;
    k.sidewallToOutside = dt * a2 * 10.0f * convection;
    k.sidewallToAir = dt * a2 * 10.0f * pressureRatio;

    k.skinCapacity = SkinDepth * r * a1 * RubberHeat * RubberDensity;
    k.sidewallCapacity = SidewallDepth * r * a2 * RubberHeat * RubberDensity;
    return true;
}

// The tread's step of `count` segments (1 or 16) by the loop or four at a
// time in lanes; the air's flows added to sums.airHeat.
void StepTread(TreadSegment *tread, int count, const TreadHeatStep &k, TreadHeatSums &sums) {
    const float a1 = k.a1;
    const float airTemperature = k.airTemperature;
    const float skinCapacity = k.skinCapacity;
    const float skinToBulk = k.skinToBulk;
    const float bulkToAir = k.bulkToAir;
    const float skinToOutside = k.skinToOutside;
    const float sidewallCapacity = k.sidewallCapacity;
    const float sidewallToAir = k.sidewallToAir;
    const float sidewallToOutside = k.sidewallToOutside;
    float airHeat = sums.airHeat;
    float bulkSum[3] = {0.0f, 0.0f, 0.0f};
    float thicknessSum[3] = {0.0f, 0.0f, 0.0f};
    float sidewallSum[2] = {0.0f, 0.0f};
    float dirtSum = 0.0f;
    if (count == SegmentCount && WheelHeatInLanes) {
        // Four segments at once, one a lane, each with the operations of the
        // loop below in the same order; the sums then take the lanes' terms
        // in segment order, as the loop does.
        HeatLanes bulkAndDirt = {0.0f, 0.0f, 0.0f, 0.0f};
        HeatLanes thicknessAndWall = {0.0f, 0.0f, 0.0f, 0.0f};
        float secondWall = 0.0f;
        for (int s = 0; s < count; s += 4) {
            TreadSegment *four = &tread[s];
            HeatLanes r0[4];
            HeatLanes r1[4];
            HeatLanes r2[4];
            LoadSegmentRun(four, 0, r0);
            LoadSegmentRun(four, 1, r1);
            LoadSegmentRun(four, 2, r2);
            const HeatLanes thickness[3] = {r0[0], r0[3], r1[2]};
            HeatLanes bulkHeat[3] = {r0[1], r1[0], r1[3]};
            HeatLanes skinHeat[3] = {r0[2], r1[1], r2[0]};
            HeatLanes wallHeat[2] = {r2[1], r2[2]};
            HeatLanes bulk[3];
            HeatLanes airFlow[3];
            for (int i = 0; i < 3; i++) {
                bulk[i] = bulkHeat[i] / (thickness[i] * a1 * RubberHeat * RubberDensity);
                const HeatLanes skin = skinHeat[i] / skinCapacity;
                const HeatLanes skinFlow = (skin - bulk[i]) * skinToBulk;
                airFlow[i] = (bulk[i] - airTemperature) * bulkToAir;
                skinHeat[i] += (OutsideTemperature - skin) * skinToOutside - skinFlow;
                bulkHeat[i] += skinFlow - airFlow[i];
            }
            HeatLanes wall[2];
            HeatLanes wallFlow[2];
            for (int k = 0; k < 2; k++) {
                wall[k] = wallHeat[k] / sidewallCapacity;
                wallFlow[k] = (wall[k] - airTemperature) * sidewallToAir;
                wallHeat[k] += (OutsideTemperature - wall[k]) * sidewallToOutside - wallFlow[k];
            }
            StoreSegmentRun(four, 0, thickness[0], bulkHeat[0], skinHeat[0], thickness[1]);
            StoreSegmentRun(four, 1, bulkHeat[1], skinHeat[1], thickness[2], bulkHeat[2]);
            StoreSegmentRun(four, 2, skinHeat[2], wallHeat[0], wallHeat[1], r2[3]);
            // Turned, each segment's terms side by side: the bulk
            // temperatures and the dirt, the thicknesses and the first
            // sidewall, the air's heat flows. Eight of the sums then take
            // one segment's terms in one lane operation, segment by segment,
            // each lane adding in the loop's order.
            __m128 b0 = bulk[0], b1 = bulk[1], b2 = bulk[2], b3 = r2[3];
            __m128 t0 = thickness[0], t1 = thickness[1], t2 = thickness[2], t3 = wall[0];
            __m128 f0 = airFlow[0], f1 = airFlow[1], f2 = airFlow[2], f3 = wallFlow[0];
            _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
            _MM_TRANSPOSE4_PS(t0, t1, t2, t3);
            _MM_TRANSPOSE4_PS(f0, f1, f2, f3);
            const HeatLanes bulkTerms[4] = {b0, b1, b2, b3};
            const HeatLanes thicknessTerms[4] = {t0, t1, t2, t3};
            const HeatLanes flowTerms[4] = {f0, f1, f2, f3};
            for (int l = 0; l < 4; l++) {
                bulkAndDirt += bulkTerms[l];
                thicknessAndWall += thicknessTerms[l];
                for (int j = 0; j < 4; j++)
                    airHeat += flowTerms[l][j];
                airHeat += wallFlow[1][l];
                secondWall += wall[1][l];
            }
        }
        for (int i = 0; i < 3; i++) {
            bulkSum[i] = bulkAndDirt[i];
            thicknessSum[i] = thicknessAndWall[i];
        }
        dirtSum = bulkAndDirt[3];
        sidewallSum[0] = thicknessAndWall[3];
        sidewallSum[1] = secondWall;
    } else {
        for (int s = 0; s < count; s++) {
            TreadSegment &segment = tread[s];
            for (int i = 0; i < 3; i++) {
                TreadSection &section = segment.sections[i];
                const float bulk = section.bulkHeat / (section.thickness * a1 * RubberHeat * RubberDensity);
                const float skin = section.skinHeat / skinCapacity;
                const float skinFlow = (skin - bulk) * skinToBulk;
                const float airFlow = (bulk - airTemperature) * bulkToAir;
                section.skinHeat += (OutsideTemperature - skin) * skinToOutside - skinFlow;
                section.bulkHeat += skinFlow - airFlow;
                airHeat += airFlow;
                bulkSum[i] += bulk;
                thicknessSum[i] += section.thickness;
            }
            for (int k = 0; k < 2; k++) {
                const float wall = segment.sidewallHeat[k] / sidewallCapacity;
                const float airFlow = (wall - airTemperature) * sidewallToAir;
                segment.sidewallHeat[k] += (OutsideTemperature - wall) * sidewallToOutside - airFlow;
                airHeat += airFlow;
                sidewallSum[k] += wall;
            }
            dirtSum += segment.dirt;
        }
    }

    sums.airHeat = airHeat;
    for (int i = 0; i < 3; i++) {
        sums.bulk[i] = bulkSum[i];
        sums.thickness[i] = thicknessSum[i];
    }
    sums.sidewall[0] = sidewallSum[0];
    sums.sidewall[1] = sidewallSum[1];
    sums.dirt = dirtSum;
}

// The wheel's displayed temperatures, wear, dirt and burst from the tread's
// sums, then the rim's exchange with the air and the outside.
void EndWheelHeat(CarWheel &wheel, const RimData &axle, float dt, float convection, int count,
                  const WheelHeatStart &h, const TreadHeatSums &sums) {
    const float r = axle.outerRadius;
    const float airTemperature = h.k.airTemperature;
    const float rimTemperature = h.rimTemperature;
    const float n = static_cast<float>(count);
    const float newTread = NewTread * r;
    const float wornTread = WornFraction * NewTread * r;
    for (int i = 0; i < 3; i++) {
        const float bulk = sums.bulk[i] / n;
        if (bulk >= BurstTemperature)
            wheel.flat = 1;
        wheel.temperatureBytes[i] = TemperatureByte(bulk);
        wheel.treadBytes[i] = DisplayByte((sums.thickness[i] / n - wornTread) * 7.0f / (newTread - wornTread));
    }
    wheel.temperatureBytes[3] = TemperatureByte(airTemperature);
    wheel.temperatureBytes[4] = TemperatureByte(sums.sidewall[0] / n);
    wheel.temperatureBytes[5] = TemperatureByte(sums.sidewall[1] / n);
    wheel.temperatureBytes[6] = TemperatureByte(rimTemperature);
    wheel.dirtByte = DisplayByte(sums.dirt / n * 7.0f / MaxDirt);

    const float rimConductance = axle.rimWidth * axle.rimRadius * (2.0f * WheelStepConstants::Pi) * dt * 10.0f;
    const float rimToAir = rimConductance * h.pressureRatio * (rimTemperature - airTemperature);
    wheel.rimHeat += rimConductance * convection * 0.1f * (OutsideTemperature - rimTemperature) - rimToAir;
    wheel.airHeat += rimToAir;
}

bool SixteenLanes() {
    return WheelHeatInLanes && WheelHeatInSixteenLanes && HeatInSixteenLanes();
}

}  // namespace

void CarWheel::UpdateTemperatures(const RimData &axle, float dt, float convection, bool remote) {
    WheelHeatStart h;
    if (!BeginWheelHeat(*this, axle, dt, convection, h))
        return;
    const int count = remote ? 1 : SegmentCount;
    TreadHeatSums sums;
    sums.airHeat = airHeat;
    if (count == SegmentCount && SixteenLanes())
        StepTreadHeat16(tread, h.k, sums, nullptr);
    else
        StepTread(tread, count, h.k, sums);
    airHeat = sums.airHeat;
    EndWheelHeat(*this, axle, dt, convection, count, h, sums);
}

void UpdateWheelTemperatures(CarWheel *wheels, int count, const RimData axles[2], float dt, float convection,
                             bool remote) {
    if (remote || count > 4 || !SixteenLanes()) {
        for (int i = 0; i < count; i++)
            wheels[i].UpdateTemperatures(axles[wheels[i].axleIndex & 1], dt, convection, remote);
        return;
    }
    // Each wheel's tread in 16 lanes, then the wheels' air sums side by side
    // (a lane without a wheel adds zeros), then each wheel's end.
    WheelHeatStart h[4];
    TreadHeatSums sums[4];
    bool heated[4] = {false, false, false, false};
    alignas(64) float terms[4][5][SegmentCount] = {};
    float air[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < count; i++) {
        CarWheel &wheel = wheels[i];
        heated[i] = BeginWheelHeat(wheel, axles[wheel.axleIndex & 1], dt, convection, h[i]);
        if (!heated[i])
            continue;
        StepTreadHeat16(wheel.tread, h[i].k, sums[i], terms[i]);
        air[i] = wheel.airHeat;
    }
    const float(*const rows[4])[SegmentCount] = {terms[0], terms[1], terms[2], terms[3]};
    AddAirTerms4(rows, air);
    for (int i = 0; i < count; i++) {
        if (!heated[i])
            continue;
        CarWheel &wheel = wheels[i];
        wheel.airHeat = air[i];
        EndWheelHeat(wheel, axles[wheel.axleIndex & 1], dt, convection, SegmentCount, h[i], sums[i]);
    }
}
