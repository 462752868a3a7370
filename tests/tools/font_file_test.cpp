#include "tools/font_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/font_outline.h"
#include "tools/code_page_decode.h"
#include "platform/recording_device.h"
#include "render/render_device.h"
#include "render/render_link.h"
#include "render/screen_modes.h"
#include "ui/font.h"
#include "ui/font_textures.h"

namespace {

constexpr const char *SourceFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char *RunFolder = "font_file_test_run";

// Table index of each page in the file.
constexpr int Latin = 0, CentralEuropean = 1, Turkish = 2, Baltic = 3, Japanese = 4, Cyrillic = 5, Greek = 6,
              TraditionalChinese = 7, SimplifiedChinese = 8, Korean = 9;

class FontFileTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        writeError = WriteFontFile(RunFolder);
        loaded = writeError == nullptr && InitFont((std::string(RunFolder) + "/data/abc/kzv.abc").c_str()) == 1;
        outlineFont = OpenOutlineFont(SourceFont, GlyphCellHeight);
    }
    static void TearDownTestSuite()
    {
        FreeFont();
        CloseOutlineFont(outlineFont);
        outlineFont = nullptr;
    }
    void SetUp() override
    {
        ASSERT_EQ(writeError, nullptr) << writeError;
        ASSERT_TRUE(loaded);
        ASSERT_NE(outlineFont, nullptr);
    }

    static const char *writeError;
    static bool loaded;
    static OutlineFont *outlineFont;
};

const char *FontFileTest::writeError = nullptr;
bool FontFileTest::loaded = false;
OutlineFont *FontFileTest::outlineFont = nullptr;

const CodePageEntry &Entry(int table, int byte)
{
    return CodePageTables[table].entries[byte - CodePageFirstByte];
}

// The symbol table draws the byte with a glyph of the symbol range that has
// shapes and that no byte in `owners` (glyph -> byte) draws; adds it there.
void ExpectSymbolGlyphOfItsOwn(int byte, std::map<int, int> *owners)
{
    SCOPED_TRACE(byte);
    const CodePageEntry &entry = Entry(SymbolCodePage, byte);
    EXPECT_EQ(entry.flags, 0);
    EXPECT_GE(entry.glyph, 472);
    EXPECT_LT(entry.glyph, FontGlyphCount);
    EXPECT_GT(FontGlyphs[entry.glyph].triangleCount, 0);
    const auto shared = owners->find(entry.glyph);
    EXPECT_TRUE(shared == owners->end()) << "the glyph of byte " << shared->second;   // one glyph per byte
    (*owners)[entry.glyph] = byte;
}

double TriangleArea(const FontGlyph &glyph)
{
    double sum = 0.0;
    for (int i = 0; i < glyph.triangleCount; ++i) {
        const FloatPair &a = glyph.pairs[glyph.triangles[i].corner[0]];
        const FloatPair &b = glyph.pairs[glyph.triangles[i].corner[1]];
        const FloatPair &c = glyph.pairs[glyph.triangles[i].corner[2]];
        sum += 0.5 * std::fabs((b.a - a.a) * (c.b - a.b) - (b.b - a.b) * (c.a - a.a));
    }
    return sum;
}

// The character's outline from the source font, moved so its ink starts at
// x 0 as the generator places it.
GlyphOutline SourceOutline(OutlineFont *font, uint32_t unicode)
{
    GlyphOutline outline;
    EXPECT_EQ(LoadGlyphOutline(font, unicode, 0.005f, &outline), 0) << std::hex << unicode;
    float left = 1e9f;
    for (const OutlineContour &c : outline.contours) {
        for (const OutlinePoint &p : c) {
            left = std::min(left, p.x);
        }
    }
    for (OutlineContour &c : outline.contours) {
        for (OutlinePoint &p : c) {
            p.x -= left;
        }
    }
    return outline;
}

double OutlineArea(const GlyphOutline &outline)
{
    double sum = 0.0;
    for (const OutlineContour &c : outline.contours) {
        for (size_t i = 0; i < c.size(); ++i) {
            const OutlinePoint &a = c[i];
            const OutlinePoint &b = c[(i + 1) % c.size()];
            sum += 0.5 * (static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y);
        }
    }
    return sum;
}

bool InsideOutline(const GlyphOutline &outline, float x, float y)
{
    int winding = 0;
    // Plain pointers: this runs for every sample point of every character,
    // in test code built without optimisation.
    for (const OutlineContour &c : outline.contours) {
        const OutlinePoint *points = c.data();
        const size_t count = c.size();
        for (size_t i = 0; i < count; ++i) {
            const OutlinePoint &a = points[i];
            const OutlinePoint &b = points[i + 1 < count ? i + 1 : 0];
            const float side = (b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y);
            if (a.y <= y && b.y > y && side > 0.0f) {
                ++winding;
            } else if (a.y > y && b.y <= y && side < 0.0f) {
                --winding;
            }
        }
    }
    return winding != 0;
}

