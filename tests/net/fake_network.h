#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <vector>

#include "platform/net_socket.h"

// A scripted network in memory in place of the real socket service, for the
// tests of the multiplayer transport. It puts itself in place in its
// constructor (SetNetSocketService) and takes itself out in its destructor.
// Everything is deterministic: nothing happens between two calls unless the
// test makes it happen. One thread at a time.
//
// Our side is the code under test, calling the NetSocketService functions.
// The other side is the test: remote TCP peers it connects to our listeners
// and drives, and datagrams it sends to our UDP sockets or takes from them.
//
// Sockets behave as the real ones do where our code can tell:
// - Bind to port 0 gives a fresh port (from 40000 up, never given twice);
//   a port held by an open socket of the same kind fails (Unknown).
// - Poll: a listener with a waiting connection is acceptable; a stream with
//   data, or whose peer closed or reset, is readable (Receive gives the data
//   left, then 0 bytes). A reset also shows closed with its error, once:
//   reporting it clears it, as reading SO_ERROR does (a Receive or Send
//   before that Poll gets the error instead). A socket that is not open, or
//   marked failed, is failed (NotSock).
// - A UDP socket is readable while a datagram waits; ReceiveFrom cuts a
//   datagram longer than the buffer to the buffer's size and sets
//   *truncated (bytes is the cut length). A connected UDP socket takes only
//   its peer's datagrams.
// - Sends after the peer closed or reset fail with ConnReset (the reset's
//   own error while not yet reported); a socket that is not open gives
//   NotSock.
class FakeNetwork : public NetSocketService {
public:
    // A remote TCP peer the test drives (an index, valid for the network's life).
    using Peer = int;
    static constexpr Peer NoPeer = -1;

    // The calls a scripted failure can hit (FailNext).
    enum class Call : uint8_t {
        OpenTcp, OpenUdp, Bind, Listen, Accept, ConnectUdp, ConnectTcp,
        Send, Receive, SendTo, ReceiveFrom,
    };

    // Which datagrams a fate script applies to: those our sockets send, or
    // those the test sends to our sockets.
    enum class Way : uint8_t { FromUs, ToUs };

    // What happens to one datagram: delivered `copies` times (0: lost, 2:
    // duplicated), each `delaySteps` steps later (a step is one Poll call or
    // one Advance). A delay of 1 on one datagram and 0 on the next swaps them.
    struct Fate {
        int copies = 1;
        int delaySteps = 0;
    };
    static constexpr Fate Deliver{1, 0};
    static constexpr Fate Lose{0, 0};
    static constexpr Fate Duplicate{2, 0};
    static constexpr Fate Delay(int steps) { return Fate{1, steps}; }

    // A datagram one of our sockets sent to an address that is none of ours.
    struct Datagram {
        NetAddress from;
        NetAddress to;
        std::vector<uint8_t> bytes;
    };

    // How often our side called in.
    struct Counters {
        int polls = 0;
        int sends = 0;     // Send and SendTo calls
        int receives = 0;  // Receive and ReceiveFrom calls
        int accepts = 0;   // sockets Accept handed out
        int datagramsSent = 0;  // by our sockets, before any fate
        int datagramsLost = 0;  // by a fate, or sent to no socket
    };

    // What the test may check of one of our sockets.
    struct SocketState {
        bool open = false;
        bool tcp = false;
        bool listening = false;
        bool connected = false;
        bool noDelay = false;
        bool reuseAddress = false;
        int backlog = 0;
        int sendBuffer = 0;  // 0 until SetSendBuffer
        NetAddress local;
        NetAddress remote;
    };

    FakeNetwork();
    ~FakeNetwork() override;
    FakeNetwork(const FakeNetwork &) = delete;
    FakeNetwork &operator=(const FakeNetwork &) = delete;

    Counters counters;

    // --- Our sockets ---
    SocketState StateOf(NetSocket socket) const;
    int OpenSocketCount() const;
    // Our open listener / UDP socket on `port`, or NoNetSocket.
    NetSocket ListenerOnPort(uint16_t port) const;
    NetSocket UdpSocketOnPort(uint16_t port) const;

    // Our listening TCP socket on a free port (its address in `address`), or
    // NoNetSocket.
    NetSocket OpenListener(NetAddress *address);

    // --- Remote TCP peers ---
    // A peer at `from` (port 0: a fresh one) connects to our listener on
    // `port`; it waits there until our side accepts it. NoPeer when no
    // listener is on the port.
    Peer ConnectPeer(uint16_t port, NetAddress from = {NetLoopbackIp, 0});
    // Our socket of the peer's connection (the one Accept gives or will give).
    NetSocket SocketOf(Peer peer) const;
    NetAddress AddressOf(Peer peer) const;
    // The peer sends bytes; our Receive gets them.
    void PeerSend(Peer peer, const void *bytes, int n);
    void PeerSend(Peer peer, std::initializer_list<uint8_t> bytes);
    // Our Receive on this connection gives at most maxBytes a call (0: no
    // limit but the buffer).
    void SetReceiveLimit(Peer peer, int maxBytes);
    // Our Receive never reads across these offsets of the peer's stream
    // (counted from the first byte it ever sent): {3, 10} makes the first
    // reads end at 3 and at 10 bytes. Adds to earlier cuts.
    void CutReceives(Peer peer, std::initializer_list<int> offsets);
    // The room the peer gives our sends from now on: they take at most
    // `bytes` more (a partial count, then WouldBlock) until it is set again.
    // -1 (the start): no limit. StopReading is a window of 0.
    void SetPeerWindow(Peer peer, int bytes);
    void PeerStopReading(Peer peer) { SetPeerWindow(peer, 0); }
    void PeerResumeReading(Peer peer, int window = -1) { SetPeerWindow(peer, window); }
    // Everything our side sent that the peer took, byte for byte.
    const std::vector<uint8_t> &PeerReceived(Peer peer) const;
    // The same, emptied.
    std::vector<uint8_t> TakePeerReceived(Peer peer);
    // Forgets what the peer took, keeping the room (for benchmarks: no
    // allocation).
    void ClearPeerReceived(Peer peer);
    // The peer closes in order: our side reads what is left, then 0 bytes.
    void PeerClose(Peer peer);
    // The peer resets the connection: Poll reports closed with `error`.
    void PeerReset(Peer peer, NetError error = NetError::ConnReset);
    // Our side closed the peer's socket (or its listener before accepting).
    bool ClosedByUs(Peer peer) const;

