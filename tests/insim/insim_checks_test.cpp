// The checks every received packet passes, in their order; the init
// packet's admission; which slot a datagram goes to.

#include "insim/insim_fixture.h"

namespace insim_test {
namespace {

using InSimChecksTest = InSimFixture;

// The sender's address and port together identify a UDP guest, so tests that reuse this address
// have to close the guest before admitting another from it.
constexpr NetAddress GuestAddress = {NetLoopbackIp, 5000};

// `line` is the one text the datagram must produce; it tells which check stopped it.
struct CheckCase {
    const char *what;
    Bytes datagram;
    const char *line;
};

// Each packet from an admitted UDP guest named "Checked"; a datagram is
// exactly the bytes sent, so every length can be tried.
TEST_F(InSimChecksTest, EachCheckRefusesWithItsOwnText)
{
    // The size byte and the length agree in these three packets, so they pass the size checks and
    // fall at the type check.
    Bytes unnamedType(8, 0);
    unnamedType[0] = 8;
    unnamedType[1] = 60;
    Bytes outOnly(20, 0);
    outOnly[0] = 20;
    outOnly[1] = 2;
    Bytes shortInit = InitPacket({.name = "Again"});
    // Cutting the init packet to 40 bytes and correcting its size byte makes it miss the init
    // packet's own length of 44. It is then reported as an unknown packet and not as a second
    // init.
    shortInit.resize(40);
    shortInit[0] = 40;
    // Each row is meant to pass the checks before its own. The first is 6 bytes long and says so
    // itself, so the length alone is at fault; the second is 8 bytes long but claims 4.
    const CheckCase cases[] = {
        {"1 length", {6, 3, 1, 3, 0, 0}, "InSim : received a packet with invalid size"},
        {"2 size byte", {4, 3, 1, 3, 0, 0, 0, 0}, "InSim : first byte in packet does not match size"},
        {"2 size byte 0", {0, 3, 1, 3}, "InSim : first byte in packet does not match size"},
        {"3 second init", InitPacket({.name = "Again"}), "InSim - UDP : already received ISI"},
        {"6 type", unnamedType, "InSim : unknown packet (8 bytes) - Checked"},
        {"6 sent only", outOnly, "InSim : unknown packet (20 bytes) - Checked"},
        {"6 init of 40", shortInit, "InSim : unknown packet (40 bytes) - Checked"},
        {"7 size", {8, 3, 1, 3, 0, 0, 0, 0}, "IS_TINY - wrong size"},
        {"8 ReqI", Tiny(0, 3), "InSim : TINY_PING with no ReqI - Checked"},
        {"8 ReqI of a version request", Tiny(0, 1), "InSim : TINY_VER with no ReqI - Checked"},
        {"handler", Tiny(0, 4), "Unknown IS_TINY"},
        {"handler above the table", Tiny(0, 99), "Unknown IS_TINY"},
    };
    UdpGuest(GuestAddress, {.name = "Checked"});
    for (const CheckCase &c : cases) {
        SCOPED_TRACE(c.what);
        ForgetLines();
        SendUdp(GuestAddress, c.datagram);
        EXPECT_EQ(LinesSaying(c.line), 1);
        // Exactly one line in total shows that the packet was dropped at its check and reached no
        // later one.
        EXPECT_EQ(LineCount(), 1);
        EXPECT_TRUE(DatagramsTo(GuestAddress).empty());
        const InSimGuest *guest = GuestNamed("Checked");
        ASSERT_NE(guest, nullptr);
        // A refused packet costs an admitted guest nothing: it keeps its slot and its state.
        EXPECT_EQ(guest->state, InSimUdpGuest);
    }
    // A keep-alive passes every check and is ignored.
    ForgetLines();
    SendUdp(GuestAddress, Tiny(0, 0));
    EXPECT_EQ(LineCount(), 0);
}

TEST_F(InSimChecksTest, OnlyAWellSizedPacketBeforeTheInitPacketClosesATcpConnection)
{
    const FakeNetwork::Peer badSize = Connect();
    Send(badSize, {6, 3, 1, 3, 0, 0});
    // A packet of bad size is reported and dropped, and the connection may still send its init
    // packet. It keeps slot 0, which is why the next connection is looked up in slot 1.
    EXPECT_EQ(InSimGuests[0].state, InSimTcpWaiting);
    EXPECT_FALSE(net.ClosedByUs(badSize));

    const FakeNetwork::Peer early = Connect();
    // A ping that is valid in itself, with size and ReqI in order, so the missing init packet is
    // the one reason to close.
    Send(early, Tiny(1, 3));
    EXPECT_EQ(InSimGuests[1].state, InSimFree);
    EXPECT_TRUE(net.ClosedByUs(early));
    EXPECT_EQ(LinesSaying("InSim : packet received before ISI packet"), 1);
    EXPECT_TRUE(Received(early).empty());
}

TEST_F(InSimChecksTest, TheAdminPasswordIsComparedWithinItsField)
{
    struct PasswordCase {
        const char *what;
        const char *set;
        const char *given;
        bool admitted;
    };
    const PasswordCase cases[] = {
        {"no password set", "", "anything", true},
        {"equal", "Secret", "Secret", true},
        {"case differs", "Secret", "secret", false},
        {"longer", "Secret", "Secret1", false},
        {"none given", "Secret", "", false},
        // All 16 bytes used: no zero in the field, so it matches nothing,
        // even though its start is the password.
        {"field without a zero", "Secret", "SecretSecretSecr", false},
    };
    for (const PasswordCase &c : cases) {
        SCOPED_TRACE(c.what);
        ForgetLines();
        // The password is global and is compared when the init packet arrives, so it has to be set
        // before the send.
        CopyString(GameAdmin, c.set, sizeof(GameAdmin));
        Bytes init = InitPacket({.name = "Admin", .admin = c.given});
        const FakeNetwork::Peer peer = Connect();
        Send(peer, init);
        EXPECT_EQ(GuestNamed("Admin") != nullptr, c.admitted);
        EXPECT_EQ(net.ClosedByUs(peer), !c.admitted);
        EXPECT_EQ(LinesSaying("InSim : password does not match your multiplayer admin password"),
                  c.admitted ? 0 : 1);
        if (c.admitted) {
            // Frees the name and the slot; a guest left from one row would make GuestNamed find it
            // in the next.
            InSimCloseGuest(GuestNamed("Admin"));
        }
    }
}

TEST_F(InSimChecksTest, TheInitPacketsFields)
{
    // The name must end inside its field; an empty one is "UNNAMED".
    Bytes longName = InitPacket({.name = "ABCDEFGHIJKLMNOP"});
    // The name field ends with the packet's last byte, 43. This makes sure that the helper wrote
    // all 16 letters and put no zero at the end, or the refusal below would test nothing.
    ASSERT_NE(longName[43], 0);
    const FakeNetwork::Peer refused = Connect();
    Send(refused, longName);
    EXPECT_TRUE(net.ClosedByUs(refused));
    EXPECT_EQ(LinesSaying("InSim : guest name must end with zero"), 1);
    TcpGuest({.name = ""});
    EXPECT_NE(GuestNamed("UNNAMED"), nullptr);

    // The interval in hundredths, clamped to 5..800; 0 leaves it.
    struct IntervalCase {
        uint16_t ms;
        uint32_t hundredths;
    };
    // Milliseconds are divided by 10 first and clamped after: 49 gives 4, raised to 5, and 10000
    // gives 1000, lowered to 800. Zero is not clamped to 5.
    const IntervalCase intervals[] = {{20, 5}, {49, 5}, {50, 5}, {1000, 100}, {8000, 800}, {10000, 800}, {0, 0}};
    for (const IntervalCase &c : intervals) {
        SCOPED_TRACE(c.ms);
        UdpGuest(GuestAddress, {.name = "Interval", .intervalMs = c.ms});
        InSimGuest *guest = GuestNamed("Interval");
        ASSERT_NE(guest, nullptr);
        EXPECT_EQ(guest->interval, c.hundredths);
        InSimCloseGuest(guest);
    }

    // UDP port, flags and prefix are kept; a prefix is news for the end of
    // the poll.
    InSimPrefixesChanged = 0;
    const Bytes fields = InitPacket({.name = "Fields", .udpPort = 6000, .flags = 4 | 16, .prefix = '!'});
    // Handed straight to the dispatcher because a poll would clear InSimPrefixesChanged before it
    // could be checked. Passing a sender address is what makes this a datagram.
    InSimDispatchPacket(&InSimGuests[5], 44, fields.data(), &GuestAddress);
    const InSimGuest *guest = GuestNamed("Fields");
    ASSERT_NE(guest, nullptr);
    EXPECT_EQ(guest->udpPort, 6000);
    EXPECT_EQ(guest->flags, 4 | 16);
    EXPECT_EQ(guest->prefix, '!');
    EXPECT_EQ(guest->peer, GuestAddress);
    EXPECT_EQ(InSimPrefixesChanged, 1u);
    Poll();
    EXPECT_EQ(InSimPrefixesChanged, 0u);
}

TEST_F(InSimChecksTest, TheArrivalLineAndTheVersionReply)
{
    const FakeNetwork::Peer plain = TcpGuest({.name = "TcpPlain"});
    const FakeNetwork::Peer withUdp = Connect();
    Send(withUdp, InitPacket({.name = "TcpUdp", .reqI = 7, .udpPort = 6001}));
    UdpGuest(UdpFrom(5001), {.name = "UdpPlain"});
    // Sent from port 5002 but asking for 6002, so the two ports can be told apart when the reply
    // is looked for.
    SendUdp(UdpFrom(5002), InitPacket({.name = "UdpPort", .reqI = 9, .udpPort = 6002}));
    EXPECT_EQ(LinesSaying("InSim - TCP : TcpPlain"), 1);
    EXPECT_EQ(LinesSaying("InSim - TCP : TcpUdp (UDP port 6001)"), 1);
    EXPECT_EQ(LinesSaying("InSim - UDP : UdpPlain"), 1);
    EXPECT_EQ(LinesSaying("InSim - UDP : UdpPort (port 6002)"), 1);

    // ReqI 0: no reply. A TCP guest's reply comes by TCP even with a UDP
    // port; a UDP guest's goes to its UDP port.
    EXPECT_TRUE(Received(plain).empty());
    EXPECT_EQ(Received(withUdp), VersionReply(7));
    EXPECT_TRUE(DatagramsTo(UdpFrom(6001)).empty());
    EXPECT_EQ(DatagramsTo(UdpFrom(6002)), std::vector<Bytes>{VersionReply(9)});
    EXPECT_TRUE(DatagramsTo(UdpFrom(5002)).empty());

    // A second init packet is refused; the guest stays.
    Send(plain, InitPacket({.name = "Renamed", .reqI = 3}));
    EXPECT_EQ(LinesSaying("InSim - TCP : already received ISI"), 1);
    EXPECT_TRUE(Received(plain).empty());
    EXPECT_NE(GuestNamed("TcpPlain"), nullptr);

    // Requests are answered to the asker only, at its sender port.
    SendUdp(UdpFrom(5001), Tiny(4, 1));
    // This guest named no UDP port in its init packet, so its replies go back to port 5001, from
    // which it sent.
    EXPECT_EQ(DatagramsTo(UdpFrom(5001)), std::vector<Bytes>{VersionReply(4)});
    EXPECT_TRUE(Received(plain).empty());
}

TEST_F(InSimChecksTest, ADatagramFromAGuestsAddressButAnotherPortIsAStranger)
{
    UdpGuest(GuestAddress, {.name = "Owner"});
    // A copy and not a pointer, so the old receive time is still there to compare after the
    // stranger's packet.
    const InSimGuest before = *GuestNamed("Owner");
    // Moves the clock on; without this an updated receive time could equal the old one and the
    // check below would prove nothing.
    WallMs += 1000;
    SendUdp({NetLoopbackIp, 5001}, Tiny(1, 3));
    EXPECT_EQ(LinesSaying("InSim : packet received before ISI packet"), 1);
    const InSimGuest *owner = GuestNamed("Owner");
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner->lastReceive, before.lastReceive);
    // The stranger's datagram must not leave a slot taken behind it.
    EXPECT_EQ(GuestsIn(InSimUdpGuest), 1);
    EXPECT_TRUE(DatagramsTo({NetLoopbackIp, 5001}).empty());
    EXPECT_TRUE(DatagramsTo(GuestAddress).empty());

