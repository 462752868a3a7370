/*
 * Reads one shared object record, either a 3D object or a lathe object, and builds the model that
 * placed copies show. Reading fills the plain fields first and then allocates the one held object
 * that the kind byte selects; a failure leaves nothing held. Building comes after a successful
 * read and turns the held object into a model node. The holder owns both and has no destructor, so
 * its user must call Free to release them.
 */
#include "world/object_holder.h"
#include "world/lathe_mesh.h"
#include "world/lathe_object.h"
#include "world/lit_mesh_object.h"

#include <climits>
#include <cmath>

#include "core/data_stream.h"
#include "render/model_build.h"
#include "render/model_node.h"
#include "render/object_file.h"
#include "world/lathe_object.h"

namespace {

// Bytes before the held object: kind, three flag bytes, five floats, four bytes.
constexpr int64_t HolderFieldBytes = 4 + 5 * 4 + 4;

// A 3D object placed in the world must have one to four detail levels in
// every record; the reader itself takes 0.
bool LevelCountsValid(const Object3D *object)
{
    if (object->lodCount < 1 || object->lodCount > MaxObjectLods) {
        return false;
    }
    // One bad record anywhere in the tree refuses the whole object, since the first false is
    // passed up through all levels.
    for (int i = 0; i < object->childCount; ++i) {
        if (!LevelCountsValid(&object->children[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

int ObjectHolder::Read(DataStream *stream, int version)
{
    // Releases what an earlier read or build left, so a holder can be read again without leaking.
    Free();
    // The 28 fixed bytes are checked up front. The two optional floats are not among them, so a
    // record with exactly 28 bytes left and that flag set is caught by the second overrun test
    // below.
    if (stream->overrun || stream->Remaining() < HolderFieldBytes) {
        return HolderTruncated;
    }
    kind = static_cast<uint8_t>(stream->ReadU8());
    flags1 = static_cast<uint8_t>(stream->ReadU8());
    flags2 = static_cast<uint8_t>(stream->ReadU8());
    flags3 = static_cast<uint8_t>(stream->ReadU8());
    scale = stream->ReadFloat();
    stiffness = stream->ReadFloat();
    friction = stream->ReadFloat();
    damping = stream->ReadFloat();
    density = stream->ReadFloat();
    if (flags2 & HolderExtraFloats) {
        stream->ReadFloat();
        stream->ReadFloat();
    }
    movable = static_cast<uint8_t>(stream->ReadU8());
    placeable = static_cast<uint8_t>(stream->ReadU8());
    pitPlace = static_cast<uint8_t>(stream->ReadU8());
    spare = static_cast<uint8_t>(stream->ReadU8());
    if (stream->overrun) {
        return HolderTruncated;
    }

    if (kind == HolderObject3D) {
        object = new Object3D;
        // Initialised before reading because a failed read still hands the object to FreeObject3D
        // through Free. The level counts are walked only once the reader has accepted the tree.
        InitObject3D(object);
        if (!ReadObject3D(object, stream, version, 1, 1, 1, nullptr) || !LevelCountsValid(object)) {
            Free();
            return HolderBadObject;
        }
        return HolderReadOk;
    }
    if (kind == HolderLathe) {
        lathe = new ObjectRecordList;
        if (lathe->Read(stream, version) != 0) {
            Free();
            return HolderBadObject;
        }
        return HolderReadOk;
    }
    return HolderBadKind;
}

Object3D *ObjectHolder::GetObject() const
{
    return kind == HolderObject3D ? object : nullptr;
}

const char *ObjectHolder::GetName() const
{
    // Tests the pointers and not the kind, which keeps its value after Free or a failed Read while
    // both pointers are null.
    if (object) {
        return object->name;
    }
    if (lathe) {
        return lathe->name;
    }
    return "";
}

ObjectRecordList *ObjectHolder::GetLatheObject() const
{
    return kind == HolderLathe ? lathe : nullptr;
}

static int32_t HolderModelScale(float scale)
{
    // Adding a half and flooring rounds to the nearest 16.16 unit: 1.5 gives 98304. Results
    // outside 32 bits are clamped before the cast, which would be undefined for them: 40000.0
    // gives INT32_MAX.
    const double units = std::floor(static_cast<double>(scale) * 65536.0 + 0.5);
    // Written as a negated comparison so that NaN enters the branch too; there it fails the test
    // below zero and gives 0.
    if (!(units > -2147483648.0))  // NaN too
        return units < 0.0 ? INT32_MIN : 0;
    return units >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(units);
}

void ObjectHolder::BuildModel()
{
    FreeModel();
    model = CreateModelNode();
    if (model == nullptr)
        return;
    if (kind == HolderLathe && lathe != nullptr) {
        MeshSlot level{};
        // The default is a lower limit: a lathe with fewer segments is raised to it, one with more
        // keeps its own count.
        level.segments = static_cast<uint16_t>(lathe->segments < DefaultLatheSegments ? DefaultLatheSegments
                                                                                       : lathe->segments);
        level.second = 1;
        BuildLatheModel(*lathe, model, level, scale);
        return;
    }
    // With nothing held the empty node stays in place, so a non-null model does not prove that
    // there is something to draw.
    if (kind != HolderObject3D || object == nullptr)
        return;
    const int32_t s = HolderModelScale(scale);
    LoadObjectTextures(object, 0, 0, 0, AllObjectParts);
    BuildModelFromObject(object, model, 0, BuildNoChildren, 0, s, s, AllObjectParts);
}

void ObjectHolder::FreeModel()
{
    DeleteModelNode(model);
    model = nullptr;
}

void ObjectHolder::Free()
{
    // The model goes before the object it was built from. Pointers are set to null as they are
    // released, so Free may be called repeatedly.
    FreeModel();
    if (object) {
        FreeObject3D(object);
        delete object;
        object = nullptr;
    }
    if (lathe) {
        lathe->Free();
        // Always allocated as an ObjectRecordList itself: the destructor
        // need not be virtual to end it exactly.
        lathe->~ObjectRecordList();
        ::operator delete(lathe);
        lathe = nullptr;
    }
}
