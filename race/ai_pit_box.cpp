// The computer driver on its pit line: driving through, the arc out of the
// line into its pit box, the wait there, the arc back, and the drive to its
// own pit place after a run, with a crawl near the box.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/float_math.h"
#include "race/ai_driver.h"
#include "race/race_object.h"
#include "vehicle/car_object.h"
#include "world/duplicator_object.h"
#include "world/start_grid_object.h"
#include "world/world.h"

namespace {

// The planning deceleration (0.7071 g), the crawl speed and the margins.
constexpr float PlanDecel = 6.936651f;
constexpr float CrawlSpeed = 3.0f;
constexpr float Arrival = 1.5f;
constexpr uint32_t StopGoTicks = 1000;
constexpr float HeadingGate = 0.7071f;
// How far off its pit place's line a car drawing level with the place may
// stop: its body then stays clear of cars passing on the pit line.
constexpr float LevelOffset = 1.5f;
// How far past its place (the rear axle beyond the place point) a car may
// still stop there: one farther past (its race ended in the pit lane beyond
// its place) drives on and comes back a lap later.
constexpr float LevelReach = 2.0f;
// How far past its place a car stopped on the place's line backs up to it:
// one farther past has come level with the next place and drives on, to come
// back a lap later.
constexpr float BackReach = 8.0f;
// How far along the pit lane the arcs into and out of a box pass close to
// the boxes beside it.
constexpr float BoxApproachReach = 25.0f;
// A car done in its box waits while a car within this reach swings into a
// box: its arc (about 40 m at the lane's speed limit) crosses the way out.
constexpr float ReleaseReach = 40.0f;
constexpr float StandingSpeed = 0.5f;

float Metres(int64_t fix)
{
    return static_cast<float>(fix) / 65536.0f;
}

// dir turned in the plane by angle t (left positive).
void Turn(float out[3], const float dir[3], float t)
{
    const float c = FloatCos(t);
    const float s = FloatSin(t);
    out[0] = dir[0] * c - dir[1] * s;
    out[1] = dir[0] * s + dir[1] * c;
    out[2] = 0.0f;
}

float SafeAsin(float x)
{
    return x >= -1.0f && x <= 1.0f ? FloatAsin(x) : (x > 1.0f ? 1.5707964f : -1.5707964f);
}

}  // namespace

uint8_t AiDriver::ChoosePitBox(int place) const
{
    const World *world = CurrentWorld;
    const int boxes = world != nullptr ? std::min(world->pitPlaceCount, MaxPositionObjects) : 0;
    if (boxes <= 0) {
        return 0;
    }
    const int first = place % boxes;
    const RaceObject *race = RaceObjectPtr;
    if (race == nullptr) {
        return static_cast<uint8_t>(first);
    }
    // Places in the running order change while cars are in the pit lane, so
    // a car that came in earlier may still hold the box for this place. The
    // arcs into and out of a box run alongside the boxes next to it, so a
    // box is free only when no held box lies within that reach; failing
    // that, one nobody holds.
    auto held = [&](int box, float reach) {
        const DuplicatorObject *b = world->pitPlaces[box];
        for (int i = 0; i < race->slotCount; ++i) {
            const AiDriver *other = race->slots[i].ai;
            if (other == nullptr || other == this || other->onPitLine == 0 ||
                (other->pitPlan != 2 && other->pitPlan != 3) || other->pitBox >= boxes) {
                continue;
            }
            if (other->pitBox == box) {
                return true;
            }
            const DuplicatorObject *o = world->pitPlaces[other->pitBox];
            if (b != nullptr && o != nullptr) {
                const float dx = Metres(static_cast<int64_t>(o->positionX) - b->positionX);
                const float dy = Metres(static_cast<int64_t>(o->positionY) - b->positionY);
                if (dx * dx + dy * dy < reach * reach) {
                    return true;
                }
            }
        }
        return false;
    };
    for (const float reach : {BoxApproachReach, 0.0f}) {
        for (int step = 0; step < boxes; ++step) {
            const int box = (first + step) % boxes;
            if (!held(box, reach)) {
                return static_cast<uint8_t>(box);
            }
        }
    }
    return static_cast<uint8_t>(first);
}

