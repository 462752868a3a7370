#pragma once

#include <cstdint>

// IPv4 sockets for the multiplayer transport and the other programs the
// simulator talks to. Every socket is non-blocking; every TCP socket has
// Nagle's delay switched off. Readiness is read once per frame with one
// poll over all open sockets, never by waiting.
//
// The service is an interface so that the tests can put a scripted network
// in its place (NetSockets() returns the one in use). The real one sits on
// POSIX sockets.

using NetSocket = int;
constexpr NetSocket NoNetSocket = -1;

// The error codes the transport reports, named as the error reporter prints
// them. None of these numbers travel on the wire.
enum class NetError : uint8_t {
    None = 0,
    Intr,
    Acces,
    Fault,
    Inval,
    WouldBlock,
    InProgress,
    NotSock,
    MsgSize,
    OpNotSupp,
    NetDown,
    NetReset,
    ConnAborted,
    ConnReset,
    NoBufs,
    NotConn,
    Shutdown,
    TimedOut,
    HostUnreach,
    NotInitialised,  // never produced here: no start-up can fail
    Unknown,
};

// An IPv4 address and port, both in host byte order (127.0.0.1 is
// 0x7f000001). Two addresses are the same when both parts are.
struct NetAddress {
    uint32_t ip = 0;
    uint16_t port = 0;

    bool operator==(const NetAddress &other) const = default;
};

constexpr uint32_t NetLoopbackIp = 0x7f000001u;

// What a send or receive did. error None: `bytes` were moved (a send may
// move fewer than asked; a stream receive of 0 bytes is the peer's orderly
// close). Otherwise nothing was moved: WouldBlock when the socket is not
// ready, else the reason.
struct NetIoResult {
    int bytes = 0;
    NetError error = NetError::None;
};

// One socket's readiness from NetSocketService::Poll.
struct NetPollEntry {
    NetSocket socket = NoNetSocket;
    uint8_t acceptable = 0;  // a listener has a connection waiting
    uint8_t readable = 0;    // data waiting, or the peer closed (read first: 0 bytes is the close)
    uint8_t closed = 0;      // the connection failed or was reset; `error` says why
    uint8_t failed = 0;      // the socket itself is unusable (not open, or the poll failed)
    NetError error = NetError::None;
};

class NetSocketService {
public:
    virtual ~NetSocketService() = default;

    // A new socket, or NoNetSocket with the reason.
    virtual NetSocket OpenTcp(NetError *error) = 0;
    virtual NetSocket OpenUdp(NetError *error) = 0;
    virtual void Close(NetSocket socket) = 0;

    // Binds to the address (ip 0: any; port 0: a free one). reuseAddress is
    // for TCP listeners only: on UDP it would let a second host share the
    // port unnoticed.
    virtual bool Bind(NetSocket socket, NetAddress address, bool reuseAddress, NetError *error) = 0;
    // The address a socket is bound to (the port chosen for port 0).
    virtual bool LocalAddress(NetSocket socket, NetAddress *address) = 0;
    virtual bool Listen(NetSocket socket, int backlog, NetError *error) = 0;
    // A waiting connection (non-blocking, no delay), or NoNetSocket.
    virtual NetSocket Accept(NetSocket listener, NetAddress *peer, NetError *error) = 0;
    // Switches off the send delay of a TCP socket.
    virtual bool SetNoDelay(NetSocket socket) = 0;
    virtual bool SetSendBuffer(NetSocket socket, int bytes) = 0;

    // A UDP socket's fixed peer: sends go there and only its datagrams come in.
    virtual bool ConnectUdp(NetSocket socket, NetAddress address, NetError *error) = 0;
    // A TCP connection within timeoutMs, for worker threads (the socket stays
    // non-blocking).
    virtual bool ConnectTcp(NetSocket socket, NetAddress address, int timeoutMs, NetError *error) = 0;

    // Stream and connected-datagram traffic. A send never raises a signal: a
    // closed peer is ConnReset.
    virtual NetIoResult Send(NetSocket socket, const void *bytes, int n) = 0;
    virtual NetIoResult Receive(NetSocket socket, void *buffer, int capacity) = 0;
    // Datagrams. A datagram longer than the buffer is cut and *truncated set;
    // on a connected socket a refusal by the peer's machine is no error.
    virtual NetIoResult SendTo(NetSocket socket, NetAddress to, const void *bytes, int n) = 0;
    virtual NetIoResult ReceiveFrom(NetSocket socket, void *buffer, int capacity, NetAddress *from,
                                    bool *truncated) = 0;

    // Fills in the readiness of every entry with one look and no waiting.
    // false when the look itself failed (every entry is then marked failed).
    virtual bool Poll(NetPollEntry *entries, int count) = 0;

    // A host name or dotted address to an IPv4 address (may wait: worker
    // threads only).
    virtual bool Resolve(const char *name, uint32_t *ip) = 0;
};

// The service in use: the real one unless a test put another in its place.
NetSocketService &NetSockets();
// Puts a service in place of the real one; null goes back to the real one.
void SetNetSocketService(NetSocketService *service);

// Dotted text: at most 15 characters in 16 bytes.
bool ParseDottedIp(const char *text, uint32_t *ip);
void FormatDottedIp(uint32_t ip, char text[16]);
// True for "invalid" and any name ending in ".invalid" (letter case ignored,
// a final dot allowed): the program's default servers are named so, and such
// a name is never looked up.
bool IsReservedInvalidName(const char *name);

// The time limit of ConnectTcp for worker threads that open connections.
constexpr int NetConnectTimeoutMs = 10000;
