/*
 * Builds the results table and the running order list out of interface items, and switches the
 * viewed car when a name in the list is clicked. Both read the race object afresh on each call and
 * format their texts into one shared ring of buffers, which has to hold them until the items are
 * drawn. Table cells pass through a helper that also lays a contrast backing, joined along a row
 * and flushed at the end. The list also lowers HudRightLimit, which other bottom-of-screen parts
 * use for their right edge.
 */
#include "scene/results_board.h"

#include <cstdio>
#include <cstring>

#include "core/colour.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/text_utils.h"
#include "core/translation_table.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "race/session_frame.h"
#include "scene/hud.h"
#include "ui/interface_colours.h"
#include "ui/interface_items.h"
#include "vehicle/car_object.h"

ResultsLinkServices ResultsLinks = {};

namespace {

// The texts of the items of this frame: items point at them until the
// interface pass has drawn them.
constexpr int ResultsTextSlots = 320;
// Holds a 24-character name with its terminator, and bounds the snprintf calls for translated
// texts.
constexpr int ResultsTextSize = 40;
char ResultsTexts[ResultsTextSlots][ResultsTextSize];
int ResultsTextNext = 0;

// Hands out the next slot of the ring, already emptied, so a caller that writes nothing gets a
// blank cell. A table row takes up to six slots and a list row up to two: 40 race rows and the
// header need 241. Past 320 texts in a frame the oldest, still pointed at by its item, would be
// overwritten.
char *ResultsText()
{
    char *text = ResultsTexts[ResultsTextNext];
    ResultsTextNext = (ResultsTextNext + 1) % ResultsTextSlots;
    text[0] = 0;
    return text;
}

const Colour DiffLaterColour = {160, 160, 255, 0};
const Colour DiffEarlierColour = {255, 255, 160, 0};
const Colour StateTextColour = {160, 255, 160, 0};

int ResultsUserNames()
{
    return CtrlHeld != 0 && ShiftHeld != 0 && OnlineFlag != 0;
}

// The table stands over whatever the scene shows at the right of the
// screen: the pale sky, the dark start gantry, buildings. Each cell gets a
// backing of its own from its text colour: black under light text, white
// under dark text, opaque enough that the text keeps a contrast ratio of at
// least 4.5 even with white (under black) or black (under white) showing
// through. The least opacities keep the table's dark and light cells even.
constexpr float BackingContrast = 4.5f;
constexpr float BackingMargin = 0.03f;     // for the 8-bit blend
constexpr float DarkBackingLeast = 0.8f;
constexpr float LightBackingLeast = 0.6f;

uint32_t CellBacking(const Colour &text)
{
    const float luminance = RelativeLuminance(text.red, text.green, text.blue);
    const bool dark = ContrastRatio(luminance, 0.0f) >= ContrastRatio(luminance, 1.0f);
    float alpha = 0.0f;
    // Both branches solve the contrast formula (lighter + 0.05) / (darker + 0.05) = 4.5 for the
    // background, then turn that luminance into a channel value, because the blend works on
    // channels and not on luminance.
    if (dark) {
        // Over white the cell shows 1 - alpha of it.
        const float most = (luminance + 0.05f) / BackingContrast - 0.05f;
        alpha = 1.0f - (most > 0.0f ? ChannelOfLuminance(most) : 0.0f) + BackingMargin;
        alpha = alpha > DarkBackingLeast ? alpha : DarkBackingLeast;
    } else {
        // Over black the cell shows alpha of white.
        const float least = BackingContrast * (luminance + 0.05f) - 0.05f;
        alpha = (least < 1.0f ? ChannelOfLuminance(least) : 1.0f) + BackingMargin;
        alpha = alpha > LightBackingLeast ? alpha : LightBackingLeast;
    }
    // The margin can lift alpha above 1; unclamped it would overflow the top byte.
    const uint32_t a = static_cast<uint32_t>((alpha < 1.0f ? alpha : 1.0f) * 255.0f + 0.5f);
    return a << 24 | (dark ? 0x000000u : 0xFFFFFFu);
}

// Backings of neighbouring cells of a row with the same colour are one item.
struct PendingBacking {
    float x0, y0, x1, y1;
    uint32_t colour;
    // 1 while the rectangle is waiting and not yet added as an item.
    int open;
};
PendingBacking Backing = {};

// Adds the waiting backing, with its colour carried in the item's value. Clearing the flag makes a
// second call do nothing.
void FlushBacking()
{
    if (Backing.open) {
        ItemValue colour;
        colour.i = static_cast<intptr_t>(Backing.colour);
        AddItem(nullptr, Backing.x0, Backing.y0, Backing.x1, Backing.y1, colour, "", 0, 0, ItemShade, nullptr,
                nullptr);
    }
    Backing.open = 0;
}

// A cell without a text colour is treated as white text.
void AddBacking(float x0, float y0, float x1, float y1, const Colour *text)
{
    const uint32_t colour = CellBacking(text != nullptr ? *text : MessageColours[ColourWhite]);
    // Exact float comparison works because neighbouring cells are given the very same edge and row
    // values. It joins only a cell that begins where the last one ended, so cells must come from
    // left to right. The white race header, for example, becomes one backing over seven columns.
    if (Backing.open && Backing.colour == colour && Backing.y0 == y0 && Backing.y1 == y1 && Backing.x1 == x0) {
        Backing.x1 = x1;
        return;
    }
    FlushBacking();
    Backing = {x0, y0, x1, y1, colour, 1};
}

void ResultsCell(float x0, float y0, float x1, float y1, const char *text, int kind, const Colour *colour,
                 int latin)
{
    AddBacking(x0, y0, x1, y1, colour);
    if (latin) {
        AddItemLatin(nullptr, x0, y0, x1, y1, 0, text, 0, 0, kind, colour, nullptr);
    } else {
        AddItem(nullptr, x0, y0, x1, y1, 0, text, 0, 0, kind, colour, nullptr);
    }
}

// The slot number stored in the list item comes back as the callback's last value.
void ViewCarOfSlotItem(MenuPage *, intptr_t, intptr_t slot)
{
    ViewCarOfSlot(static_cast<int>(slot));
}

}  // namespace

