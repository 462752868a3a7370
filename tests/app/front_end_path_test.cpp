// The program's front end as a person meets it, in process on the real
// window and OpenGL device: keys and clicks go in as platform events through
// the window procedure, each step waits (with a pass limit) for the page it
// leads to, and the program's own screenshots are checked by colour probes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/graphics_reload.h"
#include "app/program.h"
#include "app/window_proc.h"
#include "core/command_interpreter.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "platform/keys.h"
#include "platform/window.h"
#include "race/game_session.h"
#include "render/render_device.h"
#include "render/standard_textures.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "race/race_requests.h"
#include "screens/setup_lobby.h"
#include "screens/setup_preview.h"
#include "screens/first_run.h"
#include "screens/game_menu.h"
#include "screens/help_screen.h"
#include "screens/main_menu.h"
#include "screens/options_controls.h"
#include "screens/options_driver.h"
#include "screens/options_misc.h"
#include "screens/replays_screen.h"
#include "screens/options_screen.h"
#include "core/controls.h"
#include "core/player_file.h"
#include "core/settings.h"
#include "tests/build_paths.h"
#include "ui/dialogs.h"
#include "screens/setup_screen.h"
#include "screens/startup_screen.h"
#include "screens/track_screen.h"
#include "world/track_sites.h"
#include "world/world.h"
#include "tests/app/path_run.h"
#include "tests/app/picture_fixture.h"
#include "tests/item_text.h"
#include "tests/app/program_fixture.h"
#include "tests/sanitized_build.h"
#include "ui/interface_colours.h"
#include "ui/interface_items.h"
#include "ui/menu_page.h"

namespace {

namespace fs = std::filesystem;
using picture_test::Picture;

// The page the program shows, by name or, for the unnamed pages, by kind.
std::string PageName(const MenuPage *page)
{
    if (page == nullptr) {
        return "none";
    }
    if (IsStartupScreen(page)) {
        return "startup";
    }
    if (IsFirstRunScreen(page)) {
        return "first run";
    }
    if (IsTipsScreen(page)) {
        return "tips";
    }
    if (page->Run == RunHelpScreen) {
        return "help";
    }
    return page->Background != nullptr ? page->Background : "unnamed";
}

const InterfaceItem *ItemWithText(const char *text)
{
    return item_text::Find(text);
}

using PathStep = path_run::Step;
path_run::Run &MainRun = path_run::Current;

// A click: the press now, the release on the next pass.
void Click(const char *text)
{
    path_run::Click(ItemWithText(text), text);
}

void Shot()
{
    path_run::Shot();
}

bool On(const char *name)
{
    return PageName(CurrentScreen) == name && InterfaceItemCount > 0;
}

class FrontEndPathTest : public path_run::Fixture {
protected:
    void SetUp() override
    {
        EnterRunFolder("front_end_path_run");
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ResetPath();
    }

    static void ResetPath()
    {
        MainRun = path_run::Run{};
        MainRun.pageName = PageName;
        MainRun.passLimitPerStep = 400;
        MainRun.passLimitTotal = 5000;
        MainRun.onFailure = path_run::CloseWindow;
    }

    int RunPath(std::vector<PathStep> steps)
    {
        const int code = path_run::RunProgramPath(std::move(steps));
        EXPECT_EQ(MainRun.next, MainRun.steps.size());
        const std::vector<std::string> lines = program_test::LogLines();
        EXPECT_FALSE(lines.empty());
        if (!lines.empty()) {
            EXPECT_EQ(lines.back(), "EXIT");
        }
        if (!MainRun.failedAt.empty()) {
            for (size_t i = lines.size() > 40 ? lines.size() - 40 : 0; i < lines.size(); ++i) {
                std::printf("log: %s\n", lines[i].c_str());
            }
        }
        return code;
    }

    static std::string Joined()
    {
        return path_run::Pages();
    }

