// One tyre of 24 segments drawn by the per-frame wheel draw on the OpenGL
// device (Xvfb and Mesa's software driver), seen along its axle from 1.6 m,
// with the picture taken as a user's screenshot is (SaveBackBuffer). The
// measured properties: a dark ring between the rim and the tread radius
// around an empty centre, the same outline from both windings with culling
// off, and with the normal culling exactly one winding showing the whole
// tyre (every face wound the same way).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "core/fixed_math.h"
#include "platform/file_system.h"
#include "platform/graphics_device.h"
#include "platform/timer.h"
#include "platform/window.h"
#include "render/device_resources.h"
#include "render/geometry_batch.h"
#include "render/lit_colours.h"
#include "render/render_device.h"
#include "render/render_link.h"
#include "render/render_object.h"
#include "render/screen_modes.h"
#include "render/screenshot.h"
#include "render/state_cache.h"
#include "render/texture_manager.h"
#include "render/view.h"
#include "scene/rim_models.h"
#include "scene/wheel_draw.h"
#include "tests/model_pictures/picture_shell.h"
#include "vehicle/car_object.h"
#include "vehicle/car_wheel.h"
#include "vehicle/rim_data.h"

namespace {

constexpr int WheelWidth = 128;
constexpr int WheelHeight = 128;
constexpr uint32_t WheelBackground = 0x8090A0;
constexpr int32_t WheelM = 65536;
constexpr float WheelDistance = 1.6f;



// Covered pixels (not the background) of the back buffer, rows from the top.
struct WheelCover {
    std::vector<uint8_t> set;
    std::vector<uint32_t> rgb;
    bool ok = false;
    int Count() const
    {
        int n = 0;
        for (uint8_t bit : set)
            n += bit;
        return n;
    }
    bool At(int x, int y) const { return set[static_cast<size_t>(y * WheelWidth + x)] != 0; }
};

WheelCover WheelShot()
{
    WheelCover cover;
    PlatformMakeDirectory("data");
    PlatformMakeDirectory("data\\shots");
    if (SaveBackBuffer("data\\shots\\wheel.bmp") != 0)
        return cover;
    if (const char *keep = std::getenv("KZV_KEEP_SHOT")) {
        std::error_code error;
        std::filesystem::copy_file("data/shots/wheel.bmp", keep, std::filesystem::copy_options::overwrite_existing,
                                   error);
    }
    FILE *file = std::fopen("data/shots/wheel.bmp", "rb");
    if (file == nullptr)
        return cover;
    uint8_t header[54] = {};
    if (std::fread(header, 1, sizeof(header), file) == sizeof(header) && header[0] == 'B' && header[28] == 24 &&
        (header[18] | header[19] << 8) == WheelWidth && (header[22] | header[23] << 8) == WheelHeight) {
        const size_t row = (static_cast<size_t>(WheelWidth) * 3 + 3) & ~size_t{3};
        std::vector<uint8_t> bytes(row * WheelHeight);
        if (std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size()) {
            cover.set.resize(WheelWidth * WheelHeight);
            cover.rgb.resize(WheelWidth * WheelHeight);
            for (int y = 0; y < WheelHeight; ++y) {
                const uint8_t *from = &bytes[row * static_cast<size_t>(WheelHeight - 1 - y)];
                for (int x = 0; x < WheelWidth; ++x) {
                    const uint32_t c = static_cast<uint32_t>(from[x * 3 + 2]) << 16 |
                                       static_cast<uint32_t>(from[x * 3 + 1]) << 8 | from[x * 3];
                    cover.rgb[static_cast<size_t>(y * WheelWidth + x)] = c;
                    cover.set[static_cast<size_t>(y * WheelWidth + x)] = c != WheelBackground ? 1 : 0;
                }
            }
            cover.ok = true;
        }
    }
    std::fclose(file);
    return cover;
}

class WheelPictureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *display = std::getenv("DISPLAY");
        if (display == nullptr || display[0] == 0)
            GTEST_SKIP() << "no display";
        BuildTrigTables();
        InitIdentityTransform();
        picture_shell::Connect();
        ASSERT_TRUE(UseGraphicsDevice(nullptr));
        ASSERT_EQ(StartRenderer(1, -1, 0), 0);
        ASSERT_TRUE(PlatformCreateWindow(false, PlatformRect{100, 80, 100 + WheelWidth, 80 + WheelHeight}));
        const uint32_t start = PlatformTimeMs();
        for (PlatformEvent event; PlatformTimeMs() - start < 300;) {
            while (PlatformPollEvent(&event)) {
            }
            PlatformSleepMs(10);
        }
        picture_shell::Shell.screenWidth = WheelWidth;
        picture_shell::Shell.screenHeight = WheelHeight;
        ASSERT_EQ(StartGraphics(), 1);
        ASSERT_EQ(RenderDevice.BackBufferWidth, WheelWidth);

