/*
 * Builds level-of-detail meshes for solids stretched between two panels and for placed objects,
 * and copies a finished mesh into a render object's parts. A solid turns its links into strip
 * materials, evaluates its curves row by row with normals, and feeds the rows to the shared strip
 * builder; a placed object takes its mesh from a 3D object or a lathe. Either result lands in
 * dynamicMesh, which StoreLevelMesh reads, so a build has to come before the store. Surfaces and
 * the light scheme come from CurrentWorld. The strip builder and some work arrays are shared
 * between calls, so solids are built one at a time.
 */
#include <cmath>
#include <cstring>
#include <vector>

#include "core/fixed_math.h"
#include "render/material.h"
#include "render/model_build.h"
#include "render/model_node.h"
#include "render/object_file.h"
#include "render/object_mesh_part.h"
#include "render/render_object.h"
#include "render/strip_mesh.h"
#include "render/texture_manager.h"
#include "world/duplicator_object.h"
#include "world/lathe_mesh.h"
#include "world/lathe_object.h"
#include "world/lit_mesh_object.h"
#include "world/object_holder.h"
#include "world/panel_object.h"
#include "world/solid_object.h"
#include "world/track_colours.h"
#include "world/world.h"
#include "world/world_meshes.h"

namespace {

// Turns 16.16 fixed point into float: 98304 becomes 1.5.
constexpr float FixScale = 1.0f / 65536.0f;

// Halves round away from zero; the value must fit in 32 bits.
int32_t Round(float value)
{
    return static_cast<int32_t>(std::lround(value));
}

// Scales a vector to length 65536, which is 1.0 in 16.16. (3, 0, 4) has length 5 and gives {39322,
// 0, 52429}. A vector too short to have a direction gives straight up.
FixVector UnitNormal(float x, float y, float z)
{
    const float length = std::sqrt(x * x + y * y + z * z);
    // Written as a negated test so that a NaN length also takes this branch.
    if (!(length > 1e-9f)) {
        return {0, 0, 65536};
    }
    return {Round(x / length * 65536.0f), Round(y / length * 65536.0f), Round(z / length * 65536.0f)};
}

} // namespace

// The materials point into this set's own names and patterns, and into the world's colour records
// for columns and palettes. A filled set must therefore stay where it is, and the world's colours
// must stay loaded, while the materials are in use. Links past StripMaxSections are dropped.
void StripMaterialSet::Fill(const SolidLink *links, int linkCount)
{
    count = 0;
    if (!links || linkCount <= 0) {
        return;
    }
    const ColourSet *colours = CurrentWorld ? &CurrentWorld->colours : nullptr;
    for (int l = 0; l < linkCount && l < StripMaxSections; ++l) {
        StripMaterial &m = materials[l];
        // The set may be filled again and again, so pointers from the previous fill are cleared
        // before the grey branch can leave them in place.
        m = StripMaterial{};
        std::memset(names[l], 0, sizeof names[l]);
        patterns[l].clear();
        const uint32_t index = links[l].surface;
        // A missing surface still takes its slot, which keeps material l matched to link l.
        if (!colours || index >= static_cast<uint32_t>(colours->count)) {
            m.colour = {200, 200, 200, 0};
            count = l + 1;
            continue;
        }
        const TrackColour &c = colours->records[index];
        std::memcpy(names[l], c.textureName, sizeof c.textureName);
        m.material = c.texture;
        m.textureName = names[l];
        m.textureSize = c.texture && c.texture->texture ? static_cast<int>(c.texture->texture->width) : 0;
        m.uRepeat = c.uRepeat;
        m.vRepeat = c.vRepeat;
        m.uOffset = c.uOffset;
        m.vOffset = c.vOffset;
        m.orientation = static_cast<uint8_t>(c.orientation & 7);
        m.subdivisionCount = c.columnCount;
        // Column ends are passed on only for two or more columns. With 0 or 1 the pointer stays
        // null and the count is forced to 1 below, so later code has at least one column to work
        // with.
        m.subdivisions = c.columnCount > 1 ? reinterpret_cast<const int32_t *>(c.columnEnds) : nullptr;
        if (m.subdivisions == nullptr) {
            m.subdivisionCount = 1;
        }
        m.lengthCount = static_cast<uint8_t>(c.lengthWord & 0xFF);
        m.radial = c.form == 1 ? 1 : 0;
        m.radialAngle = c.mappingAngle;
        m.radialCentre[0] = static_cast<int32_t>(c.mappingCentreX);
        m.radialCentre[1] = static_cast<int32_t>(c.mappingCentreY);
        m.radialExtent[0] = c.scale1;
        m.radialExtent[1] = c.scale2;
        const int quads = m.subdivisionCount;
        // Comparing quads with columnCount rejects a record with 0 columns, whose count was raised
        // to 1 above and whose cells would not match it.
        if (c.cells && c.rowCount > 0 && quads == c.columnCount && c.palette) {
            patterns[l].resize(static_cast<size_t>(c.rowCount) * quads);
            for (size_t i = 0; i < patterns[l].size(); ++i) {
                const uint32_t cell = c.cells[i];
                // 255 marks a cell that names no palette entry: with 4 colours, cell 3 stays 3 and
                // cell 7 becomes 255.
                patterns[l][i] = static_cast<uint8_t>(cell < c.paletteCount ? cell : 255);
            }
            m.patternLength = c.rowCount;
            // Taken after the resize, which may move the vector's storage.
            m.pattern = patterns[l].data();
            m.colourCount = c.paletteCount;
            m.colours = c.palette;
        }
        m.colour = c.lit;
        m.environment = (c.alphaFlags & AlphaSkyTexture) ? 1 : 0;
        m.upNormal = (c.colour.flags & 4) ? 1 : 0;
        count = l + 1;
    }
}

