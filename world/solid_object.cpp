#include "world/solid_object.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/data_stream.h"
#include "core/debug_log.h"
#include "core/float_math.h"
#include "vehicle/fix_convert.h"
#include "world/panel_object.h"
#include "world/track_colours.h"
#include "world/world.h"

namespace {

constexpr float Pi = 3.14159265f;
constexpr float MaxPlanAngle = 1.4451327f;

int32_t MulShift(int64_t a, int64_t b)
{
    return static_cast<int32_t>((a * b) >> 16);
}

int64_t MulShift64(int64_t a, int64_t b)
{
    return (a * b) >> 16;
}

float PlanLength(int64_t dx, int64_t dy)
{
    const float x = static_cast<float>(dx) * FixToFloat;
    const float y = static_cast<float>(dy) * FixToFloat;
    return std::sqrt(x * x + y * y);
}

// c0 t^3 + c1 t^2 + c2 t + c3 with t, t^2 and t^3 in 16.16.
int32_t EvaluateCubic(const int32_t c[4], int32_t t, int32_t t2, int32_t t3)
{
    return static_cast<int32_t>(int64_t(MulShift(c[0], t3)) + MulShift(c[1], t2) + MulShift(c[2], t) + c[3]);
}

void Hermite(int32_t c[4], int64_t p0, int64_t p1, int64_t t0, int64_t t1)
{
    c[0] = static_cast<int32_t>(2 * (p0 - p1) + t0 + t1);
    c[1] = static_cast<int32_t>(3 * (p1 - p0) - 2 * t0 - t1);
    c[2] = static_cast<int32_t>(t0);
    c[3] = static_cast<int32_t>(p0);
}

float ClampAngle(float angle)
{
    return angle < -MaxPlanAngle ? -MaxPlanAngle : (angle > MaxPlanAngle ? MaxPlanAngle : angle);
}

// x >> count, shifting left by -count when count is negative.
uint32_t ShiftBy(uint32_t x, int count)
{
    return count >= 0 ? x >> count : x << -count;
}

// The bump height (16.16 m) of a surface at a contact: t along the solid
// and the plan point.
int32_t BumpHeight(const TrackColour &colour, int32_t meanLength, int32_t t, int32_t x, int32_t y)
{
    const int shift = colour.bumpShift > 31 ? 31 : colour.bumpShift;
    const int64_t amplitude = colour.bumpAmplitude;
    if (colour.bumpKind == 1 || colour.bumpKind == 2) {
        const int64_t half = shift > 0 ? int64_t(1) << (shift - 1) : 0;
        int64_t n = (int64_t(meanLength) + half) >> shift;
        n = n < 1 ? 1 : n;
        uint32_t phase = static_cast<uint32_t>(int64_t(t) * n) & 0xFFFFu;
        if (phase > 0x8000u) {
            phase = 0x10000u - phase;
        }
        if (colour.bumpKind == 1) {
            return static_cast<int32_t>((int64_t(phase) * 128 * amplitude) >> 16);
        }
        return static_cast<int32_t>(CurrentWorld->bumpCurve[(phase >> 8) & 0xFF] * amplitude);
    }
    const uint32_t mask = static_cast<uint32_t>((uint64_t(1) << shift) - 1);
    const uint32_t index = ShiftBy(static_cast<uint32_t>(x) & mask, shift - 8) +
                           (ShiftBy(static_cast<uint32_t>(y) & mask, shift - 16) & 0xFF00u);
    return static_cast<int32_t>(CurrentWorld->bumpMap[index & 0xFFFFu] * amplitude);
}


// Geometry spanning more than 16 km is no track (damaged data): keeping
// below it keeps every 64-bit product of the contact in range.
constexpr int64_t Far = int64_t(1) << 30;

// Where a probe's end lies on a solid: t along it from a quadratic, with the
// terms the fraction across is worked out from.
struct SolidPlace {
    float dx, dy, dwx, dwy, qx, qy, wax, way;
    int32_t t;
    float tr;
};

// The contact's first two steps; 0 when it ends there with nothing written.
inline int PlaceOnSolid(const SolidObject &solid, const FixVector &p, SolidPlace &at)
{
    const FixVector &cornerA = solid.cornerA, &cornerB = solid.cornerB;
    const SolidObject::Frame &frame = solid.frame;
    // 1. Within the end lines (with about 0.01 m to spare) and with curves,
    // on geometry spanning less than 16 km (no track spans more: damaged
    // data).
    const auto cross = [&p](const FixVector &a, int64_t dx, int64_t dy) {
        return ((int64_t(p.y) - a.y) * dx >> 16) - ((int64_t(p.x) - a.x) * dy >> 16);
    };
    if (solid.curveCount == 0 || !CurrentWorld || solid.meanLength <= 0 ||
        cross(cornerB, solid.directionB.x, solid.directionB.y) >= 656 ||
        cross(cornerA, -int64_t(solid.directionA.x), -int64_t(solid.directionA.y)) >= 656 || !frame.usable) {
        return 0;
    }

    // 2. t along the solid: where the across line through the probe's end
    // lies, from a quadratic in t.
    const float dx = frame.dx, dy = frame.dy, dwx = frame.dwx, dwy = frame.dwy;
    const float qx = static_cast<float>(int64_t(p.x) - cornerA.x) * FixToFloat;
    const float qy = static_cast<float>(int64_t(p.y) - cornerA.y) * FixToFloat;
    const float wax = frame.wax, way = frame.way, a = frame.a;
    const float b = dx * way + qy * dwx - qx * dwy - dy * wax;
    const float c = qy * wax - qx * way;
    float tf;
    if (std::fabs(a) >= 0.001f) {
        const float disc = b * b - 4.0f * a * c;
        if (disc < 0.001f) {
            return 0;
        }
        tf = -(std::sqrt(disc) + b) / (2.0f * a);
    } else {
        if (std::fabs(b) < 0.001f) {
            return 0;
        }
        tf = -c / b;
    }
    at = {dx, dy, dwx, dwy, qx, qy, wax, way, RoundToInt(tf * 65536.0f), 0.0f};
    at.tr = static_cast<float>(at.t) * FixToFloat;
    return 1;
}

// The contact's terms of a solid's corners and widths.
SolidObject::Frame MakeFrame(const SolidObject &solid)
{
    const FixVector &cornerA = solid.cornerA, &cornerB = solid.cornerB;
    const FixVector &widthA = solid.widthA, &widthB = solid.widthB;
    // |v| >= Far for any of the six, tested without branches: v + Far - 1
    // leaves [0, 2 Far - 2] exactly when |v| >= Far.
    const auto far = [](int64_t v) { return int(uint64_t(v + (Far - 1)) > uint64_t(2 * Far - 2)); };
    SolidObject::Frame frame;
    frame.usable = !(far(int64_t(cornerB.x) - cornerA.x) | far(int64_t(cornerB.y) - cornerA.y) | far(widthA.x) |
                     far(widthA.y) | far(widthB.x) | far(widthB.y));
    frame.dx = static_cast<float>(int64_t(cornerB.x) - cornerA.x) * FixToFloat;
    frame.dy = static_cast<float>(int64_t(cornerB.y) - cornerA.y) * FixToFloat;
    frame.dwx = static_cast<float>(int64_t(widthB.x) - widthA.x) * FixToFloat;
    frame.dwy = static_cast<float>(int64_t(widthB.y) - widthA.y) * FixToFloat;
    frame.wax = static_cast<float>(widthA.x) * FixToFloat;
    frame.way = static_cast<float>(widthA.y) * FixToFloat;
    frame.a = frame.dx * frame.dwy - frame.dy * frame.dwx;
    return frame;
}

// The probe's fraction across the solid at its t (16.16); 0 when the across
// line is too short to give one.
inline int FractionAcross(const SolidPlace &at, int32_t &s)
{
    const float across = std::fabs(at.way) < std::fabs(at.wax) ? at.tr * at.dwx + at.wax : at.tr * at.dwy + at.way;
    if (std::fabs(across) < 0.001f) {
        return 0;
    }
    const float sf = (std::fabs(at.way) < std::fabs(at.wax) ? at.qx - at.tr * at.dx : at.qy - at.tr * at.dy) / across;
    s = RoundToInt(sf * 65536.0f);
    return 1;
}

// Whether every colliding link's box at the probe's t lies beyond the
// bound's margin of the probe's segment: then the bound passes over every
// link (docs/car_step.md, "Whole calls passed over by the link boxes").
// The place the contact works with is t and s on the across line at t,
// at P = t d + s w(t) from corner A; each link's strip at that t lies in
// its box for t's stretch, so a box farther than the segment's plan reach
// and the margin from P (or above or below its heights by the margin) is
// a link the bound passes over.
inline int BoxesPassOverAt(const SolidObject &solid, const SolidPlace &at, int32_t s, const FixVector &r, int64_t z)
{
    // Far across (beyond 64 widths) the roundings between P and the test's
    // lateral could outgrow the boxes' widening: the whole test runs.
    constexpr int32_t FarAcross = 64 << 16;
    if (!solid.linkBoxes || at.t < SolidBoxFirstT || at.t >= SolidBoxFirstT + (SolidBoxBins << SolidBoxShift) ||
        s < -FarAcross || s > FarAcross) {
        return 0;
    }
    const int row = (at.t - SolidBoxFirstT) >> SolidBoxShift;
    const double across = static_cast<double>(s) / 65536.0;
    const double px = static_cast<double>(at.tr) * at.dx + across * (static_cast<double>(at.tr) * at.dwx + at.wax);
    const double py = static_cast<double>(at.tr) * at.dy + across * (static_cast<double>(at.tr) * at.dwy + at.way);
    const int64_t reach = std::llabs(r.x) + std::llabs(r.y) + std::llabs(r.z);
    const int64_t margin = solid.boxMargin + (reach >> 14);
    const double plan = static_cast<double>(std::llabs(r.x) + std::llabs(r.y) + 4 + margin) / 65536.0;
    const int64_t zLow = std::min(z, z - r.z), zHigh = std::max(z, z - r.z);
    const SolidLinkBox *box = &solid.linkBoxes[size_t(row) * solid.contactLinkCount];
    for (int i = 0; i < solid.contactLinkCount; i++, box++) {
        const bool passed = zLow - box->heightHigh > margin || box->heightLow - zHigh > margin ||
                            px - plan > box->xHigh || px + plan < box->xLow || py - plan > box->yHigh ||
                            py + plan < box->yLow;
        if (!passed) {
            return 0;
        }
    }
    return 1;
}

// Interval arithmetic for the link boxes.
struct Span {
    double low, high;
};

Span operator+(Span a, Span b)
{
    return {a.low + b.low, a.high + b.high};
}

Span operator*(Span a, Span b)
{
    const double p[4] = {a.low * b.low, a.low * b.high, a.high * b.low, a.high * b.high};
    return {std::min({p[0], p[1], p[2], p[3]}), std::max({p[0], p[1], p[2], p[3]})};
}

Span operator*(Span a, double k)
{
    return k >= 0.0 ? Span{a.low * k, a.high * k} : Span{a.high * k, a.low * k};
}

Span Union(Span a, Span b)
{
    return {std::min(a.low, b.low), std::max(a.high, b.high)};
}

Span Widen(Span a, double by)
{
    return {a.low - by, a.high + by};
}

// The values (16.16 units) EvaluateCubic can give for t in the stretch: the
// cubic's range, widened by what its truncated powers and products can lose.
Span CubicSpan(const int32_t c[4], Span t)
{
    const Span t2 = t.low >= 0.0 ? Span{t.low * t.low, t.high * t.high}
                  : t.high <= 0.0 ? Span{t.high * t.high, t.low * t.low}
                                  : Span{0.0, std::max(t.low * t.low, t.high * t.high)};
    const Span t3 = {t.low * t.low * t.low, t.high * t.high * t.high};
    const Span value = t3 * double(c[0]) + t2 * double(c[1]) + t * double(c[2]) + Span{double(c[3]), double(c[3])};
    return Widen(value, (3.0 * std::fabs(double(c[0])) + 2.0 * std::fabs(double(c[1]))) / 65536.0 + 8.0);
}

} // namespace

