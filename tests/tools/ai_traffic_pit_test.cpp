// The computer driver among other cars and in the pit lane, on the generated
// default site: passing and following, the lateral offset, the road checks,
// the pit-box approach, the pit and fuel plans and the car's condition.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/float_math.h"
#include "race/race_packets.h"
#include "tests/tools/ai_race_fixture.h"
#include "vehicle/car_race_services.h"
#include "vehicle/car_setup.h"
#include "world/duplicator_object.h"
#include "world/start_grid_object.h"

namespace {

class AiTrafficPitTest : public AiRaceFixture {
protected:
    void SetUp() override
    {
        AiRaceFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        MakeAiRace({0, 1, 2}, 4, 20);
        EnterSession(nullptr, SessionNormal, 0);
        ASSERT_NE(GameSessionPtr, nullptr);
        Run(1);
        race = RaceObjectPtr;
        ASSERT_NE(race, nullptr);
        for (int i = 0; i < 3; ++i) {
            ASSERT_NE(race->slots[i].car, nullptr);
            ASSERT_NE(race->slots[i].ai, nullptr);
            ASSERT_NE(race->slots[i].car->pathFollower, nullptr);
        }
        ai = race->slots[0].ai;
        ASSERT_EQ(ai->LoadKnowledge(), 1);
        path = world->currentPath;
        savedEdges.clear();
        for (int i = 0; i < path->nodeCount; ++i) {
            savedEdges.push_back({path->nodes[i].leftEdge, path->nodes[i].rightEdge});
        }
        savedPlaces = world->pitPlaceCount;
    }
    void TearDown() override
    {
        if (path != nullptr) {
            for (int i = 0; i < path->nodeCount && i < static_cast<int>(savedEdges.size()); ++i) {
                path->nodes[i].leftEdge = savedEdges[i].first;
                path->nodes[i].rightEdge = savedEdges[i].second;
            }
            world->pitPlaceCount = savedPlaces;
        }
        if (pitServicesSaved) {
            RaceServices.pitPlaceCount = savedPitPlaceCount;
            RaceServices.pitPlacePosition = savedPitPlacePosition;
        }
        AiRaceFixture::TearDown();
    }

    // The race's pit places answered from the world's own (the fixture's
    // race has no pit-place service); put back at the end of the test.
    void UseWorldPitPlaces()
    {
        if (!pitServicesSaved) {
            savedPitPlaceCount = RaceServices.pitPlaceCount;
            savedPitPlacePosition = RaceServices.pitPlacePosition;
            pitServicesSaved = true;
        }
        RaceServices.pitPlaceCount = [] { return CurrentWorld->pitPlaceCount; };
        RaceServices.pitPlacePosition = [](int i, int32_t *x, int32_t *y) {
            *x = CurrentWorld->pitPlaces[i]->positionX;
            *y = CurrentWorld->pitPlaces[i]->positionY;
            return 1;
        };
    }

    // Puts slot i's car on path node `node`, `lateral` m right of it, going
    // along the path at `speed`.
    void Place(int i, int node, float lateral, float speed)
    {
        PutOnPath(*race->slots[i].car, node, 0.0f, lateral, speed);
        if (i == 0) {
            ai->follower.node = node;
        }
    }
    // The driver on its pit line at the line's middle node, on the line and
    // going along it at `speed`; slot 1's car level with it, not moving up or
    // down nor accelerating (its place and speed are the test's). The line's
    // forward and right directions there.
    struct PitLineAxes {
        float fwd[2];
        float right[2];
    };
    PitLineAxes OnThePitLinesMiddle(float speed)
    {
        CarObject &c = *race->slots[0].car;
        CarObject &o = *race->slots[1].car;
        ai->onPitLine = 1;
        ai->pitNode = ai->pitLine.nodeCount / 2;
        const KnowledgeNode &kp = ai->pitLine.nodes[ai->pitNode];
        const PitLineAxes axes{{kp.dir[0], kp.dir[1]}, {kp.dir[1], -kp.dir[0]}};
        c.position.x = kp.linePoint[0];
        c.position.y = kp.linePoint[1];
        c.position.z = kp.linePoint[2];
        c.speed = speed;
        c.velocity[0] = axes.fwd[0] * speed;
        c.velocity[1] = axes.fwd[1] * speed;
        o.position.z = c.position.z;
        o.velocity[2] = 0.0f;
        o.acceleration[0] = o.acceleration[1] = o.acceleration[2] = 0.0f;
        return axes;
    }
    // The same with the lateral position taken from the racing line.
    void PlaceOnLine(int i, int node, float fromLine, float speed)
    {
        Place(i, node, ai->line.nodes[node].offset + fromLine, speed);
    }
    void RestoreRoad()
    {
        for (int i = 0; i < path->nodeCount; ++i) {
            path->nodes[i].leftEdge = savedEdges[i].first;
            path->nodes[i].rightEdge = savedEdges[i].second;
        }
    }
    // Narrows the road to the line +- the car's half width + 0.9 m + margin.
    void NarrowRoad(int first, int count, float margin)
    {
        const float half = race->slots[0].car->halfWidth;
        for (int j = 0; j < count; ++j) {
            const int k = (first + j) % path->nodeCount;
            const float line = ai->line.nodes[k].offset;
            path->nodes[k].leftEdge = line - half - 0.9f - margin;
            path->nodes[k].rightEdge = line + half + 0.9f + margin;
        }
    }
    // The vector and distance to slot i's car as the traffic loop takes them.
    void Aim(int i)
    {
        const CarObject &o = *race->slots[i].car;
        const CarObject &c = *race->slots[0].car;
        for (int k = 0; k < 3; ++k) {
            const int32_t a = k == 0 ? o.position.x : (k == 1 ? o.position.y : o.position.z);
            const int32_t b = k == 0 ? c.position.x : (k == 1 ? c.position.y : c.position.z);
            ai->toOther[k] = static_cast<float>(static_cast<int64_t>(a) - b) / 65536.0f;
        }
        ai->otherDistance = std::sqrt(ai->toOther[0] * ai->toOther[0] + ai->toOther[1] * ai->toOther[1] +
                                      ai->toOther[2] * ai->toOther[2]);
    }
    // Slot i's car ahead of the driver's along its forward axis (m), as the
    // traffic loop measures it.
    float Ahead(int i)
    {
        Aim(i);
        const CarObject &c = *race->slots[0].car;
        return ai->toOther[0] * c.orientation[1] + ai->toOther[1] * c.orientation[4] +
               ai->toOther[2] * c.orientation[7];
    }
    // A pit line running north (+y) through (16, 150) m, and the car facing
    // north, level.
    KnowledgeNode NorthboundPitLine(CarObject &c)
    {
        KnowledgeNode k{};
        k.linePoint[0] = 16 << 16;
        k.linePoint[1] = 150 << 16;
        k.dir[1] = 1.0f;
        for (float &o : c.orientation) {
            o = 0.0f;
        }
        c.orientation[0] = 1.0f;
        c.orientation[4] = 1.0f;
        c.orientation[8] = 1.0f;
        return k;
    }
    // The driver racing on the given offset, neither braking nor held up nor
    // limited, watching slot 1's car as a car to pass at `passOffset` and
    // not slot 2's: the state a pass is decided from.
    void ReadyToPass(float lateral, float passOffset)
    {
        ai->mode = AiRacing;
        ai->brake = 0.0f;
        ai->lateral = ai->lateralTarget = lateral;
        ai->heldUp = 0;
        ai->laneBlocked = 0;
        ai->trafficSpeedCap = 200.0f;
        ai->carWatch[1] = {50, 1, passOffset};
        ai->carWatch[2] = {50, 0, 0.0f};
    }
    // The braking the driver counts on when it keeps its distance (level 4:
    // grip factor 1), on its node at its speed.
    float FollowDecel()
    {
        const CarObject &c = *race->slots[0].car;
        return 0.8f * ai->line.MaxBrakingDecel(ai->line.nodes[ai->follower.node], 1.0f, c.speed * c.speed);
    }
    // The node about `metres` ahead of node n.
    int NodeAhead(int n, float metres)
    {
        float sum = 0.0f;
        int k = n;
        while (sum < metres) {
            const int next = (k + 1) % path->nodeCount;
            const float dx = (path->nodes[next].position[0] - path->nodes[k].position[0]) / 65536.0f;
            const float dy = (path->nodes[next].position[1] - path->nodes[k].position[1]) / 65536.0f;
            sum += std::sqrt(dx * dx + dy * dy);
            k = next;
        }
        return k;
    }

    RaceObject *race = nullptr;
    AiDriver *ai = nullptr;
    Path *path = nullptr;
    std::vector<std::pair<float, float>> savedEdges;
    int savedPlaces = 0;
    bool pitServicesSaved = false;
    decltype(RaceServices.pitPlaceCount) savedPitPlaceCount = nullptr;
    decltype(RaceServices.pitPlacePosition) savedPitPlacePosition = nullptr;
};

constexpr int Start = 40;

}  // namespace

