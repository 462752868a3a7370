// The Options screen without a window: the first tab, stepping over hidden
// tabs, a click on the open tab, Esc closing the whole screen after the page
// saved the settings, and the flags the rest of the program reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/main_window.h"
#include "core/settings.h"
#include "race/game_state.h"
#include "screens/options_page.h"
#include "screens/options_screen.h"
#include "screens/player_name_panel.h"
#include "ui/interface_colours.h"
#include "ui/row_builders.h"
#include "ui/dialogs.h"
#include "ui/interface_draw.h"
#include "ui/interface_items.h"

namespace {

// The fixture keeps a plain parent page with the Options screen as its child, and the open tab's
// page is in turn the child of that screen. Closing therefore travels through several passes, and
// the tests call Run to drive them instead of a main loop. Settings land in cfg.txt in the working
// directory, so SetUp moves into a temporary folder before a test body runs.
class OptionsScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = std::filesystem::current_path();
        // The test's name in the path keeps the tests of one run out of each other's folders.
        folder = std::filesystem::temp_directory_path() /
                 ("kzv_options_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        std::filesystem::current_path(folder);
        // These globals outlive a test, so the defaults are set here again. With GameState 1 and
        // no multiplayer replay no tab is hidden; OptionsTab is the remembered tab that the screen
        // opens on.
        GameState = 1;
        MultiplayerReplayPlaying = 0;
        InterfaceLayerMode = 0;
        OptionsTab = 1;
    }
    void TearDown() override
    {
        // Close what is still open so that nothing leaks into the next test.
        if (screen != nullptr && OptionsCurrentTab != 0) {
            // Selecting tab 0 asks the screen to close. The page and the screen need passes to go
            // away, and the limit of four ends the loop even if a child remains.
            OptionsSelectTab(screen, 0, 0);
            for (int i = 0; i < 4 && parent.Child != nullptr; ++i) {
                Run();
            }
        }
        // The working directory has to leave the folder before it is deleted, since Windows
        // refuses to remove a directory that is in use.
        std::filesystem::current_path(home);
        std::filesystem::remove_all(folder);
        GameState = 1;
        MultiplayerReplayPlaying = 0;
    }
    // Starts from an empty parent, so an earlier screen must have finished closing before this is
    // called again. The pass at the end lets tests look at the screen's child and its items
    // straight away.
    void Open()
    {
        parent = MenuPage{};
        parent.Active = 1;
        screen = OpenChildPage(&parent, OptionsScreen(&parent, 0));
        Run();
    }
    // One main-loop pass over the parent's child.
    void Run()
    {
        // Starts an empty item list, so what a test reads from InterfaceItems after Run was added
        // in this pass.
        BeginInterfaceFrame();
        RunChildPage(&parent);
        // Once the parent has lost its child, the pointer would refer to a closed page. Clearing
        // it also tells TearDown that there is nothing left to close.
        if (parent.Child == nullptr) {
            screen = nullptr;
        }
    }
    // A missing file reads as an empty string, so a search in the result fails as an ordinary
    // expectation.
    std::string ReadFile(const char *name) const
    {
        std::ifstream in(folder / name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::filesystem::path home, folder;
    MenuPage parent;
    MenuPage *screen = nullptr;
};

TEST_F(OptionsScreenTest, RememberedHiddenTabOpensAudioDuringReplay)
{
    // GameState 3 is the replay case here, in which tab 7 is hidden. The screen falls back to tab
    // 1 and writes that to OptionsTab as well, so the remembered value changes too.
    GameState = 3;
    OptionsTab = 7;
    Open();
    EXPECT_EQ(OptionsCurrentTab, 1);
    EXPECT_EQ(OptionsTab, 1);
    ASSERT_NE(screen, nullptr);
    EXPECT_NE(screen->Child, nullptr);

    // Outside a replay the remembered tab opens as it is.
    OptionsSelectTab(screen, 0, 0);
    // The closing has to be worked off first, because Open overwrites the parent and with it the
    // link to the child.
    Run();
    Run();
    GameState = 1;
    OptionsTab = 7;
    Open();
    EXPECT_EQ(OptionsCurrentTab, 7);
}

TEST_F(OptionsScreenTest, StepsPassOverHiddenTabsAndWrap)
{
    // Direction 1 steps forward and 0 steps back. With the replay flag set, tabs 6 and 7 are
    // passed over: 5 forward gives 8, and 8 back gives 5. At the ends the step wraps, 9 to 1 and 1
    // to 9, whether tabs are hidden or not.
    struct Case {
        int hidden, tab, direction, expected;
    } const cases[] = {
        {1, 5, 1, 8}, {1, 8, 0, 5}, {1, 9, 1, 1}, {1, 1, 0, 9},
        {0, 5, 1, 6}, {0, 8, 0, 7}, {0, 9, 1, 1}, {0, 1, 0, 9}, {0, 3, 1, 4},
    };
    for (const Case &c : cases) {
        MultiplayerReplayPlaying = c.hidden;
        EXPECT_EQ(OptionsTabStep(c.tab, c.direction), c.expected)
            << "hidden " << c.hidden << " tab " << c.tab << " direction " << c.direction;
    }

    // Through the arrows, the screen follows and the tab column closes up.
    MultiplayerReplayPlaying = 1;
    // Tab 5 is the last one before the hidden pair, so one step forward has to jump the gap.
    OptionsTab = 5;
    Open();
    OptionsStepTab(screen, 0, 1);
    Run();
    EXPECT_EQ(OptionsCurrentTab, 8);
    EXPECT_EQ(OptionsTab, 8);
    int tabs = 0;
    float lastY = 0.0f;
    for (int i = 0; i < InterfaceItemCount; ++i) {
        const InterfaceItem &item = InterfaceItems[i];
        // The items with value 0 are left out, because that value closes the screen and is not a
        // tab.
        if (item.Owner == screen && item.Callback == OptionsSelectTab && item.Param.i != 0) {
            ++tabs;
            lastY = item.y0;
        }
    }
    EXPECT_EQ(tabs, 7);
    // Nine tabs less two hidden ones leave seven rows, numbered 0 to 6, so the last sits at -0.75
    // + 0.75 = 0. Had the hidden tabs left gaps, tab 9 would be in row 8, at 0.25.
    EXPECT_FLOAT_EQ(lastY, -0.75f + 6 * 0.125f);
}

TEST_F(OptionsScreenTest, ClickOnOpenTabKeepsThePage)
{
    OptionsTab = 2;
    Open();
    MenuPage *page = screen->Child;
    OptionsSelectTab(screen, 0, 2);
    Run();
    EXPECT_EQ(screen->Child, page);
    EXPECT_TRUE(page->Active);
    // A page saves when it closes, so the absence of the file shows that the click did not close
    // and reopen it.
    EXPECT_FALSE(std::filesystem::exists(folder / "cfg.txt"));

    // Another tab closes the page, which saves, and opens the next one.
    OptionsSelectTab(screen, 0, 3);
    Run();
    EXPECT_NE(screen->Child, nullptr);
    EXPECT_EQ(OptionsCurrentTab, 3);
    EXPECT_TRUE(std::filesystem::exists(folder / "cfg.txt"));
}

TEST_F(OptionsScreenTest, EscOnAnyPageClosesTheWholeScreenAfterSaving)
{
    for (int tab = 1; tab <= OptionsTabCount; ++tab) {
        // Removing the previous round's file makes sure that the text read below was written by
        // this tab's page.
        std::filesystem::remove(folder / "cfg.txt");
        OptionsTab = tab;
        Open();
        EXPECT_EQ(InterfaceLayerMode, 1u);
        EXPECT_EQ(OptionsOpenTab(), tab);
        EXPECT_EQ(OptionsScreenOpen(), 1);
        ASSERT_NE(CurrentScreen, nullptr);
        // The key goes to the tab's page and not to the Options screen around it, so the page has
        // to pass the closing on to its owner.
        ASSERT_EQ(CurrentScreen, screen->Child) << "tab " << tab;
        CurrentScreen->Key(CurrentScreen, 27);
        // The page closes before the screen that owns it, so several passes are allowed for the
        // parent to lose its child.
        for (int i = 0; i < 3; ++i) {
            Run();
        }
        EXPECT_EQ(parent.Child, nullptr) << "tab " << tab;
        EXPECT_EQ(OptionsOpenTab(), 0);
        EXPECT_EQ(OptionsScreenOpen(), 0);
        EXPECT_EQ(InterfaceLayerMode, 0u);
        EXPECT_NE(ReadFile("cfg.txt").find("Options " + std::to_string(tab)), std::string::npos) << "tab " << tab;
    }
}

TEST_F(OptionsScreenTest, TypedValuesAreRangeCheckedAndRounded)
{
    float centre = 0.0f;
    int changes = 0;
    // The lambda captures nothing and so cannot reach the local counter. It goes through this
    // static pointer, which is set anew whenever the test runs.
    static int *changeCount = nullptr;
    changeCount = &changes;
    const OptionTypedValue value = {"X centre", &centre, -0.5f, 0.5f, [] { ++*changeCount; }};
    MenuPage page{};
    page.Active = 1;
    // The rows run in order and share centre, so a refused row expects the value left by the row
    // before. A comma works as the decimal sign, both limits are allowed, and 0.126 is stored as
    // 0.13. Then 0.51 and -7 are refused and leave 0.13 in place.
    struct Case {
        const char *text;
        int stored;
        float expected;
    } const cases[] = {
        {"0,25", 1, 0.25f}, {"0.5", 1, 0.5f}, {"-0.5", 1, -0.5f}, {"0.126", 1, 0.13f}, {"0.51", 0, 0.13f},
        {"-7", 0, 0.13f},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(StoreTypedValue(&page, value, c.text), c.stored) << c.text;
        EXPECT_FLOAT_EQ(centre, c.expected) << c.text;
        if (!c.stored) {
            ASSERT_NE(page.Child, nullptr);
            EXPECT_NE(std::string(MessageBoxText()).find("Value must be between -0.5 and 0.5"), std::string::npos);
            // The refusal's message box is a child of the page. It is closed and given its pass
            // here so that the next row starts without one.
            ClosePage(page.Child);
            RunChildPage(&page);
        }
        EXPECT_EQ(page.Child, nullptr);
    }
    // The callback runs once for each of the four stored values and not for the two refused ones.
    EXPECT_EQ(changes, 4);
}

}  // namespace

namespace {

// The connect screen's name panel: a button one row and 0.04 high with
// "Driver : <name>" inside, opening the Options screen on the Driver tab.
TEST_F(OptionsScreenTest, PlayerNamePanelOpensTheDriverTab)
{
    parent = MenuPage{};
    parent.Active = 1;
    std::snprintf(PlayerName.name, sizeof(PlayerName.name), "%s", "Tester");
    const RowLayout *savedLayout = CurrentRowLayout;
    CurrentRowLayout = &RowLayouts[6];
    BeginInterfaceFrame();
    AddPlayerNamePanel(&parent, -0.4f, 0.4f, 0.2f, 1);
    // The layout pointer is global, so it is put back before the first ASSERT, which could leave
    // the test early.
    CurrentRowLayout = savedLayout;
    ASSERT_EQ(InterfaceItemCount, 2);
    // Taken as a copy because the item list is rewritten with the next frame.
    const InterfaceItem button = InterfaceItems[0];
    EXPECT_FLOAT_EQ(button.y1 - button.y0, RowLayouts[6].rowHeight + 0.04f);
    EXPECT_EQ(button.Owner, &parent);
    EXPECT_STREQ(static_cast<const char *>(InterfaceItems[1].Text.p), "Driver : Tester");
    EXPECT_EQ(InterfaceItems[1].Colour, &InterfaceColours.textSelected);
    EXPECT_EQ(InterfaceItems[1].Owner, nullptr);

    OptionsTab = 2;
    button.Callback(button.Owner, 0, button.Param.i);
    ASSERT_NE(parent.Child, nullptr);
    // The screen was opened by the button and not by Open, so the fixture's pointer is set by
    // hand. Without it TearDown would skip the closing.
    screen = parent.Child;
    Run();
    EXPECT_EQ(OptionsCurrentTab, OptionsTabDriver);
}

}  // namespace
