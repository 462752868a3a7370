#include "screens/main_menu.h"

#include <cstring>

#include "audio/music_player.h"
#include "core/colour.h"
#include "core/command_interpreter.h"
#include "core/file_handover.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/translation_table.h"
#include "insim/insim.h"
#include "insim/insim_buttons.h"
#include "net/game_batch.h"
#include "net/net_session.h"
#include "net/race_setup_packets.h"
#include "platform/keys.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "screens/credits_screen.h"
#include "screens/options_screen.h"
#include "screens/replay_open.h"
#include "screens/replays_screen.h"
#include "screens/screen_pattern.h"
#include "screens/setup_screen.h"
#include "screens/title_logo.h"
#include "screens/track_screen.h"
#include "ui/dialogs.h"
#include "ui/interface_colours.h"
#include "ui/interface_items.h"
#include "ui/menu_page.h"
#include "ui/message_lines.h"
#include "world/track_sites.h"
#include "world/world.h"

MenuPage *MainMenuPage = nullptr;
int StartRaceOnEntry = 0;
int HotLappingFlag = 0;

EntryScreenTable EntryScreens = {
    SetupScreen,  // setup
    TrackScreenFromEntry,     // trackScreen
    ReplaysScreenFromEntry,   // replays
    OptionsScreenFromParent,  // options
    nullptr,      // lessons
    nullptr,      // multiplayer
};

