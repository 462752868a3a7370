#pragma once
// Several tyre contacts stepped at once, one contact per SIMD lane.
//
// StepContactLanes does in every lane exactly the float operations of the
// scalar StepTyreContact, in the same order; its branches become masks (both
// sides computed, one chosen per lane). IEEE single +, -, *, / and sqrt round
// exactly per lane as they do in the scalar instructions, and
// -ffp-contract=off keeps products and sums apart in vector code too, so
// every lane's results are the scalar results bit for bit. Never build this
// with FMA or -ffast-math. A lane whose side of a branch was not chosen may
// compute an infinity or a NaN there; it is thrown away (nothing traps).
//
// The lanes are GCC vector extensions, which Clang also compiles. The car
// step uses 4 lanes (SSE2, the build's baseline): the wheels of one car, one
// wheel a lane. The template is also instantiated for 8 lanes by a function
// built for AVX2 (the lane check does): every helper that takes or returns
// vectors by value is always inlined for that reason, as a call between a
// function built with AVX and one without would pass 32-byte vectors in
// different ways.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "vehicle/car_wheel.h"
#include "vehicle/lane_types.h"
#include "vehicle/rim_data.h"
#include "vehicle/surface_table.h"
#include "vehicle/tyre_contact.h"
#include "vehicle/tyre_curves.h"
#include "vehicle/tyre_type_table.h"

// Before a loop of a fixed count over components or lanes: unrolled early,
// before the compiler replaces the lane records' fields by registers. A
// loop it keeps rolled until later indexes its records' arrays by a
// counter, and those records then live on the stack, every field stored and
// loaded again: the eight-lane wheel pass has some 17 to 24 % fewer stack
// moves unrolled. Only the code's layout changes, not its operations.
#define KZV_UNROLLED _Pragma("GCC unroll 16")

// The vector square root, in place: a reference keeps the 8-lane form free of
// the by-value AVX argument that a caller without AVX may not pass. Only the
// function stepping 8 lanes is built for AVX2; it inlines the lane template
// and this with it.
inline void LaneSqrtInPlace(FloatLanes4 &v) { v = _mm_sqrt_ps(v); }
[[gnu::target("avx")]] inline void LaneSqrtInPlace(FloatLanes8 &v) { v = _mm256_sqrt_ps(v); }
template <class F> [[gnu::always_inline]] inline F LaneSqrt(F v)
{
    LaneSqrtInPlace(v);
    return v;
}

// Masks are all-ones or all-zeros lanes of I, for float lanes and integer
// lanes alike. Every blend of the lane templates goes through LanePick
// (sixteen lanes: LanePick16, lane_types.h).
template <class V> struct LaneMask {
    using type = typename LaneTraits<V>::I;
};
template <> struct LaneMask<IntLanes4> {
    using type = IntLanes4;
};
template <> struct LaneMask<IntLanes8> {
    using type = IntLanes8;
};
template <> struct LaneMask<IntLanes16> {
    using type = IntLanes16;
};
template <class V> [[gnu::always_inline]] inline V LanePick(typename LaneMask<V>::type mask, V yes, V no)
{
    if constexpr (sizeof(V) == 64)
        return LanePick16(mask, yes, no);
    else
        return mask ? yes : no;
}

// A vector's bits as the other lane type, and the conversions (truncating
// to integers; integers exactly to floats where they fit).
template <class F> [[gnu::always_inline]] inline typename LaneTraits<F>::I LaneAsInt(F v)
{
    if constexpr (LaneTraits<F>::Count == 16)
        return LaneAsInt16(v);
    else
        return reinterpret_cast<typename LaneTraits<F>::I>(v);
}
template <class F> [[gnu::always_inline]] inline F LaneAsFloat(typename LaneTraits<F>::I v)
{
    if constexpr (LaneTraits<F>::Count == 16)
        return LaneAsFloat16(v);
    else
        return reinterpret_cast<F>(v);
}
template <class F> [[gnu::always_inline]] inline typename LaneTraits<F>::I LaneToInt(F v)
{
    if constexpr (LaneTraits<F>::Count == 16)
        return LaneToInt16(v);
    else
        return __builtin_convertvector(v, typename LaneTraits<F>::I);
}
template <class F> [[gnu::always_inline]] inline F LaneToFloat(typename LaneTraits<F>::I v)
{
    if constexpr (LaneTraits<F>::Count == 16)
        return LaneToFloat16(v);
    else
        return __builtin_convertvector(v, F);
}