// Picks this object's lighting entry for the world's current light scheme. No world, no table or a
// scheme outside the table gives 0.
float LitMeshObject::GetLightingValue() const
{
    if (!CurrentWorld || !lighting) {
        return 0.0f;
    }
    const int scheme = CurrentWorld->lightSchemeIndex;
    if (scheme < 0 || scheme >= lightingCount) {
        return 0.0f;
    }
    return lighting[scheme].value;
}

// Replaces the render object's parts with a copy of dynamicMesh, one material list at a time, and
// records the mesh number and part handle for the level. With no dynamicMesh the parts are still
// cleared and finished, leaving the mesh empty. A null mesh or a level out of range changes
// nothing.
void LitMeshObject::StoreLevelMesh(RenderObject *mesh, int meshNumber, int level)
{
    if (!mesh || level < 0 || level >= MeshLevelCount) {
        return;
    }
    const int item = mesh->ClearParts();
    levels[level].meshNumber = meshNumber;
    levels[level].partHandle = static_cast<uint32_t>(item < 0 ? 0 : item);
    const ObjectMeshPart *part = dynamicMesh;
    if (part && part->vertices && part->triangles && part->lists) {
        // The lists lie back to back in the shared vertex and triangle arrays, so running totals
        // find where each starts: after a list of 4 vertices the next begins at vertex 4.
        int32_t firstVertex = 0, firstTriangle = 0;
        for (int l = 0; l < part->listCount; ++l) {
            const MaterialDrawList &list = part->lists[l];
            const int32_t vertexTotal = static_cast<int32_t>(list.vertexCount);
            const int32_t triangleTotal = static_cast<int32_t>(list.triangleCount);
            // A list that overruns the arrays ends the copy, because the starts of later lists
            // depend on its counts.
            if (firstVertex + vertexTotal > part->vertexCount || firstTriangle + triangleTotal > part->triangleCount) {
                break;
            }
            RenderPart *target = nullptr;
            mesh->FindPart(list.material, &target);
            if (target) {
                int existingTriangles = 0, existingVertices = 0;
                target->GetCounts(&existingTriangles, &existingVertices);
                // Room is asked for on top of what the part already holds, since parts are looked
                // up by material and may have received geometry before.
                target->Reserve(existingTriangles + triangleTotal, existingVertices + vertexTotal);
                int base = -1;
                for (int32_t i = 0; i < vertexTotal; ++i) {
                    const ObjectMeshVertex &v = part->vertices[firstVertex + i];
                    PartVertex pv{};
                    pv.x = static_cast<float>(v.x) * FixScale;
                    pv.y = static_cast<float>(v.y) * FixScale;
                    pv.z = static_cast<float>(v.z) * FixScale;
                    pv.nx = v.nx;
                    pv.ny = v.ny;
                    pv.nz = v.nz;
                    pv.u = v.u;
                    pv.v = v.v;
                    pv.diffuse = v.litColour;
                    pv.specular = v.ambientColour;
                    const int index = target->AddVertex(pv);
                    // The first index returned places this list inside the part; the triangles
                    // below count from it. It stays -1 for a list with no vertices, which then
                    // adds no triangles.
                    if (i == 0) {
                        base = index;
                    }
                }
                if (base >= 0) {
                    for (int32_t t = 0; t < triangleTotal; ++t) {
                        const ObjectMeshTriangle &tri = part->triangles[firstTriangle + t];
                        // Corners number vertices across the whole mesh, so the list's start is
                        // taken off. With firstVertex 4, corner 6 becomes 2, while corner 3 wraps
                        // to a huge unsigned value and is dropped by the same range test that
                        // catches corners past the end.
                        const uint32_t c0 = tri.corners[0] - static_cast<uint32_t>(firstVertex);
                        const uint32_t c1 = tri.corners[1] - static_cast<uint32_t>(firstVertex);
                        const uint32_t c2 = tri.corners[2] - static_cast<uint32_t>(firstVertex);
                        if (c0 >= static_cast<uint32_t>(vertexTotal) || c1 >= static_cast<uint32_t>(vertexTotal) ||
                            c2 >= static_cast<uint32_t>(vertexTotal)) {
                            continue;
                        }
                        // The same winding as the dynamic mesh draws with.
                        target->AddTriangle(static_cast<uint16_t>(base + c0), static_cast<uint16_t>(base + c2),
                                            static_cast<uint16_t>(base + c1));
                    }
                }
            }
            // Advanced even when no part was found, or the next list would read this one's
            // vertices.
            firstVertex += vertexTotal;
            firstTriangle += triangleTotal;
        }
    }
    mesh->FinishParts();
}