// A glyph's triangles, each as its three edges (a corner and the way to the
// next corner), taken from the glyph once: asked for every sample point of a
// glyph, in test code built without optimisation.
class GlyphTriangles {
public:
    explicit GlyphTriangles(const FontGlyph &glyph)
    {
        for (int i = 0; i < glyph.triangleCount; ++i) {
            const FloatPair &a = glyph.pairs[glyph.triangles[i].corner[0]];
            const FloatPair &b = glyph.pairs[glyph.triangles[i].corner[1]];
            const FloatPair &c = glyph.pairs[glyph.triangles[i].corner[2]];
            triangles_.push_back({{{a.a, a.b, b.a - a.a, b.b - a.b},
                                   {b.a, b.b, c.a - b.a, c.b - b.b},
                                   {c.a, c.b, a.a - c.a, a.b - c.b}}});
        }
    }

    // Whether (x, y) lies inside or on the edge of any of the triangles.
    bool Inside(float x, float y) const
    {
        const Triangle *t = triangles_.data();
        for (size_t i = 0, count = triangles_.size(); i < count; ++i) {
            if (OnInnerSide(t[i].edge[0], x, y) && OnInnerSide(t[i].edge[1], x, y)
                && OnInnerSide(t[i].edge[2], x, y)) {
                return true;
            }
        }
        return false;
    }

private:
    struct Edge {
        float x, y, dx, dy;
    };
    struct Triangle {
        Edge edge[3];
    };

    static bool OnInnerSide(const Edge &e, float x, float y) { return e.dx * (y - e.y) - e.dy * (x - e.x) >= 0.0f; }

    std::vector<Triangle> triangles_;
};

float DistanceToOutline(const GlyphOutline &outline, float x, float y)
{
    float best = 1e9f;
    for (const OutlineContour &c : outline.contours) {
        const OutlinePoint *points = c.data();
        const size_t count = c.size();
        for (size_t i = 0; i < count; ++i) {
            const OutlinePoint &a = points[i];
            const OutlinePoint &b = points[i + 1 < count ? i + 1 : 0];
            const float dx = b.x - a.x, dy = b.y - a.y;
            const float length2 = dx * dx + dy * dy;
            float t = length2 > 0.0f ? ((x - a.x) * dx + (y - a.y) * dy) / length2 : 0.0f;
            t = std::clamp(t, 0.0f, 1.0f);
            const float ex = a.x + t * dx - x, ey = a.y + t * dy - y;
            best = std::min(best, ex * ex + ey * ey);
        }
    }
    return std::sqrt(best);
}

// Samples on which the glyph's triangles and the character's outline
// disagree, as a fraction of the samples inside the outline. Samples closer
// to the outline than the flattening can stray are not counted.
double ShapeMismatch(const FontGlyph &glyph, OutlineFont *font, uint32_t unicode)
{
    const GlyphOutline outline = SourceOutline(font, unicode);
    constexpr float Step = 0.1f;
    constexpr float Margin = 0.05f;
    // Samples over the outline's box and the glyph's width, with a margin.
    float bottom = GlyphCellHeight, top = 0.0f;
    for (const OutlineContour &c : outline.contours) {
        for (const OutlinePoint &p : c) {
            bottom = std::min(bottom, p.y);
            top = std::max(top, p.y);
        }
    }
    int inked = 0;
    int wrong = 0;
    const float right = std::max(glyph.width, 1.0f) + 0.5f;
    const GlyphTriangles triangles(glyph);
    for (float y = bottom - 0.45f; y < top + 0.5f; y += Step) {
        for (float x = -0.45f; x < right; x += Step) {
            const bool inOutline = InsideOutline(outline, x, y);
            inked += inOutline ? 1 : 0;
            if (inOutline != triangles.Inside(x, y) && DistanceToOutline(outline, x, y) > Margin) {
                ++wrong;
            }
        }
    }
    return inked ? static_cast<double>(wrong) / inked : 1.0;
}

TEST_F(FontFileTest, TablesComeInLetterOrder)
{
    ASSERT_EQ(CodePageTableCount, 11);
    EXPECT_EQ(CodePageLetterCount, 10);
    const int numbers[11] = {1252, 1250, 1254, 1257, 932, 1251, 1253, 950, 936, 949, 42};
    for (int t = 0; t < 11; ++t) {
        EXPECT_EQ(CodePageTables[t].number, numbers[t]);
    }
}

TEST_F(FontFileTest, EveryLatinByteHasAGlyphWithShape)
{
    for (int b = 32; b < 256; ++b) {
        SCOPED_TRACE(b);
        const CodePageEntry &entry = Entry(Latin, b);
        // Undefined bytes are passive.
        EXPECT_TRUE(entry.flags == 0 || (entry.flags == CodePagePassiveFlag && entry.glyph == GlyphNoCharacter));
        EXPECT_EQ(entry.accent, 0);
        ASSERT_LT(entry.glyph, FontGlyphCount);
        const FontGlyph &glyph = FontGlyphs[entry.glyph];
        EXPECT_GT(glyph.count, 0u);
        if (b == ' ' || b == 0xA0) {
            EXPECT_EQ(entry.glyph, GlyphSpace);   // spaces draw nothing but advance
            EXPECT_GT(glyph.width, 1.5f);
        } else {
            EXPECT_GT(glyph.triangleCount, 0);
        }
        if (b < 127) {
            EXPECT_EQ(entry.glyph, b - 32);
        }
    }
    // Bytes that the code page leaves undefined show the box.
    EXPECT_EQ(Entry(Latin, 0x81).glyph, GlyphNoCharacter);
    EXPECT_EQ(Entry(Latin, 0x7F).glyph, GlyphNoCharacter);
}

