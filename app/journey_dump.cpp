// The journey tests' dump of each frame (test-only; app/journey_dump.h).

#include "app/journey_dump.h"
#include "app/journey_race_words.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "core/colour.h"
#include "core/shell_globals.h"
#include "core/text_utils.h"
#include "platform/file_system.h"
#include "race/game_session.h"
#include "race/session_views.h"
#include "race/game_state.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "render/screen_modes.h"
#include "render/shadow_textures.h"
#include "scene/hud.h"
#include "ui/interface_draw.h"
#include "ui/interface_items.h"
#include "ui/menu_page.h"
#include "ui/text_draw.h"
#include "ui/message_lines.h"
#include "vehicle/car_object.h"

namespace {

// Room for one formatted line or one shown text: 255 characters and the terminator.
constexpr int DumpTextSize = 256;

// The attribute has GCC and Clang check the values, from parameter 3 on, against the format in
// parameter 2. It needs this separate declaration because GCC does not accept it in that place on
// a definition.
void Append(std::string &out, const char *format, ...) __attribute__((format(printf, 2, 3)));

void Append(std::string &out, const char *format, ...)
{
    char line[DumpTextSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    out += line;
}

// The text an item shows, as the drawing pass forms it (ui/interface_draw.cpp):
// kinds that keep a number or a list where others keep their text are read
// their own way, and kinds without a text give an empty one. Tick boxes give
// "1" when ticked, else "0".
void ShownText(const InterfaceItem &item, char *out, int size)
{
    // Starts empty, so a kind without a text or an item with a null pointer needs no handling by
    // the caller. The size must be at least 1.
    out[0] = 0;
    const char *text = static_cast<const char *>(item.Text.p);
    switch (item.Kind) {
    case ItemButton:
    case ItemLargeText:
    case ItemBarButton:
    case ItemPlainButton:
    case ItemRowLabel:
    case ItemRowButton:
    case ItemTitleBar:
    case ItemTextField:
    case ItemTextField2:
    case ItemTextLine:
    case ItemPanelLabel:
    case ItemPanelRowLabel:
    case ItemPanelValue:
    case ItemTextLeft:
    case ItemTextCentre:
    case ItemTextRight:
    case ItemStackedLetters:
        if (text != nullptr) {
            std::snprintf(out, size, "%s", text);
        }
        break;
    case ItemPasswordField:
    case ItemPasswordLine:
        // One star for each byte, so the dump tells the length but not the password. The
        // terminator follows every star, and stopping at size - 1 leaves room for it.
        for (int n = 0; text != nullptr && text[n] != 0 && n < size - 1; ++n) {
            out[n] = '*';
            out[n + 1] = 0;
        }
        break;
    case ItemFloatRight:
    case ItemFloatLeft:
    case ItemFloatThousandths:
    case ItemFloatDegrees:
        if (text != nullptr) {
            FormatFloatItem(item, out, size);
        }
        break;
    case ItemPanelInteger:
        std::snprintf(out, size, "%d", static_cast<int>(item.Param.i));
        break;
    case ItemIntegerValue:
        if (text != nullptr) {
            // The item's text is itself the printf format here and must take one int: "Lap %d"
            // with 3 gives "Lap 3".
            std::snprintf(out, size, text, static_cast<int>(item.Param.i));
        }
        break;
    case ItemFloatValue:
        if (text != nullptr) {
            std::snprintf(out, size, text, static_cast<double>(item.Param.f));
        }
        break;
    case ItemTick:
        std::snprintf(out, size, "%d", item.Text.i != 0 ? 1 : 0);
        break;
    case ItemCycle:
    case ItemToggle: {
        const char *const *texts = static_cast<const char *const *>(item.Text.p);
        if (texts != nullptr && item.Param.p != nullptr) {
            const int value = *static_cast<const int *>(item.Param.p);
            // A cycle's value is the index itself and has to lie within its list. A toggle tests
            // the bits of Arg: value 6 with Arg 4 shows texts[1], and with Arg 1 texts[0].
            const int shown = item.Kind == ItemCycle ? value : (value & static_cast<int>(item.Arg.i)) != 0;
            if (texts[shown] != nullptr) {
                std::snprintf(out, size, "%s", texts[shown]);
            }
        }
        break;
    }
    case ItemChoice: {
        // Text points to a pointer to the text, one step more than the plain kinds, so the dump
        // follows whichever choice is set now.
        const char *const *pointed = static_cast<const char *const *>(item.Text.p);
        if (pointed != nullptr && *pointed != nullptr) {
            std::snprintf(out, size, "%s", *pointed);
        }
        break;
    }
    case ItemHelp:
        std::snprintf(out, size, "?");
        break;
    default:
        break;
    }
}

bool IsCodePageSwitch(char letter)
{
    // The zero after the last page ends the search, so a zero letter never matches. PlainText
    // relies on this to keep a single caret at the end of a text.
    for (int page = 0; CodePageLetter(page) != 0; ++page) {
        if (CodePageLetter(page) == letter) {
            return true;
        }
    }
    return false;
}

// The text as a person reads it, on one line: without its colour codes and
// code-page switches, "^^" as "^".
void PlainText(const char *text, char *out, int size)
{
    char stripped[DumpTextSize];
    StripColourCodes(stripped, text, sizeof(stripped) - 1);
    // Set by hand, so the loop below finds an end even when the stripped text fills its limit.
    stripped[sizeof(stripped) - 1] = 0;
    int n = 0;
    for (const char *c = stripped; *c != 0 && n < size - 1; ++c) {
        // Steps onto the second character, which is written only if it is a caret. If L is a page
        // letter, "a^Lb^^c" becomes "ab^c".
        if (c[0] == '^' && (c[1] == '^' || IsCodePageSwitch(c[1]))) {
            ++c;
            if (*c != '^') {
                continue;
            }
        }
        // A line break would split the record, since the dump keeps one record to a line.
        out[n++] = *c == '\n' || *c == '\r' ? ' ' : *c;
    }
    out[n] = 0;
}

// The texts drawn since the last dump, each with its box in window pixels.
struct DumpedText {
    int x0, y0, x1, y1;
    std::string text;
};
// Filled by RecordDrawnText while frames are drawn, read by JourneyDumpText and emptied by
// WriteJourneyDump.
std::vector<DumpedText> DumpedTexts;

int WindowX(float x)
{
    // The window is 2 units wide, so half its width turns units into pixels, and the added 0.5
    // rounds. With an offset of 1 and a width of 800, x = -1 gives 0 and x = 0 gives 400.
    return static_cast<int>((x + ScreenCentreOffsetX) * static_cast<float>(ScreenWidth) * 0.5f + 0.5f);
}

int WindowY(float y)
{
    return static_cast<int>((y + ScreenCentreOffsetY) * static_cast<float>(ScreenHeight) * 0.5f + 0.5f);
}

void RecordDrawnText(const char *text, float x0, float y0, float x1, float y1)
{
    char plain[DumpTextSize];
    PlainText(text, plain, sizeof(plain));
    // A text made only of codes leaves nothing to record. The limit stops the list from growing
    // without end while no dump is written.
    if (plain[0] != 0 && DumpedTexts.size() < static_cast<size_t>(InterfaceItemLimit)) {
        DumpedTexts.push_back({WindowX(x0), WindowY(y0), WindowX(x1), WindowY(y1), plain});
    }
}

// The start lamps drawn lit since the last dump, a bit per lamp (bits 0-2
// the reds, bit 3 the green): the light state stays "green" long after the
// HUD stops drawing the lamps, so a look at the screen needs this.
uint32_t LitLamps = 0;

// The box of the start lamps' panels drawn in the pass (empty: none).
struct LampBox {
    // Tells a box that was never drawn from one whose corners really are zero.
    bool drawn = false;
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
};
LampBox LampPanels;
// A panel is 0.04 of the screen wide.
constexpr float LampPanelWidth = 0.04f;

void RecordHudItem(const HudDrawnItem &item)
{
    if (item.kind == 5) {
        const float x1 = item.x + LampPanelWidth;
        const float y1 = item.y + item.size;
        LampBox &box = LampPanels;
        // The first panel sets the box and later ones widen it: panels at x 0.10 and 0.15 give a
        // box from 0.10 to 0.19.
        box = box.drawn ? LampBox{true, std::min(box.x0, item.x), std::min(box.y0, item.y), std::max(box.x1, x1),
                                  std::max(box.y1, y1)}
                        : LampBox{true, item.x, item.y, x1, y1};
    }
    // Only pure red or pure green counts as lit, so a lamp drawn in another shade sets no bit.
    const bool lit = item.colour == PackRgb(255, 0, 0) || item.colour == PackRgb(0, 255, 0);
    if (item.kind == 4 && lit && item.codePage >= 0 && item.codePage < 4) {
        // The codePage field serves as the lamp number: lamps 0 and 1 give 1 + 2 = 3, and the
        // green alone gives 8.
        LitLamps |= 1u << item.codePage;
    }
}

}  // namespace

// Builds the dump as lines that each begin with a word for their kind. It leaves the gathered
// texts and lamps as they are; WriteJourneyDump clears them afterwards.
std::string JourneyDumpText(uint32_t pass, const MenuPage *page)
{
    std::string out;
    Append(out, "pass %u\n", pass);
    out += "page ";
    // Walks from the given page down through its open children, so a page "menu" with "options"
    // over it reads "menu/options". A page without a background gives "-", and a null page leaves
    // the list empty.
    for (const MenuPage *p = page; p != nullptr; p = p->Child) {
        if (p != page) {
            out += '/';
        }
        out += p->Background != nullptr ? p->Background : "-";
    }
    out += '\n';

    const CarObject *car = GetViewCar();
    const uint32_t tick = RaceObjectPtr != nullptr ? RaceObjectPtr->tick : 0;
    // 2 is a multiplayer replay, 1 a single one and 0 none; the multiplayer flag is tested first
    // and wins.
    const int replay = MultiplayerReplayPlaying ? 2 : (RaceSingleReplayPlaying() ? 1 : 0);
    Append(out, "state game=%d view=%u hud=%d tick=%u replay=%d lamps=%u ", GameState, ViewMode,
           HudDrawnThisPass != 0 ? 1 : 0, tick, replay, LitLamps);
    if (car != nullptr) {
        Append(out, "car=1 speed=%.3f gear=%d laps=%d\n", static_cast<double>(car->speed), car->gear, car->lapsDone);
    } else {
        // The same fields with zeros, so the state line keeps its shape without a car.
        out += "car=0 speed=0 gear=0 laps=0\n";
    }
    if (car != nullptr) {
        AppendJourneyPilotWords(out, *car);
    }
    Append(out, "window %d %d\n", ScreenWidth, ScreenHeight);

    char shown[DumpTextSize];
    char plain[DumpTextSize];
    for (int i = 0; i < InterfaceItemCount; ++i) {
        const InterfaceItem &item = InterfaceItems[i];
        ShownText(item, shown, sizeof(shown));
        PlainText(shown, plain, sizeof(plain));
        // The text stands last because it may hold spaces, which also separate the numbers.
        Append(out, "item %d %d %d %d %d %d %s\n", item.Kind, item.Owner != nullptr ? 1 : 0, WindowX(item.x0),
               WindowY(item.y0), WindowX(item.x1), WindowY(item.y1), plain);
    }
    for (int i = 0; i < MessageLineCount; ++i) {
        const MessageLine &line = MessageLines[i];
        if (line.Text[0] != 0 && !(line.Flags & MessageFlagHidden)) {
            PlainText(line.Text, plain, sizeof(plain));
            Append(out, "message %s\n", plain);
        }
    }
    for (const DumpedText &drawn : DumpedTexts) {
        Append(out, "text %d %d %d %d %s\n", drawn.x0, drawn.y0, drawn.x1, drawn.y1, drawn.text.c_str());
    }
    if (HudMessage.remaining > 0 && HudMessage.text[0] != 0) {
        PlainText(HudMessage.text, plain, sizeof(plain));
        Append(out, "hud %s\n", plain);
    }
    if (LampPanels.drawn) {
        Append(out, "lamps %d %d %d %d\n", WindowX(LampPanels.x0), WindowY(LampPanels.y0), WindowX(LampPanels.x1),
               WindowY(LampPanels.y1));
    }
    // The shadow atlases made so far, by side (each is made on first use and
    // kept): the driving view's sun shadows of the high setting take 1024.
    out += "shadows";
    for (int side = 1024; side >= 128; side /= 2) {
        if (ShadowAtlasMade(side)) {
            Append(out, " %d", side);
        }
    }
    out += '\n';
    return out;
}

// Without these hooks the drawn texts and the lamps stay empty, while items and messages are read
// from their own tables when the dump is made.
void StartJourneyDump()
{
    DumpedTexts.clear();
    LitLamps = 0;
    LampPanels = LampBox{};
    DrawnTextHook = RecordDrawnText;
    SetHudTextSink(RecordHudItem);
}

void WriteJourneyDump(const char *path, uint32_t pass, const MenuPage *page)
{
    const std::string text = JourneyDumpText(pass, page);
    // Cleared before the file is opened, so the next dump starts afresh even if this one cannot be
    // written.
    DumpedTexts.clear();
    LitLamps = 0;
    LampPanels = LampBox{};
    // Written under another name and renamed once complete, so a reader waiting for the path does
    // not meet half a dump.
    const std::string part = std::string(path) + ".part";
    FILE *file = std::fopen(part.c_str(), "wb");
    if (file == nullptr) {
        return;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Closing writes out what is still buffered, so its result counts too. It comes first in the
    // test so that the file is closed even after a short write; on failure the path is left as it
    // was.
    if (std::fclose(file) == 0 && written) {
        PlatformRenameFile(part.c_str(), path);
    }
}
