#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/card_config.h"
#include "core/settings.h"
#include "platform/recording_device.h"
#include "race/game_state.h"
#include "race/session_keys.h"
#include "render/geometry_batch.h"
#include "render/lit_colours.h"
#include "render/object_file.h"
#include "render/render_device.h"
#include "render/render_link.h"
#include "render/render_object.h"
#include "render/screen_modes.h"
#include "render/state_cache.h"
#include "render/view.h"
#include "scene/car_draw.h"
#include "scene/wheel_octagons.h"
#include "vehicle/car_object.h"
#include "world/path.h"
#include "world/path_follower.h"
#include "world/world.h"

// The car drawing on the recording device: a hand-made car whose body has
// three levels of detail (20, 50 and 100 m) in a render object whose level i
// holds i + 1 triangles, so that every draw call tells its level.
namespace {

int CarDrawScreenWidth = 800;
int CarDrawScreenHeight = 600;

constexpr int32_t Metre = 65536;

RenderObject *MakeLevelObject(const char *name, int levels)
{
    RenderObject *object = new RenderObject(name, 1);
    object->InitParts(1, levels);
    object->SetPartMaterial(0, nullptr);
    for (int level = 0; level < levels; ++level) {
        object->ClearParts();
        RenderPart &part = object->parts[0];
        for (int v = 0; v < level + 3; ++v) {
            PartVertex vertex{};
            vertex.x = static_cast<float>(v & 1);
            vertex.y = static_cast<float>(v >> 1);
            vertex.diffuse = 0xFFFFFFFFu;
            part.AddVertex(vertex);
        }
        for (int t = 0; t <= level; ++t)
            part.AddTriangle(0, static_cast<uint16_t>(t + 1), static_cast<uint16_t>(t + 2));
        object->FinishParts();
    }
    object->Build(0);
    return object;
}

class CarDrawTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RenderShellLink link{};
        link.screenWidth = &CarDrawScreenWidth;
        link.screenHeight = &CarDrawScreenHeight;
        link.logLine = [](const char *) {};
        SetRenderShellLink(link);
        ASSERT_TRUE(UseGraphicsDevice(&Device));
        ASSERT_EQ(StartRenderer(1, -1, 0), 0);
        ASSERT_EQ(StartGraphics(), 1);
        BeginRenderScene();
        InitOctagonTables();
        // The eye at the origin looking along world y; the car's axes are the
        // world's.
        savedView = CurrentView;
        InitViewRecord(&MainView, FixVector{0, 0, 0}, FixVector{0, -Metre, 0}, 2 * Metre, FixVector{0, 0, Metre});
        BuildViewMatrix();
        SetViewWindow(0, 0, 800, 600, 0.0f, 0.0f, 2.0f, 1.0f);
        InitObject3D(&body);
        body.lodCount = 3;
        body.lodDistances[0] = 20 * Metre;
        body.lodDistances[1] = 50 * Metre;
        body.lodDistances[2] = 100 * Metre;
        car.bodyObject = &body;
        car.radius = 2.0f;
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::memcpy(car.orientation, identity, sizeof identity);
        car.solidObject = MakeLevelObject("CARDRAWSOL", 3);
        car.renderPartsBuilt = 1;
        car.wheelCount = 0;
        car.wheels = nullptr;
        car.dataFlags = 0;
        Place(30.0f);
        LodDistanceFactor = 1.0f;
        ViewZoomFactor = 1.0f;
        ForceDisplayFlag = 0;
        OnlineFlag = 0;
        InternalShow = 0;
        Device.ClearLog();
    }
    void TearDown() override
    {
        car.bodyObject = nullptr;
        LodDistanceFactor = 1.0f;
        ViewZoomFactor = 1.0f;
        ForceDisplayFlag = 0;
        OnlineFlag = 0;
        MpSpeedupOpt = 0;
        CurrentView = savedView;
        ClearCarQueues();
        DeleteRenderObject(&car.solidObject);
        DeleteRenderObject(&car.alphaObject);
        for (CarMaterial &m : car.materials)
            DeleteRenderObject(&m.lampObject);
        StopGraphics();
        UseGraphicsDevice(nullptr);
        SetRenderShellLink(RenderShellLink{});
    }

    // The car `ahead` metres in front of the eye.
    void Place(float ahead)
    {
        car.position = {0, static_cast<int32_t>(std::lround(ahead * 65536.0f)), 0};
    }

    // Triangle counts of the draws since the log was cleared.
    std::vector<uint32_t> DrawnTriangles() const
    {
        std::vector<uint32_t> out;
        for (const DeviceCall &c : Device.CallsNamed("DrawIndexedTriangles"))
            out.push_back(c.args[3]);
        return out;
    }

    // The render states sent since the log was cleared, as (state, value).
    std::vector<std::pair<uint32_t, uint32_t>> States(uint32_t state) const
    {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const DeviceCall &c : Device.CallsNamed("SetRenderState"))
            if (c.args[0] == state)
                out.emplace_back(c.args[0], c.args[1]);
        return out;
    }

    void ExpectRestingStates()
    {
        EXPECT_EQ(WantedRenderState(RsAlphaBlendEnable), 0u);
        EXPECT_EQ(WantedRenderState(RsDestBlend), static_cast<uint32_t>(BlendInvSrcAlpha));
        EXPECT_EQ(WantedRenderState(RsZFunc), static_cast<uint32_t>(CmpLessEqual));
    }

    RecordingDevice Device;
    ViewRecord *savedView = nullptr;
    Object3D body;
    CarObject car;
};

