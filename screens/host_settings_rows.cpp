// The host settings shared by the Start New Host screen and the host
// options page: the checks and clamps, the upload estimate, the rows, and
// the changes a running host makes at once.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/car_table.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/status_file.h"
#include "core/translation_table.h"
#include "net/game_batch.h"
#include "net/net_session.h"
#include "net/race_setup_packets.h"
#include "net/rule_packets.h"
#include "net/session_packets.h"
#include "race/game_state.h"
#include "race/race_length.h"
#include "screens/connections_panel.h"
#include "screens/start_host_screen.h"
#include "ui/interface_colours.h"
#include "ui/interface_items.h"
#include "ui/row_builders.h"

// Draws the host settings straight from global variables and changes them when a row is clicked.
// AddHostSettingsRows builds the items from the current globals; clicks come back through
// ChangeNumeric, RuleClicked and CarClicked, whose changes show the next time the rows are built.
// The functions for a running host also queue a game packet and, when online, rewrite the status
// file. The upload estimate is worked out again from the same globals on every build.
// ClampHostSettings and HostSettingsRefusal check the settings as a whole, apart from any click.
const uint32_t HostRuleFlagBits[HostRuleFlagCount] = {1, 2, 32, 64, 128, 256, 512};

namespace {

// The upload of the fixed connection types, kbit/s.
constexpr double ModemUploadKbits[ModemTypeCount - 1] = {33.6, 128.0, 256.0};
// Must stay in step with ModemUploadKbits: the row shows these texts while the estimate calculates
// with the numbers. The custom type is last and has no entry in either table.
const char *const ModemUploadTexts[ModemTypeCount - 1] = {"33.6", "128", "256"};

// The connection types' names; the custom one is set with the host strings.
const char *ModemTypeTexts[ModemTypeCount] = {"56k modem", "512 / 128 cable", "1m / 256 cable", "custom"};

const char *const YesNoTexts[2] = {"[no]", "[yes]"};

// Rows of the numeric settings: the spin rows' params are 2 * row (left
// arrow) and 2 * row + 1 (right arrow).
enum NumericRow : int {
    RowGuests = 0,
    RowAdminSlots = 1,
    RowCarsInRace = 2,
    RowCarsPerGuest = 3,
    RowCarsOnHost = 4,
    RowPackets = 5,
};

// The rows' texts live until the frame is drawn.
char UploadText[48];
// One buffer for each estimate line, because the items hold pointers: a shared buffer would show
// the last text on all four lines.
char EstimateTexts[4][64];

bool Running(MenuPage *page)
{
    return page != nullptr && page->Run == StartHostScreen::Update;
}

int DedicatedNow()
{
    return DedicatedHost != 0 || DedicatedMode != DedicatedNone;
}

// Serves the arrows of all the numeric rows and clamps at once, so a click at a limit changes
// nothing.
void ChangeNumeric(MenuPage *page, intptr_t, intptr_t param)
{
    // Param 7 is 7 / 2 = row 3 (cars per guest) and, being odd, a step of +1; param 6 is the same
    // row with -1.
    const int row = static_cast<int>(param / 2);
    const int step = (param & 1) != 0 ? 1 : -1;
    const int connectionLimit = HostConnectionLimit;
    switch (row) {
    case RowGuests:
        MaxConns = std::clamp(MaxConns + step, HostMinConnections, connectionLimit);
        // Fewer connections lower the admin limit, so the admin slots are cut to fit in the same
        // click.
        AdminSlots = std::min(AdminSlots, MaxAdminSlots(MaxConns));
        return;
    case RowAdminSlots:
        AdminSlots = std::clamp(AdminSlots + step, 0, MaxAdminSlots(MaxConns));
        return;
    case RowCarsInRace:
        CarsInRace = std::clamp(CarsInRace + step, 1, HostCarLimit);
        return;
    case RowCarsPerGuest:
        CarsPerGuest = std::clamp(CarsPerGuest + step, 0, HostMaxCarsPerProgram);
        return;
    case RowCarsOnHost:
        CarsPerHost = std::clamp(CarsPerHost + step, 0, HostMaxCarsPerProgram);
        return;
    case RowPackets: {
        const int value = ClampPacketsPerSecond(PacksPerSec + step, ConnToMaster);
        if (Running(page)) {
            SetRunningHostPackets(value);
        } else {
            PacksPerSec = value;
        }
        return;
    }
    default:
        return;
    }
}

void RuleClicked(MenuPage *page, intptr_t, intptr_t index)
{
    // The index comes from the clicked item and is checked before it reads HostRuleFlagBits.
    if (index < 0 || index >= HostRuleFlagCount) {
        return;
    }
    const uint32_t flag = HostRuleFlagBits[index];
    if (Running(page)) {
        ToggleRunningHostRule(flag);
    } else {
        MpFlags ^= flag;
    }
}

void CarClicked(MenuPage *page, intptr_t, intptr_t car)
{
    if (car < 0 || car >= CarModelCount) {
        return;
    }
    if (Running(page)) {
        ToggleRunningHostCar(static_cast<int>(car));
    } else {
        MpRules ^= 1u << car;
    }
}

// Sends a 32-bit word as an 8-byte packet: the type, three zero bytes, then the word with its low
// byte first. Word 0x123 goes out as 23 01 00 00 (hex), whatever the byte order of the machine.
void QueueWordPacket(uint8_t type, uint32_t word)
{
    const uint8_t packet[8] = {type,
                               0,
                               0,
                               0,
                               static_cast<uint8_t>(word),
                               static_cast<uint8_t>(word >> 8),
                               static_cast<uint8_t>(word >> 16),
                               static_cast<uint8_t>(word >> 24)};
    QueueGamePacket(packet, sizeof(packet));
}

// The running-host functions call this last, after the setting has its new value. Offline the file
// is left as it was.
void RewriteStatusIfOnline()
{
    if (OnlineFlag != 0) {
        WriteStatusFile();
    }
}

// The estimate's lines beside the rows, from x, y down.
void AddEstimateItems(MenuPage *page, float x0, float x1, float y, float step)
{
    HostBandwidthEstimate estimate;
    const char *refusal = nullptr;
    // Without a usable upload figure there is nothing to calculate, so the reason takes the place
    // of all the estimate lines.
    if (!EstimateFromSettings(&estimate, &refusal)) {
        AddItem(nullptr, x0, y, x1, y + step, 0, refusal, 0, 1, ItemButton, &InterfaceColours.buttonRed, nullptr);
        return;
    }
    // Bytes are shown in units of 1024, so a 128 kbit/s upload (16384 bytes) reads as 16. The
    // value per car below is shown in plain bytes.
    std::snprintf(EstimateTexts[0], sizeof(EstimateTexts[0]), Tx(Text_3a_uplavail), estimate.availableBytes / 1024.0);
    std::snprintf(EstimateTexts[1], sizeof(EstimateTexts[1]), Tx(Text_3a_uplprcar), estimate.bytesPerCar);
    // The count is passed as a double, so the translated format needs a floating-point conversion;
    // an integer one such as %d would be undefined behaviour.
    std::snprintf(EstimateTexts[2], sizeof(EstimateTexts[2]), Tx(Text_3a_uplcarnm),
                  static_cast<double>(estimate.carsToUpload));
    std::snprintf(EstimateTexts[3], sizeof(EstimateTexts[3]), Tx(Text_3a_requplod), estimate.requiredBytes / 1024.0);
    for (const char *text : EstimateTexts) {
        AddItem(nullptr, x0, y, x1, y + step, 0, text, 0, 1, ItemButton, &InterfaceColours.textUnselected, nullptr);
        y += step;
    }
    if (estimate.exceeded) {
        AddItem(nullptr, x0, y, x1, y + step, 0, Tx(Text_3a_availexc), 0, 1, ItemButton,
                &InterfaceColours.buttonRed, nullptr);
    } else {
        AddItem(nullptr, x0, y, x1, y + step, 0, "OK", 0, 1, ItemButton, &InterfaceColours.buttonGreen, nullptr);
    }
    if (StartHostScreenPtr != nullptr && page == StartHostScreenPtr) {
        StartHostScreenPtr->bandwidthOk = estimate.exceeded ? 0 : 1;
    }
}

}  // namespace

