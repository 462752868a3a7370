/*
 * Takes solids from record bytes to contact results and checks each stage. A SolidRecord is
 * written out by SolidBytes, read back through CreateWorldObject, tied to two panels by
 * ResolvePanels and turned into curves, bounds and detail levels by Prepare; only then do the
 * geometry and contact tests query it. The fixture owns the panels, which must exist before
 * ReadSolid is called, while each test frees its own solids. Contact tests also need a current
 * world, because a hit reports a surface from that world's colours. The last tests run Contact
 * beside ContactWithoutBound and compare the probes byte by byte.
 */
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "core/fixed_math.h"
#include "tests/world/world_bytes.h"
#include "world/panel_object.h"
#include "world/solid_object.h"
#include "world/world.h"

namespace {

// Metres to 16.16 fixed point, rounded to the nearest unit: -0.1 becomes -6553.6 and then -6554.
// The result fits 32 bits only for distances below 32768 m.
int32_t Fix(float metres)
{
    return static_cast<int32_t>(std::lround(metres * 65536.0f));
}

// Filled by position throughout: kind, flags, the two vertex numbers, then slope and angle at end
// A and at end B. Changing the order of the fields would silently change each braced list.
struct Curve {
    uint8_t kind, flags, vertexA, vertexB;
    float slopeA, angleA, slopeB, angleB;
};

// Also filled by position. {0, 1, 1, 0, 0, 1} is surface 0, collide 1, measured 1, mapping 0, from
// curve 0 to curve 1.
struct Link {
    uint16_t surface;
    uint8_t collide, measured;
    uint16_t mapping;
    uint8_t curveA, curveB;
};

// One description for both record versions; SolidBytes decides the layout. The defaults make a
// colliding solid between objects 0 and 1 without a checkpoint.
struct SolidRecord {
    uint16_t flags = SolidCollides;
    uint16_t sideA = 1, sideB = 1, indexA = 0, indexB = 1;
    uint8_t checkpoint = 0;
    uint32_t mask = 0;          // v251: written with a checkpoint; older: the mask word
    uint8_t maskFlags = 0;      // older records
    std::vector<Curve> curves;
    std::vector<Link> links;
    float segmentLength = 3.0f, textureScale = 1.0f;
};

// Writes the 8-byte form when the curve numbers differ, else the 16-byte one. Two equal curve
// bytes are the mark of the long form, so a link from curve 0 to curve 0 can't be written short.
// `stored` of 1 forces the long form for different curves too.
void WriteLink(WorldBytes &bytes, const Link &link, uint8_t stored)
{
    bytes.U16(link.surface).U8(link.collide).U8(link.measured).U16(link.mapping);
    if (link.curveA == link.curveB || stored == 1) {
        // Equal curve bytes: the curves follow as two u32.
        bytes.U8(0).U8(0).U32(link.curveA).U32(link.curveB);
    } else {
        bytes.U8(link.curveA).U8(link.curveB);
    }
}

// A type-9 object with its header in the version's form; link number
// wideLink is written in the 16-byte form.
WorldBytes SolidBytes(const SolidRecord &r, int version, uint32_t curveCount, int wideLink = -1)
{
    // The curve count comes from the caller, not from r.curves, so a test can write a record that
    // claims more curves than it holds. The link count is the true one.
    WorldBytes bytes;
    if (version >= 251) {
        bytes.U8(9).U8(0).U8(0).U8(0);
        bytes.U16(r.flags).U16(0).U16(r.sideA).U16(r.sideB).U16(r.indexA).U16(r.indexB);
        bytes.U8(r.checkpoint).U8(0x33).U8(curveCount).U8(r.links.size());
        // The mask takes up space only when there is a checkpoint; without one the record is four
        // bytes shorter.
        if (r.checkpoint != 0) {
            bytes.U32(r.mask);
        }
        for (const Curve &c : r.curves) {
            bytes.U8(c.kind).U8(c.flags).U8(c.vertexA).U8(c.vertexB);
            bytes.F32(c.slopeA).F32(c.angleA).F32(c.slopeB).F32(c.angleB);
        }
        for (size_t l = 0; l < r.links.size(); l++) {
            WriteLink(bytes, r.links[l], int(l) == wideLink);
        }
        bytes.F32(r.segmentLength).F32(r.textureScale);
    } else {
        // The older layout differs in order as well as width: each side is followed by its index,
        // the two lengths come before the curves, and the curve count is a full u32.
        bytes.U8(9).U8(0).U16(0);
        bytes.U16(r.flags).U16(0).U32(r.sideA).U32(r.indexA).U32(r.sideB).U32(r.indexB);
        bytes.F32(r.segmentLength).F32(r.textureScale).U32(curveCount);
        for (const Curve &c : r.curves) {
            // Here the vertex numbers are u32 and come before the kind, so a curve takes 28 bytes
            // against 20 in the newer form.
            bytes.U32(c.vertexA).U32(c.vertexB).U8(c.kind).U8(c.flags).U16(0);
            bytes.F32(c.slopeA).F32(c.angleA).F32(c.slopeB).F32(c.angleB);
        }
        bytes.U32(r.links.size());
        for (size_t l = 0; l < r.links.size(); l++) {
            WriteLink(bytes, r.links[l], int(l) == wideLink);
        }
        // The checkpoint fields stand at the end and are written even when the checkpoint is 0.
        // The mask has only 16 bits here.
        bytes.U8(r.checkpoint).U8(r.maskFlags).U16(r.mask).U32(0x44).U32(0);
    }
    return bytes;
}

// The stream reads from bytes, which must outlive it.
WorldObjectResult Create(WorldBytes &bytes, int version, DataStream &stream)
{
    bytes.Open(stream, version);
    return CreateWorldObject(&stream, version);
}

// Heap objects are given up in two steps, Release and then delete. A solid on the stack gets
// Release alone.
void Free(WorldObject *object)
{
    object->Release();
    delete object;
}

// Each vertex is given as lateral and height in metres and a tag. The caller owns the panel.
PanelObject *MakePanel(float x, float y, float heading, const std::vector<std::array<float, 3>> &vertices)
{
    auto *panel = new PanelObject(Fix(x), Fix(y));
    panel->heading = heading;
    panel->vertexCount = static_cast<uint8_t>(vertices.size());
    // One element more than the count, zeroed, so the array is never of length zero.
    panel->vertices = new PanelVertex[vertices.size() + 1]();
    for (size_t i = 0; i < vertices.size(); i++) {
        panel->vertices[i].lateral = Fix(vertices[i][0]);
        panel->vertices[i].height = Fix(vertices[i][1]);
        panel->vertices[i].tag = static_cast<uint8_t>(vertices[i][2]);
    }
    // Comes after heading and vertices are set, since it works from them.
    panel->Prepare();
    return panel;
}

// Two curves, 10 m wide (laterals -5 and +5), one link between them.
SolidRecord Strip()
{
    SolidRecord r;
    // Each curve joins the vertices of the same number on both panels. That gives two parallel
    // edges only because MakeStrip lists panel B's laterals in reverse.
    r.curves = {{1, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 1, 1, 0, 0, 0, 0}};
    r.links = {{0, 1, 1, 0, 0, 1}};
    return r;
}

// Holds the two panels a solid hangs between. TearDown sets the pointers to null after freeing, so
// a test may call it inside a loop to make room for new panels, and the framework's own call at
// the end finds nothing left to free.
class SolidObjectTest : public ::testing::Test {
protected:
    // Once for the whole suite, before panels with a heading are prepared.
    static void SetUpTestSuite() { BuildTrigTables(); }

