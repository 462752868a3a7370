/*
 * Walks a mesh part's material lists in order and sends each through a world batch of its own. Two
 * running offsets, advanced by each list's counts, locate its slice of the shared vertex and
 * triangle arrays, so the lists must follow the order of those arrays. The eye, environment
 * rotation and colour selector are read once, before the first list, and hold for the whole part.
 */
#include "render/object_mesh_part.h"

#include "render/geometry_batch.h"
#include "render/material.h"
#include "render/model_node.h"
#include "render/render_object.h"
#include "render/strip_mesh.h"
#include "render/view.h"

#include <cmath>

// Each list through the world batch, with the material that doubles the
// half-intensity colour words (a track colour's own does not): positions in
// metres, the colour word the world's selector picks, and for environment
// lists texture coordinates reflected from the eye. Triangles go in as
// (first, third, second).
void ObjectMeshPart::Draw(int)
{
    if (vertices == nullptr || triangles == nullptr || lists == nullptr) {
        return;
    }
    const float eye[3] = {static_cast<float>(CurrentView->eye.x) / 65536.0f,
                          static_cast<float>(CurrentView->eye.y) / 65536.0f,
                          static_cast<float>(CurrentView->eye.z) / 65536.0f};
    const float a = EnvironmentRotation[0];
    const float b = EnvironmentRotation[1];
    const bool ambient = ObjectMeshColourSelector == ObjectMeshAmbientWord;
    int32_t firstVertex = 0;
    int32_t firstTriangle = 0;
    for (int l = 0; l < listCount; ++l) {
        const MaterialDrawList &list = lists[l];
        const int32_t count = static_cast<int32_t>(list.vertexCount);
        const int32_t triangleTotal = static_cast<int32_t>(list.triangleCount);
        // Ends the drawing instead of skipping the list, since the later offsets build on these
        // counts. With 10 vertices, an offset of 6 and a count of 5, 11 exceeds 10.
        if (count < 0 || triangleTotal < 0 || firstVertex + count > vertexCount ||
            firstTriangle + triangleTotal > triangleCount) {
            break;
        }
        BeginWorldBatch(DoublingMaterial(list.material), static_cast<uint32_t>(count), static_cast<uint32_t>(triangleTotal));
        for (int32_t i = 0; i < count; ++i) {
            const ObjectMeshVertex &v = vertices[firstVertex + i];
            const float x = static_cast<float>(v.x) / 65536.0f;
            const float y = static_cast<float>(v.y) / 65536.0f;
            const float z = static_cast<float>(v.z) / 65536.0f;
            float u = v.u;
            float tv = v.v;
            if (list.flags & ModelListEnvironment) {
                // Scaling z before the normalisation tilts the view direction instead of just
                // changing its length.
                float d[3] = {x - eye[0], y - eye[1], (z - eye[2]) * ReflectionScale};
                const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                // A vertex exactly at the eye keeps a zero direction, which gives texture
                // coordinates of 0.5, 0.5.
                if (length > 0.0f) {
                    d[0] /= length;
                    d[1] /= length;
                    d[2] /= length;
                }
                const float dn = d[0] * v.nx + d[1] * v.ny + d[2] * v.nz;
                const float r[2] = {d[0] - 2.0f * dn * v.nx, d[1] - 2.0f * dn * v.ny};
                // Turns the reflection's x and y by the environment rotation, then maps -1..1 to
                // 0..1: with a = 1 and b = 0, (-1, 0) gives (0, 0.5).
                u = (a * r[0] + b * r[1] + 1.0f) / 2.0f;
                tv = (-b * r[0] + a * r[1] + 1.0f) / 2.0f;
            }
            AddWorldVertex(x, y, z, u, tv, ambient ? v.ambientColour : v.litColour);
        }
        for (int32_t t = 0; t < triangleTotal; ++t) {
            const ObjectMeshTriangle &triangle = triangles[firstTriangle + t];
            // Makes the corner relative to this batch: with firstVertex 100, corner 103 becomes 3.
            // Corner 99 wraps to a huge unsigned value, so the single upper-bound test below also
            // rejects corners before the slice.
            const uint32_t c0 = triangle.corners[0] - static_cast<uint32_t>(firstVertex);
            const uint32_t c1 = triangle.corners[1] - static_cast<uint32_t>(firstVertex);
            const uint32_t c2 = triangle.corners[2] - static_cast<uint32_t>(firstVertex);
            if (c0 >= static_cast<uint32_t>(count) || c1 >= static_cast<uint32_t>(count) ||
                c2 >= static_cast<uint32_t>(count)) {
                continue;
            }
            AddWorldTriangle(static_cast<uint16_t>(c0), static_cast<uint16_t>(c2), static_cast<uint16_t>(c1));
        }
        FlushWorldBatch();
        firstVertex += count;
        firstTriangle += triangleTotal;
    }
}
