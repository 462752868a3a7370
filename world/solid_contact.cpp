// The contact test of a solid, which the cars' and bodies' step asks every
// tick: where a probe's segment meets the solid's surface, with its bumps.

#include "world/solid_object.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "core/float_math.h"
#include "vehicle/fix_convert.h"
#include "world/panel_object.h"
#include "world/solid_object_math.h"
#include "world/track_colours.h"
#include "world/world.h"

// Where a probe's end lies on a solid: t along it from a quadratic, with the
// terms the fraction across is worked out from.
struct SolidPlace {
    float dx, dy, dwx, dwy, qx, qy, wax, way;
    int32_t t;
    float tr;
};

namespace {

using solid_math::EvaluateCubic;
using solid_math::Far;
using solid_math::MulShift;

int64_t MulShift64(int64_t a, int64_t b)
{
    return (a * b) >> 16;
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

typedef float SolidLanes __attribute__((vector_size(16)));
typedef int32_t SolidIntLanes __attribute__((vector_size(16)));

// PlaceOnSolid's quadratic and FractionAcross for four probes' ends at once,
// from their qx and qy: each lane's t, tr and s, and one bit a lane for the
// lanes where both steps give a place (as the scalar steps, operation for
// operation: the same bits in every lane).
int PlaceLanes(const SolidObject::Frame &frame, const float qxIn[4], const float qyIn[4], int32_t tOut[4],
               float trOut[4], int32_t sOut[4])
{
    SolidLanes qx, qy;
    __builtin_memcpy(&qx, qxIn, sizeof qx);
    __builtin_memcpy(&qy, qyIn, sizeof qy);
    const float dx = frame.dx, dy = frame.dy, dwx = frame.dwx, dwy = frame.dwy;
    const float wax = frame.wax, way = frame.way, a = frame.a;
    const float dxWay = dx * way, dyWax = dy * wax;
    const SolidLanes b = dxWay + qy * dwx - qx * dwy - dyWax;
    const SolidLanes c = qy * wax - qx * way;
    SolidLanes tf;
    SolidIntLanes ok;
    if (std::fabs(a) >= 0.001f) {
        const float fourA = 4.0f * a;
        const SolidLanes disc = b * b - fourA * c;
        ok = ~(disc < 0.001f);
        const SolidLanes root = _mm_sqrt_ps(disc);
        tf = -(root + b) / (2.0f * a);
    } else {
        ok = ~((b < 0.001f) & (b > -0.001f));
        tf = -c / b;
    }
    const SolidIntLanes t = reinterpret_cast<SolidIntLanes>(_mm_cvtps_epi32(tf * 65536.0f));
    const SolidLanes tr = __builtin_convertvector(t, SolidLanes) * FixToFloat;
    SolidLanes across, along;
    if (std::fabs(way) < std::fabs(wax)) {
        across = tr * dwx + wax;
        along = qx - tr * dx;
    } else {
        across = tr * dwy + way;
        along = qy - tr * dy;
    }
    ok &= ~((across < 0.001f) & (across > -0.001f));
    const SolidLanes sf = along / across;
    const SolidIntLanes sl = reinterpret_cast<SolidIntLanes>(_mm_cvtps_epi32(sf * 65536.0f));
    __builtin_memcpy(tOut, &t, sizeof t);
    __builtin_memcpy(trOut, &tr, sizeof tr);
    __builtin_memcpy(sOut, &sl, sizeof sl);
    return _mm_movemask_ps(reinterpret_cast<__m128>(ok));
}

} // namespace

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

void SolidObject::ContactEach(ContactProbe *const *probes, int count)
{
    // The solid's own conditions of PlaceOnSolid and the contact: when one
    // fails, every call ends with nothing written.
    if (curveCount == 0 || !CurrentWorld || meanLength <= 0 || !frame.usable || contactCurveCount == 0) {
        return;
    }
    constexpr int Chunk = 16;
    while (count > 0) {
        const int n = count < Chunk ? count : Chunk;
        // 1. The end lines, one probe at a time; the probes within them in
        // lanes, padded with the last one's values.
        alignas(16) float qx[Chunk], qy[Chunk];
        ContactProbe *within[Chunk];
        int m = 0;
        for (int i = 0; i < n; i++) {
            const FixVector &p = probes[i]->endPoint;
            const auto cross = [&p](const FixVector &a, int64_t dx, int64_t dy) {
                return ((int64_t(p.y) - a.y) * dx >> 16) - ((int64_t(p.x) - a.x) * dy >> 16);
            };
            if (cross(cornerB, directionB.x, directionB.y) >= 656 ||
                cross(cornerA, -int64_t(directionA.x), -int64_t(directionA.y)) >= 656) {
                continue;
            }
            qx[m] = static_cast<float>(int64_t(p.x) - cornerA.x) * FixToFloat;
            qy[m] = static_cast<float>(int64_t(p.y) - cornerA.y) * FixToFloat;
            within[m++] = probes[i];
        }
        for (int i = m; i < ((m + 3) & ~3); i++) {
            qx[i] = qx[m - 1];
            qy[i] = qy[m - 1];
        }
        // 2. and 4. t and the fraction across, four probes at once.
        alignas(16) int32_t t[Chunk], s[Chunk];
        alignas(16) float tr[Chunk];
        int placed = 0;
        for (int i = 0; i < m; i += 4) {
            placed |= PlaceLanes(frame, &qx[i], &qy[i], &t[i], &tr[i], &s[i]) << i;
        }
        // The boxes, then the whole test for the probes they do not pass over.
        for (int i = 0; i < m; i++) {
            if (!(placed >> i & 1)) {
                continue;
            }
            ContactProbe &probe = *within[i];
            const FixVector p = probe.endPoint;
            const FixVector r = probe.segment;
            const SolidPlace at = {frame.dx, frame.dy, frame.dwx, frame.dwy, qx[i], qy[i], frame.wax, frame.way,
                                   t[i], tr[i]};
            if (BoxesPassOverAt(*this, at, s[i], r, p.z)) {
                continue;
            }
            ContactAt<true, false>(p, r, probe, nullptr, nullptr, nullptr, at, s[i]);
        }
        probes += n;
        count -= n;
    }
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
    return ContactAt<Bounded, Counted>(p, r, probe, bumpKind, bumpWeight, bumpHeight, at, s);
}

template <bool Bounded, bool Counted>
int SolidObject::ContactAt(const FixVector &p, const FixVector &r, ContactProbe &probe, uint32_t *bumpKind,
                           int32_t *bumpWeight, int32_t *bumpHeight, const SolidPlace &at, int32_t s)
{
    const int32_t t = at.t;
    const int32_t t2 = MulShift(t, t);
    const int32_t t3 = MulShift(t2, t);
    const int withBumps = bumpKind && bumpWeight && bumpHeight;
    const int32_t bumpSubtracted = withBumps ? *bumpHeight : 0;
    const int64_t z = int64_t(p.z) - bumpSubtracted;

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
