/*
 * Draws two head-up panels with one block per wheel: temperatures, loads and dirt in one, travel,
 * toe and arm state in the other. Stored heats are divided by heat capacities to give kelvin,
 * which TemperatureColour turns into a colour around the tyre type's optimum and ShownCelsius into
 * a number. The overloads taking only a car find the placement and call the per-wheel ones. Solid
 * shapes go through DrawScreenQuad between BeginPanelGeometry and EndPanelGeometry, with the text
 * after them. The second panel also changes the wheel, since showing a state flag of 2 lowers it
 * to 1.
 */
#include "scene/tyre_readouts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/colour.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "platform/graphics_device.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/session_frame.h"
#include "render/geometry_batch.h"
#include "render/state_cache.h"
#include "scene/hud.h"
#include "ui/font.h"
#include "ui/interface_colours.h"
#include "ui/interface_draw.h"
#include "ui/text_draw.h"
#include "vehicle/car_object.h"
#include "vehicle/car_wheel.h"
#include "vehicle/rim_data.h"

// Indexed by tyre type; TyreReferenceKelvin clamps the index and converts to kelvin.
const float TyreOptimumCelsius[TyreOptimumCount] = {70.0f, 85.0f, 100.0f, 115.0f, 60.0f, 50.0f, 50.0f, 40.0f};

namespace {

// Heat capacities: rubber 2000 J/(kg K) at 910 kg/m^3, air 1005 J/(kg K),
// the rim aluminium of 2700 kg/m^3 (1000 J/(kg K)); the tyre's surface layer
// is 0.001 of the tyre radius deep, its sidewalls 0.015.
constexpr float TyreRubberCapacity = 2000.0f * 910.0f;
constexpr float TyreSkinDepth = 0.001f;
constexpr float TyreSidewallDepth = 0.015f;
// A share of the tyre radius: a tread this thick counts as 1 when the depth of the tread band is
// worked out.
constexpr float TyreNewTread = 0.03f;
// The temperature read-out's three zone bars, and the room kept between the
// numbers over them.
constexpr float ZoneBarWidth = 0.031992f;
constexpr float ZoneNumberGap = 0.004f;

// The parts are shifted in unmasked, so each must lie in 0 to 255 or it spills into its neighbour.
// Computed values pass through ReadoutChannel first.
uint32_t ReadoutRgb(int r, int g, int b)
{
    return 0xff000000u | (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) |
           static_cast<uint32_t>(b);
}

uint8_t ReadoutChannel(float value)
{
    // Written as a negation so that NaN also gives 0; converting a NaN or an out-of-range float to
    // a byte would be undefined.
    if (!(value > 0.0f)) {
        return 0;
    }
    if (value >= 255.0f) {
        return 255;
    }
    return static_cast<uint8_t>(value);
}

const RimData &AxleOf(const CarObject &car, const CarWheel &wheel)
{
    // An axle index of 2 or more falls back to the first axle instead of reading past the two.
    return car.axles[wheel.axleIndex < 2 ? wheel.axleIndex : 0];
}

int ReadoutRemote(const CarObject &car)
{
    return car.isRemote != 0;
}

float ReadoutFiniteRatio(float energy, float capacity)
{
    // A plain division: a capacity of zero gives infinity or NaN. TemperatureColour shows these as
    // red or black, and ShownCelsius bounds them to 999 or -99.
    return energy / capacity;
}

}  // namespace

uint32_t TemperatureColour(float temperature, float reference)
{
    const float d = temperature - reference;
    if (!(d >= -50.0f)) {
        return 0xff000000u;
    }
    if (d < -25.0f) {
        return ReadoutRgb(0, 0, ReadoutChannel(255.0f * (d + 50.0f) * 0.04f));
    }
    if (d < 0.0f) {
        const float s = (d + 25.0f) * 0.04f;
        return ReadoutRgb(0, ReadoutChannel(255.0f * s), ReadoutChannel(255.0f * (1.0f - s)));
    }
    if (d < 25.0f) {
        const float s = d * 0.04f;
        return ReadoutRgb(ReadoutChannel(255.0f * s), ReadoutChannel(255.0f * (1.0f - s)), 0);
    }
    return 0xffff0000u;
}