uint32_t CheckpointConfigBit = 0;

SolidObject::SolidObject() = default;

void SolidObject::Release()
{
    // Read makes both arrays even for a count of 0 (one spare element), so
    // they are freed whatever the counts say.
    delete[] curves;
    delete[] links;
    curves = nullptr;
    links = nullptr;
    curveCount = 0;
    linkCount = 0;
    contactCurveCount = 0;
    contactLinkCount = 0;
    contactLinks.reset();
    linkBoxes.reset();
    boxMargin = 0;
    LitMeshObject::Release();
}

int SolidObject::Read(DataStream *stream, int version)
{
    flags = static_cast<uint16_t>(stream->ReadU16());
    stream->ReadU16();
    uint32_t readCurveCount = 0;
    if (version >= 251) {
        sideA = static_cast<uint16_t>(stream->ReadU16());
        sideB = static_cast<uint16_t>(stream->ReadU16());
        indexA = static_cast<uint16_t>(stream->ReadU16());
        indexB = static_cast<uint16_t>(stream->ReadU16());
        checkpoint = static_cast<uint8_t>(stream->ReadU8());
        spareByte = static_cast<uint8_t>(stream->ReadU8());
        readCurveCount = stream->ReadU8() & 0xFF;
        const int readLinkCount = stream->ReadU8() & 0xFF;
        checkpointMask = checkpoint != 0 ? stream->ReadU32() : ConfigMaskAll;
        if (stream->overrun || readCurveCount > MaxSolidCurves ||
            stream->Remaining() < int64_t(readCurveCount) * 20 + int64_t(readLinkCount) * 8 + 8) {
            return 1;
        }
        curveCount = static_cast<uint8_t>(readCurveCount);
        curves = new SolidCurve[curveCount > 0 ? curveCount : 1]();
        for (int c = 0; c < curveCount; c++) {
            SolidCurve &curve = curves[c];
            curve.kind = static_cast<uint8_t>(stream->ReadU8());
            curve.flags = static_cast<uint8_t>(stream->ReadU8());
            curve.vertexA = static_cast<uint8_t>(stream->ReadU8());
            curve.vertexB = static_cast<uint8_t>(stream->ReadU8());
            curve.slopeA = stream->ReadFloat();
            curve.angleA = stream->ReadFloat();
            curve.slopeB = stream->ReadFloat();
            curve.angleB = stream->ReadFloat();
        }
        linkCount = static_cast<uint8_t>(readLinkCount);
        links = new SolidLink[linkCount > 0 ? linkCount : 1]();
        for (int l = 0; l < linkCount; l++) {
            if (ReadSolidLink(stream, links[l]) != 0) {
                return 1;
            }
        }
        segmentLength = stream->ReadFloat();
        textureScale = stream->ReadFloat();
    } else {
        // Older records hold 32-bit fields of which the low bits are kept;
        // an index beyond 16 bits names no object and is refused later.
        const auto index16 = [](uint32_t value) {
            return static_cast<uint16_t>(value > 0xFFFFu ? 0xFFFFu : value);
        };
        sideA = static_cast<uint16_t>(stream->ReadU32());
        indexA = index16(stream->ReadU32());
        sideB = static_cast<uint16_t>(stream->ReadU32());
        indexB = index16(stream->ReadU32());
        segmentLength = stream->ReadFloat();
        textureScale = stream->ReadFloat();
        readCurveCount = stream->ReadU32();
        if (readCurveCount > MaxSolidCurves) {
            LogLine("NumCurves > MAX_V - physics may crash");
            return 1;
        }
        if (stream->overrun || stream->Remaining() < int64_t(readCurveCount) * 28 + 4) {
            return 1;
        }
        curveCount = static_cast<uint8_t>(readCurveCount);
        curves = new SolidCurve[curveCount > 0 ? curveCount : 1]();
        for (int c = 0; c < curveCount; c++) {
            SolidCurve &curve = curves[c];
            curve.vertexA = static_cast<uint8_t>(stream->ReadU32());
            curve.vertexB = static_cast<uint8_t>(stream->ReadU32());
            curve.kind = static_cast<uint8_t>(stream->ReadU8());
            curve.flags = static_cast<uint8_t>(stream->ReadU8());
            stream->ReadU16();
            curve.slopeA = stream->ReadFloat();
            curve.angleA = stream->ReadFloat();
            curve.slopeB = stream->ReadFloat();
            curve.angleB = stream->ReadFloat();
        }
        const int readLinkCount = static_cast<uint8_t>(stream->ReadU32());
        if (stream->overrun || stream->Remaining() < int64_t(readLinkCount) * 8 + 12) {
            return 1;
        }
        linkCount = static_cast<uint8_t>(readLinkCount);
        links = new SolidLink[linkCount > 0 ? linkCount : 1]();
        for (int l = 0; l < linkCount; l++) {
            if (ReadSolidLink(stream, links[l]) != 0) {
                return 1;
            }
        }
        checkpoint = static_cast<uint8_t>(stream->ReadU8());
        const int maskFlags = stream->ReadU8();
        const uint32_t word = static_cast<uint16_t>(stream->ReadU16());
        checkpointMask = 0;
        if (maskFlags & 1) {
            checkpointMask |= word;
        }
        if (maskFlags & 2) {
            checkpointMask |= word << 16;
        }
        spareByte = static_cast<uint8_t>(stream->ReadU32());
        stream->ReadU32();
    }
    for (int l = 0; l < linkCount; l++) {
        if (links[l].curveA >= curveCount || links[l].curveB >= curveCount) {
            return 1;
        }
    }
    ListContactLinks();
    return stream->overrun ? 1 : 0;
}

