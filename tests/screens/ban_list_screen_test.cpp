/*
 * Drives the ban editor the way a user would and compares the rows shown, the list in memory and
 * the file on disk. SaveBans writes a file, Open creates the page and runs one frame, Click sends
 * mouse events to the items of the latest frame, and FileHours reads the file back without the
 * game's loader. Items are rebuilt by Frame, so a row has to be fetched again after it. The clock
 * is a variable, which keeps the times shown exact.
 */
#include "screens/ban_list_screen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/main_window.h"
#include "core/shell_globals.h"
#include "net/ban_list.h"
#include "tests/item_text.h"
#include "ui/interface_items.h"
#include "ui/menu_page.h"

namespace {

// Stands still unless a test moves it, so the time left does not change between saving and
// drawing.
std::time_t BanScreenNow = 1700000000;

std::time_t BanScreenClock()
{
    return BanScreenNow;
}

// The editor over a stand-in parent page, the bans file in the scratch
// folder and a fake wall clock; each test starts without a file.
class BanListScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedExit = ExitState;
        savedNoDraw = NoDrawFlag;
        savedScreen = CurrentScreen;
        ExitState = 0;
        NoDrawFlag = 0;
        BanScreenNow = 1700000000;
        SetBanWallClock(BanScreenClock);
        std::filesystem::create_directories("data/misc");
        std::filesystem::remove("data/misc/bans.ban");
        BanList.count = 0;
        InitMenuPage(&parent, nullptr, nullptr, nullptr, nullptr, nullptr, 1);
    }
    void TearDown() override
    {
        // A test that stopped early leaves the page open, and it has to go before the parent does.
        if (screen != nullptr) {
            Close();
        }
        // Starts a new frame so that items owned by the page just freed are no longer listed.
        BeginInterfaceFrame();
        SetBanWallClock(nullptr);
        BanList.count = 0;
        std::filesystem::remove("data/misc/bans.ban");
        CurrentScreen = savedScreen;
        ExitState = savedExit;
        NoDrawFlag = savedNoDraw;
    }

    // Bans saved in the file, each set now for its hours.
    static void SaveBans(const std::vector<uint32_t> &hours)
    {
        // Emptied first so that ban i lands in records[i], where its default length is replaced
        // before the save.
        BanList.count = 0;
        for (size_t i = 0; i < hours.size(); ++i) {
            AddBan(("user" + std::to_string(i)).c_str(), 1);
            BanList.records[i].hours = hours[i];
        }
        SaveBanList();
    }
    void Open()
    {
        screen = static_cast<BanListScreen *>(OpenBanListScreen(&parent));
        ASSERT_NE(screen, nullptr);
        ASSERT_EQ(parent.Child, screen);
        // Items exist only after a run, so one frame is made before a test looks for rows.
        Frame();
    }
    // The page closes and frees itself at its next run.
    void Close()
    {
        // The page is run directly and not through its parent, so the parent's Child pointer is
        // cleared here by hand.
        ClosePage(screen);
        EXPECT_EQ(screen->Run(screen), nullptr);
        parent.Child = nullptr;
        screen = nullptr;
    }
    void Frame()
    {
        BeginInterfaceFrame();
        screen->Run(screen);
    }
    // The items of the row in page slot `slot`: name, "‹", time, "›", "del".
    static std::vector<const InterfaceItem *> Row(int slot)
    {
        // Slots fill the left column from the top, then the right; slot BanColumnRows is the first
        // of the right column. Items are matched by position with a small tolerance, and an empty
        // slot gives an empty vector.
        const float x = slot < BanColumnRows ? BanLeftColumnX : BanRightColumnX;
        const float y = BanFirstRowY + 0.05f * static_cast<float>(slot % BanColumnRows);
        std::vector<const InterfaceItem *> row;
        for (int i = 0; i < InterfaceItemCount; ++i) {
            const InterfaceItem &item = InterfaceItems[i];
            if (std::fabs(item.y0 - y) < 1e-4f && item.x0 >= x - 1e-4f && item.x1 <= x + 0.75f + 1e-4f) {
                row.push_back(&item);
            }
        }
        return row;
    }
    // The bottom bar's previous (0) or next (1) arrow of this frame.
    static const InterfaceItem *PageArrow(int which)
    {
        // Returns null if the bar has no such arrow, which is how the tests recognise a single
        // page.
        for (int i = 0; i < InterfaceItemCount; ++i) {
            const InterfaceItem &item = InterfaceItems[i];
            if (item.y0 >= 0.85f && item.Kind == ItemPlainButton && item.Param.i == which) {
                return &item;
            }
        }
        return nullptr;
    }
    static std::string Text(const InterfaceItem *item) { return static_cast<const char *>(item->Text.p); }
    // A click with the left (1) or the right (2) button.
    static void Click(const InterfaceItem &item, uint32_t button)
    {
        // Aims at the middle of the item, then sends press and release as two events with the same
        // button.
        MouseFracX = 0.5f * (item.x0 + item.x1);
        MouseFracY = 0.5f * (item.y0 + item.y1);
        MouseEvent event{};
        event.press = button;
        HandleItemInput(CurrentScreen, &event);
        event = MouseEvent{};
        event.release = button;
        HandleItemInput(CurrentScreen, &event);
    }
    // The hours of each ban as the file holds them.
    static std::vector<uint32_t> FileHours()
    {
        std::ifstream in("data/misc/bans.ban", std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::vector<uint32_t> hours;
        // Records start after 16 bytes and hold the hours 32 bytes in, so the first value is at
        // byte 48. An incomplete record at the end is left out, and a file that is not there gives
        // an empty vector.
        for (size_t at = 16; at + BanRecordSize <= bytes.size(); at += BanRecordSize) {
            uint32_t h = 0;
            std::memcpy(&h, &bytes[at + 32], 4);
            hours.push_back(h);
        }
        return hours;
    }

    MenuPage parent;
    BanListScreen *screen = nullptr;
    int savedExit = 0;
    int savedNoDraw = 0;
    MenuPage *savedScreen = nullptr;
};

