#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/settings.h"
#include "platform/graphics_device.h"
#include "render/draw_list.h"
#include "render/object_mesh_part.h"
#include "render/render_device.h"
#include "render/render_link.h"
#include "render/render_object.h"
#include "render/screen_modes.h"
#include "render/state_cache.h"
#include "render/view.h"
#include "tests/recording_scene.h"
#include "world/lit_mesh_object.h"
#include "world/path.h"
#include "world/world.h"
#include "world/world_draw.h"
#include "world/world_messages.h"

namespace {

// Everything the test doubles saw, in order.
std::vector<std::string> &Events()
{
    static std::vector<std::string> events;
    return events;
}

// "name blend zwrite": the entry and the states wanted when it ran.
std::string WithStates(const char *name)
{
    return std::string(name) + " " + std::to_string(WantedRenderState(RsAlphaBlendEnable)) + " " +
           std::to_string(WantedRenderState(RsZWriteEnable));
}

// An object that records its draws.
class CountingObject : public WorldObject {
public:
    explicit CountingObject(int id) : id(id) {}
    int Read(DataStream *, int) override { return 0; }
    int GetType() const override { return ObjectTree; }
    void Prepare() override {}
    void Draw() override { Events().push_back("object " + std::to_string(id)); }
    int id;
};

// A lit-mesh object whose build makes a mesh valid from 0.95 x the
// previous level's distance to 1.05 x this level's, as the builders do.
class BuildingObject : public LitMeshObject {
public:
    int Read(DataStream *, int) override { return 0; }
    int GetType() const override { return ObjectSolid; }
    void Prepare() override {}
    void Build(int level, int) override
    {
        ++builds;
        dynamicMesh = new ObjectMeshPart();
        dynamicMesh->minDistance =
            level == 0 ? 0u : static_cast<uint32_t>(static_cast<double>(levels[level - 1].maxDistance) * 0.95);
        dynamicMesh->maxDistance = static_cast<int32_t>(static_cast<double>(levels[level].maxDistance) * 1.05);
    }
    int builds = 0;
};

// The renderer on the recording device, a current world and a view from
// (0, 0, 1 m) looking along +y.
class WorldDrawTest : public RecordingSceneTest {
protected:
    void SetUp() override
    {
        RecordingSceneTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }

        BuildTrigTables();
        world = WorldCreate();
        CurrentWorld = world;
        world->config = 1;
        InitViewRecord(&MainView, {0, 0, 65536}, {0, -65536, 0}, 2 * 65536, {0, 0, 65536});
        BuildViewMatrix();
        SetViewWindow(0, 0, screenWidth, screenHeight, 0.0f, 0.0f, 2.0f, 1.0f);
        LodDistanceFactor = 1.0f;
        ViewZoomFactor = 1.0f;
        Events().clear();
        savedRubber = NoRubber;
        savedFlags = NoFlags;
        WorldDrawLinks = {};
        WorldDrawLinks.drawAiKnowledge = [](const AiKnowledge *, int first, int last) {
            Events().push_back(WithStates("knowledge") + " " + std::to_string(first) + ".." + std::to_string(last));
        };
        WorldDrawLinks.drawCarTransparentPass = [](CarObject *car) {
            Events().push_back(WithStates("car") + " " + std::to_string(reinterpret_cast<intptr_t>(car)));
        };
        SetWorldMessagePrinter([](const char *text, int) { Events().push_back(std::string("print ") + text); });
        MaxAlphaWarned = 0;
        ClearAlphaList();
    }
    void TearDown() override
    {
        NoRubber = savedRubber;
        NoFlags = savedFlags;
        WorldDrawLinks = {};
        SetWorldMessagePrinter(nullptr);
        ClearAlphaList();
        WorldDestroy(world);
        CurrentWorld = nullptr;
        RecordingSceneTest::TearDown();
    }
    template <typename T> T *Add(T *object)
    {
        world->objects[world->objectCount++] = object;
        return object;
    }
    static CarObject *Car(intptr_t n) { return reinterpret_cast<CarObject *>(n); }
    std::vector<std::string> Only(const char *prefix) const
    {
        std::vector<std::string> out;
        for (const std::string &e : Events()) {
            if (e.rfind(prefix, 0) == 0) {
                out.push_back(e);
            }
        }
        return out;
    }

    World *world = nullptr;
    int savedRubber = 0;
    int savedFlags = 0;
};

