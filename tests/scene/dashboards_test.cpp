/*
 * Draws dashboards for made-up cars and checks the texts and lamps drawn, the gauge values, the
 * return values, and that colours and screen transform are put back. Apart from the plain
 * read-outs, a test takes a car from IdleCar, changes what it needs and calls a drawing or
 * formatting function. Drawn items arrive through RecordDash, which finds the running fixture's
 * lists through two global pointers; render-target switches are counted from the device log
 * instead. SetUp sets those pointers before it installs the sink, because the sink writes through
 * them without a check.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/card_config.h"
#include "core/main_window.h"
#include "core/player_file.h"
#include "core/settings.h"
#include "render/geometry_batch.h"
#include "render/material.h"
#include "render/standard_textures.h"
#include "scene/dashboards.h"
#include "tests/recording_scene.h"

// The dashboards: the light mask, the read-outs and the clock-target
// painting on the recording device, seen through the instruments' sink.
namespace {

// Points at the running fixture's list, since the sink is a plain function and cannot carry a
// reference to the fixture.
std::vector<std::string> *DashTexts = nullptr;
// A drawn item with its own copy of the text (the drawers' buffers are
// their own).
struct DashRecord {
    int kind;
    std::string text;
    float y;
};
std::vector<DashRecord> *DashPrims = nullptr;

// Text goes into both lists: DashTexts for a simple search, DashPrims with its kind and first y. A
// primitive without text is stored with an empty string, because a std::string must not be built
// from null.
void RecordDash(const InstrumentPrimitive &p)
{
    if (p.kind == DrawnText && p.text != nullptr) {
        DashTexts->push_back(p.text);
    }
    DashPrims->push_back(DashRecord{p.kind, p.text != nullptr ? p.text : "", p.y[0]});
}

// A local car with every light fitted, idling in neutral.
InstrumentCar IdleCar(int dashType)
{
    // The braces zero every field, so conditions not set below are off. The values that follow are
    // picked to light nothing: flashCycle 600 lies in the dark part of the cycle, tcFactor 1 and
    // absFitted 1 keep the traction and anti-lock lights out, and the engine turns at its idle
    // speed.
    InstrumentCar car{};
    car.dashType = static_cast<uint8_t>(dashType);
    // Four bytes, so the terminating zero is copied as well.
    std::memcpy(car.modelCode, "ZHA", 4);
    car.gearIndex = 1;
    car.gearCount = 7;
    car.lightsFitted = 0xfff;
    car.tcFactor = 1.0f;
    car.absFitted = 1;
    car.flashCycle = 600;
    car.idleSpeed = 100.0f;
    car.maxSpeed = 800.0f;
    car.shiftSpeedA = 770.0f;
    car.shiftSpeedB = 720.0f;
    car.engineSpeed = car.engineDisplaySpeed = 100.0f;
    car.running = 1;
    // Half a tank, which the tests expect as 50.0% in the fuel line and as 5 on the fuel needle.
    car.fuel = 20.0f;
    car.tankSize = 40.0f;
    car.fullScaleSpeed = 60.0f;
    // A dial layout for every gauge.
    for (int g = 0; g < 8; ++g) {
        // The layouts lie one after another in the raw dash data, DashGaugeLayoutBytes apart.
        uint8_t *layout = car.dashData + DashGaugeLayoutsAt + g * DashGaugeLayoutBytes;
        layout[0] = 100;
        layout[1] = 100;
        layout[2] = 45;
        layout[3] = 54;
        layout[4] = 40;
    }
    return car;
}

class DashboardTest : public RecordingSceneTest {
protected:
    void SetUp() override
    {
        RecordingSceneTest::SetUp();
        DashTexts = &texts;
        DashPrims = &prims;
        SetInstrumentSink(RecordDash);
        SetupDashGauges();
        // Loads only when the materials are not there yet. The log is cleared afterwards, so that
        // calls made while loading don't count as render-target switches of the test.
        if (StandardMaterials.clock == nullptr) {
            LoadStandardTextures();
        }
        ASSERT_NE(StandardMaterials.clock, nullptr);
        Device.ClearLog();
        savedText = ClockTextColour;
        savedNeedle = ClockNeedleColour;
        savedInfo = InfoDisplay;
    }
    void TearDown() override
    {
        // The sink has to go before the fixture does, because it writes into lists that end with
        // the fixture.
        SetInstrumentSink(nullptr);
        ClockTextColour = savedText;
        ClockNeedleColour = savedNeedle;
        InfoDisplay = savedInfo;
        RecordingSceneTest::TearDown();
    }
    bool SawText(const std::string &t) const
    {
        for (const std::string &s : texts) {
            if (s == t) {
                return true;
            }
        }
        return false;
    }
    int RenderTargetSwitches() const
    {
        return static_cast<int>(Device.CallsNamed("SetRenderTarget").size());
    }

    std::vector<std::string> texts;
    std::vector<DashRecord> prims;
    Colour savedText{};
    Colour savedNeedle{};
    int savedInfo = 0;
};

TEST_F(DashboardTest, LightMaskFollowsTheCarAndIsCutToTheFittedLights)
{
    struct Case {
        const char *name;
        // A lambda without captures converts to this plain function pointer, so each row can carry
        // its own change to the car.
        void (*change)(InstrumentCar &car);
        uint32_t expected;
    };
    // The idle car lights nothing.
    const Case cases[] = {
        {"idle", [](InstrumentCar &) {}, 0u},
        {"shift light, local car asks to change up",
         [](InstrumentCar &c) { c.stateWord = 0x40000; c.changeUp = 1; }, 1u << 0},
        {"shift light, remote car asking up", [](InstrumentCar &c) {
             c.stateWord = 0x40000; c.changeUp = 1; c.remote = 1; }, 0u},
        {"shift light, remote car over the limit", [](InstrumentCar &c) {
             c.stateWord = 0x40000; c.remote = 1; c.engineDisplaySpeed = 801.0f; }, 1u << 0},
        {"no shift light fitted", [](InstrumentCar &c) { c.changeUp = 1; }, 0u},
        {"headlights", [](InstrumentCar &c) { c.headlights = 1; }, 1u << 1},
        {"flash", [](InstrumentCar &c) { c.flashInput = 1; }, 1u << 1},
        {"handbrake", [](InstrumentCar &c) { c.handbrake = 0.01f; }, 1u << 2},
        {"pit limiter", [](InstrumentCar &c) { c.pitLimiter = 1; }, 1u << 3},
        {"traction switch", [](InstrumentCar &c) { c.tcSwitch = 1; }, 1u << 4},
        {"traction factor", [](InstrumentCar &c) { c.tcFactor = 0.999f; }, 1u << 4},
        {"traction state", [](InstrumentCar &c) { c.tcState = 2; }, 1u << 4},
        {"left indicator at 499", [](InstrumentCar &c) { c.indicators = 1; c.flashCycle = 499; },
         (1u << 5) | (1u << 7)},
        {"right indicator at 499", [](InstrumentCar &c) { c.indicators = 2; c.flashCycle = 499; },
         (1u << 6) | (1u << 7)},
        {"indicators at 500", [](InstrumentCar &c) { c.indicators = 3; c.flashCycle = 500; }, 0u},
        {"stalling", [](InstrumentCar &c) { c.engineSpeed = 24.0f; }, (1u << 8) | (1u << 9)},
        {"stopped engine", [](InstrumentCar &c) { c.engineSpeed = 0.0f; c.running = 0; }, 0u},
        {"no anti-lock", [](InstrumentCar &c) { c.absFitted = 0; }, 1u << 10},
        {"anti-lock acting", [](InstrumentCar &c) { c.absState = 1; }, 1u << 10},
        {"not fitted", [](InstrumentCar &c) { c.handbrake = 1.0f; c.absFitted = 0; c.lightsFitted = 0x400; },
         1u << 10},
    };
    // The shift light needs bit 0x40000 of the state word; a local car then lights it on changeUp,
    // a remote one on engineDisplaySpeed 801 against its maxSpeed of 800. Indicators are lit at
    // 499 and dark at 500, and bit 7 comes on with either side. In the last row the handbrake
    // would give bit 2, but the fitted mask 0x400 leaves only bit 10.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        InstrumentCar car = IdleCar(1);
        c.change(car);
        EXPECT_EQ(GetDashLightFlags(car), c.expected);
    }
}

TEST_F(DashboardTest, OnlyTypesOneToSixPaintAndEveryReturnRestoresTheState)
{
    // Distinct values, so that a drawer that resets the colours instead of putting back what it
    // found is caught.
    ClockTextColour = {11, 22, 33, 0};
    ClockNeedleColour = {44, 55, 66, 0};
    SetScreenTransform(0.1f, 0.2f, 0.5f, 0.5f);
    const ScreenTransformState before = GetScreenTransform();
    for (int type = 0; type <= 7; ++type) {
        SCOPED_TRACE(type);
        Device.ClearLog();
        TextureRecord *result = DrawDashboard(IdleCar(type), 60.0f);
        // Types 1 to 3 paint but return null, while 4 to 6 hand back the clock texture. Types 0
        // and 7 lie just outside the range and must leave the render target alone.
        const bool paints = type >= 1 && type <= 6;
        EXPECT_EQ(RenderTargetSwitches() > 0, paints);
        EXPECT_EQ(result != nullptr, type >= 4 && type <= 6);
        if (result != nullptr) {
            EXPECT_EQ(result, StandardMaterials.clock->texture);
        }
        EXPECT_EQ(ClockTextColour.red, 11);
        EXPECT_EQ(ClockNeedleColour.blue, 66);
        const ScreenTransformState after = GetScreenTransform();
        EXPECT_EQ(std::memcmp(&before, &after, sizeof(before)), 0);
    }
    // Without the clock target nothing is drawn, and the colours are back.
    Material *clock = StandardMaterials.clock;
    // Taken away for one call and put back before the last checks, because the material is a
    // global that other tests use.
    StandardMaterials.clock = nullptr;
    Device.ClearLog();
    EXPECT_EQ(DrawDashboard(IdleCar(4), 60.0f), nullptr);
    StandardMaterials.clock = clock;
    EXPECT_EQ(RenderTargetSwitches(), 0);
    EXPECT_EQ(ClockTextColour.green, 22);
}

TEST_F(DashboardTest, ReadOutTexts)
{
    char text[32];
    // The read-out stays five characters wide: 1000 x 3.6 = 3600 is held at 999.9, and a negative
    // speed reads as zero.
    FormatDigitalSpeed(5.0f, 1.0f, text, sizeof(text));
    EXPECT_STREQ(text, "005.0");
    FormatDigitalSpeed(1000.0f, 3.6f, text, sizeof(text));
    EXPECT_STREQ(text, "999.9");
    FormatDigitalSpeed(-3.0f, 3.6f, text, sizeof(text));
    EXPECT_STREQ(text, "000.0");
    FormatLapClock(12.05f, text, sizeof(text));
    EXPECT_STREQ(text, "12.05");
    // Whole minutes are dropped: 75.5 - 60 = 15.50.
    FormatLapClock(75.5f, text, sizeof(text));
    EXPECT_STREQ(text, "15.50");
    // With the third argument 1 the hour is in twelve-hour form: 0 reads 12 and 13 reads 1,
    // without a leading zero. With 0 the hour keeps two digits.
    FormatLocalTime(12, 5, 1, text, sizeof(text));
    EXPECT_STREQ(text, "12:05");
    FormatLocalTime(0, 30, 1, text, sizeof(text));
    EXPECT_STREQ(text, "12:30");
    FormatLocalTime(13, 7, 1, text, sizeof(text));
    EXPECT_STREQ(text, "1:07");
    FormatLocalTime(9, 7, 0, text, sizeof(text));
    EXPECT_STREQ(text, "09:07");
    EXPECT_EQ(ShiftLampsLit(7700.0f, 0), 0);
    EXPECT_EQ(ShiftLampsLit(7750.0f, 0), 1);
    EXPECT_EQ(ShiftLampsLit(7950.0f, 0), 2);
    EXPECT_EQ(ShiftLampsLit(9500.0f, 0), 8);
    // With the second argument set, nine lamps are lit even at 1000, far below the 7750 that gives
    // the first one.
    EXPECT_EQ(ShiftLampsLit(1000.0f, 1), 9);
}

TEST_F(DashboardTest, FuelLineAndItsLapsFigure)
{
    char line[40];
    InstrumentCar car = IdleCar(4);
    FormatFuelLine(car, line, sizeof(line));
    EXPECT_STREQ(line, "Fuel 50.0%   ");
    // A full tank would read 100.0%, one character wider, so the figure stops at 99.9 and the line
    // keeps its width.
    car.fuel = 40.0f;
    FormatFuelLine(car, line, sizeof(line));
    EXPECT_STREQ(line, "Fuel 99.9%   ");
    // Counted laps: 20 l left at 2.5 l a lap, ending at column 16.
    car.fuel = 20.0f;
    car.fuelLapCount = 2;
    car.fuelUsedInLaps = 5.0f;
    FormatFuelLine(car, line, sizeof(line));
    EXPECT_STREQ(line, "Fuel 50.0%  8.0L");
    EXPECT_EQ(std::strlen(line), 16u);
    // Laps counted before any fuel was used: no figure (not "inf").
    car.fuelUsedInLaps = 0.0f;
    FormatFuelLine(car, line, sizeof(line));
    EXPECT_STREQ(line, "Fuel 50.0%   ");
}

TEST_F(DashboardTest, GearGlyphIsClampedToTheTable)
{
    InstrumentCar car = IdleCar(4);
    car.gearIndex = 1;
    SetGearGlyph(car);
    // The cast matters where plain char is signed: '+' + 0x60 is 0x8B, above 127, and would
    // compare as a negative number. Index 200 below ends at the table's '7', which gives 0x97.
    EXPECT_EQ(static_cast<unsigned char>(GearGlyph[0]), static_cast<unsigned>('+' + 0x60));
    car.gearIndex = 200;   // from a packet
    SetGearGlyph(car);
    EXPECT_EQ(static_cast<unsigned char>(GearGlyph[0]), static_cast<unsigned>('7' + 0x60));
}

TEST_F(DashboardTest, DigitalDashShowsPitInstructionsWithTheFourthPanel)
{
    InfoDisplay = 4;
    DrawDashboard(IdleCar(4), 60.0f);
    std::string line;
    for (const DashRecord &p : prims) {
        // The second text line, y -0.24, one character a cell.
        if (p.kind == DrawnText && p.y == -0.24f) {
            line += p.text;
        }
    }
    EXPECT_EQ(line, "PitInstructions");   // the space takes a cell, no glyph
    // The local car's characters must go before the remote car draws. Each character is its own
    // text, so a single F would give the fuel line away.
    texts.clear();
    InstrumentCar remote = IdleCar(4);
    remote.remote = 1;
    DrawDashboard(remote, 60.0f);
    EXPECT_FALSE(SawText("F"));   // no fuel line
}

TEST_F(DashboardTest, DialDashFuelNeedleAndTheFrameRateOnTheBoostDial)
{
    InstrumentCar car = IdleCar(1);
    DrawDashboard(car, 250.0f);
    // The gauges are globals that keep the value of the last drawing, so each check has to follow
    // its own DrawDashboard call.
    EXPECT_FLOAT_EQ(FuelGauge.Value, 5.0f);
    EXPECT_EQ(BoostGauge.Range, 100);
    EXPECT_FLOAT_EQ(BoostGauge.Value, 100.0f);   // the frame rate, at most 100
    DrawDashboard(car, 42.0f);
    EXPECT_FLOAT_EQ(BoostGauge.Value, 42.0f);
    car.remote = 1;
    DrawDashboard(car, 42.0f);
    EXPECT_FLOAT_EQ(FuelGauge.Value, -1.0f);
    // A turbo engine shows its boost instead.
    car.engineFlags = 1;
    car.boostScale = 1.0f;
    car.boost = 0.5f;
    // With this at 0 a boost of 0.5 reads 0.5 x 14.7 = 7.35, on a dial whose range is 15 instead
    // of the frame rate's 100.
    PressureUnitBar = 0;
    DrawDashboard(car, 42.0f);
    EXPECT_EQ(BoostGauge.Range, 15);
    EXPECT_FLOAT_EQ(BoostGauge.Value, 7.35f);
}

TEST_F(DashboardTest, HudDashboardAnswersTwoForADigitalSpeed)
{
    struct Case {
        int type;
        const char *model;
        int expected;
    };
    // Types 1 and 2 answer 2 for the models taken from DigitalSpeedCars and 1 for the others here;
    // types 3 to 6 answer 2 even for ZHA.
    const Case cases[] = {{1, "ZHA", 1}, {2, "KST", 1}, {1, DigitalSpeedCars[0], 2}, {2, DigitalSpeedCars[2], 2},
                          {3, "ZHA", 2}, {4, "ZHA", 2}, {5, "ZHA", 2}, {6, "ZHA", 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        InstrumentCar car = IdleCar(c.type);
        // Replaces only the three letters; the terminating zero from IdleCar stays.
        std::memcpy(car.modelCode, c.model, 3);
        EXPECT_EQ(DrawHudDashboard(car, 1.0f), c.expected);
    }
}

TEST_F(DashboardTest, LightRecordIconsBeyondTheLightsTextsDrawTheLamp)
{
    InstrumentCar car = IdleCar(1);
    // Only lights 11 and 2 are fitted, so the zeroed records of the others must add no lamp to the
    // count.
    car.lightsFitted = (1u << 11) | (1u << 2);
    uint8_t records[DashLightCount * 4] = {};
    // A record is four bytes, so light 11 starts at 44 and these are bytes 46 and 47. Its icon 2
    // has no text and falls back to the lamp, while icon 1 of light 2 is drawn as the character
    // 0xC1.
    records[11 * 4 + 2] = 5;
    records[11 * 4 + 3] = 2;   // light 11 has only text 0
    records[2 * 4 + 2] = 5;
    records[2 * 4 + 3] = 1;
    DrawDashLights(car, records, 0, 0);
    int lamps = 0;
    for (const DashRecord &p : prims) {
        lamps += p.kind == DrawnLamp;
    }
    EXPECT_EQ(lamps, 1);
    EXPECT_TRUE(SawText("\xC1"));
}

}  // namespace
