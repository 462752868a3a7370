#pragma once

#include <cstdint>

struct GameSession;

// The eye of the cockpit (view mode 3) and custom (view mode 4) views and
// of the rear-view mirror: placed from the viewed car's orientation, the
// driver's posed eye and seat, the look angles (look keys, head tracker,
// control axes or the pointer) and the shift of the body's accelerations.

// What the cockpit eye keeps between frames beside the session record.
struct CockpitViewState {
    // The custom view's eye lies inside the car, and the car pass it asks
    // for (the "Draw :" value, or 4 inside and 3 outside for "Draw :" 2).
    int inside;
    int drawPass;
    // The viewed car's forward direction (world), written outside the
    // mirror: the driving-view segments weigh their near planes by it.
    float carForward[3];
    // The head tracker's last frame counter and how many frames it stood.
    uint32_t trackerFrame;
    int trackerStale;
    // The tracker's read failed once already (its message is printed once).
    int trackerFailed;
    // The game clock of the last cockpit set-up outside the mirror (the
    // custom-view motion advances by the time since).
    uint32_t lastClock;
    int clockSeen;
};
extern CockpitViewState CockpitView;

// Frames a tracker counter may stand before its data counts as stale.
constexpr int TrackerStaleFrames = 30;
// The mirror's eye moves this far forward of the driver's (metres).
constexpr float MirrorEyeForward = 0.6f;

// Places MainView's eye and back and ViewMatrix (rotation and translation)
// for the viewed car; the mirror (mirror 1) and looking back turn the car
// half a turn and take no look angles and no shift. In the mirror the
// window becomes the mirror target's band (columns 0..512, rows 128..384).
// Nothing without a viewed car.
void SetupCockpitView(GameSession *session, int mirror);
// The same with the frame time given (the custom-view motion advances by
// dt seconds).
void SetupCockpitViewTimed(GameSession *session, int mirror, float dt);

// The forward and vertical acceleration shift weights the look takes away:
// w = 1 - |heading| / pi.
float CockpitShiftWeight(float heading);