// The assessment of one other car: behind, not closing, far ahead in nodes,
// slower and near with no room, slower with time to spare, side by side.
TEST_F(AiTrafficPitTest, AssessCarTable)
{
    struct Case {
        const char *what;
        float otherMetres;   // ahead of the driver along the path (negative behind)
        int nodesAhead;      // used instead when not 0
        float ownLateral, otherLateral;
        float ownSpeed, otherSpeed;
        bool narrow;
        int32_t recheck;
        uint32_t passing;
        uint32_t heldUp;
        float cap;
    };
    const Case cases[] = {
        {"behind", -20.0f, 0, 0.0f, 0.0f, 40.0f, 20.0f, false, 100, 0, 0, 200.0f},
        {"not closing", 20.0f, 0, 0.0f, 0.0f, 0.0f, 20.0f, false, 100, 0, 0, 200.0f},
        {"20 nodes ahead", 0.0f, 20, 0.0f, 0.0f, 40.0f, 20.0f, false, 100, 0, 0, 200.0f},
        {"slower, near, no room", 8.0f, 0, 0.0f, 0.0f, 30.0f, 20.0f, true, 0, 0, 1, 17.0f},
        {"slower, 40 m, time to spare", 40.0f, 0, 0.0f, 0.0f, 30.0f, 28.0f, false, 10, 0, 0, 200.0f},
        {"side by side", 8.0f, 0, -3.0f, 3.0f, 30.0f, 20.0f, false, 10, 0, 0, 200.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RestoreRoad();
        if (c.narrow) {
            NarrowRoad(0, path->nodeCount, 0.2f);
        }
        const int own = Start + 30;
        int other;
        if (c.nodesAhead != 0) {
            other = (own + c.nodesAhead) % path->nodeCount;
        } else if (c.otherMetres >= 0.0f) {
            other = NodeAhead(own, c.otherMetres);
        } else {
            other = own - 5;
        }
        PlaceOnLine(0, own, c.ownLateral, c.ownSpeed);
        PlaceOnLine(1, other, c.otherLateral, c.otherSpeed);
        ai->mode = AiRacing;
        ai->heldUp = 0;
        ai->trafficThrottle = 0.0f;
        ai->trafficSpeedCap = 200.0f;
        ai->carWatch[1] = {5, 1, 1.0f};
        Aim(1);
        ai->AssessCar(1, *race->slots[1].car);
        EXPECT_EQ(ai->carWatch[1].recheck, c.recheck);
        // A recheck in 10 ticks leaves the passing decision as it was.
        if (c.recheck != 10) {
            EXPECT_EQ(ai->carWatch[1].passing, c.passing);
        }
        EXPECT_EQ(ai->heldUp, c.heldUp);
        EXPECT_FLOAT_EQ(ai->trafficSpeedCap, c.cap);
    }
}

// Room to pass on an open road: the driver's own side first.
TEST_F(AiTrafficPitTest, AssessCarPassesOnTheFreeSide)
{
    const int own = Start + 30;
    const int other = NodeAhead(own, 12.0f);
    PlaceOnLine(0, own, 0.5f, 30.0f);
    PlaceOnLine(1, other, 0.0f, 20.0f);
    ai->mode = AiRacing;
    Aim(1);
    ai->AssessCar(1, *race->slots[1].car);
    EXPECT_EQ(ai->carWatch[1].passing, 1u);
    EXPECT_EQ(ai->carWatch[1].recheck, 0);
    const float gap = (race->slots[0].car->halfWidth + race->slots[1].car->halfWidth) * 1.4f;
    const float d = ai->line.nodes[other].offset - ai->line.nodes[own].offset;
    // This car is right of the other: the right-hand offset first.
    EXPECT_NEAR(ai->carWatch[1].offset, d + gap, 1e-4f);
}

// A side with room on the road can still hold a slower car ahead in its
// lane: a driver that swung out into the lane of such a car just ahead ran
// into its back. The other side is taken then; a car in that lane far
// enough ahead to stop behind, or faster, leaves the side as it is.
TEST_F(AiTrafficPitTest, APassingSideHeldByASlowerCarJustAheadIsNotTaken)
{
    const int own = Start + 30;
    const int other = NodeAhead(own, 12.0f);
    const float gap = (race->slots[0].car->halfWidth + race->slots[1].car->halfWidth) * 1.4f;
    const float d = ai->line.nodes[other].offset - ai->line.nodes[own].offset;
    const struct {
        const char *what;
        float ahead;   // m to the third car, in the lane of the right-hand offset
        float speed;   // its speed; the driver runs at 30 m/s
        float offset;  // the side taken
    } cases[] = {
        {"slower, just ahead", 16.0f, 15.0f, d - gap},
        {"slower, far ahead", 90.0f, 15.0f, d + gap},
        {"faster, just ahead", 16.0f, 31.0f, d + gap},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        PlaceOnLine(0, own, 0.5f, 30.0f);
        PlaceOnLine(1, other, 0.0f, 20.0f);
        Place(2, NodeAhead(own, k.ahead), ai->line.nodes[other].offset + gap, k.speed);
        ai->mode = AiRacing;
        ai->heldUp = 0;
        ai->carWatch[1] = {};
        Aim(1);
        ai->AssessCar(1, *race->slots[1].car);
        EXPECT_EQ(ai->carWatch[1].passing, 1u);
        EXPECT_NEAR(ai->carWatch[1].offset, k.offset, 1e-4f);
    }
}

// The driver's own side closes ahead and the far side is open. Out beside
// the slower car and too close to fall back behind it, the driver does not
// swing across its lane to the far side: it follows. Still able to fall back,
// or still in the car's lane, it takes the far side.
TEST_F(AiTrafficPitTest, AFarSideAcrossTheCarPassedOnlyWhileTheDriverCanFallBack)
{
    const int own = Start + 30;
    const CarObject &c = *race->slots[0].car;
    const CarObject &o = *race->slots[1].car;
    const float gap = (AiCarHalfWidth(c) + AiCarHalfWidth(o)) * 1.4f;
    const float reach = AiCarHalfWidth(c) + AiCarHalfWidth(o) + 0.3f;
    const float beside = 0.5f * (reach + gap);
    for (int j = 1; j <= 40; ++j) {
        const int k = (own + j) % path->nodeCount;
        const float line = ai->line.nodes[k].offset;
        path->nodes[k].leftEdge = line - 1.0f;
        path->nodes[k].rightEdge = line + gap + AiCarHalfWidth(c) + 0.9f + 1.0f;
    }
    struct Case {
        const char *what;
        float across;     // the driver left of the other car (m)
        float ahead;      // m along the path to the other car
        float ownSpeed;   // the other car runs at 30 m/s
        bool canFallBack;
        uint32_t passing;
    };
    const Case cases[] = {
        {"beside, too close", beside, 6.0f, 40.0f, false, 0},
        {"beside, can fall back", beside, 8.0f, 30.01f, true, 1},
        {"in its lane, too close", 0.5f, 6.0f, 40.0f, false, 1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        const float base = ai->line.nodes[own].offset;
        Place(0, own, base - k.across, k.ownSpeed);
        // On the driver's node, moved along it.
        Place(1, own, base, 30.0f);
        CarObject &moved = *race->slots[1].car;
        moved.position.x += static_cast<int32_t>(std::lround(k.ahead * path->nodes[own].direction[0] * 65536.0f));
        moved.position.y += static_cast<int32_t>(std::lround(k.ahead * path->nodes[own].direction[1] * 65536.0f));
        ai->mode = AiRacing;
        ai->heldUp = 0;
        ai->trafficThrottle = 0.0f;
        ai->trafficSpeedCap = 200.0f;
        ai->carWatch[1] = {0, 1, -gap};
        Aim(1);
        ASSERT_EQ(ai->StoppingSpeed(o, ai->otherDistance, FollowDecel()) >= k.ownSpeed, k.canFallBack);
        ai->AssessCar(1, o);
        EXPECT_EQ(ai->carWatch[1].recheck, 0);
        EXPECT_EQ(ai->carWatch[1].passing, k.passing);
        EXPECT_EQ(ai->heldUp, 1u - k.passing);
        if (k.passing != 0) {
            EXPECT_NEAR(ai->carWatch[1].offset, gap, 1e-4f);
        } else {
            EXPECT_FLOAT_EQ(ai->trafficSpeedCap, 30.0f - 3.0f);
        }
    }
}

// The traffic steps: opposite passing sides hold the driver back; a blocked
// lane beside a car holds it back; the offset moves 0.08 m a tick when passing
// and 0.01 drifting back.
TEST_F(AiTrafficPitTest, TrafficSteps)
{
    const int own = Start + 30;
    // Two cars 40 and 50 m ahead, one each side of the line (out of the
    // driver's lane), with their passing records kept (not rechecked now).
    PlaceOnLine(0, own, 0.0f, 40.0f);
    PlaceOnLine(1, NodeAhead(own, 40.0f), 3.0f, 30.0f);
    PlaceOnLine(2, NodeAhead(own, 50.0f), -3.0f, 15.0f);
    ai->mode = AiRacing;
    ai->lateral = ai->lateralTarget = 0.0f;
    ai->heldUp = 0;
    ai->trafficSpeedCap = 200.0f;
    ai->carWatch[1] = {50, 1, 2.0f};
    ai->carWatch[2] = {50, 1, -2.0f};
    ai->StepTraffic();
    EXPECT_EQ(ai->heldUp, 1u);
    EXPECT_FLOAT_EQ(ai->lateral, 0.0f);
    // Held behind both: it keeps the distance it needs to stop behind
    // either (the slower one here).
    const float decel = FollowDecel();
    const float behindSlower = ai->StoppingSpeed(*race->slots[2].car, Ahead(2), decel);
    EXPECT_LT(behindSlower, ai->StoppingSpeed(*race->slots[1].car, Ahead(1), decel));
    EXPECT_FLOAT_EQ(ai->trafficSpeedCap, behindSlower);
    EXPECT_GT(ai->trafficSpeedCap, 15.0f);
    EXPECT_LT(ai->trafficSpeedCap, 40.0f);
    // Both far away again: nothing limits the speed.
    Place(1, (own + path->nodeCount / 2) % path->nodeCount, 0.0f, 30.0f);
    Place(2, (own + path->nodeCount / 2 + 5) % path->nodeCount, 0.0f, 30.0f);
    Place(0, own, 0.0f, 30.0f);
    ai->trafficSpeedCap = 200.0f;

    // One side only: passing chosen, the fast step.
    ai->heldUp = 0;
    ai->carWatch[1] = {50, 1, 2.0f};
    ai->carWatch[2] = {50, 0, 0.0f};
    float before = ai->lateral;
    for (int t = 0; t < 5; ++t) {
        ai->StepTraffic();
        EXPECT_LE(std::fabs(ai->lateral - before), 0.08f + 1e-6f);
        before = ai->lateral;
    }
    EXPECT_NEAR(ai->lateral, 0.4f, 1e-5f);
    EXPECT_FLOAT_EQ(ai->lateralTarget, 2.0f);

    // Nothing to pass: back to the line at 0.01 m a tick.
    ai->carWatch[1] = {50, 0, 0.0f};
    ai->StepTraffic();
    EXPECT_NEAR(ai->lateral, 0.39f, 1e-5f);
    EXPECT_FLOAT_EQ(ai->lateralTarget, 0.0f);

    // A car alongside on the left: its bound pushes the driver out at the
    // fast step, but where the bound lies nearer the line than the offset
    // in use the driver drifts back towards it at the slow one (stepping
    // back fast while its body still moved out swung a car off the road).
    const struct {
        const char *what;
        float otherFromLine;
        float step;
    } bounds[] = {
        {"the bound beyond the offset: pushed out", 1.0f, 0.08f},
        {"the bound nearer the line: drifts back", -1.0f, -0.01f},
    };
    for (const auto &b : bounds) {
        SCOPED_TRACE(b.what);
        PlaceOnLine(0, own, 3.0f, 30.0f);
        PlaceOnLine(1, own, b.otherFromLine, 30.0f);
        ai->lateral = ai->lateralTarget = 3.0f;
        ai->heldUp = 0;
        ai->laneBlocked = 0;
        ai->carWatch[1] = {50, 0, 0.0f};
        ai->StepTraffic();
        EXPECT_EQ(ai->laneBlocked, 0u);
        EXPECT_NEAR(ai->lateral, 3.0f + b.step, 1e-5f);
    }
    Place(1, (own + path->nodeCount / 2) % path->nodeCount, 0.0f, 30.0f);
    Place(0, own, 0.0f, 30.0f);
    ai->lateral = ai->lateralTarget = 0.39f;

    // A blocked lane with a car alongside on the left (out of the driver's
    // lane): pushed right and held back until it has gone by, at its speed
    // less 3 m/s; not stopped on the spot when it moves at racing speed.
    NarrowRoad(0, path->nodeCount, 0.2f);
    const struct {
        float otherSpeed;
        float cap;
    } alongside[] = {{30.0f, 27.0f}, {2.0f, 0.0f}, {0.0f, 0.0f}};
    for (const auto &a : alongside) {
        SCOPED_TRACE(a.otherSpeed);
        Place(0, own, ai->line.nodes[own].offset + 1.0f, 30.0f);
        Place(1, own, ai->line.nodes[own].offset - 1.5f, a.otherSpeed);
        ai->lateral = 1.0f;
        ai->heldUp = 0;
        ai->laneBlocked = 0;
        ai->trafficSpeedCap = 200.0f;
        ai->carWatch[1] = {50, 0, 0.0f};
        ai->StepTraffic();
        EXPECT_EQ(ai->laneBlocked, 1u);
        EXPECT_EQ(ai->heldUp, 1u);
        EXPECT_FLOAT_EQ(ai->trafficSpeedCap, a.cap);
        EXPECT_FLOAT_EQ(ai->trafficThrottle, 1.0f);
        EXPECT_GT(ai->lateralTarget, 0.0f);
    }
}

// Under braking: a pass not yet begun is not started, and the driver keeps
// the distance it needs to stop behind the car to be passed; a pass under
// way (the driver half way out or more) goes on, its offset moving at the
// slow step.
TEST_F(AiTrafficPitTest, UnderBrakingAPassNotBegunFollowsAndOneUnderWayGoesOn)
{
    const int own = Start + 30;
    PlaceOnLine(0, own, 0.0f, 40.0f);
    // 40 m ahead, out of the driver's lane: only the kept passing record
    // counts.
    PlaceOnLine(1, NodeAhead(own, 40.0f), -3.0f, 25.0f);
    Place(2, (own + path->nodeCount / 2 + 5) % path->nodeCount, 0.0f, 30.0f);
    const float follow = ai->StoppingSpeed(*race->slots[1].car, Ahead(1), FollowDecel());
    EXPECT_GT(follow, 25.0f);
    EXPECT_LT(follow, 40.0f);
    ai->mode = AiRacing;
    ai->brake = 0.5f;
    struct Case {
        float lateral;
        bool follows;
    };
    const Case cases[] = {{0.0f, true}, {0.9f, true}, {-1.5f, true}, {1.0f, false}, {1.8f, false}};
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "lateral " << k.lateral);
        ai->lateral = ai->lateralTarget = k.lateral;
        ai->heldUp = 0;
        ai->trafficSpeedCap = 200.0f;
        ai->carWatch[1] = {50, 1, 2.0f};
        ai->carWatch[2] = {50, 0, 0.0f};
        ai->StepTraffic();
        if (k.follows) {
            EXPECT_EQ(ai->heldUp, 1u);
            EXPECT_FLOAT_EQ(ai->trafficSpeedCap, follow);
            EXPECT_NE(ai->lateralTarget, 2.0f);
        } else {
            EXPECT_EQ(ai->heldUp, 0u);
            EXPECT_FLOAT_EQ(ai->trafficSpeedCap, 200.0f);
            EXPECT_FLOAT_EQ(ai->lateralTarget, 2.0f);
            // Under braking at the slow step.
            EXPECT_NEAR(ai->lateral, std::fmin(2.0f, k.lateral + 0.01f), 1e-5f);
        }
    }
    // Not braking: the pass is taken from the line, at the fast step.
    ai->brake = 0.0f;
    ai->lateral = ai->lateralTarget = 0.0f;
    ai->heldUp = 0;
    ai->carWatch[1] = {50, 1, 2.0f};
    ai->StepTraffic();
    EXPECT_EQ(ai->heldUp, 0u);
    EXPECT_FLOAT_EQ(ai->lateralTarget, 2.0f);
    EXPECT_NEAR(ai->lateral, 0.08f, 1e-5f);
    // Not braking yet, but the profile slows below the car's speed 1 s
    // ahead: the pass is not begun, the driver follows.
    const int ahead = (ai->follower.node + 5) % path->nodeCount;
    const float kept = ai->line.nodes[ahead].maxSpeed;
    ai->line.nodes[ahead].maxSpeed = 30.0f;
    ai->lateral = ai->lateralTarget = 0.0f;
    ai->heldUp = 0;
    ai->trafficSpeedCap = 200.0f;
    ai->carWatch[1] = {50, 1, 2.0f};
    ai->StepTraffic();
    ai->line.nodes[ahead].maxSpeed = kept;
    EXPECT_EQ(ai->heldUp, 1u);
    EXPECT_FLOAT_EQ(ai->trafficSpeedCap, follow);
    EXPECT_FLOAT_EQ(ai->lateralTarget, 0.0f);
}

