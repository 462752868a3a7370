#pragma once

#include <cstdint>

class CarObject;
struct CarWheel;
struct RimData;

// The read-outs of function keys 9 and 10: for every wheel a block with the
// tyre's temperatures (a cross-section coloured by temperature, the three
// tread zones as numbers and bars, the aid indicators) or the suspension's
// state (travel, toe and link bars). Parts of a tyre keep heat energies; the
// read-out turns them into temperatures with mass and heat capacity.

constexpr float KelvinOffset = 273.15f;
constexpr int TyreOptimumCount = 8;
extern const float TyreOptimumCelsius[TyreOptimumCount];

// An opaque colour for a temperature against the reference (both kelvin):
// black 50 K below, through blue and green (at the reference) to red 25 K
// above.
uint32_t TemperatureColour(float temperature, float reference);

// Temperatures in kelvin.
float AirTemperature(const CarWheel &wheel);
float RimTemperature(const CarWheel &wheel, const RimData &axle);
float ZoneTemperature(const CarWheel &wheel, const RimData &axle, int segment, int zone);
// The zone's surface temperature (its second energy).
float ZoneSurfaceTemperature(const CarWheel &wheel, const RimData &axle, int segment, int zone);
float SidewallTemperature(const CarWheel &wheel, const RimData &axle, int segment, int side);
// A temperature shown in degrees Celsius: clamped to -99..999, a value that
// is not a number shows -99.
float ShownCelsius(float kelvin);
// The tread segment the cross-section shows: the one at the bottom for a car
// simulated here, segment 0 for a remote car.
int ShownTreadSegment(const CarWheel &wheel, int remote);
// The tyre type's optimum in kelvin (the type clamped to the table).
float TyreReferenceKelvin(int tyreType);

// The aid indicators of a wheel: traction control's cut (0..255) and the
// anti-lock counter.
int WheelInterventionByte(const CarObject &car, int wheel);
int WheelAntiLockCounter(const CarObject &car, int wheel);

void DrawTyreTemperatureBlock(const RimData &axle, const CarWheel &wheel, float lineWidth, float xScale,
                              float yScale, float x, float y, int remote, uint32_t tint);
void DrawWheelInfoValues(float y, const CarObject &car, int wheel, int centred, int narrow);
// Flags of the bars (the wheel's spring, toe and arm states) step from 2 to 1
// once drawn yellow.
void DrawWheelInfoBlocks(float y, CarObject &car, int wheel, int centred, int narrow);
// A label of size 0.03 shrunk to at most 0.05 wide, 0.005 left of x (right
// of it for side +1).
void DrawFittedText(float x, const char *text, int side, float y, int codePage);

// Where a wheel's block lies (centre) and its face colour.
void WheelBlockCentre(const CarWheel &wheel, float y, int centred, int narrow, float *cx, float *cy);
uint32_t WheelBlockColour();

// A point of the tyre's cross-section: along the axle from the wheel plane
// (positive away from the car) and the radius, in metres.
struct ProfilePoint {
    float offset;
    float radius;
};
// The eleven lines of the cross-section from the axle's sizes: 0-2 the
// inner sidewall, 3 the outer tread zone, 4 the middle one, 5 the inner one,
// 6-8 the outer sidewall, 9 and 10 the rim flanges.
void TyreProfileLines(const RimData &axle, ProfilePoint lines[11][2]);

// The small screen-geometry routines the panels share.
void DrawScreenLine(float halfWidth, float aspect, float x1, float y1, float x2, float y2, uint32_t colour);
void DrawScreenQuad(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3,
                    uint32_t colour);
void BeginPanelGeometry();
void EndPanelGeometry();
