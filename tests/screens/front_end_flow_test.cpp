// The front end's screens headless: the start-up states, the entry screen's
// choices and exit requests, the first-run sequence, the credits and the
// help pages, each page driven through its own callbacks as the main loop
// does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/colour.h"
#include "core/debug_log.h"
#include "core/file_handover.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "insim/insim.h"
#include "insim/insim_buttons.h"
#include "platform/jpeg_file.h"
#include "platform/keys.h"
#include "net/race_setup_packets.h"
#include "race/game_state.h"
#include "render/standard_textures.h"
#include "screens/credits_screen.h"
#include "screens/first_run.h"
#include "screens/help_screen.h"
#include "screens/main_menu.h"
#include "screens/options_screen.h"
#include "screens/replay_open.h"
#include "screens/startup_screen.h"
#include "screens/title_logo.h"
#include "screens/track_screen.h"
#include "ui/dialogs.h"
#include "ui/interface_colours.h"
#include "ui/interface_draw.h"
#include "ui/interface_items.h"
#include "ui/menu_page.h"
#include "ui/message_lines.h"
#include "ui/translation.h"
#include "world/world_loader.h"

namespace {

namespace fs = std::filesystem;

// Returning its own pointer tells the parent page that the child is still open, so a child run by
// this stays until the test swaps the callback or clears the parent's Child pointer.
MenuPage *RunOpenChild(MenuPage *page)
{
    return page;
}

// A child that closes itself once the program exits.
MenuPage *RunClosingChild(MenuPage *page)
{
    return ExitState != 0 ? nullptr : page;
}

// Looks for a whole line of the debug log in the working folder: the stamp at its front is cut off
// and the rest must equal the text exactly, not just contain it. A log that can't be opened ends
// the loop at once and gives false.
bool LogHas(const char *text)
{
    std::ifstream in("deb.log");
    std::string line;
    while (std::getline(in, line)) {
        // The length is tested first because substr throws when its start lies past the end of the
        // string. A line exactly as long as the stamp passes and compares as empty text.
        if (line.size() >= LogStampLength && line.substr(LogStampLength) == text) {
            return true;
        }
    }
    return false;
}

// The item of this frame showing the text, or null.
const InterfaceItem *FindItem(const char *text)
{
    // The scan runs in table order, so of two items with the same text the first is returned. The
    // pointer leads into the shared item table, which Pass empties and fills again: call this
    // after a Pass and use the result before the next one.
    for (int i = 0; i < InterfaceItemCount; ++i) {
        // The range test below relies on the slider kinds standing next to each other in the
        // enumeration, from ItemFloatSlider to ItemWordSlider. A kind that keeps something other
        // than text in this field must be excluded here, or strcmp would read its data as a
        // string.
        const InterfaceItem &item = InterfaceItems[i];
        // Sliders keep their range where other items keep their text.
        const bool slider = (item.Kind >= ItemFloatSlider && item.Kind <= ItemWordSlider) || item.Kind == ItemCycle ||
                            item.Kind == ItemToggle || item.Kind == ItemChoice;
        if (!slider && item.Text.p != nullptr && std::strcmp(static_cast<const char *>(item.Text.p), text) == 0) {
            return &item;
        }
    }
    return nullptr;
}

// A click on the item: a press and a release at its centre, through the
// current page's input callback.
void Click(const InterfaceItem *item)
{
    // A fatal assertion returns from this helper alone. A missing item is reported and no event is
    // sent, but the calling test goes on with its next line.
    ASSERT_NE(item, nullptr);
    // The mouse position is in the same units as the item edges. For the "Training" button, 0.35
    // to 0.9 across and -0.3625 to -0.2625 down, the click lands at 0.625, -0.3125.
    MouseFracX = 0.5f * (item->x0 + item->x1);
    MouseFracY = 0.5f * (item->y0 + item->y1);
    MouseEvent event{};
    event.press = 1;
    CurrentScreen->Input(CurrentScreen, &event);
    // The event is cleared so that the release does not carry the press with it. CurrentScreen is
    // read afresh for the second call, so a press that switches screens sends its release to the
    // new one.
    event = MouseEvent{};
    event.release = 1;
    CurrentScreen->Input(CurrentScreen, &event);
}

// Base fixture for the screen tests. The screens share global state, so it is put to known values
// before and after each test, and tests move time and pages on through Pass instead of a real main
// loop.
class FrontEndFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reset comes before anything else, and the log is deleted so that LogHas can't find a
        // line left by an earlier test.
        ResetState();
        DeleteDebugLog();
        LoadInterfaceColours();
        // Three distinct values, none of them zero, let a test tell the restored background from
        // the black that the start-up screen sets.
        SetColourBytes(&BackgroundColour, 10, 20, 30);
        // The name is copied before the buffer is overwritten with one that leads to no track,
        // which lets the start-up screen go on to its next state without loading.
        savedMap = MapName;
        std::snprintf(MapName, sizeof MapName, "%s", "No Such Track");
    }
    void TearDown() override
    {
        // Whatever is still open closes the way the window's close button
        // closes it.
        if (MainMenuPage != nullptr) {
            // The exit flag makes an open entry page close without the credits. The loop follows
            // whatever page each run returns and stops after ten, so a page that won't close can't
            // hang the test program.
            ExitState = 1;
            MenuPage *page = MainMenuPage;
            for (int i = 0; i < 10 && page != nullptr; ++i) {
                page = page->Run(page);
            }
        }
        // The globals are reset after the pages have closed, since the closing pages still read
        // them.
        ResetState();
        std::snprintf(MapName, sizeof MapName, "%s", savedMap.c_str());
    }
    // Also called inside tests that loop over cases. It leaves MainMenuPage alone, so an entry
    // page must have been run to its end before the next case begins. WelcomeZ becomes 0 here,
    // which a first-run test has to set again afterwards.
    static void ResetState()
    {
        ExitState = 0;
        ExitValue = 0;
        HostRestartState = 0;
        SetCurrentScreen(nullptr);
        GameSessionPtr = nullptr;
        GraphicsEnabled = 1;
        DedicatedMode = DedicatedNone;
        StartMode = StartModeNormal;
        PendingFileType = 0;
        LocalSkinsDds = 0;
        WelcomeZ = 0;
        NoDrawFlag = 0;
        EditorOptions = 0;
        StartRaceOnEntry = 0;
        LoadSliceMs = DefaultLoadSliceMs;
    }

    // One main-loop pass of the top page: an empty item table first.
    static MenuPage *Pass(MenuPage *page, int ms = 10)
    {
        // The table is emptied before Run because Run fills it; the items then stay for FindItem
        // and Click until the next pass.
        BeginInterfaceFrame();
        NoDrawFlag = 0;
        // The frame time and the game clock move by the same amount, so timed behaviour depends on
        // the ms given and not on how fast the test runs.
        FrameElapsed = ms;
        GameClock += static_cast<uint32_t>(ms);
        return page->Run(page);
    }

    // Runs the start-up screen to its successor; the states it went through
    // after each pass.
    static MenuPage *StartUp(std::vector<int> *states = nullptr)
    {
        MenuPage *page = StartupScreen(nullptr);
        for (int pass = 0; pass < 50 && IsStartupScreen(page); ++pass) {
            page = Pass(page);
            if (states != nullptr && IsStartupScreen(page)) {
                states->push_back(page->Active ? StartupScreenState(page) : 0);
            }
        }
        return page;
    }

    // A copy of the text, not a pointer, because MapName is overwritten in place.
    std::string savedMap;
};

