#pragma once
// Cars stepped in groups: two local full-mode cars whose motions are
// independent within the tick run their sub-steps side by side, and their
// tyre contacts, four wheels of each, in one step of eight AVX2 lanes where
// the processor has AVX2 (four SSE2 lanes each where not). The results are
// those of the cars stepped one after another, bit for bit; when a group is
// safe is worked out in docs/car_groups.md.

#include <cstdint>

class CarObject;
struct CarMotion;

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
// Ticks in which two cars' motions ran side by side, counted from the start.
extern uint32_t CarGroupTicks;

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
