// The whole program on the real clock and window, run to the race on the
// default data, with three shots from the cockpit eye on the grid:
// 1. the sky dome above the horizon: its colours, not the frame's clear
//    colour nor the fog colour, brightening toward the horizon band;
// 2. the same view with a tyre mark laid across the road ahead and a smoke
//    puff 5 m ahead and 0.3 m up: both change the pixels under them (the mark is looked
//    at 10 m ahead and 1 m left of the middle, beyond the bonnet, which hides
//    the nearer road from the cockpit eye, and clear of the puff);
// 3. "Sky Res " 0: the area above the horizon is exactly the fog colour.

#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/program.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "render/view.h"
#include "tests/app/picture_fixture.h"
#include "tests/app/real_clock_run.h"
#include "vehicle/car_object.h"
#include "world/path_follower.h"
#include "world/skid_marks.h"
#include "world/sprites.h"

namespace {

constexpr uint32_t ShotTick = 150;
constexpr uint32_t LimitMs = 240000;
constexpr int SleepsPerShot = 8;
// The puff's height above the car: below the low cockpit eye, in front of
// the dark road rather than the pale sky at the horizon.
constexpr float SkyPuffHeight = 0.3f;

struct ScreenPoint {
    int on = 0;
    float x = 0.0f;  // -1..1 across the back buffer
    float y = 0.0f;
};

struct SkyWatch {
    uint32_t startMs = 0;
    int phase = 0;       // shots asked for
    int sleeps = 0;      // since the last shot was asked for
    int stopSent = 0;
    int savedSkyRes = 0;
    uint32_t firstShotTick = 0;
    uint32_t lastShotTick = 0;
    ScreenPoint mark;    // the middle of the tyre mark
    ScreenPoint puff;    // the smoke puff
    ScreenPoint horizon; // the horizon straight ahead
    Colour skyAverage{};
    Colour fog{};
    Colour ground{};
};

SkyWatch Sky;

void StopSkyRun()
{
    InSimTimeStop = 0;  // the program's way out runs on the clock
    Sky.stopSent = 1;
    std::raise(SIGTERM);
}

FixVector Along(const CarObject &car, float forward, float right, float up)
{
    const float *o = car.orientation;  // rows first: column k is the car's axis k
    auto fix = [](float metres) { return static_cast<int32_t>(std::lround(metres * 65536.0f)); };
    return {car.position.x + fix(o[0] * right + o[1] * forward + o[2] * up),
            car.position.y + fix(o[3] * right + o[4] * forward + o[5] * up),
            car.position.z + fix(o[6] * right + o[7] * forward + o[8] * up)};
}

ScreenPoint Project(const FixVector &point)
{
    ScreenPoint p;
    p.on = ProjectToScreen(point, &p.x, &p.y) ? 1 : 0;
    return p;
}

// The road's height under the car, above its reference point.
float RoadLevel(const CarObject &car)
{
    return car.wheelCount > 0 ? car.wheels[0].contactPoint[2] : 0.0f;
}

// A mark 3 m wide, from 8 to 12 m ahead, 5 cm above the road, and a puff
// 5 m ahead, 0.3 m up.
void LayMarkAndPuff(const CarObject &car)
{
    int32_t previous = -1;
    for (float ahead = 8.0f; ahead <= 12.01f; ahead += 0.5f) {
        const FixVector a = Along(car, ahead, -1.5f, RoadLevel(car) + 0.05f);
        const FixVector b = Along(car, ahead, 1.5f, RoadLevel(car) + 0.05f);
        const int32_t pa[3] = {a.x, a.y, a.z};
        const int32_t pb[3] = {b.x, b.y, b.z};
        // On the car's own path node: the scene draws the marks of the nodes
        // around the viewed car.
        const int node = car.pathFollower != nullptr && car.pathFollower->node >= 0 ? car.pathFollower->node : 0;
        previous = AddSkidMark(pa, pb, 1.0f, previous, static_cast<uint16_t>(node));
    }
    const FixVector at = Along(car, 5.0f, 0.0f, SkyPuffHeight);
    const int32_t position[3] = {at.x, at.y, at.z};
    const int32_t still[3] = {0, 0, 0};
    const uint8_t colour[4] = {230, 230, 230, 255};
    AddSprite(position, still, 65536, 65536 * 3 / 2, colour, 20000);
}

void SkyWatchingSleep(int ms)
{
    SDL_Delay(static_cast<Uint32>(ms > 0 ? ms : 0));
    if (Sky.stopSent) {
        return;
    }
    if (SDL_GetTicks() - Sky.startMs > LimitMs) {
        StopSkyRun();
        return;
    }
    const RaceObject *race = RaceObjectPtr;
    const GameSession *session = GameSessionPtr;
    if (race == nullptr || race->tick < ShotTick || session == nullptr || session->viewedCar == nullptr) {
        return;
    }
    const CarObject &car = *session->viewedCar;
    // The first shot also waits: the pass that reaches the tick may come
    // before the race's first view has been set up.
    if (++Sky.sleeps < SleepsPerShot) {
        return;
    }
    Sky.sleeps = 0;
    switch (Sky.phase) {
    case 0: {
        // The game clock stands still while the shots are taken: on a loaded
        // machine a frame can take half a second, and the race would start
        // and move the eye between the point projected here and the shots.
        InSimTimeStop = 1;
        Sky.firstShotTick = race->tick;
        Sky.skyAverage = CurrentView->skyColour;
        Sky.fog = CurrentView->fogColour;
        Sky.ground = CurrentView->groundColour;
        Sky.mark = Project(Along(car, 10.0f, -1.0f, RoadLevel(car)));
        Sky.puff = Project(Along(car, 5.0f, 0.0f, SkyPuffHeight));
        // Straight ahead at the eye's height, on the band's circle.
        const float *o = car.orientation;
        const float length = std::sqrt(o[1] * o[1] + o[4] * o[4]);
        const FixVector eye = CurrentView->eye;
        const FixVector far = {eye.x + static_cast<int32_t>(std::lround(o[1] / length * 2048.0f * 65536.0f)),
                               eye.y + static_cast<int32_t>(std::lround(o[4] / length * 2048.0f * 65536.0f)),
                               eye.z};
        Sky.horizon = Project(far);
        break;
    }
    case 1:
        LayMarkAndPuff(car);
        break;
    case 2:
        Sky.savedSkyRes = SkyRes;
        SkyRes = 0;
        break;
    default:
        SkyRes = Sky.savedSkyRes;
        Sky.lastShotTick = race->tick;
        StopSkyRun();
        return;
    }
    ScreenshotRequest = 1;
    ++Sky.phase;
}

struct Mean {
    double r = 0.0, g = 0.0, b = 0.0;
};

// The area above the horizon that neither the start gantry, the race's
// captions, the cockpit's mirror nor the buildings beside the straight cover.
constexpr float SkyTop = 0.27f;
constexpr float SkyBottom = 0.37f;   // above the mirror and the crowd
constexpr float SkyLeft = 0.05f;
constexpr float SkyRight = 0.45f;   // left of the puff in the middle

Mean MeanOf(const picture_test::Picture &shot, int y0, int y1)
{
    Mean m;
    int n = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = static_cast<int>(shot.width * SkyLeft); x < static_cast<int>(shot.width * SkyRight); ++x) {
            const uint8_t *p = shot.At(x, y);
            m.r += p[0];
            m.g += p[1];
            m.b += p[2];
            ++n;
        }
    }
    if (n > 0) {
        m.r /= n;
        m.g /= n;
        m.b /= n;
    }
    return m;
}

