/*
 * Reads a tree of 3D objects from a binary stream and changes such trees afterwards.
 * ReadObjectFile opens the file and goes through ReadObject3D to ReadRecord, which calls itself
 * for the children; a record is read, checked, fixed up by kind and sorted before its children
 * follow, and one that fails is emptied again. Loaded objects can then be mirrored, repeated
 * around the x axis or given another clock face. Two pieces of state are shared: the texture name
 * hook, which has to be set before reading, and the one pending repeat, which has to be undone
 * before the next can start.
 */
#include "render/object_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/data_stream.h"
#include "core/fixed_math.h"
#include "core/text_utils.h"

namespace {

// File sizes of the records.
constexpr int PointSize = 16;
// Six single bytes and three 16-bit corners. These sizes must equal what the readers below take
// from the stream, because the space checks made before allocating rely on them.
constexpr int TriangleSize = 12;
// One 32-bit value, which is read and dropped.
constexpr int GroupSize = 4;
// One flag byte, 3 reserved bytes and 16 name bytes.
constexpr int TextureSize = 20;
// A 16-byte name and 8 single bytes.
constexpr int MaterialSize = 24;
// A 16-byte name, 4 single bytes, four 32-bit limits and two 32-bit material indices: 16 + 4 + 16
// + 8 = 44.
constexpr int MappingSize = 44;
// The smallest object record: one level, no points, triangles, surfaces or
// lists. A child count is checked against it before anything is allocated.
constexpr int MinimumRecordSize = 72;

// Styles 1 to 6; the sixth is the dial of the Brisa Prototype.
const char *const ClockTextureNames[] = {"s_clock", "s_clock_white", "s_clock_formula", "s_clock_f1",
                                         "s_clock_f3", "s_clock_bpr"};
constexpr int ClockStyleCount = sizeof(ClockTextureNames) / sizeof(ClockTextureNames[0]);

// Names of the render textures that a mirrored mapping must keep readable.
const char *const SpecialTextureNames[] = {"s_sky", "s_env", "s_plate", "s_plate_atest", "s_mirr"};

// Called by ReadTextures for names that are not car-specific; null leaves them as the file has
// them.
TextureNameSubstitution SubstituteTextureName = nullptr;

// The arrays that a pending repeat replaced.
struct RepeatState {
    Object3D *object = nullptr;
    ObjectPoint *points = nullptr;
    ObjectTriangle *triangles = nullptr;
};
// There is room for one repeat at a time, and a non-null object means it is taken. The original
// arrays are held here alone while the object carries the enlarged ones, so the object has to go
// through FreeRepeatedCopies before it is freed.
RepeatState PendingRepeat;

// Checks that count records are really left in the stream, so that a damaged count cannot cause a
// huge allocation. The product is made in 64 bits and cannot wrap for a 32-bit count. With 100
// bytes left, 8 triangles of 12 bytes fit (96) and 9 do not (108).
bool Fits(const DataStream *stream, uint64_t count, int size)
{
    const int64_t remaining = stream->Remaining();
    return remaining >= 0 && count * static_cast<uint64_t>(size) <= static_cast<uint64_t>(remaining);
}

// A fixed text field: n bytes, the last one always read as zero.
void ReadName(DataStream *stream, char *out, int n)
{
    stream->ReadBytes(out, n);
    out[n - 1] = 0;
}

bool EndsWithNoCase(const char *text, const char *suffix)
{
    const size_t length = std::strlen(text);
    const size_t suffixLength = std::strlen(suffix);
    // The length is compared first, or the pointer would start before the text.
    return length >= suffixLength && EqualsNoCase(text + length - suffixLength, suffix);
}

bool HasAlphaSuffix(const char *name)
{
    return EndsWithNoCase(name, "ALPHA") || EndsWithNoCase(name, "ALP15") || EndsWithNoCase(name, "ALP24");
}

// 0 plain, 1 alpha-tested, 2 alpha-blended, 3 an alpha-blended special texture.
int AlphaClass(const char *name)
{
    // A name needs at least one character before the five-letter ending: "ATEST" alone is plain,
    // "xATEST" is alpha-tested.
    if (std::strlen(name) < 6) {
        return 0;
    }
    if (EndsWithNoCase(name, "ATEST")) {
        return 1;
    }
    if (!HasAlphaSuffix(name)) {
        return 0;
    }
    // "glassALPHA" is class 2 and "s_glassALPHA" class 3. SortObjectLists puts textures in the
    // order of these numbers.
    return (name[0] == 's' || name[0] == 'S') && name[1] == '_' ? 3 : 2;
}

bool IsObjectClockTextureName(const char *name)
{
    for (const char *clock : ClockTextureNames) {
        if (EqualsNoCase(name, clock)) {
            return true;
        }
    }
    return false;
}

// The clock faces count as special too, so a mirrored dial stays readable.
bool IsSpecialTextureName(const char *name)
{
    for (const char *special : SpecialTextureNames) {
        if (EqualsNoCase(name, special)) {
            return true;
        }
    }
    return IsObjectClockTextureName(name);
}

// ------------------------------------------------------------ reading lists

void ReadPoints(Object3D *object, DataStream *stream)
{
    // The list readers expect the count to be set and checked against the data left; an empty list
    // has a null array.
    object->points = object->pointCount > 0 ? new ObjectPoint[object->pointCount] : nullptr;
    for (int i = 0; i < object->pointCount; ++i) {
        ObjectPoint &point = object->points[i];
        point.flags = static_cast<uint8_t>(stream->ReadU8());
        point.bone = static_cast<uint8_t>(stream->ReadU8());
        stream->ReadU16();  // reserved
        // The vertex slots and flatData are not in the file and start out empty.
        point.vertexSlots[0] = 0;
        point.vertexSlots[1] = 0;
        point.x = static_cast<int32_t>(stream->ReadU32());
        point.y = static_cast<int32_t>(stream->ReadU32());
        point.z = static_cast<int32_t>(stream->ReadU32());
        point.flatData = nullptr;
    }
}

void ReadTriangles(Object3D *object, DataStream *stream)
{
    object->triangles = object->triangleCount > 0 ? new ObjectTriangle[object->triangleCount] : nullptr;
    for (int i = 0; i < object->triangleCount; ++i) {
        ObjectTriangle &triangle = object->triangles[i];
        triangle.flags = static_cast<uint8_t>(stream->ReadU8());
        triangle.part = static_cast<uint8_t>(stream->ReadU8());
        triangle.surface = static_cast<uint8_t>(stream->ReadU8());
        triangle.normalWeight = static_cast<uint8_t>(stream->ReadU8());
        triangle.lod = static_cast<int8_t>(stream->ReadU8());
        triangle.group = static_cast<uint8_t>(stream->ReadU8());
        // A corner holds a point index in its low bits and flags above it, so CornerIndexMask has
        // to be applied before it is used as an index.
        for (uint16_t &corner : triangle.corners) {
            corner = static_cast<uint16_t>(stream->ReadU16());
        }
    }
}

void ReadTextures(Object3D *object, DataStream *stream, const char *carCode)
{
    object->textures = object->textureCount > 0 ? new ObjectTexture[object->textureCount] : nullptr;
    for (uint32_t i = 0; i < object->textureCount; ++i) {
        ObjectTexture &texture = object->textures[i];
        texture.flags = static_cast<uint8_t>(stream->ReadU8());
        stream->ReadBytes(texture.reserved, 3);
        // All 16 name bytes are kept: the field has room for "XXX_", the 16
        // bytes and the terminating zero.
        char fileName[17];
        stream->ReadBytes(fileName, 16);
        fileName[16] = 0;
        std::memset(texture.name, 0, sizeof(texture.name));
        // With the code "ABC" the file name "skin" becomes "ABC_skin"; a shorter code "AB" gives
        // "AB_skin". A car-specific texture read without a code keeps its plain name and is not
        // offered to the substitution either.
        if ((texture.flags & TextureCarSpecific) && carCode && carCode[0]) {
            // The car's three-letter code, "_" and the name (cut to fit).
            int length = 0;
            while (length < 3 && carCode[length]) {
                texture.name[length] = carCode[length];
                ++length;
            }
            texture.name[length++] = '_';
            CopyString(texture.name + length, fileName, ObjectTextureNameLength - length);
        } else {
            CopyString(texture.name, fileName, ObjectTextureNameLength);
            if (!(texture.flags & TextureCarSpecific) && SubstituteTextureName) {
                SubstituteTextureName(texture.name, ObjectTextureNameLength);
                // The substitution may have filled the whole field, so the end is set again.
                texture.name[ObjectTextureNameLength - 1] = 0;
            }
        }
    }
}

void ReadMaterials(Object3D *object, DataStream *stream)
{
    object->materials = object->materialCount > 0 ? new ObjectMaterial[object->materialCount] : nullptr;
    for (uint32_t i = 0; i < object->materialCount; ++i) {
        ObjectMaterial &material = object->materials[i];
        ReadName(stream, material.name, sizeof(material.name));
        material.flags = static_cast<uint8_t>(stream->ReadU8());
        material.orientation = static_cast<uint8_t>(stream->ReadU8());
        material.texture = static_cast<uint8_t>(stream->ReadU8());
        material.environment = static_cast<uint8_t>(stream->ReadU8());
        material.uRepeat = static_cast<uint8_t>(stream->ReadU8());
        material.vRepeat = static_cast<uint8_t>(stream->ReadU8());
        material.uOffset = static_cast<uint8_t>(stream->ReadU8());
        material.vOffset = static_cast<uint8_t>(stream->ReadU8());
        // Not part of the file record; no material is attached at this point.
        material.textureMaterial = nullptr;
    }
}

void ReadMappings(Object3D *object, DataStream *stream)
{
    object->mappings = object->mappingCount > 0 ? new ObjectMapping[object->mappingCount] : nullptr;
    for (uint32_t i = 0; i < object->mappingCount; ++i) {
        ObjectMapping &mapping = object->mappings[i];
        ReadName(stream, mapping.name, sizeof(mapping.name));
        mapping.projection = static_cast<uint8_t>(stream->ReadU8());
        mapping.reserved = static_cast<uint8_t>(stream->ReadU8());
        mapping.mirror = static_cast<uint8_t>(stream->ReadU8());
        mapping.rotation = static_cast<int8_t>(stream->ReadU8());
        mapping.uMin = static_cast<int32_t>(stream->ReadU32());
        mapping.uMax = static_cast<int32_t>(stream->ReadU32());
        mapping.vMin = static_cast<int32_t>(stream->ReadU32());
        mapping.vMax = static_cast<int32_t>(stream->ReadU32());
        mapping.materials[0] = stream->ReadU32();
        mapping.materials[1] = stream->ReadU32();
    }
}

// Reads a u32 list count and checks that many records fit in the data left.
bool ReadListCount(DataStream *stream, uint32_t *count, int recordSize)
{
    *count = stream->ReadU32();
    if (!Fits(stream, *count, recordSize)) {
        *count = 0;
        return false;
    }
    return true;
}

// Every index that the builders follow must stay inside its table: triangle
// corners, parts and surfaces, the mappings of the surfaces that triangles
// use, the materials of every mapping and the texture of every material.
bool ReferencesValid(const Object3D *object)
{
    // The grid's width counts the rows of the surface table and its height the columns; a
    // triangle's surface number is a column. ObjectSurfaceCell uses the same layout.
    const int rows = object->surfaces.width;
    const int columns = object->surfaces.height;
    if (object->triangleCount > 0 && rows == 0) {
        return false;
    }
    for (int i = 0; i < object->triangleCount; ++i) {
        const ObjectTriangle &triangle = object->triangles[i];
        if (triangle.part >= ObjectPartCount || triangle.surface >= columns) {
            return false;
        }
        for (uint16_t corner : triangle.corners) {
            if ((corner & CornerIndexMask) >= object->pointCount) {
                return false;
            }
        }
        // A triangle's surface has to lead to a mapping in all rows, not just in row 0. The cast
        // makes a negative mapping number huge, so one comparison catches both ends.
        for (int row = 0; row < rows; ++row) {
            if (static_cast<uint32_t>(SurfaceMapping(object->surfaces.cells[row * columns + triangle.surface])) >=
                object->mappingCount) {
                return false;
            }
        }
    }
    // All mappings and materials are checked, used or not, because the fix-ups and the sorting
    // later follow these indices without testing them again.
    for (uint32_t i = 0; i < object->mappingCount; ++i) {
        const ObjectMapping &mapping = object->mappings[i];
        if (mapping.materials[0] >= object->materialCount || mapping.materials[1] >= object->materialCount) {
            return false;
        }
    }
    for (uint32_t i = 0; i < object->materialCount; ++i) {
        if (object->materials[i].texture >= object->textureCount) {
            return false;
        }
    }
    return true;
}

// --------------------------------------------------------------- fix-ups

void SetSurfaceName(GridCell &cell, const char *name)
{
    // The name lies behind the first four bytes of the cell and is padded with zeros. One that
    // fills the field has no terminating zero, which is why SurfaceNameIs compares a copy that is
    // one byte longer.
    std::memset(cell.bytes + 4, 0, ObjectSurfaceNameLength);
    std::memcpy(cell.bytes + 4, name, std::min<size_t>(std::strlen(name), ObjectSurfaceNameLength));
}

bool SurfaceNameIs(const GridCell &cell, const char *name)
{
    char text[ObjectSurfaceNameLength + 1] = {};
    std::memcpy(text, cell.bytes + 4, ObjectSurfaceNameLength);
    return std::strcmp(text, name) == 0;
}

// A wheel in car data whose first texture has no name gets the default look.
void ApplyWheelDefault(Object3D *object)
{
    // An object without textures is left alone, as is one whose first texture has a name. The
    // defaults go to the first entry of each list in file order, so this has to run before
    // SortObjectLists moves entries.
    if (object->textureCount == 0 || object->textures[0].name[0] != 0) {
        return;
    }
    CopyString(object->textures[0].name, "WHEEL", ObjectTextureNameLength);
    if (object->materialCount > 0) {
        ObjectMaterial &material = object->materials[0];
        CopyString(material.name, "PLAIN SHINY", sizeof(material.name));
        material.uRepeat = 2;
        material.vRepeat = 2;
        material.uOffset = 0;
        material.vOffset = 62;
    }
    if (object->mappingCount > 0) {
        ObjectMapping &mapping = object->mappings[0];
        CopyString(mapping.name, "RIM", sizeof(mapping.name));
        mapping.projection = 3;
        // Taken as 16.16 the limits are -0.5 and 0.5, a square of side 1 around the centre.
        mapping.uMin = -32768;
        mapping.uMax = 32768;
        mapping.vMin = -32768;
        mapping.vMax = 32768;
    }
    if (GridCell *surface = ObjectSurfaceCell(object, 0, 0)) {
        SetSurfaceName(*surface, "M2spoke");
    }
}

// The last triangle fills the gap, so the order of the triangles is not kept, and i stays where it
// is because the one moved in has not been tested yet. Removing surface 2 from 2, 1, 2 gives 2, 1
// and then 1. The array keeps its size; just the count shrinks.
void RemoveTrianglesOfSurface(Object3D *object, int surface)
{
    int i = 0;
    while (i < object->triangleCount) {
        if (object->triangles[i].surface == surface) {
            object->triangles[i] = object->triangles[object->triangleCount - 1];
            --object->triangleCount;
        } else {
            ++i;
        }
    }
}

// Kind 1: every material is cut out; the brake disc is drawn elsewhere, so
// the triangles of the last disc surface go.
void FixKindOne(Object3D *object)
{
    // The search goes from the material named "Disc" to a mapping that uses it and on to a surface
    // column of row 0 with that mapping. Where several match, the last one wins, and a missing
    // link leaves the triangles as they are.
    int disc = -1;
    for (uint32_t i = 0; i < object->materialCount; ++i) {
        ObjectMaterial &material = object->materials[i];
        material.flags |= MaterialCutOut;
        if (EqualsNoCase(material.name, "Disc")) {
            material.uRepeat = 64;
            material.vRepeat = 64;
            material.uOffset = 0;
            material.vOffset = 0;
            disc = static_cast<int>(i);
        }
    }
    if (disc < 0) {
        return;
    }
    int mapping = -1;
    for (uint32_t i = 0; i < object->mappingCount; ++i) {
        const uint32_t *materials = object->mappings[i].materials;
        if (materials[0] == static_cast<uint32_t>(disc) || materials[1] == static_cast<uint32_t>(disc)) {
            mapping = static_cast<int>(i);
        }
    }
    int surface = -1;
    for (int column = 0; mapping >= 0 && column < object->surfaces.height; ++column) {
        if (SurfaceMapping(*ObjectSurfaceCell(object, 0, column)) == mapping) {
            surface = column;
        }
    }
    if (surface >= 0) {
        RemoveTrianglesOfSurface(object, surface);
    }
}

// Kind 2 before version 251: chrome parts are cut out, and an old clock face
// gets its colour.
void FixKindTwo(Object3D *object)
{
    // The texture name is compared without regard to case, the material names exactly. The texture
    // index needs no test here, since ReferencesValid has passed.
    for (uint32_t i = 0; i < object->materialCount; ++i) {
        ObjectMaterial &material = object->materials[i];
        if (EqualsNoCase(object->textures[material.texture].name, "Cromowheel2") &&
            (std::strcmp(material.name, "cromo") == 0 || std::strcmp(material.name, "top") == 0)) {
            material.flags |= MaterialCutOut;
        }
    }
    GridCell *surface = ObjectSurfaceCell(object, 0, 0);
    if (!surface || !SurfaceNameIs(*surface, "clock")) {
        return;
    }
    // ReferencesValid checks the mappings of surfaces that triangles use. This surface may have no
    // triangle, so its mapping number is tested before use.
    const uint32_t mappingIndex = static_cast<uint32_t>(SurfaceMapping(*surface));
    if (mappingIndex >= object->mappingCount) {
        return;
    }
    const ObjectMapping &mapping = object->mappings[mappingIndex];
    const ObjectMaterial &material = object->materials[mapping.materials[0]];
    if (std::strcmp(mapping.name, "center") == 0 && std::strcmp(material.name, "clock") == 0 &&
        EqualsNoCase(object->textures[material.texture].name, "s_clock_f1")) {
        // The first three bytes of a cell are its colour, here an even grey.
        surface->bytes[0] = 180;
        surface->bytes[1] = 180;
        surface->bytes[2] = 180;
    }
}

// --------------------------------------------------------------- tidying

// Moves texture `from` to position `to` (to < from), shifting the textures in
// between up; material indices follow.
void MoveTexture(Object3D *object, uint32_t from, uint32_t to)
{
    // Moving 3 to 1 turns A B C D into A D B C. Material indices follow: 3 becomes 1, 1 becomes 2,
    // 2 becomes 3, and 0 stays. Without this the materials would show their neighbours' textures.
    const ObjectTexture moved = object->textures[from];
    for (uint32_t i = from; i > to; --i) {
        object->textures[i] = object->textures[i - 1];
    }
    object->textures[to] = moved;
    for (uint32_t i = 0; i < object->materialCount; ++i) {
        uint8_t &index = object->materials[i].texture;
        if (index == from) {
            index = static_cast<uint8_t>(to);
        } else if (index >= to && index < from) {
            ++index;
        }
    }
}

// Works like MoveTexture, but the indices to correct are the two material numbers in each mapping.
void MoveMaterial(Object3D *object, uint32_t from, uint32_t to)
{
    const ObjectMaterial moved = object->materials[from];
    for (uint32_t i = from; i > to; --i) {
        object->materials[i] = object->materials[i - 1];
    }
    object->materials[to] = moved;
    for (uint32_t i = 0; i < object->mappingCount; ++i) {
        for (uint32_t &index : object->mappings[i].materials) {
            if (index == from) {
                index = to;
            } else if (index >= to && index < from) {
                ++index;
            }
        }
    }
}

// Orders by texture first and puts cut-out materials before the others of the same texture: for
// texture 3 the key is 6 when cut out and 7 when not.
int MaterialKey(const ObjectMaterial &material)
{
    return material.texture * 2 + ((material.flags & MaterialCutOut) ? 0 : 1);
}

// Merges equal textures, then orders textures by alpha class and materials
// by texture, keeping every index that points at them right.
void SortObjectLists(Object3D *object)
{
    // Textures are equal when their flags match and their names differ at most in case; the
    // earlier one stays. With "a", "b", "A" the third is dropped and its materials go to 0, while
    // indices above 2 move down by one. After a removal i is not raised, because the next texture
    // now stands in that place.
    uint32_t i = 1;
    while (i < object->textureCount) {
        uint32_t same = 0;
        bool found = false;
        for (; same < i; ++same) {
            if (object->textures[same].flags == object->textures[i].flags &&
                EqualsNoCase(object->textures[same].name, object->textures[i].name)) {
                found = true;
                break;
            }
        }
        if (!found) {
            ++i;
            continue;
        }
        for (uint32_t k = i + 1; k < object->textureCount; ++k) {
            object->textures[k - 1] = object->textures[k];
        }
        --object->textureCount;
        for (uint32_t m = 0; m < object->materialCount; ++m) {
            uint8_t &index = object->materials[m].texture;
            if (index == i) {
                index = static_cast<uint8_t>(same);
            } else if (index > i) {
                --index;
            }
        }
    }

    // An insertion sort: the strict comparison keeps textures of one class in their old order.
    // Classes 2, 0, 1 become 0, 2, 1 and then 0, 1, 2.
    for (uint32_t k = 1; k < object->textureCount; ++k) {
        const int alphaClass = AlphaClass(object->textures[k].name);
        uint32_t to = k;
        while (to > 0 && AlphaClass(object->textures[to - 1].name) > alphaClass) {
            --to;
        }
        if (to != k) {
            MoveTexture(object, k, to);
        }
    }

    // This has to come after the textures have settled, because the key is built from the texture
    // index that MoveTexture rewrites.
    for (uint32_t k = 1; k < object->materialCount; ++k) {
        const int key = MaterialKey(object->materials[k]);
        uint32_t to = k;
        while (to > 0 && MaterialKey(object->materials[to - 1]) > key) {
            --to;
        }
        if (to != k) {
            MoveMaterial(object, k, to);
        }
    }
}

// ---------------------------------------------------------------- records

int ReadRecord(Object3D *object, DataStream *stream, int version, int resetOrientation, int role, int isRoot,
               const char *carCode, int depth);

// Reads the fields of one record; false as soon as the record is damaged.
// Whatever was allocated stays in the object for the caller to free.
bool ReadRecordFields(Object3D *object, DataStream *stream, int version, int resetOrientation, int role,
                      int isRoot, const char *carCode, int depth)
{
    ReadName(stream, object->name, sizeof(object->name));
    object->flags = static_cast<uint16_t>(stream->ReadU16());
    object->kind = static_cast<uint8_t>(stream->ReadU8());
    object->subKind = static_cast<uint8_t>(stream->ReadU8());
    object->lodCount = static_cast<uint16_t>(stream->ReadU16());
    object->groupCount = static_cast<uint16_t>(stream->ReadU16());
    // Tested before the loop, which would otherwise write past the fixed array of distances.
    if (object->lodCount > MaxObjectLods) {
        return false;
    }
    for (int i = 0; i < object->lodCount; ++i) {
        // The low 16 bits are dropped, which leaves whole units in 16.16: 0x0001A000 (1.625)
        // becomes 0x00010000 (1.0).
        object->lodDistances[i] = static_cast<int32_t>(stream->ReadU32() & 0xFFFF0000u);
    }
    // The counts wait in locals and reach the object when its lists are about to be filled, so
    // that a record given up early does not claim points, triangles or children it has no arrays
    // for.
    const uint16_t pointCount = static_cast<uint16_t>(stream->ReadU16());
    const uint16_t triangleCount = static_cast<uint16_t>(stream->ReadU16());
    const uint16_t childCount = static_cast<uint16_t>(stream->ReadU16());
    stream->ReadU16();  // reserved
    object->pitch = static_cast<uint16_t>(stream->ReadU16());
    object->roll = static_cast<uint16_t>(stream->ReadU16());
    object->heading = static_cast<uint16_t>(stream->ReadU16());
    object->reservedAngle = static_cast<uint16_t>(stream->ReadU16());
    object->x = static_cast<int32_t>(stream->ReadU32());
    object->y = static_cast<int32_t>(stream->ReadU32());
    object->z = static_cast<int32_t>(stream->ReadU32());

    // A sub-kind of 0 means that the kind decides. Kind 4 is turned into kind 3 with a mirror
    // image, so later code sees kind 3; a sub-kind given in the file is left as it is.
    if (object->subKind == 0) {
        if (object->kind == 2) {
            object->subKind = SubKindNegateX;
        } else if (object->kind == 4) {
            object->kind = 3;
            object->subKind = SubKindMirrorImage;
        } else if (object->kind == 10) {
            object->subKind = SubKindMirrorImage;
        } else {
            object->subKind = SubKindPlain;
        }
    }

    if (object->surfaces.Read(stream) != 0) {
        return false;
    }
    // The legacy light-name table renames surfaces of old car models only;
    // no car of this set needs it, so the pass only marks the record done.
    if (!(object->flags & ObjectLightNamesFixed) && carCode) {
        object->flags |= ObjectLightNamesFixed;
    }

    if (!Fits(stream, pointCount, PointSize)) {
        return false;
    }
    object->pointCount = pointCount;
    ReadPoints(object, stream);
    if (!Fits(stream, triangleCount, TriangleSize)) {
        return false;
    }
    object->triangleCount = triangleCount;
    ReadTriangles(object, stream);
    if (!(object->flags & ObjectNoGroupData)) {
        if (!Fits(stream, object->groupCount, GroupSize)) {
            return false;
        }
        // The values are not kept, but they have to be read past or the texture count would be
        // taken from the wrong place.
        for (int i = 0; i < object->groupCount; ++i) {
            stream->ReadU32();
        }
    }
    if (!ReadListCount(stream, &object->textureCount, TextureSize)) {
        return false;
    }
    ReadTextures(object, stream, carCode);
    if (!ReadListCount(stream, &object->materialCount, MaterialSize)) {
        return false;
    }
    ReadMaterials(object, stream);
    if (!ReadListCount(stream, &object->mappingCount, MappingSize)) {
        return false;
    }
    ReadMappings(object, stream);
    // The fix-ups and the sorting below index the tables directly, so nothing after this point may
    // run on a record with a bad reference or one cut short.
    if (stream->overrun || !ReferencesValid(object)) {
        return false;
    }

    if (role == 2) {
        ApplyWheelDefault(object);
    }
    if (object->kind == 1) {
        FixKindOne(object);
    } else if (object->kind == 10) {
        for (uint32_t i = 0; i < object->materialCount; ++i) {
            object->materials[i].flags |= MaterialCutOut;
        }
    } else if (object->kind == 2 && version < 251) {
        FixKindTwo(object);
    }

    // The part names stand between the root's mappings and its children, and child records have
    // none. An older file gets a name for part 0 alone.
    if (isRoot) {
        if (version >= ObjectPartNamesVersion) {
            for (char *partName : object->partNames) {
                ReadName(stream, partName, ObjectPartNameLength);
            }
        } else {
            CopyString(object->partNames[0], "main", ObjectPartNameLength);
        }
    }
    // The fix-ups above must come first: the wheel default addresses entries by their place in the
    // file.
    SortObjectLists(object);
    if (resetOrientation) {
        object->pitch = 0;
        object->roll = 0;
        object->heading = 0;
    }

    if (childCount > 0) {
        // The root has depth 0. The depth limit bounds the recursion, and the size check bounds
        // the allocation, as a child takes at least 72 bytes.
        if (depth + 1 >= MaxObjectDepth || !Fits(stream, childCount, MinimumRecordSize)) {
            return false;
        }
        object->children = new Object3D[childCount];
        // All children are made valid before childCount is set. If the second of five then fails,
        // FreeObject3D can walk all five, including those not read yet.
        for (int i = 0; i < childCount; ++i) {
            InitObject3D(&object->children[i]);
        }
        object->childCount = childCount;
        for (int i = 0; i < childCount; ++i) {
            // Children get no car code, so their car-specific textures keep their plain names.
            // They also keep their own angles, and the wheel default does not apply to them.
            if (!ReadRecord(&object->children[i], stream, version, 0, 0, 0, nullptr, depth + 1)) {
                return false;
            }
        }
    }
    // Reading past the end is noted in the stream and not reported call by call, so the part names
    // and children are covered by this last look.
    return !stream->overrun;
}

int ReadRecord(Object3D *object, DataStream *stream, int version, int resetOrientation, int role, int isRoot,
               const char *carCode, int depth)
{
    // A failed record frees its lists and children and is left as a fresh empty object. The parent
    // fails in turn and frees the child again, which is harmless because the pointers were
    // cleared.
    if (ReadRecordFields(object, stream, version, resetOrientation, role, isRoot, carCode, depth)) {
        return 1;
    }
    FreeObject3D(object);
    InitObject3D(object);
    return 0;
}

// ------------------------------------------------------------- mirroring

bool UsesX(int projection)
{
    return projection == 1 || projection == 2 || projection == 5 || projection == 6;
}

// A mapping keeps its look when mirrored, unless its texture must read
// correctly: a car-specific or special texture, or a mapping named "U_...".
void MirrorMapping(const Object3D *object, ObjectMapping &mapping)
{
    // There are four outcomes. An ordinary mapping that uses x gets its u limits and rotation
    // negated, so 1..3 becomes -1..-3; one that does not use x stays as it is. A readable mapping
    // that uses x becomes -3..-1, with the limits still in order and the rotation kept; any other
    // readable one swaps its two materials.
    bool keepReadable = (mapping.name[0] == 'U' || mapping.name[0] == 'u') && mapping.name[1] == '_';
    if (mapping.materials[0] < object->materialCount) {
        const uint8_t textureIndex = object->materials[mapping.materials[0]].texture;
        if (textureIndex < object->textureCount) {
            const ObjectTexture &texture = object->textures[textureIndex];
            if ((texture.flags & TextureCarSpecific) || IsSpecialTextureName(texture.name)) {
                keepReadable = true;
            }
        }
    }
    if (!keepReadable) {
        if (UsesX(mapping.projection)) {
            mapping.rotation = static_cast<int8_t>(-mapping.rotation);
            mapping.uMin = -mapping.uMin;
            mapping.uMax = -mapping.uMax;
        }
    } else if (UsesX(mapping.projection)) {
        const int32_t uMin = mapping.uMin;
        mapping.uMin = -mapping.uMax;
        mapping.uMax = -uMin;
    } else {
        const uint32_t first = mapping.materials[0];
        mapping.materials[0] = mapping.materials[1];
        mapping.materials[1] = first;
    }
}

// A 16.16 product, as the fixed-point maths does it.
int32_t FixMultiply(int32_t a, int32_t b)
{
    // The product needs 64 bits before the shift: 1.5 * 2.0 is 98304 * 131072, far beyond 32 bits,
    // and gives 196608, which is 3.0.
    return static_cast<int32_t>((static_cast<int64_t>(a) * b) >> 16);
}

}  // namespace

