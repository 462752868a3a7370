/*
 * Simulates a network in memory: tables of our sockets, the test's TCP peers and delayed datagrams
 * stand in for the system, and calls from both sides read and change those tables directly. Stream
 * bytes go straight into the receiving end's inbox or the peer's received list. Datagrams pass
 * through Route, which applies a scripted fate, then Arrive, which picks the receiving socket,
 * with DeliverDue bringing delayed ones in as Poll or Advance moves the step count. Scripted
 * failures are tested before a call's own checks, so they hit even a socket that is closed. Adding
 * a socket can move the whole table, so pointers from Find must be fetched again afterwards.
 */
#include "tests/net/fake_network.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// Fake socket numbers start well above the standard streams and are never
// given twice, so that a socket used after its close is caught.
constexpr NetSocket FirstFakeSocket = 100;

}  // namespace

// One record serves listeners, streams and datagram sockets; tcp and listening decide which of the
// fields matter. Records stay in sockets_ after a close, with open false, because the socket
// number is derived from the position.
struct FakeNetwork::FakeSocket {
    struct InDatagram {
        NetAddress from;
        std::vector<uint8_t> bytes;
    };

    bool open = false;
    bool tcp = false;
    bool bound = false;
    bool listening = false;
    bool connected = false;
    bool noDelay = false;
    bool reuseAddress = false;
    // Read by Poll alone: a socket marked failed still sends and receives as before.
    bool failed = false;
    int backlog = 0;
    int sendBuffer = 0;
    NetAddress local;
    NetAddress remote;
    // Listener: connections not yet accepted, oldest first.
    std::deque<NetSocket> waiting;
    // Stream: the test's peer, or our own socket, at the other end.
    Peer peer = NoPeer;
    // Kept as a number, not a pointer, since sockets_ may move its elements when it grows.
    NetSocket partner = NoNetSocket;
    std::deque<uint8_t> inbox;
    // The position in the stream that cuts are measured against; bytes still in the inbox are not
    // counted.
    int64_t taken = 0;  // stream bytes received so far
    int receiveLimit = 0;
    std::vector<int64_t> cuts;  // ascending offsets of the stream
    bool hungUp = false;  // the other end closed or reset: no more data comes
    NetError resetError = NetError::None;  // a reset's error until it was reported once
    // Datagram socket.
    std::deque<InDatagram> datagrams;
    // Set by RefuseUdp and used up by the next Send, Poll or receive that finds no datagram.
    // SendTo does not look at it.
    bool refusal = false;
};

// The test's end of one connection. Records are not removed, so a Peer index still gives the
// received bytes and closedByUs after both ends are gone.
struct FakeNetwork::PeerState {
    NetSocket socket = NoNetSocket;
    NetAddress address;
    // Room left for our sends, counted down by Send; a negative value means no limit.
    int window = -1;
    std::vector<uint8_t> received;
    // Stops further PeerSend calls. What our side notices is hungUp on the socket, which is set
    // together with this.
    bool closed = false;  // the peer closed or reset
    bool closedByUs = false;
    bool remote = false;  // made by our ConnectTcp to a ListenRemote address
    bool takenByTest = false;
};

// A datagram held back by a delay. It owns a copy of the bytes, because the sender's buffer may be
// gone by the time it arrives.
struct FakeNetwork::Pending {
    Way way;
    NetAddress from;
    NetAddress to;
    std::vector<uint8_t> bytes;
    // The value of step_ at which it arrives.
    int due;
};

struct FakeNetwork::Failure {
    Call call;
    NetError error;
    NetSocket socket;
};

struct FakeNetwork::HostName {
    char name[64];
    uint32_t ip;
};

FakeNetwork::FakeNetwork() { SetNetSocketService(this); }

FakeNetwork::~FakeNetwork() { SetNetSocketService(nullptr); }

// Turns a socket number into its record: 102 is index 2. Numbers outside the table give null, but
// a closed socket is still found, so callers that need a live one test open themselves. The
// pointer holds until the next NewSocket.
FakeNetwork::FakeSocket *FakeNetwork::Find(NetSocket socket) {
    const int index = socket - FirstFakeSocket;
    if (index < 0 || index >= static_cast<int>(sockets_.size())) {
        return nullptr;
    }
    return &sockets_[index];
}

const FakeNetwork::FakeSocket *FakeNetwork::Find(NetSocket socket) const {
    return const_cast<FakeNetwork *>(this)->Find(socket);
}

