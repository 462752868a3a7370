/*
 * Loads the figures file into HumanSystem: body parts with their meshes first, then character
 * models made of joints, links, pose clips and animation blocks. Control runs from
 * HumanSystem::Load through ReadFile and Read to CharacterModel::Read, which hands each clip to
 * AnimClip::Read and each track to AnimTrack::Read. Counts from the file are checked against a
 * limit or the bytes left before they size an array, and a failure travels back up as 0. Arrays
 * are owned through raw pointers and released by explicit Free calls, so pointers and counts must
 * agree even halfway through a read. Drawables are built only after the whole file has been read.
 */
#include "scene/human_file.h"

#include <new>

#include "core/data_stream.h"
#include "core/shell_globals.h"
#include "ui/text_box.h"
#include "vehicle/body_parts.h"

HumanSystem Humans;

namespace {

constexpr int JointFileSize = 44;
constexpr int LinkFileSize = 48;
// Must match the bytes one FixTransform takes from the stream, because surplus keys are skipped by
// this size.
constexpr int KeyFileSize = 48;
// Flags and value take 4 bytes each, the two 16-bit counts 2 bytes each.
constexpr int ClipHeaderSize = 12;
constexpr int BlockHeaderSize = 24;
// Smallest stored model: density and four counts.
constexpr int ModelMinimumSize = 20;
// Smallest stored body part before its object: flags, model index, value.
constexpr int BodyPartHeaderSize = 12;

// True when count records of recordSize bytes can still be in the stream.
bool Fits(const DataStream &stream, uint32_t count, int64_t recordSize)
{
    // The product is 64-bit so that a huge count cannot wrap: 2^28 records of 48 bytes would come
    // out as 0 in 32 bits and pass.
    return static_cast<int64_t>(count) * recordSize <= stream.Remaining();
}

void SetIdentity(FixTransform &key)
{
    key = FixTransform{};
    // Elements 0, 4 and 8 are the diagonal of the 3x3 matrix, and 65536 is 1.0 in 16.16.
    key.matrix.m[0] = 65536;
    key.matrix.m[4] = 65536;
    key.matrix.m[8] = 65536;
}

void SkipBytes(DataStream &stream, int n)
{
    for (int i = 0; i < n; ++i) {
        stream.ReadU8();
    }
}

void ReadJoint(HumanJoint &joint, DataStream &stream)
{
    joint.flags = stream.ReadU32();
    for (float &h : joint.halfSize) {
        h = stream.ReadFloat();
    }
    for (int32_t &p : joint.position) {
        p = static_cast<int32_t>(stream.ReadU32());
    }
    for (float &a : joint.angles) {
        a = stream.ReadFloat();
    }
    stream.ReadBytes(joint.colour, 4);
}

void ReadLink(HumanLink &link, DataStream &stream)
{
    link.kind = stream.ReadU32();
    link.flags = stream.ReadU32();
    for (int32_t &p : link.anchor) {
        p = static_cast<int32_t>(stream.ReadU32());
    }
    for (float &a : link.angles) {
        a = stream.ReadFloat();
    }
    link.limits[0] = stream.ReadFloat();
    link.limits[1] = stream.ReadFloat();
    link.joints[0] = stream.ReadU32();
    link.joints[1] = stream.ReadU32();
}

int ReadBlock(AnimationBlock &block, DataStream &stream, int jointCount, int version)
{
    block.flags = stream.ReadU32();
    block.value = stream.ReadU32();
    stream.ReadBytes(block.bytes, 16);
    // Set before the clips are read, so a block with one clip keeps 0 and 1.
    block.extra[0] = 0.0f;
    block.extra[1] = 1.0f;
    if (!block.clips[0].Read(stream, jointCount, version)) {
        return 0;
    }
    if (block.flags & BlockTwoClips) {
        if (!block.clips[1].Read(stream, jointCount, version)) {
            return 0;
        }
        block.extra[0] = stream.ReadFloat();
        block.extra[1] = stream.ReadFloat();
    }
    return stream.overrun ? 0 : 1;
}

}  // namespace

