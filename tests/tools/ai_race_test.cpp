// Computer drivers racing on the generated default site: the program's
// race object, session and race progress with the generated cars and
// knowledge files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "tests/tools/ai_race_fixture.h"

#include "race/race_links.h"
#include "race/race_packets.h"

namespace {

class AiRaceTest : public AiRaceFixture {
protected:
    // The gravel trap outside the hairpin of node 7 of the reversed Grand
    // Prix circuit: a car put down standing in it, 8.5 m off the road, is
    // held fast forwards and backwards.
    static constexpr int BeachedNode = 7;

    // Puts `car` down standing in that trap, its engine at idle, turned
    // `turn` (rad) from the road's direction.
    static void PutInTheGravel(CarObject &car, float turn)
    {
        const Path &path = *world->currentPath;
        const PathNode &a = path.nodes[BeachedNode];
        const PathNode &b = path.nodes[BeachedNode + 1];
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
    }
};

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
    const int node = BeachedNode;
    PutInTheGravel(car, turn);
    ASSERT_FALSE(HasFatalFailure());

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

// Under the must-pit rule every computer driver makes its stop, on the
// Grand Prix circuit and on the same circuit reversed (whose pit lane is
// the forward one's, run the other way), over two and three laps: each
// stops once in its box, the stop counts, and no result is disqualified.
// Before, a reversed circuit left the drivers without a pit lane, none
// came in, and every result was disqualified for the missed stop.
class AiRaceMustPitTest : public AiRaceTest, public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(AiRaceMustPitTest, EveryComputerDriverMakesItsCompulsoryStop)
{
    const auto [reversed, laps] = GetParam();
    const std::vector<int> cars = {0, 1, 2};
    HostRuleFlags |= RuleMustPit | RuleCarReset;
    FrameRandom = 222;
    MakeAiRace(cars, 4, laps, 1, reversed, 1);
    EnterSession(nullptr, SessionNormal, 0);
    GameClock = InitTime;
    RaceObject &race = *RaceObjectPtr;
    ASSERT_EQ(world->reversed, reversed);
    const int n = static_cast<int>(cars.size());
    std::vector<int> held(n, 0);
    std::vector<bool> wasHeld(n, false);
    for (int t = 0; t < (laps * 150 + 60) * 100 && GameSessionPtr != nullptr && !ResultsAllFinal(race); ++t) {
        Run(1);
        ASSERT_EQ(race.slotCount, n) << "a car taken out";
        for (int i = 0; i < n; ++i) {
            const CarObject &car = *race.slots[i].car;
            const bool now = car.pitWorkStep != 0;
            if (now && !wasHeld[i]) {
                ++held[i];
                EXPECT_TRUE(car.InPitBox()) << "slot " << i;
            }
            wasHeld[i] = now;
        }
    }
    ASSERT_TRUE(ResultsAllFinal(race));
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(testing::Message() << "slot " << i << " car " << CarTable[cars[i]].code);
        const CarObject &car = *race.slots[i].car;
        EXPECT_NE(race.slots[i].ai->hasPitLine, 0) << "no pit lane to drive";
        EXPECT_EQ(held[i], 1) << "stops in the pit box";
        EXPECT_EQ(car.pitStopCount, 1);
        EXPECT_EQ(car.lapsDone, laps);
    }
    for (int r = 0; r < race.resultCount; ++r) {
        EXPECT_EQ(race.results[r].flags & ResultDisqualified, 0) << "result " << r;
        EXPECT_EQ(race.results[r].pitStops, 1) << "result " << r;
    }
    LeaveRace();
}

// {reversed, laps}
INSTANTIATE_TEST_SUITE_P(Circuits, AiRaceMustPitTest,
                         ::testing::Values(std::make_pair(0, 2), std::make_pair(1, 2), std::make_pair(1, 3)));

