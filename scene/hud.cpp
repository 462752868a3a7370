/*
 * Draws the race HUD over the scene and keeps its short-lived state: a title, a timed message with
 * one queued behind it, two flag hold counters and the viewed car's place. DrawHud runs one pass
 * in a fixed order, because its steps pass values along: the timing lines give the y that the
 * board and map start from, the dashboard's result shifts the panels, and the top line moves the
 * message lines that the start lights keep clear of. Other modules are reached through the
 * HudLinks table, where a null entry means a default. The text helpers, and the boxes, bar and
 * lamps drawn here, also report to an optional sink.
 */
#include "scene/hud.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/text_utils.h"
#include "core/translation_table.h"
#include "platform/graphics_device.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "render/geometry_batch.h"
#include "render/material.h"
#include "render/state_cache.h"
#include "render/texture_manager.h"
#include "scene/race_panels.h"
#include "ui/interface_colours.h"
#include "ui/interface_draw.h"
#include "ui/message_lines.h"
#include "ui/row_builders.h"
#include "ui/text_batch.h"
#include "ui/text_draw.h"
#include "ui/translation.h"
#include "vehicle/car_object.h"
#include "world/world.h"

int HudDrawnThisPass = 0;
uint32_t HudSpecialPanel = 0;
char HudTitle[HudTitleSize] = {};
// ShowHudMessageFor fills this and DrawTopLeftLine counts it down. The elapsed field holds no
// time: 0 marks a message shown directly, 1 one promoted from the queue, which is drawn in red.
HudMessageState HudMessage = {};
HudQueuedMessageState HudQueuedMessage = {};
int ViewedRunningIndex = -1;
RoundGaugeState RoundGauge = {0.0f, 0.0f, 0.7853982f};
uint32_t HudColourYellow = 0xffffff78u;
uint32_t HudColourBlue = 0xff5050ffu;
int32_t YellowFlagHold = 0;
int32_t BlueFlagHold = 0;
int32_t HudPendingAction = 0;
int32_t ReplayErrorFlag = 0;
float HudRightLimit = 1.0f;
// Cleared at the start of each DrawHud pass. Once set, captions are reported at y -0.92 instead of
// -0.61, and DrawHud leaves out the top-left line unless ShowFps is 2.
int HudCaptionMoved = 0;
int HudFrameMs = 0;
HudLinkServices HudLinks = {};
const char *const StartLampTextureName = "STARTALPHA";

namespace {

HudTextSink TextSink = nullptr;

// A read-out raised by 0x70 into the digit glyphs, as the clock texts are.
void RaiseDigits(char *text)
{
    // The cast to unsigned char keeps the addition free of sign trouble. '0' (0x30) becomes 0xA0
    // and '.' (0x2E) becomes 0x9E, so the result reads properly only with the glyph page, 10, that
    // the callers pass.
    for (char *p = text; *p != 0; ++p) {
        *p = static_cast<char>(static_cast<unsigned char>(*p) + 0x70);
    }
}

int ReplayPlayback()
{
    return MultiplayerReplayPlaying != 0 || RaceSingleReplayPlaying() != 0;
}

// The kind tells the receiver how to read the fields: 0 shadowed text, 1 text whose x is its right
// edge, 2 caption, 3 small caption, 4 lamp, 5 black box, 6 heat bar. For the last three the text
// is empty and size carries the lamp's half height, the box height or the heat fraction.
void Sink(int kind, const char *text, float x, float y, float size, uint32_t colour, int codePage)
{
    if (TextSink != nullptr) {
        TextSink(HudDrawnItem{kind, text, x, y, size, colour, codePage});
    }
}

void CopyBounded(char *out, int size, const char *text)
{
    // Text longer than the buffer is cut and still ends in a zero; null gives an empty string.
    // Going through "%s" keeps a percent sign in the text from being read as a format.
    std::snprintf(out, static_cast<size_t>(size), "%s", text != nullptr ? text : "");
}

}  // namespace

void SetHudTextSink(HudTextSink sink)
{
    TextSink = sink;
}

void HudDrawShadowed(const char *text, float x, float y, float size, uint32_t colour, int codePage)
{
    Sink(0, text, x, y, size, colour, codePage);
    // Glyph height is passed as twice the size, here and in HudDrawRight, so a line of size 0.03
    // takes 0.06 of the screen's height. DrawTopLeftLine relies on the same ratio when it reserves
    // room.
    DrawTextShadowed(text, x, y, size, size * 2.0f, colour, codePage);
}

