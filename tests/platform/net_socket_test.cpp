/*
 * Exercises the socket service with real TCP and UDP sockets on the loopback interface, from
 * opening and binding to resets, full buffers and refused ports. Calls go through NetSockets(),
 * and addresses are read back after binding since the system picks the ports. TcpPair sets up a
 * connected pair for the stream tests; PollUntil and ReceiveBytes put a one-second limit on
 * waiting for non-blocking sockets. The last test swaps the global service for a stub and must
 * restore it, because the other tests share it.
 */
#include "platform/net_socket.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

// The real socket service over 127.0.0.1. Every socket is bound to port 0.

namespace {

// Port 0 lets the system choose a free port, so tests do not collide over a fixed number.
// BoundAddress then tells which one it was.
constexpr NetAddress AnyLoopbackPort{NetLoopbackIp, 0};

NetAddress BoundAddress(NetSocket socket)
{
    NetAddress address;
    EXPECT_TRUE(NetSockets().LocalAddress(socket, &address));
    return address;
}

// A loopback port that was free a moment ago and nobody listens on now.
NetAddress UnusedPort(NetSocket (NetSocketService::*open)(NetError *))
{
    NetError error;
    // The member pointer selects TCP or UDP, because the two have separate port spaces: a port
    // free for one says nothing about the other.
    const NetSocket gone = (NetSockets().*open)(&error);
    EXPECT_TRUE(NetSockets().Bind(gone, AnyLoopbackPort, false, &error));
    const NetAddress address = BoundAddress(gone);
    NetSockets().Close(gone);
    return address;
}

// Polls one socket until the predicate holds, for at most a second.
template <typename Ready>
NetPollEntry PollUntil(NetSocket socket, Ready ready)
{
    NetPollEntry entry;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    // Polls at least once. On a timeout the last entry is returned as it is, so callers still have
    // to check the flag they waited for.
    do {
        entry.socket = socket;
        NetSockets().Poll(&entry, 1);
        if (ready(entry)) {
            break;
        }
    } while (std::chrono::steady_clock::now() < end);
    return entry;
}

// Receives until `count` bytes came or a second passed.
std::vector<unsigned char> ReceiveBytes(NetSocket socket, int count)
{
    std::vector<unsigned char> bytes;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    unsigned char buffer[4096];
    while (static_cast<int>(bytes.size()) < count && std::chrono::steady_clock::now() < end) {
        // Never asks for more than is still missing, so later data or the end of the stream stays
        // for the caller. For a count of 5000 the first request is 4096 bytes and, if that is
        // filled, the next is 904.
        const int want = std::min<int>(count - static_cast<int>(bytes.size()), sizeof(buffer));
        const NetIoResult got = NetSockets().Receive(socket, buffer, want);
        if (got.error == NetError::None) {
            // Zero bytes without an error means the peer has closed, so nothing more can come. An
            // error such as WouldBlock just leads to another try until the deadline. The result
            // may therefore be shorter than asked.
            if (got.bytes == 0) {
                break;
            }
            bytes.insert(bytes.end(), buffer, buffer + got.bytes);
        }
    }
    return bytes;
}

// A listener, a client connected to it and the accepted end.
struct TcpPair {
    // The members start as NoNetSocket so that the destructor also works after an Open that
    // stopped halfway. A test that closes one of them itself must set it back to NoNetSocket, or
    // the destructor would close that number a second time.
    NetSocket listener = NoNetSocket;
    NetSocket client = NoNetSocket;
    NetSocket server = NoNetSocket;
    NetAddress listenAddress;

