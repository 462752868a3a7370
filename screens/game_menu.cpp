/*
 * Draws the menu over a session, a replay or a lesson and carries out the single choice made in
 * it. OpenGameMenu settles the mode, GameMenuScreen creates the page, and RunGameMenu lays out its
 * rows anew on each run. Clicks and hot keys meet in ChooseGameMenuItem, which stores the choice
 * in the page and closes it, or leaves it open while a guest connects. The first run that finds
 * the page inactive hands over to CarryOutChoice, which acts, deletes the page and returns the
 * page to show next, or null.
 */
#include "screens/game_menu.h"

#include <cstdio>
#include <cstring>

#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/text_utils.h"
#include "core/translation_table.h"
#include "net/game_batch.h"
#include "net/host_controls.h"
#include "net/race_setup_packets.h"
#include "platform/keys.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/mpr_file.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "race/race_requests.h"
#include "screens/lesson_screen.h"
#include "screens/main_menu.h"
#include "screens/options_screen.h"
#include "ui/interface_colours.h"
#include "ui/interface_draw.h"
#include "ui/interface_items.h"
#include "ui/menu_page.h"
#include "ui/message_lines.h"
#include "ui/row_builders.h"

int TestDriveFlag = 0;
// Tested for null before it is called, so clearing it turns the Options choice into a plain close.
MenuPage *(*GameMenuOptionsScreen)(MenuPage *parent) = OptionsScreenFromParent;

// Created in GameMenuScreen and deleted at the end of CarryOutChoice; no pointer to it may be used
// after that.
struct GameMenuPage : MenuPage {
    // 0 means both "nothing chosen yet" and GameMenuResume, so resuming closes the page with
    // nothing left to carry out.
    uint32_t choice = 0;
    uint32_t mode = 0;
    uint32_t labelCount = 0;
    // The hot key texts live in the page, because the rows are given pointers to them. Each slot
    // holds 15 characters and the terminator.
    char labels[GameMenuLabelCount][16] = {};
};

