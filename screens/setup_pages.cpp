/*
 * Builds the car setup panel of the setup screen, a row of page buttons and the one page they
 * choose, as menu items remade each frame. DrawSetupInfoPanel checks the chosen page against the
 * car, lays out the buttons and calls that page's function with a shared context. The page
 * functions place labels, sliders and buttons through the row builders further down. Items hold
 * pointers straight into the setup, the colours, the pit strategy or a player setting, so a click
 * edits the value in place and then runs the callback given with the row, where there is one.
 * UpdateSetupInfo has to run before the colours page can offer anything, since it finds which
 * colour slots the car's models use.
 */
#include "screens/setup_pages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/car_handicaps.h"
#include "core/controls.h"
#include "core/player_file.h"
#include "core/settings.h"
#include "core/translation_table.h"
#include "render/object_file.h"
#include "ui/interface_colours.h"
#include "ui/row_builders.h"
#include "ui/translation.h"
#include "vehicle/car_class.h"
#include "vehicle/car_colours.h"
#include "vehicle/car_data_file.h"
#include "vehicle/car_object.h"
#include "vehicle/car_setup.h"
#include "vehicle/tyre_type_table.h"

// The page on show, 0 to SetupPageCount - 1. It outlives a change of car, so DrawSetupInfoPanel
// checks it again each frame.
int32_t SetupPageIndex = 0;
// 1 for each body colour slot that the current car's model uses, else 0. UpdateSetupInfo fills it
// and SetupColoursPage reads it; the wheel slots below work the same way.
uint8_t SetupBodySlots[4] = {};
uint8_t SetupWheelSlots[4] = {};
// The speed at which the downforce page works out its forces. It belongs to the page and not to
// the car's setup, so changing it marks nothing as changed.
float SetupAeroTestSpeed = 40.0f;

// Indexed by the setup's tyreMaker byte; the tyres page clamps the byte to the last entry before
// it looks here.
const char *const TyreMakerNames[TyreMakerCount] = {"Kestrel", "Norrland", "Vantor", "Ruvalo",
                                                    "Ashgrove", "Tessaline", "Orbek"};

