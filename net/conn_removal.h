#pragma once

#include <cstdint>

// The socket side of a connection leaving the session, and the end of a
// guest's admission that does not finish. `RemoveConn` (game_batch.h) uses
// these; the socket layer calls `CancelJoin` for an admission that stalls.

// Game packet: the guest being admitted did not make it; every program
// clears its joining state.
constexpr uint8_t MP_GUEST_FAILED = 33;

// Exchanges the connection numbers a and b in every connected socket record
// and every race player.
void SwapConnNumbers(int a, int b);

// Closes connected socket i and frees its emergency store; the records
// behind it move down one place (each with a new generation) and every
// connection forwards to the new connected count. Nothing for an index
// outside the connected part.
void RemoveConnectedSocket(int i);

// Host, no replay playing: queues MP_GUEST_FAILED, closes the socket of the
// guest being admitted (the last connected one), freeing its store, takes
// it off the connected part and sets JoinerState back to JS_NONE.
void CancelJoin();

// The guest connections sorted by name, for the connection rows and lists:
// place 0 holds 0 (the host), places 1..ConnCount-1 the guest indexes by
// their names without colour codes, letter case ignored, equal names in
// index order.
extern uint8_t NameOrder[48];
void BuildNameOrder();
// Stores the reason as the connection's announced one and prints its
// departure: 1 timed out, 2 lost connection, 3 kicked, 4 banned, 5 nothing,
// any other disconnected.
void AnnounceConnLeft(int connIndex, int reason);
// A guest connection is leaving or announced gone, or a connected socket is
// closing.
bool IsAnyConnLeaving();
// Step of a connection's departure that the master link fills in; empty
// until then: the master server told that the user with this id left.
void ReportLeaveToMaster(uint32_t masterUserId);