    // A separate void method because the ASSERT macros return from the function they are in and
    // cannot be used in a constructor. They end only this method, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    void Open()
    {
        NetSocketService &net = NetSockets();
        NetError error = NetError::Unknown;
        listener = net.OpenTcp(&error);
        ASSERT_NE(listener, NoNetSocket);
        ASSERT_TRUE(net.Bind(listener, AnyLoopbackPort, true, &error));
        ASSERT_TRUE(net.Listen(listener, 5, &error));
        listenAddress = BoundAddress(listener);
        ASSERT_NE(listenAddress.port, 0);
        client = net.OpenTcp(&error);
        // This can succeed before Accept is called, since the system completes the handshake for
        // connections waiting in the listen queue.
        ASSERT_TRUE(net.ConnectTcp(client, listenAddress, 1000, &error));
        EXPECT_EQ(error, NetError::None);
        // Accept does not wait, so the connection has to be reported first. A listener signals it
        // through acceptable, not readable.
        const NetPollEntry ready = PollUntil(listener, [](const NetPollEntry &e) { return e.acceptable != 0; });
        ASSERT_TRUE(ready.acceptable);
        EXPECT_FALSE(ready.readable);
        NetAddress peer;
        server = net.Accept(listener, &peer, &error);
        ASSERT_NE(server, NoNetSocket);
        EXPECT_EQ(peer, BoundAddress(client));
    }

