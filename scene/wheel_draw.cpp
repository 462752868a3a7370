/*
 * Builds the tyre of one wheel in view space, with an optional sidewall band, and then draws its
 * rim and hub nodes. DrawWheelGeometry sets the half vectors of the current view before it colours
 * any vertex, then revolves the rim profile around the axle in n steps, or falls back to an
 * eight-sided tyre without nodes. Tyre vertices go to the aux batch and the band to the aux blend
 * batch. WheelGeometryCounts gives upper bounds for both, which debug builds check after drawing.
 * DrawWheel is separate: it hands a callback two colours picked from the wheel's slip and
 * friction.
 */
#include "scene/wheel_draw.h"

#include <cassert>
#include <cmath>
#include <cstring>
#include <utility>

#include "core/colour.h"
#include "core/fixed_math.h"
#include "render/geometry_batch.h"
#include "render/lit_colours.h"
#include "render/model_node.h"
#include "render/render_object.h"
#include "render/view.h"
#include "vehicle/car_object.h"
#include "vehicle/car_wheel.h"
#include "vehicle/rim_data.h"

namespace {

constexpr float TwoPi = 6.2831855f;
constexpr int SimpleSteps = 8;
constexpr uint32_t OpaqueBlack = 0xFF000000u;
constexpr float PreviewDepth = GaragePreviewDepth;
constexpr float NearEye = 0.1f;           // a centre closer than this leaves the half vectors as they are
constexpr float SidewallRowHeight = 0.0625f;
constexpr int SidewallLight = 180;        // the band's light scale, of 256

// The tyre's simple-mode vertices and triangles.
constexpr uint32_t SimpleVertices = 2 + 2 * (SimpleSteps + 1);
// A step makes two tread triangles and one on each side, 32 in all. The 20 vertices above are two
// centres and two edges of 9, as the first spoke is repeated at the end so that u can reach 1.
constexpr uint32_t SimpleTriangles = 4 * SimpleSteps;

// The rings the squash moves by name.
constexpr int LeftSide = 1, LeftShoulder = 8, LeftShoulderLower = 14;
// The highest ring named here is 15, which is why HasProfile asks for at least 16 rings.
constexpr int RightSide = 6, RightShoulder = 9, RightShoulderLower = 15;

int ClampSegments(int n)
{
    return n < 0 ? 0 : (n > MaxWheelSegments ? MaxWheelSegments : n);
}

bool HasProfile(const RimData &rim)
{
    // The upper limits keep ring and face indices inside the fixed arrays of the draw; the lower
    // ones guarantee the rings named above and a full set of tyre faces.
    return rim.ringCount >= 16 && rim.ringCount <= MaxProfileRings && rim.faceCount >= TyreProfileFaces &&
           rim.faceCount <= MaxProfileFaces;
}

// The rings of the tyre faces, each once, and the rings their side normals
// link to; false for a face that names a ring the profile lacks.
bool MarkTyreRings(const RimData &rim, bool used[MaxProfileRings])
{
    std::memset(used, 0, sizeof(bool) * MaxProfileRings);
    for (int f = 0; f < TyreProfileFaces; f++) {
        const ProfileFace &face = rim.faces[f];
        if (face.ringA >= static_cast<uint32_t>(rim.ringCount) || face.ringB >= static_cast<uint32_t>(rim.ringCount))
            return false;
        used[face.ringA] = true;
        used[face.ringB] = true;
    }
    for (int r = 0; r < rim.ringCount; r++) {
        if (!used[r] || rim.rings[r].kind != 2)
            continue;
        if (rim.rings[r].linkA >= rim.ringCount || rim.rings[r].linkB >= rim.ringCount)
            return false;
        // Step 6 reads offset and radius of both linked rings, and step 5 fills these for used
        // rings alone, so the links count as used even if no tyre face names them.
        used[rim.rings[r].linkA] = true;
        used[rim.rings[r].linkB] = true;
    }
    return true;
}

// Returns -1 for a profile MarkTyreRings refuses, which the caller must tell apart from a count.
int CountTyreRings(const RimData &rim)
{
    bool used[MaxProfileRings];
    if (!MarkTyreRings(rim, used))
        return -1;
    int count = 0;
    for (int r = 0; r < rim.ringCount; r++)
        count += used[r] ? 1 : 0;
    return count;
}

struct Vec3 {
    float x, y, z;
};

Vec3 Add(const Vec3 &a, const Vec3 &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 Sub(const Vec3 &a, const Vec3 &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Scale(const Vec3 &a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(const Vec3 &a, const Vec3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vec3 Column(const float m[9], int c)
{
    // The matrix is stored row by row, so a column is every third element: column 1 is m[1], m[4],
    // m[7].
    return {m[c], m[3 + c], m[6 + c]};
}

// Unit lengths to 16.16 (truncated: per vertex, and a normal needs no
// more than that).
int32_t ToFixed(float value)
{
    return static_cast<int32_t>(value * 65536.0f);
}

FixVector ToFix(const Vec3 &v)
{
    return {ToFixed(v.x), ToFixed(v.y), ToFixed(v.z)};
}

Vec3 FromFix(const FixVector &v)
{
    return {static_cast<float>(v.x) * FixToFloat, static_cast<float>(v.y) * FixToFloat,
            static_cast<float>(v.z) * FixToFloat};
}

// Unit vector of a - b in 16.16 (zero when they coincide).
FixVector HalfVector(const Vec3 &a, const Vec3 &b)
{
    const Vec3 d = Sub(a, b);
    const float length = std::sqrt(Dot(d, d));
    // Written as a negated test so that a NaN length also ends here instead of reaching the
    // division.
    if (!(length > 0.0f))
        return FixVector{0, 0, 0};
    return ToFix(Scale(d, 1.0f / length));
}

Colour RingColour(const ProfileRing &ring)
{
    return Colour{ring.colour.bytes[0], ring.colour.bytes[1], ring.colour.bytes[2], ring.colour.bytes[3]};
}

// The sidewall band's colour: hemisphere and sun light of the normal at
// 180 / 256, opaque.
uint32_t SidewallColour(const FixVector &normal)
{
    const ViewRecord &view = *CurrentView;
    // The product of two 16.16 numbers has 32 fraction bits; the sums are held in 64 bits and
    // shifted back by 16 once, at the end.
    const int64_t up = (static_cast<int64_t>(view.upView.x) * normal.x + static_cast<int64_t>(view.upView.y) * normal.y +
                        static_cast<int64_t>(view.upView.z) * normal.z) >> 16;
    // Maps the upward share from -1..1 to 0..1: a normal straight up gives 65536, a level one
    // 32768, one straight down 0.
    const int64_t f = (up + 65536) >> 1;
    const int64_t d = (static_cast<int64_t>(view.sunDirView.x) * normal.x +
                       static_cast<int64_t>(view.sunDirView.y) * normal.y +
                       static_cast<int64_t>(view.sunDirView.z) * normal.z) >> 16;
    uint32_t argb = OpaqueBlack;
    for (int c = 0; c < 3; c++) {
        // Starts from the ground light and adds the share f of the difference to the sky; the sun
        // adds to this only when the normal faces it.
        int64_t level = GroundLight[c] + (static_cast<int64_t>(SkyGroundDelta[c]) * f >> 16);
        if (d > 0)
            level += d * view.sunLight[c] >> 16;
        // A level of 400 becomes 400 * 180 / 256 = 281 and is held at 255. Without the clamp it
        // would spill into the next channel of the packed colour.
        int64_t value = level * SidewallLight / 256;
        value = value < 0 ? 0 : (value > 255 ? 255 : value);
        argb |= static_cast<uint32_t>(value) << (16 - 8 * c);
    }
    return argb;
}

// The view's half vectors for this wheel (step 1 of the draw).
void SetWheelHalfVectors(const Vec3 &centre)
{
    ViewRecord &view = *CurrentView;
    // The preview works with zero half vectors. They are written on each call because the view
    // record is shared and may still hold those of another wheel.
    if (GaragePreview) {
        view.sunHalf = FixVector{0, 0, 0};
        view.upHalf = FixVector{0, 0, 0};
        return;
    }
    const float distance = std::sqrt(Dot(centre, centre));
    if (!(distance > NearEye))
        return;
    const Vec3 toward = Scale(centre, 1.0f / distance);
    // The eye is the origin of view space, so toward points from the eye to the wheel. Subtracting
    // it from a light direction adds the way back to the eye, which gives the half vector.
    view.sunHalf = HalfVector(FromFix(view.sunDirView), toward);
    view.upHalf = HalfVector(FromFix(view.upView), toward);
}

// Swapping a and b turns the corner order into its exact reverse, so the quad faces the other way
// while its four corners stay in place.
void EmitQuad(bool blend, int winding, uint16_t ai, uint16_t aj, uint16_t bi, uint16_t bj)
{
    // (b_i, b_i+1, a_i+1, a_i); the winding flag swaps a and b.
    if (winding) {
        const uint16_t ti = ai, tj = aj;
        ai = bi;
        aj = bj;
        bi = ti;
        bj = tj;
    }
    if (blend)
        AddAuxBlendQuad(bi, bj, aj, ai);
    else
        AddAuxQuad(bi, bj, aj, ai);
}

// Step 3: the eight-sided tyre.
void DrawSimpleTyre(const CarWheel &wheel, const CarObject &car, const Vec3 &centre, const Vec3 &axle,
                    const Vec3 &radialX, const Vec3 &radialY, float lateralOffset, const RimData &rim, int winding)
{
    // base is the v where the tyre's texture strip begins, and the strip is 0.125 high: type 5
    // uses 0.625 to 0.75, a lower type 0 to 0.125, or 0.125 to 0.25 for vehicle class 10.
    float base = 0.0f;
    if (rim.tyreType >= 4)
        base = static_cast<float>(rim.tyreType) * 0.125f;
    else if (car.vehicleClass == 10)
        base = 0.125f;
    const float half = (std::isfinite(rim.tyreWidth) ? rim.tyreWidth : 0.0f) * 0.5f;
    float radius = rim.outerRadius;
    // A rim radius that is zero, negative or not finite gives way to the wheel's own radius, and
    // that to 0 if it is not finite either.
    if (!(radius > 0.0f) || !std::isfinite(radius))
        radius = std::isfinite(wheel.radius) ? wheel.radius : 0.0f;
    const Vec3 left = Add(centre, Scale(axle, lateralOffset - half));
    const Vec3 right = Add(centre, Scale(axle, lateralOffset + half));
    const uint16_t centreLeft = AddAuxVertex(left.x, left.y, left.z, 0.5f, base, OpaqueBlack);
    const uint16_t centreRight = AddAuxVertex(right.x, right.y, right.z, 0.5f, base + 0.125f, OpaqueBlack);
    const Colour tyre = {32, 32, 32, 0};
    uint16_t lastLeft = 0, lastRight = 0;
    // Runs to SimpleSteps inclusive: spoke 8 lies on spoke 0 but carries u = 1. The first pass
    // only stores its vertices, since a face needs two spokes.
    for (int k = 0; k <= SimpleSteps; k++) {
        const float a = -static_cast<float>(k) * TwoPi / SimpleSteps;
        const Vec3 radial = Add(Scale(radialX, std::cos(a)), Scale(radialY, std::sin(a)));
        const uint32_t colour = ShadeColourHighlighted(ToFix(radial), tyre);
        const Vec3 p0 = Add(left, Scale(radial, radius));
        const Vec3 p1 = Add(right, Scale(radial, radius));
        const float u = static_cast<float>(k) * 0.125f;
        const uint16_t v0 = AddAuxVertex(p0.x, p0.y, p0.z, u, base, colour);
        const uint16_t v1 = AddAuxVertex(p1.x, p1.y, p1.z, u, base + 0.125f, colour);
        if (k > 0) {
            // The tread as the face (left, right), the sides as the faces
            // (centre, tread edge) on the left and (tread edge, centre) on
            // the right.
            EmitQuad(false, winding, lastLeft, v0, lastRight, v1);
            // EmitQuad reverses the tread by itself; the side triangles bypass it, so their corner
            // order is reversed here.
            if (!winding) {
                AddAuxTriangle(v0, lastLeft, centreLeft);
                AddAuxTriangle(centreRight, lastRight, v1);
            } else {
                AddAuxTriangle(centreLeft, lastLeft, v0);
                AddAuxTriangle(v1, lastRight, centreRight);
            }
        }
        lastLeft = v0;
        lastRight = v1;
    }
}

// Step 9: the rim node, then the hub node.
void DrawWheelNodes(const RimData &rim, const Vec3 &centre, const Vec3 &axle, const float m[9],
                    float lateralOffset, int mirrored, bool withHub)
{
    float rows[9];
    std::memcpy(rows, m, sizeof(rows));
    // Negates column 1, the image of the model's second axis, so the nodes are drawn mirrored
    // along it. The tyre is not touched by this flag.
    if (mirrored) {
        rows[1] = -rows[1];
        rows[4] = -rows[4];
        rows[7] = -rows[7];
    }
    Vec3 origin = Add(centre, Scale(axle, lateralOffset));
    ModelNode *nodes[2] = {rim.rimNode, withHub ? rim.hubNode : nullptr};
    if (GaragePreview) {
        // The preview draw pushes every vertex 1000 m deeper itself.
        origin.z -= PreviewDepth;
        FixTransform transform;
        for (int i = 0; i < 9; i++)
            transform.matrix.m[i] = static_cast<int32_t>(std::lround(rows[i] * 65536.0f));
        transform.position = ToFix(origin);
        for (ModelNode *node : nodes) {
            if (node != nullptr)
                node->Draw(1, transform, 0);
        }
        return;
    }
    // Row vectors for the device: row k is the image of axis k.
    float world[16] = {rows[0], rows[3], rows[6], 0.0f, rows[1], rows[4], rows[7], 0.0f,
                       rows[2], rows[5], rows[8], 0.0f, origin.x, origin.y, origin.z, 1.0f};
    // The matrices are set up once, just before the first node that has something to draw, so a
    // wheel without render objects leaves the device state alone.
    bool drew = false;
    for (ModelNode *node : nodes) {
        if (node == nullptr || node->vertexCount <= 0)
            continue;
        RenderObject *object = node->GetRenderObject();
        if (object == nullptr)
            continue;
        if (!drew) {
            // The wheel's frame is in view space; the render objects are
            // lit in world space, so the frame goes back through the view
            // and the constants follow the new matrices.
            float inverseView[16];
            float placed[16];
            if (InvertMatrix(inverseView, ViewDeviceMatrix) == 0) {
                // placed times the view matrix gives world again, because the inverse cancels the
                // view. Positions therefore come out as in the wheel's view-space frame, while
                // placed itself is in world space.
                MultiplyMatrix(placed, world, inverseView);
                SetViewMatrix(ViewDeviceMatrix);
                SetWorldMatrix(placed);
            } else {
                // If the view cannot be inverted, the view-space frame serves as the world matrix
                // under a reset view, which keeps the position right.
                ResetViewMatrix();
                SetWorldMatrix(world);
            }
            UseVertexConstantSource(CurrentVertexConstantSource());
            drew = true;
        }
        object->SetPartVisible(0, 0);
        object->DrawWithAddPass(0);
    }
    // Puts back the matrices changed above; if no node was drawn there is nothing to restore.
    if (drew) {
        // The constants stay as uploaded: the car's wheel pass uploads
        // them again once its wheels are done.
        ResetWorldMatrix();
        SetViewMatrix(ViewDeviceMatrix);
    }
}

}  // namespace

// Upper bounds for one DrawWheelGeometry call with the same arguments. Rings that serve only as
// links and faces that are turned away are counted too, though they are not emitted. With n = 24 a
// band on both sides needs 2 * 2 * 25 = 100 vertices and 2 * 24 * 2 = 96 triangles, and half of
// each for one side. Any change to what the draw emits must be matched here, or the debug asserts
// fire.
WheelDrawCounts WheelGeometryCounts(const RimData &rim, int n, int sidewallRow, int oneSide)
{
    n = ClampSegments(n);
    WheelDrawCounts counts = {SimpleVertices, SimpleTriangles, 0, 0};
    if (n == 0 || !HasProfile(rim))
        return counts;
    const int rings = CountTyreRings(rim);
    if (rings < 0)
        return counts;
    const uint32_t segments = static_cast<uint32_t>(n);
    const uint32_t full = static_cast<uint32_t>(rings) * (segments + 1);
    const uint32_t fullTriangles = TyreProfileFaces * segments * 2;
    counts.vertices = full > SimpleVertices ? full : SimpleVertices;
    counts.triangles = fullTriangles > SimpleTriangles ? fullTriangles : SimpleTriangles;
    if (sidewallRow > 0) {
        const uint32_t sides = oneSide ? 1 : 2;
        counts.blendVertices = sides * 2 * (segments + 1);
        counts.blendTriangles = sides * segments * 2;
    }
    return counts;
}

int DrawWheelGeometry(const CarWheel &wheel, const CarObject &car, const WheelPlacement &placement,
                      float lateralOffset, const RimData &rim, int squash, int sidewallRow, int oneSide, int n,
                      int winding, int mirrored)
{
    // The same clamp as in WheelGeometryCounts, so that both work with the same n.
    n = ClampSegments(n);
    const Vec3 centre = {placement.centre[0], placement.centre[1], placement.centre[2]};
    const Vec3 axle = Column(placement.matrix, 0);
    const Vec3 radialX = Column(placement.matrix, 1);
    const Vec3 radialY = Column(placement.matrix, 2);
    if (!std::isfinite(lateralOffset))
        lateralOffset = 0.0f;

#ifndef NDEBUG
    const WheelDrawCounts reserved = WheelGeometryCounts(rim, n, sidewallRow, oneSide);
    const uint32_t auxVertices = AuxBatch.vertexCount, auxTriangles = AuxBatch.triangleCount;
    const uint32_t blendVertices = AuxBlendBatch.vertexCount, blendTriangles = AuxBlendBatch.triangleCount;
#endif

    // 1.
    SetWheelHalfVectors(centre);

    // 2.
    const bool squashed = squash && wheel.inContact && !wheel.flat && n >= 12;

    bool used[MaxProfileRings];
    // MarkTyreRings comes last because it indexes used by the ring count, which HasProfile must
    // have bounded first. Past this test used is filled in.
    if (n == 0 || !HasProfile(rim) || !MarkTyreRings(rim, used)) {
        // 3. A profile that was refused draws like the simple tyre.
        DrawSimpleTyre(wheel, car, centre, axle, radialX, radialY, lateralOffset, rim, winding);
#ifndef NDEBUG
        assert(AuxBatch.vertexCount - auxVertices <= reserved.vertices);
        assert(AuxBatch.triangleCount - auxTriangles <= reserved.triangles);
#endif
        return 0;
    }

    // 4. The eye along the axle (less the lateral offset) and away from it.
    const Vec3 eye = Scale(centre, -1.0f);
    const float along = Dot(eye, axle);
    const float s = along - lateralOffset;
    // The squared distance of the eye from the axle line, by Pythagoras: an eye 5 away with 3
    // along the axle gives 25 - 9 = 16, so d is 4. Rounding can push it just below zero, hence the
    // test before the root.
    const float aside = Dot(eye, eye) - along * along;
    const float d = aside > 0.0f ? std::sqrt(aside) : 0.0f;
    bool faceVisible[TyreProfileFaces];
    bool marked[MaxProfileRings] = {};
    for (int f = 0; f < TyreProfileFaces; f++) {
        const ProfileFace &face = rim.faces[f];
        // A revolved face is part of a cone, and the left side is the cone's radius at the eye's
        // place along the axle. The face shows when the eye is farther out than that: with s = 2,
        // crossing 0.5 and slope 0.4 the radius is 0.6, less than d = 4. One test serves the whole
        // turn of the face.
        faceVisible[f] = GaragePreview != 0 || (s - face.axisCrossing) * face.slope < d;
        if (faceVisible[f]) {
            marked[face.ringA] = true;
            marked[face.ringB] = true;
        }
    }

    // Squash inputs in view space.
    Vec3 contact = {0.0f, 0.0f, 0.0f};
    Vec3 groundNormal = {0.0f, 0.0f, 1.0f};
    float sideShift = 0.0f;
    const float diameter = 2.0f * rim.outerRadius;
    // The diameter is a divisor in step 5, so a rim without a positive one is drawn unsquashed.
    const bool squashing = squashed && diameter > 0.0f;
    if (squashing) {
        FixVector world;
        for (int k = 0; k < 3; k++) {
            // The contact point is an offset from the car's position, in world axes. A component
            // that is not finite counts as 0.
            const float c = std::isfinite(wheel.contactPoint[k]) ? wheel.contactPoint[k] : 0.0f;
            (&world.x)[k] = WrapAdd((&car.position.x)[k], static_cast<int32_t>(std::lround(c * 65536.0f)));
        }
        FixVector view;
        ViewMatrix.Apply(world, view);
        contact = FromFix(view);
        const FixVector normal = {static_cast<int32_t>(std::lround(wheel.tyreProbe.currentNormal[0] * 65536.0f)),
                                  static_cast<int32_t>(std::lround(wheel.tyreProbe.currentNormal[1] * 65536.0f)),
                                  static_cast<int32_t>(std::lround(wheel.tyreProbe.currentNormal[2] * 65536.0f))};
        FixTransform turn;
        // The ground normal is a direction, so it is turned by the view's rotation with the
        // translation left at zero.
        turn.Set(ViewMatrix.matrix, FixVector{0, 0, 0});
        FixVector turned;
        turn.Apply(normal, turned);
        groundNormal = FromFix(turned);
        // The wheel centre already includes the preview depth, which DrawWheelNodes takes off
        // again for the nodes. The contact point needs it too, or the heights in step 5 would be
        // off by that depth.
        if (GaragePreview)
            contact.z += PreviewDepth;
        sideShift = std::isfinite(wheel.latDeflection) ? wheel.latDeflection : 0.0f;
    }

    // 8. The band's rings: left (side, shoulder), right (side, shoulder).
    const bool band = sidewallRow > 0;
    const int bandRings[4] = {LeftSide, LeftShoulder, RightSide, RightShoulder};
    // With one side, the loop in step 6 starts at entry 2 and so fills the right side alone.
    const int firstBandRing = oneSide ? 2 : 0;
    // Rows count from 1: row 1 spans v from 0 to 0.0625, and row 3 runs from 0.1875 at the side
    // ring to 0.125 at the shoulder.
    const float bandLow = static_cast<float>(sidewallRow) * SidewallRowHeight;
    const float bandHigh = static_cast<float>(sidewallRow - 1) * SidewallRowHeight;
    float bandU = 1.0f;
    if (squash && wheel.side == -1.0f)
        bandU = -1.0f;

    float offset[MaxProfileRings];
    float radius[MaxProfileRings];
    // Vertex indices of two neighbouring spokes, by ring. The pointers below trade places after
    // each spoke, so earlier spokes need not be kept.
    uint16_t rows[2][MaxProfileRings] = {};
    uint16_t bandRows[2][4] = {};
    uint16_t *previous = rows[0];
    uint16_t *current = rows[1];
    uint16_t *bandPrevious = bandRows[0];
    uint16_t *bandCurrent = bandRows[1];
    const float step = TwoPi / static_cast<float>(n);

    // n segments need n + 1 spokes: the last lies on the first, but has u = 1 where the first has
    // 0.
    for (int i = 0; i <= n; i++) {
        // 5.
        const float angle = -static_cast<float>(i) * step;
        const float ca = std::cos(angle), sa = std::sin(angle);
        const Vec3 radial = Add(Scale(radialX, ca), Scale(radialY, sa));
        float liftLeft = 0.0f, liftRight = 0.0f;
        for (int r = 0; r < rim.ringCount; r++) {
            if (!used[r])
                continue;
            const ProfileRing &ring = rim.rings[r];
            // Offset and radius start afresh from the rim on each spoke, so the squash of one
            // spoke does not carry over to the next.
            offset[r] = ring.offset + lateralOffset;
            radius[r] = ring.radius;
            if (!squashing || (ring.kind != 2 && ring.kind != 3))
                continue;
            const Vec3 p = Add(Add(centre, Scale(axle, offset[r])), Scale(radial, radius[r]));
            const float h = Dot(Sub(p, contact), groundNormal);
            // The sideways shift is full at the ground and fades to zero one diameter above it:
            // with diameter 0.6, height 0.15 and shift 0.04, b is 0.03, of which a shoulder takes
            // 0.7, or 0.021.
            const float b = (diameter - h) / diameter * sideShift;
            float share = 0.0f;
            if (r == LeftSide || r == RightSide)
                share = 0.3f;
            else if (r >= 2 && r <= 5)
                share = 1.0f;
            else if (r == LeftShoulder || r == RightShoulder || r == LeftShoulderLower || r == RightShoulderLower)
                share = 0.7f;
            offset[r] += share * b;
            // A tread ring below the ground plane is drawn in by its depth: at h = -0.02 a radius
            // of 0.30 becomes 0.28.
            if (r >= 2 && r <= 5 && h < 0.0f) {
                radius[r] += h;
                // The deepest point of rings 2 to 4 drives the left sidewall and that of rings 3
                // to 5 the right, so the middle rings act on both.
                if (r <= 4 && -h > liftLeft)
                    liftLeft = -h;
                if (r >= 3 && -h > liftRight)
                    liftRight = -h;
            }
        }
        if (squashing) {
            // The pressed-in tread makes the sidewalls bulge: a lift of 0.02 moves the left side
            // out by 0.01 and in towards the axle by 0.006. The right side mirrors this with the
            // opposite sign.
            offset[LeftSide] -= 0.5f * liftLeft;
            radius[LeftSide] -= 0.3f * liftLeft;
            const float leftOffset = offset[LeftShoulder] - 0.5f * liftLeft;
            const float leftRadius = radius[LeftShoulder] - 0.7f * liftLeft;
            // The lower shoulder ring takes the shoulder's new place as well, so the two stay
            // together and no gap opens between their faces.
            offset[LeftShoulder] = offset[LeftShoulderLower] = leftOffset;
            radius[LeftShoulder] = radius[LeftShoulderLower] = leftRadius;
            offset[RightSide] += 0.5f * liftRight;
            radius[RightSide] -= 0.3f * liftRight;
            const float rightOffset = offset[RightShoulder] + 0.5f * liftRight;
            const float rightRadius = radius[RightShoulder] - 0.7f * liftRight;
            offset[RightShoulder] = offset[RightShoulderLower] = rightOffset;
            radius[RightShoulder] = radius[RightShoulderLower] = rightRadius;
        }

        // 6.
        const float u = static_cast<float>(i) / static_cast<float>(n);
        for (int r = 0; r < rim.ringCount; r++) {
            // Band rings are placed even when no visible face marks them, because the band's quads
            // are emitted without a visibility test.
            const bool inBand = band && (r == LeftSide || r == LeftShoulder || r == RightSide || r == RightShoulder);
            if (!marked[r] && !inBand)
                continue;
            const ProfileRing &ring = rim.rings[r];
            float nx = ring.normal[0], nr = ring.normal[1];
            // The stored normal no longer fits a bent profile, so it is taken at right angles to
            // the line between the linked rings: dx = 0.04 and dr = -0.03 give (0.6, 0.8). Linked
            // rings that coincide keep the stored normal. Step 5 must have finished for all rings
            // by now.
            if (squashing && ring.kind == 2) {
                const float dx = offset[ring.linkB] - offset[ring.linkA];
                const float dr = radius[ring.linkB] - radius[ring.linkA];
                const float length = std::sqrt(dx * dx + dr * dr);
                if (length > 0.0f) {
                    nx = -dr / length;
                    nr = dx / length;
                }
            }
            const Vec3 p = Add(Add(centre, Scale(axle, offset[r])), Scale(radial, radius[r]));
            const FixVector normal = ToFix(Add(Scale(axle, nx), Scale(radial, nr)));
            if (marked[r])
                current[r] = AddAuxVertex(p.x, p.y, p.z, u, ring.v, ShadeColourHighlighted(normal, RingColour(ring)));
            if (inBand) {
                for (int k = firstBandRing; k < 4; k++) {
                    if (bandRings[k] != r)
                        continue;
                    // u runs backwards on the left side, as the two sides are seen from opposite
                    // directions; bandU can turn both round.
                    const float bu = k < 2 ? -u * bandU : u * bandU;
                    // The odd entries of bandRings are the shoulders, the even ones the side
                    // rings.
                    const float bv = (k & 1) ? bandHigh : bandLow;
                    bandCurrent[k] = AddAuxBlendVertex(p.x, p.y, p.z, bu, bv, SidewallColour(normal));
                }
            }
        }

        // 7.
        if (i > 0) {
            // Visible faces have had both rings marked, so their entries in previous and current
            // were written by the last two spokes.
            for (int f = 0; f < TyreProfileFaces; f++) {
                if (!faceVisible[f])
                    continue;
                const ProfileFace &face = rim.faces[f];
                EmitQuad(false, winding, previous[face.ringA], current[face.ringA], previous[face.ringB],
                         current[face.ringB]);
            }
            if (band) {
                // Face 1 is (side, shoulder) on the left, face 7
                // (shoulder, side) on the right.
                if (!oneSide)
                    EmitQuad(true, winding, bandPrevious[0], bandCurrent[0], bandPrevious[1], bandCurrent[1]);
                EmitQuad(true, winding, bandPrevious[3], bandCurrent[3], bandPrevious[2], bandCurrent[2]);
            }
        }
        // The old previous row is reused for the next spoke, which overwrites the same rings.
        std::swap(previous, current);
        std::swap(bandPrevious, bandCurrent);
    }

#ifndef NDEBUG
    assert(AuxBatch.vertexCount - auxVertices <= reserved.vertices);
    assert(AuxBatch.triangleCount - auxTriangles <= reserved.triangles);
    assert(AuxBlendBatch.vertexCount - blendVertices <= reserved.blendVertices);
    assert(AuxBlendBatch.triangleCount - blendTriangles <= reserved.blendTriangles);
#endif

    // 9. The hub is left out from the side without lettering when the
    // crown is not round.
    const bool skipHub = !GaragePreview && !rim.roundCrown && s < 0.0f;
    DrawWheelNodes(rim, centre, axle, placement.matrix, lateralOffset, mirrored, !skipHub);
    // The result is 1 in the preview; otherwise it is 0 when the hub was left out with one side,
    // or when n is 8 or less. The simple tyre has already returned 0.
    if (GaragePreview)
        return 1;
    if (skipHub && oneSide)
        return 0;
    return n > 8 ? 1 : 0;
}

// The first colour runs from blue through green as s1 nears s2, and jumps to red once s1 exceeds
// it. The second is red when s3 equals s4 exactly and orange otherwise.
WheelStateColours PickWheelColours(float s1, float s2, float s3, float s4)
{
    WheelStateColours colours = {0xFFFF0000u, s3 == s4 ? 0xFFFF0000u : 0xFFFFB43Cu};
    if (!(s2 > 0.0f)) {
        // No peak to compare with: nothing slips.
        colours.a = 0xFF00FF00u;
    } else if (s1 <= s2) {
        // At a ratio of 0.25 green is 64 and blue 191, giving 0xFF0040BF; at 1 it is pure green. A
        // negative s1 counts as 0 and gives pure blue.
        float ratio = s1 / s2;
        ratio = ratio < 0.0f ? 0.0f : ratio;
        const uint32_t green = static_cast<uint32_t>(std::lround(255.0f * ratio));
        const uint32_t blue = static_cast<uint32_t>(std::lround(255.0f * (1.0f - ratio)));
        colours.a = 0xFF000000u | green << 8 | blue;
    }
    return colours;
}

// Draws nothing itself: the callback gets the wheel and both colours, and a null callback makes
// the call do nothing.
void DrawWheel(const CarWheel &wheel, CarWheelDraw draw, void *context)
{
    const WheelStateColours colours =
        PickWheelColours(wheel.slipShown, wheel.peakSlipShown, wheel.friction, wheel.frictionLimit);
    if (draw != nullptr)
        draw(context, wheel, colours.a, colours.b);
}
