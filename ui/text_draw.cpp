/*
 * Walks marked-up text in a code page and turns it into glyph quads, widths, world geometry or
 * console pixels. Each walk selects its page, lets ReadCaret handle a '^' code, then resolves the
 * byte to a font glyph or a double-byte character, which DoubleByteLookup measures on first use.
 * Screen text is only queued in the current batch and drawn later, while DrawVectorText fills
 * batch 2 and draws it at once. The selected code page and the current batch are shared state:
 * measuring or drawing leaves the page changed, so code that needs its own page afterwards must
 * select it again. The glyph, circle and square shapes at the end add to a screen batch that has
 * to be begun before them and flushed after.
 */
#include "ui/text_draw.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/settings.h"
#include "core/shell_globals.h"
#include "render/geometry_batch.h"
#include "render/material.h"
#include "render/render_device.h"
#include "platform/graphics_device.h"
#include "render/state_cache.h"
#include "render/texture_manager.h"
#include "ui/ime.h"
#include "ui/interface_draw.h"
#include "ui/text_batch.h"
#include "ui/ui_services.h"

namespace {

// A share of the text size added after each font glyph; cached double-byte characters get none.
constexpr float LetterSpacing = 0.1f;
// With GlyphBoxHeight this splits the text box: the inset stays free at the top and the two add up
// to 1.
constexpr float GlyphBoxInset = 0.1304348f;
constexpr float GlyphBoxHeight = 0.86956525f;
// Serves three ways: the alpha of a code colour, the mask for a colour's alpha, and plain black.
constexpr uint32_t Opaque = 0xff000000u;
constexpr uint32_t White = 0xffffffffu;
constexpr int MaxCachedPixelWidth = 62;
constexpr int MaxMeasuredWidth = 240;
// In glyph units, unlike LetterSpacing, so it is divided by GlyphCellWidth before it is scaled by
// the size.
constexpr float VectorSpacing = 0.65f;
constexpr int CursorBlinkMs = 1000;
constexpr int CursorHiddenAfterMs = 500;

// A glyph as wide as its cell advances 1.1 times the size, so 0.066 at size 0.06. The index isn't
// checked here; callers pass a valid one.
float GlyphAdvance(int glyph, float size)
{
    return (FontGlyphs[glyph].width / GlyphCellWidth + LetterSpacing) * size;
}

// The colour of a composition byte by its attribute (above 5 counts as 5):
// input yellow, target converted white, converted cyan, target not converted
// magenta, input error red, fixed converted black.
uint32_t CompositionColour(int attribute)
{
    static const uint32_t Colours[6] = {0xffffff00u, 0xffffffffu, 0xff00ffffu, 0xffff00ffu, 0xffff0000u, Opaque};
    return Colours[attribute > 5 ? 5 : attribute];
}

// The colour of a "^0".."^7" code.
uint32_t CodeColour(int digit)
{
    // Bit 0 is red, bit 1 green and bit 2 blue: '5' is binary 101, which gives red and blue,
    // 0xffff00ff.
    const int bits = digit - '0';
    return Opaque | ((bits & 1) ? 0xff0000u : 0u) | ((bits & 2) ? 0x00ff00u : 0u) | ((bits & 4) ? 0x0000ffu : 0u);
}

// The table starts at CodePageFirstByte, so lower bytes have no entry and give null. The result
// depends on the page selected at the time of the call.
const CodePageEntry *EntryOf(int byte)
{
    if (CurrentCodePage == nullptr || byte < CodePageFirstByte) {
        return nullptr;
    }
    return &CurrentCodePage->entries[byte - CodePageFirstByte];
}

// What the code after a '^' does to a walk over a coded text.
enum class Caret {
    Colour,   // "^0".."^7": the digit's colour
    Reset,    // "^8" (the text's own code page), "^9", "^:" (code page 0): the caller's colour again
    Byte,     // a caret letter: *byte is the character it stands for
    Nothing,  // an unknown letter: drawn as nothing
};

// Besides sorting the code, this may switch the page for the rest of the text: "^8" goes back to
// codePage and "^:" to page 0, while "^9" leaves the page alone. *byte is written only when the
// code is neither a colour nor a reset.
Caret ReadCaret(int code, int codePage, int *byte)
{
    if (code >= '0' && code <= '7') {
        return Caret::Colour;
    }
    if (code == '8' || code == '9' || code == ':') {
        if (code == '8') {
            SelectCodePage(codePage);
        } else if (code == ':') {
            SelectCodePage(0);
        }
        return Caret::Reset;
    }
    *byte = DecodeCaretLetter(code, nullptr);
    return *byte != 0 ? Caret::Byte : Caret::Nothing;
}

// The font glyph of the byte at text[*i] in the vector and console fonts,
// which have no double-byte characters: a lead byte takes its trail and
// shows as the no-character glyph. -1 for a byte that draws nothing.
int VectorGlyph(const unsigned char *text, int *i, int byte)
{
    const CodePageEntry *entry = EntryOf(byte);
    if (entry == nullptr) {
        return -1;
    }
    if ((entry->flags & CodePageDoubleByteFlag) == 0) {
        return entry->glyph;
    }
    // The trail is skipped only if there is one; stepping onto the terminator would let the
    // caller's loop run past the end of the text.
    if (text[*i + 1] != 0) {
        ++*i;
    }
    return GlyphNoCharacter;
}

// One character of a text after its markup: a font glyph, or a cached
// double-byte character.
struct Character {
    int glyph;          // -1: cached character
    // A second glyph laid over the first at the same x; 0 means none.
    int accent;
    int flags;
    // With trail, identifies a cached character so that it can be rendered later; -1 for a font
    // glyph.
    int table;
    int trail;
    int pixelWidth;
    float width;        // glyph units of a cached character
    // Page x 64 + slot, or NoCacheSlot while the character isn't in the cache.
    int cacheSlot;
};

// Reads the character at text[*i] (a lead byte takes its trail). Returns
// false for a byte that draws nothing.
bool ReadCharacter(const unsigned char *text, int *i, int byte, Character *out)
{
    const CodePageEntry *entry = EntryOf(byte);
    if (entry == nullptr) {
        return false;
    }
    out->accent = entry->accent;
    out->flags = entry->flags;
    out->table = -1;
    out->trail = 0;
    out->pixelWidth = 0;
    out->width = 0.0f;
    out->cacheSlot = NoCacheSlot;
    if ((entry->flags & CodePageDoubleByteFlag) == 0) {
        out->glyph = entry->glyph;
        return true;
    }
    // A lead byte at the very end keeps trail 0, which lies below DoubleByteFirstTrail, so the
    // lookup answers with the no-character glyph and the index stays on the last byte.
    int trail = 0;
    if (text[*i + 1] != 0) {
        trail = text[*i + 1];
        ++*i;
    }
    // Either a substitute font glyph, which then draws like any other, or -1 with the width and
    // slot filled in.
    out->glyph = DoubleByteLookup(*entry, trail, &out->pixelWidth, &out->width, &out->cacheSlot);
    out->accent = 0;
    if (out->glyph < 0) {
        // For a double-byte entry the glyph field holds a table index, not a font glyph.
        out->table = entry->glyph;
        out->trail = trail - DoubleByteFirstTrail;
    }
    return true;
}

// A cached character's width is already in glyph units, so it is only scaled; the letter spacing
// applies to font glyphs alone.
float CharacterAdvance(const Character &c, float size)
{
    return c.glyph < 0 ? c.width * size / GlyphCellWidth : GlyphAdvance(c.glyph, size);
}

// The cursor blinks, unless a composition is open and not being drawn:
// then the composition stands at the cursor.
bool CursorHidden()
{
    if (CompositionActive != 0 && DrawingComposition == 0) {
        return false;
    }
    // Shown while the remainder is 0 to 500, hidden from 501 to 999.
    return static_cast<int>(GameClock % CursorBlinkMs) > CursorHiddenAfterMs;
}

uint32_t PackedColour(uint32_t colour)
{
    return colour;
}

}  // namespace

