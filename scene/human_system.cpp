// The human system's built half: pose sets, driver records with their
// drawables, the record searches, the interface the world's figures use, and
// the posing of a driver from a steering clip.

#include <cmath>
#include <cstring>
#include <new>

#include "core/float_matrix.h"
#include "render/model_build.h"
#include "render/model_node.h"
#include "scene/human_file.h"
#include "vehicle/body_parts.h"

namespace {

constexpr float Pi = 3.14159265358979f;

// RotationZ(a) x RotationX(b) x RotationY(c).
void JointOrientation(float a, float b, float c, float out[9])
{
    float z[9];
    float xy[9];
    SetFloatRotationZ(z, a);
    SetFloatRotationXY(xy, b, c);
    MultiplyFloatMatrix(z, xy, out);
}

// Fills a pose-set body from a joint's box: mass, inertia, corner points, contact constants and
// rest pose. The mirrored side shares all of these except its position and orientation.
void SetBody(BodyPart &body, const HumanJoint &joint, float density, bool mirrored)
{
    const float hx = joint.halfSize[0];
    const float hy = joint.halfSize[1];
    const float hz = joint.halfSize[2];
    // The factor 8 turns half sizes into full ones: half sizes 0.1, 0.1 and 0.25 at density 1000
    // give a mass of 20.
    body.mass = hx * hy * hz * density * 8.0f;
    std::memset(body.inertia, 0, sizeof(body.inertia));
    std::memset(body.inverseInertia, 0, sizeof(body.inverseInertia));
    // Inertia of a solid box in half sizes, m / 3 * (b * b + c * c). For the box of mass 20 above,
    // about 0.483 around x and y and 0.133 around z.
    const float third = body.mass / 3.0f;
    body.inertia[0] = third * (hy * hy + hz * hz);
    body.inertia[4] = third * (hx * hx + hz * hz);
    body.inertia[8] = third * (hx * hx + hy * hy);
    for (int i = 0; i < 9; i += 4) {
        // Steps over the diagonal only. A joint without volume has zero inertia and gets inverse 0
        // instead of a division by zero.
        body.inverseInertia[i] = body.inertia[i] > 0.0f ? 1.0f / body.inertia[i] : 0.0f;
    }
    if (body.usable) {
        // The eight box corners, with z changing fastest: point 0 is (-x, -y, -z) and point 5 is
        // (+x, -y, +z).
        int p = 0;
        for (int sx = -1; sx <= 1; sx += 2) {
            for (int sy = -1; sy <= 1; sy += 2) {
                for (int sz = -1; sz <= 1; sz += 2) {
                    CollisionPoint &point = body.points[p++];
                    point.Clear();
                    point.local[0] = sx * hx;
                    point.local[1] = sy * hy;
                    point.local[2] = sz * hz;
                }
            }
        }
    }
    // Half the box diagonal, so a sphere of this radius around the centre reaches every corner.
    body.radius = std::sqrt(hx * hx + hy * hy + hz * hz);
    // Both constants scale with the mass: a body of mass 20 gets stiffness 20000 and damping 1000.
    body.stiffness = body.mass * 1000.0f;
    body.damping = body.mass * 50.0f;
    const float sign = mirrored ? -1.0f : 1.0f;
    body.position.x = mirrored ? -joint.position[0] : joint.position[0];
    body.position.y = joint.position[1];
    body.position.z = joint.position[2];
    // Mirroring in x reverses rotations about y and z but keeps those about x, so a and c change
    // sign and b does not.
    JointOrientation(sign * joint.angles[0], joint.angles[1], sign * joint.angles[2], body.orientation);
}

// The anchor (16.16) relative to a body, in metres in the body's frame.
void AnchorInBody(const FixVector &anchor, const BodyPart &body, float out[3])
{
    // The difference is still in 16.16 and is scaled to metres here: 32768 becomes 0.5.
    const float d[3] = {static_cast<float>(anchor.x - body.position.x) * (1.0f / 65536.0f),
                        static_cast<float>(anchor.y - body.position.y) * (1.0f / 65536.0f),
                        static_cast<float>(anchor.z - body.position.z) * (1.0f / 65536.0f)};
    for (int r = 0; r < 3; ++r) {
        // Multiplies by the transposed orientation, which for a rotation is its inverse, to turn
        // the offset into the body's own frame.
        out[r] = body.orientation[r] * d[0] + body.orientation[3 + r] * d[1] + body.orientation[6 + r] * d[2];
    }
}

// Both bodies must already have their rest position and orientation, because the anchors are
// expressed relative to them.
void SetLinkRecord(HumanLinkRecord &record, const HumanLink &link, const BodyPartSet &set, int first, int second,
                   bool mirrored)
{
    record.kind = link.kind;
    record.bodies[0] = first;
    record.bodies[1] = second;
    // The mirrored record takes the anchor on the other side of x = 0, matching how SetBody places
    // mirrored bodies.
    const FixVector anchor = {mirrored ? -link.anchor[0] : link.anchor[0], link.anchor[1], link.anchor[2]};
    AnchorInBody(anchor, set.parts[first], record.anchors[0]);
    AnchorInBody(anchor, set.parts[second], record.anchors[1]);
    const float sign = mirrored ? -1.0f : 1.0f;
    JointOrientation(sign * link.angles[0], link.angles[1], sign * link.angles[2], record.frame);
    for (int i = 0; i < 2; ++i) {
        // Dividing by 360 halves the angle while converting it to radians. The result is the chord
        // of the limit on a unit circle: 60 degrees gives 2 * sin(30 degrees) = 1.0.
        record.limits[i] = 2.0f * std::sin(link.limits[i] * Pi / 360.0f);
    }
}

// The body a joint's mirrored side uses: its second body when paired.
int MirrorBody(const HumanJoint &joint)
{
    // A single joint returns its only body, so a paired link between a single and a paired joint
    // ties both sides to that one body.
    return static_cast<int>(joint.firstBody) + ((joint.flags & JointPaired) ? 1 : 0);
}

// The variants of a body part's object: its surface rows (at least one).
int VariantCount(const Object3D &object)
{
    // An object without surface rows still counts as one variant, so every body part yields at
    // least one record.
    return object.surfaces.width > 0 ? object.surfaces.width : 1;
}

void FreeRecordDrawables(DriverRecord &record)
{
    // Visits every slot and not just the built levels. Clearing each pointer keeps a later call
    // from deleting the same node twice.
    for (ModelNode *&node : record.drawables) {
        DeleteModelNode(node);
        node = nullptr;
    }
    record.levelCount = 0;
}

// Level `level` of the part's object skinned to the pose set's rest pose.
ModelNode *BuildDrawable(Object3D *object, const BodyPartSet &set, const SkeletonEntry *entries,
                         const FixTransform *bones, int level, int surfaceRow)
{
    ModelNode *node = CreateModelNode();
    if (node == nullptr) {
        return nullptr;
    }
    // Borrows the caller's arrays, both of which must hold set.count entries.
    const ModelSkeleton skeleton = {entries, set.count, bones, set.count};
    BuildModelFromObject(object, node, nullptr, nullptr, level, BuildNoChildren, surfaceRow, &skeleton, 65536,
                         65536, AllObjectParts);
    return node;
}

}  // namespace

