#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "app/race_object_services.h"
#include "app/simulation_services.h"
#include "core/car_table.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "net/game_batch.h"
#include "race/ai_driver.h"
#include "race/driver_names.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/player_record.h"
#include "race/race_length.h"
#include "race/race_object.h"
#include "race/session_clock.h"
#include "tests/tools/ai_race_monitor.h"
#include "tests/tools/default_site_fixture.h"
#include "tests/tools/generated_cars_fixture.h"
#include "tests/tools/saved_race_entries.h"
#include "tools/knowledge_files.h"
#include "vehicle/car_object.h"
#include "vehicle/tyre_curves.h"
#include "world/map_squares.h"
#include "world/path.h"
#include "world/path_follower.h"
#include "world/shared_random.h"
#include "world/start_lights.h"
#include "world/world.h"
#include "world/world_config.h"

// Races of computer drivers over the generated default site with its
// knowledge files and the generated cars, through the program's registered
// race, vehicle and network entries, on a fake game clock.
class AiRaceFixture : public GeneratedCarsFixture {
protected:
    static void SetUpTestSuite()
    {
        GeneratedCarsFixture::SetUpTestSuite();
        BuildTyreCurves();
        RegisterPathFollowerFactory();
        LoadDefaultSite(world, [](const char *, int) {});
        if (::testing::Test::HasFatalFailure() || world == nullptr) {
            return;
        }
        CurrentWorld = world;
        knowledgeError = WriteKnowledgeFiles(".");
    }
    static void TearDownTestSuite()
    {
        CurrentWorld = nullptr;
        UnloadDefaultSite(world);
        GeneratedCarsFixture::TearDownTestSuite();
    }
    void SetUp() override
    {
        GeneratedCarsFixture::SetUp();
        ASSERT_NE(world, nullptr);
        ASSERT_EQ(knowledgeError, nullptr) << knowledgeError;
        CurrentWorld = world;
        savedEntries.Save();
        savedClock = GameClock;
        savedRules = HostRuleFlags;
        savedRandom = FrameRandom;
        savedShared = SharedRandom;
        savedConfig = TrackConfig;
        savedFlip = TrackFlip;
        RegisterRaceObjectServices();
        // The world's answers to the cars: the path's cross-sections (where
        // a car reset places the car), the pit places and speed limits.
        RegisterWorldRaceServices();
        // The game state, as the program gives it: a stop in a pit box is
        // reported (and counted as the car's pit stop) only in a race.
        RaceServices.gameState = [] { return static_cast<int>(GameState); };
        SetSessionExistsCheck([] { return GameSessionPtr != nullptr ? 1 : 0; });
        GameClock = 50000;
    }
    void TearDown() override
    {
        LeaveRace();
        world->FreeObjectGrid();
        SetSessionExistsCheck(nullptr);
        savedEntries.Restore();
        GameClock = savedClock;
        HostRuleFlags = savedRules;
        FrameRandom = savedRandom;
        SharedRandom = savedShared;
        TrackConfig = savedConfig;
        TrackFlip = savedFlip;
        GameState = 1;
        RaceKind = 0;
        ResetSession(0, 0);
        SelectConfig(world, 1, 0);
    }

