/*
 * Lists the adapter's full-screen modes, filters them by colour depth, and lets the user switch to
 * one or bind one to F9 to F12. CreateScreenOptionsPage takes the adapter and its mode count;
 * CountModeGroups then derives the group count and grouping flag that the list is laid out by, and
 * runs again when the filter changes. The row callbacks write shared settings: ShowModes, the
 * preset arrays and the mode requests. A mode button switches nothing itself, it leaves a request.
 * Its value is the mode index plus one, which keeps 0 for the window.
 */
#include <cstdio>

#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/translation_table.h"
#include "render/render_device.h"
#include "render/screen_modes.h"
#include "screens/options_pages.h"
#include "ui/dialogs.h"
#include "ui/interface_colours.h"
#include "ui/interface_items.h"
#include "ui/row_builders.h"
#include "world/world.h"

namespace {

// The list's place is fixed, so the headings are measured upwards from it and not from the running
// y: with a row height of 0.04 they start at -0.5 - 0.06 = -0.56.
constexpr float ScreenListTop = -0.5f;

// The cast is unchecked: page must be one made by CreateScreenOptionsPage.
ScreenOptionsPage *AsScreen(MenuPage *page)
{
    return static_cast<ScreenOptionsPage *>(page);
}

// Gives 0 for a format DescribePixelFormat does not know.
int ScreenModeBits(const DisplayModeEntry &mode)
{
    int bits = 0;
    DescribePixelFormat(mode.format, &bits);
    return bits;
}

// Refresh rate and exact format stay out of the comparison, so A888 and X888 at one size fall into
// the same group, both having 32 bits.
bool ScreenSameGroup(const DisplayModeEntry &a, const DisplayModeEntry &b)
{
    return a.width == b.width && a.height == b.height && ScreenModeBits(a) == ScreenModeBits(b);
}

// The selected full-screen mode, or -1 outside the list.
int ScreenSelectedIndex(const ScreenOptionsPage *page)
{
    return FullScreenModeIndex >= 0 && FullScreenModeIndex < page->modeCount ? FullScreenModeIndex : -1;
}

// StartWindowed plays no part here, so the full-screen mode stays highlighted while it is set.
const Colour *ScreenModeColour(const ScreenOptionsPage *page, int index)
{
    return index == ScreenSelectedIndex(page) ? &InterfaceColours.textSelected : &InterfaceColours.textUnselected;
}

// The key number given to the message box comes back as the first argument; the mode itself is
// looked up afresh at this point.
void ScreenAssignAnswer(MenuPage *page, uint32_t key, uint32_t)
{
    ScreenAssignKeyMode(page, static_cast<int>(key));
}

void AddScreenModeList(ScreenOptionsPage *page, const RowLayout &layout)
{
    const float row = layout.rowHeight;
    const bool scrolled = page->groupCount > ScreenModeLines;
    const float modeRight = page->grouping || !scrolled ? -0.35f : -0.375f;
    const float refreshRight = layout.valueX1 - (scrolled ? 0.025f : 0.0f);
    int shown = 0;
    int group = 0;
    int index = 0;
    while (index < page->modeCount && shown < ScreenModeLines) {
        const DisplayModeEntry &mode = page->adapter->modes[index];
        if (!ScreenModeOffered(mode)) {
            ++index;
            continue;
        }
        int end = index + 1;
        // A group is a run of neighbouring entries, so modes that differ only in refresh rate must
        // stand next to each other to share a line.
        if (page->grouping) {
            while (end < page->modeCount && ScreenSameGroup(page->adapter->modes[end], mode)) {
                ++end;
            }
        }
        if (group >= page->scroll) {
            const float y = ScreenListTop + row * static_cast<float>(shown);
            FormatDisplayModeLine(page, page->lines[shown], index, 0);
            AddItemLatin(page, -0.65f, y, modeRight, y + row, index + 1, page->lines[shown], 0, 1, ItemButton,
                         ScreenModeColour(page, index), ScreenOnModeButton);
            const int further = end - index - 1;
            // The wide button picks the group's first mode, the narrow ones the rest. A run from
            // index 4 with end 8 leaves further = 3: modes 5, 6 and 7 split the width in thirds
            // and send 6, 7 and 8. The last one ends exactly at refreshRight, free of rounding.
            // With further 0 the loop, and so the division, is never entered.
            for (int k = 0; k < further; ++k) {
                const int other = index + 1 + k;
                const float width = (refreshRight + 0.35f) / static_cast<float>(further);
                const float x0 = -0.35f + width * static_cast<float>(k);
                const float x1 = k == further - 1 ? refreshRight : -0.35f + width * static_cast<float>(k + 1);
                AddItemLatin(page, x0, y, x1, y + row, static_cast<int>(page->adapter->modes[other].refreshRate), "%d",
                             other + 1, 0, ItemIntegerValue, ScreenModeColour(page, other), ScreenOnModeButton);
            }
            ++shown;
        }
        ++group;
        index = end;
    }
    if (scrolled) {
        AddScrollBar(page, -0.65f, layout.valueX1 - 0.025f, ScreenListTop, layout.valueX1,
                     ScreenListTop + row * ScreenModeLines, &page->scroll, ScreenModeLines, page->groupCount);
    }
}

void AddScreenRows(ScreenOptionsPage *page, float y)
{
    const RowLayout &layout = *CurrentRowLayout;
    const float row = layout.rowHeight;
    static const char *noYes[2];
    noYes[0] = Tx(Text_3a_smlnobrk);
    noYes[1] = Tx(Text_3a_smlysbrk);
    // The toggle rows work on an int, so the flag word is viewed as one; both rows change bits of
    // this same word.
    int *flags = reinterpret_cast<int *>(&ScreenFlags);
    AddToggleRow(page, Tx(Text_3a_widescrn), y, flags, 4, noYes, nullptr);
    y += row;
    const int windowed = StartWindowed != 0;
    // Cursor clipping has one bit for the window (256) and one for full screen (512); the row
    // shows the bit that matches StartWindowed.
    AddToggleRow(page, Tx(windowed ? Text_3a_clipwndo : Text_3a_clipflsc), y, flags, windowed ? 256 : 512, noYes,
                 [](MenuPage *, intptr_t, intptr_t) { UpdateCursorClip(); });

    // The filters and the list.
    const float header = ScreenListTop - 1.5f * row;
    const char *const filters[3] = {page->bits16, page->bits32, Tx(Text_3a_smallall)};
    // The button value is what ShowModes becomes: 1 for 16 bits, 2 for 32 bits, 3 for all.
    for (int f = 0; f < 3; ++f) {
        const float x0 = -0.65f + 0.1f * static_cast<float>(f);
        AddItem(page, x0, header, x0 + 0.1f, header + row, f + 1, filters[f], 0, 0, ItemButton,
                ShowModes == f + 1 ? &InterfaceColours.textSelected : &InterfaceColours.textUnselected,
                ScreenOnModeFilter);
    }
    if (page->grouping) {
        AddItem(nullptr, -0.35f, header, layout.valueX1, header + row, 0, Tx(Text_3h_refre_hz), 0, 0, ItemButton,
                &InterfaceColours.textUnselected, nullptr);
    }
    if (page->adapter != nullptr) {
        AddScreenModeList(page, layout);
    }

    // The key assignments, in the help column.
    const float x0 = layout.helpX0;
    AddItem(nullptr, x0, header, 0.95f, header + row, 0, Tx(Text_3a_keyshpls), 0, 1, ItemTextLeft,
            &InterfaceColours.titleGrey, nullptr);
    float keyY = header + 1.5f * row;
    // The value -1 sets this button apart from the key numbers 0 to 3 below; it brings up an
    // explanation and assigns nothing.
    AddItem(page, x0, keyY, x0 + 0.1f, keyY + row, -1, Tx(Text_3a_keytxtf4), 0, 0, ItemButton,
            &InterfaceColours.textUnselected, ScreenOnAssignKey);
    AddItem(nullptr, x0 + 0.1f, keyY, 0.95f, keyY + row, 0, Tx(Text_3a_windoful), 0, 1, ItemTextLeft,
            StatusColourSet(), nullptr);
    keyY += 1.5f * row;
    static const TextId keyNames[4] = {Text_3a_resky_f9, Text_3a_reskyf10, Text_3a_reskyf11, Text_3a_reskyf12};
    for (int key = 0; key < 4; ++key) {
        // With no modes the selected index is -1, so without the count test a preset index of -1
        // would light up as a match.
        const bool selected = page->modeCount > 0 && ModePresetIndex[key] == ScreenSelectedIndex(page);
        AddItem(page, x0, keyY, x0 + 0.1f, keyY + row, key, Tx(keyNames[key]), 0, 0, ItemButton,
                selected ? &InterfaceColours.textSelected : &InterfaceColours.textUnselected, ScreenOnAssignKey);
        // FormatDisplayModeLine writes nothing for an index outside the list, so the line is
        // emptied first; otherwise text from an earlier run would stay.
        page->keyLines[key][0] = 0;
        FormatDisplayModeLine(page, page->keyLines[key], ModePresetIndex[key], 1);
        AddItemLatin(nullptr, x0 + 0.1f, keyY, 0.95f, keyY + row, 0, page->keyLines[key], 0, 1, ItemTextLeft,
                     StatusColourSet(), nullptr);
        keyY += row;
    }
    if (page->okButton) {
        AddOkButton(page, 0, [](MenuPage *p, intptr_t, intptr_t) { ClosePage(p); });
    }
}

MenuPage *RunScreenOptionsPage(MenuPage *base)
{
    return RunOptionPage<ScreenOptionsPage>(base, Tx(Text_3a_tit_scrn), AddScreenRows);
}

}  // namespace

