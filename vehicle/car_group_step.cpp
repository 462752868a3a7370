// Two cars' motions sub-step by sub-step side by side, their tyre contacts in
// one step of eight lanes.
#include "vehicle/car_group_step.h"

#include <immintrin.h>

#include "vehicle/car_motion.h"
#include "vehicle/car_object.h"
#include "vehicle/car_race_services.h"
#include "vehicle/physics_world.h"
#include "vehicle/world_query.h"

bool CarGroupsInLanes = true;
bool GroupContactsInLanes8 = true;
bool GroupWheelsInLanes8 = true;
bool GroupWheelsAvx512 = true;
bool GroupQuadsInLanes16 = true;
uint32_t CarGroupTicks = 0;
uint32_t CarGroupWideTicks = 0;
uint32_t CarGroupQuadTicks = 0;

namespace {

using F4 = FloatLanes4;
using F8 = FloatLanes8;

// The start lights' green (WorldQuery::GetStartLightState).
constexpr int LightsGreen = 4;
// A car that moves at least this fast (m/s) is not stopped this tick
// (CarObject::CheckStopped).
constexpr float KeepMovingSpeed = 0.6f;
// The control inputs whose refusal prints a line: engine start, pit
// limiter, traction control.
constexpr int RefusableInputs[] = {5, 16, 17};

// Eight lanes are the two cars' four: each 16-byte field of a car's record
// is one half of the 32-byte field of the eight-lane record.
static_assert(sizeof(ContactLanes<F4>) % sizeof(F4) == 0);
static_assert(sizeof(ContactLanes<F8>) == 2 * sizeof(ContactLanes<F4>));

[[gnu::target("avx2"), gnu::flatten]] void StepContactPair8(ContactLanes<F4> &a, ContactLanes<F4> &b,
                                                              int extrapolating)
{
    constexpr int Fields = sizeof(ContactLanes<F4>) / sizeof(F4);
    ContactLanes<F8> s;
    __m128 *low = reinterpret_cast<__m128 *>(&a);
    __m128 *high = reinterpret_cast<__m128 *>(&b);
    __m256 *wide = reinterpret_cast<__m256 *>(&s);
    for (int j = 0; j < Fields; j++)
        wide[j] = _mm256_set_m128(high[j], low[j]);
    StepContactLanes(s, extrapolating);
    for (int j = 0; j < Fields; j++) {
        low[j] = _mm256_castps256_ps128(wide[j]);
        high[j] = _mm256_extractf128_ps(wide[j], 1);
    }
}

// Whether a hull point of the car found the body in the collision pass.
bool TouchesBody(const CarObject &car, const RigidBody *body)
{
    for (int p = 0; p < car.pointCount; p++) {
        if (car.points[p].probe.otherBody == body)
            return true;
    }
    return false;
}

// Whether the two cars' motions could meet in another body's state: one
// car's hull point on the other car, or hull points of both on one body.
// A body that only one of them touches has its impulse pushed by that car
// alone within the group, in that car's sub-step order, as stepped one
// after another (docs/car_groups.md).
bool MotionsMeet(const CarObject &first, const CarObject &second)
{
    for (int p = 0; p < first.pointCount; p++) {
        const RigidBody *other = first.points[p].probe.otherBody;
        if (other != nullptr && (other == &second || TouchesBody(second, other)))
            return true;
    }
    return TouchesBody(second, &first);
}

// Both cars: local, full mode, the wheels in lanes (no tyre or side probe
// on another body: the lane pass pushes none).
bool MotionMayJoin(const CarObject &car)
{
    return car.isRemote == 0 && car.singleStep == 0 && WheelLanesServe(car);
}

// The later car: its part before the motion sends, prints and reads nothing
// that the earlier car's motion and part after it write.
bool MayFollow(const CarObject &car)
{
    if (car.stopped != 0 || !(car.speed >= KeepMovingSpeed))
        return false;
    if (car.pitLaneState != 0 || car.pitWorkStep != 0 || car.pitNoticeDelay == 1 ||
        RaceFindSpeedLimitZone(car.position.x, car.position.y) != nullptr)
        return false;
    if (car.liveSettingsTimer == 1 || car.strategyTimer == 1 || car.stateByteTimer == 1)
        return false;
    for (const int input : RefusableInputs) {
        if (car.inputs[input] != 0)
            return false;
    }
    if (car.announcePending != 0)
        return false;
    const WorldQuery *world = CurrentWorldQuery();
    if (world != nullptr) {
        if (world->GetStartLightState() != LightsGreen)
            return false;
        if (world->IsStartOverride() && car.stepCount < car.raceStartTick)
            return false;
    }
    return true;
}

// The earlier car: its part after the motion does not put it back at an
// open path's end (which would change what the later car's slipstream,
// already taken, reads of it).
bool MayLead(const CarObject &car)
{
    const int nodes = RacePathNodeCount();
    if (nodes == 0 || RacePathIsClosed() != 0)
        return true;
    const int node = RaceCarPathNode(&car);
    return node > 0 && node < nodes - 2;
}

}  // namespace

namespace {

bool HasAvx2()
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

}  // namespace

