// Cars stepped in groups against the cars stepped one by one: a field of
// generated cars driven through 4000 ticks of the physics world, once with
// the scalar wheel pass, once with each car's wheels in lanes, and four
// times in groups (the contacts in four lanes a car, in eight for two cars,
// and the two cars' whole wheel pass in eight lanes, built for AVX2 and for
// AVX-512's registers, and four cars' in sixteen lanes of AVX-512). Every
// tick, every car's wheels, hull points and body values are compared byte
// for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/car_table.h"
#include "core/fixed_math.h"
#include "core/float_math.h"
#include "tests/tools/generated_cars_fixture.h"
#include "tests/vehicle/world_query_double.h"
#include "vehicle/car_data_loader.h"
#include "vehicle/car_group_step.h"
#include "vehicle/car_object.h"
#include "vehicle/fix_convert.h"
#include "vehicle/physics_world.h"
#include "vehicle/tyre_contact_lanes.h"
#include "vehicle/wheel_lanes.h"

namespace {

class CarGroupsTest : public GeneratedCarsFixture {};

constexpr int FieldSize = 6;
constexpr int FieldTicks = 4000;

enum class StepPath { Scalar, CarLanes, Groups4, Groups8, GroupsWide, GroupsWideAvx512, GroupsQuad };

const char *PathName(StepPath path)
{
    switch (path) {
    case StepPath::Scalar: return "scalar";
    case StepPath::CarLanes: return "one car in lanes";
    case StepPath::Groups4: return "groups, contacts in 4 lanes";
    case StepPath::Groups8: return "groups, contacts in 8 lanes";
    case StepPath::GroupsWide: return "groups, wheel pass in 8 lanes";
    case StepPath::GroupsWideAvx512: return "groups, wheel pass in 8 lanes with AVX-512's registers";
    case StepPath::GroupsQuad: return "groups of four, wheel pass in 16 lanes";
    }
    return "?";
}

// The switches of one path, set for its field's ticks and put back after.
struct PathSwitches {
    bool wheelPass = WheelPassInLanes;
    bool groups = CarGroupsInLanes;
    bool wide = GroupContactsInLanes8;
    bool wideWheels = GroupWheelsInLanes8;
    bool avx512 = GroupWheelsAvx512;
    bool quads = GroupQuadsInLanes16;
    explicit PathSwitches(StepPath path)
    {
        const bool wideWheelPass =
            path == StepPath::GroupsWide || path == StepPath::GroupsWideAvx512 || path == StepPath::GroupsQuad;
        WheelPassInLanes = path != StepPath::Scalar;
        CarGroupsInLanes = path == StepPath::Groups4 || path == StepPath::Groups8 || wideWheelPass;
        GroupContactsInLanes8 = path == StepPath::Groups8 || wideWheelPass;
        GroupWheelsInLanes8 = wideWheelPass;
        GroupWheelsAvx512 = path == StepPath::GroupsWideAvx512 || path == StepPath::GroupsQuad;
        GroupQuadsInLanes16 = path == StepPath::GroupsQuad;
    }
    ~PathSwitches()
    {
        WheelPassInLanes = wheelPass;
        CarGroupsInLanes = groups;
        GroupContactsInLanes8 = wide;
        GroupWheelsInLanes8 = wideWheels;
        GroupWheelsAvx512 = avx512;
        GroupQuadsInLanes16 = quads;
    }
};

// A field: three rows of two cars of different models, 4.5 m apart side by
// side, each driving circles of its own size with its throttle ramping and
// a brake pulse now and then. Nose to tail, each row starts with its cars'
// noses 2 cm inside the hulls of the row ahead (the body list's pairs are
// the rows, so a car touches the car ahead or behind it, never its
// partner beside it).
struct Field {
    PhysicsWorld physics;
    std::vector<std::unique_ptr<CarObject>> cars;
    StepPath path;
    bool noseToTail = false;

    explicit Field(StepPath p, bool tight = false) : path(p), noseToTail(tight) {}