double Distance(const Mean &m, const Colour &c)
{
    return std::fabs(m.r - c.red) + std::fabs(m.g - c.green) + std::fabs(m.b - c.blue);
}

int PixelDifference(const picture_test::Picture &a, const picture_test::Picture &b, int x, int y)
{
    const uint8_t *p = a.At(x, y);
    const uint8_t *q = b.At(x, y);
    return std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]);
}

// The puff is laid on the same frame as the shot is asked for, but on a slow
// machine more ticks pass before that frame is drawn and the puff has grown
// and thinned: its middle is looked for within a few pixels of the point.
int LargestDifferenceAround(const picture_test::Picture &a, const picture_test::Picture &b, int x, int y)
{
    int largest = 0;
    for (int dy = -4; dy <= 4; ++dy) {
        for (int dx = -4; dx <= 4; ++dx) {
            const int px = std::clamp(x + dx, 0, a.width - 1);
            const int py = std::clamp(y + dy, 0, a.height - 1);
            largest = std::max(largest, PixelDifference(a, b, px, py));
        }
    }
    return largest;
}

int Luminance(const picture_test::Picture &shot, int x, int y)
{
    const uint8_t *p = shot.At(x, y);
    return p[0] + p[1] + p[2];
}

TEST(SkyPicture, DomeMarksSmokeAndTheFogColourWithoutSky)
{
    if (!real_clock_run::DisplayAvailable()) {
        GTEST_SKIP() << "no display";
    }
    std::filesystem::path folder;
    ASSERT_NO_FATAL_FAILURE(real_clock_run::WriteRunFolder("sky_picture_run", &folder));
    std::filesystem::current_path(folder);
    Sky = SkyWatch{};
    Sky.startMs = SDL_GetTicks();
    const int code = real_clock_run::RunGridRaceWithSleep(SkyWatchingSleep);
    picture_test::Picture sky;
    picture_test::Picture marked;
    picture_test::Picture plain;
    const bool read = picture_test::ReadShot(1, &sky, ".sky.bmp") && picture_test::ReadShot(2, &marked, ".marks.bmp") &&
                      picture_test::ReadShot(3, &plain, ".fog.bmp");
    std::filesystem::current_path(folder.parent_path());
    InSimTimeStop = 0;
    EXPECT_EQ(code, 0);
    ASSERT_GE(Sky.phase, 3) << "the race did not reach tick " << ShotTick;
    EXPECT_EQ(Sky.lastShotTick, Sky.firstShotTick) << "the race moved on between the shots";
    ASSERT_TRUE(read) << "a screenshot is missing";
    ASSERT_TRUE(Sky.mark.on && Sky.puff.on && Sky.horizon.on);

    // 1. The dome: near the sky picture's own colour and blue, not the fog
    // colour; the upper half of the area deeper than the lower half.
    const int top = static_cast<int>(sky.height * SkyTop);
    const int bottom = static_cast<int>(sky.height * SkyBottom);
    const int middle = (top + bottom) / 2;
    const Mean area = MeanOf(sky, top, bottom);
    const Mean upper = MeanOf(sky, top, middle);
    const Mean lower = MeanOf(sky, middle, bottom);
    EXPECT_LT(Distance(area, Sky.skyAverage), 90.0) << area.r << " " << area.g << " " << area.b;
    EXPECT_GT(Distance(area, Sky.fog), 60.0) << area.r << " " << area.g << " " << area.b;
    EXPECT_GT(area.b, area.r + 30.0);
    EXPECT_LT(upper.r + upper.g + upper.b, lower.r + lower.g + lower.b);
    // Just above the horizon the band's lit ground colour shows through: those
    // rows lie nearer to it than the sky 20 rows higher.
    const int horizonRow = sky.ToY(Sky.horizon.y);
    ASSERT_GT(horizonRow, bottom);
    const Mean band = MeanOf(sky, horizonRow - 3, horizonRow);
    const Mean above = MeanOf(sky, horizonRow - 23, horizonRow - 20);
    EXPECT_LT(Distance(band, Sky.ground), Distance(above, Sky.ground))
        << band.r << " " << band.g << " " << band.b << " / " << above.r << " " << above.g << " " << above.b;

    // 2. The mark darkens the road under it; the puff changes what is behind.
    const int markX = marked.ToX(Sky.mark.x);
    const int markY = marked.ToY(Sky.mark.y);
    ASSERT_TRUE(markX > 0 && markX < marked.width && markY > 0 && markY < marked.height);
    EXPECT_LT(Luminance(marked, markX, markY) + 6, Luminance(sky, markX, markY)) << markX << " " << markY;
    const int puffX = marked.ToX(Sky.puff.x);
    const int puffY = marked.ToY(Sky.puff.y);
    ASSERT_TRUE(puffX > 0 && puffX < marked.width && puffY > 0 && puffY < marked.height);
    EXPECT_GT(LargestDifferenceAround(marked, sky, puffX, puffY), 24);

    // 3. "Sky Res " 0: exactly the fog colour.
    int off = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = static_cast<int>(plain.width * SkyLeft); x < static_cast<int>(plain.width * SkyRight); ++x) {
            const uint8_t *p = plain.At(x, y);
            off += p[0] != Sky.fog.red || p[1] != Sky.fog.green || p[2] != Sky.fog.blue ? 1 : 0;
        }
    }
    EXPECT_EQ(off, 0);
}

}  // namespace
