/*
 * Builds two settings pages of the menu: the display page, with its switches, sizes and colours,
 * and the interface page opened from it, which tunes the interface's colours, centre and scale. A
 * Create function makes each page and gives it its Run function, which has the rows added by
 * AddDisplayRows or AddInterfaceRows. Rows are handed pointers to the global settings, with a
 * callback where something must be applied after a change. The position items carry an id that is
 * both a case in InterfaceOnPositionItem and, for the typed ones, an index into
 * InterfacePositionValues.
 */
#include <algorithm>
#include <cstdio>

#include "core/settings.h"
#include "core/translation_table.h"
#include "scene/view_geometry.h"
#include "screens/options_pages.h"
#include "ui/interface_colours.h"
#include "ui/interface_items.h"
#include "ui/row_builders.h"

namespace {

// The cars whose dashboards have a colour of their own, in the order of
// DashColourSettings; the first two dashboards are dark and stop at 128.
const char *const DisplayDashCars[DashColourCount] = {"FNV", "BPR", "FCR", "MRG"};
const int DisplayDashLimits[DashColourCount] = {128, 128, 255, 255};

// The toggle rows take a pointer to int and a mask, so the one flag word is handed over as an int
// and each row works on its own bit of it.
int *DisplayScreenFlags()
{
    return reinterpret_cast<int *>(&ScreenFlags);
}

void AddDisplayRows(DisplayOptionsPage *page, float y)
{
    const float row = CurrentRowLayout->rowHeight;
    // The text arrays are static so that they outlive this call, since the rows get pointers to
    // them. They are filled again on each call, which keeps them in step with the translation in
    // use.
    static const char *offLeftRight[3];
    offLeftRight[0] = Tx(Text_3a_smalloff);
    offLeftRight[1] = Tx(Text_3a_smalleft);
    offLeftRight[2] = Tx(Text_3a_smalrght);
    static const char *noYes[2];
    noYes[0] = Tx(Text_3a_smlnobrk);
    noYes[1] = Tx(Text_3a_smlysbrk);
    static const char *times[2];
    times[0] = Tx(Text_3a_relaybrk);
    times[1] = Tx(Text_3a_absolbrk);
    static const char *checkpoints[2];
    checkpoints[0] = Tx(Text_3a_oht_none);
    checkpoints[1] = Tx(Text_3a_oht_splt);

    AddChoiceRow(page, Tx(Text_3a_fps_disp), y, &ShowFps, 3, offLeftRight, nullptr, 0, nullptr);
    y += row;
    AddChoiceRow(page, Tx(Text_3b_virtuals), y, &StartLights, 3, offLeftRight, nullptr, 0, nullptr);
    y += row;
    AddChoiceRow(page, Tx(Text_3a_smallmap), y, &ShowMap, 3, offLeftRight, nullptr, 0, nullptr);
    y += row;
    // One row per entry, in this order, on the same flag word. Each mask is a single bit; 0x2000
    // and 0x8000 are taken by the two toggle rows further down, so a new entry needs a different
    // one.
    struct DisplayToggle {
        TextId label;
        int mask;
        const char *const *texts;
    } const toggles[] = {
        {Text_3g_staticsm, 0x40000, noYes}, {Text_3a_showpeds, 0x80, noYes},   {Text_3g_steerind, 0x20000, noYes},
        {Text_3a_pos_list, 0x1000, noYes},  {Text_3a_dropshad, 0x4000, noYes},
    };
    for (const DisplayToggle &toggle : toggles) {
        AddToggleRow(page, Tx(toggle.label), y, DisplayScreenFlags(), toggle.mask, toggle.texts, nullptr);
        y += row;
    }
    AddSliderRow(page, Tx(Text_3a_msgtsize), y, &MessageSize, 0.03f, 0.05f, nullptr);
    y += row;
    AddToggleRow(page, Tx(Text_3a_timedisp), y, DisplayScreenFlags(), 0x2000, times, nullptr);
    y += row;
    AddToggleRow(page, Tx(Text_3a_chptexto), y, DisplayScreenFlags(), 0x8000, checkpoints, nullptr);
    // Two row heights instead of one leave an empty row before the colours.
    y += 2.0f * row;

    AddColourRow(page, Tx(Text_3a_cttxtcol), y, &SplitTextColour, 0, 255, nullptr);
    // A colour row is given two row heights, so a step of three leaves one empty before the
    // dashboards.
    y += 3.0f * row;
    for (int i = 0; i < DashColourCount; ++i) {
        // Label, colour and limit share the index i, so DisplayDashCars, DashColourSettings and
        // DisplayDashLimits must keep the same order. The label text lives in the page, formatted
        // once by CreateDisplayOptionsPage.
        AddColourRow(page, page->dashLabels[i], y, &DashColourSettings[i], 0, DisplayDashLimits[i], nullptr);
        y += 2.0f * row;
    }
    y += row;
    AddColourRow(page, Tx(Text_3h_roadgled), y, &RoadGearLedColour, 0, 255, nullptr);
    y += 2.0f * row;
    AddColourRow(page, Tx(Text_3a_clndlcol), y, &ClockNeedleColour, 0, 255, nullptr);
    y += 2.0f * row;
    AddColourRow(page, Tx(Text_3a_cltxtcol), y, &ClockTextColour, 0, 255, nullptr);

    float x0 = 0.0f;
    float y0 = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;
    // The button's place depends on the interface's centre and scale, so it is worked out again on
    // each build.
    InterfaceButtonRect(&x0, &y0, &x1, &y1);
    // The 1 is the value that DisplayOnInterface tests for before it opens the interface page.
    AddItem(page, x0, y0, x1, y1, 1, Tx(Text_3g_interfac), 0, 0, ItemPlainButton, &InterfaceColours.bigText,
            DisplayOnInterface);
}

MenuPage *RunDisplayOptionsPage(MenuPage *base)
{
    return RunOptionPage<DisplayOptionsPage>(base, Tx(Text_3a_tit_disp), AddDisplayRows);
}

// --- The interface page ---

// The four typed position values, in the ids of the position items.
void InterfacePositionChanged()
{
    ApplyViewGeometry();
}

// Index 2 is an empty entry that keeps the place of the first "reset" item, so that the scale
// values land on their ids 3 and 4. The second "reset" has id 5, past the end of the table, and
// must not be used as an index.
const OptionTypedValue InterfacePositionValues[5] = {
    {"centre X", &ScreenCx, -0.5f, 0.5f, InterfacePositionChanged},
    {"centre Y", &ScreenCy, -0.5f, 0.5f, InterfacePositionChanged},
    {"", nullptr, 0.0f, 0.0f, nullptr},
    {"X scale", &ScreenXMul, 0.5f, 1.0f, InterfacePositionChanged},
    {"Y scale", &ScreenYMul, 0.5f, 1.0f, InterfacePositionChanged},
};

// Callback of the opacity sliders and of the small map and car colours; the other colour rows are
// added without one.
void InterfaceColoursChanged(MenuPage *, intptr_t, intptr_t)
{
    ApplyInterfaceColours();
}

// Empty, because the two sample buttons are there to show the colours being edited and have
// nothing to carry out.
void InterfaceSampleButton(MenuPage *, intptr_t, intptr_t) {}

void InterfaceBack(MenuPage *page, intptr_t, intptr_t)
{
    ClosePage(page);
}

void AddInterfaceRows(InterfaceOptionsPage *page, float y)
{
    InterfaceColourSet &set = InterfaceColours;
    const float row = CurrentRowLayout->rowHeight;
    // Either opacity or colour is set and the other is null; that decides between a slider and a
    // colour row. An entry with both null would hand a null colour to AddColourRow.
    struct InterfaceRow {
        const char *label;
        float *opacity;
        Colour *colour;
        ItemCallback changed;
    };
    const InterfaceRow first[] = {
        {"Big opacity %.2f", &set.bigOpacity, nullptr, InterfaceColoursChanged},
        {"Big colour", nullptr, &set.bigCol, nullptr},
        {"Big text", nullptr, &set.bigText, nullptr},
        {"Button opacity %.2f", &set.buttonOpacity, nullptr, InterfaceColoursChanged},
        {"Button colour", nullptr, &set.buttonCol, nullptr},
        {"Text unselected", nullptr, &set.textUnselected, nullptr},
        {"Text selected", nullptr, &set.textSelected, nullptr},
        {"Text unavailable", nullptr, &set.textUnavailable, nullptr},
        {"Text string", nullptr, &set.textString, nullptr},
        {"Title colour", nullptr, &set.titleGrey, nullptr},
        {"Button green", nullptr, &set.buttonGreen, nullptr},
        {"Button red", nullptr, &set.buttonRed, nullptr},
        {"Button alternate", nullptr, &set.buttonAlt, nullptr},
    };
    const InterfaceRow second[] = {
        {"Small map light", nullptr, &set.smallMapLight, InterfaceColoursChanged},
        {"Small map dark", nullptr, &set.smallMapDark, InterfaceColoursChanged},
        {"Car 1 lap ahead", nullptr, &set.carLapAhead, InterfaceColoursChanged},
        {"Car ahead", nullptr, &set.carAhead, InterfaceColoursChanged},
        {"AI ahead", nullptr, &set.aiAhead, InterfaceColoursChanged},
        {"Own car", nullptr, &set.ownCar, InterfaceColoursChanged},
        {"AI behind", nullptr, &set.aiBehind, InterfaceColoursChanged},
        {"Car behind", nullptr, &set.carBehind, InterfaceColoursChanged},
        {"Car 1 lap behind", nullptr, &set.carLapBehind, InterfaceColoursChanged},
    };
    // Returns the height just below the last row. A slider takes one row height and a colour two,
    // so the first column, with 2 sliders and 11 colours, is 24 row heights tall and the second,
    // with 9 colours, is 18.
    auto addColumn = [page, row](const InterfaceRow *rows, int count, float top) {
        for (int i = 0; i < count; ++i) {
            const InterfaceRow &r = rows[i];
            if (r.opacity != nullptr) {
                AddSliderRow(page, r.label, top, r.opacity, 0.0f, 1.0f, r.changed);
                top += row;
            } else {
                AddColourRow(page, r.label, top, r.colour, 0, 255, r.changed);
                top += 2.0f * row;
            }
        }
        return top;
    };
    addColumn(first, static_cast<int>(sizeof(first) / sizeof(first[0])), y);
    // The second column and the position rows use this layout. The row height was read before the
    // switch, so both columns step by the same amount, and both start at y.
    CurrentRowLayout = &RowLayouts[13];
    float bottom = addColumn(second, static_cast<int>(sizeof(second) / sizeof(second[0])), y);

    // The interface's position and scale: x, y and "reset" in thirds of the
    // value column.
    const RowLayout &layout = *CurrentRowLayout;
    const float third = (layout.valueX1 - layout.valueX0) / 3.0f;
    const char *const labels[2] = {"Interface centre", "Interface scale"};
    // Ids are 3 * r plus 0 for x, 1 for y and 2 for "reset": the centre row has 0 to 2 and the
    // scale row 3 to 5.
    for (int r = 0; r < 2; ++r) {
        AddItemLatin(nullptr, layout.labelX0, bottom, layout.labelX1, bottom + row, 0, labels[r], 0, 1, ItemTextLeft,
                     &InterfaceColours.textUnselected, nullptr);
        const int id = 3 * r;
        AddItemLatin(page, layout.valueX0, bottom, layout.valueX0 + third, bottom + row,
                     *InterfacePositionValues[id].value, "x %.2f", id, 0, ItemFloatValue, &InterfaceColours.bigText,
                     InterfaceOnPositionItem);
        AddItemLatin(page, layout.valueX0 + third, bottom, layout.valueX0 + 2.0f * third, bottom + row,
                     *InterfacePositionValues[id + 1].value, "y %.2f", id + 1, 0, ItemFloatValue,
                     &InterfaceColours.bigText, InterfaceOnPositionItem);
        // The id goes in the value argument here; the two float items need that argument for their
        // number and carry the id after the text.
        AddItemLatin(page, layout.valueX0 + 2.0f * third, bottom, layout.valueX1, bottom + row, id + 2, "reset", 0, 0,
                     ItemButton, &InterfaceColours.bigText, InterfaceOnPositionItem);
        bottom += row;
    }

    AddItemLatin(page, 0.6f, 0.75f, 0.95f, 0.8f, 0, "Test button", 0, 0, ItemButton,
                 &InterfaceColours.textUnselected, InterfaceSampleButton);
    // The same rectangle that InterfaceButtonRect gives when it does not have to shift the button.
    AddItemLatin(page, 0.6f, 0.85f, 0.95f, 0.95f, 0, "Big button", 0, 0, ItemPlainButton, &InterfaceColours.bigText,
                 InterfaceSampleButton);
    AddBackButton(page, 0, InterfaceBack);
}

MenuPage *RunInterfaceOptionsPage(MenuPage *base)
{
    InterfaceOptionsPage *page = static_cast<InterfaceOptionsPage *>(base);
    const int pass = BeginOptionPage(page, Tx(Text_3g_interfac), 12);
    // A closed page is deleted here, and the null result tells the caller that it is gone.
    if (pass == OptionPageClosed) {
        delete page;
        return nullptr;
    }
    if (pass == OptionPageRows) {
        AddInterfaceRows(page, OptionRowsTop);
    }
    return page;
}

}  // namespace