float AirTemperature(const CarWheel &wheel)
{
    return ReadoutFiniteRatio(wheel.airHeat, wheel.airMass * 1005.0f);
}

float RimTemperature(const CarWheel &wheel, const RimData &axle)
{
    // Volume times density gives the rim's mass, and 1000 is the heat capacity per kilogram.
    return ReadoutFiniteRatio(wheel.rimHeat, axle.rimVolume * 1000.0f * 2700.0f);
}

float ZoneTemperature(const CarWheel &wheel, const RimData &axle, int segment, int zone)
{
    // The mask wraps the segment into 0 to 15 and the clamp holds the zone in 0 to 2, so neither
    // can index outside the tread.
    const TreadSection &section = wheel.tread[segment & 15].sections[std::clamp(zone, 0, 2)];
    // The capacity follows the remaining thickness, so the same heat reads hotter in a worn tread.
    return ReadoutFiniteRatio(section.bulkHeat, axle.treadSectionArea * section.thickness * TyreRubberCapacity);
}

float ZoneSurfaceTemperature(const CarWheel &wheel, const RimData &axle, int segment, int zone)
{
    const TreadSection &section = wheel.tread[segment & 15].sections[std::clamp(zone, 0, 2)];
    // The skin's depth is a fixed share of the radius, so unlike the bulk temperature this one
    // does not depend on wear.
    return ReadoutFiniteRatio(section.skinHeat,
                              axle.outerRadius * TyreSkinDepth * axle.treadSectionArea * TyreRubberCapacity);
}

float SidewallTemperature(const CarWheel &wheel, const RimData &axle, int segment, int side)
{
    return ReadoutFiniteRatio(wheel.tread[segment & 15].sidewallHeat[side != 0 ? 1 : 0],
                              axle.outerRadius * TyreSidewallDepth * TyreRubberCapacity * axle.sidewallArea);
}

float ShownCelsius(float kelvin)
{
    const float c = kelvin - KelvinOffset;
    // NaN fails this test and is shown as -99. With both bounds applied the number has at most
    // three characters.
    if (!(c >= -99.0f)) {
        return c > 999.0f ? 999.0f : -99.0f;
    }
    return c > 999.0f ? 999.0f : c;
}

// Picks which of the 16 tread segments the read-outs show, from the wheel's rotation in radians. A
// remote car's wheels always show segment 0.
int ShownTreadSegment(const CarWheel &wheel, int remote)
{
    if (remote) {
        return 0;
    }
    const float turns = wheel.rotation / 6.2831853f * 16.0f;
    // Checked before rounding, because lround has no defined result for infinity or NaN.
    if (!std::isfinite(turns)) {
        return 0;
    }
    // The offset of 8 picks the segment half a turn away. A rotation of 0 gives -8, wrapped to 8,
    // and half a turn gives 0. The added 16 is needed because % keeps a negative sign.
    const long n = std::lround(turns) - 8;
    return static_cast<int>(((n % 16) + 16) % 16);
}

float TyreReferenceKelvin(int tyreType)
{
    return TyreOptimumCelsius[std::clamp(tyreType, 0, TyreOptimumCount - 1)] + KelvinOffset;
}

int WheelInterventionByte(const CarObject &car, int wheel)
{
    if (car.wheels == nullptr || wheel < 0 || wheel >= car.wheelCount || car.wheels[wheel].driven == 0) {
        return 0;
    }
    // The share of traction taken away, scaled to a byte: a factor of 0.75 gives a cut of 0.25 and
    // so 63. A factor of 1 or more, or NaN, gives 0. The factor belongs to the car, so its driven
    // wheels show the same value.
    const float cut = 1.0f - car.tractionFactor;
    if (!(cut > 0.0f)) {
        return 0;
    }
    return cut >= 1.0f ? 255 : static_cast<int>(cut * 255.0f);
}

