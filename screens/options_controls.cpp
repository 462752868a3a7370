/*
 * Runs the controls page, where keys, buttons and axes are bound to functions and steering, pedals
 * and calibration are set. Assignment works in two stages: a click stores the function in a
 * pending field, and a later key, button or axis choice completes it, while Enter, Escape or
 * Delete ends it early. Keys and buttons are found by comparing their state with a snapshot taken
 * at the click, once per frame before the rows are built. Choices are copied from the settings to
 * the page on each pass, so a handler must store a change before the next pass or it is lost. When
 * the page closes it first tells a running race about changed controls and then writes its files.
 */
#include "screens/options_controls.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/interface_sound.h"
#include "core/main_window.h"
#include "core/player_file.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/text_utils.h"
#include "core/translation_table.h"
#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/race_setup_packets.h"
#include "platform/keys.h"
#include "race/driver_names.h"
#include "race/game_session.h"
#include "race/player_record.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "race/session_frame.h"
#include "render/screen_modes.h"
#include "scene/dial_gauges.h"
#include "scene/hud.h"
#include "ui/dialogs.h"
#include "ui/interface_colours.h"
#include "ui/interface_draw.h"
#include "ui/interface_items.h"
#include "ui/row_builders.h"
#include "ui/save_settings.h"

namespace {

// Clears a binding while one is being assigned. It lies one past the highest code IsAssignableKey
// accepts, so it cannot be bound itself.
constexpr int ControlsDeleteKey = 262;
constexpr int ControlsNoBinding = -1;
constexpr uint8_t ControlsButtonHeldMark = 0x80;
constexpr int ControlsMaxForceDevices = 7;

// Pairs a key code with the text shown both in the reserved column and in the box that refuses the
// key.
struct ControlsReservedKey {
    int code;
    const char *text;
};

// The keys the race keeps for itself (virtual-key codes of the keys named).
constexpr ControlsReservedKey ControlsReservedKeys[] = {
    {0x31, "1 - watch replay"}, {0x32, "2 - save replay"}, {0x34, "4 - show racing line"},
    {0xBC, ", - less force"},   {0xBE, ". - more force"},  {0x09, "TAB - next car"},
    {0x24, "HOME - own car"},   {0x54, "T - talk"},        {0x50, "P - pause"},
    {0x48, "H - history"},      {0x56, "V - view"},        {0x46, "F - forces"},
    {0x4E, "N - names"},
};

// Drawn in this order below the reserved keys, under the Shift heading.
constexpr TextId ControlsShiftLines[] = {Text_3a_shchhorn, Text_3g_shshiftt, Text_3a_shrescon, Text_3a_shressnd,
                                         Text_3a_shsoundo, Text_3a_shmirmod, Text_3g_shhidetx, Text_3a_shuservw,
                                         Text_3a_shskiptn, Text_3h_shshowmo, Text_3b_shdriver, Text_3b_shslowrp,
                                         Text_3b_shfastrp, Text_3a_shwindow};

// Indexed by axis function, so the order must follow the axis function numbers.
constexpr TextId ControlsAxisNames[AxisFunctionCount] = {
    Text_3a_aasteera, Text_3a_aacombin, Text_3a_aathrott, Text_3a_aabrakea, Text_3a_aalookhe, Text_3a_aalookpi,
    Text_3a_aalookro, Text_3a_aaclutch, Text_3a_aahandbr, Text_3g_aashiftx, Text_3g_aashifty};

// Looked up with the slot masked by 7, so the list must keep exactly eight entries.
constexpr TextId ControlsAxisSlotNames[8] = {Text_3d_aa_xaxis, Text_3d_aa_yaxis, Text_3d_aa_zaxis,
                                             Text_3d_aarxaxis, Text_3d_aaryaxis, Text_3d_aarzaxis,
                                             Text_3d_aaslidr1, Text_3d_aaslidr2};

// Entry 0 also serves controllers whose kind is 6 or higher.
constexpr TextId ControlsKindNames[6] = {Text_3g_ct_unkno, Text_3g_ct_first, Text_3g_ct_steer,
                                         Text_3g_ct_fligh, Text_3g_ct_gamep, Text_3g_ct_joyst};

ControlsOptionsPage *AsControls(MenuPage *page)
{
    // An unchecked cast, valid for pages made by ControlsOptionsPageCreate.
    return static_cast<ControlsOptionsPage *>(page);
}

bool ControlsWheel()
{
    return ControlType == 1;
}

bool ControlsPending(const ControlsOptionsPage *page)
{
    // An axis being assigned is left out on purpose: it is chosen with a mouse click, so input
    // must keep working, while a pending key or button blocks it.
    return page->pendingKey >= 0 || page->pendingButton >= 0;
}

// The message text of a message-key function (29..52).
char *ControlsMessageOf(int function)
{
    // The Ctrl messages start at slot 8 and the Alt messages at slot 20. Functions below the Ctrl
    // range would give a wrong slot, so callers test for FunctionCtrlF1 first.
    return FKeyMessages[function < FunctionAltF1 ? 8 + function - FunctionCtrlF1 : 20 + function - FunctionAltF1];
}

void ControlsFunctionName(int function, char *out, size_t size)
{
    GetButtonFunctionName(function, out, size);
}

void ControlsStoreChoices(MenuPage *base, intptr_t, intptr_t)
{
    ControlsOptionsPage *page = AsControls(base);
    // The rows edit int fields while these settings have other integer types, hence the copies on
    // the page. ControlsLoadChoices does the reverse, and both must list the same fields.
    PedalAxesMode = static_cast<uint32_t>(page->pedalAxes);
    ClutchControl = static_cast<uint32_t>(page->clutch);
    HandbrakeControl = static_cast<uint32_t>(page->handbrake);
    ShifterMode = static_cast<uint8_t>(page->shiftMode);
    MouseAutoGears = static_cast<uint8_t>(page->autoGear);
}

void ControlsLoadChoices(ControlsOptionsPage *page)
{
    page->pedalAxes = static_cast<int>(PedalAxesMode);
    page->clutch = static_cast<int>(ClutchControl);
    page->handbrake = static_cast<int>(HandbrakeControl);
    page->shiftMode = ShifterMode;
    page->autoGear = MouseAutoGears;
}

// The pedal choices' change: on axes, throttle and brake lose their buttons.
void ControlsPedalsChanged(MenuPage *page, intptr_t, intptr_t)
{
    // The store comes first because the test below reads the new PedalAxesMode. The clutch and
    // handbrake rows use this handler too.
    ControlsStoreChoices(page, 0, 0);
    if (PedalAxesMode < 2) {
        KeyBindingTable[FunctionAccelerate].button = ControlsNoBinding;
        KeyBindingTable[FunctionBrake].button = ControlsNoBinding;
    }
}

void ControlsChoicesMarkChanged(MenuPage *page, intptr_t, intptr_t)
{
    // Used for the gear choices, which also stop a replay recording and have to be reported to a
    // running race.
    ControlsStoreChoices(page, 0, 0);
    ControlsMarkChanged(page);
}

void ControlsEndKey(ControlsOptionsPage *page)
{
    page->pendingKey = -1;
}

// Step 1: the steering value the gauge shows.
float ControlsSteerValue()
{
    float value = 0.0f;
    if (!ControlsWheel()) {
        // A width of 0 is replaced by 1, which keeps the division below valid before the screen
        // size is known.
        const float half = 0.5f * static_cast<float>(ScreenWidth > 0 ? ScreenWidth : 1);
        // Gives 1 at the left edge, 0 in the middle and -1 at the right edge.
        float m = (half - static_cast<float>(MouseX)) / half;
        const float k = MouseNonLinear;
        if (k != 0.0f) {
            // Blends the straight line with a cube, softening the middle and leaving the ends at 1
            // and -1. With k = 0.5, a mouse at x = 480 on a 1920 wide screen gives m = 0.5, which
            // becomes 0.0625 + 0.25 = 0.3125.
            m = m * m * m * k + (1.0f - k) * m;
        }
        value = m;
    } else {
        value = -ControlInputs.steer;
    }
    // Scales the range -1 to 1 to an eighth of a turn either way, in radians.
    return value * 0.78539816f;
}

void AddControlsTypeButtons(ControlsOptionsPage *page)
{
    const RowLayout &layout = *CurrentRowLayout;
    const float row = layout.rowHeight;
    float y = -0.9f;
    const TextId texts[2] = {Text_3a_mouse_kb, Text_3a_wheel_js};
    for (int type = 0; type < 2; ++type) {
        // The item's value is the control type itself, 0 or 1, which ControlsSetControlType
        // stores.
        AddItem(page, layout.valueX0, y, layout.valueX1, y + row, type, Tx(texts[type]), 0, 0, ItemButton,
                ControlType == type ? &InterfaceColours.textSelected : &InterfaceColours.textUnselected,
                ControlsSetControlType);
        y += row;
    }
    y = -0.9f;
    if (ControllerCount == 0) {
        AddItem(nullptr, layout.helpX0, y, 0.95f, y + row, 0, Tx(Text_3g_no_con_d), 0, 1, ItemTextLeft,
                &InterfaceColours.titleGrey, nullptr);
    } else if (ControllerCount == 1) {
        AddItemLatin(nullptr, layout.helpX0, y, 0.95f, y + row, 0, Controllers[0].name, 0, 1, ItemTextLeft,
                     &InterfaceColours.titleGrey, nullptr);
        // A kind without a name of its own falls back to entry 0, so the lookup stays inside the
        // list.
        const int kind = Controllers[0].kind < 6 ? Controllers[0].kind : 0;
        AddItem(nullptr, layout.helpX0, y + row, 0.95f, y + 2.0f * row, 0, Tx(ControlsKindNames[kind]), 0, 1,
                ItemTextLeft, &InterfaceColours.titleGrey, nullptr);
    } else {
        // The count is passed as a double because the translated format prints a floating number;
        // an int here would not match it.
        std::snprintf(page->controllerText, sizeof(page->controllerText), Tx(Text_3g_xx_con_d),
                      static_cast<double>(ControllerCount));
        AddItem(nullptr, layout.helpX0, y, 0.95f, y + row, 0, page->controllerText, 0, 1, ItemTextLeft,
                &InterfaceColours.titleGrey, nullptr);
    }
}

void AddControlsSettingRows(ControlsOptionsPage *page, float y)
{
    const float row = CurrentRowLayout->rowHeight;
    static const char *noYes[2];
    noYes[0] = Tx(Text_3a_smlnobrk);
    noYes[1] = Tx(Text_3a_smlysbrk);
    if (!ControlsWheel()) {
        static const char *const steerKinds[3] = {"[mouse steer]", "[keyboard - no help]", "[keyboard - stabilised]"};
        AddCycleRow(page, Tx(Text_3a_kbsteero), y, &SteerKb, 3, steerKinds, ControlsMarkChanged, nullptr);
        y += row;
        AddCycleRow(page, Tx(Text_3a_autogear), y, &page->autoGear, 2, noYes, ControlsChoicesMarkChanged,
                    GearShiftHelpId);
        y += row;
        // The keyboard rates matter when keys steer. With mouse steering (0) one row for the mouse
        // curve takes their place, and the limit row is added for the stabilised keyboard (2)
        // alone.
        if (SteerKb != 0) {
            AddSliderRow(page, Tx(Text_3a_strratev), y, &KbSteerRate, 0.0f, 1.0f, nullptr);
            y += row;
            AddSliderRow(page, Tx(Text_3e_retratev), y, &KbReturnRate, 0.0f, 1.0f, nullptr);
            y += row;
            AddSliderRow(page, Tx(Text_3e_strfastv), y, &KbFastMul, 1.0f, 3.0f, nullptr);
            y += row;
            AddSliderRow(page, Tx(Text_3e_strslowv), y, &KbSlowMul, 0.0f, 1.0f, nullptr);
            y += row;
            if (SteerKb == 2) {
                AddSliderRow(page, Tx(Text_3a_lmtmultv), y, &KbLimitMul, 0.4f, 1.2f, nullptr);
                y += row;
            }
        } else {
            AddSliderRow(page, Tx(Text_3a_crrdcval), y, &MouseNonLinear, 0.0f, 1.0f, nullptr);
            y += row;
        }
        AddSliderRow(page, Tx(Text_3a_btnratev), y, &ThrBrkRate, 2.0f, 10.0f, nullptr);
        // The mouse and keyboard list ends here; the rows below belong to wheel and joystick.
        return;
    }
    AddSliderRow(page, Tx(Text_3g_whe_turn), y, &WheelTurn, WheelTurnMin, WheelTurnMax, nullptr);
    y += row;
    AddSliderRow(page, Tx(Text_3g_whe_comp), y, &TurnCompensation, 0.0f, 1.0f, nullptr);
    y += row;
    AddSliderRow(page, Tx(Text_3a_force_st), y, &FfStrength, 0.0f, 200.0f, nullptr);
    y += row;
    static const char *pedals[3];
    pedals[0] = Tx(Text_3a_dc_combi);
    pedals[1] = Tx(Text_3a_dc_separ);
    pedals[2] = Tx(Text_3a_dc_butts);
    // This row and the three choice rows below edit the page's copies. Their handlers must write
    // them back, since ControlsLoadChoices overwrites the copies on the next pass.
    AddChoiceRow(page, Tx(Text_3a_thrbrkax), y, &page->pedalAxes, 3, pedals, ControlsPedalsChanged, 0, nullptr);
    y += row;
    static const char *modes[3];
    modes[0] = Tx(Text_3a_shftauto);
    modes[1] = Tx(Text_3a_shftsequ);
    modes[2] = Tx(Text_3a_shftshft);
    AddChoiceRow(page, Tx(Text_3a_shifttyp), y, &page->shiftMode, 3, modes, ControlsChoicesMarkChanged, 0,
                 GearShiftHelpId);
    y += row;
    static const char *axisButton[2];
    axisButton[0] = Tx(Text_3a_axb_axis);
    axisButton[1] = Tx(Text_3a_axb_butt);
    AddChoiceRow(page, Tx(Text_3a_clutchop), y, &page->clutch, 2, axisButton, ControlsPedalsChanged, 0, nullptr);
    y += row;
    AddChoiceRow(page, Tx(Text_3a_handbrko), y, &page->handbrake, 2, axisButton, ControlsPedalsChanged, 0, nullptr);
    y += row;
    // The button rate has a meaning once at least one of clutch, handbrake or pedals is on
    // buttons, so the row comes and goes with those choices.
    if (ClutchControl != 0 || HandbrakeControl != 0 || PedalAxesMode == 2) {
        AddSliderRow(page, Tx(Text_3a_btnratev), y, &ThrBrkRate, 2.0f, 10.0f, nullptr);
        y += row;
    }
    AddSliderRow(page, Tx(Text_3a_thrbrkrv), y, &CombinedNonLinear, 0.0f, 1.0f, nullptr);
}

void AddControlsTabs(ControlsOptionsPage *page)
{
    const RowLayout &layout = *CurrentRowLayout;
    const float row = layout.rowHeight;
    const TextId texts[ControlsListTabs] = {Text_3a_msbutt_1, Text_3a_mdbutt_2, Text_3g_ogm_ctrl,
                                            Text_3g_ogm_alte, Text_3a_mdaxesff, Text_3a_mdshiftr};
    int offered[ControlsListTabs];
    int count = 0;
    for (int tab = 0; tab < ControlsListTabs; ++tab) {
        if (IsControlsTabOffered(tab)) {
            offered[count++] = tab;
        }
    }
    const float x0 = -0.67f;
    const float gap = 0.02f;
    // The offered tabs share the width equally. The two button tabs are offered for both control
    // types, so count is at least 2 and the division is valid. With valueX1 at 0.35 and two tabs,
    // each is (1.02 - 0.02) / 2 = 0.5 wide.
    const float width = (layout.valueX1 - x0 - gap * static_cast<float>(count - 1)) / static_cast<float>(count);
    const float y = -0.15f;
    for (int i = 0; i < count; ++i) {
        const float left = x0 + (width + gap) * static_cast<float>(i);
        // The item carries the tab's own number, not its place in the row, because tabs that are
        // not offered leave no gap.
        const int tab = offered[i];
        AddItem(page, left, y, left + width, y + row, tab, Tx(texts[tab]), 0, 0, ItemButton,
                page->listTab == tab ? &InterfaceColours.textSelected : &InterfaceColours.bigText, ControlsSelectTab);
    }
}

void AddControlsFunctionList(ControlsOptionsPage *page)
{
    const RowLayout &layout = *CurrentRowLayout;
    const float row = layout.rowHeight;
    const bool wheel = ControlsWheel();
    float y = -0.05f;
    const float keyX0 = -0.35f;
    const float keyX1 = -0.05f;
    const float buttonX0 = 0.0f;
    const float buttonX1 = 0.25f;
    AddItem(nullptr, keyX0, y - row, keyX1, y, 0, Tx(Text_3a_heyb_hdr), 0, 0, ItemButton, &InterfaceColours.titleGrey,
            nullptr);
    if (wheel) {
        AddItem(nullptr, 0.3f, y - row, 0.6f, y, 0, Tx(Text_3a_whbt_hdr), 0, 0, ItemButton,
                &InterfaceColours.titleGrey, nullptr);
    }
    int functions[ButtonFunctionCount];
    const int count = ControlsTabFunctions(page->listTab, functions);
    for (int i = 0; i < count; ++i) {
        const int f = functions[i];
        ControlsFunctionName(f, page->labels[f], sizeof(page->labels[f]));
        // The name lights up while its control is held, so a binding can be tried out on this
        // page.
        const bool down = IsControlDown(f, 1) != 0;
        const Colour *nameColour = down ? &InterfaceColours.textSelected : &InterfaceColours.textUnselected;
        // Functions below the Ctrl range have a key that can be assigned. From there on the key is
        // fixed, and its message text is edited in the same column.
        if (f < FunctionCtrlF1) {
            GetKeyName(KeyBindingTable[f].key, page->keyNames[f], sizeof(page->keyNames[f]));
            AddItemLatin(page, keyX0, y, keyX1, y + row, f, page->keyNames[f], 0, 0, ItemButton,
                         page->pendingKey == f ? &InterfaceColours.textSelected : &InterfaceColours.textString,
                         ControlsStartKeyAssign);
            AddItem(nullptr, -0.67f, y, keyX0 - 0.01f, y + row, 0, page->labels[f], 0, 2, ItemTextRight, nameColour,
                    nullptr);
        } else {
            AddItem(nullptr, -0.67f, y, keyX0 - 0.01f, y + row, 0, page->labels[f], 0, 2, ItemTextRight, nameColour,
                    nullptr);
            AddItemLatin(page, keyX0, y, keyX1, y + row, ControlsMessageOf(f), ControlsMessageOf(f), FKeyMessageSize,
                         page->labels[f], ItemTextField, &InterfaceColours.textString, nullptr);
        }
        if (wheel) {
            // A negative button number means no button is bound.
            const int button = KeyBindingTable[f].button;
            if (button >= 0) {
                std::snprintf(page->buttonTexts[f], sizeof(page->buttonTexts[f]), Tx(Text_3a_butt_num), button);
            } else {
                CopyString(page->buttonTexts[f], Tx(Text_3a_oht_none), sizeof(page->buttonTexts[f]));
            }
            AddItem(page, buttonX0, y, buttonX1, y + row, f, page->buttonTexts[f], 0, 0, ItemButton,
                    page->pendingButton == f ? &InterfaceColours.textSelected : &InterfaceColours.textString,
                    ControlsStartButtonAssign);
        }
        y += row;
    }
    // The list of held buttons belongs to the tabs before the axes tab and needs a wheel or
    // joystick.
    if (!wheel || page->listTab >= ControlsTabAxes) {
        return;
    }
    // The controller buttons held now, with what they are bound to.
    int shown = 0;
    float py = -0.05f;
    // Stops after eight lines, so the texts on the page are not overrun when many buttons are
    // held.
    for (int b = 0; b < ButtonStateCount && b < ButtonStateSize && shown < 8; ++b) {
        if (ButtonState[b] == 0) {
            continue;
        }
        char function[32] = "";
        for (int f = 0; f < ButtonFunctionCount; ++f) {
            // The first function bound to the button is shown. If none is, the text stays empty
            // and the number stands alone.
            if (KeyBindingTable[f].button == b) {
                ControlsFunctionName(f, function, sizeof(function));
                break;
            }
        }
        std::snprintf(page->pressedTexts[shown], sizeof(page->pressedTexts[shown]), "%d %s", b, function);
        AddItem(nullptr, 0.3f, py, 0.6f, py + row, 0, page->pressedTexts[shown], 0, 1, ItemTextLeft,
                &InterfaceColours.textSelected, nullptr);
        py += row;
        ++shown;
    }
}

void AddControlsReservedColumn()
{
    const float row = CurrentRowLayout->rowHeight;
    const float x0 = 0.65f;
    const float x1 = 0.95f;
    float y = -0.75f;
    AddItem(nullptr, x0, y, x1, y + row, 0, Tx(Text_3a_reskeysh), 0, 2, ItemTextRight, &InterfaceColours.titleGrey,
            nullptr);
    for (const ControlsReservedKey &key : ControlsReservedKeys) {
        y += row;
        AddItemLatin(nullptr, x0, y, x1, y + row, 0, key.text, 0, 2, ItemTextRight, &InterfaceColours.textUnselected,
                     nullptr);
    }
    y += 1.5f * row;
    AddItem(nullptr, x0, y, x1, y + row, 0, Tx(Text_3a_shftplus), 0, 2, ItemTextRight, &InterfaceColours.titleGrey,
            nullptr);
    for (TextId line : ControlsShiftLines) {
        y += row;
        AddItem(nullptr, x0, y, x1, y + row, 0, Tx(line), 0, 2, ItemTextRight, &InterfaceColours.textUnselected,
                nullptr);
    }
}

void AddControlsAxesTab(ControlsOptionsPage *page)
{
    const RowLayout &layout = *CurrentRowLayout;
    float row = layout.rowHeight;
    // While an axis is being assigned the two sides swap roles: the functions lose their page and
    // turn grey, and the axes on the right become clickable.
    const bool assigning = page->pendingAxis >= 0;
    float y = -0.05f + row;
    if (!assigning) {
        AddItem(nullptr, -0.45f, y, 0.15f, y + row, 0, Tx(Text_3a_selfunca), 0, 0, ItemPlainButton,
                &InterfaceColours.titleGrey, nullptr);
    } else {
        char name[32];
        std::snprintf(name, sizeof(name), "%s", Tx(ControlsAxisNames[page->pendingAxis]));
        std::snprintf(page->prompt, sizeof(page->prompt), Tx(Text_3a_selaxfrx), name);
        AddItem(nullptr, -0.65f, 0.85f, 0.65f, 0.95f, 0, page->prompt, 0, 0, ItemButton, &InterfaceColours.bigText,
                nullptr);
    }
    y += row;
    int functions[AxisFunctionCount];
    const int count = ControlsAxisFunctions(functions);
    for (int i = 0; i < count; ++i) {
        const int f = functions[i];
        const Colour *colour = assigning ? &InterfaceColours.textUnavailable : &InterfaceColours.textUnselected;
        AddItem(assigning ? nullptr : page, -0.45f, y, -0.15f, y + row, f, Tx(ControlsAxisNames[f]), 0, 0, ItemButton,
                colour, ControlsStartAxisAssign);
        // A binding to a controller axis stays stored for the controller's
        // return, but with no controller attached nothing is bound to it.
        const int axis = AxisBindingTable[f].axis;
        // The mouse axes have numbers of their own and are tested first; they work without a
        // controller, so the controller count does not matter for them.
        if (axis == AxisMouseX) {
            CopyString(page->axisTexts[f], Tx(Text_3d_aamousex), sizeof(page->axisTexts[f]));
        } else if (axis == AxisMouseY) {
            CopyString(page->axisTexts[f], Tx(Text_3d_aamousey), sizeof(page->axisTexts[f]));
        } else if (axis >= 0 && axis < MaxAxisCalibrations && ControllerCount > 0) {
            std::snprintf(page->axisTexts[f], sizeof(page->axisTexts[f]), Tx(Text_3a_axis_num), axis);
        } else {
            CopyString(page->axisTexts[f], "none", sizeof(page->axisTexts[f]));
        }
        // The binding is read, not clicked: shown in the readable colour of
        // the page's values.
        AddItem(nullptr, -0.15f, y, 0.0f, y + row, 0, page->axisTexts[f], 0, 0, ItemButton, &InterfaceColours.bigText,
                nullptr);
        AddItem(page, 0.0f, y, 0.15f, y + row, f,
                Tx(AxisBindingTable[f].invert != 0 ? Text_3a_invert_1 : Text_3a_invert_0), 0, 0, ItemButton,
                &InterfaceColours.textUnselected, ControlsToggleInvert);
        y += row;
    }
    y += row;
    static const char *noYes[2];
    noYes[0] = Tx(Text_3a_smlnobrk);
    noYes[1] = Tx(Text_3a_smlysbrk);
    // Static because the row keeps working on them through pointers and the handlers below capture
    // nothing, which lets them reach static locals but not ordinary ones. They are refreshed from
    // the settings on each pass.
    static int forceFeedback = 0;
    static int deadzones = 0;
    // Without a controller there is no force to feel: the row shows "no"
    // and cannot be changed, and the stored setting waits for a wheel.
    const bool controllers = ControllerCount > 0;
    forceFeedback = controllers ? static_cast<int>(ForceFeedbackOn) : 0;
    deadzones = static_cast<int>(RemoveDeadzones);
    AddChoiceRow(controllers ? page : nullptr, Tx(Text_3a_frcfdbak), y, &forceFeedback, 2, noYes,
                 [](MenuPage *, intptr_t, intptr_t) {
                     ForceFeedbackOn = static_cast<uint32_t>(forceFeedback);
                     // A changed force or deadzone setting asks for the input to be restarted.
                     RequestInputRestart();
                 },
                 0, nullptr);
    y += row;
    // With more than one force-capable controller the steering force goes to
    // the chosen one.
    static int forceDevice = 0;
    static const char *const deviceNumbers[ControlsMaxForceDevices] = {"1", "2", "3", "4", "5", "6", "7"};
    const int devices = ForceFeedbackDeviceCount();
    if (controllers && ForceFeedbackOn != 0 && devices > 1) {
        forceDevice = static_cast<int>(ForceDevice);
        AddChoiceRow(page, Tx(Text_3a_ffdevice), y, &forceDevice,
                     devices < ControlsMaxForceDevices ? devices : ControlsMaxForceDevices, deviceNumbers,
                     [](MenuPage *, intptr_t, intptr_t) {
                         ForceDevice = static_cast<uint32_t>(forceDevice);
                         RequestInputRestart();
                     },
                     0, nullptr);
        y += row;
    }
    AddChoiceRow(page, Tx(Text_3a_removedz), y, &deadzones, 2, noYes,
                 [](MenuPage *, intptr_t, intptr_t) {
                     RemoveDeadzones = static_cast<uint32_t>(deadzones);
                     RequestInputRestart();
                 },
                 0, nullptr);

    // The right block: calibration and the live axes.
    const int n = ControllerCount > 0 ? AxisCalibrationCount : 0;
    float top = 0.0f;
    ControlsAxisBlock(n, &top, &row);
    const float baseRow = layout.rowHeight;
    // Goes back up by the 3.5 rows that ControlsAxisBlock kept free: one for recalibrate, one and
    // a half for the lock buttons and one for the heading, which ends exactly at top.
    float ry = top - 3.5f * baseRow;
    AddItem(page, 0.5f, ry, 0.8f, ry + baseRow, 0, Tx(Text_3h_rec_axes), 0, 0, ItemButton,
            &InterfaceColours.bigText, ControlsRecalibrateAxes);
    ry += baseRow;
    AddItem(page, 0.5f, ry, 0.65f, ry + baseRow, 1, Tx(Text_3h_cal_lock), 0, 0, ItemButton,
            AxesCalibrated != 0 ? &InterfaceColours.textSelected : &InterfaceColours.textUnselected,
            ControlsSetCalibrationLock);
    AddItem(page, 0.65f, ry, 0.8f, ry + baseRow, 0, Tx(Text_3h_cal_unlk), 0, 0, ItemButton,
            AxesCalibrated == 0 ? &InterfaceColours.textSelected : &InterfaceColours.textUnselected,
            ControlsSetCalibrationLock);
    ry += 1.5f * baseRow;
    AddItem(nullptr, 0.5f, ry, 1.0f, ry + baseRow, 0, Tx(Text_3a_availaxs), 0, 0, ItemPlainButton,
            assigning ? &InterfaceColours.textSelected : &InterfaceColours.titleGrey, nullptr);
    float ay = top;
    const float scales[2] = {MouseSensitivityX, MouseSensitivityY};
    const TextId mouseNames[2] = {Text_3d_aamousex, Text_3d_aamousey};
    for (int m = 0; m < 2; ++m) {
        AddItem(assigning ? page : nullptr, 0.5f, ay, 0.8f, ay + row, m == 0 ? AxisMouseX : AxisMouseY,
                Tx(mouseNames[m]), 0, 0, ItemButton, &InterfaceColours.textUnselected, ControlsAssignPendingAxis);
        // The value packs axis and direction: 0 and 1 lower and raise X, 2 and 3 lower and raise
        // Y. ControlsStepMouseAxisScale takes it apart again.
        AddItemLatin(page, 0.8f, ay, 0.85f, ay + row, 2 * m, "\x8b", 0, 0, ItemButton, &InterfaceColours.bigText,
                      ControlsStepMouseAxisScale);
        AddItem(nullptr, 0.85f, ay, 0.95f, ay + row, scales[m], "\xd7 %.1f", 0, 0, ItemFloatValue,
                &InterfaceColours.bigText, nullptr);
        AddItemLatin(page, 0.95f, ay, 1.0f, ay + row, 2 * m + 1, "\x9b", 0, 0, ItemButton,
                      &InterfaceColours.bigText, ControlsStepMouseAxisScale);
        ay += row;
    }
    for (int k = 0; k < n; ++k) {
        const AxisCalibration &axis = AxisCalibrations[k];
        std::snprintf(page->axisNumbers[k], sizeof(page->axisNumbers[k]), "%d", k);
        AddItemLatin(nullptr, 0.5f, ay, 0.55f, ay + row, 0, page->axisNumbers[k], 0, 0, ItemButton,
                     &InterfaceColours.textUnselected, nullptr);
        // The item passes the index k of the calibration, while the name comes from the axis slot,
        // masked so that it stays within the eight names.
        AddItem(assigning ? page : nullptr, 0.55f, ay, 0.75f, ay + row, k, Tx(ControlsAxisSlotNames[axis.slot & 7]), 0,
                0, ItemButton, &InterfaceColours.textUnselected, ControlsAssignPendingAxis);
        AddItemLatin(page, 0.75f, ay, 0.8f, ay + row, k, "C", 0, 0, ItemButton, &InterfaceColours.bigText,
                     ControlsCentreAxis);
        // Maps -1000..1000 to 0.8..1.0: a value of 0 splits the bar at 0.9, and 500 at 0.95.
        const float split = 0.8f + (static_cast<float>(axis.value) + 1000.0f) * 0.0005f * 0.2f;
        const float middle = ay + 0.5f * row;
        DrawShadeRect(0.8f, middle - 0.01f, split, middle + 0.01f, 0xFFB4B43Cu);
        DrawShadeRect(split, middle - 0.01f, 1.0f, middle + 0.01f, 0xFF3C3CC8u);
        ay += row;
    }
}

void AddControlsRows(ControlsOptionsPage *page)
{
    // Must run before the rows are added, which show and edit these copies.
    ControlsLoadChoices(page);
    page->gaugeValue = ControlsSteerValue();
    const bool ownBackground = TopDisplayMode() == DisplayModeMenu;
    // The gauge gives way to the prompt of an assignment and is drawn only while the menu is the
    // top display mode.
    if (!ControlsPending(page) && page->pendingAxis < 0 && ownBackground) {
        RoundGaugeState gauge = {page->gaugeValue, 0.0f, page->gaugeScale};
        DrawRoundGauge(gauge, 0.95f);
    }
    if (ControlsPending(page)) {
        const int f = page->pendingKey >= 0 ? page->pendingKey : page->pendingButton;
        char name[32];
        ControlsFunctionName(f, name, sizeof(name));
        std::snprintf(page->prompt, sizeof(page->prompt), Tx(Text_3a_prsxforx),
                      Tx(page->pendingKey >= 0 ? Text_3a_smallkey : Text_3a_smallbut), name);
        AddItem(nullptr, -0.65f, 0.85f, 0.65f, 0.95f, 0, page->prompt, 0, 0, ItemButton, &InterfaceColours.bigText,
                nullptr);
    }
    AddControlsTypeButtons(page);
    AddControlsSettingRows(page, OptionRowsTop);
    // A tab can vanish under the user, for example the shifter tab when the shift type leaves 2.
    // The first button tab is then shown, which both control types offer.
    if (!IsControlsTabOffered(page->listTab)) {
        page->listTab = ControlsTabButtons1;
    }
    AddControlsTabs(page);
    if (page->listTab == ControlsTabAxes) {
        AddControlsAxesTab(page);
    } else {
        AddControlsFunctionList(page);
        AddControlsReservedColumn();
    }
    if (ControlsWheel() && ownBackground) {
        // For a control that is on a button, its bar shows the button's state, since the axis
        // input does not speak for it.
        const float handbrake = HandbrakeControl != 0 ? static_cast<float>(IsControlDown(FunctionHandbrake, 0))
                                                     : ControlInputs.handbrake;
        const float clutch =
            ClutchControl != 0 ? static_cast<float>(IsControlDown(FunctionClutch, 0)) : ControlInputs.clutch;
        const float brake =
            PedalAxesMode == 2 ? static_cast<float>(IsControlDown(FunctionBrake, 0)) : ControlInputs.brake;
        const float throttle =
            PedalAxesMode == 2 ? static_cast<float>(IsControlDown(FunctionAccelerate, 0)) : ControlInputs.throttle;
        DrawPedalBars(handbrake, clutch, brake, throttle, 0.95f, 0.95f, page->firstRun != 0 ? 0.75f : 1.0f);
    }
}

// The player-information packet that tells the race of changed controls:
// 1 when the page may go, 0 while it must wait a frame.
int ControlsSendPlayerInfo(ControlsOptionsPage *page)
{
    RaceObject *race = RaceObjectPtr;
    // With no race or no change there is nothing to send, and the page may close at once.
    if (race == nullptr || page->changed == 0) {
        return 1;
    }
    int index = -1;
    PlayerSlot *slot = race->FirstLocalSlot(&index);
    if (slot == nullptr) {
        return 1;
    }
    // While a guest is joining the packet is held back. The 0 keeps the closed page alive, and
    // RunControlsOptionsPage tries again in the next frame.
    if (RaceLinks.guestJoining != nullptr && RaceLinks.guestJoining() != 0) {
        return 0;
    }
    // Tested after the join check and before the ring check: once the session has ended no packet
    // is needed, so a full ring cannot keep the page waiting.
    if (SessionClosed != 0 || SessionEnding != 0) {
        return 1;
    }
    // Room is needed for the whole packet, 4 header bytes plus the player information. If it does
    // not fit now, the page waits a frame.
    if (WouldOverflowOwnRing(4 + PlayerInfoSize)) {
        return 0;
    }
    PlayerInfo info;
    FillPlayerInfo(&info, slot->carName[0] != 0 ? slot->carName : nullptr);
    // The player keeps its identity and place: these fields come from the slot and replace
    // whatever FillPlayerInfo put there.
    info.playerId = slot->info.playerId;
    info.connection = slot->info.connection;
    info.kind = slot->info.kind;
    info.gridIndex = slot->info.gridIndex;
    info.pitStart = slot->info.pitStart;
    uint8_t packet[4 + PlayerInfoSize] = {MP_NEW_PLAYER, slot->info.playerId, 0, 0};
    PackPlayerInfo(info, packet + 4);
    QueueGamePacket(packet, sizeof(packet));
    // Flushed at once rather than left in the batch.
    FlushGameBatch(1);
    // Cleared after the packet is queued, so another call does not send it again.
    page->changed = 0;
    return 1;
}

MenuPage *RunControlsOptionsPage(MenuPage *base)
{
    ControlsOptionsPage *page = AsControls(base);
    if (!page->Active) {
        // Comes before the files are written and the page is deleted, because a 0 means this
        // branch runs again in the next frame with the page still needed.
        if (ControlsSendPlayerInfo(page) == 0) {
            return page;
        }
        // On the first run just the function key messages are written here; the settings, controls
        // and calibration files are left alone.
        if (page->firstRun != 0) {
            WriteFKeyMessages();
        } else {
            SaveSettings();
            WriteControlsFile();
            WriteCalibrationFile();
            WriteFKeyMessages();
        }
        delete page;
        return nullptr;
    }
    RunChildPage(page);
    // Under a child the page neither looks for keys or buttons nor adds rows, so typing there
    // cannot complete an assignment.
    if (PageHasChild(page)) {
        return page;
    }
    // Detection runs before the rows are built, so a new binding shows in the same frame and the
    // prompt is already gone.
    ControlsDetectKey(page);
    ControlsDetectButton(page);
    BeginRows(Tx(Text_3a_tit_cont), OptionRowLayout, 0);
    AddControlsRows(page);
    return page;
}

}  // namespace

