/*
 * Runs the multiplayer menu as a small state machine that advances once per frame. Run lets an
 * open child page go first and calls MultiStepPage when no child is left; its numbered steps are
 * tried in order, and a step that opens a page returns at once, so one page opens per frame.
 * Buttons, keys and the start mode either open a child or leave a flag on the screen for a later
 * step to pick up. Going back sets the closing flag, which keeps the page alive until the connect
 * threads have given up their slots.
 */
#include "screens/multiplayer_screen.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/config_file.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/text_utils.h"
#include "core/translation_table.h"
#include "net/host_supervision.h"
#include "net/session_packets.h"
#include "net/socket_layer.h"
#include "net/skin_queue.h"
#include "platform/timer.h"
#include "race/game_state.h"
#include "screens/connect_screen.h"
#include "screens/help_screen.h"
#include "screens/host_list_screen.h"
#include "screens/screen_pattern.h"
#include "screens/setup_screen.h"
#include "screens/start_host_screen.h"
#include "screens/track_screen.h"
#include "ui/dialogs.h"
#include "ui/interface_colours.h"
#include "ui/interface_items.h"
#include "ui/row_builders.h"
#include "ui/text_box.h"
#include "world/world.h"

MultiplayerScreen *MultiplayerScreenPtr = nullptr;

