// The multiplayer menu headless over a stand-in parent page: the user name
// search's length check, going back while a connect thread still runs, the
// high-resolution skin help and the starts to host and to join.
#include "screens/multiplayer_screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "net/socket_layer.h"
#include "race/game_state.h"
#include "screens/connect_screen.h"
#include "screens/help_screen.h"
#include "screens/start_host_screen.h"
#include "ui/dialogs.h"
#include "ui/interface_items.h"
#include "ui/message_lines.h"
#include "ui/ui_services.h"

#include "item_text.h"
#include "shown_text.h"

namespace {

namespace fs = std::filesystem;

// Looked for with strstr inside the message box text, so the test still passes if the box adds
// words around it.
constexpr const char *RefusedName = "You must enter a valid user name";

// Runs the real page as the child of an empty parent page. Open hangs the page on the parent,
// Frame builds one frame of items, and Click finds its target among those items, so a test needs a
// Frame before a Click. The page reads its settings from globals, which is why SetUp puts known
// values in them and TearDown puts the former ones back.
class MultiplayerScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = fs::current_path();
        // The test name is part of the path, so two tests running side by side in separate
        // processes do not remove each other's folder.
        folder = fs::temp_directory_path() /
                 ("kzv_multi_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // An earlier run that was broken off may have left files here. They go first, so that each
        // test starts from an empty folder.
        fs::remove_all(folder);
        fs::create_directories(folder / "data" / "misc");
        fs::create_directories(folder / "data" / "language");
        fs::current_path(folder);
        // Filled by position: the order must match the members of Saved. They are all ints, so two
        // swapped entries would compile and restore the wrong globals.
        saved = {GraphicsEnabled, DedicatedMode, StartMode,    WindowedLink, StartWindowed,
                 AutoGetSkins,    HelmetSkins,   AddressName, OnlineFlag};
        std::memcpy(savedFindUser, FindUser, sizeof(FindUser));
        std::memcpy(savedServerIp, ServerIp, sizeof(ServerIp));
        std::memcpy(savedGameName, GameName, sizeof(GameName));
        GraphicsEnabled = 1;
        DedicatedMode = DedicatedNone;
        StartMode = StartModeNormal;
        WindowedLink = 0;
        StartWindowed = 1;
        AutoGetSkins = 1;
        HelmetSkins = 1;
        OnlineFlag = 0;
        WindowModeRequest = 0;
        ClearMessageLines();
        savedUi = UiLink;
        // The page reaches the text input dialog through this table. It is set after savedUi has
        // taken its copy, so TearDown brings back the former entry.
        UiLink.openTextInputDialog = OpenTextInputDialog;
        parent = MenuPage{};
        parent.Active = 1;
    }
    void TearDown() override
    {
        // Pages close before anything is restored, because closing still runs page code, which
        // should see the test's own settings and folder.
        TearDownPages();
        {
            // The slots are shared with the connect threads, so they are cleared under NetLock.
            // The inner block ends the lock before the rest of the restoring.
            std::lock_guard<std::mutex> lock(NetLock);
            for (ConnectThreadSlot &slot : ConnectThreadSlots) {
                slot = {};
            }
        }
        GraphicsEnabled = saved.graphics;
        DedicatedMode = saved.dedicated;
        StartMode = saved.startMode;
        WindowedLink = saved.windowedLink;
        StartWindowed = saved.startWindowed;
        AutoGetSkins = saved.carSkins;
        HelmetSkins = saved.helmetSkins;
        AddressName = saved.addressName;
        OnlineFlag = saved.online;
        WindowModeRequest = 0;
        UiLink = savedUi;
        std::memcpy(FindUser, savedFindUser, sizeof(FindUser));
        std::memcpy(ServerIp, savedServerIp, sizeof(ServerIp));
        std::memcpy(GameName, savedGameName, sizeof(GameName));
        // Leaves the folder before removing it, since Windows does not delete a directory that is
        // a process's current one.
        fs::current_path(home);
        fs::remove_all(folder);
    }

