// The world's frame: every placed object of the selected configuration, the
// marshal figures, then the alpha pass with the combined meshes, knocked
// bodies, the effects and the transparent objects from far to near.

#include "world/world_draw.h"

#include <cmath>

#include "core/colour.h"
#include "core/settings.h"
#include "platform/graphics_device.h"
#include "render/draw_list.h"
#include "render/model_node.h"
#include "render/render_object.h"
#include "render/state_cache.h"
#include "render/view.h"
#include "vehicle/rigid_body.h"
#include "world/duplicator_object.h"
#include "world/layout.h"
#include "world/object_holder.h"
#include "world/path_lines.h"
#include "world/skid_marks.h"
#include "world/sprites.h"
#include "world/world.h"
#include "world/world_messages.h"
#include "world/world_object.h"

// Every link starts null, and the drawing code tests each one before calling it, so an
// unregistered service is simply skipped.
WorldDrawServices WorldDrawLinks = {};
CarObject *AlphaPassCar = nullptr;
const uint8_t *FreeViewVisibilityPlane = nullptr;
int FreeViewVisibilityBand = 0;
int StillFlagsAndTrees = 0;
int NoTreesCopy = 0;
int MaxAlphaWarned = 0;
int AlphaWarningsQuiet = 0;
int SphereGridTransformedThisFrame = 0;

namespace {

// A null node is passed through untouched, so the functions that add nodes can return null. Both
// child links are cleared because DrawAlphaTree follows them until it meets null.
DrawNode *FillNode(DrawNode *node, void *payload, int32_t value, uint32_t kind)
{
    if (node != nullptr) {
        node->payload = payload;
        node->key = value;
        node->kind = kind;
        node->left = nullptr;
        node->right = nullptr;
    }
    return node;
}

// A knocked body's placement: its orientation (rows first, world = M x
// local) and position.
void BodyTransform(const RigidBody &body, FixTransform &out)
{
    // Converts to 16.16 with rounding: 1.0 becomes 65536 and -0.5 becomes -32768.
    for (int i = 0; i < 9; ++i) {
        out.matrix.m[i] = static_cast<int32_t>(std::lround(body.orientation[i] * 65536.0f));
    }
    out.position = body.position;
}

}  // namespace

// The car is forgotten along with the nodes, because DrawAlphaPass replaces AlphaPassCar only when
// it is given a car; otherwise the previous one would be drawn again.
void ClearAlphaList()
{
    ClearDrawList();
    AlphaPassCar = nullptr;
}

DrawNode *NewAlphaNodeByDistance(LitMeshObject *object, int32_t distance)
{
    return FillNode(InsertDrawNode(distance), object, distance, AlphaNodeObject);
}

// The depth does not place the node, but it is still stored as the key, which DrawAlphaTree hands
// to DrawAtDistance.
DrawNode *NewAlphaNodeByDepth(LitMeshObject *object, int32_t depth)
{
    return FillNode(InsertDrawNodeUnsorted(), object, depth, AlphaNodeObject);
}

DrawNode *NewAlphaCarNode(CarObject *car, int32_t depth)
{
    return FillNode(InsertDrawNode(depth), car, depth, AlphaNodeCar);
}

void DrawAlphaTree(DrawNode *node, int casters)
{
    // The farther subtree, the node, then along the chain of nearer nodes:
    // recursion only on one side, at most the list's 640 nodes deep.
    while (node != nullptr) {
        DrawAlphaTree(node->right, casters);
        // The kind decides which type the untyped payload is cast to, so it must match what was
        // stored with the node.
        if (node->kind == AlphaNodeCar) {
            if (WorldDrawLinks.drawCarTransparentPass != nullptr) {
                WorldDrawLinks.drawCarTransparentPass(static_cast<CarObject *>(node->payload));
            }
        } else if (node->payload != nullptr) {
            static_cast<LitMeshObject *>(node->payload)->DrawAtDistance(node->key, 1, 0);
        }
        node = node->left;
    }
}

// Objects are filtered by configuration bit and then by visibility plane; the marshal figures pass
// through neither filter. The alpha pass comes last because it blends over what is already drawn.
void World::Draw(int casters, const uint8_t *plane, int band, const AiKnowledge *knowledge, int first, int last,
                 CarObject *car)
{
    // 1.
    SphereGridTransformedThisFrame = 0;
    UseDefaultVertexConstants();
    // 2.
    const int bit = config + (reversed ? 16 : 0);
    // Configuration 3 uses bit 3 (mask 8) forwards and bit 19 reversed. An index outside 0..31
    // gives an empty mask, so no object is drawn.
    const uint32_t configBit = bit >= 0 && bit < 32 ? 1u << bit : 0u;
    // This copy and StillFlagsAndTrees hold only for the object loop; both are zeroed before the
    // figures are drawn. The mask drops bit 0, so a setting of 1 gives 0 and 3 gives 2.
    NoTreesCopy = NoTrees & 6;
    if ((NoFlags & 6) != 0) {
        StillFlagsAndTrees = 1;
    } else {
        // Without a registered wind setting the wind counts as 0, which keeps flags and trees
        // still.
        const int wind = WorldDrawLinks.raceWindSetting != nullptr ? WorldDrawLinks.raceWindSetting() : 0;
        StillFlagsAndTrees = wind == 0 ? 1 : 0;
    }
    // 3.
    const uint8_t bandBit = static_cast<uint8_t>((1 << (band & 31)) & 255);
    for (int i = 0; i < objectCount; ++i) {
        WorldObject *object = objects[i];
        if (object == nullptr || (object->configMask & configBit) == 0) {
            continue;
        }
        // The plane is indexed by object number. Band 3 tests bit value 8; a band from 8 to 31
        // leaves an empty bit, so with a plane nothing passes.
        if (plane != nullptr && (i >= 16384 || (plane[i] & bandBit) == 0)) {
            continue;
        }
        object->Draw();
    }
    // 4.
    NoTreesCopy = 0;
    StillFlagsAndTrees = 0;
    for (int i = 0; i < LayoutCircles.count && i < MaxLayoutCircles; ++i) {
        const LayoutRecord &circle = LayoutCircles.records[i];
        // Both conditions are needed: flags of 129 draw a figure, while 128 and 3 do not.
        if (circle.flags >= 128 && (circle.flags & 3) != 0) {
            DrawFigureInstance(LayoutCircles.transforms[i], circle);
        }
    }
    if (WorldDrawLinks.drawLayoutMarkers != nullptr) {
        WorldDrawLinks.drawLayoutMarkers();
    }
    // 5.
    DrawAlphaPass(casters, knowledge, first, last, car);
}

