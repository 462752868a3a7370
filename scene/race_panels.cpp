/*
 * Draws the two in-race panels, pit instructions and live settings, and handles their keys. Both
 * share InfoPanelRow as the selected row, so each side has to cope with a row left there by the
 * other panel. The key functions change DefaultPitStrategy, the car's pitSetup or its packet
 * values, and for values sent by packet they restart a countdown on the car. The drawing functions
 * read the same values back and colour those that still differ from what is in force.
 * IsPitRowOffered and IsLiveRowOffered decide for keys and drawing alike which rows exist.
 */
#include "scene/race_panels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/colour.h"
#include "core/main_window.h"
#include "core/player_file.h"
#include "core/settings.h"
#include "core/translation_table.h"
#include "race/game_session.h"
#include "race/race_length.h"
#include "race/race_object.h"
#include "platform/graphics_device.h"
#include "render/state_cache.h"
#include "scene/hud.h"
#include "ui/interface_draw.h"
#include "ui/translation.h"
#include "vehicle/car_data_file.h"
#include "vehicle/car_object.h"
#include "vehicle/car_race_services.h"
#include "vehicle/car_setup.h"

// Optional source of the race texts; while it is null the panel leaves them out. It fills both
// buffers, and a non-zero result means that the qualifying text is to be shown too. The length
// text is drawn either way.
int (*PitPanelRaceTexts)(char *qualify, int qualifySize, char *length, int lengthSize) = nullptr;