    ~TcpPair()
    {
        NetSockets().Close(client);
        NetSockets().Close(server);
        NetSockets().Close(listener);
    }
};

// Asks the system directly instead of the service, so the result does not depend on the code under
// test. If the call fails the value stays 0, which reads as an option that is off.
int IntOption(NetSocket socket, int level, int name)
{
    int value = 0;
    socklen_t length = sizeof(value);
    getsockopt(socket, level, name, &value, &length);
    return value;
}

TEST(NetSocketTest, AcceptedConnectionCarriesBytesBothWaysWithoutDelay)
{
    TcpPair pair;
    ASSERT_NO_FATAL_FAILURE(pair.Open());
    NetSocketService &net = NetSockets();
    // No Nagle delay on either end, the accepted one included.
    EXPECT_EQ(IntOption(pair.client, IPPROTO_TCP, TCP_NODELAY), 1);
    EXPECT_EQ(IntOption(pair.server, IPPROTO_TCP, TCP_NODELAY), 1);

    unsigned char nothing[8];
    // Nothing has been sent yet: an idle connection must answer WouldBlock, which differs from the
    // zero bytes without error that mean a closed peer.
    EXPECT_EQ(net.Receive(pair.server, nothing, sizeof(nothing)).error, NetError::WouldBlock);
    NetError error = NetError::None;
    // The only waiting connection was taken by Open, so a second Accept finds none. The peer
    // address may be null.
    EXPECT_EQ(net.Accept(pair.listener, nullptr, &error), NoNetSocket);
    EXPECT_EQ(error, NetError::WouldBlock);

    const unsigned char hello[] = {5, 'h', 'e', 'l', 'l', 'o'};
    const NetIoResult sent = net.Send(pair.client, hello, sizeof(hello));
    EXPECT_EQ(sent.bytes, static_cast<int>(sizeof(hello)));
    EXPECT_EQ(sent.error, NetError::None);
    EXPECT_TRUE(PollUntil(pair.server, [](const NetPollEntry &e) { return e.readable != 0; }).readable);
    EXPECT_EQ(ReceiveBytes(pair.server, sizeof(hello)), std::vector<unsigned char>(hello, hello + sizeof(hello)));

    const unsigned char reply[] = {2, 'o', 'k'};
    EXPECT_EQ(net.Send(pair.server, reply, sizeof(reply)).bytes, 3);
    EXPECT_EQ(ReceiveBytes(pair.client, 3), std::vector<unsigned char>(reply, reply + 3));
}

// The peer goes away after sending: the data still queued is read first, then
// an orderly close reads as 0 bytes and a reset as a closed socket.
TEST(NetSocketTest, PeerGoingAwayIsSeenAfterItsLastData)
{
    struct Case {
        const char *name;
        bool reset;
    };
    for (const Case &c : {Case{"orderly close", false}, Case{"reset", true}}) {
        SCOPED_TRACE(c.name);
        TcpPair pair;
        ASSERT_NO_FATAL_FAILURE(pair.Open());
        NetSocketService &net = NetSockets();
        const unsigned char last[] = {3, 'b', 'y', 'e'};
        ASSERT_EQ(net.Send(pair.client, last, sizeof(last)).bytes, 4);
        if (c.reset) {
            // Unread data on the peer's side makes its close a reset.
            const linger abort{1, 0};
            // Linger switched on with a time of zero makes the close below send a reset instead of
            // the orderly ending.
            setsockopt(pair.client, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
            // Waits until the data has reached the server before the client is closed, because a
            // reset could otherwise discard what was still on its way.
            const NetPollEntry ready = PollUntil(pair.server, [](const NetPollEntry &e) { return e.readable != 0; });
            ASSERT_TRUE(ready.readable);
            net.Close(pair.client);
            pair.client = NoNetSocket;
            const NetPollEntry closed = PollUntil(pair.server, [](const NetPollEntry &e) { return e.closed != 0; });
            EXPECT_TRUE(closed.closed);
            // A reset counts as closed with a reason, not as failed; failed is what a bad
            // descriptor gives in a later test.
            EXPECT_EQ(closed.error, NetError::ConnReset);
            EXPECT_FALSE(closed.failed);
            // The poll took the error; the data that came before the reset
            // is still there to read, then the end.
            EXPECT_EQ(ReceiveBytes(pair.server, 4), std::vector<unsigned char>(last, last + 4));
            unsigned char buffer[16];
            const NetIoResult got = net.Receive(pair.server, buffer, sizeof(buffer));
            EXPECT_EQ(got.error, NetError::None);
            EXPECT_EQ(got.bytes, 0);
            // Sending still reports ConnReset although the poll has already consumed the pending
            // socket error.
            EXPECT_EQ(net.Send(pair.server, last, sizeof(last)).error, NetError::ConnReset);
        } else {
            net.Close(pair.client);
            pair.client = NoNetSocket;
            const NetPollEntry ready = PollUntil(pair.server, [](const NetPollEntry &e) { return e.readable != 0; });
            EXPECT_TRUE(ready.readable);
            // An orderly close is not flagged by the poll. The reader learns of it only from the
            // zero-byte read after the last data.
            EXPECT_FALSE(ready.closed);
            EXPECT_EQ(ReceiveBytes(pair.server, 4), std::vector<unsigned char>(last, last + 4));
            unsigned char buffer[16];
            const NetIoResult end = net.Receive(pair.server, buffer, sizeof(buffer));
            EXPECT_EQ(end.bytes, 0);
            EXPECT_EQ(end.error, NetError::None);
            // Writing into the closed connection is an error, never a signal.
            NetIoResult sent;
            // The first sends may succeed, as the system learns that the peer is gone only when
            // its reset comes back. Hence up to 100 tries until the error shows.
            for (int i = 0; i < 100 && sent.error == NetError::None; ++i) {
                sent = net.Send(pair.server, last, sizeof(last));
            }
            EXPECT_EQ(sent.error, NetError::ConnReset);
        }
    }
}

TEST(NetSocketTest, SendIntoAFullPeerMovesPartThenWouldBlock)
{
    TcpPair pair;
    ASSERT_NO_FATAL_FAILURE(pair.Open());
    NetSocketService &net = NetSockets();
    // A send buffer far smaller than the 50000-byte chunk makes it likely that a send takes only
    // part of it. The client reads nothing until the loop is over, so the connection must fill up.
    ASSERT_TRUE(net.SetSendBuffer(pair.server, 12288));
    std::vector<unsigned char> chunk(50000, 0x5a);
    bool sawPartial = false;
    NetIoResult sent;
    long total = 0;
    for (int i = 0; i < 10000; ++i) {
        sent = net.Send(pair.server, chunk.data(), static_cast<int>(chunk.size()));
        if (sent.error != NetError::None) {
            break;
        }
        // A send without an error has to move at least one byte; taking none is reported as
        // WouldBlock.
        ASSERT_GT(sent.bytes, 0);
        sawPartial = sawPartial || sent.bytes < static_cast<int>(chunk.size());
        total += sent.bytes;
    }
    EXPECT_TRUE(sawPartial);
    EXPECT_EQ(sent.error, NetError::WouldBlock);
    // With WouldBlock the byte count is zero, so the total holds exactly what the system accepted.
    EXPECT_EQ(sent.bytes, 0);
    // Everything that was taken arrives.
    EXPECT_EQ(static_cast<long>(ReceiveBytes(pair.client, static_cast<int>(total)).size()), total);
}

TEST(NetSocketTest, LongDatagramIsCutAndFlagged)
{
    NetSocketService &net = NetSockets();
    NetError error;
    const NetSocket receiver = net.OpenUdp(&error);
    const NetSocket sender = net.OpenUdp(&error);
    ASSERT_TRUE(net.Bind(receiver, AnyLoopbackPort, false, &error));
    ASSERT_TRUE(net.Bind(sender, AnyLoopbackPort, false, &error));
    const NetAddress to = BoundAddress(receiver);

    std::vector<unsigned char> bytes(300);
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<unsigned char>(i);
    }
    // The long datagram goes first. Its last 44 bytes must be dropped with it, or the second read
    // would return them instead of the 68-byte datagram.
    for (const int size : {300, 68}) {
        SCOPED_TRACE(size);
        ASSERT_EQ(net.SendTo(sender, to, bytes.data(), size).bytes, size);
        ASSERT_TRUE(PollUntil(receiver, [](const NetPollEntry &e) { return e.readable != 0; }).readable);
        unsigned char buffer[256];
        NetAddress from;
        // Starts as the opposite of the expected value, so ReceiveFrom has to write the flag in
        // both cases: false becomes true for 300, true becomes false for 68.
        bool truncated = size <= 256;
        const NetIoResult got = net.ReceiveFrom(receiver, buffer, sizeof(buffer), &from, &truncated);
        EXPECT_EQ(got.error, NetError::None);
        EXPECT_EQ(got.bytes, std::min(size, 256));
        EXPECT_EQ(truncated, size > 256);
        EXPECT_EQ(from, BoundAddress(sender));
        EXPECT_EQ(std::memcmp(buffer, bytes.data(), got.bytes), 0);
    }
    unsigned char buffer[256];
    bool truncated = false;
    // Both datagrams are consumed and nothing is left over. The sender address may be null.
    EXPECT_EQ(net.ReceiveFrom(receiver, buffer, sizeof(buffer), nullptr, &truncated).error, NetError::WouldBlock);
    net.Close(receiver);
    net.Close(sender);
}

// The peer's machine refuses datagrams to a port nobody listens on; on a
// connected socket that surfaces in the next call, which must not fail.
TEST(NetSocketTest, RefusalOnConnectedDatagramSocketIsNoError)
{
    NetSocketService &net = NetSockets();
    NetError error;
    // Opened as UDP, since a free TCP port could still have a UDP socket on it.
    const NetAddress closedPort = UnusedPort(&NetSocketService::OpenUdp);

    const NetSocket socket = net.OpenUdp(&error);
    ASSERT_TRUE(net.ConnectUdp(socket, closedPort, &error));
    const unsigned char empty[1] = {0};
    unsigned char buffer[256];
    bool truncated = false;
    // Each send provokes a new refusal, and a different call follows it each time: poll, then
    // Receive, then ReceiveFrom, with sends in between. Repeating the round shows that no error is
    // left behind.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const NetIoResult sent = net.Send(socket, empty, 1);
        EXPECT_EQ(sent.bytes, 1);
        EXPECT_EQ(sent.error, NetError::None);
        // The refusal comes back at once on loopback; each call meets it.
        NetPollEntry entry{socket};
        EXPECT_TRUE(net.Poll(&entry, 1));
        EXPECT_FALSE(entry.closed);
        EXPECT_FALSE(entry.failed);
        EXPECT_EQ(net.Send(socket, empty, 1).error, NetError::None);
        // A pending refusal has to look like an empty queue to the reader.
        EXPECT_EQ(net.Receive(socket, buffer, sizeof(buffer)).error, NetError::WouldBlock);
        EXPECT_EQ(net.Send(socket, empty, 1).error, NetError::None);
        EXPECT_EQ(net.ReceiveFrom(socket, buffer, sizeof(buffer), nullptr, &truncated).error, NetError::WouldBlock);
    }
    net.Close(socket);
}