namespace {

constexpr float SetupRowStep = 0.05f;
// The right end of a row that its controls take; the label gets the rest. In the left column,
// -0.65 to 0.1, the label ends at -0.2 and the controls run from there to 0.1.
constexpr float SetupValueWidth = 0.3f;
constexpr float SetupButtonWidth = 0.03f;
constexpr float SetupLeftX0 = -0.65f;
constexpr float SetupLeftX1 = 0.1f;
constexpr float SetupRightX0 = 0.2f;
constexpr float SetupRightX1 = 0.95f;
constexpr float SetupTopY = 0.5f;
constexpr float SetupPi = 3.14159265f;

// The formatted texts of this frame's items: the items point into them
// until the next frame builds its own.
constexpr int SetupTextCount = 160;
// Bytes per text with the terminator. The formatting functions are given this size and cut off
// what is longer.
constexpr int SetupTextSize = 96;
char SetupTexts[SetupTextCount][SetupTextSize];
int SetupTextNext = 0;

// Hands out the next buffer of the ring, emptied. After SetupTextCount calls it comes round to the
// first again, so one frame must take no more than that many or its earlier items would show later
// texts.
char *SetupText()
{
    char *text = SetupTexts[SetupTextNext];
    SetupTextNext = (SetupTextNext + 1) % SetupTextCount;
    text[0] = 0;
    return text;
}

// Returns the address of its argument, which the item keeps, so it must be given a lasting colour
// such as a member of InterfaceColours. A conditional expression between two such members of one
// type still names the member itself and is fine here; a temporary would not be.
const Colour *SetupColour(const InterfaceColour &colour)
{
    return &colour;
}

float SetupRowBottom(float y)
{
    return y + SetupRowStep;
}

// A text without a callback. The item keeps the pointer, so the text must be a literal, a
// translation or a buffer from SetupText, not a local array.
void AddSetupLabel(MenuPage *page, const char *text, float x0, float x1, float y, const Colour *colour)
{
    AddItem(page, x0, y, x1, SetupRowBottom(y), 0, text, 0, 1, ItemTextLeft, colour, nullptr);
}

// A text button (arrows, choices, page buttons): the callback gets the click
// and the id.
void AddSetupButton(MenuPage *page, const char *text, float x0, float x1, float y, int id, ItemCallback callback,
                    const Colour *colour)
{
    // The button is drawn in by 0.005 at top and bottom, which leaves it 0.04 high in its 0.05 row
    // and keeps buttons in neighbouring rows from touching.
    AddItem(page, x0, y + 0.005f, x1, SetupRowBottom(y) - 0.005f, id, text, 0, 0, ItemButton, colour, callback);
}

// "‹" id, then the text, then "›" id + 1, over x0..x1.
void AddSetupSpin(MenuPage *page, const char *text, float x0, float x1, float y, int id, ItemCallback callback)
{
    // The bytes are the single angle quotes of code page 1252. They are static because the items
    // point at them after this function has returned.
    static const char Left[] = "\x8b";
    static const char Right[] = "\x9b";
    const Colour *colour = SetupColour(InterfaceColours.textSelected);
    AddSetupButton(page, Left, x0, x0 + 0.05f, y, id, callback, colour);
    AddSetupLabel(page, text, x0 + 0.06f, x1 - 0.06f, y, colour);
    // Each spin takes two ids, so spins that share a callback need ids two apart: the
    // differentials use 0 for the rear axle, 2 for the front and 4 for the centre. An even id
    // means one step back, the odd one after it a step forward.
    AddSetupButton(page, Right, x1 - 0.05f, x1, y, id + 1, callback, colour);
}

// Rounds halves upward, below zero too: 2.5 gives 3 and -2.5 gives -2. A plain cast would cut
// towards zero instead.
int SetupRound(float value)
{
    return static_cast<int>(std::floor(value + 0.5f));
}

// Maps a stored byte linearly to the value shown. With camber's limits, bytes 0 to 90 for -4.5 to
// 4.5, byte 60 gives 60 / 90 * 9 - 4.5 = 1.5. A byte outside its limits is not clamped and shows a
// value beyond the shown range.
float SetupByteShown(int byte, float shownMin, float shownMax, int byteMin, int byteMax)
{
    // A range of one value, such as a wing angle whose two limits are equal, would divide by zero
    // below.
    if (byteMax == byteMin) {
        return shownMin;
    }
    return static_cast<float>(byte - byteMin) / static_cast<float>(byteMax - byteMin) * (shownMax - shownMin) +
           shownMin;
}

// The pages' shared state while one page is built.
struct SetupPageContext {
    MenuPage *page;
    const SetupPageCallbacks *calls;
    // Edited in place: rows keep pointers to its fields, so the setup has to stay where it is for
    // as long as this frame's items are in use. The same holds for the colours.
    CarSetup *setup;
    CarColours *colours;
    CarObject *car;
    // Fuel for one lap in the unit of the tank size; zero or less means no estimate, and the
    // strategy title leaves it out.
    float lapFuel;
};

// The top of row n of a column. Larger n gives larger y: row 0 starts at 0.5, row 9 at 0.95.
float SetupRow(int n)
{
    return SetupTopY + SetupRowStep * static_cast<float>(n);
}

// Axle 0 is the rear and axle 1 the front throughout these pages. A negative wheel index marks an
// empty side, and one wheel is enough, so an axle with a single wheel still gets its rows.
int SetupAxleExists(const CarObject *car, int axle)
{
    return car->axleWheels[axle][0] >= 0 || car->axleWheels[axle][1] >= 0;
}

// This and the next two tests decide which rows the brakes page shows. DrawSetupInfoPanel uses the
// same three to choose that page's button text, so a new aid has to be added in both places.
int SetupHasTractionControl(const CarObject *car)
{
    return (car->aidFlags & 1u) != 0;
}

int SetupHasEngineBrakeAid(const CarObject *car)
{
    return (car->aidFlags & 2u) != 0;
}

int SetupHasAntiLock(const CarObject *car)
{
    return (car->dataFlags2 & 1u) != 0;
}

int SetupClassAllowsBrakeBalance(const CarObject *car)
{
    // The range is tested first because the class indexes a table; a car with a class outside it
    // simply gets no brake balance row.
    return car->vehicleClass >= 0 && car->vehicleClass < CarClassCount &&
           CarClassTable[car->vehicleClass].frontBrakes != 0;
}

// Types 2 and 3 are the ones for which the final drive page adds further rows. A number outside
// the table gives "?" instead of reading past its end.
const char *SetupDiffName(int type)
{
    static const TextId Names[] = {Text_3g_dif_open, Text_3g_dif_lock, Text_3g_dif_visc, Text_3g_dif_clsd};
    return type >= 0 && type < 4 ? Tx(Names[type]) : "?";
}

const char *SetupCentreDiffName(int type)
{
    // The centre differential knows two kinds here: 1 has its own text and any other value reads
    // as open.
    return Tx(type == 1 ? Text_3g_dif_visc : Text_3g_dif_open);
}

// The type is the same index that TyreTypeTable uses for the best temperature, so the order of
// these texts has to match that table.
const char *SetupTyreTypeName(int type)
{
    static const TextId Names[] = {Text_3g_tt_sl_r1, Text_3g_tt_sl_r2, Text_3g_tt_sl_r3, Text_3g_tt_sl_r4,
                                   Text_3a_tt_roads, Text_3a_tt_roadn, Text_3a_tt_hybri, Text_3a_tt_knobb};
    return type >= 0 && type < 8 ? Tx(Names[type]) : "?";
}

// Drive byte 0 none, 1 rear, 2 front, 3 four-wheel; the texts stand in the
// table in that order.
const char *SetupDriveName(int drive)
{
    static const TextId Names[] = {Text_3a_drv_none, Text_3a_drv_fron, Text_3a_drv_rear, Text_3a_drv_four};
    return Tx(Names[drive & 3]);
}

const char *SetupGearboxName(int kind)
{
    static const TextId Names[] = {Text_3a_smalnone, Text_3h_box_hpat, Text_3h_box_bike,
                                   Text_3h_box_sequ, Text_3h_box_seqi, Text_3h_box_semi};
    return kind >= 0 && kind < 6 ? Tx(Names[kind]) : "?";
}

// --- Page 0: information and strategy -------------------------------------------------------------------

void SetupInfoPage(const SetupPageContext &c)
{
    const CarObject *car = c.car;
    const Colour *selected = SetupColour(InterfaceColours.textSelected);
    const Colour *title = SetupColour(InterfaceColours.titleGrey);
    char *lines[7];
    // Seven buffers are taken before the call because FormatSetupInfoLines writes into lines it is
    // given and hands out none itself.
    for (char *&line : lines) {
        line = SetupText();
    }
    FormatSetupInfoLines(car, lines, SetupTextSize);
    for (int i = 0; i < 7; ++i) {
        AddSetupLabel(c.page, lines[i], SetupLeftX0, SetupLeftX1, SetupRow(i), selected);
    }
    // One configuration leaves nothing to choose, so the heading and the spin appear from two
    // upward.
    if (car->partNameCount > 1) {
        AddSetupLabel(c.page, Tx(Text_3g_configur), SetupLeftX0, SetupLeftX1, SetupRow(8), title);
        // A choice beyond this car's list falls back to the first name for display. The setup's
        // own value stays as it is.
        const int part = c.setup->partChoice < car->partNameCount ? c.setup->partChoice : 0;
        char *name = SetupText();
        // The precision stops the copy after 16 characters, so a name that fills its field without
        // a terminator is still read within it.
        std::snprintf(name, SetupTextSize, "%.16s", car->partNames[part].name);
        AddSetupSpin(c.page, name, SetupLeftX0, SetupLeftX1, SetupRow(9), 0, c.calls->stepConfiguration);
    }

    // Right column: strategy.
    char *strategy = SetupText();
    FormatStrategyTitle(car->tankSize, c.lapFuel, strategy, SetupTextSize);
    AddSetupLabel(c.page, strategy, SetupRightX0, SetupRightX1, SetupRow(0), title);
    // The strategy is one global object and not part of the car's setup, so its three rows report
    // through markStartValuesChanged and not through setupChanged.
    PitStrategy &s = DefaultPitStrategy;
    // The byte is the percentage itself. The starting fuel goes down to 1, while the fuel for a
    // stop in the next row may be 0.
    AddSetupByteRow(c.page, Tx(Text_3g_fuel_sta), SetupRightX0, SetupRightX1, SetupRow(1), &s.fuelStart, nullptr,
                    1.0f, 100.0f, 1, 100, c.calls->markStartValuesChanged, 0);
    AddSetupByteRow(c.page, Tx(Text_3g_fuel_pit), SetupRightX0, SetupRightX1, SetupRow(2), &s.fuelPit, nullptr, 0.0f,
                    100.0f, 0, 100, c.calls->markStartValuesChanged, 0);
    // Zero has a text of its own. Both texts go through the same format call with one number, and
    // printf ignores a number that the text has no place for.
    AddSetupByteRow(c.page, s.tyreLimit == 0 ? Tx(Text_3g_tyre_all) : Tx(Text_3g_tyre_lim), SetupRightX0,
                    SetupRightX1, SetupRow(3), &s.tyreLimit, nullptr, 0.0f, 90.0f, 0, 90,
                    c.calls->markStartValuesChanged, 0);

    // Handicaps: the race's for this model in the title, the voluntary ones
    // in the rows.
    int raceMass = 0;
    int raceRestriction = 0;
    // Looks up what the race imposes on this car model by its short name. The mass is needed again
    // below for the position row.
    GetRaceHandicap(car->shortName, &raceMass, &raceRestriction);
    char *handicaps = SetupText();
    FormatHandicapTitle(raceMass, raceRestriction, handicaps, SetupTextSize);
    AddSetupLabel(c.page, handicaps, SetupRightX0, SetupRightX1, SetupRow(5), title);
    CarSetup &setup = *c.setup;
    // Mode 2 greys the label while the restriction is 0. The controls stay active, which is how
    // the value is raised from 0 again.
    AddSetupByteRow(c.page, Tx(Text_3h_vol_tres), SetupRightX0, SetupRightX1, SetupRow(6), &setup.intakeRestriction,
                    nullptr, 0.0f, 50.0f, 0, 50, c.calls->setupChanged, setup.intakeRestriction == 0 ? 2 : 0);
    // The limit is both the shown and the byte maximum, so one byte step is one unit of mass.
    const int massLimit = VoluntaryMassLimit(car->bodyMass);
    AddSetupByteRow(c.page, Tx(Text_3h_vol_mass), SetupRightX0, SetupRightX1, SetupRow(7), &setup.addedMass, nullptr,
                    0.0f, static_cast<float>(massLimit), 0, massLimit, c.calls->setupChanged,
                    setup.addedMass == 0 ? 2 : 0);
    // Where the mass sits matters as soon as there is some, whether the driver added it or the
    // race did, so either one takes the grey off the label.
    AddSetupByteRow(c.page, Tx(Text_3h_mass_pos), SetupRightX0, SetupRightX1, SetupRow(8), &setup.addedMassPosition,
                    nullptr, 0.0f, 100.0f, 0, 100, c.calls->setupChanged,
                    setup.addedMass != 0 || raceMass != 0 ? 0 : 2);
}

// --- Page 1: colours and skin ----------------------------------------------------------------------------

void SetupColoursPage(const SetupPageContext &c)
{
    const Colour *title = SetupColour(InterfaceColours.titleGrey);
    AddSetupLabel(c.page, Tx(Text_3a_bodycolt), SetupLeftX0, SetupLeftX1, SetupRow(0), title);
    AddSetupLabel(c.page, Tx(Text_3a_whlscolt), SetupRightX0, SetupRightX1, SetupRow(0), title);
    for (int group = 0; group < 2; ++group) {
        const uint8_t *used = group == 0 ? SetupBodySlots : SetupWheelSlots;
        Colour *colours = group == 0 ? c.colours->body : c.colours->rim;
        const float x = group == 0 ? SetupLeftX0 : SetupRightX0;
        int placed = 0;
        for (int slot = 0; slot < 4; ++slot) {
            // Slots that the model does not use are passed over and the later ones move up, so the
            // buttons leave no holes.
            if (used[slot] == 0) {
                continue;
            }
            // Two blocks side by side, then a second line. With slots 1 and 3 in use, placed is 0
            // and 1 and both stand on the first line, at x and x + 0.4.
            const float x0 = x + 0.4f * static_cast<float>(placed % 2);
            const float y0 = placed < 2 ? 0.56f : 0.7f;
            // The pointer goes by slot and not by place, so each block edits the colour of its own
            // material however the blocks were moved up. Wheel colours report through the callback
            // for a rebuild, body colours through the lighter one.
            AddColourButtons(c.page, nullptr, x0, y0, x0 + 0.35f, y0 + 0.12f, &colours[slot], 10, 160,
                             group == 0 ? c.calls->coloursChanged : c.calls->coloursChangedRebuild);
            ++placed;
        }
    }
    // Just below the second line of colour blocks, which ends at 0.7 + 0.12 = 0.82.
    const float y = 0.85f;
    AddSetupLabel(c.page, Tx(Text_3a_texnamet), SetupLeftX0, SetupLeftX1, y, title);
    char *code = SetupText();
    // The first three characters of the car's short name; this button and the skin's name beside
    // it open the same chooser.
    std::snprintf(code, SetupTextSize, "%.3s", c.car->shortName);
    const Colour *selected = SetupColour(InterfaceColours.textSelected);
    AddSetupButton(c.page, code, SetupRightX0, SetupRightX0 + 0.15f, y, 0, c.calls->chooseSkin, selected);
    char *skin = SetupText();
    std::snprintf(skin, SetupTextSize, "%.15s", c.colours->skin);
    AddSetupButton(c.page, skin, SetupRightX0 + 0.17f, SetupRightX1, y, 0, c.calls->chooseSkin, selected);
}

// --- Page 2: brakes and driver aids ----------------------------------------------------------------------

void AddSetupOffOnRow(const SetupPageContext &c, const char *label, int row, int on, int offId)
{
    const Colour *title = SetupColour(InterfaceColours.titleGrey);
    AddSetupLabel(c.page, label, SetupLeftX0, SetupLeftX1 - SetupValueWidth, SetupRow(row), title);
    // The two buttons fill the value area that sliders use in other rows: 0.14 for off, a gap of
    // 0.02 and 0.14 for on make up the 0.3.
    const float x0 = SetupLeftX1 - SetupValueWidth;
    const Colour *active = SetupColour(InterfaceColours.textSelected);
    const Colour *inactive = SetupColour(InterfaceColours.textUnselected);
    AddSetupButton(c.page, Tx(Text_3a_off_butt), x0, x0 + 0.14f, SetupRow(row), offId, c.calls->setSetupFlag,
                   on ? inactive : active);
    AddSetupButton(c.page, Tx(Text_3a_on_buttn), x0 + 0.16f, SetupLeftX1, SetupRow(row), offId + 1,
                   c.calls->setSetupFlag, on ? active : inactive);
}

void SetupBrakesPage(const SetupPageContext &c)
{
    CarSetup &s = *c.setup;
    float lo = 0.0f;
    float hi = 0.0f;
    c.car->BrakeRange(&lo, &hi);
    // The row counter goes up only for rows that are really placed, so a car without some of the
    // aids gets a column without gaps.
    int row = 0;
    // The limits are widened to whole numbers, down for the lower and up for the upper, to agree
    // with the step of 1.
    AddSetupFloatRow(c.page, Tx(Text_3a_maxperwt), SetupLeftX0, SetupLeftX1, SetupRow(row++), &s.brakeTorque, 1.0f,
                     std::floor(lo), std::ceil(hi), c.calls->setupChanged, 0, 1);
    if (SetupClassAllowsBrakeBalance(c.car)) {
        AddSetupByteRow(c.page, Tx(Text_3g_b_bal_fr), SetupLeftX0, SetupLeftX1, SetupRow(row++), &s.brakeBalance,
                        nullptr, 5.0f, 95.0f, 5, 95, c.calls->setupChanged, 0);
    }
    if (SetupHasEngineBrakeAid(c.car)) {
        AddSetupByteRow(c.page, Tx(Text_3h_engbrred), SetupLeftX0, SetupLeftX1, SetupRow(row++),
                        &s.engineBrakeReduction, nullptr, 0.0f, 100.0f, 0, 100, c.calls->setupChanged, 0);
    }
    if (SetupHasTractionControl(c.car)) {
        // Leaves an empty row before the group.
        ++row;
        AddSetupOffOnRow(c, Tx(Text_3h_tc_title), row++, (s.flags & SetupTractionControl) != 0, 2);
        // The slip is stored in tenths: byte 35 shows as (35 - 20) / 80 * 8 + 2 = 3.5. The least
        // speed in the next row is stored as the number shown.
        AddSetupByteRow(c.page, Tx(Text_3h_tcmaxslp), SetupLeftX0, SetupLeftX1, SetupRow(row++), &s.tcSlip, nullptr,
                        2.0f, 10.0f, 20, 100, c.calls->setupChanged, 0);
        AddSetupByteRow(c.page, Tx(Text_3h_tcminspd), SetupLeftX0, SetupLeftX1, SetupRow(row++), &s.tcMinSpeed,
                        nullptr, 5.0f, 20.0f, 5, 20, c.calls->setupChanged, 0);
    }
    if (SetupHasAntiLock(c.car)) {
        ++row;
        AddSetupOffOnRow(c, Tx(Text_3h_abs_text), row++, (s.flags & SetupAntiLock) != 0, 4);
    }
}

// --- Page 3: suspension ----------------------------------------------------------------------------------

void SetupSuspensionPage(const SetupPageContext &c)
{
    CarObject *car = c.car;
    float springLo = 0.0f;
    float springHi = 0.0f;
    float damperLo = 0.0f;
    float damperHi = 0.0f;
    float antiRollHi = 0.0f;
    // One set of spring, damper and anti-roll limits serves both axles; the ride height has limits
    // per axle and is asked for inside the loop.
    car->GetRoundedLimits(&springLo, &springHi, &damperLo, &damperHi, &antiRollHi);
    const Colour *title = SetupColour(InterfaceColours.titleGrey);
    const Colour *selected = SetupColour(InterfaceColours.textSelected);
    for (int axle = 0; axle < 2; ++axle) {
        if (!SetupAxleExists(car, axle)) {
            continue;
        }
        // Rear in the left column, front in the right, each with its own row counter, so one
        // axle's missing rows do not move the other's.
        const float x0 = axle == 0 ? SetupLeftX0 : SetupRightX0;
        const float x1 = axle == 0 ? SetupLeftX1 : SetupRightX1;
        CarSetupAxle &a = c.setup->axles[axle];
        int row = 0;
        AddSetupLabel(c.page, Tx(axle == 0 ? Text_3g_rear_txt : Text_3g_frnt_txt), x0, x1, SetupRow(row++), title);
        float rideLo = 0.0f;
        float rideHi = 0.0f;
        car->GetRideRange(axle, &rideLo, &rideHi);
        // Stored and shown in the same unit, with a step of a thousandth. The slider itself
        // carries no text here, unlike the spring and damper rows.
        AddSetupFloatRow(c.page, Tx(Text_3g_ridehred), x0, x1, SetupRow(row++), &a.rideHeightReduction, 0.001f,
                         rideLo, rideHi, c.calls->setupChanged, 0, 0);
        if (car->fixedRear) {
            continue;
        }
        float travel = 0.0f;
        // The wheels are searched by axle and the last match gives the figure, so one number
        // stands for both wheels of the axle.
        for (int i = 0; i < car->wheelCount; ++i) {
            if (static_cast<int>(car->wheels[i].axleIndex) == axle) {
                travel = car->wheels[i].maxTravel;
            }
        }
        char *motion = SetupText();
        std::snprintf(motion, SetupTextSize, Tx(Text_3a_brkmotrg), static_cast<double>(travel));
        AddSetupLabel(c.page, motion, x0, x1, SetupRow(row++), selected);
        // Scale 2 shows a thousandth of the stored value, so a step of 1000 moves the text by 1.
        // The damper rows step by 100, which is 0.1 as shown.
        AddSetupFloatRow(c.page, Tx(Text_3g_stif_val), x0, x1, SetupRow(row++), &a.springStiffness, 1000.0f, springLo,
                         springHi, c.calls->setupChanged, 2, 1);
        // A car with this flag has one damping value, kept in reboundDamping; the row leaves
        // bumpDamping untouched.
        if ((car->dataFlags & CarFlagOneDamping) != 0) {
            AddSetupFloatRow(c.page, Tx(Text_3g_damp_val), x0, x1, SetupRow(row++), &a.reboundDamping, 100.0f,
                             damperLo, damperHi, c.calls->setupChanged, 2, 1);
        } else {
            AddSetupFloatRow(c.page, Tx(Text_3g_bump_val), x0, x1, SetupRow(row++), &a.bumpDamping, 100.0f, damperLo,
                             damperHi, c.calls->setupChanged, 2, 1);
            AddSetupFloatRow(c.page, Tx(Text_3g_rebd_val), x0, x1, SetupRow(row++), &a.reboundDamping, 100.0f,
                             damperLo, damperHi, c.calls->setupChanged, 2, 1);
        }
        // Each axle has its own flag for having no anti-roll bar, so a car can show the row at one
        // end only.
        const uint32_t noBar = axle == 0 ? CarFlagNoRearAntiRoll : CarFlagNoFrontAntiRoll;
        if ((car->dataFlags & noBar) == 0) {
            AddSetupFloatRow(c.page, Tx(Text_3g_arol_val), x0, x1, SetupRow(row++), &a.antiRoll, 1000.0f, 0.0f,
                             antiRollHi, c.calls->setupChanged, 2, 1);
        }
    }
}

// --- Page 4: steering ------------------------------------------------------------------------------------

void SetupSteeringPage(const SetupPageContext &c)
{
    CarObject *car = c.car;
    CarSetup &s = *c.setup;
    const Colour *title = SetupColour(InterfaceColours.titleGrey);
    const Colour *selected = SetupColour(InterfaceColours.textSelected);
    int row = 0;
    AddSetupLabel(c.page, Tx(Text_3g_frnt_txt), SetupLeftX0, SetupLeftX1, SetupRow(row++), title);
    // The slider reaches the largest lock among the car's own setups, for example 36 for setups
    // with 30 and 36. Starting at 9 keeps the upper limit from falling below the lower one when
    // the table is empty.
    int largestLock = 9;
    for (int i = 0; i < car->setupCount; ++i) {
        largestLock = std::max<int>(largestLock, car->setupTable[i].setup.maxLock);
    }
    AddSetupByteRow(c.page, Tx(Text_3a_maxlkval), SetupLeftX0, SetupLeftX1, SetupRow(row++), &s.maxLock, nullptr, 9.0f,
                    static_cast<float>(largestLock), 9, largestLock, c.calls->setupChanged, 0);
    AddSetupByteRow(c.page, Tx(Text_3g_prllsval), SetupLeftX0, SetupLeftX1, SetupRow(row++), &s.parallelSteer,
                    nullptr, 0.0f, 100.0f, 0, 100, c.calls->setupChanged, 0);
    // Front first, because its rows continue under the heading above; the rear gets an empty row
    // and a heading of its own.
    for (int axle = 1; axle >= 0; --axle) {
        if (!SetupAxleExists(car, axle) || (axle == 0 && car->fixedRear)) {
            continue;
        }
        CarSetupAxle &a = s.axles[axle];
        if (axle == 0) {
            ++row;
            AddSetupLabel(c.page, Tx(Text_3g_rear_txt), SetupLeftX0, SetupLeftX1, SetupRow(row++), title);
        } else {
            const int kind = car->axles[1].suspensionType;
            if (kind == 4 || kind == 0) {
                // Caster is stored in tenths and its range depends on the suspension: 1.0 to 6.0
                // for kind 4 and 4.0 to 24.0 for kind 0. Byte 35 on kind 4 shows 3.5. Other kinds
                // get no row.
                const int lo = kind == 4 ? 10 : 40;
                const int hi = kind == 4 ? 60 : 240;
                AddSetupByteRow(c.page, Tx(Text_3g_castrval), SetupLeftX0, SetupLeftX1, SetupRow(row++), &a.caster,
                                nullptr, static_cast<float>(lo) * 0.1f, static_cast<float>(hi) * 0.1f, lo, hi,
                                c.calls->setupChanged, 0);
            }
        }
        // Nineteen steps of 0.1 with zero in the middle: byte 9 shows 0.0, byte 0 shows -0.9 and
        // byte 18 shows 0.9.
        AddSetupByteRow(c.page, Tx(Text_3g_toeinval), SetupLeftX0, SetupLeftX1, SetupRow(row++), &a.toe, nullptr,
                        -0.9f, 0.9f, 0, 18, c.calls->setupChanged, 0);
    }
    // Right column: the car's steering wheel against the controller's.
    char *turn = SetupText();
    std::snprintf(turn, SetupTextSize, Tx(Text_3g_car_tn_x), static_cast<double>(CarSteeringWheelTurnDegrees()));
    AddSetupLabel(c.page, turn, SetupRightX0, SetupRightX1, SetupRow(1), selected);
    if (ControlType == 1) {
        // The controller's turn is a player setting and not part of the car's setup, hence no
        // callback: the row just writes WheelTurn.
        AddSetupFloatRow(c.page, Tx(Text_3g_con_tn_x), SetupRightX0, SetupRightX1, SetupRow(2), &WheelTurn, 10.0f,
                         90.0f, 900.0f, nullptr, 0, 1);
    }
}

// --- Page 5: differentials and gears ---------------------------------------------------------------------

void SetupFinalDrivePage(const SetupPageContext &c)
{
    CarObject *car = c.car;
    CarSetup &s = *c.setup;
    const Colour *title = SetupColour(InterfaceColours.titleGrey);
    int row = 0;
    for (int axle = 1; axle >= 0; --axle) {
        // Bit 0 of drivenAxles stands for the rear axle and bit 1 for the front, so 3 means both
        // are driven. An axle that is not driven has no differential to set.
        if ((car->drivenAxles & (axle == 1 ? 2 : 1)) == 0 || !SetupAxleExists(car, axle)) {
            continue;
        }
        CarSetupAxle &a = s.axles[axle];
        AddSetupLabel(c.page, Tx(axle == 1 ? Text_3g_frnt_txt : Text_3g_rear_txt), SetupLeftX0, SetupLeftX1,
                      SetupRow(row++), title);
        // 2 * axle gives ids 0 and 1 for the rear and 2 and 3 for the front; the centre spin below
        // takes 4 and 5.
        AddSetupSpin(c.page, SetupDiffName(a.diffType), SetupLeftX0, SetupLeftX1, SetupRow(row++), 2 * axle,
                     c.calls->stepDiffType);
        if (a.diffType == 2) {
            AddSetupByteRow(c.page, Tx(Text_3g_fvistorq), SetupLeftX0, SetupLeftX1, SetupRow(row++), &a.viscousTorque,
                            nullptr, 1.0f, 20.0f, 1, 20, c.calls->setupChanged, 0);
        } else if (a.diffType == 3) {
            // With one locking value the row edits lockPower alone. Otherwise mode 1 splits the
            // value area, power on the left half and coast on the right.
            if ((car->dataFlags & CarFlagOneLocking) != 0) {
                AddSetupByteRow(c.page, Tx(Text_3g_lock_one), SetupLeftX0, SetupLeftX1, SetupRow(row++), &a.lockPower,
                                nullptr, 10.0f, 80.0f, 10, 80, c.calls->setupChanged, 0);
            } else {
                AddSetupByteRow(c.page, Tx(Text_3g_lock_o_o), SetupLeftX0, SetupLeftX1, SetupRow(row++), &a.lockPower,
                                &a.lockCoast, 10.0f, 80.0f, 10, 80, c.calls->setupChanged, 1);
            }
            // One byte step is worth 10 as shown: byte 12 reads 120.
            AddSetupByteRow(c.page, Tx(Text_3h_dpreload), SetupLeftX0, SetupLeftX1, SetupRow(row++), &a.diffPreload,
                            nullptr, 0.0f, 800.0f, 0, 80, c.calls->setupChanged, 0);
        }
        ++row;
    }
    // With a viscous centre the torque split goes to the top of the right column and the viscous
    // torque takes its place on the left. Both branches test this one value, so the split shows in
    // exactly one column.
    const int viscousCentre = car->drivenAxles == 3 && s.centreDiffType == 1;
    if (car->drivenAxles == 3) {
        AddSetupLabel(c.page, Tx(Text_3g_cent_txt), SetupLeftX0, SetupLeftX1, SetupRow(row++), title);
        AddSetupSpin(c.page, SetupCentreDiffName(s.centreDiffType), SetupLeftX0, SetupLeftX1, SetupRow(row++), 4,
                     c.calls->stepDiffType);
        if (viscousCentre) {
            AddSetupByteRow(c.page, Tx(Text_3g_fvistorq), SetupLeftX0, SetupLeftX1, SetupRow(row++),
                            &s.centreViscousTorque, nullptr, 1.0f, 20.0f, 1, 20, c.calls->setupChanged, 0);
        } else {
            AddSetupByteRow(c.page, Tx(Text_3g_ftrqsplt), SetupLeftX0, SetupLeftX1, SetupRow(row++),
                            &s.frontTorqueSplit, nullptr, 5.0f, 95.0f, 5, 95, c.calls->setupChanged, 0);
        }
    }
    // Right column: the forward gears and the final drive.
    static const TextId GearNames[] = {Text_3a_grrat1st, Text_3a_grrat2nd, Text_3a_grrat3rd, Text_3a_grrat4th,
                                       Text_3a_grrat5th, Text_3a_grrat6th, Text_3a_grrat7th};
    // Two of the car's gears are not forward gears, so a gearCount of 7 gives five rows. The clamp
    // keeps the loop within gearRatios and copes with a count below 2.
    const int gears = std::clamp(car->gearCount - 2, 0, SetupGearCount);
    int right = 0;
    if (viscousCentre) {
        AddSetupByteRow(c.page, Tx(Text_3g_ftrqsplt), SetupRightX0, SetupRightX1, SetupRow(right++),
                        &s.frontTorqueSplit, nullptr, 5.0f, 95.0f, 5, 95, c.calls->setupChanged, 0);
    }
    for (int g = 0; g < gears; ++g) {
        // Ratios are stored as normalised words over 0.5 to 7.5, the same scale as the final
        // drive, so word 0 is 0.5 and word 65534 is 7.5.
        AddSetupWordRow(c.page, Tx(GearNames[g]), SetupRightX0, SetupRightX1, SetupRow(right++), &s.gearRatios[g],
                        nullptr, 0.5f, 7.5f, c.calls->setupChanged, 1, 0);
    }
    // Half a row sets the final drive apart from the gears. It is dropped when the column is
    // already longer, with seven forward gears or with the torque split on top.
    const float gap = car->gearCount == 9 || viscousCentre ? 0.0f : 0.025f;
    AddSetupWordRow(c.page, Tx(Text_3a_fnldvval), SetupRightX0, SetupRightX1, SetupRow(right) + gap, &s.finalDrive,
                    nullptr, 0.5f, 7.5f, c.calls->setupChanged, 1, 0);
}

// --- Page 6: tyres ---------------------------------------------------------------------------------------

void SetupTyresPage(const SetupPageContext &c)
{
    CarObject *car = c.car;
    CarSetup &s = *c.setup;
    const Colour *title = SetupColour(InterfaceColours.titleGrey);
    const Colour *selected = SetupColour(InterfaceColours.textSelected);
    const Colour *unselected = SetupColour(InterfaceColours.textUnselected);
    // Decides between one control per row and a pair. When symmetric, the single control edits the
    // left value and the label still shows both; this page writes nothing to the right value.
    const int symmetric = (s.flags & SetupSymmetric) != 0;
    int row = 0;
    AddSetupLabel(c.page, Tx(Text_3h_tyre_man), SetupLeftX0, SetupLeftX1 - SetupValueWidth, SetupRow(row), title);
    // Id 4 for the maker, because the axles' tyre types use 0 to 3 with the same callback. The
    // clamp keeps an unknown maker byte within the names.
    AddSetupSpin(c.page, TyreMakerNames[std::min<int>(s.tyreMaker, TyreMakerCount - 1)],
                 SetupLeftX1 - SetupValueWidth, SetupLeftX1, SetupRow(row++), 4, c.calls->stepTyreType);

    // Right column top: symmetry and the pressure unit.
    AddSetupButton(c.page, Tx(Text_3g_symmetri), SetupRightX0, SetupRightX0 + 0.35f, SetupRow(0), 1,
                   c.calls->setSetupFlag, symmetric ? selected : unselected);
    AddSetupButton(c.page, Tx(Text_3g_asymmetr), SetupRightX0 + 0.4f, SetupRightX1, SetupRow(0), 0,
                   c.calls->setSetupFlag, symmetric ? unselected : selected);
    // The pressure unit, a player setting, as two choice buttons. A choice
    // item points at its text pointer, which must outlive the frame.
    static const char *pressureUnits[2];
    // Filled again each frame, so the buttons follow a change of language.
    pressureUnits[0] = Tx(Text_3a_brak_psi);
    pressureUnits[1] = Tx(Text_3a_brak_bar);
    AddItem(c.page, SetupRightX0, SetupRow(1) + 0.005f, SetupRightX0 + 0.35f, SetupRowBottom(SetupRow(1)) - 0.005f,
            &PressureUnitBar, &pressureUnits[0], 0, 0, ItemChoice, PressureUnitBar == 0 ? selected : unselected,
            SetChoiceValue);
    AddItem(c.page, SetupRightX0 + 0.4f, SetupRow(1) + 0.005f, SetupRightX1, SetupRowBottom(SetupRow(1)) - 0.005f,
            &PressureUnitBar, &pressureUnits[1], 1, 0, ItemChoice, PressureUnitBar != 0 ? selected : unselected,
            SetChoiceValue);

    // The next free row of the right column. It is kept apart from row because some left rows have
    // no text beside them, and some right texts have no row of their own.
    int right = 3;
    for (int axle = 1; axle >= 0; --axle) {
        if (!SetupAxleExists(car, axle)) {
            continue;
        }
        CarSetupAxle &a = s.axles[axle];
        ++row;
        AddSetupLabel(c.page, Tx(axle == 1 ? Text_3g_frnt_txt : Text_3g_rear_txt), SetupLeftX0,
                      SetupLeftX1 - SetupValueWidth, SetupRow(row), title);
        AddSetupSpin(c.page, SetupTyreTypeName(a.tyreType), SetupLeftX1 - SetupValueWidth, SetupLeftX1, SetupRow(row++),
                     2 * axle, c.calls->stepTyreType);
        // Moves the right column down to the row of the spin just placed, but not up, so the texts
        // of the second axle cannot land on those of the first.
        right = std::max(right, row - 1);
        char *optimum = SetupText();
        std::snprintf(optimum, SetupTextSize, Tx(Text_3g_optt_x_d),
                      static_cast<double>(TyreTypeTable[std::min<int>(a.tyreType, TyreTypeCount - 1)].optimalTemperature));
        AddSetupLabel(c.page, optimum, SetupRightX0, SetupRightX1, SetupRow(right++), selected);

        int lo = 0;
        int hi = 0;
        car->GetValueRange(axle, &lo, &hi);
        // Pressures are stored as plain numbers and not normalised, so the limits from the car are
        // the limits of the word itself.
        AddSetupWordRow(c.page, Tx(Text_3g_press_lr), SetupLeftX0, SetupLeftX1, SetupRow(row), &a.pressureLeft,
                        &a.pressureRight, static_cast<float>(lo), static_cast<float>(hi), c.calls->setupChanged, 0,
                        symmetric ? 0 : 1);
        char *converted = SetupText();
        FormatPressureLine(a.pressureLeft, a.pressureRight, converted, SetupTextSize);
        // Each counter goes up by one and the text takes the larger of the two old values: level
        // with its left row or lower, and clear of the right text before it.
        AddSetupLabel(c.page, converted, SetupRightX0, SetupRightX1, SetupRow(std::max(right++, row++)), selected);

        const int kind = car->axles[axle].suspensionType;
        // A fixed rear axle has no camber to set; the front is not affected by it.
        const int hasCamber = axle == 1 || !car->fixedRear;
        if (hasCamber && (kind == 0 || kind == 1 || kind == 5 || kind == 3 || kind == 4)) {
            // Kinds 3 and 4 get a different label for the same byte, and kind 2 gets no camber row
            // at all.
            const TextId label = kind == 3 || kind == 4 ? Text_3g_camb_adj : Text_3g_camb_abs;
            AddSetupByteRow(c.page, Tx(label), SetupLeftX0, SetupLeftX1, SetupRow(row), &a.camberLeft, &a.camberRight,
                            -4.5f, 4.5f, 0, 90, c.calls->setupChanged, symmetric ? 0 : 1);
            float live[2] = {};
            // The angle the wheels stand at now, read from the car, to compare with the value set
            // in the row beside it.
            LiveCamber(car, axle, &live[0], &live[1]);
            char *liveText = SetupText();
            std::snprintf(liveText, SetupTextSize, Tx(Text_3g_livecamb), static_cast<double>(live[0]),
                          static_cast<double>(live[1]));
            AddSetupLabel(c.page, liveText, SetupRightX0, SetupRightX1, SetupRow(std::max(right++, row++)), selected);
        }
        right = std::max(right, row);
    }
}

// --- Page 7: downforce -----------------------------------------------------------------------------------

void SetupDownforcePage(const SetupPageContext &c)
{
    CarObject *car = c.car;
    CarSetup &s = *c.setup;
    const Colour *title = SetupColour(InterfaceColours.titleGrey);
    const Colour *selected = SetupColour(InterfaceColours.textSelected);
    int row = 0;
    // Wing 1 is the front and wing 0 the rear, and bit 0 of the flags says the car has it. The
    // angle limits sit in setupRanges, entries 4 and 5 for the front and 0 and 1 for the rear.
    if ((car->wings[1].flags & 1) != 0) {
        const int lo = car->setupRanges[4];
        const int hi = car->setupRanges[5];
        AddSetupByteRow(c.page, Tx(Text_3g_fwingang), SetupLeftX0, SetupLeftX1, SetupRow(row++), &s.frontWing, nullptr,
                        static_cast<float>(lo), static_cast<float>(hi), lo, hi, c.calls->setupChanged, 0);
    }
    if ((car->wings[0].flags & 1) != 0) {
        const int lo = car->setupRanges[0];
        const int hi = car->setupRanges[1];
        AddSetupByteRow(c.page, Tx(Text_3g_rwingang), SetupLeftX0, SetupLeftX1, SetupRow(row++), &s.rearWing, nullptr,
                        static_cast<float>(lo), static_cast<float>(hi), lo, hi, c.calls->setupChanged, 0);
    }
    AddSetupFloatRow(c.page, Tx(Text_3g_tst_x_ms), SetupRightX0, SetupRightX1, SetupRow(0), &SetupAeroTestSpeed, 0.1f,
                     0.0f, 100.0f, nullptr, 0, 1);
    char *lines[DownforceLineCount];
    for (char *&line : lines) {
        line = SetupText();
    }
    // The count varies with the car, so the lines past it stay empty and are not placed.
    const int count = FormatDownforceLines(car, SetupAeroTestSpeed, lines, SetupTextSize);
    // The colour of a line is told from its text: lift and drag lines are known by their first
    // three characters and the balance line by being last. The translated lift and drag texts must
    // therefore begin with "L :" and "D :", or they are drawn as headings.
    for (int i = 0; i < count; ++i) {
        // Element names and "Total" are headings.
        const int heading = lines[i][0] != 0 && std::strncmp(lines[i], "L :", 3) != 0 &&
                            std::strncmp(lines[i], "D :", 3) != 0 && i != count - 1;
        AddSetupLabel(c.page, lines[i], SetupRightX0, SetupRightX1, SetupRow(1) + SetupRowStep * static_cast<float>(i),
                      heading ? title : selected);
    }
}

// --- Page 8: passengers ----------------------------------------------------------------------------------

void SetupPassengersPage(const SetupPageContext &c)
{
    static const TextId SeatNames[] = {Text_3a_pssfront, Text_3a_pssrleft, Text_3a_pssrmidd, Text_3a_pssrrght};
    static const TextId Occupants[] = {Text_3a_smalnone, Text_3a_smallman, Text_3a_smallwmn};
    const Colour *title = SetupColour(InterfaceColours.titleGrey);
    const Colour *selected = SetupColour(InterfaceColours.textSelected);
    const Colour *unselected = SetupColour(InterfaceColours.textUnselected);
    int row = 0;
    for (int seat = 0; seat < 4; ++seat) {
        if (!IsSeatOffered(c.car, seat)) {
            continue;
        }
        // Counted only for seats on offer, so the rows close up.
        const float y = SetupRow(row++);
        AddSetupLabel(c.page, Tx(SeatNames[seat]), SetupLeftX0, SetupLeftX0 + 0.3f, y, title);
        // Two bits per seat, seat 0 lowest. With passengers at 33, seat 0 holds 33 & 3 = 1, seat 1
        // holds 0 and seat 2 holds (33 >> 4) & 3 = 2.
        const int occupant = (c.setup->passengers >> (2 * seat)) & 3;
        for (int who = 0; who < 3; ++who) {
            const float x0 = SetupLeftX0 + 0.3f + 0.15f * static_cast<float>(who);
            // The id packs seat and occupant: seat 2 with occupant 2 is 10, which gives back 10 /
            // 4 = 2 and 10 % 4 = 2.
            AddSetupButton(c.page, Tx(Occupants[who]), x0, x0 + 0.14f, y, 4 * seat + who, c.calls->setPassenger,
                           occupant == who ? selected : unselected);
        }
    }
}

// The value area of a row: minus, slider and plus over x0..x1.
void AddSetupFloatControls(MenuPage *page, float x0, float x1, float y, float *value, float step, float min,
                           float max, ItemCallback callback, int scale, const char *sliderFormat)
{
    const float top = y + 0.005f;
    const float bottom = SetupRowBottom(y) - 0.005f;
    const Colour *colour = SetupColour(InterfaceColours.bigText);
    // The item kind makes the slider convert its text as AddSetupFloatRow does for the label, so
    // the two have to agree on what each scale means.
    const int kind = scale == 2 ? ItemThousandthsSlider : (scale == 1 ? ItemAngleSlider : ItemFloatSlider);
    // The value moves by step and each button carries the limit on its own side, min here and max
    // on the plus. Of a 0.3 wide area the slider keeps 0.24.
    AddItem(page, x0, top, x0 + SetupButtonWidth, bottom, value, 0, step, min, ItemFloatMinus, colour, callback);
    AddItem(page, x0 + SetupButtonWidth, top, x1 - SetupButtonWidth, bottom, value, min, max, sliderFormat, kind,
            colour, callback);
    AddItem(page, x1 - SetupButtonWidth, top, x1, bottom, value, 0, step, max, ItemFloatPlus, colour, callback);
}

// The buttons work on bytes and their byte limits; the shown limits matter to the slider's text
// alone.
void AddSetupByteControls(MenuPage *page, float x0, float x1, float y, uint8_t *value, float shownMin,
                          float shownMax, int byteMin, int byteMax, ItemCallback callback)
{
    const float top = y + 0.005f;
    const float bottom = SetupRowBottom(y) - 0.005f;
    const Colour *colour = SetupColour(InterfaceColours.bigText);
    AddItem(page, x0, top, x0 + SetupButtonWidth, bottom, value, 0, 0, byteMin, ItemByteMinus, colour, callback);
    AddByteSliderItem(page, x0 + SetupButtonWidth, top, x1 - SetupButtonWidth, bottom, value, shownMin, shownMax,
                      nullptr, byteMin, byteMax, colour, callback);
    AddItem(page, x1 - SetupButtonWidth, top, x1, bottom, value, 0, 0, byteMax, ItemBytePlus, colour, callback);
}

void AddSetupWordControls(MenuPage *page, float x0, float x1, float y, uint16_t *value, float min, float max,
                          ItemCallback callback, int normalised)
{
    const float top = y + 0.005f;
    const float bottom = SetupRowBottom(y) - 0.005f;
    const Colour *colour = SetupColour(InterfaceColours.bigText);
    // A normalised word runs from 0 to 65534 whatever min and max say, and these two only scale
    // the text. A plain word has its limits rounded to whole numbers, since it cannot hold a
    // fraction.
    const int lo = normalised ? 0 : SetupRound(min);
    const int hi = normalised ? 65534 : SetupRound(max);
    AddItem(page, x0, top, x0 + SetupButtonWidth, bottom, value, 0, normalised, lo, ItemWordMinus, colour, callback);
    AddWordSliderItem(page, x0 + SetupButtonWidth, top, x1 - SetupButtonWidth, bottom, value,
                      normalised ? min : static_cast<float>(lo), normalised ? max : static_cast<float>(hi), nullptr,
                      normalised, colour, callback);
    AddItem(page, x1 - SetupButtonWidth, top, x1, bottom, value, 0, normalised, hi, ItemWordPlus, colour, callback);
}

}  // namespace

