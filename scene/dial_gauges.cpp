/*
 * Draws round dials, a steering arc and pedal bars, reporting the shapes to an optional sink as
 * they are made. A dial's Draw works out its marks from Range, Step and Style, then queues
 * numbers, label, marks and needle, while its centre cap goes into a shared waiting list.
 * DrawPendingGaugeCaps paints that list and empties it, so it has to run once the queued needles
 * are on the target. The steering arc and its needles share one glyph draw, opened and closed by
 * DrawRoundGauge. Dial angles are in radians and grow anticlockwise, since y runs down the screen.
 */
#include "scene/dial_gauges.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>

#include "core/colour.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "render/geometry_batch.h"
#include "render/standard_textures.h"
#include "render/state_cache.h"
#include "scene/hud.h"
#include "ui/font.h"
#include "ui/interface_draw.h"
#include "ui/text_batch.h"
#include "ui/text_draw.h"

// Half the opening of the steering arc, pi / 10 or 18 degrees to each side of straight up. A value
// equal to full scale puts the needle on the arc's end.
float RoundGaugeHalfAngle = 0.31415927f;

namespace {

// Null means nobody listens, and ReportInstrument then returns at once.
InstrumentSink GaugeSink = nullptr;

constexpr float GaugePi = 3.14159265f;

// Caps wait until the dashboard's queued marks and needles are drawn.
struct PendingCap {
    float x, y, halfX, halfY;
    uint32_t colour;
};
constexpr int MaxPendingCaps = 16;
// Shared by the dials drawn since the list was last emptied. PendingCapCount is both the fill
// level and the next free slot.
PendingCap PendingCaps[MaxPendingCaps];
int PendingCapCount = 0;

void QueueGaugeCap(float x, float y, float halfX, float halfY, uint32_t colour)
{
    // For a cap the report holds the centre in element 0 and the half sizes in element 1. The
    // zeros fill the four elements that ReportInstrument reads in each case.
    const float px[4] = {x, halfX, 0.0f, 0.0f};
    const float py[4] = {y, halfY, 0.0f, 0.0f};
    ReportInstrument(DrawnCap, nullptr, px, py, colour, 0);
    // A cap past the sixteenth is still reported but not queued, which keeps the write inside the
    // array.
    if (PendingCapCount < MaxPendingCaps) {
        PendingCaps[PendingCapCount++] = PendingCap{x, y, halfX, halfY, colour};
    }
}

// The number of mark k: "%d" of its value, tenths in style 4, tens in style 6.
void GaugeNumberText(int style, int k, int marksPerStep, int32_t step, char *text, size_t size)
{
    // Styles 2 and 3 have several marks to a step, so the whole-number division comes first: mark
    // 15 with five marks per step and a step of 1 gives 3. The other styles have one mark per
    // step.
    const int v = (style == 2 || style == 3) ? k / marksPerStep * step : k * step;
    if (style == 4) {
        // Whole-number tenths, so 15 is written as "1.5" without any float rounding.
        std::snprintf(text, size, "%d.%d", v / 10, v % 10);
    } else if (style == 6) {
        std::snprintf(text, size, "%d", v / 10);
    } else {
        std::snprintf(text, size, "%d", v);
    }
}

// Which marks carry a number, and the number's value, by style.
bool GaugeMarkNumbered(int style, int k, int n)
{
    switch (style) {
    case 1:
    case 4:
        // Long scales are thinned out. Range 200 by 5 gives n = 40 and a number at every fourth
        // mark (0, 20, 40 ...), while range 240 by 5 gives n = 48 and a number at every eighth (0,
        // 40, 80 ...).
        return k % (n >= 45 ? 8 : 4) == 0;
    case 2:
        return k % 2 == 0;
    case 3:
        return k % 5 == 0;
    case 5:
        // Mark 0 goes unnumbered because on a full turn it lies under the last mark. With Range 12
        // and Step 1 the numbers are 3, 6, 9 and 12.
        return k != 0 && k % 3 == 0;
    case 6:
        return k % 10 == 0;
    default:
        return false;
    }
}

bool GaugeMarkMajor(int style, int k, int n)
{
    switch (style) {
    case 1:
    case 2:
    case 4:
        return k % 2 == 0;
    case 3:
        return k % 5 == 0;
    case 5:
        return k % 3 == 0;
    default:
        // The remaining styles have long marks at the two ends alone, even style 6, which numbers
        // every tenth mark.
        return k == 0 || k == n;
    }
}

}  // namespace

