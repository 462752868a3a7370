/*
 * Paints the viewed car's instruments into the texture of the clock material, with one of four
 * type routines chosen by the car's dash type. ReadInstrumentCar first copies the car's state into
 * a flat InstrumentCar, and the drawing reads the car through that copy. DrawDashboard prepares
 * what the routines take from globals (clock colours, speed factor, gear glyph), opens the render
 * target, and puts the colours and the screen transform back at the end. Each type routine runs
 * between BeginDashRoutine and EndDashRoutine; texts, gauge caps and lamps are queued meanwhile
 * and drawn at the end in a fixed order, above the panels drawn at once.
 */
#include "scene/dashboards.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/card_config.h"
#include "core/colour.h"
#include "core/main_window.h"
#include "core/player_file.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/translation_table.h"
#include "race/session_frame.h"
#include "render/geometry_batch.h"
#include "render/material.h"
#include "render/render_device.h"
#include "render/standard_textures.h"
#include "render/state_cache.h"
#include "scene/hud.h"
#include "scene/race_panels.h"
#include "ui/font.h"
#include "ui/interface_draw.h"
#include "ui/text_batch.h"
#include "ui/text_draw.h"
#include "vehicle/car_object.h"
#include "vehicle/car_setup.h"

// The gauges live on between frames. The dial dash writes layout and value into them just before
// drawing, and the rev bar dash uses the speed and boost gauges merely to hand a place and a value
// to the readout functions.
DialGauge SpeedGauge;
DialGauge RevGauge;
DialGauge BoostGauge;
DialGauge ClockGauge;
DialGauge StaticGaugeA;
DialGauge FuelGauge;
DialGauge StaticGaugeB;
DialGauge PressureGauge;

// One symbol character and its terminator, refreshed by SetGearGlyph before a type routine runs.
char GearGlyph[2] = {};
// The result of the last DrawViewedCarDashboard: null for dash types 1 to 3, and when nothing
// could be painted.
TextureRecord *DashboardTexture = nullptr;
// Becomes 1 after a finished paint of any dash type, so it also tells of types 1 to 3, for which
// DrawDashboard returns null.
int DashboardPainted = 0;

// Our dial-dash cars that show the speed as digits.
const char *const DigitalSpeedCars[3] = {"VXT", "ORL", "BRV"};

// Each count includes entry 0, which DrawDashLights never draws because icon 0 means the lamp
// sprite. Light 5 has a count of 3, so its icons 1 and 2 are texts and 3 or more falls back to the
// sprite; the last light has a count of 1 and always uses the sprite.
const DashLightText DashLightTexts[DashLightCount] = {
    {2, {"\xB5", "\xC8"}},          {2, {"\xB5", "\xC0"}}, {2, {"\xB5", "\xC1"}}, {2, {"\xB5", "\xC9"}},
    {2, {"\xB5", "\xC4"}},          {3, {"\xB5", "\xCC", "\xCE"}}, {3, {"\xB5", "\xCD", "\xCF"}},
    {3, {"\xB5", "\xCA", "\xCB"}}, {2, {"\xB5", "\xC5"}}, {2, {"\xB5", "\xC6"}}, {2, {"\xB5", "\xC2"}},
    {1, {"\xB5"}},
};

// Indexed by the bit numbers of GetDashLightFlags, with the alpha in the top byte. The digital
// dash picks entries 0, 2, 3 and 4 from here directly.
const uint32_t DashLightColours[DashLightCount] = {
    0xffff3030u, 0xff3030ffu, 0xffff3030u, 0xff30f030u, 0xfff09030u, 0xff30f030u,
    0xff30f030u, 0xff30f030u, 0xffff3030u, 0xffff3030u, 0xfff09030u, 0xffffffffu,
};