namespace {

// No translation key exists for these two texts.
constexpr const char *MultiUserNameLabel = "Registered user name :";
constexpr const char *MultiFindUserPrompt = "Enter user name to find";

// The option rows at the left, the buttons in a column at the right.
constexpr int MultiOptionLayout = 5;
constexpr float MultiOptionTop = -0.5f;
constexpr float MultiButtonLeft = 0.35f;
constexpr float MultiButtonRight = 0.9f;
constexpr float MultiButtonTop = -0.3625f;
constexpr float MultiButtonHeight = 0.1f;
constexpr float MultiButtonGap = 0.025f;

// The text shown once over the page, empty when none.
char MultiResultText[128] = {};

MultiplayerScreen *AsMultiplayer(MenuPage *page)
{
    // The cast is unchecked. It holds because OpenMultiplayerScreen creates the page as a
    // MultiplayerScreen and installs the handlers that call this.
    return static_cast<MultiplayerScreen *>(page);
}

bool MultiTrackLoaded()
{
    // A world that is still loading counts as no track, so starting a host then leads to the track
    // screen or the "no track" text instead.
    return CurrentWorld != nullptr && !WorldIsLoading(CurrentWorld);
}

// A full-screen program becomes a window while it connects, when the user
// asked for that; the page puts the full screen back afterwards.
void MultiRequestWindowWhileConnecting(MultiplayerScreen *screen)
{
    // Asks when graphics are on, the option is set and the program is full screen now
    // (StartWindowed is 0). windowRestore is set only together with the request, so step 5 of
    // MultiStepPage does not force full screen on a user who was already in a window.
    if (GraphicsEnabled && WindowedLink != 0 && StartWindowed == 0) {
        WindowModeRequest = 1;
        screen->windowRestore = 1;
    }
}

void MultiOpenStartHost(MultiplayerScreen *screen)
{
    OpenChildPage(screen, OpenStartHostScreen(screen));
}

void MultiOpenConnect(MultiplayerScreen *screen, int mode)
{
    OpenChildPage(screen, OpenConnectScreen(screen, nullptr, nullptr, nullptr, mode, nullptr));
}

// A skin download choice changed: the high resolution first shows what it
// costs, once.
void MultiOnSkinsChange(MenuPage *page, int kind)
{
    MultiplayerScreen *screen = AsMultiplayer(page);
    const int value = kind == HighResWarningHelmets ? HelmetSkins : AutoGetSkins;
    // Choice 2 is the largest size, 1024 for cars and 512 for helmets; off and the middle size (0
    // and 1) pass without a warning. A warning that is still pending blocks a second one.
    if (value != 2 || screen->highResWarning != HighResWarningNone) {
        return;
    }
    // Set before the help opens: this mark is how MultiSettleHighResWarning knows that a help
    // about skins is waiting for its answer.
    screen->highResWarning = kind;
    OpenChildPage(screen, CreateHelpScreen(screen, Tx(Text_3g_highresd), "skin_info", HelpCancelOk));
}

void MultiOnCarSkinsChange(MenuPage *page, intptr_t, intptr_t)
{
    MultiOnSkinsChange(page, HighResWarningCars);
}

void MultiOnHelmetSkinsChange(MenuPage *page, intptr_t, intptr_t)
{
    MultiOnSkinsChange(page, HighResWarningHelmets);
}

// The registered user name is kept with the settings at once: a program
// that ends without its usual save still knows it at the next start. The
// master password is never written.
void MultiOnUserNameChange(MenuPage *, intptr_t, intptr_t)
{
    WriteConfigFile();
}

// The help about large skins closed: without its OK both choices go back to
// what they were when the page opened.
void MultiSettleHighResWarning(MultiplayerScreen *screen)
{
    if (screen->highResWarning == HighResWarningNone) {
        return;
    }
    // Both settings go back, not just the one that raised the warning. Opened with cars at 1 and
    // helmets at 0, then changed to helmets 1 and cars 2, a help closed without OK gives cars 1
    // and helmets 0 again.
    if (HelpAccepted == 0) {
        AutoGetSkins = screen->carSkinsAtOpening;
        HelmetSkins = screen->helmetSkinsAtOpening;
    }
    screen->highResWarning = HighResWarningNone;
}

void MultiButtonPressed(MenuPage *page, intptr_t, intptr_t id)
{
    MultiplayerScreen::OnButton(page, 0, id);
}

// Step 1: the session's link is given up; the page goes once every connect
// thread has ended (they end by themselves within their time limit).
void MultiStepClosing(MultiplayerScreen *screen)
{
    // These lines run again on every pass while the page is closing, so they must stay harmless
    // when repeated.
    MasterHostWord = 0;
    HostUsesMaster = 0;
    WinsockRelease(WinsockUserSession);
    // Paces the wait: each pass sleeps 50 ms, counts the busy slots once more and returns to the
    // frame loop instead of waiting here for the threads to end.
    PlatformSleepMs(50);
    const int busy = BusyConnectThreads();
    if (busy == 0) {
        // ClosePage does not free the screen here. Run deletes it on a later call, when it finds
        // the page inactive.
        ClosePage(screen);
        return;
    }
    if (busy == 1) {
        CopyString(screen->closingText, Tx(Text_3a_cls1conn), static_cast<int>(sizeof(screen->closingText)));
    } else {
        std::snprintf(screen->closingText, sizeof(screen->closingText), Tx(Text_3a_clsxconn), busy);
    }
    if (NoDrawFlag == 0) {
        BeginRows(Tx(Text_3a_tit_mply), MultiOptionLayout, 0);
        AddItem(nullptr, -0.5f, -0.05f, 0.5f, 0.05f, 0, screen->closingText, 0, 0, ItemButton,
                &InterfaceColours.textUnselected, nullptr);
    }
}

void MultiAddOptionRows(MultiplayerScreen *screen)
{
    const float row = CurrentRowLayout->rowHeight;
    float y = MultiOptionTop;
    AddTextFieldRow(screen, MultiUserNameLabel, y, UserName, UserNameSize, nullptr, MultiOnUserNameChange);
    y += row;
    // Static storage keeps the array valid after this function returns, and the texts are looked
    // up again on each pass. The same holds for the two size lists below.
    static const char *noYes[2];
    noYes[0] = Tx(Text_3a_smlnobrk);
    noYes[1] = Tx(Text_3a_smlysbrk);
    AddCycleRow(screen, Tx(Text_3a_windocon), y, &WindowedLink, 2, noYes, nullptr, "con_wind");
    y += row;
    static const char *carSizes[3];
    carSizes[0] = Tx(Text_3a_smalloff);
    carSizes[1] = "512";
    carSizes[2] = "1024";
    AddChoiceRow(screen, Tx(Text_3g_car_skin), y, &AutoGetSkins, 3, carSizes, MultiOnCarSkinsChange, 0, nullptr);
    y += row;
    static const char *helmetSizes[3];
    helmetSizes[0] = Tx(Text_3a_smalloff);
    helmetSizes[1] = "256";
    helmetSizes[2] = "512";
    AddChoiceRow(screen, Tx(Text_3g_hel_skin), y, &HelmetSkins, 3, helmetSizes, MultiOnHelmetSkinsChange, 0, nullptr);
}

void MultiAddButtons(MultiplayerScreen *screen)
{
    struct Button {
        TextId text;
        int id;
    };
    // The order here is the order on the screen and differs from the order of the ids, so a button
    // can be moved without touching OnButton.
    static constexpr Button Buttons[] = {
        {Text_3a_dispgame, MultiplayerHostList},
        {Text_3a_joingame, MultiplayerJoinHost},
        {Text_3a_startnew, MultiplayerStartHost},
        {Text_3a_finduser, MultiplayerFindUser},
    };
    int row = 0;
    for (const Button &button : Buttons) {
        // Buttons start 0.125 apart, height plus gap. Row 2, for example, runs from -0.3625 + 2 *
        // 0.125 = -0.1125 to -0.0125.
        const float y0 = MultiButtonTop + static_cast<float>(row) * (MultiButtonHeight + MultiButtonGap);
        AddItem(screen, MultiButtonLeft, y0, MultiButtonRight, y0 + MultiButtonHeight, button.id, Tx(button.text), 0, 0, ItemButton,
                &InterfaceColours.textUnselected, MultiButtonPressed);
        ++row;
    }
}

// One frame after the child ran (none is open now).
void MultiStepPage(MultiplayerScreen *screen, bool childClosed)
{
    // 1.
    if (screen->closing) {
        // Closing comes before the other steps, so no queued text, reconnection or lobby can open
        // a new child on a page that is going away.
        MultiStepClosing(screen);
        return;
    }
    // 2.
    if (MultiResultText[0] != 0) {
        char text[sizeof(MultiResultText)];
        // The text is copied out and the queue emptied before the box opens, so it shows once.
        // Returning here puts off step 3, but closing the box counts as a closed child too, and
        // the pending skin warning or host start is then handled.
        CopyString(text, MultiResultText, static_cast<int>(sizeof(text)));
        MultiResultText[0] = 0;
        ShowTextBox(screen, text);
        return;
    }
    // 3.
    if (childClosed) {
        MultiSettleHighResWarning(screen);
        if (screen->startHostAfterTrack) {
            // Cleared whether or not a track was loaded: a user who leaves the track screen
            // without one lands on the menu and is not sent on at some later child's close.
            screen->startHostAfterTrack = 0;
            if (MultiTrackLoaded()) {
                MultiOpenStartHost(screen);
                return;
            }
        }
    }
    // 4.
    if (InitialSyncRetry != 0) {
        // Cleared before the connect screen opens, so one request gives one reconnection attempt.
        InitialSyncRetry = 0;
        MultiOpenConnect(screen, ConnectModeReconnect);
        return;
    }
    // 5.
    if (screen->windowRestore && StartWindowed != 0) {
        // Waits until the program really is in a window. Reaching this step also means no child is
        // open, so the connect screen has finished with the window.
        screen->windowRestore = 0;
        FullScreenModeRequest = FullScreenModeIndex;
    }
    // 6.
    if (ExitState != 0) {
        // A program exit closes the page directly, without the wait for connect threads that going
        // back goes through.
        ClosePage(screen);
        return;
    }
    if (OnlineFlag != 0) {
        // While a session runs this menu is not drawn: as soon as it has no child, the setup
        // screen opens over it again.
        OpenChildPage(screen, SetupScreen(screen));
        return;
    }
    // 7.
    if (NoDrawFlag != 0) {
        return;
    }
    BeginRows(Tx(Text_3a_tit_mply), MultiOptionLayout, 0);
    AddBackButton(screen, MultiplayerBack, MultiButtonPressed);
    // A dedicated host gets the title and the back button but no options or start buttons.
    if (DedicatedMode != DedicatedNone) {
        return;
    }
    MultiAddOptionRows(screen);
    MultiAddButtons(screen);
}

void MultiMenuKey(MenuPage *page, int code)
{
    MultiplayerScreen *screen = AsMultiplayer(page);
    if (page->Child != nullptr || screen->closing) {
        return;
    }
    if (code == 13 || code == 27 || code == 'Q' || code == 'X') {
        // Same effect as the back button: the key just sets the flag, and step 1 does the work in
        // the next frame.
        screen->closing = 1;
        return;
    }
    DefaultPageKey(page, code);
}

int MultiMenuInput(MenuPage *page, MouseEvent *event)
{
    // While closing, clicks are dropped so that no button can open a child.
    if (AsMultiplayer(page)->closing) {
        return 0;
    }
    return DefaultPageInput(page, event);
}

}  // namespace

