// The session's moments reach the guests: a connection that leaves, the
// program going online and offline, a player's flags and a cleared grid.
// The links are installed as the program installs them at start-up.

#include "core/settings.h"
#include "insim/insim_events.h"
#include "insim/insim_packets.h"
#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/net_session.h"
#include "net/race_setup_packets.h"
#include "race/game_state.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "race/session_links.h"
#include "tests/insim/insim_fixture.h"

namespace insim_test {
namespace {

// Drives the session code (SetOnline, RemoveConn, a packet handler, ClearRacePlayers) and checks
// the exact packets one TCP guest receives as a result. SetUp points the global links at the InSim
// senders and admits the guest "Watcher". A test then empties the guest's stream with Taken,
// causes an event and compares what the next Taken returns. The links, session flags and game name
// are process-wide, so they are saved before a test and put back after it.
class InSimOnlineEventsTest : public InSimFixture {
protected:
    FakeNetwork::Peer guest = FakeNetwork::NoPeer;

    void SetUp() override
    {
        InSimFixture::SetUp();
        savedRace = RaceLinks;
        savedSession = SessionLinks;
        savedHost = IsHost;
        savedOnline = OnlineFlag;
        CopyString(savedName, GameName, sizeof(savedName));
        RaceLinks.inSimWentOnline = [] { InSimSendMultiplayerInfo(0); };
        RaceLinks.inSimConnectionLeft = InSimSendConnectionLeft;
        RaceLinks.inSimPlayerUpdated = [](uint8_t id) { InSimSendPlayerFlags(id); };
        SessionLinks.inSimTiny = [](int subtype) { InSimSendTiny(0, subtype); };
        guest = TcpGuest({.name = "Watcher"});
    }

    // The session is put offline and emptied while InSim still runs and the test's links are still
    // installed, because SetOnline may call them. Only then do the saved values return, and the
    // base stops InSim last.
    void TearDown() override
    {
        SetOnline(0);
        ResetSession(0, 0);
        DeleteRaceObject();
        RaceLinks = savedRace;
        SessionLinks = savedSession;
        IsHost = savedHost;
        OnlineFlag = savedOnline;
        CopyString(GameName, savedName, sizeof(GameName));
        InSimFixture::TearDown();
    }

    // Polls once so pending output goes out, then empties the guest's stream. State packets are
    // dropped by SplitPackets, so they cannot upset the packet counts.
    std::vector<Bytes> Taken()
    {
        Poll();
        return SplitPackets(Received(guest));
    }

    RaceLinkServices savedRace{};
    SessionLinkServices savedSession{};
    int savedHost = 0;
    int savedOnline = 0;
    char savedName[32] = {};
};

TEST_F(InSimOnlineEventsTest, GoingOnlineTellsTheHostAndGoingOfflineTellsTheEnd)
{
    IsHost = 1;
    CopyString(GameName, "Test Host", sizeof(GameName));
    Taken();
    SetOnline(1);
    std::vector<Bytes> packets = Taken();
    ASSERT_EQ(packets.size(), 1u);
    // Bytes left at zero are checked too: the request id in byte 2 is 0 because nobody asked, and
    // the name at byte 8 is zero-padded to the end.
    Bytes expected(40, 0);
    expected[0] = 40;
    expected[1] = IS_ISM;
    expected[4] = 1;
    std::memcpy(&expected[8], "Test Host", 9);
    EXPECT_EQ(packets[0], expected);
    // Setting the same state again says nothing.
    SetOnline(1);
    EXPECT_TRUE(Taken().empty());
    SetOnline(0);
    packets = Taken();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0], (Bytes{4, IS_TINY, 0, TINY_MPE}));
    // Offline the same reply carries no host.
    {
        // The scope directs the reply to this one guest and ends with the block; the 9 comes back
        // as the request id in byte 2.
        const InSimReplyScope reply(GuestNamed("Watcher"));
        InSimSendMultiplayerInfo(9);
    }
    packets = Taken();
    ASSERT_EQ(packets.size(), 1u);
    Bytes offline(40, 0);
    offline[0] = 40;
    offline[1] = IS_ISM;
    offline[2] = 9;
    EXPECT_EQ(packets[0], offline);
}

TEST_F(InSimOnlineEventsTest, ARemovedConnectionIsReportedWithItsReasonAndTheCountLeft)
{
    IsHost = 1;
    ResetSession(2, 0);
    // Slot index and ucid differ on purpose: RemoveConn takes slot 1, while the packet must carry
    // ucid 12, then reason 1 and the 1 connection left.
    ConnTable[0].ucid = 0;
    ConnTable[1].ucid = 12;
    ConnTable[1].announcedReason = 1;
    Taken();
    RemoveConn(1);
    const std::vector<Bytes> packets = Taken();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0], (Bytes{8, IS_CNL, 0, 12, 1, 1, 0, 0}));
}

TEST_F(InSimOnlineEventsTest, PlayerFlagsAndAClearedGridAreReported)
{
    RaceObject *race = CreateRaceObject();
    PlayerInfo info{};
    info.playerId = 6;
    race->AddSlot(info);
    Taken();
    const uint8_t flags[4] = {MP_PLAYER_FLAGS, 6, 0x08, 0x00};
    RegisterRaceSetupPackets();
    GetGamePacketHandler(MP_PLAYER_FLAGS)(0, flags, sizeof(flags));
    ClearRacePlayers();
    const std::vector<Bytes> packets = Taken();
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0][1], IS_PFL);
    EXPECT_EQ(packets[0][3], 6);
    // Only the bit that was sent is compared, so other flag bits of the slot do not matter here.
    EXPECT_EQ(packets[0][4] & 0x08, 0x08);
    EXPECT_EQ(packets[1], (Bytes{4, IS_TINY, 0, TINY_CLR}));
}

}  // namespace
}  // namespace insim_test
