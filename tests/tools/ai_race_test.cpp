// Computer drivers racing on the generated default site: the program's
// race object, session and race progress with the generated cars and
// knowledge files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "tests/tools/ai_race_fixture.h"

#include "race/race_links.h"
#include "race/race_packets.h"

namespace {

class AiRaceTest : public AiRaceFixture {};

}  // namespace

// Four cars leave the grid after the green and lap the Grand Prix circuit
// for a simulated minute and a half, on the road, none stopping.
TEST_F(AiRaceTest, FourCarsLapTheCircuitOnTheRoad)
{
    HostRuleFlags |= 128;
    FrameRandom = 1234;
    MakeAiRace({0, 1, 2, 3}, 4, 3);
    GameSession *session = EnterSession(nullptr, SessionNormal, 0);
    ASSERT_EQ(GameSessionPtr, session);
    RaceObject &race = *RaceObjectPtr;
    GameClock = InitTime;
    const bool verbose = std::getenv("KZV_AI_TRACE") != nullptr;
    std::vector<int> outsideTicks(4, 0);
    int greenTick = -1;
    for (int second = 0; second < 200 && GameSessionPtr != nullptr; ++second) {
        for (int t = 0; t < 100; ++t) {
            Run(1);
            if (greenTick < 0 && world->startLightState == StartLightsGreen) {
                greenTick = static_cast<int>(race.tick);
            }
            for (int i = 0; i < 4; ++i) {
                const CarObject *car = race.slots[i].car;
                if (car != nullptr && OutsideLimits(*car) > 0.0f) {
                    ++outsideTicks[i];
                }
            }
        }
        if (verbose) {
            for (int i = 0; i < 4; ++i) {
                const CarObject *car = race.slots[i].car;
                const AiDriver *ai = race.slots[i].ai;
                if (car == nullptr || ai == nullptr) {
                    continue;
                }
                std::printf("%3d car %d mode %u node %d speed %5.1f gear %d thr %5d brk %5d steer %5d lat %6.2f "
                            "out %5.2f laps %d | req %d up %d dn %d w3 %d w4 %d hold %d chk %d clutch %.2f eng %.0f run %u\n",
                            second, i, ai->mode, ai->follower.node, car->speed, car->gear, car->inputs[1],
                            car->inputs[2], car->inputs[0], car->progress[1], OutsideLimits(*car), car->lapsDone, car->requestedGear, car->upLatch,
                            car->downLatch, car->inputs[3], car->inputs[4], ai->shiftHold, car->stopCheckCount,
                            car->engine.clutchPedal, car->engine.speed, car->engine.running);
            }
        }
    }
    ASSERT_GT(greenTick, 0);
    if (verbose) {
        std::printf("nodes %d lapTime %.1f\n", world->currentPath->nodeCount, race.slots[0].ai->line.lapTime);
    }
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(testing::Message() << "slot " << i);
        const CarObject *car = race.slots[i].car;
        const AiDriver *ai = race.slots[i].ai;
        ASSERT_NE(car, nullptr);
        ASSERT_NE(ai, nullptr);
        EXPECT_GE(car->lapsDone, 1);
        EXPECT_NE(ai->mode, AiStopped);
        EXPECT_LT(outsideTicks[i], 100) << "ticks outside the outer limits";
    }
}

// The width a computer driver keeps clear reaches every generated car's
// wheels: the open-wheeled cars' bodies are half as wide as their track, and
// passes measured by the body put their wheels into the cars they passed.
TEST_F(AiRaceTest, ADriversHalfWidthReachesTheWheelsOfEveryCar)
{
    std::vector<int> all;
    for (int i = 0; i < CarModelCount; ++i) {
        all.push_back(i);
    }
    MakeAiRace(all, 4, 1);
    EnterSession(nullptr, SessionNormal, 0);
    RaceObject &race = *RaceObjectPtr;
    ASSERT_EQ(race.slotCount, CarModelCount);
    int wheelsWider = 0;
    for (int s = 0; s < race.slotCount; ++s) {
        SCOPED_TRACE(testing::Message() << CarTable[s].code);
        const CarObject *car = race.slots[s].car;
        ASSERT_NE(car, nullptr);
        const float half = AiCarHalfWidth(*car);
        EXPECT_GE(half, car->halfWidth);
        for (int w = 0; w < car->wheelCount; ++w) {
            const CarWheel &wheel = car->wheels[w];
            EXPECT_GE(half, std::fabs(wheel.restPosition[0]) + 0.5f * car->axles[wheel.axleIndex].tyreWidth - 1e-5f);
        }
        wheelsWider += half > car->halfWidth + 0.2f;
    }
    // The three formula cars, the two Sable racers and the buggy.
    EXPECT_EQ(wheelsWider, 6);
}

