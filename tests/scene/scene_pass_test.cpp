#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/fixed_math.h"
#include "core/settings.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "render/material.h"
#include "render/render_device.h"
#include "render/shadow_casters.h"
#include "render/shadow_textures.h"
#include "render/texture_manager.h"
#include "render/view.h"
#include "scene/cockpit_view.h"
#include "scene/scene_pass.h"
#include "scene/view_geometry.h"
#include "tests/recording_scene.h"
#include "ui/message_lines.h"
#include "vehicle/car_object.h"
#include "world/path.h"
#include "world/world.h"

namespace {

// The node window: (K nodes, car at node i, f the view's forward row
// against the node's direction, s the sine of the half angle, window n).
TEST(ScenePassNodeWindow, AheadBehindBothWaysAndShortPaths)
{
    struct Case {
        int k, i;
        float f, s;
        int n;
        int first, last;
    };
    const Case cases[] = {
        // Looking along the path: from i, reaching n + 1 ahead.
        {100, 10, 0.9f, 0.5f, 36, 10, 47},
        // Looking back: ending at i + 1, starting n behind.
        {100, 10, -0.9f, 0.5f, 36, 74, 11},
        // Sideways: both ways.
        {100, 10, 0.0f, 0.5f, 36, 74, 47},
        // Wrapping at the path's end.
        {100, 90, 0.9f, 0.5f, 36, 90, 27},
        // The mirror's 18 nodes.
        {100, 10, -0.9f, 0.5f, 18, 92, 11},
        // Other views: f 0, s 1: both ways.
        {100, 50, 0.0f, 1.0f, 36, 14, 87},
        // A path no longer than the window: the whole path (0..0), never a
        // node before the array.
        {20, 3, 0.0f, 0.5f, 36, 0, 0},
        {36, 3, -0.9f, 0.5f, 36, 0, 0},
        {37, 3, 0.0f, 0.5f, 36, 4, 3},
        // No node.
        {100, -1, 0.9f, 0.5f, 36, 0, 0},
    };
    for (const Case &c : cases) {
        int first = -7;
        int last = -7;
        ComputeSceneNodeWindow(c.k, c.i, c.f, c.s, c.n, &first, &last);
        EXPECT_EQ(first, c.first) << c.k << " " << c.i << " " << c.f;
        EXPECT_EQ(last, c.last) << c.k << " " << c.i << " " << c.f;
        EXPECT_TRUE(first >= 0 && (c.k <= 0 || first < c.k));
        EXPECT_TRUE(last >= 0 && (c.k <= 0 || last < c.k));
    }
}

// A race of `count` cars on the recording device, the eye at the origin;
// car k stands k + 1 metres away along x with both shadow flags set.
class ShadowSelectionTest : public RecordingSceneTest {
protected:
    void SetUp() override
    {
        RecordingSceneTest::SetUp();
        BuildTrigTables();
        InitViewRecord(&MainView, FixVector{0, 0, 0}, FixVector{0, -65536, 0}, 2 * 65536, FixVector{0, 30000, 58000});
        BuildViewMatrix();
        race = std::make_unique<RaceObject>();
        savedRace = RaceObjectPtr;
        RaceObjectPtr = race.get();
        savedShadowMode = ShadowMode;
        ShadowMode = 1;
        ReleaseShadowTextures();
    }
    void TearDown() override
    {
        RaceObjectPtr = savedRace;
        ShadowMode = savedShadowMode;
        ReleaseShadowTextures();
        for (CarObject *car : cars) {
            delete car;
        }
        RecordingSceneTest::TearDown();
    }
    void MakeCars(int count, int sun, int light)
    {
        race->slotCount = count;
        for (int k = 0; k < count; ++k) {
            CarObject *car = new CarObject();
            car->position = {(k + 1) * 65536, 0, 0};
            car->sunShadow = static_cast<uint8_t>(sun);
            car->lightShadow = static_cast<uint8_t>(light);
            cars.push_back(car);
            race->slots[k].car = car;
        }
    }
    // The car of caster `index`: by its light kind and... the casters carry
    // no car, so the tests read the kinds and cells in order.
    static int Kind(int index) { return ShadowCasters[index].lightDirection[2] == -1.0f ? 1 : 0; }

    std::unique_ptr<RaceObject> race;
    RaceObject *savedRace = nullptr;
    int savedShadowMode = 0;
    std::vector<CarObject *> cars;
    GameSession session;
};

// At most 32 shadows: the 16th car (counting from 0) has the 32nd shadow as
// its sun shadow and loses its light shadow; sun casters come first.
TEST_F(ShadowSelectionTest, AtMost32ShadowsSunFirst)
{
    MakeCars(MaxRaceSlots, 1, 1);
    cars[0]->lightShadow = 0;   // car 0: sun only; car k: sun 2k, light 2k + 1
    int sun = 0;
    const int count = SelectShadowCasters(&session, &sun, 0);
    EXPECT_EQ(count, 32);
    EXPECT_EQ(sun, 17);   // cars 0..16
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(Kind(i), i < sun ? 0 : 1) << i;
    }
    EXPECT_EQ(ActiveShadowCasterCount, 32);
}

// High detail only for the first four sun casters under "Shadow Mode " 2
// without a mirror target; the viewed car is left out of the mirror's.
TEST_F(ShadowSelectionTest, HighDetailAndTheMirror)
{
    MakeCars(6, 1, 0);
    session.viewedCar = cars[0];
    struct Case {
        int mode, mirror;
        int count;
        int large;   // casters with a large cell
    };
    const Case cases[] = {{2, 0, 6, 4}, {1, 0, 6, 0}, {2, 1, 5, 0}};
    for (const Case &c : cases) {
        ShadowMode = c.mode;
        int sun = 0;
        const int count = SelectShadowCasters(&session, &sun, c.mirror);
        EXPECT_EQ(count, c.count) << c.mode << " " << c.mirror;
        int large = 0;
        for (int i = 0; i < count; ++i) {
            large += ShadowCasters[i].cellKind == 0 ? 1 : 0;
        }
        EXPECT_EQ(large, c.large) << c.mode << " " << c.mirror;
    }
    session.viewedCar = nullptr;
}