namespace {

constexpr float DashPi = 3.14159265f;
// This is 60 / (2 * pi) / 1000: an engine at 800 rad/s reads about 7.64.
constexpr float RadToKrpm = 0.009549297f;   // rad/s to thousands of rpm

// The speed and distance factors of the frame's call.
float DashSpeedFactor = 3.6f;

float SpeedFactorOfUnits()
{
    // Speeds come in metres per second: 50 gives 180 km/h or about 112 mph.
    return SpeedUnitKmh ? 3.6f : 2.237f;
}

// Raises the digits, '.', '+' and ',' of an ASCII text into a digit set.
void RaiseDashDigits(char *text, int offset)
{
    // An offset of 0x60 turns '8' (0x38) into 0x98, and 0x70 turns it into 0xA8, which selects the
    // digit set. Spaces, colons and letters stay as they are. The sum is made on an unsigned value
    // because the results lie above 0x7F.
    for (char *p = text; *p != 0; ++p) {
        if ((*p >= '0' && *p <= '9') || *p == '.' || *p == '+' || *p == ',') {
            *p = static_cast<char>(static_cast<unsigned char>(*p) + offset);
        }
    }
}

float DashRpm(const InstrumentCar &car)
{
    // Radians per second to turns per minute: 100 gives about 955.
    return car.engineDisplaySpeed * 60.0f / (2.0f * DashPi);
}

uint32_t PackColourSetting(const Colour &c)
{
    return PackRgb(c.red, c.green, c.blue);
}

uint32_t WithAlpha(uint32_t colour, uint32_t alpha)
{
    // The alpha is OR-ed in without a shift, so callers pass it already in the top byte, as in
    // 0x30000000.
    return (colour & 0x00ffffffu) | alpha;
}

// Lamp sprites of the LIGHTALPHA picture wait here and go out in one batch.
struct DashLamp {
    float x, y, half;
    uint32_t colour;
};
// The digital dash queues 14 lamps. The rev bar dash takes its lamp count from a data byte and
// adds the fitted lights, so it can reach this limit; lamps beyond it are not drawn.
constexpr int MaxDashLamps = 32;
DashLamp DashLamps[MaxDashLamps];
int DashLampCount = 0;

void QueueDashLamp(float x, float y, float half, uint32_t colour)
{
    // The report carries the centre in the first elements and the half size in the second. It is
    // made before the test for room, so it does not depend on the lamp being queued.
    const float px[4] = {x, half, 0.0f, 0.0f};
    const float py[4] = {y, half, 0.0f, 0.0f};
    ReportInstrument(DrawnLamp, nullptr, px, py, colour, 0);
    if (DashLampCount < MaxDashLamps) {
        DashLamps[DashLampCount++] = DashLamp{x, y, half, colour};
    }
}

void FlushDashLamps()
{
    if (DashLampCount == 0) {
        return;
    }
    SetRenderStateCached(RsAlphaBlendEnable, 1);
    BeginScreenBatch(StandardMaterials.lights);
    for (int i = 0; i < DashLampCount; ++i) {
        const DashLamp &l = DashLamps[i];
        AddScreenSprite(l.x, l.y, l.half, l.half, l.colour);
    }
    FlushScreenBatch();
    // Emptying the queue here lets the next type routine start without this one's lamps.
    DashLampCount = 0;
}

// An untextured rectangle drawn at once (under the queued texts and marks).
void DashPanelRect(float x0, float y0, float x1, float y1, uint32_t colour)
{
    InstrumentShade(x0, y0, x1, y1, colour);
    FlushInterfaceBatch();
}

// A text of digits in the symbol page, right-aligned or centred.
void DashDigitsRight(const char *text, float right, float top, float width, float height, uint32_t colour)
{
    const float w = InstrumentMeasure(text, width, SymbolCodePage);
    InstrumentText(text, right - w, top, width, height, colour, SymbolCodePage);
}

void DashDigitsCentred(const char *text, float centre, float top, float width, float height, uint32_t colour)
{
    const float w = InstrumentMeasure(text, width, SymbolCodePage);
    InstrumentText(text, centre - w * 0.5f, top, width, height, colour, SymbolCodePage);
}

// A place of four bytes: x and y less 1, width and height, in 1/unit.
void ReadDashPlace(const uint8_t *b, float unit, float *x, float *y, float *w, float *h)
{
    *x = static_cast<float>(b[0]) / unit - 1.0f;
    *y = static_cast<float>(b[1]) / unit - 1.0f;
    *w = static_cast<float>(b[2]) / unit;
    *h = static_cast<float>(b[3]) / unit;
}

// The rev counter's scale from the engine's rev limit.
void RevCounterScale(float maxSpeed, DialGauge *gauge)
{
    // Here k is the rev limit in thousands of rpm. At 800 rad/s it is 7.64: Step 1, RedFrom
    // floor(15.28) = 15 in half thousands, Range 8 + 1 = 9. At 2100 rad/s it is 20.05: Step 2,
    // RedFrom 20 in whole thousands, Range 22.
    const float k = maxSpeed * 0.009549305f;
    gauge->Step = maxSpeed > 2000.0f ? 2 : 1;
    gauge->RedFrom = gauge->Step == 2 ? static_cast<int32_t>(std::floor(k)) : static_cast<int32_t>(std::floor(2.0f * k));
    gauge->Range = static_cast<int32_t>(std::lround(k)) + gauge->Step;
}

int IsDigitalSpeedCar(const InstrumentCar &car)
{
    for (const char *code : DigitalSpeedCars) {
        if (std::strncmp(car.modelCode, code, 3) == 0) {
            return 1;
        }
    }
    return 0;
}

// The start and end of every type routine.
void BeginDashRoutine()
{
    SetRenderStateCached(RsAlphaBlendEnable, 1);
    // Texts collect in batch 1 until EndDashRoutine goes back to batch 0, so the two calls have to
    // stay paired around each routine.
    SelectTextBatch(1);
}

void EndDashRoutine()
{
    // The order sets what lies on top: texts first, then the gauge caps over the dial numbers,
    // then the lamps. Batch 1 must still be selected while its text layers are drawn, so the
    // switch back comes after them.
    DrawTextLayer();
    DrawTextLayerFinal();
    DrawPendingGaugeCaps();
    FlushDashLamps();
    SelectTextBatch(0);
    SetRenderStateCached(RsAlphaBlendEnable, 0);
}

void DashLiveLine(const InstrumentCar &car, char *line, size_t size)
{
    // Display 4 shows a fixed title in place of the live setting. Both texts go through "%s", so a
    // percent sign inside the live line is not taken as a format, and a long line is cut to the
    // buffer.
    if (InfoDisplay == 4) {
        std::snprintf(line, size, "%s", "Pit Instructions");
    } else {
        std::snprintf(line, size, "%s", car.liveLine);
    }
}

// --- Type routines ----------------------------------------------------------------------------------------

void DrawDigitalDash(const InstrumentCar &car, uint32_t mask)
{
    BeginDashRoutine();
    int level = 0;
    const float s = car.engineDisplaySpeed;
    // The lowest threshold lies as far below shiftSpeedB as shiftSpeedA lies above it. With a rev
    // limit of 1000 rad/s the shift speeds are 900 and 960, so the level is 1 above 840, 2 above
    // 900, 3 above 960, and 4 whenever light 0 is on.
    if (mask & 1u) {
        level = 4;
    } else if (s > car.shiftSpeedA) {
        level = 3;
    } else if (s > car.shiftSpeedB) {
        level = 2;
    } else if (s > car.shiftSpeedB - (car.shiftSpeedA - car.shiftSpeedB)) {
        level = 1;
    }
    const uint32_t levelColours[4] = {PackRgb(30, 180, 30), PackRgb(160, 160, 30), PackRgb(230, 120, 30),
                                      PackRgb(250, 30, 30)};
    // Both sides are mirror images built from the sign: three warning lamps at x = 0.85 and four
    // rev lamps from 0.2 to 0.56. Only the middle warning lamp differs, showing light 3 on the
    // left and light 4 on the right.
    for (int side = 0; side < 2; ++side) {
        const float sign = side == 0 ? -1.0f : 1.0f;
        const float x = 0.85f * sign;
        constexpr float half = 0.04f;
        QueueDashLamp(x, -0.425f, half, (mask & 1u) ? DashLightColours[0] : DashLightDark);
        const int middle = side == 0 ? 3 : 4;
        QueueDashLamp(x, -0.3f, half, (mask & (1u << middle)) ? DashLightColours[middle] : DashLightDark);
        QueueDashLamp(x, -0.175f, half, (mask & 4u) ? DashLightColours[2] : DashLightDark);
        for (int i = 0; i < 4; ++i) {
            const float lx = sign * (0.2f + 0.12f * static_cast<float>(i));
            // The colour belongs to the lamp's place, not to the level: at level 2 the first lamp
            // is green, the second yellow and the outer two stay dark.
            QueueDashLamp(lx, -0.8f, half, level > i ? levelColours[i] : DashLightDark);
        }
    }
    const uint32_t digit = ClockTextPacked();
    char eight[2] = {'8', 0};
    RaiseDashDigits(eight, 0x60);
    // A faint 8 goes down first at the same place and size, so the unlit segments of the digit
    // show behind the gear. The speed and the lap clock below do the same with 888.8 and 88.88.
    DashDigitsCentred(eight, 0.0f, -0.85f, 0.22f, 0.33f, WithAlpha(digit, 0x30000000u));
    DashDigitsCentred(GearGlyph, 0.0f, -0.85f, 0.22f, 0.33f, digit);
    char text[24];
    std::snprintf(text, sizeof(text), "%s", "888.8");
    RaiseDashDigits(text, 0x70);
    DashDigitsCentred(text, 0.45f, -0.72f, 0.15f, 0.225f, WithAlpha(digit, 0x30000000u));
    FormatDigitalSpeed(car.displaySpeed, DashSpeedFactor, text, sizeof(text));
    RaiseDashDigits(text, 0x70);
    DashDigitsCentred(text, 0.45f, -0.72f, 0.15f, 0.225f, digit);
    std::snprintf(text, sizeof(text), "%s", "88.88");
    RaiseDashDigits(text, 0x70);
    DashDigitsCentred(text, -0.45f, -0.72f, 0.15f, 0.225f, WithAlpha(digit, 0x30000000u));
    FormatLapClock(car.lapTimed != 0 && car.nextLine != 1 ? car.lastLineTime : 0.0f, text, sizeof(text));
    RaiseDashDigits(text, 0x70);
    DashDigitsCentred(text, -0.45f, -0.72f, 0.15f, 0.225f, digit);
    if (!car.remote) {
        char line[40];
        FormatFuelLine(car, line, sizeof(line));
        // Sixteen cells of 0.09375 fill the width from -0.75 to 0.75, the same sixteen columns
        // that FormatFuelLine lays out.
        const float pitch = 1.5f / 16.0f;
        DrawDashTextLine(line, -0.75f, -0.44f, 0.1f, 0.15f, pitch, pitch, digit);
        DashLiveLine(car, line, sizeof(line));
        DrawDashTextLine(line, -0.75f, -0.24f, 0.1f, 0.15f, pitch, pitch, digit);
    }
    EndDashRoutine();
}

void DrawShiftLightDash(const InstrumentCar &car, uint32_t mask)
{
    BeginDashRoutine();
    const int lit = ShiftLampsLit(DashRpm(car), (mask & 1u) != 0);
    // Nine lamps in steps of 0.12 run from x = -0.49 to 0.47: two green, two amber and five red.
    // The engine speed alone lights at most eight; the ninth needs light 0.
    for (int i = 0; i < 9; ++i) {
        uint32_t colour = DashLightDark;
        if (i < lit) {
            colour = i < 2 ? 0xff30ff30u : (i < 4 ? 0xffffc030u : 0xffff3030u);
        }
        QueueDashLamp(static_cast<float>(i - 4) * 0.12f - 0.01f, -0.9f, 0.035f, colour);
    }
    char eight[2] = {'8', 0};
    RaiseDashDigits(eight, 0x60);
    DashDigitsCentred(eight, -0.79f, -0.92f, 0.3f, 0.6f, 0x30ff3030u);
    DashDigitsCentred(GearGlyph, -0.79f, -0.92f, 0.3f, 0.6f, 0xffff3030u);
    const float fx[4] = {-0.48f, 0.48f, 0.0f, 0.0f};
    const float fy[4] = {-0.74f, -0.38f, 0.0f, 0.0f};
    ReportInstrument(DrawnFace, nullptr, fx, fy, PackColourSetting(DashColourSettings[3]), 0);
    DrawButtonFace(&DashColourSettings[3], 0, -0.48f, -0.74f, 0.48f, -0.38f, 2, 0);
    FlushInterfaceBatch();
    char line[40];
    // Negative speeds become 0 and large ones 999, so the number has one to three digits, which
    // the column arithmetic below counts on.
    const int speed = std::min(999, static_cast<int>(std::lround(std::max(0.0f, car.displaySpeed * DashSpeedFactor))));
    // The five spaces make even a one-digit speed six characters long. The fuel text written at
    // column 6 therefore replaces a space or the terminator, never a digit, and joins on without a
    // gap.
    std::snprintf(line, sizeof(line), "%d     ", speed);
    if (!car.remote) {
        // A tank size of zero would divide by zero, so it reads as 0 percent. The cap of 99.9
        // keeps "Fuel 99.9%" at ten characters, which with the first six columns fills the sixteen
        // cells exactly.
        const float percent = car.tankSize > 0.0f ? std::min(99.9f, car.fuel * 100.0f / car.tankSize) : 0.0f;
        std::snprintf(line + 6, sizeof(line) - 6, "Fuel %4.1f%%", static_cast<double>(percent));
    }
    const float pitch = 0.86f / 16.0f;
    DrawDashTextLine(line, -0.43f, -0.7f, 0.07f, 0.154f, pitch, pitch, 0xd0000000u);
    if (!car.remote) {
        DashLiveLine(car, line, sizeof(line));
        DrawDashTextLine(line, -0.43f, -0.55f, 0.07f, 0.154f, pitch, pitch, 0xd0000000u);
    }
    EndDashRoutine();
}

void DrawRevBarDash(const InstrumentCar &car, uint32_t mask)
{
    BeginDashRoutine();
    const uint8_t *data = car.dashData;
    DashPanelRect(-1.0f, 0.2f, 1.0f, 1.0f, 0xff000000u);
    DrawDashLights(car, data + DashLightRecordsAt, car.dashFlags, mask);
    const float rpm = DashRpm(car);
    // With flag 4 clear the revs are an arc of bands; with it set they are a row of lamps. The
    // same data bytes are then read differently: byte 2 is the start angle for the arc but the
    // lamp count for the row.
    if ((car.dashFlags & 4u) == 0) {
        // Places are hundredths shifted by 1, so byte 100 is the middle of the target. Angles
        // count in steps of 5 degrees, so 40 means 200 degrees, and the negated sweep runs the arc
        // clockwise.
        const float cx = data[0] * 0.01f - 1.0f;
        const float cy = data[1] * 0.01f - 1.0f;
        const float start = static_cast<float>(data[2]) * 5.0f * DashPi / 180.0f;
        const float sweep = -static_cast<float>(data[3]) * 5.0f * DashPi / 180.0f;
        const float rx = data[4] * 0.01f;
        const float ry = data[5] * 0.01f;
        const float f0 = data[6] * 0.01f;
        const float f1 = data[7] * 0.01f;
        const float numberFactor = data[8] * 0.01f;
        const float numberSize = data[9] * 0.01f;
        const float k = rpm * 0.001f;
        // The scale has four marks per thousand rpm and ends one thousand above the rounded limit.
        // At 800 rad/s, m is 7.64, so redMark is 31, top is 8 and marks is 36. At 6000 rpm shown
        // is 6 / 9 * 36 = 24.
        const float m = car.maxSpeed * 0.009549305f;
        const int redMark = static_cast<int>(std::lround(4.0f * m));
        const int top = static_cast<int>(std::lround(m));
        const int marks = 4 * (top + 1);
        const float angleStep = sweep / static_cast<float>(marks);
        const float shown = k / static_cast<float>(top + 1) * static_cast<float>(marks);
        // The numbers get a pass of their own, so no text is added between BeginGlyphDraw and
        // EndGlyphDraw, where the band quads are collected.
        for (int j = 0; j <= marks; ++j) {
            // The inner edge of the bands moves evenly from f0 to f1 of the radius along the arc,
            // so the bar can grow thicker or thinner towards the red.
            const float f = f0 + (f1 - f0) * static_cast<float>(j) / static_cast<float>(marks);
            const float a = start + static_cast<float>(j) * angleStep;
            if (j % 4 == 0) {
                char number[12];
                std::snprintf(number, sizeof(number), "%d", j / 4);
                RaiseDashDigits(number, 0x70);
                const float w = InstrumentMeasure(number, numberSize, SymbolCodePage);
                const float nx = cx + f * numberFactor * rx * std::cos(a) - w * 0.5f;
                const float ny = cy - f * numberFactor * ry * std::sin(a) - numberSize * 0.75f;
                InstrumentText(number, nx, ny, numberSize, numberSize * 1.5f, 0xd0000000u, SymbolCodePage);
            }
        }
        BeginGlyphDraw(GlyphSolidBlock, 1);
        for (int j = 0; j <= marks; ++j) {
            // Marks at whole thousands are drawn at any engine speed, so the scale stays readable;
            // the quarter marks between them appear only up to the current speed.
            if (j % 4 != 0 && static_cast<float>(j) > shown) {
                continue;
            }
            const float f = f0 + (f1 - f0) * static_cast<float>(j) / static_cast<float>(marks);
            const float a = start + static_cast<float>(j) * angleStep;
            // Odd marks are 1.2 steps wide and even ones 0.4, so a lit stretch shows broad blocks
            // with a thin mark centred in each gap. Mark 2 covers 1.8 to 2.2, between blocks
            // ending at 1.6 and starting at 2.4.
            const float half = (j % 2 == 0 ? 0.2f : 0.6f) * angleStep;
            const FontGlyph &g = FontGlyphs[j >= redMark ? GlyphSolidBlockAlt : GlyphSolidBlock];
            const uint32_t colour = j >= redMark ? 0xffff3030u : 0xd0000000u;
            const float a0 = a - half;
            const float a1 = a + half;
            // The corners go round the band from the inner edge at a0 to the outer edge at a0,
            // then the outer and inner edge at a1. The glyph coordinates below follow the same
            // order.
            const float x[4] = {cx + f * rx * std::cos(a0), cx + rx * std::cos(a0), cx + rx * std::cos(a1),
                                cx + f * rx * std::cos(a1)};
            const float y[4] = {cy - f * ry * std::sin(a0), cy - ry * std::sin(a0), cy - ry * std::sin(a1),
                                cy - f * ry * std::sin(a1)};
            ReportInstrument(DrawnBand, nullptr, x, y, colour, 0);
            const uint16_t v0 = AddScreenVertex(x[0], y[0], g.u0, g.v0, colour);
            const uint16_t v1 = AddScreenVertex(x[1], y[1], g.u1, g.v0, colour);
            const uint16_t v2 = AddScreenVertex(x[2], y[2], g.u1, g.v1, colour);
            const uint16_t v3 = AddScreenVertex(x[3], y[3], g.u0, g.v1, colour);
            AddScreenQuad(v0, v1, v2, v3);
        }
        EndGlyphDraw(1);
        SetRenderStateCached(RsAlphaBlendEnable, 1);
    } else {
        const float cx = data[0] * 0.01f - 1.0f;
        const float cy = data[1] * 0.01f - 1.0f;
        const int n = data[2];
        const float spacing = data[3] * 0.01f;
        const float size = data[4] * 0.01f;
        const float maxRpm = car.maxSpeed * 60.0f / (2.0f * DashPi);
        // Lamps come on 200 rpm apart, the last one 100 rpm below the limit. With 8 lamps and a
        // limit of 8000 the threshold is 6500: just above it one lamp is lit, and at 7900 floor(7)
        // + 1 = 8.
        const float threshold = maxRpm - static_cast<float>(n - 1) * 200.0f - 100.0f;
        int lit = 0;
        if (rpm > threshold) {
            lit = std::clamp(static_cast<int>(std::floor((rpm - threshold) * 0.005f)) + 1, 0, n);
        }
        for (int i = 0; i < n; ++i) {
            // Subtracting half of n - 1 centres the row on cx for odd and even counts alike.
            const float x = cx + (static_cast<float>(i) - static_cast<float>(n - 1) * 0.5f) * spacing;
            QueueDashLamp(x, cy, size * 0.5f, i < lit ? 0xffff3030u : DashLightDark);
        }
    }
    float gx, gy, gw, gh;
    ReadDashPlace(data + DashGearPlaceAt, 100.0f, &gx, &gy, &gw, &gh);
    // Flag 1 draws the gear as a red segment digit over a faint 8; without it the gear is a plain
    // dark character.
    if (car.dashFlags & 1u) {
        char eight[2] = {'8', 0};
        RaiseDashDigits(eight, 0x60);
        DashDigitsCentred(eight, gx + gw * 0.5f, gy, gw, gh, 0x30ff3030u);
        DashDigitsCentred(GearGlyph, gx + gw * 0.5f, gy, gw, gh, 0xffff3030u);
    } else {
        DashDigitsCentred(GearGlyph, gx + gw * 0.5f, gy, gw, gh, 0xd0000000u);
    }
    if (!car.remote) {
        float tx, ty, tw, th;
        ReadDashPlace(data + DashPlaceBAt, 100.0f, &tx, &ty, &tw, &th);
        char line[40];
        const float pitch = tw / 16.0f;
        FormatFuelLine(car, line, sizeof(line));
        // DrawDashTextLine stops after sixteen characters, so the length used for centring is cut
        // there too; a longer line would otherwise start too far left.
        const float len = static_cast<float>(std::min<size_t>(16, std::strlen(line)));
        DrawDashTextLine(line, tx + (tw - len * pitch) * 0.5f, ty, pitch, th, pitch, pitch, 0xd0000000u);
        DashLiveLine(car, line, sizeof(line));
        const float len2 = static_cast<float>(std::min<size_t>(16, std::strlen(line)));
        DrawDashTextLine(line, tx + (tw - len2 * pitch) * 0.5f, ty + th * 1.2f, pitch, th, pitch, pitch,
                         0xd0000000u);
    }
    float sx, sy, sw, sh;
    ReadDashPlace(data + DashPlaceAAt, 100.0f, &sx, &sy, &sw, &sh);
    // The gauge only carries arguments here: DrawSpeedReadout takes the centre as the digits'
    // right edge and top, and the radii as their width and height. Value stays in metres per
    // second because the readout applies the speed factor itself.
    SpeedGauge.CentreX = sx;
    SpeedGauge.CentreY = sy;
    SpeedGauge.RadiusX = sw;
    SpeedGauge.RadiusY = sh;
    SpeedGauge.Value = car.displaySpeed;
    DrawSpeedReadout(0, 0xd0000000u);
    if (car.engineFlags & 1u) {
        ReadDashPlace(data + DashPlaceCAt, 100.0f, &sx, &sy, &sw, &sh);
        BoostGauge.CentreX = sx;
        BoostGauge.CentreY = sy;
        BoostGauge.RadiusX = sw;
        BoostGauge.RadiusY = sh;
        BoostGauge.Value = car.boost;
        DrawBoostReadout(0, 0xd0000000u);
    }
    EndDashRoutine();
}

void DrawDialDash(const InstrumentCar &car, uint32_t mask, float frameRate)
{
    BeginDashRoutine();
    const uint8_t *data = car.dashData;
    // Kind 0 has no information panel. Kind 1 is the tall panel with a row of gears; the others
    // are a low panel with gear, time and odometer, for which kind 3 uses the symbol digits.
    const int kind = data[0];
    const int halve = Modulate2xOn != 0;
    const uint32_t panelColour = PackRgb(data[4], data[5], data[6]);
    const uint32_t textColour = PackRgb(data[8], data[9], data[10]);
    float px, py, pw, ph;
    // These panel places are in 1/32 units while the gear place further down is in 1/100, so byte
    // 32 is the middle of the target here.
    ReadDashPlace(data + DashPlaceBAt, 32.0f, &px, &py, &pw, &ph);
    const float inset = 0.04f * pw;
    const float ix0 = px + inset, iy0 = py + inset, ix1 = px + pw - inset, iy1 = py + ph - inset;
    const float iw = ix1 - ix0;
    if (kind != 0) {
        DashPanelRect(ix0, iy0, ix1, iy1, panelColour);
        if (kind == 1) {
            const float rule = 1.0f / 64.0f;
            // The rows are measured from the panel's width even though they run vertically, so
            // they keep their proportion to the text. The label loop further down repeats r2 and
            // r3 and must stay in step with them.
            const float r1 = iy0 + 0.25f * iw;
            const float r2 = iy1 - 0.45f * iw;
            const float r3 = iy1 - 0.22f * iw;
            DashPanelRect(ix0, r1, ix1, r1 + rule, textColour);
            DashPanelRect(ix0, r2, ix1, r2 + rule, textColour);
            DashPanelRect(ix0, r3, ix1, r3 + rule, textColour);
            if (car.gearCount > 0) {
                const float cell = iw / static_cast<float>(car.gearCount);
                // The current gear's cell is filled with the text colour, and its label is later
                // drawn in the panel colour, so it appears inverted.
                const float bx = ix0 + cell * static_cast<float>(car.gearIndex);
                DashPanelRect(bx, r2 + rule, bx + cell, r3, textColour);
            }
        }
    }
    // Type 2 clears the target to a light colour, so this place gets its own black block, drawn
    // before the warning lights.
    if (car.dashType == 2) {
        float bx, by, bw, bh;
        ReadDashPlace(data + DashPlaceAAt, 32.0f, &bx, &by, &bw, &bh);
        DashPanelRect(bx, by, bx + bw, by + bh, 0xff000000u);
    }
    DrawDashLights(car, data + DashLightRecordsAt, car.dashFlags, mask);
    if (kind != 0) {
        char time[16];
        char odometer[24];
        FormatLocalTime(LocalHour, LocalMinute, (EditorOptions & 0x80u) != 0, time, sizeof(time));
        // The distance counts 1/65536 metre and the factor turns metres into tenths of a kilometre
        // or mile. A count of 80000000 is about 1220.7 m, so 12 tenths, shown as "1.2". Splitting
        // whole tenths keeps the odometer from rounding up early.
        const float distanceFactor = SpeedUnitKmh ? 0.01f : 0.00621371f;
        const double tenths = std::floor(static_cast<double>(car.distance) / 65536.0 * distanceFactor);
        const long long t = static_cast<long long>(std::max(0.0, tenths));
        std::snprintf(odometer, sizeof(odometer), "%lld.%lld", t / 10, t % 10);
        if (kind == 1) {
            const float size = 0.2f * iw;
            const float height = std::min(size * 1.3f, 0.25f * iw);
            const float tw = InstrumentMeasure(time, size * 0.5f, 0);
            InstrumentText(time, ix1 - tw, iy0, size * 0.5f, height, textColour, 0);
            if (car.gearCount > 0) {
                const float cell = iw / static_cast<float>(car.gearCount);
                const float r2 = iy1 - 0.45f * iw;
                const float r3 = iy1 - 0.22f * iw;
                static const char *const labels[] = {"R", "N", "1", "2", "3", "4", "5", "6", "7"};
                // The second limit keeps the index inside the nine labels when a car reports more
                // gears than that.
                for (int g = 0; g < car.gearCount && g < 9; ++g) {
                    const float cw = std::min(cell, r3 - r2);
                    const float lw = InstrumentMeasure(labels[g], cw, 0);
                    InstrumentText(labels[g], ix0 + cell * (static_cast<float>(g) + 0.5f) - lw * 0.5f, r2, cw,
                                   r3 - r2, g == car.gearIndex ? panelColour : textColour, 0);
                }
            }
            const float ow = InstrumentMeasure(odometer, size * 0.5f, 0);
            InstrumentText(odometer, ix1 - ow, iy0 + 0.25f * iw + 0.01f, size * 0.5f, height, textColour, 0);
        } else {
            const float ih = iy1 - iy0;
            InstrumentText(GearGlyph, ix0, iy0, ih * 2.0f / 3.0f, ih, textColour, SymbolCodePage);
            const int page = kind == 3 ? SymbolCodePage : 0;
            if (kind == 3) {
                // Raising changes the digits and the point but leaves the colon of the time as it
                // is.
                RaiseDashDigits(time, 0x70);
                RaiseDashDigits(odometer, 0x70);
            }
            const float size = ih * 0.4f;
            const float tw = InstrumentMeasure(time, size, page);
            InstrumentText(time, ix1 - tw, iy0, size, ih * 0.5f, textColour, page);
            const float ow = InstrumentMeasure(odometer, size, page);
            InstrumentText(odometer, ix1 - ow, iy0 + ih * 0.5f, size, ih * 0.5f, textColour, page);
        }
    }
    float gx, gy, gw, gh;
    ReadDashPlace(data + DashGearPlaceAt, 100.0f, &gx, &gy, &gw, &gh);
    if ((car.dashFlags & 0x80u) == 0) {
        const uint32_t led = PackColourSetting(RoadGearLedColour);
        char eight[2] = {'8', 0};
        RaiseDashDigits(eight, 0x60);
        DashDigitsCentred(eight, gx + gw * 0.5f, gy, gw, gh, WithAlpha(led, 0x20000000u));
        DashDigitsCentred(GearGlyph, gx + gw * 0.5f, gy, gw, gh, led);
    }
    const uint8_t *layouts = data + DashGaugeLayoutsAt;
    constexpr uint32_t Opaque = 0xff000000u;
    // Rev counter.
    ApplyGaugeLayout(&RevGauge, layouts + 1 * DashGaugeLayoutBytes);
    RevGauge.Value = car.engineDisplaySpeed * RadToKrpm;
    RevCounterScale(car.maxSpeed, &RevGauge);
    RevGauge.Style = (car.dashFlags & 8u) ? 3 : 2;
    RevGauge.NeedleOn = 1;
    RevGauge.Draw(2.0f, 1.0f, halve, Opaque, 1);
    // Speed.
    if (IsDigitalSpeedCar(car)) {
        char text[16];
        std::snprintf(text, sizeof(text), "%s", "888");
        RaiseDashDigits(text, 0x60);
        const uint32_t clockText = ClockTextPacked();
        // The digits end at x = 0.65 whatever their count, so "88" lines up with the last two
        // digits of the faint 888 behind it.
        DashDigitsRight(text, 0.65f, -0.75f, gw, gh, WithAlpha(clockText, 0x30000000u));
        const float speed = std::clamp(car.displaySpeed * DashSpeedFactor, 0.0f, 999.0f);
        std::snprintf(text, sizeof(text), "%.0f", static_cast<double>(speed));
        RaiseDashDigits(text, 0x60);
        DashDigitsRight(text, 0.65f, -0.75f, gw, gh, clockText);
        const char *unit = SpeedUnitKmh ? Tx(Text_3a_smallkmh) : Tx(Text_3a_smallmph);
        const float uw = InstrumentMeasure(unit, gw * 0.4f, 0);
        InstrumentText(unit, 0.65f - uw, -0.75f + gh, gw * 0.4f, gh * 0.3f, clockText, 0);
    } else {
        ApplyGaugeLayout(&SpeedGauge, layouts);
        // The end of the scale is cut down to a multiple of ten: 70 m/s in km/h is 252, which
        // gives 250. Value is already in display units here, unlike in the rev bar dash.
        SpeedGauge.Range = static_cast<int32_t>(std::floor(DashSpeedFactor * car.fullScaleSpeed / 10.0f)) * 10;
        SpeedGauge.Step = 5;
        SpeedGauge.Value = DashSpeedFactor * car.displaySpeed;
        SpeedGauge.Style = 1;
        SpeedGauge.Draw(2.0f, 1.0f, halve, Opaque, 1);
    }
    // Boost, or the frame rate for an engine without a turbo.
    if ((car.dashFlags & 0x20u) == 0) {
        ApplyGaugeLayout(&BoostGauge, layouts + 2 * DashGaugeLayoutBytes);
        if (car.engineFlags & 1u) {
            // The scale runs in tenths of a bar or in psi. With a boostScale of 1.2 the range is
            // 12 or lround(17.64) = 18. Pressures below zero rest the needle at 0.
            const float k = PressureUnitBar ? 10.0f : 14.7f;
            BoostGauge.Range = static_cast<int32_t>(std::lround(k * car.boostScale));
            BoostGauge.Value = std::max(0.0f, k * car.boost);
            BoostGauge.Step = 1;
            BoostGauge.Style = PressureUnitBar ? 4 : 1;
        } else {
            BoostGauge.Range = 100;
            BoostGauge.Step = 5;
            BoostGauge.Style = 1;
            // The cap matches the Range of 100 set above, so a higher rate stays at the end of the
            // scale.
            BoostGauge.Value = std::min(frameRate, 100.0f);
        }
        BoostGauge.Draw(3.0f, 2.0f, halve, Opaque, 1);
    }
    if ((car.dashFlags & 0x10u) == 0) {
        ApplyGaugeLayout(&ClockGauge, layouts + 3 * DashGaugeLayoutBytes);
        ClockGauge.Style = 5;
        ClockGauge.Draw(3.0f, 2.0f, halve, Opaque, 1);
    }
    ApplyGaugeLayout(&StaticGaugeA, layouts + 4 * DashGaugeLayoutBytes);
    // Nothing from the car drives this needle: it stands at a third of the scale.
    StaticGaugeA.Value = static_cast<float>(StaticGaugeA.Range) / 3.0f;
    StaticGaugeA.Style = 6;
    StaticGaugeA.Draw(2.0f, 2.0f, halve, Opaque, 1);
    ApplyGaugeLayout(&FuelGauge, layouts + 5 * DashGaugeLayoutBytes);
    // The needle is the filled share of the range, so half a tank on a range of 10 gives 5. A
    // remote car, or one without a tank size, gets -1, which lies below the scale and also avoids
    // the division by zero.
    FuelGauge.Value = !car.remote && car.tankSize > 0.0f
                          ? static_cast<float>(FuelGauge.Range) * car.fuel / car.tankSize
                          : -1.0f;
    FuelGauge.Style = 6;
    FuelGauge.Draw(2.0f, 2.0f, halve, Opaque, 1);
    if (car.dashFlags & 0x100u) {
        ApplyGaugeLayout(&StaticGaugeB, layouts + 6 * DashGaugeLayoutBytes);
        StaticGaugeB.Value = static_cast<float>(StaticGaugeB.Range) / 3.0f;
        StaticGaugeB.Style = 7;
        StaticGaugeB.Draw(2.0f, 2.0f, halve, Opaque, 1);
    }
    if (car.dashFlags & 0x200u) {
        ApplyGaugeLayout(&PressureGauge, layouts + 7 * DashGaugeLayoutBytes);
        // The cap stops the needle at the end of the scale.
        PressureGauge.Value = std::min(car.pressureValue, static_cast<float>(PressureGauge.Range));
        PressureGauge.Style = 7;
        PressureGauge.Draw(2.0f, 2.0f, halve, Opaque, 1);
    }
    EndDashRoutine();
}

}  // namespace

