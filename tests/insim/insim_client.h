#pragma once

// An InSim client for the tests: an outside program's side of InSim, on
// 127.0.0.1 by TCP and by UDP. Its packets are written byte by byte from the
// packet tables (size, type, ReqI, subtype, then the fields, little-endian,
// texts zero-padded), not from the program's own headers, so a layout
// mistake on either side shows. Later packet kinds add their builders and
// parsers here.
//
// Everything received is kept in arrival order with the transport it came
// by; the TCP stream is cut by each packet's size byte. Every wait is
// bounded by a time-out.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/net_socket.h"

namespace insim_client {

using Bytes = std::vector<uint8_t>;

// Packet types (byte 1) and their sizes.
constexpr uint8_t IsInit = 1;
constexpr uint8_t IsVer = 2;
constexpr uint8_t IsTiny = 3;
constexpr uint8_t IsSmall = 4;
constexpr uint8_t IsSta = 5;
constexpr uint8_t IsSch = 6;
constexpr uint8_t IsScc = 8;
constexpr uint8_t IsMso = 11;
constexpr uint8_t IsMst = 13;
constexpr uint8_t IsRst = 17;
constexpr uint8_t IsNpl = 21;
constexpr uint8_t IsLap = 24;
constexpr uint8_t IsSpl = 25;
constexpr uint8_t IsPit = 26;
constexpr uint8_t IsPsf = 27;
constexpr uint8_t IsPla = 28;
constexpr uint8_t IsFin = 34;
constexpr uint8_t IsRes = 35;
constexpr uint8_t IsReo = 36;
constexpr uint8_t IsNlp = 37;
constexpr uint8_t IsMci = 38;
constexpr uint8_t IsRip = 48;
constexpr uint8_t IsSsh = 49;
constexpr int InitSize = 44;
constexpr int VerSize = 20;
constexpr int TinySize = 4;
constexpr int SmallSize = 8;
constexpr int MstSize = 68;
constexpr int SccSize = 8;
constexpr int SchSize = 8;
constexpr int RipSize = 80;
constexpr int SshSize = 40;
// The largest packet a guest may send (a size byte, a multiple of 4).
constexpr int MaxPacketSize = 252;

// IS_TINY subtypes (byte 3).
constexpr uint8_t TinyNone = 0;
constexpr uint8_t TinyVer = 1;
constexpr uint8_t TinyClose = 2;
constexpr uint8_t TinyPing = 3;
constexpr uint8_t TinyReply = 4;
constexpr uint8_t TinySst = 7;
constexpr uint8_t TinyGth = 8;
constexpr uint8_t TinyEnd = 11;
constexpr uint8_t TinyNpl = 14;
constexpr uint8_t TinyRes = 15;
constexpr uint8_t TinyReo = 18;
constexpr uint8_t TinyRip = 22;

// IS_SMALL subtypes.
constexpr uint8_t SmallTms = 4;
constexpr uint8_t SmallStp = 5;
constexpr uint8_t SmallRtp = 6;

// Init flags.
constexpr uint16_t InitLocal = 4;
constexpr uint16_t InitKeepColours = 8;
constexpr uint16_t InitNodeLaps = 16;
constexpr uint16_t InitCarInfo = 32;

constexpr uint16_t InSimVersion = 4;
constexpr int VerVersionSize = 8;  // bytes 4..11
constexpr int VerProductSize = 6;  // bytes 12..17
constexpr int InitTextSize = 16;   // the password and the name

// The init packet's fields; password and name are cut to 15 characters.
struct Init {
    uint8_t reqI = 0;
    uint16_t udpPort = 0;
    uint16_t flags = 0;
    uint8_t prefix = 0;
    uint16_t intervalMs = 0;
    std::string password;
    std::string name;
};

// Incoming packets (guest to program).
Bytes BuildInit(const Init &init);
Bytes BuildTiny(uint8_t reqI, uint8_t subtype);
Bytes BuildSmall(uint8_t reqI, uint8_t subtype, uint32_t value);
// Text into the game: a chat line or, starting with "/", a command (63
// characters at most).
Bytes BuildMst(const std::string &text);
// The car to view (255: unchanged) and the view kind (255: unchanged).
Bytes BuildScc(uint8_t playerId, uint8_t view);
// A key pressed in the game: its character, with Shift (flag 1) and Ctrl
// (flag 2).
constexpr uint8_t SchShift = 1;
constexpr uint8_t SchCtrl = 2;
Bytes BuildSch(char key, uint8_t flags);
// A replay to open or seek: kind 0 single-player, 1 multiplayer.
struct ReplayRequest {
    uint8_t reqI = 0;
    uint8_t kind = 0;
    uint8_t paused = 0;
    uint8_t options = 0;
    uint32_t positionHundredths = 0;
    std::string name;
};
Bytes BuildRip(const ReplayRequest &request);
Bytes BuildSsh(uint8_t reqI, const std::string &name);

// Fields of received packets, little-endian; texts up to their zero.
uint16_t ReadU16(const Bytes &packet, size_t at);
uint32_t ReadU32(const Bytes &packet, size_t at);
std::string TextField(const Bytes &packet, size_t at, size_t size);

// Outgoing packets (program to guest): false when the bytes are not one
// packet of that kind.
struct Version {
    uint8_t reqI = 0;
    std::string version;  // the version text, up to its zero
    std::string product;  // the product text, up to its zero
    Bytes versionField;   // the whole 8-byte field
    Bytes productField;   // the whole 6-byte field
    uint16_t inSimVersion = 0;
};
bool ParseVersion(const Bytes &packet, Version *out);
struct Tiny {
    uint8_t reqI = 0;
    uint8_t subtype = 0;
};
bool ParseTiny(const Bytes &packet, Tiny *out);

enum class Via { Tcp, Udp };
const char *ViaName(Via via);

struct Received {
    Via via;
    Bytes bytes;
    std::chrono::steady_clock::time_point arrived;
    uint16_t port;  // UDP: the client's port it came to (0 for TCP)
};

// Any subtype or ReqI in a wait.
constexpr int Any = -1;

class InSimClient {
public:
    InSimClient() = default;
    ~InSimClient();
    InSimClient(const InSimClient &) = delete;
    InSimClient &operator=(const InSimClient &) = delete;

