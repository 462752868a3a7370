// The frame the render benchmark times (the twenty-car race of
// bench/render_frame/race_frame_run.h) on the OpenGL device: taken with the
// program's SaveBackBuffer, its block signature matches the committed one,
// and each car seen near the eye shows its skin's colour at its centre. So
// the benchmark measures the real scene (track, cars, shadows, sky, HUD),
// not an empty or broken frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/render_frame/race_frame_run.h"
#include "platform/file_system.h"
#include "render/screenshot.h"
#include "render/view.h"
#include "tests/app/picture_fixture.h"
#include "tests/build_paths.h"
#include "tests/default_data_copy.h"
#include "tools/default_skins.h"
#include "vehicle/car_object.h"

namespace {

constexpr int FrameColumns = 32;
constexpr int FrameRows = 24;
// Cars farther than this from the eye are too small to judge by colour.
constexpr float HueCheckMetres = 40.0f;

struct CarSpot {
    int car = 0;  // car-table index
    bool on = false;
    float x = 0.0f;  // the centre, in screen units
    float y = 0.0f;
    float box[4] = {1.0f, 1.0f, -1.0f, -1.0f};  // the body's screen box
    float metres = 0.0f;
    uint8_t paint[3] = {255, 255, 255};  // the paint's tint from the colours the car was given
};

// A point of the car (metres along its right, forward and up axes) in the
// view just drawn.
bool ProjectCarPoint(const CarObject &car, float right, float forward, float up, float *x, float *y)
{
    const float *o = car.orientation;
    auto fix = [](float metres) { return static_cast<int32_t>(std::lround(metres * 65536.0f)); };
    const FixVector point = {car.position.x + fix(o[0] * right + o[1] * forward + o[2] * up),
                             car.position.y + fix(o[3] * right + o[4] * forward + o[5] * up),
                             car.position.z + fix(o[6] * right + o[7] * forward + o[8] * up)};
    return ProjectToScreen(point, x, y);
}

CarSpot SpotOf(const CarObject &car, int tableIndex)
{
    CarSpot spot;
    spot.car = tableIndex;
    const float ground = car.wheelCount > 0 ? car.wheels[0].position[2] - car.wheels[0].radius : 0.0f;
    spot.on = ProjectCarPoint(car, 0.0f, 0.0f, ground + 0.6f, &spot.x, &spot.y);
    for (float right : {-0.9f, 0.9f}) {
        for (float forward : {-2.0f, 2.0f}) {
            for (float up : {ground, ground + 1.2f}) {
                float x = 0.0f, y = 0.0f;
                if (ProjectCarPoint(car, right, forward, up, &x, &y)) {
                    spot.box[0] = std::fmin(spot.box[0], x);
                    spot.box[1] = std::fmin(spot.box[1], y);
                    spot.box[2] = std::fmax(spot.box[2], x);
                    spot.box[3] = std::fmax(spot.box[3], y);
                }
            }
        }
    }
    const float dx = static_cast<float>(car.position.x - CurrentView->eye.x) / 65536.0f;
    const float dy = static_cast<float>(car.position.y - CurrentView->eye.y) / 65536.0f;
    spot.metres = std::sqrt(dx * dx + dy * dy);
    return spot;
}

// The mean colour of each block of a FrameColumns x FrameRows grid.
std::vector<int> BlockSignature(const picture_test::Picture &shot)
{
    std::vector<int> out;
    for (int by = 0; by < FrameRows; ++by) {
        for (int bx = 0; bx < FrameColumns; ++bx) {
            const int x0 = bx * shot.width / FrameColumns, x1 = (bx + 1) * shot.width / FrameColumns;
            const int y0 = by * shot.height / FrameRows, y1 = (by + 1) * shot.height / FrameRows;
            long sum[3] = {0, 0, 0};
            for (int y = y0; y < y1; ++y) {
                for (int x = x0; x < x1; ++x) {
                    for (int c = 0; c < 3; ++c) {
                        sum[c] += shot.At(x, y)[c];
                    }
                }
            }
            const long n = std::max(1L, static_cast<long>(x1 - x0) * (y1 - y0));
            for (long s : sum) {
                out.push_back(static_cast<int>(s / n));
            }
        }
    }
    return out;
}

double Hue(double r, double g, double b, bool *saturated)
{
    const double hi = std::max({r, g, b});
    const double lo = std::min({r, g, b});
    *saturated = hi > 40.0 && hi - lo > 0.35 * hi;
    if (hi - lo < 1e-6) {
        return 0.0;
    }
    double h = hi == r ? std::fmod((g - b) / (hi - lo), 6.0) : hi == g ? (b - r) / (hi - lo) + 2.0 : (r - g) / (hi - lo) + 4.0;
    h *= 60.0;
    return h < 0.0 ? h + 360.0 : h;
}

double HueApart(double a, double b)
{
    const double d = std::fabs(a - b);
    return std::min(d, 360.0 - d);
}

// Pixels of the box (inclusive) whose hue lies within 25 degrees of hue.
int CountHue(const picture_test::Picture &shot, int x0, int y0, int x1, int y1, double hue)
{
    int n = 0;
    for (int y = std::max(0, y0); y <= std::min(shot.height - 1, y1); ++y) {
        for (int x = std::max(0, x0); x <= std::min(shot.width - 1, x1); ++x) {
            const uint8_t *p = shot.At(x, y);
            bool saturated = false;
            const double h = Hue(p[0], p[1], p[2], &saturated);
            n += saturated && HueApart(h, hue) < 25.0 ? 1 : 0;
        }
    }
    return n;
}

TEST(RenderFramePicture, TheBenchmarkFrameShowsTheTrackAndTheCarsInTheirColours)
{
    const char *display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] == 0) {
        GTEST_SKIP() << "no display";
    }
    const std::filesystem::path home = std::filesystem::current_path();
    // The build's default data set, written once and copied (tests/default_data_copy.h).
    ASSERT_TRUE(test_data::WriteDefaultData(build_paths::DataGenerator(), home / "render_frame_picture_run"));
    ASSERT_TRUE(race_frame::PrepareRaceFolder(home / "render_frame_picture_run"));
    std::vector<CarSpot> spots;
    int saved = -1;
    race_frame::Current = race_frame::Run{};
    // The benchmark's thirty passes at the paused moment warm the driver up
    // for its timing; the frame after two of them is the same, bit for bit.
    race_frame::Current.warmUpPasses = 2;
    race_frame::Current.onFrame = [&](const DeviceFrameCounts &) {
        PlatformMakeDirectory("data");
        PlatformMakeDirectory("data\\shots");
        saved = SaveBackBuffer("data\\shots\\frame.bmp");
        const RaceObject *race = RaceObjectPtr;
        for (int i = 0; race != nullptr && i < race->slotCount; ++i) {
            const CarObject *car = race->slots[i].car;
            if (car == nullptr) {
                continue;
            }
            CarSpot spot = SpotOf(*car, i % CarModelCount);
            // Computer drivers wear their car's colour variant: the paint
            // is the skin's colour tinted by the variant's body colour.
            const Colour &tint = race->slots[i].colours.body[0];
            spot.paint[0] = tint.red;
            spot.paint[1] = tint.green;
            spot.paint[2] = tint.blue;
            spots.push_back(spot);
        }
        return false;
    };
    race_frame::RunProgramToFrame();
    std::filesystem::current_path(home);
    ASSERT_TRUE(race_frame::Current.reached) << "the race never reached the measured frame";
    ASSERT_EQ(saved, 0);
    const std::string shotPath = "render_frame_picture_run/data/shots/frame.bmp";
    if (const char *keep = std::getenv("KZV_KEEP_SHOT")) {
        std::error_code error;
        std::filesystem::copy_file(shotPath, keep, std::filesystem::copy_options::overwrite_existing, error);
    }
    picture_test::Picture shot;
    ASSERT_TRUE(picture_test::ReadBmp(shotPath, &shot));
    ASSERT_EQ(shot.width, race_frame::Width);
    ASSERT_EQ(shot.height, race_frame::Height);

    // The signature: nearly every block within a small colour distance of
    // the reference, none far off.
    const std::vector<int> signature = BlockSignature(shot);
    const std::string path = std::string(build_paths::AppTestData()) + "/render_frame.sig";
    if (std::getenv("KZV_RECORD_REFERENCE") != nullptr) {
        std::ofstream out(path);
        out << FrameColumns << " " << FrameRows << "\n";
        for (size_t i = 0; i < signature.size(); i += 3) {
            out << signature[i] << " " << signature[i + 1] << " " << signature[i + 2] << "\n";
        }
    }
    std::ifstream in(path);
    int columns = 0, rows = 0;
    in >> columns >> rows;
    ASSERT_TRUE(in && columns == FrameColumns && rows == FrameRows) << "no reference " << path;
    std::vector<int> reference;
    for (int v = 0; in >> v;) {
        reference.push_back(v);
    }
    ASSERT_EQ(reference.size(), signature.size());
    size_t near = 0;
    double worst = 0.0;
    for (size_t b = 0; b < signature.size() / 3; ++b) {
        double d = 0.0;
        for (int c = 0; c < 3; ++c) {
            const double e = signature[b * 3 + c] - reference[b * 3 + c];
            d += e * e;
        }
        d = std::sqrt(d);
        near += d <= 16.0 ? 1 : 0;
        worst = std::max(worst, d);
    }
    const size_t blocks = signature.size() / 3;
    EXPECT_GE(near * 100, blocks * 97) << blocks - near << " blocks off";
    EXPECT_LT(worst, 120.0);

    // Every car with a coloured skin that stands on the screen near the eye,
    // its centre not hidden behind a nearer car, shows that colour around
    // its centre.
    ASSERT_EQ(spots.size(), static_cast<size_t>(race_frame::Drivers));
    int checked = 0;
    for (const CarSpot &spot : spots) {
        uint8_t base[3] = {};
        ASSERT_TRUE(DefaultSkinBaseColour(spot.car, base));
        for (int c = 0; c < 3; ++c) {
            base[c] = static_cast<uint8_t>(base[c] * spot.paint[c] / 255);
        }
        // Pale colours (the sandy, silver and white skins) lose their hue
        // under the light.
        bool saturated = false;
        const double hue = Hue(base[0], base[1], base[2], &saturated);
        const int hi = std::max({base[0], base[1], base[2]});
        const int lo = std::min({base[0], base[1], base[2]});
        if (!saturated || (hi - lo) * 100 < hi * 45 || !spot.on || spot.metres > HueCheckMetres || std::fabs(spot.x) > 0.95f ||
            std::fabs(spot.y) > 0.95f) {
            continue;
        }
        const bool hidden = std::any_of(spots.begin(), spots.end(), [&](const CarSpot &other) {
            return other.metres < spot.metres && other.on && spot.x >= other.box[0] && spot.x <= other.box[2] &&
                   spot.y >= other.box[1] && spot.y <= other.box[3];
        });
        if (hidden) {
            continue;
        }
        ++checked;
        // A box around the centre, a third of the body's screen box across.
        const int cx = shot.ToX(spot.x), cy = shot.ToY(spot.y);
        const int rx = std::max(3, (shot.ToX(spot.box[2]) - shot.ToX(spot.box[0])) / 6);
        const int ry = std::max(3, (shot.ToY(spot.box[3]) - shot.ToY(spot.box[1])) / 6);
        const int area = (2 * rx + 1) * (2 * ry + 1);
        EXPECT_GE(CountHue(shot, cx - rx, cy - ry, cx + rx, cy + ry, hue) * 20, area)
            << CarTable[spot.car].code << " at " << spot.x << ", " << spot.y << " (" << spot.metres << " m)";
    }
    // The chased car and at least one of the field ahead (a screen box is
    // larger than the body, so cars beside or behind a nearer one are left
    // out).
    EXPECT_GE(checked, 2);
}

}  // namespace
