#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "render/view.h"
#include "scene/car_draw.h"
#include "tests/tools/default_site_fixture.h"
#include "world/light_scheme.h"
#include "world/path.h"
#include "world/path_follower.h"
#include "world/path_light_grid.h"
#include "world/world.h"
#include "world/world_config.h"

namespace {

std::vector<std::string> &Warnings()
{
    static std::vector<std::string> lines;
    return lines;
}

void KeepWarning(const char *text, int /*colour*/)
{
    Warnings().push_back(text);
}

FixVector ToFix(const double point[3])
{
    return FixVector{static_cast<int32_t>(std::lround(point[0] * 65536.0)),
                     static_cast<int32_t>(std::lround(point[1] * 65536.0)),
                     static_cast<int32_t>(std::lround(point[2] * 65536.0))};
}

int NextNode(const Path &path, int node)
{
    return node + 1 < path.nodeCount ? node + 1 : (path.flags & PathClosedLoop) ? 0 : node;
}

// The place of cell (row, column) of a path's grid.
FixVector CellPlace(const Path &path, int row, int column, int *node)
{
    float t;
    LightGridRowSpan(row, node, &t);
    double point[3];
    LightGridPlace(path.nodes[*node], path.nodes[NextNode(path, *node)], t,
                   LightGridAcross(LightGridColumns, column), point);
    return ToFix(point);
}

// The node whose span holds (x, y) (metres), the nearest such.
int SpanAt(const Path &path, float x, float y)
{
    int best = -1;
    double bestDistance = 1e30;
    const int32_t place[2] = {static_cast<int32_t>(x * 65536.0f), static_cast<int32_t>(y * 65536.0f)};
    const int spans = (path.flags & PathClosedLoop) ? path.nodeCount : path.nodeCount - 1;
    for (int i = 0; i < spans; ++i) {
        float t, across;
        LightGridFractions(path.nodes[i], path.nodes[NextNode(path, i)], place, &t, &across);
        if (t <= 0.0f || t >= 1.0f || across <= 0.0f || across >= 1.0f) {
            continue;
        }
        const double dx = x - path.nodes[i].position[0] / 65536.0, dy = y - path.nodes[i].position[1] / 65536.0;
        if (dx * dx + dy * dy < bestDistance) {
            bestDistance = dx * dx + dy * dy;
            best = i;
        }
    }
    return best;
}

// A map's words, then its items, as bytes.
std::vector<uint8_t> MapBytes(const PathLightMap &map)
{
    const uint8_t *words = reinterpret_cast<const uint8_t *>(map.words);
    const uint8_t *items = reinterpret_cast<const uint8_t *>(map.items);
    std::vector<uint8_t> bytes(words, words + 4 * map.width * map.height);
    bytes.insert(bytes.end(), items, items + 8 * map.width * map.height);
    return bytes;
}

// The view's sun of a light scheme as the world applies it, and the car's
// sun colour bytes without a map.
struct SchemeSun {
    int32_t sunLight[3];
    int level[3];
    float direction[3];
};

SchemeSun SunOf(World *world, int scheme)
{
    const ViewRecord saved = MainView;
    ViewRecord *savedCurrent = CurrentView;
    CurrentView = &MainView;
    world->lightSchemeIndex = scheme;
    world->ApplyLightScheme(0);
    SchemeSun sun{};
    for (int c = 0; c < 3; ++c) {
        sun.sunLight[c] = MainView.sunLight[c];
        sun.level[c] = std::min(
            static_cast<int>(std::lround(static_cast<float>(MainView.sunLight[c]) * 255.0f / 200.0f)) >> 1, 255);
    }
    sun.direction[0] = static_cast<float>(MainView.sunDir.x) / 65536.0f;
    sun.direction[1] = static_cast<float>(MainView.sunDir.y) / 65536.0f;
    sun.direction[2] = static_cast<float>(MainView.sunDir.z) / 65536.0f;
    MainView = saved;
    CurrentView = savedCurrent;
    world->lightSchemeIndex = 0;
    return sun;
}

class DefaultTrackLightMaps : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Warnings().clear();
        LoadDefaultSite(world, KeepWarning);
    }
    static void TearDownTestSuite() { UnloadDefaultSite(world); }

    static World *world;
};

World *DefaultTrackLightMaps::world = nullptr;

