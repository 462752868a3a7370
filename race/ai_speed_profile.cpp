/*
 * Turns a car's figures and a driving line's nodes into a speed for each node, with brake and
 * throttle levels. EstimateCarCapability first reduces the car to figures per unit of mass, which
 * the grip methods then read, so grip, braking and drive can all be compared as accelerations.
 * ComputeSpeedProfile sets each node's cornering speed, lowers it backwards for braking and, in
 * the full model, lowers it forwards for engine and traction. The passes share the nodes' maxSpeed
 * and each builds on the one before, so their order matters. The batched forms must stay operation
 * for operation equal to the one-node forms, since a profile may mix results of both.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "race/ai_knowledge.h"
#include "vehicle/lane_types.h"
#include "vehicle/car_object.h"
#include "vehicle/car_setup.h"
#include "vehicle/car_wheel.h"
#include "vehicle/fix_convert.h"
#include "vehicle/surface_table.h"
#include "vehicle/tyre_grip.h"
#include "vehicle/tyre_type_table.h"
#include "world/world.h"

// The car figures the AI reads, and where they come from, are listed in
// docs/ai_speed_profile.md.

namespace {

constexpr float Gravity = 9.81f;
constexpr float GlobalTyreFactor = 1.15f;
// The grip pass applies this where the surface table's loose field is zero. The braking and drive
// formulas divide it out again where a node's surfaceFlag is zero, and put GlobalTyreFactor in its
// place.
constexpr float LooseTyreFactor = 0.95f;
// With LoadOffset this makes grip fall as tyre pressure rises: the factor is 1 at a pressure of
// about 260000 and 960000 / 900000 = 1.067 at 200000.
constexpr float LoadScale = 960000.06f;
constexpr float LoadOffset = 700000.0f;
// The braking pass's parts: at most four, of at least 48 steps, each
// boundary at the slowest node within a third of a part of the even split.
constexpr int MaxBrakingParts = 4;
// 150 steps give at most 150 / 48 = 3 parts, and fewer than 96 steps run as one plain chain.
constexpr int MinBrakingPart = 48;

// Height of the centre of mass above the tyres' contact, metres.
float CentreHeight(const CarObject &car)
{
    // Without wheels there is no contact height to average. Zero makes the callers' load transfer
    // terms vanish and avoids the division below.
    if (car.wheelCount <= 0) {
        return 0.0f;
    }
    float ground = 0.0f;
    for (int i = 0; i < car.wheelCount; ++i) {
        ground += car.wheels[i].restPosition[2] - car.wheels[i].radius;
    }
    return car.centreOfMass[2] - ground / static_cast<float>(car.wheelCount);
}

// Half the mean distance between the wheels of an axle, metres.
float HalfTrack(const CarObject &car)
{
    float sum = 0.0f;
    int count = 0;
    for (int i = 0; i < car.wheelCount; ++i) {
        // A wheel on the centre line has side 0 and would pull the mean towards zero, so it is
        // left out.
        if (car.wheels[i].side != 0.0f) {
            sum += std::fabs(car.wheels[i].restPosition[0]);
            ++count;
        }
    }
    // The callers divide by this, so a car with no side wheels gets 1 and not 0.
    return count ? sum / static_cast<float>(count) : 1.0f;
}

// The rear axle's share of the weight.
float RearShare(const CarObject &car)
{
    // Lever rule, with index 1 the front axle: front axle at 1.5, centre of mass at 0.2 and
    // wheelbase 2.6 give 1.3 / 2.6 = 0.5. A centre of mass further forward lowers the share. A
    // zero wheelbase counts as an even split.
    return car.wheelbase != 0.0f ? (car.axlePositions[1] - car.centreOfMass[1]) / car.wheelbase : 0.5f;
}

// Finds the first wheel with exactly this axle and side (-1 or 1). The result is null when the
// axle has no such wheel, as with a single centre wheel, so callers must test it.
const CarWheel *AxleWheel(const CarObject &car, int axle, float side)
{
    for (int i = 0; i < car.wheelCount; ++i) {
        if (static_cast<int>(car.wheels[i].axleIndex) == axle && car.wheels[i].side == side) {
            return &car.wheels[i];
        }
    }
    return nullptr;
}

// An extra factor on the tyre table's grip for four surface kinds; the others keep the table's
// figure unchanged.
float SurfaceScale(int surface)
{
    if (surface == 1 || surface == 16) {
        return 0.92f;
    }
    if (surface == 14) {
        return 0.96f;
    }
    return surface == 15 ? 0.84f : 1.0f;
}

// Fraction of the tread worn away: 0 new, 1 gone.
float TreadWear(const CarWheel &wheel)
{
    const float fresh = 0.03f * wheel.radius;
    // Written as a negated test so that a radius that is not a number also counts as no wear.
    if (!(fresh > 0.0f)) {
        return 0.0f;
    }
    float sum = 0.0f;
    for (const TreadSegment &segment : wheel.tread) {
        // Only the middle one of the sections is read, and the sum is divided by 16 below, so that
        // divisor must match the number of tread segments. With radius 0.3 the fresh depth is
        // 0.009; a mean of 0.0072 gives a wear of 0.2.
        sum += segment.sections[1].thickness;
    }
    return std::clamp(1.0f - sum / 16.0f / fresh, 0.0f, 1.0f);
}

}  // namespace

// The mass the engine and brakes have to change the speed of: a spinning wheel resists like an
// added mass of inertia / radius². An inertia of 1.2 at radius 0.3 adds 13.3. The car pointer must
// be set.
float AiKnowledge::EffectiveMass() const
{
    float total = car->mass;
    for (int i = 0; i < car->wheelCount; ++i) {
        const CarWheel &wheel = car->wheels[i];
        if (wheel.radius > 0.0f) {
            total += wheel.inertia / (wheel.radius * wheel.radius);
        }
    }
    return total;
}

// Fills the figures that the grip, braking and drive methods read, so it has to run again when the
// car's mass, brakes, downforce or set-up change. The car pointer must be set before the call.
void EstimateCarCapability(AiKnowledge &k)
{
    const CarObject &car = *k.car;
    k.tankSize = car.tankSize;
    const float mass = k.EffectiveMass();
    float brake = 0.0f;
    for (int i = 0; i < car.wheelCount; ++i) {
        if (car.wheels[i].radius > 0.0f) {
            // Torque over radius is force at the road; the sum over the wheels divided by the mass
            // gives the hardest deceleration the brakes themselves allow, whatever the grip.
            brake += car.wheels[i].brakeShare / car.wheels[i].radius;
        }
    }
    k.maxBrakeDecel = mass > 0.0f ? brake / mass : 0.0f;
    float rear = 0.0f;
    float front = 0.0f;
    car.WheelLoadShares(&rear, &front);
    const float r = RearShare(car);
    // Each axle's downforce is divided by the mass that axle carries. Multiplied by the speed
    // squared it is then an acceleration that Capacity can add to gravity. An axle carrying no
    // mass gets 0.
    k.rearDownforce = r * car.mass > 0.0f ? rear / (r * car.mass) : 0.0f;
    k.frontDownforce = (1.0f - r) * car.mass > 0.0f ? front / ((1.0f - r) * car.mass) : 0.0f;
    // Both stay zero without a set-up, and the users of the roll figures take a zero sum to mean
    // an even split between the axles.
    k.rearRoll = 0.0f;
    k.frontRoll = 0.0f;
    if (car.setup) {
        car.RollStiffness(&k.rearRoll, &k.frontRoll);
    }
}

namespace {

// The acceleration one axle's tyres can hold: downforce and the road's vertical curvature scale
// with speed squared, gravity is constant, and a is the load moved on or off by braking or
// driving. For k 0.002, no vertical curvature, v2 900 and grip 1.2 it is (1.8 + 9.81) x 1.2 =
// 13.9. The floor of 1 keeps later divisions by a capacity away from zero when a crest unloads the
// axle.
float Capacity(float k, float grip, const KnowledgeNode &node, float v2, float a)
{
    return std::max(1.0f, ((k + node.vertCurvature) * v2 + Gravity + a) * grip);
}

}  // namespace

// The car corners only as hard as its weaker axle allows. The factors for the bank and for f come
// after Capacity's floor, so the result can be less than 1.
float AiKnowledge::LateralGrip(const KnowledgeNode &node, float f, float v2) const
{
    const float rear = Capacity(rearDownforce, node.rearGrip, node, v2, 0.0f);
    const float front = Capacity(frontDownforce, node.frontGrip, node, v2, 0.0f);
    return std::min(rear, front) * node.bankFactor * f;
}

// Rear axle alone, for CorneringDrag, which looks at the rear wheels only.
float AiKnowledge::RearLateralGrip(const KnowledgeNode &node, float f, float v2) const
{
    return Capacity(rearDownforce, node.rearGrip, node, v2, 0.0f) * node.bankFactor * f;
}

// Driving moves load backwards, so a is added at the rear and taken from the front. The ratio is
// the rear's part of the car's total grip, weighted by r, because the driven axle has to push the
// whole car: capacities 12 and 10 with r 0.5 give 6 / 11 = 0.545.
float AiKnowledge::RearDriveGrip(const KnowledgeNode &node, float f, float v2, float a, float r, float *ratio) const
{
    const float rear = Capacity(rearDownforce, node.rearGrip, node, v2, a);
    const float front = Capacity(frontDownforce, node.frontGrip, node, v2, -a);
    *ratio = rear * r / (front * (1.0f - r) + rear * r);
    return rear * node.bankFactor * f;
}

// The mirror of RearDriveGrip: here the acceleration takes load off the driven axle, so a larger a
// lowers both the result and the ratio.
float AiKnowledge::FrontDriveGrip(const KnowledgeNode &node, float f, float v2, float a, float r, float *ratio) const
{
    const float front = Capacity(frontDownforce, node.frontGrip, node, v2, -a);
    const float rear = Capacity(rearDownforce, node.rearGrip, node, v2, a);
    *ratio = front * (1.0f - r) / (rear * r + front * (1.0f - r));
    return front * node.bankFactor * f;
}

// With all wheels driven there is no axle along for the ride, so no ratio is returned and the
// weaker axle sets the limit.
float AiKnowledge::AllDriveGrip(const KnowledgeNode &node, float f, float v2, float a) const
{
    const float rear = Capacity(rearDownforce, node.rearGrip, node, v2, a);
    const float front = Capacity(frontDownforce, node.frontGrip, node, v2, -a);
    return std::min(rear, front) * node.bankFactor * f;
}

// The signs are opposite to the drive forms, as braking loads the front and unloads the rear.
float AiKnowledge::BrakeGrip(const KnowledgeNode &node, float f, float v2, float a) const
{
    const float rear = Capacity(rearDownforce, node.rearGrip, node, v2, -a);
    const float front = Capacity(frontDownforce, node.frontGrip, node, v2, a);
    return std::min(rear, front) * node.bankFactor * f;
}

// Finds the deceleration left beside the cornering force. Braking moves load between the axles,
// which changes the grip that limits the braking, so the value is improved over five passes from a
// start with no transfer. BrakingDecels repeats this arithmetic, and a change here must be made
// there too.
float AiKnowledge::MaxBrakingDecel(const KnowledgeNode &node, float f, float v2) const
{
    const float height = CentreHeight(*car);
    const float lateral = std::fabs(node.curvature) * v2;
    // The part of the load that cornering shifts to the outer wheels; 1 means the inner ones carry
    // nothing, so it cannot go higher.
    const float transfer = std::min(1.0f, lateral * height / (HalfTrack(*car) * Gravity));
    const float surface = node.surfaceFlag ? 1.0f : GlobalTyreFactor / LooseTyreFactor;
    // The front axle's part of the roll stiffness, scaled so that equal axles give 1. Rear 30000
    // and front 50000 give 2 x 50000 / 80000 = 1.25.
    const float rolls = rearRoll + frontRoll;
    const float share = rolls > 0.0f ? 2.0f * frontRoll / rolls : 1.0f;
    float capacity = BrakeGrip(node, f, v2, 0.0f);
    // Cornering already uses all the grip. The test must come before the square root, which would
    // otherwise get a negative number.
    if (lateral >= capacity) {
        return 0.0f;
    }
    const float e = (1.0f - share * transfer) * surface;
    float ratio = lateral / capacity;
    // Friction circle: lateral 6 of a capacity of 10 leaves 10 x sqrt(1 - 0.36) = 8 for braking,
    // before e reduces it for the unloaded inner wheels.
    float b = capacity * std::sqrt(1.0f - ratio * ratio) * e;
    for (int pass = 0; pass < 5; ++pass) {
        // Capped before the load transfer is worked out, since the car cannot pitch forward from
        // more braking than its brakes give.
        b = std::min(b, maxBrakeDecel);
        const float a = car->wheelbase != 0.0f ? b * height / car->wheelbase : 0.0f;
        capacity = BrakeGrip(node, f, v2, a);
        if (lateral >= capacity) {
            return 0.0f;
        }
        ratio = lateral / capacity;
        b = capacity * std::sqrt(1.0f - ratio * ratio) * e;
    }
    // The caution factor f scales the brakes as well as the grip, so a lower f keeps some brake in
    // reserve even where grip is plentiful.
    return std::min(b, f * maxBrakeDecel);
}

namespace {

// MaxBrakingDecel of N nodes, each node's operations those of the one-node
// form in its order; the N chains are written pass by pass side by side so
// that they run at once.
template <int N>
void BrakingDecels(const AiKnowledge &k, const KnowledgeNode *const *node, float f, const float *v2, float *out)
{
    // The heights and widths belong to the car, not to a node, so they are worked out once for all
    // N chains.
    const CarObject &car = *k.car;
    const float height = CentreHeight(car);
    const float halfTrack = HalfTrack(car);
    float lateral[N], e[N], b[N], capacity[N], ratio[N];
    bool open[N];
    for (int l = 0; l < N; ++l) {
        lateral[l] = std::fabs(node[l]->curvature) * v2[l];
        const float transfer = std::min(1.0f, lateral[l] * height / (halfTrack * Gravity));
        const float surface = node[l]->surfaceFlag ? 1.0f : GlobalTyreFactor / LooseTyreFactor;
        const float rolls = k.rearRoll + k.frontRoll;
        const float share = rolls > 0.0f ? 2.0f * k.frontRoll / rolls : 1.0f;
        capacity[l] = k.BrakeGrip(*node[l], f, v2[l], 0.0f);
        // Stands in for the one-node form's early return of 0. The negated comparison keeps a lane
        // open in just the cases where that form would go on, including values that are not
        // numbers.
        open[l] = !(lateral[l] >= capacity[l]);
        e[l] = (1.0f - share * transfer) * surface;
        ratio[l] = lateral[l] / capacity[l];
        // For a lane that is already closed the root may be of a negative number; that value is
        // not used, since the output loop writes 0 for closed lanes.
        b[l] = capacity[l] * std::sqrt(1.0f - ratio[l] * ratio[l]) * e[l];
    }
    for (int pass = 0; pass < 5; ++pass) {
        for (int l = 0; l < N; ++l) {
            // A closed lane is not opened again by a later pass, just as the one-node form does
            // not resume after returning.
            if (open[l]) {
                b[l] = std::min(b[l], k.maxBrakeDecel);
                const float a = car.wheelbase != 0.0f ? b[l] * height / car.wheelbase : 0.0f;
                capacity[l] = k.BrakeGrip(*node[l], f, v2[l], a);
                open[l] = !(lateral[l] >= capacity[l]);
                ratio[l] = lateral[l] / capacity[l];
                b[l] = capacity[l] * std::sqrt(1.0f - ratio[l] * ratio[l]) * e[l];
            }
        }
    }
    for (int l = 0; l < N; ++l) {
        out[l] = open[l] ? std::min(b[l], f * k.maxBrakeDecel) : 0.0f;
    }
}

}  // namespace

// Finds the forward acceleration left beside the cornering force, limited by the engine's
// available. It follows MaxBrakingDecel's scheme of five passes, with the load now moving to the
// rear; r is the rear's share of the weight.
float AiKnowledge::MaxDriveAccel(const KnowledgeNode &node, float f, float v2, float r, float, float available) const
{
    const float height = CentreHeight(*car);
    const float lateral = std::fabs(node.curvature) * v2;
    const float transfer = std::min(1.0f, lateral * height / (HalfTrack(*car) * Gravity));
    const float surface = node.surfaceFlag ? 1.0f : GlobalTyreFactor / LooseTyreFactor;
    const float rolls = rearRoll + frontRoll;
    // The low two bits select the driven axle: 1 rear, 2 front, and the other values are treated
    // as all wheels.
    const int layout = car->drivenAxles & 3;
    float q = 1.0f;
    float lock = 0.0f;
    const CarSetup *setup = car->setup;
    if (layout == 1) {
        // How much of the cornering load transfer the driven axle takes, 1 for equal roll
        // stiffness. More of it means a lighter inner driven wheel and less traction.
        q = rolls > 0.0f ? 2.0f * rearRoll / rolls : 1.0f;
        // The lock percentage counts only for differential type 3; with other types lock stays 0
        // and the correction in accelFor is skipped.
        if (setup && setup->axles[0].diffType == 3) {
            lock = setup->axles[0].lockPower * 0.01f;
        }
    } else if (layout == 2) {
        q = rolls > 0.0f ? 2.0f * frontRoll / rolls : 1.0f;
        if (setup && setup->axles[1].diffType == 3) {
            lock = setup->axles[1].lockPower * 0.01f;
        }
    }
    // Sets the ratio along with the capacity, so it has to run before each accelFor, which reads
    // both through its captures.
    auto capacityAt = [&](float a, float *ratio) {
        if (layout == 1) {
            return RearDriveGrip(node, f, v2, a, r, ratio);
        }
        if (layout == 2) {
            return FrontDriveGrip(node, f, v2, a, r, ratio);
        }
        *ratio = 1.0f;
        return AllDriveGrip(node, f, v2, a);
    };
    if (layout != 1 && layout != 2) {
        q = 1.0f;
    }
    float ratio = 1.0f;
    float capacity = capacityAt(0.0f, &ratio);
    if (lateral >= capacity) {
        return 0.0f;
    }
    // From here on q is the fraction of traction lost to the light inner wheel, at the node's own
    // cornering load.
    q *= transfer;
    // Takes the friction circle's remainder, the driven axle's ratio and the loss q together. A
    // lock wins part of the loss back, but not more than the full value: q 0.4 and lock 0.5 give
    // 0.6 x 1.25 = 0.75 of full.
    auto accelFor = [&]() {
        const float part = lateral / capacity;
        const float full = std::sqrt(1.0f - part * part) * capacity * ratio * surface;
        float acc = (1.0f - q) * full;
        if (lock > 0.0f) {
            acc = std::min(full, acc * (1.0f + 0.5f * lock));
        }
        return acc;
    };
    float acc = accelFor();
    for (int pass = 0; pass < 5; ++pass) {
        // Capped first, so that the load transfer comes from an acceleration the engine can
        // produce. It then helps a rear-driven car and costs a front-driven one grip.
        acc = std::min(acc, available);
        const float a = car->wheelbase != 0.0f ? acc * height / car->wheelbase : 0.0f;
        capacity = capacityAt(a, &ratio);
        if (lateral >= capacity) {
            return 0.0f;
        }
        acc = accelFor();
    }
    return std::min(acc, available);
}

// The deceleration caused by the tyres' cornering, estimated from one rear wheel. Without a set-up
// or both rear side wheels it is 0, so the loss sum simply lacks this term.
float AiKnowledge::CorneringDrag(int full, const KnowledgeNode &node, float v2, float r) const
{
    const float side = node.curvature > 0.0f ? 1.0f : -1.0f;
    const CarWheel *left = AxleWheel(*car, 0, -1.0f);
    const CarWheel *right = AxleWheel(*car, 0, 1.0f);
    if (!left || !right || !car->setup) {
        return 0.0f;
    }
    const CarWheel &wheel = side > 0.0f ? *right : *left;
    const float lateral = std::fabs(node.curvature) * v2;
    const float transfer = std::min(1.0f, lateral * CentreHeight(*car) / (HalfTrack(*car) * Gravity));
    const float rolls = rearRoll + frontRoll;
    // The part of the rear axle's load on the chosen wheel: one half with no transfer, rising to 1
    // at full transfer with equal roll stiffness.
    const float q = ((rolls > 0.0f ? 2.0f * rearRoll / rolls : 1.0f) * transfer + 1.0f) * 0.5f;
    const CarSetupAxle &axle = car->setup->axles[0];
    // The full model uses the set-up's pressure, scaled by 1000 to the unit of the wheel's current
    // pressure, which the other model uses.
    const float stiffness = full ? static_cast<float>(side > 0.0f ? axle.pressureRight : axle.pressureLeft) * 1000.0f
                                 : wheel.pressure;
    const float capacity = RearLateralGrip(node, 1.0f, v2);
    const float grip = capacity * car->mass;
    const float tyre = TyreTypeTable[axle.tyreType < TyreTypeCount ? axle.tyreType : 0].factor;
    const float below = 1.8f * tyre * stiffness * wheel.radius;
    // Both are divisors below, so a flat or missing figure gives no drag instead of an infinite
    // one.
    if (!(below > 0.0f) || !(capacity > 0.0f)) {
        return 0.0f;
    }
    const int surface = node.surface < SurfaceKindCount ? node.surface : 0;
    // Apart from the root, the drag grows with the square of the lateral acceleration: at capacity
    // 10, a lateral of 5 gives 2.5 and one of 10 gives 10.
    return std::sqrt(grip * q * r / below) * SurfaceTable[surface].capability * 0.35f * (lateral / capacity) *
           lateral;
}

// Solves speed² x curvature = grip, where the grip itself depends on the speed through downforce.
// Each pass puts the last speed² back into LateralGrip.
float AiKnowledge::CorneringSpeed(const KnowledgeNode &node, float f, float topSpeed) const
{
    const float topSquared = topSpeed * topSpeed;
    const float k = std::fabs(node.curvature);
    const float lateral = LateralGrip(node, f, 0.0f);
    // If the grip at rest already holds the car at top speed, no passes are needed. With positive
    // grip this also catches a straight, whose zero curvature must not reach the divisions below.
    if (!(topSquared > 0.0f) || lateral / topSquared >= k) {
        return topSpeed;
    }
    // Grip 12 at curvature 0.01 starts with speed² 1200, or 34.6 m/s; downforce then raises it
    // pass by pass.
    float v2 = lateral / k;
    for (int pass = 0; pass < 8; ++pass) {
        v2 = LateralGrip(node, f, v2) / k;
        if (v2 >= topSquared) {
            return topSpeed;
        }
    }
    return std::sqrt(v2);
}

namespace {

// LateralGrip in four lanes, operation for operation: the capacities'
// products and sums in the same order, std::max(1, x) and std::min(rear,
// front) as written (the second operand where the comparison holds).
FloatLanes4 LateralGripLanes(const FloatLanes4 &rearDown, const FloatLanes4 &frontDown, const FloatLanes4 &vert,
                             const FloatLanes4 &rearGrip, const FloatLanes4 &frontGrip, const FloatLanes4 &bank,
                             float f, FloatLanes4 v2)
{
    const FloatLanes4 one = {1.0f, 1.0f, 1.0f, 1.0f};
    // The added 0.0f is Capacity's a argument, kept so that the sums match the one-node form.
    FloatLanes4 rear = ((rearDown + vert) * v2 + Gravity + 0.0f) * rearGrip;
    rear = one < rear ? rear : one;
    FloatLanes4 front = ((frontDown + vert) * v2 + Gravity + 0.0f) * frontGrip;
    front = one < front ? front : one;
    const FloatLanes4 least = front < rear ? front : rear;
    return least * bank * f;
}

}  // namespace

// CorneringSpeed for the nodes from first up to but not including last, stored in their maxSpeed.
// A node depends on no other node's speed, which is what lets the open ones be gathered and solved
// in any grouping.
void AiKnowledge::CorneringSpeeds(float f, float topSpeed, int first, int last)
{
    const float topSquared = topSpeed * topSpeed;
    // The nodes whose speed the first test leaves open, with their grip at
    // no speed; they run the eight passes four at a time.
    constexpr int Batch = 64;
    int open[Batch];
    float start[Batch];
    for (int from = first; from < last; from += Batch) {
        const int to = std::min(last, from + Batch);
        int n = 0;
        for (int i = from; i < to; ++i) {
            KnowledgeNode &node = nodes[i];
            const float k = std::fabs(node.curvature);
            const float lateral = LateralGrip(node, f, 0.0f);
            if (!(topSquared > 0.0f) || lateral / topSquared >= k) {
                node.maxSpeed = topSpeed;
            } else {
                // The list keeps node indices because the open nodes need not be neighbours;
                // results go back through it.
                open[n] = i;
                start[n] = lateral;
                ++n;
            }
        }
        for (int g = 0; g < n; g += 4) {
            // A short last group repeats its last node.
            int at[4];
            for (int l = 0; l < 4; ++l) {
                // With 6 open nodes the second group reads entries 4, 5, 5, 5. The filler lanes
                // thus have a nonzero curvature to divide by.
                at[l] = g + l < n ? g + l : n - 1;
            }
            FloatLanes4 k, vert, rearGrip, frontGrip, bank, lateral;
            for (int l = 0; l < 4; ++l) {
                const KnowledgeNode &node = nodes[open[at[l]]];
                k[l] = std::fabs(node.curvature);
                vert[l] = node.vertCurvature;
                rearGrip[l] = node.rearGrip;
                frontGrip[l] = node.frontGrip;
                bank[l] = node.bankFactor;
                lateral[l] = start[at[l]];
            }
            const FloatLanes4 rearDown = {rearDownforce, rearDownforce, rearDownforce, rearDownforce};
            const FloatLanes4 frontDown = {frontDownforce, frontDownforce, frontDownforce, frontDownforce};
            FloatLanes4 v2 = lateral / k;
            // Replaces the one-node form's return inside the loop: a lane that reaches top speed
            // once stays marked, even if a later pass were to fall below it.
            IntLanes4 top = {};
            for (int pass = 0; pass < 8; ++pass) {
                v2 = LateralGripLanes(rearDown, frontDown, vert, rearGrip, frontGrip, bank, f, v2) / k;
                // Once over the top speed a lane's later values are not used.
                top |= v2 >= topSquared;
            }
            // This square root is correctly rounded, like std::sqrt on a float, so both forms
            // agree to the last bit.
            const FloatLanes4 speed = _mm_sqrt_ps(v2);
            // The filler lanes of a short group are not written back.
            for (int l = 0; l < 4 && g + l < n; ++l) {
                nodes[open[g + l]].maxSpeed = top[l] ? topSpeed : speed[l];
            }
        }
    }
}

// Fills out[0] to out[n - 1] with what MaxBrakingDecel gives for each node. n must be 0 to 4: a
// larger one would still fill only four, so raising MaxBrakingParts needs new cases here.
void AiKnowledge::MaxBrakingDecels(int n, const KnowledgeNode *const *node, float f, const float *v2, float *out) const
{
    switch (n) {
    case 0: return;
    case 1: out[0] = MaxBrakingDecel(*node[0], f, v2[0]); return;
    case 2: BrakingDecels<2>(*this, node, f, v2, out); return;
    case 3: BrakingDecels<3>(*this, node, f, v2, out); return;
    default: BrakingDecels<4>(*this, node, f, v2, out); return;
    }
}

// Rewrites the speeds and levels of all nodes. With full set, tyres count as new at set-up
// pressure and the drive pass runs; otherwise current temperature, wear and pressure count and the
// throttle levels stay 0. A negative endNode means an open line that starts and ends almost at
// rest. The size of brakingParts asks for a number of parts, and a negative sign for an even
// split; the split changes only the speed of the work, not the result.
void AiKnowledge::ComputeSpeedProfile(int full, float f, int endNode, int closed, const KnowledgeNode *endTable,
                                      int brakingParts)
{
    const int count = static_cast<int>(nodeCount);
    if (!car || count <= 0 || !nodes) {
        return;
    }
    const CarObject &c = *car;
    const float topSpeed = c.topSpeedEstimate;
    const World *world = CurrentWorld;
    // One km/h under the limit, in m/s: a limit of 80 gives 79 / 3.6 = 21.9. Without a world the
    // value is not used.
    const float limit = world ? (static_cast<float>(world->GetLowestSpeedLimit()) - 1.0f) * 0.2777778f : 0.0f;

    // Pass 1: grips and cornering speeds. The grips first, then every
    // node's cornering speed (independent of the others', four nodes at a
    // time), then the speed limits and the slowest node in node order.
    float grips[2][2] = {};   // axle, side (0: -1, 1: +1)
    for (int i = 0; i < count; ++i) {
        KnowledgeNode &node = nodes[i];
        node.brakeLevel = 0;
        node.throttleLevel = 0;
        // Grip depends on the surface and not on the place, so neighbours on the same surface
        // reuse the last table. The test for the first node also keeps the index from going below
        // 0.
        if (i == 0 || node.surface != nodes[i - 1].surface) {
            const int surface = node.surface < SurfaceKindCount ? node.surface : 0;
            const bool loose = SurfaceTable[surface].loose != 0;
            for (int w = 0; w < c.wheelCount; ++w) {
                const CarWheel &wheel = c.wheels[w];
                const int axle = wheel.axleIndex ? 1 : 0;
                const int type = c.setup ? c.setup->axles[axle].tyreType : 0;
                const float base =
                    TyreSurfaceGrip[type < TyreTypeCount ? type : 0][surface] * SurfaceScale(surface);
                float grip;
                if (full) {
                    // New tyres at their set pressure, with no temperature or wear term.
                    grip = base * LoadScale / (wheel.pressureSetting + LoadOffset);
                } else {
                    const float optimal = 273.15f + TyreTypeTable[type < TyreTypeCount ? type : 0].optimalTemperature;
                    float sum = 0.0f;
                    for (int zone = 0; zone < 3; ++zone) {
                        // Byte 0 stands for 293.15 K and 63 for 473.15 K; 21 gives 353.15 K.
                        const float kelvin = 293.15f + static_cast<float>(wheel.temperatureBytes[zone]) * (180.0f / 63.0f);
                        const float x = (kelvin - optimal) / 60.0f;
                        // A bell around the optimal temperature: full grip at it, 0.75 of it at 60
                        // degrees to either side, and never under one half.
                        sum += (0.5f / (x * x + 1.0f) + 0.5f) * base;
                    }
                    // The 0.333 turns the sum of three zones into a mean. Tread wear costs grip
                    // only where the surface is not loose.
                    grip = sum * (loose ? 1.0f : 1.0f - TreadWear(wheel)) * 0.333f * LoadScale /
                           (wheel.pressure + LoadOffset);
                }
                if (!loose) {
                    grip *= LooseTyreFactor;
                }
                // Both tests accept side 0, so a centre wheel fills both entries and its axle has
                // a grip in either direction of turn.
                if (wheel.side <= 0.0f) {
                    grips[axle][0] = grip;
                }
                if (wheel.side >= 0.0f) {
                    grips[axle][1] = grip;
                }
            }
        }
        // The grip is taken from the wheel on one side, chosen by the sign of the curvature as in
        // CorneringDrag. A straight falls to side -1.
        const int side = node.curvature > 0.0f ? 1 : 0;
        node.rearGrip = grips[0][side];
        node.frontGrip = grips[1][side];
    }
    // Needs the grips of all nodes, and must come before the speed limits, since it overwrites
    // maxSpeed.
    CorneringSpeeds(f, topSpeed, 0, count);
    int slowest = 0;
    if (endNode >= 0 && world) {
        for (int i = 0; i < count; ++i) {
            KnowledgeNode &node = nodes[i];
            if (world->FindSpeedLimitZone(node.linePoint[0], node.linePoint[1])) {
                node.maxSpeed = std::min(node.maxSpeed, limit);
                // The node before is capped too, so that the car is already down to the limit when
                // it crosses into the zone between two nodes.
                if (i > 0) {
                    nodes[i - 1].maxSpeed = std::min(nodes[i - 1].maxSpeed, limit);
                }
            }
            if (node.maxSpeed < nodes[slowest].maxSpeed) {
                slowest = i;
            }
        }
    } else {
        float least = nodes[0].maxSpeed;
        for (int i = 1; i < count; ++i) {
            if (nodes[i].maxSpeed < least) {
                least = nodes[i].maxSpeed;
                slowest = i;
            }
        }
    }

    // Ends and start.
    int start = 0;
    if (closed) {
        // A loop has no natural end, so the passes begin at the slowest node, the one least likely
        // to be lowered by its neighbours.
        start = slowest;
    } else if (endNode < 0) {
        // Not 0, because the passes divide by the speed and skip nodes whose speed is not
        // positive; a zero would block the limits from spreading out of the ends.
        nodes[0].maxSpeed = 1.0f;
        nodes[count - 1].maxSpeed = 1.0f;
    } else if (endTable) {
        // The line leads into another one, so its last node has to arrive at that line's speed at
        // endNode.
        nodes[count - 1].maxSpeed = endTable[endNode].maxSpeed;
    }

    // Rolling coefficients per axle.
    const float rearShare = RearShare(c);
    float rolling[2] = {};
    for (int axle = 0; axle < 2; ++axle) {
        const CarWheel *one = AxleWheel(c, axle, -1.0f);
        const CarWheel *two = AxleWheel(c, axle, 1.0f);
        if (!one || !two || !c.setup) {
            // The axle's coefficient stays 0, leaving only the surface's own rolling resistance.
            continue;
        }
        const CarSetupAxle &setupAxle = c.setup->axles[axle];
        const TyreTypeInfo &tyre = TyreTypeTable[setupAxle.tyreType < TyreTypeCount ? setupAxle.tyreType : 0];
        const float radius = one->radius;
        const float u = tyre.heating;
        const float value = 0.03f * radius * tyre.factor * u * 260.0f * 3.0f + 2.0f * 0.015f * radius * u * 280.0f;
        // Times 500 is the mean of the two sides times 1000: 200 and 220 give 210000, the same
        // scale as the wheels' current pressures.
        const float below = full ? static_cast<float>(setupAxle.pressureLeft + setupAxle.pressureRight) * 500.0f * radius
                                 : (one->pressure + two->pressure) * 0.5f * radius;
        rolling[axle] = below > 0.0f ? value / below : 0.0f;
    }
    const float mass = EffectiveMass();
    const float drag = mass > 0.0f ? c.dragTotal / mass : 0.0f;
    const float launch = c.engine.LaunchSpeed();
    // Kept as a power: divided by speed and mass in the passes it becomes the deceleration of the
    // engine's own friction.
    const float engine = c.driveEfficiency != 0.0f ? c.engine.Friction(launch) * launch / c.driveEfficiency : 0.0f;
    // The speed lost in dt to air, climb, cornering and rolling. The braking pass adds it, as it
    // helps to slow the car, and the drive pass subtracts it. Downhill the gradient term is
    // negative. The floors at 0 keep an axle that is light over a crest from pushing the car.
    auto loss = [&](const KnowledgeNode &node, float v, float dt) {
        const float v2 = v * v;
        const float roll = std::max(0.0f, (rearDownforce + node.vertCurvature) * v2 + Gravity) *
                               (rolling[0] + node.surfaceValue) * rearShare +
                           std::max(0.0f, (frontDownforce + node.vertCurvature) * v2 + Gravity) *
                               (rolling[1] + node.surfaceValue) * (1.0f - rearShare);
        return (v2 * drag + node.gradient * Gravity + CorneringDrag(full, node, v2, rearShare) + roll) * dt;
    };
    // A loop has a link from its last node back to the first; an open line of 100 nodes has only
    // 99.
    const int steps = closed ? count : count - 1;

    // Pass 2: braking, backwards. Each step lowers the node before from the
    // node's own speed, so a braking zone is one chain of braking limits;
    // the steps are cut into parts that run side by side, each of their
    // braking limits worked out together (MaxBrakingDecels), so that the
    // chains of separate zones overlap. A part takes its first node's
    // speed as it was before the pass, its boundary chosen where that
    // speed is a local low (a corner, which the part before seldom
    // lowers); where the part before did change it, the part is put back
    // and run again after it, so every node gets the one chain's bits.
    {
        // Tells whether the step from node i to the one before it can matter: only when that node
        // is faster and there is a distance to brake over. The result in v2 is set only when it
        // returns true.
        auto prepare = [&](int i, float *v2) {
            const int b = i > 0 ? i - 1 : count - 1;
            const KnowledgeNode &here = nodes[i];
            const KnowledgeNode &before = nodes[b];
            const float v = here.maxSpeed;
            if (v < before.maxSpeed && v > 0.0f && before.distance > 0.0f) {
                *v2 = v * v;
                return true;
            }
            return false;
        };
        // Applies one worked-out deceleration d. From 20 m/s over 10 m, dt is 0.5; with d 8 and a
        // loss of 0.2 the node before may do at most 24.2. Returns whether it had to be lowered.
        auto finish = [&](int i, float d) {
            const int b = i > 0 ? i - 1 : count - 1;
            KnowledgeNode &here = nodes[i];
            KnowledgeNode &before = nodes[b];
            bool lowered = false;
            const float v = here.maxSpeed;
            const float dt = before.distance / v;
            const float lost = loss(here, v, dt);
            const float vmax = dt * d + v + lost;
            float level;
            if (vmax < before.maxSpeed) {
                before.maxSpeed = vmax;
                level = maxBrakeDecel > 0.0f ? d / maxBrakeDecel : 0.0f;
                lowered = true;
            } else {
                // The node before is already slow enough, so the brake level covers just the drop
                // that engine friction and the losses do not manage by themselves.
                const float x = before.maxSpeed - (engine / v / mass * dt + v + lost);
                level = x > 0.0f && maxBrakeDecel > 0.0f ? std::min(1.0f, (x / dt) / maxBrakeDecel) : 0.0f;
            }
            before.brakeLevel = DisplayByte(level * 255.0f);
            return lowered;
        };
        // One step in the one chain's order.
        auto step = [&](int i) {
            float v2 = 0.0f;
            return prepare(i, &v2) ? finish(i, MaxBrakingDecel(nodes[i], f, v2)) : false;
        };
        // The node n steps back from i, wrapped round. The second modulo is needed as C++ keeps
        // the sign: with 10 nodes, 5 back from 2 is -3, which becomes 7.
        auto back = [&](int i, int n) { return ((i - n) % count + count) % count; };
        const int first = closed ? start : count - 1;
        bool lowered = false;
        const bool even = brakingParts < 0;
        // A request of 0 or 1, or a short line, gives the plain chain below.
        const int parts = std::min(steps / MinBrakingPart, std::min(std::abs(brakingParts), MaxBrakingParts));
        if (parts <= 1) {
            for (int n = 0; n < steps; ++n) {
                lowered = step(back(first, n));
            }
        } else {
            // Part p runs steps [begin[p], begin[p + 1]).
            int begin[MaxBrakingParts + 1];
            begin[0] = 0;
            begin[parts] = steps;
            for (int p = 1; p < parts; ++p) {
                const int middle = p * steps / parts;
                // For 400 steps in 4 parts the first boundary is looked for from 100 - 33 to 100 +
                // 33.
                const int reach = even ? 0 : steps / parts / 3;
                int best = middle - reach;
                int node = back(first, best);
                float slowest = nodes[node].maxSpeed;
                for (int n = best + 1; n <= middle + reach; ++n) {
                    node = node > 0 ? node - 1 : count - 1;
                    if (nodes[node].maxSpeed < slowest) {
                        slowest = nodes[node].maxSpeed;
                        best = n;
                    }
                }
                // Keeps the boundaries strictly rising, so no part is empty.
                begin[p] = std::max(best, begin[p - 1] + 1);
            }
            // Kept between calls to reuse its memory, one for each thread so that profiles can be
            // worked out at the same time.
            static thread_local std::vector<float> firstSpeeds;   // the speeds before the pass
            firstSpeeds.resize(static_cast<size_t>(count));
            for (int n = 0; n < count; ++n) {
                firstSpeeds[static_cast<size_t>(n)] = nodes[n].maxSpeed;
            }
            // Each part goes on through the steps that do not brake (they
            // change nothing) to its next braking step; those of all the
            // parts are worked out together.
            int at[MaxBrakingParts];
            int left[MaxBrakingParts];
            float seen[MaxBrakingParts];
            bool last[MaxBrakingParts] = {};
            for (int p = 0; p < parts; ++p) {
                at[p] = back(first, begin[p]);
                left[p] = begin[p + 1] - begin[p];
            }
            for (;;) {
                const KnowledgeNode *which[MaxBrakingParts];
                float v2[MaxBrakingParts];
                float d[MaxBrakingParts];
                int who[MaxBrakingParts];
                int n = 0;
                for (int p = 0; p < parts; ++p) {
                    for (; left[p] > 0; at[p] = at[p] > 0 ? at[p] - 1 : count - 1, --left[p]) {
                        // True only at the part's first step, before left has been counted down.
                        // The speed is noted for the check after the loop.
                        if (left[p] == begin[p + 1] - begin[p]) {
                            // The first node's speed as this part found it.
                            seen[p] = nodes[at[p]].maxSpeed;
                        }
                        // A step that does not brake lowers nothing, so in the end last[p] tells
                        // about the part's final step, as lowered does in the plain chain.
                        last[p] = false;
                        if (prepare(at[p], &v2[n])) {
                            which[n] = &nodes[at[p]];
                            who[n++] = p;
                            // Stops without moving on; the position advances only after finish has
                            // used it.
                            break;
                        }
                    }
                }
                // No part found a braking step, so all of them have run out.
                if (n == 0) {
                    break;
                }
                MaxBrakingDecels(n, which, f, v2, d);
                for (int k = 0; k < n; ++k) {
                    const int p = who[k];
                    last[p] = finish(at[p], d[k]);
                    at[p] = at[p] > 0 ? at[p] - 1 : count - 1;
                    --left[p];
                }
            }
            // A part whose first node the part before changed runs again.
            for (int p = 1; p < parts; ++p) {
                const int from = back(first, begin[p]);
                // Compares bits, since even a difference in the last place would carry through the
                // whole part. Parts are checked in rising order because a rerun can change the
                // first node of the next one.
                if (std::memcmp(&seen[p], &nodes[from].maxSpeed, sizeof(float)) == 0) {
                    continue;
                }
                const int length = begin[p + 1] - begin[p];
                // A step writes the node before its own, so the part's writes lie 1 to length
                // steps back from its first node. That first node keeps its new speed.
                for (int n = 1; n <= length; ++n) {
                    KnowledgeNode &node = nodes[back(from, n)];
                    node.maxSpeed = firstSpeeds[static_cast<size_t>(back(from, n))];
                    node.brakeLevel = 0;
                }
                for (int n = 0; n < length; ++n) {
                    last[p] = step(back(from, n));
                }
            }
            lowered = last[parts - 1];
        }
        // A closed loop's braking goes on past the start while it lowers.
        for (int i = first; closed && lowered; i = i > 0 ? i - 1 : count - 1) {
            // Ends at the first step that lowers nothing, as the nodes beyond it already hold what
            // the chain gave them.
            lowered = step(i);
        }
    }

    // Pass 3: driving, forwards (full model only).
    if (full) {
        // Full engine power at the wheels, assumed at every speed, so gears play no part here.
        const float power = c.driveEfficiency * c.engine.maxPower;
        int i = closed ? start : 0;
        bool lowered = false;
        for (int step = 0; step < steps || (closed && lowered); ++step) {
            const int n = i + 1 < count ? i + 1 : 0;
            KnowledgeNode &here = nodes[i];
            KnowledgeNode &next = nodes[n];
            lowered = false;
            const float v = here.maxSpeed;
            if (v > 0.0f && here.distance > 0.0f && mass > 0.0f) {
                // Power over speed and mass: 300000 W at 50 m/s and 1200 kg allow 5 m/s².
                const float available = power / v / mass;
                const float a = MaxDriveAccel(here, f, v * v, rearShare, 1.0f - rearShare, available);
                const float dt = here.distance / v;
                const float lost = loss(here, v, dt);
                // The speed the car can reach by the next node; where tyres and engine give less
                // than the losses it is lower than v, and the next node is slowed to match.
                const float vmax = dt * a + v - lost;
                float level;
                if (vmax < next.maxSpeed) {
                    next.maxSpeed = vmax;
                    level = available > 0.0f ? a / available : 0.0f;
                    lowered = true;
                } else {
                    const float x = next.maxSpeed - (engine / v / mass * dt + v + lost);
                    level = x > 0.0f && available > 0.0f ? std::min(1.0f, (x / dt) / available) : 0.0f;
                }
                // A driving node gives up its brake level, so the two are not both set; at level 0
                // the braking pass's value stays.
                if (level != 0.0f) {
                    here.brakeLevel = 0;
                    here.throttleLevel = DisplayByte(level * 255.0f);
                }
            }
            i = n;
        }
    }
}