TEST(NetSocketTest, DatagramPortIsNeverSharedButListenerPortIsFreeAtOnce)
{
    NetSocketService &net = NetSockets();
    NetError error;
    const NetSocket first = net.OpenUdp(&error);
    ASSERT_TRUE(net.Bind(first, AnyLoopbackPort, false, &error));
    const NetSocket second = net.OpenUdp(&error);
    // Without the reuse flag, a second datagram socket must not get a port that is in use, or the
    // two would compete for its traffic.
    EXPECT_FALSE(net.Bind(second, BoundAddress(first), false, &error));
    EXPECT_NE(error, NetError::None);
    net.Close(first);
    net.Close(second);

    // The listener's end closes first, so its port keeps a connection in
    // TIME_WAIT.
    NetAddress port;
    {
        TcpPair pair;
        ASSERT_NO_FATAL_FAILURE(pair.Open());
        port = pair.listenAddress;
        // The side that closes first is the one that later holds TIME_WAIT. Closing the accepted
        // end before the client puts that state on the listener's port.
        net.Close(pair.server);
        pair.server = NoNetSocket;
        unsigned char buffer[8];
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        // Starts with a byte count of 1 so that the loop runs at least once.
        NetIoResult got{1, NetError::None};
        // Only zero bytes together with no error is the end of the stream. WouldBlock also carries
        // zero bytes, so the error has to be checked as well.
        while ((got.bytes != 0 || got.error != NetError::None) && std::chrono::steady_clock::now() < end) {
            got = net.Receive(pair.client, buffer, sizeof(buffer));
        }
        ASSERT_EQ(got.bytes, 0);
    }
    const NetSocket plain = net.OpenTcp(&error);
    // Shows that the port really is held back: if this bind succeeded, the success of the next
    // one, with the reuse flag, would prove nothing.
    EXPECT_FALSE(net.Bind(plain, port, false, &error)) << "no connection left in TIME_WAIT";
    net.Close(plain);
    const NetSocket again = net.OpenTcp(&error);
    EXPECT_TRUE(net.Bind(again, port, true, &error));
    EXPECT_TRUE(net.Listen(again, 5, &error));
    net.Close(again);
}

