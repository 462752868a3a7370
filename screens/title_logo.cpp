/*
 * Places and draws the title logo and the centred text lines below it. ComputeTitleLogoLayout does
 * the geometry alone, without touching the device; DrawTitleLogo feeds it the current screen shape
 * and draws the band, the quad and the lines in that order.
 */
#include "screens/title_logo.h"

#include <cstdio>

#include "core/version.h"
#include "platform/graphics_device.h"
#include "render/geometry_batch.h"
#include "render/material.h"
#include "render/texture_manager.h"
#include "render/render_device.h"
#include "render/standard_textures.h"
#include "render/state_cache.h"
#include "ui/interface_draw.h"
#include "ui/text_draw.h"

const char TitleWebAddress[] = "www.kezvane.example";

namespace {

// The share of the logo texture's height that holds the picture.
constexpr float LogoBand = 0.32f;
constexpr float TitleTextSize = 0.02875f;  // 0.05 x 0.575
constexpr float TitleTextBox = 0.05f;
constexpr uint32_t OpaqueBlack = 0xFF000000u;

void DrawCentredLine(const char *text, float top, uint32_t colour)
{
    // Screen x runs from -1 to 1, so starting at minus half the width centres the text: a width of
    // 0.4 starts at -0.2.
    const float width = MeasureCodedText(text, TitleTextSize, 0);
    DrawTextOneColour(text, -0.5f * width, top, TitleTextSize, TitleTextBox, colour, CursorNone, 0);
}

void DrawLogoQuad(Material *logo, const TitleLogoLayout &at, uint32_t colour)
{
    const float x0 = at.centreX - at.halfWidth;
    const float x1 = at.centreX + at.halfWidth;
    const float y0 = at.centreY - at.halfHeight;
    const float y1 = at.centreY + at.halfHeight;
    // Blending is on just for this batch; the flush has to come before it is switched off.
    SetRenderStateCached(RsAlphaBlendEnable, 1);
    BeginScreenBatch(logo);
    const uint16_t a = AddScreenVertex(x0, y0, 0.0f, 0.0f, colour);
    const uint16_t b = AddScreenVertex(x1, y0, 1.0f, 0.0f, colour);
    const uint16_t c = AddScreenVertex(x1, y1, 1.0f, LogoBand, colour);
    const uint16_t d = AddScreenVertex(x0, y1, 0.0f, LogoBand, colour);
    AddScreenQuad(a, b, c, d);
    FlushScreenBatch();
    SetRenderStateCached(RsAlphaBlendEnable, 0);
}

}  // namespace

const char *TitleLineText()
{
    // The buffer is shared by all calls: callers must not free it, and a later call rewrites it.
    static char text[48];
    std::snprintf(text, sizeof text, "Kezvane %s", ProgramVersion);
    return text;
}

TitleLogoLayout ComputeTitleLogoLayout(int position, float widthOverHeight)
{
    TitleLogoLayout at{};
    at.halfWidth = position == LogoTop ? 0.44f : 0.88f;
    // Example, low on a 4:3 area: 1.333 x 0.88 x 0.32 = 0.375, above 0.32, so both halves shrink
    // by 0.852 and the half width becomes 0.75.
    at.halfHeight = widthOverHeight * at.halfWidth * LogoBand;
    // Low and at the top the logo keeps within its share of the height.
    if (position != LogoCentre && at.halfHeight > LogoBand) {
        const float scale = LogoBand / at.halfHeight;
        at.halfWidth *= scale;
        at.halfHeight *= scale;
    }
    switch (position) {
    case LogoLow:
        at.centreY = -0.54f;
        break;
    case LogoTop:
        at.centreX = 0.57f;
        // Puts the logo's upper edge exactly on the screen's top at -1.
        at.centreY = at.halfHeight - 1.0f;
        at.bandHeight = at.halfHeight + 0.67f * at.halfHeight;
        break;
    default:
        break;
    }
    return at;
}

float DrawTitleLogo(uint32_t colour, int position, int lineKind)
{
    float band = 0.0f;
    // A material whose picture did not load counts as no logo; the race
    // setup screen frees it while it lives.
    Material *logo = StandardMaterials.picture;
    if (logo != nullptr && logo->texture != nullptr && logo->texture->texture != 0 && RenderDevice.Device != nullptr) {
        const TitleLogoLayout at = ComputeTitleLogoLayout(position, WidthOverHeight);
        if (position == LogoTop) {
            DrawShadeRect(-1.0f, -1.0f, 1.0f, at.bandHeight - 1.0f, OpaqueBlack);
            // Flushed before the logo's own batch, so the band lies under the picture.
            FlushInterfaceBatch();
            band = at.bandHeight;
        }
        DrawLogoQuad(logo, at, colour);
    }
    if (lineKind == TitleLineAndAddress) {
        DrawCentredLine(TitleWebAddress, 0.76f - 0.5f * TitleTextBox, colour);
    }
    DrawTitleLine(colour);
    return band;
}

void DrawTitleLine(uint32_t colour)
{
    DrawCentredLine(TitleLineText(), 0.9f, colour);
}