// Cells lie row after row. With 2 rows of 5 columns, row 1, column 3 is cell 1 * 5 + 3 = 8. A
// position outside the table, negative ones included, or a table without cells gives null.
GridCell *ObjectSurfaceCell(const Object3D *object, int row, int column)
{
    const CellGrid &table = object->surfaces;
    if (!table.cells || row < 0 || row >= table.width || column < 0 || column >= table.height) {
        return nullptr;
    }
    return &table.cells[row * table.height + column];
}

void InitObject3D(Object3D *object)
{
    // Whatever the object held is overwritten without being freed, so lists from an earlier read
    // have to go through FreeObject3D first. The grid's own setup follows the clearing, which
    // would undo it.
    std::memset(static_cast<void *>(object), 0, sizeof(*object));
    object->surfaces.Init();
    object->kind = 0;
    object->subKind = SubKindPlain;
    object->lodCount = 1;
    object->flags = ObjectDefaultFlags;
}

void FreeObject3D(Object3D *object)
{
    // Frees the lists and the whole tree below, but not the object itself, which belongs to the
    // caller. Pointers and counts are cleared so that a repeated call finds no lists or children
    // left to delete.
    object->surfaces.Free();
    delete[] object->points;
    delete[] object->triangles;
    if (object->children) {
        for (int i = 0; i < object->childCount; ++i) {
            FreeObject3D(&object->children[i]);
        }
        delete[] object->children;
    }
    delete[] object->textures;
    delete[] object->materials;
    delete[] object->mappings;
    object->points = nullptr;
    object->triangles = nullptr;
    object->children = nullptr;
    object->textures = nullptr;
    object->materials = nullptr;
    object->mappings = nullptr;
    object->pointCount = 0;
    object->triangleCount = 0;
    object->childCount = 0;
    object->textureCount = 0;
    object->materialCount = 0;
    object->mappingCount = 0;
}