// --- Row builders -----------------------------------------------------------------------------------------

void AddSetupFloatRow(MenuPage *page, const char *format, float x0, float x1, float y, float *value, float step,
                      float min, float max, ItemCallback callback, int scale, int showText)
{
    // Scale 2 shows thousandths and scale 1 turns radians into degrees. Only the text is
    // converted; value, step, min and max all stay in the stored unit, so 45000 with scale 2 reads
    // 45 and is still limited by the stored limits.
    const float factor = scale == 2 ? 0.001f : (scale == 1 ? 180.0f / SetupPi : 1.0f);
    char *label = SetupText();
    std::snprintf(label, SetupTextSize, format, static_cast<double>(*value * factor));
    AddSetupLabel(page, label, x0, x1 - SetupValueWidth, y, SetupColour(InterfaceColours.textSelected));
    // The slider reuses the label's format for its own text, or gets none when showText is 0.
    AddSetupFloatControls(page, x1 - SetupValueWidth, x1, y, value, step, min, max, callback, scale,
                          showText ? format : nullptr);
}

void AddSetupByteRow(MenuPage *page, const char *format, float x0, float x1, float y, uint8_t *value,
                     uint8_t *second, float shownMin, float shownMax, int byteMin, int byteMax, ItemCallback callback,
                     int mode)
{
    // Mode 0 gives one control for the first value, mode 1 a pair when there is a second value,
    // and mode 2 a grey label. The format must take one number, or two when second is given, even
    // if a single control follows.
    char *label = SetupText();
    const double first = SetupByteShown(*value, shownMin, shownMax, byteMin, byteMax);
    if (second != nullptr) {
        std::snprintf(label, SetupTextSize, format, first,
                      static_cast<double>(SetupByteShown(*second, shownMin, shownMax, byteMin, byteMax)));
    } else {
        std::snprintf(label, SetupTextSize, format, first);
    }
    const Colour *colour =
        SetupColour(mode == 2 ? InterfaceColours.textUnavailable : InterfaceColours.textSelected);
    AddSetupLabel(page, label, x0, x1 - SetupValueWidth, y, colour);
    const float v0 = x1 - SetupValueWidth;
    if (second != nullptr && mode != 0) {
        // Each half is 0.15 wide, which leaves 0.09 for its slider between the two buttons.
        const float middle = v0 + SetupValueWidth * 0.5f;
        AddSetupByteControls(page, v0, middle, y, value, shownMin, shownMax, byteMin, byteMax, callback);
        AddSetupByteControls(page, middle, x1, y, second, shownMin, shownMax, byteMin, byteMax, callback);
    } else {
        AddSetupByteControls(page, v0, x1, y, value, shownMin, shownMax, byteMin, byteMax, callback);
    }
}

