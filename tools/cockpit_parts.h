#pragma once

#include <cstdint>

struct Object3D;

// The drawn parts of a default car that are not its shell: the cockpit
// children of each body (steering wheel, dash panel, rear-view mirror) and
// the wheel object that the car repeats about the axle as its rim's spokes.

// Kinds of the body's cockpit children, as the car drawing reads them.
constexpr uint8_t BodyChildSteeringWheel = 2;
constexpr uint8_t BodyChildDashPanel = 3;
constexpr uint8_t BodyChildMirror = 10;
constexpr int CockpitPartCount = 3;

// The steering wheel's hub relative to the seat (metres), its rim radius
// and the tilt of its column (the part's pitch word, 20 degrees: the top
// leans back). The drivers' steering clips put the hands on this rim.
constexpr float SteeringWheelAhead = 0.42f;
constexpr float SteeringWheelUp = 0.25f;
constexpr float SteeringWheelRadius = 0.17f;
constexpr uint16_t SteeringColumnTilt = 3641;

// Where the cockpit parts stand: the driver's seat (car frame, metres).
struct CockpitPlan {
    float seat[3];
    float dashHalfWidth;  // the dash panel's half width (its face is square)
};

// Appends the three cockpit children to the body's children: a steering
// wheel ahead of the seat, its column tilted back; a dash panel beyond it
// whose face shows the clock texture ("s_clock"); a mirror housing above the
// dash whose rear face is the mirror glass ("s_mirr"). Each is one level of
// detail with the body's detailed far limit.
void AddCockpitParts(Object3D *body, const CockpitPlan &plan, int32_t farLimit);

// The wheel object of a rim of radius `rimRadius` and width `rimWidth`: one
// spoke and one sector of the hub cap, to be repeated `repeats` times about
// the axle (x across the wheel, outward). Both faces of each piece are
// stored, so the rim reads from either side.
void BuildWheelObject(float rimRadius, float rimWidth, int repeats, Object3D *object);
