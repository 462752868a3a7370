#pragma once

#include <cstdint>

// The round instruments of the cockpit dashboards and of the head-up display:
// the scale-and-needle dial, the wide steering indicator and the pedal bars.
// Everything is 2D in screen units of the drawing target (x and y from -1 to
// 1, y down). A point at angle a and radii (rx, ry) about (cx, cy) is
// (cx + rx cos a, cy - ry sin a): positive angles turn anticlockwise and a
// negative sweep turns clockwise. The callers set the render target, the text
// batch and the colours; marks and needles are queued in the current text
// batch, texts in its glyph quads.

struct DialGauge {
    int32_t Range;        // value at the end of the scale
    int32_t Step;         // value per scale step
    int32_t RedFrom;      // styles 2 and 3: marks after which the scale is red; 0 none
    float CentreX;
    float CentreY;
    uint8_t Style;        // 1..7
    uint8_t NeedleOn;
    uint8_t Spare[2];
    float RadiusX;        // radii of the scale (the marks reach 1.36 times these)
    float RadiusY;
    float StartAngle;     // angle of value 0
    float Sweep;          // angle from 0 to Range (negative clockwise)
    const char *Label;    // short text above the centre (symbol page), or null
    float Value;          // needle value in scale units; -1 no needle

    void Init(int32_t range, int32_t step, const char *label, float start, float sweep);
    // Scale, numbers, label, needle (or the clock's hands) and, with cap,
    // the centre cap. halve halves every colour (the modulate-by-two stage
    // doubles them back); alpha is OR'ed into the scale colour.
    void Draw(float labelScale, float tickScale, int halve, uint32_t alpha, int cap);
};

// One needle quad about the gauge's centre: tip at (Lx, Ly) along the angle,
// the base 12 % out with the cap (under it) or 12 % behind the centre.
void DrawGaugeNeedle(const DialGauge &gauge, float angle, float lengthX, float lengthY, float widthX, float widthY,
                     uint32_t colour, int cap);

// The caps of the dials drawn since the last call, drawn now: the dashboards
// call it after their queued marks and needles went out, so that the caps lie
// over the needles' bases.
void DrawPendingGaugeCaps();
void DiscardPendingGaugeCaps();

// One quad of the whole texture, centred on (x, y), into the screen batch
// that is open.
void AddScreenSprite(float x, float y, float halfX, float halfY, uint32_t colour);

// Half the steering indicator's span: pi x 0.1, set at start-up.
extern float RoundGaugeHalfAngle;
void InitRoundGauge();

struct RoundGaugeState;
// The head-up display's steering indicator: a thin arc band whose top edge
// passes through (0, y - 0.19), value B in black, then value A in the needle
// colour; 0 at the top, positive values to the left, full scale at the end.
void DrawRoundGauge(const RoundGaugeState &gauge, float y);
void DrawRoundGaugeNeedle(float value, float fullScale, uint32_t colour, float centreY, float inner, float outer);

// Four bars 0.02 wide to the left of xRight, from yBase up by 0.15 x value;
// a value of exactly 1.0 adds a white strip at the top. `scale` sizes the
// whole block (the first-run controls page draws it at 0.75).
void DrawPedalBars(float handbrake, float clutch, float brake, float throttle, float xRight, float yBase,
                   float scale = 1.0f);

// What the instrument drawers put out, for tests: a text (x[0], y[0] its top
// left, x[1] its width, y[1] its height), a quad of the text batch, a cap or
// a lamp square (x[0], y[0] the centre, x[1], y[1] the half-sizes), a band
// or wedge quad, a shade rectangle (x0, y0, x1, y1 in x[0], y[0], x[1], y[1])
// or a button face.
enum InstrumentKind {
    DrawnText,
    DrawnQuad,
    DrawnCap,
    DrawnLamp,
    DrawnBand,
    DrawnShade,
    DrawnFace,
};
struct InstrumentPrimitive {
    int kind;
    const char *text;
    float x[4];
    float y[4];
    uint32_t colour;
    int codePage;
};
using InstrumentSink = void (*)(const InstrumentPrimitive &primitive);
void SetInstrumentSink(InstrumentSink sink);
void ReportInstrument(int kind, const char *text, const float *x, const float *y, uint32_t colour, int codePage);

// Drawing helpers shared by the instrument files; each reports to the sink.
// A text of glyph cells `width` wide and `height` high (CursorFullBox).
float InstrumentMeasure(const char *text, float width, int codePage);
void InstrumentText(const char *text, float x, float y, float width, float height, uint32_t colour, int codePage);
void InstrumentQuad(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3, uint32_t colour);
void InstrumentShade(float x0, float y0, float x1, float y1, uint32_t colour);
// Halves each colour channel, keeping the alpha byte.
uint32_t HalveColour(uint32_t colour);
// "Clock Text " and "Clock Needle " as packed colours.
uint32_t ClockTextPacked();
uint32_t ClockNeedlePacked();
