/*
 * Builds the surface that spans the gap between two panels, as cubic curves in 16.16 fixed point
 * which links join in pairs. Read loads the curves and links and lists those that collide,
 * ResolvePanels then binds the two panels by index, and Prepare derives the geometry from them, so
 * the three must run in that order. A surface point is given by t, the fraction from panel A to
 * panel B, and u, the fraction along the width at that t. Corners, widths and cubics set by
 * Prepare are shared by EvaluateCurve, Build and BuildLinkBoxes, and moving a panel leaves them
 * stale until Prepare runs again.
 */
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
#include "world/solid_object_math.h"
#include "world/track_colours.h"
#include "world/world.h"

namespace {

constexpr float Pi = 3.14159265f;
// About 82.8 degrees. The tangent there is about 7.9, which bounds how hard a curve can lean where
// it meets a panel.
constexpr float MaxPlanAngle = 1.4451327f;

using solid_math::EvaluateCubic;
using solid_math::Far;
using solid_math::MulShift;

// Takes 16.16 differences and returns a float in whole units: 3 * 65536 and 4 * 65536 give 5.0.
float PlanLength(int64_t dx, int64_t dy)
{
    const float x = static_cast<float>(dx) * FixToFloat;
    const float y = static_cast<float>(dy) * FixToFloat;
    return std::sqrt(x * x + y * y);
}

// Coefficients run from t cubed down to the constant, for a cubic that leaves p0 with rate t0 and
// reaches p1 with rate t1 as t goes from 0 to 1. With p0 = 0, p1 = 65536 and flat ends they are
// -131072, 196608, 0, 0, which gives 32768 halfway.
void Hermite(int32_t c[4], int64_t p0, int64_t p1, int64_t t0, int64_t t1)
{
    c[0] = static_cast<int32_t>(2 * (p0 - p1) + t0 + t1);
    c[1] = static_cast<int32_t>(3 * (p1 - p0) - 2 * t0 - t1);
    c[2] = static_cast<int32_t>(t0);
    c[3] = static_cast<int32_t>(p0);
}

// A NaN fails both tests and comes back unchanged.
float ClampAngle(float angle)
{
    return angle < -MaxPlanAngle ? -MaxPlanAngle : (angle > MaxPlanAngle ? MaxPlanAngle : angle);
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
    // One component at or beyond Far marks the whole frame unusable. The floats below are filled
    // in either way, so usable has to be tested before they are relied on.
    frame.usable = !(far(int64_t(cornerB.x) - cornerA.x) | far(int64_t(cornerB.y) - cornerA.y) | far(widthA.x) |
                     far(widthA.y) | far(widthB.x) | far(widthB.y));
    frame.dx = static_cast<float>(int64_t(cornerB.x) - cornerA.x) * FixToFloat;
    frame.dy = static_cast<float>(int64_t(cornerB.y) - cornerA.y) * FixToFloat;
    frame.dwx = static_cast<float>(int64_t(widthB.x) - widthA.x) * FixToFloat;
    frame.dwy = static_cast<float>(int64_t(widthB.y) - widthA.y) * FixToFloat;
    frame.wax = static_cast<float>(widthA.x) * FixToFloat;
    frame.way = static_cast<float>(widthA.y) * FixToFloat;
    // Cross product of the run from corner A to corner B with the change in width. It is the size
    // of the t squared term when a plan point is solved for t, and it is zero when both ends have
    // the same width vector.
    frame.a = frame.dx * frame.dwy - frame.dy * frame.dwx;
    return frame;
}

// Interval arithmetic for the link boxes.
struct Span {
    double low, high;
};

Span operator+(Span a, Span b)
{
    return {a.low + b.low, a.high + b.high};
}

// Either factor may be negative, so the extremes can come from any pair of ends: [-1, 2] times [3,
// 4] has the products -3, -4, 6 and 8 and gives [-4, 8].
Span operator*(Span a, Span b)
{
    const double p[4] = {a.low * b.low, a.low * b.high, a.high * b.low, a.high * b.high};
    return {std::min({p[0], p[1], p[2], p[3]}), std::max({p[0], p[1], p[2], p[3]})};
}

// A negative factor swaps the ends, which keeps low at or below high.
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
    // A stretch that straddles zero has its smallest square at 0, not at an end: [-0.5, 1] gives
    // [0, 1]. The cube keeps the order of the ends, so it needs no cases.
    const Span t2 = t.low >= 0.0 ? Span{t.low * t.low, t.high * t.high}
                  : t.high <= 0.0 ? Span{t.high * t.high, t.low * t.low}
                                  : Span{0.0, std::max(t.low * t.low, t.high * t.high)};
    const Span t3 = {t.low * t.low * t.low, t.high * t.high * t.high};
    // The terms are summed as if each could take its extreme independently, so the result may be
    // wider than the true range but not narrower. That is the side a bounding box has to err on.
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
    // Zero counts go with the null pointers, so loops over curves and links do nothing until the
    // next Read.
    curveCount = 0;
    linkCount = 0;
    contactCurveCount = 0;
    contactLinkCount = 0;
    contactLinks.reset();
    linkBoxes.reset();
    boxMargin = 0;
    LitMeshObject::Release();
}

