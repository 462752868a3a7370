/*
 * Builds a wheel's cross-section as rings (offset along the axle, radius) joined by faces, then
 * turns the rim part of it about the axle into a drawable mesh. BuildRimProfile writes the fixed
 * tyre and rim rings, adds those of the rim curve, and derives normals and line values from the
 * finished faces. BuildRimNode reads that profile, keeps the faces after the tyre's and repeats
 * them once per segment; BuildTyreMesh adds a single material list on top. The profile must
 * therefore be built before the node, and the mesh keeps pointers into the RimData's ring colours.
 */
#include "scene/rim_models.h"

#include <cmath>
#include <cstring>
#include <new>

#include "render/material_textures.h"
#include "render/model_node.h"
#include "render/object_file.h"
#include "vehicle/car_curve.h"

namespace {

constexpr float TwoPi = 6.2831855f;
constexpr float FlangeHeight = 0.015f;       // the flange lies this far above the rim radius
constexpr float SeatHalfWidthAdd = 0.005f;   // the seat's half width beyond half the rim width
constexpr float FlatSlope = 0.0001f;         // |dr| up to this: the face is parallel to the axle
// A surface cell starts with four colour bytes; the name follows in bytes 4 to 13 and has no
// terminator when it fills all ten.
constexpr int SurfaceNameOffset = 4;
constexpr int SurfaceNameLength = 10;

// SetProfileRing recognises the tyre by these three 32s written out as literals, so a change here
// must be made there too.
const uint8_t TyreColour[4] = {32, 32, 32, 0};
const uint8_t EdgeColour[4] = {16, 16, 16, 0};
const uint8_t BlackColour[4] = {0, 0, 0, 0};

// Compares without regard to ASCII case. The loop cannot run past the end of name: where name
// ends, either the cell ends too and the answer is true, or the bytes differ and it is false.
bool SurfaceNameIs(const GridCell &cell, const char *name) {
    for (int i = 0; i < SurfaceNameLength; i++) {
        const char a = static_cast<char>(cell.bytes[SurfaceNameOffset + i]);
        const char b = name[i];
        const char la = a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a;
        const char lb = b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b;
        if (la != lb)
            return false;
        if (a == 0)
            return true;
    }
    // All the cell's bytes matched: the name must end right there.
    return std::strlen(name) == SurfaceNameLength;
}

// The surface of row 0, column `column` of the curve, or null.
const GridCell *CurveSurface(const CarCurve *curve, int column) {
    // The column indexes the cells directly and is bounded by height; width only has to be
    // nonzero.
    if (curve == nullptr || curve->materials.cells == nullptr || curve->materials.width == 0 || column < 0 ||
        column >= curve->materials.height)
        return nullptr;
    return &curve->materials.cells[column];
}

// Ring ids made for the curve's points: one per (point, group, surface).
struct MadeRing {
    // A different group at the same point gets its own ring, so the face normals of the two groups
    // are not blended; a different surface needs its own ring for its colour.
    int point, group, surface, ring;
};

// Appends to the profile and remembers any overflow. Once a table is full, failed stays set and
// AddRing answers 0, a valid index, so callers may carry on and test failed later; BuildRimProfile
// then refuses the whole profile.
struct ProfileBuilder {
    RimData &rim;
    RingDarkening darkening;
    bool failed = false;

    int AddRing(float offset, float radius, const uint8_t colour[4], float v, int kind, int linkA, int linkB) {
        if (rim.ringCount >= MaxProfileRings) {
            failed = true;
            return 0;
        }
        const int index = rim.ringCount++;
        SetProfileRing(&rim.rings[index], darkening, offset, radius, colour, v, kind, linkA, linkB);
        return index;
    }
    void AddFace(int a, int b) {
        if (rim.faceCount >= MaxProfileFaces) {
            failed = true;
            return;
        }
        ProfileFace &face = rim.faces[rim.faceCount++];
        face = ProfileFace{};
        face.ringA = static_cast<uint32_t>(a);
        face.ringB = static_cast<uint32_t>(b);
    }
};

// A zero vector stays zero, which can happen to a ring whose face normals cancel out.
void Normalise2(float *v) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1]);
    if (length > 0.0f) {
        v[0] /= length;
        v[1] /= length;
    }
}

