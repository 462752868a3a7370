/*
 * Builds a loaded world's drawable data in short slices: light scheme, combined meshes per detail
 * level, single meshes for what remains, then a preload of the textures. WorldGraphicsLoad is the
 * state machine, driven by graphicsState, and returns to its caller between slices, so its
 * progress lives in the World: stepIndex for plain loops, meshBuildCursor, noDuplicators and
 * detailPassDone for the mesh pass. StartGraphicsLoad enters at state 1 and RestartWorldGraphics
 * at state 5. An object's level either points into a combined mesh by number or holds
 * NoCombinedMesh, so releasing meshes must also reset those numbers.
 */
#include <cstdio>
#include <cstring>

#include "core/card_config.h"
#include "core/colour.h"
#include "core/debug_log.h"
#include "core/shell_globals.h"
#include "core/translation_table.h"
#include "render/geometry_batch.h"
#include "render/material.h"
#include "render/model_node.h"
#include "render/object_file.h"
#include "render/object_mesh_part.h"
#include "render/render_link.h"
#include "render/render_object.h"
#include "render/view.h"
#include "world/duplicator_object.h"
#include "world/lit_mesh_object.h"
#include "world/object_holder.h"
#include "world/tree_object.h"
#include "world/wind_rotor_object.h"
#include "world/sky_textures.h"
#include "world/world.h"
#include "world/world_loader.h"
#include "world/world_messages.h"

// Written by RecomputeLightingBase from the current view's sky. The ranges are what must be added
// to the base to reach the full sky light, and can be negative.
uint8_t LightingBaseColour[3] = {};
int32_t LightingRanges[3] = {};

