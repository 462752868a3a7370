#include "tools/default_human.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/data_stream.h"
#include "render/object_file.h"
#include "scene/human_file.h"
#include "world/human_system.h"
#include "tools/cockpit_parts.h"
#include "tools/object_file_writer.h"

// The figure's frame: x to the driver's right, y forward, z up, metres. The
// seated pose (the model's rest pose) has its origin at the hip point on the
// seat; the standing pose has it on the ground between the feet. Every joint
// body is a box whose local y axis runs along its segment.

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr float Density = 1000.0f;   // kg per cubic metre: a body about as dense as water

struct Point3 {
    double x, y, z;
};

enum Surface { Suit, Skin, Gloves, Boots, SurfaceCount };

struct JointShape {
    const char *name;
    bool paired;         // right side given; the left one is its mirror image
    double halfX, halfZ; // half sizes across the segment
    Surface surface;
    Point3 seatedFrom, seatedTo;
    Point3 standingFrom, standingTo;
};

// Joint 0 is the head: the driver's eye is taken from the first body.
constexpr JointShape Joints[] = {
    {"head", false, 0.085, 0.10, Skin, {0, -0.15, 0.66}, {0, -0.17, 0.88}, {0, 0, 1.52}, {0, 0, 1.74}},
    {"neck", false, 0.05, 0.05, Skin, {0, -0.14, 0.60}, {0, -0.15, 0.67}, {0, 0, 1.45}, {0, 0, 1.53}},
    {"chest", false, 0.18, 0.11, Suit, {0, -0.09, 0.36}, {0, -0.14, 0.60}, {0, 0, 1.20}, {0, 0, 1.45}},
    {"abdomen", false, 0.15, 0.10, Suit, {0, -0.05, 0.18}, {0, -0.09, 0.36}, {0, 0, 1.02}, {0, 0, 1.20}},
    {"pelvis", false, 0.17, 0.11, Suit, {0, 0.0, 0.0}, {0, -0.05, 0.18}, {0, 0, 0.88}, {0, 0, 1.02}},
    {"clavicle", true, 0.04, 0.03, Suit, {0.03, -0.13, 0.56}, {0.19, -0.12, 0.57}, {0.03, 0.0, 1.41},
     {0.19, 0.01, 1.42}},
    {"upperarm", true, 0.045, 0.045, Suit, {0.20, -0.13, 0.55}, {0.25, 0.10, 0.40}, {0.21, 0.0, 1.40},
     {0.23, 0.01, 1.12}},
    {"forearm", true, 0.04, 0.04, Suit, {0.25, 0.10, 0.40}, {0.21, 0.35, 0.50}, {0.23, 0.01, 1.12},
     {0.24, 0.03, 0.86}},
    {"hand", true, 0.045, 0.02, Gloves, {0.21, 0.35, 0.50}, {0.20, 0.44, 0.52}, {0.24, 0.03, 0.86},
     {0.24, 0.04, 0.76}},
    {"thumb", true, 0.012, 0.012, Gloves, {0.18, 0.37, 0.52}, {0.16, 0.42, 0.55}, {0.22, 0.06, 0.84},
     {0.22, 0.07, 0.79}},
    {"index", true, 0.01, 0.01, Gloves, {0.215, 0.44, 0.54}, {0.21, 0.49, 0.53}, {0.245, 0.05, 0.76},
     {0.245, 0.055, 0.71}},
    {"middle", true, 0.01, 0.01, Gloves, {0.205, 0.44, 0.525}, {0.20, 0.50, 0.515}, {0.24, 0.04, 0.76},
     {0.24, 0.045, 0.70}},
    {"ring", true, 0.01, 0.01, Gloves, {0.195, 0.44, 0.51}, {0.19, 0.49, 0.50}, {0.235, 0.03, 0.76},
     {0.235, 0.035, 0.71}},
    {"little", true, 0.009, 0.009, Gloves, {0.185, 0.43, 0.495}, {0.18, 0.47, 0.49}, {0.23, 0.02, 0.765},
     {0.23, 0.025, 0.72}},
    {"thigh", true, 0.075, 0.075, Suit, {0.10, 0.0, 0.06}, {0.12, 0.44, 0.20}, {0.10, 0.0, 0.92},
     {0.11, 0.01, 0.50}},
    {"shin", true, 0.05, 0.05, Suit, {0.12, 0.44, 0.20}, {0.13, 0.82, 0.04}, {0.11, 0.01, 0.50},
     {0.12, 0.0, 0.08}},
    {"foot", true, 0.045, 0.035, Boots, {0.13, 0.80, 0.04}, {0.13, 0.95, 0.12}, {0.12, -0.03, 0.05},
     {0.12, 0.15, 0.04}},
    {"toes", true, 0.04, 0.02, Boots, {0.13, 0.95, 0.12}, {0.13, 1.00, 0.15}, {0.12, 0.15, 0.04},
     {0.12, 0.21, 0.03}},
};
constexpr int JointCount = static_cast<int>(sizeof(Joints) / sizeof(Joints[0]));

