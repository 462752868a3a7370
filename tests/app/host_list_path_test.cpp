// The host list in the running program, in process on the real window, with
// no master server within reach: opened by the multiplayer menu's "Display
// list of hosts" (the main menu's "Multiplayer" first), it shows
// "Connecting to master server" while its master thread runs, then the link's
// failure in a text box over it, whose help button opens the master's help
// text, and closes. Opened
// again with hosts held from before, it shows them at once: the program's own
// screenshot of the rows is checked by the frame's items and its pixels.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/main_window.h"
#include "core/settings.h"
#include "item_text.h"
#include "net/host_list.h"
#include "screens/help_screen.h"
#include "screens/host_list_screen.h"
#include "screens/main_menu.h"
#include "screens/multiplayer_screen.h"
#include "tests/app/path_run.h"
#include "tests/app/picture_fixture.h"
#include "ui/dialogs.h"
#include "ui/interface_items.h"

namespace {

path_run::Run &ListPath = path_run::Current;

std::string ListPageName(const MenuPage *page)
{
    if (page == nullptr) {
        return "none";
    }
    if (page == MessageBoxDialog()) {
        return "message box";
    }
    return page->Background != nullptr ? page->Background : "unnamed";
}

std::string BoxText;

// Three answered hosts and one text answer, as a finished check leaves them.
void HoldHosts()
{
    // No filter hides them.
    RulesY = RulesN = FlagsY = FlagsN = MpFilter = 0;
    AddHostRecord(4);
    const char *names[] = {"^1Red host", "Blue host", "Green host"};
    for (int i = 0; i < 3; ++i) {
        HostRecord record = {};
        std::snprintf(record.name, sizeof(record.name), "%s", names[i]);
        std::snprintf(record.version, sizeof(record.version), "Z28");
        std::snprintf(record.track, sizeof(record.track), "QQ%d", i + 1);
        record.state = HostComplete;
        record.ping = static_cast<uint16_t>(30 * (3 - i));
        record.maxGuests = 8;
        record.guests = static_cast<uint8_t>(i + 1);
        record.maxCars = 12;
        SetHostRecordAt(record);
    }
    HostRecord text = {};
    std::snprintf(text.name, sizeof(text.name), "Host is KZV Z30");
    SetHostRecordAt(text);
    RebuildHostList();
}

const InterfaceItem *FindHelpButton()
{
    for (int i = 0; i < InterfaceItemCount; ++i) {
        if (InterfaceItems[i].Kind == ItemHelp) {
            return &InterfaceItems[i];
        }
    }
    return nullptr;
}

bool HelpOnMasterShown()
{
    if (CurrentScreen == nullptr || CurrentScreen->Run != RunHelpScreen || item_text::Find("OK") == nullptr) {
        return false;
    }
    for (int line = 0; line < HelpScreenLineCount(CurrentScreen); ++line) {
            const char *text = HelpScreenLine(CurrentScreen, line);
        if (text != nullptr && std::strstr(text, "The master server lists the hosts") != nullptr) {
            return true;
        }
    }
    return false;
}

bool ShotWritten(int number)
{
    char name[64];
    std::snprintf(name, sizeof(name), "data/shots/kzv_%08d.bmp", number);
    return std::filesystem::exists(name);
}

bool RowsShown()
{
    return item_text::Find("Green host") != nullptr && item_text::Find("30 ms") != nullptr &&
           item_text::Find("Host is KZV Z30 [1]") != nullptr &&
           item_text::Find("Can join 3 - [No reply 0] - [Wrong version 1] - CLICK name to join") != nullptr;
}

bool IsLit(int r, int g, int b)
{
    return r > 150 || g > 150 || b > 150;
}

bool IsDrawn(int r, int g, int b)
{
    return r + g + b > 60;
}

class HostListPathTest : public path_run::Fixture {
protected:
    void SetUp() override
    {
        unsetenv("KZV_MASTER_SERVER");
        EnterRunFolder("host_list_path_run");
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ListPath.pageName = ListPageName;
        ListPath.passLimitPerStep = 600;
        ListPath.passLimitTotal = 3000;
        ListPath.onFailure = path_run::CloseWindow;
        std::ofstream("cfg.txt") << "Start Windowed 1\nWindow 80 80 880 680\nWelcome Z 0\nPly Name Tester\n";
        BoxText.clear();
    }
};

TEST_F(HostListPathTest, WithoutAMasterServerTheListSaysWhyAndHeldHostsShowAtOnce)
{
    const int code = path_run::RunProgramPath({
        {"entry", path_run::OnIdleEntryPage, [] { path_run::Click(item_text::Find("Multiplayer"), "Multiplayer"); }},
        {"the multiplayer menu", path_run::OnIdleMultiplayerMenu,
         [] { path_run::Click(item_text::Find("Display list of hosts"), "Display list of hosts"); }},
        {"connecting", [] { return item_text::Find("Connecting to master server") != nullptr; }, [] {}},
        {"failure box",
         [] {
             return CurrentScreen != nullptr && CurrentScreen == MessageBoxDialog() && FindHelpButton() != nullptr;
         },
         [] {
             BoxText = MessageBoxText() != nullptr ? MessageBoxText() : "";
             path_run::Click(FindHelpButton(), "the box's help button");
         }},
        // The help button beside OK closes the box and opens the master's
        // help text.
        {"help", HelpOnMasterShown, [] { path_run::Click(item_text::Find("OK"), "the help's OK"); }},
        {"back on the multiplayer menu", path_run::OnIdleMultiplayerMenu,
         [] {
             HoldHosts();
             path_run::Click(item_text::Find("Display list of hosts"), "Display list of hosts");
         }},
        {"rows", RowsShown, [] { path_run::Shot(); }},
        {"shot", [] { return ShotWritten(1); }, [] { path_run::CloseWindow(); }},
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ListPath.next, ListPath.steps.size()) << path_run::Pages();
    // The master's name lies under ".invalid": the look-up answers at once
    // that it is not found, without asking the system's resolver.
    EXPECT_NE(BoxText.find("Could not resolve address of master server"), std::string::npos) << BoxText;
    EXPECT_EQ(HostListScreenPtr, nullptr);
    // The rows in the name column: the grouped text's bar first, then the
    // three names in light (or their own colour's) text; nothing below.
    ASSERT_EQ(ListPath.shots, 1);
    picture_test::Picture shot;
    ASSERT_TRUE(picture_test::ReadShot(1, &shot, ".host_list.bmp"));
    const float top = -0.75f + 0.045f + 0.01f;
    auto row = [top](int n) { return top + 0.045f * static_cast<float>(n); };
    EXPECT_GT(shot.Count(-0.85f, row(0), -0.5f, row(1), IsDrawn), 100);
    for (int n = 1; n < 4; ++n) {
        EXPECT_GT(shot.Count(-0.85f, row(n), -0.5f, row(n + 1), IsLit), 10) << "row " << n;
    }
    EXPECT_EQ(shot.Count(-0.85f, row(5), -0.5f, row(6), IsDrawn), 0);
    ClearHostRecords();
}

}  // namespace