// Five passes in all: the first leaves the loading state for the sound, then ready, leaving and
// the closed page, and the fifth returns the entry screen.
TEST_F(FrontEndFlowTest, StartUpRunsItsStatesAndHandsOverToTheEntryScreen)
{
    std::vector<int> states;
    MenuPage *page = StartupScreen(nullptr);
    EXPECT_EQ(CurrentScreen, page);
    EXPECT_EQ(StartupScreenState(page), StartupLoading);
    // Black while the screen lives.
    EXPECT_EQ(BackgroundColour.red + BackgroundColour.green + BackgroundColour.blue, 0);
    // Each pass that stays on the screen adds one entry, so the size limit also limits the number
    // of passes.
    while (IsStartupScreen(page) && states.size() < 50) {
        page = Pass(page);
        if (IsStartupScreen(page)) {
            states.push_back(page->Active ? StartupScreenState(page) : 0);
        }
    }
    // No track to load: the sound at once, then 5, 7 and the close.
    EXPECT_EQ(states, (std::vector<int>{StartupSound, StartupReady, StartupLeaving, 0}));
    EXPECT_TRUE(LogHas("init sound"));
    ASSERT_EQ(page, MainMenuPage);
    EXPECT_EQ(CurrentScreen, page);
    EXPECT_STREQ(page->Background, "entry");
    EXPECT_EQ(LoadSliceMs, DefaultLoadSliceMs);
    // The colours given in SetUp are back, so the screen kept them while it showed black and
    // restored them on its way out.
    EXPECT_EQ(BackgroundColour.red, 10);
    EXPECT_EQ(BackgroundColour.blue, 30);
}

// With a dedicated console host and graphics off, the first pass goes straight to the ready state.
// The log is checked as well, to show that the sound was not started under another state.
TEST_F(FrontEndFlowTest, ADedicatedHostPassesOverTheSound)
{
    DedicatedMode = DedicatedConsole;
    GraphicsEnabled = 0;
    StartMode = StartModeHost;
    std::vector<int> states;
    MenuPage *page = StartUp(&states);
    EXPECT_EQ(states, (std::vector<int>{StartupReady, StartupLeaving, 0}));
    EXPECT_FALSE(LogHas("init sound"));
    EXPECT_EQ(page, MainMenuPage);
}

TEST_F(FrontEndFlowTest, SkinsAreConvertedOneAFrameWithTheirProgressLine)
{
    // Both folders are emptied first: a left-over picture would change the "of 3" count, and a
    // left-over result would satisfy the file check without a conversion.
    fs::remove_all("data/skins");
    fs::remove_all("data/skins_dds");
    fs::create_directories("data/skins");
    // One even grey picture of 16 by 16 pixels with three bytes each, 768 bytes, serves for all
    // three files.
    const std::vector<uint8_t> rgb(16 * 16 * 3, 128);
    for (const char *name : {"AAA_ONE", "BBB_TWO", "CCC_THREE"}) {
        ASSERT_TRUE(WriteJpegFile((std::string("data/skins/") + name + ".jpg").c_str(), rgb.data(), 16, 16, 90));
    }
    // Set before the screen is made; ResetState keeps it at 0 for the other tests.
    LocalSkinsDds = 1;
    MenuPage *page = StartupScreen(nullptr);
    std::vector<int> states;
    std::vector<std::string> lines;
    while (IsStartupScreen(page) && states.size() < 50) {
        page = Pass(page);
        // A closed page is not asked for its progress text, so this list has no trailing 0, unlike
        // the one StartUp gathers.
        if (IsStartupScreen(page) && page->Active) {
            states.push_back(StartupScreenState(page));
            char line[96];
            StartupProgressText(page, line, sizeof line);
            lines.emplace_back(line);
        }
    }
    // The state repeats once for each file, which shows that a pass converts a single skin and the
    // progress line can change between them.
    EXPECT_EQ(states, (std::vector<int>{StartupSkins, StartupSkins, StartupSkins, StartupSound, StartupReady,
                                        StartupLeaving}));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Converting skin 1 of 3 : AAA_ONE");
    EXPECT_EQ(lines[1], "Converting skin 2 of 3 : BBB_TWO");
    EXPECT_EQ(lines[2], "Converting skin 3 of 3 : CCC_THREE");
    for (const char *name : {"AAA_ONE", "BBB_TWO", "CCC_THREE"}) {
        EXPECT_TRUE(fs::exists(std::string("data/skins_dds/") + name + ".dds")) << name;
    }
    EXPECT_EQ(page, MainMenuPage);
    fs::remove_all("data/skins");
    fs::remove_all("data/skins_dds");
}