    ::testing::AssertionResult Load()
    {
        for (int i = 0; i < FieldSize; i++) {
            auto car = std::make_unique<CarObject>();
            CarLoadArguments args;
            const int model = (i * 5) % CarModelCount;
            if (LoadCarDataFile(car.get(), CarTable[model].code, args) != 1)
                return ::testing::AssertionFailure() << "car " << model << " did not load";
            car->Reset(0.0f, 0, 1);
            car->position.x = MetresToFix(static_cast<float>(i % 2) * 4.5f - 2.25f);
            float y = static_cast<float>(i / 2) * -7.0f;
            if (noseToTail && i >= 2) {
                const CarObject &ahead = *cars[static_cast<size_t>(i - 2)];
                y = FixToMetres(ahead.position.y) + ahead.minY - car->maxY + 0.02f;
            }
            car->position.y = MetresToFix(y);
            car->predictedPosition = car->position;
            car->engine.StartAtIdle();
            car->fuel = car->tankSize * 0.5f;
            car->autoClutch = 1;
            car->gear = car->requestedGear = car->lastGear = 2;
            physics.Add(car.get());
            cars.push_back(std::move(car));
        }
        return ::testing::AssertionSuccess();
    }

    void Drive(int tick)
    {
        for (int i = 0; i < FieldSize; i++) {
            CarObject &car = *cars[i];
            const int t = (tick + i * 37) % 500;
            const int ramp = t < 250 ? t : 500 - t;
            car.inputs[1] = static_cast<uint16_t>(15000 + ramp * 120);
            const float weave = FloatSin(static_cast<float>(tick) * 0.011f + static_cast<float>(i));
            car.inputs[0] = static_cast<uint16_t>(32768 + 2500 + 700 * i + static_cast<int>(weave * 4000.0f));
            car.inputs[2] = (tick + 50 * i) % 400 > 370 ? 45000 : 0;
        }
    }