// A car put down standing in the gravel trap outside a hairpin (8.5 m off
// the road) sticks there forwards and backwards; with resets allowed the
// driver asks for one, the reset places it on the road, and it drives on.
// Facing across the road it reverses, is held fast backwards too and asks
// from the reversing; facing along the road reversing ends at once (the car
// already points along the line) and the driver asks when it is stuck again
// on the same spot.
class AiBeachedTest : public AiRaceTest, public ::testing::WithParamInterface<float> {};

TEST_P(AiBeachedTest, ACarBeachedInTheGravelIsPutBackOnTheRoadAndDrivesOn)
{
    const float turn = GetParam();
    HostRuleFlags |= 128;
    FrameRandom = 4321;
    MakeAiRace({17}, 4, 3, 1, 1);
    EnterSession(nullptr, SessionNormal, 0);
    GameClock = InitTime;
    RaceObject &race = *RaceObjectPtr;
    int greenTick = -1;
    for (int t = 0; t < 6000 && GameSessionPtr != nullptr; ++t) {
        Run(1);
        if (greenTick < 0 && world->startLightState == StartLightsGreen) {
            greenTick = static_cast<int>(race.tick);
        }
        if (greenTick >= 0 && static_cast<int>(race.tick) > greenTick + 300) {
            break;
        }
    }
    ASSERT_GE(greenTick, 0);
    CarObject &car = *race.slots[0].car;
    const AiDriver &ai = *race.slots[0].ai;
    const Path &path = *world->currentPath;
    const int node = 7;
    const PathNode &a = path.nodes[node];
    const PathNode &b = path.nodes[node + 1];
    ASSERT_LT(a.outerLeft, -14.5f);
    ASSERT_GT(a.leftEdge, -14.5f + 2.0f);
    const float d = -14.5f;
    car.position.x = a.position[0] + static_cast<int32_t>(std::lround(d * a.direction[1] * 65536.0f));
    car.position.y = a.position[1] - static_cast<int32_t>(std::lround(d * a.direction[0] * 65536.0f));
    car.position.z = a.position[2];
    const float dx = static_cast<float>(static_cast<int64_t>(b.position[0]) - a.position[0]);
    const float dy = static_cast<float>(static_cast<int64_t>(b.position[1]) - a.position[1]);
    car.Reset(std::atan2(-dx, dy) + turn, 1, 1);
    car.engine.StartAtIdle();
    GameSessionPtr->physics.Remove(&car);
    GameSessionPtr->physics.Add(&car);

    const uint32_t resetMark = car.lastPositionTick;
    int offRoad = 0;
    int backOnRoad = -1;
    for (int t = 0; t < 6000 && GameSessionPtr != nullptr && backOnRoad < 0; ++t) {
        Run(1);
        const PathNode &at = path.nodes[car.progressNode >= 0 ? car.progressNode : node];
        const bool onRoad = car.progress[1] > at.leftEdge && car.progress[1] < at.rightEdge;
        offRoad += onRoad ? 0 : 1;
        if (offRoad > 100 && onRoad && car.speed > 5.0f) {
            backOnRoad = t;
        }
    }
    EXPECT_GT(offRoad, 500) << "never held in the gravel";
    EXPECT_GE(backOnRoad, 0) << "still off the road at lateral " << car.progress[1];
    EXPECT_NE(car.lastPositionTick, resetMark) << "no reset";
    EXPECT_NE(ai.mode, AiStopped);
}

// Across the road into the barrier side of the trap; along the road.
INSTANTIATE_TEST_SUITE_P(Headings, AiBeachedTest, ::testing::Values(1.5f, 0.0f));

