#pragma once

#include <cstdint>

#include "net/join_messages.h"

struct SocketRecord;

// The game packets that change the session itself rather than one car: who
// is connected (a guest being admitted, a new connection, a departure), the
// run lag, the position packet rate, the connections' status, ready and
// vote bytes, and the master server's host word. Every program applies them
// in the same session frame; the host also talks to the guest it admits.
// See docs/session_packets.md.

// Game packet types.
constexpr uint8_t MP_GAME_12 = 12;            // {12, run lag, 0, 0}
constexpr uint8_t MP_STATUS = 13;             // {13, the sender's lag figure, 0, 0}
constexpr uint8_t MP_NEW_USER = 20;           // 60 bytes, below
constexpr uint8_t MP_GUEST_CONNECTING = 32;   // 4 bytes
constexpr uint8_t MP_PACKS_PER_SECOND = 42;   // {42, rate, 0, 0}
constexpr uint8_t MP_LEAVE = 63;              // {63, ucid, reason, 0}
constexpr uint8_t MP_HOST_WORD = 72;          // {72, 0, u16 word}
constexpr uint8_t MP_VOTES = 85;              // 52 bytes, below
// Reliable packets the host sends a new guest before its first batch.
constexpr uint8_t MP_TIME_SYNC = 34;          // {34, 0, 0, 0, u32 start frame, u32 race frame base}
constexpr uint8_t MP_INSIM_PREFIXES = 84;     // {84, 0, 0, 0, 8 prefix characters}

// MP_NEW_USER: 0 type; 1 ucid; 2 admin byte; 3 zero; 4..35 name (32
// bytes); 36..59 user name (24 bytes).
constexpr int NewUserPacketSize = 60;
constexpr int NewUserNameAt = 4;
constexpr int NewUserUserNameAt = 36;
// MP_VOTES: 0 type; 1 0 ready bytes (lobby), 1 game votes; 2 start block;
// 3 seconds left on the start countdown; 4..51 one byte per connection.
constexpr int VotesPacketSize = 52;
constexpr int VotesConnAt = 4;
constexpr int TimeSyncPacketSize = 12;
constexpr int InSimPrefixesPacketSize = 12;
// A joiner's master report comes this long after it joined (ms).
constexpr uint32_t MasterReportDelay = 240000;
// Leave reason of a connection dropped without an announcement.
constexpr uint8_t LeaveSilently = 5;
// Result of a guest report to the master: an incomplete guest, a guest that
// sent what only the host may.
constexpr int MasterResultIncomplete = 4;
constexpr int MasterResultCheated = 5;

// Set by MP_GUEST_CONNECTING, cleared by MP_NEW_USER and MP_GUEST_FAILED:
// while set, changes that the joiner would miss are refused.
extern int GuestConnectingFlag;
// Host: the joiner is in a running race and has not had MP_WORLD_STATE yet;
// no state checksums are compared meanwhile.
extern int WorldStatePending;
// Host: MP_VOTES went out and has not come back yet.
extern int VotesSentFlag;
// Game clock of the last join (ms).
extern uint32_t LastJoinTime;
// The master server's option word for this host (bit 0: no skin downloads).
extern uint16_t MasterHostWord;

// Work of the master link and InSim that the session packets call; empty
// entries do nothing until those parts register them.
struct SessionPacketLinkSet {
    // Host: the master server told of a guest (the record of the guest being
    // admitted, null when none) with a result.
    void (*reportGuestToMaster)(const SocketRecord *record, int result);
    // Host: connection c joined.
    void (*reportJoinToMaster)(int connIndex);
    // The InSim guests told of a new connection.
    void (*inSimNewConnection)(int connIndex);
    // While InSim runs: the 8 guests' message prefixes; 1 when any is set.
    int (*inSimPrefixes)(uint8_t prefixes[8]);
};
extern SessionPacketLinkSet SessionPacketLinks;

// Host: the socket of the guest being admitted, the last connected one, or
// -1 when no guest is being admitted.
int JoinerSocket();

// MP_VOTES from the current state: in a race the game votes, the start
// block and its countdown; elsewhere the ready bytes.
void BuildVotesPacket(uint8_t packet[VotesPacketSize]);

// The handlers of the packets above, and the connection services that read
// the connection table (RaceLinks, CarNetwork, the status file).
void RegisterSessionPackets();
