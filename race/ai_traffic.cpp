// The computer driver among other cars: keeping clear of cars alongside,
// choosing a side to pass a slower car on where the road ahead leaves room,
// and following at a capped speed where it does not.

#include <cmath>
#include <cstdint>

#include "race/ai_driver.h"
#include "race/race_object.h"
#include "vehicle/car_object.h"
#include "vehicle/car_race_services.h"
#include "world/path.h"
#include "world/world.h"

namespace {

constexpr float AssessRange = 100.0f;     // m
constexpr int NodeWindow = 20;
constexpr float FollowGap = 10.0f;        // m
constexpr float FollowMargin = 3.0f;      // m/s
constexpr float Separation = 1.4f;
constexpr float ShortestHorizon = 2.0f;   // s
constexpr float LongestHorizon = 12.0f;   // s
constexpr float LaneHorizon = 2.0f;       // s
constexpr float RoadMargin = 0.9f;        // m
constexpr float FastStep = 0.08f;         // m per tick
constexpr float SlowStep = 0.01f;
constexpr float OpenBound = 256.0f;       // m
constexpr float NoCap = 200.0f;           // m/s
constexpr int32_t LongRecheck = 100;      // ticks
constexpr int32_t ShortRecheck = 10;
constexpr float Gravity = 9.81f;
constexpr float PassBrakingHorizon = 1.5f;   // s
// The share of its grip-limited braking a driver counts on when it keeps its
// distance to a car ahead.
constexpr float FollowBrakingShare = 0.8f;
constexpr float StoppingMargin = 1.0f;    // m between the bodies
constexpr float HeldSlack = 1.0f;         // m/s
constexpr float SideClearance = 0.3f;     // m
constexpr float PullOutSpeed = 3.0f;      // m/s
constexpr float StandingSpeed = 0.5f;     // m/s
constexpr float PitCrawlSpeed = 3.0f;     // m/s, past a car parked beside the pit line
constexpr float ParkedLookAhead = 30.0f;  // m: a parked car this far ahead moves the driver aside
constexpr float ParkedMargin = 0.4f;      // m beyond the side clearance
constexpr float ParkedShiftStep = 0.02f;  // m per tick
// The time a driver moving out to pass keeps before it would reach the car
// it passes, while its body is not yet out of that car's lane.
constexpr float PassClearTime = 1.0f;     // s

float Metres(int64_t fix)
{
    return static_cast<float>(fix) / 65536.0f;
}

// The walk of CheckPassingRoom and CheckLaneClear: 1 when the offset leaves
// the road within the horizon, else `room`.
int WalkRoad(const AiKnowledge &line, float halfWidth, int node, float offset, float speed, float horizon, int room)
{
    const World *world = CurrentWorld;
    const Path *path = world ? world->currentPath : nullptr;
    if (!path || path->nodeCount <= 0 || line.nodes == nullptr ||
        line.nodeCount != static_cast<uint32_t>(path->nodeCount) || node < 0 || node >= path->nodeCount) {
        return room;
    }
    const int count = path->nodeCount;
    float t = 0.0f;
    int previous = node;
    // One lap at most: a car standing still never reaches its horizon.
    for (int i = 0; i < count; ++i) {
        const int k = previous + 1 < count ? previous + 1 : 0;
        const PathNode &here = path->nodes[k];
        const float across = offset + line.nodes[k].offset;
        if (here.leftEdge > across - halfWidth - RoadMargin || here.rightEdge < across + halfWidth + RoadMargin) {
            return 1;
        }
        const PathNode &before = path->nodes[previous];
        const float dx = Metres(static_cast<int64_t>(here.position[0]) - before.position[0]);
        const float dy = Metres(static_cast<int64_t>(here.position[1]) - before.position[1]);
        if (speed > 0.0f) {
            t += std::sqrt(dx * dx + dy * dy) / speed;
        }
        if (t >= horizon) {
            return room;
        }
        previous = k;
    }
    return room;
}

// The time to cover `gap` at closing speed w while the other car slows at
// `decel`, when that differs from gap / w by more than 0.001.
float CorrectedGapTime(float gap, float w, float decel)
{
    const float plain = gap / w;
    if (!(decel > 0.001f)) {
        return plain;
    }
    const float root = std::sqrt(w * w + 2.0f * decel * gap);
    const float corrected = (root - w) / decel;
    return std::fabs(corrected - plain) > 0.001f ? corrected : plain;
}

// Whether the speed profile asks for braking within `seconds` at speed v
// from node n: a profile speed below v on the nodes ahead.
bool BrakingAhead(const AiKnowledge &line, int count, int n, float v, float seconds)
{
    const float reach = v * seconds;
    float covered = 0.0f;
    int j = n;
    for (int i = 0; i < count && covered < reach; ++i) {
        if (line.nodes[j].maxSpeed < v) {
            return true;
        }
        covered += line.nodes[j].distance;
        j = j + 1 < count ? j + 1 : 0;
    }
    return false;
}

}  // namespace