    // Panel A at the origin along x; panel B `length` m ahead, turned by pi
    // so that its vertices run the other way.
    void MakeStrip(float length, float bank = 0.0f)
    {
        // `bank` lifts vertex 1 on both panels, which tilts the strip evenly along its length. The
        // pointers are overwritten, so panels from an earlier call must be freed first.
        objects[0] = MakePanel(0, 0, 0.0f, {{{-5, 0, 0}}, {{5, bank, 0}}});
        objects[1] = MakePanel(0, length, 3.14159265f, {{{5, 0, 0}}, {{-5, bank, 0}}});
    }

    // Runs the full order a solid needs: read, resolve, prepare. The panels must already stand in
    // `objects`, and the caller frees the returned solid.
    SolidObject *ReadSolid(const SolidRecord &r)
    {
        WorldBytes bytes = SolidBytes(r, 251, r.curves.size());
        DataStream stream;
        const WorldObjectResult result = Create(bytes, 251, stream);
        EXPECT_EQ(result.error, WorldObjectOk);
        auto *solid = static_cast<SolidObject *>(result.object);
        // Two objects and two colours are declared, so panel indices and surfaces 0 and 1 are
        // accepted.
        EXPECT_EQ(solid->ResolvePanels(objects, 2, 2), SolidResolveOk);
        solid->Prepare();
        return solid;
    }

    void TearDown() override
    {
        for (WorldObject *&object : objects) {
            if (object) {
                Free(object);
            }
            object = nullptr;
        }
    }