void HudDrawRight(const char *text, float right, float y, float size, uint32_t colour, int codePage)
{
    Sink(1, text, right, y, size, colour, codePage);
    DrawTextRightAligned(text, right, y, size, size * 2.0f, colour, codePage);
}

void HudDrawCaption(const char *text, uint32_t colour)
{
    // The caption call takes no position, so the sink gets the position spelled out here. Keep
    // these numbers in step with where the caption is drawn.
    Sink(2, text, 0.0f, HudCaptionMoved ? -0.92f : -0.61f, 0.06f, colour, TranslationCodePage);
    DrawCentredCaption(text, colour);
}

void HudDrawCaptionLatin(const char *text, uint32_t colour)
{
    Sink(2, text, 0.0f, HudCaptionMoved ? -0.92f : -0.61f, 0.06f, colour, 0);
    DrawCentredCaptionLatin(text, colour);
}

void HudDrawSmall(const char *text, uint32_t colour)
{
    Sink(3, text, 0.0f, -0.43f, 0.03f, colour, TranslationCodePage);
    DrawSmallCaption(text, colour);
}

HudCarLinkServices HudCarLinks = {};

float HudMeasure(const char *text, float size, int codePage)
{
    return MeasureCodedText(text, size, codePage);
}

int HudLesson()
{
    // Without the link no lesson is running as far as the HUD can tell, and 0 takes the ordinary
    // paths.
    return HudLinks.lessonMode != nullptr ? HudLinks.lessonMode() : 0;
}

int HudOptionsTab()
{
    return HudLinks.optionsTab != nullptr ? HudLinks.optionsTab() : 0;
}

void InitHudState()
{
    // Running and queued messages are left alone here, so a message raised before this call
    // survives it.
    RoundGauge = {0.0f, 0.0f, 0.7853982f};
    HudSpecialPanel = 0;
    YellowFlagHold = 0;
    BlueFlagHold = 0;
    HudPendingAction = 0;
    ReplayErrorFlag = 0;
    HudTitle[0] = 0;
    HudColourYellow = PackRgb(255, 255, 120);
    HudColourBlue = PackRgb(80, 80, 255);
}

void SetHudTitle(const char *text)
{
    CopyBounded(HudTitle, HudTitleSize, text);
}

void StartHudMessageTimer(int ms)
{
    HudMessage.elapsed = 0;
    // The code page is stored with the message because the language may change while it is still
    // on screen; the text must be drawn with the page it was written in.
    HudMessage.codePage = TranslationCodePage;
    HudMessage.remaining = ms;
}

namespace {

void ShowHudMessageFor(const char *text, const Colour *colour, int ms)
{
    // DrawTopLeftLine sets this flag. While it is 0 nothing is drawing the HUD's message line, so
    // the text goes to the ordinary message lines, and the duration is then unused while the
    // colour is used.
    if (HudDrawnThisPass != 0) {
        CopyBounded(HudMessage.text, HudMessageSize, text);
        StartHudMessageTimer(ms);
    } else {
        PrintMessage(text, colour);
    }
}

}  // namespace

void ShowHudMessage(const char *text, const Colour *colour)
{
    ShowHudMessageFor(text, colour, 4000);
}

void ShowHudMessageShort(const char *text, const Colour *colour)
{
    ShowHudMessageFor(text, colour, 1000);
}

// There is one slot, so a second call replaces a text still waiting. The queue is looked at when a
// running message runs out; with none running, the text waits until a later one has expired.
void QueueHudMessage(const char *text)
{
    CopyBounded(HudQueuedMessage.text, HudMessageSize, text);
    HudQueuedMessage.codePage = TranslationCodePage;
}

void CountHudHolds()
{
    // Stopping at 0 keeps a hold from going negative, so each call takes one step off whatever is
    // left.
    if (YellowFlagHold > 0) {
        --YellowFlagHold;
    }
    if (BlueFlagHold > 0) {
        --BlueFlagHold;
    }
}

void DrawCarStatePanels()
{
    DrawCarStatePanel(1, 0.05f, -0.95f);
    DrawCarStatePanel(0, 0.05f, 0.27f);
}

