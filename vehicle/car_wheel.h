#pragma once

#include <cstdint>

#include "vehicle/contact_probe.h"
#include "vehicle/tyre_contact.h"

struct DataStream;
struct RimData;
class CarObject;

// One of the 16 equal parts of a tyre's circumference. Sections 0 and 2 are
// the edges of the tread, 1 the middle.
struct TreadSection {
    float thickness;   // m; 0.03 x tyre radius when new
    float bulkHeat;    // J
    float skinHeat;    // J
};

struct TreadSegment {
    TreadSection sections[3];
    float sidewallHeat[2];  // J
    float dirt;             // 0..0.16, the fraction by which grip falls
};

// A tyre or side probe with the start, end and interpolated contact values
// that let the sub-steps blend the contact across a tick. Positions are
// metres relative to the car's position.
struct WheelProbe {
    ContactProbe probe;
    float previousPosition[3];
    float currentPosition[3];
    float stepPosition[3];
    float previousSurface;   // the tyre type's grip on the surface; 1.0 for the side probe
    float currentSurface;
    float stepSurface;
    float previousNormal[3];
    float currentNormal[3];
    float stepNormal[3];

    void Clear();
};

// The cosine and sine of an angle, taken again only when the angle's bits
// change. A zeroed record holds no angle (valid 0).
struct AngleTrig {
    float angle;
    float cosine;
    float sine;
    uint32_t valid;
};

// What the first part of a wheel's sub-step hands to the tyre contact and to
// the last part.
struct WheelSubStep {
    TyreContactInput in;
    float entry[3];        // the external force with the wheel's weight, as it came in
    float tiltedAxle[3];   // the tyre's effective axle, world orientation
    bool contact;          // the tyre touches the ground: the contact step is due
};

// The arithmetic of the first part that needs no branch of the wheel's state:
// the contact point's place, the tilted axle and, for a tyre on the ground,
// the rolling and lateral directions, the camber sine, the crown's lowest
// point and the gap along the ground normal. Computed for one wheel by the
// first part itself, or for up to four wheels at once, one a lane
// (SuspensionGeometry4), with the same operations in the same order.
struct WheelGeometry {
    float P[3];          // the unloaded tyre's bottom, world
    float D[3];          // the tilted axle, world
    float T1[3];         // N x D, divided by crossLength
    float T2[3];         // T1 x N
    float crossLength;   // |N x D|; below MinRollCross the rest is not used
    float dn;            // D . N
    float C[3];          // the crown's lowest point
    float gapNormal;     // (Q - C) . N
};

