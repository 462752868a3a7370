#pragma once

#include <cstdint>

// The game packet dispatcher and the reliable packet dispatcher: the size
// of every type, who may send it (net/packet_senders.h), the rules that
// hold across the handlers, and the handler tables that the subsystems fill
// at start-up. A known type without a handler yet is accepted and dropped.

constexpr int MaxGamePacketType = 86;
constexpr uint8_t MP_TRACK = 10;
constexpr uint8_t MP_REQUEST = 17;
// The state checksum: the host's request {36, 0, 0, 0, u32 seed} (only the
// host sends it) and each program's answer, the 20-byte checksum block
// (net/state_checksum.h).
constexpr uint8_t MP_SYNC_REQUEST = 36;
constexpr int SyncRequestPacketSize = 8;
constexpr uint8_t MP_SYNC_CHECK = 47;
constexpr int SyncCheckPacketSize = 20;
// Reliable: a skin the skin server does not have {65, 0, 0, 0, car code[4],
// skin name[16]}.
constexpr uint8_t MP_SKIN = 65;
constexpr int MpSkinSize = 24;

using GamePacketHandler = void (*)(int connIndex, const uint8_t *packet, int length);

// The fixed size of a game packet type, 0 for a type that is not a game
// packet.
int GamePacketSize(int type);
void SetGamePacketHandler(int type, GamePacketHandler handler);
// The handler registered for a game packet type, or null.
GamePacketHandler GetGamePacketHandler(int type);
void SetReliablePacketHandler(int type, GamePacketHandler handler);
GamePacketHandler GetReliablePacketHandler(int type);

// A replay plays (a multiplayer one, or a single-player one in game state
// 3): the reliable packets come from its file, not from a connection.
bool ReliableFromReplay();
// The text begins with the message prefix of an InSim guest in use: on a
// guest the prefixes of the host's InSim guests, elsewhere this program's
// own while InSim runs.
bool IsInSimPrefixText(const char *text);

void HandleGamePacket(int connIndex, const uint8_t *packet, int length);
// One reliable packet from connection c, handled at once. Every type of a
// fixed size is checked for it on every program (the host drops the sender
// of a wrong one, a guest ignores it); a damaged text is ignored. The host
// takes the requests from any connection and its own messages and
// wrong-way notices only from itself; a guest takes the host's packets only
// from connection 0, and the texts the host relays from anyone. A replay
// plays its texts, resyncs and wrong-way notices as a guest takes them.
void HandleReliablePacket(const uint8_t *packet, int connIndex, int length);
// Drops the connection that sent an invalid packet, or says it cannot.
// The socket serving connection c closes, keeping its store, and is marked
// for the session's removal step. The host's own connection (its own
// packets) has none. Returns the socket's index, -1 when there is none.
int DropConnSocket(int connIndex);
void RejectInvalidPacket(int connIndex, int type);
void ReportRingOverflow(const char *reason, int connIndex);
