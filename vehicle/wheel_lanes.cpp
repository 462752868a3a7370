/*
 * Gathers a car's wheel records into lanes, one wheel a lane, and scatters them back after the
 * motion. WheelLanesServe decides whether a car may take this path; LoadWheelLanes then fills four
 * lanes from base, and StoreWheelLanes writes the car's own lanes back through the record pointers
 * the load kept, so the wheel array must stay in place between the two. One set of field lists
 * drives both directions, which keeps load and store matched. The remaining functions work on
 * loaded lanes or unpack one lane of a sub-step into the scalar pass's structures.
 */
#include "vehicle/wheel_lanes.h"

#include <type_traits>

#include "vehicle/car_object.h"
#include "vehicle/wheel_lanes_parts.h"
#include "vehicle/surface_table.h"
#include "vehicle/tyre_type_table.h"

bool WheelPassInLanes = true;

namespace {

constexpr float Pi = 3.14159265f;

// The wheel's own fields kept in lanes, by kind.
#define KZV_WHEEL_SCALARS(X)                                                                                         \
    X(baseHeight) X(springRate) X(bumpDamping) X(reboundDamping) X(inertia) X(brakeShare) X(toe) X(maxTravel)       \
    X(unsprungMass) X(frictionLimit) X(side) X(lateralPosition) X(airHeat) X(airMass) X(pressureSetting)            \
    X(driven) X(axleIndex) X(suspensionType) X(firstArmAngle) X(steerAxleCos) X(steerAxleSin)                       \
    X(verticalForceLimit) X(verticalDamageRate) X(lateralForceLimit) X(lateralDamageRate) X(travelDamage)           \
    X(upperArmDamage) X(lowerArmDamage) X(springState) X(upperArmState) X(lowerArmState) X(toeState) X(flat)       \
    X(surfaceType) X(steerAngle) X(rotation) X(peakSlip) X(peakSlipShown) X(pressure) X(angularVelocity)           \
    X(rotationStep) X(compression) X(compressionSpeed) X(antiRollForce) X(torque) X(slip) X(slipShown)             \
    X(normalForce) X(contactWidth) X(patchLength) X(frictionRatio) X(tyreDeflection) X(camberSine)                 \
    X(longDeflection) X(latDeflection) X(friction) X(inContact) X(tyreHit) X(sideInContact) X(sideHit)             \
    X(sideDepth)
// Each name here must be a three-element array in both CarWheel and WheelLanes, as the expansions
// index it 0 to 2. A field put in the wrong list fails to compile or loads wrongly, and one left
// out of both is neither loaded nor stored.
#define KZV_WHEEL_VECTORS(X)                                                                                         \
    X(sectionLoad) X(position) X(secondArmPivot) X(firstArmPivot) X(strutTop) X(centreLineOffset) X(steerAxis)     \
    X(axleDirection) X(contactOffset) X(travelDirection) X(centre) X(contactForce) X(rollDirection)                \
    X(lastReferencePoint) X(contactPoint) X(deflection) X(dragAnchor) X(sideAnchor)
#define KZV_PROBE_SCALARS(X) X(previousSurface) X(currentSurface) X(stepSurface)
#define KZV_PROBE_VECTORS(X)                                                                                         \
    X(previousPosition) X(currentPosition) X(stepPosition) X(previousNormal) X(currentNormal) X(stepNormal)

// T is deduced from the record's field, and the assignment converts the value to the lane's
// element type, so one macro serves float, integer and flag fields alike.
template <class T, class V> void Put(V &lanes, int l, T value)
{
    lanes[l] = value;
}

// Only the listed blend values move. The nested probe record with its otherBody stays behind,
// which is enough because WheelLanesServe turns away a car with a probe on another body.
template <class F> void LoadProbe(ProbeLanes<F> &p, int l, const WheelProbe &probe)
{
#define KZV_LOAD_SCALAR(f) p.f[l] = probe.f;
#define KZV_LOAD_VECTOR(f)                                                                                           \
    for (int k = 0; k < 3; k++)                                                                                      \
        p.f[k][l] = probe.f[k];
    KZV_PROBE_SCALARS(KZV_LOAD_SCALAR)
    KZV_PROBE_VECTORS(KZV_LOAD_VECTOR)
#undef KZV_LOAD_SCALAR
#undef KZV_LOAD_VECTOR
}

template <class F> void StoreProbe(const ProbeLanes<F> &p, int l, WheelProbe &probe)
{
#define KZV_STORE_SCALAR(f) probe.f = p.f[l];
#define KZV_STORE_VECTOR(f)                                                                                          \
    for (int k = 0; k < 3; k++)                                                                                      \
        probe.f[k] = p.f[k][l];
    KZV_PROBE_SCALARS(KZV_STORE_SCALAR)
    KZV_PROBE_VECTORS(KZV_STORE_VECTOR)
#undef KZV_STORE_SCALAR
#undef KZV_STORE_VECTOR
}

template <class F> void LoadTrig(TrigLanes<F> &t, int l, const AngleTrig &trig)
{
    t.angle[l] = trig.angle;
    t.cosine[l] = trig.cosine;
    t.sine[l] = trig.sine;
    // The flag travels as a signed 32-bit lane and StoreTrig casts it back to unsigned, so its
    // value survives the round trip.
    t.valid[l] = static_cast<int32_t>(trig.valid);
}

template <class F> void StoreTrig(const TrigLanes<F> &t, int l, AngleTrig &trig)
{
    trig.angle = t.angle[l];
    trig.cosine = t.cosine[l];
    trig.sine = t.sine[l];
    trig.valid = static_cast<uint32_t>(t.valid[l]);
}

}  // namespace