void ClearProfile(RimData &rim) {
    rim.ringCount = 0;
    rim.faceCount = 0;
    std::memset(rim.rings, 0, sizeof(rim.rings));
    std::memset(rim.faces, 0, sizeof(rim.faces));
}

// Leaves the profile empty; answers 0.
int RefuseProfile(RimData &rim) {
    ClearProfile(rim);
    return 0;
}

}  // namespace

// The normal starts at zero because BuildRimProfile sums the face normals into it later. With
// darkening on, the colour is scaled by a factor f that depends on the ring's offset and the
// variant.
void SetProfileRing(ProfileRing *ring, const RingDarkening &darkening, float offset, float radius,
                    const uint8_t colour[4], float v, int kind, int linkA, int linkB) {
    ring->offset = offset;
    ring->radius = radius;
    ring->normal[0] = 0.0f;
    ring->normal[1] = 0.0f;
    ring->v = v;
    ring->kind = static_cast<uint8_t>(kind);
    ring->linkA = static_cast<uint8_t>(linkA);
    ring->linkB = static_cast<uint8_t>(linkB);
    if (!darkening.on) {
        std::memcpy(ring->colour.bytes, colour, 4);
        return;
    }
    // Any colour whose first three bytes are 32 counts as tyre here, even one that came from a
    // curve surface.
    const bool tyre = colour[0] == 32 && colour[1] == 32 && colour[2] == 32;
    const float w = darkening.halfWidth;
    float f = 1.0f;
    if (darkening.variant == 0) {
        if (tyre) {
            std::memcpy(ring->colour.bytes, colour, 4);
            return;
        }
        // Darkest in the middle and full at both edges. With scale 0.3 and base 0.7, a ring
        // halfway out has f = 0.5 * 0.3 + 0.7 = 0.85, so a byte of 200 becomes 170.
        f = std::fabs(offset) / w * darkening.scale + darkening.base;
    } else if (tyre) {
        // The tyre runs from black at -w through half at offset 0 to its full colour at w. Offsets
        // beyond the rim edge give f below 0 or above 1, which the limits below turn into black or
        // the unchanged colour.
        f = (w + offset) * 0.5f / w;
    } else {
        // In this variant the negative side has the constant base factor, and only the positive
        // side brightens towards its edge.
        f = offset >= 0.0f ? offset / w * darkening.scale + darkening.base : darkening.base;
    }
    // A zero half width gives no usable factor: the colour is kept.
    if (!std::isfinite(f))
        f = 1.0f;
    if (f < 0.01f) {
        ring->colour.bytes[0] = 0;
        ring->colour.bytes[1] = 0;
        ring->colour.bytes[2] = 0;
    } else if (f < 0.99f) {
        for (int c = 0; c < 3; c++)
            ring->colour.bytes[c] = static_cast<uint8_t>(std::lround(static_cast<float>(colour[c]) * f));
    } else {
        std::memcpy(ring->colour.bytes, colour, 4);
    }
}