int IsAssignableKey(int code)
{
    // Accepts codes up to 5, the space (32), digits, capital letters and 256 to 261. Some reserved
    // keys, such as 'T' (84), pass this test too, so ReservedKeyText has to be asked first.
    return code < 6 || code == 32 || (code >= 48 && code <= 57) || (code >= 65 && code <= 90) ||
                   (code >= 256 && code <= 261)
               ? 1
               : 0;
}

const char *ReservedKeyText(int code)
{
    for (const ControlsReservedKey &key : ControlsReservedKeys) {
        if (key.code == code) {
            return key.text;
        }
    }
    return nullptr;
}

int IsControlsTabOffered(int tab)
{
    switch (tab) {
    case ControlsTabButtons1:
    case ControlsTabButtons2:
        return 1;
    case ControlsTabCtrl:
    case ControlsTabAlt:
    case ControlsTabAxes:
        // The Ctrl, Alt and axes tabs need the wheel and joystick type; the shifter tab also needs
        // shift type 2.
        return ControlsWheel() ? 1 : 0;
    case ControlsTabShifter:
        return ControlsWheel() && ShifterMode == 2 ? 1 : 0;
    default:
        return 0;
    }
}

int ControlsTabFunctions(int tab, int functions[ButtonFunctionCount])
{
    int first = 0;
    // The ranges are inclusive, and this start value makes an empty one. The longest covers 12
    // functions, for example 0 to 11.
    int last = -1;
    switch (tab) {
    case ControlsTabButtons1:
        first = 0;
        last = 11;
        break;
    case ControlsTabButtons2:
        first = 12;
        last = 20;
        break;
    case ControlsTabCtrl:
        first = 29;
        last = 40;
        break;
    case ControlsTabAlt:
        first = 41;
        last = 52;
        break;
    case ControlsTabShifter:
        first = 21;
        last = 28;
        break;
    default:
        return 0;
    }
    int count = 0;
    for (int f = first; f <= last; ++f) {
        const bool steerKey = f <= FunctionSteerSlow;
        // The steering keys are left out when a wheel or the mouse steers, so the first tab can
        // hold fewer than its 12 functions.
        if (steerKey && (ControlsWheel() || SteerKb == 0)) {
            continue;
        }
        if (f >= FunctionCtrlF1 && !ControlsWheel()) {
            continue;
        }
        functions[count++] = f;
    }
    return count;
}