struct LinkShape {
    int first, second;   // joint indices
    bool paired;
    Point3 anchor;       // seated, right side
    float limit1, limit2;  // degrees
};

constexpr LinkShape Links[] = {
    {1, 0, false, {0, -0.15, 0.665}, 45.0f, 30.0f},      // neck - head
    {2, 1, false, {0, -0.14, 0.60}, 20.0f, 15.0f},       // chest - neck
    {3, 2, false, {0, -0.09, 0.36}, 15.0f, 10.0f},       // abdomen - chest
    {4, 3, false, {0, -0.05, 0.18}, 15.0f, 10.0f},       // pelvis - abdomen
    {2, 5, true, {0.03, -0.13, 0.56}, 10.0f, 10.0f},     // chest - clavicle
    {5, 6, true, {0.20, -0.13, 0.55}, 90.0f, 45.0f},     // shoulder
    {6, 7, true, {0.25, 0.10, 0.40}, 120.0f, 5.0f},      // elbow
    {7, 8, true, {0.21, 0.35, 0.50}, 60.0f, 30.0f},      // wrist
    {8, 9, true, {0.18, 0.37, 0.52}, 40.0f, 20.0f},      // thumb
    {8, 10, true, {0.215, 0.44, 0.54}, 80.0f, 10.0f},    // fingers
    {8, 11, true, {0.205, 0.44, 0.525}, 80.0f, 10.0f},
    {8, 12, true, {0.195, 0.44, 0.51}, 80.0f, 10.0f},
    {8, 13, true, {0.185, 0.43, 0.495}, 80.0f, 10.0f},
    {4, 14, true, {0.10, 0.0, 0.06}, 90.0f, 30.0f},      // hip
    {14, 15, true, {0.12, 0.44, 0.20}, 130.0f, 5.0f},    // knee
    {15, 16, true, {0.13, 0.80, 0.04}, 40.0f, 20.0f},    // ankle
    {16, 17, true, {0.13, 0.95, 0.12}, 30.0f, 5.0f},     // toes
};

constexpr uint8_t SurfaceColours[SurfaceCount][3] = {
    {30, 60, 150},    // racing suit
    {225, 180, 150},  // skin
    {25, 25, 25},     // gloves
    {35, 30, 30},     // boots
};
constexpr const char *SurfaceNames[SurfaceCount] = {"suit", "skin", "gloves", "boots"};

int32_t Fixed(double metres)
{
    return static_cast<int32_t>(std::lround(metres * 65536.0));
}

// One joint body placed in a pose.
struct PlacedBody {
    Point3 centre;
    double a, b;        // angles about z and x: orientation RotationZ(a) x RotationX(b)
    double halfLength;
};

// The angles that turn the local y axis onto the segment from -> to.
PlacedBody PlaceSegment(const Point3 &from, const Point3 &to)
{
    const double dx = to.x - from.x, dy = to.y - from.y, dz = to.z - from.z;
    const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
    const double ux = dx / length, uy = dy / length, uz = dz / length;
    PlacedBody body;
    body.centre = {(from.x + to.x) / 2.0, (from.y + to.y) / 2.0, (from.z + to.z) / 2.0};
    body.halfLength = length / 2.0;
    // RotationZ(a) x RotationX(b) takes y to (-sin a cos b, cos a cos b, sin b).
    if (std::fabs(uy) < 1e-9) {
        body.a = std::fabs(ux) < 1e-9 ? 0.0 : (ux > 0 ? -Pi : Pi) / 2.0;
        body.b = std::atan2(uz, std::fabs(ux));
    } else {
        body.a = std::atan(-ux / uy);
        body.b = std::atan2(uz, uy / std::cos(body.a));
    }
    return body;
}

PlacedBody Mirrored(PlacedBody body)
{
    body.centre.x = -body.centre.x;
    body.a = -body.a;
    return body;
}

// Rows of RotationZ(a) x RotationX(b).
void BodyMatrix(const PlacedBody &body, double m[9])
{
    const double ca = std::cos(body.a), sa = std::sin(body.a);
    const double cb = std::cos(body.b), sb = std::sin(body.b);
    const double rows[9] = {ca, -sa * cb, sa * sb, sa, ca * cb, -ca * sb, 0.0, sb, cb};
    std::memcpy(m, rows, sizeof(rows));
}