void AddSetupWordRow(MenuPage *page, const char *format, float x0, float x1, float y, uint16_t *value,
                     uint16_t *second, float min, float max, ItemCallback callback, int normalised, int pair)
{
    // The factor is 1 / 65534, so the top word gives exactly max. Between 0.5 and 7.5 the word
    // 32767 shows 0.5 + 7 * 0.5 = 4.0.
    auto shown = [&](uint16_t word) {
        return normalised ? static_cast<double>(min + (max - min) * static_cast<float>(word) * 1.5259255e-5f)
                          : static_cast<double>(word);
    };
    char *label = SetupText();
    if (second != nullptr) {
        std::snprintf(label, SetupTextSize, format, shown(*value), shown(*second));
    } else {
        std::snprintf(label, SetupTextSize, format, shown(*value));
    }
    AddSetupLabel(page, label, x0, x1 - SetupValueWidth, y, SetupColour(InterfaceColours.textSelected));
    const float v0 = x1 - SetupValueWidth;
    // Without pair the label may still show both words while the one control edits the first, as
    // the tyre pressures do when symmetric.
    if (second != nullptr && pair) {
        const float middle = v0 + SetupValueWidth * 0.5f;
        AddSetupWordControls(page, v0, middle, y, value, min, max, callback, normalised);
        AddSetupWordControls(page, middle, x1, y, second, min, max, callback, normalised);
    } else {
        AddSetupWordControls(page, v0, x1, y, value, min, max, callback, normalised);
    }
}

