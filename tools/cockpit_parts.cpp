#include "tools/cockpit_parts.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/text_utils.h"
#include "render/object_file.h"

// Small closed parts built in their own frame. Triangles are wound
// counter-clockwise seen from outside, as in the body shells; each corner
// is ordered here from the face's outward direction, so a part cannot end
// up inside out.

namespace {

int32_t CockpitFix(float metres)
{
    return static_cast<int32_t>(std::lround(metres * 65536.0f));
}

// One look of a part: its surface, plain or textured, and for a textured
// look the planar mapping of its face.
struct PartLook {
    const char *surface;
    uint8_t colour[3];
    const char *material;
    const char *texture;      // "" for the plain material
    uint8_t projection;       // 0: none
    float uMin, uMax, vMin, vMax;
};

struct PartMesh {
    std::vector<ObjectPoint> points;
    std::vector<ObjectTriangle> triangles;

    uint16_t Point(float x, float y, float z)
    {
        ObjectPoint point{};
        point.x = CockpitFix(x);
        point.y = CockpitFix(y);
        point.z = CockpitFix(z);
        points.push_back(point);
        return static_cast<uint16_t>(points.size() - 1);
    }

    // The triangle wound so that its normal points along `out`.
    void Facing(uint16_t a, uint16_t b, uint16_t c, const float out[3], int look, int group)
    {
        const ObjectPoint &pa = points[a];
        const ObjectPoint &pb = points[b];
        const ObjectPoint &pc = points[c];
        const double e1[3] = {double(pb.x) - pa.x, double(pb.y) - pa.y, double(pb.z) - pa.z};
        const double e2[3] = {double(pc.x) - pa.x, double(pc.y) - pa.y, double(pc.z) - pa.z};
        const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                             e1[0] * e2[1] - e1[1] * e2[0]};
        ObjectTriangle triangle{};
        triangle.surface = static_cast<uint8_t>(look);
        triangle.normalWeight = 1;
        triangle.group = static_cast<uint8_t>(group);
        triangle.corners[0] = a;
        const bool turned = n[0] * out[0] + n[1] * out[1] + n[2] * out[2] < 0.0;
        triangle.corners[1] = turned ? c : b;
        triangle.corners[2] = turned ? b : c;
        triangles.push_back(triangle);
    }

    void Quad(uint16_t a, uint16_t b, uint16_t c, uint16_t d, const float out[3], int look, int group)
    {
        Facing(a, b, c, out, look, group);
        Facing(a, c, d, out, look, group);
    }

    // An axis-aligned box, each face its own smoothing group from
    // `group`; `frontLook` is the look of the face toward -y.
    void Box(float x0, float x1, float y0, float y1, float z0, float z1, int look, int frontLook, int group)
    {
        uint16_t p[8];
        for (int i = 0; i < 8; ++i) {
            p[i] = Point(i & 1 ? x1 : x0, i & 2 ? y1 : y0, i & 4 ? z1 : z0);
        }
        const float px[3] = {1, 0, 0}, nx[3] = {-1, 0, 0}, py[3] = {0, 1, 0}, ny[3] = {0, -1, 0};
        const float pz[3] = {0, 0, 1}, nz[3] = {0, 0, -1};
        Quad(p[1], p[3], p[7], p[5], px, look, group);
        Quad(p[0], p[4], p[6], p[2], nx, look, group + 1);
        Quad(p[2], p[6], p[7], p[3], py, look, group + 2);
        Quad(p[0], p[1], p[5], p[4], ny, frontLook, group + 3);
        Quad(p[4], p[5], p[7], p[6], pz, look, group + 4);
        Quad(p[0], p[2], p[3], p[1], nz, look, group + 5);
    }
};