MenuPage *MultiplayerScreen::Run(MenuPage *page)
{
    MultiplayerScreen *screen = AsMultiplayer(page);
    if (!page->Active) {
        // Cleared only if it still names this screen, so that deleting an old page cannot wipe the
        // pointer to a newer one.
        if (MultiplayerScreenPtr == screen) {
            MultiplayerScreenPtr = nullptr;
        }
        delete screen;
        return nullptr;
    }
    // A dialog takes itself off the page when it closes, so the child of the
    // last frame also tells that one closed.
    const bool hadChild = screen->childWasOpen != 0 || page->Child != nullptr;
    RunChildPage(page);
    // Covers a child that ended inside RunChildPage as well as one that was open last frame and
    // removed itself between frames.
    const bool childClosed = hadChild && page->Child == nullptr;
    if (page->Child == nullptr) {
        MultiStepPage(screen, childClosed);
    }
    screen->childWasOpen = page->Child != nullptr ? 1 : 0;
    return page;
}

void MultiplayerScreen::OnButton(MenuPage *page, intptr_t, intptr_t id)
{
    MultiplayerScreen *screen = AsMultiplayer(page);
    if (id == MultiplayerBack) {
        screen->closing = 1;
        return;
    }
    // Ids outside 1 to 4 are dropped before the window request below, which would otherwise act on
    // an unknown button.
    if (id < MultiplayerStartHost || id > MultiplayerFindUser) {
        return;
    }
    // Without graphics the track screen is no way out, so a missing track gives a text instead of
    // opening it.
    if (id == MultiplayerStartHost && !GraphicsEnabled && !MultiTrackLoaded()) {
        ShowTextBox(screen, Tx(Text_3a_no_track));
        return;
    }
    MultiRequestWindowWhileConnecting(screen);
    switch (id) {
    case MultiplayerStartHost:
        if (MultiTrackLoaded()) {
            MultiOpenStartHost(screen);
        } else {
            // Step 3 of MultiStepPage reads this when the track screen closes and goes on to the
            // host screen if a track is loaded by then.
            screen->startHostAfterTrack = 1;
            OpenChildPage(screen, TrackScreenFromEntry(screen));
        }
        return;
    case MultiplayerJoinHost:
        MultiOpenConnect(screen, ConnectModeJoin);
        return;
    case MultiplayerHostList:
        OpenChildPage(screen, OpenHostListScreen(screen));
        return;
    case MultiplayerFindUser:
        OpenTextInput(screen, AnswerFindUser, MultiFindUserPrompt, FindUserInputLength, 0, nullptr, 0, TextInputPlain,
                      nullptr);
        return;
    default:
        return;
    }
}