TEST_F(FontFileTest, SameCharacterSharesOneGlyphAcrossPages)
{
    struct Case {
        int tableA, byteA, tableB, byteB;
    };
    const Case cases[] = {
        {Latin, 0xC9, CentralEuropean, 0xC9},   // É
        {Latin, 0x80, Cyrillic, 0x88},          // €
        {CentralEuropean, 0x8A, Baltic, 0xD0},  // Š
        {Latin, 0xA9, Greek, 0xA9},             // ©
        {Turkish, 0x41, Japanese, 0x41},        // A
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Entry(c.tableA, c.byteA).glyph, Entry(c.tableB, c.byteB).glyph) << c.byteA;
    }
    EXPECT_NE(Entry(Latin, 0xC0).glyph, Entry(Cyrillic, 0xC0).glyph);   // À and А
}

TEST_F(FontFileTest, CyrillicPageMapsC0ToCyrillicA)
{
    const FontGlyph &glyph = FontGlyphs[Entry(Cyrillic, 0xC0).glyph];
    EXPECT_LT(ShapeMismatch(glyph, outlineFont, 0x0410), 0.005);   // А
    EXPECT_GT(ShapeMismatch(glyph, outlineFont, 0x0411), 0.2);    // Б
}

TEST_F(FontFileTest, TrianglesCoverTheOutlineArea)
{
    // Holes, several holes, nested contours, many curves.
    const uint32_t characters[] = {'A', 'O', 'B', '8', '%', '@', 0x00AE, 0x00DF, 0x2030, 0x0416, 0x03A6};
    for (const uint32_t c : characters) {
        SCOPED_TRACE(c);
        int glyph = -1;
        std::unique_ptr<DecodedCodePage> page;
        const char *converters[] = {"CP1252", "CP1251", "CP1253"};
        const int tables[] = {Latin, Cyrillic, Greek};
        for (int p = 0; p < 3 && glyph < 0; ++p) {
            page = std::make_unique<DecodedCodePage>();
            ASSERT_EQ(DecodeCodePage(converters[p], page.get()), 0);
            for (int b = 32; b < 256; ++b) {
                if (page->single[b] == c) {
                    glyph = Entry(tables[p], b).glyph;
                    break;
                }
            }
        }
        ASSERT_GE(glyph, 0);
        const double triangles = TriangleArea(FontGlyphs[glyph]);
        const double outline = OutlineArea(SourceOutline(outlineFont, c));
        EXPECT_NEAR(triangles, outline, 0.01 * outline);
    }
}

TEST_F(FontFileTest, EverySingleBytePageCharacterHasItsShape)
{
    struct Page {
        int table;
        const char *converter;
    };
    const Page pages[] = {{Latin, "CP1252"}, {CentralEuropean, "CP1250"}, {Turkish, "CP1254"},
                          {Baltic, "CP1257"}, {Cyrillic, "CP1251"},      {Greek, "CP1253"}};
    std::map<int, uint32_t> checked;   // glyph -> the character it was checked as
    auto page = std::make_unique<DecodedCodePage>();
    for (const Page &p : pages) {
        ASSERT_EQ(DecodeCodePage(p.converter, page.get()), 0);
        for (int b = 33; b < 256; ++b) {
            const uint32_t unicode = page->single[b];
            const int glyph = Entry(p.table, b).glyph;
            if (unicode == 0 || unicode == 0x7F || unicode == 0xA0 || unicode == 0xAD) {
                continue;   // no character, or a space or soft hyphen that shares a glyph
            }
            SCOPED_TRACE(::testing::Message() << p.converter << " byte " << b << " U+" << std::hex << unicode);
            const auto seen = checked.find(glyph);
            if (seen != checked.end()) {
                EXPECT_EQ(seen->second, unicode);   // one glyph, one character
                continue;
            }
            checked[glyph] = unicode;
            EXPECT_LT(ShapeMismatch(FontGlyphs[glyph], outlineFont, unicode), 0.005);
        }
    }
    EXPECT_GT(checked.size(), 360u);
}