TEST_F(WorldDrawTest, DrawsObjectsOfTheConfigurationAndTheViewersBand)
{
    uint8_t plane[VisibilityPlaneSize] = {};
    // 0: configs 1 and 2 forwards only; 1: config 1 reversed only; 2: every
    // config, band 3 only; 3: a layout object (plane byte 0xFF).
    Add(new CountingObject(0))->configMask = ConfigMaskAlways | 0x6;
    Add(new CountingObject(1))->configMask = ConfigMaskAlways | (1u << 17);
    Add(new CountingObject(2));
    Add(new CountingObject(3));
    plane[0] = 0x01;
    plane[1] = 0x08;
    plane[2] = 0x08;
    plane[3] = 0xFF;

    struct Case {
        int config, reversed;
        const uint8_t *plane;
        int band;
        std::vector<std::string> drawn;
    };
    const Case cases[] = {
        {1, 0, nullptr, 0, {"object 0", "object 2", "object 3"}},
        {1, 1, nullptr, 0, {"object 1", "object 2", "object 3"}},
        {3, 0, nullptr, 0, {"object 2", "object 3"}},
        {1, 0, plane, 3, {"object 2", "object 3"}},
        {1, 1, plane, 3, {"object 1", "object 2", "object 3"}},
        {1, 0, plane, 0, {"object 0", "object 3"}},
    };
    for (const Case &c : cases) {
        world->config = c.config;
        world->reversed = c.reversed;
        Events().clear();
        world->Draw(0, c.plane, c.band, nullptr, 0, 0, nullptr);
        EXPECT_EQ(Only("object"), c.drawn) << "config " << c.config << " reversed " << c.reversed << " band " << c.band;
    }
}

TEST_F(WorldDrawTest, EffectPassTogglesStatesInOrder)
{
    const auto *knowledge = reinterpret_cast<const AiKnowledge *>(&Device);
    NewAlphaCarNode(Car(7), 5 * 65536);
    world->Draw(0, nullptr, 0, knowledge, 3, 9, Car(9));
    // Knowledge with blending on and depth writes off; the alpha tree and
    // the deferred car with depth writes back on; blending off at the end.
    const std::vector<std::string> expected = {"knowledge 1 0 3..9", "car 1 1 7", "car 1 1 9"};
    EXPECT_EQ(Events(), expected);
    EXPECT_EQ(WantedRenderState(RsAlphaBlendEnable), 0u);
    EXPECT_EQ(WantedRenderState(RsZWriteEnable), 1u);

    // Without knowledge the rubber setting decides whether depth writes go
    // off around the marks; the knowledge drawer is never called.
    for (int rubber : {0, 2}) {
        NoRubber = rubber;
        Events().clear();
        ClearAlphaList();
        SetRenderStateCached(RsZWriteEnable, 1);
        world->Draw(0, nullptr, 0, nullptr, 0, 0, nullptr);
        EXPECT_TRUE(Only("knowledge").empty());
    }
}

TEST_F(WorldDrawTest, AlphaTreeDrawsUnsortedThenFarToNear)
{
    // Car nodes keyed by depth: 2 m, 600 m (bucket 2), 300 m (bucket 1),
    // 2 m again, 1 m, then an object node in the unsorted list.
    NewAlphaCarNode(Car(1), 2 * 65536);
    NewAlphaCarNode(Car(2), 600 * 65536);
    NewAlphaCarNode(Car(3), 300 * 65536);
    NewAlphaCarNode(Car(4), 2 * 65536);
    NewAlphaCarNode(Car(5), 1 * 65536);
    DrawNode *unsorted = NewAlphaNodeByDepth(nullptr, 40 * 65536);
    ASSERT_NE(unsorted, nullptr);
    EXPECT_EQ(unsorted->key, 40 * 65536);
    EXPECT_EQ(unsorted->kind, AlphaNodeObject);
    unsorted->kind = AlphaNodeCar;   // seen through the car drawer
    unsorted->payload = Car(6);
    world->DrawAlphaPass(0, nullptr, 0, 0, nullptr);
    const std::vector<std::string> expected = {"car 1 1 6", "car 1 1 2", "car 1 1 3",
                                               "car 1 1 1", "car 1 1 4", "car 1 1 5"};
    EXPECT_EQ(Only("car"), expected);
}

TEST_F(WorldDrawTest, FullListWarnsOnceUntilAFrameWithRoomLeft)
{
    auto frame = [&](int nodes) {
        ClearAlphaList();
        for (int i = 0; i < nodes; ++i) {
            NewAlphaCarNode(nullptr, i);
        }
        Events().clear();
        world->DrawAlphaPass(0, nullptr, 0, 0, nullptr);
        return static_cast<int>(Only("print MAX ALPHA OBS").size());
    };
    ClearAlphaList();
    EXPECT_EQ(frame(DrawListNodeCount + 3), 1);
    EXPECT_EQ(frame(DrawListNodeCount), 0);
    EXPECT_EQ(frame(0), 0);   // an empty list leaves the flag
    EXPECT_EQ(frame(DrawListNodeCount), 0);
    EXPECT_EQ(frame(1), 0);   // room left: the flag clears
    EXPECT_EQ(frame(DrawListNodeCount), 1);
    AlphaWarningsQuiet = 1;
    EXPECT_EQ(frame(1), 0);
    EXPECT_EQ(frame(DrawListNodeCount), 0);
    AlphaWarningsQuiet = 0;
}