float AiDriver::FollowSpeed(const CarObject &other, float ahead, float ownHalfWidth, float decel) const
{
    const CarObject &c = *car;
    // In the lane: the bodies overlap sideways, or nearly. A car moved out
    // to a passing offset (the passing gap apart) is clear of it.
    const float reach = ownHalfWidth + AiCarHalfWidth(other) + SideClearance;
    if (std::fabs(other.progress[1] - c.progress[1]) > reach) {
        return NoCap;
    }
    return StoppingSpeed(other, ahead, decel);
}

float AiDriver::StoppingSpeed(const CarObject &other, float ahead, float decel) const
{
    const CarObject &c = *car;
    if (!(decel > 0.001f) || !(ahead > 0.0f)) {
        return NoCap;
    }
    // The other car's deceleration along its travel (0 when speeding up).
    float otherDecel = 0.0f;
    if (other.speed > 0.001f) {
        const float along = (other.acceleration[0] * other.velocity[0] + other.acceleration[1] * other.velocity[1] +
                             other.acceleration[2] * other.velocity[2]) /
                            other.speed;
        otherDecel = along < 0.0f ? -along : 0.0f;
    }
    // Both cars braking to a stop, this one at `decel`, the other at its
    // present rate, taken between `decel` and this car's full braking (a
    // car braking for a corner ahead does not brake to a stop): this car
    // stops short of the other car's body.
    const float otherRate = std::fmin(std::fmax(decel, otherDecel), decel / FollowBrakingShare);
    const float room = std::fmax(0.0f, ahead - c.radius - other.radius - StoppingMargin);
    const float speed2 = 2.0f * decel * room + other.speed * other.speed * decel / otherRate;
    return std::sqrt(speed2);
}

int AiDriver::CheckPassingRoom(int node, float offset, float speed, float horizon) const
{
    return WalkRoad(line, car ? AiCarHalfWidth(*car) : 0.0f, node, offset, speed, horizon, 2);
}

int AiDriver::CheckLaneClear(int node, float offset, float speed, float horizon) const
{
    return WalkRoad(line, car ? AiCarHalfWidth(*car) : 0.0f, node, offset, speed, horizon, 3);
}

bool AiDriver::SlowerCarInLane(int passed, float offset, float decel) const
{
    // The road may leave room at the offset while another car ahead runs
    // in that lane: a driver that swung out into the lane of a slower car
    // just ahead, at several m/s more, ran into its back.
    const CarObject &c = *car;
    const RaceObject *race = RaceObjectPtr;
    const int n = follower.node;
    if (race == nullptr || n < 0 || line.nodes == nullptr) {
        return false;
    }
    const float forward[3] = {c.orientation[1], c.orientation[4], c.orientation[7]};
    const float lane = line.nodes[n].offset + offset;
    const float ownHalfWidth = AiCarHalfWidth(c);
    const int slots = race->slotCount < 32 ? race->slotCount : 32;
    for (int i = 0; i < slots; ++i) {
        const CarObject *other = race->slots[i].car;
        if (i == passed || other == nullptr || other == car || !(other->speed < c.speed)) {
            continue;
        }
        if (std::fabs(other->progress[1] - lane) > ownHalfWidth + AiCarHalfWidth(*other) + SideClearance) {
            continue;
        }
        const float v[3] = {Metres(static_cast<int64_t>(other->position.x) - c.position.x),
                            Metres(static_cast<int64_t>(other->position.y) - c.position.y),
                            Metres(static_cast<int64_t>(other->position.z) - c.position.z)};
        const float ahead = v[0] * forward[0] + v[1] * forward[1] + v[2] * forward[2];
        if (ahead > 0.0f && ahead < AssessRange && StoppingSpeed(*other, ahead, decel) < c.speed) {
            return true;
        }
    }
    return false;
}

void AiDriver::AssessCar(int slot, const CarObject &other)
{
    const int n = follower.node;
    const World *world = CurrentWorld;
    const Path *path = world ? world->currentPath : nullptr;
    const float followDecel =
        path != nullptr && n >= 0 && n < path->nodeCount && line.nodes != nullptr
            ? FollowBrakingShare * line.MaxBrakingDecel(line.nodes[n], LevelFactor(), car->speed * car->speed)
            : 0.0f;
    AssessCar(slot, other, followDecel);
}