TEST(BanTimeLeft, ShowsDaysHoursAndMinutesLeftAndNothingOncePast)
{
    // One minute is 600,000,000 units, so the clock counts in steps of 100 nanoseconds.
    const uint64_t set = 130000000000000000ull;
    struct Case {
        uint32_t hours;
        int64_t minutesLater;
        const char *shown;
    };
    // Two days less a minute is 1 day 23:59, and an hour's ban seen 61 minutes later is 0:00, not
    // negative. Only the day count is capped: 1200 days reads as 999 days, with hours and minutes
    // kept.
    const Case cases[] = {
        {30, 0, "1 day 6:00"},     {6, 0, "6:00"},         {29, 0, "1 day 5:00"},   {48, 0, "2 days 0:00"},
        {48, 1, "1 day 23:59"},    {1, 59, "0:01"},        {1, 61, "0:00"},         {0, 0, "0:00"},
        {24 * 1200, 0, "999 days 0:00"}, {BanHoursMax, 0, "999 days 16:00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.hours << " hours, " << c.minutesLater << " minutes later");
        char text[32];
        const uint64_t now = set + static_cast<uint64_t>(c.minutesLater) * 600000000ull;
        FormatBanTimeLeft(text, sizeof(text), set, c.hours, now);
        EXPECT_STREQ(text, c.shown);
    }
    char text[32];
    // This many hours is about 1.5e20 clock units, more than 64 bits can hold (about 1.8e19).
    FormatBanTimeLeft(text, sizeof(text), set, UINT32_MAX, set);
    EXPECT_EQ(std::string(text).rfind("999 days ", 0), 0u)
        << text << ": an end beyond the clock's range is held at its top";
}

TEST_F(BanListScreenTest, TheArrowsChangeTheTimeLeftByADayOrWithTheRightButtonByAnHour)
{
    struct Case {
        int arrow;  // 1 "‹", 3 "›"
        uint32_t button;
        const char *shown;
        uint32_t hours;
    };
    // From 30 hours the left button gives 30 - 24 = 6 or 30 + 24 = 54, the right one 29 or 31.
    const Case cases[] = {
        {1, 1, "6:00", 6},
        {1, 2, "1 day 5:00", 29},
        {3, 1, "2 days 6:00", 54},
        {3, 2, "1 day 7:00", 31},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "arrow " << c.arrow << " button " << c.button);
        // Saved anew for each case, because closing the page writes the changed hours.
        SaveBans({30});
        Open();
        std::vector<const InterfaceItem *> row = Row(0);
        ASSERT_EQ(row.size(), 5u);
        EXPECT_EQ(Text(row[0]), "user0");
        EXPECT_EQ(Text(row[2]), "1 day 6:00");
        Click(*row[static_cast<size_t>(c.arrow)], c.button);
        Frame();
        EXPECT_EQ(Text(Row(0)[2]), c.shown);
        EXPECT_EQ(BanList.records[0].hours, c.hours);
        Close();
    }
}

TEST_F(BanListScreenTest, AShortenedBanStopsAtNoTimeLeftAndIsGoneAtTheNextLoad)
{
    SaveBans({6, 48});
    Open();
    // Taking a day from 6 hours would go below zero, which an unsigned count would turn into a
    // huge ban; it stops at 0, and a second click leaves it there.
    Click(*Row(0)[1], 1);
    Frame();
    EXPECT_EQ(BanList.records[0].hours, 0u);
    EXPECT_EQ(Text(Row(0)[2]), "0:00");
    Click(*Row(0)[1], 1);
    EXPECT_EQ(BanList.records[0].hours, 0u);
    Close();
    // One second on, the ban of no hours has run out, so the load drops it and user1 moves up to
    // the first record.
    BanScreenNow += 1;
    LoadBanList();
    ASSERT_EQ(BanList.count, 1);
    EXPECT_STREQ(BanList.records[0].name, "user1");
}

