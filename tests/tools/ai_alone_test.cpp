// Every generated car as the only computer driver on the default site's
// configurations: it leaves the grid on time, laps at the pace of its
// knowledge file, shifts without over-revving, stays on the road and
// finishes with a result.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/sanitized_build.h"
#include "tests/tools/ai_race_fixture.h"

namespace {

constexpr bool Sanitized = SanitizedBuild;

// What one car did alone.
struct AloneRun {
    int greenTick = -1;
    int leaveTick = -1;              // the tick the driver left the grid mode
    std::vector<uint32_t> lapTicks;  // race tick at each completed lap
    int outsideTicks = 0;
    float highestRevs = 0.0f;        // engine speed over the rev limit, largest
    uint32_t lastMode = 0;
    int everStopped = 0;             // mode 7 reached before the finish
    int finished = 0;                // the race object holds its result
    int gearsUsed = 0;               // highest forward gear engaged
    float fuelPerLap = 0.0f;         // the car's own measure of its laps' use
};

class AiAloneTest : public AiRaceFixture {
protected:
    // One car, level 4, `laps` laps on `config` (reversed when asked),
    // run until it has a result or the time is up.
    AloneRun RunAlone(int carIndex, int config, int reversed, int laps, int stopAfterFinish = 0)
    {
        AloneRun out;
        HostRuleFlags |= 128;
        FrameRandom = 4321;
        MakeAiRace({carIndex}, 4, laps, config, reversed);
        EnterSession(nullptr, SessionNormal, 0);
        GameClock = InitTime;
        RaceObject &race = *RaceObjectPtr;
        const bool verbose = std::getenv("KZV_AI_TRACE") != nullptr;
        const int limit = (laps * 150 + 40) * 100;
        int finishedTick = -1;
        for (int t = 0; t < limit && GameSessionPtr != nullptr; ++t) {
            Run(1);
            const CarObject *car = race.slots[0].car;
            const AiDriver *ai = race.slots[0].ai;
            if (car == nullptr || ai == nullptr) {
                continue;
            }
            if (out.greenTick < 0 && world->startLightState == StartLightsGreen) {
                out.greenTick = static_cast<int>(race.tick);
            }
            if (out.greenTick >= 0 && out.leaveTick < 0 && ai->mode != AiWaiting) {
                out.leaveTick = static_cast<int>(race.tick);
            }
            while (out.lapTicks.size() < car->lapsDone) {
                out.lapTicks.push_back(race.tick);
            }
            if (OutsideLimits(*car) > 0.0f) {
                ++out.outsideTicks;
            }
            if (car->engine.speed > car->engine.maxSpeed) {
                out.highestRevs = std::max(out.highestRevs, car->engine.speed / car->engine.maxSpeed);
            }
            out.gearsUsed = std::max(out.gearsUsed, car->gear - 1);
            if (ai->mode == AiStopped && car->resultRecorded == 0) {
                out.everStopped = 1;
            }
            out.lastMode = ai->mode;
            static const int traceFrom = std::getenv("KZV_AI_FROM") ? std::atoi(std::getenv("KZV_AI_FROM")) : -1;
            static const int traceTo = std::getenv("KZV_AI_TO") ? std::atoi(std::getenv("KZV_AI_TO")) : -1;
            if (static_cast<int>(race.tick) >= traceFrom && static_cast<int>(race.tick) <= traceTo && race.tick % 5 == 0) {
                std::printf("T%5u spd %5.1f gear %d/%d eng %5.0f road %5.0f clutch %.2f ct %7.1f thr %5d brk %5d steer %5d w:",
                            race.tick, car->speed, car->gear, car->requestedGear, car->engine.speed,
                            car->EngineSpeedForRoadSpeed(), car->engine.clutchPedal, car->engine.clutchTorque,
                            car->inputs[1], car->inputs[2], car->inputs[0]);
                for (int w = 0; w < car->wheelCount; ++w) {
                    std::printf(" %6.1f/%4.2f/%4.2f", car->wheels[w].angularVelocity * car->axles[car->wheels[w].axleIndex].outerRadius, car->wheels[w].slip, car->wheels[w].peakSlip);
                }
                std::printf(" yaw %.2f lat %.2f\n", car->UpwardComponent(), car->progress[1]);
            }
            if (std::getenv("KZV_PIT_TRACE") && (car->pitLaneState != 0 || car->speedLimit != 0 || car->penalty != 0) && race.tick % 20 == 0) {
                std::printf("P%5u pitLane %d limit %d penalty %d node %d lat %.2f speed %.1f mode %u\n", race.tick, car->pitLaneState, car->speedLimit, car->penalty, ai->follower.node, car->progress[1], car->speed, ai->mode);
            }
            if (verbose && race.tick % 100 == 0) {
                std::printf("%5u mode %u node %4d speed %5.1f gear %d/%d eng %5.0f/%5.0f thr %5d brk %5d steer %5d "
                            "out %5.2f laps %d pos %.1f %.1f lat %.2f lpt %u ann %d up %.2f\n",
                            race.tick, ai->mode, ai->follower.node, car->speed, car->gear, car->requestedGear,
                            car->engine.speed, car->engine.maxSpeed, car->inputs[1], car->inputs[2],
                            car->inputs[0], OutsideLimits(*car), car->lapsDone, car->position.x / 65536.0, car->position.y / 65536.0,
                            car->progress[1], car->lastPositionTick, car->announcePending, car->orientation[8]);
            }
            if (car->resultRecorded != 0 && finishedTick < 0) {
                finishedTick = static_cast<int>(race.tick);
            }
            if (finishedTick >= 0 && static_cast<int>(race.tick) > finishedTick + stopAfterFinish) {
                break;
            }
        }
        const CarObject *car = race.slots[0].car;
        out.finished = car != nullptr && car->resultRecorded != 0 && race.resultCount > 0;
        if (car != nullptr && car->fuelLapCount > 0) {
            out.fuelPerLap = car->fuelLapTotal / static_cast<float>(car->fuelLapCount);
        }
        GameSession *session = GameSessionPtr;
        if (session != nullptr) {
            LeaveSession(*session);
            delete session;
        }
        DeleteRaceObject();
        return out;
    }

