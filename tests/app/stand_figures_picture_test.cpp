// The whole program on the real clock and window, run to the race on the
// default data, the view then fixed on the main straight facing the
// grandstand. The same frame is shot with the human system registered and
// with it taken away: the stand's rows differ in a good share of their
// pixels, and the spectators' shirt colours are there.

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
#include "core/shell_globals.h"
#include "race/game_session.h"
#include "race/race_object.h"
#include "race/session_links.h"
#include "render/view.h"
#include "scene/human_file.h"
#include "tests/app/picture_fixture.h"
#include "tests/app/real_clock_run.h"
#include "world/figure_object.h"
#include "world/human_system.h"
#include "world/world.h"

namespace {

constexpr uint32_t StandShotTick = 60;
constexpr uint32_t StandLimitMs = 240000;

// The eye beside the main straight, 2.5 m up, looking along -x at the stand.
constexpr float StandEye[3] = {-6.0f, 300.0f, 2.5f};

struct StandWatch {
    uint32_t startMs = 0;
    int phase = 0;          // 0 racing, 1 view fixed, 2 first shot asked, 3 humans gone, 4 second shot asked
    int frames = 0;
    int stopSent = 0;
    // The screen box (-1..1) of the spectators' upper bodies.
    float x0 = 2.0f, y0 = 2.0f, x1 = -2.0f, y1 = -2.0f;
    int spectators = 0;
};

StandWatch Stand;

int32_t StandFix(float v)
{
    return static_cast<int32_t>(std::lround(v * 65536.0f));
}

void FixedStandView(GameSession *, int)
{
    ViewRecord &view = *CurrentView;
    view.eye = {StandFix(StandEye[0]), StandFix(StandEye[1]), StandFix(StandEye[2])};
    view.back = {65536, 0, 0};
    // Rows: right (0, 1, 0), up (0, 0, 1), forward (-1, 0, 0).
    FixMatrix &m = ViewMatrix.matrix;
    const int32_t rows[9] = {0, 65536, 0, 0, 0, 65536, -65536, 0, 0};
    for (int i = 0; i < 9; ++i) {
        m.m[i] = rows[i];
    }
    FixVector moved;
    TransformFixVector(m, view.eye, moved);
    ViewMatrix.position = {-moved.x, -moved.y, -moved.z};
}

void StopStand()
{
    Stand.stopSent = 1;
    std::raise(SIGTERM);
}

// Where the spectators stand on the screen.
void MeasureSpectators()
{
    World *world = CurrentWorld;
    if (world == nullptr) {
        return;
    }
    for (int i = 0; i < world->objectCount; ++i) {
        if (world->objects[i]->GetType() != ObjectCrowd) {
            continue;
        }
        const CrowdObject &crowd = *static_cast<const CrowdObject *>(world->objects[i]);
        for (int f = 0; f < crowd.figureCount; ++f) {
            const FixVector &p = crowd.figures[f].transform.position;
            for (const int32_t up : {StandFix(0.9f), StandFix(1.5f)}) {
                float x = 0.0f, y = 0.0f;
                if (ProjectToScreen({p.x, p.y, p.z + up}, &x, &y)) {
                    Stand.x0 = std::min(Stand.x0, x);
                    Stand.x1 = std::max(Stand.x1, x);
                    Stand.y0 = std::min(Stand.y0, y);
                    Stand.y1 = std::max(Stand.y1, y);
                }
            }
            ++Stand.spectators;
        }
    }
}

void StandSleep(int ms)
{
    SDL_Delay(static_cast<Uint32>(ms > 0 ? ms : 0));
    if (Stand.stopSent) {
        return;
    }
    if (SDL_GetTicks() - Stand.startMs > StandLimitMs) {
        StopStand();
        return;
    }
    const RaceObject *race = RaceObjectPtr;
    if (race == nullptr || race->tick < StandShotTick) {
        return;
    }
    ++Stand.frames;
    switch (Stand.phase) {
    case 0:
        SessionLinks.setupCockpitView = FixedStandView;
        Stand.phase = 1;
        Stand.frames = 0;
        break;
    case 1:
        if (Stand.frames >= 3) {
            MeasureSpectators();
            ScreenshotRequest = 1;
            Stand.phase = 2;
            Stand.frames = 0;
        }
        break;
    case 2:
        if (Stand.frames >= 5) {
            SetFigureHumanSystem(nullptr);
            Stand.phase = 3;
            Stand.frames = 0;
        }
        break;
    case 3:
        if (Stand.frames >= 3) {
            ScreenshotRequest = 1;
            Stand.phase = 4;
            Stand.frames = 0;
        }
        break;
    default:
        if (Stand.frames >= 8) {
            StopStand();
        }
        break;
    }
}

TEST(StandFiguresPicture, TheStandsRowsShowTheSpectators)
{
    if (!real_clock_run::DisplayAvailable()) {
        GTEST_SKIP() << "no display";
    }
    std::filesystem::path folder;
    ASSERT_NO_FATAL_FAILURE(real_clock_run::WriteRunFolder("stand_figures_run", &folder));
    std::filesystem::current_path(folder);
    Stand = StandWatch{};
    Stand.startMs = SDL_GetTicks();
    const int code = real_clock_run::RunGridRaceWithSleep(StandSleep);
    picture_test::Picture with;
    picture_test::Picture without;
    const bool readWith = picture_test::ReadShot(1, &with, "_with.bmp");
    const bool readWithout = picture_test::ReadShot(2, &without, "_without.bmp");
    std::filesystem::current_path(folder.parent_path());
    EXPECT_EQ(code, 0);
    ASSERT_GE(Stand.phase, 4) << "the race did not reach tick " << StandShotTick;
    ASSERT_TRUE(readWith && readWithout) << "no screenshots";
    ASSERT_EQ(with.width, without.width);
    ASSERT_EQ(with.height, without.height);
    ASSERT_GT(Stand.spectators, 50);
    ASSERT_LT(Stand.x0, Stand.x1);
    ASSERT_LT(Stand.y0, Stand.y1);

    // The rows' box on the screen.
    const int left = std::max(0, with.ToX(Stand.x0));
    const int right = std::min(with.width - 1, with.ToX(Stand.x1));
    const int top = std::max(0, with.ToY(Stand.y0));
    const int bottom = std::min(with.height - 1, with.ToY(Stand.y1));
    ASSERT_GT(right - left, 20);
    ASSERT_GT(bottom - top, 4);
    int changed = 0;
    int total = 0;
    // Strongly coloured pixels of each shirt's hue (red, green, yellow,
    // blue, purple): the spectators' colours under the light.
    int hues[5] = {};
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            const uint8_t *a = with.At(x, y);
            const uint8_t *b = without.At(x, y);
            ++total;
            if (std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 30) {
                ++changed;
            }
            const int r = a[0], g = a[1], bl = a[2];
            hues[0] += r > g + 50 && r > bl + 50 ? 1 : 0;
            hues[1] += g > r + 30 && g > bl + 30 ? 1 : 0;
            hues[2] += r > bl + 60 && g > bl + 60 && std::abs(r - g) < 50 ? 1 : 0;
            hues[3] += bl > r + 50 && bl > g + 30 ? 1 : 0;
            hues[4] += r > g + 40 && bl > g + 40 ? 1 : 0;
        }
    }
    EXPECT_GT(changed * 100, total * 15) << changed << " of " << total << " pixels differ";
    int shown = 0;
    for (int h : hues) {
        shown += h >= 10 ? 1 : 0;
    }
    EXPECT_GE(shown, 3) << hues[0] << " " << hues[1] << " " << hues[2] << " " << hues[3] << " " << hues[4];
}

}  // namespace
