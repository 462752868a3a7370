#pragma once
// A car's motion of one tick (CarObject::IntegrateTick) split into its
// start, its sub-steps and its end, so that the group step can run the
// sub-steps of several cars side by side. The record holds everything the
// sub-steps carry from one to the next; the pass in lanes keeps the wheels
// in it for the whole tick.
#include <cstdint>

#include "vehicle/rigid_body.h"
#include "vehicle/tyre_contact_lanes.h"
#include "vehicle/wheel_lanes.h"

class CarObject;
struct PlayerSlot;

constexpr int CarSubSteps = 20;
// A tick's sub-steps visit only the hull points with a contact (set between
// ticks) when there are at most this many; more, and they visit them all.
constexpr int MaxListedPoints = 64;

// The hull points with a contact in this tick, in ascending order.
struct TouchingPoints {
    int32_t index[MaxListedPoints];
    int count;
    bool listed;  // false: too many to list, every point is visited
};

struct alignas(32) CarMotion {
    CarObject *car;
    PlayerSlot *slot;           // the damage pass runs at the end with a slot
    float h;                    // the sub-step
    float gravity;
    float inc;                  // the steering angle's change per sub-step
    float fuelUsed;
    float crank[3];             // the crank axis in the world, taken once
    float aeroForce[3];
    float aeroTorque[3];
    TouchingPoints touching;
    bool inLanes;               // the wheel pass runs in lanes (WheelLanesServe)
    // Set: the wheels are in lanes wideBase .. wideBase + 3 of two cars'
    // eight (the group step), not in `lanes`; or of four cars' sixteen
    // (`quad`, the group step of two pairs).
    WheelLanes8 *wide;
    WheelLanes16 *quad;
    int wideBase;
    WheelLanes4 lanes;
    // One sub-step's hand-over between its halves, in lanes.
    WheelStepLanes4 step;
    ContactLanes<FloatLanes4> contact;
};

// Two cars' wheels in eight lanes and a sub-step's hand-over, for the
// group step; laid out once with the world.
struct alignas(32) WheelPairLanes {
    WheelLanes8 lanes;
    WheelStepLanes8 step;
};

// Four cars' wheels in sixteen lanes and their hand-over, for the group
// step of two pairs; laid out once with the world.
struct alignas(64) WheelQuadLanes {
    WheelLanes16 lanes;
    WheelStepLanes16 step;
    BodyQuadLanes bodies;  // laid out at the start of each tick's sub-steps
};

// The start of a full-mode tick's motion (the car's singleStep is clear):
// the steering's start, the crank axis, the touching hull points and, where
// the pass in lanes serves the car, its wheels loaded into the lanes: the
// motion's own four, or with `wide` lanes base .. base + 3 of those eight,
// or with `quad` (and no `wide`) lanes base .. base + 3 of those sixteen.
void BeginCarMotion(CarObject &car, CarMotion &m, float dt, float gravity, const float aeroForce[3],
                    const float aeroTorque[3], PlayerSlot *slot, WheelLanes8 *wide = nullptr, int base = 0,
                    WheelLanes16 *quad = nullptr);
// Sub-step k (0..19) of a car whose wheels are in lanes, in two halves
// around its tyre contacts' own step: the first runs everything up to them
// and fills m.contact, returning whether any contact is due; the caller
// steps m.contact (StepContactLanes4, or several cars' at once); the second
// takes their results and finishes the sub-step.
bool BeginMotionSubStep(CarMotion &m, int k);
void EndMotionSubStep(CarMotion &m, int k, bool due);
// The sub-step's part before the wheel pass (steering, traction cut,
// clutch, engine, torques, the pose) of the two cars of a group, both
// steering racks first, then both turn radii at once, then each car's rest;
// and one car's part after it (the hull points, their forces, the force
// sums); for the group step's wheel pass in eight lanes.
void MotionSubStepFrontPair(CarMotion &a, CarMotion &b);
// The same for four cars (a group of four), their turns' tangents together
// and their bodies' integration in one (IntegrateQuad, with the bodies'
// values laid out for the tick; needs AVX-512).
void MotionSubStepFrontQuad(CarMotion m[4], const BodyQuadLanes &bodies);
void MotionSubStepBack(CarMotion &m, int k);
// All 20 sub-steps of one car, in lanes or scalar as m.inLanes says.
void RunMotionSubSteps(CarMotion &m);
// The wheels back to their records, the damage pass, fuel, the smoothed
// manifold and the mean steering torque.
void EndCarMotion(CarMotion &m);