void SolidObject::ListContactLinks()
{
    bool listed[MaxSolidCurves] = {};
    contactCurveCount = 0;
    contactLinkCount = 0;
    contactLinks.reset(new uint8_t[linkCount > 0 ? linkCount : 1]);
    for (int l = 0; l < linkCount; l++) {
        if (!links[l].collide) {
            continue;
        }
        if (links[l].curveA < curveCount && links[l].curveB < curveCount) {
            contactLinks[contactLinkCount++] = static_cast<uint8_t>(l);
        }
        for (const uint8_t index : {links[l].curveA, links[l].curveB}) {
            if (index < curveCount && !listed[index]) {
                listed[index] = true;
                contactCurves[contactCurveCount++] = index;
            }
        }
    }
}

int SolidObject::ResolvePanels(WorldObject *const *objects, int objectCount, int colourCount)
{
    panelA = nullptr;
    panelB = nullptr;
    if (indexA >= objectCount || indexB >= objectCount || !objects[indexA] || !objects[indexB] ||
        objects[indexA]->GetType() != ObjectPanel || objects[indexB]->GetType() != ObjectPanel) {
        return SolidBadPanelIndex;
    }
    PanelObject *a = static_cast<PanelObject *>(objects[indexA]);
    PanelObject *b = static_cast<PanelObject *>(objects[indexB]);
    // Panel B takes panel A's shape at prepare time unless it is composite.
    const int countB = ((flags & SolidCopyPanelShape) && !(b->flags & PanelComposite)) ? a->vertexCount
                                                                                        : b->vertexCount;
    for (int c = 0; c < curveCount; c++) {
        if (curves[c].vertexA >= a->vertexCount || curves[c].vertexB >= countB) {
            return SolidBadVertexIndex;
        }
    }
    for (int l = 0; l < linkCount; l++) {
        if (links[l].surface >= colourCount) {
            return SolidBadSurface;
        }
    }
    panelA = a;
    panelB = b;
    return SolidResolveOk;
}

