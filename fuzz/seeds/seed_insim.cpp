#include "fuzz/seeds/seed_insim.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "insim/insim_packets.h"

namespace {

// Channels of insim_transport: 0-3 TCP guests, 4-7 UDP senders.
constexpr uint8_t FirstUdpChannel = 4;

void AddInSimStep(std::vector<uint8_t> &out, uint8_t control, const std::vector<uint8_t> &packet)
{
    out.push_back(control);
    out.push_back(static_cast<uint8_t>(packet.size()));
    out.insert(out.end(), packet.begin(), packet.end());
}

std::vector<uint8_t> SeedInit(const char *name, uint8_t reqI, uint16_t udpPort)
{
    std::vector<uint8_t> packet(InSimInitSize);
    InSimPacketHeader(packet.data(), InSimInitSize, IS_ISI, reqI);
    packet[InSimInitUdpPortAt] = static_cast<uint8_t>(udpPort);
    packet[InSimInitUdpPortAt + 1] = static_cast<uint8_t>(udpPort >> 8);
    packet[InSimInitPrefixAt] = '!';
    packet[InSimInitIntervalAt] = 100;
    std::strncpy(reinterpret_cast<char *>(packet.data() + InSimInitNameAt), name, InSimTextFieldSize - 1);
    return packet;
}

// A packet of the type at the size a guest sends it (8 bytes for a type
// only the program sends), with a request id and text fields ended.
std::vector<uint8_t> SeedPacket(int type)
{
    const InSimTypeInfo *info = InSimTypeOf(type);
    const int size = info && info->minSize > 0 ? info->minSize : 8;
    std::vector<uint8_t> packet(static_cast<size_t>(size));
    InSimPacketHeader(packet.data(), size, type, 1);
    if (size > 8) {
        packet[8] = 'x';
    }
    return packet;
}

}  // namespace

void WriteInSimSeeds(const SeedSink &sink)
{
    for (int type = IS_ISI; type < InSimTypeCount; ++type) {
        const std::string name = std::string(InSimTypeName(type)) + ".bin";
        std::vector<uint8_t> seed = {0};
        AddInSimStep(seed, 0, SeedInit("Tcp", 1, 0));
        AddInSimStep(seed, FirstUdpChannel, SeedInit("Udp", 2, 0));
        AddInSimStep(seed, 0, SeedPacket(type));
        AddInSimStep(seed, FirstUdpChannel, SeedPacket(type));
        sink("insim_transport", name, seed);
    }

    // Every IS_TINY subtype from a TCP guest with a UDP port.
    std::vector<uint8_t> tiny = {0};
    AddInSimStep(tiny, 1, SeedInit("Tiny", 0, 6000));
    for (int subtype = 0; subtype <= InSimTinyTypeCount; ++subtype) {
        std::vector<uint8_t> packet(InSimHeaderSize);
        InSimPacketHeader(packet.data(), InSimHeaderSize, IS_TINY, subtype + 1);
        packet[3] = static_cast<uint8_t>(subtype);
        AddInSimStep(tiny, 1, packet);
    }
    sink("insim_transport", "tiny.bin", tiny);

    // The orders: every IS_SMALL subtype, then text and commands into the
    // game, a camera in free view, a race order and a replay by name.
    std::vector<uint8_t> orders = {0};
    AddInSimStep(orders, 2, SeedInit("Orders", 0, 6000));
    for (int subtype = 0; subtype <= 8; ++subtype) {
        std::vector<uint8_t> packet(8);
        InSimPacketHeader(packet.data(), 8, IS_SMALL, 0);
        packet[3] = static_cast<uint8_t>(subtype);
        packet[4] = 37;
        AddInSimStep(orders, 2, packet);
    }
    for (const char *text : {"/echo hi", "hello", "/run s", "/exec true"}) {
        std::vector<uint8_t> packet(68);
        InSimPacketHeader(packet.data(), 68, IS_MST, 0);
        std::strncpy(reinterpret_cast<char *>(packet.data() + 4), text, 63);
        AddInSimStep(orders, 2, packet);
    }
    std::vector<uint8_t> camera(32);
    InSimPacketHeader(camera.data(), 32, IS_CPP, 0);
    camera[22] = 2;
    camera[23] = 3;
    camera[27] = 0x42;  // 32 degrees
    camera[30] = 8;
    AddInSimStep(orders, 2, camera);
    std::vector<uint8_t> order(36);
    InSimPacketHeader(order.data(), 36, IS_REO, 0);
    order[3] = 2;
    order[4] = 3;
    order[5] = 1;
    AddInSimStep(orders, 2, order);
    std::vector<uint8_t> replay(80);
    InSimPacketHeader(replay.data(), 80, IS_RIP, 5);
    std::strcpy(reinterpret_cast<char *>(replay.data() + 16), "race");
    AddInSimStep(orders, 2, replay);
    sink("insim_transport", "orders.bin", orders);

    // Eight guests, the admin password, the store, and the clock running
    // through the time-outs.
    std::vector<uint8_t> crowd = {3};
    for (uint8_t channel = 0; channel < 8; ++channel) {
        std::vector<uint8_t> init = SeedInit("Crowd", channel, 0);
        std::strcpy(reinterpret_cast<char *>(init.data() + InSimInitAdminAt), "boss");
        AddInSimStep(crowd, channel, init);
    }
    for (uint8_t clock = 0; clock < 8; ++clock) {
        AddInSimStep(crowd, static_cast<uint8_t>(clock << 3), SeedPacket(IS_TINY));
    }
    sink("insim_transport", "crowd.bin", crowd);
}