// --- Set-up, lights, small operations ------------------------------------------------------------------

void SetupDashGauges()
{
    // Angles are in radians: -0.667 pi is about -120 degrees, and the clock's sweep of -2 pi is a
    // full turn. The dial dash replaces start and sweep from the car's data before each draw, and
    // also range and step for speed, revs and boost. The clock, fuel, pressure and static gauges
    // keep the range and step given here, so this has to run before the first dial dash.
    const float pi = DashPi;
    SpeedGauge.Init(180, 5, nullptr, pi * -0.667f, pi * -1.333f);
    RevGauge.Init(10, 1, nullptr, pi * -0.667f, pi * -1.333f);
    BoostGauge.Init(15, 1, nullptr, pi * -0.667f, pi * -1.333f);
    ClockGauge.Init(12, 1, nullptr, pi * 0.5f, -2.0f * pi);
    StaticGaugeA.Init(10, 1, "\xBD", pi * 0.667f, pi * -0.333f);
    FuelGauge.Init(10, 1, "\xBE", pi * 0.667f, pi * -0.333f);
    StaticGaugeB.Init(150, 50, "\xC7\xC5", pi * 0.667f, pi * -0.333f);
    PressureGauge.Init(8, 1, "\xC5", pi * 0.667f, pi * -0.333f);
}

