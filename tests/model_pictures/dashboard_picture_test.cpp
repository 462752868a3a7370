// The instruments on the OpenGL device (Xvfb and Mesa's software driver),
// with the pictures taken as a user's screenshot is (SaveBackBuffer): the
// on-screen rev counter of a car at 4000 rpm, measured along its needle's
// line and at its marks, and the clock target painted by a dial and a
// digital dashboard, shown over the whole window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/settings.h"
#include "platform/file_system.h"
#include "platform/graphics_device.h"
#include "platform/timer.h"
#include "platform/window.h"
#include "render/geometry_batch.h"
#include "render/material.h"
#include "render/render_device.h"
#include "render/render_link.h"
#include "render/screen_modes.h"
#include "render/screenshot.h"
#include "render/standard_textures.h"
#include "render/state_cache.h"
#include "scene/dashboards.h"
#include "tests/model_pictures/picture_shell.h"
#include "tools/car_dashboards.h"
#include "tools/font_file.h"
#include "ui/font.h"
#include "ui/font_textures.h"
#include "ui/text_batch.h"

namespace {

constexpr int DashShotWidth = 320;
constexpr int DashShotHeight = 240;
constexpr uint32_t DashBackground = 0x304050;


struct DashShot {
    std::vector<uint32_t> rgb;   // rows from the top
    bool ok = false;
    uint32_t At(int x, int y) const { return rgb[static_cast<size_t>(y * DashShotWidth + x)]; }
    int X(float u) const { return static_cast<int>((u + 1.0f) * 0.5f * DashShotWidth); }
    int Y(float v) const { return static_cast<int>((v + 1.0f) * 0.5f * DashShotHeight); }
    template <typename Test>
    int Count(Test test) const
    {
        int n = 0;
        for (uint32_t c : rgb) {
            n += test(static_cast<int>(c >> 16 & 255), static_cast<int>(c >> 8 & 255), static_cast<int>(c & 255));
        }
        return n;
    }
    // The pixels of the box around (x, y), r across and up either side, in
    // the colour 0xRRGGBB at half its strength or more (the edges of thin
    // ink are dimmed): each channel within 40 of the colour scaled to the
    // pixel's strength.
    int CountInColour(int x, int y, int r, uint32_t colour) const
    {
        const float want[3] = {static_cast<float>(colour >> 16 & 255), static_cast<float>(colour >> 8 & 255),
                               static_cast<float>(colour & 255)};
        const float wantSquared = want[0] * want[0] + want[1] * want[1] + want[2] * want[2];
        int n = 0;
        for (int py = std::max(0, y - r); py <= std::min(DashShotHeight - 1, y + r); ++py) {
            for (int px = std::max(0, x - r); px <= std::min(DashShotWidth - 1, x + r); ++px) {
                const uint32_t c = At(px, py);
                const float got[3] = {static_cast<float>(c >> 16 & 255), static_cast<float>(c >> 8 & 255),
                                      static_cast<float>(c & 255)};
                const float strength = (got[0] * want[0] + got[1] * want[1] + got[2] * want[2]) / wantSquared;
                bool near = strength >= 0.5f;
                for (int k = 0; k < 3; ++k) {
                    near = near && std::fabs(got[k] - strength * want[k]) <= 40.0f;
                }
                n += near ? 1 : 0;
            }
        }
        return n;
    }
    // Any pixel of the 3 x 3 block around (x, y) within 40 of the colour.
    bool NearAround(int x, int y, int r, int g, int b) const
    {
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const int px = x + dx;
                const int py = y + dy;
                if (px < 0 || py < 0 || px >= DashShotWidth || py >= DashShotHeight) {
                    continue;
                }
                const uint32_t c = At(px, py);
                if (std::abs(static_cast<int>(c >> 16 & 255) - r) <= 40 &&
                    std::abs(static_cast<int>(c >> 8 & 255) - g) <= 40 && std::abs(static_cast<int>(c & 255) - b) <= 40) {
                    return true;
                }
            }
        }
        return false;
    }
};