// Every body of the figure in a pose, in pose-set order (a paired joint's
// right body, then its mirror image).
std::vector<PlacedBody> PlaceBodies(bool standing)
{
    std::vector<PlacedBody> bodies;
    for (const JointShape &joint : Joints) {
        const PlacedBody body = standing ? PlaceSegment(joint.standingFrom, joint.standingTo)
                                         : PlaceSegment(joint.seatedFrom, joint.seatedTo);
        bodies.push_back(body);
        if (joint.paired) {
            bodies.push_back(Mirrored(body));
        }
    }
    return bodies;
}

// One colour scheme of a body: suit (or shirt), skin, gloves, boots.
struct BodyColours {
    uint8_t rgb[SurfaceCount][3];
};

// Detail levels of the body meshes and the helmet: the far limit of each, in
// metres.
constexpr int DetailLevels = 4;
constexpr int DetailDistances[DetailLevels] = {12, 40, 120, 400};

// Whether a joint's box is kept at a detail level: every box up close, no
// fingers at level 2, only the trunk, head and long limbs at level 3.
bool JointAtLevel(int joint, int level)
{
    const bool finger = joint >= 9 && joint <= 13;
    if (level <= 1) {
        return true;
    }
    if (level == 2) {
        return !finger;
    }
    return joint <= 4 || joint == 6 || joint == 7 || joint == 14 || joint == 15;
}

// A body mesh: one box per joint body, its corners bound to that body (the
// point's bone byte is the body's index in the pose set), repeated for each
// detail level it is kept at; one surface row per colour scheme.
void BuildBodyMesh(Object3D &object, const char *name, const std::vector<BodyColours> &schemes)
{
    InitObject3D(&object);
    std::strncpy(object.name, name, ObjectNameLength);
    object.flags = ObjectNoGroupData;
    object.lodCount = DetailLevels;
    for (int l = 0; l < DetailLevels; ++l) {
        object.lodDistances[l] = DetailDistances[l] << 16;
    }

    const std::vector<PlacedBody> bodies = PlaceBodies(false);
    std::vector<ObjectPoint> points;
    std::vector<ObjectTriangle> triangles;
    int bodyIndex = 0;
    for (int j = 0; j < JointCount; ++j) {
        const JointShape &joint = Joints[j];
        for (int side = 0; side < (joint.paired ? 2 : 1); ++side, ++bodyIndex) {
            const PlacedBody &body = bodies[bodyIndex];
            double m[9];
            BodyMatrix(body, m);
            const int first = static_cast<int>(points.size());
            for (int corner = 0; corner < 8; ++corner) {
                const double local[3] = {(corner & 1) ? joint.halfX : -joint.halfX,
                                         (corner & 2) ? body.halfLength : -body.halfLength,
                                         (corner & 4) ? joint.halfZ : -joint.halfZ};
                ObjectPoint point{};
                point.bone = static_cast<uint8_t>(bodyIndex);
                point.x = Fixed(body.centre.x + m[0] * local[0] + m[1] * local[1] + m[2] * local[2]);
                point.y = Fixed(body.centre.y + m[3] * local[0] + m[4] * local[1] + m[5] * local[2]);
                point.z = Fixed(body.centre.z + m[6] * local[0] + m[7] * local[1] + m[8] * local[2]);
                points.push_back(point);
            }
            // Corner bit 0 is +x, bit 1 +y, bit 2 +z. Each face's corners
            // run counter-clockwise seen from outside; its triangles take
            // them the other way round: front faces are clockwise, as all
            // objects of the program are wound.
            static const int Faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                            {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
            for (int level = 0; level < DetailLevels; ++level) {
                if (!JointAtLevel(j, level)) {
                    continue;
                }
                for (const auto &face : Faces) {
                    const int quad[2][3] = {{face[0], face[2], face[1]}, {face[0], face[3], face[2]}};
                    for (const auto &corners : quad) {
                        ObjectTriangle triangle{};
                        triangle.surface = static_cast<uint8_t>(joint.surface);
                        triangle.normalWeight = 1;
                        triangle.lod = static_cast<int8_t>(level);
                        for (int i = 0; i < 3; ++i) {
                            triangle.corners[i] = static_cast<uint16_t>(first + corners[i]);
                        }
                        triangles.push_back(triangle);
                    }
                }
            }
        }
    }
    object.pointCount = static_cast<uint16_t>(points.size());
    object.points = new ObjectPoint[points.size()];
    std::memcpy(object.points, points.data(), points.size() * sizeof(ObjectPoint));
    object.triangleCount = static_cast<uint16_t>(triangles.size());
    object.triangles = new ObjectTriangle[triangles.size()];
    std::memcpy(object.triangles, triangles.data(), triangles.size() * sizeof(ObjectTriangle));

    // One row of surfaces per colour scheme, each with its colour and the
    // one plain mapping.
    const int rows = static_cast<int>(schemes.size());
    object.surfaces.width = rows;
    object.surfaces.height = SurfaceCount;
    object.surfaces.cells = new GridCell[static_cast<size_t>(rows) * SurfaceCount]();
    for (int r = 0; r < rows; ++r) {
        for (int s = 0; s < SurfaceCount; ++s) {
            GridCell &cell = object.surfaces.cells[r * SurfaceCount + s];
            std::memcpy(cell.bytes, schemes[static_cast<size_t>(r)].rgb[s], 3);
            std::memcpy(cell.bytes + 4, SurfaceNames[s], std::strlen(SurfaceNames[s]));
        }
    }
    // An unnamed texture: the plain material of the renderer, coloured by
    // the surfaces.
    object.textureCount = 1;
    object.textures = new ObjectTexture[1]();
    object.materialCount = 1;
    object.materials = new ObjectMaterial[1]();
    std::strcpy(object.materials[0].name, "plain");
    object.materials[0].uRepeat = 64;
    object.materials[0].vRepeat = 64;
    object.mappingCount = 1;
    object.mappings = new ObjectMapping[1]();
    std::strcpy(object.mappings[0].name, "body");
    object.mappings[0].uMin = -65536;
    object.mappings[0].uMax = 65536;
    object.mappings[0].vMin = -65536;
    object.mappings[0].vMax = 65536;
    std::strcpy(object.partNames[0], "main");
}

void WriteFloat(DataStream &stream, double value)
{
    const float f = static_cast<float>(value);
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof(bits));
    stream.WriteU32(bits);
}