void SetGearGlyph(const InstrumentCar &car)
{
    // Index 0 is ',', index 1 is '+' and index 2 is first gear, the same order as the R, N, 1
    // labels of the dial dash. The offset 0x60 matches the faint 8 drawn behind it. Indexes above
    // 8 show as 7.
    static const char Gears[] = ",+1234567";
    const int index = std::min<int>(car.gearIndex, 8);
    GearGlyph[0] = static_cast<char>(static_cast<unsigned char>(Gears[index]) + 0x60);
    GearGlyph[1] = 0;
}

uint32_t GetDashLightFlags(const InstrumentCar &car)
{
    uint32_t flags = 0;
    // The state bit gates both causes. The advice to change up counts for local cars only, while
    // passing the rev limit lights the lamp for remote cars too.
    if ((car.stateWord & 0x40000u) != 0 &&
        ((!car.remote && car.changeUp) || car.engineDisplaySpeed > car.maxSpeed)) {
        flags |= 1u << 0;
    }
    if (car.headlights != 0 || car.flashInput != 0) {
        flags |= 1u << 1;
    }
    if (car.handbrake > 0.0f) {
        flags |= 1u << 2;
    }
    if (car.pitLimiter != 0) {
        flags |= 1u << 3;
    }
    // Any one cause is enough: the system switched off, a factor other than 1, or a lamp byte set
    // by ReadInstrumentCar.
    if (car.tcSwitch != 0 || car.tcFactor != 1.0f || car.tcState != 0) {
        flags |= 1u << 4;
    }
    // The cycle runs from 0 to 999, so the indicators are on for its first half. Light 7 follows
    // either side, for dashes with a single shared lamp.
    if (car.flashCycle < 500) {
        if (car.indicators & 1u) {
            flags |= 1u << 5;
        }
        if (car.indicators & 2u) {
            flags |= 1u << 6;
        }
        if (car.indicators & 3u) {
            flags |= 1u << 7;
        }
    }
    // An engine that is flagged as running but turns below a quarter of its idle speed lights both
    // warnings together: at an idle of 100 rad/s, below 25.
    if (car.running != 0 && car.engineSpeed < 0.25f * car.idleSpeed) {
        flags |= (1u << 8) | (1u << 9);
    }
    if (car.absFitted == 0 || car.absState != 0) {
        flags |= 1u << 10;
    }
    // Lights the car does not have are masked out last, so callers can use the bits directly.
    return flags & car.lightsFitted;
}

