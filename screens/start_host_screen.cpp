#include "screens/start_host_screen.h"

#include "core/car_table.h"
#include "core/colour.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/translation_table.h"
#include "net/ban_list.h"
#include "net/game_batch.h"
#include "net/master_link.h"
#include "net/net_session.h"
#include "net/race_setup_packets.h"
#include "net/session_bookkeeping.h"
#include "net/socket_layer.h"
#include "platform/keys.h"
#include "race/game_state.h"
#include "race/position_packets.h"
#include "race/race_object.h"
#include "race/session_clock.h"
#include "screens/ban_list_screen.h"
#include "screens/setup_screen.h"
#include "ui/dialogs.h"
#include "ui/interface_colours.h"
#include "ui/interface_items.h"
#include "ui/message_lines.h"
#include "ui/row_builders.h"
#include "ui/text_box.h"

#include <cstdio>
#include <cstring>

StartHostScreen *StartHostScreenPtr = nullptr;

namespace {

// The delay of an online session's game packets, in frames.
constexpr int OnlineFrameDelay = 50;

constexpr intptr_t ButtonBack = 0;
constexpr intptr_t ButtonForward = 1;
constexpr intptr_t ButtonEditBans = 2;

// The rows' layout: labels, values and help at the left, 0.05 high.
constexpr int HostRowLayout = 6;
constexpr float FirstRowY = -0.78f;

const char *const VisibilityTexts[3] = {"local", "internet", "hidden"};

// The host options page.
struct HostOptionsPage : MenuPage {
    int state = HostOptionsShowing;
    char banText[32] = {};
};

StartHostScreen *AsStartHost(MenuPage *page)
{
    return static_cast<StartHostScreen *>(page);
}

// The session goes online as host: the running rules, a new race object
// (with the local driver when the car is allowed and this is no dedicated
// host, started on the screen or from the command line alike), the race
// setup's values, the packet rate and the delay.
void GoOnline(bool registered)
{
    SetHostCarRules(MpRules, MpFlags);
    PacksPerSec = ClampPacketsPerSecond(PacksPerSec, ConnToMaster);
    const bool hostCar = DedicatedMode == DedicatedNone && IsCurrentCarAllowed() != 0;
    RecreateRaceObject(false, false);
    // The race object holds the race setup's qualifying minutes, race
    // length and wind from the start, as the race start will: a joining
    // guest takes them from it (the session record) and starts its race
    // with the same.
    RaceObject *race = RaceObjectPtr;
    if (race != nullptr) {
        race->qualifyMinutes = static_cast<uint8_t>(SetupQualifyMinutes);
        race->raceLength = static_cast<uint8_t>(SetupRaceLength);
        race->wind = static_cast<uint8_t>(SetupWind);
    }
    SetOnline(1);
    PositionPacketRate = ClampPositionRate(PacksPerSec);
    FrameDelay = OnlineFrameDelay;
    // A registered host's own connection carries its master login, and the
    // master server hears of it once the session is online.
    if (registered && OwnMasterUserId != 0) {
        Conn &host = ConnTable[0];
        host.masterUserId = OwnMasterUserId;
        std::memcpy(host.userName, UserName, sizeof(host.userName));
        host.nextMasterReport = MasterLinkClock() + MasterPresencePeriodMs;
        ReportJoinToMaster(OwnMasterUserId);
    }
    if (hostCar) {
        RequestLocalJoin();
    }
}

// A start that failed: back to editing, networking stopped, and a program
// that became a dedicated host for the start an ordinary one again (the
// next start decides anew from the setting).
void FailStart(StartHostScreen *screen)
{
    screen->state = StartHostEditing;
    StopNetworking();
    if (screen->madeDedicated && DedicatedMode == DedicatedWithGraphics) {
        DedicatedMode = DedicatedNone;
    }
    screen->madeDedicated = 0;
}

// State 1: the host's sockets, then online at once or the master's
// registration.
void StepOpeningSocket(StartHostScreen *screen)
{
    PrintMessage(Tx(Text_3a_openserv), &MessageColours[ColourLightGrey]);
    if (!StartNetworking(true, screen)) {
        // The networking code has shown why.
        screen->state = StartHostEditing;
        return;
    }
    if (DedicatedHost != 0 && DedicatedMode == DedicatedNone) {
        DedicatedMode = DedicatedWithGraphics;
        screen->madeDedicated = 1;
    }
    if (ConnToMaster == 0) {
        GoOnline(false);
        ClosePage(screen);
        return;
    }
    if (!StartMasterRegistrationThread()) {
        FailStart(screen);
        ShowTextBox(screen, Tx(Text_3a_errmthrd));
        return;
    }
    PrintMessage(Tx(Text_3a_connmast), &MessageColours[ColourLightGrey]);
    screen->state = StartHostConnectingMaster;
}

// State 2: the registration's outcome.
void StepConnectingMaster(StartHostScreen *screen)
{
    if (MasterThreadRunning()) {
        return;
    }
    if (MasterRegistrationAccepted != 0 && MasterLinkUp != 0) {
        // The host is not online yet: no connection to report.
        AnnounceMasterRegistration(false);
        GoOnline(true);
        ClosePage(screen);
        return;
    }
    // Why it failed shows in a box over the screen, with the master's help
    // where there is one.
    if (!ConnectToMaster(screen) && !ShowMasterRegistrationStatus(screen)) {
        ShowTextBox(screen, Tx(Text_3a_lostmast));
    }
    FailStart(screen);
}

void ProceedAnswer(MenuPage *page, uint32_t, uint32_t)
{
    CheckHostSettings(page, 0, 1);
}

void StartHostButton(MenuPage *page, intptr_t, intptr_t id)
{
    StartHostScreen *screen = AsStartHost(page);
    if (screen->state != StartHostEditing) {
        return;
    }
    if (id == ButtonBack) {
        ClosePage(page);
    } else if (id == ButtonForward) {
        HostBandwidthEstimate estimate;
        const char *refusal = nullptr;
        const bool within = EstimateFromSettings(&estimate, &refusal) && !estimate.exceeded;
        CheckHostSettings(page, 0, within ? 1 : 2);
    }
}

void StartHostKey(MenuPage *page, int code)
{
    StartHostScreen *screen = AsStartHost(page);
    if (code == 'H') {
        ShowMessageHistory = ShowMessageHistory ? 0 : 1;
        return;
    }
    if (screen->state != StartHostEditing || page->Child != nullptr) {
        return;
    }
    if (code == 13) {
        StartHostButton(page, 0, ButtonForward);
    } else if (code == VkEscape || code == 'Q' || code == 'X') {
        StartHostButton(page, 0, ButtonBack);
    }
}

void AddStartHostItems(StartHostScreen *screen)
{
    BeginRows(Tx(Text_3a_tit_strt), HostRowLayout, 0);
    const float step = CurrentRowLayout->rowHeight + 0.005f;
    float y = FirstRowY;
    static const char *const Visibility[3] = {VisibilityTexts[0], VisibilityTexts[1], VisibilityTexts[2]};
    AddChoiceRow(screen, Tx(Text_3a_mode_sel), y, &ConnToMaster, 3, Visibility,
                 HostVisibilityChanged, 0, "use_master");
    y += step;
    AddTextFieldRow(screen, Tx(Text_3a_hostnamc), y, GameName, sizeof(GameName), "game_nm", nullptr);
    y += step;
    AddPasswordFieldRow(screen, Tx(Text_3a_hostpasc), y, GamePass, sizeof(GamePass), "game_pw", nullptr);
    y += step;
    AddPasswordFieldRow(screen, Tx(Text_3b_adminp_c), y, GameAdmin, sizeof(GameAdmin), "admin_pass", nullptr);
    y += step;
    AddTextFieldRow(screen, "IP Address :", y, GameIp, sizeof(GameIp), "game_ip", nullptr);
    y += step;
    // "Game Port " keeps 8 bytes; a port takes 5 digits.
    AddTextFieldRow(screen, "Port :", y, GamePort, 6, "game_port", nullptr);
    y += step;
    AddHostSettingsRows(screen, y, false);
    AddBackButton(screen, ButtonBack, StartHostButton);
    AddForwardButton(screen, ButtonForward, StartHostButton);
}

void AddProgressItems(StartHostScreen *screen)
{
    BeginRows(Tx(Text_3a_tit_strt), HostRowLayout, 0);
    const char *text = screen->state == StartHostOpeningSocket ? Tx(Text_3a_openserv) : Tx(Text_3a_connmast);
    AddItem(nullptr, -0.7f, -0.05f, 0.7f, 0.05f, 0, text, 0, 0, ItemButton, &InterfaceColours.textUnselected,
            nullptr);
}

MenuPage *LeaveStartHostScreen(StartHostScreen *screen)
{
    MenuPage *parent = screen->Parent;
    const bool online = OnlineFlag != 0;
    if (!online && screen->madeDedicated && DedicatedMode == DedicatedWithGraphics) {
        DedicatedMode = DedicatedNone;
    }
    if (StartHostScreenPtr == screen) {
        StartHostScreenPtr = nullptr;
    }
    delete screen;
    // The session runs in the race setup page's online lobby from now on.
    return online ? SetupScreen(parent) : nullptr;
}

// --- The host options page ---

void HostOptionsButton(MenuPage *page, intptr_t, intptr_t id)
{
    if (id == ButtonBack) {
        ClosePage(page);
    } else if (id == ButtonEditBans) {
        OpenChildPage(page, OpenBanListScreen(page));
    }
}

void StepOptionsConnecting(HostOptionsPage *page)
{
    if (MasterThreadRunning()) {
        return;
    }
    page->state = HostOptionsShowing;
    if (MasterRegistrationAccepted != 0 && MasterLinkUp != 0) {
        AnnounceMasterRegistration(true);
        return;
    }
    if (!ConnectToMaster(page)) {
        ShowMasterRegistrationStatus(page);
    }
}

const char *MasterStatusText(const HostOptionsPage *page)
{
    if (page->state == HostOptionsShowing && MasterThreadRunning()) {
        return Tx(Text_3a_autorcon);
    }
    return MasterLinkUp != 0 ? Tx(Text_3a_yesconnm) : Tx(Text_3a_notconnm);
}

void AddHostOptionsItems(HostOptionsPage *page)
{
    // The page is titled with the host's name.
    BeginRows(GameName, HostRowLayout, 1);
    const float step = CurrentRowLayout->rowHeight + 0.005f;
    float y = FirstRowY;
    const bool connected = MasterLinkUp != 0;
    if (page->state == HostOptionsConnectingMaster) {
        AddInfoRow(page, "", y, Tx(Text_3a_connmast), nullptr);
    } else if (ConnToMaster > 0 && !connected && !MasterThreadRunning()) {
        AddButtonRow(page, MasterStatusText(page), y, "connect", 0, StartHost, nullptr);
    } else {
        AddInfoRow(page, "", y, MasterStatusText(page), nullptr);
    }
    y += step;
    static const char *const Visibility[3] = {VisibilityTexts[0], VisibilityTexts[1], VisibilityTexts[2]};
    AddChoiceRow(page, Tx(Text_3a_visibilc), y, &ConnToMaster, 3, Visibility,
                 HostVisibilityChanged, 0, "use_master");
    y += step;
    if (!connected) {
        AddTextFieldRow(page, Tx(Text_3a_hostnamc), y, GameName, sizeof(GameName), "game_nm", nullptr);
        y += step;
        AddPasswordFieldRow(page, Tx(Text_3a_hostpasc), y, GamePass, sizeof(GamePass), "game_pw", nullptr);
        y += step;
        AddPasswordFieldRow(page, Tx(Text_3b_adminp_c), y, GameAdmin, sizeof(GameAdmin), "admin_pass", nullptr);
        y += step;
    }
    LoadBanList();
    if (BanList.count == 0) {
        std::snprintf(page->banText, sizeof(page->banText), "%s", Tx(Text_3a_zerobans));
    } else {
        std::snprintf(page->banText, sizeof(page->banText), "%d banned", BanList.count);
    }
    AddButtonRow(page, page->banText, y, Tx(Text_3a_editbans), ButtonEditBans, HostOptionsButton, nullptr);
    y += step;
    AddHostSettingsRows(page, y, true);
    AddBackButton(page, ButtonBack, HostOptionsButton);
}

}  // namespace