// Both arrays must hold four floats whatever the kind, so callers with fewer values pad with
// zeros.
void ReportInstrument(int kind, const char *text, const float *x, const float *y, uint32_t colour, int codePage)
{
    if (GaugeSink == nullptr) {
        return;
    }
    InstrumentPrimitive p{};
    p.kind = kind;
    p.text = text;
    for (int i = 0; i < 4; ++i) {
        p.x[i] = x[i];
        p.y[i] = y[i];
    }
    p.colour = colour;
    p.codePage = codePage;
    GaugeSink(p);
}

void SetInstrumentSink(InstrumentSink sink)
{
    GaugeSink = sink;
}

uint32_t HalveColour(uint32_t colour)
{
    // The shift moves each channel's lowest bit into the top of the channel below, and the mask
    // removes it; alpha is kept whole. 0xffc82020 becomes 0xff641010.
    return (colour & 0xff000000u) | ((colour >> 1) & 0x007f7f7fu);
}

uint32_t ClockTextPacked()
{
    return PackRgb(ClockTextColour.red, ClockTextColour.green, ClockTextColour.blue);
}

uint32_t ClockNeedlePacked()
{
    return PackRgb(ClockNeedleColour.red, ClockNeedleColour.green, ClockNeedleColour.blue);
}

float InstrumentMeasure(const char *text, float width, int codePage)
{
    return MeasureCodedText(text, width, codePage);
}

void InstrumentText(const char *text, float x, float y, float width, float height, uint32_t colour, int codePage)
{
    // Position goes in element 0 and glyph width and height in element 1, so these are not corners
    // as they are for a quad.
    const float px[4] = {x, width, 0.0f, 0.0f};
    const float py[4] = {y, height, 0.0f, 0.0f};
    ReportInstrument(DrawnText, text, px, py, colour, codePage);
    DrawCodedText(text, x, y, width, height, CursorFullBox, colour, colour, CursorFullBox, codePage);
}

void InstrumentQuad(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3, uint32_t colour)
{
    const float px[4] = {x0, x1, x2, x3};
    const float py[4] = {y0, y1, y2, y3};
    ReportInstrument(DrawnQuad, nullptr, px, py, colour, 0);
    QueueRect2D(x0, y0, x1, y1, x2, y2, x3, y3, colour);
}

void InstrumentShade(float x0, float y0, float x1, float y1, uint32_t colour)
{
    const float px[4] = {x0, x1, 0.0f, 0.0f};
    const float py[4] = {y0, y1, 0.0f, 0.0f};
    ReportInstrument(DrawnShade, nullptr, px, py, colour, 0);
    DrawShadeRect(x0, y0, x1, y1, colour);
}

// --- The dial ---------------------------------------------------------------------------------------------

void DialGauge::Init(int32_t range, int32_t step, const char *label, float start, float sweep)
{
    Range = range;
    Step = step;
    Label = label;
    StartAngle = start;
    Sweep = sweep;
    CentreX = 0.0f;
    CentreY = 0.0f;
    RadiusX = 0.1f;
    RadiusY = 0.1f;
    Style = 0;
    NeedleOn = 1;
    Spare[0] = 0;
    Spare[1] = 0;
    RedFrom = 0;
    Value = 0.0f;
}

// Builds a tapering quad from a base near the centre to the tip. Lengths and widths are given
// separately for x and y, so that a dial with unequal radii keeps its needle in proportion.
void DrawGaugeNeedle(const DialGauge &gauge, float angle, float lengthX, float lengthY, float widthX, float widthY,
                     uint32_t colour, int cap)
{
    const float s = std::sin(angle);
    const float c = std::cos(angle);
    const float cx = gauge.CentreX;
    const float cy = gauge.CentreY;
    const float tipX = cx + c * lengthX;
    const float tipY = cy - s * lengthY;
    // With a cap the needle starts 12% of its length out from the centre, hidden under the cap;
    // without one it runs 12% past the centre as a tail.
    const float k = cap ? 0.12f : -0.12f;
    const float baseX = cx + k * c * lengthX;
    const float baseY = cy - k * s * lengthY;
    // Across the needle: (-sin, -cos) in screen units.
    const float baseDx = -s * 0.034f * widthX;
    const float baseDy = -c * 0.034f * widthY;
    const float tipDx = -s * 0.022f * widthX;
    const float tipDy = -c * 0.022f * widthY;
    InstrumentQuad(baseX + baseDx, baseY + baseDy, tipX + tipDx, tipY + tipDy, tipX - tipDx, tipY - tipDy,
                   baseX - baseDx, baseY - baseDy, colour);
}

