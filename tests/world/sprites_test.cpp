/*
 * Checks the sprite list and its drawing: capacity, lifetimes, drift with the wind, and what
 * reaches the render device. The list, current world, view and dust level are globals, so the
 * tests clear or restore them around their work. The plain tests drive AddSprite and UpdateSprites
 * and read SpriteList; the fixture tests call DrawSprites against a recording device and inspect
 * the vertices, indices and calls it logged.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/settings.h"
#include "render/geometry_batch.h"
#include "render/render_device.h"
#include "render/render_link.h"
#include "render/render_object.h"
#include "render/screen_modes.h"
#include "render/view.h"
#include "tests/recording_scene.h"
#include "world/sprites.h"
#include "world/world.h"

namespace {

const int32_t Origin[3] = {0, 0, 0};
const int32_t Still[3] = {0, 0, 0};
const uint8_t White[4] = {255, 255, 255, 255};

// Adds a white sprite with a half-size of 1 m at age 0 (65536 in 16.16), so that a test names just
// the lifetime and, where it matters, the place and speed.
void Add(int32_t lifetime, const int32_t position[3] = Origin, const int32_t velocity[3] = Still)
{
    AddSprite(position, velocity, 65536, 131072, White, lifetime);
}

}  // namespace

TEST(Sprites, ListLimitsLifetimesAndRemoval)
{
    ClearSprites();
    for (int i = 0; i < MaxSprites + 1; ++i) {
        Add(1000);
    }
    EXPECT_EQ(SpriteCount, MaxSprites) << "the 1025th is dropped";
    ClearSprites();

    // A lifetime of 0 or below would divide by zero in the update.
    Add(0);
    Add(-100);
    EXPECT_EQ(SpriteCount, 0);

    // Survivors are given in list order, because a gap is filled with the last entry and the rest
    // are not shifted. In the fourth case both 10 ms sprites go and 1000 lands in slot 0 ahead of
    // 2000.
    struct Case {
        std::vector<int32_t> lifetimes;
        std::vector<int32_t> survivors;
    };
    const Case cases[] = {
        {{10}, {}},                               // dies in its first tick
        {{1000, 10, 10}, {1000}},                 // two dying at the end, one tick
        {{10, 1000, 10}, {1000}},                 // the moved entry dies too
        {{10, 2000, 1000, 10}, {1000, 2000}},     // the last fills the first gap
    };
    for (const Case &c : cases) {
        ClearSprites();
        for (int32_t lifetime : c.lifetimes) {
            Add(lifetime);
        }
        UpdateSprites();
        ASSERT_EQ(SpriteCount, static_cast<int>(c.survivors.size()));
        for (int i = 0; i < SpriteCount; ++i) {
            EXPECT_EQ(SpriteList[i].lifetime, c.survivors[static_cast<size_t>(i)]);
            // One update is 10 ms. A survivor moved into a gap must still age exactly once; 0 or
            // 20 would mean it was skipped or updated twice.
            EXPECT_EQ(SpriteList[i].age, 10);
        }
    }
    ClearSprites();
}

TEST(Sprites, MotionApproachesTheDrift)
{
    World *world = WorldCreate();
    World *saved = CurrentWorld;
    // The drift comes from the wind of CurrentWorld, so the test world takes its place; the saved
    // pointer goes back before the world is destroyed.
    CurrentWorld = world;
    world->wind.velocity[0] = 2.0f;
    world->wind.velocity[1] = -1.5f;
    world->wind.velocity[2] = 0.0f;
    const int64_t d[3] = {131072, -98304, 0};
    const int32_t start[3] = {1000000, -2000000, 300};
    const int32_t velocity[3] = {655360, 0, 196608};

    ClearSprites();
    Add(1000, start, velocity);
    int64_t expected[3] = {start[0], start[1], start[2]};
    for (int tick = 1; tick <= 50; ++tick) {
        UpdateSprites();
        // t is the share of the life already passed in 16.16, r the share left and r2 its square.
        // At tick 1 they are 655, 64881 and 64232.
        const int64_t t = static_cast<int64_t>(tick * 10) * 65536 / 1000;
        const int64_t r = 65536 - t;
        const int64_t r2 = r * r / 65536;
        for (int c = 0; c < 3; ++c) {
            // The speed blends from the launch velocity to the drift as r2 falls, and a step of
            // 655/65536 s moves the sprite. On x at tick 1: 64232 * 524288 / 65536 + 131072 =
            // 644928, so x grows by 6445. Each division truncates, so the exact compare depends on
            // this order of operations, and the products need 64 bits.
            expected[c] += (r2 * (velocity[c] - d[c]) / 65536 + d[c]) * 655 / 65536;
            ASSERT_EQ(SpriteList[0].position[c], expected[c]) << "tick " << tick << " axis " << c;
        }
    }
    // A sprite at rest in the drift moves with it: 2 m/s is 1310 units a
    // tick at the end of its life.
    CurrentWorld = saved;
    WorldDestroy(world);
    ClearSprites();
}

namespace {

// Puts the eye at the origin with an identity view, so that a sprite's world position is also its
// view position and z is its depth. The dust level, view and matrix it changes are put back in
// TearDown.
class SpriteDrawTest : public RecordingSceneTest {
protected:
    void SetUp() override
    {
        RecordingSceneTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ClearSprites();
        savedDustLod = DustLod;
        savedView = MainView;
        CurrentView = &MainView;
        MainView.eye = FixVector{0, 0, 0};
        savedMatrix = ViewMatrix;
        ViewMatrix = IdentityTransform;
    }
    void TearDown() override
    {
        ClearSprites();
        DustLod = savedDustLod;
        MainView = savedView;
        ViewMatrix = savedMatrix;
        RecordingSceneTest::TearDown();
    }

    float savedDustLod = 0.0f;
    ViewRecord savedView{};
    FixTransform savedMatrix{};
};

}  // namespace

TEST_F(SpriteDrawTest, DepthFadeAndBaseAlpha)
{
    DustLod = 1.0f;
    EXPECT_EQ(SpriteBaseAlpha(), 159);
    struct Case {
        int32_t depth;      // 16.16 along the view direction
        bool drawn;
        uint32_t alpha;
    };
    // The alpha rises from nothing at 1 m to the full base value at 2 m. At 1.5 m, 159 / 2 is 79
    // and 255 * 79 / 256 gives 78; from 2 m on, 255 * 159 / 256 gives 158.
    const Case cases[] = {
        {65536, false, 0},                       // 1 m: skipped
        {32768, false, 0},                       // behind the near limit
        {98304, true, 255u * (159 / 2) / 256},   // 1.5 m: half the base alpha
        {131072, true, 255u * 159 / 256},        // 2 m and beyond: full
        {10 << 16, true, 255u * 159 / 256},
    };
    for (const Case &c : cases) {
        ClearSprites();
        // Without this a skipped sprite would seem to have drawn the vertices of the case before
        // it.
        Device.ClearLog();
        const int32_t at[3] = {0, 0, c.depth};
        Add(1000, at);
        DrawSprites();
        const std::vector<WorldVertex> v = LastDrawVertices();
        if (!c.drawn) {
            EXPECT_TRUE(v.empty()) << c.depth;
            continue;
        }
        ASSERT_EQ(v.size(), 4u) << c.depth;
        EXPECT_EQ(v[0].colour >> 24, c.alpha) << c.depth;
        EXPECT_EQ(v[0].colour & 0xffffffu, 0xffffffu);
        EXPECT_FLOAT_EQ(v[0].z, static_cast<float>(c.depth) / 65536.0f);
        // Half-size 1 m at age 0, corners in view space.
        EXPECT_FLOAT_EQ(v[0].x, -1.0f);
        EXPECT_FLOAT_EQ(v[3].y, 1.0f);
        EXPECT_FLOAT_EQ(v[3].u, 1.0f);
    }
}

TEST_F(SpriteDrawTest, BothTrianglesFaceTheEye)
{
    const int32_t at[3] = {0, 0, 5 << 16};
    Add(1000, at);
    Device.ClearLog();
    DrawSprites();
    const std::vector<WorldVertex> v = LastDrawVertices();
    ASSERT_EQ(v.size(), 4u);
    const std::vector<DeviceCall> bound = Device.CallsNamed("SetIndices");
    ASSERT_FALSE(bound.empty());
    const std::vector<uint8_t> bytes = Device.BufferBytes(bound.back().args[0]);
    ASSERT_GE(bytes.size(), 12u);
    uint16_t index[6];
    std::memcpy(index, bytes.data(), sizeof(index));
    for (int t = 0; t < 2; ++t) {
        const WorldVertex &a = v[index[3 * t]];
        const WorldVertex &b = v[index[3 * t + 1]];
        const WorldVertex &c = v[index[3 * t + 2]];
        // View space: x right, y up, z away from the eye. Clockwise on the
        // screen, the side the normal culling keeps, has its right-hand
        // normal toward the eye (negative z).
        const float z = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        // Corners (-1, 1), (1, 1), (1, -1) run clockwise and give 2 * -2 - 0 * 2 = -4.
        EXPECT_LT(z, 0.0f) << "triangle " << t;
    }
}

TEST_F(SpriteDrawTest, ViewMatrixIsIdentityDuringTheBatchAndRestoredAfter)
{
    float view[16];
    SetIdentityMatrix(view);
    view[12] = 5.0f;
    view[13] = -2.0f;
    // The offset view is set before the log is cleared, so that its own SetTransform is not
    // counted among the batch's calls.
    SetViewMatrix(view);
    const int32_t at[3] = {0, 0, 5 << 16};
    Add(1000, at);
    Device.ClearLog();
    DrawSprites();
    std::vector<std::string> order;
    for (const std::string &name : Device.CallNames(true)) {
        if (name == "SetTransform" || name == "DrawIndexedTriangles") {
            order.push_back(name);
        }
    }
    const std::vector<DeviceCall> transforms = Device.CallsNamed("SetTransform");
    ASSERT_GE(transforms.size(), 2u);
    EXPECT_EQ(transforms.front().args[0], TransformView);
    EXPECT_EQ(transforms.back().args[0], TransformView);
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order.front(), "SetTransform");
    EXPECT_EQ(order.back(), "SetTransform");
    EXPECT_NE(std::find(order.begin(), order.end(), "DrawIndexedTriangles"), order.end());
    // The restored view must be in both the cached transform state and the device, or the two
    // would disagree for later draws.
    EXPECT_EQ(0, std::memcmp(GetTransformState().view, view, sizeof(view)));
    EXPECT_EQ(Device.transforms[1][12], 5.0f);
}