namespace {

// The end of a race of twenty drivers: its state hash and each slot's laps
// and race time.
struct TwentyCarRaceEnd {
    uint32_t hash = 0;
    std::vector<uint16_t> laps;
    std::vector<uint32_t> times;
    bool operator==(const TwentyCarRaceEnd &) const = default;
};

TwentyCarRaceEnd EndTwentyCarRace()
{
    TwentyCarRaceEnd end;
    RaceObject &race = *RaceObjectPtr;
    end.hash = race.StateHash();
    for (int i = 0; i < race.slotCount; ++i) {
        const CarObject *car = race.slots[i].car;
        end.laps.push_back(car != nullptr ? car->lapsDone : 0);
        end.times.push_back(car != nullptr ? car->raceTime : 0);
    }
    return end;
}

// The twenty-car races start from FrameRandom 777. KZV_AI_SEED sets another
// value and KZV_AI_ONCE leaves out the repeat run: the races are chaotic
// (one contact reshuffles the field), so a change of the driving rules is
// judged on several seeds, each run once.
uint32_t TwentyCarRaceSeed()
{
    const char *seed = std::getenv("KZV_AI_SEED");
    return seed != nullptr ? static_cast<uint32_t>(std::strtoul(seed, nullptr, 10)) : 777u;
}

bool TwentyCarRaceRepeated()
{
    return std::getenv("KZV_AI_ONCE") == nullptr;
}

// The checks both twenty-car races share: every car classified, on the
// road, without a pile-up or more than one stuck recovery.
void CheckRaceOnTheRoad(const AiRaceMonitor &monitor, const std::vector<std::pair<float, int>> &grid, int laps)
{
    for (size_t i = 0; i < grid.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "slot " << i << " car " << CarTable[grid[i].second].code);
        const AiRaceCarRecord &r = monitor.cars[i];
        EXPECT_TRUE(r.classified);
        // The slowest cars, up to a third slower than the fastest, are
        // lapped once.
        EXPECT_GE(static_cast<int>(r.lapTicks.size()), laps - 1);
        EXPECT_FALSE(r.stoppedBeforeResult) << "stopped before its result";
        EXPECT_LE(r.outsideLongest, 100) << "ticks in a row outside the outer limits";
        EXPECT_LE(r.outsideTotal, 500) << "ticks outside the outer limits";
        EXPECT_LE(r.recoveries, 1);
        // Pit-lane speeding costs a computer driver a penalty.
        EXPECT_EQ(r.pitLaneExcessTick, -1) << "over the pit lane's limit by " << r.pitLaneExcess * 3.6f
                                            << " km/h at tick " << r.pitLaneExcessTick;
        const std::vector<float> lapSeconds = AiRaceMonitor::LapSeconds(r);
        std::printf("%s lap time %.1f s, laps", CarTable[grid[i].second].code, grid[i].first);
        for (float lap : lapSeconds) {
            std::printf(" %.2f", lap);
        }
        std::printf(" | outside %d ticks (longest %d), recoveries %d, contacts %d (wheels %d), stops %d, pit lane "
                    "over its limit by %.1f km/h\n",
                    r.outsideTotal, r.outsideLongest, r.recoveries, r.contacts, r.wheelContacts, r.stops,
                    r.pitLaneExcess * 3.6f);
    }
    EXPECT_LT(monitor.worstStandstill, 3) << "cars standing at once (tick " << monitor.worstStandstillTick << ")";
    std::printf("car-to-car contacts: %d, wheel-to-car touches: %d\n", monitor.contacts, monitor.wheelContacts);
}

}  // namespace