    static Picture ReadShot(int number)
    {
        Picture shot;
        EXPECT_TRUE(picture_test::ReadShot(number, &shot, "." + std::to_string(number) + ".bmp")) << number;
        return shot;
    }
};

bool IsWhite(int r, int g, int b)
{
    return r > 200 && g > 200 && b > 200;
}

bool IsBlack(int r, int g, int b)
{
    return r < 16 && g < 16 && b < 16;
}

bool TitlePictureOnSetup = false;

// The slowest frame time the settings allow: each pass of the fake clock
// then moves a race ten ticks on, so a test that waits through a countdown
// and a race for a few shots draws a tenth of the frames a person would see.
const char *const TenFramesASecond = "Min Frame Time 100\n";

TEST_F(FrontEndPathTest, ASecondStartGoesFromTheLogoToTheMenuTheSetupPageTheRaceAndOut)
{
    TitlePictureOnSetup = false;
    std::ofstream("cfg.txt") << "Start Windowed 1\nWindow 80 80 880 680\nWelcome Z 0\n";
    const int code = RunPath({
        {"start-up screen", [] { return IsStartupScreen(CurrentScreen) && RenderDevice.Device != nullptr; },
         [] { Shot(); }},
        {"entry", [] { return On("entry") && ItemWithText("Single player") != nullptr; }, [] { Shot(); }},
        {"click Single player", [] { return On("entry"); }, [] { Click("Single player"); }},
        // The setup page lets the title picture go, and the graphics made
        // again while it shows (a light scheme or a graphics option changed)
        // leave it out.
        {"setup", [] { return PageName(CurrentScreen) == "setup"; },
         [] {
             TitlePictureOnSetup = StandardMaterials.picture != nullptr;
             ReloadGraphicsResources();
             TitlePictureOnSetup = TitlePictureOnSetup || StandardMaterials.picture != nullptr;
         }},
        {"setup again", [] { return PageName(CurrentScreen) == "setup" && MainRun.passesOnStep > 2; },
         [] { real_clock_run::PressKey(VkEscape); }},
        {"back to entry", [] { return On("entry"); }, [] { Shot(); }},
        {"logo again", [] { return true; }, [] { Click("Single player"); }},
        {"grid complete", [] {
             return SetupScreenPtr != nullptr && RaceObjectPtr != nullptr && RaceObjectPtr->slotCount > 0 &&
                    !IsGridIncomplete();
         },
         [] { ExecuteCommand(CommandSourceLocal, "/ready", 0); }},
        {"race", [] { return GameSessionPtr != nullptr; }, [] {}},
        {"some race", [] { return RaceObjectPtr != nullptr && RaceObjectPtr->tick > 200; },
         [] {
             PlatformEvent close{};
             close.kind = PlatformEventClose;
             MainWindowProc(close);
         }},
    });
    EXPECT_EQ(code, 0);
    std::printf("pages: %s\n", Joined().c_str());

    // The start-up screen: the white logo in the middle, on black.
    const Picture startup = ReadShot(1);
    ASSERT_GT(startup.width, 0);
    EXPECT_GT(startup.Count(-0.8f, -0.2f, 0.8f, 0.2f, IsWhite), 500);
    EXPECT_GT(startup.Count(-1.0f, -1.0f, 1.0f, -0.5f, IsBlack), startup.width * startup.height / 6);
    // The entry screen: the black logo band at the top with the logo, the
    // six button faces lighter than the picture around them, the red exit.
    const Picture entry = ReadShot(2);
    ASSERT_GT(entry.width, 0);
    EXPECT_GT(entry.Count(-1.0f, -1.0f, 0.0f, -0.7f, IsBlack), entry.width * entry.height / 20);
    EXPECT_GT(entry.Count(0.2f, -1.0f, 1.0f, -0.6f, IsWhite), 300);
    for (int row = 0; row < 6; ++row) {
        const float y = -0.3625f + 0.125f * static_cast<float>(row) + 0.05f;
        const uint8_t *face = entry.At(entry.ToX(0.4f), entry.ToY(y));
        const uint8_t *beside = entry.At(entry.ToX(0.2f), entry.ToY(y));
        EXPECT_GT(face[0] + face[1] + face[2], beside[0] + beside[1] + beside[2] + 30) << row;
    }
    const uint8_t *exit = entry.At(entry.ToX(-0.95f), entry.ToY(0.95f));
    EXPECT_GT(exit[0], 150);
    EXPECT_LT(exit[2], 100);
    // Back from the setup page the logo shows again.
    EXPECT_FALSE(TitlePictureOnSetup);
    const Picture back = ReadShot(3);
    ASSERT_GT(back.width, 0);
    EXPECT_GT(back.Count(0.2f, -1.0f, 1.0f, -0.6f, IsWhite), 300);
    // The close button ends the program without the credits.
    for (const std::string &page : MainRun.pages) {
        EXPECT_NE(page, "credits");
    }
}

TEST_F(FrontEndPathTest, EscAndYesLeaveThroughTheCredits)
{
    std::ofstream("cfg.txt") << "Start Windowed 1\nWindow 80 80 880 680\nWelcome Z 0\n";
    const int code = RunPath({
        {"entry", [] { return On("entry"); }, [] { real_clock_run::PressKey(VkEscape); }},
        {"exit box", [] { return PageName(CurrentScreen) != "entry"; }, [] { Shot(); }},
        {"yes", [] { return true; }, [] { real_clock_run::PressKey('Y'); }},
        {"credits", [] { return PageName(CurrentScreen) == "credits" && MainRun.passesOnStep > 250; }, [] { Shot(); }},
        {"space", [] { return true; }, [] { real_clock_run::PressKey(' '); }},
    });
    EXPECT_EQ(code, 0);
    std::printf("pages: %s\n", Joined().c_str());
    // The credits: the light blue roles and the orange second roles.
    const Picture credits = ReadShot(2);
    ASSERT_GT(credits.width, 0);
    EXPECT_GT(credits.Count(-1.0f, -0.3f, -0.5f, 1.0f,
                            [](int r, int g, int b) { return b > 200 && r > 100 && r < 200 && g > 140; }),
              20);
    EXPECT_GT(credits.Count(-0.15f, -0.3f, 0.3f, 1.0f,
                            [](int r, int g, int b) { return r > 200 && g > 150 && g < 230 && b < 130; }),
              20);
}

// An item of this frame chosen by what it does rather than by its text.
const InterfaceItem *ItemWhere(bool (*test)(const InterfaceItem &))
{
    for (int i = 0; i < InterfaceItemCount; ++i) {
        if (test(InterfaceItems[i])) {
            return &InterfaceItems[i];
        }
    }
    return nullptr;
}

void ClickWhere(bool (*test)(const InterfaceItem &))
{
    const InterfaceItem *item = ItemWhere(test);
    ASSERT_NE(item, nullptr);
    MainRun.clicked = *item;
    path_run::Press(*item, false);
    MainRun.clickPending = 1;
}

void SendKeyDown(int key, bool down)
{
    PlatformEvent event{};
    event.kind = down ? PlatformEventKeyDown : PlatformEventKeyUp;
    event.key = key;
    MainWindowProc(event);
}

void TypeText(const char *text)
{
    for (const char *c = text; *c != 0; ++c) {
        PlatformEvent event{};
        event.kind = PlatformEventChar;
        event.key = static_cast<unsigned char>(*c);
        MainWindowProc(event);
    }
}

bool IsOptionPage(const char *title)
{
    return OptionsCurrentTab != 0 && ItemWithText(title) != nullptr && CurrentScreen != nullptr &&
           CurrentScreen->Child == nullptr;
}

// The whole first start as a person goes through it, then the Options tabs
// the first run does not show, each changed once, and out through the
// credits: what was chosen is in the files afterwards.
TEST_F(FrontEndPathTest, AFirstStartRunsTheWholeSequenceAndTheOptionTabsKeepTheirChanges)
{
    std::ofstream("cfg.txt") << "Start Windowed 1\nWindow 80 80 880 680\n";
    static int sleepBefore = 0;
    static int raceStartBefore = 0;
    static int speedBefore = 0;
    static float turnBefore = 0.0f;
    MainRun.passLimitTotal = 8000;
    const int code = RunPath({
        {"driver page", [] { return ItemWithText("Welcome to Kezvane") != nullptr && CurrentScreen == OpenDriverPage; },
         [] { Shot(); }},
        {"name field", [] { return true; },
         [] { ClickWhere([](const InterfaceItem &item) { return item.Text.p == PlayerName.name; }); }},
        {"name dialog", [] { return CurrentScreen != nullptr && CurrentScreen == TextInputDialog(); },
         [] { TypeText("Zed\r"); }},
        {"name taken", [] { return std::strcmp(PlayerName.name, "Zed") == 0 && CurrentScreen == OpenDriverPage; },
         [] { Click("next"); }},
        {"agreement", [] { return On("help") && ItemWithText("agree") != nullptr; }, [] { Click("agree"); }},
        // The garage is the sequence's third page.
        {"garage", [] { return On("garage") && ItemWithText("next") != nullptr; }, [] { Click("next"); }},
        {"controls page", [] { return ItemWithText("Options - Controls") != nullptr && CurrentScreen->Child == nullptr; },
         [] { Shot(); }},
        // The help of the "Auto gear shift" row tells how a race's car
        // leaves neutral, naming the control and its key as the key list does.
        {"gear shift help button", [] { return true; },
         [] {
             ClickWhere([](const InterfaceItem &item) {
                 return item.Kind == ItemHelp && item.Arg.p != nullptr &&
                        std::strcmp(static_cast<const char *>(item.Arg.p), "gear_shift") == 0 &&
                        std::strcmp(static_cast<const char *>(item.Param.p), "Auto gear shift :") == 0;
             });
         }},
        {"gear shift help", [] {
             return On("help") && ItemWithText("Press Shift Up (key S) to select first gear, then accelerate.") &&
                    ItemWithText("A race starts with the car in neutral: the dashboard shows N.");
         },
         [] { real_clock_run::PressKey(VkEscape); }},
        {"accelerate key button", [] { return ItemWithText("Options - Controls") != nullptr && !On("help"); },
         [] {
             ClickWhere([](const InterfaceItem &item) {
                 return item.Callback == ControlsStartKeyAssign && item.Param.i == FunctionAccelerate;
             });
         }},
        {"key awaited", [] { return ItemWithText("Press key for : Accelerate (ESC - cancel / DEL - none)") != nullptr; },
         [] { SendKeyDown('Q', true); }},
        {"key bound", [] { return KeyBindingTable[FunctionAccelerate].key == 'Q'; },
         [] { SendKeyDown('Q', false); }},
        {"controls next", [] { return ItemWithText("next") != nullptr; }, [] { Click("next"); }},
        {"tips", [] { return On("tips") && ItemWithText("GO") != nullptr; }, [] { Click("GO"); }},
        {"entry", [] { return On("entry") && ItemWithText("Options") != nullptr; }, [] { Click("Options"); }},
        {"options", [] { return OptionsCurrentTab != 0 && ItemWithText("Driver") != nullptr; },
         [] { Click("Driver"); }},
        {"driver tab", [] { return IsOptionPage("Options - Driver"); },
         [] {
             speedBefore = static_cast<int>(SpeedUnitKmh);
             ClickWhere([](const InterfaceItem &item) { return item.Param.p == &OpenDriverPage->speed; });
         }},
        {"speed changed", [] { return static_cast<int>(SpeedUnitKmh) != speedBefore; }, [] { Shot(); }},
        {"controls tab", [] { return true; }, [] { Click("Controls"); }},
        {"controls shown", [] { return IsOptionPage("Options - Controls"); }, [] { Click("wheel / joystick"); }},
        {"wheel rows", [] { return ControlType == 1 && ItemWhere([](const InterfaceItem &item) {
                                       return item.Kind == ItemFloatPlus && item.Param.p == &WheelTurn;
                                   }) != nullptr; },
         [] {
             turnBefore = WheelTurn;
             ClickWhere(
                 [](const InterfaceItem &item) { return item.Kind == ItemFloatPlus && item.Param.p == &WheelTurn; });
         }},
        {"turn changed", [] { return WheelTurn > turnBefore; }, [] { Shot(); }},
        {"game tab", [] { return true; }, [] { Click("Game"); }},
        {"game shown", [] { return IsOptionPage("Options - Game"); },
         [] {
             raceStartBefore = RaceStart;
             ClickWhere([](const InterfaceItem &item) { return item.Param.p == &RaceStart; });
         }},
        {"race start changed", [] { return RaceStart == (raceStartBefore + 1) % 4; }, [] { Shot(); }},
        {"misc tab", [] { return true; }, [] { Click("Misc"); }},
        {"misc shown", [] { return IsOptionPage("Options - Misc"); },
         [] {
             sleepBefore = MinSleep;
             ClickWhere([](const InterfaceItem &item) { return item.Callback == MiscStepSpin && item.Param.i == 1; });
         }},
        {"sleep raised", [] { return MinSleep == sleepBefore + 1; }, [] { Shot(); }},
        {"leave options", [] { return true; }, [] { real_clock_run::PressKey(VkEscape); }},
        {"entry again", [] { return On("entry") && OptionsCurrentTab == 0; }, [] { real_clock_run::PressKey(VkEscape); }},
        {"exit box", [] { return PageName(CurrentScreen) != "entry"; }, [] { real_clock_run::PressKey('Y'); }},
        {"credits", [] { return PageName(CurrentScreen) == "credits" && MainRun.passesOnStep > 50; },
         [] { real_clock_run::PressKey(' '); }},
    });
    EXPECT_EQ(code, 0);
    std::printf("pages: %s\n", Joined().c_str());

    std::ifstream in("cfg.txt");
    const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(saved.find("Welcome Z 0"), std::string::npos);
    EXPECT_NE(saved.find("Race Start " + std::to_string((raceStartBefore + 1) % 4)), std::string::npos);
    EXPECT_NE(saved.find("Min Sleep " + std::to_string(sleepBefore + 1)), std::string::npos);
    EXPECT_TRUE(fs::exists(fs::path("data") / "misc" / "Zed.ply"));

    // What the files hold, read back as the next start reads them.
    const int speedChosen = static_cast<int>(SpeedUnitKmh);
    const float turnChosen = WheelTurn;
    SpeedUnitKmh = static_cast<uint32_t>(speedBefore);
    ASSERT_EQ(ReadPlayerFile(0), 1);
    EXPECT_EQ(static_cast<int>(SpeedUnitKmh), speedChosen);
    KeyBindingTable[FunctionAccelerate].key = -1;
    WheelTurn = turnBefore;
    ReadControlsFile();
    EXPECT_EQ(KeyBindingTable[FunctionAccelerate].key, 'Q');
    EXPECT_FLOAT_EQ(WheelTurn, turnChosen);

    // The driver page: the language flags (light icons) beside the names.
    const Picture driver = ReadShot(1);
    ASSERT_GT(driver.width, 0);
    EXPECT_GT(driver.Count(-0.65f, -0.55f, -0.55f, -0.35f, [](int r, int g, int b) { return r + g + b > 300; }), 40);
    // The driver figure in its preview window at the right: coloured or
    // dark pixels over the greyish background.
    EXPECT_GT(driver.Count(0.35f, -0.55f, 0.95f, 0.4f,
                           [](int r, int g, int b) {
                               const int high = std::max(r, std::max(g, b));
                               const int low = std::min(r, std::min(g, b));
                               return high - low > 60 || high < 30;
                           }),
              300);
    // The controls page: the steering gauge's band over the bottom middle.
    const Picture controls = ReadShot(2);
    ASSERT_GT(controls.width, 0);
    EXPECT_GT(controls.Count(-0.7f, 0.7f, 0.7f, 0.9f, [](int r, int g, int b) { return r > 180 && g > 180 && b > 180; }),
              100);
}

// The lobby a person meets without a grid file: the page's buttons, two
// computer drivers added by clicks, GO, the race on the grid with the start
// lights lit, back to the lobby when the race ends, "back" to the entry page
// with the grid saved, and Esc there ending the program.
TEST_F(FrontEndPathTest, TheLobbyIsClickedFromTheMenuToTheRaceAndBack)
{
    std::ofstream("cfg.txt") << "Start Windowed 1\nWindow 80 80 880 680\nWelcome Z 0\n" << TenFramesASecond;
    fs::remove("data/grids/cfg.rac");
    static int rows = 0;
    rows = 0;
    const auto gridRows = [] { return RaceObjectPtr != nullptr ? RaceObjectPtr->slotCount : -1; };
    const int code = RunPath({
        {"entry", [] { return On("entry") && ItemWithText("Single player") != nullptr; },
         [] { Click("Single player"); }},
        {"lobby", [] { return On("setup") && ItemWithText("add AI driver") != nullptr && ItemWithText("GO") != nullptr; },
         [] { Shot(); }},
        {"add AI 1", [] { return true; }, [] { Click("add AI driver"); }},
        {"one AI", [gridRows] { return gridRows() == 2 && ItemWithText("add AI driver") != nullptr; },
         [] { Click("add AI driver"); }},
        {"two AI", [gridRows] { return gridRows() == 3 && !IsGridIncomplete() && ItemWithText("GO") != nullptr; },
         [] {
             rows = 0;
             for (int i = 0; i < InterfaceItemCount; ++i) {
                 const InterfaceItem &item = InterfaceItems[i];
                 if (item.Text.p != nullptr && std::strcmp(static_cast<const char *>(item.Text.p), "ai (L)") == 0) {
                     ++rows;
                 }
             }
             Shot();
         }},
        {"go", [] { return true; }, [] { Click("GO"); }},
        // The countdown, in steps that each fit the pass limit.
        {"countdown 1", [] { return RaceObjectPtr != nullptr && GameSessionPtr != nullptr && RaceObjectPtr->tick > 300; },
         [] {}},
        {"countdown 2", [] { return RaceObjectPtr != nullptr && RaceObjectPtr->tick > 600; }, [] {}},
        {"countdown 3", [] { return RaceObjectPtr != nullptr && RaceObjectPtr->tick > 900; }, [] {}},
        {"lights", [] {
             return GameSessionPtr != nullptr && GameState == 2 && RaceObjectPtr != nullptr &&
                    RaceObjectPtr->tick + 60 >= static_cast<uint32_t>(RaceObjectPtr->countdownSeconds) * 100u;
         },
         [] { Shot(); }},
        // The race's end vote, until the session keys give Shift+X.
        {"end race", [] { return true; }, [] { VoteEndRace(); }},
        {"lobby again", [] { return GameSessionPtr == nullptr && On("setup") && ItemWithText("GO") != nullptr; },
         [] { Shot(); }},
        {"back", [] { return true; }, [] { Click("back"); }},
        {"entry again", [] { return On("entry"); }, [] { real_clock_run::PressKey(VkEscape); }},
        {"exit box", [] { return PageName(CurrentScreen) != "entry"; }, [] { real_clock_run::PressKey('Y'); }},
        {"credits", [] { return PageName(CurrentScreen) == "credits"; }, [] { real_clock_run::PressKey(' '); }},
    });
    EXPECT_EQ(code, 0);
    std::printf("pages: %s\n", Joined().c_str());
    EXPECT_EQ(rows, 2);
    // The lobby: lighter text of the grid rows and the green GO at the
    // bottom right over the darker background.
    const Picture lobby = ReadShot(1);
    ASSERT_GT(lobby.width, 0);
    EXPECT_GT(lobby.Count(-0.3f, -0.74f, 0.3f, -0.69f, [](int r, int g, int b) { return r + g + b > 450; }), 20);
    // The turning car below the left column (its skin as painted, the paint
    // at the neutral grey of its first colour scheme) and the track's map at
    // the right edge, over the dark blue background.
    EXPECT_GT(lobby.Count(-0.6f, -0.05f, 0.0f, 0.45f, [](int r, int g, int b) { return r > 140 && g > 140 && b > 140; }),
              500);
    EXPECT_GT(lobby.Count(0.45f, -0.05f, 1.0f, 0.65f,
                          [](int r, int g, int b) { return std::abs(r - g) < 12 && std::abs(g - b) < 12 && r > 110; }),
              300);
    const uint8_t *go = lobby.At(lobby.ToX(0.85f), lobby.ToY(0.96f));
    EXPECT_GT(go[1], 150);
    EXPECT_LT(go[0], 150);
    // The third row appears with the second computer driver.
    const Picture three = ReadShot(2);
    ASSERT_GT(three.width, 0);
    EXPECT_GT(three.Count(-0.3f, -0.64f, 0.3f, -0.59f, [](int r, int g, int b) { return r + g + b > 450; }), 20);
    // On the grid: the start lights' lit lamps (red, or green once the race
    // is on) at the top left.
    const Picture grid = ReadShot(3);
    ASSERT_GT(grid.width, 0);
    EXPECT_GT(grid.Count(-1.0f, -1.0f, -0.6f, -0.6f,
                         [](int r, int g, int b) {
                             return (r > 180 && g < 90 && b < 90) || (g > 150 && r < 100 && b < 100);
                         }),
              10);
    // The grid file holds the three drivers: three player records after the
    // head.
    std::error_code error;
    const uintmax_t size = fs::file_size("data/grids/cfg.rac", error);
    EXPECT_FALSE(error);
    EXPECT_GE(size, 3u * 260u);
    EXPECT_LT(size, 4u * 260u);
}

}  // namespace