// The alpha argument must already sit in the top byte, for example 0xff000000, as it is simply
// ORed in. It applies to numbers, label and ordinary marks; red marks and the needle keep the
// alpha of their own colours.
void DialGauge::Draw(float labelScale, float tickScale, int halve, uint32_t alpha, int cap)
{
    uint32_t scale = ClockTextPacked() & 0x00ffffffu;
    if (halve) {
        scale = (scale >> 1) & 0x007f7f7fu;
    }
    scale |= alpha;
    // A step from car data may be 0 and a range below the step gives no
    // marks: nothing to draw then.
    if (Step <= 0) {
        return;
    }
    int n = Range / Step;
    int marksPerStep = 1;
    if (Style == 2) {
        marksPerStep = 2;
    } else if (Style == 3) {
        marksPerStep = 5;
        // RedFrom counts half steps. Style 2 has two marks per step and uses it as it is; style 3
        // has five, so 13 becomes 32 after truncation. The field itself is changed, so it must be
        // set afresh before each Draw in style 3.
        RedFrom = static_cast<int32_t>(static_cast<float>(RedFrom) * 2.5f);
    }
    // A range of 8 by 1 gives 16 intervals in style 2 and 40 in style 3. Loops up to and including
    // n therefore visit one mark more than there are intervals.
    n *= marksPerStep;
    if (n <= 0) {
        return;
    }
    const float angleStep = Sweep / static_cast<float>(n);
    const float rx = 1.36f * RadiusX;
    const float ry = 1.36f * RadiusY;
    const float w = labelScale * RadiusX * 0.11f;
    // The width cancels out, leaving a height that follows RadiusY times 1.333. The test avoids
    // dividing by a zero radius.
    const float h = RadiusX != 0.0f ? w * (RadiusY * 1.333f / RadiusX) : 0.0f;
    // At a tickScale of 1 numbers reach out to 0.85 of the mark radius, long marks start at 0.9
    // and short ones at 0.95, so the numbers stay inside the marks.
    const float numberFactor = 1.0f - tickScale * 0.15f;
    const float majorInner = 1.0f - tickScale * 0.1f;
    const float minorInner = 1.0f - tickScale * 0.05f;

    // Numbers. Neighbours that would run into each other at the text width
    // (three-figure speeds on a long scale) are all drawn narrower, at their
    // full height, by the share that leaves a glyph unit between them.
    const float gap = w / 7.0f;
    float narrow = 1.0f;
    // The second pass measures again because narrower text also moves its middle outwards, which
    // changes the room. It is skipped when the first pass finds that everything fits.
    for (int pass = 0; pass < 2; ++pass) {
        float fit = 1.0f;
        bool havePrevious = false;
        float previousX = 0.0f;
        float previousY = 0.0f;
        float previousWidth = 0.0f;
        for (int k = 0; k <= n; ++k) {
            if (!GaugeMarkNumbered(Style, k, n)) {
                continue;
            }
            char text[24];
            GaugeNumberText(Style, k, marksPerStep, Step, text, sizeof(text));
            const float a = StartAngle + static_cast<float>(k) * angleStep;
            const float measured = InstrumentMeasure(text, w * narrow, 0);
            // The middle is pulled in by half the text's width sideways and 0.3 of its height
            // vertically, so wide numbers keep clear of the marks. The drawing loop below repeats
            // this placing, and the two must be changed together.
            const float middleX = CentreX + (numberFactor * rx - measured * 0.5f) * std::cos(a);
            const float middleY = CentreY - (numberFactor * ry - 0.3f * h) * std::sin(a);
            // Figures fill about two thirds of the text's height.
            if (havePrevious && std::fabs(middleY - previousY) < h * 0.66f) {
                const float room = std::fabs(middleX - previousX) - gap;
                const float needed = (measured + previousWidth) * 0.5f;
                if (needed > room && needed > 0.0f) {
                    // The tightest pair decides for the whole dial. With 0.04 of room for 0.05
                    // needed, the fit is 0.8; negative room counts as 0.
                    fit = std::min(fit, std::max(room, 0.0f) / needed);
                }
            }
            havePrevious = true;
            previousX = middleX;
            previousY = middleY;
            previousWidth = measured;
        }
        // One pass narrows to half at most, so two passes never go below a quarter of the full
        // width.
        narrow *= std::max(fit, 0.5f);
        if (fit >= 1.0f) {
            break;
        }
    }
    for (int k = 0; k <= n; ++k) {
        if (!GaugeMarkNumbered(Style, k, n)) {
            continue;
        }
        char text[24];
        GaugeNumberText(Style, k, marksPerStep, Step, text, sizeof(text));
        const float a = StartAngle + static_cast<float>(k) * angleStep;
        const float measured = InstrumentMeasure(text, w * narrow, 0);
        const float x = CentreX + (numberFactor * rx - measured * 0.5f) * std::cos(a) - measured * 0.5f;
        const float y = CentreY - (numberFactor * ry - 0.3f * h) * std::sin(a) - h * 0.5f;
        InstrumentText(text, x, y, w * narrow, h, scale, 0);
    }
    if (Label != nullptr) {
        const float labelWidth = labelScale * RadiusX * 0.22f;
        const float labelHeight = RadiusX != 0.0f ? labelWidth * (RadiusY * 1.333f / RadiusX) : 0.0f;
        const float measured = InstrumentMeasure(Label, labelWidth, SymbolCodePage);
        InstrumentText(Label, CentreX - measured * 0.5f, CentreY - numberFactor * ry, labelWidth, labelHeight, scale,
                       SymbolCodePage);
    }

    // Marks.
    const bool redZone = (Style == 2 || Style == 3) && RedFrom > 0;
    const uint32_t red = halve ? HalveColour(PackRgb(200, 32, 32)) : PackRgb(200, 32, 32);
    // On a clock face the last mark would fall on mark 0 after a full turn, so it is left out.
    const int lastMark = Style == 5 ? n - 1 : n;
    for (int k = 0; k <= lastMark; ++k) {
        const bool major = GaugeMarkMajor(Style, k, n);
        const float inner = major ? majorInner : minorInner;
        const float half = tickScale * (major ? 0.02f : 0.015f);
        const float a = StartAngle + static_cast<float>(k) * angleStep;
        const float s = std::sin(a);
        const float c = std::cos(a);
        const float outerX = CentreX + c * rx;
        const float outerY = CentreY - s * ry;
        const float innerX = CentreX + c * rx * inner;
        const float innerY = CentreY - s * ry * inner;
        const float dxOut = -s * half * rx;
        const float dyOut = -c * half * ry;
        // Scaling the half width by the inner radius makes the mark's sides run towards the
        // centre, so it narrows inwards like a wedge.
        const float dxIn = dxOut * inner;
        const float dyIn = dyOut * inner;
        const uint32_t colour = redZone && k >= RedFrom ? red : scale;
        InstrumentQuad(innerX + dxIn, innerY + dyIn, outerX + dxOut, outerY + dyOut, outerX - dxOut, outerY - dyOut,
                       innerX - dxIn, innerY - dyIn, colour);
    }

    // Needle, or the clock's hands.
    if (NeedleOn) {
        const uint32_t needle = halve ? HalveColour(ClockNeedlePacked()) : ClockNeedlePacked();
        if (Style == 5) {
            const float minutes = static_cast<float>(LocalMinute);
            const float hours = static_cast<float>(LocalHour);
            const float perUnit = Range != 0 ? Sweep / static_cast<float>(Range) : 0.0f;
            // 0.01667 is a sixtieth, so the hour hand creeps between hours, and 0.2 turns five
            // minutes into one unit. At 3:30 the hands stand at 3.5 and 6 units. With Range 12
            // over a full turn, hour 15 lands on 3.
            const float hourAngle = StartAngle + (minutes * 0.01667f + hours) * perUnit;
            const float minuteAngle = StartAngle + minutes * 0.2f * perUnit;
            DrawGaugeNeedle(*this, hourAngle, 0.6f * rx, 0.6f * ry, 1.6f * rx, 1.6f * ry, needle, cap);
            DrawGaugeNeedle(*this, minuteAngle, rx, ry, 1.6f * rx, 1.6f * ry, needle, cap);
        } else if (Value != -1.0f && Range != 0) {
            const float a = StartAngle + Value / static_cast<float>(Range) * Sweep;
            DrawGaugeNeedle(*this, a, majorInner * rx, majorInner * ry, rx, ry, needle, cap);
        }
    }
    if (cap) {
        // The half size, 0.22 of the needle length, covers the needle's base at 0.12. The cap is
        // queued even when the needle is off.
        QueueGaugeCap(CentreX, CentreY, 0.22f * majorInner * rx, 0.22f * majorInner * ry,
                      halve ? 0xff808080u : 0xffffffffu);
    }
}