TEST_F(FontFileTest, DoubleBytePagesLeadToUnicodeTables)
{
    struct Case {
        int table, lead, trail;
        uint16_t unicode;
    };
    const Case cases[] = {
        {Japanese, 0x82, 0xA0, 0x3042},            // あ
        {Japanese, 0x88, 0x9F, 0x4E9C},            // 亜
        {TraditionalChinese, 0xA4, 0x40, 0x4E00},  // 一
        {SimplifiedChinese, 0xD6, 0xD0, 0x4E2D},   // 中
        {Korean, 0xB0, 0xA1, 0xAC00},              // 가
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.unicode);
        const CodePageEntry &entry = Entry(c.table, c.lead);
        ASSERT_EQ(entry.flags, CodePageLeadByteFlags);
        ASSERT_LT(entry.glyph, DoubleByteTableCount);
        const DoubleByteTable &table = DoubleByteTables[entry.glyph];
        EXPECT_EQ(table.codePage, &CodePageTables[c.table]);
        EXPECT_EQ(table.entries[c.trail - DoubleByteFirstTrail].unicode, c.unicode);
        EXPECT_EQ(table.entries[c.trail - DoubleByteFirstTrail].cacheSlot, NoCacheSlot);
    }
    for (const int t : {Japanese, TraditionalChinese, SimplifiedChinese, Korean}) {
        SCOPED_TRACE(t);
        for (int b = 32; b < 127; ++b) {
            EXPECT_EQ(Entry(t, b).glyph, b - 32);
            EXPECT_EQ(Entry(t, b).flags, 0);
        }
        // Available exactly when the page has its cache font.
        EXPECT_EQ(CodePageTables[t].Unavailable, CodePageTables[t].cacheFont == nullptr ? 1 : 0);
    }
    // A half-width katakana byte stands alone and has no glyph of the font.
    EXPECT_EQ(Entry(Japanese, 0xB1).flags, 0);
    EXPECT_EQ(Entry(Japanese, 0xB1).glyph, GlyphNoCharacter);
    // The single-byte pages have no lead bytes.
    for (const int t : {Latin, CentralEuropean, Turkish, Baltic, Cyrillic, Greek}) {
        for (int b = 128; b < 256; ++b) {
            ASSERT_EQ(Entry(t, b).flags & CodePageDoubleByteFlag, 0) << t << " " << b;
        }
    }
}

TEST_F(FontFileTest, GlyphsDrawnByNumber)
{
    EXPECT_EQ(Entry(Latin, '|').glyph, GlyphCursorBar);
    EXPECT_NEAR(TriangleArea(FontGlyphs[GlyphSolidBlock]), GlyphCellWidth * GlyphCellHeight, 1e-4);
    EXPECT_NEAR(TriangleArea(FontGlyphs[GlyphSolidBlockAlt]), GlyphCellWidth * GlyphCellHeight, 1e-4);
    EXPECT_LT(ShapeMismatch(FontGlyphs[GlyphTick], outlineFont, 0x2713), 0.005);
    EXPECT_LT(ShapeMismatch(FontGlyphs[GlyphUnknownCharacter], outlineFont, 0xFFFD), 0.005);
    for (const int g : {GlyphNoCharacter, GlyphMapArrow}) {
        EXPECT_GT(FontGlyphs[g].triangleCount, 0) << g;
    }
    // The box is hollow: less ink than its outer rectangle.
    const FontGlyph &box = FontGlyphs[GlyphNoCharacter];
    EXPECT_LT(TriangleArea(box), 0.6 * box.width * 5.0);
}

TEST_F(FontFileTest, ConsoleBitmapShowsTheLetter)
{
    const FontGlyph &h = FontGlyphs['H' - 32];
    const int w = h.pixelWidth;
    ASSERT_GE(w, 4);
    auto set = [&](int row, int column) { return h.consoleBitmap[row * w + column] >= 128; };
    int left = 0, right = 0, bar = 0;
    for (int row = 0; row < GlyphBitmapRows; ++row) {
        left += set(row, 0) ? 1 : 0;
        right += set(row, w - 1) ? 1 : 0;
        EXPECT_FALSE(set(row, w / 2) && (row < 2 || row > 8)) << row;   // no ink above or below the letter
    }
    for (int column = 0; column < w; ++column) {
        bool any = false;
        for (int row = 4; row <= 6; ++row) {
            any = any || set(row, column);
        }
        bar += any ? 1 : 0;
    }
    EXPECT_GE(left, 5);
    EXPECT_GE(right, 5);
    EXPECT_EQ(bar, w);
    for (int k = GlyphBitmapRows * w; k < GlyphBitmapSize; ++k) {
        EXPECT_EQ(h.consoleBitmap[k], 0);
    }
}

} // namespace

namespace {

struct PageSource {
    int table;
    const char *converter;
    bool doubleByte;
};
const PageSource AllPages[] = {
    {Latin, "CP1252", false},    {CentralEuropean, "CP1250", false}, {Turkish, "CP1254", false},
    {Baltic, "CP1257", false},   {Japanese, "CP932", true},          {Cyrillic, "CP1251", false},
    {Greek, "CP1253", false},    {TraditionalChinese, "CP950", true}, {SimplifiedChinese, "CP936", true},
    {Korean, "CP949", true},
};

}  // namespace