namespace {

bool WorldReady()
{
    return CurrentWorld != nullptr && !WorldIsLoading(CurrentWorld);
}

void CloseWindow()
{
    PlatformEvent close{};
    close.kind = PlatformEventClose;
    MainWindowProc(close);
}

// "Single player" without a loaded track: the track screen in its entry mode
// with the seven site buttons at the right and their pictures, the map of
// the default site's configurations, its configurations with "REV" and its
// weathers; choosing the second configuration and OK loads it and leads on
// to the race setup page.
TEST_F(FrontEndPathTest, WithoutATrackSinglePlayerChoosesOneAndOpensTheLobby)
{
    std::ofstream("cfg.txt") << "Start Windowed 1\nWindow 80 80 880 680\nWelcome Z 0\n";
    MainRun.passLimitPerStep = 1500;
    const int code = RunPath({
        {"entry", [] { return On("entry") && ItemWithText("Single player") != nullptr && WorldReady(); },
         [] { UnloadRaceTrack(); }},
        {"no track", [] { return On("entry"); }, [] { Click("Single player"); }},
        {"track", [] { return On("track") && ItemWithText("Club") != nullptr; }, [] { Shot(); }},
        {"club", [] { return true; }, [] { Click("Club"); }},
        {"club chosen", [] { return On("track") && TrackScreenPtr != nullptr && TrackScreenPtr->request[1] == 2; },
         [] { Shot(); }},
        {"ok", [] { return On("track") && ItemWithText("OK") != nullptr; }, [] { Click("OK"); }},
        {"setup", [] { return PageName(CurrentScreen) == "setup" && WorldReady(); }, [] { Shot(); }},
        {"close", [] { return true; }, [] { CloseWindow(); }},
    });
    EXPECT_EQ(code, 0);
    std::printf("pages: %s\n", Joined().c_str());
    EXPECT_STREQ(MapName, SiteTable[DefaultTrackSite].name);
    EXPECT_EQ(TrackConfig, 2);
    // The track screen with the second configuration chosen: its band in
    // the screen's light colour, the others in grey, and the letters of the
    // sites without a world on their buttons.
    const Picture track = ReadShot(2);
    ASSERT_GT(track.width, 0);
    EXPECT_GT(track.Count(-0.9f, -0.4f, -0.2f, 0.45f, IsWhite), 150);
    EXPECT_GT(track.Count(-0.9f, -0.4f, -0.2f, 0.45f,
                          [](int r, int g, int b) { return r > 125 && r < 165 && std::abs(r - g) < 6 && std::abs(g - b) < 6; }),
              150);
    for (int site = 1; site < 7; ++site) {
        const float y0 = -1.0f + 2.0f / 7.0f * static_cast<float>(site);
        EXPECT_GT(track.Count(0.5f, y0 + 0.08f, 0.95f, y0 + 2.0f / 7.0f - 0.05f, IsWhite), 100) << site;
    }
}

}  // namespace