namespace {

constexpr int RacePanelKeyEnter = 13;
constexpr int RacePanelKeyUp = 256;
constexpr int RacePanelKeyDown = 257;
constexpr int RacePanelKeyRight = 258;
constexpr int RacePanelKeyLeft = 259;
// Ticks (of 0.01 s) from the last key to the packet.
constexpr uint8_t RacePanelSendDelay = 100;

// The face reaches from here to 1.0 at the right and at the bottom. Each panel therefore finds its
// top by taking its own height from 1.0 and grows upwards.
constexpr float RacePanelLeft = 0.36f;
constexpr float RacePanelTextLeft = 0.38f;
constexpr float RacePanelTextRight = 0.98f;
constexpr float RacePanelTextSize = 0.02f;
constexpr float RacePanelLine = 0.05f;

// Indexed by tyre type. The number of entries must agree with the bound in RacePanelTyreName and
// with the widest choice, 0..7, in PitPanelOnKey.
const TextId RacePanelTyreNames[] = {Text_3g_tt_sl_r1, Text_3g_tt_sl_r2, Text_3g_tt_sl_r3, Text_3g_tt_sl_r4,
                                     Text_3a_tt_roads, Text_3a_tt_roadn, Text_3a_tt_hybri, Text_3a_tt_knobb};

const char *RacePanelTyreName(int type)
{
    return type >= 0 && type < 8 ? Tx(RacePanelTyreNames[type]) : "?";
}

// The views by their number: follow, heli, external, in car, custom.
const char *RacePanelViewName(uint32_t view)
{
    static const TextId names[] = {Text_3g_cvsfollo, Text_3g_cvshelic, Text_3b_cvsexter, Text_3a_vw_incar,
                                   Text_3b_vw_custm};
    return view < 5 ? Tx(names[view]) : Tx(Text_3a_smalnone);
}

// Returns 1 for a key that acts on the selected row and puts its direction in d; for other keys d
// is left as it was. Enter gives 0, so it flips the on/off rows like the arrows do, while a number
// row is only clamped again.
int RacePanelKeyStep(int key, int *d)
{
    switch (key) {
    case RacePanelKeyRight:
        *d = 1;
        return 1;
    case RacePanelKeyLeft:
        *d = -1;
        return 1;
    case RacePanelKeyEnter:
        *d = 0;
        return 1;
    default:
        return 0;
    }
}

// The panel's translucent black face; blending is on only around it.
void DrawRacePanelFace(float top)
{
    static const Colour Black = {0, 0, 0, 0};
    DrawButtonFaceBlended(&Black, 0, RacePanelLeft, top, 1.0f, 1.0f, 0, 0);
}

// A text squeezed into its room when it is wider.
void DrawRacePanelText(const char *text, float x, float y, float room, uint32_t colour)
{
    // Width grows in step with size, so scaling by room / width makes the text just fit: a text
    // 0.6 wide in a room of 0.42 is drawn at 0.02 * 0.42 / 0.6 = 0.014.
    const float width = HudMeasure(text, RacePanelTextSize, TranslationCodePage);
    const float size = width > room && width > 0.0f ? RacePanelTextSize * room / width : RacePanelTextSize;
    HudDrawShadowed(text, x, y, size, colour, TranslationCodePage);
}

// As DrawRacePanelText, but the right edge is fixed and the text extends to the left, over at most
// the given room.
void DrawRacePanelRight(const char *text, float y, float room, uint32_t colour)
{
    const float width = HudMeasure(text, RacePanelTextSize, TranslationCodePage);
    const float size = width > room && width > 0.0f ? RacePanelTextSize * room / width : RacePanelTextSize;
    HudDrawRight(text, RacePanelTextRight, y, size, colour, TranslationCodePage);
}

// --- Pit instructions -------------------------------------------------------------------------------------

// Axle record of a pit row: rows 4..9 the front (set-up axle 1), 10..15 the
// rear (axle 0).
int PitRowAxle(int row)
{
    return row < 10 ? 1 : 0;
}

// setupRanges holds low and high limits in pairs: 0 and 1 for the rear wing, 4 and 5 for the
// front. A wing whose limits are equal leaves nothing to choose, so its row is not offered even
// when its flag is set.
int PitWingAdjustable(const CarObject *car, int front)
{
    const int element = front ? 1 : 0;
    const int lo = car->setupRanges[front ? 4 : 0];
    const int hi = car->setupRanges[front ? 5 : 1];
    return (car->wings[element].flags & 1) != 0 && hi > lo;
}

// A change is requested as soon as the set-up for the stop differs from the fitted one; there is
// no separate flag to keep in step.
int PitSetupRequested(const CarObject *car)
{
    return car->setup != nullptr && SetupsDiffer(car->pitSetup, *car->setup);
}

// Through pascals to bar or psi: 200 kPa shows as 2.0 bar or about 29.0 psi.
float PressureShown(int kPa)
{
    return static_cast<float>(kPa) * 1000.0f * (PressureUnitBar != 0 ? 0.00001f : 0.00014498821f);
}

float CamberDegrees(int byte)
{
    return static_cast<float>(byte - 45) * 0.1f;
}

// The text of an axle row (4..15).
void FormatPitAxleRow(const CarObject *car, int row, char *out, size_t size)
{
    // Shows the value for the stop and mostly its difference from the fitted one, so car->setup
    // must not be null; DrawPitInstructionsPanel checks that first. The remainder by 6 picks the
    // kind: tyre, left camber, left pressure, right camber, right pressure, wing. Row 13 gives 9 %
    // 6 = 3, the right camber, on the rear axle.
    const CarSetup &pit = car->pitSetup;
    const CarSetup &now = *car->setup;
    const int axle = PitRowAxle(row);
    const CarSetupAxle &p = pit.axles[axle];
    const CarSetupAxle &n = now.axles[axle];
    const int kind = car->axles[axle].suspensionType;
    switch ((row - 4) % 6) {
    case 0:
        // The translated text is itself the format, here and in the other rows, so each language's
        // text must keep conversions that match the arguments in type and order.
        std::snprintf(out, size, Tx(Text_3g_l_tt_x_x), RacePanelTyreName(p.tyreType), RacePanelTyreName(n.tyreType));
        break;
    case 1:
    case 3: {
        const int right = (row - 4) % 6 == 3;
        const float value = CamberDegrees(right ? p.camberRight : p.camberLeft);
        const float fitted = CamberDegrees(right ? n.camberRight : n.camberLeft);
        std::snprintf(out, size, Tx(kind == 3 || kind == 4 ? Text_3g_l_cr_adj : Text_3g_l_cr_abs),
                      static_cast<double>(value), static_cast<double>(value - fitted));
        break;
    }
    case 2:
    case 4: {
        const int right = (row - 4) % 6 == 4;
        // Both pressures are converted before the subtraction, so the difference is in the unit
        // shown as well.
        const float value = PressureShown(right ? p.pressureRight : p.pressureLeft);
        const float fitted = PressureShown(right ? n.pressureRight : n.pressureLeft);
        std::snprintf(out, size, Tx(PressureUnitBar != 0 ? Text_3g_l_pr_bar : Text_3g_l_pr_psi),
                      static_cast<double>(value), static_cast<double>(value - fitted));
        break;
    }
    default: {
        // The wings are fields of the whole set-up, not of an axle record; the axle only chooses
        // between them.
        const int value = axle == 1 ? pit.frontWing : pit.rearWing;
        const int fitted = axle == 1 ? now.frontWing : now.rearWing;
        std::snprintf(out, size, Tx(Text_3g_l_wg_ang), static_cast<double>(value),
                      static_cast<double>(value - fitted));
        break;
    }
    }
}

void FormatPitTopRow(const CarObject *car, int row, char *out, size_t size)
{
    const PitStrategy &s = DefaultPitStrategy;
    switch (row) {
    case 0:
        std::snprintf(out, size, Tx(Text_3g_fuel_pit), static_cast<double>(s.fuelPit));
        break;
    case 1:
        // A limit of 0 has its own text instead of a number.
        if (s.tyreLimit == 0) {
            std::snprintf(out, size, "%s", Tx(Text_3g_tyre_all));
        } else {
            std::snprintf(out, size, Tx(Text_3g_tyre_lim), static_cast<double>(s.tyreLimit));
        }
        break;
    case 2:
        // A requested set-up change takes the place of the repair choice in this row, matching
        // PitPanelOnKey, which refuses to flip the choice meanwhile.
        if (PitSetupRequested(car)) {
            std::snprintf(out, size, "%s", Tx(Text_3h_setup_ch));
        } else {
            std::snprintf(out, size, Tx(Text_3h_rep_damg), Tx((s.strategy & 1) ? Text_3a_smlysbrk : Text_3a_smlnobrk));
        }
        break;
    default:
        std::snprintf(out, size, Tx(Text_3g_wheels_x),
                      Tx((car->pitSetup.flags & SetupSymmetric) ? Text_3g_symmetri : Text_3g_asymmetr));
        break;
    }
}

// Rows 0..2 are salmon while the race still holds other strategy bytes for
// the player: until the packet has gone out and been applied.
int PitRowUnsent(const CarObject *car, int row)
{
    // A car without a slot has nothing to compare with and counts as sent. The slot keeps fuel at
    // stop, tyre limit and strategy in bytes 1, 2 and 3 of its fuel array; of the last only bit 0
    // matters here.
    const PlayerSlot *slot = FindCarSlot(car);
    if (slot == nullptr) {
        return 0;
    }
    const PitStrategy &s = DefaultPitStrategy;
    switch (row) {
    case 0:
        return slot->info.fuel[1] != s.fuelPit;
    case 1:
        return slot->info.fuel[2] != s.tyreLimit;
    case 2:
        return (slot->info.fuel[3] & 1) != (s.strategy & 1);
    default:
        return 0;
    }
}

// Unsent wins over selected, so the row being edited stays in the changed colour until the race
// holds the new value.
uint32_t PitRowColour(const CarObject *car, int row)
{
    if (row <= 2 && PitRowUnsent(car, row)) {
        return PanelChangedColour;
    }
    return row == InfoPanelRow ? PanelSelectedColour : PanelRowColour;
}

int Clamp(int value, int lo, int hi)
{
    return value < lo ? lo : (value > hi ? hi : value);
}

// --- Live settings ----------------------------------------------------------------------------------------

float LiveAntiRollLimit(const CarObject *car)
{
    float springLo = 0.0f;
    float springHi = 0.0f;
    float damperLo = 0.0f;
    float damperHi = 0.0f;
    float antiRollHi = 0.0f;
    // The call fills five limits at once; the spring and damper ones are needed only as places to
    // write to.
    car->GetRoundedLimits(&springLo, &springHi, &damperLo, &damperHi, &antiRollHi);
    return antiRollHi;
}

// Returns -1 when the car offers no live row at all. LiveSettingsOnKey relies on this to refuse
// the key before it searches for a row.
int FirstLiveRow(const CarObject *car)
{
    for (int row = 0; row < LiveSettingsRowCount; ++row) {
        if (IsLiveRowOffered(car, row)) {
            return row;
        }
    }
    return -1;
}

// The changed colour wins over the selected one, as in PitRowColour.
uint32_t LiveValueColour(int row, int differs)
{
    if (differs) {
        return PanelChangedColour;
    }
    return row == InfoPanelRow ? PanelSelectedColour : PanelRowColour;
}

}  // namespace