MenuPage *StartHostScreen::Run(MenuPage *page)
{
    StartHostScreen *screen = AsStartHost(page);
    if (!page->Active) {
        return LeaveStartHostScreen(screen);
    }
    RunChildPage(page);
    const int noDraw = PageHasChild(page);
    if (page->Child != nullptr || !page->Active) {
        return page;
    }
    if (screen->state == StartHostOpeningSocket) {
        StepOpeningSocket(screen);
    } else if (screen->state == StartHostConnectingMaster) {
        StepConnectingMaster(screen);
    }
    if (!page->Active || page->Child != nullptr || noDraw) {
        return page;
    }
    if (screen->state == StartHostEditing) {
        AddStartHostItems(screen);
    } else {
        AddProgressItems(screen);
    }
    return page;
}

MenuPage *StartHostScreen::Update(MenuPage *page)
{
    auto *options = static_cast<HostOptionsPage *>(page);
    if (!page->Active) {
        delete options;
        return nullptr;
    }
    RunChildPage(page);
    if (PageHasChild(page) || page->Child != nullptr || !page->Active) {
        return page;
    }
    if (options->state == HostOptionsConnectingMaster) {
        StepOptionsConnecting(options);
        if (page->Child != nullptr) {
            return page;
        }
    }
    AddHostOptionsItems(options);
    return page;
}