// A drive-through given by packet to a computer driver during a race is
// served on the next lap: the driver plans it at the lap's last split, drives
// through the pit lane without stopping, the penalty is cleared, and the car
// finishes the race.
TEST_F(AiRaceTest, ADriveThroughGivenByPacketIsServedThroughThePitLaneOnTheNextLap)
{
    HostRuleFlags |= 128;
    FrameRandom = 4321;
    MakeAiRace({16}, 4, 4);
    EnterSession(nullptr, SessionNormal, 0);
    GameClock = InitTime;
    RaceObject &race = *RaceObjectPtr;
    const uint8_t id = race.slots[0].info.playerId;
    int givenLap = -1;
    int servedLap = -1;
    int inLane = 0;      // ticks in the pit lane while the penalty stood
    int heldTicks = 0;   // ticks held in a pit box
    const int limit = 4 * 150 * 100;
    for (int t = 0; t < limit && GameSessionPtr != nullptr; ++t) {
        Run(1);
        const CarObject *car = race.slots[0].car;
        const AiDriver *ai = race.slots[0].ai;
        ASSERT_NE(car, nullptr);
        ASSERT_NE(ai, nullptr);
        ASSERT_NE(ai->mode, AiStopped) << "tick " << race.tick;
        if (givenLap < 0 && car->lapsDone == 1) {
            const uint8_t packet[4] = {MP_PENALTY, id, 1, 0};
            RaceQueuePacket(packet, 4);
            RaceFlushBatch();
            givenLap = 1;
        }
        if (givenLap >= 0 && servedLap < 0) {
            inLane += car->pitLaneState != 0 && car->penalty != 0;
            heldTicks += car->pitWorkStep != 0;
            if (car->penalty == 0 && inLane > 0) {
                servedLap = static_cast<int>(car->lapsDone);
            }
        }
        if (car->resultRecorded != 0) {
            break;
        }
    }
    const CarObject *car = race.slots[0].car;
    EXPECT_EQ(givenLap, 1);
    EXPECT_GT(inLane, 0);
    EXPECT_EQ(heldTicks, 0) << "a drive-through does not stop";
    EXPECT_EQ(servedLap, givenLap + 1) << "served on the next lap";
    EXPECT_EQ(car->penalty, 0);
    EXPECT_NE(car->resultRecorded, 0) << "the car finishes the race";
}

// A stop-go given by packet during a race is served on the next lap: the
// driver plans it at the lap's last split, stops in its pit box on the
// apron and stays there for the stop-go's time, the penalty is cleared, and
// the car rejoins and finishes.
TEST_F(AiRaceTest, AStopGoGivenByPacketIsServedInThePitBoxOnTheNextLap)
{
    HostRuleFlags |= 128;
    FrameRandom = 4321;
    MakeAiRace({16}, 4, 4);
    EnterSession(nullptr, SessionNormal, 0);
    GameClock = InitTime;
    RaceObject &race = *RaceObjectPtr;
    const uint8_t id = race.slots[0].info.playerId;
    int givenLap = -1;
    int servedLap = -1;
    int heldTicks = 0;   // ticks held in a pit box
    const int limit = 4 * 150 * 100;
    for (int t = 0; t < limit && GameSessionPtr != nullptr; ++t) {
        Run(1);
        const CarObject *car = race.slots[0].car;
        const AiDriver *ai = race.slots[0].ai;
        ASSERT_NE(car, nullptr);
        ASSERT_NE(ai, nullptr);
        ASSERT_NE(ai->mode, AiStopped) << "tick " << race.tick;
        if (givenLap < 0 && car->lapsDone == 1) {
            const uint8_t packet[4] = {MP_PENALTY, id, 3, 0};
            RaceQueuePacket(packet, 4);
            RaceFlushBatch();
            givenLap = 1;
        }
        if (givenLap >= 0 && servedLap < 0) {
            if (car->pitWorkStep != 0) {
                ++heldTicks;
                EXPECT_TRUE(car->InPitBox()) << "tick " << race.tick;
            }
            if (car->penalty == 0 && heldTicks > 0) {
                servedLap = static_cast<int>(car->lapsDone);
            }
        }
        if (car->resultRecorded != 0) {
            break;
        }
    }
    const CarObject *car = race.slots[0].car;
    EXPECT_EQ(givenLap, 1);
    EXPECT_GE(heldTicks, 1000) << "held in the box for the stop-go";
    EXPECT_LT(heldTicks, 1400);
    EXPECT_EQ(servedLap, givenLap + 1) << "served on the next lap";
    EXPECT_EQ(car->penalty, 0);
    EXPECT_EQ(car->pitLaneState, 0);
    EXPECT_NE(car->resultRecorded, 0) << "the car finishes the race";
}

