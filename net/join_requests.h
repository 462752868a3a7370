#pragma once

#include <cstdint>

// A guest's requests to the host while it joins, after admission: the next
// block of the session state and the own connection. Both travel as
// reliable packets on the host link (socket table index 0).

constexpr uint8_t MP_READY_FOR_STATE = 22;     // {22, 0, 0, 0}
constexpr uint8_t MP_NEW_USER_REQUEST = 24;    // {24, ucid, 0, 0, player name (32)}
constexpr uint8_t MP_USE_TCP = 44;             // {44, 0, 0, 0}: positions over TCP
constexpr int ReadyForStateSize = 4;
constexpr int NewUserRequestSize = 36;
constexpr int NewUserRequestNameAt = 4;

// Asks the host for the next block of the session state. The send gates
// are still down while the state comes (they rise when the session starts),
// so it goes out on the host link directly. 1 when sent; else the text
// "Error sending connection result" over the connect screen ends the join
// (JoinScreenLinks) and 0.
int SendReadyForState();
// Asks the host for the own connection under `ucid`, with the player's name
// (at most 23 characters, zero-padded to 32 bytes). When no UDP hello came
// from the host, positions are asked for over TCP too (RequestTcpPositions).
void SendNewUserRequest(int ucid);

// What the connect screen, above this layer, registers for the join code
// here: empty until then.
struct JoinScreenLinkSet {
    // Shows the text over the open connect screen and ends the join there:
    // 1 then; 0 when no connect screen is open (or it has a child open).
    int (*showConnectMessage)(const char *text);
};
extern JoinScreenLinkSet JoinScreenLinks;