TEST_F(CarDrawTest, LevelOfDetailFollowsTheDistancesAndEndsBeyondTheLastThreshold)
{
    struct Case {
        float ahead;
        float secondFactor;
        int drawn;           // triangles of the body draw, 0 none
        int level;
        int detailState;
    };
    const Case cases[] = {
        {10.0f, 1.0f, 1, 0, 4},    // before every threshold
        {30.0f, 1.0f, 2, 1, 2},    // past the first
        {70.0f, 1.0f, 3, 2, 1},    // past two
        {30.0f, 2.0f, 3, 2, 2},    // a coarser second factor: 60 m for the level
        {120.0f, 1.0f, 0, 3, 1},   // beyond the last
    };
    for (const Case &c : cases) {
        Place(c.ahead);
        LodDistanceFactor = c.secondFactor;
        Device.ClearLog();
        int32_t distance = -1;
        car.Draw(3, &distance, 0, 0);
        FlushStateCache();
        EXPECT_NEAR(distance, static_cast<int32_t>(c.ahead * 65536.0f), 2) << c.ahead;
        const std::vector<uint32_t> draws = DrawnTriangles();
        if (c.drawn == 0) {
            EXPECT_TRUE(draws.empty()) << c.ahead;
        } else {
            ASSERT_EQ(draws.size(), 1u) << c.ahead;
            EXPECT_EQ(draws[0], static_cast<uint32_t>(c.drawn)) << c.ahead;
        }
        EXPECT_EQ(car.detailLevel, c.level) << c.ahead;
        EXPECT_EQ(car.detailState, c.detailState) << c.ahead;
        ExpectRestingStates();
    }
}

TEST_F(CarDrawTest, PassesTwoAndFourTakeFullDetailAndACarOutsideTheViewDrawsNothing)
{
    Place(70.0f);
    for (int pass : {2, 4}) {
        car.Draw(pass, nullptr, 0, 0);
        EXPECT_EQ(car.detailState, 4);
        EXPECT_EQ(car.detailLevel, 0);
    }
    // Behind the eye.
    Place(-10.0f);
    Device.ClearLog();
    int32_t distance = -1;
    car.Draw(3, &distance, 0, 0);
    EXPECT_TRUE(DrawnTriangles().empty());
    EXPECT_EQ(distance, -1);
    // Pass 0 draws nothing.
    Place(10.0f);
    Device.ClearLog();
    car.Draw(0, nullptr, 0, 0);
    EXPECT_TRUE(DrawnTriangles().empty());
}

TEST_F(CarDrawTest, ForceDisplayDrawsNoBodyAndANotDrawableCarNothing)
{
    Place(10.0f);
    ForceDisplayFlag = 1;
    car.Draw(3, nullptr, 0, 0);
    EXPECT_TRUE(DrawnTriangles().empty());
    ForceDisplayFlag = 0;
    car.drawable = 0;
    car.Draw(3, nullptr, 0, 0);
    EXPECT_TRUE(DrawnTriangles().empty());
    car.drawable = 1;
    car.Draw(3, nullptr, 0, 0);
    EXPECT_EQ(DrawnTriangles().size(), 1u);
}

