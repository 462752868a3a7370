#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <iterator>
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
#include "race/race_packets.h"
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

// What one car did as the only computer driver of a race (RunAlone).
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

// Races of computer drivers over the generated default site with its
// knowledge files and the generated cars, through the program's registered
// race, vehicle and network entries, on a fake game clock.
class AiRaceFixture : public GeneratedCarsFixture {
protected:
    static void SetUpTestSuite()
    {
        // The generated cars, the default site and its knowledge files (which
        // the knowledge writer reads the first two for), written once per
        // build of the test program and copied into the test's folder.
        WriteAndReadBodies("ai_race_data", {WriteBodyObjects, WriteCarDataFiles,
                                            [](const char *folder) { return WriteDefaultTrack(folder); },
                                            WriteKnowledgeFiles});
        BuildTyreCurves();
        RegisterPathFollowerFactory();
        if (writeError != nullptr) {
            return;
        }
        OpenDefaultSite(world, [](const char *, int) {});
        if (::testing::Test::HasFatalFailure() || world == nullptr) {
            return;
        }
        CurrentWorld = world;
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

    // A guest's car in the race made by MakeAiRace, remote here: player 3
    // on grid place 2, of connection 1 (ucid 1), the second generated car,
    // driven by the guest's computer driver.
    static void AddRemoteGuestCar()
    {
        ConnTable[1].ucid = 1;
        PlayerInfo info{};
        FillAiPlayerInfo(&info, "Guest", 0, nullptr);
        info.playerId = 3;
        info.gridIndex = 2;
        info.connection = 1;
        info.kind = KindRemoteAi;
        info.fuel[0] = info.fuel[1] = 100;
        PlayerSlot *slot = RaceObjectPtr->AddSlot(info);
        FillAiCarRecord(slot, 2, CarTable[1].name);
    }

    // One car alone, level 4, `laps` laps on `config` (reversed when
    // asked), run until it has a result or the time is up; with
    // `stopAfterFinish` that many ticks more.
    static AloneRun RunAlone(int carIndex, int config, int reversed, int laps, int stopAfterFinish = 0)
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

    // Whether every car left in the race has its final result.
    static bool ResultsAllFinal(const RaceObject &race)
    {
        bool done = race.resultCount > 0 && race.resultCount == race.slotCount;
        for (int r = 0; r < race.resultCount; ++r) {
            done = done && (race.results[r].flags & ResultFinal) != 0;
        }
        return done;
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

    // Puts `car` `fraction` of the way from path node `node` to the next,
    // `lateral` m right of the path, `lift` (16.16) above it, facing along
    // the node's direction and going along it at `speed`, with the path
    // node and lateral position race progress would give it.
    static void PutOnPath(CarObject &car, int node, float fraction, float lateral, float speed, int32_t lift = 0)
    {
        const Path &path = *world->currentPath;
        const PathNode &p = path.nodes[node];
        const PathNode &q = path.nodes[(node + 1) % path.nodeCount];
        const float right[2] = {p.direction[1], -p.direction[0]};
        const auto at = [&](int i) {
            const float along = fraction * static_cast<float>(static_cast<int64_t>(q.position[i]) - p.position[i]);
            return p.position[i] + static_cast<int32_t>(std::lround(along + lateral * right[i] * 65536.0f));
        };
        car.position.x = at(0);
        car.position.y = at(1);
        car.position.z = p.position[2] + lift;
        std::fill(std::begin(car.orientation), std::end(car.orientation), 0.0f);
        // Columns: right, forward, up.
        car.orientation[0] = right[0];
        car.orientation[3] = right[1];
        car.orientation[1] = p.direction[0];
        car.orientation[4] = p.direction[1];
        car.orientation[8] = 1.0f;
        car.velocity[0] = p.direction[0] * speed;
        car.velocity[1] = p.direction[1] * speed;
        car.velocity[2] = 0.0f;
        std::fill(std::begin(car.acceleration), std::end(car.acceleration), 0.0f);
        car.speed = speed;
        car.progress[1] = lateral;
        car.progressNode = node;
        car.pathFollower->node = node;
    }

    // The car's lateral distance outside the path's outer limits at its
    // node (0 inside; -1 when race progress has not placed it).
    static float OutsideLimits(const CarObject &car) { return AiRaceOutsideLimits(*world, car); }

    static inline World *world = nullptr;

private:
    SavedRaceEntries savedEntries;
    uint32_t savedClock = 0;
    uint32_t savedRules = 0;
    uint32_t savedRandom = 0;
    uint32_t savedShared = 0;
    int savedConfig = 0;
    int savedFlip = 0;
};
