#pragma once

#include <cstdint>

#include "net/socket_layer.h"
#include "platform/net_socket.h"

// InSim's transport: up to eight outside programs (guests) talk to the
// program over TCP and UDP on one port. A guest introduces itself with the
// init packet, then sends requests and receives replies, events and
// interval reports. Everything here runs on the game thread, once a frame
// (InSimPoll) and once a simulation tick (InSimTick); there are no locks.
//
// Times are milliseconds of the wall clock (not the game clock, which
// stands while a guest stops time), compared as u32 differences.

constexpr int InSimGuestCount = 8;
constexpr int InSimReceiveBufferSize = 2048;
constexpr int InSimNameSize = 16;
// The largest UDP datagram taken; a longer one is refused whole.
constexpr int InSimMaxDatagram = 256;
// Datagrams read in one poll at most: a flood waits for the next frames
// instead of holding the game thread.
constexpr int InSimDatagramsPerPoll = 64;

constexpr uint32_t InSimInitTimeoutMs = 5000;
constexpr uint32_t InSimKeepAliveMs = 30000;
constexpr uint32_t InSimGuestTimeoutMs = 70000;

// Guest states.
constexpr uint32_t InSimFree = 0;        // also a UDP sender without its init packet
constexpr uint32_t InSimUdpGuest = 1;
constexpr uint32_t InSimTcpWaiting = 2;  // accepted, waiting for the init packet
constexpr uint32_t InSimTcpGuest = 3;

// Init-packet flags kept in the guest's flags word.
constexpr uint16_t InSimFlagLocal = 4;        // its buttons are drawn on this machine
constexpr uint16_t InSimFlagKeepColours = 8;  // colour codes stay in IS_MSO
constexpr uint16_t InSimFlagNodeLap = 16;     // IS_NLP every interval
constexpr uint16_t InSimFlagCarInfo = 32;     // IS_MCI every interval

struct InSimGuest {
    uint32_t state = InSimFree;
    NetSocket socket = NoNetSocket;  // TCP only; UDP guests use the shared socket
    NetAddress peer;                 // the UDP sender, or the TCP peer
    uint16_t udpPort = 0;            // replies and interval reports by UDP; 0 none
    uint16_t flags = 0;
    StoreNode *store = nullptr;      // TCP packets whose send would have blocked, oldest first
    NetError lastError = NetError::None;  // the last send error reported
    uint32_t interval = 0;           // hundredths of a second; 0 none
    uint32_t lastReceive = 0;        // wall time of the last accepted packet (accept, for state 2)
    uint32_t lastKeepAlive = 0;      // wall time of the init packet or the last keep-alive
    uint8_t prefix = 0;              // message prefix character; 0 none
    char name[InSimNameSize] = {};
    uint32_t receiveCount = 0;       // bytes waiting in receiveBuffer
    uint8_t receiveBuffer[InSimReceiveBufferSize] = {};
};

extern InSimGuest InSimGuests[InSimGuestCount];

// 1 while InSim runs; cleared for the length of each send and each of
// InSim's own message lines, so that the message relay never echoes them.
extern uint32_t InSimActiveFlag;
// The guest being answered, while a request's reply or an interval report
// is sent; null for events to all.
extern InSimGuest *InSimReplyGuest;
// 1 while an interval report or keep-alive goes out (they carry ReqI 0).
extern uint32_t InSimIntervalSend;
extern NetSocket InSimListenSocket;
extern NetSocket InSimUdpSocket;
extern NetAddress InSimTcpAddress;
extern NetAddress InSimUdpAddress;
// The last state packet and the countdown that sends it one poll after it
// last changed.
extern uint8_t InSimStatePacket[28];
extern uint32_t InSimStateCountdown;
// Set when a guest with a prefix arrives or leaves.
extern uint32_t InSimPrefixesChanged;
// Wall time of the current poll; every time-out reads it.
extern uint32_t InSimPollTime;
// The name of the guest closed last, for the line that follows the close.
extern char InSimClosedName[InSimNameSize];