namespace {

// The window's close button ends the program in order from each of the new
// pages: the track screen, the replays page and the in-game menu.
TEST_F(FrontEndPathTest, ClosingTheWindowFromTheTrackScreenEndsInOrder)
{
    std::ofstream("cfg.txt") << "Start Windowed 1\nWindow 80 80 880 680\nWelcome Z 0\n";
    const int code = RunPath({
        {"entry", [] { return On("entry") && WorldReady(); }, [] { UnloadRaceTrack(); }},
        {"no track", [] { return On("entry"); }, [] { Click("Single player"); }},
        {"track", [] { return On("track"); }, [] { CloseWindow(); }},
    });
    EXPECT_EQ(code, 0);
}

TEST_F(FrontEndPathTest, ClosingTheWindowFromTheReplaysPageEndsInOrder)
{
    std::ofstream("cfg.txt") << "Start Windowed 1\nWindow 80 80 880 680\nWelcome Z 0\n";
    const int code = RunPath({
        {"entry", [] { return On("entry") && ItemWithText("Replays") != nullptr; }, [] { Click("Replays"); }},
        {"replay", [] { return On("replay") && ItemWithText("ALL") != nullptr; }, [] { CloseWindow(); }},
    });
    EXPECT_EQ(code, 0);
}

TEST_F(FrontEndPathTest, ClosingTheWindowFromTheInGameMenuEndsInOrder)
{
    std::ofstream("cfg.txt") << "Start Windowed 1\nWindow 80 80 880 680\nWelcome Z 0\n";
    MainRun.passLimitPerStep = 1500;
    const int code = RunPath({
        {"entry", [] { return On("entry"); }, [] { Click("Single player"); }},
        {"grid complete", [] {
             return SetupScreenPtr != nullptr && RaceObjectPtr != nullptr && RaceObjectPtr->slotCount > 0 &&
                    !IsGridIncomplete();
         },
         [] { ExecuteCommand(CommandSourceLocal, "/ready", 0); }},
        {"race", [] { return GameSessionPtr != nullptr && RaceObjectPtr != nullptr && RaceObjectPtr->tick > 100; },
         [] { OpenGameMenu(SetupScreenPtr, GameMenuLive); }},
        {"menu", [] { return IsGameMenu(CurrentScreen) && ItemWithText("Escape Menu") != nullptr; },
         [] { CloseWindow(); }},
    });
    EXPECT_EQ(code, 0);
}

}  // namespace

