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
constexpr uint8_t IsPll = 23;
constexpr uint8_t IsLap = 24;
constexpr uint8_t IsSpl = 25;
constexpr uint8_t IsPit = 26;
constexpr uint8_t IsPsf = 27;
constexpr uint8_t IsPla = 28;
constexpr uint8_t IsPen = 30;
constexpr uint8_t IsFin = 34;
constexpr uint8_t IsRes = 35;
constexpr uint8_t IsReo = 36;
constexpr uint8_t IsNlp = 37;
constexpr uint8_t IsMci = 38;
constexpr uint8_t IsBfn = 42;
constexpr uint8_t IsBtn = 45;
constexpr uint8_t IsBtc = 46;
constexpr uint8_t IsBtt = 47;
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
constexpr int BtnHeaderSize = 12;
constexpr int BtnMaxTextSize = 240;
constexpr int BfnSize = 8;
constexpr int BtcSize = 8;
constexpr int BttSize = 104;
constexpr int BttTextSize = 96;  // bytes 8..103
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
constexpr uint8_t SmallSsp = 1;  // OutSim: 0 stops, 1..100 the delay
constexpr uint8_t SmallSsg = 2;  // OutGauge: the same
constexpr uint8_t SmallTms = 4;
constexpr uint8_t SmallStp = 5;
constexpr uint8_t SmallRtp = 6;

// ISP_BFN subtypes.
constexpr uint8_t BfnDel = 0;
constexpr uint8_t BfnClear = 1;
constexpr uint8_t BfnUserClear = 2;
constexpr uint8_t BfnRequest = 3;

// Button instance flags (byte 5): always on; the program writes bits 0..3.
constexpr uint8_t ButtonAlwaysOn = 0x80;
// Button style bits (byte 6); bits 0..2 are the text colour.
constexpr uint8_t StyleColourMask = 7;
constexpr uint8_t StyleClickable = 8;
constexpr uint8_t StyleLeft = 16;
constexpr uint8_t StyleRight = 32;
constexpr uint8_t StyleLight = 64;
constexpr uint8_t StyleDark = 128;
// Button TypeIn (byte 7): bit 7 starts the entry with the button's text.
constexpr uint8_t TypeInStartWithText = 0x80;
// Click flags of IS_BTC (byte 6).
constexpr uint8_t ClickLeft = 1;
constexpr uint8_t ClickRight = 2;
constexpr uint8_t ClickCtrl = 4;
constexpr uint8_t ClickShift = 8;
// Connection id 255: every program of an online session.
constexpr uint8_t EveryConnection = 255;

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

// A button. Places and sizes are 0..200 across the screen. With a caption
// the text field is zero, caption, zero, text. The text field is padded
// with zeros to a multiple of 4; a field of more than 240 bytes is cut to
// 240 (then it has no terminator).
struct Button {
    uint8_t reqI = 1;
    uint8_t ucid = 0;  // the connection to show it to (remote buttons only)
    uint8_t clickId = 0;
    uint8_t instance = 0;
    uint8_t style = 0;
    uint8_t typeIn = 0;
    uint8_t left = 0;
    uint8_t top = 0;
    uint8_t width = 0;
    uint8_t height = 0;
    std::string text;
    bool hasCaption = false;
    std::string caption;
};
Bytes BuildBtn(const Button &button);
// Deletes one button (BfnDel) or all of this guest's (BfnClear).
Bytes BuildBfn(uint8_t subtype, uint8_t ucid, uint8_t clickId, uint8_t instance = 0);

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

// A click on a button (IS_BTC).
struct ButtonClick {
    uint8_t reqI = 0;
    uint8_t ucid = 0;  // the clicking connection, 0 for a local click
    uint8_t clickId = 0;
    uint8_t instance = 0;
    uint8_t flags = 0;  // ClickLeft, ClickRight, ClickCtrl, ClickShift
    uint8_t spare = 0;  // byte 7
};
bool ParseBtc(const Bytes &packet, ButtonClick *out);
// A text typed into a button's entry (IS_BTT).
struct ButtonText {
    uint8_t reqI = 0;
    uint8_t ucid = 0;
    uint8_t clickId = 0;
    uint8_t instance = 0;
    uint8_t typeIn = 0;
    std::string text;  // up to its zero within bytes 8..103
    bool terminated = false;  // a zero lies within bytes 8..103
};
bool ParseBtt(const Bytes &packet, ButtonText *out);
// The user cleared or asks for buttons, or a delete (ISP_BFN).
struct ButtonFunction {
    uint8_t reqI = 0;
    uint8_t subtype = 0;
    uint8_t ucid = 0;
    uint8_t clickId = 0;
    uint8_t instance = 0;
};
bool ParseBfn(const Bytes &packet, ButtonFunction *out);

// OutSim motion datagrams: 64 bytes, 68 with an ID.
constexpr int OutSimSize = 64;
constexpr int OutGaugeSize = 92;
struct OutSimPacket {
    uint32_t timeMs = 0;
    float angularVelocity[3] = {};
    float heading = 0;
    float pitch = 0;
    float roll = 0;
    float acceleration[3] = {};
    float velocity[3] = {};
    int32_t position[3] = {};  // 65536 per metre
    bool hasId = false;
    uint32_t id = 0;
};
bool ParseOutSim(const Bytes &datagram, OutSimPacket *out);
// OutGauge dashboard datagrams: 92 bytes, 96 with an ID.
constexpr uint16_t GaugeTurbo = 0x2000;
constexpr uint16_t GaugeKmh = 0x4000;
constexpr uint16_t GaugeBar = 0x8000;
struct OutGaugePacket {
    uint32_t timeMs = 0;
    std::string car;  // up to 4 characters
    uint16_t flags = 0;
    uint8_t gear = 0;
    uint8_t spare = 0;
    float speed = 0;
    float rpm = 0;
    float turbo = 0;
    float engineTemperature = 0;  // bytes 24..27, always 0
    float fuel = 0;
    float oilPressure = 0;  // bytes 32..35, always 0
    float oilTemperature = 0;  // bytes 36..39, always 0
    uint32_t dashLights = 0;
    uint32_t showLights = 0;
    float throttle = 0;
    float brake = 0;
    float clutch = 0;
    std::string display1;  // up to its zero, 16 characters at most
    std::string display2;
    Bytes display1Field;   // the whole 16-byte fields
    Bytes display2Field;
    bool hasId = false;
    uint32_t id = 0;
};
bool ParseOutGauge(const Bytes &datagram, OutGaugePacket *out);
float ReadF32(const Bytes &packet, size_t at);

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

// A UDP socket on 127.0.0.1 that only receives (OutSim and OutGauge
// datagrams): every datagram kept whole in arrival order.
class UdpListener {
public:
    UdpListener() = default;
    ~UdpListener();
    UdpListener(const UdpListener &) = delete;
    UdpListener &operator=(const UdpListener &) = delete;

    // Port 0: a free one.
    bool Open(uint16_t port = 0);
    void Close();
    uint16_t Port() const;
    void Pump();
    // The next datagram not yet taken; false when none came within
    // timeoutMs.
    bool Wait(int timeoutMs, Received *out = nullptr);
    // Datagrams received and not yet taken, without waiting.
    size_t Pending();
    const std::vector<Received> &Log() const { return log_; }

private:
    NetSocket socket_ = NoNetSocket;
    std::vector<Received> log_;
    size_t next_ = 0;
};

}  // namespace insim_client