// --- Pit instructions -------------------------------------------------------------------------------------

int IsPitRowOffered(const CarObject *car, int row)
{
    // Any row number may be passed in, since InfoPanelRow can come from elsewhere.
    if (row < 0 || row >= PitPanelRowCount) {
        return 0;
    }
    if (row <= 3) {
        return 1;
    }
    // Kinds 3 and 4 are the right-hand camber and pressure. They are hidden while the set-up is
    // symmetric, when the left rows stand for both sides.
    const int kind = (row - 4) % 6;
    if (kind == 3 || kind == 4) {
        return (car->pitSetup.flags & SetupSymmetric) == 0;
    }
    if (kind == 5) {
        return PitWingAdjustable(car, row < 10);
    }
    return 1;
}

// Returns 1 when the panel has used the key and 0 when it has not. Up and Down move the selection;
// Left, Right and Enter act on the selected row. Without a set-up, or once the driver has left, no
// key is taken.
int PitPanelOnKey(CarObject *car, int key)
{
    if (car == nullptr || car->setup == nullptr || car->driverLeft) {
        return 0;
    }
    if (key == RacePanelKeyUp || key == RacePanelKeyDown) {
        const int step = key == RacePanelKeyUp ? -1 : 1;
        // Brought into range first, because the remainder below expects a valid row to start from.
        int row = Clamp(InfoPanelRow, 0, PitPanelRowCount - 1);
        for (int i = 0; i < PitPanelRowCount; ++i) {
            // The row count is added so that the remainder cannot be negative: with 16 rows, Up
            // from row 0 gives (0 - 1 + 16) % 16 = 15. Rows that are not offered are stepped over,
            // and since rows 0..3 always are offered, the search ends on a valid one.
            row = (row + step + PitPanelRowCount) % PitPanelRowCount;
            if (IsPitRowOffered(car, row)) {
                break;
            }
        }
        InfoPanelRow = row;
        return 1;
    }
    int d = 0;
    if (!RacePanelKeyStep(key, &d)) {
        return 0;
    }
    const int row = InfoPanelRow;
    // The key is still used up, but a row that is not shown must not change.
    if (!IsPitRowOffered(car, row)) {
        return 1;
    }
    PitStrategy &s = DefaultPitStrategy;
    CarSetup &pit = car->pitSetup;
    switch (row) {
    case 0:
        // Clamp works on int before the value is narrowed to a byte, so 0 - 1 stops at 0 instead
        // of wrapping to 255.
        s.fuelPit = static_cast<uint8_t>(Clamp(s.fuelPit + d, 0, 100));
        // Each change starts the delay again, so a run of key presses leads to one packet, sent
        // 100 ticks or one second after the last. The set-up rows from 3 on do not start this
        // timer.
        car->strategyTimer = RacePanelSendDelay;
        return 1;
    case 1:
        // Steps of 5 from 0 to 90, where 0 is the setting shown with its own text.
        s.tyreLimit = static_cast<uint8_t>(Clamp(s.tyreLimit + 5 * d, 0, 90));
        car->strategyTimer = RacePanelSendDelay;
        return 1;
    case 2:
        // A requested set-up change means a stop for it; the repair flag
        // cannot be changed then.
        if (!PitSetupRequested(car)) {
            // Only bit 0 is flipped, whichever key was pressed; the other strategy bits are kept.
            s.strategy = static_cast<uint8_t>(s.strategy ^ 1);
            car->strategyTimer = RacePanelSendDelay;
        }
        return 1;
    case 3:
        pit.flags = static_cast<uint8_t>(pit.flags ^ SetupSymmetric);
        // Called after the flag has flipped, so the copy works on a set-up that already carries
        // the new state.
        CopySetupLeftToRight(&pit);
        return 1;
    default:
        break;
    }
    const int axle = PitRowAxle(row);
    CarSetupAxle &a = pit.axles[axle];
    switch ((row - 4) % 6) {
    case 0: {
        int lo = 0;
        int hi = 7;
        // The full range of tyre types goes in as the starting values for the car to adjust.
        car->GetChoiceRange(&lo, &hi);
        a.tyreType = static_cast<uint8_t>(Clamp(a.tyreType + d, lo, hi));
        break;
    }
    case 1:
        a.camberLeft = static_cast<uint8_t>(Clamp(a.camberLeft + d, 0, 90));
        break;
    case 3:
        a.camberRight = static_cast<uint8_t>(Clamp(a.camberRight + d, 0, 90));
        break;
    case 2:
    case 4: {
        // Each axle keeps to its own pressure range.
        int lo = 0;
        int hi = 0;
        car->GetValueRange(axle, &lo, &hi);
        // The values are held in kPa and the step is chosen for the unit shown: 5 kPa is 0.05 bar,
        // and 7 kPa is about 1 psi.
        const int step = (PressureUnitBar != 0 ? 5 : 7) * d;
        // A reference, so one clamp and store serves both the left and the right pressure.
        uint16_t &value = (row - 4) % 6 == 2 ? a.pressureLeft : a.pressureRight;
        value = static_cast<uint16_t>(Clamp(value + step, lo, hi));
        break;
    }
    default: {
        // Uses the same pairs of limits as PitWingAdjustable, which has already made sure that the
        // range is not empty.
        const int front = axle == 1;
        uint8_t &wing = front ? pit.frontWing : pit.rearWing;
        wing = static_cast<uint8_t>(
            Clamp(wing + d, car->setupRanges[front ? 4 : 0], car->setupRanges[front ? 5 : 1]));
        break;
    }
    }
    return 1;
}