namespace {

constexpr float GameMenuTop = -0.75f;
constexpr float GameMenuStep = 0.125f;
constexpr int GameMenuRowLayout = 3;
constexpr uint8_t GameMenuRequestType = 17;

// The cast is unchecked: it is valid only for a page that GameMenuScreen made, which IsGameMenu
// can tell.
GameMenuPage *Menu(MenuPage *page)
{
    return static_cast<GameMenuPage *>(page);
}

bool MenuGuestConnecting()
{
    return RaceLinks.guestJoining != nullptr && RaceLinks.guestJoining() != 0;
}

bool MenuIsGuest()
{
    return OnlineFlag && OwnConnIndex != 0;
}

bool MenuPlayingMpr()
{
    return MultiplayerReplayPlaying != 0;
}

// A multiplayer replay does not count as live, even with OnlineFlag set.
bool MenuLiveOnline()
{
    return OnlineFlag && !MenuPlayingMpr();
}

bool MenuLocalDriver()
{
    return RaceObjectPtr != nullptr && RaceObjectPtr->HasLocalSlot();
}

// The local driver still drives under the player's own name.
bool MenuLocalNameMatches()
{
    RaceObject *race = RaceObjectPtr;
    if (race == nullptr) {
        return false;
    }
    const int index = race->FirstLocalSlotIndex();
    return index >= 0 && std::strcmp(race->slots[index].info.name, PlayerName.name) == 0;
}

bool MenuQualifyMinutes()
{
    return RaceObjectPtr != nullptr && RaceObjectPtr->qualifyMinutes != 0;
}

bool MenuRaceStarted()
{
    return GameState >= 2 && RaceKind != 0;
}

// Resume, options, replay and lap data have no word of their own and share the default one.
const char *ChoiceWord(int choice)
{
    switch (choice) {
    case GameMenuPits:
        return Tx(Text_3h_pits_btn);
    case GameMenuRestart:
        return Tx(Text_3h_rest_btn);
    case GameMenuEndRace:
        return Tx(Text_3g_endr_btn);
    case GameMenuLeave:
        return Tx(Text_3a_leavebtn);
    case GameMenuSpectate:
        return Tx(Text_3g_spec_btn);
    case GameMenuJoin:
        return Tx(Text_3g_join_btn);
    case GameMenuQualify:
        return Tx(Text_3h_qual_btn);
    default:
        return Tx(Text_3a_capitlok);
    }
}

const char *MenuTitle(int mode)
{
    switch (mode) {
    case GameMenuLesson:
        // A lesson without a title falls back to a translated text.
        return CurrentLesson != nullptr && CurrentLesson->title[0] != 0 ? CurrentLesson->title : Tx(Text_3g_tr_selct);
    case GameMenuLive:
        return Tx(Text_3a_esc_menu);
    case GameMenuInGameReplay:
        return Tx(Text_3a_repmenig);
    default:
        return Tx(Text_3a_repmenld);
    }
}

void AddMenuRows(GameMenuPage *page)
{
    const int mode = static_cast<int>(page->mode);
    const bool guest = MenuIsGuest();
    const bool local = MenuLocalDriver();
    const bool started = MenuRaceStarted();
    float y = GameMenuTop;
    // y is captured by reference, so each call moves the next row down by one step and a row left
    // out leaves no gap. The first row is at -0.75, the fourth at -0.375.
    auto row = [&](const char *text, const char *note, int choice) {
        AddRowLabelButton(page, text, note, y, choice, ChooseGameMenuItem);
        y += GameMenuStep;
    };
    row(Tx(Text_3a_opselect), AddHotKeyLabel(page, 'O'), GameMenuOptions);
    if (mode == GameMenuLesson) {
        row(Tx(Text_3a_resumegm), Tx(Text_3h_escapkey), GameMenuResume);
        AddBackButtonWide(page, GameMenuEndRace, ChooseGameMenuItem, Tx(Text_3g_endr_btn),
                          &InterfaceColours.buttonRed);
        return;
    }
    if (mode == GameMenuLive && !local) {
        row(Tx(Text_3a_garagbtn), AddHotKeyLabel(page, 'P'), GameMenuPits);
        const char *countdown = FormatCountdownText(Tx(Text_3a_sel_join));
        // The countdown replaces the join row only when a car is selected; otherwise the clickable
        // row stays.
        if (countdown != nullptr && SelectedCarName[0] != 0) {
            // Not clickable while the start counts down.
            AddRowLabelButton(nullptr, countdown, AddHotKeyLabel(page, 'J'), y, 0, nullptr);
            y += GameMenuStep;
        } else {
            row(Tx(Text_3a_sel_join), AddHotKeyLabel(page, 'J'), GameMenuJoin);
        }
    }
    if (mode == GameMenuLive && local && MenuLocalNameMatches()) {
        row(Tx(Text_3a_sel_pits), AddHotKeyLabel(page, 'P'), GameMenuPits);
    }
    if (mode == GameMenuLive && local) {
        row(Tx(Text_3a_sel_spec), AddHotKeyLabel(page, 'S'), GameMenuSpectate);
    }
    if (!OnlineFlag || MenuPlayingMpr()) {
        row(Tx(Text_3a_sel_repl), "1", GameMenuReplay);
    }
    if (mode == GameMenuInGameReplay || mode == GameMenuLoadedSpr) {
        row(Tx(Text_3a_sel_outp), nullptr, GameMenuLapData);
    }
    // A guest gets vote wording and leaves the host with the bottom button; everyone else gets
    // direct wording and ends the race with it.
    if (guest) {
        row(started ? Tx(Text_3a_sel_rstr) : Tx(Text_3a_vote_str), AddHotKeyLabel(page, 'R'), GameMenuRestart);
        row(Tx(Text_3a_vote_end), AddHotKeyLabel(page, 'X'), GameMenuEndRace);
        if (MenuQualifyMinutes()) {
            row(Tx(Text_3a_vote_qua), AddHotKeyLabel(page, 'Q'), GameMenuQualify);
        }
    } else {
        if (mode == GameMenuLoadedSpr) {
            // Test drive shares the restart choice; CarryOutChoice tells the two apart by the
            // mode.
            row(Tx(Text_3a_test_drv), nullptr, GameMenuRestart);
        }
        if (mode == GameMenuLive || mode == GameMenuInGameReplay) {
            row(started ? Tx(Text_3a_sel_rstr) : Tx(Text_3a_startrac), AddHotKeyLabel(page, 'R'), GameMenuRestart);
            if (MenuQualifyMinutes()) {
                row(Tx(Text_3a_hqualify), AddHotKeyLabel(page, 'Q'), GameMenuQualify);
            }
        }
    }
    row(Tx(Text_3a_resumegm), Tx(Text_3h_escapkey), GameMenuResume);
    if (guest) {
        AddBackButtonWide(page, GameMenuLeave, ChooseGameMenuItem, Tx(Text_3a_leavebtn), &InterfaceColours.buttonRed);
    } else {
        AddBackButtonWide(page, GameMenuEndRace, ChooseGameMenuItem, Tx(Text_3g_endr_btn),
                          &InterfaceColours.buttonRed);
    }
}

// The bottom-left button's callback gets (owner, click, value).
void CarryOutRefusal()
{
    PrintMessage(Tx(Text_3a_novtnolo), &MessageColours[ColourSalmon]);
}

// Runs once, after the page has closed. What it needs is read out of the page first, since the
// page is deleted before the return.
MenuPage *CarryOutChoice(GameMenuPage *page)
{
    MenuPage *parent = page->Parent;
    const int choice = static_cast<int>(page->choice);
    const int mode = static_cast<int>(page->mode);
    // A guest without a driver of their own in the race may not vote; restart, end race and
    // qualify print a refusal instead. Leaving is not subject to this.
    const bool refuse = MenuIsGuest() && !MenuLocalDriver();
    MenuPage *next = nullptr;
    // Undoes the 1 set in GameMenuScreen, whatever the choice was, resume included.
    InterfaceLayerMode = 0;
    switch (choice) {
    case GameMenuOptions:
        if (GameMenuOptionsScreen != nullptr) {
            next = GameMenuOptionsScreen(parent);
        }
        break;
    case GameMenuPits:
        RequestEnterPits();
        break;
    case GameMenuReplay:
        if ((!OnlineFlag || MenuPlayingMpr()) && GameSessionPtr != nullptr) {
            // The rewind may put another page under the parent. Comparing the child before and
            // after finds it, and it is then returned as the next page instead of null.
            MenuPage *before = parent != nullptr ? parent->Child : nullptr;
            GameSessionPtr->RewindReplay();
            if (parent != nullptr && parent->Child != before && parent->Child != page) {
                next = parent->Child;
            }
        }
        break;
    case GameMenuRestart:
        if (refuse) {
            CarryOutRefusal();
        } else if (mode == GameMenuLoadedSpr) {
            if (!MenuLocalDriver()) {
                PrintMessage(Tx(Text_3a_notdnord), &MessageColours[ColourSalmon]);
            } else {
                // The flag is raised before the request is queued, so it is already set when the
                // packet gets handled.
                TestDriveFlag = 1;
                const uint8_t packet[4] = {GameMenuRequestType, RequestVoteRestart, 0, 0};
                QueueGamePacket(packet, 4);
            }
        } else if (mode != GameMenuLoadedMpr) {
            VoteRestart();
        }
        break;
    case GameMenuEndRace:
        if (refuse) {
            CarryOutRefusal();
        } else {
            VoteEndRace();
        }
        break;
    case GameMenuLeave:
        LeaveHost();
        break;
    case GameMenuSpectate:
        RequestLocalSpectate();
        break;
    case GameMenuJoin:
        TryJoinRace();
        break;
    case GameMenuLapData:
        RequestSessionPopup();
        break;
    case GameMenuQualify:
        if (refuse) {
            CarryOutRefusal();
        } else {
            VoteQualify();
        }
        break;
    default:
        break;
    }
    delete page;
    return next;
}

MenuPage *RunGameMenu(MenuPage *base)
{
    GameMenuPage *page = Menu(base);
    if (!page->Active) {
        return CarryOutChoice(page);
    }
    // In state 1 the menu closes by itself. The choice is cleared first, so that the close carries
    // nothing out.
    if (GameState == 1 && page->Child == nullptr) {
        page->choice = 0;
        ClosePage(page);
        return page;
    }
    RunChildPage(page);
    if (PageHasChild(page) || RaceObjectPtr == nullptr) {
        return page;
    }
    // The rows are rebuilt from scratch, so label slots are handed out from the first again.
    page->labelCount = 0;
    // A lesson's title is the lesson file's own text, not a translation key.
    BeginRows(MenuTitle(static_cast<int>(page->mode)), GameMenuRowLayout, page->mode == GameMenuLesson ? 1 : 0);
    // A choice is waiting: the rows give way to one inert button with its word, and the page
    // closes once no guest is connecting. A multiplayer replay does not wait.
    if (page->choice != 0) {
        AddBackButtonWide(page, 0, nullptr, ChoiceWord(static_cast<int>(page->choice)),
                          &InterfaceColours.buttonRed);
        if (!MenuGuestConnecting() || MenuPlayingMpr()) {
            ClosePage(page);
        }
        return page;
    }
    AddMenuRows(page);
    return page;
}

// Once a choice is stored, keys are dropped so that it cannot be replaced. A Shift letter listed
// here is used up even when the mode refuses it; other keys, and these letters without Shift, go
// to DefaultPageKey.
void GameMenuKey(MenuPage *base, int code)
{
    GameMenuPage *page = Menu(base);
    if (page->choice != 0) {
        return;
    }
    const int mode = static_cast<int>(page->mode);
    if (code == '1') {
        if (!MenuLiveOnline() && mode != GameMenuLesson) {
            ChooseGameMenuItem(page, 0, GameMenuReplay);
        }
        return;
    }
    if (ShiftHeld) {
        switch (code) {
        case 'J':
            if (mode == GameMenuLive) {
                ChooseGameMenuItem(page, 0, GameMenuJoin);
            }
            return;
        case 'O':
            ChooseGameMenuItem(page, 0, GameMenuOptions);
            return;
        case 'P':
            if (mode == GameMenuLive) {
                ChooseGameMenuItem(page, 0, GameMenuPits);
            }
            return;
        case 'Q':
            if ((mode == GameMenuLive || mode == GameMenuInGameReplay) && MenuQualifyMinutes()) {
                ChooseGameMenuItem(page, 0, GameMenuQualify);
            }
            return;
        case 'R':
            if (mode == GameMenuLive || mode == GameMenuInGameReplay) {
                ChooseGameMenuItem(page, 0, GameMenuRestart);
            }
            return;
        case 'S':
            if (mode == GameMenuLive) {
                ChooseGameMenuItem(page, 0, GameMenuSpectate);
            }
            return;
        case 'X':
            ChooseGameMenuItem(page, 0, GameMenuEndRace);
            return;
        default:
            break;
        }
    }
    DefaultPageKey(page, code);
}

// Reports clicks as unhandled while a choice waits, for the same reason as in GameMenuKey.
int GameMenuInput(MenuPage *base, MouseEvent *event)
{
    if (Menu(base)->choice != 0) {
        return 0;
    }
    return HandleItemInput(base, event);
}

}  // namespace