bool WheelLanesServe(const CarObject &car)
{
    // Both switches must be on: this pass hands its tyre contacts to the contact lanes, so it
    // cannot run with those turned off.
    if (!WheelPassInLanes || !TyreContactsInLanes || car.isRemote || car.singleStep)
        return false;
    // At least one wheel is required because LoadWheelLanes pads spare lanes from wheel 0. The
    // null test must also come before the loop below reads the wheels.
    if (car.wheelCount < 1 || car.wheelCount > WheelLanes4::Count || car.wheels == nullptr)
        return false;
    // One wheel with either probe on another body sends the whole car to the scalar pass; a car is
    // not split between the two.
    for (int i = 0; i < car.wheelCount; i++) {
        const CarWheel &wheel = car.wheels[i];
        if (wheel.tyreProbe.probe.otherBody != nullptr || wheel.sideProbe.probe.otherBody != nullptr)
            return false;
    }
    return true;
}

// Four lanes are written whatever the wheel count, so base + 3 must lie inside the record: base 12
// fills lanes 12 to 15 of sixteen. The count is shared by the whole record, and each load
// overwrites it.
template <class F> void LoadWheelLanes(const CarObject &car, WheelLanes<F> &w, int base)
{
    w.count = car.wheelCount;
    for (int n = 0; n < 4; n++) {
        // With three wheels and base 4, lane 7 has n = 3 and is filled from wheel 0, so vector
        // arithmetic there works on real values instead of uninitialised ones.
        const int i = n < car.wheelCount ? n : 0;
        const int l = base + n;
        CarWheel &wheel = car.wheels[i];
        // An axle index other than 1 falls back to axle 0.
        const RimData &axle = car.axles[wheel.axleIndex == 1 ? 1 : 0];
        w.wheel[l] = &wheel;
        w.axle[l] = &axle;

        w.outerRadius[l] = axle.outerRadius;
        w.treadWidth[l] = axle.treadWidth;
        w.rimRadius[l] = axle.rimRadius;
        w.hubOffset[l] = axle.hubOffset;
        w.firstArmLength[l] = axle.firstArmLength;
        w.secondArmLength[l] = axle.secondArmLength;
        w.uprightLength[l] = axle.uprightLength;
        // The angle is kept in tenths of a degree: 900 gives about 1.5708 radians, a right angle.
        w.secondArmTurn[l] = static_cast<float>(axle.secondArmAngle) * (Pi / 1800.0f);
        w.crownRadius[l] = axle.crownRadius;
        for (int k = 0; k < 3; k++)
            w.tyreValues[k][l] = axle.tyreValues[k];
        w.treadSectionArea[l] = axle.treadSectionArea;

        // The unsigned comparison sends kinds of 17 and above to NoSurfaceKind, which keeps the
        // table index in range. The wheel's own surfaceType is still loaded unchanged below, so
        // the store does not replace it with the fallback.
        const int kind = wheel.surfaceType < static_cast<uint32_t>(SurfaceKindCount)
                             ? static_cast<int>(wheel.surfaceType)
                             : NoSurfaceKind;
        const SurfaceInfo &surface = SurfaceTable[kind];
        // Minus one sets all 32 bits, the form a lane mask needs to select whole values.
        w.loose[l] = surface.loose ? -1 : 0;
        w.mostDirt[l] = static_cast<float>(surface.dirtPercent) * 0.01f;
        w.drag[l] = surface.drag;
        // A tyre type outside 0 to 7 uses row 0 of the table.
        const TyreTypeInfo &type =
            TyreTypeTable[axle.tyreType >= 0 && axle.tyreType < TyreTypeCount ? axle.tyreType : 0];
        w.optimalTemperature[l] = type.optimalTemperature;
        w.heating[l] = type.heating;
        w.wear[l] = type.wear;

#define KZV_LOAD_SCALAR(f) Put(w.f, l, wheel.f);
#define KZV_LOAD_VECTOR(f)                                                                                           \
    for (int k = 0; k < 3; k++)                                                                                      \
        w.f[k][l] = wheel.f[k];
        KZV_WHEEL_SCALARS(KZV_LOAD_SCALAR)
        KZV_WHEEL_VECTORS(KZV_LOAD_VECTOR)
#undef KZV_LOAD_SCALAR
#undef KZV_LOAD_VECTOR
        LoadProbe(w.tyreProbe, l, wheel.tyreProbe);
        LoadProbe(w.sideProbe, l, wheel.sideProbe);
        LoadTrig(w.steerTrig, l, wheel.steerTrig);
        LoadTrig(w.firstArmTrig, l, wheel.firstArmTrig);
        LoadTrig(w.secondArmTrig, l, wheel.secondArmTrig);
    }
}