// Two drivers passing the same car on the same side: the one beside the
// other steers no farther out than the room the car alongside leaves it; a
// car alongside on the far side, or none, leaves the passing offset as it is.
TEST_F(AiTrafficPitTest, APassLeavesTheRoomOfACarAlongside)
{
    const int own = Start + 30;
    const float pass = 2.5f;
    const float gap =
        (AiCarHalfWidth(*race->slots[0].car) + AiCarHalfWidth(*race->slots[2].car)) * 1.4f;
    struct Case {
        float alongside;   // the other passer's place from the line; 0: far away
        float target;
    };
    const Case cases[] = {{pass, pass - gap}, {-pass, pass}, {0.0f, pass}};
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "alongside " << k.alongside);
        PlaceOnLine(0, own, 0.0f, 40.0f);
        PlaceOnLine(1, NodeAhead(own, 40.0f), 0.0f, 30.0f);
        if (k.alongside != 0.0f) {
            PlaceOnLine(2, own, k.alongside, 40.0f);
        } else {
            Place(2, (own + path->nodeCount / 2) % path->nodeCount, 0.0f, 40.0f);
        }
        ReadyToPass(0.0f, pass);
        ai->StepTraffic();
        EXPECT_EQ(ai->heldUp, 0u);
        EXPECT_NEAR(ai->lateralTarget, k.target, 1e-4f);
        EXPECT_LE(std::fabs(ai->lateral), 0.08f + 1e-6f);
    }
}

// Into a hairpin, a car just passed on its outside: it runs along its line
// near the road's outer edge, its front still beside the driver's rear. The
// driver keeps off its side as far as the road goes and no farther: its
// offset on the road at every node of the approach, where keeping the whole
// gap put it into the gravel (docs/ai_traffic_pit.md, "A car just passed
// pushes the driver off the road").
TEST_F(AiTrafficPitTest, ACarJustPassedIntoAHairpinDoesNotPushTheDriverOffTheRoad)
{
    const int count = path->nodeCount;
    // The hairpin: the sharpest turn over ten nodes.
    int hairpin = 0;
    float sharpest = 2.0f;
    for (int k = 0; k < count; ++k) {
        const float *a = path->nodes[k].direction;
        const float *b = path->nodes[(k + 10) % count].direction;
        const float cosine = a[0] * b[0] + a[1] * b[1];
        if (cosine < sharpest) {
            sharpest = cosine;
            hairpin = (k + 5) % count;
        }
    }
    ASSERT_LT(sharpest, 0.0f) << "no hairpin on the track";
    Place(2, (hairpin + count / 2) % count, 0.0f, 20.0f);
    const CarObject &own = *race->slots[0].car;
    const CarObject &passed = *race->slots[1].car;
    const float half = AiCarHalfWidth(own);
    const float gap = (half + AiCarHalfWidth(passed)) * 1.4f;
    int squeezed = 0;
    for (int back = 40; back >= 0; --back) {
        const int n = (hairpin - back + count) % count;
        const int next = (n + 1) % count;
        const float line = ai->line.nodes[n].offset;
        const float lowRoom = path->nodes[n].leftEdge + half + 0.9f;
        const float highRoom = path->nodes[n].rightEdge - half - 0.9f;
        // The driver on the side where the line runs nearer the edge, at
        // the edge of its room; the passed car on the line, a little behind.
        const bool outsideLow = line - lowRoom < highRoom - line;
        const float at = outsideLow ? std::fmax(lowRoom, line - gap) : std::fmin(highRoom, line + gap);
        SCOPED_TRACE(testing::Message() << "node " << n << ", line " << line << ", driver at " << at);
        Place(0, n, at, 25.0f);
        Place(1, n, line, 22.0f);
        CarObject &p = *race->slots[1].car;
        const float behind = p.radius + 0.5f * own.radius;
        p.position.x -= static_cast<int32_t>(std::lround(path->nodes[n].direction[0] * behind * 65536.0f));
        p.position.y -= static_cast<int32_t>(std::lround(path->nodes[n].direction[1] * behind * 65536.0f));
        ReadyToPass(at - line, 0.0f);
        ai->carWatch[1] = {50, 0, 0.0f};
        ai->StepTraffic();
        // The first node of the road walk ahead.
        const float ahead = ai->line.nodes[next].offset + ai->lateralTarget;
        EXPECT_GE(ahead, path->nodes[next].leftEdge + half + 0.9f - 1e-3f);
        EXPECT_LE(ahead, path->nodes[next].rightEdge - half - 0.9f + 1e-3f);
        // Still off the passed car's side.
        EXPECT_LE(outsideLow ? ai->lateralTarget : -ai->lateralTarget, 0.0f);
        squeezed += std::fabs(at - line) < gap - 0.1f ? 1 : 0;
    }
    // The approach runs close enough to the edge that the whole gap does
    // not fit somewhere.
    EXPECT_GT(squeezed, 0);
}

// A pass taken on the straight: the car being passed limits the driver's
// speed while the offset the driver steers to is still in its lane, and again
// within a second of reaching it; out of its lane and farther off the driver
// runs on at its own speed while its body follows the offset.
TEST_F(AiTrafficPitTest, ACarBeingPassedStopsLimitingOnceTheOffsetLeavesItsLane)
{
    const int own = Start + 30;
    CarObject &c = *race->slots[0].car;
    const float out = 2.0f * AiCarHalfWidth(c) + 0.3f + 0.2f;
    struct Case {
        float lateral;   // the driver's offset, its body still on the line
        float ahead;     // m to the car being passed, 15 m/s slower
        bool capped;
    };
    const Case cases[] = {{0.0f, 40.0f, true}, {out, 40.0f, false}, {out, 15.0f, true}};
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "lateral " << k.lateral << " ahead " << k.ahead);
        PlaceOnLine(0, own, 0.0f, 40.0f);
        PlaceOnLine(1, NodeAhead(own, k.ahead), 0.0f, 25.0f);
        Place(2, (own + path->nodeCount / 2 + 5) % path->nodeCount, 0.0f, 30.0f);
        ReadyToPass(k.lateral, out);
        ai->StepTraffic();
        EXPECT_EQ(ai->heldUp, 0u);
        EXPECT_EQ(ai->laneBlocked, 0u);
        EXPECT_FLOAT_EQ(ai->lateralTarget, out);
        const float follow =
            ai->FollowSpeed(*race->slots[1].car, Ahead(1), AiCarHalfWidth(c), FollowDecel());
        EXPECT_LT(follow, 40.0f);
        EXPECT_FLOAT_EQ(ai->trafficSpeedCap, k.capped ? follow : 200.0f);
    }
}

