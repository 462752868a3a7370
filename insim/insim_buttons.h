#pragma once

#include <cstdint>

#include "insim/insim.h"

struct MenuPage;
struct InSimGuest;

// The buttons InSim guests place on the screen. A button is named by its
// click id (0..239) and the instance byte of the guest that made it (its slot
// number, plus 8 for a local guest). The store keeps 512 records: 0..255 for
// buttons that came through the multiplayer host (index = ClickID), 256..511
// for the buttons of this program's local guests (index = ClickID + 256).
// Every frame the screens turn the buttons into interface items.

constexpr int InSimButtonCount = 512;
constexpr int InSimHostButtonCount = 256;      // 0..255: through the host
constexpr int InSimLocalButtonBase = 256;      // 256..511: local guests
constexpr int InSimClickIdLimit = 240;         // click ids 0..239

// IS_BTN: 12 header bytes, then 0..240 bytes of text (zero-terminated or
// filling the packet; a text that begins with a zero carries a caption:
// zero, caption, zero, button text).
constexpr int InSimButtonHeaderSize = 12;
constexpr int InSimButtonMaxText = 240;
constexpr int InSimButtonReqIAt = 2;
constexpr int InSimButtonUcidAt = 3;       // 255: every program of the session
constexpr int InSimButtonClickIdAt = 4;
constexpr int InSimButtonInstanceAt = 5;
constexpr int InSimButtonStyleAt = 6;
constexpr int InSimButtonTypeInAt = 7;
constexpr int InSimButtonLeftAt = 8;       // left, top, width, height: 0..200
constexpr int InSimButtonTopAt = 9;
constexpr int InSimButtonWidthAt = 10;
constexpr int InSimButtonHeightAt = 11;

// Instance byte: bits 0..2 the guest's slot, bit 3 a local guest's button.
constexpr uint8_t InSimInstanceSlotMask = 7;
constexpr uint8_t InSimInstanceLocal = 8;
constexpr uint8_t InSimInstanceAlwaysOn = 0x80;  // shown on every screen

// Style byte.
constexpr uint8_t InSimStyleColourMask = 7;    // 0 the normal message colour, 1..7 interface colours
constexpr uint8_t InSimStyleClickable = 8;
constexpr uint8_t InSimStyleLeft = 16;
constexpr uint8_t InSimStyleRight = 32;        // neither: centred
constexpr uint8_t InSimStyleLight = 64;
constexpr uint8_t InSimStyleDark = 128;        // wins over light

// TypeIn byte: bits 0..6 the most characters typed, bit 7 the entry starts
// with the button's text.
constexpr uint8_t InSimTypeInLimitMask = 127;
constexpr uint8_t InSimTypeInStartsWithText = 128;
// The text entry never takes more than this.
constexpr int InSimTypeInMaxChars = 95;

// ISP_BFN (8 bytes), both ways: 3 subtype, 4 connection id (255 all),
// 5 ClickID, 6 instance.
constexpr int InSimBfnSize = 8;
constexpr int InSimBfnSubtypeAt = 3;
constexpr int InSimBfnUcidAt = 4;
constexpr int InSimBfnClickIdAt = 5;
constexpr int InSimBfnInstanceAt = 6;
enum InSimBfnSubtype : uint8_t {
    BFN_DEL = 0,         // delete one button
    BFN_CLEAR = 1,       // delete every button of the guest
    BFN_USER_CLEAR = 2,  // the user cleared the buttons
    BFN_REQUEST = 3,     // the user asks for buttons
};

// IS_BTC (8 bytes, to the guest): 2 ReqI, 3 connection id of the clicking
// user (0 local), 4 ClickID, 5 instance, 6 click flags (1 left, 2 right,
// +4 Ctrl, +8 Shift).
constexpr int InSimBtcSize = 8;
constexpr int InSimBtcFlagsAt = 6;
// IS_BTT (104 bytes, to the guest): 2 ReqI, 3 connection id (0 local),
// 4 ClickID, 5 instance, 6 TypeIn, 8..103 the typed text, zero-terminated.
constexpr int InSimBttSize = 104;
constexpr int InSimBttTypeInAt = 6;
constexpr int InSimBttTextAt = 8;
constexpr int InSimBttTextSize = 96;