// The object must come from InitObject3D: the readers replace its pointers without freeing them,
// and a failure frees whatever they hold. Returns 1 when the whole tree was read, else 0 with the
// object empty.
int ReadObject3D(Object3D *object, DataStream *stream, int version, int resetOrientation, int role, int isRoot,
                 const char *carCode)
{
    return ReadRecord(object, stream, version, resetOrientation, role, isRoot, carCode, 0);
}

int ReadObjectFile(Object3D *object, MenuPage *page, const char *path, int resetOrientation, const char *carCode)
{
    DataStream stream;
    int version = 0;
    // A non-zero result means the file could not be opened; the object has not been touched then.
    if (stream.OpenRead(page, path, ObjectFileId, &version, ObjectFileVersion, 0)) {
        return 0;
    }
    const int read = ReadObject3D(object, &stream, version, resetOrientation, 0, 1, carCode);
    // Closed before the result is looked at, so that a failed read does not leave the stream open.
    stream.Close();
    if (!read) {
        return 0;
    }
    if (resetOrientation) {
        object->flags &= static_cast<uint16_t>(~ObjectMirroredChild);
    }
    return 1;
}

// Negates x for the position and the points and does the same for the whole tree below. Roll and
// heading wrap as 16-bit angles: 0x4000 becomes 0xC000.
void MirrorObject3D(Object3D *object)
{
    object->roll = static_cast<uint16_t>(-object->roll);
    object->heading = static_cast<uint16_t>(-object->heading);
    object->x = -object->x;
    for (int i = 0; i < object->pointCount; ++i) {
        object->points[i].x = -object->points[i].x;
    }
    for (int i = 0; i < object->triangleCount; ++i) {
        // Negating x turns a triangle inside out, so two corners change places to keep its front
        // side in front.
        uint16_t *corners = object->triangles[i].corners;
        const uint16_t second = corners[1];
        corners[1] = corners[2];
        corners[2] = second;
    }
    for (uint32_t i = 0; i < object->mappingCount; ++i) {
        MirrorMapping(object, object->mappings[i]);
    }
    for (int i = 0; i < object->childCount; ++i) {
        MirrorObject3D(&object->children[i]);
    }
}

