#pragma once

#include <cstdint>

#include "ui/interface_items.h"

struct MenuPage;

// The strip at the bottom of the screen during replay playback: four symbol
// buttons, the position track with its marker, the drag handle that seeks,
// and the time label.

extern int32_t ReplayBarLength;   // ticks in the replay
extern int32_t ReplayBarStart;    // its first tick
extern int32_t ReplayBarTarget;   // tick chosen by dragging
extern int ReplayBarDragging;
extern float ReplayBarLeft;       // -0.8
extern float ReplayBarRightGap;   // 0.2
extern int ReplayBarDrawn;        // the bar was drawn this frame
extern char ReplayBarLabel[32];

constexpr uint32_t ReplayBarMarkerColour = 0xffffffffu;
constexpr uint32_t ReplayBarDragColour = 0xffffff00u;

// What the bar reads of the session above it: the button callback (called
// with the button number as its last value) and the key-capture flag of the
// session keys. Empty: not clickable, no capture.
struct ReplayBarLinkServices {
    ItemCallback buttonCallback;
    int (*keyCapture)();
};
extern ReplayBarLinkServices ReplayBarLinks;

void DrawReplayBar(MenuPage *owner, ItemCallback callback);
void SetReplayRange();
void DragTargetFromMouse();
// 1 when a drag starts.
int BeginReplayBarDrag();
void EndReplayBarDrag();
void CancelReplayBarDrag();
// The track's right end.
float ReplayBarRight();