    // The deepest page first, so that each page closes without a child.
    void TearDownPages()
    {
        // Each pass walks down to the last page, closes that one and starts again from the parent.
        // With menu and message box open, the first pass removes the box and the second the menu.
        // ClosePage alone does not unlink a page; the owner's RunChildPage does that.
        while (parent.Child != nullptr) {
            MenuPage *owner = &parent;
            while (owner->Child->Child != nullptr) {
                owner = owner->Child;
            }
            ClosePage(owner->Child);
            RunChildPage(owner);
        }
        // The current screen could still be the parent, a member that dies with the fixture.
        SetCurrentScreen(nullptr);
    }
    MultiplayerScreen *Open()
    {
        return static_cast<MultiplayerScreen *>(OpenChildPage(&parent, OpenMultiplayerScreen(&parent)));
    }
    void Frame()
    {
        // Starts a new item list, so that a search afterwards finds what this frame built and
        // nothing from the frame before. Item pointers taken earlier should not be used after this
        // call.
        BeginInterfaceFrame();
        RunChildPage(&parent);
    }
    // A press and a release at the item's centre through the current page.
    static void Click(const InterfaceItem *item)
    {
        // A failed ASSERT leaves this helper but not the calling test, which goes on without the
        // click having been made.
        ASSERT_NE(item, nullptr);
        // Mouse positions use the same fractions as the item edges: an item from 0.2 to 0.4 is
        // pressed at 0.3.
        MouseFracX = 0.5f * (item->x0 + item->x1);
        MouseFracY = 0.5f * (item->y0 + item->y1);
        MouseEvent event{};
        event.press = 1;
        CurrentScreen->Input(CurrentScreen, &event);
        // Cleared in between, so that the release does not carry the press flag as well.
        event = MouseEvent{};
        event.release = 1;
        CurrentScreen->Input(CurrentScreen, &event);
    }
    // Stands in for a connect thread: the page sees a busy slot although no thread was started, so
    // the test decides when it ends.
    static void SetSlotState(int slot, uint8_t state)
    {
        std::lock_guard<std::mutex> lock(NetLock);
        ConnectThreadSlots[slot].state = state;
    }

    struct Saved {
        int graphics, dedicated, startMode, windowedLink, startWindowed, carSkins, helmetSkins, addressName, online;
    } saved{};
    UiServices savedUi{};
    char savedFindUser[sizeof(FindUser)] = {};
    char savedServerIp[sizeof(ServerIp)] = {};
    char savedGameName[sizeof(GameName)] = {};
    fs::path home;
    fs::path folder;
    MenuPage parent{};
};

TEST_F(MultiplayerScreenTest, ShowsItsButtonsAndOptionRowsButOnlyBackOnADedicatedHost)
{
    const char *const buttons[] = {"Display list of hosts", "Join specific host", "Start new host",
                                   "Find user online", "Registered user name :", "Window while connecting :",
                                   "Car skins download :", "Helmet skins download :"};
    Open();
    Frame();
    EXPECT_NE(item_text::Find("Multiplayer"), nullptr);
    EXPECT_NE(item_text::Find("back"), nullptr);
    for (const char *text : buttons) {
        EXPECT_NE(item_text::Find(text), nullptr) << text;
    }
    // Changed while the page is open. The rows are built anew in each frame, so the next Frame
    // must already leave them out.
    DedicatedMode = DedicatedWithGraphics;
    Frame();
    EXPECT_NE(item_text::Find("back"), nullptr);
    for (const char *text : buttons) {
        EXPECT_EQ(item_text::Find(text), nullptr) << text;
    }
}