// Returns -1 for a character that can be drawn from the cache, and only then writes the three
// outputs. Otherwise it returns a substitute glyph: GlyphNoCharacter when the page, the table or
// the trail can't serve, GlyphUnknownCharacter when this one character has no code or no usable
// width.
int DoubleByteLookup(const CodePageEntry &entry, int trail, int *pixelWidth, float *width, int *cacheSlot)
{
    const CodePageTable *page = CurrentCodePage;
    // These checks come before the table is indexed: a trail below the first one would give a
    // negative index.
    if (trail < DoubleByteFirstTrail || page == nullptr || page->cacheFont == nullptr || page->Unavailable ||
        (entry.flags & CodePageDoubleByteFlag) == 0 || entry.glyph >= DoubleByteTableCount) {
        return GlyphNoCharacter;
    }
    DoubleByteEntry &character = DoubleByteTables[entry.glyph].entries[trail - DoubleByteFirstTrail];
    if (character.unicode == 0 || character.pixelWidth == 255) {
        return GlyphUnknownCharacter;
    }
    // The stored width doubles as a state: 0 is not measured yet and 255 is a failed measurement,
    // kept so that the character isn't measured again on each draw.
    if (character.pixelWidth == 0) {
        const int measured = CacheCharWidth(page->doubleByteSlot, character.unicode);
        if (measured < 1 || measured > MaxMeasuredWidth) {
            character.pixelWidth = 255;
            return GlyphUnknownCharacter;
        }
        // A wide character is stored narrower, which keeps it within a 64-pixel cache cell: a
        // measured 70 becomes 62. Widths above 240 have been refused already.
        character.pixelWidth = static_cast<uint8_t>(measured < MaxCachedPixelWidth ? measured : MaxCachedPixelWidth);
    }
    *pixelWidth = character.pixelWidth;
    *width = page->inkHeight > 0
        ? static_cast<float>(character.pixelWidth) * GlyphCellWidth / static_cast<float>(page->inkHeight)
        : 0.0f;
    *cacheSlot = character.cacheSlot;
    // The slot may still be NoCacheSlot here. The width scales with the page's ink height: 24
    // pixels at an ink height of 48 give half of GlyphCellWidth.
    return -1;
}

