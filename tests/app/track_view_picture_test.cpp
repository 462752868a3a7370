// The whole program on the real clock and window, run to the race on the
// default data: the cockpit eye on the grid sees the track. The road 10 m
// ahead of the player's car, where the view puts it on the screen, shows the
// road's grey, and a band of rows above the horizon shows the sky.

#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/program.h"
#include "core/fixed_math.h"
#include "core/shell_globals.h"
#include "race/race_object.h"
#include "render/view.h"
#include "tests/app/picture_fixture.h"
#include "tests/app/real_clock_run.h"
#include "vehicle/car_object.h"

namespace {

// Race ticks before the shot: the cars stand on the grid until the green.
constexpr uint32_t ShotTick = 150;
constexpr uint32_t LimitMs = 240000;
// The cockpit eye lies this close to the car's reference point.
constexpr double CockpitEyeM = 4.0;

struct Watch {
    uint32_t startMs = 0;
    int shotAsked = 0;
    int sleepsAfter = 0;
    int stopSent = 0;
    int projected = 0;
    float roadX = 0.0f;  // -1..1 across the back buffer
    float roadY = 0.0f;
};

Watch Seen;

void Stop()
{
    Seen.stopSent = 1;
    std::raise(SIGTERM);
}

void WatchingSleep(int ms)
{
    SDL_Delay(static_cast<Uint32>(ms > 0 ? ms : 0));
    if (Seen.stopSent) {
        return;
    }
    if (SDL_GetTicks() - Seen.startMs > LimitMs) {
        Stop();
        return;
    }
    if (Seen.shotAsked) {
        // A few frames for the shot to be taken and written.
        if (++Seen.sleepsAfter >= 10) {
            Stop();
        }
        return;
    }
    const RaceObject *race = RaceObjectPtr;
    if (race == nullptr || race->slotCount == 0 || race->slots[0].car == nullptr || race->tick < ShotTick) {
        return;
    }
    // The last frame drew the race from the cockpit: its eye is in the car.
    // (On a busy machine the race's first ticks run while the track still
    // loads and no view of it has been drawn.)
    const CarObject &car = *race->slots[0].car;
    const double eyeX = WrapSub(CurrentView->eye.x, car.position.x) / 65536.0;
    const double eyeY = WrapSub(CurrentView->eye.y, car.position.y) / 65536.0;
    const double eyeZ = WrapSub(CurrentView->eye.z, car.position.z) / 65536.0;
    if (eyeX * eyeX + eyeY * eyeY + eyeZ * eyeZ > CockpitEyeM * CockpitEyeM) {
        return;
    }
    // The point on the road 10 m ahead of the player's car along its
    // forward axis (column 1 of its orientation), at the car's height.
    const float *o = car.orientation;
    const FixVector ahead = {car.position.x + static_cast<int32_t>(std::lround(o[1] * 10.0f * 65536.0f)),
                             car.position.y + static_cast<int32_t>(std::lround(o[4] * 10.0f * 65536.0f)),
                             car.position.z + static_cast<int32_t>(std::lround(o[7] * 10.0f * 65536.0f))};
    Seen.projected = ProjectToScreen(ahead, &Seen.roadX, &Seen.roadY) ? 1 : 0;
    ScreenshotRequest = 1;
    Seen.shotAsked = 1;
}

TEST(TrackViewPicture, TheCockpitEyeOnTheGridSeesTheRoadBelowTheSky)
{
    if (!real_clock_run::DisplayAvailable()) {
        GTEST_SKIP() << "no display";
    }
    std::filesystem::path folder;
    ASSERT_NO_FATAL_FAILURE(real_clock_run::WriteRunFolder("track_view_run", &folder));
    std::filesystem::current_path(folder);
    Seen = Watch{};
    Seen.startMs = SDL_GetTicks();
    const int code = real_clock_run::RunGridRaceWithSleep(WatchingSleep);
    picture_test::Picture shot;
    const bool read = picture_test::ReadShot(1, &shot, ".bmp");
    std::filesystem::current_path(folder.parent_path());
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(Seen.shotAsked) << "the race did not reach tick " << ShotTick << " with its cockpit view drawn";
    ASSERT_TRUE(read) << "no screenshot";
    ASSERT_TRUE(Seen.projected) << "the road ahead is not on the screen";

    const int x = static_cast<int>((Seen.roadX + 1.0f) * 0.5f * static_cast<float>(shot.width));
    const int y = static_cast<int>((Seen.roadY + 1.0f) * 0.5f * static_cast<float>(shot.height));
    ASSERT_TRUE(x >= 0 && x < shot.width && y >= shot.height / 2 && y < shot.height) << x << ", " << y;

    // Above the horizon, below the start gantry and the race's captions:
    // the sky dome, blue and brightening toward the horizon.
    const int top = shot.height * 30 / 100;
    const uint8_t *clear = shot.At(shot.width / 2, top);
    int varied = 0;
    for (int row = top; row < shot.height * 34 / 100; ++row) {
        for (int column = shot.width / 20; column < shot.width * 9 / 10; column += 4) {
            const uint8_t *p = shot.At(column, row);
            ASSERT_GT(p[2], p[0]) << column << ", " << row;
            varied += p[0] != clear[0] || p[1] != clear[1] || p[2] != clear[2] ? 1 : 0;
        }
    }
    EXPECT_GT(varied, 0) << "one flat colour: the frame's clear colour, not the sky";
    // The road: a grey, lit and textured, unlike the clear colour.
    const uint8_t *road = shot.At(x, y);
    const int r = road[0];
    const int g = road[1];
    const int b = road[2];
    EXPECT_LT(std::abs(r - g), 16) << r << " " << g << " " << b;
    EXPECT_LT(std::abs(g - b), 16) << r << " " << g << " " << b;
    EXPECT_GT(r + g + b, 3 * 12) << r << " " << g << " " << b;
    EXPECT_LT(r + g + b, 3 * 200) << r << " " << g << " " << b;
    EXPECT_GT(std::abs(r - clear[0]) + std::abs(g - clear[1]) + std::abs(b - clear[2]), 24);
}

}  // namespace
