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
constexpr int CockpitPartCount = 3;  // and the cabin of a closed body

// The steering wheel's hub relative to the seat (metres), its rim radius
// and the tilt of its column (the part's pitch word, 20 degrees: the top
// leans back). The drivers' steering clips put the hands on this rim.
constexpr float SteeringWheelAhead = 0.42f;
constexpr float SteeringWheelUp = 0.25f;
constexpr float SteeringWheelRadius = 0.17f;
constexpr uint16_t SteeringColumnTilt = 3641;

// The dash panel's face (a square of the clock texture) in a closed cabin:
// ahead of and above the seat; its housing reaches this far above the face
// and this far behind it.
constexpr float DashAhead = 0.75f;
constexpr float DashUp = 0.30f;
constexpr float DashHousingAbove = 0.03f;
constexpr float DashDepth = 0.12f;

// Where the cockpit parts stand: the driver's seat (car frame, metres).
struct CockpitPlan {
    float seat[3];
    float dashHalfWidth;  // the dash panel's half width (its face is square)
    float dashFace[2];    // the y and the height of the face's centre
    // The cabin of a closed body (none when `closed` is 0), car frame,
    // metres: the inside of the body's sides at the seat, the sill and belt
    // heights there, the foot of the windscreen (y and height), the rear end
    // of the roof, the driver's eye height over the seat, and the
    // windscreen's side edge (half width and height) at its foot and at the
    // roof's front end (y there).
    int closed;
    float cabinHalfWidth;
    float floorHeight;
    float sillHeight;
    float beltHeight;
    float cowlY;
    float cowlHeight;
    float roofRearY;
    float eyeHeight;
    float screenFootEdge[2];
    float roofFrontY;
    float roofFrontEdge[2];
};

// The cabin's heights for a driver's eye at `eye` (car frame, metres): the
// door linings end this far below it, so the road shows over them at the
// sides, and the dashboard's top at least this far below it.
constexpr float LiningBelowEye = 0.20f;
constexpr float DashBelowEye = 0.10f;
constexpr float PillarWidth = 0.045f;

// The tops of a closed cabin's dashboard and door linings.
float CabinDashTop(const CockpitPlan &plan);
float CabinLiningTop(const CockpitPlan &plan);

// Appends the cockpit children to the body's children: a steering wheel
// ahead of the seat, its column tilted back; a dash panel beyond it whose
// face shows the clock texture ("s_clock"); a mirror housing above the dash
// whose rear face is the mirror glass ("s_mirr"); in a closed body also the
// cabin seen from the driver's eye (a fixed part: the dashboard's top
// under the windscreen, the door linings below the eye, thin pillars along
// the windscreen's sides and a strip under the roof's front edge, and the
// seat), whose faces look into the cabin. Each is one level of detail with the body's detailed far
// limit.
void AddCockpitParts(Object3D *body, const CockpitPlan &plan, int32_t farLimit);

// The wheel object of a rim of radius `rimRadius` and width `rimWidth`: one
// spoke and one sector of the hub cap, to be repeated `repeats` times about
// the axle (x across the wheel, outward). Both faces of each piece are
// stored, so the rim reads from either side.
void BuildWheelObject(float rimRadius, float rimWidth, int repeats, Object3D *object);
