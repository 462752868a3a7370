#pragma once

#include <cstdint>

#include "core/controllers.h"
#include "core/controls.h"
#include "screens/options_page.h"

// Tab 7 of the Options screen and a step of the first-run sequence: the
// control type, the steering, pedal and gear-shift settings of that type,
// the keys and controller buttons of the control functions (the message
// keys' texts too), and on the "Axes / FF" tab the controller axes, their
// calibration, the mouse axis scales and force feedback. Closing saves the
// settings, the controls file and the calibration.

constexpr int ControlsListTabs = 6;
enum ControlsListTab {
    ControlsTabButtons1 = 0,
    ControlsTabButtons2 = 1,
    ControlsTabCtrl = 2,
    ControlsTabAlt = 3,
    ControlsTabAxes = 4,
    ControlsTabShifter = 5,
};

struct ControlsOptionsPage : MenuPage {
    float gaugeValue = 0.0f;
    float gaugeScale = 0.78539816f;  // pi / 4
    int pendingButton = -1;
    int pendingKey = -1;
    int pendingAxis = -1;
    uint8_t buttonSnapshot[ButtonStateSize] = {};
    uint8_t keySnapshot[KeyCodeCount] = {};
    uint32_t changed = 0;
    uint32_t firstRun = 0;
    int listTab = 0;
    // The choice rows edit these; they go back to the settings at once.
    int pedalAxes = 0, clutch = 0, handbrake = 0, shiftMode = 0, autoGear = 0;
    char prompt[128] = {};
    char keyNames[ButtonFunctionCount][32] = {};
    char buttonTexts[ButtonFunctionCount][24] = {};
    char pressedTexts[8][48] = {};
    char labels[ButtonFunctionCount][32] = {};
    char axisTexts[AxisFunctionCount][16] = {};
    char axisNumbers[MaxAxisCalibrations][8] = {};
    char controllerText[48] = {};
};

MenuPage *ControlsOptionsPageCreate(MenuPage *parent, uint32_t firstRun);

// Keys and mouse of the page: a waiting assignment takes Enter and Esc
// (cancel) and DEL (clear the binding); mouse clicks wait while a key or a
// button is awaited.
void ControlsOnKey(MenuPage *page, int code);
int ControlsOnInput(MenuPage *page, struct MouseEvent *event);

void ControlsSetControlType(MenuPage *page, intptr_t click, intptr_t value);
void ControlsMarkChanged(MenuPage *page, intptr_t = 0, intptr_t = 0);
void ControlsSelectTab(MenuPage *page, intptr_t click, intptr_t tab);
void ControlsStartButtonAssign(MenuPage *page, intptr_t click, intptr_t function);
void ControlsStartKeyAssign(MenuPage *page, intptr_t click, intptr_t function);
// 1 for the codes a function may take: below 6, space, digits, letters and
// 256..261.
int IsAssignableKey(int code);
// The text of a reserved key, or null.
const char *ReservedKeyText(int code);
// The tabs offered with the control type and gear shift mode.
int IsControlsTabOffered(int tab);
// The button functions the tab lists, in order; returns their number.
int ControlsTabFunctions(int tab, int functions[ButtonFunctionCount]);
// A frame's key and button detection of a waiting assignment.
void ControlsDetectKey(ControlsOptionsPage *page);
void ControlsDetectButton(ControlsOptionsPage *page);

// The "Axes / FF" tab.
int ControlsAxisFunctions(int functions[AxisFunctionCount]);
void ControlsStartAxisAssign(MenuPage *page, intptr_t click, intptr_t function);
void ControlsAssignPendingAxis(MenuPage *page, intptr_t click, intptr_t axis);
void ControlsToggleInvert(MenuPage *page, intptr_t click, intptr_t function);
void ControlsCentreAxis(MenuPage *page, intptr_t click, intptr_t axis);
void ControlsRecalibrateAxes(MenuPage *page, intptr_t = 0, intptr_t = 0);
void ControlsSetCalibrationLock(MenuPage *page, intptr_t click, intptr_t value);
// 0 / 1 the mouse X scale down / up, 2 / 3 the Y scale; by 1.0 with the
// right button (click kind 2), else by 0.1; within 1..20.
void ControlsStepMouseAxisScale(MenuPage *page, intptr_t click, intptr_t value);
// The top of the axis block and its row height for a controller of n axes.
void ControlsAxisBlock(int n, float *top, float *row);