// The AI race: one driver per generated car, level 4, five laps of the
// Grand Prix circuit with car resets allowed, the grid in pace order. Every
// car finishes its laps on the road, no pile-up, few contacts, and the race
// repeats itself exactly. The laps are judged against each car's own lap
// alone on the same circuit: a clean lap (the driver at no tick held up by a
// car ahead nor off its line for traffic) within 3 % of it, every lap within
// 12 % (the fast cars meet lapped cars in every lap and, where the road
// leaves no room to pass, follow them), and the field as a whole, laps 2..
// of every car together, within 3 % of the same laps alone: a traffic jam
// shows there. Clean laps are few (cars of nearly equal pace run nose to
// tail and the fast ones lap the slow ones, so nearly every lap has a tick
// of traffic) and are counted and printed; see docs/ai_driver.md.
TEST_F(AiRaceTest, TwentyDriversRaceFiveLapsInPaceOrder)
{
    const int laps = 5;
    SelectConfig(world, 1, 0);
    TrackConfig = 1;
    const std::vector<std::pair<float, int>> pace = PaceOrder();
    std::vector<int> order;
    for (const auto &p : pace) {
        order.push_back(p.second);
    }
    const int n = static_cast<int>(order.size());

    // Each car's lap alone: the mean of its laps 2 and 3 as the only driver.
    std::vector<float> solo(n, 0.0f);
    for (int i = 0; i < n; ++i) {
        const AloneRun run = RunAlone(order[i], 1, 0, 3);
        ASSERT_GE(run.lapTicks.size(), 3u) << CarTable[order[i]].code << " alone";
        solo[i] = static_cast<float>(run.lapTicks[2] - run.lapTicks[0]) / 200.0f;
    }
    SelectConfig(world, 1, 0);
    TrackConfig = 1;

    auto runRace = [&](AiRaceMonitor &monitor) {
        HostRuleFlags |= 128;
        FrameRandom = TwentyCarRaceSeed();
        MakeAiRace(order, 4, laps);
        EnterSession(nullptr, SessionNormal, 0);
        GameClock = InitTime;
        RunWatched(monitor, (laps * 130 + 40) * 100);
        const TwentyCarRaceEnd end = EndTwentyCarRace();
        LeaveRace();
        return end;
    };

    AiRaceMonitor first;
    const TwentyCarRaceEnd firstEnd = runRace(first);
    CheckRaceOnTheRoad(first, pace, laps);
    EXPECT_LE(first.contacts, 15) << "car-to-car contacts";
    int cleanLaps = 0;
    int judgedLaps = 0;
    // The judged laps of the whole field, in the race and alone.
    double fieldRace = 0.0;
    double fieldAlone = 0.0;
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(testing::Message() << "slot " << i << " car " << CarTable[order[i]].code);
        const AiRaceCarRecord &r = first.cars[i];
        EXPECT_NE(r.modeAtResult, AiReversing) << "reversing at its result";
        const std::vector<float> lapSeconds = AiRaceMonitor::LapSeconds(r);
        const std::vector<float> traffic = AiRaceMonitor::LapTrafficSeconds(r);
        if (lapSeconds.empty()) {
            continue;
        }
        // Per car: its lap alone, each lap 2.. ("c" clean, or "t" and the
        // seconds in traffic) and the clean laps' largest difference from
        // the lap alone.
        std::printf("%s alone %.2f s, laps", CarTable[order[i]].code, solo[i]);
        int carClean = 0;
        float cleanSpread = 0.0f;
        for (size_t l = 0; l < lapSeconds.size(); ++l) {
            const float off = lapSeconds[l] / solo[i] - 1.0f;
            const bool clean = traffic[l] == 0.0f;
            if (clean) {
                std::printf(" %.2f c", lapSeconds[l]);
            } else {
                std::printf(" %.2f t%.1f", lapSeconds[l], traffic[l]);
            }
            ++judgedLaps;
            fieldRace += lapSeconds[l];
            fieldAlone += solo[i];
            EXPECT_LE(std::fabs(off), 0.12f) << "lap " << l + 2 << ": " << lapSeconds[l] << " s against " << solo[i]
                                             << " s alone";
            if (clean) {
                ++carClean;
                cleanSpread = std::max(cleanSpread, std::fabs(off));
                EXPECT_LE(std::fabs(off), 0.03f) << "clean lap " << l + 2 << ": " << lapSeconds[l] << " s against "
                                                 << solo[i] << " s alone";
            }
        }
        cleanLaps += carClean;
        std::printf(" | clean %d of %zu, within %.1f %% of the lap alone\n", carClean, lapSeconds.size(),
                    100.0f * cleanSpread);
    }
    const double fieldOff = judgedLaps > 0 ? fieldRace / fieldAlone - 1.0 : 0.0;
    std::printf("clean laps: %d of %d; the field's laps %.2f %% off its laps alone\n", cleanLaps, judgedLaps,
                100.0 * fieldOff);
    EXPECT_LE(fieldOff, 0.03) << "the field's laps against its laps alone: a traffic jam";

    // The same race again.
    if (TwentyCarRaceRepeated()) {
        AiRaceMonitor second;
        EXPECT_EQ(runRace(second), firstEnd);
    }
}

