/*
 * Packs the vector glyphs into a few alpha-only textures. BuildFontTextures moves a pen over a
 * white raster picture, draws the glyphs in black through DrawGlyphToRaster and stores texture
 * number and rectangle in the glyph itself; a full picture goes to MakeFontTexture, which halves
 * it into coverage, and is then wiped for the next. Triangles, dots and bands all pass through
 * GlyphBox, which turns glyph units with y up into pixels with y down. The raster target and
 * RasterCorners are shared state, so drawing belongs between BeginRasterImage and EndRasterImage,
 * one triangle at a time.
 */
#include "ui/font_textures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/card_config.h"
#include "core/colour.h"
#include "core/float_math.h"
#include "render/render_device.h"
#include "render/software_raster.h"
#include "render/texture_files.h"
#include "render/texture_manager.h"
#include "ui/font.h"
#include "ui/message_lines.h"
#include "ui/text_batch.h"

namespace {

constexpr int EllipseSegments = 24;
constexpr int BandSegments = 7;
constexpr int QuarterPixels = 4;
// Rows start at -1 and step by 0.25, so the eighth is at 0.75 and the next, at 1.0, passes this
// limit: eight rows fill a picture.
constexpr float RowLimit = 0.99f;
constexpr int WidthDonorGlyph = 95;

struct BoxPoint {
    float x;  // pixels
    float y;
};

// The glyph cell mapped onto a pixel box, with the glyph's own columns.
struct GlyphBox {
    float left;
    float top;
    float width;    // pixels of 7 units
    float height;   // pixels of 9 units
    float right;    // the glyph's right edge

    BoxPoint Map(float x, float y) const
    {
        // In an 80 x 120 box the point (3.5, 9) lands 40 pixels from the left on the top edge; y =
        // 0 lands on the bottom, as pixel rows run downwards.
        return {left + x / GlyphCellWidth * width, top + (1.0f - y / GlyphCellHeight) * height};
    }