// Follows the same steps as DrawCodedText, so the sum matches how far that moves x when no cursor
// or composition is drawn. The size is passed unscaled, since TextWidthScale is applied here. A
// null text or an empty code page table measures 0.
float MeasureCodedText(const char *source, float size, int codePage)
{
    if (source == nullptr || CodePageTableCount == 0) {
        return 0.0f;
    }
    const auto *text = reinterpret_cast<const unsigned char *>(source);
    size *= TextWidthScale;
    SelectCodePage(codePage);
    float width = 0.0f;
    for (int i = 0; text[i] != 0; ++i) {
        int byte = text[i];
        // The index moves onto the code inside the call. Colour, reset and unknown codes take no
        // width, a caret letter goes on as its character, and a lone '^' at the end counts as an
        // ordinary byte.
        if (byte == '^' && text[i + 1] != 0 && ReadCaret(text[++i], codePage, &byte) != Caret::Byte) {
            continue;
        }
        Character c;
        if (byte < CodePageFirstByte || !ReadCharacter(text, &i, byte, &c)) {
            continue;
        }
        width += CharacterAdvance(c, size);
    }
    return width;
}

// Queues nothing when the glyph is out of range or the batch is full. The size must already
// include TextWidthScale if the text uses it.
void QueueGlyphQuad(int glyph, float x, float y, float size, float box, int clip, uint32_t topColour,
                    uint32_t bottomColour)
{
    if (glyph < 0 || glyph >= FontGlyphCount) {
        return;
    }
    GlyphQuad *q = AppendGlyphQuad();
    if (q == nullptr) {
        return;
    }
    const FontGlyph &g = FontGlyphs[glyph];
    q->texture = g.texture;
    q->Clip = static_cast<int8_t>(clip);
    q->glyph = static_cast<uint16_t>(glyph);
    q->table = 0;
    q->trail = 0;
    q->pixelWidth = 0;
    q->x0 = x;
    q->y0 = y;
    // The quad covers the whole advance, letter spacing included, so neighbouring quads meet
    // without a gap.
    q->x1 = x + GlyphAdvance(glyph, size);
    q->y1 = y + box;
    q->topColour = PackedColour(topColour);
    q->bottomColour = PackedColour(bottomColour);
}

// With mirrored set, x is the right edge: an advance of 0.05 at x 0.3 puts the quad from 0.25 to
// 0.3. The caller's batch is current again on return.
void QueueGlyphQuadTo(int batch, int glyph, float x, float y, float size, float box, uint32_t colour, int mirrored)
{
    TextBatch *saved = CurrentTextBatch;
    SelectTextBatch(batch);
    // The range check comes first because GlyphAdvance reads the glyph table without one.
    const float advance = glyph >= 0 && glyph < FontGlyphCount ? GlyphAdvance(glyph, size) : 0.0f;
    QueueGlyphQuad(glyph, mirrored ? x - advance : x, y, size, box, 0, colour, colour);
    CurrentTextBatch = saved;
}

