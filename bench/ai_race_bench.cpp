// Twenty computer drivers racing on the Grand Prix circuit of the default site,
// headless, from the green light: each iteration runs a fixed stretch of
// simulated time through the session's frames. Reports simulated seconds
// and car-seconds per wall second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>
#include <cstdio>
#include <string>

#include "app/race_object_services.h"
#include "app/simulation_services.h"
#include "vehicle/car_race_services.h"
#include "bench_default_track.h"
#include "bench_ai_grid.h"
#include "core/car_table.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/text_utils.h"
#include "net/game_batch.h"
#include "race/ai_driver.h"
#include "race/driver_names.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/player_record.h"
#include "race/race_length.h"
#include "race/race_object.h"
#include "race/session_clock.h"
#include "render/object_file.h"
#include "tools/body_objects.h"
#include "tools/car_data_writer.h"
#include "tools/knowledge_files.h"
#include "vehicle/car_group_step.h"
#include "vehicle/car_object.h"
#include "vehicle/tyre_curves.h"
#include "world/map_squares.h"
#include "world/path_follower.h"
#include "world/shared_random.h"
#include "world/start_lights.h"
#include "world/world_messages.h"

namespace {

constexpr int Cars = 20;
constexpr int TicksPerIteration = 1000;  // 10 s of simulated time

struct AiRaceSetting {
    World *world = nullptr;
    Object3D bodies[BodyCodeCount] = {};
    bool ready = false;

    AiRaceSetting()
    {
        BuildTrigTables();
        BuildTyreCurves();
        SetWorldMessagePrinter(nullptr);
        ready = RunInFolder(BenchFolder("kzv_ai_race_bench"), [this] { return Prepare(); });
    }

    bool Prepare()
    {
        if (WriteBodyObjects(".") != nullptr || WriteCarDataFiles(".") != nullptr ||
            WriteDefaultTrack(".") != nullptr || WriteKnowledgeFiles(".") != nullptr) {
            return false;
        }
        for (int i = 0; i < BodyCodeCount; ++i) {
            InitObject3D(&bodies[i]);
            const std::string path = std::string("data/veh/") + BodyCodes[i] + ".vob";
            if (ReadObjectFile(&bodies[i], nullptr, path.c_str(), 0, nullptr) != 1) {
                return false;
            }
            BodyObjects[i] = &bodies[i];
        }
        RegisterPathFollowerFactory();
        if (!OpenDefaultTrack(world)) {
            return false;
        }
        SelectConfig(world, 1, 0);
        TrackConfig = 1;
        TrackFlip = 0;
        RegisterRaceObjectServices();
        // The world's answers to the cars: the path's cross-sections, the
        // pit places and the pit lane's speed limit.
        RegisterWorldRaceServices();
        // A stop in a pit box counts only in a race.
        RaceServices.gameState = [] { return static_cast<int>(GameState); };
        SetSessionExistsCheck([] { return GameSessionPtr != nullptr ? 1 : 0; });
        // The race: twenty computer drivers, a race long enough never to
        // end while measured.
        if (!EnterAiGridRace(world, Cars)) {
            return false;
        }
        // Up to the green light.
        for (int i = 0; i < 4000 && world->startLightState != StartLightsGreen; ++i) {
            Pass();
        }
        return world->startLightState == StartLightsGreen;
    }

