// The last part of a car's wheels' sub-step in lanes: CarWheel::
// EndSuspensionStep in full mode for every wheel at once, one wheel a lane,
// term by term as there. Its branches are masks, both sides computed; the
// side contact and the loose ground's drag are skipped when no lane takes
// them. The overload damage, which a race rarely reaches, runs as the scalar
// code on the values of the lanes that take it.
#include <immintrin.h>

#include "vehicle/car_object.h"
#include "vehicle/wheel_lanes.h"
#include "vehicle/wheel_step_constants.h"

namespace {

using WheelEndLimits = WheelStepConstants;

[[gnu::always_inline]] inline FloatLanes4 EveryLane(float v)
{
    return FloatLanes4{v, v, v, v};
}

// The lanes below count where the mask is set, one bit a lane.
[[gnu::always_inline]] inline int WheelLaneBits(IntLanes4 mask, int count)
{
    return _mm_movemask_ps(reinterpret_cast<__m128>(mask)) & ((1 << count) - 1);
}

// Clamp as the scalar step's: low below low, high above high, else x (also
// not-a-number).
[[gnu::always_inline]] inline FloatLanes4 ClampLanes(FloatLanes4 x, float low, float high)
{
    return LanePick<FloatLanes4>(x < low, EveryLane(low), LanePick<FloatLanes4>(x > high, EveryLane(high), x));
}

[[gnu::always_inline]] inline FloatLanes4 DotLanes(const FloatLanes4 a[3], const FloatLanes4 b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// m x v with the car's matrix, rows first (MatVec3).
[[gnu::always_inline]] inline void TurnLanes(const float m[9], const FloatLanes4 v[3], FloatLanes4 out[3])
{
    for (int r = 0; r < 3; r++)
        out[r] = m[r * 3] * v[0] + m[r * 3 + 1] * v[1] + m[r * 3 + 2] * v[2];
}

// The overload damage of lane l, with the vertical force fv and the lateral
// force fl along the lane's travel and outward axle, as the scalar step's:
// read from the lanes, stepped, written back.
void DamageWheelLane(WheelLanes4 &w, int l, const float carMatrix[9], float fv, float fl, float dt)
{
    using Limits = WheelEndLimits;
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
            WheelEndLimits::ShortenArm(damage, state, x * rate * wa * dt * length, length);
            w.lowerArmDamage[l] = damage;
            w.lowerArmState[l] = state;
        }
        if (type == 4 && wb != 0.0f && w.upperArmState[l] != 3) {
            const float length = w.secondArmLength[l];
            float damage = w.upperArmDamage[l];
            int32_t state = w.upperArmState[l];
            WheelEndLimits::ShortenArm(damage, state, x * rate * wb * dt * length, length);
            w.upperArmDamage[l] = damage;
            w.upperArmState[l] = state;
        }
    }
}

}  // namespace

