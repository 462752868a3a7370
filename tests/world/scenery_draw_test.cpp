/*
 * Draws small worlds of roadside scenery on a recording device and checks the draw calls and
 * triangles that come out. The fixture starts the renderer and a fresh world for each test; a test
 * then adds objects, prepares them, points the view with LookFrom and reads the counts DrawFrame
 * returns. Much of the state is global: the device, the current world, the view, the NoTrees and
 * NoFlags settings and the draw links, so SetUp sets it and TearDown puts it back or clears it.
 * The flag sheet test at the end is plain arithmetic and needs no renderer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/settings.h"
#include "platform/graphics_device.h"
#include "platform/recording_device.h"
#include "render/render_device.h"
#include "render/render_link.h"
#include "render/render_object.h"
#include "render/screen_modes.h"
#include "render/view.h"
#include "world/flag_object.h"
#include "world/object_holder.h"
#include "world/panel_object.h"
#include "world/sphere_grid.h"
#include "world/tree_object.h"
#include "world/wind_rotor_object.h"
#include "world/world.h"
#include "world/world_draw.h"

namespace {

// Variables rather than constants, because the shell link takes their addresses and LookFrom reads
// them again for the view window.
int SceneryScreenW = 800;
int SceneryScreenH = 600;
RecordingDevice SceneryDevice;

// The renderer on the recording device, a current world with one colour
// record, and a view from (0, 0, 1 m) looking along +y.
class SceneryDrawTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RenderShellLink link{};
        link.screenWidth = &SceneryScreenW;
        link.screenHeight = &SceneryScreenH;
        link.logLine = [](const char *) {};
        SetRenderShellLink(link);
        // The link and the device have to be in place before StartRenderer and StartGraphics run;
        // TearDown takes them away in the opposite order.
        ASSERT_TRUE(UseGraphicsDevice(&SceneryDevice));
        ASSERT_EQ(StartRenderer(1, -1, 0), 0);
        ASSERT_EQ(StartGraphics(), 1);
        BeginRenderScene();

        BuildTrigTables();
        BuildSphereGrid();
        world = WorldCreate();
        CurrentWorld = world;
        world->config = 1;
        world->colours.count = 1;
        world->colours.records = new TrackColour[1]();
        world->colours.records[0].lit = {200, 100, 50, 0};
        world->colours.records[0].uRepeat = 64;
        world->colours.records[0].vRepeat = 64;
        // Positions are 16.16 fixed point, so 65536 is 1 m. The second vector points backwards,
        // away from the view direction: (0, -1, 0) looks along +y.
        LookFrom({0, 0, 65536}, {0, -65536, 0});
        savedTrees = NoTrees;
        savedFlags = NoFlags;
        WorldDrawLinks = {};
        WorldDrawLinks.raceWindSetting = []() { return 1; };
        // A lambda without captures can't reach the fixture object, which is why Tick is a static
        // member. It keeps its value between tests unless it is reset here.
        WorldDrawLinks.raceTick = []() { return Tick; };
        Tick = 0;
    }
    void TearDown() override
    {
        NoTrees = savedTrees;
        NoFlags = savedFlags;
        WorldDrawLinks = {};
        ClearAlphaList();
        WorldDestroy(world);
        CurrentWorld = nullptr;
        StopGraphics();
        UseGraphicsDevice(nullptr);
        SetRenderShellLink(RenderShellLink{});
    }
    // `back` is the opposite of the direction looked in. Call it again after any change of
    // viewpoint and before DrawFrame, since the matrix is built here from the view record.
    static void LookFrom(const FixVector &eye, const FixVector &back)
    {
        InitViewRecord(&MainView, eye, back, 2 * 65536, {0, 0, 65536});
        BuildViewMatrix();
        SetViewWindow(0, 0, SceneryScreenW, SceneryScreenH, 0.0f, 0.0f, 2.0f, 1.0f);
    }
    // Appends at objectCount without a bounds check. The mask is widened so that the object's
    // configuration doesn't keep it out of the drawing.
    template <typename T> T *Add(T *object)
    {
        world->objects[world->objectCount++] = object;
        object->configMask = ConfigMaskAlways | 0xFFFF;
        return object;
    }
    // Draw calls and triangles of one world frame.
    DeviceFrameCounts DrawFrame()
    {
        // The counts are cleared first, so the result covers this one frame and not the sum of
        // earlier ones.
        SceneryDevice.frame = {};
        world->Draw(0, nullptr, 0, nullptr, 0, 0, nullptr);
        return SceneryDevice.frame;
    }

    // A panel 10 m ahead across the view, 4 m wide and 3 m high, with
    // `frontFaces` triangles facing the eye's side and `backFaces` the other.
    PanelObject *PanelAhead(int frontFaces, int backFaces)
    {
        // Each count must be 0 to 2, the size of the two face tables below. The panel is already
        // in the world when its geometry is filled in, so nothing may draw before Prepare at the
        // end.
        auto *panel = Add(new PanelObject(0, 10 * 65536));
        panel->heading = 0.0f;   // lateral axis +x; the front faces -y, towards the eye
        panel->vertexCount = 4;
        panel->vertices = new PanelVertex[4]();
        const int32_t lateral[4] = {-2 * 65536, 2 * 65536, 2 * 65536, -2 * 65536};
        const int32_t height[4] = {0, 0, 3 * 65536, 3 * 65536};
        for (int i = 0; i < 4; ++i) {
            panel->vertices[i].lateral = lateral[i];
            panel->vertices[i].height = height[i];
        }
        panel->faceCount = static_cast<uint8_t>(frontFaces + backFaces);
        if (panel->faceCount != 0) {
            panel->faces = new PanelFace[panel->faceCount]();
        }
        // The back faces list the same corners in reverse winding: {0, 1, 2} faces the eye's side
        // and {2, 1, 0} the other. Front faces are stored first, then back faces.
        const PanelFace front[2] = {{{0, 1, 2}, 0}, {{2, 3, 0}, 0}};
        const PanelFace back[2] = {{{2, 1, 0}, 0}, {{0, 3, 2}, 0}};
        int f = 0;
        for (int i = 0; i < frontFaces; ++i) {
            panel->faces[f++] = front[i];
        }
        for (int i = 0; i < backFaces; ++i) {
            panel->faces[f++] = back[i];
        }
        panel->Prepare();
        return panel;
    }

    static uint32_t Tick;
    World *world = nullptr;
    int savedTrees = 0;
    int savedFlags = 0;
};

uint32_t SceneryDrawTest::Tick = 0;

TEST_F(SceneryDrawTest, PanelDrawsOnlyTheFacesOfTheSideSeenAndRestoresTheView)
{
    // Unequal counts, two in front and one behind, let the triangle total tell which side was
    // drawn.
    PanelAhead(2, 1);
    float before[16];
    std::memcpy(before, GetTransformState().view, sizeof before);

    // From the front (the eye on -y): the two front faces.
    DeviceFrameCounts seen = DrawFrame();
    EXPECT_EQ(seen.drawCalls, 1);
    EXPECT_EQ(seen.triangles, 2);
    EXPECT_EQ(std::memcmp(before, GetTransformState().view, sizeof before), 0);

    // From behind, looking back along -y: the one back face.
    LookFrom({0, 20 * 65536, 65536}, {0, 65536, 0});
    std::memcpy(before, GetTransformState().view, sizeof before);
    seen = DrawFrame();
    EXPECT_EQ(seen.drawCalls, 1);
    EXPECT_EQ(seen.triangles, 1);
    EXPECT_EQ(std::memcmp(before, GetTransformState().view, sizeof before), 0);
}

TEST_F(SceneryDrawTest, PanelWithoutFacesOrWithOneSideOnlyIsNotDrawnFromTheOther)
{
    PanelObject *bare = PanelAhead(0, 0);
    EXPECT_EQ(bare->radius, 0);
    EXPECT_EQ(DrawFrame().drawCalls, 0);

    // The panel leaves the world's list before it is deleted, so neither the next frame nor
    // TearDown meets a dangling pointer. The next panel then takes slot 0.
    world->objectCount = 0;
    bare->Release();
    delete bare;
    PanelAhead(2, 0);
    LookFrom({0, 20 * 65536, 65536}, {0, 65536, 0});
    EXPECT_EQ(DrawFrame().drawCalls, 0);
}

TEST_F(SceneryDrawTest, TreesShareOneGridTransformPerFrameAndHonourNoTrees)
{
    for (int i = 0; i < 50; ++i) {
        // Ten columns 4 m apart from x = -20 to 16 m, in five rows from y = 20 to 36 m. Tree 37,
        // for example, stands at x = 8, y = 32.
        auto *tree = Add(new TreeObject((i % 10 - 5) * 4 * 65536, (20 + i / 10 * 4) * 65536));
        tree->leafCount = 8;
        tree->Prepare();
    }
    NoTrees = 0;
    // The counter runs on across frames, so only its increase is compared.
    const int before = SphereGridTransformCount;
    const DeviceFrameCounts seen = DrawFrame();
    EXPECT_EQ(SphereGridTransformCount, before + 1);
    // Per tree a wood batch and a leaf batch.
    EXPECT_EQ(seen.drawCalls, 100);
    DrawFrame();
    EXPECT_EQ(SphereGridTransformCount, before + 2);

    NoTrees = 2;
    EXPECT_EQ(DrawFrame().drawCalls, 0);
    EXPECT_EQ(SphereGridTransformCount, before + 2);
}

TEST_F(SceneryDrawTest, TreeDrawFollowsTheNodeSequenceOfItsSeed)
{
    // A tree of 4 leaves: trunk (2 triangles), the first branch level
    // (2 x 2), the leaf level (4 x 1), then 4 x 2 cards of 2 triangles.
    auto *tree = Add(new TreeObject(0, 20 * 65536));
    tree->leafCount = 4;
    tree->seed = 17;
    tree->Prepare();
    DeviceFrameCounts seen = DrawFrame();
    EXPECT_EQ(seen.drawCalls, 2);
    EXPECT_EQ(seen.triangles, 2 + 4 + 4 + 16);

    // The draw's nodes are BuildNodes' nodes in view space: with the view
    // turned to identity-like axes the trunk top lies where BuildNodes puts it.
    FixVector points[SphereGridEntries];
    for (int i = 0; i < SphereGridEntries; ++i) {
        points[i] = TreeSphereGrid.entries[i].unit;
    }
    TreeNode worldNodes[MaxTreeNodes];
    TreeNode viewNodes[MaxTreeNodes];
    const int count = tree->GenerateNodes({tree->positionX, tree->positionY, 0}, points, worldNodes);
    TransformSphereGrid();
    FixVector base;
    TransformFixVector(ViewMatrix.matrix, {tree->positionX, tree->positionY, -65536}, base);
    // The counts must agree before the loop, or it would read nodes that one of the calls never
    // generated. Only ring and column are compared, as the positions lie in different spaces.
    ASSERT_EQ(tree->GenerateNodes(base, SphereGridViewPoints, viewNodes), count);
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(viewNodes[i].ring, worldNodes[i].ring) << i;
        EXPECT_EQ(viewNodes[i].column, worldNodes[i].column) << i;
    }
}

TEST_F(SceneryDrawTest, TreesWithoutLeafCards)
{
    // Each case spoils one leaf property and leaves the others usable. What remains is the wood
    // batch alone: one draw call of 2 + 4 + 4 = 10 triangles.
    struct Case {
        const char *what;
        uint32_t leafTexture;
        float leafSize, leafHeight;
    };
    const Case cases[] = {
        {"leaf texture index 4", 4, 2.5f, 2.5f},
        {"leaf texture index 0xFFFFFFFF", 0xFFFFFFFFu, 2.5f, 2.5f},
        {"leaf size 0.01", 0, 0.01f, 2.5f},
        {"leaf height 0", 0, 2.5f, 0.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        world->objectCount = 0;
        auto *tree = Add(new TreeObject(0, 20 * 65536));
        tree->leafCount = 4;
        tree->leafTexture = c.leafTexture;
        tree->leafSize = c.leafSize;
        tree->leafHeight = c.leafHeight;
        tree->Prepare();
        const DeviceFrameCounts seen = DrawFrame();
        EXPECT_EQ(seen.drawCalls, 1);
        EXPECT_EQ(seen.triangles, 2 + 4 + 4);
        world->objectCount = 0;
        delete tree;
    }
}

TEST_F(SceneryDrawTest, RotorOfALatheDuplicatorIsNeverDrawn)
{
    world->duplicatorCount = 1;
    world->duplicators = new ObjectHolder[1];
    world->duplicators[0].kind = HolderLathe;
    auto *rotor = Add(new WindRotorObject(0, 20 * 65536));
    // Index of the lathe holder created above; the rotor refers to it by number, so the holder
    // array has to exist before Prepare.
    rotor->duplicator = 0;
    rotor->Prepare();
    EXPECT_EQ(DrawFrame().drawCalls, 0);
    EXPECT_EQ(rotor->model, nullptr);
}

TEST_F(SceneryDrawTest, FlagsMoveAndDrawOnlyInViewWithWindAndFlagsOn)
{
    auto *flag = Add(new FlagObject(0, 20 * 65536));
    flag->Prepare();
    world->wind.velocity[0] = 5.0f;
    world->gravity = -9.81f;
    // Reads the point afresh at each call, so the same expression serves before and after a frame.
    const auto freePoint = [&]() { return flag->Point(2, 4).position[2]; };

    struct Case {
        const char *what;
        int noFlags, wind;
        FixVector eye, back;
        bool moves;
    };
    const Case cases[] = {
        {"in view", 0, 1, {0, 0, 65536}, {0, -65536, 0}, true},
        {"looking away", 0, 1, {0, 0, 65536}, {0, 65536, 0}, false},
        {"No Flags 2", 2, 1, {0, 0, 65536}, {0, -65536, 0}, false},
        {"no wind", 0, 0, {0, 0, 65536}, {0, -65536, 0}, false},
    };
    // Static so that the captureless lambda below can read it; the loop changes the wind setting
    // by assigning it.
    static int Wind = 1;
    WorldDrawLinks.raceWindSetting = []() { return Wind; };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        NoFlags = c.noFlags;
        Wind = c.wind;
        LookFrom(c.eye, c.back);
        const int32_t before = freePoint();
        const uint8_t tickBefore = flag->lastTick;
        // The tick advances in every case, even those that expect no movement, so a still flag
        // there is due to the view or the settings and not to a stopped clock.
        Tick += 3;
        const DeviceFrameCounts seen = DrawFrame();
        EXPECT_EQ(freePoint() != before, c.moves);
        EXPECT_EQ(flag->lastTick != tickBefore, c.moves);
        // Front and back: 12 cells of 2 quads.
        EXPECT_EQ(seen.triangles, c.moves ? 48 : 0);
        // A frame without a new tick moves nothing.
        if (c.moves) {
            const int32_t settled = freePoint();
            DrawFrame();
            EXPECT_EQ(freePoint(), settled);
        }
    }
}

TEST(FlagSheet, BackMirrorsUUnlessFlagBitZero)
{
    // With flags 0 and column 1 the front u is 0.25 + 0.25 = 0.5 and the back u is 1.25 - 0.25 =
    // 1.0. With bit 0 set both are 0.5. v is the same on both sides, 0.875 - 0.5 + 0.1667, about
    // 0.542.
    const uint8_t rectangle[4] = {64, 32, 16, 8};
    for (int column = 0; column < FlagColumns; ++column) {
        for (uint32_t flags : {0u, 1u}) {
            float fu, fv, bu, bv;
            FlagObject::SheetCoordinates(rectangle, 0, flags, 1, column, false, fu, fv);
            FlagObject::SheetCoordinates(rectangle, 0, flags, 1, column, true, bu, bv);
            EXPECT_FLOAT_EQ(fu, 0.25f + column * 0.25f);
            EXPECT_FLOAT_EQ(fv, (64.0f - 8.0f) / 64.0f - 0.5f + 32.0f / 192.0f);
            EXPECT_FLOAT_EQ(bv, fv);
            EXPECT_FLOAT_EQ(bu, flags ? fu : 1.0f + 0.25f - column * 0.25f) << column;
        }
    }
    // The orientation turns the pair: row 1 gives (v, 1 - u).
    float u, v;
    // At row 0, column 0 the unturned pair is (0.25, 0.375), so the turned one is (0.375, 0.75).
    FlagObject::SheetCoordinates(rectangle, 1, 1, 0, 0, false, u, v);
    EXPECT_FLOAT_EQ(u, (64.0f - 8.0f) / 64.0f - 0.5f);
    EXPECT_FLOAT_EQ(v, 1.0f - 0.25f);
}

}  // namespace