        // The eye at the origin looking along +z; light from above and
        // behind it.
        previousView = CurrentView;
        view = ViewRecord{};
        CurrentView = &view;
        view.groundColour = {90, 90, 90, 0};
        view.skyLight[0] = view.skyLight[1] = view.skyLight[2] = 200;
        view.upView = {0, WheelM, 0};
        view.sunDirView = {0, 46341, -46341};
        for (int32_t &level : view.sunLight)
            level = 200;
        UpdateHemisphereLight();
        ViewMatrix.Set(FixIdentityMatrix, FixVector{0, 0, 0});

        // A tyre of width 0.2 and aspect 0.5 on a rim of radius 0.19.
        ClearRimProfile(rim);
        rim.tyreWidth = 0.2f;
        rim.aspect = 0.5f;
        rim.rimRadius = 0.19f;
        rim.rimWidth = 0.18f;
        ASSERT_EQ(ComputeTyreProfile(rim, 0.1f, 0), 1);
        ASSERT_EQ(BuildRimProfile(rim, nullptr, 0, 0, 0), 1);
        car.position = FixVector{0, 0, 0};
        car.vehicleClass = 1;
        wheel.inContact = 0;
        wheel.flat = 0;
        wheel.side = 1.0f;
        wheel.radius = rim.outerRadius;
    }

    void TearDown() override
    {
        CurrentView = previousView;
        StopGraphics();
        PlatformStopVideo();
        SetRenderShellLink(RenderShellLink{});
        ClearDisplayModeStack();
    }

    // The tyre seen along its axle (toward the eye), its centre on the view
    // axis; the placement turns the axes the other way round from the
    // world's (the view's axes are left-handed), as a right wheel seen from
    // outside.
    WheelCover Draw(int winding, uint32_t cull)
    {
        BeginRenderScene();
        ClearFrame(0xFF000000u | WheelBackground, ClearTarget | ClearZBuffer);
        if (SetPerspective(1.0f, 0.1f, 100.0f, 0.0f, 0.0f) != 0)
            return WheelCover{};
        SetRenderStateCached(RsLighting, 0);
        SetRenderStateCached(RsCullMode, cull);
        ResetWorldMatrix();
        ResetViewMatrix();
        const WheelPlacement sideOn = {{0.0f, 0.0f, 1.0f, 0.0f, -1.0f, 0.0f, -1.0f, 0.0f, 0.0f},
                                       {0.0f, 0.0f, WheelDistance}};
        const WheelDrawCounts counts = WheelGeometryCounts(rim, 24, 0, 0);
        BeginAuxBatch(nullptr, counts.vertices, counts.triangles);
        DrawWheelGeometry(wheel, car, sideOn, 0.0f, rim, 0, 0, 0, 24, winding, 0);
        FlushAuxBatches();
        WheelCover cover = WheelShot();
        EndRenderScene();
        SetRenderStateCached(RsCullMode, CullCcw);
        return cover;
    }

    RimData rim;
    CarObject car;
    CarWheel wheel;
    ViewRecord view{};
    ViewRecord *previousView = nullptr;
};

