#pragma once
// The parts of the wheel pass in lanes, written once for any lane width:
// four lanes hold one car's wheels (the baseline build, SSE2), eight hold
// two cars' (lanes 0..3 the first car's, 4..7 the second's; built for AVX2
// by wheel_lanes_pair.cpp), sixteen four cars' (built for AVX-512; the
// operators of lane_types.h). Every lane does its wheel's scalar operations
// in the scalar order; a value of the car enters as a lane of that car's
// value (CarValueLanes), so every width gives every lane the same bits. The
// eight-lane forms pass vectors only inside the one function built for
// AVX2, which inlines every call (flatten): the helpers built for AVX are
// not marked always_inline, which would fail in the templates' own
// (baseline) bodies that are never emitted.
//
// The parts in order (CarObject::StepWheels in full mode, one sub-step):
// PrepareWheelLanesOf (travel, placement, steer angle, brake, world centre,
// loads), BeginContactLanesOf (geometry, the rest of the first part, the
// contacts' input), the contacts' own step, EndContactLanesOf (their results
// back), EndWheelLanesOf (forces, spring, damper, damage, drag, rotation).
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "core/float_math.h"
#include "vehicle/car_object.h"
#include "vehicle/car_setup.h"
#include "vehicle/lane_trig.h"
#include "vehicle/wheel_geometry_lanes.h"
#include "vehicle/wheel_lanes.h"
#include "vehicle/wheel_step_constants.h"

// The cars of a lane record: one for four lanes, two for eight, four for
// sixteen.
template <class F> constexpr int LaneCarCount = LaneTraits<F>::Count / 4;

// x in every lane, -0 kept (0 + x would make it +0).
template <class F> [[gnu::always_inline]] inline F LaneSplat(float x)
{
    if constexpr (LaneTraits<F>::Count == 4)
        return F{x, x, x, x};
    else if constexpr (LaneTraits<F>::Count == 8)
        return F{x, x, x, x, x, x, x, x};
    else
        return LaneSplat16(x);
}


// Each lane's wheel index within its car: 0..3, and again 0..3 for each
// further car.
template <class F> [[gnu::always_inline]] inline typename LaneTraits<F>::I LaneWheelIndex()
{
    using I = typename LaneTraits<F>::I;
    if constexpr (LaneTraits<F>::Count == 4)
        return I{0, 1, 2, 3};
    else if constexpr (LaneTraits<F>::Count == 8)
        return I{0, 1, 2, 3, 0, 1, 2, 3};
    else
        return I{IntVector16{0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3}};
}

// The lanes set in a mask, one bit a lane.
[[gnu::always_inline]] inline int LaneBits(const IntLanes4 &mask)
{
    return _mm_movemask_ps(reinterpret_cast<__m128>(mask));
}
[[gnu::target("avx")]] inline int LaneBits(const IntLanes8 &mask)
{
    return _mm256_movemask_ps(reinterpret_cast<__m256>(mask));
}
[[KZV_LANES16]] inline int LaneBits(const IntLanes16 &mask)
{
    return LaneSigns16(mask);
}

// The lanes of real wheels (below count in each car), one bit a lane.
template <class F> [[gnu::always_inline]] inline int LiveLaneBits(int count)
{
    const int car = (1 << count) - 1;
    int bits = car;
    for (int n = 1; n < LaneTraits<F>::Count / 4; n++)
        bits |= car << 4 * n;
    return bits;
}

// Round to nearest, ties to even (the rounding mode in force), as the
// scalar conversion: not a number and out of range give INT32_MIN. (The
// eight-lane helpers hand vectors back through references: a function built
// for AVX may not return one to a template's baseline body.)
[[gnu::always_inline]] inline void LaneRoundToInt(const FloatLanes4 &v, IntLanes4 &out)
{
    out = reinterpret_cast<IntLanes4>(_mm_cvtps_epi32(v));
}
[[gnu::target("avx")]] inline void LaneRoundToInt(const FloatLanes8 &v, IntLanes8 &out)
{
    out = reinterpret_cast<IntLanes8>(_mm256_cvtps_epi32(v));
}
[[KZV_LANES16]] inline void LaneRoundToInt(const FloatLanes16 &v, IntLanes16 &out)
{
    out.v = reinterpret_cast<IntVector16>(_mm512_maskz_cvtps_epi32(AllLanes16, reinterpret_cast<__m512>(v.v)));
}

// Two vectors of four lanes as one of eight.
[[gnu::target("avx")]] inline void LaneJoin(const FloatLanes4 &low, const FloatLanes4 &high, FloatLanes8 &out)
{
    out = _mm256_set_m128(high, low);
}

// The first car's value in its lanes, the second car's in its own. Eight
// lanes are two four-lane broadcasts joined: built from eight single values
// GCC inserts them one by one (eight inserts and a join a value, where two
// broadcasts and a join do).
template <class F> [[gnu::always_inline]] inline F LanePerCar(const float v[LaneCarCount<F>])
{
    if constexpr (LaneTraits<F>::Count == 4) {
        return F{v[0], v[0], v[0], v[0]};
    } else if constexpr (LaneTraits<F>::Count == 8) {
        const FloatLanes4 low{v[0], v[0], v[0], v[0]};
        const FloatLanes4 high{v[1], v[1], v[1], v[1]};
        F out;
        LaneJoin(low, high, out);
        return out;
    } else {
        return LaneJoin16(LanePerCar<FloatLanes8>(v), LanePerCar<FloatLanes8>(v + 2));
    }
}

// The car values the parts read, each lane its car's. Filled before every
// sub-step's parts: the orientation and offset move with the body, the
// steering with the sub-step.
template <class F> struct alignas(sizeof(F)) CarValueLanes {
    using I = typename LaneTraits<F>::I;
    const CarObject *car[LaneCarCount<F>];
    F orientation[9];
    F stepOffset[3];
    F parallel;              // the set-up's parallel steer, 0..1
    F wheelSteerAngle;
    F turnDirection;
    F wheelbase;
    F turnRadius;
    F brake;
    F handbrakeTorque;       // the set-up's brake torque x the handbrake
    I release;               // the anti-lock release of the lane's wheel
    F aeroShare[3];          // the wings' up-axis force on the lane's axle, halved
    F stiffness;             // the body's contact values
    F damping;
    F friction;
    I solidAxle;             // all ones where the lane's axle is solid
};

