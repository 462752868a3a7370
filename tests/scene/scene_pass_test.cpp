#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <filesystem>

#include "core/fixed_math.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "render/material.h"
#include "render/render_device.h"
#include "render/shadow_casters.h"
#include "render/shadow_textures.h"
#include "render/texture_manager.h"
#include "race/ai_knowledge.h"
#include "race/session_frame.h"
#include "render/render_object.h"
#include "render/standard_textures.h"
#include "render/view.h"
#include "scene/car_labels.h"
#include "scene/cockpit_view.h"
#include "scene/scene_pass.h"
#include "scene/view_geometry.h"
#include "tests/recording_scene.h"
#include "tests/test_files.h"
#include "ui/message_lines.h"
#include "vehicle/car_object.h"
#include "render/number_plates.h"
#include "scene/sky.h"
#include "world/light_scheme.h"
#include "world/path.h"
#include "world/path_follower.h"
#include "world/world.h"
#include "world/world_draw.h"

namespace {

// The mirror and plain-black standard materials stood in by two small
// textures of the test's own, put back and freed when the test ends.
struct StandInMirrorMaterials {
    Material *savedMirror = StandardMaterials.mirror;
    Material *savedBlack = StandardMaterials.plainBlack;
    Material mirrorMaterial;
    Material blackMaterial;
    TextureRecord *mirrorTexture = nullptr;
    TextureRecord *blackTexture = nullptr;