namespace {

// The lobby's "Track": the track screen in its setup mode; the second
// configuration and OK show "Loading track" and return to the lobby, which
// has the new configuration once it has loaded.
TEST_F(FrontEndPathTest, TheLobbysTrackButtonChangesTheConfiguration)
{
    std::ofstream("cfg.txt") << "Start Windowed 1\nWindow 80 80 880 680\nWelcome Z 0\n";
    MainRun.passLimitPerStep = 1500;
    const int code = RunPath({
        {"entry", [] { return On("entry") && WorldReady(); }, [] { Click("Single player"); }},
        {"setup", [] { return On("setup") && ItemWithText("Track") != nullptr; }, [] { Click("Track"); }},
        {"track", [] { return On("track") && ItemWithText("Club") != nullptr; }, [] { Click("Club"); }},
        {"ok", [] { return On("track") && TrackScreenPtr != nullptr && TrackScreenPtr->request[1] == 2; },
         [] { Click("OK"); }},
        {"loading", [] { return ItemWithText("Loading track") != nullptr; }, [] { Shot(); }},
        {"back in the lobby", [] {
             return On("setup") && TrackScreenPtr == nullptr && WorldReady() && CurrentWorld->config == 2;
         },
         [] { Shot(); }},
        {"close", [] { return true; }, [] { CloseWindow(); }},
    });
    EXPECT_EQ(code, 0);
    std::printf("pages: %s\n", Joined().c_str());
    EXPECT_EQ(TrackConfig, 2);
}

// --- The Options screen ---

// The first item of the kind editing the variable (the n-th of them).
const InterfaceItem *ItemOn(const void *value, int kind, int n = 0)
{
    for (int i = 0; i < InterfaceItemCount; ++i) {
        if (InterfaceItems[i].Kind == kind && InterfaceItems[i].Param.p == value && n-- == 0) {
            return &InterfaceItems[i];
        }
    }
    return nullptr;
}

void ClickItem(const InterfaceItem *item)
{
    ASSERT_NE(item, nullptr);
    MainRun.clicked = *item;
    path_run::Press(*item, false);
    MainRun.clickPending = 1;
}

// The item showing the text, among the kinds whose text is a string (the
// option rows keep other values there).
const InterfaceItem *OptionText(const char *text)
{
    static const int kinds[] = {ItemButton,   ItemPlainButton, ItemBarButton,     ItemRowLabel, ItemTextLeft,
                                ItemTextLine, ItemFloatLeft,   ItemPanelRowLabel, ItemTitleBar};
    for (int i = 0; i < InterfaceItemCount; ++i) {
        const InterfaceItem &item = InterfaceItems[i];
        if (std::find(std::begin(kinds), std::end(kinds), item.Kind) != std::end(kinds) && item.Text.p != nullptr &&
            std::strcmp(static_cast<const char *>(item.Text.p), text) == 0) {
            return &item;
        }
    }
    return nullptr;
}

void ClickText(const char *text)
{
    ClickItem(OptionText(text));
}

bool OnTab(int tab, const char *text)
{
    return OptionsCurrentTab == tab && CurrentScreen != nullptr && CurrentScreen->Parent != nullptr &&
           CurrentScreen->Child == nullptr && OptionText(text) != nullptr;
}

// The pointer moved across the window with the left button held.
void DragTo(float x, float y)
{
    PlatformEvent event{};
    event.x = static_cast<int>((x + 1.0f) * 0.5f * static_cast<float>(ScreenWidth));
    event.y = static_cast<int>((y + 1.0f) * 0.5f * static_cast<float>(ScreenHeight));
    event.kind = PlatformEventMouseMove;
    event.buttons = PlatformMouseLeft;
    MainWindowProc(event);
}

void ReleaseAt(float x, float y)
{
    PlatformEvent event{};
    event.x = static_cast<int>((x + 1.0f) * 0.5f * static_cast<float>(ScreenWidth));
    event.y = static_cast<int>((y + 1.0f) * 0.5f * static_cast<float>(ScreenHeight));
    event.kind = PlatformEventButtonUp;
    event.button = PlatformMouseLeft;
    MainWindowProc(event);
}

std::string FileText(const char *name)
{
    std::ifstream in(name);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int NewestShot()
{
    int newest = 0;
    for (const auto &entry : fs::directory_iterator("data/shots")) {
        const std::string name = entry.path().filename().string();
        if (name.size() == 16 && name.rfind("kzv_", 0) == 0) {
            newest = std::max(newest, std::atoi(name.substr(4, 8).c_str()));
        }
    }
    return newest;
}

bool IsNearColour(const uint8_t *p, const Colour &c, int tolerance)
{
    return std::abs(p[0] - c.red) <= tolerance && std::abs(p[1] - c.green) <= tolerance &&
           std::abs(p[2] - c.blue) <= tolerance;
}

TEST_F(FrontEndPathTest, TheOptionsPagesEditTheSettingsAndTheNextStartShowsThem)
{
    std::ofstream("cfg.txt") << "Start Windowed 1\nWindow 80 80 880 680\nWelcome Z 0\nOptions 1\n";
    static float musicBefore = 0.0f;
    static int shotAudio = 0, shotDisplay = 0, shotInterface = 0;
    static Colour bigTextBefore{};
    static float dragX = 0.0f, dragY = 0.0f;
    const int code = RunPath({
        {"entry", [] { return On("entry") && OptionText("Options") != nullptr; }, [] { ClickText("Options"); }},
        {"audio", [] { return OnTab(1, "Audio") && ItemOn(&MusicVolume, ItemFloatPlus) != nullptr; },
         [] {
             Shot();
             shotAudio = MainRun.shots;
             musicBefore = MusicVolume;
         }},
        {"music +", [] { return true; }, [] { ClickItem(ItemOn(&MusicVolume, ItemFloatPlus)); }},
        {"screen tab", [] { return OnTab(1, "Audio"); }, [] { ClickText("Screen"); }},
        {"wide screen", [] { return OnTab(2, "Wide screen effect :"); },
         [] { ClickItem(ItemOn(&ScreenFlags, ItemToggle)); }},
        {"screen shot", [] { return (ScreenFlags & 4) != 0; }, [] { Shot(); }},
        {"graphics tab", [] { return OnTab(2, "Screen"); }, [] { ClickText("Graphics"); }},
        {"trees off", [] { return OnTab(3, "Draw trees :"); }, [] { ClickItem(ItemOn(&NoTrees, ItemChoice, 0)); }},
        {"graphics shot", [] { return NoTrees == 2; }, [] { Shot(); }},
        {"view tab", [] { return OnTab(3, "Graphics"); }, [] { ClickText("View"); }},
        {"custom view", [] { return OnTab(4, "Default driver view :"); },
         [] { ClickItem(ItemOn(&DriverPosView, ItemChoice, 1)); }},
        {"view shot", [] { return DriverPosView == 1 && OptionText("View") != nullptr; }, [] { Shot(); }},
        {"display tab", [] { return OnTab(4, "View"); }, [] { ClickText("Display"); }},
        {"small map left", [] { return OnTab(5, "Show small map :"); },
         [] { ClickItem(ItemOn(&ShowMap, ItemChoice, 1)); }},
        {"display shot", [] { return ShowMap == 1 && OptionText("Display") != nullptr; },
         [] {
             Shot();
             shotDisplay = MainRun.shots;
         }},
        {"interface", [] { return OnTab(5, "Interface"); }, [] { ClickText("Interface"); }},
        {"big text red", [] { return OptionText("Big button") != nullptr && InterfaceItemCount > 0; },
         [] {
             bigTextBefore = InterfaceColours.bigText;
             const InterfaceItem *red = ItemOn(&InterfaceColours.bigText.red, ItemColourComponent);
             ASSERT_NE(red, nullptr);
             // From the left end of the track to its middle.
             dragX = red->x0 + 0.01f;
             dragY = 0.5f * (red->y0 + red->y1);
             InterfaceItem start = *red;
             start.x1 = start.x0 + 0.02f;
             path_run::Press(start, false);
         }},
        {"drag", [] { return true; }, [] { DragTo(dragX + 0.1f, dragY); }},
        {"release", [] { return true; }, [] { ReleaseAt(dragX + 0.1f, dragY); }},
        {"interface shot", [] { return InterfaceColours.bigText.red != bigTextBefore.red; },
         [] {
             Shot();
             shotInterface = MainRun.shots;
         }},
        {"back", [] { return OptionText("back") != nullptr; }, [] { ClickText("back"); }},
        {"OK", [] { return OnTab(5, "Display") && OptionText("OK") != nullptr; }, [] { ClickText("OK"); }},
        {"entry again", [] { return On("entry") && OptionsCurrentTab == 0; }, [] { real_clock_run::PressKey(VkEscape); }},
        {"exit box", [] { return PageName(CurrentScreen) != "entry"; }, [] { real_clock_run::PressKey('Y'); }},
        {"credits", [] { return PageName(CurrentScreen) == "credits"; }, [] { real_clock_run::PressKey(' '); }},
    });
    EXPECT_EQ(code, 0);
    std::printf("pages: %s\n", Joined().c_str());

    // The Audio page: "Audio" in "Text Selected" in the tab column, the
    // other tabs in "Big Text".
    const Picture audio = ReadShot(shotAudio);
    ASSERT_GT(audio.width, 0);
    const auto selected = [](int r, int g, int b) { return r > 240 && g > 240 && b > 240; };
    EXPECT_GT(audio.Count(-0.93f, -0.75f, -0.72f, -0.65f, selected), 20);
    EXPECT_EQ(audio.Count(-0.93f, -0.625f, -0.72f, -0.525f, selected), 0);
    const auto bigText = [](int r, int g, int b) { return std::abs(r - 186) < 20 && std::abs(g - 200) < 20 && b > 180; };
    EXPECT_GT(audio.Count(-0.93f, -0.625f, -0.72f, -0.525f, bigText), 20);
    // The page's rows: dark label text on the picture beside the sliders.
    const auto dark = [](int r, int g, int b) { return r < 40 && g < 40 && b < 40; };
    EXPECT_GT(audio.Count(-0.65f, -0.75f, -0.25f, -0.45f, dark), 100);

    // The interface page: the big sample button's text in the new colour.
    const Picture sample = ReadShot(shotInterface);
    ASSERT_GT(sample.width, 0);
    int newColour = 0;
    for (int y = sample.ToY(0.86f); y < sample.ToY(0.94f); ++y) {
        for (int x = sample.ToX(0.62f); x < sample.ToX(0.93f); ++x) {
            newColour += IsNearColour(sample.At(x, y), InterfaceColours.bigText, 6) ? 1 : 0;
        }
    }
    EXPECT_GT(newColour, 20);

    // What the pages changed is in the files.
    const std::string cfg = FileText("cfg.txt");
    char music[32];
    std::snprintf(music, sizeof(music), "MUSIC %.1f\n", static_cast<double>(musicBefore + 0.1f));
    EXPECT_NE(cfg.find(music), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("No Trees 2\n"), std::string::npos);
    EXPECT_NE(cfg.find("Driver Pos View 1\n"), std::string::npos);
    EXPECT_NE(cfg.find("Show Map 1\n"), std::string::npos);
    EXPECT_NE(cfg.find("Options 5\n"), std::string::npos);
    const size_t flags = cfg.find("Screen Flags ");
    ASSERT_NE(flags, std::string::npos);
    EXPECT_NE(std::strtoul(cfg.c_str() + flags + 13, nullptr, 10) & 4u, 0u);
    const Colour edited = InterfaceColours.bigText;
    char colour[48];
    std::snprintf(colour, sizeof(colour), "Big Text %d %d %d", edited.red, edited.green, edited.blue);
    EXPECT_NE(FileText("interface_cfg.txt").find(colour), std::string::npos);

    // The next start opens the Options screen on the Display tab with the
    // stored values: the same picture as before.
    program_test::ResetShellForRun();
    ResetPath();
    const int second = RunPath({
        {"entry", [] { return On("entry") && OptionText("Options") != nullptr; }, [] { ClickText("Options"); }},
        {"display", [] { return OnTab(5, "Show small map :") && ShowMap == 1; }, [] { Shot(); }},
        {"OK", [] { return true; }, [] { ClickText("OK"); }},
        {"entry again", [] { return On("entry") && OptionsCurrentTab == 0; },
         [] {
             PlatformEvent close{};
             close.kind = PlatformEventClose;
             MainWindowProc(close);
         }},
    });
    EXPECT_EQ(second, 0);
    const Picture before = ReadShot(shotDisplay);
    const Picture after = ReadShot(NewestShot());
    ASSERT_EQ(before.width, after.width);
    ASSERT_EQ(before.height, after.height);
    const std::vector<uint8_t> a = picture_test::Reduce(before);
    const std::vector<uint8_t> b = picture_test::Reduce(after);
    int differing = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        differing += std::abs(a[i] - b[i]) > 24 ? 1 : 0;
    }
    EXPECT_LT(differing, static_cast<int>(a.size() / 100));
}

}  // namespace

