// The draw of the lit-mesh objects (solids and placed 3D objects): culled
// against the view, then drawn at once, or filed in the draw list when their
// surfaces are transparent.

#include <cmath>

#include "core/fixed_math.h"
#include "render/object_mesh_part.h"
#include "render/render_object.h"
#include "render/view.h"
#include "world/lit_mesh_object.h"
#include "world/world.h"
#include "world/world_draw.h"

namespace {

// The first used level whose maximum distance is at least e, or -1.
int FindLevel(const LitMeshObject &object, int32_t e)
{
    const int count = object.levelCount > MeshLevelCount ? MeshLevelCount : object.levelCount;
    for (int level = 0; level < count; ++level) {
        if (object.levels[level].maxDistance >= e) {
            return level;
        }
    }
    return -1;
}

bool InRange(const ObjectPart &mesh, int32_t e)
{
    if (e < 0 || static_cast<uint32_t>(e) < mesh.minDistance) {
        return false;
    }
    return mesh.maxDistance == -1 || e <= mesh.maxDistance;
}

}  // namespace

void LitMeshObject::Draw()
{
    if (knocked) {
        return;
    }
    const ViewRecord &view = *CurrentView;
    const FixVector toCentre = {centreX - view.eye.x, centreY - view.eye.y, centreZ - view.eye.z};
    FixVector inView;
    TransformFixVector(ViewMatrix.matrix, toCentre, inView);
    const int visibility = ClassifySphereInView(inView, radius);
    if (visibility == ViewOutside) {
        return;
    }
    int32_t distance = 0;
    if (drawMode != 0 || distanceFlag || levels[0].meshNumber == NoCombinedMesh) {
        distance = CalcLength3D(inView.x, inView.y, inView.z) - radius;
        distance = distance < 0 ? 0 : distance;
    }
    if (drawMode == 1) {
        NewAlphaNodeByDistance(this, distance);
    } else if (drawMode == 2) {
        NewAlphaNodeByDepth(this, distance);
    } else {
        DrawAtDistance(distance, 0, visibility);
    }
}

void LitMeshObject::DrawAtDistance(int32_t d, int now, int visibility)
{
    int32_t e = 0;
    if (distanceFlag) {
        const double scaled = static_cast<double>(d) * static_cast<double>(LodDistanceFactor) *
                              static_cast<double>(ViewZoomFactor);
        e = scaled >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(scaled);
    }
    World *world = CurrentWorld;
    const uint32_t receivers = shadowReceiverMask;
    shadowReceiverMask = 0;

    // The combined meshes: only the item is marked.
    if (levels[0].meshNumber != NoCombinedMesh && world != nullptr && world->worldMeshCount > 0) {
        const int level = FindLevel(*this, e);
        if (level < 0) {
            return;
        }
        const MeshSlot &slot = levels[level];
        if (slot.meshNumber < 0 || slot.meshNumber >= world->worldMeshCount || slot.meshNumber >= MaxWorldMeshes) {
            return;
        }
        RenderObject *mesh = world->worldMeshes[slot.meshNumber];
        if (mesh == nullptr) {
            return;
        }
        // Drawn at once (from the draw list) the item takes no car shadows:
        // the masked items of the frame were drawn already.
        mesh->SetPartVisible(static_cast<int>(slot.partHandle), now ? 0u : receivers);
        if (now) {
            mesh->DrawVisible();
        }
        return;
    }

    // The dynamic mesh of the level, built when the distance left its range.
    if (dynamicMesh != nullptr && !InRange(*dynamicMesh, e)) {
        ReleaseDynamicMesh();
    }
    if (dynamicMesh == nullptr) {
        const int level = FindLevel(*this, e);
        if (level < 0) {
            // Nothing is drawn beyond the last level until the object comes
            // nearer again.
            const int last = levelCount == 0 ? 0 : (levelCount > MeshLevelCount ? MeshLevelCount : levelCount) - 1;
            dynamicMesh = new ObjectMeshPart();
            const int32_t from = levelCount == 0 ? 0 : levels[last].maxDistance;
            dynamicMesh->minDistance = from < 0 ? 0u : static_cast<uint32_t>(from);
            dynamicMesh->maxDistance = -1;
        } else {
            Build(level, 0);
        }
    }
    if (dynamicMesh != nullptr) {
        dynamicMesh->Draw(visibility);
    }
}