// The order of the AddRing calls is fixed: rings 0 to 15 are present in every profile, and the
// links, the fixed faces, the curve's rim edges and the normal blending name them by number. The
// first nine faces are the tyre's, which BuildRimNode skips by count, so new tyre or rim faces
// must keep that split.
int BuildRimProfile(RimData &rim, const CarCurve *curve, int roundCrown, int plainV, int darkVariant) {
    ClearProfile(rim);
    const float R = rim.outerRadius;
    const float c = rim.crownRadius;
    // Written as negated comparisons so that NaN sizes are refused as well as zero or negative
    // ones.
    if (!(R > 0.0f) || !(c > 0.0f))
        return 0;

    const float W = rim.tyreWidth;
    const float h = W / 2.0f;
    const float hr = rim.rimWidth / 2.0f;
    const float e = rim.rimRadius + FlangeHeight;
    // seatInset, style[1] and style[2] count thousandths: an inset of 5 on a rim radius of 0.2
    // puts the seat at 0.195.
    const float sr = rim.rimRadius - static_cast<float>(rim.seatInset) * 0.001f;
    const float wi = hr + SeatHalfWidthAdd;
    const float wd = wi + static_cast<float>(rim.style[1]) * 0.001f;
    // The tyre's side is never narrower than the rim edge, so the sidewall does not slope inwards
    // below a wide rim.
    const float hs = h > wd ? h : wd;
    const bool creased = rim.style[3] != 0;

    // 1. Crown values.
    float t, Rc, s, q, k, m;
    if (roundCrown) {
        // The tread points lie on a circle of radius c that touches R, with its centre at R - c:
        // for the outer pair 0.4539 squared plus 0.891 squared is about 1, and the inner pair fits
        // the same way.
        t = R - c * 0.10899999999999999f;
        Rc = R - c * 0.012299999999999978f;
        s = c * 0.4539f;
        q = c * 0.1564f;
        k = R - c * 0.29290003f;
        m = e + (k - e) * 0.5f;
    } else {
        // Example: W 0.2, R 0.3 and e 0.216 give t 0.296, g 0.024, k 0.272, s 0.076 and q about
        // 0.025; m is 0.24, or 0.226 when creased.
        const float f = W * 0.02f;
        t = R - f;
        Rc = R;
        const float g = (t - e) * 0.3f;
        k = t - g;
        s = h - g;
        q = s * 0.33333334f;
        m = creased ? e + (t - e) * 0.125f : e + (t - e) * 0.3f;
    }

    // 2. Base v of the tread.
    float b = 0.0f;
    // The tread takes a strip of v one eighth high starting at b: type 5 uses 0.625 to 0.75. The
    // tread rings below add up to 0.125 to this base, while the sidewalls stay at 0.125.
    if (rim.tyreType >= 4)
        b = static_cast<float>(rim.tyreType) * 0.125f;
    else if (plainV)
        b = 0.125f;

    // 3.
    ProfileBuilder builder{rim, RingDarkening{1, wd, static_cast<float>(rim.darkening) * 0.1f,
                                              1.0f - static_cast<float>(rim.darkening) * 0.1f, darkVariant}};

    // 4. Colours. The curve's first extra byte holds its flags.
    uint8_t rimColour[4] = {0, 0, 0, 0};
    if (const GridCell *surface = CurveSurface(curve, 0))
        std::memcpy(rimColour, surface->bytes, 4);
    // Bit 0 of the flags blackens the rim rings at negative offsets only; the positive side keeps
    // the surface colour.
    const uint8_t *rimA = curve != nullptr && (curve->extraCounts[0] & 1) ? BlackColour : rimColour;

    // 5. Fixed rings.
    builder.AddRing(-wd, e, EdgeColour, 0.125f, 1, 0, 0);
    builder.AddRing(-hs, m, TyreColour, 0.125f, creased ? 1 : 2, 0, creased ? 0 : 8);
    builder.AddRing(-s, t, TyreColour, b + 0.0125f, 3, 0, 0);
    builder.AddRing(-q, Rc, TyreColour, b + 0.045f, 3, 0, 0);
    builder.AddRing(q, Rc, TyreColour, b + 0.08f, 3, 0, 0);
    builder.AddRing(s, t, TyreColour, b + 0.1125f, 3, 0, 0);
    builder.AddRing(hs, m, TyreColour, 0.125f, creased ? 1 : 2, creased ? 0 : 9, creased ? 0 : 7);
    builder.AddRing(wd, e, EdgeColour, 0.125f, 1, 0, 0);
    builder.AddRing(-h, k, TyreColour, 0.125f, 2, 1, roundCrown ? 8 : 2);
    builder.AddRing(h, k, TyreColour, 0.125f, 2, roundCrown ? 9 : 5, 6);
    // Rings 10 and 11 repeat the positions of 0 and 7 but have kind 0, the only kind BuildRimNode
    // turns into vertices, and the rim's colour instead of the tyre edge's.
    builder.AddRing(-wd, e, rimA, 0.125f, 0, 0, 0);
    builder.AddRing(wd, e, rimColour, 0.125f, 0, 0, 0);
    builder.AddRing(-wi, sr, rimA, 0.125f, 0, 0, 0);
    builder.AddRing(wi, sr, rimColour, 0.125f, 0, 0, 0);
    // Same places as rings 8 and 9, but with the tread's v: the texture jumps here from sidewall
    // to tread, and one ring can hold only one v.
    builder.AddRing(-h, k, TyreColour, b, 2, roundCrown ? 14 : 1, 2);
    builder.AddRing(h, k, TyreColour, b + 0.125f, 2, 5, roundCrown ? 15 : 6);
    // Rings 16 and 17 double 1 and 6, so the lower sidewall faces no longer share a ring with the
    // upper ones. Their normals stay apart, which keeps a visible edge.
    if (creased) {
        builder.AddRing(-hs, m, TyreColour, 0.125f, 1, 0, 0);
        builder.AddRing(hs, m, TyreColour, 0.125f, 1, 0, 0);
    }

    // 6. Flange ring pair.
    int p = -1;
    // The pair is added only for a nonzero depth: at zero it would coincide with rings 10 and 11,
    // and the faces between them would have no length and get the profile refused. Its index is
    // 16, or 18 when creased, hence p.
    if (rim.style[2] != 0) {
        const float fr = e - static_cast<float>(rim.style[2]) * 0.001f;
        p = builder.AddRing(-wd, fr, rimA, 0.125f, 0, 0, 0);
        builder.AddRing(wd, fr, rimColour, 0.125f, 0, 0, 0);
    }

    // 7. Fixed faces.
    builder.AddFace(0, creased ? 16 : 1);
    builder.AddFace(1, 8);
    builder.AddFace(14, 2);
    builder.AddFace(2, 3);
    builder.AddFace(3, 4);
    builder.AddFace(4, 5);
    builder.AddFace(5, 15);
    builder.AddFace(9, 6);
    builder.AddFace(creased ? 17 : 6, 7);
    if (p < 0) {
        builder.AddFace(12, 10);
        builder.AddFace(11, 13);
    } else {
        builder.AddFace(12, p);
        builder.AddFace(p + 1, 13);
        builder.AddFace(p, 10);
        builder.AddFace(11, p + 1);
    }

    // 8. The spoke surface: its colours are not darkened.
    const int pointCount = curve != nullptr && curve->pairs != nullptr ? static_cast<int>(curve->count) : 0;
    // A spoke surface is looked for only when some curve point lies on the axle (b exactly 0). If
    // several columns have the name, the last one counts.
    int spokeSurface = -1;
    if (curve != nullptr && CurveSurface(curve, 0) != nullptr) {
        bool onAxle = false;
        for (int i = 0; i < pointCount; i++)
            onAxle = onAxle || curve->pairs[i].b == 0.0f;
        if (onAxle) {
            for (int column = 0; column < curve->materials.height; column++) {
                if (SurfaceNameIs(curve->materials.cells[column], "M2spoke"))
                    spokeSurface = column;
            }
        }
    }

    // 9. The curve's records: rings shared per point, group and surface.
    const int recordCount = curve != nullptr && curve->segments != nullptr ? curve->segmentCount : 0;
    if (recordCount > 0) {
        if (pointCount < 2)
            return RefuseProfile(rim);
        // Points 0 and 1 are the curve's two rim edges. They set the horizontal scale, so they
        // must not coincide.
        const float x0 = curve->pairs[0].a;
        const float x1 = curve->pairs[1].a;
        const float cx = (x0 + x1) / 2.0f;
        // Maps point 0 to -wi and point 1 to wi, and a curve height of 4 to the seat radius. With
        // edges at -1 and 3 and wi 0.1, cx is 1 and xScale 0.05, so a point at 2 lands at offset
        // 0.05.
        const float xScale = wi / (x1 - cx);
        const float yScale = sr / 4.0f;
        if (!std::isfinite(xScale) || x1 == cx)
            return RefuseProfile(rim);
        MadeRing made[MaxProfileRings];
        int madeCount = 0;
        for (int r = 0; r < recordCount && !builder.failed; r++) {
            const CurveSegment &record = curve->segments[r];
            const GridCell *surface = CurveSurface(curve, record.surface);
            uint8_t colour[4] = {0, 0, 0, 0};
            if (surface != nullptr)
                std::memcpy(colour, surface->bytes, 4);
            // Must be set before the rings of this record are added, since AddRing colours a ring
            // as it makes it.
            builder.darkening.on = record.surface != spokeSurface ? 1 : 0;
            int ends[2];
            const int points[2] = {record.pointA, record.pointB};
            for (int j = 0; j < 2; j++) {
                const int point = points[j];
                if (point < 0 || point >= pointCount)
                    return RefuseProfile(rim);
                // The rim edges sit on seat rings 12 and 13. Only group 0 with surface 0 joins
                // those rings and blends its normals with the seat; other records get a new ring
                // at the same place, made again for each use.
                if (point <= 1) {
                    const int fixed = point == 0 ? 12 : 13;
                    if (record.group == 0 && record.surface == 0)
                        ends[j] = fixed;
                    else
                        ends[j] = builder.AddRing(rim.rings[fixed].offset, rim.rings[fixed].radius, colour, 0.125f,
                                                  0, 0, 0);
                    continue;
                }
                int found = -1;
                for (int i = 0; i < madeCount; i++) {
                    if (made[i].point == point && made[i].group == record.group && made[i].surface == record.surface)
                        found = made[i].ring;
                }
                if (found < 0) {
                    found = builder.AddRing((curve->pairs[point].a - cx) * xScale, curve->pairs[point].b * yScale,
                                            colour, 0.125f, 0, 0, 0);
                    if (madeCount < MaxProfileRings)
                        made[madeCount++] = MadeRing{point, record.group, record.surface, found};
                }
                ends[j] = found;
            }
            builder.AddFace(ends[0], ends[1]);
        }
    }
    // Overflow is settled here, before the face loop, since a failed AddRing has handed out index
    // 0 in place of a real ring.
    if (builder.failed)
        return RefuseProfile(rim);

    // 10. Face normals, ring normal sums and line words.
    for (int f = 0; f < rim.faceCount; f++) {
        ProfileFace &face = rim.faces[f];
        ProfileRing &a = rim.rings[face.ringA];
        ProfileRing &bRing = rim.rings[face.ringB];
        float dx = bRing.offset - a.offset;
        const float dr = bRing.radius - a.radius;
        // Such a face has no direction, so no normal or slope could be computed from it.
        if (dx == 0.0f && dr == 0.0f)
            return RefuseProfile(rim);
        // The normal is the face's direction turned a quarter, so it depends on ring order: going
        // towards positive offset it points away from the axle, and swapping the two rings flips
        // it. Unit normals are summed, so a long face weighs no more than a short one.
        face.normal[0] = -dr;
        face.normal[1] = dx;
        Normalise2(face.normal);
        a.normal[0] += face.normal[0];
        a.normal[1] += face.normal[1];
        bRing.normal[0] += face.normal[0];
        bRing.normal[1] += face.normal[1];
        if (std::fabs(dr) <= FlatSlope) {
            face.axisCrossing = 0.0f;
            face.slope = 0.0f;
        } else {
            // The stored slope carries the face's direction in its sign. dx is kept at least
            // FlatSlope from zero so that an upright face has a finite slope: dx 0 and dr 0.05
            // give slope -500, stored as 500. The normal above already used the true dx.
            const bool positive = dx > 0.0f;
            if (positive)
                dx = dx < FlatSlope ? FlatSlope : dx;
            else
                dx = dx > -FlatSlope ? -FlatSlope : dx;
            const float slope = dr / dx;
            // The offset where the face's line meets the axle. From offset 0.1, radius 0.3 to
            // offset 0.2, radius 0.2 the slope is -1 and the crossing 0.4.
            face.axisCrossing = a.offset - a.radius / slope;
            face.slope = positive ? slope : -slope;
        }
    }

    // 11.
    for (int i = 0; i < rim.ringCount; i++)
        Normalise2(rim.rings[i].normal);
    // Rings 8 and 14, and 9 and 15, are split only for their texture, so each pair gets a common
    // normal to hide the seam in the shading. This has to follow the normalising above so that
    // both sides weigh the same.
    if (!roundCrown) {
        const int pairs[2][2] = {{8, 14}, {9, 15}};
        for (const auto &pair : pairs) {
            float n[2] = {rim.rings[pair[0]].normal[0] + rim.rings[pair[1]].normal[0],
                          rim.rings[pair[0]].normal[1] + rim.rings[pair[1]].normal[1]};
            Normalise2(n);
            for (int r : pair) {
                rim.rings[r].normal[0] = n[0];
                rim.rings[r].normal[1] = n[1];
            }
        }
    }
    return 1;
}

