// The "leave" command: a guest with a race leaves its host; the host and an
// offline program have no host to leave.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/command_interpreter.h"
#include "net/game_batch.h"
#include "net/net_session.h"
#include "net/session_packets.h"
#include "race/game_state.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "screens/setup_screen.h"

namespace {

std::vector<std::string> LeaveCommandPrints;

class LeaveCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedLinks = RaceLinks;
        savedHost = IsHost;
        savedOnline = OnlineFlag;
        RaceLinks = RaceLinkServices{};
        RaceLinks.printMessage = [](const char *text, int) { LeaveCommandPrints.emplace_back(text); };
        LeaveCommandPrints.clear();
        ResetSession(2, 1);
    }
    void TearDown() override
    {
        DeleteRaceObject();
        ResetSession(0, 0);
        RaceLinks = savedLinks;
        IsHost = savedHost;
        OnlineFlag = savedOnline;
    }

    static std::string Leave()
    {
        const char *error = RaceSetupCommand(SessionLeave, "", 0);
        return error != nullptr ? error : "";
    }

    RaceLinkServices savedLinks{};
    int savedHost = 0;
    int savedOnline = 0;
};

TEST_F(LeaveCommandTest, OnlyAGuestWithARaceLeaves)
{
    struct Case {
        const char *what;
        int host;
        int online;
        bool race;
        const char *error;  // the command's answer ("" none)
        bool left;          // the guest's leave ran
    };
    const Case cases[] = {
        {"the host", 1, 1, true, "Command is for multiplayer guests", false},
        {"offline", 1, 0, true, "Command is for multiplayer guests", false},
        {"offline without a race", 0, 0, false, "Command is for multiplayer guests", false},
        {"a guest without a race", 0, 1, false, "", false},
        {"a guest with a race", 0, 1, true, "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        IsHost = c.host;
        OnlineFlag = c.online;
        DeleteRaceObject();
        if (c.race) {
            CreateRaceObject();
        }
        // The guest's leave shows itself by its refusal while a guest is
        // being admitted; a program that does not leave says nothing.
        GuestConnectingFlag = 1;
        LeaveCommandPrints.clear();
        EXPECT_EQ(Leave(), c.error);
        if (c.left) {
            EXPECT_EQ(LeaveCommandPrints, std::vector<std::string>{"Can't leave - a guest is connecting"});
        } else {
            EXPECT_TRUE(LeaveCommandPrints.empty());
        }
        EXPECT_EQ(GameBatchOut[0], GameBatchHeaderSize) << "nothing queued";
        GuestConnectingFlag = 0;
    }
}

}  // namespace
