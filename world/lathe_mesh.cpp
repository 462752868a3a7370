/*
 * Sweeps a lathe profile round its axis and feeds the strip mesh builder one row of points and
 * link normals per angle. The sections and materials come from the links, the first ring goes in
 * with Generate, and AddRow adds the others until the sweep closes. The finished rows stay in the
 * shared builder, from which BuildLatheMesh makes a mesh part and BuildLatheModel fills a model
 * node, so each must collect its result before the builder is used again.
 */
#include "world/lathe_mesh.h"

#include <cmath>

#include "render/model_node.h"
#include "render/object_mesh_part.h"
#include "render/strip_mesh.h"
#include "world/lathe_object.h"
#include "world/lit_mesh_object.h"
#include "world/object_holder.h"
#include "world/solid_object.h"
#include "world/world_meshes.h"

namespace {

constexpr float TwoPi = 6.28318530717958647692f;

int32_t Round(float value)
{
    return static_cast<int32_t>(std::lround(value));
}

// One ring of the profile at the angle (sine s, cosine c), placed.
void RingPoints(const ObjectRecordList &lathe, const FixTransform &placement, float s, float c, FixVector *ring,
                float *largestRadius)
{
    const uint32_t count = lathe.count < MaxLathePoints ? lathe.count : MaxLathePoints;
    for (uint32_t i = 0; i < count; ++i) {
        const float r = lathe.pairs[i].a;
        const float h = lathe.pairs[i].b;
        if (largestRadius && std::fabs(r) > *largestRadius) {
            *largestRadius = std::fabs(r);
        }
        // At s = 0, c = 1 a point of radius 2 and height 1 becomes (0, 131072, 65536), that is 2 m
        // along y; growing angles turn it towards negative x.
        const FixVector local = {Round(-s * r * 65536.0f), Round(c * r * 65536.0f), Round(h * 65536.0f)};
        placement.Apply(local, ring[i]);
    }
}

struct LatheSections {
    int count = 0;
    StripSection sections[StripMaxSections];
};

// Section n stands for link n, whose normals are entries 2n and 2n + 1. Links past
// StripMaxSections are dropped, here and in ComputeLatheLinkNormals alike, so the two stay in
// step.
void MakeSections(const ObjectRecordList &lathe, LatheSections &out)
{
    out.count = 0;
    for (uint32_t l = 0; l < lathe.linkCount && out.count < StripMaxSections; ++l) {
        const SolidLink &link = lathe.links[l];
        out.sections[out.count] = {static_cast<uint16_t>(out.count), static_cast<uint8_t>(link.measured ? 1 : 0),
                                   static_cast<uint8_t>(out.count), link.curveA, link.curveB};
        ++out.count;
    }
}

// The rings of one level through the builder; returns the rows given.
int GenerateRings(const ObjectRecordList &lathe, const FixTransform &placement, int segments, int second,
                  float lightingValue, uint32_t flags, StripMaterialSet &materials)
{
    // These static buffers are overwritten by each call, so two builds must not overlap.
    static FixVector ring[MaxLathePoints];
    static FixVector normals[2 * StripMaxSections];
    static LatheSections sections;
    MakeSections(lathe, sections);
    materials.Fill(lathe.links, sections.count);
    float largest = 0.0f;
    RingPoints(lathe, placement, 0.0f, 1.0f, ring, &largest);
    ComputeLatheLinkNormals(lathe, normals, placement, 0.0f, 1.0f);
    // A segment count of 0 or less becomes 1, which also keeps the divisions by n below valid.
    const int n = segments > 0 ? segments : 1;
    StripMeshInputs inputs{};
    inputs.sectionCount = sections.count;
    inputs.sections = sections.sections;
    inputs.profileCount = static_cast<int>(lathe.count < MaxLathePoints ? lathe.count : MaxLathePoints);
    inputs.materials = materials.materials;
    inputs.materialCount = materials.count;
    inputs.rowCount = n;
    // A largest radius of 2 m over 8 segments gives 0.25. The radius is measured before placement,
    // so a scale in the placement does not change it.
    inputs.lengthFactor = largest / static_cast<float>(n);
    inputs.flags = flags;
    inputs.lightClass = static_cast<int>(lightingValue);
    (void)second;
    TheStripMeshBuilder.Generate(inputs, ring, normals);
    int rows = 1;
    const float step = TwoPi / static_cast<float>(n);
    float angle = 0.0f;
    for (int i = 1; i <= n; ++i) {
        angle += step;
        if (i == n) {
            // The last ring closes onto the first.
            ComputeLatheLinkNormals(lathe, normals, placement, 0.0f, 1.0f);
            // The normals are worked out at exactly angle 0 again, so the seam does not show the
            // rounding built up in the summed angle. A refused row ends the sweep uncounted, and
            // the result is then less than n + 1.
            if (!TheStripMeshBuilder.AddRow(nullptr, normals)) {
                break;
            }
        } else {
            const float s = std::sin(angle), c = std::cos(angle);
            RingPoints(lathe, placement, s, c, ring, nullptr);
            ComputeLatheLinkNormals(lathe, normals, placement, s, c);
            if (!TheStripMeshBuilder.AddRow(ring, normals)) {
                break;
            }
        }
        ++rows;
    }
    return rows;
}

} // namespace

