#include "tools/font_file.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/data_stream.h"
#include "platform/font_outline.h"
#include "tools/code_page_decode.h"
#include "tools/polygon_triangulate.h"
#include "ui/font.h"

namespace {

constexpr const char *SourceFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Curves are first flattened to this tolerance (glyph units); a glyph that
// then needs more points or triangles than a record can index is flattened
// again more coarsely.
constexpr float FlattenTolerance = 0.02f;
constexpr float CoarserTolerance = 1.5f;
constexpr int FlattenAttempts = 12;
constexpr size_t MaxGlyphPoints = 255;
constexpr size_t MaxGlyphTriangles = 255;

// The drawing adds 0.1 of the 7-unit size after each glyph.
constexpr float LetterSpacing = 0.7f;

// Console bitmap sampling: 4 x 4 samples per pixel; a pixel a quarter
// covered reaches 128, so that thin strokes survive at 11 rows.
constexpr int BitmapSamples = 4;
constexpr int BitmapGain = 2;

constexpr uint32_t NoBreakSpace = 0x00A0;
constexpr uint32_t SoftHyphen = 0x00AD;
constexpr uint32_t CheckMark = 0x2713;
constexpr uint32_t ReplacementCharacter = 0xFFFD;
constexpr uint32_t FirstPrivateUse = 0xE000;
constexpr uint32_t LastPrivateUse = 0xF8FF;

struct CodePageSource {
    uint16_t number;
    const char *converter;
    bool doubleByte;
};

// Tables 0..9 in the order of the code-page letters L E T B J C G H S K.
constexpr CodePageSource CodePageSources[] = {
    {1252, "CP1252", false}, {1250, "CP1250", false}, {1254, "CP1254", false}, {1257, "CP1257", false},
    {932, "CP932", true},    {1251, "CP1251", false}, {1253, "CP1253", false}, {950, "CP950", true},
    {936, "CP936", true},    {949, "CP949", true},
};
constexpr int CodePageSourceCount = static_cast<int>(sizeof(CodePageSources) / sizeof(CodePageSources[0]));

// The symbol table (table 10) and its glyphs, drawn here from 472 on.
constexpr uint16_t SymbolTableNumber = 42;
constexpr int FirstSymbolGlyph = 472;
constexpr int InstrumentDigitsA = 0x60;   // byte = ASCII + 0x60: the plain instrument digits
constexpr int InstrumentDigitsB = 0x70;   // byte = ASCII + 0x70: the segment digits
constexpr char InstrumentCharacters[] = "0123456789.+,";
// The gear indicators show neutral through the plain set's '+' byte: that
// slot holds the letter N, as a dashboard shows neutral.
constexpr char NeutralGearByte = '+';
constexpr char NeutralGearLetter = 'N';
constexpr int SymbolArrowUp = 0xB9;
constexpr int SymbolArrowDown = 0xBA;
// Icon bytes of the dashboards, dials and replay bar, in drawing order.
constexpr int SymbolIconBytes[] = {0xAD, 0xAE, 0xAF, 0xB5, 0xB6, 0xB7, 0xBD, 0xBE, 0xC0, 0xC1, 0xC2, 0xC3,
                                   0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF};
// Bytes 0x7B..0x7F draw marks instead of ASCII: a ring, then the arrows
// down, up, left and right.
constexpr int FirstDirectionMark = 0x7B;

// Glyphs drawn by number; characters are not given these slots.
constexpr int ReservedGlyphs[] = {GlyphNoCharacter, GlyphTick, GlyphUnknownCharacter,
                                  GlyphSolidBlock, GlyphSolidBlockAlt, GlyphMapArrow};

struct BuiltGlyph {
    std::vector<OutlinePoint> points;
    std::vector<TriangleCorners> triangles;
    uint8_t bitmap[GlyphBitmapSize] = {};
};

struct FontBuild {
    OutlineFont *font = nullptr;
    float baseline = 0.0f;       // y of the baseline in glyph units
    float capTop = 0.0f;         // y of the top of a capital
    uint32_t character[FontGlyphCount] = {};   // Unicode drawn by each glyph, 0 none
    std::map<uint32_t, int> glyphOf;           // Unicode -> glyph
    std::vector<BuiltGlyph> glyphs = std::vector<BuiltGlyph>(FontGlyphCount);
    std::vector<std::unique_ptr<DecodedCodePage>> pages;
    std::vector<CodePageEntry> entries[CodePageSourceCount];
    std::vector<CodePageEntry> symbolEntries;
    std::vector<std::vector<uint16_t>> doubleByteTables;
};

bool IsReserved(int glyph)
{
    return std::find(std::begin(ReservedGlyphs), std::end(ReservedGlyphs), glyph) != std::end(ReservedGlyphs);
}

// Triangulates contours given as point lists into a glyph. Returns false when
// the glyph would need more points or triangles than its record can index.
bool FillGlyph(const std::vector<OutlineContour> &contours, BuiltGlyph *glyph)
{
    glyph->points.clear();
    glyph->triangles.clear();
    std::vector<std::vector<int>> indexed;
    for (const OutlineContour &contour : contours) {
        std::vector<int> ring;
        for (const OutlinePoint &p : contour) {
            ring.push_back(static_cast<int>(glyph->points.size()));
            glyph->points.push_back(p);
        }
        indexed.push_back(std::move(ring));
    }
    if (glyph->points.size() > MaxGlyphPoints) {
        return false;
    }
    TriangulateContours(glyph->points, indexed, &glyph->triangles);
    return glyph->triangles.size() <= MaxGlyphTriangles;
}

// The glyph of a character of the source font, its ink moved to start at x 0.
bool BuildCharacterGlyph(FontBuild &build, uint32_t unicode, BuiltGlyph *glyph)
{
    float tolerance = FlattenTolerance;
    for (int attempt = 0; attempt < FlattenAttempts; ++attempt, tolerance *= CoarserTolerance) {
        GlyphOutline outline;
        if (LoadGlyphOutline(build.font, unicode, tolerance, &outline) != 0) {
            return false;
        }
        float left = 0.0f;
        bool first = true;
        for (const OutlineContour &contour : outline.contours) {
            for (const OutlinePoint &p : contour) {
                left = first ? p.x : std::min(left, p.x);
                first = false;
            }
        }
        for (OutlineContour &contour : outline.contours) {
            for (OutlinePoint &p : contour) {
                p.x -= left;
            }
        }
        if (FillGlyph(outline.contours, glyph)) {
            return true;
        }
    }
    glyph->points.clear();
    glyph->triangles.clear();
    return false;
}

OutlineContour Rectangle(float x0, float y0, float x1, float y1, bool hole)
{
    OutlineContour ring = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    if (hole) {
        std::reverse(ring.begin(), ring.end());
    }
    return ring;
}

// The shapes that no character of the source font gives.
void BuildDrawnGlyphs(FontBuild &build)
{
    // The space has no ink; one point gives it the source font's spacing.
    GlyphOutline space;
    float spaceWidth = 1.0f;
    if (LoadGlyphOutline(build.font, ' ', FlattenTolerance, &space) == 0) {
        spaceWidth = std::max(1.0f, space.advance - LetterSpacing);
    }
    build.glyphs[GlyphSpace].points = {{spaceWidth, 0.0f}};

    // A box of capital height for bytes and characters without a glyph.
    const float box = (build.capTop - build.baseline) * 0.7f;
    const float rim = 0.45f;
    FillGlyph({Rectangle(0.0f, build.baseline, box, build.capTop, false),
               Rectangle(rim, build.baseline + rim, box - rim, build.capTop - rim, true)},
              &build.glyphs[GlyphNoCharacter]);

    FillGlyph({Rectangle(0.0f, 0.0f, GlyphCellWidth, GlyphCellHeight, false)}, &build.glyphs[GlyphSolidBlock]);
    FillGlyph({Rectangle(0.0f, 0.0f, GlyphCellWidth, GlyphCellHeight, false)}, &build.glyphs[GlyphSolidBlockAlt]);

    // The map marker: an arrowhead pointing up the cell.
    FillGlyph({{{3.5f, 9.0f}, {0.0f, 0.0f}, {3.5f, 2.5f}, {7.0f, 0.0f}}}, &build.glyphs[GlyphMapArrow]);

    if (!BuildCharacterGlyph(build, CheckMark, &build.glyphs[GlyphTick])) {
        FillGlyph({{{0.0f, 4.6f}, {0.9f, 5.4f}, {2.2f, 3.6f}, {5.6f, 8.0f}, {6.4f, 7.3f}, {2.2f, 2.0f}}},
                  &build.glyphs[GlyphTick]);
    }
    BuildCharacterGlyph(build, ReplacementCharacter, &build.glyphs[GlyphUnknownCharacter]);
}

// Glyph numbers: ASCII 32..126 at 0..94, the drawn glyphs at their fixed
// numbers, then every further character of the single-byte pages in the order
// in which the pages (in table order) first use it.
void AssignGlyphs(FontBuild &build)
{
    for (int c = 32; c < 127; ++c) {
        build.character[c - 32] = static_cast<uint32_t>(c);
        build.glyphOf[static_cast<uint32_t>(c)] = c - 32;
    }
    build.glyphOf[NoBreakSpace] = GlyphSpace;
    build.glyphOf[SoftHyphen] = '-' - 32;

    int next = GlyphNoCharacter + 1;
    for (int p = 0; p < CodePageSourceCount; ++p) {
        if (CodePageSources[p].doubleByte) {
            continue;
        }
        for (int b = 128; b < 256; ++b) {
            const uint32_t unicode = build.pages[p]->single[b];
            if (unicode == 0 || build.glyphOf.count(unicode) || !OutlineFontHasCharacter(build.font, unicode)) {
                continue;
            }
            while (next < FirstSymbolGlyph && IsReserved(next)) {
                ++next;
            }
            if (next >= FirstSymbolGlyph) {
                return;   // the rest stay on the box glyph
            }
            build.character[next] = unicode;
            build.glyphOf[unicode] = next++;
        }
    }
}

int GlyphOfCharacter(const FontBuild &build, uint32_t unicode)
{
    const auto found = build.glyphOf.find(unicode);
    return found == build.glyphOf.end() ? GlyphNoCharacter : found->second;
}

void BuildCodePageTables(FontBuild &build)
{
    for (int p = 0; p < CodePageSourceCount; ++p) {
        const DecodedCodePage &page = *build.pages[p];
        std::vector<CodePageEntry> &entries = build.entries[p];
        entries.assign(CodePageEntryCount, CodePageEntry{GlyphNoCharacter, 0, 0});
        const bool doubleByte = CodePageSources[p].doubleByte;
        for (int b = CodePageFirstByte; b < 256; ++b) {
            CodePageEntry &entry = entries[b - CodePageFirstByte];
            if (CodePageSources[p].doubleByte && page.lead[b]) {
                std::vector<uint16_t> table(DoubleByteEntryCount, 0);
                for (int t = 0; t < DoubleByteEntryCount; ++t) {
                    const uint32_t unicode = page.pair[b][t];
                    // No font draws private-use characters, and a table
                    // entry holds only the basic plane.
                    const bool drawable = unicode <= 0xFFFF && (unicode < FirstPrivateUse || unicode > LastPrivateUse);
                    table[t] = drawable ? static_cast<uint16_t>(unicode) : 0;
                }
                entry.glyph = static_cast<uint16_t>(build.doubleByteTables.size());
                entry.flags = CodePageLeadByteFlags;
                build.doubleByteTables.push_back(std::move(table));
            } else if (doubleByte && b < 128) {
                entry.glyph = static_cast<uint16_t>(b < 127 ? b - 32 : GlyphNoCharacter);
            } else if (page.single[b] == 0) {
                // A byte the page does not define: passive, the box glyph.
                entry.glyph = GlyphNoCharacter;
                entry.flags = CodePagePassiveFlag;
            } else {
                entry.glyph = static_cast<uint16_t>(GlyphOfCharacter(build, page.single[b]));
            }
        }
    }
}

// The ring turned counter-clockwise for an outline, clockwise for a hole.
OutlineContour Oriented(OutlineContour ring, bool hole)
{
    float area = 0.0f;
    for (size_t i = 0; i < ring.size(); ++i) {
        const OutlinePoint &a = ring[i];
        const OutlinePoint &b = ring[(i + 1) % ring.size()];
        area += a.x * b.y - b.x * a.y;
    }
    // Outlines run counter-clockwise, holes clockwise.
    if ((area < 0.0f) != hole) {
        std::reverse(ring.begin(), ring.end());
    }
    return ring;
}

OutlineContour Polygon(std::initializer_list<OutlinePoint> points, bool hole = false)
{
    return Oriented(OutlineContour(points), hole);
}

OutlineContour Circle(float cx, float cy, float r, bool hole = false)
{
    constexpr int Segments = 16;
    OutlineContour ring;
    for (int i = 0; i < Segments; ++i) {
        const float angle = 6.28318530718f * static_cast<float>(i) / Segments;
        ring.push_back({cx + r * std::cos(angle), cy + r * std::sin(angle)});
    }
    if (hole) {
        std::reverse(ring.begin(), ring.end());
    }
    return ring;
}

// A segment digit: the seven bars of a display (a top, b top right, c bottom
// right, d bottom, e bottom left, f top left, g middle).
std::vector<OutlineContour> SegmentCharacter(char c)
{
    static const char *const Bars[10] = {"abcdef", "bc", "abged", "abgcd", "fgbc",
                                         "afgcd", "afgedc", "abc", "abcdefg", "abcdfg"};
    const float x0 = 0.3f, x1 = 4.3f, yBottom = 1.8f, yMiddle = 4.65f, yTop = 7.5f, t = 0.7f;
    std::vector<OutlineContour> shapes;
    if (c == '.') {
        shapes.push_back(Rectangle(0.3f, yBottom, 0.3f + t, yBottom + t, false));
        return shapes;
    }
    if (c == ',') {
        shapes.push_back(Polygon({{0.5f, yBottom + t}, {1.2f, yBottom + t}, {1.0f, 0.8f}, {0.3f, 0.8f}}));
        return shapes;
    }
    if (c == '+') {
        shapes.push_back(Rectangle(0.3f, yMiddle - t / 2, 3.3f, yMiddle + t / 2, false));
        shapes.push_back(Rectangle(1.45f, yMiddle - 1.5f, 2.15f, yMiddle - t / 2, false));
        shapes.push_back(Rectangle(1.45f, yMiddle + t / 2, 2.15f, yMiddle + 1.5f, false));
        return shapes;
    }
    for (const char *bar = Bars[c - '0']; *bar; ++bar) {
        switch (*bar) {
        case 'a': shapes.push_back(Rectangle(x0, yTop - t, x1, yTop, false)); break;
        case 'b': shapes.push_back(Rectangle(x1 - t, yMiddle, x1, yTop - t, false)); break;
        case 'c': shapes.push_back(Rectangle(x1 - t, yBottom + t, x1, yMiddle, false)); break;
        case 'd': shapes.push_back(Rectangle(x0, yBottom, x1, yBottom + t, false)); break;
        case 'e': shapes.push_back(Rectangle(x0, yBottom + t, x0 + t, yMiddle, false)); break;
        case 'f': shapes.push_back(Rectangle(x0, yMiddle, x0 + t, yTop - t, false)); break;
        default: shapes.push_back(Rectangle(x0 + t, yMiddle - t / 2, x1 - t, yMiddle + t / 2, false)); break;
        }
    }
    return shapes;
}

OutlineContour Mirrored(const OutlineContour &ring, float width)
{
    OutlineContour mirrored;
    for (auto p = ring.rbegin(); p != ring.rend(); ++p) {
        mirrored.push_back({width - p->x, p->y});
    }
    return mirrored;
}

// The shapes mirrored left to right within [0, width], outlines kept
// outlines and holes holes.
std::vector<OutlineContour> Mirrored(const std::vector<OutlineContour> &shapes, float width)
{
    std::vector<OutlineContour> mirrored;
    for (const OutlineContour &ring : shapes) {
        mirrored.push_back(Mirrored(ring, width));
    }
    return mirrored;
}

// A band between the radii r0 and r1 around (cx, cy) from angle a0 to a1
// (degrees, counter-clockwise).
OutlineContour Arc(float cx, float cy, float r0, float r1, float a0, float a1)
{
    // A corner every 15 degrees at most.
    const int segments = std::max(2, static_cast<int>(std::ceil(std::fabs(a1 - a0) / 15.0f)));
    OutlineContour ring;
    for (int i = 0; i <= segments; ++i) {
        const float angle = (a0 + (a1 - a0) * static_cast<float>(i) / segments) * 0.0174532925f;
        ring.push_back({cx + r1 * std::cos(angle), cy + r1 * std::sin(angle)});
    }
    for (int i = segments; i >= 0; --i) {
        const float angle = (a0 + (a1 - a0) * static_cast<float>(i) / segments) * 0.0174532925f;
        ring.push_back({cx + r0 * std::cos(angle), cy + r0 * std::sin(angle)});
    }
    return ring;
}

// A line of the given width through the points, its corners mitred.
OutlineContour Stroke(std::initializer_list<OutlinePoint> line, float width)
{
    const std::vector<OutlinePoint> p(line);
    OutlineContour left, right;
    for (size_t i = 0; i < p.size(); ++i) {
        auto normal = [&](size_t a, size_t b) {
            const float dx = p[b].x - p[a].x, dy = p[b].y - p[a].y;
            const float length = std::sqrt(dx * dx + dy * dy);
            return OutlinePoint{-dy / length, dx / length};
        };
        const OutlinePoint before = normal(i > 0 ? i - 1 : i, i > 0 ? i : i + 1);
        const OutlinePoint after = normal(i + 1 < p.size() ? i : i - 1, i + 1 < p.size() ? i + 1 : i);
        OutlinePoint n = {before.x + after.x, before.y + after.y};
        const float scale = width / 2 / (n.x * before.x + n.y * before.y);
        n = {n.x * scale, n.y * scale};
        left.push_back({p[i].x + n.x, p[i].y + n.y});
        right.insert(right.begin(), {p[i].x - n.x, p[i].y - n.y});
    }
    left.insert(left.end(), right.begin(), right.end());
    return Oriented(left, false);
}

// The hole that leaves a rim of the given width inside a convex or gently
// concave outline: each side moved inwards, the corners where the moved
// sides meet.
OutlineContour Inset(const OutlineContour &outline, float rim)
{
    const OutlineContour ring = Oriented(outline, false);
    const size_t n = ring.size();
    OutlineContour inner;
    for (size_t i = 0; i < n; ++i) {
        const OutlinePoint &a = ring[(i + n - 1) % n];
        const OutlinePoint &b = ring[i];
        const OutlinePoint &c = ring[(i + 1) % n];
        // Inward (left) normals of the sides a-b and b-c.
        const float l0 = std::hypot(b.x - a.x, b.y - a.y), l1 = std::hypot(c.x - b.x, c.y - b.y);
        const OutlinePoint n0 = {-(b.y - a.y) / l0, (b.x - a.x) / l0};
        const OutlinePoint n1 = {-(c.y - b.y) / l1, (c.x - b.x) / l1};
        OutlinePoint m = {n0.x + n1.x, n0.y + n1.y};
        const float scale = rim / (m.x * n0.x + m.y * n0.y);
        inner.push_back({b.x + m.x * scale, b.y + m.y * scale});
    }
    return Oriented(inner, true);
}

// Block capitals for the dashboard icons, h high and w wide, stroke t, at
// (x, y) their bottom left corner.
std::vector<OutlineContour> BlockLetter(char letter, float x, float y, float w, float h, float t)
{
    auto at = [&](std::initializer_list<OutlinePoint> points, bool hole) {
        OutlineContour ring;
        for (const OutlinePoint &p : points) {
            ring.push_back({x + p.x, y + p.y});
        }
        return Oriented(ring, hole);
    };
    const float c = t * 0.8f;   // the cut of a rounded corner
    const float m = h * 0.5f;   // middle bar
    switch (letter) {
    case 'A':
        return {at({{0, 0}, {t, 0}, {t, m - t / 2}, {w - t, m - t / 2}, {w - t, 0}, {w, 0}, {w, h - c}, {w - c, h},
                    {c, h}, {0, h - c}},
                   false),
                at({{t, m + t / 2}, {w - t, m + t / 2}, {w - t, h - t}, {t, h - t}}, true)};
    case 'B':
        return {at({{0, 0}, {w - c, 0}, {w, c}, {w, m - t / 2}, {w - t / 2, m}, {w, m + t / 2}, {w, h - c},
                    {w - c, h}, {0, h}},
                   false),
                at({{t, t}, {w - t, t}, {w - t, m - t / 2}, {t, m - t / 2}}, true),
                at({{t, m + t / 2}, {w - t, m + t / 2}, {w - t, h - t}, {t, h - t}}, true)};
    case 'P':
        return {at({{0, 0}, {t, 0}, {t, m - t / 2}, {w - c, m - t / 2}, {w, m - t / 2 + c}, {w, h - c}, {w - c, h},
                    {0, h}},
                   false),
                at({{t, m + t / 2}, {w - t, m + t / 2}, {w - t, h - t}, {t, h - t}}, true)};
    default:   // 'S'
        return {at({{0, 0}, {w, 0}, {w, m + t / 2}, {t, m + t / 2}, {t, h - t}, {w, h - t}, {w, h}, {0, h},
                    {0, m - t / 2}, {w - t, m - t / 2}, {w - t, t}, {0, t}},
                   false)};
    }
}

// A ring between two brackets, the frame of the brake and ABS lamps.
std::vector<OutlineContour> BracketedRing(float cx, float cy, float ring, float bracket, float t)
{
    return {Circle(cx, cy, ring), Circle(cx, cy, ring - t, true),
            Arc(cx, cy, bracket - t, bracket, -50.0f, 50.0f), Arc(cx, cy, bracket - t, bracket, 130.0f, 230.0f)};
}

// An arrow pointing left along the middle row: the head from x0 to x0 + head,
// the shaft on to x1.
OutlineContour LeftArrow(float x0, float x1, float head, float shaft, float y0, float y1)
{
    const float mid = (y0 + y1) / 2;
    return Polygon({{x0, mid}, {x0 + head, y0}, {x0 + head, mid - shaft}, {x1, mid - shaft}, {x1, mid + shaft},
                    {x0 + head, mid + shaft}, {x0 + head, y1}});
}

// The marks of the list arrows and of the HUD's body values.
enum class Mark { Ring, Down, Up, Left, Right };

std::vector<OutlineContour> MarkShape(Mark mark)
{
    const float b = 1.8f;   // baseline
    const float top = 7.5f;
    const float mid = (b + top) / 2;
    switch (mark) {
    case Mark::Ring: return {Circle(3.0f, mid, 2.8f), Circle(3.0f, mid, 2.0f, true)};
    case Mark::Down: return {Polygon({{0.3f, top}, {3.0f, b}, {5.7f, top}})};
    case Mark::Up: return {Polygon({{0.3f, b}, {5.7f, b}, {3.0f, top}})};
    case Mark::Left: return {Polygon({{5.5f, b}, {5.5f, top}, {0.3f, mid}})};
    default: return {Polygon({{0.3f, b}, {5.5f, mid}, {0.3f, top}})};
    }
}

// The icons, in the order of SymbolIconBytes.
std::vector<OutlineContour> IconShape(int icon)
{
    const float b = 1.8f;   // baseline
    const float top = 7.5f;
    const float mid = (b + top) / 2;
    const float t = 0.55f;   // stroke of the dashboard icons
    switch (icon) {
    case 0:   // the replay bar's view button: a film camera, two reels over the body, the lens at the right
        return {Circle(1.4f, 6.2f, 1.2f), Circle(3.7f, 6.2f, 1.2f), Rectangle(0.2f, b, 4.6f, 5.0f, false),
                Polygon({{4.6f, 2.9f}, {6.4f, b}, {6.4f, 5.0f}, {4.6f, 3.9f}})};
    case 1:   // the replay bar's car button: a car seen from the side, its cabin with two windows on a long
              // low body, two wheels under it
        return {Polygon({{0.0f, 2.9f}, {8.0f, 2.9f}, {8.0f, 3.9f}, {7.4f, 4.4f}, {5.8f, 4.6f}, {4.7f, 6.2f},
                         {2.1f, 6.2f}, {1.1f, 4.5f}, {0.0f, 4.3f}}),
                Polygon({{2.0f, 4.8f}, {3.2f, 4.8f}, {3.2f, 5.8f}, {2.3f, 5.8f}}, true),
                Polygon({{3.7f, 4.8f}, {5.2f, 4.8f}, {4.5f, 5.8f}, {3.7f, 5.8f}}, true),
                Circle(1.9f, 2.85f, 1.05f), Circle(6.1f, 2.85f, 1.05f)};
    case 2:   // an upright bar: two make the pause sign, and it ends the arrows to the start and the end
        return {Rectangle(0.6f, b, 2.2f, top, false)};
    case 3:   // square lamp
        return {Rectangle(0.2f, b, 5.8f, top, false), Rectangle(1.0f, b + 0.8f, 5.0f, top - 0.8f, true)};
    case 4:   // arrow left (after a bar: to the start)
        return {Polygon({{5.4f, b}, {5.4f, top}, {0.4f, mid}})};
    case 5:   // arrow right: play (before a bar: to the end)
        return {Polygon({{0.0f, b}, {5.0f, mid}, {0.0f, top}})};
    case 6:   // gauge label: empty mark (a bar)
        return {Rectangle(0.2f, b, 1.0f, top, false), Rectangle(1.0f, mid - 0.4f, 4.0f, mid + 0.4f, false)};
    case 7:   // gauge label: full mark
        return {Rectangle(0.2f, b, 1.0f, top, false), Rectangle(1.0f, top - 0.8f, 4.0f, top, false),
                Rectangle(1.0f, mid - 0.4f, 3.2f, mid + 0.4f, false)};
    case 8: {  // headlamp: a D-shaped lamp, its beams to the left
        OutlineContour lamp = {{2.6f, mid - 2.4f}};
        for (int i = -3; i <= 3; ++i) {
            const float angle = static_cast<float>(i) * 0.45f;
            lamp.push_back({2.9f + 3.4f * std::cos(angle), mid + 2.4f * std::sin(angle)});
        }
        lamp.push_back({2.6f, mid + 2.4f});
        return {Oriented(lamp, false), Inset(lamp, t),
                Rectangle(0.2f, mid + 1.2f, 2.0f, mid + 1.2f + t, false),
                Rectangle(0.2f, mid - t / 2, 2.0f, mid + t / 2, false),
                Rectangle(0.2f, mid - 1.2f - t, 2.0f, mid - 1.2f, false)};
    }
    case 9: {  // handbrake: a P in a ring between brackets
        std::vector<OutlineContour> shapes = BracketedRing(3.5f, mid, 2.3f, 3.3f, t);
        for (OutlineContour &letter : BlockLetter('P', 2.8f, mid - 1.3f, 1.45f, 2.6f, t)) {
            shapes.push_back(letter);
        }
        return shapes;
    }
    case 10: {  // ABS: the letters in a ring between brackets
        std::vector<OutlineContour> shapes = BracketedRing(3.75f, mid, 2.85f, 3.75f, 0.45f);
        const float w = 1.15f, h = 1.8f, gap = 0.25f;
        const char *letters = "ABS";
        for (int i = 0; i < 3; ++i) {
            const float x = 3.75f - 1.5f * w - gap + static_cast<float>(i) * (w + gap);
            for (OutlineContour &letter : BlockLetter(letters[i], x, mid - h / 2, w, h, 0.38f)) {
                shapes.push_back(letter);
            }
        }
        return shapes;
    }
    case 11: {  // warning triangle with an exclamation mark
        const OutlineContour triangle = Polygon({{0.2f, b}, {6.6f, b}, {3.4f, top}});
        return {triangle, Inset(triangle, t), Rectangle(3.1f, b + 1.55f, 3.7f, top - 1.9f, false),
                Rectangle(3.1f, b + 0.6f, 3.7f, b + 1.15f, false)};
    }
    case 12:  // traction control: a car from behind, two skid lines under it
        return {Polygon({{0.4f, 4.9f}, {6.4f, 4.9f}, {6.4f, 6.1f}, {5.5f, 6.25f}, {4.8f, 7.5f}, {2.0f, 7.5f},
                         {1.3f, 6.25f}, {0.4f, 6.1f}}),
                Polygon({{2.3f, 6.35f}, {4.5f, 6.35f}, {4.15f, 7.05f}, {2.65f, 7.05f}}, true),
                Rectangle(0.6f, 4.3f, 1.6f, 4.9f, false), Rectangle(5.2f, 4.3f, 6.2f, 4.9f, false),
                Stroke({{1.6f, 3.9f}, {1.1f, 3.3f}, {1.6f, 2.6f}, {1.1f, 1.9f}}, t),
                Stroke({{5.2f, 3.9f}, {5.7f, 3.3f}, {5.2f, 2.6f}, {5.7f, 1.9f}}, t)};
    case 13:  // oil can: a body with a cap and a handle, the spout up to the right, a drop under its tip
        return {Rectangle(1.7f, 3.2f, 4.8f, 5.2f, false), Polygon({{2.1f, 5.2f}, {4.3f, 5.2f}, {3.8f, 5.8f}, {2.6f, 5.8f}}),
                Rectangle(2.85f, 5.8f, 3.55f, 6.3f, false),
                Polygon({{4.6f, 4.1f}, {6.9f, 6.1f}, {6.9f, 5.5f}, {4.7f, 4.9f}}),
                Rectangle(0.3f, 3.4f, 1.9f, 5.1f, false), Rectangle(0.75f, 3.85f, 1.7f, 4.65f, true),
                Circle(6.5f, 3.3f, 0.4f), Polygon({{6.13f, 3.45f}, {6.87f, 3.45f}, {6.5f, 4.3f}})};
    case 14: {  // battery: a box with two terminals, minus and plus
        const OutlineContour box = Rectangle(0.3f, b + 0.3f, 6.5f, top - 1.0f, false);
        return {box, Inset(box, t), Rectangle(1.1f, top - 1.0f, 2.3f, top - 0.3f, false),
                Rectangle(4.5f, top - 1.0f, 5.7f, top - 0.3f, false), Rectangle(1.2f, 4.0f, 2.6f, 4.5f, false),
                Rectangle(4.2f, 4.0f, 5.6f, 4.5f, false), Rectangle(4.65f, 3.55f, 5.15f, 4.95f, false)};
    }
    case 15:  // thermometer: a stem on a bulb, level marks beside it
        return {Rectangle(0.9f, 3.2f, 1.9f, top - 0.5f, false), Circle(1.4f, top - 0.5f, 0.5f),
                Circle(1.4f, b + 1.05f, 1.05f), Rectangle(2.3f, 6.4f, 3.7f, 6.4f + t, false),
                Rectangle(2.3f, 5.3f, 3.1f, 5.3f + t, false), Rectangle(2.3f, 4.2f, 3.7f, 4.2f + t, false)};
    case 16:  // shift up: an arrow pointing up
        return {Polygon({{0.3f, mid}, {3.3f, top}, {6.3f, mid}, {4.4f, mid}, {4.4f, b}, {2.2f, b}, {2.2f, mid}})};
    case 17:  // pit limiter: a speedometer dial, its needle held at a mark
        return {Arc(3.4f, mid, 2.35f, 2.35f + t + 0.1f, -40.0f, 220.0f),
                Rectangle(2.6f, b, 4.2f, b + t, false),
                Stroke({{3.4f, mid}, {2.1f, mid + 1.4f}}, t), Circle(3.4f, mid, 0.55f)};
    case 18:  // both indicators, outlined
    case 19: {  // both indicators, filled
        const OutlineContour arrow = Polygon({{0.2f, mid}, {2.4f, top - 0.3f}, {2.4f, mid + 0.9f}, {4.4f, mid + 0.9f},
                                              {4.4f, top - 0.3f}, {6.6f, mid}, {4.4f, b + 0.3f}, {4.4f, mid - 0.9f},
                                              {2.4f, mid - 0.9f}, {2.4f, b + 0.3f}});
        if (icon == 19) {
            return {arrow};
        }
        return {arrow, Inset(arrow, t)};
    }
    case 20:  // left indicator, outlined
    case 22: {  // left indicator, filled
        const OutlineContour arrow = LeftArrow(0.2f, 6.4f, 3.0f, 1.05f, b + 0.1f, top - 0.1f);
        if (icon == 22) {
            return {arrow};
        }
        return {arrow, Inset(arrow, t)};
    }
    case 21:  // right indicator, outlined: the left one mirrored
        return Mirrored(IconShape(20), 6.6f);
    default:  // right indicator, filled
        return Mirrored(IconShape(22), 6.6f);
    }
}

// Table 10 and the glyphs it draws, from FirstSymbolGlyph on.
void BuildSymbolTable(FontBuild &build)
{
    std::vector<CodePageEntry> &entries = build.symbolEntries;
    entries.assign(CodePageEntryCount, CodePageEntry{GlyphNoCharacter, 0, CodePagePassiveFlag});
    for (int b = CodePageFirstByte; b < 127; ++b) {
        entries[b - CodePageFirstByte] = CodePageEntry{static_cast<uint16_t>(b - 32), 0, 0};
    }
    int next = FirstSymbolGlyph;
    auto place = [&](int byte, const std::vector<OutlineContour> &shapes) {
        BuiltGlyph &glyph = build.glyphs[next];
        FillGlyph(shapes, &glyph);
        entries[byte - CodePageFirstByte] = CodePageEntry{static_cast<uint16_t>(next), 0, 0};
        ++next;
    };
    place(SymbolArrowUp, MarkShape(Mark::Up));
    place(SymbolArrowDown, MarkShape(Mark::Down));
    // The plain digits: the font's own, each moved to start at x 0.
    for (const char *c = InstrumentCharacters; *c; ++c) {
        const char shown = *c == NeutralGearByte ? NeutralGearLetter : *c;
        BuiltGlyph source;
        BuildCharacterGlyph(build, static_cast<uint32_t>(shown), &source);
        build.glyphs[next] = source;
        entries[*c + InstrumentDigitsA - CodePageFirstByte] = CodePageEntry{static_cast<uint16_t>(next), 0, 0};
        ++next;
    }
    for (const char *c = InstrumentCharacters; *c; ++c) {
        place(*c + InstrumentDigitsB, SegmentCharacter(*c));
    }
    int icon = 0;
    for (const int byte : SymbolIconBytes) {
        place(byte, IconShape(icon++));
    }
    // The direction marks of the HUD's body values: near zero a ring, else
    // the arrow of the value's sign.
    int byte = FirstDirectionMark;
    for (const Mark mark : {Mark::Ring, Mark::Down, Mark::Up, Mark::Left, Mark::Right}) {
        place(byte++, MarkShape(mark));
    }
}

// Glyph width as the program measures it: the largest x, at least 1.
float GlyphWidth(const BuiltGlyph &glyph)
{
    float width = 1.0f;
    for (const OutlinePoint &p : glyph.points) {
        width = std::max(width, p.x);
    }
    return width;
}

bool InTriangle(const OutlinePoint &a, const OutlinePoint &b, const OutlinePoint &c, float x, float y)
{
    const float d1 = (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
    const float d2 = (c.x - b.x) * (y - b.y) - (c.y - b.y) * (x - b.x);
    const float d3 = (a.x - c.x) * (y - c.y) - (a.y - c.y) * (x - c.x);
    return d1 >= 0.0f && d2 >= 0.0f && d3 >= 0.0f;
}

// The console bitmap: the glyph's triangles sampled into 11 rows of its
// pixel width, the whole width of the glyph squeezed into those pixels.
void RasteriseConsoleBitmap(BuiltGlyph *glyph)
{
    std::memset(glyph->bitmap, 0, sizeof(glyph->bitmap));
    if (glyph->triangles.empty()) {
        return;
    }
    const float width = GlyphWidth(*glyph);
    const float pixels = std::floor(static_cast<float>(GlyphMaxPixelWidth) * width / GlyphCellWidth + 0.5f);
    const int pixelWidth = std::min(GlyphMaxPixelWidth, static_cast<int>(pixels));
    const float unitsPerColumn = width / static_cast<float>(pixelWidth);
    const float unitsPerRow = GlyphCellHeight / static_cast<float>(GlyphBitmapRows);
    for (int row = 0; row < GlyphBitmapRows; ++row) {
        for (int column = 0; column < pixelWidth; ++column) {
            int covered = 0;
            for (int sy = 0; sy < BitmapSamples; ++sy) {
                const float y = GlyphCellHeight
                    - (static_cast<float>(row) + (static_cast<float>(sy) + 0.5f) / BitmapSamples) * unitsPerRow;
                for (int sx = 0; sx < BitmapSamples; ++sx) {
                    const float x = (static_cast<float>(column) + (static_cast<float>(sx) + 0.5f) / BitmapSamples)
                        * unitsPerColumn;
                    for (const TriangleCorners &t : glyph->triangles) {
                        if (InTriangle(glyph->points[t[0]], glyph->points[t[1]], glyph->points[t[2]], x, y)) {
                            ++covered;
                            break;
                        }
                    }
                }
            }
            const int grey = covered * 255 * BitmapGain / (BitmapSamples * BitmapSamples);
            glyph->bitmap[row * pixelWidth + column] = static_cast<uint8_t>(std::min(255, grey));
        }
    }
}

void WriteFloat(DataStream &stream, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    stream.WriteU32(bits);
}

const char *WriteFile(const FontBuild &build, const std::string &path)
{
    DataStream stream;
    stream.OpenWrite(nullptr, path.c_str(), FontFileId, FontFileVersion);
    if (!stream.file) {
        return "cannot create the font file";
    }
    stream.WriteU32(FontGlyphCount);
    for (const BuiltGlyph &glyph : build.glyphs) {
        stream.WriteU32(static_cast<uint32_t>(glyph.points.size()));
        for (const OutlinePoint &p : glyph.points) {
            WriteFloat(stream, p.x);
            WriteFloat(stream, p.y);
        }
        stream.WriteU8(0);                                   // strokes
        stream.WriteU8(static_cast<int>(glyph.triangles.size()));
        stream.WriteU8(0);                                   // dots
        stream.WriteU8(0);                                   // curves
        for (const TriangleCorners &t : glyph.triangles) {
            stream.WriteU8(t[0]);
            stream.WriteU8(t[1]);
            stream.WriteU8(t[2]);
            stream.WriteU8(0);
        }
        stream.WriteBytes(glyph.bitmap, GlyphBitmapSize);
    }
    stream.WriteU32(CodePageSourceCount + 1);
    for (int p = 0; p <= CodePageSourceCount; ++p) {
        const bool symbols = p == CodePageSourceCount;
        stream.WriteU32(symbols ? SymbolTableNumber : CodePageSources[p].number);
        for (const CodePageEntry &entry : symbols ? build.symbolEntries : build.entries[p]) {
            stream.WriteU16(entry.glyph);
            stream.WriteU8(entry.accent);
            stream.WriteU8(entry.flags);
        }
    }
    stream.WriteU32(static_cast<uint32_t>(build.doubleByteTables.size()));
    for (const std::vector<uint16_t> &table : build.doubleByteTables) {
        for (const uint16_t unicode : table) {
            stream.WriteU16(unicode);
        }
    }
    return stream.Close() == 0 ? nullptr : "cannot write the font file";
}

const char *BuildAndWrite(FontBuild &build, const char *runFolder)
{
    build.font = OpenOutlineFont(SourceFontPath, GlyphCellHeight);
    if (!build.font) {
        return "cannot read the source font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf (package fonts-dejavu-core)";
    }
    for (const CodePageSource &source : CodePageSources) {
        build.pages.push_back(std::make_unique<DecodedCodePage>());
        if (DecodeCodePage(source.converter, build.pages.back().get()) != 0) {
            return "a code page converter is missing from the C library";
        }
    }

    // The capital 'H' gives the baseline and capital height for the box.
    BuiltGlyph capital;
    if (!BuildCharacterGlyph(build, 'H', &capital) || capital.points.empty()) {
        return "the source font has no capital H";
    }
    build.baseline = capital.points[0].y;
    build.capTop = capital.points[0].y;
    for (const OutlinePoint &p : capital.points) {
        build.baseline = std::min(build.baseline, p.y);
        build.capTop = std::max(build.capTop, p.y);
    }

    AssignGlyphs(build);
    for (int g = 0; g < FontGlyphCount; ++g) {
        if (build.character[g] > ' ') {
            BuildCharacterGlyph(build, build.character[g], &build.glyphs[g]);
        }
    }
    BuildDrawnGlyphs(build);
    BuildSymbolTable(build);
    for (BuiltGlyph &glyph : build.glyphs) {
        RasteriseConsoleBitmap(&glyph);
    }
    BuildCodePageTables(build);

    const std::filesystem::path folder = std::filesystem::path(runFolder) / "data" / "abc";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        return "cannot create the folder data/abc";
    }
    return WriteFile(build, (folder / "kzv.abc").string());
}

} // namespace

const char *WriteFontFile(const char *runFolder)
{
    auto build = std::make_unique<FontBuild>();
    const char *error = BuildAndWrite(*build, runFolder);
    CloseOutlineFont(build->font);
    return error;
}