int WheelAntiLockCounter(const CarObject &car, int wheel)
{
    // Bounded by the size of the car's own array, so unlike WheelInterventionByte it does not need
    // the wheels pointer.
    return wheel >= 0 && wheel < MaxCarWheels ? car.absRelease[wheel] : 0;
}

// --- Screen geometry ---

void BeginPanelGeometry()
{
    // Quads and lines must be added between this and EndPanelGeometry, since they take their
    // texture coordinates from the solid block glyph.
    BeginGlyphDraw(GlyphSolidBlock, 1);
}

void EndPanelGeometry()
{
    EndGlyphDraw(1);
}

// The corners must follow one another around the quad, in either direction; given crosswise they
// would fold it.
void DrawScreenQuad(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3,
                    uint32_t colour)
{
    const FontGlyph &block = FontGlyphs[GlyphSolidBlock];
    // All four corners sample the glyph's centre, so the quad takes one even colour and never
    // reaches the glyph's edges.
    const float u = (block.u0 + block.u1) * 0.5f;
    const float v = (block.v0 + block.v1) * 0.5f;
    const uint16_t a = AddScreenVertex(x0, y0, u, v, colour);
    const uint16_t b = AddScreenVertex(x1, y1, u, v, colour);
    const uint16_t c = AddScreenVertex(x2, y2, u, v, colour);
    const uint16_t d = AddScreenVertex(x3, y3, u, v, colour);
    // Wound clockwise on the screen (y down), the way the screen batch's
    // faces show, whatever order the corners came in.
    const float cross = (x1 - x0) * (y2 - y0) - (y1 - y0) * (x2 - x0);
    if (cross >= 0.0f) {
        AddScreenQuad(a, b, c, d);
    } else {
        AddScreenQuad(a, d, c, b);
    }
}

void DrawScreenLine(float halfWidth, float aspect, float x1, float y1, float x2, float y2, uint32_t colour)
{
    const float dx = x2 - x1;
    const float dy = y2 - y1;
    const float length = std::sqrt(dx * dx + dy * dy);
    // Two equal points have no direction to set the width against, so nothing is drawn; NaN ends
    // here too.
    if (!(length > 0.0f)) {
        return;
    }
    const float px = -dy / length * halfWidth;
    // The width is given in horizontal units. The aspect widens the vertical part, so lines of any
    // slope look equally thick.
    const float py = dx / length * halfWidth * aspect;
    DrawScreenQuad(x1 + px, y1 + py, x2 + px, y2 + py, x2 - px, y2 - py, x1 - px, y1 - py, colour);
}

namespace {

void ReadoutRect(float x0, float y0, float x1, float y1, uint32_t colour)
{
    DrawScreenQuad(x0, y0, x1, y0, x1, y1, x0, y1, colour);
}

}  // namespace

