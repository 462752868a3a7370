#include "net/session_bookkeeping.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/car_handicaps.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "net/game_batch.h"
#include "net/net_session.h"
#include "net/race_setup_packets.h"
#include "net/session_packets.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "ui/message_lines.h"

namespace {

std::vector<int> JoinReports;

std::vector<std::string> Lines()
{
    std::vector<std::string> lines;
    for (int i = 0; i < MessageLineCount; ++i) {
        lines.emplace_back(MessageLines[i].Text);
    }
    return lines;
}

// Going online writes the host's status file and fixes the cars a guest may
// bring; going offline deletes the file and forgets the handicaps. Only a
// change does either.
TEST(SessionBookkeepingTest, GoingOnAndOffLineKeepsTheStatusFileAndTheCarRules)
{
    const int savedOnline = OnlineFlag;
    const uint32_t savedMask = AllowedCarsMask;
    const uint32_t savedSince = AllowedCarsSinceStart;
    const std::string file = std::string("host") + GamePort + ".txt";
    std::filesystem::remove(file);
    OnlineFlag = 0;
    CarReportMode = 0;
    AllowedCarsMask = 0x00005;
    AllowedCarsSinceStart = 0;
    SetOnline(1);
    EXPECT_EQ(CarReportMode, 1u);
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(AllowedCarsSinceStart, 0x00005u);
    // No change: the cars since the start stay as they were.
    AllowedCarsMask = 0x00001;
    SetOnline(1);
    EXPECT_EQ(AllowedCarsSinceStart, 0x00005u);

    RaceHandicaps.pairs[3][0] = 50;
    SetOnline(0);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(RaceHandicaps.pairs[3][0], 0);
    OnlineFlag = savedOnline;
    AllowedCarsMask = savedMask;
    AllowedCarsSinceStart = savedSince;
}

// A fresh race object in a one-connection session; with the user
// registered, connection 0 carries the user's master identity, reports
// again in 240 s and its join goes to the master server.
TEST(SessionBookkeepingTest, ARecreatedRaceObjectStartsEmptyWithTheUserRegistered)
{
    const SessionPacketLinkSet savedLinks = SessionPacketLinks;
    const uint32_t savedId = OwnMasterUserId;
    char savedUser[UserNameSize];
    std::memcpy(savedUser, UserName, sizeof(savedUser));
    SessionPacketLinks.reportJoinToMaster = [](int c) { JoinReports.push_back(c); };
    JoinReports.clear();
    RaceObject *race = CreateRaceObject();
    PlayerInfo info{};
    info.playerId = 4;
    race->AddSlot(info);
    ResetSession(3, 1);
    OwnMasterUserId = 4321;
    std::memset(UserName, 0, sizeof(UserName));
    std::memcpy(UserName, "driver_one", 10);

    RecreateRaceObject(false, false);
    ASSERT_NE(RaceObjectPtr, nullptr);
    EXPECT_EQ(RaceObjectPtr->slotCount, 0);
    EXPECT_EQ(RaceObjectPtr->carsOk, 1);  // the lobby offers the start
    EXPECT_EQ(ConnCount, 1);
    EXPECT_EQ(OwnConnIndex, 0);
    EXPECT_EQ(ConnTable[0].masterUserId, 0u);
    EXPECT_TRUE(JoinReports.empty());

    RecreateRaceObject(false, true);
    EXPECT_EQ(ConnTable[0].masterUserId, 4321u);
    EXPECT_STREQ(ConnTable[0].userName, "driver_one");
    EXPECT_EQ(ConnTable[0].nextMasterReport, GameClock + 240000);
    EXPECT_EQ(JoinReports, std::vector<int>{0});

    DeleteRaceObject();
    ResetSession(0, 0);
    SessionPacketLinks = savedLinks;
    OwnMasterUserId = savedId;
    std::memcpy(UserName, savedUser, sizeof(savedUser));
}

TEST(SessionBookkeepingTest, HandicapsAreLoggedForTheModelsThatHaveThem)
{
    ClearRaceHandicaps();
    RaceHandicaps.pairs[0][0] = 30;
    RaceHandicaps.pairs[19][1] = 15;
    ClearMessageLines();
    LogHandicaps();
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Handicaps :", "ZHA : mass 30 kg / tres 0%", "SBX : mass 0 kg / tres 15%"}));
    ClearRaceHandicaps();
    ClearMessageLines();
}

// Leaving: offline, and a dedicated host with graphics is an ordinary
// program again; a dedicated host without graphics stays one.
TEST(SessionBookkeepingTest, LeavingTheSessionGoesOffline)
{
    const int savedOnline = OnlineFlag;
    const int savedDedicated = DedicatedMode;
    for (const int mode : {DedicatedWithGraphics, DedicatedInvisible}) {
        OnlineFlag = 1;
        DedicatedMode = mode;
        LeaveOnlineSession();
        EXPECT_EQ(OnlineFlag, 0);
        EXPECT_EQ(DedicatedMode, mode == DedicatedWithGraphics ? DedicatedNone : mode);
    }
    OnlineFlag = savedOnline;
    DedicatedMode = savedDedicated;
}

}  // namespace
