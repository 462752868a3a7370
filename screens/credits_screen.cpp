/*
 * Scrolls a looping table of credit rows up the screen, fading them in at the bottom and out at
 * the top. CreditsScreen creates the page, and each RunCredits pass without a child page calls
 * DrawCreditsText, which advances the position, maps every screen line to a row and draws its four
 * columns. The whole part of the position picks the rows and the fraction gives the shift and the
 * fade, so both must come from the same floor. A key or a click closes the page, and the next run
 * frees it.
 */
#include "screens/credits_screen.h"

#include <cmath>

#include "audio/music_player.h"
#include "core/main_window.h"
#include "core/shell_globals.h"
#include "platform/keys.h"
#include "race/game_state.h"
#include "screens/screen_pattern.h"
#include "screens/title_logo.h"
#include "ui/text_draw.h"

// The project's own credits; the first twenty lines before them are empty.
const CreditRow CreditRows[CreditRowCount] = {
    {"Kezvane", "racing simulator", nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
    {"Design", "the Kezvane team", "Programming", "the Kezvane team"},
    {"Physics", "the Kezvane team", "Track data", "generated defaults"},
    {"Cars", "generated defaults", "Sound", "synthesised engines"},
    {"Interface", "the Kezvane team", "Music", "your own radio"},
    {nullptr, nullptr, nullptr, nullptr},
    {"Testing", "the test suites", "Fuzzing", "libFuzzer targets"},
    {"Pictures", "Mesa llvmpipe", "Windowing", "SDL2"},
    {"Fonts", "FreeType", "Font lists", "fontconfig"},
    {"Pictures", "libjpeg", "Textures", "libsquish"},
    {"Music", "libvorbis", "Build", "CMake and Ninja"},
    {nullptr, nullptr, nullptr, nullptr},
    {"Thanks to", "everyone who drives", nullptr, nullptr},
};

namespace {

constexpr float FirstPosition = -20.0f;
// 1.5 rows a second, so a full round of 55 rows takes about 37 seconds. With Shift it is 9 rows a
// second.
constexpr float RowsPerMs = 0.0015f;
constexpr float FastRowsPerMs = 0.009f;
constexpr float LineTop = -0.2f;
constexpr float LineStep = 0.05f;
constexpr float TextSize = 0.02875f;
constexpr float TextBox = 0.05f;

struct CreditsScreenPage : MenuPage {
    float position = 0.0f;
    int firstFrame = 1;
};

uint32_t WithAlpha(uint32_t rgb, int alpha)
{
    // The mask clears the top byte of the colour first. Alpha must lie in 0 to 255: 127 with
    // 0x96B4FA gives 0x7F96B4FA.
    return (static_cast<uint32_t>(alpha) << 24) | (rgb & 0x00ffffffu);
}

void DrawColumnText(const char *text, float x, float y, uint32_t rgb, int top, int bottom, int rightAligned)
{
    if (text == nullptr) {
        return;
    }
    // Moves the start left by the text's width, so that x is where the text ends. The measure must
    // use the same size as the draw.
    if (rightAligned) {
        x -= MeasureCodedText(text, TextSize, 0);
    }
    DrawCodedText(text, x, y, TextSize, TextBox, 0, WithAlpha(rgb, top), WithAlpha(rgb, bottom), CursorNone, 0);
}

MenuPage *RunCredits(MenuPage *page)
{
    if (!page->Active) {
        // Undoes the 0 that CreditsScreen set, before the page is freed.
        GameState = 1;
        delete static_cast<CreditsScreenPage *>(page);
        return nullptr;
    }
    // With a child page open nothing is drawn and the position stands still, but the music below
    // is still updated.
    if (!PageHasChild(page) && page->Active) {
        DrawTitleLogo(0xFFFFFFFFu, LogoLow, TitleLineOnly);
        DrawCreditsText(page);
    }
    UpdateMusic(0);
    return page;
}

void CreditsKey(MenuPage *page, int code)
{
    if (code == VkReturn || code == VkEscape || code == ' ' || code == 'Q' || code == 'X') {
        ClosePage(page);
    }
}

int CreditsMouse(MenuPage *page, MouseEvent *event)
{
    if (event != nullptr && event->press != 0) {
        ClosePage(page);
        return 1;
    }
    return 0;
}

}  // namespace

float AdvanceCreditsPosition(float position, int firstFrame, int elapsedMs, int shift, int ctrl)
{
    // The first frame ignores the elapsed time, so a slow start does not skip any rows. Ctrl holds
    // the position even when Shift is down too.
    if (firstFrame) {
        position = FirstPosition;
    } else if (!ctrl) {
        position += static_cast<float>(elapsedMs) * (shift ? FastRowsPerMs : RowsPerMs);
    }
    // Wraps to 0 and not to -20, so the empty lead-in is seen only once. The loop also copes with
    // a frame long enough to pass more than one round.
    while (position >= static_cast<float>(CreditRowCount)) {
        position -= static_cast<float>(CreditRowCount);
    }
    return position;
}

int CreditRowOnLine(float position, int line)
{
    int row = static_cast<int>(std::floor(position)) + line;
    if (row < 0) {
        return -1;
    }
    return row % CreditRowCount;
}

void CreditLineFade(int line, float f, int *top, int *bottom)
{
    const int fading = static_cast<int>((1.0f - f) * 255.0f);
    const int rising = static_cast<int>(f * 255.0f);
    *top = 255;
    *bottom = 255;
    if (line == 0) {
        *top = 0;
        *bottom = fading;
    } else if (line == 1) {
        *top = fading;
    } else if (line == CreditLineCount - 2) {
        *bottom = rising;
    } else if (line == CreditLineCount - 1) {
        *top = rising;
        *bottom = 0;
    }
}

float CreditsPosition(const MenuPage *page)
{
    return static_cast<const CreditsScreenPage *>(page)->position;
}

void DrawCreditsText(MenuPage *page)
{
    CreditsScreenPage *screen = static_cast<CreditsScreenPage *>(page);
    // Drawing also advances the scroll, so this must be called once a frame.
    screen->position = AdvanceCreditsPosition(screen->position, screen->firstFrame, FrameElapsed, ShiftHeld, CtrlHeld);
    screen->firstFrame = 0;
    const float f = screen->position - std::floor(screen->position);
    for (int line = 0; line < CreditLineCount; ++line) {
        const int row = CreditRowOnLine(screen->position, line);
        if (row < 0) {
            continue;
        }
        const CreditRow &credit = CreditRows[row];
        int top = 0;
        int bottom = 0;
        CreditLineFade(line, f, &top, &bottom);
        // Over one row of scroll each line rises by LineStep. When f falls back to 0 every row has
        // moved to the line above, so nothing jumps.
        const float y = LineTop - LineStep * f + LineStep * static_cast<float>(line);
        DrawColumnText(credit.role, -0.53f, y, 0x96B4FAu, top, bottom, 1);    // light blue (150, 180, 250)
        DrawColumnText(credit.name, -0.5f, y, 0xFFFFFFu, top, bottom, 0);
        DrawColumnText(credit.role2, -0.1f, y, 0xFAC850u, top, bottom, 0);    // orange (250, 200, 80)
        DrawColumnText(credit.name2, 0.3f, y, 0xFFFFFFu, top, bottom, 0);
    }
}

MenuPage *CreditsScreen(MenuPage *parent)
{
    CreditsScreenPage *screen = CreateScreen<CreditsScreenPage>(parent, RunCredits, CreditsKey, CreditsMouse, "credits");
    GameState = 0;
    return screen;
}
