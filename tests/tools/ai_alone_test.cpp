// Every generated car as the only computer driver on the default site's
// configurations: it leaves the grid on time, laps at the pace of its
// knowledge file, shifts without over-revving, stays on the road and
// finishes with a result.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/tools/ai_race_fixture.h"

namespace {

class AiAloneTest : public AiRaceFixture {
protected:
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
            // The solo table: laps 2 and 3 against the knowledge file's lap
            // time, the largest difference from it and between the laps.
            std::vector<float> laps;
            for (size_t l = 1; l < run.lapTicks.size(); ++l) {
                laps.push_back(static_cast<float>(run.lapTicks[l] - run.lapTicks[l - 1]) / 100.0f);
            }
            float fromKnowledge = 0.0f;
            for (const float lap : laps) {
                fromKnowledge = std::max(fromKnowledge, std::fabs(lap / lapTime - 1.0f));
            }
            const float between = laps.size() >= 2 ? std::max(laps[0], laps[1]) / std::min(laps[0], laps[1]) - 1.0f : 0.0f;
            const bool excused = std::find(known.begin(), known.end(), CarTable[index].code) != known.end();
            std::printf("solo %-2s %s laps 2/3 %6.2f %6.2f s, knowledge %6.2f s, from it %4.1f %%, between %4.1f %% | "
                        "leaves %d ticks after the green, top gear %d, revs %.3f, outside %d ticks, fuel %.3f of "
                        "%.3f l a lap%s\n",
                        label, CarTable[index].code, laps.size() > 0 ? laps[0] : 0.0f, laps.size() > 1 ? laps[1] : 0.0f,
                        lapTime, 100.0f * fromKnowledge, 100.0f * between, run.leaveTick - run.greenTick,
                        run.gearsUsed, run.highestRevs, run.outsideTicks, run.fuelPerLap, fuelPerLap,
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