namespace {

// Layout objects are counted in objectCount but sit outside the range the mesh loops here walk.
// The result is held at 0 or above, so it can bound a loop directly.
int OwnObjectCount(const World *world)
{
    const int count = world->objectCount - world->layoutObjectCount;
    return count > 0 ? count : 0;
}

// Null for an empty slot, an object without a lit mesh and one of radius 0. The HasLitMesh test is
// what makes the downcast valid, so it has to come first.
LitMeshObject *DrawnLitObject(World *world, int index)
{
    WorldObject *object = world->objects[index];
    if (!object || !object->HasLitMesh() || object->radius == 0) {
        return nullptr;
    }
    return static_cast<LitMeshObject *>(object);
}

// Folds ASCII letters only. The loop stops at the end of the shorter name, so the last comparison
// is equal only when both ended together: "leaf" and "LEAF1" differ there.
bool SameNameNoCase(const char *a, const char *b)
{
    for (; *a && *b; ++a, ++b) {
        char x = *a, y = *b;
        x = (x >= 'a' && x <= 'z') ? static_cast<char>(x - 32) : x;
        y = (y >= 'a' && y <= 'z') ? static_cast<char>(y - 32) : y;
        if (x != y) {
            return false;
        }
    }
    return *a == *b;
}

// Leaves the combined-mesh states for state 4. stepIndex goes back to 0 because state 4 walks the
// objects with it from the start.
void Preloading(World *world)
{
    world->SetProgressText(Tx(Text_3a_prgprelo));
    world->stepIndex = 0;
    world->graphicsState = 4;
}

// The one texel at the top left of a texture, drawn as a screen quad so
// that the texture is made resident before its first real use.
void DrawPreloadQuad(Material *material, uint32_t colour)
{
    BeginScreenBatch(material);
    const uint16_t a = AddScreenVertexRaw(0.0f, 0.0f, 0.0f, 0.0f, colour);
    const uint16_t b = AddScreenVertexRaw(8.0f, 0.0f, 1.0f / 256.0f, 0.0f, colour);
    const uint16_t c = AddScreenVertexRaw(8.0f, 8.0f, 1.0f / 256.0f, 1.0f / 256.0f, colour);
    const uint16_t d = AddScreenVertexRaw(0.0f, 8.0f, 0.0f, 1.0f / 256.0f, colour);
    AddScreenQuad(a, b, c, d);
    FlushScreenBatch();
}

// The null pointer matters: GatherPreloadNames allocates a new list only when it finds none, and
// AddPreloadTexture ignores names while there is none.
void FreePreloadList(World *world)
{
    delete[] world->preloadNames;
    world->preloadNames = nullptr;
    world->preloadNameCount = 0;
}

// State 0 is the signal WorldLoadStep waits for to end the whole load.
void FinishGraphics(World *world)
{
    FreePreloadList(world);
    world->graphicsState = 0;
    world->SetProgressText(Tx(Text_3a_fnshload));
}

// State 5: the names of every texture the track shows.
void GatherPreloadNames(World *world)
{
    world->preloadNameCount = 0;
    if (!world->preloadNames) {
        world->preloadNames = new char[MaxPreloadNames][PreloadNameLength]();
    }
    // The used marks must be fresh before the loop below, which lists a colour's texture only when
    // its ColourUsed flag is set.
    world->colours.MarkUsed(world->objects, world->objectCount, world->duplicators, world->duplicatorCount);
    for (int i = 0; i < world->colours.count; ++i) {
        const TrackColour &colour = world->colours.records[i];
        if (colour.flags & ColourUsed) {
            char name[sizeof colour.textureName + 1] = {};
            // The stored name may fill its field without a terminator, so it is copied into a
            // zeroed buffer one byte longer.
            std::memcpy(name, colour.textureName, sizeof colour.textureName);
            if (!SameNameNoCase(name, "s_sky") && !SameNameNoCase(name, "s_env")) {
                world->AddPreloadTexture(name);
            }
        }
    }
    for (int i = 0; i < world->duplicatorCount; ++i) {
        const Object3D *object = world->duplicators[i].GetObject();
        if (!object) {
            continue;
        }
        for (uint32_t m = 0; m < object->materialCount; ++m) {
            // A material's texture number is an index into the same object's textures; one outside
            // the table is passed over.
            const uint32_t texture = object->materials[m].texture;
            if (texture >= object->textureCount) {
                continue;
            }
            char name[ObjectTextureNameLength + 1] = {};
            std::memcpy(name, object->textures[texture].name, ObjectTextureNameLength);
            if (!SameNameNoCase(name, "s_sky") && !SameNameNoCase(name, "s_env")) {
                world->AddPreloadTexture(name);
            }
        }
    }
    for (int i = 0; i < world->objectCount; ++i) {
        const WorldObject *object = world->objects[i];
        if (object && object->GetType() == ObjectTree) {
            const uint32_t leaf = static_cast<const TreeObject *>(object)->leafTexture;
            // Leaf textures 0 to 3 give the names LEAF0ATEST to LEAF3ATEST; a tree with a higher
            // number adds nothing.
            if (leaf <= 3) {
                char name[PreloadNameLength];
                std::snprintf(name, sizeof name, "LEAF%uATEST", leaf);
                world->AddPreloadTexture(name);
            }
        }
    }
}

// Returns true once the whole list is done. False means call again: either the slice ran out, with
// stepIndex keeping the place, or drawing is switched off, in which case state 6 simply waits.
bool PreloadMoreNames(World *world, uint32_t deadline, uint32_t (*clock)())
{
    if (NoDrawFlag) {
        return false;
    }
    DrawPreloadQuad(nullptr, 0xFF404040u);
    while (world->stepIndex < world->preloadNameCount) {
        // The signed difference survives the clock's wrap: with the clock at 0xFFFFFFF0 and the
        // deadline at 0x10 it is -32, so time is left. A plain comparison would stop at once.
        if (static_cast<int32_t>(clock() - deadline) >= 0) {
            return false;
        }
        // A name without a material is still counted as done, otherwise the load would stay on it
        // for ever.
        Material *material = FindMaterial(world->preloadNames[world->stepIndex], 0, 0, 0, 0, nullptr);
        if (material) {
            DrawPreloadQuad(material, 0xFFFFFFFFu);
        }
        ++world->stepIndex;
    }
    return true;
}

} // namespace

