/*
 * Moves a set of unit directions as damped springs in the wind and turns them into view-space
 * vectors for drawing. BuildSphereGrid has to run first, because it fills the rest points that the
 * springs pull towards. SwaySphereGrid then moves each current point and writes its direction to
 * unit, which is what TransformSphereGrid reads. All the results sit in shared global arrays, so a
 * transform is out of date once the grid or the view matrix changes.
 */
#include "world/sphere_grid.h"

#include <cmath>

#include "core/float_math.h"
#include "render/view.h"
#include "world/scenery_maths.h"
#include "world/world_draw.h"

SphereGrid TreeSphereGrid;
FixVector SphereGridViewPoints[SphereGridEntries];
SphereGridViewEntry SphereGridView[SphereGridEntries];
int SphereGridTransformCount = 0;

namespace {

constexpr float Pi = 3.14159265358979f;
constexpr float FixOne = 65536.0f;
constexpr float StepSeconds = 0.01f;
constexpr float Spring = 2.0f;
constexpr float Damping = 0.5f;
constexpr float Exposure = 0.003f;
constexpr int MaxSwaySteps = 4;

} // namespace

void BuildSphereGrid()
{
    for (int r = 0; r < SphereGridRings; ++r) {
        const float polar = static_cast<float>(r) * Pi / 15.0f;
        for (int c = 0; c < SphereGridColumns; ++c) {
            const float azimuth = static_cast<float>(c) * 2.0f * Pi / 24.0f;
            SphereGridEntry &e = TreeSphereGrid.At(r, c);
            const float sinPolar = FloatSin(polar);
            // Polar 60 degrees and azimuth 90 degrees (r = 5, c = 6) give about (0, 56756, 32768).
            // On ring 0 the sine is 0, so its 24 columns share one point.
            e.rest = {RoundToFix(FloatCos(azimuth) * sinPolar * FixOne), RoundToFix(FloatSin(azimuth) * sinPolar * FixOne),
                      RoundToFix(FloatCos(polar) * FixOne)};
            e.current = e.rest;
            e.unit = e.rest;
            e.velocity[0] = e.velocity[1] = e.velocity[2] = 0.0f;
        }
    }
}

void SwaySphereGrid(int clockStepMs, const float wind[3])
{
    int steps = clockStepMs / 10;
    // The remainder is dropped and the step count limited: 25 ms gives 2 steps, 5 ms still gives
    // 1, and 100 ms gives 4.
    steps = steps < 1 ? 1 : (steps > MaxSwaySteps ? MaxSwaySteps : steps);
    for (int s = 0; s < steps; ++s) {
        for (SphereGridEntry &e : TreeSphereGrid.entries) {
            const float d[3] = {static_cast<float>(e.rest.x - e.current.x) / FixOne,
                                static_cast<float>(e.rest.y - e.current.y) / FixOne,
                                static_cast<float>(e.rest.z - e.current.z) / FixOne};
            const float ux = static_cast<float>(e.unit.x) / FixOne;
            const float uy = static_cast<float>(e.unit.y) / FixOne;
            const float exposure = std::fabs(uy * wind[0] + ux * wind[1]) * Exposure;
            for (int k = 0; k < 3; ++k) {
                // The velocity changes before the position uses it below; this order keeps a
                // stepped spring steadier than moving first would.
                e.velocity[k] += StepSeconds * (Spring * d[k] + exposure * wind[k] - Damping * e.velocity[k]);
            }
            e.current.x += RoundToFix(StepSeconds * e.velocity[0] * FixOne);
            e.current.y += RoundToFix(StepSeconds * e.velocity[1] * FixOne);
            e.current.z += RoundToFix(StepSeconds * e.velocity[2] * FixOne);
            // Only the direction goes to unit; current keeps its own length, so the spring still
            // sees how far the point has strayed from rest.
            NormaliseFixVectorOrUp(e.current, e.unit);
        }
    }
}

void TransformSphereGrid()
{
    const FixMatrix &m = ViewMatrix.matrix;
    for (int i = 0; i < SphereGridEntries; ++i) {
        const FixVector &p = TreeSphereGrid.entries[i].unit;
        FixVector &v = SphereGridViewPoints[i];
        TransformFixVector(m, p, v);
        SphereGridViewEntry &out = SphereGridView[i];
        out.side = {-v.y, v.x, 0};
        const int64_t vx = v.x, vy = v.y, vz = v.z;
        // This is the view axis less its part along v, so it is perpendicular to v: v = (0.6, 0,
        // 0.8) gives (-0.48, 0, 0.36), normalised to (-0.8, 0, 0.6). It vanishes when v lies along
        // the view axis, hence the fixed normal below.
        FixVector tip = {static_cast<int32_t>((-vx * vz) >> 16), static_cast<int32_t>((-vy * vz) >> 16),
                         static_cast<int32_t>((vx * vx + vy * vy) >> 16)};
        if (!NormaliseFixVector(tip)) {
            tip = {0, 0, -65536};
        }
        out.tip = tip;
        const int32_t plan = CalcLength2D(p.x, p.y);
        // 46341 is 65536 / sqrt(2). h is level and perpendicular to p; straight up or down has no
        // plan direction to turn, so the x axis stands in.
        FixVector h = {46341, 0, 0};
        if (plan != 0) {
            h = {static_cast<int32_t>(-static_cast<int64_t>(p.y) * 46341 / plan),
                 static_cast<int32_t>(static_cast<int64_t>(p.x) * 46341 / plan), 0};
        }
        FixVector hv;
        TransformFixVector(m, h, hv);
        const int64_t hx = hv.x, hy = hv.y, hz = hv.z;
        const FixVector w = {static_cast<int32_t>((hy * vz - hz * vy) >> 16),
                             static_cast<int32_t>((hz * vx - hx * vz) >> 16),
                             static_cast<int32_t>((hx * vy - hy * vx) >> 16)};
        // hv and w are perpendicular and each about 0.707 long, so their sum and difference are
        // perpendicular vectors of about unit length.
        out.diagonal[0] = {hv.x + w.x, hv.y + w.y, hv.z + w.z};
        out.diagonal[1] = {w.x - hv.x, w.y - hv.y, w.z - hv.z};
    }
    ++SphereGridTransformCount;
    SphereGridTransformedThisFrame = 1;
}