// --- Texts ------------------------------------------------------------------------------------------------

void FormatSetupInfoLines(const CarObject *car, char *const lines[7], int size)
{
    const size_t n = static_cast<size_t>(size);
    // Writes the first three lines and is told no size, so each buffer must have room for the
    // engine's texts; the panel passes buffers of SetupTextSize.
    car->engine.FormatDescription(lines[0], lines[1], lines[2]);
    char drive[96];
    std::snprintf(drive, sizeof(drive), " / %s", SetupDriveName(car->drivenAxles));
    // The drive goes on the end of the first line. The length given to strncat leaves out what is
    // used and one byte for the terminator, so a long line is cut and not overrun.
    std::strncat(lines[0], drive, n - std::strlen(lines[0]) - 1);
    const float m = car->mass;
    std::snprintf(lines[3], n, Tx(Text_3a_ttlmaskl), static_cast<double>(m), static_cast<double>(m * 2.20462f));
    // Watts per kilogram; a car without mass reads 0 instead of dividing by zero.
    const float p = m > 0.0f ? car->engine.maxPower / m : 0.0f;
    // The second figure is horsepower per long ton: watts times 0.0013413, over the kilogram in
    // pounds times 1 / 2240. 200 watts per kilogram come to 0.26826 / 0.00098421, about 272.6.
    std::snprintf(lines[4], n, Tx(Text_3a_pwrwtmti), static_cast<double>(p),
                  static_cast<double>(p * 0.0013413f / (2.204623f * 0.00044642857f)));
    // The rear carries the share given by the distance from the front axle to the centre of mass.
    // At 1.1 of a 2.5 wheelbase that is 44 percent rear and 56 front. A wheelbase of zero reads as
    // 100 percent front.
    const float rear =
        car->wheelbase > 0.0f ? 100.0f * (car->axlePositions[1] - car->centreOfMass[1]) / car->wheelbase : 0.0f;
    std::snprintf(lines[5], n, Tx(Text_3a_wdistrfr), static_cast<double>(100.0f - rear), static_cast<double>(rear));
    std::snprintf(lines[6], n, "%s : %s", Tx(Text_3h_transmis), SetupGearboxName(car->gearboxKind));
}

