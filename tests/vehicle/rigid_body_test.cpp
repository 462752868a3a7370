/*
 * Drives rigid bodies through motion, probing, contact forces, mass properties and integration,
 * and compares the results with values worked out by hand or by a plain scalar loop. Bodies either
 * own a hull, which BuildBoxHull fills, or borrow arrays that sit in a test struct and are let go
 * before those arrays die. The hull must exist before Place runs, because Place walks the points.
 * Tests that use VehicleRaceHooks or CollidingCar set them first and reset them afterwards. Where
 * a comparison goes through Bits or memcmp, the expected value has to repeat the arithmetic in the
 * same order, since a single different rounding fails it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "vehicle/car_object.h"
#include "vehicle/fix_convert.h"
#include "vehicle/physics_world.h"
#include "vehicle/race_hooks.h"
#include "vehicle/rigid_body.h"
#include "world_query_double.h"

namespace {

// Comparing patterns is stricter than comparing floats: 0.0 and -0.0 differ here, and a result
// that is off by one rounding step is caught. The memcpy reads the bytes without breaking the
// aliasing rules.
uint32_t Bits(float x) {
    uint32_t b;
    std::memcpy(&b, &x, 4);
    return b;
}

const float Identity[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};

// Places a body at `position` (16.16) with its probes where a prediction
// without motion puts them, as the owner does when it creates a body.
void Place(RigidBody &body, FixVector position) {
    body.position = position;
    body.predictedPosition = position;
    std::memcpy(body.orientation, Identity, sizeof Identity);
    std::memcpy(body.predictedOrientation, Identity, sizeof Identity);
    body.ResetState();
    for (int i = 0; i < body.pointCount; i++) {
        ContactProbe &probe = body.points[i].probe;
        // With the identity orientation a point's local position is also its offset from the
        // centre in world axes, so no rotation is applied here.
        const FixVector q = {MetresToFix(body.points[i].local[0]), MetresToFix(body.points[i].local[1]),
                             MetresToFix(body.points[i].local[2])};
        probe.endPoint = {position.x + q.x, position.y + q.y, position.z + q.z};
        // The segment runs from its start to endPoint, so endPoint minus segment gives the body's
        // centre as the start of the probe.
        probe.segment = q;
    }
}

// A body that owns its hull and frees it.
struct Body : RigidBody {
    Body() : RigidBody(1, 1, nullptr) {}
    ~Body() override { FreeGeometry(); }
};

// One metre in 16.16 fixed point.
constexpr int32_t M = 65536;

// --- Motion of one tick -----------------------------------------------------

struct MotionCase {
    float velocity[3];
    float wind[3];
};

TEST(RigidBodyMotion, OneTickWithoutContactsMatchesTheSubStepSum) {
    const MotionCase cases[] = {
        {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
        {{3.0f, -1.5f, 0.25f}, {0.0f, 0.0f, 0.0f}},
        {{0.0f, 0.0f, 0.0f}, {4.0f, 2.0f, 0.0f}},
        {{12.5f, 7.0f, -2.0f}, {-3.0f, 1.0f, 0.5f}},
    };
    for (const MotionCase &c : cases) {
        WorldQueryDouble world;
        std::memcpy(world.wind, c.wind, sizeof c.wind);
        Body body;
        body.mass = 7.5f;
        Place(body, {0, 0, 5 * M});
        std::memcpy(body.velocity, c.velocity, sizeof c.velocity);

        const float g = -9.81f;
        body.Step(0.01f, g);

        // The expected motion: drag taken once at the start of the tick, 20
        // sub-steps that move with the previous velocity, then add (D + G)h/m.
        const float h = 0.05f * 0.01f;
        float v[3] = {c.velocity[0], c.velocity[1], c.velocity[2]};
        const float air[3] = {v[0] - c.wind[0], v[1] - c.wind[1], v[2] - c.wind[2]};
        const float airSpeed = std::sqrt(air[0] * air[0] + air[1] * air[1] + air[2] * air[2]);
        // Drag grows with the square of the air speed and points against the motion through the
        // air. For the body at rest in wind (4, 2, 0), air is (-4, -2, 0), the speed is about 4.47
        // and the drag about (17.9, 8.9, 0), so the wind pushes the body along.
        const float drag[3] = {-airSpeed * air[0], -airSpeed * air[1], -airSpeed * air[2]};
        float offset[3] = {0.0f, 0.0f, 0.0f};
        for (int i = 0; i < 20; i++) {
            // Moving before the velocity update matters: from rest, the first sub-step covers no
            // distance. Over 20 sub-steps the fall is g * h * h * (0 + 1 + ... + 19), about
            // 0.00047 m or 30 units of 16.16; updating the velocity first would give a sum of 210
            // instead of 190.
            for (int k = 0; k < 3; k++)
                offset[k] += h * v[k];
            // The drag is reused unchanged in all 20 sub-steps although v changes; recomputing it
            // from v would give different bits.
            float f[3] = {drag[0], drag[1], drag[2]};
            f[2] += g * body.mass;
            for (int k = 0; k < 3; k++)
                v[k] += f[k] * h / body.mass;
        }
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(Bits(body.velocity[k]), Bits(v[k])) << "axis " << k;
        // The offset is summed in float metres and converted once. Converting each sub-step would
        // add up rounding errors, as one sub-step at 0.25 m/s covers just 8 units or so.
        EXPECT_EQ(body.position.x, MetresToFix(offset[0]));
        EXPECT_EQ(body.position.y, MetresToFix(offset[1]));
        EXPECT_EQ(body.position.z, 5 * M + MetresToFix(offset[2]));
    }
}

TEST(RigidBodyMotion, FromRestInStillAirTheFirstTickAddsGravityTimesTheTick) {
    WorldQueryDouble world;
    Body body;
    body.mass = 2.0f;
    Place(body, {0, 0, 5 * M});
    body.Step(0.01f, -9.81f);
    float v = 0.0f;
    // The mass cancels in exact arithmetic, but it stays in the expression so that the rounding
    // matches. Each sub-step adds about -0.004905 m/s, and 20 of them give -0.0981.
    const float step = -9.81f * 2.0f * (0.05f * 0.01f) / 2.0f;
    // Repeated addition, not a multiplication by 20, because the two can round differently.
    for (int i = 0; i < 20; i++)
        v += step;
    EXPECT_EQ(Bits(body.velocity[2]), Bits(v));
    EXPECT_EQ(body.velocity[0], 0.0f);
    EXPECT_NEAR(body.velocity[2], -0.0981f, 1e-6f);
}

// --- Segment against faces --------------------------------------------------

// A body with one or two horizontal triangles (normal up) whose corners' end
// points are set directly: (0,0), (2,0), (0,2) metres at the given heights.
struct Plates {
    CollisionPoint points[6];
    CollisionFace faces[2];
    RigidBody body{1, 1, nullptr};

    // Takes at most two heights, in 16.16: points has room for six corners and faces for two
    // triangles.
    explicit Plates(std::vector<int32_t> heights) {
        const int32_t corners[3][2] = {{0, 0}, {2 * M, 0}, {0, 2 * M}};
        for (size_t f = 0; f < heights.size(); f++) {
            for (int k = 0; k < 3; k++) {
                CollisionPoint &p = points[f * 3 + k];
                std::memset(&p, 0, sizeof p);
                p.probe.endPoint = {corners[k][0], corners[k][1], heights[f]};
                faces[f].corners[k] = &p;
            }
            faces[f].worldNormal[0] = 0.0f;
            faces[f].worldNormal[1] = 0.0f;
            faces[f].worldNormal[2] = 1.0f;
        }
        body.faces = faces;
        body.faceCount = static_cast<int32_t>(heights.size());
    }
    // The arrays are members of this struct and were not allocated for the body, so it has to drop
    // its pointers with ClearGeometry; FreeGeometry is for a hull the body owns.
    ~Plates() { body.ClearGeometry(); }
};

// The fraction is measured back from the end point in 16.16, so a larger one means a hit nearer
// the start of the segment. With the end at -M/4 and a segment of -M, the start is at 3M/4 and the
// fraction is M/4. The segment's component along the normal, dn, must be below -64 raw units: -64
// gives no hit although the segment crosses the plane, while -65 gives 32 * 65536 / 65 = 32263.
TEST(RigidBodyIntersectSegment, Table) {
    struct Case {
        const char *name;
        std::vector<int32_t> heights;
        FixVector end;
        FixVector segment;
        int32_t startFraction;
        int32_t fraction;  // expected; 0 = no hit
        int32_t hitZ;
    };
    const int32_t half = M / 2;
    // The point (half, half) lies inside the triangle, whose long edge is x + y = 2 m; (1.5, 1.5)
    // has a sum of 3 m and lies outside. In the two-face cases the end at -3M/4 gives the fraction
    // 3M/4 for the face at 0 and M/4 for the one at -M/2, so the upper face must win in either
    // order.
    const Case cases[] = {
        {"end point on the plane (h = 0)", {0}, {half, half, 0}, {0, 0, -M}, 0, 0, 0},
        {"dn = -64", {0}, {half, half, -32}, {0, 0, -64}, 0, 0, 0},
        {"dn = -1", {0}, {half, half, -1}, {0, 0, -1}, 0, 0, 0},
        {"dn = -65 hits", {0}, {half, half, -32}, {0, 0, -65}, 0, (-32LL * 65536) / -65, 0},
        {"end behind, start in front", {0}, {half, half, -M / 4}, {0, 0, -M}, 0, M / 4, 0},
        {"start behind as well", {0}, {half, half, -2 * M}, {0, 0, -M}, 0, 0, 0},
        {"segment leaving the face", {0}, {half, half, M / 4}, {0, 0, M}, 0, 0, 0},
        {"hit outside an edge", {0}, {3 * M / 2, 3 * M / 2, -M / 4}, {0, 0, -M}, 0, 0, 0},
        {"not better than the probe", {0}, {half, half, -M / 4}, {0, 0, -M}, M / 4, M / 4, 0},
        {"two faces, upper first", {0, -M / 2}, {half, half, -3 * M / 4}, {0, 0, -M}, 0, 3 * M / 4, 0},
        {"two faces, lower first", {-M / 2, 0}, {half, half, -3 * M / 4}, {0, 0, -M}, 0, 3 * M / 4, 0},
    };
    for (const Case &c : cases) {
        Plates plates(c.heights);
        ContactProbe probe;
        probe.Clear();
        // A fraction above zero stands for a hit found earlier on another surface, which a face
        // must beat; an equal fraction is not enough.
        probe.fraction = c.startFraction;
        plates.body.IntersectSegment(c.end, c.segment, probe);
        EXPECT_EQ(probe.fraction, c.fraction) << c.name;
        // The hit fields are checked just for a new hit. When the fraction is still the starting
        // one, the probe was Clear before and no face has filled it.
        if (c.fraction != 0 && c.fraction != c.startFraction) {
            EXPECT_EQ(probe.otherBody, &plates.body) << c.name;
            EXPECT_EQ(probe.hitPoint.x, c.end.x) << c.name;
            EXPECT_EQ(probe.hitPoint.z, c.hitZ) << c.name;
            EXPECT_EQ(probe.normal[2], 1.0f) << c.name;
        }
    }
}

TEST(RigidBodyGroundPlane, ProbeTable) {
    struct Case {
        FixVector end;
        FixVector segment;
        int32_t fraction;
    };
    // Unlike IntersectSegment, the plane test reads the segment from the probe itself. The x and y
    // values 5 and 6 are raw units, and a vertical segment must carry x through unchanged. The
    // last row starts at 54 and ends at -10, so it crosses zero, yet a drop of 64 units counts as
    // too flat here too.
    const Case cases[] = {
        {{5, 6, -M / 4}, {0, 0, -M}, M / 4},  // crosses z = 0
        {{5, 6, 0}, {0, 0, -M}, 0},           // ends on the plane
        {{5, 6, -2 * M}, {0, 0, -M}, 0},      // wholly below
        {{5, 6, -10}, {0, 0, -64}, 0},        // too flat a segment
    };
    for (const Case &c : cases) {
        ContactProbe probe;
        probe.Clear();
        probe.endPoint = c.end;
        probe.segment = c.segment;
        ProbeGroundPlane(probe);
        EXPECT_EQ(probe.fraction, c.fraction);
        if (c.fraction != 0) {
            EXPECT_EQ(probe.hitPoint.x, 5);
            EXPECT_EQ(probe.hitPoint.z, 0);
            EXPECT_EQ(probe.normal[2], 1.0f);
        }
    }
}

// --- Contact forces -----------------------------------------------------------

// One point at the body origin touching a surface below it (normal up); the
// contact sits `depth` above the point.
struct OnePoint : ::testing::Test {
    CollisionPoint point;
    RigidBody body{1, 1, nullptr};
    // One sub-step: a twentieth of a 0.01 s tick.
    const float h = 0.0005f;

    void SetUp() override {
        // Bytes are zeroed before Clear so that fields Clear may not touch also start from zero;
        // the contact is then described on top of that.
        std::memset(&point, 0, sizeof point);
        point.Clear();
        point.contactKind = 1;
        point.stepNormal[2] = 1.0f;
        point.stepGrip = 1.0f;
        body.points = &point;
        body.pointCount = 1;
        body.stiffness = 10000.0f;
        body.damping = 100.0f;
        body.friction = 1.0f;
    }
    // The point belongs to the fixture, so the body must let go of it before both are destroyed.
    void TearDown() override { body.ClearGeometry(); }
    void Touch(float depth) {
        point.stepContact[2] = depth;
    }
};

// A depth of zero counts as no contact, even though contactKind says the point touches. The old
// force, phase and depth must go, and the anchor moves to where the point is now: the offset of
// 0.5 along y lies across the normal, so it leaves the depth at zero but shows up in anchor[1].
TEST_F(OnePoint, DepthExactlyZeroClearsForceAnchorAndPhase) {
    Touch(0.0f);
    point.force[0] = 5.0f;
    point.anchor[0] = 1.0f;
    point.phase = 2;
    point.lastDepth = 0.25f;
    body.stepOffset[1] = 0.5f;
    body.ComputeContactForces(h);
    EXPECT_EQ(point.force[0], 0.0f);
    EXPECT_EQ(point.anchor[0], 0.0f);
    EXPECT_EQ(point.anchor[1], 0.5f);
    EXPECT_EQ(point.phase, 0);
    EXPECT_EQ(point.lastDepth, 0.0f);
}

TEST_F(OnePoint, ClosingRateAboveFourIsDampedAsFour) {
    for (float sign : {1.0f, -1.0f}) {
        const float depth = 0.01f;
        // The closing rate is the change of depth over h: 0.02 / 0.0005 = 40 m/s, positive when
        // going in and negative when coming out.
        const float last = depth - sign * 0.02f;  // 40 m/s either way
        Touch(depth);
        point.lastDepth = last;
        point.anchor[2] = depth;  // no friction spring
        body.ComputeContactForces(h);
        // The limit works in both directions. Going in, the force is 100 * 4 + 10000 * 0.01 = 500;
        // coming out, it is -400 + 100 = -300, so the sum is not cut off at zero.
        const float n = body.damping * (4.0f * sign) + body.stiffness * depth;
        EXPECT_EQ(Bits(point.force[2]), Bits(n)) << sign;
        EXPECT_EQ(point.lastDepth, depth);
        // Phase 1 records a growing depth and phase 2 a shrinking one.
        EXPECT_EQ(point.phase, sign > 0.0f ? 1 : 2);
    }
}

// Without friction the contact can hold nothing sideways, so the spring towards the stale anchor
// at -4 must give no force. The anchor is set to the contact instead, which keeps a long stretch
// from pulling later if friction returns, and the point is not reported as sliding.
TEST_F(OnePoint, WeakContactMovesTheAnchorEverySubStep) {
    body.friction = 0.0f;
    for (float x : {0.0f, 0.3f}) {
        body.stepOffset[0] = x;
        Touch(0.001f);
        point.stepContact[0] = x;
        point.anchor[0] = -4.0f;
        body.ComputeContactForces(h);
        EXPECT_EQ(point.anchor[0], x);
        EXPECT_EQ(point.anchor[2], 0.001f);
        EXPECT_EQ(point.force[0], 0.0f);
        EXPECT_EQ(point.sliding, 0);
    }
}

TEST_F(OnePoint, FrictionSaturatesAndTheAnchorFollows) {
    body.friction = 0.5f;
    const float depth = 0.01f;
    Touch(depth);
    // An unchanged depth makes the closing rate zero, so damping adds nothing to the normal force.
    point.lastDepth = depth;
    point.anchor[0] = 1.0f;
    point.anchor[2] = depth;
    body.ComputeContactForces(h);
    const float n = body.stiffness * depth;
    const float fmax = 1.0f * body.friction * n;
    const float fx = body.stiffness * 1.0f;
    // Written as the force scaled by limit over length, to round as the vector form does. The
    // normal force is 10000 * 0.01 = 100, the limit 0.5 * 100 = 50, and the spring asks for 10000,
    // so 50 remains.
    const float limited = fx * fmax / std::sqrt(fx * fx);
    EXPECT_EQ(point.sliding, 1);
    EXPECT_EQ(Bits(point.force[0]), Bits(limited));
    // The anchor is pulled in until the spring yields exactly the limited force: 50 / 10000 =
    // 0.005 m from the contact, instead of the 1 m it started with.
    EXPECT_EQ(Bits(point.anchor[0]), Bits(0.0f + limited / body.stiffness));
    EXPECT_EQ(point.phase, 0);  // depth did not grow; phase stays
}

TEST_F(OnePoint, AgainstAnotherBodyTakesTheWeakerContactAndHandsOverMomentum) {
    RigidBody other(1, 1, nullptr);
    other.stiffness = 2000.0f;
    other.damping = 300.0f;
    other.predictedPosition = {M, 0, 0};
    point.probe.otherBody = &other;
    point.probe.endPoint = {0, M, 0};
    const float depth = 0.02f;
    Touch(depth);
    point.anchor[2] = depth;
    body.ComputeContactForces(h);
    const float rate = 4.0f;  // 0.02 / 0.0005 clamped
    // Stiffness and damping are chosen separately, each the smaller of the two bodies: damping 100
    // from this one and stiffness 2000 from the other, so the force is 100 * 4 + 2000 * 0.02 =
    // 440.
    const float n = body.damping * rate + other.stiffness * depth;
    EXPECT_EQ(Bits(point.force[2]), Bits(n));
    const float hf = h * point.force[2];
    // The other body receives the opposite of force times sub-step, here 0.0005 * 440 = 0.22,
    // collected in its impulse and angularImpulse. The lever is taken from its predicted position
    // to the probe's end point.
    EXPECT_EQ(Bits(other.impulse[2]), Bits(-hf));
    EXPECT_EQ(other.impulse[0], 0.0f);
    // r = (-1, 1, 0) m: r x (0, 0, hf) = (hf, hf, 0).
    EXPECT_EQ(Bits(other.angularImpulse[0]), Bits(-hf));
    EXPECT_EQ(Bits(other.angularImpulse[1]), Bits(-hf));
    EXPECT_EQ(other.angularImpulse[2], 0.0f);
    EXPECT_EQ(point.phase, 1);
}

// A tick's 20 sub-steps of four points, two touching (one sliding against a
// weak friction, one held), two free with the last tick's forces, phases and
// anchors still on them, while the body drifts and turns: once visiting every
// point each sub-step, once as the car does it (every point in the first
// sub-step, the listed touching ones in between, every point placing the
// free anchors in the last). The touching points match bit for bit after
// every sub-step, the free ones after the first and at the end.
TEST(RigidBodyContactForces, ListedSubStepsGiveTheBitsOfFullOnes) {
    struct Run {
        // Declared before body, so the points outlive it; the test still clears the body by hand
        // at the end.
        CollisionPoint points[4];
        RigidBody body{1, 1, nullptr};
    };
    const auto setUp = [](Run &run) {
        std::memset(static_cast<void *>(run.points), 0, sizeof run.points);
        const float locals[4][3] = {{1.0f, 2.0f, -0.5f}, {-1.0f, 2.0f, -0.5f}, {1.0f, -2.0f, 0.4f}, {-1.0f, -2.0f, 0.4f}};
        for (int i = 0; i < 4; i++) {
            CollisionPoint &point = run.points[i];
            point.Clear();
            std::memcpy(point.local, locals[i], sizeof point.local);
            const bool touching = i == 0 || i == 3;
            // Points 0 and 3 touch. The two in between have contactKind 0 but keep old forces and
            // phases, which the first sub-step has to clear.
            point.contactKind = touching ? 1 : 0;
            // Left over from the tick before.
            point.phase = 2;
            point.force[1] = 30.0f + static_cast<float>(i);
            point.anchor[0] = 7.0f;
            point.lastDepth = 0.004f;
            if (touching) {
                point.stepContact[0] = locals[i][0] + 0.01f;
                point.stepContact[1] = locals[i][1];
                // The depth is 0.02 m for point 0 and 0.08 m for point 3.
                point.stepContact[2] = locals[i][2] + 0.02f * static_cast<float>(i + 1);
                point.stepNormal[2] = 1.0f;
                // Grip 0.3 times friction 0.8 limits point 0 to 0.24 of its normal force, about 96
                // at the starting depth without damping. The drift alone stretches the spring by
                // 20000 * 0.0007 = 14 per sub-step, so the limit is reached well within the tick.
                point.stepGrip = i == 0 ? 0.3f : 1.0f;
                std::memcpy(point.anchor, point.stepContact, sizeof point.anchor);
            }
        }
        run.body.points = run.points;
        run.body.pointCount = 4;
        run.body.stiffness = 20000.0f;
        run.body.damping = 500.0f;
        run.body.friction = 0.8f;
        std::memcpy(run.body.orientation, Identity, sizeof Identity);
    };
    const auto move = [](Run &run, int k) {
        run.body.stepOffset[0] += 0.0007f;
        // The body sinks by 0, 0.0002 or 0.0004 m in turn, so the closing rate, and with it the
        // damping, changes between sub-steps.
        run.body.stepOffset[2] -= 0.0002f * static_cast<float>(k % 3);
        // A small turn about z, set afresh from k and not accumulated; the diagonal stays at one,
        // which is close enough for angles up to 0.019.
        run.body.orientation[1] = 0.001f * static_cast<float>(k);
        run.body.orientation[3] = -0.001f * static_cast<float>(k);
    };
    const auto same = [](const CollisionPoint &a, const CollisionPoint &b) {
        for (int k = 0; k < 3; k++) {
            if (Bits(a.force[k]) != Bits(b.force[k]) || Bits(a.anchor[k]) != Bits(b.anchor[k]))
                return false;
        }
        return Bits(a.lastDepth) == Bits(b.lastDepth) && a.phase == b.phase && a.sliding == b.sliding;
    };
    Run full;
    Run listed;
    setUp(full);
    setUp(listed);
    const int32_t touching[2] = {0, 3};
    const float h = 0.0005f;
    int slid = 0;
    for (int k = 0; k < 20; k++) {
        move(full, k);
        move(listed, k);
        // The full run uses the call without a flag or list as its reference, visiting all four
        // points each time.
        full.body.ComputeContactForces(h);
        // Passing false clears the free points but leaves their anchors where they were; passing
        // true in the last sub-step places them. Without that last full visit the free anchors
        // would keep the old tick's value and differ from the full run.
        if (k == 0)
            listed.body.ComputeContactForces(h, false);
        else if (k < 19)
            listed.body.ComputeContactForces(h, touching, 2);
        else
            listed.body.ComputeContactForces(h, true);
        for (int i : touching)
            EXPECT_TRUE(same(full.points[i], listed.points[i])) << "point " << i << ", sub-step " << k;
        // Anchors of the free points are left out here because they lag behind until the last
        // sub-step; what must be gone already is the force, phase and depth of the old tick.
        if (k == 0) {
            for (int i : {1, 2}) {
                EXPECT_EQ(listed.points[i].phase, 0);
                EXPECT_EQ(listed.points[i].force[1], 0.0f);
                EXPECT_EQ(listed.points[i].lastDepth, 0.0f);
            }
        }
        slid += full.points[0].sliding;
    }
    // Guards against an empty proof: if point 0 never slid or point 3 lost contact, equal bits
    // would say nothing about those paths.
    EXPECT_GT(slid, 0);  // the weak contact did slide
    EXPECT_NE(full.points[3].phase, 0);
    for (int i = 0; i < 4; i++)
        EXPECT_TRUE(same(full.points[i], listed.points[i])) << "point " << i << " at the end";
    full.body.ClearGeometry();
    listed.body.ClearGeometry();
}

// --- Mass properties ----------------------------------------------------------

TEST(RigidBodyMass, CubeShell) {
    const float a = 2.0f;
    const float rho = 3.0f;
    // Moving the hull must move the centre of mass by the same amount and leave mass and inertia
    // alone, which shows that the inertia is taken about the centre of mass and not about the
    // local origin.
    for (float shift : {0.0f, 5.0f}) {
        Body body;
        BuildBoxHull(body, a / 2.0f, a / 2.0f, a / 2.0f);
        for (int i = 0; i < body.pointCount; i++) {
            body.points[i].local[0] += shift;
            body.points[i].local[1] -= shift;
            body.points[i].local[2] += 0.5f * shift;
        }
        ASSERT_EQ(body.ComputeMassFromPoints(rho), 1);
        // The density is mass per area: six faces of 2 x 2 m at 3 give 72.
        const float m = 6.0f * a * a * rho;
        EXPECT_NEAR(body.mass, m, m * 1e-6f);
        EXPECT_NEAR(body.centreOfMass[0], shift, 1e-5f);
        EXPECT_NEAR(body.centreOfMass[1], -shift, 1e-5f);
        EXPECT_NEAR(body.centreOfMass[2], 0.5f * shift, 1e-5f);
        // The moment of a hollow cube about an axis through its centre, 5/18 * m * a * a, is 80
        // here. By symmetry the products of inertia vanish, so the inverse is simply 1/80 on the
        // diagonal.
        const float diag = 5.0f / 18.0f * m * a * a;
        for (int r = 0; r < 3; r++) {
            for (int c = 0; c < 3; c++) {
                const float expected = r == c ? diag : 0.0f;
                EXPECT_NEAR(body.inertia[r * 3 + c], expected, diag * 2e-5f) << r << c;
                EXPECT_NEAR(body.inverseInertia[r * 3 + c], r == c ? 1.0f / diag : 0.0f, 2e-5f / diag);
            }
        }
        // Compared just where the local origin and the centre of mass coincide; the corner (1, 1,
        // 1) is then sqrt(3) m away.
        if (shift == 0.0f) {
            EXPECT_NEAR(body.radius, std::sqrt(3.0f), 1e-6f);
        }
    }
}

TEST(RigidBodyMass, RefusesBadDensityAndLeavesTheBodyUnchanged) {
    // NAN fails every ordered comparison, so a check such as density <= 0 alone would let it
    // through. A refusal returns 0 and must come before any field is written.
    for (float density : {0.0f, -1.0f, NAN, INFINITY}) {
        Body body;
        BuildBoxHull(body, 1.0f, 1.0f, 1.0f);
        body.mass = 7.0f;
        body.radius = 0.25f;
        body.inertia[0] = 3.0f;
        EXPECT_EQ(body.ComputeMassFromPoints(density), 0) << density;
        EXPECT_EQ(body.mass, 7.0f);
        EXPECT_EQ(body.radius, 0.25f);
        EXPECT_EQ(body.inertia[0], 3.0f);
        EXPECT_EQ(body.inverseInertia[0], 0.0f);
    }
}

TEST(RigidBodyMass, RefusesAHullWithoutArea) {
    Body body;
    // All eight corners fall on one line, so the total area, and with it the mass that the centre
    // would be divided by, is zero even though the density is valid.
    BuildBoxHull(body, 1.0f, 0.0f, 0.0f);  // a line: every face is flat
    body.mass = 7.0f;
    EXPECT_EQ(body.ComputeMassFromPoints(5.0f), 0);
    EXPECT_EQ(body.mass, 7.0f);
}

// --- Separation test ----------------------------------------------------------

TEST(RigidBodyMayTouch, SidesOfTheBoundsBox) {
    Body a;
    BuildBoxHull(a, 1.0f, 2.0f, 0.5f);
    a.ComputeBounds();
    Place(a, {0, 0, 0});
    struct Case {
        const char *name;
        float x, y, z;     // other's centre, m
        float half;        // other's box half size; 0 = no points
        int expected;
    };
    const Case cases[] = {
        {"centre inside, no points", 0.5f, 1.0f, 0.0f, 0.0f, 1},
        {"beyond +y, no points", 0.0f, 3.0f, 0.0f, 0.0f, 0},
        {"beyond +y, a point inside", 0.0f, 3.0f, 0.0f, 1.5f, 1},
        {"beyond +y, points on the side", 0.0f, 2.5f, 0.0f, 0.5f, 0},
        {"beyond -y", 0.0f, -3.0f, 0.0f, 0.5f, 0},
        {"beyond -y, a point inside", 0.0f, -3.0f, 0.0f, 1.5f, 1},
        {"beyond +x", 2.0f, 0.0f, 0.0f, 0.5f, 0},
        {"beyond +x, a point inside", 1.75f, 0.0f, 0.0f, 1.0f, 1},
        {"beyond -x", -2.0f, 0.0f, 0.0f, 0.5f, 0},
        {"beyond -x, a point inside", -1.75f, 0.0f, 0.0f, 1.0f, 1},
        {"beyond a corner", 1.75f, 2.75f, 0.0f, 0.5f, 0},
        {"far above: height is never tested", 0.0f, 0.0f, 50.0f, 0.5f, 1},
    };
    for (const Case &c : cases) {
        Body b;
        // Without a hull there are no points to test, so the answer rests on the centre alone.
        if (c.half > 0.0f)
            BuildBoxHull(b, c.half, c.half, c.half);
        Place(b, {MetresToFix(c.x), MetresToFix(c.y), MetresToFix(c.z)});
        EXPECT_EQ(a.MayTouch(b), c.expected) << c.name;
    }
}

// --- Nearness -----------------------------------------------------------------

TEST(RigidBodyIsNearPoint, Table) {
    struct Case {
        const char *name;
        float x;         // point at (x, 0), m
        float vx;        // body velocity along x
        int r;
        int expected;
    };
    // The radius is 0.5 m and r is a clearance in whole metres. Speed is looked at one second
    // ahead: from 10 m at 9.75 m/s, 0.25 m is left, which is within the radius. The limit of 80 m
    // is applied to the present distance and includes 80 itself, so at 80.5 m even 1000 m/s
    // doesn't help; within a metre or so, leaving fast doesn't matter either.
    const Case cases[] = {
        {"80 m, standing", 80.0f, 0.0f, 0, 0},
        {"80 m, approaching fast", 80.0f, 100.0f, 0, 1},
        {"beyond 80 m, approaching fast", 80.5f, 1000.0f, 0, 0},
        {"within 1 m, leaving fast", 0.75f, -500.0f, 0, 1},
        {"10 m, leaving", 10.0f, -5.0f, 0, 0},
        {"10 m, within the clearance", 10.0f, 0.0f, 10, 1},
        {"10 m, reached within a second", 10.0f, 9.75f, 0, 1},
    };
    for (const Case &c : cases) {
        Body body;
        body.radius = 0.5f;
        body.velocity[0] = c.vx;
        EXPECT_EQ(body.IsNearPoint(MetresToFix(c.x), 0, c.r), c.expected) << c.name;
    }
}

// --- Contacts from probes -----------------------------------------------------

int invalidations[8];
int hotLapWord = 1;

struct FinishContactsTest : ::testing::Test {
    void SetUp() override {
        std::memset(invalidations, 0, sizeof invalidations);
        hotLapWord = 1;
        VehicleRaceHooks = {};
        VehicleRaceHooks.hotLapMode = [] { return hotLapWord; };
        // The mask keeps any reason inside the eight counters.
        VehicleRaceHooks.invalidateHotLap = [](int reason) { invalidations[reason & 7]++; };
    }
    void TearDown() override { VehicleRaceHooks = {}; }
};

TEST_F(FinishContactsTest, ThreeWallContactsInvalidateTheHotLap) {
    WorldQueryDouble world;
    struct Case {
        std::vector<int> kinds;
        int hotLap;
        int calls;
    };
    // Kinds 6, 10 and 11 count and kind 0 does not. Points are counted, not distinct kinds, so {6,
    // 6, 0, 11} reaches three. The hook is called once per FinishContacts, and not at all when
    // hotLapMode returns 0.
    const Case cases[] = {
        {{6, 10, 11}, 1, 1},
        {{6, 6, 0, 11}, 1, 1},
        {{6, 10, 0}, 1, 0},
        {{6, 10, 11}, 0, 0},
    };
    for (const Case &c : cases) {
        std::memset(invalidations, 0, sizeof invalidations);
        hotLapWord = c.hotLap;
        Body body;
        BuildBoxHull(body, 1.0f, 1.0f, 1.0f);
        Place(body, {0, 0, 0});
        for (size_t i = 0; i < c.kinds.size(); i++) {
            ContactProbe &probe = body.points[i].probe;
            // A fraction above zero is what makes FinishContacts treat the probe as a hit.
            probe.fraction = 100;
            probe.surface = WorldQueryDouble::Surface(c.kinds[i], static_cast<int>(i & 1));
        }
        body.FinishContacts();
        EXPECT_EQ(invalidations[1], c.calls);
        // The second argument given to Surface alternates between 0 and 1, and contactKind comes
        // out one higher, which leaves 0 free to mean no contact, as for the untouched point 7.
        for (size_t i = 0; i < c.kinds.size(); i++)
            EXPECT_EQ(body.points[i].contactKind, 1 + (i & 1));
        EXPECT_EQ(body.points[7].contactKind, 0);
    }
}

TEST_F(FinishContactsTest, AFirstContactStartsFromTheNewValues) {
    Body body;
    BuildBoxHull(body, 1.0f, 1.0f, 1.0f);
    Place(body, {M, 0, 0});
    CollisionPoint &point = body.points[0];
    point.probe.fraction = 10;
    point.probe.hitPoint = {2 * M, 0, M / 2};
    point.probe.normal[2] = 1.0f;
    point.grip = 0.5f;
    // Contacts are stored relative to the body, in metres: the hit at x = 2 with the body at x = 1
    // gives 1. With phase 0 there is no earlier contact to blend from, so the previous position
    // and normal are copies of the new ones, while previousGrip takes the 0.5 the point had before
    // the call.
    body.FinishContacts();
    EXPECT_EQ(point.contact[0], 1.0f);
    EXPECT_EQ(point.contact[2], 0.5f);
    EXPECT_EQ(point.previousContact[0], 1.0f);
    EXPECT_EQ(point.previousNormal[2], 1.0f);
    EXPECT_EQ(point.previousGrip, 0.5f);
    EXPECT_EQ(point.grip, 1.0f);

    // In contact already: the previous values are the last query's.
    point.phase = 1;
    point.probe.hitPoint = {3 * M, 0, 0};
    body.FinishContacts();
    EXPECT_EQ(point.previousContact[0], 1.0f);
    EXPECT_EQ(point.contact[0], 2.0f);
}

// --- Falling and landing ------------------------------------------------------

void RunTicks(RigidBody &body, int ticks, float g) {
    for (int t = 0; t < ticks; t++) {
        body.PreStep(0.01f);
        body.Collide(0.01f, 0);
        body.Step(0.01f, g);
    }
}

// The caller owns the box and deletes it. Bounds and mass are derived from the points, so they
// follow BuildBoxHull, and Place comes last to reset the state and set up the probes.
Body *MakeBox(float half, FixVector position) {
    Body *body = new Body;
    BuildBoxHull(*body, half, half, half);
    body->stiffness = 20000.0f;
    body->friction = 0.7f;
    body->damping = 400.0f;
    body->ComputeBounds();
    EXPECT_EQ(body->ComputeMassFromPoints(5.0f), 1);
    Place(*body, position);
    return body;
}

TEST(RigidBodyLanding, WithoutAWorldABoxLandsOnTheGroundPlaneAndRests) {
    // A world still installed would supply its own ground, and the test would no longer exercise
    // the plane at z = 0.
    ASSERT_EQ(CurrentWorldQuery(), nullptr);
    Body *body = MakeBox(0.5f, {0, 0, 2 * M});
    // Four seconds in all; the fall of 1.5 m takes about 0.55 s, and the rest is for the bounce to
    // die away.
    RunTicks(*body, 400, -9.81f);
    // The box rests slightly sunk in. Its mass is 6 * 1 * 1 * 5 = 30, and four corners at
    // stiffness 20000 carry it at a depth of about 30 * 9.81 / 80000 = 0.004 m, well inside the
    // tolerance.
    EXPECT_NEAR(FixToMetres(body->position.z), 0.5f, 0.02f);
    EXPECT_LT(std::fabs(body->velocity[2]), 0.01f);
    EXPECT_NEAR(FixToMetres(body->position.x), 0.0f, 0.001f);
    delete body;
}

TEST(RigidBodyLanding, OnTheWorldGroundAtItsHeight) {
    WorldQueryDouble world;
    world.groundHeight = 3 * M;
    Body *body = MakeBox(0.5f, {M, -M, 6 * M});
    RunTicks(*body, 500, world.gravity);
    EXPECT_NEAR(FixToMetres(body->position.z), 3.5f, 0.02f);
    EXPECT_LT(std::fabs(body->velocity[2]), 0.01f);
    int inContact = 0;
    for (int i = 0; i < body->pointCount; i++)
        inContact += body->points[i].phase != 0;
    // A box lying flat stands on its four lower corners; the phase of the upper ones must be zero.
    EXPECT_EQ(inContact, 4);
    delete body;
}

}  // namespace

namespace {

CarObject *lessonCar = nullptr;
int lessonReports = 0;

TEST(RigidBodyContacts, BodyContactsMarkTouchedAndReportTheLessonCar) {
    VehicleRaceHooks = {};
    VehicleRaceHooks.lessonContactCar = [] { return lessonCar; };
    VehicleRaceHooks.reportCarContact = [] { lessonReports++; };
    struct Case {
        const char *name;
        int lesson;       // 0 none, 1 the colliding car, 2 the other car
        bool otherIsCar;
        int reports;
    };
    const Case cases[] = {
        {"no lesson", 0, true, 0},
        {"lesson watches the colliding car", 1, true, 1},
        {"lesson watches the other car", 2, true, 1},
        {"the other body is no car", 1, false, 0},
    };
    for (const Case &c : cases) {
        CarObject self;
        CarObject otherCar;
        Body plain;
        BuildBoxHull(self, 1.0f, 1.0f, 1.0f);
        Place(self, {0, 0, 0});
        // One moving body is enough to mark both as touched, so the other is left at rest.
        self.moving = 1;
        RigidBody &other = c.otherIsCar ? static_cast<RigidBody &>(otherCar) : plain;
        other.moving = 0;
        other.touched = 0;
        self.points[0].probe.fraction = 100;
        self.points[0].probe.otherBody = &other;
        lessonReports = 0;
        lessonCar = c.lesson == 1 ? &self : (c.lesson == 2 ? &otherCar : nullptr);
        // FinishContacts learns which car is colliding from this global. It is cleared straight
        // after the call because self lives for just one pass of the loop. A report needs the
        // other body to be a car and either of the two to be the lesson car.
        CollidingCar = &self;
        self.FinishContacts();
        CollidingCar = nullptr;
        EXPECT_EQ(lessonReports, c.reports) << c.name;
        EXPECT_EQ(self.touched, 1) << c.name;
        EXPECT_EQ(other.touched, 1) << c.name;
        EXPECT_EQ(self.points[0].contactKind, 1) << c.name;
        // A CarObject is used directly and not through Body, so the hull built on it is freed by
        // hand.
        self.FreeGeometry();
    }
    VehicleRaceHooks = {};
}

// Contact between two bodies at rest is still recorded in contactKind, but it must not set touched
// on either of them.
TEST(RigidBodyContacts, TwoRestingBodiesDoNotTouch) {
    Body self;
    Body other;
    BuildBoxHull(self, 1.0f, 1.0f, 1.0f);
    Place(self, {0, 0, 0});
    self.moving = 0;
    other.moving = 0;
    other.touched = 0;
    self.points[0].probe.fraction = 100;
    self.points[0].probe.otherBody = &other;
    self.FinishContacts();
    EXPECT_EQ(self.touched, 0);
    EXPECT_EQ(other.touched, 0);
    EXPECT_EQ(self.points[0].contactKind, 1);
}

// --- Four bodies integrated in lanes ----------------------------------------

// How a lane's body turns in a sub-step: not at all (zero angular momentum),
// by less than the sine's tiny bound, by an angle of the series' range, by
// one beyond it (the scalar sine), or with a momentum that is not a number.
enum class Turn { None, Tiny, Series, Beyond, NotANumber };

// Copying the struct copies the sequence, which is how two bodies get the same random values. The
// state wraps at 32 bits, as unsigned arithmetic defines, and the upper 24 bits fit a float
// exactly, giving a fraction from 0 up to but not including 1.
struct Lcg {
    uint32_t state;
    float Next(float lo, float hi) {
        state = state * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(state >> 8) / 16777216.0f;
    }
};

// The orientation is nine random numbers, not a rotation. That is enough here, as both paths are
// compared on the same input and not with a physical result.
void FillBody(RigidBody &body, Turn turn, Lcg &rng) {
    for (int k = 0; k < 9; k++) {
        body.orientation[k] = rng.Next(-1.0f, 1.0f);
        body.inverseInertia[k] = rng.Next(0.0f, 0.01f);
    }
    for (int k = 0; k < 3; k++) {
        body.centreOfMass[k] = rng.Next(-0.5f, 0.5f);
        body.stepOffset[k] = rng.Next(-0.1f, 0.1f);
        body.velocity[k] = rng.Next(-60.0f, 60.0f);
    }
    // With inverse inertia up to 0.01, a momentum of 1.0e12 gives turning rates near 1.0e10, and
    // even the step of 0.0005 then takes the angle past the 0x1p19 bound. The scale makes a range
    // likely but doesn't guarantee it, so the test measures the angles itself.
    const float scale = turn == Turn::Tiny ? 1.0f : (turn == Turn::Series ? 2000.0f : 1.0e12f);
    for (int k = 0; k < 3; k++)
        body.angularMomentum[k] = turn == Turn::None ? 0.0f : rng.Next(-scale, scale);
    if (turn == Turn::NotANumber)
        body.angularMomentum[1] = std::nanf("");
}

// IntegrateQuad against four scalar Integrate calls, byte for byte, over
// several sub-steps of every mix of the lanes' turns, the step also negative.
TEST(RigidBodyIntegrateQuad, FourLanesGiveTheBitsOfFourCalls) {
    // Checked at run time, since calling IntegrateQuad on a processor without these instructions
    // would crash the whole test program.
    if (!__builtin_cpu_supports("avx512f") || !__builtin_cpu_supports("avx512vl") ||
        !__builtin_cpu_supports("avx512dq") || !__builtin_cpu_supports("avx512bw")) {
        GTEST_SKIP() << "the four lanes are built for AVX-512";
    }
    const Turn turns[] = {Turn::None, Turn::Tiny, Turn::Series, Turn::Beyond, Turn::NotANumber};
    const float steps[] = {0.0005f, 0.01f, -0.0005f};
    Lcg rng{12345u};
    int series = 0;
    int beyond = 0;
    // 625 is 5 to the power 4, one mix for each way to give four lanes five turns. The digits of
    // mix in base 5 are the lanes: mix 7 gives lane 0 Series (7 % 5 = 2), lane 1 Tiny, and the
    // other two None.
    for (int mix = 0; mix < 625; mix++) {
        for (float h : steps) {
            Body lanes[4];
            Body scalar[4];
            for (int n = 0, code = mix; n < 4; n++, code /= 5) {
                // Copied before the first fill, so both bodies of a lane draw the same numbers
                // while rng itself moves on for the next lane.
                Lcg copy = rng;
                FillBody(lanes[n], turns[code % 5], rng);
                FillBody(scalar[n], turns[code % 5], copy);
            }
            RigidBody *const bodies[4] = {&lanes[0], &lanes[1], &lanes[2], &lanes[3]};
            BodyQuadLanes fixed;
            // Laid out once and reused for all four sub-steps, so it may hold just values that a
            // sub-step leaves alone.
            LayOutBodyQuad(bodies, fixed);
            const float hs[4] = {h, h, h, h};
            float laneW[4][3];
            float scalarW[4][3];
            float *const w[4] = {laneW[0], laneW[1], laneW[2], laneW[3]};
            for (int sub = 0; sub < 4; sub++) {
                IntegrateQuad(bodies, fixed, hs, w);
                for (int n = 0; n < 4; n++) {
                    scalar[n].Integrate(h, scalarW[n]);
                    const std::string where = "mix " + std::to_string(mix) + " h " + std::to_string(h) + " sub-step " +
                                              std::to_string(sub) + " lane " + std::to_string(n);
                    // memcmp also works for the lanes that hold NaN, which would never compare
                    // equal as floats. The states carry over between sub-steps, so the test stops
                    // at the first difference instead of reporting everything that follows from
                    // it.
                    ASSERT_EQ(std::memcmp(lanes[n].orientation, scalar[n].orientation, sizeof(float[9])), 0) << where;
                    ASSERT_EQ(std::memcmp(lanes[n].stepOffset, scalar[n].stepOffset, sizeof(float[3])), 0) << where;
                    ASSERT_EQ(std::memcmp(laneW[n], scalarW[n], sizeof(float[3])), 0) << where;
                    const float length = std::sqrt(scalarW[n][0] * scalarW[n][0] + scalarW[n][1] * scalarW[n][1] +
                                                   scalarW[n][2] * scalarW[n][2]);
                    const float angle = std::abs(length * h);
                    // A NaN angle fails both comparisons and an infinite one fails isfinite, so
                    // neither is counted.
                    if (angle >= 0x1p-12f && angle < 0x1p19f)
                        series++;
                    else if (angle >= 0x1p19f && std::isfinite(angle))
                        beyond++;
                }
            }
        }
    }
    // Both kinds of turn were reached.
    EXPECT_GT(series, 1000);
    // Without enough turns on both sides of the bound, matching bits would not show that a lane
    // can leave the series while its neighbours stay in it.
    EXPECT_GT(beyond, 1000);
}

}  // namespace