void TyreProfileLines(const RimData &axle, ProfilePoint lines[11][2])
{
    const float rr = axle.rimRadius > 0.0f ? axle.rimRadius : 0.2f;
    float outer = axle.outerRadius;
    // Falls back first to the height given by width and aspect, then to a fixed 0.1, so the
    // sidewall height below is above zero.
    if (!(outer > rr)) {
        outer = rr + axle.tyreWidth * axle.aspect;
    }
    if (!(outer > rr)) {
        outer = rr + 0.1f;
    }
    const float w2 = axle.tyreWidth > 0.0f ? axle.tyreWidth * 0.5f : 0.1f;
    // Neither tread nor rim may be wider than the tyre itself, or the sidewalls would lean the
    // wrong way.
    const float t2 = axle.treadWidth > 0.0f ? std::min(axle.treadWidth * 0.5f, w2) : w2 * 0.8f;
    const float rw = axle.rimWidth > 0.0f ? std::min(axle.rimWidth * 0.5f, w2) : w2 * 0.9f;
    const float h = outer - rr;
    const ProfilePoint a[4] = {{-rw, rr}, {-w2, rr + 0.3f * h}, {-w2, rr + 0.7f * h}, {-t2, outer}};
    for (int i = 0; i < 3; ++i) {
        lines[i][0] = a[i];
        lines[i][1] = a[i + 1];
        lines[8 - i][0] = {-a[i + 1].offset, a[i + 1].radius};
        lines[8 - i][1] = {-a[i].offset, a[i].radius};
    }
    const float third = t2 / 3.0f;
    lines[3][0] = {third, outer};
    lines[3][1] = {t2, outer};
    lines[4][0] = {-third, outer};
    lines[4][1] = {third, outer};
    lines[5][0] = {-t2, outer};
    lines[5][1] = {-third, outer};
    lines[9][0] = {-rw, rr};
    lines[9][1] = {-rw, rr * 0.75f};
    lines[10][0] = {rw, rr};
    lines[10][1] = {rw, rr * 0.75f};
}

// x and y are where the axle's centre falls on the screen. A negative yScale puts larger radii
// higher up, and the wheel's side mirrors the offsets so that positive ones point away from the
// car.
void DrawTyreTemperatureBlock(const RimData &axle, const CarWheel &wheel, float lineWidth, float xScale,
                              float yScale, float x, float y, int remote, uint32_t tint)
{
    const float side = wheel.side < 0.0f ? -1.0f : 1.0f;
    const float reference = TyreReferenceKelvin(axle.tyreType);
    uint32_t air = TemperatureColour(AirTemperature(wheel), reference);
    uint32_t rim = TemperatureColour(RimTemperature(wheel, axle), reference);
    if (wheel.flat != 0) {
        air = 0xff000000u;
    }
    // Applied after the flat tyre's black, so a tint hides that as well as the temperatures.
    if (tint != 0) {
        air = tint;
        rim = tint;
    }
    ProfilePoint lines[11][2];
    TyreProfileLines(axle, lines);
    auto sx = [&](const ProfilePoint &p) { return x + side * p.offset * xScale; };
    auto sy = [&](const ProfilePoint &p) { return y + p.radius * yScale; };
    // The inner area down to the rim in the air colour.
    const float rr = lines[0][0].radius;
    // Each outline line is filled straight down to the rim radius. Mirrored sides need no special
    // care, as DrawScreenQuad settles the winding.
    for (int i : {0, 1, 2, 5, 4, 3, 6, 7, 8}) {
        const ProfilePoint &p = lines[i][0];
        const ProfilePoint &q = lines[i][1];
        DrawScreenQuad(sx(p), sy(p), sx(q), sy(q), sx(q), y + rr * yScale, sx(p), y + rr * yScale, air);
    }
    const int segment = ShownTreadSegment(wheel, remote);
    const float r = axle.outerRadius > 0.0f ? axle.outerRadius : 0.3f;
    // The two shoulder lines and the rim's edges come first and get no round ends. The others are
    // drawn over them with a circle at each end, and the middle tread zone comes last.
    static const int Order[11] = {2, 6, 9, 10, 0, 1, 3, 5, 7, 8, 4};
    for (int k = 0; k < 11; ++k) {
        const int i = Order[k];
        uint32_t colour = rim;
        float drop = 0.0f;
        if (i <= 2 || (i >= 6 && i <= 8)) {
            colour = TemperatureColour(SidewallTemperature(wheel, axle, segment, i <= 2 ? 0 : 1), reference);
        } else if (i >= 3 && i <= 5) {
            // Zones: 3 outer (section 2), 4 middle (1), 5 inner (0).
            const int zone = 5 - i;
            colour = TemperatureColour(ZoneTemperature(wheel, axle, segment, zone), reference);
            // With a radius of 0.33 a new tread is 0.0099 thick; at 0.00495 the ratio is 0.5 and
            // the band is 0.006 deep. The clamp stops it at 0.018.
            const float thickness = wheel.tread[segment].sections[zone].thickness / (r * TyreNewTread);
            drop = std::isfinite(thickness) ? std::clamp(thickness, 0.0f, 1.5f) * 0.012f : 0.0f;
        }
        if (tint != 0) {
            colour = tint;
        }
        const ProfilePoint &p = lines[i][0];
        const ProfilePoint &q = lines[i][1];
        // A tread zone with rubber left is a band reaching inwards from the surface. One without
        // any falls back to a plain line, like the sidewalls and the rim.
        if (drop > 0.0f) {
            ReadoutRect(std::min(sx(p), sx(q)), sy(p) - lineWidth, std::max(sx(p), sx(q)), sy(p) + drop, colour);
        } else {
            DrawScreenLine(lineWidth, WidthOverHeight, sx(p), sy(p), sx(q), sy(q), colour);
        }
        if (k >= 4) {
            DrawCircle2D(6, sx(p), sy(p), lineWidth, colour, 1);
            DrawCircle2D(6, sx(q), sy(q), lineWidth, colour, 1);
        }
    }
}