// std::min and std::max as written: the second operand only where the
// comparison holds, so not-a-number and signed zeros come out as in the
// scalar code.
template <class F> [[gnu::always_inline]] inline F LaneMax(F a, F b) { return LanePick<F>(a < b, b, a); }
template <class F> [[gnu::always_inline]] inline F LaneMin(F a, F b) { return LanePick<F>(b < a, b, a); }

template <class F> [[gnu::always_inline]] inline F LaneAbs(F v)
{
    return LaneAsFloat<F>(LaneAsInt(v) & 0x7fffffff);
}

// One group of contacts, structure of arrays: each field holds one lane per
// contact. The surface and tyre type are looked up when the group is filled.
// Aligned to the vector size by hand: without AVX in the build flags the
// compiler gives 32-byte vectors the 16-byte alignment of the widest register
// it knows, while the AVX2 function loads them as aligned to 32.
template <class F> struct alignas(sizeof(F)) ContactLanes {
    using I = typename LaneTraits<F>::I;
    static constexpr int Count = LaneTraits<F>::Count;

    // Input.
    F normal[3];
    F rollDirection[3];
    F lateralDirection[3];
    F referencePoint[3];
    F camberSine;
    F halfWidth;
    F sidewallHeight;
    F stiffness;
    F rolled;
    F dirtFactor;
    F grip;
    F dt;
    F invDt;
    I full;
    I remote;
    // Surface: loose, the most dirt it leaves.
    I loose;
    F mostDirt;
    // Axle and tyre type.
    F outerRadius;
    F treadWidth;
    F treadSectionArea;
    F crownRadius;
    F tyreValue1;
    F tyreValue2;
    F optimalTemperature;
    F heating;
    F wear;
    // Wheel.
    F tyreDeflection;
    F flat;   // 0 or 1
    F sectionLoad[3];
    F longDeflection;
    F latDeflection;
    F rotationStep;
    F torque;
    F pressure;
    F normalForce;
    F unsprungMass;
    F lastReferencePoint[3];
    F deflection[3];
    F frictionLimit;
    F peakSlip;
    F peakSlipShown;
    F slipShown;
    F slip;
    F patchLength;
    F friction;
    F frictionRatio;
    F contactForce[3];
    F contactPoint[3];
    // The segment under the contact.
    F thickness[3];
    F bulkHeat[3];
    F skinHeat[3];
    F sidewallHeat[2];
    F dirt;
};

static_assert(alignof(ContactLanes<FloatLanes8>) == 32);