uint32_t GetDashLightFlags(const CarObject &car)
{
    InstrumentCar values;
    ReadInstrumentCar(car, &values);
    return GetDashLightFlags(values);
}

void ApplyGaugeLayout(DialGauge *gauge, const uint8_t *layout)
{
    gauge->CentreX = static_cast<float>(layout[0]) * 0.01f - 1.0f;
    gauge->CentreY = static_cast<float>(layout[1]) * 0.01f - 1.0f;
    // Angle bytes count in steps of 5 degrees (pi / 36), and the sweep is negated. The radius uses
    // 0.005, so its byte is a diameter in hundredths: 80 gives a radius of 0.4.
    gauge->StartAngle = static_cast<float>(layout[2]) * DashPi / 36.0f;
    gauge->Sweep = static_cast<float>(layout[3]) * -DashPi / 36.0f;
    gauge->RadiusX = static_cast<float>(layout[4]) * 0.005f;
    gauge->RadiusY = gauge->RadiusX;
}

void FormatDigitalSpeed(float speed, float factor, char *out, size_t size)
{
    // Working in whole tenths avoids a second rounding: 34.28 m/s times 3.6 becomes 1234 and
    // prints as "123.4". Slow speeds keep their zeros, 50 giving "005.0", so the text always has
    // the shape of 888.8, and the cap holds it at 999.9.
    long tenths = std::lround(std::max(0.0f, speed * factor * 10.0f));
    tenths = std::min(tenths, 9999L);
    char digits[8];
    std::snprintf(digits, sizeof(digits), "%04ld", tenths);
    std::snprintf(out, size, "%.3s.%c", digits, digits[3]);
}

