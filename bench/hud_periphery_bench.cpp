// The small map and the running-order list as every drawn frame makes them,
// on the recording device: the default track's path with 20 cars' markers
// (node step 4), and 20 name rows.
#include <benchmark/benchmark.h>

#include "bench_default_track.h"
#include "bench_recording_scene.h"
#include "core/float_math.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "scene/results_board.h"
#include "scene/small_map.h"
#include "ui/interface_colours.h"
#include "ui/interface_items.h"
#include "vehicle/car_object.h"
#include "world/path.h"
#include "world/world_messages.h"

namespace {

// Times the small map and the running-order list over one shared setting. The setting writes and
// opens the default track, then places twenty cars along its path and enters them in a race. It is
// built on first use and kept, so each benchmark checks its ready flag and points the globals at
// it before the timed loop.
struct PeripherySetting {
    World *world = nullptr;
    bool ready = false;
    BenchRecordingScene scene;
    RaceObject *race = nullptr;
    CarObject *cars[20] = {};

    PeripherySetting()
    {
        BuildTrigTables();
        SetWorldMessagePrinter(nullptr);
        // Prepare runs inside the bench folder, so the "." it passes to WriteDefaultTrack means
        // that folder.
        ready = RunInFolder(BenchFolder("kzv_hud_periphery_bench"), [this] { return Prepare(); });
    }

    bool Prepare()
    {
        if (WriteDefaultTrack(".") != nullptr || !OpenDefaultTrack(world)) {
            return false;
        }
        const Path *path = world->currentPath;
        // With at least 20 nodes, the spacing below gives every car a node of its own.
        if (path == nullptr || path->nodeCount < 20) {
            return false;
        }
        scene.Start();
        ApplyInterfaceColours();
        race = CreateRaceObject();
        race->slotCount = 20;
        race->orderCount = 20;
        for (int i = 0; i < 20; ++i) {
            CarObject *car = new CarObject;
            // Multiplying before dividing spreads the cars over the whole path: with 110 nodes,
            // car 5 gets node 550 / 20 = 27, where 5 * (110 / 20) would give 25.
            const PathNode &node = path->nodes[i * path->nodeCount / 20];
            car->position = {node.position[0], node.position[1], node.position[2]};
            car->orientation[0] = car->orientation[4] = car->orientation[8] = 1.0f;
            // Laps cycle through 1, 2 and 3, so neighbours in the order differ in laps done.
            car->lapsDone = static_cast<uint16_t>(1 + i % 3);
            car->progressNode = i * path->nodeCount / 20;
            cars[i] = car;
            race->slots[i].car = car;
            race->slots[i].info.kind = i == 0 ? KindLocal : KindLocalAi;
            std::snprintf(race->slots[i].info.name, 24, "Driver %d", i);
            race->runningOrder[i] = static_cast<uint8_t>(i);
        }
        return true;
    }
};

PeripherySetting &PeripheryBenchSetting()
{
    // The library may call a benchmark function several times; the static keeps the track and cars
    // from being made again.
    static PeripherySetting setting;
    return setting;
}

void BM_DrawSmallMap(benchmark::State &state)
{
    PeripherySetting &s = PeripheryBenchSetting();
    if (!s.ready) {
        state.SkipWithError("the default track could not be made");
        return;
    }
    RaceObjectPtr = s.race;
    CurrentWorld = s.world;
    static const float Identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (auto _ : state) {
        // The refresh comes first because MapPathColours is read for the call below, and its cost
        // is part of the figure.
        RefreshMapColours();
        benchmark::DoNotOptimize(DrawSmallMap(s.world->currentPath, Identity, 0.56f, -1.0f, 0.22f,
                                              MapPathColours[0], 4, s.cars[5], 5, 1));
    }
}
BENCHMARK(BM_DrawSmallMap);

void BM_DrawPositionList(benchmark::State &state)
{
    PeripherySetting &s = PeripheryBenchSetting();
    if (!s.ready) {
        state.SkipWithError("the default track could not be made");
        return;
    }
    RaceObjectPtr = s.race;
    for (auto _ : state) {
        // Each pass begins a new interface frame, as a drawn frame would, and that cost is timed
        // too.
        BeginInterfaceFrame();
        DrawPositionList(nullptr, s.cars[5], 0, 1.0f);
        benchmark::DoNotOptimize(InterfaceItemCount);
    }
    BeginInterfaceFrame();
}
BENCHMARK(BM_DrawPositionList);

}  // namespace
