// Lit tubes, discs, arrows and single triangles of the car drawing, and the
// car's link rods built from them.

#include <cassert>
#include <cmath>

#include "render/geometry_batch.h"
#include "render/lit_colours.h"
#include "render/model_node.h"
#include "render/render_object.h"
#include "render/standard_textures.h"
#include "render/view.h"
#include "scene/car_draw.h"
#include "vehicle/car_object.h"

// Builds simple shapes in view space and hands them to the world geometry batch: eight-sided
// tubes, flat discs, arrows and lone triangles. The tube and the disc only add to a batch the
// caller has opened, while the triangle, the arrow and the link rods open and flush their own. The
// four tables here are shared state in 16.16. FillTubeOctagonTables must run before a tube or disc
// is drawn, since with zeroed tables every ring point falls on the axis or centre. For the rods,
// wheel points and rod ends are gathered in car space, taken to view space and drawn as tubes.
int32_t TubeOctagonSin[8];
int32_t TubeOctagonCos[8];
int32_t TubeNormalSin[8];
int32_t TubeNormalCos[8];

namespace {

constexpr float FixToMetres = 1.0f / 65536.0f;
// In metres, about 4 mm: the shortest tube or arrow drawn, and the least diameter for a flat tube.
constexpr float MinimumTube = 1.0f / 256.0f;
constexpr float OrthoPushMetres = GaragePreviewDepth;

// Rounds to the nearest 16.16 step, so 1.5 gives 98304. The value must stay within about ±32768 to
// fit the result.
int32_t ToFix(double value)
{
    return static_cast<int32_t>(std::lround(value * 65536.0));
}

float Dot(const float a[3], const float b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void Cross(const float a[3], const float b[3], float out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Returns false and leaves v untouched when it has no usable length. The negated test catches NaN
// as well as zero, and isfinite catches a sum that overflowed.
bool Normalise(float v[3])
{
    const float l = std::sqrt(Dot(v, v));
    if (!(l > 0.0f) || !std::isfinite(l)) {
        return false;
    }
    v[0] /= l;
    v[1] /= l;
    v[2] /= l;
    return true;
}

// Two unit vectors across axis a (unit): from world up, or from the x axis
// for a steep axis.
void CrossFrame(const float a[3], float u[3], float v[3])
{
    const float up[3] = {0.0f, 1.0f, 0.0f};   // view space: y up
    const float side[3] = {1.0f, 0.0f, 0.0f};
    // Crossing with a nearly parallel vector would give almost nothing to normalise. Switching at
    // 45 degrees keeps the product's length at about 0.7 or more, which is why the results of
    // Normalise go unchecked here. An axis of (0, 0, 1) gives u = (-1, 0, 0) and v = (0, -1, 0).
    Cross(a, std::fabs(a[1]) >= 0.7071f ? side : up, u);
    Normalise(u);
    Cross(a, u, v);
    Normalise(v);
}

// Goes through 16.16 both ways, so p is in metres in the source space and out is in metres in view
// space, rounded to 1/65536.
void ViewPoint(const FixTransform &toView, const float p[3], float out[3])
{
    FixVector v;
    toView.Apply(FixVector{ToFix(p[0]), ToFix(p[1]), ToFix(p[2])}, v);
    out[0] = static_cast<float>(v.x) * FixToMetres;
    out[1] = static_cast<float>(v.y) * FixToMetres;
    out[2] = static_cast<float>(v.z) * FixToMetres;
}

}  // namespace

void FillTubeOctagonTables()
{
    // Counting from 1 puts 45 degrees at index 0 and the full turn at index 7. Users of the tables
    // need only that neighbours are 45 degrees apart and that index 7 is followed by index 0.
    for (int k = 1; k <= 8; ++k) {
        const double a = static_cast<double>(k) * 2.0 * 3.14159265358979323846 / 8.0;
        TubeOctagonSin[k - 1] = ToFix(std::sin(a));
        TubeOctagonCos[k - 1] = ToFix(std::cos(a));
        // The flat tube's 0.5 and 2 weights, scaled back to unit length. At 45 degrees they are
        // 0.354 and 1.414, stored as about 0.243 and 0.970.
        const double ns = 0.5 * std::sin(a);
        const double nc = 2.0 * std::cos(a);
        const double l = std::sqrt(ns * ns + nc * nc);
        TubeNormalSin[k - 1] = ToFix(ns / l);
        TubeNormalCos[k - 1] = ToFix(nc / l);
    }
}

// Adds 16 vertices and 8 quads, without end caps, to the open batch. The ends are view-space
// metres. Returns 1 if the tube was added and 0 if it was skipped. A colour of 0 means shade each
// edge from its normal, so 0 can't be asked for as a plain colour.
int DrawLitCylinder(const float p0[3], const float p1[3], float radius, int flat, uint32_t colour)
{
    float a[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    const float length = std::sqrt(Dot(a, a));
    // A rod whose ends meet has no axis.
    if (!std::isfinite(length) || length < MinimumTube || !std::isfinite(radius)) {
        return 0;
    }
    if (flat && 2.0f * radius < MinimumTube) {
        return 0;
    }
    a[0] /= length;
    a[1] /= length;
    a[2] /= length;
    float u[3];
    float v[3];
    CrossFrame(a, u, v);
    const float push = OrthoViewSize != 0 || GaragePreview ? OrthoPushMetres : 0.0f;
    // A flat tube is a quarter as thick along u as it is wide along v. Unless the axis is steep, u
    // is horizontal, so a rod running across the view turns its wide side to the eye.
    const float ru = flat ? radius * 0.5f : radius;
    const float rv = flat ? radius * 2.0f : radius;
    uint16_t ring[2][8];
    for (int k = 0; k < 8; ++k) {
        const float s = static_cast<float>(TubeOctagonSin[k]) * FixToMetres;
        const float c = static_cast<float>(TubeOctagonCos[k]) * FixToMetres;
        const float ns = flat ? static_cast<float>(TubeNormalSin[k]) * FixToMetres : s;
        const float nc = flat ? static_cast<float>(TubeNormalCos[k]) * FixToMetres : c;
        const float offset[3] = {u[0] * ru * s + v[0] * rv * c, u[1] * ru * s + v[1] * rv * c,
                                 u[2] * ru * s + v[2] * rv * c};
        const FixVector normal = {ToFix(u[0] * ns + v[0] * nc), ToFix(u[1] * ns + v[1] * nc),
                                  ToFix(u[2] * ns + v[2] * nc)};
        const uint32_t shade = colour != 0 ? colour : ShadeHighlight(normal);
        // Both ends share the offset and shade, so the colour varies around the tube but not along
        // it.
        for (int end = 0; end < 2; ++end) {
            const float *p = end == 0 ? p0 : p1;
            ring[end][k] = AddWorldVertex(p[0] + offset[0], p[1] + offset[1], p[2] + offset[2] + push, 0.0f, 0.0f,
                                          shade);
        }
    }
    for (int k = 0; k < 8; ++k) {
        const int n = (k + 1) & 7;
        AddWorldQuad(ring[0][k], ring[0][n], ring[1][n], ring[1][k]);
    }
    return 1;
}

// A fan of 9 vertices and 8 triangles at one depth, added to the caller's batch. The centre is
// taken as given, without the preview push that tubes get.
void DrawFacingDisc(const float centre[3], float radius, uint32_t colour)
{
    const uint16_t middle = AddWorldVertex(centre[0], centre[1], centre[2], 0.0f, 0.0f, colour);
    uint16_t rim[8];
    for (int k = 0; k < 8; ++k) {
        const float s = static_cast<float>(TubeOctagonSin[k]) * FixToMetres;
        const float c = static_cast<float>(TubeOctagonCos[k]) * FixToMetres;
        rim[k] = AddWorldVertex(centre[0] + radius * c, centre[1] + radius * s, centre[2], 0.0f, 0.0f, colour);
    }
    for (int k = 0; k < 8; ++k) {
        AddWorldTriangle(middle, rim[(k + 1) & 7], rim[k]);
    }
}

void DrawWorldTriangle(const FixVector &a, const FixVector &b, const FixVector &c, uint32_t colour)
{
    BeginWorldBatch(nullptr, 3, 1);
    const FixVector *points[3] = {&a, &b, &c};
    uint16_t index[3];
    for (int i = 0; i < 3; ++i) {
        index[i] = AddWorldVertex(static_cast<float>(points[i]->x) * FixToMetres,
                                  static_cast<float>(points[i]->y) * FixToMetres,
                                  static_cast<float>(points[i]->z) * FixToMetres, 0.0f, 0.0f, colour);
    }
    AddWorldTriangle(index[0], index[1], index[2]);
    FlushWorldBatch();
}

void DrawForceArrow(const FixTransform &toView, const float point[3], const float vector[3], float scale,
                    uint32_t shaftColour, uint32_t headColour)
{
    // Written as a negated test so that a NaN scale is refused along with zero and negative ones,
    // before the divisions below.
    if (!(scale > 0.0f)) {
        return;
    }
    // The scale is the vector size drawn as one metre: 8000 at a scale of 1600 gives an arrow of 5
    // m, the last quarter of it head.
    const float tip[3] = {point[0] + vector[0] / scale, point[1] + vector[1] / scale, point[2] + vector[2] / scale};
    float from[3];
    float to[3];
    ViewPoint(toView, point, from);
    ViewPoint(toView, tip, to);
    if (GaragePreview) {
        // Under the preview lens with the rest of the car.
        from[2] += OrthoPushMetres;
        to[2] += OrthoPushMetres;
    }
    float a[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
    const float length = std::sqrt(Dot(a, a));
    if (!(length >= MinimumTube) || !std::isfinite(length)) {
        return;
    }
    Normalise(a);
    float u[3];
    float v[3];
    CrossFrame(a, u, v);
    constexpr int Sides = 24;
    const float shaft = 0.02f;
    const float head = 0.05f;
    const float headLength = length * 0.25f;
    const float neck[3] = {to[0] - a[0] * headLength, to[1] - a[1] * headLength, to[2] - a[2] * headLength};
    // The points are already in view space, so the view matrix is reset until the batch is
    // flushed, then put back. The early returns above come before this and leave it alone.
    ResetViewMatrix();
    // Three rings of 24 and the tip make 73 vertices; 24 quads and 24 head triangles make 72
    // triangles.
    BeginWorldBatch(nullptr, Sides * 3 + 1, Sides * 3);
    uint16_t base[Sides];
    uint16_t top[Sides];
    uint16_t collar[Sides];
    for (int k = 0; k < Sides; ++k) {
        const float t = static_cast<float>(k) * 6.2831853f / Sides;
        const float d[3] = {u[0] * std::cos(t) + v[0] * std::sin(t), u[1] * std::cos(t) + v[1] * std::sin(t),
                            u[2] * std::cos(t) + v[2] * std::sin(t)};
        base[k] = AddWorldVertex(from[0] + d[0] * shaft, from[1] + d[1] * shaft, from[2] + d[2] * shaft, 0, 0,
                                 shaftColour);
        top[k] = AddWorldVertex(neck[0] + d[0] * shaft, neck[1] + d[1] * shaft, neck[2] + d[2] * shaft, 0, 0,
                                shaftColour);
        collar[k] = AddWorldVertex(neck[0] + d[0] * head, neck[1] + d[1] * head, neck[2] + d[2] * head, 0, 0,
                                   headColour);
    }
    const uint16_t point16 = AddWorldVertex(to[0], to[1], to[2], 0, 0, headColour);
    for (int k = 0; k < Sides; ++k) {
        const int n = (k + 1) % Sides;
        AddWorldQuad(base[k], base[n], top[n], top[k]);
        AddWorldTriangle(collar[k], collar[n], point16);
    }
    FlushWorldBatch();
    SetViewMatrix(ViewDeviceMatrix);
}

// Car-space points half an upright length either side of the wheel centre along the steer axis.
// Wheel w fills slots 2w and 2w + 1, for the first three wheels at most; slots without a wheel
// stay zero.
void CarObject::GetRodEnds(float out[6][3]) const
{
    for (int i = 0; i < 6; ++i) {
        out[i][0] = out[i][1] = out[i][2] = 0.0f;
    }
    if (wheels == nullptr) {
        return;
    }
    for (int w = 0; w < 3 && w < wheelCount; ++w) {
        const CarWheel &wheel = wheels[w];
        const RimData &axle = axles[wheel.axleIndex != 0 ? 1 : 0];
        const float half = axle.uprightLength * 0.5f;
        for (int k = 0; k < 3; ++k) {
            out[w * 2][k] = wheel.centre[k] + wheel.steerAxis[k] * half;
            out[w * 2 + 1][k] = wheel.centre[k] - wheel.steerAxis[k] * half;
        }
    }
}

// The half vectors in the current view are written first, even for a car without rods. A rod
// flagged RodLinkAlwaysDrawn ignores both the all argument and the distance limit.
void CarObject::DrawLinkRods(int all, int32_t d1, float upCosine)
{
    ViewRecord &view = *CurrentView;
    const FixVector p = drawTransform.position;
    // Left in raw 16.16 units, because normalising cancels the scale.
    float toCar[3] = {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
    if (OrthoViewSize != 0 || !Normalise(toCar)) {
        view.sunHalf = {0, 0, 0};
        view.upHalf = {0, 0, 0};
    } else {
        // Subtracting the eye-to-car direction adds the one back to the eye, which gives the half
        // vector once normalised. One pair serves the whole car.
        float s[3] = {static_cast<float>(view.sunDirView.x) * FixToMetres - toCar[0],
                      static_cast<float>(view.sunDirView.y) * FixToMetres - toCar[1],
                      static_cast<float>(view.sunDirView.z) * FixToMetres - toCar[2]};
        float u[3] = {static_cast<float>(view.upView.x) * FixToMetres - toCar[0],
                      static_cast<float>(view.upView.y) * FixToMetres - toCar[1],
                      static_cast<float>(view.upView.z) * FixToMetres - toCar[2]};
        Normalise(s);
        Normalise(u);
        view.sunHalf = {ToFix(s[0]), ToFix(s[1]), ToFix(s[2])};
        view.upHalf = {ToFix(u[0]), ToFix(u[1]), ToFix(u[2])};
    }
    if (rodLinks == nullptr || rodLinkCount <= 0) {
        return;
    }
    float suspension[6][3];
    GetRodEnds(suspension);
    bool begun = false;
    for (int i = 0; i < rodLinkCount; ++i) {
        const CarRodLink &link = rodLinks[i];
        // The loader refuses ends outside the rod ends and wheel points.
        assert(link.ends[0] >= MinRodLinkEnd && link.ends[0] < rodCount);
        assert(link.ends[1] >= MinRodLinkEnd && link.ends[1] < rodCount);
        float ends[2][3];
        float radius = 0.0f;
        bool wheelEnd = false;
        for (int e = 0; e < 2; ++e) {
            const int index = link.ends[e];
            if (index < 0) {
                // Negative ends name wheel points: -1 is slot 0 and -6 is slot 5.
                const float *q = suspension[-index - 1];
                ends[e][0] = q[0];
                ends[e][1] = q[1];
                ends[e][2] = q[2];
                wheelEnd = true;
            } else if (rods != nullptr && index < rodCount) {
                const CarRodEnd &end = rods[index];
                ends[e][0] = static_cast<float>(end.x) * FixToMetres;
                ends[e][1] = static_cast<float>(end.y) * FixToMetres;
                ends[e][2] = static_cast<float>(end.z) * FixToMetres;
                radius = end.radius > radius ? end.radius : radius;
            } else {
                ends[e][0] = ends[e][1] = ends[e][2] = 0.0f;
            }
        }
        // A link from a rod end to itself means a rod across the car to the mirrored point: x =
        // 0.4 is joined to x = -0.4.
        if (link.ends[0] == link.ends[1] && link.ends[0] >= 0) {
            ends[1][0] = -ends[1][0];
        }
        // Wheel points carry no radius, so a link between two of them takes this 1 cm default.
        if (radius <= 0.0f) {
            radius = 0.01f;
        }
        if ((vehicleClass == 4 || vehicleClass == 10) && wheelEnd) {
            // An upCosine of 1 doubles the radius, and 0 halves it.
            radius *= 1.5f * upCosine + 0.5f;
        }
        const bool marked = (link.flags & RodLinkAlwaysDrawn) != 0;
        // d1 is 16.16, hence the 65536. A rod of radius 0.01 is drawn to 18 m, and turns flat from
        // 3 m.
        if (!(marked || (all && static_cast<float>(d1) < radius * 1800.0f * 65536.0f))) {
            continue;
        }
        // Opened at the first rod that passes, so a car with none to draw leaves the batch and the
        // view matrix untouched.
        if (!begun) {
            ResetViewMatrix();
            BeginWorldBatch(StandardMaterials.plainDefault, 0, 0);
            begun = true;
        }
        float a[3];
        float b[3];
        ViewPoint(drawTransform, ends[0], a);
        ViewPoint(drawTransform, ends[1], b);
        // Below radius x 300 the rod is drawn round, beyond that flat.
        const int flat = static_cast<float>(d1) < radius * 300.0f * 65536.0f ? 0 : 1;
        DrawLitCylinder(a, b, radius, flat, 0);
    }
    if (begun) {
        FlushWorldBatch();
        SetViewMatrix(ViewDeviceMatrix);
    }
}