uint32_t WheelBlockColour()
{
    // Keeps the packed colour's lower three bytes and replaces its alpha with 0x80, about half.
    return 0x80000000u | (PackOpaqueColour(MessageColours[ColourDarkGrey]) & 0xffffffu);
}

// Blocks lie to the left or right by the sign of the wheel's side, 0.12 in from the edge. With y
// 0.65 the first axle's blocks are centred at 0.57 and those of axle 1 at 0.39.
void WheelBlockCentre(const CarWheel &wheel, float y, int centred, int narrow, float *cx, float *cy)
{
    const float side = wheel.side < 0.0f ? -1.0f : 1.0f;
    *cx = centred ? side * 0.48f : side * ((narrow ? 0.92f : 1.0f) - 0.12f);
    *cy = y - 0.08f - (wheel.axleIndex == 1 ? 0.18f : 0.0f);
}

namespace {

void DrawWheelBlockFace(float cx, float cy)
{
    // The face is 0.16 high while the axles' blocks are 0.18 apart, which leaves 0.02 free between
    // them.
    DrawButtonFaceBlended(&MessageColours[ColourDarkGrey], 0, cx - 0.12f, cy - 0.08f, cx + 0.12f, cy + 0.08f, 1, 0);
}

// A number centred over its bar: a number wider than the bar is drawn
// narrower (at its full height), so that neighbouring numbers never touch.
void ReadoutCentredText(const char *text, float x, float y, float size, float room, uint32_t colour)
{
    float width = MeasureCodedText(text, size, 0);
    float narrowed = size;
    if (width > room) {
        narrowed = size * room / width;
        width = room;
    }
    // The height comes from the full size, not the narrowed one, so all three numbers stay equally
    // tall.
    DrawTextShadowed(text, x - width * 0.5f, y, narrowed, size * 2.0f, colour, 0);
}

}  // namespace

void DrawFittedText(float x, const char *text, int side, float y, int codePage)
{
    float size = 0.03f;
    const float width = MeasureCodedText(text, size, codePage);
    float shown = width;
    // Text wider than 0.05 shrinks in both directions: a width of 0.06 takes the size from 0.03 to
    // 0.025. ReadoutCentredText narrows only the width.
    if (width > 0.05f) {
        size *= 0.05f / width;
        shown = 0.05f;
    }
    // Side 1 starts the text 0.005 to the right of x; otherwise it ends 0.005 to the left of it,
    // which is why the shrunken width is needed.
    const float left = side == 1 ? x + 0.005f : x - 0.005f - shown;
    DrawTextOneColour(text, left, y, size, size * 2.0f, ReadoutRgb(224, 224, 224), -1, codePage);
}