// Compares the upload a host needs with what its line gives. For 4 connections, 1 car per guest, 1
// on the host, 20 in the race, 6 packets and 128 kbit/s: 3 guests take the host's car (3), and the
// 3 guest cars each go to the 2 other guests (6). That makes 9 cars at 576 bytes, or 5184 of 16384
// available. At 33.6 kbit/s only 4300.8 are available and the limit is exceeded.
HostBandwidthEstimate EstimateHostBandwidth(int connections, int carsPerGuest, int carsOnHost, int carsInRace,
                                            int packetsPerSecond, double uploadKbits)
{
    HostBandwidthEstimate estimate;
    // One kbit counts as 1024 bits, which is 128 bytes.
    estimate.availableBytes = uploadKbits * 128.0;
    estimate.bytesPerCar = static_cast<double>(packetsPerSecond) * 96.0;
    // The host itself takes one of the connections.
    const int guests = std::max(connections - 1, 0);
    const int h = std::max(std::min(carsOnHost, carsInRace), 0);
    estimate.hostCars = h;
    // The host's cars are counted first and guest cars fill what is left of the race limit, so
    // inRace - h below is the number of guest cars.
    const int inRace = std::min(carsPerGuest * guests + h, carsInRace);
    // A guest's car is not sent back to its owner, hence connections - 2 receivers; the max keeps
    // this at 0 when the host is alone.
    estimate.carsToUpload = guests * h + std::max(inRace - h, 0) * std::max(connections - 2, 0);
    estimate.requiredBytes = static_cast<double>(estimate.carsToUpload) * estimate.bytesPerCar;
    // A need exactly equal to the upload still passes.
    estimate.exceeded = estimate.requiredBytes > estimate.availableBytes;
    return estimate;
}