// Rescales the sky values so that 200 becomes 255. A sky level of 100 gives base 127 (127.5 cut
// off); a sky light of 160 gives 204, so the range is 77. Levels above 200 are held at 255 to fit
// the byte.
void RecomputeLightingBase()
{
    for (int c = 0; c < 3; ++c) {
        const uint8_t level = c == 0 ? CurrentView->skyColour.red : c == 1 ? CurrentView->skyColour.green : CurrentView->skyColour.blue;
        int base = level * 255 / 200;
        base = base > 255 ? 255 : base;
        LightingBaseColour[c] = static_cast<uint8_t>(base);
        // The product is formed in 64 bits so that a large light value times 255 cannot overflow
        // before the division.
        LightingRanges[c] = static_cast<int32_t>(static_cast<int64_t>(CurrentView->skyLight[c]) * 255 / 200) - base;
    }
}

// Only sets the load up; the work happens in later WorldLoadStep calls, which reach
// WorldGraphicsLoad through LoadStateGraphics. It forgets the mesh numbers without deleting
// meshes, so a world that has some needs ReleaseMeshes first.
void World::StartGraphicsLoad(int makeEnvironment)
{
    makeEnvironmentTexture = static_cast<uint32_t>(makeEnvironment);
    graphicsState = 1;
    SetProgressText(Tx(Text_3a_prgrebld));
    loadState = LoadStateGraphics;
    for (int i = 0; i < OwnObjectCount(this); ++i) {
        if (LitMeshObject *object = DrawnLitObject(this, i)) {
            for (MeshSlot &slot : object->levels) {
                slot.meshNumber = NoCombinedMesh;
            }
        }
    }
}

// Besides deleting the combined meshes this sets loadState to 0, which stops a graphics load in
// progress. Call it before StartGraphicsLoad, never after, or the new load is cancelled.
void World::ReleaseMeshes()
{
    for (int i = 0; i < MaxWorldMeshes; ++i) {
        if (worldMeshes[i]) {
            RenderObject *mesh = worldMeshes[i];
            // Only the local copy of the pointer is handed over, so the slot in worldMeshes has to
            // be cleared separately.
            DeleteRenderObject(&mesh);
            worldMeshes[i] = nullptr;
        }
    }
    worldMeshCount = 0;
    loadState = 0;
    // No object may point into a released mesh.
    for (int i = 0; i < OwnObjectCount(this); ++i) {
        if (LitMeshObject *object = DrawnLitObject(this, i)) {
            for (MeshSlot &slot : object->levels) {
                slot.meshNumber = NoCombinedMesh;
            }
        }
    }
}

// Starts one detail level. A level takes two passes over the objects, duplicators and then solids;
// noDuplicators is 1 during the solid pass, so a world with an empty duplicator table goes
// straight there.
void World::ResetMeshBuild()
{
    meshBuildCursor = 0;
    detailPassDone = 0;
    noDuplicators = duplicatorCount == 0 ? 1 : 0;
}

// Adds a name once, ignoring case. Empty names and names too long for a slot are dropped, since a
// shortened name would ask for a different texture.
void World::AddPreloadTexture(const char *name)
{
    if (!name || name[0] == 0 || !preloadNames) {
        return;
    }
    if (std::strlen(name) >= static_cast<size_t>(PreloadNameLength)) {
        return;
    }
    // The count can stand one above the limit after the warning, so it is capped before it bounds
    // the search.
    const int listed = preloadNameCount < MaxPreloadNames ? preloadNameCount : MaxPreloadNames;
    for (int i = 0; i < listed; ++i) {
        if (SameNameNoCase(preloadNames[i], name)) {
            return;
        }
    }
    if (preloadNameCount >= MaxPreloadNames) {
        // The count equals the limit exactly once: the first surplus name prints the message and
        // raises it to MaxPreloadNames + 1, and later ones return silently. State 5 caps it again
        // before the names are drawn.
        if (preloadNameCount == MaxPreloadNames) {
            WorldPrintMessage("Too many textures", ColourSalmon);
            ++preloadNameCount;   // warned: the count is set back when the list is used
        }
        return;
    }
    std::snprintf(preloadNames[preloadNameCount], PreloadNameLength, "%s", name);
    ++preloadNameCount;
}

