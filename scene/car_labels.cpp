/*
 * Draws the rear-view mirror and a second framed picture as screen quads, and works out the
 * floating name label of one car at a time. Each picture is a textured batch followed by an
 * untextured batch of four border strips. A label is only prepared: its text, colour, code page
 * and place are stored in the car, and an empty text stands for no label. The text is therefore
 * cleared first, and the other fields are filled only after the near, distance and view tests.
 */
#include "scene/car_labels.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/main_window.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "render/geometry_batch.h"
#include "render/view.h"
#include "scene/car_draw.h"
#include "ui/interface_draw.h"
#include "ui/text_draw.h"
#include "vehicle/car_object.h"

int MirrorAtTop = 0;

namespace {

constexpr float FrameThickness = 0.006f;
constexpr uint32_t White = 0xFFFFFFFFu;
constexpr uint32_t MirrorFrameColour = 0xFF000000u;
constexpr uint32_t QuadFrameColour = 0xFF808080u;
constexpr float LabelRaise = 1.5f;
constexpr float LabelSize = 0.3f;

// A thickness rounded up to whole pixels.
float WholePixels(float thickness, float pixel)
{
    // The negated test also catches NaN; returning the thickness unchanged avoids a division by
    // zero.
    if (!(pixel > 0.0f)) {
        return thickness;
    }
    // The result is at least one pixel: a ratio of 0.3 gives 1, 2.2 gives 2 and 2.6 gives 3.
    return (std::trunc(thickness / pixel - 0.499999f) + 1.0f) * pixel;
}

void ScreenRect(float x0, float y0, float x1, float y1, uint32_t colour)
{
    const uint16_t a = AddScreenVertex(x0, y0, 0.0f, 0.0f, colour);
    const uint16_t b = AddScreenVertex(x1, y0, 0.0f, 0.0f, colour);
    const uint16_t c = AddScreenVertex(x1, y1, 0.0f, 0.0f, colour);
    const uint16_t d = AddScreenVertex(x0, y1, 0.0f, 0.0f, colour);
    AddScreenQuad(a, b, c, d);
}

// Four untextured quads around the box, each `tx` / `ty` thick.
void DrawFrame(float x0, float y0, float x1, float y1, uint32_t colour)
{
    const float ty = WholePixels(FrameThickness, PixelHeight);
    const float tx = WholePixels(FrameThickness * ScreenAspect, PixelWidth);
    BeginScreenBatch(nullptr);
    // The top and bottom strips reach tx past the box and fill the corners, so the side strips
    // need only span y0 to y1 and none overlap.
    ScreenRect(x0 - tx, y0 - ty, x1 + tx, y0, colour);
    ScreenRect(x0 - tx, y1, x1 + tx, y1 + ty, colour);
    ScreenRect(x0 - tx, y0, x0, y1, colour);
    ScreenRect(x1, y0, x1 + tx, y1, colour);
    FlushScreenBatch();
}

void TexturedQuad(Material *texture, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1)
{
    BeginScreenBatch(texture);
    const uint16_t a = AddScreenVertex(x0, y0, u0, v0, White);
    const uint16_t b = AddScreenVertex(x1, y0, u1, v0, White);
    const uint16_t c = AddScreenVertex(x1, y1, u1, v1, White);
    const uint16_t d = AddScreenVertex(x0, y1, u0, v1, White);
    AddScreenQuad(a, b, c, d);
    FlushScreenBatch();
}

}  // namespace

MirrorPlace GetMirrorPlace(float pitch)
{
    float half = 0.0f;
    float centre = 0.0f;
    if (MirrorAtTop) {
        half = 0.075f;
        centre = -0.65f;
    } else {
        // k runs from 0 at level or upward pitch to 1 at -pi/8; -pi/16 gives 0.5 and a centre of
        // -0.8666. A non-finite pitch counts as level.
        float k = pitch / (3.14159265f * -0.125f);
        k = !std::isfinite(k) || k < 0.0f ? 0.0f : k > 1.0f ? 1.0f : k;
        half = 0.08333f;
        centre = -0.8333f - 0.0666f * k;
    }
    // 1.6666666 is one over the quad's width of 0.6, so the v range follows the quad's height.
    // With ScreenAspect 0.75 and half 0.075, h is 0.09375 and v runs from 0.40625 to 0.59375.
    const float h = ScreenAspect * half * 1.6666666f;
    MirrorPlace place{};
    place.x0 = -0.3f;
    place.x1 = 0.3f;
    place.y0 = centre - half;
    place.y1 = centre + half;
    place.u0 = 0.99902344f;
    place.u1 = 0.0009765625f;
    place.v0 = 0.5f - h;
    place.v1 = 0.5f + h;
    place.frameX = WholePixels(FrameThickness * ScreenAspect, PixelWidth);
    place.frameY = WholePixels(FrameThickness, PixelHeight);
    return place;
}