// Whether the track chosen last loads at start: only a normal start without
// a handed-over file and with "Load track when starting :" on, or any first
// run, or a host start.
TEST_F(FrontEndFlowTest, TheNoTrackRule)
{
    struct Case {
        int pendingKind, startMode;
        uint32_t editorOptions;
        int welcome, noTrack;
    };
    // A first run or a host start gives 0 whatever else is set. Otherwise a handed-over file, a
    // start mode other than normal, or option bit 4 gives 1. The last row sets the other seven
    // bits of the low byte: 0xfb & 4 is 0, so the track loads.
    const Case cases[] = {
        {0, StartModeNormal, 0, 0, 0},       // a normal start loads
        {1, StartModeNormal, 0, 0, 1},       // a handed-over file: no track
        {1, StartModeHost, 0, 0, 0},         // a host start loads even so
        {0, StartModeHost, 4, 0, 0},
        {0, StartModeJoin, 0, 0, 1},
        {0, StartModeHotLapCheck, 0, 0, 1},
        {0, StartModeNormal, 4, 0, 1},       // "[no]"
        {0, StartModeNormal, 4, 1, 0},       // the first run always loads
        {2, StartModeJoin, 4, 1, 0},
        {0, StartModeNormal, 0xfb, 0, 0},    // other bits do not count
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.pendingKind << " " << c.startMode << " " << c.editorOptions << " "
                                        << c.welcome);
        EXPECT_EQ(StartupNoTrack(c.pendingKind, c.startMode, c.editorOptions, c.welcome), c.noTrack);
    }

    // With "[no]" nothing loads, and "Single player" then takes the track
    // screen's way.
    EditorOptions = 4;
    // The map name from SetUp and the option bit together leave no track loaded when the entry
    // screen opens.
    MenuPage *entry = StartUp();
    ASSERT_EQ(entry, MainMenuPage);
    Pass(entry);
    Click(FindItem("Single player"));
    EXPECT_EQ(EntryTrackScreenOpened(entry), 1);
    // The track screen in its entry mode.
    ASSERT_NE(entry->Child, nullptr);
    EXPECT_STREQ(entry->Child->Background, "track");
    EXPECT_EQ(static_cast<TrackScreenPage *>(entry->Child)->mode, 0u);
    // The track screen is taken down by hand, through its own type. Both pointers to it are
    // cleared afterwards, because TearDown runs the entry page again and would otherwise run a
    // deleted child.
    delete static_cast<TrackScreenPage *>(entry->Child);
    TrackScreenPtr = nullptr;
    entry->Child = nullptr;
}

TEST_F(FrontEndFlowTest, TheEntryScreenShowsItsChoicesAndClearsTheWelcome)
{
    // Both values are set before the page is made, because its creation clears the flag and fills
    // in an empty player name; no pass is needed for either.
    WelcomeZ = 1;
    PlayerName.name[0] = 0;
    MenuPage *page = MainMenuScreen(nullptr);
    EXPECT_EQ(WelcomeZ, 0);
    EXPECT_STREQ(PlayerName.name, "unnamed");
    Pass(page);
    // The six choices in the order of the list below, then "exit" as the last item.
    ASSERT_EQ(InterfaceItemCount, 7);
    const char *const texts[] = {"Training", "Multiplayer", "Single player", "Hot lapping", "Replays", "Options"};
    for (int i = 0; i < 6; ++i) {
        const InterfaceItem &item = InterfaceItems[i];
        SCOPED_TRACE(i);
        EXPECT_STREQ(static_cast<const char *>(item.Text.p), texts[i]);
        EXPECT_EQ(item.Kind, ItemButton);
        EXPECT_FLOAT_EQ(item.x0, 0.35f);
        EXPECT_FLOAT_EQ(item.x1, 0.9f);
        // Rows are 0.125 apart and 0.1 high, which leaves a gap of 0.025. The last choice, i = 5,
        // starts at -0.3625 + 0.625 = 0.2625.
        EXPECT_FLOAT_EQ(item.y0, -0.3625f + 0.125f * static_cast<float>(i));
        EXPECT_FLOAT_EQ(item.y1 - item.y0, 0.1f);
        EXPECT_EQ(item.Owner, page);
    }
    const InterfaceItem &exit = InterfaceItems[6];
    EXPECT_STREQ(static_cast<const char *>(exit.Text.p), "exit");
    EXPECT_EQ(exit.Kind, ItemBarButton);
    EXPECT_EQ(exit.Colour, &InterfaceColours.buttonRed);

    // 'H' shows the history and hides it again.
    ShowMessageHistory = 0;
    page->Key(page, 'H');
    EXPECT_EQ(ShowMessageHistory, 1);
    page->Key(page, 'H');
    EXPECT_EQ(ShowMessageHistory, 0);

    // "Options" sets its flag and opens the Options screen; "OK" there
    // closes it (writing the settings, here into a folder of their own).
    Click(FindItem("Options"));
    EXPECT_EQ(EntryOptionsOpened(page), 1);
    ASSERT_NE(page->Child, nullptr);
    EXPECT_STREQ(page->Child->Background, "options");
    EXPECT_EQ(RaceCarLimit, 12);
    {
        // The settings are written relative to the working folder, so the test moves into a
        // temporary one. Nothing in this block may return early, or later tests would run in the
        // wrong folder. It is left before it is removed, since a system may refuse to delete the
        // current folder.
        const fs::path home = fs::current_path();
        const fs::path folder = fs::temp_directory_path() / "kzv_entry_options_flow";
        fs::create_directories(folder);
        fs::current_path(folder);
        OptionsSelectTab(page->Child, 0, 0);
        // The parent notices a closed child during its own run, so it needs passes before its
        // Child pointer becomes null.
        for (int i = 0; i < 4 && page->Child != nullptr; ++i) {
            Pass(page);
        }
        fs::current_path(home);
        fs::remove_all(folder);
    }
    EXPECT_EQ(page->Child, nullptr);
    EXPECT_EQ(EntryOptionsOpened(page), 0);

    // "exit" closes the entry screen; the credits follow.
    Pass(page);
    Click(FindItem("exit"));
    // The click just marks the page as closed; it is the next pass that takes it down and returns
    // the credits. ExitState stays 0, and that is what separates this way out from a closed
    // window, which skips them.
    EXPECT_EQ(page->Active, 0);
    EXPECT_EQ(ExitState, 0);
    MenuPage *credits = Pass(page);
    ASSERT_NE(credits, nullptr);
    EXPECT_STREQ(credits->Background, "credits");
    EXPECT_EQ(MainMenuPage, nullptr);
    // The game state changes when the credits end, not when the entry screen does.
    EXPECT_EQ(GameState, 0);
    credits->Key(credits, ' ');
    EXPECT_EQ(Pass(credits), nullptr);
    EXPECT_EQ(GameState, 1);
}