// Names of fewer than four characters, the empty one too, are refused
// before anything is searched for.
TEST_F(MultiplayerScreenTest, TheSearchTakesOnlyNamesOfFourCharactersOrMore)
{
    struct Case {
        const char *name;
        bool accepted;
    };
    // The limit is tested from both sides: lengths 0 and 3 are refused, 4 is the shortest
    // accepted, and 23 stands for a long name.
    const Case cases[] = {{"", false}, {"abc", false}, {"abcd", true}, {"Twenty three characters", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClearMessageLines();
        MultiplayerScreen *page = Open();
        Frame();
        // A marker: a refused name must leave FindUser as it was, an accepted one must replace it.
        std::strcpy(FindUser, "previous");
        Click(item_text::Find("Find user online"));
        ASSERT_NE(TextInputDialog(), nullptr);
        EXPECT_STREQ(TextInputTitle(), "Enter user name to find");
        // The dialog is answered without typing, and the name then goes straight to
        // AnswerFindUser. The case thus tests the length check and not the text entry.
        TextInputAnswerPressed(TextInputDialog(), 0, 0);
        Frame();
        AnswerFindUser(page, c.name, 0);
        EXPECT_EQ(IsSearchableUserName(c.name), c.accepted);
        // The box text is read only if the box is the page's child, so text left from an earlier
        // case cannot count as a refusal.
        const bool refused = page->Child == MessageBoxDialog() && std::strstr(MessageBoxText(), RefusedName);
        EXPECT_EQ(refused, !c.accepted);
        if (c.accepted) {
            ASSERT_NE(ConnectScreenPtr, nullptr);
            EXPECT_EQ(page->Child, ConnectScreenPtr);
            EXPECT_EQ(ConnectScreenPtr->mode, ConnectModeFindUser);
            EXPECT_STREQ(FindUser, c.name);
        } else {
            EXPECT_EQ(ConnectScreenPtr, nullptr);
            EXPECT_STREQ(FindUser, "previous");
            MessageBoxAnswerPressed(MessageBoxDialog(), 0, 0);
        }
        TearDownPages();
    }
}

TEST_F(MultiplayerScreenTest, BackWaitsForTheConnectThreadsWithoutBlocking)
{
    Open();
    Frame();
    // State 1 marks slot 2 as running. Back must now keep the page open and count the slot, yet
    // every Frame call has to return.
    SetSlotState(2, 1);
    Click(item_text::Find("back"));
    for (int frame = 0; frame < 3; ++frame) {
        Frame();
        ASSERT_NE(parent.Child, nullptr);
        EXPECT_NE(item_text::Find("Closing 1 connect"), nullptr);
    }
    // A cancelled thread that has not ended yet still counts.
    SetSlotState(5, 2);
    Frame();
    EXPECT_NE(item_text::Find("Closing 2 connects"), nullptr);
    // Keys do nothing while closing.
    CurrentScreen->Key(CurrentScreen, 'Q');
    Frame();
    ASSERT_NE(parent.Child, nullptr);
    SetSlotState(2, 0);
    SetSlotState(5, 0);
    // Both slots are free again. The page gets two frames to notice this and to be unlinked by its
    // parent.
    Frame();
    Frame();
    EXPECT_EQ(parent.Child, nullptr);
    EXPECT_EQ(MultiplayerScreenPtr, nullptr);
}

// The large skins first show their help; without its OK both choices go
// back to what they were when the page opened.
TEST_F(MultiplayerScreenTest, TheLargeSkinsHelpDeclinedRestoresBothChoices)
{
    struct Case {
        const char *row;
        const char *choice;
        int accepted;
        int cars, helmets;
    };
    // Both choices start at 1. Declined, both end at 1 again; in the second case that includes the
    // car choice, which the test moves to 2 meanwhile. Accepted, the car choice stays at 2 and the
    // helmets stay at 1.
    const Case cases[] = {
        {"Car skins download :", "1024", 0, 1, 1},
        {"Helmet skins download :", "512", 0, 1, 1},
        {"Car skins download :", "1024", 1, 2, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.row) + " " + c.choice);
        AutoGetSkins = 1;
        HelmetSkins = 1;
        MultiplayerScreen *page = Open();
        Frame();
        // Two choice rows hold "512": the helmets' is the later one.
        const InterfaceItem *button = nullptr;
        // No break at a match, so the last one stands. For a choice item Text.p points to a
        // pointer to the text, hence the double step before the comparison.
        for (int i = 0; i < InterfaceItemCount; ++i) {
            const InterfaceItem &item = InterfaceItems[i];
            if (item.Kind == ItemChoice && std::strcmp(*static_cast<const char *const *>(item.Text.p), c.choice) == 0) {
                button = &item;
            }
        }
        Click(button);
        ASSERT_NE(page->Child, nullptr);
        EXPECT_EQ(page->highResWarning, std::strcmp(c.row, "Car skins download :") == 0 ? HighResWarningCars
                                                                                         : HighResWarningHelmets);
        if (c.row[0] == 'H') {
            AutoGetSkins = 2;  // the other row changed meanwhile goes back too
        }
        // Set before the help closes, because the page reads the answer in the next frame, once
        // its child is gone.
        HelpAccepted = c.accepted;
        ClosePage(page->Child);
        Frame();
        EXPECT_EQ(page->highResWarning, HighResWarningNone);
        EXPECT_EQ(AutoGetSkins, c.cars);
        EXPECT_EQ(HelmetSkins, c.helmets);
        TearDownPages();
    }
}