bool AiDriver::ParkedCarBeforePlace(float qx, float qy, const float forward[2]) const
{
    const RaceObject *race = RaceObjectPtr;
    if (race == nullptr || car == nullptr) {
        return false;
    }
    // The place as seen from the car's reference point, and its side.
    const float right[2] = {forward[1], -forward[0]};
    const float placeAhead = -(qx * forward[0] + qy * forward[1]) - rearAxleDistance;
    const float placeSide = -(qx * right[0] + qy * right[1]);
    for (int i = 0; i < race->slotCount; ++i) {
        const AiDriver *other = race->slots[i].ai;
        const CarObject *o = race->slots[i].car;
        if (other == nullptr || other == this || o == nullptr || other->pitPlan != 4) {
            continue;
        }
        // A car still on its way to its own place will stand there: where
        // its reference point comes to rest, the place point with its rear
        // axle over it, facing along the lane (against boxDir). Counting
        // only the cars already parked, a driver swung onto its place while
        // the car for the place before it was still crawling there, and
        // stood fast behind it once it stopped: nothing could move it but a
        // reset, which put it on the main straight far from its place.
        float dx;
        float dy;
        if (other->mode == AiStopped) {
            dx = Metres(static_cast<int64_t>(o->position.x) - car->position.x);
            dy = Metres(static_cast<int64_t>(o->position.y) - car->position.y);
        } else if (other->mode == AiToPitBox || other->mode == AiReversing) {
            dx = Metres(static_cast<int64_t>(other->boxTarget[0]) - car->position.x) -
                 other->boxDir[0] * other->rearAxleDistance;
            dy = Metres(static_cast<int64_t>(other->boxTarget[1]) - car->position.y) -
                 other->boxDir[1] * other->rearAxleDistance;
        } else {
            continue;
        }
        const float ahead = dx * forward[0] + dy * forward[1];
        const float side = dx * right[0] + dy * right[1];
        if (ahead > o->radius && ahead < placeAhead && side * placeSide > 0.0f) {
            return true;
        }
    }
    return false;
}

void AiDriver::StepBackingToPlace()
{
    CarObject &c = *car;
    const float forward[2] = {c.orientation[1], c.orientation[4]};
    const float qx = Metres(static_cast<int64_t>(c.position.x) - boxTarget[0]) - forward[0] * rearAxleDistance;
    const float qy = Metres(static_cast<int64_t>(c.position.y) - boxTarget[1]) - forward[1] * rearAxleDistance;
    const float past = qx * forward[0] + qy * forward[1];
    // Held fast (a car behind it): it parks where it stands, within reach.
    const int32_t p[2] = {c.position.x, c.position.y};
    if (past <= 0.5f * LevelReach || ((AiRaceTick() & 127u) == 0 && CheckStuck(p))) {
        SetMode(AiStopped);
        return;
    }
    steer = 0.0f;
    if (c.speed > 1.0f) {
        throttle = 0.0f;
        brake = 1.0f;
    } else {
        throttle = 0.3f;
        brake = 0.0f;
    }
}

bool AiDriver::BoxExitClear() const
{
    const RaceObject *race = RaceObjectPtr;
    if (race == nullptr || car == nullptr) {
        return true;
    }
    for (int i = 0; i < race->slotCount; ++i) {
        const AiDriver *other = race->slots[i].ai;
        const CarObject *o = race->slots[i].car;
        if (other == nullptr || other == this || o == nullptr || other->onPitLine == 0 ||
            (other->pitPlan != 2 && other->pitPlan != 3) || other->pitApproachStage < 2 ||
            other->pitApproachStage > 4 || !(o->speed > StandingSpeed)) {
            continue;
        }
        const float dx = Metres(static_cast<int64_t>(o->position.x) - car->position.x);
        const float dy = Metres(static_cast<int64_t>(o->position.y) - car->position.y);
        if (dx * dx + dy * dy < ReleaseReach * ReleaseReach) {
            return false;
        }
    }
    return true;
}