TEST_F(WorldDrawTest, StillFlagsAndTreesFollowsTheSettingAndTheWind)
{
    struct Case {
        int noFlags, wind, still;
    };
    const Case cases[] = {{0, 0, 1}, {0, 2, 0}, {1, 1, 0}, {2, 1, 1}, {4, 2, 1}};
    static int wind = 0;
    WorldDrawLinks.raceWindSetting = [] { return wind; };
    static int seen = -1;
    class Probe : public CountingObject {
    public:
        Probe() : CountingObject(0) {}
        void Draw() override { seen = StillFlagsAndTrees; }
    };
    Add(new Probe());
    for (const Case &c : cases) {
        NoFlags = c.noFlags;
        wind = c.wind;
        world->Draw(0, nullptr, 0, nullptr, 0, 0, nullptr);
        EXPECT_EQ(seen, c.still) << c.noFlags << " " << c.wind;
        EXPECT_EQ(StillFlagsAndTrees, 0);
    }
}

TEST_F(WorldDrawTest, LitMeshDrawModesFileNodes)
{
    BuildingObject *object = Add(new BuildingObject());
    object->centreY = 20 * 65536;
    object->radius = 65536;
    object->levelCount = 1;
    object->levels[0].maxDistance = 1000 * 65536;
    object->drawMode = 1;
    object->Draw();
    ASSERT_EQ(TheDrawList.used, 1);
    EXPECT_EQ(TheDrawList.unsortedRoot, -1);
    EXPECT_EQ(TheDrawList.nodes[0].payload, object);
    // sqrt(20^2 + 1^2) m to the centre, less the 1 m radius.
    EXPECT_NEAR(TheDrawList.nodes[0].key, 1246822, 100);
    EXPECT_EQ(object->builds, 0);

    ClearAlphaList();
    object->drawMode = 2;
    object->Draw();
    EXPECT_EQ(TheDrawList.used, 1);
    EXPECT_EQ(TheDrawList.unsortedRoot, 0);

    ClearAlphaList();
    object->drawMode = 0;
    object->Draw();
    EXPECT_EQ(TheDrawList.used, 0);
    EXPECT_EQ(object->builds, 1);

    // Behind the eye, or knocked: nothing.
    object->ReleaseDynamicMesh();
    object->knocked = 1;
    object->Draw();
    object->knocked = 0;
    object->centreY = -20 * 65536;
    object->Draw();
    EXPECT_EQ(object->builds, 1);
}

TEST_F(WorldDrawTest, LevelBorderBuildsTheDynamicMeshOnce)
{
    BuildingObject *object = Add(new BuildingObject());
    object->distanceFlag = 1;
    object->levelCount = 2;
    object->levels[0].maxDistance = 100 * 65536;
    object->levels[1].maxDistance = 300 * 65536;
    for (int i = 0; i < 10; ++i) {
        object->DrawAtDistance(100 * 65536 + ((i & 1) ? 65536 : -65536), 0, 0);
    }
    EXPECT_EQ(object->builds, 1);
    // Far past the border the next level is built, and beyond the last one
    // an empty mesh stands in without a build.
    object->DrawAtDistance(200 * 65536, 0, 0);
    EXPECT_EQ(object->builds, 2);
    object->DrawAtDistance(400 * 65536, 0, 0);
    EXPECT_EQ(object->builds, 2);
    ASSERT_NE(object->dynamicMesh, nullptr);
    EXPECT_EQ(object->dynamicMesh->vertexCount, 0);
    object->DrawAtDistance(500 * 65536, 0, 0);
    EXPECT_EQ(object->builds, 2);
}

TEST_F(WorldDrawTest, CombinedMeshLevelsMarkTheirItem)
{
    RenderObject *mesh = CreateRenderObject("World0");
    ASSERT_NE(mesh, nullptr);
    mesh->InitParts(1, 2);
    mesh->ClearParts();
    mesh->FinishParts();
    mesh->ClearParts();
    mesh->FinishParts();
    mesh->Build(0);
    world->worldMeshes[0] = mesh;
    world->worldMeshCount = 1;

    BuildingObject *object = Add(new BuildingObject());
    object->distanceFlag = 1;
    object->levelCount = 2;
    object->levels[0] = {0, 1, 50 * 65536, 0, 0};
    object->levels[1] = {NoCombinedMesh, 0, 500 * 65536, 0, 0};
    object->shadowReceiverMask = 0x4;
    object->DrawAtDistance(10 * 65536, 0, 0);
    EXPECT_EQ(mesh->maskedLow, 1);
    EXPECT_EQ(object->shadowReceiverMask, 0u);
    mesh->DrawMasked(0);
    // The first level is exceeded and the later one is in no combined mesh:
    // nothing is marked and nothing built.
    object->DrawAtDistance(100 * 65536, 0, 0);
    EXPECT_EQ(mesh->plainLow, 2);
    EXPECT_EQ(mesh->maskedLow, 2);
    EXPECT_EQ(object->builds, 0);
    world->worldMeshes[0] = nullptr;
    world->worldMeshCount = 0;
    DeleteRenderObject(&mesh);
}

}  // namespace