void FormatLapClock(float seconds, char *out, size_t size)
{
    // Rounding comes before the split, so the hundredths can never read 100: 83.456 s is 8346 and
    // prints as "23.46". Whole minutes are dropped.
    const long total = std::lround(std::max(0.0f, seconds) * 100.0f);
    std::snprintf(out, size, "%2ld.%02ld", (total / 100) % 60, total % 100);
}

void FormatLocalTime(int hour, int minute, int twelveHour, char *out, size_t size)
{
    if (twelveHour) {
        // Both midnight and noon leave a remainder of 0 and must read 12; hour 13 reads 1.
        const int h = hour % 12 == 0 ? 12 : hour % 12;
        std::snprintf(out, size, "%d:%.2d", h, minute);
    } else {
        std::snprintf(out, size, "%.2d:%.2d", hour, minute);
    }
}

int ShiftLampsLit(float rpm, int light0)
{
    if (light0) {
        return 9;
    }
    // One lamp lights just above 7700 rpm and another every 200 rpm: 8000 gives floor(1.5) + 1 =
    // 2, and from 9100 on all eight are lit.
    if (rpm > 7700.0f) {
        return std::min(8, static_cast<int>(std::floor((rpm - 7700.0f) * 0.005f)) + 1);
    }
    return 0;
}