// Moves triangles marked for the mirrored side alone over to their twin points, and places the
// children that are mirror images or have a negated x. Neither the triangle flags nor the
// sub-kinds change, so a second call would flip the corners and children back; it must run once
// for a loaded object.
void ResolveMirroredParts(Object3D *object)
{
    // Many triangles can share a mapping. Marking first and mirroring afterwards makes sure that
    // it is mirrored once, as a second time would negate its limits back.
    std::vector<uint8_t> marked(object->mappingCount, 0);
    for (int i = 0; i < object->triangleCount; ++i) {
        ObjectTriangle &triangle = object->triangles[i];
        if ((triangle.flags & (TriangleMirrorOnly | TriangleMirrored)) != TriangleMirrorOnly) {
            continue;
        }
        uint16_t *corners = triangle.corners;
        // The flag bit is flipped, not set, so a corner that already pointed at a twin goes back
        // to the original point. Swapping the other two corners keeps the front side in front.
        corners[0] ^= CornerTwin;
        const uint16_t second = corners[1];
        corners[1] = static_cast<uint16_t>(corners[2] ^ CornerTwin);
        corners[2] = static_cast<uint16_t>(second ^ CornerTwin);
        if (const GridCell *surface = ObjectSurfaceCell(object, 0, triangle.surface)) {
            const uint32_t mapping = static_cast<uint32_t>(SurfaceMapping(*surface));
            if (mapping < object->mappingCount) {
                marked[mapping] = 1;
            }
        }
    }
    for (uint32_t i = 0; i < object->mappingCount; ++i) {
        if (marked[i]) {
            MirrorMapping(object, object->mappings[i]);
        }
    }
    for (int i = 0; i < object->childCount; ++i) {
        Object3D &child = object->children[i];
        // A mirror image is turned over with everything below it, while the other sub-kind just
        // moves to the opposite side and keeps its shape.
        if (child.subKind == SubKindMirrorImage) {
            MirrorObject3D(&child);
        } else if (child.subKind == SubKindNegateX) {
            child.x = -child.x;
        }
    }
}

