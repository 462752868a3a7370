// The whole program on the real window and a clock that moves a frame per
// pass of the main loop (so that a loaded machine's slow frames cannot run
// the countdown past the shots), run to the race of the default grid (the player and three computer drivers): the view keys go
// through the window's procedure while the cars stand on the grid, and each
// view is taken with the screenshot function. Every view mode 0..4 and the
// chase view of the next car after Tab are compared with their references
// and their camera numbers checked: the eye behind the car in mode 0, 60 m
// above in mode 1, at a track camera in mode 2, the driver's eye in mode 3.

#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/program.h"
#include "app/window_proc.h"
#include "core/shell_globals.h"
#include "platform/keys.h"
#include "platform/window.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "race/session_frame.h"
#include "race/session_views.h"
#include "render/view.h"
#include "tests/app/picture_fixture.h"
#include "tests/app/real_clock_run.h"
#include "tests/build_paths.h"
#include "vehicle/car_object.h"
#include "world/camera_object.h"
#include "world/world.h"

namespace {

const std::string ViewsReferenceDir = build_paths::AppTestData();

// The grid stands still until the green (a 10 s countdown). Once the race's
// title has gone the game is paused with 'P', so that nothing moves between
// the shots: the crowds, the flags and the start lights wait with the race.
constexpr uint32_t ViewsFirstTick = 600;
constexpr uint32_t ViewsLimitMs = 240000;
constexpr int ViewsShotCount = 6;
// Frames to wait after a key before the shot, and after the shot.
constexpr int ViewsSettleSleeps = 4;

// What each step presses before its shot.
struct ViewsStep {
    int key;          // 0: none
    int shift;
    const char *name;
};

const ViewsStep ViewsSteps[ViewsShotCount] = {
    {0, 0, "mode3"},      // the default view: the cockpit
    {'V', 0, "mode4"},
    {'V', 0, "mode0"},
    {'V', 0, "mode1"},
    {'V', 0, "mode2"},
    {VkTab, 0, "tab"},    // after Shift+V twice, back in mode 0
};

// The camera as the shot saw it.
struct ViewsSeen {
    uint32_t mode;
    FixVector eye;
    FixVector carPosition;
    float carForward[3];
    const CarObject *viewed;
    int atTrackCamera;   // the eye stands at one of the world's camera objects
};

struct ViewsWatch {
    uint32_t startMs = 0;
    uint32_t nowMs = 5000;   // the program's clock
    int step = 0;
    int sleeps = 0;
    int pressed = 0;
    int paused = 0;
    int shotsAsked = 0;
    int stopSent = 0;
    uint32_t lastTick = 0;
    const CarObject *ownCar = nullptr;
    ViewsSeen seen[ViewsShotCount] = {};
};

ViewsWatch Views;

void ViewsStop()
{
    Views.stopSent = 1;
    std::raise(SIGTERM);
}

void ViewsKey(PlatformEventKind kind, int key)
{
    PlatformEvent event{};
    event.kind = kind;
    event.key = key;
    MainWindowProc(event);
}

void ViewsPress(int key, int shift)
{
    if (shift) {
        ViewsKey(PlatformEventKeyDown, VkShift);
    }
    ViewsKey(PlatformEventKeyDown, key);
    ViewsKey(PlatformEventKeyUp, key);
    if (shift) {
        ViewsKey(PlatformEventKeyUp, VkShift);
    }
}

void ViewsRecord(ViewsSeen *seen)
{
    const GameSession *session = GameSessionPtr;
    seen->mode = ViewMode;
    seen->eye = CurrentView->eye;
    seen->viewed = session != nullptr ? session->viewedCar : nullptr;
    if (seen->viewed != nullptr) {
        seen->carPosition = seen->viewed->position;
        seen->carForward[0] = seen->viewed->orientation[1];
        seen->carForward[1] = seen->viewed->orientation[4];
        seen->carForward[2] = seen->viewed->orientation[7];
    }
    const World *world = CurrentWorld;
    for (int k = 0; world != nullptr && k < world->objectCount; ++k) {
        const WorldObject *object = world->objects[k];
        if (object != nullptr && object->GetType() == ObjectCamera && object->positionX == seen->eye.x &&
            object->positionY == seen->eye.y) {
            seen->atTrackCamera = 1;
        }
    }
}

uint32_t ViewsClock()
{
    return Views.nowMs;
}

void ViewsSleep(int ms)
{
    Views.nowMs += real_clock_run::GridWaitStepMs(ms, ViewsFirstTick);
    if (Views.stopSent) {
        return;
    }
    if (SDL_GetTicks() - Views.startMs > ViewsLimitMs) {
        ViewsStop();
        return;
    }
    const RaceObject *race = RaceObjectPtr;
    if (GameSessionPtr == nullptr || race == nullptr || race->slotCount < 4 || race->slots[0].car == nullptr ||
        race->tick < ViewsFirstTick) {
        return;
    }
    Views.lastTick = race->tick;
    Views.ownCar = race->slots[0].car;
    if (!Views.paused) {
        ViewsPress('P', 0);
        Views.paused = Paused ? 1 : -1;
        return;
    }
    if (Views.step >= ViewsShotCount) {
        if (++Views.sleeps >= ViewsSettleSleeps) {
            ViewsStop();
        }
        return;
    }
    const ViewsStep &step = ViewsSteps[Views.step];
    if (!Views.pressed) {
        if (step.key == VkTab) {
            // Back to the chase view the other way round first.
            ViewsPress('V', 1);
            ViewsPress('V', 1);
        }
        if (step.key != 0) {
            ViewsPress(step.key, step.shift);
        }
        Views.pressed = 1;
        Views.sleeps = 0;
        return;
    }
    if (++Views.sleeps == ViewsSettleSleeps) {
        ViewsRecord(&Views.seen[Views.step]);
        ScreenshotRequest = 1;
        ++Views.shotsAsked;
        return;
    }
    if (Views.sleeps >= 2 * ViewsSettleSleeps) {
        ++Views.step;
        Views.pressed = 0;
        Views.sleeps = 0;
    }
}

float ViewsMetres(int32_t fix)
{
    return static_cast<float>(fix) / 65536.0f;
}

TEST(SessionViewsPicture, EachViewModeAndTheNextCarAfterTab)
{
    if (!real_clock_run::DisplayAvailable()) {
        GTEST_SKIP() << "no display";
    }
    std::filesystem::path folder;
    ASSERT_NO_FATAL_FAILURE(real_clock_run::WriteRunFolder("session_views_run", &folder));
    std::filesystem::current_path(folder);
    Views = ViewsWatch{};
    Views.startMs = SDL_GetTicks();
    const int code = real_clock_run::RunGridRaceWithSleep(ViewsSleep, ViewsClock);
    picture_test::Picture shots[ViewsShotCount];
    bool read[ViewsShotCount] = {};
    for (int i = 0; i < ViewsShotCount; ++i) {
        read[i] = picture_test::ReadShot(i + 1, &shots[i], std::string("_") + ViewsSteps[i].name + ".bmp");
    }
    std::filesystem::current_path(folder.parent_path());
    EXPECT_EQ(code, 0);
    ASSERT_EQ(Views.paused, 1) << "'P' did not pause the race";
    ASSERT_EQ(Views.shotsAsked, ViewsShotCount) << "the race stopped at tick " << Views.lastTick;
    EXPECT_LT(Views.lastTick, 1000u) << "the shots ran into the start";

    const uint32_t modes[ViewsShotCount] = {3, 4, 0, 1, 2, 0};
    for (int i = 0; i < ViewsShotCount; ++i) {
        SCOPED_TRACE(ViewsSteps[i].name);
        const ViewsSeen &seen = Views.seen[i];
        EXPECT_EQ(seen.mode, modes[i]);
        ASSERT_NE(seen.viewed, nullptr);
        if (i < ViewsShotCount - 1) {
            EXPECT_EQ(seen.viewed, Views.ownCar);
        } else {
            EXPECT_NE(seen.viewed, Views.ownCar) << "Tab kept the own car";
        }
        const float d[3] = {ViewsMetres(seen.eye.x - seen.carPosition.x), ViewsMetres(seen.eye.y - seen.carPosition.y),
                            ViewsMetres(seen.eye.z - seen.carPosition.z)};
        const float flat = std::sqrt(d[0] * d[0] + d[1] * d[1]);
        const float along = d[0] * seen.carForward[0] + d[1] * seen.carForward[1];
        switch (seen.mode) {
        case 0:
            // Behind the car at the chase distance (6 m), a little above.
            EXPECT_LT(along, -4.0f);
            EXPECT_NEAR(flat, 6.0f, 1.0f);
            EXPECT_GT(d[2], 0.5f);
            break;
        case 1:
            EXPECT_NEAR(d[2], OverheadHeight + 0.5f, 1.0f);
            EXPECT_NEAR(flat, OverheadDistance, 1.0f);
            break;
        case 2:
            EXPECT_EQ(seen.atTrackCamera, 1) << ViewsMetres(seen.eye.x) << ", " << ViewsMetres(seen.eye.y);
            EXPECT_GT(flat, 10.0f);
            break;
        default:
            // The driver's eye: inside the car.
            EXPECT_LT(std::sqrt(flat * flat + d[2] * d[2]), 2.0f);
            break;
        }
        ASSERT_TRUE(read[i]) << "no screenshot";
        picture_test::ExpectMatchesReference(shots[i],
                                             ViewsReferenceDir + "/session_view_" + ViewsSteps[i].name + ".pgm");
    }
    // The views differ where they should: the chase view is not the
    // cockpit's, and the next car's chase view is not the own car's.
    const auto blocks = [&](int i) { return picture_test::Reduce(shots[i]); };
    const auto differ = [&](int a, int b) {
        const std::vector<uint8_t> x = blocks(a);
        const std::vector<uint8_t> y = blocks(b);
        long total = 0;
        for (size_t k = 0; k < x.size() && k < y.size(); ++k) {
            total += std::abs(x[k] - y[k]);
        }
        return static_cast<double>(total) / static_cast<double>(x.size());
    };
    EXPECT_GT(differ(0, 2), 4.0);
    EXPECT_GT(differ(2, 3), 4.0);
    EXPECT_GT(differ(3, 4), 4.0);
    EXPECT_GT(differ(2, 5), 2.0);
}

}  // namespace
