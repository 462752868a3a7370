#pragma once

#include <cstdint>

// The InSim packet catalogue: every packet starts with its size (a multiple
// of 4, 4..252), its type, the request id `ReqI` (non-zero on a guest's
// request, echoed in the reply; 0 on packets the program sends on its own)
// and a subtype or first data byte. Multi-byte fields are little-endian,
// texts zero-padded byte arrays.

constexpr int InSimHeaderSize = 4;
constexpr int InSimMaxPacketSize = 252;

// Packet types (byte 1).
enum InSimPacketType : uint8_t {
    IS_NONE = 0,
    IS_ISI = 1,  // InSimInit
    IS_VER = 2,
    IS_TINY = 3,
    IS_SMALL = 4,
    IS_STA = 5,
    IS_SCH = 6,
    IS_SFP = 7,
    IS_SCC = 8,
    IS_CPP = 9,
    IS_ISM = 10,
    IS_MSO = 11,
    IS_ICM = 12,
    IS_MST = 13,
    IS_MTC = 14,
    IS_MOD = 15,
    IS_VTN = 16,
    IS_RST = 17,
    IS_NCN = 18,
    IS_CNL = 19,
    IS_REN = 20,
    IS_NPL = 21,
    IS_PLP = 22,
    IS_PLL = 23,
    IS_LAP = 24,
    IS_SPL = 25,
    IS_PIT = 26,
    IS_PSF = 27,
    IS_PLA = 28,
    IS_CSB = 29,
    IS_PEN = 30,
    IS_TKO = 31,
    IS_CFL = 32,
    IS_PFL = 33,
    IS_FIN = 34,
    IS_RES = 35,
    IS_REO = 36,
    IS_NLP = 37,
    IS_MCI = 38,
    IS_MSX = 39,
    IS_MSL = 40,
    IS_CRS = 41,
    ISP_BFN = 42,
    IS_AXI = 43,
    IS_TPA = 44,
    IS_BTN = 45,
    IS_BTC = 46,
    IS_BTT = 47,
    IS_RIP = 48,
    IS_SSH = 49,
};
constexpr int InSimTypeCount = 50;

// IS_TINY subtypes (byte 3; the packet is 4 bytes).
enum InSimTinyType : uint8_t {
    TINY_NONE = 0,   // in: ignored; out: keep-alive
    TINY_VER = 1,    // in: asks for IS_VER
    TINY_CLOSE = 2,  // in: the guest leaves
    TINY_PING = 3,   // in: asks for TINY_REPLY
    TINY_REPLY = 4,  // out: the answer to TINY_PING
    TINY_VTC = 5,
    TINY_SCP = 6,
    TINY_SST = 7,
    TINY_GTH = 8,
    TINY_MPE = 9,
    TINY_ISM = 10,
    TINY_END = 11,
    TINY_CLR = 12,
    TINY_NCN = 13,
    TINY_NPL = 14,
    TINY_RES = 15,
    TINY_NLP = 16,
    TINY_MCI = 17,
    TINY_REO = 18,
    TINY_RST = 19,
    TINY_AXI = 20,
    TINY_AXC = 21,
    TINY_RIP = 22,
};
constexpr int InSimTinyTypeCount = 23;

constexpr int InSimInitSize = 44;
constexpr int InSimVersionSize = 20;
constexpr int InSimStateSize = 28;
constexpr int InSimVersionNumber = 4;
// The product text of IS_VER (at most 5 characters, 6 bytes on the wire).
constexpr const char InSimProductText[] = "KZV";
static_assert(sizeof(InSimProductText) <= 6, "the product text has 6 bytes with its zero");

// The init packet's fields (guest to program).
constexpr int InSimInitUdpPortAt = 4;   // u16
constexpr int InSimInitFlagsAt = 6;     // u16
constexpr int InSimInitPrefixAt = 9;    // u8
constexpr int InSimInitIntervalAt = 10; // u16, ms
constexpr int InSimInitAdminAt = 12;    // char[16]
constexpr int InSimInitNameAt = 28;     // char[16], the last byte zero
constexpr int InSimTextFieldSize = 16;

// What the catalogue says of one type: its name for the message lines, the
// sizes a guest may send it with (0..0: the program never takes it in), and
// whether a guest must give a request id with it.
struct InSimTypeInfo {
    const char *name;
    uint8_t minSize;
    uint8_t maxSize;
    uint8_t needsReqI;
};
// The entry of a type, or null for a type outside 0..49.
const InSimTypeInfo *InSimTypeOf(int type);
// The name of a type ("IS_TINY"); "?" outside the table.
const char *InSimTypeName(int type);
// The name of an IS_TINY subtype ("TINY_PING"), "?" beyond the table.
const char *InSimTinyName(int subtype);
// The name a refusal gives a packet: an IS_TINY by its subtype, any other
// by its type.
const char *InSimPacketName(const uint8_t *packet);
// Whether a received packet whose header is valid must carry a request id:
// by its type, and for IS_TINY by its subtype.
bool InSimPacketNeedsReqI(const uint8_t *packet);

// Zeroes `size` bytes (rounded down to a multiple of 4) and writes size,
// type and ReqI.
void InSimPacketHeader(uint8_t *packet, int size, int type, int reqI);
// IS_TINY with the subtype, through InSimSend (an event with ReqI 0, else
// the reply to the guest being answered).
void InSimSendTiny(int reqI, int subtype);
// IS_VER: the version text, the product text and the InSim version, as the
// reply with that request id.
void InSimSendVersion(int reqI);
// The state packet IS_STA as it stands now, for the poll to compare; built
// every poll, so it reads plain state only and allocates nothing.
void FillStatePacket(uint8_t packet[InSimStateSize]);
// The interval reports IS_NLP and IS_MCI (as many IS_MCI as eight cars a
// packet need, all with the ReqI); nothing without a race that has players,
// a race kind and a loaded world.
void InSimSendNodeLap(int reqI);
void InSimSendCarInfo(int reqI);
// Tells the multiplayer guests the prefixes of this program's InSim guests
// (host only).
void SendInSimPrefixes();
