#pragma once

#include <cstdint>

struct CarWheel;
struct RimData;
class CarObject;

// The per-frame wheel draw: the tyre turned from the axle's cross-section
// (scene/rim_models.h) into the auxiliary batch, only the faces the eye can
// see, squashed where it meets the ground, a band of sidewall lettering in
// the auxiliary blend batch, then the rim and hub nodes. The caller (the
// car's wheel drawing) begins both batches with the counts of
// WheelGeometryCounts before it draws its wheels.

// The most segments a wheel is turned in; larger counts are held to it.
constexpr int MaxWheelSegments = 64;

// What one DrawWheelGeometry call may add at most, per batch.
struct WheelDrawCounts {
    uint32_t vertices;        // auxiliary batch
    uint32_t triangles;
    uint32_t blendVertices;   // auxiliary blend batch (sidewall band)
    uint32_t blendTriangles;
};

// The counts for a wheel of this profile drawn with n segments (0: the
// simple eight-sided tyre), sidewall row and one-side flag. Never less
// than what DrawWheelGeometry emits for the same values; a profile without
// rings counts as the simple tyre.
WheelDrawCounts WheelGeometryCounts(const RimData &rim, int n, int sidewallRow, int oneSide);

// The wheel's place in view space: its orientation (row-major 3 x 3, column
// 0 the axle, columns 1 and 2 the radial directions at angles 0 and a
// quarter turn) and its centre relative to the eye, metres. In the garage
// preview the centre is the one pushed 1000 m deeper in z.
struct WheelPlacement {
    float matrix[9];
    float centre[3];
};

// Draws one wheel of the car (see docs/wheel_models.md for the record's
// fields it reads). lateralOffset moves the tyre along the axle; squash asks
// for the contact-patch squash; sidewallRow 1.. picks the row of the sidewall
// texture (0 none); oneSide puts the band on the positive side only; n the
// segment count (0 simple); winding reverses the triangles; mirrored turns
// the nodes' second axis. Returns 0 in simple mode (also for a profile
// without rings); in full mode 1 in the garage preview, 0 when the hub node
// was skipped with oneSide set, else whether n is above 8.
int DrawWheelGeometry(const CarWheel &wheel, const CarObject &car, const WheelPlacement &placement,
                      float lateralOffset, const RimData &rim, int squash, int sidewallRow, int oneSide, int n,
                      int winding, int mirrored);

// The two state colours of a wheel (ARGB, opaque): A from the slip ratio
// s1 / s2 (blue to green, red above 1; green when s2 is not above 0), B
// red when the third value equals the fourth, else orange.
struct WheelStateColours {
    uint32_t a;
    uint32_t b;
};
WheelStateColours PickWheelColours(float s1, float s2, float s3, float s4);

// The wheel's state colours from slipShown, peakSlipShown, friction and
// frictionLimit, handed to the car's wheel draw.
using CarWheelDraw = void (*)(void *context, const CarWheel &wheel, uint32_t colourA, uint32_t colourB);
void DrawWheel(const CarWheel &wheel, CarWheelDraw draw, void *context);