// An unknown format gets a translated name and 0 bits. Callers that need just the name may pass
// null for bits.
const char *DescribePixelFormat(uint32_t format, int *bits)
{
    const char *name = nullptr;
    int b = 0;
    switch (format) {
    case 21:
        name = "A888";
        b = 32;
        break;
    case 22:
        name = "X888";
        b = 32;
        break;
    case 23:
        name = "565";
        b = 16;
        break;
    case 24:
        name = "X555";
        b = 16;
        break;
    default:
        name = Tx(Text_3a_unkntype);
        break;
    }
    if (bits != nullptr) {
        *bits = b;
    }
    return name;
}

// A filter hides the other depth instead of demanding its own: with ShowModes at 1 a 32-bit mode
// drops out, while one of unknown depth (0 bits) stays.
int ScreenModeOffered(const DisplayModeEntry &mode)
{
    if (mode.skip) {
        return 0;
    }
    const int bits = ScreenModeBits(mode);
    return !(ShowModes == 1 && bits == 32) && !(ShowModes == 2 && bits == 16);
}

// Returns 0 and leaves out untouched without an adapter or for an index outside the list.
// Otherwise it writes the line, even for a mode the filter hides, and returns whether the mode is
// offered. The buffer must hold ScreenModeLineSize bytes.
int FormatDisplayModeLine(const ScreenOptionsPage *page, char *out, int index, int withRefresh)
{
    if (page->adapter == nullptr || index < 0 || index >= page->modeCount) {
        return 0;
    }
    const DisplayModeEntry &mode = page->adapter->modes[index];
    int bits = 0;
    const char *name = DescribePixelFormat(mode.format, &bits);
    const int width = static_cast<int>(mode.width);
    const int height = static_cast<int>(mode.height);
    // Ctrl takes precedence over withRefresh: the format name then stands where the refresh rate
    // would.
    if (CtrlHeld) {
        std::snprintf(out, ScreenModeLineSize, "%d x %d (%d %s - %s)", width, height, bits, Tx(Text_3h_mode_bit),
                      name);
    } else if (withRefresh && page->grouping && mode.refreshRate != 0) {
        std::snprintf(out, ScreenModeLineSize, "%d x %d (%d %s %d %s)", width, height, bits, Tx(Text_3h_mode_bit),
                      static_cast<int>(mode.refreshRate), Tx(Text_3h_refre_hz));
    } else {
        std::snprintf(out, ScreenModeLineSize, "%d x %d (%d %s)", width, height, bits, Tx(Text_3h_mode_bit));
    }
    return ScreenModeOffered(mode);
}