TEST_F(CarDrawTest, QueuesDropTheEntriesPastTheirSizeAndFlipTheCullModeAroundMirroredOnes)
{
    RenderObject *mesh = MakeLevelObject("CARDRAWQUEUE", 1);
    float matrix[16];
    SetIdentityMatrix(matrix);
    ClearCarQueues();
    for (int i = 0; i < CarMeshQueueSize; ++i)
        EXPECT_EQ(QueueCarMesh(mesh, 0, 0, matrix), 1);
    EXPECT_EQ(QueueCarMesh(mesh, 0, 0, matrix), 0);
    EXPECT_EQ(CarMeshQueueCount, CarMeshQueueSize);
    for (int i = 0; i < CarOverlayQueueSize; ++i)
        EXPECT_EQ(QueueCarOverlay(mesh, 0, 0, matrix), 1);
    EXPECT_EQ(QueueCarOverlay(mesh, 0, 0, matrix), 0);
    // Entries keep their own matrix.
    matrix[12] = 5.0f;
    EXPECT_EQ(CarMeshQueue[0].matrix[12], 0.0f);

    ClearCarQueues();
    QueueCarOverlay(mesh, 0, 1, matrix);
    FlushStateCache();
    const uint32_t before = WantedRenderState(RsCullMode);
    Device.ClearLog();
    DrawCarOverlayQueue(car);
    FlushStateCache();
    // The cull mode as it stood at the draw, and back after it.
    uint32_t atDraw = before;
    bool drawn = false;
    for (const DeviceCall &c : Device.calls) {
        if (c.name == "SetRenderState" && c.args[0] == RsCullMode && !drawn)
            atDraw = c.args[1];
        if (c.name == "DrawIndexedTriangles")
            drawn = true;
    }
    EXPECT_TRUE(drawn);
    EXPECT_NE(atDraw, before);
    EXPECT_EQ(WantedRenderState(RsCullMode), before);
    ClearCarQueues();
    DeleteRenderObject(&mesh);
}