// Returns where the text goes on: after the composition if one is open, else the same x, so the
// bar pushes nothing aside.
float DrawCursor(float x, float y, float size, float box)
{
    // An open composition of the input method stands at the cursor, its
    // characters coloured by their attributes.
    if (const char *text = OpenComposition()) {
        // While this is set, the nested DrawCodedText colours by attribute and CursorHidden lets
        // the blink apply again.
        DrawingComposition = 1;
        // The page is kept as its index in the table, since the nested draw selects
        // KeyboardCodePage and the rest of the outer text must be read with its own page.
        const int saved = CurrentCodePage != nullptr ? static_cast<int>(CurrentCodePage - CodePageTables) : 0;
        // DrawCodedText multiplies by TextWidthScale again, so the size that is already scaled is
        // divided first.
        const float end = DrawTextOneColour(text, x, y, size / TextWidthScale, box, White, CursorNone,
                                            KeyboardCodePage);
        SelectCodePage(saved);
        DrawingComposition = 0;
        return end;
    }
    QueueGlyphQuad(GlyphCursorBar, x, y, size, box, 0, White, White);
    return x;
}

// Called once for each text drawn, with the source still holding its codes and the box it covered;
// null turns it off.
void (*DrawnTextHook)(const char *text, float x0, float y0, float x1, float y1) = nullptr;

// Returns the x after the last character. The cursor is a byte index into the source, codes
// counted, or one of the special Cursor values. Every quad goes to the current batch; if that is
// full the quads are dropped, but x still advances.
float DrawCodedText(const char *source, float x, float y, float size, float box, int clip, uint32_t topColour,
                    uint32_t bottomColour, int cursor, int codePage)
{
    if (source == nullptr || CodePageTableCount == 0) {
        return x;
    }
    const auto *text = reinterpret_cast<const unsigned char *>(source);
    const float startX = x;
    SelectCodePage(codePage);
    size *= TextWidthScale;
    const bool showCursor = cursor >= 0 && !CursorHidden();
    // The glyphs end on the lower edge of the box: for box 0.12, top is y + 0.0157 and height is
    // 0.1043, which together make 0.12.
    float top = y + GlyphBoxInset * box;
    float height = GlyphBoxHeight * box;
    if (cursor == CursorFullBox) {
        top = y;
        height = box;
    }
    // These change with the codes, while the parameters stay untouched so that a reset can return
    // to them.
    uint32_t colourTop = topColour;
    uint32_t colourBottom = bottomColour;
    int i = 0;
    for (; text[i] != 0; ++i) {
        if (showCursor && i == cursor) {
            x = DrawCursor(x, top, size, height);
        }
        int byte = text[i];
        if (byte == '^' && text[i + 1] != 0) {
            const int code = text[++i];
            // The index has just moved past the '^', so a cursor standing on the code byte would
            // be missed by the check at the head of the loop.
            if (showCursor && i == cursor) {
                x = DrawCursor(x, top, size, height);
            }
            const Caret caret = ReadCaret(code, codePage, &byte);
            // With CursorNoColours the code is still swallowed but changes nothing, which keeps a
            // drop shadow in one colour.
            if (caret == Caret::Colour && cursor != CursorNoColours) {
                colourTop = colourBottom = CodeColour(code);
            } else if (caret == Caret::Reset) {
                colourTop = topColour;
                colourBottom = bottomColour;
            }
            if (caret != Caret::Byte) {
                continue;
            }
        }
        // Attributes are indexed by byte, so this runs before ReadCharacter moves the index on to
        // a trail byte. It also overrides any colour code.
        if (DrawingComposition != 0 && i < CompositionSize) {
            colourTop = colourBottom = CompositionColour(CompositionAttributes[i]);
        }
        Character c;
        if (byte < CodePageFirstByte || !ReadCharacter(text, &i, byte, &c)) {
            continue;
        }
        if (c.glyph < 0) {
            GlyphQuad *q = AppendGlyphQuad();
            if (q != nullptr) {
                const CodePageTable *page = CurrentCodePage;
                q->Clip = static_cast<int8_t>(clip);
                q->table = static_cast<uint16_t>(c.table);
                q->trail = static_cast<uint8_t>(c.trail);
                q->pixelWidth = static_cast<uint8_t>(c.pixelWidth);
                q->x0 = x;
                q->x1 = x + c.width * size / GlyphCellWidth;
                // The cached image reaches beyond the glyph box by these shares of the height, so
                // a CacheTop of 0.1 starts it a tenth of the height above top.
                q->y0 = top - height * page->CacheTop;
                q->y1 = top + height * page->CacheBottom;
                q->topColour = colourTop;
                q->bottomColour = colourBottom;
                if (c.cacheSlot != NoCacheSlot) {
                    // Slot id 130 lies on page 2, since 130 / 64 is 2, and gets texture byte 6.
                    // The full id is stored as the glyph.
                    q->texture = static_cast<uint8_t>(QuadFirstCachePage + c.cacheSlot / CharCacheSlots);
                    q->glyph = static_cast<uint16_t>(c.cacheSlot);
                    TouchCacheSlot(c.cacheSlot);
                } else {
                    // No texture coordinates can be known yet; the table and trail stored above
                    // name the character, and the count tells the batch how many wait to be
                    // cached.
                    q->texture = QuadUncached;
                    q->glyph = NoCacheSlot;
                    ++CurrentTextBatch->uncached;
                }
            }
        } else {
            // A space queues no quad and only moves x.
            if (c.glyph != GlyphSpace) {
                QueueGlyphQuad(c.glyph, x, top, size, height, clip, colourTop, colourBottom);
            }
            if (c.accent != 0 && cursor != CursorFullBox) {
                // An accent with flags set starts at y instead of top, which lifts it by the
                // inset: 0.0157 for box 0.12.
                if (c.flags == 0) {
                    QueueGlyphQuad(c.accent, x, top, size, height, clip, colourTop, colourBottom);
                } else {
                    QueueGlyphQuad(c.accent, x, y, size, height, clip, colourTop, colourBottom);
                }
            }
        }
        x += CharacterAdvance(c, size);
    }
    // The loop stops at the terminator, so a cursor behind the last character is drawn here.
    if (showCursor && i == cursor) {
        x = DrawCursor(x, top, size, height);
    }
    // A drop shadow (no colours) is the same text again.
    if (DrawnTextHook != nullptr && cursor != CursorNoColours) {
        DrawnTextHook(source, startX, y, x, y + box);
    }
    return x;
}