// Offered modes 800x600 at 60 Hz, 800x600 at 75 Hz and 1024x768 at 60 Hz give groupCount 2 and
// grouping 1. The scroll position returns to the top because another filter can leave fewer groups
// than the old position.
void CountModeGroups(ScreenOptionsPage *page)
{
    page->scroll = 0;
    page->groupCount = 0;
    page->grouping = 0;
    const DisplayModeEntry *last = nullptr;
    for (int i = 0; i < page->modeCount; ++i) {
        const DisplayModeEntry &mode = page->adapter->modes[i];
        if (!ScreenModeOffered(mode)) {
            continue;
        }
        if (last == nullptr || !ScreenSameGroup(*last, mode)) {
            ++page->groupCount;
        } else {
            page->grouping = 1;
        }
        last = &mode;
    }
}

void ScreenOnModeFilter(MenuPage *page, intptr_t, intptr_t value)
{
    ShowModes = static_cast<int>(value);
    CountModeGroups(AsScreen(page));
}

// In a window the current value counts as 0, so the button of the last full-screen mode still
// works there. Value 6 requests mode 5. Clicks are dropped while the world loads.
void ScreenOnModeButton(MenuPage *, intptr_t, intptr_t value)
{
    const intptr_t current = StartWindowed ? 0 : FullScreenModeIndex + 1;
    if (value == current || WorldIsLoading(CurrentWorld)) {
        return;
    }
    if (value > 0) {
        FullScreenModeRequest = static_cast<int>(value - 1);
    } else {
        WindowModeRequest = 1;
    }
}