    static void Pass()
    {
        GameClock += 10;
        SessionFrame(*GameSessionPtr);
    }
};

AiRaceSetting &Setting()
{
    static AiRaceSetting setting;
    return setting;
}

void BM_TwentyCarAiRace(benchmark::State &state)
{
    AiRaceSetting &s = Setting();
    if (!s.ready || GameSessionPtr == nullptr) {
        state.SkipWithError("the race could not be set up");
        return;
    }
    CurrentWorld = s.world;
    const uint32_t groupsBefore = CarGroupTicks;
    for (auto _ : state) {
        for (int t = 0; t < TicksPerIteration && GameSessionPtr != nullptr; ++t) {
            AiRaceSetting::Pass();
        }
    }
    const double seconds = static_cast<double>(state.iterations()) * TicksPerIteration / 100.0;
    state.counters["sim_s"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
    state.counters["car_s"] = benchmark::Counter(seconds * Cars, benchmark::Counter::kIsRate);
    // The share of the car ticks whose motion ran in a group of two.
    state.counters["grouped"] = 2.0 * (CarGroupTicks - groupsBefore) / (seconds * 100.0 * Cars);
    // How many computer drivers were still racing at the end.
    int racing = 0;
    for (int i = 0; RaceObjectPtr != nullptr && i < RaceObjectPtr->slotCount; ++i) {
        const AiDriver *ai = RaceObjectPtr->slots[i].ai;
        racing += ai != nullptr && ai->mode == AiRacing ? 1 : 0;
    }
    state.counters["racing"] = racing;
}
BENCHMARK(BM_TwentyCarAiRace)->Unit(benchmark::kMillisecond);

// The computer drivers' own step, timed around RaceObject::RunAiDrivers
// only: each iteration runs a lap of the race (70 s of simulated time, range
// changes and their profile recomputes included). Reported: the time per
// car per 0.01 s tick, and the drivers' share of the whole tick.
using AiClock = std::chrono::steady_clock;
AiClock::time_point aiStepBegan;
double aiStepSeconds = 0.0;

void ObserveAiStep(int begin)
{
    if (begin != 0) {
        aiStepBegan = AiClock::now();
    } else {
        aiStepSeconds += std::chrono::duration<double>(AiClock::now() - aiStepBegan).count();
    }
}

void BM_AiStepPerCar(benchmark::State &state)
{
    constexpr int LapTicks = 7000;
    AiRaceSetting &s = Setting();
    if (!s.ready || GameSessionPtr == nullptr) {
        state.SkipWithError("the race could not be set up");
        return;
    }
    CurrentWorld = s.world;
    double aiTotal = 0.0;
    double tickTotal = 0.0;
    int64_t ticks = 0;
    SetAiDriversObserver(ObserveAiStep);
    int stops = 0;
    for (auto _ : state) {
        // Every car is left with fuel for a lap and a half: each plans a
        // stop at the lap's last split and is refuelled in its pit box
        // within the measured lap, among the traffic.
        for (int i = 0; RaceObjectPtr != nullptr && i < RaceObjectPtr->slotCount; ++i) {
            CarObject *car = RaceObjectPtr->slots[i].car;
            const AiDriver *ai = RaceObjectPtr->slots[i].ai;
            if (car != nullptr && ai != nullptr && ai->line.fuelPerLap > 0.0f) {
                car->fuel = std::fmin(car->fuel, 1.5f * ai->line.fuelPerLap);
            }
        }
        std::vector<uint8_t> held(Cars, 0);
        aiStepSeconds = 0.0;
        const AiClock::time_point began = AiClock::now();
        for (int t = 0; t < LapTicks && GameSessionPtr != nullptr; ++t) {
            AiRaceSetting::Pass();
            ++ticks;
            for (int i = 0; RaceObjectPtr != nullptr && i < RaceObjectPtr->slotCount && i < Cars; ++i) {
                const CarObject *car = RaceObjectPtr->slots[i].car;
                const uint8_t now = car != nullptr && car->pitWorkStep != 0 ? 1 : 0;
                stops += now != 0 && held[i] == 0 ? 1 : 0;
                held[i] = now;
            }
        }
        tickTotal += std::chrono::duration<double>(AiClock::now() - began).count();
        aiTotal += aiStepSeconds;
        state.SetIterationTime(aiStepSeconds);
    }
    SetAiDriversObserver(nullptr);
    const double carTicks = static_cast<double>(ticks) * Cars;
    state.counters["us_per_car_tick"] = carTicks > 0.0 ? aiTotal / carTicks * 1e6 : 0.0;
    state.counters["tick_us_per_car"] = carTicks > 0.0 ? tickTotal / carTicks * 1e6 : 0.0;
    state.counters["ai_share"] = tickTotal > 0.0 ? aiTotal / tickTotal : 0.0;
    state.counters["pit_stops"] = stops;
}
BENCHMARK(BM_AiStepPerCar)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
