#pragma once

#include <cstdint>

#include "net/conn_frames.h"

// The host's side of a joiner's way in after its admission: the joiner asks
// for the session state block by block (MP_READY_FOR_STATE), the host
// answers each request with one block of the join state, and once the last
// block is out the joiner asks for a connection of its own
// (MP_NEW_USER_REQUEST), which the host announces to everybody as
// MP_NEW_USER or refuses with a result text. See docs/join_handshake.md.

// Reliable packets of the joiner to the host (frame type MP_RELIABLE).
constexpr uint8_t MP_READY_FOR_STATE = 22;   // {22, 0, 0, 0}
constexpr uint8_t MP_NEW_USER_REQUEST = 24;  // {24, ucid, 0, 0, player name (32 bytes)}
constexpr uint8_t MP_USE_TCP = 44;           // {44, 0, 0, 0}: positions over TCP
constexpr int ReadyForStateSize = 4;
constexpr int NewUserRequestSize = 36;
constexpr int NewUserRequestNameAt = 4;
constexpr int UseTcpSize = 4;

// {24, ucid, 0, 0, name}: the name cut to 31 characters, zero-padded.
int BuildNewUserRequest(uint8_t out[NewUserRequestSize], int ucid, const char *name);

// Host: a reliable packet of the joiner (connIndex is its connection index,
// ConnCount while it is admitted), n bytes from its type byte. Every size
// is checked; packets of other types are ignored.
void HandleJoinerPacket(int connIndex, const uint8_t *bytes, int n);

// Host: the refusal `text` (an English result text) to the joiner as
// MP_MESSAGE {43, 0, 1, 0, text}, its translation printed in salmon, and
// the joiner's socket marked closing.
void SendTextToConn(int connIndex, const char *text);

// Registers the joiner's handler with the connection frames, the join
// state's socket sends with the replay code, and the session's question
// whether a joiner still waits for the layout.
void InstallJoinerPackets();