void FormatFuelLine(const InstrumentCar &car, char *buffer, size_t size)
{
    if (size == 0) {
        return;
    }
    std::memset(buffer, 0, size);
    // The same guard and cap as in the shift light dash: no division by an empty tank size, and
    // never more than four characters for the figure.
    const float percent = car.tankSize > 0.0f ? std::min(99.9f, car.fuel * 100.0f / car.tankSize) : 0.0f;
    std::snprintf(buffer, size, "Fuel %.1f%%   ", static_cast<double>(percent));
    if (car.fuelLapCount > 0) {
        const float average = car.fuelUsedInLaps / static_cast<float>(car.fuelLapCount);
        // Before any fuel was used the laps left are unknown: no figure.
        if (average > 0.0f) {
            char laps[16];
            // Laps left are the fuel divided by the mean use per lap: 12 used over 5 laps is 2.4,
            // so 40 gives "16.7L".
            std::snprintf(laps, sizeof(laps), "%.1fL", static_cast<double>(car.fuel / average));
            const size_t length = std::strlen(laps);
            // The laps are right-aligned to end at column 16: "16.7L" starts at column 11, over
            // the spaces left after the percentage. The buffer needs 17 bytes for the terminator
            // at index 16; a smaller one keeps the percentage only.
            if (length <= 16 && size > 16) {
                size_t used = std::strlen(buffer);
                while (used < 16 - length) {
                    buffer[used++] = ' ';
                }
                std::memcpy(buffer + 16 - length, laps, length);
                buffer[16] = 0;
            }
        }
    }
}

void FormatFuelLine(const CarObject &car, char *buffer, size_t size)
{
    InstrumentCar values;
    ReadInstrumentCar(car, &values);
    FormatFuelLine(values, buffer, size);
}

void DrawDashTextLine(const char *text, float x, float y, float size, float height, float pitch, float referenceWidth,
                      uint32_t colour)
{
    // Each character gets its own cell by index, so columns stay put while figures change. Spaces
    // are skipped but still use up their cell, and nothing beyond the sixteenth character is
    // drawn.
    for (int i = 0; i < 16 && text[i] != 0; ++i) {
        const char one[2] = {text[i], 0};
        if (one[0] == ' ') {
            continue;
        }
        const float cell = x + pitch * static_cast<float>(i);
        const float w = InstrumentMeasure(one, size, 0);
        // A character as wide as the reference or wider is narrowed to exactly that width; others
        // are centred in the cell, so one 0.04 wide in a pitch of 0.1 starts 0.03 in.
        if (w >= referenceWidth && w > 0.0f) {
            InstrumentText(one, cell, y, size * referenceWidth / w, height, colour, 0);
        } else {
            InstrumentText(one, cell + (pitch - w) * 0.5f, y, size, height, colour, 0);
        }
    }
}

void DrawSpeedReadout(int halve, uint32_t alpha)
{
    uint32_t colour = ClockTextPacked();
    if (halve) {
        colour = HalveColour(colour);
    }
    colour = WithAlpha(colour, alpha);
    // The gauge's value must be in metres per second and DashSpeedFactor must already hold this
    // frame's unit; DrawDashboard sets it before any type routine.
    const float speed = std::clamp(DashSpeedFactor * SpeedGauge.Value, 0.0f, 999.0f);
    char text[16];
    std::snprintf(text, sizeof(text), "%.0f", static_cast<double>(speed));
    RaiseDashDigits(text, 0x60);
    const float w = SpeedGauge.RadiusX;
    const float h = SpeedGauge.RadiusY;
    DashDigitsRight(text, SpeedGauge.CentreX, SpeedGauge.CentreY, w, h, colour);
    const char *unit = SpeedUnitKmh ? Tx(Text_3a_smallkmh) : Tx(Text_3a_smallmph);
    // The centre is the right edge of the digits and the left edge of the unit, so the unit
    // follows directly, set low beside them from 0.59 to 0.89 of their height.
    InstrumentText(unit, SpeedGauge.CentreX, SpeedGauge.CentreY + h - 0.41f * h, 0.3f * w, 0.3f * h, colour, 0);
}

void DrawBoostReadout(int halve, uint32_t alpha)
{
    uint32_t colour = ClockTextPacked();
    if (halve) {
        colour = HalveColour(colour);
    }
    colour = WithAlpha(colour, alpha);
    char text[16];
    if (PressureUnitBar) {
        std::snprintf(text, sizeof(text), "%.2f", static_cast<double>(std::clamp(BoostGauge.Value, -9.99f, 9.99f)));
    } else {
        // The value is in bar and is turned into psi only here, so 0.8 prints as "11.8". The
        // limits keep either text to at most two digits before the point.
        std::snprintf(text, sizeof(text), "%.1f",
                      static_cast<double>(std::clamp(BoostGauge.Value * 14.7f, -99.9f, 99.9f)));
    }
    RaiseDashDigits(text, 0x60);
    const float w = BoostGauge.RadiusX;
    const float h = BoostGauge.RadiusY;
    DashDigitsRight(text, BoostGauge.CentreX, BoostGauge.CentreY, w, h, colour);
    const char *unit = PressureUnitBar ? Tx(Text_3h_smallbar) : Tx(Text_3h_smallpsi);
    InstrumentText(unit, BoostGauge.CentreX, BoostGauge.CentreY + h - 0.41f * h, 0.3f * w, 0.3f * h, colour, 0);
}

void DrawDashLights(const InstrumentCar &car, const uint8_t *records, uint32_t dashFlags, uint32_t lightMask)
{
    (void)dashFlags;
    for (int i = 0; i < DashLightCount; ++i) {
        // A light that is not fitted draws nothing, yet its four-byte record still holds its place
        // in the data. A fitted light that is off is drawn in the dark colour.
        if ((car.lightsFitted & (1u << i)) == 0) {
            continue;
        }
        const uint8_t *r = records + i * 4;
        const float x = static_cast<float>(r[0]) * 0.01f - 1.0f;
        const float y = static_cast<float>(r[1]) * 0.01f - 1.0f;
        const float size = static_cast<float>(r[2]) * 0.01f;
        const uint32_t icon = r[3];
        const uint32_t colour = (lightMask & (1u << i)) ? DashLightColours[i] : DashLightDark;
        // An icon number the light has no text for draws the lamp sprite.
        if (icon == 0 || icon >= DashLightTexts[i].count) {
            QueueDashLamp(x, y, size, colour);
        } else {
            const char *text = DashLightTexts[i].texts[icon];
            const float w = InstrumentMeasure(text, 1.5f * size, SymbolCodePage);
            // The record's size is a half size: the symbol is twice as tall and starts one size
            // above y, so it is centred where the lamp sprite would be.
            InstrumentText(text, x - w * 0.5f, y - size, 1.5f * size, 2.0f * size, colour, SymbolCodePage);
        }
    }
}

// --- The dashboard into the clock target -----------------------------------------------------------------

