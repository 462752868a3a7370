// The lag bars of the online lobby: drawn by the setup screen's frame on the
// recording device, online with the full HUD only.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/colour.h"
#include "core/shell_globals.h"
#include "net/conn_removal.h"
#include "net/game_batch.h"
#include "net/lag_monitor.h"
#include "net/net_session.h"
#include "platform/recording_device.h"
#include "race/game_state.h"
#include "race/race_links.h"
#include "race/session_clock.h"
#include "race/session_frame.h"
#include "render/geometry_batch.h"
#include "render/render_device.h"
#include "render/render_link.h"
#include "render/screen_modes.h"
#include "screens/setup_screen.h"
#include "tests/drawn_screen_quads.h"
#include "ui/menu_page.h"

namespace {

// The render link keeps pointers to these two, so they need to live as long as the renderer uses
// them.
int LobbyScreenWidth = 800;
int LobbyScreenHeight = 600;

// Runs the setup screen on a device that records its drawing. The globals changed here are saved
// first and put back in TearDown, so a global added to SetUp needs its own pair of lines.
class SetupLagBarsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RenderShellLink link{};
        link.screenWidth = &LobbyScreenWidth;
        link.screenHeight = &LobbyScreenHeight;
        link.logLine = [](const char *) {};
        link.noDrawFlag = &NoDrawFlag;
        SetRenderShellLink(link);
        ASSERT_TRUE(UseGraphicsDevice(&Device));
        ASSERT_EQ(StartRenderer(1, -1, 0), 0);
        ASSERT_EQ(StartGraphics(), 1);
        savedTransform = GetScreenTransform();
        // With factors of 1 and offsets of 0 the recorded corners keep the plain coordinates that
        // TopRightBars compares with.
        RestoreScreenTransform(ScreenTransformState{1.0f, 0.0f, 1.0f, 0.0f});
        InitMessageColours();
        savedLinks = RaceLinks;
        // Emptied so that no function left there by another test is called.
        RaceLinks = RaceLinkServices{};
        RegisterLagMonitor();
        savedOnline = OnlineFlag;
        savedHost = IsHost;
        savedGraphics = GraphicsEnabled;
        savedNoDraw = NoDrawFlag;
        savedHud = HudShown;
        savedClock = GameClock;
        savedState = GameState;
        GraphicsEnabled = 1;
        NoDrawFlag = 0;
        IsHost = 1;
        GameClock = 50000;
        GameState = 1;
    }
    void TearDown() override
    {
        // An assertion that fails in the test body leaves the drawing frame open, and it has to
        // end before the graphics stop.
        if (FrameBegun) {
            EndDrawFrame();
        }
        ResetSession(1, 0);
        RaceLinks = savedLinks;
        OnlineFlag = savedOnline;
        IsHost = savedHost;
        GraphicsEnabled = savedGraphics;
        NoDrawFlag = savedNoDraw;
        HudShown = savedHud;
        GameClock = savedClock;
        GameState = savedState;
        RestoreScreenTransform(savedTransform);
        StopGraphics();
        // The device is a member of the fixture and is destroyed after TearDown, so the renderer
        // has to let go of it here.
        UseGraphicsDevice(nullptr);
        SetRenderShellLink(RenderShellLink{});
    }

    // The colours of the quads drawn at the top of the screen (y -1.0 to
    // -0.9) ending at the right edge, row by row.
    std::vector<uint32_t> TopRightBars() const
    {
        std::vector<uint32_t> colours;
        for (const std::array<ScreenVertex, 4> &v : DrawnScreenQuads(Device)) {
            // The height limit leaves out thin lines: with 600 lines over a height of 2.0, 0.004
            // is 1.2 lines.
            const bool top = v[0].y >= -1.0f && v[2].y <= -0.9f && v[2].y - v[0].y > 0.004f;
            // The exact comparison holds only because SetUp leaves the coordinates unscaled.
            if (top && v[1].x == 1.0f) {
                colours.push_back(v[0].colour);
            }
        }
        return colours;
    }
    // Packs a message colour the way the recorded corners hold it, with full alpha on top: pure
    // red becomes 0xffff0000.
    static uint32_t Opaque(MessageColour c)
    {
        const Colour &colour = MessageColours[c];
        return 0xff000000u | colour.red << 16 | colour.green << 8 | colour.blue;
    }

    RecordingDevice Device;

private:
    ScreenTransformState savedTransform{};
    RaceLinkServices savedLinks{};
    int savedOnline = 0;
    int savedHost = 0;
    int savedGraphics = 0;
    int savedNoDraw = 0;
    int savedHud = 0;
    uint32_t savedClock = 0;
    int savedState = 0;
};

TEST_F(SetupLagBarsTest, TheOnlineLobbyWithTheFullHudShowsAGreenRowForItselfAndABlueOneForTheGuest)
{
    struct Case {
        const char *what;
        int online;
        int hud;
        size_t bars;
    };
    // HudShown is 1 for the full HUD, 0 for the reduced one and 2 for none; only the full one
    // gives a bar to each of the two connections.
    const Case cases[] = {
        {"online, full HUD", 1, 1, 2},
        {"online, reduced HUD", 1, 0, 0},
        {"online, no HUD", 1, 2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        OnlineFlag = c.online;
        HudShown = c.hud;
        // Each case starts from a new session, so the frames stored for the guest in the case
        // before do not count.
        ResetSession(2, 0);
        FrameDelay = 50;
        std::strcpy(ConnTable[0].name, "Host");
        std::strcpy(ConnTable[1].name, "Guest");
        BuildNameOrder();
        // The guest has sent 20 frames past the clock.
        while (ConnTable[1].framesStored < 30u) {
            ConnTable[1].StoreBlank(1);
        }
        MenuPage *lobby = SetupScreen(nullptr);
        ASSERT_NE(lobby, nullptr);
        // Cleared after the lobby is opened, so the log holds only what the one frame below draws.
        Device.ClearLog();
        // At 10 ms a frame, 100 ms puts the clock at frame 10. The guest's 30 stored frames then
        // reach 20 past it, the lag expected below.
        GameClock += 100;
        // Run returns the page itself while it stays open and null once it has closed.
        EXPECT_EQ(lobby->Run(lobby), lobby);
        const std::vector<uint32_t> bars = TopRightBars();
        ASSERT_EQ(bars.size(), c.bars);
        if (c.bars == 2) {
            EXPECT_EQ(bars[0], Opaque(ColourLightGreen)) << "the host's own row first";
            EXPECT_EQ(bars[1], Opaque(ColourLightBlue));
            EXPECT_EQ(ConnTable[1].lag, 20u);
        }
        if (FrameBegun) {
            EndDrawFrame();
        }
        // An inactive page closes at its next Run, so the next case can open a lobby of its own.
        lobby->Active = 0;
        EXPECT_EQ(lobby->Run(lobby), nullptr);
    }
}

}  // namespace
