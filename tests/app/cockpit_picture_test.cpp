// The whole program on the real clock and window, run to the race of a grid
// of every car model on the Grand Prix configuration of the default track.
// Once the grid stands still each car in turn is put on the first grid place,
// turned to the four compass headings and looked at from its driver's eye
// (the program's own cockpit view, the mirror off, no head-up display), once
// drawn and once hidden. From those frames:
// - the dashboard region (the clock panel and the face around it) is lit: its
//   mean luminance and its spread are above stated floors, so a black or a
//   flat grey dashboard fails;
// - the car covers no run of columns wider than 12 % of the window in a
//   band about the horizon: the pillars and the door linings frame the view
//   rather than hide a part of the road, and every car's bodywork ahead of
//   the eye (cowls, windscreens, scoops) stays below the horizon.
// Each frame is kept as a PPM (named by the car's code and the heading) in
// cockpit_picture_shots beside the test processes' own folders, which do
// not outlive the process. The window is 640 x 512: the measures are
// fractions of it, and they came out the same (the covered runs at half
// the pixels) as in a 1280 x 1024 window at a quarter of the drawing.

#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/program.h"
#include "core/car_table.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "race/driver_names.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "race/session_links.h"
#include "render/object_file.h"
#include "render/view.h"
#include "scene/cockpit_view.h"
#include "scene/scene_pass.h"
#include "ui/message_lines.h"
#include "tests/app/car_points.h"
#include "tests/app/picture_fixture.h"
#include "tests/app/real_clock_run.h"
#include "tests/sanitized_build.h"
#include "tools/default_grid.h"
#include "vehicle/car_object.h"
#include "world/path_follower.h"

