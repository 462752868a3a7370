/*
 * Lays out the view-geometry rows of a menu page and turns their input into changes of the current
 * view geometry. ViewOptionsScreen adds sliders bound directly to geometry fields, and buttons
 * that set a flag or open a number entry, whose answer comes back through one of the public answer
 * functions. Changes to the geometry end in ApplyViewGeometry, and the rows then read the derived
 * screen count, field of view and segments. Row texts live in static buffers because the items
 * point at them. Without a current geometry no rows are added and answers are dropped.
 */
#include "scene/view_options_rows.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/colour.h"
#include "core/settings.h"
#include "core/translation_table.h"
#include "scene/custom_views.h"
#include "scene/view_geometry.h"
#include "ui/interface_colours.h"
#include "ui/interface_items.h"
#include "ui/menu_page.h"
#include "ui/message_lines.h"
#include "ui/row_builders.h"

namespace {

// Texts the items of this frame point at.
char ViewRowTexts[8][96];

// Returns 0 for a null or empty answer and leaves *out untouched, so the caller keeps its old
// value. Other text goes through strtol and is clamped: with 0 to 5, "9" gives 5, and with 1024 to
// 4096, "abc" parses as 0 and gives 1024.
int ViewAnswerNumber(const char *answer, int low, int high, int *out)
{
    if (answer == nullptr || answer[0] == 0) {
        return 0;
    }
    // The clamp works on the long, before the narrowing cast, so a number too large for int ends
    // at high instead of wrapping.
    const long value = std::strtol(answer, nullptr, 10);
    *out = value < low ? low : (value > high ? high : static_cast<int>(value));
    return 1;
}

void ViewGeometryChanged(MenuPage *, intptr_t, intptr_t)
{
    // The slider rows hold the address of the field itself, so no value is taken from the
    // arguments; what derives from the field is worked out again.
    ApplyViewGeometry();
}

// The field of view in use: the custom view set's as well, so the set is
// marked changed.
void ViewFovChanged(MenuPage *, intptr_t, intptr_t)
{
    ApplyViewGeometry();
    CarViews.changed = 1;
}

void ViewAskLeft(MenuPage *owner, intptr_t, intptr_t)
{
    OpenTextInput(owner, Tx(Text_3h_entnumls), 2, ViewLeftScreensAnswer);
}

void ViewAskRight(MenuPage *owner, intptr_t, intptr_t)
{
    OpenTextInput(owner, Tx(Text_3h_entnumrs), 2, ViewRightScreensAnswer);
}

void ViewAskMain(MenuPage *owner, intptr_t, intptr_t)
{
    OpenTextInput(owner, Tx(Text_3h_entmainp), 5, ViewMainWidthAnswer);
}

void ViewAskSide(MenuPage *owner, intptr_t, intptr_t)
{
    OpenTextInput(owner, Tx(Text_3h_entsidep), 5, ViewSideWidthAnswer);
}

void ViewOneCentre(MenuPage *, intptr_t, intptr_t)
{
    PrintMessage(Tx(Text_3h_onecentr), &MessageColours[ColourLightGrey]);
}

void ViewSetEqual(MenuPage *, intptr_t value, intptr_t)
{
    if (CurrentViewGeometry != nullptr) {
        CurrentViewGeometry->equalWidths = static_cast<uint8_t>(value != 0);
        ApplyViewGeometry();
    }
}

void ViewSetFullWidth(MenuPage *, intptr_t value, intptr_t)
{
    if (CurrentViewGeometry != nullptr) {
        CurrentViewGeometry->fullWidthExternal = static_cast<uint8_t>(value != 0);
        ApplyViewGeometry();
    }
}

// These button callbacks take (owner, click, param): the value is the param.
void ViewSetEqualButton(MenuPage *owner, intptr_t, intptr_t param)
{
    // Moves the value from the third argument, where buttons deliver it, to the second, where the
    // setter reads it.
    ViewSetEqual(owner, param, 0);
}

void ViewSetFullWidthButton(MenuPage *owner, intptr_t, intptr_t param)
{
    ViewSetFullWidth(owner, param, 0);
}

void ViewRowLabel(float y, const char *text)
{
    const RowLayout &l = *CurrentRowLayout;
    AddItem(nullptr, l.labelX0, y, l.labelX1, y + l.rowHeight, 0, text, 0, 0, ItemTextLeft,
            &InterfaceColours.textUnselected, nullptr);
}

void ViewRowLine(float y, const char *text)
{
    const RowLayout &l = *CurrentRowLayout;
    AddItem(nullptr, l.labelX0, y, l.valueX1, y + l.rowHeight, 0, text, 0, 0, ItemTextLeft,
            &InterfaceColours.textUnselected, nullptr);
}

// A button over the part `index` of `parts` of the value column.
void ViewRowButton(MenuPage *page, float y, int index, int parts, const char *text, int param,
                   ItemCallback callback, int selected, int latin)
{
    const RowLayout &l = *CurrentRowLayout;
    // The parts are equally wide: with a value column 300 wide and 4 parts, part 1 starts 75 to
    // the right of valueX0 and is 75 wide.
    const float w = (l.valueX1 - l.valueX0) / static_cast<float>(parts);
    const float x0 = l.valueX0 + w * static_cast<float>(index);
    const Colour *colour = selected ? &InterfaceColours.textSelected : &InterfaceColours.textUnselected;
    if (latin) {
        // Without a callback the item gets no page either, in both branches. The number texts take
        // this branch: they are built here, some with raw bytes such as 0x8B, and do not come from
        // the translation table.
        AddItemLatin(callback != nullptr ? page : nullptr, x0, y, x0 + w, y + l.rowHeight, param, text, 0, 0,
                     ItemButton, colour, callback);
    } else {
        AddItem(callback != nullptr ? page : nullptr, x0, y, x0 + w, y + l.rowHeight, param, text, 0, 0, ItemButton,
                colour, callback);
    }
}

}  // namespace