void WriteJoints(DataStream &stream)
{
    const std::vector<PlacedBody> bodies = PlaceBodies(false);
    stream.WriteU32(JointCount);
    int bodyIndex = 0;
    for (const JointShape &joint : Joints) {
        const PlacedBody &body = bodies[bodyIndex];
        bodyIndex += joint.paired ? 2 : 1;
        stream.WriteU32(joint.paired ? JointPaired : 0u);
        WriteFloat(stream, joint.halfX);
        WriteFloat(stream, body.halfLength);
        WriteFloat(stream, joint.halfZ);
        stream.WriteU32(static_cast<uint32_t>(Fixed(body.centre.x)));
        stream.WriteU32(static_cast<uint32_t>(Fixed(body.centre.y)));
        stream.WriteU32(static_cast<uint32_t>(Fixed(body.centre.z)));
        WriteFloat(stream, body.a);
        WriteFloat(stream, body.b);
        WriteFloat(stream, 0.0);
        stream.WriteU8(SurfaceColours[joint.surface][0]);
        stream.WriteU8(SurfaceColours[joint.surface][1]);
        stream.WriteU8(SurfaceColours[joint.surface][2]);
        stream.WriteU8(0);
    }
}

void WriteLinks(DataStream &stream)
{
    stream.WriteU32(static_cast<uint32_t>(sizeof(Links) / sizeof(Links[0])));
    for (const LinkShape &link : Links) {
        stream.WriteU32(0);  // kind
        stream.WriteU32(link.paired ? LinkPaired : 0u);
        stream.WriteU32(static_cast<uint32_t>(Fixed(link.anchor.x)));
        stream.WriteU32(static_cast<uint32_t>(Fixed(link.anchor.y)));
        stream.WriteU32(static_cast<uint32_t>(Fixed(link.anchor.z)));
        for (int i = 0; i < 3; ++i) {
            WriteFloat(stream, 0.0);
        }
        WriteFloat(stream, link.limit1);
        WriteFloat(stream, link.limit2);
        stream.WriteU32(static_cast<uint32_t>(link.first));
        stream.WriteU32(static_cast<uint32_t>(link.second));
    }
}

// --- Poses ---

// Where each body's segment runs in a pose, in pose-set order (a paired
// joint's right body, then its mirror image).
struct Segment {
    Point3 from, to;
};
using PoseSegments = std::vector<Segment>;

int FirstBody(int joint)
{
    int body = 0;
    for (int j = 0; j < joint; ++j) {
        body += Joints[j].paired ? 2 : 1;
    }
    return body;
}

Point3 MirrorX(const Point3 &p)
{
    return {-p.x, p.y, p.z};
}

PoseSegments BasePose(bool standing)
{
    PoseSegments pose;
    for (const JointShape &joint : Joints) {
        const Segment right = standing ? Segment{joint.standingFrom, joint.standingTo}
                                       : Segment{joint.seatedFrom, joint.seatedTo};
        pose.push_back(right);
        if (joint.paired) {
            pose.push_back({MirrorX(right.from), MirrorX(right.to)});
        }
    }
    return pose;
}