MenuPage *GameMenuScreen(MenuPage *parent, int mode)
{
    GameMenuPage *page = new GameMenuPage();
    InfoDisplay = 0;
    InterfaceLayerMode = 1;
    InitMenuPage(page, parent, RunGameMenu, GameMenuKey, GameMenuInput, nullptr, 1);
    page->mode = static_cast<uint32_t>(mode);
    SetCurrentScreen(page);
    return page;
}

// The caller's mode is only a proposal. The two corrections run in this order, so the lesson mode
// wins over the loaded replay modes. With a null owner, or one that already has a child, nothing
// opens.
void OpenGameMenu(MenuPage *owner, int mode)
{
    // Over the entry screen the replay watched is a loaded one.
    if (mode == GameMenuInGameReplay && owner != nullptr && owner == MainMenuPage) {
        mode = MultiplayerReplayPlaying ? GameMenuLoadedMpr : GameMenuLoadedSpr;
    }
    // Over a lesson (its drive, or the replay of it behind the verdict) the
    // menu is the lesson's own: no replay, test drive or lap data.
    if (owner != nullptr && owner == CurrentLesson && !MultiplayerReplayPlaying) {
        mode = GameMenuLesson;
    }
    if (owner != nullptr && owner->Child == nullptr) {
        OpenChildPage(owner, GameMenuScreen(owner, mode));
    }
}

