/*
 * Draws wheels through DrawWheelGeometry and checks the vertices, indices, counts and return value
 * that come back; the last test checks the state colours without a device. The fixture starts the
 * renderer on a recording device with an identity view, so emitted positions compare directly with
 * the wheel's placement. A test builds a rim with MakeRim, may set the contact with PressInto,
 * then calls Draw, which sizes the batches from WheelGeometryCounts, draws, and copies the result
 * out before the flush. GaragePreview and CurrentView are globals: PressInto reads the first, and
 * TearDown resets both.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/recording_device.h"
#include "render/geometry_batch.h"
#include "render/model_node.h"
#include "render/render_device.h"
#include "render/render_link.h"
#include "render/screen_modes.h"
#include "render/view.h"
#include "scene/rim_models.h"
#include "scene/wheel_draw.h"
#include "vehicle/car_object.h"
#include "vehicle/car_wheel.h"
#include "vehicle/rim_data.h"

namespace {

// The render link takes the addresses of these two, so they live at namespace scope rather than
// inside SetUp.
int WheelScreenWidth = 800;
int WheelScreenHeight = 600;

// A tyre of width 0.2, aspect 0.5 on a rim of radius 0.19 and width 0.18.
void MakeRim(RimData &rim, int roundCrown)
{
    // Clearing comes first because it would wipe the sizes set below. The sidewall is 0.2 * 0.5 =
    // 0.1 high, so the tyre reaches 0.19 + 0.1 = 0.29, the radius SetUp gives the wheel.
    ClearRimProfile(rim);
    rim.tyreWidth = 0.2f;
    rim.aspect = 0.5f;
    rim.rimRadius = 0.19f;
    rim.rimWidth = 0.18f;
    // The tyre profile is computed before the rim profile is built on the same record. A failed
    // ASSERT returns from this helper alone: the test is marked as failed, but its body goes on
    // with the unfinished rim.
    ASSERT_EQ(ComputeTyreProfile(rim, 0.1f, roundCrown), 1);
    ASSERT_EQ(BuildRimProfile(rim, nullptr, roundCrown, 0, 0), 1);
}

// Axle along view x; segment 0 points down (-y), the quarter turn along -z.
const WheelPlacement Facing = {{1.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, 5.0f}};

// Holds copies, not pointers into the batches, so a test can compare two draws after both batches
// have been flushed.
struct Emitted {
    std::vector<WorldVertex> vertices;
    std::vector<uint16_t> indices;
    std::vector<WorldVertex> blendVertices;
    std::vector<uint16_t> blendIndices;
    // Starts at -1, which is neither of the results the tests expect (0 and 1).
    int result = -1;
    WheelDrawCounts reserved{};
};

// The renderer on the recording device in a scene, a view at the origin
// whose view matrix is the identity (world = view space).
class WheelDrawTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RenderShellLink link{};
        link.screenWidth = &WheelScreenWidth;
        link.screenHeight = &WheelScreenHeight;
        link.logLine = [](const char *) {};
        SetRenderShellLink(link);
        // A fatal failure in SetUp skips the test body, but TearDown still runs. The device has to
        // be in place before the renderer and the graphics start on it.
        ASSERT_TRUE(UseGraphicsDevice(&Device));
        ASSERT_EQ(StartRenderer(1, -1, 0), 0);
        ASSERT_EQ(StartGraphics(), 1);
        BeginRenderScene();
        // Switched off once the scene is open: the tests read the geometry from the batches and
        // have no use for a log of device calls.
        Device.logCalls = false;
        InitViewRecord(&View, FixVector{0, 0, 0}, FixVector{0, 0, -65536}, 65536, FixVector{0, 65536, 65536});
        ViewMatrix.Set(FixIdentityMatrix, FixVector{0, 0, 0});
        View.upView = FixVector{0, 65536, 0};
        // With 65536 as one, 46341 is 0.7071, so this is a unit vector halfway between +y and -z.
        View.sunDirView = FixVector{0, 46341, -46341};
        // CurrentView will point at a member of the fixture, which dies with the test, so the old
        // pointer is kept for TearDown.
        savedView = CurrentView;
        CurrentView = &View;
        car.position = FixVector{0, 0, 0};
        car.vehicleClass = 1;
        wheel.inContact = 1;
        wheel.flat = 0;
        wheel.side = 1.0f;
        wheel.radius = 0.29f;
    }
    void TearDown() override
    {
        // Several tests set the preview flag and leave it set; without this reset the next test
        // would start in preview mode.
        GaragePreview = 0;
        CurrentView = savedView;
        StopGraphics();
        UseGraphicsDevice(nullptr);
        SetRenderShellLink(RenderShellLink{});
    }

    // Presses the wheel `depth` metres into flat ground below the centre.
    void PressInto(const RimData &rim, const WheelPlacement &at, float depth)
    {
        // For a centre at y = 0, an outer radius of 0.29 and a depth of 0.01, the contact lies at
        // y = -0.28, so the lowest 0.01 of the tyre is below ground.
        wheel.contactPoint[0] = at.centre[0];
        wheel.contactPoint[1] = at.centre[1] - rim.outerRadius + depth;
        // GaragePreview is read here, so it must be set before the call. A preview wheel at z =
        // 1005 gets its contact at z = 5.
        wheel.contactPoint[2] = at.centre[2] - (GaragePreview ? 1000.0f : 0.0f);
        wheel.tyreProbe.currentNormal[0] = 0.0f;
        wheel.tyreProbe.currentNormal[1] = 1.0f;
        wheel.tyreProbe.currentNormal[2] = 0.0f;
    }

    // One draw into freshly begun batches; what each batch took.
    Emitted Draw(const RimData &rim, const WheelPlacement &at, int squash, int row, int oneSide, int n,
                 int winding = 0)
    {
        Emitted out;
        // The reservation depends on the rim, segment count, row and side choice but not on the
        // squash, which therefore may only move vertices, not add them.
        out.reserved = WheelGeometryCounts(rim, n, row, oneSide);
        BeginAuxBatch(nullptr, out.reserved.vertices, out.reserved.triangles);
        // The write pointers are taken before the draw, so they mark where its output starts; the
        // batch counts afterwards give its length.
        const auto *vertexStart = reinterpret_cast<const WorldVertex *>(AuxBatch.vertexWrite);
        const uint16_t *indexStart = AuxBatch.indexWrite;
        const WorldVertex *blendStart = nullptr;
        const uint16_t *blendIndexStart = nullptr;
        // Without a reservation no blend batch is begun and blendStart stays null, so the blend
        // vectors of the result stay empty.
        if (out.reserved.blendVertices != 0) {
            BeginAuxBlendBatch(nullptr, out.reserved.blendVertices, out.reserved.blendTriangles);
            blendStart = reinterpret_cast<const WorldVertex *>(AuxBlendBatch.vertexWrite);
            blendIndexStart = AuxBlendBatch.indexWrite;
        }
        out.result = DrawWheelGeometry(wheel, car, at, 0.0f, rim, squash, row, oneSide, n, winding, 0);
        if (vertexStart != nullptr) {
            out.vertices.assign(vertexStart, vertexStart + AuxBatch.vertexCount);
            out.indices.assign(indexStart, indexStart + AuxBatch.triangleCount * 3);
        }
        if (blendStart != nullptr) {
            out.blendVertices.assign(blendStart, blendStart + AuxBlendBatch.vertexCount);
            out.blendIndices.assign(blendIndexStart, blendIndexStart + AuxBlendBatch.triangleCount * 3);
        }
        // Flushed only after the copies above, so the result does not depend on what the flush
        // does with the batch memory.
        FlushAuxBatches();
        return out;
    }

    RecordingDevice Device;
    ViewRecord View{};
    ViewRecord *savedView = nullptr;
    CarObject car;
    CarWheel wheel;
};

// The rings a plain profile draws, in the order of their vertices per
// segment: those of the nine tyre faces.
const int PlainRings[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 14, 15};
// A draw with n segments has n + 1 columns of these rings, the last closing the turn: 24 segments
// give 25 * 12 = 300 vertices.
constexpr int PlainRingCount = 12;

int VertexOf(int segment, int ring)
{
    // Finds the ring's place in its column: ring 14 is at place 10, so VertexOf(0, 14) is 10 and
    // VertexOf(12, 3) is 147. A ring not in the list would give place 12, the first vertex of the
    // next segment, so callers must pass listed rings only.
    const int *at = std::find(PlainRings, PlainRings + PlainRingCount, ring);
    return segment * PlainRingCount + static_cast<int>(at - PlainRings);
}

TEST_F(WheelDrawTest, SimpleModeIsEightQuadsAndSixteenSideTrianglesWhateverTheProfile)
{
    RimData plain;
    MakeRim(plain, 0);
    RimData refused;
    MakeRim(refused, 1);
    // An empty profile, as a refused shape leaves it.
    refused.ringCount = 0;
    // With no rings and no faces there is nothing to draw in full, while outerRadius, which the
    // simple tyre still needs, is kept.
    refused.faceCount = 0;
    for (const RimData *rim : {&plain, &refused}) {
        const Emitted simple = Draw(*rim, Facing, 0, 0, 0, 0);
        EXPECT_EQ(simple.result, 0);
        // Two centres and nine pairs make 20, the ninth pair closing the turn of eight. The
        // triangles are 8 * 2 for the tread and 16 for the sides, 32 in all.
        ASSERT_EQ(simple.vertices.size(), 20u);
        EXPECT_EQ(simple.indices.size(), 32u * 3);
        // Two black centres, then pairs on the outer radius.
        EXPECT_EQ(simple.vertices[0].colour, 0xFF000000u);
        // Pair k starts at vertex 2 + 2k. Vertex 2 is therefore the pair at the bottom, and vertex
        // 4 is pair 1, one eighth of the turn on, hence u = 0.125.
        EXPECT_FLOAT_EQ(simple.vertices[0].u, 0.5f);
        EXPECT_NEAR(simple.vertices[2].y, -rim->outerRadius, 1e-5f);
        EXPECT_FLOAT_EQ(simple.vertices[4].u, 0.125f);
    }
    // The refused profile draws the simple tyre at any segment count.
    const Emitted full = Draw(refused, Facing, 1, 1, 0, 24);
    // Squash, texture row 1 and 24 segments were all asked for, yet the simple tyre comes out,
    // with no blended band.
    EXPECT_EQ(full.result, 0);
    EXPECT_EQ(full.vertices.size(), 20u);
    EXPECT_EQ(full.indices.size(), 32u * 3);
    EXPECT_TRUE(full.blendVertices.empty());
}

// Compares the same wheel drawn with and without squash, vertex by vertex, so each difference is
// the squash alone.
TEST_F(WheelDrawTest, SquashPressesTheTreadOntoTheGroundAndMovesSidesAndShoulders)
{
    RimData rim;
    MakeRim(rim, 0);
    // In the preview every face is drawn and the contact point is pushed
    // 1000 m deeper like the wheel.
    GaragePreview = 1;
    WheelPlacement at = Facing;
    at.centre[2] = 1005.0f;
    PressInto(rim, at, 0.01f);
    // No sideways deflection, so the moves measured below come from the press alone.
    wheel.latDeflection = 0.0f;
    const Emitted flat = Draw(rim, at, 0, 0, 0, 24);
    const Emitted squashed = Draw(rim, at, 1, 0, 0, 24);
    ASSERT_EQ(flat.vertices.size(), 12u * 25);
    ASSERT_EQ(squashed.vertices.size(), flat.vertices.size());
    const float ground = at.centre[1] - rim.outerRadius + 0.01f;
    // The lowest tread vertices (rings 3 and 4, segment 0) lie on the ground.
    for (int ring : {3, 4})
        EXPECT_NEAR(squashed.vertices[VertexOf(0, ring)].y, ground, 1e-5f) << ring;
    for (int ring = 0; ring < 16; ring++) {
        if (std::find(PlainRings, PlainRings + PlainRingCount, ring) == PlainRings + PlainRingCount)
            continue;
        // Holds for each drawn ring, not just the tread: nothing at the bottom may end up below
        // the ground, give or take rounding.
        EXPECT_GE(squashed.vertices[VertexOf(0, ring)].y, ground - 1e-5f) << ring;
    }
    // Axle along x, segment 0 straight down: outward is away from x = 0,
    // toward the axle is up.
    struct Move {
        int ring;
        float outward;
        float inward;
    };
    // The moves are fractions of the 0.01 press: half of it outward, and 0.3 or 0.7 of it toward
    // the axle depending on the ring.
    const Move moves[] = {{1, 0.005f, 0.003f}, {6, 0.005f, 0.003f}, {8, 0.005f, 0.007f},
                          {9, 0.005f, 0.007f}, {14, 0.005f, 0.007f}, {15, 0.005f, 0.007f}};
    for (const Move &m : moves) {
        const WorldVertex &a = flat.vertices[VertexOf(0, m.ring)];
        const WorldVertex &b = squashed.vertices[VertexOf(0, m.ring)];
        // Gives both flanks the same sign: a vertex going from x = -0.1 to -0.105 has moved by
        // -0.005, which times -1 is 0.005 outward.
        const float side = a.x < 0.0f ? -1.0f : 1.0f;
        EXPECT_NEAR((b.x - a.x) * side, m.outward, 1e-5f) << m.ring;
        EXPECT_NEAR(b.y - a.y, m.inward, 1e-5f) << m.ring;
    }
    // The top of the wheel is untouched.
    EXPECT_FLOAT_EQ(squashed.vertices[VertexOf(12, 3)].y, flat.vertices[VertexOf(12, 3)].y);
}

TEST_F(WheelDrawTest, SquashIsIgnoredBelowTwelveSegmentsAndWhenTheRecordForbidsIt)
{
    RimData rim;
    MakeRim(rim, 1);
    GaragePreview = 1;
    WheelPlacement at = Facing;
    at.centre[2] = 1005.0f;
    PressInto(rim, at, 0.01f);
    // A clear sideways deflection, so that a squash applied by mistake would show in the vertices.
    wheel.latDeflection = 0.02f;
    struct Case {
        int n;
        uint8_t inContact;
        uint8_t flat;
    };
    // Each case breaks one condition and keeps the other two: too few segments, no contact, a flat
    // tyre.
    for (const Case &c : {Case{8, 1, 0}, Case{24, 0, 0}, Case{24, 1, 1}}) {
        wheel.inContact = c.inContact;
        wheel.flat = c.flat;
        const Emitted off = Draw(rim, at, 0, 0, 0, c.n);
        const Emitted asked = Draw(rim, at, 1, 0, 0, c.n);
        ASSERT_EQ(off.vertices.size(), asked.vertices.size());
        // Compares the raw bytes, so a change in any vertex field counts, not only in the
        // position. The size check before it keeps the comparison within both arrays.
        EXPECT_EQ(std::memcmp(off.vertices.data(), asked.vertices.data(), off.vertices.size() * sizeof(WorldVertex)),
                  0)
            << c.n;
    }
    // And with everything allowed the side shift moves the tread.
    wheel.inContact = 1;
    wheel.flat = 0;
    const Emitted off = Draw(rim, at, 0, 0, 0, 24);
    const Emitted asked = Draw(rim, at, 1, 0, 0, 24);
    EXPECT_NE(std::memcmp(off.vertices.data(), asked.vertices.data(), off.vertices.size() * sizeof(WorldVertex)), 0);
}

TEST_F(WheelDrawTest, SideOnFromOutsideDrawsNoInnerFacesAndThePreviewDrawsAll)
{
    RimData rim;
    MakeRim(rim, 0);
    // The eye on the axle, 3 m out on its positive side.
    WheelPlacement at = Facing;
    // The eye is at the origin, so a centre at x = -3 puts it 3 m along the positive axle.
    at.centre[0] = -3.0f;
    at.centre[2] = 0.0f;
    const Emitted side = Draw(rim, at, 0, 0, 0, 24);
    ASSERT_FALSE(side.indices.empty());
    // Goes through the indices rather than the vertices, since only vertices used by a triangle
    // are drawn.
    for (uint16_t index : side.indices)
        EXPECT_GE(side.vertices[index].x - at.centre[0], 0.0f);
    // Nine faces of 24 segments with two triangles each would be 9 * 24 * 2 * 3 = 1296 indices;
    // fewer means some faces were skipped.
    EXPECT_LT(side.indices.size(), 9u * 24 * 2 * 3);

    GaragePreview = 1;
    const Emitted preview = Draw(rim, at, 0, 0, 0, 24);
    EXPECT_EQ(preview.indices.size(), 9u * 24 * 2 * 3);
    EXPECT_EQ(preview.result, 1);
}

// The result is 0 for the simple tyre, and with one side also for a skipped hub or only 8
// segments; otherwise these draws return 1.
TEST_F(WheelDrawTest, ReturnValues)
{
    RimData plain;
    MakeRim(plain, 0);
    RimData round;
    MakeRim(round, 1);
    WheelPlacement inner = Facing;
    inner.centre[0] = 1.0f;   // the eye on the negative side of the axle
    WheelPlacement outer = Facing;
    outer.centre[0] = -1.0f;
    EXPECT_EQ(Draw(plain, outer, 0, 0, 0, 0).result, 0);
    // The hub skipped (plain crown, eye on the negative side) with one side.
    EXPECT_EQ(Draw(plain, inner, 0, 0, 1, 24).result, 0);
    EXPECT_EQ(Draw(plain, inner, 0, 0, 0, 24).result, 1);
    EXPECT_EQ(Draw(round, inner, 0, 0, 1, 24).result, 1);
    EXPECT_EQ(Draw(plain, outer, 0, 0, 1, 8).result, 0);
    EXPECT_EQ(Draw(plain, outer, 0, 0, 1, 12).result, 1);
    GaragePreview = 1;
    // Plain crown, negative side, one side and 8 segments each take part in a 0 above, yet the
    // preview returns 1.
    EXPECT_EQ(Draw(plain, inner, 0, 0, 1, 8).result, 1);
}

// The batches are begun with the reserved counts, so a draw that emits more would run past the
// room asked for. The loops try 2 * 3 * 5 * 2 * 2 * 2 = 240 combinations.
TEST_F(WheelDrawTest, EmittedCountsNeverExceedTheReservation)
{
    RimData plain;
    MakeRim(plain, 0);
    RimData round;
    MakeRim(round, 1);
    RimData creased;
    // Built by hand because MakeRim clears the record and leaves no chance to set the style
    // entries before the profile is computed.
    ClearRimProfile(creased);
    creased.tyreWidth = 0.2f;
    creased.aspect = 0.5f;
    creased.rimRadius = 0.19f;
    creased.rimWidth = 0.18f;
    creased.style[3] = 1;
    creased.style[2] = 4;
    ASSERT_EQ(ComputeTyreProfile(creased, 0.1f, 0), 1);
    ASSERT_EQ(BuildRimProfile(creased, nullptr, 0, 0, 0), 1);
    WheelPlacement at = Facing;
    // One call serves both modes: here the contact is at z = 5, and in the preview 1005 - 1000 is
    // 5 as well.
    PressInto(plain, at, 0.01f);
    wheel.latDeflection = 0.03f;
    for (int preview : {0, 1}) {
        GaragePreview = preview;
        at.centre[2] = preview ? 1005.0f : 5.0f;
        for (const RimData *rim : {&plain, &round, &creased}) {
            for (int n : {0, 8, 12, 24, 32}) {
                for (int squash : {0, 1}) {
                    for (int row : {0, 3}) {
                        for (int oneSide : {0, 1}) {
                            const Emitted e = Draw(*rim, at, squash, row, oneSide, n);
                            EXPECT_LE(e.vertices.size(), e.reserved.vertices);
                            EXPECT_LE(e.indices.size() / 3, e.reserved.triangles);
                            EXPECT_LE(e.blendVertices.size(), e.reserved.blendVertices);
                            EXPECT_LE(e.blendIndices.size() / 3, e.reserved.blendTriangles);
                            // With n = 0 the simple tyre is drawn, and only the upper bound is
                            // asked of it.
                            if (preview && n > 0) {
                                // The preview draws every face: the counts
                                // are exact there.
                                EXPECT_EQ(e.vertices.size(), e.reserved.vertices);
                                EXPECT_EQ(e.indices.size() / 3, e.reserved.triangles);
                                EXPECT_EQ(e.blendVertices.size(), e.reserved.blendVertices);
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST_F(WheelDrawTest, SidewallBandTextureRuns)
{
    RimData rim;
    MakeRim(rim, 0);
    GaragePreview = 1;
    WheelPlacement at = Facing;
    at.centre[2] = 1005.0f;
    PressInto(rim, at, 0.0f);
    // One of 24 segments, the step of u along the band.
    const float u = 1.0f / 24.0f;
    struct Case {
        int squash;
        float side;
        float leftU;   // segment 1's u on the left band, then the right
        float rightU;
    };
    // The wheel's side reverses the run only together with the squash: side -1 gives -u on the
    // left without it and +u with it.
    for (const Case &c : {Case{0, -1.0f, -u, u}, Case{1, 1.0f, -u, u}, Case{1, -1.0f, u, -u}}) {
        wheel.side = c.side;
        const Emitted e = Draw(rim, at, c.squash, 2, 0, 24);
        // Four rings in 25 columns. Vertices 4 to 7 are therefore segment 1, the first whose u is
        // not zero and shows the direction.
        ASSERT_EQ(e.blendVertices.size(), 4u * 25);
        // Per segment: rings 1 (left side), 6 (right side), 8 (left
        // shoulder), 9 (right shoulder).
        EXPECT_FLOAT_EQ(e.blendVertices[4].u, c.leftU);
        EXPECT_FLOAT_EQ(e.blendVertices[5].u, c.rightU);
        EXPECT_FLOAT_EQ(e.blendVertices[6].u, c.leftU);
        EXPECT_FLOAT_EQ(e.blendVertices[7].u, c.rightU);
        // Row 2: v from 0.0625 (shoulder) to 0.125 (side).
        EXPECT_FLOAT_EQ(e.blendVertices[4].v, 0.125f);
        EXPECT_FLOAT_EQ(e.blendVertices[6].v, 0.0625f);
        EXPECT_EQ(e.blendVertices[4].colour >> 24, 0xFFu);
        EXPECT_EQ(e.blendIndices.size(), 2u * 24 * 2 * 3);
    }
    // One side: the right band alone.
    const Emitted one = Draw(rim, at, 0, 2, 1, 24);
    ASSERT_EQ(one.blendVertices.size(), 2u * 25);
    for (const WorldVertex &v : one.blendVertices)
        EXPECT_GT(v.x, 0.0f);
}

// The first colour runs from blue at no slip through green at the peak to red past it, so half the
// peak mixes 0x80 green with 0x80 blue. A negative slip counts as none, and a peak of zero gives
// green whatever the slip. The second colour is red once the force reaches its limit, equality
// included.
TEST(WheelColoursTest, StateColours)
{
    struct Case {
        float s1, s2, s3, s4;
        uint32_t a, b;
    };
    const Case cases[] = {
        {0.5f, 1.0f, 10.0f, 10.0f, 0xFF008080u, 0xFFFF0000u},   // half the peak; force at its limit
        {1.5f, 1.0f, 10.0f, 20.0f, 0xFFFF0000u, 0xFFFFB43Cu},   // past the peak; below the limit
        {0.0f, 1.0f, 0.0f, 1.0f, 0xFF0000FFu, 0xFFFFB43Cu},
        {1.0f, 1.0f, 0.0f, 0.0f, 0xFF00FF00u, 0xFFFF0000u},
        {0.0f, 0.0f, 0.0f, 1.0f, 0xFF00FF00u, 0xFFFFB43Cu},     // no peak: no NaN
        {0.3f, 0.0f, 0.0f, 1.0f, 0xFF00FF00u, 0xFFFFB43Cu},
        {-0.5f, 1.0f, 1.0f, 1.0f, 0xFF0000FFu, 0xFFFF0000u},
    };
    for (const Case &c : cases) {
        const WheelStateColours colours = PickWheelColours(c.s1, c.s2, c.s3, c.s4);
        EXPECT_EQ(colours.a, c.a) << c.s1 << " " << c.s2;
        EXPECT_EQ(colours.b, c.b) << c.s3 << " " << c.s4;
    }
    // DrawWheel reads slipShown, peakSlipShown, friction and frictionLimit.
    CarWheel wheel;
    wheel.slipShown = 0.5f;
    wheel.peakSlipShown = 1.0f;
    wheel.friction = 3.0f;
    wheel.frictionLimit = 3.0f;
    uint32_t got[2] = {};
    // The callback captures nothing, so the two colours travel back through the context pointer
    // into got. The values repeat the first case: half the peak, force at its limit.
    DrawWheel(
        wheel,
        [](void *context, const CarWheel &, uint32_t a, uint32_t b) {
            static_cast<uint32_t *>(context)[0] = a;
            static_cast<uint32_t *>(context)[1] = b;
        },
        got);
    EXPECT_EQ(got[0], 0xFF008080u);
    EXPECT_EQ(got[1], 0xFFFF0000u);
}

}  // namespace