// The AI race with passing and pit stops: the same twenty drivers, the grid
// in reverse pace order (slowest in front), every car to stop once (host
// rule 64) and fuelled for two stints by its driver's lap-fuel estimate.
// Every driver stops once in its pit box and rejoins, the faster cars get
// by, every car finishes classified, then drives to its own pit place and
// stops there; no car uses more fuel a lap than its knowledge file says,
// and the race repeats itself exactly (see docs/ai_traffic_pit.md).
TEST_F(AiRaceTest, TwentyDriversFromAReversedGridPassStopOnceAndPark)
{
    const int laps = 5;
    SelectConfig(world, 1, 0);
    TrackConfig = 1;
    std::vector<std::pair<float, int>> grid = PaceOrder();
    std::reverse(grid.begin(), grid.end());
    std::vector<int> order;
    for (const auto &p : grid) {
        order.push_back(p.second);
    }

    auto runRace = [&](AiRaceMonitor &monitor, bool print) {
        HostRuleFlags |= 128 | 64;
        FrameRandom = TwentyCarRaceSeed();
        MakeAiRace(order, 4, laps, 1, 0, 1);
        if (print) {
            for (size_t i = 0; i < order.size(); ++i) {
                std::printf("%s lap fuel estimate %u%%\n", CarTable[order[i]].code, RaceObjectPtr->slots[i].info.fuel[0]);
            }
        }
        EnterSession(nullptr, SessionNormal, 0);
        GameClock = InitTime;
        // After the last result: the drive into the pit lane to the pit
        // places. A car whose race ends in the pit lane past its place
        // drives one more lap to it, at the careful pace.
        RunWatched(monitor, (laps * 140 + 100) * 100, 240 * 100);
        return EndTwentyCarRace();
    };

    AiRaceMonitor first;
    const TwentyCarRaceEnd firstEnd = runRace(first, true);
    const RaceObject &race = *RaceObjectPtr;
    const int n = static_cast<int>(order.size());
    ASSERT_EQ(race.slotCount, n);
    CheckRaceOnTheRoad(first, grid, laps);

    // The finishing order, by player id.
    std::vector<int> position(n, n);
    for (int r = 0; r < race.resultCount; ++r) {
        for (int i = 0; i < n; ++i) {
            if (race.slots[i].info.playerId == race.results[r].playerId) {
                position[i] = r;
                EXPECT_EQ(race.results[r].flags & ResultDisqualified, 0) << CarTable[order[i]].code;
            }
        }
    }
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(testing::Message() << "slot " << i << " car " << CarTable[order[i]].code);
        const AiRaceCarRecord &r = first.cars[i];
        const CarObject &car = *race.slots[i].car;
        const AiDriver &ai = *race.slots[i].ai;
        // One stop, in its box, serviced and refuelled.
        EXPECT_EQ(r.stops, 1);
        EXPECT_GT(r.heldTicks, 100);
        // Counted as the race's stop (a stop on the first lap, before a lap
        // was timed, sets no pitted flag but is the stop the rule asks for).
        EXPECT_EQ(car.pitStopCount, 1);
        EXPECT_GT(r.lowestFuel, 0.0f) << "ran dry";
        ASSERT_GT(car.fuelLapCount, 0u);
        const float perLap = car.fuelLapTotal / static_cast<float>(car.fuelLapCount);
        EXPECT_LE(perLap, ai.line.fuelPerLap) << "more fuel a lap than the knowledge file's";
        // Past the car that started directly ahead when 5 % faster.
        if (i > 0 && grid[i].first <= 0.95f * grid[i - 1].first) {
            EXPECT_LT(position[i], position[i - 1]) << "not past " << CarTable[order[i - 1]].code;
        }
        // Parked at its own pit place.
        int32_t place[3] = {};
        float heading = 0.0f;
        GetPitStartPosition(world, place, heading, race.slots[i].info.gridIndex, nullptr, 1, nullptr);
        const float dx = static_cast<float>(static_cast<int64_t>(car.position.x) - place[0]) / 65536.0f;
        const float dy = static_cast<float>(static_cast<int64_t>(car.position.y) - place[1]) / 65536.0f;
        EXPECT_EQ(ai.pitPlan, 4);
        EXPECT_EQ(ai.mode, AiStopped);
        EXPECT_LT(std::sqrt(dx * dx + dy * dy), 5.0f) << "away from its pit place";
        EXPECT_LT(car.speed, 0.5f);
        std::printf("%s finished %d (from %d), fuel a lap %.2f of %.2f, parked %.1f m from its place\n",
                    CarTable[order[i]].code, position[i] + 1, i + 1, perLap, ai.line.fuelPerLap,
                    std::sqrt(dx * dx + dy * dy));
    }
    LeaveRace();

    // The same race again.
    if (TwentyCarRaceRepeated()) {
        AiRaceMonitor second;
        EXPECT_EQ(runRace(second, false), firstEnd);
        LeaveRace();
    }
}

