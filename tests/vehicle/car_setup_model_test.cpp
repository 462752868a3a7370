/*
 * Checks how a car's model is derived from its set-up and its own data, and how far each set-up
 * value may go. Apart from the rounding and wing tests, each test builds a fresh ModelCar, changes
 * some inputs, then runs SetUpModel or asks for a range directly. Held values are written back
 * into the set-up, so the checks read both the set-up and the fields derived from it.
 * ApplyHandicaps runs after SetUpModel, once the body mass, name or handicap inputs have been
 * changed. RaceHandicaps is global, so the test that fills it also clears it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <cstdio>

#include "car_model_fixture.h"
#include "core/car_handicaps.h"
#include "core/car_table.h"
#include "vehicle/aero_surface.h"
#include "vehicle/car_object.h"

namespace {

// A gear word may not exceed the one before it: 40000 after 30000 is cut to 30000, while 20000 is
// already lower and stays. The expected ratios lie on one line, about 0.5 + word x 0.0001068, so
// 30000 gives 3.704 and 20000 gives 2.636.
TEST(CarSetupModel, GearWordsNeverRiseAndGiveTheirRatios) {
    ModelCar m;
    const uint16_t words[3] = {30000, 40000, 20000};
    for (int g = 0; g < 3; g++)
        m.car.setup->gearRatios[g] = words[g];
    m.car.SetUpModel(0);
    const uint16_t expected[3] = {30000, 30000, 20000};
    const float ratios[3] = {3.704f, 3.704f, 2.636f};
    for (int g = 0; g < 3; g++) {
        EXPECT_EQ(m.car.setup->gearRatios[g], expected[g]);
        // The set-up counts forward gears from 0, but the car's table has two entries before them,
        // so word g lands at 2 + g.
        EXPECT_NEAR(m.car.gearRatios[2 + g], ratios[g], 5e-4f);
    }
    EXPECT_NEAR(m.car.finalDrive, 3.704f, 5e-4f);
}

TEST(CarSetupModel, CasterIsHeldToTheSuspensionType) {
    struct Case {
        int type;
        uint8_t setupCaster;
        uint8_t defaultRear;
        uint8_t front;      // expected
        uint8_t rear;       // expected: the default set-up's, held the same way
    };
    const Case cases[] = {
        {4, 5, 200, 10, 60},     // two arms: 1 to 6 degrees
        {0, 250, 0, 240, 40},    // fixed: 4 to 24 degrees
        {1, 100, 100, 0, 0},     // other types have none
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        ModelCar m;
        for (RimData &axle : m.car.axles)
            axle.suspensionType = static_cast<uint8_t>(c.type);
        // Axle 1 is the front and axle 0 the rear, here and in the other tests.
        m.car.setup->axles[1].caster = c.setupCaster;
        m.car.setup->axles[0].caster = c.defaultRear;
        m.car.SetUpModel(0);
        EXPECT_EQ(m.car.setup->axles[1].caster, c.front);
        EXPECT_EQ(m.car.setup->axles[0].caster, c.rear);
        // Caster is stored in tenths of a degree, hence 1800 rather than 180: a stored 10 is 1
        // degree, or 0.01745 rad.
        EXPECT_FLOAT_EQ(m.car.axleCaster[1], c.front * 3.14159265f / 1800.0f);
        // The steering axis has to stay a finite vector even in the last case, where the caster is
        // zero.
        for (int i = 0; i < m.car.wheelCount; i++)
            EXPECT_TRUE(std::isfinite(m.car.wheels[i].steerAxis[2]));
    }
}

// A set-up from outside is held to the car and its class; the car's own
// named set-ups are trusted.
TEST(CarSetupModel, OutsideSetupIsClampedToTheCar) {
    // Class 5 allows tyre types 1 to 3, which is why the 7 below comes back as 3.
    ModelCar m(5);
    CarSetup outside = *m.car.setup;
    outside.axles[0].tyreType = 7;
    outside.axles[1].rideHeightReduction = 0.9f;   // default 0.3, travel reference 0.45: at most 0.45
    outside.axles[1].pressureLeft = 1000;          // at most 1.5 x 200
    outside.maxLock = 45;
    // An index of -1 marks the set-up as none of the car's own, and that is what turns the
    // clamping on.
    m.car.setupIndex = -1;
    // The car works on this copy through the pointer, so the clamped values show up in the local
    // variable itself.
    m.car.setup = &outside;
    m.car.SetUpModel(0);
    EXPECT_EQ(outside.axles[0].tyreType, 3);
    EXPECT_FLOAT_EQ(outside.axles[1].rideHeightReduction, 0.45f);
    EXPECT_EQ(outside.axles[1].pressureLeft, 300);
    EXPECT_EQ(outside.maxLock, 30);

    // The same class and the same tyre type 7, but with the set-up index left alone: the value
    // stays although it is outside the class's range.
    ModelCar own(5);
    own.car.setup->axles[0].tyreType = 7;
    own.car.SetUpModel(0);
    EXPECT_EQ(own.car.setup->axles[0].tyreType, 7);
}

// Class 4 is the one class here whose range is shown to move with the default set-up's rear tyre:
// defaults 0 and 1 give 0 to 2, default 5 gives 1 to 3.
TEST(CarSetupModel, TyreTypeRangesByClass) {
    struct Case {
        int vehicleClass;
        uint8_t defaultRear;
        int lo, hi;
    };
    const Case cases[] = {{0, 3, 0, 7}, {1, 0, 4, 7}, {2, 0, 5, 7}, {3, 0, 6, 7}, {5, 0, 1, 3},
                          {4, 0, 0, 2}, {4, 1, 0, 2}, {4, 5, 1, 3}};
    for (const Case &c : cases) {
        ModelCar m(c.vehicleClass);
        m.car.setupTable[0].setup.axles[0].tyreType = c.defaultRear;
        // No expected bound is negative, so a bound that GetChoiceRange failed to write would show
        // as -1.
        int lo = -1;
        int hi = -1;
        m.car.GetChoiceRange(&lo, &hi);
        EXPECT_EQ(lo, c.lo) << c.vehicleClass << " " << int(c.defaultRear);
        EXPECT_EQ(hi, c.hi) << c.vehicleClass << " " << int(c.defaultRear);
    }
}

// The range is centred on the default reduction of 0.3 and reaches as far as the travel reference
// lies from it, but at least 0.08 to each side. A reference of 0.45 gives 0.3 +/- 0.15; 0.32 is
// only 0.02 away, so 0.08 applies; 0.1 lies below the default and still gives 0.3 +/- 0.2.
TEST(CarSetupModel, RideRangeIsAtLeastEightCentimetres) {
    struct Case {
        float travelReference;
        float lo, hi;
    };
    const Case cases[] = {{0.45f, 0.15f, 0.45f}, {0.32f, 0.22f, 0.38f}, {0.1f, 0.1f, 0.5f}};
    for (const Case &c : cases) {
        ModelCar m;
        m.car.axles[1].travelReference = c.travelReference;
        float lo = 0.0f;
        float hi = 0.0f;
        m.car.GetRideRange(1, &lo, &hi);
        EXPECT_NEAR(lo, c.lo, 1e-6f);
        EXPECT_NEAR(hi, c.hi, 1e-6f);
    }
}

// A value already on a step moves up a whole step as well: 20000 becomes 30000, the same as 25000,
// and 0 becomes 1000. Limits rounded this way therefore end strictly above the raw value.
TEST(CarSetupModel, RoundUpToStepAlwaysRisesOneStep) {
    const float cases[][3] = {{20000.0f, 10000.0f, 30000.0f}, {25000.0f, 10000.0f, 30000.0f},
                              {0.0f, 1000.0f, 1000.0f}, {999.0f, 1000.0f, 1000.0f}};
    for (const auto &c : cases)
        EXPECT_EQ(RoundUpToStep(c[0], c[1]), c[2]);
}

TEST(CarSetupModel, WheelsTakeTheirAxleSideAndSlot) {
    ModelCar m;
    // 5 mm off the middle still counts as central, so the wheel gets side 0 yet keeps the first
    // slot of its axle.
    m.car.wheels[0].restPosition[0] = 0.005f;   // on the centre line
    m.car.SetUpModel(0);
    const CarWheel &centre = m.car.wheels[0];
    EXPECT_EQ(centre.side, 0.0f);
    EXPECT_EQ(centre.axleIndex, 0u);
    EXPECT_EQ(centre.tyrePlace, 0u);
    EXPECT_EQ(m.car.axleWheels[0][0], 0);
    EXPECT_EQ(m.car.axleWheels[0][1], 1);
    EXPECT_EQ(m.car.wheels[3].side, 1.0f);
    EXPECT_EQ(m.car.wheels[3].tyrePlace, 3u);
    EXPECT_EQ(m.car.axleWheels[1][1], 3);
    EXPECT_EQ(m.car.axleTwoWheels[1], 1);
    // Sliding suspension: the mount moves out with the track and camber.
    EXPECT_NEAR(m.car.wheels[3].position[0], 0.75f - 0.05f, 1e-6f);
    EXPECT_NEAR(m.car.wheelbase, 2.6f, 1e-6f);
}

// Driving both axles (3) needs two wheels on each. The three-wheeled car is cut back to 1, with
// two driven wheels, even factors and the 0.85 efficiency; the four-wheeled one keeps 3, splits
// 1.2 to 0.8 and drops to 0.8.
TEST(CarSetupModel, FourWheelDriveNeedsBothAxlePairs) {
    struct Case {
        int wheels;
        uint8_t driven;
        float rear, front;
        int drivenWheels;
    };
    const Case cases[] = {{4, 3, 1.2f, 0.8f, 4}, {3, 1, 1.0f, 1.0f, 2}};
    for (const Case &c : cases) {
        ModelCar m(1, c.wheels);
        m.car.drivenAxles = 3;
        m.car.SetUpModel(0);
        EXPECT_EQ(m.car.drivenAxles, c.driven);
        EXPECT_FLOAT_EQ(m.car.rearDriveFactor, c.rear);
        EXPECT_FLOAT_EQ(m.car.frontDriveFactor, c.front);
        EXPECT_EQ(m.car.drivenWheelCount, c.drivenWheels);
        EXPECT_FLOAT_EQ(m.car.driveEfficiency, c.driven == 3 ? 0.8f : 0.85f);
    }
}

// A fifth of 900 kg is 180 kg, so the 250 asked for is cut to 180 in the set-up too. The dry mass
// is the stored one plus the ballast actually applied.
TEST(CarSetupModel, BallastIsHeldToTheBodyMass) {
    ModelCar m;
    m.car.SetUpModel(0);
    m.car.bodyMass = 900.0f;
    m.car.setup->addedMass = 250;
    m.car.ApplyHandicaps();
    EXPECT_EQ(m.car.appliedBallast, 180);
    EXPECT_EQ(m.car.setup->addedMass, 180);
    EXPECT_FLOAT_EQ(m.car.dryMass, m.car.storedDryMass + 180.0f);
    EXPECT_FLOAT_EQ(m.car.mass, m.car.dryMass);
}

// The ballast limit is a fifth of the body mass in whole tens of kg, at
// most 200 kg; a body mass beyond the integer range (from damaged car data)
// gives the 200 kg limit and one that is no number gives none, never an
// overflowing conversion.
TEST(CarSetupModel, BallastLimitHoldsForEveryBodyMass) {
    struct Case {
        float bodyMass;
        int ballast;
    };
    // The fifth is rounded to the nearest ten, not down: 970 gives 194 and so 190, 980 gives 196
    // and so 200, 20 gives 4 and so 0, 30 gives 6 and so 10.
    const Case cases[] = {
        {970.0f, 190}, {980.0f, 200}, {1000.0f, 200}, {1e30f, 200}, {INFINITY, 200},
        {20.0f, 0},    {30.0f, 10},   {0.0f, 0},      {-1e30f, 0},  {-INFINITY, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case &c : cases) {
        ModelCar m;
        m.car.SetUpModel(0);
        m.car.bodyMass = c.bodyMass;
        // 250 is above every possible limit, so the ballast that comes out is the limit itself.
        m.car.setup->addedMass = 250;
        m.car.ApplyHandicaps();
        EXPECT_EQ(m.car.appliedBallast, c.ballast) << c.bodyMass;
        EXPECT_EQ(m.car.setup->addedMass, c.ballast) << c.bodyMass;
    }
}

// Applying a set-up without ballast after one with ballast, the mass model
// kept, leaves no ballast behind.
TEST(CarSetupModel, KeptMassModelDropsBallastThatIsGone) {
    ModelCar m;
    m.car.setup->addedMass = 50;
    m.car.SetUpModel(0);
    ASSERT_FLOAT_EQ(m.car.dryMass, m.car.storedDryMass + 50.0f);
    m.car.setup->addedMass = 0;
    // The argument 1 keeps the mass model from the first call. Mass and inertia are then compared
    // exactly, so any remainder of the 50 kg would fail.
    m.car.SetUpModel(1);
    EXPECT_EQ(m.car.appliedBallast, 0);
    EXPECT_EQ(m.car.dryMass, m.car.storedDryMass);
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(m.car.workingInertia[i], m.car.dryInertia[i]);
}

// The race's handicaps of the car's model are minimums: a smaller voluntary
// value is raised to them, a larger one stays, and another model's pair or
// an unknown code changes nothing.
TEST(CarSetupModel, TheRacesHandicapsOfTheModelAreMinimums) {
    struct Case {
        const char *code;
        int voluntaryMass, voluntaryRestriction;
        int ballast, restriction;
    };
    const Case cases[] = {
        {CarTable[2].code, 0, 0, 30, 15},
        {CarTable[2].code, 50, 20, 50, 20},
        {CarTable[3].code, 0, 0, 0, 0},
        {"ZZZ", 10, 5, 10, 5},
    };
    for (const Case &c : cases) {
        // The table outlives each car, so it is emptied before every case and once more after the
        // loop, to keep these handicaps out of other tests.
        ClearRaceHandicaps();
        RaceHandicaps.pairs[2][0] = 30;
        RaceHandicaps.pairs[2][1] = 15;
        ModelCar m;
        m.car.SetUpModel(0);
        // The pair is looked up by the car's short name, so changing the name is enough to make it
        // another model.
        std::snprintf(m.car.shortName, sizeof(m.car.shortName), "%s", c.code);
        // 1000 kg puts the ballast limit at 200 kg, well clear of the 50 kg used here, so only the
        // race minimums act.
        m.car.bodyMass = 1000.0f;
        m.car.setup->addedMass = static_cast<uint8_t>(c.voluntaryMass);
        m.car.setup->intakeRestriction = static_cast<uint8_t>(c.voluntaryRestriction);
        m.car.ApplyHandicaps();
        EXPECT_EQ(m.car.appliedBallast, c.ballast) << c.code << " " << c.voluntaryMass;
        EXPECT_EQ(m.car.appliedRestriction, c.restriction) << c.code << " " << c.voluntaryRestriction;
        // The set-up keeps the driver's own values.
        EXPECT_EQ(m.car.setup->addedMass, c.voluntaryMass);
    }
    ClearRaceHandicaps();
}

// A restriction of 20 means 20 percent less torque. The reference is a copy of the engine set up
// again with its factor times 0.8, and the car's engine must match it exactly.
TEST(CarSetupModel, IntakeRestrictionScalesTheTorqueAndKeepsThePeakValue) {
    ModelCar m;
    m.car.SetUpModel(0);
    const float unrestricted = m.car.engine.maxTorque;
    CarEngine restricted = m.car.engine;
    const float factor = m.car.engine.torqueFactor;
    restricted.torqueFactor = factor * 0.8f;
    restricted.SetUpFromClass(m.car.vehicleClass, m.car.gearboxKind);
    m.car.setup->intakeRestriction = 20;
    m.car.ApplyHandicaps();
    EXPECT_EQ(m.car.appliedRestriction, 20);
    EXPECT_LT(restricted.maxTorque, unrestricted);
    EXPECT_EQ(m.car.engine.maxTorque, restricted.maxTorque);
    EXPECT_EQ(m.car.engine.peakTorque, restricted.peakTorque);
    // The reduced factor must not stay in the engine, or a later application would start from an
    // already restricted value.
    EXPECT_EQ(m.car.engine.torqueFactor, factor);
}

// Limits and totals that follow from the car: brakes and springs sized by
// the load, rates written to the wheels, the surfaces summed.
TEST(CarSetupModel, LimitsFollowFromTheCar) {
    // One value is far too high and one far too low, so the brake torque must end on its upper
    // limit and the rear spring on its lower one.
    ModelCar m;
    m.car.setup->brakeTorque = 1.0e6f;
    m.car.setup->axles[0].springStiffness = 1.0f;
    m.car.SetUpModel(0);
    const float load = m.car.MaxLoad();
    // No world: g = -9.81; two occupants' allowance, no rear seats; lift 0.1
    // down at the top speed term.
    const float v = std::cbrt(0.85f * m.car.engine.maxPower / 0.35f);
    // The 0.35 and 0.1 are the drag and lift totals checked further down. The speed is the one at
    // which drag uses up 85 percent of the engine's power, and the negative lift there adds to the
    // load.
    EXPECT_NEAR(load, (140.0f + m.car.bodyMass) * 9.81f + 0.1f * v * v, load * 1e-4f);
    float lo = 0.0f;
    float hi = 0.0f;
    m.car.BrakeRange(&lo, &hi);
    EXPECT_FLOAT_EQ(hi, load * m.car.axles[1].outerRadius * 0.41f);
    EXPECT_FLOAT_EQ(lo, 0.24f * hi);
    EXPECT_EQ(m.car.setup->brakeTorque, hi);
    EXPECT_FLOAT_EQ(m.car.axleBrakeTorque[1], 2.0f * 0.6f * hi);
    // A wheel's brakeShare holds its axle's full figure, not half of it.
    EXPECT_FLOAT_EQ(m.car.wheels[0].brakeShare, m.car.axleBrakeTorque[0]);

    float springLo, springHi, damperLo, damperHi, antiRollHi;
    m.car.GetRoundedLimits(&springLo, &springHi, &damperLo, &damperHi, &antiRollHi);
    EXPECT_EQ(springHi, RoundUpToStep(11.0f * load, 10000.0f));
    EXPECT_EQ(m.car.setup->axles[0].springStiffness, springLo);
    EXPECT_EQ(m.car.wheels[0].springRate, springLo);
    EXPECT_EQ(m.car.wheels[3].reboundDamping, 4000.0f);

    EXPECT_EQ(m.car.wings[3].flags & 1, 1);
    EXPECT_FLOAT_EQ(m.car.dragTotal, 0.35f);
    EXPECT_FLOAT_EQ(m.car.liftTotal, -0.1f);
    EXPECT_NEAR(m.car.topSpeedEstimate, std::cbrt(m.car.engine.maxPower * 0.85f / 0.35f), 1e-2f);
    EXPECT_FLOAT_EQ(m.car.tyreRadiusRatio, 1.0f);
}

TEST(CarSetupModel, AngledWingLiftAndDragFollowTheAngle) {
    struct Case {
        int degrees;
        float lift, drag;   // multiples of the coefficients
    };
    // Lift is the same small multiple flat and upright and larger in between, while drag keeps
    // growing. At 45 degrees the coefficients -2.0 and 0.5 give a lift of about -2.278 and a drag
    // of 0.95.
    const Case cases[] = {{0, 0.1f, 0.1f}, {45, 1.13923f, 1.9f}, {90, 0.1f, 3.7f}};
    for (const Case &c : cases) {
        AeroSurface wing{};
        wing.liftCoefficient = -2.0f;
        wing.dragCoefficient = 0.5f;
        wing.Empty();
        wing.PlaceAngled(0.0f, -2.0f, 0.8f, c.degrees);
        EXPECT_EQ(wing.flags, 1);
        EXPECT_NEAR(wing.lift, -2.0f * c.lift, 1e-5f) << c.degrees;
        EXPECT_NEAR(wing.drag, 0.5f * c.drag, 1e-5f) << c.degrees;
        EXPECT_EQ(wing.position[1], -2.0f);
    }
    // With a drag coefficient but no lift coefficient the surface is not taken into use, and its
    // flags stay 0.
    AeroSurface none{};
    none.dragCoefficient = 0.5f;
    none.PlaceAngled(0.0f, 1.0f, 1.0f, 10);
    EXPECT_EQ(none.flags, 0);
}

}  // namespace
