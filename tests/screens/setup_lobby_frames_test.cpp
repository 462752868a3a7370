// The lobby's session frames while no race runs, online and offline, and
// the lobby left after its online session ended.

#include <gtest/gtest.h>

#include "core/shell_globals.h"
#include "net/console.h"
#include "net/game_batch.h"
#include "net/net_session.h"
#include "net/socket_layer.h"
#include "platform/keys.h"
#include "race/race_object.h"
#include "race/session_frame.h"
#include "race/game_state.h"
#include "race/race_links.h"
#include "race/session_clock.h"
#include "screens/setup_screen.h"
#include "ui/menu_page.h"

namespace {

class LobbyFramesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedLinks = RaceLinks;
        savedOnline = OnlineFlag;
        savedHost = IsHost;
        savedState = GameState;
        savedClock = GameClock;
        savedStalls = StallCount;
        RaceLinks = RaceLinkServices{};
        RaceLinks.sendPeriodicStatus = [] { statusAfter.push_back(SessionFrameCount); };
        RaceLinks.checkEmergencyRestart = [] { ++emergencyChecks; };
        statusAfter.clear();
        emergencyChecks = 0;
        IsHost = 1;
        GameClock = 20000;
        StallCount = 0;
    }
    void TearDown() override
    {
        ResetSession(1, 0);
        ConnectingSocketCount = 0;
        RaceLinks = savedLinks;
        OnlineFlag = savedOnline;
        IsHost = savedHost;
        GameState = savedState;
        GameClock = savedClock;
        StallCount = savedStalls;
    }

    static inline std::vector<uint32_t> statusAfter;
    static inline int emergencyChecks = 0;

private:
    RaceLinkServices savedLinks{};
    int savedOnline = 0;
    int savedHost = 0;
    int savedState = 0;
    uint32_t savedClock = 0;
    int savedStalls = 0;
};

TEST_F(LobbyFramesTest, OnlineTheFramesWaitForASilentGuestAndCountTheStalls)
{
    ResetSession(2, 0);
    FrameDelay = 50;
    OnlineFlag = 1;
    // The guest's last batch was for frame 10.
    while (ConnTable[1].framesStored < 10u + 50u) {
        ConnTable[1].StoreBlank(1);
    }
    for (int i = 1; i <= 100; ++i) {
        GameClock += 10;
        RunLobbyFrames();
        ASSERT_EQ(ClockFrame, static_cast<uint32_t>(i));
        EXPECT_EQ(SessionFrameCount, std::min(ClockFrame, 60u)) << i;
        EXPECT_EQ(StallCount, std::max(0, i - 60)) << i;
        EXPECT_EQ(emergencyChecks, i);
    }
    // Each frame is followed by the lag report; the own batch went out on
    // the clock.
    ASSERT_EQ(statusAfter.size(), 60u);
    for (uint32_t i = 0; i < 60; ++i) {
        EXPECT_EQ(statusAfter[i], i + 1);
    }
    EXPECT_EQ(LastFlushedFrame, 52u);
    // No frames once a race is under way.
    ConnTable[1].skip = 1;
    GameState = 2;
    GameClock += 10;
    RunLobbyFrames();
    EXPECT_EQ(SessionFrameCount, 60u);
}

TEST_F(LobbyFramesTest, OfflineTheClockMovesBackOnlyWithoutSockets)
{
    OnlineFlag = 0;
    for (int connecting : {1, 0}) {
        SCOPED_TRACE(connecting);
        GameClock = 30000;
        ResetSession(1, 0);
        ConnectingSocketCount = connecting;
        GameClock = 60990;
        RunLobbyFrames();
        ASSERT_EQ(SessionFrameCount, 3099u);
        GameClock = 61000;
        RunLobbyFrames();
        if (connecting) {
            EXPECT_EQ(GameClock, 61000u);
            EXPECT_EQ(SessionFrameCount, 3100u);
        } else {
            // 3000 frames back: 30 s of the clock.
            EXPECT_EQ(GameClock, 1000u);
            EXPECT_EQ(InitTime, 0u);
            EXPECT_EQ(SessionFrameCount, 100u);
        }
    }
}

TEST_F(LobbyFramesTest, AGuestLeavingTheLobbyOfALostHostIsAloneAndTheNextLobbyIsOffline)
{
    // The guest's session ended when its host stopped answering: the table
    // is empty and the session closed, the program still online.
    ASSERT_TRUE(StartNetworking(false, nullptr));
    ASSERT_EQ(IsHost, 0);
    OnlineFlag = 1;
    ResetSession(2, 1);
    SessionClosed = 1;
    MenuPage *lobby = SetupScreen(nullptr);
    ASSERT_NE(lobby, nullptr);
    EXPECT_EQ(RaceObjectPtr, nullptr);
    // The host being gone, Esc leaves at once: there is no host to ask
    // about.
    lobby->Key(lobby, VkEscape);
    EXPECT_EQ(lobby->Child, nullptr);
    EXPECT_EQ(lobby->Run(lobby), nullptr);
    EXPECT_EQ(SetupScreenPtr, nullptr);
    EXPECT_EQ(OnlineFlag, 0);
    EXPECT_EQ(NetworkingStarted, 0);
    EXPECT_EQ(IsHost, 1);
    // Single player then opens a lobby of this program alone, with its own
    // race.
    MenuPage *single = SetupScreen(nullptr);
    ASSERT_NE(single, nullptr);
    EXPECT_NE(RaceObjectPtr, nullptr);
    EXPECT_EQ(SessionClosed, 0);
    EXPECT_EQ(OwnConnIndex, 0);
    single->Key(single, VkEscape);
    EXPECT_EQ(single->Run(single), nullptr);
    EXPECT_EQ(RaceObjectPtr, nullptr);
}

// When the lobby moves the clock back, a repaint of the host's console that
// was due moves back with it: it still comes 120 ms after the change.
TEST_F(LobbyFramesTest, ClockRebaseMovesTheConsoleRepaintBack)
{
    ResetConsoleForTest();
    ResetSession(1, 0);
    InitTime = 50;
    ClockFrame = 6000;
    RunLag = 0;
    SessionFrameCount = 6000;
    OwnFrameMark = 6000;
    ConnTable[0].framesStored = 6000;
    LastFlushedFrame = 6000;
    GameClock = 70000;
    MarkConsoleListChanged();
    UpdateConsole();
    RebaseLobbyClock();
    ASSERT_EQ(GameClock, 10000u);
    GameClock = 10119;
    UpdateConsole();
    EXPECT_EQ(ConsolePaintCount, 0u);
    GameClock = 10120;
    UpdateConsole();
    EXPECT_EQ(ConsolePaintCount, 1u);
    ResetConsoleForTest();
}

}  // namespace