// --- Solids ---

void SolidObject::BuildMesh(int level, int mode)
{
    // Runs ahead of the early returns, so a call with a non-zero mode can still set drawMode
    // although it builds no mesh.
    for (int l = 0; l < linkCount; ++l) {
        const uint32_t surface = links[l].surface;
        if (CurrentWorld && surface < static_cast<uint32_t>(CurrentWorld->colours.count) &&
            (CurrentWorld->colours.records[surface].flags & 1)) {
            drawMode = (flags & SolidUnsortedAlpha) ? 2 : 1;
        }
    }
    if (mode != 0 || !panelA || !panelB || curveCount == 0 || linkCount == 0 || levelCount == 0) {
        return;
    }
    if (level < 0 || level >= levelCount) {
        level = 0;
    }
    const int n = levels[level].segments;
    // n segments make n + 1 rows. Zero has to stop here because n divides both the row parameter
    // and the length factor below.
    if (n == 0) {
        return;
    }
    const LightingRecord *lists = GetLightingLists(level);
    const float lightingValue = lists ? GetLightingValue() : 0.0f;
    FixVector start[MaxSolidCurves], end[MaxSolidCurves];
    for (int c = 0; c < curveCount; c++) {
        // Cleared first so that a vertex lookup that writes nothing leaves a defined point.
        start[c] = {0, 0, 0};
        end[c] = {0, 0, 0};
        panelA->GetVertexWorldPosition(sideA, curves[c].vertexA, start[c]);
        panelB->GetVertexWorldPosition(sideB, curves[c].vertexB, end[c]);
    }
    const int sectionCount = linkCount < StripMaxSections ? linkCount : StripMaxSections;
    // These static arrays keep their contents between calls; the loop below rewrites each entry in
    // use, including a zero length for unmeasured links.
    static StripSection sections[StripMaxSections];
    static float lengths[StripMaxSections];
    static StripMaterialSet materialSet;
    materialSet.Fill(links, sectionCount);
    for (int l = 0; l < sectionCount; ++l) {
        const SolidLink &link = links[l];
        const int a = link.curveA < curveCount ? link.curveA : 0;
        const int b = link.curveB < curveCount ? link.curveB : 0;
        sections[l] = {static_cast<uint16_t>(l), static_cast<uint8_t>(link.measured ? 1 : 0),
                       static_cast<uint8_t>(l), static_cast<uint16_t>(a), static_cast<uint16_t>(b)};
        lengths[l] = 0.0f;
        // A measured link uses the longer of its widths at the two ends: 8 at the start and 10 at
        // the end give 10.
        if (link.measured) {
            const float first = FixDistance3D(start[a], start[b]);
            const float last = FixDistance3D(end[a], end[b]);
            lengths[l] = first > last ? first : last;
        }
    }
    FixVector row[MaxSolidCurves];
    FixVector normals[2 * StripMaxSections];
    const auto rowAt = [&](int i) {
        // The row's place along the solid as a 16.16 fraction: row 1 of 4 gives 16384, a quarter.
        // The shift is done in 64 bits because i << 16 would overflow 32 bits from i = 32768.
        const int32_t t = static_cast<int32_t>((int64_t(i) << 16) / n);
        for (int c = 0; c < curveCount; c++) {
            // The first and last rows copy the panels' vertices instead of evaluating the curve,
            // so rounding cannot open a gap where the solid meets a panel. A degenerate curve
            // keeps its start point in the rows between.
            if (i == 0) {
                row[c] = start[c];
            } else if (i == n) {
                row[c] = end[c];
            } else if (curves[c].flags & CurveDegenerate) {
                row[c] = start[c];
            } else {
                EvaluateCurve(curves[c], t, row[c]);
            }
        }
        ComputeLinkNormals(t, row, normals, sectionCount);
    };
    StripMeshInputs inputs{};
    inputs.sectionCount = sectionCount;
    inputs.sections = sections;
    inputs.profileCount = curveCount;
    inputs.materials = materialSet.materials;
    inputs.materialCount = materialSet.count;
    inputs.referenceLengths = lengths;
    inputs.rowCount = n;
    // Mean length of one segment times the texture scale: a mean length of 655360 (10.0) over 4
    // segments at scale 1 gives 2.5.
    inputs.lengthFactor = static_cast<float>(meanLength) * FixScale / static_cast<float>(n) * textureScale;
    inputs.flags = StripMaterialLists;
    // The cast drops the fraction, so 2.9 becomes class 2.
    inputs.lightClass = static_cast<int>(lightingValue);
    // Row 0 goes in through Generate, and rows 1 to n follow in order through AddRow. Both read
    // the shared row and normals arrays, which rowAt must refill first. If AddRow refuses a row,
    // the mesh is made from what was accepted before it.
    rowAt(0);
    TheStripMeshBuilder.Generate(inputs, row, normals);
    for (int i = 1; i <= n; ++i) {
        rowAt(i);
        if (!TheStripMeshBuilder.AddRow(row, normals)) {
            break;
        }
    }
    ReleaseDynamicMesh();
    dynamicMesh = TheStripMeshBuilder.MakeObjectMeshPart(nullptr);
    // An empty part stands in for a failed build, so dynamicMesh is not null once this point is
    // passed.
    if (!dynamicMesh) {
        dynamicMesh = new ObjectMeshPart;
    }
    dynamicMesh->minDistance = 0;
    dynamicMesh->maxDistance = -1;
}