int BuildRimNode(const RimData &rim, ModelNode *node, int n, const Object3D *wheelObject, float scale) {
    if (node == nullptr)
        return 0;
    // Freed before the other checks, so every later refusal leaves the node without its old
    // geometry.
    node->FreeGeometry();
    if (n < 3 || rim.ringCount > MaxProfileRings || rim.faceCount > MaxProfileFaces)
        return 0;

    // 1. Rim surface rings only.
    int used[MaxProfileRings];
    // used maps a profile ring to its place among the k rim rings, or -1 for a tyre ring. It
    // serves both the vertex order and the triangle indices below.
    int k = 0;
    for (int i = 0; i < rim.ringCount; i++)
        used[i] = rim.rings[i].kind == 0 ? k++ : -1;
    const int rimFaces = rim.faceCount > TyreProfileFaces ? rim.faceCount - TyreProfileFaces : 0;
    for (int f = TyreProfileFaces; f < rim.faceCount; f++) {
        const ProfileFace &face = rim.faces[f];
        // All faces are checked before anything is allocated, so the triangle loop can use the
        // mapped indices without testing them.
        if (face.ringA >= static_cast<uint32_t>(rim.ringCount) || face.ringB >= static_cast<uint32_t>(rim.ringCount) ||
            used[face.ringA] < 0 || used[face.ringB] < 0)
            return 0;
    }
    const int vertexCount = k * n;
    const int triangleCount = rimFaces * n * 2;
    // Triangle indices are 16 bits wide, so 65535 is the highest vertex they can reach.
    if (vertexCount > 65536)
        return 0;
    ModelVertex *vertices = vertexCount > 0 ? new (std::nothrow) ModelVertex[vertexCount]() : nullptr;
    ModelTriangle *triangles = triangleCount > 0 ? new (std::nothrow) ModelTriangle[triangleCount]() : nullptr;
    if ((vertexCount > 0 && vertices == nullptr) || (triangleCount > 0 && triangles == nullptr)) {
        delete[] vertices;
        delete[] triangles;
        return 0;
    }

    // 2. Texture ranges (16.16) and the mapping material's repeats.
    float uMin = -65536.0f, uLength = 131072.0f, vMin = -65536.0f, vLength = 131072.0f;
    float uRepeat = 1.0f, vRepeat = 1.0f, uOffset = 0.0f, vOffset = 0.0f;
    // Without a mapping the ranges run from -1 to 1 in 16.16: a vertex at height 0.5 is 32768, and
    // u is (32768 + 65536) / 131072 = 0.75.
    if (wheelObject != nullptr && wheelObject->mappingCount > 0 && wheelObject->mappings != nullptr) {
        const ObjectMapping &mapping = wheelObject->mappings[0];
        uMin = static_cast<float>(mapping.uMin) * scale;
        vMin = static_cast<float>(mapping.vMin) * scale;
        uLength = (static_cast<float>(mapping.uMax) - static_cast<float>(mapping.uMin)) * scale;
        vLength = (static_cast<float>(mapping.vMax) - static_cast<float>(mapping.vMin)) * scale;
        // Also catches negative and NaN lengths, so the division for u stays finite and keeps its
        // direction.
        if (!(uLength >= 64.0f))
            uLength = 64.0f;
        if (!(vLength >= 64.0f))
            vLength = 64.0f;
        if (mapping.materials[0] < wheelObject->materialCount && wheelObject->materials != nullptr) {
            const ObjectMaterial &material = wheelObject->materials[mapping.materials[0]];
            // Repeats and offsets count in 64ths: 64 is one whole repeat, 32 half of one.
            uRepeat = static_cast<float>(material.uRepeat) / 64.0f;
            vRepeat = static_cast<float>(material.vRepeat) / 64.0f;
            uOffset = static_cast<float>(material.uOffset) / 64.0f;
            vOffset = static_cast<float>(material.vOffset) / 64.0f;
        }
    }

    // 3. Vertices, segment by segment.
    int index = 0;
    for (int i = 0; i < n; i++) {
        // Segment 0 lies at the positive end of position[1], and the negative angle takes the next
        // ones towards negative position[2]. Ring number r of the k rim rings is vertex r + i * k
        // in segment i.
        const float a = -static_cast<float>(i) * TwoPi / static_cast<float>(n);
        const float ca = std::cos(a);
        const float sa = std::sin(a);
        for (int r = 0; r < rim.ringCount; r++) {
            if (used[r] < 0)
                continue;
            const ProfileRing &ring = rim.rings[r];
            ModelVertex &v = vertices[index++];
            v.position[0] = static_cast<int32_t>(std::lround(ring.offset * 65536.0f));
            v.position[1] = static_cast<int32_t>(std::lround(ring.radius * ca * 65536.0f));
            v.position[2] = static_cast<int32_t>(std::lround(ring.radius * sa * 65536.0f));
            v.normal[0] = static_cast<int32_t>(std::lround(ring.normal[0] * 65536.0f));
            v.normal[1] = static_cast<int32_t>(std::lround(ca * ring.normal[1] * 65536.0f));
            v.normal[2] = static_cast<int32_t>(std::lround(sa * ring.normal[1] * 65536.0f));
            // The texture is projected along the axle: only the two coordinates across it count,
            // so vertices at different offsets but the same height and depth share u and v. v runs
            // downwards, hence the subtraction from 1.
            v.u = (static_cast<float>(v.position[1]) - uMin) / uLength * uRepeat + uOffset;
            v.v = 1.0f - ((static_cast<float>(v.position[2]) - vMin) / vLength * vRepeat + vOffset);
            v.surface = &ring.colour;
        }
    }

    // 4. Two triangles per rim face and segment.
    int t = 0;
    for (int i = 0; i < n; i++) {
        // The last segment joins back to the first. No doubled seam vertices are needed, because u
        // and v come from position rather than from the angle.
        const int j = i + 1 < n ? i + 1 : 0;
        for (int f = TyreProfileFaces; f < rim.faceCount; f++) {
            const int a = used[rim.faces[f].ringA];
            const int b = used[rim.faces[f].ringB];
            // Both triangles share the diagonal from ring A in segment i to ring B in segment j
            // and turn the same way round, so the order of the corners must be changed in both or
            // in neither.
            const ModelTriangle first = {{static_cast<uint16_t>(a + i * k), static_cast<uint16_t>(b + j * k),
                                          static_cast<uint16_t>(b + i * k)},
                                         0,
                                         &rim.rings[rim.faces[f].ringA].colour};
            const ModelTriangle second = {{static_cast<uint16_t>(a + i * k), static_cast<uint16_t>(a + j * k),
                                           static_cast<uint16_t>(b + j * k)},
                                          0,
                                          &rim.rings[rim.faces[f].ringA].colour};
            triangles[t++] = first;
            triangles[t++] = second;
        }
    }
    node->vertices = vertices;
    node->vertexCount = vertexCount;
    node->triangles = triangles;
    node->triangleCount = triangleCount;
    return 1;
}

