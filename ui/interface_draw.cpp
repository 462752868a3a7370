/*
 * Turns the interface item list and the message lines into coloured quads and glyphs in a screen
 * space running from -1 to 1. Quads collect in one shared screen batch that holds a single mode at
 * a time, so a face that needs another texture first sends out what is waiting. DrawInterface
 * issues texts before the faces they lie on and relies on the text layer calls to put them on top
 * afterwards. Text colour also steers the faces: light text gets a dark face or backing, dark text
 * the light button face. An item's Kind decides whether its Text, Param, Arg and Arg2 are read as
 * pointer, float or integer.
 */
#include "ui/interface_draw.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/colour.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/text_utils.h"
#include "platform/graphics_device.h"
#include "render/geometry_batch.h"
#include "render/material.h"
#include "render/render_device.h"
#include "render/screen_modes.h"
#include "render/state_cache.h"
#include "render/texture_manager.h"
#include "ui/font.h"
#include "ui/interface_colours.h"
#include "ui/interface_items.h"
#include "ui/message_lines.h"
#include "ui/text_batch.h"
#include "ui/text_draw.h"

// Multiplies a corner's height to give its width; at 1 both are equal in screen units.
float ScreenAspect = 1.0f;
float WidthOverHeight = 1.0f;
// One pixel in the units of item coordinates. While these are 0, edges on the screen's border are
// not stretched past it.
float PixelWidth = 0.0f;
float PixelHeight = 0.0f;
float TextWidthScale = 1.0f;
// DrawInterface only tests this for zero, which puts message lines above the items; any other
// value puts them below. The value 1 alone also makes message texts and their backs more
// transparent.
uint32_t InterfaceLayerMode = 0;
// The mode of the open screen batch, or BatchNone when none is open. SetBatchMode and
// FlushInterfaceBatch are the places that change it, and it must stay true to ScreenBatch or quads
// end up under the wrong material.
int InterfaceBatchMode = BatchNone;
const char *const LargeButtonTextureName = "BUTTALPHA";
const char *const SmallButtonTextureName = "SMLBALPHA";
const char *const IconTextureName = "LANGICONS";