// Returns 0 and leaves the object alone when a repeat is already pending or the result would not
// fit the corner index bits or the 16-bit triangle count. With n below 2 there is one copy, but
// the arrays are still replaced, so FreeRepeatedCopies is called in the same way.
int RepeatObjectAroundAxis(Object3D *object, int n)
{
    const int pointCount = object->pointCount;
    const int triangleCount = object->triangleCount;
    const int copies = n > 1 ? n : 1;
    if (PendingRepeat.object || copies * pointCount > CornerIndexMask + 1 || copies * triangleCount > 0xFFFF) {
        return 0;
    }
    const int totalPoints = copies * pointCount;
    ObjectPoint *points = new ObjectPoint[totalPoints > 0 ? totalPoints : 1];
    ObjectTriangle *triangles = new ObjectTriangle[copies * triangleCount > 0 ? copies * triangleCount : 1];
    std::copy(object->points, object->points + pointCount, points);
    std::copy(object->triangles, object->triangles + triangleCount, triangles);

    // Copy 0: points on the axis stay shared by every copy; a mirrored corner
    // links to the same point of the next copy (of copy 0 itself when there
    // is no other, so that no corner ever points past the array).
    for (int t = 0; t < triangleCount; ++t) {
        for (uint16_t &corner : triangles[t].corners) {
            const int index = corner & CornerIndexMask;
            const ObjectPoint &point = points[index];
            if (point.y == 0 && point.z == 0) {
                corner = static_cast<uint16_t>(index | CornerShared);
            } else if (corner & CornerTwin) {
                // Twin links join neighbouring copies into a ring. With 3 copies of 10 points, a
                // twin corner on point 4 becomes 14 here; for copy 2 it is 14 + 20 = 34, which
                // wraps to 4 and closes the ring. The twin flag itself is dropped.
                int linked = pointCount + index;
                if (linked >= totalPoints) {
                    linked -= totalPoints;
                }
                corner = static_cast<uint16_t>(linked);
            }
        }
    }
    for (int k = 1; k < copies; ++k) {
        // Copy k is turned by k parts of a full circle. For copy 1 of 4 this is a quarter turn,
        // with sine 1 and cosine 0, so y becomes -z and z becomes the old y. x does not change.
        const float radians = static_cast<float>(k) * 6.2831855f / static_cast<float>(copies);
        const uint16_t angle = AngleFromRadians(radians);
        const int32_t sine = SinTable[angle];
        const int32_t cosine = CosTable[angle];
        for (int i = 0; i < pointCount; ++i) {
            // Turned from copy 0 and not from the copy before, so that rounding errors do not add
            // up around the circle. Flags and bone come along with the point.
            ObjectPoint point = points[i];
            const int32_t y = point.y;
            const int32_t z = point.z;
            point.y = FixMultiply(y, cosine) - FixMultiply(z, sine);
            point.z = FixMultiply(y, sine) + FixMultiply(z, cosine);
            points[k * pointCount + i] = point;
        }
        for (int t = 0; t < triangleCount; ++t) {
            ObjectTriangle triangle = triangles[t];
            for (uint16_t &corner : triangle.corners) {
                // Points on the axis do not move when turned, so the copies keep using those of
                // copy 0.
                if (corner & CornerShared) {
                    continue;
                }
                int index = corner + k * pointCount;
                if (index >= totalPoints) {
                    index -= totalPoints;
                }
                corner = static_cast<uint16_t>(index);
            }
            triangles[k * triangleCount + t] = triangle;
        }
    }

    // The original arrays are set aside, not freed; the object owns the enlarged ones until
    // FreeRepeatedCopies.
    PendingRepeat.object = object;
    PendingRepeat.points = object->points;
    PendingRepeat.triangles = object->triangles;
    object->points = points;
    object->triangles = triangles;
    object->pointCount = static_cast<uint16_t>(totalPoints);
    object->triangleCount = static_cast<uint16_t>(copies * triangleCount);
    return 1;
}