void DrawWheelInfoValues(float y, const CarObject &car, int index, int centred, int narrow)
{
    if (car.wheels == nullptr || index < 0 || index >= car.wheelCount) {
        return;
    }
    const CarWheel &wheel = car.wheels[index];
    const RimData &axle = AxleOf(car, wheel);
    const int remote = ReadoutRemote(car);
    float x;
    float cy;
    WheelBlockCentre(wheel, y, centred, narrow, &x, &cy);
    DrawWheelBlockFace(x, cy);
    const int intervention = WheelInterventionByte(car, index);
    const int antiLock = WheelAntiLockCounter(car, index);
    uint32_t tint = 0;
    // Anti-lock comes before traction intervention: with both active the tyre turns orange, though
    // the intervention bar is still drawn.
    if (antiLock != 0) {
        tint = ReadoutRgb(224, 112, 0);
    } else if (intervention != 0) {
        tint = ReadoutRgb(224, 224, 0);
    }
    BeginPanelGeometry();
    // The axle's centre is put on the block's lower edge and the vertical scale is negative, so
    // only the upper half of the tyre's section is drawn, tread at the top.
    DrawTyreTemperatureBlock(axle, wheel, 0.003f, 0.4f, -0.4f * WidthOverHeight, x, cy + 0.08f, remote, tint);
    const float side = wheel.side < 0.0f ? -1.0f : 1.0f;
    if (intervention != 0) {
        // The bar stands on the block's inner side, between 0.09 and 0.108 from its centre for
        // left and right wheels alike.
        const float bx = side < 0.0f ? x + 0.09f : x - 0.108f;
        ReadoutRect(bx, cy + 0.072f - static_cast<float>(intervention) * 0.00144f, bx + 0.018f, cy + 0.072f,
                    ReadoutRgb(224, 0, 0));
    }
    const int segment = ShownTreadSegment(wheel, remote);
    if (!remote) {
        for (int z = 0; z < 3; ++z) {
            const float area = axle.treadSectionArea > 0.0f ? axle.treadSectionArea : 1.0f;
            // A load per area of 250000 makes a bar 0.03 high, and the limit of 0.04 is reached
            // near 333000. A missing area counts as 1, which avoids dividing by zero.
            float h = wheel.sectionLoad[z] * 0.12f / (area * 1.0e6f);
            h = std::isfinite(h) ? std::clamp(h, 0.0f, 0.04f) : 0.0f;
            const float bx = x - 0.048f + static_cast<float>(z) * ZoneBarWidth;
            ReadoutRect(bx, cy - 0.04f - h, bx + ZoneBarWidth, cy - 0.04f, ReadoutRgb(128, 128, 128));
        }
        const float dirt = wheel.tread[segment].dirt;
        if (dirt != 0.0f && std::isfinite(dirt)) {
            const float bx = x + 0.048f;
            // The bar grows upwards from the block's lower edge; a dirt value of 0.16 makes it
            // 0.024 high.
            ReadoutRect(bx, cy + 0.08f - dirt * 0.024f / 0.16f, bx + 0.01f, cy + 0.08f, ReadoutRgb(160, 96, 32));
        }
    }
    EndPanelGeometry();
    if (!remote) {
        // Holding Ctrl and Shift together switches the numbers from the tread's bulk to its
        // surface; the tyre's colours stay on the bulk.
        const int surface = CtrlHeld != 0 && ShiftHeld != 0;
        for (int z = 0; z < 3; ++z) {
            // Bars from the car's inner side out: zone 0 is the inner edge.
            const int zone = side < 0.0f ? 2 - z : z;
            const float kelvin = surface ? ZoneSurfaceTemperature(wheel, axle, segment, zone)
                                         : ZoneTemperature(wheel, axle, segment, zone);
            char text[16];
            std::snprintf(text, sizeof(text), "%.0f", ShownCelsius(kelvin));
            ReadoutCentredText(text, x - 0.048f + (static_cast<float>(z) + 0.5f) * ZoneBarWidth, cy - 0.04f, 0.03f,
                               ZoneBarWidth - ZoneNumberGap, 0xffffffffu);
        }
    }
}

