// The whole program on the real clock and window, run to the race on the
// default data; the test then moves the eye to stand 6 m behind and 2 m
// above the first car on the grid, and 5 m to either side of it, and takes
// the program's own screenshots with the car drawn and hidden, and with its
// brakes held; then it looks from the driver's eye (the program's own
// cockpit view) with the car's dashboard as a dial one and as a digital
// one.

#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/program.h"
#include "core/shell_globals.h"
#include "race/game_session.h"
#include "race/race_object.h"
#include "race/session_links.h"
#include "render/object_file.h"
#include "render/render_object.h"
#include "render/view.h"
#include "scene/scene_pass.h"
#include "scene/cockpit_view.h"
#include "tests/app/car_points.h"
#include "tests/app/picture_fixture.h"
#include "tests/app/real_clock_run.h"
#include "vehicle/car_object.h"

namespace {

using picture_test::ChangedShare;
using picture_test::Fix;
using picture_test::ForEachPixelAbout;
using picture_test::ProjectCarPoint;
using picture_test::ProjectDashPanel;
using picture_test::ProjectedPoint;

constexpr uint32_t CarShotTick = 150;
constexpr uint32_t CarShotLimitMs = 300000;

// The shots, in order: the eye, whether the car is drawn, brakes held.
enum CarShotEye { EyeBehind, EyeLeft, EyeRight, EyeCockpit };
struct CarShot {
    CarShotEye eye;
    int drawn;
    int brakes;
    int dashType;  // 0: the car's own
};
constexpr CarShot CarShots[] = {
    {EyeBehind, 1, 0, 0}, {EyeBehind, 1, 1, 0}, {EyeBehind, 0, 0, 0}, {EyeLeft, 1, 0, 0}, {EyeLeft, 0, 0, 0},
    {EyeRight, 1, 0, 0},  {EyeRight, 0, 0, 0},  {EyeCockpit, 1, 0, 1}, {EyeCockpit, 1, 0, 4},
};
constexpr int FirstCockpitShot = 7;
constexpr int CarShotCount = static_cast<int>(sizeof CarShots / sizeof CarShots[0]);

struct CarWatch {
    uint32_t startMs = 0;
    int shot = -1;          // the shot being set up, -1 before the first
    int framesInShot = 0;
    int sleepsAfterLast = 0;
    int stopSent = 0;
    uint32_t firstShotTick = 0;
    uint32_t lastShotTick = 0;
    ProjectedPoint centre[CarShotCount];
    ProjectedPoint wheels[CarShotCount][12];
    // The dash panel's face: its centre and the middle of its right edge.
    ProjectedPoint dash[CarShotCount][2];
    // The rim's hub cap beside each tyre point set: the wheel centre pushed
    // out along the axle.
    ProjectedPoint hubs[CarShotCount][4];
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

// The eye of the shot: behind (6 m back, 2 m up) or beside (5 m, 1 m up),
// looking at the car's centre.
void PlaceShotEye(GameSession *session, int mirror)
{
    CarObject *car = FirstCar();
    if (car == nullptr || Watched.shot < 0 || Watched.shot >= CarShotCount || mirror ||
        CarShots[Watched.shot].eye == EyeCockpit) {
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
        ProjectCarPoint(*car, centre, &Watched.centre[shot]);
        // Points on each tyre's tread ring: below, ahead of and behind the
        // wheel centre.
        for (int w = 0; w < car->wheelCount && w < 4; ++w) {
            const CarWheel &wheel = car->wheels[w];
            const float r = wheel.radius * 0.85f;
            const float ring[3][3] = {{0.0f, 0.0f, -r}, {0.0f, r, 0.0f}, {0.0f, -r, 0.0f}};
            for (int k = 0; k < 3; ++k) {
                const float at[3] = {wheel.centre[0] + ring[k][0], wheel.centre[1] + ring[k][1],
                                     wheel.centre[2] + ring[k][2]};
                ProjectCarPoint(*car, at, &Watched.wheels[shot][w * 3 + k]);
            }
            // The hub cap stands out of the wheel's middle on its outer side.
            const float out = wheel.side < 0.0f ? -0.06f : 0.06f;
            const float hub[3] = {wheel.centre[0] + out, wheel.centre[1], wheel.centre[2]};
            ProjectCarPoint(*car, hub, &Watched.hubs[shot][w]);
        }
        ProjectDashPanel(*car, Watched.dash[shot]);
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
        InSimTimeStop = 0;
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
        // The game clock stands still while the shots are taken: on a loaded
        // machine a frame can take half a second, and the race would start
        // and move the cars between the shots that are compared.
        InSimTimeStop = 1;
        Watched.firstShotTick = race->tick;
        Watched.shot = 0;
        Watched.framesInShot = 0;
        return;
    }
    if (Watched.shot >= CarShotCount) {
        Watched.lastShotTick = race != nullptr ? race->tick : 0;
        if (++Watched.sleepsAfterLast >= 10) {
            InSimTimeStop = 0;  // the program's way out runs on the clock
            CarStop();
        }
        return;
    }
    // Two frames to settle, the shot, two frames for it to be written.
    if (Watched.framesInShot == 0 && CarShots[Watched.shot].dashType != 0) {
        FirstCar()->modelVariant = static_cast<uint8_t>(CarShots[Watched.shot].dashType);
    }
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
    int sum = 0;
    ForEachPixelAbout(a, p, half, [&](int x, int y) {
        const uint8_t *pa = a.At(x, y);
        const uint8_t *pb = b.At(x, y);
        sum += std::abs(pa[0] - pb[0]) + std::abs(pa[1] - pb[1]) + std::abs(pa[2] - pb[2]);
    });
    return sum;
}

// Mean luminance of a box around a point.
int BoxLuminance(const picture_test::Picture &a, const ProjectedPoint &p, int half)
{
    int sum = 0;
    int n = 0;
    ForEachPixelAbout(a, p, half, [&](int x, int y) {
        const uint8_t *q = a.At(x, y);
        sum += (q[0] * 299 + q[1] * 587 + q[2] * 114) / 1000;
        ++n;
    });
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

// Pixels of a square around a point (half side `half`) with a channel
// above `level`, as a share of the square's pixels inside the picture, in
// per mille.
int BrightShare(const picture_test::Picture &a, const ProjectedPoint &p, int half, int level)
{
    int bright = 0;
    int n = 0;
    ForEachPixelAbout(a, p, half, [&](int x, int y) {
        const uint8_t *q = a.At(x, y);
        bright += q[0] > level || q[1] > level || q[2] > level ? 1 : 0;
        ++n;
    });
    return n > 0 ? bright * 1000 / n : 0;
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
    InSimTimeStop = 0;
    EXPECT_EQ(code, 0);
    ASSERT_GE(Watched.shot, CarShotCount) << "the shots were not all taken";
    ASSERT_TRUE(read) << "a screenshot is missing";
    EXPECT_EQ(Watched.lastShotTick, Watched.firstShotTick) << "the race moved on between the shots";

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
        // The hub caps of the near wheels are rim metal: bright where the
        // hidden car shows the darker road.
        int metal = 0;
        for (const ProjectedPoint &h : Watched.hubs[side]) {
            if (h.seen && BoxLuminance(shots[side], h, 1) > 110 &&
                BoxLuminance(shots[side], h, 1) > BoxLuminance(shots[side + 1], h, 1) + 30) {
                ++metal;
            }
        }
        EXPECT_GE(metal, 2) << "side shot " << side;
    }

    // From the driver's eye the dash panel shows the painted clock face:
    // lit marks or digits on the dark face (not the black stand-in), and
    // the dial face and the digital one differ.
    for (int shot = FirstCockpitShot; shot < CarShotCount; ++shot) {
        const ProjectedPoint &c = Watched.dash[shot][0];
        const ProjectedPoint &e = Watched.dash[shot][1];
        ASSERT_TRUE(c.seen && e.seen) << "cockpit shot " << shot;
        const picture_test::Picture &a = shots[shot];
        const int half = std::abs(a.ToX(e.x) - a.ToX(c.x)) * 3 / 4;
        EXPECT_GE(half, 20) << "cockpit shot " << shot;
        const int lit = BrightShare(a, c, half, 70);
        EXPECT_GE(lit, 8) << "cockpit shot " << shot;
        EXPECT_LE(lit, 700) << "cockpit shot " << shot;
    }
    {
        const picture_test::Picture &a = shots[FirstCockpitShot];
        const ProjectedPoint &c = Watched.dash[FirstCockpitShot][0];
        const ProjectedPoint &e = Watched.dash[FirstCockpitShot][1];
        const int half = std::abs(a.ToX(e.x) - a.ToX(c.x)) * 3 / 4;
        const int changed = ChangedShare(a, shots[FirstCockpitShot + 1], c, half);
        EXPECT_GE(changed, 30);
    }
}

}  // namespace
