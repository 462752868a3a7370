// A race pack: 32 generated cars (the 20 models, then the first 12 again) on
// the world double's flat ground, four abreast, driven by a script for 1000
// ticks per iteration: pull away in first gear, throttle ramps, a steering
// sine and brake pulses. Reports the time per car sub-step.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "core/car_table.h"
#include "core/fixed_math.h"
#include "core/float_math.h"
#include "render/object_file.h"
#include "tools/body_objects.h"
#include "tools/car_data_writer.h"
#include "vehicle/car_data_loader.h"
#include "vehicle/car_group_step.h"
#include "vehicle/car_object.h"
#include "vehicle/fix_convert.h"
#include "vehicle/physics_world.h"
#include "vehicle/tyre_curves.h"
#include "car_state_packer.h"
#include "world_query_double.h"
#include "bench_car_pack.h"

namespace {

constexpr int PackSize = 32;
constexpr int Ticks = 1000;
constexpr int SubSteps = 20;

void BM_CarStepPack(benchmark::State &state) {
    WorldQueryDouble world;
    PhysicsWorld physics;
    CarObject *cars[PackSize] = {};
    if (!LoadStepBenchCars(state, cars, PackSize))
        return;

    const uint32_t groupsBefore = CarGroupTicks;
    for (auto _ : state) {
        state.PauseTiming();
        physics.Clear();
        for (int i = 0; i < PackSize; i++) {
            PlaceInPack(*cars[i], i);
            physics.Add(cars[i]);
        }
        state.ResumeTiming();
        for (int tick = 0; tick < Ticks; tick++) {
            for (int i = 0; i < PackSize; i++)
                DriveInPack(*cars[i], tick, i);
            physics.Step(tick % 4 == 3);
        }
    }
    // Elapsed time / (cars x ticks x sub-steps), in nanoseconds: the rate
    // counter divides by the seconds, the inversion turns it into seconds per
    // unit, and counting units of 1e9 sub-steps gives nanoseconds.
    state.counters["ns_per_car_substep"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * PackSize * Ticks * SubSteps / 1e9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // The share of the car ticks whose motion ran in a group of two.
    state.counters["grouped"] =
        2.0 * (CarGroupTicks - groupsBefore) / (static_cast<double>(state.iterations()) * PackSize * Ticks);

    physics.Clear();
    for (CarObject *car : cars)
        delete car;
}

BENCHMARK(BM_CarStepPack)->Unit(benchmark::kMillisecond);

// One remote car given a record 100 ticks old while it takes part in
// collisions: placed from the record, then stepped through the 100 missed
// ticks. One iteration is one catch-up.
void BM_RemoteCarCatchUp(benchmark::State &state) {
    const BenchCarPackData *data = StepBenchCarData(state);
    if (data == nullptr)
        return;
    WorldQueryDouble world;
    const std::filesystem::path home = std::filesystem::current_path();
    std::filesystem::current_path(data->folder);
    CarObject car;
    CarLoadArguments args;
    const int loaded = LoadCarDataFile(&car, CarTable[0].code, args);
    std::filesystem::current_path(home);
    if (loaded != 1) {
        state.SkipWithError("a generated car did not load");
        return;
    }
    PlaceInPack(car, 0);
    car.velocity[1] = 20.0f;
    for (int w = 0; w < car.wheelCount; w++)
        car.wheels[w].angularVelocity = 20.0f / car.wheels[w].radius;
    car.inputs[1] = 40000;
    const CarStateRecord record = PackCarStateRecord(car);
    car.BecomeRemote();
    car.stepCount = 1000;
    for (auto _ : state)
        car.ApplyRemoteState(&record, car.stepCount - 100);
}

BENCHMARK(BM_RemoteCarCatchUp)->Unit(benchmark::kMillisecond);

}  // namespace