float DrawTextOneColour(const char *text, float x, float y, float size, float box, uint32_t colour, int cursor,
                        int codePage)
{
    return DrawCodedText(text, x, y, size, box, 0, colour, colour, cursor, codePage);
}

void DrawTextShadowed(const char *text, float x, float y, float size, float box, uint32_t colour, int codePage)
{
    // The shadow is queued first, so the text's own quads follow it in the batch. CursorNoColours
    // keeps it black throughout and away from DrawnTextHook.
    if (ScreenFlags & DropShadowFlag) {
        DrawCodedText(text, x + PixelWidth, y + PixelHeight, size, box, 0, Opaque, Opaque, CursorNoColours, codePage);
    }
    DrawCodedText(text, x, y, size, box, 0, colour, colour, CursorNone, codePage);
}

void DrawTextRightAligned(const char *text, float right, float y, float size, float box, uint32_t colour,
                          int codePage)
{
    // Size and page must be those of the draw below, or the end misses the edge: a width of 0.3
    // with right at 0.9 starts at 0.6.
    const float width = MeasureCodedText(text, size, codePage);
    DrawCodedText(text, right - width, y, size, box, 0, colour, colour, CursorNone, codePage);
}

namespace {

// Centres on x 0: a width of 0.4 runs from -0.2 to 0.2.
void DrawCaption(const char *text, uint32_t colour, int codePage, float size, float box, float top)
{
    const float width = MeasureCodedText(text, size, codePage);
    DrawTextShadowed(text, -0.5f * width, top, size, box, colour, codePage);
}

// An unset captionRaise pointer counts as not raised.
bool CaptionRaised()
{
    return UiLink.captionRaise != nullptr && *UiLink.captionRaise != 0;
}

}  // namespace

