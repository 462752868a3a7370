// The rest of the first part and the tyre contacts of a car's wheels in
// lanes: the geometry, CarWheel::FinishSuspensionBegin in full mode and the
// contacts that are due, every lane doing that wheel's scalar operations in
// the scalar order (see wheel_lanes.h).
#include <immintrin.h>

#include <cstddef>

#include "vehicle/car_object.h"
#include "vehicle/physics_world.h"
#include "vehicle/wheel_geometry_lanes.h"
#include "vehicle/wheel_lanes.h"
#include "vehicle/wheel_step_constants.h"

namespace {

using BeginF4 = FloatLanes4;
using BeginI4 = IntLanes4;

constexpr float BeginPi = WheelStepConstants::Pi;
constexpr float BeginRimClearance = WheelStepConstants::RimClearance;
constexpr float BeginMinRollCross = WheelStepConstants::MinRollCross;

// The tread segment under each lane's contact, turned: one field of every
// lane's segment a vector. The segment's twelve floats are three 16-byte
// runs (the layout tyre_contact_lanes.cpp checks).
struct TreadLanes {
    BeginF4 thickness[3];
    BeginF4 bulkHeat[3];
    BeginF4 skinHeat[3];
    BeginF4 sidewallHeat[2];
    BeginF4 dirt;
};

void GatherTreadLanes(TreadSegment *const segments[4], TreadLanes &t)
{
    __m128 run[3][4];
    for (int r = 0; r < 3; r++) {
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

// Back to the segments of the lanes where store is set.
void ScatterTreadLanes(TreadSegment *const segments[4], const bool store[4], const TreadLanes &t)
{
    __m128 run[3][4] = {{t.thickness[0], t.bulkHeat[0], t.skinHeat[0], t.thickness[1]},
                        {t.bulkHeat[1], t.skinHeat[1], t.thickness[2], t.bulkHeat[2]},
                        {t.skinHeat[2], t.sidewallHeat[0], t.sidewallHeat[1], t.dirt}};
    for (int r = 0; r < 3; r++)
        _MM_TRANSPOSE4_PS(run[r][0], run[r][1], run[r][2], run[r][3]);
    for (int l = 0; l < 4; l++) {
        if (!store[l])
            continue;
        for (int r = 0; r < 3; r++)
            _mm_storeu_ps(reinterpret_cast<float *>(segments[l]) + 4 * r, run[r][l]);
    }
}

static_assert(sizeof(TreadSegment) == 12 * sizeof(float) && offsetof(TreadSegment, sections) == 0 &&
              offsetof(TreadSegment, sidewallHeat) == 9 * sizeof(float) &&
              offsetof(TreadSegment, dirt) == 11 * sizeof(float));

}  // namespace

bool BeginWheelContactLanes(const CarObject &car, WheelLanes4 &w, float dt, float invDt, WheelStepLanes4 &step,
                            ContactLanes<FloatLanes4> &s)
{
    using F = BeginF4;
    using I = BeginI4;
    const F zero{};
    const I none{};

    // The geometry (ComputeGeometry, computed in every lane).
    GeometryInput<F> gin;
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
    WheelGeometryInLanes(car.orientation, gin, g);

    // FinishSuspensionBegin, full mode, a local car.
    for (int i = 0; i < 3; i++)
        step.tiltedAxle[i] = g.D[i];
    const F R = w.outerRadius;
    const F h = 0.5f * w.treadWidth;
    const F e = R - w.rimRadius;
    const F newTread = 0.03f * R;
    const F Kt = step.stiffness;

    for (int i = 0; i < 3; i++)
        step.referencePoint[i] = g.P[i];
    step.halfWidth = h;
    step.sidewallHeight = e;
    step.rolled = R * w.rotationStep;
    // ActiveSegment: the conversion rounds to nearest, ties to even, as
    // RoundToInt's (not a number and out of range give INT32_MIN there as
    // here), and & 15 is its ((n % 16) + 16) % 16 on two's complement.
    const F turns = 16.0f * w.rotation / (2.0f * BeginPi);
    const I segment = reinterpret_cast<I>(_mm_cvtps_epi32(turns)) & 15;
    step.segment = segment;
    TreadSegment *segments[4];
    for (int l = 0; l < 4; l++)
        segments[l] = &w.wheel[l]->tread[segment[l]];
    TreadLanes tread;
    GatherTreadLanes(segments, tread);
    const I loose = w.loose != 0;
    step.dirtFactor = loose ? zero + 1.0f : 1.0f - tread.dirt;
    step.grip = w.tyreProbe.stepSurface;

    // Ground contact: a tyre hit with positive stiffness on an axle that does
    // not stand on the normal (the scalar branch), and the tyre pressed in.
    const I hit = (w.tyreHit != 0) & (Kt > 0.0f) & (g.crossLength >= BeginMinRollCross);
    const F *N = w.tyreProbe.stepNormal;
    w.camberSine = hit ? g.dn : w.camberSine;
    for (int i = 0; i < 3; i++) {
        step.normal[i] = hit ? N[i] : zero;
        step.rollDirection[i] = hit ? g.T1[i] : zero;
        step.lateralDirection[i] = hit ? g.T2[i] : zero;
    }
    step.inCamberSine = hit ? g.dn : zero;
    const F meanTread = (tread.thickness[0] + tread.thickness[1] + tread.thickness[2]) / 3.0f;
    const F d = g.gapNormal + meanTread - newTread;
    const I contact = hit & (d > 0.0f);
    // Radial damping of the tyre once it was already deflected.
    const I damped = contact & (w.tyreDeflection != 0.0f);
    w.normalForce = damped ? (d - w.tyreDeflection) * w.tyreValues[2] * invDt : zero;
    w.tyreDeflection = contact ? d : zero;
    w.contactWidth = contact ? w.treadWidth : zero;
    for (int i = 0; i < 3; i++) {
        w.contactPoint[i] = contact ? g.C[i] + d * N[i] : g.P[i];
        // Without contact: no force, rolling direction or tread deflection.
        w.contactForce[i] = zero;
        w.rollDirection[i] = contact ? g.T1[i] : zero;
        w.lastReferencePoint[i] = contact ? w.lastReferencePoint[i] : g.P[i];
        w.deflection[i] = contact ? w.deflection[i] : zero;
    }
    w.latDeflection = contact ? w.latDeflection : zero;
    w.friction = contact ? w.friction : zero;
    w.inContact = contact ? w.inContact : none;
    w.frictionLimit = contact ? w.frictionLimit : zero;
    w.frictionRatio = contact ? w.frictionRatio : zero;
    step.contact = contact;

    // The contacts that are due, all four lanes filled; the results go back
    // only where the contact was due.
    if (_mm_movemask_ps(reinterpret_cast<F>(contact)) == 0)
        return false;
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
    s.flat = w.flat != 0 ? zero + 1.0f : zero;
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

void EndWheelContactLanes(WheelLanes4 &w, const WheelStepLanes4 &step, const ContactLanes<FloatLanes4> &s)
{
    const BeginI4 contact = step.contact;
    // Every field the contact sets (WriteContactLane), in the contact lanes.
    for (int i = 0; i < 3; i++) {
        w.sectionLoad[i] = contact ? s.sectionLoad[i] : w.sectionLoad[i];
        w.lastReferencePoint[i] = contact ? s.lastReferencePoint[i] : w.lastReferencePoint[i];
        w.deflection[i] = contact ? s.deflection[i] : w.deflection[i];
        w.contactForce[i] = contact ? s.contactForce[i] : w.contactForce[i];
        w.contactPoint[i] = contact ? s.contactPoint[i] : w.contactPoint[i];
    }
    w.longDeflection = contact ? s.longDeflection : w.longDeflection;
    w.latDeflection = contact ? s.latDeflection : w.latDeflection;
    w.torque = contact ? s.torque : w.torque;
    w.normalForce = contact ? s.normalForce : w.normalForce;
    w.frictionLimit = contact ? s.frictionLimit : w.frictionLimit;
    w.peakSlip = contact ? s.peakSlip : w.peakSlip;
    w.peakSlipShown = contact ? s.peakSlipShown : w.peakSlipShown;
    w.slipShown = contact ? s.slipShown : w.slipShown;
    w.slip = contact ? s.slip : w.slip;
    w.patchLength = contact ? s.patchLength : w.patchLength;
    w.friction = contact ? s.friction : w.friction;
    w.frictionRatio = contact ? s.frictionRatio : w.frictionRatio;
    w.flat = contact ? (s.flat != 0.0f) & 1 : w.flat;
    w.inContact = contact & 1;
    // The segments live in the records: only the wheels' own lanes with a
    // contact write theirs.
    TreadSegment *segments[4];
    for (int l = 0; l < 4; l++)
        segments[l] = &w.wheel[l]->tread[step.segment[l]];
    TreadLanes tread;
    for (int i = 0; i < 3; i++) {
        tread.thickness[i] = s.thickness[i];
        tread.bulkHeat[i] = s.bulkHeat[i];
        tread.skinHeat[i] = s.skinHeat[i];
    }
    tread.sidewallHeat[0] = s.sidewallHeat[0];
    tread.sidewallHeat[1] = s.sidewallHeat[1];
    tread.dirt = s.dirt;
    bool store[4];
    for (int l = 0; l < 4; l++)
        store[l] = l < w.count && contact[l] != 0;
    ScatterTreadLanes(segments, store, tread);
}

void BeginWheelLanes(const CarObject &car, WheelLanes4 &w, float dt, float invDt, float /*gravity: light mode only*/,
                     WheelStepLanes4 &step)
{
    ContactLanes<FloatLanes4> s;
    if (!BeginWheelContactLanes(car, w, dt, invDt, step, s))
        return;
    StepContactLanes4(s, ExtrapolatingRemoteCar);
    EndWheelContactLanes(w, step, s);
}