std::vector<PlacedBody> PlacePose(const PoseSegments &pose)
{
    std::vector<PlacedBody> bodies;
    for (const Segment &segment : pose) {
        bodies.push_back(PlaceSegment(segment.from, segment.to));
    }
    return bodies;
}

constexpr int UpperArm = 6, ForeArm = 7, Hand = 8, LastFinger = 13;

// Every segment of one side's hand and fingers through f.
template <typename Move> void MoveHand(PoseSegments &pose, int side, const Move &move)
{
    for (int j = Hand; j <= LastFinger; ++j) {
        Segment &segment = pose[static_cast<size_t>(FirstBody(j) + side)];
        segment.from = move(segment.from);
        segment.to = move(segment.to);
    }
}

// One side's arm reaching a new wrist: the elbow moves half as far, the
// forearm and upper arm follow, the hand is carried by `move`.
template <typename Move> void ReachWith(PoseSegments &pose, int side, const Point3 &wrist, const Move &move)
{
    Segment &upper = pose[static_cast<size_t>(FirstBody(UpperArm) + side)];
    Segment &fore = pose[static_cast<size_t>(FirstBody(ForeArm) + side)];
    const Point3 oldWrist = fore.to;
    const Point3 elbow = {upper.to.x + (wrist.x - oldWrist.x) * 0.5, upper.to.y + (wrist.y - oldWrist.y) * 0.5,
                          upper.to.z + (wrist.z - oldWrist.z) * 0.5};
    upper.to = elbow;
    fore.from = elbow;
    fore.to = wrist;
    MoveHand(pose, side, move);
}

// The seated driver with both hands on the default cockpit's steering
// wheel (tools/cockpit_parts.h), the wheel turned by angle (radians) about
// its tilted column the way the car drawing turns it.
PoseSegments SteeringPose(double angle)
{
    PoseSegments pose = BasePose(false);
    // The part's axes in the seat frame (its pitch turns about x): x across
    // the rim, y the column, z the rim's top.
    const double tilt = static_cast<double>(SteeringColumnTilt) * 2.0 * Pi / 65536.0;
    const Point3 across = {1.0, 0.0, 0.0};
    const Point3 column = {0.0, std::cos(tilt), std::sin(tilt)};
    const Point3 up = {0.0, -std::sin(tilt), std::cos(tilt)};
    const Point3 hub = {0.0, SteeringWheelAhead, SteeringWheelUp};
    const double c = std::cos(angle), s = std::sin(angle);
    // About the column through the hub: v cos + (column x v) sin + column (column . v)(1 - cos).
    const auto turn = [&](const Point3 &p) {
        const Point3 v = {p.x - hub.x, p.y - hub.y, p.z - hub.z};
        const Point3 k = column;
        const Point3 cross = {k.y * v.z - k.z * v.y, k.z * v.x - k.x * v.z, k.x * v.y - k.y * v.x};
        const double along = (k.x * v.x + k.y * v.y + k.z * v.z) * (1.0 - c);
        return Point3{hub.x + v.x * c + cross.x * s + k.x * along, hub.y + v.y * c + cross.y * s + k.y * along,
                      hub.z + v.z * c + cross.z * s + k.z * along};
    };
    // Hands at ten to two: 60 degrees either side of the rim's top.
    const double out = SteeringWheelRadius * 0.8660254037844386;
    const double high = SteeringWheelRadius * 0.5;
    for (int side = 0; side < 2; ++side) {
        // The palm's middle goes to the rim.
        const double sign = side == 0 ? 1.0 : -1.0;
        const Segment &hand = pose[static_cast<size_t>(FirstBody(Hand) + side)];
        const Point3 grip = {hub.x + sign * out * across.x + high * up.x, hub.y + sign * out * across.y + high * up.y,
                             hub.z + sign * out * across.z + high * up.z};
        const Point3 d = {grip.x - (hand.from.x + hand.to.x) * 0.5, grip.y - (hand.from.y + hand.to.y) * 0.5,
                          grip.z - (hand.from.z + hand.to.z) * 0.5};
        const Point3 oldWrist = pose[static_cast<size_t>(FirstBody(ForeArm) + side)].to;
        const Point3 wrist = {oldWrist.x + d.x, oldWrist.y + d.y, oldWrist.z + d.z};
        ReachWith(pose, side, wrist, [&](const Point3 &p) { return Point3{p.x + d.x, p.y + d.y, p.z + d.z}; });
        const Point3 turned = turn(pose[static_cast<size_t>(FirstBody(ForeArm) + side)].to);
        ReachWith(pose, side, turned, turn);
    }
    return pose;
}

