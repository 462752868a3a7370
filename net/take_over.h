#pragma once

#include <cstdint>

// Handing a car over between two connections during a race: one driver
// asks for another's car or offers his own, and when the other agrees the
// car changes connection in the same session frame on every program.
//
// MP_TAKE_OVER {71, subtype, ucid, 0}: subtype 0 withdraws the sender's
// request or offer, 1 asks for the car of the connection with that ucid, 2
// offers the sender's car to it.

constexpr uint8_t MP_TAKE_OVER = 71;
constexpr int TakeOverPacketSize = 4;
constexpr uint8_t TakeOverWithdraw = 0;
constexpr uint8_t TakeOverRequest = 1;
constexpr uint8_t TakeOverOffer = 2;
// The car's two take-over bytes: the ucid that asked for it and the ucid
// it was offered to (255: none). They agree when both name the same
// connection.
constexpr int TakeOverRequester = 0;
constexpr int TakeOverOffered = 1;
constexpr uint8_t TakeOverNone = 255;
// Ticks after a hand-over before the new driver's pit plan goes out.
constexpr uint8_t TakeOverPlanDelay = 100;
// The master server's report of a hand-over {u32 new user id, u32 old}.
constexpr int MasterReportTakeOver = 31;

// The handler, in the game dispatcher.
void RegisterTakeOverPacket();
