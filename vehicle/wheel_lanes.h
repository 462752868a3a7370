#pragma once
// A car's wheels held in SIMD lanes for the whole of a tick's motion: one
// wheel a lane, every field the sub-steps read or write kept as a vector
// (structure of arrays), so that the parts of the wheel pass run in lanes
// without moving values between the wheel records and the lanes on every
// sub-step. The records are read once before the first sub-step (Load) and
// written once after the last (Store).
//
// Each part does in every lane exactly the float operations of the scalar
// wheel pass for that wheel, in the same order, so every lane's results are
// the scalar results bit for bit (see tyre_contact_lanes.h for why lanes
// round as scalar code does). Branches become masks; a branch a race rarely
// takes (overload damage) runs as scalar code on that lane's values.
//
// The pass in lanes serves a local car in full mode with one to four wheels
// whose probes touch no other body in this tick; every other car keeps the
// scalar pass (WheelLanesServe).
#include <cstdint>

#include "vehicle/car_wheel.h"
#include "vehicle/rim_data.h"
#include "vehicle/tyre_contact_lanes.h"

class CarObject;
struct CarSetup;

// A probe's start, end and blended values, one wheel a lane.
template <class F> struct ProbeLanes {
    F previousPosition[3];
    F currentPosition[3];
    F stepPosition[3];
    F previousSurface;
    F currentSurface;
    F stepSurface;
    F previousNormal[3];
    F currentNormal[3];
    F stepNormal[3];
};

// An angle's kept cosine and sine (AngleTrig), one wheel a lane.
template <class F> struct TrigLanes {
    using I = typename LaneTraits<F>::I;
    F angle;
    F cosine;
    F sine;
    I valid;
};

// The wheels of one car. Field names are those of CarWheel; flags and small
// integers are int32 lanes. Lanes from `count` on hold copies of wheel 0:
// real numbers that are stepped and never stored.
template <class F> struct alignas(sizeof(F)) WheelLanes {
    using I = typename LaneTraits<F>::I;
    static constexpr int Count = LaneTraits<F>::Count;

    int count;
    CarWheel *wheel[Count];        // the records; lanes past count repeat wheel 0
    const RimData *axle[Count];    // each wheel's axle record

    // The axle's values (unchanged through the tick).
    F outerRadius;
    F treadWidth;
    F rimRadius;
    F hubOffset;
    F firstArmLength;
    F secondArmLength;
    F uprightLength;
    F secondArmTurn;               // the second arm's lean, radians: secondArmAngle x (pi / 1800)
    F crownRadius;
    F tyreValues[3];
    F treadSectionArea;
    // The surface under the tyre and the tyre type (unchanged through the
    // tick): as the tyre contact looks them up.
    I loose;
    F mostDirt;                    // the surface's dirtPercent x 0.01
    F drag;                        // the surface's drag
    F optimalTemperature;
    F heating;
    F wear;

    // The wheel.
    F baseHeight;
    F springRate;
    F bumpDamping;
    F reboundDamping;
    F inertia;
    F brakeShare;
    F toe;
    F maxTravel;
    F unsprungMass;
    F frictionLimit;
    F side;
    F lateralPosition;
    F airHeat;
    F airMass;
    F pressureSetting;
    F sectionLoad[3];
    I driven;
    I axleIndex;
    F position[3];
    I suspensionType;
    F firstArmAngle;
    F steerAxleCos;
    F steerAxleSin;
    F secondArmPivot[3];
    F firstArmPivot[3];
    F strutTop[3];
    F centreLineOffset[3];
    F steerAxis[3];
    F axleDirection[3];
    F contactOffset[3];
    F travelDirection[3];
    F centre[3];
    F verticalForceLimit;
    F verticalDamageRate;
    F lateralForceLimit;
    F lateralDamageRate;
    F travelDamage;
    F upperArmDamage;
    F lowerArmDamage;
    I springState;
    I upperArmState;
    I lowerArmState;
    I toeState;
    I flat;
    I surfaceType;
    F steerAngle;
    F rotation;
    F peakSlip;
    F peakSlipShown;
    F pressure;
    F angularVelocity;
    F rotationStep;
    F compression;
    F compressionSpeed;
    F antiRollForce;
    F torque;
    F contactForce[3];
    F rollDirection[3];
    F lastReferencePoint[3];
    F contactPoint[3];
    F deflection[3];
    F dragAnchor[3];
    F slip;
    F slipShown;
    F normalForce;
    F contactWidth;
    F patchLength;
    F frictionRatio;
    F tyreDeflection;
    F camberSine;
    F longDeflection;
    F latDeflection;
    F friction;
    I inContact;
    I tyreHit;
    I sideInContact;
    I sideHit;
    ProbeLanes<F> tyreProbe;
    F sideAnchor[3];
    F sideDepth;
    ProbeLanes<F> sideProbe;
    TrigLanes<F> steerTrig;
    TrigLanes<F> firstArmTrig;
    TrigLanes<F> secondArmTrig;
};