// Returns the upload in kbit/s, or 0 with *refusal set. Callers should test *refusal, which is
// cleared on entry, rather than the number.
double HostUploadKbits(int modemType, const char *uploadText, const char **refusal)
{
    *refusal = nullptr;
    if (modemType >= 0 && modemType < ModemTypeCustom) {
        return ModemUploadKbits[modemType];
    }
    // strtol stops at the first character that is not a digit, so "512abc" counts as 512. A null
    // text or one without a leading number counts as 0, and a number too large for long comes back
    // as LONG_MAX and fails the upper limit.
    const long value = uploadText != nullptr ? std::strtol(uploadText, nullptr, 10) : 0;
    if (value < HostMinUploadKbits) {
        *refusal = Tx(Text_3a_uplmin16);
        return 0;
    }
    if (value > HostMaxUploadKbits) {
        *refusal = Tx(Text_3g_umax8192);
        return 0;
    }
    return static_cast<double>(value);
}

// Fills *out only when it returns true; on false *refusal holds the text to show.
bool EstimateFromSettings(HostBandwidthEstimate *out, const char **refusal)
{
    // One byte longer than the setting and zeroed, so the copy is terminated even when the field
    // is filled to its last byte.
    char upload[sizeof(UploadBandwidth) + 1] = {};
    std::memcpy(upload, UploadBandwidth, sizeof(UploadBandwidth));
    const double kbits = HostUploadKbits(ModemType, upload, refusal);
    if (*refusal != nullptr) {
        return false;
    }
    *out = EstimateHostBandwidth(MaxConns, CarsPerGuest, DedicatedNow() ? 0 : CarsPerHost, CarsInRace, PacksPerSec,
                                 kbits);
    return true;
}

// The packet limit depends on the visibility, so a rate allowed under the old choice may be too
// high under the new one.
void HostVisibilityChanged(MenuPage *, intptr_t, intptr_t)
{
    PacksPerSec = ClampPacketsPerSecond(PacksPerSec, ConnToMaster);
}

int ClampPacketsPerSecond(int packetsPerSecond, int visibility)
{
    const int most = visibility > 0 ? HostMaxPacketsListed : HostMaxPacketsLocal;
    return std::clamp(packetsPerSecond, HostMinPacketsPerSecond, most);
}

// Two connections are held back from the count: 5 connections allow 3 admin slots, if
// HostMaxAdminSlots permits, and 2 or fewer allow none.
int MaxAdminSlots(int connections)
{
    return std::clamp(connections - 2, 0, HostMaxAdminSlots);
}

