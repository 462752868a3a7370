// The car's wheels each frame: tyres, sidewall lettering, rims and hubs of
// every wheel and the spare, and the force display's wheels and arrows.

#include <cmath>
#include <cstring>

#include "render/geometry_batch.h"
#include "render/model_node.h"
#include "render/render_object.h"
#include "render/standard_textures.h"
#include "render/view.h"
#include "scene/car_draw.h"
#include "scene/wheel_draw.h"
#include "vehicle/car_object.h"

namespace {

constexpr float FixToMetres = 1.0f / 65536.0f;
constexpr uint32_t DataFlagSpareWheel = 0x8;
constexpr uint32_t DataFlagOneSideLettering = 0x20;
constexpr uint32_t DataFlagNoMirrorWinding = 0x8000000;
constexpr float OrthoPushMetres = GaragePreviewDepth;

int32_t ToFix(float value)
{
    return static_cast<int32_t>(std::lround(value * 65536.0f));
}

struct Axes {
    float axle[3];
    float radial0[3];
    float radial1[3];
};

void Normalise(float v[3])
{
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l > 0.0f) {
        v[0] /= l;
        v[1] /= l;
        v[2] /= l;
    }
}

// A wheel's axes in car space: the axle out of the wheel's side, turned by
// the steering, and the two radial directions (down and back at no turn)
// turned by pi - spin. For a right wheel the frame is left-handed in car
// space, so that it is right-handed in view space as the wheel drawing
// wants it; a left wheel's is the mirror image.
Axes WheelAxes(const CarWheel &wheel, float side, float steer, float spin)
{
    Axes a{};
    float axle[3] = {wheel.axleDirection[0], 0.0f, wheel.axleDirection[2]};
    if (!(std::fabs(axle[0]) + std::fabs(axle[2]) > 0.0f)) {
        axle[0] = 1.0f;
    }
    if ((axle[0] < 0.0f) != (side < 0.0f)) {
        axle[0] = -axle[0];
    }
    Normalise(axle);
    const float cs = std::cos(steer);
    const float sn = std::sin(steer);
    a.axle[0] = axle[0] * cs;
    a.axle[1] = axle[0] * sn;
    a.axle[2] = axle[2];
    const float back[3] = {sn, -cs, 0.0f};
    // Down, made perpendicular to the axle.
    float down[3] = {0.0f, 0.0f, -1.0f};
    const float k = down[2] * a.axle[2];
    for (int i = 0; i < 3; ++i) {
        down[i] -= k * a.axle[i];
    }
    Normalise(down);
    const float t = 3.14159265f - spin;
    const float c = std::cos(t);
    const float s = std::sin(t);
    for (int i = 0; i < 3; ++i) {
        a.radial0[i] = c * down[i] + s * back[i];
        a.radial1[i] = -s * down[i] + c * back[i];
    }
    return a;
}

// The placement of the wheel in view space from car-space axes and centre.
WheelPlacement PlaceWheel(const FixTransform &toView, const Axes &axes, const float centre[3])
{
    WheelPlacement p{};
    const float *columns[3] = {axes.axle, axes.radial0, axes.radial1};
    for (int col = 0; col < 3; ++col) {
        for (int row = 0; row < 3; ++row) {
            float sum = 0.0f;
            for (int k = 0; k < 3; ++k) {
                sum += static_cast<float>(toView.matrix.m[row * 3 + k]) * FixToMetres * columns[col][k];
            }
            p.matrix[row * 3 + col] = sum;
        }
    }
    FixVector view;
    toView.Apply(FixVector{ToFix(centre[0]), ToFix(centre[1]), ToFix(centre[2])}, view);
    p.centre[0] = static_cast<float>(view.x) * FixToMetres;
    p.centre[1] = static_cast<float>(view.y) * FixToMetres;
    p.centre[2] = static_cast<float>(view.z) * FixToMetres;
    return p;
}

// The segment count of a wheel of radius r at distance d (16.16): 24, fewer
// with distance, small below 8.
int SegmentsFor(float r, int32_t d, int *small)
{
    int n = CarTreadSegments;
    *small = 0;
    const int64_t reach = 8 * static_cast<int64_t>(ToFix(r + 1.0f));
    if (OrthoViewSize == 0 && d > 0 && reach < d) {
        n = static_cast<int>((reach * CarTreadSegments / d)) & ~3;
        if (n < 8) {
            n = 8;
            *small = 1;
        }
    }
    return n;
}

}  // namespace