void AiDriver::AssessCar(int slot, const CarObject &other, float followDecel)
{
    AiCarWatch &watch = carWatch[slot];
    const CarObject &c = *car;
    const World *world = CurrentWorld;
    const Path *path = world ? world->currentPath : nullptr;
    const int count = path ? path->nodeCount : 0;
    const int n = follower.node;
    const int m = RaceCarPathNode(&other);
    if (count <= 0 || n < 0 || m < 0 || line.nodes == nullptr) {
        watch.passing = 0;
        watch.recheck = LongRecheck;
        return;
    }
    // 1. Ahead or behind on the path.
    int ahead = m - n;
    if (ahead > count / 2) {
        ahead -= count;
    } else if (ahead < -count / 2) {
        ahead += count;
    }
    if (ahead < 0) {
        watch.passing = 0;
        watch.recheck = LongRecheck;
        return;
    }
    // 2. Not closing in, or too far ahead.
    const float closing = c.velocity[0] * toOther[0] + c.velocity[1] * toOther[1] + c.velocity[2] * toOther[2];
    if (closing <= 0.0f || ahead >= NodeWindow) {
        watch.passing = 0;
        watch.recheck = LongRecheck;
        return;
    }
    const float R = otherDistance;
    // Held back: the driver keeps the speed from which it can stop short of
    // the car ahead in its lane, and that is below the speed its line allows
    // here. Running at the other car's speed it is no longer faster and
    // would never look for a way past: it looks for one as if it were
    // closing in at the speed its line would give it.
    const float own = line.nodes[n].maxSpeed;
    const bool heldBack = own > other.speed + FollowMargin &&
                          FollowSpeed(other, R, AiCarHalfWidth(c), followDecel) < std::fmin(own, c.speed + HeldSlack);
    // 3. Not faster.
    if (c.speed <= other.speed + 0.001f && !heldBack) {
        watch.passing = 0;
        if (R - FollowGap >= 0.0f) {
            watch.recheck = ShortRecheck;
        } else {
            trafficThrottle = 1.0f;
            trafficSpeedCap = std::fmin(trafficSpeedCap, other.speed - FollowMargin);
            watch.recheck = 0;
        }
        return;
    }
    // 4. Faster: side by side, or a side to pass on.
    const float gap = (AiCarHalfWidth(c) + AiCarHalfWidth(other)) * Separation;
    if (std::fabs(other.progress[1] - c.progress[1]) > gap) {
        watch.recheck = ShortRecheck;
        return;
    }
    const float w = heldBack ? std::fmax(c.speed, own) - other.speed : c.speed - other.speed;
    // The other car's deceleration along its travel (0 when speeding up).
    float otherDecel = 0.0f;
    if (other.speed > 0.001f) {
        const float along = (other.acceleration[0] * other.velocity[0] + other.acceleration[1] * other.velocity[1] +
                             other.acceleration[2] * other.velocity[2]) /
                            other.speed;
        otherDecel = along < 0.0f ? -along : 0.0f;
    }
    // 4.1 Urgency.
    float urgency = 1.0f;
    if (R - FollowGap >= 0.0f && !heldBack) {
        const float t1 = CorrectedGapTime(R - FollowGap, w, otherDecel);
        const float braking = c.speed * c.speed * line.frontDownforce + 0.6f * Gravity;
        float t2 = w / braking;
        const float relative = braking - otherDecel;
        if (relative > 0.001f) {
            const float corrected = w / relative;
            if (std::fabs(corrected - t2) > 0.001f) {
                t2 = corrected;
            }
        }
        if (t2 < t1) {
            watch.recheck = ShortRecheck;
            return;
        }
        urgency = t2 > 0.001f ? 1.0f - t1 / t2 : 1.0f;
    }
    // 4.2 Horizon.
    float horizon = std::fmin(R / w, LongestHorizon);
    if (!(horizon >= ShortestHorizon)) {
        horizon = ShortestHorizon;
    }
    // 4.3 The two sides, this car's own side first.
    const float d = other.progress[1] - line.nodes[n].offset;
    float first = d + gap;
    float second = d - gap;
    if (c.progress[1] < other.progress[1]) {
        first = d - gap;
        second = d + gap;
    }
    // The far side lies across the other car's lane. A driver already out
    // of that lane on its own side, and too close to fall back behind the
    // car, does not swing across to it: with its own side closing ahead, a
    // driver half way past a slower car cut back across it at racing speed
    // and spun off against it.
    const float reach = AiCarHalfWidth(c) + AiCarHalfWidth(other) + SideClearance;
    const bool besideIt = std::fabs(other.progress[1] - c.progress[1]) > reach;
    const bool acrossAllowed = !besideIt || StoppingSpeed(other, R, followDecel) >= c.speed;
    const float candidates[2] = {first, second};
    for (int side = 0; side < 2; ++side) {
        const float offset = candidates[side];
        if (side == 1 && !acrossAllowed) {
            break;
        }
        if (CheckPassingRoom(n, offset, c.speed, horizon) == 2 && !SlowerCarInLane(slot, offset, followDecel)) {
            watch.passing = 1;
            watch.offset = offset;
            watch.recheck = 0;
            return;
        }
    }
    // 4.4 No room: follow.
    watch.passing = 0;
    heldUp = 1;
    trafficSpeedCap = std::fmin(trafficSpeedCap, other.speed - FollowMargin);
    trafficThrottle = std::fmax(trafficThrottle, urgency);
    watch.recheck = 0;
}