void FormatStrategyTitle(float tankSize, float lapFuel, char *out, int size)
{
    char capacity[64];
    std::snprintf(capacity, sizeof(capacity), Tx(Text_3g_cpct_x_l), static_cast<double>(tankSize));
    // Both are needed: the estimate divides by the tank size, and no lap fuel means there is
    // nothing to estimate.
    if (lapFuel > 0.0f && tankSize > 0.0f) {
        char estimate[32];
        // Fuel per lap as a percentage of a full tank, nudged up by 0.05: 2.5 from a tank of 50
        // gives 5.05.
        std::snprintf(estimate, sizeof(estimate), Tx(Text_3g_fl_pc_pl),
                      static_cast<double>(lapFuel * 100.0f / tankSize + 0.05f));
        std::snprintf(out, static_cast<size_t>(size), "%s (%s - %s %s)", Tx(Text_3g_stra_txt), capacity,
                      Tx(Text_3h_estcolon), estimate);
    } else {
        std::snprintf(out, static_cast<size_t>(size), "%s (%s)", Tx(Text_3g_stra_txt), capacity);
    }
}

void FormatHandicapTitle(int mass, int restriction, char *out, int size)
{
    const size_t n = static_cast<size_t>(size);
    std::snprintf(out, n, "%s", Tx(Text_3h_handicap));
    // Without a handicap the heading stands alone, with no empty brackets.
    if (mass == 0 && restriction == 0) {
        return;
    }
    char part[48];
    // The title grows piece by piece: " (", the mass, " / " when both are there, the restriction,
    // ")". Each strncat is given the room left less one, so once the buffer is full the rest adds
    // nothing and the text stays terminated.
    std::strncat(out, " (", n - std::strlen(out) - 1);
    if (mass != 0) {
        std::snprintf(part, sizeof(part), Tx(Text_3h_x_kilogr), mass);
        std::strncat(out, part, n - std::strlen(out) - 1);
    }
    if (mass != 0 && restriction != 0) {
        std::strncat(out, " / ", n - std::strlen(out) - 1);
    }
    if (restriction != 0) {
        std::snprintf(part, sizeof(part), Tx(Text_3h_x_pc_res), restriction);
        std::strncat(out, part, n - std::strlen(out) - 1);
    }
    std::strncat(out, ")", n - std::strlen(out) - 1);
}