DashShot TakeDashShot(const char *name)
{
    DashShot shot;
    PlatformMakeDirectory("data");
    PlatformMakeDirectory("data\\shots");
    const std::string windowsPath = std::string("data\\shots\\") + name;
    const std::string path = std::string("data/shots/") + name;
    if (SaveBackBuffer(windowsPath.c_str()) != 0) {
        return shot;
    }
    if (const char *keep = std::getenv("KZV_KEEP_SHOT")) {
        std::string command = "cp " + path + " " + keep + "_" + name;
        (void)std::system(command.c_str());
    }
    FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return shot;
    }
    uint8_t header[54] = {};
    if (std::fread(header, 1, sizeof(header), file) == sizeof(header) && header[0] == 'B' && header[28] == 24 &&
        (header[18] | header[19] << 8) == DashShotWidth && (header[22] | header[23] << 8) == DashShotHeight) {
        const size_t row = (static_cast<size_t>(DashShotWidth) * 3 + 3) & ~size_t{3};
        std::vector<uint8_t> bytes(row * DashShotHeight);
        if (std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size()) {
            shot.rgb.resize(DashShotWidth * DashShotHeight);
            for (int y = 0; y < DashShotHeight; ++y) {
                const uint8_t *from = &bytes[row * static_cast<size_t>(DashShotHeight - 1 - y)];
                for (int x = 0; x < DashShotWidth; ++x) {
                    shot.rgb[static_cast<size_t>(y * DashShotWidth + x)] =
                        static_cast<uint32_t>(from[x * 3 + 2]) << 16 | static_cast<uint32_t>(from[x * 3 + 1]) << 8 |
                        from[x * 3];
                }
            }
            shot.ok = true;
        }
    }
    std::fclose(file);
    return shot;
}

// A dial-dash car (model 0, type 1) or a digital one (model 15, type 4) at
// 4000 rpm and 30 m/s.
InstrumentCar DashPictureCar(int model)
{
    InstrumentCar car{};
    const std::vector<uint8_t> block = BuildDashboardBlock(model, 1, 0);
    car.dashType = static_cast<uint8_t>(DefaultDashType(model));
    std::memcpy(&car.dashFlags, block.data(), 4);
    std::memcpy(car.dashData, block.data() + 4, DashDataBytes);
    std::memcpy(car.modelCode, "ZHA", 4);
    car.gearIndex = 3;
    car.gearCount = 7;
    car.lightsFitted = 0x3ff;
    car.tcFactor = 1.0f;
    car.absFitted = 1;
    car.idleSpeed = 100.0f;
    car.maxSpeed = 800.0f;
    car.shiftSpeedA = 770.0f;
    car.shiftSpeedB = 720.0f;
    car.engineSpeed = car.engineDisplaySpeed = 4000.0f * 2.0f * 3.14159265f / 60.0f;
    car.running = 1;
    car.displaySpeed = 30.0f;
    car.fullScaleSpeed = 60.0f;
    car.fuel = 20.0f;
    car.tankSize = 40.0f;
    return car;
}

class DashboardPictureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *display = std::getenv("DISPLAY");
        if (display == nullptr || display[0] == 0) {
            GTEST_SKIP() << "no display";
        }
        picture_shell::Connect();
        ASSERT_TRUE(UseGraphicsDevice(nullptr));
        ASSERT_EQ(StartRenderer(1, -1, 0), 0);
        ASSERT_TRUE(PlatformCreateWindow(false, PlatformRect{100, 80, 100 + DashShotWidth, 80 + DashShotHeight}));
        const uint32_t start = PlatformTimeMs();
        for (PlatformEvent event; PlatformTimeMs() - start < 300;) {
            while (PlatformPollEvent(&event)) {
            }
            PlatformSleepMs(10);
        }
        picture_shell::Shell.screenWidth = DashShotWidth;
        picture_shell::Shell.screenHeight = DashShotHeight;
        ASSERT_EQ(StartGraphics(), 1);
        if (StandardMaterials.clock == nullptr) {
            LoadStandardTextures();
        }
        ASSERT_NE(StandardMaterials.clock, nullptr);
        AllocTextBatches();
        SetupDashGauges();
        savedText = ClockTextColour;
        savedNeedle = ClockNeedleColour;
        ClockTextColour = {200, 200, 200, 0};
        ClockNeedleColour = {200, 32, 32, 0};
    }
    void TearDown() override
    {
        ClockTextColour = savedText;
        ClockNeedleColour = savedNeedle;
        FreeTextBatches();
        StopGraphics();
        PlatformStopVideo();
        SetRenderShellLink(RenderShellLink{});
        ClearDisplayModeStack();
    }
    void BeginPicture()
    {
        BeginRenderScene();
        ClearFrame(0xFF000000u | DashBackground, ClearTarget | ClearZBuffer);
        SetScreenTransform(0.0f, 0.0f, 1.0f, 1.0f);
        SetRenderStateCached(RsZEnable, 0);
    }
    // Paints the car's dashboard into the clock target and shows the target
    // over the whole window.
    DashShot ShootClockTarget(const InstrumentCar &car, const char *name)
    {
        BeginRenderScene();
        DrawDashboard(car, 60.0f);
        BeginPicture();
        BeginScreenBatch(StandardMaterials.clock);
        const uint16_t a = AddScreenVertex(-1.0f, -1.0f, 0.0f, 0.0f, 0xffffffffu);
        const uint16_t b = AddScreenVertex(1.0f, -1.0f, 1.0f, 0.0f, 0xffffffffu);
        const uint16_t d = AddScreenVertex(1.0f, 1.0f, 1.0f, 1.0f, 0xffffffffu);
        const uint16_t e = AddScreenVertex(-1.0f, 1.0f, 0.0f, 1.0f, 0xffffffffu);
        AddScreenQuad(a, b, d, e);
        FlushScreenBatch();
        const DashShot shot = TakeDashShot(name);
        EndRenderScene();
        return shot;
    }
    // The queued marks and needles of text batch 0.
    void DrawQueued()
    {
        SelectTextBatch(0);
        DrawTextLayer();
        DrawTextLayerFinal();
    }

    Colour savedText{};
    Colour savedNeedle{};
};

TEST_F(DashboardPictureTest, OnScreenRevCounterNeedleAndMarks)
{
    BeginPicture();
    DrawHudDashboard(DashPictureCar(0), 1.0f);
    DrawQueued();
    const DashShot shot = TakeDashShot("dash_hud.bmp");
    EndRenderScene();
    ASSERT_TRUE(shot.ok);
    const DialGauge &rev = RevGauge;
    ASSERT_EQ(rev.Range, 9);   // 800 rad/s: 7.6 thousand rpm
    const float rx = 1.36f * rev.RadiusX;
    const float ry = 1.36f * rev.RadiusY;
    // The needle at 4000 of 9000 rpm, as long as the major marks' inner
    // radius: its projected line is in the needle colour.
    const float needleAngle = rev.StartAngle + 4.0f / 9.0f * rev.Sweep;
    int needle = 0;
    for (int i = 2; i <= 8; ++i) {
        const float t = 0.1f * static_cast<float>(i);
        needle += shot.NearAround(shot.X(rev.CentreX + t * rx * std::cos(needleAngle)),
                                  shot.Y(rev.CentreY - t * ry * std::sin(needleAngle)), 200, 32, 32);
    }
    EXPECT_GE(needle, 6);
    // Major marks (every 2nd of 18) in the text colour, red from mark 15.
    int marks = 0;
    for (int k = 0; k <= 18; k += 2) {
        const float a = rev.StartAngle + static_cast<float>(k) / 18.0f * rev.Sweep;
        const int x = shot.X(rev.CentreX + 0.96f * rx * std::cos(a));
        const int y = shot.Y(rev.CentreY - 0.96f * ry * std::sin(a));
        marks += k < 15 ? shot.NearAround(x, y, 200, 200, 200) : shot.NearAround(x, y, 200, 32, 32);
    }
    EXPECT_GE(marks, 9);
    // Half way between two marks the background shows.
    const float between = rev.StartAngle + 1.0f / 36.0f * rev.Sweep;
    EXPECT_FALSE(shot.NearAround(shot.X(rev.CentreX + 0.96f * rx * std::cos(between)),
                                 shot.Y(rev.CentreY - 0.96f * ry * std::sin(between)), 200, 200, 200));
}