void ScreenOnAssignKey(MenuPage *base, intptr_t, intptr_t value)
{
    ScreenOptionsPage *page = AsScreen(base);
    if (value == -1) {
        ShowTextBoxF(page, "%s", Tx(Text_3a_shf4togg));
        return;
    }
    if (value < 0 || value > 3) {
        return;
    }
    const int key = static_cast<int>(value);
    // Presets are compared by list index; if the key already holds this mode there is nothing to
    // ask. Key 0 is named 9 in the text, for F9.
    if (ModePresetIndex[key] == FullScreenModeIndex) {
        ShowTextBoxF(page, Tx(Text_3a_shxalrdy), 9 + key);
        return;
    }
    char line[ScreenModeLineSize] = {};
    FormatDisplayModeLine(page, line, FullScreenModeIndex, 1);
    char question[160];
    std::snprintf(question, sizeof(question), Tx(Text_3a_assxmodx), 9 + key, line);
    OpenMessageBox(page, ScreenAssignAnswer, question, nullptr, static_cast<uint32_t>(key), 0, MessageBoxYesNo);
}

// Checks key and selection again, since the box is answered later than it was asked. Besides the
// index, the preset keeps the mode's size, depth and refresh rate.
void ScreenAssignKeyMode(MenuPage *base, int key)
{
    ScreenOptionsPage *page = AsScreen(base);
    const int index = ScreenSelectedIndex(page);
    if (key < 0 || key > 3 || index < 0) {
        return;
    }
    const DisplayModeEntry &mode = page->adapter->modes[index];
    ModePresetIndex[key] = index;
    ModePresets[key].sixteenBit = mode.is16Bit;
    ModePresets[key].refresh = mode.refreshRate;
    ModePresets[key].width = static_cast<int32_t>(mode.width);
    ModePresets[key].height = static_cast<int32_t>(mode.height);
}

MenuPage *CreateScreenOptionsPage(MenuPage *options, uint32_t okButton)
{
    ScreenOptionsPage *page = CreateOptionPage<ScreenOptionsPage>(options, RunScreenOptionsPage);
    page->okButton = okButton;
    page->adapter = GetCurrentDisplayMode();
    // Without an adapter the count is 0, which keeps the loops over the modes from touching the
    // null pointer.
    page->modeCount = page->adapter != nullptr ? static_cast<int>(page->adapter->modeCount) : 0;
    if (page->modeCount > MaxDisplayModes) {
        page->modeCount = MaxDisplayModes;
    }
    std::snprintf(page->bits16, sizeof(page->bits16), "%d %s", 16, Tx(Text_3h_mode_bit));
    std::snprintf(page->bits32, sizeof(page->bits32), "%d %s", 32, Tx(Text_3h_mode_bit));
    // Must come after the adapter and the capped count are set, as it reads both.
    CountModeGroups(page);
    return page;
}