template <class F>
[[gnu::always_inline]] inline void FillCarValueLanes(const CarObject *const cars[LaneCarCount<F>],
                                                     const WheelLanes<F> &w, CarValueLanes<F> &c)
{
    using I = typename LaneTraits<F>::I;
    constexpr int Cars = LaneCarCount<F>;
    float v[Cars];
    // Each car's set-up and the wings' share, looked up once.
    const CarSetup *setups[Cars];
    bool carriesAero[Cars];
    KZV_UNROLLED
    for (int n = 0; n < Cars; n++) {
        setups[n] = &SetupInUse(*cars[n]);
        carriesAero[n] = WheelsCarryAero(*cars[n]);
    }
#define KZV_EACH_CAR(out, value)                                                                                     \
    for (int n = 0; n < Cars; n++) {                                                                                 \
        [[maybe_unused]] const CarObject &car = *cars[n];                                                            \
        [[maybe_unused]] const CarSetup &set = *setups[n];                                                           \
        [[maybe_unused]] const bool aero = carriesAero[n];                                                           \
        v[n] = (value);                                                                                              \
    }                                                                                                                \
    out = LanePerCar<F>(v);
    KZV_UNROLLED
    for (int n = 0; n < Cars; n++)
        c.car[n] = cars[n];
    KZV_UNROLLED
    for (int j = 0; j < 9; j++) {
        KZV_EACH_CAR(c.orientation[j], car.orientation[j])
    }
    KZV_UNROLLED
    for (int j = 0; j < 3; j++) {
        KZV_EACH_CAR(c.stepOffset[j], car.stepOffset[j])
    }
    KZV_EACH_CAR(c.parallel, static_cast<float>(set.parallelSteer) / 100.0f)
    KZV_EACH_CAR(c.wheelSteerAngle, car.wheelSteerAngle)
    KZV_EACH_CAR(c.turnDirection, car.turnDirection)
    KZV_EACH_CAR(c.wheelbase, car.wheelbase)
    KZV_EACH_CAR(c.turnRadius, car.turnRadius)
    KZV_EACH_CAR(c.brake, car.brake)
    KZV_EACH_CAR(c.handbrakeTorque, set.brakeTorque * car.handbrake)
    I release;
    KZV_UNROLLED
    for (int l = 0; l < LaneTraits<F>::Count; l++) {
        const int i = l % 4;
        release[l] = cars[l / 4]->absRelease[i < w.count ? i : 0];
    }
    c.release = release;
    const I rear = w.axleIndex != 1;
    KZV_UNROLLED
    for (int k = 0; k < 3; k++) {
        F rearShare;
        F frontShare;
        KZV_EACH_CAR(rearShare, aero ? car.wings[0].verticalForce[k] * 0.5f : 0.0f)
        KZV_EACH_CAR(frontShare, aero ? car.wings[1].verticalForce[k] * 0.5f : 0.0f)
        c.aeroShare[k] = LanePick(rear, rearShare, frontShare);
    }
    KZV_EACH_CAR(c.stiffness, car.stiffness)
    KZV_EACH_CAR(c.damping, car.damping)
    KZV_EACH_CAR(c.friction, car.friction)
    F solidRear;
    F solidFront;
    KZV_EACH_CAR(solidRear, car.solidAxle[0] != 0 ? 1.0f : 0.0f)
    KZV_EACH_CAR(solidFront, car.solidAxle[1] != 0 ? 1.0f : 0.0f)
#undef KZV_EACH_CAR
    c.solidAxle = ((w.axleIndex == 0) & (solidRear != 0.0f)) | ((w.axleIndex == 1) & (solidFront != 0.0f));
}

// The trig `T` on eight lanes, or on each half of sixteen.
template <class T>
[[gnu::always_inline]] inline void LaneSinCosOf(const FloatLanes8 &x, FloatLanes8 &sine, FloatLanes8 &cosine,
                                                IntLanes8 &scalar)
{
    T::SinCos8(x, sine, cosine, scalar);
}
template <class T>
[[gnu::always_inline]] inline void LaneAtanOf(const FloatLanes8 &x, FloatLanes8 &atan, IntLanes8 &scalar)
{
    T::Atan8(x, atan, scalar);
}
template <class T>
[[KZV_LANES16]] inline void LaneSinCosOf(const FloatLanes16 &x, FloatLanes16 &sine, FloatLanes16 &cosine,
                                         IntLanes16 &scalar)
{
    FloatLanes8 s[2];
    FloatLanes8 c[2];
    IntLanes8 left[2];
    for (int half = 0; half < 2; half++) {
        FloatLanes8 in;
        LaneHalf16(x, half, in);
        T::SinCos8(in, s[half], c[half], left[half]);
    }
    sine = LaneJoin16(s[0], s[1]);
    cosine = LaneJoin16(c[0], c[1]);
    scalar = LaneJoin16(left[0], left[1]);
}
template <class T>
[[KZV_LANES16]] inline void LaneAtanOf(const FloatLanes16 &x, FloatLanes16 &atan, IntLanes16 &scalar)
{
    FloatLanes8 a[2];
    IntLanes8 left[2];
    for (int half = 0; half < 2; half++) {
        FloatLanes8 in;
        LaneHalf16(x, half, in);
        T::Atan8(in, a[half], left[half]);
    }
    atan = LaneJoin16(a[0], a[1]);
    scalar = LaneJoin16(left[0], left[1]);
}

// The same on the lanes set in `bits` only; the other lanes' results are
// zero. Sixteen lanes of which no more than eight are set run the trig
// once, on those lanes packed into eight (each lane's operations are its
// own, so a lane's bits do not depend on where it runs).
template <class T>
[[gnu::always_inline]] inline void LaneSinCosOfSome(const FloatLanes8 &x, int, FloatLanes8 &sine,
                                                    FloatLanes8 &cosine, IntLanes8 &scalar)
{
    T::SinCos8(x, sine, cosine, scalar);
}
template <class T>
[[gnu::always_inline]] inline void LaneAtanOfSome(const FloatLanes8 &x, int, FloatLanes8 &atan, IntLanes8 &scalar)
{
    T::Atan8(x, atan, scalar);
}
template <class T>
[[KZV_LANES16]] inline void LaneSinCosOfSome(const FloatLanes16 &x, int bits, FloatLanes16 &sine,
                                             FloatLanes16 &cosine, IntLanes16 &scalar)
{
    if (__builtin_popcount(static_cast<unsigned>(bits)) > 8) {
        LaneSinCosOf<T>(x, sine, cosine, scalar);
        return;
    }
    FloatLanes8 in;
    LaneCompress16(x, bits, in);
    FloatLanes8 s;
    FloatLanes8 c;
    IntLanes8 left;
    T::SinCos8(in, s, c, left);
    sine = LaneExpand16(s, bits);
    cosine = LaneExpand16(c, bits);
    scalar = LaneExpand16(left, bits);
}
template <class T>
[[KZV_LANES16]] inline void LaneAtanOfSome(const FloatLanes16 &x, int bits, FloatLanes16 &atan, IntLanes16 &scalar)
{
    if (__builtin_popcount(static_cast<unsigned>(bits)) > 8) {
        LaneAtanOf<T>(x, atan, scalar);
        return;
    }
    FloatLanes8 in;
    LaneCompress16(x, bits, in);
    FloatLanes8 a;
    IntLanes8 left;
    T::Atan8(in, a, left);
    atan = LaneExpand16(a, bits);
    scalar = LaneExpand16(left, bits);
}

// The AngleTrig Take of each lane in `mask`: the sine and cosine with the
// bits of the scalar FloatSinCos where the kept angle is not valid or
// differs in its bits; the other lanes keep what they hold. Four lanes call
// the scalar function for each such lane; eight take all lanes at once
// (LaneSinCos8, or its AVX-512 form by `T`) when more than one needs them,
// and the scalar function only for the arguments it leaves.
template <class F, class T = LaneTrigAvx2>
[[gnu::always_inline]] inline void TakeTrigLanes(TrigLanes<F> &trig, F angle, typename LaneTraits<F>::I mask)
{
    using I = typename LaneTraits<F>::I;
    const I need = mask & ((trig.valid == 0) | (LaneAsInt(trig.angle) != LaneAsInt(angle)));
    int todo = LaneBits(need);
    if constexpr (LaneTraits<F>::Count >= 8) {
        if ((todo & (todo - 1)) != 0) {
            F sine;
            F cosine;
            I scalar;
            LaneSinCosOfSome<T>(angle, todo, sine, cosine, scalar);
            trig.angle = LanePick(need, angle, trig.angle);
            trig.cosine = LanePick(need, cosine, trig.cosine);
            trig.sine = LanePick(need, sine, trig.sine);
            trig.valid = LanePick(need, I{} + 1, trig.valid);
            todo &= LaneBits(scalar);
        }
    }
    for (; todo != 0; todo &= todo - 1) {
        const int l = __builtin_ctz(static_cast<unsigned>(todo));
        const float a = angle[l];
        float sine;
        float cosine;
        FloatSinCos(a, &sine, &cosine);
        trig.angle[l] = a;
        trig.cosine[l] = cosine;
        trig.sine[l] = sine;
        trig.valid[l] = 1;
    }
}

