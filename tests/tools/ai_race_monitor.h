#pragma once

// What the computer drivers of a race did, tick by tick: laps, time outside
// the circuit's limits, stuck recoveries, car-to-car contacts, cars standing
// at once, pit stops, fuel, and where each car ended after its result. It
// reads only the race object, so it watches a race however it was set up
// (directly or through the race setup path).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "race/ai_driver.h"
#include "race/race_object.h"
#include "vehicle/car_object.h"
#include "vehicle/car_race_services.h"
#include "world/path.h"
#include "world/start_lights.h"
#include "world/world.h"

// The car's lateral distance outside the path's outer limits at its node (0
// inside; -1 when race progress has not placed it).
inline float AiRaceOutsideLimits(const World &world, const CarObject &car)
{
    const Path *path = world.currentPath;
    if (path == nullptr || car.progressNode < 0 || car.progressNode >= path->nodeCount) {
        return -1.0f;
    }
    const PathNode &node = path->nodes[car.progressNode];
    const float dx = static_cast<float>(static_cast<int64_t>(car.position.x) - node.position[0]) / 65536.0f;
    const float dy = static_cast<float>(static_cast<int64_t>(car.position.y) - node.position[1]) / 65536.0f;
    const float offset = dx * node.direction[1] - dy * node.direction[0];
    if (offset < node.outerLeft) {
        return node.outerLeft - offset;
    }
    if (offset > node.outerRight) {
        return offset - node.outerRight;
    }
    return 0.0f;
}

struct AiRaceCarRecord {
    std::vector<uint32_t> lapTicks;   // race tick at each completed lap, up to the result
    std::vector<uint32_t> lapTraffic; // the driver's traffic ticks (AiDriver::trafficTicks) at those laps
    int outsideNow = 0;               // ticks outside the outer limits in a row
    int outsideLongest = 0;
    int outsideTotal = 0;
    int recoveries = 0;               // stuck recoveries: reversing out, or a reset not after one
    int lastReverse = -100000;        // race tick of the last entry into reversing
    int32_t lastPosition[2] = {0, 0};
    int contacts = 0;                 // touches of another car (a new one after 0.5 s apart)
    int lastContact = -1000;          // race tick of the last touch
    int wheelContacts = 0;            // a wheel's tyre or side against another car (a new one after 0.5 s apart)
    int lastWheelContact = -1000;
    bool classified = false;          // the car's result is recorded
    uint32_t modeAtResult = 0;        // the driver's mode up to its result
    uint32_t modeNow = 0;
    bool stoppedBeforeResult = false; // mode 7 (or 5, pulling off) before the result
    int stops = 0;                    // stops held in a pit box
    int heldTicks = 0;
    bool held = false;
    float lowestFuel = 1e9f;
    int pitPlanAtFinish = 0;
    // The most the car went over the pit lane's limit in its speed-limit
    // zone (m/s; the limit as the pit-lane speeding rule takes it), and the
    // race tick of that, -1 when never over it.
    float pitLaneExcess = 0.0f;
    int pitLaneExcessTick = -1;
};

class AiRaceMonitor {
public:
    std::vector<AiRaceCarRecord> cars;
    int worstStandstill = 0;   // most cars at once below 1 m/s outside the pit lane after the start
    int worstStandstillTick = -1;
    int contacts = 0;
    int wheelContacts = 0;
    int greenTick = -1;