    BoxPoint Clamp(BoxPoint p) const
    {
        return {std::clamp(p.x, left, right), std::clamp(p.y, top, top + height)};
    }
};

RasterCorner ToCorner(BoxPoint p)
{
    return {static_cast<int>(std::lround(p.x * QuarterPixels)), static_cast<int>(std::lround(p.y * QuarterPixels))};
}

// The raster fills a triangle only when its corners run with a negative
// signed area (y down); the font does not promise an order.
void FillOriented(BoxPoint a, BoxPoint b, BoxPoint c, uint32_t pixel)
{
    RasterCorners[0] = ToCorner(a);
    RasterCorners[1] = ToCorner(b);
    RasterCorners[2] = ToCorner(c);
    const int64_t area = static_cast<int64_t>(RasterCorners[1].x - RasterCorners[0].x) *
                             (RasterCorners[2].y - RasterCorners[0].y) -
                         static_cast<int64_t>(RasterCorners[2].x - RasterCorners[0].x) *
                             (RasterCorners[1].y - RasterCorners[0].y);
    // The corners (0,0), (4,0), (0,4) give 4 * 4 - 0 * 0 = 16, so the last two change places; a
    // zero area passes unchanged.
    if (area > 0) {
        std::swap(RasterCorners[1], RasterCorners[2]);
    }
    FillRasterTriangle(pixel);
}

// One side of a band: a cubic from p0 to p1 whose directions at the ends are
// the two slope angles, measured from the chord.
BoxPoint BandSide(BoxPoint p0, BoxPoint p1, float startSlope, float endSlope, float t)
{
    // With both angles 0 the two tangents equal the chord and the cubic is the straight line from
    // p0 to p1. A positive angle turns clockwise on screen, because y runs down.
    const float dx = p1.x - p0.x;
    const float dy = p1.y - p0.y;
    const float c0 = FloatCos(startSlope);
    const float s0 = FloatSin(startSlope);
    const float c1 = FloatCos(endSlope);
    const float s1 = FloatSin(endSlope);
    // Tangents of chord length, turned from the chord by the angles.
    const float t0x = dx * c0 - dy * s0;
    const float t0y = dx * s0 + dy * c0;
    const float t1x = dx * c1 - dy * s1;
    const float t1y = dx * s1 + dy * c1;
    const float t2 = t * t;
    const float t3 = t2 * t;
    const float h00 = 2.0f * t3 - 3.0f * t2 + 1.0f;
    const float h10 = t3 - 2.0f * t2 + t;
    const float h01 = -2.0f * t3 + 3.0f * t2;
    const float h11 = t3 - t2;
    return {h00 * p0.x + h10 * t0x + h01 * p1.x + h11 * t1x, h00 * p0.y + h10 * t0y + h01 * p1.y + h11 * t1y};
}

void StrokeEnds(const FontGlyph &glyph, const GlyphBox &box, int stroke, int turn, BoxPoint *a, BoxPoint *b)
{
    const GlyphStroke &s = glyph.strokes[stroke];
    *a = box.Map(glyph.pairs[s.first].a, glyph.pairs[s.first].b);
    *b = box.Map(glyph.pairs[s.second].a, glyph.pairs[s.second].b);
    // The order of the ends decides which point belongs to side 0 and which to side 1; with one
    // end the wrong way round the band would cross itself.
    if (turn == 0) {
        std::swap(*a, *b);
    }
}

void FillBand(const FontGlyph &glyph, const GlyphBox &box, const GlyphCurve &curve, uint32_t pixel)
{
    BoxPoint start[2];
    BoxPoint end[2];
    StrokeEnds(glyph, box, curve.startStroke, curve.startTurn, &start[0], &start[1]);
    StrokeEnds(glyph, box, curve.endStroke, curve.endTurn, &end[0], &end[1]);
    // Only the drawn points are clamped; start and end stay as mapped, so that the limit of the
    // box does not bend the curve computed from them.
    BoxPoint previous[2] = {box.Clamp(start[0]), box.Clamp(start[1])};
    for (int i = 1; i <= BandSegments; ++i) {
        const float t = static_cast<float>(i) / BandSegments;
        BoxPoint next[2];
        for (int side = 0; side < 2; ++side) {
            next[side] = box.Clamp(BandSide(start[side], end[side], curve.slope[side][0], curve.slope[side][1], t));
        }
        // The two triangles share the diagonal from previous[0] to next[1] and together cover one
        // slice; seven slices make the band.
        FillOriented(previous[0], previous[1], next[1], pixel);
        FillOriented(next[1], next[0], previous[0], pixel);
        previous[0] = next[0];
        previous[1] = next[1];
    }
}

void FillDot(const FontGlyph &glyph, const GlyphBox &box, const GlyphDot &dot, uint32_t pixel)
{
    const BoxPoint centre = box.Clamp(box.Map(glyph.pairs[dot.point].a, glyph.pairs[dot.point].b));
    float rx = 0.1f * static_cast<float>(dot.radiusX) / GlyphCellWidth * box.width;
    float ry = 0.1f * static_cast<float>(dot.radiusY) / GlyphCellHeight * box.height;
    // The clamped centre makes the distances to the edges zero or more, so the radii shrink to
    // what fits and cannot turn negative. A radiusX of 5 in an 80-pixel cell is 5.71 pixels,
    // passed on as 22 quarter pixels.
    rx = std::min({rx, centre.x - box.left, box.right - centre.x});
    ry = std::min({ry, centre.y - box.top, box.top + box.height - centre.y});
    const RasterCorner c = ToCorner(centre);
    FillRasterEllipse(c.x, c.y, static_cast<int>(rx * QuarterPixels), static_cast<int>(ry * QuarterPixels), pixel,
                      EllipseSegments);
}

TextureRecord *FontTexture(int n)
{
    char name[24];
    std::snprintf(name, sizeof(name), "FONT%dAONLY", n);
    return FindTexture(name);
}

// Makes texture n from the raster's picture: alpha 255 where drawn on.
int MakeFontTexture(int n, uint16_t white)
{
    const uint16_t *picture = static_cast<const uint16_t *>(RasterTarget.pixels);
    // Box-filtered to the texture size: what smooths the glyph edges. The
    // first halving is read straight from the picture (alpha 255 where drawn
    // on, white colour), without a full-size copy of it.
    static_assert(FontPictureSide >= 2 * FontTextureSide);
    int side = FontPictureSide / 2;
    // The bytes all start at 255, so the colour stays white and the loop writes the alpha byte
    // alone.
    std::vector<uint8_t> pixels(static_cast<size_t>(side) * side * 4, 255);
    for (int y = 0; y < side; ++y) {
        const uint16_t *top = picture + static_cast<size_t>(2 * y) * FontPictureSide;
        const uint16_t *bottom = top + FontPictureSide;
        uint8_t *out = pixels.data() + static_cast<size_t>(y) * side * 4;
        for (int x = 0; x < side; ++x) {
            const int inked = (top[2 * x] != white ? 1 : 0) + (top[2 * x + 1] != white ? 1 : 0)
                              + (bottom[2 * x] != white ? 1 : 0) + (bottom[2 * x + 1] != white ? 1 : 0);
            // One to four inked pixels of the 2 x 2 block give 63, 127, 191 and 255.
            out[static_cast<size_t>(x) * 4 + 3] = static_cast<uint8_t>(inked * 255 >> 2);
        }
    }
    while (side > FontTextureSide) {
        DownsampleImage32(pixels.data(), side, AlphaKindOnly);
        side /= 2;
    }
    char name[24];
    std::snprintf(name, sizeof(name), "FONT%dAONLY", n);
    TextureRecord *record = nullptr;
    return CreateRawAlphaTexture(name, pixels.data(), side, &record) ? 0 : -1;
}

}  // namespace