void EndWheelLanes(CarObject &car, WheelLanes4 &w, float dt, float invDt, WheelStepLanes4 &step)
{
    using F = FloatLanes4;
    using I = IntLanes4;
    using Limits = WheelEndLimits;
    const float *m = car.orientation;
    const F zero = EveryLane(0.0f);
    const F *D = step.tiltedAxle;
    const F *C = step.centre;

    // The tyre contact's force into the wheel's external force.
    F ext[3];
    F cf[3];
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
    for (int i = 0; i < 3; i++)
        E[i] = C[i] + D[i] * reach;
    F gap[3];
    for (int i = 0; i < 3; i++)
        gap[i] = w.sideProbe.stepPosition[i] - E[i];
    const F p = LanePick<F>(w.sideHit != 0, DotLanes(gap, N2), zero);
    const I touching = p > 0.0f;
    if (WheelLaneBits(touching, w.count) == 0) {
        for (int i = 0; i < 3; i++)
            w.sideAnchor[i] = E[i];
        w.sideDepth = zero;
        w.sideInContact = I{};
    } else {
        F Et[3];
        for (int i = 0; i < 3; i++)
            Et[i] = E[i] + p * N2[i];
        const float k = car.stiffness;
        const float c = car.damping;
        F Ft[3];
        for (int i = 0; i < 3; i++)
            Ft[i] = k * (w.sideAnchor[i] - Et[i]);
        const float most = Limits::MaxSidePenetrationSpeed;
        const F speed = ClampLanes((p - w.sideDepth) * invDt, -most, most);
        const F Fn = k * p + speed * c;
        const F limit = w.sideProbe.stepSurface * car.friction * Fn;
        const I holds = limit * limit >= 0.0001f;
        // Sliding along the wall: the anchor follows the wheel (lengths
        // compared squared, as the scalar step does).
        const I sliding = holds & (DotLanes(Ft, Ft) > limit * limit);
        const F scale = limit / LaneSqrt(DotLanes(Ft, Ft));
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
    for (int i = 0; i < 3; i++)
        cf[i] = LanePick<F>(sprung, cf[i] - f * U[i], cf[i]);
    w.compressionSpeed = ClampLanes(speed + f / w.unsprungMass * dt, -Limits::MaxTravelSpeed, Limits::MaxTravelSpeed);

    // Overload: the vertical force along the travel, the lateral one against
    // the outward axle.
    const F fv = DotLanes(U, cf);
    F outward[3];
    for (int i = 0; i < 3; i++)
        outward[i] = D[i] * w.side;
    const F fl = -DotLanes(outward, cf);
    const I overloaded = ((w.springState != 3) & (fv > w.verticalForceLimit)) |
                         ((w.side != 0.0f) & (fl > w.lateralForceLimit));
    for (int bits = WheelLaneBits(overloaded, w.count); bits != 0; bits &= bits - 1)
        DamageWheelLane(w, __builtin_ctz(bits), m, fv[__builtin_ctz(bits)], fl[__builtin_ctz(bits)], dt);

    for (int i = 0; i < 3; i++)
        cf[i] += step.entry[i];

    // The loose ground's drag (StepTyreDrag): a spring from an anchor on the
    // ground, which slides along behind the tyre beyond the ground's limit.
    const F *P = step.referencePoint;
    const I loose = (w.inContact != 0) & (w.drag != 0.0f);
    if (WheelLaneBits(loose, w.count) == 0) {
        for (int i = 0; i < 3; i++)
            w.dragAnchor[i] = P[i];
    } else {
        const F Kt = step.stiffness;
        F v[3];
        for (int i = 0; i < 3; i++)
            v[i] = (w.dragAnchor[i] - P[i]) * Kt;
        const F limit = w.drag * w.normalForce;
        const I holds = loose & (limit * limit >= 0.0001f);
        const F length = LaneSqrt(DotLanes(v, v));
        const I sliding = holds & (length > limit);
        const F scale = limit / length;
        for (int i = 0; i < 3; i++) {
            const F scaled = v[i] * scale;
            w.dragAnchor[i] = LanePick<F>(sliding, P[i] + scaled / Kt, LanePick<F>(holds, w.dragAnchor[i], P[i]));
            cf[i] = LanePick<F>(holds, cf[i] + LanePick<F>(sliding, scaled, v[i]), cf[i]);
        }
    }
    for (int i = 0; i < 3; i++) {
        w.contactForce[i] = cf[i];
        step.external[i] = ext[i];
    }

    // The front tyres' forces turn the wheels about their steering axes: the
    // moment's term for the car's sum, which the pass adds in wheel order.
    F arm[3];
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
    const I solid = ((w.axleIndex == 0) & (car.solidAxle[0] != 0 ? -1 : 0)) |
                    ((w.axleIndex == 1) & (car.solidAxle[1] != 0 ? -1 : 0));
    F turned = w.rotation + rotationStep;
    turned = LanePick<F>(turned > Limits::RotationLimit, turned - Limits::RotationWrap,
                         LanePick<F>(turned < -Limits::RotationLimit, turned + Limits::RotationWrap, turned));
    w.rotation = LanePick<F>(solid, w.rotation, turned);
}
