#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "render/geometry_batch.h"
#include "tests/recording_scene.h"
#include "world/path.h"
#include "world/path_lines.h"
#include "world/skid_marks.h"

namespace {

// The renderer started on the recording device, in a scene, with an empty
// skid ring.
class SkidDrawTest : public RecordingSceneTest {
protected:
    void SetUp() override
    {
        RecordingSceneTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ClearSkidMarks();
    }
    void TearDown() override
    {
        ClearSkidMarks();
        RecordingSceneTest::TearDown();
    }

    std::vector<DeviceCall> Draws() const { return Device.CallsNamed("DrawIndexedTriangles"); }
};

const int32_t PointA[3] = {0, 0, 0};
const int32_t PointB[3] = {65536, 0, 0};

// A new segment on every call: the counter is reset so that the next call
// takes a new slot linked to this one.
int32_t LayLinked(int32_t previous, uint16_t node, uint8_t alpha)
{
    const int32_t index = AddSkidMark(PointA, PointB, 1.0f, previous, node);
    SkidRing[index].counter = 0;
    SkidRing[index].alpha = alpha;
    return index;
}

uint32_t AlphaOf(const WorldVertex &v)
{
    return v.colour >> 24;
}

}  // namespace

TEST(SkidMarks, OneMarkTakesSegmentsByTheCallCounter)
{
    struct Case {
        int calls;
        int segments;
    };
    const Case cases[] = {{1, 1}, {2, 2}, {3, 3}, {10, 3}, {11, 4}, {18, 4}, {19, 5}, {27, 6}};
    for (const Case &c : cases) {
        ClearSkidMarks();
        int32_t index = -1;
        for (int i = 0; i < c.calls; ++i) {
            index = AddSkidMark(PointA, PointB, 1.0f, index, 7);
        }
        EXPECT_EQ(SkidWriteIndex, c.segments) << c.calls << " calls";
        EXPECT_EQ(index, c.segments - 1) << c.calls << " calls";
        // One chain from the last segment back to the first.
        int links = 0;
        for (int32_t s = index; SkidRing[s].previous >= 0; s = SkidRing[s].previous) {
            EXPECT_EQ(SkidRing[SkidRing[s].previous].next, s);
            ++links;
        }
        EXPECT_EQ(links, c.segments - 1) << c.calls << " calls";
    }
    ClearSkidMarks();
}

TEST(SkidMarks, AlphaFromIntensityAndTheFadedStart)
{
    struct Case {
        float intensity;
        int alpha;
    };
    const Case cases[] = {{0.5f, 128}, {1.0f, 255}, {0.0f, 0}, {-3.0f, 0}, {7.0f, 255}, {0.25f, 64}};
    for (const Case &c : cases) {
        ClearSkidMarks();
        const int32_t first = AddSkidMark(PointA, PointB, c.intensity, -1, 0);
        EXPECT_EQ(SkidRing[first].alpha, 0) << "every mark starts faded";
        const int32_t second = AddSkidMark(PointA, PointB, c.intensity, first, 0);
        EXPECT_EQ(SkidRing[second].alpha, c.alpha) << c.intensity;
        // An in-place update takes the new darkness too.
        AddSkidMark(PointA, PointB, c.intensity, AddSkidMark(PointA, PointB, c.intensity, second, 0), 0);
        EXPECT_EQ(SkidRing[2].alpha, c.alpha) << c.intensity;
    }
    ClearSkidMarks();
}

TEST(SkidMarks, StrayPreviousIndexStartsANewMarkAndStrayClearIsIgnored)
{
    ClearSkidMarks();
    const int32_t first = AddSkidMark(PointA, PointB, 1.0f, -1, 3);
    const int32_t second = AddSkidMark(PointA, PointB, 1.0f, first, 3);
    ASSERT_EQ(SkidRing[second].alpha, 255);
    for (int32_t stray : {-2, 8192, 100000, -2147483647 - 1}) {
        const int32_t before = SkidWriteIndex;
        const int32_t index = AddSkidMark(PointA, PointB, 1.0f, stray, 3);
        EXPECT_EQ(index, before) << stray;
        EXPECT_EQ(SkidRing[index].previous, -1) << stray;
        EXPECT_EQ(SkidRing[index].alpha, 0) << stray;
        ClearSkidSegmentAlpha(stray);
    }
    EXPECT_EQ(SkidRing[second].alpha, 255);
    ClearSkidSegmentAlpha(second);
    EXPECT_EQ(SkidRing[second].alpha, 0);
    ClearSkidMarks();
}