// Builds in two stages, all bodies first and then the links, which measure their anchors from
// finished bodies. The earlier contents of the set are released, so it can be filled again.
int CharacterModel::BuildPoseSet(BodyPartSet &set) const
{
    delete[] set.parts;
    delete[] set.links;
    set.parts = nullptr;
    set.links = nullptr;
    set.count = 0;
    set.linkCount = 0;
    const int bodies = WeightedJointCount();
    int linkRecords = 0;
    for (uint32_t i = 0; i < linkCount; ++i) {
        // Counts by the same rule that numbered firstLinkRecord in CharacterModel::Read. If the
        // two differed, records would land outside the buffer.
        linkRecords += (links[i].flags & LinkPaired) ? 2 : 1;
    }
    set.parts = new (std::nothrow) BodyPart[bodies > 0 ? bodies : 1];
    // The set stores links as raw bytes, and a model without links leaves the buffer null.
    set.links = linkRecords > 0 ? new (std::nothrow) uint8_t[linkRecords * sizeof(HumanLinkRecord)] : nullptr;
    if (set.parts == nullptr || (linkRecords > 0 && set.links == nullptr)) {
        delete[] set.parts;
        set.parts = nullptr;
        return 0;
    }
    // The counts are set only once both buffers exist, so a failed build leaves them at 0.
    set.count = bodies;
    set.linkCount = linkRecords;
    for (uint32_t j = 0; j < jointCount; ++j) {
        const HumanJoint &joint = joints[j];
        SetBody(set.parts[joint.firstBody], joint, density, false);
        if (joint.flags & JointPaired) {
            // The mirrored body directly follows the first one, the order in which firstBody was
            // assigned.
            SetBody(set.parts[joint.firstBody + 1], joint, density, true);
        }
    }
    HumanLinkRecord *records = reinterpret_cast<HumanLinkRecord *>(set.links);
    for (uint32_t i = 0; i < linkCount; ++i) {
        const HumanLink &link = links[i];
        // Both indices are in range because CharacterModel::Read refuses a link to a joint beyond
        // jointCount.
        const HumanJoint &a = joints[link.joints[0]];
        const HumanJoint &b = joints[link.joints[1]];
        HumanLinkRecord *record = &records[link.firstLinkRecord];
        // Creates a zeroed record inside the byte buffer before it is written.
        new (record) HumanLinkRecord{};
        SetLinkRecord(*record, link, set, static_cast<int>(a.firstBody), static_cast<int>(b.firstBody), false);
        if (link.flags & LinkPaired) {
            new (record + 1) HumanLinkRecord{};
            SetLinkRecord(record[1], link, set, MirrorBody(a), MirrorBody(b), true);
        }
    }
    return 1;
}

