// The Driver page headless in a folder of its own: driver profiles created,
// renamed, switched and deleted as files, the gearbox table, the figure
// arrows over hidden figures, and closing refused by the race.
#include "screens/options_driver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/main_window.h"
#include "core/player_file.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "race/race_links.h"
#include "render/screen_modes.h"
#include "scene/human_file.h"
#include "screens/skin_page.h"
#include "ui/dialogs.h"
#include "ui/interface_items.h"

namespace {

namespace fs = std::filesystem;

// What the guestJoining link returns during these tests: 1 makes the page refuse to close. It
// stands outside the class because the lambda that reads it captures nothing.
int DriverGuestJoining = 0;

// Runs the Driver page on real player files in a folder of the test's own. SetUp writes a profile
// for Anna, so there is one driver on disk before the page opens. The tests call the page's
// handlers directly and then look at three things: the PlayerName global, the files, and the
// page's message box.
class DriverPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = fs::current_path();
        folder = fs::temp_directory_path() /
                 ("kzv_driver_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder);
        fs::create_directories(folder / "data" / "misc");
        fs::current_path(folder);
        savedName = PlayerName;
        savedFigure = DriverAnimationSetting;
        savedLinks = RaceLinks;
        DriverGuestJoining = 0;
        // Just this link is replaced; the others stay as they were. The whole table comes back in
        // TearDown.
        RaceLinks.guestJoining = [] { return DriverGuestJoining; };
        // The full record is zeroed before the name is set, so that the file written next holds no
        // settings of another test.
        std::memset(&PlayerName, 0, sizeof(PlayerName));
        std::snprintf(PlayerName.name, sizeof(PlayerName.name), "%s", "Anna");
        ASSERT_EQ(WritePlayerFile(), 1);
        parent = MenuPage{};
        parent.Active = 1;
    }
    void TearDown() override
    {
        if (parent.Child != nullptr) {
            // Without this a test that left a guest joining would have its close refused here, and
            // the page would outlive the test.
            DriverGuestJoining = 0;
            ClosePage(parent.Child);
            RunChildPage(&parent);
        }
        SetCurrentScreen(nullptr);
        PlayerName = savedName;
        DriverAnimationSetting = savedFigure;
        RaceLinks = savedLinks;
        fs::current_path(home);
        fs::remove_all(folder);
    }
    DriverOptionsPage *Open(int firstRun = 0)
    {
        return static_cast<DriverOptionsPage *>(OpenChildPage(&parent, DriverOptionsPageCreate(&parent, firstRun)));
    }
    // The path is relative, so it is right only while the working directory is the test's folder.
    static bool PlayerFile(const char *name)
    {
        return fs::exists(fs::path("data") / "misc" / (std::string(name) + ".ply"));
    }
    // The text of the message box the page opened, then the box closed.
    std::string TakeMessage(DriverOptionsPage *page)
    {
        // Copied into a string before the box closes. An empty result means that no box was open.
        std::string text = page->Child != nullptr ? MessageBoxText() : "";
        if (page->Child != nullptr) {
            ClosePage(page->Child);
            RunChildPage(page);
        }
        return text;
    }

    fs::path home;
    fs::path folder;
    MenuPage parent{};
    PlayerNameRecord savedName{};
    uint32_t savedFigure = 0;
    RaceLinkServices savedLinks{};
};

TEST_F(DriverPageTest, NewDriversNeedANameOfTheirOwn)
{
    DriverOptionsPage *page = Open();
    // Differs from Anna only in letter case and still counts as taken.
    DriverCreateDriver(page, "anna");
    EXPECT_EQ(TakeMessage(page), "Driver already exists");
    EXPECT_STREQ(PlayerName.name, "Anna");
    DriverCreateDriver(page, "");
    EXPECT_EQ(TakeMessage(page), "Can't save with no name");

    // A name cannot lead out of the folder.
    DriverCreateDriver(page, "..\\..\\Bert");
    // The backslashes are dropped and the dots stay, which turns two steps up into an ordinary
    // file name within the folder.
    EXPECT_STREQ(PlayerName.name, "....Bert");
    EXPECT_TRUE(PlayerFile("....Bert"));
    EXPECT_EQ(page->profileChanged, 1u);
    // The current driver is not in the list: after the switch to the new one, Anna is the one
    // entry left.
    ASSERT_EQ(page->profiles.Count, 1);
    EXPECT_STREQ(page->profiles.Entries[0].Name, "Anna");
}

