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

}  // namespace

bool WheelHeatInLanes = true;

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

void CarWheel::UpdateTemperatures(const RimData &axle, float dt, float convection, bool remote) {
    const float r = axle.outerRadius;
    const float a1 = axle.treadSectionArea;
    const float a2 = axle.sidewallArea;
    // A wheel whose tyre sizes are not set up has no heat capacities: every
    // temperature would be a division by zero.
    if (!(r > 0.0f && a1 > 0.0f && a2 > 0.0f && axle.rimVolume > 0.0f && airMass > 0.0f))
        return;
    const int count = remote ? 1 : SegmentCount;

    // The air temperature of the whole step is the one it starts with.
    const float airTemperature = airHeat / (AirHeat * airMass);
    const float pressureRatio = (WheelStepConstants::Atmosphere + pressure) / WheelStepConstants::Atmosphere;
    const float rimTemperature = rimHeat / (1000.0f * axle.rimVolume * 2700.0f);

    // Conductances, J/K per step.
    const float skinToOutside = dt * a1 * 10.0f * convection;
    const float bulkToAir = dt * a1 * 10.0f * pressureRatio;
    const float skinToBulk = a1 / (SkinDepth * r) * dt * 0.15f;
    const float sidewallToOutside = dt * a2 * 10.0f * convection;
    const float sidewallToAir = dt * a2 * 10.0f * pressureRatio;

    const float skinCapacity = SkinDepth * r * a1 * RubberHeat * RubberDensity;
    const float sidewallCapacity = SidewallDepth * r * a2 * RubberHeat * RubberDensity;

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

    const float n = static_cast<float>(count);
    const float newTread = NewTread * r;
    const float wornTread = WornFraction * NewTread * r;
    for (int i = 0; i < 3; i++) {
        const float bulk = bulkSum[i] / n;
        if (bulk >= BurstTemperature)
            flat = 1;
        temperatureBytes[i] = TemperatureByte(bulk);
        treadBytes[i] = DisplayByte((thicknessSum[i] / n - wornTread) * 7.0f / (newTread - wornTread));
    }
    temperatureBytes[3] = TemperatureByte(airTemperature);
    temperatureBytes[4] = TemperatureByte(sidewallSum[0] / n);
    temperatureBytes[5] = TemperatureByte(sidewallSum[1] / n);
    temperatureBytes[6] = TemperatureByte(rimTemperature);
    dirtByte = DisplayByte(dirtSum / n * 7.0f / MaxDirt);

    const float rimConductance = axle.rimWidth * axle.rimRadius * (2.0f * WheelStepConstants::Pi) * dt * 10.0f;
    const float rimToAir = rimConductance * pressureRatio * (rimTemperature - airTemperature);
    rimHeat += rimConductance * convection * 0.1f * (OutsideTemperature - rimTemperature) - rimToAir;
    airHeat += rimToAir;
}