namespace {

// Nobody in the car: two lines, its tyres and the view it is seen in.
void DrawPitPanelDriverLeft(const CarObject *car)
{
    // Two lines of 0.05 and 0.04 of margin put the top at 0.86. The text starts 0.02 below it.
    const float top = 1.0f - RacePanelLine * 2.0f - 0.04f;
    DrawRacePanelFace(top);
    SetRenderStateCached(RsAlphaBlendEnable, 0);
    char text[128];
    char value[96];
    // These are the tyres now fitted, not those asked for at the stop. Axle 1 is the front, so it
    // comes first.
    std::snprintf(value, sizeof(value), "%s %s / %s %s", Tx(Text_3g_frnt_txt),
                  RacePanelTyreName(car->setup->axles[1].tyreType), Tx(Text_3g_rear_txt),
                  RacePanelTyreName(car->setup->axles[0].tyreType));
    std::snprintf(text, sizeof(text), Tx(Text_3h_s_coln_s), Tx(Text_3a_grgtyres), value);
    float y = top + 0.02f;
    HudDrawShadowed(text, RacePanelTextLeft, y, RacePanelTextSize, PanelRowColour, TranslationCodePage);
    std::snprintf(text, sizeof(text), Tx(Text_3h_s_coln_s), Tx(Text_3a_sel_view), RacePanelViewName(ViewMode));
    y += RacePanelLine;
    HudDrawShadowed(text, RacePanelTextLeft, y, RacePanelTextSize, PanelRowColour, TranslationCodePage);
}

}  // namespace