    void Make(const std::string &prefix)
    {
        ASSERT_EQ(CreateTexture((prefix + "MIRROR").c_str(), 16, 16, ShadowTextureFormat, &mirrorTexture, 1, 0, 0, 0), 0);
        ASSERT_EQ(CreateTexture((prefix + "BLACK").c_str(), 16, 16, ShadowTextureFormat, &blackTexture, 1, 0, 0, 0), 0);
        mirrorMaterial.texture = mirrorTexture;
        blackMaterial.texture = blackTexture;
        StandardMaterials.mirror = &mirrorMaterial;
        StandardMaterials.plainBlack = &blackMaterial;
    }
    ~StandInMirrorMaterials()
    {
        StandardMaterials.mirror = savedMirror;
        StandardMaterials.plainBlack = savedBlack;
        if (mirrorTexture != nullptr) {
            DeleteTexture(mirrorTexture);
        }
        if (blackTexture != nullptr) {
            DeleteTexture(blackTexture);
        }
    }
};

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

// A world of one straight path of `nodes` nodes along +y, 5 m apart, its
// road 6 m either side, as the scene pass's current world.
class ScenePassWorld {
public:
    explicit ScenePassWorld(int nodes)
    {
        world = WorldCreate();
        std::strcpy(world->trackName, "TST");
        path.nodeCount = nodes;
        path.nodes = new PathNode[nodes];
        for (int i = 0; i < nodes; ++i) {
            PathNode &n = path.nodes[i];
            n.position[0] = 0;
            n.position[1] = i * 5 * 65536;
            n.position[2] = 0;
            n.direction[0] = 0.0f;
            n.direction[1] = 1.0f;
            n.direction[2] = 0.0f;
            n.leftEdge = -6.0f;
            n.rightEdge = 6.0f;
            n.outerLeft = -9.0f;
            n.outerRight = 9.0f;
        }
        world->currentPath = &path;
        saved = CurrentWorld;
        CurrentWorld = world;
    }
    ~ScenePassWorld()
    {
        CurrentWorld = saved;
        world->currentPath = nullptr;
        WorldDestroy(world);
    }
    World *world = nullptr;
    World *saved = nullptr;
    Path path;
};

// An empty racing line (no ranges) over `nodes` nodes, written where the
// knowledge of car `code` is read; returns the file's path.
std::string WriteEmptyLineFile(const char *code, int nodes)
{
    std::vector<uint8_t> file;
    const auto u8 = [&](int v) { file.push_back(static_cast<uint8_t>(v)); };
    for (char ch : std::string("KZVKNW")) {
        u8(ch);
    }
    u8(0);
    u8(KnowledgeFileVersion);
    for (int k = 0; k < 8 + 16; ++k) {
        u8(0);
    }
    u8(nodes);
    u8(0);
    u8(0);
    u8(0);
    char name[64];
    MakeKnowledgeFileName(name, sizeof name, code);
    std::string path = name;
    std::replace(path.begin(), path.end(), '\\', '/');
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    WriteFileBytes(path, file);
    return path;
}

// The pass table: every slot's car in slot order, the viewed car (slot 2)
// with its view mode's pass, pass 1 while the one-shot frame callback is
// pending in the cockpit views, absent from the mirror; name labels only
// while the HUD shows and the start is allowed, never on the viewed car of
// the driving views; the mirror's material given back after the pass.
TEST_F(ShadowSelectionTest, PassTableAndLabelsInSlotOrder)
{
    ScenePassWorld place(8);
    MakeCars(4, 0, 0);
    session.viewedCar = cars[2];
    ShadowMode = 0;
    const uint32_t savedViewMode = ViewMode;
    const int savedHud = HudShown;
    const int savedNames = NamesMode;
    const uint8_t savedVote = VoteAction;
    const int savedDrawPass = CockpitView.drawPass;
    void (*savedCallback)() = FrameCallback;
    StandInMirrorMaterials standIn;
    ASSERT_NO_FATAL_FAILURE(standIn.Make("PASS"));
    Material &mirrorMaterial = standIn.mirrorMaterial;
    TextureRecord *const mirrorTexture = standIn.mirrorTexture;
    NamesMode = 1;

    struct Case {
        uint32_t view;
        int drawPass;   // the cockpit's pass in view 4
        int mirror;
        int pending;    // the one-shot frame callback set
        int hud;
        int vote;       // a vote counting down: the start not allowed
        int viewedPass; // -1: the viewed car not drawn
        int labels;     // 0 none, 1 all but the viewed car, 2 all
    };
    const Case cases[] = {
        {0, 0, 0, 0, 1, 0, 3, 1},
        {1, 0, 0, 0, 1, 0, 3, 2},
        {2, 0, 0, 0, 1, 0, 3, 2},
        {3, 0, 0, 0, 1, 0, 2, 1},
        {4, 4, 0, 0, 1, 0, 4, 1},
        {4, 3, 0, 0, 1, 0, 3, 1},
        {3, 0, 0, 1, 1, 0, 1, 1},
        {4, 4, 0, 1, 1, 0, 1, 1},
        {3, 0, 1, 0, 1, 0, -1, 1},
        {0, 0, 1, 0, 1, 0, -1, 1},
        {3, 0, 0, 0, 0, 0, 2, 0},
        {3, 0, 0, 0, 2, 0, 2, 0},
        {3, 0, 0, 0, 1, 1, 2, 0},
    };
    for (const Case &c : cases) {
        const std::string what = "view " + std::to_string(c.view) + " mirror " + std::to_string(c.mirror) +
                                 " pending " + std::to_string(c.pending) + " hud " + std::to_string(c.hud) +
                                 " vote " + std::to_string(c.vote);
        ViewMode = c.view;
        CockpitView.drawPass = c.drawPass;
        FrameCallback = c.pending ? +[]() {} : nullptr;
        HudShown = c.hud;
        VoteAction = static_cast<uint8_t>(c.vote);
        VoteCountdown = 100;
        for (CarObject *car : cars) {
            car->nameTextState[0] = '?';
        }
        DrawScenePass(&session, c.mirror, 1, 0, 0, 0, 0.5f);

        std::vector<std::pair<int, int>> drawn;
        for (int k = 0; k < ScenePass.drawnCount; ++k) {
            drawn.emplace_back(ScenePass.drawnSlot[k], ScenePass.drawnPass[k]);
        }
        std::vector<std::pair<int, int>> expected = {{0, 3}, {1, 3}};
        if (c.viewedPass >= 0) {
            expected.emplace_back(2, c.viewedPass);
        }
        expected.emplace_back(3, 3);
        EXPECT_EQ(drawn, expected) << what;
        EXPECT_EQ(ScenePass.labelsShown, c.labels != 0 ? 1 : 0) << what;
        for (int k = 0; k < 4; ++k) {
            const bool labelled = cars[k]->nameTextState[0] != '?';
            const bool wanted = c.labels == 2 || (c.labels == 1 && k != 2);
            EXPECT_EQ(labelled, wanted) << what << " car " << k;
        }
        EXPECT_EQ(mirrorMaterial.texture, mirrorTexture) << what;
    }

    ViewMode = savedViewMode;
    HudShown = savedHud;
    NamesMode = savedNames;
    VoteAction = savedVote;
    VoteCountdown = 0;
    CockpitView.drawPass = savedDrawPass;
    FrameCallback = savedCallback;
    session.viewedCar = nullptr;
}

// What the world's links saw while a scene pass drew the world: the place
// in the device's log, the fog, the mirror's material and the car whose
// transparent pass closes the world's.
struct WorldDrawSeen {
    RecordingDevice *device = nullptr;
    long worldAt = -1;
    int worldFog = -1;
    TextureRecord *worldMirror = nullptr;
    long carAt = -1;
    CarObject *car = nullptr;
    std::string links;  // the links in the order they were called
    const AiKnowledge *knowledge = nullptr;
    int first = -1;
    int last = -1;
};
WorldDrawSeen Seen;

// One pass on the device in its order: the number plates drawn into their
// textures, the shadow textures rendered into their targets, the sky drawn
// without fog, then the world with fog on and the mirror's material
// on plain black, given the racing line and the node window around the
// viewed car, the viewed car's transparent pass last; afterwards fog off
// and the mirror's texture given back.
TEST_F(ShadowSelectionTest, ScenePassOrderOnTheDevice)
{
    ScenePassWorld place(40);
    place.world->lightSchemes = new LightScheme[1]();
    place.world->lightSchemeCount = 1;
    place.world->lightSchemes[0].fogEnd = 300.0f;
    place.world->lightSchemes[0].fogColour = {90, 100, 110, 0};
    const int savedFog = RenderDevice.FogEnabled;
    RenderDevice.FogEnabled = 1;
    const int savedSkyRes = SkyRes;
    SkyRes = 1;
    ClearSkyModels();
    BuildSkyModels(nullptr, 0, 4096.0f, 4096.0f, Colour{200, 100, 50, 0});
    ASSERT_NE(SkyModel, nullptr);
    ResetNumberPlates();
    const char plate[NumberPlateTextLength] = {'K', 'Z', 'V', 0};
    ASSERT_EQ(GetNumberPlate(plate), 0);
    MakeCars(3, 1, 0);
    session.viewedCar = cars[1];
    PathFollower follower;
    follower.path = &place.path;
    follower.node = 10;
    cars[1]->pathFollower = &follower;
    std::memcpy(cars[1]->shortName, "ORD", 4);
    const std::string lineFile = WriteEmptyLineFile("ORD", 40);
    const uint32_t savedLine = RacingLineView;
    RacingLineView = 1;
    ScenePass.racingLineCar[0] = 0;
    const uint32_t savedViewMode = ViewMode;
    ViewMode = 3;
    StandInMirrorMaterials standIn;
    ASSERT_NO_FATAL_FAILURE(standIn.Make("ORDER"));
    Material &mirrorMaterial = standIn.mirrorMaterial;
    TextureRecord *const mirrorTexture = standIn.mirrorTexture;
    TextureRecord *const blackTexture = standIn.blackTexture;
    const WorldDrawServices savedLinks = WorldDrawLinks;
    Seen = WorldDrawSeen{};
    Seen.device = &Device;
    WorldDrawLinks.drawLayoutMarkers = [] {
        Seen.worldAt = static_cast<long>(Seen.device->calls.size());
        Seen.worldFog = FogIsEnabled();
        Seen.worldMirror = StandardMaterials.mirror->texture;
        Seen.links += "world ";
    };
    WorldDrawLinks.drawAiKnowledge = [](const AiKnowledge *knowledge, int first, int last) {
        Seen.knowledge = knowledge;
        Seen.first = first;
        Seen.last = last;
        Seen.links += "line ";
    };
    WorldDrawLinks.drawCarTransparentPass = [](CarObject *car) {
        Seen.carAt = static_cast<long>(Seen.device->calls.size());
        Seen.car = car;
        Seen.links += "car ";
    };
    Device.ClearLog();

    DrawScenePass(&session, 0, 0, 0, 0, 1, 0.5f);

    const std::vector<DeviceCall> &calls = Device.calls;
    const auto firstOf = [&](const char *name) {
        for (size_t i = 0; i < calls.size(); ++i) {
            if (calls[i].name == name) {
                return static_cast<long>(i);
            }
        }
        return -1L;
    };
    const auto lastOf = [&](const char *name) {
        for (size_t i = calls.size(); i > 0; --i) {
            if (calls[i - 1].name == name) {
                return static_cast<long>(i - 1);
            }
        }
        return -1L;
    };
    const long plates = firstOf("CreateTexture");
    const long shadowsFrom = firstOf("SetRenderTarget");
    const long shadowsTo = lastOf("SetRenderTarget");
    ASSERT_GE(plates, 0);
    ASSERT_GE(shadowsFrom, 0);
    // The shadow textures are made before the sky: its draw is the first
    // after them.
    long sky = -1;
    for (long i = shadowsTo + 1; i < static_cast<long>(calls.size()) && sky < 0; ++i) {
        if (calls[i].name == "DrawIndexedTriangles") {
            sky = i;
        }
    }
    ASSERT_GE(sky, 0);
    // The sky goes out unfogged: no fog switched on before its draw.
    for (long i = 0; i < sky; ++i) {
        EXPECT_FALSE(calls[i].name == "SetRenderState" && calls[i].args[0] == RsFogEnable && calls[i].args[1] != 0)
            << "fog on before the sky, call " << i;
    }
    EXPECT_LT(plates, shadowsFrom);
    EXPECT_LT(shadowsTo, sky);
    EXPECT_LT(sky, Seen.worldAt);
    EXPECT_EQ(PlateGroups[0].redraw, 0);
    EXPECT_LT(shadowsTo, Seen.worldAt);
    EXPECT_EQ(Seen.worldFog, 1);
    EXPECT_EQ(Seen.worldMirror, blackTexture);
    EXPECT_LE(Seen.worldAt, Seen.carAt);
    EXPECT_EQ(Seen.links, "world line car ");
    EXPECT_EQ(Seen.car, cars[1]);
    EXPECT_EQ(Seen.knowledge, &session.knowledge);
    // Looking along the path from node 10 (not the whole path's 0..0).
    EXPECT_EQ(Seen.first, 10);
    EXPECT_EQ(Seen.first, ScenePass.firstNode);
    EXPECT_EQ(Seen.last, ScenePass.lastNode);
    EXPECT_NE(Seen.last, 0);
    EXPECT_EQ(FogIsEnabled(), 0);
    EXPECT_EQ(mirrorMaterial.texture, mirrorTexture);

    WorldDrawLinks = savedLinks;
    cars[1]->pathFollower = nullptr;
    std::filesystem::remove(lineFile);
    session.knowledge.Clear();
    ScenePass.racingLineCar[0] = 0;
    RacingLineView = savedLine;
    ReleasePlateTextures();
    ResetNumberPlates();
    ClearSkyModels();
    SkyRes = savedSkyRes;
    RenderDevice.FogEnabled = savedFog;
    ViewMode = savedViewMode;
    session.viewedCar = nullptr;
}

// A pass whose shadow textures cannot be made warns "Warning : shadow error
// (%d)" once; later passes choose no casters and say nothing more.
TEST_F(ShadowSelectionTest, AShadowErrorWarnsOnceAndStopsTheShadows)
{
    ScenePassWorld place(8);
    SetMessageMainThread();
    ClearMessageLines();
    // Messages show: the HUD neither hides them nor filters them.
    const int savedHud = HudShown;
    const uint32_t savedFilter = MessageFilter;
    HudShown = 1;
    MessageFilter = 0;
    MakeCars(2, 1, 0);
    ShadowFailure = 0;
    ScenePass.shadowWarned = 0;
    Device.failing.insert("CreateTexture");
    char line[128] = {};
    int codePage = 0;
    DrawScenePass(&session, 0, 0, 0, 0, 0, 0.5f);
    EXPECT_NE(ShadowFailure, 0);
    const int warned = RecallMessageBefore(line, -1, sizeof line, &codePage);
    char expected[64];
    std::snprintf(expected, sizeof expected, "Warning : shadow error (%d)", ShadowFailure);
    EXPECT_NE(std::strstr(line, expected), nullptr) << line;
    Device.failing.clear();
    DrawScenePass(&session, 0, 0, 0, 0, 0, 0.5f);
    DrawScenePass(&session, 0, 0, 0, 0, 0, 0.5f);
    EXPECT_EQ(ScenePass.lastCasterCount, 0);
    // No line after the warning.
    EXPECT_EQ(RecallMessageBefore(line, -1, sizeof line, &codePage), warned);
    ShadowFailure = 0;
    ScenePass.shadowWarned = 0;
    ClearMessageLines();
    HudShown = savedHud;
    MessageFilter = savedFilter;
}

// The near scale of a segment: its scale over (forward * 0.25 + 0.75),
// forward the view's z row against the car's forward direction, and never
// below 2; the near plane is 0.25 m over it.
TEST_F(ShadowSelectionTest, DrivingViewSegmentNearScale)
{
    const ViewSegment savedFirst = ViewSegments[0];
    const int savedCount = ViewSegmentCount;
    float savedForward[3];
    std::memcpy(savedForward, CockpitView.carForward, sizeof savedForward);
    const int savedMirrorAtTop = MirrorAtTop;
    MirrorAtTop = 0;
    // The view looks along view z: the matrix's row 2.
    const FixMatrix &m = ViewMatrix.matrix;
    const float z[3] = {m.m[6] / 65536.0f, m.m[7] / 65536.0f, m.m[8] / 65536.0f};
    struct Case {
        float scale;
        float along;   // the car's forward direction against the view's
        float nearPlane;
    };
    const Case cases[] = {
        {1.0f, 1.0f, 0.125f},    // n 1: held at 2
        {4.0f, 1.0f, 0.0625f},   // n 4
        {4.0f, -1.0f, 0.03125f}, // looking back: n 8
        {1.5f, 0.0f, 0.125f},    // sideways: n 2
        {3.0f, 0.0f, 0.0625f},   // sideways: n 4
    };
    for (const Case &c : cases) {
        ViewSegmentCount = 1;
        ViewSegments[0] = ViewSegment{};
        ViewSegments[0].left = 0;
        ViewSegments[0].right = 800;
        ViewSegments[0].scale = c.scale;
        ViewSegments[0].leftEdge = 0.5f;
        ViewSegments[0].rightEdge = -0.5f;
        if (c.along == 0.0f) {
            // A direction across the view: the view's x row.
            for (int k = 0; k < 3; ++k) {
                CockpitView.carForward[k] = m.m[k] / 65536.0f;
            }
        } else {
            for (int k = 0; k < 3; ++k) {
                CockpitView.carForward[k] = c.along * z[k];
            }
        }
        DrawDrivingViewSegments(&session);
        EXPECT_NEAR(GetTransformState().nearPlane, c.nearPlane, 1e-4f) << c.scale << " " << c.along;
        EXPECT_FLOAT_EQ(GetTransformState().viewWidth, c.scale) << c.scale << " " << c.along;
    }
    ViewSegments[0] = savedFirst;
    ViewSegmentCount = savedCount;
    std::memcpy(CockpitView.carForward, savedForward, sizeof savedForward);
    MirrorAtTop = savedMirrorAtTop;
}

// A main segment narrower than its scale asks (f = ScreenWidth x scale / 2
// / width below 1) draws with the second detail factor f and the first one
// scaled by f; the cars then take the first one divided by the session's
// dynamic detail factor, at most 10; all come back afterwards. With the
// mirror strip at the top the windows start at ScreenHeight / 8.
TEST_F(ShadowSelectionTest, NarrowSegmentAndDynamicDetailFactorsAndMirrorStrip)
{
    ScenePassWorld place(8);
    MakeCars(1, 0, 0);
    const ViewSegment savedFirst = ViewSegments[0];
    const int savedCount = ViewSegmentCount;
    const int savedMirrorAtTop = MirrorAtTop;
    const uint32_t savedViewMode = ViewMode;
    const int savedWidth = ScreenWidth;
    const int savedHeight = ScreenHeight;
    ScreenWidth = 800;
    ScreenHeight = 600;
    ViewMode = 1;
    ShadowMode = 0;
    const float savedDynamic = DynamicDetailFactor;
    struct Case {
        int width;
        float scale;
        int mirrorAtTop;
        float dynamic;  // the session's dynamic detail factor
        float zoom;     // the second factor during the pass
        float lod;      // the first factor the cars take
    };
    const Case cases[] = {
        {800, 1.0f, 0, 1.0f, 0.5f, 0.4f},    // f 0.5
        {400, 1.0f, 1, 1.0f, 1.0f, 0.8f},    // f 1: nothing scaled
        {800, 1.5f, 0, 1.0f, 0.75f, 0.6f},   // f 0.75
        {800, 2.0f, 1, 1.0f, 1.0f, 0.8f},    // f 1
        {200, 1.0f, 0, 1.0f, 1.0f, 0.8f},    // f 2: no zoom beyond 1
        {400, 1.0f, 0, 0.5f, 1.0f, 1.6f},    // a slow frame rate: fewer details
        {800, 1.0f, 0, 0.25f, 0.5f, 1.6f},   // both
        {400, 1.0f, 0, 0.05f, 1.0f, 10.0f},  // never beyond 10
        {400, 1.0f, 0, 0.0f, 1.0f, 10.0f},
    };
    for (const Case &c : cases) {
        DynamicDetailFactor = c.dynamic;
        ViewSegmentCount = 1;
        ViewSegments[0] = ViewSegment{};
        ViewSegments[0].left = 0;
        ViewSegments[0].right = c.width;
        ViewSegments[0].scale = c.scale;
        ViewSegments[0].leftEdge = 0.5f;
        ViewSegments[0].rightEdge = -0.5f;
        MirrorAtTop = c.mirrorAtTop;
        LodDistanceFactor = 0.8f;
        ViewZoomFactor = 1.0f;
        Device.ClearLog();
        DrawDrivingViewSegments(&session);
        const float seenZoom = ScenePass.lastZoom;
        const float seenLod = ScenePass.lastLod;
        EXPECT_FLOAT_EQ(seenZoom, c.zoom) << c.width << " " << c.scale << " " << c.dynamic;
        EXPECT_FLOAT_EQ(seenLod, c.lod) << c.width << " " << c.scale << " " << c.dynamic;
        EXPECT_FLOAT_EQ(ViewZoomFactor, 1.0f);
        EXPECT_FLOAT_EQ(LodDistanceFactor, 0.8f);
        const std::vector<DeviceCall> viewports = Device.CallsNamed("SetViewport");
        ASSERT_FALSE(viewports.empty());
        EXPECT_EQ(viewports.back().args[1], c.mirrorAtTop ? 600u / 8u : 0u) << c.width;
        EXPECT_EQ(viewports.back().args[3], c.mirrorAtTop ? 600u - 600u / 8u : 600u) << c.width;
    }
    DynamicDetailFactor = savedDynamic;
    ViewSegments[0] = savedFirst;
    ViewSegmentCount = savedCount;
    MirrorAtTop = savedMirrorAtTop;
    ViewMode = savedViewMode;
    ScreenWidth = savedWidth;
    ScreenHeight = savedHeight;
}

// The racing line is built again only when another car is viewed: a
// second pass for the same car reads no file (its file gone, the line stays
// on), another car's file is read once, and a missing one turns the line
// off with the message.
TEST_F(ShadowSelectionTest, RacingLineLoadedOncePerCarChange)
{
    namespace fs = std::filesystem;
    SetMessageMainThread();
    ClearMessageLines();
    ScenePassWorld place(40);
    MakeCars(2, 0, 0);
    std::memcpy(cars[0]->shortName, "AAA", 4);
    std::memcpy(cars[1]->shortName, "BBB", 4);
    const uint32_t savedLine = RacingLineView;
    const uint32_t savedViewMode = ViewMode;
    ViewMode = 1;
    ShadowMode = 0;
    ScenePass.racingLineCar[0] = 0;
    // An empty line over the 40 nodes: the centre of the road.
    const std::string fileA = WriteEmptyLineFile("AAA", 40);
    const std::string fileB = WriteEmptyLineFile("BBB", 40);
    RacingLineView = 1;

    const auto lineOf = [&](int car) {
        session.viewedCar = cars[car];
        DrawScenePass(&session, 0, 0, 0, 0, 0, 0.5f);
        return std::string(ScenePass.racingLineCar);
    };
    EXPECT_EQ(lineOf(0), "AAA");
    EXPECT_EQ(session.knowledge.nodeCount, 40u);
    // Gone from the disk: the same car again must not read it.
    fs::remove(fileA);
    EXPECT_EQ(lineOf(0), "AAA");
    EXPECT_EQ(RacingLineView, 1u);
    EXPECT_EQ(lineOf(1), "BBB");
    EXPECT_EQ(session.knowledge.nodeCount, 40u);
    fs::remove(fileB);
    EXPECT_EQ(lineOf(1), "BBB");
    EXPECT_EQ(RacingLineView, 1u);
    char line[128] = {};
    int codePage = 0;
    RecallMessageBefore(line, -1, sizeof line, &codePage);
    EXPECT_EQ(std::strstr(line, "AAA"), nullptr) << line;
    EXPECT_EQ(std::strstr(line, "BBB"), nullptr) << line;
    // Back to the first car: its file is read again, and now it is missing.
    lineOf(0);
    EXPECT_EQ(RacingLineView, 0u);
    RecallMessageBefore(line, -1, sizeof line, &codePage);
    EXPECT_NE(std::strstr(line, "AAA"), nullptr) << line;

    RacingLineView = savedLine;
    ViewMode = savedViewMode;
    session.knowledge.Clear();
    session.viewedCar = nullptr;
    ScenePass.racingLineCar[0] = 0;
    ClearMessageLines();
}

}  // namespace