// Moves the button left or up when the interface's centre and scale would push it too near the
// right or bottom edge. A point x lands at x * ScreenXMul + ScreenCx, and the shift brings the
// right edge back to 0.05 interface units from 1. With scale 1 and centre 0.1, dx is (0.95 + 0.1 -
// 1) + 0.05 = 0.1, so the button spans 0.5 to 0.85 and its edge lands on 0.95. A negative result
// becomes 0, which leaves the button in its usual place.
void InterfaceButtonRect(float *x0, float *y0, float *x1, float *y1)
{
    const float dx = std::max(0.0f, (ScreenXMul * 0.95f + ScreenCx - 1.0f) / ScreenXMul + 0.05f);
    const float dy = std::max(0.0f, (ScreenYMul * 0.95f + ScreenCy - 1.0f) / ScreenYMul + 0.05f);
    *x0 = 0.6f - dx;
    *x1 = 0.95f - dx;
    *y0 = 0.85f - dy;
    *y1 = 0.95f - dy;
}

void DisplayOnInterface(MenuPage *page, intptr_t, intptr_t value)
{
    if (value == 1) {
        OpenChildPage(page, CreateInterfaceOptionsPage(page));
    }
}

MenuPage *CreateDisplayOptionsPage(MenuPage *options)
{
    DisplayOptionsPage *page = CreateOptionPage<DisplayOptionsPage>(options, RunDisplayOptionsPage);
    for (int i = 0; i < DashColourCount; ++i) {
        // The translated text is itself the format, so each translation must hold exactly one
        // string place, for the car's name. A label that is too long is cut to the field.
        std::snprintf(page->dashLabels[i], sizeof(page->dashLabels[i]), Tx(Text_3h_x_dash_c), DisplayDashCars[i]);
    }
    return page;
}