void ComputeLatheLinkNormals(const ObjectRecordList &lathe, FixVector *normals, const FixTransform &placement,
                             float s, float c)
{
    int out = 0;
    for (uint32_t l = 0; l < lathe.linkCount && out < StripMaxSections; ++l, ++out) {
        const SolidLink &link = lathe.links[l];
        // A link that names a point outside the profile keeps this upward normal.
        FixVector normal = {0, 0, 65536};
        if (link.curveA < lathe.count && link.curveB < lathe.count) {
            const float ra = lathe.pairs[link.curveA].a, ha = lathe.pairs[link.curveA].b;
            const float rb = lathe.pairs[link.curveB].a, hb = lathe.pairs[link.curveB].b;
            // The normal is the link's profile direction turned by a right angle. A wall from
            // (radius 2, height 1) to (2, 0) at s = 0, c = 1 gives (0, 65536, 0), pointing
            // outwards; swapping curveA and curveB would turn it inwards.
            const FixVector local = {Round(-(ha - hb) * 65536.0f * s), Round((ha - hb) * 65536.0f * c),
                                     Round((rb - ra) * 65536.0f)};
            FixVector turned;
            TransformFixVector(placement.matrix, local, turned);
            NormaliseFixVectorOrUp(turned, normal);
        }
        normals[2 * out] = normal;
        normals[2 * out + 1] = normal;
    }
}

int BuildLatheMesh(const ObjectRecordList &lathe, const FixTransform &placement, int mode, const MeshSlot &level,
                   const LightingRecord *lists, ObjectMeshPart **meshOut, float lightingValue)
{
    static StripMaterialSet materials;
    const int rows = GenerateRings(lathe, placement, level.segments, level.second, lists ? lightingValue : 0.0f,
                                   StripMaterialLists, materials);
    // In other modes the rows are still generated and counted, but *meshOut is left alone.
    if (mode == 0 && meshOut) {
        // When the builder makes no part, an empty one takes its place, so *meshOut is not null in
        // mode 0.
        ObjectMeshPart *mesh = TheStripMeshBuilder.MakeObjectMeshPart(nullptr);
        *meshOut = mesh ? mesh : new ObjectMeshPart;
    }
    return rows;
}

void BuildLatheModel(const ObjectRecordList &lathe, ModelNode *model, const MeshSlot &level, float scale)
{
    if (!model) {
        return;
    }
    FixMatrix matrix;
    SetFixMatrixScale(matrix, Round(scale * 65536.0f));
    FixTransform placement;
    placement.Set(matrix, {0, 0, 0});
    static StripMaterialSet materials;
    GenerateRings(lathe, placement, level.segments, level.second, 0.0f, StripMaterialLists, materials);
    TheStripMeshBuilder.MakeModelNode(model);
}