int VoluntaryMassLimit(float referenceMass)
{
    // About a fifth of the mass in steps of 10, at most 200. A mass of 640 gives 12.8, rounded to
    // 13, so 130; 1200 would give 240 and is held at 200, which also keeps the limit within the
    // byte that stores it.
    return std::min(200, 10 * SetupRound(0.02f * referenceMass));
}

void FormatPressureLine(int left, int right, char *out, int size)
{
    // The factors take the stored pressure as kilopascals: 200 shows as 2.0 bar or about 29.0 psi.
    if (PressureUnitBar != 0) {
        std::snprintf(out, static_cast<size_t>(size), Tx(Text_3g_conv_bar), static_cast<double>(left * 0.01f),
                      static_cast<double>(right * 0.01f));
    } else {
        std::snprintf(out, static_cast<size_t>(size), Tx(Text_3g_conv_psi),
                      static_cast<double>(left * 0.14498821f), static_cast<double>(right * 0.14498821f));
    }
}

void LiveCamber(const CarObject *car, int axle, float *left, float *right)
{
    *left = 0.0f;
    *right = 0.0f;
    // Both results were set to 0 first, so a side without a wheel on this axle reads 0 and not an
    // old value.
    for (int i = 0; i < car->wheelCount; ++i) {
        const CarWheel &wheel = car->wheels[i];
        if (static_cast<int>(wheel.axleIndex) != axle) {
            continue;
        }
        // Rounding can carry a sine slightly past 1, where asin has no result and would put a NaN
        // in the text.
        const float sine = std::clamp(wheel.camberSine, -1.0f, 1.0f);
        // The side is 1 for a right wheel and flips the sign for the left, so wheels leaning as
        // mirror images read the same. A sine of 0.05 on the right gives about -2.87 degrees.
        const float degrees = std::asin(sine) * wheel.side * -180.0f / SetupPi;
        if (wheel.side == 1.0f) {
            *right = degrees;
        } else {
            *left = degrees;
        }
    }
}

// Lock to lock: 4.712389 radians is 270 degrees, and the factor of 360 instead of 180 counts both
// ways, which gives 540.
float CarSteeringWheelTurnDegrees()
{
    // The drawn steering wheel turns 270 degrees each way at full lock.
    return 4.712389f * 360.0f / SetupPi;
}