void ControlsOnKey(MenuPage *base, int code)
{
    ControlsOptionsPage *page = AsControls(base);
    // Picks the field of the running assignment, in the order key, button, axis. The pointer lets
    // the code below cancel or clear it without repeating itself for each kind.
    int *pending = page->pendingKey >= 0      ? &page->pendingKey
                   : page->pendingButton >= 0 ? &page->pendingButton
                   : page->pendingAxis >= 0   ? &page->pendingAxis
                                              : nullptr;
    if (pending != nullptr) {
        // Enter and Escape end the assignment and keep the old binding.
        if (code == VkReturn || code == VkEscape) {
            *pending = -1;
        } else if (code == ControlsDeleteKey) {
            if (pending == &page->pendingKey) {
                KeyBindingTable[*pending].key = ControlsNoBinding;
            } else if (pending == &page->pendingButton) {
                KeyBindingTable[*pending].button = ControlsNoBinding;
            } else {
                AxisBindingTable[*pending].axis = AxisNone;
            }
            *pending = -1;
        }
        // Other keys are swallowed while something is pending: ControlsDetectKey polls the key
        // state itself, and the page must not also react to the key being bound.
        return;
    }
    // On the first run the default page keys are switched off.
    if (page->firstRun != 0) {
        return;
    }
    DefaultPageKey(base, code);
}