void SolidObject::EvaluateCurve(const SolidCurve &curve, int32_t t, FixVector &point) const
{
    const int32_t t2 = MulShift(t, t);
    const int32_t t3 = MulShift(t2, t);
    const int32_t u = EvaluateCubic(curve.lateral, t, t2, t3);
    const int32_t px = static_cast<int32_t>(cornerA.x + int64_t(MulShift(int64_t(cornerB.x) - cornerA.x, t)));
    const int32_t py = static_cast<int32_t>(cornerA.y + int64_t(MulShift(int64_t(cornerB.y) - cornerA.y, t)));
    const int32_t wx = static_cast<int32_t>(widthA.x + int64_t(MulShift(int64_t(widthB.x) - widthA.x, t)));
    const int32_t wy = static_cast<int32_t>(widthA.y + int64_t(MulShift(int64_t(widthB.y) - widthA.y, t)));
    point.x = static_cast<int32_t>(px + int64_t(MulShift(wx, u)));
    point.y = static_cast<int32_t>(py + int64_t(MulShift(wy, u)));
    point.z = EvaluateCubic(curve.height, t, t2, t3);
}

void SolidObject::Prepare()
{
    linkBoxes.reset();
    boxMargin = 0;
    if (!panelA || !panelB) {
        minX = maxX = centreX = positionX;
        minY = maxY = centreY = positionY;
        minZ = maxZ = centreZ = 0;
        radius = 0;
        return;
    }
    // 1. Panel B takes panel A's shape.
    if (flags & SolidCopyPanelShape) {
        if (panelB->flags & PanelComposite) {
            flags &= static_cast<uint16_t>(~SolidCopyPanelShape);
        } else if (panelB != panelA) {
            panelB->heading = panelA->heading;
            if (panelB->vertexCount != panelA->vertexCount) {
                delete[] panelB->vertices;
                panelB->vertices = new PanelVertex[panelA->vertexCount > 0 ? panelA->vertexCount : 1]();
                panelB->vertexCount = panelA->vertexCount;
                // Faces that name a vertex the new shape lacks are dropped.
                int kept = 0;
                for (int f = 0; f < panelB->faceCount; f++) {
                    const PanelFace &face = panelB->faces[f];
                    if (face.vertex[0] < panelB->vertexCount && face.vertex[1] < panelB->vertexCount &&
                        face.vertex[2] < panelB->vertexCount) {
                        panelB->faces[kept++] = face;
                    }
                }
                panelB->faceCount = static_cast<uint8_t>(kept);
            }
            if (panelA->vertexCount > 0) {
                memcpy(panelB->vertices, panelA->vertices, sizeof(PanelVertex) * panelA->vertexCount);
            }
        }
    }

    // 2.
    positionX = static_cast<int32_t>((int64_t(panelA->positionX) + panelB->positionX) / 2);
    positionY = static_cast<int32_t>((int64_t(panelA->positionY) + panelB->positionY) / 2);

    // 3. Lateral directions; a mirrored panel is turned by pi.
    const float headingA = panelA->heading + (sideA != 1 ? Pi : 0.0f);
    const float headingB = panelB->heading + (sideB != 1 ? Pi : 0.0f);
    const float cosA = FloatCos(headingA), sinA = FloatSin(headingA);
    const float cosB = FloatCos(headingB), sinB = FloatSin(headingB);
    directionA = {RoundToInt(cosA * 65536.0f), RoundToInt(sinA * 65536.0f), 0};
    directionB = {-RoundToInt(cosB * 65536.0f), -RoundToInt(sinB * 65536.0f), 0};

    // 4. Lateral extents at both ends.
    int64_t minA = 0, maxA = 0, minB = 0, maxB = 0;
    for (int c = 0; c < curveCount; c++) {
        const int32_t offA = panelA->GetVertexLateral(sideA, curves[c].vertexA);
        const int32_t offB = -panelB->GetVertexLateral(sideB, curves[c].vertexB);
        minA = (c == 0 || offA < minA) ? offA : minA;
        maxA = (c == 0 || offA > maxA) ? offA : maxA;
        minB = (c == 0 || offB < minB) ? offB : minB;
        maxB = (c == 0 || offB > maxB) ? offB : maxB;
    }

    // 5. Closing edges: without a straight curve along an edge the footprint
    // reaches 1 m beyond it.
    int closedMin = 0, closedMax = 0;
    for (int c = 0; c < curveCount; c++) {
        if (curves[c].kind != 2) {
            continue;
        }
        const int32_t offA = panelA->GetVertexLateral(sideA, curves[c].vertexA);
        const int32_t offB = -panelB->GetVertexLateral(sideB, curves[c].vertexB);
        closedMin |= offA == minA && offB == minB;
        closedMax |= offA == maxA && offB == maxB;
    }
    if (!closedMax) {
        maxA += 65536;
        maxB += 65536;
    }
    if (!closedMin) {
        minA -= 65536;
        minB -= 65536;
    }
    if (minA == maxA) {
        minA -= 65536;
        maxA += 65536;
    }
    if (minB == maxB) {
        minB -= 65536;
        maxB += 65536;
    }

    // 6. The two long edges; the shorter is the chosen one.
    const auto edgeEnd = [](const PanelObject *panel, const FixVector &direction, int64_t offset) {
        return FixVector{static_cast<int32_t>(panel->positionX + int64_t(MulShift(direction.x, offset))),
                         static_cast<int32_t>(panel->positionY + int64_t(MulShift(direction.y, offset))), 0};
    };
    const FixVector minEdgeA = edgeEnd(panelA, directionA, minA), minEdgeB = edgeEnd(panelB, directionB, minB);
    const FixVector maxEdgeA = edgeEnd(panelA, directionA, maxA), maxEdgeB = edgeEnd(panelB, directionB, maxB);
    const float minLength = PlanLength(int64_t(minEdgeB.x) - minEdgeA.x, int64_t(minEdgeB.y) - minEdgeA.y);
    const float maxLength = PlanLength(int64_t(maxEdgeB.x) - maxEdgeA.x, int64_t(maxEdgeB.y) - maxEdgeA.y);
    const int chooseMax = maxLength <= minLength;
    cornerA = chooseMax ? maxEdgeA : minEdgeA;
    cornerB = chooseMax ? maxEdgeB : minEdgeB;
    const int64_t chosenA = chooseMax ? maxA : minA;
    const int64_t chosenB = chooseMax ? maxB : minB;
    meanLength = RoundToInt((minLength + maxLength) / 2.0f * 65536.0f);

    // 7.
    const int64_t extentA = maxA - minA, extentB = maxB - minB;
    widthA = {MulShift(directionA.x, extentA), MulShift(directionA.y, extentA), 0};
    widthB = {MulShift(directionB.x, extentB), MulShift(directionB.y, extentB), 0};
    frame = MakeFrame(*this);

    // 8. The cubics of every curve.
    for (int c = 0; c < curveCount; c++) {
        SolidCurve &curve = curves[c];
        curve.flags &= static_cast<uint8_t>(~CurveDegenerate);
        FixVector start = {0, 0, 0}, end = {0, 0, 0};
        panelA->GetVertexWorldPosition(sideA, curve.vertexA, start);
        panelB->GetVertexWorldPosition(sideB, curve.vertexB, end);
        const int taggedA = (panelA->flags & PanelComposite) || panelA->GetVertexTag(sideA, curve.vertexA) != 0;
        const int taggedB = (panelB->flags & PanelComposite) || panelB->GetVertexTag(sideB, curve.vertexB) != 0;
        if (taggedA && taggedB) {
            curve.kind = 2;
            if (start.x == end.x && start.y == end.y && start.z == end.z) {
                curve.flags |= CurveDegenerate;
            }
        }
        const int32_t latA = panelA->GetVertexLateral(sideA, curve.vertexA);
        const int32_t latB = panelB->GetVertexLateral(sideB, curve.vertexB);
        const int32_t uStart = static_cast<int32_t>(((int64_t(latA) - chosenA) * 65536) / extentA);
        const int32_t uEnd = static_cast<int32_t>(((-int64_t(latB) - chosenB) * 65536) / extentB);
        const float slopeStart = panelA->GetVertexSlope(sideA, curve.vertexA) + curve.slopeA;
        const float slopeEnd = curve.slopeB - panelB->GetVertexSlope(sideB, curve.vertexB);
        const float angleStart = ClampAngle(panelA->GetVertexAngle(sideA, curve.vertexA) + curve.angleA);
        const float angleEnd = ClampAngle(panelB->GetVertexAngle(sideB, curve.vertexB) + curve.angleB);

        if (curve.kind == 0) {
            // The plan tangents: the across line at each end's u turned into
            // that end's panel frame, leaning by the plan angle.
            const auto alongAt = [&](int32_t u, float cosH, float sinH, float angle, float lengthSign) {
                const int64_t lx = (int64_t(cornerB.x) + MulShift(widthB.x, u)) - (int64_t(cornerA.x) + MulShift(widthA.x, u));
                const int64_t ly = (int64_t(cornerB.y) + MulShift(widthB.y, u)) - (int64_t(cornerA.y) + MulShift(widthA.y, u));
                const float x = static_cast<float>(lx) * FixToFloat, y = static_cast<float>(ly) * FixToFloat;
                const float length = std::sqrt(x * x + y * y);
                return x * cosH + y * sinH + FloatTan(angle) * length * lengthSign;
            };
            const float alongA = alongAt(uStart, cosA, sinA, angleStart, 1.0f);
            const float alongB = alongAt(uEnd, cosB, sinB, angleEnd, -1.0f);
            const int32_t tangentA = RoundToInt(-alongA / (static_cast<float>(extentA) * FixToFloat) * 65536.0f);
            const int32_t tangentB = RoundToInt(alongB / (static_cast<float>(extentB) * FixToFloat) * 65536.0f);
            Hermite(curve.lateral, uStart, uEnd, tangentA, tangentB);
        } else {
            curve.lateral[0] = 0;
            curve.lateral[1] = 0;
            curve.lateral[2] = static_cast<int32_t>(int64_t(uEnd) - uStart);
            curve.lateral[3] = uStart;
        }
        const int32_t heightA = panelA->GetVertexHeight(sideA, curve.vertexA);
        const int32_t heightB = panelB->GetVertexHeight(sideB, curve.vertexB);
        if (curve.kind == 2) {
            curve.height[0] = 0;
            curve.height[1] = 0;
            curve.height[2] = static_cast<int32_t>(int64_t(heightB) - heightA);
            curve.height[3] = heightA;
        } else {
            const float distance = PlanLength(int64_t(end.x) - start.x, int64_t(end.y) - start.y) * 65536.0f;
            Hermite(curve.height, heightA, heightB, RoundToInt(slopeStart * distance),
                    RoundToInt(slopeEnd * distance));
        }
    }

    BuildLinkBoxes();

    // 9. Detail levels.
    int n = 1;
    if (segmentLength > 0.0f) {   // also false for NaN
        const float ratio = static_cast<float>(meanLength) * FixToFloat / segmentLength;
        n = static_cast<int>(std::nearbyint(ratio < 65535.0f ? ratio : 65535.0f));
    }
    if (n < 2) {
        n = 1;
    }
    int count = 0;
    const auto addLevel = [&](int segments, int32_t maxDistance) {
        levels[count].segments = static_cast<uint16_t>(segments);
        levels[count].maxDistance = maxDistance;
        count++;
    };
    addLevel(n, 0x400000);
    if (n > 2) {
        if (n / 2 > 2) {
            addLevel(n / 2, 0x1000000);
        }
        addLevel(n / 4 > 1 ? n / 4 : 1, 0);
    }
    levels[count - 1].maxDistance = 0x40000000;
    levelCount = static_cast<uint8_t>(count);
    distanceFlag = 0;

    // 10. Bounds, centre and radius.
    radius = 0;
    if (curveCount == 0) {
        minX = maxX = centreX = positionX;
        minY = maxY = centreY = positionY;
        minZ = maxZ = centreZ = 0;
        return;
    }
    Build(0, 3);
    Build(0, 4);
}

