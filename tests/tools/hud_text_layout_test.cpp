// The head-up display's small texts drawn with the generated font: each text
// keeps its own place, clear of its neighbours and of the bars it labels.
// The boxes measured are the queued glyph quads and the screen quads of the
// bars, on the recording device.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/main_window.h"
#include "render/geometry_batch.h"
#include "scene/dial_gauges.h"
#include "scene/tyre_readouts.h"
#include "tests/recording_scene.h"
#include "tools/font_file.h"
#include "ui/font.h"
#include "ui/interface_draw.h"
#include "ui/text_batch.h"
#include "vehicle/car_object.h"
#include "vehicle/car_wheel.h"

namespace {

constexpr const char *LayoutRunFolder = "hud_text_layout_run";

struct Box {
    float x0, y0, x1, y1;
};

bool Overlap(const Box &a, const Box &b)
{
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

std::string Describe(const Box &b)
{
    return "(" + std::to_string(b.x0) + ", " + std::to_string(b.y0) + ") - (" + std::to_string(b.x1) + ", " +
           std::to_string(b.y1) + ")";
}

class HudTextLayoutTest : public RecordingSceneTest {
protected:
    static void SetUpTestSuite()
    {
        writeError = WriteFontFile(LayoutRunFolder);
        loaded = writeError == nullptr &&
                 InitFont((std::string(LayoutRunFolder) + "/data/abc/kzv.abc").c_str()) == 1;
    }
    static void TearDownTestSuite() { FreeFont(); }

    void SetUp() override
    {
        ASSERT_EQ(writeError, nullptr) << writeError;
        ASSERT_TRUE(loaded);
        RecordingSceneTest::SetUp();
        SetScreenTransform(0.0f, 0.0f, 1.0f, 1.0f);
        TextWidthScale = 1.0f;
        WidthOverHeight = 800.0f / 600.0f;
        SelectTextBatch(0);
        TextBatches[0].count = 0;
        // A car of two front wheels with double wishbones, one each side.
        car.wheelCount = 2;
        car.wheels = wheels;
        RimData &axle = car.axles[1];
        axle.outerRadius = 0.3f;
        axle.rimRadius = 0.2f;
        axle.tyreWidth = 0.2f;
        axle.treadSectionArea = 0.001f;
        for (int i = 0; i < 2; ++i) {
            CarWheel &w = wheels[i];
            w.side = i == 0 ? -1.0f : 1.0f;
            w.axleIndex = 1;
            w.suspensionType = 4;
            w.maxTravel = 0.2f;
            w.compression = 0.1f;
        }
    }
    void TearDown() override
    {
        car.wheels = nullptr;
        TextBatches[0].count = 0;
        RecordingSceneTest::TearDown();
    }

    // Every zone of every segment at `celsius`.
    void SetZoneTemperatures(float celsius)
    {
        for (CarWheel &w : wheels) {
            for (TreadSegment &segment : w.tread) {
                for (TreadSection &section : segment.sections) {
                    section.thickness = 0.009f;
                    section.bulkHeat = (celsius + 273.15f) * 0.001f * 0.009f * 2000.0f * 910.0f;
                }
            }
        }
    }

    // The queued texts of one colour, split into runs of the given lengths
    // (in drawing order), each as the box of its glyph quads.
    static std::vector<Box> TextBoxes(uint32_t colour, const std::vector<int> &lengths)
    {
        std::vector<Box> glyphs;
        for (int i = 0; i < TextBatches[0].count; ++i) {
            const GlyphQuad &q = TextBatches[0].quads[i];
            if (q.topColour == colour) {
                // The quad is the glyph's whole cell, 9 units high; capitals
                // and figures fill it from the baseline at 1.82 units up to
                // 7.46 units.
                const float unit = (q.y1 - q.y0) / 9.0f;
                glyphs.push_back({q.x0, q.y0 + 1.54f * unit, q.x1, q.y1 - 1.82f * unit});
            }
        }
        std::vector<Box> out;
        size_t next = 0;
        for (size_t run = 0; next < glyphs.size(); ++run) {
            const int length = lengths[run % lengths.size()];
            Box box = glyphs[next];
            for (int k = 1; k < length && next + k < glyphs.size(); ++k) {
                const Box &g = glyphs[next + k];
                box = {std::min(box.x0, g.x0), std::min(box.y0, g.y0), std::max(box.x1, g.x1), std::max(box.y1, g.y1)};
            }
            out.push_back(box);
            next += static_cast<size_t>(length);
        }
        return out;
    }

    // The screen quads drawn in one of the colours, in screen units.
    std::vector<Box> ScreenQuads(const std::vector<uint32_t> &colours) const
    {
        std::vector<Box> out;
        uint32_t stream = 0;
        for (const DeviceCall &call : Device.calls) {
            if (call.name == "SetStreamSource") {
                stream = call.args[0];
                continue;
            }
            if (call.name != "DrawIndexedTriangles") {
                continue;
            }
            const std::vector<uint8_t> bytes = Device.BufferBytes(stream);
            std::vector<ScreenVertex> v(std::min<size_t>(call.args[1], bytes.size() / sizeof(ScreenVertex)));
            std::memcpy(v.data(), bytes.data(), v.size() * sizeof(ScreenVertex));
            for (size_t i = 0; i + 3 < v.size(); i += 4) {
                if (std::find(colours.begin(), colours.end(), v[i].colour) == colours.end()) {
                    continue;
                }
                Box b{2.0f, 2.0f, -2.0f, -2.0f};
                for (size_t k = i; k < i + 4; ++k) {
                    const float x = v[k].x / 400.0f - 1.0f;
                    const float y = v[k].y / 300.0f - 1.0f;
                    b = {std::min(b.x0, x), std::min(b.y0, y), std::max(b.x1, x), std::max(b.y1, y)};
                }
                out.push_back(b);
            }
        }
        return out;
    }

    CarWheel wheels[2] = {};
    CarObject car;
    static const char *writeError;
    static bool loaded;
};

const char *HudTextLayoutTest::writeError = nullptr;
bool HudTextLayoutTest::loaded = false;

TEST_F(HudTextLayoutTest, ZoneTemperaturesStayOverTheirOwnBarsWithRoomBetween)
{
    // Three-figure temperatures are the widest the read-out shows.
    for (const float celsius : {30.0f, 100.0f}) {
        SCOPED_TRACE(celsius);
        SetZoneTemperatures(celsius);
        TextBatches[0].count = 0;
        for (int i = 0; i < 2; ++i) {
            DrawWheelInfoValues(0.9f, car, i, 0, 0);
        }
        const int digits = celsius >= 100.0f ? 3 : 2;
        const std::vector<Box> numbers = TextBoxes(0xffffffffu, {digits});
        ASSERT_EQ(numbers.size(), 6u);
        for (size_t a = 0; a < numbers.size(); ++a) {
            for (size_t b = a + 1; b < numbers.size(); ++b) {
                EXPECT_FALSE(Overlap(numbers[a], numbers[b]))
                    << "numbers " << a << " and " << b << ": " << Describe(numbers[a]) << " " << Describe(numbers[b]);
            }
        }
        // Each number lies within the width of its bar (0.032 from the block's
        // centre less 0.048).
        for (size_t n = 0; n < numbers.size(); ++n) {
            float cx = 0.0f;
            float cy = 0.0f;
            WheelBlockCentre(wheels[n / 3], 0.9f, 0, 0, &cx, &cy);
            const float left = cx - 0.048f + static_cast<float>(n % 3) * 0.031992f;
            EXPECT_GE(numbers[n].x0, left - 1e-4f) << n;
            EXPECT_LE(numbers[n].x1, left + 0.031992f + 1e-4f) << n;
        }
    }
}

TEST_F(HudTextLayoutTest, SuspensionLabelsLieBesideTheBarsAndApartFromEachOther)
{
    // The bars of both wheels (the device's buffer is reused by each draw).
    std::vector<Box> bars;
    for (int i = 0; i < 2; ++i) {
        Device.ClearLog();
        DrawWheelInfoBlocks(0.9f, car, i, 0, 0);
        const std::vector<Box> drawn = ScreenQuads({0xff808080u, 0xffff8000u, 0xffffff00u, 0xffff0000u});
        bars.insert(bars.end(), drawn.begin(), drawn.end());
    }
    ASSERT_GE(bars.size(), 10u);
    // "S", "TOE", "LWR", "UPR" for each wheel, in the labels' colour.
    const std::vector<Box> labels = TextBoxes(0xffe0e0e0u, {1, 3, 3, 3});
    ASSERT_EQ(labels.size(), 8u);
    for (size_t a = 0; a < labels.size(); ++a) {
        for (const Box &bar : bars) {
            EXPECT_FALSE(Overlap(labels[a], bar)) << "label " << a << " " << Describe(labels[a]) << " over bar "
                                                  << Describe(bar);
        }
        for (size_t b = a + 1; b < labels.size(); ++b) {
            EXPECT_FALSE(Overlap(labels[a], labels[b]))
                << "labels " << a << " and " << b << ": " << Describe(labels[a]) << " " << Describe(labels[b]);
        }
        // Each label stays inside its wheel's block, 0.24 wide.
        float cx = 0.0f;
        float cy = 0.0f;
        WheelBlockCentre(wheels[a / 4], 0.9f, 0, 0, &cx, &cy);
        EXPECT_GE(labels[a].x0, cx - 0.12f) << a;
        EXPECT_LE(labels[a].x1, cx + 0.12f) << a;
    }
}

TEST_F(HudTextLayoutTest, SpeedometerNumbersOfEveryScaleStandApart)
{
    // The chase view's speedometer: 0.11 radii, numbers every 20 units up to
    // the car's full-scale speed, in mph and in km/h.
    for (const int range : {130, 160, 220, 250, 320}) {
        SCOPED_TRACE(range);
        TextBatches[0].count = 0;
        DialGauge gauge{};
        gauge.Init(range, 5, nullptr, 3.14159265f * -0.667f, 3.14159265f * -1.333f);
        gauge.CentreX = 0.19f;
        gauge.CentreY = 0.65f;
        gauge.RadiusX = 0.11f;
        gauge.RadiusY = 0.11f;
        gauge.Style = 1;
        gauge.Value = -1.0f;
        gauge.Draw(2.0f, 1.0f, 0, 0xff000000u, 0);
        const int every = range / 5 >= 45 ? 40 : 20;
        std::vector<int> lengths;
        for (int v = 0; v <= range; v += every) {
            lengths.push_back(static_cast<int>(std::to_string(v).size()));
        }
        // Only the numbers are glyph quads; all share the scale colour.
        const uint32_t colour = TextBatches[0].count > 0 ? TextBatches[0].quads[0].topColour : 0;
        const std::vector<Box> numbers = TextBoxes(colour, lengths);
        ASSERT_EQ(numbers.size(), lengths.size());
        for (size_t a = 0; a + 1 < numbers.size(); ++a) {
            EXPECT_FALSE(Overlap(numbers[a], numbers[a + 1]))
                << a * every << " and " << (a + 1) * every << ": " << Describe(numbers[a]) << " "
                << Describe(numbers[a + 1]);
        }
    }
}

}  // namespace