int AnimTrack::Read(DataStream &stream, int jointCount, int keysInFile, int version)
{
    (void)version;
    value = stream.ReadFloat();
    // At least one entry is allocated, so keys is not null even for a figure without joints.
    keys = new FixTransform[jointCount > 0 ? jointCount : 1];
    for (int i = 0; i < jointCount; ++i) {
        // With 33 joints and 31 stored keys, keys 31 and 32 become identity. With 33 stored keys
        // and 31 joints, the last two are skipped below.
        if (i < keysInFile) {
            keys[i].Read(stream);
        } else {
            SetIdentity(keys[i]);
        }
    }
    // Keys for joints the figure does not have: dropped, so that what
    // follows is read in step.
    for (int i = jointCount; i < keysInFile; ++i) {
        SkipBytes(stream, KeyFileSize);
    }
    return stream.overrun ? 0 : 1;
}

void AnimTrack::Init(FixTransform *ownedKeys)
{
    value = 0.0f;
    keys = ownedKeys;
}

AnimClip::AnimClip()
{
    tracks = nullptr;
    Reset();
}

// Forgets the tracks without releasing them, so a clip that owns tracks must go through Free
// instead.
void AnimClip::Reset()
{
    flags = 0;
    value = 1.0f;
    trackCount = 0;
    secondCount = 0;
    tracks = nullptr;
}

int AnimClip::Read(DataStream &stream, int jointCount, int version)
{
    flags = stream.ReadU32();
    value = stream.ReadFloat();
    const int count = stream.ReadU16() & 0xFFFF;
    const int keysInFile = stream.ReadU16() & 0xFFFF;
    secondCount = 0;
    trackCount = 0;
    tracks = nullptr;
    // A track is a 4-byte value and its keys: two tracks of 31 keys need 2 * (4 + 31 * 48) = 2984
    // bytes.
    if (stream.overrun || !Fits(stream, static_cast<uint32_t>(count), 4 + int64_t(keysInFile) * KeyFileSize)) {
        return 0;
    }
    if (count == 0) {
        return 1;
    }
    tracks = new AnimTrack[count];
    // Free deletes the keys of all trackCount tracks, so the pointers must be null before the
    // first read can fail.
    for (int i = 0; i < count; ++i) {
        tracks[i].keys = nullptr;
    }
    trackCount = static_cast<uint16_t>(count);
    for (int i = 0; i < count; ++i) {
        if (!tracks[i].Read(stream, jointCount, keysInFile, version)) {
            Free();
            return 0;
        }
    }
    return 1;
}

int AnimClip::InitFromPose(const BodyPartSet &poses)
{
    Reset();
    FixTransform *keys = poses.AllocPoses();
    tracks = keys != nullptr ? new (std::nothrow) AnimTrack[1] : nullptr;
    if (tracks == nullptr) {
        // Reached when either allocation failed. Deleting null does nothing, so one path serves
        // both cases.
        delete[] keys;
        Reset();
        return 0;
    }
    tracks[0].Init(keys);
    trackCount = 1;
    return 1;
}

int AnimClip::Load(const char *path, MenuPage *page, int jointCount)
{
    DataStream stream;
    int version = 0;
    // A nonzero result from OpenRead means failure here.
    if (stream.OpenRead(page, path, AnimFileId, &version, AnimFileVersion, 0)) {
        return 0;
    }
    if (version < AnimFileFirstVersion) {
        stream.Close();
        ShowTextBox2(page, "Could not open file :", path);
        return 0;
    }
    const int read = Read(stream, jointCount, version) && !stream.overrun;
    stream.Close();
    if (!read) {
        // Read can fail on the clip header with flags and value already stored. Free puts those
        // back to the empty state too.
        Free();
    }
    return read;
}