void SolidObject::Build(int level, int mode)
{
    if (mode >= 0 && mode <= 2) {
        BuildMesh(level, mode);
        return;
    }
    if ((mode != 3 && mode != 4) || !panelA || !panelB || curveCount == 0 || levelCount == 0) {
        return;
    }
    if (level < 0 || level >= levelCount) {
        level = 0;
    }
    if (levels[level].segments == 0) {
        return;
    }
    FixVector start[MaxSolidCurves], end[MaxSolidCurves];
    for (int c = 0; c < curveCount; c++) {
        start[c] = {0, 0, 0};
        end[c] = {0, 0, 0};
        panelA->GetVertexWorldPosition(sideA, curves[c].vertexA, start[c]);
        panelB->GetVertexWorldPosition(sideB, curves[c].vertexB, end[c]);
    }
    float largest = 0.0f;
    const auto fold = [&](const FixVector &p) {
        if (mode == 3) {
            minX = p.x < minX ? p.x : minX;
            maxX = p.x > maxX ? p.x : maxX;
            minY = p.y < minY ? p.y : minY;
            maxY = p.y > maxY ? p.y : maxY;
            minZ = p.z < minZ ? p.z : minZ;
            maxZ = p.z > maxZ ? p.z : maxZ;
        } else {
            const float dx = static_cast<float>(int64_t(p.x) - centreX) * FixToFloat;
            const float dy = static_cast<float>(int64_t(p.y) - centreY) * FixToFloat;
            const float dz = static_cast<float>(int64_t(p.z) - centreZ) * FixToFloat;
            const float squared = dx * dx + dy * dy + dz * dz;
            largest = squared > largest ? squared : largest;
        }
    };
    if (mode == 3) {
        minX = maxX = start[0].x;
        minY = maxY = start[0].y;
        minZ = maxZ = start[0].z;
    }
    for (int c = 0; c < curveCount; c++) {
        fold(start[c]);
    }
    const int n = levels[level].segments;
    for (int i = 1; i <= n; i++) {
        const int32_t t = static_cast<int32_t>((int64_t(i) << 16) / n);
        for (int c = 0; c < curveCount; c++) {
            FixVector point;
            if (i == n) {
                point = end[c];
            } else if (curves[c].flags & CurveDegenerate) {
                point = start[c];
            } else {
                EvaluateCurve(curves[c], t, point);
            }
            fold(point);
        }
    }
    if (mode == 3) {
        centreX = static_cast<int32_t>((int64_t(minX) + maxX) / 2);
        centreY = static_cast<int32_t>((int64_t(minY) + maxY) / 2);
        centreZ = static_cast<int32_t>((int64_t(minZ) + maxZ) / 2);
    } else {
        radius = RoundToInt(std::sqrt(largest) * 65536.0f);
    }
}