    // A TCP connection to 127.0.0.1:port within timeoutMs.
    bool ConnectTcp(uint16_t port, int timeoutMs);
    // A UDP socket on 127.0.0.1 (a free port) whose datagrams go to the
    // program's port.
    bool OpenUdp(uint16_t programPort);
    // A second UDP socket that only listens: the port to give as UDPPort.
    bool OpenReplyUdp();
    uint16_t UdpPort() const;
    uint16_t ReplyUdpPort() const;

    // The bytes as they are, whole, on the connection (a size byte of 0, a
    // packet cut short); one datagram.
    bool SendTcp(const Bytes &bytes);
    bool SendUdp(const Bytes &bytes);
    // By TCP when connected, else by UDP.
    bool Send(const Bytes &bytes);
    void CloseTcp();

    // Reads whatever has come on every socket. A size byte of 0 from the
    // program leaves the rest of the stream uncut (StreamBroken).
    void Pump();
    bool TcpClosed() const { return tcpClosed_; }
    bool StreamBroken() const { return streamBroken_; }

    // The first packet received and not yet taken whose type, subtype
    // (byte 3) and ReqI match (Any: any), taken; false when none came
    // within timeoutMs.
    bool Wait(uint8_t type, int subtype, int reqI, int timeoutMs, Received *out = nullptr);
    // Until the program closed the TCP connection.
    bool WaitTcpClosed(int timeoutMs);
    // Everything received, in arrival order.
    const std::vector<Received> &Log() const { return log_; }
    // The replies (ReqI set) not taken by a wait. Events and keep-alives
    // (ReqI 0) go to every guest whenever the game has news, so they are
    // left out.
    std::vector<Received> Untaken() const;
    // One line per packet: transport, size, type, ReqI, byte 3.
    std::string Describe() const;

    // The init packet by TCP or UDP (Send); with a ReqI, waits for IS_VER.
    bool SendInit(const Init &init, int timeoutMs, Version *version = nullptr);
    // TINY_PING with this ReqI, then its TINY_REPLY: true when it came.
    bool SendPing(uint8_t reqI);
    bool WaitPingReply(uint8_t reqI, int timeoutMs);
    bool Ping(uint8_t reqI, int timeoutMs) { return SendPing(reqI) && WaitPingReply(reqI, timeoutMs); }

private:
    void PumpTcp();
    void PumpUdp(NetSocket socket);
    void Take(Via via, const uint8_t *bytes, int n, uint16_t port);

    NetSocket tcp_ = NoNetSocket;
    NetSocket udp_ = NoNetSocket;
    NetSocket replyUdp_ = NoNetSocket;
    uint16_t programPort_ = 0;
    bool tcpClosed_ = false;
    bool streamBroken_ = false;
    Bytes stream_;  // TCP bytes not yet cut
    std::vector<Received> log_;
    std::vector<bool> taken_;
};

}  // namespace insim_client