// One wheel of a car: suspension state and geometry, tyre, rotation, ground
// probes and the contact state of the last sub-step. axleIndex 0 is the rear
// axle record, 1 the front; side is +1, -1, or 0 on the centre line. SI
// units; "car" coordinates are metres from the car's reference point, z up.
struct CarWheel {
    float baseHeight;            // car z of the wheel centre at zero travel (types 0, 1, 2, 5)
    float springRate;            // N/m; 0 once broken
    float bumpDamping;           // N s/m while compressing
    float reboundDamping;        // N s/m otherwise
    float inertia;               // kg m^2 about the axle
    float brakeShare;
    float toe;                   // rad
    float maxTravel;             // m, compression at the bump stop
    float unsprungMass;          // kg
    float frictionLimit;         // N
    float side;
    float lateralPosition;       // m, for the Ackermann angles
    float rimHeat;               // J
    float airHeat;               // J
    float pressureSetting;       // Pa above atmosphere, cold at 20 C
    float airMass;               // kg
    float radius;                // tyre radius
    TreadSegment tread[16];
    float sectionLoad[3];
    uint8_t temperatureBytes[7]; // tread sections 0..2, air, sidewalls 0, 1, rim: 0..63 for 20..200 C
    uint8_t temperatureSpare;
    uint8_t treadBytes[3];       // 0..7
    uint8_t dirtByte;            // 0..7
    uint32_t driven;
    uint32_t axleIndex;          // 0 rear, 1 front
    uint32_t tyrePlace;          // 0, 1 rear, 2, 3 front in a pit stop's tyre list
    float restPosition[3];       // wheel mount from the car data
    float position[3];           // current mount
    uint32_t bumpSurface;
    int32_t bumpBlend;           // 16.16 weight 0..1 of the held bump height
    int32_t bumpHeight;          // 16.16 m
    uint8_t suspensionType;      // 0 fixed; 1, 2, 5 sliding; 3 arm and strut; 4 two arms
    // Suspension geometry, car coordinates with x mirrored by side, set by the
    // model set-up.
    float firstArmAngle;          // at zero travel
    float steerAxleCos;           // angle between steering axis and axle
    float steerAxleSin;
    float secondArmPivot[3];
    float firstArmPivot[3];
    float strutTop[3];
    float centreLineOffset[3];    // from the first arm's pivot to the instantaneous-centre line
    float steerAxis[3];
    float axleDirection[3];       // out of the wheel for side +1; y is 0
    float contactOffset[3];       // bottom of the unloaded tyre from the wheel centre
    float travelDirection[3];
    float centre[3];
    float verticalForceLimit;
    float verticalDamageRate;
    float lateralForceLimit;
    float lateralDamageRate;
    float travelDamage;           // m, at most 0.03 x tyre radius
    float upperArmDamage;         // m, at most a third of the arm
    float lowerArmDamage;
    float damageSpare;            // cleared with the damage values
    uint8_t springState;          // 0 intact, 2 damaged, 3 broken
    uint8_t upperArmState;
    uint8_t lowerArmState;
    uint8_t toeState;
    uint8_t flat;
    int32_t skidSegment;          // last tyre-mark segment, -1 none
    int32_t lastSkidPoint[3];     // 16.16 world
    uint32_t surfaceType;         // 0..16
    uint32_t smokeCounter;
    float steerAngle;
    float rotation;               // rad within +-32 pi
    float peakSlip;
    float peakSlipShown;          // doubled on loose surfaces
    float pressure;               // Pa above atmosphere
    float angularVelocity;
    float rotationStep;
    float compression;            // m, positive compressed
    float compressionSpeed;       // m/s within +-16
    float antiRollForce;
    float torque;
    float contactForce[3];        // world N
    float rollDirection[3];
    float lastReferencePoint[3];
    float contactPoint[3];
    float deflection[3];
    float dragAnchor[3];
    float slip;
    float slipShown;              // at most 2 x peakSlip
    float normalForce;
    float contactWidth;           // 0 when not in contact
    float patchLength;
    float frictionRatio;
    float tyreDeflection;
    float camberSine;
    float longDeflection;
    float latDeflection;
    float friction;
    uint8_t inContact;
    uint8_t tyreHit;
    uint8_t sideInContact;
    uint8_t sideHit;              // 0 none, 1 side probe hit, 2 on a surface with its first flag bit
    WheelProbe tyreProbe;
    float sideAnchor[3];
    float sideDepth;
    WheelProbe sideProbe;
    // The cosines and sines the last sub-steps took, kept while their angles
    // keep their bits: the steer angle (one for the rear wheels, and for the
    // front ones through a tick the steering stands still), the first arm's
    // angle (unchanged while the travel is) and the second arm's lean (set up
    // once). Not part of the wheel's state.
    AngleTrig steerTrig;
    AngleTrig firstArmTrig;
    AngleTrig secondArmTrig;

    // restPosition 0, then SetDefaults and ClearDamage. The set-up values
    // (rates, masses, geometry, tread) are zero until the model set-up.
    CarWheel();
    // Rolling and contact state of a wheel at rest (construction, car reset).
    void SetDefaults();
    // Repairs: no damage, the mount back at its rest position.
    void ClearDamage();
    // Three floats of the car data.
    void ReadRestPosition(DataStream &stream);

    // Fresh tyre for the axle record: not flat, every heat at the tyre type's
    // optimum less 20 C (at least 20 C), new tread without dirt. A remote
    // car's tread is segment 0 alone (the axle's areas are then 16 times
    // larger). The axle's rim volume and areas and airMass must be set.
    void SetUp(const RimData &axle, bool remote);
    // Overload: the spring and both dampers stop working for good.
    void BreakSuspension();
    // For the pit stop's change-when-worn choice: a section's tread byte at or
    // below round((100 - percent) x 0.07), or a flat tyre. percent is held to
    // 0..100.
    bool IsWorn(int percent) const;
    // The car becomes local: segment 0's whole-tread heats are shared out and
    // segment 0 is copied into all 16.
    void ExpandTreadSegments();
    // The car becomes remote: segment 0 takes the heat of all 16 segments and
    // their mean thickness and dirt.
    void CollapseTreadSegments();
    // One heat exchange step between skin, bulk, air, sidewalls, rim and the
    // 20 C outside; a section averaging 200 C or more bursts the tyre; the
    // display bytes are refreshed. convection is sqrt(air speed + 1).
    void UpdateTemperatures(const RimData &axle, float dt, float convection, bool remote);

