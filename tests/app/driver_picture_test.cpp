// The whole program on the real clock and window, run to the race of a grid
// of one open-wheeled car; the shots are taken with the
// program's own screenshot function in the program's own views: the follow
// view with the driver shown and without a driver figure, and the cockpit
// view with "Internal Show " 0 (driver and wheel) and 1 (wheel only). The
// driver's helmet shows from behind, and his hands on the wheel from his
// own eye, where the shots without him show the car or the track.

#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/program.h"
#include "core/car_table.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "render/view.h"
#include "scene/human_file.h"
#include "tests/app/car_points.h"
#include "tests/app/picture_fixture.h"
#include "tests/app/real_clock_run.h"
#include "tools/default_grid.h"
#include "vehicle/car_object.h"

namespace {

using picture_test::ChangedShare;
using picture_test::ProjectCarPoint;
using picture_test::ProjectedPoint;

constexpr uint32_t DriverShotTick = 150;
constexpr uint32_t DriverShotLimitMs = 300000;
// Frames before each shot: the follow camera swings in behind the car.
constexpr int DriverShotFrame = 10;
constexpr const char *OpenCarCode = "FNV";

// The shots, in order: the view mode, whether the car has its driver
// figure, and "Internal Show ".
struct DriverShot {
    int viewMode;
    int figure;
    int internalShow;
};
constexpr DriverShot DriverShots[] = {{0, 1, 1}, {0, 0, 1}, {3, 1, 0}, {3, 1, 1}};
constexpr int DriverShotCount = static_cast<int>(sizeof DriverShots / sizeof DriverShots[0]);

// Bodies of the driver figures: the head first, the hands after the head,
// neck, chest, abdomen, pelvis and the pairs of clavicles, arms and forearms.
constexpr int HeadBody = 0;
constexpr int HandBodies[2] = {11, 12};

struct DriverWatch {
    uint32_t startMs = 0;
    int shot = -1;
    int framesInShot = 0;
    int sleepsAfterLast = 0;
    int stopSent = 0;
    int figure = -1;          // the car's own driver figure
    int savedInternalShow = 1;
    int posed[DriverShotCount] = {};
    char code[4] = {};
    ProjectedPoint head[DriverShotCount];
    ProjectedPoint hands[DriverShotCount][2];
};

DriverWatch Watched;

CarObject *FirstCar()
{
    const RaceObject *race = RaceObjectPtr;
    if (race == nullptr || race->slotCount == 0) {
        return nullptr;
    }
    return race->slots[0].car;
}

// A posed body of the seated driver on the screen of the frame just drawn.
void ProjectBody(const CarObject &car, int body, ProjectedPoint *out)
{
    if (car.steeringClip == nullptr || car.steeringClip->figure.keys == nullptr) {
        return;
    }
    const FixVector &k = car.steeringClip->figure.keys[body].position;
    const float at[3] = {car.driverSeat[0] + k.x / 65536.0f, car.driverSeat[1] + k.y / 65536.0f,
                         car.driverSeat[2] + k.z / 65536.0f};
    ProjectCarPoint(car, at, out);
}

// The program's own frame; the driver's bodies projected with its view.
void WatchFrame()
{
    CarObject *car = FirstCar();
    const int shot = Watched.shot;
    if (car == nullptr || shot < 0 || shot >= DriverShotCount || Watched.framesInShot != DriverShotFrame) {
        return;
    }
    Watched.posed[shot] = car->steeringClip != nullptr ? 1 : 0;
    ProjectBody(*car, HeadBody, &Watched.head[shot]);
    ProjectBody(*car, HandBodies[0], &Watched.hands[shot][0]);
    ProjectBody(*car, HandBodies[1], &Watched.hands[shot][1]);
}

void DriverStop()
{
    Watched.stopSent = 1;
    std::raise(SIGTERM);
}

void DriverWatchingSleep(int ms)
{
    SDL_Delay(static_cast<Uint32>(ms > 0 ? ms : 0));
    if (Watched.stopSent) {
        return;
    }
    if (SDL_GetTicks() - Watched.startMs > DriverShotLimitMs) {
        DriverStop();
        return;
    }
    const RaceObject *race = RaceObjectPtr;
    CarObject *car = FirstCar();
    if (Watched.shot < 0) {
        if (race == nullptr || car == nullptr || race->tick < DriverShotTick || GameSessionPtr == nullptr) {
            return;
        }
        Watched.figure = car->animationIndex;
        std::snprintf(Watched.code, sizeof(Watched.code), "%s", car->shortName);
        Watched.savedInternalShow = InternalShow;
        Watched.shot = 0;
        Watched.framesInShot = 0;
    }
    if (Watched.shot >= DriverShotCount) {
        if (++Watched.sleepsAfterLast >= 10) {
            DriverStop();
        }
        return;
    }
    // Frames to settle, the shot, three frames for it to be written.
    if (Watched.framesInShot == 0 && car != nullptr && GameSessionPtr != nullptr) {
        const DriverShot &s = DriverShots[Watched.shot];
        SetViewMode(*GameSessionPtr, s.viewMode);
        InternalShow = s.internalShow;
        // Without a figure the clips are freed; given back, the car loads
        // them again when it is next drawn.
        car->SetAnimationIndex(s.figure ? Watched.figure : -1);
    }
    WatchFrame();
    ++Watched.framesInShot;
    if (Watched.framesInShot == DriverShotFrame) {
        ScreenshotRequest = 1;
    } else if (Watched.framesInShot >= DriverShotFrame + 3) {
        ++Watched.shot;
        Watched.framesInShot = 0;
    }
}

// The race's grid: the player alone in the open-wheeled car.
void WriteOpenCarGrid()
{
    const char *name = nullptr;
    for (const CarModelInfo &car : CarTable) {
        name = std::string(car.code) == OpenCarCode ? car.name : name;
    }
    ASSERT_NE(name, nullptr);
    const StartGridEntry driver = {"Driver", true, name};
    ASSERT_TRUE(WriteStartGrid(&driver, 1, 3, 0));  // no computer drivers: level 0
}

TEST(DriverPicture, TheDriverIsSeatedWithHisHandsOnTheWheel)
{
    if (!real_clock_run::DisplayAvailable()) {
        GTEST_SKIP() << "no display";
    }
    std::filesystem::path folder;
    ASSERT_NO_FATAL_FAILURE(real_clock_run::WriteRunFolder("driver_picture_run", &folder));
    std::filesystem::current_path(folder);
    ASSERT_NO_FATAL_FAILURE(WriteOpenCarGrid());
    Watched = DriverWatch{};
    Watched.startMs = SDL_GetTicks();
    const int code = real_clock_run::RunGridRaceWithSleep(DriverWatchingSleep);
    InternalShow = Watched.savedInternalShow;
    picture_test::Picture shots[DriverShotCount];
    bool read = true;
    for (int i = 0; i < DriverShotCount; ++i) {
        read = picture_test::ReadShot(i + 1, &shots[i], "_" + std::to_string(i + 1) + ".bmp") && read;
    }
    std::filesystem::current_path(folder.parent_path());
    EXPECT_EQ(code, 0);
    ASSERT_GE(Watched.shot, DriverShotCount) << "the shots were not all taken";
    ASSERT_TRUE(read) << "a screenshot is missing";
    EXPECT_EQ(std::string(Watched.code), OpenCarCode);
    ASSERT_GE(Watched.figure, 0) << "the car has no driver figure";

    // The clips were loaded by the drawing and the cockpit view, and loaded
    // again after the figure came back.
    EXPECT_TRUE(Watched.posed[0]);
    EXPECT_FALSE(Watched.posed[1]);
    EXPECT_TRUE(Watched.posed[2]);

    // Follow view: the helmet stands out either side of the air box behind
    // it, where the car without a driver shows its empty cockpit.
    ASSERT_TRUE(Watched.head[0].seen);
    EXPECT_GE(ChangedShare(shots[0], shots[1], Watched.head[0], 24), 40);

    // Cockpit view: both hands are on the screen, on the wheel where the
    // shot without the driver shows the wheel's rim or the track.
    for (int hand = 0; hand < 2; ++hand) {
        const ProjectedPoint &p = Watched.hands[2][hand];
        ASSERT_TRUE(p.seen) << "hand " << hand;
        const picture_test::Picture &a = shots[2];
        EXPECT_GT(a.ToX(p.x), 0);
        EXPECT_LT(a.ToX(p.x), a.width);
        EXPECT_GT(a.ToY(p.y), 0);
        EXPECT_LT(a.ToY(p.y), a.height);
        EXPECT_GE(ChangedShare(shots[2], shots[3], p, 6), 300) << "hand " << hand;
    }
}

}  // namespace