void ViewLeftScreensAnswer(MenuPage *, const char *answer)
{
    int n;
    // n is read only after ViewAnswerNumber has returned 1, the one case in which it was set.
    if (CurrentViewGeometry != nullptr && ViewAnswerNumber(answer, 0, 5, &n)) {
        CurrentViewGeometry->leftScreens = n;
        ApplyViewGeometry();
    }
}

void ViewRightScreensAnswer(MenuPage *, const char *answer)
{
    int n;
    if (CurrentViewGeometry != nullptr && ViewAnswerNumber(answer, 0, 5, &n)) {
        CurrentViewGeometry->rightScreens = n;
        ApplyViewGeometry();
    }
}

void ViewMainWidthAnswer(MenuPage *, const char *answer)
{
    int n;
    if (CurrentViewGeometry != nullptr && ViewAnswerNumber(answer, 1024, 4096, &n)) {
        CurrentViewGeometry->mainWidth = n;
        ApplyViewGeometry();
    }
}

void ViewSideWidthAnswer(MenuPage *, const char *answer)
{
    int n;
    if (CurrentViewGeometry != nullptr && ViewAnswerNumber(answer, 1024, 4096, &n)) {
        CurrentViewGeometry->sideWidth = n;
        ApplyViewGeometry();
    }
}

// Writes at most three lines, which is what the array holds: one on the field of view, one if the
// screens are too narrow, and one on the external view area.
int ViewOptionsReport(int, char lines[3][96])
{
    int n = 0;
    if (ViewTotalFov != 0.0f) {
        if (ViewScreenCount == 1) {
            std::snprintf(lines[n++], 96, "%s", Tx(Text_3h_drivuse1));
        } else {
            // The translated text is the format itself, so a translation must take exactly one int
            // here.
            std::snprintf(lines[n++], 96, Tx(Text_3h_drivusex), ViewScreenCount);
        }
    } else {
        std::snprintf(lines[n++], 96, "%s", Tx(Text_3h_fovinval));
    }
    if (ViewTooNarrow) {
        std::snprintf(lines[n++], 96, Tx(Text_3h_notwidex), ViewScreenCount);
    }
    const int full = CurrentViewGeometry != nullptr && CurrentViewGeometry->fullWidthExternal != 0;
    // The full-width switch overrides the area: it turns the selector into 0, which lands in the
    // default case whatever ExternalViewArea holds.
    switch (full ? 0 : ExternalViewArea) {
    case 1:
        std::snprintf(lines[n++], 96, "%s", Tx(Text_3h_extvmain));
        break;
    case 2:
        std::snprintf(lines[n++], 96, Tx(Text_3h_extvxxar), 16, 9);
        break;
    case 3:
        std::snprintf(lines[n++], 96, "%s", Tx(Text_3h_extvass3));
        break;
    default:
        std::snprintf(lines[n++], 96, "%s", Tx(Text_3h_extvfull));
        break;
    }
    return n;
}