// Fills the object's tables from the mesh and its looks: one texture per
// distinct texture name, one material, mapping and surface per look.
void FillPartObject(Object3D *object, const PartMesh &mesh, const PartLook *looks, int lookCount, int groups)
{
    object->pointCount = static_cast<uint16_t>(mesh.points.size());
    object->triangleCount = static_cast<uint16_t>(mesh.triangles.size());
    object->points = new ObjectPoint[mesh.points.size()];
    object->triangles = new ObjectTriangle[mesh.triangles.size()];
    std::memcpy(object->points, mesh.points.data(), mesh.points.size() * sizeof(ObjectPoint));
    std::memcpy(object->triangles, mesh.triangles.data(), mesh.triangles.size() * sizeof(ObjectTriangle));
    object->groupCount = static_cast<uint16_t>(groups);

    object->textures = new ObjectTexture[lookCount];
    object->materials = new ObjectMaterial[lookCount];
    object->mappings = new ObjectMapping[lookCount];
    object->surfaces.width = 1;
    object->surfaces.height = static_cast<uint16_t>(lookCount);
    object->surfaces.cells = new GridCell[lookCount];
    object->textureCount = 0;
    for (int look = 0; look < lookCount; ++look) {
        const PartLook &info = looks[look];
        int texture = -1;
        for (uint32_t t = 0; t < object->textureCount; ++t) {
            if (std::strcmp(object->textures[t].name, info.texture) == 0) {
                texture = static_cast<int>(t);
            }
        }
        if (texture < 0) {
            ObjectTexture &entry = object->textures[object->textureCount];
            entry = ObjectTexture{};
            CopyString(entry.name, info.texture, ObjectTextureNameLength);
            texture = static_cast<int>(object->textureCount++);
        }
        ObjectMaterial &material = object->materials[look];
        material = ObjectMaterial{};
        CopyString(material.name, info.material, sizeof(material.name));
        material.texture = static_cast<uint8_t>(texture);
        material.uRepeat = 64;
        material.vRepeat = 64;
        ObjectMapping &mapping = object->mappings[look];
        mapping = ObjectMapping{};
        CopyString(mapping.name, info.surface, sizeof(mapping.name));
        mapping.projection = info.projection;
        mapping.uMin = CockpitFix(info.uMin);
        mapping.uMax = CockpitFix(info.uMax);
        mapping.vMin = CockpitFix(info.vMin);
        mapping.vMax = CockpitFix(info.vMax);
        mapping.materials[0] = static_cast<uint32_t>(look);
        mapping.materials[1] = static_cast<uint32_t>(look);
        GridCell &cell = object->surfaces.cells[look];
        std::memset(cell.bytes, 0, sizeof(cell.bytes));
        std::memcpy(cell.bytes, info.colour, 3);
        std::memcpy(cell.bytes + 4, info.surface, std::strlen(info.surface) < 10 ? std::strlen(info.surface) : 10);
        cell.bytes[14] = static_cast<uint8_t>(look);
    }
    object->materialCount = static_cast<uint32_t>(lookCount);
    object->mappingCount = static_cast<uint32_t>(lookCount);
}

void InitPart(Object3D *object, const char *name, uint8_t kind, int32_t farLimit, const float at[3])
{
    InitObject3D(object);
    CopyString(object->name, name, ObjectNameLength);
    object->kind = kind;
    object->subKind = SubKindPlain;
    object->flags = ObjectDefaultFlags | ObjectNoGroupData | ObjectLightNamesFixed;
    object->lodCount = 1;
    object->lodDistances[0] = farLimit;
    object->x = CockpitFix(at[0]);
    object->y = CockpitFix(at[1]);
    object->z = CockpitFix(at[2]);
}

constexpr double CockpitTwoPi = 6.283185307179586;

// Places relative to the seat, metres.
constexpr float WheelAhead = SteeringWheelAhead;
constexpr float WheelUp = SteeringWheelUp;
constexpr float WheelRadius = SteeringWheelRadius;
constexpr float WheelGrip = 0.016f;        // half the rim's section
constexpr uint16_t ColumnTilt = SteeringColumnTilt;
constexpr int WheelSegments = 12;
constexpr float MirrorAhead = 0.80f;
constexpr float MirrorUp = 0.72f;

