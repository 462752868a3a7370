/*
 * Builds the View page, whose rows depend on the view now shown: follow, in-car, custom, free or
 * another outside view. The row helpers share a running y that they move down as they add rows, so
 * their order is the layout. Sliders and choices write straight into global settings or into
 * CarViews, the view set of a car; edits to CarViews also raise its changed flag through the
 * callbacks. Switching the driver's view goes through the session if there is one, and otherwise
 * sets the mode directly. Changed player flags are sent when the page runs while not Active.
 */
#include <cstdio>

#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/translation_table.h"
#include "net/race_setup_packets.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "scene/custom_views.h"
#include "scene/view_geometry.h"
#include "scene/view_options_rows.h"
#include "screens/options_pages.h"
#include "ui/interface_colours.h"
#include "ui/interface_items.h"
#include "ui/row_builders.h"
#include "vehicle/car_object.h"

namespace {

// Radians per degree, for the angle sliders: 45 degrees become about 0.785.
constexpr float ViewDegrees = 3.14159265358979f / 180.0f;

// Unchecked cast: page must come from CreateViewOptionsPage.
ViewOptionsPage *AsView(MenuPage *page)
{
    return static_cast<ViewOptionsPage *>(page);
}

// The choice rows take int pointers while these fields are unsigned; the small choice numbers they
// hold read the same either way.
int *ViewInt(uint32_t *value)
{
    return reinterpret_cast<int *>(value);
}

// The view shown: the session's view mode, the free view as 5.
int ViewShown()
{
    return IsFreeView() ? 5 : static_cast<int>(ViewMode);
}

// Fills four entries whatever the caller needs; rows with fewer choices pass their own count, so
// the padding is not offered. Callers keep the arrays static, which lets the pointers outlive the
// call, and refill them at each run.
const char *const *ViewTexts(const char *(&texts)[4], TextId a, TextId b, TextId c = Text_3a_smalloff,
                             TextId d = Text_3a_smalloff)
{
    texts[0] = Tx(a);
    texts[1] = Tx(b);
    texts[2] = Tx(c);
    texts[3] = Tx(d);
    return texts;
}

// Moves y down four rows in both branches, so what follows keeps its place when the sliders
// replace the buttons.
void AddViewAccelerationRows(MenuPage *page, float *y)
{
    const float row = CurrentRowLayout->rowHeight;
    const TextId labels[4] = {Text_3a_tlt1gdeg, Text_3a_shiftlat, Text_3a_shiftfwd, Text_3a_shiftvrt};
    // In the custom view with the shift switched off, the rows show "off" buttons instead of
    // sliders. Pressing one sends 3 to ViewOnViewButton, which sets accelerationShift to 1, and
    // the next run shows the sliders.
    if (ViewShown() == 4 && CarViews.accelerationShift == 0) {
        for (const TextId label : labels) {
            AddButtonRow(page, Tx(label), *y, Tx(Text_3a_smlofbrk), 3, ViewOnViewButton, nullptr);
            *y += row;
        }
        return;
    }
    // Labels, values and maxima are matched by position, so the three arrays must keep the same
    // order.
    float *const values[4] = {&TiltDpg, &Lspg, &Fspg, &Vspg};
    const float maxima[4] = {3.0f, 0.1f, 0.1f, 0.1f};
    for (int i = 0; i < 4; ++i) {
        AddSliderRow(page, Tx(labels[i]), *y, values[i], 0.0f, maxima[i], nullptr);
        *y += row;
    }
}

void AddViewLookRows(MenuPage *page, float *y)
{
    const RowLayout &layout = *CurrentRowLayout;
    const float row = layout.rowHeight;
    // The custom view has a look function of its own; other views share SteerLook. The two amounts
    // below are common to both.
    int *look = ViewShown() == 4 ? ViewInt(&CarViews.lookFunction) : &SteerLook;
    static const char *functions[4];
    ViewTexts(functions, Text_3a_lookaxis, Text_3a_lookstee, Text_3a_lookms_x, Text_3a_lookmsxy);
    AddChoiceRow(page, Tx(Text_3a_lookfunc), *y, look, 4, functions, MarkCustomViewChanged, 0, nullptr);
    // Choices 2 and 3 are the mouse looks, which get a note in the help column.
    if (*look > 1) {
        AddItem(nullptr, layout.helpX0, *y, 0.95f, *y + row, 0, Tx(Text_3h_mslookav), 0, 1, ItemTextLeft,
                StatusColourSet(), nullptr);
    }
    *y += row;
    // The rows grow with the choice: 0 leaves two rows in this block, 1 adds the sensitivity for
    // three, 2 and 3 add the reduction for four.
    if (*look > 0) {
        AddSliderRow(page, Tx(Text_3a_looksens), *y, &SteerLookAmount, 0.0f, 2.0f, nullptr);
        *y += row;
    }
    if (*look > 1) {
        AddSliderRow(page, Tx(Text_3a_lookcred), *y, &SteerLookReduce, 0.0f, 1.0f, nullptr);
        *y += row;
    }
    static const char *buttonLook[4];
    ViewTexts(buttonLook, Text_3g_l_smooth, Text_3g_l_instan);
    AddChoiceRow(page, Tx(Text_3a_btnlooko), *y, &InstantLook, 2, buttonLook, nullptr, 0, nullptr);
    *y += row;
}

// A slider row with a button right of the value column.
void AddViewOffsetRow(MenuPage *page, TextId label, float y, float *value, float min, float max, TextId button,
                      int buttonValue)
{
    const RowLayout &layout = *CurrentRowLayout;
    AddSliderRow(page, Tx(label), y, value, min, max, MarkCustomViewChanged);
    // A button value of 0 means no button. One button can reset several offsets, so it is placed
    // on a single row of the group.
    if (buttonValue != 0) {
        AddItem(page, layout.helpX0, y, layout.helpX0 + 0.3f, y + layout.rowHeight, buttonValue, Tx(button), 0, 0,
                ItemPlainButton, &InterfaceColours.bigText, ViewOnViewButton);
    }
}

// The caller picks the pair of settings, so the in-car and the custom view keep separate mirror
// and clock modes.
void AddViewClockRows(MenuPage *page, float *y, int *mirror, int *clocks)
{
    const float row = CurrentRowLayout->rowHeight;
    static const char *modes[4];
    ViewTexts(modes, Text_3a_smalloff, Text_3a_smalreal, Text_3a_smalvrtl, Text_3a_smallall);
    AddChoiceRow(page, Tx(Text_3a_mirrmode), *y, mirror, 4, modes, ViewOnClocksChange, 0, nullptr);
    *y += row;
    AddChoiceRow(page, Tx(Text_3a_clokmode), *y, clocks, 4, modes, ViewOnClocksChange, 0, nullptr);
    *y += row;
}

// The changed callback is null for the plain InternalShow setting and marks the view set for a
// CarViews field.
void AddViewDriverCycle(MenuPage *page, float y, int *value, ItemCallback changed)
{
    static const char *shown[4];
    ViewTexts(shown, Text_3a_ishwdywy, Text_3a_ishwdnwy, Text_3a_ishwdnwn);
    AddCycleRow(page, Tx(Text_3a_drawdrwh), y, value, 3, shown, changed, nullptr);
}

void AddInCarRows(MenuPage *page, float y)
{
    const float row = CurrentRowLayout->rowHeight;
    // Asked once, so that both blocks of rows tied to the car's view set appear or vanish
    // together.
    const bool set = HasCustomViewSet();
    ViewOptionsScreen(page, &y, 1);
    y += 0.5f * row;
    if (set) {
        AddAngleSliderRow(page, Tx(Text_3a_pitchviw), y, &CarViews.inCarPitch, -45.0f * ViewDegrees,
                          45.0f * ViewDegrees, MarkCustomViewChanged);
        y += row;
        AddAngleSliderRow(page, Tx(Text_3b_rotatviw), y, &CarViews.inCarRotate, -45.0f * ViewDegrees,
                          45.0f * ViewDegrees, MarkCustomViewChanged);
        y += row;
        // Value 4 clears all three in-car offsets, hence no button on the Y and Z rows.
        AddViewOffsetRow(page, Text_3b_cvwxoffs, y, &CarViews.inCarX, -0.05f, 0.05f, Text_3g_c_defaul, 4);
        y += row;
        AddViewOffsetRow(page, Text_3b_cvwyoffs, y, &CarViews.inCarY, 0.0f, 0.2f, Text_3g_c_defaul, 0);
        y += row;
        AddViewOffsetRow(page, Text_3b_cvwzoffs, y, &CarViews.inCarZ, -0.05f, 0.05f, Text_3g_c_defaul, 0);
        y += 1.5f * row;
    }
    // Reversed: "no" (1) left of "yes" (0).
    static const char *animation[4];
    // The setting disables the animation, so its value 0 reads "yes" and 1 reads "no".
    ViewTexts(animation, Text_3a_smallyes, Text_3a_small_no);
    AddChoiceRow(page, Tx(Text_3a_moveanim), y, &DisableAnimView, 2, animation, nullptr, 1, nullptr);
    y += 1.5f * row;
    if (set) {
        AddSliderRow(page, Tx(Text_3g_mirror_x), y, &CarViews.inCarMirrorLateral, 0.0f, 0.4f, MarkCustomViewChanged);
        y += row;
        AddSliderRow(page, Tx(Text_3g_mirror_z), y, &CarViews.inCarMirrorVertical, -0.02f, 0.1f, MarkCustomViewChanged);
        y += row;
    }
    AddViewDriverCycle(page, y, &InternalShow, nullptr);
    y += row;
    AddViewClockRows(page, &y, &MirrorInternal, &ClocksInternal);
    y += 0.5f * row;
    AddItem(nullptr, CurrentRowLayout->labelX0, y, CurrentRowLayout->labelX1, y + row, 0, Tx(Text_3g_accelmov), 0, 1,
            ItemTextLeft, &InterfaceColours.textUnselected, nullptr);
    y += row;
    AddViewAccelerationRows(page, &y);
    y += 0.5f * row;
    AddViewLookRows(page, &y);
}

void AddCustomRows(ViewOptionsPage *page, float y)
{
    const RowLayout &layout = *CurrentRowLayout;
    const float row = layout.rowHeight;
    // Without a view set there is nothing to edit; the page ends with the bracketed text prepared
    // in CreateViewOptionsPage.
    if (!HasCustomViewSet()) {
        AddItemLatin(nullptr, layout.labelX0, y, layout.valueX1, y + row, 0, page->noCar, 0, 1, ItemTextLeft,
                     &InterfaceColours.titleGrey, nullptr);
        return;
    }
    ViewOptionsScreen(page, &y, 1);
    y += 0.5f * row;
    AddAngleSliderRow(page, Tx(Text_3a_pitchviw), y, &CarViews.customPitch, -45.0f * ViewDegrees,
                      45.0f * ViewDegrees, MarkCustomViewChanged);
    y += row;
    AddAngleSliderRow(page, Tx(Text_3b_rotatviw), y, &CarViews.customRotate, -180.0f * ViewDegrees,
                      180.0f * ViewDegrees, MarkCustomViewChanged);
    y += row;
    // This button (1) clears both angles and the three offsets, while the one on the Y row (2)
    // moves the view to the driver's eye.
    AddViewOffsetRow(page, Text_3b_cvwxoffs, y, &CarViews.customX, -2.0f, 2.0f, Text_3g_c_centre, 1);
    y += row;
    AddViewOffsetRow(page, Text_3b_cvwyoffs, y, &CarViews.customY, -3.0f, 3.0f, Text_3g_c_eyepos, 2);
    y += row;
    AddViewOffsetRow(page, Text_3b_cvwzoffs, y, &CarViews.customZ, -0.6f, 0.6f, Text_3g_c_centre, 0);
    y += 1.5f * row;
    static const char *draw[4];
    ViewTexts(draw, Text_3b_cvsnthng, Text_3b_cvswheel, Text_3g_cvsdbody);
    AddChoiceRow(page, Tx(Text_3g_cvw_main), y, ViewInt(&CarViews.draw), 3, draw, MarkCustomViewChanged, 0, nullptr);
    y += 1.5f * row;
    // These rows are placed relative to y without moving it; the fixed step of three rows after
    // the block makes the room, drawn or not.
    if (CarViews.draw == 2) {
        AddSliderRow(page, Tx(Text_3g_mirror_x), y, &CarViews.customMirrorLateral, 0.0f, 0.4f, MarkCustomViewChanged);
        AddSliderRow(page, Tx(Text_3g_mirror_z), y + row, &CarViews.customMirrorVertical, 0.0f, 0.1f,
                     MarkCustomViewChanged);
        AddViewDriverCycle(page, y + 2.0f * row, ViewInt(&CarViews.drawDriver), MarkCustomViewChanged);
    }
    // The rows below keep their places whatever is drawn.
    y += 3.0f * row;
    AddViewClockRows(page, &y, ViewInt(&CarViews.mirrorMode), ViewInt(&CarViews.clocksMode));
    y += 0.5f * row;
    static const char *noYes[4];
    ViewTexts(noYes, Text_3a_small_no, Text_3a_smallyes);
    // This choice decides what the next call adds: 0 gives the "off" buttons, 1 the sliders.
    AddChoiceRow(page, Tx(Text_3g_accelmov), y, ViewInt(&CarViews.accelerationShift), 2, noYes, MarkCustomViewChanged, 0,
                 nullptr);
    y += row;
    AddViewAccelerationRows(page, &y);
    y += 0.5f * row;
    AddViewLookRows(page, &y);
}

void AddViewRows(ViewOptionsPage *page, float y)
{
    const RowLayout &layout = *CurrentRowLayout;
    const float row = layout.rowHeight;
    static const char *driverViews[4];
    ViewTexts(driverViews, Text_3a_vw_incar, Text_3b_vw_custm);
    // Choice 0 is the in-car view (mode 3), choice 1 the custom view (mode 4).
    AddChoiceRow(page, Tx(Text_3a_defdrvvw), y, &DriverPosView, 2, driverViews, ViewOnDriverViewChange, 3, nullptr);
    y += 1.5f * row;

    const int mode = ViewShown();
    static const TextId names[6] = {Text_3g_cvsfollo, Text_3g_cvshelic, Text_3b_cvsexter,
                                    Text_3a_vw_incar, Text_3b_vw_custm, Text_3h_cvsuserv};
    // A mode outside 0 to 5 borrows the first name, which keeps the array access in range.
    const int name = mode >= 0 && mode <= 5 ? mode : 0;
    int used = std::snprintf(page->title, sizeof(page->title), Tx(Text_3b_set_vw_x), Tx(names[name]));
    // snprintf returns the length it wanted to write, so a result below the buffer size means the
    // title fitted and the car code can be added behind it. A cut or failed title is left as it
    // is.
    if ((mode == 3 || mode == 4) && HasCustomViewSet() && used > 0 && used < static_cast<int>(sizeof(page->title))) {
        char code[4] = {};
        // The precision limits the read to three characters, so carCode needs no terminator after
        // them.
        std::snprintf(code, sizeof(code), "%.3s", CarViews.carCode);
        std::snprintf(page->title + used, sizeof(page->title) - static_cast<size_t>(used), " (%s)", code);
    }
    AddItemLatin(nullptr, layout.labelX0, y, 0.95f, y + row, 0, page->title, 0, 1, ItemTextLeft,
                 &InterfaceColours.titleGrey, nullptr);
    y += 1.5f * row;

    static const char *noYes[4];
    ViewTexts(noYes, Text_3a_small_no, Text_3a_smallyes);
    static const char *clocks[4];
    ViewTexts(clocks, Text_3a_smalloff, Text_3a_smalvrtl);
    switch (mode) {
    case 0:
        ViewOptionsScreen(page, &y, 1);
        y += 0.5f * row;
        AddSliderRow(page, Tx(Text_3g_cvw_high), y, &FvHeight, 0.0f, 1.0f, nullptr);
        y += row;
        AddSliderRow(page, Tx(Text_3g_cvw_angl), y, &FvPitch, 0.0f, 45.0f, nullptr);
        y += row;
        AddSliderRow(page, Tx(Text_3g_cvw_dist), y, &FvDist, 3.0f, 10.0f, nullptr);
        y += row;
        AddSliderRow(page, Tx(Text_3g_cvw_vlag), y, &FvLag, 0.1f, 0.5f, nullptr);
        y += row;
        AddChoiceRow(page, Tx(Text_3g_fixedfwd), y, &FvDir, 2, noYes, nullptr, 0, nullptr);
        break;
    case 3:
        AddInCarRows(page, y);
        break;
    case 4:
        AddCustomRows(page, y);
        break;
    // Takes modes 1, 2 and 5 as well as unexpected ones; the free view (5) gets its field-of-view
    // slider first.
    default:
        if (mode == 5) {
            AddSliderRow(page, Tx(Text_3a_fov_valu), y, &EditorFov, 10.0f, 120.0f, nullptr);
            y += row;
        }
        ViewOptionsScreen(page, &y, 0);
        y += 0.5f * row;
        AddChoiceRow(page, Tx(Text_3a_clokmode), y, &ClocksExternal, 2, clocks, ViewOnClocksChange, 0, nullptr);
        break;
    }
}

MenuPage *RunViewOptionsPage(MenuPage *base)
{
    ViewOptionsPage *page = AsView(base);
    // Nothing is sent while the page is Active, so dragging a slider does not send flags at each
    // step.
    if (!page->Active) {
        // The player's view choices travel with the player's flags.
        RaceObject *race = RaceObjectPtr;
        // Needs a race to find the local player in, and stays silent while a multiplayer replay
        // plays.
        if (race != nullptr && GameState != 3 && !MultiplayerReplayPlaying) {
            int index = 0;
            SendPlayerFlagsIfChanged(race->FirstLocalSlot(&index), 0);
        }
    }
    return RunOptionPage<ViewOptionsPage>(base, Tx(Text_3a_tit_view), AddViewRows);
}

}  // namespace