void ViewOptionsScreen(MenuPage *page, float *y, int driving)
{
    ViewGeometry *g = CurrentViewGeometry;
    // *y stays where it was, so rows a caller adds afterwards leave no gap.
    if (g == nullptr) {
        return;
    }
    const float row = CurrentRowLayout->rowHeight;
    // Sliders of the driving views.
    if (driving) {
        float minimum = 0.0f;
        float maximum = 0.0f;
        float angle = 0.0f;
        // A null result drops both the field-of-view row and the angle row; the offset row below
        // still appears.
        float *fov = GetViewFovRange(&minimum, &maximum, &angle);
        if (fov != nullptr) {
            if (ViewScreenCount >= 2) {
                AddSliderRow(page, Tx(Text_3h_mainsfov), *y, fov, minimum, maximum, ViewFovChanged);
                *y += row;
                // The upper limit is the present field of view, so the range of this slider moves
                // with the one above it.
                AddSliderRow(page, Tx(Text_3h_monangle), *y, &g->screenAngle, 0.0f, *fov, ViewGeometryChanged);
                *y += row;
            } else {
                AddSliderRow(page, Tx(Text_3a_fov_valu), *y, fov, minimum, maximum, ViewFovChanged);
                *y += row;
            }
        }
        AddSliderRow(page, Tx(Text_3h_viewoffs), *y, &g->viewOffset, -0.75f, 0.75f, ViewGeometryChanged);
        *y += row * 1.5f;
    }
    // The multiple-screen layout.
    ViewRowLabel(*y, Tx(Text_3h_multiscl));
    std::snprintf(ViewRowTexts[0], sizeof(ViewRowTexts[0]), "\x8B %d", g->leftScreens);
    std::snprintf(ViewRowTexts[1], sizeof(ViewRowTexts[1]), "%d", 1);
    std::snprintf(ViewRowTexts[2], sizeof(ViewRowTexts[2]), "%d \x9B", g->rightScreens);
    ViewRowButton(page, *y, 0, 3, ViewRowTexts[0], 0, ViewAskLeft, g->leftScreens != 0, 1);
    ViewRowButton(page, *y, 1, 3, ViewRowTexts[1], 0, ViewOneCentre, 0, 1);
    ViewRowButton(page, *y, 2, 3, ViewRowTexts[2], 0, ViewAskRight, g->rightScreens != 0, 1);
    *y += row;
    // Screen widths.
    if (ViewLayoutKind != 0) {
        ViewRowLabel(*y, Tx(Text_3h_scwidths));
        if (g->equalWidths) {
            ViewRowButton(page, *y, 0, 4, Tx(Text_3h_optequal), 1, nullptr, 1, 0);
            ViewRowButton(page, *y, 1, 4, Tx(Text_3h_optunequ), 0, ViewSetEqualButton, 0, 0);
        } else {
            ViewRowButton(page, *y, 0, 4, Tx(Text_3h_optequal), 1, ViewSetEqualButton, 0, 0);
            std::snprintf(ViewRowTexts[3], sizeof(ViewRowTexts[3]), "%d", g->sideWidth);
            std::snprintf(ViewRowTexts[4], sizeof(ViewRowTexts[4]), "%d", g->mainWidth);
            // The four parts have fixed places: the main width stays in part 2, and a side width
            // appears next to it where that side has screens or the area is 3. Both side buttons
            // show and edit the same sideWidth.
            if (g->leftScreens > 0 || ExternalViewArea == 3) {
                ViewRowButton(page, *y, 1, 4, ViewRowTexts[3], 0, ViewAskSide, 0, 1);
            }
            ViewRowButton(page, *y, 2, 4, ViewRowTexts[4], 0, ViewAskMain, 1, 1);
            if (g->rightScreens > 0 || ExternalViewArea == 3) {
                ViewRowButton(page, *y, 3, 4, ViewRowTexts[3], 0, ViewAskSide, 0, 1);
            }
        }
        *y += row;
    }
    if (driving && ViewLayoutKind == 2) {
        AddSliderRow(page, Tx(Text_3h_bezelcom), *y, &g->bezelCompensation, 0.0f, 20.0f, ViewGeometryChanged);
        *y += row;
    }
    if (driving) {
        // ButtonLook is kept outside the geometry, so its slider needs no callback to apply it.
        AddSliderRow(page, Tx(Text_3h_onebutlk), *y, &ButtonLook, 30.0f, 90.0f, nullptr);
        *y += row;
    }
    if (!driving && ExternalViewArea != 0) {
        ViewRowLabel(*y, Tx(Text_3h_fullwext));
        ViewRowButton(page, *y, 0, 2, Tx(Text_3a_small_no), 0, ViewSetFullWidthButton, g->fullWidthExternal == 0,
                      0);
        ViewRowButton(page, *y, 1, 2, Tx(Text_3a_smallyes), 1, ViewSetFullWidthButton, g->fullWidthExternal != 0,
                      0);
        *y += row;
    }
    *y += row * 0.5f;
    // The report lines.
    if (driving && ViewTotalFov != 0.0f) {
        std::snprintf(ViewRowTexts[5], sizeof(ViewRowTexts[5]), Tx(Text_3h_resulfov),
                      static_cast<double>(ViewTotalFov) * 57.29577951308232);
        ViewRowLine(*y, ViewRowTexts[5]);
        *y += row;
        // The outer edges come from the first and last segments, with 0 for an empty list. They
        // are radians, and fabs drops the sign, so an edge at -0.7854 is printed as 45.0.
        const float left = ViewSegmentCount > 0 ? ViewSegments[0].leftEdge : 0.0f;
        const float right = ViewSegmentCount > 0 ? ViewSegments[ViewSegmentCount - 1].rightEdge : 0.0f;
        std::snprintf(ViewRowTexts[6], sizeof(ViewRowTexts[6]), "\x8B %.1f\xB0 - %.1f\xB0 \x9B",
                      std::fabs(static_cast<double>(left)) * 57.29577951308232,
                      std::fabs(static_cast<double>(right)) * 57.29577951308232);
        ViewRowLine(*y, ViewRowTexts[6]);
        *y += row;
    }
    // Static, because the items point at these lines after this function has returned.
    static char report[3][96];
    const int lines = ViewOptionsReport(driving, report);
    for (int i = 0; i < lines; ++i) {
        ViewRowLine(*y, report[i]);
        *y += row;
    }
}