    // --- Our side connecting out (ConnectTcp) ---
    // ConnectTcp to one of our listeners connects the two sockets of ours;
    // to an address given here it makes a peer the test takes with
    // TakeRemoteConnection; to any other it fails (Unknown).
    void ListenRemote(NetAddress address);
    Peer TakeRemoteConnection(NetAddress address);

    // --- Datagrams ---
    // The test sends a datagram to our UDP socket bound to `to`'s port (any
    // length); false when none is there (it is lost, as on a real network).
    // The ToUs fate script applies.
    bool SendDatagram(NetAddress to, NetAddress from, const void *bytes, int n);
    // The datagrams our sockets sent to `to` (or to anyone) that arrived,
    // oldest first, taken out.
    std::vector<Datagram> TakeSentDatagrams(NetAddress to);
    std::vector<Datagram> TakeAllSentDatagrams();
    // false: datagrams our sockets send to no socket of ours are counted and
    // dropped, not kept (for benchmarks: no allocation).
    void KeepSentDatagrams(bool keep) { keepSent_ = keep; }
    // The fates of the next datagrams of one way, in order; later ones are
    // delivered. Adds to a script not yet used up.
    void ScriptDatagrams(Way way, std::initializer_list<Fate> fates);
    // One step of the delay clock without a Poll.
    void Advance(int steps = 1);
    // The connected UDP socket gets a refusal by the peer's machine (an ICMP
    // port unreachable). As on the real service it is no failure: the next
    // Poll clears it without a mark, a receive gives WouldBlock, a send
    // counts its datagram as sent (and loses it).
    void RefuseUdp(NetSocket socket);

    // --- Failures ---
    // The next call of that kind (on `socket`, or on any socket with
    // NoNetSocket) fails with `error` and does nothing else. Repeated calls
    // queue failures for the calls after.
    void FailNext(Call call, NetError error, NetSocket socket = NoNetSocket);
    // The next Poll fails: it returns false with every entry failed with `error`.
    void FailNextPoll(NetError error = NetError::Unknown);
    // Poll marks the socket failed (as for a socket the system no longer
    // knows) until this is undone.
    void SetSocketFailed(NetSocket socket, bool failed);

    // --- NetSocketService ---
    NetSocket OpenTcp(NetError *error) override;
    NetSocket OpenUdp(NetError *error) override;
    void Close(NetSocket socket) override;
    bool Bind(NetSocket socket, NetAddress address, bool reuseAddress, NetError *error) override;
    bool LocalAddress(NetSocket socket, NetAddress *address) override;
    bool Listen(NetSocket socket, int backlog, NetError *error) override;
    NetSocket Accept(NetSocket listener, NetAddress *peer, NetError *error) override;
    bool SetNoDelay(NetSocket socket) override;
    bool SetSendBuffer(NetSocket socket, int bytes) override;
    bool ConnectUdp(NetSocket socket, NetAddress address, NetError *error) override;
    bool ConnectTcp(NetSocket socket, NetAddress address, int timeoutMs, NetError *error) override;
    NetIoResult Send(NetSocket socket, const void *bytes, int n) override;
    NetIoResult Receive(NetSocket socket, void *buffer, int capacity) override;
    NetIoResult SendTo(NetSocket socket, NetAddress to, const void *bytes, int n) override;
    NetIoResult ReceiveFrom(NetSocket socket, void *buffer, int capacity, NetAddress *from,
                            bool *truncated) override;
    bool Poll(NetPollEntry *entries, int count) override;
    // Dotted addresses, and names given with AddHostName.
    bool Resolve(const char *name, uint32_t *ip) override;
    void AddHostName(const char *name, uint32_t ip);

private:
    struct FakeSocket;
    struct PeerState;
    struct Pending;
    struct Failure;
    struct HostName;

    FakeSocket *Find(NetSocket socket);
    const FakeSocket *Find(NetSocket socket) const;
    NetSocket NewSocket(bool tcp);
    uint16_t FreshPort();
    bool TakeFailure(Call call, NetSocket socket, NetError *error);
    void Route(Way way, NetAddress from, NetAddress to, const uint8_t *bytes, int n);
    void Arrive(Way way, NetAddress from, NetAddress to, const uint8_t *bytes, int n);
    void DeliverDue();
    NetIoResult TakeDatagram(FakeSocket &s, void *buffer, int capacity, NetAddress *from, bool *truncated);
    void CloseEnd(FakeSocket &s);

    std::vector<FakeSocket> sockets_;  // socket id - FirstSocket
    std::vector<PeerState> peers_;
    std::vector<Pending> delayed_;
    std::deque<Datagram> sent_;
    std::deque<Fate> fates_[2];
    std::vector<Failure> failures_;
    std::vector<HostName> hostNames_;
    std::vector<NetAddress> remoteListeners_;
    uint16_t nextPort_ = 40000;
    int step_ = 0;
    bool failNextPoll_ = false;
    NetError failNextPollError_ = NetError::None;
    bool keepSent_ = true;
};