// The steering wheel: a twelve-sided rim of square section in the x-z plane
// about the column (y), three spokes and the boss.
void BuildSteeringWheel(Object3D *object, const CockpitPlan &plan, int32_t farLimit)
{
    const float at[3] = {plan.seat[0], plan.seat[1] + WheelAhead, plan.seat[2] + WheelUp};
    InitPart(object, "steer", BodyChildSteeringWheel, farLimit, at);
    object->pitch = ColumnTilt;
    PartMesh mesh;
    const float r0 = WheelRadius - WheelGrip;
    const float r1 = WheelRadius + WheelGrip;
    uint16_t ring[WheelSegments][4];
    for (int i = 0; i < WheelSegments; ++i) {
        // Sines and cosines in double: the same bits from every compiler
        // and library, so that the generated data never depends on them.
        const double a = static_cast<double>(i) * CockpitTwoPi / WheelSegments;
        const float c = static_cast<float>(std::cos(a));
        const float s = static_cast<float>(std::sin(a));
        ring[i][0] = mesh.Point(r0 * c, -WheelGrip, r0 * s);
        ring[i][1] = mesh.Point(r1 * c, -WheelGrip, r1 * s);
        ring[i][2] = mesh.Point(r1 * c, WheelGrip, r1 * s);
        ring[i][3] = mesh.Point(r0 * c, WheelGrip, r0 * s);
    }
    for (int i = 0; i < WheelSegments; ++i) {
        const int j = (i + 1) % WheelSegments;
        const double a = (static_cast<double>(i) + 0.5) * CockpitTwoPi / WheelSegments;
        const float outward[3] = {static_cast<float>(std::cos(a)), 0.0f, static_cast<float>(std::sin(a))};
        const float inward[3] = {-outward[0], 0.0f, -outward[2]};
        const float back[3] = {0.0f, -1.0f, 0.0f};
        const float ahead[3] = {0.0f, 1.0f, 0.0f};
        mesh.Quad(ring[i][1], ring[j][1], ring[j][2], ring[i][2], outward, 0, 0);
        mesh.Quad(ring[i][0], ring[j][0], ring[j][3], ring[i][3], inward, 0, 1);
        mesh.Quad(ring[i][0], ring[j][0], ring[j][1], ring[i][1], back, 0, 2);
        mesh.Quad(ring[i][3], ring[j][3], ring[j][2], ring[i][2], ahead, 0, 3);
    }
    const float spoke = 0.018f;
    const float boss = 0.045f;
    mesh.Box(-r0, -boss, -0.01f, 0.01f, -spoke, spoke, 0, 0, 4);
    mesh.Box(boss, r0, -0.01f, 0.01f, -spoke, spoke, 0, 0, 10);
    mesh.Box(-spoke, spoke, -0.01f, 0.01f, -r0, -boss, 0, 0, 16);
    mesh.Box(-boss, boss, -0.02f, 0.03f, -boss, boss, 1, 1, 22);
    const PartLook looks[] = {
        {"steer", {40, 40, 44}, "steer", "", 0, 0, 0, 0, 0},
        {"boss", {80, 80, 86}, "trimC2", "", 0, 0, 0, 0, 0},
    };
    FillPartObject(object, mesh, looks, 2, 28);
}

// The dash panel: a housing whose face toward the driver (-y) is a square
// showing the clock texture, u across to the right and v down.
void BuildDashPanel(Object3D *object, const CockpitPlan &plan, int32_t farLimit)
{
    const float at[3] = {plan.seat[0], plan.dashFace[0], plan.dashFace[1]};
    InitPart(object, "dash", BodyChildDashPanel, farLimit, at);
    PartMesh mesh;
    const float h = plan.dashHalfWidth;
    mesh.Box(-h - 0.02f, h + 0.02f, 0.005f, DashDepth, -h - 0.02f, h + DashHousingAbove, 0, 0, 0);
    const uint16_t p0 = mesh.Point(-h, 0.0f, -h);
    const uint16_t p1 = mesh.Point(h, 0.0f, -h);
    const uint16_t p2 = mesh.Point(h, 0.0f, h);
    const uint16_t p3 = mesh.Point(-h, 0.0f, h);
    const float back[3] = {0.0f, -1.0f, 0.0f};
    mesh.Quad(p0, p1, p2, p3, back, 1, 6);
    const PartLook looks[] = {
        {"dashbox", {48, 48, 52}, "cabin", "", 0, 0, 0, 0, 0},
        {"dial", {255, 255, 255}, "dial", "s_clock", 2, -h, h, -h, h},
    };
    FillPartObject(object, mesh, looks, 2, 7);
}