void DrawFrameRateReadout(CarObject *car)
{
    if (ShowFps != 0 && HudOptionsTab() == 0) {
        char text[32];
        std::snprintf(text, sizeof(text), "%.1f", static_cast<double>(FrameRate));
        RaiseDigits(text);
        HudDrawRight(text, -0.88f, -0.99f, 0.03f, 0xffffffffu, 10);
    }
    // Must come before the caption call, since the caption's place depends on this flag.
    HudCaptionMoved = 1;
    DrawHudCaption(car);
}

namespace {

// Counts the lamps that have at least one bound colour word; the break keeps a lamp with several
// from counting twice. With no world, or a world that binds none, the answer is 4, so the panels
// never have zero height.
int StartLampsPresent(const World *world)
{
    if (world == nullptr) {
        return 4;
    }
    int n = 0;
    for (const StartLamp &lamp : world->startLamps) {
        for (const uint32_t *word : lamp.boundColours) {
            if (word != nullptr) {
                ++n;
                break;
            }
        }
    }
    return n == 0 ? 4 : n;
}

// The start-light lamp picture, looked up by name on first use; a picture
// that cannot be had is tried once and the lamps go untextured.
Material *StartLampMaterial()
{
    static int tried = 0;
    // The lookup is repeated on every call, so a texture loaded later by other code is still
    // picked up. Loading is what happens once, because the static flag stays set after a failure.
    TextureRecord *texture = FindTexture(StartLampTextureName);
    if (texture == nullptr && tried == 0) {
        tried = 1;
        texture = GetTexture(StartLampTextureName, 0);
        // The placeholder is what a failed load yields. Turning it into null gives an untextured
        // material, so the lamps show as plain coloured squares.
        if (texture == PlaceholderTexture) {
            texture = nullptr;
        }
    }
    Material *material = LookupMaterial(texture, 0, 0, 0, 0, nullptr);
    return material != nullptr ? material : GetMaterial(texture, 0, 0, 0, 0, nullptr);
}

// Returns the y just under the panels. Height follows the lamp count: with 4 lamps and scale 1 it
// is (4 * 0.045 + 0.015) * 0.75 = 0.14625, and each lamp takes a step of 0.03375.
float DrawStartLights(RaceObject *race, float timingY, float top)
{
    const int lesson = HudLesson();
    const int n = StartLampsPresent(CurrentWorld);
    const int state = CurrentWorld != nullptr ? CurrentWorld->startLightState : 0;
    const float scale = HudLinks.interfaceScale != nullptr ? HudLinks.interfaceScale() : 1.0f;
    const float step = 0.045f * 0.75f * scale;
    const float height = (static_cast<float>(n) * 0.045f + 0.015f) * 0.75f * scale;
    float x = -0.9f;
    float y = HudBandsOn ? -0.7f : top + 0.1f;
    // With a results table and StartLights at 2 the lamps go to the right, under the timing lines.
    // From lesson 2 on they stand with their lower edge at 0.75.
    if (StartLights == 2 && lesson == 0 && race->resultCount != 0) {
        x = 0.76f;
        y = timingY;
    } else if (lesson >= 2) {
        y = 0.75f - height;
    } else {
        // The message lines share the top left corner (the computer
        // drivers' plans after a restart come just as the lamps do): the
        // lamps stand under the lines, within the HUD's bottom.
        const float bottom = HudBandsOn ? 0.75f : 1.0f;
        // The inner max pushes the lamps below the message lines and the outer min wins over it,
        // so a long stack of lines cannot push them off the bottom. With the lines ending at -0.5
        // and a start of -0.7, y becomes -0.49.
        y = std::min(std::max(y, MessageLinesBottom() + 0.01f), bottom - height);
    }
    // The three black panels (opaque button faces), then every lamp in one
    // blended batch of the lamp picture over them.
    static const Colour Black = {0, 0, 0, 0};
    for (int panel = 0; panel < 3; ++panel) {
        const float px = x + static_cast<float>(panel) * 0.05f;
        Sink(5, "", px, y, height, 0xff000000u, 0);
        DrawButtonFaceBlended(&Black, 0, px, y, px + 0.04f, y + height, 2, 0);
    }
    SetRenderStateCached(RsAlphaBlendEnable, 1);
    BeginScreenBatch(StartLampMaterial());
    constexpr float half = 0.01575f;
    // Screen coordinates run from -1 to 1 on both axes whatever the window's shape, so the half
    // width is corrected by the aspect to keep the lamp from being stretched.
    const float halfX = half * ScreenAspect;   // round on the screen
    for (int panel = 0; panel < 3; ++panel) {
        const float cx = x + static_cast<float>(panel) * 0.05f + 0.02f;
        for (int lamp = 0; lamp < n; ++lamp) {
            // States below 4 light that many lamps from the top: state 2 lights lamps 0 and 1.
            // State 4 lights lamp 3, the green one, alone. Unlit lamps keep a dim level of 60 and
            // so remain visible.
            const int lit = state == 4 ? lamp == 3 : lamp < state;
            const int level = lit ? 255 : 60;
            const uint32_t colour = lamp == 3 ? PackRgb(0, level, 0) : PackRgb(level, 0, 0);
            const float cy = y + 0.0075f * 0.75f * scale + step * (static_cast<float>(lamp) + 0.5f);
            Sink(4, "", cx, cy, half, colour, lamp);
            const uint16_t a = AddScreenVertex(cx - halfX, cy - half, 0.0f, 0.0f, colour);
            const uint16_t b = AddScreenVertex(cx + halfX, cy - half, 1.0f, 0.0f, colour);
            const uint16_t c = AddScreenVertex(cx + halfX, cy + half, 1.0f, 1.0f, colour);
            const uint16_t d = AddScreenVertex(cx - halfX, cy + half, 0.0f, 1.0f, colour);
            AddScreenQuad(a, b, c, d);
        }
    }
    FlushScreenBatch();
    // Blending was switched on for the lamp batch, so it goes off after the flush; doing it
    // earlier would draw the queued quads unblended.
    SetRenderStateCached(RsAlphaBlendEnable, 0);
    return y + height;
}

// The sign glyph of a body value (symbol page): 0x7B when it is near 0.
char BodyValueGlyph(float value, char negative, char positive)
{
    if (std::fabs(value) < 0.005f) {
        return 0x7B;
    }
    return value < 0.0f ? negative : positive;
}

// Writes the size without its sign, which BodyValueGlyph shows instead. It is capped at 9.99 to
// stay four characters wide, and a value that is not finite prints as 0.00.
void FormatBodyValue(char *out, size_t size, float value)
{
    const float magnitude = std::fabs(value);
    std::snprintf(out, size, "%.2f", static_cast<double>(std::isfinite(magnitude) ? std::min(magnitude, 9.99f) : 0.0f));
}

}  // namespace