int ControlsOnInput(MenuPage *base, MouseEvent *event)
{
    // While a key or button is awaited, clicks reach no item, so the page cannot be changed
    // halfway through an assignment.
    if (ControlsPending(AsControls(base))) {
        return 0;
    }
    return HandleItemInput(base, event);
}

void ControlsMarkChanged(MenuPage *base, intptr_t, intptr_t)
{
    // Changed controls end a replay recording. The flag set next makes ControlsSendPlayerInfo
    // report the change when the page closes.
    StopReplayRecording();
    AsControls(base)->changed = 1;
}

void ControlsSetControlType(MenuPage *base, intptr_t, intptr_t value)
{
    ControlType = value != 0 ? 1 : 0;
    RequestInputRestart();
    ControlsMarkChanged(base);
    // The open tab may not exist for the new type, and the first button tab is offered for both.
    AsControls(base)->listTab = ControlsTabButtons1;
}

void ControlsSelectTab(MenuPage *base, intptr_t, intptr_t tab)
{
    ControlsOptionsPage *page = AsControls(base);
    page->listTab = static_cast<int>(tab);
    // Drops an axis still being assigned: its prompt is drawn on the axes tab, and left pending it
    // would go on swallowing keys on another tab.
    page->pendingAxis = -1;
}

void ControlsStartButtonAssign(MenuPage *base, intptr_t, intptr_t function)
{
    ControlsOptionsPage *page = AsControls(base);
    // Buttons already held at the click are recorded, so a switch that is constantly on is not
    // taken as the answer.
    std::memcpy(page->buttonSnapshot, ButtonState, sizeof(page->buttonSnapshot));
    page->pendingButton = static_cast<int>(function);
    PlayInterfaceSound(2);
}