// One marker at most: the first match wins, so a result with both the 30 penalty and a missed pit
// shows "[30]". The texts are literals and take no slot of the ring.
const char *PenaltyMarker(uint8_t flags)
{
    if ((flags & ResultPenalty30) != 0) {
        return "[30]";
    }
    if ((flags & ResultPenalty45) != 0) {
        return "[45]";
    }
    if ((flags & ResultDisqualifiedA) != 0) {
        return "[DT]";
    }
    if ((flags & ResultDisqualifiedB) != 0) {
        return "[SG]";
    }
    if ((flags & ResultMissedPit) != 0) {
        return "[PIT]";
    }
    return "";
}

void ViewCarOfSlot(int slot)
{
    RaceObject *race = RaceObjectPtr;
    // The click comes later than the drawing that stored the slot, so the slot is checked again
    // here. The range tests must stand before the array access.
    if (race == nullptr || slot < 0 || slot >= MaxRaceSlots || slot >= race->slotCount ||
        race->slots[slot].car == nullptr || GameSessionPtr == nullptr) {
        return;
    }
    SetViewCar(*GameSessionPtr, race->slots[slot].car);
}

void DrawResultsBoard(CarObject *viewedCar, float top)
{
    RaceObject *race = RaceObjectPtr;
    // Past this point results[0] exists, which the header and the gaps to the leader rely on.
    if (race == nullptr || race->resultCount == 0) {
        return;
    }
    const int count = race->resultCount < MaxRaceResults ? race->resultCount : MaxRaceResults;
    const int qualifying = RaceKind == 2;
    const int single = race->hotLapMode != 0;
    // 1. The field's best lap.
    uint32_t best = 0;
    // Qualifying takes the first entry's lap, which relies on the results being ordered by best
    // lap.
    if (qualifying) {
        best = race->results[0].bestLap;
    } else {
        for (int i = 0; i < count; ++i) {
            const uint32_t lap = race->results[i].bestLap;
            // A lap of 0 means none was set, and must not win as the shortest.
            if (lap != 0 && (best == 0 || lap < best)) {
                best = lap;
            }
        }
    }
    // 2. Scale and rows.
    const float k = single ? 1.0f : (count > 24 ? 24.0f / static_cast<float>(count) : 1.0f);
    // Row height, also used as the row step. Above 24 entries everything shrinks so that the table
    // keeps its height: 32 entries give k = 0.75 and rows of 0.03, together 0.96 like 24 rows of
    // 0.04. Hot-lap mode shows at most 12 rows and needs no shrinking.
    const float w = 0.04f * k;
    // 3. Columns; the ones a session does not show are pushed off the screen.
    float r = 1.0f;
    // Qualifying shifts the table by two columns, so the total column would begin exactly at 1.0,
    // the screen edge. Hot-lap mode shifts by one, which leaves the total visible and puts the pit
    // and penalty columns outside.
    if (qualifying) {
        r = 1.0f + 0.2f * k;
    } else if (single) {
        r = 1.0f + 0.1f * k;
    }
    // Eight edges bound seven columns: position, driver, car, best lap, total, pit stops, penalty.
    const float edges[8] = {r - 0.6f * k, r - 0.55f * k, r - 0.35f * k, r - 0.3f * k,
                            r - 0.2f * k, r - 0.1f * k,  r - 0.05f * k, r};
    const Colour *white = &MessageColours[ColourWhite];
    const Colour *grey = &MessageColours[ColourGrey];
    const Colour *highlight = &InterfaceColours.textSelected;
    const Colour *normal = &InterfaceColours.textUnselected;
    // 4. Header.
    float y = top + w;
    // The position column has no heading, only a backing so that the header strip is unbroken.
    AddBacking(edges[0], y, edges[1], y + w, white);
    ResultsCell(edges[1], y, edges[2], y + w, Tx(Text_3a_capsdrvr), ItemTextLeft, white, 0);
    ResultsCell(edges[2], y, edges[3], y + w, Tx(Text_3g_caps_car), ItemTextLeft, white, 0);
    ResultsCell(edges[3], y, edges[4], y + w, Tx(Text_3a_capsbstl), ItemTextRight, white, 0);
    if (!qualifying) {
        char *total = ResultsText();
        if (race->results[0].laps >= 2) {
            // The translated text is itself the format string and receives the leader's lap count.
            std::snprintf(total, ResultsTextSize, Tx(Text_3g_capsxlps), race->results[0].laps);
        } else {
            std::snprintf(total, ResultsTextSize, "%s", Tx(Text_3a_capstotl));
        }
        ResultsCell(edges[4], y, edges[5], y + w, total, ItemTextRight, white, 0);
        if (!single) {
            ResultsCell(edges[5], y, edges[6], y + w, "PIT", ItemTextCentre, white, 1);
            ResultsCell(edges[6], y, edges[7], y + w, "PTY", ItemTextCentre, white, 1);
        }
    }
    // 5. The rows.
    const char *viewedName = nullptr;
    // Results are matched to the viewed car by name, so its name is looked up through the slot
    // that holds the car.
    for (int s = 0; viewedCar != nullptr && s < race->slotCount && s < MaxRaceSlots; ++s) {
        if (race->slots[s].car == viewedCar) {
            viewedName = race->slots[s].info.name;
        }
    }
    // Hot-lap mode shows a window of 12 rows: 30 results with scroll 20 give rows 20 to 29. A
    // scroll at or past the end, as after the list has become shorter, starts again at 0.
    const int first = single ? (race->listScroll < count ? race->listScroll : 0) : 0;
    const int last = single ? (first + 12 < count ? first + 12 : count) : count;
    const RaceResult &leader = race->results[0];
    for (int i = first; i < last; ++i) {
        const RaceResult &result = race->results[i];
        y += w;
        // Disqualification comes first and replaces the place by a glyph. A race place that is not
        // final shows "?"; qualifying and hot-lap mode show the number at once.
        const int out = (result.flags & ResultDisqualified) != 0;
        char *position = ResultsText();
        if (out) {
            position[0] = static_cast<char>(0x95);
            position[1] = 0;
        } else if ((result.flags & ResultFinal) == 0 && !qualifying && !single) {
            std::snprintf(position, ResultsTextSize, "?");
        } else {
            std::snprintf(position, ResultsTextSize, "%d", i + 1);
        }
        ResultsCell(edges[0], y, edges[1], y + w, position, ItemTextCentre, grey, 1);
        char *name = ResultsText();
        // The precision stops the copy at 24 characters, the same length the name comparison uses.
        std::snprintf(name, ResultsTextSize, "%.24s", ResultsUserNames() ? result.userName : result.name);
        const int own = viewedName != nullptr && std::strncmp(viewedName, result.name, 24) == 0;
        ResultsCell(edges[1], y, edges[2], y + w, name, ItemTextLeft, own ? highlight : normal, 1);
        char *car = ResultsText();
        // The four bytes of carWord are the car's short text. They carry no terminator of their
        // own, so one is added.
        std::memcpy(car, &result.carWord, 4);
        car[4] = 0;
        ResultsCell(edges[2], y, edges[3], y + w, car, ItemTextLeft, grey, 1);
        char *lap = ResultsText();
        if (result.bestLap != 0) {
            FormatRaceTime(lap, ResultsTextSize, "", 0, static_cast<int>(result.bestLap), 0);
        }
        // Equal best laps are both highlighted. The test for 0 keeps rows without a lap plain when
        // nobody has set one.
        ResultsCell(edges[3], y, edges[4], y + w, lap, ItemTextRight,
                    result.bestLap != 0 && result.bestLap == best ? highlight : normal, 1);
        if (!qualifying) {
            char *total = ResultsText();
            const Colour *colour = normal;
            // The order of the cases matters: a time gap means something only between entries with
            // the same number of laps, so disqualified and lapped entries are dealt with first. A
            // leader on 20 laps and an entry on 18 give 2 laps behind.
            if (out) {
                std::snprintf(total, ResultsTextSize, "%s", Tx(Text_3a_dsqulcap));
            } else if (result.laps < leader.laps) {
                const int behind = leader.laps - result.laps;
                if (behind == 1) {
                    std::snprintf(total, ResultsTextSize, "%s", Tx(Text_3g_plus1lap));
                } else {
                    std::snprintf(total, ResultsTextSize, Tx(Text_3g_plusxlps), behind);
                }
            } else if (i == 0 || (ScreenFlags & 0x2000) != 0 || single) {
                // The full time is shown for the leader, for hot laps, and for the whole field
                // when the 0x2000 screen flag is set.
                FormatRaceTime(total, ResultsTextSize, "", 0, static_cast<int>(result.raceTime), 0);
                colour = i == 0 ? highlight : normal;
            } else {
                // Converted to signed before subtracting, so a time below the leader's gives a
                // negative number and not a huge one.
                const int gap = static_cast<int>(result.raceTime) - static_cast<int>(leader.raceTime);
                FormatRaceTime(total, ResultsTextSize, "+", 0, gap, 0);
            }
            ResultsCell(edges[4], y, edges[5], y + w, total, ItemTextRight, colour, 0);
        }
        if (!single) {
            char *pits = ResultsText();
            std::snprintf(pits, ResultsTextSize, "%d", result.pitStops);
            ResultsCell(edges[5], y, edges[6], y + w, pits, ItemTextCentre, normal, 1);
            // Qualifying also adds these two cells, but its shifted columns put them beyond the
            // screen edge.
            ResultsCell(edges[6], y, edges[7], y + w, PenaltyMarker(result.flags), ItemTextCentre, normal, 1);
        }
    }
    // The last backing is still waiting, since no later cell pushed it out.
    FlushBacking();
}