TEST_F(MultiplayerScreenTest, StartedToHostOrToJoinItOpensTheirScreensAfterTheWindowRequest)
{
    struct Case {
        int startMode;
        int startWindowed;
        bool hosts;
        int windowRequest;
    };
    // WindowedLink is 1 in each case, so the request depends on StartWindowed alone: 0 asks for a
    // window, 1 means there is one already and nothing is asked.
    const Case cases[] = {
        {StartModeHost, 0, true, 1},
        {StartModeHost, 1, true, 0},
        {StartModeJoin, 0, false, 1},
        {StartModeJoin, 1, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.startMode * 10 + c.startWindowed);
        // The host's settings are refused (no name) and the join's address
        // is no local one: neither opens a socket.
        GameName[0] = 0;
        ServerIp[0] = 0;
        AddressName = 0;
        WindowedLink = 1;
        StartWindowed = c.startWindowed;
        WindowModeRequest = 0;
        StartMode = c.startMode;
        // No Frame follows: the start mode is acted on during opening, so the child page must be
        // there as soon as Open returns.
        MultiplayerScreen *page = Open();
        ASSERT_NE(page->Child, nullptr);
        if (c.hosts) {
            EXPECT_EQ(page->Child, StartHostScreenPtr);
        } else {
            EXPECT_EQ(page->Child, ConnectScreenPtr);
            EXPECT_EQ(ConnectScreenPtr->mode, ConnectModeJoin);
        }
        // The start mode is used up by the opening, so opening the menu again does not start the
        // same thing twice.
        EXPECT_EQ(StartMode, StartModeNormal);
        EXPECT_EQ(WindowModeRequest, c.windowRequest);
        EXPECT_EQ(page->windowRestore, c.windowRequest);
        TearDownPages();
    }
}

// Back in the menu once windowed, the full screen is asked for again.
TEST_F(MultiplayerScreenTest, TheWindowRequestedForAJoinIsUndoneWhenTheMenuShowsAgain)
{
    WindowedLink = 1;
    StartWindowed = 0;
    // The fixture does not save this global, so the test does. The last ASSERT comes before the
    // test overwrites it, so the restoring at the end is reached.
    const int savedRequest = FullScreenModeRequest;
    MultiplayerScreen *page = Open();
    Frame();
    ServerIp[0] = 0;
    Click(item_text::Find("Join specific host"));
    EXPECT_EQ(WindowModeRequest, 1);
    ASSERT_EQ(page->Child, ConnectScreenPtr);
    StartWindowed = 1;  // the main loop made the window
    ClosePage(page->Child);
    // Overwritten after the connect page was told to close and before the frames run, so that the
    // value compared below comes from those frames.
    FullScreenModeRequest = -1;
    Frame();
    Frame();
    EXPECT_EQ(page->windowRestore, 0);
    EXPECT_EQ(FullScreenModeRequest, FullScreenModeIndex);
    FullScreenModeRequest = savedRequest;
}

TEST_F(MultiplayerScreenTest, ADedicatedHostWithoutATrackIsRefused)
{
    GraphicsEnabled = 0;
    MultiplayerScreen *page = Open();
    // Called directly instead of through a click, so no frame has to be built with graphics off.
    MultiplayerScreen::OnButton(page, 0, MultiplayerStartHost);
    EXPECT_TRUE(shown_text::InLinesOrBox("no track"));
    EXPECT_EQ(StartHostScreenPtr, nullptr);
}

}  // namespace