// The rear-view mirror: a housing above the dash on the centre line whose
// face toward the driver is the mirror glass.
void BuildMirrorHousing(Object3D *object, const CockpitPlan &plan, int32_t farLimit)
{
    const float at[3] = {0.0f, plan.seat[1] + MirrorAhead, plan.seat[2] + MirrorUp};
    InitPart(object, "mirror", BodyChildMirror, farLimit, at);
    PartMesh mesh;
    const float w = 0.11f;
    const float hh = 0.035f;
    mesh.Box(-w, w, 0.003f, 0.03f, -hh, hh, 0, 0, 0);
    const uint16_t p0 = mesh.Point(-w + 0.005f, 0.0f, -hh + 0.005f);
    const uint16_t p1 = mesh.Point(w - 0.005f, 0.0f, -hh + 0.005f);
    const uint16_t p2 = mesh.Point(w - 0.005f, 0.0f, hh - 0.005f);
    const uint16_t p3 = mesh.Point(-w + 0.005f, 0.0f, hh - 0.005f);
    const float back[3] = {0.0f, -1.0f, 0.0f};
    mesh.Quad(p0, p1, p2, p3, back, 1, 6);
    const PartLook looks[] = {
        {"mirrbox", {48, 48, 52}, "trimC2", "", 0, 0, 0, 0, 0},
        {"glass", {255, 255, 255}, "mirror", "s_mirr", 2, -w, w, -hh, hh},
    };
    FillPartObject(object, mesh, looks, 2, 7);
}

