// The in-game menu without a window: its rows and notes over the modes and
// the session's kinds, its hot keys, a choice that waits for a connecting
// guest, the layer mode around it and its close at the end of the race.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/main_window.h"
#include "core/settings.h"
#include "net/game_batch.h"
#include "platform/keys.h"
#include "race/game_state.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "screens/game_menu.h"
#include "screens/lesson_screen.h"
#include "ui/interface_draw.h"
#include "ui/interface_items.h"
#include "ui/message_lines.h"

namespace {

// What the guestJoining hook reports. A test sets it to 1 to act as if a guest were still
// connecting and back to 0 once the guest is in.
int MenuGuestJoiningNow = 0;
int MenuGuestJoining()
{
    return MenuGuestJoiningNow;
}

enum MenuNet { Offline, Host, Guest };

// Sets the race, session and interface globals before each test and puts most of them back
// afterwards. A test opens a menu with Open(), steps it with Run(), then reads the drawn items
// through Rows(). The fixture holds at most one menu, so a test that opens several deletes each
// before the next.
class GameMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        race = CreateRaceObject();
        race->slotCount = 0;
        race->qualifyMinutes = 0;
        GameState = 2;
        RaceKind = 1;
        OnlineFlag = 0;
        OwnConnIndex = 0;
        MultiplayerReplayPlaying = 0;
        ShiftHeld = 0;
        InterfaceLayerMode = 0;
        InfoDisplay = 2;
        // The own player name matters to the rows: a local driver called "Driver" matches it,
        // while one called "Other" does not, and the offline menu then lacks its Pits row.
        std::strcpy(PlayerName.name, "Driver");
        RaceLinks.guestJoining = MenuGuestJoining;
        MenuGuestJoiningNow = 0;
        ClearMessageLines();
    }
    void TearDown() override
    {
        // Run() sets page to null when the menu has freed itself, so this deletes just a menu that
        // is still open and never the same one twice.
        if (page != nullptr) {
            delete page;
        }
        DeleteRaceObject();
        RaceLinks.guestJoining = nullptr;
        OnlineFlag = 0;
        OwnConnIndex = 0;
        GameState = 1;
        RaceKind = 0;
        InterfaceLayerMode = 0;
    }
    void Net(MenuNet net)
    {
        OnlineFlag = net == Offline ? 0 : 1;
        // Host and offline both have connection index 0, so OnlineFlag is what tells those two
        // apart. A guest has index 1.
        OwnConnIndex = net == Guest ? 1 : 0;
    }
    void LocalDriver(const char *name)
    {
        race->slotCount = 1;
        // The whole info is reset first, so no field set by an earlier case leaks into this
        // driver.
        race->slots[0].info = PlayerInfo{};
        race->slots[0].info.kind = KindLocal;
        std::strcpy(race->slots[0].info.name, name);
    }
    void Open(int mode)
    {
        parent = MenuPage{};
        page = GameMenuScreen(&parent, mode);
    }
    // One pass: false once the menu freed itself.
    bool Run()
    {
        // Starts a new item list, so that Rows() sees what this pass drew and nothing from the
        // pass before.
        BeginInterfaceFrame();
        MenuPage *next = page->Run(page);
        // A living menu returns itself. Another return value means it has freed itself, and the
        // pointer must be dropped before TearDown or the next call can use it.
        if (next != page) {
            page = nullptr;
            return false;
        }
        return true;
    }
    // The row labels and their notes, "label|note", then "[bottom]".
    std::vector<std::string> Rows()
    {
        std::vector<std::string> rows;
        for (int i = 0; i < InterfaceItemCount; ++i) {
            const InterfaceItem &item = InterfaceItems[i];
            if (item.Kind == ItemRowLabel) {
                std::string row = static_cast<const char *>(item.Text.p);
                // A note counts as belonging to a row when it is the very next item. "Output lap
                // data" has none and comes out as the bare label, while Replay becomes "Replay|1".
                if (i + 1 < InterfaceItemCount && InterfaceItems[i + 1].Kind == ItemTextLine) {
                    row += "|" + std::string(static_cast<const char *>(InterfaceItems[i + 1].Text.p));
                }
                rows.push_back(row);
            } else if (item.Kind == ItemBarButton) {
                rows.push_back("[" + std::string(static_cast<const char *>(item.Text.p)) + "]");
            }
        }
        return rows;
    }
    RaceObject *race = nullptr;
    MenuPage parent;
    MenuPage *page = nullptr;
};

