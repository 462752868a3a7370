/*
 * Loads small made-up worlds, sound, damaged or cut short, and checks the World that results. A
 * test fills in a WorldFixture, writes it under data/wld, opens it by track name and steps the
 * load until it reports its end. The message printer, the clock, the slice length and CurrentWorld
 * are globals, so SetUp installs test values before the world is made and TearDown puts them back.
 * Later tests run the same steps over the default site's built files and through the race
 * settings. Open must succeed before stepping, and a case may reopen the same world.
 */
#include <algorithm>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/fixed_math.h"
#include "core/shell_globals.h"
#include "tests/world/world_file_fixture.h"
#include "world/light_scheme.h"
#include "world/lit_mesh_object.h"
#include "world/path.h"
#include "world/track_sites.h"
#include "world/world.h"
#include "world/world_loader.h"
#include "world/world_messages.h"

namespace {

// The name must be one the site table knows, since the open refuses others before it loads
// anything; it also names the .wld file, and the short code names the .lgh file.
const std::string Track = "Kestrel Water";
const std::string Short = "KE";

// A function-local static lets the captureless printer lambda reach the list, but it outlives each
// test, so SetUp has to empty it.
std::vector<std::string> &Lines()
{
    static std::vector<std::string> lines;
    return lines;
}

// A fake millisecond clock: every read moves it on by `step`.
uint32_t FakeNow = 0;
// At 1 ms a read, a slice length in milliseconds is also the number of clock reads that the slice
// lasts.
uint32_t FakeStep = 1;
uint32_t FakeClock()
{
    // The value before the step is returned, so the first read after SetUp gives 0 and the second
    // 1; unsigned addition wraps from 0xFFFFFFFF to 0.
    const uint32_t now = FakeNow;
    FakeNow += FakeStep;
    return now;
}

// Matches part of a line, so a caller can give just the fixed words of a message that also names a
// track or file.
bool HasLine(const char *text)
{
    for (const std::string &line : Lines()) {
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

class WorldLoaderTest : public ::testing::Test {
protected:
    // The default-site suite derives from this fixture and inherits this call, so the tables are
    // ready there too.
    static void SetUpTestSuite() { BuildTrigTables(); }
    void SetUp() override
    {
        Lines().clear();
        SetWorldMessagePrinter([](const char *text, int) { Lines().push_back(text); });
        FakeNow = 0;
        FakeStep = 1;
        SetLoadClock(FakeClock);
        LoadSliceMs = DefaultLoadSliceMs;
        CurrentWorld = nullptr;
        world = WorldCreate();
    }
    void TearDown() override
    {
        // The world goes while the printer and the fake clock are still in place; CurrentWorld is
        // cleared next because a successful open left it pointing at this world.
        WorldDestroy(world);
        CurrentWorld = nullptr;
        SetLoadClock(nullptr);
        SetWorldMessagePrinter(nullptr);
        LoadSliceMs = DefaultLoadSliceMs;
    }

    // Returns WorldOpen's result, 1 when the load may be stepped. The configuration counts from 1,
    // and the first 0 asks for no graphics.
    int Open(int config = 1, int reversed = 0, int scheme = 0)
    {
        return WorldOpen(world, Track.c_str(), Short.c_str(), 0, 0, config, reversed, scheme);
    }

    // Runs the load to its end; the progress texts after each step.
    std::vector<std::string> LoadToEnd(int limit = 100000)
    {
        // The text that the open itself sets is not collected here; the list starts with the one
        // left by the first step.
        std::vector<std::string> texts;
        for (int i = 0; i < limit; ++i) {
            const bool ended = WorldLoadStep(world);
            texts.push_back(world->progressText);
            if (ended) {
                return texts;
            }
        }
        // This marks the test failed without leaving it, so the caller still gets the texts
        // gathered so far.
        ADD_FAILURE() << "the load never ended";
        return texts;
    }

    // A failed load must leave nothing half read: the counts are back to 0 and both streams are
    // closed, so the next case can rewrite the files and open the same world again.
    void ExpectFailedEmpty()
    {
        EXPECT_TRUE(WorldLoadFailed(world));
        EXPECT_EQ(world->loadState, 0);
        EXPECT_EQ(world->configCount, 0);
        EXPECT_EQ(world->objectCount, 0);
        EXPECT_EQ(world->lightSchemeCount, 0);
        EXPECT_STRNE(world->progressText, "FINISHED");
        EXPECT_EQ(world->worldStream.file, nullptr);
        EXPECT_EQ(world->lightStream.file, nullptr);
    }

    World *world = nullptr;
};

// A road strip (panels 0 and 1, solid 2) across the path's start.
void WriteStrip(WorldWriter &out, int version)
{
    // Coordinates are fixed point with 65536 to the metre: the strip runs from y = -5 m to y = 40
    // m, so a path starting at the origin begins on it, not at its edge.
    RoadStrip strip;
    strip.startX = 0;
    strip.startY = -5 * 65536;
    strip.endX = 0;
    strip.endY = 40 * 65536;
    strip.width = 20 * 65536;
    WriteRoadStrip(out, version, strip);
}

// The counts must agree with what WriteStrip puts out: three objects, of which the solid alone has
// a lighting record. A case that adds an object has to raise them as well.
WorldFixture StripWorld()
{
    WorldFixture fixture;
    fixture.objectCount = 3;
    fixture.litObjects = 1;
    fixture.writeObjects = WriteStrip;
    return fixture;
}

TEST_F(WorldLoaderTest, OpenRefusesUnknownMissingAndWrongVersions)
{
    struct Case {
        const char *what;
        const char *track;
        int version;      // 0: no file written
        const char *line;
    };
    // The unknown site gets a valid version 251 file, so its refusal can come from the name alone.
    // Versions 249 and 252 lie just outside the accepted 250 and 251 and give different messages.
    const Case cases[] = {
        {"not a site", "Nowhere Ring", 251, "Unknown track"},
        {"no world file", "Harrow Fields", 0, "Track not found"},
        {"version 252", "Kestrel Water", 252, "Track not found"},
        {"version 249", "Kestrel Water", 249, "Obsolete track"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, a message from the case before could satisfy the HasLine check below.
        Lines().clear();
        if (c.version) {
            WorldFixture fixture;
            fixture.version = c.version;
            fixture.Write(c.track, "XX");
        }
        EXPECT_EQ(WorldOpen(world, c.track, "XX", 0, 0, 1, 0, 0), 0);
        EXPECT_EQ(CurrentWorld, nullptr);
        EXPECT_EQ(world->loadState, 0);
        EXPECT_TRUE(HasLine(c.line));
        // Each case takes its file away again; for the case that wrote none the call fails, and
        // its result is ignored.
        std::remove(("data/wld/" + std::string(c.track) + ".wld").c_str());
    }
}

TEST_F(WorldLoaderTest, SoundWorldLoadsThroughEveryStage)
{
    WorldFixture fixture = StripWorld();
    fixture.crowdDensity = 0.75f;
    fixture.worldFlags = 0;   // old colour flags
    fixture.Write(Track, Short);
    // Fatal, because stepping makes sense only after an open that returned 1.
    ASSERT_EQ(Open(), 1);
    EXPECT_EQ(CurrentWorld, world);
    EXPECT_STREQ(world->progressText, "Paths");
    EXPECT_EQ(world->loadState, 1);

    // "Paths" was set by the open, so it is missing from the list below. Fifteen steps give
    // fifteen texts: the first step leaves "Colours" and the last "FINISHED".
    const std::vector<std::string> texts = LoadToEnd();
    const std::vector<std::string> expected = {
        "Colours", "Duplicators", "Light schemes", "Reading objects", "Lighting info", "Bump textures",
        "Initialising colours", "Check points", "Extra data", "Start objects", "Map squares",
        "Path initialisation", "Loading textures 0%", "Path adjustment", "FINISHED"};
    // Exact equality also shows that every stage fits in one step here: three objects stay far
    // below a slice of 50 clock reads, so "Reading objects" appears once.
    EXPECT_EQ(texts, expected);
    EXPECT_FALSE(WorldLoadFailed(world));
    EXPECT_EQ(world->loadState, 0);
    EXPECT_EQ(world->objectCount, 3);
    EXPECT_EQ(world->configCount, 1);
    // The current path is a pointer into the world's own configuration array, not a copy.
    EXPECT_EQ(world->currentPath, &world->configs[0].path);
    // The file's flags were 0, so the loader has to note the old form here and set the new-colours
    // bit itself.
    EXPECT_EQ(world->oldColourFlags, 1);
    EXPECT_EQ(world->worldFlags & WorldFlagNewColours, WorldFlagNewColours);
    EXPECT_FLOAT_EQ(world->crowdDensity, 0.75f);
    EXPECT_EQ(world->startLightState, 4);
    // The lamps' on colours come from the file, marked unlit.
    EXPECT_EQ(world->startLamps[3].onColour, ColourWord(30, 0, 0, 1));
    // The streamed part is evaluated only when the check fails, which means there is a line, so
    // front() never runs on an empty list.
    EXPECT_TRUE(Lines().empty()) << Lines().front();
}

// Each bad header byte, and a light file that is missing, fails stage 1:
// the next step empties the world and ends the load as failed.
TEST_F(WorldLoaderTest, StageOneFailuresEndWithAnEmptyFailedWorld)
{
    struct Case {
        const char *what;
        int count, flags, hasLight, fourth;
        bool missingLine;
    };
    const Case cases[] = {
        {"16 configurations", 16, 0, 0, 0, false},
        {"no configuration", 0, 0, 0, 0, false},
        {"flags bit 1", 1, 2, 0, 0, false},
        {"has-light-file 2", 1, 0, 2, 0, false},
        {"fourth byte 1", 1, 0, 0, 1, false},
        {"light file missing", 1, 0, 1, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Lines().clear();
        WorldFixture fixture;
        fixture.configCountByte = c.count;
        fixture.configFlags = c.flags;
        fixture.hasLightFile = c.hasLight;
        fixture.fourthByte = c.fourth;
        // False keeps the fixture from writing the light file, which the last case needs: its
        // header asks for one that is not there.
        fixture.Write(Track, Short, false);
        ASSERT_EQ(Open(), 1);
        EXPECT_FALSE(WorldLoadStep(world));
        EXPECT_TRUE(WorldLoadStep(world));
        ExpectFailedEmpty();
        // The missing-file message belongs to the last case alone; a bad header byte must not be
        // reported as a missing file.
        EXPECT_EQ(HasLine("WLD : MISSING FILE"), c.missingLine);
    }
}

// Limits and damaged records written with the writer: every one fails the
// load cleanly (the sanitizer run checks that nothing reads out of bounds).
TEST_F(WorldLoaderTest, CorruptWorldsFailCleanly)
{
    // Makes a writer that puts out a header and no record after it. The type is captured by value
    // because the returned function outlives this call.
    const auto objectOfType = [](int type) {
        return [type](WorldWriter &out, int version) { WriteObjectHeader(out, version, ObjectHeaderAt(type, 0, 0)); };
    };
    struct Case {
        const char *what;
        // Applied to a fresh sound strip world, so a case states only what it changes and no
        // damage carries over to the next one.
        std::function<void(WorldFixture &)> damage;
    };
    // objectCount is what the file claims, not what the writer produces: with 4, the strip still
    // writes three objects and the fourth read runs out of its records. The cases with a lone
    // header set litObjects to 0 because they hold no solid.
    const Case cases[] = {
        {"object count 16385", [](WorldFixture &f) { f.objectCount = 16385; }},
        {"more objects than bytes", [](WorldFixture &f) { f.objectCount = 4; }},
        {"type code 3", [&](WorldFixture &f) { f.objectCount = 1; f.litObjects = 0; f.writeObjects = objectOfType(3); }},
        {"type code 12", [&](WorldFixture &f) { f.objectCount = 1; f.litObjects = 0; f.writeObjects = objectOfType(12); }},
        {"type code 16", [&](WorldFixture &f) { f.objectCount = 1; f.litObjects = 0; f.writeObjects = objectOfType(16); }},
        {"257 camera points", [](WorldFixture &f) { f.cameraPoints.resize(257); }},
        {"triangle names a missing point",
         [](WorldFixture &f) {
             // Three points have the indices 0 to 2, so the triangle's 3 is the first one past the
             // end.
             f.cameraPoints.resize(3);
             f.cameraTriangles.push_back({{0, 1, 3}, 0, 0.0f});
         }},
        {"solid names a non-panel",
         [](WorldFixture &f) {
             // Both counts grow with the added solid, which leaves the index to a non-panel as the
             // only thing wrong.
             f.objectCount = 4;
             f.litObjects = 2;
             f.writeObjects = [](WorldWriter &out, int version) {
                 WriteStrip(out, version);
                 SolidFields solid;
                 solid.indexA = 2;   // the strip's solid
                 solid.indexB = 1;
                 solid.curves = {{2, 0, 0, 0}, {2, 0, 1, 1}};
                 solid.links = {{0, 1, 1, 0, 0, 1}};
                 WriteSolid(out, version, ObjectHeaderAt(ObjectSolid, 0, 0), solid);
             };
         }},
        {"panel surface beyond the colour set",
         [](WorldFixture &f) {
             // Only the object count grows, since a panel brings no lighting record.
             f.objectCount = 4;
             f.writeObjects = [](WorldWriter &out, int version) {
                 WriteStrip(out, version);
                 PanelFields panel;
                 panel.surface = 1;   // the set holds one colour
                 panel.vertices = {PanelVertex{0, 0, 0.0f, 0.0f, 0, {}, 0, 0}, PanelVertex{65536, 0, 0.0f, 0.0f, 0, {}, 0, 0}};
                 WritePanel(out, version, ObjectHeaderAt(ObjectPanel, 0, 0), panel);
             };
         }},
        {"lighting records missing", [](WorldFixture &f) { f.litObjects = 0; }},
        {"node count beyond the file",
         [](WorldFixture &f) { f.configs[0].path = StraightPath(70000, 0); }},
        {"light scheme count 65", [](WorldFixture &f) { f.schemes.resize(65); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Lines().clear();
        WorldFixture fixture = StripWorld();
        c.damage(fixture);
        fixture.Write(Track, Short);
        if (std::string(c.what) == "node count beyond the file") {
            // The writer keeps at most 65535 nodes; cut the file inside them.
            std::vector<uint8_t> bytes = ReadFileBytes("data/wld/" + Track + ".wld");
            bytes.resize(bytes.size() / 2);
            WriteFileBytes("data/wld/" + Track + ".wld", bytes);
        }
        // The open still succeeds: it looks at the site, the file and its version, and none of
        // this damage touches those. The failure has to come from a later step.
        ASSERT_EQ(Open(), 1);
        LoadToEnd();
        ExpectFailedEmpty();
        EXPECT_FALSE(Lines().empty());
        // The warning names the damaged file.
        EXPECT_TRUE(HasLine(("WLD : DAMAGED FILE data\\wld\\" + Track + ".wld").c_str()) ||
                    HasLine(("WLD : DAMAGED FILE data\\wld\\" + Short + ".lgh").c_str()))
            << (Lines().empty() ? "" : Lines().back());
    }
}

// The sound strip world cut at every length never crashes and loads only
// when whole; with its light file cut the same way too.
TEST_F(WorldLoaderTest, WorldCutAnywhereFailsUnlessWhole)
{
    for (const int hasLight : {0, 1}) {
        WorldFixture fixture = StripWorld();
        fixture.hasLightFile = hasLight;
        fixture.Write(Track, Short);
        // The first pass cuts the world file; the second cuts the light file while the world file
        // beside it stays whole.
        const std::string cutPath = hasLight ? "data/wld/" + Short + ".lgh" : "data/wld/" + Track + ".wld";
        const std::vector<uint8_t> whole = ReadFileBytes(cutPath);
        // The first 8 bytes are the header with the id and version, which the open needs, so the
        // cuts start after it. The last length is the whole file and must load, which shows that
        // the cut alone made the others fail.
        for (size_t length = 8; length <= whole.size(); ++length) {
            SCOPED_TRACE(testing::Message() << "light file " << hasLight << ", length " << length);
            WriteFileBytes(cutPath, std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(length)));
            ASSERT_EQ(Open(), 1);
            LoadToEnd();
            EXPECT_EQ(WorldLoadFailed(world), length < whole.size());
            if (length < whole.size()) {
                ExpectFailedEmpty();
            }
        }
    }
}

TEST(WorldLightFraction, FromTheFileValues)
{
    struct Case {
        float a, b, fraction;
    };
    // The fraction follows b / a: 1 / 2 gives 0.5, 0.514 loses its third decimal to become 0.51,
    // 0.3 is raised to 0.5, and 0.985 and 0.99 go up to 1. A zero b gives 0, while a zero or
    // infinite a, or a quotient too large for a float (1e30 / 1e-30), gives 1.
    const Case cases[] = {
        {1.0f, 0.0f, 0.0f},  {2.0f, 1.0f, 0.5f},  {1.0f, 0.99f, 1.0f}, {1.0f, 0.75f, 0.75f},
        {0.0f, 1.0f, 1.0f},  {1.0f, 0.3f, 0.5f},  {1.0f, 0.985f, 1.0f}, {1.0f, 0.514f, 0.51f},
        {INFINITY, 1.0f, 1.0f}, {1e-30f, 1e30f, 1.0f},
    };
    for (const Case &c : cases) {
        EXPECT_FLOAT_EQ(LightFractionFromFile(c.a, c.b), c.fraction) << c.a << ", " << c.b;
    }
}

// The light fraction stands in for every scheme's light ratio.
TEST_F(WorldLoaderTest, LightFractionReplacesTheLightRatio)
{
    // With b = 0 the fraction is 0, which must leave the scheme's own 0.3 alone; with b = 0.75 and
    // a = 1 the fraction 0.75 replaces it.
    for (const float b : {0.0f, 0.75f}) {
        WorldFixture fixture;
        fixture.a = 1.0f;
        fixture.b = b;
        fixture.schemes[0].lightRatio = 0.3f;
        fixture.Write(Track, Short);
        ASSERT_EQ(Open(), 1);
        LoadToEnd();
        ASSERT_EQ(world->lightSchemeCount, 1);
        EXPECT_FLOAT_EQ(world->lightFraction, b);
        EXPECT_FLOAT_EQ(world->lightSchemes[0].lightRatio, b != 0.0f ? 0.75f : 0.3f);
    }
}

// 10000 objects take several 50 ms slices, all showing "Reading objects".
TEST_F(WorldLoaderTest, ObjectStageIsSlicedByTheClock)
{
    WorldFixture fixture;
    fixture.objectCount = 10000;
    fixture.writeObjects = [](WorldWriter &out, int version) {
        // Must write exactly the 10000 objects claimed above; the cameras stand one metre apart
        // along x.
        for (int i = 0; i < 10000; ++i) {
            WriteCamera(out, version, ObjectHeaderAt(ObjectCamera, i * 65536, 0), CameraFields{});
        }
    };
    fixture.Write(Track, Short);
    for (const int slice : {DefaultLoadSliceMs, IntroLoadSliceMs}) {
        SCOPED_TRACE(slice);
        LoadSliceMs = slice;
        // This is 256 reads below zero, far fewer than the 10000 that the objects cost, so the
        // wrap is certain to happen during the load.
        FakeNow = 0xFFFFFF00u;   // the slice deadline wraps round
        ASSERT_EQ(Open(), 1);
        // State 1 is "Paths", so counting through colours, duplicators and light schemes makes 5
        // the object stage.
        while (world->loadState != 5) {
            ASSERT_FALSE(WorldLoadStep(world));
        }
        int calls = 0;
        std::vector<int> read;
        while (world->loadState == 5) {
            ASSERT_FALSE(WorldLoadStep(world));
            ++calls;
            // During this stage stepIndex is the number of objects read so far, so the first entry
            // gives the size of one slice.
            read.push_back(world->stepIndex);
            if (world->loadState == 5) {
                EXPECT_STREQ(world->progressText, "Reading objects");
            }
        }
        // The clock moves 1 ms a read and is read after every object.
        EXPECT_EQ(read[0], slice);
        // A 50 ms slice gives 10000 / 50 = 200 calls. The call that reads the last object must
        // also leave the stage, or there would be one call more; the sum is exact only for slices
        // that divide 10000.
        EXPECT_EQ(calls, 10000 / slice);
        LoadToEnd();
        EXPECT_EQ(world->objectCount, 10000);
        EXPECT_FALSE(WorldLoadFailed(world));
    }
}

// The texture stage shows 0 % first, then rising values, never 100 %.
TEST_F(WorldLoaderTest, TextureStageShowsRisingPercentages)
{
    WorldFixture fixture;
    // Thirty colours at seven a call need several calls; if one call did them all, 0 would be the
    // only percentage to compare.
    fixture.colourCount = 30;
    fixture.Write(Track, Short);
    LoadSliceMs = 7;   // 7 textures a call
    ASSERT_EQ(Open(), 1);
    std::vector<std::string> texts = LoadToEnd();
    std::vector<int> percents;
    for (const std::string &text : texts) {
        int percent = -1;
        // sscanf returns the count of numbers converted, so other stage texts do not give 1. The
        // percent sign after the number has no effect on that result.
        if (std::sscanf(text.c_str(), "Loading textures %d%%", &percent) == 1) {
            percents.push_back(percent);
        }
    }
    // Fatal, because the first entry is read next; three matches also mean that texts has the two
    // entries read at the end.
    ASSERT_GE(percents.size(), 3u);
    EXPECT_EQ(percents[0], 0);
    for (size_t i = 1; i < percents.size(); ++i) {
        EXPECT_GT(percents[i], percents[i - 1]);
        EXPECT_LT(percents[i], 100);
    }
    EXPECT_EQ(texts.back(), "FINISHED");
    EXPECT_EQ(texts[texts.size() - 2], "Path adjustment");
}

// Version 250: a path file gives the second node list of a configuration
// that has none; a missing one leaves it empty without a word. Light
// schemes with the old name blocks take the site row's time and weather.
TEST_F(WorldLoaderTest, OldWorldReadsPathFilesAndSiteSchemes)
{
    WorldFixture fixture;
    fixture.version = 250;
    fixture.configs = {{"One", StraightPath(4, 0, 0.0f, 3)}, {"Two", StraightPath(4, 0, 0.0f, 3)},
                       {"Three", StraightPath(4, 0, 0.0f, 3)}};
    // One node here against seven in the path file, so the count after the load tells which list
    // was kept.
    fixture.configs[1].path.secondNodes = {PathNodeAt(0, 0, 0.0f, 4.0f)};
    fixture.schemes.assign(3, SchemeFixture{});
    // Schemes 0 and 2 carry old name blocks and scheme 1 does not, so both rules are tried in one
    // load.
    fixture.schemes[0].extraNames = 1;
    fixture.schemes[2].extraNames = 1;
    fixture.schemes[1].timeOfDay = 6;
    fixture.schemes[1].weather = 2;
    fixture.Write(Track, Short);

    // Path files for configurations 1 and 2 (3 has none): 7 nodes each.
    PlatformMakeDirectory("data/pth");
    for (const int n : {1, 2}) {
        WorldWriter out;
        // The head takes 4 + 4 + 2 + 2 = 12 bytes, and its 7 must agree with the number of nodes
        // appended below.
        out.U32(0).U32(0).U16(7).U16(0);
        PathFields nodes;
        for (int i = 0; i < 7; ++i) {
            nodes.nodes.push_back(PathNodeAt(0, i * 65536, 0.0f, 3.0f));
        }
        WorldWriter path;
        WritePath(path, nodes);
        // The path record's nodes follow its 12-byte head.
        out.bytes.insert(out.bytes.end(), path.bytes.begin() + 12, path.bytes.end());
        // The number in the file name counts configurations from 1, so KE1.pth belongs to
        // configs[0].
        WriteFileBytes("data/pth/" + Short + std::to_string(n) + ".pth",
                       WorldFixture::WithHeader(PathFileId, PathFileVersion, out.bytes));
    }
    ASSERT_EQ(Open(), 1);
    LoadToEnd();
    ASSERT_FALSE(WorldLoadFailed(world));
    EXPECT_EQ(world->configs[0].path.secondNodeCount, 7);
    EXPECT_EQ(world->configs[1].path.secondNodeCount, 1);   // its own list stays
    EXPECT_EQ(world->configs[2].path.secondNodeCount, 0);
    EXPECT_TRUE(Lines().empty());

    // A scheme takes the row's entry at its own index: scheme 2 uses entry 2 although scheme 1
    // took nothing from the row.
    const TrackSite &row = SiteTable[FindTrackSiteByCode(Short.c_str())];
    EXPECT_EQ(world->lightSchemes[0].timeOfDay, row.weatherTimes[0]);
    EXPECT_EQ(world->lightSchemes[0].weather, row.weatherSkies[0]);
    EXPECT_EQ(world->lightSchemes[2].timeOfDay, row.weatherTimes[2]);
    // The file said 1; once the site's values are in, the loaded scheme no longer counts any name
    // blocks.
    EXPECT_EQ(world->lightSchemes[2].extraNames, 0);
    // Scheme 1 had no old name blocks: its own values; overcast puts the
    // sun overhead.
    EXPECT_EQ(world->lightSchemes[1].timeOfDay, 6);
    EXPECT_FLOAT_EQ(world->lightSchemes[1].sunHeading, 0.0f);
    EXPECT_NEAR(world->lightSchemes[1].sunElevation, 1.5707963f, 1e-6f);
}

// A world whose paths and lighting stand in its light file loads the same
// as the one that holds them itself.
TEST_F(WorldLoaderTest, LightFileGivesTheSameWorld)
{
    std::vector<int32_t> nodeCounts;
    std::vector<int32_t> lightingCounts;
    for (const int hasLight : {0, 1}) {
        WorldFixture fixture = StripWorld();
        fixture.hasLightFile = hasLight;
        // The lengths differ, so paths swapped between the two configurations would show up in the
        // counts.
        fixture.configs = {{"A", StraightPath(9, 0x0D)}, {"B", StraightPath(5, 0)}};
        fixture.Write(Track, Short);
        ASSERT_EQ(Open(), 1);
        LoadToEnd();
        ASSERT_FALSE(WorldLoadFailed(world));
        nodeCounts.push_back(world->configs[0].path.nodeCount);
        nodeCounts.push_back(world->configs[1].path.nodeCount);
        // Object 2 is the strip's solid, which makes the cast valid; objects 0 and 1 are panels.
        lightingCounts.push_back(static_cast<LitMeshObject *>(world->objects[2])->lightingCount);
    }
    EXPECT_EQ(nodeCounts, (std::vector<int32_t>{9, 5, 9, 5}));
    EXPECT_EQ(lightingCounts, (std::vector<int32_t>{1, 1}));
}

// Stage 1 clamps the configuration and reverses only reversible paths.
TEST_F(WorldLoaderTest, AskedConfigurationIsClampedAndReversedWhenAllowed)
{
    WorldFixture fixture;
    fixture.configs = {{"A", StraightPath(4, 0)}, {"B", StraightPath(4, PathReversible, 3.0f)},
                       {"C", StraightPath(4, 0, 7.0f)}};
    fixture.Write(Track, Short);
    struct Case {
        int config, reversed;
        int loadedConfig, loadedReversed;
    };
    // With three configurations, 0 and -4 become 1 and 9 becomes 3. Reversing is judged on the
    // clamped configuration: -4 lands on A and 3 is C, neither reversible, so only B keeps the
    // request.
    const Case cases[] = {{0, 0, 1, 0}, {9, 0, 3, 0}, {-4, 1, 1, 0}, {3, 1, 3, 0}, {2, 1, 2, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.config << " reversed " << c.reversed);
        ASSERT_EQ(Open(c.config, c.reversed), 1);
        LoadToEnd();
        EXPECT_EQ(world->config, c.loadedConfig);
        EXPECT_EQ(world->reversed, c.loadedReversed);
        // config counts from 1 and the array from 0. Forward, the first node is at y = 0; the far
        // end of the four-node path is at 15 m.
        const PathNode &first = world->configs[world->config - 1].path.nodes[0];
        // Reversed, the path starts at its far end.
        EXPECT_EQ(first.position[1], c.loadedReversed ? 15 * 65536 : 0);
    }
}

} // namespace

namespace {

// With build graphics the load runs the graphics phase before it
// finishes; a program that draws nothing never does.
TEST_F(WorldLoaderTest, GraphicsPhaseOnlyWhenTheProgramDraws)
{
    WorldFixture fixture;
    fixture.Write(Track, Short);
    // TearDown does not reset this global, so its value is kept here.
    const int drew = GraphicsEnabled;
    for (const int draws : {1, 0}) {
        SCOPED_TRACE(draws);
        GraphicsEnabled = draws;
        // Graphics are asked for in both passes; the world's own flag must still come out 0 when
        // the program draws nothing.
        ASSERT_EQ(WorldOpen(world, Track.c_str(), Short.c_str(), 1, 0, 1, 0, 0), 1);
        EXPECT_EQ(world->buildGraphics, static_cast<uint32_t>(draws));
        const std::vector<std::string> texts = LoadToEnd();
        ASSERT_GE(texts.size(), 3u);
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "Rebuilding") > 0, draws != 0);
        EXPECT_EQ(texts[texts.size() - 2], draws ? "Preloading" : "Path adjustment");
        EXPECT_EQ(texts.back(), "FINISHED");
    }
    GraphicsEnabled = drew;
}

} // namespace

#include "tools/default_track.h"

namespace {

// The default site: the same paths and lighting with and without its light
// file, and cut anywhere it fails without harm.
class DefaultSiteLoadTest : public WorldLoaderTest {
protected:
    void WriteSite(int withLightFile, size_t cut = 0)
    {
        // Building is kept apart from writing, so a test with many cuts can build the track once
        // and write it many times.
        DefaultTrackFiles files;
        BuildDefaultTrack(withLightFile, files);
        WriteSiteFiles(files, withLightFile, cut);
    }
    // The built files written, the world file cut to `cut` bytes (0: whole).
    void WriteSiteFiles(const DefaultTrackFiles &files, int withLightFile, size_t cut)
    {
        const TrackSite &row = SiteTable[DefaultTrackSite];
        PlatformMakeDirectory("data");
        PlatformMakeDirectory("data/wld");
        std::vector<uint8_t> worldFile = WorldFixture::WithHeader(WorldFileId, WorldFileVersion, files.world);
        // The cut counts the 8 header bytes too, and must be below the full size: resize would
        // otherwise pad the file with zeros.
        if (cut) {
            worldFile.resize(cut);
        }
        WriteFileBytes(std::string("data/wld/") + row.name + ".wld", worldFile);
        const std::string light = std::string("data/wld/") + row.code + ".lgh";
        // A light file left by an earlier pass must not be there when this one is meant to do
        // without.
        std::remove(light.c_str());
        if (withLightFile) {
            WriteFileBytes(light, WorldFixture::WithHeader(LightFileId, LightFileVersion, files.light));
        }
    }
    int OpenSite()
    {
        const TrackSite &row = SiteTable[DefaultTrackSite];
        return WorldOpen(world, row.name, row.code, 0, 0, 1, 0, 0);
    }
};

TEST_F(DefaultSiteLoadTest, LightFileChangesNothingLoaded)
{
    std::vector<std::vector<int32_t>> seen;
    for (const int withLight : {0, 1}) {
        WriteSite(withLight);
        ASSERT_EQ(OpenSite(), 1);
        LoadToEnd();
        ASSERT_FALSE(WorldLoadFailed(world));
        // Everything compared goes into one flat list, with the counts before the node positions,
        // so a differing count or coordinate makes the lists unequal.
        std::vector<int32_t> values;
        for (int c = 0; c < world->configCount; ++c) {
            const Path &path = world->configs[c].path;
            values.push_back(path.nodeCount);
            values.push_back(path.secondNodeCount);
            values.push_back(path.lightMapCount);
            for (int i = 0; i < path.nodeCount; ++i) {
                values.insert(values.end(), path.nodes[i].position, path.nodes[i].position + 3);
            }
        }
        for (int i = 0; i < world->objectCount; ++i) {
            // Asked before the cast, which is valid only for objects that have a lit mesh.
            if (world->objects[i]->HasLitMesh()) {
                values.push_back(static_cast<LitMeshObject *>(world->objects[i])->lightingCount);
            }
        }
        seen.push_back(values);
    }
    EXPECT_EQ(seen[0], seen[1]);
}

TEST_F(DefaultSiteLoadTest, CutAnywhereFailsCleanly)
{
    DefaultTrackFiles files;
    BuildDefaultTrack(0, files);
    const size_t whole = files.world.size() + 8;
    for (int i = 1; i < 64; ++i) {
        // Spreads 63 cuts over the bytes after the header, and i % 7 moves them off an even
        // spacing. For a 6400-byte body, i = 1 cuts at 8 + 100 + 1 = 109 and i = 7 at 8 + 700 + 0
        // = 708.
        const size_t cut = 8 + (whole - 8) * static_cast<size_t>(i) / 64 + static_cast<size_t>(i % 7);
        SCOPED_TRACE(cut);
        WriteSiteFiles(files, 0, cut);
        ASSERT_EQ(OpenSite(), 1);
        LoadToEnd();
        ExpectFailedEmpty();
    }
}

} // namespace

#include "core/settings.h"

namespace {

// The program's path: the race settings' track loads through
// LoadRaceTrack; a finished load hands the chosen values back, a failed one
// leaves no world at all.
TEST_F(WorldLoaderTest, RaceTrackLoadKeepsOnlyAFinishedWorld)
{
    WorldFixture fixture;
    fixture.configs = {{"A", StraightPath(4, 0)}, {"B", StraightPath(4, 0)}};
    fixture.schemes.assign(2, SchemeFixture{});
    fixture.Write(Track, Short);
    // This world names a light file that is never written, so its open succeeds and the load fails
    // in a later step.
    WorldFixture broken;
    broken.hasLightFile = 1;
    broken.Write("Harrow Fields", "HA", false);

    struct Case {
        const char *track;
        int config, scheme;
        bool loaded;
    };
    // The lower-case name must still find its site. Configuration 7 of two becomes 2, and scheme 5
    // becomes 1, the last index of two; the flip is dropped because path B is not reversible.
    const Case cases[] = {{"kestrel water", 7, 5, true}, {"Harrow Fields", 1, 0, false}, {"Nowhere", 1, 0, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.track);
        std::snprintf(MapName, sizeof MapName, "%s", c.track);
        TrackConfig = c.config;
        TrackFlip = 1;
        TrackLighting = c.scheme;
        const int armed = LoadRaceTrack();
        // "Nowhere" is no site, so no load starts; "Harrow Fields" does start and fails only while
        // stepping.
        EXPECT_EQ(armed, c.track[0] != 'N');
        int steps = 0;
        // The bound keeps a load that never reports its end from hanging the test.
        while (!StepRaceTrackLoad() && ++steps < 1000) {
        }
        EXPECT_EQ(CurrentWorld != nullptr, c.loaded);
        if (c.loaded) {
            EXPECT_STREQ(CurrentWorld->shortName, "KE");
            EXPECT_STREQ(CurrentWorld->progressText, "FINISHED");
            EXPECT_EQ(TrackConfig, 2);
            EXPECT_EQ(TrackFlip, 0);
            EXPECT_EQ(TrackLighting, 1);
        }
        // Also called after the failed cases, when there is no world left to unload.
        UnloadRaceTrack();
        EXPECT_EQ(CurrentWorld, nullptr);
    }
}

} // namespace
