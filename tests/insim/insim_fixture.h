#pragma once

// InSim started on the scripted network with a wall clock the test moves:
// TCP guests are peers the test connects and drives, UDP guests are
// addresses it sends datagrams from. Packets are written here byte by byte
// from the layouts (not from the program's own builders), so that a layout
// mistake on the program's side shows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/text_utils.h"
#include "insim/insim.h"
#include "insim/insim_transport.h"
#include "tests/net/fake_network.h"
#include "net/socket_layer.h"
#include "race/version_text.h"
#include "ui/message_lines.h"

namespace insim_test {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t Port = 29999;
constexpr uint32_t StartMs = 1000;

inline uint32_t WallMs = StartMs;

inline uint32_t FixtureClock()
{
    return WallMs;
}

// The init packet: 44 bytes.
struct Init {
    const char *name = "Guest";
    uint8_t reqI = 0;
    uint16_t udpPort = 0;
    uint16_t flags = 0;
    uint8_t prefix = 0;
    uint16_t intervalMs = 0;
    const char *admin = "";
};

inline Bytes InitPacket(const Init &init)
{
    Bytes p(44, 0);
    p[0] = 44;
    p[1] = 1;
    p[2] = init.reqI;
    p[4] = static_cast<uint8_t>(init.udpPort);
    p[5] = static_cast<uint8_t>(init.udpPort >> 8);
    p[6] = static_cast<uint8_t>(init.flags);
    p[7] = static_cast<uint8_t>(init.flags >> 8);
    p[9] = init.prefix;
    p[10] = static_cast<uint8_t>(init.intervalMs);
    p[11] = static_cast<uint8_t>(init.intervalMs >> 8);
    std::memcpy(&p[12], init.admin, std::min<size_t>(std::strlen(init.admin), 16));
    std::memcpy(&p[28], init.name, std::min<size_t>(std::strlen(init.name), 16));
    return p;
}

inline Bytes Tiny(uint8_t reqI, uint8_t subtype)
{
    return {4, 3, reqI, subtype};
}

// A received TCP stream cut into its packets by their size bytes; the
// state packet, which comes whenever the state settles, is left out unless
// asked for.
inline std::vector<Bytes> SplitPackets(const Bytes &stream, bool withState = false)
{
    std::vector<Bytes> out;
    for (size_t at = 0; at + 4 <= stream.size() && stream[at] != 0; at += stream[at]) {
        if (withState || stream[at + 1] != 5) {
            out.emplace_back(stream.begin() + static_cast<long>(at),
                             stream.begin() + static_cast<long>(std::min<size_t>(at + stream[at], stream.size())));
        }
    }
    return out;
}

inline Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes &part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// The 20-byte version reply with a request id.
inline Bytes VersionReply(uint8_t reqI)
{
    Bytes p(20, 0);
    p[0] = 20;
    p[1] = 2;
    p[2] = reqI;
    std::memcpy(&p[4], "0.5Z28", 6);
    std::memcpy(&p[12], "KZV", 3);
    p[18] = 4;
    return p;
}

inline bool LineEquals(const MessageLine &line, const char *text)
{
    return line.Text[0] != 0 && std::strcmp(line.Text, text) == 0;
}

// How many message lines (current or moved into the history) are exactly
// the text.
inline int LinesSaying(const char *text)
{
    int count = 0;
    for (int i = 0; i < MessageLineCount; ++i) {
        count += LineEquals(MessageLines[i], text) ? 1 : 0;
    }
    for (const MessageLine &line : MessageHistory) {
        count += LineEquals(line, text) ? 1 : 0;
    }
    return count;
}

inline int LineCount()
{
    int count = MessageLineCount;
    for (const MessageLine &line : MessageHistory) {
        count += line.Text[0] != 0 ? 1 : 0;
    }
    return count;
}

inline void ForgetLines()
{
    for (MessageLine &line : MessageLines) {
        line = MessageLine{};
    }
    for (MessageLine &line : MessageHistory) {
        line = MessageLine{};
    }
    MessageLineCount = 0;
}

class InSimFixture : public ::testing::Test {
protected:
    FakeNetwork net;

    void SetUp() override
    {
        SetVersionText();
        ForgetLines();
        WallMs = StartMs;
        SetInSimClock(FixtureClock);
        GameAdmin[0] = 0;
        GameIp[0] = 0;
        CopyString(InSimPortText, "29999", InSimPortTextSize);
        ASSERT_EQ(InSimStart(), 1);
    }

    void TearDown() override
    {
        InSimStop();
        SetInSimClock(nullptr);
        InSimPortText[0] = 0;
        GameAdmin[0] = 0;
    }

    // One frame at the wall time.
    void PollAt(uint32_t ms)
    {
        WallMs = ms;
        InSimPoll();
    }
    void Poll() { InSimPoll(); }

    // A TCP connection InSim has accepted (state 2).
    FakeNetwork::Peer Connect()
    {
        const FakeNetwork::Peer peer = net.ConnectPeer(Port);
        Poll();
        return peer;
    }

    // A TCP guest that sent its init packet and was admitted.
    FakeNetwork::Peer TcpGuest(Init init = {})
    {
        const FakeNetwork::Peer peer = Connect();
        Send(peer, InitPacket(init));
        net.TakePeerReceived(peer);
        return peer;
    }

    void Send(FakeNetwork::Peer peer, const Bytes &bytes)
    {
        net.PeerSend(peer, bytes.data(), static_cast<int>(bytes.size()));
        Poll();
    }

    Bytes Received(FakeNetwork::Peer peer) { return net.TakePeerReceived(peer); }

    static NetAddress UdpFrom(uint16_t port) { return {NetLoopbackIp, port}; }

    // A datagram to InSim's UDP socket, then one frame.
    void SendUdp(NetAddress from, const Bytes &bytes)
    {
        net.SendDatagram({NetLoopbackIp, Port}, from, bytes.data(), static_cast<int>(bytes.size()));
        Poll();
    }

    // A UDP guest admitted from the address.
    void UdpGuest(NetAddress from, Init init = {})
    {
        SendUdp(from, InitPacket(init));
        net.TakeAllSentDatagrams();
    }

    // The datagrams InSim sent to the address, each as bytes.
    std::vector<Bytes> DatagramsTo(NetAddress to)
    {
        std::vector<Bytes> out;
        for (FakeNetwork::Datagram &d : net.TakeSentDatagrams(to)) {
            out.push_back(d.bytes);
        }
        return out;
    }

    // The slot of the guest with that name, or null.
    static InSimGuest *GuestNamed(const char *name)
    {
        for (InSimGuest &guest : InSimGuests) {
            if (guest.state != InSimFree && std::strcmp(guest.name, name) == 0) {
                return &guest;
            }
        }
        return nullptr;
    }

    static int GuestsIn(uint32_t state)
    {
        int count = 0;
        for (const InSimGuest &guest : InSimGuests) {
            count += guest.state == state ? 1 : 0;
        }
        return count;
    }
};

}  // namespace insim_test
