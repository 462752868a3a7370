// Starting and stopping InSim, the status line, a failed poll, and handlers
// that stop InSim under the poll.

#include "insim/insim_fixture.h"
#include "core/shell_globals.h"
#include "insim/insim_packets.h"

namespace insim_test {
namespace {

using InSimStartTest = InSimFixture;

// Another socket holds InSim's port, first a TCP one and then a UDP one, so that each of the two
// binds fails in turn. Once that socket is closed the same start must work, so a failed start may
// leave nothing behind that blocks the next.
TEST_F(InSimStartTest, APortInUseFailsTheStartAndLeavesNothingOpen)
{
    struct ClashCase {
        bool tcp;
        const char *line;
    };
    const ClashCase cases[] = {
        {true, "InSim - TCP : bind failed"},
        {false, "InSim - UDP : bind failed"},
    };
    for (const ClashCase &c : cases) {
        SCOPED_TRACE(c.line);
        // The pass before ended with InSim running on this port, so it has to let go before the
        // other socket can bind there.
        InSimStop();
        ForgetLines();
        NetError error = NetError::None;
        const NetSocket other = c.tcp ? net.OpenTcp(&error) : net.OpenUdp(&error);
        ASSERT_TRUE(net.Bind(other, {0, Port}, c.tcp, &error));
        EXPECT_EQ(InSimStart(), 0);
        EXPECT_EQ(LinesSaying(c.line), 1);
        EXPECT_EQ(InSimActive(), 0);
        // The one open socket is the test's own. Whatever the start had opened before the bind
        // failed is closed again.
        EXPECT_EQ(net.OpenSocketCount(), 1);
        EXPECT_EQ(InSimListenSocket, NoNetSocket);
        EXPECT_EQ(InSimUdpSocket, NoNetSocket);
        // The user count goes back to 0 on failure and is 1 after the good start below; a failed
        // start that kept its count would show here.
        EXPECT_EQ(WinsockUsers[WinsockUserInSim], 0);
        net.Close(other);
        EXPECT_EQ(InSimStart(), 1);
        EXPECT_EQ(WinsockUsers[WinsockUserInSim], 1);
    }
}

// The network fails one chosen call of the start. No foreign socket is open here, so the count of
// open sockets must fall to 0, also when the call fails after another socket was opened.
TEST_F(InSimStartTest, OtherStartFailures)
{
    struct FailCase {
        FakeNetwork::Call call;
        const char *line;
    };
    const FailCase cases[] = {
        {FakeNetwork::Call::OpenTcp, "InSim - TCP : could not create socket"},
        {FakeNetwork::Call::Listen, "InSim - TCP : listen failed"},
        {FakeNetwork::Call::OpenUdp, "InSim - UDP : could not create socket"},
    };
    for (const FailCase &c : cases) {
        SCOPED_TRACE(c.line);
        InSimStop();
        ForgetLines();
        net.FailNext(c.call, NetError::NoBufs);
        EXPECT_EQ(InSimStart(), 0);
        EXPECT_EQ(LinesSaying(c.line), 1);
        EXPECT_EQ(net.OpenSocketCount(), 0);
        EXPECT_EQ(WinsockUsers[WinsockUserInSim], 0);
    }
    // A port text that is no port 1..65535 binds nothing.
    CopyString(InSimPortText, "0", InSimPortTextSize);
    // The last case left InSim stopped, so the 0 sockets below belong to this start alone.
    EXPECT_EQ(InSimStart(), 0);
    EXPECT_EQ(net.OpenSocketCount(), 0);
}

// InSimStart is called while InSim runs with a TCP and a UDP guest. It has to drop both and reset
// the shared state before it opens new sockets.
TEST_F(InSimStartTest, AStartRestartsCleanly)
{
    const FakeNetwork::Peer peer = TcpGuest({.name = "Old", .prefix = '!'});
    UdpGuest(UdpFrom(5000), {.name = "OldUdp"});
    // Set by hand to a value other than 0, so that the check below can see the restart clear it.
    InSimTimeStop = 1;
    ASSERT_EQ(InSimStart(), 1);
    EXPECT_TRUE(net.ClosedByUs(peer));
    EXPECT_EQ(GuestsIn(InSimFree), InSimGuestCount);
    // The listening socket and the UDP socket; the old guest's connection would make a third.
    EXPECT_EQ(net.OpenSocketCount(), 2);
    EXPECT_EQ(InSimTimeStop, 0);
    EXPECT_EQ(InSimPrefixesChanged, 0u);
    for (const InSimGuest &guest : InSimGuests) {
        EXPECT_EQ(guest.socket, NoNetSocket);
    }
    // The new sockets serve.
    TcpGuest({.name = "New"});
    EXPECT_NE(GuestNamed("New"), nullptr);

    InSimStop();
    EXPECT_EQ(net.OpenSocketCount(), 0);
    EXPECT_EQ(InSimActive(), 0);
    EXPECT_EQ(WinsockUsers[WinsockUserInSim], 0);
    InSimStop();  // harmless twice
    // Taken after the stop, so one more look at the network by the next Poll would change it.
    const int polls = net.counters.polls;
    Poll();  // and a stopped InSim does not look at the network
    EXPECT_EQ(net.counters.polls, polls);
}

TEST_F(InSimStartTest, TheStatusLine)
{
    struct StatusCase {
        int tcp;
        int udp;
        const char *line;
    };
    const StatusCase cases[] = {
        {0, 0, "InSim : port 29999"},
        {1, 0, "InSim : port 29999 - 1 TCP"},
        {0, 2, "InSim : port 29999 - 2 UDP"},
        {4, 4, "InSim : port 29999 - 4 UDP and 4 TCP"},
    };
    for (const StatusCase &c : cases) {
        SCOPED_TRACE(c.line);
        // A start on a running InSim drops the guests of the case before, so each case counts from
        // none.
        InSimStart();
        for (int k = 0; k < c.tcp; ++k) {
            TcpGuest();
        }
        for (int k = 0; k < c.udp; ++k) {
            // Each UDP guest needs a port of its own, 5000 to 5003 for four, since they all share
            // one address.
            UdpGuest(UdpFrom(static_cast<uint16_t>(5000 + k)));
        }
        // A connection still waiting for its init packet is not counted.
        Connect();
        ForgetLines();
        FormatInSimStatus();
        EXPECT_EQ(LinesSaying(c.line), 1);
    }
    InSimStop();
    ForgetLines();
    FormatInSimStatus();
    EXPECT_EQ(LinesSaying("InSim : not initialised"), 1);
}

// Two kinds of failure: first the poll as a whole, reported on the UDP line, then the listening
// socket alone, reported on the TCP line. Both stop InSim.
TEST_F(InSimStartTest, AFailedLookAtTheSocketsStopsInSim)
{
    net.FailNextPoll();
    Poll();
    EXPECT_EQ(LinesSaying("InSim - UDP : WSAEnumNetworkEvents failed"), 1);
    EXPECT_EQ(InSimActive(), 0);
    EXPECT_EQ(net.OpenSocketCount(), 0);

    ASSERT_EQ(InSimStart(), 1);
    TcpGuest({.name = "Bystander"});
    net.SetSocketFailed(InSimListenSocket, true);
    Poll();
    EXPECT_EQ(LinesSaying("InSim - TCP : WSAEnumNetworkEvents failed"), 1);
    EXPECT_EQ(InSimActive(), 0);
    // The bystander did nothing wrong, but its connection is closed with the rest.
    EXPECT_EQ(net.OpenSocketCount(), 0);
}

TEST_F(InSimStartTest, AFloodOfDatagramsIsReadAFramesShareAtATime)
{
    UdpGuest(UdpFrom(5000), {.name = "Flood"});
    const Bytes ping = Tiny(1, 3);
    // Ten more than one poll reads. Each ping gets one reply, so the replies count the datagrams
    // read: a full share first, then the 10 left over.
    for (int k = 0; k < InSimDatagramsPerPoll + 10; ++k) {
        net.SendDatagram({NetLoopbackIp, Port}, UdpFrom(5000), ping.data(), 4);
    }
    Poll();
    EXPECT_EQ(DatagramsTo(UdpFrom(5000)).size(), static_cast<size_t>(InSimDatagramsPerPoll));
    Poll();
    EXPECT_EQ(DatagramsTo(UdpFrom(5000)).size(), 10u);

    // Longer than any packet: refused whole.
    const Bytes big(300, 8);
    SendUdp(UdpFrom(5000), big);
    EXPECT_EQ(LinesSaying("InSim : received a packet with invalid size"), 1);
    EXPECT_TRUE(DatagramsTo(UdpFrom(5000)).empty());
}

// What the test handler does to InSim.
enum class HandlerAction { Stop, Restart, CloseOther };
// A handler gets no argument for the test's wishes, so the action and the call count are passed
// through these globals.
HandlerAction StartTestAction = HandlerAction::Stop;
int StartTestHandled = 0;

// Runs inside the poll, so the guest whose packet is being handled can lose its slot or socket
// before the handler returns.
void StopInSimHandler(InSimGuest *, const uint8_t *, int)
{
    ++StartTestHandled;
    switch (StartTestAction) {
    case HandlerAction::Stop:
        InSimStop();
        break;
    case HandlerAction::Restart:
        InSimStart();
        break;
    case HandlerAction::CloseOther:
        // This includes the guest that sent the order, while InSim itself keeps running.
        for (InSimGuest &guest : InSimGuests) {
            if (guest.state != InSimFree) {
                InSimCloseGuest(&guest);
            }
        }
        break;
    }
}

TEST_F(InSimStartTest, AHandlerThatStopsInSimEndsThePollCleanly)
{
    SetInSimHandler(IS_SCH, StopInSimHandler);
    const Bytes order = {8, 6, 0, 0, 0, 0, 0, 0};
    for (const HandlerAction action : {HandlerAction::Stop, HandlerAction::Restart, HandlerAction::CloseOther}) {
        SCOPED_TRACE(static_cast<int>(action));
        InSimStart();
        StartTestAction = action;
        StartTestHandled = 0;
        // A TCP guest whose segment holds more after the order, and a UDP
        // guest's datagrams waiting behind another one's order.
        const FakeNetwork::Peer tcp = TcpGuest({.name = "Orderer"});
        UdpGuest(UdpFrom(5000), {.name = "Udp"});
        const FakeNetwork::Peer other = TcpGuest({.name = "Other"});
        // 8 + 4 + 8 = 20 bytes in one segment: order, ping, order. After the first order the guest
        // is gone, so the ping gets no reply and the second order is not handled.
        net.PeerSend(tcp, Join({order, Tiny(1, 3), order}).data(), 20);
        net.PeerSend(other, Tiny(2, 3).data(), 4);
        Poll();
        EXPECT_EQ(StartTestHandled, 1);
        EXPECT_TRUE(Received(tcp).empty());
        EXPECT_TRUE(Received(other).empty());
        EXPECT_TRUE(net.ClosedByUs(tcp));
        EXPECT_TRUE(net.ClosedByUs(other));
        // Orderer joined first and had slot 0; the 12 bytes behind its order must not stay there
        // for the next guest.
        EXPECT_EQ(InSimGuests[0].receiveCount, 0u);

        StartTestHandled = 0;
        // Needed after Stop; after the other two actions it restarts a running InSim.
        InSimStart();
        UdpGuest(UdpFrom(5001), {.name = "UdpOrderer"});
        const Bytes ping = Tiny(3, 3);
        net.SendDatagram({NetLoopbackIp, Port}, UdpFrom(5001), order.data(), 8);
        net.SendDatagram({NetLoopbackIp, Port}, UdpFrom(5001), ping.data(), 4);
        Poll();
        EXPECT_EQ(StartTestHandled, 1);
        if (action == HandlerAction::CloseOther) {
            // InSim still runs: the ping comes into a free slot as a stranger's.
            EXPECT_EQ(LinesSaying("InSim : packet received before ISI packet"), 1);
        } else {
            // The rest waits for the next frame of the running InSim.
            Poll();
        }
        EXPECT_TRUE(DatagramsTo(UdpFrom(5001)).empty());
        // Drops this pass's lines, so that the count of 1 in the CloseOther pass is its own.
        ForgetLines();
    }
    SetInSimHandler(IS_SCH, nullptr);
}

}  // namespace
}  // namespace insim_test
