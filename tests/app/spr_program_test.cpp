// The program's own race recorded in one process and played back in
// another: the replay driver runs the start grid's race on the fake clock
// with the OpenGL device, takes the program's screenshot at a race tick and
// saves the recording; a second process plays it and takes its screenshot
// at the same tick. The states agree bit for bit, the two pictures within a
// small tolerance where they show the race's numbers (the HUD's timing
// block) and over the whole frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "tests/app/picture_fixture.h"
#include "tests/build_paths.h"
#include "tests/tools/program_child.h"

namespace {

namespace fs = std::filesystem;

std::set<std::string> Shots(const fs::path &folder)
{
    std::set<std::string> shots;
    if (fs::exists(folder)) {
        for (const fs::directory_entry &entry : fs::directory_iterator(folder)) {
            shots.insert(entry.path().filename().string());
        }
    }
    return shots;
}

// The shot a run added to the folder.
std::string NewShot(const fs::path &folder, const std::set<std::string> &before)
{
    for (const std::string &name : Shots(folder)) {
        if (before.count(name) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".bmp") {
            return (folder / name).string();
        }
    }
    return "";
}

// Pixels of the box (screen units) whose channels differ by more than
// `tolerance`, and the number of pixels in it.
std::pair<int, int> Differences(const picture_test::Picture &a, const picture_test::Picture &b, float x0, float y0,
                                float x1, float y1, int tolerance)
{
    int differ = 0;
    int total = 0;
    for (int y = std::max(0, a.ToY(y0)); y < std::min(a.height, a.ToY(y1)); ++y) {
        for (int x = std::max(0, a.ToX(x0)); x < std::min(a.width, a.ToX(x1)); ++x) {
            const uint8_t *p = a.At(x, y);
            const uint8_t *q = b.At(x, y);
            ++total;
            differ += std::abs(p[0] - q[0]) > tolerance || std::abs(p[1] - q[1]) > tolerance ||
                      std::abs(p[2] - q[2]) > tolerance;
        }
    }
    return {differ, total};
}

TEST(SprProgram, TheProgramsRaceAndItsReplayInAFreshProcessAgreeInStateAndPicture)
{
    const std::string display = program_test::StartDisplay;
    if (display.empty()) {
        GTEST_SKIP() << "no display";
    }
    const std::string folder = program_child::MakeRunFolder("spr_program_run");
    const fs::path shots = fs::path(folder) / "data" / "shots";
    // The software OpenGL driver's allocations are left to it: in a child
    // they come from a library unloaded by the time leaks are looked for.
    const std::string environment = "DISPLAY=" + display + " ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\"";
    constexpr int ShotTick = 1100;   // the green light, the timing block running

    // The first start with graphics in a run folder writes the settings
    // files (and draws the sky unlike later starts): both runs below start
    // from them.
    ASSERT_EQ(program_child::RunChild(folder, std::string(build_paths::ReplayDriver()) + " race 2 warm_up 1", environment).code,
              0);
    // Both runs then draw into a window of a quarter of the screen's pixels:
    // the checks below read boxes relative to the frame, and the settings the
    // warm-up wrote are kept with these lines after them.
    std::ofstream(fs::path(folder) / "cfg.txt", std::ios::app) << "Start Windowed 1\nWindow 0 0 640 512\n";
    std::set<std::string> before = Shots(shots);
    const program_child::ChildResult race = program_child::RunChild(
        folder, std::string(build_paths::ReplayDriver()) + " race 1200 program_race " + std::to_string(ShotTick), environment);
    ASSERT_EQ(race.code, 0) << race.output.substr(0, 2000);
    ASSERT_NE(race.output.find("saved 1"), std::string::npos) << race.output.substr(0, 2000);
    const std::string liveShot = NewShot(shots, before);
    ASSERT_FALSE(liveShot.empty());

    before = Shots(shots);
    const program_child::ChildResult replay = program_child::RunChild(
        folder, std::string(build_paths::ReplayDriver()) + " play program_race " + std::to_string(ShotTick), environment);
    ASSERT_EQ(replay.code, 0) << replay.output.substr(0, 2000);
    const std::string replayShot = NewShot(shots, before);
    ASSERT_FALSE(replayShot.empty());

    // The same states at every hundredth tick.
    const std::map<uint32_t, uint32_t> live = program_child::DriverHashes(race.output);
    const std::map<uint32_t, uint32_t> played = program_child::DriverHashes(replay.output);
    int compared = 0;
    for (const auto &[tick, hash] : played) {
        const auto at = live.find(tick);
        if (at != live.end() && tick > 0) {
            EXPECT_EQ(hash, at->second) << "tick " << tick;
            ++compared;
        }
    }
    EXPECT_GE(compared, 10);

    // The same pictures: the timing block at the top right, then the whole
    // frame, within a small tolerance.
    picture_test::Picture a;
    picture_test::Picture b;
    ASSERT_TRUE(picture_test::ReadBmp(liveShot, &a));
    ASSERT_TRUE(picture_test::ReadBmp(replayShot, &b));
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    const auto timing = Differences(a, b, 0.5f, -1.0f, 1.0f, -0.5f, 24);
    EXPECT_GT(timing.second, 1000);
    EXPECT_LE(timing.first, timing.second / 100) << liveShot << " " << replayShot;
    const auto whole = Differences(a, b, -1.0f, -1.0f, 1.0f, 1.0f, 24);
    EXPECT_LE(whole.first, whole.second / 50) << liveShot << " " << replayShot;
    // The timing block shows something: glyph pixels brighter than the
    // frame under them.
    EXPECT_GT(a.Count(0.5f, -1.0f, 1.0f, -0.5f, [](int r, int g, int bl) { return r > 200 && g > 200 && bl > 200; }),
              20);
}

}  // namespace