TEST(SkidMarks, ReusingASlotCutsTheOldChain)
{
    ClearSkidMarks();
    // One mark across slots 0..9, then unrelated single-segment marks until
    // the ring comes round to slot 0.
    int32_t index = -1;
    for (int i = 0; i < 10; ++i) {
        index = LayLinked(index, 0, 200);
    }
    ASSERT_EQ(SkidRing[1].previous, 0);
    ASSERT_EQ(SkidRing[1].alpha, 200);
    while (SkidWriteIndex != 0) {
        AddSkidMark(PointA, PointB, 1.0f, -1, 0);
    }
    EXPECT_EQ(SkidRingWrapped, 1);
    AddSkidMark(PointA, PointB, 1.0f, -1, 0);
    EXPECT_EQ(SkidRing[1].previous, -1) << "the successor lost its link";
    EXPECT_EQ(SkidRing[1].alpha, 0) << "and became a faded start";
    EXPECT_EQ(SkidRing[2].previous, 1) << "the rest of the mark stays";
    ClearSkidMarks();
}

TEST(SkidMarks, ClearingTheRingDropsOldLinks)
{
    // A mark of the last race in slots 5..6; the new race's slot 6 must not
    // be cut when its slot 5 is written.
    ClearSkidMarks();
    for (int i = 0; i < 5; ++i) {
        AddSkidMark(PointA, PointB, 1.0f, -1, 0);
    }
    LayLinked(LayLinked(-1, 0, 0), 0, 90);
    ClearSkidMarks();
    int32_t index = -1;
    for (int i = 0; i < 8; ++i) {
        index = LayLinked(i == 6 ? -1 : index, 0, 100);
    }
    // Slots 6..7 are a new mark: 7 continues 6.
    EXPECT_EQ(SkidRing[7].previous, 6);
    EXPECT_EQ(SkidRing[7].alpha, 100);
    ClearSkidMarks();
}

TEST_F(SkidDrawTest, OldestSegmentsFadeIn)
{
    // 7681 segments, no wrap: the first draws at 511/512.
    for (int i = 0; i < 7681; ++i) {
        AddSkidMark(PointA, PointB, 1.0f, -1, static_cast<uint16_t>(i & 0xfff));
        SkidRing[i].alpha = 255;
    }
    // Only node 0 in range: slots 0, 4096.
    DrawSkidMarks(0, 1);
    std::vector<WorldVertex> v = LastDrawVertices();
    // Isolated segments make no triangles, so nothing is drawn; chain them.
    EXPECT_TRUE(Draws().empty());
    ClearSkidMarks();
    Device.ClearLog();

    int32_t index = -1;
    for (int i = 0; i < 7681; ++i) {
        index = LayLinked(index, static_cast<uint16_t>(i < 3 ? 0 : 1), 255);
    }
    DrawSkidMarks(0, 1);
    v = LastDrawVertices();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(AlphaOf(v[0]), 255u * 511 / 512);
    EXPECT_EQ(AlphaOf(v[2]), 255u);
    EXPECT_EQ(AlphaOf(v[4]), 255u);
    ClearSkidMarks();
    Device.ClearLog();

    // Wrapped: the oldest (the write index) at 0, the 512th oldest at
    // 511/512, the 513th at full.
    index = -1;
    for (int i = 0; i < SkidRingSize + 100; ++i) {
        index = LayLinked(index, 1, 255);
    }
    for (int k = 0; k < 513; ++k) {
        SkidRing[(100 + k) % SkidRingSize].node = static_cast<uint16_t>(k == 0 || k >= 511 ? 0 : 1);
    }
    // Slot 100 lost its link when slot 99 was written again; give it a
    // darkness of its own to see the fade.
    SkidRing[100].alpha = 255;
    DrawSkidMarks(0, 1);
    v = LastDrawVertices();
    // Slot 100 (a start), 611 (its previous 610 re-emitted at its stored
    // alpha) and 612 continuing 611.
    ASSERT_EQ(v.size(), 2u + 4u + 2u);
    EXPECT_EQ(AlphaOf(v[0]), 0u);
    EXPECT_EQ(AlphaOf(v[2]), 255u * 511 / 512);
    EXPECT_EQ(AlphaOf(v[4]), 255u);
    EXPECT_EQ(AlphaOf(v[6]), 255u);
}

