// The whole program on the real clock and window, run to the race on the
// default data; the test then moves the eye to stand 6 m behind and 2 m
// above the first car on the grid, and 5 m to either side of it, and takes
// the program's own screenshots with the car drawn and hidden, and with its
// brakes held.

#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/program.h"
#include "core/shell_globals.h"
#include "race/game_session.h"
#include "race/race_object.h"
#include "race/session_links.h"
#include "render/render_object.h"
#include "render/view.h"
#include "scene/scene_pass.h"
#include "scene/cockpit_view.h"
#include "tests/app/picture_fixture.h"
#include "tests/app/real_clock_run.h"
#include "vehicle/car_object.h"

namespace {

constexpr uint32_t CarShotTick = 150;
constexpr uint32_t CarShotLimitMs = 300000;

// The shots, in order: the eye, whether the car is drawn, brakes held.
enum CarShotEye { EyeBehind, EyeLeft, EyeRight };
struct CarShot {
    CarShotEye eye;
    int drawn;
    int brakes;
};
constexpr CarShot CarShots[] = {
    {EyeBehind, 1, 0}, {EyeBehind, 1, 1}, {EyeBehind, 0, 0}, {EyeLeft, 1, 0},
    {EyeLeft, 0, 0},   {EyeRight, 1, 0},  {EyeRight, 0, 0},
};
constexpr int CarShotCount = static_cast<int>(sizeof CarShots / sizeof CarShots[0]);

struct ProjectedPoint {
    int seen = 0;
    float x = 0.0f;
    float y = 0.0f;
};

struct CarWatch {
    uint32_t startMs = 0;
    int shot = -1;          // the shot being set up, -1 before the first
    int framesInShot = 0;
    int sleepsAfterLast = 0;
    int stopSent = 0;
    ProjectedPoint centre[CarShotCount];
    ProjectedPoint wheels[CarShotCount][12];
};

CarWatch Watched;

CarObject *FirstCar()
{
    const RaceObject *race = RaceObjectPtr;
    if (race == nullptr || race->slotCount == 0) {
        return nullptr;
    }
    return race->slots[0].car;
}

int32_t Fix(float v)
{
    return static_cast<int32_t>(std::lround(v * 65536.0f));
}

// The eye of the shot: behind (6 m back, 2 m up) or beside (5 m, 1 m up),
// looking at the car's centre.
void PlaceShotEye(GameSession *session, int mirror)
{
    CarObject *car = FirstCar();
    if (car == nullptr || Watched.shot < 0 || Watched.shot >= CarShotCount || mirror) {
        SetupCockpitView(session, mirror);
        return;
    }
    const float *o = car->orientation;
    const float right[3] = {o[0], o[3], o[6]};
    const float forward[3] = {o[1], o[4], o[7]};
    float offset[3];
    const CarShotEye eye = CarShots[Watched.shot].eye;
    for (int i = 0; i < 3; ++i) {
        if (eye == EyeBehind) {
            offset[i] = -6.0f * forward[i];
        } else {
            offset[i] = (eye == EyeLeft ? -5.0f : 5.0f) * right[i];
        }
    }
    offset[2] += eye == EyeBehind ? 2.0f : 1.0f;
    const float length = std::sqrt(offset[0] * offset[0] + offset[1] * offset[1] + offset[2] * offset[2]);
    MainView.eye = {car->position.x + Fix(offset[0]), car->position.y + Fix(offset[1]), car->position.z + Fix(offset[2])};
    MainView.back = {Fix(offset[0] / length), Fix(offset[1] / length), Fix(offset[2] / length)};
    MainView.roll = 0;
    BuildViewMatrix();
}

FixVector CarPoint(const CarObject &car, const float p[3])
{
    const float *o = car.orientation;
    return {car.position.x + Fix(o[0] * p[0] + o[1] * p[1] + o[2] * p[2]),
            car.position.y + Fix(o[3] * p[0] + o[4] * p[1] + o[5] * p[2]),
            car.position.z + Fix(o[6] * p[0] + o[7] * p[1] + o[8] * p[2])};
}

// The view of the shot: the car hidden or braking, then the program's own
// driving view; the car's centre and wheel centres projected with the
// frame's view.
void DrawShotScene(GameSession *session)
{
    CarObject *car = FirstCar();
    const int shot = Watched.shot;
    if (car != nullptr && shot >= 0 && shot < CarShotCount) {
        car->drawable = static_cast<uint8_t>(CarShots[shot].drawn);
        car->brake = CarShots[shot].brakes ? 1.0f : 0.0f;
    }
    DrawDrivingViewSegments(session);
    if (car != nullptr && shot >= 0 && shot < CarShotCount) {
        const float centre[3] = {0.0f, 0.0f, 0.5f};
        ProjectedPoint &c = Watched.centre[shot];
        c.seen = ProjectToScreen(CarPoint(*car, centre), &c.x, &c.y) ? 1 : 0;
        // Points on each tyre's tread ring: below, ahead of and behind the
        // wheel centre.
        for (int w = 0; w < car->wheelCount && w < 4; ++w) {
            const CarWheel &wheel = car->wheels[w];
            const float r = wheel.radius * 0.85f;
            const float ring[3][3] = {{0.0f, 0.0f, -r}, {0.0f, r, 0.0f}, {0.0f, -r, 0.0f}};
            for (int k = 0; k < 3; ++k) {
                const float at[3] = {wheel.centre[0] + ring[k][0], wheel.centre[1] + ring[k][1],
                                     wheel.centre[2] + ring[k][2]};
                ProjectedPoint &p = Watched.wheels[shot][w * 3 + k];
                p.seen = ProjectToScreen(CarPoint(*car, at), &p.x, &p.y) ? 1 : 0;
            }
        }
    }
}

void CarStop()
{
    Watched.stopSent = 1;
    std::raise(SIGTERM);
}

void CarWatchingSleep(int ms)
{
    SDL_Delay(static_cast<Uint32>(ms > 0 ? ms : 0));
    if (Watched.stopSent) {
        return;
    }
    if (SDL_GetTicks() - Watched.startMs > CarShotLimitMs) {
        CarStop();
        return;
    }
    const RaceObject *race = RaceObjectPtr;
    if (Watched.shot < 0) {
        if (race == nullptr || FirstCar() == nullptr || race->tick < CarShotTick) {
            return;
        }
        SessionLinks.drawDrivingViewSegments = DrawShotScene;
        SessionLinks.setupCockpitView = PlaceShotEye;
        Watched.shot = 0;
        Watched.framesInShot = 0;
        return;
    }
    if (Watched.shot >= CarShotCount) {
        if (++Watched.sleepsAfterLast >= 10) {
            CarStop();
        }
        return;
    }
    // Two frames to settle, the shot, two frames for it to be written.
    ++Watched.framesInShot;
    if (Watched.framesInShot == 3) {
        ScreenshotRequest = 1;
    } else if (Watched.framesInShot >= 6) {
        ++Watched.shot;
        Watched.framesInShot = 0;
    }
}

// Sum of a channel difference over a box of pixels around a point.
int BoxDifference(const picture_test::Picture &a, const picture_test::Picture &b, const ProjectedPoint &p, int half)
{
    const int cx = a.ToX(p.x);
    const int cy = a.ToY(p.y);
    int sum = 0;
    for (int y = cy - half; y <= cy + half; ++y) {
        for (int x = cx - half; x <= cx + half; ++x) {
            if (x < 0 || y < 0 || x >= a.width || y >= a.height) {
                continue;
            }
            const uint8_t *pa = a.At(x, y);
            const uint8_t *pb = b.At(x, y);
            sum += std::abs(pa[0] - pb[0]) + std::abs(pa[1] - pb[1]) + std::abs(pa[2] - pb[2]);
        }
    }
    return sum;
}

// Mean luminance of a box around a point.
int BoxLuminance(const picture_test::Picture &a, const ProjectedPoint &p, int half)
{
    const int cx = a.ToX(p.x);
    const int cy = a.ToY(p.y);
    int sum = 0;
    int n = 0;
    for (int y = cy - half; y <= cy + half; ++y) {
        for (int x = cx - half; x <= cx + half; ++x) {
            if (x < 0 || y < 0 || x >= a.width || y >= a.height) {
                continue;
            }
            const uint8_t *q = a.At(x, y);
            sum += (q[0] * 299 + q[1] * 587 + q[2] * 114) / 1000;
            ++n;
        }
    }
    return n > 0 ? sum / n : 0;
}

// Red above the other channels, summed over the screen.
long Redness(const picture_test::Picture &a)
{
    long sum = 0;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            const uint8_t *q = a.At(x, y);
            const int excess = q[0] - (q[1] + q[2]) / 2;
            sum += excess > 40 ? excess : 0;
        }
    }
    return sum;
}