TEST_F(GameMenuTest, RowsNotesAndTheBottomButtonByModeAndSession)
{
    struct Case {
        const char *what;
        int mode;
        MenuNet net;
        const char *driver;  // null: no local driver
        int qualify;
        int started;
        std::vector<std::string> rows;
    };
    // The cases vary mode, session, driver, qualifying minutes and start together. For example, a
    // guest with 5 qualifying minutes before the start gets three vote rows. After the start with
    // 0 minutes, the start vote gives way to Restart and the qualify vote is gone.
    const std::vector<Case> cases = {
        {"offline driving", 0, Offline, "Driver", 0, 1,
         {"Options|SHIFT + O", "Pits|SHIFT + P", "Spectate|SHIFT + S", "Replay|1", "Restart|SHIFT + R",
          "Resume|ESC", "[end race]"}},
        {"offline driving, renamed, qualifying", 0, Offline, "Other", 10, 1,
         {"Options|SHIFT + O", "Spectate|SHIFT + S", "Replay|1", "Restart|SHIFT + R", "Qualify|SHIFT + Q",
          "Resume|ESC", "[end race]"}},
        {"host spectating before the start", 0, Host, nullptr, 0, 0,
         {"Options|SHIFT + O", "Garage|SHIFT + P", "Join|SHIFT + J", "Start race|SHIFT + R", "Resume|ESC",
          "[end race]"}},
        {"guest driving before the start", 0, Guest, "Driver", 5, 0,
         {"Options|SHIFT + O", "Pits|SHIFT + P", "Spectate|SHIFT + S", "Vote to start race|SHIFT + R",
          "Vote to end race|SHIFT + X", "Vote to qualify|SHIFT + Q", "Resume|ESC", "[leave]"}},
        {"guest driving after the start", 0, Guest, "Driver", 0, 1,
         {"Options|SHIFT + O", "Pits|SHIFT + P", "Spectate|SHIFT + S", "Restart|SHIFT + R",
          "Vote to end race|SHIFT + X", "Resume|ESC", "[leave]"}},
        {"offline in-game replay", 1, Offline, "Driver", 0, 1,
         {"Options|SHIFT + O", "Replay|1", "Output lap data", "Restart|SHIFT + R", "Resume|ESC", "[end race]"}},
        {"loaded single-player replay", 2, Offline, nullptr, 3, 1,
         {"Options|SHIFT + O", "Replay|1", "Output lap data", "Test drive", "Resume|ESC", "[end race]"}},
        {"loaded multiplayer replay", 3, Offline, nullptr, 3, 1,
         {"Options|SHIFT + O", "Replay|1", "Resume|ESC", "[end race]"}},
        {"training lesson", 4, Offline, "Driver", 3, 1, {"Options|SHIFT + O", "Resume|ESC", "[end race]"}},
    };
    for (const Case &c : cases) {
        Net(c.net);
        // Emptied for each case, because a null driver adds nothing and would otherwise inherit
        // the driver of the case before.
        race->slotCount = 0;
        if (c.driver != nullptr) {
            LocalDriver(c.driver);
        }
        race->qualifyMinutes = static_cast<uint8_t>(c.qualify);
        // The started column goes straight into RaceKind: 0 is before the start and 1 after it,
        // which turns "Start race" into "Restart".
        RaceKind = c.started;
        Open(c.mode);
        ASSERT_TRUE(Run()) << c.what;
        EXPECT_EQ(Rows(), c.rows) << c.what;
        delete page;
        page = nullptr;
    }
}