// Each result is a dot product with one column of the orientation, elements 0, 3, 6 for x and 1,
// 4, 7 for y, divided by gravity. An acceleration of 4.905 along an axis gives 0.5.
void HudBodyValues(const CarObject *car, float *x, float *y)
{
    // The car's acceleration along its right and forward axes, in g.
    const float gravity = 9.81f;
    const float *a = car->acceleration;
    const float *m = car->orientation;
    *x = (a[0] * m[0] + a[1] * m[3] + a[2] * m[6]) / gravity;
    *y = (a[0] * m[1] + a[1] * m[4] + a[2] * m[7]) / gravity;
}

void DrawInfoPanelBoxes(CarObject *car, float bottom, int pedals, int dashboard)
{
    // The right-hand edge the boxes are measured from gives way to what else is drawn: 0.48 beside
    // a dashboard, 0.80 beside pedal bars, 0.88 otherwise. With pedals the right box spans 0.56 to
    // 0.66, and the left box mirrors it at -0.66 to -0.56.
    const float e = dashboard != 0 ? 0.48f : (pedals ? 0.92f : 1.0f) - 0.12f;
    const float right1 = e - 0.14f;
    const float right0 = right1 - 0.1f;
    const float top = bottom - 0.1f;
    static const Colour Black = {0, 0, 0, 0};
    Sink(5, "", right0, top, 0.1f, 0xff000000u, 0);
    Sink(5, "", -right1, top, 0.1f, 0xff000000u, 0);
    DrawButtonFaceBlended(&Black, 0, right0, top, right1, bottom, 2, 0);
    DrawButtonFaceBlended(&Black, 0, -right1, top, -right0, bottom, 2, 0);
    // The right box: the two body values with their sign glyphs.
    constexpr uint32_t ValueColour = 0xffc0c000u;
    constexpr float Size = 0.02f;
    float bx = 0.0f;
    float by = 0.0f;
    HudBodyValues(car, &bx, &by);
    char number[16];
    const char glyphX[2] = {BodyValueGlyph(bx, 0x7E, 0x7F), 0};
    FormatBodyValue(number, sizeof(number), bx);
    HudDrawRight(glyphX, right1 - 0.01f, bottom - 0.045f, Size, ValueColour, 10);
    // Right-aligned text is laid out from its right end, so the item on the right is placed first
    // and its measured width gives the edge of the next. In this row the glyph stands to the right
    // of the number; in the row below it stands to the left.
    HudDrawRight(number, right1 - 0.02f - HudMeasure(glyphX, Size, 10), bottom - 0.045f, Size, ValueColour,
                 TranslationCodePage);
    const char glyphY[2] = {BodyValueGlyph(by, 0x7C, 0x7D), 0};
    FormatBodyValue(number, sizeof(number), by);
    HudDrawRight(number, right1 - 0.01f, bottom - 0.09f, Size, ValueColour, TranslationCodePage);
    HudDrawRight(glyphY, right1 - 0.02f - HudMeasure(number, Size, TranslationCodePage), bottom - 0.09f, Size,
                 ValueColour, 10);
    // The left box: the clutch heat bar under its label.
    const float heat = std::isfinite(car->engine.clutchHeat) ? std::clamp(car->engine.clutchHeat, 0.0f, 1.0f) : 0.0f;
    const float x0 = -right1 + 0.01f;
    const float x1 = -right0 - 0.01f;
    const float barTop = bottom - 0.035f;
    const float split = x0 + (x1 - x0) * heat;
    const uint32_t hot = car->engine.clutchHeat > 0.15f ? 0xffff0000u : 0xffff8000u;
    Sink(6, "", x0, barTop, heat, hot, 0);
    DrawShadeRect(x0, barTop, split, barTop + 0.02f, hot);
    DrawShadeRect(split, barTop, x1, barTop + 0.02f, 0xff808080u);
    FlushInterfaceBatch();
    HudDrawShadowed("CT", x0, bottom - 0.08f, Size, ValueColour, TranslationCodePage);
}