TextureRecord *DrawDashboard(const InstrumentCar &car, float frameRate)
{
    // The type routines and readouts take these two colours from globals, so they are swapped for
    // the dash type and must be put back on every way out after the switch.
    const Colour savedText = ClockTextColour;
    const Colour savedNeedle = ClockNeedleColour;
    auto restoreColours = [&]() {
        ClockTextColour = savedText;
        ClockNeedleColour = savedNeedle;
    };
    const Colour black = {0, 0, 0, 0};
    uint32_t clear = 0xff000000u;
    switch (car.dashType) {
    case 1:
        break;
    case 2:
        // Under Modulate2xOn the background is mid grey, since doubling the texture's colours
        // brings it up to white.
        clear = Modulate2xOn ? 0xff808080u : 0xffffffffu;
        ClockTextColour = black;
        ClockNeedleColour = black;
        break;
    case 3:
        clear = PackColourSetting(DashColourSettings[0]);
        ClockTextColour = black;
        ClockNeedleColour = black;
        break;
    case 4:
    case 6:
        ClockTextColour = DashColourSettings[2];
        break;
    case 5:
        ClockTextColour = DashColourSettings[1];
        break;
    default:
        // An unknown dash type leaves before any colour or render state was touched, so there is
        // nothing to restore.
        return nullptr;
    }
    Material *clock = StandardMaterials.clock;
    if (clock == nullptr || clock->texture == nullptr || !BeginRenderToTexture(clock->texture, 0)) {
        restoreColours();
        return nullptr;
    }
    const ScreenTransformState savedTransform = GetScreenTransform();
    // The previous transform was saved just above, because the routines place everything in
    // coordinates from -1 to 1 across the whole target.
    SetScreenTransform(0.0f, 0.0f, 1.0f, 1.0f);
    ClearFrame(clear, ClearTarget);
    BeginRenderScene();
    const uint32_t mask = GetDashLightFlags(car);
    DashSpeedFactor = SpeedFactorOfUnits();
    SetGearGlyph(car);
    // Caps left waiting by an earlier gauge draw would otherwise be painted into this dashboard by
    // EndDashRoutine.
    DiscardPendingGaugeCaps();
    switch (car.dashType) {
    case 4:
    case 5:
        DrawDigitalDash(car, mask);
        break;
    case 6:
        DrawShiftLightDash(car, mask);
        break;
    case 3:
        DrawRevBarDash(car, mask);
        break;
    default:
        DrawDialDash(car, mask, frameRate);
        break;
    }
    EndRenderScene();
    EndRenderToTexture();
    restoreColours();
    RestoreScreenTransform(savedTransform);
    DashboardPainted = 1;
    return car.dashType >= 4 ? clock->texture : nullptr;
}

TextureRecord *DrawDashboard(CarObject *car, float frameRate)
{
    if (car == nullptr) {
        return nullptr;
    }
    InstrumentCar values;
    ReadInstrumentCar(*car, &values);
    return DrawDashboard(values, frameRate);
}

void DrawViewedCarDashboard(CarObject *car)
{
    DashboardTexture = DrawDashboard(car, FrameRate);
}

// --- What the instruments read of the car ----------------------------------------------------------------

void ReadInstrumentCar(const CarObject &car, InstrumentCar *out)
{
    InstrumentCar &v = *out;
    // Starting from zero matters: the flags, layout bytes and pressure are filled only under
    // conditions below, and the lamp states are gathered by OR.
    v = InstrumentCar{};
    v.stateWord = car.dataFlags;
    v.remote = car.isRemote != 0;
    std::memcpy(v.modelCode, car.shortName, 3);
    v.modelCode[3] = 0;
    v.dashType = car.modelVariant;
    // The first four bytes are the flag word, lowest byte first, and the rest becomes dashData, so
    // the offsets in the drawing code count from after the flags. Fewer than four bytes leave both
    // at zero, and a long record is cut to MaxDashboardBytes.
    const int length = std::min<int>(car.dashboardLength, MaxDashboardBytes);
    if (length >= 4) {
        v.dashFlags = static_cast<uint32_t>(car.dashboard[0]) | static_cast<uint32_t>(car.dashboard[1]) << 8 |
                      static_cast<uint32_t>(car.dashboard[2]) << 16 | static_cast<uint32_t>(car.dashboard[3]) << 24;
        std::memcpy(v.dashData, car.dashboard + 4, static_cast<size_t>(length - 4));
    }
    FormatLiveSettingLine(&car, v.liveLine, sizeof(v.liveLine));
    v.gearIndex = car.gear;
    v.gearCount = car.gearCount;
    v.displaySpeed = car.dashSpeed;
    // The speed scale ends 15 percent above the estimated top speed; without an estimate it takes
    // 70 m/s, which is 252 km/h.
    v.fullScaleSpeed = car.topSpeedEstimate > 0.0f ? car.topSpeedEstimate * 1.15f : 70.0f;
    const CarEngine &e = car.engine;
    // The reading is derived from engine speed: 0 to 2 up to idle, then 2 to 7 at the rev limit.
    // With an idle of 100 and a limit of 800, a speed of 450 gives 2 + 5 * 350 / 700 = 4.5.
    if (e.idleSpeed > 0.0f && e.smoothedSpeed < e.idleSpeed) {
        v.pressureValue = 2.0f * e.smoothedSpeed / e.idleSpeed;
    } else if (e.maxSpeed > e.idleSpeed) {
        v.pressureValue = 2.0f + 5.0f * (e.smoothedSpeed - e.idleSpeed) / (e.maxSpeed - e.idleSpeed);
    }
    v.lightsFitted = car.dashLights;
    v.distance = car.dashDistance;
    v.fuel = car.fuel;
    v.tankSize = car.tankSize;
    v.fuelLapCount = static_cast<int32_t>(car.fuelLapCount);
    v.fuelUsedInLaps = car.fuelLapTotal;
    v.throttle = e.throttle;
    v.brake = car.brake;
    v.clutch = e.clutchPedal;
    v.handbrake = car.handbrake;
    v.tcSwitch = car.tcOff;
    v.tcFactor = car.tractionFactor;
    for (const uint8_t lamp : car.tcLight) {
        v.tcState |= lamp;
    }
    v.pitLimiter = car.speedLimit != 0;
    v.absFitted = car.absFitted;
    for (const uint8_t release : car.absRelease) {
        v.absState |= release;
    }
    v.headlights = car.headlight;
    v.indicators = car.indicator & 3u;
    v.flashCycle = static_cast<int32_t>(car.cycleCounter % 1000u);
    // Testing for remote first means ChooseAutoGear is asked only for local cars; its answer 2
    // counts as the advice to change up.
    v.changeUp = !v.remote && car.ChooseAutoGear(e.speed) == 2;
    v.engineFlags = e.flags;
    v.idleSpeed = e.idleSpeed;
    v.maxSpeed = e.maxSpeed;
    // These two set the steps of the digital dash's rev lamps, which takes its lowest step, 84
    // percent, from their difference.
    v.shiftSpeedA = e.maxSpeed * 0.96f;
    v.shiftSpeedB = e.maxSpeed * 0.90f;
    v.engineSpeed = e.speed;
    v.engineDisplaySpeed = e.smoothedSpeed;
    v.boostScale = e.maxBoost;
    v.boost = e.boost;
    v.running = e.running;
    constexpr uint32_t NoLineTime = 360000;   // hundredths: no time
    v.lastLineTime = car.lastTime < NoLineTime ? static_cast<float>(car.lastTime) * 0.01f : 0.0f;
    // The link decides when one is set; otherwise a lap counts as timed when the last time is
    // above zero and below the limit of one hour.
    v.lapTimed = HudCarLinks.lapTimed != nullptr ? HudCarLinks.lapTimed(&car)
                                                 : (car.lastTime > 0 && car.lastTime < NoLineTime);
    v.nextLine = car.nextLine;
    v.steerAsked = car.steerTarget;
    v.wheelAngle = car.wheelSteerAngle;
    // The lock is stored in degrees and kept here in radians; a car without a setup gets 45
    // degrees.
    v.steerLock = car.setup != nullptr ? static_cast<float>(car.setup->maxLock) * DashPi / 180.0f : DashPi / 4.0f;
}