TEST_F(DriverPageTest, RenamesKeepTheProfileWhenTheNewFileCannotBeWritten)
{
    DriverOptionsPage *page = Open();
    // Other letter case: allowed although the file exists.
    DriverChangeName(page, "ANNA");
    EXPECT_EQ(TakeMessage(page), "");
    EXPECT_STREQ(PlayerName.name, "ANNA");

    // The new file cannot be made: the old name and file stay.
    fs::create_directories(fs::path("data") / "misc" / "Carl.ply.tmp");
    // The directory made above has the name of the temporary file, so writing fails before the old
    // profile is touched.
    DriverChangeName(page, "Carl");
    EXPECT_STREQ(PlayerName.name, "ANNA");
    // Either spelling will do: a rename in letter case alone may leave the file name on disk as it
    // was.
    EXPECT_TRUE(PlayerFile("ANNA") || PlayerFile("Anna"));
    EXPECT_FALSE(PlayerFile("Carl"));

    // A plain rename moves the file.
    DriverChangeName(page, "Dora");
    EXPECT_STREQ(PlayerName.name, "Dora");
    EXPECT_TRUE(PlayerFile("Dora"));
    EXPECT_FALSE(PlayerFile("ANNA") || PlayerFile("Anna"));
}

TEST_F(DriverPageTest, SwitchingAndDeletingProfiles)
{
    DriverOptionsPage *page = Open();
    DriverCreateDriver(page, "Bert");
    ASSERT_EQ(page->profiles.Count, 1);
    // A damaged file: the error shows and the name comes back.
    std::ofstream(fs::path("data") / "misc" / "Anna.ply") << "not a player file";
    DriverOnProfile(page, 0, 0);
    // The message must name the damaged file. Taking it also closes the box, so the next step
    // starts without a child page.
    EXPECT_NE(TakeMessage(page).find("Anna.ply"), std::string::npos);
    EXPECT_STREQ(PlayerName.name, "Bert");

    DriverCreateDriver(page, "Carl");
    ASSERT_EQ(page->profiles.Count, 2);
    // Bert's file is the newest of the others: the first listed.
    fs::last_write_time(fs::path("data") / "misc" / "Anna.ply",
                        fs::last_write_time(fs::path("data") / "misc" / "Bert.ply") - std::chrono::hours(1));
    // The list was made before the file times changed, so it has to be read again for the new
    // order.
    DriverRefreshProfiles(page);
    ASSERT_STREQ(page->profiles.Entries[0].Name, "Bert");
    // Deleting asks first, then switches to the first listed driver.
    DriverOnDeleteDriver(page);
    // The box is closed here without being answered, so Carl's file must still exist. The
    // confirmed deletion is then called directly.
    EXPECT_NE(TakeMessage(page).find("Delete the selected driver?"), std::string::npos);
    EXPECT_TRUE(PlayerFile("Carl"));
    DriverDeleteConfirmed(page);
    EXPECT_FALSE(PlayerFile("Carl"));
    // Anna's file is still damaged and is now an hour older. A switch to the wrong entry would
    // therefore not end with Bert.
    EXPECT_STREQ(PlayerName.name, "Bert");
}