void CarObject::DrawRollingWheels(const FixTransform &toView, int32_t distance, int queue, float wheelRadius,
                                  float spareRadius)
{
    if (wheels == nullptr || wheelCount <= 0) {
        return;
    }
    // 1.
    int small = 0;
    const int n = SegmentsFor(wheelRadius, distance, &small);
    const int hasSpare = (dataFlags & DataFlagSpareWheel) != 0 && spareWheel[3] > 0.0f;
    int spareSmall = 0;
    const int spareN = hasSpare ? SegmentsFor(spareRadius, distance, &spareSmall) : 0;
    const int oneSide = (dataFlags & DataFlagOneSideLettering) != 0 ? 1 : 0;
    const int row = small ? 0 : sidewallRow;
    // 2. Room for every wheel, through the wheel drawing's own count.
    uint32_t vertices = 0;
    uint32_t triangles = 0;
    uint32_t blendVertices = 0;
    uint32_t blendTriangles = 0;
    const int count = wheelCount < MaxCarWheels ? wheelCount : MaxCarWheels;
    for (int i = 0; i < count; ++i) {
        const RimData &rim = axles[wheels[i].axleIndex != 0 ? 1 : 0];
        const WheelDrawCounts c = WheelGeometryCounts(rim, small ? 0 : n, row, oneSide);
        vertices += c.vertices;
        triangles += c.triangles;
        blendVertices += c.blendVertices;
        blendTriangles += c.blendTriangles;
    }
    if (hasSpare) {
        const WheelDrawCounts c = WheelGeometryCounts(axles[0], spareSmall ? 0 : spareN, spareSmall ? 0 : sidewallRow, 1);
        vertices += c.vertices;
        triangles += c.triangles;
        blendVertices += c.blendVertices;
        blendTriangles += c.blendTriangles;
    }
    ResetViewMatrix();
    BeginAuxBatch(StandardMaterials.tyre, vertices, triangles);
    if (blendVertices != 0) {
        BeginAuxBlendBatch(StandardMaterials.logo, blendVertices, blendTriangles);
    }
    // The rim and hub render objects are lit like the body.
    UseVertexConstantSource(&projector);
    // 3. and 4.
    for (int i = 0; i < count; ++i) {
        const CarWheel &wheel = wheels[i];
        const int axleGroup = wheel.axleIndex != 0 ? 1 : 0;
        const RimData &rim = axles[axleGroup];
        const float side = wheel.side > 0.5f ? 1.0f : wheel.side < -0.5f ? -1.0f : 0.0f;
        const Axes axes = WheelAxes(wheel, side == 0.0f ? 1.0f : side, axleGroup != 0 ? wheel.steerAngle : 0.0f,
                                    wheel.rotation);
        WheelPlacement place = PlaceWheel(toView, axes, wheel.centre);
        const FixVector sphere = {ToFix(place.centre[0]), ToFix(place.centre[1]), ToFix(place.centre[2])};
        const bool outside =
            ClassifySphereInView(sphere, ToFix(wheel.radius > 0.0f ? wheel.radius : rim.outerRadius)) == ViewOutside;
        if (outside && OrthoViewSize == 0) {
            continue;
        }
        // The garage preview's lens shows every view-space draw 1000 m
        // deeper, the wheels with the body; the plan view pushes a wheel
        // its sphere test misses there too.
        if (outside || GaragePreview) {
            place.centre[2] += OrthoPushMetres;
        }
        const int mirrored = side < 0.0f ? 1 : 0;
        const int winding = mirrored && (dataFlags & DataFlagNoMirrorWinding) == 0 ? 1 : 0;
        const int drewRim = DrawWheelGeometry(wheel, *this, place, 0.0f, rim, 1, row, oneSide, small ? 0 : n, winding,
                                              mirrored);
        if (i < MaxCarWheels) {
            brakeDiscFlags[i] = 0;
        }
        ModelNode *rimPart = wheelParts[axleGroup * 3 + static_cast<int>(side) + 1];
        if (drewRim != 0 && rimPart != nullptr && distance < 8 * ToFix(wheelRadius + 1.0f)) {
            RenderObject *mesh = rimPart->GetRenderObject();
            if (mesh != nullptr) {
                // The wheel's frame in car space, then into the world.
                const float rotation[9] = {axes.axle[0], axes.radial0[0], axes.radial1[0],
                                           axes.axle[1], axes.radial0[1], axes.radial1[1],
                                           axes.axle[2], axes.radial0[2], axes.radial1[2]};
                float local[16] = {};
                for (int k = 0; k < 3; ++k) {
                    local[k * 4 + 0] = rotation[k];
                    local[k * 4 + 1] = rotation[3 + k];
                    local[k * 4 + 2] = rotation[6 + k];
                }
                local[12] = wheel.centre[0];
                local[13] = wheel.centre[1];
                local[14] = wheel.centre[2];
                local[15] = 1.0f;
                float world[16];
                MultiplyMatrix(world, local, worldMatrix);
                if (queue) {
                    QueueCarOverlay(mesh, 0, mirrored, world);
                } else {
                    SetWorldMatrix(world);
                    mesh->SetPartVisible(0, 0);
                    mesh->DrawVisible();
                }
            }
        }
    }
    // 5. The spare wheel lying flat at its place, turned by its angle.
    if (hasSpare) {
        CarWheel spare = wheels[0];
        spare.centre[0] = spareWheel[0];
        spare.centre[1] = spareWheel[1];
        spare.centre[2] = spareWheel[2];
        spare.inContact = 0;
        Axes axes{};
        axes.axle[2] = 1.0f;
        axes.radial0[0] = std::cos(spareAngle);
        axes.radial0[1] = std::sin(spareAngle);
        axes.radial1[0] = -std::sin(spareAngle);
        axes.radial1[1] = std::cos(spareAngle);
        WheelPlacement place = PlaceWheel(toView, axes, spare.centre);
        const FixVector sphere = {ToFix(place.centre[0]), ToFix(place.centre[1]), ToFix(place.centre[2])};
        const bool outside = ClassifySphereInView(sphere, ToFix(spareRadius)) == ViewOutside;
        if ((outside && OrthoViewSize != 0) || GaragePreview) {
            place.centre[2] += OrthoPushMetres;
        }
        if (!outside || OrthoViewSize != 0) {
            DrawWheelGeometry(spare, *this, place, 0.0f, axles[0], 0, spareSmall ? 0 : sidewallRow, 1,
                              spareSmall ? 0 : spareN, 0, 0);
        }
    }
    // 6. The tyres are in view space; the rim and hub draws put the view
    // matrix back on their way out.
    UseDefaultVertexConstants();
    ResetViewMatrix();
    ResetWorldMatrix();
    FlushAuxBatches();
    ResetWorldMatrix();
    SetViewMatrix(ViewDeviceMatrix);
}