void ClampHostSettings()
{
    // Goes first, because the limit of the admin slots is taken from the clamped connection count.
    MaxConns = std::clamp(MaxConns, HostMinConnections, HostConnectionLimit);
    AdminSlots = std::clamp(AdminSlots, 0, MaxAdminSlots(MaxConns));
    CarsInRace = std::clamp(CarsInRace, 1, HostCarLimit);
    CarsPerGuest = std::clamp(CarsPerGuest, 0, HostMaxCarsPerProgram);
    CarsPerHost = std::clamp(CarsPerHost, 0, HostMaxCarsPerProgram);
    PacksPerSec = ClampPacketsPerSecond(PacksPerSec, ConnToMaster);
}

// Returns the text of the first failed check, or null when the settings can be used.
const char *HostSettingsRefusal()
{
    if (GameName[0] == 0) {
        return Tx(Text_3a_gnnoemty);
    }
    // Bits outside AllCarsMask do not count as an allowed car.
    if ((MpRules & AllCarsMask) == 0) {
        return Tx(Text_3a_onecarrq);
    }
    const bool dedicated = DedicatedHost != 0 || DedicatedMode != DedicatedNone;
    // A dedicated host brings no cars, so a CarsPerHost left over from before does not help;
    // otherwise cars on either side are enough.
    if (dedicated ? CarsPerGuest == 0 : CarsPerGuest == 0 && CarsPerHost == 0) {
        return Tx(Text_3a_hstgstrq);
    }
    return nullptr;
}

void ToggleRunningHostCar(int carIndex)
{
    if (carIndex < 0 || carIndex >= CarModelCount) {
        return;
    }
    // Starts from the mask in force, not from MpRules. With cars 0 and 2 allowed (5), toggling car
    // 2 gives 1; toggling car 0 after that would give 0.
    const uint32_t mask = (AllowedCarsMask ^ (1u << carIndex)) & AllCarsMask;
    if (mask == 0) {
        // The last allowed car stays allowed.
        return;
    }
    MpRules = mask;
    QueueWordPacket(MP_ALLOWED_CARS_MASK, mask);
    RewriteStatusIfOnline();
}

void ToggleRunningHostRule(uint32_t flag)
{
    MpFlags ^= flag;
    // The packet carries the whole flag word, made from the rules in force with this one flag
    // flipped.
    QueueWordPacket(MP_RULE_FLAGS, HostRuleFlags ^ flag);
    RewriteStatusIfOnline();
}

void SetRunningHostPackets(int packetsPerSecond)
{
    PacksPerSec = ClampPacketsPerSecond(packetsPerSecond, ConnToMaster);
    // The rate travels in one byte, so both packet limits have to stay at or below 255.
    const uint8_t packet[4] = {MP_PACKS_PER_SECOND, static_cast<uint8_t>(PacksPerSec), 0, 0};
    QueueGamePacket(packet, sizeof(packet));
    RewriteStatusIfOnline();
}

// Until this runs, the custom connection type shows its built-in English name. The pointer from Tx
// is stored, so a later change of translation needs another call.
void SetDefaultHostStrings()
{
    ConnectionVoteLetters[0] = "X";
    ConnectionVoteLetters[1] = "R";
    ConnectionVoteLetters[2] = "Q";
    ModemTypeTexts[ModemTypeCustom] = Tx(Text_3a_mdm_cust);
}

