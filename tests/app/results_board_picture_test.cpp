// The results table over the race's sky: the whole program on the real clock
// and window, run to the grid's race on the default data, the race held
// still while a finished race's results are put in and the table is shown.
// Every cell's text is measured against what the shot shows behind it, with
// the relative-luminance contrast ratio used for readable body text.

#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/colour.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/translation_table.h"
#include "race/game_session.h"
#include "race/race_object.h"
#include "tests/app/picture_fixture.h"
#include "tests/app/real_clock_run.h"
#include "ui/interface_items.h"
#include "ui/translation.h"
#include "vehicle/car_object.h"

namespace {

constexpr uint32_t BoardTick = 150;
constexpr uint32_t LimitMs = 240000;
constexpr int SleepsPerStep = 8;
// The least ratio of body text to what is behind it.
constexpr float LeastContrast = 4.5f;

struct BoardCell {
    float x0, y0, x1, y1;
    Colour colour;
    std::string text;
};

struct BoardWatch {
    uint32_t startMs = 0;
    int phase = 0;
    int sleeps = 0;
    int stopSent = 0;
    int savedShowResults = 0;
    int savedStartLights = 0;
    std::vector<BoardCell> cells;  // the table's texts in the frame of the shot
};

BoardWatch Board;

void StopBoardRun()
{
    InSimTimeStop = 0;  // the program's way out runs on the clock
    ShowResults = Board.savedShowResults;
    StartLights = Board.savedStartLights;
    Board.stopSent = 1;
    std::raise(SIGTERM);
}

// The results of a finished race: the cars on the grid and a few more,
// enough rows to reach from the start gantry down over the sky; the leader,
// gaps, a car a lap down, a pit stop and a penalty, so that every column has
// text. The driven car's row is the highlighted one.
constexpr int BoardRows = 10;

void FillBoardResults(RaceObject &race)
{
    for (int i = 0; i < BoardRows; ++i) {
        RaceResult &result = race.results[i];
        result = RaceResult{};
        if (i < race.slotCount) {
            std::memcpy(result.name, race.slots[i].info.name, sizeof(result.name));
        } else {
            std::snprintf(result.name, sizeof(result.name), "Driver %d", i + 1);
        }
        std::memcpy(&result.carWord, "XRT", 4);
        result.laps = static_cast<uint16_t>(i == BoardRows - 1 ? 1 : 2);
        result.flags = ResultFinal | (i == 2 ? ResultPenalty30 : 0);
        result.pitStops = static_cast<uint8_t>(i == 1 ? 1 : 0);
        result.raceTime = 18000u + static_cast<uint32_t>(i) * 250u;
        result.bestLap = 8900u + static_cast<uint32_t>(i) * 40u;
    }
    race.resultCount = BoardRows;
}

// The table's text cells as the interface holds them after a frame: passive
// text items of the right half, from the header row ("DRIVER") down.
std::vector<BoardCell> BoardCells()
{
    float top = 2.0f;
    for (int i = 0; i < InterfaceItemCount; ++i) {
        const InterfaceItem &item = InterfaceItems[i];
        if (item.Kind == ItemTextLeft && item.Text.p != nullptr &&
            std::strcmp(static_cast<const char *>(item.Text.p), Tx(Text_3a_capsdrvr)) == 0) {
            top = item.y0;
        }
    }
    std::vector<BoardCell> cells;
    for (int i = 0; i < InterfaceItemCount; ++i) {
        const InterfaceItem &item = InterfaceItems[i];
        const bool text = item.Kind == ItemTextLeft || item.Kind == ItemTextCentre || item.Kind == ItemTextRight;
        if (!text || item.Owner != nullptr || item.x0 < 0.3f || item.y0 < top - 0.001f || item.Text.p == nullptr ||
            static_cast<const char *>(item.Text.p)[0] == 0 || item.Colour == nullptr) {
            continue;
        }
        cells.push_back({item.x0, item.y0, item.x1, item.y1, *item.Colour, static_cast<const char *>(item.Text.p)});
    }
    return cells;
}

void BoardWatchingSleep(int ms)
{
    SDL_Delay(static_cast<Uint32>(ms > 0 ? ms : 0));
    if (Board.stopSent) {
        return;
    }
    if (SDL_GetTicks() - Board.startMs > LimitMs) {
        StopBoardRun();
        return;
    }
    RaceObject *race = RaceObjectPtr;
    const GameSession *session = GameSessionPtr;
    if (race == nullptr || race->tick < BoardTick || session == nullptr || session->viewedCar == nullptr) {
        return;
    }
    if (++Board.sleeps < SleepsPerStep) {
        return;
    }
    Board.sleeps = 0;
    switch (Board.phase) {
    case 0:
        // The race stands still: no result of the race's own comes in and
        // the eye stays where the shot is measured.
        InSimTimeStop = 1;
        Board.savedShowResults = ShowResults;
        Board.savedStartLights = StartLights;
        ShowResults = 2;
        // A table comes after a race's end, when the start lights are long
        // gone: they are not drawn over it here.
        StartLights = 0;
        FillBoardResults(*race);
        break;
    case 1:
        Board.cells = BoardCells();
        ScreenshotRequest = 1;
        break;
    default:
        StopBoardRun();
        return;
    }
    ++Board.phase;
}

TEST(ResultsBoardPicture, EveryCellsTextStandsOutFromWhatIsBehindIt)
{
    if (!real_clock_run::DisplayAvailable()) {
        GTEST_SKIP() << "no display";
    }
    std::filesystem::path folder;
    ASSERT_NO_FATAL_FAILURE(real_clock_run::WriteRunFolder("results_board_run", &folder));
    std::filesystem::current_path(folder);
    Board = BoardWatch{};
    Board.startMs = SDL_GetTicks();
    const int code = real_clock_run::RunGridRaceWithSleep(BoardWatchingSleep);
    picture_test::Picture shot;
    const bool read = picture_test::ReadShot(1, &shot, ".board.bmp");
    std::filesystem::current_path(folder.parent_path());
    InSimTimeStop = 0;
    EXPECT_EQ(code, 0);
    ASSERT_GE(Board.phase, 2) << "the race did not reach tick " << BoardTick;
    ASSERT_TRUE(read) << "the screenshot is missing";

    // The header and every row: position, driver, car, best lap, total and
    // pit stops, and the one penalty marker.
    int header = 0;
    for (const BoardCell &cell : Board.cells) {
        header += cell.text == Tx(Text_3a_capsdrvr) || cell.text == Tx(Text_3g_caps_car) ? 1 : 0;
    }
    EXPECT_EQ(header, 2);
    EXPECT_EQ(Board.cells.size(), 6u + 6u * BoardRows + 1u);

    // The pixels of a cell ordered by their contrast with the text colour: the
    // glyphs and their smoothed edges are the low end; everything past the
    // first 35 % of the cell is what the text stands on.
    for (const BoardCell &cell : Board.cells) {
        const float text = RelativeLuminance(cell.colour.red, cell.colour.green, cell.colour.blue);
        std::vector<float> ratios;
        for (int y = shot.ToY(cell.y0) + 1; y < shot.ToY(cell.y1) - 1; ++y) {
            for (int x = shot.ToX(cell.x0) + 1; x < std::min(shot.width, shot.ToX(cell.x1) - 1); ++x) {
                const uint8_t *p = shot.At(x, y);
                ratios.push_back(ContrastRatio(text, RelativeLuminance(p[0], p[1], p[2])));
            }
        }
        ASSERT_GT(ratios.size(), 20u) << cell.text;
        std::sort(ratios.begin(), ratios.end());
        const float behind = ratios[ratios.size() * 35 / 100];
        EXPECT_GE(behind, LeastContrast) << "\"" << cell.text << "\" in " << int(cell.colour.red) << ","
                                         << int(cell.colour.green) << "," << int(cell.colour.blue) << " at "
                                         << cell.x0 << "," << cell.y0;
    }
}

}  // namespace