// The probes' values of sub-step k (a = r x 0.05, b = k x 0.05), as the
// sub-step blends them before the wheel pass, for the probes that hit; a
// lane whose probe found nothing keeps its values.
template <class F>
[[gnu::always_inline]] inline void BlendProbeLanesHit(ProbeLanes<F> &p, const typename LaneTraits<F>::I &hit, float a,
                                                      float b)
{
    KZV_UNROLLED
    for (int k = 0; k < 3; k++)
        p.stepPosition[k] = LanePick(hit, a * p.previousPosition[k] + b * p.currentPosition[k], p.stepPosition[k]);
    p.stepSurface = LanePick(hit, a * p.previousSurface + b * p.currentSurface, p.stepSurface);
    KZV_UNROLLED
    for (int k = 0; k < 3; k++)
        p.stepNormal[k] = LanePick(hit, a * p.previousNormal[k] + b * p.currentNormal[k], p.stepNormal[k]);
}

template <class F> [[gnu::always_inline]] inline void BlendProbeLanesOf(WheelLanes<F> &w, float a, float b)
{
    BlendProbeLanesHit<F>(w.tyreProbe, w.tyreHit != 0, a, b);
    BlendProbeLanesHit<F>(w.sideProbe, w.sideHit != 0, a, b);
}

// UpdateSuspensionGeometry of the arm types (3 arm and strut, 4 two arms) in
// the lanes of `arms`; `live` are the lanes of real wheels, the only ones
// whose sines and cosines are taken (a copy lane keeps stale but real ones).
template <class F, class T = LaneTrigAvx2>
[[gnu::always_inline]] inline void PlaceArmsLanes(WheelLanes<F> &w, F s, typename LaneTraits<F>::I arms,
                                                  typename LaneTraits<F>::I live)
{
    using I = typename LaneTraits<F>::I;
    const F py = w.position[1];
    const F side = w.side;
    const I strut = w.suspensionType == 3;

    // The first (lower) arm turns about its pivot with the travel.
    const F L1 = w.firstArmLength - w.lowerArmDamage;
    const F phi = s / L1 + w.firstArmAngle;
    TakeTrigLanes<F, T>(w.firstArmTrig, phi, arms & live);
    const F cosPhi = w.firstArmTrig.cosine;
    const F sinPhi = w.firstArmTrig.sine;
    const F d1[2] = {side * cosPhi, sinPhi};
    const F J1[2] = {w.firstArmPivot[0] + side * L1 * cosPhi, w.firstArmPivot[2] + L1 * sinPhi};
    const F u = w.uprightLength;

    // Type 3: the steering axis runs from J1 to the strut's top. Each type's
    // geometry is taken only where a lane of `arms` has that type: the other
    // type's values are picked in none of them.
    const I struts = arms & strut;
    const I twoArms = arms & ~strut;
    F axis3[3] = {};
    F middle3[3] = {};
    F k3[2] = {};
    F c3{};
    F centreLine3{};
    I fits3{};
    if (LaneBits(struts) != 0) {
        const F v[3] = {w.strutTop[0] - J1[0], w.strutTop[1] - py, w.strutTop[2] - J1[1]};
        const F length3 = LaneSqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        const F kLength = LaneSqrt(v[0] * v[0] + v[2] * v[2]);
        fits3 = (length3 > 0.0f) & (kLength > 0.0f);
        KZV_UNROLLED
        for (int i = 0; i < 3; i++)
            axis3[i] = v[i] / length3;
        middle3[0] = J1[0] + u * axis3[0];
        middle3[1] = py + u * axis3[1];
        middle3[2] = J1[1] + u * axis3[2];
        k3[0] = v[0] / kLength;
        k3[1] = v[2] / kLength;
        c3 = k3[0] * d1[0] + k3[1] * d1[1];
        centreLine3 = k3[0] * w.centreLineOffset[0] + k3[1] * w.centreLineOffset[2];
    }

    // Type 4: the upright joins J1 to the second arm's joint J2, leaning fore
    // and aft by the second arm's angle. Its cosine and sine are taken only
    // in the lanes of this type.
    F axis4[3] = {};
    F middle4[3] = {};
    F k4[2] = {};
    F c4{};
    F centreLine4{};
    I fits4{};
    if (LaneBits(twoArms) != 0) {
        const F L2 = w.secondArmLength - w.upperArmDamage;
        TakeTrigLanes<F, T>(w.secondArmTrig, w.secondArmTurn, twoArms & live);
        const F lean = u * w.secondArmTrig.sine;
        const F reach = 2.0f * u * w.secondArmTrig.cosine;
        const F ax = w.secondArmPivot[0];
        const F az = w.secondArmPivot[2];
        const F dx = J1[0] - ax;
        const F dz = J1[1] - az;
        const F d2 = dx * dx + dz * dz;
        const F d = LaneSqrt(d2);
        const F along = (L2 * L2 - reach * reach + d2) / (2.0f * d);
        const F halfChord2 = L2 * L2 - along * along;
        fits4 = (d2 > 0.0f) & (halfChord2 >= 0.001f) & (reach > 0.0f) & (L2 > 0.0f);
        const F halfChord = LaneSqrt(halfChord2);
        const F outward = LanePick(side < 0.0f, LaneSplat<F>(-1.0f), LaneSplat<F>(1.0f));
        const F ux = dx / d;
        const F uz = dz / d;
        const F J2[2] = {ax + along * ux - outward * halfChord * uz, az + along * uz + outward * halfChord * ux};
        const F y1 = py + lean;
        const F y2 = py - lean;
        middle4[0] = (J1[0] + J2[0]) * 0.5f;
        middle4[1] = (y1 + y2) * 0.5f;
        middle4[2] = (J1[1] + J2[1]) * 0.5f;
        const F twoU = 2.0f * u;
        axis4[0] = (J2[0] - J1[0]) / twoU;
        axis4[1] = (y2 - y1) / twoU;
        axis4[2] = (J2[1] - J1[1]) / twoU;
        k4[0] = (J2[0] - J1[0]) / reach;
        k4[1] = (J2[1] - J1[1]) / reach;
        const F e2[2] = {(J2[0] - ax) / L2, (J2[1] - az) / L2};
        c4 = e2[0] * sinPhi - e2[1] * side * cosPhi;
        centreLine4 = e2[0] * w.centreLineOffset[2] - e2[1] * w.centreLineOffset[0];
    }

    // The lane's own kind; impossible geometry leaves the previous values.
    const I placed = arms & LanePick(strut, fits3, fits4);
    F middle[3];
    KZV_UNROLLED
    for (int i = 0; i < 3; i++) {
        w.steerAxis[i] = LanePick(placed, LanePick(strut, axis3[i], axis4[i]), w.steerAxis[i]);
        middle[i] = LanePick(strut, middle3[i], middle4[i]);
        w.centre[i] = LanePick(placed, middle[i], w.centre[i]);
    }
    const F k[2] = {LanePick(strut, k3[0], k4[0]), LanePick(strut, k3[1], k4[1])};
    const F c = LanePick(strut, c3, c4);
    const F centreLine = LanePick(strut, centreLine3, centreLine4);

    const F axd = side * (k[0] * w.steerAxleCos + k[1] * w.steerAxleSin);
    const F azd = side * (k[1] * w.steerAxleCos - k[0] * w.steerAxleSin);
    const F zero = LaneSplat<F>(0.0f);
    w.axleDirection[0] = LanePick(placed, axd, w.axleDirection[0]);
    w.axleDirection[1] = LanePick(placed, zero, w.axleDirection[1]);
    w.axleDirection[2] = LanePick(placed, azd, w.axleDirection[2]);
    const F hub = w.hubOffset;
    const F R = w.outerRadius;
    const F offset0 = hub * side * axd + R * azd;
    const F offset2 = hub * side * azd - R * axd;
    w.contactOffset[0] = LanePick(placed, offset0, w.contactOffset[0]);
    w.contactOffset[1] = LanePick(placed, zero, w.contactOffset[1]);
    w.contactOffset[2] = LanePick(placed, offset2, w.contactOffset[2]);

    // The contact point moves square to the line from the instantaneous
    // centre of the arms; with the lines parallel, square to the first arm.
    const I parallel = LaneAbs(c) <= 0.001f;
    const F t = centreLine / c;
    const F Ix = w.firstArmPivot[0] + t * d1[0];
    const F Iz = w.firstArmPivot[2] + t * d1[1];
    const F Cx = middle[0] + offset0;
    const F Cz = middle[2] + offset2;
    F tx = Iz - Cz;
    F tz = Cx - Ix;
    const F length = LaneSqrt(tx * tx + tz * tz);
    F scale = 1.0f / length;
    scale = LanePick(strut, scale * side, scale);
    scale = LanePick(c > 0.001f, -scale, scale);
    tx *= scale;
    tz *= scale;
    const I square = placed & ~parallel & (length > 0.0f);
    const I along1 = placed & parallel;
    w.travelDirection[0] = LanePick(square, tx, LanePick(along1, -side * sinPhi, w.travelDirection[0]));
    w.travelDirection[1] = LanePick(square | along1, zero, w.travelDirection[1]);
    w.travelDirection[2] = LanePick(square, tz, LanePick(along1, cosPhi, w.travelDirection[2]));
}