RimMaterialLookupFunction RimMaterialLookup = GetMaterialTexture;

int BuildTyreMesh(ModelNode *node, int n, const Object3D *wheelObject, const RimData &rim, float scale) {
    if (!BuildRimNode(rim, node, n, wheelObject, scale))
        return 0;
    // Made after the geometry, whose counts it takes over. If it cannot be allocated the geometry
    // is freed again, so no node is left with triangles but no list.
    MaterialDrawList *list = new (std::nothrow) MaterialDrawList[1]();
    if (list == nullptr) {
        node->FreeGeometry();
        return 0;
    }
    list->flags = ModelListTextureOnly;
    list->objectMaterial = 0;
    if (wheelObject != nullptr && wheelObject->textureCount > 0 && wheelObject->textures != nullptr) {
        // The list was zeroed, so the name copied stays terminated.
        const char *name = wheelObject->textures[0].name;
        std::memcpy(list->textureName, name, strnlen(name, sizeof(list->textureName) - 1));
        uint8_t environment = 0;
        // A null look-up function is allowed and leaves the list without a material. The
        // environment value it reports is not used here.
        list->material = RimMaterialLookup != nullptr
                             ? RimMaterialLookup(list->textureName, MaterialModeSkinned, 1, 0, &environment)
                             : nullptr;
    }
    list->vertexCount = static_cast<uint32_t>(node->vertexCount);
    list->triangleCount = static_cast<uint32_t>(node->triangleCount);
    node->lists = list;
    node->listCount = 1;
    node->radius = rim.boundingRadius;
    return 1;
}

// Fills only the profile; the node is made separately by BuildTyreMesh.
int BuildRimMeshes(RimData *rim, const CarCurve *curve, int roundCrown, int plainV, int darkVariant) {
    if (rim == nullptr)
        return 0;
    return BuildRimProfile(*rim, curve, roundCrown, plainV, darkVariant);
}
