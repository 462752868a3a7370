// Cutting a TCP guest's stream into packets.

#include "insim/insim_fixture.h"

namespace insim_test {
namespace {

using InSimCutterTest = InSimFixture;

TEST_F(InSimCutterTest, PacketsAreHandledWhenTheirLastByteArrivesHoweverTheSegmentsFall)
{
    const FakeNetwork::Peer peer = Connect();
    // The init packet and two pings in one segment: all three handled.
    Send(peer, Join({InitPacket({.name = "Cut", .reqI = 1}), Tiny(2, 3), Tiny(3, 3)}));
    EXPECT_EQ(Received(peer), Join({VersionReply(1), Tiny(2, 4), Tiny(3, 4)}));

    // A ping split over three segments, the last one bringing the next
    // packet's first bytes.
    Send(peer, {4, 3});
    Send(peer, {4});
    EXPECT_TRUE(Received(peer).empty());
    EXPECT_EQ(InSimGuests[0].receiveCount, 3u);
    Send(peer, {3, 4, 3});
    EXPECT_EQ(Received(peer), Tiny(4, 4));
    Send(peer, {5, 3});
    EXPECT_EQ(Received(peer), Tiny(5, 4));
    EXPECT_EQ(InSimGuests[0].receiveCount, 0u);
}

TEST_F(InSimCutterTest, AWaitingGuestsRefusedFirstPacketStaysUntilTheInitTimeOut)
{
    const FakeNetwork::Peer peer = Connect();
    // Six bytes: refused for its length, which leaves the guest waiting, so
    // the packet is not consumed and nothing behind it is handled.
    Bytes stream = {6, 3, 1, 3, 0, 0};
    stream.resize(3000, 4);
    net.PeerSend(peer, stream.data(), static_cast<int>(stream.size()));
    for (int frame = 0; frame < 4; ++frame) {
        PollAt(StartMs + 100 * frame);
    }
    EXPECT_EQ(InSimGuests[0].state, InSimTcpWaiting);
    EXPECT_EQ(InSimGuests[0].receiveCount, 2048u);
    EXPECT_GE(LinesSaying("InSim : received a packet with invalid size"), 1);
    EXPECT_TRUE(Received(peer).empty());

    PollAt(StartMs + 5001);
    EXPECT_EQ(InSimGuests[0].state, InSimFree);
    EXPECT_TRUE(net.ClosedByUs(peer));
    EXPECT_EQ(LinesSaying("InSim - TCP : did not receive InSimInit packet"), 1);
}

TEST_F(InSimCutterTest, TinyCloseInTheMiddleOfASegmentLeavesTheRestUnhandledAndTheSlotZeroed)
{
    const FakeNetwork::Peer peer = TcpGuest({.name = "Leaver", .prefix = '!'});
    Poll();  // the prefix's news goes out
    Send(peer, Join({Tiny(1, 3), Tiny(0, 2), Tiny(2, 3)}));
    EXPECT_EQ(Received(peer), Tiny(1, 4));
    EXPECT_TRUE(net.ClosedByUs(peer));
    EXPECT_EQ(LinesSaying("InSimClose : Leaver"), 1);
    const InSimGuest &slot = InSimGuests[0];
    EXPECT_EQ(slot.state, InSimFree);
    EXPECT_EQ(slot.socket, NoNetSocket);
    EXPECT_EQ(slot.receiveCount, 0u);
    EXPECT_EQ(slot.name[0], 0);
    EXPECT_EQ(slot.prefix, 0);
    EXPECT_EQ(slot.receiveBuffer[0], 0);
    EXPECT_STREQ(InSimClosedName, "Leaver");
}

TEST_F(InSimCutterTest, EndsOfTheStream)
{
    // A size byte of 0 closes the guest as a read error.
    const FakeNetwork::Peer zero = TcpGuest({.name = "Zero"});
    Send(zero, {0, 3, 1, 3});
    EXPECT_EQ(GuestNamed("Zero"), nullptr);
    EXPECT_TRUE(net.ClosedByUs(zero));
    EXPECT_EQ(LinesSaying("InSim read error : Zero"), 1);

    // A ping cut off by the client's close: its bytes are read, then the
    // close counts.
    const FakeNetwork::Peer cut = TcpGuest({.name = "Cut"});
    net.PeerSend(cut, {4, 3});
    net.PeerClose(cut);
    Poll();
    ASSERT_NE(GuestNamed("Cut"), nullptr);
    EXPECT_EQ(GuestNamed("Cut")->receiveCount, 2u);
    Poll();
    EXPECT_EQ(GuestNamed("Cut"), nullptr);
    EXPECT_EQ(LinesSaying("InSim guest closed : Cut"), 1);

    // A whole packet that came with the close is handled first: here the
    // guest's own goodbye.
    const FakeNetwork::Peer last = TcpGuest({.name = "Last"});
    net.PeerSend(last, Tiny(0, 2).data(), 4);
    net.PeerClose(last);
    Poll();
    Poll();
    EXPECT_EQ(LinesSaying("InSimClose : Last"), 1);
    EXPECT_EQ(LinesSaying("InSim guest closed : Last"), 0);

    // A reset.
    const FakeNetwork::Peer reset = TcpGuest({.name = "Reset"});
    net.PeerReset(reset);
    Poll();
    EXPECT_EQ(GuestNamed("Reset"), nullptr);
    EXPECT_EQ(GuestsIn(InSimFree), InSimGuestCount);
}

TEST_F(InSimCutterTest, AReadReadinessWithNoDataLeavesTheGuest)
{
    TcpGuest({.name = "Spurious"});
    InSimGuest *guest = GuestNamed("Spurious");
    ASSERT_NE(guest, nullptr);
    NetPollEntry entry;
    entry.socket = guest->socket;
    entry.readable = 1;
    InSimServiceGuest(guest, &entry);
    EXPECT_EQ(guest->state, InSimTcpGuest);
    EXPECT_EQ(LineCount(), 1);  // the guest's arrival only
}

}  // namespace
}  // namespace insim_test