// Returns 0 on success and 1 on a refused record. New arrays overwrite the curves and links
// pointers without freeing them, so an object that already holds arrays needs Release first. After
// a failure the arrays may be partly filled, and they stay for Release to free.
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
        // The mask is present in the stream just when checkpoint is non-zero, so reading it
        // unconditionally would shift every later field by four bytes.
        checkpointMask = checkpoint != 0 ? stream->ReadU32() : ConfigMaskAll;
        // Sizes are checked before anything is allocated. A curve takes 20 bytes (four bytes and
        // four floats), a link 8, and the two closing floats 8, so 2 curves and 3 links need 40 +
        // 24 + 8 = 72 bytes.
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
        // Here a curve takes 28 bytes, since its vertex numbers are 32 bits wide and two bytes are
        // skipped. The extra 4 are the link count that follows.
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
        // The 12 bytes beyond the links are the checkpoint fields and the two 32-bit words read
        // after them.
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
        // One stored 16-bit word fills either half of the mask, or both. Word 0x0005 gives
        // 0x00000005 with bit 0, 0x00050000 with bit 1 and 0x00050005 with both; with neither the
        // mask stays 0.
        if (maskFlags & 1) {
            checkpointMask |= word;
        }
        if (maskFlags & 2) {
            checkpointMask |= word << 16;
        }
        spareByte = static_cast<uint8_t>(stream->ReadU32());
        stream->ReadU32();
    }
    // Later steps use these numbers to index the curves, so one bad link refuses the record. With
    // no curves, any link at all is refused.
    for (int l = 0; l < linkCount; l++) {
        if (links[l].curveA >= curveCount || links[l].curveB >= curveCount) {
            return 1;
        }
    }
    ListContactLinks();
    return stream->overrun ? 1 : 0;
}

// Collects the numbers of the colliding links and, once each, the curves they use. Links (0,1) and
// (1,2) that both collide give links 0, 1 and curves 0, 1, 2. The lists hold indices, so they must
// be rebuilt, and the link boxes after them, if links are reordered or their collide setting
// changes.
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

// Binds the two panels after checking each index the geometry will use. The pointers are cleared
// first and set only after the last check, so a failure leaves both null, a state Prepare accepts.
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

// Slides a base point from corner A to corner B, blends the two width vectors by the same t, and
// steps along the blended width by the lateral cubic's u. With corners 10 m apart in x, a constant
// width of 4 m in y and u at one half, t of one half lands 5 m along and 2 m across. Height has
// its own cubic and does not depend on the corners, whose z is 0.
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