// The preparation: every wheel's travel, placement, steer angle, brake
// torque, world centre and external force, then its loads (entry force,
// pressure, stiffness, the steer angle's cosine and sine). The suspension
// types and the placement's early returns are masks: every lane computes
// every kind and keeps the fields its own kind would write. The sines and
// cosines are taken per lane by the scalar functions, and only for the lanes
// whose angle changed its bits (as AngleTrig keeps them).
template <class F, class T = LaneTrigAvx2>
[[gnu::always_inline]] inline void PrepareWheelLanesOf(const CarValueLanes<F> &c, WheelLanes<F> &w, float dt,
                                                       float gravity, WheelStepLanes<F> &step)
{
    using I = typename LaneTraits<F>::I;
    const I live = LaneWheelIndex<F>() < w.count;
    const I rear = w.axleIndex != 1;

    // The travel moved on by its speed, within its stops, and the wheel
    // placed for it (every type but the fixed one).
    const I moves = w.suspensionType != 0;
    F compression = w.compression + dt * w.compressionSpeed;
    const I below = compression < 0.0f;
    const I above = ~below & (compression > w.maxTravel);
    compression = LanePick(below, LaneSplat<F>(0.0f), LanePick(above, w.maxTravel, compression));
    w.compression = LanePick(moves, compression, w.compression);
    w.compressionSpeed = LanePick(moves & (below | above), LaneSplat<F>(0.0f), w.compressionSpeed);

    const F s = w.compression + w.travelDamage;
    const I slides = (w.suspensionType == 1) | (w.suspensionType == 2) | (w.suspensionType == 5);
    if (LaneBits(slides) != 0) {
        w.centre[0] = LanePick(slides, w.position[0] + s * w.travelDirection[0], w.centre[0]);
        w.centre[1] = LanePick(slides, w.position[1] + s * w.travelDirection[1], w.centre[1]);
        w.centre[2] = LanePick(slides, w.baseHeight + s * w.travelDirection[2], w.centre[2]);
    }
    const I arms = (w.suspensionType == 3) | (w.suspensionType == 4);
    if (LaneBits(arms) != 0)
        PlaceArmsLanes<F, T>(w, s, arms, live);

    // The steer angle: the front wheels' from the steering on the Ackermann
    // geometry of the turn (FloatAtan per front wheel off the centre line),
    // blended with parallel steer; the toe on top.
    F ackermann = LaneSplat<F>(0.0f);
    const I first = c.turnDirection == 1.0f;
    const I turning = first | (c.turnDirection == 2.0f);
    if (LaneBits(turning) != 0) {
        const F ratio = LanePick(first, c.wheelbase / (w.lateralPosition + c.turnRadius),
                                 c.wheelbase / (c.turnRadius - w.lateralPosition));
        const I steered = turning & live & ~rear & (w.side != 0.0f);
        int todo = LaneBits(steered);
        if constexpr (LaneTraits<F>::Count >= 8) {
            // Eight or sixteen lanes take the arc tangents at once
            // (LaneAtan8) when more than one front wheel needs one.
            if ((todo & (todo - 1)) != 0) {
                F angle;
                I scalar;
                LaneAtanOfSome<T>(ratio, todo, angle, scalar);
                ackermann = LanePick(steered, LanePick(first, angle, -angle), ackermann);
                todo &= LaneBits(scalar);
            }
        }
        for (; todo != 0; todo &= todo - 1) {
            const int l = __builtin_ctz(static_cast<unsigned>(todo));
            const float angle = FloatAtan(ratio[l]);
            ackermann[l] = first[l] != 0 ? angle : -angle;
        }
        ackermann = LanePick(ackermann != ackermann, LaneSplat<F>(0.0f), ackermann);  // 0 / 0 of a car without a wheelbase
    }
    const F turned = LanePick(w.side == 0.0f, c.wheelSteerAngle,
                              c.parallel * c.wheelSteerAngle + (1.0f - c.parallel) * ackermann);
    const F steer = LanePick(rear, LaneSplat<F>(0.0f), turned);
    w.steerAngle = steer + w.toe * w.side;

    // The brake torque, less the anti-lock release; the handbrake on the
    // rear wheels.
    F brakeTorque = c.brake * w.brakeShare + WheelStepConstants::BrakeDrag;
    if (LaneBits(c.release != 0) != 0) {
        const F held = LaneToFloat<F>(100 - c.release);
        brakeTorque = LanePick(c.release != 0, held * c.brake * w.brakeShare * 0.01f + WheelStepConstants::BrakeDrag,
                               brakeTorque);
    }
    brakeTorque = LanePick(rear, brakeTorque + c.handbrakeTorque, brakeTorque);
    step.brakeTorque = brakeTorque;

    // The wheel centre in world orientation, from the car's position.
    const F *m = c.orientation;
    KZV_UNROLLED
    for (int r = 0; r < 3; r++)
        step.centre[r] =
            m[r * 3] * w.centre[0] + m[r * 3 + 1] * w.centre[1] + m[r * 3 + 2] * w.centre[2] + c.stepOffset[r];

    // The aerodynamic share, then the wheel's own weight: the entry force.
    KZV_UNROLLED
    for (int k = 0; k < 3; k++)
        step.external[k] = c.aeroShare[k];
    step.external[2] += gravity * w.unsprungMass;
    KZV_UNROLLED
    for (int k = 0; k < 3; k++)
        step.entry[k] = step.external[k];

    // Pressure from the air temperature, and the tyre's radial stiffness.
    const F airTemperature = w.airHeat / (1005.0f * w.airMass);
    constexpr float Atmosphere = WheelStepConstants::Atmosphere;
    const F warm = (airTemperature / 293.15f) * (Atmosphere + w.pressureSetting) - Atmosphere;
    w.pressure = LanePick(w.flat != 0, 0.1f * w.pressureSetting, warm);
    step.stiffness = w.tyreValues[0] * w.pressure * 1.8f / 2.0f;

    TakeTrigLanes<F, T>(w.steerTrig, w.steerAngle, live);
}

// The tread segment under each lane's contact, turned: one field of every
// lane's segment a vector.
template <class F> struct TreadLanes {
    F thickness[3];
    F bulkHeat[3];
    F skinHeat[3];
    F sidewallHeat[2];
    F dirt;
};

static_assert(sizeof(TreadSegment) == 12 * sizeof(float) && offsetof(TreadSegment, sections) == 0 &&
              offsetof(TreadSegment, sidewallHeat) == 9 * sizeof(float) &&
              offsetof(TreadSegment, dirt) == 11 * sizeof(float));

