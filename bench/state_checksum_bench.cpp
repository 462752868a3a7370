// The state checksum of a full race: 32 drivers with their cars, racing
// (game state 2, so the wind and every car's physics values fold in), on a
// world, in a session of 32 connections. Every program folds it at the
// frame of the host's request.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>

#include "net/game_batch.h"
#include "net/state_checksum.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "vehicle/car_object.h"
#include "vehicle/tyre_curves.h"
#include "world/world.h"

namespace {

void BM_StateChecksumOf32CarsRacing(benchmark::State &state)
{
    BuildTyreCurves();
    World *world = WorldCreate();
    world->gravity = -9.81f;
    world->wind.baseSpeed = 4.5f;
    world->wind.baseDirection = 1.25f;
    World *savedWorld = CurrentWorld;
    CurrentWorld = world;
    const int savedState = GameState;
    GameState = 2;
    ResetSession(32, 0);
    for (int c = 0; c < 32; ++c) {
        ConnTable[c].ucid = static_cast<uint8_t>(c);
        std::snprintf(ConnTable[c].name, sizeof(ConnTable[c].name), "Connection %d", c);
    }
    RaceObject *race = CreateRaceObject();
    for (int s = 0; s < 32; ++s) {
        PlayerInfo info{};
        std::snprintf(info.name, sizeof(info.name), "Driver %d", s);
        info.connection = static_cast<uint8_t>(s);
        info.playerId = static_cast<uint8_t>(s + 1);
        info.gridIndex = static_cast<uint8_t>(s);
        PlayerSlot *slot = race->AddSlot(info);
        std::snprintf(slot->carName, sizeof(slot->carName), "XRT");
        slot->car = new CarObject;
        slot->car->raceTime = 100000u + static_cast<uint32_t>(s);
    }
    uint32_t seed = 0x12341234u;
    for (auto _ : state) {
        SendStateChecksum(seed);
        benchmark::DoNotOptimize(StateChecksumBlock);
        ++seed;
    }
    DeleteRaceObject();
    ResetSession(0, 0);
    GameState = savedState;
    CurrentWorld = savedWorld;
    WorldDestroy(world);
}
BENCHMARK(BM_StateChecksumOf32CarsRacing)->Unit(benchmark::kMicrosecond);

}  // namespace