namespace {

// A face narrower or lower than this takes the small texture and corners; NormalBox uses the same
// limit for text height.
constexpr float SmallFaceLimit = 0.099f;
constexpr float LargeCorner = 0.016f;
constexpr float SmallCorner = 0.008f;
// The texture's middle, 0.49 to 0.51, is the part stretched over the flat area of a face; what
// lies outside it holds the edges and corners.
constexpr float TextureMiddleLow = 0.49f;
constexpr float TextureMiddleHigh = 0.51f;
constexpr int PressedDarkening = 24;
constexpr int GlyphTick = 117;

// The texture of each batch mode, looked up by name on first use; a picture
// that cannot be had is tried once and its faces go untextured.
struct ModeTexture {
    const char *name;
    // Set before the first GetTexture call, so a picture that fails is not asked for again each
    // time its mode starts.
    int tried;
};
// The order has to follow the batch mode numbers, because MaterialOfMode indexes this table with
// the mode. A null name means the mode is drawn without a texture.
ModeTexture ModeTextures[4] = {{LargeButtonTextureName, 0}, {SmallButtonTextureName, 0}, {nullptr, 0},
                               {IconTextureName, 0}};

// The mode must be one of the four with a table entry, never BatchNone. The texture is looked up
// by name at each mode change instead of being kept as a pointer, and a placeholder is turned into
// null so that the faces come out in plain colour.
Material *MaterialOfMode(int mode)
{
    TextureRecord *texture = nullptr;
    ModeTexture &entry = ModeTextures[mode];
    if (entry.name != nullptr) {
        texture = FindTexture(entry.name);
        if (texture == nullptr && !entry.tried) {
            entry.tried = 1;
            texture = GetTexture(entry.name, 0);
            if (texture == PlaceholderTexture) {
                texture = nullptr;
            }
        }
    }
    Material *material = LookupMaterial(texture, 0, 0, 0, 0, nullptr);
    return material != nullptr ? material : GetMaterial(texture, 0, 0, 0, 0, nullptr);
}

// Waiting quads are flushed before the new batch begins, since they belong to the old material.
// Alternating between modes therefore costs a flush for each change, while neighbouring items of
// one mode share a batch.
void SetBatchMode(int mode)
{
    if (mode == InterfaceBatchMode) {
        return;
    }
    FlushInterfaceBatch();
    BeginScreenBatch(MaterialOfMode(mode));
    InterfaceBatchMode = mode;
}

// Called after a whole shape, never between its quads. The batch can thus pass
// InterfaceFlushVertices by the size of one shape, at most a nine-patch of 9 x 4 = 36 vertices,
// and needs that much room above the limit. After the flush the mode is BatchNone, so the next
// shape opens a new batch.
void FlushWhenFull()
{
    if (InterfaceBatchMode != BatchNone && ScreenBatch.vertexCount >= static_cast<uint32_t>(InterfaceFlushVertices)) {
        FlushInterfaceBatch();
    }
}

void AddRect(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, uint32_t colour)
{
    const uint16_t a = AddScreenVertex(x0, y0, u0, v0, colour);
    const uint16_t b = AddScreenVertex(x1, y0, u1, v0, colour);
    const uint16_t c = AddScreenVertex(x1, y1, u1, v1, colour);
    const uint16_t d = AddScreenVertex(x0, y1, u0, v1, colour);
    AddScreenQuad(a, b, c, d);
}

// Up to three columns and rows of patches; empty ones are skipped.
void AddPatches(const float *xs, const float *us, int columns, const float *ys, const float *vs, int rows,
                uint32_t colour)
{
    for (int r = 0; r < rows; ++r) {
        // Written as a negated comparison so that a NaN edge is skipped as well as an empty or
        // reversed row. DrawFace depends on this: a corner size of 0 makes two neighbouring edges
        // equal, and that strip vanishes.
        if (!(ys[r + 1] > ys[r])) {
            continue;
        }
        for (int c = 0; c < columns; ++c) {
            if (!(xs[c + 1] > xs[c])) {
                continue;
            }
            AddRect(xs[c], ys[r], xs[c + 1], ys[r + 1], us[c], vs[r], us[c + 1], vs[r + 1], colour);
        }
    }
}

// A null colour means white. The alpha is always opaque here, unlike PackFace, which takes the
// caller's.
uint32_t PackText(const Colour *colour, int pressed)
{
    const Colour &c = colour != nullptr ? *colour : MessageColours[ColourWhite];
    return FaceColour(pressed, c.red, c.green, c.blue, 0xff000000u);
}

uint32_t PackFace(const Colour *colour, int pressed, uint32_t alpha)
{
    const Colour &c = colour != nullptr ? *colour : MessageColours[ColourWhite];
    return FaceColour(pressed, c.red, c.green, c.blue, alpha);
}

// A nine-patch face of the button texture in the colour at the alpha.
void DrawFace(const Colour *colour, int pressed, float x0, float y0, float x1, float y1, uint32_t alpha)
{
    // Width and height are taken before the edges are moved past the border, so the choice of
    // texture and corners does not depend on the pixel size.
    const float width = x1 - x0;
    const float height = y1 - y0;
    if (!(width > 0.0f) || !(height > 0.0f)) {
        return;
    }
    // One short side is enough: a face 0.5 wide and 0.05 high is small and gets corners 0.008
    // high, while one of 0.5 by 0.2 gets 0.016.
    const int small = width < SmallFaceLimit || height < SmallFaceLimit;
    const float cornerY = small ? SmallCorner : LargeCorner;
    const float cornerX = cornerY * ScreenAspect;
    float left = cornerX;
    float right = cornerX;
    float top = cornerY;
    float bottom = cornerY;
    // An edge on the screen's border has no corner there and reaches one
    // pixel past it, so no gap shows.
    if (x0 == -1.0f) {
        x0 -= PixelWidth;
        left = 0.0f;
    }
    if (x1 == 1.0f) {
        x1 += PixelWidth;
        right = 0.0f;
    }
    if (y0 == -1.0f) {
        y0 -= PixelHeight;
        top = 0.0f;
    }
    if (y1 == 1.0f) {
        y1 += PixelHeight;
        bottom = 0.0f;
    }
    const uint32_t packed = PackFace(colour, pressed, alpha);
    SetBatchMode(small ? BatchSmallButton : BatchLargeButton);
    // Too low for two corners, the face is one quad of the texture's flat middle. With small
    // corners this happens below 2 x 0.008 + 0.001 = 0.017; a face with large corners is at least
    // 0.099 high and never gets here.
    if (height < 2.0f * cornerY + 0.001f) {
        AddRect(x0, y0, x1, y1, TextureMiddleLow, TextureMiddleLow, TextureMiddleHigh, TextureMiddleHigh, packed);
    } else {
        const float ys[4] = {y0, y0 + top, y1 - bottom, y1};
        const float vs[4] = {0.0f, TextureMiddleLow, TextureMiddleHigh, 1.0f};
        // Too narrow for corners at both sides but high enough for rows: a single column keeps the
        // top and bottom edges and leaves out the rounded sides.
        if (width < 2.0f * cornerX + 0.001f) {
            const float xs[2] = {x0, x1};
            const float us[2] = {TextureMiddleLow, TextureMiddleHigh};
            AddPatches(xs, us, 1, ys, vs, 3, packed);
        } else {
            const float xs[4] = {x0, x0 + left, x1 - right, x1};
            const float us[4] = {0.0f, TextureMiddleLow, TextureMiddleHigh, 1.0f};
            AddPatches(xs, us, 3, ys, vs, 3, packed);
        }
    }
    FlushWhenFull();
}

// Compares addresses, not values: an item counts only when it points at the shared "Big Text"
// record, even if another record holds the same colour.
int IsBigText(const InterfaceItem &item)
{
    return item.Colour == &InterfaceColours.bigText ? 1 : 0;
}

// sRGB byte to linear light.
float LinearChannel(uint32_t byte)
{
    const float c = static_cast<float>(byte) / 255.0f;
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// Light text: a colour that stands further from black than from white
// (relative luminance above 0.18), such as white, "Big Text", "Title Grey"
// and the blue of "Text String". It is drawn over a dark face or backing,
// dark text over the light button face.
bool IsLightText(uint32_t packed)
{
    // For a grey the limit falls between 117 and 118. The default "Text Unavailable" of 114, 114,
    // 111 comes to about 0.17 and so counts as dark.
    const float luminance = 0.2126f * LinearChannel(packed >> 16 & 0xff) +
                            0.7152f * LinearChannel(packed >> 8 & 0xff) + 0.0722f * LinearChannel(packed & 0xff);
    return luminance > 0.18f;
}

// The dark face under light text: "Big Col" at least three quarters opaque,
// so that the text keeps a contrast of 4.5:1 over any of the menus' pictures.
constexpr uint32_t DarkFaceAlphaFloor = 0xc0000000u;

uint32_t DarkFaceAlpha()
{
    // Both values hold an alpha in the top byte and zeros below, so comparing them as integers
    // compares the opacities. The default opacity of 0.3 gives 0x4d000000 and is raised to the
    // floor; 0.8 gives 0xcc000000 and is kept.
    return BigAlpha > DarkFaceAlphaFloor ? BigAlpha : DarkFaceAlphaFloor;
}

// Whether the item writes a text on its face: not the tracks of sliders and
// scroll bars, nor a label or button whose text is empty (a frame, a
// swatch's box).
bool FaceCarriesText(const InterfaceItem &item)
{
    // The slider and scroll bar kinds must be sorted out before Text.p is read: their Text holds a
    // lower limit or a start position, and following it as a pointer would read a wild address.
    switch (item.Kind) {
    case ItemFloatSlider:
    case ItemThousandthsSlider:
    case ItemAngleSlider:
    case ItemByteSlider:
    case ItemWordSlider:
    case ItemColourComponent:
    case ItemScrollBar:
        return false;
    case ItemButton:
    case ItemLargeText:
    case ItemPlainButton:
    case ItemRowLabel:
    case ItemRowButton:
    case ItemTitleBar:
    case ItemPanelLabel:
    case ItemPanelRowLabel:
    case ItemPanelValue:
    case ItemTextLeft:
    case ItemTextCentre:
    case ItemTextRight: {
        const char *text = static_cast<const char *>(item.Text.p);
        return text != nullptr && text[0] != 0;
    }
    // Kinds left over, such as entry fields and formatted values, count as carrying text even
    // while it is empty, so an entry field does not change its face when the first letter is
    // typed.
    default:
        return true;
    }
}

// Light text on the item's face (see FaceCarriesText).
bool HasLightText(const InterfaceItem &item, int flag)
{
    // The colour is tested after the darkening of a pressed item. A grey of 130 is light at rest
    // but 106 when pressed, which is dark, so the face can change along with the press.
    return FaceCarriesText(item) && IsLightText(ItemTextColour(item, flag));
}

// The face behind an item's text: the dark one for light text, else
// "Button Col" ("Big Col" for items in "Big Text" where allowBig).
void ButtonFaceOf(const InterfaceItem &item, int pressed, int allowBig, int flag = 0)
{
    if (HasLightText(item, flag)) {
        DrawFace(&InterfaceColours.bigCol, pressed, item.x0, item.y0, item.x1, item.y1, DarkFaceAlpha());
        return;
    }
    // Reached only with dark text or no text at all. A slider whose colour is "Big Text" comes
    // here, because its track carries no text, and gets "Big Col" at the user's own opacity
    // without the floor of DarkFaceAlpha.
    const int big = allowBig && IsBigText(item);
    DrawButtonFace(big ? &InterfaceColours.bigCol : &InterfaceColours.buttonCol, pressed, item.x0, item.y0, item.x1,
                   item.y1, 0, big);
}

// A big panel in "Big Col"; under light text the dark face, under dark
// text the light button face.
void PanelFace(const InterfaceItem &item, int pressed, int flag)
{
    if (HasLightText(item, flag)) {
        DrawFace(&InterfaceColours.bigCol, pressed, item.x0, item.y0, item.x1, item.y1, DarkFaceAlpha());
    } else {
        DrawButtonFace(&InterfaceColours.buttonCol, pressed, item.x0, item.y0, item.x1, item.y1, 0, 0);
    }
}

// The knob's x of a slider, kept 0.01 inside each end; an empty range sits
// at its minimum.
float KnobX(const InterfaceItem &item, float value, float min, float max)
{
    // Example: an item from 0 to 0.4 with a range of 0 to 100 and a value of 25 puts the knob at
    // 0.1. A value of 0 gives 0, which is then moved to 0.01.
    const float share = max != min ? (value - min) / (max - min) : 0.0f;
    float x = item.x0 + (item.x1 - item.x0) * share;
    const float left = item.x0 + 0.01f;
    const float right = item.x1 - 0.01f;
    x = x > right ? right : x;
    // The left limit is applied last, so it wins on an item narrower than 0.02, where the two
    // limits cross. Values outside the range stop at the nearer end.
    x = x < left ? left : x;
    return x;
}

void DrawKnob(const InterfaceItem &item, float x, const Colour *colour)
{
    DrawButtonFace(colour, 0, x - 0.005f, item.y0 + 0.005f, x + 0.005f, item.y1 - 0.005f, 3, 0);
}

// The value and range of a slider kind, as floats.
void SliderValue(const InterfaceItem &item, float *value, float *min, float *max)
{
    *value = 0.0f;
    *min = 0.0f;
    *max = 0.0f;
    // Without a value to point at, all three results stay 0; KnobX takes that as an empty range
    // and rests the knob at the left.
    if (item.Param.p == nullptr) {
        return;
    }
    switch (item.Kind) {
    case ItemFloatSlider:
    case ItemThousandthsSlider:
    case ItemAngleSlider:
        *value = *static_cast<const float *>(item.Param.p);
        *min = item.Text.f;
        *max = item.Arg.f;
        break;
    case ItemColourComponent:
        *value = *static_cast<const uint8_t *>(item.Param.p);
        *min = static_cast<float>(item.Text.i);
        *max = static_cast<float>(item.Arg.i);
        break;
    case ItemByteSlider:
        *value = *static_cast<const uint8_t *>(item.Param.p);
        *min = item.Lo;
        *max = item.Hi;
        break;
    // With Sub set the range is fixed at 0 to 65534 and Text and Arg are ignored; otherwise their
    // float limits are rounded to whole numbers.
    case ItemWordSlider:
        *value = *static_cast<const uint16_t *>(item.Param.p);
        *min = item.Sub ? 0.0f : std::round(item.Text.f);
        *max = item.Sub ? 65534.0f : std::round(item.Arg.f);
        break;
    default:
        break;
    }
}

void TextBacking(const InterfaceItem &item, int flag);
void RowFace(const Colour *colour, int pressed, float x0, float y0, float x1, float y1, uint32_t alpha);

// Chooses the face by kind; kinds without one fall through to the default and draw nothing. Each
// branch has to agree with DrawTextOf and ItemTextColour about the text's colour and place, since
// the texts are issued in a separate pass.
void DrawFaceOf(const InterfaceItem &item, int flag)
{
    const int pressed = ItemPressed(item);
    const float width = item.x1 - item.x0;
    switch (item.Kind) {
    case ItemButton:
    case ItemLargeText:
    case ItemPlainButton:
    case ItemRowLabel:
    case ItemTextField:
    case ItemBytePlus:
    case ItemByteMinus:
    case ItemWordPlus:
    case ItemWordMinus:
    case ItemFloatPlus:
    case ItemFloatMinus:
    case ItemTimeButton:
        ButtonFaceOf(item, pressed, 1, flag);
        break;
    case ItemTick:
    case ItemColourBox:
        DrawButtonFace(item.Colour, pressed, item.x0, item.y0, item.x1, item.y1, 2, 0);
        break;
    case ItemBarButton:
        DrawButtonFace(item.Colour, pressed, item.x0, item.y0, item.x1, item.y1, 3, 0);
        break;
    case ItemRowButton:
        if (HasLightText(item, flag)) {
            RowFace(&InterfaceColours.bigCol, pressed, item.x0, item.y0, item.x1, item.y1, DarkFaceAlpha());
        } else {
            DrawRowFace(IsBigText(item) ? &InterfaceColours.bigCol : &InterfaceColours.buttonCol, pressed, item.x0,
                        item.y0, item.x1, item.y1, IsBigText(item));
        }
        break;
    case ItemTitleBar:
        DrawTitleBar(item);
        break;
    case ItemPasswordField:
    case ItemTextField2:
    case ItemCycle:
    case ItemToggle:
    case ItemChoice:
    case ItemHelp:
    case ItemListUp:
    case ItemListDown:
    case ItemIntegerValue:
    case ItemFloatValue:
        ButtonFaceOf(item, pressed, 0, flag);
        break;
    case ItemPanelRowLabel:
    case ItemPanelValue:
    case ItemFloatRight:
    case ItemFloatLeft:
    case ItemFloatThousandths:
    case ItemFloatDegrees:
    case ItemPanelInteger:
    case ItemPanelTime:
        // These kinds get a full panel only when the flag is set, which is also when
        // ItemTextColour switches them to "Big Text". Without it, or with no width, just a backing
        // is drawn, and only if the text is light.
        if (flag && width > 0.0f) {
            PanelFace(item, pressed, flag);
        } else {
            TextBacking(item, flag);
        }
        break;
    case ItemTextLeft:
    case ItemTextCentre:
    case ItemTextRight:
        // For the three aligned text kinds Arg2 selects the face: 1 a button, 2 or more a panel,
        // anything else no face but a backing under light text. The alignment comes from the kind
        // instead.
        if (item.Arg2.i == 1) {
            ButtonFaceOf(item, pressed, 1, flag);
        } else if (item.Arg2.i >= 2) {
            PanelFace(item, pressed, flag);
        } else {
            TextBacking(item, flag);
        }
        break;
    case ItemFloatSlider:
    case ItemThousandthsSlider:
    case ItemAngleSlider:
    case ItemByteSlider:
    case ItemWordSlider:
    case ItemColourComponent: {
        // A colour component's track is opaque in the item's own colour, while the other sliders
        // use a button face. The faces here ignore the pressed state.
        if (item.Kind == ItemColourComponent) {
            DrawButtonFace(item.Colour, 0, item.x0, item.y0, item.x1, item.y1, 3, 0);
        } else {
            ButtonFaceOf(item, 0, 1);
        }
        float value = 0.0f;
        float min = 0.0f;
        float max = 0.0f;
        SliderValue(item, &value, &min, &max);
        DrawKnob(item, KnobX(item, value, min, max), &InterfaceColours.bigText);
        break;
    }
    case ItemScrollBar: {
        ButtonFaceOf(item, 0, 0);
        // Arg2 is the length of the whole list, Text and Arg the start and end of the visible
        // part. With a total of 100, a part from 25 to 50 and a bar from -0.4 to 0.4, the thumb
        // runs from -0.2 to 0. A total of 0 or less leaves the bare track and avoids the division.
        const float total = static_cast<float>(item.Arg2.i);
        if (total > 0.0f) {
            const float height = item.y1 - item.y0;
            const float mid = (item.x0 + item.x1) * 0.5f;
            float top = item.y0 + height * static_cast<float>(item.Text.i) / total;
            float bottom = item.y0 + height * static_cast<float>(item.Arg.i) / total;
            top = top < item.y0 + 0.005f ? item.y0 + 0.005f : top;
            bottom = bottom > item.y1 - 0.005f ? item.y1 - 0.005f : bottom;
            // The thumb is kept 0.005 inside the bar, and the limits can cross for a part at the
            // very end or outside the list; then none is drawn.
            if (bottom > top) {
                DrawButtonFace(&InterfaceColours.textUnselected, 0, mid - 0.005f, top, mid + 0.005f, bottom, 3, 0);
            }
        }
        break;
    }
    case ItemCharacterCell:
        // A cell with bit 0x20 in Arg2, or with Arg2 0 and Text 0x220, takes the other branch and
        // is drawn pressed whatever its own state.
        if ((item.Arg2.i & 0x20) == 0 && !(item.Arg2.i == 0 && item.Text.i == 0x220)) {
            ButtonFaceOf(item, pressed, 0, flag);
        } else {
            PanelFace(item, 1, flag);
        }
        break;
    case ItemPanelLabel:
        TextBacking(item, flag);
        break;
    case ItemIcon: {
        SetBatchMode(BatchIcons);
        // The icons lie five to a row in cells of 48 by 32 on a 256 by 256 texture, and each cut
        // starts one texel early. Icon 7 is column 2, row 1: u runs from 95/256 to 144/256 and v
        // from 31/256 to 64/256.
        const int icon = static_cast<int>(item.Arg.i);
        const float u0 = (static_cast<float>(icon % 5 * 48) - 1.0f) / 256.0f;
        const float v0 = (static_cast<float>(icon / 5 * 32) - 1.0f) / 256.0f;
        const float u1 = static_cast<float>(icon % 5 * 48 + 48) / 256.0f;
        const float v1 = static_cast<float>(icon / 5 * 32 + 32) / 256.0f;
        AddRect(item.x0, item.y0, item.x1, item.y1, u0, v0, u1, v1, 0xc0ffffffu);
        FlushWhenFull();
        break;
    }
    default:
        break;
    }
}

uint32_t BandColour(int arg)
{
    switch (arg) {
    case -6:
        return 0xff504040u;
    case -5:
        return 0xff705050u;
    case -4:
        return 0xff404050u;
    case -3:
        return 0xff505070u;
    default:
        return 0xff000000u;
    }
}

// Kind 11's bands and kinds 45 and 51, over the other faces.
void DrawSecondFaces()
{
    // A second pass over the items, so that bands, shades and stripes cover the faces of every
    // item and not just those earlier in the list.
    for (int i = 0; i < InterfaceItemCount; ++i) {
        const InterfaceItem &item = InterfaceItems[i];
        if (item.Kind == ItemTextLine && item.Arg.i >= -6 && item.Arg.i <= -3) {
            DrawShadeRect(item.x0, item.y0, item.x1, item.y1, BandColour(static_cast<int>(item.Arg.i)));
        } else if (item.Kind == ItemShade) {
            DrawShadeRect(item.x0, item.y0, item.x1, item.y1, static_cast<uint32_t>(item.Param.i));
        } else if (item.Kind == ItemStripes && item.Param.i > 0) {
            const int parts = static_cast<int>(item.Param.i);
            const float step = (item.x1 - item.x0) / static_cast<float>(parts);
            const int arg = static_cast<int>(item.Arg.i);
            for (int p = 0; p < parts; ++p) {
                // Flipping the lowest bit swaps -6 with -5 and -4 with -3, so the stripes
                // alternate between the two colours of a pair. With Arg -5 the first stripe is -6,
                // the second -5, and so on.
                const int band = p % 2 == 0 ? (arg ^ 1) : arg;
                DrawShadeRect(item.x0 + step * p, item.y0, item.x0 + step * (p + 1), item.y1, BandColour(band));
            }
        }
    }
}

// One text in an item: a box of boxScale x the height, size half the box,
// centred vertically, scaled down to fit between margins of 0.15 x height.
// Where ItemText puts a text: its left edge, top, glyph size, box height
// and width.
struct TextPlace {
    float x, y, size, box, width;
};

// Example: an item 0.3 wide and 0.1 high at a box scale of 0.7 gives a box of 0.07, a glyph size
// of 0.035, margins of 0.015 and room for 0.27. A text measuring 0.54 is halved to size 0.0175.
// Align 1 is left, 2 is right and any other value centres.
TextPlace PlaceItemText(const InterfaceItem &item, const char *text, int align, float boxScale, float rightInset)
{
    const float height = item.y1 - item.y0;
    const float box = height * boxScale;
    float size = box * 0.5f;
    const float margin = 0.15f * height;
    const float x0 = item.x0;
    const float x1 = item.x1 - rightInset;
    const float room = (x1 - x0) - 2.0f * margin;
    float width = MeasureCodedText(text, size, item.CodePage);
    // Only the glyph size shrinks; the box keeps its height, so the line stays at the same level.
    // This counts on the width being proportional to the size. An item with no room between its
    // margins leaves the text at full size.
    if (width > room && room > 0.0f && width > 0.0f) {
        size *= room / width;
        width = room;
    }
    float x = (x0 + x1 - width) * 0.5f;
    if (align == 1) {
        x = x0 + margin;
    } else if (align == 2) {
        x = x1 - margin - width;
    }
    return {x, item.y0 + (height - box) * 0.5f, size, box, width};
}

void ItemText(const InterfaceItem &item, const char *text, int align, float boxScale, uint32_t colour,
              float rightInset = 0.0f, int cursor = CursorNone, int clip = 0)
{
    if (text == nullptr || text[0] == 0) {
        return;
    }
    const TextPlace place = PlaceItemText(item, text, align, boxScale, rightInset);
    DrawCodedText(text, place.x, place.y, place.size, place.box, clip, colour, colour, cursor, item.CodePage);
}

float NormalBox(const InterfaceItem &item)
{
    // Low items give a larger share of their height to the text: 0.05 high yields a box of 0.0425,
    // while 0.1 yields 0.07.
    return item.y1 - item.y0 >= SmallFaceLimit ? 0.7f : 0.85f;
}

// Light text without a face of its own gets a dark backing over its extent
// (over the whole item for the formatted values), as the message lines do,
// so that it reads on the light parts of the pictures behind it.
void TextBacking(const InterfaceItem &item, int flag)
{
    if (!HasLightText(item, flag)) {
        return;
    }
    const char *text = nullptr;
    int align = 1;
    switch (item.Kind) {
    case ItemTextLeft:
    case ItemTextCentre:
    case ItemTextRight:
        text = static_cast<const char *>(item.Text.p);
        align = item.Kind == ItemTextLeft ? 1 : (item.Kind == ItemTextCentre ? 0 : 2);
        break;
    case ItemPanelLabel:
    case ItemPanelRowLabel:
    case ItemPanelValue:
        text = static_cast<const char *>(item.Text.p);
        align = item.Kind == ItemPanelValue ? 2 : 1;
        break;
    default:
        break;
    }
    float x0 = item.x0;
    float x1 = item.x1;
    float y0 = item.y0;
    float y1 = item.y1;
    // Depends on the numeric order of the kinds: those up to ItemTextRight that reach this point
    // have a string in Text, and later ones hold a format or nothing usable and get the whole item
    // backed. A new kind must be placed with this in mind.
    if (item.Kind <= ItemTextRight) {  // a string: the backing fits it
        if (text == nullptr || text[0] == 0) {
            return;
        }
        // Box scale and alignment must be the ones DrawTextOf uses for the same kind, or the
        // backing slips out from under its text.
        const TextPlace place = PlaceItemText(item, text, align, NormalBox(item), 0.0f);
        const float pad = 0.3f * place.size;
        x0 = place.x - pad;
        x1 = place.x + place.width + pad;
        y0 = place.y;
        y1 = place.y + place.box;
    }
    DrawShadeRect(x0, y0, x1, y1, DarkFaceAlpha() | (PackOpaqueColour(InterfaceColours.bigCol) & 0xffffffu));
}

// Writes one star for each byte, not each character, so a cursor given for the text applies to the
// stars unchanged. Longer text is cut at size - 1 and a null gives an empty string.
void Bullets(const char *text, char *out, int size)
{
    int n = 0;
    for (; text != nullptr && text[n] != 0 && n < size - 1; ++n) {
        out[n] = '*';
    }
    out[n] = 0;
}

void DrawTextOf(const InterfaceItem &item, int flag)
{
    const uint32_t colour = ItemTextColour(item, flag);
    const float box = NormalBox(item);
    // Read for every kind but only followed as a string in the branches where it is one; elsewhere
    // the same field is a number or a table of strings.
    const char *text = static_cast<const char *>(item.Text.p);
    const int align = static_cast<int>(item.Arg2.i);
    char buffer[160];
    switch (item.Kind) {
    case ItemButton:
    case ItemPlainButton:
        ItemText(item, text, align, box, colour);
        break;
    case ItemLargeText:
        ItemText(item, text, 0, 1.5f, colour);
        break;
    case ItemBarButton:
        ItemText(item, text, 0, 0.55f, colour);
        break;
    // The text is centred in the item less 0.15 at its right end, and is shrunk to fit that
    // narrower space.
    case ItemRowLabel:
        ItemText(item, text, 0, box, colour, 0.15f);
        break;
    case ItemRowButton:
        ItemText(item, text, 2, box, colour);
        break;
    case ItemTextField:
    case ItemTextField2:
        ItemText(item, text, 0, box, colour);
        break;
    case ItemPasswordField:
        Bullets(text, buffer, sizeof(buffer));
        ItemText(item, buffer, 0, box, colour);
        break;
    case ItemPasswordLine:
        Bullets(text, buffer, sizeof(buffer));
        ItemText(item, buffer, align, box, colour, 0.0f, item.Arg.i >= 0 ? static_cast<int>(item.Arg.i) : CursorNone);
        break;
    // Arg has two uses here: zero or more is the cursor position and a negative value shows no
    // cursor, while -6 to -3 also choose the band DrawSecondFaces puts behind the line.
    case ItemTextLine:
        ItemText(item, text, align, box, colour, 0.0f, item.Arg.i >= 0 ? static_cast<int>(item.Arg.i) : CursorNone);
        break;
    case ItemPanelLabel:
    case ItemPanelRowLabel:
    case ItemPanelValue:
    case ItemFloatRight:
    case ItemFloatLeft:
    case ItemFloatThousandths:
    case ItemFloatDegrees:
    case ItemPanelInteger:
    case ItemPanelTime: {
        const char *shown = text;
        // The range test needs the four float kinds to be numbered in a row from ItemFloatRight to
        // ItemFloatDegrees. With a null format the text stays null and ItemText draws nothing.
        if (item.Kind >= ItemFloatRight && item.Kind <= ItemFloatDegrees && text != nullptr) {
            FormatFloatItem(item, buffer, sizeof(buffer));
            shown = buffer;
        } else if (item.Kind == ItemPanelInteger) {
            std::snprintf(buffer, sizeof(buffer), "%d", static_cast<int>(item.Param.i));
            shown = buffer;
        } else if (item.Kind == ItemPanelTime) {
            // The last decimal digit is dropped by integer division: 12345 is passed on as 1234.
            FormatRaceTime(buffer, sizeof(buffer), "", 0, static_cast<int>(item.Param.i / 10), 0);
            shown = buffer;
        }
        const int right = item.Kind == ItemPanelValue || item.Kind == ItemFloatRight;
        ItemText(item, shown, right ? 2 : 1, box, colour);
        break;
    }
    case ItemTextLeft:
    case ItemTextCentre:
    case ItemTextRight: {
        const char *pointed = static_cast<const char *>(item.Text.p);
        ItemText(item, pointed, item.Kind == ItemTextLeft ? 1 : (item.Kind == ItemTextCentre ? 0 : 2), box, colour);
        break;
    }
    case ItemTick:
    case ItemColourBox:
        if (item.Text.i != 0) {
            const float height = item.y1 - item.y0;
            const float size = height * 0.5f;
            // The tick is a glyph and not a coded text, so it is centred by measuring code 0x75,
            // which is 117, the number of GlyphTick.
            const float x = (item.x0 + item.x1) * 0.5f - MeasureCodedText("\x75", size, 10) * 0.5f;
            QueueGlyphQuad(GlyphTick, x, item.y0, size, height, 0, colour, colour);
        }
        break;
    case ItemCycle: {
        const char *const *texts = static_cast<const char *const *>(item.Text.p);
        if (texts != nullptr && item.Param.p != nullptr) {
            // The number Param points at is used directly as the index, so whoever changes it must
            // keep it within the table of texts.
            ItemText(item, texts[*static_cast<const int *>(item.Param.p)], 0, box, colour);
        }
        break;
    }
    case ItemToggle: {
        const char *const *texts = static_cast<const char *const *>(item.Text.p);
        if (texts != nullptr && item.Param.p != nullptr) {
            // Arg is a mask and Text a table of two strings, the one for off first. A value of 6
            // with mask 4 shows the second string, with mask 1 the first.
            const int on = (*static_cast<const int *>(item.Param.p) & static_cast<int>(item.Arg.i)) != 0;
            ItemText(item, texts[on], 0, box, colour);
        }
        break;
    }
    case ItemChoice: {
        const char *const *pointed = static_cast<const char *const *>(item.Text.p);
        // Text points at a pointer to the string, so the choice can be changed elsewhere without
        // touching the item.
        ItemText(item, pointed != nullptr ? *pointed : nullptr, 0, box, colour);
        break;
    }
    case ItemHelp:
        ItemText(item, "?", 0, box, colour);
        break;
    case ItemBytePlus:
    case ItemWordPlus:
    case ItemFloatPlus:
        ItemText(item, "\x9b", 0, box, colour);
        break;
    case ItemByteMinus:
    case ItemWordMinus:
    case ItemFloatMinus:
        ItemText(item, "\x8b", 0, box, colour);
        break;
    case ItemListUp:
        ItemText(item, "\xb9", 0, box, colour);
        break;
    case ItemListDown:
        ItemText(item, "\xba", 0, box, colour);
        break;
    case ItemIntegerValue:
        if (text != nullptr) {
            // The item's text is itself the format and must take exactly one int; the float kind
            // below needs one that takes a double.
            std::snprintf(buffer, sizeof(buffer), text, static_cast<int>(item.Param.i));
            ItemText(item, buffer, 0, box, colour);
        }
        break;
    case ItemFloatValue:
        if (text != nullptr) {
            std::snprintf(buffer, sizeof(buffer), text, static_cast<double>(item.Param.f));
            ItemText(item, buffer, 0, box, colour);
        }
        break;
    case ItemTimeButton:
        FormatRaceTime(buffer, sizeof(buffer), text != nullptr ? text : "", 0, static_cast<int>(item.Param.i / 10), 0);
        ItemText(item, buffer, 0, box, colour);
        break;
    case ItemStackedLetters:
        if (text != nullptr) {
            // Each letter gets a quarter of the height and the first starts half a quarter down,
            // which leaves equal margins above and below three letters. In an item 0.4 high they
            // start 0.05, 0.15 and 0.25 below the top.
            const float quarter = (item.y1 - item.y0) * 0.25f;
            for (int i = 0; i < 3 && text[i] != 0; ++i) {
                const char letter[2] = {text[i], 0};
                const float width = MeasureCodedText(letter, quarter, item.CodePage);
                DrawCodedText(letter, (item.x0 + item.x1 - width) * 0.5f, item.y0 + quarter * (0.5f + i), quarter,
                              quarter, 0, colour, colour, CursorNone, item.CodePage);
            }
        }
        break;
    case ItemStripes: {
        const int parts = static_cast<int>(item.Param.i);
        const char *glyphs = static_cast<const char *>(item.Arg2.p);
        if (parts > 0 && glyphs != nullptr) {
            const float step = (item.x1 - item.x0) / static_cast<float>(parts);
            const float height = (item.y1 - item.y0) * 0.75f;
            // Stops at 32 stripes, since each one is switched by its own bit in Text. A mask of 5
            // shows the glyphs of the first and third stripe only; the glyph string needs a byte
            // for every stripe shown.
            for (int i = 0; i < parts && i < 32; ++i) {
                if ((item.Text.i >> i) & 1) {
                    const char glyph[2] = {glyphs[i], 0};
                    const float width = MeasureCodedText(glyph, height * 0.5f, item.CodePage);
                    DrawCodedText(glyph, item.x0 + step * (i + 0.5f) - width * 0.5f,
                                  item.y0 + (item.y1 - item.y0 - height) * 0.5f, height * 0.5f, height, 0, colour,
                                  colour, CursorNone, item.CodePage);
                }
            }
        }
        break;
    }
    case ItemCharacterCell: {
        const float height = item.y1 - item.y0;
        // The offset and the box add up to the full height, so the glyph's box ends at the cell's
        // bottom edge. A cell 0.23 high has 0.03 above and a box of 0.20.
        const float top = item.y0 + 0.1304348f * height;
        const float cellBox = 0.86956525f * height;
        if ((item.Arg2.i & 0x30) != 0 && item.Arg2.i != 128) {
            std::snprintf(buffer, sizeof(buffer), "%X", static_cast<int>(item.Arg.i));
            ItemText(item, buffer, 0, box, colour);
        } else if (item.Arg2.i == 128) {
            // Text and Arg are the two bytes of one character, joined into a short string so that
            // it is measured and drawn in the item's code page.
            const char pair[3] = {static_cast<char>(item.Text.i), static_cast<char>(item.Arg.i), 0};
            const float width = MeasureCodedText(pair, height * 0.5f, item.CodePage);
            DrawCodedText(pair, (item.x0 + item.x1 - width) * 0.5f, top, height * 0.5f, cellBox, 0, colour, colour,
                          CursorNone, item.CodePage);
        } else {
            const int glyph = static_cast<int>(item.Text.i);
            if (glyph >= 0 && glyph < FontGlyphCount) {
                const float x = (item.x0 + item.x1) * 0.5f - height * 0.25f;
                QueueGlyphQuad(glyph, x, top, height * 0.5f, cellBox, 0, colour, colour);
                const int accent = static_cast<int>(item.Arg.i);
                // A second glyph is laid over the first at the same x. With Arg2 not 0 it starts
                // at the cell's top edge instead of the box's, which raises it by about 0.13 of
                // the height. An Arg of 0 means there is none.
                if (accent >= 1 && accent < FontGlyphCount && accent <= 543) {
                    QueueGlyphQuad(accent, x, item.Arg2.i != 0 ? item.y0 : top, height * 0.5f, cellBox, 0, colour,
                                   colour);
                }
            }
        }
        break;
    }
    default:
        break;
    }
}

uint32_t MessageTextAlpha()
{
    return InterfaceLayerMode == 1 ? 0xa0000000u : 0xff000000u;
}

uint32_t LineColour(const MessageLine &line)
{
    const Colour *colour = line.Colour != nullptr ? line.Colour : &MessageColours[ColourWhite];
    return MessageTextAlpha() | static_cast<uint32_t>(colour->red) << 16 |
           static_cast<uint32_t>(colour->green) << 8 | colour->blue;
}

// Every walk over the lines that adds up y has to use this same test. If texts, backs and
// MessageLinesBottom disagreed on one line, all those below it would be out of step.
int LineShown(const MessageLine &line)
{
    return line.Text[0] != 0 && !(line.Flags & MessageFlagHidden);
}

// Returns the y after the last line shown, so the caller can continue with the next block; skipped
// lines take no space.
float DrawLines(const MessageLine *lines, int count, float x, float y)
{
    for (int i = 0; i < count; ++i) {
        const MessageLine &line = lines[i];
        if (!LineShown(line)) {
            continue;
        }
        const uint32_t colour = LineColour(line);
        DrawCodedText(line.Text, x, y, 0.5f * MessageSize, MessageSize, 0, colour, colour, CursorNone, line.CodePage);
        y += MessageSize;
    }
    return y;
}

float DrawBacks(const MessageLine *lines, int count, float y, uint32_t colour)
{
    for (int i = 0; i < count; ++i) {
        const MessageLine &line = lines[i];
        if (!LineShown(line)) {
            continue;
        }
        // Texts start 0.1 x MessageSize from the left edge, so adding 0.2 to the width leaves the
        // same margin on both sides.
        const float width = MeasureCodedText(line.Text, 0.5f * MessageSize, line.CodePage);
        DrawShadeRect(-1.0f, y, width + 0.2f * MessageSize - 1.0f, y + MessageSize, colour);
        y += MessageSize;
    }
    return y;
}

}  // namespace

void FormatFloatItem(const InterfaceItem &item, char *out, int size)
{
    // The item's text is the format and must not be null. It takes one double, or two when Arg2 is
    // 2, the second being Arg as given, without the scaling applied to the first.
    const char *format = static_cast<const char *>(item.Text.p);
    double value = item.Param.f;
    if (item.Kind == ItemFloatThousandths) {
        value *= 0.001;
    } else if (item.Kind == ItemFloatDegrees) {
        // Degrees in a radian: a stored 0.5 is shown as about 28.65.
        value *= 57.29577951;
    }
    if (item.Arg2.i == 2) {
        std::snprintf(out, size, format, value, static_cast<double>(item.Arg.f));
    } else {
        std::snprintf(out, size, format, value);
    }
}

// The flag overrides the colour of the panel kinds alone. The faces ask this too when they choose
// between dark and light, so a change here moves both text and background.
uint32_t ItemTextColour(const InterfaceItem &item, int flag)
{
    const int pressed = ItemPressed(item);
    switch (item.Kind) {
    case ItemBarButton:
        return PackText(&MessageColours[ColourBlack], pressed);
    case ItemPanelLabel:
    case ItemPanelRowLabel:
    case ItemPanelValue:
    case ItemFloatRight:
    case ItemFloatLeft:
    case ItemFloatThousandths:
    case ItemFloatDegrees:
    case ItemPanelInteger:
    case ItemPanelTime:
        return PackText(flag ? &InterfaceColours.bigText : item.Colour, pressed);
    default:
        return PackText(item.Colour, pressed);
    }
}

uint32_t FaceColour(int pressed, int r, int g, int b, uint32_t alpha)
{
    // Each channel stops at 0 instead of wrapping: 30 becomes 6 and 10 becomes 0. The channels are
    // shifted in without a mask, so callers must pass 0 to 255.
    if (pressed) {
        r = r > PressedDarkening ? r - PressedDarkening : 0;
        g = g > PressedDarkening ? g - PressedDarkening : 0;
        b = b > PressedDarkening ? b - PressedDarkening : 0;
    }
    return (alpha & 0xff000000u) | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 |
           static_cast<uint32_t>(b);
}

// Does nothing when no batch is open, so it can be called at any point. It must run before text or
// another render state that has to come after the waiting quads.
void FlushInterfaceBatch()
{
    if (InterfaceBatchMode != BatchNone) {
        FlushScreenBatch();
        InterfaceBatchMode = BatchNone;
    }
}

void DrawButtonFace(const Colour *colour, int pressed, float x0, float y0, float x1, float y1, int style, int big)
{
    // A big face takes the panel opacity whatever its style; otherwise styles 0 and 1 take the
    // button opacity and higher ones are opaque.
    DrawFace(colour, pressed, x0, y0, x1, y1, big ? BigAlpha : (style <= 1 ? ButtonAlpha : 0xff000000u));
}

void DrawButtonFaceBlended(const Colour *colour, int pressed, float x0, float y0, float x1, float y1, int style,
                           int big)
{
    SetRenderStateCached(RsAlphaBlendEnable, 1);
    DrawButtonFace(colour, pressed, x0, y0, x1, y1, style, big);
    // The quads are only drawn at the flush, so it has to come before blending is switched off.
    // Faces already waiting in the same mode are drawn blended along with this one.
    FlushInterfaceBatch();
    SetRenderStateCached(RsAlphaBlendEnable, 0);
}

void DrawRowFace(const Colour *colour, int pressed, float x0, float y0, float x1, float y1, int big)
{
    RowFace(colour, pressed, x0, y0, x1, y1, big ? BigAlpha : ButtonAlpha);
}

namespace {

void RowFace(const Colour *colour, int pressed, float x0, float y0, float x1, float y1, uint32_t alpha)
{
    if (!(x1 > x0) || !(y1 > y0)) {
        return;
    }
    const uint32_t packed = PackFace(colour, pressed, alpha);
    // The fade from nothing at x0 - 0.1 to the face at x0 + 0.05.
    SetBatchMode(BatchUntextured);
    // Same red, green and blue with alpha 0, so the fade changes only in opacity and does not pass
    // through black.
    const uint32_t clear = packed & 0x00ffffffu;
    const uint16_t a = AddScreenVertex(x0 - 0.1f, y0, 0.5f, 0.5f, clear);
    const uint16_t b = AddScreenVertex(x0 + 0.05f, y0, 0.5f, 0.5f, packed);
    const uint16_t c = AddScreenVertex(x0 + 0.05f, y1, 0.5f, 0.5f, packed);
    const uint16_t d = AddScreenVertex(x0 - 0.1f, y1, 0.5f, 0.5f, clear);
    AddScreenQuad(a, b, c, d);
    // The panel with rounded right corners.
    SetBatchMode(BatchLargeButton);
    const float cornerY = LargeCorner;
    const float cornerX = cornerY * ScreenAspect;
    const float left = x0 + 0.05f;
    // The left column starts at the flat middle because the fade joins there. A row too short or
    // too low for its corners is left with the fade alone.
    if (x1 - left > cornerX && y1 - y0 > 2.0f * cornerY) {
        const float xs[3] = {left, x1 - cornerX, x1};
        const float us[3] = {TextureMiddleLow, TextureMiddleHigh, 1.0f};
        const float ys[4] = {y0, y0 + cornerY, y1 - cornerY, y1};
        const float vs[4] = {0.0f, TextureMiddleLow, TextureMiddleHigh, 1.0f};
        AddPatches(xs, us, 2, ys, vs, 3, packed);
    }
    FlushWhenFull();
}

}  // namespace

void DrawTitleBar(const InterfaceItem &item)
{
    const float height = item.y1 - item.y0;
    const char *text = static_cast<const char *>(item.Text.p);
    const float box = 0.6f * height;
    // Measured as if the bar began at the screen's top: y1 + 1 is its height when y0 is -1, and
    // the size then equals the one the title is drawn with.
    const float measured = text != nullptr ? MeasureCodedText(text, 0.6f * (item.y1 + 1.0f) * 0.5f, item.CodePage)
                                           : 0.0f;
    const float right = -1.0f + 0.005f + measured + 0.01f;
    // The bar is a face of the small button texture's flat middle: the dark
    // one under a light title ("Title Grey"), so that the title shows on it.
    const uint32_t colour = IsLightText(PackText(item.Colour, 0))
                                ? PackFace(&InterfaceColours.bigCol, 0, DarkFaceAlpha())
                                : PackFace(&InterfaceColours.buttonCol, 0, ButtonAlpha);
    SetBatchMode(BatchSmallButton);
    // A bar from the left edge ending in a diagonal.
    const float u = (TextureMiddleLow + TextureMiddleHigh) * 0.5f;
    const uint16_t a = AddScreenVertex(-1.0f - PixelWidth, item.y0, u, u, colour);
    // The upper corner lies one bar height further right than the lower one, which gives the
    // slanted end. With no text the bar is still drawn, ending just past the left edge.
    const uint16_t b = AddScreenVertex(right + height, item.y0, u, u, colour);
    const uint16_t c = AddScreenVertex(right, item.y1, u, u, colour);
    const uint16_t d = AddScreenVertex(-1.0f - PixelWidth, item.y1, u, u, colour);
    AddScreenQuad(a, b, c, d);
    FlushWhenFull();
    if (text != nullptr) {
        // The shift is a global setting shared with other text, so it is put back once the title
        // is issued.
        const float saved = ItalicShift;
        ItalicShift = 0.125f * box;
        const uint32_t textColour = PackText(item.Colour, 0);
        DrawCodedText(text, -1.0f + 0.005f, item.y0 + (height - box) * 0.5f, box * 0.5f, box, ClipItalic, textColour,
                      textColour, CursorNone, item.CodePage);
        ItalicShift = saved;
    }
}

void DrawShadeRect(float x0, float y0, float x1, float y1, uint32_t colour)
{
    // Each coordinate is tested against both borders, so a rectangle drawn with its ends exchanged
    // is stretched outwards too. The test is for exact equality; an edge at -0.999 stays where it
    // is.
    x0 = x0 == -1.0f ? x0 - PixelWidth : (x0 == 1.0f ? x0 + PixelWidth : x0);
    x1 = x1 == -1.0f ? x1 - PixelWidth : (x1 == 1.0f ? x1 + PixelWidth : x1);
    y0 = y0 == -1.0f ? y0 - PixelHeight : (y0 == 1.0f ? y0 + PixelHeight : y0);
    y1 = y1 == -1.0f ? y1 - PixelHeight : (y1 == 1.0f ? y1 + PixelHeight : y1);
    SetBatchMode(BatchUntextured);
    AddRect(x0, y0, x1, y1, 0.5f, 0.5f, 0.5f, 0.5f, colour);
    FlushWhenFull();
}

void DrawItemFaces(int flag)
{
    for (int i = 0; i < InterfaceItemCount; ++i) {
        DrawFaceOf(InterfaceItems[i], flag);
    }
    DrawSecondFaces();
    // Leaves no face waiting, because the text layer drawn next must come on top of them.
    FlushInterfaceBatch();
}

void DrawItemTexts(int flag)
{
    for (int i = 0; i < InterfaceItemCount; ++i) {
        const InterfaceItem &item = InterfaceItems[i];
        // Issued from DrawTitleBar during the faces pass, and so after MarkTextLayer in either
        // order of DrawInterface.
        if (item.Kind == ItemTitleBar) {
            continue;  // drawn with its face
        }
        DrawTextOf(item, flag);
    }
}

void DrawMessageTexts()
{
    const float x = 0.1f * MessageSize - 1.0f;
    float y = MessageTop;
    if (ShowMessageHistory) {
        y = DrawLines(MessageHistory, MessageLineLimit, x, y);
    }
    DrawLines(MessageLines, MessageLineCount, x, y);
}

float MessageLinesBottom()
{
    float y = MessageTop;
    // Repeats the walk of DrawMessageTexts without drawing, so the result is where the next line
    // would start; with nothing shown it is MessageTop.
    const auto count = [&y](const MessageLine *lines, int n) {
        for (int i = 0; i < n; ++i) {
            if (LineShown(lines[i])) {
                y += MessageSize;
            }
        }
    };
    if (ShowMessageHistory) {
        count(MessageHistory, MessageLineLimit);
    }
    count(MessageLines, MessageLineCount);
    return y;
}

void DrawMessageBacks()
{
    const uint32_t colour = InterfaceLayerMode == 1 ? 0x40000000u : 0x60000000u;
    float y = MessageTop;
    if (ShowMessageHistory) {
        y = DrawBacks(MessageHistory, MessageLineLimit, y, colour);
    }
    DrawBacks(MessageLines, MessageLineCount, y, colour);
    FlushInterfaceBatch();
}

void DrawMessageLinesToDC(ConsoleImage &image, int y, int bottom)
{
    // Starts at slot 12, so earlier slots are not drawn here. Empty lines take no space, and the
    // rest are 12 pixels apart.
    for (int slot = 12; slot < MessageLineLimit; ++slot) {
        const MessageLine &line = MessageLines[slot];
        if (line.Text[0] == 0) {
            continue;
        }
        // A line must fit whole: with y 0 and bottom 30, lines go in at 0 and 12, and the one at
        // 24 would reach 35 and ends the loop.
        if (y + 11 > bottom) {
            break;
        }
        const Colour *colour = line.Colour != nullptr ? line.Colour : &MessageColours[ColourWhite];
        DrawTextToDC(image, line.Text, 0, y, colour->red, colour->green, colour->blue, line.CodePage);
        y += 12;
    }
}

void DrawInterface()
{
    // Comes before the early return, so old lines still expire while there is no device to draw
    // with.
    ExpireMessageLines();
    if (ExitState != 0 || RenderDevice.Device == nullptr) {
        return;
    }
    const uint32_t top = TopDisplayMode();
    const int flag = top != 0 && top != 1 ? 1 : 0;
    SetRenderStateCached(RsAlphaBlendEnable, 1);
    // Whatever should lie underneath is finished first. In this order the message backs and texts
    // are drawn, then the item faces and texts over them; the other branch does the reverse. Texts
    // issued before MarkTextLayer belong to the lower group, so moving the mark or swapping the
    // two text calls would put texts under the wrong faces.
    if (InterfaceLayerMode != 0) {
        DrawMessageTexts();
        MarkTextLayer();
        DrawItemTexts(flag);
        DrawMessageBacks();
        DrawTextLayer();
        DrawItemFaces(flag);
        DrawTextLayerFinal();
    } else {
        DrawItemTexts(flag);
        MarkTextLayer();
        DrawMessageTexts();
        DrawItemFaces(flag);
        DrawTextLayer();
        DrawMessageBacks();
        DrawTextLayerFinal();
    }
    // Must follow the last text layer, since faces and backs get their transparency from blending;
    // later drawing finds it off.
    SetRenderStateCached(RsAlphaBlendEnable, 0);
}
