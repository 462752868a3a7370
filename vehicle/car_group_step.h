#pragma once
// Cars stepped in groups: two local full-mode cars whose motions are
// independent within the tick run their sub-steps side by side, and their
// wheel passes, four wheels of each, in one pass of eight AVX2 lanes where
// the processor has AVX2 (four SSE2 lanes each where not). The results are
// those of the cars stepped one after another, bit for bit; when a group is
// safe is worked out in docs/car_groups.md.

#include <cstdint>

class CarObject;
struct CarMotion;
struct WheelPairLanes;

// Pairs of cars in the body list step as groups where they may (true, the
// default). Off: every car is stepped alone, the reference the tests compare
// against.
extern bool CarGroupsInLanes;
// A group's contacts run in one eight-lane step where the processor has AVX2
// (true, the default); off, or without AVX2, each car's four lanes are
// stepped in turn. Both give the same bits.
extern bool GroupContactsInLanes8;
// Whether a group's contacts run in eight lanes now.
bool GroupContactsWide();
// A group's whole wheel pass runs in eight lanes where the processor has
// AVX2 (true, the default); off, the cars' wheels stay in four lanes each
// and only the contacts may run in eight (GroupContactsInLanes8). Both give
// the same bits.
extern bool GroupWheelsInLanes8;
// Whether a group's wheel pass runs in eight lanes now.
bool GroupWheelsWide();
// Where the processor has AVX-512 (F, VL, DQ, BW), a group's eight-lane
// wheel pass runs with its 32 registers (true, the default); off, with
// AVX2's 16. The same operations on eight lanes: both give the same bits.
extern bool GroupWheelsAvx512;
// Whether a group's eight-lane wheel pass runs with the AVX-512 registers
// now.
bool GroupWheelsWithAvx512();
// Ticks in which two cars' motions ran side by side, counted from the start,
// and of them those with the wheel pass in eight lanes.
extern uint32_t CarGroupTicks;
extern uint32_t CarGroupWideTicks;

// Whether `second` may follow `first` in a group this tick: both local cars
// in full mode, offline, with the same wheel count and the pass in lanes,
// neither touching another body; `second` moving, out of the pit lane, with
// no timed packet, refusal or announcement due, the start over; `first`
// not about to be put back at an open path's end. Read after the collision
// pass, before either car's tick.
bool CarsMayStepAsGroup(const CarObject &first, const CarObject &second);

// The 20 sub-steps of two begun motions (BeginCarMotion, both in lanes),
// sub-step by sub-step side by side.
void RunMotionSubStepsPaired(CarMotion &a, CarMotion &b);
// The same with both cars' wheels in the eight lanes of `pair` (begun with
// them: a in lanes 0..3, b in 4..7); only where GroupWheelsWide().
void RunMotionSubStepsWide(CarMotion &a, CarMotion &b, WheelPairLanes &pair);