// What one sub-step's parts hand on, one wheel a lane: the first parts'
// results (the scalar pass's brake torque, wheel centre, external force and
// WheelSubStep) and the front wheels' steering torques for the car's sum.
template <class F> struct alignas(sizeof(F)) WheelStepLanes {
    using I = typename LaneTraits<F>::I;
    // The preparation (PrepareWheel) and the loads (BeginSuspensionLoads).
    F brakeTorque;
    F centre[3];        // the wheel centre, world orientation, from the car's position
    F external[3];      // the aerodynamic share, then with the wheel's weight; scratch after the last part
    F entry[3];         // the external force with the wheel's weight, as it came in
    F stiffness;        // Kt
    // The rest of the first part (FinishSuspensionBegin) and the contact.
    F tiltedAxle[3];
    I contact;          // all ones where the tyre contact was due
    // The tyre contact's input of the sub-step (TyreContactInput), where the
    // contact was due; referencePoint and stiffness are set for every lane.
    F normal[3];
    F rollDirection[3];
    F lateralDirection[3];
    F referencePoint[3];
    F inCamberSine;
    F halfWidth;
    F sidewallHeight;
    F rolled;
    I segment;
    F dirtFactor;
    F grip;
    // The last part: each front wheel's steering torque (0 for the others),
    // added to the car's in wheel order.
    F steerTerm;
};

using WheelLanes4 = WheelLanes<FloatLanes4>;
using WheelStepLanes4 = WheelStepLanes<FloatLanes4>;
// Two cars' wheels: lanes 0..3 the first car's, 4..7 the second's (the
// group step; wheel_lanes_pair.cpp).
using WheelLanes8 = WheelLanes<FloatLanes8>;
using WheelStepLanes8 = WheelStepLanes<FloatLanes8>;
// Four cars' wheels, two pairs side by side: lanes 4n .. 4n + 3 car n's
// (the group step of four; wheel_lanes_quad.cpp).
using WheelLanes16 = WheelLanes<FloatLanes16>;
using WheelStepLanes16 = WheelStepLanes<FloatLanes16>;

// The car's wheel pass runs in lanes this tick: on (the default) and a local
// car in full mode whose one to four wheels' probes touch no other body.
// Off is the scalar pass, the reference the tests compare against.
extern bool WheelPassInLanes;
bool WheelLanesServe(const CarObject &car);

// Every field above from the car's wheels and their axles into lanes base
// .. base + 3, and back. Store writes only the lanes of the car's wheels
// (below base + count). The cars of one record have the same wheel count.
template <class F> void LoadWheelLanes(const CarObject &car, WheelLanes<F> &w, int base = 0);
template <class F> void StoreWheelLanes(const WheelLanes<F> &w, int base = 0);

// One sub-step of the wheel pass in full mode (CarObject::StepWheels with
// light false) on the wheels in lanes; the car's own fields as there.
void StepWheelsInLanes(CarObject &car, WheelLanes4 &w, float dt, float gravity);
// The same in two halves around the tyre contacts' step: the first runs the
// drive, the preparation and the first part and fills `contact` (returning
// whether any contact is due), the second takes the stepped contacts back
// (when due) and runs the last part and the car's sums.
bool BeginWheelsInLanes(CarObject &car, WheelLanes4 &w, float dt, float gravity, WheelStepLanes4 &step,
                        ContactLanes<FloatLanes4> &contact);
void EndWheelsInLanes(CarObject &car, WheelLanes4 &w, float dt, WheelStepLanes4 &step,
                      const ContactLanes<FloatLanes4> &contact, bool due);
// The wheels' own parts of those halves (no drive, no sums): the
// preparation and the first part, and the contacts' results with the last
// part.
bool BeginWheelPartsLanes4(const CarObject &car, WheelLanes4 &w, float dt, float gravity, WheelStepLanes4 &step,
                           ContactLanes<FloatLanes4> &contact);
void EndWheelPartsLanes4(const CarObject &car, WheelLanes4 &w, float dt, WheelStepLanes4 &step,
                         const ContactLanes<FloatLanes4> &contact, bool due);