// Starts from nothing, then makes one pose set per model and one record per variant of each body
// part. A failure returns with whatever was built so far still in place, and Load then clears it
// through Free.
int HumanSystem::BuildDrawables(int withGraphics)
{
    FreeDrawables();
    if (modelCount > 0) {
        poseSets = new (std::nothrow) BodyPartSet[modelCount];
        if (poseSets == nullptr) {
            return 0;
        }
        for (int i = 0; i < modelCount; ++i) {
            if (!models[i].BuildPoseSet(poseSets[i])) {
                return 0;
            }
        }
    }
    int count = 0;
    for (int i = 0; i < bodyPartCount; ++i) {
        // Counts first so that the records can be one array: parts with 3, 0 and 2 surface rows
        // give 3 + 1 + 2 = 6 records.
        count += VariantCount(bodyParts[i].object);
    }
    if (count > 0) {
        records = new (std::nothrow) DriverRecord[count];
        if (records == nullptr) {
            return 0;
        }
    }
    recordCount = 0;
    for (int i = 0; i < bodyPartCount; ++i) {
        HumanBodyPart &part = bodyParts[i];
        const int variants = VariantCount(part.object);
        for (int v = 0; v < variants; ++v) {
            DriverRecord &record = records[recordCount++];
            // Zeroing makes the drawable pointers null, which FreeRecordDrawables relies on when
            // it first visits the record.
            std::memset(&record, 0, sizeof(record));
            record.flags = part.flags;
            record.type = part.modelIndex;
            record.value = part.value;
            // Points into bodyParts, so that array must stay in place for as long as the records
            // exist.
            record.object = &part.object;
            record.surfaceRow = v;
        }
    }
    // Without graphics the records keep levelCount 0 but can still be searched and posed.
    if (withGraphics) {
        BuildRecordDrawables();
    }
    return 1;
}

