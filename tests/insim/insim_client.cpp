/*
 * Encodes guest packets into byte vectors, decodes the program's replies and datagrams, and runs
 * the guest's sockets on the loopback address. Builder output goes to the client's send methods.
 * In the other direction a pump drains the sockets into a log, cutting the TCP stream into packets
 * on the way, and the waits poll that pump until a logged packet matches. A matched packet is
 * marked as taken but stays in the log, so a later wait skips it while the log can still be
 * printed. The caller hands the logged bytes to the parsers, which check length and header before
 * filling a struct.
 */
#include "tests/insim/insim_client.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "tests/child_process.h"

namespace insim_client {

namespace {

// A packet of `size` bytes, zeroed, with its header.
Bytes PacketWithHeader(int size, uint8_t type, uint8_t reqI, uint8_t byte3 = 0)
{
    // The size must be at least 4 for the header and at most 255 for the size byte. The zero fill
    // matters: builders set only the fields they know, and the bytes between them stay 0.
    Bytes packet(static_cast<size_t>(size), 0);
    packet[0] = static_cast<uint8_t>(size);
    packet[1] = type;
    packet[2] = reqI;
    packet[3] = byte3;
    return packet;
}

void PutLe16(Bytes &packet, size_t at, uint16_t value)
{
    packet[at] = static_cast<uint8_t>(value & 0xff);
    packet[at + 1] = static_cast<uint8_t>(value >> 8);
}

// A zero-padded text field; the last byte stays 0.
void PutText(Bytes &packet, size_t at, size_t size, const std::string &text)
{
    // Leaving out the last byte keeps the terminator, since the packet was zeroed before: a
    // 20-character name in a 16-byte field keeps 15 characters. The size must not be 0, or size -
    // 1 wraps round.
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(packet.data() + at, text.data(), n);
}

void PutLe32(Bytes &packet, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        packet[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

}  // namespace

uint16_t ReadU16(const Bytes &packet, size_t at)
{
    // A read past the end gives 0 instead of failing, so a caller that must tell a missing field
    // from a zero one has to check the length first.
    return at + 2 <= packet.size() ? static_cast<uint16_t>(packet[at] | (packet[at + 1] << 8)) : 0;
}

uint32_t ReadU32(const Bytes &packet, size_t at)
{
    return at + 4 <= packet.size() ? static_cast<uint32_t>(ReadU16(packet, at) | (ReadU16(packet, at + 2) << 16)) : 0;
}

std::string TextField(const Bytes &packet, size_t at, size_t size)
{
    if (at >= packet.size()) {
        return "";
    }
    const char *text = reinterpret_cast<const char *>(packet.data() + at);
    // The length is bounded by both the field and the rest of the packet, so a field filled to its
    // last byte needs no zero and comes back whole.
    return std::string(text, strnlen(text, std::min(size, packet.size() - at)));
}

Bytes BuildInit(const Init &init)
{
    Bytes packet = PacketWithHeader(InitSize, IsInit, init.reqI);
    PutLe16(packet, 4, init.udpPort);
    PutLe16(packet, 6, init.flags);
    // Byte 8 is skipped and stays 0.
    packet[9] = init.prefix;
    PutLe16(packet, 10, init.intervalMs);
    PutText(packet, 12, InitTextSize, init.password);
    PutText(packet, 28, InitTextSize, init.name);
    return packet;
}

Bytes BuildTiny(uint8_t reqI, uint8_t subtype)
{
    return PacketWithHeader(TinySize, IsTiny, reqI, subtype);
}

Bytes BuildSmall(uint8_t reqI, uint8_t subtype, uint32_t value)
{
    Bytes packet = PacketWithHeader(SmallSize, IsSmall, reqI, subtype);
    PutLe32(packet, 4, value);
    return packet;
}

Bytes BuildMst(const std::string &text)
{
    Bytes packet = PacketWithHeader(MstSize, IsMst, 0);
    PutText(packet, 4, MstSize - 4, text);
    return packet;
}

Bytes BuildScc(uint8_t playerId, uint8_t view)
{
    Bytes packet = PacketWithHeader(SccSize, IsScc, 0);
    packet[4] = playerId;
    packet[5] = view;
    return packet;
}

Bytes BuildSch(char key, uint8_t flags)
{
    Bytes packet = PacketWithHeader(SchSize, IsSch, 0);
    packet[4] = static_cast<uint8_t>(key);
    packet[5] = flags;
    return packet;
}

Bytes BuildRip(const ReplayRequest &request)
{
    Bytes packet = PacketWithHeader(RipSize, IsRip, request.reqI);
    packet[4] = request.kind;
    packet[5] = request.paused;
    packet[6] = request.options;
    // Byte 7 and bytes 12..15 are left at 0; the name fills bytes 16..79, with at most 63
    // characters.
    PutLe32(packet, 8, request.positionHundredths);
    PutText(packet, 16, RipSize - 16, request.name);
    return packet;
}

Bytes BuildSsh(uint8_t reqI, const std::string &name)
{
    Bytes packet = PacketWithHeader(SshSize, IsSsh, reqI);
    PutText(packet, 8, SshSize - 8, name);
    return packet;
}

Bytes BuildBtn(const Button &button)
{
    Bytes field;
    // The leading zero is what marks a caption, so it is written even when the caption itself is
    // empty.
    if (button.hasCaption) {
        field.push_back(0);
        field.insert(field.end(), button.caption.begin(), button.caption.end());
        field.push_back(0);
    }
    field.insert(field.end(), button.text.begin(), button.text.end());
    // With neither text nor caption the field stays empty and the packet is the bare 12-byte
    // header.
    if (!field.empty()) {
        field.push_back(0);
    }
    // One resize both pads and cuts. Text "OK" is 3 bytes with its zero and becomes 4, a 16-byte
    // packet; caption "Hi" with text "OK" is 7 bytes and becomes 8. A text of 300 characters
    // rounds to 304 and is cut to 240, which keeps the whole packet at 252 and within its size
    // byte.
    field.resize(std::min<size_t>((field.size() + 3) & ~size_t{3}, BtnMaxTextSize), 0);
    // Byte 3 carries the connection id here, where the tiny and small packets have their subtype.
    Bytes packet = PacketWithHeader(BtnHeaderSize + static_cast<int>(field.size()), IsBtn, button.reqI, button.ucid);
    packet[4] = button.clickId;
    packet[5] = button.instance;
    packet[6] = button.style;
    packet[7] = button.typeIn;
    packet[8] = button.left;
    packet[9] = button.top;
    packet[10] = button.width;
    packet[11] = button.height;
    std::copy(field.begin(), field.end(), packet.begin() + BtnHeaderSize);
    return packet;
}

Bytes BuildBfn(uint8_t subtype, uint8_t ucid, uint8_t clickId, uint8_t instance)
{
    Bytes packet = PacketWithHeader(BfnSize, IsBfn, 0, subtype);
    packet[4] = ucid;
    packet[5] = clickId;
    packet[6] = instance;
    return packet;
}

float ReadF32(const Bytes &packet, size_t at)
{
    // The four bytes are copied as a bit pattern, not converted as a number. Past the end the bits
    // are 0, which reads as 0.0.
    const uint32_t bits = ReadU32(packet, at);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

bool ParseBtc(const Bytes &packet, ButtonClick *out)
{
    // The real length, the size byte and the type must all agree before anything is written, so on
    // false the output is untouched. The length check also keeps the fixed indexes below in range.
    // The other packet parsers follow the same pattern.
    if (packet.size() != BtcSize || packet[0] != BtcSize || packet[1] != IsBtc) {
        return false;
    }
    out->reqI = packet[2];
    out->ucid = packet[3];
    out->clickId = packet[4];
    out->instance = packet[5];
    out->flags = packet[6];
    out->spare = packet[7];
    return true;
}

bool ParseBtt(const Bytes &packet, ButtonText *out)
{
    if (packet.size() != BttSize || packet[0] != BttSize || packet[1] != IsBtt) {
        return false;
    }
    out->reqI = packet[2];
    out->ucid = packet[3];
    out->clickId = packet[4];
    out->instance = packet[5];
    out->typeIn = packet[6];
    out->text = TextField(packet, 8, BttTextSize);
    // TextField drops the zero, so a length of 96 means that none was found in the field and
    // anything shorter means that one was.
    out->terminated = out->text.size() < BttTextSize;
    return true;
}

bool ParseBfn(const Bytes &packet, ButtonFunction *out)
{
    if (packet.size() != BfnSize || packet[0] != BfnSize || packet[1] != IsBfn) {
        return false;
    }
    out->reqI = packet[2];
    out->subtype = packet[3];
    out->ucid = packet[4];
    out->clickId = packet[5];
    out->instance = packet[6];
    return true;
}

bool ParseOutSim(const Bytes &datagram, OutSimPacket *out)
{
    // These datagrams have no size or type byte, so the length is the only check: 64 bytes, or 68
    // with the ID at the end.
    if (datagram.size() != OutSimSize && datagram.size() != OutSimSize + 4) {
        return false;
    }
    out->timeMs = ReadU32(datagram, 0);
    // Each vector is three consecutive 4-byte values. For i = 2 the offsets are 12, 36, 48 and 60;
    // the angles at 16, 20 and 24 lie between the first two vectors and are read after the loop.
    for (int i = 0; i < 3; ++i) {
        out->angularVelocity[i] = ReadF32(datagram, 4 + 4 * i);
        out->acceleration[i] = ReadF32(datagram, 28 + 4 * i);
        out->velocity[i] = ReadF32(datagram, 40 + 4 * i);
        out->position[i] = static_cast<int32_t>(ReadU32(datagram, 52 + 4 * i));
    }
    out->heading = ReadF32(datagram, 16);
    out->pitch = ReadF32(datagram, 20);
    out->roll = ReadF32(datagram, 24);
    out->hasId = datagram.size() == OutSimSize + 4;
    out->id = out->hasId ? ReadU32(datagram, OutSimSize) : 0;
    return true;
}

bool ParseOutGauge(const Bytes &datagram, OutGaugePacket *out)
{
    if (datagram.size() != OutGaugeSize && datagram.size() != OutGaugeSize + 4) {
        return false;
    }
    out->timeMs = ReadU32(datagram, 0);
    out->car = TextField(datagram, 4, 4);
    out->flags = ReadU16(datagram, 8);
    out->gear = datagram[10];
    out->spare = datagram[11];
    out->speed = ReadF32(datagram, 12);
    out->rpm = ReadF32(datagram, 16);
    out->turbo = ReadF32(datagram, 20);
    out->engineTemperature = ReadF32(datagram, 24);
    out->fuel = ReadF32(datagram, 28);
    out->oilPressure = ReadF32(datagram, 32);
    out->oilTemperature = ReadF32(datagram, 36);
    out->dashLights = ReadU32(datagram, 40);
    out->showLights = ReadU32(datagram, 44);
    out->throttle = ReadF32(datagram, 48);
    out->brake = ReadF32(datagram, 52);
    out->clutch = ReadF32(datagram, 56);
    out->display1 = TextField(datagram, 60, 16);
    out->display2 = TextField(datagram, 76, 16);
    // The raw fields are kept beside the texts because the texts stop at the first zero and hide
    // whatever follows it.
    out->display1Field.assign(datagram.begin() + 60, datagram.begin() + 76);
    out->display2Field.assign(datagram.begin() + 76, datagram.begin() + 92);
    out->hasId = datagram.size() == OutGaugeSize + 4;
    out->id = out->hasId ? ReadU32(datagram, OutGaugeSize) : 0;
    return true;
}

bool ParseVersion(const Bytes &packet, Version *out)
{
    if (packet.size() != VerSize || packet[0] != VerSize || packet[1] != IsVer) {
        return false;
    }
    out->reqI = packet[2];
    out->versionField.assign(packet.begin() + 4, packet.begin() + 4 + VerVersionSize);
    out->productField.assign(packet.begin() + 12, packet.begin() + 12 + VerProductSize);
    out->version = TextField(packet, 4, VerVersionSize);
    out->product = TextField(packet, 12, VerProductSize);
    out->inSimVersion = static_cast<uint16_t>(packet[18] | (packet[19] << 8));
    return true;
}

bool ParseTiny(const Bytes &packet, Tiny *out)
{
    if (packet.size() != TinySize || packet[0] != TinySize || packet[1] != IsTiny) {
        return false;
    }
    out->reqI = packet[2];
    out->subtype = packet[3];
    return true;
}

const char *ViaName(Via via)
{
    return via == Via::Tcp ? "TCP" : "UDP";
}

InSimClient::~InSimClient()
{
    CloseTcp();
    NetSockets().Close(udp_);
    NetSockets().Close(replyUdp_);
}

bool InSimClient::ConnectTcp(uint16_t port, int timeoutMs)
{
    // Any earlier connection is dropped first. If the new one fails, no TCP socket is left and
    // Send goes by UDP.
    CloseTcp();
    NetError error;
    tcp_ = NetSockets().OpenTcp(&error);
    if (tcp_ == NoNetSocket || !NetSockets().ConnectTcp(tcp_, NetAddress{NetLoopbackIp, port}, timeoutMs, &error)) {
        CloseTcp();
        return false;
    }
    tcpClosed_ = false;
    streamBroken_ = false;
    // Half a packet left from the old connection would shift every cut in the new stream. The log
    // is not cleared, so untaken packets from before can still satisfy a wait.
    stream_.clear();
    return true;
}

namespace {

NetSocket OpenLoopbackUdp()
{
    NetError error;
    const NetSocket socket = NetSockets().OpenUdp(&error);
    // Binding to port 0 lets the system pick a free port, which BoundPort then reads back.
    if (socket != NoNetSocket && !NetSockets().Bind(socket, NetAddress{NetLoopbackIp, 0}, false, &error)) {
        NetSockets().Close(socket);
        return NoNetSocket;
    }
    return socket;
}

uint16_t BoundPort(NetSocket socket)
{
    NetAddress address;
    // 0 stands for no socket or an address that could not be read.
    return socket != NoNetSocket && NetSockets().LocalAddress(socket, &address) ? address.port : 0;
}

}  // namespace

bool InSimClient::OpenUdp(uint16_t programPort)
{
    NetSockets().Close(udp_);
    udp_ = OpenLoopbackUdp();
    programPort_ = programPort;
    return udp_ != NoNetSocket;
}

bool InSimClient::OpenReplyUdp()
{
    NetSockets().Close(replyUdp_);
    replyUdp_ = OpenLoopbackUdp();
    return replyUdp_ != NoNetSocket;
}

uint16_t InSimClient::UdpPort() const
{
    return BoundPort(udp_);
}

uint16_t InSimClient::ReplyUdpPort() const
{
    return BoundPort(replyUdp_);
}

bool InSimClient::SendTcp(const Bytes &bytes)
{
    if (tcp_ == NoNetSocket) {
        return false;
    }
    const int n = static_cast<int>(bytes.size());
    int sent = 0;
    bool failed = false;
    // The socket may accept only part of the bytes, so the count sent carries over from one poll
    // to the next. WouldBlock just means trying again; another error ends the wait. On false, part
    // of the packet may already have gone out.
    child_process::WaitFor(
        [&] {
            const NetIoResult result = NetSockets().Send(tcp_, bytes.data() + sent, n - sent);
            if (result.error == NetError::None) {
                sent += result.bytes;
            } else if (result.error != NetError::WouldBlock) {
                failed = true;
            }
            return failed || sent == n;
        },
        2000);
    return !failed && sent == n;
}

bool InSimClient::SendUdp(const Bytes &bytes)
{
    if (udp_ == NoNetSocket) {
        return false;
    }
    const int n = static_cast<int>(bytes.size());
    const NetIoResult sent = NetSockets().SendTo(udp_, NetAddress{NetLoopbackIp, programPort_}, bytes.data(), n);
    return sent.error == NetError::None && sent.bytes == n;
}

bool InSimClient::Send(const Bytes &bytes)
{
    // The choice rests on the socket alone: after the program closes the connection, sends still
    // go to TCP until CloseTcp is called.
    return tcp_ != NoNetSocket ? SendTcp(bytes) : SendUdp(bytes);
}

void InSimClient::CloseTcp()
{
    if (tcp_ != NoNetSocket) {
        NetSockets().Close(tcp_);
        tcp_ = NoNetSocket;
    }
}

void InSimClient::Take(Via via, const uint8_t *bytes, int n, uint16_t port)
{
    // Both vectors must grow together, as an index in one is used in the other. The bytes are
    // copied because the callers reuse or erase their buffers, and the time is that of reading,
    // not of arrival at the socket.
    log_.push_back(Received{via, Bytes(bytes, bytes + n), std::chrono::steady_clock::now(), port});
    taken_.push_back(false);
}

void InSimClient::PumpTcp()
{
    if (tcp_ == NoNetSocket || tcpClosed_) {
        return;
    }
    uint8_t buffer[4096];
    for (;;) {
        const NetIoResult result = NetSockets().Receive(tcp_, buffer, sizeof(buffer));
        // Nothing more to read now; the connection stays open and the next pump goes on from here.
        if (result.error == NetError::WouldBlock || result.error == NetError::Intr) {
            break;
        }
        // No error with 0 bytes is the orderly end of a TCP stream. Breaking instead of returning
        // lets the bytes already read still be cut into packets below.
        if (result.error != NetError::None || result.bytes == 0) {
            tcpClosed_ = true;
            break;
        }
        stream_.insert(stream_.end(), buffer, buffer + result.bytes);
    }
    // The program's packets, cut by their size bytes.
    size_t at = 0;
    while (!streamBroken_ && at < stream_.size()) {
        const size_t size = stream_[at];
        // A size of 0 would never move the position forward and the loop would not end. The flag
        // holds until the next ConnectTcp; bytes received after it are stored but not cut.
        if (size == 0) {
            streamBroken_ = true;
            break;
        }
        // The packet's tail has not come yet. With 4 3 0 0 8 4 in the stream, the first four bytes
        // are taken, the 8 finds only two bytes, and those two wait for the next pump.
        if (stream_.size() - at < size) {
            break;
        }
        Take(Via::Tcp, stream_.data() + at, static_cast<int>(size), 0);
        at += size;
    }
    stream_.erase(stream_.begin(), stream_.begin() + static_cast<long>(at));
}

void InSimClient::PumpUdp(NetSocket socket)
{
    if (socket == NoNetSocket) {
        return;
    }
    // This is the client's own port, not the sender's; it tells datagrams of the two UDP sockets
    // apart in the log.
    const uint16_t port = BoundPort(socket);
    uint8_t buffer[512];
    for (;;) {
        NetAddress from;
        bool truncated = false;
        const NetIoResult result = NetSockets().ReceiveFrom(socket, buffer, sizeof(buffer), &from, &truncated);
        if (result.error != NetError::None) {
            break;
        }
        Take(Via::Udp, buffer, result.bytes, port);
    }
}

void InSimClient::Pump()
{
    // The sockets are drained one after another, so packets read in the same pass are logged by
    // socket. Order between transports is only as fine as the pumping.
    PumpTcp();
    PumpUdp(udp_);
    PumpUdp(replyUdp_);
}

bool InSimClient::Wait(uint8_t type, int subtype, int reqI, int timeoutMs, Received *out)
{
    // Subtype and ReqI are ints so that Any, -1, can equal no byte value. The length check comes
    // first because the stream may yield packets shorter than a header.
    const auto matches = [&](const Bytes &bytes) {
        return bytes.size() >= 4 && bytes[1] == type && (subtype == Any || bytes[3] == subtype) &&
               (reqI == Any || bytes[2] == reqI);
    };
    // Packets keep arriving while this waits: "none" is a flag of its own,
    // not an index the log may grow past. What was looked at once is not
    // looked at again (a long session's log holds thousands of packets).
    size_t found = 0;
    // This starts at 0 in each call, so a packet that came before the wait, or was passed over by
    // another one, is still found. Tests can therefore wait for replies in a different order from
    // their arrival.
    size_t looked = 0;
    const bool matched = child_process::WaitFor(
        [&] {
            Pump();
            for (; looked < log_.size(); ++looked) {
                if (!taken_[looked] && matches(log_[looked].bytes)) {
                    found = looked;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    if (!matched) {
        return false;
    }
    taken_[found] = true;
    if (out) {
        *out = log_[found];
    }
    return true;
}

bool InSimClient::WaitTcpClosed(int timeoutMs)
{
    return child_process::WaitFor(
        [&] {
            // Pumping is what notices the close; packets that come meanwhile are logged and remain
            // for later waits.
            Pump();
            return tcpClosed_;
        },
        timeoutMs);
}

std::vector<Received> InSimClient::Untaken() const
{
    std::vector<Received> left;
    for (size_t i = 0; i < log_.size(); ++i) {
        const Bytes &bytes = log_[i].bytes;
        // A packet too short to have a full header is not counted as an event, so it shows up
        // among the leftovers.
        const bool event = bytes.size() >= 4 && bytes[2] == 0;
        if (!taken_[i] && !event) {
            left.push_back(log_[i]);
        }
    }
    return left;
}

std::string InSimClient::Describe() const
{
    std::ostringstream text;
    for (const Received &packet : log_) {
        text << ViaName(packet.via);
        if (packet.port != 0) {
            text << " at " << packet.port;
        }
        text << ", " << packet.bytes.size() << " bytes:";
        for (size_t i = 0; i < std::min<size_t>(packet.bytes.size(), 4); ++i) {
            // The cast prints a number; a uint8_t would come out as a character. A tiny reply to
            // ReqI 7 by TCP reads "TCP, 4 bytes: 4 3 7 4".
            text << " " << static_cast<int>(packet.bytes[i]);
        }
        text << "\n";
    }
    if (tcpClosed_) {
        text << "TCP closed\n";
    }
    return text.str();
}

bool InSimClient::SendInit(const Init &init, int timeoutMs, Version *version)
{
    if (!Send(BuildInit(init))) {
        return false;
    }
    // Without a ReqI there is no reply to wait for: true then means only that the packet was sent,
    // and the version is left untouched.
    if (init.reqI == 0) {
        return true;
    }
    Received reply;
    if (!Wait(IsVer, Any, init.reqI, timeoutMs, &reply)) {
        return false;
    }
    Version parsed;
    // The wait matched only type and ReqI, so the length is checked here. Parsing into a local
    // leaves the caller's version unchanged on failure.
    if (!ParseVersion(reply.bytes, &parsed)) {
        return false;
    }
    if (version) {
        *version = parsed;
    }
    return true;
}

bool InSimClient::SendPing(uint8_t reqI)
{
    return Send(BuildTiny(reqI, TinyPing));
}

bool InSimClient::WaitPingReply(uint8_t reqI, int timeoutMs)
{
    // An untaken reply with the same ReqI from an earlier ping satisfies this at once, so use a
    // fresh ReqI where the timing matters.
    return Wait(IsTiny, TinyReply, reqI, timeoutMs);
}

UdpListener::~UdpListener()
{
    Close();
}

bool UdpListener::Open(uint16_t port)
{
    // Reopening keeps the log and the read position, so untaken datagrams from the old socket are
    // still handed out first.
    Close();
    NetError error;
    socket_ = NetSockets().OpenUdp(&error);
    if (socket_ != NoNetSocket && !NetSockets().Bind(socket_, NetAddress{NetLoopbackIp, port}, false, &error)) {
        Close();
    }
    return socket_ != NoNetSocket;
}

void UdpListener::Close()
{
    if (socket_ != NoNetSocket) {
        NetSockets().Close(socket_);
        socket_ = NoNetSocket;
    }
}

uint16_t UdpListener::Port() const
{
    return BoundPort(socket_);
}

void UdpListener::Pump()
{
    if (socket_ == NoNetSocket) {
        return;
    }
    const uint16_t port = BoundPort(socket_);
    uint8_t buffer[512];
    for (;;) {
        NetAddress from;
        bool truncated = false;
        const NetIoResult result = NetSockets().ReceiveFrom(socket_, buffer, sizeof(buffer), &from, &truncated);
        if (result.error != NetError::None) {
            break;
        }
        log_.push_back(Received{Via::Udp, Bytes(buffer, buffer + result.bytes), std::chrono::steady_clock::now(), port});
    }
}

bool UdpListener::Wait(int timeoutMs, Received *out)
{
    const bool came = child_process::WaitFor(
        [&] {
            Pump();
            // Datagrams are handed out strictly in order, so one index does the work of the
            // client's taken flags.
            return next_ < log_.size();
        },
        timeoutMs);
    if (!came) {
        return false;
    }
    if (out) {
        *out = log_[next_];
    }
    ++next_;
    return true;
}

size_t UdpListener::Pending()
{
    Pump();
    // The index moves only past a logged entry and the log never shrinks, so this cannot go below
    // 0.
    return log_.size() - next_;
}

}  // namespace insim_client
