/*
 * Drives the stepped load of a world with graphics enabled and checks what it leaves behind:
 * combined meshes, holder models, the preload list and the progress text. The first fixture writes
 * a default track, opens it and calls the load step until it reports the end, noting graphicsState
 * before each graphics step so that a test can compare which states ran. Later tests skip the
 * track file and call the material merge, the lathe builder, a solid's build or the preload states
 * directly on hand-made records. The code under test reads process-wide settings such as
 * GraphicsEnabled, SimpleTrack and the load clock, so the first fixture sets them before creating
 * the world and resets them afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/card_config.h"
#include "core/fixed_math.h"
#include "core/shell_globals.h"
#include "render/material.h"
#include "render/model_node.h"
#include "render/object_mesh_part.h"
#include "render/render_object.h"
#include "tests/world/world_load_steps.h"
#include "tools/default_track.h"
#include "vehicle/solid_link.h"
#include "world/lathe_mesh.h"
#include "world/lathe_object.h"
#include "world/lit_mesh_object.h"
#include "world/object_holder.h"
#include "world/solid_object.h"
#include "world/track_sites.h"
#include "world/world.h"
#include "world/world_loader.h"
#include "world/world_messages.h"

namespace {

// Texts collected since the last clear. They sit at namespace scope because KeepMessage is a free
// function with no object to hold them.
std::vector<std::string> Messages;

// Installed as the world's message printer during a test. The text is copied into a std::string,
// so the caller's buffer may change afterwards, but it must not be null.
void KeepMessage(const char *text, int)
{
    Messages.push_back(text);
}

int CountMessages(const char *text)
{
    int n = 0;
    for (const std::string &m : Messages) {
        // Compares contents, not pointers, and adds 0 or 1: with "A", "B", "A" stored, asking for
        // "A" gives 2.
        n += m == text;
    }
    return n;
}

// The default site loaded with graphics in a drawing program; the graphics
// states seen after each step of state 16.
class WorldGraphicsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        BuildTrigTables();
        Messages.clear();
        SetWorldMessagePrinter(KeepMessage);
        SetLoadClock(FakeLoadClock);
        savedGraphics = GraphicsEnabled;
        GraphicsEnabled = 1;
        SimpleTrack = 0;
        // Null means the track was written. Anything else ends SetUp here and the test body is not
        // run.
        ASSERT_EQ(WriteDefaultTrack("."), nullptr);
        world = WorldCreate();
    }
    void TearDown() override
    {
        DeleteAllRenderObjects();
        WorldDestroy(world);
        SetLoadClock(nullptr);
        SetWorldMessagePrinter(nullptr);
        // Goes back to the value found at SetUp, not to a fixed one, so tests that run later in
        // the same program see the setting they started with.
        GraphicsEnabled = savedGraphics;
        SimpleTrack = 0;
    }

    // Steps the load to its end; the graphics states seen in state 16.
    std::vector<int> Load()
    {
        const TrackSite &row = SiteTable[DefaultTrackSite];
        // This check is not fatal: stepping is still tried after a failed open, and the calling
        // test's own checks then fail as well.
        EXPECT_EQ(WorldOpen(world, row.name, row.code, 1, 0, 1, 0, 0), 1);
        return StepToEnd();
    }
    // Works for a first load and for a graphics phase started again later, since it looks just at
    // the world's current states. The final 0 in graphicsState is not in the result, because it is
    // set by the last step and sampling comes before each step.
    std::vector<int> StepToEnd()
    {
        std::vector<int> states;
        // The bound turns a load that never finishes into failed expectations instead of a hang.
        for (int steps = 0; steps < 200000; ++steps) {
            // Sampled before the step, so the value is the state the call is about to run. A state
            // entered and left within one call would not show up.
            if (world->loadState == LoadStateGraphics) {
                states.push_back(world->graphicsState);
            }
            if (WorldLoadStep(world)) {
                break;
            }
        }
        return states;
    }
    // Repeats and order are lost: 1, 1, 2, 3, 3 becomes {1, 2, 3}. Tests using this check which
    // states ran, not their sequence.
    static std::set<int> Seen(const std::vector<int> &states)
    {
        return std::set<int>(states.begin(), states.end());
    }

    World *world = nullptr;
    int savedGraphics = 0;
};

TEST_F(WorldGraphicsTest, DefaultSiteRunsEveryStateInSlicesAndFinishes)
{
    const std::vector<int> states = Load();
    EXPECT_EQ(Seen(states), (std::set<int>{1, 2, 3, 4, 5, 6}));
    // Six distinct states with more than six samples means at least one state was sampled before
    // more than one call.
    EXPECT_GT(states.size(), 6u) << "the phase runs over several calls";
    EXPECT_STREQ(world->progressText, "FINISHED");
    EXPECT_EQ(world->loadState, 0);
    EXPECT_EQ(world->graphicsState, 0);
    EXPECT_GT(world->worldMeshCount, 0);
    EXPECT_NE(FindRenderObject("World0"), nullptr);
    EXPECT_EQ(world->preloadNames, nullptr) << "the list is freed at the end";
    // Every drawn lit object is in a combined mesh or has its own mesh.
    int combined = 0;
    // The last layoutObjectCount entries are left out: with 50 objects of which 8 are layout
    // objects, indices 0 to 41 are checked.
    for (int i = 0; i < world->objectCount - world->layoutObjectCount; ++i) {
        WorldObject *object = world->objects[i];
        // HasLitMesh is what makes the unchecked cast below valid, so this test must stay ahead of
        // it.
        if (!object->HasLitMesh() || object->radius == 0) {
            continue;
        }
        auto *lit = static_cast<LitMeshObject *>(object);
        // A number other than NoCombinedMesh is an index into the world's mesh table, so it must
        // be below worldMeshCount. Such an object must not keep a dynamic mesh too, or its
        // geometry would exist twice.
        if (lit->levels[0].meshNumber != NoCombinedMesh) {
            ++combined;
            EXPECT_LT(lit->levels[0].meshNumber, world->worldMeshCount);
            EXPECT_EQ(lit->dynamicMesh, nullptr);
        }
    }
    // Without this the loop could pass by finding no combined object to check.
    EXPECT_GT(combined, 0);
}

TEST_F(WorldGraphicsTest, SimpleTrackTwoBuildsNoCombinedMeshes)
{
    // Must be set before the load, since the graphics phase run by Load is what skips state 3,
    // where the combined meshes are built.
    SimpleTrack = 2;
    const std::set<int> seen = Seen(Load());
    EXPECT_EQ(seen.count(3), 0u);
    EXPECT_EQ(seen.count(4), 1u);
    EXPECT_EQ(world->worldMeshCount, 0);
    EXPECT_EQ(FindRenderObject("World0"), nullptr);
    EXPECT_STREQ(world->progressText, "FINISHED");
}

TEST_F(WorldGraphicsTest, RestartRunsOnlyThePreloadAndReloadRebuildsTheSameMeshes)
{
    Load();
    const int meshes = world->worldMeshCount;
    // RestartWorldGraphics takes no argument and acts on CurrentWorld, so the world has to be made
    // current first.
    CurrentWorld = world;
    RestartWorldGraphics();
    EXPECT_STREQ(world->progressText, "Preloading");
    EXPECT_EQ(Seen(StepToEnd()), (std::set<int>{5, 6}));
    // The count is unchanged because states 1 to 4 did not run: the meshes from the first load are
    // kept.
    EXPECT_EQ(world->worldMeshCount, meshes);
    // A graphics reload: the meshes go and the whole phase runs again.
    world->ReleaseDuplicatorMeshes();
    world->ReleaseMeshes();
    world->ReloadSkyAndColours();
    world->LightObjects();
    // Comes last, once the old meshes are gone and the colours and lighting are renewed, because
    // the phase started here builds the new meshes.
    world->StartGraphicsLoad(0);
    EXPECT_EQ(Seen(StepToEnd()), (std::set<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(world->worldMeshCount, meshes);
    // Restart is refused while the world is still loading.
    world->loadState = 3;
    // graphicsState is 0 after the finished load, so finding it still 0 shows that the call
    // started nothing.
    RestartWorldGraphics();
    EXPECT_EQ(world->graphicsState, 0);
}

TEST_F(WorldGraphicsTest, EveryHolderHasItsModelOnceTheGraphicsAreBuilt)
{
    Load();
    // Guards the loops below from passing on an empty table, and the later read of entry 0.
    ASSERT_GT(world->duplicatorCount, 0);
    for (int i = 0; i < world->duplicatorCount; ++i) {
        EXPECT_NE(world->duplicators[i].model, nullptr) << world->duplicators[i].GetName();
    }
    // A graphics reload frees them; the phase builds them again.
    world->ReleaseDuplicatorMeshes();
    EXPECT_EQ(world->duplicators[0].model, nullptr);
    world->StartGraphicsLoad(0);
    StepToEnd();
    for (int i = 0; i < world->duplicatorCount; ++i) {
        EXPECT_NE(world->duplicators[i].model, nullptr) << world->duplicators[i].GetName();
    }
}

TEST_F(WorldGraphicsTest, SimpleTrackSettingChangeReleasesAndRebuildsTheMeshes)
{
    Load();
    CurrentWorld = world;
    const int meshes = world->worldMeshCount;
    ASSERT_GT(meshes, 0);
    // One call of SetSimpleTrackSetting: the value passed in, and what must hold afterwards. The
    // stored value is both the function's result and the new SimpleTrack.
    struct Step {
        int value;
        int stored;
        bool rebuilds;   // the phase runs again from state 1
        bool combined;   // combined meshes exist afterwards
    };
    // The rows run in order on one world, each starting from the setting the row before left.
    // Values outside 0 to 2 are held to the nearest end: 7 becomes 2, which is no change after the
    // second row, while -3 becomes 0, which is a change because the fourth row left 1.
    const Step steps[] = {
        {0, 0, false, true},    // no change: nothing happens
        {2, 2, false, false},   // released, not rebuilt
        {7, 2, false, false},   // held to 2: no change
        {1, 1, true, true},     // rebuilt (duplicators drawn on their own)
        {-3, 0, true, true},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.value);
        EXPECT_EQ(SetSimpleTrackSetting(s.value), s.stored);
        EXPECT_EQ(SimpleTrack, s.stored);
        // Has to be read before stepping, because a finished phase sets loadState back to 0.
        EXPECT_EQ(world->loadState == LoadStateGraphics, s.rebuilds);
        if (s.rebuilds) {
            EXPECT_EQ(world->graphicsState, 1);
            // Also finishes the rebuild, so that the next row starts from a world that is not
            // loading.
            EXPECT_EQ(Seen(StepToEnd()).count(1), 1u);
        }
        EXPECT_EQ(world->worldMeshCount > 0, s.combined);
    }
    // The last row returns to setting 0, the one the first load used, so the same number of meshes
    // must come back.
    EXPECT_EQ(world->worldMeshCount, meshes);
    CurrentWorld = nullptr;
}

TEST_F(WorldGraphicsTest, WorldWithoutDuplicatorsStartsWithSolids)
{
    world->duplicatorCount = 0;
    world->ResetMeshBuild();
    EXPECT_EQ(world->noDuplicators, 1);
    world->duplicatorCount = 3;
    world->ResetMeshBuild();
    EXPECT_EQ(world->noDuplicators, 0);
    // The 3 above had no records behind it, so the count goes back to 0 before the world is
    // destroyed.
    world->duplicatorCount = 0;
}

TEST_F(WorldGraphicsTest, MaxMeshesGoesToPreloading)
{
    Load();
    CurrentWorld = world;
    world->ReleaseMeshes();
    world->StartGraphicsLoad(0);
    // Fill the mesh table to one short of the limit with empty meshes.
    for (int i = 0; i < MaxWorldMeshes; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Filler%d", i);
        // Stops one short of the limit, so the build can add exactly one mesh before the table is
        // full.
        if (world->worldMeshCount < MaxWorldMeshes - 1) {
            world->worldMeshes[world->worldMeshCount++] = CreateRenderObject(name);
        }
    }
    // Drops what the first load printed, so the count below covers this run alone.
    Messages.clear();
    const std::set<int> seen = Seen(StepToEnd());
    EXPECT_EQ(world->worldMeshCount, MaxWorldMeshes);
    EXPECT_EQ(CountMessages("MAX MESHES"), 1);
    // A full table does not abort the load: it still reaches the preload state and finishes.
    EXPECT_EQ(seen.count(5), 1u);
    EXPECT_STREQ(world->progressText, "FINISHED");
}

TEST_F(WorldGraphicsTest, PreloadListNamesEachTextureOnceAndWarnsOnceWhenFull)
{
    // No load has run, so the test allocates the list itself. The trailing parentheses zero it,
    // making each name start as an empty string.
    world->preloadNames = new char[MaxPreloadNames][PreloadNameLength]();
    world->AddPreloadTexture("Road");
    world->AddPreloadTexture("ROAD");
    world->AddPreloadTexture("");
    world->AddPreloadTexture("AVeryLongTextureNameOfMoreThan24");
    // Four calls leave one name: "ROAD" matches "Road" without regard to case, the empty name is
    // ignored, and the 32-character name is rejected as too long.
    EXPECT_EQ(world->preloadNameCount, 1);
    // Starts at 1 because "Road" holds slot 0. T1 to T383 then fill slots 1 to 383, which is the
    // whole table.
    for (int i = 1; i < MaxPreloadNames; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "T%d", i);
        world->AddPreloadTexture(name);
    }
    EXPECT_EQ(world->preloadNameCount, MaxPreloadNames);
    world->AddPreloadTexture("Extra1");
    world->AddPreloadTexture("Extra2");
    world->AddPreloadTexture("road");
    // Two new names past the limit give a single message, and "road" is already listed.
    EXPECT_EQ(CountMessages("Too many textures"), 1);
    EXPECT_STREQ(world->preloadNames[MaxPreloadNames - 1], "T383");
}

// Mesh parts of given lists: (material, vertex count, flags).
struct ListSpec {
    // Index into the material pool passed to MakeMesh.
    int material;
    uint32_t count;
    // In the merge cases below, bit 0 moves a listed material to the front and bit 1 puts a new
    // one there.
    uint8_t flags;
};

// Gives the mesh one draw list per spec, zeroed apart from the three fields set here. The lists
// point into pool, so each index must be within it and the pool must outlive the mesh.
void MakeMesh(ObjectMeshPart &mesh, const std::vector<ListSpec> &specs, Material *pool)
{
    mesh.listCount = static_cast<int32_t>(specs.size());
    mesh.lists = new MaterialDrawList[specs.size()]();
    for (size_t i = 0; i < specs.size(); ++i) {
        mesh.lists[i].material = &pool[specs[i].material];
        mesh.lists[i].vertexCount = specs[i].count;
        mesh.lists[i].flags = specs[i].flags;
    }
}

TEST(MergeMeshMaterialsTest, TableOfMerges)
{
    static Material pool[40];
    struct Case {
        const char *name;
        int startCount;            // materials 0..startCount-1 listed with total 100 each
        std::vector<ListSpec> lists;
        int result;
        std::vector<int> order;    // material indices after the merge
        std::vector<int> totals;
    };
    // Each listed material starts at 100 vertices, so adding 5020 gives exactly 5120 and passes,
    // while adding 5021 gives 5121 and fails. In both failing cases the first list would fit by
    // itself, which shows that a later failure must leave no trace of the earlier lists.
    const std::vector<Case> cases = {
        {"33rd material fails", 32, {{0, 5, 0}, {32, 5, 0}}, 0, {}, {}},
        {"total above 5120 fails", 2, {{0, 10, 0}, {1, 5021, 0}}, 0, {}, {}},
        {"total of exactly 5120 fits", 1, {{0, 5020, 0}}, 1, {0}, {5120}},
        {"listed with bit 0 moves to the front", 3, {{2, 5, 1}}, 1, {2, 0, 1}, {105, 100, 100}},
        {"new with bit 1 goes in front", 2, {{5, 7, 2}}, 1, {5, 0, 1}, {7, 100, 100}},
        {"new plain is appended", 2, {{5, 7, 0}}, 1, {0, 1, 5}, {100, 100, 7}},
        {"empty lists are ignored", 32, {{33, 0, 0}}, 1, {}, {}},
    };
    for (const Case &c : cases) {
        Material *materials[MaxMeshMaterials] = {};
        int totals[MaxMeshMaterials] = {};
        int count = c.startCount;
        for (int i = 0; i < count; ++i) {
            materials[i] = &pool[i];
            totals[i] = 100;
        }
        Material *savedMaterials[MaxMeshMaterials];
        int savedTotals[MaxMeshMaterials];
        // Copies of the whole arrays, unused slots included, so that a stray write past count is
        // noticed too.
        std::memcpy(savedMaterials, materials, sizeof materials);
        std::memcpy(savedTotals, totals, sizeof totals);
        ObjectMeshPart mesh;
        MakeMesh(mesh, c.lists, pool);
        EXPECT_EQ(MergeMeshMaterials(&mesh, materials, totals, &count), c.result) << c.name;
        // Two kinds of case end here: a failed merge, where count and both tables must be as
        // before, and a successful one with only an empty list, where the tables must be as
        // before.
        if (c.result == 0 || c.order.empty()) {
            if (c.result == 0) {
                EXPECT_EQ(count, c.startCount) << c.name;
            }
            if (c.result == 0 || c.lists[0].count == 0) {
                EXPECT_EQ(std::memcmp(savedMaterials, materials, sizeof materials), 0) << c.name;
                EXPECT_EQ(std::memcmp(savedTotals, totals, sizeof totals), 0) << c.name;
            }
            continue;
        }
        // Fatal, because the loop below compares one entry for each expected material.
        ASSERT_EQ(count, static_cast<int>(c.order.size())) << c.name;
        for (size_t i = 0; i < c.order.size(); ++i) {
            EXPECT_EQ(materials[i], &pool[c.order[i]]) << c.name << " entry " << i;
            EXPECT_EQ(totals[i], c.totals[i]) << c.name << " entry " << i;
        }
    }
}

TEST(LatheMeshTest, ThreePointsEightSegmentsGiveNineRingsClosingOntoTheFirst)
{
    BuildTrigTables();
    ObjectRecordList lathe;
    lathe.count = 3;
    // Frees what the record already holds before three new points replace it; delete[] on null
    // does nothing.
    delete[] lathe.pairs;
    lathe.pairs = new FloatPair[3]{{1.0f, 0.0f}, {1.5f, 1.0f}, {0.5f, 2.0f}};
    // Two links join points 0-1 and 1-2, so the profile is one open line through the three points.
    lathe.linkCount = 2;
    lathe.links = new SolidLink[2]();
    lathe.links[0].curveA = 0;
    lathe.links[0].curveB = 1;
    lathe.links[1].curveA = 1;
    lathe.links[1].curveB = 2;
    FixMatrix identity;
    // Positions are 16.16 fixed point, so 65536 is a scale of 1.0.
    SetFixMatrixScale(identity, 65536);
    FixTransform placement;
    placement.Set(identity, {0, 0, 0});
    MeshSlot level{};
    level.segments = 8;
    ObjectMeshPart *mesh = nullptr;
    // The result is the ring count, one more than the segments because the last ring repeats the
    // first to close the surface: 8 segments give 9 rings.
    EXPECT_EQ(BuildLatheMesh(lathe, placement, 0, level, nullptr, &mesh, 0.0f), 9);
    ASSERT_NE(mesh, nullptr);
    EXPECT_GT(mesh->triangleCount, 0);
    // The builder hands the mesh over through the pointer, and the caller deletes it.
    delete mesh;
    // The duplicator levels: 5 and 3 segments, 20, 10 and 5.
    for (const int segments : {5, 3, 20, 10}) {
        level.segments = static_cast<uint16_t>(segments);
        ObjectMeshPart *part = nullptr;
        EXPECT_EQ(BuildLatheMesh(lathe, placement, 0, level, nullptr, &part, 0.0f), segments + 1);
        delete part;
    }
    lathe.Free();
}

} // namespace

#include "tests/world/road_strip.h"

namespace {

// A bare world with one colour record and no light schemes, made current for the solids that the
// tests add. No file is loaded.
class SolidStripTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        BuildTrigTables();
        world = WorldCreate();
        CurrentWorld = world;
        // The count must match the array allocated on the next line.
        world->colours.count = 1;
        world->colours.records = new TrackColour[1]();
        world->colours.records[0].lit = {128, 128, 128, 0};
    }
    void TearDown() override
    {
        // Cleared first so that the global does not point at a destroyed world.
        CurrentWorld = nullptr;
        WorldDestroy(world);
    }
    World *world = nullptr;
};

// A dynamic mesh's vertices grouped by row (y) of the flat 10 m strip; the far
// panel is turned by a rounded pi, so its two ends differ by a millimetre.
std::set<int32_t> RowsOf(const ObjectMeshPart &mesh)
{
    std::set<int32_t> rows;
    for (int i = 0; i < mesh.vertexCount; ++i) {
        // One step is 1000/65536 m, about 1.5 cm, while a millimetre is about 66 units. So 655360
        // (10 m) and 655294 both round to 655 and count as one row.
        rows.insert(static_cast<int32_t>(std::lround(mesh.vertices[i].y / 1000.0)));   // rows ~1.5 cm apart at most
    }
    return rows;
}

TEST_F(SolidStripTest, FlatRoadGivesSegmentsPlusOneRowsFacingUp)
{
    SolidObject *solid = AddRoadStrip(world, 0.0f, 0.0f, 0.0f);
    ASSERT_NE(solid, nullptr);
    const int n = solid->levels[0].segments;
    ASSERT_GT(n, 1);
    solid->Build(0, 0);
    ASSERT_NE(solid->dynamicMesh, nullptr);
    const std::set<int32_t> rows = RowsOf(*solid->dynamicMesh);
    std::string seen;
    for (const int32_t y : rows) {
        // Collects the row numbers so that a failed count shows which rows were found.
        seen += std::to_string(y) + " ";
    }
    EXPECT_EQ(static_cast<int>(rows.size()), n + 1) << seen;
    EXPECT_EQ(solid->drawMode, 0);
    FixVector normals[4];
    FixVector row[2] = {{0, 0, 0}, {0, 0, 0}};
    // 32768 is 0.5 in 16.16, so both curves are evaluated at their middle, giving the two points
    // across the road that the normals are computed from.
    solid->EvaluateCurve(solid->curves[0], 32768, row[0]);
    solid->EvaluateCurve(solid->curves[1], 32768, row[1]);
    solid->ComputeLinkNormals(32768, row, normals, 1);
    for (const FixVector &normal : normals) {
        // The pointer difference is the entry's index, so the loop ends after entries 0 and 1. The
        // other two are spare room and are not checked.
        if (&normal - normals >= 2) {
            break;
        }
        EXPECT_NEAR(normal.x, 0, 2);
        EXPECT_NEAR(normal.y, 0, 2);
        // A unit normal has length 65536. Either sign of z passes, and 2 units are allowed for
        // rounding.
        EXPECT_NEAR(std::abs(normal.z), 65536, 2);
    }
    // A world without light schemes builds with no lists and value 0.
    EXPECT_EQ(solid->GetLightingLists(0), nullptr);
    EXPECT_EQ(solid->GetLightingValue(), 0.0f);
}

TEST_F(SolidStripTest, TransparentSurfaceSetsTheDrawMode)
{
    SolidObject *solid = AddRoadStrip(world, 0.0f, 0.0f, 0.0f);
    ASSERT_NE(solid, nullptr);
    // Must be set before Build, which works out drawMode from the surface's colour record.
    world->colours.records[0].flags = 1;
    solid->Build(0, 1);
    EXPECT_EQ(solid->drawMode, 1);
    EXPECT_EQ(solid->dynamicMesh, nullptr) << "only mode 0 builds the mesh";
    solid->flags |= SolidUnsortedAlpha;
    solid->Build(0, 0);
    // The same transparent surface gives mode 2 instead of 1 once the solid carries the unsorted
    // flag.
    EXPECT_EQ(solid->drawMode, 2);
}

TEST_F(SolidStripTest, StoreLevelMeshAppendsMetresIntoThePartOfTheSameMaterial)
{
    SolidObject *solid = AddRoadStrip(world, 0.0f, 0.0f, 0.0f);
    ASSERT_NE(solid, nullptr);
    solid->Build(0, 0);
    ASSERT_NE(solid->dynamicMesh, nullptr);
    const ObjectMeshPart &part = *solid->dynamicMesh;
    RenderObject mesh("StoreTest", 1);
    mesh.InitParts(1, 1);
    // StoreLevelMesh looks for the part with the list's material, so the part must have it before
    // the call.
    mesh.SetPartMaterial(0, part.lists[0].material);
    solid->StoreLevelMesh(&mesh, 7, 0);
    // The level remembers the mesh number passed in and the handle of its item in the part, which
    // is 0 for the first one stored.
    EXPECT_EQ(solid->levels[0].meshNumber, 7);
    EXPECT_EQ(solid->levels[0].partHandle, 0u);
    ASSERT_EQ(mesh.parts[0].ItemVertexCount(0), part.vertexCount);
    ASSERT_EQ(mesh.parts[0].ItemTriangleCount(0), part.triangleCount);
    const PartVertex *v = mesh.parts[0].ItemVertex(0, 1);
    ASSERT_NE(v, nullptr);
    // The dynamic mesh holds 16.16 values and the part holds float metres, hence the division.
    EXPECT_FLOAT_EQ(v->y, static_cast<float>(part.vertices[1].y) / 65536.0f);
    int a = 0, b = 0, c = 0;
    ASSERT_TRUE(mesh.parts[0].ItemTriangle(0, 0, &a, &b, &c));
    EXPECT_EQ(static_cast<uint32_t>(a), part.triangles[0].corners[0]);
    // The second stored corner is the source's corner 2, not 1, so the triangle's winding is
    // turned round when it is stored.
    EXPECT_EQ(static_cast<uint32_t>(b), part.triangles[0].corners[2]);
}

} // namespace

#include "world/tree_object.h"

namespace {

TEST(WorldPreloadTest, TreesAddEachLeafTextureOnceAndAnEmptyListFinishesAtOnce)
{
    BuildTrigTables();
    SetLoadClock(FakeLoadClock);
    World *world = WorldCreate();
    CurrentWorld = world;
    // Nothing to preload: the list is freed and the phase ends.
    world->graphicsState = 5;
    WorldGraphicsLoad(world);
    EXPECT_EQ(world->graphicsState, 0);
    EXPECT_EQ(world->preloadNames, nullptr);
    EXPECT_STREQ(world->progressText, "FINISHED");

    // Leaf 2 appears twice but is listed once, and 7 adds nothing, so four trees give two names in
    // object order: leaf 2, then leaf 0.
    for (const uint32_t leaf : {2u, 2u, 0u, 7u}) {
        auto *tree = new TreeObject(0, 0);
        tree->leafTexture = leaf;
        world->objects[world->objectCount++] = tree;
    }
    world->graphicsState = 5;
    // One call gathers the names and moves on to state 6, where they are preloaded.
    WorldGraphicsLoad(world);
    ASSERT_EQ(world->graphicsState, 6);
    ASSERT_EQ(world->preloadNameCount, 2) << "index 7 names no leaf texture";
    EXPECT_STREQ(world->preloadNames[0], "LEAF2ATEST");
    EXPECT_STREQ(world->preloadNames[1], "LEAF0ATEST");
    // The preload waits for a pass that draws.
    const int savedNoDraw = NoDrawFlag;
    // With drawing off, the call must leave the state at 6 with the work still to do.
    NoDrawFlag = 1;
    WorldGraphicsLoad(world);
    EXPECT_EQ(world->graphicsState, 6);
    NoDrawFlag = 0;
    // The limit of ten calls makes a preload that gets stuck fail the checks below instead of
    // looping for ever.
    for (int i = 0; i < 10 && world->graphicsState != 0; ++i) {
        WorldGraphicsLoad(world);
    }
    NoDrawFlag = savedNoDraw;
    EXPECT_EQ(world->graphicsState, 0);
    EXPECT_EQ(world->preloadNames, nullptr);
    EXPECT_STREQ(world->progressText, "FINISHED");
    CurrentWorld = nullptr;
    WorldDestroy(world);
    SetLoadClock(nullptr);
}

} // namespace