void DrawPitInstructionsPanel(CarObject *car)
{
    // The checks cover what the code below reads without asking again, above all car->setup.
    if (car == nullptr || car->setup == nullptr || FindCarSlot(car) == nullptr) {
        return;
    }
    if (car->driverLeft) {
        DrawPitPanelDriverLeft(car);
        return;
    }
    // 1. The rows; a selection on a row that is not offered goes back to 0.
    int offered = 0;
    for (int row = 0; row < PitPanelRowCount; ++row) {
        offered += IsPitRowOffered(car, row);
    }
    // Can happen when a right-hand row was selected and the set-up became symmetric, or when
    // another car with fewer rows is viewed.
    if (!IsPitRowOffered(car, InfoPanelRow)) {
        InfoPanelRow = 0;
    }
    // The extra 4 are the title line and two axle headings of 1.5 lines each. A symmetric car
    // without adjustable wings offers 4 + 2 * 3 = 10 rows, so 14 lines, and the top is 1 - 0.7 -
    // 0.04 = 0.26. Any change to the spacing below must be matched here.
    const int lines = 4 + offered;
    const float top = 1.0f - RacePanelLine * static_cast<float>(lines) - 0.04f;
    DrawRacePanelFace(top);
    SetRenderStateCached(RsAlphaBlendEnable, 0);

    const float textWidth = RacePanelTextRight - RacePanelTextLeft;
    char text[128];
    float y = top + 0.02f;
    // 2. The first line: the title, or whether a stop is still required.
    if (IsMandatoryPitStop()) {
        // One finished stop is enough to change both the marker and the word behind the title.
        std::snprintf(text, sizeof(text), car->pitStopCount > 0 ? "%s ^2%s" : "%s ^1%s", Tx(Text_3g_pitstopr),
                      Tx(car->pitStopCount > 0 ? Text_3a_capitlok : Text_3a_smallyes));
    } else {
        std::snprintf(text, sizeof(text), "%s", Tx(Text_3g_pit_inst));
    }
    HudDrawShadowed(text, RacePanelTextLeft, y, RacePanelTextSize, PanelTitleColour, TranslationCodePage);
    // SetupName is shown only when the panel's car is that of the first local slot; for another
    // car the name would not belong to the values listed.
    int localIndex = -1;
    if (RaceObjectPtr != nullptr && RaceObjectPtr->FirstLocalSlot(&localIndex) != nullptr &&
        RaceObjectPtr->slots[localIndex].car == car && SetupName[0] != 0) {
        HudDrawRight(SetupName, RacePanelTextRight, y, RacePanelTextSize, PanelTitleColour, TranslationCodePage);
    }

    // 3. The right-hand block: fuel use and the race.
    const float blockRoom = 0.3f * textWidth;
    float by = y + RacePanelLine;
    // The percentages divide by the tank size, so a car without one shows no fuel lines and the
    // race texts move up.
    if (car->tankSize > 0.0f) {
        if (car->fuelLapCount > 0) {
            // The average per lap as a share of the tank: 12 used over 4 laps is 3 a lap, which is
            // 5 percent of a tank of 60.
            const float perLap = car->fuelLapTotal / static_cast<float>(car->fuelLapCount) * 100.0f / car->tankSize;
            std::snprintf(text, sizeof(text), Tx(Text_3g_fl_pc_pl), static_cast<double>(perLap));
            DrawRacePanelRight(text, by, blockRoom, PanelRowColour);
            by += RacePanelLine;
        }
        std::snprintf(text, sizeof(text), Tx(Text_3g_fl_pc_it), static_cast<double>(car->fuel * 100.0f / car->tankSize));
        DrawRacePanelRight(text, by, blockRoom, PanelRowColour);
        by += RacePanelLine;
    }
    if (PitPanelRaceTexts != nullptr) {
        char qualify[64] = {};
        char length[64] = {};
        // The line is moved on only when the qualifying text was drawn, so the length leaves no
        // gap above it.
        if (PitPanelRaceTexts(qualify, sizeof(qualify), length, sizeof(length))) {
            DrawRacePanelRight(qualify, by, blockRoom, PanelTitleColour);
            by += RacePanelLine;
        }
        DrawRacePanelRight(length, by, blockRoom, PanelTitleColour);
    }

    // 4. Rows 0..3, then each axle under its heading.
    for (int row = 0; row <= 3; ++row) {
        y += RacePanelLine;
        FormatPitTopRow(car, row, text, sizeof(text));
        DrawRacePanelText(text, RacePanelTextLeft, y, 0.7f * textWidth, PitRowColour(car, row));
    }
    const int asymmetric = (car->pitSetup.flags & SetupSymmetric) == 0;
    // The wider of the two side labels plus a space, so that the left and right values start in
    // the same column in any language.
    const float labelWidth = std::max(HudMeasure(Tx(Text_3g_capsleft), RacePanelTextSize, TranslationCodePage),
                                      HudMeasure(Tx(Text_3g_capsrigh), RacePanelTextSize, TranslationCodePage)) +
                             HudMeasure(" ", RacePanelTextSize, TranslationCodePage);
    // Runs twice, for rows 4..9 and 10..15. The heading comes after one and a half lines, the
    // share counted for it in the panel's height.
    for (int first = 4; first < PitPanelRowCount; first += 6) {
        y += RacePanelLine * 1.5f;
        HudDrawShadowed(Tx(first == 4 ? Text_3g_frnt_txt : Text_3g_rear_txt), RacePanelTextLeft, y, RacePanelTextSize,
                        PanelTitleColour, TranslationCodePage);
        // Left values first, then the right ones, then the wing.
        static const int Order[] = {0, 1, 2, 3, 4, 5};
        for (const int k : Order) {
            const int row = first + k;
            if (!IsPitRowOffered(car, row)) {
                continue;
            }
            y += RacePanelLine;
            FormatPitAxleRow(car, row, text, sizeof(text));
            float x = RacePanelTextLeft;
            const uint32_t colour = PitRowColour(car, row);
            // Only camber and pressure have a side. Tyre and wing rows, and all rows of a
            // symmetric set-up, start at the left edge without a label.
            if (asymmetric && k >= 1 && k <= 4) {
                HudDrawShadowed(Tx(k <= 2 ? Text_3g_capsleft : Text_3g_capsrigh), x, y, RacePanelTextSize, colour,
                                TranslationCodePage);
                x += labelWidth;
            }
            HudDrawShadowed(text, x, y, RacePanelTextSize, colour, TranslationCodePage);
        }
    }
}

