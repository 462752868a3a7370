/*
 * Draws figures through the renderer onto a recording device and checks which level of detail
 * reached it. The human system used here hands out nodes whose triangle counts all differ, so the
 * count logged with a draw call tells both the record and the level that were chosen. The fixture
 * starts the renderer, builds a world and a view and registers the human system; a test then
 * places figures, draws and compares the logged counts. Much of the state is global (current
 * world, layout circles, zoom and distance factors, human system), so it is set afresh before each
 * test.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/graphics_device.h"
#include "platform/recording_device.h"
#include "render/draw_list.h"
#include "render/model_node.h"
#include "render/render_device.h"
#include "render/render_link.h"
#include "render/screen_modes.h"
#include "render/view.h"
#include "world/figure_object.h"
#include "world/human_system.h"
#include "world/layout.h"
#include "world/shared_random.h"
#include "world/world.h"
#include "world/world_draw.h"

namespace {

constexpr int32_t Metre = 65536;
int FigureScreenW = 800;
int FigureScreenH = 600;
RecordingDevice FigureDevice;
GridCell FigureSurface = {{200, 100, 50, 0}};

// A node of n triangles near its origin, every vertex on bone 0.
ModelNode *MakeFigureNode(int triangles)
{
    ModelNode *node = CreateModelNode();
    // Neighbouring triangles share two corners, so n triangles need n + 2 vertices: triangle t
    // uses t, t + 1 and t + 2.
    const int vertices = triangles + 2;
    node->vertices = new ModelVertex[vertices]();
    node->triangles = new ModelTriangle[triangles]();
    node->lists = new MaterialDrawList[1]();
    node->listCount = 1;
    for (int i = 0; i < vertices; ++i) {
        // x alternates between 0 and 0.1 m while z climbs 0.1 m a vertex, a zigzag in which no
        // triangle collapses to a line.
        node->vertices[i].position[0] = (i % 2) * Metre / 10;
        node->vertices[i].position[2] = i * Metre / 10;
        // The normal points along -y, back towards the fixture's eye.
        node->vertices[i].normal[1] = -Metre;
        node->vertices[i].surface = &FigureSurface;
    }
    for (int t = 0; t < triangles; ++t) {
        for (int k = 0; k < 3; ++k) {
            node->triangles[t].corners[k] = static_cast<uint16_t>(t + k);
        }
        node->triangles[t].surface = &FigureSurface;
    }
    node->lists[0].vertexCount = static_cast<uint32_t>(vertices);
    node->lists[0].triangleCount = static_cast<uint32_t>(triangles);
    node->vertexCount = vertices;
    node->triangleCount = triangles;
    // The bounds depend on the vertices, so this has to follow the loop that fills them and the
    // counts.
    node->ComputeBounds();
    return node;
}

// Three world-figure records of one joint; record r draws level l with
// 2r + l + 1 triangles. Levels reach 10 m and 40 m.
class DrawnHumans : public FigureHumanSystem {
public:
    DrawnHumans()
    {
        for (int r = 0; r < 3; ++r) {
            for (int l = 0; l < 2; ++l) {
                // Record 0 gets 1 and 2 triangles, record 1 gets 3 and 4, record 2 gets 5 and 6,
                // so no two drawables can be confused in the log.
                nodes[r][l] = MakeFigureNode(2 * r + l + 1);
            }
        }
    }
    ~DrawnHumans() override
    {
        for (auto &record : nodes) {
            for (ModelNode *node : record) {
                DeleteModelNode(node);
            }
        }
    }
    int RecordCount() const override { return 3; }
    // With both flags set, the same three records pass for world figures and for crowd bodies.
    uint32_t RecordFlags(int) const override { return FigureRecordWorldFigure | FigureRecordCrowdBody; }
    float RecordSize(int) const override { return 1.0f; }
    int JointCount(int) const override { return 1; }
    int BlockCount(int) const override { return 0; }
    FigureBlock Block(int, int) const override { return {}; }
    void DefaultPose(int, FixTransform *keys) const override { keys[0] = IdentityTransform; }
    void BlendPoses(int, const FixTransform *a, const FixTransform *, float, FixTransform *keys) const override
    {
        keys[0] = a[0];
    }
    int LevelCount(int) const override { return 2; }
    int32_t LevelDistance(int, int level) const override { return level == 0 ? 10 * Metre : 40 * Metre; }
    ModelNode *LevelDrawable(int record, int level) const override { return nodes[record][level]; }

    // Owned here: made in the constructor and deleted in the destructor.
    ModelNode *nodes[3][2] = {};
};

// Sets the record before copying the keys, then gives an unturned, unscaled transform at z = 0, so
// that cases differ only in x and y.
void PlaceFigure(DriverFigure &figure, const FigureHumanSystem &humans, int record, int32_t x, int32_t y)
{
    figure.SetRecord(humans, record);
    figure.CopyKeys(humans, nullptr);
    figure.transform = IdentityTransform;
    figure.transform.position = {x, y, 0};
}

// The renderer on the recording device, a world and a view from (0, 0, 1 m)
// looking along +y.
class FigureDrawTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RenderShellLink link{};
        // The link carries the addresses of the screen size, not its values, so both variables
        // need to outlive this function.
        link.screenWidth = &FigureScreenW;
        link.screenHeight = &FigureScreenH;
        link.logLine = [](const char *) {};
        SetRenderShellLink(link);
        ASSERT_TRUE(UseGraphicsDevice(&FigureDevice));
        ASSERT_EQ(StartRenderer(1, -1, 0), 0);
        ASSERT_EQ(StartGraphics(), 1);
        BeginRenderScene();
        BuildTrigTables();
        InitIdentityTransform();
        world = WorldCreate();
        CurrentWorld = world;
        world->config = 1;
        InitViewRecord(&MainView, {0, 0, Metre}, {0, -Metre, 0}, 2 * Metre, {0, 0, Metre});
        BuildViewMatrix();
        SetViewWindow(0, 0, FigureScreenW, FigureScreenH, 0.0f, 0.0f, 2.0f, 1.0f);
        LodDistanceFactor = 1.0f;
        ViewZoomFactor = 1.0f;
        WorldDrawLinks = {};
        ClearAlphaList();
        SetFigureHumanSystem(&humans);
        LayoutCircles.count = 0;
        // Cleared last, so that device calls made while starting up cannot be counted as a test's
        // draws.
        FigureDevice.ClearLog();
    }
    void TearDown() override
    {
        // The registered pointer leads to a member of this fixture, so it is withdrawn before the
        // fixture is destroyed.
        SetFigureHumanSystem(nullptr);
        LayoutCircles.count = 0;
        ClearAlphaList();
        WorldDestroy(world);
        CurrentWorld = nullptr;
        StopGraphics();
        UseGraphicsDevice(nullptr);
        SetRenderShellLink(RenderShellLink{});
    }
    static std::vector<uint32_t> DrawnTriangles()
    {
        std::vector<uint32_t> out;
        for (const DeviceCall &call : FigureDevice.CallsNamed("DrawIndexedTriangles")) {
            // Argument 3 is the triangle count. There is one entry per draw call, in call order,
            // and an empty result means that nothing was drawn.
            out.push_back(call.args[3]);
        }
        return out;
    }

    DrawnHumans humans;
    World *world = nullptr;
};

TEST_F(FigureDrawTest, RestrictedCirclesDrawTheirMarshal)
{
    // The index doubles as the record number, so WorldFigureCount must not exceed the three
    // records of DrawnHumans.
    for (int i = 0; i < WorldFigureCount; ++i) {
        PlaceFigure(world->figures[i], humans, i, 0, 0);
    }
    // With 0x80 set, the low bits hold the figure number plus one: 0x81 is figure 0 and 0x83 is
    // figure 2. 0x80 names no figure and 0x01 lacks the high bit.
    const uint8_t flags[] = {0x81, 0x82, 0x83, 0x80, 0x01};
    LayoutCircles.count = 5;
    for (int i = 0; i < 5; ++i) {
        LayoutCircles.records[i] = {};
        LayoutCircles.records[i].flags = flags[i];
        LayoutCircles.transforms[i] = IdentityTransform;
        LayoutCircles.transforms[i].position = {i * Metre, 5 * Metre, 0};
    }
    world->Draw(0, nullptr, 0, nullptr, 0, 0, nullptr);
    // Figures 0, 1 and 2 at their nearest level; 0x80 and 0x01 none.
    EXPECT_EQ(DrawnTriangles(), std::vector<uint32_t>({1, 3, 5}));
}

TEST_F(FigureDrawTest, MarshalLevelsCountWholeUnitsOfTwoMetres)
{
    PlaceFigure(world->figures[0], humans, 0, 0, 0);
    LayoutRecord circle{};
    circle.flags = 0x81;
    struct Case {
        int32_t y;
        float zoom;
        std::vector<uint32_t> drawn;
    };
    // A level holds while the whole units do not exceed its threshold: 13 m gives 6 against 5 and
    // moves on, 41 m gives 20 against 20 and stays, 43 m gives 21 and draws nothing. At zoom 0.5,
    // 43 m counts as 21.5 m, or 10 units, so the second level returns.
    const Case cases[] = {
        {5 * Metre, 1.0f, {1}},
        {11 * Metre, 1.0f, {1}},   // 5 units of 2 m against 5: still the first level
        {13 * Metre, 1.0f, {2}},
        {41 * Metre, 1.0f, {2}},
        {43 * Metre, 1.0f, {}},    // beyond the last threshold
        {43 * Metre, 0.5f, {2}},   // the zoom factor scales the distance
        {-5 * Metre, 1.0f, {}},    // behind the eye
    };
    for (const Case &c : cases) {
        FigureDevice.ClearLog();
        ViewZoomFactor = c.zoom;
        FixTransform at = IdentityTransform;
        at.position = {0, c.y, 0};
        world->DrawFigureInstance(at, circle);
        EXPECT_EQ(DrawnTriangles(), c.drawn) << c.y / Metre << " m at zoom " << c.zoom;
    }
}

TEST_F(FigureDrawTest, FigureObjectsChooseTheirLevelByDistance)
{
    FigureObject object(0, 0);
    object.figure = new DriverFigure;
    struct Case {
        int32_t y;
        float factor;
        std::vector<uint32_t> drawn;
    };
    // Record 1 draws 3 triangles up to 10 m and 4 up to 40 m. A factor of 0.5 makes 60 m count as
    // 30 m, and the last case lies behind the eye.
    const Case cases[] = {
        {5 * Metre, 1.0f, {3}}, {20 * Metre, 1.0f, {4}}, {60 * Metre, 1.0f, {}}, {60 * Metre, 0.5f, {4}},
        {-20 * Metre, 1.0f, {}},
    };
    for (const Case &c : cases) {
        PlaceFigure(*object.figure, humans, 1, 0, c.y);
        LodDistanceFactor = c.factor;
        FigureDevice.ClearLog();
        object.Draw();
        EXPECT_EQ(DrawnTriangles(), c.drawn) << c.y / Metre << " m";
    }
}

TEST_F(FigureDrawTest, CrowdsTestEachFigureOnlyWhenTheRowIsCut)
{
    CrowdObject crowd(0, 0);
    crowd.figureCount = 4;
    crowd.figures = new DriverFigure[4];
    const uint32_t randomBefore = SharedRandom;
    struct Case {
        const char *what;
        int32_t x, y;      // the row's centre
        int tests;         // per-figure sphere tests
        size_t drawn;
    };
    // The cut row has figures at x = -23, -21.5, -20 and -18.5 m. All four are tested and the
    // leftmost falls outside. The other rows are settled as a whole, with no test per figure.
    const Case cases[] = {
        {"wholly inside", 0, 20 * Metre, 0, 4},
        {"cut by the left plane", -20 * Metre, 20 * Metre, 4, 3},
        {"wholly outside", 0, -30 * Metre, 0, 0},
    };
    for (const Case &c : cases) {
        for (int i = 0; i < 4; ++i) {
            // Multiplying before halving keeps the step at exactly 1.5 m: the offsets are -3,
            // -1.5, 0 and 1.5 m, inside the 4 m radius set below.
            PlaceFigure(crowd.figures[i], humans, 0, c.x + (i - 2) * 3 * Metre / 2, c.y);
        }
        crowd.centreX = c.x;
        crowd.centreY = c.y;
        crowd.centreZ = 0;
        crowd.radius = 4 * Metre;
        FigureSphereTests = 0;
        FigureDevice.ClearLog();
        crowd.Draw();
        EXPECT_EQ(FigureSphereTests, c.tests) << c.what;
        EXPECT_EQ(DrawnTriangles().size(), c.drawn) << c.what;
    }
    EXPECT_EQ(SharedRandom, randomBefore) << "drawing takes no random steps";
}

}  // namespace