// Replaces only the model nodes. Records and pose sets stay where they are, so record indices held
// elsewhere keep their meaning.
void HumanSystem::BuildRecordDrawables()
{
    for (int r = 0; r < recordCount; ++r) {
        DriverRecord &record = records[r];
        FreeRecordDrawables(record);
        const BodyPartSet *set = PoseSetOf(r);
        // Skeleton entries store body indices in 8 bits, so a larger set cannot be described. Such
        // a record is left without drawables.
        if (set == nullptr || set->count <= 0 || set->count > 255) {
            continue;
        }
        const CharacterModel &model = models[record.type];
        SkeletonEntry *entries = new SkeletonEntry[set->count];
        // When this returns null, the level loop below does not run and the record keeps no
        // levels.
        FixTransform *bones = set->AllocPoses();
        for (int b = 0; b < set->count; ++b) {
            // Each body first maps to itself, which is the final state for bodies of single
            // joints.
            entries[b].transform = static_cast<uint8_t>(b);
            entries[b].mirror = static_cast<uint8_t>(b);
        }
        for (uint32_t j = 0; j < model.jointCount; ++j) {
            const HumanJoint &joint = model.joints[j];
            if (joint.flags & JointPaired) {
                // The two sides of a paired joint name each other: for firstBody 4, entry 4
                // mirrors to 5 and entry 5 to 4.
                entries[joint.firstBody].mirror = static_cast<uint8_t>(joint.firstBody + 1);
                entries[joint.firstBody + 1].mirror = static_cast<uint8_t>(joint.firstBody);
            }
        }
        LoadObjectTextures(record.object, 0, 0, 0, AllObjectParts);
        const int levels = record.object->lodCount < DriverLevelCount ? record.object->lodCount : DriverLevelCount;
        for (int level = 0; level < levels && bones != nullptr; ++level) {
            record.drawables[level] = BuildDrawable(record.object, *set, entries, bones, level, record.surfaceRow);
            record.levelDistances[level] = record.object->lodDistances[level];
            // Stopping at the first failure keeps the built levels contiguous from 0, so
            // levelCount alone tells which slots are filled.
            if (record.drawables[level] == nullptr) {
                break;
            }
            record.levelCount = level + 1;
        }
        // The poses and entries are scratch for this record's levels and belong to this loop.
        delete[] bones;
        delete[] entries;
    }
}

// The nodes have to go before the array that holds their pointers. Null pointers and a zero count
// afterwards let the searches and PoseSetOf find nothing.
void HumanSystem::FreeDrawables()
{
    if (records != nullptr) {
        for (int i = 0; i < recordCount; ++i) {
            FreeRecordDrawables(records[i]);
        }
    }
    delete[] records;
    records = nullptr;
    recordCount = 0;
    delete[] poseSets;
    poseSets = nullptr;
}

void HumanSystem::RebuildDrawables()
{
    if (!loaded) {
        return;
    }
    BuildRecordDrawables();
}

int HumanSystem::FindFirstOfType(uint32_t type) const
{
    if (!loaded) {
        return 0;
    }
    for (int i = 0; i < recordCount; ++i) {
        if ((records[i].flags & DriverChoosable) && records[i].type == type) {
            return i;
        }
    }
    // The record count is one past the last valid index, so callers must compare before using the
    // result as an index.
    return recordCount;
}

int HumanSystem::FindLastOfType(uint32_t type) const
{
    if (!loaded) {
        return 0;
    }
    // Record 0 is not tested because the fallback is 0 anyway. If only record 0 or no record
    // matches, the result is the same.
    for (int i = recordCount - 1; i >= 1; --i) {
        if ((records[i].flags & DriverChoosable) && records[i].type == type) {
            return i;
        }
    }
    return 0;
}

uint32_t HumanSystem::GetRecordType(int i) const
{
    if (!loaded || i < 0 || i >= recordCount) {
        return 2;
    }
    return records[i].type;
}

// Needs no check of loaded, since recordCount is 0 while the system is empty. The pointer argument
// may be null, and the record it receives lasts until the records are next freed.
int HumanSystem::FindWorldFigure(const DriverRecord **record) const
{
    for (int i = 0; i < recordCount; ++i) {
        if (records[i].flags & DriverWorldFigure) {
            if (record != nullptr) {
                *record = &records[i];
            }
            return i;
        }
    }
    if (record != nullptr) {
        *record = nullptr;
    }
    return recordCount;
}

const BodyPartSet *HumanSystem::PoseSetOf(int record) const
{
    // Does not test loaded, because BuildRecordDrawables calls this during Load, before that flag
    // is set.
    if (poseSets == nullptr || record < 0 || record >= recordCount ||
        records[record].type >= static_cast<uint32_t>(modelCount)) {
        return nullptr;
    }
    return &poseSets[records[record].type];
}

int HumanSystem::JointCountOf(int record) const
{
    const BodyPartSet *set = PoseSetOf(record);
    // Counts bodies and not stored joints, so it matches the number of keys in the model's clips.
    return set != nullptr ? set->count : 0;
}

// --- The interface of the world's figures ---