    // The checks of a closed configuration, with a line per car. The cars
    // named in `known` are still run and reported, but their checks are not
    // asserted: they have open defects (see docs/ai_driver.md).
    void CheckClosed(int config, int reversed, const char *label, std::vector<std::string> known = {})
    {
        constexpr int Laps = 3;
        std::vector<int> cars;
        for (int car = 0; car < CarModelCount; ++car) {
            cars.push_back(car);
        }
        if (Sanitized) {
            cars = {static_cast<int>(config * 7 % CarModelCount)};
        }
        if (const char *only = std::getenv("KZV_AI_CAR")) {
            cars = {std::atoi(only)};
        }
        for (const int index : cars) {
            SelectConfig(world, config, reversed);
            TrackConfig = config;
            TrackFlip = reversed;
            AiKnowledge k;
            char name[64];
            char code[4];
            ASSERT_EQ(MakeKnowledgeFileNameForCar(name, sizeof(name), code, CarTable[index].name), 1);
            ASSERT_EQ(k.Load(name, world->currentPath->nodeCount), 1) << name;
            const float lapTime = k.lapTime;
            const float fuelPerLap = k.fuelPerLap;
            k.Clear();
            const AloneRun run = RunAlone(index, config, reversed, Laps);
            SCOPED_TRACE(testing::Message() << label << " car " << CarTable[index].code);
            std::printf("%s %s lap time %.1f s, leaves %d ticks after the green, laps", label, CarTable[index].code,
                        lapTime, run.leaveTick - run.greenTick);
            for (size_t l = 1; l < run.lapTicks.size(); ++l) {
                std::printf(" %.2f", (run.lapTicks[l] - run.lapTicks[l - 1]) / 100.0);
            }
            const bool excused = std::find(known.begin(), known.end(), CarTable[index].code) != known.end();
            std::printf(" | top gear %d, revs %.3f, outside %d ticks, fuel %.3f of %.3f l a lap%s\n", run.gearsUsed,
                        run.highestRevs, run.outsideTicks, run.fuelPerLap, fuelPerLap,
                        excused ? " (known defect)" : "");
            if (excused) {
                continue;
            }
            EXPECT_GE(run.greenTick, 0);
            EXPECT_GE(run.leaveTick - run.greenTick, 10);
            EXPECT_LE(run.leaveTick - run.greenTick, 36);
            EXPECT_GE(run.lapTicks.size(), static_cast<size_t>(Laps));
            for (size_t l = 1; l < run.lapTicks.size(); ++l) {
                const float lap = (run.lapTicks[l] - run.lapTicks[l - 1]) / 100.0f;
                EXPECT_LE(lap, lapTime * 1.15f) << "lap " << l + 1;
                EXPECT_GE(lap, lapTime * 0.85f) << "lap " << l + 1;
            }
            EXPECT_EQ(run.highestRevs, 0.0f) << "over the rev limit";
            EXPECT_GE(run.gearsUsed, 2);
            EXPECT_EQ(run.everStopped, 0);
            EXPECT_NE(run.lastMode, AiStopped);
            EXPECT_EQ(run.outsideTicks, 0);
            EXPECT_EQ(run.finished, 1);
            // The knowledge file's fuel per lap is what the drivers' fuel
            // plans count on: a car using more would run dry.
            EXPECT_GT(run.fuelPerLap, 0.0f);
            EXPECT_LE(run.fuelPerLap, fuelPerLap);
        }
    }
};

}  // namespace

TEST_F(AiAloneTest, EveryCarAloneOnTheGrandPrixReversed)
{
    CheckClosed(1, 1, "1R");
}

TEST_F(AiAloneTest, EveryCarAloneOnTheClub)
{
    CheckClosed(2, 0, "2");
}

// The open Sprint configuration: the car finishes and then stops at the
// path's end.
TEST_F(AiAloneTest, OneCarFinishesTheSprintAndStopsAtTheEnd)
{
    const int index = 3;
    const AloneRun run = RunAlone(index, 3, 0, 1, 3000);
    ASSERT_GE(run.greenTick, 0);
    EXPECT_GE(run.leaveTick - run.greenTick, 10);
    EXPECT_LE(run.leaveTick - run.greenTick, 36);
    EXPECT_EQ(run.finished, 1);
    EXPECT_EQ(run.everStopped, 0);
    EXPECT_EQ(run.lastMode, AiStopped);
    EXPECT_EQ(run.outsideTicks, 0);
    EXPECT_EQ(run.highestRevs, 0.0f);
}