void World::DrawAlphaPass(int casters, const AiKnowledge *knowledge, int first, int last, CarObject *car)
{
    // A null car leaves AlphaPassCar as it was, so a car set earlier still gets its pass at the
    // end.
    if (car != nullptr) {
        AlphaPassCar = car;
    }
    // 1.
    for (int i = 0; i < worldMeshCount && i < MaxWorldMeshes; ++i) {
        RenderObject *mesh = worldMeshes[i];
        if (mesh == nullptr) {
            continue;
        }
        mesh->DrawVisible();
        if (ShadowMode > 0) {
            mesh->DrawMasked(casters);
        }
    }
    // 2.
    for (int i = 0; i < movableObjectCount; ++i) {
        DuplicatorObject *object = movableObjects != nullptr ? movableObjects[i] : nullptr;
        // Only bodies that are knocked and not frozen are drawn here, at their physics placement,
        // and only when they belong to the selected configuration and direction.
        if (object != nullptr && object->knocked && !object->frozen && object->body != nullptr &&
            (object->configMask & (1u << ((config + (reversed ? 16 : 0)) & 31))) != 0) {
            object->DrawBody();
        }
    }
    // 3.
    SetRenderStateCached(RsAlphaBlendEnable, 1);
    // A racing line to show opens this block even when the rubber setting would close it. Depth
    // writes stay off inside, so the lines and marks do not hide what is drawn after them.
    if (knowledge != nullptr || (NoRubber & 6) == 0) {
        SetRenderStateCached(RsZWriteEnable, 0);
        if (knowledge != nullptr && WorldDrawLinks.drawAiKnowledge != nullptr) {
            WorldDrawLinks.drawAiKnowledge(knowledge, first, last);
        }
        DrawPathLines(closedKnowledgePath, 0, 0);
        DrawSkidMarks(first, last);
        SetRenderStateCached(RsZWriteEnable, 1);
    }
    // 4.
    const int used = TheDrawList.used;
    if (used > 0) {
        // Roots and buckets are node indices, negative when empty. The unsorted tree goes first,
        // so the sorted objects blend over it.
        if (TheDrawList.unsortedRoot >= 0) {
            DrawAlphaTree(&TheDrawList.nodes[TheDrawList.unsortedRoot], casters);
        }
        // Buckets run from the highest down, and DrawAlphaTree takes the farther subtree first, so
        // the far-to-near order holds both between and within buckets.
        for (int b = DrawListBucketCount - 1; b >= 0; --b) {
            if (TheDrawList.buckets[b] >= 0) {
                DrawAlphaTree(&TheDrawList.nodes[TheDrawList.buckets[b]], casters);
            }
        }
        // A full list is reported once: the flag stays set over successive full frames and is
        // cleared by a frame that uses some nodes but fewer than the limit. The quiet setting
        // drops the message, yet the flag is still set.
        if (used >= DrawListNodeCount) {
            if (!MaxAlphaWarned && !AlphaWarningsQuiet) {
                WorldPrintMessage("MAX ALPHA OBS", ColourSalmon);
            }
            MaxAlphaWarned = 1;
        } else {
            MaxAlphaWarned = 0;
        }
    }
    // 5.
    SetRenderStateCached(RsZWriteEnable, 0);
    DrawSprites();
    SetRenderStateCached(RsZWriteEnable, 1);
    // 6.
    if (AlphaPassCar != nullptr && WorldDrawLinks.drawCarTransparentPass != nullptr) {
        WorldDrawLinks.drawCarTransparentPass(AlphaPassCar);
    }
    SetRenderStateCached(RsAlphaBlendEnable, 0);
}

void DuplicatorObject::DrawBody()
{
    ObjectHolder *holder = GetHolder();
    // The body is tested here because BodyTransform dereferences it.
    if (holder == nullptr || holder->model == nullptr || body == nullptr) {
        return;
    }
    FixTransform placement;
    BodyTransform(*body, placement);
    // The model draws from the view frame.
    FixTransform inView;
    ViewMatrix.Compose(placement, inView);
    holder->model->Draw(1, inView, 0);
}
