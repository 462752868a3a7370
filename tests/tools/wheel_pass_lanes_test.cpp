// The wheel pass with the tyre contacts of a car's wheels stepped together
// in lanes against the pass that steps them one wheel after another: the same
// bits in every wheel, in the car's sums and in the bodies its wheels push,
// also in the cases a race rarely reaches.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/car_table.h"
#include "core/fixed_math.h"
#include "core/float_math.h"
#include "tests/tools/generated_cars_fixture.h"
#include "tests/vehicle/world_query_double.h"
#include "vehicle/car_data_loader.h"
#include "vehicle/car_object.h"
#include "vehicle/car_setup.h"
#include "vehicle/fix_convert.h"
#include "vehicle/physics_world.h"
#include "vehicle/tyre_contact_lanes.h"
#include "vehicle/tyre_curves.h"
#include "vehicle/wheel_lanes.h"

namespace {

class WheelPassLanesTest : public GeneratedCarsFixture {};

// Loads car model `model` and resets it standing at (x, y, 0.6 m), with four
// wheels; a failure is reported to the test.
::testing::AssertionResult LoadStandingCar(CarObject &car, int model, float x = 0.0f, float y = 0.0f)
{
    CarLoadArguments args;
    if (LoadCarDataFile(&car, CarTable[model].code, args) != 1)
        return ::testing::AssertionFailure() << "car " << model << ": "
                                             << (CarDataLoadError ? CarDataLoadError : "not loaded");
    car.position = {MetresToFix(x), MetresToFix(y), MetresToFix(0.6f)};
    car.Reset(0.0f, 0, 1);
    if (car.wheelCount != 4)
        return ::testing::AssertionFailure() << "car " << model << " has " << car.wheelCount << " wheels";
    return ::testing::AssertionSuccess();
}

constexpr float SubStep = 0.0005f;
constexpr float Gravity = -9.81f;
constexpr int SubSteps = 60;

// The car values the wheel pass writes, besides the wheels.
struct PassSums {
    float subStepSteerTorque;
    float sideSteerTorque[2];
    float steerTorque;
    float propShaftSpeed;
    float wheelEngineSpeed;
    float gearboxAngle;
    float crankAngle;
    float engineSpeed;
    float otherImpulse[3];
    float otherAngularImpulse[3];
};

PassSums TakeSums(const CarObject &car, const RigidBody &other)
{
    PassSums s;
    s.subStepSteerTorque = car.subStepSteerTorque;
    std::memcpy(s.sideSteerTorque, car.sideSteerTorque, sizeof s.sideSteerTorque);
    s.steerTorque = car.steerTorque;
    s.propShaftSpeed = car.propShaftSpeed;
    s.wheelEngineSpeed = car.wheelEngineSpeed;
    s.gearboxAngle = car.engine.gearboxAngle;
    s.crankAngle = car.engine.crankAngle;
    s.engineSpeed = car.engine.speed;
    std::memcpy(s.otherImpulse, other.impulse, sizeof s.otherImpulse);
    std::memcpy(s.otherAngularImpulse, other.angularImpulse, sizeof s.otherAngularImpulse);
    return s;
}

void PutSums(CarObject &car, RigidBody &other, const PassSums &s)
{
    car.subStepSteerTorque = s.subStepSteerTorque;
    std::memcpy(car.sideSteerTorque, s.sideSteerTorque, sizeof s.sideSteerTorque);
    car.steerTorque = s.steerTorque;
    car.propShaftSpeed = s.propShaftSpeed;
    car.wheelEngineSpeed = s.wheelEngineSpeed;
    car.engine.gearboxAngle = s.gearboxAngle;
    car.engine.crankAngle = s.crankAngle;
    car.engine.speed = s.engineSpeed;
    std::memcpy(other.impulse, s.otherImpulse, sizeof s.otherImpulse);
    std::memcpy(other.angularImpulse, s.otherAngularImpulse, sizeof s.otherAngularImpulse);
}

// The car's wheels, byte for byte, and its sums after each sub-step.
struct PassTrace {
    std::vector<uint8_t> wheels;
    std::vector<PassSums> sums;
    int contacts = 0;       // wheel sub-steps with the tyre on the ground
    int sideContacts = 0;   // wheel sub-steps with the outer face on a wall
};

struct Case {
    const char *name;
    bool light;
    bool remote;
    int extrapolating;
    int wheelCount;        // the car's own count, or fewer
    int flatWheel;         // -1 none
    int airborneWheel;     // its probe found nothing; -1 none
    bool pushOther;        // the tyre and side probes of wheels 0 and 3 hit the other body
    bool overload;         // force limits so low that the suspension bends, then breaks
    bool solidRearAxle;
    bool airborne;         // no probe hit at all
    float wallDepth = 0.0f;   // > 0: a wall this far into every wheel's outer face
    int surface = -1;         // every wheel on this surface kind; -1 as driven
};

enum class PassMode { OneByOne, ContactsInLanes, WheelsInLanes };

// Steps the wheel pass SubSteps times from the saved state, one wheel after
// another, with the contacts in lanes, or with the wheels held in lanes
// through all the sub-steps (read once before, written back after each
// sub-step for the trace), and records what it leaves.
PassTrace RunPass(CarObject &car, RigidBody &other, const std::vector<uint8_t> &savedWheels,
                  const PassSums &savedSums, const Case &c, PassMode mode)
{
    const bool lanes = mode != PassMode::OneByOne;
    std::memcpy(static_cast<void *>(car.wheels), savedWheels.data(), savedWheels.size());
    PutSums(car, other, savedSums);
    const int32_t count = car.wheelCount;
    car.wheelCount = c.wheelCount;
    const bool inLanes = TyreContactsInLanes;
    const int extrapolating = ExtrapolatingRemoteCar;
    TyreContactsInLanes = lanes;
    ExtrapolatingRemoteCar = c.extrapolating;
    PassTrace trace;
    WheelLanes4 wheelLanes;
    if (mode == PassMode::WheelsInLanes)
        LoadWheelLanes(car, wheelLanes);
    for (int s = 0; s < SubSteps; s++) {
        if (mode == PassMode::WheelsInLanes) {
            StepWheelsInLanes(car, wheelLanes, SubStep, Gravity);
            StoreWheelLanes(wheelLanes);
        } else {
            car.StepWheels(SubStep, c.light, Gravity);
        }
        for (int w = 0; w < car.wheelCount; w++)
            trace.contacts += car.wheels[w].inContact;
        for (int w = 0; w < car.wheelCount; w++)
            trace.sideContacts += car.wheels[w].sideInContact;
        trace.sums.push_back(TakeSums(car, other));
    }
    TyreContactsInLanes = inLanes;
    ExtrapolatingRemoteCar = extrapolating;
    car.wheelCount = count;
    trace.wheels.resize(savedWheels.size());
    std::memcpy(trace.wheels.data(), static_cast<const void *>(car.wheels), savedWheels.size());
    return trace;
}

TEST_F(WheelPassLanesTest, LanesGiveTheOneByOnePassBitForBit)
{
    // A car that drove, turning, for a while on the flat ground: its wheels
    // roll, slip and carry load; the other car stands still.
    WorldQueryDouble world;
    PhysicsWorld physics;
    BuildTyreCurves();
    CarObject car;
    CarObject other;
    CarObject *both[2] = {&car, &other};
    for (int i = 0; i < 2; i++) {
        CarLoadArguments args;
        ASSERT_EQ(LoadCarDataFile(both[i], CarTable[i].code, args), 1) << (CarDataLoadError ? CarDataLoadError : "");
        both[i]->position = {MetresToFix(40.0f * static_cast<float>(i)), MetresToFix(-60.0f), MetresToFix(0.6f)};
        both[i]->Reset(0.0f, 0, 1);
        both[i]->engine.StartAtIdle();
        physics.Add(both[i]);
    }
    ASSERT_EQ(car.wheelCount, 4);
    LaunchAlongHeading(physics, car, 25.0f);
    for (int t = 0; t < 120; t++) {
        car.inputs[0] = static_cast<uint16_t>(32768 + 9000);
        car.inputs[1] = 30000;
        physics.Step(t % 4 == 3);
    }
    for (int w = 0; w < 4; w++)
        ASSERT_TRUE(car.wheels[w].tyreHit) << "wheel " << w << " is off the ground";
    const std::size_t wheelBytes = sizeof(CarWheel) * 4;
    std::vector<uint8_t> driven(wheelBytes);
    std::memcpy(driven.data(), static_cast<const void *>(car.wheels), wheelBytes);
    const PassSums drivenSums = TakeSums(car, other);

    const Case cases[] = {
        {"full", false, false, 0, 4, -1, -1, false, false, false, false},
        {"light", true, false, 0, 4, -1, -1, false, false, false, false},
        {"remote", false, true, 0, 4, -1, -1, false, false, false, false},
        {"remote, light", true, true, 0, 4, -1, -1, false, false, false, false},
        {"remote, extrapolated", false, true, 1, 4, -1, -1, false, false, false, false},
        {"a flat tyre", false, false, 0, 4, 2, -1, false, false, false, false},
        {"a flat tyre, light", true, false, 0, 4, 1, -1, false, false, false, false},
        {"a wheel off the ground", false, false, 0, 4, -1, 1, false, false, false, false},
        {"a wheel off the ground, light", true, false, 0, 4, -1, 3, false, false, false, false},
        {"no wheel on the ground", false, false, 0, 4, -1, -1, false, false, false, true},
        {"three wheels", false, false, 0, 3, -1, -1, false, false, false, false},
        {"two wheels, light", true, false, 0, 2, -1, -1, false, false, false, false},
        {"probes on another body", false, false, 0, 4, -1, -1, true, false, false, false},
        {"probes on another body, light", true, false, 0, 4, -1, -1, true, false, false, false},
        {"overload damage", false, false, 0, 4, -1, -1, false, true, false, false},
        {"solid rear axle", false, false, 0, 4, -1, -1, false, false, true, false},
        {"against a wall", false, false, 0, 4, -1, -1, false, false, false, false, 0.01f},
        {"against a wall, overloaded", false, false, 0, 4, -1, -1, false, true, false, false, 0.02f},
        {"on loose ground", false, false, 0, 4, -1, -1, false, false, false, false, 0.0f, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The case's state, from the driven car's.
        std::memcpy(static_cast<void *>(car.wheels), driven.data(), wheelBytes);
        if (c.flatWheel >= 0)
            car.wheels[c.flatWheel].flat = 1;
        if (c.airborneWheel >= 0)
            car.wheels[c.airborneWheel].tyreHit = 0;
        for (int w = 0; w < 4 && c.airborne; w++)
            car.wheels[w].tyreHit = 0;
        if (c.pushOther) {
            for (int w : {0, 3}) {
                CarWheel &wheel = car.wheels[w];
                wheel.tyreProbe.probe.otherBody = &other;
                wheel.tyreProbe.probe.hitPoint = {MetresToFix(40.5f), MetresToFix(-59.0f), MetresToFix(0.1f)};
                wheel.sideProbe.probe.otherBody = &other;
                wheel.sideProbe.probe.hitPoint = {MetresToFix(39.5f), MetresToFix(-61.0f), MetresToFix(0.3f)};
                // The side probe's hit lies well inside the wheel's face.
                wheel.sideHit = 1;
                for (int k = 0; k < 3; k++) {
                    wheel.sideProbe.stepNormal[k] = -wheel.axleDirection[k] * wheel.side;
                    wheel.sideProbe.stepPosition[k] = wheel.centre[k] + wheel.axleDirection[k] * wheel.side * 0.05f;
                }
                wheel.sideProbe.stepSurface = 1.0f;
            }
        }
        if (c.wallDepth > 0.0f) {
            // The wall's hit on each wheel's outer face, moved inward; the
            // side probe's values in world orientation, as the car's are.
            const float *m = car.orientation;
            for (int w = 0; w < 4; w++) {
                CarWheel &wheel = car.wheels[w];
                const RimData &axle = car.axles[wheel.axleIndex == 1 ? 1 : 0];
                const float reach = 0.5f * axle.treadWidth + axle.hubOffset - c.wallDepth;
                wheel.sideHit = 1;
                wheel.sideProbe.stepSurface = 1.0f;
                for (int k = 0; k < 3; k++) {
                    const float *row = m + 3 * k;
                    const float out = (row[0] * wheel.axleDirection[0] + row[1] * wheel.axleDirection[1] +
                                       row[2] * wheel.axleDirection[2]) *
                                      wheel.side;
                    const float centre = row[0] * wheel.centre[0] + row[1] * wheel.centre[1] +
                                         row[2] * wheel.centre[2] + car.stepOffset[k];
                    wheel.sideProbe.stepNormal[k] = -out;
                    wheel.sideProbe.stepPosition[k] = centre + out * reach;
                }
            }
        }
        if (c.surface >= 0) {
            for (int w = 0; w < 4; w++)
                car.wheels[w].surfaceType = static_cast<uint32_t>(c.surface);
        }
        if (c.overload) {
            for (int w = 0; w < 4; w++) {
                car.wheels[w].verticalForceLimit = 200.0f;
                car.wheels[w].verticalDamageRate = 40.0f;
                car.wheels[w].lateralForceLimit = 100.0f;
                car.wheels[w].lateralDamageRate = 40.0f;
            }
        }
        const uint8_t solid = car.solidAxle[0];
        car.solidAxle[0] = c.solidRearAxle ? 1 : solid;
        const uint8_t remote = car.isRemote;
        car.isRemote = c.remote ? 1 : 0;

        std::vector<uint8_t> start(wheelBytes);
        std::memcpy(start.data(), static_cast<const void *>(car.wheels), wheelBytes);
        const PassTrace oneByOne = RunPass(car, other, start, drivenSums, c, PassMode::OneByOne);
        const PassTrace contactLanes = RunPass(car, other, start, drivenSums, c, PassMode::ContactsInLanes);
        // The pass with the wheels in lanes serves a local car in full mode
        // whose probes touch no other body.
        std::vector<const PassTrace *> traces = {&contactLanes};
        PassTrace wheelLanes;
        if (!c.light && !c.remote && !c.pushOther) {
            const int32_t count = car.wheelCount;
            car.wheelCount = c.wheelCount;
            EXPECT_TRUE(WheelLanesServe(car));
            car.wheelCount = count;
            wheelLanes = RunPass(car, other, start, drivenSums, c, PassMode::WheelsInLanes);
            traces.push_back(&wheelLanes);
        }
        car.solidAxle[0] = solid;
        car.isRemote = remote;

        // The case reaches what it is meant to: the wheels that touch the
        // ground keep touching it, except one that may lift (the flat tyre in
        // light mode, a broken spring).
        const int grounded = c.airborne ? 0 : c.wheelCount - (c.airborneWheel >= 0 ? 1 : 0);
        EXPECT_LE(oneByOne.contacts, SubSteps * grounded);
        EXPECT_GE(oneByOne.contacts, SubSteps * (grounded - 1));
        if (c.pushOther) {
            EXPECT_NE(std::memcmp(oneByOne.sums.back().otherImpulse, drivenSums.otherImpulse, sizeof(float) * 3), 0);
        }
        if (c.wallDepth > 0.0f) {
            EXPECT_GE(oneByOne.sideContacts, SubSteps * c.wheelCount / 2);
        }
        if (c.surface >= 0) {
            // The drag's anchor follows the tyre on loose ground.
            CarWheel before;
            CarWheel after;
            std::memcpy(static_cast<void *>(&before), start.data(), sizeof before);
            std::memcpy(static_cast<void *>(&after), oneByOne.wheels.data(), sizeof after);
            EXPECT_NE(std::memcmp(before.dragAnchor, after.dragAnchor, sizeof after.dragAnchor), 0);
        }
        if (c.overload) {
            CarWheel after;
            std::memcpy(static_cast<void *>(&after), oneByOne.wheels.data(), sizeof after);
            EXPECT_NE(after.springState, 0);
        }

        for (std::size_t t = 0; t < traces.size(); t++) {
            SCOPED_TRACE(t == 0 ? "contacts in lanes" : "wheels in lanes");
            const PassTrace &inLanes = *traces[t];
            for (int w = 0; w < 4; w++) {
                const std::size_t at = sizeof(CarWheel) * static_cast<std::size_t>(w);
                EXPECT_EQ(std::memcmp(inLanes.wheels.data() + at, oneByOne.wheels.data() + at, sizeof(CarWheel)), 0)
                    << "wheel " << w;
            }
            ASSERT_EQ(inLanes.sums.size(), oneByOne.sums.size());
            for (std::size_t s = 0; s < oneByOne.sums.size(); s++) {
                ASSERT_EQ(std::memcmp(&inLanes.sums[s], &oneByOne.sums[s], sizeof(PassSums)), 0) << "sub-step " << s;
            }
        }
    }
    for (CarObject *c : both)
        physics.Remove(c);
}

// Grounds under a wheel that reach every branch of the first part's
// geometry: the tread's edge, the lean past 60 degrees, a wheel lying flat, a
// tread deflection beyond the tyre's radius, a hit above the wheel.
struct FirstPartGround {
    const char *name;
    float normal[3];       // normalised below; all zero: along the wheel's tilted axle
    float depth;           // of the hit below the wheel's contact point, metres
    float latDeflection;   // metres
    float steerAngle;
};

std::vector<FirstPartGround> FirstPartGrounds()
{
    const float nan = std::nanf("");
    return {
        {"level", {0.0f, 0.0f, 1.0f}, 0.01f, 0.0f, 0.0f},
        {"level, steered and deflected", {0.0f, 0.0f, 1.0f}, 0.02f, 0.01f, 0.3f},
        {"a 30 degree bank: the crown past the tread's edge", {0.5f, 0.0f, 0.866f}, 0.01f, 0.0f, 0.0f},
        {"the other bank", {-0.5f, 0.3f, 0.8f}, 0.01f, -0.02f, -0.2f},
        {"a wall: the lean past 60 degrees", {0.95f, 0.1f, 0.2f}, 0.01f, 0.0f, 0.1f},
        {"the other wall", {-0.97f, 0.0f, 0.1f}, 0.03f, 0.0f, 0.0f},
        {"lying flat on the ground", {0.0f, 0.0f, 0.0f}, 0.01f, 0.0f, 0.0f},
        {"a deflection beyond the radius", {0.0f, 0.0f, 1.0f}, 0.01f, 5.0f, 0.0f},
        {"a deflection that is not a number", {0.0f, 0.0f, 1.0f}, 0.01f, nan, 0.0f},
        {"a hit above the wheel: no contact", {0.0f, 0.0f, 1.0f}, -0.2f, 0.0f, 0.0f},
    };
}

// The tyre probe's normal and hit under the wheel, from the scalar first
// part's own geometry: the hit lies the ground's depth below the contact
// point.
void PlaceGround(const CarObject &car, CarWheel &wheel, const RimData &axle, const float centre[3],
                 const FirstPartGround &ground, bool full)
{
    CarWheel probe;
    std::memcpy(static_cast<void *>(&probe), static_cast<const void *>(&wheel), sizeof probe);
    float external[3] = {0.0f, 0.0f, 0.0f};
    WheelSubStep step;
    probe.BeginSuspensionStep(axle, car.orientation, centre, SubStep, 1.0f / SubStep, Gravity, external, full, false,
                              step);
    float n[3] = {ground.normal[0], ground.normal[1], ground.normal[2]};
    if (n[0] == 0.0f && n[1] == 0.0f && n[2] == 0.0f) {
        for (int k = 0; k < 3; k++)
            n[k] = step.tiltedAxle[k];
    } else {
        const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (float &v : n)
            v /= length;
    }
    for (int k = 0; k < 3; k++) {
        wheel.tyreProbe.stepNormal[k] = n[k];
        wheel.tyreProbe.stepPosition[k] = step.in.referencePoint[k] - n[k] * ground.depth;
    }
}

// The first part's geometry in lanes (SuspensionGeometry4 between
// BeginSuspensionLoads and FinishSuspensionBegin) against the scalar first
// part, on ground the race pack rarely gives: every branch of the geometry
// (the tread's edge, the lean past 60 degrees, a wheel lying flat, a tread
// deflection beyond the tyre's radius) in both modes and every wheel count.
TEST_F(WheelPassLanesTest, FirstPartGeometryInLanesGivesTheScalarBits)
{
    CarObject car;
    ASSERT_TRUE(LoadStandingCar(car, 0));

    const std::vector<FirstPartGround> grounds = FirstPartGrounds();
    int contacts = 0;
    int pastTheEdge = 0;   // contacts with the crown's shift cut at the tread's edge
    int leaning = 0;       // contacts leaning past 60 degrees
    for (const FirstPartGround &ground : grounds) {
        for (int mode = 0; mode < 2; mode++) {
            const bool full = mode == 0;
            for (int count = 1; count <= 4; count++) {
                SCOPED_TRACE(std::string(ground.name) + (full ? ", full" : ", light") + ", " +
                             std::to_string(count) + " wheels");
                CarWheel wheels[4];
                float centres[4][3];
                const RimData *axles[4];
                for (int w = 0; w < 4; w++) {
                    CarWheel &wheel = wheels[w];
                    std::memcpy(static_cast<void *>(&wheel), static_cast<const void *>(&car.wheels[w]),
                                sizeof wheel);
                    axles[w] = &car.axles[wheel.axleIndex == 1 ? 1 : 0];
                    for (int k = 0; k < 3; k++)
                        centres[w][k] = wheel.centre[k] + 0.1f * static_cast<float>(k + 1);
                    wheel.latDeflection = ground.latDeflection;
                    wheel.steerAngle = ground.steerAngle * static_cast<float>(w + 1);
                    wheel.tyreHit = 1;
                    wheel.inContact = static_cast<uint8_t>(w & 1);
                    PlaceGround(car, wheel, *axles[w], centres[w], ground, full);
                }
                CarWheel scalar[4];
                CarWheel lanes[4];
                std::memcpy(static_cast<void *>(scalar), static_cast<const void *>(wheels), sizeof scalar);
                std::memcpy(static_cast<void *>(lanes), static_cast<const void *>(wheels), sizeof lanes);
                WheelSubStep scalarSteps[4];
                WheelSubStep laneSteps[4];
                std::memset(static_cast<void *>(scalarSteps), 0, sizeof scalarSteps);
                std::memset(static_cast<void *>(laneSteps), 0, sizeof laneSteps);
                float scalarExternal[4][3];
                float laneExternal[4][3];
                for (int w = 0; w < 4; w++) {
                    for (int k = 0; k < 3; k++) {
                        scalarExternal[w][k] = 10.0f * static_cast<float>(k - w);
                        laneExternal[w][k] = scalarExternal[w][k];
                    }
                }
                for (int w = 0; w < count; w++)
                    scalar[w].BeginSuspensionStep(*axles[w], car.orientation, centres[w], SubStep, 1.0f / SubStep,
                                                  Gravity, scalarExternal[w], full, false, scalarSteps[w]);
                CarWheel *pass[4];
                float stiffness[4];
                for (int w = 0; w < count; w++) {
                    pass[w] = &lanes[w];
                    stiffness[w] = lanes[w].BeginSuspensionLoads(*axles[w], Gravity, laneExternal[w], laneSteps[w]);
                }
                WheelGeometry geometry[4];
                SuspensionGeometry4(pass, axles, car.orientation, centres, count, geometry);
                for (int w = 0; w < count; w++)
                    lanes[w].FinishSuspensionBegin(*axles[w], SubStep, 1.0f / SubStep, Gravity, full, false,
                                                   stiffness[w], geometry[w], laneSteps[w]);

                for (int w = 0; w < 4; w++) {
                    if (scalarSteps[w].contact) {
                        contacts++;
                        const float lean = std::fabs(scalarSteps[w].in.camberSine);
                        pastTheEdge += lean * axles[w]->crownRadius > 0.5f * axles[w]->treadWidth ? 1 : 0;
                        leaning += lean > 0.866f ? 1 : 0;
                    }
                    EXPECT_EQ(std::memcmp(&lanes[w], &scalar[w], sizeof(CarWheel)), 0) << "wheel " << w;
                    EXPECT_EQ(std::memcmp(&laneSteps[w], &scalarSteps[w], sizeof(WheelSubStep)), 0) << "wheel " << w;
                    EXPECT_EQ(std::memcmp(laneExternal[w], scalarExternal[w], sizeof laneExternal[w]), 0)
                        << "wheel " << w;
                }
            }
        }
    }
    // The grounds reach the contact and its absence.
    EXPECT_GT(contacts, 0);
    EXPECT_LT(contacts, 2 * 10 * 10);
    EXPECT_GT(pastTheEdge, 0);
    EXPECT_GT(leaning, 0);
}

// The rest of the first part and the tyre contacts with the wheels held in
// lanes (BeginWheelLanes) against the scalar first part and contact, wheel by
// wheel, on the grounds above, with wheels that differ in what that part
// branches on: the surface (firm, loose, a kind out of the table), the tread
// segment under the contact (a rotation either way of zero), the tyre's radial
// damping, a flat tyre, a tyre without air (no stiffness), a probe that found
// nothing, a tread worn to its limit that bursts. Each wheel takes every
// variant in turn, for every wheel count.
TEST_F(WheelPassLanesTest, BeginPartInLanesGivesTheScalarBits)
{
    CarObject car;
    ASSERT_TRUE(LoadStandingCar(car, 0));
    BuildTyreCurves();

    struct Variant {
        const char *name;
        uint32_t surfaceType;
        float rotation;         // rad
        float rotationStep;     // rad
        float tyreDeflection;   // m, from the last sub-step
        uint8_t flat;
        bool airless;
        bool probeHit;
        bool wornOut;           // every section the float above the thinnest tread
    };
    const Variant variants[] = {
        {"firm, rolling", 0, 0.3f, 0.02f, 0.0f, 0, false, true, false},
        {"loose, deflected, turned back", 2, -1.9f, -0.015f, 0.004f, 0, false, true, false},
        {"a kind out of the table, near the wrap", 40, 99.0f, 0.03f, 0.002f, 0, false, true, false},
        {"flat on loose ground", 4, -99.5f, 0.01f, 0.01f, 1, false, true, false},
        {"no air", 0, 2.0f, 0.02f, 0.0f, 0, true, true, false},
        {"the probe found nothing", 0, 5.0f, 0.02f, 0.003f, 0, false, false, false},
        {"worn to the limit, sliding", 1, -3.0f, 0.2f, 0.003f, 0, false, true, true},
    };
    constexpr int VariantCount = static_cast<int>(sizeof variants / sizeof variants[0]);
    const float invDt = 1.0f / SubStep;
    const int savedCount = car.wheelCount;
    CarWheel *const savedWheels = car.wheels;

    int contacts = 0;
    int damped = 0;        // contacts with the tyre already deflected
    int loose = 0;         // contacts on loose ground
    int flat = 0;          // contacts of a flat tyre
    int burst = 0;         // contacts that burst the tyre
    int hitWithout = 0;    // probe hits with no contact
    int segments = 0;      // the tread segments the contacts used, a bit each
    for (const FirstPartGround &ground : FirstPartGrounds()) {
        // The hit the ground's depth above the unloaded tyre's bottom: the
        // tyre pressed in by about that much (the hit above the wheel, 20 cm
        // below it: no contact).
        FirstPartGround pressed = ground;
        pressed.depth = -ground.depth;
        for (int count = 1; count <= 4; count++) {
            for (int shift = 0; shift < VariantCount; shift++) {
                SCOPED_TRACE(std::string(ground.name) + ", " + std::to_string(count) + " wheels, variant shift " +
                             std::to_string(shift));
                CarWheel wheels[4];
                float centres[4][3];
                const RimData *axles[4];
                for (int w = 0; w < 4; w++) {
                    CarWheel &wheel = wheels[w];
                    std::memcpy(static_cast<void *>(&wheel), static_cast<const void *>(&savedWheels[w]),
                                sizeof wheel);
                    axles[w] = &car.axles[wheel.axleIndex == 1 ? 1 : 0];
                    for (int k = 0; k < 3; k++)
                        centres[w][k] = wheel.centre[k] + 0.1f * static_cast<float>(k + 1);
                    const Variant &v = variants[(w + shift) % VariantCount];
                    wheel.latDeflection = ground.latDeflection;
                    wheel.longDeflection = 0.002f * static_cast<float>(w + 1);
                    wheel.steerAngle = ground.steerAngle * static_cast<float>(w + 1);
                    wheel.tyreHit = 1;
                    wheel.inContact = static_cast<uint8_t>(w & 1);
                    PlaceGround(car, wheel, *axles[w], centres[w], pressed, true);
                    wheel.tyreHit = v.probeHit ? 1 : 0;
                    wheel.tyreProbe.stepSurface = 0.9f + 0.05f * static_cast<float>(w);
                    wheel.surfaceType = v.surfaceType;
                    // Other segments for other wheels and counts.
                    wheel.rotation = v.rotation + 0.39f * static_cast<float>(w + 4 * count);
                    wheel.rotationStep = v.rotationStep;
                    wheel.tyreDeflection = v.tyreDeflection;
                    wheel.flat = v.flat;
                    if (v.airless)
                        wheel.airHeat = 0.0f;
                    wheel.torque = 30.0f * static_cast<float>(w);
                    for (int k = 0; k < 3; k++) {
                        wheel.deflection[k] = 0.001f * static_cast<float>(k - w);
                        wheel.lastReferencePoint[k] = centres[w][k] - 0.3f + 0.004f * static_cast<float>(k);
                    }
                    // Every segment its own tread, heat and dirt, so that the
                    // wrong segment shows.
                    const float thinnest = 0.3f * (0.03f * axles[w]->outerRadius);
                    for (int j = 0; j < 16; j++) {
                        TreadSegment &segment = wheel.tread[j];
                        for (int k = 0; k < 3; k++) {
                            TreadSection &section = segment.sections[k];
                            const float wear = 1.0f - 0.0137f * static_cast<float>(j) - 0.0291f * static_cast<float>(k * k);
                            section.thickness = v.wornOut ? std::nextafter(thinnest, 1.0f) : section.thickness * wear;
                            section.bulkHeat *= 1.0f + 0.02f * static_cast<float>(j);
                            section.skinHeat *= 1.0f + 0.03f * static_cast<float>(j);
                        }
                        segment.dirt = 0.01f * static_cast<float>(j % 5);
                    }
                }
                CarWheel scalar[4];
                CarWheel lanes[4];
                std::memcpy(static_cast<void *>(scalar), static_cast<const void *>(wheels), sizeof scalar);
                std::memcpy(static_cast<void *>(lanes), static_cast<const void *>(wheels), sizeof lanes);

                // The scalar first part and contact.
                WheelSubStep scalarSteps[4];
                for (int w = 0; w < count; w++) {
                    float external[3] = {1.0f, 2.0f, 3.0f};
                    scalar[w].BeginSuspensionStep(*axles[w], car.orientation, centres[w], SubStep, invDt, Gravity,
                                                  external, true, false, scalarSteps[w]);
                    if (scalarSteps[w].contact)
                        StepTyreContact(scalar[w], *axles[w], scalarSteps[w].in);
                }

                // The same in lanes, after the loads of the preparation.
                WheelStepLanes4 step;
                std::memset(static_cast<void *>(&step), 0, sizeof step);
                float stiffness[4];
                WheelSubStep loads[4];
                for (int w = 0; w < count; w++) {
                    float external[3] = {1.0f, 2.0f, 3.0f};
                    stiffness[w] = lanes[w].BeginSuspensionLoads(*axles[w], Gravity, external, loads[w]);
                }
                car.wheels = lanes;
                car.wheelCount = count;
                WheelLanes4 wheelLanes;
                LoadWheelLanes(car, wheelLanes);
                for (int l = 0; l < 4; l++) {
                    const int w = l < count ? l : 0;
                    for (int k = 0; k < 3; k++) {
                        step.centre[k][l] = centres[w][k];
                        step.entry[k][l] = loads[w].entry[k];
                    }
                    step.stiffness[l] = stiffness[w];
                }
                BeginWheelLanes(car, wheelLanes, SubStep, invDt, Gravity, step);
                StoreWheelLanes(wheelLanes);
                car.wheels = savedWheels;
                car.wheelCount = savedCount;

                for (int w = 0; w < 4; w++) {
                    EXPECT_EQ(std::memcmp(&lanes[w], &scalar[w], sizeof(CarWheel)), 0) << "wheel " << w;
                    if (w >= count)
                        continue;
                    // What the last part reads of the hand-over.
                    WheelSubStep handed;
                    float brake;
                    float centre[3];
                    float external[3];
                    TakeStepLane(step, w, SubStep, invDt, static_cast<int>(lanes[w].surfaceType), handed, brake,
                                 centre, external);
                    const WheelSubStep &want = scalarSteps[w];
                    const TyreContactInput &a = handed.in;
                    const TyreContactInput &b = want.in;
                    EXPECT_EQ(handed.contact, want.contact) << "wheel " << w;
                    EXPECT_EQ(std::memcmp(handed.tiltedAxle, want.tiltedAxle, sizeof want.tiltedAxle), 0);
                    EXPECT_EQ(std::memcmp(a.normal, b.normal, sizeof b.normal), 0) << "wheel " << w;
                    EXPECT_EQ(std::memcmp(a.rollDirection, b.rollDirection, sizeof b.rollDirection), 0);
                    EXPECT_EQ(std::memcmp(a.lateralDirection, b.lateralDirection, sizeof b.lateralDirection), 0);
                    EXPECT_EQ(std::memcmp(a.referencePoint, b.referencePoint, sizeof b.referencePoint), 0);
                    const float handedValues[] = {a.camberSine, a.halfWidth, a.sidewallHeight, a.stiffness,
                                                  a.rolled,     a.dirtFactor, a.grip};
                    const float wantedValues[] = {b.camberSine, b.halfWidth, b.sidewallHeight, b.stiffness,
                                                  b.rolled,     b.dirtFactor, b.grip};
                    EXPECT_EQ(std::memcmp(handedValues, wantedValues, sizeof wantedValues), 0) << "wheel " << w;
                    EXPECT_EQ(a.segment, b.segment) << "wheel " << w;
                    EXPECT_EQ(a.surfaceType, b.surfaceType) << "wheel " << w;

                    if (want.contact) {
                        contacts++;
                        damped += wheels[w].tyreDeflection != 0.0f ? 1 : 0;
                        loose += SurfaceTable[wheels[w].surfaceType < SurfaceKindCount ? wheels[w].surfaceType
                                                                                      : NoSurfaceKind]
                                     .loose;
                        flat += wheels[w].flat;
                        burst += wheels[w].flat == 0 && scalar[w].flat != 0 ? 1 : 0;
                        segments |= 1 << b.segment;
                    } else if (wheels[w].tyreHit) {
                        hitWithout++;
                    }
                }
            }
        }
    }
    // The variants reach what they are meant to.
    EXPECT_GT(contacts, 0);
    EXPECT_GT(damped, 0);
    EXPECT_GT(loose, 0);
    EXPECT_GT(flat, 0);
    EXPECT_GT(burst, 0);
    EXPECT_GT(hitWithout, 0);
    EXPECT_GT(__builtin_popcount(static_cast<unsigned>(segments)), 3);
}

// The last part in lanes (EndWheelLanes) against the scalar last part
// (EndSuspensionStep) from the same state, the first parts' hand-over of a
// driven car's sub-step, changed where the race pack rarely goes: every
// branch of the side contact, the bump stops and the unsprung wheel, the
// overload damage up to its caps, the loose ground's drag, the brake holding
// the wheel, the rotation's wrap and the solid axles, with one to four wheels.
// Each case checks that the scalar part took the branch it is meant to.
TEST_F(WheelPassLanesTest, LastPartInLanesGivesTheScalarBits)
{
    WorldQueryDouble world;
    PhysicsWorld physics;
    BuildTyreCurves();
    CarObject car;
    ASSERT_TRUE(LoadStandingCar(car, 0, 0.0f, -60.0f));
    car.engine.StartAtIdle();
    physics.Add(&car);
    LaunchAlongHeading(physics, car, 25.0f);
    for (int t = 0; t < 60; t++) {
        car.inputs[0] = static_cast<uint16_t>(32768 - 9000);
        car.inputs[1] = 30000;
        physics.Step(t % 4 == 3);
    }
    physics.Remove(&car);
    const std::size_t wheelBytes = sizeof(CarWheel) * 4;
    std::vector<uint8_t> driven(wheelBytes);
    std::memcpy(driven.data(), static_cast<const void *>(car.wheels), wheelBytes);

    using Lanes = WheelLanes4;
    using Step = WheelStepLanes4;
    // A wall against each wheel's outer face, `depth` into it: the side
    // probe's hit on the face moved inward, its normal pointing in.
    auto wall = [](Lanes &w, const Step &s, float depth) {
        const FloatLanes4 reach = w.side * (0.5f * w.treadWidth + w.hubOffset);
        w.sideHit = IntLanes4{} + 1;
        w.sideProbe.stepSurface = FloatLanes4{} + 1.0f;
        for (int k = 0; k < 3; k++) {
            w.sideProbe.stepNormal[k] = -s.tiltedAxle[k] * w.side;
            w.sideProbe.stepPosition[k] = s.centre[k] + s.tiltedAxle[k] * (reach - depth * w.side);
            w.sideAnchor[k] = w.sideProbe.stepPosition[k];
        }
        w.sideDepth = FloatLanes4{} + depth;
    };
    // Arms of some length on both axles, in the axle records and the lanes.
    auto arms = [](CarObject &car, Lanes &w) {
        for (RimData &axle : car.axles) {
            axle.firstArmLength = 0.3f;
            axle.secondArmLength = 0.25f;
        }
        for (int l = 0; l < 4; l++) {
            w.firstArmLength[l] = w.axle[l]->firstArmLength;
            w.secondArmLength[l] = w.axle[l]->secondArmLength;
        }
    };
    auto loose = [](Lanes &w) {
        for (int l = 0; l < 4; l++) {
            w.drag[l] = SurfaceTable[8].drag;
            w.surfaceType[l] = 8;
        }
    };
    struct EndCase {
        const char *name;
        std::function<void(CarObject &, Lanes &, Step &)> set;
        // Holds for each wheel (before and after the scalar part) in the case.
        std::function<bool(const CarWheel &, const CarWheel &)> reached;
    };
    const float nan = std::nanf("");
    const EndCase cases[] = {
        {"as driven", [](CarObject &, Lanes &, Step &) {},
         [](const CarWheel &, const CarWheel &a) { return a.inContact != 0 && a.sideInContact == 0; }},
        {"a wall, the face held by friction",
         [&](CarObject &, Lanes &w, Step &s) { wall(w, s, 0.004f); },
         [](const CarWheel &b, const CarWheel &a) {
             return a.sideInContact != 0 && std::memcmp(a.sideAnchor, b.sideAnchor, sizeof a.sideAnchor) == 0;
         }},
        {"a wall, the face sliding along it",
         [&](CarObject &, Lanes &w, Step &s) {
             wall(w, s, 0.004f);
             w.sideAnchor[0] += 0.5f;
             w.sideAnchor[1] -= 0.3f;
         },
         [](const CarWheel &b, const CarWheel &a) {
             return a.sideInContact != 0 && a.sideAnchor[0] != b.sideAnchor[0] && a.sideAnchor[0] < b.sideAnchor[0];
         }},
        {"a wall without friction",
         [&](CarObject &, Lanes &w, Step &s) {
             wall(w, s, 0.004f);
             w.sideProbe.stepSurface = FloatLanes4{};
             w.sideAnchor[2] += 0.1f;
         },
         [](const CarWheel &b, const CarWheel &a) {
             return a.sideInContact != 0 && a.sideAnchor[2] != b.sideAnchor[2];
         }},
        {"a wall the face leaves fast",
         [&](CarObject &, Lanes &w, Step &s) {
             wall(w, s, 0.004f);
             w.sideDepth = FloatLanes4{} + 0.5f;
         },
         [](const CarWheel &, const CarWheel &a) { return a.sideInContact != 0 && a.sideDepth < 0.005f; }},
        {"a wall the face moves into",
         [&](CarObject &, Lanes &w, Step &s) {
             wall(w, s, 0.004f);
             w.sideDepth = FloatLanes4{0.0027f, 0.0031f, 0.0024f, 0.0023f};
         },
         [](const CarWheel &b, const CarWheel &a) {
             // Faster than the limit on none of them.
             return a.sideInContact != 0 && (a.sideDepth - b.sideDepth) / SubStep < 4.0f;
         }},
        {"a wall the face does not reach",
         [&](CarObject &, Lanes &w, Step &s) { wall(w, s, -0.004f); },
         [](const CarWheel &, const CarWheel &a) {
             return a.sideHit != 0 && a.sideInContact == 0 && a.sideDepth == 0.0f;
         }},
        {"the side probe's hit only on some wheels",
         [&](CarObject &, Lanes &w, Step &s) {
             wall(w, s, 0.004f);
             w.sideHit = IntLanes4{1, 0, 0, 1};
         },
         [](const CarWheel &, const CarWheel &a) { return (a.sideHit != 0) == (a.sideInContact != 0); }},
        {"vertical overload bends the suspension",
         [](CarObject &, Lanes &w, Step &) {
             w.verticalForceLimit = FloatLanes4{} + 1.0f;
             w.verticalDamageRate = FloatLanes4{} + 1e-9f;
         },
         [](const CarWheel &b, const CarWheel &a) { return a.springState == 2 && a.travelDamage > b.travelDamage; }},
        {"vertical overload breaks the suspension",
         [](CarObject &, Lanes &w, Step &) {
             w.verticalForceLimit = FloatLanes4{} + 1.0f;
             w.verticalDamageRate = FloatLanes4{} + 1e9f;
         },
         [](const CarWheel &, const CarWheel &a) { return a.springState == 3 && a.springRate == 0.0f; }},
        {"a broken suspension takes no more vertical damage",
         [](CarObject &, Lanes &w, Step &) {
             w.springState = IntLanes4{} + 3;
             w.verticalForceLimit = FloatLanes4{} + 1.0f;
             w.verticalDamageRate = FloatLanes4{} + 1e9f;
         },
         [](const CarWheel &b, const CarWheel &a) { return a.springState == 3 && a.travelDamage == b.travelDamage; }},
        {"lateral overload against a wall bends the toe and the arms",
         [&](CarObject &car, Lanes &w, Step &s) {
             wall(w, s, 0.02f);
             arms(car, w);
             w.suspensionType = IntLanes4{3, 4, 4, 3};
             w.lateralForceLimit = FloatLanes4{} + 1.0f;
             w.lateralDamageRate = FloatLanes4{} + 1e-9f;
         },
         [](const CarWheel &, const CarWheel &a) {
             return a.toeState != 0 && a.lowerArmState == 2 && (a.suspensionType == 3 || a.upperArmState == 2);
         }},
        {"lateral overload against a wall, to the limits",
         [&](CarObject &car, Lanes &w, Step &s) {
             wall(w, s, 0.02f);
             arms(car, w);
             w.suspensionType = IntLanes4{4, 3, 4, 3};
             w.lateralForceLimit = FloatLanes4{} + 1e-3f;
             w.lateralDamageRate = FloatLanes4{} + 1e9f;
         },
         [](const CarWheel &, const CarWheel &a) {
             return a.toeState == 3 && a.lowerArmState == 3 && (a.suspensionType == 3 || a.upperArmState == 3);
         }},
        {"lateral overload without a wall: the lower arms alone",
         [&](CarObject &car, Lanes &w, Step &) {
             arms(car, w);
             w.suspensionType = IntLanes4{4, 3, 3, 4};
             w.lateralForceLimit = FloatLanes4{} + 1.0f;
             w.lateralDamageRate = FloatLanes4{} + 1e-9f;
             w.toe = FloatLanes4{} + 0.01f;
         },
         [](const CarWheel &b, const CarWheel &a) {
             // The lateral force points outward on some wheels only.
             return a.toe == b.toe && a.upperArmState == 0 && (a.lowerArmState == 2) == (a.lowerArmDamage > 0.0f);
         }},
        {"loose ground, the drag's anchor held",
         [&](CarObject &, Lanes &w, Step &s) {
             loose(w);
             for (int k = 0; k < 3; k++)
                 w.dragAnchor[k] = s.referencePoint[k] + 1e-6f;
         },
         [](const CarWheel &b, const CarWheel &a) {
             return std::memcmp(a.dragAnchor, b.dragAnchor, sizeof a.dragAnchor) == 0;
         }},
        {"loose ground, the drag's anchor sliding",
         [&](CarObject &, Lanes &w, Step &s) {
             loose(w);
             for (int k = 0; k < 3; k++)
                 w.dragAnchor[k] = s.referencePoint[k] + 0.2f;
         },
         [](const CarWheel &b, const CarWheel &a) { return a.dragAnchor[0] != b.dragAnchor[0]; }},
        {"loose ground without load",
         [&](CarObject &, Lanes &w, Step &s) {
             loose(w);
             w.normalForce = FloatLanes4{};
             for (int k = 0; k < 3; k++)
                 w.dragAnchor[k] = s.referencePoint[k] + 0.2f;
         },
         [](const CarWheel &b, const CarWheel &a) { return a.dragAnchor[0] != b.dragAnchor[0]; }},
        {"loose ground under the wheels off it",
         [&](CarObject &, Lanes &w, Step &s) {
             loose(w);
             w.inContact = IntLanes4{0, 1, 0, 1};
             for (int k = 0; k < 3; k++)
                 w.dragAnchor[k] = s.referencePoint[k] + 0.2f;
         },
         [](const CarWheel &b, const CarWheel &a) { return a.dragAnchor[0] != b.dragAnchor[0]; }},
        {"the brake holds the wheels",
         [](CarObject &, Lanes &, Step &s) { s.brakeTorque = FloatLanes4{} + 1e7f; },
         [](const CarWheel &, const CarWheel &a) { return a.angularVelocity == 0.0f && a.rotationStep == 0.0f; }},
        {"the brake against wheels turning backwards",
         [](CarObject &, Lanes &w, Step &s) {
             w.angularVelocity = -w.angularVelocity;
             w.torque = FloatLanes4{};
             s.brakeTorque = FloatLanes4{} + 100.0f;
         },
         [](const CarWheel &b, const CarWheel &a) {
             return a.angularVelocity < 0.0f && a.angularVelocity > b.angularVelocity;
         }},
        {"the rotation wraps both ways",
         [](CarObject &, Lanes &w, Step &) {
             w.rotation = FloatLanes4{100.5f, -100.5f, 100.52f, -100.52f};
             w.angularVelocity = FloatLanes4{1000.0f, -1000.0f, 1000.0f, -1000.0f};
         },
         [](const CarWheel &b, const CarWheel &a) { return (a.rotation < 0.0f) != (b.rotation < 0.0f); }},
        {"solid axles",
         [](CarObject &car, Lanes &, Step &) {
             car.solidAxle[0] = 1;
             car.solidAxle[1] = 1;
         },
         [](const CarWheel &b, const CarWheel &a) { return a.rotation == b.rotation && a.rotationStep != 0.0f; }},
        {"unsprung wheels and the bump stops",
         [](CarObject &, Lanes &w, Step &) {
             w.suspensionType = IntLanes4{0, 1, 2, 5};
             w.compression = FloatLanes4{0.02f, -0.01f, w.maxTravel[2] + 0.01f, 0.0f};
             w.antiRollForce = FloatLanes4{0.0f, -1e6f, 1e6f, -1e6f};
         },
         [](const CarWheel &b, const CarWheel &a) { return a.compressionSpeed == b.compressionSpeed; }},
        {"the travel's speed held within its limits",
         [](CarObject &, Lanes &w, Step &) {
             w.compression = FloatLanes4{} + 0.02f;
             w.compressionSpeed = FloatLanes4{15.99f, -15.99f, 15.99f, -15.99f};
             w.antiRollForce = FloatLanes4{1e7f, -1e7f, 1e7f, -1e7f};
         },
         [](const CarWheel &, const CarWheel &a) { return std::fabs(a.compressionSpeed) == 16.0f; }},
        {"forces that are not numbers",
         [nan](CarObject &, Lanes &w, Step &s) {
             w.contactForce[0] = FloatLanes4{nan, 0.0f, 0.0f, -0.0f};
             w.angularVelocity = FloatLanes4{0.0f, nan, 1.0f, 1.0f};
             s.external[2] = FloatLanes4{0.0f, 0.0f, nan, 0.0f};
             w.sideDepth = FloatLanes4{0.0f, 0.0f, 0.0f, nan};
         },
         [](const CarWheel &, const CarWheel &) { return true; }},
    };

    const float invDt = 1.0f / SubStep;
    for (const EndCase &c : cases) {
        for (int count = 1; count <= 4; count++) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(count) + " wheels");
            std::memcpy(static_cast<void *>(car.wheels), driven.data(), wheelBytes);
            const uint8_t solid[2] = {car.solidAxle[0], car.solidAxle[1]};
            const float armLengths[2][2] = {{car.axles[0].firstArmLength, car.axles[0].secondArmLength},
                                            {car.axles[1].firstArmLength, car.axles[1].secondArmLength}};
            car.wheelCount = count;
            Lanes w;
            Step step;
            LoadWheelLanes(car, w);
            PrepareWheelLanes(car, w, SubStep, Gravity, step);
            BeginWheelLanes(car, w, SubStep, invDt, Gravity, step);
            c.set(car, w, step);
            StoreWheelLanes(w);
            std::vector<uint8_t> start(wheelBytes);
            std::memcpy(start.data(), static_cast<const void *>(car.wheels), wheelBytes);

            // The scalar part, wheel by wheel.
            float scalarSteer[4] = {};
            float scalarExternal[4][3] = {};
            for (int i = 0; i < count; i++) {
                CarWheel &wheel = car.wheels[i];
                WheelSubStep sub;
                float brake;
                float centre[3];
                TakeStepLane(step, i, SubStep, invDt, static_cast<int>(wheel.surfaceType), sub, brake, centre,
                             scalarExternal[i]);
                wheel.EndSuspensionStep(*w.axle[i], car.orientation, centre, brake, &scalarSteer[i], SubStep, invDt,
                                        &car, scalarExternal[i], sub);
            }
            std::vector<uint8_t> scalar(wheelBytes);
            std::memcpy(scalar.data(), static_cast<const void *>(car.wheels), wheelBytes);
            for (int i = 0; i < count; i++) {
                CarWheel before;
                CarWheel after;
                std::memcpy(static_cast<void *>(&before), start.data() + sizeof(CarWheel) * i, sizeof before);
                std::memcpy(static_cast<void *>(&after), scalar.data() + sizeof(CarWheel) * i, sizeof after);
                EXPECT_TRUE(c.reached(before, after)) << "wheel " << i;
            }

            // The part in lanes from the same state.
            std::memcpy(static_cast<void *>(car.wheels), start.data(), wheelBytes);
            EndWheelLanes(car, w, SubStep, invDt, step);
            StoreWheelLanes(w);
            for (int i = 0; i < 4; i++) {
                const std::size_t at = sizeof(CarWheel) * static_cast<std::size_t>(i);
                EXPECT_EQ(std::memcmp(static_cast<const uint8_t *>(static_cast<const void *>(car.wheels)) + at,
                                      scalar.data() + at, sizeof(CarWheel)),
                          0)
                    << "wheel " << i;
            }
            for (int i = 0; i < count; i++) {
                const float term = step.steerTerm[i];
                EXPECT_EQ(std::memcmp(&term, &scalarSteer[i], sizeof term), 0) << "wheel " << i;
                for (int k = 0; k < 3; k++) {
                    const float e = step.external[k][i];
                    EXPECT_EQ(std::memcmp(&e, &scalarExternal[i][k], sizeof e), 0) << "wheel " << i;
                }
            }
            car.solidAxle[0] = solid[0];
            car.solidAxle[1] = solid[1];
            for (int a = 0; a < 2; a++) {
                car.axles[a].firstArmLength = armLengths[a][0];
                car.axles[a].secondArmLength = armLengths[a][1];
            }
        }
    }
    car.wheelCount = 4;
}