TEST_F(GameMenuTest, HotKeysByMode)
{
    struct Case {
        int mode;
        int key;
        int choice;  // -1: nothing happens
    };
    // Qualifying minutes are set so that Q has something to choose. Modes 0 and 1 then answer it
    // with choice 10, while modes 2 and 4 still ignore it.
    race->qualifyMinutes = 5;
    const std::vector<Case> cases = {
        {0, 'P', 2}, {1, 'P', -1}, {2, 'P', -1}, {3, 'P', -1}, {0, 'J', 8}, {2, 'J', -1}, {0, 'S', 7},
        {1, 'S', -1}, {0, 'Q', 10}, {1, 'Q', 10}, {2, 'Q', -1}, {0, 'R', 4}, {1, 'R', 4}, {3, 'R', -1},
        {2, 'X', 5}, {3, 'O', 1}, {4, 'O', 1}, {4, 'X', 5}, {4, 'R', -1}, {4, 'Q', -1}, {4, 'P', -1},
    };
    for (const Case &c : cases) {
        Open(c.mode);
        // Shift is held just around the key call, since the letter keys are Shift combinations.
        // The plain "1" and Esc further down are sent without it.
        ShiftHeld = 1;
        page->Key(page, c.key);
        ShiftHeld = 0;
        if (c.choice < 0) {
            // An ignored key must leave the menu open and the pending choice at 0, the value that
            // means nothing was chosen.
            EXPECT_TRUE(page->Active) << c.mode << " " << static_cast<char>(c.key);
            EXPECT_EQ(GameMenuPendingChoice(page), 0);
        } else {
            EXPECT_FALSE(page->Active) << c.mode << " " << static_cast<char>(c.key);
            EXPECT_EQ(GameMenuPendingChoice(page), c.choice) << c.mode << " " << static_cast<char>(c.key);
        }
        delete page;
        page = nullptr;
    }
    // "1" replays offline, not in a lesson; Esc resumes.
    Open(0);
    page->Key(page, '1');
    EXPECT_EQ(GameMenuPendingChoice(page), 3);
    delete page;
    Open(GameMenuLesson);
    page->Key(page, '1');
    EXPECT_TRUE(page->Active);
    EXPECT_EQ(GameMenuPendingChoice(page), 0);
    delete page;
    Open(0);
    page->Key(page, VkEscape);
    EXPECT_FALSE(page->Active);
    // Esc closes the menu like a choice does, but leaves 0 pending, so there is nothing to carry
    // out afterwards.
    EXPECT_EQ(GameMenuPendingChoice(page), 0);
}

TEST_F(GameMenuTest, AChoiceWaitsWithItsWordWhileAGuestConnects)
{
    struct Case {
        int choice;
        bool waits;
        const char *word;
    };
    const std::vector<Case> cases = {
        {1, false, nullptr}, {3, false, nullptr}, {9, false, nullptr}, {5, true, "end race"},
        {7, true, "spectate"}, {4, true, "restart"},
    };
    for (const Case &c : cases) {
        MenuGuestJoiningNow = 1;
        Open(0);
        ChooseGameMenuItem(page, 0, c.choice);
        // With a guest connecting, choices 1, 3 and 9 close the menu at once, while 4, 5 and 7
        // keep it open until the guest is in.
        EXPECT_EQ(page->Active != 0, c.waits) << c.choice;
        if (c.waits) {
            ASSERT_TRUE(Run());
            const std::vector<std::string> rows = Rows();
            // While it waits, the menu draws no rows at all, just one bar button with the word of
            // the pending choice.
            ASSERT_EQ(rows.size(), 1u) << c.choice;
            EXPECT_EQ(rows[0], "[" + std::string(c.word) + "]");
            EXPECT_TRUE(page->Active);
            // The guest is in: the menu closes and carries the choice out.
            MenuGuestJoiningNow = 0;
            // The pass that closes the menu still returns the menu itself, so Run() is true here
            // although Active is already off.
            ASSERT_TRUE(Run());
            EXPECT_FALSE(page->Active);
        }
        delete page;
        page = nullptr;
    }
}

TEST_F(GameMenuTest, TheLayerModeAndTheInfoPanelAroundTheMenu)
{
    Open(0);
    EXPECT_EQ(InterfaceLayerMode, 1u);
    // Opening the menu switches the info panel off: SetUp had left InfoDisplay at 2.
    EXPECT_EQ(InfoDisplay, 0);
    ASSERT_TRUE(Run());
    page->Key(page, VkEscape);
    // The key merely marks the menu as closed. The layer mode goes back to 0 in the following
    // pass, the one that frees the menu.
    EXPECT_EQ(InterfaceLayerMode, 1u);
    EXPECT_FALSE(Run());
    EXPECT_EQ(InterfaceLayerMode, 0u);
}