// Adds the mesh's vertex counts to the running totals per material and returns 1, or returns 0
// with the arrays and count as they were when a limit would be broken. The all-or-nothing result
// lets GatherMeshObjects close the current mesh and offer the same object to the next one. A null
// mesh also gives 0.
int MergeMeshMaterials(const ObjectMeshPart *mesh, Material **materials, int *totals, int *materialCount)
{
    if (!mesh) {
        return 0;
    }
    Material *savedMaterials[MaxMeshMaterials];
    int savedTotals[MaxMeshMaterials];
    const int savedCount = *materialCount;
    // Lists before the one that fails have already changed the arrays, hence a full copy to go
    // back to.
    std::memcpy(savedMaterials, materials, sizeof savedMaterials);
    std::memcpy(savedTotals, totals, sizeof savedTotals);
    const auto fail = [&]() {
        std::memcpy(materials, savedMaterials, sizeof savedMaterials);
        std::memcpy(totals, savedTotals, sizeof savedTotals);
        *materialCount = savedCount;
        return 0;
    };
    for (int l = 0; l < mesh->listCount; ++l) {
        const MaterialDrawList &list = mesh->lists[l];
        const int count = static_cast<int>(list.vertexCount);
        if (count == 0) {
            continue;
        }
        // Materials of lists with either low flag bit set go to the front of the array, and so
        // become the first parts of the combined mesh.
        const bool front = (list.flags & 3) != 0;
        int found = -1;
        for (int m = 0; m < *materialCount; ++m) {
            if (materials[m] == list.material) {
                found = m;
                break;
            }
        }
        if (found >= 0) {
            const int total = totals[found] + count;
            if (total > MaxMeshMaterialElements) {
                return fail();
            }
            totals[found] = total;
            if (front && found > 0) {
                Material *material = materials[found];
                // Shifts the entries before the found one up a place, over its old slot. With A
                // 10, B 20, C 30 and a front list of 5 for C, the result is C 35, A 10, B 20.
                std::memmove(&materials[1], &materials[0], sizeof(Material *) * static_cast<size_t>(found));
                std::memmove(&totals[1], &totals[0], sizeof(int) * static_cast<size_t>(found));
                materials[0] = material;
                totals[0] = total;
            }
            continue;
        }
        if (*materialCount >= MaxMeshMaterials || count > MaxMeshMaterialElements) {
            return fail();
        }
        if (front) {
            // There is room for the shift because the material count was checked against
            // MaxMeshMaterials just above.
            std::memmove(&materials[1], &materials[0], sizeof(Material *) * static_cast<size_t>(*materialCount));
            std::memmove(&totals[1], &totals[0], sizeof(int) * static_cast<size_t>(*materialCount));
            materials[0] = list.material;
            totals[0] = count;
        } else {
            materials[*materialCount] = list.material;
            totals[*materialCount] = count;
        }
        ++*materialCount;
    }
    return 1;
}

// Fills one combined mesh's worth of objects, starting at meshBuildCursor. It stops when the list
// is full, the materials no longer fit or the objects run out; the cursor then tells the next call
// where to go on. Zero objects gathered is a normal result, for instance when a pass ends or is
// skipped.
void World::GatherMeshObjects(LitMeshObject **gathered, int *gatheredCount, Material **materials, int *totals,
                              int *materialCount)
{
    *gatheredCount = 0;
    const int own = OwnObjectCount(this);
    const int level = meshDetailLevel;
    // A simple track has no duplicator pass. The call only switches to the solids and returns
    // empty, and BuildMeshes is called again for them.
    if (noDuplicators == 0 && SimpleTrack != 0) {
        meshBuildCursor = 0;
        noDuplicators = 1;
        return;
    }
    const int wantedType = noDuplicators == 0 ? ObjectDuplicator : ObjectSolid;
    while (meshBuildCursor < own && *gatheredCount < MaxMeshObjects) {
        LitMeshObject *object = DrawnLitObject(this, meshBuildCursor);
        // An object without distanceFlag has just level 0, so it takes part in the first detail
        // level alone; one with the flag and a levelCount of 3 takes part in levels 0, 1 and 2.
        if (!object || object->GetType() != wantedType ||
            level >= (object->distanceFlag ? object->levelCount : 1)) {
            ++meshBuildCursor;
            continue;
        }
        if (wantedType == ObjectDuplicator) {
            auto *copy = static_cast<DuplicatorObject *>(object);
            if (copy->flags & DuplicatorStartLamp) {
                ++meshBuildCursor;
                continue;
            }
            // The old mesh has to go before Build makes the one for this level. That also covers
            // an object whose mesh was built by the previous call but did not fit.
            copy->ReleaseMeshForMove();
        } else {
            if (SimpleTrack != 0 && !object->IsSolid()) {
                ++meshBuildCursor;
                continue;
            }
            object->ReleaseDynamicMesh();
        }
        object->Build(level, 0);
        if (object->dynamicMesh && object->dynamicMesh->TypeId() == 2) {
            if (!MergeMeshMaterials(object->dynamicMesh, materials, totals, materialCount)) {
                if (*gatheredCount == 0) {
                    // Too big for any combined mesh: it keeps drawing its own mesh.
                    ++meshBuildCursor;
                    continue;
                }
                // The cursor stays on this object, so it becomes the first of the next combined
                // mesh.
                return;
            }
            if (wantedType == ObjectSolid && SimpleTrack != 0 && object->drawMode != 0) {
                ++meshBuildCursor;
                continue;
            }
            gathered[(*gatheredCount)++] = object;
        }
        ++meshBuildCursor;
    }
    // The end of the duplicator pass leads to the solid pass of the same level; the end of the
    // solid pass finishes the level, which state 3 sees through detailPassDone.
    if (meshBuildCursor >= own) {
        meshBuildCursor = 0;
        if (noDuplicators == 0) {
            noDuplicators = 1;
        } else {
            detailPassDone = 1;
        }
    }
}

