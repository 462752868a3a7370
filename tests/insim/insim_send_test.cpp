// Routing outgoing packets and the emergency store of TCP guests.

#include "insim/insim_fixture.h"

namespace insim_test {
namespace {

using InSimSendTest = InSimFixture;

// Splits a TCP stream into packets by their size bytes.
std::vector<Bytes> Packets(const Bytes &stream)
{
    std::vector<Bytes> packets;
    size_t at = 0;
    while (at < stream.size()) {
        const size_t n = stream[at];
        if (n == 0 || at + n > stream.size()) {
            packets.push_back(Bytes(stream.begin() + static_cast<long>(at), stream.end()));
            break;
        }
        packets.push_back(Bytes(stream.begin() + static_cast<long>(at), stream.begin() + static_cast<long>(at + n)));
        at += n;
    }
    return packets;
}

TEST_F(InSimSendTest, EventsGoToAllAndRepliesToOne)
{
    const FakeNetwork::Peer tcp = TcpGuest({.name = "Tcp"});
    UdpGuest(UdpFrom(5000), {.name = "Udp"});
    InSimGuest *guest = GuestNamed("Tcp");

    // An event with a request id goes nowhere.
    const Bytes markedEvent = Tiny(5, 0);
    InSimSend(markedEvent.data(), 0);
    EXPECT_EQ(LinesSaying("InSim : sending to all but ReqI is set"), 1);
    EXPECT_TRUE(Received(tcp).empty());
    EXPECT_TRUE(DatagramsTo(UdpFrom(5000)).empty());

    const Bytes event = Tiny(0, 12);
    InSimSend(event.data(), 0);
    EXPECT_EQ(Received(tcp), event);
    EXPECT_EQ(DatagramsTo(UdpFrom(5000)), std::vector<Bytes>{event});

    // A reply needs its request id, unless it is an interval send.
    InSimReplyGuest = guest;
    InSimSend(event.data(), 0);
    EXPECT_EQ(LinesSaying("InSim : sending to one but ReqI is not set"), 1);
    EXPECT_TRUE(Received(tcp).empty());
    InSimIntervalSend = 1;
    InSimSend(event.data(), 0);
    InSimIntervalSend = 0;
    InSimReplyGuest = nullptr;
    EXPECT_EQ(Received(tcp), event);
    EXPECT_TRUE(DatagramsTo(UdpFrom(5000)).empty());

    // A slot that is no guest gets nothing.
    const Bytes reply = Tiny(3, 4);
    InSimSendToGuest(reply.data(), 7);
    InSimSendToGuest(reply.data(), 8);
    InSimSendToGuest(reply.data(), 0);
    EXPECT_EQ(Received(tcp), reply);
}

TEST_F(InSimSendTest, ATcpGuestWithAUdpPortGetsOnlyItsIntervalReportsByUdp)
{
    const FakeNetwork::Peer peer = TcpGuest({.name = "Split", .udpPort = 6000, .flags = 4});
    UdpGuest(UdpFrom(5000), {.name = "Remote"});
    InSimGuest *guest = GuestNamed("Split");
    const Bytes report = Tiny(0, 16);
    InSimReplyGuest = guest;
    InSimIntervalSend = 1;
    InSimSend(report.data(), 1);
    InSimIntervalSend = 0;
    InSimReplyGuest = nullptr;
    EXPECT_EQ(DatagramsTo(UdpFrom(6000)), std::vector<Bytes>{report});
    EXPECT_TRUE(Received(peer).empty());

    // Replies, events and keep-alives by TCP.
    Send(peer, Tiny(2, 3));
    EXPECT_EQ(Received(peer), Tiny(2, 4));
    PollAt(StartMs + 30000);
    EXPECT_EQ(Received(peer), Tiny(0, 0));
    EXPECT_TRUE(DatagramsTo(UdpFrom(6000)).empty());
    EXPECT_EQ(DatagramsTo(UdpFrom(5000)), std::vector<Bytes>{Tiny(0, 0)});

    // The local flag chooses between the two groups.
    const Bytes clear = {8, 42, 0, 0, 0, 0, 0, 0};
    InSimSendToLocalGuests(clear.data());
    EXPECT_EQ(Received(peer), clear);
    EXPECT_TRUE(DatagramsTo(UdpFrom(5000)).empty());
    InSimSendToRemoteGuests(clear.data());
    EXPECT_TRUE(Received(peer).empty());
    EXPECT_EQ(DatagramsTo(UdpFrom(5000)), std::vector<Bytes>{clear});
}

TEST_F(InSimSendTest, PacketsThatWouldBlockWaitInOrder)
{
    const FakeNetwork::Peer peer = TcpGuest({.name = "Slow"});
    net.PeerStopReading(peer);
    for (uint8_t k = 1; k <= 3; ++k) {
        const Bytes packet = Tiny(0, k + 20);
        InSimSend(packet.data(), 0);
    }
    InSimGuest *guest = GuestNamed("Slow");
    ASSERT_NE(guest, nullptr);
    EXPECT_NE(guest->store, nullptr);
    EXPECT_TRUE(Received(peer).empty());

    net.PeerResumeReading(peer);
    const Bytes fourth = Tiny(0, 24);
    InSimSend(fourth.data(), 0);
    EXPECT_EQ(Received(peer), Join({Tiny(0, 21), Tiny(0, 22), Tiny(0, 23), Tiny(0, 24)}));
    EXPECT_EQ(guest->store, nullptr);
    EXPECT_EQ(LinesSaying("INSIM : Cleared emergency store Slow"), 1);
}

TEST_F(InSimSendTest, TheSixtyFifthWaitingPacketClosesTheGuest)
{
    const FakeNetwork::Peer peer = TcpGuest({.name = "Stuck"});
    TcpGuest({.name = "Fine"});
    net.PeerStopReading(peer);
    const Bytes packet = Tiny(0, 30);
    for (int k = 0; k < 64; ++k) {
        InSimSend(packet.data(), 0);
    }
    EXPECT_NE(GuestNamed("Stuck"), nullptr);
    InSimSend(packet.data(), 0);
    EXPECT_EQ(GuestNamed("Stuck"), nullptr);
    EXPECT_TRUE(net.ClosedByUs(peer));
    EXPECT_EQ(LinesSaying("InSim closed : Stuck"), 1);
    // The loop over the guests went on to the next one.
    EXPECT_NE(GuestNamed("Fine"), nullptr);
    EXPECT_EQ(GuestNamed("Fine")->store, nullptr);
}

TEST_F(InSimSendTest, AFatalSendErrorClosesTheGuest)
{
    const FakeNetwork::Peer peer = TcpGuest({.name = "Gone"});
    net.FailNext(FakeNetwork::Call::Send, NetError::ConnReset, GuestNamed("Gone")->socket);
    const Bytes packet = Tiny(0, 11);
    InSimSend(packet.data(), 0);
    EXPECT_EQ(GuestNamed("Gone"), nullptr);
    EXPECT_TRUE(net.ClosedByUs(peer));
    EXPECT_EQ(LinesSaying("FATAL INSIM ERROR : CONNRESET"), 1);
    EXPECT_EQ(LinesSaying("InSim closed : Gone"), 1);
}

TEST_F(InSimSendTest, APartlySentPacketsRestGoesFirst)
{
    const FakeNetwork::Peer peer = TcpGuest({.name = "Partial"});
    net.SetPeerWindow(peer, 3);
    Send(peer, Tiny(1, 1));  // the 20-byte version reply: 3 bytes go out
    EXPECT_EQ(Received(peer).size(), 3u);
    net.PeerResumeReading(peer);
    Send(peer, Tiny(2, 3));
    // The stream as the guest reads it: the rest of the reply, then the next one.
    Bytes stream = VersionReply(1);
    stream.erase(stream.begin(), stream.begin() + 3);
    EXPECT_EQ(Received(peer), Join({stream, Tiny(2, 4)}));
}

TEST_F(InSimSendTest, AStreamCutAnywhereByTheWindowStaysWhole)
{
    const FakeNetwork::Peer peer = TcpGuest({.name = "Window"});
    Bytes all;
    for (int window = 1; window < 24; ++window) {
        net.SetPeerWindow(peer, window);
        Send(peer, Tiny(static_cast<uint8_t>(window), 1));
        const Bytes got = Received(peer);
        all.insert(all.end(), got.begin(), got.end());
    }
    net.PeerResumeReading(peer);
    Send(peer, Tiny(99, 3));
    const Bytes rest = Received(peer);
    all.insert(all.end(), rest.begin(), rest.end());
    const std::vector<Bytes> packets = Packets(all);
    ASSERT_EQ(packets.size(), 24u);
    for (int k = 0; k < 23; ++k) {
        EXPECT_EQ(packets[static_cast<size_t>(k)], VersionReply(static_cast<uint8_t>(k + 1)));
    }
    EXPECT_EQ(packets.back(), Tiny(99, 4));
}

}  // namespace
}  // namespace insim_test