void DrawGlyphToRaster(const FontGlyph &glyph, float left, float top, float width, float height, uint32_t pixel)
{
    const GlyphBox box = {left, top, width, height, left + glyph.width / GlyphCellWidth * width};
    for (int i = 0; i < glyph.triangleCount; ++i) {
        const GlyphTriangle &t = glyph.triangles[i];
        FillOriented(box.Map(glyph.pairs[t.corner[0]].a, glyph.pairs[t.corner[0]].b),
                     box.Map(glyph.pairs[t.corner[1]].a, glyph.pairs[t.corner[1]].b),
                     box.Map(glyph.pairs[t.corner[2]].a, glyph.pairs[t.corner[2]].b), pixel);
    }
    for (int i = 0; i < glyph.dotCount; ++i) {
        FillDot(glyph, box, glyph.dots[i], pixel);
    }
    for (int i = 0; i < glyph.curveCount; ++i) {
        FillBand(glyph, box, glyph.curves[i], pixel);
    }
}

void ReleaseFontTextures()
{
    for (int n = 0; n < MaxFontTextures; ++n) {
        if (TextureRecord *record = FontTexture(n)) {
            DeleteTexture(record);
        }
    }
}

int BuildFontTextures()
{
    if (RenderDevice.Device == nullptr) {
        ReleaseFontTextures();
        return 0;
    }
    if (!BeginRasterImage(FontPictureSide)) {
        return -1;
    }
    const uint32_t white = PackRgb565(255, 255, 255);
    const uint32_t black = PackRgb565(0, 0, 0);
    const float pixelsPerUnit = FontPictureSide * 0.5f;
    FillRasterImage(white);
    int texture = 0;
    int made = 0;
    bool drawn = false;
    bool failed = false;
    float x = -1.0f;
    float y = -1.0f;
    for (int g = 0; g < FontGlyphCount && !failed; ++g) {
        FontGlyph &glyph = FontGlyphs[g];
        // Glyphs up to 95 are placed even without points, so an empty one there still gets a
        // rectangle of its own width.
        if (g > WidthDonorGlyph && glyph.count == 0) {
            continue;   // takes glyph 95's place below
        }
        // Glyphs advance by their own width: a full one takes 80 pixels plus a gap of 8, so eleven
        // fit in a row of 1024, the last ending at 960.
        const float w = glyph.width * FontGlyphDrawWidth / GlyphCellWidth;
        if (x + w > 1.0f) {
            x = -1.0f;
            y += FontGlyphRowHeight;
            if (y > RowLimit) {
                if (texture >= MaxFontTextures || MakeFontTexture(texture, static_cast<uint16_t>(white)) != 0) {
                    failed = true;
                    break;
                }
                ++made;
                ++texture;
                FillRasterImage(white);
                drawn = false;
                y = -1.0f;
            }
        }
        if (texture >= MaxFontTextures) {
            failed = true;
            break;
        }
        DrawGlyphToRaster(glyph, (x + 1.0f) * pixelsPerUnit, (y + 1.0f) * pixelsPerUnit,
                          FontGlyphDrawWidth * pixelsPerUnit, FontGlyphDrawHeight * pixelsPerUnit, black);
        drawn = true;
        glyph.texture = static_cast<uint8_t>(texture);
        // The rectangle reaches half a gap, 4 picture pixels, past the glyph on both sides: at x =
        // -1 with w = 0.15625, u1 is 84 / 1024. The margins of neighbours meet in the middle of
        // the gap without overlapping.
        glyph.u0 = (x - 1.0f / 128.0f + 1.0f) * 0.5f;
        glyph.u1 = (x + w) * 0.5f + 0.50390625f;
        glyph.v0 = (y + 1.0f) * 0.5f;
        glyph.v1 = y * 0.5f + 0.615f;
        x += w + FontGlyphGap;
    }
    // The loop hands over a picture only when a glyph no longer fits, so the last one is still
    // waiting here.
    if (!failed && drawn) {
        if (MakeFontTexture(texture, static_cast<uint16_t>(white)) != 0) {
            failed = true;
        } else {
            ++made;
        }
    }
    EndRasterImage();
    // An empty glyph above 95 shows glyph 95's picture; its own width and points stay as they are.
    const FontGlyph &donor = FontGlyphs[WidthDonorGlyph];
    for (int g = WidthDonorGlyph + 1; g < FontGlyphCount; ++g) {
        FontGlyph &glyph = FontGlyphs[g];
        if (glyph.count == 0) {
            glyph.texture = donor.texture;
            glyph.u0 = donor.u0;
            glyph.u1 = donor.u1;
            glyph.v0 = donor.v0;
            glyph.v1 = donor.v1;
        }
    }
    return failed ? -1 : made;
}

int RebuildFontTextures()
{
    ReleaseCachePages();
    ClearCharCaches();
    // Without a device BuildFontTextures returns 0, which counts as success here; only a negative
    // result is a failure.
    return BuildFontTextures() < 0 ? 0 : 1;
}