// Can be called again on an empty clip, because Reset leaves tracks null.
void AnimClip::Free()
{
    if (tracks) {
        for (int i = 0; i < trackCount; ++i) {
            delete[] tracks[i].keys;
        }
        delete[] tracks;
    }
    Reset();
}

CharacterModel::CharacterModel()
{
    density = 1000.0f;
    jointCount = 0;
    joints = nullptr;
    linkCount = 0;
    links = nullptr;
    blockCount = 0;
    blocks = nullptr;
}

int CharacterModel::WeightedJointCount() const
{
    int count = 0;
    for (uint32_t i = 0; i < jointCount; ++i) {
        // For example, 20 joints of which 11 are paired give 31 bodies, just enough for
        // MinWeightedJoints.
        count += (joints[i].flags & JointPaired) ? 2 : 1;
    }
    return count;
}

// Expects an empty model, since the arrays are assigned without releasing earlier ones. Each
// failure after that goes through Free.
int CharacterModel::Read(DataStream &stream, int version)
{
    density = stream.ReadFloat();

    const uint32_t storedJoints = stream.ReadU32();
    if (stream.overrun || storedJoints == 0 || !Fits(stream, storedJoints, JointFileSize)) {
        Free();
        return 0;
    }
    joints = new HumanJoint[storedJoints];
    jointCount = storedJoints;
    uint32_t body = 0;
    for (uint32_t i = 0; i < jointCount; ++i) {
        ReadJoint(joints[i], stream);
        // Running body index: a single, a paired and a single joint get 0, 1 and 3. Body 2 is the
        // mirrored side of the paired joint.
        joints[i].firstBody = body;
        body += (joints[i].flags & JointPaired) ? 2 : 1;
    }
    const int weighted = WeightedJointCount();
    if (weighted < MinWeightedJoints) {
        Free();
        return 0;
    }

    const uint32_t storedLinks = stream.ReadU32();
    if (stream.overrun || !Fits(stream, storedLinks, LinkFileSize)) {
        Free();
        return 0;
    }
    if (storedLinks > 0) {
        links = new HumanLink[storedLinks];
        linkCount = storedLinks;
    }
    uint32_t record = 0;
    for (uint32_t i = 0; i < linkCount; ++i) {
        ReadLink(links[i], stream);
        // Numbered like the bodies, so BuildPoseSet can place each link's records directly.
        links[i].firstLinkRecord = record;
        record += (links[i].flags & LinkPaired) ? 2 : 1;
        // A link to a joint the model does not have could not be built.
        if (links[i].joints[0] >= jointCount || links[i].joints[1] >= jointCount) {
            Free();
            return 0;
        }
    }

    const uint32_t clipCount = stream.ReadU32();
    if (stream.overrun || clipCount > static_cast<uint32_t>(AnimClipSlots)) {
        Free();
        return 0;
    }
    for (uint32_t i = 0; i < clipCount; ++i) {
        // Clips hold one key per body, hence the weighted count and not jointCount. Slots from
        // clipCount up stay empty.
        if (!clips[i].Read(stream, weighted, version)) {
            Free();
            return 0;
        }
    }

    const uint32_t storedBlocks = stream.ReadU32();
    // The smallest block is its header and one clip without tracks, 24 + 12 = 36 bytes.
    if (stream.overrun || !Fits(stream, storedBlocks, BlockHeaderSize + ClipHeaderSize)) {
        Free();
        return 0;
    }
    if (storedBlocks > 0) {
        blocks = new AnimationBlock[storedBlocks];
        // Set before the blocks are read, so that Free reaches the clips of a block that failed
        // halfway.
        blockCount = storedBlocks;
    }
    for (uint32_t i = 0; i < blockCount; ++i) {
        if (!ReadBlock(blocks[i], stream, weighted, version)) {
            Free();
            return 0;
        }
    }
    if (stream.overrun) {
        Free();
        return 0;
    }
    return 1;
}

