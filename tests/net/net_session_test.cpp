/*
 * Checks how the session code splits times into bytes, decides host and admin rights, and resets
 * the clock trim when the online state changes. The first two tests walk tables of cases; the
 * third is a sequence in which steps build on the state left by earlier ones. The session state
 * lives in globals, so those two tests set it directly and restore the saved values at the end,
 * which a failed EXPECT still reaches because it does not leave the test.
 */
#include "net/net_session.h"

#include <gtest/gtest.h>

#include <array>

#include "core/shell_globals.h"
#include "net/game_batch.h"
#include "race/game_state.h"

namespace {

TEST(NetSessionTest, TimesSplitForTheMasterRecords)
{
    struct Case {
        uint32_t t;
        std::array<uint8_t, 4> lap;
        std::array<uint8_t, 5> longTime;
    };
    // Times count hundredths of a second: 400000 is 360000 (1 h) + 36000 (6 min) + 4000 (40 s),
    // hence {1, 6, 40, 0, 0}.
    const Case cases[] = {
        {12345, {2, 3, 45, 0}, {0, 2, 3, 45, 0}},
        {400000, {60, 0, 0, 0}, {1, 6, 40, 0, 0}},   // a lap time stops at one hour
        {360000 * 2 + 6000 * 3 + 456, {60, 0, 0, 0}, {2, 3, 4, 56, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.t);
        // Filled with 9, which no case expects, so a byte left unwritten fails the comparison.
        std::array<uint8_t, 4> lap{9, 9, 9, 9};
        std::array<uint8_t, 5> longTime{9, 9, 9, 9, 9};
        SplitLapTime(lap.data(), c.t);
        SplitLongTime(longTime.data(), c.t);
        EXPECT_EQ(lap, c.lap);
        EXPECT_EQ(longTime, c.longTime);
    }
}

TEST(NetSessionTest, AdminRightsAndTheLiveHostNeedToBeOnline)
{
    const int savedOnline = OnlineFlag;
    const int savedReplay = MultiplayerReplayPlaying;
    const int savedOwn = OwnConnIndex;
    const int savedHost = IsHost;
    struct Case {
        int online, replay, host, admin;
        int rights;
        bool live, onlineHost;
    };
    const Case cases[] = {
        {0, 0, 1, 1, 0, false, false},
        {1, 0, 1, 1, 1, true, true},
        {1, 1, 1, 1, 0, true, false},   // a replay plays: no rights, still the live host
        {1, 0, 0, 0, 0, false, false},
    };
    OwnConnIndex = 0;
    for (const Case &c : cases) {
        OnlineFlag = c.online;
        MultiplayerReplayPlaying = c.replay;
        IsHost = c.host;
        ConnTable[0].admin = static_cast<uint8_t>(c.admin);
        EXPECT_EQ(HasAdminRights(), c.rights);
        EXPECT_EQ(IsOnlineHostLive(), c.live);
        EXPECT_EQ(IsOnlineHost(), c.onlineHost);
    }
    ConnTable[0].admin = 0;
    OnlineFlag = savedOnline;
    MultiplayerReplayPlaying = savedReplay;
    OwnConnIndex = savedOwn;
    IsHost = savedHost;
}

TEST(NetSessionTest, GoingOnlineOrOfflineStopsTheClockTrimOnlyOnAChange)
{
    const int savedOnline = OnlineFlag;
    const int savedTrim = ClockTrim;
    OnlineFlag = 0;
    ClockTrim = 20;
    SetOnline(0);
    EXPECT_EQ(ClockTrim, 20);
    // The 5 is stored as 1, so the later SetOnline(1) is no change and must keep the trim of -7.
    SetOnline(5);
    EXPECT_EQ(OnlineFlag, 1);
    EXPECT_EQ(ClockTrim, 0);
    ClockTrim = -7;
    SetOnline(1);
    EXPECT_EQ(ClockTrim, -7);
    SetOnline(0);
    EXPECT_EQ(OnlineFlag, 0);
    EXPECT_EQ(ClockTrim, 0);
    OnlineFlag = savedOnline;
    ClockTrim = savedTrim;
}

}  // namespace
