// The journey tests' frame dump: what a test driving the real window reads to
// find a button and to wait for a page.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/journey_dump.h"
#include "core/shell_globals.h"
#include "render/screen_modes.h"
#include "scene/hud.h"
#include "ui/interface_items.h"
#include "ui/menu_page.h"
#include "ui/message_lines.h"
#include "ui/text_draw.h"

namespace {

// Checks the text dump of one interface frame by building items, pages, messages and drawn texts
// by hand and comparing the lines that come out. The fixture fixes the window size and empties the
// shared item and message lists, since the dump reads them as globals. Each test then fills what
// it needs, asks for the dump of a root page, and picks out one sort of line by its first word.
// The later tests also go through the hook that collects drawn texts and the writer that puts the
// dump in a file.
class JourneyDumpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedWidth = ScreenWidth;
        savedHeight = ScreenHeight;
        // With this size and offsets of 1, a coordinate c lands at (c + 1) * 400 across and (c +
        // 1) * 300 down, so -0.5, 0.5 becomes pixel 200, 450.
        ScreenWidth = 800;
        ScreenHeight = 600;
        ScreenCentreOffsetX = 1.0f;
        ScreenCentreOffsetY = 1.0f;
        BeginInterfaceFrame();
        MessageLineCount = 0;
    }
    void TearDown() override
    {
        BeginInterfaceFrame();
        ScreenWidth = savedWidth;
        ScreenHeight = savedHeight;
    }

    // The dump's lines starting with `word`, without it.
    static std::vector<std::string> Lines(const std::string &dump, const std::string &word)
    {
        std::vector<std::string> found;
        std::istringstream stream(dump);
        for (std::string line; std::getline(stream, line);) {
            // The space is part of the match, so a longer word with the same beginning is not
            // taken, and a match at 0 means the line starts with it.
            if (line.rfind(word + " ", 0) == 0) {
                found.push_back(line.substr(word.size() + 1));
            }
        }
        return found;
    }

    int savedWidth = 0;
    int savedHeight = 0;
};

MenuPage *StayOnPage(MenuPage *page)
{
    return page;
}

TEST_F(JourneyDumpTest, ItemsGiveKindEnabledWindowPixelsAndTheShownText)
{
    MenuPage owner;
    InitMenuPage(&owner, nullptr, StayOnPage, nullptr, nullptr, "entry", 0);
    // The cycle item gets this variable's address, and the value 1 selects the second text,
    // "[keyboard]".
    static int cycleValue = 1;
    static const char *const cycleTexts[2] = {"[mouse steer]", "[keyboard]"};
    static uint16_t sliderValue = 7;
    static char typed[16] = "secret";
    // A button with colour codes and a code-page switch, a passive label, a
    // cycle, a tick, a slider (which keeps a pointer where others keep text),
    // a password field and a number formatted by the item.
    AddItem(&owner, -1.0f, -1.0f, 0.0f, 0.0f, 0, "^3Single ^Lplayer^8", 0, 0, ItemButton, nullptr, nullptr);
    // An item added without an owner page is dumped with 0 as its second number, one with an owner
    // with 1.
    AddItem(nullptr, 0.0f, 0.0f, 1.0f, 1.0f, 0, "Driver name :", 0, 0, ItemRowLabel, nullptr, nullptr);
    AddItem(&owner, -0.5f, 0.5f, 0.5f, 0.75f, ItemValue(static_cast<const void *>(&cycleValue)), cycleTexts, 0, 0,
            ItemCycle, nullptr, nullptr);
    AddItem(&owner, 0.0f, 0.0f, 0.1f, 0.1f, 0, 1, 0, 0, ItemTick, nullptr, nullptr);
    AddWordSliderItem(&owner, 0.0f, 0.0f, 0.5f, 0.1f, &sliderValue, 0.0f, 10.0f, "%.1f", 0, nullptr, nullptr);
    AddItem(&owner, 0.0f, 0.0f, 0.5f, 0.1f, typed, typed, 16, 0, ItemPasswordField, nullptr, nullptr);
    AddItem(nullptr, 0.0f, 0.0f, 0.5f, 0.1f, 42, "%d laps", 0, 0, ItemIntegerValue, nullptr, nullptr);

    const std::vector<std::string> items = Lines(JourneyDumpText(5, &owner), "item");
    // Each line holds kind, enabled, left, top, right, bottom and text. The slider's line ends in
    // a space because its text is empty, and "secret" shows as six asterisks.
    const std::vector<std::string> expected = {
        "0 1 0 0 400 300 Single player",
        "5 0 400 300 800 600 Driver name :",
        "23 1 200 450 600 525 [keyboard]",
        "2 1 400 300 440 330 1",
        "32 1 400 300 600 330 ",
        "9 1 400 300 600 330 ******",
        "43 0 400 300 600 330 42 laps",
    };
    EXPECT_EQ(items, expected);
}