// A passenger: the seated pose with the hands resting on the thighs.
PoseSegments SittingPose()
{
    PoseSegments pose = BasePose(false);
    for (int side = 0; side < 2; ++side) {
        const double sign = side == 0 ? 1.0 : -1.0;
        const Point3 oldWrist = pose[static_cast<size_t>(FirstBody(ForeArm) + side)].to;
        const Point3 wrist = {sign * 0.15, 0.22, 0.22};
        const Point3 d = {wrist.x - oldWrist.x, wrist.y - oldWrist.y, wrist.z - oldWrist.z};
        ReachWith(pose, side, wrist, [&](const Point3 &p) { return Point3{p.x + d.x, p.y + d.y, p.z + d.z}; });
    }
    return pose;
}

// Standing with the right arm raised, its hand turned up.
PoseSegments WavingPose()
{
    PoseSegments pose = BasePose(true);
    const Point3 oldWrist = pose[static_cast<size_t>(FirstBody(ForeArm))].to;
    const Point3 wrist = {0.33, 0.02, 1.92};
    ReachWith(pose, 0, wrist, [&](const Point3 &p) {
        return Point3{wrist.x + (p.x - oldWrist.x), wrist.y + (p.y - oldWrist.y), wrist.z - (p.z - oldWrist.z)};
    });
    return pose;
}

// A spectator sitting on a bench: the passenger's pose with the seat 0.45 m
// above the feet's ground, shifted by lift.
PoseSegments BenchPose(double lift)
{
    PoseSegments pose = SittingPose();
    for (Segment &segment : pose) {
        segment.from.z += lift;
        segment.to.z += lift;
    }
    return pose;
}

// A clip: one track per pose, one key per body (the 3 x 3 matrix, then the
// position, 16.16).
void WriteClip(DataStream &stream, const std::vector<PoseSegments> &tracks)
{
    stream.WriteU32(0);                  // flags
    WriteFloat(stream, 1.0);             // clip value
    stream.WriteU16(static_cast<int>(tracks.size()));
    stream.WriteU16(static_cast<int>(tracks.empty() ? 0 : tracks[0].size()));  // keys per track
    for (const PoseSegments &track : tracks) {
        WriteFloat(stream, 0.0);         // track value
        for (const PlacedBody &body : PlacePose(track)) {
            double m[9];
            BodyMatrix(body, m);
            for (double element : m) {
                stream.WriteU32(static_cast<uint32_t>(Fixed(element)));
            }
            stream.WriteU32(static_cast<uint32_t>(Fixed(body.centre.x)));
            stream.WriteU32(static_cast<uint32_t>(Fixed(body.centre.y)));
            stream.WriteU32(static_cast<uint32_t>(Fixed(body.centre.z)));
        }
    }
}

// An animation block (docs/world_scenery.md): the group mask in the value
// word; flags 0 for no height range, else two clips blended over (low,
// high).
void WriteBlock(DataStream &stream, uint32_t groupMask, const PoseSegments &pose)
{
    stream.WriteU32(0);
    stream.WriteU32(groupMask);
    stream.WriteZeros(16);
    WriteClip(stream, {pose});
}

void WriteRangedBlock(DataStream &stream, uint32_t groupMask, const PoseSegments &low, const PoseSegments &high,
                      float from, float to)
{
    stream.WriteU32(BlockTwoClips);
    stream.WriteU32(groupMask);
    stream.WriteZeros(16);
    WriteClip(stream, {low});
    WriteClip(stream, {high});
    WriteFloat(stream, from);
    WriteFloat(stream, to);
}

void WriteModel(DataStream &stream)
{
    WriteFloat(stream, Density);
    WriteJoints(stream);
    WriteLinks(stream);
    // Clip slot 0: the standing pose of the figures beside the track.
    stream.WriteU32(1);
    WriteClip(stream, {BasePose(true)});
    // The poses of the figures beside the track (bit g of a mask: pose
    // group g): standing (groups 0 and 1 and the marshals' 8 and 9),
    // waving (0, 1 and 8), and sitting on a bench (group 1 only: the stand's
    // spectators; figure objects take any pose of group 0 whatever their
    // height) for spectators of about their body's height.
    stream.WriteU32(3);
    WriteBlock(stream, 0x303, BasePose(true));
    WriteBlock(stream, 0x103, WavingPose());
    WriteRangedBlock(stream, 0x002, BenchPose(0.40), BenchPose(0.48), 0.8f, 1.3f);
}

// The colour schemes.
constexpr uint8_t Skin1[3] = {225, 180, 150};
constexpr uint8_t Skin2[3] = {160, 110, 80};
constexpr uint8_t Dark[3] = {25, 25, 25};
constexpr uint8_t Brown[3] = {60, 40, 30};