namespace {

struct MainMenuScreenPage : MenuPage {
    int optionsOpened = 0;
    int trackScreenOpened = 0;
    int hostRestartTime = 0;
    int startRaceTried = 0;
};

// The hot-lapping choice does not use the tracks of this site.
constexpr int NoHotLapSite = 3;
constexpr int ChoiceConnectionLimit = 16;
constexpr int ChoiceCarLimit = 12;
constexpr uint32_t LogoWhite = 0xFFFFFFFFu;

// The idle layout: the six choices in a column at the right and the exit
// button at the bottom left.
constexpr float ChoiceLeft = 0.35f;
constexpr float ChoiceRight = 0.9f;
constexpr float ChoiceTop = -0.3625f;
constexpr float ChoiceHeight = 0.1f;
constexpr float ChoiceGap = 0.025f;
struct ChoiceButton {
    TextId text;
    int choice;
};
constexpr ChoiceButton ChoiceButtons[] = {
    {Text_3g_tr_selct, ChoiceTraining}, {Text_3a_mpselect, ChoiceMultiplayer}, {Text_3a_spselect, ChoiceSinglePlayer},
    {Text_3a_hlselect, ChoiceHotLapping}, {Text_3g_repl_sel, ChoiceReplays},   {Text_3a_opselect, ChoiceOptions},
};

MainMenuScreenPage *Entry(MenuPage *page)
{
    return static_cast<MainMenuScreenPage *>(page);
}

bool WorldLoaded()
{
    return CurrentWorld != nullptr && !WorldIsLoading(CurrentWorld);
}

void OpenEntryChild(MenuPage *page, EntryScreenConstructor create)
{
    if (create != nullptr) {
        OpenChildPage(page, create(page));
    }
}

// A button's release: the click, then the item's value (the choice).
void ChoicePressed(MenuPage *page, intptr_t, intptr_t choice)
{
    ChooseEntryItem(page, static_cast<int>(choice));
}

void ExitPressed(MenuPage *page, intptr_t, intptr_t)
{
    ClosePage(page);
}

void AddIdleItems(MenuPage *page)
{
    DrawTitleLogo(LogoWhite, LogoTop, TitleLineOnly);
    int row = 0;
    for (const ChoiceButton &button : ChoiceButtons) {
        // Computed from the row each frame, so that a press and its release
        // meet the same rectangle.
        const float y0 = ChoiceTop + static_cast<float>(row) * (ChoiceHeight + ChoiceGap);
        AddItem(page, ChoiceLeft, y0, ChoiceRight, y0 + ChoiceHeight, static_cast<int>(button.choice),
                Tx(button.text), 0, 0,
                ItemButton, &InterfaceColours.textUnselected, ChoicePressed);
        ++row;
    }
    AddItem(page, -1.0f, 0.85f, -0.75f, 1.0f, 0, Tx(Text_3a_exit_btn), 0, 0, ItemBarButton,
            &InterfaceColours.buttonRed, ExitPressed);
    BackButtonShown = 1;
}

// While a replay opens: the logo and what is being done.
void AddOpeningItems()
{
    DrawTitleLogo(LogoWhite, LogoTop, 0);
    const char *status = Tx(Text_3a_loadinfo);
    if (ReplayOpenState() == 3 && CurrentWorld != nullptr) {
        status = CurrentWorld->progressText;
    } else if (ReplayOpenState() == 6) {
        status = "Calculating replay length";
    }
    AddItem(nullptr, -0.5f, -0.05f, 0.5f, 0.05f, 0, status, 0, 0, ItemButton, &InterfaceColours.textUnselected,
            nullptr);
}

// The exit and restart requests: returns the request value of the table
// (the host restart state, 0 for a request with a kind, -1 for a plain
// close).
int TakeExitRequest()
{
    if (ExitState == 0) {
        return HostRestartState;
    }
    if (ExitValue != 0) {
        ExitState = 0;
        ExitValue = 0;
        HostRestartState = 0;
        return 0;
    }
    HostRestartState = -1;
    return -1;
}

// 1 when the entry screen closed.
int HandleExitRequest(MenuPage *page, int v, bool childClosed)
{
    MainMenuScreenPage *screen = Entry(page);
    if (childClosed && screen->optionsOpened) {
        screen->optionsOpened = 0;
        ResetSessionAsHost();
    }
    if (childClosed && screen->trackScreenOpened) {
        screen->trackScreenOpened = 0;
        if (WorldLoaded()) {
            OpenEntryChild(page, EntryScreens.setup);
            return 0;
        }
        HotLappingFlag = 0;
    }
    if (v < 2 && (DedicatedMode == DedicatedInvisible || DedicatedMode == DedicatedConsole)) {
        if (v != 0) {
            ClosePage(page);
            return 1;
        }
        return 0;
    }
    if (v == 4) {
        RemoveAllGuests();
        v = 2;
    }
    if (v == 2) {
        PrintMessage("Host will restart in 3 seconds", &MessageColours[ColourSalmon]);
        HostRestartState = 3;
        screen->hostRestartTime = static_cast<int>(GameClock) + 3000;
        return 0;
    }
    if (v == 3) {
        if (static_cast<int>(GameClock - static_cast<uint32_t>(screen->hostRestartTime)) < 0) {
            return 0;
        }
        StartMode = StartModeHost;
        OpenEntryChild(page, EntryScreens.multiplayer);
    }
    if (v == -1) {
        ClosePage(page);
        return 1;
    }
    HostRestartState = 0;
    if (!page->Child && ReplayOpenState() == 0 && !EntryReplaySessionShown()) {
        TakePendingExternalFile(page);
    }
    return 0;
}

MenuPage *LeaveMainMenu(MenuPage *page)
{
    MenuPage *parent = page->Parent;
    MainMenuPage = nullptr;
    ResetEntryReplay();
    UnloadRaceTrack();
    delete Entry(page);
    if (GraphicsEnabled && HostRestartState != -1) {
        return CreditsScreen(parent);
    }
    return nullptr;
}

MenuPage *RunMainMenu(MenuPage *page)
{
    if (!page->Active) {
        return LeaveMainMenu(page);
    }
    MainMenuScreenPage *screen = Entry(page);
    if (StartMode == StartModeJoin && !page->Child) {
        OpenEntryChild(page, EntryScreens.multiplayer);
    }
    InSimShowsAllButtons = 0;
    if (InSimActive()) {
        InSimPoll();
    }
    // The documented quick start: the grid's race at once. A replay to open
    // (the hot-lap check, a handed-over file or one queued already) takes the
    // place of that race.
    if (!screen->startRaceTried && StartRaceOnEntry && IsMainMenuIdle() && ExitState == 0) {
        screen->startRaceTried = 1;
        if (StartMode == StartModeNormal && PendingFileType == PendingFileNone && ReplayOpenState() == 0) {
            StartRaceAtStartup();
        }
    }
    const bool hadChild = page->Child != nullptr;
    RunChildPage(page);
    const bool childClosed = hadChild && page->Child == nullptr;
    if (!page->Child && !GameSessionPtr) {
        if (HandleExitRequest(page, TakeExitRequest(), childClosed)) {
            UpdateMusic(0);
            return page;
        }
    }
    if (!page->Child) {
        RunEntryReplay(page);
    }
    // The radio of the menus, and of the session run over this page.
    UpdateMusic(0);
    if (!page->Child && !GameSessionPtr && ExitState == 0 && NoDrawFlag == 0) {
        if (ReplayOpenState() != 0) {
            AddOpeningItems();
        } else if (!EntryReplaySessionShown()) {
            AddIdleItems(page);
            InSimShowsAllButtons = 1;
            BuildInSimButtonItems(page, 1);
        }
    }
    if (!InSimShowsAllButtons) {
        BuildInSimButtonItems(page, 0);
    }
    return page;
}

void ExitConfirmed(MenuPage *page, uint32_t, uint32_t)
{
    if (page != nullptr) {
        ClosePage(page);
    }
}

// Keys reach the entry screen only without a session, a child or an opening
// replay; a replay's session run over the page takes them all.
void MainMenuKey(MenuPage *page, int code)
{
    if (GameSessionPtr != nullptr) {
        SessionKey(*GameSessionPtr, code);
        return;
    }
    if (page->Child != nullptr || ReplayOpenState() != 0) {
        DefaultPageKey(page, code);
        return;
    }
    if (code == VkEscape || code == 'Q' || code == 'X') {
        OpenMessageBox(page, ExitConfirmed, Tx(Text_3a_exitprog), nullptr, 0, 0, MessageBoxYesNo);
        return;
    }
    if (code == 13) {
        return;
    }
    if (ShiftHeld && code == 'O') {
        ChooseEntryItem(page, ChoiceOptions);
        return;
    }
    if (ShiftHeld && code == 'B') {
        ClearLocalButtons();
        return;
    }
    if (ShiftHeld && code == 'I') {
        ClearHostButtons();
        return;
    }
    DefaultPageKey(page, code);
}

int MainMenuInput(MenuPage *page, MouseEvent *event)
{
    if (ReplayOpenState() != 0) {
        return 0;
    }
    if (GameSessionPtr != nullptr && event != nullptr) {
        SessionMouse(*GameSessionPtr, *event);
        return 1;
    }
    return DefaultPageInput(page, event);
}

}  // namespace

