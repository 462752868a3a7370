/*
 * Presses keys through SessionKey on a prepared online host session and judges the vote by the
 * printed lines and the vote globals. SetUp registers the real input services, then replaces the
 * print link with a recorder that fills Printed, which Shown searches for an exact line. Links,
 * host flags and the session pointer are global, so SetUp saves what it replaces and TearDown puts
 * it back. StartKickVote writes a running vote directly into the globals, with no network traffic.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/session_input_services.h"
#include "core/shell_globals.h"
#include "net/game_batch.h"
#include "net/kick_votes.h"
#include "net/net_session.h"
#include "net/net_update.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_links.h"
#include "race/session_frame.h"
#include "race/session_input_links.h"
#include "race/session_keys.h"

namespace {

std::vector<std::string> Printed;

// The session's keys with the program's own vote entries, on an online
// host ("Host") with one guest ("Anna", ucid 11) whom a kick vote targets.
class VoteKeysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedInput = SessionInput;
        savedLinks = RaceLinks;
        savedHost = IsHost;
        savedOnline = OnlineFlag;
        RegisterSessionInputServices();
        // The lambda captures nothing; it reaches Printed because that list is at namespace scope.
        // The int argument is ignored.
        RaceLinks.printMessage = [](const char *text, int) { Printed.emplace_back(text); };
        Printed.clear();
        IsHost = 1;
        OnlineFlag = 1;
        MultiplayerReplayPlaying = 0;
        HudListMode = 0;
        PendingRaceControl = 0;
        LessonState = 0;
        SeekActive = 0;
        VoteAction = 0;
        ResetSession(2, 0);
        std::snprintf(ConnTable[0].name, sizeof(ConnTable[0].name), "Host");
        std::snprintf(ConnTable[1].name, sizeof(ConnTable[1].name), "Anna");
        ConnTable[1].ucid = 11;
        session = std::make_unique<GameSession>();
        session->active = 1;
        GameSessionPtr = session.get();
    }
    void TearDown() override
    {
        // Cleared here because the fixture's unique_ptr frees the session only after TearDown.
        GameSessionPtr = nullptr;
        ResetSession(0, 0);
        SessionInput = savedInput;
        RaceLinks = savedLinks;
        IsHost = savedHost;
        OnlineFlag = savedOnline;
    }
    static void StartKickVote()
    {
        CurrentVote = KickBanVote{};
        CurrentVote.kind = VoteKick;
        CurrentVote.target = 11;
        CurrentVote.count = 1;
        // One of two votes is already counted, so a single press of key 1 is enough to complete
        // the vote.
        CurrentVote.needed = 2;
        // Copies the letters without a terminator and relies on the reset of CurrentVote above for
        // the zero.
        std::memcpy(CurrentVote.targetUserName, "anna_u", 6);
        VoteTimeLeft = VoteTimeMs;
    }
    static bool Shown(const char *text)
    {
        for (const std::string &line : Printed) {
            if (line == text) {
                return true;
            }
        }
        return false;
    }

    std::unique_ptr<GameSession> session;
    SessionInputServices savedInput{};
    RaceLinkServices savedLinks{};
    int savedHost = 0;
    int savedOnline = 0;
};

TEST_F(VoteKeysTest, KeyOneCarriesTheVoteOutAndEscOnTheHostEndsItsTimer)
{
    StartKickVote();
    SessionKey(*session, '1');
    EXPECT_TRUE(Shown("Host^8 completed the vote"));
    EXPECT_EQ(IsVoteRunning(), 0);

    StartKickVote();
    Printed.clear();
    SessionKey(*session, 27);
    EXPECT_TRUE(Shown("Vote cancelled"));
    EXPECT_EQ(IsVoteRunning(), 0);
    EXPECT_EQ(VoteTimeLeft, 0);

    // Without a vote, key 1 says so.
    Printed.clear();
    SessionKey(*session, '1');
    EXPECT_TRUE(Shown("No vote in progress"));
}

}  // namespace