// Five drivers on the reversed Grand Prix circuit, two laps, car resets
// off. Three seconds after the green the MGT (slot 4) is put down in the
// gravel trap outside node 7, where the trap holds it fast forwards and
// backwards. Having reversed out once and driven on once, it
// gives up there (stopped, ignition off) instead of trying both ways in
// turn for the rest of the race. Every other car reaches the flag. Once the
// results wait for it, the race (hosted by this program) takes the car out
// as not finished, and the results become final: before, they waited for
// good, and an offline race has no end vote to end it.
TEST_F(AiRaceTest, BeachedInTheGravelWithoutResetsTheDriverGivesUp)
{
    const std::vector<int> cars = {0, 1, 2, 3, 4};
    const size_t beached = 4;
    HostRuleFlags &= ~(RuleMustPit | RuleCarReset);
    FrameRandom = 222;
    MakeAiRace(cars, 4, 2, 1, 1, 1);
    EnterSession(nullptr, SessionNormal, 0);
    GameClock = InitTime;
    RaceObject &race = *RaceObjectPtr;
    AiRaceMonitor monitor;
    monitor.Begin(race.slotCount);
    std::vector<uint8_t> ids;
    for (size_t i = 0; i < cars.size(); ++i) {
        ids.push_back(race.slots[i].info.playerId);
    }
    // A car that gave up, as it stood a while later (before anything could
    // take it out).
    struct GaveUp {
        size_t index;
        int tick;
        uint32_t mode;
        int recoveries;
        float speed;
        float offRoad;
        uint32_t engineRunning;
        int node;
    };
    std::vector<GaveUp> gaveUp;
    std::vector<int> stoppedAt(cars.size(), -1);
    const auto inRace = [&](size_t i) {
        int index = -1;
        return race.SlotByPlayerId(ids[i], &index) != nullptr;
    };
    int greenTick = -1;
    // The put-down itself counts as a reset with the monitor.
    int recoveriesAtPut = -1;
    for (int t = 0; t < 300 * 100 && GameSessionPtr != nullptr; ++t) {
        Run(1);
        if (greenTick < 0 && world->startLightState == StartLightsGreen) {
            greenTick = static_cast<int>(race.tick);
        }
        if (greenTick >= 0 && static_cast<int>(race.tick) == greenTick + 300) {
            PutInTheGravel(*race.slots[beached].car, 1.5f);
            ASSERT_FALSE(HasFatalFailure());
        }
        // The slots keep their places until a car is taken out.
        if (race.slotCount == static_cast<int32_t>(cars.size())) {
            monitor.Observe(*world, race);
            if (greenTick >= 0 && static_cast<int>(race.tick) == greenTick + 300) {
                recoveriesAtPut = monitor.cars[beached].recoveries;
            }
            for (size_t i = 0; i < cars.size(); ++i) {
                const AiDriver &ai = *race.slots[i].ai;
                const CarObject &car = *race.slots[i].car;
                if (ai.mode == AiStopped && car.lapsDone < 2 && stoppedAt[i] < 0) {
                    stoppedAt[i] = static_cast<int>(race.tick);
                }
                if (stoppedAt[i] >= 0 && race.tick == static_cast<uint32_t>(stoppedAt[i]) + 500u) {
                    const PathNode &at = world->currentPath->nodes[car.progressNode >= 0 ? car.progressNode : 0];
                    const float offRoad = std::max(at.leftEdge - car.progress[1], car.progress[1] - at.rightEdge);
                    const int recoveries = monitor.cars[i].recoveries - (i == beached ? recoveriesAtPut : 0);
                    gaveUp.push_back(
                        {i, stoppedAt[i], ai.mode, recoveries, car.speed, offRoad, car.engine.running, car.progressNode});
                }
            }
        }
        if (ResultsAllFinal(race)) {
            break;
        }
    }
    ASSERT_GE(recoveriesAtPut, 0);
    ASSERT_EQ(gaveUp.size(), 1u) << "no car, or more than the beached one, gave up";
    EXPECT_EQ(gaveUp[0].index, beached);
    EXPECT_EQ(gaveUp[0].node, BeachedNode);
    for (const GaveUp &g : gaveUp) {
        SCOPED_TRACE(testing::Message() << "slot " << g.index << " car " << CarTable[cars[g.index]].code);
        std::printf("%s beached at node %d, %.1f m off the road, gave up at tick %d\n", CarTable[cars[g.index]].code,
                    g.node, g.offRoad, g.tick);
        EXPECT_EQ(g.mode, AiStopped) << "still trying to get out";
        EXPECT_LE(g.recoveries, 1) << "reversed out again and again";
        EXPECT_LT(g.speed, 0.1f);
        EXPECT_GT(g.offRoad, 0.0f) << "gave up on the road";
        EXPECT_EQ(g.engineRunning, 0u);
        EXPECT_FALSE(inRace(g.index)) << "still in the race, the results waiting for it";
    }
    // Every other car finished, and the results are final.
    EXPECT_EQ(race.resultsPending, 0);
    EXPECT_EQ(race.resultCount, static_cast<uint8_t>(cars.size() - gaveUp.size()));
    for (int r = 0; r < race.resultCount; ++r) {
        EXPECT_NE(race.results[r].flags & ResultFinal, 0) << "result " << r;
    }
    for (size_t i = 0; i < cars.size(); ++i) {
        if (std::none_of(gaveUp.begin(), gaveUp.end(), [&](const GaveUp &g) { return g.index == i; })) {
            EXPECT_TRUE(inRace(i)) << "slot " << i << " taken out";
        }
    }
    LeaveRace();
}

