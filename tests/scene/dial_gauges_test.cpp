/*
 * Checks the dials, pedal bars and steering indicator by reading back the primitives they hand to
 * the instrument sink. The fixture points a file-level pointer at its own list and installs a
 * plain function as the sink, so what a test draws lands in that list as copies, in drawing order.
 * Tests then count records by kind or read corners and colours by index, which makes the drawing
 * order part of what they check. Set-up also fixes the two dial colours that the expected
 * constants are worked out from, and tear-down restores them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/shell_globals.h"
#include "scene/dial_gauges.h"
#include "scene/hud.h"
#include "tests/recording_scene.h"

// The dial, the steering indicator and the pedal bars, seen through the
// instruments' sink on the recording device.
namespace {

// Holds the text as its own string, so a record does not depend on the sink's pointer staying
// valid after the call.
struct DrawnRecord {
    int kind;
    std::string text;
    float x[4];
    float y[4];
    uint32_t colour;
};

// The sink is a plain function without a context argument, so it finds the running test's list
// through this pointer. It is set just between SetUp and TearDown, and RecordGauge does not check
// it for null.
std::vector<DrawnRecord> *GaugeRecords = nullptr;

void RecordGauge(const InstrumentPrimitive &p)
{
    // Primitives without text pass null, which std::string must not be built from, so they are
    // stored with an empty string.
    DrawnRecord r{p.kind, p.text != nullptr ? p.text : "", {}, {}, p.colour};
    for (int i = 0; i < 4; ++i) {
        r.x[i] = p.x[i];
        r.y[i] = p.y[i];
    }
    GaugeRecords->push_back(r);
}

class DialGaugeTest : public RecordingSceneTest {
protected:
    void SetUp() override
    {
        RecordingSceneTest::SetUp();
        GaugeRecords = &records;
        SetInstrumentSink(RecordGauge);
        savedText = ClockTextColour;
        savedNeedle = ClockNeedleColour;
        // 200 is 0xc8 and 32 is 0x20, so the needle colour turns up below as 0xffc82020 and, once
        // halved, as 0x641010.
        ClockTextColour = {200, 200, 200, 0};
        ClockNeedleColour = {200, 32, 32, 0};
    }
    void TearDown() override
    {
        DiscardPendingGaugeCaps();
        // The sink is removed before the list pointer is cleared, so RecordGauge cannot be reached
        // while GaugeRecords is null.
        SetInstrumentSink(nullptr);
        GaugeRecords = nullptr;
        ClockTextColour = savedText;
        ClockNeedleColour = savedNeedle;
        RecordingSceneTest::TearDown();
    }
    // Keeps the drawing order, so comparing with a list of labels checks their sequence as well as
    // their wording.
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> out;
        for (const DrawnRecord &r : records) {
            if (r.kind == DrawnText) {
                out.push_back(r.text);
            }
        }
        return out;
    }
    int Count(int kind) const
    {
        int n = 0;
        for (const DrawnRecord &r : records) {
            n += r.kind == kind;
        }
        return n;
    }
    // Zero sits at 1.25 pi, 225 degrees, and the full range sweeps -270 degrees to end at -45.
    // Style and Value are written after Init so that they hold whatever Init puts there.
    DialGauge Gauge(int range, int step, int style, float value)
    {
        DialGauge g;
        g.Init(range, step, nullptr, 3.14159265f * 1.25f, -3.14159265f * 1.5f);
        g.Style = static_cast<uint8_t>(style);
        g.Value = value;
        return g;
    }

    std::vector<DrawnRecord> records;
    Colour savedText{};
    Colour savedNeedle{};
};

TEST_F(DialGaugeTest, NumberLabelsFollowTheStyle)
{
    struct Case {
        int range, step, style;
        std::vector<std::string> labels;
    };
    // The gap between labels depends on range and style: style 1 labels every 4th mark at range 44
    // but every 8th at 48. Style 4 prints a tenth of the mark number, so mark 4 reads 0.4, and in
    // style 6 mark 10 reads 1.
    const Case cases[] = {
        {44, 1, 1, {"0", "4", "8", "12", "16", "20", "24", "28", "32", "36", "40", "44"}},
        {48, 1, 1, {"0", "8", "16", "24", "32", "40", "48"}},      // 45 marks or more: every 8th
        {20, 1, 4, {"0.0", "0.4", "0.8", "1.2", "1.6", "2.0"}},
        {4, 1, 2, {"0", "1", "2", "3", "4"}},                      // whole steps
        {2, 1, 3, {"0", "1", "2"}},
        {12, 1, 5, {"3", "6", "9", "12"}},                         // the clock skips mark 0
        {10, 1, 6, {"0", "1"}},
        {8, 1, 7, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.style);
        records.clear();
        DialGauge g = Gauge(c.range, c.step, c.style, 0.0f);
        g.Draw(2.0f, 1.0f, 0, 0xff000000u, 0);
        EXPECT_EQ(Texts(), c.labels);
    }
}

TEST_F(DialGaugeTest, MarksPerStepAndTheRedZoneScaleInStylesTwoAndThree)
{
    struct Case {
        int style;
        int marks;   // quads without the needle
    };
    // Range 10, step 1: n = 10, doubled in style 2, times 5 in style 3;
    // n + 1 marks, but n in the clock's style.
    const Case cases[] = {{1, 11}, {2, 21}, {3, 51}, {5, 10}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.style);
        records.clear();
        // The value -1 hides the needle, leaving just the marks as quads. The clock's style still
        // draws two hands at this value, so they are added to its count.
        DialGauge g = Gauge(10, 1, c.style, -1.0f);
        g.Draw(2.0f, 1.0f, 0, 0xff000000u, 0);
        const int hands = c.style == 5 ? 2 : 0;
        EXPECT_EQ(Count(DrawnQuad), c.marks + hands);
    }
    // Style 3 scales RedFrom in the record on every call (truncated).
    DialGauge g = Gauge(10, 1, 3, -1.0f);
    g.RedFrom = 3;
    g.Draw(2.0f, 1.0f, 0, 0xff000000u, 0);
    // Both results fit a factor of 2.5 with the fraction dropped: 3 * 2.5 = 7.5 gives 7, then 7 *
    // 2.5 = 17.5 gives 17.
    EXPECT_EQ(g.RedFrom, 7);
    g.Draw(2.0f, 1.0f, 0, 0xff000000u, 0);
    EXPECT_EQ(g.RedFrom, 17);
    // Style 2: marks from RedFrom on are red.
    records.clear();
    // Range 5 doubled gives marks 0 to 10. The needle has to be hidden here, because it is drawn
    // in the same red and would be counted as a fourth mark.
    DialGauge r = Gauge(5, 1, 2, -1.0f);
    r.RedFrom = 8;
    r.Draw(2.0f, 1.0f, 0, 0xff000000u, 0);
    int red = 0;
    for (const DrawnRecord &q : records) {
        red += q.kind == DrawnQuad && q.colour == 0xffc82020u;
    }
    EXPECT_EQ(red, 3);   // marks 8, 9, 10
}

TEST_F(DialGaugeTest, NeedleAngleFollowsTheValueAndMinusOneHidesIt)
{
    DialGauge g = Gauge(10, 1, 1, -1.0f);
    g.Draw(2.0f, 1.0f, 0, 0xff000000u, 0);
    EXPECT_EQ(Count(DrawnQuad), 11);
    records.clear();
    g.Value = 5.0f;   // half way: start 225 degrees, sweep -270: 90 degrees, straight up
    g.Draw(2.0f, 1.0f, 0, 0xff000000u, 0);
    ASSERT_EQ(Count(DrawnQuad), 12);
    // The needle is drawn after the marks and labels, so it is the last record.
    const DrawnRecord &needle = records.back();
    EXPECT_EQ(needle.colour, 0xffc82020u);
    // Corners 1 and 2 are the two at the tip, and their mean is the tip's centre. Screen y grows
    // downwards, so a needle pointing up has a negative y.
    const float tipX = (needle.x[1] + needle.x[2]) * 0.5f;
    const float tipY = (needle.y[1] + needle.y[2]) * 0.5f;
    EXPECT_NEAR(tipX, 0.0f, 1e-4f);
    EXPECT_LT(tipY, -0.1f);
}

TEST_F(DialGaugeTest, HalveHalvesEveryColourAndTheCapIsGrey)
{
    DialGauge g = Gauge(10, 1, 2, 4.0f);
    // Style 2 doubles range 10 to marks 0 to 20, so marks 15 to 20 are red and both halved colours
    // occur in the loop below.
    g.RedFrom = 15;
    g.Draw(2.0f, 1.0f, 1, 0xff000000u, 1);
    ASSERT_EQ(Count(DrawnCap), 1);
    for (const DrawnRecord &r : records) {
        if (r.kind == DrawnCap) {
            EXPECT_EQ(r.colour, 0xff808080u);
        } else {
            const uint32_t rgb = r.colour & 0xffffffu;
            EXPECT_TRUE(rgb == 0x646464u || rgb == 0x641010u) << std::hex << r.colour;
        }
    }
}

TEST_F(DialGaugeTest, AZeroStepOrARangeBelowTheStepDrawsNothing)
{
    // The number of marks comes from range over step: 10 over 0 has no value, and 3 over 5
    // truncates to 0 steps.
    DialGauge zero = Gauge(10, 0, 1, 5.0f);
    zero.Draw(2.0f, 1.0f, 0, 0xff000000u, 1);
    DialGauge small = Gauge(3, 5, 1, 1.0f);
    small.Draw(2.0f, 1.0f, 0, 0xff000000u, 1);
    EXPECT_TRUE(records.empty());
}

TEST_F(DialGaugeTest, PedalBarsTakeTheirPlaceColourAndTheStripAtExactlyFull)
{
    // The levels are passed as handbrake, clutch, brake, throttle but drawn in the reverse order,
    // leftwards from x = 1.0 with their feet at y = 0.9. A full bar is 0.15 high, so the clutch at
    // 0.5 ends at 0.9 - 0.075. The brake at 0.999 shows that a bar just short of full gets no
    // strip.
    DrawPedalBars(0.25f, 0.5f, 0.999f, 1.0f, 1.0f, 0.9f);
    // Throttle (full: bar and strip), brake, clutch, handbrake.
    ASSERT_EQ(Count(DrawnShade), 5);
    struct Bar {
        float x0, x1, top;
        uint32_t colour;
    };
    const Bar bars[] = {{0.98f, 1.0f, 0.9f - 0.15f, 0xffa0ffa0u},
                        {0.96f, 0.98f, 0.9f - 0.15f * 0.999f, 0xfffa8c78u},
                        {0.94f, 0.96f, 0.9f - 0.075f, 0xffa0a0ffu},
                        {0.92f, 0.94f, 0.9f - 0.0375f, 0xff949494u}};
    // Counted apart from i because the strip takes record 1 without being a bar, so record 2 is
    // bar 1.
    int bar = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        const DrawnRecord &r = records[i];
        if (r.colour == 0xffffffffu) {
            // The strip over the full throttle bar.
            EXPECT_EQ(i, 1u);
            EXPECT_NEAR(r.y[0], 0.9f - 0.15f, 1e-6f);
            EXPECT_NEAR(r.y[1], 0.9f - 0.144f, 1e-6f);
            continue;
        }
        SCOPED_TRACE(bar);
        EXPECT_NEAR(r.x[0], bars[bar].x0, 1e-6f);
        EXPECT_NEAR(r.x[1], bars[bar].x1, 1e-6f);
        EXPECT_NEAR(r.y[0], bars[bar].top, 1e-6f);
        EXPECT_NEAR(r.y[1], 0.9f, 1e-6f);
        EXPECT_EQ(r.colour, bars[bar].colour);
        ++bar;
    }
}

TEST_F(DialGaugeTest, PedalBarsScaleAsOneBlock)
{
    // The first-run controls page draws the block at 0.75: bars 0.015 wide,
    // a full bar 0.1125 high with its strip scaled too.
    DrawPedalBars(0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.9f, 0.75f);
    // The three pedals at zero still give a record each, which with the full bar and its strip
    // makes five.
    ASSERT_EQ(Count(DrawnShade), 5);
    EXPECT_NEAR(records[0].x[0], 0.985f, 1e-6f);
    EXPECT_NEAR(records[0].y[0], 0.9f - 0.1125f, 1e-6f);
    EXPECT_NEAR(records[1].y[1], 0.9f - 0.108f, 1e-6f);
    // Record 4 is the fourth bar. Three bars of 0.015 lie to its right, so its right edge is 1.0 -
    // 0.045 = 0.955.
    EXPECT_NEAR(records[4].x[0], 0.94f, 1e-6f);
    EXPECT_NEAR(records[4].x[1], 0.955f, 1e-6f);
}

TEST_F(DialGaugeTest, SteeringIndicatorBandAndNeedles)
{
    InitRoundGauge();
    const RoundGaugeState gauge = {0.0f, 0.7853982f, 0.7853982f};   // asked 0, wheels at full scale
    DrawRoundGauge(gauge, 0.9f);
    // Twenty segments of the band come first, then the wheels' needle as record 20 and the asked
    // angle's as record 21.
    ASSERT_EQ(Count(DrawnBand), 22);
    // The band's top edge passes through (0, y - 0.19) at its middle.
    const DrawnRecord &middle = records[10];
    EXPECT_NEAR(middle.x[1], 0.0f, 1e-5f);
    EXPECT_NEAR(middle.y[1], 0.9f - 0.19f, 1e-5f);
    // Wheels at full scale (black, drawn first): at the band's left end.
    const DrawnRecord &wheels = records[20];
    EXPECT_EQ(wheels.colour & 0xffffffu, 0u);
    // Full scale maps to RoundGaugeHalfAngle on a circle of radius 1.1, and a positive steering
    // angle goes to the left, hence the minus sign.
    const float endX = 1.1f * std::sin(-RoundGaugeHalfAngle);
    EXPECT_NEAR((wheels.x[1] + wheels.x[2]) * 0.5f, endX, 1e-4f);
    EXPECT_LT(endX, 0.0f);
    // The asked angle 0 sits at the top, in the needle colour.
    const DrawnRecord &asked = records[21];
    EXPECT_EQ(asked.colour, 0xffc82020u);
    EXPECT_NEAR((asked.x[1] + asked.x[2]) * 0.5f, 0.0f, 1e-4f);
}

}  // namespace