void DrawCentredCaption(const char *text, uint32_t colour)
{
    DrawCaption(text, colour, TranslationCodePage, 0.06f, 0.12f, CaptionRaised() ? -0.92f : -0.61f);
}

// Reads the text in code page 0, whatever the translation uses.
void DrawCentredCaptionLatin(const char *text, uint32_t colour)
{
    DrawCaption(text, colour, 0, 0.06f, 0.12f, CaptionRaised() ? -0.92f : -0.61f);
}

// Half the size of the centred captions, at a fixed height that captionRaise doesn't move.
void DrawSmallCaption(const char *text, uint32_t colour)
{
    DrawCaption(text, colour, TranslationCodePage, 0.03f, 0.06f, -0.43f);
}

// Unlike MeasureCodedText this leaves out TextWidthScale and uses the vector spacing. Double-byte
// characters count with the width of the no-character glyph.
float MeasureVectorText(const char *source, float size, int codePage)
{
    if (source == nullptr || CodePageTableCount == 0) {
        return 0.0f;
    }
    const auto *text = reinterpret_cast<const unsigned char *>(source);
    SelectCodePage(codePage);
    float width = 0.0f;
    for (int i = 0; text[i] != 0; ++i) {
        int byte = text[i];
        if (byte == '^' && text[i + 1] != 0 && ReadCaret(text[++i], codePage, &byte) != Caret::Byte) {
            continue;
        }
        const int glyph = VectorGlyph(text, &i, byte);
        if (glyph < 0) {
            continue;
        }
        width += FontGlyphs[glyph].width / GlyphCellWidth * size + VectorSpacing * size / GlyphCellWidth;
    }
    return width;
}

// Collects the glyphs in batch 2, draws them on the world batch at the given depth and empties
// batch 2 again, so anything queued there before is drawn along and gone afterwards. With mirrored
// set the text runs to the left from x.
void DrawVectorText(const char *source, float x, float y, float depth, float size, float box, uint32_t colour,
                    int mirrored, int codePage)
{
    if (source == nullptr || CodePageTableCount == 0) {
        return;
    }
    const auto *text = reinterpret_cast<const unsigned char *>(source);
    // Remembered because characters waiting for the cache must be noted in this batch, not in
    // batch 2, which is emptied below.
    TextBatch *caller = CurrentTextBatch;
    SelectCodePage(codePage);
    const uint32_t alpha = colour & Opaque;
    uint32_t current = colour;
    for (int i = 0; text[i] != 0; ++i) {
        int byte = text[i];
        if (byte == '^' && text[i + 1] != 0) {
            const int code = text[++i];
            const Caret caret = ReadCaret(code, codePage, &byte);
            if (caret == Caret::Colour) {
                // A code replaces the colour but keeps the caller's alpha: "^1" in 0x80ffffff
                // gives 0x80ff0000.
                current = (CodeColour(code) & 0x00ffffffu) | alpha;
            } else if (caret == Caret::Reset) {
                current = colour;
            }
            if (caret != Caret::Byte) {
                continue;
            }
        }
        Character c;
        if (byte < CodePageFirstByte || !ReadCharacter(text, &i, byte, &c)) {
            continue;
        }
        int glyph = c.glyph;
        if (glyph < 0) {
            // A placeholder in the caller's batch gets the character cached.
            if (c.cacheSlot == NoCacheSlot) {
                CurrentTextBatch = caller;
                if (GlyphQuad *q = AppendGlyphQuad()) {
                    *q = GlyphQuad{QuadUncached, ClipPlaceholder, NoCacheSlot, static_cast<uint16_t>(c.table),
                                   static_cast<uint8_t>(c.trail), static_cast<uint8_t>(c.pixelWidth),
                                   0.0f, 0.0f, 0.0f, 0.0f, 0u, 0u};
                    // The placeholder has no size, but it has to be counted like any uncached
                    // quad.
                    ++caller->uncached;
                }
            }
            // Cached or not, a double-byte character shows as the no-character glyph here, since
            // only the font textures are drawn below.
            glyph = GlyphNoCharacter;
        }
        const float advance = FontGlyphs[glyph].width / GlyphCellWidth * size + VectorSpacing * size / GlyphCellWidth;
        QueueGlyphQuadTo(2, glyph, x, y, size, box, current, mirrored);
        x += mirrored ? -advance : advance;
    }
    CurrentTextBatch = caller;

    // Batch 2 on the world batch, at the depth.
    TextBatch &batch = TextBatches[2];
    // Without a device or quad storage the drawing is left out, but the batch is still emptied, so
    // it can't fill up over many calls.
    if (RenderDevice.Device != nullptr && batch.quads != nullptr) {
        // One pass for each font texture, so all quads of a texture share one material and one
        // flush.
        for (int t = 0; t < QuadFirstCachePage; ++t) {
            bool begun = false;
            for (int i = 0; i < batch.count; ++i) {
                const GlyphQuad &q = batch.quads[i];
                if (q.texture != t) {
                    continue;
                }
                // The world batch is begun at the first matching quad; a texture that no quad uses
                // starts no batch.
                if (!begun) {
                    char name[16];
                    std::snprintf(name, sizeof(name), "FONT%dAONLY", t);
                    TextureRecord *texture = FindTexture(name);
                    BeginWorldBatch(texture != nullptr ? GetMaterial(texture, 0, 0, 0, 0, nullptr) : nullptr, 0, 0);
                    begun = true;
                }
                const FontGlyph &g = FontGlyphs[q.glyph];
                // The quad's x0 stays its left edge, so swapping the u coordinates is what flips
                // the glyph's image.
                const float u0 = mirrored ? g.u1 : g.u0;
                const float u1 = mirrored ? g.u0 : g.u1;
                const uint16_t a = AddWorldVertex(q.x0, q.y0, depth, u0, g.v0, q.topColour);
                const uint16_t b = AddWorldVertex(q.x1, q.y0, depth, u1, g.v0, q.topColour);
                const uint16_t c = AddWorldVertex(q.x1, q.y1, depth, u1, g.v1, q.bottomColour);
                const uint16_t d = AddWorldVertex(q.x0, q.y1, depth, u0, g.v1, q.bottomColour);
                AddWorldQuad(a, b, c, d);
            }
            if (begun) {
                FlushWorldBatch();
            }
        }
    }
    batch.count = 0;
    batch.uncached = 0;
    batch.mark = 0;
}