// A car spun round at racing speed rolls on backwards along the road. The
// driver steers by its travel and holds its forward gear: the throttle
// slows the car, and once it moves forward the heading error turns it
// round. Within 15 s of the spin it drives the right way round again, on
// the road, without stopping or pulling off (measured: 2 to 12.5 s). Cars
// and moments of the spin on the Grand Prix: {car, ticks after the green}.
class AiSpunRoundTest : public AiRaceTest, public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(AiSpunRoundTest, ACarSpunRoundIsTurnedBackTheRightWay)
{
    const auto [carIndex, spinAt] = GetParam();
    HostRuleFlags |= 128;
    FrameRandom = 4321;
    MakeAiRace({carIndex}, 4, 3);
    EnterSession(nullptr, SessionNormal, 0);
    GameClock = InitTime;
    RaceObject &race = *RaceObjectPtr;
    int greenTick = -1;
    for (int t = 0; t < 20000 && GameSessionPtr != nullptr; ++t) {
        Run(1);
        if (greenTick < 0 && world->startLightState == StartLightsGreen) {
            greenTick = static_cast<int>(race.tick);
        }
        if (greenTick >= 0 && static_cast<int>(race.tick) >= greenTick + spinAt) {
            break;
        }
    }
    ASSERT_GE(greenTick, 0);
    CarObject &car = *race.slots[0].car;
    const AiDriver &ai = *race.slots[0].ai;
    const float spinSpeed = car.speed;
    const int spinNode = car.progressNode;
    ASSERT_GT(spinSpeed, 10.0f);
    // Half a turn about the vertical, the car's travel kept.
    for (int i = 0; i < 6; ++i) {
        car.orientation[i] = -car.orientation[i];
        car.predictedOrientation[i] = -car.predictedOrientation[i];
    }
    const Path &path = *world->currentPath;
    // Along the path at the car's node: its forward axis and its travel.
    const auto along = [&](float *facing, float *travel) {
        const PathNode &node = path.nodes[car.progressNode >= 0 ? car.progressNode : 0];
        *facing = car.orientation[1] * node.direction[0] + car.orientation[4] * node.direction[1];
        *travel = car.velocity[0] * node.direction[0] + car.velocity[1] * node.direction[1];
    };
    float facing = 0.0f;
    float travel = 0.0f;
    Run(1);
    along(&facing, &travel);
    ASSERT_LT(facing, -0.8f) << "not turned round";
    ASSERT_GT(travel, 10.0f) << "not rolling on backwards";
    int rightWay = -1;
    int outside = 0;
    for (int t = 1; t <= 1500 && rightWay < 0; ++t) {
        Run(1);
        along(&facing, &travel);
        outside += OutsideLimits(car) > 0.0f;
        EXPECT_TRUE(ai.mode == AiRacing || ai.mode == AiReversing) << "mode " << ai.mode << " at " << t;
        if (facing > 0.8f && travel > 5.0f) {
            rightWay = t;
        }
    }
    std::printf("%s spun at %.1f m/s, node %d: the right way round after %.2f s\n", CarTable[carIndex].code,
                spinSpeed, spinNode, rightWay / 100.0f);
    EXPECT_GE(rightWay, 0) << "still the wrong way round 15 s after the spin";
    EXPECT_EQ(outside, 0) << "ticks outside the outer limits";
}

INSTANTIATE_TEST_SUITE_P(Spins, AiSpunRoundTest,
                         ::testing::Values(std::pair<int, int>{0, 1500}, std::pair<int, int>{8, 2500},
                                           std::pair<int, int>{16, 2500}, std::pair<int, int>{16, 4500}));