TEST_F(FrontEndFlowTest, TheExitBoxAsksAndItsYesLeadsToTheCredits)
{
    MenuPage *page = MainMenuScreen(nullptr);
    EXPECT_EQ(Pass(page), page);
    // Q, X and Esc ask "Exit KZV?"; any key but Enter or 'Y' answers no.
    for (const int key : {int{'Q'}, int{'X'}, VkEscape}) {
        // Keys go to CurrentScreen, as in the main loop: the entry page gets the first key and,
        // once the box is open, the box gets the answer.
        CurrentScreen->Key(CurrentScreen, key);
        EXPECT_EQ(page->Child, MessageBoxDialog());
        EXPECT_EQ(CurrentScreen, MessageBoxDialog());
        EXPECT_EQ(Pass(page), page);
        CurrentScreen->Key(CurrentScreen, 'N');
        // The answer closes the box, and this pass lets the entry page drop it and become the
        // current screen again. Without it the next round would send its key to the wrong page.
        EXPECT_EQ(Pass(page), page);
        EXPECT_EQ(page->Child, nullptr);
        EXPECT_EQ(CurrentScreen, page);
        EXPECT_EQ(page->Active, 1);
    }
    CurrentScreen->Key(CurrentScreen, VkEscape);
    CurrentScreen->Key(CurrentScreen, 'Y');
    // The yes does not raise the program's exit flag. The entry page closes itself instead, which
    // keeps the credits in the path.
    EXPECT_EQ(ExitState, 0);
    MenuPage *next = Pass(page);
    // The box and the page may need separate passes to close, so a few are allowed before the
    // successor is checked.
    for (int i = 0; i < 3 && next == page; ++i) {
        next = Pass(page);
    }
    ASSERT_NE(next, nullptr);
    EXPECT_STREQ(next->Background, "credits");
    EXPECT_EQ(MainMenuPage, nullptr);
    next->Key(next, VkEscape);
    EXPECT_EQ(Pass(next), nullptr);
}