// The segment's twelve floats are three 16-byte runs: four segments' runs
// turned give the twelve fields of four lanes.
[[gnu::always_inline]] inline void GatherTreadQuad(TreadSegment *const segments[4], TreadLanes<FloatLanes4> &t)
{
    __m128 run[3][4];
    KZV_UNROLLED
    for (int r = 0; r < 3; r++) {
        KZV_UNROLLED
        for (int l = 0; l < 4; l++)
            run[r][l] = _mm_loadu_ps(reinterpret_cast<const float *>(segments[l]) + 4 * r);
        _MM_TRANSPOSE4_PS(run[r][0], run[r][1], run[r][2], run[r][3]);
    }
    t.thickness[0] = run[0][0];
    t.bulkHeat[0] = run[0][1];
    t.skinHeat[0] = run[0][2];
    t.thickness[1] = run[0][3];
    t.bulkHeat[1] = run[1][0];
    t.skinHeat[1] = run[1][1];
    t.thickness[2] = run[1][2];
    t.bulkHeat[2] = run[1][3];
    t.skinHeat[2] = run[2][0];
    t.sidewallHeat[0] = run[2][1];
    t.sidewallHeat[1] = run[2][2];
    t.dirt = run[2][3];
}

// Back to the segments of the four lanes where store is set.
[[gnu::always_inline]] inline void ScatterTreadQuad(TreadSegment *const segments[4], const bool store[4],
                                                    const TreadLanes<FloatLanes4> &t)
{
    __m128 run[3][4] = {{t.thickness[0], t.bulkHeat[0], t.skinHeat[0], t.thickness[1]},
                        {t.bulkHeat[1], t.skinHeat[1], t.thickness[2], t.bulkHeat[2]},
                        {t.skinHeat[2], t.sidewallHeat[0], t.sidewallHeat[1], t.dirt}};
    KZV_UNROLLED
    for (int r = 0; r < 3; r++)
        _MM_TRANSPOSE4_PS(run[r][0], run[r][1], run[r][2], run[r][3]);
    KZV_UNROLLED
    for (int l = 0; l < 4; l++) {
        if (!store[l])
            continue;
        KZV_UNROLLED
        for (int r = 0; r < 3; r++)
            _mm_storeu_ps(reinterpret_cast<float *>(segments[l]) + 4 * r, run[r][l]);
    }
}

// The 4 x 4 turn of _MM_TRANSPOSE4_PS in both halves of four 32-byte rows at
// once (every operation stays within its half).
[[gnu::target("avx")]] inline void TurnQuadPair(__m256 &r0, __m256 &r1, __m256 &r2, __m256 &r3)
{
    const __m256 t0 = _mm256_unpacklo_ps(r0, r1);
    const __m256 t1 = _mm256_unpacklo_ps(r2, r3);
    const __m256 t2 = _mm256_unpackhi_ps(r0, r1);
    const __m256 t3 = _mm256_unpackhi_ps(r2, r3);
    r0 = _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(t0), _mm256_castps_pd(t1)));
    r1 = _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(t0), _mm256_castps_pd(t1)));
    r2 = _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(t2), _mm256_castps_pd(t3)));
    r3 = _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(t2), _mm256_castps_pd(t3)));
}

// Eight segments' runs turned at once: lane l's run in the low half of row
// l, lane l + 4's in its high half, so each turned row is a field of all
// eight lanes (two GatherTreadQuad and a join of every field took twice the
// shuffles and the stack between them).
[[gnu::target("avx")]] inline void GatherTreadOct(TreadSegment *const segments[8], TreadLanes<FloatLanes8> &t)
{
    __m256 run[3][4];
    KZV_UNROLLED
    for (int r = 0; r < 3; r++) {
        KZV_UNROLLED
        for (int l = 0; l < 4; l++)
            run[r][l] = _mm256_loadu2_m128(reinterpret_cast<const float *>(segments[l + 4]) + 4 * r,
                                           reinterpret_cast<const float *>(segments[l]) + 4 * r);
        TurnQuadPair(run[r][0], run[r][1], run[r][2], run[r][3]);
    }
    t.thickness[0] = run[0][0];
    t.bulkHeat[0] = run[0][1];
    t.skinHeat[0] = run[0][2];
    t.thickness[1] = run[0][3];
    t.bulkHeat[1] = run[1][0];
    t.skinHeat[1] = run[1][1];
    t.thickness[2] = run[1][2];
    t.bulkHeat[2] = run[1][3];
    t.skinHeat[2] = run[2][0];
    t.sidewallHeat[0] = run[2][1];
    t.sidewallHeat[1] = run[2][2];
    t.dirt = run[2][3];
}

// Back to the segments of the eight lanes where store is set.
[[gnu::target("avx")]] inline void ScatterTreadOct(TreadSegment *const segments[8], const bool store[8],
                                                   const TreadLanes<FloatLanes8> &t)
{
    __m256 run[3][4] = {{t.thickness[0], t.bulkHeat[0], t.skinHeat[0], t.thickness[1]},
                        {t.bulkHeat[1], t.skinHeat[1], t.thickness[2], t.bulkHeat[2]},
                        {t.skinHeat[2], t.sidewallHeat[0], t.sidewallHeat[1], t.dirt}};
    KZV_UNROLLED
    for (int r = 0; r < 3; r++)
        TurnQuadPair(run[r][0], run[r][1], run[r][2], run[r][3]);
    KZV_UNROLLED
    for (int l = 0; l < 4; l++) {
        if (!store[l])
            continue;
        KZV_UNROLLED
        for (int r = 0; r < 3; r++)
            _mm_storeu_ps(reinterpret_cast<float *>(segments[l]) + 4 * r, _mm256_castps256_ps128(run[r][l]));
    }
    KZV_UNROLLED
    for (int l = 0; l < 4; l++) {
        if (!store[l + 4])
            continue;
        KZV_UNROLLED
        for (int r = 0; r < 3; r++)
            _mm_storeu_ps(reinterpret_cast<float *>(segments[l + 4]) + 4 * r, _mm256_extractf128_ps(run[r][l], 1));
    }
}

// Every field of the tread lanes.
#define KZV_TREAD_LANE_FIELDS(X)                                                                                     \
    X(thickness[0]) X(thickness[1]) X(thickness[2]) X(bulkHeat[0]) X(bulkHeat[1]) X(bulkHeat[2]) X(skinHeat[0])     \
    X(skinHeat[1]) X(skinHeat[2]) X(sidewallHeat[0]) X(sidewallHeat[1]) X(dirt)

template <class F>
[[gnu::always_inline]] inline void GatherTreadLanes(TreadSegment *const segments[LaneTraits<F>::Count],
                                                    TreadLanes<F> &t)
{
    if constexpr (LaneTraits<F>::Count == 4) {
        GatherTreadQuad(segments, t);
    } else if constexpr (LaneTraits<F>::Count == 16) {
        TreadLanes<FloatLanes8> low;
        TreadLanes<FloatLanes8> high;
        GatherTreadLanes<FloatLanes8>(segments, low);
        GatherTreadLanes<FloatLanes8>(segments + 8, high);
#define KZV_JOIN_TREAD(f) t.f = LaneJoin16(low.f, high.f);
        KZV_TREAD_LANE_FIELDS(KZV_JOIN_TREAD)
#undef KZV_JOIN_TREAD
    } else {
        GatherTreadOct(segments, t);
    }
}

template <class F>
[[gnu::always_inline]] inline void ScatterTreadLanes(TreadSegment *const segments[LaneTraits<F>::Count],
                                                     const bool store[LaneTraits<F>::Count], const TreadLanes<F> &t)
{
    if constexpr (LaneTraits<F>::Count == 4) {
        ScatterTreadQuad(segments, store, t);
    } else if constexpr (LaneTraits<F>::Count == 16) {
        TreadLanes<FloatLanes8> low;
        TreadLanes<FloatLanes8> high;
#define KZV_SPLIT_TREAD(f)                                                                                           \
    LaneHalf16(t.f, 0, low.f);                                                                                       \
    LaneHalf16(t.f, 1, high.f);
        KZV_TREAD_LANE_FIELDS(KZV_SPLIT_TREAD)
#undef KZV_SPLIT_TREAD
        ScatterTreadLanes<FloatLanes8>(segments, store, low);
        ScatterTreadLanes<FloatLanes8>(segments + 8, store + 8, high);
    } else {
        ScatterTreadOct(segments, store, t);
    }
}