// Computer drivers pit in a race: under the must-pit rule a car with a full
// tank comes in on the first lap and one started short of fuel comes in to
// refuel; each stops in its own pit box, is serviced and refuelled, rejoins
// the race and finishes it without running dry.
TEST_F(AiRaceTest, ComputerDriversStopInTheirPitBoxesAreServicedAndRejoin)
{
    HostRuleFlags |= 128 | 64;
    FrameRandom = 4321;
    MakeAiRace({16, 0}, 4, 3);
    EnterSession(nullptr, SessionNormal, 0);
    GameClock = InitTime;
    RaceObject &race = *RaceObjectPtr;
    ASSERT_EQ(race.slotCount, 2);
    // Both refuel 40 % of the tank at their stop, renew tyres worn 30 %
    // and are repaired, as a computer driver's strategy asks.
    for (int i = 0; i < 2; ++i) {
        race.slots[i].info.fuel[1] = 40;
        race.slots[i].info.fuel[2] = 100;
        race.slots[i].info.fuel[3] = 0;
    }
    struct StopRecord {
        int heldTicks = 0;
        int stops = 0;
        float fuelBefore = -1.0f;
        float fuelAfter = -1.0f;
        float lowestFuel = 1e9f;
        bool wasHeld = false;
        bool rejoined = false;   // out of the pit lane after the stop, before the finish
    } stops[2];
    bool shortened = false;
    const int limit = 3 * 150 * 100;
    for (int t = 0; t < limit && GameSessionPtr != nullptr; ++t) {
        Run(1);
        bool finished = true;
        for (int i = 0; i < 2; ++i) {
            CarObject *car = race.slots[i].car;
            const AiDriver *ai = race.slots[i].ai;
            ASSERT_NE(car, nullptr);
            ASSERT_NE(ai, nullptr);
            if (car->resultRecorded == 0) {
                ASSERT_NE(ai->mode, AiStopped) << "slot " << i << " tick " << race.tick << " lap " << car->lapsDone
                                               << " fuel " << car->fuel << " stops " << stops[i].stops;
                finished = false;
            }
            StopRecord &r = stops[i];
            // The second car leaves the grid with 1.6 laps of fuel.
            if (i == 1 && !shortened && race.tick > 0 && ai->line.fuelPerLap > 0.0f) {
                car->fuel = 1.6f * ai->line.fuelPerLap;
                shortened = true;
            }
            r.lowestFuel = std::min(r.lowestFuel, car->fuel);
            const bool held = car->pitWorkStep != 0;
            if (r.stops > 0 && !held && car->pitLaneState == 0 && car->resultRecorded == 0) {
                r.rejoined = true;
            }
            if (held && !r.wasHeld) {
                ++r.stops;
                r.fuelBefore = car->fuel;
                EXPECT_TRUE(car->InPitBox()) << "slot " << i;
            }
            if (!held && r.wasHeld) {
                r.fuelAfter = car->fuel;
            }
            r.heldTicks += held;
            r.wasHeld = held;
        }
        if (finished) {
            break;
        }
    }
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(testing::Message() << "slot " << i);
        const CarObject *car = race.slots[i].car;
        const StopRecord &r = stops[i];
        EXPECT_EQ(r.stops, 1);
        EXPECT_GT(r.heldTicks, 100);
        EXPECT_NE(car->pitted, 0);
        EXPECT_TRUE(r.rejoined);
        EXPECT_NEAR(r.fuelAfter, std::min(car->tankSize, r.fuelBefore + 0.4f * car->tankSize), 0.01f * car->tankSize)
            << "refuelled";
        ASSERT_GT(car->fuelLapCount, 0);
        EXPECT_LE(car->fuelLapTotal / static_cast<float>(car->fuelLapCount), race.slots[i].ai->line.fuelPerLap)
            << "within the knowledge file's fuel per lap";
        EXPECT_GT(r.lowestFuel, 0.0f) << "never ran dry";
        EXPECT_NE(car->resultRecorded, 0) << "finished";
        EXPECT_EQ(car->lapsDone, 3);
    }
}

namespace {

// What a car did in the milestone race.
struct CarRecord {
    std::vector<uint32_t> lapTicks;   // race tick at each completed lap
    int outsideNow = 0;               // ticks outside the outer limits in a row
    int outsideLongest = 0;
    int outsideTotal = 0;
    int recoveries = 0;               // stuck recoveries: reversing out, or a reset not after one
    int lastReverse = -100000;        // race tick of the last entry into reversing
    int32_t lastPosition[2] = {0, 0};
    int contacts = 0;                 // touches of another car (a new one after 0.5 s apart)
    int lastContact = -1000;          // race tick of the last touch
    bool classified = false;          // the car's result is recorded
    uint32_t lastMode = 0;
};

struct MilestoneResult {
    std::vector<CarRecord> cars;
    int worstStandstill = 0;   // most cars at once below 1 m/s outside the pit lane after the start
    int contacts = 0;
    uint32_t hash = 0;
    std::vector<uint16_t> laps;
    std::vector<uint32_t> times;
};

}  // namespace