// Writes two normals per link, at 2 * l for curveA and 2 * l + 1 for curveB. Each is the cross
// product of the link's direction across the row and the curve's direction along the solid at t.
// The along direction comes from the curve's derivative, so no neighbouring row is needed. Smooth
// curves then get one normal shared by the links that meet there.
void SolidObject::ComputeLinkNormals(int32_t t, const FixVector *row, FixVector *normals, int sectionCount) const
{
    const float tf = static_cast<float>(t) * FixScale;
    // Subtracted in 64 bits, since the difference of two 32-bit coordinates can overflow.
    const float dx = static_cast<float>(int64_t(cornerB.x) - cornerA.x) * FixScale;
    const float dy = static_cast<float>(int64_t(cornerB.y) - cornerA.y) * FixScale;
    const float dwx = static_cast<float>(int64_t(widthB.x) - widthA.x) * FixScale;
    const float dwy = static_cast<float>(int64_t(widthB.y) - widthA.y) * FixScale;
    // The width vector at t, blended linearly from widthA to widthB.
    const float wx = static_cast<float>(widthA.x) * FixScale + dwx * tf;
    const float wy = static_cast<float>(widthA.y) * FixScale + dwy * tf;
    // The along tangent of a curve at t: dP/dt + dW/dt u + W u', height h'.
    const auto along = [&](int c, float out[3]) {
        const SolidCurve &curve = curves[c];
        // The cubic k0 t^3 + k1 t^2 + k2 t + k3, with 16.16 coefficients and a float result: {0,
        // 0, 65536, 32768} at t = 0.5 gives 0.5 + 0.5 = 1.0. The slope below is its derivative,
        // also 1.0 for these numbers.
        const auto value = [tf](const int32_t k[4]) {
            return ((static_cast<float>(k[0]) * tf + static_cast<float>(k[1])) * tf + static_cast<float>(k[2])) * tf *
                       FixScale + static_cast<float>(k[3]) * FixScale;
        };
        const auto slope = [tf](const int32_t k[4]) {
            return (3.0f * static_cast<float>(k[0]) * tf * tf + 2.0f * static_cast<float>(k[1]) * tf +
                    static_cast<float>(k[2])) * FixScale;
        };
        const float u = value(curve.lateral);
        const float du = slope(curve.lateral);
        out[0] = dx + dwx * u + wx * du;
        out[1] = dy + dwy * u + wy * du;
        // The two extra factors cancel, so this is the plain height slope in the same units as x
        // and y.
        out[2] = slope(curve.height) * FixScale * 65536.0f;
        // A zero tangent makes the cross product zero, for which UnitNormal returns straight up.
        if (curve.flags & CurveDegenerate) {
            out[0] = out[1] = out[2] = 0.0f;
        }
    };
    float sums[MaxSolidCurves][3] = {};
    for (int l = 0; l < sectionCount; ++l) {
        const int a = links[l].curveA < curveCount ? links[l].curveA : 0;
        const int b = links[l].curveB < curveCount ? links[l].curveB : 0;
        const float across[3] = {static_cast<float>(int64_t(row[b].x) - row[a].x) * FixScale,
                                 static_cast<float>(int64_t(row[b].y) - row[a].y) * FixScale,
                                 static_cast<float>(int64_t(row[b].z) - row[a].z) * FixScale};
        // Both edges share the across vector but use their own tangents, so a twisted link gets a
        // different normal at each side.
        for (int k = 0; k < 2; ++k) {
            const int c = k == 0 ? a : b;
            float tangent[3];
            along(c, tangent);
            const float nx = across[1] * tangent[2] - across[2] * tangent[1];
            const float ny = across[2] * tangent[0] - across[0] * tangent[2];
            const float nz = across[0] * tangent[1] - across[1] * tangent[0];
            FixVector normal = UnitNormal(nx, ny, nz);
            // A level face is made to point up whichever way its curves are ordered: across (-1,
            // 0, 0) with tangent (0, 1, 0) gives z = -1, which is replaced by up. Tilted faces
            // keep the side their curve order gives.
            if (normal.z < 0 && std::fabs(nx) < 1e-9f && std::fabs(ny) < 1e-9f) {
                normal = {0, 0, 65536};
            }
            normals[2 * l + k] = normal;
            // Unit normals are summed, so a wide link weighs no more than a narrow one.
            sums[c][0] += static_cast<float>(normal.x);
            sums[c][1] += static_cast<float>(normal.y);
            sums[c][2] += static_cast<float>(normal.z);
        }
    }
    // A second pass, because a curve's sum is complete only after all links have been added. Links
    // leaning (-0.6, 0, 0.8) and (0.6, 0, 0.8) meet in a normal pointing straight up. A curve
    // number out of range keeps the normal computed above.
    for (int l = 0; l < sectionCount; ++l) {
        for (int k = 0; k < 2; ++k) {
            const int c = k == 0 ? links[l].curveA : links[l].curveB;
            if (c < curveCount && (curves[c].flags & CurveSmooth)) {
                normals[2 * l + k] = UnitNormal(sums[c][0], sums[c][1], sums[c][2]);
            }
        }
    }
}