// The wall clock (milliseconds); null: the platform's.
void SetInSimClock(uint32_t (*clock)());

// One frame's work for one guest: its time-outs and keep-alive, then its
// TCP readiness (poll entry null: none this frame).
void InSimServiceGuest(InSimGuest *guest, const NetPollEntry *entry);
// What InSimReadGuest did.
enum class InSimReadResult { Data, NoData, Closed, Failed };
// Receives into the free room of the guest's buffer and hands out every
// whole packet; stops at a guest that is not a TCP guest after its packet.
InSimReadResult InSimReadGuest(InSimGuest *guest, int room);
// The checks of one received packet, in order, then its handler. `from`:
// the UDP sender, null for TCP.
void InSimDispatchPacket(InSimGuest *guest, int length, const uint8_t *bytes, const NetAddress *from);
// The admission of the init packet (44 bytes, already checked as such).
void InSimHandleInit(InSimGuest *guest, const uint8_t *packet, const NetAddress *from);

// Routes one packet (its size is byte 0): an event to every guest, or the
// reply to InSimReplyGuest. viaUdp: an interval report.
void InSimSend(const uint8_t *packet, int viaUdp);
// The reply to one slot (nothing unless it is a guest).
void InSimSendToGuest(const uint8_t *packet, int slot);
// Makes a guest the one being answered (an interval send: ReqI 0 allowed)
// for the length of a scope; what was there before comes back after.
struct InSimReplyScope {
    InSimGuest *savedGuest;
    uint32_t savedInterval;
    explicit InSimReplyScope(InSimGuest *guest, uint32_t intervalSend = 0)
        : savedGuest(InSimReplyGuest), savedInterval(InSimIntervalSend)
    {
        InSimReplyGuest = guest;
        InSimIntervalSend = intervalSend;
    }
    ~InSimReplyScope()
    {
        InSimReplyGuest = savedGuest;
        InSimIntervalSend = savedInterval;
    }
    InSimReplyScope(const InSimReplyScope &) = delete;
    InSimReplyScope &operator=(const InSimReplyScope &) = delete;
};
// The reply to a guest, with it as the guest being answered meanwhile.
void InSimReplyTo(InSimGuest *guest, const uint8_t *packet);
// To every guest without / with the local flag.
void InSimSendToRemoteGuests(const uint8_t *packet);
void InSimSendToLocalGuests(const uint8_t *packet);
// Sends one packet to one guest: by UDP (a UDP guest; a TCP guest's
// interval reports when it gave a UDP port), else by TCP through the
// emergency store.
void GuestSend(InSimGuest *guest, const uint8_t *packet, int viaUdp);
// Closes the guest's socket and frees its slot; its name goes to
// InSimClosedName.
void InSimCloseGuest(InSimGuest *guest);
// The slot number of a guest.
int InSimSlotOf(const InSimGuest *guest);

// Message lines "<prefix> <text>": warnings and normal lines, and the
// bare form for texts with no prefix. Never relayed to the guests.
void InSimReportError(const char *prefix, const char *text);
void InSimReport(const char *prefix, const char *text);
void InSimPrintLine(const char *text, int colour);
// A text field must start with a non-zero byte and end with a zero: 1 (and
// the reason under the packet's name) when it does not.
int CheckInSimText(const uint8_t *field, int length, const char *packetName);

// A received packet's handler, run after every check passed; the guest is
// the one that sent it.
using InSimHandler = void (*)(InSimGuest *guest, const uint8_t *packet, int length);
void SetInSimHandler(int type, InSimHandler handler);
InSimHandler InSimHandlerOf(int type);
// The handler of one IS_TINY subtype (TINY_NONE, TINY_VER, TINY_CLOSE and
// TINY_PING are there from the start).
void SetInSimTinyHandler(int subtype, InSimHandler handler);

// The slot's buttons go (a local guest: instance slot | 8), or a BFN_CLEAR
// for its instance goes to every program of the session (any other guest),
// when it closes.
void InSimDeleteGuestButtons(InSimGuest *guest);