// The AI race: one driver per generated car, level 4, five laps of the
// Grand Prix circuit with car resets allowed, the grid in pace order. Every
// car finishes its laps on the road at a steady pace, no pile-up, and the
// race repeats itself exactly. Not yet met: in the first lap's pack, cars
// braking at their grip limit into the hairpins run into cars held up
// ahead of them (a car hit spins off past the outer limits, or is damaged
// and pits for repair), and the faster cars lose 2..7 % on the laps in
// which they lap the tail; see docs/ai_driver.md. The test stays disabled
// until those are mended (run it with --gtest_also_run_disabled_tests).
TEST_F(AiRaceTest, DISABLED_TwentyDriversRaceFiveLapsInPaceOrder)
{
    // The sanitizer build runs one lap.
#if defined(__SANITIZE_ADDRESS__)
    const int laps = 1;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    const int laps = 1;
#else
    const int laps = 5;
#endif
#else
    const int laps = 5;
#endif
    SelectConfig(world, 1, 0);
    TrackConfig = 1;
    std::vector<std::pair<float, int>> pace;
    for (int car = 0; car < CarModelCount; ++car) {
        AiKnowledge k;
        char name[64];
        char code[4];
        ASSERT_EQ(MakeKnowledgeFileNameForCar(name, sizeof(name), code, CarTable[car].name), 1);
        ASSERT_EQ(k.Load(name, world->currentPath->nodeCount), 1) << name;
        pace.push_back({k.lapTime, car});
        k.Clear();
    }
    std::stable_sort(pace.begin(), pace.end());
    std::vector<int> order;
    for (const auto &p : pace) {
        order.push_back(p.second);
    }

    auto runRace = [&](MilestoneResult &out) {
        HostRuleFlags |= 128;
        FrameRandom = 777;
        MakeAiRace(order, 4, laps);
        EnterSession(nullptr, SessionNormal, 0);
        GameClock = InitTime;
        RaceObject &race = *RaceObjectPtr;
        const int n = static_cast<int>(order.size());
        out.cars.assign(n, CarRecord{});
        int greenTick = -1;
        const bool traceRace = std::getenv("KZV_AI_TRACE") != nullptr;
        const int limit = (laps * 130 + 40) * 100;
        for (int t = 0; t < limit && GameSessionPtr != nullptr; ++t) {
            Run(1);
            if (greenTick < 0 && world->startLightState == StartLightsGreen) {
                greenTick = static_cast<int>(race.tick);
            }
            int standing = 0;
            bool allDone = true;
            for (int i = 0; i < n; ++i) {
                const CarObject *car = race.slots[i].car;
                const AiDriver *ai = race.slots[i].ai;
                if (car == nullptr || ai == nullptr) {
                    continue;
                }
                CarRecord &r = out.cars[i];
                // The race laps: up to the car's result. A car lapped by the
                // leader is classified at its next line, and every car then
                // drives on to its pit place.
                while (!r.classified && r.lapTicks.size() < car->lapsDone) {
                    r.lapTicks.push_back(race.tick);
                }
                if (car->resultRecorded != 0) {
                    r.classified = true;
                }
                allDone = allDone && r.classified;
                if (traceRace && race.tick % 500 == 0) {
                    std::printf("%6u slot %2d %s mode %u node %4d speed %5.1f lat %6.2f laps %u gear %d pit %d\n",
                                race.tick, i, CarTable[order[i]].code, ai->mode, ai->follower.node, car->speed,
                                car->progress[1], car->lapsDone, car->gear, car->pitLaneState);
                }
                // The pit lane lies outside the circuit's limits.
                const bool inPits = ai->onPitLine != 0 || car->pitLaneState != 0;
                const float outside = !r.classified && !inPits ? OutsideLimits(*car) : 0.0f;
                r.outsideNow = outside > 0.0f ? r.outsideNow + 1 : 0;
                r.outsideTotal += outside > 0.0f;
                r.outsideLongest = std::max(r.outsideLongest, r.outsideNow);
                // A classified car ends stopped at its pit place.
                if (!r.classified) {
                    if (ai->mode == AiReversing && r.lastMode != AiReversing) {
                        ++r.recoveries;
                        r.lastReverse = static_cast<int>(race.tick);
                    }
                    // A reset: the car put down more than 3 m away within a
                    // tick, standing. One after reversing out failed belongs
                    // to the same recovery.
                    const float jx = (static_cast<float>(car->position.x) - static_cast<float>(r.lastPosition[0])) / 65536.0f;
                    const float jy = (static_cast<float>(car->position.y) - static_cast<float>(r.lastPosition[1])) / 65536.0f;
                    const bool seen = r.lastPosition[0] != 0 || r.lastPosition[1] != 0;
                    if (seen && jx * jx + jy * jy > 9.0f && car->speed < 1.0f &&
                        static_cast<int>(race.tick) - r.lastReverse > 3000) {
                        ++r.recoveries;
                    }
                    r.lastMode = ai->mode;
                }
                r.lastPosition[0] = car->position.x;
                r.lastPosition[1] = car->position.y;
                for (int p = 0; p < car->pointCount; ++p) {
                    const CollisionPoint &point = car->points[p];
                    if (point.contactKind == 1 && point.probe.otherBody != nullptr &&
                        point.probe.otherBody->GetType() == 1) {
                        if (static_cast<int>(race.tick) - r.lastContact > 50) {
                            ++r.contacts;
                            ++out.contacts;
                        }
                        r.lastContact = static_cast<int>(race.tick);
                        break;
                    }
                }
                if (greenTick >= 0 && static_cast<int>(race.tick) > greenTick + 500 && !r.classified &&
                    car->speed < 1.0f && car->pitLaneState == 0) {
                    ++standing;
                }
            }
            out.worstStandstill = std::max(out.worstStandstill, standing);
            if (allDone && greenTick >= 0) {
                break;
            }
        }
        out.hash = race.StateHash();
        for (int i = 0; i < n; ++i) {
            const CarObject *car = race.slots[i].car;
            out.laps.push_back(car != nullptr ? car->lapsDone : 0);
            out.times.push_back(car != nullptr ? car->raceTime : 0);
        }
        GameSession *session = GameSessionPtr;
        if (session != nullptr) {
            LeaveSession(*session);
            delete session;
        }
        DeleteRaceObject();
    };

    MilestoneResult first;
    runRace(first);
    const int n = static_cast<int>(order.size());
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(testing::Message() << "slot " << i << " car " << CarTable[order[i]].code);
        const CarRecord &r = first.cars[i];
        EXPECT_TRUE(r.classified);
        // The slowest cars, up to a third slower than the fastest, are
        // lapped once.
        EXPECT_GE(static_cast<int>(r.lapTicks.size()), laps - 1);
        EXPECT_NE(r.lastMode, AiStopped);
        EXPECT_NE(r.lastMode, AiPullingOff);
        EXPECT_LE(r.outsideLongest, 100) << "ticks in a row outside the outer limits";
        EXPECT_LE(r.outsideTotal, 500) << "ticks outside the outer limits";
        EXPECT_LE(r.recoveries, 1);
        std::printf("%s lap time %.1f s, laps", CarTable[order[i]].code, pace[i].first);
        for (size_t l = 1; l < r.lapTicks.size(); ++l) {
            std::printf(" %.2f", (r.lapTicks[l] - r.lapTicks[l - 1]) / 100.0);
        }
        std::printf(" | outside %d ticks (longest %d), recoveries %d, contacts %d\n", r.outsideTotal,
                    r.outsideLongest, r.recoveries, r.contacts);
        // Laps 2..5 (the laps between the line crossings after the first).
        if (laps >= 3 && r.lapTicks.size() >= 3) {
            float lo = 1e9f;
            float hi = 0.0f;
            for (size_t l = 1; l < r.lapTicks.size(); ++l) {
                const float lap = (r.lapTicks[l] - r.lapTicks[l - 1]) / 100.0f;
                lo = std::min(lo, lap);
                hi = std::max(hi, lap);
            }
            EXPECT_LE(hi, lo * 1.03f) << "laps vary";
            EXPECT_LE(hi, pace[i].first * 1.15f) << "slower than the knowledge's lap time";
            EXPECT_GE(lo, pace[i].first * 0.85f);
        }
    }
    EXPECT_LT(first.worstStandstill, 3) << "cars standing at once";
    std::printf("car-to-car contacts: %d\n", first.contacts);

    // The same race again.
    MilestoneResult second;
    runRace(second);
    EXPECT_EQ(first.hash, second.hash);
    EXPECT_EQ(first.laps, second.laps);
    EXPECT_EQ(first.times, second.times);
}