void DrawPositionList(MenuPage *owner, CarObject *viewedCar, int dashboard, float right)
{
    RaceObject *race = RaceObjectPtr;
    if (race == nullptr || race->orderCount == 0) {
        return;
    }
    const float scale = HudLinks.interfaceScale != nullptr ? HudLinks.interfaceScale() : 1.0f;
    // 1. The top limit (the list grows upwards from it).
    float top = HudBandsOn ? 0.75f : 1.0f;
    // Keeps the list clear of the dashboard. With the bands on, dashboard 1 and scale 1, the limit
    // is 0.75 - 0.32 = 0.43.
    if (dashboard == 2) {
        top -= scale * 0.15f;
    } else if (dashboard == 1) {
        top -= scale * 0.32f;
    }
    if (HudOptionsTab() == 5 && top > 0.85f) {
        top = 0.85f;
    }
    // 2. Scale and columns.
    const int count = race->orderCount < MaxRaceSlots ? race->orderCount : MaxRaceSlots;
    const float k = count > 24 ? 24.0f / static_cast<float>(count) : 1.0f;
    const float h = 0.04f * k;
    // Uses the full column width even when the list is scaled down, so the limit is never inside
    // the list. With an empty running order the function has already returned and the limit stays
    // as it was.
    HudRightLimit = right - 0.225f;
    int viewedSlot = -1;
    for (int s = 0; s < race->slotCount && s < MaxRaceSlots; ++s) {
        if (viewedCar != nullptr && race->slots[s].car == viewedCar) {
            viewedSlot = s;
        }
    }
    const int userNames = ResultsUserNames();
    // 3. From the last place to the first.
    for (int i = count - 1; i >= 0; --i) {
        const int s = race->runningOrder[i];
        // A skipped entry leaves its row blank, because the height is computed from the place and
        // not from the rows drawn so far.
        if (s >= MaxRaceSlots || s >= race->slotCount || race->slots[s].car == nullptr) {
            continue;
        }
        const PlayerSlot &slot = race->slots[s];
        // The last place sits at the limit and better places stack above it. Three cars with a
        // limit of 1.0 and rows of 0.04: third spans 0.96 to 1.0, first 0.88 to 0.92.
        const float y1 = top - static_cast<float>(count - 1 - i) * h;
        const float y0 = y1 - h;
        const int viewed = s == viewedSlot;
        const char *name = slot.info.name;
        if (userNames) {
            // User names are taken from the results, matched by player name. A player without a
            // result or with an empty user name keeps the ordinary name.
            for (int r = 0; r < race->resultCount && r < MaxRaceResults; ++r) {
                if (std::strncmp(race->results[r].name, slot.info.name, 24) == 0 && race->results[r].userName[0]) {
                    name = race->results[r].userName;
                }
            }
        }
        char *text = ResultsText();
        std::snprintf(text, ResultsTextSize, "%.24s", name);
        // The name is the one item of a row with an owner and a callback; its value is the slot
        // number that ViewCarOfSlotItem receives.
        InterfaceItem *button =
            AddItemLatin(owner, right - 0.15f * k, y0, right, y1, s, text, 0, 0, ItemTextRight,
                         viewed ? &MessageColours[ColourWhite] : &MessageColours[ColourGrey], ViewCarOfSlotItem);
        (void)button;
        const char *state = ResultsLinks.connectionStateText != nullptr ? ResultsLinks.connectionStateText(s) : nullptr;
        if (viewed) {
            // 4. The viewed car: its connection state or the marker glyph.
            if (state != nullptr) {
                AddItem(nullptr, right - 0.175f * k, y0, right - 0.15f * k, y1, 0, state, 0, 0, ItemTextRight,
                        &StateTextColour, nullptr);
            } else {
                // The Latin page's single angle quotation mark: the symbol
                // page's 0x8B is the gear indicators' N.
                AddItemLatin(nullptr, right - 0.175f * k, y0, right - 0.15f * k, y1, 0, "\x8B", 0, 0, ItemTextRight,
                             &MessageColours[ColourWhite], nullptr);
            }
            // The viewed car has no time difference to itself.
            continue;
        }
        // 5. Another car: the time difference at the last line both crossed.
        const CarObject *own = viewedCar;
        const CarObject *car = slot.car;
        // The two times compare only when both cars are in the same timing state, on the same lap
        // and heading for the same line. The difference shows while either countdown runs;
        // otherwise the connection state, if there is one, takes its place.
        if (own != nullptr && car->timingState == own->timingState && car->lapsDone == own->lapsDone &&
            car->nextLine == own->nextLine && (car->countdown > 0 || own->countdown > 0)) {
            const int diff = static_cast<int>(car->sinceStart) - static_cast<int>(own->sinceStart);
            char *time = ResultsText();
            // The sign is passed as the prefix and the time as a positive number. Another car at
            // 60250 against 60000 shows +250 in the later colour; a difference of 0 takes "-" and
            // the earlier colour.
            FormatRaceTime(time, ResultsTextSize, diff > 0 ? "+" : "-", 0, diff > 0 ? diff : -diff, 0);
            AddItemLatin(nullptr, right - 0.225f * k, y0, right - 0.15f * k, y1, 0, time, 0, 0, ItemTextRight,
                         diff > 0 ? &DiffLaterColour : &DiffEarlierColour, nullptr);
        } else if (state != nullptr) {
            AddItem(nullptr, right - 0.225f * k, y0, right - 0.15f * k, y1, 0, state, 0, 0, ItemTextRight,
                    &StateTextColour, nullptr);
        }
    }
}

// The head-up display's entry.
void DrawPositionList(float right, int dashboard)
{
    // Supplies the session's owner page and viewed car; without a session there is no list.
    GameSession *session = GameSessionPtr;
    if (session == nullptr) {
        return;
    }
    DrawPositionList(session->owner, session->viewedCar, dashboard, right);
}