void SolidObject::BuildLinkBoxes()
{
    linkBoxes.reset();
    boxMargin = 0;
    if (contactLinkCount == 0 || meanLength <= 0) {
        return;
    }
    const double toMetres = 1.0 / 65536.0;
    const double dx = (double(cornerB.x) - cornerA.x) * toMetres, dy = (double(cornerB.y) - cornerA.y) * toMetres;
    const double wax = widthA.x * toMetres, way = widthA.y * toMetres;
    const double dwx = (double(widthB.x) - widthA.x) * toMetres, dwy = (double(widthB.y) - widthA.y) * toMetres;
    // Beyond every rounding of the contact's lateral and fraction across.
    constexpr double PlanPad = 0.01;
    std::unique_ptr<SolidLinkBox[]> boxes(new SolidLinkBox[size_t(SolidBoxBins) * contactLinkCount]);
    double widest = 0.0, lateralSpread = 0.0, heightSpread = 0.0;
    for (int row = 0; row < SolidBoxBins; row++) {
        const Span t = {double(SolidBoxFirstT + (row << SolidBoxShift)) * toMetres,
                        double(SolidBoxFirstT + ((row + 1) << SolidBoxShift)) * toMetres};
        const Span wx = t * dwx + Span{wax, wax}, wy = t * dwy + Span{way, way};
        const double wxMost = std::max(std::fabs(wx.low), std::fabs(wx.high));
        const double wyMost = std::max(std::fabs(wy.low), std::fabs(wy.high));
        widest = std::max(widest, std::sqrt(wxMost * wxMost + wyMost * wyMost) * 65536.0 + 2.0);
        Span u[MaxSolidCurves], h[MaxSolidCurves];
        Span uAll = {0.0, 0.0}, hAll = {0.0, 0.0};
        for (int i = 0; i < contactCurveCount; i++) {
            const int index = contactCurves[i];
            u[index] = CubicSpan(curves[index].lateral, t);
            h[index] = CubicSpan(curves[index].height, t);
            uAll = i == 0 ? u[index] : Union(uAll, u[index]);
            hAll = i == 0 ? h[index] : Union(hAll, h[index]);
        }
        lateralSpread = std::max(lateralSpread, uAll.high - uAll.low);
        heightSpread = std::max(heightSpread, hAll.high - hAll.low);
        for (int i = 0; i < contactLinkCount; i++) {
            const SolidLink &link = links[contactLinks[i]];
            Span x = {0.0, 0.0}, y = {0.0, 0.0};
            for (const int index : {int(link.curveA), int(link.curveB)}) {
                const Span across = u[index] * toMetres;
                const Span cx = t * dx + across * wx, cy = t * dy + across * wy;
                x = index == link.curveA ? cx : Union(x, cx);
                y = index == link.curveA ? cy : Union(y, cy);
            }
            // A cubic beyond 32 bits would wrap in the contact.
            const Span height = Union(h[link.curveA], h[link.curveB]);
            const Span lateral = Union(u[link.curveA], u[link.curveB]);
            if (!(height.low > INT32_MIN + 2.0 && height.high < INT32_MAX - 2.0 && lateral.low > INT32_MIN &&
                  lateral.high < INT32_MAX)) {
                return;
            }
            boxes[size_t(row) * contactLinkCount + i] = {
                static_cast<float>(x.low - PlanPad), static_cast<float>(x.high + PlanPad),
                static_cast<float>(y.low - PlanPad), static_cast<float>(y.high + PlanPad),
                static_cast<int32_t>(std::floor(height.low)) - 1, static_cast<int32_t>(std::ceil(height.high)) + 1};
        }
    }
    // The contact's skew is 2 + ((widthLength + strips) >> 16); the bound
    // gives up beyond 90, and so do the boxes.
    const double strips = std::max(lateralSpread * widest / 65536.0 + 1.0, heightSpread);
    const double skew = 3.0 + std::floor((widest + strips) / 65536.0);
    if (!(skew <= 90.0)) {
        return;
    }
    boxMargin = 2 * static_cast<int64_t>(skew) + 254;
    linkBoxes = std::move(boxes);
}

int SolidObject::IsPointInside(int32_t x, int32_t y, int32_t margin)
{
    // Which side of the line through a along d the point lies on.
    const auto cross = [x, y](const FixVector &a, int32_t dx, int32_t dy) {
        return ((int64_t(y) - a.y) * dx >> 16) - ((int64_t(x) - a.x) * dy >> 16);
    };
    return cross(cornerB, directionB.x, directionB.y) <= margin &&
           cross(cornerA, -directionA.x, -directionA.y) <= margin;
}