// Recomputes everything derived from the two panels, and may also rewrite panel B's heading,
// vertices and faces. The steps depend on each other: extents give the edges, edges give corners
// and widths, and the cubics are expressed in those. Without both panels the solid collapses to a
// point at its position.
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
            // The request is dropped for good, so panel B keeps its own shape on later calls too.
            flags &= static_cast<uint16_t>(~SolidCopyPanelShape);
        } else if (panelB != panelA) {
            panelB->heading = panelA->heading;
            if (panelB->vertexCount != panelA->vertexCount) {
                delete[] panelB->vertices;
                panelB->vertices = new PanelVertex[panelA->vertexCount > 0 ? panelA->vertexCount : 1]();
                panelB->vertexCount = panelA->vertexCount;
                // Faces that name a vertex the new shape lacks are dropped.
                int kept = 0;
                // Faces are packed in place. This works because kept never passes f, so no face is
                // overwritten before it has been looked at.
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
    // B's direction is negated so that both ends measure laterally the same way. With both
    // headings 0, side A at 1 and side B not, the turned B has cosine -1 and both directions come
    // out as (65536, 0).
    directionA = {RoundToInt(cosA * 65536.0f), RoundToInt(sinA * 65536.0f), 0};
    directionB = {-RoundToInt(cosB * 65536.0f), -RoundToInt(sinB * 65536.0f), 0};

    // 4. Lateral extents at both ends.
    int64_t minA = 0, maxA = 0, minB = 0, maxB = 0;
    for (int c = 0; c < curveCount; c++) {
        const int32_t offA = panelA->GetVertexLateral(sideA, curves[c].vertexA);
        // The minus sign matches the negated directionB. Lateral offsets of panel B need it
        // wherever they are compared with minB or maxB.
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
        // A curve closes an edge only if it sits on the extreme at both ends. The comparison needs
        // the extents as measured, which is why the widening waits until the loop is done.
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
    // Both extents are divisors in step 8, so neither may be zero. A single straight curve at
    // offset 0 closes both edges and would leave 0 to 0; it becomes -1 m to 1 m.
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
    // Equal lengths choose the maximum edge. The chosen offsets must come from the same edge as
    // the corners, because u is measured from there.
    const int chooseMax = maxLength <= minLength;
    cornerA = chooseMax ? maxEdgeA : minEdgeA;
    cornerB = chooseMax ? maxEdgeB : minEdgeB;
    const int64_t chosenA = chooseMax ? maxA : minA;
    const int64_t chosenB = chooseMax ? maxB : minB;
    meanLength = RoundToInt((minLength + maxLength) / 2.0f * 65536.0f);

    // 7.
    const int64_t extentA = maxA - minA, extentB = maxB - minB;
    // The widths point from the minimum edge to the maximum edge whichever edge was chosen. So u
    // runs from 0 to 1 across the footprint when the minimum edge holds the corners, and from -1
    // to 0 when the maximum edge does.
    widthA = {MulShift(directionA.x, extentA), MulShift(directionA.y, extentA), 0};
    widthB = {MulShift(directionB.x, extentB), MulShift(directionB.y, extentB), 0};
    // Reads the corners and widths from this object, so it has to follow their assignment.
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
        // Two tagged ends force the curve straight, overriding the kind that was loaded. If the
        // ends also coincide, the curve has no length and Build uses its start point instead of
        // evaluating it.
        if (taggedA && taggedB) {
            curve.kind = 2;
            if (start.x == end.x && start.y == end.y && start.z == end.z) {
                curve.flags |= CurveDegenerate;
            }
        }
        const int32_t latA = panelA->GetVertexLateral(sideA, curve.vertexA);
        const int32_t latB = panelB->GetVertexLateral(sideB, curve.vertexB);
        // Offset from the chosen edge as a fraction of the extent. With extents of -5 m to 5 m, a
        // vertex at 0 gets 32768 from the minimum edge and -32768 from the maximum edge. The
        // product is 64-bit, since a 16.16 offset times 65536 does not fit in 32.
        const int32_t uStart = static_cast<int32_t>(((int64_t(latA) - chosenA) * 65536) / extentA);
        const int32_t uEnd = static_cast<int32_t>(((-int64_t(latB) - chosenB) * 65536) / extentB);
        const float slopeStart = panelA->GetVertexSlope(sideA, curve.vertexA) + curve.slopeA;
        // The panel's slope is subtracted at B but added at A, because the curve leaves panel A
        // and arrives at panel B.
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
            // At constant u the curve would follow the across line, so the tangent cancels that
            // line's drift along the panel and adds the lean. A line square to the panel at angle
            // 0 gives 0; at 45 degrees, with a length and extent of 10 m, it gives -65536. The
            // sign is opposite at B because directionB is negated.
            const int32_t tangentA = RoundToInt(-alongA / (static_cast<float>(extentA) * FixToFloat) * 65536.0f);
            const int32_t tangentB = RoundToInt(alongB / (static_cast<float>(extentB) * FixToFloat) * 65536.0f);
            Hermite(curve.lateral, uStart, uEnd, tangentA, tangentB);
        } else {
            curve.lateral[0] = 0;
            curve.lateral[1] = 0;
            // Any kind but 0 moves linearly in u, from uStart to uEnd.
            curve.lateral[2] = static_cast<int32_t>(int64_t(uEnd) - uStart);
            curve.lateral[3] = uStart;
        }
        const int32_t heightA = panelA->GetVertexHeight(sideA, curve.vertexA);
        const int32_t heightB = panelB->GetVertexHeight(sideB, curve.vertexB);
        // Only kind 2 is straight in height as well. A kind other than 0 and 2 is straight in plan
        // and still curved in height.
        if (curve.kind == 2) {
            curve.height[0] = 0;
            curve.height[1] = 0;
            curve.height[2] = static_cast<int32_t>(int64_t(heightB) - heightA);
            curve.height[3] = heightA;
        } else {
            // A slope is rise per unit of plan distance, while the cubic needs rise per whole t,
            // so it is scaled by the plan length: slope 0.1 over 20 m gives 2 m, or 131072.
            const float distance = PlanLength(int64_t(end.x) - start.x, int64_t(end.y) - start.y) * 65536.0f;
            Hermite(curve.height, heightA, heightB, RoundToInt(slopeStart * distance),
                    RoundToInt(slopeEnd * distance));
        }
    }

    // Needs the finished cubics as well as the corners, widths and mean length.
    BuildLinkBoxes();

    // 9. Detail levels.
    int n = 1;
    if (segmentLength > 0.0f) {   // also false for NaN
        const float ratio = static_cast<float>(meanLength) * FixToFloat / segmentLength;
        // The cap keeps the count within the 16-bit segments field.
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
    // Coarser levels are added only while they save segments: n = 12 gives 12, 6 and 3, n = 5
    // gives 5 and 1, and n = 2 gives a single level. The last level's distance is replaced below,
    // whichever one it is.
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
    // Mode 3 must come first, because mode 4 measures the radius from the centre that mode 3 sets.
    Build(0, 3);
    Build(0, 4);
}

// Modes 0 to 2 build the mesh. Mode 3 sets the bounds and centre and mode 4 the radius, both from
// points sampled at the level's segment count. Other modes do nothing, and in modes 3 and 4 a
// level out of range is treated as level 0.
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
    // Squared distances are enough to find the farthest point, so the root is taken once at the
    // end.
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
        // Seeding from a real point keeps the old bounds, or the origin, from stretching the box.
        minX = maxX = start[0].x;
        minY = maxY = start[0].y;
        minZ = maxZ = start[0].z;
    }
    for (int c = 0; c < curveCount; c++) {
        fold(start[c]);
    }
    const int n = levels[level].segments;
    for (int i = 1; i <= n; i++) {
        // With n = 4 the first step is 16384. The shift is done in 64 bits because i can reach
        // 65535.
        const int32_t t = static_cast<int32_t>((int64_t(i) << 16) / n);
        for (int c = 0; c < curveCount; c++) {
            FixVector point;
            // The last sample is panel B's own vertex, so the truncation in the cubic cannot pull
            // the end off the panel.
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

// Cuts the t range into bins and gives each colliding link one box per bin, large enough for
// whatever EvaluateCurve can return there. It is all or nothing: boxes are built in a local array,
// and an early return leaves linkBoxes null and boxMargin 0.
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
        // Neighbouring bins share their boundary value, so no t falls between two rows.
        const Span t = {double(SolidBoxFirstT + (row << SolidBoxShift)) * toMetres,
                        double(SolidBoxFirstT + ((row + 1) << SolidBoxShift)) * toMetres};
        const Span wx = t * dwx + Span{wax, wax}, wy = t * dwy + Span{way, way};
        const double wxMost = std::max(std::fabs(wx.low), std::fabs(wx.high));
        const double wyMost = std::max(std::fabs(wy.low), std::fabs(wy.high));
        // Longest possible width over the rows so far, in 16.16 units, with 2 added for rounding.
        widest = std::max(widest, std::sqrt(wxMost * wxMost + wyMost * wyMost) * 65536.0 + 2.0);
        Span u[MaxSolidCurves], h[MaxSolidCurves];
        Span uAll = {0.0, 0.0}, hAll = {0.0, 0.0};
        // Only curves used by colliding links get a range; the other entries of u and h stay
        // unset. The reads below are covered because ListContactLinks lists both curves of each
        // link in contactLinks.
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
            // A point between the two curves at the same t is a blend of them, so the union of
            // their two ranges contains the strip as well. The first curve replaces the zero start
            // value, which would otherwise drag the origin into the box.
            for (const int index : {int(link.curveA), int(link.curveB)}) {
                const Span across = u[index] * toMetres;
                const Span cx = t * dx + across * wx, cy = t * dy + across * wy;
                x = index == link.curveA ? cx : Union(x, cx);
                y = index == link.curveA ? cy : Union(y, cy);
            }
            // A cubic beyond 32 bits would wrap in the contact.
            const Span height = Union(h[link.curveA], h[link.curveB]);
            const Span lateral = Union(u[link.curveA], u[link.curveB]);
            // Written as a negated conjunction so that a NaN also gives up. The margin of 2 leaves
            // room for the rounding and the extra unit when the heights are cast to 32 bits below.
            if (!(height.low > INT32_MIN + 2.0 && height.high < INT32_MAX - 2.0 && lateral.low > INT32_MIN &&
                  lateral.high < INT32_MAX)) {
                return;
            }
            // Rows are stored one after another, and i is the position in contactLinks, not the
            // link's number: with 3 contact links, row 2 and i = 1 is entry 7.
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
