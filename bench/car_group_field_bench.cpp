// The twenty generated car models as a field already rolling at 5 m/s in
// first gear, four abreast on the world double's flat ground, driven by the
// race pack's script for 500 ticks per iteration (some 50 m: the field
// stays on the double's ground). Unlike BM_CarStepPack, whose cars stand on
// the grid for its first ticks, every car moves from the first tick, so
// neighbouring cars step as groups wherever the program forms them: this
// times the grouped step. Reports the time per car sub-step.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>

#include "vehicle/car_object.h"
#include "vehicle/physics_world.h"
#include "world_query_double.h"
#include "bench_car_pack.h"

#if __has_include("vehicle/car_group_step.h")
#include "vehicle/car_group_step.h"
#define KZV_BENCH_GROUP_COUNTER 1
#endif

namespace {

constexpr int GroupFieldSize = 20;
constexpr int GroupFieldTicks = 500;
constexpr int GroupFieldSubSteps = 20;
constexpr float GroupFieldStartSpeed = 5.0f;

void RollInField(CarObject &car, int index)
{
    PlaceInPack(car, index);
    car.velocity[1] = GroupFieldStartSpeed;
    for (int w = 0; w < car.wheelCount; w++)
        car.wheels[w].angularVelocity = GroupFieldStartSpeed / car.wheels[w].radius;
    car.speed = GroupFieldStartSpeed;
    car.stopped = 0;
}

void BM_CarStepGroupField(benchmark::State &state)
{
    WorldQueryDouble world;
    PhysicsWorld physics;
    CarObject *cars[GroupFieldSize] = {};
    if (!LoadStepBenchCars(state, cars, GroupFieldSize))
        return;

#ifdef KZV_BENCH_GROUP_COUNTER
    const uint32_t groupsBefore = CarGroupTicks;
#endif
    for (auto _ : state) {
        state.PauseTiming();
        physics.Clear();
        for (int i = 0; i < GroupFieldSize; i++) {
            RollInField(*cars[i], i);
            physics.Add(cars[i]);
        }
        state.ResumeTiming();
        for (int tick = 0; tick < GroupFieldTicks; tick++) {
            for (int i = 0; i < GroupFieldSize; i++)
                DriveInPack(*cars[i], tick + 200, i);
            physics.Step(tick % 4 == 3);
        }
    }
    state.counters["ns_per_car_substep"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * GroupFieldSize * GroupFieldTicks *
                               GroupFieldSubSteps / 1e9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
#ifdef KZV_BENCH_GROUP_COUNTER
    // The share of the car ticks whose motion ran in a group of two.
    state.counters["grouped"] = 2.0 * (CarGroupTicks - groupsBefore) /
                                (static_cast<double>(state.iterations()) * GroupFieldSize * GroupFieldTicks);
#endif
    // How far the field's leader went (m), to see it stayed on the ground.
    float ahead = -1e9f;
    for (CarObject *car : cars)
        ahead = std::max(ahead, FixToMetres(car->position.y));
    state.counters["leader_y"] = ahead;

    physics.Clear();
    for (CarObject *car : cars)
        delete car;
}

BENCHMARK(BM_CarStepGroupField)->Unit(benchmark::kMillisecond);

}  // namespace