// Fills lane l with one contact: the input, the axle's and tyre type's
// values, and the wheel fields the contact reads, the segment under the
// contact among them. Fields the contact writes before reading are left.
template <class F>
inline void FillContactLane(ContactLanes<F> &s, int l, const CarWheel &wheel, const RimData &axle,
                            const TyreContactInput &in)
{
    KZV_UNROLLED
    for (int k = 0; k < 3; k++) {
        s.normal[k][l] = in.normal[k];
        s.rollDirection[k][l] = in.rollDirection[k];
        s.lateralDirection[k][l] = in.lateralDirection[k];
        s.referencePoint[k][l] = in.referencePoint[k];
    }
    s.camberSine[l] = in.camberSine;
    s.halfWidth[l] = in.halfWidth;
    s.sidewallHeight[l] = in.sidewallHeight;
    s.stiffness[l] = in.stiffness;
    s.rolled[l] = in.rolled;
    s.dirtFactor[l] = in.dirtFactor;
    s.grip[l] = in.grip;
    s.dt[l] = in.dt;
    s.invDt[l] = in.invDt;
    s.full[l] = in.full ? -1 : 0;
    s.remote[l] = in.remote ? -1 : 0;
    const int kind = in.surfaceType >= 0 && in.surfaceType < SurfaceKindCount ? in.surfaceType : NoSurfaceKind;
    const SurfaceInfo &surface = SurfaceTable[kind];
    s.loose[l] = surface.loose ? -1 : 0;
    s.mostDirt[l] = static_cast<float>(surface.dirtPercent) * 0.01f;
    const TyreTypeInfo &type = TyreTypeTable[axle.tyreType >= 0 && axle.tyreType < TyreTypeCount ? axle.tyreType : 0];
    s.outerRadius[l] = axle.outerRadius;
    s.treadWidth[l] = axle.treadWidth;
    s.treadSectionArea[l] = axle.treadSectionArea;
    s.crownRadius[l] = axle.crownRadius;
    s.tyreValue1[l] = axle.tyreValues[1];
    s.tyreValue2[l] = axle.tyreValues[2];
    s.optimalTemperature[l] = type.optimalTemperature;
    s.heating[l] = type.heating;
    s.wear[l] = type.wear;

    const TreadSegment &segment = wheel.tread[in.segment & 15];
    s.tyreDeflection[l] = wheel.tyreDeflection;
    s.flat[l] = wheel.flat ? 1.0f : 0.0f;
    KZV_UNROLLED
    for (int k = 0; k < 3; k++) {
        s.sectionLoad[k][l] = wheel.sectionLoad[k];
        s.lastReferencePoint[k][l] = wheel.lastReferencePoint[k];
        s.deflection[k][l] = wheel.deflection[k];
        s.contactPoint[k][l] = wheel.contactPoint[k];
        s.thickness[k][l] = segment.sections[k].thickness;
        s.bulkHeat[k][l] = segment.sections[k].bulkHeat;
        s.skinHeat[k][l] = segment.sections[k].skinHeat;
    }
    s.longDeflection[l] = wheel.longDeflection;
    s.latDeflection[l] = wheel.latDeflection;
    s.rotationStep[l] = wheel.rotationStep;
    s.torque[l] = wheel.torque;
    s.pressure[l] = wheel.pressure;
    s.normalForce[l] = wheel.normalForce;
    s.unsprungMass[l] = wheel.unsprungMass;
    s.slip[l] = wheel.slip;
    s.sidewallHeat[0][l] = segment.sidewallHeat[0];
    s.sidewallHeat[1][l] = segment.sidewallHeat[1];
    s.dirt[l] = segment.dirt;
}

// Writes lane l's results back to its wheel: every field the contact sets.
// segment is the input's.
template <class F> inline void WriteContactLane(const ContactLanes<F> &s, int l, CarWheel &wheel, int segment)
{
    TreadSegment &tread = wheel.tread[segment & 15];
    wheel.flat = s.flat[l] != 0.0f ? 1 : 0;
    wheel.inContact = 1;
    KZV_UNROLLED
    for (int k = 0; k < 3; k++) {
        wheel.sectionLoad[k] = s.sectionLoad[k][l];
        wheel.lastReferencePoint[k] = s.lastReferencePoint[k][l];
        wheel.deflection[k] = s.deflection[k][l];
        wheel.contactForce[k] = s.contactForce[k][l];
        wheel.contactPoint[k] = s.contactPoint[k][l];
        tread.sections[k].thickness = s.thickness[k][l];
        tread.sections[k].bulkHeat = s.bulkHeat[k][l];
        tread.sections[k].skinHeat = s.skinHeat[k][l];
    }
    wheel.longDeflection = s.longDeflection[l];
    wheel.latDeflection = s.latDeflection[l];
    wheel.torque = s.torque[l];
    wheel.normalForce = s.normalForce[l];
    wheel.frictionLimit = s.frictionLimit[l];
    wheel.peakSlip = s.peakSlip[l];
    wheel.peakSlipShown = s.peakSlipShown[l];
    wheel.slipShown = s.slipShown[l];
    wheel.slip = s.slip[l];
    wheel.patchLength = s.patchLength[l];
    wheel.friction = s.friction[l];
    wheel.frictionRatio = s.frictionRatio[l];
    tread.sidewallHeat[0] = s.sidewallHeat[0][l];
    tread.sidewallHeat[1] = s.sidewallHeat[1][l];
    tread.dirt = s.dirt[l];
}

// The samples index - 1 and index of each of eight lanes, from the loose
// curve's where isLoose is set, the firm one's elsewhere: one gather of
// each curve, and of the loose one only where a lane is on loose ground.
// Only the function stepping eight lanes (AVX2) inlines this.
[[gnu::target("avx2")]] inline void GatherCurveLanes8(const float *firm, const float *loose, const IntLanes8 &isLoose,
                                                      const IntLanes8 &index, FloatLanes8 &below, FloatLanes8 &above)
{
    const __m256i at = reinterpret_cast<__m256i>(index);
    const __m256i before = _mm256_sub_epi32(at, _mm256_set1_epi32(1));
    const __m256 every = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
    below = _mm256_mask_i32gather_ps(_mm256_setzero_ps(), firm, before, every, 4);
    above = _mm256_mask_i32gather_ps(_mm256_setzero_ps(), firm, at, every, 4);
    if (_mm256_movemask_ps(reinterpret_cast<__m256>(isLoose)) != 0) {
        const __m256 mask = reinterpret_cast<__m256>(isLoose);
        below = _mm256_mask_i32gather_ps(below, loose, before, mask, 4);
        above = _mm256_mask_i32gather_ps(above, loose, at, mask, 4);
    }
}