TEST_F(SkidDrawTest, NodeRangesAndWrappedRanges)
{
    // One chain over nodes 0..9.
    int32_t index = -1;
    for (int i = 0; i < 10; ++i) {
        index = LayLinked(index, static_cast<uint16_t>(i), 255);
    }
    struct Case {
        int32_t low, high;
        uint32_t vertices, triangles;
    };
    const Case cases[] = {
        // All: 10 segments, 9 quads.
        {0, 0, 20, 18},
        // 3..5: 3's previous re-emitted, then 4 and 5.
        {3, 6, 8, 6},
        // Wrapped: 8, 9 and 0, 1 (8's previous re-emitted; 0 starts the mark).
        {8, 2, 10, 6},
        // Wrapped with nothing at the start.
        {9, 0, 4, 2},
    };
    for (const Case &c : cases) {
        Device.ClearLog();
        DrawSkidMarks(c.low, c.high);
        const std::vector<DeviceCall> draws = Draws();
        ASSERT_EQ(draws.size(), 1u) << c.low << ".." << c.high;
        EXPECT_EQ(draws[0].args[1], c.vertices) << c.low << ".." << c.high;
        EXPECT_EQ(draws[0].args[3], c.triangles) << c.low << ".." << c.high;
    }
}

TEST_F(SkidDrawTest, FullRingFlushesPer2048QuadsInAtMostFourBatches)
{
    int32_t index = -1;
    for (int i = 0; i < SkidRingSize; ++i) {
        index = LayLinked(index, 0, 255);
    }
    DrawSkidMarks(0, 0);
    const std::vector<DeviceCall> draws = Draws();
    ASSERT_EQ(draws.size(), 4u);
    // The first batch starts the mark; the others re-emit the previous end.
    EXPECT_EQ(draws[0].args[1], 2u + 2u * 2048);
    EXPECT_EQ(draws[1].args[1], 2u + 2u * 2048);
    // 8191 quads: three full batches and the rest.
    EXPECT_EQ(draws[0].args[3], 2u * 2048);
    EXPECT_EQ(draws[2].args[3], 2u * 2048);
    EXPECT_EQ(draws[3].args[3], 2u * 2047);
    // Many single-segment marks: vertices without quads never overflow a
    // batch, and no more than 4 batches are drawn.
    ClearSkidMarks();
    Device.ClearLog();
    for (int i = 0; i < SkidRingSize; ++i) {
        index = AddSkidMark(PointA, PointB, 1.0f, i % 3 == 0 ? -1 : index, 0);
        SkidRing[index].counter = 0;
    }
    DrawSkidMarks(0, 0);
    EXPECT_LE(Draws().size(), 4u);
    EXPECT_GE(Draws().size(), 1u);
}

TEST_F(SkidDrawTest, PathLinesJoinThreeVerticesPerNode)
{
    Path path;
    path.nodeCount = 4;
    path.nodes = new PathNode[4];
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 3; ++k) {
            path.nodes[i].lines[k].point[0] = (i * 10 + k) << 16;
            path.nodes[i].lines[k].colour = 0x80000000u | static_cast<uint32_t>(i);
        }
    }
    struct Case {
        int32_t first, last;
        uint32_t vertices, triangles;
        uint32_t firstNode;  // node of the first vertex
    };
    const Case cases[] = {
        {0, 0, 12, 16, 0},   // once round, node 0's vertices reused
        {1, 3, 9, 8, 1},     // 1, 2, 3
        {3, 1, 9, 8, 3},     // wrapped: 3, then 0, 1
        {2, 2, 0, 0, 2},     // a single node: nothing to join
    };
    for (const Case &c : cases) {
        Device.ClearLog();
        DrawPathLines(&path, c.first, c.last);
        const std::vector<DeviceCall> draws = Draws();
        if (c.triangles == 0) {
            EXPECT_TRUE(draws.empty());
            continue;
        }
        ASSERT_EQ(draws.size(), 1u) << c.first << ".." << c.last;
        EXPECT_EQ(draws[0].args[1], c.vertices) << c.first << ".." << c.last;
        EXPECT_EQ(draws[0].args[3], c.triangles) << c.first << ".." << c.last;
        const std::vector<WorldVertex> v = LastDrawVertices();
        EXPECT_EQ(v[0].colour & 0xff, c.firstNode);
        EXPECT_FLOAT_EQ(v[1].u, 0.5f);
        EXPECT_FLOAT_EQ(v[2].u, 1.0f);
        EXPECT_FLOAT_EQ(v[0].v, 0.5f);
        if (c.first == 3) {
            EXPECT_EQ(v[3].colour & 0xff, 0u);
            EXPECT_EQ(v[6].colour & 0xff, 1u);
        }
    }
    // Nothing without nodes.
    Device.ClearLog();
    Path empty;
    DrawPathLines(&empty, 0, 0);
    DrawPathLines(nullptr, 0, 0);
    EXPECT_TRUE(Draws().empty());
}