TEST_F(GameMenuTest, TheMenuClosesWhenTheRaceEnds)
{
    Open(0);
    ASSERT_TRUE(Run());
    // Leaving state 2 is noticed by the next pass, which closes the menu with no choice pending.
    // The pass after that frees it.
    GameState = 1;
    ASSERT_TRUE(Run());
    EXPECT_FALSE(page->Active);
    EXPECT_EQ(GameMenuPendingChoice(page), 0);
    EXPECT_FALSE(Run());
}

TEST_F(GameMenuTest, TestDriveWithoutADriverInTheReplayIsRefused)
{
    TestDriveFlag = 0;
    Open(GameMenuLoadedSpr);
    // In a loaded replay the restart choice is the "Test drive" row. SetUp left the race without
    // slots, so there is no driver to take over, and the flag must stay 0.
    ChooseGameMenuItem(page, 0, GameMenuRestart);
    EXPECT_FALSE(Run());
    EXPECT_EQ(TestDriveFlag, 0);
    bool shown = false;
    for (int i = 0; i < MessageLineCount; ++i) {
        // The lines are joined with "or" because the message may stand at any position among the
        // shown lines.
        shown = shown || std::strstr(MessageLines[i].Text, "Can't test drive - no real driver in replay") != nullptr;
    }
    EXPECT_TRUE(shown);
    // A guest without a local driver cannot vote.
    Net(Guest);
    ClearMessageLines();
    Open(0);
    ChooseGameMenuItem(page, 0, GameMenuEndRace);
    EXPECT_FALSE(Run());
    shown = false;
    for (int i = 0; i < MessageLineCount; ++i) {
        shown = shown || std::strstr(MessageLines[i].Text, "No vote - no local drivers in race") != nullptr;
    }
    EXPECT_TRUE(shown);
}

}  // namespace

namespace {

// The title bar's text of this frame, or "".
std::string MenuTitleShown()
{
    for (int i = 0; i < InterfaceItemCount; ++i) {
        // An item without text is skipped, since building a std::string from a null pointer is
        // undefined.
        if (InterfaceItems[i].Kind == ItemTitleBar && InterfaceItems[i].Text.p != nullptr) {
            return static_cast<const char *>(InterfaceItems[i].Text.p);
        }
    }
    return "";
}

// Esc in a lesson (the session asks for its menu as over a loaded replay):
// the lesson's own menu under the lesson's title, over its drive and over
// the replay of it.
TEST_F(GameMenuTest, OverALessonTheMenuIsTheLessonsOwn)
{
    LessonPage *lesson = new LessonPage();
    std::strcpy(lesson->title, "Braking into a bend");
    // OpenGameMenu gets the lesson as its parent and finds it here too. Each of the three
    // requested modes must then end in the same lesson menu.
    CurrentLesson = lesson;
    LocalDriver("Driver");
    for (int asked : {GameMenuLoadedSpr, GameMenuInGameReplay, GameMenuLive}) {
        OpenGameMenu(lesson, asked);
        ASSERT_NE(lesson->Child, nullptr) << asked;
        page = lesson->Child;
        ASSERT_TRUE(Run());
        EXPECT_EQ(MenuTitleShown(), "Braking into a bend") << asked;
        EXPECT_EQ(Rows(), (std::vector<std::string>{"Options|SHIFT + O", "Resume|ESC", "[end race]"})) << asked;
        delete page;
        page = nullptr;
        // The menu was deleted directly instead of being closed through its parent, so the
        // parent's pointer is emptied by hand before the next menu opens.
        lesson->Child = nullptr;
    }
    // Another page's replay menu stays the replay's.
    MenuPage other{};
    // CurrentLesson is still set here, so this shows that the page asking for the menu decides,
    // not just the existence of a lesson.
    OpenGameMenu(&other, GameMenuLoadedSpr);
    page = other.Child;
    ASSERT_TRUE(Run());
    EXPECT_EQ(MenuTitleShown(), "Replay Menu (loaded)");
    delete page;
    page = nullptr;
    // Cleared before the delete, so the global never points to a freed lesson.
    CurrentLesson = nullptr;
    delete lesson;
}

}  // namespace