    // One sub-step of the suspension and tyre: ground contact, tyre forces,
    // side contact against walls, spring and damper, overload damage and the
    // wheel's rotation. carMatrix is the car's orientation; centre the wheel
    // centre in world orientation relative to the car's position; steerTorque
    // null selects the light (one-step) mode, otherwise the front wheels add
    // their steering torque to it; gravity is negative. externalForce comes in
    // holding the wheel's share of the aerodynamic force and is scratch after.
    // Leaves the force on the car in contactForce.
    void StepSuspension(const RimData &axle, const float carMatrix[9], const float centre[3], float brakeTorque,
                        float *steerTorque, float dt, float invDt, float gravity, CarObject *car,
                        float externalForce[3], bool remote);
    // StepSuspension in three parts, for a wheel pass that steps the tyre
    // contacts of all its wheels together between the first and the last
    // parts. The first part takes full (steerTorque not null) and the same
    // arguments as StepSuspension; it sets step.contact when the contact is
    // due, and then StepTyreContact(*this, axle, step.in) (or the lane form)
    // must follow before the last part. The first part and the contact touch
    // only this wheel's own fields; the last part also adds to *steerTorque
    // and pushes the bodies the wheel's probes hit.
    void BeginSuspensionStep(const RimData &axle, const float carMatrix[9], const float centre[3], float dt,
                             float invDt, float gravity, float externalForce[3], bool full, bool remote,
                             WheelSubStep &step);
    // BeginSuspensionStep in three parts, for the wheel pass that computes
    // the geometry of all its wheels in lanes: the entry force, pressure,
    // stiffness (returned) and the steer angle's cosine and sine; then the
    // geometry (SuspensionGeometry4); then the rest, as BeginSuspensionStep.
    float BeginSuspensionLoads(const RimData &axle, float gravity, float externalForce[3], WheelSubStep &step);
    void FinishSuspensionBegin(const RimData &axle, float dt, float invDt, float gravity, bool full, bool remote,
                               float Kt, const WheelGeometry &g, WheelSubStep &step);
    void EndSuspensionStep(const RimData &axle, const float carMatrix[9], const float centre[3], float brakeTorque,
                           float *steerTorque, float dt, float invDt, CarObject *car, float externalForce[3],
                           const WheelSubStep &step);
    // Places the wheel for the present compression and travel damage: centre,
    // and for the arm types steerAxis, axleDirection, contactOffset and
    // travelDirection. Impossible arm geometry leaves the previous values.
    void UpdateSuspensionGeometry(const RimData &axle);
};

// UpdateTemperatures steps a local car's tread segments four at a time in
// lanes (true, the default) or one by one. Both give the same bits; one by
// one is the reference that the tests compare against.
extern bool WheelHeatInLanes;
// In lanes, where the processor has AVX-512: all 16 segments at once (true,
// the default) or four at a time. Both give the same bits.
extern bool WheelHeatInSixteenLanes;

// UpdateTemperatures of count wheels (wheel i with axles[axleIndex & 1]),
// each with its own bits; with 16 lanes, up to four local wheels' air sums
// run side by side.
void UpdateWheelTemperatures(CarWheel *wheels, int count, const RimData axles[2], float dt, float convection,
                             bool remote);

// The first part's geometry of count (1..4) wheels, one a lane, after their
// BeginSuspensionLoads: the bits of BeginSuspensionStep's own arithmetic.
// The contact values of a wheel that the first part would not use (no tyre
// hit, no stiffness, crossLength below MinRollCross) are unspecified.
void SuspensionGeometry4(CarWheel *const wheels[], const RimData *const axles[], const float carMatrix[9],
                         const float (*centres)[3], int count, WheelGeometry out[]);