// Writes straight into the image's pixels and returns the x after the last glyph. Nothing is drawn
// if the image has no pixels.
int DrawTextToDC(ConsoleImage &image, const char *source, int x, int y, int red, int green, int blue, int codePage)
{
    if (source == nullptr || CodePageTableCount == 0 || image.pixels == nullptr) {
        return x;
    }
    const auto *text = reinterpret_cast<const unsigned char *>(source);
    SelectCodePage(codePage);
    int r = red;
    int g = green;
    int b = blue;
    for (int i = 0; text[i] != 0; ++i) {
        int byte = text[i];
        if (byte == '^' && text[i + 1] != 0) {
            const int code = text[++i];
            const Caret caret = ReadCaret(code, codePage, &byte);
            if (caret == Caret::Colour) {
                const int bits = code - '0';
                r = (bits & 1) ? 255 : 0;
                g = (bits & 2) ? 255 : 0;
                b = (bits & 4) ? 255 : 0;
            } else if (caret == Caret::Reset) {
                r = red;
                g = green;
                b = blue;
            }
            if (caret != Caret::Byte) {
                continue;
            }
        }
        const int glyph = VectorGlyph(text, &i, byte);
        if (glyph < 0) {
            continue;
        }
        const FontGlyph &fg = FontGlyphs[glyph];
        const int width = fg.pixelWidth;
        for (int row = 0; row < GlyphBitmapRows; ++row) {
            for (int column = 0; column < width; ++column) {
                // Rows are packed by the glyph's own width: at width 8, row 2 and column 3 give
                // index 19. Whatever would lie beyond the bitmap is skipped.
                const int index = row * width + column;
                if (index >= GlyphBitmapSize) {
                    continue;
                }
                const int v = fg.consoleBitmap[index];
                const int px = x + column;
                const int py = y + row;
                // Values below 128 leave the background as it is, and the bounds test lets text
                // hang over any edge of the image.
                if (v < 128 || px < 0 || py < 0 || px >= image.width || py >= image.height) {
                    continue;
                }
                // Dividing by 256 darkens slightly: v 255 with red 255 gives 254, and v 128 gives
                // 127. The top byte stays 0.
                image.pixels[py * image.width + px] = static_cast<uint32_t>((v * r / 256) << 16 | (v * g / 256) << 8 |
                                                                            (v * b / 256));
            }
        }
        // One empty pixel column separates the glyphs.
        x += width + 1;
    }
    return x;
}