TEST(NetSocketTest, PollMarksAClosedDescriptorFailed)
{
    NetSocketService &net = NetSockets();
    NetError error;
    const NetSocket open = net.OpenUdp(&error);
    const NetSocket closed = net.OpenUdp(&error);
    // Both sockets are opened before this close, because the system hands out the lowest free
    // descriptor and a later open could get this number again.
    net.Close(closed);
    NetPollEntry entries[2] = {{open}, {closed}};
    // One bad entry must not spoil the call: the poll succeeds and the idle socket beside it keeps
    // clear flags.
    EXPECT_TRUE(net.Poll(entries, 2));
    EXPECT_FALSE(entries[0].failed);
    EXPECT_FALSE(entries[0].readable);
    EXPECT_TRUE(entries[1].failed);
    EXPECT_NE(entries[1].error, NetError::None);
    net.Close(open);
}

TEST(NetSocketTest, ConnectToAClosedPortFailsWithoutWaitingTheLimit)
{
    NetSocketService &net = NetSockets();
    NetError error;
    const NetAddress closedPort = UnusedPort(&NetSocketService::OpenTcp);

    const NetSocket socket = net.OpenTcp(&error);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(net.ConnectTcp(socket, closedPort, NetConnectTimeoutMs, &error));
    // Loopback refuses a closed port at once, so the call has to return on the refusal. The error
    // must not be TimedOut, which would mean the refusal had been missed.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_NE(error, NetError::None);
    EXPECT_NE(error, NetError::TimedOut);
    net.Close(socket);
}