TEST_F(FontFileTest, EveryByteOfTheTenPagesRoundTripsThroughItsEntry)
{
    auto page = std::make_unique<DecodedCodePage>();
    for (const PageSource &p : AllPages) {
        SCOPED_TRACE(p.converter);
        ASSERT_EQ(DecodeCodePage(p.converter, page.get()), 0);
        for (int b = 32; b < 256; ++b) {
            const CodePageEntry &entry = Entry(p.table, b);
            if (p.doubleByte && page->lead[b]) {
                ASSERT_EQ(entry.flags, CodePageLeadByteFlags) << b;
                ASSERT_LT(entry.glyph, DoubleByteTableCount);
                const DoubleByteTable &table = DoubleByteTables[entry.glyph];
                for (int t = 0; t < DoubleByteEntryCount; ++t) {
                    const uint32_t unicode = page->pair[b][t];
                    const bool drawable = unicode <= 0xFFFF && (unicode < 0xE000 || unicode > 0xF8FF);
                    ASSERT_EQ(table.entries[t].unicode, drawable ? unicode : 0u) << b << " " << t;
                }
                continue;
            }
            const bool defined = page->single[b] != 0 || (p.doubleByte && b < 128);
            if (!defined) {
                // Passive: the box, no trail byte.
                EXPECT_EQ(entry.flags, CodePagePassiveFlag) << b;
                EXPECT_EQ(entry.glyph, GlyphNoCharacter) << b;
                continue;
            }
            EXPECT_EQ(entry.flags, 0) << b;
            const FontGlyph &glyph = FontGlyphs[entry.glyph];
            EXPECT_TRUE(entry.glyph == GlyphSpace || glyph.triangleCount > 0) << b;
        }
    }
}

TEST_F(FontFileTest, SymbolTableDrawsItsBytesWithGlyphsOfTheirOwn)
{
    ASSERT_GT(CodePageTableCount, SymbolCodePage);
    EXPECT_EQ(CodePageTables[SymbolCodePage].number, 42);
    std::vector<int> bytes = {0xB9, 0xBA, 0xAD, 0xAE, 0xAF, 0xB5, 0xB6, 0xB7, 0xBD, 0xBE};
    for (int b = 0xC0; b <= 0xCF; ++b) {
        bytes.push_back(b);
    }
    for (const char c : std::string("0123456789.+,")) {
        bytes.push_back(c + 0x60);
        bytes.push_back(c + 0x70);
    }
    std::map<int, int> owners;
    for (const int b : bytes) {
        ExpectSymbolGlyphOfItsOwn(b, &owners);
    }
    // ASCII stays ASCII; an unlisted byte is passive.
    EXPECT_EQ(Entry(SymbolCodePage, 'A').glyph, 'A' - 32);
    EXPECT_EQ(Entry(SymbolCodePage, 0xF0).flags, CodePagePassiveFlag);
    EXPECT_EQ(Entry(SymbolCodePage, 0xF0).glyph, GlyphNoCharacter);
    // The plain instrument digit is the font's own '7'.
    EXPECT_LT(ShapeMismatch(FontGlyphs[Entry(SymbolCodePage, '7' + 0x60).glyph], outlineFont, '7'), 0.005);
}

// The gear indicators show neutral through the plain set's '+' byte: its
// glyph is the font's letter N, not a plus sign.
TEST_F(FontFileTest, NeutralGearSlotDrawsTheLetterN)
{
    const FontGlyph &neutral = FontGlyphs[Entry(SymbolCodePage, '+' + 0x60).glyph];
    EXPECT_LT(ShapeMismatch(neutral, outlineFont, 'N'), 0.005);
    EXPECT_GT(ShapeMismatch(neutral, outlineFont, '+'), 0.5);
}

namespace {

// The ink of a symbol text as the text drawer lays it out (each glyph after
// the previous one's width and a tenth of the cell), sampled every 0.05 units
// over the text's inked box.
class SymbolInk {
public:
    explicit SymbolInk(const std::string &text)
    {
        float pen = 0.0f;
        for (const char c : text) {
            const FontGlyph &glyph = FontGlyphs[Entry(SymbolCodePage, static_cast<uint8_t>(c)).glyph];
            placed_.push_back({GlyphTriangles(glyph), pen});
            for (int i = 0; i < glyph.triangleCount; ++i) {
                for (const int corner : glyph.triangles[i].corner) {
                    left_ = std::min(left_, pen + glyph.pairs[corner].a);
                    right_ = std::max(right_, pen + glyph.pairs[corner].a);
                    bottom_ = std::min(bottom_, glyph.pairs[corner].b);
                    top_ = std::max(top_, glyph.pairs[corner].b);
                }
            }
            pen += glyph.width + 0.1f * GlyphCellWidth;
        }
    }

    float Width() const { return right_ - left_; }

    // Stretches of ink, as x ranges from the ink's left edge, along the row
    // at a share of the ink's height (0 its bottom, 1 its top).
    std::vector<std::pair<float, float>> Runs(float heightShare) const
    {
        const float y = bottom_ + heightShare * (top_ - bottom_);
        std::vector<std::pair<float, float>> runs;
        bool inRun = false;
        for (float x = left_ + Step / 2; x < right_; x += Step) {
            const bool inked = Inked(x, y);
            if (inked && !inRun) {
                runs.push_back({x - left_, x - left_});
            } else if (inked) {
                runs.back().second = x - left_;
            }
            inRun = inked;
        }
        return runs;
    }