void ControlsStartKeyAssign(MenuPage *base, intptr_t, intptr_t function)
{
    ControlsOptionsPage *page = AsControls(base);
    for (int code = 0; code < KeyCodeCount; ++code) {
        // Stored as 0 or 1, the same form ControlsDetectKey compares with.
        page->keySnapshot[code] = KeyDown(code) ? 1 : 0;
    }
    page->pendingKey = static_cast<int>(function);
    PlayInterfaceSound(2);
}

void ControlsDetectKey(ControlsOptionsPage *page)
{
    if (page->pendingKey < 0) {
        return;
    }
    for (int code = 0; code < KeyCodeCount; ++code) {
        const uint8_t state = KeyDown(code) ? 1 : 0;
        // A change in either direction counts, so letting go of a key that was down in the
        // snapshot is noticed as well.
        if (state == page->keySnapshot[code]) {
            continue;
        }
        // Asked before IsAssignableKey, since several reserved keys would pass that test: '1' is
        // code 49, within 48 to 57. The refusal ends the assignment and leaves the binding as it
        // was.
        if (const char *reserved = ReservedKeyText(code)) {
            ShowTextBoxF(page, "%s", reserved);
            ControlsEndKey(page);
            return;
        }
        if (IsAssignableKey(code)) {
            // The lowest changed code that can be bound wins if several keys change in one frame.
            // Changed keys that are neither reserved nor assignable are passed over, and the
            // search goes on.
            AssignKey(page->pendingKey, code);
            ControlsEndKey(page);
            return;
        }
    }
}