BodyColours Scheme(const uint8_t suit[3], const uint8_t skin[3], const uint8_t hands[3], const uint8_t feet[3])
{
    BodyColours c{};
    std::memcpy(c.rgb[Suit], suit, 3);
    std::memcpy(c.rgb[Skin], skin, 3);
    std::memcpy(c.rgb[Gloves], hands, 3);
    std::memcpy(c.rgb[Boots], feet, 3);
    return c;
}

struct PartShape {
    const char *name;
    uint32_t flags;
    uint32_t model;
    float value;
    std::vector<BodyColours> schemes;
};

std::vector<PartShape> Parts()
{
    static const uint8_t blueSuit[3] = {30, 60, 150}, redSuit[3] = {170, 30, 30}, orange[3] = {240, 120, 20};
    static const uint8_t shirts[6][3] = {{200, 40, 40}, {40, 150, 60}, {230, 200, 40},
                                         {240, 240, 240}, {60, 90, 200}, {150, 60, 160}};
    std::vector<BodyColours> crowd[3];
    for (int i = 0; i < 6; ++i) {
        crowd[i / 2].push_back(
            Scheme(shirts[i], i % 2 ? Skin2 : Skin1, i % 2 ? Skin2 : Skin1, i % 3 ? Brown : Dark));
    }
    // The spectators' parts lie between the others: a crowd's body is drawn
    // from one random record and the next spectator record after it, so
    // each gap leads to a different shirt.
    return {
        {"crowd_a", FigureRecordCrowdBody, 0, 1.0f, crowd[0]},
        {"driver", DriverChoosable, 0, 1.0f, {Scheme(blueSuit, Skin1, Dark, Dark)}},
        {"crowd_b", FigureRecordCrowdBody, 0, 1.0f, crowd[1]},
        {"driver_f", DriverChoosable, 1, 0.95f, {Scheme(redSuit, Skin1, Dark, Dark)}},
        {"crowd_c", FigureRecordCrowdBody, 0, 1.0f, crowd[2]},
        {"marshal", DriverWorldFigure, 0, 1.0f, {Scheme(orange, Skin1, orange, Dark)}},
    };
}

const char *WriteClipFile(const std::filesystem::path &path, const std::vector<PoseSegments> &tracks)
{
    static std::string error;
    DataStream stream;
    if (const char *openError = stream.OpenWrite(nullptr, path.string().c_str(), AnimFileId, AnimFileVersion)) {
        error = std::string(openError) + " " + path.string();
        return error.c_str();
    }
    WriteClip(stream, tracks);
    if (stream.Close() != 0) {
        error = "cannot write " + path.string();
        return error.c_str();
    }
    return nullptr;
}