// Adds one textured rectangle around a centre, with the whole texture stretched over it. A screen
// batch must already be open.
void AddScreenSprite(float x, float y, float halfX, float halfY, uint32_t colour)
{
    const uint16_t a = AddScreenVertex(x - halfX, y - halfY, 0.0f, 0.0f, colour);
    const uint16_t b = AddScreenVertex(x + halfX, y - halfY, 1.0f, 0.0f, colour);
    const uint16_t c = AddScreenVertex(x + halfX, y + halfY, 1.0f, 1.0f, colour);
    const uint16_t d = AddScreenVertex(x - halfX, y + halfY, 0.0f, 1.0f, colour);
    AddScreenQuad(a, b, c, d);
}

void DrawPendingGaugeCaps()
{
    // With no caps waiting, the blend state and the batch are left untouched.
    if (PendingCapCount == 0) {
        return;
    }
    SetRenderStateCached(RsAlphaBlendEnable, 1);
    BeginScreenBatch(StandardMaterials.needleCentre);
    for (int i = 0; i < PendingCapCount; ++i) {
        const PendingCap &c = PendingCaps[i];
        AddScreenSprite(c.x, c.y, c.halfX, c.halfY, c.colour);
    }
    FlushScreenBatch();
    PendingCapCount = 0;
}