void ControlsDetectButton(ControlsOptionsPage *page)
{
    // Buttons are looked for with the wheel and joystick type alone.
    if (page->pendingButton < 0 || !ControlsWheel()) {
        return;
    }
    for (int b = 0; b < ButtonStateSize; ++b) {
        if (ButtonState[b] == page->buttonSnapshot[b]) {
            continue;
        }
        AssignButton(page->pendingButton, b);
        // The button just bound must not also send its message key.
        std::memset(FunctionKeyHeld, ControlsButtonHeldMark, sizeof(FunctionKeyHeld));
        page->pendingButton = -1;
        return;
    }
}

int ControlsAxisFunctions(int functions[AxisFunctionCount])
{
    int count = 0;
    functions[count++] = AxisSteer;
    // The pedals take one combined axis in mode 0 and two separate ones in mode 1. In mode 2 they
    // are on buttons, so no pedal axis is listed.
    if (PedalAxesMode == 0) {
        functions[count++] = AxisCombinedPedals;
    } else if (PedalAxesMode == 1) {
        functions[count++] = AxisThrottle;
        functions[count++] = AxisBrake;
    }
    functions[count++] = AxisLookHeading;
    functions[count++] = AxisLookPitch;
    functions[count++] = AxisLookRoll;
    functions[count++] = AxisClutch;
    functions[count++] = AxisHandbrake;
    if (ShifterMode == 3) {
        functions[count++] = AxisShifterX;
        functions[count++] = AxisShifterY;
    }
    return count;
}