TEST_F(DashboardPictureTest, DialAndDigitalDashboardsPaintTheClockTarget)
{
    struct Case {
        int model;
        int dashType;
    };
    for (const Case c : {Case{0, 1}, Case{15, 4}}) {
        SCOPED_TRACE(c.dashType);
        const InstrumentCar car = DashPictureCar(c.model);
        ASSERT_EQ(car.dashType, c.dashType);
        const DashShot shot = ShootClockTarget(car, c.dashType == 1 ? "dash_dial.bmp" : "dash_digital.bmp");
        ASSERT_TRUE(shot.ok);
        auto black = [](int r, int g, int bl) { return r < 8 && g < 8 && bl < 8; };
        EXPECT_LT(shot.Count(black), DashShotWidth * DashShotHeight * 98 / 100) << "not the plain black stand-in";
        if (c.dashType == 1) {
            // Light grey dial marks and numbers.
            auto mark = [](int r, int g, int bl) {
                return r > 90 && std::abs(r - g) < 30 && std::abs(g - bl) < 30;
            };
            EXPECT_GT(shot.Count(mark), 150);
        } else {
            // The lamps of the digital dashboard: eleven dark squares of
            // the lamp picture (the digits need the font, which this
            // device has not loaded).
            auto lamp = [](int r, int g, int bl) { return r >= 16 && r < 60 && r == g && g == bl; };
            EXPECT_GT(shot.Count(lamp), 11 * 100);
        }
    }
}

// Every warning light of a dial dashboard lit as an icon: each icon shows in
// its light's colour at its place on the clock target, where the same car
// with its lights out shows no such colour.
TEST_F(DashboardPictureTest, LitWarningLightIconsShowInTheirColoursAtTheirPlaces)
{
    ASSERT_EQ(WriteFontFile("dash_lights_run"), nullptr);
    ASSERT_EQ(InitFont("dash_lights_run/data/abc/kzv.abc"), 1);
    ASSERT_GE(BuildFontTextures(), 1);
    constexpr int Lights = 11;   // light 11 has no icon
    InstrumentCar dark = DashPictureCar(0);
    dark.lightsFitted = (1u << Lights) - 1;
    uint8_t *records = dark.dashData + DashLightRecordsAt;
    std::memset(records, 0, DashLightCount * 4);
    for (int light = 0; light < Lights; ++light) {
        uint8_t *r = records + 4 * light;
        r[0] = static_cast<uint8_t>(25 + 15 * light);
        r[1] = 185;
        r[2] = 6;
        r[3] = 1;
    }
    InstrumentCar lit = dark;
    lit.stateWord = 0x40000u;
    lit.engineDisplaySpeed = 1.1f * lit.maxSpeed;
    lit.headlights = 1;
    lit.handbrake = 1.0f;
    lit.pitLimiter = 1;
    lit.tcSwitch = 1;
    lit.indicators = 3;
    lit.flashCycle = 100;
    lit.engineSpeed = 0.1f * lit.idleSpeed;
    lit.absFitted = 0;
    ASSERT_EQ(GetDashLightFlags(lit), dark.lightsFitted);
    dark.flashCycle = 600;
    const DashShot on = ShootClockTarget(lit, "dash_lights_on.bmp");
    const DashShot off = ShootClockTarget(dark, "dash_lights_off.bmp");
    ReleaseFontTextures();
    FreeFont();
    ASSERT_TRUE(on.ok && off.ok);
    for (int light = 0; light < Lights; ++light) {
        SCOPED_TRACE(light);
        const uint8_t *r = records + 4 * light;
        const int x = on.X(r[0] * 0.01f - 1.0f);
        const int y = on.Y(r[1] * 0.01f - 1.0f);
        const int reach = on.X(r[2] * 0.01f) - on.X(0.0f);
        const uint32_t colour = DashLightColours[light] & 0xffffffu;
        EXPECT_GE(on.CountInColour(x, y, reach, colour), 8);
        EXPECT_EQ(off.CountInColour(x, y, reach, colour), 0);
    }
}

}  // namespace