    void Begin(int slotCount)
    {
        cars.assign(slotCount, AiRaceCarRecord{});
        worstStandstill = 0;
        worstStandstillTick = -1;
        contacts = 0;
        wheelContacts = 0;
        greenTick = -1;
        trace = std::getenv("KZV_AI_TRACE") != nullptr;
        // KZV_AI_WATCH: the watched slots, "3" or "3,7,12".
        watch = 0;
        for (const char *w = std::getenv("KZV_AI_WATCH"); w != nullptr && *w != '\0';) {
            char *end = nullptr;
            const long slot = std::strtol(w, &end, 10);
            if (end == w) {
                break;
            }
            if (slot >= 0 && slot < 32) {
                watch |= 1u << slot;
            }
            w = *end == ',' ? end + 1 : end;
        }
        // The watched driver's window: every KZV_AI_WATCH_EVERY ticks from
        // KZV_AI_WATCH_FROM to KZV_AI_WATCH_TO; KZV_AI_WHEELS adds each
        // wheel's slip against its peak and the yaw rate.
        const auto envTick = [](const char *name, int otherwise) {
            const char *value = std::getenv(name);
            return value != nullptr ? std::atoi(value) : otherwise;
        };
        watchEvery = static_cast<unsigned>(std::max(1, envTick("KZV_AI_WATCH_EVERY", 100)));
        watchFrom = static_cast<unsigned>(std::max(0, envTick("KZV_AI_WATCH_FROM", 0)));
        watchTo = static_cast<unsigned>(std::max(0, envTick("KZV_AI_WATCH_TO", 1 << 30)));
        watchWheels = std::getenv("KZV_AI_WHEELS") != nullptr;
    }