// Makes at most one combined mesh per call. One part is set up per gathered material, the objects'
// meshes are stored into it, and only then is it built.
void World::BuildMeshes()
{
    RecomputeLightingBase();
    // Static to keep the large array off the stack. Its contents are valid only within one call.
    static LitMeshObject *gathered[MaxMeshObjects];
    Material *materials[MaxMeshMaterials] = {};
    int totals[MaxMeshMaterials] = {};
    int materialCount = 0;
    int gatheredCount = 0;
    GatherMeshObjects(gathered, &gatheredCount, materials, totals, &materialCount);
    if (gatheredCount == 0 || materialCount == 0 || worldMeshCount >= MaxWorldMeshes) {
        return;
    }
    char name[RenderObjectNameSize];
    std::snprintf(name, sizeof name, "World%d", worldMeshCount);
    RenderObject *mesh = CreateRenderObject(name);
    if (!mesh) {
        return;
    }
    mesh->InitParts(materialCount, gatheredCount);
    for (int m = 0; m < materialCount; ++m) {
        mesh->SetPartMaterial(m, materials[m], 14, 14, 14, 14);
    }
    for (int i = 0; i < gatheredCount; ++i) {
        // The object's own mesh is released after it has been stored under the number this mesh
        // will have in worldMeshes; the count is therefore raised only at the end.
        gathered[i]->StoreLevelMesh(mesh, worldMeshCount, meshDetailLevel);
        gathered[i]->ReleaseDynamicMesh();
    }
    mesh->Build(0);
    worldMeshes[worldMeshCount++] = mesh;
}

// Drops the built meshes and rotor models rather than computing light. Unlike the mesh loops it
// covers the layout objects too.
void World::LightObjects()
{
    for (int i = 0; i < objectCount; ++i) {
        WorldObject *object = objects[i];
        if (!object) {
            continue;
        }
        if (object->HasLitMesh()) {
            static_cast<LitMeshObject *>(object)->ReleaseDynamicMesh();
        } else if (object->GetType() == ObjectWindRotor) {
            static_cast<WindRotorObject *>(object)->FreeModel();
        }
    }
}

void World::ReloadSkyAndColours()
{
    ReloadWorldSkyAndColours(*this);
}

