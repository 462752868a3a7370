// The track screen's map files: the reader over generated files, its refusal
// of counts and start nodes that do not fit, and the map's place on the
// screen.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "test_files.h"
#include "world/track_map_file.h"

namespace {

// Map positions are whole numbers with 65536 units to the metre, so a 32-bit value reaches just
// under 32,768 m either way.
constexpr int32_t MapMetre = 65536;

// x and y are given in metres and converted to map units; the direction is stored as given, and
// the edges lie 5 m to each side.
TrackMapNode MapNodeAt(float x, float y, float dirX, float dirY)
{
    TrackMapNode node{};
    node.x = static_cast<int32_t>(x * MapMetre);
    node.y = static_cast<int32_t>(y * MapMetre);
    node.dirX = dirX;
    node.dirY = dirY;
    node.left = -5.0f;
    node.right = 5.0f;
    return node;
}

// A square loop of four nodes 100 m apart, starting at node 1.
std::vector<TrackMapNode> SquareLoop()
{
    // Each direction points at the next node, and the last one points back to the first, which
    // closes the loop.
    return {MapNodeAt(0, 0, 0, 1), MapNodeAt(0, 100, 1, 0), MapNodeAt(100, 100, 0, -1), MapNodeAt(100, 0, -1, 0)};
}

TEST(TrackMapFileTest, ASquareLoopReadsItsLengthBoundsAndStart)
{
    std::filesystem::create_directories("data/smx");
    const std::vector<TrackMapNode> nodes = SquareLoop();
    ASSERT_EQ(WriteTrackMapFile("data\\smx\\TT1.pth", nodes.data(), 4, 1), 0);
    TrackMapPath path;
    ASSERT_TRUE(ReadTrackMapFile("data\\smx\\TT1.pth", &path));
    ASSERT_EQ(path.nodes.size(), 4u);
    EXPECT_EQ(path.startNode, 1);
    // The length includes the closing side from node 3 back to node 0; the three sides between
    // listed nodes would give 300.
    EXPECT_NEAR(path.length, 400.0f, 0.01f);
    EXPECT_EQ(path.nodes[2].x, 100 * MapMetre);
    EXPECT_FLOAT_EQ(path.nodes[3].dirX, -1.0f);
    // The bounds grow from 0: a loop wholly at positive x still includes 0.
    TrackMapBounds bounds;
    GrowTrackMapBounds(&bounds, path);
    EXPECT_EQ(bounds.minX, 0);
    EXPECT_EQ(bounds.maxX, 100 * MapMetre);
    TrackMapPath shifted = path;
    for (TrackMapNode &node : shifted.nodes) {
        node.x += 500 * MapMetre;
        node.y += 500 * MapMetre;
    }
    // A fresh set of bounds is needed here, since the first one already holds a 0 from the
    // unshifted loop.
    TrackMapBounds far;
    GrowTrackMapBounds(&far, shifted);
    EXPECT_EQ(far.minX, 0);
    EXPECT_EQ(far.minY, 0);
    EXPECT_EQ(far.maxY, 600 * MapMetre);
}

TEST(TrackMapFileTest, MissingShortOrInconsistentFilesCountAsMissing)
{
    std::filesystem::create_directories("data/smx");
    const std::vector<TrackMapNode> nodes = SquareLoop();
    ASSERT_EQ(WriteTrackMapFile("data\\smx\\TT1.pth", nodes.data(), 4, 0), 0);
    const std::vector<uint8_t> good = ReadFileBytes("data/smx/TT1.pth");
    // Eight header bytes, four each for node count and start node, then 40 per node: 176 in total.
    ASSERT_EQ(good.size(), 8u + 8u + 4u * 40u);

    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    // Copies the good file and changes just the count at byte 8 and the start node at byte 12, so
    // the nodes themselves stay valid.
    auto withCount = [&](uint32_t count, uint32_t start) {
        std::vector<uint8_t> bytes = good;
        std::memcpy(&bytes[8], &count, 4);
        std::memcpy(&bytes[12], &start, 4);
        return bytes;
    };
    cases.push_back({"a count one beyond the nodes", withCount(5, 0)});
    // At 40 bytes a node this claims about 86 billion bytes, far more than 32 bits can hold, so a
    // size worked out in 32 bits would wrap.
    cases.push_back({"a huge count", withCount(0x7FFFFFFFu, 0)});
    // Valid start nodes for four nodes are 0 to 3, so 4 is the first one refused.
    cases.push_back({"a start node at the count", withCount(4, 4)});
    // As a signed number this is -1, which would pass a test that merely asks for a start below
    // the count.
    cases.push_back({"a start node far beyond", withCount(4, 0xFFFFFFFFu)});
    cases.push_back({"no nodes", withCount(0, 0)});
    cases.push_back({"cut in the last node", std::vector<uint8_t>(good.begin(), good.end() - 1)});
    cases.push_back({"only the header", std::vector<uint8_t>(good.begin(), good.begin() + 8)});
    std::vector<uint8_t> foreign = good;
    foreign[0] = 'X';
    cases.push_back({"another file id", foreign});
    std::vector<uint8_t> later = good;
    later[7] = 2;
    cases.push_back({"a later version", later});
    for (const Case &c : cases) {
        WriteFileBytes("data/smx/TT2.pth", c.bytes);
        TrackMapPath path;
        // A length set beforehand shows that a refused read also clears the path it was given.
        path.length = 99.0f;
        EXPECT_FALSE(ReadTrackMapFile("data\\smx\\TT2.pth", &path)) << c.what;
        EXPECT_TRUE(path.nodes.empty()) << c.what;
        EXPECT_EQ(path.length, 0.0f) << c.what;
    }
    TrackMapPath missing;
    EXPECT_FALSE(ReadTrackMapFile("data\\smx\\TT9.pth", &missing));
    EXPECT_TRUE(missing.nodes.empty());
}

// The left edge is the smaller of minX and -600 m and lands at -0.7. Heights are centred on the
// middle of the bounds: with -200 to 400 m, y = 100 m lands at 0.1 and y = 400 m at 0.1 - 300 /
// 288 x 0.2, about -0.108.
TEST(TrackMapFileTest, TheMapTransformPlacesTheLeftEdgeAndFlipsY)
{
    for (float aspect : {4.0f / 3.0f, 16.0f / 9.0f}) {
        // The smallest x at -600 m or less: the map's left edge is at -0.7.
        for (float minX : {-600.0f, -1500.0f}) {
            TrackMapBounds bounds;
            bounds.minX = static_cast<int32_t>(minX * MapMetre);
            bounds.maxX = 300 * MapMetre;
            bounds.minY = -200 * MapMetre;
            bounds.maxY = 400 * MapMetre;
            const TrackMapTransform t = MakeTrackMapTransform(bounds, aspect);
            float sx = 0.0f, sy = 0.0f;
            t.ToScreen(static_cast<float>(bounds.minX), 0.0f, &sx, &sy);
            EXPECT_NEAR(sx, -0.7f, 1e-4f) << aspect << " " << minX;
            // y: 0.2 screen units per 288 m, downwards for a growing y; x the
            // same divided by the aspect.
            float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
            t.ToScreen(0.0f, 0.0f, &x0, &y0);
            t.ToScreen(288.0f * MapMetre, 288.0f * MapMetre, &x1, &y1);
            EXPECT_NEAR(y1 - y0, -0.2f, 1e-4f);
            // Dividing by the aspect keeps the map's proportions on a wide screen: 288 m span 0.15
            // across at 4:3 and 0.1125 at 16:9.
            EXPECT_NEAR(x1 - x0, 0.2f / aspect, 1e-4f);
            // The middle of the bounds sits at y 0.1.
            t.ToScreen(0.0f, 100.0f * MapMetre, &x0, &y0);
            EXPECT_NEAR(y0, 0.1f, 1e-4f);
        }
    }
    // A site that lies to the right of -600 m keeps -600 m at the edge.
    TrackMapBounds small;
    // minX stays at its initial 0, to the right of -600 m, so x = 0 is drawn 600 m in from the
    // edge, at about -0.39.
    small.maxX = 100 * MapMetre;
    const TrackMapTransform t = MakeTrackMapTransform(small, 4.0f / 3.0f);
    float sx = 0.0f, sy = 0.0f;
    t.ToScreen(-600.0f * MapMetre, 0.0f, &sx, &sy);
    EXPECT_NEAR(sx, -0.7f, 1e-4f);
}

// The angle is 0 along positive y and grows counter-clockwise, so a node heading along positive x
// gives minus half pi.
TEST(TrackMapFileTest, TheArrowTurnsByPiWhenReversed)
{
    const TrackMapNode north = MapNodeAt(0, 0, 0, 1);
    const TrackMapNode east = MapNodeAt(0, 0, 1, 0);
    EXPECT_NEAR(TrackMapArrowAngle(north, 0), 0.0f, 1e-6f);
    EXPECT_NEAR(TrackMapArrowAngle(east, 0), -1.5707963f, 1e-5f);
    for (const TrackMapNode &node : {north, east}) {
        const float forward = TrackMapArrowAngle(node, 0);
        const float back = TrackMapArrowAngle(node, 1);
        // The turn must be plus pi, not minus pi: east goes from about -1.571 to 1.571, and north
        // from 0 to 3.142.
        EXPECT_NEAR(back - forward, 3.14159265f, 1e-5f);
    }
}

}  // namespace