void DrawMirror(Material *texture, float pitch)
{
    const MirrorPlace m = GetMirrorPlace(pitch);
    TexturedQuad(texture, m.x0, m.y0, m.x1, m.y1, m.u0, m.v0, m.u1, m.v1);
    // DrawFrame works out its thickness by the same formulas as frameX and frameY, so the two must
    // change together.
    DrawFrame(m.x0, m.y0, m.x1, m.y1, MirrorFrameColour);
}

void DrawFramedQuad(Material *texture)
{
    TexturedQuad(texture, -0.2f, 0.38f, 0.2f, 0.62f, 0.0f, 0.0f, 1.0f, 0.5f);
    DrawFrame(-0.2f, 0.38f, 0.2f, 0.62f, QuadFrameColour);
}

void DrawCarNameLabels(PlayerSlot *slot, int mirror)
{
    if (slot == nullptr || slot->car == nullptr) {
        return;
    }
    CarObject &car = *slot->car;
    char *text = reinterpret_cast<char *>(car.nameTextState);
    const int size = static_cast<int>(sizeof car.nameTextState);
    text[0] = 0;
    // 1.
    const FixVector above = {car.position.x - CurrentView->eye.x, car.position.y - CurrentView->eye.y,
                             car.position.z - CurrentView->eye.z +
                                 static_cast<int32_t>(std::lround((LabelRaise + car.labelHeight) * 65536.0f))};
    FixVector p;
    TransformFixVector(ViewMatrix.matrix, above, p);
    if (p.z <= ViewNearLimit) {
        return;
    }
    // 2.
    const float depth = static_cast<float>(p.z) / 65536.0f;
    const float distance = depth * ViewZoomFactor;
    const float limit = mirror ? MirrorLabelDistanceLimit : LabelDistanceLimit;
    if (!(distance < limit)) {
        return;
    }
    // 3.
    const char *name = slot->info.name;
    if (CtrlHeld && ShiftHeld && CarDrawLinks.connectionUserName != nullptr) {
        const char *user = CarDrawLinks.connectionUserName(slot);
        if (user != nullptr && user[0] != 0) {
            name = user;
        }
    }
    // 4. Bounded into the 96-byte field: a long name with a tag is cut.
    int codePage = 0;
    // Lag comes first and replaces the name altogether; then the tag, the debug figure and the
    // plain name. A supplied pattern is used as the format, so it must take exactly one double.
    if (car.lagState > 0) {
        const char *pattern = CarDrawLinks.lagPattern != nullptr ? CarDrawLinks.lagPattern(&codePage) : nullptr;
        if (pattern == nullptr || pattern[0] == 0) {
            pattern = "LAG (%.2f)";
            codePage = 0;
        }
        std::snprintf(text, size, pattern, static_cast<double>(car.lagFigure));
    } else if (car.tagText[0] != 0) {
        // The precision stops the read at the field's size, so tagText needs no terminating zero.
        std::snprintf(text, size, "%s^8 (%.*s)", name, static_cast<int>(sizeof car.tagText), car.tagText);
    } else if (OnlineFlag && CarDrawLinks.netDebugShown != nullptr && CarDrawLinks.netDebugShown()) {
        std::snprintf(text, size, "%s^8 (%.2f)", name, static_cast<double>(car.lagFigure));
    } else {
        std::snprintf(text, size, "%s", name);
    }
    // 5.
    const float saved = TextWidthScale;
    // Measuring uses the shared width scale, so it is set to 1 for this call and then put back.
    TextWidthScale = 1.0f;
    const float w = MeasureCodedText(text, LabelSize, codePage);
    TextWidthScale = saved;
    // Half the text's width plus 0.225, in 16.16 fixed point: a width of 2 gives 80281.
    const int32_t sphere = static_cast<int32_t>(w / 2.0f * 65536.0f + 14745.6f);
    if (ClassifySphereInView(p, sphere) == ViewOutside) {
        text[0] = 0;
        return;
    }
    // 6.
    int alpha = 255;
    if (distance > 0.8f * limit) {
        // Opaque up to 80 % of the limit, then fading linearly to nothing: with a limit of 60,
        // distance 48 gives 255 and 57 gives 64.
        alpha = 255 - static_cast<int>(std::lround((distance - 0.8f * limit) * 255.0f / (0.2f * limit)));
        alpha = alpha < 0 ? 0 : alpha;
    }
    car.labelColour = static_cast<uint32_t>(alpha) << 24 | LabelColour;
    car.labelCodePage = static_cast<uint32_t>(codePage);
    // 7.
    const float x = static_cast<float>(p.x) / 65536.0f;
    // The text starts half its width from the centre, on the opposite side for the mirror because
    // that image is reversed.
    car.labelPosition[0] = mirror ? x + w / 2.0f : x - w / 2.0f;
    car.labelPosition[1] = static_cast<float>(p.y) / 65536.0f;
    car.labelPosition[2] = depth;
    car.labelMirror = static_cast<uint8_t>(mirror ? 1 : 0);
}