    WorldObject *objects[2] = {};
};

TEST_F(SolidObjectTest, ReadsBothVersionsWithTheLinkRuleAndConsumesExactlyTheRecord)
{
    struct Case {
        int version;
        uint8_t checkpoint, maskFlags;
        uint32_t mask, expectedMask;
    };
    // Version 251 keeps the mask as written and uses all ones when there is no checkpoint. In
    // version 250 flags of 1 keep 6 in the low half, while 3 puts it in both halves: 6 | 6 << 16 =
    // 0x60006. With no checkpoint and no flags the old form gives 0.
    const Case cases[] = {
        {251, 3, 0, 0x10005, 0x10005},
        {251, 0, 0, 0, 0xFFFFFFFF},
        {250, 3, 1, 6, 6},
        {250, 3, 3, 6, 0x60006},
        {250, 0, 0, 6, 0},
    };
    for (const Case &c : cases) {
        SolidRecord r = Strip();
        r.links.push_back({0, 0, 0, 7, 1, 0});   // written in the 16-byte form
        r.checkpoint = c.checkpoint;
        r.maskFlags = c.maskFlags;
        r.mask = c.mask;
        // Sides and indices get different values because the two versions store them in different
        // orders; a mixed-up pair would show. Indices 4 and 5 need no panels, since this test
        // never resolves the solid.
        r.sideB = 2;
        r.indexA = 4;
        r.indexB = 5;
        r.segmentLength = 2.5f;
        WorldBytes bytes = SolidBytes(r, c.version, 2, 1);
        // A marker after the record: if reading stops a byte early or late, the next ReadU8
        // doesn't return 0xEE.
        bytes.U8(0xEE);
        DataStream stream;
        const WorldObjectResult result = Create(bytes, c.version, stream);
        ASSERT_EQ(result.error, WorldObjectOk) << c.version;
        EXPECT_EQ(stream.ReadU8(), 0xEE) << c.version;
        auto *solid = static_cast<SolidObject *>(result.object);
        EXPECT_EQ(solid->checkpointMask, c.expectedMask) << c.version;
        EXPECT_EQ(solid->checkpoint, c.checkpoint);
        EXPECT_EQ(solid->sideB, 2);
        EXPECT_EQ(solid->indexA, 4);
        EXPECT_EQ(solid->indexB, 5);
        EXPECT_EQ(solid->IsSolid(), 1);
        EXPECT_FLOAT_EQ(solid->segmentLength, 2.5f);
        ASSERT_EQ(solid->curveCount, 2);
        EXPECT_EQ(solid->curves[1].vertexA, 1);
        EXPECT_EQ(solid->curves[1].kind, 1);
        ASSERT_EQ(solid->linkCount, 2);
        EXPECT_EQ(solid->links[1].mapping, 7);
        EXPECT_EQ(solid->links[1].curveA, 1);
        EXPECT_EQ(solid->links[1].curveB, 0);
        Free(solid);
    }
}

// Each record is wrong in one respect and must give WorldObjectBadRecord with a null object, which
// leaves the caller nothing to free.
TEST_F(SolidObjectTest, DamagedRecordsAreRefused)
{
    struct Case {
        const char *what;
        std::function<WorldBytes()> bytes;
        int version;
    };
    const auto many = [](int version) {
        SolidRecord r = Strip();
        // All 65 curves are really written, so the refusal comes from the count and not from data
        // running out.
        r.curves.assign(65, Curve{1, 0, 0, 0, 0, 0, 0, 0});
        return SolidBytes(r, version, 65);
    };
    const Case cases[] = {
        {"65 curves", [&] { return many(251); }, 251},
        {"65 curves, old form", [&] { return many(250); }, 250},
        {"link beyond the curves",
         [] {
             SolidRecord r = Strip();
             // The strip has curves 0 and 1, so 2 is the first number that names nothing.
             r.links[0].curveB = 2;
             return SolidBytes(r, 251, 2);
         },
         251},
        {"curves beyond the data",
         [] {
             SolidRecord r = Strip();
             r.curves.clear();
             r.links.clear();
             // Claims 40 curves, 800 bytes at 20 each, where only the 8 bytes of the two closing
             // floats follow. Since 40 is well under the refused 65, it is the missing data that
             // counts.
             return SolidBytes(r, 251, 40);
         },
         251},
        {"old curve count beyond the data",
         [] {
             SolidRecord r = Strip();
             r.curves.clear();
             r.links.clear();
             return SolidBytes(r, 250, 40);
         },
         250},
        // The spare element made for an empty curve or link array must be
        // freed with the refused object: the sanitizer build's leak check
        // catches it otherwise.
        {"zero curves, a link naming curve 0",
         [] {
             SolidRecord r = Strip();
             r.curves.clear();
             // Both ends now name curve 0, so WriteLink uses the 16-byte form, and the curve it
             // names doesn't exist.
             r.links[0].curveB = 0;
             return SolidBytes(r, 251, 0);
         },
         251},
        {"zero curves, a link naming curve 0, old form",
         [] {
             SolidRecord r = Strip();
             r.curves.clear();
             r.links[0].curveB = 0;
             return SolidBytes(r, 250, 0);
         },
         250},
        {"wide link cut off",
         [] {
             SolidRecord r = Strip();
             WorldBytes bytes = SolidBytes(r, 251, 2, 0);
             // Two floats, 8 bytes, follow the link. Taking 12 off removes them and the last 4
             // bytes of the link, its second curve number.
             bytes.bytes.resize(bytes.bytes.size() - 12);
             return bytes;
         },
         251},
    };
    for (const Case &c : cases) {
        WorldBytes bytes = c.bytes();
        DataStream stream;
        const WorldObjectResult result = Create(bytes, c.version, stream);
        EXPECT_EQ(result.error, WorldObjectBadRecord) << c.what;
        EXPECT_EQ(result.object, nullptr) << c.what;
    }
}

// Tries each length from 0 to one byte short of the whole, in both versions. The record has a
// checkpoint, a short link and a wide link, so the cut falls inside each of these forms in turn.
TEST_F(SolidObjectTest, EveryCutOffRecordIsRefused)
{
    for (const int version : {250, 251}) {
        SolidRecord r = Strip();
        r.checkpoint = 2;
        r.links.push_back({0, 1, 0, 0, 1, 0});
        const WorldBytes whole = SolidBytes(r, version, 2, 1);
        for (size_t size = 0; size < whole.bytes.size(); size++) {
            // A fresh copy for each length, because resize discards the tail.
            WorldBytes cut = whole;
            cut.bytes.resize(size);
            DataStream stream;
            const WorldObjectResult result = Create(cut, version, stream);
            // Asks only for some error, since the kind may depend on where the cut falls.
            EXPECT_NE(result.error, WorldObjectOk) << version << " cut to " << size;
            EXPECT_EQ(result.object, nullptr);
        }
    }
}

TEST_F(SolidObjectTest, ResolvingRefusesIndicesThatNameNothing)
{
    MakeStrip(10);
    struct Case {
        const char *what;
        uint16_t indexA, indexB;
        uint8_t vertexB;
        uint16_t surface;
        int colourCount;
        int error;
    };
    // Each bad row goes one past the end: panel index 2 of two objects, vertex 2 of a panel with
    // two, surface 1 with one colour.
    const Case cases[] = {
        {"sound", 0, 1, 1, 0, 1, SolidResolveOk},
        {"panel index beyond the objects", 0, 2, 1, 0, 1, SolidBadPanelIndex},
        {"vertex beyond the panel", 0, 1, 2, 0, 1, SolidBadVertexIndex},
        {"surface beyond the colours", 0, 1, 1, 1, 1, SolidBadSurface},
    };
    for (const Case &c : cases) {
        SolidRecord r = Strip();
        r.indexA = c.indexA;
        r.indexB = c.indexB;
        r.curves[1].vertexB = c.vertexB;
        r.links[0].surface = c.surface;
        WorldBytes bytes = SolidBytes(r, 251, 2);
        DataStream stream;
        WorldObjectResult result = Create(bytes, 251, stream);
        // Reading accepts all four rows, because the panels and the colour count aren't known
        // until ResolvePanels gets them.
        ASSERT_EQ(result.error, WorldObjectOk) << c.what;
        auto *solid = static_cast<SolidObject *>(result.object);
        EXPECT_EQ(solid->ResolvePanels(objects, 2, c.colourCount), c.error) << c.what;
        solid->Prepare();   // unresolved solids collapse to their position
        Free(solid);
    }
    // An index naming an object that is not a panel.
    SolidObject solid;
    // The solid stands in for an object of the wrong type: its index is in range, so it must be
    // refused by type.
    WorldObject *notPanels[2] = {objects[0], &solid};
    solid.indexA = 0;
    solid.indexB = 1;
    EXPECT_EQ(solid.ResolvePanels(notPanels, 2, 1), SolidBadPanelIndex);
    solid.Release();
}

// Works through the prepared values of a 10 m square strip, flat and then with one edge 1 m
// higher. Exact comparisons are used where the numbers come straight from panel A; values that
// depend on panel B's turn get some slack.
TEST_F(SolidObjectTest, PreparesCornersWidthsCubicsBoundsAndRadius)
{
    struct Case {
        float bank;
    };
    for (const Case c : {Case{0.0f}, Case{1.0f}}) {
        MakeStrip(10, c.bank);
        SolidObject *solid = ReadSolid(Strip());
        EXPECT_EQ(solid->positionX, 0);
        // Midway between the panels, at y 0 and 10.
        EXPECT_EQ(solid->positionY, Fix(5));
        // Without straight closing curves the footprint reaches 1 m beyond
        // both edges: laterals -6..6; the edges are equally long, so the
        // maximum edge is chosen.
        EXPECT_EQ(solid->cornerA.x, Fix(6));
        EXPECT_EQ(solid->cornerA.y, 0);
        EXPECT_EQ(solid->cornerB.x, Fix(6));
        EXPECT_EQ(solid->cornerB.y, Fix(10));
        EXPECT_EQ(solid->widthA.x, Fix(12));
        EXPECT_EQ(solid->widthB.x, Fix(12));
        EXPECT_EQ(solid->meanLength, Fix(10));
        // u = (-5 - 6) / 12 along the whole first curve.
        const int32_t u0 = static_cast<int32_t>((int64_t(Fix(-11)) * 65536) / Fix(12));
        // The last coefficient is the value at t = 0, measured from cornerA in widths: -720896 x
        // 65536 / 786432 = -60074, rounded towards zero. A straight curve keeps that value, so the
        // coefficient before it is 0.
        EXPECT_EQ(solid->curves[0].lateral[3], u0);
        EXPECT_EQ(solid->curves[0].lateral[2], 0);
        EXPECT_EQ(solid->curves[1].height[3], Fix(c.bank));
        FixVector middle;
        solid->EvaluateCurve(solid->curves[1], 32768, middle);
        EXPECT_NEAR(middle.x, Fix(5), 8);
        EXPECT_EQ(middle.y, Fix(5));
        EXPECT_EQ(middle.z, Fix(c.bank));
        // Bounds, z range, centre and radius from the measured rows. The end
        // rows are panel B's vertex points, turned by its heading in 16-bit
        // units (a little short of pi): about a millimetre off.
        const int32_t slack = 100;
        // The slack of 100 units is about 1.5 mm.
        EXPECT_NEAR(solid->minX, Fix(-5), slack);
        EXPECT_NEAR(solid->maxX, Fix(5), slack);
        EXPECT_EQ(solid->minY, 0);
        EXPECT_NEAR(solid->maxY, Fix(10), slack);
        EXPECT_EQ(solid->minZ, 0);
        EXPECT_EQ(solid->maxZ, Fix(c.bank));
        EXPECT_NEAR(solid->centreY, Fix(5), slack);
        EXPECT_EQ(solid->centreZ, Fix(c.bank / 2));
        // The radius reaches from the centre to a corner: 5 m across, 5 m along and half the bank
        // up. That is 7.071 m when flat and about 7.089 m with a 1 m bank.
        const float h = c.bank / 2;
        EXPECT_NEAR(solid->radius, Fix(std::sqrt(50.0f + h * h)), slack);
        Free(solid);
        // Frees this pass's panels before MakeStrip overwrites the pointers.
        TearDown();
    }
}

// Vertex 0 carries a tag on both panels and curve 0 has kind 2, so that edge gets no extra metre.
// Curve 1 stays untagged and its side still reaches 1 m further.
TEST_F(SolidObjectTest, BothEndsTaggedMakeAStraightCurveThatClosesItsEdge)
{
    objects[0] = MakePanel(0, 0, 0.0f, {{{-5, 0, 1}}, {{5, 0, 0}}});
    objects[1] = MakePanel(0, 10, 3.14159265f, {{{5, 0, 2}}, {{-5, 0, 0}}});
    SolidRecord r = Strip();
    r.curves[0].kind = 2;
    r.curves[1].kind = 0;
    SolidObject *solid = ReadSolid(r);
    EXPECT_EQ(solid->curves[0].kind, 2);
    EXPECT_EQ(solid->curves[1].kind, 0);
    // The minimum edge is closed by curve 0: laterals -5..6, width 11 m.
    EXPECT_EQ(solid->widthA.x, Fix(11));
    // (-5 - 6) / 11 is exactly -1, or -65536: curve 0 lies on the footprint's edge instead of
    // inside it as in the strip without tags.
    EXPECT_EQ(solid->curves[0].lateral[3], static_cast<int32_t>((int64_t(Fix(-11)) * 65536) / Fix(11)));
    Free(solid);
}

// The first level has length / segment pieces, rounded down, and further levels halve the count:
// 100 / 3 gives 33, then 16, then 8. A segment length of zero or NaN falls back to one piece. The
// last level in each row carries the largest distance, 0x40000000.
TEST_F(SolidObjectTest, DetailLevelsFollowTheSegmentCount)
{
    struct Level {
        int segments;
        int32_t maxDistance;
    };
    struct Case {
        float length, segment;
        int levelCount;
        Level levels[3];
    };
    const Case cases[] = {
        {10, 3, 2, {{3, 0x400000}, {1, 0x40000000}}},
        {10, 4, 1, {{2, 0x40000000}}},
        {10, 0, 1, {{1, 0x40000000}}},
        {10, NAN, 1, {{1, 0x40000000}}},
        {100, 3, 3, {{33, 0x400000}, {16, 0x1000000}, {8, 0x40000000}}},
    };
    for (const Case &c : cases) {
        MakeStrip(c.length);
        SolidRecord r = Strip();
        r.segmentLength = c.segment;
        SolidObject *solid = ReadSolid(r);
        ASSERT_EQ(solid->levelCount, c.levelCount) << c.length << " / " << c.segment;
        // Stops at the expected count; entries of the row beyond it are only zero filling.
        for (int l = 0; l < c.levelCount; l++) {
            EXPECT_EQ(solid->levels[l].segments, c.levels[l].segments) << c.length << " / " << c.segment;
            EXPECT_EQ(solid->levels[l].maxDistance, c.levels[l].maxDistance) << c.length << " / " << c.segment;
        }
        Free(solid);
        TearDown();
    }
}

// Just the two end lines count: y = 10 exactly is inside, 10.009 is outside unless the caller
// allows 0.01 m, and x = 30 is accepted although the strip ends at 5.
TEST_F(SolidObjectTest, PointInsideUsesTheEndLinesAndTheCallersMargin)
{
    MakeStrip(10);
    SolidObject *solid = ReadSolid(Strip());
    struct Case {
        float x, y, margin;
        int inside;
    };
    const Case cases[] = {
        {0, 5, 0, 1},        {30, 5, 0, 1},   // the sides are left to the bounds test
        {0, 10.009f, 0, 0},  {0, 10.009f, 0.01f, 1},
        {0, -0.5f, 0, 0},    {0, -0.5f, 0.6f, 1},
        {0, 10, 0, 1},
    };
    for (const Case &c : cases) {
        // Both sides are reduced to true or false, so any non-zero return counts as inside.
        EXPECT_EQ(solid->IsPointInside(Fix(c.x), Fix(c.y), Fix(c.margin)) != 0, c.inside != 0) << c.x << ", " << c.y;
    }
    Free(solid);
}

// Panel B starts with one vertex and heading 0 and must end up with panel A's three vertices and
// its heading of 0.5.
TEST_F(SolidObjectTest, CopyFlagGivesPanelBTheShapeOfPanelA)
{
    objects[0] = MakePanel(0, 0, 0.5f, {{{-5, 0, 0}}, {{5, 0, 0}}, {{7, 1, 0}}});
    objects[1] = MakePanel(0, 10, 0.0f, {{{1, 1, 0}}});
    SolidRecord r = Strip();
    r.flags |= SolidCopyPanelShape;
    // ReadSolid expects the resolve to succeed, so the shape has to be copied before the vertex
    // numbers are checked against panel B.
    r.curves[1].vertexB = 2;   // exists only in the copied shape
    SolidObject *solid = ReadSolid(r);
    auto *b = static_cast<PanelObject *>(objects[1]);
    ASSERT_EQ(b->vertexCount, 3);
    EXPECT_FLOAT_EQ(b->heading, 0.5f);
    EXPECT_EQ(b->vertices[2].lateral, Fix(7));
    Free(solid);
}

// Adds a current world with two colours to the panels. Loops in these tests call
// SolidObjectTest::TearDown by its full name, because that frees the panels and keeps the world
// for the next pass.
class SolidContactTest : public SolidObjectTest {
protected:
    void SetUp() override
    {
        CurrentWorld = WorldCreate();
        // Matches the two colours ReadSolid gives to ResolvePanels, so each accepted surface has a
        // record here.
        CurrentWorld->colours.count = 2;
        CurrentWorld->colours.records = new TrackColour[2]();
    }
    void TearDown() override
    {
        SolidObjectTest::TearDown();
        WorldDestroy(CurrentWorld);
        CurrentWorld = nullptr;
        // A global that the tag test sets; left alone, it would decide tags in later tests.
        CheckpointConfigBit = 0;
    }

