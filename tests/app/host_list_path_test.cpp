// The host list in the running program, in process on the real window, with
// no master server within reach: opened over the idle entry page, it shows
// "Connecting to master server" while its master thread runs, then the link's
// failure in a text box over it, and closes once the box is answered.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "core/main_window.h"
#include "item_text.h"
#include "net/host_list.h"
#include "screens/host_list_screen.h"
#include "screens/main_menu.h"
#include "tests/app/path_run.h"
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

bool OnIdleEntryPage()
{
    return MainMenuPage != nullptr && CurrentScreen == MainMenuPage && IsMainMenuIdle() && InterfaceItemCount > 0;
}

std::string BoxText;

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

TEST_F(HostListPathTest, WithoutAMasterServerTheListSaysWhyAndCloses)
{
    const int code = path_run::RunProgramPath({
        {"entry", OnIdleEntryPage, [] { OpenChildPage(MainMenuPage, OpenHostListScreen(MainMenuPage)); }},
        {"connecting", [] { return item_text::Find("Connecting to master server") != nullptr; }, [] {}},
        {"failure box", [] { return CurrentScreen != nullptr && CurrentScreen == MessageBoxDialog(); },
         [] {
             BoxText = MessageBoxText() != nullptr ? MessageBoxText() : "";
             MessageBoxAnswerPressed(CurrentScreen, 0, 0);
         }},
        {"back on the entry page", OnIdleEntryPage, [] { path_run::CloseWindow(); }},
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ListPath.next, ListPath.steps.size()) << path_run::Pages();
    // The master's name lies under ".invalid": the look-up answers at once
    // that it is not found, without asking the system's resolver.
    // Until the master link's own look-up is merged, its stand-in reports
    // a failed connect; either way the text names the master server.
    EXPECT_NE(BoxText.find("master server"), std::string::npos) << BoxText;
    EXPECT_EQ(HostListScreenPtr, nullptr);
    EXPECT_EQ(HostList.capacity, 0);
}

}  // namespace