// --- Live settings ----------------------------------------------------------------------------------------

int IsLiveRowOffered(const CarObject *car, int row)
{
    // An anti-roll row needs the car to allow live changes and also to have a bar on that axle;
    // brake balance depends on its own flag alone.
    const uint32_t flags = car->dataFlags;
    switch (row) {
    case 0:
        return (flags & CarFlagLiveBrakeBalance) != 0;
    case 1:
        return (flags & CarFlagLiveAntiRoll) != 0 && (flags & CarFlagNoFrontAntiRoll) == 0;
    case 2:
        return (flags & CarFlagLiveAntiRoll) != 0 && (flags & CarFlagNoRearAntiRoll) == 0;
    default:
        return 0;
    }
}

int LiveSettingsOnKey(CarObject *car, int key)
{
    // Beyond refusing the key, the test for at least one offered row is what lets the search loop
    // below come to an end.
    if (car == nullptr || car->driverLeft || FirstLiveRow(car) < 0) {
        return 0;
    }
    if (key == RacePanelKeyUp || key == RacePanelKeyDown) {
        const int step = key == RacePanelKeyUp ? -1 : 1;
        // Not clamped first as in the pit panel, since the loop brings any row back into range:
        // Down from a row 9 left by the pit panel steps to 10 and then wraps to 0.
        int row = InfoPanelRow;
        do {
            row += step;
            if (row < 0 || row >= LiveSettingsRowCount) {
                row = step < 0 ? LiveSettingsRowCount - 1 : 0;
            }
        } while (!IsLiveRowOffered(car, row));
        InfoPanelRow = row;
        return 1;
    }
    int d = 0;
    if (!RacePanelKeyStep(key, &d)) {
        return 0;
    }
    // A selection the panel does not show changes nothing it hides: it
    // moves to the first offered row first.
    if (!IsLiveRowOffered(car, InfoPanelRow)) {
        InfoPanelRow = FirstLiveRow(car);
    }
    // The selection is on an offered row by now. The edits go to the car's packet values, and
    // car->setup stays as it is.
    switch (InfoPanelRow) {
    case 0:
        // One percent a key, held within 5..95 so that neither end can lose all braking.
        car->packetBrakeBalance = static_cast<uint8_t>(Clamp(car->packetBrakeBalance + d, 5, 95));
        break;
    case 1:
    case 2: {
        float &value = car->packetAntiRoll[InfoPanelRow == 1 ? 1 : 0];
        // A step of 1000 shows as 1.0, because the panel displays the stored value times 0.001.
        // Index 1 is the front and 0 the rear, as with the axles.
        value = std::clamp(value + 1000.0f * static_cast<float>(d), 0.0f, LiveAntiRollLimit(car));
        break;
    }
    default:
        return 1;
    }
    // Restarted by every key that reaches this point, Enter included, although Enter leaves a
    // value within its limits unchanged.
    car->liveSettingsTimer = RacePanelSendDelay;
    return 1;
}