namespace {

struct ForceDrawContext {
    CarObject *car;
};

void DrawOneForceWheel(void *context, const CarWheel &wheel, uint32_t colourA, uint32_t colourB)
{
    CarObject &car = *static_cast<ForceDrawContext *>(context)->car;
    const float mass = car.mass > 0.0f ? car.mass : 1000.0f;
    // The contact point (world orientation from the car's position), raised
    // 1/64 m, into car space.
    const float *o = car.orientation;
    const float p[3] = {wheel.contactPoint[0], wheel.contactPoint[1], wheel.contactPoint[2] + 1.0f / 64.0f};
    const float local[3] = {o[0] * p[0] + o[3] * p[1] + o[6] * p[2], o[1] * p[0] + o[4] * p[1] + o[7] * p[2],
                            o[2] * p[0] + o[5] * p[1] + o[8] * p[2]};
    const float *f = wheel.contactForce;
    const float force[3] = {o[0] * f[0] + o[3] * f[1] + o[6] * f[2], o[1] * f[0] + o[4] * f[1] + o[7] * f[2],
                            o[2] * f[0] + o[5] * f[1] + o[8] * f[2]};
    DrawForceArrow(car.drawTransform, local, force, 1.6f * mass, colourA, colourB);
}

}  // namespace

void CarObject::DrawWheels()
{
    if (wheels == nullptr) {
        return;
    }
    ForceDrawContext context{this};
    for (int i = 0; i < wheelCount && i < MaxCarWheels; ++i) {
        DrawWheel(wheels[i], DrawOneForceWheel, &context);
    }
}