// Adds the rows from y downwards and returns the y below the last one, where the caller can go on.
// The block beside them has fixed positions and does not affect the result.
float AddHostSettingsRows(MenuPage *page, float y, bool running)
{
    const float step = CurrentRowLayout->rowHeight + 0.005f;
    const int dedicated = DedicatedNow();

    // The connection type and its upload.
    AddCycleRow(page, Tx(Text_3a_inetconc), y, &ModemType, ModemTypeCount, ModemTypeTexts, nullptr, "modem_type");
    y += step;
    if (ModemType == ModemTypeCustom) {
        AddTextFieldRow(page, Tx(Text_3a_maxupl_c), y, UploadBandwidth, sizeof(UploadBandwidth), "upload_bw",
                        nullptr);
    } else {
        // A ModemType outside the table, such as -1, would otherwise read beyond ModemUploadTexts.
        const int type = std::clamp(ModemType, 0, ModemTypeCustom - 1);
        std::snprintf(UploadText, sizeof(UploadText), "%s kbits/sec upload", ModemUploadTexts[type]);
        AddInfoRow(page, "", y, UploadText, nullptr);
    }
    y += step;

    // The numeric rows.
    AddSpinRow(page, "Max guests :", "%d", y, MaxConns - 1, 2 * RowGuests, ChangeNumeric, "max_guests");
    y += step;
    AddSpinRow(page, Tx(Text_3d_admins_c), "%d", y, AdminSlots, 2 * RowAdminSlots, ChangeNumeric, "admin_slots");
    y += step;
    AddSpinRow(page, Tx(Text_3a_maxrarac), "%d", y, CarsInRace, 2 * RowCarsInRace, ChangeNumeric, "max_cars");
    y += step;
    AddSpinRow(page, Tx(Text_3a_maxragst), "%d", y, CarsPerGuest, 2 * RowCarsPerGuest, ChangeNumeric,
               "guest_cars");
    y += step;
    if (dedicated) {
        AddInfoRow(page, Tx(Text_3a_maxrahst), y, Tx(Text_3a_dedinohc), "host_cars");
    } else {
        AddSpinRow(page, Tx(Text_3a_maxrahst), "%d", y, CarsPerHost, 2 * RowCarsOnHost, ChangeNumeric, "host_cars");
    }
    y += step;
    AddSpinRow(page, Tx(Text_3a_smothpps), "%d", y, PacksPerSec, 2 * RowPackets, ChangeNumeric, "max_packs");
    y += step;

    // The dedicated row: a choice before the host starts, a text while it runs.
    if (running) {
        AddInfoRow(page, Tx(Text_3a_dedi_opt), y, dedicated ? "yes" : "no", "ded_host");
    } else {
        static const char *const NoYes[2] = {"no", "yes"};
        AddChoiceRow(page, Tx(Text_3a_dedi_opt), y, &DedicatedHost, 2, NoYes, nullptr, 0, "ded_host");
    }
    y += step;

    // Beside the rows: the estimate, the rule toggles and the car grid.
    const float x0 = 0.3f;
    const float x1 = 0.95f;
    const float rowH = CurrentRowLayout->rowHeight;
    float ry = -0.78f;
    AddEstimateItems(page, x0, x1, ry, 0.045f);
    // Leaves room for the four estimate lines and the verdict, 5 * 0.045, plus a gap. A refusal
    // uses just one line, but the rules below keep their place. The 0.045 must match the step
    // passed above.
    ry += 5 * 0.045f + 0.02f;
    // In the order of HostRuleFlagBits: one index picks the label, the bit shown and the bit that
    // RuleClicked toggles.
    static constexpr TextId RuleLabels[HostRuleFlagCount] = {Text_3a_guestvot, Text_3a_guestsel, Text_3g_midracej,
                                                         Text_3g_pitstopr, Text_3g_carreset, Text_3h_fcockpit,
                                                         Text_3h_cruisemo};
    const uint32_t flags = running ? HostRuleFlags : MpFlags;
    for (int i = 0; i < HostRuleFlagCount; ++i) {
        AddItem(nullptr, x0, ry, x1 - 0.15f, ry + rowH, 0, Tx(RuleLabels[i]), 0, 1, ItemButton,
                &InterfaceColours.textUnselected, nullptr);
        AddItem(page, x1 - 0.15f, ry, x1, ry + rowH, i, YesNoTexts[(flags & HostRuleFlagBits[i]) != 0 ? 1 : 0], 0,
                0, ItemButton, &InterfaceColours.bigText, RuleClicked);
        ry += step;
    }
    ry += 0.02f;
    const uint32_t cars = running ? AllowedCarsMask : MpRules;
    // Five cells share the width of 0.65, so each is 0.13 wide. Car 7 lands in column 2 of the
    // second line, at x = 0.3 + 0.26 = 0.56.
    const float cellW = (x1 - x0) / 5.0f;
    for (int car = 0; car < CarModelCount; ++car) {
        const float cx = x0 + cellW * static_cast<float>(car % 5);
        const float cy = ry + step * static_cast<float>(car / 5);
        const bool allowed = (cars & (1u << car)) != 0;
        AddItem(page, cx, cy, cx + cellW - 0.005f, cy + rowH, car, CarTable[car].code, 0, 0, ItemButton,
                allowed ? &InterfaceColours.textSelected : &InterfaceColours.textUnselected, CarClicked);
    }
    return y;
}