// Every configuration's path carries one map per light scheme, 24 cells
// across and 6 rows per span (a loop wraps, an open path ends on its last
// node), and a car finds its place on each without a "BUG" line.
TEST_F(DefaultTrackLightMaps, EveryConfigurationHasABakedMapPerScheme)
{
    ASSERT_FALSE(WorldLoadFailed(world));
    World *saved = CurrentWorld;
    CurrentWorld = world;
    for (int c = 0; c < world->configCount; ++c) {
        SCOPED_TRACE(c);
        const Path &path = world->configs[c].path;
        const int closed = (path.flags & PathClosedLoop) != 0;
        ASSERT_EQ(path.lightMapCount, world->lightSchemeCount);
        for (int s = 0; s < path.lightMapCount; ++s) {
            const PathLightMap &map = path.lightMaps[s];
            EXPECT_EQ(map.width, 24u);
            EXPECT_EQ(map.height, static_cast<uint32_t>(6 * (closed ? path.nodeCount : path.nodeCount - 1)));
            ASSERT_NE(map.words, nullptr);
            ASSERT_NE(map.items, nullptr);
            EXPECT_EQ(map.words[0] >> 24, 0xffu);
        }
        SelectConfig(world, c + 1, 0);
        PathFollower follower;
        EXPECT_GE(follower.FindPosition(path.nodes[path.nodeCount / 2].position, 0), 0);
    }
    SelectConfig(world, 1, 0);
    CurrentWorld = saved;
    for (const std::string &line : Warnings()) {
        EXPECT_EQ(line.find("BUG"), std::string::npos) << line;
    }
}

// The small maps the fuzz seeds take load as the full ones do: none, or
// the first span's rows of each path, with the world whole.
TEST(DefaultTrackSmallLightMaps, LoadWithTheirRowsAndNoWarning)
{
    struct Case {
        DefaultLightMaps maps;
        uint32_t width, height;
    };
    const Case cases[] = {{DefaultLightMaps::Empty, 0, 0}, {DefaultLightMaps::FirstSpan, 24, 6}};
    for (const Case &c : cases) {
        Warnings().clear();
        World *world = nullptr;
        LoadDefaultSite(world, KeepWarning, c.maps);
        ASSERT_NE(world, nullptr);
        EXPECT_FALSE(WorldLoadFailed(world));
        EXPECT_TRUE(Warnings().empty()) << Warnings().front();
        for (int k = 0; k < world->configCount; ++k) {
            const Path &path = world->configs[k].path;
            ASSERT_EQ(path.lightMapCount, world->lightSchemeCount);
            for (int s = 0; s < path.lightMapCount; ++s) {
                EXPECT_EQ(path.lightMaps[s].width, c.width);
                EXPECT_EQ(path.lightMaps[s].height, c.height);
            }
        }
        UnloadDefaultSite(world);
    }
}

// Where nothing stands between the road and the sun the map lights a car
// exactly as the view's sun does without a map (colour bytes, direction to
// the byte's precision, the sun light to the halving's 1); in the lee of the
// pit garages at sunset the sun's share is gone but the sky's is not.
TEST_F(DefaultTrackLightMaps, OpenRoadTakesTheSunAndTheGaragesShadeItAtSunset)
{
    struct Case {
        float x, y;   // metres, on the Grand Prix main straight
        int scheme;
        bool open;
    };
    const Case cases[] = {
        {-2.0f, 50.0f, 0, true}, {-2.0f, 50.0f, 1, true}, {-2.0f, 50.0f, 2, true},
        {0.0f, 300.0f, 0, true}, {0.0f, 250.0f, 1, true},
        // The sun stands 6 degrees above the garages' side: 4 m of garage
        // shade 38 m of apron, lane and road.
        {0.0f, 250.0f, 2, false}, {6.0f, 400.0f, 2, false},
    };
    const Path &path = world->configs[0].path;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << " scheme " << c.scheme);
        const SchemeSun sun = SunOf(world, c.scheme);
        const int node = SpanAt(path, c.x, c.y);
        ASSERT_GE(node, 0);
        CarGridLight light{};
        const double place[3] = {c.x, c.y, 0.0};
        ASSERT_EQ(SampleCarLightGrid(path, c.scheme, node, ToFix(place), &light), 1);
        for (int k = 0; k < 3; ++k) {
            if (c.open) {
                EXPECT_EQ(light.colour[k], static_cast<float>(sun.level[k]));
                EXPECT_NEAR(light.direction[k], sun.direction[k], 1.5f / 127.0f);
                EXPECT_NEAR(light.level[k] * 2.0f, static_cast<float>(sun.sunLight[k]), 1.0f);
            } else {
                EXPECT_LT(light.colour[k], 0.4f * static_cast<float>(sun.level[k]));
                EXPECT_GT(light.colour[k], 0.05f * static_cast<float>(sun.level[k]));
                EXPECT_LT(light.level[k] * 2.0f, 0.4f * static_cast<float>(sun.sunLight[k]));
            }
        }
    }
}