namespace {

using picture_test::Fix;
using picture_test::ProjectDashPanel;
using picture_test::ProjectedPoint;

constexpr int WindowWidth = 640;
constexpr int WindowHeight = 512;
constexpr uint32_t FirstShotTick = 150;
// The run ends early when the race has not come or a shot has not been
// written for this long (the software driver drawing several passes a shot
// on a loaded machine; four times as long in the sanitizer tree).
constexpr uint32_t StallMs = 60000 * (SanitizedBuild ? 4 : 1);
// Four headings a quarter turn apart.
constexpr int HeadingCount = 4;
constexpr int HeadingDegrees = 360 / HeadingCount;
// Per car: each heading drawn, then hidden.
constexpr int ShotsPerCar = HeadingCount * 2;
constexpr int ShotCount = CarModelCount * ShotsPerCar;

// The dashboard region's floors in 8-bit luminance. With the flat light
// texture of a track without light maps the lit dashboards measure a mean of
// 54 to 87 and a spread of 51 to 59; unlit ones 10 to 42 and 22 to 54 (a
// white dial face on a black dashboard). Most of a face turned to the driver
// is lit by the sky, so a car in a light map's shade, which loses the sun's
// share, stays above the floors.
constexpr double DashMeanFloor = 45.0;
constexpr double DashSpreadFloor = 30.0;
// The widest run of car-covered columns about the horizon, per mille of the
// window's width.
constexpr int CoverLimitPerMille = 120;

// What one heading of one car measured.
struct HeadingResult {
    double dashMean = -1.0;
    double dashSpread = -1.0;
    int coveredRun = -1;     // columns
    int horizonRow = 0;
};

struct CockpitWatch {
    uint32_t progressMs = 0;  // the start, the first shot set up or the last shot written
    int shot = -1;           // the shot being set up, -1 before the first
    int framesInShot = 0;
    int shotsWritten = 0;
    int sleepsAfterLast = 0;
    int stopSent = 0;
    FixVector place{};       // the first grid place
    PathFollower follower;   // the first car's follower there
    // Of the shot being set up: the dash panel's centre and the middle of
    // its right edge, and the horizon straight ahead.
    ProjectedPoint dash[2];
    ProjectedPoint horizon;
    picture_test::Picture drawn;  // the last drawn frame
    HeadingResult results[CarModelCount][HeadingCount];
    char names[CarModelCount][32] = {};
};

CockpitWatch Watched;
std::filesystem::path ShotFolder;

CarObject *SlotCar(int slot)
{
    const RaceObject *race = RaceObjectPtr;
    if (race == nullptr || slot >= race->slotCount) {
        return nullptr;
    }
    return race->slots[slot].car;
}

// Level, turned to the heading: 0 faces +y, 90 faces -x (counter-clockwise).
void TurnCar(CarObject &car, int heading)
{
    const float a = static_cast<float>(heading) * 3.14159265f / 180.0f;
    const float right[3] = {std::cos(a), std::sin(a), 0.0f};
    const float forward[3] = {-std::sin(a), std::cos(a), 0.0f};
    for (int r = 0; r < 3; ++r) {
        car.orientation[r * 3 + 0] = right[r];
        car.orientation[r * 3 + 1] = forward[r];
        car.orientation[r * 3 + 2] = r == 2 ? 1.0f : 0.0f;
    }
}

// The shot's car alone on the first grid place at the shot's heading, seen
// from its cockpit; its dash panel and the horizon projected with the
// frame's view.
void DrawShotScene(GameSession *session)
{
    const int shot = Watched.shot;
    if (shot < 0 || shot >= ShotCount) {
        DrawDrivingViewSegments(session);
        return;
    }
    const int model = shot / ShotsPerCar;
    const int heading = shot % ShotsPerCar / 2;
    const int drawn = shot % 2 == 0;
    CarObject *car = SlotCar(model);
    for (int i = 0; SlotCar(i) != nullptr; ++i) {
        SlotCar(i)->drawable = 0;
    }
    if (car != nullptr) {
        car->drawable = static_cast<uint8_t>(drawn);
    }
    DrawDrivingViewSegments(session);
    if (car == nullptr) {
        return;
    }
    Watched.dash[0].seen = Watched.dash[1].seen = 0;
    ProjectDashPanel(*car, Watched.dash);
    // A point 1 km straight ahead at the eye's height.
    const FixVector eye = MainView.eye;
    const float a = static_cast<float>(heading * HeadingDegrees) * 3.14159265f / 180.0f;
    const FixVector ahead = {eye.x + Fix(-std::sin(a) * 1000.0f), eye.y + Fix(std::cos(a) * 1000.0f), eye.z};
    Watched.horizon.seen = ProjectToScreen(ahead, &Watched.horizon.x, &Watched.horizon.y) ? 1 : 0;
}

// The cockpit view of the shot's car, set up before each frame's drawing.
void PlaceShotEye(GameSession *session, int mirror)
{
    const int shot = Watched.shot;
    if (session != nullptr && shot >= 0 && shot < ShotCount) {
        CarObject *car = SlotCar(shot / ShotsPerCar);
        if (car != nullptr) {
            car->position = Watched.place;
            if (car->pathFollower != nullptr) {
                *car->pathFollower = Watched.follower;
            }
            TurnCar(*car, shot % ShotsPerCar / 2 * HeadingDegrees);
            session->viewedCar = car;
        }
    }
    SetupCockpitView(session, mirror);
}

void NoHud(CarObject *, CarObject *, MenuPage *, int) {}

void Stop()
{
    Watched.stopSent = 1;
    InSimTimeStop = 0;
    std::raise(SIGTERM);
}

double Luminance(const uint8_t *p)
{
    return (p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000.0;
}

// Mean and standard deviation of the luminance in a pixel box (clipped).
void BoxStats(const picture_test::Picture &a, int x0, int y0, int x1, int y1, double *mean, double *spread)
{
    double sum = 0.0;
    double squares = 0.0;
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(a.height, y1); ++y) {
        for (int x = std::max(0, x0); x < std::min(a.width, x1); ++x) {
            const double l = Luminance(a.At(x, y));
            sum += l;
            squares += l * l;
            ++n;
        }
    }
    *mean = n > 0 ? sum / n : 0.0;
    *spread = n > 0 ? std::sqrt(std::max(0.0, squares / n - *mean * *mean)) : 0.0;
}

// The longest run of columns that the car covers in the band of rows about
// the horizon, where the road ahead and beside the car shows: from 10 % of
// the height above it to 5 % below. A column is covered when 60 % of its
// band pixels differ between the drawn and the hidden frame. The dashboard
// and the bonnet stay under the band; a door lining up to the eye fills it.
int LongestCoveredRun(const picture_test::Picture &drawn, const picture_test::Picture &hidden, int horizonRow)
{
    const int bottom = std::clamp(horizonRow + drawn.height / 20, 0, drawn.height);
    const int top = std::clamp(horizonRow - drawn.height / 10, 0, drawn.height);
    if (bottom - top < 4) {
        return 0;
    }
    int longest = 0;
    int run = 0;
    for (int x = 0; x < drawn.width; ++x) {
        int car = 0;
        for (int y = top; y < bottom; ++y) {
            const uint8_t *p = drawn.At(x, y);
            const uint8_t *q = hidden.At(x, y);
            car += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 24 ? 1 : 0;
        }
        run = car * 10 >= (bottom - top) * 6 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// The frame, kept for a person to look at.
void KeepFrame(const picture_test::Picture &a, const std::string &name)
{
    std::ofstream out(ShotFolder / name, std::ios::binary);
    out << "P6\n" << a.width << " " << a.height << "\n255\n";
    // The picture's rows, top first, as PPM keeps them.
    out.write(reinterpret_cast<const char *>(a.rgb.data()), static_cast<std::streamsize>(a.rgb.size()));
}

// The shot just written: a drawn frame is measured on its dashboard and kept
// for the hidden one after it, which gives the covered columns.
void MeasureShot()
{
    const int shot = Watched.shot;
    picture_test::Picture frame;
    char name[64];
    std::snprintf(name, sizeof(name), "data/shots/kzv_%08d.bmp", ++Watched.shotsWritten);
    const bool read = picture_test::ReadBmp(name, &frame);
    std::filesystem::remove(name);
    if (!read) {
        return;
    }
    const int model = shot / ShotsPerCar;
    const int heading = shot % ShotsPerCar / 2;
    HeadingResult &r = Watched.results[model][heading];
    if (shot % 2 == 0) {
        r.horizonRow = Watched.horizon.seen ? frame.ToY(Watched.horizon.y) : 0;
        if (Watched.dash[0].seen && Watched.dash[1].seen) {
            // The clock panel and the dashboard face around and below it.
            const int cx = frame.ToX(Watched.dash[0].x);
            const int cy = frame.ToY(Watched.dash[0].y);
            const int half = std::max(8, std::abs(frame.ToX(Watched.dash[1].x) - cx));
            BoxStats(frame, cx - 2 * half, cy - half, cx + 2 * half, cy + 2 * half, &r.dashMean, &r.dashSpread);
        }
        char kept[64];
        std::snprintf(kept, sizeof(kept), "%s_%03d.ppm", CarTable[model].code, heading * HeadingDegrees);
        KeepFrame(frame, kept);
        Watched.drawn = std::move(frame);
    } else if (Watched.drawn.width == frame.width && Watched.drawn.height == frame.height) {
        r.coveredRun = LongestCoveredRun(Watched.drawn, frame, r.horizonRow);
        char kept[64];
        std::snprintf(kept, sizeof(kept), "%s_%03d_hidden.ppm", CarTable[model].code, heading * HeadingDegrees);
        KeepFrame(frame, kept);
    }
}

void CockpitWatchingSleep(int ms)
{
    SDL_Delay(static_cast<Uint32>(ms > 0 ? ms : 0));
    if (Watched.stopSent) {
        return;
    }
    if (SDL_GetTicks() - Watched.progressMs > StallMs) {
        Stop();
        return;
    }
    // The notices (the computer drivers' set-ups, each shot's file name)
    // would differ between the drawn and the hidden frame.
    ClearMessageLines();
    const RaceObject *race = RaceObjectPtr;
    if (Watched.shot < 0) {
        if (race == nullptr || race->slotCount < CarModelCount || race->tick < FirstShotTick ||
            GameSessionPtr == nullptr) {
            return;
        }
        for (int i = 0; i < CarModelCount; ++i) {
            if (SlotCar(i) == nullptr) {
                return;
            }
            std::snprintf(Watched.names[i], sizeof(Watched.names[i]), "%s", race->slots[i].carName);
        }
        Watched.place = SlotCar(0)->position;
        if (SlotCar(0)->pathFollower != nullptr) {
            Watched.follower = *SlotCar(0)->pathFollower;
        }
        SessionLinks.drawDrivingViewSegments = DrawShotScene;
        SessionLinks.setupCockpitView = PlaceShotEye;
        SessionLinks.drawHud = NoHud;
        // The game clock stands still while the cars are moved about.
        InSimTimeStop = 1;
        Watched.shot = 0;
        Watched.framesInShot = 0;
        Watched.progressMs = SDL_GetTicks();
        return;
    }
    if (Watched.shot >= ShotCount) {
        if (++Watched.sleepsAfterLast >= 4) {
            Stop();
        }
        return;
    }
    // Two frames to settle, then the shot, written by the pass that draws
    // it.
    ++Watched.framesInShot;
    if (Watched.framesInShot == 3) {
        ScreenshotRequest = 1;
    } else if (Watched.framesInShot >= 4) {
        MeasureShot();
        ++Watched.shot;
        Watched.framesInShot = 0;
        Watched.progressMs = SDL_GetTicks();
    }
}

// Every car model on the grid, the player's car first.
void WriteEveryCarGrid()
{
    DefaultDriverNames();
    StartGridEntry entries[CarModelCount];
    for (int i = 0; i < CarModelCount; ++i) {
        const bool player = i == 0;
        entries[i] = {player ? "Driver" : AiDriverNames[i].name, player, CarTable[i].name};
    }
    ASSERT_TRUE(WriteStartGrid(entries, CarModelCount, 3, 2));
}

TEST(CockpitPicture, EveryCarsDashboardIsLitAndNoPillarHidesTheRoadAtAnyHeading)
{
    if (!real_clock_run::DisplayAvailable()) {
        GTEST_SKIP() << "no display";
    }
    std::filesystem::path folder;
    ASSERT_NO_FATAL_FAILURE(real_clock_run::WriteRunFolder("cockpit_picture_run", &folder));
    ShotFolder = std::filesystem::current_path().parent_path() / "cockpit_picture_shots";
    std::filesystem::remove_all(ShotFolder);
    std::filesystem::create_directories(ShotFolder);
    std::filesystem::current_path(folder);
    std::filesystem::remove_all("data/shots");
    std::ofstream("cfg.txt") << "Start Windowed 1\nWindow 0 0 " << WindowWidth << " " << WindowHeight
                             << "\nMirror Internal 0\nConfig 1\nWelcome Z 0\n";
    ASSERT_NO_FATAL_FAILURE(WriteEveryCarGrid());
    Watched = CockpitWatch{};
    const SessionLinkServices savedLinks = SessionLinks;
    Watched.progressMs = SDL_GetTicks();
    const int code = real_clock_run::RunGridRaceWithSleep(CockpitWatchingSleep);
    std::filesystem::current_path(folder.parent_path());
    SessionLinks = savedLinks;
    InSimTimeStop = 0;
    EXPECT_EQ(code, 0);
    ASSERT_GE(Watched.shot, ShotCount) << "the shots were not all taken";
    std::printf("cockpit shots in %s\n", ShotFolder.string().c_str());

    const int coverLimit = WindowWidth * CoverLimitPerMille / 1000;
    for (int model = 0; model < CarModelCount; ++model) {
        for (int heading = 0; heading < HeadingCount; ++heading) {
            const HeadingResult &r = Watched.results[model][heading];
            const std::string where = std::string(CarTable[model].code) + " at " + std::to_string(heading * HeadingDegrees) + " degrees";
            std::printf("%s: dashboard mean %.1f spread %.1f, widest covered run %d px, horizon row %d\n", where.c_str(),
                        r.dashMean, r.dashSpread, r.coveredRun, r.horizonRow);
            EXPECT_STREQ(Watched.names[model], CarTable[model].name) << where;
            EXPECT_GE(r.dashMean, DashMeanFloor) << where;
            EXPECT_GE(r.dashSpread, DashSpreadFloor) << where;
            EXPECT_GE(r.coveredRun, 0) << where << ": no hidden frame";
            EXPECT_LE(r.coveredRun, coverLimit) << where;
        }
    }
}

}  // namespace