// The speed from which the driver can still stop short of a car ahead: both
// braking, this one at the given rate, the other at its present rate taken
// between that and the driver's full braking; no limit from a car behind,
// and in the lane check none from a car clear of the driver's lane.
TEST_F(AiTrafficPitTest, StoppingDistanceToTheCarAhead)
{
    const int own = Start + 30;
    const float decel = 8.0f;
    struct Case {
        float ahead;       // m along the path
        float across;      // m right of the driver
        float decelOther;  // m/s^2
        float expected;    // m/s; the room is the distance less both bodies and 1 m
        bool inLane;
    };
    CarObject &c = *race->slots[0].car;
    CarObject &o = *race->slots[1].car;
    const float bodies = c.radius + o.radius + 1.0f;
    const float room = 30.0f - bodies;
    const Case cases[] = {
        {30.0f, 0.0f, 0.0f, std::sqrt(2.0f * decel * room + 400.0f), true},
        {30.0f, 0.5f, 9.0f, std::sqrt(2.0f * decel * room + 400.0f * decel / 9.0f), true},
        // Braking harder than the driver can: taken at the driver's full
        // braking (decel / 0.8).
        {30.0f, 0.0f, 25.0f, std::sqrt(2.0f * decel * room + 400.0f * 0.8f), true},
        // Within the bodies' reach: no faster than the other car.
        {bodies - 0.5f, 0.0f, 0.0f, 20.0f, true},
        // Beside the driver's lane.
        {30.0f, 4.5f, 0.0f, std::sqrt(2.0f * decel * room + 400.0f), false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "ahead " << k.ahead << " across " << k.across << " braking "
                                        << k.decelOther);
        PlaceOnLine(0, own, 0.0f, 40.0f);
        PlaceOnLine(1, NodeAhead(own, 60.0f), k.across, 20.0f);
        o.progress[1] = c.progress[1] + k.across;
        for (int i = 0; i < 3; ++i) {
            o.acceleration[i] = -k.decelOther * o.velocity[i] / o.speed;
        }
        EXPECT_NEAR(ai->StoppingSpeed(o, k.ahead, decel), k.expected, 1e-3f);
        EXPECT_NEAR(ai->FollowSpeed(o, k.ahead, AiCarHalfWidth(c), decel), k.inLane ? k.expected : 200.0f, 1e-3f);
    }
    EXPECT_EQ(ai->StoppingSpeed(o, -5.0f, decel), 200.0f);

    // In the traffic step: a slower car 35 m ahead in the lane limits the
    // driver's speed though it has not been assessed (it is not yet time to
    // pass or follow it).
    PlaceOnLine(0, own, 0.0f, 50.0f);
    PlaceOnLine(1, NodeAhead(own, 35.0f), 0.0f, 20.0f);
    Place(2, (own + path->nodeCount / 2) % path->nodeCount, 0.0f, 30.0f);
    ai->mode = AiRacing;
    ai->lateral = ai->lateralTarget = 0.0f;
    ai->heldUp = 0;
    ai->trafficSpeedCap = 200.0f;
    ai->carWatch[1] = {50, 0, 0.0f};
    ai->carWatch[2] = {50, 0, 0.0f};
    ai->StepTraffic();
    const float cap = ai->FollowSpeed(o, Ahead(1), AiCarHalfWidth(c), FollowDecel());
    EXPECT_FLOAT_EQ(ai->trafficSpeedCap, cap);
    EXPECT_LT(cap, 50.0f);
    EXPECT_GT(cap, 20.0f);

    // The same car 3.5 m to the right, clear of the driver's body: it limits
    // the speed only while the offset the driver steers to lies in its lane.
    for (const float lateral : {0.0f, 3.5f}) {
        SCOPED_TRACE(testing::Message() << "steering to offset " << lateral);
        PlaceOnLine(0, own, 0.0f, 50.0f);
        PlaceOnLine(1, NodeAhead(own, 35.0f), 3.5f, 20.0f);
        ai->lateral = ai->lateralTarget = lateral;
        ai->heldUp = 0;
        ai->laneBlocked = 0;
        ai->trafficSpeedCap = 200.0f;
        ai->carWatch[1] = {50, 0, 0.0f};
        ASSERT_EQ(ai->FollowSpeed(o, Ahead(1), AiCarHalfWidth(c), FollowDecel()), 200.0f);
        ai->StepTraffic();
        if (lateral == 0.0f) {
            EXPECT_FLOAT_EQ(ai->trafficSpeedCap, 200.0f);
        } else {
            EXPECT_FLOAT_EQ(ai->trafficSpeedCap, ai->StoppingSpeed(o, Ahead(1), FollowDecel()));
            EXPECT_LT(ai->trafficSpeedCap, 50.0f);
        }
    }
    ai->lateral = ai->lateralTarget = 0.0f;
}

// An offset that leaves the road 1.5 s ahead: found within 2 s, not within 1.
TEST_F(AiTrafficPitTest, PassingRoomAndLaneHorizon)
{
    const float speed = 20.0f;
    const int off = NodeAhead(Start, 1.5f * speed);
    const int k = (off + 1) % path->nodeCount;
    const float offset = 1.0f;
    // From node k on the road ends just left of where the offset runs.
    for (int j = 0; j < 10; ++j) {
        const int n = (k + j) % path->nodeCount;
        path->nodes[n].rightEdge = ai->line.nodes[n].offset + offset;
    }
    EXPECT_EQ(ai->CheckPassingRoom(Start, offset, speed, 2.0f), 1);
    EXPECT_EQ(ai->CheckLaneClear(Start, offset, speed, 2.0f), 1);
    EXPECT_EQ(ai->CheckPassingRoom(Start, offset, speed, 1.0f), 2);
    EXPECT_EQ(ai->CheckLaneClear(Start, offset, speed, 1.0f), 3);
    // A car standing still never reaches its horizon: the walk ends after a
    // lap, at the narrowed nodes.
    EXPECT_EQ(ai->CheckPassingRoom(Start, offset, 0.0f, 2.0f), 1);
}

// The approach into a pit box: the heading gate outside the pit lane, an
// arc that cannot be built, and the waits in the box.
TEST_F(AiTrafficPitTest, SteerToPitBox)
{
    ASSERT_GT(world->pitPlaceCount, 0);
    ASSERT_NE(world->startGrid, nullptr);
    CarObject &c = *race->slots[0].car;
    const DuplicatorObject *place = world->pitPlaces[0];
    const float gridDir[3] = {-FloatSin(world->startGrid->heading), FloatCos(world->startGrid->heading), 0.0f};
    ai->pitSpeedLimit = 2.0f;   // r = 0.577 m
    auto record = [&](const float dir[3]) {
        KnowledgeNode k{};
        k.linePoint[0] = place->positionX;
        k.linePoint[1] = place->positionY;
        k.dir[0] = dir[0];
        k.dir[1] = dir[1];
        return k;
    };
    // 2.6 m across the line from the box: no arc fits (q < 0).
    auto point = [&](const float dir[3], int32_t p[3]) {
        p[0] = place->positionX + static_cast<int32_t>(std::lround(2.6f * dir[1] * 65536.0f));
        p[1] = place->positionY - static_cast<int32_t>(std::lround(2.6f * dir[0] * 65536.0f));
        p[2] = 0;
    };
    struct Case {
        const char *what;
        int lane;
        float sign;     // K direction against the grid's
        uint8_t plan;   // after
    };
    const Case cases[] = {
        {"in the lane, no arc: drive through", 1, -1.0f, 1},
        {"outside, line against the grid", 0, -1.0f, 3},
        {"outside, line along the grid", 0, 1.0f, 1},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.what);
        const float dir[3] = {gridDir[0] * cs.sign, gridDir[1] * cs.sign, 0.0f};
        const KnowledgeNode k = record(dir);
        int32_t p[3];
        point(dir, p);
        c.pitLaneState = static_cast<uint8_t>(cs.lane);
        ai->pitPlan = 3;
        ai->pitBox = 0;
        ai->pitApproachStage = 1;
        float error = 0.0f;
        ai->SteerToPitBox(p, k, &error);
        EXPECT_EQ(ai->pitPlan, cs.plan);
        EXPECT_NEAR(error, 2.6f, 1e-3f);
    }

    // Plan 2: braked in the box until 1000 ticks after the stop began.
    const KnowledgeNode k = record(gridDir);
    int32_t p[3] = {place->positionX, place->positionY, 0};
    c.pitLaneState = 4;
    c.pitWorkStep = 1;
    c.stopTick = 5000;
    ai->pitPlan = 2;
    ai->pitApproachStage = 5;
    ai->stagePoint[0] = place->positionX;
    ai->stagePoint[1] = place->positionY;
    float error = 0.0f;
    for (uint32_t t : {5000u, 5999u}) {
        c.stepCount = t;
        ai->throttle = 1.0f;
        ai->SteerToPitBox(p, k, &error);
        EXPECT_EQ(ai->pitApproachStage, 5) << t;
        EXPECT_FLOAT_EQ(ai->throttle, 0.0f);
        EXPECT_GT(ai->brake, 0.0f);
    }
    c.stepCount = 6000;
    ai->SteerToPitBox(p, k, &error);
    EXPECT_EQ(ai->pitApproachStage, 6);

    // Plan 3: leaves once the service is over (state 4).
    ai->pitPlan = 3;
    ai->pitApproachStage = 5;
    c.pitLaneState = 2;
    UseWorldPitPlaces();
    c.position.x = place->positionX;
    c.position.y = place->positionY;
    ai->SteerToPitBox(p, k, &error);
    EXPECT_EQ(ai->pitApproachStage, 5);
    c.pitLaneState = 4;
    ai->SteerToPitBox(p, k, &error);
    EXPECT_EQ(ai->pitApproachStage, 6);
    // Or once the car is out of the box.
    ai->pitApproachStage = 5;
    c.pitLaneState = 2;
    c.position.x += 10 << 16;
    ai->SteerToPitBox(p, k, &error);
    EXPECT_EQ(ai->pitApproachStage, 6);
}

// A car come to rest short of or beside its box, where no stop can begin:
// it crawls on to a box ahead and gives up one behind, rather than waiting
// there (and holding the cars behind it) for good. The same in its box when
// no stop began as it came to rest there: it crept in below the moving-off
// speed, or its stop was made in a box it stood in on the way.
TEST_F(AiTrafficPitTest, AtRestOutsideItsBoxTheCarMovesOnOrGivesUp)
{
    ASSERT_GT(world->pitPlaceCount, 0);
    CarObject &c = *race->slots[0].car;
    const DuplicatorObject *place = world->pitPlaces[0];
    UseWorldPitPlaces();
    // The car faces along +x; the pit line runs the same way.
    const float dir[3] = {1.0f, 0.0f, 0.0f};
    KnowledgeNode k{};
    k.linePoint[0] = place->positionX;
    k.linePoint[1] = place->positionY;
    k.dir[0] = 1.0f;
    struct Case {
        const char *what;
        float along;     // the car's place from the box along +x (m)
        float across;
        uint8_t stopped;
        uint8_t stage;   // after
        uint8_t work = 0;   // the car's pit work step
        uint8_t lane = 1;   // its pit-lane state
    };
    const Case cases[] = {
        {"at rest 3 m short: crawls on", -3.0f, 0.5f, 1, 3},
        {"at rest beside the box, 2.8 m across: gives up", 0.0f, 2.8f, 1, 6},
        {"at rest 3 m past: gives up", 3.0f, 0.0f, 1, 6},
        {"at rest in the box, the stop begun: stays for it", -1.0f, 0.0f, 1, 5, 1, 2},
        {"at rest in the box, no stop begun: gives up", -1.0f, 0.0f, 1, 6},
        {"at rest in the box after a stop made on the way: leaves", -1.0f, 0.0f, 1, 6, 0, 4},
        {"still rolling into the box: keeps braking", -1.0f, 0.0f, 0, 4},
        {"still rolling 3 m short: keeps braking", -3.0f, 0.0f, 0, 4},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.what);
        c.position.x = place->positionX + static_cast<int32_t>(std::lround(cs.along * 65536.0f));
        c.position.y = place->positionY + static_cast<int32_t>(std::lround(cs.across * 65536.0f));
        c.orientation[1] = dir[0];
        c.orientation[4] = dir[1];
        c.stopped = cs.stopped;
        c.pitWorkStep = cs.work;
        c.pitLaneState = cs.lane;
        ai->pitPlan = 3;
        ai->pitBox = 0;
        ai->pitApproachStage = 4;
        ai->stagePoint[0] = place->positionX;
        ai->stagePoint[1] = place->positionY;
        const int32_t p[3] = {c.position.x, c.position.y, 0};
        float error = 0.0f;
        ai->SteerToPitBox(p, k, &error);
        EXPECT_EQ(ai->pitApproachStage, cs.stage);
        if (cs.stage == 3) {
            // Straight at the box, at a crawl.
            EXPECT_EQ(ai->stagePoint[0], place->positionX);
            EXPECT_EQ(ai->stagePoint[1], place->positionY);
            EXPECT_NEAR(ai->stageDir[0], 3.0f / std::sqrt(9.25f), 1e-4f);
            EXPECT_NEAR(ai->stageDir[1], -0.5f / std::sqrt(9.25f), 1e-4f);
        }
    }
}