// The cabin of a closed body, in the car's frame (the part stands at the
// origin): the dashboard's top from the windscreen's foot back to the dash
// panel with its face down to the sill, a lining inside each door from the
// sill up to below the driver's eye, a pillar along each side of the
// windscreen with a strip under the roof's front edge, the floor, and the
// seat's cushion and back. Every face looks into the cabin, so that from outside
// the body hides them all and from the driver's eye they frame the view
// through the glass.
void BuildCabin(Object3D *object, const CockpitPlan &plan, int32_t farLimit)
{
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    InitPart(object, "cabin", BodyChildDashPanel, farLimit, origin);
    PartMesh mesh;
    const float w = plan.cabinHalfWidth;
    const float up[3] = {0.0f, 0.0f, 1.0f};
    const float back[3] = {0.0f, -1.0f, 0.0f};
    // The dashboard: its top level with the dash panel's housing (never
    // above the windscreen's foot, and well below the driver's eye, so the
    // road shows over it), from the windscreen's foot back to the housing's
    // rear; its face drops from there to the floor behind the panel.
    const float dashTop = CabinDashTop(plan);
    const float dashFront = plan.cowlY;
    const float dashRear = plan.dashFace[0] + DashDepth;
    const float dashFoot = plan.floorHeight;
    {
        const uint16_t a = mesh.Point(-w, dashRear, dashTop);
        const uint16_t b = mesh.Point(w, dashRear, dashTop);
        const uint16_t c = mesh.Point(w, dashFront, dashTop);
        const uint16_t d = mesh.Point(-w, dashFront, dashTop);
        mesh.Quad(a, b, c, d, up, 0, 0);
        const uint16_t e = mesh.Point(-w, dashRear, dashFoot);
        const uint16_t f = mesh.Point(w, dashRear, dashFoot);
        mesh.Quad(e, f, b, a, back, 0, 1);
    }
    // The door linings, from behind the seat to the dashboard's face or the
    // windscreen's foot, whichever is further ahead, and up to the belt but
    // not to the eye: the body's belt can stand above a low seat's eye, and
    // a lining up to it would hide the road on the driver's side.
    const float liningRear = std::max(plan.roofRearY, plan.seat[1] - 0.7f);
    const float liningTop = CabinLiningTop(plan);
    const float liningFront = std::max(dashFront, dashRear);
    for (const float side : {1.0f, -1.0f}) {
        const float in[3] = {-side, 0.0f, 0.0f};
        const uint16_t a = mesh.Point(side * w, liningRear, plan.sillHeight);
        const uint16_t b = mesh.Point(side * w, liningFront, plan.sillHeight);
        const uint16_t c = mesh.Point(side * w, liningFront, liningTop);
        const uint16_t d = mesh.Point(side * w, liningRear, liningTop);
        mesh.Quad(a, b, c, d, in, 1, side > 0.0f ? 2 : 3);
    }
    // The windscreen's frame seen from the eye: a pillar strip just inside
    // each side edge of the glass, from its foot to the roof, and a strip
    // under the roof's front edge between them.
    const float eye[3] = {plan.seat[0], plan.seat[1], plan.seat[2] + plan.eyeHeight};
    for (const float side : {1.0f, -1.0f}) {
        const float footX = side * plan.screenFootEdge[0];
        const float topX = side * plan.roofFrontEdge[0];
        const float inward = -side * PillarWidth;
        const uint16_t a = mesh.Point(footX, plan.cowlY, plan.screenFootEdge[1]);
        const uint16_t b = mesh.Point(footX + inward, plan.cowlY, plan.screenFootEdge[1]);
        const uint16_t c = mesh.Point(topX + inward, plan.roofFrontY, plan.roofFrontEdge[1]);
        const uint16_t d = mesh.Point(topX, plan.roofFrontY, plan.roofFrontEdge[1]);
        const float toEye[3] = {eye[0] - footX, eye[1] - plan.cowlY, eye[2] - plan.screenFootEdge[1]};
        mesh.Quad(a, b, c, d, toEye, 3, side > 0.0f ? 16 : 17);
    }
    {
        const float x = plan.roofFrontEdge[0];
        const float z = plan.roofFrontEdge[1];
        const uint16_t a = mesh.Point(-x, plan.roofFrontY, z);
        const uint16_t b = mesh.Point(x, plan.roofFrontY, z);
        const uint16_t c = mesh.Point(x, plan.roofFrontY - 0.01f, z - PillarWidth);
        const uint16_t d = mesh.Point(-x, plan.roofFrontY - 0.01f, z - PillarWidth);
        const float toEye[3] = {eye[0], eye[1] - plan.roofFrontY, eye[2] - z};
        mesh.Quad(a, b, c, d, toEye, 3, 18);
    }
    // The floor between the linings, from behind the seat to the
    // dashboard's face: the shell is not seen from inside, and without it
    // the road would show through beside the seat.
    {
        const uint16_t a = mesh.Point(-w, liningRear, plan.floorHeight);
        const uint16_t b = mesh.Point(w, liningRear, plan.floorHeight);
        const uint16_t c = mesh.Point(w, dashRear, plan.floorHeight);
        const uint16_t d = mesh.Point(-w, dashRear, plan.floorHeight);
        mesh.Quad(a, b, c, d, up, 2, 19);
    }
    // The seat under and behind the driver, both boxes: a cushion on the
    // floor under the hips, and a back behind them up to the shoulders.
    const float x = plan.seat[0];
    const float y = plan.seat[1];
    const float z = plan.seat[2];
    const float cushion = std::max(plan.floorHeight + 0.03f, z - 0.08f);
    mesh.Box(x - 0.24f, x + 0.24f, y - 0.22f, y + 0.30f, plan.floorHeight, cushion, 2, 2, 4);
    mesh.Box(x - 0.24f, x + 0.24f, y - 0.34f, y - 0.20f, plan.floorHeight, z + 0.62f, 2, 2, 10);
    const PartLook looks[] = {
        {"dashtop", {60, 60, 64}, "cabin", "", 0, 0, 0, 0, 0},
        {"lining", {112, 106, 98}, "cabin", "", 0, 0, 0, 0, 0},
        {"seat", {64, 64, 72}, "cabin", "", 0, 0, 0, 0, 0},
        {"pillar", {52, 52, 56}, "cabin", "", 0, 0, 0, 0, 0},
    };
    FillPartObject(object, mesh, looks, 4, 20);
}

}  // namespace