void AiDriver::StepTraffic()
{
    const CarObject &c = *car;
    const World *world = CurrentWorld;
    const Path *path = world ? world->currentPath : nullptr;
    const RaceObject *race = RaceObjectPtr;
    const int n = follower.node;
    if (!path || path->nodeCount <= 0 || n < 0 || n >= path->nodeCount || line.nodes == nullptr) {
        return;
    }
    const int count = path->nodeCount;
    const int slots = race ? (race->slotCount < 32 ? race->slotCount : 32) : 0;

    // 1., 2. The bounds from the cars on this node and its neighbours.
    float loA = -OpenBound;
    float hiA = OpenBound;
    float loB = -OpenBound;
    float hiB = OpenBound;
    // The part of loB and hiB set by cars whose front is behind the
    // driver's middle: a car it has just passed.
    float loPassed = -OpenBound;
    float hiPassed = OpenBound;
    // The speeds of the cars alongside that set loA and hiA.
    float loASpeed = 0.0f;
    float hiASpeed = 0.0f;
    const float forward[3] = {c.orientation[1], c.orientation[4], c.orientation[7]};
    const float lineOffset = line.nodes[n].offset;
    const float ownHalfWidth = AiCarHalfWidth(c);
    // The speed from which the driver can still fall back behind the cars
    // ahead in its lane, and the braking it counts on for that.
    float followSpeeds[32];
    float aheadDistances[32];
    for (int i = 0; i < slots; ++i) {
        followSpeeds[i] = NoCap;
        aheadDistances[i] = 0.0f;
    }
    const float followDecel =
        FollowBrakingShare * line.MaxBrakingDecel(line.nodes[n], LevelFactor(), c.speed * c.speed);
    for (int i = 0; i < slots; ++i) {
        const CarObject *other = race->slots[i].car;
        if (other == nullptr || other == car) {
            continue;
        }
        const int m = RaceCarPathNode(other);
        if (m < 0) {
            continue;
        }
        int apart = m - n;
        if (apart > count / 2) {
            apart -= count;
        } else if (apart < -count / 2) {
            apart += count;
        }
        if (apart < -1 || apart >= NodeWindow) {
            continue;
        }
        const float v[3] = {Metres(static_cast<int64_t>(other->position.x) - c.position.x),
                            Metres(static_cast<int64_t>(other->position.y) - c.position.y),
                            Metres(static_cast<int64_t>(other->position.z) - c.position.z)};
        const float s = v[0] * forward[0] + v[1] * forward[1] + v[2] * forward[2];
        if (apart >= 0 && s > 0.0f) {
            followSpeeds[i] = FollowSpeed(*other, s, ownHalfWidth, followDecel);
            aheadDistances[i] = s;
            // The lane the driver steers to counts as well as the one its
            // body is in, for a car wholly ahead (one alongside sets the
            // bounds below): moving out to pass one car, a driver ran at its
            // full speed into the car ahead in the lane it was moving to,
            // its body still clear of it until it was too late to brake.
            const float steered = lineOffset + lateral;
            if (followSpeeds[i] >= NoCap && s - other->radius > c.radius &&
                std::fabs(other->progress[1] - steered) <= ownHalfWidth + AiCarHalfWidth(*other) + SideClearance) {
                followSpeeds[i] = StoppingSpeed(*other, s, followDecel);
            }
        }
        if (apart > 1) {
            continue;
        }
        // The reach of each body along its length.
        const float ownReach = c.radius;
        const float otherReach = other->radius;
        if (s - otherReach > ownReach) {
            continue;
        }
        const float g = (ownHalfWidth + AiCarHalfWidth(*other)) * Separation;
        const float d = other->progress[1] - lineOffset;
        const bool lower = !(other->progress[1] > c.progress[1]);
        if (s + otherReach > 0.0f) {
            if (lower) {
                if (d + g > loA) {
                    loA = d + g;
                    loASpeed = other->speed;
                }
            } else if (d - g < hiA) {
                hiA = d - g;
                hiASpeed = other->speed;
            }
        }
        if (s + otherReach > -ownReach) {
            if (lower) {
                loB = std::fmax(loB, d + g);
            } else {
                hiB = std::fmin(hiB, d - g);
            }
            if (s + otherReach <= 0.0f) {
                if (lower) {
                    loPassed = std::fmax(loPassed, d + g);
                } else {
                    hiPassed = std::fmin(hiPassed, d - g);
                }
            }
        }
    }

    // 3. The recheck countdowns.
    for (int i = 0; i < slots; ++i) {
        const CarObject *other = race->slots[i].car;
        if (other == nullptr || other == car) {
            continue;
        }
        AiCarWatch &watch = carWatch[i];
        if (--watch.recheck > 0) {
            continue;
        }
        toOther[0] = Metres(static_cast<int64_t>(other->position.x) - c.position.x);
        toOther[1] = Metres(static_cast<int64_t>(other->position.y) - c.position.y);
        toOther[2] = Metres(static_cast<int64_t>(other->position.z) - c.position.z);
        otherDistance = std::sqrt(toOther[0] * toOther[0] + toOther[1] * toOther[1] + toOther[2] * toOther[2]);
        if (otherDistance >= AssessRange) {
            watch.passing = 0;
            watch.recheck = LongRecheck;
        } else {
            AssessCar(i, *other, followDecel);
        }
    }

    // 4. The passing offsets together.
    bool passingChosen = false;
    // A pass given up (cars to pass on both sides, or the lane ahead
    // blocked, or braking) leaves the driver behind those cars (held up). It
    // keeps its stopping distance to them as to every car in its lane (the
    // cap after step 6); capped at their speed less 3 m/s from wherever it
    // was, a driver 50 m behind braked to walking pace behind a lapped car
    // in every braking zone.
    auto followPassedCars = [&] {
        for (int i = 0; i < slots; ++i) {
            const CarObject *other = race->slots[i].car;
            if (carWatch[i].passing == 0 || other == nullptr) {
                continue;
            }
            const float v[3] = {Metres(static_cast<int64_t>(other->position.x) - c.position.x),
                                Metres(static_cast<int64_t>(other->position.y) - c.position.y),
                                Metres(static_cast<int64_t>(other->position.z) - c.position.z)};
            const float s = v[0] * forward[0] + v[1] * forward[1] + v[2] * forward[2];
            trafficSpeedCap = std::fmin(trafficSpeedCap, StoppingSpeed(*other, s, followDecel));
        }
    };
    if (mode == AiRacing && heldUp == 0) {
        bool any = false;
        bool opposite = false;
        float combined = 0.0f;
        for (int i = 0; i < slots; ++i) {
            if (carWatch[i].passing == 0) {
                continue;
            }
            const float offset = carWatch[i].offset;
            if (!any) {
                combined = offset;
                any = true;
            } else if (combined * offset <= 0.0f) {
                heldUp = 1;
                opposite = true;
            } else if (std::fabs(offset) > std::fabs(combined)) {
                combined = offset;
            }
        }
        // Under braking the driver starts no pass: a swerve of 8 m/s across
        // while the car slows for a corner takes it off the road. A pass
        // already under way (the car at least half way out to the offset,
        // on its side) goes on. A pass not taken is a car to follow, as
        // when there is no room: back on the line behind it without a cap,
        // the driver ran into it in the braking zone.
        // Nor does it start one just before braking: the swerve carries
        // into the braking zone, and a car braking off its line at racing
        // speed spun off.
        const bool underWay = lateral * combined > 0.0f && std::fabs(lateral) >= 0.5f * std::fabs(combined);
        if (opposite) {
            followPassedCars();
        }
        if (any && heldUp == 0) {
            const bool braking = brake > 0.0f || BrakingAhead(line, count, n, c.speed, PassBrakingHorizon);
            if (!braking || underWay) {
                lateralTarget = combined;
                passingChosen = true;
            } else {
                heldUp = 1;
                followPassedCars();
            }
        }
    }

    // 5. The lane at the present offset.
    if (mode != AiPullingOff && lateral != 0.0f) {
        if (CheckLaneClear(n, lateral, c.speed, LaneHorizon) == 1) {
            laneBlocked = 1;
            followPassedCars();
            for (int i = 0; i < 32; ++i) {
                if (carWatch[i].passing != 0) {
                    heldUp = 1;
                    carWatch[i].passing = 0;
                }
            }
        }
    }

    // 6.
    if (heldUp == 0) {
        trafficThrottle = 0.0f;
        trafficSpeedCap = NoCap;
    }
    // Whatever the passing decisions, the driver keeps the distance it
    // needs to slow behind a car ahead in its lane, even while that car
    // brakes harder than the speed profile asks of this one: capping at the
    // other car's speed only once it is close (or only once a pass is found
    // impossible) left no braking to spare on the way into a corner, and
    // cars running into the corner behind a slower car ran into it.
    // A car being passed limits the speed too until the driver has moved
    // out of its lane. Right behind a standing car that no computer driver
    // drives (a player's car left on the grid, which may never move) the
    // driver rolls at a crawl to steer out; computer drivers' cars move
    // off, and crawling up to them as the field left the grid ran the
    // field into each other.
    const bool cornerAhead = BrakingAhead(line, count, n, c.speed, PassBrakingHorizon);
    // On a straight (no braking ahead), a car being passed stops limiting
    // the speed once the offset the driver steers to is out of its lane and
    // the driver is still more than a second from reaching it: the body
    // follows the offset with a lag, and
    // braking for the car until the body was out too cost the pass its run
    // on the straight, leaving the faster car behind a lapped one into the
    // next corner.
    for (int i = 0; i < slots; ++i) {
        const CarObject *other = race->slots[i].car;
        const bool passed = passingChosen && carWatch[i].passing != 0 && other != nullptr;
        const bool leftStanding = passed && race->slots[i].ai == nullptr && other->speed < StandingSpeed;
        float cap = followSpeeds[i];
        if (passed && cap < NoCap && !cornerAhead) {
            const float clear = ownHalfWidth + AiCarHalfWidth(*other) + SideClearance;
            const bool outOfLane = std::fabs(other->progress[1] - (lineOffset + lateral)) > clear;
            const float closing = c.speed - other->speed;
            const float room = aheadDistances[i] - c.radius - other->radius - StoppingMargin;
            if (outOfLane && (closing <= 0.0f || room > closing * PassClearTime)) {
                cap = NoCap;
            }
        }
        trafficSpeedCap = std::fmin(trafficSpeedCap, std::fmax(cap, leftStanding ? PullOutSpeed : 0.0f));
    }

    // 7. The target and the step.
    // The gap to a car just passed is kept only as far as the road's room
    // at the next two nodes goes, and never past the line: such a car runs
    // along its own line, into a hairpin to the outside edge, and the driver
    // that passed it there on the outside, keeping the whole gap to it, was
    // pushed off the road into the gravel. A car alongside whose front is
    // ahead of the driver's middle still sets its whole gap.
    float roomLo = -OpenBound;
    float roomHi = OpenBound;
    for (int j = 1; j <= 2; ++j) {
        const int k = (n + j) % count;
        const PathNode &here = path->nodes[k];
        roomLo = std::fmax(roomLo, here.leftEdge + ownHalfWidth + RoadMargin - line.nodes[k].offset);
        roomHi = std::fmin(roomHi, here.rightEdge - ownHalfWidth - RoadMargin - line.nodes[k].offset);
    }
    const float boundLo =
        std::fmax(loA, loPassed > 0.0f ? std::fmax(0.0f, std::fmin(loPassed, roomHi)) : loPassed);
    const float boundHi =
        std::fmin(hiA, hiPassed < 0.0f ? std::fmin(0.0f, std::fmax(hiPassed, roomLo)) : hiPassed);
    float step = SlowStep;
    if (laneBlocked == 0) {
        if (passingChosen) {
            // A pass that goes on under braking (one under way) moves its
            // offset at the slow step: following the car being passed at
            // 8 m/s across while braking into a hairpin, a driver swung out
            // from 2 to 7 m off its line, ran wide with its wheels locked
            // and left the road.
            step = brake > 0.0f ? SlowStep : FastStep;
            // A car alongside on the side of the pass keeps its room: two
            // drivers passing the same car on the same side chose the same
            // offset and steered into each other, side by side, at racing
            // speed. The offset goes no farther than the car alongside
            // leaves; the car being passed then still limits the speed while
            // the driver is in its lane.
            if (loB <= hiB) {
                lateralTarget = std::fmin(std::fmax(lateralTarget, loB), hiB);
            }
        } else if (mode == AiRacing) {
            lateralTarget = 0.0f;
            if (loB > 0.0f) {
                lateralTarget = boundLo;
                step = FastStep;
            } else if (hiB < 0.0f) {
                lateralTarget = boundHi;
                step = FastStep;
            }
            // A bound nearer the line than the offset in use lets the driver
            // drift back towards the line, which it does at the slow step:
            // stepping back at 0.08 m a tick (8 m/s across) while its body
            // still moved out from a pass, a driver at 45 m/s on a straight
            // swung from side to side and off the road.
            if (step == FastStep && lateralTarget * lateral > 0.0f && std::fabs(lateralTarget) < std::fabs(lateral)) {
                step = SlowStep;
            }
        }
    } else {
        step = FastStep;
        float push = 0.0f;
        float pushSpeed = 0.0f;
        bool pushing = false;
        if (loA > 0.0f) {
            push = loA;
            pushSpeed = loASpeed;
            pushing = true;
        } else if (hiA < 0.0f) {
            push = hiA;
            pushSpeed = hiASpeed;
            pushing = true;
        }
        // The car alongside keeps the driver off the line: the driver drops
        // back behind it, at its speed less the follow margin. A cap of 0
        // here made a driver level with a car at racing speed brake as for
        // a stop on the straight, and the cars behind ran into it.
        if (pushing) {
            heldUp = 1;
            lateralTarget = push;
            trafficThrottle = 1.0f;
            trafficSpeedCap = std::fmin(trafficSpeedCap, std::fmax(0.0f, pushSpeed - FollowMargin));
        } else {
            lateralTarget = 0.0f;
        }
    }

    // 8.
    if (lateral < lateralTarget) {
        lateral = std::fmin(lateralTarget, lateral + step);
    } else if (lateral > lateralTarget) {
        lateral = std::fmax(lateralTarget, lateral - step);
    }
}

