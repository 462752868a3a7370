#pragma once
// Cars stepped in groups: two local full-mode cars whose motions are
// independent within the tick run their sub-steps side by side, and their
// wheel passes, four wheels of each, in one pass of eight AVX2 lanes where
// the processor has AVX2 (four SSE2 lanes each where not); four such cars
// (two pairs) their wheel passes in one pass of sixteen lanes where it has
// AVX-512. The results are those of the cars stepped one after another, bit
// for bit; when a group is safe is worked out in docs/car_groups.md.

#include <cstdint>

class CarObject;
struct CarMotion;
struct WheelPairLanes;
struct WheelQuadLanes;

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
// Four neighbouring cars that may step as a group step as one group of
// four, their wheel passes in one pass of sixteen lanes, one AVX-512
// register a value, where the processor has AVX-512 (F, VL, DQ, BW) and the
// pair's pass runs in eight lanes (true, the default); off, each pair steps
// as its own group. Both give the same bits.
extern bool GroupQuadsInLanes16;
// Whether four cars' wheel pass runs in sixteen lanes now.
bool GroupQuadsWide();
// Ticks in which two cars' motions ran side by side, counted from the start,
// and of them those with the wheel pass in eight lanes.
// A group of four counts as two of each, and once in CarGroupQuadTicks.
extern uint32_t CarGroupTicks;
extern uint32_t CarGroupWideTicks;
extern uint32_t CarGroupQuadTicks;

// Whether `second` may follow `first` in a group this tick: both local cars
// in full mode, offline, with the same wheel count and the pass in lanes,
// neither touching another body; `second` moving, out of the pit lane, with
// no timed packet, refusal or announcement due, the start over; `first`
// not about to be put back at an open path's end. Read after the collision
// pass, before either car's tick.
bool CarsMayStepAsGroup(const CarObject &first, const CarObject &second);

// Whether four neighbours in the body list may step as one group: each may
// follow the one before (CarsMayStepAsGroup), and no two of them meet in a
// body (a hull point of one on the other, or of both on one body).
bool CarsMayStepAsQuad(const CarObject *const cars[4]);

// The 20 sub-steps of two begun motions (BeginCarMotion, both in lanes),
// sub-step by sub-step side by side.
void RunMotionSubStepsPaired(CarMotion &a, CarMotion &b);
// The same with both cars' wheels in the eight lanes of `pair` (begun with
// them: a in lanes 0..3, b in 4..7); only where GroupWheelsWide().
void RunMotionSubStepsWide(CarMotion &a, CarMotion &b, WheelPairLanes &pair);
// The same for four cars (two pairs; m[n] begun in lanes 4n .. 4n + 3 of
// `quad`); only where GroupQuadsWide().
void RunMotionSubStepsQuad(CarMotion m[4], WheelQuadLanes &quad);