TEST(NetSocketTest, DottedAddressesAndNames)
{
    struct Case {
        const char *text;
        bool valid;
        uint32_t ip;
    };
    const Case cases[] = {
        {"127.0.0.1", true, NetLoopbackIp},  {"255.255.255.255", true, 0xffffffffu},
        {"0.0.0.0", true, 0},                {"10.1.2.3", true, 0x0a010203u},
        {"256.0.0.1", false, 0},             {"1.2.3", false, 0},
        {"1.2.3.4 ", false, 0},              {"", false, 0},
        {"host.example", false, 0},          {"0000000001.2.3.4", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t ip = 12345;
        EXPECT_EQ(ParseDottedIp(c.text, &ip), c.valid);
        if (c.valid) {
            EXPECT_EQ(ip, c.ip);
            char text[16];
            FormatDottedIp(ip, text);
            EXPECT_STREQ(text, c.text);
        }
    }
    uint32_t ip = 0;
    EXPECT_TRUE(NetSockets().Resolve("127.0.0.1", &ip));
    EXPECT_EQ(ip, NetLoopbackIp);
    ip = 0;
    EXPECT_TRUE(NetSockets().Resolve("localhost", &ip));
    // Only the first part is compared, as the whole 127 network is loopback and the name may map
    // to any address in it.
    EXPECT_EQ(ip >> 24, 127u);
}

TEST(NetSocketTest, InstalledServiceStandsInUntilCleared)
{
    // Taken before the swap, so the end of the test can check that the very same object is back.
    NetSocketService &real = NetSockets();
    struct NoNetwork : NetSocketService {
        NetSocket OpenTcp(NetError *) override { return NoNetSocket; }
        NetSocket OpenUdp(NetError *) override { return NoNetSocket; }
        void Close(NetSocket) override {}
        bool Bind(NetSocket, NetAddress, bool, NetError *) override { return false; }
        bool LocalAddress(NetSocket, NetAddress *) override { return false; }
        bool Listen(NetSocket, int, NetError *) override { return false; }
        NetSocket Accept(NetSocket, NetAddress *, NetError *) override { return NoNetSocket; }
        bool SetNoDelay(NetSocket) override { return false; }
        bool SetSendBuffer(NetSocket, int) override { return false; }
        bool ConnectUdp(NetSocket, NetAddress, NetError *) override { return false; }
        bool ConnectTcp(NetSocket, NetAddress, int, NetError *) override { return false; }
        NetIoResult Send(NetSocket, const void *, int) override { return {}; }
        NetIoResult Receive(NetSocket, void *, int) override { return {}; }
        NetIoResult SendTo(NetSocket, NetAddress, const void *, int) override { return {}; }
        NetIoResult ReceiveFrom(NetSocket, void *, int, NetAddress *, bool *) override { return {}; }
        bool Poll(NetPollEntry *, int) override { return false; }
        bool Resolve(const char *, uint32_t *) override { return false; }
    } none;
    SetNetSocketService(&none);
    EXPECT_EQ(&NetSockets(), &none);
    // The service is held by address and the stub lives on this test's stack, so it must be
    // removed before the test returns. Null brings back the real service.
    SetNetSocketService(nullptr);
    EXPECT_EQ(&NetSockets(), &real);
}

}  // namespace