void ChooseEntryItem(MenuPage *page, int choice)
{
    MainMenuScreenPage *screen = Entry(page);
    ConnectionLimit = ChoiceConnectionLimit;
    RaceCarLimit = ChoiceCarLimit;
    // Hot lapping lasts from its own choice until the page it opened
    // closes; any other choice starts without it, whichever way the last
    // hot-lapping visit ended.
    HotLappingFlag = 0;
    switch (choice) {
    case ChoiceTraining:
        OpenEntryChild(page, EntryScreens.lessons);
        return;
    case ChoiceMultiplayer:
        OpenEntryChild(page, EntryScreens.multiplayer);
        return;
    case ChoiceHotLapping:
        if (WorldLoaded() && TrackSiteIndex(MapName) == NoHotLapSite) {
            UnloadRaceTrack();
        }
        HotLappingFlag = 1;
        [[fallthrough]];
    case ChoiceSinglePlayer:
        if (WorldLoaded()) {
            OpenEntryChild(page, EntryScreens.setup);
        } else {
            screen->trackScreenOpened = 1;
            OpenEntryChild(page, EntryScreens.trackScreen);
        }
        return;
    case ChoiceReplays:
        OpenEntryChild(page, EntryScreens.replays);
        return;
    case ChoiceOptions:
        screen->optionsOpened = 1;
        OpenEntryChild(page, EntryScreens.options);
        return;
    default:
        return;
    }
}

int EntryOptionsOpened(const MenuPage *page)
{
    return page ? static_cast<const MainMenuScreenPage *>(page)->optionsOpened : 0;
}

int EntryTrackScreenOpened(const MenuPage *page)
{
    return page ? static_cast<const MainMenuScreenPage *>(page)->trackScreenOpened : 0;
}

MenuPage *MainMenuScreen(MenuPage *parent)
{
    MainMenuScreenPage *screen = CreateScreen<MainMenuScreenPage>(parent, RunMainMenu, MainMenuKey, MainMenuInput,
                                                                  "entry");
    MainMenuPage = screen;
    // The multiplayer session is this computer alone: a replay opened from
    // here plays with the host's connection for its players.
    ResetSessionAsHost();
    // Not the foreground window: it lost the focus (the window procedure's
    // record; a window that never had the focus, as under a bare X server,
    // counts as in front).
    if (StartWindowed == 0 && WindowInactive != 0) {
        WindowModeRequest = 1;
    }
    WelcomeZ = 0;
    if (PlayerName.name[0] == 0) {
        std::strcpy(PlayerName.name, UnnamedPlayer);
    }
    SetHostCarRules(0xfffff, 0);
    if (StartMode == StartModeHost || StartMode == StartModeJoin) {
        OpenEntryChild(screen, EntryScreens.multiplayer);
    } else if (StartMode == StartModeHotLapCheck) {
        // The hot-lap check plays the replay named on the command line.
        QueueReplayToOpen(screen, PendingFileName, ReplayKindSingle);
    }
    // The user's own start-up commands; nothing happens without the file.
    RunScriptFile("autoexec");
    return screen;
}

int CanMainMenuTakeFile()
{
    return IsMainMenuIdle() || IsReplaysScreenIdle() ||
                   (MainMenuPage && !MainMenuPage->Child && EntryReplaySessionShown())
               ? 1
               : 0;
}

int IsMainMenuIdle()
{
    return MainMenuPage && !MainMenuPage->Child && !GameSessionPtr ? 1 : 0;
}
