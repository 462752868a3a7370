// The draws of the placed scenery that is not merged into the combined
// meshes: panels, trees, wind rotors and flags. Panels, trees and flags are
// built in view space (metres) with the device's view matrix reset to the
// identity and restored afterwards.

#include <cmath>
#include <cstring>

#include "core/colour.h"
#include "core/fixed_math.h"
#include "render/geometry_batch.h"
#include "render/lit_colours.h"
#include "render/model_build.h"
#include "render/model_node.h"
#include "render/render_object.h"
#include "render/standard_textures.h"
#include "render/view.h"
#include "world/flag_object.h"
#include "world/object_holder.h"
#include "world/panel_object.h"
#include "world/scenery_maths.h"
#include "world/sphere_grid.h"
#include "world/track_colours.h"
#include "world/tree_object.h"
#include "world/wind_rotor_object.h"
#include "world/world.h"
#include "world/world_draw.h"

namespace {

constexpr float FixOne = 65536.0f;

// World point (16.16) minus the eye, turned into view space (16.16).
FixVector ToView(int32_t x, int32_t y, int32_t z)
{
    const FixVector &eye = CurrentView->eye;
    const FixVector relative = {WrapSub(x, eye.x), WrapSub(y, eye.y), WrapSub(z, eye.z)};
    FixVector out;
    TransformFixVector(ViewMatrix.matrix, relative, out);
    return out;
}

// The view classification of a sphere around a world point.
int Classify(int32_t x, int32_t y, int32_t z, int32_t radius)
{
    return ClassifySphereInView(ToView(x, y, z), radius);
}

// Saves the device's view matrix and makes it the identity: the vertices
// that follow are in view space. The restore puts the saved one back on
// every path out.
class ViewSpaceDraw {
public:
    ViewSpaceDraw()
    {
        // The copy must come before the reset, or the matrix to put back would already be lost.
        std::memcpy(saved_, GetTransformState().view, sizeof saved_);
        ResetViewMatrix();
    }
    ~ViewSpaceDraw() { SetViewMatrix(saved_); }
    // A copy would have a destructor of its own and restore the matrix a second time, possibly in
    // the middle of a later draw.
    ViewSpaceDraw(const ViewSpaceDraw &) = delete;
    ViewSpaceDraw &operator=(const ViewSpaceDraw &) = delete;

private:
    float saved_[16];
};

float Metres(int32_t fix)
{
    return static_cast<float>(fix) * FixToFloat;
}

// A view-space position in metres.
struct ViewPoint {
    float x, y, z;
};

ViewPoint PointOf(const FixVector &v)
{
    return {Metres(v.x), Metres(v.y), Metres(v.z)};
}

uint16_t AddPoint(const ViewPoint &p, float u, float v, uint32_t colour)
{
    return AddWorldVertex(p.x, p.y, p.z, u, v, colour);
}

// A triangle wound to face the eye: the render core keeps triangles that
// run clockwise on the screen, so one that would run the other way is
// turned round.
void AddFacingTriangle(uint16_t a, uint16_t b, uint16_t c, const ViewPoint &pa, const ViewPoint &pb,
                       const ViewPoint &pc)
{
    const float e1[3] = {pb.x - pa.x, pb.y - pa.y, pb.z - pa.z};
    const float e2[3] = {pc.x - pa.x, pc.y - pa.y, pc.z - pa.z};
    const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    // The eye is the origin of view space, so pa is also the vector from the eye to the triangle,
    // and the sign of its product with the normal tells which side is seen. For (0,0,5), (0,1,5),
    // (1,0,5) the normal is (0,0,-1) and the product -5, so the order stays. An edge-on triangle
    // gives 0 and keeps its order too.
    const float facing = n[0] * pa.x + n[1] * pa.y + n[2] * pa.z;
    if (facing <= 0.0f) {
        AddWorldTriangle(a, b, c);
    } else {
        AddWorldTriangle(c, b, a);
    }
}

// Null without a world or colour table, or when the surface number lies past the table's end.
// Callers must test for it before they read a colour or texture.
const TrackColour *SurfaceRecord(uint16_t surface)
{
    const World *world = CurrentWorld;
    if (world == nullptr || world->colours.records == nullptr || surface >= world->colours.count) {
        return nullptr;
    }
    return &world->colours.records[surface];
}

// The length is a plain factor on a 16.16 direction, so the result stays in 16.16: a component of
// 65536 with length 0.5 gives 32768, half a metre.
FixVector Offset(const FixVector &direction, float length)
{
    return {RoundToFix(static_cast<float>(direction.x) * length), RoundToFix(static_cast<float>(direction.y) * length),
            RoundToFix(static_cast<float>(direction.z) * length)};
}

FixVector Sum(const FixVector &a, const FixVector &b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

FixVector Difference(const FixVector &a, const FixVector &b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

FixVector Negated(const FixVector &a)
{
    return {-a.x, -a.y, -a.z};
}

}  // namespace

// --- Panels ---------------------------------------------------------------------------------------

void PanelObject::Draw()
{
    if (faceCount == 0 || faces == nullptr || vertices == nullptr) {
        return;
    }
    const TrackColour *surfaceColour = SurfaceRecord(surface);
    if (surfaceColour == nullptr) {
        return;
    }
    // 1.
    if (Classify(centreX, centreY, centreZ, radius) == ViewOutside) {
        return;
    }
    // 2. The side seen.
    const FixVector &eye = CurrentView->eye;
    const float rx = static_cast<float>(WrapSub(centreX, eye.x));
    const float ry = static_cast<float>(WrapSub(centreY, eye.y));
    const float c = std::cos(heading);
    const float s = std::sin(heading);
    // The front normal is (s, -c), and the expression is minus its product with the line from eye
    // to centre, so it is positive when the front looks back at the eye. With heading 0 and the
    // centre ahead along +y, ry * c is positive and the front is seen. Only the sign counts, so
    // the 16.16 scale needs no conversion.
    const uint8_t side = ry * c - rx * s >= 0.0f ? PanelFrontFaces : PanelBackFaces;
    if ((flags & side) == 0) {
        return;
    }
    // 3. The vertices in view space.
    const FixVector foot = ToView(positionX, positionY, 0);
    const int32_t cosFix = RoundToFix(c * FixOne);
    const int32_t sinFix = RoundToFix(s * FixOne);
    // 4. The colour, shaded by the side's normal.
    const FixVector normal = side == PanelBackFaces ? FixVector{-sinFix, cosFix, 0} : FixVector{sinFix, -cosFix, 0};
    // This normal stays in world axes, unlike the flag normals below, which are turned into view
    // space before ShadeColour gets them.
    const uint32_t colour = ShadeColourUpward(normal, surfaceColour->lit);
    const bool textured = (flags & PanelTextured) != 0;
    Material *material = textured ? surfaceColour->texture : StandardMaterials.plainDefault;
    // 5.
    ViewSpaceDraw viewSpace;
    BeginWorldBatch(material, vertexCount, faceCount);
    uint16_t index[256];
    for (int i = 0; i < vertexCount; ++i) {
        const PanelVertex &vertex = vertices[i];
        // The product of two 16.16 numbers needs 64 bits before the shift brings it back: a
        // lateral of 131072 (2 m) with a cosine of 32768 gives 65536 (1 m). The height goes in
        // unchanged because the foot was taken at world height 0, so it counts from there and not
        // from the ground.
        const FixVector local = {static_cast<int32_t>((int64_t(vertex.lateral) * cosFix) >> 16),
                                 static_cast<int32_t>((int64_t(vertex.lateral) * sinFix) >> 16), vertex.height};
        FixVector turned;
        // Only the offset from the foot is turned here. The eye was already subtracted in the
        // foot, so adding the foot afterwards brings it in exactly once.
        TransformFixVector(ViewMatrix.matrix, local, turned);
        const float u = textured ? static_cast<float>(vertex.u) / 65535.0f : 0.0f;
        const float v = textured ? static_cast<float>(vertex.v) / 65535.0f : 0.0f;
        index[i] = AddWorldVertex(Metres(turned.x + foot.x), Metres(turned.y + foot.y), Metres(turned.z + foot.z), u,
                                  v, colour);
    }
    for (int f = 0; f < faceCount; ++f) {
        const PanelFace &face = faces[f];
        // A face needs the bit of the side being seen. A corner number at or past vertexCount
        // would pick an index that was never filled in, so such a face is dropped.
        if ((face.flags & side) == 0 || face.vertex[0] >= vertexCount || face.vertex[1] >= vertexCount ||
            face.vertex[2] >= vertexCount) {
            continue;
        }
        // The corners go in the reverse of their stored order. Nothing here turns a triangle to
        // face the eye as AddFacingTriangle does, so the stored winding decides whether it shows.
        AddWorldTriangle(index[face.vertex[2]], index[face.vertex[1]], index[face.vertex[0]]);
    }
    // The flush has to happen while viewSpace is still in scope: these vertices are in view space
    // and would be drawn in the wrong place once the world's view matrix is back.
    FlushWorldBatch();
}

// --- Trees ----------------------------------------------------------------------------------------

void TreeObject::Draw()
{
    // 1.
    if (NoTreesCopy != 0 || leafCount == 0 || leafCount > MaxTreeLeaves || (leafCount & (leafCount - 1)) != 0) {
        return;
    }
    if (Classify(centreX, centreY, centreZ, radius) == ViewOutside) {
        return;
    }
    // The trunk, branches and leaf cards all read the view-space grid, so it must match this
    // frame's view before the nodes are generated.
    if (!SphereGridTransformedThisFrame) {
        TransformSphereGrid();
    }
    // 2. The nodes along the view-space grid.
    const FixVector base = ToView(positionX, positionY, RoundToFix(baseHeight * FixOne));
    // These arrays are static and overwritten by the next tree, so their contents mean nothing
    // outside one call, and two trees must not be drawn at the same time.
    static TreeNode nodes[MaxTreeNodes];
    const int count = GenerateNodes(base, SphereGridViewPoints, nodes);
    static uint16_t left[MaxTreeNodes];
    static uint16_t right[MaxTreeNodes];
    static ViewPoint leftPoint[MaxTreeNodes];
    static ViewPoint rightPoint[MaxTreeNodes];

    ViewSpaceDraw viewSpace;
    // Two vertices per node plus two at the trunk's foot cover the worst case; leaf nodes use only
    // one vertex and one triangle.
    BeginWorldBatch(StandardMaterials.plainDefault, static_cast<uint32_t>(2 * count + 2),
                    static_cast<uint32_t>(2 * count));
    // 3. The trunk.
    const int firstLeaf = static_cast<int>(leafCount) - 1;
    {
        const FixVector &v = SphereGridViewPoints[0];
        const SphereGridViewEntry &entry = SphereGridView[0];
        // Swapping x and y with one sign changed gives a vector at right angles to v, so the strip
        // widens sideways from the growing direction. It is not normalised: the more v points
        // along the third axis, the narrower the strip.
        const FixVector across = Offset({v.y, -v.x, 0}, trunkRadius);
        // The two edges are shaded with opposite normals, so the colour runs across the flat strip
        // as it would round a stem.
        const uint32_t shadeLeft = ShadeColour(entry.side, trunkColour);
        const uint32_t shadeRight = ShadeColour(Negated(entry.side), trunkColour);
        const ViewPoint bl = PointOf(Difference(base, across));
        const ViewPoint br = PointOf(Sum(base, across));
        leftPoint[0] = PointOf(Difference(nodes[0].position, across));
        rightPoint[0] = PointOf(Sum(nodes[0].position, across));
        const uint16_t a = AddPoint(bl, 0, 0, shadeLeft);
        const uint16_t b = AddPoint(br, 0, 0, shadeRight);
        left[0] = AddPoint(leftPoint[0], 0, 0, shadeLeft);
        right[0] = AddPoint(rightPoint[0], 0, 0, shadeRight);
        AddFacingTriangle(a, left[0], right[0], bl, leftPoint[0], rightPoint[0]);
        AddFacingTriangle(right[0], b, a, rightPoint[0], br, bl);
    }
    // 4. The branches, level by level.
    float halfWidth = trunkRadius * 0.7071f;
    // The nodes form a binary tree in array order: levels start at 1, 3, 7 with sizes 2, 4, 8, and
    // the parent of i is (i - 1) / 2, so nodes 3 and 4 hang on node 1. Parents come before their
    // children, which is why the parent's edge vertices are always ready.
    for (int levelSize = 2, start = 1; start < count; start += levelSize, levelSize *= 2) {
        for (int i = start; i < start + levelSize && i < count; ++i) {
            const int parent = (i - 1) / 2;
            const int grid = nodes[i].ring * SphereGridColumns + nodes[i].column;
            const FixVector &v = SphereGridViewPoints[grid];
            const SphereGridViewEntry &entry = SphereGridView[grid];
            // The leaf count is a power of two, so the last level starts at leafCount - 1: with 8
            // leaves, nodes 0 to 6 branch and 7 to 14 end. An end node closes in a single tip and
            // leaves its left and right entries unset, which is harmless because it has no
            // children.
            if (i >= firstLeaf) {
                const ViewPoint tip = PointOf(nodes[i].position);
                const uint16_t t = AddPoint(tip, 0, 0, ShadeColour(entry.tip, trunkColour));
                AddFacingTriangle(left[parent], right[parent], t, leftPoint[parent], rightPoint[parent], tip);
                continue;
            }
            const FixVector across = Offset({v.y, -v.x, 0}, halfWidth);
            leftPoint[i] = PointOf(Difference(nodes[i].position, across));
            rightPoint[i] = PointOf(Sum(nodes[i].position, across));
            left[i] = AddPoint(leftPoint[i], 0, 0, ShadeColour(entry.side, trunkColour));
            right[i] = AddPoint(rightPoint[i], 0, 0, ShadeColour(Negated(entry.side), trunkColour));
            AddFacingTriangle(left[parent], left[i], right[i], leftPoint[parent], leftPoint[i], rightPoint[i]);
            AddFacingTriangle(right[i], right[parent], left[parent], rightPoint[i], rightPoint[parent],
                              leftPoint[parent]);
        }
        // Two children at 0.7071 of the width have together the cross-section of their parent.
        // From a trunk radius of 0.4 the levels get about 0.283, then 0.2.
        halfWidth *= 0.7071f;
    }
    FlushWorldBatch();

    // 5. The leaf cards.
    if (leafSize <= 0.01f || leafHeight <= 0.01f || leafTexture > 3 || firstLeaf >= count) {
        // The trunk and branches are already drawn by now, so leaving here gives a bare tree
        // rather than none.
        return;
    }
    const float s = leafSize;          // metres along the card entry
    const float t = leafHeight / 2.0f; // metres across, each way
    // Each leaf node has two crossed cards of four vertices and two triangles: 16 leaf nodes make
    // 128 vertices and 64 triangles. The cards need a batch of their own because their material
    // differs from the trunk's.
    BeginWorldBatch(StandardMaterials.leaves[leafTexture], static_cast<uint32_t>(8 * (count - firstLeaf)),
                    static_cast<uint32_t>(4 * (count - firstLeaf)));
    const int cardRing = static_cast<int>(leafRing < 15 ? leafRing : 15);
    for (int i = firstLeaf; i < count; ++i) {
        // With the flag set, all cards of the tree take their direction from one ring of the grid
        // while each keeps its own column, so they tilt alike but still spread round the tree.
        const int ring = (flags & TreeLeafRing) ? cardRing : nodes[i].ring;
        const int grid = ring * SphereGridColumns + nodes[i].column;
        const FixVector &v = SphereGridViewPoints[grid];
        const SphereGridViewEntry &entry = SphereGridView[grid];
        const FixVector &node = nodes[i].position;
        const FixVector outer = Sum(node, Offset(v, s));
        for (int card = 0; card < 2; ++card) {
            const FixVector &across = entry.diagonal[card];
            FixVector shade = entry.diagonal[1 - card];
            const int64_t towards = int64_t(node.x) * across.x + int64_t(node.y) * across.y + int64_t(node.z) * across.z;
            if (towards >= 0) {
                shade = Negated(shade);
            }
            const uint32_t colour = ShadeColour(shade, leafColour);
            const FixVector half = Offset(across, t);
            const ViewPoint p0 = PointOf(Difference(node, half));
            const ViewPoint p1 = PointOf(Sum(node, half));
            const ViewPoint p2 = PointOf(Difference(outer, half));
            const ViewPoint p3 = PointOf(Sum(outer, half));
            const uint16_t a = AddPoint(p0, 0, 0, colour);
            const uint16_t b = AddPoint(p1, 1, 0, colour);
            const uint16_t c = AddPoint(p2, 0, 1, colour);
            const uint16_t d = AddPoint(p3, 1, 1, colour);
            // Both triangles lie in the card's plane and are turned to the eye there, so a card
            // shows from either side without a second set of faces.
            AddFacingTriangle(a, b, d, p0, p1, p3);
            AddFacingTriangle(d, c, a, p3, p2, p0);
        }
    }
    FlushWorldBatch();
}

// --- Wind rotors ----------------------------------------------------------------------------------

void WindRotorObject::Draw()
{
    World *world = CurrentWorld;
    if (duplicator == NoRotorDuplicator || world == nullptr || world->duplicators == nullptr ||
        duplicator >= static_cast<uint32_t>(world->duplicatorCount)) {
        return;
    }
    // 1.
    const FixVector &at = transform.position;
    if (Classify(at.x, at.y, at.z, radius) == ViewOutside) {
        return;
    }
    // 2.
    if (model == nullptr) {
        // The model is built the first time the rotor comes into view and kept for later draws.
        // The object is looked up before the node is created, so a missing object leaves model
        // null and the next draw tries again.
        Object3D *object = world->duplicators[duplicator].GetObject();
        if (object == nullptr) {
            return;
        }
        model = CreateModelNode();
        if (model == nullptr) {
            return;
        }
        LoadObjectTextures(object, 0, 0, 0, AllObjectParts);
        BuildModelFromObject(object, model, 0, BuildChildren, 0, 65536, 65536, AllObjectParts);
    }
    // 3.
    FaceWind(world->wind.baseDirection);
    // 4.
    if (model->childCount > 0 && model->children != nullptr && model->children[0] != nullptr) {
        // Only the first child turns; the rest of the model stands still, and a model without
        // children is drawn without any spin. Without a race clock the tick stays 0.
        const uint32_t tick = WorldDrawLinks.raceTick != nullptr ? WorldDrawLinks.raceTick() : 0;
        AdvanceRotor(tick, world->wind.baseSpeed);
        FixRotationY(model->children[0]->rotation, rotorAngle);
    }
    // 5.
    FixTransform inView;
    // This comes after FaceWind so that the composed matrix carries the heading of this frame. The
    // transform already leads into view space and is handed to the model, so the device's matrix
    // is not swapped here.
    ViewMatrix.Compose(transform, inView);
    model->Draw(1, inView, 0);
}

// --- Flags ----------------------------------------------------------------------------------------

void FlagObject::SheetCoordinates(const uint8_t rectangle[4], int orientation, uint32_t flagBits, int row,
                                  int column, bool back, float &u, float &v)
{
    const float su = rectangle[0], sv = rectangle[1], ou = rectangle[2], ov = rectangle[3];
    // Offsets and sizes count in 64ths of the texture. Column 4 reaches the full width, since 4 /
    // 256 is 1 / 64: a width of 32 at offset 16 runs from 0.25 to 0.75. A cloth with another
    // number of columns would need another divisor.
    float plainU = ou / 64.0f + static_cast<float>(column) * su / 256.0f;
    // Seen from behind, the columns run the other way, so u is counted down from the far edge and
    // the picture reads the right way round. With bit 0 set the back keeps the front's coordinates
    // and shows the picture mirrored.
    if (back && (flagBits & 1u) == 0) {
        plainU = su / 64.0f + ou / 64.0f - static_cast<float>(column) * su / 256.0f;
    }
    // Row 3 reaches the full height, as 3 / 192 is 1 / 64. With height 32 and offset 0, v runs
    // from 0.5 at the top row to 1 at row 3.
    const float plainV = (64.0f - ov) / 64.0f - sv / 64.0f + static_cast<float>(row) * sv / 192.0f;
    OrientTexture(orientation, plainU, plainV, u, v);
}

void FlagObject::Draw()
{
    // 1.
    if (StillFlagsAndTrees) {
        return;
    }
    // 2.
    if (Classify(centreX, centreY, centreZ, radius) == ViewOutside) {
        // Leaving here also skips the cloth step, so a flag out of view stands still and its next
        // step may get a tick much later than the last.
        return;
    }
    // 3.-5.
    World *world = CurrentWorld;
    static const float NoWind[3] = {0.0f, 0.0f, 0.0f};
    const float *wind = world != nullptr ? world->wind.velocity : NoWind;
    const float gravity = world != nullptr ? world->gravity : FlagDefaultGravity;
    const uint32_t tick = WorldDrawLinks.raceTick != nullptr ? WorldDrawLinks.raceTick() : 0;
    // The cloth is stepped before the surface is checked, so it keeps moving even if there is no
    // colour record to draw it with.
    StepCloth(tick, wind, gravity);

    // 6.
    const TrackColour *surfaceColour = SurfaceRecord(surface);
    if (surfaceColour == nullptr) {
        return;
    }
    const uint8_t rectangle[4] = {surfaceColour->uRepeat, surfaceColour->vRepeat, surfaceColour->uOffset,
                                  surfaceColour->vOffset};
    ViewSpaceDraw viewSpace;
    BeginWorldBatch(surfaceColour->texture, 2 * FlagRows * FlagColumns, 4 * FlagCellRows * FlagCellColumns);
    // Every cloth point is added twice, because the two sides differ in normal and may differ in
    // u, and a vertex can carry only one of each.
    uint16_t front[FlagRows * FlagColumns];
    uint16_t rear[FlagRows * FlagColumns];
    for (int r = 0; r < FlagRows; ++r) {
        for (int c = 0; c < FlagColumns; ++c) {
            const FlagPoint &point = Point(r, c);
            const FixVector at = ToView(point.position[0], point.position[1], point.position[2]);
            float n[3] = {point.normal[0], point.normal[1], point.normal[2]};
            const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            // This unit vector stands in when the point's normal has almost no length, where
            // dividing by it would give huge or undefined values.
            FixVector normal = {0, -65536, 0};
            if (length > 1e-6f) {
                normal = {RoundToFix(n[0] / length * FixOne), RoundToFix(n[1] / length * FixOne),
                          RoundToFix(n[2] / length * FixOne)};
            }
            FixVector turned;
            // The normal is a direction, so it is only turned; the position above went through
            // ToView, which subtracts the eye as well.
            TransformFixVector(ViewMatrix.matrix, normal, turned);
            float u = 0.0f, v = 0.0f;
            SheetCoordinates(rectangle, surfaceColour->orientation, flags, r, c, false, u, v);
            front[r * FlagColumns + c] =
                AddWorldVertex(Metres(at.x), Metres(at.y), Metres(at.z), u, v, ShadeColour(turned, surfaceColour->lit));
            SheetCoordinates(rectangle, surfaceColour->orientation, flags, r, c, true, u, v);
            rear[r * FlagColumns + c] = AddWorldVertex(Metres(at.x), Metres(at.y), Metres(at.z), u, v,
                                                       ShadeColour(Negated(turned), surfaceColour->lit));
        }
    }
    // Seen from the side the sheet's normal points to, a cell runs from the
    // pole (left) outwards and from the top down: the front quad is
    // clockwise from there, the back quad the other way round.
    for (int r = 0; r + 1 < FlagRows; ++r) {
        for (int c = 0; c + 1 < FlagColumns; ++c) {
            const int tl = r * FlagColumns + c, tr = tl + 1, bl = tl + FlagColumns, br = bl + 1;
            // The two quads share the same four places but wind in opposite ways, so from either
            // side the render core keeps one and drops the other.
            AddWorldQuad(front[tl], front[tr], front[br], front[bl]);
            AddWorldQuad(rear[tl], rear[bl], rear[br], rear[tr]);
        }
    }
    FlushWorldBatch();
}