void ControlsStartAxisAssign(MenuPage *base, intptr_t, intptr_t function)
{
    AsControls(base)->pendingAxis = static_cast<int>(function);
    PlayInterfaceSound(2);
}

void ControlsAssignPendingAxis(MenuPage *base, intptr_t, intptr_t axis)
{
    ControlsOptionsPage *page = AsControls(base);
    // Without a pending function the click is ignored.
    if (page->pendingAxis >= 0) {
        AssignAxis(page->pendingAxis, static_cast<int>(axis));
        page->pendingAxis = -1;
    }
}

void ControlsToggleInvert(MenuPage *, intptr_t, intptr_t function)
{
    if (function >= 0 && function < AxisFunctionCount) {
        // Flips between 0 and 1. The range test above keeps an unknown function from writing
        // outside the table.
        AxisBindingTable[function].invert ^= 1;
    }
}

void ControlsCentreAxis(MenuPage *, intptr_t, intptr_t axis)
{
    // The index must lie within both the axes in use and the array itself.
    if (axis < 0 || axis >= AxisCalibrationCount || axis >= MaxAxisCalibrations) {
        return;
    }
    AxisCalibration &calibration = AxisCalibrations[axis];
    const int c = calibration.value;
    const int up = calibration.maximum - c;
    const int down = c - calibration.minimum;
    // The present position becomes the middle, and the nearer end sets the range on both sides. At
    // 200 within -1000..1000 the distances are 800 and 1200, so the new range is -600..1000 and
    // does not reach past an old end.
    const int m = up < down ? up : down;
    calibration.minimum = static_cast<int16_t>(c - m);
    calibration.maximum = static_cast<int16_t>(c + m);
}

