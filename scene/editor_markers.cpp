/*
 * Turns a 16.16 world point and a few sizes into flat coloured triangles. The arrow and the bar
 * get two perpendicular unit vectors from their heading and place each corner as so much to the
 * right and so much forward; the ring has no heading and places its vertices by angle. Each draw
 * call opens a world batch, adds its vertices, joins them by the returned indices and flushes.
 */
#include "scene/editor_markers.h"

#include <cmath>

#include "core/colour.h"
#include "render/geometry_batch.h"
#include "render/render_object.h"
#include "render/view.h"

namespace {

// The ring's angle step is written as 0.041666668, which is 1/24, so a change here has to change
// that factor too.
constexpr int RingSegments = 24;
constexpr int32_t RingWidth = 65536;   // 1 m

int32_t ToFix(float value)
{
    return static_cast<int32_t>(std::lround(value * 65536.0f));
}

// a x b of 16.16 values, rounded.
int32_t FixProduct(int32_t a, int32_t b)
{
    // The product needs 64 bits: 2.0 x 0.5 is 131072 x 32768 = 4294967296, past int32_t. Adding
    // 32768 and shifting by 16 gives 65536, which is 1.0.
    return static_cast<int32_t>((static_cast<int64_t>(a) * b + 32768) >> 16);
}

// A world point (16.16) relative to the eye into the world batch; the device
// view matrix takes it from there.
uint16_t AddMarkerVertex(int32_t x, int32_t y, int32_t z, uint32_t colour)
{
    return AddWorldVertex(static_cast<float>(x) / 65536.0f, static_cast<float>(y) / 65536.0f,
                          static_cast<float>(z) / 65536.0f, 0.0f, 0.0f, colour);
}

struct Plane {
    int32_t fx, fy;   // forward (-s, c)
    int32_t rx, ry;   // right (c, s)
};

// Heading 0 gives forward (0, 1) and right (1, 0); a heading of pi/2 gives forward (-1, 0) and
// right (0, 1).
Plane MarkerPlane(float heading)
{
    const int32_t s = ToFix(std::sin(heading));
    const int32_t c = ToFix(std::cos(heading));
    return {-s, c, c, s};
}

// P + a r + b f, at the point's height.
uint16_t At(const FixVector &p, const Plane &q, int32_t a, int32_t b, uint32_t colour)
{
    return AddMarkerVertex(p.x + FixProduct(a, q.rx) + FixProduct(b, q.fx), p.y + FixProduct(a, q.ry) + FixProduct(b, q.fy),
                           p.z, colour);
}

}  // namespace

void DrawMarkerArrow(const FixVector &point, float heading, int32_t length, int32_t width, const uint8_t colour[3])
{
    const uint32_t c = PackRgb(colour[0], colour[1], colour[2]);
    const Plane q = MarkerPlane(heading);
    const int32_t half = width / 2;
    BeginWorldBatch(nullptr, 7, 5);
    const uint16_t a = At(point, q, 0, length, c);
    const uint16_t b = At(point, q, -width, 0, c);
    const uint16_t h = At(point, q, width, 0, c);
    const uint16_t d = At(point, q, -half, 0, c);
    const uint16_t e = At(point, q, half, 0, c);
    const uint16_t f = At(point, q, -half, -length, c);
    const uint16_t g = At(point, q, half, -length, c);
    // The head's base is split at the shaft's corners d and e, so head and shaft share vertices
    // where they join.
    AddWorldTriangle(h, e, a);
    AddWorldTriangle(e, d, a);
    AddWorldTriangle(d, b, a);
    AddWorldTriangle(g, f, e);
    AddWorldTriangle(f, d, e);
    FlushWorldBatch();
}

void DrawMarkerBar(const FixVector &point, float heading, int32_t depth, int32_t width, const uint8_t colour[3])
{
    const uint32_t c = PackRgb(colour[0], colour[1], colour[2]);
    const Plane q = MarkerPlane(heading);
    // Depth must stay below width, or the notch's two edges meet or swap sides. Width 131072 and
    // depth 32768 put them at -98304 and 98304, 1.5 m to each side.
    const int32_t inner = width - depth;
    BeginWorldBatch(nullptr, 8, 6);
    const uint16_t p0 = At(point, q, inner, -depth, c);
    const uint16_t p1 = At(point, q, width, -depth, c);
    const uint16_t p2 = At(point, q, width, depth, c);
    const uint16_t p3 = At(point, q, inner, 0, c);
    const uint16_t p4 = At(point, q, -inner, -depth, c);
    const uint16_t p5 = At(point, q, -width, -depth, c);
    const uint16_t p6 = At(point, q, -width, depth, c);
    const uint16_t p7 = At(point, q, -inner, 0, c);
    AddWorldTriangle(p0, p3, p1);
    AddWorldTriangle(p1, p3, p2);
    AddWorldTriangle(p3, p7, p2);
    AddWorldTriangle(p7, p6, p2);
    AddWorldTriangle(p5, p6, p7);
    AddWorldTriangle(p5, p7, p4);
    FlushWorldBatch();
}

void DrawMarkerRing(const FixVector &point, int32_t radius, const uint8_t colour[3])
{
    const uint32_t c = PackRgb(colour[0], colour[1], colour[2]);
    // A radius of 65536 closes the hole; a smaller one makes this negative and throws the inner
    // vertices across the centre.
    const int32_t inner = radius - RingWidth;
    BeginWorldBatch(nullptr, RingSegments * 2, RingSegments * 2);
    uint16_t outerIndex[RingSegments];
    uint16_t innerIndex[RingSegments];
    for (int k = 0; k < RingSegments; ++k) {
        const float angle = static_cast<float>(k) * 0.041666668f * 6.2831853f;
        const int32_t cs = ToFix(std::cos(angle));
        const int32_t sn = ToFix(std::sin(angle));
        outerIndex[k] = AddMarkerVertex(point.x + FixProduct(radius, cs), point.y + FixProduct(radius, sn), point.z, c);
        innerIndex[k] = AddMarkerVertex(point.x + FixProduct(inner, cs), point.y + FixProduct(inner, sn), point.z, c);
    }
    for (int k = 0; k < RingSegments; ++k) {
        // Segment 23 wraps to vertex 0, so the ring closes on shared vertices.
        const int n = (k + 1) % RingSegments;
        AddWorldTriangle(outerIndex[k], outerIndex[n], innerIndex[n]);
        AddWorldTriangle(outerIndex[k], innerIndex[n], innerIndex[k]);
    }
    FlushWorldBatch();
}