bool GroupContactsWide()
{
    return GroupContactsInLanes8 && HasAvx2();
}

bool GroupWheelsWide()
{
    return GroupWheelsInLanes8 && HasAvx2();
}

namespace {

bool HasAvx512()
{
    static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                               __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
    return avx512;
}

}  // namespace

bool GroupWheelsWithAvx512()
{
    return GroupWheelsAvx512 && HasAvx512() && GroupWheelsWide();
}

bool GroupQuadsWide()
{
    return GroupQuadsInLanes16 && HasAvx512() && GroupWheelsWide();
}

bool CarsMayStepAsGroup(const CarObject &first, const CarObject &second)
{
    if (!CarGroupsInLanes || ExtrapolatingRemoteCar != 0 || RaceIsOnline() != 0)
        return false;
    if (first.wheelCount != second.wheelCount || !MotionMayJoin(first) || !MotionMayJoin(second) ||
        MotionsMeet(first, second))
        return false;
    return MayFollow(second) && MayLead(first);
}

bool CarsMayStepAsQuad(const CarObject *const cars[4])
{
    for (int n = 0; n + 1 < 4; n++) {
        if (!CarsMayStepAsGroup(*cars[n], *cars[n + 1]))
            return false;
    }
    // Members that are not neighbours: no hull point of one on the other,
    // none of both on one body, as for each pair.
    for (int i = 0; i < 4; i++) {
        for (int j = i + 2; j < 4; j++) {
            if (MotionsMeet(*cars[i], *cars[j]))
                return false;
        }
    }
    return true;
}

void RunMotionSubStepsPaired(CarMotion &a, CarMotion &b)
{
    CarGroupTicks++;
    const int extrapolating = ExtrapolatingRemoteCar;
    const bool wide = GroupContactsWide();
    for (int k = 0; k < CarSubSteps; k++) {
        const bool dueA = BeginMotionSubStep(a, k);
        const bool dueB = BeginMotionSubStep(b, k);
        if (dueA && dueB && wide) {
            StepContactPair8(a.contact, b.contact, extrapolating);
        } else {
            if (dueA)
                StepContactLanes4(a.contact, extrapolating);
            if (dueB)
                StepContactLanes4(b.contact, extrapolating);
        }
        EndMotionSubStep(a, k, dueA);
        EndMotionSubStep(b, k, dueB);
    }
}

void RunMotionSubStepsWide(CarMotion &a, CarMotion &b, WheelPairLanes &pair)
{
    CarGroupTicks++;
    CarGroupWideTicks++;
    const int extrapolating = ExtrapolatingRemoteCar;
    const CarObject *const cars[2] = {a.car, b.car};
    const auto pass = GroupWheelsWithAvx512() ? StepWheelPairLanes8Avx512 : StepWheelPairLanes8;
    // Each car's steps in its own order; the cars' steps interleave, which
    // changes nothing, as neither reads or writes the other. The probes'
    // blend (in the pair's pass) follows the drive, which reads and writes
    // no probe value.
    for (int k = 0; k < CarSubSteps; k++) {
        MotionSubStepFrontPair(a, b);
        DriveAxlesInLanes8(*a.car, pair.lanes, 0, a.h);
        DriveAxlesInLanes8(*b.car, pair.lanes, 4, b.h);
        const int r = CarSubSteps - k;
        pass(cars, pair.lanes, pair.step, static_cast<float>(r) * 0.05f, static_cast<float>(k) * 0.05f, a.h,
             a.gravity, extrapolating);
        FinishWheelsInLanes8(*a.car, pair.lanes, 0, a.h, pair.step);
        MotionSubStepBack(a, k);
        FinishWheelsInLanes8(*b.car, pair.lanes, 4, b.h, pair.step);
        MotionSubStepBack(b, k);
    }
}

void RunMotionSubStepsQuad(CarMotion m[4], WheelQuadLanes &quad)
{
    CarGroupTicks += 2;
    CarGroupWideTicks += 2;
    CarGroupQuadTicks++;
    const int extrapolating = ExtrapolatingRemoteCar;
    const CarObject *const cars[4] = {m[0].car, m[1].car, m[2].car, m[3].car};
    // As RunMotionSubStepsWide, the two pairs' steps side by side and their
    // wheels in one pass of sixteen lanes.
    const RigidBody *const bodies[4] = {m[0].car, m[1].car, m[2].car, m[3].car};
    LayOutBodyQuad(bodies, quad.bodies);
    for (int k = 0; k < CarSubSteps; k++) {
        MotionSubStepFrontQuad(m, quad.bodies);
        for (int n = 0; n < 4; n++)
            DriveAxlesInLanes16(*m[n].car, quad.lanes, 4 * n, m[n].h);
        const int r = CarSubSteps - k;
        StepWheelQuadLanes16(cars, quad.lanes, quad.step, static_cast<float>(r) * 0.05f,
                             static_cast<float>(k) * 0.05f, m[0].h, m[0].gravity, extrapolating);
        for (int n = 0; n < 4; n++) {
            FinishWheelsInLanes16(*m[n].car, quad.lanes, 4 * n, m[n].h, quad.step);
            MotionSubStepBack(m[n], k);
        }
    }
}