    void Step(int tick)
    {
        PathSwitches switches(path);
        CurrentPhysicsWorld = &physics;
        Drive(tick);
        physics.Step(1);
    }
};

// Values copied one after another into a buffer made once for all of them:
// the bytes of five fields are taken every tick, and growing a vector value
// by value (several calls each, in test code compiled without optimisation)
// took most of this test's time under the sanitizers.
class ByteSink {
public:
    ByteSink(std::vector<uint8_t> &out, size_t most) : out_(out)
    {
        out.resize(most);
        at_ = out.data();
        end_ = at_ + most;
    }
    void Put(const void *bytes, size_t size)
    {
        if (size > static_cast<size_t>(end_ - at_))
            std::abort();   // more than the buffer was made for: a fault of this test
        std::memcpy(at_, bytes, size);
        at_ += size;
    }
    // The buffer cut to what was put.
    void Finish() { out_.resize(static_cast<size_t>(at_ - out_.data())); }

private:
    std::vector<uint8_t> &out_;
    uint8_t *at_ = nullptr;
    uint8_t *end_ = nullptr;
};

// Every value of the car that the motion writes: the wheel records whole,
// each hull point's state (its probe's body pointer left out), the body's
// and the drivetrain's values.
std::vector<uint8_t> CarBytes(const CarObject &car)
{
    std::vector<uint8_t> out;
    ByteSink sink(out, sizeof(CarWheel) * static_cast<size_t>(car.wheelCount) +
                           sizeof(CollisionPoint) * static_cast<size_t>(car.pointCount) + 1024);
    sink.Put(car.wheels, sizeof(CarWheel) * static_cast<size_t>(car.wheelCount));
    for (const CollisionPoint *point = car.points, *end = car.points + car.pointCount; point != end; ++point) {
        sink.Put(point->force, sizeof(point->force));
        sink.Put(point->anchor, sizeof(point->anchor));
        sink.Put(&point->lastDepth, sizeof(point->lastDepth));
        sink.Put(&point->phase, 3);
    }
    sink.Put(&car.position, sizeof(car.position));
    sink.Put(&car.predictedPosition, sizeof(car.predictedPosition));
    sink.Put(car.velocity, sizeof(car.velocity));
    sink.Put(car.angularMomentum, sizeof(car.angularMomentum));
    sink.Put(car.angularVelocity, sizeof(car.angularVelocity));
    sink.Put(car.orientation, sizeof(car.orientation));
    sink.Put(car.force, sizeof(car.force));
    sink.Put(car.torque, sizeof(car.torque));
    sink.Put(car.smoothedForce, sizeof(car.smoothedForce));
    sink.Put(car.acceleration, sizeof(car.acceleration));
    sink.Put(car.gForce, sizeof(car.gForce));
    sink.Put(&car.speed, sizeof(car.speed));
    sink.Put(&car.fuel, sizeof(car.fuel));
    sink.Put(&car.tickFuel, sizeof(car.tickFuel));
    sink.Put(&car.steerAngle, sizeof(car.steerAngle));
    sink.Put(&car.steerTorque, sizeof(car.steerTorque));
    sink.Put(car.sideSteerTorque, sizeof(car.sideSteerTorque));
    sink.Put(&car.engine.speed, sizeof(car.engine.speed));
    sink.Put(&car.engine.throttle, sizeof(car.engine.throttle));
    sink.Put(&car.engine.clutchPedal, sizeof(car.engine.clutchPedal));
    sink.Put(&car.engine.smoothedManifold, sizeof(car.engine.smoothedManifold));
    sink.Put(&car.enginePower, sizeof(car.enginePower));
    sink.Put(&car.stepCount, sizeof(car.stepCount));
    sink.Finish();
    return out;
}

// Every car's bytes (CarBytes) of a field, in order: the reference field's
// are taken once a tick for all the fields compared with it.
std::vector<std::vector<uint8_t>> FieldBytes(const Field &field)
{
    std::vector<std::vector<uint8_t>> bytes;
    bytes.reserve(field.cars.size());
    for (const auto &car : field.cars)
        bytes.push_back(CarBytes(*car));
    return bytes;
}

// The first tick, car and byte at which field b differs from field a (whose
// cars' bytes are `aBytes`, FieldBytes of a), or an empty string when all
// ticks matched.
std::string FirstDifference(const Field &a, const std::vector<std::vector<uint8_t>> &aBytes, const Field &b, int tick)
{
    for (int i = 0; i < FieldSize; i++) {
        const std::vector<uint8_t> &x = aBytes[i];
        const std::vector<uint8_t> y = CarBytes(*b.cars[i]);
        if (x == y)
            continue;
        size_t at = 0;
        while (at < x.size() && at < y.size() && x[at] == y[at])
            at++;
        return std::string(PathName(b.path)) + " differs from " + PathName(a.path) + " at tick " +
               std::to_string(tick) + ", car " + std::to_string(i) + ", byte " + std::to_string(at);
    }
    return {};
}

// Steps the fields side by side; `plant` may change field `planted` before
// a tick. Returns the first difference from field 0, or an empty string.
std::string RunFields(std::vector<std::unique_ptr<Field>> &fields, int ticks, size_t planted = 0,
                      const std::function<void(Field &, int)> &plant = nullptr)
{
    for (int tick = 0; tick < ticks; tick++) {
        for (size_t f = 0; f < fields.size(); f++) {
            if (plant && f == planted)
                plant(*fields[f], tick);
            fields[f]->Step(tick);
        }
        const std::vector<std::vector<uint8_t>> reference = FieldBytes(*fields[0]);
        for (size_t f = 1; f < fields.size(); f++) {
            const std::string difference = FirstDifference(*fields[0], reference, *fields[f], tick);
            if (!difference.empty())
                return difference;
        }
    }
    return {};
}

::testing::AssertionResult MakeFields(std::vector<std::unique_ptr<Field>> &fields,
                                      std::initializer_list<StepPath> paths, bool noseToTail = false)
{
    for (const StepPath path : paths) {
        fields.push_back(std::make_unique<Field>(path, noseToTail));
        ::testing::AssertionResult loaded = fields.back()->Load();
        if (!loaded)
            return loaded;
    }
    return ::testing::AssertionSuccess();
}

TEST_F(CarGroupsTest, GroupsGiveTheBitsOfCarsSteppedOneByOne)
{
    WorldQueryDouble world(40 * 65536);
    std::vector<std::unique_ptr<Field>> fields;
    ASSERT_TRUE(MakeFields(fields, {StepPath::Scalar, StepPath::CarLanes, StepPath::Groups4, StepPath::Groups8,
                                    StepPath::GroupsWide, StepPath::GroupsWideAvx512, StepPath::GroupsQuad}));
    const uint32_t groupsBefore = CarGroupTicks;
    const uint32_t wideBefore = CarGroupWideTicks;
    const uint32_t quadBefore = CarGroupQuadTicks;
    EXPECT_EQ(RunFields(fields, FieldTicks), "");
    // Groups were stepped for most of the field's ticks: three pairs a tick
    // in each of the five group fields once the cars roll, and in the last
    // three with the whole wheel pass in eight lanes; in the last its first
    // four cars as one group of four, in sixteen lanes (a group of four
    // counts as two pairs).
    EXPECT_GT(CarGroupTicks - groupsBefore, static_cast<uint32_t>(5 * 3 * FieldTicks * 8 / 10));
    if (GroupWheelsWide()) {
        EXPECT_GT(CarGroupWideTicks - wideBefore, static_cast<uint32_t>(3 * 3 * FieldTicks * 8 / 10));
    }
    if (GroupQuadsWide()) {
        EXPECT_GT(CarGroupQuadTicks - quadBefore, static_cast<uint32_t>(FieldTicks * 8 / 10));
    }
    // The field stayed on the ground it was driven on and kept moving.
    for (const auto &car : fields[0]->cars) {
        EXPECT_LT(std::fabs(FixToMetres(car->position.x)), 300.0f);
        EXPECT_LT(std::fabs(FixToMetres(car->position.y)), 300.0f);
        EXPECT_GT(car->speed, 1.0f);
    }
    if (!GroupContactsWide())
        std::printf("no AVX2 here: the eight-lane fields stepped their wheels in four lanes\n");
    if (GroupWheelsWide() && !GroupWheelsWithAvx512())
        std::printf("no AVX-512 here: the last two fields' wheel pass ran in eight lanes with AVX2's registers\n");
}

// Whether a hull point of the car found another car of the field in this
// tick's collision pass (the probes keep their bodies until the next).
bool TouchesAnotherCar(const Field &field, size_t i)
{
    const CarObject &car = *field.cars[i];
    for (int p = 0; p < car.pointCount; p++) {
        const RigidBody *other = car.points[p].probe.otherBody;
        for (size_t j = 0; j < field.cars.size(); j++) {
            if (j != i && other == field.cars[j].get())
                return true;
        }
    }
    return false;
}

// Cars whose hull touches a car outside their group (the car ahead or
// behind) still step as groups, with the bits of the cars stepped one by
// one: the body they push is pushed by no other member of the group.
TEST_F(CarGroupsTest, CarsTouchingACarOutsideTheirGroupKeepTheBits)
{
    WorldQueryDouble world(40 * 65536);
    constexpr int Ticks = 400;
    std::vector<std::unique_ptr<Field>> fields;
    ASSERT_TRUE(MakeFields(fields, {StepPath::Scalar, StepPath::GroupsWide, StepPath::GroupsWideAvx512, StepPath::GroupsQuad}, true));
    int touchingGrouped = 0;
    std::string difference;
    for (int tick = 0; tick < Ticks && difference.empty(); tick++) {
        for (size_t f = 0; f < fields.size(); f++) {
            const uint32_t groupsBefore = CarGroupTicks;
            fields[f]->Step(tick);
            // Every row stepped as a group while a car of it touched a
            // car of another row.
            if (f == 1 && CarGroupTicks - groupsBefore == FieldSize / 2) {
                for (size_t i = 0; i < fields[f]->cars.size(); i++) {
                    if (TouchesAnotherCar(*fields[f], i)) {
                        touchingGrouped++;
                        break;
                    }
                }
            }
        }
        const std::vector<std::vector<uint8_t>> reference = FieldBytes(*fields[0]);
        for (size_t f = 1; f < fields.size() && difference.empty(); f++)
            difference = FirstDifference(*fields[0], reference, *fields[f], tick);
    }
    EXPECT_EQ(difference, "");
    EXPECT_GT(touchingGrouped, 20);
}

// The contact's branches that a field on firm ground never takes: loose
// ground (its curves, the dirt the tread picks up, the ground's drag), then
// firm ground again under dirty treads (the dirt rubbed off). The wheel
// pass in eight lanes skips a branch that no lane with a contact takes, so
// these are where its lanes differ from one another most.
TEST_F(CarGroupsTest, GroupsOnLooseGroundAndBackKeepTheBits)
{
    WorldQueryDouble world(40 * 65536);
    constexpr int LooseKind = 3;   // loose, with a drag and 8 % of dirt
    constexpr int FirmKind = 0;
    constexpr int PhaseTicks = 1500;
    std::vector<std::unique_ptr<Field>> fields;
    ASSERT_TRUE(MakeFields(fields, {StepPath::Scalar, StepPath::GroupsWide, StepPath::GroupsWideAvx512, StepPath::GroupsQuad}));
    auto mostDirt = [&]() {
        float most = 0.0f;
        for (const auto &car : fields[0]->cars) {
            for (int w = 0; w < car->wheelCount; w++) {
                for (const TreadSegment &segment : car->wheels[w].tread)
                    most = std::max(most, segment.dirt);
            }
        }
        return most;
    };
    const uint32_t wideBefore = CarGroupWideTicks;
    world.SetGroundSurface(LooseKind, 0);
    EXPECT_EQ(RunFields(fields, PhaseTicks), "");
    const float dirtOnLoose = mostDirt();
    EXPECT_GT(dirtOnLoose, 0.0f);
    world.SetGroundSurface(FirmKind, 0);
    EXPECT_EQ(RunFields(fields, PhaseTicks), "");
    EXPECT_LT(mostDirt(), dirtOnLoose);
    if (GroupWheelsWide()) {
        EXPECT_GT(CarGroupWideTicks - wideBefore, static_cast<uint32_t>(3 * PhaseTicks));
    }
}

// The comparison catches one unit in the last place in any of the values
// the group path carries through a tick: planted in the group field alone,
// each shows at the tick it was planted.
TEST_F(CarGroupsTest, ComparisonCatchesOneUlp)
{
    WorldQueryDouble world(40 * 65536);
    constexpr int PlantTick = 150;
    struct Fault {
        const char *name;
        std::function<void(CarObject &)> plant;
    };
    auto ulp = [](float &v) { v = std::nextafter(v, INFINITY); };
    const Fault faults[] = {
        {"a wheel's angular velocity", [&](CarObject &c) { ulp(c.wheels[1].angularVelocity); }},
        {"a tread section's skin heat", [&](CarObject &c) { ulp(c.wheels[2].tread[5].sections[1].skinHeat); }},
        {"the tyre deflection", [&](CarObject &c) { ulp(c.wheels[3].tyreDeflection); }},
        {"the body's angular momentum", [&](CarObject &c) { ulp(c.angularMomentum[2]); }},
        {"the engine speed", [&](CarObject &c) { ulp(c.engine.speed); }},
    };
    for (const StepPath path :
         {StepPath::Groups8, StepPath::GroupsWide, StepPath::GroupsWideAvx512, StepPath::GroupsQuad}) {
        for (const Fault &fault : faults) {
            SCOPED_TRACE(std::string(PathName(path)) + ": " + fault.name);
            std::vector<std::unique_ptr<Field>> fields;
            ASSERT_TRUE(MakeFields(fields, {StepPath::CarLanes, path}));
            const std::string difference = RunFields(fields, PlantTick + 1, 1, [&](Field &field, int tick) {
                if (tick == PlantTick)
                    fault.plant(*field.cars[3]);
            });
            EXPECT_NE(difference.find("at tick " + std::to_string(PlantTick) + ", car 3,"), std::string::npos)
                << difference;
        }
    }
}

}  // namespace