// The car's light grid reads back, at the place of every cell the bake
// traced, that very cell: the bake's cell places and the grid's lookup are
// one mapping and its inverse (a loop and an open path).
TEST_F(DefaultTrackLightMaps, CarGridFindsTheCellAtEveryCellsPlace)
{
    for (const int c : {0, 2}) {
        Path &path = world->configs[c].path;
        PathLightMap &map = path.lightMaps[0];
        uint32_t *baked = map.words;
        std::vector<uint32_t> marks(static_cast<size_t>(map.width) * map.height);
        for (size_t i = 0; i < marks.size(); ++i) {
            // Row in R and G, column in B.
            const uint32_t row = static_cast<uint32_t>(i / map.width), column = static_cast<uint32_t>(i % map.width);
            marks[i] = (row & 0xffu) | ((row >> 8) << 8) | (column << 16) | 0xff000000u;
        }
        map.words = marks.data();
        int checked = 0;
        for (int row = 0; row < static_cast<int>(map.height); row += 5) {
            for (int column = 0; column < static_cast<int>(map.width); ++column) {
                int node;
                const FixVector place = CellPlace(path, row, column, &node);
                CarGridLight light{};
                ASSERT_EQ(SampleCarLightGrid(path, 0, node, place, &light), 1);
                EXPECT_NEAR(light.level[0] + 256.0f * light.level[1], static_cast<float>(row), 0.02f)
                    << "config " << c << " cell " << row << ", " << column;
                EXPECT_NEAR(light.level[2], static_cast<float>(column), 0.02f)
                    << "config " << c << " cell " << row << ", " << column;
                ++checked;
            }
        }
        map.words = baked;
        EXPECT_GT(checked, 1000);
    }
}

// Turning a loop round reverses its maps and rotates them by the light map
// factors (24 x 6): with the baked layout a car at any place of a straight
// gets the same light either way round, and turning round twice gives the
// baked bytes back.
TEST_F(DefaultTrackLightMaps, TurningRoundKeepsEveryCellOnItsPlace)
{
    for (int c = 0; c < world->configCount; ++c) {
        Path &path = world->configs[c].path;
        if (!(path.flags & PathReversible)) {
            continue;
        }
        SCOPED_TRACE(c);
        const int n = path.nodeCount;
        std::vector<std::vector<uint8_t>> baked;
        for (int s = 0; s < path.lightMapCount; ++s) {
            baked.push_back(MapBytes(path.lightMaps[s]));
        }
        // Places at cell middles of the spans on straights of one width
        // (both nodes facing the same way with the same limits, so both
        // directions measure across alike), and the light there.
        struct Sample {
            int node;
            FixVector place;
            CarGridLight light[3];
        };
        std::vector<Sample> samples;
        for (int row = 0; row < 6 * n; row += 7) {
            int node;
            const FixVector place = CellPlace(path, row, (row / 7) % 24, &node);
            const PathNode &a = path.nodes[node], &b = path.nodes[(node + 1) % n];
            if (std::fabs(a.direction[0] - b.direction[0]) > 1e-5f || std::fabs(a.direction[1] - b.direction[1]) > 1e-5f ||
                a.outerLeft != b.outerLeft || a.outerRight != b.outerRight) {
                continue;
            }
            Sample sample{node, place, {}};
            for (int s = 0; s < 3; ++s) {
                ASSERT_EQ(SampleCarLightGrid(path, s, node, place, &sample.light[s]), 1);
            }
            samples.push_back(sample);
        }
        ASSERT_GT(samples.size(), 100u);

        world->config = c + 1;
        world->reversed = 0;
        ReverseConfig(world);
        ASSERT_EQ(world->reversed, 1);
        for (const Sample &sample : samples) {
            const int node = (2 * n - 2 - sample.node) % n;
            for (int s = 0; s < 3; ++s) {
                CarGridLight light{};
                ASSERT_EQ(SampleCarLightGrid(path, s, node, sample.place, &light), 1);
                for (int k = 0; k < 3; ++k) {
                    EXPECT_NEAR(light.colour[k], sample.light[s].colour[k], 0.01f) << "node " << sample.node;
                    EXPECT_NEAR(light.level[k], sample.light[s].level[k], 0.01f) << "node " << sample.node;
                    EXPECT_NEAR(light.direction[k], sample.light[s].direction[k], 1e-3f) << "node " << sample.node;
                }
            }
        }
        ReverseConfig(world);
        ASSERT_EQ(world->reversed, 0);
        for (int s = 0; s < path.lightMapCount; ++s) {
            EXPECT_TRUE(MapBytes(path.lightMaps[s]) == baked[static_cast<size_t>(s)]) << "scheme " << s;
        }
    }
    SelectConfig(world, 1, 0);
}

}  // namespace