TEST_F(CarDrawTest, LampStatesFromTheCarsInputs)
{
    struct Case {
        const char *what;
        int vehicleClass;
        float brake;
        uint8_t speedLimit;
        uint32_t counter;
        uint8_t headlight;
        uint8_t indicator;
        uint8_t expected[8];
    };
    const Case cases[] = {
        {"brake below", 1, 0.049f, 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"brake at 0.05", 1, 0.05f, 0, 0, 0, 0, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"class 10 lamp", 10, 0.0f, 80, 99, 0, 0, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"class 10 off phase", 10, 1.0f, 80, 100, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"lights", 1, 0.0f, 0, 0, 1, 0, {0, 1, 0, 0, 0, 0, 0, 0}},
        {"main lights", 1, 0.0f, 0, 0, 3, 0, {0, 1, 1, 0, 0, 0, 0, 0}},
        {"left at 499", 1, 0.0f, 0, 499, 0, 1, {0, 0, 0, 1, 0, 0, 0, 0}},
        {"hazards at 499", 1, 0.0f, 0, 499, 0, 3, {0, 0, 0, 1, 1, 0, 0, 0}},
        {"right at 500", 1, 0.0f, 0, 500, 0, 2, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        car.vehicleClass = static_cast<uint8_t>(c.vehicleClass);
        car.brake = c.brake;
        car.speedLimit = c.speedLimit;
        car.cycleCounter = c.counter;
        car.headlight = c.headlight;
        car.indicator = c.indicator;
        car.gear = 2;
        uint8_t out[8];
        car.GetLampStates(out);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(out[i], c.expected[i]) << c.what << " byte " << i;
    }
    // Reverse gear lights the reversing lamps unless they are disabled.
    car.gear = 0;
    car.reverseLamp = 0;
    uint8_t out[8];
    car.GetLampStates(out);
    EXPECT_EQ(out[7], 1);
    car.reverseLamp = 1;
    car.GetLampStates(out);
    EXPECT_EQ(out[7], 0);
}

TEST_F(CarDrawTest, LitLampsDrawAddedAndTheBlendStatesComeBack)
{
    car.materials[0].lampObject = MakeLevelObject("CARDRAWLAMP0", 3);
    car.materials[3].lampObject = MakeLevelObject("CARDRAWLAMP3", 3);
    car.vehicleClass = 1;
    car.brake = 1.0f;
    car.indicator = 0;
    Place(10.0f);
    FlushStateCache();
    Device.ClearLog();
    car.Draw(3, nullptr, 0, 0);
    FlushStateCache();
    // Body, then the brake lamp only.
    EXPECT_EQ(DrawnTriangles().size(), 2u);
    // Blending on with destination one at the lamp's draw, then inverse
    // source alpha and off.
    uint32_t blend = 0;
    uint32_t dest = 0;
    int draws = 0;
    for (const DeviceCall &c : Device.calls) {
        if (c.name == "SetRenderState" && c.args[0] == RsAlphaBlendEnable)
            blend = c.args[1];
        if (c.name == "SetRenderState" && c.args[0] == RsDestBlend)
            dest = c.args[1];
        if (c.name == "DrawIndexedTriangles" && ++draws == 2) {
            EXPECT_EQ(blend, 1u);
            EXPECT_EQ(dest, static_cast<uint32_t>(BlendOne));
        }
    }
    ExpectRestingStates();
}

TEST_F(CarDrawTest, TransparentPassDrawsTheKeptLevelOnceAndTheBrakeDiscsWithZLess)
{
    car.alphaObject = MakeLevelObject("CARDRAWALP", 3);
    Place(30.0f);
    car.Draw(3, nullptr, 0, 0);
    EXPECT_EQ(car.alphaLevel, 1);
    Device.ClearLog();
    car.DrawTransparentPass(1);
    FlushStateCache();
    ASSERT_EQ(DrawnTriangles().size(), 1u);
    EXPECT_EQ(DrawnTriangles()[0], 2u);
    EXPECT_EQ(car.alphaLevel, -1);
    Device.ClearLog();
    car.DrawTransparentPass(1);
    FlushStateCache();
    EXPECT_TRUE(DrawnTriangles().empty());

    // Brake discs of two wheels: z less, then less-equal; flags cleared.
    CarWheel wheels[2] = {};
    wheels[0].radius = 0.3f;
    wheels[1].radius = 0.3f;
    car.wheels = wheels;
    car.wheelCount = 2;
    car.brakeDiscFlags[0] = 1;
    car.brakeDiscFlags[1] = 2;
    Device.ClearLog();
    car.DrawTransparentPass(0);
    FlushStateCache();
    std::vector<uint32_t> zFunctions;
    for (const auto &s : States(RsZFunc))
        zFunctions.push_back(s.second);
    ASSERT_GE(zFunctions.size(), 2u);
    EXPECT_EQ(zFunctions[zFunctions.size() - 2], static_cast<uint32_t>(CmpLess));
    EXPECT_EQ(zFunctions.back(), static_cast<uint32_t>(CmpLessEqual));
    ASSERT_EQ(DrawnTriangles().size(), 1u);
    EXPECT_EQ(DrawnTriangles()[0], 4u);
    EXPECT_EQ(car.brakeDiscFlags[0], 0);
    EXPECT_EQ(car.brakeDiscFlags[1], 0);
    car.wheels = nullptr;
    car.wheelCount = 0;
    ExpectRestingStates();
}

TEST_F(CarDrawTest, SeenFlagOnlineIsSetBeforeTheLevelTestEndsTheCall)
{
    OnlineFlag = 1;
    MpSpeedupOpt = 1;
    MpDrawDist = 100.0f;
    ViewedCarSpeed = 0.0f;
    struct Case {
        int pass;
        float ahead;
        float speed;
        int seen;
    };
    const Case cases[] = {
        {3, 80.0f, 0.0f, 1},     // within the distance
        {3, 120.0f, 0.0f, 0},    // beyond it (and beyond the last level)
        {3, 120.0f, 30.0f, 1},   // the speed difference brings it nearer
        {2, 70.0f, 0.0f, 1},
        {4, 70.0f, 0.0f, 1},
    };
    for (const Case &c : cases) {
        car.seenFlag = 0;
        car.speed = c.speed;
        Place(c.ahead);
        car.Draw(c.pass, nullptr, 0, 0);
        EXPECT_EQ(car.seenFlag, c.seen) << c.pass << " " << c.ahead;
    }
    MpSpeedupOpt = 0;
    car.seenFlag = 0;
    Place(120.0f);
    car.Draw(3, nullptr, 0, 0);
    EXPECT_EQ(car.seenFlag, 1);
    OnlineFlag = 0;
    car.seenFlag = 0;
    car.Draw(3, nullptr, 0, 0);
    EXPECT_EQ(car.seenFlag, 0);
}

TEST_F(CarDrawTest, SunLightingOfTheCarsConstants)
{
    MainView.sunLight[0] = 200;
    MainView.sunLight[1] = 100;
    MainView.sunLight[2] = 250;
    Place(10.0f);
    const uint32_t savedModulate = Modulate2xOn;
    for (uint32_t modulate : {0u, 1u}) {
        Modulate2xOn = modulate;
        car.Draw(3, nullptr, 0, 0);
        const float divisor = modulate ? 256.0f : 128.0f;
        // min(round(x 255 / 200) >> 1, 255)
        EXPECT_FLOAT_EQ(car.projector.sunColour[0], 127.0f / divisor);
        EXPECT_FLOAT_EQ(car.projector.sunColour[1], 64.0f / divisor);
        EXPECT_FLOAT_EQ(car.projector.sunColour[2], 159.0f / divisor);
        EXPECT_FLOAT_EQ(car.projector.stripFraction, 0.5f);
        EXPECT_FLOAT_EQ(car.projector.uOffset, 0.5f);
        EXPECT_FLOAT_EQ(car.projector.sunDirection[2], 1.0f);
        EXPECT_EQ(MainView.sunLight[1], 100);
    }
    Modulate2xOn = savedModulate;
}

// A straight path of three nodes 10 m apart along y, the road 10 m wide,
// with one light map of 2 columns by 3 rows. Cell (row, column): colour
// red 0, 100, 200, 40 and light level red 10, 20, 30, 40 in reading order;
// every normal points up except cell (0, 1), which leans along x.
void MakeGridPath(Path &path, uint32_t flags)
{
    path.flags = flags;
    path.nodeCount = 3;
    path.nodes = new PathNode[3];
    for (int i = 0; i < 3; ++i) {
        PathNode &node = path.nodes[i];
        node.position[1] = i * 10 * Metre;
        node.direction[1] = 1.0f;
        node.outerLeft = -5.0f;
        node.outerRight = 5.0f;
    }
    path.lightMapCount = 1;
    path.lightMaps = new PathLightMap[1];
    PathLightMap &map = path.lightMaps[0];
    map.width = 2;
    map.height = 3;
    map.items = new PathLightMapItem[6]();
    map.words = new uint32_t[6]();
    const uint8_t red[6] = {0, 100, 200, 40, 0, 0};
    const uint8_t level[6] = {10, 20, 30, 40, 50, 60};
    for (int k = 0; k < 6; ++k) {
        uint8_t *b = map.items[k].bytes;
        b[0] = k == 1 ? 254 : 127;
        b[1] = 127;
        b[2] = k == 1 ? 127 : 254;
        b[4] = red[k];
        map.words[k] = level[k] | 0xFF000000u;
    }
}

// The four cells around the car blend bilinearly by its place across the
// road and along the path; outside the road and past the ends the edge
// cells stand; a closed path's last span blends its last row with the first.
TEST_F(CarDrawTest, LightGridBlendsTheFourCellsAroundTheCar)
{
    struct Case {
        uint32_t flags;
        int node;
        float x, y;          // metres
        float colour, level;  // red channel
        float directionX;
    };
    // Cells stand at the middle of their shares: column 1 of 2 at three
    // quarters across, row 1 of 3 at half the open path.
    const float lean = 0.75f / std::sqrt(0.75f * 0.75f + 0.25f * 0.25f);
    const Case cases[] = {
        // Three quarters across, half-way along the first span: rows 0 and
        // 1 of column 1, a quarter of the way from one to the other.
        {0, 0, 2.5f, 5.0f, 85.0f, 25.0f, lean},
        // Right of the road and behind the first node: cell (0, 1) alone.
        {0, 0, 9.0f, -3.0f, 100.0f, 20.0f, 1.0f},
        // Left edge, at the end of the closing span of a closed path: rows
        // 2 and 0 of column 0.
        {PathClosedLoop, 2, -5.0f, 30.0f, 0.0f, 30.0f, 0.0f},
    };
    for (const Case &c : cases) {
        Path path;
        MakeGridPath(path, c.flags);
        if (c.flags & PathClosedLoop) {
            // The closing span runs from node 2 back to node 0 at 30 m.
            path.nodes[0].position[1] = 30 * Metre;
        }
        CarGridLight light{};
        ASSERT_EQ(SampleCarLightGrid(path, 0, c.node, FixVector{static_cast<int32_t>(c.x * Metre),
                                                               static_cast<int32_t>(c.y * Metre), 0},
                                     &light),
                  1);
        EXPECT_NEAR(light.colour[0], c.colour, 1e-3f) << c.x << " " << c.y;
        EXPECT_NEAR(light.level[0], c.level, 1e-3f) << c.x << " " << c.y;
        EXPECT_NEAR(light.direction[0], c.directionX, 1e-4f) << c.x << " " << c.y;
        EXPECT_NEAR(light.direction[0] * light.direction[0] + light.direction[2] * light.direction[2], 1.0f, 1e-5f);
    }
    // No map for the scheme, a node outside the path, an empty map.
    Path path;
    MakeGridPath(path, 0);
    CarGridLight light{};
    EXPECT_EQ(SampleCarLightGrid(path, 1, 0, FixVector{}, &light), 0);
    EXPECT_EQ(SampleCarLightGrid(path, 0, 3, FixVector{}, &light), 0);
    path.lightMaps[0].width = 0;
    EXPECT_EQ(SampleCarLightGrid(path, 0, 0, FixVector{}, &light), 0);
}

// With the grid where the car stands its cells give the sun's colour and
// direction and the light level stands in for the view's sun light (x 2)
// only while the car draws.
TEST_F(CarDrawTest, LightGridLightsTheCarAndTheSunLightComesBack)
{
    Path path;
    MakeGridPath(path, 0);
    World *world = new World();
    world->pathWithNodes = &path;
    world->lightSchemeIndex = 0;
    World *savedWorld = CurrentWorld;
    CurrentWorld = world;
    PathFollower follower;
    follower.node = 0;
    car.pathFollower = &follower;
    MainView.sunLight[0] = 200;
    car.position = {static_cast<int32_t>(2.5f * Metre), 5 * Metre, 0};
    car.Draw(3, nullptr, 0, 0);
    EXPECT_FLOAT_EQ(car.projector.sunColour[0], 85.0f / (Modulate2xOn ? 256.0f : 128.0f));
    EXPECT_NEAR(car.projector.sunDirection[0], 0.9486833f, 1e-5f);
    EXPECT_FLOAT_EQ(car.projector.uOffset, 0.75f);
    EXPECT_FLOAT_EQ(car.projector.stripFraction, 0.25f);
    EXPECT_EQ(MainView.sunLight[0], 200);
    // Off the path (no node known) the sun lights the car again.
    follower.node = -1;
    car.Draw(3, nullptr, 0, 0);
    EXPECT_FLOAT_EQ(car.projector.uOffset, 0.5f);
    EXPECT_FLOAT_EQ(car.projector.sunDirection[2], 1.0f);
    car.pathFollower = nullptr;
    CurrentWorld = savedWorld;
    world->pathWithNodes = nullptr;
    delete world;
}

TEST_F(CarDrawTest, NearListIsEmptiedAndHoldsSixteenObjects)
{
    WorldObject *objects[17];
    for (int i = 0; i < 17; ++i)
        objects[i] = reinterpret_cast<WorldObject *>(static_cast<uintptr_t>(0x1000 + i * 16));
    for (WorldObject *o : objects)
        car.AddNearObject(o);
    EXPECT_EQ(car.nearCount, 16);
    EXPECT_EQ(car.nearObjects[15], objects[15]);
    car.ResetDrawState();
    EXPECT_EQ(car.nearCount, 0);
    car.AddNearObject(nullptr);
    EXPECT_EQ(car.nearCount, 0);
}

TEST_F(CarDrawTest, OctagonTablesAndDegenerateTubes)
{
    for (int k = 1; k <= 8; ++k) {
        const double a = k * 2.0 * 3.14159265358979323846 / 8.0;
        EXPECT_EQ(TubeOctagonSin[k - 1], static_cast<int32_t>(std::lround(std::sin(a) * 65536.0)));
        EXPECT_EQ(TubeOctagonCos[k - 1], static_cast<int32_t>(std::lround(std::cos(a) * 65536.0)));
        const double n = std::hypot(TubeNormalSin[k - 1], TubeNormalCos[k - 1]);
        EXPECT_NEAR(n, 65536.0, 2.0);
    }
    BeginWorldBatch(nullptr, 0, 0);
    const float a[3] = {0.0f, 0.0f, 5.0f};
    const float b[3] = {0.0f, 0.001f, 5.0f};
    const float c[3] = {0.0f, 1.0f, 5.0f};
    EXPECT_EQ(DrawLitCylinder(a, a, 0.02f, 0, 0), 0);      // ends meet: no axis
    EXPECT_EQ(DrawLitCylinder(a, b, 0.02f, 0, 0), 0);      // shorter than 1/256 m
    EXPECT_EQ(DrawLitCylinder(a, c, 0.001f, 1, 0), 0);     // flat, long half-axis below 1/256 m
    EXPECT_EQ(WorldBatch.vertexCount, 0u);
    EXPECT_EQ(DrawLitCylinder(a, c, 0.02f, 0, 0xFF808080u), 1);
    EXPECT_EQ(WorldBatch.vertexCount, 16u);
    EXPECT_EQ(WorldBatch.triangleCount, 16u);
    FlushWorldBatch();
}

TEST_F(CarDrawTest, PreviewDrawsWithItsOwnViewAndRestoresTheWorldAndTheView)
{
    World *savedWorld = CurrentWorld;
    World *marker = reinterpret_cast<World *>(static_cast<uintptr_t>(0x5000));
    CurrentWorld = marker;
    const FixTransform savedMatrix = ViewMatrix;
    Place(0.0f);
    DrawCarPreview(&car, -1.0f, -1.0f, 1.0f, 1.0f, 0.0f, 5.0f, 1.0f);
    EXPECT_EQ(CurrentWorld, marker);
    EXPECT_EQ(CurrentView, &MainView);
    EXPECT_EQ(std::memcmp(&ViewMatrix, &savedMatrix, sizeof savedMatrix), 0);
    // The sun 60 degrees up; the eye 5 m from the car, 6 degrees above it.
    EXPECT_NEAR(CarPreviewView.sunDir.z / 65536.0, std::sin(60.0 * 3.14159265358979 / 180.0), 1e-3);
    const double height = CarPreviewView.eye.z / 65536.0;
    EXPECT_NEAR(height, 5.0 * std::sin(6.0 * 3.14159265358979 / 180.0), 1e-3);
    // The car was drawn (its body at full detail, 5 m away).
    EXPECT_FALSE(DrawnTriangles().empty());
    CurrentWorld = savedWorld;
}

TEST_F(CarDrawTest, LinkRodsDrawnWhenMarkedOrNearEnough)
{
    CarRodEnd ends[2] = {};
    ends[0] = {Metre / 2, 0, Metre / 4, 0.02f, 0, 0, 0};
    ends[1] = {Metre / 2, Metre, Metre / 4, 0.02f, 0, 0, 0};
    CarRodLink links[2] = {};
    links[0].ends[0] = 0;
    links[0].ends[1] = 1;
    links[0].flags = RodLinkAlwaysDrawn;
    links[1].ends[0] = 0;   // the same end twice: across to its mirror image
    links[1].ends[1] = 0;
    car.rods = ends;
    car.rodCount = 2;
    car.rodLinks = links;
    car.rodLinkCount = 2;
    Place(10.0f);
    car.SetupDrawTransform(&car.drawTransform);
    struct Case {
        int all;
        float d1;
        uint32_t vertices;
    };
    // 0.02 m x 1800 = 36 m.
    const Case cases[] = {{0, 10.0f, 16}, {1, 10.0f, 32}, {1, 35.9f, 32}, {1, 36.0f, 16}};
    for (const Case &c : cases) {
        Device.ClearLog();
        car.DrawLinkRods(c.all, static_cast<int32_t>(c.d1 * 65536.0f), 1.0f);
        const std::vector<DeviceCall> draws = Device.CallsNamed("DrawIndexedTriangles");
        ASSERT_EQ(draws.size(), 1u) << c.all << " " << c.d1;
        EXPECT_EQ(draws[0].args[1], c.vertices) << c.all << " " << c.d1;
    }
    car.rods = nullptr;
    car.rodCount = 0;
    car.rodLinks = nullptr;
    car.rodLinkCount = 0;
}

}  // namespace
