#pragma once

#include <cstdint>

struct Colour;

// How far each connection's stored frames run ahead of the session frame,
// the average that this program reports to the others, the host's run-lag
// adaptation and its emergency restart, and the lag bars of the race setup
// screen.

// What the screens (and the InSim buttons) use of the right screen edge:
// 0 free (the lag bars end at x = 1.0), 1 half used (they end at 0.85),
// 2 and more taken (no lag bars).
extern int RightEdgeUse;

// After every online session frame (nothing while a replay plays): every
// 800th call queues MP_STATUS with the smoothed average lag of the other
// connections, rounded and held to 0..255.
void SendPeriodicStatus();

// Once per online pass, after its session frames and the stall count
// (nothing while a replay plays): each connection's lag word, the host's
// emergency restart when it falls more than 4000 frames behind itself, the
// smoothed average, and every 400th call the host's run-lag adaptation from
// the stall count.
void CheckEmergencyRestart();

// The smoothed average lag of the other connections. Shown and reported
// only: nothing that must agree between programs reads it.
float SmoothedConnLag();

// A new session: the status counter, the smoothed average and the emergency
// notice forgotten; the adaptation counter and the stall count carry over.
void ResetLagMonitor();

// The lag bars at the top of the right screen edge: with Ctrl and Shift
// held first the run lag, then one row per connection in the name order
// (with Ctrl and Shift a second row with its status byte).
void DrawConnectionLags();
// One row: nothing for 0, up to 100 a bar of value x 0.0006 ending at the
// right edge, beyond it a 0.06 bar and the excess, (value - 100) x 0.00006,
// to its left in the excess colour.
void DrawLagScale(float y, float right, int value, const Colour &colour, const Colour &excess);
// One opaque quad of the screen batch from left to right, y to y + 0.005.
void DrawLagBar(float y, float left, float right, const Colour &colour);

// Puts the lag report and the emergency check in the race code's links.
void RegisterLagMonitor();