// The exit request's value v and what the entry screen does with it.
TEST_F(FrontEndFlowTest, ExitAndRestartRequests)
{
    enum Outcome { Stays, Credits, Ends };
    // One request and its result: closeFlag goes into ExitState, kind into ExitValue and restart
    // into HostRestartState. restartAfter is the restart value expected after a single pass.
    struct Case {
        const char *name;
        int closeFlag, kind, restart, dedicated;
        Outcome outcome;
        int restartAfter;
    };
    // A close with kind 0 ends the page and leaves the restart value at -1, while one with kind 1
    // is wiped and the page stays. Restart value 1 means back from a session: it drops to 0 on a
    // normal start but closes a dedicated host. Value 2 becomes 3, the waiting state.
    const Case cases[] = {
        {"window close: no credits", 1, 0, 0, DedicatedNone, Ends, -1},
        {"a request with a kind is cleared", 1, 1, 0, DedicatedNone, Stays, 0},
        {"nothing asked", 0, 0, 0, DedicatedNone, Stays, 0},
        {"a dedicated host's close", 1, 0, 0, DedicatedConsole, Ends, -1},
        {"back from a session", 0, 0, 1, DedicatedNone, Stays, 0},
        {"a dedicated host back from a session closes", 0, 0, 1, DedicatedInvisible, Ends, 1},
        {"a host restart waits", 0, 0, 2, DedicatedNone, Stays, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ResetState();
        DedicatedMode = c.dedicated;
        // Graphics must agree with the dedicated mode: on without a dedicated host or for the kind
        // with graphics, off for the console and invisible kinds.
        GraphicsEnabled = c.dedicated == DedicatedNone || c.dedicated == DedicatedWithGraphics;
        MenuPage *page = MainMenuScreen(nullptr);
        ExitState = c.closeFlag;
        ExitValue = c.kind;
        HostRestartState = c.restart;
        MenuPage *next = Pass(page);
        if (c.outcome == Stays) {
            EXPECT_EQ(next, page);
            EXPECT_EQ(page->Active, 1);
            EXPECT_EQ(ExitState, 0);
            EXPECT_EQ(ExitValue, 0);
            EXPECT_EQ(HostRestartState, c.restartAfter);
            // A page that stayed is now closed by a plain exit request, with any waiting restart
            // cancelled. Every case thus reaches the last pass with a closed page, and the next
            // one can make a new entry page.
            ExitState = 1;
            HostRestartState = 0;
            next = Pass(page);
        } else {
            EXPECT_EQ(page->Active, 0);
            EXPECT_EQ(HostRestartState, c.restartAfter);
        }
        // Closing takes two passes: one marks the page inactive, this one removes it and returns
        // its successor, here null.
        next = Pass(page);
        EXPECT_EQ(next, nullptr);  // without the credits
        EXPECT_EQ(MainMenuPage, nullptr);
    }
}

TEST_F(FrontEndFlowTest, AHostRestartComesAfterExactlyThreeSecondsOfGameClock)
{
    MenuPage *page = MainMenuScreen(nullptr);
    // Value 4 also turns into the waiting state 3 on the next pass, and the three seconds count
    // from the clock of that pass.
    HostRestartState = 4;
    // Cleared first, so the message found below was printed by this wait.
    ClearMessageLines();
    Pass(page, 10);
    EXPECT_EQ(HostRestartState, 3);
    bool printed = false;
    for (int i = 0; i < MessageLineCount; ++i) {
        printed = printed || std::strcmp(MessageLines[i].Text, "Host will restart in 3 seconds") == 0;
    }
    EXPECT_TRUE(printed);
    // 2990 ms after the wait began the restart is still held; the next 10 ms make exactly 3000 and
    // release it.
    Pass(page, 2990);
    EXPECT_EQ(HostRestartState, 3);
    EXPECT_EQ(StartMode, StartModeNormal);
    Pass(page, 10);
    EXPECT_EQ(HostRestartState, 0);
    EXPECT_EQ(StartMode, StartModeHost);
    StartMode = StartModeNormal;
}

// A handed-over replay is queued only in a normal start; its kind is
// cleared in every start mode.
TEST_F(FrontEndFlowTest, APendingFileIsQueuedOnlyInANormalStart)
{
    for (const int mode : {StartModeNormal, StartModeHotLapCheck}) {
        SCOPED_TRACE(mode);
        ResetState();
        MenuPage *page = MainMenuScreen(nullptr);
        // The mode is set after the page is made and before its first pass, which is where the
        // pending file is handled.
        StartMode = mode;
        PendingFileType = 1;
        std::snprintf(PendingFileName, sizeof PendingFileName, "%s", "nothing_here");
        Pass(page);
        EXPECT_EQ(PendingFileType, 0);
        // A non-zero state means a replay was queued. PendingFileType is 0 in both modes, so the
        // file is not tried again on a later pass.
        EXPECT_EQ(ReplayOpenState() != 0, mode == StartModeNormal);
        // Drops the queued replay, so the next round starts with none and its check can't pass on
        // the state of this one.
        ResetEntryReplay();
        ExitState = 1;
        Pass(page);
        EXPECT_EQ(Pass(page), nullptr);
    }
}

TEST_F(FrontEndFlowTest, ExitWaitsForOpenChildrenAndTheSession)
{
    MenuPage *page = MainMenuScreen(nullptr);
    // The child is a local, so the page must have let go of it before the test ends.
    MenuPage child;
    InitMenuPage(&child, page, RunOpenChild, nullptr, nullptr, nullptr, 0);
    OpenChildPage(page, &child);
    EXPECT_EQ(IsMainMenuIdle(), 0);
    StartProgramExit(0);
    EXPECT_EQ(Pass(page), page);

    // The exit is already requested, so with this callback the child returns null on the next
    // pass.
    child.Run = RunClosingChild;
    int session = 0;
    // The pointer has to be non-null, nothing more. The child closes on this pass, yet the page
    // stays active: the session alone holds the exit back.
    GameSessionPtr = reinterpret_cast<GameSession *>(&session);
    EXPECT_EQ(Pass(page), page);
    EXPECT_EQ(page->Child, nullptr);
    EXPECT_EQ(page->Active, 1);

    GameSessionPtr = nullptr;
    Pass(page);
    EXPECT_EQ(Pass(page), nullptr);
    EXPECT_EQ(MainMenuPage, nullptr);
}

// --- First run ---

class FirstRunTest : public FrontEndFlowTest {
protected:
    // The base set-up runs first because its reset puts WelcomeZ to 0. Setting the flag afterwards
    // is what sends the start-up screen to the first-run sequence.
    void SetUp() override
    {
        FrontEndFlowTest::SetUp();
        WelcomeZ = 1;
        fs::create_directories("data/language");
        std::ofstream("data/language/help.txt") << "\\agreement\nThe notice.\n\\other\nMore.\n";
    }
};

TEST_F(FirstRunTest, AFirstStartRunsTheDriverAgreementControlsAndTipsPagesThenTheEntryScreen)
{
    // Removed first, so the settings read at the end were written by this run.
    fs::remove("cfg.txt");
    MenuPage *page = StartUp();
    ASSERT_TRUE(IsFirstRunScreen(page));
    // The first pass opens the child for step 0 and makes it the current screen. The test keeps
    // running the sequence page, while clicks reach the child through CurrentScreen.
    page = Pass(page);
    // Step 0: the driver page in its first-run form.
    EXPECT_EQ(FirstRunStep(page), 0);
    ASSERT_NE(page->Child, nullptr);
    EXPECT_EQ(CurrentScreen, page->Child);
    EXPECT_STREQ(page->Child->Background, "garage");
    ASSERT_NE(FindItem("Welcome to Kezvane"), nullptr);
    ASSERT_NE(FindItem("exit"), nullptr);
    Click(FindItem("next"));
    // This pass sees the answer, moves to the next step and also fills the item table from the new
    // page, so its buttons can be looked up straight away.
    page = Pass(page);
    EXPECT_EQ(FirstRunStep(page), 1);
    ASSERT_NE(page->Child, nullptr);
    EXPECT_EQ(page->Child->Run, RunHelpScreen);
    EXPECT_STREQ(HelpScreenLine(page->Child, 0), "The notice.");
    EXPECT_EQ(WelcomeZ, 1);  // only the entry screen clears it
    ASSERT_NE(FindItem("exit"), nullptr);
    Click(FindItem("agree"));
    page = Pass(page);
    // The garage is passed over until it exists; then the controls page.
    EXPECT_EQ(FirstRunStep(page), 3);
    // The step has moved on, and one more pass is run to put the new page's items in the table.
    Pass(page);
    ASSERT_NE(FindItem("Options - Controls"), nullptr);
    ASSERT_NE(FindItem("back"), nullptr);
    Click(FindItem("next"));
    page = Pass(page);
    EXPECT_EQ(FirstRunStep(page), 4);
    ASSERT_NE(page->Child, nullptr);
    EXPECT_TRUE(IsTipsScreen(page->Child));
    Pass(page);
    ASSERT_NE(FindItem("GO"), nullptr);
    ASSERT_NE(FindItem("back"), nullptr);
    ASSERT_NE(FindItem("Use of a force feedback steering wheel is recommended"), nullptr);
    ASSERT_NE(FindItem("5 Tips"), nullptr);
    Click(FindItem("GO"));
    page = Pass(page);
    ASSERT_EQ(page, MainMenuPage);
    EXPECT_EQ(CurrentScreen, page);
    EXPECT_EQ(WelcomeZ, 0);
    std::ifstream in("cfg.txt");
    // The extra brackets around the first iterator keep the compiler from reading this line as a
    // function declaration.
    const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The saved value is 0, so the settings were written after the entry screen cleared the flag,
    // and the next start is not a first run.
    EXPECT_NE(saved.find("Welcome Z 0"), std::string::npos);
}

TEST_F(FirstRunTest, BackFromTheDriverPageLeavesThroughTheCredits)
{
    MenuPage *page = FirstRunScreen(nullptr);
    page = Pass(page);
    ASSERT_EQ(FirstRunStep(page), 0);
    // Forward to the agreement, back again, and back from the driver page.
    Click(FindItem("next"));
    page = Pass(page);
    ASSERT_EQ(FirstRunStep(page), 1);
    Pass(page);
    // Leaving from the agreement leads to the credits on the very next pass. WelcomeZ keeps its 1
    // because the entry screen was not reached.
    Click(FindItem("exit"));
    MenuPage *next = Pass(page);
    ASSERT_NE(next, nullptr);
    EXPECT_STREQ(next->Background, "credits");
    EXPECT_EQ(WelcomeZ, 1);
    next->Key(next, 'Q');
    EXPECT_EQ(Pass(next), nullptr);
}

TEST_F(FirstRunTest, EscOnTheDriverPageDoesNothingAndTheSequenceKeyClosesIt)
{
    MenuPage *page = FirstRunScreen(nullptr);
    page = Pass(page);
    ASSERT_NE(page->Child, nullptr);
    MenuPage *driver = page->Child;
    // The first-run driver page takes no keys of its own.
    CurrentScreen->Key(CurrentScreen, VkEscape);
    EXPECT_EQ(page->Child, driver);
    EXPECT_EQ(driver->Active, 1);
    // The key goes to the sequence page itself and not to CurrentScreen. It closes the driver page
    // at once, before a pass, and the sequence then ends in null, with neither the entry screen
    // nor the credits after it.
    page->Key(page, VkEscape);
    EXPECT_EQ(page->Child, nullptr);
    EXPECT_EQ(Pass(page), nullptr);
    EXPECT_EQ(CurrentScreen, nullptr);
}

// --- Credits ---

TEST_F(FrontEndFlowTest, CreditsScrollFadeAndWrap)
{
    // The second argument marks the first frame: the old position 12 and the elapsed second are
    // both ignored and the result is the start, -20.
    const float start = AdvanceCreditsPosition(12.0f, 1, 1000, 0, 0);
    EXPECT_FLOAT_EQ(start, -20.0f);
    // A second moves the credits by 1.5 rows. With the fourth argument set it is 9 rows, from -20
    // to -11, and with the fifth the position holds still.
    EXPECT_FLOAT_EQ(AdvanceCreditsPosition(start, 0, 1000, 0, 0), -18.5f);
    EXPECT_FLOAT_EQ(AdvanceCreditsPosition(start, 0, 1000, 1, 0), -11.0f);
    EXPECT_FLOAT_EQ(AdvanceCreditsPosition(start, 0, 1000, 0, 1), -20.0f);
    // The position wraps by 55: 54.5 + 1.5 = 56, which becomes 1.
    EXPECT_NEAR(AdvanceCreditsPosition(54.5f, 0, 1000, 0, 0), 1.0f, 1e-4f);
    // At the start the first credit row stands on the 21st line.
    for (int line = 0; line < CreditLineCount; ++line) {
        EXPECT_EQ(CreditRowOnLine(-20.0f, line), line == 20 ? 0 : (line == 21 ? 1 : -1)) << line;
    }
    EXPECT_EQ(CreditRowOnLine(54.0f, 1), 0);  // rows wrap from 54 to 0
    struct Fade {
        int line, top, bottom;
    };
    for (const Fade &fade : {Fade{0, 0, 191}, Fade{1, 191, 255}, Fade{5, 255, 255}, Fade{20, 255, 63},
                             Fade{21, 63, 0}}) {
        // -1 lies outside the expected fade values, so an output left unwritten fails the check.
        int top = -1;
        int bottom = -1;
        CreditLineFade(fade.line, 0.25f, &top, &bottom);
        EXPECT_EQ(top, fade.top) << fade.line;
        EXPECT_EQ(bottom, fade.bottom) << fade.line;
    }

    // The screen: -20 on its first frame, then on; a click closes it.
    MenuPage *credits = CreditsScreen(nullptr);
    // A full second passes on this frame, yet the position is the start value, because the first
    // frame ignores the elapsed time.
    Pass(credits, 1000);
    EXPECT_FLOAT_EQ(CreditsPosition(credits), -20.0f);
    // Held keys would change the scrolling, and ResetState does not clear them.
    ShiftHeld = 0;
    CtrlHeld = 0;
    Pass(credits, 1000);
    EXPECT_FLOAT_EQ(CreditsPosition(credits), -18.5f);
    MouseEvent event{};
    event.press = 1;
    EXPECT_EQ(credits->Input(credits, &event), 1);
    EXPECT_EQ(Pass(credits), nullptr);
}

// --- Help ---

class HelpScreenTest : public FrontEndFlowTest {
protected:
    // The language folder is emptied so that each test sees just the help files it writes itself.
    void SetUp() override
    {
        FrontEndFlowTest::SetUp();
        fs::remove_all("data/language");
        fs::create_directories("data/language");
        savedLanguage = LanguageName;
        savedSister = SisterLanguageName;
    }
    // The language names and the folder are put back here because the base tear-down knows nothing
    // of them.
    void TearDown() override
    {
        std::snprintf(LanguageName, sizeof LanguageName, "%s", savedLanguage.c_str());
        std::snprintf(SisterLanguageName, sizeof SisterLanguageName, "%s", savedSister.c_str());
        fs::remove_all("data/language");
        FrontEndFlowTest::TearDown();
    }
    // Makes a help page for the section and returns its first line, or an empty string when the
    // page has no lines. The text is copied before the page closes, and the extra run takes the
    // page down so that the next call starts afresh.
    static std::string FirstLine(const char *section)
    {
        MenuPage *page = CreateHelpScreen(nullptr, "Help", section, HelpOk);
        const std::string line = HelpScreenLineCount(page) > 0 ? HelpScreenLine(page, 0) : "";
        ClosePage(page);
        EXPECT_EQ(page->Run(page), nullptr);
        return line;
    }
    std::string savedLanguage;
    std::string savedSister;
};

TEST_F(HelpScreenTest, SectionsAreFoundInTheLanguageTheSisterAndHelpTxt)
{
    std::ofstream("data/language/help.txt") << "\\only_here\nFrom help.txt.\n\\both\nEnglish both.\n"
                                               "\\sister_too\nEnglish sister.\n";
    std::ofstream("data/language/help_Sister.txt") << "\\sister_too\nFrom the sister.\n";
    // The last line names a section without a backslash, so it is plain text and must not count as
    // a start. The search for that section has to go on to the sister file.
    std::ofstream("data/language/help_Main.txt") << "\\both\nFrom the language.\nsister_too is no start\n";
    struct Case {
        const char *language, *sister, *section, *line;
    };
    // The search order is language, sister, then help.txt, and the first file with the section
    // wins. A language whose file doesn't exist is passed over, and a section found in none gives
    // an empty page.
    const Case cases[] = {
        {"", "", "only_here", "From help.txt."},
        {"Main", "", "only_here", "From help.txt."},
        {"Main", "Sister", "both", "From the language."},
        {"Main", "Sister", "sister_too", "From the sister."},
        {"Missing", "Sister", "sister_too", "From the sister."},
        {"Main", "", "sister_too", "English sister."},
        {"Main", "Sister", "nowhere", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.language << " / " << c.sister << " / " << c.section);
        std::snprintf(LanguageName, sizeof LanguageName, "%s", c.language);
        std::snprintf(SisterLanguageName, sizeof SisterLanguageName, "%s", c.sister);
        EXPECT_EQ(FirstLine(c.section), c.line);
    }
}

TEST_F(HelpScreenTest, AMissingFileGivesAnEmptyWorkingPageAndTheAcceptFlagFollowsTheWayOut)
{
    LanguageName[0] = 0;
    HelpAccepted = 1;  // a help page's creation clears it
    MenuPage *page = CreateHelpScreen(nullptr, "Title", "agreement", HelpCancelOk);
    // SetUp emptied the folder, so there is no help file to read; the page still opens with both
    // of its buttons.
    EXPECT_EQ(HelpScreenLineCount(page), 0);
    EXPECT_EQ(Pass(page), page);
    EXPECT_NE(FindItem("OK"), nullptr);
    EXPECT_NE(FindItem("cancel"), nullptr);
    page->Key(page, VkEscape);
    EXPECT_EQ(Pass(page), nullptr);
    // Esc closes the page without accepting, so the flag keeps the 0 it got at creation.
    EXPECT_EQ(HelpAccepted, 0);

    page = CreateHelpScreen(nullptr, "Title", "agreement", HelpOk);
    page->Key(page, VkReturn);
    // The flag is set by the key itself, before the pass that removes the page.
    EXPECT_EQ(HelpAccepted, 1);
    EXPECT_EQ(Pass(page), nullptr);

    page = CreateHelpScreen(nullptr, "Title", "agreement", HelpCancelOk);
    Pass(page);
    // The click needs the pass before it, which puts the button in the item table.
    Click(FindItem("OK"));
    EXPECT_EQ(HelpAccepted, 1);
    EXPECT_EQ(Pass(page), nullptr);
}

// --- The title logo ---

TEST(TitleLogo, QuadsAndBandForEachPositionAndShape)
{
    struct Case {
        int position;
        float shape;  // width over height
        float cx, cy, hw, hh, band;
    };
    const float h43 = 4.0f / 3.0f * 0.88f * 0.32f;       // 0.3755: above 0.32, scaled in 1 and 2
    const float top43 = 4.0f / 3.0f * 0.44f * 0.32f;     // 0.1877
    const float top169 = 16.0f / 9.0f * 0.44f * 0.32f;   // 0.2503
    // The half height is shape * half width * 0.32. In the low and top places it is capped at 0.32
    // and the width shrinks by the same factor. For shape 3 at the top, 3 * 0.44 * 0.32 = 0.4224
    // is capped, so the half width is 0.44 * 0.32 / 0.4224 = 0.3333. The centred logo is not
    // capped.
    const Case cases[] = {
        {LogoCentre, 4.0f / 3.0f, 0.0f, 0.0f, 0.88f, h43, 0.0f},
        {LogoLow, 4.0f / 3.0f, 0.0f, -0.54f, 0.88f * 0.32f / h43, 0.32f, 0.0f},
        {LogoTop, 4.0f / 3.0f, 0.57f, top43 - 1.0f, 0.44f, top43, 1.67f * top43},
        {LogoCentre, 16.0f / 9.0f, 0.0f, 0.0f, 0.88f, 16.0f / 9.0f * 0.88f * 0.32f, 0.0f},
        {LogoLow, 16.0f / 9.0f, 0.0f, -0.54f, 0.5625f, 0.32f, 0.0f},
        {LogoTop, 16.0f / 9.0f, 0.57f, top169 - 1.0f, 0.44f, top169, 1.67f * top169},
        {LogoTop, 3.0f, 0.57f, -0.68f, 0.44f * 0.32f / (3.0f * 0.44f * 0.32f), 0.32f, 1.67f * 0.32f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.position << " at " << c.shape);
        const TitleLogoLayout at = ComputeTitleLogoLayout(c.position, c.shape);
        // At the top the centre is the half height minus 1, which puts one edge of the logo
        // exactly at -1 for every shape. The band there is 1.67 times the half height, and 0 in
        // the other places.
        EXPECT_NEAR(at.centreX, c.cx, 1e-5f);
        EXPECT_NEAR(at.centreY, c.cy, 1e-5f);
        EXPECT_NEAR(at.halfWidth, c.hw, 1e-5f);
        EXPECT_NEAR(at.halfHeight, c.hh, 1e-5f);
        EXPECT_NEAR(at.bandHeight, c.band, 1e-5f);
    }
    // Without the logo's material nothing is drawn and no band is given.
    ASSERT_EQ(StandardMaterials.picture, nullptr);
    EXPECT_EQ(DrawTitleLogo(0xffffffffu, LogoTop, TitleLineOnly), 0.0f);
}

// The guests' buttons on the entry screen: all of them while it shows its
// own items, only the always-on ones under a child page; Shift+B clears the
// local guests' buttons, Shift+I those that came through the host.
TEST_F(FrontEndFlowTest, TheEntryScreenShowsAndClearsInSimButtons)
{
    // The buttons live in a global table that ResetState does not touch, so it is emptied first.
    InSimDeleteAllButtons();
    auto place = [](uint8_t clickId, uint8_t instance, int local, const char *text) {
        // The first byte is the packet's length, 20. The click id and instance stand at bytes 4
        // and 5, and the text starts at byte 12, which leaves room for seven characters and the
        // ending zero.
        uint8_t packet[20] = {20, 45, 1, 255, clickId, instance, 0, 0, 10, 10, 40, 10};
        std::snprintf(reinterpret_cast<char *>(packet + 12), 8, "%s", text);
        ASSERT_GE(InSimCreateButton(packet, 20, local), 0);
    };
    place(1, 0, 1, "local");
    // The 0x80 in the instance makes this button one that stays under a child page. It comes in as
    // not local, so the two buttons differ in both respects.
    place(2, 0x80, 0, "always");
    MenuPage *page = MainMenuScreen(nullptr);
    Pass(page);
    EXPECT_EQ(InSimShowsAllButtons, 1);
    EXPECT_NE(FindItem("local"), nullptr);
    EXPECT_NE(FindItem("always"), nullptr);

    MenuPage child;
    InitMenuPage(&child, page, RunOpenChild, nullptr, nullptr, nullptr, 0);
    OpenChildPage(page, &child);
    Pass(page);
    EXPECT_EQ(InSimShowsAllButtons, 0);
    EXPECT_EQ(FindItem("local"), nullptr);
    EXPECT_NE(FindItem("always"), nullptr);
    // The child's callback never closes it, so it is unhooked by hand: it is a local that is gone
    // by the time TearDown runs the page again.
    page->Child = nullptr;

    ShiftHeld = 1;
    page->Key(page, 'B');
    // Local buttons are stored 256 places above their click id, those from the host at the click
    // id itself. Each key clears its own half: 'B' leaves button 2 in use until 'I' removes it.
    EXPECT_FALSE(InSimButtons[256 + 1].inUse);
    EXPECT_TRUE(InSimButtons[2].inUse);
    page->Key(page, 'I');
    EXPECT_FALSE(InSimButtons[2].inUse);
    // Released here because ResetState does not do it, and a held Shift would change what keys do
    // in later tests.
    ShiftHeld = 0;
    EXPECT_EQ(InSimButtonSummary(), 0u);
}

}  // namespace
