#pragma once

#include <cstdint>

#include "ui/menu_page.h"

// Starting and running a multiplayer host.
//
// The Start New Host screen (page name "multi", title "Start New Host")
// collects the host settings, checks them, opens the host's sockets and,
// unless the host is local, registers it with the master server; then the
// race setup page's online lobby runs the session. The host options page
// (opened from the "options" cell of the host's own connection row) shows
// the master link of the running host, reconnects it, changes the
// visibility, the settings allowed while a host runs and the bans. Both
// pages share the host settings rows and the upload bandwidth estimate.

// The Start New Host screen's states.
constexpr int StartHostEditing = 0;
constexpr int StartHostOpeningSocket = 1;
constexpr int StartHostConnectingMaster = 2;

// The host options page's states.
constexpr int HostOptionsShowing = 0;
constexpr int HostOptionsConnectingMaster = 1;

// Limits of the settings while a host runs, and of the rows.
constexpr int HostConnectionLimit = 48;
constexpr int HostCarLimit = 32;
constexpr int HostMinConnections = 2;
constexpr int HostMaxAdminSlots = 8;
constexpr int HostMaxCarsPerProgram = 3;
constexpr int HostMinPacketsPerSecond = 3;
constexpr int HostMaxPacketsListed = 6;     // visibility internet or hidden
constexpr int HostMaxPacketsLocal = 12;     // visibility local
constexpr int HostMinUploadKbits = 16;
constexpr int HostMaxUploadKbits = 8192;

// "Modem Type ": the connection types 0..3; 3 takes the typed upload.
constexpr int ModemTypeCount = 4;
constexpr int ModemTypeCustom = 3;

// The rule flags the screen toggles, in row order.
constexpr int HostRuleFlagCount = 7;
extern const uint32_t HostRuleFlagBits[HostRuleFlagCount];  // 1, 2, 32, 64, 128, 256, 512

// The upload estimate of a host. Cars on the host h = min(carsOnHost,
// carsInRace) (the caller passes 0 on a dedicated host); cars to upload
// n = (connections - 1) * h + (min(carsPerGuest * (connections - 1) + h,
// carsInRace) - h) * (connections - 2); each car costs packetsPerSecond * 96
// bytes a second; the available upload is uploadKbits * 128 bytes a second.
struct HostBandwidthEstimate {
    double availableBytes = 0;   // per second
    double bytesPerCar = 0;      // per second
    int hostCars = 0;            // h
    int carsToUpload = 0;        // n
    double requiredBytes = 0;    // per second
    bool exceeded = false;       // required above available
};
HostBandwidthEstimate EstimateHostBandwidth(int connections, int carsPerGuest, int carsOnHost, int carsInRace,
                                            int packetsPerSecond, double uploadKbits);

// The upload of the chosen connection type in kbit/s (33.6, 128, 256, or the
// typed "Upload Bandwidth "). For the custom type a value outside 16..8192
// gives 0 and its refusal text ("Upload at least 16 kbits" / "Upload
// maximum 8192 kbits") in *refusal; otherwise *refusal is null.
double HostUploadKbits(int modemType, const char *uploadText, const char **refusal);

// The settings' estimate as the rows show it (0 cars on the host when
// dedicated); false when the custom upload is refused (*refusal set).
bool EstimateFromSettings(HostBandwidthEstimate *out, const char **refusal);

// The clamps of the rows: packets per second by the visibility, admin slots
// by the connections, and all of them to the running limits.
int ClampPacketsPerSecond(int packetsPerSecond, int visibility);
int MaxAdminSlots(int connections);
// The visibility row's change: packets per second re-clamped.
void HostVisibilityChanged(MenuPage *page, intptr_t value, intptr_t pointer);
void ClampHostSettings();

// Why the host settings cannot start a host (the text box's text), or null:
// "Host name must not be empty", "At least one car model must be allowed",
// "Host or guest drivers must be allowed".
const char *HostSettingsRefusal();

// The shared host settings rows from y down at the left (the connection
// type and upload, the numeric rows, the dedicated row), with the estimate,
// the rule toggles and the car grid beside them. running: the host options
// page's variant, whose changes take effect at once. Returns the y below.
float AddHostSettingsRows(MenuPage *page, float y, bool running);

// The Start New Host screen.
struct StartHostScreen : MenuPage {
    int state = StartHostEditing;
    int bandwidthOk = 0;
    int madeDedicated = 0;   // the screen set dedicated mode 1

    // The frame of the Start New Host screen.
    static MenuPage *Run(MenuPage *page);
    // The frame of the host options page.
    static MenuPage *Update(MenuPage *page);
};

// The open Start New Host screen, null when none.
extern StartHostScreen *StartHostScreenPtr;

// Opens the Start New Host screen over parent: the running rules take all
// cars and no flags, packets per second are clamped, and a program started
// to host from the command line checks the settings and starts the host at
// once (a refusal shows in a box and the screen stays open).
MenuPage *OpenStartHostScreen(MenuPage *parent);

// Opens the host options page over parent.
MenuPage *OpenHostOptionsPage(MenuPage *parent);

// The "options" cell of the host's own connection row (a ConnectionAction):
// the host options page as the page's child.
void OpenHostOptions(MenuPage *page, int click, int connection);

// Choice 1 checks the settings and starts the host; choice 2 asks first
// ("Maximum bandwidth may be exceeded"). The middle argument is ignored (a
// message box answer).
void CheckHostSettings(MenuPage *page, uint32_t ignored, uint32_t choice);

// The host options page's "connect": closes a registered master link, else
// starts the registration.
void StartHost(MenuPage *page, intptr_t value, intptr_t id);

// While a host runs: the allowed-car mask with one car toggled (the last
// allowed car stays), a rule flag toggled, the packets per second set; each
// queues its game packet and, online, rewrites the status file.
void ToggleRunningHostCar(int carIndex);
void ToggleRunningHostRule(uint32_t flag);
void SetRunningHostPackets(int packetsPerSecond);

// The connection list's vote letters and the custom connection type's text.
void SetDefaultHostStrings();