// The two resets write the neutral values, 0 for the centre and 1 for the scale, and apply the
// geometry themselves, as no typed value with its callback is involved. The other four ids open an
// entry for the table's value.
void InterfaceOnPositionItem(MenuPage *page, intptr_t, intptr_t id)
{
    switch (id) {
    case 2:
        ScreenCx = 0.0f;
        ScreenCy = 0.0f;
        ApplyViewGeometry();
        break;
    case 5:
        ScreenXMul = 1.0f;
        ScreenYMul = 1.0f;
        ApplyViewGeometry();
        break;
    case 0:
    case 1:
    case 3:
    case 4:
        OpenTypedValueEntry(page, InterfacePositionValues, static_cast<int>(id));
        break;
    default:
        break;
    }
}

// Ids 0, 1, 3 and 4 have a value to store. Id 2 has a table entry with a null value pointer and
// ids above 4 lie outside the table, so they get 0 before the table is read.
int InterfaceOnValueEntered(MenuPage *page, const char *text, int id)
{
    if (id < 0 || id > 4 || id == 2) {
        return 0;
    }
    return StoreTypedValue(page, InterfacePositionValues[id], text);
}

MenuPage *CreateInterfaceOptionsPage(MenuPage *display)
{
    return CreateOptionPage<InterfaceOptionsPage>(display, RunInterfaceOptionsPage);
}