void ControlsRecalibrateAxes(MenuPage *page, intptr_t, intptr_t)
{
    // With no controller there is nothing to calibrate, and the stored calibration and its lock
    // are left untouched.
    if (ControllerCount == 0) {
        ShowTextBoxF(page, "%s", Tx(Text_3k_nocalibr));
        return;
    }
    // The lock is released together with the reset, so the page then shows the calibration as
    // unlocked.
    AxesCalibrated = 0;
    ResetAxisCalibrations(0);
}

void ControlsSetCalibrationLock(MenuPage *, intptr_t, intptr_t value)
{
    AxesCalibrated = value != 0 ? 1 : 0;
    MarkCalibrationChanged();
    // Written at once, since a page closed on the first run does not write the calibration file.
    WriteCalibrationFile();
}

void ControlsStepMouseAxisScale(MenuPage *, intptr_t click, intptr_t value)
{
    float &scale = value < 2 ? MouseSensitivityX : MouseSensitivityY;
    // A click whose low two bits are 2 moves a whole unit, other clicks a tenth.
    const float step = (click & 3) == 2 ? 1.0f : 0.1f;
    // Odd values raise and even values lower the scale.
    float next = scale + (value % 2 != 0 ? step : -step);
    // Rounding to tenths stops small float errors from adding up over many clicks. The result is
    // then held to 1..20: a whole step down from 1.4 gives 0.4 and ends at 1.
    next = std::round(next * 10.0f) / 10.0f;
    scale = next < 1.0f ? 1.0f : (next > 20.0f ? 20.0f : next);
}

void ControlsAxisBlock(int n, float *top, float *row)
{
    const float base = CurrentRowLayout->rowHeight;
    // Places the block so that its n + 2 rows, the two mouse axes included, end at 0.85. With n =
    // 0 and a row of 0.05, y0 is 0.85 - 0.15 - 0.125 = 0.575, top is 0.75 and two rows reach 0.85.
    float y0 = 0.85f - static_cast<float>(n + 3) * base - 2.5f * base;
    // A long list would push the block off the upper edge, so its start is held at -0.75 and the
    // rows have to shrink instead.
    if (y0 < -0.75f) {
        y0 = -0.75f;
    }
    *top = y0 + 3.5f * base;
    *row = base;
    const float needed = static_cast<float>(n + 2) * base;
    // Squeezes the rows into the space that is left. With n = 32 and a row of 0.05, top is -0.575
    // and 1.7 is needed, but 1.425 is there, so the rows become about 0.042 high.
    if (*top + needed > 0.85f) {
        *row = (0.85f - *top) / needed * base;
    }
}

MenuPage *ControlsOptionsPageCreate(MenuPage *parent, uint32_t firstRun)
{
    ControlsOptionsPage *page =
        CreateOptionPage<ControlsOptionsPage>(parent, RunControlsOptionsPage, ControlsOnKey, ControlsOnInput);
    // Stored as 0 or 1. It changes what is saved at closing, switches off the default keys and
    // alters the size of the pedal bars.
    page->firstRun = firstRun != 0 ? 1 : 0;
    return page;
}
