// The connections panel on the screen: the whole program on the real window
// and a clock that moves a frame per pass of the main loop, run to the race
// of the default grid, paused with 'P' so that no session frame runs (the
// connections the test adds send no batches and would stall it), with the
// names mode at "connection list". The test fills the connection table, the
// frame is taken with the screenshot function and compared with a
// reference, and the panel's items are read: first five connections (this
// program, which hosts offline, an admin, a guest voting for a restart, a
// guest that sent a set-up and a plain guest), then forty, whose rows
// shrink to 36/40 of their height. The own connection stays connection 0:
// its ring is the one the offline session's batches go to.

#include <gtest/gtest.h>

#include <SDL.h>

#include <csignal>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/program.h"
#include "app/window_proc.h"
#include "core/colour.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "net/conn_removal.h"
#include "net/game_batch.h"
#include "platform/keys.h"
#include "platform/window.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "race/session_frame.h"
#include "screens/connections_panel.h"
#include "tests/app/picture_fixture.h"
#include "tests/app/real_clock_run.h"
#include "tests/build_paths.h"
#include "ui/interface_items.h"

namespace {

const std::string PanelReferenceDir = build_paths::AppTestData();

// The grid stands still until the green (a 10 s countdown); the shots are
// taken once the race's title has gone.
constexpr uint32_t PanelFirstTick = 600;
constexpr uint32_t PanelLimitMs = 240000;
constexpr int PanelSettleSleeps = 4;
constexpr int PanelShotCount = 2;
const int PanelConnCounts[PanelShotCount] = {5, 40};
const char *const PanelShotNames[PanelShotCount] = {"five", "forty"};

// The panel's items as the shot saw them, top to bottom, left to right.
struct PanelSeen {
    std::vector<std::string> texts;
    std::vector<const Colour *> colours;
    float headerY0 = 0.0f;
    float headerY1 = 0.0f;
    float left = 0.0f;
    float right = 0.0f;
    int rows = 0;
};

struct PanelWatch {
    uint32_t startMs = 0;
    uint32_t nowMs = 5000;
    int step = 0;
    int sleeps = 0;
    int filled = 0;
    int paused = 0;
    int shotsAsked = 0;
    int stopSent = 0;
    uint32_t lastTick = 0;
    // What the test changed, put back before the program goes on.
    char ownName[32] = {};
    const char *ownControl = nullptr;
    int namesMode = 0;
    uint32_t screenFlags = 0;
    PanelSeen seen[PanelShotCount];
};

PanelWatch Panel;

void PanelStop()
{
    Panel.stopSent = 1;
    std::raise(SIGTERM);
}

void PanelSetName(int c, const char *name)
{
    std::memset(ConnTable[c].name, 0, sizeof(ConnTable[c].name));
    std::snprintf(ConnTable[c].name, sizeof(ConnTable[c].name), "%s", name);
}

// The table of `count` connections: 0 this program and the host, 1 an
// admin, 2 a guest voting for a restart, 3 a guest that sent a set-up, and
// plain guests after them, shown in connection order.
void PanelFill(int count)
{
    if (!Panel.filled) {
        std::memcpy(Panel.ownName, ConnTable[0].name, sizeof(Panel.ownName));
        Panel.ownControl = ConnTable[0].controlText;
        Panel.namesMode = NamesMode;
        Panel.screenFlags = ScreenFlags;
        Panel.filled = 1;
    }
    // The running-order list stands at the same bottom-right corner: off,
    // so that the shots show the panel alone.
    ScreenFlags &= ~0x1000u;
    PanelSetName(0, "Host");
    ConnTable[0].controlText = "M";
    PanelSetName(1, "Admin");
    ConnTable[1].admin = 1;
    ConnTable[1].controlText = "Kn";
    PanelSetName(2, "Voter");
    ConnTable[2].gameVote = 2;
    PanelSetName(3, "Sender");
    ConnTable[3].setupSent = 1;
    ConnTable[3].controlText = "Ks";
    for (int c = 4; c < count; ++c) {
        char name[16];
        std::snprintf(name, sizeof(name), "Guest %02d", c);
        PanelSetName(c, name);
        ConnTable[c].controlText = "W";
    }
    for (int c = 0; c < count; ++c) {
        NameOrder[c] = static_cast<uint8_t>(c);
    }
    ConnCount = count;
    NamesMode = 1;
}

// The offline session as it was: one connection, this program's.
void PanelRestore()
{
    if (!Panel.filled) {
        return;
    }
    for (int c = 1; c < ConnTableSize; ++c) {
        Conn &conn = ConnTable[c];
        std::memset(conn.name, 0, sizeof(conn.name));
        conn.admin = 0;
        conn.gameVote = 0;
        conn.setupSent = 0;
        conn.controlText = nullptr;
    }
    std::memcpy(ConnTable[0].name, Panel.ownName, sizeof(Panel.ownName));
    ConnTable[0].controlText = Panel.ownControl;
    std::memset(NameOrder, 0, sizeof(NameOrder));
    ConnCount = 1;
    NamesMode = Panel.namesMode;
    ScreenFlags = Panel.screenFlags;
    Panel.filled = 0;
}

// The items of the frame just drawn that belong to the panel: from its
// header down, from its left edge on.
void PanelRecord(PanelSeen *seen)
{
    const InterfaceItem *header = nullptr;
    for (int i = 0; i < InterfaceItemCount; ++i) {
        const InterfaceItem &item = InterfaceItems[i];
        if (item.Kind == ItemButton && item.Text.p != nullptr &&
            std::strncmp(static_cast<const char *>(item.Text.p), "Connections (", 13) == 0) {
            header = &item;
        }
    }
    if (header == nullptr) {
        return;
    }
    seen->headerY0 = header->y0;
    seen->headerY1 = header->y1;
    seen->left = header->x0;
    seen->right = header->x1;
    for (int i = 0; i < InterfaceItemCount; ++i) {
        const InterfaceItem &item = InterfaceItems[i];
        if (item.x0 >= header->x0 - 1e-4f && item.y0 >= header->y0 - 1e-4f && item.Kind == ItemButton &&
            item.Text.p != nullptr) {
            seen->texts.emplace_back(static_cast<const char *>(item.Text.p));
            seen->colours.push_back(item.Colour);
            seen->rows += item.x0 < header->x0 + 1e-4f && &item != header ? 1 : 0;
        }
    }
}

uint32_t PanelClock()
{
    return Panel.nowMs;
}

void PanelSleep(int ms)
{
    Panel.nowMs += real_clock_run::GridWaitStepMs(ms, PanelFirstTick);
    if (Panel.stopSent) {
        return;
    }
    if (SDL_GetTicks() - Panel.startMs > PanelLimitMs) {
        PanelRestore();
        PanelStop();
        return;
    }
    const RaceObject *race = RaceObjectPtr;
    if (GameSessionPtr == nullptr || race == nullptr || race->slotCount < 4 || race->slots[0].car == nullptr ||
        race->tick < PanelFirstTick) {
        return;
    }
    Panel.lastTick = race->tick;
    if (!Panel.paused) {
        real_clock_run::PressKey('P');
        Panel.paused = Paused ? 1 : -1;
        return;
    }
    if (Panel.step >= PanelShotCount) {
        PanelRestore();
        if (++Panel.sleeps >= PanelSettleSleeps) {
            PanelStop();
        }
        return;
    }
    if (Panel.sleeps == 0) {
        PanelFill(PanelConnCounts[Panel.step]);
    }
    if (++Panel.sleeps == PanelSettleSleeps) {
        PanelRecord(&Panel.seen[Panel.step]);
        ScreenshotRequest = 1;
        ++Panel.shotsAsked;
        return;
    }
    if (Panel.sleeps >= 2 * PanelSettleSleeps) {
        ++Panel.step;
        Panel.sleeps = 0;
    }
}

TEST(ConnectionsPanelPicture, FiveConnectionsThenFortyInARaceWithTheConnectionList)
{
    if (!real_clock_run::DisplayAvailable()) {
        GTEST_SKIP() << "no display";
    }
    std::filesystem::path folder;
    ASSERT_NO_FATAL_FAILURE(real_clock_run::WriteRunFolder("connections_panel_run", &folder));
    std::filesystem::current_path(folder);
    Panel = PanelWatch{};
    Panel.startMs = SDL_GetTicks();
    const int code = real_clock_run::RunGridRaceWithSleep(PanelSleep, PanelClock);
    picture_test::Picture shots[PanelShotCount];
    bool read[PanelShotCount] = {};
    for (int i = 0; i < PanelShotCount; ++i) {
        read[i] = picture_test::ReadShot(i + 1, &shots[i], std::string("_") + PanelShotNames[i] + ".bmp");
    }
    std::filesystem::current_path(folder.parent_path());
    EXPECT_EQ(code, 0);
    ASSERT_EQ(Panel.paused, 1) << "'P' did not pause the race";
    ASSERT_EQ(Panel.shotsAsked, PanelShotCount) << "the race stopped at tick " << Panel.lastTick;
    EXPECT_LT(Panel.lastTick, 1000u) << "the shots ran into the start";

    // Five connections offline: the header, and each row's name and its
    // vote or control type (no host controls, take-over or set-up cells
    // offline); the restart vote in the highlight colour.
    const PanelSeen &five = Panel.seen[0];
    const std::vector<std::string> fiveTexts = {"Connections (5)", "Host", "M", "Admin", "Kn", "Voter", "R",
                                                "Sender", "Ks", "Guest 04", "W"};
    EXPECT_EQ(five.texts, fiveTexts);
    EXPECT_EQ(five.rows, 5);
    EXPECT_NEAR(five.right, 1.0f, 1e-5f);
    EXPECT_NEAR(five.left, 1.0f - 0.25f - 0.05f, 1e-5f);
    EXPECT_NEAR(five.headerY0, 1.0f - 6 * 0.04f, 1e-4f);
    EXPECT_NEAR(five.headerY1 - five.headerY0, 0.04f, 1e-5f);
    for (size_t i = 0; i < five.texts.size(); ++i) {
        if (five.texts[i] == "R") {
            EXPECT_EQ(five.colours[i], &MessageColours[ColourYellow]);
        }
    }

    // Forty: every row 36/40 as high, the last one ending at the bottom.
    const PanelSeen &forty = Panel.seen[1];
    EXPECT_EQ(forty.rows, 40);
    ASSERT_FALSE(forty.texts.empty());
    EXPECT_EQ(forty.texts[0], "Connections (40)");
    EXPECT_NEAR(forty.headerY1 - forty.headerY0, 0.036f, 1e-5f);
    EXPECT_NEAR(forty.headerY0, 1.0f - 41 * 0.036f, 1e-4f);
    EXPECT_NEAR(forty.left, 1.0f - 0.3f * 0.9f, 1e-5f);

    for (int i = 0; i < PanelShotCount; ++i) {
        SCOPED_TRACE(PanelShotNames[i]);
        ASSERT_TRUE(read[i]) << "no screenshot";
        // The restart vote's letter shows in yellow in the vote column of
        // its row (the third).
        if (i == 0) {
            const float rowY = five.headerY0 + 3 * 0.04f;
            const int yellow = shots[i].Count(five.right - 0.05f, rowY, five.right, rowY + 0.04f,
                                              [](int r, int g, int b) { return r > 180 && g > 180 && b < 100; });
            EXPECT_GT(yellow, 3);
        }
        picture_test::ExpectMatchesReference(shots[i], PanelReferenceDir + "/connections_panel_" +
                                                           PanelShotNames[i] + ".pgm");
    }
    // The two shots differ where the panel grew.
    const std::vector<uint8_t> a = picture_test::Reduce(shots[0]);
    const std::vector<uint8_t> b = picture_test::Reduce(shots[1]);
    long total = 0;
    for (size_t k = 0; k < a.size() && k < b.size(); ++k) {
        total += std::abs(a[k] - b[k]);
    }
    EXPECT_GT(total, 0);
}

}  // namespace