// The rest of the first part (the geometry, CarWheel::FinishSuspensionBegin
// in full mode for a local car) and the contacts' input: fills s with the
// contacts of the lanes where one is due and returns whether any is.
template <class F>
[[gnu::always_inline]] inline bool BeginContactLanesOf(const CarValueLanes<F> &c, WheelLanes<F> &w, float dt,
                                                       float invDt, WheelStepLanes<F> &step, ContactLanes<F> &s)
{
    using I = typename LaneTraits<F>::I;
    constexpr int Count = LaneTraits<F>::Count;
    const F zero{};
    const I none{};

    // The geometry (ComputeGeometry, computed in every lane).
    GeometryInput<F> gin;
    KZV_UNROLLED
    for (int i = 0; i < 3; i++) {
        gin.steerAxis[i] = w.steerAxis[i];
        gin.contactOffset[i] = w.contactOffset[i];
        gin.centre[i] = step.centre[i];
        gin.normal[i] = w.tyreProbe.stepNormal[i];
        gin.position[i] = w.tyreProbe.stepPosition[i];
    }
    gin.steerCos = w.steerTrig.cosine;
    gin.steerSin = w.steerTrig.sine;
    gin.outerRadius = w.outerRadius;
    gin.latDeflection = w.latDeflection;
    gin.axleDirection0 = w.axleDirection[0];
    gin.axleDirection2 = w.axleDirection[2];
    gin.treadWidth = w.treadWidth;
    gin.crownRadius = w.crownRadius;
    GeometryLanes<F> g;
    WheelGeometryInLanes(c.orientation, gin, g);

    // FinishSuspensionBegin, full mode, a local car.
    KZV_UNROLLED
    for (int i = 0; i < 3; i++)
        step.tiltedAxle[i] = g.D[i];
    const F R = w.outerRadius;
    const F h = 0.5f * w.treadWidth;
    const F e = R - w.rimRadius;
    const F newTread = 0.03f * R;
    const F Kt = step.stiffness;

    KZV_UNROLLED
    for (int i = 0; i < 3; i++)
        step.referencePoint[i] = g.P[i];
    step.halfWidth = h;
    step.sidewallHeight = e;
    step.rolled = R * w.rotationStep;
    // ActiveSegment: the conversion rounds to nearest, ties to even, as
    // RoundToInt's (not a number and out of range give INT32_MIN there as
    // here), and & 15 is its ((n % 16) + 16) % 16 on two's complement.
    const F turns = 16.0f * w.rotation / (2.0f * WheelStepConstants::Pi);
    I rounded;
    LaneRoundToInt(turns, rounded);
    const I segment = rounded & 15;
    step.segment = segment;
    TreadSegment *segments[Count];
    KZV_UNROLLED
    for (int l = 0; l < Count; l++)
        segments[l] = &w.wheel[l]->tread[segment[l]];
    TreadLanes<F> tread;
    GatherTreadLanes<F>(segments, tread);
    const I loose = w.loose != 0;
    step.dirtFactor = LanePick(loose, zero + 1.0f, 1.0f - tread.dirt);
    step.grip = w.tyreProbe.stepSurface;

    // Ground contact: a tyre hit with positive stiffness on an axle that does
    // not stand on the normal (the scalar branch), and the tyre pressed in.
    const I hit = (w.tyreHit != 0) & (Kt > 0.0f) & (g.crossLength >= WheelStepConstants::MinRollCross);
    const F *N = w.tyreProbe.stepNormal;
    w.camberSine = LanePick(hit, g.dn, w.camberSine);
    KZV_UNROLLED
    for (int i = 0; i < 3; i++) {
        step.normal[i] = LanePick(hit, N[i], zero);
        step.rollDirection[i] = LanePick(hit, g.T1[i], zero);
        step.lateralDirection[i] = LanePick(hit, g.T2[i], zero);
    }
    step.inCamberSine = LanePick(hit, g.dn, zero);
    const F meanTread = (tread.thickness[0] + tread.thickness[1] + tread.thickness[2]) / 3.0f;
    const F d = g.gapNormal + meanTread - newTread;
    const I contact = hit & (d > 0.0f);
    // Radial damping of the tyre once it was already deflected.
    const I damped = contact & (w.tyreDeflection != 0.0f);
    w.normalForce = LanePick(damped, (d - w.tyreDeflection) * w.tyreValues[2] * invDt, zero);
    w.tyreDeflection = LanePick(contact, d, zero);
    w.contactWidth = LanePick(contact, w.treadWidth, zero);
    KZV_UNROLLED
    for (int i = 0; i < 3; i++) {
        w.contactPoint[i] = LanePick(contact, g.C[i] + d * N[i], g.P[i]);
        // Without contact: no force, rolling direction or tread deflection.
        w.contactForce[i] = zero;
        w.rollDirection[i] = LanePick(contact, g.T1[i], zero);
        w.lastReferencePoint[i] = LanePick(contact, w.lastReferencePoint[i], g.P[i]);
        w.deflection[i] = LanePick(contact, w.deflection[i], zero);
    }
    w.latDeflection = LanePick(contact, w.latDeflection, zero);
    w.friction = LanePick(contact, w.friction, zero);
    w.inContact = LanePick(contact, w.inContact, none);
    w.frictionLimit = LanePick(contact, w.frictionLimit, zero);
    w.frictionRatio = LanePick(contact, w.frictionRatio, zero);
    step.contact = contact;

    // The contacts that are due, every lane filled; the results go back
    // only where the contact was due.
    if (LaneBits(contact) == 0)
        return false;
    KZV_UNROLLED
    for (int i = 0; i < 3; i++) {
        s.normal[i] = step.normal[i];
        s.rollDirection[i] = step.rollDirection[i];
        s.lateralDirection[i] = step.lateralDirection[i];
        s.referencePoint[i] = step.referencePoint[i];
    }
    s.camberSine = step.inCamberSine;
    s.halfWidth = h;
    s.sidewallHeight = e;
    s.stiffness = Kt;
    s.rolled = step.rolled;
    s.dirtFactor = step.dirtFactor;
    s.grip = step.grip;
    s.dt = zero + dt;
    s.invDt = zero + invDt;
    s.full = none == 0;
    s.remote = none;
    s.loose = loose;
    s.mostDirt = w.mostDirt;
    s.outerRadius = R;
    s.treadWidth = w.treadWidth;
    s.treadSectionArea = w.treadSectionArea;
    s.crownRadius = w.crownRadius;
    s.tyreValue1 = w.tyreValues[1];
    s.tyreValue2 = w.tyreValues[2];
    s.optimalTemperature = w.optimalTemperature;
    s.heating = w.heating;
    s.wear = w.wear;
    s.tyreDeflection = w.tyreDeflection;
    s.flat = LanePick(w.flat != 0, zero + 1.0f, zero);
    KZV_UNROLLED
    for (int i = 0; i < 3; i++) {
        s.sectionLoad[i] = w.sectionLoad[i];
        s.lastReferencePoint[i] = w.lastReferencePoint[i];
        s.deflection[i] = w.deflection[i];
        s.contactPoint[i] = w.contactPoint[i];
        s.thickness[i] = tread.thickness[i];
        s.bulkHeat[i] = tread.bulkHeat[i];
        s.skinHeat[i] = tread.skinHeat[i];
    }
    s.longDeflection = w.longDeflection;
    s.latDeflection = w.latDeflection;
    s.rotationStep = w.rotationStep;
    s.torque = w.torque;
    s.pressure = w.pressure;
    s.normalForce = w.normalForce;
    s.unsprungMass = w.unsprungMass;
    s.slip = w.slip;
    s.sidewallHeat[0] = tread.sidewallHeat[0];
    s.sidewallHeat[1] = tread.sidewallHeat[1];
    s.dirt = tread.dirt;
    return true;
}