// A driver done in its box stays there while another car swings into a box
// within 40 m (the arcs into and out of the boxes cross on the apron); a car
// standing, or still on the pit line, or farther away does not hold it.
TEST_F(AiTrafficPitTest, ADriverDoneInItsBoxWaitsWhileACarSwingsIntoABoxNearby)
{
    ASSERT_GT(world->pitPlaceCount, 0);
    CarObject &c = *race->slots[0].car;
    CarObject &o = *race->slots[1].car;
    AiDriver &other = *race->slots[1].ai;
    const DuplicatorObject *place = world->pitPlaces[0];
    UseWorldPitPlaces();
    KnowledgeNode k{};
    k.linePoint[0] = place->positionX;
    k.linePoint[1] = place->positionY;
    k.dir[1] = 1.0f;
    struct Case {
        const char *what;
        uint8_t stage;    // the other driver's
        float speed;
        float behind;     // m along the lane behind the driver's box
        uint8_t after;    // the driver's stage
    };
    const Case cases[] = {
        {"swinging into a box 20 m behind", 3, 5.0f, 20.0f, 5},
        {"braking into a box beside", 4, 2.0f, 5.0f, 5},
        {"swinging into a box 50 m away", 2, 5.0f, 50.0f, 6},
        {"standing in its box", 4, 0.0f, 10.0f, 6},
        {"on the pit line before its arc", 1, 20.0f, 15.0f, 6},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.what);
        c.position.x = place->positionX;
        c.position.y = place->positionY;
        c.pitLaneState = 4;
        ai->pitPlan = 3;
        ai->pitBox = 0;
        ai->pitApproachStage = 5;
        ai->stagePoint[0] = place->positionX;
        ai->stagePoint[1] = place->positionY;
        other.onPitLine = 1;
        other.pitPlan = 3;
        other.pitApproachStage = cs.stage;
        o.position.x = place->positionX - (4 << 16);
        o.position.y = place->positionY - static_cast<int32_t>(std::lround(cs.behind * 65536.0f));
        o.position.z = c.position.z;
        o.speed = cs.speed;
        const int32_t p[3] = {c.position.x, c.position.y, 0};
        float error = 0.0f;
        ai->SteerToPitBox(p, k, &error);
        EXPECT_EQ(ai->pitApproachStage, cs.after);
        if (cs.after == 5) {
            EXPECT_GT(ai->brake, 0.0f) << "held in the box";
            // Free to go once that car stands in its box.
            o.speed = 0.0f;
            ai->SteerToPitBox(p, k, &error);
            EXPECT_EQ(ai->pitApproachStage, 6);
        }
    }
    other.onPitLine = 0;
    other.pitPlan = 0;
    other.pitApproachStage = 0;
    ai->pitPlan = 0;
    ai->pitApproachStage = 0;
    c.pitLaneState = 0;
}

// The box for a stop: the one for the car's place, unless another driver on
// its pit line is heading for or standing in it or in a box its arcs pass
// close by (places in the running order change while cars are in the pit
// lane). The default track's boxes lie 10 m apart along the lane.
TEST_F(AiTrafficPitTest, ChoosePitBoxSkipsABoxAnotherDriverHolds)
{
    const int boxes = world->pitPlaceCount;
    ASSERT_GT(boxes, 2);
    AiDriver &one = *race->slots[1].ai;
    AiDriver &two = *race->slots[2].ai;
    struct Holder {
        uint8_t onPitLine;
        uint8_t plan;
        int box;
    };
    struct Case {
        const char *what;
        int place;
        Holder one;
        Holder two;
        int box;
    };
    const int last = boxes - 1;
    const Case cases[] = {
        {"nobody in the pit lane", 5, {0, 0, 0}, {0, 0, 0}, 5},
        {"the place wraps at the box count", boxes + 2, {0, 0, 0}, {0, 0, 0}, 2},
        {"a car stopping in the box: clear of its neighbours", 5, {1, 3, 5}, {0, 0, 0}, 8},
        {"a stop-go in the box", 5, {1, 2, 5}, {0, 0, 0}, 8},
        {"a car two boxes on", 5, {1, 3, 7}, {0, 0, 0}, 10},
        {"the next box held as well", 5, {1, 3, 5}, {1, 2, 6}, 9},
        {"the last box held: the first", last, {1, 3, last}, {0, 0, 0}, 0},
        {"a drive-through holds no box", 5, {1, 1, 5}, {0, 0, 0}, 5},
        {"a car off its pit line holds no box", 5, {0, 3, 5}, {0, 0, 0}, 5},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.what);
        one.onPitLine = cs.one.onPitLine;
        one.pitPlan = cs.one.plan;
        one.pitBox = static_cast<uint8_t>(cs.one.box);
        two.onPitLine = cs.two.onPitLine;
        two.pitPlan = cs.two.plan;
        two.pitBox = static_cast<uint8_t>(cs.two.box);
        EXPECT_EQ(ai->ChoosePitBox(cs.place), cs.box);
    }
    one.onPitLine = two.onPitLine = 0;
    one.pitPlan = two.pitPlan = 0;
}

// The pit decision at the last split.
TEST_F(AiTrafficPitTest, DecidePitStopTable)
{
    CarObject &c = *race->slots[0].car;
    const int last = world->GetCheckpointCount();
    ASSERT_GE(last, 2);
    struct Case {
        const char *what;
        int split;
        int laps;            // done
        uint8_t penalty;
        bool flat, worn;
        float fuelLaps;      // fuel in the tank, in laps of fuelPerLap
        bool mustPit;
        uint8_t plan;
        uint8_t stops = 0;   // stops the race counted, none flagged as pitted
    };
    const Case cases[] = {
        {"nothing to do", last, 5, 0, false, false, 10.0f, false, 0},
        {"not the last split", last - 1, 5, 4, true, false, 0.1f, false, 0},
        {"last lap, short of fuel", last, 19, 0, false, false, 0.1f, false, 0},
        {"last lap, drive-through", last, 19, 1, false, false, 10.0f, false, 1},
        {"drive-through over a stop-go and fuel", last, 5, 2, true, false, 0.1f, false, 1},
        {"stop-go, short of fuel", last, 5, 3, false, false, 0.1f, false, 2},
        {"flat tyre", last, 5, 0, true, false, 10.0f, false, 3},
        {"worn tyre", last, 5, 0, false, true, 10.0f, false, 3},
        {"short of fuel", last, 5, 0, false, false, 0.99f, false, 3},
        {"enough fuel", last, 5, 0, false, false, 2.5f, false, 0},
        {"must pit, 4 laps left", last, 16, 0, false, false, 10.0f, true, 0},
        {"must pit, 3 laps left", last, 17, 0, false, false, 10.0f, true, 3},
        // A stop made before the first lap was timed counts for the rule
        // (the result checks the stop count) though it sets no pitted flag.
        {"must pit, stopped on the first lap", last, 17, 0, false, false, 10.0f, true, 0, 1},
    };
    const uint32_t savedRules = HostRuleFlags;
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.what);
        ai->mode = AiRacing;
        ai->hasPitLine = 1;
        ai->pitPlan = 0;
        c.lapsDone = static_cast<uint16_t>(cs.laps);
        c.penalty = cs.penalty;
        c.pitted = 0;
        c.pitStopCount = cs.stops;
        c.fuelLapCount = 0;
        for (int i = 0; i < c.wheelCount; ++i) {
            c.wheels[i].flat = 0;
            for (uint8_t &b : c.wheels[i].treadBytes) {
                b = 7;
            }
        }
        c.wheels[0].flat = cs.flat ? 1 : 0;
        if (cs.worn) {
            c.wheels[1].treadBytes[1] = 2;
        }
        c.fuel = cs.fuelLaps * ai->line.fuelPerLap;
        HostRuleFlags = cs.mustPit ? (savedRules | RuleMustPit) : (savedRules & ~RuleMustPit);
        ai->DecidePitStop(cs.split);
        EXPECT_EQ(ai->pitPlan, cs.plan);
        if (cs.plan == 3) {
            EXPECT_EQ(ai->pitLap, cs.laps + 1);
        }
    }
    HostRuleFlags = savedRules;
    c.wheels[0].flat = 0;
    c.pitStopCount = 0;
}

// The condition factor: 1 for a perfect car, the score terms adding up, and
// 0.5 from a score of 2.
TEST_F(AiTrafficPitTest, CheckCarCondition)
{
    CarObject &c = *race->slots[0].car;
    float factor = 0.0f;
    EXPECT_EQ(ai->CheckCarCondition(&factor), 0);
    EXPECT_NEAR(factor, 1.0f, 1e-4f);

    CarWheel &w = c.wheels[0];
    const CarWheel saved = w;
    // New tyres whose tread comes out a rounding above the nominal depth
    // (as the generated cars' do) are perfect, not a wreck.
    for (int i = 0; i < c.wheelCount; ++i) {
        for (TreadSegment &s : c.wheels[i].tread) {
            for (TreadSection &t : s.sections) {
                t.thickness = 0.03f * c.wheels[i].radius * 1.0001f;
            }
        }
    }
    EXPECT_EQ(ai->CheckCarCondition(&factor), 0);
    EXPECT_FLOAT_EQ(factor, 1.0f);
    for (int i = 0; i < c.wheelCount; ++i) {
        for (TreadSegment &s : c.wheels[i].tread) {
            for (TreadSection &t : s.sections) {
                t.thickness = 0.03f * c.wheels[i].radius;
            }
        }
    }
    // Spring travel at half of a third of its limit: 0.5.
    w.travelDamage = 0.333f * 0.03f * w.radius * 0.5f;
    EXPECT_EQ(ai->CheckCarCondition(&factor), 0);
    EXPECT_NEAR(factor, 1.0f - 0.5f / 4.0f, 1e-4f);
    // Toe 0.4 x 0.125 pi beyond the free 0.005 pi: 0.4 more.
    const int axle = w.axleIndex & 1;
    const float setupToe = (static_cast<float>(c.setup->axles[axle].toe) - 9.0f) * (3.14159265f / 1800.0f);
    w.toe = setupToe + 0.005f * 3.14159265f + 0.4f * 0.125f * 3.14159265f;
    EXPECT_EQ(ai->CheckCarCondition(&factor), 0);
    EXPECT_NEAR(factor, 1.0f - 0.9f / 4.0f, 1e-3f);
    // Half the tread gone: 0.5 cubed more, and service from a score of 1.
    for (TreadSegment &s : w.tread) {
        for (TreadSection &t : s.sections) {
            t.thickness = 0.03f * w.radius * 0.5f;
        }
    }
    ai->CheckCarCondition(&factor);
    EXPECT_NEAR(factor, 1.0f - 1.025f / 4.0f, 1e-3f);
    EXPECT_EQ(ai->CheckCarCondition(nullptr), 1);
    // A flat tyre: 2 more, factor 0.5.
    w.flat = 1;
    EXPECT_EQ(ai->CheckCarCondition(&factor), 1);
    EXPECT_FLOAT_EQ(factor, 0.5f);
    w = saved;
}

