#pragma once

#include <cstdint>

#include "core/fixed_math.h"
#include "render/object_file.h"
#include "world/human_system.h"

struct BodyPartSet;
struct DataStream;
struct MenuPage;
struct ModelNode;

// The human system: the jointed figures of drivers (and of the people that
// world objects show beside the track), loaded once at start-up from
// data\hmn\hmn.hmn (file id "QZHSYS"). A character model gives the joints as
// boxes with mass and the links between them; body parts give the meshes
// skinned to the joints; pose clips give whole-body poses.
//
// Once read, the system builds one pose set per character model and the
// driver records: one per body part and colour variant (surface row) of its
// object, each with a model node per level of detail, skinned to the pose
// set of its character.

constexpr const char *HumanFilePath = "data\\hmn\\hmn.hmn";
constexpr const char *HumanFileId = "QZHSYS";
constexpr int HumanFileVersion = 251;

constexpr const char *AnimFileId = "QZANIM";
constexpr int AnimFileVersion = 251;
constexpr int AnimFileFirstVersion = 249;

constexpr int MinWeightedJoints = 31;   // a figure needs at least this many bodies
constexpr int AnimClipSlots = 18;       // clips per character model

constexpr uint32_t JointPaired = 1u << 0;      // built twice, mirrored in x
constexpr uint32_t LinkPaired = 1u << 0;
constexpr uint32_t BlockTwoClips = 1u << 2;
constexpr uint32_t DriverChoosable = 1u << 0;  // body-part flags: a driver that can be chosen
constexpr uint32_t DriverWorldFigure = 1u << 2; // a figure for world objects

// One pose of a whole figure: one transform per joint body.
struct AnimTrack {
    float value;
    FixTransform *keys;   // new[], joint count entries

    // A track of value 0 holding the given keys (taken, not copied).
    void Init(FixTransform *ownedKeys);
    // Reads a track of keysInFile keys for a figure of jointCount bodies:
    // missing keys are identity transforms, keys beyond the figure's are
    // read and dropped. Returns 1, or 0 when the stream ran out.
    int Read(DataStream &stream, int jointCount, int keysInFile, int version);
};

struct AnimClip {
    uint32_t flags;
    float value;          // 1.0 for an empty clip
    uint16_t trackCount;
    uint16_t secondCount; // 0 after reading
    AnimTrack *tracks;    // new[], trackCount entries; null without tracks

    AnimClip();
    void Reset();
    // Reads a clip for a figure of jointCount bodies into an empty clip.
    // Returns 1, or 0 (the clip empty) when the data left cannot hold it.
    int Read(DataStream &stream, int jointCount, int version);
    // A one-track clip of the set's present poses (the rest pose of a fresh
    // set). Returns 0 (the clip empty) when memory ran out.
    int InitFromPose(const BodyPartSet &poses);
    // Reads a clip file ("QZANIM", versions 249 to 251) for a figure of
    // jointCount bodies into an empty clip. Returns 0 when the file is
    // missing, damaged or older ("Could not open file :" over the page).
    int Load(const char *path, MenuPage *page, int jointCount);
    void Free();
};

// File form 44 bytes: flags, half sizes, position, angles, colour.
struct HumanJoint {
    uint32_t flags;
    uint32_t firstBody;     // index of its first body in the pose set
    float halfSize[3];      // metres
    int32_t position[3];    // 16.16
    float angles[3];        // radians: a, b, c
    uint8_t colour[4];      // r, g, b, flags
};

// File form 48 bytes: kind, flags, anchor, angles, limits, joints.
struct HumanLink {
    uint32_t kind;          // kept for the vehicle code, not read here
    uint32_t flags;
    uint32_t firstLinkRecord;
    int32_t anchor[3];      // 16.16
    float angles[3];        // radians: the link frame
    float limits[2];        // degrees
    uint32_t joints[2];     // first and second joint index
};

struct AnimationBlock {
    uint32_t flags;
    uint32_t value;
    uint8_t bytes[16];
    AnimClip clips[2];      // the second empty without BlockTwoClips
    float extra[2];         // 0 and 1.0 without BlockTwoClips
};

struct CharacterModel {
    float density;          // 1000.0 when constructed
    uint32_t jointCount;
    HumanJoint *joints;
    uint32_t linkCount;
    HumanLink *links;
    AnimClip clips[AnimClipSlots];
    uint32_t blockCount;
    AnimationBlock *blocks;

    CharacterModel();
    // Bodies of the figure: a paired joint counts twice.
    int WeightedJointCount() const;
    // Returns 1, or 0 for a model without joints or with too few, a link to
    // a joint that does not exist, more clips than slots, or data cut short;
    // the model is then empty.
    int Read(DataStream &stream, int version);
    // The bodies and link records of the model's pose set, the rest pose
    // their poses. Returns 0 when memory ran out (the set empty).
    int BuildPoseSet(BodyPartSet &set) const;
    void Free();
};