// Drops waiting caps undrawn, so that they do not turn up in the next DrawPendingGaugeCaps.
void DiscardPendingGaugeCaps()
{
    PendingCapCount = 0;
}

// --- The steering indicator ------------------------------------------------------------------------------

void InitRoundGauge()
{
    RoundGaugeHalfAngle = GaugePi * 0.1f;
}

namespace {

float GaugeInterfaceScale()
{
    // Falls back to a scale of 1 while no interface scale function is linked.
    return HudLinks.interfaceScale != nullptr ? HudLinks.interfaceScale() : 1.0f;
}

void RoundGaugeVertexQuad(const float *x, const float *y, uint32_t colour)
{
    const FontGlyph &g = FontGlyphs[GlyphSolidBlock];
    // Samples the solid block glyph along its middle height, away from its upper and lower edges.
    // The glyph draw must already be open, as these vertices join it.
    const float v = (g.v0 + g.v1) * 0.5f;
    ReportInstrument(DrawnBand, nullptr, x, y, colour, 0);
    const uint16_t a = AddScreenVertex(x[0], y[0], g.u0, v, colour);
    const uint16_t b = AddScreenVertex(x[1], y[1], g.u0, v, colour);
    const uint16_t c = AddScreenVertex(x[2], y[2], g.u1, v, colour);
    const uint16_t d = AddScreenVertex(x[3], y[3], g.u1, v, colour);
    AddScreenQuad(a, b, c, d);
}

}  // namespace

