#pragma once

// Points on a car for the picture tests that look at one: a point given in
// the car's own frame (metres right, forward and up from its position) in
// the world, where the frame just drawn put it on the screen, and how much
// two shots differ about it.

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>

#include "core/fixed_math.h"
#include "render/object_file.h"
#include "render/view.h"
#include "tests/app/picture_fixture.h"
#include "vehicle/car_object.h"

namespace picture_test {

// A point on the screen in screen units (-1 to 1 across), and whether it
// was on the screen at all.
struct ProjectedPoint {
    int seen = 0;
    float x = 0.0f;
    float y = 0.0f;
};

inline int32_t Fix(float metres)
{
    return static_cast<int32_t>(std::lround(metres * 65536.0f));
}

inline FixVector CarPoint(const CarObject &car, const float p[3])
{
    const float *o = car.orientation;
    return {car.position.x + Fix(o[0] * p[0] + o[1] * p[1] + o[2] * p[2]),
            car.position.y + Fix(o[3] * p[0] + o[4] * p[1] + o[5] * p[2]),
            car.position.z + Fix(o[6] * p[0] + o[7] * p[1] + o[8] * p[2])};
}

// The car's point `p` projected with the view of the frame just drawn.
inline void ProjectCarPoint(const CarObject &car, const float p[3], ProjectedPoint *out)
{
    out->seen = ProjectToScreen(CarPoint(car, p), &out->x, &out->y) ? 1 : 0;
}

// The dash panel, the body's fixed child "dash", whose face is half as wide
// as its clock mapping: out[0] the face's centre, out[1] the middle of its
// right edge. Left as they are when the body has no dash panel.
inline void ProjectDashPanel(const CarObject &car, ProjectedPoint out[2])
{
    const Object3D *body = car.bodyObject;
    for (int i = 0; body != nullptr && i < body->childCount; ++i) {
        const Object3D &part = body->children[i];
        if (part.kind != 3 || std::strcmp(part.name, "dash") != 0 || part.mappingCount < 2) {
            continue;
        }
        const float half = static_cast<float>(part.mappings[1].uMax) / 65536.0f;
        const float at[3] = {part.x / 65536.0f, part.y / 65536.0f, part.z / 65536.0f};
        const float edge[3] = {at[0] + half, at[1], at[2]};
        ProjectCarPoint(car, at, &out[0]);
        ProjectCarPoint(car, edge, &out[1]);
    }
}

// Calls visit(x, y) for each pixel of the picture in the square of half
// side `half` about the point, row by row.
template <typename Visit>
void ForEachPixelAbout(const Picture &a, const ProjectedPoint &p, int half, Visit visit)
{
    const int cx = a.ToX(p.x);
    const int cy = a.ToY(p.y);
    for (int y = cy - half; y <= cy + half; ++y) {
        for (int x = cx - half; x <= cx + half; ++x) {
            if (x >= 0 && y >= 0 && x < a.width && y < a.height) {
                visit(x, y);
            }
        }
    }
}

// Pixels that differ by more than 60 (sum of channels) between two shots
// in the square of half side `half` about the point, per mille of the
// square's pixels inside the picture.
inline int ChangedShare(const Picture &a, const Picture &b, const ProjectedPoint &p, int half)
{
    int changed = 0;
    int n = 0;
    ForEachPixelAbout(a, p, half, [&](int x, int y) {
        const uint8_t *q = a.At(x, y);
        const uint8_t *r = b.At(x, y);
        changed += std::abs(q[0] - r[0]) + std::abs(q[1] - r[1]) + std::abs(q[2] - r[2]) > 60 ? 1 : 0;
        ++n;
    });
    return n > 0 ? changed * 1000 / n : 0;
}

}  // namespace picture_test