    // A race object on configuration `config` with one AI slot per car
    // index, at `level`, over `laps` laps. The world's shared random number
    // (the wait before the green) starts from a fixed value.
    // With `plannedFuel` each car starts with the fuel of its driver's
    // lap-fuel estimate for the race (and refuels to it), as a driver
    // joining through the race setup does.
    static void MakeAiRace(const std::vector<int> &cars, int level, int laps, int config = 1, int reversed = 0,
                           int plannedFuel = 0)
    {
        SelectConfig(world, config, reversed);
        TrackConfig = config;
        TrackFlip = reversed;
        SharedRandom = 2024;
        ResetSessionAsHost();
        RaceKind = 1;
        RaceObject *race = CreateRaceObject();
        race->config = static_cast<uint32_t>(config);
        race->reversed = static_cast<uint32_t>(reversed);
        race->aiLevel = static_cast<uint8_t>(level);
        for (size_t i = 0; i < cars.size(); ++i) {
            PlayerInfo info{};
            char name[24];
            std::snprintf(name, sizeof(name), "AI %d", static_cast<int>(i) + 1);
            FillAiPlayerInfo(&info, name, 0, nullptr);
            info.playerId = static_cast<uint8_t>(i + 1);
            info.gridIndex = static_cast<uint8_t>(i);
            // A full tank; the computer driver's pit strategy: refuel to
            // full, fresh tyres from 30 % wear, repair at every stop.
            info.fuel[0] = 100;
            info.fuel[1] = 100;
            info.fuel[2] = 30;
            info.fuel[3] = 1;
            PlayerSlot *slot = race->AddSlot(info);
            FillAiCarRecord(slot, static_cast<int>(i), CarTable[cars[i]].name);
        }
        race->raceLength = static_cast<uint8_t>(laps);
        race->wind = 0;
        for (size_t i = 0; plannedFuel && i < cars.size(); ++i) {
            const int fuel = std::clamp(EstimateLapFuel(CarTable[cars[i]].name, 0), 0, 100);
            race->slots[i].info.fuel[0] = static_cast<uint8_t>(fuel);
            race->slots[i].info.fuel[1] = static_cast<uint8_t>(fuel);
        }
    }

    // The generated cars by their knowledge files' lap times on the current
    // configuration, fastest first: {lap time, car index}.
    static std::vector<std::pair<float, int>> PaceOrder()
    {
        std::vector<std::pair<float, int>> pace;
        for (int car = 0; car < CarModelCount; ++car) {
            AiKnowledge k;
            char name[64];
            char code[4];
            EXPECT_EQ(MakeKnowledgeFileNameForCar(name, sizeof(name), code, CarTable[car].name), 1);
            EXPECT_EQ(k.Load(name, world->currentPath->nodeCount), 1) << name;
            pace.push_back({k.lapTime, car});
            k.Clear();
        }
        std::stable_sort(pace.begin(), pace.end());
        return pace;
    }

    // Runs the race set up on the race object from the green until every
    // car has its result (at most `limit` ticks), watched by `monitor`;
    // with `untilParked` on until every driver has stopped after its
    // result and its car stands (at most `untilParked` ticks more).
    static void RunWatched(AiRaceMonitor &monitor, int limit, int untilParked = 0)
    {
        RaceObject &race = *RaceObjectPtr;
        monitor.Begin(race.slotCount);
        int after = -1;
        for (int t = 0; t < limit && GameSessionPtr != nullptr; ++t) {
            Run(1);
            monitor.Observe(*world, race);
            if (after < 0 && monitor.greenTick >= 0 && monitor.AllClassified()) {
                after = 0;
                limit = t + untilParked + 1;
            }
            if (after >= 0) {
                bool parked = true;
                for (int i = 0; i < race.slotCount; ++i) {
                    parked = parked && race.slots[i].ai != nullptr && race.slots[i].ai->mode == AiStopped &&
                             race.slots[i].car != nullptr && race.slots[i].car->speed < 0.5f;
                }
                if (parked || untilParked == 0) {
                    break;
                }
            }
        }
    }

    // Leaves the race's session and deletes the race object: the next race
    // of the same test is made afresh.
    static void LeaveRace()
    {
        if (GameSessionPtr != nullptr) {
            GameSession *session = GameSessionPtr;
            LeaveSession(*session);
            delete session;
        }
        DeleteRaceObject();
    }

    // Main-loop passes of 10 ms (one tick each once the race runs).
    static void Run(int passes)
    {
        for (int i = 0; i < passes && GameSessionPtr != nullptr; ++i) {
            GameClock += 10;
            SessionFrame(*GameSessionPtr);
        }
    }

    // The car's lateral distance outside the path's outer limits at its
    // node (0 inside; -1 when race progress has not placed it).
    static float OutsideLimits(const CarObject &car) { return AiRaceOutsideLimits(*world, car); }

    static inline World *world = nullptr;
    static inline const char *knowledgeError = nullptr;

private:
    SavedRaceEntries savedEntries;
    uint32_t savedClock = 0;
    uint32_t savedRules = 0;
    uint32_t savedRandom = 0;
    uint32_t savedShared = 0;
    int savedConfig = 0;
    int savedFlip = 0;
};