namespace {

// Adapter without state of its own: each call reads Humans afresh, so answers follow a load or a
// free at once. A record out of range gives zero, null or no change to the output.
class HumanFigures final : public FigureHumanSystem {
public:
    int RecordCount() const override { return Humans.loaded ? Humans.recordCount : 0; }
    uint32_t RecordFlags(int record) const override
    {
        return Valid(record) ? Humans.records[record].flags : 0;
    }
    float RecordSize(int record) const override { return Valid(record) ? Humans.records[record].value : 0.0f; }
    int JointCount(int record) const override { return Valid(record) ? Humans.JointCountOf(record) : 0; }
    int BlockCount(int record) const override
    {
        const CharacterModel *model = Model(record);
        return model != nullptr ? static_cast<int>(model->blockCount) : 0;
    }
    FigureBlock Block(int record, int index) const override
    {
        FigureBlock out = {};
        const CharacterModel *model = Model(record);
        if (model == nullptr || index < 0 || index >= static_cast<int>(model->blockCount)) {
            return out;
        }
        const AnimationBlock &block = model->blocks[index];
        out.flags = block.flags;
        // The block's value word is passed on as the group mask.
        out.groupMask = block.value;
        out.low = block.extra[0];
        out.high = block.extra[1];
        for (int c = 0; c < 2; ++c) {
            const AnimClip &clip = block.clips[c];
            // Only the first track of each clip is handed out, and a clip without tracks gives
            // null. The keys still belong to the model and end with it.
            out.keys[c] = clip.trackCount > 0 && clip.tracks != nullptr ? clip.tracks[0].keys : nullptr;
        }
        return out;
    }
    void DefaultPose(int record, FixTransform *keys) const override
    {
        const BodyPartSet *set = Humans.PoseSetOf(record);
        // Without a pose set the caller's keys are left as they were.
        if (set != nullptr) {
            set->SavePoses(keys);
        }
    }
    void BlendPoses(int record, const FixTransform *a, const FixTransform *b, float t,
                    FixTransform *keys) const override
    {
        // An invalid record has joint count 0, so the blend writes nothing.
        BlendFigureKeys(a, b, t, keys, JointCount(record));
    }
    int LevelCount(int record) const override { return Valid(record) ? Humans.records[record].levelCount : 0; }
    int32_t LevelDistance(int record, int level) const override
    {
        return Valid(record) && level >= 0 && level < DriverLevelCount ? Humans.records[record].levelDistances[level]
                                                                      : 0;
    }
    ModelNode *LevelDrawable(int record, int level) const override
    {
        // The level is checked against the slots, not against levelCount. Slots that were not
        // built hold null.
        return Valid(record) && level >= 0 && level < DriverLevelCount ? Humans.records[record].drawables[level]
                                                                      : nullptr;
    }

private:
    static bool Valid(int record) { return Humans.loaded && record >= 0 && record < Humans.recordCount; }
    static const CharacterModel *Model(int record)
    {
        // The type is used as an index into models, so it is checked as well as the record.
        if (!Valid(record) || Humans.records[record].type >= static_cast<uint32_t>(Humans.modelCount)) {
            return nullptr;
        }
        return &Humans.models[Humans.records[record].type];
    }
};

// The single instance. Its address is what UnregisterHumanFigures compares to recognise its own
// registration.
const HumanFigures TheHumanFigures;

}  // namespace

const FigureHumanSystem &HumanFigureInterface()
{
    return TheHumanFigures;
}

void RegisterHumanFigures()
{
    SetFigureHumanSystem(&TheHumanFigures);
}

void UnregisterHumanFigures()
{
    // Clears the registration only if it is this one. HumanSystem::Free also calls this after a
    // failed load, when nothing was registered.
    if (GetFigureHumanSystem() == &TheHumanFigures) {
        SetFigureHumanSystem(nullptr);
    }
}

// --- Driver posing ---