// Builds a fan of triangles round the centre and needs a begun screen batch with the texture that
// holds GlyphSolidBlock. Fewer than 3 segments draw nothing.
void DrawCircle2D(int segments, float x, float y, float radius, uint32_t colour, int aspectCorrected)
{
    if (segments < 3) {
        return;
    }
    const float ry = aspectCorrected ? radius * WidthOverHeight : radius;
    const FontGlyph &block = FontGlyphs[GlyphSolidBlock];
    // Every vertex samples the middle of the solid block, so the fill is even and comes only from
    // the colour.
    const float u = (block.u0 + block.u1) * 0.5f;
    const float v = (block.v0 + block.v1) * 0.5f;
    const uint16_t centre = AddScreenVertex(x, y, u, v, colour);
    uint16_t previous = AddScreenVertex(x + radius, y, u, v, colour);
    // Running up to and including segments closes the circle: 4 segments step by 90 degrees and
    // end at the start, with 6 vertices and 4 triangles.
    for (int i = 1; i <= segments; ++i) {
        const float angle = 6.2831853f * static_cast<float>(i) / static_cast<float>(segments);
        const uint16_t next = AddScreenVertex(x + radius * std::cos(angle), y + ry * std::sin(angle), u, v, colour);
        AddScreenTriangle(centre, previous, next);
        previous = next;
    }
}

// Half is half the side, and the texture is stretched once over the square. The caller begins and
// flushes the screen batch.
void DrawSquare2D(float x, float y, float half, uint32_t colour, int aspectCorrected)
{
    const float hy = aspectCorrected ? half * WidthOverHeight : half;
    const uint16_t a = AddScreenVertex(x - half, y - hy, 0.0f, 0.0f, colour);
    const uint16_t b = AddScreenVertex(x + half, y - hy, 1.0f, 0.0f, colour);
    const uint16_t c = AddScreenVertex(x + half, y + hy, 1.0f, 1.0f, colour);
    const uint16_t d = AddScreenVertex(x - half, y + hy, 0.0f, 1.0f, colour);
    AddScreenQuad(a, b, c, d);
}

// An invalid glyph returns before any batch is begun. Shapes added until EndGlyphDraw use this
// glyph's font texture, so other glyphs drawn in between must lie on the same one.
void BeginGlyphDraw(int glyph, int blend)
{
    if (glyph < 0 || glyph >= FontGlyphCount) {
        return;
    }
    char name[16];
    std::snprintf(name, sizeof(name), "FONT%dAONLY", FontGlyphs[glyph].texture);
    TextureRecord *texture = FindTexture(name);
    BeginScreenBatch(texture != nullptr ? GetMaterial(texture, 0, 0, 0, 0, nullptr) : nullptr);
    if (blend) {
        SetRenderStateCached(RsAlphaBlendEnable, 1);
    }
}

// The size is the distance from centre to corner, so 0.1 gives a side of about 0.141. The
// correction stretches x here, where the circle and square scale y.
void DrawRotatedGlyph(int glyph, float x, float y, float size, uint32_t colour, float angle, int aspectCorrected)
{
    if (glyph < 0 || glyph >= FontGlyphCount) {
        return;
    }
    const FontGlyph &g = FontGlyphs[glyph];
    const float aspect = aspectCorrected ? ScreenAspect : 1.0f;
    const float u[4] = {g.u0, g.u1, g.u1, g.u0};
    const float v[4] = {g.v0, g.v0, g.v1, g.v1};
    uint16_t corner[4];
    for (int k = 0; k < 4; ++k) {
        // The corners lie on the diagonals: the first at angle - pi / 4.
        const float a = angle - 0.78539816f + 1.5707963f * static_cast<float>(k);
        corner[k] = AddScreenVertex(x + size * std::cos(a) * aspect, y + size * std::sin(a), u[k], v[k], colour);
    }
    AddScreenQuad(corner[0], corner[1], corner[2], corner[3]);
}

// Pass the same blend value as to BeginGlyphDraw. The flush comes first, so that the collected
// shapes are drawn before blending is switched off.
void EndGlyphDraw(int blend)
{
    FlushScreenBatch();
    if (blend) {
        SetRenderStateCached(RsAlphaBlendEnable, 0);
    }
}
