#pragma once

#include <cstdint>

class CarObject;
struct CarWheel;
struct RimData;

// A car-state panel: one axle of a car seen from the front as a live
// diagram of its suspension (links, tyre and rim outlines, contact and
// force marks) with its geometry figures. The drawing works on copies of
// the wheel records, so the car is never changed.

void DrawCarStatePanel(const CarObject &car, int axle, float x, float y, float width, float height);

// The tyre and rim cross-section of a wheel as line pairs mirrored about
// the wheel plane, with small circles at every point.
void DrawTyreProfile(const RimData &axle, float side, float lineWidth, float xScale, float yScale, float originX,
                     float originY, const float wheelAxis[2], const float wheelUp[2]);
// A triangle from the wheel's contact point along the direction (lateral,
// vertical), 1.2 times as long forward as back.
void DrawForceMark(const CarWheel &wheel, float side, float xScale, float yScale, float originX, float originY,
                   const float direction[2]);
void CopyRecord16(uint32_t *to, const uint32_t *from);
void CopyVector3(float *to, const float *from);

// What the panel reads of a wheel for its figures: camber, steering axis
// inclination and caster (degrees), scrub radius (m), and the contact
// point across the car (m).
struct PanelFigures {
    float camber;
    float inclination;
    float caster;
    float scrub;
    float contactX;
};
PanelFigures WheelPanelFigures(const CarObject &car, const CarWheel &wheel);
// Pixels per metre of a panel of this width for the car.
float CarStatePanelScale(const CarObject &car, float width);