namespace {

// The line at the top of the screen: a message, a skin transfer, the frame
// rate or the clock. A page open over the race has its title bar there: the
// line then stands under the bar. The message lines begin under a line on
// the left.
void DrawTopLeftLine(int underTitle)
{
    HudDrawnThisPass = 1;
    const uint32_t brightness = HudBandsOn ? 160 : 255;
    const uint32_t white = PackRgb(static_cast<int>(brightness), static_cast<int>(brightness),
                                   static_cast<int>(brightness));
    const float y = underTitle ? TitleBarBottom + 0.01f : -0.99f;
    const float size = 0.03f;
    // Takes the larger value so the message lines are only ever moved down. At the top of the
    // screen the line ends at -0.99 + 0.06 = -0.93. With ShowFps at 2 the line is on the right and
    // needs no room here.
    auto keepLinesBelow = [&] {
        if (ShowFps != 2) {
            MessageTop = std::max(MessageTop, y + size * 2.0f);
        }
    };
    auto place = [&](const char *text, uint32_t colour, int codePage) {
        if (ShowFps == 2) {
            HudDrawRight(text, 0.98f, y, size, colour, codePage);
        } else {
            HudDrawShadowed(text, -0.98f, y, size, colour, codePage);
        }
        keepLinesBelow();
    };
    if (HudMessage.remaining > 0) {
        // Without a measured frame time it is estimated from the frame rate, 60 giving 16 ms. When
        // neither is positive the step is 0 and the message stays as it is. Time passes only in
        // passes that draw this line.
        const int ms = HudFrameMs > 0 ? HudFrameMs : (FrameRate > 0.0f ? static_cast<int>(1000.0f / FrameRate) : 0);
        HudMessage.remaining -= ms;
        if (HudMessage.remaining <= 0) {
            // The queued text is promoted in the same pass, so there is no empty frame between the
            // two. It gets 8 seconds, and clearing the slot's first byte keeps it from being shown
            // again.
            if (HudQueuedMessage.text[0] != 0) {
                std::memcpy(HudMessage.text, HudQueuedMessage.text, HudMessageSize);
                HudMessage.codePage = HudQueuedMessage.codePage;
                HudMessage.remaining = 8000;
                HudMessage.elapsed = 1;
                HudQueuedMessage.text[0] = 0;
            } else {
                HudMessage.remaining = 0;
                HudMessage.text[0] = 0;
            }
        }
        if (HudMessage.remaining > 0) {
            place(HudMessage.text, HudMessage.elapsed ? PackRgb(255, 0, 0) : white, HudMessage.codePage);
            HudCaptionMoved = 1;
            return;
        }
    }
    // Stands after the message block on purpose: messages appear even when the read-out is
    // switched off.
    if (ShowFps == 0) {
        return;
    }
    char text[96];
    const char *player = nullptr;
    const char *skin = nullptr;
    if (HudLinks.skinSaving != nullptr && HudLinks.skinSaving() != nullptr) {
        std::snprintf(text, sizeof(text), Tx(Text_3h_saveskin), HudLinks.skinSaving());
        place(text, PackRgb(255, 255, 0), TranslationCodePage);
    } else if (HudLinks.skinDownload != nullptr && HudLinks.skinDownload(&player, &skin) != 0) {
        std::snprintf(text, sizeof(text), Tx(Text_3g_ding_x_x), player != nullptr ? player : "",
                      skin != nullptr ? skin : "");
        place(text, white, TranslationCodePage);
    } else {
        int clock = (EditorOptions & 0x100) != 0;
        // Holding Ctrl and Shift swaps clock and frame rate for as long as the keys are down,
        // without changing the option itself.
        if (CtrlHeld != 0 && ShiftHeld != 0) {
            clock = !clock;
        }
        if (clock) {
            char texts[2][8] = {};
            // A multiplayer replay supplies its own clock. If the link is missing or reports
            // failure, the usual clock is formatted instead; of the two texts the first is drawn.
            if (MultiplayerReplayPlaying == 0 || HudLinks.mprReplayClock == nullptr ||
                HudLinks.mprReplayClock(texts) == 0) {
                FormatClockTexts(texts);
            }
            std::snprintf(text, sizeof(text), "%s", texts[0]);
        } else {
            std::snprintf(text, sizeof(text), "%.1f", static_cast<double>(FrameRate));
            RaiseDigits(text);
        }
        HudDrawRight(text, ShowFps == 1 ? -0.88f : 0.98f, y, size, white, 10);
        keepLinesBelow();
    }
    if (ShowFps == 1) {
        HudCaptionMoved = 1;
    }
}

}  // namespace

