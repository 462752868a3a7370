#pragma once

#include <cstdint>

#include "net/conn_frames.h"
#include "net/join_requests.h"

// The host's side of a joiner's way in after its admission: the joiner asks
// for the session state block by block (MP_READY_FOR_STATE), the host
// answers each request with one block of the join state, and once the last
// block is out the joiner asks for a connection of its own
// (MP_NEW_USER_REQUEST), which the host announces to everybody as
// MP_NEW_USER or refuses with a result text. See docs/join_handshake.md.

// The joiner's reliable packets (frame type MP_RELIABLE): MP_READY_FOR_STATE
// and MP_NEW_USER_REQUEST (net/join_requests.h, which the guest sends them
// by), and the request for positions over TCP (MP_USE_TCP, the same).
constexpr int UseTcpSize = 4;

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