    // The share of the ink's height inked at x from the ink's left edge.
    float ColumnHeight(float x) const
    {
        int inked = 0, samples = 0;
        for (float y = bottom_ + Step / 2; y < top_; y += Step, ++samples) {
            inked += Inked(left_ + x, y) ? 1 : 0;
        }
        return samples ? static_cast<float>(inked) / samples : 0.0f;
    }

private:
    static constexpr float Step = 0.05f;

    bool Inked(float x, float y) const
    {
        for (const auto &[triangles, pen] : placed_) {
            if (triangles.Inside(x - pen, y)) {
                return true;
            }
        }
        return false;
    }

    std::vector<std::pair<GlyphTriangles, float>> placed_;
    float left_ = 1e9f, right_ = -1e9f, bottom_ = 1e9f, top_ = -1e9f;
};

// Each stretch of ink along the middle row by its shape: '|' a bar (inked
// over the whole height from end to end), '>' an arrow pointing right (whole
// height at its left end, a point at its right), '<' one pointing left, '?'
// anything else (a disc, a half disc, a diamond).
std::string MiddleRowShapes(const SymbolInk &ink)
{
    std::string shapes;
    for (const auto &[x0, x1] : ink.Runs(0.5f)) {
        const float first = ink.ColumnHeight(x0 + 0.1f);
        const float last = ink.ColumnHeight(x1 - 0.1f);
        bool solid = true;
        for (float x = x0 + 0.1f; x < x1 - 0.1f; x += 0.1f) {
            solid = solid && ink.ColumnHeight(x) >= 0.95f;
        }
        if (solid && first >= 0.95f && last >= 0.95f) {
            shapes += '|';
        } else if (first >= 0.9f && last <= 0.2f) {
            shapes += '>';
        } else if (first <= 0.2f && last >= 0.9f) {
            shapes += '<';
        } else {
            shapes += '?';
        }
    }
    return shapes;
}

float SmallestGap(const std::vector<std::pair<float, float>> &runs)
{
    float gap = 1e9f;
    for (size_t i = 1; i < runs.size(); ++i) {
        gap = std::min(gap, runs[i].first - runs[i - 1].second);
    }
    return gap;
}

// The share of the samples inked by either glyph on which the two disagree,
// the glyphs laid over each other from x 0; `mirrored` flips the second glyph
// about the middle of its ink. Each glyph's unflipped samples are taken once
// and kept: the dashboard test lays each of sixteen glyphs over fifteen others.
class GlyphComparer {
public:
    double Mismatch(const FontGlyph &a, const FontGlyph &b, bool mirrored)
    {
        float left = 1e9f, right = -1e9f;
        for (int i = 0; i < b.triangleCount; ++i) {
            for (const int corner : b.triangles[i].corner) {
                left = std::min(left, b.pairs[corner].a);
                right = std::max(right, b.pairs[corner].a);
            }
        }
        int either = 0, wrong = 0;
        const float width = std::max(a.width, b.width) + 0.5f;
        const GlyphTriangles flipped(b);
        const Samples &inA = Sampled(a, width);
        const Samples &inB = Sampled(b, width);
        size_t row = 0;
        for (float y = -0.5f; y < GlyphCellHeight + 0.5f; y += Step, ++row) {
            size_t column = 0;
            for (float x = -0.5f; x < width; x += Step, ++column) {
                const bool sampleA = inA.Inside(row, column);
                const bool sampleB = mirrored ? flipped.Inside(left + right - x, y) : inB.Inside(row, column);
                either += sampleA || sampleB ? 1 : 0;
                wrong += sampleA != sampleB ? 1 : 0;
            }
        }
        return either ? static_cast<double>(wrong) / either : 0.0;
    }

private:
    static constexpr float Step = 0.05f;

    // The glyph's triangles on the samples of Mismatch's rows up to `width`. The x of
    // the n-th sample of a row is the same float whatever the width, so the
    // samples up to a wider width hold those of a narrower one at the start
    // of each row.
    struct Samples {
        float width = -1.0f;
        size_t columns = 0;
        std::vector<char> inside;   // row after row, `columns` each

        bool Inside(size_t row, size_t column) const { return inside[row * columns + column] != 0; }
    };

    const Samples &Sampled(const FontGlyph &glyph, float width)
    {
        Samples &samples = samples_[&glyph];
        if (samples.width >= width) {
            return samples;
        }
        // At least a whole cell wide: one sampling serves a glyph's
        // comparisons with its wider and narrower partners alike.
        width = std::max(width, GlyphCellWidth + 0.5f);
        samples = Samples{width, 0, {}};
        for (float x = -0.5f; x < width; x += Step) {
            ++samples.columns;
        }
        const GlyphTriangles triangles(glyph);
        for (float y = -0.5f; y < GlyphCellHeight + 0.5f; y += Step) {
            for (float x = -0.5f; x < width; x += Step) {
                samples.inside.push_back(triangles.Inside(x, y) ? 1 : 0);
            }
        }
        return samples;
    }