TEST_F(BanListScreenTest, SixtyOneBansPutTheLastInTheLeftColumnOfTheSecondPage)
{
    SaveBans(std::vector<uint32_t>(60, 24));
    Open();
    EXPECT_EQ(Text(Row(59)[0]), "user59");
    EXPECT_EQ(PageArrow(1), nullptr) << "60 bans fill one page";
    Close();
    SaveBans(std::vector<uint32_t>(61, 24));
    Open();
    const InterfaceItem *next = PageArrow(1);
    ASSERT_NE(next, nullptr);
    ASSERT_NE(PageArrow(0), nullptr);
    Click(*next, 1);
    Frame();
    const std::vector<const InterfaceItem *> first = Row(0);
    ASSERT_EQ(first.size(), 5u);
    EXPECT_EQ(Text(first[0]), "user60");
    EXPECT_FLOAT_EQ(first[0]->x0, BanLeftColumnX);
    EXPECT_TRUE(Row(1).empty());
    EXPECT_TRUE(Row(30).empty());
    // No third page.
    Click(*PageArrow(1), 1);
    // firstShown is the index of the ban in slot 0; another step would be 120, past the 61 bans,
    // so it stays.
    EXPECT_EQ(screen->firstShown, 60u);
    BanListScreenPage::OnPrevNext(screen, 1, 0);
    EXPECT_EQ(screen->firstShown, 0u);
    BanListScreenPage::OnPrevNext(screen, 1, 0);
    EXPECT_EQ(screen->firstShown, 0u);
}

TEST_F(BanListScreenTest, ADeletionOrAnAddedBanSavesAtOnceTheArrowsOnlyOnClose)
{
    SaveBans({30, 30, 30});
    Open();
    Click(*Row(0)[3], 1);
    EXPECT_EQ(FileHours(), (std::vector<uint32_t>{30, 30, 30})) << "an arrow waits for the close";
    Frame();
    // Deletes the third ban. The first ban's 30 + 24 = 54 was still pending and reaches the file
    // in the same save.
    Click(*Row(2)[4], 1);
    EXPECT_EQ(FileHours(), (std::vector<uint32_t>{54, 30})) << "the deletion saves the pending change with it";
    EXPECT_EQ(screen->modified, 0u);
    Frame();
    Click(*Row(1)[1], 2);
    EXPECT_EQ(FileHours(), (std::vector<uint32_t>{54, 30}));
    BanListScreenPage::OnNameEntered(screen, "", 0);
    EXPECT_EQ(FileHours(), (std::vector<uint32_t>{54, 30})) << "an empty name adds nothing";
    // The name is new, so a third record appears, and the right click's 30 - 1 = 29 is written
    // along with it.
    BanListScreenPage::OnNameEntered(screen, "Newcomer", 0);
    EXPECT_EQ(FileHours(), (std::vector<uint32_t>{54, 29, 12})) << "a 12-hour ban, saved with the pending change";
    Frame();
    Click(*Row(0)[1], 1);
    EXPECT_EQ(FileHours(), (std::vector<uint32_t>{54, 29, 12}));
    Close();
    EXPECT_EQ(FileHours(), (std::vector<uint32_t>{30, 29, 12}));
}

// While the editor is open the list in memory is read from the file again
// (a joining guest's check) and another host on the machine bans someone:
// the arrows' length still shows and is saved on close, and the other
// host's ban stays in the file.
TEST_F(BanListScreenTest, AnArrowsLengthOutlastsAReloadAndTheCloseKeepsAnotherHostsBan)
{
    SaveBans({30});
    Open();
    Click(*Row(0)[3], 1);
    // The check reloads the list, so memory is back at 30 while the page still holds the 54 chosen
    // with the arrow.
    EXPECT_FALSE(IsUserBanned("nobody"));
    ASSERT_EQ(BanList.records[0].hours, 30u) << "the check read the file again";
    LoadBanList();
    AddBan("other", 0);
    Frame();
    EXPECT_EQ(Text(Row(0)[2]), "2 days 6:00");
    Close();
    EXPECT_EQ(FileHours(), (std::vector<uint32_t>{54, 12}));
}

TEST_F(BanListScreenTest, TheAddBanButtonAsksForTheUserName)
{
    Open();
    const InterfaceItem *add = item_text::Find("add ban");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->Owner, screen);
    EXPECT_FLOAT_EQ(add->x0, 0.6f);
    EXPECT_FLOAT_EQ(add->y1, 0.95f);
    EXPECT_NE(item_text::Find("Ban Editor"), nullptr);
    // In the Windows-1252 code page 0x8B is the "‹" of a row's first arrow.
    EXPECT_EQ(item_text::Find("\x8b"), nullptr) << "no rows without bans";
}

}  // namespace