int CoveredInBoth(const WheelCover &a, const WheelCover &b)
{
    int n = 0;
    for (size_t i = 0; i < a.set.size(); ++i)
        n += a.set[i] && b.set[i] ? 1 : 0;
    return n;
}

TEST_F(WheelPictureTest, ARingAroundAnEmptyCentreWoundOneWay)
{
    const WheelCover both = Draw(0, CullNone);
    ASSERT_TRUE(both.ok);
    const WheelCover reversed = Draw(1, CullNone);
    ASSERT_TRUE(reversed.ok);

    // The ring: along the middle row, from the centre outwards, background
    // to the rim radius, tyre to the tread radius, background beyond.
    const int cx = WheelWidth / 2;
    const int cy = WheelHeight / 2;
    EXPECT_FALSE(both.At(cx, cy)) << "no rim or hub is drawn here: the centre shows the background";
    int inner = -1;
    int outer = -1;
    for (int x = cx; x < WheelWidth; ++x) {
        if (both.At(x, cy)) {
            inner = inner < 0 ? x - cx : inner;
            outer = x - cx;
        }
    }
    ASSERT_GT(inner, 0);
    // Perspective: the radii at the near sidewall, in pixels per metre of
    // the view width 1.0 across the window at the wheel's distance.
    const float pixelsPerMetre = WheelWidth / (1.0f * (WheelDistance - rim.tyreWidth / 2));
    EXPECT_NEAR(outer, rim.outerRadius * pixelsPerMetre, 3.0f);
    // The tyre's inner edge is the rim flange, a little above the rim radius.
    EXPECT_NEAR(static_cast<float>(inner) / static_cast<float>(outer), rim.rimRadius / rim.outerRadius, 0.1f);
    // Round: the same extent up, down and to the left.
    for (const int dir : {0, 1, 2}) {
        int reach = 0;
        for (int d = 0; d < WheelWidth / 2; ++d) {
            const int x = dir == 2 ? cx - d : cx;
            const int y = dir == 0 ? cy - d : dir == 1 ? cy + d : cy;
            if (x >= 0 && y >= 0 && y < WheelHeight && both.At(x, y))
                reach = d;
        }
        EXPECT_NEAR(reach, outer, 2) << "direction " << dir;
    }
    // The tyre is dark (its colour is 32, 32, 32 before the light).
    const uint32_t tyre = both.rgb[static_cast<size_t>(cy * WheelWidth + cx + (inner + outer) / 2)];
    EXPECT_LT(((tyre >> 16) & 255) + ((tyre >> 8) & 255) + (tyre & 255), 3u * 110u);

    // Either winding, culling off: the same outline.
    const int area = both.Count();
    EXPECT_GT(area, 800);
    EXPECT_GT(CoveredInBoth(both, reversed), area * 98 / 100);
    EXPECT_GT(reversed.Count(), area * 98 / 100);

    // The normal culling: one winding keeps the whole tyre, the other
    // nearly nothing. Faces wound against the rest would show in both. For
    // this placement (a right wheel seen from outside) it is winding 1.
    const WheelCover normal = Draw(0, CullCcw);
    const WheelCover flipped = Draw(1, CullCcw);
    ASSERT_TRUE(normal.ok && flipped.ok);
    const WheelCover &kept = normal.Count() > flipped.Count() ? normal : flipped;
    const WheelCover &culled = normal.Count() > flipped.Count() ? flipped : normal;
    EXPECT_GT(CoveredInBoth(kept, both), area * 95 / 100) << kept.Count() << " of " << area;
    EXPECT_LT(culled.Count(), area * 5 / 100) << culled.Count() << " of " << area;
    EXPECT_EQ(&kept, &flipped);
    // The kept picture, for a look: data/shots/wheel.bmp.
    Draw(kept.ok && &kept == &flipped ? 1 : 0, CullCcw);
}

}  // namespace
