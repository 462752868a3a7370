// The whole program on the real window and a fixed clock (time passes only
// while the program sleeps), run to the grid's race on the default data, with two shots from the cockpit on the grid during the
// countdown: "Shadow Mode " 2, then 0. Checks:
// 1. the cockpit eye looks along the car: the cars ahead project onto the
//    screen, below the horizon's row and inside the frame;
// 2. the mirror is framed in black and shows the scene behind (not one
//    flat colour, not the plain black its material shows while it is drawn),
//    the ground below the sky;
// 3. with shadows the road near the cars ahead is darker than without, and
//    away from the cars (the sky above the horizon) nothing changes; below
//    the horizon nothing comes out brighter with shadows (the kerbs and the
//    grass beside the cars take the shadows' two-pass light, which must add
//    up to the one-pass light where no shadow falls).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <filesystem>

#include "app/program.h"
#include "core/settings.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "render/view.h"
#include "scene/car_labels.h"
#include "scene/scene_pass.h"
#include "tests/app/car_points.h"
#include "tests/app/picture_fixture.h"
#include "screens/main_menu.h"
#include "tests/app/real_clock_run.h"
#include "vehicle/car_object.h"

namespace {

using picture_test::CarPoint;
using picture_test::ProjectCarPoint;
using picture_test::ProjectedPoint;

constexpr uint32_t ScenePictureTick = 150;
// Sleeps before the run is given up (well past the shots).
constexpr int ScenePictureSleepLimit = 20000;
constexpr int ScenePictureSleepsPerShot = 8;
constexpr int MaxWatchedCars = 8;

// A car ahead: its centre and the screen box of the ground around it (the
// car's own 2 x 5 m patch widened by its sun shadow's reach).
struct WatchedCar {
    ProjectedPoint centre;
    float x0 = 1.0f, y0 = 1.0f, x1 = -1.0f, y1 = -1.0f;
    int boxed = 0;
};

struct SceneWatch {
    uint32_t nowMs = 0;
    int sleepCount = 0;
    int phase = 0;
    int sleeps = 0;
    int stopSent = 0;
    int savedShadowMode = 0;
    int savedMirror = 0;
    int carCount = 0;
    WatchedCar cars[MaxWatchedCars];
    MirrorPlace mirror{};
    ProjectedPoint horizon;
    int casters = 0;
};

SceneWatch Watch;

void StopSceneRun()
{
    Watch.stopSent = 1;
    std::raise(SIGTERM);
}

// The cars in front of the eye, their centres and ground boxes.
void WatchCars(const GameSession &session)
{
    Watch.carCount = 0;
    const RaceObject *race = RaceObjectPtr;
    for (int i = 0; race != nullptr && i < race->slotCount && Watch.carCount < MaxWatchedCars; ++i) {
        const CarObject *car = race->slots[i].car;
        if (car == nullptr || car == session.viewedCar) {
            continue;
        }
        WatchedCar w;
        const float centre[3] = {0.0f, 0.0f, 0.5f};
        ProjectCarPoint(*car, centre, &w.centre);
        if (!w.centre.seen) {
            continue;
        }
        const float ground = car->wheelCount > 0 ? car->wheels[0].contactPoint[2] : 0.0f;
        for (float right = -3.0f; right <= 3.01f; right += 1.5f) {
            for (float forward = -4.5f; forward <= 4.51f; forward += 1.5f) {
                float x = 0.0f;
                float y = 0.0f;
                const float at[3] = {right, forward, ground};
                if (ProjectToScreen(CarPoint(*car, at), &x, &y)) {
                    w.x0 = std::fmin(w.x0, x);
                    w.x1 = std::fmax(w.x1, x);
                    w.y0 = std::fmin(w.y0, y);
                    w.y1 = std::fmax(w.y1, y);
                    w.boxed = 1;
                }
            }
        }
        Watch.cars[Watch.carCount++] = w;
    }
}

uint32_t SceneWatchTime()
{
    return Watch.nowMs;
}

std::time_t SceneWatchWallTime()
{
    return 1733684394;
}

void SceneWatchingSleep(int ms)
{
    Watch.nowMs += static_cast<uint32_t>(ms > 0 ? ms : 1);
    if (Watch.stopSent) {
        return;
    }
    if (++Watch.sleepCount > ScenePictureSleepLimit) {
        StopSceneRun();
        return;
    }
    const RaceObject *race = RaceObjectPtr;
    const GameSession *session = GameSessionPtr;
    if (race == nullptr || race->tick < ScenePictureTick || session == nullptr || session->viewedCar == nullptr) {
        return;
    }
    if (Watch.phase > 0 && ++Watch.sleeps < ScenePictureSleepsPerShot) {
        return;
    }
    Watch.sleeps = 0;
    switch (Watch.phase) {
    case 0: {
        // The last car of the grid is viewed (the others stand ahead of it)
        // and the mirror is shown on the screen.
        const RaceObject *r = RaceObjectPtr;
        CarObject *last = r->slotCount > 0 ? r->slots[r->slotCount - 1].car : nullptr;
        if (last != nullptr) {
            SetViewCar(*GameSessionPtr, last);
        }
        Watch.savedShadowMode = ShadowMode;
        Watch.savedMirror = MirrorInternal;
        MirrorInternal = 2;
        ShadowMode = 2;
        ++Watch.phase;
        return;
    }
    case 1: {
        WatchCars(*session);
        Watch.mirror = GetMirrorPlace(session->cockpitPitch);
        const CarObject &car = *session->viewedCar;
        const float *o = car.orientation;
        const float length = std::sqrt(o[1] * o[1] + o[4] * o[4]);
        const FixVector eye = CurrentView->eye;
        const FixVector far = {eye.x + static_cast<int32_t>(std::lround(o[1] / length * 2048.0f * 65536.0f)),
                               eye.y + static_cast<int32_t>(std::lround(o[4] / length * 2048.0f * 65536.0f)),
                               eye.z};
        Watch.horizon.seen = ProjectToScreen(far, &Watch.horizon.x, &Watch.horizon.y) ? 1 : 0;
        Watch.casters = ScenePass.lastCasterCount;
        break;
    }
    case 2:
        ShadowMode = 0;
        break;
    default:
        ShadowMode = Watch.savedShadowMode;
        MirrorInternal = Watch.savedMirror;
        StopSceneRun();
        return;
    }
    ScreenshotRequest = 1;
    ++Watch.phase;
}

int SceneLuminance(const picture_test::Picture &shot, int x, int y)
{
    const uint8_t *p = shot.At(x, y);
    return p[0] + p[1] + p[2];
}

bool InsideAnyCarBox(float u, float v)
{
    for (int i = 0; i < Watch.carCount; ++i) {
        const WatchedCar &c = Watch.cars[i];
        if (c.boxed && u >= c.x0 - 0.05f && u <= c.x1 + 0.05f && v >= c.y0 - 0.05f && v <= c.y1 + 0.05f) {
            return true;
        }
    }
    return false;
}

TEST(ScenePicture, CockpitMirrorAndCarShadows)
{
    if (!real_clock_run::DisplayAvailable()) {
        GTEST_SKIP() << "no display";
    }
    std::filesystem::path folder;
    ASSERT_NO_FATAL_FAILURE(real_clock_run::WriteRunFolder("scene_picture_run", &folder));
    std::filesystem::current_path(folder);
    Watch = SceneWatch{};
    Watch.nowMs = 5000;
    ProgramServices services{};
    services.timeMs = SceneWatchTime;
    services.sleepMs = SceneWatchingSleep;
    services.wallTime = SceneWatchWallTime;
    SetProgramServices(services);
    StartRaceOnEntry = 1;
    char name[] = "kzv";
    char *argv[] = {name, nullptr};
    const int code = RunProgram(1, argv);
    StartRaceOnEntry = 0;
    SetProgramServices(ProgramServices{});
    picture_test::Picture shadows;
    picture_test::Picture plain;
    const bool read = picture_test::ReadShot(1, &shadows, ".shadows.bmp") &&
                      picture_test::ReadShot(2, &plain, ".plain.bmp");
    std::filesystem::current_path(folder.parent_path());
    EXPECT_EQ(code, 0);
    ASSERT_GE(Watch.phase, 3) << "the race did not reach tick " << ScenePictureTick;
    ASSERT_TRUE(read) << "a screenshot is missing";

    // 1. Cars ahead on the screen, below the horizon.
    ASSERT_TRUE(Watch.horizon.seen);
    ASSERT_GE(Watch.carCount, 1) << "no car ahead is on the screen";
    for (int i = 0; i < Watch.carCount; ++i) {
        EXPECT_GT(Watch.cars[i].centre.y, Watch.horizon.y) << "car " << i << " stands above the horizon";
    }
    EXPECT_GE(Watch.casters, 1) << "no shadow caster was chosen";

    // 2. The mirror: a black frame around a picture of several colours.
    const MirrorPlace &m = Watch.mirror;
    const int mx0 = shadows.ToX(m.x0);
    const int mx1 = shadows.ToX(m.x1);
    const int my0 = shadows.ToY(m.y0);
    const int my1 = shadows.ToY(m.y1);
    ASSERT_TRUE(mx0 >= 0 && mx1 <= shadows.width && my0 >= 0 && my1 <= shadows.height && mx1 - mx0 > 20 &&
                my1 - my0 > 8);
    EXPECT_LT(SceneLuminance(shadows, (mx0 + mx1) / 2, my0), 30) << "the mirror's top frame is not black";
    // Its right half (the left one lies under the timing lines): the
    // track behind below the horizon darker than the sky above it.
    int lowest = 3 * 255;
    int highest = 0;
    int dark = 0;
    long upper = 0;
    long lower = 0;
    const int mxMiddle = (mx0 + mx1) / 2;
    const int myMiddle = (my0 + my1) / 2;
    for (int y = my0 + 3; y < my1 - 3; ++y) {
        for (int x = mxMiddle; x < mx1 - 3; ++x) {
            const int l = SceneLuminance(shadows, x, y);
            lowest = std::min(lowest, l);
            highest = std::max(highest, l);
            dark += l < 20 ? 1 : 0;
            (y < myMiddle ? upper : lower) += l;
        }
    }
    const int inside = (mx1 - 3 - mxMiddle) * (my1 - my0 - 6);
    EXPECT_GT(highest - lowest, 60) << "the mirror shows one flat colour";
    EXPECT_LT(dark * 4, inside) << "the mirror is mostly black";
    EXPECT_LT(lower, upper) << "the mirror shows no ground below its sky";

    // 3. Shadows darken the road around the cars ahead, nothing else.
    int darker = 0;
    int changedElsewhere = 0;
    int elsewhere = 0;
    int brighterBelow = 0;
    int below = 0;
    const int horizonRow = shadows.ToY(Watch.horizon.y);
    for (int y = 0; y < shadows.height; ++y) {
        for (int x = 0; x < shadows.width; ++x) {
            const float u = static_cast<float>(x) / static_cast<float>(shadows.width) * 2.0f - 1.0f;
            const float v = static_cast<float>(y) / static_cast<float>(shadows.height) * 2.0f - 1.0f;
            const int difference = SceneLuminance(plain, x, y) - SceneLuminance(shadows, x, y);
            const bool inMirror = x >= mx0 - 2 && x <= mx1 + 2 && y >= my0 - 2 && y <= my1 + 2;
            if (!inMirror && y > horizonRow + 4) {
                ++below;
                brighterBelow += difference < -12 ? 1 : 0;
            }
            if (InsideAnyCarBox(u, v)) {
                darker += difference > 24 ? 1 : 0;
            } else if (!inMirror && y > shadows.height * 27 / 100 && y < horizonRow - 4) {
                ++elsewhere;
                changedElsewhere += std::abs(difference) > 24 ? 1 : 0;
            }
        }
    }
    EXPECT_GT(darker, 50) << "no shadow under the cars ahead";
    EXPECT_LT(changedElsewhere * 100, elsewhere) << "shadows changed the sky";
    EXPECT_LT(brighterBelow * 1000, below) << "the ground is brighter with shadows than without";
}

}  // namespace