// Sample `at` (0 .. 63) of a curve in each of sixteen lanes: the curve's 64
// samples in four registers and two permutes of two registers each, the
// sixth bit of the index choosing between them (a gather of sixteen takes
// several times as long).
static_assert(TyreCurveSamples == 64);
[[KZV_LANES16]] inline __m512 CurveSamples16(const float *samples, const __m512i &at)
{
    const __m512 first = _mm512_loadu_ps(samples);
    const __m512 second = _mm512_loadu_ps(samples + 16);
    const __m512 third = _mm512_loadu_ps(samples + 32);
    const __m512 fourth = _mm512_loadu_ps(samples + 48);
    const __m512 lower = _mm512_permutex2var_ps(first, at, second);
    const __m512 upper = _mm512_permutex2var_ps(third, at, fourth);
    const __mmask16 high = _mm512_test_epi32_mask(at, _mm512_set1_epi32(32));
    return _mm512_mask_blend_ps(high, lower, upper);
}

// The same for sixteen lanes (the pass built for AVX-512). The indices lie
// in 1 .. 63 (LaneCurveValue).
[[KZV_LANES16]] inline void GatherCurveLanes16(const float *firm, const float *loose, const IntLanes16 &isLoose,
                                               const IntLanes16 &index, FloatLanes16 &below, FloatLanes16 &above)
{
    const __m512i at = reinterpret_cast<__m512i>(index.v);
    const __m512i before = _mm512_sub_epi32(at, _mm512_set1_epi32(1));
    __m512 low = CurveSamples16(firm, before);
    __m512 high = CurveSamples16(firm, at);
    const __mmask16 onLoose = static_cast<__mmask16>(LaneSigns16(isLoose));
    if (onLoose != 0) {
        low = _mm512_mask_blend_ps(onLoose, low, CurveSamples16(loose, before));
        high = _mm512_mask_blend_ps(onLoose, high, CurveSamples16(loose, at));
    }
    below.v = reinterpret_cast<FloatVector16>(low);
    above.v = reinterpret_cast<FloatVector16>(high);
}

// TyreCurve::Value per lane, the curve chosen by the lane's ground. Lanes
// whose value comes from neither sample pair still read a valid pair.
template <class F>
[[gnu::always_inline]] inline F LaneCurveValue(const TyreCurve &firm, const TyreCurve &loose,
                                           typename LaneTraits<F>::I isLoose, F x)
{
    using I = typename LaneTraits<F>::I;
    const F step = LanePick(isLoose, F{} + loose.step, F{} + firm.step);
    const F first = LanePick(isLoose, F{} + loose.samples[0], F{} + firm.samples[0]);
    const F last = LanePick(isLoose, F{} + loose.samples[TyreCurveSamples - 1], F{} + firm.samples[TyreCurveSamples - 1]);
    const F j = x / step;
    const I low = j <= 1.0f;
    const I between = (j > 1.0f) & (j < static_cast<float>(TyreCurveSamples));
    // Round to nearest, ties to even, as lrintf does: exact below 2^22, and
    // the lanes that use it lie in 0.5..63.5.
    const F y = LanePick(between, j - 0.499999f, F{} + 1.0f);
    const F rounded = (y + 12582912.0f) - 12582912.0f;
    const I i = LaneToInt(rounded);
    const I index = LanePick<I>(i < TyreCurveSamples - 1, i, I{} + (TyreCurveSamples - 1));
    F below;
    F above;
    if constexpr (LaneTraits<F>::Count == 8) {
        GatherCurveLanes8(firm.samples, loose.samples, isLoose, index, below, above);
    } else if constexpr (LaneTraits<F>::Count == 16) {
        GatherCurveLanes16(firm.samples, loose.samples, isLoose, index, below, above);
    } else {
        KZV_UNROLLED
        for (int l = 0; l < LaneTraits<F>::Count; l++) {
            const float *samples = isLoose[l] ? loose.samples : firm.samples;
            below[l] = samples[index[l] - 1];
            above[l] = samples[index[l]];
        }
    }
    const F inner = below + (above - below) * (j - LaneToFloat<F>(i));
    return LanePick(low, j * first, LanePick(between & (i < TyreCurveSamples), inner, last));
}

