// The guests' time-outs and keep-alives on the wall clock, also across the
// wrap of its u32 milliseconds.

#include "insim/insim_fixture.h"

namespace insim_test {
namespace {

class InSimTimeoutTest : public InSimFixture, public ::testing::WithParamInterface<uint32_t> {};

// Starting points of the clock: an ordinary one and one 20 s before the wrap.
INSTANTIATE_TEST_SUITE_P(Clock, InSimTimeoutTest, ::testing::Values(StartMs, 0xffffffffu - 20000u));

TEST_P(InSimTimeoutTest, ATcpConnectionWithoutItsInitPacketGoesAfterFiveSeconds)
{
    const uint32_t t0 = GetParam();
    WallMs = t0;
    const FakeNetwork::Peer peer = Connect();
    ASSERT_EQ(InSimGuests[0].state, InSimTcpWaiting);

    PollAt(t0 + 5000);
    EXPECT_EQ(InSimGuests[0].state, InSimTcpWaiting);
    EXPECT_FALSE(net.ClosedByUs(peer));

    PollAt(t0 + 5001);
    EXPECT_EQ(InSimGuests[0].state, InSimFree);
    EXPECT_TRUE(net.ClosedByUs(peer));
    EXPECT_EQ(LinesSaying("InSim - TCP : did not receive InSimInit packet"), 1);
}

// The init packet came in time but the program's next poll came late (a
// long frame): it is read and admitted, not refused for the wait.
TEST_P(InSimTimeoutTest, AnInitPacketWaitingThroughALongFrameIsAdmitted)
{
    const uint32_t t0 = GetParam();
    WallMs = t0;
    const FakeNetwork::Peer peer = Connect();
    const Bytes init = InitPacket({.name = "Late"});
    net.PeerSend(peer, init.data(), static_cast<int>(init.size()));

    PollAt(t0 + 9000);
    EXPECT_NE(GuestNamed("Late"), nullptr);
    EXPECT_FALSE(net.ClosedByUs(peer));
    EXPECT_EQ(LinesSaying("InSim - TCP : did not receive InSimInit packet"), 0);
}

TEST_P(InSimTimeoutTest, AQuietGuestGetsKeepAlivesAndGoesSeventySecondsAfterItsLastPacket)
{
    const uint32_t t0 = GetParam();
    WallMs = t0;
    const FakeNetwork::Peer peer = TcpGuest({.name = "Quiet"});
    UdpGuest(UdpFrom(5000), {.name = "QuietUdp"});

    PollAt(t0 + 29999);
    EXPECT_TRUE(Received(peer).empty());
    EXPECT_TRUE(DatagramsTo(UdpFrom(5000)).empty());

    // By TCP with ReqI 0; the UDP guest's by UDP.
    PollAt(t0 + 30000);
    EXPECT_EQ(Received(peer), Tiny(0, 0));
    EXPECT_EQ(DatagramsTo(UdpFrom(5000)), std::vector<Bytes>{Tiny(0, 0)});
    PollAt(t0 + 59999);
    EXPECT_TRUE(Received(peer).empty());
    PollAt(t0 + 60000);
    EXPECT_EQ(Received(peer), Tiny(0, 0));

    PollAt(t0 + 70000);
    EXPECT_NE(GuestNamed("Quiet"), nullptr);
    EXPECT_NE(GuestNamed("QuietUdp"), nullptr);
    PollAt(t0 + 70001);
    EXPECT_EQ(GuestNamed("Quiet"), nullptr);
    EXPECT_EQ(GuestNamed("QuietUdp"), nullptr);
    EXPECT_TRUE(net.ClosedByUs(peer));
    EXPECT_EQ(LinesSaying("InSim timeout : Quiet"), 1);
    EXPECT_EQ(LinesSaying("InSim timeout : QuietUdp"), 1);
}

TEST_P(InSimTimeoutTest, EveryAcceptedPacketPutsTheTimeOutBack)
{
    const uint32_t t0 = GetParam();
    WallMs = t0;
    const FakeNetwork::Peer peer = TcpGuest({.name = "Talker"});
    WallMs = t0 + 40000;
    Send(peer, Tiny(0, 0));
    PollAt(t0 + 70001);
    EXPECT_NE(GuestNamed("Talker"), nullptr);
    // A packet refused for its length is no sign of life: that check comes
    // before the time stamp.
    Send(peer, {6, 3, 1, 0, 0, 0});
    PollAt(t0 + 110001);
    EXPECT_EQ(GuestNamed("Talker"), nullptr);
}

}  // namespace
}  // namespace insim_test