void ChooseGameMenuItem(MenuPage *base, intptr_t, intptr_t choice)
{
    GameMenuPage *page = Menu(base);
    page->choice = static_cast<uint32_t>(choice);
    // These four choices close the menu at once. Any other, such as GameMenuJoin, stays stored in
    // the open page while a guest connects, and RunGameMenu closes it later.
    if (choice == GameMenuOptions || choice == GameMenuReplay || choice == GameMenuLapData || choice == 0 ||
        !MenuGuestConnecting()) {
        ClosePage(page);
    }
}

const char *AddHotKeyLabel(MenuPage *base, char key)
{
    GameMenuPage *page = Menu(base);
    // A seventeenth label in one build would start again at slot 0 and overwrite the first one's
    // text.
    if (page->labelCount >= GameMenuLabelCount) {
        page->labelCount = 0;
    }
    char *label = page->labels[page->labelCount++];
    std::snprintf(label, sizeof(page->labels[0]), "%s %c", Tx(Text_3a_shftplus), key);
    return label;
}

// 0 can mean a null page, a page of another kind, or a menu with nothing chosen.
int GameMenuPendingChoice(const MenuPage *page)
{
    return page != nullptr && IsGameMenu(page) ? static_cast<int>(static_cast<const GameMenuPage *>(page)->choice) : 0;
}

// The run function serves as the type mark, since pages carry no other kind field that is used
// here.
int IsGameMenu(const MenuPage *page)
{
    return page != nullptr && page->Run == RunGameMenu ? 1 : 0;
}