constexpr float NotANumber = std::numeric_limits<float>::quiet_NaN();

bool SameCentre(const CarWheel &a, const CarWheel &b)
{
    return std::memcmp(a.centre, b.centre, sizeof a.centre) == 0;
}

bool SameTravel(const CarWheel &a, const CarWheel &b)
{
    return std::memcmp(a.travelDirection, b.travelDirection, sizeof a.travelDirection) == 0;
}

// The first arm's joint (x, z) of an arm wheel for its present travel, as
// the placement finds it, and the arm angle's cosine and sine.
void FirstArmJoint(const CarObject &car, const CarWheel &wheel, float J1[2], float &cosine, float &sine)
{
    const RimData &axle = car.axles[wheel.axleIndex];
    const float L1 = axle.firstArmLength - wheel.lowerArmDamage;
    const float phi = (wheel.compression + wheel.travelDamage) / L1 + wheel.firstArmAngle;
    cosine = FloatCos(phi);
    sine = FloatSin(phi);
    J1[0] = wheel.firstArmPivot[0] + wheel.side * L1 * cosine;
    J1[1] = wheel.firstArmPivot[2] + L1 * sine;
}

// The preparation in lanes (PrepareWheelLanes: travel, placement, steer
// angle, brake, world centre, aerodynamic share, loads) against each wheel's
// scalar preparation and loads, sub-step after sub-step, on states a race
// rarely gives: every suspension type in one car, arms that cannot meet,
// parallel arms, travel past its stops, the turn's geometry both ways,
// anti-lock release, kept cosines and sines that are not valid, and angles
// that are zero, tiny, huge or not a number.
TEST_F(WheelPassLanesTest, PreparationInLanesGivesTheScalarBits)
{
    using Set = void (*)(CarObject &);
    // The branch the case is for was taken: from the state before the
    // preparations and the scalar one's wheels after them.
    using Reached = bool (*)(const CarWheel before[4], const CarWheel after[4]);
    struct PrepareCase {
        const char *name;
        int model;        // 0: rear sliding, front strut; 15: rear sliding, front two arms; 12: two arms
        int wheelCount;
        Set set;
        Reached reached;
    };
    const PrepareCase cases[] = {
        {"sliding and strut", 0, 4, [](CarObject &) {}, nullptr},
        {"sliding and two arms", 15, 4, [](CarObject &) {}, nullptr},
        {"two arms, three wheels", 12, 3, [](CarObject &) {}, nullptr},
        {"two arms, one wheel", 12, 1, [](CarObject &) {}, nullptr},
        {"fixed, sliding along the steering axis, sliding, an unknown type",
         0, 4,
         [](CarObject &car) {
             const uint8_t types[4] = {0, 2, 5, 7};
             for (int w = 0; w < 4; w++) {
                 car.wheels[w].suspensionType = types[w];
                 car.wheels[w].compressionSpeed = 0.5f;
                 car.wheels[w].baseHeight += 0.01f;
             }
         },
         // Neither the fixed wheel nor the unknown type is placed; the fixed
         // wheel's travel stands.
         [](const CarWheel before[4], const CarWheel after[4]) {
             return SameCentre(before[0], after[0]) && before[0].compression == after[0].compression &&
                    SameCentre(before[3], after[3]) && before[3].compression != after[3].compression &&
                    !SameCentre(before[1], after[1]) && !SameCentre(before[2], after[2]);
         }},
        {"struts and two arms side by side", 12, 4,
         [](CarObject &car) {
             car.wheels[0].suspensionType = 3;
             car.wheels[3].suspensionType = 3;
             // The placement sets what lies out of the x-z plane to 0.
             for (int w = 0; w < 4; w++) {
                 car.wheels[w].axleDirection[1] = 0.25f;
                 car.wheels[w].contactOffset[1] = 0.25f;
                 car.wheels[w].travelDirection[1] = 0.25f;
             }
         },
         nullptr},
        {"travel past its stops", 0, 4,
         [](CarObject &car) {
             car.wheels[0].compressionSpeed = -1000.0f;
             car.wheels[1].compressionSpeed = 1000.0f;
             car.wheels[2].compressionSpeed = -1000.0f;
             car.wheels[3].compressionSpeed = 1000.0f;
         },
         [](const CarWheel[4], const CarWheel after[4]) {
             for (int w = 0; w < 4; w++) {
                 if (after[w].compressionSpeed != 0.0f)
                     return false;
             }
             return after[0].compression == 0.0f && after[1].compression == after[1].maxTravel;
         }},
        {"arms that cannot meet", 12, 4,
         [](CarObject &car) {
             CarWheel *w = car.wheels;
             w[0].upperArmDamage = 2.0f * car.axles[w[0].axleIndex].secondArmLength;   // less than no arm
             w[1].secondArmPivot[0] += 10.0f * w[1].side;                        // out of reach
             w[2].secondArmPivot[2] = NotANumber;
         },
         [](const CarWheel before[4], const CarWheel after[4]) {
             return SameCentre(before[0], after[0]) && SameCentre(before[1], after[1]) &&
                    SameCentre(before[2], after[2]) && !SameCentre(before[3], after[3]);
         }},
        {"struts that cannot stand", 0, 4,
         [](CarObject &car) {
             // One strut's top is not a number; the other stands straight
             // above the first arm's joint, leaving the steering axis no
             // direction across the car.
             int n = 0;
             for (int w = 0; w < 4; w++) {
                 CarWheel &wheel = car.wheels[w];
                 if (wheel.suspensionType != 3)
                     continue;
                 if (n++ == 0) {
                     wheel.strutTop[1] = NotANumber;
                     continue;
                 }
                 wheel.compressionSpeed = 0.0f;
                 float J1[2];
                 float cosine;
                 float sine;
                 FirstArmJoint(car, wheel, J1, cosine, sine);
                 wheel.strutTop[0] = J1[0];
                 wheel.strutTop[2] = J1[1];
             }
         },
         [](const CarWheel before[4], const CarWheel after[4]) {
             int kept = 0;
             for (int w = 0; w < 4; w++)
                 kept += before[w].suspensionType == 3 && SameCentre(before[w], after[w]) ? 1 : 0;
             return kept == 2;
         }},
        {"the strut square to the first arm", 0, 4,
         [](CarObject &car) {
             // The strut's top square to the first arm at the joint: the
             // arms' lines parallel, the travel square to the first arm.
             for (int w = 0; w < 4; w++) {
                 CarWheel &wheel = car.wheels[w];
                 if (wheel.suspensionType != 3)
                     continue;
                 wheel.compressionSpeed = 0.0f;
                 float J1[2];
                 float c;
                 float s;
                 FirstArmJoint(car, wheel, J1, c, s);
                 wheel.strutTop[0] = J1[0] - 0.4f * s * wheel.side;
                 wheel.strutTop[2] = J1[1] + 0.4f * c;
             }
         },
         [](const CarWheel before[4], const CarWheel after[4]) {
             int square = 0;
             for (int w = 0; w < 4; w++) {
                 const CarWheel &a = after[w];
                 if (before[w].suspensionType == 3 && a.travelDirection[0] == -a.side * a.firstArmTrig.sine &&
                     a.travelDirection[2] == a.firstArmTrig.cosine)
                     square++;
             }
             return square == 2;
         }},
        {"the struts' tops in and out", 0, 4,
         [](CarObject &car) {
             int n = 0;
             for (int w = 0; w < 4; w++) {
                 if (car.wheels[w].suspensionType == 3)
                     car.wheels[w].strutTop[0] += (n++ == 0 ? 0.6f : -0.6f) * car.wheels[w].side;
             }
         },
         nullptr},
        {"no line to the instantaneous centre", 12, 4,
         [](CarObject &car) {
             // The arms lean apart, one way or the other (at rest they are
             // parallel), and two wheels have no line.
             for (int w = 0; w < 4; w++)
                 car.wheels[w].secondArmPivot[2] += w < 2 ? 0.05f : -0.05f;
             car.wheels[1].centreLineOffset[0] = NotANumber;
             car.wheels[2].centreLineOffset[2] = NotANumber;
         },
         // Placed, but the travel's direction kept.
         [](const CarWheel before[4], const CarWheel after[4]) {
             return !SameCentre(before[1], after[1]) &&
                    SameTravel(before[1], after[1]) && SameTravel(before[2], after[2]) &&
                    !SameTravel(before[3], after[3]);
         }},
        {"turning one way, a front wheel on the centre line", 15, 4,
         [](CarObject &car) {
             car.turnDirection = 1.0f;
             car.turnRadius = 12.0f;
             for (int w = 0; w < 4; w++) {
                 if (car.wheels[w].axleIndex == 1) {
                     // Its steer angle is the steering's, -0 included.
                     car.wheels[w].side = 0.0f;
                     car.wheels[w].toe = -0.01f;
                     break;
                 }
             }
         },
         nullptr},
        {"turning the other way", 0, 4,
         [](CarObject &car) {
             car.turnDirection = 2.0f;
             car.turnRadius = 7.5f;
             car.setup->parallelSteer = 40;
         },
         nullptr},
        {"turning without a wheelbase", 12, 4,
         [](CarObject &car) {
             // 0 / 0 for one front wheel: its Ackermann angle is 0.
             car.turnDirection = 1.0f;
             car.wheelbase = 0.0f;
             for (int w = 0; w < 4; w++) {
                 if (car.wheels[w].axleIndex == 1) {
                     car.turnRadius = -car.wheels[w].lateralPosition;
                     break;
                 }
             }
         },
         nullptr},
        {"anti-lock release, the handbrake, the wings' force, a flat tyre", 15, 4,
         [](CarObject &car) {
             const uint8_t release[4] = {0, 30, 100, 255};
             std::memcpy(car.absRelease, release, sizeof release);
             car.brake = 0.8f;
             car.handbrake = 0.7f;
             car.dataFlags |= 0x2000;
             for (int a = 0; a < 2; a++) {
                 for (int k = 0; k < 3; k++)
                     car.wings[a].verticalForce[k] = static_cast<float>(a * 3 + k) * 37.5f - 100.0f;
             }
             car.wings[0].verticalForce[0] = -0.0f;
             car.wheels[1].flat = 1;
             for (int w = 0; w < 4; w++)
                 car.wheels[w].airHeat *= 1.0f + 0.0123f * static_cast<float>(w + 1);
         },
         [](const CarWheel[4], const CarWheel after[4]) { return after[1].pressure != after[0].pressure; }},
        {"angles zero, tiny, huge and not a number; nothing kept", 0, 4,
         [](CarObject &car) {
             // Wheel 0 (a rear one) has the steer angle -0.
             const float toe[4] = {-0.0f * car.wheels[0].side, 1e-30f, 3e5f, NotANumber};
             for (int w = 0; w < 4; w++) {
                 CarWheel &wheel = car.wheels[w];
                 wheel.toe = toe[w];
                 wheel.steerTrig = AngleTrig{};
                 wheel.compressionSpeed = 0.0f;
                 // The kept angle has the bits, but is not valid.
                 wheel.firstArmTrig.valid = 0;
                 wheel.firstArmTrig.cosine = 2.0f;
                 wheel.secondArmTrig = AngleTrig{};
             }
         },
         [](const CarWheel[4], const CarWheel after[4]) {
             for (int w = 0; w < 4; w++) {
                 if (after[w].suspensionType == 3 && !(after[w].firstArmTrig.cosine <= 1.0f))
                     return false;
             }
             return true;
         }},
    };

    // Arm wheels whose travel is square to the first arm (the arms' lines
    // parallel) and the others, per type (3, 4).
    int parallelArms[2] = {0, 0};
    int meetingArms[2] = {0, 0};
    // The second sub-step keeps the angle's bits.
    constexpr int Steps = 4;
    const float steering[Steps] = {0.1f, 0.1f, -0.0f, -0.25f};
    for (const PrepareCase &c : cases) {
        SCOPED_TRACE(c.name);
        CarObject car;
        ASSERT_TRUE(LoadStandingCar(car, c.model));
        ASSERT_NE(car.setup, nullptr);
        for (int w = 0; w < 4; w++)
            car.wheels[w].compressionSpeed = 0.03f * static_cast<float>(w + 1);
        car.brake = 0.3f;
        c.set(car);
        CarWheel before[4];
        std::memcpy(static_cast<void *>(before), static_cast<const void *>(car.wheels), sizeof before);

        // The scalar preparation and loads of each wheel, sub-step after
        // sub-step.
        const CarSetup &set = SetupInUse(car);
        const float p = static_cast<float>(set.parallelSteer) / 100.0f;
        const bool carriesAero = WheelsCarryAero(car);
        float brakes[Steps][4];
        float centres[Steps][4][3];
        float externals[Steps][4][3];
        float entries[Steps][4][3];
        float stiffness[Steps][4];
        std::vector<uint8_t> scalarWheels[Steps];
        for (int s = 0; s < Steps; s++) {
            car.wheelSteerAngle = steering[s];
            for (int i = 0; i < c.wheelCount; i++) {
                CarWheel &wheel = car.wheels[i];
                const int a = wheel.axleIndex == 1 ? 1 : 0;
                PrepareCarWheel(car, wheel, i, a, car.axles[a], set, p, SubStep, false, carriesAero, brakes[s][i],
                                centres[s][i], externals[s][i]);
                WheelSubStep sub;
                stiffness[s][i] = wheel.BeginSuspensionLoads(car.axles[a], Gravity, externals[s][i], sub);
                std::memcpy(entries[s][i], sub.entry, sizeof sub.entry);
            }
            scalarWheels[s].resize(sizeof before);
            std::memcpy(scalarWheels[s].data(), static_cast<const void *>(car.wheels), sizeof before);
        }
        CarWheel after[4];
        std::memcpy(static_cast<void *>(after), static_cast<const void *>(car.wheels), sizeof after);
        for (int w = 0; w < c.wheelCount; w++) {
            const CarWheel &a = after[w];
            if (a.suspensionType == 3 || a.suspensionType == 4) {
                const bool square = a.travelDirection[0] == -a.side * a.firstArmTrig.sine &&
                                    a.travelDirection[2] == a.firstArmTrig.cosine;
                (square ? parallelArms : meetingArms)[a.suspensionType - 3]++;
            }
        }
        if (c.reached != nullptr) {
            EXPECT_TRUE(c.reached(before, after)) << "the case misses its branch";
        }

        // The same in lanes.
        std::memcpy(static_cast<void *>(car.wheels), static_cast<const void *>(before), sizeof before);
        const int32_t count = car.wheelCount;
        car.wheelCount = c.wheelCount;
        WheelLanes4 lanes;
        LoadWheelLanes(car, lanes);
        for (int s = 0; s < Steps; s++) {
            SCOPED_TRACE("sub-step " + std::to_string(s));
            car.wheelSteerAngle = steering[s];
            WheelStepLanes4 step;
            PrepareWheelLanes(car, lanes, SubStep, Gravity, step);
            StoreWheelLanes(lanes);
            for (int i = 0; i < c.wheelCount; i++) {
                EXPECT_EQ(std::memcmp(&car.wheels[i], scalarWheels[s].data() + sizeof(CarWheel) * i,
                                      sizeof(CarWheel)),
                          0)
                    << "wheel " << i;
                const float got[] = {step.brakeTorque[i], step.stiffness[i],   step.centre[0][i],
                                     step.centre[1][i],   step.centre[2][i],   step.external[0][i],
                                     step.external[1][i], step.external[2][i], step.entry[0][i],
                                     step.entry[1][i],    step.entry[2][i]};
                const float want[] = {brakes[s][i],       stiffness[s][i],     centres[s][i][0],
                                      centres[s][i][1],   centres[s][i][2],    externals[s][i][0],
                                      externals[s][i][1], externals[s][i][2],  entries[s][i][0],
                                      entries[s][i][1],   entries[s][i][2]};
                EXPECT_EQ(std::memcmp(got, want, sizeof got), 0) << "wheel " << i << "'s hand-over";
            }
        }
        car.wheelCount = count;
    }
    for (int t = 0; t < 2; t++) {
        EXPECT_GT(parallelArms[t], 0) << "type " << t + 3;
        EXPECT_GT(meetingArms[t], 0) << "type " << t + 3;
    }
}

}  // namespace