namespace {

// The distance along a path to each of its nodes (the last entry the whole
// lap), and where a distance along it falls.
struct PathDistances {
    explicit PathDistances(const Path &path) : along(path.nodeCount + 1, 0.0f)
    {
        for (int k = 0; k < path.nodeCount; ++k) {
            const int32_t *a = path.nodes[k].position;
            const int32_t *b = path.nodes[(k + 1) % path.nodeCount].position;
            along[k + 1] = along[k] + std::hypot((b[0] - a[0]) / 65536.0f, (b[1] - a[1]) / 65536.0f);
        }
    }
    // The node at or before `at` metres along the path, and the fraction of
    // the way from it to the next.
    std::pair<int, float> Locate(float at) const
    {
        int k = 0;
        while (k + 2 < static_cast<int>(along.size()) && along[k + 1] <= at) {
            ++k;
        }
        return {k, (at - along[k]) / (along[k + 1] - along[k])};
    }
    std::vector<float> along;
};

}  // namespace

// The leader closing at 59 m/s on a slower car on the straight before the
// corner after node 220 passes it on the left; as the racing line swings
// across the road for the corner, the lane at the passing offset leaves the
// road, the pass is given up and the driver, braking to follow that car
// while its body still moves out from the pass, goes back to its line. It
// eases back as its grip allows at that speed. With a steering correction
// that asked for several times the sideways grip the braking car had left,
// the rear let go and the car spun round on the road (yaw rate 1.46 rad/s,
// full opposite lock; in the twenty-car race from seed 777 the same moment
// put the leader off the road). The slower car is moved along its line each
// tick, at node 212 when the leader reaches node 201 (docs/ai_traffic_pit.md,
// "A car just passed pushes the driver off the road").
TEST_F(AiRaceTest, APassGivenUpAtRacingSpeedReturnsToTheLineWithoutASwing)
{
    constexpr float SlowSpeed = 39.0f;
    HostRuleFlags |= 128;
    FrameRandom = 4321;
    MakeAiRace({FindCarByCode("FCR"), FindCarByCode("VXT")}, 4, 3);
    EnterSession(nullptr, SessionNormal, 0);
    GameClock = InitTime;
    RaceObject &race = *RaceObjectPtr;
    CarObject &car = *race.slots[0].car;
    const AiDriver &ai = *race.slots[0].ai;
    CarObject &slow = *race.slots[1].car;
    const PathDistances distances(*world->currentPath);
    const std::vector<float> &along = distances.along;
    // The slower car on the racing line `at` metres along the path, half a
    // metre up.
    const auto placeSlow = [&](float at) {
        const auto [k, f] = distances.Locate(at);
        PutOnPath(slow, k, f, ai.line.nodes[k].offset, SlowSpeed, 1 << 15);
    };
    float slowAt = -1.0f;
    int returnTick = -1;
    float returnSpeed = 0.0f;
    float steerMost = 0.0f;
    float yawMost = 0.0f;
    int outside = 0;
    bool passed = false;
    for (int t = 0; t < 6000 && GameSessionPtr != nullptr; ++t) {
        if (slowAt < 0.0f && ai.mode == AiRacing && ai.follower.node >= 185 && ai.follower.node < 190) {
            slowAt = along[212] - SlowSpeed * (along[201] - along[ai.follower.node]) / car.speed;
        }
        if (slowAt >= 0.0f) {
            placeSlow(slowAt);
            slowAt += SlowSpeed * 0.01f;
        }
        Run(1);
        passed = passed || (slowAt >= 0.0f && ai.carWatch[1].passing != 0 && ai.lateralTarget < 0.0f);
        if (returnTick < 0 && passed && ai.laneBlocked != 0) {
            returnTick = t;
            returnSpeed = car.speed;
        }
        if (returnTick >= 0) {
            steerMost = std::fmax(steerMost, std::fabs(ai.steer));
            yawMost = std::fmax(yawMost, std::fabs(car.UpwardComponent()));
            outside += OutsideLimits(car) > 0.0f;
            if (t >= returnTick + 300) {
                break;
            }
        }
    }
    ASSERT_TRUE(passed) << "the pass on the left was not chosen";
    ASSERT_GE(returnTick, 0) << "the pass was not given up";
    EXPECT_GT(returnSpeed, 55.0f);
    std::printf("the pass given up at %.1f m/s: steering at most %.2f of full lock, yaw rate %.2f rad/s\n",
                returnSpeed, steerMost, yawMost);
    EXPECT_LT(steerMost, 0.5f) << "full lock the other way: the car swung";
    EXPECT_LT(yawMost, 1.0f) << "rad/s";
    EXPECT_EQ(outside, 0) << "ticks outside the outer limits";
}