// The fuel estimate over race lengths, stints and broken files.
TEST_F(AiTrafficPitTest, EstimateLapFuelTable)
{
    struct Case {
        const char *what;
        int code;
        int qualifying;
        bool mustPit;
        bool boxes;
        float lapTime, fuelPerLap, tankSize;
        int percent;
        int stints;   // 0: left alone
    };
    const Case cases[] = {
        {"practice", 0, 0, false, true, 100.0f, 2.0f, 50.0f, 50, 0},
        {"20 laps, one stint", 20, 0, false, true, 100.0f, 2.0f, 50.0f, 89, 1},
        {"20 laps, two stints", 20, 0, false, true, 100.0f, 3.0f, 50.0f, 70, 2},
        {"20 laps, must pit", 20, 0, true, true, 100.0f, 2.0f, 50.0f, 47, 2},
        {"an hour of 100 s laps: 36", 191, 0, false, true, 100.0f, 1.0f, 100.0f, 39, 1},
        {"timed, fewer laps than stints", 191, 0, true, true, 2000.0f, 1.0f, 100.0f, 1, 0},
        {"no pit boxes", 50, 0, false, false, 100.0f, 3.0f, 50.0f, 100, 1},
        {"qualifying, closed path: 3 laps", 20, 1, false, true, 100.0f, 2.0f, 50.0f, 17, 1},
        {"no lap time", 191, 0, false, true, 0.0f, 2.0f, 50.0f, 100, 1},
        {"no tank", 20, 0, false, true, 100.0f, 2.0f, 0.0f, 100, 1},
        {"tank not a number", 20, 0, false, true, 100.0f, 2.0f, NAN, 100, 1},
    };
    const uint32_t savedRules = HostRuleFlags;
    const uint8_t savedLength = race->raceLength;
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.what);
        race->raceLength = static_cast<uint8_t>(cs.code);
        HostRuleFlags = cs.mustPit ? (savedRules | RuleMustPit) : (savedRules & ~RuleMustPit);
        world->pitPlaceCount = cs.boxes ? savedPlaces : 0;
        AiKnowledge k;
        k.lapTime = cs.lapTime;
        k.fuelPerLap = cs.fuelPerLap;
        k.tankSize = cs.tankSize;
        int stints = 0;
        EXPECT_EQ(EstimateLapFuel(k, cs.qualifying, &stints), cs.percent);
        EXPECT_EQ(stints, cs.stints);
    }
    world->pitPlaceCount = savedPlaces;
    HostRuleFlags = savedRules;
    race->raceLength = savedLength;
}

// The end of a qualifying run at pitLap + 3 laps, and the wait in mode 4.
TEST_F(AiTrafficPitTest, TargetPitBox)
{
    CarObject &c = *race->slots[0].car;
    const int savedKind = RaceKind;
    RaceKind = 2;
    ai->SetMode(AiRacing);
    ai->pitLap = 2;
    c.finished = 0;
    c.lapsDone = 4;
    ai->TargetPitBox();
    EXPECT_EQ(ai->mode, AiRacing);
    c.lapsDone = 5;
    ai->TargetPitBox();
    EXPECT_EQ(ai->mode, AiToPitBox);
    // Outside qualifying a run goes on until the car finishes.
    RaceKind = 1;
    ai->SetMode(AiRacing);
    c.lapsDone = 10;
    ai->TargetPitBox();
    EXPECT_EQ(ai->mode, AiRacing);
    c.finished = 1;
    ai->TargetPitBox();
    EXPECT_EQ(ai->mode, AiToPitBox);
    // A driver heading for its own pit place that crosses the lap line in
    // the pit lane waits for nothing: it stops at the place. The random
    // number is drawn all the same.
    ai->pitPlan = 4;
    ai->countdown = 0;
    FrameRandom = 13107u;
    ai->TargetPitBox();
    EXPECT_EQ(ai->countdown, 0u);
    EXPECT_EQ(FrameRandom, (13107u * 5 + 1) & 65535);
    // Without a pit place the wait: (x >> 2) / 10 + 100 from the next frame
    // random number.
    ai->pitPlan = 0;
    for (uint32_t seed : {13107u, 0u, 13106u, 40000u}) {
        FrameRandom = seed;
        ai->TargetPitBox();
        const uint32_t x = (seed * 5 + 1) & 65535;
        EXPECT_EQ(ai->countdown, (x >> 2) / 10 + 100);
        EXPECT_GE(ai->countdown, 100u);
        EXPECT_LE(ai->countdown, 1738u);
    }
    c.finished = 0;
    RaceKind = savedKind;
}

// Reversing out of a stuck spot returns to the mode it began in: a driver on
// its way to its pit place after its result that came back racing would lap
// on, and never park.
TEST_F(AiTrafficPitTest, ReversingOutReturnsToTheModeItBeganIn)
{
    const struct {
        uint32_t from;
        uint32_t back;
    } cases[] = {
        {AiRacing, AiRacing},
        {AiToPitBox, AiToPitBox},
        {AiPullingOff, AiPullingOff},
    };
    for (const auto &cs : cases) {
        SCOPED_TRACE(testing::Message() << "from mode " << cs.from);
        ai->SetMode(cs.from);
        ai->BeginReversing();
        EXPECT_EQ(ai->mode, AiReversing);
        ai->EndReversing();
        EXPECT_EQ(ai->mode, cs.back);
    }
    // A driver put back into the race (a reset) and stuck again reverses
    // back into racing, not into an old drive to its pit place.
    ai->SetMode(AiToPitBox);
    ai->BeginReversing();
    ai->Reset(0);
    ai->SetMode(AiRacing);
    ai->BeginReversing();
    ai->EndReversing();
    EXPECT_EQ(ai->mode, AiRacing);
}

// A car that has not moved over the stuck samples backs out, unless it
// stands in the pit-lane queue held by the car in front: that is waiting
// (backing out of the queue ran into the car behind), and the samples
// taken while waiting do not count once the queue moves on.
TEST_F(AiTrafficPitTest, AStandingCarInThePitLaneQueueIsNotStuck)
{
    const struct {
        uint8_t onPitLine;
        float cap;        // the last tick's traffic cap, m/s
        uint8_t stage;    // the pit-box stage
        bool backsOut;
    } cases[] = {
        {1, 0.0f, 0, false},    // queueing behind the car in front
        {1, 0.9f, 0, false},
        {1, 200.0f, 0, true},   // in the pit lane with nothing in front
        {0, 0.0f, 0, true},     // on the track: the recovery as ever
        // Its stop made, held at its box while a car swings into a box
        // nearby: with the whole field in the pit lane on the Club's first
        // lap such a driver backed out, stuck again and gave up there.
        {1, 200.0f, 5, false},
    };
    CarObject &c = *race->slots[0].car;
    for (const auto &cs : cases) {
        SCOPED_TRACE(testing::Message() << "pit line " << int(cs.onPitLine) << " cap " << cs.cap << " stage "
                                        << int(cs.stage));
        ai->SetMode(AiRacing);
        Place(0, 40, 0.0f, 0.0f);
        c.engine.running = 1;
        c.pitWorkStep = 0;
        ai->onPitLine = cs.onPitLine;
        ai->pitNode = 0;
        // Stuck here for the first time (not where the row before backed
        // out: stuck again there, it would be beached).
        ai->recovering = 0;
        for (auto &sample : ai->stuckHistory) {
            sample[0] = c.position.x;
            sample[1] = c.position.y;
        }
        ai->trafficSpeedCap = cs.cap;
        ai->pitApproachStage = cs.stage;
        race->tick = 128 * 40;
        ai->StepDriving(0.01f);
        EXPECT_EQ(ai->mode == AiReversing, cs.backsOut);
        if (!cs.backsOut) {
            // The waiting samples are gone: the next one alone is not stuck.
            ai->trafficSpeedCap = 200.0f;
            ai->pitApproachStage = 0;
            race->tick += 128;
            ai->StepDriving(0.01f);
            EXPECT_NE(ai->mode, AiReversing);
        }
    }
}

// Stuck again where it began to reverse out (a gravel trap holding it both
// ways), a car is beached: a reset is asked for where the host allows one,
// otherwise the driver gives up rather than reversing and driving on in turn
// for good. Stuck again once clear of that spot, it backs out as ever.
TEST_F(AiTrafficPitTest, StuckAgainWhereItBackedOutTheCarIsResetOrGivesUp)
{
    const struct {
        bool resetAllowed;
        float recoveredAside;  // m across the road: where the last reversing out began
        uint32_t mode;         // the driver's mode after the stuck sample
        uint8_t beached;
    } cases[] = {
        {true, 0.0f, AiRacing, 1},
        {false, 0.0f, AiStopped, 0},
        {false, 6.0f, AiReversing, 0},   // got clear of it, stuck anew
        {true, 6.0f, AiReversing, 0},
    };
    CarObject &c = *race->slots[0].car;
    const uint32_t savedRules = HostRuleFlags;
    for (const auto &cs : cases) {
        SCOPED_TRACE(testing::Message() << "reset " << cs.resetAllowed << " recovered " << cs.recoveredAside << " m aside");
        HostRuleFlags = cs.resetAllowed ? (savedRules | RuleCarReset) : (savedRules & ~RuleCarReset);
        ai->SetMode(AiRacing);
        ai->beached = 0;
        Place(0, 40, cs.recoveredAside, 0.0f);
        ai->recovering = 1;
        ai->recoveryPoint[0] = c.position.x;
        ai->recoveryPoint[1] = c.position.y;
        Place(0, 40, 0.0f, 0.0f);
        c.engine.running = 1;
        c.pitWorkStep = 0;
        ai->onPitLine = 0;
        for (auto &sample : ai->stuckHistory) {
            sample[0] = c.position.x;
            sample[1] = c.position.y;
        }
        race->tick = 128 * 40;
        ai->StepDriving(0.01f);
        EXPECT_EQ(ai->mode, cs.mode);
        EXPECT_EQ(ai->beached, cs.beached);
    }
    HostRuleFlags = savedRules;
}

// A car put down on the road again by the race (it had stopped off the
// road, out past the pit boxes) leaves the pit-line stages it was on and
// is placed afresh where it stands, whatever pit-lane state it still has
// from before.
TEST_F(AiTrafficPitTest, PutDownOnTheRoadTheDriverLeavesItsPitLineStages)
{
    CarObject &c = *race->slots[0].car;
    const struct {
        uint8_t lane;   // the car's pit-lane state from before
        uint8_t onPitLine;
    } cases[] = {{0, 0}, {1, 0}};
    for (const auto &cs : cases) {
        SCOPED_TRACE(testing::Message() << "pit-lane state " << int(cs.lane));
        ai->SetMode(AiReversing);
        ai->onPitLine = 1;
        ai->pitPlan = 3;
        ai->pitNode = 12;
        ai->pitApproachStage = 3;
        ai->follower.node = 80;
        c.announcePending = 1;
        ai->Step(0.01f, 0);
        EXPECT_EQ(ai->pitApproachStage, 3);   // nothing while it waits
        // Put down on node 40 by the reset.
        Place(0, 40, ai->line.nodes[40].offset, 0.0f);
        ai->follower.node = 80;
        c.announcePending = 0;
        c.lastStopTick += 100;
        c.pitLaneState = cs.lane;
        ai->Step(0.01f, 0);
        EXPECT_EQ(ai->onPitLine, cs.onPitLine);
        EXPECT_EQ(ai->pitApproachStage, cs.onPitLine ? 3 : 0);
        EXPECT_EQ(ai->pitPlan, 3);            // the stop is still to be made
        EXPECT_NEAR(ai->follower.node, 40, 1);
        EXPECT_NE(ai->mode, AiReversing);
    }
    c.pitLaneState = 0;
}

