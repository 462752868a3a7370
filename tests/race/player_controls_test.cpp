/*
 * Checks how keys, axes and session state become the car's eighteen input words, tick by tick. A
 * test sets KeyState or ControlInputs, runs a frame through the fixture, which calls
 * ApplyPlayerControls once per tick with the ticks left counting down to 1, and compares the words
 * copied after each tick. The settings, bindings and key states are globals, so the fixture gives
 * them known values before a test and puts them back or clears them afterwards. The last test
 * starts one step earlier, with a fake controller that ReadControlInputs turns into ControlInputs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "core/controllers.h"
#include "core/controls.h"
#include "core/main_window.h"
#include "core/player_file.h"
#include "core/settings.h"
#include "platform/fake_controllers.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/player_controls.h"
#include "race/race_links.h"
#include "vehicle/car_object.h"
#include "vehicle/car_race_services.h"
#include "vehicle/car_setup.h"

namespace {

// Keys bound to the functions the tests press.
constexpr int KeyLeft = 'A';
constexpr int KeyRight = 'D';
constexpr int KeyThrottle = 'W';
constexpr int KeyBrake = 'S';
constexpr int KeyClutch = 'C';
constexpr int KeyShiftUp = 'E';
constexpr int KeyIgnition = 'I';
constexpr int KeyLimiter = 'L';
constexpr int KeyHorn = 'H';
// The gear keys are consecutive characters, so KeyFirstGear + g is the key of gear g + 1: g = 6
// gives '7', the seventh gear.
constexpr int KeyFirstGear = '1';
constexpr int KeyResetCar = 'X';

// A session driving a bare car with a set-up of 30 degrees of lock; the
// settings and bindings the controls read are saved and put back.
class PlayerControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedLinks = RaceLinks;
        RaceLinks = RaceLinkServices{};
        std::memcpy(savedKeys, KeyBindingTable, sizeof(savedKeys));
        std::memcpy(savedAxes, AxisBindingTable, sizeof(savedAxes));
        // Filled by position, so this list must keep the order of the members of Saved; a setting
        // added in one place alone would shift those after it into the wrong member.
        saved = {ControlType, SteerKb, ThrBrkRate, KbSteerRate, KbReturnRate, KbFastMul, KbSlowMul, KbLimitMul,
                 TurnCompensation, MouseNonLinear, SteerSmooth, SpeedSteerReductionWm, HalfReduceSpeedWm,
                 SpeedSteerReductionKb, HalfReduceSpeedKb, Debounce, WheelTurn, PedalAxesMode, ClutchControl,
                 HandbrakeControl, ShifterMode, HornType, ControlInputs};
        // Both the key and the button of every function are unbound first, so that only the keys
        // bound below can act in a test.
        for (KeyBinding &binding : KeyBindingTable) {
            binding = {-1, -1};
        }
        for (AxisBinding &binding : AxisBindingTable) {
            binding = {AxisNone, 0};
        }
        KeyBindingTable[FunctionSteerLeft].key = KeyLeft;
        KeyBindingTable[FunctionSteerRight].key = KeyRight;
        KeyBindingTable[FunctionAccelerate].key = KeyThrottle;
        KeyBindingTable[FunctionBrake].key = KeyBrake;
        KeyBindingTable[FunctionClutch].key = KeyClutch;
        KeyBindingTable[FunctionShiftUp].key = KeyShiftUp;
        KeyBindingTable[FunctionIgnition].key = KeyIgnition;
        KeyBindingTable[FunctionSpeedLimiter].key = KeyLimiter;
        KeyBindingTable[FunctionHorn].key = KeyHorn;
        KeyBindingTable[FunctionResetCar].key = KeyResetCar;
        // Seven gears are bound although the car has six, because the shifter test presses the
        // seventh.
        for (int g = 0; g < 7; ++g) {
            KeyBindingTable[FunctionFirstGear + g].key = KeyFirstGear + g;
        }
        KeyBindingTable[FunctionReverse].key = 'R';
        std::memset(KeyState, 0, sizeof(KeyState));
        ControlInputs = {};
        // Steering comes from ControlInputs.steer with these two values; the keyboard tests set
        // ControlType to 0 and SteerKb to 1 or 2.
        ControlType = 1;
        SteerKb = 0;
        PedalAxesMode = 1;
        ClutchControl = 0;
        HandbrakeControl = 0;
        // With smoothing, speed reduction and compensation at zero, the steering word follows from
        // the axis value alone and the tests can work it out exactly.
        SteerSmooth = 0.0f;
        SpeedSteerReductionWm = 0.0f;
        SpeedSteerReductionKb = 0.0f;
        TurnCompensation = 0.0f;
        MouseNonLinear = 0.0f;
        // A key ramp moves by rate x 0.01 a tick, so 10 is a tenth of the pedal's travel each
        // tick.
        ThrBrkRate = 10.0f;
        KbSteerRate = 2.0f;
        KbReturnRate = 2.0f;
        KbFastMul = 1.0f;
        KbSlowMul = 1.0f;
        // At ten units a tick this holds a shift word for six ticks, which the debounce test
        // counts.
        Debounce = 60;
        HornType = 2;

        setup = CarSetup{};
        setup.maxLock = 30;
        car = new CarObject;
        // The car points at the fixture's own set-up, so a test that changes setup.maxLock changes
        // the car's lock as well.
        car->setup = &setup;
        car->gearboxKind = 1;
        car->gearCount = 8;  // reverse, neutral and six gears
        session = new GameSession;
        session->drivenCar = car;
        session->viewedCar = car;
    }
    void TearDown() override {
        // The session goes first because it holds pointers to the car.
        delete session;
        delete car;
        RaceLinks = savedLinks;
        std::memcpy(KeyBindingTable, savedKeys, sizeof(savedKeys));
        std::memcpy(AxisBindingTable, savedAxes, sizeof(savedAxes));
        // ShiftHeld is not among the saved values, so the test that sets it must clear it itself.
        ControlType = saved.controlType;
        SteerKb = saved.steerKb;
        ThrBrkRate = saved.thrBrkRate;
        KbSteerRate = saved.kbSteerRate;
        KbReturnRate = saved.kbReturnRate;
        KbFastMul = saved.kbFastMul;
        KbSlowMul = saved.kbSlowMul;
        KbLimitMul = saved.kbLimitMul;
        TurnCompensation = saved.turnCompensation;
        MouseNonLinear = saved.mouseNonLinear;
        SteerSmooth = saved.steerSmooth;
        SpeedSteerReductionWm = saved.speedWm;
        HalfReduceSpeedWm = saved.halfWm;
        SpeedSteerReductionKb = saved.speedKb;
        HalfReduceSpeedKb = saved.halfKb;
        Debounce = saved.debounce;
        WheelTurn = saved.wheelTurn;
        PedalAxesMode = saved.pedalAxesMode;
        ClutchControl = saved.clutchControl;
        HandbrakeControl = saved.handbrakeControl;
        ShifterMode = saved.shifterMode;
        HornType = saved.hornType;
        ControlInputs = saved.inputs;
        std::memset(KeyState, 0, sizeof(KeyState));
    }

    // A key stays as set over later frames until it is pressed or released again.
    void Press(int key, bool down) { KeyState[key] = down ? 1 : 0; }

    // One frame of n ticks, as the session runs them: the words after each.
    std::vector<std::vector<uint16_t>> Frame(int n) {
        // The second argument of ApplyPlayerControls is the number of ticks left, this one
        // included, so Frame(4) passes 4, 3, 2, 1. The words are copied after each tick because
        // the next tick writes over them; the result is indexed by tick, then by word.
        std::vector<std::vector<uint16_t>> words;
        for (int left = n; left >= 1; --left) {
            ApplyPlayerControls(*session, left);
            words.emplace_back(car->inputs, car->inputs + 18);
        }
        return words;
    }

    struct Saved {
        int controlType, steerKb;
        float thrBrkRate, kbSteerRate, kbReturnRate, kbFastMul, kbSlowMul, kbLimitMul, turnCompensation,
            mouseNonLinear, steerSmooth, speedWm, halfWm, speedKb, halfKb;
        int debounce;
        float wheelTurn;
        uint32_t pedalAxesMode, clutchControl, handbrakeControl;
        uint8_t shifterMode, hornType;
        ControlInputValues inputs;
    } saved{};
    RaceLinkServices savedLinks{};
    KeyBinding savedKeys[ButtonFunctionCount];
    AxisBinding savedAxes[AxisFunctionCount];
    CarSetup setup{};
    CarObject *car = nullptr;
    GameSession *session = nullptr;
};

// Each tick covers 1/left of the distance still to go, so the word moves evenly and lands exactly
// on the value when one tick is left, without carrying a rounding error into the next frame.
TEST_F(PlayerControlsTest, AnalogueSteeringIsSpreadOverTheFrameAndEndsOnTheValue)
{
    ControlInputs.steer = 1.0f;
    const auto words = Frame(4);
    // A new car's steering word is the centre, 32768, and the spreading starts from there.
    uint16_t expected = 32768;
    for (int i = 0; i < 4; ++i) {
        const int left = 4 - i;
        // In whole numbers: (3 x 32768 + 65535) / 4 = 40959, then (2 x 40959 + 65535) / 3 = 49151,
        // then 57343, then 65535.
        expected = static_cast<uint16_t>(((left - 1) * expected + 65535) / left);
        EXPECT_EQ(words[i][0], expected) << "tick " << i;
    }
    EXPECT_EQ(words[0][0], 32768 + (65535 - 32768) / 4);
    EXPECT_EQ(words[3][0], 65535);
    // Full left is 1, not 0.
    ControlInputs.steer = -1.0f;
    // The travel is 32767 to either side of 32768, so -1 gives 1 and +1 gives 65535. A frame of
    // one tick reaches the value at once.
    EXPECT_EQ(Frame(1)[0][0], 1);
}

TEST_F(PlayerControlsTest, KeyboardThrottleIsWrittenAtOnceAndTheKeyboardClutchIsSpread)
{
    // These modes take the throttle and the clutch from their keys instead of the axes.
    PedalAxesMode = 2;
    ClutchControl = 1;
    Press(KeyThrottle, true);
    Press(KeyClutch, true);
    const auto words = Frame(4);
    // The ramp: 0.01 x rate a tick, each tick's value in the word at once.
    for (int i = 0; i < 4; ++i) {
        // 0.1 of 65535 is 6553.5 a tick; the tolerance of 1 allows for the fraction lost in a
        // whole word.
        EXPECT_NEAR(words[i][1], 6553.5 * (i + 1), 1.0) << "tick " << i;
    }
    // The session keeps the pedal's position between frames, here four steps of 0.1, so that a
    // later frame goes on from it.
    EXPECT_NEAR(session->pedalThrottle, 0.4f, 1e-6f);
    // The clutch key is full at once but reaches the word over the frame.
    EXPECT_EQ(words[0][11], 65535 / 4);
    // The first word is a quarter of the way, 16383; with one tick left the whole remainder is
    // taken.
    EXPECT_EQ(words[3][11], 65535);
    // Released, the throttle ramps down by the same step.
    Press(KeyThrottle, false);
    Frame(1);
    EXPECT_NEAR(session->pedalThrottle, 0.3f, 1e-6f);
}

TEST_F(PlayerControlsTest, PedalAxesHaveTheirDeadZonesAndFullTravel)
{
    struct Case {
        float axis;
        bool clutch;
        uint16_t word;
    };
    // The throttle is zero up to 0.05 and full from 0.96 on, while the clutch is already full at
    // 0.65. Between its ends the clutch is linear: (0.35 - 0.05) / (0.65 - 0.05) = 0.5, and half
    // of 65535 is cut to 32767.
    const Case cases[] = {
        {0.03f, false, 0},      {0.05f, false, 0},     {0.96f, false, 65535}, {1.0f, false, 65535},
        {0.65f, true, 65535},   {0.05f, true, 0},      {0.35f, true, 32767},
    };
    for (const Case &c : cases) {
        // The axis not under test is set to zero, since ControlInputs keeps the value of the case
        // before.
        ControlInputs.throttle = c.clutch ? 0.0f : c.axis;
        ControlInputs.clutch = c.clutch ? c.axis : 0.0f;
        const auto words = Frame(1);
        EXPECT_EQ(words[0][c.clutch ? 11 : 1], c.word) << c.axis << (c.clutch ? " clutch" : " throttle");
    }
}

// The key is down for the first tick alone, so the other ticks with a shift word come from the
// hold. Twelve frames give 12, 36 or 72 ticks, enough in each case for the hold to run out.
TEST_F(PlayerControlsTest, ShiftDebounceHoldsForItsGameTimeWhateverTheFrameLength)
{
    for (const int ticksPerFrame : {1, 3, 6}) {
        // The hold time is cleared so that each frame length starts from the same state.
        session->shiftUpTime = 0;
        int held = 0;
        bool pressed = true;
        for (int frame = 0; frame < 12; ++frame) {
            for (int left = ticksPerFrame; left >= 1; --left) {
                Press(KeyShiftUp, pressed);
                ApplyPlayerControls(*session, left);
                pressed = false;
                // Word 3 is 1 while the shift is held, so the sum counts ticks.
                held += car->inputs[3];
            }
        }
        EXPECT_EQ(held, 6) << ticksPerFrame << " ticks a frame";
    }
}

TEST_F(PlayerControlsTest, PressEdgesActOnceAndNotForAControlHeldThroughAStart)
{
    Press(KeyIgnition, true);
    int ignitions = 0;
    for (int tick = 0; tick < 10; ++tick) {
        // Ten frames of one tick with the key down throughout; a sum of 1 means the word was set
        // for the press and not repeated.
        ignitions += Frame(1)[0][5];
    }
    EXPECT_EQ(ignitions, 1);
    // A start sets the edge bytes: a limiter key held through it does nothing.
    session->limiterEdge = 1;
    Press(KeyLimiter, true);
    EXPECT_EQ(Frame(1)[0][16], 0);
    Press(KeyLimiter, false);
    // This frame with the key up is needed: it lets the edge byte fall, and without it the next
    // press would still count as the old one held.
    Frame(1);
    Press(KeyLimiter, true);
    EXPECT_EQ(Frame(1)[0][16], 1);
}

// The Reset Car key asks the race, once a press and as the user, to put the
// car back on the road; a key held through a start asks nothing.
TEST_F(PlayerControlsTest, TheResetKeyAsksTheRaceOnceAPress)
{
    // The service takes a plain function pointer, so the lambda can capture nothing and the list
    // must be static. It outlives the test and is therefore cleared first.
    static std::vector<std::pair<CarObject *, int>> asked;
    asked.clear();
    // The fixture saves RaceLinks but not RaceServices, so the test keeps its own copy.
    const CarRaceServices savedServices = RaceServices;
    RaceServices.sendPositionPacket = [](CarObject *c, int byUser) { asked.emplace_back(c, byUser); };
    Press(KeyResetCar, true);
    for (int tick = 0; tick < 10; ++tick) {
        Frame(1);
    }
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, car);
    EXPECT_EQ(asked[0].second, 1);
    Press(KeyResetCar, false);
    Frame(1);
    // With the edge byte already set, the press looks like a key that was down before, and the
    // count stays at 1.
    session->resetEdge = 1;
    Press(KeyResetCar, true);
    Frame(3);
    EXPECT_EQ(asked.size(), 1u);
    RaceServices = savedServices;
}

TEST_F(PlayerControlsTest, KeySignalsLastOneTickAndHornCarriesItsType)
{
    // The two signals go out in words 7 and 13 with the value they were given. The first tick uses
    // them up, so the second tick of the same frame has zeros again.
    session->keySignalA = 1;
    session->keySignalB = 3;
    Press(KeyHorn, true);
    const auto words = Frame(2);
    EXPECT_EQ(words[0][7], 1);
    EXPECT_EQ(words[0][13], 3);
    EXPECT_EQ(words[1][7], 0);
    EXPECT_EQ(words[1][13], 0);
    EXPECT_EQ(words[0][9], 3);  // type 2 + 1
    // Shift held keeps the horn key from counting.
    ShiftHeld = 1;
    EXPECT_EQ(Frame(1)[0][9], 0);
    ShiftHeld = 0;
}

TEST_F(PlayerControlsTest, DisplayHeldCentresTheSteeringAndClearsPedalsAndShifts)
{
    // Steering, throttle and shift are all at full, so the centre and the zeros below can only
    // come from displayHeld.
    ControlInputs.steer = 1.0f;
    ControlInputs.throttle = 1.0f;
    Press(KeyShiftUp, true);
    session->displayHeld = 1;
    const auto words = Frame(1);
    EXPECT_EQ(words[0][0], 32768);
    EXPECT_EQ(words[0][1], 0);
    EXPECT_EQ(words[0][3], 0);
}

TEST_F(PlayerControlsTest, ResponseCurveAndWheelTurnCompensation)
{
    // The curve blends the cube of the value with the value itself: a factor of 1 gives 0.5 cubed
    // = 0.125, and a factor of 0 leaves 0.5 alone.
    EXPECT_FLOAT_EQ(ApplyResponseCurve(0.5f, 1.0f), 0.125f);
    EXPECT_FLOAT_EQ(ApplyResponseCurve(0.5f, 0.0f), 0.5f);
    // 45 degrees a side is a full lock of 90 degrees; on a wheel of 112.5
    // degrees (as 720 on 900) the wheel is clamped at 0.8 of its travel,
    // which gives full lock: the wheel turns the front wheels one to one.
    TurnCompensation = 1.0f;
    WheelTurn = 112.5f;
    setup.maxLock = 45;
    struct Case {
        float axis;
        uint16_t word;
    };
    // Axis values are stretched by 1 / 0.8: 0.2 becomes 0.25, and 0.25 x 32767 = 8191.75 rounds to
    // 8192, so the word is 40960. From 0.8 on, the word stays at its end.
    const Case cases[] = {
        {0.8f, 65535}, {1.0f, 65535}, {0.2f, 40960}, {-0.8f, 1}, {-1.0f, 1}, {0.0f, 32768},
    };
    for (const Case &c : cases) {
        ControlInputs.steer = c.axis;
        EXPECT_EQ(Frame(1)[0][0], c.word) << c.axis;
    }
    // A lock beyond the wheel's range: the curve with k = (1 - W / L) x c,
    // here 1 - 45 / 90 = 0.5: 0.5 x 0.125 + 0.5 x 0.5 = 0.3125.
    WheelTurn = 45.0f;
    // 0.3125 x 32767 = 10239.7 rounds to 10240, so the word is 43008.
    ControlInputs.steer = 0.5f;
    EXPECT_EQ(Frame(1)[0][0], static_cast<uint16_t>(std::lrintf(0.3125f * 32767.0f) + 32768));
}

TEST_F(PlayerControlsTest, KeyboardSteeringRatesAndLimits)
{
    ControlType = 0;
    SteerKb = 1;
    // The lock in radians, about 0.524; one unit of the steering word is lock / 32767.
    const float lock = 30.0f * 0.017453292f;
    // Left held: the angle moves by rate x 0.01 a tick but never more than
    // 0.016 rad from the car's angle; the word follows the angle.
    KbSteerRate = 10.0f;  // 0.1 rad a tick asked, 0.016 allowed
    Press(KeyLeft, true);
    uint16_t last = car->inputs[0];
    // At 0.016 rad a tick the lock of 0.524 rad takes at least 33 ticks, so 60 are enough to reach
    // it.
    for (int tick = 0; tick < 60; ++tick) {
        const uint16_t word = Frame(1)[0][0];
        // The word's step is turned back into radians; the limit below is one word unit wider to
        // allow for rounding.
        const float moved = std::fabs(static_cast<float>(word) - static_cast<float>(last)) / 32767.0f * lock;
        EXPECT_LE(moved, 0.016f + lock / 32767.0f) << "tick " << tick;
        last = word;
    }
    EXPECT_EQ(last, 1);  // full left
    // Both keys keep the angle.
    const float angle = session->keyboardSteer;
    Press(KeyRight, true);
    Frame(3);
    EXPECT_FLOAT_EQ(session->keyboardSteer, angle);
    Press(KeyLeft, false);
    Press(KeyRight, false);

    // A speed sensitivity of 0.5 at the sensitivity speed gives 0.75 of the rate.
    session->keyboardSteer = 0.0f;
    car->inputs[0] = 32768;
    // 1 x 0.01 x 0.75 = 0.0075 rad, which is below the 0.016 limit, so the speed factor alone
    // decides the result. Left is positive.
    KbSteerRate = 1.0f;
    SpeedSteerReductionKb = 0.5f;
    HalfReduceSpeedKb = 20.0f;
    car->speed = 20.0f;
    Press(KeyLeft, true);
    Frame(1);
    EXPECT_FLOAT_EQ(session->keyboardSteer, 0.0075f);
}

TEST_F(PlayerControlsTest, StabilisedSteeringBelowWalkingPaceSteersToFullLock)
{
    ControlType = 0;
    SteerKb = 2;
    // This asks for 1 rad a tick, more than the whole lock of 0.524 rad, so the rate itself does
    // not hold the steering back.
    KbSteerRate = 100.0f;
    const float lock = 30.0f * 0.017453292f;
    car->orientation[4] = 1.0f;
    car->velocity[1] = 0.5f;  // forward below 1 m/s
    Press(KeyRight, true);
    for (int tick = 0; tick < 80; ++tick) {
        Frame(1);
    }
    // The angle is negative to the right while the word grows to the right, hence -lock together
    // with 65535.
    EXPECT_FLOAT_EQ(session->keyboardSteer, -lock);
    EXPECT_EQ(car->inputs[0], 65535);
    // A zero velocity is no fault.
    car->velocity[1] = 0.0f;
    // A standing car has no direction of travel to steer by; the word must stay at full lock.
    Frame(1);
    EXPECT_EQ(car->inputs[0], 65535);
}

TEST_F(PlayerControlsTest, LookDirectionThresholdsAndShifterGears)
{
    const float pi8 = 3.14159265f / 8.0f;
    struct Case {
        float angle;
        uint8_t direction;
    };
    // The direction changes at 22.5 and 67.5 degrees on either side. Each limit is tried with the
    // nearest float below and above it; the second argument of nextafter only says which way to
    // step.
    const Case cases[] = {
        {0.0f, 0},
        {std::nextafter(pi8, 0.0f), 0},       {std::nextafter(pi8, 1.0f), 4},
        {std::nextafter(3 * pi8, 0.0f), 4},   {std::nextafter(3 * pi8, 4.0f), 5},
        {std::nextafter(-pi8, 0.0f), 0},      {std::nextafter(-pi8, -1.0f), 6},
        {std::nextafter(-3 * pi8, 0.0f), 6},  {std::nextafter(-3 * pi8, -4.0f), 7},
    };
    for (const Case &c : cases) {
        session->lookTarget = c.angle;
        EXPECT_EQ(Frame(1)[0][15], c.direction) << c.angle;
    }
    // Another car viewed: ahead.
    session->lookTarget = 1.0f;
    // An angle of 1.0 lies between the limits 0.39 and 1.18 and would give 4 with the driven car
    // in view.
    session->viewedCar = nullptr;
    EXPECT_EQ(Frame(1)[0][15], 0);

    ShifterMode = 0;
    // 255 is the word when the shifter selects no gear; otherwise it counts from reverse = 0,
    // neutral = 1 and first = 2.
    EXPECT_EQ(Frame(1)[0][14], 255);
    ShifterMode = 2;
    EXPECT_EQ(Frame(1)[0][14], 1);  // neutral
    Press(KeyFirstGear, true);
    EXPECT_EQ(Frame(1)[0][14], 2);
    Press(KeyFirstGear, false);
    Press(KeyFirstGear + 6, true);  // seventh on a six-gear car
    // The word is held to the car's last gear, gearCount - 1 = 7, which is sixth.
    EXPECT_EQ(Frame(1)[0][14], 7);
    Press(KeyFirstGear + 6, false);
    Press('R', true);
    EXPECT_EQ(Frame(1)[0][14], 0);
    // The reverse key is still down here, so the change from 0 to 255 comes from the gearbox kind.
    car->gearboxKind = 2;
    EXPECT_EQ(Frame(1)[0][14], 255);
}

}  // namespace

namespace {

// The whole way from a controller: the injected device's axes and buttons,
// read once a frame, give the words tick by tick.
TEST_F(PlayerControlsTest, AnInjectedControllerDrivesTheWordsFrameByFrame)
{
    FakeControllerBackend fake;
    // The fake is put in place and the tables are emptied before the device is added and
    // InitDirectInput runs, so that no controller or calibration from before takes part.
    SetControllerBackend(&fake);
    ReleaseControllers();
    ResetControllerTables();
    ResetAxisCalibrations(0);
    FakeControllerDevice &device = fake.Add("Wheel", ControllerKindWheel, 4, 0);
    ASSERT_EQ(InitDirectInput(), 0);
    AxesCalibrated = 1;
    for (int i = 0; i < 4; ++i) {
        // On this range a raw -1000 is full left or a released pedal, 0 is the centre or half a
        // pedal, and 1000 is the other end.
        AxisCalibrations[i].minimum = -1000;
        AxisCalibrations[i].maximum = 1000;
    }
    AxisBindingTable[AxisSteer] = {0, 0};
    AxisBindingTable[AxisThrottle] = {1, 0};
    AxisBindingTable[AxisBrake] = {2, 0};
    KeyBindingTable[FunctionShiftUp].button = 3;

    struct Step {
        int steerRaw, throttleRaw;
        bool shift;
        int ticks;
        uint16_t steer, throttle, shiftWord;  // the words after the frame's last tick
    };
    // In the last step the button is up but the shift word is still 1: the press began on the
    // first of the three ticks before, so this is the fourth of the six ticks it is held.
    const Step steps[] = {
        {0, -1000, false, 2, 32768, 0, 0},
        {1000, 1000, true, 3, 65535, 65535, 1},
        {-1000, 0, false, 1, 1, 32768, 1},
    };
    for (const Step &step : steps) {
        device.reading.axes[0] = static_cast<int16_t>(step.steerRaw);
        device.reading.axes[1] = static_cast<int16_t>(step.throttleRaw);
        // The brake rests at the low end of its range, which is why word 2 is expected to be 0 in
        // each step; a raw 0 would be half braking.
        device.reading.axes[2] = -1000;
        device.reading.axes[3] = 0;
        // DirectInput marks a button that is down by the high bit of its byte.
        device.reading.buttons[3] = step.shift ? 0x80 : 0;
        ReadControlInputs();
        const auto words = Frame(step.ticks);
        EXPECT_EQ(words.back()[0], step.steer) << step.steerRaw;
        // Half a pedal is 32767.5, so a word on either side of it is accepted.
        EXPECT_NEAR(words.back()[1], step.throttle, 1) << step.throttleRaw;
        EXPECT_EQ(words.back()[3], step.shiftWord) << step.shift;
        EXPECT_EQ(words.back()[2], 0);
    }
    // The controllers are released while their backend is still set, and the pointer to the local
    // fake is dropped before the fake goes out of scope.
    ReleaseControllers();
    SetControllerBackend(nullptr);
}

}  // namespace