// The stepped contacts' results back into the lanes where one was due and
// into the tread segments under them.
template <class F>
[[gnu::always_inline]] inline void EndContactLanesOf(WheelLanes<F> &w, const WheelStepLanes<F> &step,
                                                     const ContactLanes<F> &s)
{
    using I = typename LaneTraits<F>::I;
    constexpr int Count = LaneTraits<F>::Count;
    const I contact = step.contact;
    // Every field the contact sets (WriteContactLane), in the contact lanes.
    KZV_UNROLLED
    for (int i = 0; i < 3; i++) {
        w.sectionLoad[i] = LanePick(contact, s.sectionLoad[i], w.sectionLoad[i]);
        w.lastReferencePoint[i] = LanePick(contact, s.lastReferencePoint[i], w.lastReferencePoint[i]);
        w.deflection[i] = LanePick(contact, s.deflection[i], w.deflection[i]);
        w.contactForce[i] = LanePick(contact, s.contactForce[i], w.contactForce[i]);
        w.contactPoint[i] = LanePick(contact, s.contactPoint[i], w.contactPoint[i]);
    }
    w.longDeflection = LanePick(contact, s.longDeflection, w.longDeflection);
    w.latDeflection = LanePick(contact, s.latDeflection, w.latDeflection);
    w.torque = LanePick(contact, s.torque, w.torque);
    w.normalForce = LanePick(contact, s.normalForce, w.normalForce);
    w.frictionLimit = LanePick(contact, s.frictionLimit, w.frictionLimit);
    w.peakSlip = LanePick(contact, s.peakSlip, w.peakSlip);
    w.peakSlipShown = LanePick(contact, s.peakSlipShown, w.peakSlipShown);
    w.slipShown = LanePick(contact, s.slipShown, w.slipShown);
    w.slip = LanePick(contact, s.slip, w.slip);
    w.patchLength = LanePick(contact, s.patchLength, w.patchLength);
    w.friction = LanePick(contact, s.friction, w.friction);
    w.frictionRatio = LanePick(contact, s.frictionRatio, w.frictionRatio);
    w.flat = LanePick(contact, (s.flat != 0.0f) & 1, w.flat);
    w.inContact = contact & 1;
    // The segments live in the records: only the wheels' own lanes with a
    // contact write theirs.
    TreadSegment *segments[Count];
    KZV_UNROLLED
    for (int l = 0; l < Count; l++)
        segments[l] = &w.wheel[l]->tread[step.segment[l]];
    TreadLanes<F> tread;
    KZV_UNROLLED
    for (int i = 0; i < 3; i++) {
        tread.thickness[i] = s.thickness[i];
        tread.bulkHeat[i] = s.bulkHeat[i];
        tread.skinHeat[i] = s.skinHeat[i];
    }
    tread.sidewallHeat[0] = s.sidewallHeat[0];
    tread.sidewallHeat[1] = s.sidewallHeat[1];
    tread.dirt = s.dirt;
    bool store[Count];
    KZV_UNROLLED
    for (int l = 0; l < Count; l++)
        store[l] = l % 4 < w.count && contact[l] != 0;
    ScatterTreadLanes<F>(segments, store, tread);
}

// Clamp as the scalar step's: low below low, high above high, else x (also
// not-a-number).
template <class F> [[gnu::always_inline]] inline F ClampLanes(F x, float low, float high)
{
    return LanePick<F>(x < low, LaneSplat<F>(low), LanePick<F>(x > high, LaneSplat<F>(high), x));
}