namespace {


bool MenuTitled(const char *title)
{
    return IsGameMenu(CurrentScreen) && ItemWithText(title) != nullptr && ItemWithText("end race") != nullptr;
}

// A key as the keyboard gives it: down, its character, up.
void SendTypedKey(int key)
{
    PlatformEvent event{};
    event.kind = PlatformEventKeyDown;
    event.key = key;
    MainWindowProc(event);
    event.kind = PlatformEventChar;
    MainWindowProc(event);
    event.kind = PlatformEventKeyUp;
    MainWindowProc(event);
}

// The name of the one replay in data/spr, or empty.
std::string SavedReplay()
{
    std::string name;
    std::error_code error;
    for (const auto &entry : fs::directory_iterator("data/spr", error)) {
        if (entry.path().extension() == ".spr") {
            name = entry.path().stem().string();
        }
    }
    return name;
}

bool LobbyHasChild()
{
    return SetupScreenPtr != nullptr && SetupScreenPtr->Child != nullptr;
}

uint32_t GreenTick()
{
    return static_cast<uint32_t>(RaceObjectPtr->countdownSeconds) * 100u;
}

// Race ticks after the green before the main road's Escape: the sanitizer
// tree, where each drawn pass costs several times more, opens the menu
// sooner over the same running race.
constexpr uint32_t MainRoadRaceTicks = SanitizedBuild ? 150 : 600;

// The main road in one run: from the entry page through the track screen to
// the lobby, two computer drivers and the race; Esc's menu over the race,
// the replay saved under a typed name and watched, the in-game replay's menu
// ending it, back to the entry page, the replays page with the new replay
// chosen, played as a loaded replay, ended from its menu, and out through
// the credits.
TEST_F(FrontEndPathTest, TheMainRoadFromTheMenuThroughARaceToItsSavedReplay)
{
    std::ofstream("cfg.txt") << "Start Windowed 1\nWindow 80 80 880 680\nWelcome Z 0\n" << TenFramesASecond;
    fs::remove("data/grids/cfg.rac");
    MainRun.passLimitPerStep = 1500;
    MainRun.passLimitTotal = 30000;
    static uint32_t escTick = 0;
    escTick = 0;
    const auto gridRows = [] { return RaceObjectPtr != nullptr ? RaceObjectPtr->slotCount : -1; };
    const auto racing = [] { return GameSessionPtr != nullptr && RaceObjectPtr != nullptr; };
    const int code = RunPath({
        // 1.
        {"start-up screen", [] { return IsStartupScreen(CurrentScreen) && RenderDevice.Device != nullptr; },
         [] { Shot(); }},  // shot 1
        {"entry", [] { return On("entry") && ItemWithText("Single player") != nullptr && WorldReady(); },
         [] { UnloadRaceTrack(); }},
        {"single player", [] { return On("entry"); }, [] { Shot(); Click("Single player"); }},  // shot 2
        // 2.-3. Without a track the track screen comes first.
        {"track", [] { return On("track") && ItemWithText("Club") != nullptr; }, [] { Click("Club"); }},
        {"club chosen", [] { return On("track") && TrackScreenPtr != nullptr && TrackScreenPtr->request[1] == 2; },
         [] { Shot(); }},  // shot 3
        {"ok", [] { return On("track") && ItemWithText("OK") != nullptr; }, [] { Click("OK"); }},
        // 4.
        // The turning car held at its start for the lobby's reference.
        {"lobby", [] {
             return On("setup") && WorldReady() && CurrentWorld->config == 2 && ItemWithText("add AI driver") != nullptr;
         },
         [] {
             WindowInactive = 1;
             SetupPreview.heading = 0;
         }},
        {"lobby held", [] { return true; },
         [] {
             Shot();
             WindowInactive = 0;
             Click("add AI driver");
         }},  // shot 4
        {"one AI", [gridRows] { return gridRows() == 2 && ItemWithText("add AI driver") != nullptr; },
         [] { Click("add AI driver"); }},
        {"two AI", [gridRows] { return gridRows() == 3 && !IsGridIncomplete() && ItemWithText("GO") != nullptr; },
         [] { Click("GO"); }},
        // 5.
        {"countdown 1", [racing] { return racing() && RaceObjectPtr->tick > 300; }, [] {}},
        {"countdown 2", [racing] { return racing() && RaceObjectPtr->tick > 600; }, [] {}},
        {"countdown 3", [racing] { return racing() && RaceObjectPtr->tick > 900; }, [] {}},
        {"lights", [racing] { return racing() && GameState == 2 && RaceObjectPtr->tick + 60 >= GreenTick(); },
         [] { Shot(); }},  // shot 5
        {"green", [racing] { return racing() && RaceObjectPtr->tick > GreenTick(); }, [] {}},
        {"race ticks", [racing] { return racing() && RaceObjectPtr->tick > GreenTick() + MainRoadRaceTicks; },
         [] { real_clock_run::PressKey(VkEscape); }},
        {"escape menu", [] { return MenuTitled("Escape Menu"); },
         [] { Shot(); }},  // shot 6
        {"escape menu shot", [] { return true; }, [] { escTick = RaceObjectPtr->tick; real_clock_run::PressKey(VkEscape); }},
        {"resumed", [racing] {
             return !IsGameMenu(CurrentScreen) && racing() && RaceObjectPtr->tick > escTick + 10 && !LobbyHasChild();
         },
         [] { SendTypedKey('2'); }},
        // 6.
        {"name box", [] { return LobbyHasChild() && !IsGameMenu(CurrentScreen); }, [] {}},
        {"type", [] { return true; }, [] { TypeText("roadtest"); }},
        {"typed", [] { return ItemWithText("roadtest") != nullptr; }, [] { Shot(); }},  // shot 7
        {"enter", [] { return true; }, [] { SendTypedKey(VkReturn); }},
        {"saved and playing", [] {
             return !SavedReplay().empty() && GameSessionPtr != nullptr && !LobbyHasChild() && GameState == 3 &&
                    RaceObjectPtr != nullptr && RaceObjectPtr->tick > 100;
         },
         [] { real_clock_run::PressKey(VkEscape); }},
        // 7.
        {"in-game replay menu", [] { return MenuTitled("Replay Menu (in-game)"); },
         [] { Shot(); }},  // shot 8
        {"replay menu shot", [] { return true; }, [] { Click("end race"); }},
        // 8.
        {"lobby again", [] { return GameSessionPtr == nullptr && On("setup") && ItemWithText("back") != nullptr; },
         [] { Click("back"); }},
        // 9.
        {"entry again", [] { return On("entry") && ItemWithText("Replays") != nullptr; }, [] { Click("Replays"); }},
        // 10.
        {"replays page", [] {
             if (!On("replay") || ReplaysScreenPtr == nullptr || ItemWithText("play") == nullptr) {
                 return false;
             }
             const FileList &files = ReplaysScreenPtr->files;
             return files.Selected >= 0 && files.Selected < files.Count &&
                    SavedReplay() == files.Entries[files.Selected].Name &&
                    ReplaysScreenPtr->info[0][0] != 0;
         },
         [] { Shot(); Click("play"); }},  // shot 9
        // 11.
        {"loaded replay", [racing] { return racing() && GameState == 3 && RaceObjectPtr->tick > 100 && !IsGameMenu(CurrentScreen); },
         [] { Shot(); }},  // shot 10
        {"loaded replay shot", [] { return true; }, [] { real_clock_run::PressKey(VkEscape); }},
        {"loaded replay menu", [] { return MenuTitled("Replay Menu (loaded)"); }, [] { Click("end race"); }},
        // 12.
        {"entry at last", [] { return On("entry") && GameSessionPtr == nullptr; }, [] { real_clock_run::PressKey(VkEscape); }},
        {"exit box", [] { return PageName(CurrentScreen) != "entry"; }, [] { real_clock_run::PressKey('Y'); }},
        {"credits", [] { return PageName(CurrentScreen) == "credits"; }, [] { real_clock_run::PressKey(' '); }},
    });
    EXPECT_EQ(code, 0);
    std::printf("pages: %s\n", Joined().c_str());
    std::error_code listError;
    for (const auto &entry : fs::directory_iterator("data/spr", listError)) {
        std::printf("replay file: %s\n", entry.path().string().c_str());
    }
    std::printf("game state %d\n", GameState);
    EXPECT_NE(SavedReplay().find("oadtest"), std::string::npos);
    std::error_code error;
    const uintmax_t size = fs::file_size("data/grids/cfg.rac", error);
    EXPECT_FALSE(error);
    EXPECT_GE(size, 3u * 260u);
    EXPECT_LT(size, 4u * 260u);
    EXPECT_EQ(TrackConfig, 2);
    ASSERT_EQ(MainRun.shots, 10);
    for (int number = 1; number <= 10; ++number) {
        const Picture shot = ReadShot(number);
        ASSERT_GT(shot.width, 0) << number;
        // No shot is one flat colour.
        EXPECT_GT(shot.Count(-1.0f, -1.0f, 1.0f, 1.0f, IsWhite), 20) << number;
    }
    // The menu pages keep their look: entry, track screen, lobby, replays.
    const std::pair<int, const char *> pages[] = {{2, "entry"}, {3, "track"}, {4, "lobby"}, {9, "replays"}};
    for (const auto &[number, name] : pages) {
        picture_test::ExpectMatchesReference(ReadShot(number),
                                             std::string(build_paths::AppTestData()) + "/main_road_" + name + ".pgm");
    }
    // The lit start lights at the top left.
    const Picture grid = ReadShot(5);
    EXPECT_GT(grid.Count(-1.0f, -1.0f, -0.6f, -0.6f,
                         [](int r, int g, int b) {
                             return (r > 180 && g < 90 && b < 90) || (g > 150 && r < 100 && b < 100);
                         }),
              10);
    // The lobby's green GO at the bottom right.
    const Picture lobby = ReadShot(4);
    const uint8_t *go = lobby.At(lobby.ToX(0.85f), lobby.ToY(0.96f));
    EXPECT_GT(go[1], 150);
    EXPECT_LT(go[0], 150);
}

}  // namespace