// The lanes set in a mask, one bit a lane.
[[gnu::always_inline]] inline int ContactLaneBits(const IntLanes4 &mask)
{
    return _mm_movemask_ps(reinterpret_cast<__m128>(mask));
}
[[gnu::target("avx")]] inline int ContactLaneBits(const IntLanes8 &mask)
{
    return _mm256_movemask_ps(reinterpret_cast<__m256>(mask));
}
[[KZV_LANES16]] inline int ContactLaneBits(const IntLanes16 &mask)
{
    return LaneSigns16(mask);
}

// StepTyreContact on every lane. extrapolating is ExtrapolatingRemoteCar,
// one value for the whole step. Only the lanes of `kept` (one bit a lane)
// have their results used: a branch that none of them takes is skipped,
// and the other lanes may then hold the other branch's values. AllFullLocal
// says every lane is in full mode and no lane a remote car's (the wheel
// pass of local cars), so that the light mode's values are not computed.
template <class F, bool AllFullLocal = false>
[[gnu::always_inline]] inline void StepContactLanes(ContactLanes<F> &s, int extrapolating, int kept = -1)
{
    using I = typename LaneTraits<F>::I;
    constexpr float TwoPi = 6.2831855f;
    const F zero{};
    const F Kt = s.stiffness;
    const F radius = s.outerRadius;
    const F width = s.treadWidth;
    const F area = s.treadSectionArea;
    const I loose = s.loose;
    const I full = AllFullLocal ? ~I{} : s.full;
    const I remote = AllFullLocal ? I{} : s.remote;
    const I heatAndWear = extrapolating == 0 ? full : I{};
    const I flat = s.flat != 0.0f;
    const F longPeakSlip = LanePick(loose, zero + LooseLongitudinalCurve.peakSlip, zero + FirmLongitudinalCurve.peakSlip);
    const F longPeakScale =
        LanePick(loose, zero + LooseLongitudinalCurve.peakScale, zero + FirmLongitudinalCurve.peakScale);
    const F longFirst = LanePick(loose, zero + LooseLongitudinalCurve.samples[0], zero + FirmLongitudinalCurve.samples[0]);
    const F longStep = LanePick(loose, zero + LooseLongitudinalCurve.step, zero + FirmLongitudinalCurve.step);

    // Section loads, full mode.
    {
        const F camber = s.halfWidth * s.camberSine;
        const F edge = (s.tyreDeflection - 0.02f * width) * 1.6f;
        s.sectionLoad[0] = LanePick(full, LaneMax(zero, camber + edge), s.sectionLoad[0]);
        s.sectionLoad[1] = LanePick(full, s.tyreDeflection, s.sectionLoad[1]);
        s.sectionLoad[2] = LanePick(full, LaneMax(zero, edge - camber), s.sectionLoad[2]);
    }
    // Rolling heat.
    {
        const I on = heatAndWear & ~flat;
        const F d = 0.4f * (LaneAbs(s.longDeflection) + LaneAbs(s.latDeflection));
        const F distance = LaneAbs(s.rolled);
        F added = zero;
        KZV_UNROLLED
        for (int i = 0; i < 3; i++) {
            const F heat = (s.sectionLoad[i] + d) * s.thickness[i] * s.heating * width * distance * 260.0f;
            s.bulkHeat[i] = LanePick(on, s.bulkHeat[i] + heat, s.bulkHeat[i]);
            added += heat;
        }
        const F c = distance * s.heating * 280.0f;
        const F t = 0.015f * s.outerRadius;
        const F side0 = (d + s.sectionLoad[0]) * t * c;
        const F side1 = (d + s.sectionLoad[2]) * t * c;
        s.sidewallHeat[0] = LanePick(on, s.sidewallHeat[0] + side0, s.sidewallHeat[0]);
        s.sidewallHeat[1] = LanePick(on, s.sidewallHeat[1] + side1, s.sidewallHeat[1]);
        added += side0 + side1;
        s.torque = LanePick(on & (distance > 1e-06f), s.torque - added / s.rotationStep, s.torque);
    }

    // Grip.
    const F optimum = s.optimalTemperature + 273.15f;
    F g[3];
    KZV_UNROLLED
    for (int i = 0; i < 3; i++) {
        const F T = s.bulkHeat[i] / (s.thickness[i] * area * 910.0f * 2000.0f);
        const F x = (T - optimum) / 60.0f;
        g[i] = (0.5f / (1.0f + x * x) + 0.5f) * s.grip;
    }
    F mu;
    {
        const F *l = s.sectionLoad;
        const F loads = l[0] + l[1] + l[2];
        const F mean = loads / 3.0f;
        const F d0 = l[0] - mean;
        const F d1 = l[1] - mean;
        const F d2 = l[2] - mean;
        const F spread = d0 * d0 + d1 * d1 + d2 * d2;
        const F muFull = (g[0] * l[0] + g[1] * l[1] + g[2] * l[2]) / loads *
                         (1.0f - 0.25f * LaneSqrt(spread / 6.0f) / mean) * s.dirtFactor;
        const F muLight = (g[0] + g[1] + g[2]) * s.dirtFactor * 0.333f;
        mu = LanePick(full, muFull, muLight);
    }

    // Normal force and friction coefficient.
    F load;
    {
        const F deflection = s.tyreDeflection;
        const F effective = s.pressure / (1.0f + 0.001f * s.crownRadius * radius / (deflection * deflection));
        const F spring = s.tyreValue1 * deflection * effective;
        F normalFull = s.normalForce + spring;
        const F rimContact = s.sidewallHeight - 0.02f;
        const I clear = deflection <= rimContact;
        const F patchFull = LanePick(clear, s.tyreValue1 * deflection / width, zero);
        const F frictionFull = LanePick(clear, mu * 960000.0625f / (effective + 700000.0f), zero + 0.25f);
        normalFull = LanePick(clear, normalFull, normalFull + (deflection - rimContact) * s.unsprungMass * 50000.0f);

        const F frictionLight = mu * 960000.0625f / (s.pressure + 700000.0f);
        const F patchLight = LanePick(flat, zero, width);
        s.friction = LanePick(full, frictionFull, frictionLight);
        s.patchLength = LanePick(full, patchFull, patchLight);
        load = LanePick(full, spring, s.normalForce);
        s.normalForce = LanePick(full, normalFull, s.normalForce);
    }
    KZV_UNROLLED
    for (int k = 0; k < 3; k++)
        s.contactForce[k] = s.normalForce * s.normal[k];
    s.frictionLimit = load * s.friction;
    const F forceCap = s.sidewallHeight * Kt * 0.999f;
    s.peakSlip = LaneMax(zero + 0.001f, LaneSqrt(load / (2.0f * radius * Kt)) * longPeakScale * 0.35f);
    s.peakSlipShown = LanePick(loose, s.peakSlip * 2.0f, s.peakSlip);

    // How far the ground moved under the tyre.
    const F *T1 = s.rollDirection;
    const F *T2 = s.lateralDirection;
    F ground[3];
    KZV_UNROLLED
    for (int k = 0; k < 3; k++) {
        ground[k] = s.referencePoint[k] - s.lastReferencePoint[k];
        s.lastReferencePoint[k] = s.referencePoint[k];
    }
    const F groundAlong = ground[0] * T1[0] + ground[1] * T1[1] + ground[2] * T1[2];
    const F groundAcross = ground[0] * T2[0] + ground[1] * T2[1] + ground[2] * T2[2];
    const F rolledGround = LaneAbs(groundAlong);
    const F w = rolledGround / s.dt / radius;
    const F a = T1[0] * s.deflection[0] + T1[1] * s.deflection[1] + T1[2] * s.deflection[2];
    const F b = T2[0] * s.deflection[0] + T2[1] * s.deflection[1] + T2[2] * s.deflection[2];
    const I slow = (w < TwoPi) | (s.patchLength == 0.0f);
    const int slowBits = ContactLaneBits(slow);
    const bool anySlow = (slowBits & kept) != 0;
    const bool anyRolling = (~slowBits & kept & ((1 << LaneTraits<F>::Count) - 1)) != 0;

    // Slow or on the rim.
    F slowLong{}, slowLat{}, slowRatio{}, slowLimit{}, slowShown{}, slowSliding{}, slowForce{};
    if (anySlow) {
        const F q = LaneAbs(s.rotationStep);
        slowLong = a * (1.0f - q) + s.rolled - groundAlong;
        slowLat = b * (1.0f - q) - groundAcross;
        const F fx = 2.0f * Kt * slowLong;
        const F fy = Kt * slowLat;
        slowRatio = LanePick(loose, zero + 1.0f, zero + 0.95f);
        slowLimit = LaneMin(s.frictionLimit * slowRatio, forceCap);
        const F magnitude = LaneSqrt(fx * fx + fy * fy);
        const I over = magnitude > slowLimit;
        slowShown = LanePick(over, 2.0f * s.peakSlip, zero);
        const F r = slowLimit / magnitude;
        slowSliding = LanePick(over, (1.0f - r) * magnitude / Kt, zero);
        slowLong = LanePick(over, slowLong * r, slowLong);
        slowLat = LanePick(over, slowLat * r, slowLat);
        slowForce = LanePick(over, slowLimit, magnitude);
    }

    // Rolling.
    F rollLong{}, rollLat{}, rollRatio{}, rollShown{}, rollSliding{}, rollForce{}, rollSlip{};
    if (anyRolling) {
        const F sx = s.rolled - groundAlong;
        F kappa = 2.0f * sx / rolledGround;
        const F alpha = -0.1f * s.camberSine - groundAcross / rolledGround;
        F slip = LaneSqrt(kappa * kappa + alpha * alpha);
        const I fade = ~loose & (slip > s.peakSlip);
        const F u = (slip - s.peakSlip) / (3.0f * s.peakSlip);
        const F kappa1 = sx / rolledGround;
        const F faded = LanePick(u < 1.0f, kappa + (kappa1 - kappa) * (3.0f - 2.0f * u) * (u * u), kappa1);
        kappa = LanePick(fade, faded, kappa);
        slip = LanePick(fade, LaneSqrt(kappa * kappa + alpha * alpha), slip);
        rollSlip = slip;
        F sliding = rolledGround * slip;
        rollShown = LaneMin(slip, 2.0f * s.peakSlip);
        const F x = longPeakSlip * slip / s.peakSlip;
        const F vL = LaneCurveValue(FirmLongitudinalCurve, LooseLongitudinalCurve, loose, x);
        const F vT = LaneCurveValue(FirmLateralCurve, LooseLateralCurve, loose, x);
        const F k = LanePick(full, zero + 0.05f, zero + 0.2f);

        const I moving = slip >= 0.0001f;
        const F w2 = (alpha / slip) * (alpha / slip);
        const F ratio = vL + (vT - vL) * w2;
        const F linear = x * longFirst / longStep;
        F cut = sliding * ((linear - ratio) / linear);
        cut = LaneMax(zero, cut);
        sliding = LanePick(x > 0.001f, cut, sliding);
        const F force = LaneMin(ratio * s.frictionLimit, forceCap);
        const F r = force / slip;
        const F movingLong = a + k * (r * kappa / Kt / 2.0f - a);
        const F movingLat = b + k * (r * alpha / Kt - b);

        rollRatio = LanePick(moving, ratio, vL);
        rollSliding = LanePick(moving, sliding, zero);
        rollForce = LanePick(moving, force, zero);
        rollLong = LanePick(moving, movingLong, a * (1.0f - k));
        rollLat = LanePick(moving, movingLat, b * (1.0f - k));
    }

    F sliding;
    F force;
    if (!anySlow) {
        s.longDeflection = rollLong;
        s.latDeflection = rollLat;
        s.frictionRatio = rollRatio;
        s.slipShown = rollShown;
        s.slip = rollSlip;
        sliding = rollSliding;
        force = rollForce;
    } else if (!anyRolling) {
        s.longDeflection = slowLong;
        s.latDeflection = slowLat;
        s.frictionRatio = slowRatio;
        s.frictionLimit = slowLimit;
        s.slipShown = slowShown;
        sliding = slowSliding;
        force = slowForce;
    } else {
        s.longDeflection = LanePick(slow, slowLong, rollLong);
        s.latDeflection = LanePick(slow, slowLat, rollLat);
        s.frictionRatio = LanePick(slow, slowRatio, rollRatio);
        s.frictionLimit = LanePick(slow, slowLimit, s.frictionLimit);
        s.slipShown = LanePick(slow, slowShown, rollShown);
        s.slip = LanePick(slow, s.slip, rollSlip);
        sliding = LanePick(slow, slowSliding, rollSliding);
        force = LanePick(slow, slowForce, rollForce);
    }

    // Sliding on the ground.
    {
        const F distance = LaneAbs(s.rolled);
        // Loose ground picks dirt up.
        const I pickUp = heatAndWear & loose & (s.dirt < s.mostDirt);
        if ((ContactLaneBits(pickUp) & kept) != 0) {
            F more = s.dirt + 4e-06f / area * s.frictionLimit * s.mostDirt * distance;
            more = LaneMin(more, LaneMin(s.mostDirt, zero + 0.16f));
            s.dirt = LanePick(pickUp, more, s.dirt);
        }
        // Firm ground rubs it off, heats the skin and wears the tread (a
        // clean tread on firm ground, the usual case, has nothing to lose:
        // dirt that is 0 stays 0).
        const I firm = heatAndWear & ~loose;
        const bool rubs = (ContactLaneBits(firm & (s.dirt != 0.0f)) & kept) != 0;
        if (rubs) {
            F rubbed = s.dirt - 6e-08f / area * s.frictionLimit * s.dirt * distance;
            rubbed = LanePick(rubbed < 0.01f, zero, rubbed);
            s.dirt = LanePick(firm & (s.dirt != 0.0f), rubbed, s.dirt);
        }
        const I sliding3 = firm & ~flat;
        const I wearing = sliding3 & ~remote;
        const F loads = s.sectionLoad[0] + s.sectionLoad[1] + s.sectionLoad[2];
        const F thinnest = 0.3f * (0.03f * s.outerRadius);
        I burst = I{};
        KZV_UNROLLED
        for (int i = 0; i < 3; i++) {
            const F energy = s.sectionLoad[i] * force * sliding / loads;
            s.skinHeat[i] = LanePick(sliding3, s.skinHeat[i] + energy * s.heating * 0.00032f, s.skinHeat[i]);
            if (rubs) {
                F off = s.dirt - 1e-06f / area * s.dirt * energy;
                off = LanePick(off < 0.01f, zero, off);
                s.dirt = LanePick(sliding3 & (s.dirt != 0.0f), off, s.dirt);
            }
            const F worn = s.thickness[i] - energy * s.wear;
            const I thin = worn < thinnest;
            s.thickness[i] = LanePick(wearing, LanePick(thin, thinnest, worn), s.thickness[i]);
            burst |= wearing & thin;
        }
        s.flat = LanePick(burst, zero + 1.0f, s.flat);
    }

    // The tangential force of the deflected tread, damped in full mode.
    F n[3];
    F Fo[3];
    KZV_UNROLLED
    for (int k = 0; k < 3; k++) {
        n[k] = T2[k] * s.latDeflection + T1[k] * s.longDeflection;
        Fo[k] = T1[k] * (2.0f * Kt * s.longDeflection) + T2[k] * (Kt * s.latDeflection);
        Fo[k] = LanePick(full, Fo[k] + (n[k] - s.deflection[k]) * s.invDt * s.tyreValue2, Fo[k]);
    }
    KZV_UNROLLED
    for (int k = 0; k < 3; k++) {
        s.deflection[k] = n[k];
        s.contactForce[k] += Fo[k];
        s.contactPoint[k] += n[k];
    }
    s.torque -= (Fo[0] * T1[0] + Fo[1] * T1[1] + Fo[2] * T1[2]) * radius;
    s.torque = LanePick(~full & (w < TwoPi), s.torque * (w / TwoPi), s.torque);
}

// StepContactLanes in 4 lanes, built for the baseline (SSE2).
void StepContactLanes4(ContactLanes<FloatLanes4> &s, int extrapolating);

// StepTyreContact on up to four wheels at once (count 1..4), each with its
// axle and input; the wheels must be different ones. The same results, bit
// for bit, as the scalar calls one after another. Reads ExtrapolatingRemoteCar
// once for all of them.
void StepTyreContacts4(CarWheel *const wheels[], const RimData *const axles[], const TyreContactInput *const inputs[],
                       int count);

// The wheel pass steps each car's tyre contacts together in lanes (true, the
// default) or one by one through StepTyreContact. Both give the same bits;
// one by one is the reference that the lane tests compare against.
extern bool TyreContactsInLanes;