// The first socket gets 100 + 1 - 1 = 100. Growing sockets_ may move all records, so pointers and
// references taken before this call must not be used after it.
NetSocket FakeNetwork::NewSocket(bool tcp) {
    FakeSocket &s = sockets_.emplace_back();
    s.open = true;
    s.tcp = tcp;
    return FirstFakeSocket + static_cast<int>(sockets_.size()) - 1;
}

uint16_t FakeNetwork::FreshPort() {
    for (;;) {
        const uint16_t port = nextPort_++;
        // The 16-bit counter goes from 65535 to 0; restarting at 40000 keeps port 0, which means
        // "choose one", from being given out.
        if (nextPort_ == 0) {
            nextPort_ = 40000;
        }
        bool used = false;
        for (const FakeSocket &s : sockets_) {
            used = used || (s.open && s.bound && s.local.port == port);
        }
        // Peers' ports count as used even after the peer has closed, so a later peer is not
        // mistaken for an earlier one by its port.
        for (const PeerState &p : peers_) {
            used = used || p.address.port == port;
        }
        if (!used) {
            return port;
        }
    }
}

// Takes out the oldest failure that fits the call and the socket. One queued for another socket is
// passed over and stays: with Send failures for 101 and then for any socket, a Send on 102 uses
// the second and leaves the first. The open calls pass NoNetSocket, as they have no socket yet.
bool FakeNetwork::TakeFailure(Call call, NetSocket socket, NetError *error) {
    for (size_t i = 0; i < failures_.size(); i++) {
        const Failure &f = failures_[i];
        if (f.call == call && (f.socket == NoNetSocket || f.socket == socket)) {
            if (error) {
                *error = f.error;
            }
            failures_.erase(failures_.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
    }
    return false;
}

// ---- Our sockets, as the test sees them ----

FakeNetwork::SocketState FakeNetwork::StateOf(NetSocket socket) const {
    SocketState state;
    const FakeSocket *s = Find(socket);
    // An unknown number gives the default state, all false and 0. A closed socket shows open false
    // but keeps its other values, so a test can still check how it was set up.
    if (!s) {
        return state;
    }
    state.open = s->open;
    state.tcp = s->tcp;
    state.listening = s->listening;
    state.connected = s->connected;
    state.noDelay = s->noDelay;
    state.reuseAddress = s->reuseAddress;
    state.backlog = s->backlog;
    state.sendBuffer = s->sendBuffer;
    state.local = s->local;
    state.remote = s->remote;
    return state;
}

// Includes connections that wait in a listener and were not accepted yet, since their sockets
// exist from the moment of connecting.
int FakeNetwork::OpenSocketCount() const {
    return static_cast<int>(std::count_if(sockets_.begin(), sockets_.end(),
                                          [](const FakeSocket &s) { return s.open; }));
}

// Compares the port and not the ip. If several listeners share a port on different ips, the one
// opened first is found.
NetSocket FakeNetwork::ListenerOnPort(uint16_t port) const {
    for (size_t i = 0; i < sockets_.size(); i++) {
        const FakeSocket &s = sockets_[i];
        if (s.open && s.listening && s.local.port == port) {
            return FirstFakeSocket + static_cast<int>(i);
        }
    }
    return NoNetSocket;
}

NetSocket FakeNetwork::UdpSocketOnPort(uint16_t port) const {
    for (size_t i = 0; i < sockets_.size(); i++) {
        const FakeSocket &s = sockets_[i];
        if (s.open && !s.tcp && s.bound && s.local.port == port) {
            return FirstFakeSocket + static_cast<int>(i);
        }
    }
    return NoNetSocket;
}

// ---- Remote TCP peers ----

NetSocket FakeNetwork::OpenListener(NetAddress *address) {
    NetError error = NetError::None;
    const NetSocket listener = OpenTcp(&error);
    // Goes through the same calls as the code under test, so failures queued for OpenTcp, Bind or
    // Listen hit here too. Binding to {0, 0} picks a fresh port, and the address handed back keeps
    // ip 0.
    if (listener == NoNetSocket || !Bind(listener, {0, 0}, true, &error) || !Listen(listener, 8, &error) ||
        !LocalAddress(listener, address)) {
        return NoNetSocket;
    }
    return listener;
}

FakeNetwork::Peer FakeNetwork::ConnectPeer(uint16_t port, NetAddress from) {
    const NetSocket listener = ListenerOnPort(port);
    if (listener == NoNetSocket) {
        return NoPeer;
    }
    if (from.port == 0) {
        from.port = FreshPort();
    }
    // The socket is made now, not in Accept, so the test can already send, set cuts or close
    // before our side accepts.
    const NetSocket accepted = NewSocket(true);
    const Peer peer = static_cast<Peer>(peers_.size());
    PeerState &p = peers_.emplace_back();
    p.socket = accepted;
    p.address = from;
    // Both references are taken after NewSocket has grown the table; a reference to the listener
    // from before it could dangle.
    FakeSocket &l = *Find(listener);
    FakeSocket &s = *Find(accepted);
    s.bound = true;
    s.connected = true;
    // A listener on ip 0 takes connections for any ip, so the accepted socket reports the loopback
    // ip as its own instead of 0.
    s.local = {l.local.ip != 0 ? l.local.ip : NetLoopbackIp, l.local.port};
    s.remote = from;
    s.peer = peer;
    l.waiting.push_back(accepted);
    return peer;
}

// The at() lookup throws std::out_of_range for an index that was not given out, such as NoPeer, so
// a failed ConnectPeer shows up at its first use in the test.
NetSocket FakeNetwork::SocketOf(Peer peer) const { return peers_.at(peer).socket; }

NetAddress FakeNetwork::AddressOf(Peer peer) const { return peers_.at(peer).address; }

void FakeNetwork::PeerSend(Peer peer, const void *bytes, int n) {
    PeerState &p = peers_.at(peer);
    FakeSocket &s = *Find(p.socket);
    if (p.closed || !s.open || n <= 0) {
        return;  // nobody reads it any more
    }
    const auto *b = static_cast<const uint8_t *>(bytes);
    s.inbox.insert(s.inbox.end(), b, b + n);
}

void FakeNetwork::PeerSend(Peer peer, std::initializer_list<uint8_t> bytes) {
    PeerSend(peer, bytes.begin(), static_cast<int>(bytes.size()));
}

void FakeNetwork::SetReceiveLimit(Peer peer, int maxBytes) {
    Find(peers_.at(peer).socket)->receiveLimit = maxBytes;
}

void FakeNetwork::CutReceives(Peer peer, std::initializer_list<int> offsets) {
    std::vector<int64_t> &cuts = Find(peers_.at(peer).socket)->cuts;
    cuts.insert(cuts.end(), offsets.begin(), offsets.end());
    // Receive looks at the front cut alone, so the list must stay ascending when cuts are added in
    // several calls.
    std::sort(cuts.begin(), cuts.end());
}

void FakeNetwork::SetPeerWindow(Peer peer, int bytes) { peers_.at(peer).window = bytes; }

const std::vector<uint8_t> &FakeNetwork::PeerReceived(Peer peer) const {
    return peers_.at(peer).received;
}

std::vector<uint8_t> FakeNetwork::TakePeerReceived(Peer peer) {
    std::vector<uint8_t> bytes;
    bytes.swap(peers_.at(peer).received);
    return bytes;
}

void FakeNetwork::ClearPeerReceived(Peer peer) { peers_.at(peer).received.clear(); }

// Leaves the inbox as it is: Receive hands out the bytes sent before the close first, then reports
// the end.
void FakeNetwork::PeerClose(Peer peer) {
    PeerState &p = peers_.at(peer);
    p.closed = true;
    Find(p.socket)->hungUp = true;
}

// Bytes already in the inbox stay readable, and Receive gives the error after them. Send and Poll
// give it at once, whichever comes first, and that uses it up.
void FakeNetwork::PeerReset(Peer peer, NetError error) {
    PeerState &p = peers_.at(peer);
    p.closed = true;
    FakeSocket &s = *Find(p.socket);
    s.hungUp = true;
    s.resetError = error;
}

bool FakeNetwork::ClosedByUs(Peer peer) const { return peers_.at(peer).closedByUs; }

void FakeNetwork::ListenRemote(NetAddress address) { remoteListeners_.push_back(address); }

FakeNetwork::Peer FakeNetwork::TakeRemoteConnection(NetAddress address) {
    for (size_t i = 0; i < peers_.size(); i++) {
        PeerState &p = peers_[i];
        // Looks in order of connecting and marks what it hands out, so two connections to the same
        // address come out one by one, oldest first.
        if (p.remote && !p.takenByTest && p.address == address) {
            p.takenByTest = true;
            return static_cast<Peer>(i);
        }
    }
    return NoPeer;
}

// ---- Datagrams ----

// Whether a datagram to `to` reaches this socket of ours.
static bool FakeNetworkUdpMatch(bool open, bool tcp, bool bound, NetAddress local, NetAddress to) {
    // An ip of 0 on either side matches any ip: a socket bound to 0 on port 5000 takes a datagram
    // for the loopback ip on port 5000. The ports must be equal.
    return open && !tcp && bound && local.port == to.port &&
           (local.ip == 0 || to.ip == 0 || local.ip == to.ip);
}

// The result tells whether a matching socket exists at the time of the call, not whether the
// datagram got through: it is still true when the script loses or delays it, or when a connected
// socket turns it away.
bool FakeNetwork::SendDatagram(NetAddress to, NetAddress from, const void *bytes, int n) {
    bool reaches = false;
    for (const FakeSocket &s : sockets_) {
        reaches = reaches || FakeNetworkUdpMatch(s.open, s.tcp, s.bound, s.local, to);
    }
    Route(Way::ToUs, from, to, static_cast<const uint8_t *>(bytes), n);
    return reaches;
}

std::vector<FakeNetwork::Datagram> FakeNetwork::TakeSentDatagrams(NetAddress to) {
    std::vector<Datagram> taken;
    std::deque<Datagram> kept;
    for (Datagram &d : sent_) {
        (d.to == to ? static_cast<void>(taken.push_back(std::move(d)))
                    : static_cast<void>(kept.push_back(std::move(d))));
    }
    sent_.swap(kept);
    return taken;
}

std::vector<FakeNetwork::Datagram> FakeNetwork::TakeAllSentDatagrams() {
    std::vector<Datagram> taken(std::make_move_iterator(sent_.begin()),
                                std::make_move_iterator(sent_.end()));
    sent_.clear();
    return taken;
}

void FakeNetwork::ScriptDatagrams(Way way, std::initializer_list<Fate> fates) {
    std::deque<Fate> &script = fates_[static_cast<int>(way)];
    script.insert(script.end(), fates.begin(), fates.end());
}

// Goes one step at a time so that datagrams arrive in the order they fall due. With delays of 2
// and then 1, Advance(2) brings in the second datagram first; a single jump of 2 would bring both
// in the order they were sent.
void FakeNetwork::Advance(int steps) {
    for (int i = 0; i < steps; i++) {
        step_++;
        DeliverDue();
    }
}

void FakeNetwork::RefuseUdp(NetSocket socket) {
    if (FakeSocket *s = Find(socket)) {
        s->refusal = true;
    }
}

// Uses one fate for each datagram, not for each copy, and falls back to plain delivery when the
// script is empty. At step 5, a fate of two copies with a delay of 2 stores two entries due at
// step 7. Without a delay the datagram arrives inside this call, before the sender's call returns.
void FakeNetwork::Route(Way way, NetAddress from, NetAddress to, const uint8_t *bytes, int n) {
    if (way == Way::FromUs) {
        counters.datagramsSent++;
    }
    Fate fate = Deliver;
    std::deque<Fate> &script = fates_[static_cast<int>(way)];
    if (!script.empty()) {
        fate = script.front();
        script.pop_front();
    }
    if (fate.copies <= 0) {
        counters.datagramsLost++;
    }
    for (int copy = 0; copy < fate.copies; copy++) {
        if (fate.delaySteps > 0) {
            delayed_.push_back(Pending{way, from, to, std::vector<uint8_t>(bytes, bytes + n),
                                       step_ + fate.delaySteps});
        } else {
            Arrive(way, from, to, bytes, n);
        }
    }
}

// Gives the datagram to the first matching socket in order of opening. The match is made on
// arrival, so a delayed datagram finds the sockets as they are then, not as they were when it was
// sent. With no match, one of ours goes to the test through sent_, and one from the test counts as
// lost.
void FakeNetwork::Arrive(Way way, NetAddress from, NetAddress to, const uint8_t *bytes, int n) {
    for (FakeSocket &s : sockets_) {
        if (!FakeNetworkUdpMatch(s.open, s.tcp, s.bound, s.local, to)) {
            continue;
        }
        if (s.connected && !(s.remote == from)) {
            counters.datagramsLost++;  // a connected socket takes only its peer's
            // Ends the search: the datagram is not offered to other sockets on the same port.
            return;
        }
        s.datagrams.push_back({from, std::vector<uint8_t>(bytes, bytes + n)});
        return;
    }
    if (way == Way::FromUs) {
        if (keepSent_) {
            sent_.push_back(Datagram{from, to, std::vector<uint8_t>(bytes, bytes + n)});
        }
        return;
    }
    counters.datagramsLost++;
}

// Delivers what is due and closes the gaps in place, keeping the order of the rest. At step 5 with
// due steps 5, 7 and 4, the first and third arrive, the 7 moves to slot 0 and the list shrinks to
// one. Arrive must not add to delayed_, as d refers into it.
void FakeNetwork::DeliverDue() {
    size_t kept = 0;
    for (size_t i = 0; i < delayed_.size(); i++) {
        Pending &d = delayed_[i];
        if (d.due <= step_) {
            Arrive(d.way, d.from, d.to, d.bytes.data(), static_cast<int>(d.bytes.size()));
        } else {
            // Avoids moving an entry onto itself, which could lose its bytes.
            if (kept != i) {
                delayed_[kept] = std::move(d);
            }
            kept++;
        }
    }
    delayed_.resize(kept);
}

// ---- Failures ----

void FakeNetwork::FailNext(Call call, NetError error, NetSocket socket) {
    failures_.push_back(Failure{call, error, socket});
}

// Holds one failure, unlike the queue of FailNext: a second call before the next Poll just
// replaces the error.
void FakeNetwork::FailNextPoll(NetError error) {
    failNextPoll_ = true;
    failNextPollError_ = error;
}

void FakeNetwork::SetSocketFailed(NetSocket socket, bool failed) {
    if (FakeSocket *s = Find(socket)) {
        s->failed = failed;
    }
}

// ---- The socket service ----

NetSocket FakeNetwork::OpenTcp(NetError *error) {
    if (TakeFailure(Call::OpenTcp, NoNetSocket, error)) {
        return NoNetSocket;
    }
    return NewSocket(true);
}

NetSocket FakeNetwork::OpenUdp(NetError *error) {
    if (TakeFailure(Call::OpenUdp, NoNetSocket, error)) {
        return NoNetSocket;
    }
    return NewSocket(false);
}

// Shared by Close and by itself for connections nobody accepted. Those close along with their
// listener, so their peers see closedByUs; connections already accepted have left the waiting list
// and stay open. The record remains in the table and its number is not used again.
void FakeNetwork::CloseEnd(FakeSocket &s) {
    s.open = false;
    for (const NetSocket waiting : s.waiting) {
        if (FakeSocket *w = Find(waiting)) {
            CloseEnd(*w);
        }
    }
    s.waiting.clear();
    if (s.peer != NoPeer) {
        peers_[s.peer].closedByUs = true;
    }
    if (FakeSocket *partner = Find(s.partner)) {
        partner->hungUp = true;
    }
}

void FakeNetwork::Close(NetSocket socket) {
    FakeSocket *s = Find(socket);
    // A second close, or one of an unknown number, does nothing.
    if (s && s->open) {
        CloseEnd(*s);
    }
}

static void FakeNetworkSetError(NetError *error, NetError value) {
    if (error) {
        *error = value;
    }
}

bool FakeNetwork::Bind(NetSocket socket, NetAddress address, bool reuseAddress, NetError *error) {
    if (TakeFailure(Call::Bind, socket, error)) {
        return false;
    }
    FakeSocket *s = Find(socket);
    if (!s || !s->open) {
        FakeNetworkSetError(error, NetError::NotSock);
        return false;
    }
    if (s->bound) {
        FakeNetworkSetError(error, NetError::Inval);
        return false;
    }
    if (address.port == 0) {
        address.port = FreshPort();
    } else {
        // TCP and UDP ports are separate, and two different ips may share a port. The reuse flag
        // is recorded for the test and does not lift a conflict. Accepted sockets are bound to
        // their listener's port, so they can keep it taken after the listener has closed.
        for (const FakeSocket &other : sockets_) {
            if (other.open && other.bound && other.tcp == s->tcp && other.local.port == address.port &&
                (other.local.ip == 0 || address.ip == 0 || other.local.ip == address.ip)) {
                FakeNetworkSetError(error, NetError::Unknown);  // address in use
                return false;
            }
        }
    }
    s->bound = true;
    s->local = address;
    s->reuseAddress = reuseAddress;
    return true;
}

bool FakeNetwork::LocalAddress(NetSocket socket, NetAddress *address) {
    const FakeSocket *s = Find(socket);
    if (!s || !s->open || !s->bound) {
        return false;
    }
    *address = s->local;
    return true;
}

bool FakeNetwork::Listen(NetSocket socket, int backlog, NetError *error) {
    if (TakeFailure(Call::Listen, socket, error)) {
        return false;
    }
    FakeSocket *s = Find(socket);
    if (!s || !s->open) {
        FakeNetworkSetError(error, NetError::NotSock);
        return false;
    }
    if (!s->tcp || !s->bound || s->connected) {
        FakeNetworkSetError(error, NetError::Inval);
        return false;
    }
    s->listening = true;
    // Recorded for StateOf; the waiting list is not limited by it.
    s->backlog = backlog;
    return true;
}

NetSocket FakeNetwork::Accept(NetSocket listener, NetAddress *peer, NetError *error) {
    if (TakeFailure(Call::Accept, listener, error)) {
        return NoNetSocket;
    }
    FakeSocket *l = Find(listener);
    if (!l || !l->open) {
        FakeNetworkSetError(error, NetError::NotSock);
        return NoNetSocket;
    }
    if (!l->listening) {
        FakeNetworkSetError(error, NetError::Inval);
        return NoNetSocket;
    }
    if (l->waiting.empty()) {
        FakeNetworkSetError(error, NetError::WouldBlock);
        return NoNetSocket;
    }
    const NetSocket accepted = l->waiting.front();
    l->waiting.pop_front();
    FakeSocket &s = *Find(accepted);
    // Accepted sockets come with this already set, without a SetNoDelay call.
    s.noDelay = true;
    if (peer) {
        *peer = s.remote;
    }
    counters.accepts++;
    return accepted;
}

bool FakeNetwork::SetNoDelay(NetSocket socket) {
    FakeSocket *s = Find(socket);
    if (!s || !s->open || !s->tcp) {
        return false;
    }
    s->noDelay = true;
    return true;
}

bool FakeNetwork::SetSendBuffer(NetSocket socket, int bytes) {
    FakeSocket *s = Find(socket);
    if (!s || !s->open) {
        return false;
    }
    s->sendBuffer = bytes;
    return true;
}

bool FakeNetwork::ConnectUdp(NetSocket socket, NetAddress address, NetError *error) {
    if (TakeFailure(Call::ConnectUdp, socket, error)) {
        return false;
    }
    FakeSocket *s = Find(socket);
    if (!s || !s->open) {
        FakeNetworkSetError(error, NetError::NotSock);
        return false;
    }
    if (s->tcp) {
        FakeNetworkSetError(error, NetError::Inval);
        return false;
    }
    // An unbound socket gets a port here, so the peer has an address to answer to; a socket bound
    // earlier keeps its own.
    if (!s->bound) {
        s->bound = true;
        s->local = {0, FreshPort()};
    }
    s->connected = true;
    // The sender is checked when a datagram arrives, so those queued before this call stay
    // readable whoever sent them. Calling again replaces the peer.
    s->remote = address;
    return true;
}

bool FakeNetwork::ConnectTcp(NetSocket socket, NetAddress address, int timeoutMs, NetError *error) {
    (void)timeoutMs;  // nothing here waits
    if (TakeFailure(Call::ConnectTcp, socket, error)) {
        return false;
    }
    FakeSocket *s = Find(socket);
    if (!s || !s->open) {
        FakeNetworkSetError(error, NetError::NotSock);
        return false;
    }
    if (!s->tcp || s->listening || s->connected) {
        FakeNetworkSetError(error, NetError::Inval);
        return false;
    }
    if (!s->bound) {
        s->bound = true;
        s->local = {NetLoopbackIp, FreshPort()};
    }
    const NetAddress local = {s->local.ip != 0 ? s->local.ip : NetLoopbackIp, s->local.port};
    // Our own listeners are tried first and by port alone, so a ListenRemote address is reached
    // only if none of them listens on its port.
    const NetSocket listener = ListenerOnPort(address.port);
    if (listener != NoNetSocket) {
        const NetSocket other = NewSocket(true);  // moves the sockets: find them again
        FakeSocket &l = *Find(listener);
        FakeSocket &o = *Find(other);
        FakeSocket &me = *Find(socket);
        o.bound = true;
        o.connected = true;
        o.local = {l.local.ip != 0 ? l.local.ip : NetLoopbackIp, l.local.port};
        o.remote = local;
        o.partner = socket;
        // Connected at once, before the other side accepts; bytes sent meanwhile wait in the other
        // socket's inbox.
        me.connected = true;
        me.remote = o.local;
        me.partner = other;
        l.waiting.push_back(other);
        return true;
    }
    // This branch makes a peer but no socket, so s is still valid here.
    if (std::find(remoteListeners_.begin(), remoteListeners_.end(), address) != remoteListeners_.end()) {
        const Peer peer = static_cast<Peer>(peers_.size());
        PeerState &p = peers_.emplace_back();
        p.socket = socket;
        p.address = address;
        p.remote = true;
        s->connected = true;
        s->remote = address;
        s->peer = peer;
        return true;
    }
    FakeNetworkSetError(error, NetError::Unknown);  // refused
    return false;
}

NetIoResult FakeNetwork::Send(NetSocket socket, const void *bytes, int n) {
    // Counted before any check, so failed calls are included.
    counters.sends++;
    NetIoResult result;
    if (TakeFailure(Call::Send, socket, &result.error)) {
        return result;
    }
    FakeSocket *s = Find(socket);
    if (!s || !s->open) {
        return {0, NetError::NotSock};
    }
    if (n < 0) {
        return {0, NetError::Inval};
    }
    if (!s->connected) {
        return {0, NetError::NotConn};
    }
    const auto *b = static_cast<const uint8_t *>(bytes);
    if (!s->tcp) {
        if (s->refusal) {
            s->refusal = false;  // the refusal is read away; this datagram is lost
            counters.datagramsSent++;
            counters.datagramsLost++;
            return {n, NetError::None};
        }
        Route(Way::FromUs, {s->local.ip != 0 ? s->local.ip : NetLoopbackIp, s->local.port}, s->remote, b, n);
        return {n, NetError::None};
    }
    // Must come before the hungUp test: the first Send after a reset gives the reset's own error,
    // and later ones give ConnReset.
    if (s->resetError != NetError::None) {
        return {0, std::exchange(s->resetError, NetError::None)};
    }
    if (s->hungUp) {
        return {0, NetError::ConnReset};
    }
    if (s->peer != NoPeer) {
        PeerState &p = peers_[s->peer];
        int taken = n;
        // With a window of 10, a send of 8 is taken whole and leaves 2, the next send of 8 returns
        // 2, and the one after gives WouldBlock. A send of 0 bytes succeeds even with no room.
        if (p.window >= 0) {
            if (p.window == 0 && n > 0) {
                return {0, NetError::WouldBlock};
            }
            taken = std::min(n, p.window);
            p.window -= taken;
        }
        p.received.insert(p.received.end(), b, b + taken);
        return {taken, NetError::None};
    }
    // Between two of our own sockets there is no window: all n bytes are in the partner's inbox
    // when this returns, with no Poll needed in between.
    if (FakeSocket *partner = Find(s->partner); partner && partner->open) {
        partner->inbox.insert(partner->inbox.end(), b, b + n);
    }
    return {n, NetError::None};
}

NetIoResult FakeNetwork::Receive(NetSocket socket, void *buffer, int capacity) {
    counters.receives++;
    NetIoResult result;
    if (TakeFailure(Call::Receive, socket, &result.error)) {
        return result;
    }
    FakeSocket *s = Find(socket);
    if (!s || !s->open) {
        return {0, NetError::NotSock};
    }
    if (capacity <= 0) {
        return {0, NetError::Inval};
    }
    if (!s->tcp) {
        // The sender and the cut mark are dropped here: a datagram longer than the buffer is
        // shortened without the caller being told.
        NetAddress from;
        bool truncated = false;
        return TakeDatagram(*s, buffer, capacity, &from, &truncated);
    }
    // Reset and close are looked at only once the inbox is empty, so bytes sent before them are
    // not lost. A close then gives 0 bytes without an error on each further call.
    if (s->inbox.empty()) {
        if (s->resetError != NetError::None) {
            return {0, std::exchange(s->resetError, NetError::None)};
        }
        if (s->hungUp) {
            return {0, NetError::None};
        }
        return {0, s->connected ? NetError::WouldBlock : NetError::NotConn};
    }
    int64_t n = std::min<int64_t>(capacity, static_cast<int64_t>(s->inbox.size()));
    if (s->receiveLimit > 0) {
        n = std::min<int64_t>(n, s->receiveLimit);
    }
    // With cuts at 3 and 10, 12 bytes waiting and a large buffer, the calls return 3, 7 and 2
    // bytes. Cuts already reached are dropped first; otherwise the next line would compute a
    // length of 0 or less, and 0 bytes would look like the end of the stream.
    while (!s->cuts.empty() && s->cuts.front() <= s->taken) {
        s->cuts.erase(s->cuts.begin());
    }
    if (!s->cuts.empty()) {
        n = std::min(n, s->cuts.front() - s->taken);
    }
    std::copy_n(s->inbox.begin(), n, static_cast<uint8_t *>(buffer));
    s->inbox.erase(s->inbox.begin(), s->inbox.begin() + n);
    s->taken += n;
    return {static_cast<int>(n), NetError::None};
}

NetIoResult FakeNetwork::SendTo(NetSocket socket, NetAddress to, const void *bytes, int n) {
    counters.sends++;
    NetIoResult result;
    if (TakeFailure(Call::SendTo, socket, &result.error)) {
        return result;
    }
    FakeSocket *s = Find(socket);
    if (!s || !s->open) {
        return {0, NetError::NotSock};
    }
    if (s->tcp || n < 0) {
        return {0, NetError::Inval};
    }
    // Binds on first use, so that the datagram carries a sender port at which answers reach this
    // socket.
    if (!s->bound) {
        s->bound = true;
        s->local = {0, FreshPort()};
    }
    Route(Way::FromUs, {s->local.ip != 0 ? s->local.ip : NetLoopbackIp, s->local.port}, to,
          static_cast<const uint8_t *>(bytes), n);
    return {n, NetError::None};
}

NetIoResult FakeNetwork::ReceiveFrom(NetSocket socket, void *buffer, int capacity, NetAddress *from,
                                     bool *truncated) {
    counters.receives++;
    *truncated = false;
    NetIoResult result;
    if (TakeFailure(Call::ReceiveFrom, socket, &result.error)) {
        return result;
    }
    FakeSocket *s = Find(socket);
    if (!s || !s->open) {
        return {0, NetError::NotSock};
    }
    if (s->tcp || capacity < 0) {
        return {0, NetError::Inval};
    }
    return TakeDatagram(*s, buffer, capacity, from, truncated);
}

// Removes the whole datagram even when the buffer takes just part of it: 10 bytes read with a
// capacity of 4 give 4, set truncated and lose the other 6. A capacity of 0, which ReceiveFrom
// lets through, discards one datagram. When none waits, from is left as it was.
NetIoResult FakeNetwork::TakeDatagram(FakeSocket &socket, void *buffer, int capacity, NetAddress *from,
                                      bool *truncated) {
    FakeSocket *s = &socket;
    if (s->datagrams.empty()) {
        s->refusal = false;  // read away: nothing received
        return {0, NetError::WouldBlock};
    }
    FakeSocket::InDatagram &d = s->datagrams.front();
    const int n = std::min(capacity, static_cast<int>(d.bytes.size()));
    std::copy_n(d.bytes.begin(), n, static_cast<uint8_t *>(buffer));
    *truncated = n < static_cast<int>(d.bytes.size());
    *from = d.from;
    s->datagrams.pop_front();
    return {n, NetError::None};
}

// Moves the clock before looking at the sockets, so a datagram due at this step is readable in
// this same call. A scripted failure is used up even with no entries, and the clock still
// advances.
bool FakeNetwork::Poll(NetPollEntry *entries, int count) {
    counters.polls++;
    step_++;
    DeliverDue();
    const bool fail = failNextPoll_;
    failNextPoll_ = false;
    for (int i = 0; i < count; i++) {
        NetPollEntry &e = entries[i];
        // Clears the results of the previous Poll, keeping just the socket.
        e = NetPollEntry{e.socket, 0, 0, 0, 0, NetError::None};
        FakeSocket *s = Find(e.socket);
        // Comes before the socket's own state, so a failed Poll does not use up a reset error; the
        // next one still reports it.
        if (fail) {
            e.failed = 1;
            e.error = failNextPollError_;
        } else if (!s || !s->open || s->failed) {
            e.failed = 1;
            e.error = NetError::NotSock;
        } else if (s->listening) {
            e.acceptable = !s->waiting.empty();
        } else if (s->tcp) {
            // Stays set after a close or reset, even with the inbox empty, so that the reader
            // comes back and gets the 0 bytes.
            e.readable = !s->inbox.empty() || s->hungUp;
            if (s->resetError != NetError::None) {
                // Reported once, as reading the socket's error clears it.
                e.closed = 1;
                e.error = std::exchange(s->resetError, NetError::None);
            }
        } else {
            e.readable = !s->datagrams.empty();
            s->refusal = false;
        }
    }
    return !fail;
}

// Dotted addresses are tried first, so a name added in that form has no effect. Names must match
// exactly, including case, and the first one added wins among duplicates.
bool FakeNetwork::Resolve(const char *name, uint32_t *ip) {
    if (ParseDottedIp(name, ip)) {
        return true;
    }
    for (const HostName &h : hostNames_) {
        if (std::strcmp(h.name, name) == 0) {
            *ip = h.ip;
            return true;
        }
    }
    return false;
}

void FakeNetwork::AddHostName(const char *name, uint32_t ip) {
    HostName &h = hostNames_.emplace_back();
    // Keeps at most 63 characters and the ending zero, which strcmp in Resolve relies on.
    std::snprintf(h.name, sizeof h.name, "%s", name);
    h.ip = ip;
}
