/*
 * Describes the packet types in one table and builds the simplest packets on top of it. Look-ups
 * check their bounds, so a type or subtype byte can come straight from a received packet; a value
 * outside the table gives null, "?" or false. The builders share one order: the header helper
 * zeroes the buffer and stamps it, the fields follow, and InSimSend takes the finished packet.
 */
#include "insim/insim_packets.h"

#include <cstring>

#include "core/text_utils.h"
#include "insim/insim_transport.h"
#include "race/version_text.h"

namespace {

// Sizes a guest may send each type with; 0, 0 for the types the program only
// sends (a guest sending one gets "unknown packet").
constexpr InSimTypeInfo InSimTypeTable[InSimTypeCount] = {
    {"IS_NONE", 0, 0, 0},
    {"IS_ISI", 44, 44, 0},
    {"IS_VER", 0, 0, 0},
    {"IS_TINY", 4, 4, 0},
    {"IS_SMALL", 8, 8, 0},
    {"IS_STA", 0, 0, 0},
    {"IS_SCH", 8, 8, 0},
    {"IS_SFP", 8, 8, 0},
    {"IS_SCC", 8, 8, 0},
    {"IS_CPP", 32, 32, 0},
    {"IS_ISM", 0, 0, 0},
    {"IS_MSO", 0, 0, 0},
    {"IS_ICM", 0, 0, 0},
    {"IS_MST", 68, 68, 0},
    {"IS_MTC", 72, 72, 0},
    {"IS_MOD", 20, 20, 0},
    {"IS_VTN", 0, 0, 0},
    {"IS_RST", 0, 0, 0},
    {"IS_NCN", 0, 0, 0},
    {"IS_CNL", 0, 0, 0},
    {"IS_REN", 0, 0, 0},
    {"IS_NPL", 0, 0, 0},
    {"IS_PLP", 0, 0, 0},
    {"IS_PLL", 0, 0, 0},
    {"IS_LAP", 0, 0, 0},
    {"IS_SPL", 0, 0, 0},
    {"IS_PIT", 0, 0, 0},
    {"IS_PSF", 0, 0, 0},
    {"IS_PLA", 0, 0, 0},
    {"IS_CSB", 0, 0, 0},
    {"IS_PEN", 0, 0, 0},
    {"IS_TKO", 0, 0, 0},
    {"IS_CFL", 0, 0, 0},
    {"IS_PFL", 0, 0, 0},
    {"IS_FIN", 0, 0, 0},
    {"IS_RES", 0, 0, 0},
    {"IS_REO", 36, 36, 0},
    {"IS_NLP", 0, 0, 0},
    {"IS_MCI", 0, 0, 0},
    {"IS_MSX", 100, 100, 0},
    {"IS_MSL", 132, 132, 0},
    {"IS_CRS", 0, 0, 0},
    {"ISP_BFN", 8, 8, 0},
    {"IS_AXI", 0, 0, 0},
    {"IS_TPA", 0, 0, 0},
    {"IS_BTN", 12, InSimMaxPacketSize, 1},
    {"IS_BTC", 0, 0, 0},
    {"IS_BTT", 0, 0, 0},
    {"IS_RIP", 80, 80, 1},
    {"IS_SSH", 40, 40, 1},
};

// IS_TINY subtypes a guest may send without a request id: the keep-alive,
// the close and the vote cancel; the subtypes only the program sends are
// refused by the handler whatever their id.
bool TinyNeedsReqI(int subtype)
{
    // Subtypes the catalogue doesn't know land in the default branch as well and give false there:
    // 22 (TINY_RIP) needs an id, 23 does not.
    switch (subtype) {
    case TINY_NONE:
    case TINY_CLOSE:
    case TINY_REPLY:
    case TINY_VTC:
    case TINY_MPE:
    case TINY_END:
    case TINY_CLR:
    case TINY_AXC:
        return false;
    default:
        return subtype < InSimTinyTypeCount;
    }
}

}  // namespace

const InSimTypeInfo *InSimTypeOf(int type)
{
    // The row is found by the type number alone, so the rows must stay in the order of
    // InSimPacketType: type 45 has to meet IS_BTN as the 46th row.
    return type >= 0 && type < InSimTypeCount ? &InSimTypeTable[type] : nullptr;
}

const char *InSimTypeName(int type)
{
    const InSimTypeInfo *info = InSimTypeOf(type);
    return info ? info->name : "?";
}

const char *InSimTinyName(int subtype)
{
    // Indexed by subtype, so a new subtype needs its name at the matching place and a larger
    // InSimTinyTypeCount.
    static constexpr const char *Names[InSimTinyTypeCount] = {
        "TINY_NONE", "TINY_VER", "TINY_CLOSE", "TINY_PING", "TINY_REPLY", "TINY_VTC", "TINY_SCP", "TINY_SST",
        "TINY_GTH",  "TINY_MPE", "TINY_ISM",   "TINY_END",  "TINY_CLR",   "TINY_NCN", "TINY_NPL", "TINY_RES",
        "TINY_NLP",  "TINY_MCI", "TINY_REO",   "TINY_RST",  "TINY_AXI",   "TINY_AXC", "TINY_RIP",
    };
    return subtype >= 0 && subtype < InSimTinyTypeCount ? Names[subtype] : "?";
}

const char *InSimPacketName(const uint8_t *packet)
{
    return packet[1] == IS_TINY ? InSimTinyName(packet[3]) : InSimTypeName(packet[1]);
}

bool InSimPacketNeedsReqI(const uint8_t *packet)
{
    // The table's flag settles the answer for whole types. IS_TINY has 0 there because its answer
    // depends on the subtype in byte 3.
    const InSimTypeInfo *info = InSimTypeOf(packet[1]);
    if (info && info->needsReqI) {
        return true;
    }
    return packet[1] == IS_TINY && TinyNeedsReqI(packet[3]);
}

void InSimPacketHeader(uint8_t *packet, int size, int type, int reqI)
{
    // Zeroing comes first, so callers must write their fields after this call. Bytes they leave
    // alone, such as byte 3 or text padding, then go out as 0.
    std::memset(packet, 0, static_cast<size_t>(size & ~3));
    packet[0] = static_cast<uint8_t>(size);
    packet[1] = static_cast<uint8_t>(type);
    packet[2] = static_cast<uint8_t>(reqI);
}

void InSimSendTiny(int reqI, int subtype)
{
    uint8_t packet[InSimHeaderSize];
    InSimPacketHeader(packet, InSimHeaderSize, IS_TINY, reqI);
    packet[3] = static_cast<uint8_t>(subtype);
    InSimSend(packet, 0);
}

void InSimSendVersion(int reqI)
{
    uint8_t packet[InSimVersionSize];
    InSimPacketHeader(packet, InSimVersionSize, IS_VER, reqI);
    // 8 bytes of version text and 6 of product text, both zero-padded.
    CopyString(reinterpret_cast<char *>(packet + 4), VersionText, 8);
    CopyString(reinterpret_cast<char *>(packet + 12), InSimProductText, 6);
    // Low byte first, as in the other multi-byte fields: version 4 goes out as 4, 0.
    packet[18] = static_cast<uint8_t>(InSimVersionNumber & 0xff);
    packet[19] = static_cast<uint8_t>(InSimVersionNumber >> 8);
    InSimSend(packet, 0);
}