void AiDriver::KeepPitLaneDistance()
{
    const CarObject &c = *car;
    const RaceObject *race = RaceObjectPtr;
    const World *world = CurrentWorld;
    const Path *path = world ? world->currentPath : nullptr;
    const int n = follower.node;
    if (race == nullptr || path == nullptr || line.nodes == nullptr || n < 0 || n >= path->nodeCount) {
        return;
    }
    // The lane is measured along the pit line where the driver is (the
    // racing line's offsets mean nothing here): the cars in front within the
    // two bodies' half widths. Cars standing at the pit places beside the
    // line are not in it, even while the driver turns towards its own.
    float forward[3] = {c.orientation[1], c.orientation[4], c.orientation[7]};
    // A point of the line (the car's own position without a pit line).
    int32_t linePoint[2] = {c.position.x, c.position.y};
    if (pitLine.nodes != nullptr && pitLine.nodeCount > 0) {
        const KnowledgeNode &k = pitLine.nodes[pitNode < pitLine.nodeCount ? pitNode : pitLine.nodeCount - 1];
        linePoint[0] = k.linePoint[0];
        linePoint[1] = k.linePoint[1];
        const float length = std::sqrt(k.dir[0] * k.dir[0] + k.dir[1] * k.dir[1]);
        if (length > 0.001f) {
            forward[0] = k.dir[0] / length;
            forward[1] = k.dir[1] / length;
            forward[2] = 0.0f;
        }
    }
    const float right[3] = {forward[1], -forward[0], 0.0f};
    const float decel =
        FollowBrakingShare * line.MaxBrakingDecel(line.nodes[n], LevelFactor(), c.speed * c.speed);
    const float ownHalfWidth = AiCarHalfWidth(c);
    const int slots = race->slotCount < 32 ? race->slotCount : 32;
    // Cars parked at their places stand about two car widths from the line,
    // some a little nearer: the driver moves away from them while it passes
    // (the lane is wide on the other side) instead of brushing them.
    float shift = 0.0f;
    if (pitNode == 0) {
        // Just on the pit line: nothing left from the last pass through it.
        pitLineShift = 0.0f;
    }
    for (int i = 0; i < slots; ++i) {
        const CarObject *other = race->slots[i].car;
        const AiDriver *otherDriver = race->slots[i].ai;
        if (other == nullptr || other == car || otherDriver == nullptr || otherDriver->mode != AiStopped ||
            otherDriver->pitPlan != 4 || !(other->speed < StandingSpeed)) {
            continue;
        }
        const float v[2] = {Metres(static_cast<int64_t>(other->position.x) - c.position.x),
                            Metres(static_cast<int64_t>(other->position.y) - c.position.y)};
        const float ahead = v[0] * forward[0] + v[1] * forward[1];
        if (ahead < -(c.radius + other->radius) || ahead > ParkedLookAhead) {
            continue;
        }
        // Measured from the line, not from where the car is now.
        const float across = Metres(static_cast<int64_t>(other->position.x) - linePoint[0]) * right[0] +
                             Metres(static_cast<int64_t>(other->position.y) - linePoint[1]) * right[1];
        const float need = ownHalfWidth + AiCarHalfWidth(*other) + SideClearance + ParkedMargin - std::fabs(across);
        if (need > std::fabs(shift)) {
            shift = across > 0.0f ? -need : need;
        }
    }
    if (pitLineShift < shift) {
        pitLineShift = std::fmin(shift, pitLineShift + ParkedShiftStep);
    } else if (pitLineShift > shift) {
        pitLineShift = std::fmax(shift, pitLineShift - ParkedShiftStep);
    }
    // On the way back from its box across the apron, the driver gives way
    // to a car moving between it and the line, level with it: such a car
    // swings into a box from the line (or drives on along it), and the two
    // crossing paths met side by side, both crawling on locked together.
    const bool intoBox = (pitPlan == 2 || pitPlan == 3) && pitApproachStage >= 1 && pitApproachStage <= 5;
    const float ownAcross = Metres(static_cast<int64_t>(c.position.x) - linePoint[0]) * right[0] +
                            Metres(static_cast<int64_t>(c.position.y) - linePoint[1]) * right[1];
    const bool backAcross = !intoBox && pitPlan != 4 && std::fabs(ownAcross) > ownHalfWidth;
    for (int i = 0; i < slots; ++i) {
        const CarObject *other = race->slots[i].car;
        if (other == nullptr || other == car) {
            continue;
        }
        const float v[3] = {Metres(static_cast<int64_t>(other->position.x) - c.position.x),
                            Metres(static_cast<int64_t>(other->position.y) - c.position.y),
                            Metres(static_cast<int64_t>(other->position.z) - c.position.z)};
        const float ahead = v[0] * forward[0] + v[1] * forward[1] + v[2] * forward[2];
        if (backAcross && other->speed > StandingSpeed && std::fabs(ahead) < c.radius + other->radius + StoppingMargin) {
            const float otherAcross = Metres(static_cast<int64_t>(other->position.x) - linePoint[0]) * right[0] +
                                      Metres(static_cast<int64_t>(other->position.y) - linePoint[1]) * right[1];
            if ((ownAcross > 0.0f ? otherAcross : -otherAcross) < std::fabs(ownAcross)) {
                trafficSpeedCap = 0.0f;
                continue;
            }
        }
        if (!(ahead > 0.0f) || ahead > AssessRange) {
            continue;
        }
        const float across = v[0] * right[0] + v[1] * right[1] + v[2] * right[2];
        const float bodies = ownHalfWidth + AiCarHalfWidth(*other);
        // Swinging from the line into its box, the driver's way crosses
        // the apron between the line and the box: a car moving there (one
        // pulling out of a box ahead) is in its way though not in the lane.
        // Counted only once the bodies met, a driver braking for its box
        // ran into the car pulling out of the next one, whose driver had
        // just given way to it, and that car came in again for the damage.
        if (intoBox && other->speed > StandingSpeed) {
            const float boxAcross = Metres(static_cast<int64_t>(boxTarget[0]) - linePoint[0]) * right[0] +
                                    Metres(static_cast<int64_t>(boxTarget[1]) - linePoint[1]) * right[1];
            const float otherAcross = Metres(static_cast<int64_t>(other->position.x) - linePoint[0]) * right[0] +
                                      Metres(static_cast<int64_t>(other->position.y) - linePoint[1]) * right[1];
            const float lo = std::fmin(0.0f, boxAcross) - bodies - SideClearance;
            const float hi = std::fmax(0.0f, boxAcross) + bodies + SideClearance;
            if (otherAcross > lo && otherAcross < hi && std::fabs(across) > bodies + SideClearance) {
                trafficSpeedCap = std::fmin(trafficSpeedCap, StoppingSpeed(*other, ahead, decel));
                continue;
            }
        }
        if (std::fabs(across) > bodies + SideClearance) {
            continue;
        }
        // A car standing at its pit place beside the line, clear of this
        // one's body but inside the clearance, is passed at a crawl: the
        // places lie about two car widths from the line, and a stopping
        // distance to it held every car behind in the lane for good.
        const AiDriver *otherDriver = race->slots[i].ai;
        const bool parked = otherDriver != nullptr && otherDriver->mode == AiStopped && otherDriver->pitPlan == 4 &&
                            other->speed < StandingSpeed;
        if (parked && std::fabs(across) > bodies) {
            trafficSpeedCap =
                std::fmin(trafficSpeedCap, std::fmax(PitCrawlSpeed, StoppingSpeed(*other, ahead, decel)));
            continue;
        }
        trafficSpeedCap = std::fmin(trafficSpeedCap, StoppingSpeed(*other, ahead, decel));
        // A car in the lane whose middle is within this car's own reach is
        // alongside, touching or nearly: the driver drops back behind it, at
        // its speed less the follow margin. The stopping speed holds it only
        // at that car's speed, and the pit line sets no bounds beside a car:
        // pulling out of its box into the queue, a driver crawled on pressed
        // against the side of the car beside it for 20 s, its wheels bent,
        // and it came in again for the damage.
        if (ahead < c.radius) {
            trafficSpeedCap = std::fmin(trafficSpeedCap, std::fmax(0.0f, other->speed - FollowMargin));
        }
    }
}