MenuPage *OpenMultiplayerScreen(MenuPage *parent)
{
    MultiplayerScreen *screen = CreateScreen<MultiplayerScreen>(parent, MultiplayerScreen::Run, MultiMenuKey,
                                                                MultiMenuInput, "multi");
    MultiplayerScreenPtr = screen;
    // Remembered as the values to return to if the user turns down the high-resolution warning.
    screen->carSkinsAtOpening = AutoGetSkins;
    screen->helmetSkinsAtOpening = HelmetSkins;
    if (StartMode == StartModeHost) {
        MultiRequestWindowWhileConnecting(screen);
        MultiOpenStartHost(screen);
        // Reset so that opening the menu again later does not host or join a second time.
        StartMode = StartModeNormal;
    } else if (StartMode == StartModeJoin) {
        MultiRequestWindowWhileConnecting(screen);
        MultiOpenConnect(screen, ConnectModeJoin);
        StartMode = StartModeNormal;
    }
    // The child opened above must count as open already, so that its closing is noticed even if it
    // is gone before the first Run.
    screen->childWasOpen = screen->Child != nullptr ? 1 : 0;
    return screen;
}

void QueueMultiplayerResultText(const char *text)
{
    // A null text is stored as an empty one, which drops any text still waiting.
    CopyString(MultiResultText, text != nullptr ? text : "", static_cast<int>(sizeof(MultiResultText)));
}

bool IsSearchableUserName(const char *name)
{
    // The length is counted in bytes: "abc" is refused and "abcd" is accepted. Null is refused
    // before its length is taken.
    return name != nullptr && std::strlen(name) >= static_cast<size_t>(FindUserMinLength);
}

void AnswerFindUser(MenuPage *page, const char *text, intptr_t)
{
    if (!IsSearchableUserName(text)) {
        ShowTextBox(page, Tx(Text_3a_validnam));
        return;
    }
    // Must be stored before the connect screen opens, since the call passes no name along.
    CopyString(FindUser, text, static_cast<int>(sizeof(FindUser)));
    OpenChildPage(page, OpenConnectScreen(page, nullptr, nullptr, nullptr, ConnectModeFindUser, nullptr));
}

int BusyConnectThreads()
{
    // The slots are shared with the connect threads, so the lock is held for the whole count. The
    // result is a snapshot and may be out of date once the lock is released.
    std::lock_guard<std::mutex> lock(NetLock);
    int busy = 0;
    for (const ConnectThreadSlot &slot : ConnectThreadSlots) {
        if (slot.state != 0) {
            ++busy;
        }
    }
    return busy;
}