int SolidObject::Contact(const FixVector &p, const FixVector &r, ContactProbe &probe, uint32_t *bumpKind,
                         int32_t *bumpWeight, int32_t *bumpHeight)
{
    return ContactWith<true, false>(p, r, probe, bumpKind, bumpWeight, bumpHeight);
}

int SolidObject::ContactWithoutBound(const FixVector &p, const FixVector &r, ContactProbe &probe,
                                     uint32_t *bumpKind, int32_t *bumpWeight, int32_t *bumpHeight)
{
    return ContactWith<false, false>(p, r, probe, bumpKind, bumpWeight, bumpHeight);
}

int SolidObject::BoxesPassOver(const FixVector &p, const FixVector &r, const int32_t *bumpHeight) const
{
    SolidPlace at;
    int32_t s;
    if (contactCurveCount == 0 || !PlaceOnSolid(*this, p, at) || !FractionAcross(at, s)) {
        return 0;
    }
    return BoxesPassOverAt(*this, at, s, r, int64_t(p.z) - (bumpHeight ? *bumpHeight : 0));
}

int SolidObject::CountLinksPassedOver(const FixVector &p, const FixVector &r, ContactProbe &probe)
{
    return ContactWith<true, true>(p, r, probe, nullptr, nullptr, nullptr);
}

