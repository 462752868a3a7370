/*
 * Checks figures from their model data to the drawn vertices. Small hand-made models and record
 * lists test the pose set, the link records and the searches; the later fixtures write a generated
 * data file, load it into the global Humans and pose, read clips or draw with it. That order
 * matters, since Load reads from the working folder, and the global has to be freed after each
 * such test or the next Load would keep the old data. The skinning tests also need the recording
 * renderer running before the load and swap the current view for their own.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/fixed_math.h"
#include "core/shell_globals.h"
#include "render/geometry_batch.h"
#include "render/model_node.h"
#include "render/render_object.h"
#include "render/render_fixtures.h"
#include "render/view.h"
#include "scene/driver_clips.h"
#include "scene/helmet.h"
#include "scene/human_file.h"
#include "test_files.h"
#include "tools/default_human.h"
#include "ui/message_lines.h"
#include "vehicle/body_parts.h"
#include "vehicle/car_object.h"
#include "world/human_system.h"

namespace {

// One metre, or 1.0, in 16.16 fixed point.
constexpr int32_t M = 65536;

// Takes positions in metres and stores them in fixed point, so 0.25 becomes 16384. Half sizes stay
// in metres and angles in radians, both as floats.
HumanJoint MakeJoint(uint32_t flags, uint32_t firstBody, float hx, float hy, float hz, float x, float y, float z,
                     float a, float b, float c)
{
    HumanJoint joint{};
    joint.flags = flags;
    joint.firstBody = firstBody;
    joint.halfSize[0] = hx;
    joint.halfSize[1] = hy;
    joint.halfSize[2] = hz;
    joint.position[0] = static_cast<int32_t>(x * M);
    joint.position[1] = static_cast<int32_t>(y * M);
    joint.position[2] = static_cast<int32_t>(z * M);
    joint.angles[0] = a;
    joint.angles[1] = b;
    joint.angles[2] = c;
    return joint;
}

// The limits are in degrees here; the pose set turns them into chord lengths. The anchor is the
// same for every link, (0.5, 0, 0.25) m, and is given in the figure's frame, not in that of a
// body.
HumanLink MakeLink(uint32_t flags, uint32_t firstRecord, uint32_t first, uint32_t second, float limit1, float limit2)
{
    HumanLink link{};
    link.kind = 3;
    link.flags = flags;
    link.firstLinkRecord = firstRecord;
    link.anchor[0] = M / 2;
    link.anchor[2] = M / 4;
    link.limits[0] = limit1;
    link.limits[1] = limit2;
    link.joints[0] = first;
    link.joints[1] = second;
    return link;
}

// Two joints (the second paired: three bodies) and two links (the second
// paired).
struct PoseFixture {
    CharacterModel model;
    BodyPartSet set;

    PoseFixture()
    {
        // The body and record numbers must agree with the pairing: joint 0 has body 0 and the
        // paired joint 1 has bodies 1 and 2, and likewise link 0 has record 0 and link 1 has
        // records 1 and 2.
        model.density = 1000.0f;
        model.jointCount = 2;
        // Allocated with new[] because the model owns its arrays and the destructor hands them to
        // model.Free().
        model.joints = new HumanJoint[2]{
            MakeJoint(0, 0, 0.1f, 0.2f, 0.3f, 1.0f, 0.0f, 0.5f, 0.3f, 0.2f, 0.1f),
            MakeJoint(JointPaired, 1, 0.05f, 0.1f, 0.05f, 0.5f, 0.25f, 0.0f, 0.4f, -0.2f, 0.6f)};
        model.linkCount = 2;
        model.links = new HumanLink[2]{MakeLink(0, 0, 0, 1, 90.0f, 30.0f), MakeLink(LinkPaired, 1, 0, 1, 60.0f, 0.0f)};
    }
    ~PoseFixture() { model.Free(); }
};

TEST(HumanPoseSet, BodiesMassesAndMirroredSide)
{
    PoseFixture f;
    ASSERT_EQ(f.model.BuildPoseSet(f.set), 1);
    ASSERT_EQ(f.set.count, 3);
    ASSERT_EQ(f.set.linkCount, 3);

    const BodyPart &box = f.set.parts[0];
    EXPECT_NEAR(box.mass, 48.0f, 1e-3f);   // 0.1 x 0.2 x 0.3 x 1000 x 8
    // A solid box with half sizes h has m / 3 x (hy² + hz²) about x. With m = 48 the factor is 16,
    // which gives 16 x 0.13 = 2.08 here and 16 x 0.05 = 0.8 about z, whose inverse is 1.25.
    EXPECT_NEAR(box.inertia[0], 16.0f * (0.04f + 0.09f), 1e-4f);
    EXPECT_NEAR(box.inertia[4], 16.0f * (0.01f + 0.09f), 1e-4f);
    EXPECT_NEAR(box.inertia[8], 16.0f * (0.01f + 0.04f), 1e-4f);
    EXPECT_NEAR(box.inverseInertia[8], 1.0f / 0.8f, 1e-3f);
    // Half the box's diagonal: 0.01 + 0.04 + 0.09 = 0.14 under the root, about 0.374 m.
    EXPECT_NEAR(box.radius, std::sqrt(0.14f), 1e-5f);
    // Stiffness and damping grow with the mass: 48 x 1000 and 48 x 50.
    EXPECT_NEAR(box.stiffness, 48000.0f, 0.1f);
    EXPECT_NEAR(box.damping, 2400.0f, 1e-2f);
    EXPECT_EQ(box.position.x, M);
    ASSERT_EQ(box.pointCount, 8);
    // A corner lies one half size from the centre along each axis. The sign is dropped so that the
    // test does not depend on the order of the corners.
    EXPECT_NEAR(std::fabs(box.points[5].local[1]), 0.2f, 1e-6f);

    // The paired joint: its second body is the mirror image in x, so its
    // orientation is S M S with S = diag(-1, 1, 1).
    const BodyPart &right = f.set.parts[1];
    const BodyPart &left = f.set.parts[2];
    EXPECT_EQ(left.position.x, -right.position.x);
    EXPECT_EQ(left.position.y, right.position.y);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // S on both sides flips an element when just one of its row and column is 0, so
            // elements 1, 2, 3 and 6 change sign and the other five keep theirs.
            const float sign = (r == 0) != (c == 0) ? -1.0f : 1.0f;
            EXPECT_NEAR(left.orientation[r * 3 + c], sign * right.orientation[r * 3 + c], 1e-6f) << r << c;
        }
    }
    // RotationZ(a) x RotationX(b) x RotationY(c): the third row is
    // (-cos b sin c, sin b, cos b cos c).
    EXPECT_NEAR(right.orientation[7], std::sin(-0.2f), 1e-6f);
    EXPECT_NEAR(right.orientation[8], std::cos(-0.2f) * std::cos(0.6f), 1e-6f);
}

TEST(HumanPoseSet, LinkLimitsAndThePairedLinksMirroredJoints)
{
    PoseFixture f;
    ASSERT_EQ(f.model.BuildPoseSet(f.set), 1);
    // The set holds its links under another type, so they have to be viewed as HumanLinkRecord to
    // reach the limits, anchors and bodies.
    const HumanLinkRecord *records = reinterpret_cast<const HumanLinkRecord *>(f.set.links);
    // A limit angle is kept as the chord it spans on a unit circle, 2 sin(angle / 2): 90 degrees
    // gives 2 sin 45 = 1.414 and 30 degrees gives 2 sin 15 = 0.518.
    EXPECT_NEAR(records[0].limits[0], 2.0f * std::sin(3.14159265f / 4.0f), 1e-5f);
    EXPECT_NEAR(records[0].limits[1], 2.0f * std::sin(3.14159265f / 12.0f), 1e-5f);
    EXPECT_EQ(records[0].kind, 3u);
    EXPECT_EQ(records[1].bodies[0], 0);
    EXPECT_EQ(records[1].bodies[1], 1);
    // The mirrored link joins the unpaired body to the paired joint's
    // mirrored body.
    EXPECT_EQ(records[2].bodies[0], 0);
    // The paired joint's firstBody is 1, so its mirrored body is 1 + 1 = 2.
    EXPECT_EQ(records[2].bodies[1], 2);
    // The anchor (0.5, 0, 0.25) relative to body 0 at (1, 0, 0.5), in its
    // frame: its length is kept.
    const float *a = records[0].anchors[0];
    // The offset is (-0.5, 0, -0.25), with a squared length of 0.3125. Turning it into the body's
    // frame cannot change that, so the test needs no orientation.
    EXPECT_NEAR(a[0] * a[0] + a[1] * a[1] + a[2] * a[2], 0.25f + 0.0625f, 1e-5f);
}

// A system of records with the given flags and types, loaded.
struct RecordFixture {
    HumanSystem humans{};
    RecordFixture(std::initializer_list<std::pair<uint32_t, uint32_t>> records)
    {
        // Without this the searches return 0 and GetRecordType returns 2, whatever the records
        // hold.
        humans.loaded = 1;
        humans.recordCount = static_cast<int>(records.size());
        // The empty parentheses zero the records, so Free finds no stray pointers in the fields
        // that the fixture leaves unset.
        humans.records = new DriverRecord[records.size()]();
        int i = 0;
        for (const auto &r : records) {
            humans.records[i].flags = r.first;
            humans.records[i].type = r.second;
            ++i;
        }
    }
    ~RecordFixture() { humans.Free(); }
};

TEST(HumanRecords, SearchesByType)
{
    // The fixture is held by pointer because it frees its records when destroyed; a copy in the
    // table would be a second owner.
    struct Case {
        const char *what;
        RecordFixture *fixture;
        uint32_t type;
        int first, last;
    };
    RecordFixture onlyZero({{DriverChoosable, 0}});
    // For type 0 the search has to pass record 1, a world figure, and stop at 2. For type 1 the
    // last match is 3, since record 4 has the type but not the choosable flag.
    RecordFixture mixed({{DriverChoosable, 1}, {DriverWorldFigure, 0}, {DriverChoosable, 0}, {DriverChoosable, 1}, {0, 1}});
    RecordFixture none({{DriverWorldFigure, 0}, {0, 0}});
    // With no match the first search gives the record count (2 or 5) and the last search gives 0.
    // A caller can therefore tell a miss from the first search but not from the last, where 0 may
    // also be a real match.
    const Case cases[] = {
        {"a match at record 0 alone reads as none for the last", &onlyZero, 0, 0, 0},
        {"type 0 among others", &mixed, 0, 2, 2},
        {"type 1 first and last", &mixed, 1, 0, 3},
        {"no choosable record", &none, 0, 2, 0},
        {"no record of the type", &mixed, 5, 5, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.fixture->humans.FindFirstOfType(c.type), c.first) << c.what;
        EXPECT_EQ(c.fixture->humans.FindLastOfType(c.type), c.last) << c.what;
    }
    mixed.humans.loaded = 0;
    EXPECT_EQ(mixed.humans.FindFirstOfType(1), 0);
    EXPECT_EQ(mixed.humans.FindLastOfType(1), 0);
    // Type 2 stands for no record: it is returned while nothing is loaded and for an index outside
    // 0 to 4.
    EXPECT_EQ(mixed.humans.GetRecordType(0), 2u);
    mixed.humans.loaded = 1;
    EXPECT_EQ(mixed.humans.GetRecordType(3), 1u);
    EXPECT_EQ(mixed.humans.GetRecordType(-1), 2u);
    EXPECT_EQ(mixed.humans.GetRecordType(5), 2u);

    const DriverRecord *found = nullptr;
    EXPECT_EQ(mixed.humans.FindWorldFigure(&found), 1);
    EXPECT_EQ(found, &mixed.humans.records[1]);
    // `found` still points at the earlier match here, so the null below shows that a failed search
    // clears it. With one record the returned count is 1.
    EXPECT_EQ(onlyZero.humans.FindWorldFigure(&found), 1) << "the count when none";
    EXPECT_EQ(found, nullptr);
}

// The generated data in the test's folder, loaded.
class GeneratedHumans : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The file has to exist before Load looks for it. WriteHumanFile returns null on success,
        // and a failed ASSERT here keeps the test body from running.
        ASSERT_EQ(WriteHumanFile("."), nullptr);
        ASSERT_EQ(Humans.Load(nullptr), 1);
    }
    // Clears the loaded flag as well, so the next test reads its own file.
    void TearDown() override { Humans.Free(); }
};

TEST_F(GeneratedHumans, LoadsBuildsRecordsAndRegistersItself)
{
    EXPECT_EQ(Humans.loaded, 1u);
    ASSERT_GE(Humans.recordCount, Humans.bodyPartCount);
    ASSERT_NE(Humans.poseSets, nullptr);
    EXPECT_EQ(Humans.poseSets[0].count, Humans.models[0].WeightedJointCount());
    const FigureHumanSystem *figures = GetFigureHumanSystem();
    // Load puts the figure interface in place and Free takes it away again, which the end of this
    // test checks.
    ASSERT_EQ(figures, &HumanFigureInterface());
    EXPECT_EQ(figures->RecordCount(), Humans.recordCount);
    const int marshal = FindWorldFigure(*figures);
    ASSERT_GE(marshal, 0);
    EXPECT_EQ(figures->JointCount(marshal), 31);

    // The standing block suits the marshals' pose groups 0, 8 and 9 and has
    // no height range.
    bool standing = false;
    for (int b = 0; b < figures->BlockCount(marshal); ++b) {
        const FigureBlock block = figures->Block(marshal, b);
        // 0x301 has bits 0, 8 and 9 set (1 + 256 + 512), one per pose group. Comparing with the
        // whole mask demands all three, where a plain non-zero test would accept one.
        if ((block.groupMask & 0x301u) == 0x301u && block.flags == 0 && block.keys[0] != nullptr) {
            standing = true;
        }
    }
    EXPECT_TRUE(standing);

    // TearDown calls Free again after this, so a second call on an empty system has to do no harm.
    Humans.Free();
    EXPECT_EQ(GetFigureHumanSystem(), nullptr);
    EXPECT_EQ(Humans.records, nullptr);
}

// A three-track steering clip whose key k of track t stands at (t, k, 1) m.
void MakeSteeringClip(DriverClip &clip, int tracks)
{
    clip.record = 0;
    // The record has to be set first, as it gives the figure the joint count that sizes the key
    // arrays below.
    clip.figure.SetRecord(HumanFigureInterface(), 0);
    const int joints = static_cast<int>(clip.figure.jointCount);
    clip.clip.tracks = new AnimTrack[tracks];
    clip.clip.trackCount = static_cast<uint16_t>(tracks);
    for (int t = 0; t < tracks; ++t) {
        FixTransform *keys = new FixTransform[joints];
        for (int k = 0; k < joints; ++k) {
            // The turn is the same in every key, so a blend between two tracks shows in the
            // position alone.
            keys[k] = IdentityTransform;
            keys[k].position = {t * M, k * M, M};
        }
        // The track takes over the array; it is not deleted here.
        clip.clip.tracks[t].Init(keys);
    }
}

TEST_F(GeneratedHumans, PosingFollowsTheSteeringAngleWithinTheLock)
{
    const float lock = 30.0f;
    // The lock is passed in degrees but the steering angle in radians: 30 degrees is about 0.524.
    const float full = lock * 3.14159265f / 180.0f;
    struct Case {
        const char *what;
        int tracks;
        float lockDegrees, steer;
        int32_t x;   // the pose's track (its key x), -1 the rest pose
    };
    // The expected track is (1 - steer / lock) / 2 x (tracks - 1), with steer / lock held within
    // -1 to 1. For three tracks full lock gives 0, straight 1 and the other lock 2; half lock
    // gives (1 - 0.5) / 2 x 2 = 0.5, the middle between tracks 0 and 1, so x is M / 2. One track
    // gives 0 for any angle.
    const Case cases[] = {
        {"one track, full lock one way", 1, lock, full, 0},
        {"one track, straight", 1, lock, 0.0f, 0},
        {"one track, full lock the other way", 1, lock, -full, 0},
        {"full lock one way: track 0", 3, lock, full, 0},
        {"full lock the other way: the last track", 3, lock, -full, 2 * M},
        {"straight: the centre track", 3, lock, 0.0f, M},
        {"beyond the lock: clamped to track 0", 3, lock, 2.0f * full, 0},
        {"beyond the other lock: clamped to the last", 3, lock, -3.0f * full, 2 * M},
        {"half way: the blend", 3, lock, full / 2.0f, M / 2},
        {"a lock of 0: the rest pose", 3, 0.0f, 0.1f, -1},
    };
    for (const Case &c : cases) {
        DriverClip clip;
        MakeSteeringClip(clip, c.tracks);
        float eye[3];
        ASSERT_EQ(PoseDriverClip(clip, c.lockDegrees, c.steer, eye), 1) << c.what;
        if (c.x < 0) {
            // SavePoses writes one transform per body, so the array has to be at least as long as
            // the set; a figure here has 31 bodies.
            FixTransform rest[64];
            Humans.poseSets[0].SavePoses(rest);
            // A lock of 0 leaves no range to divide the angle by, so the keys must equal the pose
            // set's own poses bit for bit.
            EXPECT_EQ(std::memcmp(clip.figure.keys, rest, clip.figure.jointCount * sizeof(FixTransform)), 0)
                << c.what;
            continue;
        }
        EXPECT_EQ(clip.figure.keys[0].position.x, c.x) << c.what;
        // Key 5 stands at y = 5 m in every track, so this holds for a blend too and shows that
        // keys are not mixed up between joints.
        EXPECT_EQ(clip.figure.keys[5].position.y, 5 * M) << c.what;
        // The eye: the first key in metres, 2 cm lower.
        EXPECT_FLOAT_EQ(eye[0], static_cast<float>(c.x) / M) << c.what;
        // The keys stand at z = 1 m, so the eye is at 0.98.
        EXPECT_FLOAT_EQ(eye[2], 1.0f - 0.02f) << c.what;
    }
}

// Builds a clip file in memory: six letters, the version high byte first, then numbers low byte
// first. Key k of track t has the identity matrix and the position (t metres, k raw units, 0), so
// a test can tell which key it got.
std::vector<uint8_t> ClipFile(int version, int tracks, int keys)
{
    std::vector<uint8_t> b;
    for (const char c : std::string("QZANIM")) {
        b.push_back(static_cast<uint8_t>(c));
    }
    b.push_back(static_cast<uint8_t>(version >> 8));
    b.push_back(static_cast<uint8_t>(version));
    auto u32 = [&b](uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
    };
    u32(0);
    // The bit pattern of the float 1.0.
    u32(0x3F800000u);
    // Both counts are 16 bits wide with a zero high byte, so this helper can write up to 255
    // tracks or keys.
    b.push_back(static_cast<uint8_t>(tracks));
    b.push_back(0);
    b.push_back(static_cast<uint8_t>(keys));
    b.push_back(0);
    for (int t = 0; t < tracks; ++t) {
        u32(0);
        for (int k = 0; k < keys; ++k) {
            for (int e = 0; e < 9; ++e) {
                // Elements 0, 4 and 8 are the diagonal of the matrix.
                u32(e % 4 == 0 ? static_cast<uint32_t>(M) : 0u);
            }
            u32(static_cast<uint32_t>(t * M));
            u32(static_cast<uint32_t>(k));
            u32(0);
        }
    }
    return b;
}

TEST(HumanClipFile, VersionsBelow249AreRefusedWithTheMessage)
{
    // 248 is the last version refused and 249 the first accepted, so the limit itself is tested
    // from both sides.
    for (int version : {248, 249, 250, 251}) {
        const std::string path = "clip" + std::to_string(version) + ".ban";
        WriteFileBytes(path, ClipFile(version, 2, 3));
        // Emptied on each pass, so that the line checked below was added by this load.
        MessageLineCount = 0;
        AnimClip clip;
        // The last argument is the number of keys wanted per track. The file has 3, so key 3 has
        // to be filled in.
        const int read = clip.Load(path.c_str(), nullptr, 4);
        if (version == 248) {
            EXPECT_EQ(read, 0);
            EXPECT_EQ(clip.trackCount, 0);
            // A refused clip stays empty, and the Free below has to accept it in that state.
            EXPECT_EQ(clip.tracks, nullptr);
            ASSERT_GE(MessageLineCount, 1);
            EXPECT_NE(std::strstr(MessageLines[MessageLineCount - 1].Text, "Could not open file :"), nullptr);
            EXPECT_NE(std::strstr(MessageLines[MessageLineCount - 1].Text, path.c_str()), nullptr);
        } else {
            ASSERT_EQ(read, 1) << version;
            ASSERT_EQ(clip.trackCount, 2);
            EXPECT_EQ(clip.tracks[1].keys[2].position.x, M);
            EXPECT_EQ(clip.tracks[1].keys[2].position.y, 2);
            EXPECT_EQ(clip.tracks[1].keys[3].position.y, 0) << "a missing key is the identity";
        }
        clip.Free();
    }
}

// A file with more keys per track than the figure has bodies: the extra
// keys are skipped and the next track is read in step.
TEST(HumanClipFile, ExtraKeysAreSkippedInStep)
{
    // Five keys in the file against three wanted. If keys 3 and 4 of track 0 were not skipped,
    // track 1 would begin in the middle of track 0's data and its x would not be M.
    WriteFileBytes("extra.ban", ClipFile(251, 2, 5));
    AnimClip clip;
    ASSERT_EQ(clip.Load("extra.ban", nullptr, 3), 1);
    ASSERT_EQ(clip.trackCount, 2);
    EXPECT_EQ(clip.tracks[1].keys[0].position.x, M);
    EXPECT_EQ(clip.tracks[1].keys[2].position.y, 2);
    EXPECT_EQ(clip.tracks[1].keys[2].matrix.m[4], M);
    clip.Free();
}

TEST_F(GeneratedHumans, AMissingDriverClipIsTheRestPose)
{
    char path[96];
    // The name is passed as eight characters filled up with zeros, and the path takes it up to the
    // first zero.
    DriverClipPath(path, sizeof(path), "steer", "ZZ\0\0\0\0\0\0", 0);
    EXPECT_STREQ(path, "data\\move\\steer_ZZ.ban");
    AnimClip clip;
    // There is no such file, yet the read returns 1 with a single usable track, so the return
    // value does not tell a caller that the file was missing.
    ASSERT_EQ(ReadDriverClip(clip, path, 0), 1);
    ASSERT_EQ(clip.trackCount, 1);
    EXPECT_EQ(clip.tracks[0].value, 0.0f);
    std::vector<FixTransform> rest(static_cast<size_t>(Humans.poseSets[0].count));
    Humans.poseSets[0].SavePoses(rest.data());
    EXPECT_EQ(std::memcmp(clip.tracks[0].keys, rest.data(), rest.size() * sizeof(FixTransform)), 0);
    clip.Free();
}

}  // namespace

// --- Skinning ---------------------------------------------------------------------------------------

namespace {

// Runs the generated figures against a recording device, so that a test can read back the vertex
// buffer a draw call used. It replaces the global view and graphics flag for the test and puts
// them back afterwards.
class HumanSkinningTest : public render_test::RecordingRenderTest {
protected:
    void SetUp() override
    {
        BuildTrigTables();
        InitIdentityTransform();
        // A failed ASSERT inside the helper leaves just the helper; the wrapper makes SetUp stop
        // as well.
        ASSERT_NO_FATAL_FAILURE(StartRecordingRenderer(800, 600));
        ASSERT_EQ(StartGraphics(), 1);
        BeginRenderScene();
        savedView = CurrentView;
        view = ViewRecord{};
        CurrentView = &view;
        savedGraphics = GraphicsEnabled;
        GraphicsEnabled = 1;
        ASSERT_EQ(WriteHumanFile("."), nullptr);
        ASSERT_EQ(Humans.Load(nullptr), 1);
        // Drops the calls made while starting and loading, so the log a test reads begins with its
        // own drawing.
        Device.ClearLog();
    }
    void TearDown() override
    {
        // The figures go while the renderer is still up; the base class is torn down last.
        Humans.Free();
        GraphicsEnabled = savedGraphics;
        CurrentView = savedView;
        RecordingRenderTest::TearDown();
    }
    ViewRecord view{};
    ViewRecord *savedView = nullptr;
    int savedGraphics = 0;
};

// The driver's level-0 node drawn in the standing pose: every vertex lands
// on a corner of its body's box as the standing key places it (the box's
// half sizes along the key's axes, about the key's position).
TEST_F(HumanSkinningTest, DrawnVerticesSitOnTheCornersOfTheirPosedBoxes)
{
    const DriverRecord &record = Humans.records[0];
    ASSERT_GE(record.levelCount, 1);
    ModelNode *node = record.drawables[0];
    ASSERT_NE(node, nullptr);
    // With a single list, the last vertex buffer bound holds the whole node.
    ASSERT_EQ(node->listCount, 1);
    const CharacterModel &model = Humans.models[0];
    const FixTransform *keys = model.blocks[0].clips[0].tracks[0].keys;
    const int bodies = Humans.poseSets[0].count;

    // Half sizes of each body, in pose-set order.
    std::vector<std::array<double, 3>> half(static_cast<size_t>(bodies));
    // Both bodies of a paired joint get the same half sizes, since mirroring does not change them:
    // a paired joint with firstBody 7 fills 7 and 8.
    for (uint32_t j = 0; j < model.jointCount; ++j) {
        const HumanJoint &joint = model.joints[j];
        for (uint32_t k = 0; k < ((joint.flags & JointPaired) ? 2u : 1u); ++k) {
            half[joint.firstBody + k] = {joint.halfSize[0], joint.halfSize[1], joint.halfSize[2]};
        }
    }

    // With the identity as the figure's place, world and figure frames agree and the drawn
    // positions can be compared with the keys directly.
    node->DrawSkinned(IdentityTransform, keys, bodies);
    const std::vector<DeviceCall> binds = Device.CallsNamed("SetStreamSource");
    ASSERT_FALSE(binds.empty());
    const std::vector<uint8_t> bytes = Device.BufferBytes(binds.back().args[0]);
    // The buffer may be longer than the node needs, so its size is a lower bound here.
    ASSERT_GE(bytes.size(), static_cast<size_t>(node->vertexCount) * sizeof(WorldVertex));
    int checked = 0;
    for (int i = 0; i < node->vertexCount; ++i) {
        WorldVertex drawn;
        std::memcpy(&drawn, bytes.data() + static_cast<size_t>(i) * sizeof(WorldVertex), sizeof(drawn));
        // The bone comes from the node's own vertex i, so the test relies on drawn vertices
        // keeping the node's order.
        const int bone = node->vertices[i].bone;
        ASSERT_LT(bone, bodies);
        const FixTransform &key = keys[bone];
        const double d[3] = {drawn.x - key.position.x / 65536.0, drawn.y - key.position.y / 65536.0,
                             drawn.z - key.position.z / 65536.0};
        for (int axis = 0; axis < 3; ++axis) {
            // The key's column `axis` is the body's axis in the figure's frame.
            const double along = (key.matrix.m[axis] * d[0] + key.matrix.m[3 + axis] * d[1] +
                                  key.matrix.m[6 + axis] * d[2]) / 65536.0;
            // A corner can lie on either side of the centre, so the distance along the axis is
            // compared without its sign, to within 2 mm.
            EXPECT_NEAR(std::fabs(along), half[static_cast<size_t>(bone)][static_cast<size_t>(axis)], 2e-3)
                << "vertex " << i << " bone " << bone << " axis " << axis;
        }
        ++checked;
    }
    // A box has eight corners, so at least 8 vertices per body are needed: 248 for 31 bodies.
    EXPECT_GT(checked, bodies * 8 - 1);
}

}  // namespace

namespace {

// A graphics reload builds the figures' nodes again and the helmet under a
// name never used before.
TEST_F(HumanSkinningTest, AGraphicsReloadRebuildsFiguresAndHelmet)
{
    LoadHelmetModel();
    ASSERT_NE(HelmetObject, nullptr);
    EXPECT_EQ(HelmetModelCount, HelmetLevelCount);
    ASSERT_NE(HelmetRenderObject, nullptr);
    // Copied into a string because the reset below may replace the object that holds the name.
    const std::string first = HelmetRenderObject->name;
    EXPECT_EQ(first.rfind("HEL", 0), 0u);

    ResetHelmetModels();
    ASSERT_NE(HelmetRenderObject, nullptr);
    const std::string second = HelmetRenderObject->name;
    EXPECT_NE(second, first);
    // The number after the three letters goes up by one per rebuild, so HEL4 would be followed by
    // HEL5.
    EXPECT_EQ(second, "HEL" + std::to_string(std::stoi(first.substr(3)) + 1));
    EXPECT_EQ(HelmetModelCount, HelmetLevelCount);

    Humans.RebuildDrawables();
    for (int r = 0; r < Humans.recordCount; ++r) {
        EXPECT_EQ(Humans.records[r].levelCount, DriverLevelCount) << r;
        for (int l = 0; l < DriverLevelCount; ++l) {
            ASSERT_NE(Humans.records[r].drawables[l], nullptr) << r << " " << l;
            // A node with no triangles would pass the null check and still draw nothing.
            EXPECT_GT(Humans.records[r].drawables[l]->triangleCount, 0) << r << " " << l;
        }
    }
    // The helmet's skin follows the player's choice: the built-in one here.
    HelmetSkin skin;
    skin.Set("DEFAULT", 0);
    EXPECT_STREQ(skin.textureName, "HEL_DEFAULT");
    // Released here, while the renderer still runs, as TearDown frees the figures but not the
    // helmet.
    FreeHelmetModel();
    EXPECT_EQ(HelmetObject, nullptr);
    EXPECT_EQ(HelmetModelCount, 0);
}

}  // namespace