void DrawLiveSettingsPanel(CarObject *car)
{
    if (car == nullptr) {
        return;
    }
    // Nobody in the car: the handicap line alone.
    const int driverIn = car->driverLeft == 0;
    // One line for the handicaps, and 2.5 for each offered row: one for its heading and 1.5 for
    // its value and the gap. With all three rows that is 8.5 lines, and the top is 1 - 0.425 -
    // 0.04 = 0.535.
    float lines = 1.0f;
    for (int row = 0; driverIn && row < LiveSettingsRowCount; ++row) {
        if (IsLiveRowOffered(car, row)) {
            lines += 2.5f;
        }
    }
    // Only a selection on a hidden live row goes back to 0. A number outside the live rows is left
    // alone and simply selects nothing here.
    if (InfoPanelRow >= 0 && InfoPanelRow < LiveSettingsRowCount && !IsLiveRowOffered(car, InfoPanelRow)) {
        InfoPanelRow = 0;
    }
    const float top = 1.0f - RacePanelLine * lines - 0.04f;
    DrawRacePanelFace(top);
    SetRenderStateCached(RsAlphaBlendEnable, 0);

    char text[128];
    float y = top + 0.02f;
    const CarSetup *setup = car->setup;
    if (driverIn && IsLiveRowOffered(car, 0)) {
        HudDrawShadowed(Tx(Text_3g_live_set), RacePanelTextLeft, y, RacePanelTextSize, PanelTitleColour,
                        TranslationCodePage);
        y += RacePanelLine;
        std::snprintf(text, sizeof(text), Tx(Text_3g_b_bal_fr), static_cast<double>(car->packetBrakeBalance));
        // Marked as changed while the packet value is not the one in the set-up; without a set-up
        // there is nothing to differ from.
        const int differs = setup != nullptr && setup->brakeBalance != car->packetBrakeBalance;
        HudDrawShadowed(text, RacePanelTextLeft, y, RacePanelTextSize, LiveValueColour(0, differs),
                        TranslationCodePage);
        y += RacePanelLine * 1.5f;
    }
    for (int row = 1; driverIn && row <= 2; ++row) {
        if (!IsLiveRowOffered(car, row)) {
            continue;
        }
        const int axle = row == 1 ? 1 : 0;
        HudDrawShadowed(Tx(row == 1 ? Text_3g_frnt_txt : Text_3g_rear_txt), RacePanelTextLeft, y, RacePanelTextSize,
                        PanelTitleColour, TranslationCodePage);
        y += RacePanelLine;
        std::snprintf(text, sizeof(text), Tx(Text_3g_arol_val), static_cast<double>(car->packetAntiRoll[axle] * 0.001f));
        // The comparison is on the stored floats, so a difference too small to show still colours
        // the value.
        const int differs = setup != nullptr && setup->axles[axle].antiRoll != car->packetAntiRoll[axle];
        HudDrawShadowed(text, RacePanelTextLeft, y, RacePanelTextSize, LiveValueColour(row, differs),
                        TranslationCodePage);
        y += RacePanelLine * 1.5f;
    }
    // The handicaps in force, always.
    char value[64];
    const int mass = car->appliedBallast;
    const int restriction = car->appliedRestriction;
    if (mass == 0 && restriction == 0) {
        std::snprintf(value, sizeof(value), "%s", Tx(Text_3h_hcapnone));
    } else {
        char part[32];
        // Must be an empty string first, since the parts are appended. Each strncat gets the room
        // still left less one for the terminator, so a long translation is cut short and cannot
        // overrun the buffer.
        value[0] = 0;
        if (mass != 0) {
            std::snprintf(part, sizeof(part), Tx(Text_3h_x_kilogr), mass);
            std::strncat(value, part, sizeof(value) - std::strlen(value) - 1);
        }
        if (mass != 0 && restriction != 0) {
            std::strncat(value, " / ", sizeof(value) - std::strlen(value) - 1);
        }
        if (restriction != 0) {
            std::snprintf(part, sizeof(part), Tx(Text_3h_x_pc_res), restriction);
            std::strncat(value, part, sizeof(value) - std::strlen(value) - 1);
        }
    }
    std::snprintf(text, sizeof(text), Tx(Text_3h_s_coln_s), Tx(Text_3h_handicap), value);
    HudDrawShadowed(text, RacePanelTextLeft, y, RacePanelTextSize, PanelTitleColour, TranslationCodePage);
}

// Writes the selected live setting as one plain line, with fixed English words and padded numbers.
// For any row other than 0..2, or without a car, the buffer is not touched, so the caller has to
// give it a valid content beforehand. Whether the car offers the row is not checked.
void FormatLiveSettingLine(const CarObject *car, char *buffer, size_t size)
{
    if (car == nullptr || size == 0) {
        return;
    }
    switch (InfoPanelRow) {
    case 0:
        std::snprintf(buffer, size, "Brake Bal Fr %2d%%", static_cast<int>(car->packetBrakeBalance));
        break;
    case 1:
        std::snprintf(buffer, size, "Front ARB %6.1f", static_cast<double>(car->packetAntiRoll[1] * 0.001f));
        break;
    case 2:
        std::snprintf(buffer, size, "Rear ARB  %6.1f", static_cast<double>(car->packetAntiRoll[0] * 0.001f));
        break;
    default:
        break;
    }
}