// The helmet: a rounded shell about the head joint's origin, open at the
// face, its outside skinned with the player's helmet texture. Fewer facets
// at each detail level.
void BuildHelmetObject(Object3D &object)
{
    InitObject3D(&object);
    std::strncpy(object.name, "helmet", ObjectNameLength);
    object.flags = ObjectNoGroupData;
    object.lodCount = DetailLevels;
    for (int l = 0; l < DetailLevels; ++l) {
        object.lodDistances[l] = DetailDistances[l] << 16;
    }
    std::vector<ObjectPoint> points;
    std::vector<ObjectTriangle> triangles;
    const double radius = 0.15;
    for (int level = 0; level < DetailLevels; ++level) {
        const int around = 16 >> (level > 2 ? 2 : level);   // 16, 8, 4, 4 facets around
        const int rings = level < 2 ? 6 : 3;
        const int first = static_cast<int>(points.size());
        for (int r = 0; r <= rings; ++r) {
            const double polar = Pi * 0.5 * r / rings;      // 0 at the crown, pi/2 at the rim
            for (int a = 0; a < around; ++a) {
                const double azimuth = 2.0 * Pi * a / around;
                ObjectPoint point{};
                point.x = Fixed(radius * std::sin(polar) * std::cos(azimuth));
                point.y = Fixed(radius * std::sin(polar) * std::sin(azimuth));
                point.z = Fixed(radius * std::cos(polar) * 1.1);
                points.push_back(point);
            }
        }
        for (int r = 0; r < rings; ++r) {
            for (int a = 0; a < around; ++a) {
                const int p00 = first + r * around + a;
                const int p01 = first + r * around + (a + 1) % around;
                const int p10 = p00 + around;
                const int p11 = p01 + around;
                const int quad[2][3] = {{p00, p11, p10}, {p00, p01, p11}};
                for (const auto &corners : quad) {
                    ObjectTriangle triangle{};
                    triangle.normalWeight = 1;
                    triangle.lod = static_cast<int8_t>(level);
                    for (int i = 0; i < 3; ++i) {
                        triangle.corners[i] = static_cast<uint16_t>(corners[i]);
                    }
                    triangles.push_back(triangle);
                }
            }
        }
    }
    object.pointCount = static_cast<uint16_t>(points.size());
    object.points = new ObjectPoint[points.size()];
    std::memcpy(object.points, points.data(), points.size() * sizeof(ObjectPoint));
    object.triangleCount = static_cast<uint16_t>(triangles.size());
    object.triangles = new ObjectTriangle[triangles.size()];
    std::memcpy(object.triangles, triangles.data(), triangles.size() * sizeof(ObjectTriangle));

    object.surfaces.width = 1;
    object.surfaces.height = 1;
    object.surfaces.cells = new GridCell[1]();
    std::memset(object.surfaces.cells[0].bytes, 255, 3);
    std::memcpy(object.surfaces.cells[0].bytes + 4, "shell", 5);
    // The skin: a car-specific texture, renamed to the player's helmet.
    object.textureCount = 1;
    object.textures = new ObjectTexture[1]();
    object.textures[0].flags = TextureCarSpecific;
    std::strcpy(object.textures[0].name, "HEL_DEFAULT");
    object.materialCount = 1;
    object.materials = new ObjectMaterial[1]();
    std::strcpy(object.materials[0].name, "skin");
    object.materials[0].uRepeat = 64;
    object.materials[0].vRepeat = 64;
    object.mappingCount = 1;
    object.mappings = new ObjectMapping[1]();
    std::strcpy(object.mappings[0].name, "shell");
    object.mappings[0].projection = 0;
    object.mappings[0].uMin = -Fixed(radius);
    object.mappings[0].uMax = Fixed(radius);
    object.mappings[0].vMin = -Fixed(radius);
    object.mappings[0].vMax = Fixed(radius);
    std::strcpy(object.partNames[0], "main");
}

}  // namespace

const char *WriteHumanFile(const char *runFolder)
{
    static std::string error;
    const std::filesystem::path folder = std::filesystem::path(runFolder) / "data" / "hmn";
    const std::filesystem::path moves = std::filesystem::path(runFolder) / "data" / "move";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::filesystem::create_directories(moves, ec);
    if (ec) {
        error = "cannot create " + folder.string() + ": " + ec.message();
        return error.c_str();
    }
    const std::string path = (folder / "hmn.hmn").string();
    DataStream stream;
    if (const char *openError = stream.OpenWrite(nullptr, path.c_str(), HumanFileId, HumanFileVersion)) {
        error = std::string(openError) + " " + path;
        return error.c_str();
    }
    // The body parts: drivers of both figure types, the marshal and the
    // spectators (one record per shirt colour, two to a part).
    const std::vector<PartShape> parts = Parts();
    stream.WriteU32(static_cast<uint32_t>(parts.size()));
    for (const PartShape &part : parts) {
        Object3D mesh;
        BuildBodyMesh(mesh, part.name, part.schemes);
        stream.WriteU32(part.flags);
        stream.WriteU32(part.model);
        WriteFloat(stream, part.value);
        WriteObject3D(mesh, stream, 1);
        FreeObject3D(&mesh);
    }
    // Two character models of the same build: figure types 0 and 1.
    stream.WriteU32(2);
    WriteModel(stream);
    WriteModel(stream);
    if (stream.Close() != 0) {
        error = "cannot write " + path;
        return error.c_str();
    }

    // The driver clips of every animation code of the default cars, for
    // both figure types: the wheel a quarter turn one way, an eighth, straight,
    // an eighth and a quarter the other way (the posing blends neighbours, so
    // the hands stay near the rim between them); a passenger sitting.
    const double turn = Pi * 0.5;
    for (const char *code : {"seated", "formula"}) {
        for (const char *suffix : {"", "_F"}) {
            const std::string steer = std::string("steer_") + code + suffix + ".ban";
            const std::string sit = std::string("sit_") + code + suffix + ".ban";
            if (const char *clipError =
                    WriteClipFile(moves / steer, {SteeringPose(turn), SteeringPose(turn * 0.5), SteeringPose(0.0),
                                                 SteeringPose(-turn * 0.5), SteeringPose(-turn)})) {
                return clipError;
            }
            if (const char *clipError = WriteClipFile(moves / sit, {SittingPose()})) {
                return clipError;
            }
        }
    }

    Object3D helmet;
    BuildHelmetObject(helmet);
    const char *helmetError = WriteObjectFile(helmet, (folder / "helmet.qze").string().c_str());
    FreeObject3D(&helmet);
    return helmetError;
}