namespace {

uint32_t ValueColour(uint8_t flag)
{
    return flag == 3 ? ReadoutRgb(255, 0, 0) : ReadoutRgb(255, 128, 0);
}

// The state colour; a flag of 2 shows yellow for this frame and becomes 1.
uint32_t StateColour(uint8_t &flag)
{
    // Drawing the panel is what uses up the flag, so the yellow lasts one drawing. That is why
    // this takes a reference and DrawWheelInfoBlocks a car it can change.
    if (flag == 2) {
        flag = 1;
        return ReadoutRgb(255, 255, 0);
    }
    return ReadoutRgb(128, 128, 128);
}

// A horizontal bar from x0 to x1 split at `split`: the part between `inner`
// and the split in the value colour, the rest in the state colour.
void SplitBar(float x0, float x1, float y0, float y1, float inner, float split, uint32_t value, uint32_t state)
{
    // The whole bar is laid down in the state colour and the value part painted over it. Clamping
    // keeps that part inside the bar, and it may run either way from `inner`; an empty part draws
    // nothing.
    ReadoutRect(x0, y0, x1, y1, state);
    const float a = std::clamp(std::min(inner, split), x0, x1);
    const float b = std::clamp(std::max(inner, split), x0, x1);
    if (b > a) {
        ReadoutRect(a, y0, b, y1, value);
    }
}

}  // namespace

void DrawWheelInfoBlocks(float y, CarObject &car, int index, int centred, int narrow)
{
    if (car.wheels == nullptr || index < 0 || index >= car.wheelCount) {
        return;
    }
    CarWheel &wheel = car.wheels[index];
    const RimData &axle = AxleOf(car, wheel);
    float x;
    float cy;
    WheelBlockCentre(wheel, y, centred, narrow, &x, &cy);
    DrawWheelBlockFace(x, cy);
    const float side = wheel.side < 0.0f ? -1.0f : 1.0f;
    BeginPanelGeometry();
    // Travel.
    const float tx = x - side * 0.1f - 0.008f;
    // Without a maximum travel the share stays 0, and a non-finite result is also shown as 0.
    float share = wheel.maxTravel > 0.0f ? wheel.compression / wheel.maxTravel : 0.0f;
    share = std::isfinite(share) ? std::clamp(share, 0.0f, 1.0f) : 0.0f;
    // The value fills from the bottom up: a share of 0.25 puts the split at cy + 0.03, a quarter
    // of the 0.12 bar above its lower end.
    const float split = cy + 0.06f - share * 0.12f;
    const uint32_t travelValue = ValueColour(wheel.springState);
    const uint32_t travelState = StateColour(wheel.springState);
    ReadoutRect(tx, cy - 0.06f, tx + 0.016f, split, travelState);
    ReadoutRect(tx, split, tx + 0.016f, cy + 0.06f, travelValue);
    // Toe.
    const uint32_t toeValue = ValueColour(wheel.toeState);
    // With a toe state of 0 the split stays in the middle, so the bar shows no value even if the
    // toe is not zero.
    const int toeShown = wheel.toeState != 0;
    const uint32_t toeState = StateColour(wheel.toeState);
    // Full deflection is an eighth of pi, 22.5 degrees. A positive toe moves the split towards the
    // car's inner side: a share of 0.5 on a right wheel puts it at x - 0.03.
    float toeShare = wheel.toe / (3.14159265f / 8.0f);
    toeShare = std::isfinite(toeShare) ? std::clamp(toeShare, -1.0f, 1.0f) : 0.0f;
    SplitBar(x - 0.06f, x + 0.06f, cy + 0.04f, cy + 0.06f, x, toeShown ? x - side * 0.06f * toeShare : x, toeValue,
             toeState);
    // Links.
    if (wheel.suspensionType == 3 || wheel.suspensionType == 4) {
        // The bar is full once the damage reaches about a third of the arm's length: 0.075 on an
        // arm of 0.45 fills about half. It fills from the block's inner end outwards on either
        // side.
        const float lower = axle.firstArmLength > 0.0f ? wheel.lowerArmDamage / (axle.firstArmLength * 0.333f) : 0.0f;
        const float ls = std::isfinite(lower) ? std::clamp(lower, 0.0f, 1.0f) : 0.0f;
        const uint32_t lv = ValueColour(wheel.lowerArmState);
        const uint32_t lsColour = StateColour(wheel.lowerArmState);
        SplitBar(x - 0.06f, x + 0.06f, cy, cy + 0.02f, x - side * 0.06f, x - side * 0.06f + side * ls * 0.12f, lv,
                 lsColour);
        // Type 3 has only the lower bar; type 4 adds this second one above it, filled by the same
        // rule from the second arm's length.
        if (wheel.suspensionType == 4) {
            const float upper =
                axle.secondArmLength > 0.0f ? wheel.upperArmDamage / (axle.secondArmLength * 0.333f) : 0.0f;
            const float us = std::isfinite(upper) ? std::clamp(upper, 0.0f, 1.0f) : 0.0f;
            const uint32_t uv = ValueColour(wheel.upperArmState);
            const uint32_t usColour = StateColour(wheel.upperArmState);
            SplitBar(x - 0.06f, x + 0.06f, cy - 0.04f, cy - 0.02f, x - side * 0.06f,
                     x - side * 0.06f + side * us * 0.12f, uv, usColour);
        }
    }
    EndPanelGeometry();
    // The labels stand in the free room of the block: the travel bar's on its
    // side towards the block's middle, the other bars' beyond their outer
    // ends, so that no label lies over a bar.
    const int labelSide = side < 0.0f ? -1 : 1;
    // The outer end of the toe and arm bars, where their labels start.
    const float barEnd = x + side * 0.06f;
    DrawFittedText(side < 0.0f ? tx : tx + 0.016f, "S", labelSide, cy - 0.015f, 0);
    DrawFittedText(barEnd, "TOE", labelSide, cy + 0.035f, 0);
    // Must match the conditions for the bars above, or a label would stand without its bar.
    if (wheel.suspensionType == 3 || wheel.suspensionType == 4) {
        DrawFittedText(barEnd, "LWR", labelSide, cy - 0.005f, 0);
        if (wheel.suspensionType == 4) {
            DrawFittedText(barEnd, "UPR", labelSide, cy - 0.045f, 0);
        }
    }
}