int FormatDownforceLines(const CarObject *car, float speed, char *const lines[DownforceLineCount], int size)
{
    static const TextId Names[] = {Text_3g_rearwing, Text_3g_frntwing, Text_3g_undrtray, Text_3g_bodyaero};
    const size_t n = static_cast<size_t>(size);
    // Every force is the speed squared times a coefficient, so at 40 a coefficient of 0.5 gives
    // 1600 * 0.5 = 800.
    const float v2 = speed * speed;
    int count = 0;
    for (int e = 0; e < 4; ++e) {
        const AeroSurface &wing = car->wings[e];
        if ((wing.flags & 1) == 0) {
            continue;
        }
        // Three lines for each surface the car has, then four for the totals and the balance. Two
        // surfaces make 10 lines and all four make 16, which DownforceLineCount has to cover.
        std::snprintf(lines[count++], n, "%s", Tx(Names[e]));
        std::snprintf(lines[count++], n, Tx(Text_3g_lift_x_n), static_cast<double>(v2 * wing.liftCoefficient));
        std::snprintf(lines[count++], n, Tx(Text_3g_drag_x_n), static_cast<double>(v2 * wing.dragCoefficient));
    }
    std::snprintf(lines[count++], n, "%s", Tx(Text_3g_totlaero));
    // The totals come from the car's own summed coefficients and are not added up from the lines
    // above.
    std::snprintf(lines[count++], n, Tx(Text_3g_lift_x_n), static_cast<double>(v2 * car->liftCoefficientTotal));
    std::snprintf(lines[count++], n, Tx(Text_3g_drag_x_n), static_cast<double>(v2 * car->dragCoefficientTotal));
    float rear = 0.0f;
    float front = 0.0f;
    car->WheelLoadShares(&rear, &front);
    const float sum = rear + front;
    // Only the ratio counts: 300 rear and 200 front read as 60 and 40 percent. When the two cancel
    // out or are both zero, the line reads 100 percent front instead of dividing by zero.
    const float r = sum != 0.0f ? 100.0f * rear / sum : 0.0f;
    std::snprintf(lines[count++], n, Tx(Text_3h_ddistrfr), static_cast<double>(100.0f - r), static_cast<double>(r));
    return count;
}

// Seat 0 is the front passenger's and 1 to 3 are the rear left, middle and right. Any other number
// is not offered.
int IsSeatOffered(const CarObject *car, int seat)
{
    int front = 0;
    int rear = 0;
    car->GetSeatFlags(&front, &rear);
    switch (seat) {
    case 0:
        return front;
    case 1:
    case 3:
        return rear;
    case 2:
        // The middle seat needs the outer ones far enough from the centre line: at 0.30 the car
        // offers seats 1 and 3, at 0.35 the middle one too.
        return rear && std::fabs(car->rearSeat[0]) >= 0.35f;
    default:
        return 0;
    }
}

// The result must be 0 or 1, because DrawSetupInfoPanel adds it up to count the buttons. Downforce
// needs a front or rear wing and passengers need a seat; the other valid pages suit any car.
int IsSetupPageShown(const CarObject *car, int page)
{
    if (page == 7) {
        return (car->wings[0].flags & 1) != 0 || (car->wings[1].flags & 1) != 0;
    }
    if (page == 8) {
        int front = 0;
        int rear = 0;
        car->GetSeatFlags(&front, &rear);
        return front || rear;
    }
    return page >= 0 && page < SetupPageCount;
}

int ColourSlotOfMaterial(const char *name)
{
    // The length is tested first, so the two characters after it can be read. A colour material
    // has M or m as its fifth character and a digit from 1 to 4 as its sixth: "ABCDM3" gives slot
    // 2, and other names give -1.
    if (std::strlen(name) < 6 || (name[4] != 'M' && name[4] != 'm') || name[5] < '1' || name[5] > '4') {
        return -1;
    }
    return name[5] - '1';
}

// --- The panel --------------------------------------------------------------------------------------------

void DrawSetupInfoPanel(MenuPage *page, const SetupPageCallbacks &callbacks, CarSetup *setup, CarColours *colours,
                        CarObject *car, float lapFuel, int)
{
    if (setup == nullptr || colours == nullptr || car == nullptr) {
        return;
    }
    // After a change of car the old page may not exist any more. This has to come before the
    // buttons, so that the right one is lit, and before the switch, whose default takes the
    // passengers page.
    if (!IsSetupPageShown(car, SetupPageIndex)) {
        SetupPageIndex = 0;
    }
    // Page buttons.
    static const TextId PageNames[SetupPageCount] = {Text_3a_grginfop, Text_3a_grgcolou, Text_3a_grgbrake,
                                                     Text_3a_grgsuspe, Text_3a_grgsteer, Text_3a_grgfinal,
                                                     Text_3a_grgtyres, Text_3a_grgdownf, Text_3a_grgpasse};
    int visible = 0;
    for (int p = 0; p < SetupPageCount; ++p) {
        visible += IsSetupPageShown(car, p);
    }
    // The buttons share the width of both columns. With all nine pages each part is about 0.181,
    // and with seven about 0.232. Pages 0 to 6 are shown for any car, so the count cannot be zero.
    const float part = 1.625f / static_cast<float>(visible);
    int slot = 0;
    const int aids = SetupHasTractionControl(car) || SetupHasAntiLock(car) || SetupHasEngineBrakeAid(car);
    for (int p = 0; p < SetupPageCount; ++p) {
        if (!IsSetupPageShown(car, p)) {
            continue;
        }
        // Each button starts 0.025 into its part, which makes the gaps and puts the first at -0.65
        // and the end of the last at 0.95, flush with the columns.
        const float x0 = -0.675f + part * static_cast<float>(slot++);
        // The brakes page has a second name for cars with at least one driver aid.
        const char *name = p == 2 && aids ? Tx(Text_3h_grgbrktc) : Tx(PageNames[p]);
        AddItem(page, x0 + 0.025f, 0.425f, x0 + part, 0.475f, p, name, 0, 0, ItemButton,
                SetupColour(p == SetupPageIndex ? InterfaceColours.textSelected : InterfaceColours.textUnselected),
                SelectSetupPage);
    }

    // Lives for this call only. The page functions may read it but must not let an item point into
    // the context itself.
    const SetupPageContext context{page, &callbacks, setup, colours, car, lapFuel};
    switch (SetupPageIndex) {
    case 0:
        SetupInfoPage(context);
        break;
    case 1:
        SetupColoursPage(context);
        break;
    case 2:
        SetupBrakesPage(context);
        break;
    case 3:
        SetupSuspensionPage(context);
        break;
    case 4:
        SetupSteeringPage(context);
        break;
    case 5:
        SetupFinalDrivePage(context);
        break;
    case 6:
        SetupTyresPage(context);
        break;
    case 7:
        SetupDownforcePage(context);
        break;
    default:
        SetupPassengersPage(context);
        break;
    }
}

void UpdateSetupInfo(CarObject *car)
{
    // Cleared before the checks, so a missing car or one whose parts are not built yet leaves no
    // slot from the car before, and the colours page shows no colour blocks. Call this again
    // whenever the car's models change.
    std::memset(SetupBodySlots, 0, sizeof(SetupBodySlots));
    std::memset(SetupWheelSlots, 0, sizeof(SetupWheelSlots));
    if (car == nullptr || !car->renderPartsBuilt) {
        return;
    }
    // Body: the colour materials that a mapping of the body model refers to.
    if (const Object3D *body = car->bodyObject) {
        // A material that no mapping uses would give a colour block without visible effect, so
        // each colour material is looked for in the mappings. Either of a mapping's two material
        // indices counts, and the first hit settles it.
        for (uint32_t m = 0; m < body->materialCount; ++m) {
            const int slot = ColourSlotOfMaterial(body->materials[m].name);
            if (slot < 0) {
                continue;
            }
            for (uint32_t k = 0; k < body->mappingCount; ++k) {
                if (body->mappings[k].materials[0] == m || body->mappings[k].materials[1] == m) {
                    SetupBodySlots[slot] = 1;
                    break;
                }
            }
        }
    }
    // Wheels: every colour material of the wheel model.
    const Object3D &rim = car->rimObject;
    // No search through mappings here: a colour material in the wheel model is enough to offer its
    // slot.
    for (uint32_t m = 0; m < rim.materialCount; ++m) {
        const int slot = ColourSlotOfMaterial(rim.materials[m].name);
        if (slot >= 0) {
            SetupWheelSlots[slot] = 1;
        }
    }
}

void SelectSetupPage(MenuPage *, intptr_t, intptr_t index)
{
    // The index is the id given to the page button. It is not checked here; DrawSetupInfoPanel
    // does that when it next builds the panel.
    SetupPageIndex = static_cast<int32_t>(index);
}
