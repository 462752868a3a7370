/*
 * Builds the low-detail wheel as an eight-sided drum around the x axis. One pass fills shared
 * unit-circle tables, and each mesh build scales them by the radius and places two rims half a
 * width either side of the centre. The tables must be filled before a mesh reads them, so the
 * builder fills them itself when start-up has not.
 */
#include "scene/wheel_octagons.h"

#include <cmath>
#include <cstdio>

#include "render/render_object.h"
#include "scene/car_draw.h"

namespace {

constexpr int OctagonSteps = 8;
constexpr uint32_t OpaqueBlack = 0xFF000000u;

float OctagonCos[OctagonSteps];
float OctagonSin[OctagonSteps];
bool OctagonTablesReady = false;

// NaN or infinity becomes 0, so a bad size gives a flattened mesh instead of spreading into every
// vertex.
float OctagonFiniteOrZero(float value) {
    return std::isfinite(value) ? value : 0.0f;
}

}  // namespace

int WheelMeshCounter = 0;

void InitOctagonTables()
{
    // Angles 0, -2 pi / 8, -4 pi / 8, ...: the wheel turns forward.
    for (int k = 0; k < OctagonSteps; k++) {
        // Step 2 gives minus a quarter turn, so its vertex lies at y = 0, z = -r.
        const double a = -static_cast<double>(k) * 2.0 * 3.14159265358979323846 / OctagonSteps;
        OctagonCos[k] = static_cast<float>(std::cos(a));
        OctagonSin[k] = static_cast<float>(std::sin(a));
    }
    OctagonTablesReady = true;
    FillTubeOctagonTables();
}

RenderObject *BuildWheelOctagonMesh(float tyreWidth, float radius, Material *material)
{
    if (!OctagonTablesReady)
        InitOctagonTables();
    const float h = OctagonFiniteOrZero(tyreWidth) / 2.0f;
    const float r = OctagonFiniteOrZero(radius);

    char name[RenderObjectNameSize];
    // The number is used up even when the object cannot be created.
    std::snprintf(name, sizeof(name), "WHL%d", WheelMeshCounter++);
    RenderObject *object = CreateRenderObject(name);
    if (object == nullptr)
        return nullptr;
    object->InitParts(1, 1);
    object->SetPartMaterial(0, material);
    object->ClearParts();
    RenderPart &part = object->parts[0];

    PartVertex centre = {};
    centre.diffuse = OpaqueBlack;
    part.AddVertex(centre);
    for (int k = 0; k < OctagonSteps; k++) {
        PartVertex v = {};
        v.y = r * OctagonCos[k];
        v.z = r * OctagonSin[k];
        v.x = -h;
        part.AddVertex(v);
        v.x = h;
        part.AddVertex(v);
    }
    for (int k = 0; k < OctagonSteps; k++) {
        // Vertex 0 is the centre, so step k owns 2k + 1 (at -h) and 2k + 2 (at +h). The last step,
        // k = 7, has i = 15 and wraps to j = 1.
        const uint16_t i = static_cast<uint16_t>(2 * k + 1);
        const uint16_t j = static_cast<uint16_t>(k + 1 < OctagonSteps ? i + 2 : 1);
        part.AddTriangle(static_cast<uint16_t>(i + 1), i, static_cast<uint16_t>(j + 1));
        part.AddTriangle(static_cast<uint16_t>(j + 1), i, j);
        part.AddTriangle(j, i, 0);
        part.AddTriangle(static_cast<uint16_t>(i + 1), static_cast<uint16_t>(j + 1), 0);
    }
    object->FinishParts();
    object->Build(0);
    return object;
}
