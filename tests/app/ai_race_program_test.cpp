// The whole program in a window, on the test's own clock: the start grid's
// race of the player and three computer drivers. The computer drivers leave
// the grid after the green and drive on along the circuit, on the road. The
// run stops by a terminate signal once the race has run long enough. The cars
// lay tyre marks through the program's sink, and a puff of smoke handed to it
// reaches the scene's sprites. Each pass moves the clock 200 ms, so the race
// takes the same passes however fast the machine draws (on the real clock a
// loaded machine drew a few frames a second), and its cars' places are
// sampled every twenty ticks.

#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <csignal>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/program.h"
#include "race/ai_driver.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "tests/app/real_clock_run.h"
#include "vehicle/car_object.h"
#include "vehicle/tyre_mark_sink.h"
#include "world/path.h"
#include "world/skid_marks.h"
#include "world/sprites.h"
#include "world/world.h"

namespace {

// Race ticks to watch: the green comes after 10 s, and the drivers then
// have 20 s to get going.
constexpr uint32_t WatchTicks = 3000;
// The longest wait on the real clock for the whole run.
constexpr uint32_t LimitMs = 240000;
// The clock's step for a pass.
constexpr uint32_t PassMs = 200;

struct Watch {
    uint32_t startMs = 0;
    uint32_t nowMs = 0;     // the program's clock
    int raceSeen = 0;
    int stopSent = 0;
    int32_t grid[MaxRaceSlots][2] = {};
    float moved[MaxRaceSlots] = {};      // metres from the grid place at the end
    uint32_t mode[MaxRaceSlots] = {};
    int aiSlots = 0;
    int offRoadTicks = 0;                // AI cars outside the outer limits, sampled once a pass
    int skidSegments = 0;                // most mark segments seen in the ring
    uint32_t spritesAtStart = 0;         // sprites added before the race
    uint32_t sprites = 0;                // smoke and dust sprites added since
    int sinkSprite = 0;                  // a sprite handed to the sink reached the list
};

Watch Seen;

uint32_t WatchClock()
{
    return Seen.nowMs;
}

void WatchingSleep(int)
{
    Seen.nowMs += PassMs;
    if (Seen.stopSent) {
        return;
    }
    RaceObject *race = RaceObjectPtr;
    const World *world = CurrentWorld;
    if (SDL_GetTicks() - Seen.startMs > LimitMs) {
        Seen.stopSent = 1;
        std::raise(SIGTERM);
        return;
    }
    if (race == nullptr || GameSessionPtr == nullptr || race->slotCount == 0 || race->slots[0].car == nullptr) {
        return;
    }
    Seen.skidSegments = std::max(Seen.skidSegments, SkidRingWrapped ? SkidRingSize : SkidWriteIndex);
    // Counted as added rather than seen alive: a loaded machine may draw
    // few frames, and sleep between them, while a puff lives.
    Seen.sprites = SpritesAdded - Seen.spritesAtStart;
    if (!Seen.raceSeen) {
        Seen.raceSeen = 1;
        // Whether the cars' smoke reaches the scene does not hang on a car
        // heating its tyres in these 20 s (a clean start throws none): one
        // puff handed to the program's sink must land in the sprite list.
        const CarObject &first = *race->slots[0].car;
        const uint8_t white[4] = {255, 255, 255, 64};
        const uint32_t before = SpritesAdded;
        SinkAddSprite(first.position, {0, 0, 0}, 65536, 65536, white, 10);
        Seen.sinkSprite = SpritesAdded == before + 1;
        Seen.spritesAtStart = SpritesAdded;
        for (int i = 0; i < race->slotCount; ++i) {
            if (const CarObject *car = race->slots[i].car) {
                Seen.grid[i][0] = car->position.x;
                Seen.grid[i][1] = car->position.y;
            }
        }
    }
    for (int i = 0; i < race->slotCount; ++i) {
        const CarObject *car = race->slots[i].car;
        if (car == nullptr || race->slots[i].ai == nullptr || world == nullptr || world->currentPath == nullptr) {
            continue;
        }
        const Path &path = *world->currentPath;
        if (car->progressNode >= 0 && car->progressNode < path.nodeCount) {
            const PathNode &node = path.nodes[car->progressNode];
            const float dx = static_cast<float>(static_cast<int64_t>(car->position.x) - node.position[0]) / 65536.0f;
            const float dy = static_cast<float>(static_cast<int64_t>(car->position.y) - node.position[1]) / 65536.0f;
            const float offset = dx * node.direction[1] - dy * node.direction[0];
            Seen.offRoadTicks += offset < node.outerLeft || offset > node.outerRight;
        }
    }
    if (race->tick >= WatchTicks) {
        Seen.aiSlots = 0;
        for (int i = 0; i < race->slotCount; ++i) {
            const CarObject *car = race->slots[i].car;
            if (car == nullptr || race->slots[i].ai == nullptr) {
                continue;
            }
            ++Seen.aiSlots;
            const float dx = static_cast<float>(static_cast<int64_t>(car->position.x) - Seen.grid[i][0]) / 65536.0f;
            const float dy = static_cast<float>(static_cast<int64_t>(car->position.y) - Seen.grid[i][1]) / 65536.0f;
            Seen.moved[i] = std::sqrt(dx * dx + dy * dy);
            Seen.mode[i] = race->slots[i].ai->mode;
        }
        Seen.stopSent = 1;
        std::raise(SIGTERM);
    }
}

TEST(AiRaceProgram, TheStartGridsComputerDriversLeaveTheGridAndDriveOn)
{
    if (!real_clock_run::DisplayAvailable()) {
        GTEST_SKIP() << "no display";
    }
    std::filesystem::path folder;
    ASSERT_NO_FATAL_FAILURE(real_clock_run::WriteRunFolder("ai_race_run", &folder));
    std::filesystem::current_path(folder);
    real_clock_run::WriteWindowedConfig(640, 480);
    Seen = Watch{};
    Seen.startMs = SDL_GetTicks();
    Seen.nowMs = 5000;
    const int code = real_clock_run::RunGridRaceWithSleep(WatchingSleep, WatchClock);
    std::filesystem::current_path(folder.parent_path());
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(Seen.raceSeen) << "the race did not start";
    ASSERT_EQ(Seen.aiSlots, 3) << "the race did not reach " << WatchTicks << " ticks";
    for (int i = 1; i < 4; ++i) {
        SCOPED_TRACE(testing::Message() << "slot " << i);
        // 20 s after the green a driver is far along the circuit.
        EXPECT_GT(Seen.moved[i], 150.0f);
        EXPECT_EQ(Seen.mode[i], AiRacing);
    }
    EXPECT_LT(Seen.offRoadTicks, 100);
    // The cars lay their marks and smoke through the program's sink.
    EXPECT_GT(Seen.skidSegments, 0);
    EXPECT_TRUE(Seen.sinkSprite);
    std::printf("smoke and dust sprites in the race: %u, off-road samples %d\n", Seen.sprites, Seen.offRoadTicks);
}

}  // namespace
