#pragma once

#include <cstdint>

// InSim buttons through a multiplayer host. An InSim guest without the
// local flag, connected to the host, places buttons on the screens of the
// session's programs; the clicks and typed texts come back to it through
// the host. The InSim packets (ISP_BFN 42, IS_BTN 45, IS_BTC 46, IS_BTT 47)
// travel as reliable packets of the same type numbers with their first two
// bytes exchanged, so that byte 0 is the type and byte 1 the size.
//
// Every program checks a relayed packet before it acts on it: its size byte
// equals the frame's length (12..252 in steps of 4 for a button, 8 for a
// button deletion or a click, 104 for a typed text), its ClickID is below
// 240, its instance byte does not claim a local guest (bit 3), a button, a
// click or a typed text carries a ReqI and a typed text ends within the
// packet. The host drops a guest that sends a damaged
// one; a guest ignores one from the host.
//
// Who takes what: a program takes buttons (45) and deletions (42 subtypes
// 0 and 1) only from the host (on the host: only its own); the host takes
// clicks (46), typed texts (47) and the user's clear and request (42
// subtypes 2 and 3) from any connection, its own included, and passes them
// on to its InSim guests without the local flag, with the sender's
// connection id filled in.

constexpr uint8_t MP_INSIM_BFN = 42;
constexpr uint8_t MP_INSIM_BTN = 45;
constexpr uint8_t MP_INSIM_BTC = 46;
constexpr uint8_t MP_INSIM_BTT = 47;

constexpr int InSimButtonRelayMinSize = 12;
constexpr int InSimButtonRelayMaxSize = 252;
constexpr int InSimBfnRelaySize = 8;
constexpr int InSimBtcRelaySize = 8;
constexpr int InSimBttRelaySize = 104;
// ClickIDs run 0..239; instance bit 3 marks a local guest's button.
constexpr int InSimButtonRelayClickIds = 240;
constexpr uint8_t InSimButtonRelayLocalBit = 8;
// The connection id that addresses every program of the session.
constexpr int InSimButtonRelayToAll = 255;

// What the relays do with InSim's buttons and guests, registered by the
// program at start-up; tests install fakes. An empty entry does nothing.
struct InSimButtonRelayLinkSet {
    // Creates, replaces or changes the text of a button that came through
    // the host (index = ClickID, 0..239): the IS_BTN bytes in InSim order
    // (byte 0 the size), `size` bytes.
    void (*createButton)(const uint8_t *packet, int size);
    // Deletes the relayed button with that ClickID.
    void (*deleteButton)(int clickId);
    // Deletes every relayed button whose instance holds that guest slot
    // (0..7).
    void (*deleteInstance)(int slot);
    // 1 when InSim guest slot (0..7) is a guest without the local flag.
    int (*isRemoteGuest)(int slot);
    // The packet (InSim order, byte 0 the size) to one guest slot.
    void (*sendToGuest)(const uint8_t *packet, int slot);
    // The packet to every guest without the local flag.
    void (*sendToRemoteGuests)(const uint8_t *packet);
};
extern InSimButtonRelayLinkSet InSimButtonRelayLinks;

// Registers the handlers of the four relays with the reliable packet
// dispatcher.
void RegisterInSimButtonRelays();

// Whether the relayed packet (reliable order: byte 0 the type, byte 1 the
// size) of `length` bytes passes the checks above.
bool IsSoundInSimButtonRelay(const uint8_t *packet, int length);

// Sending. `packet` is an InSim packet in InSim order (byte 0 its size);
// the functions exchange the first two bytes on a copy and leave the
// packet as it was.
//
// An IS_BTN or ISP_BFN (subtypes 0 and 1) of a guest without the local
// flag: on the host (or a program alone) to the program of connection id
// `ucid`, 255 to every program of the session, the host's own included.
// A guest program has no way to place buttons on the others' screens:
// nothing is sent there.
void SendInSimButtonToConnections(const uint8_t *packet, int ucid);
// An IS_BTC or IS_BTT made by a click on a relayed button, or the user's
// ISP_BFN clear or request of them: to the host (on the host handled at
// once as its own).
void SendInSimButtonToHost(const uint8_t *packet);