// --- Placed objects ---

void DuplicatorObject::Build(int level, int mode)
{
    // The holder's kind decides the source of the mesh. A 3D object is built only in mode 0,
    // whereas a lathe is built in any mode, with the mode passed on to its builder.
    ObjectHolder *holder = GetHolder();
    if (!holder || level < 0 || level >= MeshLevelCount) {
        return;
    }
    const LightingRecord *lists = GetLightingLists(level);
    const float lightingValue = lists ? GetLightingValue() : 0.0f;
    FixTransform placement;
    PlacementTransform(holder->scale, placement);
    if (holder->kind == HolderObject3D) {
        Object3D *object = holder->GetObject();
        // Tested before the release below, so a refused call keeps the existing mesh.
        if (mode != 0 || !object) {
            return;
        }
        ReleaseDynamicMesh();
        LoadObjectTextures(object, 1, 0, 0, AllObjectParts);
        auto *mesh = new ObjectMeshPart;
        FixMatrix normalMatrix;
        // Normals get a matrix made from the three angles alone; the holder's scale goes into
        // placement.
        FixRotationZXY(normalMatrix, AngleFromRadians(heading), AngleFromRadians(pitch), AngleFromRadians(roll));
        BuildObjectMaterialLists(object, mesh, placement, normalMatrix, level, 0);
        dynamicMesh = mesh;
        drawMode = 0;
        for (int l = 0; l < mesh->listCount; ++l) {
            // 255 means the mesh has no alpha lists; otherwise lists from firstAlphaList onward
            // are alpha. With a value of 2 and 4 lists, lists 2 and 3 count, but only if they hold
            // triangles.
            if (mesh->firstAlphaList != 255 && l >= mesh->firstAlphaList && mesh->lists[l].triangleCount > 0) {
                drawMode = (holder->flags2 & HolderUnsortedAlpha) ? 2 : 1;
            }
        }
    } else {
        ObjectRecordList *lathe = holder->GetLatheObject();
        if (!lathe) {
            return;
        }
        ReleaseDynamicMesh();
        ObjectMeshPart *mesh = nullptr;
        BuildLatheMesh(*lathe, placement, mode, levels[level], lists, &mesh, lightingValue);
        dynamicMesh = mesh;
        const ColourSet *colours = CurrentWorld ? &CurrentWorld->colours : nullptr;
        for (uint32_t l = 0; colours && l < lathe->linkCount; ++l) {
            const uint32_t surface = lathe->links[l].surface;
            if (surface < static_cast<uint32_t>(colours->count) && (colours->records[surface].flags & 1)) {
                drawMode = 1;
            }
        }
        // The distance range below is set only in mode 0.
        if (mode != 0) {
            return;
        }
    }
    if (dynamicMesh) {
        // Neighbouring levels overlap by about 5 percent each way, so there is no distance between
        // them at which neither applies. With maxima 100 and 200, level 0 covers 0 to 105 and
        // level 1 covers 95 to 210.
        const int32_t previous = level > 0 ? levels[level - 1].maxDistance : 0;
        dynamicMesh->minDistance = static_cast<uint32_t>(Round(static_cast<float>(previous) * 0.95f));
        dynamicMesh->maxDistance = Round(static_cast<float>(levels[level].maxDistance) * 1.05f);
    }
}