    // Ridge bumps on the first colour: 1 m apart, amplitude 100, shift 16.
    void UseRidgeBumps()
    {
        TrackColour &colour = CurrentWorld->colours.records[0];
        colour.bumpKind = 1;
        colour.bumpAmplitude = 100;
        colour.bumpShift = 16;
    }

    // A probe from `end` - `segment` to `end` (metres); 1 when it hit.
    int Probe(SolidObject *solid, std::array<float, 3> end, std::array<float, 3> segment, ContactProbe &probe)
    {
        // Clearing sets the fraction to 0, which stands for no hit yet, and a miss leaves it
        // there.
        probe.Clear();
        probe.endPoint = {Fix(end[0]), Fix(end[1]), Fix(end[2])};
        probe.segment = {Fix(segment[0]), Fix(segment[1]), Fix(segment[2])};
        // Three nulls mean the caller keeps no bump state, so the result has no bump height in it.
        return solid->Contact(probe.endPoint, probe.segment, probe, nullptr, nullptr, nullptr);
    }
};

// The fraction is measured back from the probe's end: ending at -0.1 after a move of -0.5, the
// probe has gone 0.1 / 0.5 = 0.2 of its way past the surface. A hit needs a downward crossing that
// goes past the surface; ending exactly on it is a miss. The end lines allow 0.009 m of overshoot
// but not 0.02 m.
TEST_F(SolidContactTest, ProbesHitTheSurfaceFromItsFrontOnly)
{
    struct Case {
        const char *what;
        float bank;
        std::array<float, 3> end, segment;
        int hit;
        float height, fraction;
    };
    // The banked surface rises 1 m over 10 m, so its normal is (-1, 0, 10) divided by the square
    // root of 101.
    const float n = 1.0f / std::sqrt(101.0f);
    const Case cases[] = {
        {"down onto a flat strip", 0, {0, 5, -0.1f}, {0, 0, -0.5f}, 1, 0.0f, 0.2f},
        {"down, 0.009 m beyond the end line", 0, {0, 10.009f, -0.1f}, {0, 0, -0.5f}, 1, 0.0f, 0.2f},
        {"down, 0.02 m beyond the end line", 0, {0, 10.02f, -0.1f}, {0, 0, -0.5f}, 0, 0, 0},
        {"moving up", 0, {0, 5, -0.1f}, {0, 0, 0.5f}, 0, 0, 0},
        {"ending above", 0, {0, 5, 0.1f}, {0, 0, -0.5f}, 0, 0, 0},
        {"ending exactly on the surface", 0, {0, 5, 0}, {0, 0, -0.5f}, 0, 0, 0},
        {"beside the strip", 0, {8, 5, -0.1f}, {0, 0, -0.5f}, 0, 0, 0},
        {"down onto a banked strip", 1, {0, 5, 0}, {0, 0, -1}, 1, 0.5f, 0.5f},
    };
    for (const Case &c : cases) {
        MakeStrip(10, c.bank);
        SolidObject *solid = ReadSolid(Strip());
        ContactProbe probe;
        EXPECT_EQ(Probe(solid, c.end, c.segment, probe), c.hit) << c.what;
        if (c.hit) {
            EXPECT_NEAR(probe.hitPoint.z, Fix(c.height), 8) << c.what;
            EXPECT_NEAR(probe.hitPoint.y, Fix(c.end[1]), 8) << c.what;
            EXPECT_NEAR(probe.fraction, Fix(c.fraction), 8) << c.what;
            EXPECT_EQ(probe.surface, &CurrentWorld->colours.records[0]) << c.what;
            EXPECT_NEAR(probe.normal[0], c.bank ? -n : 0.0f, 1e-3f) << c.what;
            EXPECT_NEAR(probe.normal[1], 0.0f, 1e-3f) << c.what;
            EXPECT_NEAR(probe.normal[2], c.bank ? 10 * n : 1.0f, 1e-3f) << c.what;
            EXPECT_EQ(probe.tag, 0u);
        } else {
            EXPECT_EQ(probe.fraction, 0) << c.what;
        }
        Free(solid);
        SolidObjectTest::TearDown();
    }
}

TEST_F(SolidContactTest, OnABentStripTheHitLiesOnTheLateralCubics)
{
    // Kind-0 curves leaving panel A at 1 rad bend sideways; the strip rises
    // 1 m from curve 0 to curve 1, so the hit height tells where between the
    // bent curves the probe came down.
    MakeStrip(10, 1.0f);
    SolidRecord r = Strip();
    // Only the angle at end A changes; the angle at end B stays 0, so the curves leave panel A
    // sideways and come back to meet panel B.
    for (Curve &curve : r.curves) {
        curve.kind = 0;
        curve.angleA = 1.0f;
    }
    SolidObject *solid = ReadSolid(r);
    FixVector left, right;
    solid->EvaluateCurve(solid->curves[0], 32768, left);
    solid->EvaluateCurve(solid->curves[1], 32768, right);
    const int32_t middle = (left.x + right.x) / 2;
    // Makes sure the test can tell the cubics from straight lines: an unbent strip would have its
    // middle at x = 0.
    EXPECT_GT(std::abs(middle), Fix(1));   // really bent
    const int32_t quarter = left.x + (right.x - left.x) / 4;
    struct Case {
        int32_t x;
        float height;
    };
    for (const Case c : {Case{middle, 0.5f}, Case{quarter, 0.25f}}) {
        ContactProbe probe;
        probe.Clear();
        // Comes down from z = 2 to z = -1, which crosses the surface at either expected height.
        const FixVector end = {c.x, Fix(5), -Fix(1)}, segment = {0, 0, -Fix(3)};
        ASSERT_EQ(solid->Contact(end, segment, probe, nullptr, nullptr, nullptr), 1);
        EXPECT_NEAR(probe.hitPoint.z, Fix(c.height), 64);
    }
    Free(solid);
}

// The index or phase is worked out by hand for each kind, and a recognisable value is planted
// there. Weight 0 and a matching kind word make Contact return the new bump height unblended.
TEST_F(SolidContactTest, BumpHeightsOfTheThreeKinds)
{
    // Amplitude 100 on a 10 m solid; at y = 5.5 m, t = 36045 / 65536 and the
    // folded ridge phase is 32766 (high byte 127).
    CurrentWorld->bumpCurve[127] = 20;
    CurrentWorld->bumpMap[0x8000] = -7;    // shift 16: x 0, y 0x58000
    CurrentWorld->bumpMap[0x12AB] = 3;     // shift 12: x 0xABC >> 4, (y 0x123 << 4) & 0xFF00
    struct Case {
        const char *what;
        uint8_t kind, shift;
        int32_t x, y;
        int32_t height;
    };
    // The ridge row gives 32766 x 12800 >> 16 = 6399. In the last row y is 0x58123; shifted left
    // by 4 and masked it gives 0x1200, and x gives 0xAB, so entry 0x12AB is read.
    const Case cases[] = {
        {"ridges", 1, 16, 0, Fix(5.5f), (32766 * 128 * 100) >> 16},
        {"profile", 2, 16, 0, Fix(5.5f), 20 * 100},
        {"map", 0, 16, 0, Fix(5.5f), -7 * 100},
        {"map with a short period", 3, 12, 0xABC, Fix(5.5f) + 0x123, 3 * 100},
    };
    MakeStrip(10);
    SolidObject *solid = ReadSolid(Strip());
    for (const Case &c : cases) {
        TrackColour &colour = CurrentWorld->colours.records[0];
        colour.bumpKind = c.kind;
        colour.bumpAmplitude = 100;
        colour.bumpShift = c.shift;
        // Kind, amplitude and shift packed as the contact compares them. A word that didn't match
        // the colour would keep the old height instead.
        uint32_t kind = uint32_t(c.kind) << 8 | 100u << 16 | uint32_t(c.shift) << 24;
        int32_t weight = 0, height = 0;
        ContactProbe probe;
        probe.Clear();
        const FixVector end = {c.x, c.y, -Fix(0.1f)}, segment = {0, 0, -Fix(0.5f)};
        ASSERT_EQ(solid->Contact(end, segment, probe, &kind, &weight, &height), 1) << c.what;
        EXPECT_EQ(height, c.height) << c.what;
    }
    Free(solid);
}

TEST_F(SolidContactTest, OfTwoLinksCrossedTheOneNearerTheStartWins)
{
    for (const bool floorFirst : {true, false}) {
        // Vertices 0 and 1 carry the floor, 2 and 3 a second surface 1 m above it. Vertex 3 is
        // above vertex 0.
        objects[0] = MakePanel(0, 0, 0.0f, {{{-5, 0, 0}}, {{5, 0, 0}}, {{5, 1, 0}}, {{-5, 1, 0}}});
        objects[1] = MakePanel(0, 10, 3.14159265f, {{{5, 0, 0}}, {{-5, 0, 0}}, {{-5, 1, 0}}, {{5, 1, 0}}});
        SolidRecord r;
        for (uint8_t i = 0; i < 4; i++) {
            r.curves.push_back({1, 0, i, i, 0, 0, 0, 0});
        }
        // The top runs from curve 3 to curve 2, left to right like the floor, so both face up.
        // Listed as 2 to 3 it would face down and the probe would miss it.
        const Link floor = {0, 1, 0, 0, 0, 1}, top = {1, 1, 0, 0, 3, 2};
        r.links = floorFirst ? std::vector<Link>{floor, top} : std::vector<Link>{top, floor};
        SolidObject *solid = ReadSolid(r);
        ContactProbe probe;
        // Starts at z = 2 and ends at -0.5. It has passed the floor by 0.5 / 2.5 = 0.2 and the top
        // by 1.5 / 2.5 = 0.6; the larger fraction is the surface met first, in whichever order the
        // links are stored.
        ASSERT_EQ(Probe(solid, {0, 5, -0.5f}, {0, 0, -2.5f}, probe), 1);
        EXPECT_NEAR(probe.hitPoint.z, Fix(1), 8);
        EXPECT_NEAR(probe.fraction, Fix(0.6f), 8);
        EXPECT_EQ(probe.surface, &CurrentWorld->colours.records[1]);
        Free(solid);
        SolidObjectTest::TearDown();
    }
}

TEST_F(SolidContactTest, TagIsWrittenOnlyWhenTheCheckpointMaskHasTheCurrentBit)
{
    MakeStrip(10);
    SolidRecord r = Strip();
    r.checkpoint = 3;
    // Bits 0, 2 and 16 are set. Bit 0x4 is among them and gives tag 3; 0x8 is not, so the probe
    // still hits but its tag stays 0.
    r.mask = 0x10005;
    SolidObject *solid = ReadSolid(r);
    for (const uint32_t bit : {0x4u, 0x8u}) {
        CheckpointConfigBit = bit;
        ContactProbe probe;
        ASSERT_EQ(Probe(solid, {0, 5, -0.1f}, {0, 0, -0.5f}, probe), 1);
        EXPECT_EQ(probe.tag, bit == 0x4u ? 3u : 0u);
    }
    Free(solid);
}

TEST_F(SolidContactTest, RidgeBumpsAndTheWeightRule)
{
    // Ridges 1 m apart on a 10 m solid: at t = 0.55 the folded phase is
    // 0x10000 - (36045 x 10 & 0xFFFF) = 32766; height = 32766 x 128 x 100 >> 16.
    UseRidgeBumps();
    const uint32_t word = 1u << 8 | 100u << 16 | 16u << 24;
    // Comes to 6399 units, just under 0.1 m.
    const int32_t ridge = (32766 * 128 * 100) >> 16;
    MakeStrip(10);
    SolidObject *solid = ReadSolid(Strip());
    struct Case {
        uint32_t kind;
        int32_t weight, height;
        int32_t expectedWeight, expectedHeight;
    };
    // In the middle row, half weight between 7399 and 6399 gives 6899. In the last row the kind
    // changes, so the old height stays at full weight and only the kind word is replaced; the
    // surface doesn't jump at once.
    const Case cases[] = {
        {word, 0, 999, 0, ridge},                                // matching, weight 0: the new height
        {word, 32768, ridge + 1000, 32768, ridge + 500},         // matching: blended by the weight
        {0, 0, 999, 65536, 999},                                 // another kind: weight 1, height kept
    };
    for (const Case &c : cases) {
        // Copies, since Contact writes the new kind, weight and height back through the pointers.
        uint32_t kind = c.kind;
        int32_t weight = c.weight, height = c.height;
        ContactProbe probe;
        probe.Clear();
        // Contact subtracts the height passed in, so the end is raised by the same amount to stay
        // 0.1 m below the flat surface.
        const FixVector end = {0, Fix(5.5f), -Fix(0.1f) + height}, segment = {0, 0, -Fix(0.5f)};
        ASSERT_EQ(solid->Contact(end, segment, probe, &kind, &weight, &height), 1);
        EXPECT_EQ(kind, word);
        EXPECT_EQ(weight, c.expectedWeight);
        EXPECT_EQ(height, c.expectedHeight);
        EXPECT_NEAR(probe.hitPoint.z, c.height, 8);   // the bump that was subtracted is added back
    }
    Free(solid);
}

// The contact's link bound. On a strip whose height cubic rises between its
// ends (a hump, 1.25 m above both ends in its middle) a probe just above the
// surface at the top of the hump has its link passed over, one just below
// it hits; probes all around the bound's margin, on strips, a hump and a
// wall, give the same bytes with and without the bound.
SolidRecord HumpStrip()
{
    SolidRecord r = Strip();
    for (Curve &curve : r.curves) {
        // Up at one end and down at the other: over 10 m the cubic's middle lies (0.5 + 0.5) x 10
        // / 8 = 1.25 m above the ends.
        curve.slopeA = 0.5f;
        curve.slopeB = -0.5f;
    }
    return r;
}

TEST_F(SolidContactTest, OnAHumpALinkJustBelowTheProbeIsPassedOverAndOneJustAboveIsHit)
{
    MakeStrip(10);
    SolidObject *solid = ReadSolid(HumpStrip());
    FixVector start, middle, end;
    solid->EvaluateCurve(solid->curves[0], 0, start);
    solid->EvaluateCurve(solid->curves[0], 32768, middle);
    solid->EvaluateCurve(solid->curves[0], 65536, end);
    // Without this overshoot a bound taken from the end heights alone would pass the test as well.
    ASSERT_GT(middle.z, std::max(start.z, end.z) + Fix(1));   // the cubic overshoots its ends
    struct Case {
        const char *what;
        float above;            // the probe's end above the hump's top (m)
        float segmentZ;
        int passedOver, hit;
    };
    const Case cases[] = {
        {"1 cm above, coming down", 0.01f, -0.5f, 1, 0},
        {"1 cm above, going up", 0.01f, 0.5f, 0, 0},     // its start lies below: the whole test runs
        {"1 mm above", 0.001f, -0.5f, 0, 0},           // within the margin: the whole test runs
        {"1 cm below", -0.01f, -0.5f, 0, 1},
        {"0.8 m beside the strip's edge, 1 cm below", -0.01f, -0.5f, 1, 0},
    };
    for (const Case &c : cases) {
        // Only the last row is both below the top and passed over, so it alone moves to x = 5.8,
        // which is 0.8 m outside the edge at 5.
        const float x = c.passedOver && c.above < 0 ? 5.8f : 0.0f;
        const FixVector endPoint = {Fix(x), Fix(5), middle.z + Fix(c.above)};
        const FixVector segment = {0, 0, Fix(c.segmentZ)};
        // One probe for each of the three calls, cleared alike, so no call sees what another
        // wrote.
        ContactProbe counted, bounded, whole;
        counted.Clear();
        bounded.Clear();
        whole.Clear();
        EXPECT_EQ(solid->CountLinksPassedOver(endPoint, segment, counted), c.passedOver) << c.what;
        EXPECT_EQ(solid->Contact(endPoint, segment, bounded, nullptr, nullptr, nullptr), c.hit) << c.what;
        EXPECT_EQ(solid->ContactWithoutBound(endPoint, segment, whole, nullptr, nullptr, nullptr), c.hit) << c.what;
        EXPECT_EQ(std::memcmp(&bounded, &whole, sizeof bounded), 0) << c.what;
    }
    Free(solid);
}

// Sweeps a grid of probes over four shapes, 105 x 10 x 6 x 2 x 12 = 151200 for each. The bound is
// only a shortcut, so the hit, the probe's bytes and the bump state must all agree with the full
// test.
TEST_F(SolidContactTest, ProbesAroundTheBoundGiveTheSameBytesWithAndWithoutIt)
{
    UseRidgeBumps();
    struct Shape {
        const char *what;
        // A function instead of finished panels, because each shape's panels can be made only
        // after the last shape's were freed.
        std::function<void()> panels;
        SolidRecord record;
    };
    // A floor and a 1 m wall at its +5 m edge, faced on both sides.
    const auto wall = [] {
        SolidRecord r;
        for (uint8_t i = 0; i < 3; i++) {
            r.curves.push_back({1, 0, i, i, 0, 0, 0, 0});
        }
        // The wall is linked from curve 1 to 2 and again from 2 to 1, since a link is hit from its
        // front only.
        r.links = {{0, 1, 0, 0, 0, 1}, {1, 1, 0, 0, 1, 2}, {1, 1, 0, 0, 2, 1}};
        return r;
    };
    const Shape shapes[] = {
        {"flat", [this] { MakeStrip(10); }, Strip()},
        {"banked", [this] { MakeStrip(10, 1.0f); }, Strip()},
        {"hump", [this] { MakeStrip(10); }, HumpStrip()},
        {"floor and wall",
         [this] {
             objects[0] = MakePanel(0, 0, 0.0f, {{{-5, 0, 0}}, {{5, 0, 0}}, {{5, 1, 0}}});
             objects[1] = MakePanel(0, 10, 3.14159265f, {{{5, 0, 0}}, {{-5, 0, 0}}, {{-5, 1, 0}}});
         },
         wall()},
    };
    // Hull-point segments (from a centre of mass above or below the end),
    // tyre-like and slanted probes.
    const std::array<float, 3> segments[] = {{0, 0, -0.5f}, {0, 0, 0.8f}, {0.7f, -0.4f, 0.6f},
                                             {-1.2f, 0.3f, -0.2f}, {2.0f, 0, 0}, {-0.02f, 0, 0.01f}};
    // Ends above the highest curve at the probe's place (m), and across.
    const float offsets[] = {-0.6f, -0.05f, -0.006f, -0.004f, -0.001f, 0, 0.001f, 0.004f, 0.005f, 0.006f, 0.01f, 0.3f};
    // Values crowd around the edges at -5 and 5, just inside, on and just outside them, where the
    // bound is most likely to drop a link wrongly.
    const float acrosses[] = {-5.6f, -5.0f, -4.99f, -1.0f, 0.3f, 4.98f, 5.0f, 5.005f, 5.6f, 6.3f};
    for (const Shape &shape : shapes) {
        shape.panels();
        SolidObject *solid = ReadSolid(shape.record);
        int passedOver = 0, hits = 0, compared = 0, boxed = 0;
        // Rows 0.1 m apart from -0.2 to 10.2 m, so both end lines are crossed.
        for (int row = -2; row <= 102; row++) {
            const int32_t y = Fix(0.1f * row);
            // Widened to 64 bits because y << 16 overflows 32 bits; at 5 m the result is 32768,
            // half way.
            const int32_t t = static_cast<int32_t>((int64_t(y) << 16) / Fix(10));
            int32_t top = INT32_MIN;
            for (int c = 0; c < solid->curveCount; c++) {
                FixVector point;
                solid->EvaluateCurve(solid->curves[c], t, point);
                top = std::max(top, point.z);
            }
            for (const float x : acrosses) {
                for (const std::array<float, 3> &s : segments) {
                    const FixVector segment = {Fix(s[0]), Fix(s[1]), Fix(s[2])};
                    for (const int withBump : {0, 1}) {
                        // Passed in as the old bump height and also added to the probe's height,
                        // since Contact subtracts it again.
                        const int32_t bump = withBump ? Fix(0.03f) : 0;
                        for (const float offset : offsets) {
                            // The segment's lowest end `offset` above the top.
                            const int32_t lowest = top + Fix(offset) + bump;
                            const FixVector endPoint = {Fix(x), y, segment.z < 0 ? lowest - segment.z : lowest};
                            ContactProbe a, b;
                            // A fixed pattern gives both probes the same bytes where nothing is
                            // written, and shows up a field that only one of the two calls writes.
                            std::memset(&a, 0x5A, sizeof a);
                            // The pattern itself would be a huge fraction that no hit could beat,
                            // so it is replaced by 0 or by -1, a value below no hit.
                            a.fraction = row % 3 == 0 ? 0 : -1;
                            // Copied with memcpy so that padding bytes match too; the comparison
                            // below looks at the whole record.
                            std::memcpy(&b, &a, sizeof a);
                            // 77 doesn't match the packed word of the ridge colour, so these hits
                            // go through the changed-kind rule.
                            uint32_t kindA = 77, kindB = 77;
                            int32_t weightA = 32768, weightB = 32768, heightA = bump, heightB = bump;
                            const int hitA = withBump ? solid->Contact(endPoint, segment, a, &kindA, &weightA, &heightA)
                                                      : solid->Contact(endPoint, segment, a, nullptr, nullptr, nullptr);
                            const int hitB =
                                withBump ? solid->ContactWithoutBound(endPoint, segment, b, &kindB, &weightB, &heightB)
                                         : solid->ContactWithoutBound(endPoint, segment, b, nullptr, nullptr, nullptr);
                            ASSERT_EQ(hitA, hitB) << shape.what << " y " << y << " x " << x << " offset " << offset;
                            ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << shape.what << " y " << y << " x " << x;
                            ASSERT_EQ(kindA, kindB);
                            ASSERT_EQ(weightA, weightB);
                            ASSERT_EQ(heightA, heightB);
                            // CountLinksPassedOver takes no bump height, so only probes without
                            // one are counted.
                            if (!withBump) {
                                ContactProbe c;
                                std::memcpy(&c, &b, sizeof c);
                                passedOver += solid->CountLinksPassedOver(endPoint, segment, c);
                            }
                            boxed += solid->BoxesPassOver(endPoint, segment, withBump ? &bump : nullptr);
                            hits += hitB;
                            compared++;
                        }
                    }
                }
            }
        }
        // Equal results would mean little if nothing was hit or nothing was skipped, so each shape
        // must show a minimum of both.
        EXPECT_GT(hits, compared / 200) << shape.what;
        EXPECT_GT(passedOver, compared / 20) << shape.what;
        // Whole calls passed over by the link boxes before the curves.
        EXPECT_GT(boxed, compared / 20) << shape.what;
        Free(solid);
        SolidObjectTest::TearDown();
    }
}

// Makes 40 solids with 400 probes each. The seed is fixed, so the solid and probe numbers in a
// failure message point to the same case on the next run.
TEST_F(SolidContactTest, RandomSolidsAndProbesGiveTheSameBytesWithAndWithoutTheBound)
{
    // Bent, banked, walled and humped solids of random size, probed from
    // every direction near their surface: the bound must never change a
    // result, and must pass over a fair share of the links.
    std::mt19937 random(104);
    const auto uniform = [&random](float lo, float hi) {
        return std::uniform_real_distribution<float>(lo, hi)(random);
    };
    int passedOver = 0, hits = 0, compared = 0, boxed = 0;
    for (int solidIndex = 0; solidIndex < 40; solidIndex++) {
        const int vertices = 2 + static_cast<int>(random() % 4);
        std::vector<std::array<float, 3>> a, b;
        float lateral = uniform(-8, -2);
        for (int v = 0; v < vertices; v++) {
            // Mostly low, from -0.1 to 0.3 m; about one in three ranges from -1 to 3 m.
            const float height = uniform(-0.5f, 1.5f) * (random() % 3 == 0 ? 2.0f : 0.2f);
            a.push_back({lateral, height, 0});
            // Negated because panel B is turned round, as in MakeStrip, so that equal vertex
            // numbers face each other.
            b.push_back({-lateral, height + uniform(-0.3f, 0.3f), 0});
            // A step of 1 mm between different heights makes the link almost vertical, a wall;
            // other steps make floors up to 6 m wide.
            lateral += random() % 4 == 0 ? 0.001f : uniform(0.5f, 6.0f);
        }
        const float length = uniform(2, 40);
        const float heading = uniform(-3.1f, 3.1f);
        const float x = uniform(-50, 50), y = uniform(-50, 50);
        objects[0] = MakePanel(x, y, heading, a);
        // Panel B stands `length` ahead along the heading; for heading 0 that is (0, length). The
        // extra turn of up to 0.5 rad keeps the ends from being parallel.
        objects[1] = MakePanel(x - length * std::sin(heading), y + length * std::cos(heading),
                               heading + 3.14159265f + uniform(-0.5f, 0.5f), b);
        SolidRecord r;
        for (uint8_t v = 0; v < vertices; v++) {
            const uint8_t kind = static_cast<uint8_t>(random() % 2);
            r.curves.push_back({kind, 0, v, v, uniform(-0.6f, 0.6f), uniform(-0.8f, 0.8f), uniform(-0.6f, 0.6f),
                                uniform(-0.8f, 0.8f)});
        }
        for (uint8_t v = 0; v + 1 < vertices; v++) {
            // About half the links are reversed, so they face the other way and the probes meet
            // fronts and backs.
            const bool flip = random() % 2;
            const uint8_t low = v, high = static_cast<uint8_t>(v + 1);
            r.links.push_back({0, 1, 0, 0, flip ? high : low, flip ? low : high});
        }
        SolidObject *solid = ReadSolid(r);
        for (int probeIndex = 0; probeIndex < 400; probeIndex++) {
            // Runs 5% past both ends, so some probes fall beyond the end lines.
            const int32_t t = static_cast<int32_t>(uniform(-0.05f, 1.05f) * 65536.0f);
            const int curve = static_cast<int>(random() % vertices);
            FixVector surface;
            solid->EvaluateCurve(solid->curves[curve], t, surface);
            // About a quarter are tiny moves of 1 mm to 5 cm, the rest reach up to 3 m.
            const float reach = random() % 4 == 0 ? uniform(0.001f, 0.05f) : uniform(0.05f, 3.0f);
            const float up = uniform(-1, 1), side = uniform(-1, 1), along = uniform(-1, 1);
            // The small addition keeps the division below from meeting zero if all three parts
            // come out as 0.
            const float norm = std::sqrt(up * up + side * side + along * along) + 1e-6f;
            const FixVector segment = {Fix(reach * side / norm), Fix(reach * along / norm), Fix(reach * up / norm)};
            // Half the probes end within 2 cm of the curve on each axis, where the margins matter;
            // the others up to 1.5 m away.
            const float spread = random() % 2 ? 0.02f : 1.5f;
            const FixVector endPoint = {surface.x + Fix(uniform(-spread, spread)),
                                        surface.y + Fix(uniform(-spread, spread)),
                                        surface.z + Fix(uniform(-spread, spread))};
            ContactProbe whole, bounded, counted;
            whole.Clear();
            // Sometimes the probe already holds a hit at half its length, which only a larger
            // fraction may replace.
            whole.fraction = random() % 4 == 0 ? Fix(0.5f) : 0;
            bounded = whole;
            counted = whole;
            uint32_t kindA = 5, kindB = 5;
            int32_t weightA = 0, weightB = 0, heightA = 100, heightB = 100;
            const int hit = solid->ContactWithoutBound(endPoint, segment, whole, &kindA, &weightA, &heightA);
            ASSERT_EQ(solid->Contact(endPoint, segment, bounded, &kindB, &weightB, &heightB), hit)
                << "solid " << solidIndex << " probe " << probeIndex;
            ASSERT_EQ(std::memcmp(&whole, &bounded, sizeof whole), 0)
                << "solid " << solidIndex << " probe " << probeIndex;
            ASSERT_EQ(kindA, kindB);
            ASSERT_EQ(weightA, weightB);
            ASSERT_EQ(heightA, heightB);
            // Uses the copy made before the contact calls, so it starts from the same fraction as
            // they did.
            passedOver += solid->CountLinksPassedOver(endPoint, segment, counted);
            // Repeats the starting height, because heightA and heightB may have been changed by
            // the calls above.
            const int32_t bump = 100;
            boxed += solid->BoxesPassOver(endPoint, segment, &bump);
            hits += hit;
            compared++;
        }
        Free(solid);
        SolidObjectTest::TearDown();
    }
    // Of 16000 probes, more than 800 must hit, more than 4000 links be passed over and more than
    // 1600 whole calls be skipped by the boxes.
    EXPECT_GT(hits, compared / 20);
    EXPECT_GT(passedOver, compared / 4);
    EXPECT_GT(boxed, compared / 10);
}

} // namespace