int PoseDriverClip(DriverClip &clip, float lockDegrees, float steerAngle, float eye[3])
{
    // Cleared before the first return, so the caller gets a zero eye point when there is no figure
    // to pose.
    eye[0] = eye[1] = eye[2] = 0.0f;
    DriverFigure &figure = clip.figure;
    if (figure.keys == nullptr || figure.jointCount == 0) {
        return 0;
    }
    const int n = clip.clip.trackCount;
    const float lock = lockDegrees * (Pi / 180.0f);
    // Written as a negated comparison so that a lock that is not a number also ends up here.
    if (n <= 0 || clip.clip.tracks == nullptr || !(lock > 0.0f)) {
        // No clip to follow, or no lock to measure the angle against.
        const BodyPartSet *set = Humans.PoseSetOf(clip.record);
        // The rest pose is used only when its body count equals the figure's, since the keys array
        // has exactly that many entries to fill. Otherwise the first track stands in, and without
        // one the keys keep their last pose.
        if (set != nullptr && set->count == static_cast<int>(figure.jointCount)) {
            set->SavePoses(figure.keys);
        } else if (n > 0 && clip.clip.tracks != nullptr) {
            std::memcpy(figure.keys, clip.clip.tracks[0].keys, figure.jointCount * sizeof(FixTransform));
        }
    } else if (n == 1) {
        std::memcpy(figure.keys, clip.clip.tracks[0].keys, figure.jointCount * sizeof(FixTransform));
    } else {
        // Maps the angle from -lock..+lock onto the tracks from last to first. With 3 tracks,
        // -lock gives 2, straight ahead gives 1 and +lock gives 0; half of +lock gives 0.5, an
        // even blend of tracks 0 and 1.
        float v = (1.0f - (lock + steerAngle) * 0.5f / lock) * static_cast<float>(n - 1);
        // Angles beyond +lock come out negative and are held at track 0. The negated test sends a
        // value that is not a number there too.
        if (!(v >= 0.0f)) {
            v = 0.0f;
        }
        if (v > static_cast<float>(n - 1)) {
            v = static_cast<float>(n - 1);
        }
        // After the clamping v is at most n - 1, so the remainder does not change the index.
        const int i = static_cast<int>(v) % n;
        const float fraction = v - static_cast<float>(static_cast<int>(v));
        const FixTransform *a = clip.clip.tracks[i].keys;
        // Exactly on a track the keys are copied unchanged. This also covers v = n - 1, so the
        // blend below does not wrap from the last track to the first.
        if (fraction == 0.0f) {
            std::memcpy(figure.keys, a, figure.jointCount * sizeof(FixTransform));
        } else {
            const FixTransform *b = clip.clip.tracks[(i + 1) % n].keys;
            BlendFigureKeys(a, b, fraction, figure.keys, static_cast<int>(figure.jointCount));
        }
    }
    // Read after posing, so the eye point moves with the blended figure.
    eye[0] = static_cast<float>(figure.keys[0].position.x) * (1.0f / 65536.0f);
    eye[1] = static_cast<float>(figure.keys[0].position.y) * (1.0f / 65536.0f);
    eye[2] = static_cast<float>(figure.keys[0].position.z) * (1.0f / 65536.0f) - 0.02f;
    return 1;
}

// Each entry's matrices are converted before out is written, and its positions are read before
// out's position is, so out may be the same array as a or b.
void BlendFigureKeys(const FixTransform *a, const FixTransform *b, float t, FixTransform *out, int count)
{
    // The body-part set's blend, without its bones: orientations element by
    // element in float, positions rounded to nearest.
    for (int i = 0; i < count; ++i) {
        float ma[9];
        float mb[9];
        float m[9];
        FloatMatrixFromFix(ma, a[i].matrix);
        FloatMatrixFromFix(mb, b[i].matrix);
        for (int e = 0; e < 9; ++e) {
            // A t of 0 gives a. Elements are mixed separately with no step here to restore a pure
            // rotation, so a and b should be close orientations.
            m[e] = (mb[e] - ma[e]) * t + ma[e];
        }
        FloatMatrixToFix(m, out[i].matrix);
        const int32_t pa[3] = {a[i].position.x, a[i].position.y, a[i].position.z};
        const int32_t pb[3] = {b[i].position.x, b[i].position.y, b[i].position.z};
        int32_t p[3];
        for (int k = 0; k < 3; ++k) {
            // A float holds 24 significant bits, so 16.16 positions beyond 256 metres lose their
            // lowest bits here.
            const float fa = static_cast<float>(pa[k]);
            const float value = (static_cast<float>(pb[k]) - fa) * t + fa;
            // The cast drops the fraction towards zero, so half is added away from zero first:
            // 101.5 becomes 102 and -2.6 becomes -3.
            p[k] = static_cast<int32_t>(value < 0.0f ? value - 0.5f : value + 0.5f);
        }
        out[i].position = {p[0], p[1], p[2]};
    }
}
