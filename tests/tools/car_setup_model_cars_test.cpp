#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/car_table.h"
#include "tests/tools/generated_cars_fixture.h"
#include "core/fixed_math.h"
#include "render/object_file.h"
#include "tools/body_objects.h"
#include "tools/car_data_writer.h"
#include "vehicle/car_data_loader.h"
#include "vehicle/car_object.h"
#include "vehicle/car_setup.h"
#include "vehicle/world_query.h"
#include "world/world.h"

namespace {

// The generated data folder with the body objects read back, as the program
// has them at start-up.
class SetUpGeneratedCarsTest : public GeneratedCarsFixture {};

bool AllFinite(const float *v, int n) {
    for (int i = 0; i < n; i++) {
        if (!std::isfinite(v[i]))
            return false;
    }
    return true;
}

// Every generated car, as loaded (the loader applies its set-up): finite
// mass properties that add up, surfaces, brake and spring limits that
// follow from the car, and the set-up held inside them.
TEST_F(SetUpGeneratedCarsTest, EveryCarIsSetUpWithFiniteLimits) {
    for (int index = 0; index < CarModelCount; ++index) {
        const CarModelInfo &info = CarTable[index];
        SCOPED_TRACE(info.code);
        CarObject car;
        CarLoadArguments args;
        ASSERT_EQ(LoadCarDataFile(&car, info.code, args), 1) << (CarDataLoadError ? CarDataLoadError : "");

        // Mass: the parts add up, the centre lies between the axles.
        EXPECT_TRUE(std::isfinite(car.mass) && car.mass > 0.0f) << car.mass;
        EXPECT_EQ(car.mass, car.dryMass);
        EXPECT_GT(car.mass, car.engineMass + car.tankShellMass + car.wheelMassTotal + car.occupantMass);
        EXPECT_TRUE(AllFinite(car.centreOfMass, 3));
        EXPECT_GT(car.centreOfMass[1], car.axlePositions[0]);
        EXPECT_LT(car.centreOfMass[1], car.axlePositions[1]);
        EXPECT_TRUE(AllFinite(car.inertia, 9));
        EXPECT_TRUE(AllFinite(car.inverseInertia, 9));
        for (int d = 0; d < 3; d++) {
            EXPECT_GT(car.inertia[d * 4], 0.0f);
            EXPECT_GT(car.inverseInertia[d * 4], 0.0f);
        }
        EXPECT_GT(car.wheelbase, 0.5f);
        EXPECT_GT(car.tankSize, 0.0f);

        // Surfaces: the body surface is always in use and the totals are its
        // sums.
        EXPECT_EQ(car.wings[3].flags & 1, 1);
        float drag = 0.0f;
        float lift = 0.0f;
        for (const AeroSurface &wing : car.wings) {
            if (wing.flags & 1) {
                drag += wing.drag;
                lift += wing.lift;
            }
        }
        EXPECT_EQ(car.dragTotal, drag);
        EXPECT_EQ(car.liftTotal, lift);
        EXPECT_GT(car.dragTotal, 0.0f);
        EXPECT_TRUE(car.topSpeedEstimate > 10.0f && car.topSpeedEstimate <= 200.0f) << car.topSpeedEstimate;

        // Brakes and springs.
        float lo = 0.0f;
        float hi = 0.0f;
        car.BrakeRange(&lo, &hi);
        EXPECT_TRUE(std::isfinite(hi) && hi > 0.0f) << hi;
        EXPECT_TRUE(car.setup->brakeTorque >= lo && car.setup->brakeTorque <= hi) << car.setup->brakeTorque;
        float springLo, springHi, damperLo, damperHi, antiRollHi;
        car.GetRoundedLimits(&springLo, &springHi, &damperLo, &damperHi, &antiRollHi);
        EXPECT_TRUE(std::isfinite(springHi) && springHi > 0.0f) << springHi;
        EXPECT_TRUE(std::isfinite(damperHi) && damperHi > 0.0f) << damperHi;
        // The load carries at least the car's weight.
        EXPECT_GT(car.MaxLoad(), car.bodyMass * 9.81f);
        for (int i = 0; i < car.wheelCount; i++) {
            const CarWheel &wheel = car.wheels[i];
            if (wheel.suspensionType == 0)
                continue;
            EXPECT_TRUE(wheel.springRate >= springLo && wheel.springRate <= springHi) << i;
            EXPECT_TRUE(wheel.reboundDamping >= damperLo && wheel.reboundDamping <= damperHi) << i;
            EXPECT_TRUE(std::isfinite(wheel.airMass) && wheel.airMass > 0.0f) << i;
            EXPECT_TRUE(AllFinite(wheel.steerAxis, 3) && AllFinite(wheel.contactOffset, 3)) << i;
            EXPECT_EQ(wheel.brakeShare, car.axleBrakeTorque[wheel.axleIndex]) << i;
        }
        EXPECT_GT(car.axleBrakeTorque[0], 0.0f);
        EXPECT_GT(car.axles[0].rimVolume, 0.0f);
        EXPECT_GT(car.axles[1].treadSectionArea, 0.0f);
        EXPECT_GT(car.axles[1].sidewallArea, 0.0f);
        EXPECT_GT(car.drivenWheelCount, 0);
    }
}

// Every value of a built-in set-up within the range the car allows and the
// set-up pages offer; `stored` is the record as the car data holds it, `car`
// the car loaded with it in use.
void ExpectSetupInRange(const CarObject &car, const CarSetup &stored) {
    const CarSetup &used = *car.setup;
    EXPECT_EQ(SetupsDiffer(stored, used), 0) << "the car changed the record to use it";
    CarSetup clamped = stored;
    ClampSetup(&clamped);
    EXPECT_EQ(SetupsDiffer(stored, clamped), 0) << "a field lies outside its byte range";

    float lo = 0.0f;
    float hi = 0.0f;
    car.BrakeRange(&lo, &hi);
    EXPECT_GT(lo, 0.0f);
    EXPECT_TRUE(stored.brakeTorque >= lo && stored.brakeTorque <= hi)
        << stored.brakeTorque << " N m, range " << lo << ".." << hi;
    EXPECT_TRUE(stored.rearWing >= car.setupRanges[0] && stored.rearWing <= car.setupRanges[1]) << +stored.rearWing;
    EXPECT_TRUE(stored.frontWing >= car.setupRanges[4] && stored.frontWing <= car.setupRanges[5])
        << +stored.frontWing;
    EXPECT_TRUE(stored.partChoice == 0 || stored.partChoice < car.partNameCount) << +stored.partChoice;
    for (int g = 1; g < SetupGearCount; g++)
        EXPECT_LE(stored.gearRatios[g], stored.gearRatios[g - 1]) << "gear " << g + 1;

    float springLo, springHi, damperLo, damperHi, antiRollHi;
    car.GetRoundedLimits(&springLo, &springHi, &damperLo, &damperHi, &antiRollHi);
    int tyreLo = 0;
    int tyreHi = 0;
    car.GetChoiceRange(&tyreLo, &tyreHi);
    for (int a = 0; a < 2; a++) {
        SCOPED_TRACE(a == 0 ? "rear axle" : "front axle");
        const CarSetupAxle &axle = stored.axles[a];
        float rideLo = 0.0f;
        float rideHi = 0.0f;
        car.GetRideRange(a, &rideLo, &rideHi);
        EXPECT_TRUE(axle.rideHeightReduction >= rideLo && axle.rideHeightReduction <= rideHi)
            << axle.rideHeightReduction;
        EXPECT_TRUE(axle.tyreType >= tyreLo && axle.tyreType <= tyreHi) << +axle.tyreType;
        int pressureLo = 0;
        int pressureHi = 0;
        car.GetValueRange(a, &pressureLo, &pressureHi);
        EXPECT_TRUE(axle.pressureLeft >= pressureLo && axle.pressureLeft <= pressureHi) << axle.pressureLeft;
        EXPECT_TRUE(axle.pressureRight >= pressureLo && axle.pressureRight <= pressureHi) << axle.pressureRight;
        EXPECT_TRUE(axle.springStiffness >= springLo && axle.springStiffness <= springHi) << axle.springStiffness;
        EXPECT_TRUE(axle.bumpDamping >= damperLo && axle.bumpDamping <= damperHi) << axle.bumpDamping;
        EXPECT_TRUE(axle.reboundDamping >= damperLo && axle.reboundDamping <= damperHi) << axle.reboundDamping;
        EXPECT_TRUE(axle.antiRoll >= 0.0f && axle.antiRoll <= antiRollHi) << axle.antiRoll;
    }
    // The front caster of the kinds that adjust it, as the steering page
    // offers it.
    const int kind = car.axles[1].suspensionType;
    if (kind == 4) {
        EXPECT_TRUE(stored.axles[1].caster >= 10 && stored.axles[1].caster <= 60) << +stored.axles[1].caster;
    }
    if (kind == 0) {
        EXPECT_TRUE(stored.axles[1].caster >= 40 && stored.axles[1].caster <= 240) << +stored.axles[1].caster;
    }
}

// Each built-in set-up of every generated car, loaded in use: a valid set-up,
// every value within its range, and none of it moved by the car. Also as the
// garage loads its car: the world hidden while a session's world query is
// registered.
TEST_F(SetUpGeneratedCarsTest, EveryBuiltInSetupIsWithinItsRanges) {
    for (const bool worldHidden : {false, true}) {
        SCOPED_TRACE(worldHidden ? "world query without a world" : "no world query");
        if (worldHidden)
            RegisterWorldQuery();
        for (int index = 0; index < CarModelCount; ++index) {
            const CarModelInfo &info = CarTable[index];
            CarObject stored;
            CarLoadArguments header;
            header.headerOnly = 1;
            ASSERT_EQ(LoadCarDataFile(&stored, info.code, header), 1) << info.code;
            ASSERT_GT(stored.setupCount, 0) << info.code;
            for (int k = 0; k < stored.setupCount; ++k) {
                SCOPED_TRACE(std::string(info.code) + " " + stored.setupTable[k].name);
                CarObject car;
                CarLoadArguments args;
                args.setupIndex = k;
                ASSERT_EQ(LoadCarDataFile(&car, info.code, args), 1);
                ASSERT_EQ(car.setup, &car.setupTable[k].setup);
                ExpectSetupInRange(car, stored.setupTable[k].setup);
            }
        }
        SetWorldQuery(nullptr);
    }
}

}  // namespace