void DrawRoundGaugeNeedle(float value, float fullScale, uint32_t colour, float centreY, float inner, float outer)
{
    // Written as a negated comparison so that a NaN full scale is turned away along with zero and
    // negative ones.
    if (!(fullScale > 0.0f) || !std::isfinite(value)) {
        return;
    }
    // The needle is 0.006 pi wide, about 1.1 degrees, centred on its angle. Positive values lean
    // left: half of full scale gives -9 degrees. The value is not clamped to the arc.
    const float t0 = -(RoundGaugeHalfAngle * value / fullScale) - GaugePi * 0.003f;
    const float t1 = t0 + GaugePi * 0.006f;
    const float x[4] = {inner * std::sin(t0), outer * std::sin(t0), outer * std::sin(t1), inner * std::sin(t1)};
    // The 0.0004 offsets make the needle stick out slightly above and below the band.
    const float y[4] = {centreY - inner * std::cos(t0) + 0.0004f, centreY - outer * std::cos(t0) - 0.0004f,
                        centreY - outer * std::cos(t1) - 0.0004f, centreY - inner * std::cos(t1) + 0.0004f};
    RoundGaugeVertexQuad(x, y, colour);
}

void DrawRoundGauge(const RoundGaugeState &gauge, float y)
{
    BeginGlyphDraw(GlyphSolidBlock, 1);
    const uint32_t colour = ClockTextPacked();
    // The circle's centre lies 0.91 below y, so with a radius of 1.1 the top of the arc is at y -
    // 0.19. Horizontally the arc is centred on x = 0.
    const float centreY = y + 1.1f - 0.19f;
    const float outer = 1.1f;
    const float inner = 1.1f - 0.006f * GaugeInterfaceScale();
    constexpr int Segments = 20;
    // Twenty steps of pi / 100 add up to pi / 5, exactly twice RoundGaugeHalfAngle. Changing that
    // angle calls for a matching change here, or the band no longer ends at full scale.
    const float step = GaugePi / 100.0f;
    for (int i = 0; i < Segments; ++i) {
        const float a0 = -RoundGaugeHalfAngle + step * static_cast<float>(i);
        const float a1 = a0 + step;
        const float x[4] = {inner * std::sin(a0), outer * std::sin(a0), outer * std::sin(a1), inner * std::sin(a1)};
        const float yy[4] = {centreY - inner * std::cos(a0), centreY - outer * std::cos(a0),
                             centreY - outer * std::cos(a1), centreY - inner * std::cos(a1)};
        RoundGaugeVertexQuad(x, yy, colour);
    }
    const Colour &black = MessageColours[ColourBlack];
    // The needle for the wheels goes in first and the one for the asked angle second, so the
    // latter lies on top where they meet.
    DrawRoundGaugeNeedle(gauge.wheels, gauge.fullScale, PackRgb(black.red, black.green, black.blue), centreY, inner,
                         outer);
    DrawRoundGaugeNeedle(gauge.asked, gauge.fullScale, ClockNeedlePacked(), centreY, inner, outer);
    EndGlyphDraw(1);
}

// --- Pedal bars ------------------------------------------------------------------------------------------

void DrawPedalBars(float handbrake, float clutch, float brake, float throttle, float xRight, float yBase, float scale)
{
    struct Bar {
        float value;
        int r, g, b;
    };
    // The bars are laid out from xRight leftwards in this order, so the throttle is at the far
    // right and the handbrake at the far left.
    const Bar bars[4] = {
        {throttle, 160, 255, 160},
        {brake, 250, 140, 120},
        {clutch, 160, 160, 255},
        {handbrake, 148, 148, 148},
    };
    for (int i = 0; i < 4; ++i) {
        const float width = 0.02f * scale;
        const float height = 0.15f * scale;
        const float x1 = xRight - width * static_cast<float>(i);
        const float x0 = x1 - width;
        const float value = bars[i].value;
        // The bar grows upwards from yBase by its value, which is expected to be 0 to 1 and is not
        // clamped. At scale 1 a value of 0.5 gives a bar 0.075 high.
        InstrumentShade(x0, yBase - height * value, x1, yBase, PackRgb(bars[i].r, bars[i].g, bars[i].b));
        // A white strip tops the bar at exactly full travel; 0.999 does not show it. At scale 1 it
        // is the top 0.006 of the 0.15 height, queued after the bar so as to lie over it.
        if (value == 1.0f) {
            InstrumentShade(x0, yBase - height, x1, yBase - 0.144f * scale, 0xffffffffu);
        }
    }
    FlushInterfaceBatch();
}