void CharacterModel::Free()
{
    delete[] joints;
    delete[] links;
    // AnimClip has no destructor, so the tracks of these clips and of the block clips below must
    // be released by hand.
    for (AnimClip &clip : clips) {
        clip.Free();
    }
    if (blocks) {
        for (uint32_t i = 0; i < blockCount; ++i) {
            blocks[i].clips[0].Free();
            blocks[i].clips[1].Free();
        }
        delete[] blocks;
    }
    *this = CharacterModel();
}

int HumanSystem::Load(MenuPage *page)
{
    if (loaded) {
        return 1;
    }
    if (!ReadFile(HumanFilePath, page)) {
        // ReadFile may stop with some parts and models in place. Free clears them using the counts
        // set so far.
        Free();
        return 0;
    }
    // The drawables place their nodes with the angle tables, which start-up
    // builds after this step.
    if (IdentityTransform.matrix.m[0] == 0) {
        BuildTrigTables();
        InitIdentityTransform();
    }
    if (!BuildDrawables(GraphicsEnabled)) {
        Free();
        return 0;
    }
    // Set before registering, because the registered interface answers with empty results until
    // loaded is set.
    loaded = 1;
    RegisterHumanFigures();
    return 1;
}

int HumanSystem::ReadFile(const char *path, MenuPage *page)
{
    DataStream stream;
    int version = 0;
    if (stream.OpenRead(page, path, HumanFileId, &version, HumanFileVersion, 0)) {
        return 0;
    }
    const int read = Read(stream, version) && !stream.overrun;
    stream.Close();
    return read;
}

int HumanSystem::Read(DataStream &stream, int version)
{
    const uint32_t parts = stream.ReadU32();
    if (stream.overrun || !Fits(stream, parts, BodyPartHeaderSize)) {
        return 0;
    }
    if (parts > 0) {
        bodyParts = new HumanBodyPart[parts];
        // All objects are initialised before the first is read, since Free passes every one to
        // FreeObject3D even if reading stops early.
        for (uint32_t i = 0; i < parts; ++i) {
            InitObject3D(&bodyParts[i].object);
        }
        bodyPartCount = static_cast<int>(parts);
    }
    for (int i = 0; i < bodyPartCount; ++i) {
        HumanBodyPart &part = bodyParts[i];
        part.flags = stream.ReadU32();
        part.modelIndex = stream.ReadU32();
        part.value = stream.ReadFloat();
        if (!ReadObject3D(&part.object, &stream, version, 0, 0, 1, nullptr)) {
            return 0;
        }
    }

    const uint32_t storedModels = stream.ReadU32();
    if (stream.overrun || !Fits(stream, storedModels, ModelMinimumSize)) {
        return 0;
    }
    if (storedModels > 0) {
        models = new CharacterModel[storedModels];
        modelCount = static_cast<int>(storedModels);
    }
    for (int i = 0; i < modelCount; ++i) {
        if (!models[i].Read(stream, version)) {
            return 0;
        }
    }
    // Every body part is skinned to a model of this file.
    for (int i = 0; i < bodyPartCount; ++i) {
        // This has to wait until here because the models follow the body parts in the file. With
        // no models, any body part makes the file fail.
        if (bodyParts[i].modelIndex >= static_cast<uint32_t>(modelCount)) {
            return 0;
        }
    }
    return stream.overrun ? 0 : 1;
}

// Unregisters first, so that figures stop asking, then drops the records, which point at objects
// inside bodyParts. Counts and pointers are cleared at the end, so it also serves a system that is
// empty or partly loaded.
void HumanSystem::Free()
{
    UnregisterHumanFigures();
    FreeDrawables();
    for (int i = 0; i < bodyPartCount; ++i) {
        FreeObject3D(&bodyParts[i].object);
    }
    delete[] bodyParts;
    for (int i = 0; i < modelCount; ++i) {
        models[i].Free();
    }
    delete[] models;
    loaded = 0;
    modelCount = 0;
    models = nullptr;
    bodyPartCount = 0;
    bodyParts = nullptr;
}