// After its result a driver stops at its own pit place: at it (the rear axle
// within reach), or level with it and nearly on its line (one still far off
// sideways crawls on rather than stand in the lane), and it swings onto the
// place only once the car parked at the place before it, or the car on its
// way to park there, is no longer ahead.
TEST_F(AiTrafficPitTest, ToItsOwnPitPlace)
{
    CarObject &c = *race->slots[0].car;
    CarObject &parked = *race->slots[1].car;
    AiDriver &other = *race->slots[1].ai;
    // The lane runs north; the place at (19, 200), its direction south (the
    // pit position's heading turned half round); the line at x 16.
    auto fix = [](float metres) { return static_cast<int32_t>(std::lround(metres * 65536.0f)); };
    ai->boxTarget[0] = fix(19.0f);
    ai->boxTarget[1] = fix(200.0f);
    ai->boxDir[0] = 0.0f;
    ai->boxDir[1] = -1.0f;
    ai->turnRadius = 5.0f;
    ai->rearAxleDistance = 1.3f;
    const KnowledgeNode k = NorthboundPitLine(c);
    c.pitLaneState = 1;
    c.speed = 2.0f;
    auto putParked = [&](float x, float y) {
        parked.position.x = fix(x);
        parked.position.y = fix(y);
        parked.speed = 0.0f;
        other.SetMode(AiStopped);
        other.pitPlan = 4;
    };
    putParked(100.0f, 0.0f);
    // The other car still on its way (far from here) to its place at
    // (19, y): where it will stand, its reference point the place point
    // plus its rear axle distance along the lane.
    auto putOnItsWay = [&](float y) {
        putParked(100.0f, 0.0f);
        other.SetMode(AiToPitBox);
        parked.speed = 20.0f;
        other.boxTarget[0] = fix(19.0f);
        other.boxTarget[1] = fix(y);
        other.boxDir[0] = 0.0f;
        other.boxDir[1] = -1.0f;
        other.rearAxleDistance = 1.1f;
    };
    // A car parked at the place before (or to park there), its rear end
    // `parkedEnd` m ahead of the car's reference point (none: far away).
    const float none = -1000.0f;
    struct Case {
        const char *what;
        float x, y;            // the rear axle point (m)
        float parkedEnd;
        bool onItsWay;         // the other car not yet parked
        uint32_t mode;         // after
        bool onBoxLine;        // steered along the place's line
        float speed = 2.0f;
    };
    const Case cases[] = {
        {"the rear axle at the place", 18.5f, 199.5f, none, false, AiStopped, true},
        {"level with it, 1.2 m off its line", 17.8f, 200.2f, none, false, AiStopped, true},
        {"level with it, 2.5 m off its line", 16.5f, 200.2f, none, false, AiToPitBox, true},
        {"4 m past it, on its line", 18.8f, 204.0f, none, false, AiToPitBox, true},
        // Stopped past it on its line (it swung in late, behind the car at
        // the place before): it backs onto the place; farther past, level
        // with the next place, it drives on.
        {"4 m past it, on its line, at rest", 18.8f, 204.0f, none, false, AiReversing, true, 0.0f},
        {"9 m past it, on its line, at rest", 18.8f, 209.0f, none, false, AiToPitBox, true, 0.0f},
        {"3 m before it", 18.0f, 197.0f, none, false, AiToPitBox, true},
        {"8 m before it, a parked car's end 1 m ahead", 16.0f, 192.0f, 1.0f, false, AiToPitBox, false},
        {"8 m before it, level with a parked car's end", 16.0f, 192.0f, -0.5f, false, AiToPitBox, true},
        {"8 m before it, the way clear", 16.0f, 192.0f, none, false, AiToPitBox, true},
        {"8 m before it, a car to park 1 m ahead", 16.0f, 192.0f, 1.0f, true, AiToPitBox, false},
        {"8 m before it, level with where a car will park", 16.0f, 192.0f, -0.5f, true, AiToPitBox, true},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.what);
        ai->SetMode(AiToPitBox);
        ai->pitPlan = 4;
        ai->pitLineShift = 0.0f;
        const float px = cs.x;
        const float py = cs.y + ai->rearAxleDistance;
        const int32_t p[3] = {fix(px), fix(py), 0};
        c.position.x = p[0];
        c.position.y = p[1];
        c.speed = cs.speed;
        if (cs.parkedEnd != none && cs.onItsWay) {
            putOnItsWay(py + parked.radius + cs.parkedEnd - other.rearAxleDistance);
        } else if (cs.parkedEnd != none) {
            putParked(18.2f, py + parked.radius + cs.parkedEnd);
        } else {
            putParked(100.0f, 0.0f);
        }
        float error = 0.0f;
        ai->SteerToPitBox(p, k, &error);
        EXPECT_EQ(ai->mode, cs.mode);
        if (cs.onBoxLine) {
            EXPECT_FLOAT_EQ(ai->targetDir[1], -1.0f);
            EXPECT_NEAR(error, 19.0f - cs.x, 1e-3f);
        } else {
            EXPECT_FLOAT_EQ(ai->targetDir[1], 1.0f);
            EXPECT_NEAR(error, px - 16.0f, 1e-3f);
        }
        EXPECT_EQ(ai->backingToPlace, cs.mode == AiReversing ? 1 : 0);
    }
    // Backing onto the place from 4 m past it: reverse at a crawl, brakes
    // above 1 m/s, parked once the rear axle is within 1 m past the place.
    struct Back {
        float past;
        float speed;
        uint32_t mode;
        float throttle;
        float brake;
    };
    for (const Back &b : {Back{4.0f, 0.0f, AiReversing, 0.3f, 0.0f}, Back{3.0f, 1.5f, AiReversing, 0.0f, 1.0f},
                          Back{0.8f, 0.5f, AiStopped, 0.0f, 0.0f}}) {
        SCOPED_TRACE(b.past);
        ai->SetMode(AiToPitBox);
        ai->BeginReversing();
        ai->backingToPlace = 1;
        ai->follower.node = 0;
        c.gear = 0;
        c.position.x = fix(19.0f);
        c.position.y = fix(200.0f + b.past + ai->rearAxleDistance);
        c.speed = b.speed;
        ai->throttle = ai->brake = 0.0f;
        ai->StepReversing();
        EXPECT_EQ(ai->mode, b.mode);
        if (b.mode == AiReversing) {
            EXPECT_FLOAT_EQ(ai->throttle, b.throttle);
            EXPECT_FLOAT_EQ(ai->brake, b.brake);
        } else {
            EXPECT_EQ(ai->backingToPlace, 0);
        }
    }
    c.gear = 2;
    other.SetMode(AiRacing);
    other.pitPlan = 0;
    ai->SetMode(AiRacing);
    ai->pitPlan = 0;
}

// A reset puts the car on the main road: a driver on the pit line leaves it
// (one on its way to its pit place steered across the pit wall for it), its
// plan standing for the next time round unless its stop was made; without a
// reset, or off the pit line, nothing changes.
TEST_F(AiTrafficPitTest, AResetTakesTheDriverOffThePitLine)
{
    CarObject &c = *race->slots[0].car;
    struct Case {
        const char *what;
        bool reset;
        uint8_t onPitLine, plan, stage;
        uint8_t onPitLineAfter, planAfter;
    };
    const Case cases[] = {
        {"to its pit place", true, 1, 4, 0, 0, 4},
        {"on the way into its box", true, 1, 3, 3, 0, 3},
        {"on the way back after its stop", true, 1, 3, 7, 0, 0},
        {"a stop-go served", true, 1, 2, 6, 0, 0},
        {"no reset", false, 1, 4, 0, 1, 4},
        {"on the circuit", true, 0, 3, 0, 0, 3},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.what);
        ai->NoticeReset();
        ai->onPitLine = cs.onPitLine;
        ai->pitPlan = cs.plan;
        ai->pitApproachStage = cs.stage;
        ai->pitNode = 20;
        ai->pitLineShift = 0.5f;
        ai->lateral = ai->lateralTarget = 2.0f;
        if (cs.reset) {
            c.lastStopTick += 1234;
        }
        ai->NoticeReset();
        EXPECT_EQ(ai->onPitLine, cs.onPitLineAfter);
        EXPECT_EQ(ai->pitPlan, cs.planAfter);
        if (cs.onPitLine && !cs.onPitLineAfter) {
            EXPECT_EQ(ai->pitNode, 0u);
            EXPECT_EQ(ai->pitApproachStage, 0);
            EXPECT_EQ(ai->pitLineShift, 0.0f);
            EXPECT_EQ(ai->lateral, 0.0f);
        } else {
            EXPECT_EQ(ai->pitNode, 20u);
            EXPECT_EQ(ai->pitApproachStage, cs.stage);
        }
        // Seen once: the same reset does nothing more.
        ai->onPitLine = 1;
        ai->NoticeReset();
        EXPECT_EQ(ai->onPitLine, 1);
    }
    ai->onPitLine = 0;
    ai->pitPlan = 0;
    ai->pitApproachStage = 0;
}

// Knowledge loaded while the world had no speed-limit zone yet (a pit lane
// put in place after the drivers were set up) takes no pit-lane limit; the
// driver that enters its pit line keeps to the limit of the zones there now
// (1 km/h under the lowest), not to the one of its loading.
TEST_F(AiTrafficPitTest, EnteringItsPitLineTheDriverTakesTheLimitOfTheZonesThere)
{
    ASSERT_GT(world->speedZoneCount, 0);
    ASSERT_EQ(ai->hasPitLine, 1);
    const int zones = world->speedZoneCount;
    world->speedZoneCount = 0;
    const int loaded = ai->LoadKnowledge();
    world->speedZoneCount = zones;
    ASSERT_EQ(loaded, 1);
    EXPECT_GT(ai->pitSpeedLimit, 70.0f) << "no zone: no limit";

    const int count = path->nodeCount;
    const int entry = static_cast<int>(ai->pitEntryNode);
    Place(0, entry, ai->line.nodes[entry].offset, 20.0f);
    ai->follower.node = (entry + count - 1) % count;
    CarObject &c = *race->slots[0].car;
    c.engine.running = 1;
    c.gear = c.requestedGear = 2;
    ai->SetMode(AiRacing);
    ai->recovering = 0;
    ai->ClearStuckHistory();
    ai->pitPlan = 1;
    ai->onPitLine = 0;
    ai->StepDriving(0.01f);
    ASSERT_EQ(ai->onPitLine, 1);
    EXPECT_NEAR(ai->pitSpeedLimit, (world->GetLowestSpeedLimit() - 1) * 0.2777778f, 1e-4f);
    EXPECT_LT(ai->pitSpeedLimit, 30.0f);
    ai->onPitLine = 0;
    ai->pitPlan = 0;
}

// On the pit line a car parked at its place beside the line, clear of the
// driver's body, is passed at a crawl at worst while the driver moves aside
// from it; a car standing in the lane is one to stop behind.
TEST_F(AiTrafficPitTest, PastACarParkedBesideThePitLine)
{
    ASSERT_NE(ai->pitLine.nodes, nullptr);
    CarObject &c = *race->slots[0].car;
    CarObject &o = *race->slots[1].car;
    AiDriver &other = *race->slots[1].ai;
    Place(0, 10, 0.0f, 10.0f);
    const PitLineAxes axes = OnThePitLinesMiddle(10.0f);
    const float *fwd = axes.fwd;
    const float *right = axes.right;
    o.speed = 0.0f;
    o.velocity[0] = o.velocity[1] = 0.0f;
    const float bodies = AiCarHalfWidth(c) + AiCarHalfWidth(o);
    auto put = [&](float ahead, float across) {
        o.position.x = c.position.x + static_cast<int32_t>(std::lround((fwd[0] * ahead + right[0] * across) * 65536.0f));
        o.position.y = c.position.y + static_cast<int32_t>(std::lround((fwd[1] * ahead + right[1] * across) * 65536.0f));
    };
    struct Case {
        const char *what;
        uint32_t mode;
        float ahead, across;
        float capAtLeast, capBelow;
        bool movesAside;
    };
    const Case cases[] = {
        {"parked beside, clear of the body", AiStopped, 6.0f, bodies + 0.1f, 3.0f, 201.0f, true},
        {"parked far ahead", AiStopped, 60.0f, bodies + 0.1f, 3.0f, 201.0f, false},
        {"standing in the lane", AiToPitBox, 5.0f, 0.2f, 0.0f, 3.0f, false},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.what);
        other.SetMode(cs.mode);
        other.pitPlan = 4;
        put(cs.ahead, cs.across);
        ai->pitLineShift = 0.0f;
        ai->trafficSpeedCap = 200.0f;
        ai->KeepPitLaneDistance();
        EXPECT_GE(ai->trafficSpeedCap, cs.capAtLeast);
        EXPECT_LT(ai->trafficSpeedCap, cs.capBelow);
        if (cs.movesAside) {
            // Away from the parked car, a step of 2 cm a tick.
            EXPECT_NEAR(ai->pitLineShift, -0.02f, 1e-6f);
            for (int t = 0; t < 200; ++t) {
                ai->KeepPitLaneDistance();
            }
            EXPECT_LT(ai->pitLineShift, -0.5f);
            EXPECT_GT(ai->pitLineShift, -1.0f);
        } else {
            EXPECT_FLOAT_EQ(ai->pitLineShift, 0.0f);
        }
    }
    other.SetMode(AiRacing);
    other.pitPlan = 0;
    ai->onPitLine = 0;
    ai->pitLineShift = 0.0f;
}