    // With every slot busy a stranger's datagram, even an init packet, is
    // dropped without a word.
    for (uint16_t k = 1; k < InSimGuestCount; ++k) {
        UdpGuest({NetLoopbackIp, static_cast<uint16_t>(5100 + k)}, {.name = "Filler"});
    }
    ASSERT_EQ(GuestsIn(InSimUdpGuest), InSimGuestCount);
    ForgetLines();
    SendUdp({NetLoopbackIp, 5999}, Tiny(1, 3));
    // ReqI 1 asks for a version reply, so the empty result below also shows that the packet was
    // not answered.
    SendUdp({NetLoopbackIp, 5999}, InitPacket({.name = "Ninth", .reqI = 1}));
    EXPECT_EQ(LineCount(), 0);
    EXPECT_TRUE(DatagramsTo({NetLoopbackIp, 5999}).empty());
    EXPECT_EQ(GuestNamed("Ninth"), nullptr);
}

TEST_F(InSimChecksTest, EightGuestsAtOnceAndANinthConnection)
{
    std::vector<FakeNetwork::Peer> peers;
    // TCP and UDP guests alternate, so the two kinds share the eight slots in mixed order.
    for (int k = 0; k < 4; ++k) {
        peers.push_back(TcpGuest({.name = "Tcp"}));
        UdpGuest(UdpFrom(static_cast<uint16_t>(5000 + k)), {.name = "Udp"});
    }
    const FakeNetwork::Peer ninth = net.ConnectPeer(Port);
    Poll();
    EXPECT_TRUE(net.ClosedByUs(ninth));
    EXPECT_EQ(LinesSaying("InSim - TCP : no slots available"), 1);

    // Interleaved pings, each answered with its own id.
    for (int k = 0; k < 4; ++k) {
        // All eight pings wait before the single poll below. Ids 10 to 13 go by TCP and 20 to 23
        // by UDP, so a reply sent to the wrong guest would show by its id.
        net.PeerSend(peers[k], {4, 3, static_cast<uint8_t>(10 + k), 3});
        const Bytes ping = Tiny(static_cast<uint8_t>(20 + k), 3);
        net.SendDatagram({NetLoopbackIp, Port}, UdpFrom(static_cast<uint16_t>(5000 + k)), ping.data(), 4);
    }
    Poll();
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(Received(peers[k]), Tiny(static_cast<uint8_t>(10 + k), 4));
        EXPECT_EQ(DatagramsTo(UdpFrom(static_cast<uint16_t>(5000 + k))),
                  std::vector<Bytes>{Tiny(static_cast<uint8_t>(20 + k), 4)});
    }
    ForgetLines();
    FormatInSimStatus();
    // The refused ninth connection must not be counted.
    EXPECT_EQ(LinesSaying("InSim : port 29999 - 4 UDP and 4 TCP"), 1);
}

}  // namespace
}  // namespace insim_test