template <bool Bounded, bool Counted>
int SolidObject::ContactWith(const FixVector &p, const FixVector &r, ContactProbe &probe, uint32_t *bumpKind,
                             int32_t *bumpWeight, int32_t *bumpHeight)
{
    // 1. and 2.
    SolidPlace at;
    if (!PlaceOnSolid(*this, p, at)) {
        return 0;
    }
    const int32_t t = at.t;
    const int32_t t2 = MulShift(t, t);
    const int32_t t3 = MulShift(t2, t);
    if (contactCurveCount == 0) {
        return 0;
    }
    // 4. The probe's fraction across (before the curves: it needs none of
    // them, and the link boxes need it).
    int32_t s;
    if (!FractionAcross(at, s)) {
        return 0;
    }
    // The probe height without the caller's bump.
    const int withBumps = bumpKind && bumpWeight && bumpHeight;
    const int32_t bumpSubtracted = withBumps ? *bumpHeight : 0;
    const int64_t z = int64_t(p.z) - bumpSubtracted;
    if constexpr (Bounded && !Counted) {
        if (BoxesPassOverAt(*this, at, s, r, z)) {
            return 0;
        }
    }

    // 3. u and h of every curve that a colliding link uses.
    if (contactCurveCount == 0) {
        return 0;
    }
    int32_t u[MaxSolidCurves], h[MaxSolidCurves];
    int32_t uMin = 0, uMax = 0, hMin = 0, hMax = 0;
    for (int i = 0; i < contactCurveCount; i++) {
        const int index = contactCurves[i];
        const int32_t ui = EvaluateCubic(curves[index].lateral, t, t2, t3);
        const int32_t hi = EvaluateCubic(curves[index].height, t, t2, t3);
        u[index] = ui;
        h[index] = hi;
        uMin = (i == 0 || ui < uMin) ? ui : uMin;
        uMax = (i == 0 || ui > uMax) ? ui : uMax;
        if constexpr (Bounded) {
            hMin = (i == 0 || hi < hMin) ? hi : hMin;
            hMax = (i == 0 || hi > hMax) ? hi : hMax;
        }
    }

    // 5. The width at t: the probe must lie within 1 m of the used curves.
    const int64_t wx = widthA.x + int64_t(MulShift(int64_t(widthB.x) - widthA.x, t));
    const int64_t wy = widthA.y + int64_t(MulShift(int64_t(widthB.y) - widthA.y, t));
    const int64_t extent = (wx * (int64_t(cornerB.y) - cornerA.y) - wy * (int64_t(cornerB.x) - cornerA.x)) / meanLength;
    if (extent < 256) {
        return 0;
    }
    const int64_t widen = (int64_t(1) << 32) / extent;
    if (s < uMin - widen || s > uMax + widen) {
        return 0;
    }
    const float wxf = static_cast<float>(wx), wyf = static_cast<float>(wy);
    const float widthLengthF = std::sqrt(wxf * wxf + wyf * wyf);
    const int32_t widthLength = RoundToInt(widthLengthF);
    if (widthLength <= 255 || widthLength >= Far) {
        return 0;
    }
    const int32_t unitX = RoundToInt(wxf / widthLengthF * 65536.0f);
    const int32_t unitY = RoundToInt(wyf / widthLengthF * 65536.0f);

    // 6. The probe's reach across.
    const int64_t rayAcross = int64_t(MulShift(r.x, unitX)) + MulShift(r.y, unitY);

    // The bound's margin (16.16 m): a hit point of a link lies within it of
    // the strip's box (across and up). It grows with the width, the longest
    // strip the used curves can form and the probe's reach; a solid too
    // large for the proof's small-angle terms gets none.
    int64_t margin = int64_t(1) << 60;
    int64_t zLow = 0, zHigh = 0, reachBack = 0, reachOut = 0;
    int passedOver = 0;
    if constexpr (Bounded) {
        const int64_t strips = std::max(((int64_t(uMax) - uMin) * widthLength >> 16) + 1, int64_t(hMax) - hMin);
        const int64_t skew = 2 + ((int64_t(widthLength) + strips) >> 16);
        if (skew <= 90) {
            const int64_t reach = std::llabs(r.x) + std::llabs(r.y) + std::llabs(r.z);
            margin = 2 * skew + 254 + (reach >> 14);
        }
        zLow = std::min(z, z - r.z);
        zHigh = std::max(z, z - r.z);
        reachBack = std::max<int64_t>(rayAcross, 0);
        reachOut = std::min<int64_t>(rayAcross, 0);
    }

    // 7. Every colliding link.
    int improved = 0;
    for (int i = 0; i < contactLinkCount; i++) {
        const SolidLink &link = links[contactLinks[i]];
        const int64_t du = int64_t(u[link.curveB]) - u[link.curveA];
        const int64_t dh = int64_t(h[link.curveB]) - h[link.curveA];
        if constexpr (Bounded) {
            // The segment's heights against the strip's, then its lateral
            // reach (lateral - rayAcross f, f in [0, 1)) against the strip's.
            const int64_t stripLow = std::min(h[link.curveA], h[link.curveB]);
            const int64_t stripHigh = std::max(h[link.curveA], h[link.curveB]);
            const int64_t lateral = MulShift64(int64_t(s) - u[link.curveA], widthLength);
            const int64_t stripX = MulShift64(du, widthLength);
            if (zLow - stripHigh > margin || stripLow - zHigh > margin ||
                (lateral - reachBack) - std::max<int64_t>(stripX, 0) > margin ||
                std::min<int64_t>(stripX, 0) - (lateral - reachOut) > margin) {
                if constexpr (Counted) {
                    passedOver++;
                }
                continue;
            }
        }
        const int64_t dhw = dh * 65536 / widthLength;
        const int64_t m = std::max(std::llabs(du), std::llabs(dhw));
        if (m == 0) {
            continue;
        }
        // The larger of the two is m itself, so its term is exactly -+65536
        // and only the other one needs the division.
        int64_t nx, ny;
        if (std::llabs(dhw) == m) {
            nx = dhw < 0 ? 65536 : -65536;     // across
            ny = du * 65536 / m;               // up
        } else {
            nx = -dhw * 65536 / m;
            ny = du < 0 ? -65536 : 65536;
        }
        const int64_t lateral = MulShift64(int64_t(s) - u[link.curveA], widthLength);
        const int64_t height = z - h[link.curveA];
        const int64_t side = ((height * ny) >> 16) + ((lateral * nx) >> 16);
        if (side >= 0) {
            continue;
        }
        const int64_t k = ((rayAcross * nx) >> 16) + ((int64_t(r.z) * ny) >> 16);
        if (!(k < -256 && k < side)) {
            continue;
        }
        const int64_t f = side * 65536 / k;
        if (f <= probe.fraction) {
            continue;
        }
        // The hit must lie on the strip between its two curves.
        const int64_t hitLateral = lateral - ((rayAcross * f) >> 16);
        const int64_t hitHeight = height - ((int64_t(r.z) * f) >> 16);
        const int64_t stripX = MulShift64(du, widthLength);
        const int64_t stripY = dh;
        const int64_t scale = std::max(std::llabs(stripY), std::llabs(stripX));
        if (scale == 0 || scale >= Far || std::llabs(hitLateral) >= Far || std::llabs(hitHeight) >= Far) {
            continue;
        }
        const int64_t along = (hitLateral * stripX + hitHeight * stripY) / scale;
        const int64_t squared = (stripX * stripX + stripY * stripY) / scale;
        if (squared <= 255 || along < -128 || along > squared + 128) {
            continue;
        }
        const int64_t w = along * 65536 / squared;
        int32_t lat[4], hgt[4];
        for (int i = 0; i < 4; i++) {
            const int32_t la = curves[link.curveA].lateral[i], lb = curves[link.curveB].lateral[i];
            const int32_t ha = curves[link.curveA].height[i], hb = curves[link.curveB].height[i];
            lat[i] = la + MulShift(int64_t(lb) - la, w);
            hgt[i] = ha + MulShift(int64_t(hb) - ha, w);
        }
        // The along tangent and the across vector give the normal.
        const auto clamp32 = [](int64_t v) { return std::clamp<int64_t>(v, INT32_MIN, INT32_MAX); };
        const int64_t uSlope = 3 * int64_t(MulShift(lat[0], t2)) + 2 * int64_t(MulShift(lat[1], t)) + lat[2];
        const int64_t uMoved = 4 * int64_t(MulShift(lat[0], t3)) + 3 * int64_t(MulShift(lat[1], t2)) +
                               2 * int64_t(MulShift(lat[2], t)) + lat[3];
        const int64_t uSlopeC = clamp32(uSlope), uMovedC = clamp32(uMoved);
        const int64_t hSlope = 3 * int64_t(MulShift(hgt[0], t2)) + 2 * int64_t(MulShift(hgt[1], t)) + hgt[2];
        const float tx = static_cast<float>(int64_t(cornerB.x) - cornerA.x + MulShift64(widthA.x, uSlopeC) +
                                            MulShift64(int64_t(widthB.x) - widthA.x, uMovedC));
        const float ty = static_cast<float>(int64_t(cornerB.y) - cornerA.y + MulShift64(widthA.y, uSlopeC) +
                                            MulShift64(int64_t(widthB.y) - widthA.y, uMovedC));
        const float tz = static_cast<float>(hSlope);
        const float kx = static_cast<float>(du) * FixToFloat * (static_cast<float>(unitX) * FixToFloat);
        const float ky = static_cast<float>(du) * FixToFloat * (static_cast<float>(unitY) * FixToFloat);
        const float kz = static_cast<float>(dhw) * FixToFloat;
        float normal[3] = {ky * tz - kz * ty, kz * tx - kx * tz, kx * ty - ky * tx};
        const float length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
        if (!(length > 0.0f)) {
            continue;
        }
        probe.hitPoint.x = static_cast<int32_t>(p.x - ((int64_t(r.x) * f) >> 16));
        probe.hitPoint.y = static_cast<int32_t>(p.y - ((int64_t(r.y) * f) >> 16));
        probe.hitPoint.z = static_cast<int32_t>(z - ((int64_t(r.z) * f) >> 16) + bumpSubtracted);
        for (int i = 0; i < 3; i++) {
            probe.normal[i] = normal[i] / length;
        }
        const TrackColour *colour =
            link.surface < CurrentWorld->colours.count ? &CurrentWorld->colours.records[link.surface] : nullptr;
        probe.surface = colour;
        probe.otherBody = nullptr;
        if (checkpoint != 0 && (checkpointMask & CheckpointConfigBit) != 0) {
            probe.tag = checkpoint;
        }
        probe.fraction = static_cast<int32_t>(f);
        if (withBumps && colour) {
            const int32_t bump = BumpHeight(*colour, meanLength, t, probe.hitPoint.x, probe.hitPoint.y);
            const uint32_t bytes = uint32_t(colour->surfaceKind) | uint32_t(colour->bumpKind) << 8 |
                                   uint32_t(colour->bumpAmplitude) << 16 | uint32_t(colour->bumpShift) << 24;
            if (bytes == *bumpKind) {
                *bumpHeight = *bumpWeight == 0 ? bump
                                               : static_cast<int32_t>(bump + MulShift(int64_t(*bumpHeight) - bump, *bumpWeight));
            } else {
                *bumpWeight = 65536;
                *bumpKind = bytes;
            }
        }
        improved = 1;
    }
    if constexpr (Counted) {
        return passedOver;
    }
    return improved;
}