// Free and fixed views follow the external clocks setting whatever the view mode. Otherwise mode 0
// shows the dashboard, modes 3 and 4 ask bit 2 of their own flags, and the rest go without.
int HudDashboardWanted(uint32_t viewMode, int freeOrFixed, int customFlags)
{
    if (freeOrFixed) {
        return ClocksExternal != 0;
    }
    switch (viewMode) {
    case 0:
        return 1;
    case 3:
        return (ClocksInternal & 2) != 0;
    case 4:
        return (customFlags & 2) != 0;
    default:
        return 0;
    }
}

int HudResultsBoardShows(int hasResults, int viewed, int isDriven, int raceOver, int32_t stoppedTicks,
                         int32_t timingAge)
{
    if (!hasResults || ShowResults == 0) {
        return 0;
    }
    // At a ShowResults setting other than 0 and 2 the board hides while the player drives, except
    // after the finish, after standing for 600 ticks, or during the 600 ticks after a timing. A
    // timingAge of -1 means no time yet, which is why the lower bound is tested.
    return ShowResults == 2 || !viewed || !isDriven || raceOver || stoppedTicks >= 600 ||
           (timingAge >= 0 && timingAge < 600);
}

int HudMapMode(int boardShows)
{
    // Map mode 2 gives way to the results board; any other mode is unaffected by it.
    return ShowMap == 2 && boardShows ? 0 : ShowMap;
}

uint32_t HudMapColour(uint32_t viewMode, int openRoof, uint32_t sessionMode)
{
    const int second = viewMode == 1 || viewMode == 2 || (viewMode == 3 && !openRoof) ||
                       (viewMode == 4 && !openRoof && (sessionMode == 3 || sessionMode == 4));
    return second ? SmallMapDarkPacked : SmallMapLightPacked;
}

int HudInfoPanel(int replayPlayback)
{
    if (InfoDisplay < 1 || InfoDisplay > 4) {
        return 0;
    }
    // Panels 3 and 4 have no place in a replay, while 1 and 2 remain available there.
    if (InfoDisplay >= 3 && replayPlayback) {
        return 0;
    }
    return InfoDisplay;
}