MenuPage *OpenStartHostScreen(MenuPage *parent)
{
    auto *screen = new StartHostScreen();
    InitMenuPage(screen, parent, StartHostScreen::Run, StartHostKey, DefaultPageInput, "multi", 0);
    StartHostScreenPtr = screen;
    SetDefaultHostStrings();
    SetHostCarRules(AllCarsMask, 0);
    PacksPerSec = ClampPacketsPerSecond(PacksPerSec, ConnToMaster);
    if (StartMode == StartModeHost) {
        // Started to host from the command line (or a host restart): the
        // settings are checked and the host starts at once, once.
        StartMode = StartModeNormal;
        CheckHostSettings(screen, 0, 1);
    }
    return screen;
}

MenuPage *OpenHostOptionsPage(MenuPage *parent)
{
    auto *page = new HostOptionsPage();
    InitMenuPage(page, parent, StartHostScreen::Update, DefaultPageKey, DefaultPageInput, nullptr, 0);
    SetDefaultHostStrings();
    return page;
}

void OpenHostOptions(MenuPage *page, int, int)
{
    if (page == nullptr || !IsOnlineHost()) {
        return;
    }
    OpenChildPage(page, OpenHostOptionsPage(page));
}

void CheckHostSettings(MenuPage *page, uint32_t, uint32_t choice)
{
    StartHostScreen *screen = AsStartHost(page);
    if (choice == 2) {
        OpenMessageBox(page, ProceedAnswer, Tx(Text_3a_maxbwmex), Tx(Text_3a_rusurepr), 0, 0, MessageBoxYesNo);
        return;
    }
    if (const char *refusal = HostSettingsRefusal()) {
        ShowTextBox(page, refusal);
        return;
    }
    ClampHostSettings();
    screen->state = StartHostOpeningSocket;
}

void StartHost(MenuPage *page, intptr_t, intptr_t)
{
    auto *options = static_cast<HostOptionsPage *>(page);
    if (MasterLinkUp != 0) {
        CloseMasterLink();
        return;
    }
    if (!StartMasterRegistrationThread()) {
        ShowTextBox(page, Tx(Text_3a_errmthrd));
        return;
    }
    options->state = HostOptionsConnectingMaster;
}