void AiDriver::SteerToPitBox(const int32_t predicted[3], const KnowledgeNode &k, float *errorOut)
{
    CarObject &c = *car;
    const World *world = CurrentWorld;
    const float v = c.speed;
    const float brakeHard = line.maxBrakeDecel > 0.0f ? std::fmin(1.0f, PlanDecel / line.maxBrakeDecel) : 1.0f;
    // The crawl: braking above 3 m/s, easing off between 1 and 3.
    auto crawl = [&]() {
        if (v > CrawlSpeed) {
            throttle = 0.0f;
            brake = brakeHard;
        } else if (v > 1.0f) {
            brake = 0.0f;
            throttle *= CrawlSpeed - v;
        }
    };
    // 1. The error against the line.
    const float px = Metres(static_cast<int64_t>(predicted[0]) - k.linePoint[0]);
    const float py = Metres(static_cast<int64_t>(predicted[1]) - k.linePoint[1]);
    const float e0 = px * k.dir[1] - py * k.dir[0];
    targetDir[0] = k.dir[0];
    targetDir[1] = k.dir[1];
    targetDir[2] = k.dir[2];
    *errorOut = e0;

    // 4. Following the line in the pit lane.
    auto followLine = [&]() {
        if (c.pitLaneState == 0) {
            return;
        }
        // The line, moved aside past cars parked beside it.
        const float e = e0 - pitLineShift;
        *errorOut = e;
        const float a = std::fabs(e);
        if (a >= turnRadius) {
            // Across to the line at a crawl, half way between the line's
            // direction and the way straight across: the steering weighs
            // the error by how far the car travels along the target
            // direction, so aimed straight across, a car running alongside
            // the line was never turned towards it and crawled on beside it
            // (after its stop, out of the box more than a turn radius from
            // the line, for the rest of the pit lane).
            const float sign = e > 0.0f ? -1.0f : 1.0f;
            targetDir[0] = (k.dir[0] + sign * k.dir[1]) * 0.70710678f;
            targetDir[1] = (k.dir[1] - sign * k.dir[0]) * 0.70710678f;
            targetDir[2] = 0.0f;
            if (v > 1.0f) {
                throttle *= std::fmax(0.0f, CrawlSpeed - v);
            }
        } else if (v > 1.0f && a > 0.1f && turnRadius > 0.1f) {
            const float blend = (a - 0.1f) / (turnRadius - 0.1f);
            const float slow = throttle * std::fmax(0.0f, CrawlSpeed - v);
            throttle += (slow - throttle) * blend;
        }
    };
    // A stage steers towards stagePoint along stageDir at a crawl.
    auto steerStage = [&]() {
        const float sx = Metres(static_cast<int64_t>(predicted[0]) - stagePoint[0]);
        const float sy = Metres(static_cast<int64_t>(predicted[1]) - stagePoint[1]);
        *errorOut = sx * stageDir[1] - sy * stageDir[0];
        targetDir[0] = stageDir[0];
        targetDir[1] = stageDir[1];
        targetDir[2] = stageDir[2];
        crawl();
    };
    // How far the stage point still lies ahead along stageDir.
    auto stageAhead = [&]() {
        return Metres(static_cast<int64_t>(stagePoint[0]) - predicted[0]) * stageDir[0] +
               Metres(static_cast<int64_t>(stagePoint[1]) - predicted[1]) * stageDir[1];
    };

    if (c.pitLaneState == 0) {
        const StartGridObject *grid = world != nullptr ? world->startGrid : nullptr;
        if (grid == nullptr) {
            return;
        }
        const float gx = -FloatSin(grid->heading);
        const float gy = FloatCos(grid->heading);
        if (gx * k.dir[0] + gy * k.dir[1] < HeadingGate) {
            return;
        }
    }
    if (pitPlan < 2 || pitPlan > 4) {
        followLine();
        return;
    }

    const float forward[2] = {c.orientation[1], c.orientation[4]};

    // 2. To the car's own pit place.
    if (pitPlan == 4) {
        const float f = std::fmax(0.5f, 1.0f - (forward[0] * boxDir[0] + forward[1] * boxDir[1]));
        const float qx = Metres(static_cast<int64_t>(predicted[0]) - boxTarget[0]) - forward[0] * rearAxleDistance;
        const float qy = Metres(static_cast<int64_t>(predicted[1]) - boxTarget[1]) - forward[1] * rearAxleDistance;
        const float distance = std::sqrt(qx * qx + qy * qy);
        if (distance < f * turnRadius && !ParkedCarBeforePlace(qx, qy, forward)) {
            const float error = qx * boxDir[1] - qy * boxDir[0];
            *errorOut = error;
            targetDir[0] = boxDir[0];
            targetDir[1] = boxDir[1];
            targetDir[2] = 0.0f;
            // At the place, or level with it and nearly on its line: a car
            // that drew level still off the place sideways would crawl on
            // past it, out of reach, and stand in the lane behind the car
            // parked at the next place.
            const float past = qx * forward[0] + qy * forward[1];
            const bool level = past >= 0.0f && past <= LevelReach && std::fabs(error) < LevelOffset;
            if (distance < rearAxleDistance || level) {
                crawl();
                SetMode(AiStopped);
                return;
            }
            // Past it, on its line by now: a car that swung in late (behind
            // the car parked at the place before, its turn too wide for the
            // room left) drew level still off the line and, steered on along
            // it, stood behind the car parked at the next place for good, 9 m
            // from its own. It stops and backs onto its place.
            if (past > LevelReach && past < BackReach && std::fabs(error) < LevelOffset &&
                forward[0] * boxDir[0] + forward[1] * boxDir[1] < -HeadingGate) {
                throttle = 0.0f;
                brake = brakeHard;
                if (v < StandingSpeed) {
                    BeginReversing();
                    backingToPlace = 1;
                }
                return;
            }
            crawl();
            return;
        }
        const float reach = (v + CrawlSpeed) * (v - CrawlSpeed) / PlanDecel * 0.5f + f * turnRadius;
        followLine();
        if (distance <= reach) {
            crawl();
        }
        return;
    }

    // 3. Into the pit box and out again.
    const int box = pitBox;
    const DuplicatorObject *place =
        world != nullptr && box < world->pitPlaceCount && box < MaxPositionObjects ? world->pitPlaces[box] : nullptr;
    if (place == nullptr) {
        followLine();
        return;
    }
    const int32_t boxPoint[2] = {place->positionX, place->positionY};
    const float dx = Metres(static_cast<int64_t>(predicted[0]) - boxPoint[0]);
    const float dy = Metres(static_cast<int64_t>(predicted[1]) - boxPoint[1]);
    const float r = pitSpeedLimit * pitSpeedLimit / PlanDecel;
    const float dist = std::sqrt(dx * dx + dy * dy) - Arrival;
    auto endApproach = [&]() {
        pitPlan = 1;
        pitApproachStage = 0;
        targetDir[0] = k.dir[0];
        targetDir[1] = k.dir[1];
        targetDir[2] = k.dir[2];
        *errorOut = e0;
        followLine();
    };
    switch (pitApproachStage) {
    case 1: {
        if (!(dist < 2.0f * r)) {
            followLine();
            return;
        }
        const float l = dx * k.dir[1] - dy * k.dir[0];
        const float a = std::fabs(l) / 2.0f;
        const float q = 2.0f * a * r - a * a;
        if (q < 0.0f) {
            endApproach();
            return;
        }
        const float along = std::fabs(dx * k.dir[0] + dy * k.dir[1]);
        if (2.0f * std::sqrt(q) > along) {
            stagePoint[0] = static_cast<int32_t>((static_cast<int64_t>(predicted[0]) + boxPoint[0]) / 2);
            stagePoint[1] = static_cast<int32_t>((static_cast<int64_t>(predicted[1]) + boxPoint[1]) / 2);
            float angle = r > 0.0f ? SafeAsin(std::sqrt(q) / r) : 0.0f;
            if (l < 0.0f) {
                angle = -angle;
            }
            Turn(stageDir, k.dir, angle);
            pitApproachStage = 2;
            steerStage();
            return;
        }
        followLine();
        return;
    }
    case 2:
        if (stageAhead() < Arrival) {
            stagePoint[0] = boxPoint[0];
            stagePoint[1] = boxPoint[1];
            stageDir[0] = k.dir[0];
            stageDir[1] = k.dir[1];
            stageDir[2] = 0.0f;
            pitApproachStage = 3;
        }
        steerStage();
        return;
    case 3:
        if (stageAhead() < Arrival) {
            pitApproachStage = 4;
        }
        steerStage();
        return;
    case 4:
    case 5: {
        steerStage();
        throttle = 0.0f;
        brake = brakeHard;
        if (pitApproachStage == 4) {
            if (c.pitWorkStep != 0) {
                pitApproachStage = c.InPitBox() ? 5 : 6;
            } else if (c.stopped != 0 && !c.InPitBox()) {
                // At rest short of or beside the box: the stop only begins
                // when the car comes to rest inside one, so waiting here
                // would hold it (and the cars behind) for good. A box ahead
                // is crawled to straight; one out of reach going forwards is
                // given up and the car rejoins the pit line.
                const float bx = Metres(static_cast<int64_t>(boxPoint[0]) - c.position.x);
                const float by = Metres(static_cast<int64_t>(boxPoint[1]) - c.position.y);
                const float length = std::sqrt(bx * bx + by * by);
                if (length > Arrival && (forward[0] * bx + forward[1] * by) >= HeadingGate * length) {
                    stagePoint[0] = boxPoint[0];
                    stagePoint[1] = boxPoint[1];
                    stageDir[0] = bx / length;
                    stageDir[1] = by / length;
                    stageDir[2] = 0.0f;
                    pitApproachStage = 3;
                } else {
                    pitApproachStage = 6;
                }
            } else if (c.stopped != 0) {
                // At rest in a box with no stop begun: a stop begins only
                // in the tick the car comes to rest, and not again in the
                // same visit to the pit lane. A car that crept into its box
                // below the moving-off speed (held behind a car in a
                // crowded lane), or whose stop was made in a box it came
                // to rest in on the way, would wait here for good.
                pitApproachStage = 6;
            }
            return;
        }
        const bool done = pitPlan == 2 ? c.stepCount - c.stopTick >= StopGoTicks
                                       : (!c.InPitBox() || c.pitLaneState == 4);
        // Not out into the way of a car swinging into a box nearby: the two
        // arcs cross on the apron, and a car released beside one locked
        // wheels with it there, both crawling on side by side, damaged.
        if (!done || !BoxExitClear()) {
            return;
        }
        pitApproachStage = 6;
        return;
    }
    case 6: {
        EstimateCarCapability(pitLine);
        pitLine.ComputeSpeedProfile(0, 0.8f * AiLevelFactors[level < 5 ? level : 4] * CheckCarCondition(),
                                    pitExitNode, 0, line.nodes);
        const float a = std::fabs(e0) / 2.0f;
        const float q = 2.0f * a * r - a * a;
        if (q < 0.0f) {
            endApproach();
            return;
        }
        const float root = std::sqrt(q);
        const float half = e0 / 2.0f;
        const float sx = root * k.dir[0] - half * k.dir[1];
        const float sy = root * k.dir[1] + half * k.dir[0];
        stagePoint[0] = predicted[0] + static_cast<int32_t>(std::lround(sx * 65536.0f));
        stagePoint[1] = predicted[1] + static_cast<int32_t>(std::lround(sy * 65536.0f));
        float angle = r > 0.0f ? SafeAsin(root / r) : 0.0f;
        if (e0 < 0.0f) {
            angle = -angle;
        }
        Turn(stageDir, k.dir, angle);
        pitApproachStage = 7;
        targetDir[0] = stageDir[0];
        targetDir[1] = stageDir[1];
        targetDir[2] = stageDir[2];
        *errorOut = half;
        crawl();
        return;
    }
    case 7:
        if (stageAhead() >= Arrival) {
            steerStage();
            return;
        }
        endApproach();
        return;
    default:
        followLine();
        return;
    }
}