// The loop stops at base + count, so padding lanes cannot overwrite wheel 0 with their own stepped
// copy. Axle, surface and tyre type values are not written back, being inputs only.
template <class F> void StoreWheelLanes(const WheelLanes<F> &w, int base)
{
    for (int l = base; l < base + w.count; l++) {
        CarWheel &wheel = *w.wheel[l];
// The cast returns each lane value to the field's declared type, so the same macro covers int32
// lanes going back to unsigned or narrower fields.
#define KZV_STORE_SCALAR(f) wheel.f = static_cast<std::remove_reference_t<decltype(wheel.f)>>(w.f[l]);
#define KZV_STORE_VECTOR(f)                                                                                          \
    for (int k = 0; k < 3; k++)                                                                                      \
        wheel.f[k] = w.f[k][l];
        KZV_WHEEL_SCALARS(KZV_STORE_SCALAR)
        KZV_WHEEL_VECTORS(KZV_STORE_VECTOR)
#undef KZV_STORE_SCALAR
#undef KZV_STORE_VECTOR
        StoreProbe(w.tyreProbe, l, wheel.tyreProbe);
        StoreProbe(w.sideProbe, l, wheel.sideProbe);
        StoreTrig(w.steerTrig, l, wheel.steerTrig);
        StoreTrig(w.firstArmTrig, l, wheel.firstArmTrig);
        StoreTrig(w.secondArmTrig, l, wheel.secondArmTrig);
    }
}

// The template bodies are visible only in this source file, so other files can link just the
// widths instantiated here; a new width needs its own load, store and fastest-wheel lines.
template void LoadWheelLanes(const CarObject &car, WheelLanes4 &w, int base);
template void LoadWheelLanes(const CarObject &car, WheelLanes8 &w, int base);
template void LoadWheelLanes(const CarObject &car, WheelLanes16 &w, int base);
template void StoreWheelLanes(const WheelLanes4 &w, int base);
template void StoreWheelLanes(const WheelLanes8 &w, int base);
template void StoreWheelLanes(const WheelLanes16 &w, int base);

void BlendProbeLanes(WheelLanes4 &w, float a, float b)
{
    BlendProbeLanesOf(w, a, b);
}

template <class F> float FastestUndrivenLanes(const WheelLanes<F> &w, int base)
{
    // Starting from zero means wheels turning backwards or standing still never win: undriven
    // speeds of -5 and 12 give 12, and a car with every wheel driven gives 0.
    float fastest = 0.0f;
    for (int l = base; l < base + w.count; l++) {
        if (w.driven[l] == 0 && w.angularVelocity[l] > fastest)
            fastest = w.angularVelocity[l];
    }
    return fastest;
}

template float FastestUndrivenLanes(const WheelLanes4 &w, int base);
template float FastestUndrivenLanes(const WheelLanes8 &w, int base);
template float FastestUndrivenLanes(const WheelLanes16 &w, int base);

// The surface type and the two time steps come from the caller because the hand-over record does
// not hold them.
void TakeStepLane(const WheelStepLanes4 &step, int l, float dt, float invDt, int surfaceType, WheelSubStep &sub,
                  float &brakeTorque, float centre[3], float external[3])
{
    // The reset comes first so that members not assigned below keep their initial values instead
    // of a previous lane's; in then refers to the contact input inside sub.
    sub = WheelSubStep{};
    TyreContactInput &in = sub.in;
    for (int k = 0; k < 3; k++) {
        in.normal[k] = step.normal[k][l];
        in.rollDirection[k] = step.rollDirection[k][l];
        in.lateralDirection[k] = step.lateralDirection[k][l];
        in.referencePoint[k] = step.referencePoint[k][l];
        sub.entry[k] = step.entry[k][l];
        sub.tiltedAxle[k] = step.tiltedAxle[k][l];
        centre[k] = step.centre[k][l];
        external[k] = step.external[k][l];
    }
    // This is the sub-step's contact input, a separate value from the wheel's stored camberSine in
    // WheelLanes.
    in.camberSine = step.inCamberSine[l];
    in.halfWidth = step.halfWidth[l];
    in.sidewallHeight = step.sidewallHeight[l];
    in.stiffness = step.stiffness[l];
    in.rolled = step.rolled[l];
    in.segment = step.segment[l];
    in.dirtFactor = step.dirtFactor[l];
    in.surfaceType = surfaceType;
    in.grip = step.grip[l];
    in.dt = dt;
    in.invDt = invDt;
    // These two are constants because the lanes carry only local cars in full mode.
    in.full = true;
    in.remote = false;
    // The lane holds a mask, so a due contact reads as -1 and any non-zero value becomes true.
    sub.contact = step.contact[l] != 0;
    brakeTorque = step.brakeTorque[l];
}
