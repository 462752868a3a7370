#pragma once

#include <cstdint>

struct MenuPage;

// The guest's link to a host: a worker thread opens the TCP connection,
// sends the first handshake message on it and only then adds the finished
// record to the connected part of the socket table (index 0 on a guest).
// The game thread watches the thread's slot (ConnectThreadSlots, under
// NetLock): state 0 with result 2 is connected; state 0 with an error code
// failed (ClientConnect shows it).
//
// The slot and the record have exactly one owner at any time: the thread
// until it has published the record or given up, the socket table after. A
// slot cancelled by the game thread, or by networking stopping (which
// cancels every busy slot), makes the thread close its own socket and add
// nothing. The connect is bounded (NetConnectTimeoutMs), and the threads are
// detached: a connect in progress never holds the program's exit.

// ConnectThreadSlot.error values.
constexpr uint8_t ConnectErrorConnect = 1;
constexpr uint8_t ConnectErrorEventSelect = 2;
constexpr uint8_t ConnectErrorHandshake = 3;
constexpr uint8_t ConnectErrorSocket = 5;

// The step of the last handshake message the guest sent.
extern int GuestHandshakeStep;

// Starts the connect thread of `slot` (from GetFreeThreadSlot) to the
// dotted address and port. With handshakeOnConnect the thread sends the
// handshake of `step` (built here, on the calling thread) as soon as it is
// connected. Returns 1 when the thread runs, 0 when not (the slot is free
// again). Waits only until the thread has taken its parameters.
int StartConnectThread(int slot, const char *addressText, const char *portText, uint16_t connectionId,
                       uint16_t handshakeOnConnect, uint32_t step);
// A busy slot becomes cancelled: its thread closes what it opened and
// reports nothing. Returns true then; false when the slot was not busy (a
// thread that finished first keeps its result: the record is the table's).
bool CancelConnectThread(int slot);
// The text of a slot's error code, or null for none.
const char *ConnectErrorText(int error);
// Shows the slot's error as a text box over the page.
void ClientConnect(MenuPage *page, int slot);

// The guest's handshake messages to the host link (socket table index 0),
// in the form of their step: 0 and 3 the 20-byte form, 5 the 52-byte form,
// 1, 2 and 4 the 12-byte form. Each returns 1 when sent, 0 when the link is
// closed or the send failed, and stores the step as the current one.
int SendHandshake(int step, uint32_t argument);
int SendShortHandshake(int step);
int SendConnectHandshake(int step, uint32_t argument);
// The 52-byte Host Auth: the player's user name, a fresh frame-random seed
// and CrcAddString(seed, master password); both 0 without a password.
int SendHostAuthHandshake();
// The 12-byte form of `step` on any connected socket ("Sent name request").
void SendNameRequest(int socketIndex, int step);

// The message of SendHandshake in out (at most 52 bytes): its size.
int BuildGuestHandshake(uint8_t *out, int step, uint32_t argument);