// Runs one slice of the state machine. States 2, 3, 4 and 6 check the deadline between items, so
// one slow item can overrun the slice; states 1 and 5 do their work in one go.
void WorldGraphicsLoad(World *world)
{
    if (!world) {
        return;
    }
    uint32_t (*clock)() = CurrentLoadClock();
    const uint32_t deadline = clock() + static_cast<uint32_t>(LoadSliceMs);
    const auto timeLeft = [&]() { return static_cast<int32_t>(clock() - deadline) < 0; };
    const int own = OwnObjectCount(world);
    switch (world->graphicsState) {
    case 1:
        world->ApplyLightScheme(static_cast<int>(world->makeEnvironmentTexture));
        world->stepIndex = 0;
        world->graphicsState = 2;
        break;
    case 2:
        // With simple track 2 or no objects of its own, the world gets no combined meshes and goes
        // on to state 4.
        if (SimpleTrack == 2 || own == 0) {
            Preloading(world);
            break;
        }
        while (world->stepIndex < own && timeLeft()) {
            if (LitMeshObject *object = DrawnLitObject(world, world->stepIndex)) {
                object->ReleaseDynamicMesh();
            }
            ++world->stepIndex;
        }
        if (world->stepIndex >= own) {
            world->meshDetailLevel = 0;
            world->graphicsState = 3;
            world->ResetMeshBuild();
            world->SetProgressText(Tx(Text_3g_prggener));
        }
        break;
    case 3:
        while (timeLeft() && world->graphicsState == 3) {
            world->BuildMeshes();
            // The mesh limit is tested before the level's end: a full table ends mesh building for
            // all remaining levels, and state 4 gives meshes to objects left without one.
            if (world->worldMeshCount >= MaxWorldMeshes) {
                WorldPrintMessage("MAX MESHES", ColourSalmon);
                Preloading(world);
            } else if (world->detailPassDone) {
                ++world->meshDetailLevel;
                if (world->meshDetailLevel >= MeshLevelCount) {
                    char line[32];
                    std::snprintf(line, sizeof line, "Meshes : %d", world->worldMeshCount);
                    LogLine(line);
                    Preloading(world);
                } else {
                    LogLine("Next LOD");
                    world->ResetMeshBuild();
                }
            }
        }
        break;
    case 4:
        RecomputeLightingBase();
        while (world->stepIndex < own && timeLeft()) {
            LitMeshObject *object = DrawnLitObject(world, world->stepIndex);
            // Builds a mesh of its own for an object that no combined mesh holds at level 0,
            // unless the mesh pass already left it one.
            if (object && object->levels[0].meshNumber == NoCombinedMesh && !object->dynamicMesh) {
                object->Build(0, 0);
            }
            ++world->stepIndex;
        }
        if (world->stepIndex >= own) {
            // The models of the duplicator table: knocked bodies and
            // layout objects draw from them.
            for (int i = 0; i < world->duplicatorCount && world->duplicators; ++i) {
                world->duplicators[i].BuildModel();
            }
            world->graphicsState = 5;
        }
        break;
    case 5:
        GatherPreloadNames(world);
        if (world->preloadNameCount > MaxPreloadNames) {
            world->preloadNameCount = MaxPreloadNames;
        }
        if (world->preloadNameCount > 0) {
            world->graphicsState = 6;
            world->stepIndex = 0;
        } else {
            FinishGraphics(world);
        }
        break;
    case 6:
        if (PreloadMoreNames(world, deadline, clock)) {
            FinishGraphics(world);
        }
        break;
    default:
        world->graphicsState = 0;
        break;
    }
}

// Repeats only the texture preload, leaving the meshes alone. It does nothing while a load is
// running, because loadState is then not 0.
void RestartWorldGraphics()
{
    World *world = CurrentWorld;
    if (!world || world->loadState != 0) {
        return;
    }
    world->SetProgressText(Tx(Text_3a_prgprelo));
    world->loadState = LoadStateGraphics;
    world->graphicsState = 5;
}

// Values outside 0 to 2 are clamped, so 5 becomes 2. SimpleTrack is stored before the rebuild
// starts, since the load states read it; an unchanged value rebuilds nothing.
int SetSimpleTrackSetting(int value)
{
    value = value < 0 ? 0 : (value > 2 ? 2 : value);
    if (value != SimpleTrack) {
        SimpleTrack = value;
        ChangeSimpleTrack(value);
    }
    return SimpleTrack;
}

void ChangeSimpleTrack(int newValue)
{
    World *world = CurrentWorld;
    if (!world) {
        return;
    }
    // The release comes first because it clears loadState, which StartGraphicsLoad then sets. For
    // value 2 the combined meshes go and no load follows.
    world->ReleaseMeshes();
    if (newValue != 2) {
        world->StartGraphicsLoad(0);
    }
}