// One link record of a pose set (the set's link buffer holds linkCount).
struct HumanLinkRecord {
    uint32_t kind;
    int32_t bodies[2];
    float anchors[2][3];    // metres, in each body's frame
    float frame[9];         // the link's own frame
    float limits[2];        // 2 sin(limit / 2)
};

struct HumanBodyPart {
    uint32_t flags;         // DriverChoosable, DriverWorldFigure
    uint32_t modelIndex;    // its character model
    float value;
    Object3D object;        // the mesh, skinned to the model's joint bodies
};

constexpr int DriverLevelCount = 4;   // drawables per driver record

// One drawable figure: a body part in one of its colour variants.
struct DriverRecord {
    uint32_t flags;         // the body part's: DriverChoosable, FigureRecordCrowdBody, DriverWorldFigure
    uint32_t type;          // the character model index (bit 0: the figure type others read)
    float value;            // the body part's value (the figure's size)
    Object3D *object;       // the body part's object
    int surfaceRow;         // the colour variant
    int levelCount;         // built levels, 0..DriverLevelCount
    int32_t levelDistances[DriverLevelCount];  // far limit of each level, 16.16 metres
    ModelNode *drawables[DriverLevelCount];    // owned; null beyond levelCount
};

struct HumanSystem {
    uint32_t loaded;
    int modelCount;
    CharacterModel *models;
    int bodyPartCount;
    HumanBodyPart *bodyParts;
    int recordCount;
    DriverRecord *records;  // new[], recordCount entries
    BodyPartSet *poseSets;  // new[], one per model; null before BuildDrawables

    // Reads HumanFilePath once. Returns 1 when loaded, 0 on failure (the
    // system then holds nothing).
    int Load(MenuPage *page);
    // Returns 0 when the file cannot be opened or is damaged.
    int ReadFile(const char *path, MenuPage *page);
    int Read(DataStream &stream, int version);
    // Pose sets and driver records; their drawables only with graphics.
    // Returns 0 when memory ran out.
    int BuildDrawables(int withGraphics);
    void FreeDrawables();
    // Each record's model nodes, freed and built from its object.
    void BuildRecordDrawables();
    // After a graphics change: the drawables freed and built again.
    void RebuildDrawables();
    void Free();

    // The first record (from 0 up) with DriverChoosable and the type: the
    // record count when none; 0 when not loaded.
    int FindFirstOfType(uint32_t type) const;
    // The last record (from the end down to 1) with DriverChoosable and the
    // type: 0 when none or not loaded.
    int FindLastOfType(uint32_t type) const;
    // The type word of record i; 2 when not loaded or out of range.
    uint32_t GetRecordType(int i) const;
    // The first record flagged DriverWorldFigure: its index (the record count
    // when none) and the record (null when none).
    int FindWorldFigure(const DriverRecord **record) const;
    // The pose set of a record's character, or null.
    const BodyPartSet *PoseSetOf(int record) const;
    // Joint keys of a record's character (its pose set's body count).
    int JointCountOf(int record) const;
};

extern HumanSystem Humans;

// The human system as the world's figures see it: registered once the
// system has loaded, cleared when it is freed.
const FigureHumanSystem &HumanFigureInterface();
void RegisterHumanFigures();
void UnregisterHumanFigures();

// A driver clip of a car: the clip as loaded for one driver record (the
// animation set), and for a posed instance the figure that poses follow.
struct DriverClip {
    int record = -1;        // the driver record (animation set)
    AnimClip clip;
    DriverFigure figure;    // the posed keys (jointCount of the record)

    DriverClip() = default;
    ~DriverClip() { clip.Free(); }
    DriverClip(const DriverClip &) = delete;
    DriverClip &operator=(const DriverClip &) = delete;
};

// Poses a steering clip's figure for a steering angle: with n tracks,
// lockDegrees L (converted to radians) and angle s (radians), v = (1 - (L +
// s) / 2L) (n - 1) clamped to 0..n - 1, the blend of tracks trunc(v) and the
// next by the fraction; one track is that track; L <= 0 the rest pose. The
// eye point is the first key's position in metres less 0.02 m in height.
// Returns 0 (eye zero) when the clip has no figure keys.
int PoseDriverClip(DriverClip &clip, float lockDegrees, float steerAngle, float eye[3]);
// out[i] = the blend of a[i] and b[i] at t, as the body-part sets blend.
void BlendFigureKeys(const FixTransform *a, const FixTransform *b, float t, FixTransform *out, int count);