void DrawHud(CarObject *viewedCar, CarObject *drivenCar, uint32_t sessionMode, MenuPage *owner,
             void (*replayBar)())
{
    if (HudShown == 2) {
        return;
    }
    // These two globals are changed below for the length of the pass and put back at its end. A
    // return added between here and the restore would leave the user's settings altered.
    const int savedShowFps = ShowFps;
    const int savedHudShown = HudShown;
    const int tab = HudOptionsTab();
    const int lesson = HudLesson();
    ViewedRunningIndex = -1;
    HudCaptionMoved = 0;
    if (tab == 3) {
        ShowFps = 2;
    }
    // 2: special panels.
    const int childOpen = HudLinks.childPageOpen != nullptr && HudLinks.childPageOpen(owner) != 0;
    // A nonzero panel number sets HudShown to 0, which switches off the parts below that ask for
    // it to be positive. An open child page keeps the panel, and with it this change, from taking
    // effect.
    if (viewedCar != nullptr && !childOpen && HudSpecialPanel != 0) {
        if (HudSpecialPanel == 1) {
            DrawCarStatePanels();
        } else if (HudSpecialPanel == 2 && HudLinks.soundEditorPanel != nullptr) {
            HudLinks.soundEditorPanel(viewedCar, owner);
        }
        HudShown = 0;
    }
    // 3: the viewed car's place.
    RaceObject *race = RaceObjectPtr;
    if (race != nullptr && viewedCar != nullptr) {
        // With fewer than two cars in the running order and RaceKind 2, the place comes from the
        // results table, matched on up to 24 bytes of the driver's name. Otherwise it is the car's
        // position in the running order. No match leaves the index at -1.
        if (race->orderCount < 2 && RaceKind == 2 && race->resultCount != 0) {
            const PlayerSlot *slot = nullptr;
            for (const PlayerSlot &s : race->slots) {
                if (s.car == viewedCar) {
                    slot = &s;
                }
            }
            for (int i = 0; slot != nullptr && i < race->resultCount && i < MaxRaceResults; ++i) {
                if (std::strncmp(race->results[i].name, slot->info.name, 24) == 0) {
                    ViewedRunningIndex = i;
                    break;
                }
            }
        } else {
            for (int i = 0; i < race->orderCount && i < MaxRaceSlots; ++i) {
                const int s = race->runningOrder[i];
                if (s < MaxRaceSlots && race->slots[s].car == viewedCar) {
                    ViewedRunningIndex = i;
                    break;
                }
            }
        }
    }
    // 4: the vertical extent.
    const float top = HudBandsOn ? -0.75f : -1.0f;
    const float bottom = HudBandsOn ? 0.75f : 1.0f;
    // 5: caption and timing lines.
    DrawHudCaption(viewedCar);
    const float timingY = DrawTimingLines(viewedCar, bottom);
    // Lets the panels draw over the scene whatever depth it left behind; step 14 sets the usual
    // test again.
    SetRenderStateCached(RsZFunc, CmpAlways);
    // 6: start lights, drawn after the top-left line (15), which moves the
    // message lines they keep clear of.
    bool lightsShown = false;
    if (race != nullptr) {
        // The lamps stay for 100 ticks per countdown second plus 200: a countdown of 3 gives (15 +
        // 10) * 20 = 500. From lesson 2 on they show even with the HUD hidden.
        const uint32_t limit = (static_cast<uint32_t>(race->countdownSeconds) * 5u + 10u) * 20u;
        lightsShown = race->tick < limit && race->raceLength != 0 && RaceKind != 2 && (HudShown > 0 || lesson >= 2) &&
                      (StartLights != 0 || race->hotLapMode != 0);
    }
    // 7, 8: small map and on-screen dashboard.
    GameSession *session = GameSessionPtr;
    int dashboard = 0;
    int boardShows = 0;
    if (race != nullptr) {
        int32_t stoppedTicks = -1;
        int32_t timingAge = -1;
        if (viewedCar != nullptr && viewedCar->stopped != 0) {
            stoppedTicks = static_cast<int32_t>(race->tick - viewedCar->lastStopTick);
        }
        if (viewedCar != nullptr && viewedCar->lastTime != 0) {
            timingAge = static_cast<int32_t>(race->tick - (viewedCar->raceStartTick + viewedCar->sinceStart));
        }
        boardShows = HudResultsBoardShows(race->resultCount != 0, viewedCar != nullptr, viewedCar == drivenCar,
                                          viewedCar != nullptr && viewedCar->finished != 0, stoppedTicks,
                                          timingAge);
    }
    if (viewedCar != nullptr && HudShown > 0 && (tab == 0 || tab == 4 || tab == 5)) {
        const int mode = HudMapMode(boardShows);
        const int lightsRight = StartLights == 2 && lesson == 0 && race != nullptr && race->resultCount != 0;
        if (mode != 0 && (mode == 2) != lightsRight && HudSpecialPanel == 0) {
            DrawSmallMap(viewedCar, mode, mode == 1 ? -1.0f : 0.56f, mode == 1 ? top : timingY, 0.22f,
                         HudMapColour(ViewMode, viewedCar->roofOpen, sessionMode));
        }
        // The custom view's flags count in view mode 4 alone; elsewhere 0 is passed.
        const int custom = ViewMode == 4 && session != nullptr ? static_cast<int>(session->customViewSet) : 0;
        if (HudDashboardWanted(ViewMode, session != nullptr && IsFreeOrFixedView(*session), custom)) {
            dashboard = DrawHudDashboard(viewedCar, bottom);
        }
    }
    // 9: pedal bars.
    const int freeOrFixed = session != nullptr && IsFreeOrFixedView(*session);
    const int pedals = (ScreenFlags & 0x80) != 0 && !freeOrFixed;
    // 10: results board or running-order list.
    HudRightLimit = 1.0f;
    if (HudSpecialPanel == 0 && HudShown > 0 && (tab == 0 || tab == 5) && race != nullptr) {
        if (boardShows) {
            DrawResultsBoard(viewedCar, timingY);
        } else if (viewedCar != nullptr && InfoDisplay == 0 && (ScreenFlags & 0x1000) != 0 &&
                   race->orderCount >= 2) {
            const int second = (ScreenFlags & 0x20000) != 0;
            // The list's right edge leaves the strip from 0.92 to 1.0 to the pedal bars, unless it
            // is to stand beside the dashboard.
            DrawPositionList(pedals && !(dashboard != 0 && second) ? 0.92f : 1.0f, second ? dashboard : 0);
        }
    }
    if (viewedCar != nullptr) {
        // 11: pedal bars.
        if (tab == 7 || (HudShown == 1 && pedals)) {
            DrawPedalBars(viewedCar, 1.0f, bottom);
            // Lowered, never raised, so a tighter limit set earlier in the pass is kept.
            if (HudRightLimit > 0.92f) {
                HudRightLimit = 0.92f;
            }
        }
        // 12: steering indicator.
        if (tab == 7 || (dashboard != 0 && (ScreenFlags & 0x20000) != 0 && (ViewMode == 4 || ViewMode == 0))) {
            FillRoundGauge(viewedCar);
            DrawRoundGauge(bottom);
        }
    }
    // 13: information panels or the replay bar.
    if (InfoDisplay >= 1 && InfoDisplay <= 4 && HudShown > 0 && HudSpecialPanel == 0 && viewedCar != nullptr &&
        viewedCar->wheelCount == 4 && !childOpen && replayBar == nullptr) {
        switch (HudInfoPanel(ReplayPlayback())) {
        case 1:
            DrawWheelInfoValues(viewedCar);
            DrawInfoPanelBoxes(viewedCar, bottom, pedals, dashboard);
            break;
        case 2:
            DrawWheelInfoBlocks(viewedCar);
            DrawInfoPanelBoxes(viewedCar, bottom, pedals, dashboard);
            break;
        case 3:
            DrawLiveSettingsPanel(viewedCar);
            break;
        case 4:
            DrawPitInstructionsPanel(viewedCar);
            break;
        default:
            break;
        }
    } else if (replayBar != nullptr) {
        replayBar();
    }
    // 14: depth test less-or-equal again.
    SetRenderStateCached(RsZFunc, CmpLessEqual);
    // 15: the top-left line.
    if ((HudShown > 0 || (EditorOptions & 0x8000) != 0) && (!HudCaptionMoved || ShowFps == 2)) {
        DrawTopLeftLine(childOpen);
    }
    if (lightsShown) {
        // Step 14 has already restored the depth test, so the late lamps need their own switch to
        // always and back.
        SetRenderStateCached(RsZFunc, CmpAlways);
        DrawStartLights(race, timingY, top);
        SetRenderStateCached(RsZFunc, CmpLessEqual);
    }
    // 16: undo the frame's changes.
    ShowFps = savedShowFps;
    HudShown = savedHudShown;
}