namespace {

// The window's close button on each front-end screen: one short run each,
// reaching the screen as a person does, taking its shot (compared with the
// screen's reference where it holds still) and closing the window. The
// program ends in order without the credits (unless it was on them), with
// exit code 0, "EXIT" last in deb.log and cfg.txt written.
struct CloseCase {
    const char *name;
    bool firstRun;
    std::vector<PathStep> (*way)();
    bool reference;
    void (*probe)(const Picture &shot);
};

// The test's name in listings.
void PrintTo(const CloseCase &c, std::ostream *out)
{
    *out << c.name;
}

// The start-up screen's loading line moves: its logo on black.
void ProbeStartup(const Picture &shot)
{
    EXPECT_GT(shot.Count(-0.8f, -0.2f, 0.8f, 0.2f, IsWhite), 500);
    EXPECT_GT(shot.Count(-1.0f, -1.0f, 1.0f, -0.5f, IsBlack), shot.width * shot.height / 6);
}

// The set-up page has a moving car and clocks: its yellow title and its green
// GO.
void ProbeSetup(const Picture &shot)
{
    EXPECT_GT(shot.Count(-1.0f, -1.0f, -0.6f, -0.93f, [](int r, int g, int b) { return r > 180 && g > 220 && b < 120; }),
              30);
    EXPECT_GT(shot.Count(0.75f, 0.93f, 1.0f, 1.0f, [](int r, int g, int b) { return g > 150 && r < 150 && b < 120; }),
              300);
}

bool ShotFileWritten()
{
    return fs::exists("data/shots/kzv_00000001.bmp");
}

std::vector<PathStep> ToStartup()
{
    return {{"start-up", [] { return IsStartupScreen(CurrentScreen) && RenderDevice.Device != nullptr; }, Shot}};
}

std::vector<PathStep> ToAgreement()
{
    return {
        {"driver page", [] { return CurrentScreen != nullptr && CurrentScreen == OpenDriverPage &&
                                    ItemWithText("next") != nullptr; },
         [] { Click("next"); }},
        {"agreement", [] { return On("help") && ItemWithText("agree") != nullptr; }, Shot},
    };
}

std::vector<PathStep> ToTips()
{
    std::vector<PathStep> way = ToAgreement();
    way.back().act = [] { Click("agree"); };
    way.push_back({"garage", [] { return On("garage") && ItemWithText("next") != nullptr; }, [] { Click("next"); }});
    way.push_back({"controls", [] { return ItemWithText("Options - Controls") != nullptr && ItemWithText("next") != nullptr; },
                   [] { Click("next"); }});
    way.push_back({"tips", [] { return On("tips") && ItemWithText("GO") != nullptr; }, Shot});
    return way;
}

std::vector<PathStep> ToEntry()
{
    return {{"entry", [] { return On("entry") && ItemWithText("Single player") != nullptr; }, Shot}};
}

std::vector<PathStep> ToSetup()
{
    return {
        {"entry", [] { return On("entry") && ItemWithText("Single player") != nullptr; },
         [] { Click("Single player"); }},
        {"setup", [] { return PageName(CurrentScreen) == "setup" && InterfaceItemCount > 0 && MainRun.passesOnStep > 20; },
         Shot},
    };
}

std::vector<PathStep> ToExitBox()
{
    return {
        {"entry", [] { return On("entry"); }, [] { real_clock_run::PressKey(VkEscape); }},
        {"exit box", [] { return CurrentScreen == MessageBoxDialog() && InterfaceItemCount > 0; }, Shot},
    };
}

std::vector<PathStep> ToCredits()
{
    return {
        {"entry", [] { return On("entry"); }, [] { real_clock_run::PressKey(VkEscape); }},
        {"exit box", [] { return CurrentScreen == MessageBoxDialog(); }, [] { real_clock_run::PressKey('Y'); }},
        {"credits", [] { return PageName(CurrentScreen) == "credits" && MainRun.passesOnStep > 250; }, Shot},
    };
}

class FrontEndCloseTest : public FrontEndPathTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(FrontEndCloseTest, TheCloseButtonEndsTheProgramInOrder)
{
    const CloseCase &c = GetParam();
    std::ofstream("cfg.txt") << "Start Windowed 1\nWindow 80 80 880 680\n" << (c.firstRun ? "" : "Welcome Z 0\n");
    std::vector<PathStep> steps = c.way();
    steps.push_back({"shot written", ShotFileWritten, [] { path_run::CloseWindow(); }});
    const int code = RunPath(steps);
    EXPECT_EQ(code, 0);
    std::ifstream config("cfg.txt");
    const std::string saved((std::istreambuf_iterator<char>(config)), std::istreambuf_iterator<char>());
    EXPECT_NE(saved.find("Ply Name "), std::string::npos);
    if (std::string(c.name) != "credits") {
        for (const std::string &page : MainRun.pages) {
            EXPECT_NE(page, "credits");
        }
    }
    const Picture shot = ReadShot(1);
    ASSERT_GT(shot.width, 0);
    if (c.reference) {
        picture_test::ExpectMatchesReference(shot, std::string(build_paths::AppTestData()) + "/front_end_" + c.name + ".pgm");
    }
    if (c.probe != nullptr) {
        c.probe(shot);
    }
}

INSTANTIATE_TEST_SUITE_P(EachScreen, FrontEndCloseTest,
                         ::testing::Values(CloseCase{"startup", false, ToStartup, false, ProbeStartup},
                                           CloseCase{"agreement", true, ToAgreement, true, nullptr},
                                           CloseCase{"tips", true, ToTips, true, nullptr},
                                           CloseCase{"entry", false, ToEntry, true, nullptr},
                                           CloseCase{"setup", false, ToSetup, false, ProbeSetup},
                                           CloseCase{"exit_box", false, ToExitBox, true, nullptr},
                                           CloseCase{"credits", false, ToCredits, true, nullptr}),
                         [](const ::testing::TestParamInfo<CloseCase> &info) { return std::string(info.param.name); });

}  // namespace
