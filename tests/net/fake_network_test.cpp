/*
 * Checks a scripted socket service from both ends: a test plays the far side (connecting, sending,
 * closing, resetting, losing datagrams) and then asserts what our sockets report for it. The
 * fixture holds one such service, and building it also installs it behind NetSockets(), so calls
 * through either reach the same sockets. TCP tests mostly start from a listener and an accepted
 * pair, UDP tests from a bound socket whose datagrams are fed or drained by address. A script has
 * to be set before the call it shapes. An idle accept or receive reports WouldBlock instead of
 * waiting, and a delayed datagram moves when the test advances a step.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/net/fake_network.h"

namespace {

// GoogleTest builds a new fixture for each test, so sockets, scripts and counters start afresh and
// the exact counts asserted below hold whatever the test order.
class FakeNetworkTest : public ::testing::Test {
protected:
    FakeNetwork net;

    // Our TCP listener on a fresh port.
    NetSocket OpenListener(uint16_t *port) {
        // Goes through the installed service instead of `net`, so the helper works only while
        // `net` is the one installed.
        NetSocketService &s = NetSockets();
        const NetSocket listener = s.OpenTcp(nullptr);
        // Port 0 lets the service choose a free port, which is why the address has to be read back
        // after the bind.
        EXPECT_TRUE(s.Bind(listener, {0, 0}, true, nullptr));
        EXPECT_TRUE(s.Listen(listener, 5, nullptr));
        NetAddress local;
        EXPECT_TRUE(s.LocalAddress(listener, &local));
        *port = local.port;
        return listener;
    }

    // A peer connected to a listener of ours, and our accepted socket.
    FakeNetwork::Peer AcceptedPeer(NetSocket *ours) {
        uint16_t port = 0;
        OpenListener(&port);
        // The peer has to connect before the Accept below: with an empty queue Accept returns
        // NoNetSocket at once. The listener's handle was not kept, so it is found again by its
        // port; it stays open until the test ends.
        const FakeNetwork::Peer peer = net.ConnectPeer(port);
        *ours = NetSockets().Accept(net.ListenerOnPort(port), nullptr, nullptr);
        return peer;
    }

    // Our UDP socket on a fresh port of 127.0.0.1.
    NetSocket OpenUdpSocket(NetAddress *local) {
        const NetSocket socket = net.OpenUdp(nullptr);
        EXPECT_TRUE(net.Bind(socket, {NetLoopbackIp, 0}, false, nullptr));
        EXPECT_TRUE(net.LocalAddress(socket, local));
        return socket;
    }

    // Drops Poll's own result: the flags and the error wanted here are in the returned entry,
    // which starts out fresh on each call.
    NetPollEntry PollOne(NetSocket socket) {
        NetPollEntry entry;
        entry.socket = socket;
        net.Poll(&entry, 1);
        return entry;
    }

    // The sizes of our receives until nothing is left.
    std::vector<int> ReceiveSizes(NetSocket socket, int capacity) {
        std::vector<int> sizes;
        // `capacity` is passed straight to Receive, so callers must keep it within these 256
        // bytes.
        uint8_t buffer[256];
        for (;;) {
            const NetIoResult r = net.Receive(socket, buffer, capacity);
            // Stops both on an error, such as WouldBlock on a drained socket, and on 0 bytes, the
            // end of a closed stream. The error is dropped here, so a test that cares which one it
            // was must call Receive itself.
            if (r.error != NetError::None || r.bytes == 0) {
                return sizes;
            }
            sizes.push_back(r.bytes);
        }
    }
};

// Bytes counting up from `first`, wrapping at 256: with n = 300, the byte at index 256 is 0 again.
// A lost, repeated or swapped piece therefore shows when the result is compared.
std::vector<uint8_t> FakeNetworkCount(int n, uint8_t first = 0) {
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) {
        bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(first + i);
    }
    return bytes;
}

TEST_F(FakeNetworkTest, IsTheServiceInUseWhileItLives) {
    EXPECT_EQ(&NetSockets(), &net);
    {
        FakeNetwork inner;
        EXPECT_EQ(&NetSockets(), &inner);
    }
    // Gone, it put the real service back.
    EXPECT_NE(&NetSockets(), &net);
    // The inner network restored the real service on its way out, not the outer `net`, so `net` is
    // installed again before the fixture is torn down.
    SetNetSocketService(&net);
}

TEST_F(FakeNetworkTest, AcceptsScriptedPeersInOrderWithTheirAddresses) {
    uint16_t port = 0;
    const NetSocket listener = OpenListener(&port);
    EXPECT_GE(port, 40000);
    // Connecting to a port without a listener gives NoPeer and queues nothing.
    EXPECT_EQ(net.ConnectPeer(port + 1), FakeNetwork::NoPeer);  // no listener there

    EXPECT_EQ(PollOne(listener).acceptable, 0);
    const FakeNetwork::Peer a = net.ConnectPeer(port, {NetLoopbackIp, 5000});
    // Without an address of its own the peer is given one; the checks further down want a port
    // that is neither 0 nor the listener's.
    const FakeNetwork::Peer b = net.ConnectPeer(port);
    EXPECT_EQ(PollOne(listener).acceptable, 1);

    NetAddress from;
    const NetSocket first = net.Accept(listener, &from, nullptr);
    // The queue is first in, first out: `a` connected first, so its socket is the first accepted.
    EXPECT_EQ(first, net.SocketOf(a));
    EXPECT_EQ(from, (NetAddress{NetLoopbackIp, 5000}));
    EXPECT_EQ(net.Accept(listener, &from, nullptr), net.SocketOf(b));
    EXPECT_NE(from.port, 0);
    EXPECT_NE(from.port, port);
    NetError error = NetError::None;
    EXPECT_EQ(net.Accept(listener, &from, &error), NoNetSocket);
    EXPECT_EQ(error, NetError::WouldBlock);
    EXPECT_EQ(PollOne(listener).acceptable, 0);
    EXPECT_TRUE(net.StateOf(first).noDelay);
    // Three accepts were tried, but the one that found the queue empty is not counted.
    EXPECT_EQ(net.counters.accepts, 2);

    net.Close(first);
    EXPECT_TRUE(net.ClosedByUs(a));
    EXPECT_FALSE(net.ClosedByUs(b));
    // A closed handle stays usable as an argument: polling it marks the entry failed, and
    // receiving on it gives NotSock.
    EXPECT_EQ(PollOne(first).failed, 1);
    EXPECT_EQ(net.Receive(first, &from, 1).error, NetError::NotSock);
}

TEST_F(FakeNetworkTest, ABoundPortIsTakenUntilClosed) {
    uint16_t port = 0;
    const NetSocket listener = OpenListener(&port);
    const NetSocket second = net.OpenTcp(nullptr);
    NetError error = NetError::None;
    EXPECT_FALSE(net.Bind(second, {0, port}, true, &error));
    EXPECT_EQ(error, NetError::Unknown);
    const NetSocket udp = net.OpenUdp(nullptr);
    // TCP and UDP ports are kept apart, so this bind succeeds while the TCP listener holds the
    // same number.
    EXPECT_TRUE(net.Bind(udp, {0, port}, false, nullptr));  // another kind
    net.Close(listener);
    EXPECT_TRUE(net.Bind(second, {0, port}, true, nullptr));
    // The listener is closed, which leaves `second` and `udp`.
    EXPECT_EQ(net.OpenSocketCount(), 2);
}

// Our receives cut the peer's stream where the test says: at most the
// buffer, at most a limit, never across a cut point.
TEST_F(FakeNetworkTest, ReceivesAreCutAsScripted) {
    // `limit` 0 means no limit, and `cuts` are offsets from the start of the stream, not piece
    // lengths. With cuts 3 and 10 under a limit of 5, the reads end at 3 (cut), 8 (limit), 10
    // (cut), 15 and 20, which gives sizes 3, 5, 2, 5, 5.
    struct Case {
        const char *name;
        int capacity;
        int limit;
        std::vector<int> cuts;
        std::vector<int> sizes;
    };
    const Case cases[] = {
        {"whole", 256, 0, {}, {20}},
        {"buffer", 8, 0, {}, {8, 8, 4}},
        {"limit", 256, 6, {}, {6, 6, 6, 2}},
        {"cuts", 256, 0, {3, 10}, {3, 7, 10}},
        {"cuts under a limit", 256, 5, {3, 10}, {3, 5, 2, 5, 5}},
        {"cut at the end and past it", 256, 0, {20, 25}, {20}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NetSocket ours = NoNetSocket;
        const FakeNetwork::Peer peer = AcceptedPeer(&ours);
        net.SetReceiveLimit(peer, c.limit);
        for (const int cut : c.cuts) {
            // One call per offset: later calls add to the cuts already set instead of replacing
            // them.
            net.CutReceives(peer, {cut});
        }
        const std::vector<uint8_t> sent = FakeNetworkCount(20);
        // Sent in two halves on purpose: the "whole" case still reads 20 bytes at once, so the
        // edge between two peer sends is not a cut by itself.
        net.PeerSend(peer, sent.data(), 10);
        net.PeerSend(peer, sent.data() + 10, 10);
        std::vector<uint8_t> got(20);
        int at = 0;
        std::vector<int> sizes;
        for (;;) {
            // Asks for one byte more than is still due, so that the last call, at 20, has a
            // capacity of 1 and not 0. It then ends the loop with WouldBlock because the stream is
            // empty.
            const NetIoResult r = net.Receive(ours, got.data() + at, std::min(c.capacity, 20 - at + 1));
            if (r.error != NetError::None) {
                EXPECT_EQ(r.error, NetError::WouldBlock);
                break;
            }
            sizes.push_back(r.bytes);
            at += r.bytes;
        }
        EXPECT_EQ(sizes, c.sizes);
        EXPECT_EQ(got, sent);
    }
}

TEST_F(FakeNetworkTest, APeerWindowGivesAPartialSendThenWouldBlockThenResumes) {
    NetSocket ours = NoNetSocket;
    const FakeNetwork::Peer peer = AcceptedPeer(&ours);
    const std::vector<uint8_t> bytes = FakeNetworkCount(30);

    EXPECT_EQ(net.Send(ours, bytes.data(), 4).bytes, 4);
    net.PeerStopReading(peer);
    NetIoResult r = net.Send(ours, bytes.data() + 4, 6);
    EXPECT_EQ(r.bytes, 0);
    EXPECT_EQ(r.error, NetError::WouldBlock);

    // Opens the window for 5 bytes only: of the 6 offered, 5 go out without an error, and the next
    // send finds it full again.
    net.PeerResumeReading(peer, 5);
    r = net.Send(ours, bytes.data() + 4, 6);
    EXPECT_EQ(r.bytes, 5);
    EXPECT_EQ(r.error, NetError::None);
    EXPECT_EQ(net.Send(ours, bytes.data() + 9, 1).error, NetError::WouldBlock);

    // Without a count the window is unlimited again. The pieces 4 + 5 + 21 make up all 30 bytes,
    // so a blocked send must have left nothing behind at the peer.
    net.PeerResumeReading(peer);
    EXPECT_EQ(net.Send(ours, bytes.data() + 9, 21).bytes, 21);
    EXPECT_EQ(net.PeerReceived(peer), bytes);
    // Taking empties the peer's buffer, while PeerReceived above only looks at it.
    EXPECT_EQ(net.TakePeerReceived(peer), bytes);
    EXPECT_TRUE(net.PeerReceived(peer).empty());
    // Unlike accepts, the sends that would block are counted too: three that moved bytes and two
    // that did not.
    EXPECT_EQ(net.counters.sends, 5);
}

TEST_F(FakeNetworkTest, AnOrderlyCloseIsReadAfterTheDataLeft) {
    NetSocket ours = NoNetSocket;
    const FakeNetwork::Peer peer = AcceptedPeer(&ours);
    net.PeerSend(peer, {1, 2, 3, 4, 5});
    net.PeerClose(peer);
    net.PeerSend(peer, {6});  // after its close: never arrives

    const NetPollEntry e = PollOne(ours);
    EXPECT_EQ(e.readable, 1);
    // An orderly close shows as readable, not as closed; the reader learns of it from a receive of
    // 0 bytes.
    EXPECT_EQ(e.closed, 0);
    EXPECT_EQ(ReceiveSizes(ours, 3), (std::vector<int>{3, 2}));
    // ReceiveSizes has already met the end once, so this also shows that the end can be read
    // again. No bytes are left to store, hence the null buffer.
    const NetIoResult end = net.Receive(ours, nullptr, 1);
    EXPECT_EQ(end.bytes, 0);
    EXPECT_EQ(end.error, NetError::None);
    EXPECT_EQ(PollOne(ours).readable, 1);
    EXPECT_EQ(net.Send(ours, "x", 1).error, NetError::ConnReset);
}

TEST_F(FakeNetworkTest, AResetIsReportedOnceAndItsDataStillRead) {
    NetSocket ours = NoNetSocket;
    const FakeNetwork::Peer peer = AcceptedPeer(&ours);
    net.PeerSend(peer, {1, 2, 3});
    net.PeerReset(peer, NetError::ConnAborted);

    NetPollEntry e = PollOne(ours);
    EXPECT_EQ(e.closed, 1);
    EXPECT_EQ(e.readable, 1);
    EXPECT_EQ(e.error, NetError::ConnAborted);
    // The first poll handed over the error and used it up. The second shows only the data, which
    // the reset did not throw away.
    e = PollOne(ours);
    EXPECT_EQ(e.closed, 0);
    EXPECT_EQ(e.readable, 1);
    EXPECT_EQ(ReceiveSizes(ours, 256), (std::vector<int>{3}));
    // `e` merely serves as a byte to receive into. With the error already reported by the poll,
    // the stream now ends like an orderly close.
    EXPECT_EQ(net.Receive(ours, &e, 1).error, NetError::None);
    // The send fails with ConnReset even though the peer was reset with ConnAborted.
    EXPECT_EQ(net.Send(ours, "x", 1).error, NetError::ConnReset);

    // Unreported, the error comes to the first call after the data.
    NetSocket other = NoNetSocket;
    const FakeNetwork::Peer second = AcceptedPeer(&other);
    net.PeerReset(second);
    EXPECT_EQ(net.Receive(other, &e, 1).error, NetError::ConnReset);
    EXPECT_EQ(net.Receive(other, &e, 1).error, NetError::None);
}

TEST_F(FakeNetworkTest, ScriptedFailuresHitTheNextMatchingCallOnly) {
    NetSocket ours = NoNetSocket;
    const FakeNetwork::Peer peer = AcceptedPeer(&ours);
    NetSocket other = NoNetSocket;
    AcceptedPeer(&other);
    // Tied to `ours`, so the send on `other` below passes without using it up. The receive failure
    // after it names no socket and waits for the next Receive.
    net.FailNext(FakeNetwork::Call::Send, NetError::NoBufs, ours);
    net.FailNext(FakeNetwork::Call::Receive, NetError::NetReset);
    net.PeerSend(peer, {9});

    EXPECT_EQ(net.Send(other, "a", 1).bytes, 1);
    EXPECT_EQ(net.Send(ours, "b", 1).error, NetError::NoBufs);
    EXPECT_EQ(net.Send(ours, "c", 1).bytes, 1);
    // The failed "b" never reached the peer.
    EXPECT_EQ(net.PeerReceived(peer), (std::vector<uint8_t>{'c'}));
    uint8_t b = 0;
    EXPECT_EQ(net.Receive(ours, &b, 1).error, NetError::NetReset);
    // The scripted failure consumed no data: the byte sent before it is still there.
    EXPECT_EQ(net.Receive(ours, &b, 1).bytes, 1);

    net.FailNext(FakeNetwork::Call::OpenUdp, NetError::NoBufs);
    NetError error = NetError::None;
    EXPECT_EQ(net.OpenUdp(&error), NoNetSocket);
    EXPECT_EQ(error, NetError::NoBufs);

    NetPollEntry entries[2] = {{ours}, {other}};
    // Lasts until it is cleared, unlike the one-shot failures, and marks one entry while Poll
    // itself still succeeds.
    net.SetSocketFailed(other, true);
    EXPECT_TRUE(net.Poll(entries, 2));
    EXPECT_EQ(entries[0].failed, 0);
    EXPECT_EQ(entries[1].failed, 1);
    EXPECT_EQ(entries[1].error, NetError::NotSock);
    net.SetSocketFailed(other, false);
    net.FailNextPoll(NetError::Inval);
    EXPECT_FALSE(net.Poll(entries, 2));
    // When the poll as a whole fails, both entries are marked failed and carry its error; the next
    // poll is normal again.
    EXPECT_EQ(entries[0].failed + entries[1].failed, 2);
    EXPECT_EQ(entries[0].error, NetError::Inval);
    EXPECT_TRUE(net.Poll(entries, 2));
    EXPECT_EQ(entries[0].failed + entries[1].failed, 0);
    EXPECT_EQ(net.counters.polls, 3);
}

TEST_F(FakeNetworkTest, ConnectingOutReachesOurListenerOrAScriptedRemote) {
    uint16_t port = 0;
    const NetSocket listener = OpenListener(&port);
    const NetSocket out = net.OpenTcp(nullptr);
    // The connect succeeds before anyone accepts; the connection waits in the listener's queue.
    ASSERT_TRUE(net.ConnectTcp(out, {NetLoopbackIp, port}, NetConnectTimeoutMs, nullptr));
    NetAddress from;
    const NetSocket in = net.Accept(listener, &from, nullptr);
    ASSERT_NE(in, NoNetSocket);
    EXPECT_EQ(from, net.StateOf(out).local);
    EXPECT_EQ(net.Send(out, "abc", 3).bytes, 3);
    EXPECT_EQ(ReceiveSizes(in, 256), (std::vector<int>{3}));
    // Both ends are our own sockets here, so closing one is seen by the other just like a peer's
    // close: readable, then 0 bytes.
    net.Close(out);
    EXPECT_EQ(PollOne(in).readable, 1);
    EXPECT_EQ(net.Receive(in, &from, 1).bytes, 0);

    const NetAddress master = {0x0a000001u, 29339};
    // Needed before the connect: an address where neither a listener of ours nor a scripted remote
    // waits is refused, as the attempt further down shows.
    net.ListenRemote(master);
    const NetSocket link = net.OpenTcp(nullptr);
    ASSERT_TRUE(net.ConnectTcp(link, master, NetConnectTimeoutMs, nullptr));
    const FakeNetwork::Peer peer = net.TakeRemoteConnection(master);
    ASSERT_NE(peer, FakeNetwork::NoPeer);
    // A connection is handed out once, so a second take finds none.
    EXPECT_EQ(net.TakeRemoteConnection(master), FakeNetwork::NoPeer);
    EXPECT_EQ(net.SocketOf(peer), link);
    net.PeerSend(peer, {7, 8});
    EXPECT_EQ(net.Send(link, "z", 1).bytes, 1);
    EXPECT_EQ(ReceiveSizes(link, 256), (std::vector<int>{2}));
    EXPECT_EQ(net.PeerReceived(peer), (std::vector<uint8_t>{'z'}));

    NetError error = NetError::None;
    EXPECT_FALSE(net.ConnectTcp(net.OpenTcp(nullptr), {NetLoopbackIp, 1}, 1000, &error));
    EXPECT_EQ(error, NetError::Unknown);

    uint32_t ip = 0;
    EXPECT_TRUE(net.Resolve("10.0.0.1", &ip));
    // Addresses are held with the first part of the dotted form in the highest byte.
    EXPECT_EQ(ip, master.ip);
    EXPECT_FALSE(net.Resolve("master.example", &ip));
    net.AddHostName("master.example", 0x0a000002u);
    EXPECT_TRUE(net.Resolve("master.example", &ip));
    EXPECT_EQ(ip, 0x0a000002u);
}

TEST_F(FakeNetworkTest, ALongDatagramIsCutAndMarkedTruncated) {
    NetAddress local;
    const NetSocket udp = OpenUdpSocket(&local);
    const NetAddress from = {NetLoopbackIp, 6000};
    const std::vector<uint8_t> big = FakeNetworkCount(300);
    EXPECT_TRUE(net.SendDatagram(local, from, big.data(), 300));
    EXPECT_TRUE(net.SendDatagram(local, from, big.data(), 68));
    // Nobody is bound to this port: the call returns false, and this is the one loss counted at
    // the end.
    EXPECT_FALSE(net.SendDatagram({NetLoopbackIp, 1}, from, big.data(), 4));
    EXPECT_EQ(PollOne(udp).readable, 1);

    uint8_t buffer[256];
    NetAddress sender;
    bool truncated = false;
    NetIoResult r = net.ReceiveFrom(udp, buffer, 256, &sender, &truncated);
    EXPECT_EQ(r.bytes, 256);
    EXPECT_TRUE(truncated);
    EXPECT_EQ(sender, from);
    EXPECT_TRUE(std::equal(buffer, buffer + 256, big.begin()));
    // The 44 bytes cut from the first datagram are gone, so this receive gets the second datagram
    // and not the rest of the first.
    r = net.ReceiveFrom(udp, buffer, 256, &sender, &truncated);
    EXPECT_EQ(r.bytes, 68);
    EXPECT_FALSE(truncated);
    r = net.ReceiveFrom(udp, buffer, 256, &sender, &truncated);
    EXPECT_EQ(r.error, NetError::WouldBlock);
    EXPECT_EQ(PollOne(udp).readable, 0);
    EXPECT_EQ(net.counters.datagramsLost, 1);  // the one to no socket
}

// Each datagram's first byte is its number; `arrived` lists the numbers in
// the order the far side got them, after the send and after one step.
TEST_F(FakeNetworkTest, DatagramFatesLoseDuplicateDelayAndReorder) {
    using F = FakeNetwork;
    // The fates apply to the datagrams in sending order, and those beyond the list are delivered.
    // With Delay(1) for the first, 2, 3 and 4 arrive at once and 1 after a step. With Delay(2) for
    // the second, one step is not enough, so that case expects nothing after it.
    struct Case {
        const char *name;
        std::vector<F::Fate> fates;
        std::vector<int> arrivedAtOnce;
        std::vector<int> arrivedAfterAStep;
    };
    const Case cases[] = {
        {"none", {}, {1, 2, 3, 4}, {}},
        {"loss", {F::Lose, F::Deliver, F::Lose}, {2, 4}, {}},
        {"duplication", {F::Duplicate}, {1, 1, 2, 3, 4}, {}},
        {"reordering", {F::Delay(1), F::Deliver}, {2, 3, 4}, {1}},
        {"delay of two", {F::Deliver, F::Delay(2)}, {1, 3, 4}, {}},
    };
    for (const F::Way way : {F::Way::FromUs, F::Way::ToUs}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(way == F::Way::FromUs ? "from us" : "to us");
            NetAddress local;
            const NetSocket udp = OpenUdpSocket(&local);
            const NetAddress far = {NetLoopbackIp, 7000};
            for (const F::Fate fate : c.fates) {
                net.ScriptDatagrams(way, {fate});
            }
            for (uint8_t n = 1; n <= 4; n++) {
                if (way == F::Way::FromUs) {
                    EXPECT_EQ(net.SendTo(udp, far, &n, 1).bytes, 1);
                } else {
                    net.SendDatagram(local, far, &n, 1);
                }
            }
            // Drains what has arrived, so the second call returns only what the step brought.
            auto arrived = [&] {
                std::vector<int> numbers;
                if (way == F::Way::FromUs) {
                    for (const F::Datagram &d : net.TakeSentDatagrams(far)) {
                        EXPECT_EQ(d.from, local);
                        numbers.push_back(d.bytes.at(0));
                    }
                    return numbers;
                }
                uint8_t b = 0;
                NetAddress from;
                bool truncated = false;
                while (net.ReceiveFrom(udp, &b, 1, &from, &truncated).error == NetError::None) {
                    EXPECT_EQ(from, far);
                    numbers.push_back(b);
                }
                return numbers;
            };
            EXPECT_EQ(arrived(), c.arrivedAtOnce);
            net.Advance();
            EXPECT_EQ(arrived(), c.arrivedAfterAStep);
            net.Close(udp);
            // The next case uses the same far address, so nothing may linger: two steps bring the
            // longest delay due, and the take below discards what was sent.
            net.Advance(2);
            net.TakeAllSentDatagrams();
        }
    }
}

TEST_F(FakeNetworkTest, AConnectedUdpSocketTakesItsPeerOnlyAndShrugsOffARefusal) {
    NetAddress local;
    const NetSocket udp = OpenUdpSocket(&local);
    const NetAddress host = {NetLoopbackIp, 63392};
    ASSERT_TRUE(net.ConnectUdp(udp, host, nullptr));
    net.SendDatagram(local, {NetLoopbackIp, 63393}, "no", 2);
    net.SendDatagram(local, host, "yes", 3);
    uint8_t buffer[8];
    // Only the 3 bytes of "yes" arrive; the datagram from the other port is not handed to a
    // connected socket.
    EXPECT_EQ(ReceiveSizes(udp, 8), (std::vector<int>{3}));

    EXPECT_EQ(net.Send(udp, "up", 2).bytes, 2);
    const std::vector<FakeNetwork::Datagram> sent = net.TakeSentDatagrams(host);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes, (std::vector<uint8_t>{'u', 'p'}));

    // Each refusal is spent by the next call on the socket, so it is scripted anew before the
    // receive, the poll and the send, none of which reports an error for it.
    net.RefuseUdp(udp);
    NetIoResult r = net.Receive(udp, buffer, 8);
    EXPECT_EQ(r.bytes, 0);
    EXPECT_EQ(r.error, NetError::WouldBlock);
    net.RefuseUdp(udp);
    const NetPollEntry e = PollOne(udp);
    EXPECT_EQ(e.readable + e.closed + e.failed, 0);
    net.RefuseUdp(udp);
    r = net.Send(udp, "lost", 4);
    // The send claims all 4 bytes although the datagram is dropped; the one after it goes out
    // normally.
    EXPECT_EQ(r.bytes, 4);
    EXPECT_EQ(r.error, NetError::None);
    EXPECT_TRUE(net.TakeAllSentDatagrams().empty());
    EXPECT_EQ(net.Send(udp, "next", 4).bytes, 4);
    EXPECT_EQ(net.TakeAllSentDatagrams().size(), 1u);
}

}  // namespace
