#pragma once

#include <cstddef>

class CarObject;

// The two in-race panels at the bottom right, drawn by the head-up display
// for the viewed car: the pit instructions (F12) and the live settings
// (F11). Both share the selected row (InfoPanelRow). The keys change the
// car's pit-stop set-up, the player's pit strategy or the car's live values
// and start the car's packet countdowns; the car's timed packets send them
// a second after the last key.

constexpr int PitPanelRowCount = 16;
constexpr int LiveSettingsRowCount = 3;

// Panel colours.
constexpr unsigned PanelTitleColour = 0xffa0a0f0u;     // light blue
constexpr unsigned PanelSelectedColour = 0xffffffa0u;  // light yellow
constexpr unsigned PanelRowColour = 0xffc8c8c8u;       // light grey
constexpr unsigned PanelChangedColour = 0xfffa8c78u;   // salmon: not sent yet

// Pit instructions: row 0 fuel to add, 1 tyre change rule, 2 repair damage,
// 3 wheel symmetry; front axle 4 tyre type, 5 / 7 camber left / right,
// 6 / 8 pressure left / right, 9 wing; rear axle 10..15 the same.
int IsPitRowOffered(const CarObject *car, int row);
// Up and down arrows move between the offered rows; right, left and Enter
// change the selected row by +1, -1 and 0 steps. 1 when the key was one of
// these.
int PitPanelOnKey(CarObject *car, int key);
void DrawPitInstructionsPanel(CarObject *car);

// Live settings: row 0 brake balance, 1 front anti-roll, 2 rear anti-roll.
int IsLiveRowOffered(const CarObject *car, int row);
int LiveSettingsOnKey(CarObject *car, int key);
void DrawLiveSettingsPanel(CarObject *car);
// The selected live setting as one short line for the dashboards and
// OutGauge; a selection above row 2 leaves the buffer as it was.
void FormatLiveSettingLine(const CarObject *car, char *buffer, size_t size);

// The pit panel's right-hand race texts (qualifying and race length; 1 when
// a race is configured), from the layer that keeps the race set-up; empty:
// neither is shown.
extern int (*PitPanelRaceTexts)(char *qualify, int qualifySize, char *length, int lengthSize);
