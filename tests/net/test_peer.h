#pragma once

// Clients of a host on 127.0.0.1 for the process tests of the multiplayer
// transport: a TCP peer that speaks the transport's framing (through net/'s
// own framing code) and scripts a session's frames (game batches, reliable
// packets, forwards), a listener that lets a guest program connect to such
// a peer playing the host, and a UDP peer. Both sit on the socket service in use
// (NetSockets()). Every wait is bounded: it ends when the event came or the
// time-out passed, whichever is first.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "net/socket_layer.h"
#include "platform/net_socket.h"
#include "tests/child_process.h"

namespace test_peer {

// The bounded wait and the free port of the process tests.
using child_process::FreePort;
using child_process::WaitFor;

// A game batch as a peer received it: the host's own (from -1), or a
// forward {2, from, batch} of connection `from`'s batch.
struct ReceivedBatch {
    int from;
    uint16_t frame;
    uint16_t echo;
    std::vector<uint8_t> bytes;  // the whole batch frame, type byte first
    std::chrono::steady_clock::time_point arrived;
};

// {0, u16 frame, u16 echo} and each packet as [length][bytes].
std::vector<uint8_t> GameBatchFrame(uint16_t frame, uint16_t echo,
                                    const std::vector<std::vector<uint8_t>> &packets = {});
// The packets of a batch frame (type byte first), in order; a length that
// runs past the end ends the list.
std::vector<std::vector<uint8_t>> BatchPackets(const std::vector<uint8_t> &batch);

class TcpListener;

class TcpPeer {
public:
    TcpPeer();
    ~TcpPeer();
    TcpPeer(const TcpPeer &) = delete;
    TcpPeer &operator=(const TcpPeer &) = delete;

    // Connects to 127.0.0.1:port within timeoutMs.
    bool Connect(uint16_t port, int timeoutMs = 2000);
    // Takes the next connection the listener gets within timeoutMs.
    bool Accept(const TcpListener &listener, int timeoutMs);
    // Sends [n][bytes] whole, through the transport's framed send.
    bool SendFrame(const uint8_t *bytes, int n);
    // Sends bytes as they are (a size byte of 0, a frame cut in two).
    bool SendRaw(const uint8_t *bytes, int n);
    // A game batch (GameBatchFrame); a reliable packet as {1, packet}.
    bool SendBatch(uint16_t frame, uint16_t echo, const std::vector<std::vector<uint8_t>> &packets = {});
    bool SendReliablePacket(const std::vector<uint8_t> &packet);
    // A frame for the connection with that ucid, through the host:
    // {2, ucid, inner}.
    bool SendForward(uint8_t ucid, const std::vector<uint8_t> &inner);

    // The game batches among the frames that came, in order: type 0 frames
    // and type 2 forwards of a type 0 frame.
    std::vector<ReceivedBatch> Batches() const;

    // Reads what came. false once the host closed or reset the connection.
    bool Pump();
    // Waits until the host closed the connection; true when it did within
    // timeoutMs.
    bool WaitClosed(int timeoutMs);
    // Waits until `count` frames came in; true when they did.
    bool WaitFrames(int count, int timeoutMs);
    // Still connected and nothing closed from the host's side (reads first).
    bool Open();

    const std::vector<std::vector<uint8_t>> &Frames() const { return frames_; }
    // When frame i came (read by Pump).
    std::chrono::steady_clock::time_point Arrived(size_t i) const { return arrived_[i]; }
    NetAddress Local() const;
    NetSocket Socket() const { return record_->socket; }

private:
    static void TakeFrame(int arg, int size, const uint8_t *bytes);

    std::unique_ptr<SocketRecord> record_;  // socket, receive buffer and send state
    std::vector<std::vector<uint8_t>> frames_;
    std::vector<std::chrono::steady_clock::time_point> arrived_;
    bool closed_ = false;
    int slot_ = -1;
};

// A TCP listener on 127.0.0.1 for a guest program to connect to.
class TcpListener {
public:
    TcpListener();
    ~TcpListener();
    TcpListener(const TcpListener &) = delete;
    TcpListener &operator=(const TcpListener &) = delete;

    // Listens on a free port (0 when none could be bound).
    uint16_t Open();
    NetSocket Socket() const { return socket_; }

private:
    NetSocket socket_ = NoNetSocket;
};

class UdpPeer {
public:
    UdpPeer();
    ~UdpPeer();
    UdpPeer(const UdpPeer &) = delete;
    UdpPeer &operator=(const UdpPeer &) = delete;

    bool SendTo(uint16_t port, const uint8_t *bytes, int n);
    // Waits for one datagram (at most 256 bytes kept); empty when none came.
    std::vector<uint8_t> Receive(int timeoutMs);
    NetAddress Local() const;

private:
    NetSocket socket_ = NoNetSocket;
};

}  // namespace test_peer