// A pass under way goes on under braking into the hairpin of node 400 while
// the car being passed runs wide across the road ahead of the driver. The
// passing offset follows that car (its lateral position less the driver's
// line, which swings the other way into the corner) and grows by several
// metres. Moved there at the fast step (8 m/s across) while braking at the
// grip limit, the driver swung out with the car it was passing, spun and
// ended in the gravel past the road's edge, where it was reset; at the slow
// step it stays on the road. The slower car is moved each tick, from 40 m
// ahead of the leader at node 330: at 48 m/s on a fixed line 1.5 m left of
// the path, then braking at 12 m/s^2 to 15 m/s at node 400 and drifting
// right at 2.5 m/s to 3 m right of the path while it brakes.
TEST_F(AiRaceTest, APassGoingOnUnderBrakingFollowsACarRunningWideWithoutLeavingTheRoad)
{
    constexpr float SlowTop = 48.0f;
    constexpr float SlowDecel = 12.0f;
    constexpr float SlowCorner = 15.0f;
    constexpr float SlowFrom = -1.5f;
    constexpr float SlowTo = 3.0f;
    constexpr float SlowDrift = 2.5f;   // m/s across
    constexpr int StartNode = 330;
    constexpr int Apex = 400;
    HostRuleFlags |= 128;
    FrameRandom = 4321;
    MakeAiRace({FindCarByCode("SBX"), FindCarByCode("KST")}, 4, 3);
    EnterSession(nullptr, SessionNormal, 0);
    GameClock = InitTime;
    RaceObject &race = *RaceObjectPtr;
    CarObject &car = *race.slots[0].car;
    const AiDriver &ai = *race.slots[0].ai;
    CarObject &slow = *race.slots[1].car;
    const Path &path = *world->currentPath;
    const PathDistances distances(path);
    const std::vector<float> &along = distances.along;
    float slowAt = -1.0f;
    float slowLateral = SlowFrom;
    const uint32_t stopTick = car.lastStopTick;
    bool reset = false;
    float pastEdge = -1e9f;   // the body's middle past the nearer road edge at most (m)
    int pastEdgeNode = -1;
    float targetLow = 1e9f;   // the passing offset under braking
    float targetHigh = -1e9f;
    bool reached = false;
    for (int t = 0; t < 9000 && GameSessionPtr != nullptr; ++t) {
        if (slowAt < 0.0f && ai.mode == AiRacing && car.lapsDone == 0 && ai.follower.node >= StartNode &&
            ai.follower.node < StartNode + 5) {
            slowAt = along[ai.follower.node] + 40.0f;
        }
        if (slowAt >= 0.0f) {
            const auto [k, f] = distances.Locate(slowAt);
            const float toApex = along[Apex] - slowAt;
            const float speed =
                toApex > 0.0f ? std::fmin(SlowTop, std::sqrt(SlowCorner * SlowCorner + 2.0f * SlowDecel * toApex))
                              : SlowCorner;
            if (speed < SlowTop && toApex > 0.0f) {
                slowLateral = std::fmin(SlowTo, slowLateral + SlowDrift * 0.01f);
            }
            PutOnPath(slow, k, f, slowLateral, speed, 1 << 15);
            slowAt += speed * 0.01f;
        }
        Run(1);
        if (slowAt < 0.0f) {
            continue;
        }
        if (ai.carWatch[1].passing != 0 && ai.brake > 0.5f) {
            targetLow = std::fmin(targetLow, ai.lateralTarget);
            targetHigh = std::fmax(targetHigh, ai.lateralTarget);
        }
        const int n = car.progressNode >= 0 ? car.progressNode : 0;
        const float past =
            std::fmax(car.progress[1] - path.nodes[n].rightEdge, path.nodes[n].leftEdge - car.progress[1]);
        if (past > pastEdge) {
            pastEdge = past;
            pastEdgeNode = n;
        }
        reset = reset || car.lastStopTick != stopTick;
        if (ai.follower.node >= Apex + 15 && ai.follower.node < Apex + 30) {
            reached = true;
            break;
        }
    }
    ASSERT_GE(slowAt, 0.0f) << "the leader never reached node " << StartNode;
    std::printf("the passing offset under braking %.2f..%.2f m; the body at most %.2f m past the road's edge (node %d)\n",
                targetLow, targetHigh, pastEdge, pastEdgeNode);
    // The scene: a pass going on under braking whose offset grows as the
    // other car runs wide.
    ASSERT_GT(targetHigh - targetLow, 2.0f) << "no pass under braking following the other car out";
    EXPECT_LT(pastEdge, 0.0f) << "m past the road's edge at node " << pastEdgeNode;
    EXPECT_FALSE(reset) << "put back on the road";
    EXPECT_TRUE(reached) << "node " << Apex + 15 << " not reached";
}