    std::map<const FontGlyph *, Samples> samples_;
};

const FontGlyph &SymbolGlyph(int byte)
{
    return FontGlyphs[Entry(SymbolCodePage, byte).glyph];
}

}  // namespace

TEST_F(FontFileTest, BodyValueMarksAreARingAndFourArrowsNotBraces)
{
    // The HUD's body values mark their sign with bytes 0x7B..0x7F: a ring
    // near zero, then down, up, left and right; never the ASCII "{|}~", and
    // in glyphs of their own that no other byte of the table draws.
    std::map<int, int> owners;
    for (int b = CodePageFirstByte; b < 256; ++b) {
        const CodePageEntry &entry = Entry(SymbolCodePage, b);
        if (entry.flags == 0 && (b < 0x7B || b > 0x7F)) {
            owners[entry.glyph] = b;
        }
    }
    for (int mark = 0x7B; mark <= 0x7F; ++mark) {
        ExpectSymbolGlyphOfItsOwn(mark, &owners);
    }
    // The ring: ink all round an empty centre.
    const SymbolInk ring("\x7B");
    const std::vector<std::pair<float, float>> across = ring.Runs(0.5f);
    ASSERT_EQ(across.size(), 2u);
    EXPECT_GE(across[1].first - across[0].second, 0.4f * ring.Width());
    EXPECT_EQ(ring.Runs(0.02f).size(), 1u);
    EXPECT_EQ(ring.Runs(0.98f).size(), 1u);
    // The arrows: a point at one end, the whole height or width at the other.
    EXPECT_EQ(MiddleRowShapes(SymbolInk("\x7E")), "<");
    EXPECT_EQ(MiddleRowShapes(SymbolInk("\x7F")), ">");
    for (const auto &[mark, up] : {std::pair<const char *, bool>{"\x7C", false}, {"\x7D", true}}) {
        SCOPED_TRACE(up ? "up" : "down");
        const SymbolInk arrow(mark);
        const std::vector<std::pair<float, float>> low = arrow.Runs(0.05f), high = arrow.Runs(0.95f);
        ASSERT_EQ(low.size(), 1u);
        ASSERT_EQ(high.size(), 1u);
        const float wide = (up ? low : high)[0].second - (up ? low : high)[0].first;
        const float narrow = (up ? high : low)[0].second - (up ? high : low)[0].first;
        EXPECT_GE(wide, 0.9f * arrow.Width());
        EXPECT_LE(narrow, 0.2f * arrow.Width());
    }
    // The Latin page keeps its braces.
    EXPECT_EQ(Entry(Latin, 0x7B).glyph, 0x7B - 32);
}

// The dashboard warning lights draw 0xC0..0xCF: sixteen icons that tell
// apart (headlamp, handbrake, ABS, ... the indicator arrows), not the play
// sign and its kin; each left indicator arrow is its right one mirrored.
TEST_F(FontFileTest, DashboardLightIconsDifferAndIndicatorArrowsMirror)
{
    // The headlamp is neither the replay bar's play sign nor the right
    // arrow of the HUD's marks.
    GlyphComparer glyphs;
    EXPECT_GT(glyphs.Mismatch(SymbolGlyph(0xC0), SymbolGlyph(0xB7), false), 0.3);
    EXPECT_GT(glyphs.Mismatch(SymbolGlyph(0xC0), SymbolGlyph(0x7F), false), 0.3);
    for (const auto &[left, right] : {std::pair<int, int>{0xCC, 0xCD}, {0xCE, 0xCF}}) {
        SCOPED_TRACE(left);
        EXPECT_LT(glyphs.Mismatch(SymbolGlyph(left), SymbolGlyph(right), true), 0.05);
        EXPECT_GT(glyphs.Mismatch(SymbolGlyph(left), SymbolGlyph(right), false), 0.3);   // and not symmetric
    }
    for (int a = 0xC0; a <= 0xCF; ++a) {
        for (int b = a + 1; b <= 0xCF; ++b) {
            EXPECT_GT(glyphs.Mismatch(SymbolGlyph(a), SymbolGlyph(b), false), 0.2) << std::hex << a << " " << b;
        }
    }
}

