/*
 * Plays one end of a loopback connection from inside a test, with no thread of its own: bytes move
 * only while a send, pump or wait method runs. TCP bytes go from the socket into the record's
 * buffer, SplitFramedPackets cuts them into frames, and a process-wide slot table leads each frame
 * back to its peer, because the callback gets an int and no pointer. Frames pile up raw and are
 * decoded on demand by Batches. The slot table has no lock, so peers must be made, pumped and
 * destroyed without overlap between threads.
 */
#include "tests/net/test_peer.h"

#include <chrono>

namespace test_peer {

namespace {

// The peers that frames are handed to, by the splitter's arg.
std::vector<TcpPeer *> PeerSlots;

// Reuses the first empty slot before growing the table, and never moves an entry, so the index a
// live peer holds stays right. With slots {A, null, C} the new peer gets 1; with {A, B} it is
// appended and gets 2.
int TakePeerSlot(TcpPeer *peer)
{
    for (size_t i = 0; i < PeerSlots.size(); ++i) {
        if (PeerSlots[i] == nullptr) {
            PeerSlots[i] = peer;
            return static_cast<int>(i);
        }
    }
    PeerSlots.push_back(peer);
    return static_cast<int>(PeerSlots.size()) - 1;
}

}  // namespace

std::vector<uint8_t> GameBatchFrame(uint16_t frame, uint16_t echo, const std::vector<std::vector<uint8_t>> &packets)
{
    // Both numbers go low byte first: frame 0x0102 is written as 02 01.
    std::vector<uint8_t> bytes = {0, static_cast<uint8_t>(frame & 0xff), static_cast<uint8_t>(frame >> 8),
                                  static_cast<uint8_t>(echo & 0xff), static_cast<uint8_t>(echo >> 8)};
    for (const std::vector<uint8_t> &packet : packets) {
        // The length has one byte, so a packet must be at most 255 bytes long for a reader to find
        // the next one.
        bytes.push_back(static_cast<uint8_t>(packet.size()));
        bytes.insert(bytes.end(), packet.begin(), packet.end());
    }
    return bytes;
}

std::vector<std::vector<uint8_t>> BatchPackets(const std::vector<uint8_t> &batch)
{
    std::vector<std::vector<uint8_t>> packets;
    size_t at = 5;
    // The first test guards the read of batch[at], also for a batch shorter than its 5-byte
    // header. In a batch of 9 bytes a length of 3 at index 5 just fits (5 + 1 + 3 = 9); a length
    // of 4 ends the list. A length of 0 gives an empty packet and moves on by one.
    while (at < batch.size() && at + 1 + batch[at] <= batch.size()) {
        const auto first = batch.begin() + static_cast<std::ptrdiff_t>(at + 1);
        packets.emplace_back(first, first + batch[at]);
        at += 1 + batch[at];
    }
    return packets;
}

TcpPeer::TcpPeer() : record_(std::make_unique<SocketRecord>())
{
    record_->Clear();
    // The table keeps this object's address, which holds because the class can't be copied.
    slot_ = TakePeerSlot(this);
}

TcpPeer::~TcpPeer()
{
    NetSockets().Close(record_->socket);
    // The slot is emptied and not erased, since erasing would shift the indexes that other peers
    // hold.
    PeerSlots[static_cast<size_t>(slot_)] = nullptr;
}

bool TcpPeer::Connect(uint16_t port, int timeoutMs)
{
    NetError error;
    const NetSocket socket = NetSockets().OpenTcp(&error);
    if (socket == NoNetSocket) {
        return false;
    }
    const NetAddress host{NetLoopbackIp, port};
    if (!NetSockets().ConnectTcp(socket, host, timeoutMs, &error)) {
        NetSockets().Close(socket);
        return false;
    }
    // The record takes the socket only after the connection stands, so a failed attempt leaves the
    // record as it was and its socket closed.
    record_->socket = socket;
    record_->peer = host;
    record_->sendEnabled = 1;
    return true;
}

bool TcpPeer::Accept(const TcpListener &listener, int timeoutMs)
{
    NetSocket accepted = NoNetSocket;
    NetAddress from;
    // The wait's own result isn't needed: `accepted` stays NoNetSocket if the time runs out.
    WaitFor(
        [&] {
            NetError error;
            accepted = NetSockets().Accept(listener.Socket(), &from, &error);
            return accepted != NoNetSocket;
        },
        timeoutMs);
    if (accepted == NoNetSocket) {
        return false;
    }
    record_->socket = accepted;
    record_->peer = from;
    record_->sendEnabled = 1;
    return true;
}

bool TcpPeer::SendBatch(uint16_t frame, uint16_t echo, const std::vector<std::vector<uint8_t>> &packets)
{
    const std::vector<uint8_t> bytes = GameBatchFrame(frame, echo, packets);
    return SendFrame(bytes.data(), static_cast<int>(bytes.size()));
}

bool TcpPeer::SendReliablePacket(const std::vector<uint8_t> &packet)
{
    std::vector<uint8_t> bytes{1};
    bytes.insert(bytes.end(), packet.begin(), packet.end());
    return SendFrame(bytes.data(), static_cast<int>(bytes.size()));
}

bool TcpPeer::SendForward(uint8_t ucid, const std::vector<uint8_t> &inner)
{
    std::vector<uint8_t> bytes{2, ucid};
    bytes.insert(bytes.end(), inner.begin(), inner.end());
    return SendFrame(bytes.data(), static_cast<int>(bytes.size()));
}

std::vector<ReceivedBatch> TcpPeer::Batches() const
{
    std::vector<ReceivedBatch> batches;
    for (size_t i = 0; i < frames_.size(); ++i) {
        const std::vector<uint8_t> &frame = frames_[i];
        // A forwarded batch needs 7 bytes: 2 for {2, ucid} and 5 for the batch header. A forward
        // of anything else fails here and is then skipped below, as its first byte isn't 0.
        const bool forward = frame.size() >= 7 && frame[0] == 2 && frame[2] == 0;
        if (!forward && (frame.size() < 5 || frame[0] != 0)) {
            continue;
        }
        const size_t at = forward ? 2 : 0;
        ReceivedBatch batch;
        batch.from = forward ? frame[1] : -1;
        batch.frame = static_cast<uint16_t>(frame[at + 1] | frame[at + 2] << 8);
        batch.echo = static_cast<uint16_t>(frame[at + 3] | frame[at + 4] << 8);
        // The forward's two leading bytes are dropped, so BatchPackets can read either kind.
        batch.bytes.assign(frame.begin() + static_cast<std::ptrdiff_t>(at), frame.end());
        batch.arrived = arrived_[i];
        batches.push_back(std::move(batch));
    }
    return batches;
}

bool TcpPeer::SendFrame(const uint8_t *bytes, int n)
{
    if (record_->socket == NoNetSocket || !record_->sendEnabled) {
        return false;
    }
    record_->SendFramed(bytes, n);
    // A send that failed is recognised by the flag being cleared during the call.
    return record_->sendEnabled != 0;
}

bool TcpPeer::SendRaw(const uint8_t *bytes, int n)
{
    int sent = 0;
    const bool done = WaitFor(
        [&] {
            const NetIoResult result = NetSockets().Send(record_->socket, bytes + sent, n - sent);
            if (result.error == NetError::None) {
                sent += result.bytes;
            } else if (result.error != NetError::WouldBlock) {
                // A hard error ends the wait early; the count check after it still turns the
                // result into false.
                return true;
            }
            return sent == n;
        },
        2000);
    return done && sent == n;
}

void TcpPeer::TakeFrame(int arg, int size, const uint8_t *bytes)
{
    TcpPeer *peer = PeerSlots[static_cast<size_t>(arg)];
    // Frame and time are appended together, so index i means the same frame in both lists.
    peer->frames_.emplace_back(bytes, bytes + size);
    peer->arrived_.push_back(std::chrono::steady_clock::now());
}

bool TcpPeer::Pump()
{
    SocketRecord &record = *record_;
    while (!closed_ && record.socket != NoNetSocket) {
        // New bytes go behind the `fill` bytes already held, which lets a frame arrive in pieces.
        const NetIoResult got =
            NetSockets().Receive(record.socket, record.receiveBuffer + record.fill, ReceiveBufferSize - static_cast<int>(record.fill));
        if (got.error == NetError::WouldBlock) {
            break;
        }
        // Zero bytes without an error is TCP's orderly end. A nonzero result from the splitter
        // also counts as closed, and closed_ is never reset.
        if (got.error != NetError::None || got.bytes == 0 ||
            SplitFramedPackets(&record, slot_, got.bytes, TakeFrame)) {
            closed_ = true;
        }
    }
    // Without a socket the loop is skipped and this is true, which is why Open tests the socket
    // first.
    return !closed_;
}

bool TcpPeer::WaitClosed(int timeoutMs)
{
    return WaitFor([this] { return !Pump(); }, timeoutMs);
}

bool TcpPeer::WaitFrames(int count, int timeoutMs)
{
    return WaitFor(
        [this, count] {
            Pump();
            // Counts all frames since the peer was made, not just those that came during this
            // wait.
            return static_cast<int>(frames_.size()) >= count;
        },
        timeoutMs);
}

bool TcpPeer::Open()
{
    return record_->socket != NoNetSocket && Pump();
}

NetAddress TcpPeer::Local() const
{
    NetAddress address;
    NetSockets().LocalAddress(record_->socket, &address);
    return address;
}

TcpListener::TcpListener() = default;

TcpListener::~TcpListener()
{
    NetSockets().Close(socket_);
}

uint16_t TcpListener::Open()
{
    NetSocketService &net = NetSockets();
    NetError error;
    socket_ = net.OpenTcp(&error);
    NetAddress bound;
    // Port 0 lets the system choose, so the real port is known only from LocalAddress after Bind.
    // On failure the socket stays in socket_ for the destructor to close.
    if (socket_ == NoNetSocket || !net.Bind(socket_, NetAddress{NetLoopbackIp, 0}, true, &error) ||
        !net.LocalAddress(socket_, &bound) || !net.Listen(socket_, 5, &error)) {
        return 0;
    }
    return bound.port;
}

UdpPeer::UdpPeer()
{
    NetError error;
    socket_ = NetSockets().OpenUdp(&error);
    NetSockets().Bind(socket_, NetAddress{NetLoopbackIp, 0}, false, &error);
}

UdpPeer::~UdpPeer()
{
    NetSockets().Close(socket_);
}

bool UdpPeer::SendTo(uint16_t port, const uint8_t *bytes, int n)
{
    const NetIoResult sent = NetSockets().SendTo(socket_, NetAddress{NetLoopbackIp, port}, bytes, n);
    return sent.error == NetError::None && sent.bytes == n;
}

std::vector<uint8_t> UdpPeer::Receive(int timeoutMs)
{
    uint8_t buffer[256];
    // Minus one means nothing came yet, so a datagram of 0 bytes ends the wait too, though the
    // caller then gets the same empty vector as after a time-out.
    int got = -1;
    WaitFor(
        [&] {
            bool truncated = false;
            const NetIoResult result = NetSockets().ReceiveFrom(socket_, buffer, sizeof(buffer), nullptr, &truncated);
            if (result.error == NetError::None) {
                got = result.bytes;
            }
            return got >= 0;
        },
        timeoutMs);
    return got < 0 ? std::vector<uint8_t>{} : std::vector<uint8_t>(buffer, buffer + got);
}

NetAddress UdpPeer::Local() const
{
    NetAddress address;
    NetSockets().LocalAddress(socket_, &address);
    return address;
}

}  // namespace test_peer