// One button: the 12 header bytes of the IS_BTN that made it (byte 0 holds
// 12 + the stored text length, cut to a byte as on the wire: never read as
// the in-use state), the text it owns, and whether the record is in use.
struct InSimButton {
    uint8_t header[InSimButtonHeaderSize];
    char *text;           // owned; zero-terminated; null: no text
    uint16_t textLength;  // bytes stored, the terminator included
    uint8_t inUse;
};
extern InSimButton InSimButtons[InSimButtonCount];

// Creates, replaces or changes the text of a button from IS_BTN bytes whose
// instance byte is already set (size: the packet's length, 12..252).
// local 1: a local guest's button (index ClickID + 256, instance bit 3 set);
// local 0: a button that came through the host (index ClickID; refused
// unless ClickID < 240; instance bit 3 cleared). Width and height both
// non-zero: a new button (an old one with that index goes first); either 0:
// only the text of an existing button changes ("- invalid dimensions" under
// "IS_BTN" when there is none). Returns the index, or -1 when refused.
int InSimCreateButton(const uint8_t *bytes, int size, int local);

// Deletes one button by its click id (local: among 256..511, else 0..255);
// nothing for a click id of 240 or more.
void InSimDeleteButton(int clickId, int local);
// Deletes every button of the range whose instance low 4 bits equal
// instance & 15 (a local guest: slot | 8).
void InSimDeleteInstanceButtons(int instance, int local);
// Deletes buttons 0..255 without telling anyone: the multiplayer session
// of a guest program ended (registered as NetUpdate.clearInSimButtons).
void InSimDeleteHostButtons();
// Deletes every button (start and end of the program, tests).
void InSimDeleteAllButtons();

// The user's clear keys (Shift+I / Shift+B): when a button of the range
// exists, all of them go and BFN_USER_CLEAR is sent, else BFN_REQUEST.
// Host buttons' notices go to the host as MP_INSIM_BFN; local ones to the
// local guests.
void ClearHostButtons();
void ClearLocalButtons();

// The interface item callback of a clickable button (owner, click flags,
// button index): IS_BTC to the button's guest, or the text entry of a
// TypeIn button.
void InSimButtonClick(MenuPage *page, intptr_t click, intptr_t index);
// The text entry's answer (owner, typed text, button index): IS_BTT.
void InSimButtonText(MenuPage *page, const char *text, intptr_t index);

// 1 while some button is on the screen: any, when the current screen shows
// them all, else an always-on one (the session's pointer rule).
int InSimButtonsOnScreen();

// The handlers of IS_BTN and ISP_BFN from a guest, in the transport's
// table from the start.
void InSimHandleButton(InSimGuest *guest, const uint8_t *packet, int length);
void InSimHandleButtonFunction(InSimGuest *guest, const uint8_t *packet, int length);

// Relayed button packets travel as reliable packets of the multiplayer
// session with bytes 0 and 1 exchanged (byte 0 the type 42/45/46/47, byte 1
// the size). This store sends them itself through the net layer's reliable
// sends: MP_INSIM_BTN / MP_INSIM_BFN (subtypes 0, 1) from the host to
// connection 255 = every program (SendReliableToAll) or one
// (SendReliableFromHost); MP_INSIM_BTC / MP_INSIM_BTT / MP_INSIM_BFN
// (subtypes 2, 3) to the host (SendReliableToHost). Nothing goes out from a
// program that is a multiplayer guest but not the host.
// The receiving side (HandleReliablePacket's table) calls InSimCreateButton
// (local 0), InSimDeleteButton / InSimDeleteInstanceButtons (local 0),
// InSimSendToGuest and InSimSendToRemoteGuests.