TEST_F(DriverPageTest, TheGearboxTable)
{
    struct Case {
        int kind;
        int controlType;
        uint8_t shifter;
        const char *label;
        uint8_t *setting;
    };
    // Kind 1 depends on the controls: the H-pattern needs control type 1 and shifter mode 2 or 3,
    // anything else in the table makes it sequential. Kinds 2 to 4 share one clutch setting
    // whatever the controls are, and kind 5 has none.
    const Case cases[] = {
        {1, 1, 2, "H-pattern gearbox", &ShifterAutoClutch},
        {1, 1, 3, "H-pattern gearbox", &ShifterAutoClutch},
        {1, 1, 1, "sequential operation of H-pattern gearbox", &AutoClutchType1},
        {1, 0, 2, "sequential operation of H-pattern gearbox", &AutoClutchType1},
        {2, 0, 0, "motorbike gearbox", &AutoClutchOther},
        {3, 1, 0, "sequential gearbox", &AutoClutchOther},
        {4, 0, 0, "sequential gearbox with ignition cut", &AutoClutchOther},
        {5, 1, 2, "paddle shift gearbox", nullptr},
    };
    const int savedType = ControlType;
    const uint8_t savedShifter = ShifterMode;
    for (const Case &c : cases) {
        ControlType = c.controlType;
        ShifterMode = c.shifter;
        // Set to null in each round, so that a result left from the round before cannot pass.
        const char *label = nullptr;
        uint8_t *setting = nullptr;
        DescribeGearbox(c.kind, &label, &setting);
        EXPECT_STREQ(label, c.label) << c.kind;
        EXPECT_EQ(setting, c.setting) << c.kind;
    }
    ControlType = savedType;
    ShifterMode = savedShifter;
}

TEST_F(DriverPageTest, TheArrowsPassOverHiddenFiguresAndStopWhenAllAreHidden)
{
    const HumanSystem saved = Humans;
    DriverRecord records[4] = {};
    CharacterModel *model = new CharacterModel[1];
    // Pose clips of which none is a standing one.
    model[0].clips[0].trackCount = 1;
    model[0].clips[1].trackCount = 1;
    Humans.loaded = 1;
    Humans.recordCount = 4;
    Humans.records = records;
    Humans.modelCount = 1;
    Humans.models = model;
    Humans.poseSets = nullptr;

    DriverAnimationSetting = 2;
    // Of four figures just number 2 can be chosen, so each step has to go round the others and
    // arrive at 2 again, in both directions.
    records[2].flags = DriverChoosable;
    DriverOptionsPage *page = Open();
    CtrlHeld = 0;
    ShiftHeld = 0;
    for (int value : {1, 0, 1}) {
        DriverStepFigure(page, 0, value);
        EXPECT_EQ(DriverAnimationSetting, 2u);
    }
    records[2].flags = 0;
    // Now no figure can be chosen. The search must end after one round and keep the setting
    // instead of going on for ever.
    DriverStepFigure(page, 0, 1);
    EXPECT_EQ(DriverAnimationSetting, 2u);
    DriverUpdateFigure(page);
    // Ctrl and Shift show the hidden ones too.
    CtrlHeld = 1;
    ShiftHeld = 1;
    DriverStepFigure(page, 0, 1);
    EXPECT_EQ(DriverAnimationSetting, 3u);
    CtrlHeld = 0;
    ShiftHeld = 0;

    // The page goes first, while the figures it shows still exist. Then the former Humans come
    // back, and the test's model is freed last.
    ClosePage(page);
    RunChildPage(&parent);
    Humans = saved;
    delete[] model;
}

TEST_F(DriverPageTest, ARefusedCloseKeepsThePageAndSavesNothing)
{
    DriverOptionsPage *page = Open();
    // A change that would be worth saving, so a missing cfg.txt really shows that the refused
    // close wrote nothing.
    std::snprintf(PlayerName.name, sizeof(PlayerName.name), "%s", "Anne");
    DriverGuestJoining = 1;
    ClosePage(page);
    RunChildPage(&parent);
    EXPECT_EQ(parent.Child, page);
    EXPECT_EQ(page->Active, 1);
    EXPECT_FALSE(fs::exists("cfg.txt"));
    // Accepted once the guest is in: settings saved, the page gone.
    DriverGuestJoining = 0;
    // The refusal may have left a message box on the page. It is removed first, so that the second
    // close meets the page alone.
    if (page->Child != nullptr) {
        ClosePage(page->Child);
        RunChildPage(page);
    }
    ClosePage(page);
    RunChildPage(&parent);
    EXPECT_EQ(parent.Child, nullptr);
    EXPECT_TRUE(fs::exists("cfg.txt"));
    EXPECT_EQ(OpenDriverPage, nullptr);
}