template <class F> [[gnu::always_inline]] inline F DotLanes(const F a[3], const F b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// m x v with the car's matrix, rows first (MatVec3).
template <class F> [[gnu::always_inline]] inline void TurnLanes(const F m[9], const F v[3], F out[3])
{
    KZV_UNROLLED
    for (int r = 0; r < 3; r++)
        out[r] = m[r * 3] * v[0] + m[r * 3 + 1] * v[1] + m[r * 3 + 2] * v[2];
}

// The overload damage of lane l, with the vertical force fv and the lateral
// force fl along the lane's travel and outward axle, as the scalar step's:
// read from the lanes, stepped, written back. carMatrix is the lane's car's.
template <class F>
[[gnu::always_inline]] inline void DamageWheelLane(WheelLanes<F> &w, int l, const float carMatrix[9], float fv,
                                                   float fl, float dt)
{
    using Limits = WheelStepConstants;
    const float R = w.outerRadius[l];
    if (w.springState[l] != 3 && fv > w.verticalForceLimit[l]) {
        const float x = fv / w.verticalForceLimit[l] - 1.0f;
        float travelDamage = w.travelDamage[l];
        travelDamage += x * x * w.verticalDamageRate[l] * R * dt;
        const float most = Limits::TravelDamageLimit * R;
        if (travelDamage > most) {
            travelDamage = most;
            // BreakSuspension: the spring and both dampers stop working.
            w.springState[l] = 3;
            w.springRate[l] = 0.0f;
            w.bumpDamping[l] = 0.0f;
            w.reboundDamping[l] = 0.0f;
        } else {
            w.springState[l] = 2;
        }
        w.travelDamage[l] = travelDamage;
    }

    if (w.side[l] != 0.0f && fl > w.lateralForceLimit[l]) {
        const float over = fl / w.lateralForceLimit[l] - 1.0f;
        const float x = over * over;
        const int type = w.suspensionType[l];
        const float N2[3] = {w.sideProbe.stepNormal[0][l], w.sideProbe.stepNormal[1][l],
                             w.sideProbe.stepNormal[2][l]};
        float wa = 1.0f;
        float wb = 0.0f;
        if (w.sideInContact[l] != 0) {
            if (w.toeState[l] != 3) {
                const float carY[3] = {carMatrix[1], carMatrix[4], carMatrix[7]};
                float toe = w.toe[l];
                toe -= (N2[0] * carY[0] + N2[1] * carY[1] + N2[2] * carY[2]) * Limits::ToeDamageGain * x * dt;
                const float limit = Limits::ToeDamageLimit;
                if (toe > limit || toe < -limit) {
                    toe = toe < -limit ? -limit : (toe > limit ? limit : toe);
                    w.toeState[l] = 3;
                } else {
                    w.toeState[l] = 2;
                }
                w.toe[l] = toe;
            }
            if (type == 4) {
                const float carZ[3] = {carMatrix[2], carMatrix[5], carMatrix[8]};
                wb = (1.0f - (N2[0] * carZ[0] + N2[1] * carZ[1] + N2[2] * carZ[2])) * 0.5f;
                wa = 1.0f - wb;
            }
        }
        const float rate = w.lateralDamageRate[l];
        if ((type == 3 || type == 4) && wa != 0.0f && w.lowerArmState[l] != 3) {
            const float length = w.firstArmLength[l];
            float damage = w.lowerArmDamage[l];
            int32_t state = w.lowerArmState[l];
            Limits::ShortenArm(damage, state, x * rate * wa * dt * length, length);
            w.lowerArmDamage[l] = damage;
            w.lowerArmState[l] = state;
        }
        if (type == 4 && wb != 0.0f && w.upperArmState[l] != 3) {
            const float length = w.secondArmLength[l];
            float damage = w.upperArmDamage[l];
            int32_t state = w.upperArmState[l];
            Limits::ShortenArm(damage, state, x * rate * wb * dt * length, length);
            w.upperArmDamage[l] = damage;
            w.upperArmState[l] = state;
        }
    }
}

// The last part: CarWheel::EndSuspensionStep in full mode, term by term:
// contact and side forces, spring, damper, overload damage, the loose
// ground's drag, the steering torque term and the rotation. Its branches are
// masks, both sides computed; the side contact and the loose ground's drag
// are skipped when no lane takes them. The overload damage, which a race
// rarely reaches, runs as the scalar code on the values of the lanes that
// take it.
template <class F>
[[gnu::always_inline]] inline void EndWheelLanesOf(const CarValueLanes<F> &c, WheelLanes<F> &w, float dt,
                                                   float invDt, WheelStepLanes<F> &step)
{
    using I = typename LaneTraits<F>::I;
    using Limits = WheelStepConstants;
    const F *m = c.orientation;
    const F zero = LaneSplat<F>(0.0f);
    const F *D = step.tiltedAxle;
    const F *C = step.centre;
    const int live = LiveLaneBits<F>(w.count);

    // The tyre contact's force into the wheel's external force.
    F ext[3];
    F cf[3];
    KZV_UNROLLED
    for (int i = 0; i < 3; i++) {
        cf[i] = w.contactForce[i];
        ext[i] = LanePick<F>(step.contact, step.external[i] + cf[i], step.external[i]);
    }

    // Side contact: the wheel's outer face against walls. The gap is taken
    // where the side probe hit; a wheel touching a wall pushes back with a
    // spring and damper and drags along it within the wall's friction.
    const F *N2 = w.sideProbe.stepNormal;
    const F reach = w.side * (0.5f * w.treadWidth + w.hubOffset);
    F E[3];
    KZV_UNROLLED
    for (int i = 0; i < 3; i++)
        E[i] = C[i] + D[i] * reach;
    F gap[3];
    KZV_UNROLLED
    for (int i = 0; i < 3; i++)
        gap[i] = w.sideProbe.stepPosition[i] - E[i];
    const F p = LanePick<F>(w.sideHit != 0, DotLanes(gap, N2), zero);
    const I touching = p > 0.0f;
    if ((LaneBits(touching) & live) == 0) {
        KZV_UNROLLED
        for (int i = 0; i < 3; i++)
            w.sideAnchor[i] = E[i];
        w.sideDepth = zero;
        w.sideInContact = I{};
    } else {
        F Et[3];
        KZV_UNROLLED
        for (int i = 0; i < 3; i++)
            Et[i] = E[i] + p * N2[i];
        const F k = c.stiffness;
        F Ft[3];
        KZV_UNROLLED
        for (int i = 0; i < 3; i++)
            Ft[i] = k * (w.sideAnchor[i] - Et[i]);
        const float most = Limits::MaxSidePenetrationSpeed;
        const F speed = ClampLanes((p - w.sideDepth) * invDt, -most, most);
        const F Fn = k * p + speed * c.damping;
        const F limit = w.sideProbe.stepSurface * c.friction * Fn;
        const I holds = limit * limit >= 0.0001f;
        // Sliding along the wall: the anchor follows the wheel (lengths
        // compared squared, as the scalar step does).
        const I sliding = holds & (DotLanes(Ft, Ft) > limit * limit);
        const F scale = limit / LaneSqrt(DotLanes(Ft, Ft));
        KZV_UNROLLED
        for (int i = 0; i < 3; i++) {
            const F scaled = Ft[i] * scale;
            const F anchor = LanePick<F>(sliding, Et[i] + scaled / k, LanePick<F>(holds, w.sideAnchor[i], Et[i]));
            const F force = Fn * N2[i] + LanePick<F>(sliding, scaled, LanePick<F>(holds, Ft[i], zero));
            w.sideAnchor[i] = LanePick<F>(touching, anchor, E[i]);
            cf[i] = LanePick<F>(touching, cf[i] + force, cf[i]);
        }
        w.sideDepth = LanePick<F>(touching, p, zero);
        w.sideInContact = touching & 1;
    }

    // Spring, damper and anti-roll bar against the forces on the unsprung
    // mass along the travel; the bump stops pass everything to the body.
    F U[3];
    TurnLanes(m, w.travelDirection, U);
    const F speed = w.compressionSpeed;
    const F compression = w.compression;
    const F damping = LanePick<F>(speed > 0.0f, w.bumpDamping, w.reboundDamping);
    F f = DotLanes(U, ext) - (damping * speed + w.springRate * compression - w.antiRollForce);
    const I stop = ((compression <= 0.0f) & (f <= 0.0f)) | ((compression >= w.maxTravel) & (f > 0.0f));
    const I sprung = w.suspensionType != 0;
    f = LanePick<F>(sprung & ~stop, f, zero);
    KZV_UNROLLED
    for (int i = 0; i < 3; i++)
        cf[i] = LanePick<F>(sprung, cf[i] - f * U[i], cf[i]);
    w.compressionSpeed = ClampLanes(speed + f / w.unsprungMass * dt, -Limits::MaxTravelSpeed, Limits::MaxTravelSpeed);

    // Overload: the vertical force along the travel, the lateral one against
    // the outward axle.
    const F fv = DotLanes(U, cf);
    F outward[3];
    KZV_UNROLLED
    for (int i = 0; i < 3; i++)
        outward[i] = D[i] * w.side;
    const F fl = -DotLanes(outward, cf);
    const I overloaded = ((w.springState != 3) & (fv > w.verticalForceLimit)) |
                         ((w.side != 0.0f) & (fl > w.lateralForceLimit));
    for (int bits = LaneBits(overloaded) & live; bits != 0; bits &= bits - 1) {
        const int l = __builtin_ctz(static_cast<unsigned>(bits));
        DamageWheelLane(w, l, c.car[l / 4]->orientation, fv[l], fl[l], dt);
    }

    KZV_UNROLLED
    for (int i = 0; i < 3; i++)
        cf[i] += step.entry[i];

    // The loose ground's drag (StepTyreDrag): a spring from an anchor on the
    // ground, which slides along behind the tyre beyond the ground's limit.
    const F *P = step.referencePoint;
    const I loose = (w.inContact != 0) & (w.drag != 0.0f);
    if ((LaneBits(loose) & live) == 0) {
        KZV_UNROLLED
        for (int i = 0; i < 3; i++)
            w.dragAnchor[i] = P[i];
    } else {
        const F Kt = step.stiffness;
        F v[3];
        KZV_UNROLLED
        for (int i = 0; i < 3; i++)
            v[i] = (w.dragAnchor[i] - P[i]) * Kt;
        const F limit = w.drag * w.normalForce;
        const I holds = loose & (limit * limit >= 0.0001f);
        const F length = LaneSqrt(DotLanes(v, v));
        const I sliding = holds & (length > limit);
        const F scale = limit / length;
        KZV_UNROLLED
        for (int i = 0; i < 3; i++) {
            const F scaled = v[i] * scale;
            w.dragAnchor[i] = LanePick<F>(sliding, P[i] + scaled / Kt, LanePick<F>(holds, w.dragAnchor[i], P[i]));
            cf[i] = LanePick<F>(holds, cf[i] + LanePick<F>(sliding, scaled, v[i]), cf[i]);
        }
    }
    KZV_UNROLLED
    for (int i = 0; i < 3; i++) {
        w.contactForce[i] = cf[i];
        step.external[i] = ext[i];
    }

    // The front tyres' forces turn the wheels about their steering axes: the
    // moment's term for the car's sum, which the pass adds in wheel order.
    F arm[3];
    KZV_UNROLLED
    for (int i = 0; i < 3; i++)
        arm[i] = w.contactPoint[i] - C[i];
    const F moment[3] = {arm[1] * cf[2] - arm[2] * cf[1], arm[2] * cf[0] - arm[0] * cf[2],
                         arm[0] * cf[1] - arm[1] * cf[0]};
    F axis[3];
    TurnLanes(m, w.steerAxis, axis);
    step.steerTerm = LanePick<F>(w.axleIndex == 1, DotLanes(moment, axis), zero);

    // Rotation: drive and tyre torques, then the brake, which holds the
    // wheel rather than turning it backwards. A solid axle's wheels are
    // turned together by the pass.
    const F a = dt / w.inertia;
    F turning = w.angularVelocity + a * w.torque;
    const F b = a * step.brakeTorque;
    turning = LanePick<F>(LaneAbs(turning) > b, LanePick<F>(turning > 0.0f, turning - b, turning + b), zero);
    w.angularVelocity = turning;
    const F rotationStep = dt * turning;
    w.rotationStep = rotationStep;
    F turned = w.rotation + rotationStep;
    turned = LanePick<F>(turned > Limits::RotationLimit, turned - Limits::RotationWrap,
                         LanePick<F>(turned < -Limits::RotationLimit, turned + Limits::RotationWrap, turned));
    w.rotation = LanePick<F>(c.solidAxle, w.rotation, turned);
}