TEST_F(JourneyDumpTest, PassPageChainStateAndMessagesHeadTheDump)
{
    MenuPage top;
    MenuPage child;
    InitMenuPage(&top, nullptr, StayOnPage, nullptr, nullptr, nullptr, 0);
    InitMenuPage(&child, &top, StayOnPage, nullptr, nullptr, "garage", 0);
    // The dump is given only the top page and reaches the child through this link. The top page
    // has no name, so the chain reads "-/garage".
    OpenChildPage(&top, &child);
    MessageLines[0] = MessageLine{};
    std::snprintf(MessageLines[0].Text, sizeof(MessageLines[0].Text), "^7OGG: ^3TITLE=Song");
    MessageLines[1] = MessageLine{};
    MessageLines[1].Flags = MessageFlagHidden;
    std::snprintf(MessageLines[1].Text, sizeof(MessageLines[1].Text), "hidden");
    // The hidden line is counted too, so its absence from the dump comes from its flag and not
    // from the count.
    MessageLineCount = 2;

    const std::string dump = JourneyDumpText(17, &top);
    // The match stops at "game=", which leaves that value unchecked; the next check resumes at "
    // hud=0".
    EXPECT_EQ(dump.rfind("pass 17\npage -/garage\nstate game=", 0), 0u) << dump;
    EXPECT_NE(dump.find(" hud=0 tick=0 replay=0 lamps=0 car=0 speed=0 gear=0 laps=0\nwindow 800 600\n"), std::string::npos)
        << dump;
    EXPECT_EQ(Lines(dump, "message"), std::vector<std::string>{"OGG: TITLE=Song"});
    EXPECT_TRUE(Lines(dump, "hud").empty());
    // No shadow atlas made yet: the last line names no side.
    EXPECT_TRUE(dump.size() > 9 && dump.compare(dump.size() - 9, 9, "\nshadows\n") == 0) << dump;
    std::snprintf(HudMessage.text, sizeof(HudMessage.text), "mirror : ^7off");
    HudMessage.remaining = 100;
    EXPECT_EQ(Lines(JourneyDumpText(18, &top), "hud"), std::vector<std::string>{"mirror : off"});
    HudMessage = HudMessageState{};
    MessageLineCount = 0;
}

TEST_F(JourneyDumpTest, DrawnTextsAreListedUntilTheNextDump)
{
    MenuPage page;
    InitMenuPage(&page, nullptr, StayOnPage, nullptr, nullptr, "entry", 0);
    // This holds only while no hook is installed, which is why the test clears the hook again at
    // its end.
    ASSERT_EQ(DrawnTextHook, nullptr);
    StartJourneyDump();
    ASSERT_NE(DrawnTextHook, nullptr);
    DrawnTextHook("^7FINISHED", -0.5f, 0.0f, 0.5f, 0.1f);
    DrawnTextHook("^3", 0.0f, 0.0f, 0.0f, 0.1f);  // nothing a person reads
    EXPECT_EQ(Lines(JourneyDumpText(1, &page), "text"), std::vector<std::string>{"200 300 600 330 FINISHED"});
    const std::string path = (std::filesystem::current_path() / "drawn.txt").string();
    // Writing the file ends the collection, whereas asking for the text alone leaves the collected
    // texts in place.
    WriteJourneyDump(path.c_str(), 1, &page);
    EXPECT_TRUE(Lines(JourneyDumpText(2, &page), "text").empty());
    DrawnTextHook = nullptr;
}

TEST_F(JourneyDumpTest, TheFileIsReplacedWholeAndNoPartIsLeft)
{
    MenuPage page;
    InitMenuPage(&page, nullptr, StayOnPage, nullptr, nullptr, "entry", 0);
    const std::string path = (std::filesystem::current_path() / "frame.txt").string();
    {
        // The enclosing block closes the stream, so the old text is on disk before the file is
        // replaced.
        std::ofstream old(path);
        old << "an older and much longer dump than the new one will be\n";
    }
    WriteJourneyDump(path.c_str(), 3, &page);
    std::ifstream file(path);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The same pass number and page must give the same text twice, so nothing that changes between
    // two calls may enter the dump.
    EXPECT_EQ(text, JourneyDumpText(3, &page));
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
}

}  // namespace