    // After each tick of the race.
    void Observe(const World &world, const RaceObject &race)
    {
        if (greenTick < 0 && world.startLightState == StartLightsGreen) {
            greenTick = static_cast<int>(race.tick);
        }
        const int n = std::min(static_cast<int>(cars.size()), static_cast<int>(race.slotCount));
        int standing = 0;
        for (int i = 0; i < n; ++i) {
            const CarObject *car = race.slots[i].car;
            const AiDriver *ai = race.slots[i].ai;
            if (car == nullptr || ai == nullptr) {
                continue;
            }
            AiRaceCarRecord &r = cars[i];
            // The race laps: up to the car's result. A car lapped by the
            // leader is classified at its next line, and every car then
            // drives on to its pit place.
            while (!r.classified && r.lapTicks.size() < car->lapsDone) {
                r.lapTicks.push_back(race.tick);
                r.lapTraffic.push_back(ai->trafficTicks);
            }
            if (car->resultRecorded != 0 && !r.classified) {
                r.classified = true;
                r.pitPlanAtFinish = ai->pitPlan;
            }
            if (trace && ai->mode != r.modeNow) {
                std::printf("%6u mode slot %2d %u -> %u node %4d speed %5.1f lat %6.2f plan %u\n", race.tick, i, r.modeNow,
                            ai->mode, ai->follower.node, car->speed, car->progress[1], ai->pitPlan);
            }
            r.modeNow = ai->mode;
            if ((watch >> i & 1u) != 0 && race.tick % watchEvery == 0 && race.tick >= watchFrom && race.tick <= watchTo) {
                std::printf("%6u watch slot %2d mode %u node %4d speed %5.1f max %5.1f cap %5.1f held %u blocked %u thr %.2f "
                            "brk %.2f gear %d req %d eng %.0f clutch %.2f heat %.2f running %u plan %u lat %.2f off %.2f "
                            "tgt %.2f steer %.2f at %.1f %.1f pitlane %d stage %u line %.2f road %.2f %.2f box %u fwd %.2f %.2f\n",
                            race.tick, i, ai->mode, ai->follower.node, car->speed,
                            ai->line.nodes ? ai->line.nodes[ai->follower.node].maxSpeed : 0.0f, ai->trafficSpeedCap,
                            ai->heldUp, ai->laneBlocked, ai->throttle, ai->brake, car->gear, car->requestedGear,
                            car->engine.speed, car->engine.clutchPedal, car->engine.clutchHeat, car->engine.running,
                            ai->pitPlan, car->progress[1], ai->lateral, ai->lateralTarget, ai->steer,
                            car->position.x / 65536.0, car->position.y / 65536.0, car->pitLaneState, ai->pitApproachStage,
                            ai->line.nodes ? ai->line.nodes[ai->follower.node].offset : 0.0f,
                            world.currentPath->nodes[ai->follower.node].leftEdge,
                            world.currentPath->nodes[ai->follower.node].rightEdge, ai->pitBox,
                            car->orientation[1], car->orientation[4]);
                // KZV_AI_NEAR: the cars within 10 m, ahead along and right
                // across the watched car's axes.
                if (std::getenv("KZV_AI_NEAR") != nullptr) {
                    for (int j = 0; j < n; ++j) {
                        const CarObject *o = race.slots[j].car;
                        if (j == i || o == nullptr) {
                            continue;
                        }
                        const float dx = (o->position.x - car->position.x) / 65536.0f;
                        const float dy = (o->position.y - car->position.y) / 65536.0f;
                        if (dx * dx + dy * dy > 100.0f) {
                            continue;
                        }
                        std::printf("      near %2d ahead %6.2f right %6.2f v %5.1f lat %6.2f\n", j,
                                    dx * car->orientation[1] + dy * car->orientation[4],
                                    dx * car->orientation[0] + dy * car->orientation[3], o->speed, o->progress[1]);
                    }
                }
                if (watchWheels) {
                    for (int w = 0; w < car->wheelCount; ++w) {
                        std::printf("   w%d c%u slip %.3f peak %.3f", w, car->wheels[w].inContact, car->wheels[w].slip,
                                    car->wheels[w].peakSlip);
                    }
                    std::printf(" yaw %.2f\n", car->UpwardComponent());
                }
            }
            if (trace && race.tick % 500 == 0) {
                std::printf("%6u slot %2d mode %u node %4d speed %5.1f lat %6.2f laps %u gear %d pit %d fuel %.2f\n",
                            race.tick, i, ai->mode, ai->follower.node, car->speed, car->progress[1], car->lapsDone,
                            car->gear, car->pitLaneState, car->fuel);
            }
            // The pit lane lies outside the circuit's limits.
            const bool inPits = ai->onPitLine != 0 || car->pitLaneState != 0;
            const float outside = !r.classified && !inPits ? AiRaceOutsideLimits(world, *car) : 0.0f;
            r.outsideNow = outside > 0.0f ? r.outsideNow + 1 : 0;
            r.outsideTotal += outside > 0.0f;
            r.outsideLongest = std::max(r.outsideLongest, r.outsideNow);
            if (!r.classified) {
                if (ai->mode == AiReversing && r.modeAtResult != AiReversing) {
                    ++r.recoveries;
                    r.lastReverse = static_cast<int>(race.tick);
                }
                // A reset: the car put down more than 3 m away within a
                // tick, standing. One after reversing out failed belongs to
                // the same recovery.
                const float jx = (static_cast<float>(car->position.x) - static_cast<float>(r.lastPosition[0])) / 65536.0f;
                const float jy = (static_cast<float>(car->position.y) - static_cast<float>(r.lastPosition[1])) / 65536.0f;
                const bool seen = r.lastPosition[0] != 0 || r.lastPosition[1] != 0;
                if (seen && jx * jx + jy * jy > 9.0f && car->speed < 1.0f &&
                    static_cast<int>(race.tick) - r.lastReverse > 3000) {
                    ++r.recoveries;
                    if (trace) {
                        std::printf("%6u reset slot %2d node %4d lat %6.2f moved %.1f m\n", race.tick, i,
                                    ai->follower.node, car->progress[1], std::sqrt(jx * jx + jy * jy));
                    }
                }
                r.modeAtResult = ai->mode;
                if (greenTick >= 0 && (ai->mode == AiStopped || ai->mode == AiPullingOff)) {
                    r.stoppedBeforeResult = true;
                }
            }
            r.lastPosition[0] = car->position.x;
            r.lastPosition[1] = car->position.y;
            if (car->speedZone != nullptr) {
                const float limit = static_cast<float>(RaceZoneSpeedLimit(car->speedZone) + 1) * 0.2777778f;
                if (car->speed - limit > r.pitLaneExcess) {
                    r.pitLaneExcess = car->speed - limit;
                    r.pitLaneExcessTick = static_cast<int>(race.tick);
                    if (trace) {
                        std::printf("%6u pit lane slot %2d mode %u speed %5.1f over the limit by %.2f m/s plan %u\n",
                                    race.tick, i, ai->mode, car->speed, car->speed - limit, ai->pitPlan);
                    }
                }
            }
            for (int p = 0; p < car->pointCount; ++p) {
                const CollisionPoint &point = car->points[p];
                if (point.contactKind == 1 && point.probe.otherBody != nullptr && point.probe.otherBody->GetType() == 1) {
                    if (static_cast<int>(race.tick) - r.lastContact > 50) {
                        ++r.contacts;
                        ++contacts;
                        if (trace) {
                            std::printf("%6u contact slot %2d node %4d speed %5.1f lat %6.2f target %6.2f held %u cap %5.1f "
                                        "brake %.2f mode %u\n",
                                        race.tick, i, ai->follower.node, car->speed, car->progress[1], ai->lateralTarget,
                                        ai->heldUp, ai->trafficSpeedCap, ai->brake, ai->mode);
                        }
                    }
                    r.lastContact = static_cast<int>(race.tick);
                    break;
                }
            }
            // The wheels against another car: the side loads on a wheel
            // pressed against a car bend its suspension and toe, which the
            // bodies' contact points do not show.
            for (int w = 0; w < car->wheelCount; ++w) {
                const CarWheel &wheel = car->wheels[w];
                const bool side = wheel.sideHit != 0 && wheel.sideProbe.probe.otherBody != nullptr &&
                                  wheel.sideProbe.probe.otherBody->GetType() == 1;
                const bool tyre = wheel.tyreHit != 0 && wheel.tyreProbe.probe.otherBody != nullptr &&
                                  wheel.tyreProbe.probe.otherBody->GetType() == 1;
                if (side || tyre) {
                    if (static_cast<int>(race.tick) - r.lastWheelContact > 50) {
                        ++r.wheelContacts;
                        ++wheelContacts;
                        if (trace) {
                            std::printf("%6u wheel contact slot %2d wheel %d node %4d speed %5.1f lat %6.2f target %6.2f "
                                        "held %u cap %5.1f mode %u\n",
                                        race.tick, i, w, ai->follower.node, car->speed, car->progress[1],
                                        ai->lateralTarget, ai->heldUp, ai->trafficSpeedCap, ai->mode);
                        }
                    }
                    r.lastWheelContact = static_cast<int>(race.tick);
                    break;
                }
            }
            // Stops in a pit box, up to the result (after it the car only
            // drives to its pit place).
            const bool held = car->pitWorkStep != 0;
            if (!r.classified) {
                if (held && !r.held) {
                    ++r.stops;
                }
                r.heldTicks += held;
                r.lowestFuel = std::min(r.lowestFuel, car->fuel);
            }
            r.held = held;
            if (greenTick >= 0 && static_cast<int>(race.tick) > greenTick + 500 && !r.classified && car->speed < 1.0f &&
                car->pitLaneState == 0) {
                ++standing;
            }
        }
        if (standing > worstStandstill) {
            worstStandstill = standing;
            worstStandstillTick = static_cast<int>(race.tick);
        }
    }