// Needs the same n as the repeat, because the old counts are found by division: 30 points / 3
// copies = 10. Changes made to points or triangles in between are lost with the copies. An object
// that is not the pending one is left alone.
void FreeRepeatedCopies(Object3D *object, int n)
{
    if (PendingRepeat.object != object) {
        return;
    }
    const int copies = n > 1 ? n : 1;
    delete[] object->points;
    delete[] object->triangles;
    object->points = PendingRepeat.points;
    object->triangles = PendingRepeat.triangles;
    object->pointCount = static_cast<uint16_t>(object->pointCount / copies);
    object->triangleCount = static_cast<uint16_t>(object->triangleCount / copies);
    PendingRepeat = RepeatState{};
}

// Styles count from 1, so style 1 is entry 0 of the table; a style outside it gives null.
const char *ClockTextureName(int style)
{
    return style >= 1 && style <= ClockStyleCount ? ClockTextureNames[style - 1] : nullptr;
}

// Any known clock face is replaced, including one set by an earlier call, so the style can be
// changed again later. None of the faces has an alpha ending, so the sorted texture order stays
// right. A style outside the table changes nothing.
void SetClockTexture(Object3D *object, int style)
{
    if (style < 1 || style > ClockStyleCount) {
        return;
    }
    for (uint32_t i = 0; i < object->textureCount; ++i) {
        ObjectTexture &texture = object->textures[i];
        if (IsObjectClockTextureName(texture.name)) {
            CopyString(texture.name, ClockTextureNames[style - 1], ObjectTextureNameLength);
        }
    }
    for (int i = 0; i < object->childCount; ++i) {
        SetClockTexture(&object->children[i], style);
    }
}

// Affects textures read from now on; names already loaded stay as they are.
void SetTextureNameSubstitution(TextureNameSubstitution substitute)
{
    SubstituteTextureName = substitute;
}