// Two cars' wheel pass in eight lanes, one sub-step, in three pieces: each
// car's drive (DriveAxlesInLanes8), then both cars' wheels together
// (StepWheelPairLanes8: the probes' blend of sub-step k with a and b, the
// preparation, the first part, the contacts, the last part; built for AVX2,
// call it only where the processor has AVX2), then each car's steering and
// drive sums and the end of its pass (FinishWheelsInLanes8). base is the
// car's first lane (0 or 4).
void DriveAxlesInLanes8(CarObject &car, WheelLanes8 &w, int base, float dt);
void StepWheelPairLanes8(const CarObject *const cars[2], WheelLanes8 &w, WheelStepLanes8 &step, float a, float b,
                         float dt, float gravity, int extrapolating);
void FinishWheelsInLanes8(CarObject &car, WheelLanes8 &w, int base, float dt, const WheelStepLanes8 &step);
// StepWheelPairLanes8 with the AVX-512 registers (the same eight-lane
// operations and bits); call it only where the processor has AVX-512F, VL,
// DQ and BW.
void StepWheelPairLanes8Avx512(const CarObject *const cars[2], WheelLanes8 &w, WheelStepLanes8 &step, float a,
                               float b, float dt, float gravity, int extrapolating);
// The same for four cars' wheels in sixteen lanes (base 0, 4, 8 or 12), the
// four cars' wheels together in StepWheelQuadLanes16, built for AVX-512:
// call it only where the processor has AVX-512 F, VL, DQ and BW.
void DriveAxlesInLanes16(CarObject &car, WheelLanes16 &w, int base, float dt);
void StepWheelQuadLanes16(const CarObject *const cars[4], WheelLanes16 &w, WheelStepLanes16 &step, float a, float b,
                          float dt, float gravity, int extrapolating);
void FinishWheelsInLanes16(CarObject &car, WheelLanes16 &w, int base, float dt, const WheelStepLanes16 &step);

// The probes' values of sub-step k (a = r x 0.05, b = k x 0.05), as the
// sub-step blends them before the wheel pass.
void BlendProbeLanes(WheelLanes4 &w, float a, float b);
// The fastest undriven wheel's angular velocity, 0 if none turns forwards
// (the traction cut's reference), of the car in lanes base .. base + 3.
template <class F> float FastestUndrivenLanes(const WheelLanes<F> &w, int base);

// The parts of the pass, in order, for the tests and for StepWheelsInLanes.
// The preparation: every wheel's travel, placement, steer angle, brake
// torque, world centre and external force, then its loads (entry force,
// pressure, stiffness, the steer angle's cosine and sine).
void PrepareWheelLanes(const CarObject &car, WheelLanes4 &w, float dt, float gravity, WheelStepLanes4 &step);
// The rest of the first part (geometry, ground contact, the contact's input)
// and the tyre contacts of the wheels where they are due.
void BeginWheelLanes(const CarObject &car, WheelLanes4 &w, float dt, float invDt, float gravity,
                     WheelStepLanes4 &step);
// BeginWheelLanes in two halves around the contacts' own step, for the
// group step, which steps several cars' contacts together: the first fills
// s with the contacts of the lanes where one is due and returns whether any
// is; the second takes the stepped contacts' results back into the lanes
// where it was due and into the tread segments under them.
bool BeginWheelContactLanes(const CarObject &car, WheelLanes4 &w, float dt, float invDt, WheelStepLanes4 &step,
                            ContactLanes<FloatLanes4> &s);
void EndWheelContactLanes(WheelLanes4 &w, const WheelStepLanes4 &step, const ContactLanes<FloatLanes4> &s);
// The last part: contact and side forces, spring, damper, overload damage,
// the loose ground's drag, the steering torque term and the rotation.
void EndWheelLanes(CarObject &car, WheelLanes4 &w, float dt, float invDt, WheelStepLanes4 &step);

// The scalar pass's pieces that the parts in lanes stand beside.
const CarSetup &SetupInUse(const CarObject &car);   // an empty set-up for a car without one
bool WheelsCarryAero(const CarObject &car);         // the wheels carry the wings' up-axis force
// Wheel i's preparation in the scalar pass (axle a, parallel steer p).
void PrepareCarWheel(const CarObject &car, CarWheel &wheel, int i, int a, const RimData &axle, const CarSetup &set,
                     float p, float dt, bool light, bool carriesAero, float &brakeTorque, float centre[3],
                     float external[3]);
// Lane l of a sub-step's hand-over as the scalar pass's values (for the
// tests, which step the scalar parts from the same hand-over).
void TakeStepLane(const WheelStepLanes4 &step, int l, float dt, float invDt, int surfaceType, WheelSubStep &sub,
                  float &brakeTorque, float centre[3], float external[3]);