float CabinDashTop(const CockpitPlan &plan)
{
    return std::min({plan.dashFace[1] + plan.dashHalfWidth + DashHousingAbove + 0.01f, plan.cowlHeight - 0.03f,
                     plan.seat[2] + plan.eyeHeight - DashBelowEye});
}

float CabinLiningTop(const CockpitPlan &plan)
{
    return std::min(plan.beltHeight, plan.seat[2] + plan.eyeHeight - LiningBelowEye);
}

void AddCockpitParts(Object3D *body, const CockpitPlan &plan, int32_t farLimit)
{
    const int count = body->childCount;
    const int added = CockpitPartCount + (plan.closed ? 1 : 0);
    Object3D *children = new Object3D[count + added];
    for (int i = 0; i < count; ++i) {
        children[i] = body->children[i];
    }
    delete[] body->children;
    body->children = children;
    BuildSteeringWheel(&children[count], plan, farLimit);
    BuildDashPanel(&children[count + 1], plan, farLimit);
    BuildMirrorHousing(&children[count + 2], plan, farLimit);
    if (plan.closed) {
        BuildCabin(&children[count + 3], plan, farLimit);
    }
    body->childCount = static_cast<uint16_t>(count + added);
}

void BuildWheelObject(float rimRadius, float rimWidth, int repeats, Object3D *object)
{
    InitObject3D(object);
    CopyString(object->name, "wheel", ObjectNameLength);
    object->kind = 2;
    object->subKind = SubKindPlain;
    object->flags = ObjectDefaultFlags | ObjectNoGroupData | ObjectLightNamesFixed;
    object->lodCount = 1;
    object->lodDistances[0] = 2000 << 16;
    const int n = repeats > 1 ? repeats : 1;
    const double sector = CockpitTwoPi / n;
    // The spoke face sits in the outer half of the rim; the cap stands
    // proud of it. Both run out to the rim's well, 3 cm inside its radius.
    const float face = rimWidth * 0.25f;
    const float capFace = face + 0.012f;
    const float well = rimRadius - 0.03f;
    const float hub = rimRadius * 0.35f;
    const float spokeHalf = rimRadius * 0.09f;
    PartMesh mesh;
    const float out[3] = {1.0f, 0.0f, 0.0f};
    const float in[3] = {-1.0f, 0.0f, 0.0f};
    // One sector of the cap: the centre on the axle is shared by all copies.
    const uint16_t centre = mesh.Point(capFace, 0.0f, 0.0f);
    const uint16_t c0 = mesh.Point(capFace, hub, 0.0f);
    const uint16_t c1 = mesh.Point(capFace, hub * static_cast<float>(std::cos(sector)),
                                   hub * static_cast<float>(std::sin(sector)));
    mesh.Facing(centre, c0, c1, out, 0, 0);
    mesh.Facing(centre, c0, c1, in, 0, 1);
    // The spoke from the cap's rim out to the well, tapering.
    const uint16_t s0 = mesh.Point(face, hub * 0.9f, -spokeHalf * 1.4f);
    const uint16_t s1 = mesh.Point(face, hub * 0.9f, spokeHalf * 1.4f);
    const uint16_t s2 = mesh.Point(face, well, spokeHalf);
    const uint16_t s3 = mesh.Point(face, well, -spokeHalf);
    mesh.Quad(s0, s1, s2, s3, out, 0, 0);
    mesh.Quad(s0, s1, s2, s3, in, 0, 1);
    const PartLook looks[] = {{"rim", {255, 255, 255}, "rim", "WHEEL", 3, -well, well, -well, well}};
    FillPartObject(object, mesh, looks, 1, 2);
}