// The replay bar's play, pause, to-the-start and to-the-end buttons, as the
// bar writes them: each part of the symbol is the bar or arrow it names, and
// the parts stand apart.
TEST_F(FontFileTest, ReplayBarTransportTextsShowBarsAndArrows)
{
    const struct {
        const char *button;
        const char *text;
        const char *shapes;
    } cases[] = {
        {"play", "\xB7", ">"},
        {"pause", "\xAF\xAF", "||"},
        {"to the start", "\xAF\xB6", "|<"},
        {"to the end", "\xB7\xAF", ">|"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.button);
        const SymbolInk ink(c.text);
        EXPECT_EQ(MiddleRowShapes(ink), c.shapes);
        EXPECT_GE(SmallestGap(ink.Runs(0.5f)), 1.0f);   // a pixel or more at the bar's size
    }
    // The arrows point along the row: play's tip lies halfway up.
    const SymbolInk play("\xB7");
    const std::vector<std::pair<float, float>> nearTip = play.Runs(0.5f);
    ASSERT_EQ(nearTip.size(), 1u);
    EXPECT_NEAR(nearTip[0].second, play.Width(), 0.1f);
    for (const float nearEdge : {0.05f, 0.95f}) {
        const std::vector<std::pair<float, float>> runs = play.Runs(nearEdge);
        ASSERT_EQ(runs.size(), 1u) << nearEdge;
        EXPECT_LT(runs[0].second, 0.25f * play.Width()) << nearEdge;
    }
}

// The view button shows a film camera (two reels over a wide body), the car
// button a car from the side (two wheels under a long body, a short cabin on
// top).
TEST_F(FontFileTest, ReplayBarViewAndCarButtonsShowACameraAndACar)
{
    const SymbolInk camera("\xAD");
    EXPECT_EQ(camera.Runs(0.9f).size(), 2u);
    ASSERT_EQ(camera.Runs(0.2f).size(), 1u);
    EXPECT_GE(camera.Runs(0.2f)[0].second - camera.Runs(0.2f)[0].first, 0.9f * camera.Width());

    const SymbolInk car("\xAE");
    EXPECT_EQ(car.Runs(0.05f).size(), 2u);
    ASSERT_EQ(car.Runs(0.5f).size(), 1u);
    EXPECT_GE(car.Runs(0.5f)[0].second - car.Runs(0.5f)[0].first, 0.9f * car.Width());
    ASSERT_EQ(car.Runs(0.95f).size(), 1u);
    EXPECT_LT(car.Runs(0.95f)[0].second - car.Runs(0.95f)[0].first, 0.5f * car.Width());
}

TEST_F(FontFileTest, EveryGlyphKeepsWithinItsRecordLimits)
{
    // A glyph's row in the texture is 0.25 high for a 0.234375 cell: y may
    // stray 0.6 units past the cell before it reaches the next row.
    const float room = GlyphCellHeight * (0.25f / 0.234375f - 1.0f);
    for (int g = 0; g < FontGlyphCount; ++g) {
        const FontGlyph &glyph = FontGlyphs[g];
        ASSERT_LE(glyph.count, 255u) << g;
        ASSERT_LE(glyph.triangleCount, 255) << g;
        for (uint32_t i = 0; i < glyph.count; ++i) {
            ASSERT_GE(glyph.pairs[i].a, 0.0f) << g;
            ASSERT_LE(glyph.pairs[i].a, 2.0f * GlyphCellWidth) << g;
            ASSERT_GE(glyph.pairs[i].b, -room) << g;
            ASSERT_LE(glyph.pairs[i].b, GlyphCellHeight + room) << g;
        }
    }
}

// The system's outline fonts (fonts-wqy-microhei, installed by make deps).
TEST_F(FontFileTest, SystemBackEndDrawsChineseThroughTheSimplifiedPage)
{
    const CodePageTable &page = CodePageTables[SimplifiedChinese];
    ASSERT_EQ(page.Unavailable, 0) << "no simplified Chinese face: install fonts-wqy-microhei";
    ASSERT_NE(page.cacheFont, nullptr);
    EXPECT_GT(page.inkHeight, 20);
    EXPECT_LT(page.inkHeight, 62);
    int top = -1;
    int bottom = -1;
    ASSERT_EQ(RenderCharsGDI(2, 0x4E2D, &top, &bottom), 1);
    EXPECT_LT(top, bottom);
    int ink = 0;
    for (const uint8_t v : CharBitmap) {
        ink += v > 128;
    }
    EXPECT_GT(ink, 100);
    const int advance = CacheCharWidth(2, 0x4E2D);
    EXPECT_GE(advance, 1);
    EXPECT_LE(advance, 62);
}

// The generated font's glyphs fit the four font textures.
TEST_F(FontFileTest, GlyphTexturesOfTheGeneratedFontFitFourPictures)
{
    static int width = 640;
    static int height = 480;
    RenderShellLink link{};
    link.screenWidth = &width;
    link.screenHeight = &height;
    SetRenderShellLink(link);
    RecordingDevice device;
    ASSERT_TRUE(UseGraphicsDevice(&device));
    ASSERT_EQ(StartRenderer(1, -1, 0), 0);
    ASSERT_EQ(StartGraphics(), 1);
    const int made = BuildFontTextures();
    EXPECT_GE(made, 1);
    EXPECT_LE(made, 4);
    for (int g = 0; g < FontGlyphCount; ++g) {
        EXPECT_LT(FontGlyphs[g].texture, made) << g;
    }
    ReleaseFontTextures();
    StopGraphics();
    UseGraphicsDevice(nullptr);
    SetRenderShellLink(RenderShellLink{});
}
