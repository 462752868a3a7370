#pragma once

#include <cstdint>

#include "core/fixed_math.h"

// Flat coloured shapes lying on the horizontal plane of a 16.16 world point,
// for the layout editor: each is drawn at once as untextured triangles of
// the world batch in one colour (r, g, b bytes, opaque).

// A direction arrow: a head of half-width W reaching L ahead on a shaft of
// half that width reaching L behind. 7 vertices, 5 triangles.
void DrawMarkerArrow(const FixVector &point, float heading, int32_t length, int32_t width, const uint8_t colour[3]);
// A bar 2W wide and 2D deep with a notch open at the back between
// -(W - D) and W - D. 8 vertices, 6 triangles.
void DrawMarkerBar(const FixVector &point, float heading, int32_t depth, int32_t width, const uint8_t colour[3]);
// A ring of 24 segments between radius R and R - 1 m. 48 vertices, 48
// triangles.
void DrawMarkerRing(const FixVector &point, int32_t radius, const uint8_t colour[3]);
