#pragma once

#include <cstdint>

struct GameSession;

// The keys of the screen that owns the game session (SessionKey in
// race/game_session.h), the race-control requests they make, and the state
// they switch that the head-up display and the lessons read.

// The head-up lists: 0 none, 1 and 2 the two lists (read by the HUD).
extern uint32_t HudListMode;
// A race-control request (1..6) waiting until no guest is being admitted.
extern uint32_t PendingRaceControl;
// The running lesson's state: 0 no lesson drive, 1 driving, 2 ended without
// a replay, 3 the drive's replay plays.
extern uint32_t LessonState;
// The force display of the car drawing: every car shows its wheels, cockpit
// parts and driver with the force arrows, no body. Key 'F' of the driving
// view (off while the host forces the cockpit view) and the garage's "Force"
// row switch it; leaving the session or the garage turns it off. (The
// pointer display flag of Shift+Z is the "Show Mouse " setting.)
extern uint32_t ForceDisplayFlag;
// The game clock of the last limited race-control request.
extern uint32_t LastRaceControlTime;

// Race-control requests: 1 join, 2 pits, 3 spectate, 4 vote restart,
// 5 vote qualify, 6 vote end.
constexpr uint32_t RaceControlJoin = 1;
constexpr uint32_t RaceControlPits = 2;
constexpr uint32_t RaceControlSpectate = 3;
constexpr uint32_t RaceControlRestart = 4;
constexpr uint32_t RaceControlQualify = 5;
constexpr uint32_t RaceControlEnd = 6;

// Runs a request; with `limited` one less than 1000 ms of game clock after
// the previous limited one is ignored. While a guest is being admitted the
// request waits in PendingRaceControl.
void RequestRaceControl(uint32_t request, int limited);
// A race-control key: ends a lesson drive, refuses a guest without a local
// driver, else the limited request.
void RaceControlKey(GameSession &session, uint32_t request);
// "force %.0f%%" with the force-feedback strength for 4 s.
void ShowForceStrength();
// A page key while the options page is open over the session: Tab, 'F',
// 'N', 'V', Home and function keys 1..3 go on to SessionKey, 'M' only with
// Shift, 'P' only without.
void ForwardSessionKey(int code);
// The first function bound to a key that the controls keep: 0 keyboard
// steering, 4 mouse steering or a controller with pedals from keys, 6 a
// controller.
int FirstDrivingFunction();