TEST(CarPicture, TheFirstCarOnTheGridIsDrawnWithWheelsAndBrakeLamps)
{
    if (!real_clock_run::DisplayAvailable()) {
        GTEST_SKIP() << "no display";
    }
    std::filesystem::path folder;
    ASSERT_NO_FATAL_FAILURE(real_clock_run::WriteRunFolder("car_picture_run", &folder));
    std::filesystem::current_path(folder);
    Watched = CarWatch{};
    const SessionLinkServices savedLinks = SessionLinks;
    Watched.startMs = SDL_GetTicks();
    const int code = real_clock_run::RunGridRaceWithSleep(CarWatchingSleep);
    picture_test::Picture shots[CarShotCount];
    bool read = true;
    for (int i = 0; i < CarShotCount; ++i) {
        read = picture_test::ReadShot(i + 1, &shots[i], "_" + std::to_string(i + 1) + ".bmp") && read;
    }
    std::filesystem::current_path(folder.parent_path());
    SessionLinks = savedLinks;
    EXPECT_EQ(code, 0);
    ASSERT_GE(Watched.shot, CarShotCount) << "the shots were not all taken";
    ASSERT_TRUE(read) << "a screenshot is missing";

    // Behind: the car's centre shows the car, not what lies behind it.
    ASSERT_TRUE(Watched.centre[0].seen);
    EXPECT_GT(BoxDifference(shots[0], shots[2], Watched.centre[0], 3), 49 * 60);
    // Brakes held: the rear shows more red.
    EXPECT_GT(Redness(shots[1]), Redness(shots[0]) + 2000);

    // From each side the tread rings of the near wheels are dark tyre where
    // the hidden car shows the track: the tyres are solid from both sides.
    for (int side : {3, 5}) {
        int dark = 0;
        int changed = 0;
        int seen = 0;
        for (const ProjectedPoint &p : Watched.wheels[side]) {
            if (!p.seen) {
                continue;
            }
            ++seen;
            changed += BoxDifference(shots[side], shots[side + 1], p, 1) > 9 * 15 ? 1 : 0;
            dark += BoxLuminance(shots[side], p, 1) < 24 ? 1 : 0;
        }
        EXPECT_GE(seen, 6) << "side shot " << side;
        EXPECT_GE(changed, 6) << "side shot " << side;
        EXPECT_GE(dark, 6) << "side shot " << side;
    }
}

}  // namespace