// The direct way, used when there is no session. The geometry is applied after the mode is set, as
// the mode has just changed.
void SetDriverViewMode()
{
    ViewMode = DriverPosView == 1 ? 4 : 3;
    ApplyViewGeometry();
}

void MarkCustomViewChanged(MenuPage *, intptr_t, intptr_t)
{
    CarViews.changed = 1;
}

// With a session the change goes through SetViewMode on that session instead of writing ViewMode
// here.
void ViewOnDriverViewChange(MenuPage *, intptr_t, intptr_t)
{
    if (GameSessionPtr == nullptr) {
        SetDriverViewMode();
    } else {
        SetViewMode(*GameSessionPtr, DriverPosView == 1 ? 4 : 3);
    }
}

// Serves the mirror row too. It is shared by plain settings and CarViews fields, so the view set
// is marked changed for either.
void ViewOnClocksChange(MenuPage *, intptr_t, intptr_t)
{
    TextureRefreshRequest = 1;
    CarViews.changed = 1;
}

// The values are those given to the buttons by the row builders. Cases that break out mark the
// view set as changed; an unknown value returns before that.
void ViewOnViewButton(MenuPage *, intptr_t, intptr_t value)
{
    switch (value) {
    case 1:
        CarViews.customRotate = 0.0f;
        CarViews.customPitch = 0.0f;
        CarViews.customX = 0.0f;
        CarViews.customY = 0.0f;
        CarViews.customZ = 0.0f;
        break;
    case 2: {
        // With no session or no viewed car the eye position is unknown, so the view set stays as
        // it was and unmarked.
        const CarObject *car = GameSessionPtr != nullptr ? GameSessionPtr->viewedCar : nullptr;
        if (car == nullptr) {
            return;
        }
        // On a mirrored car the eye lies on the other side, so the sign turns: 0.3 becomes -0.3.
        // The remaining offsets and both angles go to zero.
        CarViews.customX = car->mirrored != 0 ? -car->driverEye[0] : car->driverEye[0];
        CarViews.customRotate = 0.0f;
        CarViews.customPitch = 0.0f;
        CarViews.customZ = 0.0f;
        CarViews.customY = 0.0f;
        break;
    }
    case 3:
        CarViews.accelerationShift = 1;
        break;
    case 4:
        CarViews.inCarZ = 0.0f;
        CarViews.inCarY = 0.0f;
        CarViews.inCarX = 0.0f;
        break;
    default:
        return;
    }
    CarViews.changed = 1;
}

MenuPage *CreateViewOptionsPage(MenuPage *options)
{
    ViewOptionsPage *page = CreateOptionPage<ViewOptionsPage>(options, RunViewOptionsPage);
    std::snprintf(page->noCar, sizeof(page->noCar), "[%s]", Tx(Text_3a_nocarsel));
    // Without a session the page itself must pick the mode and load the view set of the selected
    // car, or the rows would have no driver's view to work on. A running session keeps its own
    // view.
    if (GameSessionPtr == nullptr) {
        SetDriverViewMode();
        SelectCustomViewSet(SelectedCarName);
    }
    return page;
}
