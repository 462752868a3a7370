#include "tests/net/test_peer.h"

#include <chrono>

#include "platform/timer.h"

namespace test_peer {

namespace {

// The peers that frames are handed to, by the splitter's arg.
std::vector<TcpPeer *> PeerSlots;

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

bool WaitFor(const std::function<bool()> &done, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= end) {
            return done();
        }
        PlatformSleepMs(1);
    }
}

uint16_t FreePort()
{
    NetSocketService &net = NetSockets();
    for (int attempt = 0; attempt < 20; ++attempt) {
        NetError error;
        const NetSocket tcp = net.OpenTcp(&error);
        const NetSocket udp = net.OpenUdp(&error);
        NetAddress bound;
        const bool ok = net.Bind(tcp, NetAddress{0, 0}, false, &error) && net.LocalAddress(tcp, &bound) &&
                        net.Bind(udp, NetAddress{0, bound.port}, false, &error);
        net.Close(tcp);
        net.Close(udp);
        if (ok) {
            return bound.port;
        }
    }
    return 0;
}

TcpPeer::TcpPeer() : record_(std::make_unique<SocketRecord>())
{
    record_->Clear();
    slot_ = TakePeerSlot(this);
}

TcpPeer::~TcpPeer()
{
    NetSockets().Close(record_->socket);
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
    record_->socket = socket;
    record_->peer = host;
    record_->sendEnabled = 1;
    return true;
}

bool TcpPeer::SendFrame(const uint8_t *bytes, int n)
{
    if (record_->socket == NoNetSocket || !record_->sendEnabled) {
        return false;
    }
    record_->SendFramed(bytes, n);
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
    peer->frames_.emplace_back(bytes, bytes + size);
}

bool TcpPeer::Pump()
{
    SocketRecord &record = *record_;
    while (!closed_ && record.socket != NoNetSocket) {
        const NetIoResult got =
            NetSockets().Receive(record.socket, record.receiveBuffer + record.fill, ReceiveBufferSize - static_cast<int>(record.fill));
        if (got.error == NetError::WouldBlock) {
            break;
        }
        if (got.error != NetError::None || got.bytes == 0 ||
            SplitFramedPackets(&record, slot_, got.bytes, TakeFrame)) {
            closed_ = true;
        }
    }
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