// The head-up display's information panels 1 and 2: every wheel's block.
namespace {

void ReadoutPlacement(float *bottom, int *narrow)
{
    GameSession *session = GameSessionPtr;
    // A free or fixed view keeps the blocks at the full width even when the narrow flag is set.
    // Without a session the flag alone decides.
    const int freeOrFixed = session != nullptr && IsFreeOrFixedView(*session);
    *narrow = (ScreenFlags & 0x80) != 0 && !freeOrFixed;
    *bottom = HudBandsOn ? 0.75f : 1.0f;
}

}  // namespace

void DrawWheelInfoValues(CarObject *car)
{
    float bottom;
    int narrow;
    ReadoutPlacement(&bottom, &narrow);
    // The null test stands in the loop's condition, so a missing car draws nothing. Every wheel
    // shares the same placement, and WheelBlockCentre then separates them by side and axle.
    for (int i = 0; car != nullptr && i < car->wheelCount; ++i) {
        DrawWheelInfoValues(bottom - 0.1f, *car, i, 0, narrow);
    }
}

void DrawWheelInfoBlocks(CarObject *car)
{
    float bottom;
    int narrow;
    ReadoutPlacement(&bottom, &narrow);
    // As this passes the car on by reference to change, one pass clears the fresh state flags of
    // every wheel it shows.
    for (int i = 0; car != nullptr && i < car->wheelCount; ++i) {
        DrawWheelInfoBlocks(bottom - 0.1f, *car, i, 0, narrow);
    }
}
