// A chat line typed on a guest is shown as the guest's own, under its name:
// connection 0 there is the host. The program's registered command and
// message entries are used.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/command_services.h"
#include "app/message_services.h"
#include "core/command_interpreter.h"
#include "net/game_batch.h"
#include "net/net_session.h"
#include "race/game_state.h"
#include "ui/message_lines.h"

namespace {

TEST(OwnChatLineTest, AGuestsOwnLineIsShownUnderItsOwnName)
{
    const int savedHost = IsHost;
    const int savedOnline = OnlineFlag;
    RegisterCommandServices();
    RegisterMessageServices();
    ResetSession(2, 1);
    std::snprintf(ConnTable[0].name, sizeof(ConnTable[0].name), "Hosting");
    std::snprintf(ConnTable[1].name, sizeof(ConnTable[1].name), "Guesting");
    IsHost = 0;
    OnlineFlag = 1;
    ClearMessageLines();
    ExecuteCommand(CommandSourceLocal, "hello there", 0);
    ASSERT_EQ(MessageLineCount, 1);
    const std::string line = MessageLines[0].Text;
    EXPECT_NE(line.find("Guesting"), std::string::npos) << line;
    EXPECT_EQ(line.find("Hosting"), std::string::npos) << line;
    EXPECT_NE(line.find("hello there"), std::string::npos) << line;
    ClearMessageLines();
    IsHost = savedHost;
    OnlineFlag = savedOnline;
    ResetSession(1, 0);
}

}  // namespace