// With a mirror target the render goes back to it: a scene open, the
// viewport as before.
TEST_F(ShadowSelectionTest, MirrorTargetSelectedAgainAfterTheShadows)
{
    MakeCars(3, 1, 1);
    TextureRecord *mirror = nullptr;
    ASSERT_EQ(CreateTexture("MIRRORTEST", 512, 512, ShadowTextureFormat, &mirror, 1, 1, 1, 0), 0);
    ASSERT_NE(mirror, nullptr);
    ASSERT_EQ(BeginRenderToTexture(mirror, 1), 1);
    BeginRenderScene();
    SetViewportRect(0, 128, 512, 256);
    ScenePass.mirrorTexture = mirror;
    int sun = 0;
    EXPECT_EQ(SelectShadowCasters(&session, &sun, 1), 6);
    // A texture's surface again, not the back buffer.
    EXPECT_NE(RenderDevice.CurrentRenderTarget, 0u);
    const std::vector<std::string> names = Device.CallNames(false);
    const auto lastOf = [&](const char *name) {
        const auto at = std::find(names.rbegin(), names.rend(), name);
        return at == names.rend() ? -1 : static_cast<int>(names.rend() - at);
    };
    EXPECT_GT(lastOf("BeginScene"), lastOf("EndScene"));
    EXPECT_GT(lastOf("BeginScene"), lastOf("SetRenderTarget"));
    EXPECT_GT(lastOf("SetRenderTarget"), 0);
    EXPECT_EQ(RenderDevice.Viewport.y, 128);
    EXPECT_EQ(RenderDevice.Viewport.height, 256);
    EXPECT_EQ(RenderDevice.InScene, 1);
    EndRenderToTexture();
    ScenePass.mirrorTexture = nullptr;
    DeleteTexture(mirror);
}

// Driving-view segments on a three-screen layout: one window and pass per
// segment, the near scale at least 2, everything restored afterwards.
TEST_F(ShadowSelectionTest, DrivingViewSegmentsRestoreTheirState)
{
    struct Segments {
        ViewSegment segments[MaxViewSegments];
        int count;
    } saved{};
    std::copy(ViewSegments, ViewSegments + MaxViewSegments, saved.segments);
    saved.count = ViewSegmentCount;
    ViewSegmentCount = 3;
    for (int i = 0; i < 3; ++i) {
        ViewSegments[i] = ViewSegment{};
        ViewSegments[i].left = i * 266;
        ViewSegments[i].right = (i + 1) * 266;
        ViewSegments[i].yaw = (1 - i) * 0.9f;
        ViewSegments[i].scale = 1.0f;
        ViewSegments[i].leftEdge = ViewSegments[i].yaw + 0.46f;
        ViewSegments[i].rightEdge = ViewSegments[i].yaw - 0.46f;
    }
    const FixMatrix before = ViewMatrix.matrix;
    LodDistanceFactor = 0.5f;
    ViewZoomFactor = 1.0f;
    Device.ClearLog();
    DrawDrivingViewSegments(&session);
    // No world: each pass ends at once, but every segment set its window.
    int viewports = 0;
    for (const DeviceCall &call : Device.CallsNamed("SetViewport")) {
        viewports += call.args[0] == static_cast<uint32_t>(viewports * 266) ? 1 : 0;
    }
    EXPECT_EQ(viewports, 3);
    EXPECT_EQ(std::memcmp(&before, &ViewMatrix.matrix, sizeof before), 0);
    EXPECT_FLOAT_EQ(LodDistanceFactor, 0.5f);
    EXPECT_FLOAT_EQ(ViewZoomFactor, 1.0f);
    std::copy(saved.segments, saved.segments + MaxViewSegments, ViewSegments);
    ViewSegmentCount = saved.count;
}

// The racing line of a car whose knowledge file is missing: "Could not open
// file :" with the file's name, and the racing-line view switched off.
TEST_F(ShadowSelectionTest, MissingRacingLineFileSwitchesTheViewOff)
{
    SetMessageMainThread();
    ClearMessageLines();
    MakeCars(1, 0, 0);
    std::memcpy(cars[0]->shortName, "ZZZ", 4);
    session.viewedCar = cars[0];
    World *world = WorldCreate();
    Path path;
    path.nodeCount = 4;
    path.nodes = new PathNode[4];
    world->currentPath = &path;
    World *savedWorld = CurrentWorld;
    CurrentWorld = world;
    const uint32_t savedLine = RacingLineView;
    RacingLineView = 1;
    ShadowMode = 0;
    DrawScenePass(&session, 0, 0, 0, 0, 0, 0.5f);
    EXPECT_EQ(RacingLineView, 0u);
    char line[128] = {};
    int codePage = 0;
    RecallMessageBefore(line, -1, sizeof line, &codePage);
    EXPECT_EQ(std::strncmp(line, "Could not open file :", 21), 0) << line;
    EXPECT_NE(std::strstr(line, "ZZZ"), nullptr) << line;
    RacingLineView = savedLine;
    CurrentWorld = savedWorld;
    world->currentPath = nullptr;
    WorldDestroy(world);
    session.viewedCar = nullptr;
    ClearMessageLines();
}

}  // namespace