    bool AllClassified() const
    {
        return std::all_of(cars.begin(), cars.end(), [](const AiRaceCarRecord &r) { return r.classified; });
    }

    // Laps 2.. as seconds (the laps between the line crossings after the
    // first).
    static std::vector<float> LapSeconds(const AiRaceCarRecord &r)
    {
        std::vector<float> laps;
        for (size_t l = 1; l < r.lapTicks.size(); ++l) {
            laps.push_back(static_cast<float>(r.lapTicks[l] - r.lapTicks[l - 1]) / 100.0f);
        }
        return laps;
    }

    // For laps 2..: the seconds the driver was held up by a car ahead or
    // off its line for traffic; a clean lap has none.
    static std::vector<float> LapTrafficSeconds(const AiRaceCarRecord &r)
    {
        std::vector<float> seconds;
        for (size_t l = 1; l < r.lapTraffic.size(); ++l) {
            seconds.push_back(static_cast<float>(r.lapTraffic[l] - r.lapTraffic[l - 1]) / 100.0f);
        }
        return seconds;
    }

private:
    bool trace = false;
    uint32_t watch = 0;   // the slots whose drivers are traced (every second by default)
    unsigned watchEvery = 100;
    unsigned watchFrom = 0;
    unsigned watchTo = 1u << 30;
    bool watchWheels = false;
};