TEST_F(DriverPageTest, FirstRunModeIgnoresEsc)
{
    DriverOptionsPage *page = Open(1);
    EXPECT_STREQ(page->Background, "garage");
    page->Key(page, 27);
    EXPECT_EQ(page->Active, 1);
    DriverOptionsPage *tab = nullptr;
    ClosePage(page);
    RunChildPage(&parent);
    // Closing in first run mode writes no settings file, unlike the ordinary close in the test
    // before.
    EXPECT_FALSE(fs::exists("cfg.txt"));
    tab = Open(0);
    tab->Key(tab, 27);
    // The key just marks the page as closing. TearDown runs the parent and finishes it.
    EXPECT_EQ(tab->Active, 0);
}

}  // namespace

namespace {

// The helmet button of one built frame of the page.
const InterfaceItem *DriverHelmetButton(DriverOptionsPage *page)
{
    BeginInterfaceFrame();
    page->Run(page);
    for (int i = 0; i < InterfaceItemCount; ++i) {
        // Compares the address of the page's own label and not its text, so another item with the
        // same words is not taken. The callback tells the button from plain text.
        if (InterfaceItems[i].Text.p == page->helmetLabel && InterfaceItems[i].Callback != nullptr) {
            return &InterfaceItems[i];
        }
    }
    return nullptr;
}

TEST_F(DriverPageTest, TheHelmetListShowsPicturesOrConvertsThemFirst)
{
    const int savedDds = LocalSkinsDds;
    char savedHelmet[PlayerSkinSize];
    std::memcpy(savedHelmet, PlayerDefaultSkin, PlayerSkinSize);
    DriverOptionsPage *page = Open();

    // Uncompressed skins: the converted ones and the pictures, at once.
    LocalSkinsDds = 0;
    const InterfaceItem *button = DriverHelmetButton(page);
    ASSERT_NE(button, nullptr);
    button->Callback(button->Owner, 1, button->Param.i);
    ASSERT_NE(page->Child, nullptr);
    const FileChoicePage *list = static_cast<const FileChoicePage *>(page->Child);
    // With LocalSkinsDds 0 nothing is converted: the list opens within the click and searches two
    // places, the converted skins and the pictures.
    EXPECT_STREQ(list->pattern, "data\\skins_dds\\HEL_*.dds");
    EXPECT_STREQ(list->secondPattern, "data\\skins\\HEL_*.jpg");
    // The chosen name loses its prefix and becomes the player's helmet.
    list->answer(page, "HEL_STRIPES", 0);
    EXPECT_STREQ(PlayerDefaultSkin, "STRIPES");
    EXPECT_STREQ(page->helmetLabel, "STRIPES");
    EXPECT_EQ(page->helmetChanged, 1u);
    ClosePage(page->Child);
    RunChildPage(page);

    // Compressed skins: two pictures to convert, one a frame with nothing
    // else shown, then the list of the converted skins alone.
    LocalSkinsDds = 1;
    fs::create_directories("data/skins");
    // Not a real picture, so its conversion cannot succeed. The count must go down all the same,
    // or the page would never get to the list.
    std::ofstream("data/skins/HEL_ONE.jpg") << "not a picture";
    std::ofstream("data/skins/HEL_TWO.jpg") << "not a picture";
    button = DriverHelmetButton(page);
    ASSERT_NE(button, nullptr);
    button->Callback(button->Owner, 1, button->Param.i);
    EXPECT_EQ(page->skinsToConvert, 2u);
    EXPECT_EQ(page->Child, nullptr);
    // The first frame handles one of the two pictures and builds no items. The second takes the
    // count to 0 and opens the list in that same frame.
    BeginInterfaceFrame();
    page->Run(page);
    EXPECT_EQ(InterfaceItemCount, 0);
    EXPECT_EQ(page->Child, nullptr);
    BeginInterfaceFrame();
    page->Run(page);
    EXPECT_EQ(page->skinsToConvert, 0u);
    ASSERT_NE(page->Child, nullptr);
    list = static_cast<const FileChoicePage *>(page->Child);
    EXPECT_STREQ(list->pattern, "data\\skins_dds\\HEL_*.dds");
    EXPECT_STREQ(list->secondPattern, "");
    ClosePage(page->Child);
    RunChildPage(page);

    LocalSkinsDds = savedDds;
    std::memcpy(PlayerDefaultSkin, savedHelmet, PlayerSkinSize);
}

}  // namespace