// Back from its box across the apron, the driver gives way to a car moving
// level with it between it and the pit line (one swinging into a box from
// the line); a car farther out, a standing one, or one well ahead does not
// stop it, nor does anything stop a driver on its way into its own box.
TEST_F(AiTrafficPitTest, BackFromItsBoxTheDriverGivesWayAcrossTheApron)
{
    ASSERT_NE(ai->pitLine.nodes, nullptr);
    CarObject &c = *race->slots[0].car;
    CarObject &o = *race->slots[1].car;
    Place(0, 10, 0.0f, 3.0f);
    ai->onPitLine = 1;
    ai->pitNode = ai->pitLine.nodeCount / 2;
    const KnowledgeNode &kp = ai->pitLine.nodes[ai->pitNode];
    const float fwd[2] = {kp.dir[0], kp.dir[1]};
    const float right[2] = {fwd[1], -fwd[0]};
    auto put = [&](CarObject &car, float ahead, float across) {
        car.position.x = kp.linePoint[0] + static_cast<int32_t>(std::lround((fwd[0] * ahead + right[0] * across) * 65536.0f));
        car.position.y = kp.linePoint[1] + static_cast<int32_t>(std::lround((fwd[1] * ahead + right[1] * across) * 65536.0f));
        car.position.z = kp.linePoint[2];
    };
    o.velocity[0] = o.velocity[1] = o.velocity[2] = 0.0f;
    o.acceleration[0] = o.acceleration[1] = o.acceleration[2] = 0.0f;
    struct Case {
        const char *what;
        uint8_t plan, stage;   // the driver's
        float otherAhead, otherAcross, otherSpeed;
        bool givesWay;
    };
    const Case cases[] = {
        {"level, nearer the line, moving", 1, 0, 1.0f, 2.0f, 5.0f, true},
        {"on the arc back, a car passing on the line", 3, 7, -2.0f, 0.0f, 20.0f, true},
        {"level, farther out", 1, 0, 1.0f, 8.0f, 5.0f, false},
        {"level, nearer the line, standing", 1, 0, 1.0f, 2.0f, 0.0f, false},
        {"well ahead", 1, 0, 25.0f, 2.0f, 5.0f, false},
        {"the driver swinging into its box", 3, 3, 1.0f, 2.0f, 5.0f, false},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.what);
        put(c, 0.0f, 6.0f);
        put(o, cs.otherAhead, cs.otherAcross);
        o.speed = cs.otherSpeed;
        ai->pitPlan = cs.plan;
        ai->pitApproachStage = cs.stage;
        ai->pitLineShift = 0.0f;
        ai->trafficSpeedCap = 200.0f;
        ai->KeepPitLaneDistance();
        if (cs.givesWay) {
            EXPECT_EQ(ai->trafficSpeedCap, 0.0f);
        } else {
            EXPECT_GT(ai->trafficSpeedCap, 3.0f);
        }
    }
    ai->onPitLine = 0;
    ai->pitPlan = 0;
    ai->pitApproachStage = 0;
}

// Swinging from the pit line into its box, the driver slows for a car
// moving on the apron ahead between the line and its box (one pulling out of
// a box ahead), though that car is not yet in its lane: counted only once the
// bodies met, a driver braking for its box ran into the car pulling out of
// the next one. A car standing at its box, one beyond the driver's box or on
// the far side of the line, and any car beside the lane of a driver driving
// on along the line, set no cap.
TEST_F(AiTrafficPitTest, SwingingIntoItsBoxTheDriverSlowsForACarPullingOutAhead)
{
    ASSERT_NE(ai->pitLine.nodes, nullptr);
    CarObject &c = *race->slots[0].car;
    CarObject &o = *race->slots[1].car;
    Place(0, 10, 0.0f, 15.0f);
    ai->onPitLine = 1;
    ai->pitNode = ai->pitLine.nodeCount / 2;
    const KnowledgeNode &kp = ai->pitLine.nodes[ai->pitNode];
    const float fwd[2] = {kp.dir[0], kp.dir[1]};
    const float right[2] = {fwd[1], -fwd[0]};
    auto at = [&](int32_t *p, float ahead, float across) {
        p[0] = kp.linePoint[0] + static_cast<int32_t>(std::lround((fwd[0] * ahead + right[0] * across) * 65536.0f));
        p[1] = kp.linePoint[1] + static_cast<int32_t>(std::lround((fwd[1] * ahead + right[1] * across) * 65536.0f));
        p[2] = kp.linePoint[2];
    };
    int32_t p[3];
    at(p, 0.0f, 0.0f);
    c.position.x = p[0];
    c.position.y = p[1];
    c.position.z = p[2];
    c.speed = 15.0f;
    c.velocity[0] = fwd[0] * 15.0f;
    c.velocity[1] = fwd[1] * 15.0f;
    // Its box 20 m ahead, 6 m to the right of the line.
    at(ai->boxTarget, 20.0f, 6.0f);
    o.velocity[0] = o.velocity[1] = o.velocity[2] = 0.0f;
    o.acceleration[0] = o.acceleration[1] = o.acceleration[2] = 0.0f;
    const float bodies = AiCarHalfWidth(c) + AiCarHalfWidth(o);
    ASSERT_LT(bodies + 0.3f, 3.5f);
    struct Case {
        const char *what;
        uint8_t plan, stage;   // the driver's
        float otherAcross, otherSpeed;
        bool slows;
    };
    const Case cases[] = {
        {"pulling out between the line and the box", 3, 2, 3.5f, 3.0f, true},
        {"pulling out, the driver turning in", 3, 3, 3.5f, 3.0f, true},
        {"standing at its box", 3, 2, 3.5f, 0.0f, false},
        {"moving beyond the driver's box", 3, 2, 10.0f, 3.0f, false},
        {"moving on the far side of the line", 3, 2, -4.0f, 3.0f, false},
        {"the driver driving on along the line", 1, 0, 3.5f, 3.0f, false},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.what);
        at(p, 6.0f, cs.otherAcross);
        o.position.x = p[0];
        o.position.y = p[1];
        o.position.z = p[2];
        o.speed = cs.otherSpeed;
        ai->pitPlan = cs.plan;
        ai->pitApproachStage = cs.stage;
        ai->pitLineShift = 0.0f;
        ai->trafficSpeedCap = 200.0f;
        ai->KeepPitLaneDistance();
        if (cs.slows) {
            EXPECT_LT(ai->trafficSpeedCap, 8.0f);
        } else {
            EXPECT_GE(ai->trafficSpeedCap, 200.0f);
        }
    }
    ai->onPitLine = 0;
    ai->pitPlan = 0;
    ai->pitApproachStage = 0;
}

// On the pit line a car in the lane whose middle is within the driver's own
// reach ahead is alongside, touching or nearly: the driver drops back behind
// it at its speed less 3 m/s. Held at that car's speed (its stopping speed
// with no room left), a driver pulling out of its box into the queue crawled
// on pressed against the side of the car beside it and bent its wheels. A
// car nose to tail ahead keeps the stopping speed, and one beside the lane
// sets no cap.
TEST_F(AiTrafficPitTest, OnThePitLineACarAlongsideInTheLaneIsDroppedBehind)
{
    ASSERT_NE(ai->pitLine.nodes, nullptr);
    CarObject &c = *race->slots[0].car;
    CarObject &o = *race->slots[1].car;
    AiDriver &other = *race->slots[1].ai;
    Place(0, 10, 0.0f, 5.0f);
    const PitLineAxes axes = OnThePitLinesMiddle(5.0f);
    const float *fwd = axes.fwd;
    const float *right = axes.right;
    o.speed = 5.0f;
    o.velocity[0] = fwd[0] * 5.0f;
    o.velocity[1] = fwd[1] * 5.0f;
    other.SetMode(AiToPitBox);
    other.pitPlan = 3;
    const float bodies = AiCarHalfWidth(c) + AiCarHalfWidth(o);
    struct Case {
        const char *what;
        float ahead, across;
        float capAtLeast, capAtMost;
    };
    const Case cases[] = {
        {"alongside in the lane", 1.0f, bodies - 0.3f, 0.0f, 2.0f + 1e-4f},
        {"nose to tail, just clear", c.radius + o.radius + 1.5f, 0.0f, 5.0f, 200.0f},
        {"alongside, beside the lane", 1.0f, bodies + 0.5f, 200.0f, 200.0f},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.what);
        o.position.x = c.position.x + static_cast<int32_t>(std::lround((fwd[0] * cs.ahead + right[0] * cs.across) * 65536.0f));
        o.position.y = c.position.y + static_cast<int32_t>(std::lround((fwd[1] * cs.ahead + right[1] * cs.across) * 65536.0f));
        ai->pitLineShift = 0.0f;
        ai->trafficSpeedCap = 200.0f;
        ai->KeepPitLaneDistance();
        EXPECT_GE(ai->trafficSpeedCap, cs.capAtLeast);
        EXPECT_LE(ai->trafficSpeedCap, cs.capAtMost);
    }
    other.SetMode(AiRacing);
    other.pitPlan = 0;
    ai->onPitLine = 0;
    ai->pitLineShift = 0.0f;
}

// Farther from the pit line than a turn radius, the driver crosses back to
// it: the target direction leads towards the line and still along the
// car's travel, so the steering (which weighs the error by the travel along
// the target) turns a car running alongside the line towards it.
TEST_F(AiTrafficPitTest, FarFromThePitLineTheCarTurnsBackToIt)
{
    CarObject &c = *race->slots[0].car;
    const KnowledgeNode k = NorthboundPitLine(c);
    c.velocity[0] = 0.0f;
    c.velocity[1] = 3.0f;
    c.speed = 3.0f;
    c.pitLaneState = 4;
    ai->turnRadius = 4.0f;
    ai->pitPlan = 1;
    ai->pitLineShift = 0.0f;
    for (const float across : {5.0f, -5.0f}) {
        SCOPED_TRACE(across);
        const int32_t p[3] = {(16 << 16) + static_cast<int32_t>(across * 65536.0f), 160 << 16, 0};
        float error = 0.0f;
        ai->throttle = 1.0f;
        ai->SteerToPitBox(p, k, &error);
        EXPECT_NEAR(error, across, 1e-3f);
        // Along the travel (0, 1), and towards the line (x 16).
        EXPECT_GT(ai->targetDir[1], 0.5f);
        EXPECT_LT(ai->targetDir[0] * across, -0.5f * std::fabs(across));
        EXPECT_NEAR(ai->targetDir[0] * ai->targetDir[0] + ai->targetDir[1] * ai->targetDir[1], 1.0f, 1e-5f);
        // At a crawl.
        EXPECT_FLOAT_EQ(ai->throttle, 0.0f);
    }
    ai->pitPlan = 0;
    c.pitLaneState = 0;
}
