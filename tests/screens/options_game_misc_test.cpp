// The Game and Misc option pages headless: font weights and the font list,
// the language rows' height, the message texts shared with the Controls
// page, the files written on closing; the frame limit's step table and the
// skin download choices against a fake download queue.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/data_stream.h"
#include "core/font_face_settings.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "net/downloader.h"
#include "race/driver_names.h"
#include "race/race_object.h"
#include "screens/help_screen.h"
#include "screens/options_controls.h"
#include "screens/options_game.h"
#include "screens/options_misc.h"
#include "ui/font.h"
#include "ui/interface_items.h"
#include "ui/translation.h"
#include "world/world.h"

namespace {

namespace fs = std::filesystem;

class OptionPagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = fs::current_path();
        folder = fs::temp_directory_path() /
                 ("kzv_game_misc_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // A run that was cut short may have left files here, and an old drv.nam would break the
        // check that the file is absent before closing.
        fs::remove_all(folder);
        fs::create_directories(folder / "data" / "misc");
        fs::create_directories(folder / "data" / "language");
        fs::current_path(folder);
        parent = MenuPage{};
        parent.Active = 1;
    }
    void TearDown() override
    {
        // A page still open is closed while the scratch folder is the working directory, because
        // closing writes files. RunChildPage after ClosePage carries the closing through and
        // leaves parent.Child null.
        if (parent.Child != nullptr) {
            ClosePage(parent.Child);
            RunChildPage(&parent);
        }
        SetCurrentScreen(nullptr);
        // The folder must stop being the working directory before it is removed; Windows refuses
        // to delete a directory in use.
        fs::current_path(home);
        fs::remove_all(folder);
    }
    // Starts the item list again and lets the open page fill it. Pointers into InterfaceItems from
    // an earlier frame then describe whatever now stands in that slot.
    void Frame()
    {
        BeginInterfaceFrame();
        RunChildPage(&parent);
    }
    // The text field of this frame whose label is the text.
    static const InterfaceItem *FieldLabelled(const char *label)
    {
        // The first match wins and a missing label gives null, so callers assert before they read
        // the item.
        for (int i = 0; i < InterfaceItemCount; ++i) {
            const InterfaceItem &item = InterfaceItems[i];
            if (item.Kind == ItemTextField && item.Arg2.p != nullptr &&
                std::strcmp(static_cast<const char *>(item.Arg2.p), label) == 0) {
                return &item;
            }
        }
        return nullptr;
    }

    fs::path home;
    fs::path folder;
    MenuPage parent{};
};

TEST_F(OptionPagesTest, FontWeightsStayInRangeAndNoFaceKeepsTheLanguages)
{
    const int savedPage = TranslationCodePage;
    // A double-byte page is made current so that a CodePage of 0 on the arrows must come from the
    // arrows themselves and not from the translation.
    TranslationCodePage = DoubleByteSlotTables[0];
    FontFaceSetting &setting = FontFaceSettings[0];
    const int savedWeight = setting.weight;
    GameOptionsPage *page = static_cast<GameOptionsPage *>(OpenChildPage(&parent, CreateGameOptionsPage(&parent)));
    struct Case {
        int weight;
        int direction;
        int expected;
    };
    // The arrows are the Latin page's angle quotes: the symbol table holds
    // instrument shapes at those bytes.
    Frame();
    int arrows = 0;
    for (int i = 0; i < InterfaceItemCount; ++i) {
        const InterfaceItem &item = InterfaceItems[i];
        if (item.Callback == GameStepFontWeight) {
            EXPECT_EQ(item.CodePage, 0) << i;
            ++arrows;
        }
    }
    EXPECT_EQ(arrows, 2);
    // A step is 100 and the range is 100 to 900: 500 goes to 600 with direction 1 and to 400 with
    // direction 0, while 900 up and 100 down stay where they are.
    for (const Case &c : {Case{900, 1, 900}, Case{100, 0, 100}, Case{500, 1, 600}, Case{500, 0, 400}}) {
        setting.weight = c.weight;
        GameStepFontWeight(page, 0, c.direction);
        EXPECT_EQ(setting.weight, c.expected) << c.weight << " " << c.direction;
    }
    // No glyph back end here, so no face: the languages stay.
    GameToggleFontList(page);
    EXPECT_EQ(page->fontList, 0u);
    setting.weight = savedWeight;
    TranslationCodePage = savedPage;
}

TEST_F(OptionPagesTest, FortyLanguagesShrinkTheRows)
{
    for (int i = 0; i < 40; ++i) {
        std::ofstream(fs::path("data") / "language" / ("Lang" + std::to_string(i) + ".txt")) << "x";
    }
    // This makes 41 text files in the folder, yet the count must be 40: help.txt is no language.
    std::ofstream(fs::path("data") / "language" / "help.txt") << "x";
    FileList list;
    FillLanguageList(&list);
    EXPECT_EQ(list.Count, 40);
    EXPECT_NEAR(GameLanguageRowHeight(list.Count), 0.0475f, 1e-6f);
    EXPECT_NEAR(GameLanguageRowHeight(12), 0.05f, 1e-6f);
}

TEST_F(OptionPagesTest, ACtrlF3TextIsTheControlsPagesText)
{
    GameOptionsPage *page = static_cast<GameOptionsPage *>(OpenChildPage(&parent, CreateGameOptionsPage(&parent)));
    page->editorMode = 2;
    Frame();
    const InterfaceItem *game = FieldLabelled("CTRL + F3");
    ASSERT_NE(game, nullptr);
    // The address is copied out now, since the next frame overwrites the item that game points at.
    const void *gameText = game->Param.p;
    ClosePage(page);
    RunChildPage(&parent);

    const int savedType = ControlType;
    ControlType = 1;
    ControlsOptionsPage *controls =
        static_cast<ControlsOptionsPage *>(OpenChildPage(&parent, ControlsOptionsPageCreate(&parent, 0)));
    ControlsSelectTab(controls, 0, ControlsTabCtrl);
    Frame();
    const InterfaceItem *field = FieldLabelled("CTRL + F3");
    ASSERT_NE(field, nullptr);
    // Addresses are compared, not characters: both pages edit one buffer, so a text typed on
    // either shows on the other.
    EXPECT_EQ(field->Param.p, gameText);
    ControlType = savedType;
}

TEST_F(OptionPagesTest, TheGamePageWritesTheNamesAndMessagesWhenItCloses)
{
    OpenChildPage(&parent, CreateGameOptionsPage(&parent));
    Frame();
    // Opening and drawing the page must not write yet, which ties the files found below to the
    // closing.
    EXPECT_FALSE(fs::exists(fs::path("data") / "misc" / "drv.nam"));
    ClosePage(parent.Child);
    RunChildPage(&parent);
    EXPECT_EQ(parent.Child, nullptr);
    EXPECT_TRUE(fs::exists(fs::path("data") / "misc" / "drv.nam"));
    EXPECT_TRUE(fs::exists(fs::path("data") / "misc" / "fkeys.msg"));
    EXPECT_TRUE(fs::exists("cfg.txt"));
}

TEST_F(OptionPagesTest, TheFrameLimitStepsThroughItsTable)
{
    std::vector<int> raised;
    // Values are milliseconds per frame, so raising the rate shortens them: 20 ms is 50 frames a
    // second, 10 ms is 100. The loop ends because direction 1 moves towards 10 at each step.
    for (int ms = 20; ms > 10;) {
        ms = NextFrameLimit(ms, 1);
        raised.push_back(ms);
    }
    EXPECT_EQ(raised, std::vector<int>({19, 18, 17, 16, 15, 14, 13, 12, 11, 10}));
    EXPECT_EQ(NextFrameLimit(10, 1), 10);
    std::vector<int> lowered;
    // Downwards the steps are uneven, from 20 to 22, 25 and so on to 100 ms, or 10 frames a
    // second.
    for (int ms = 20; ms < 100;) {
        ms = NextFrameLimit(ms, 0);
        lowered.push_back(ms);
    }
    EXPECT_EQ(lowered, std::vector<int>({22, 25, 28, 30, 33, 40, 50, 55, 67, 83, 100}));
    // At the table's first entry the rate goes no lower.
    EXPECT_EQ(NextFrameLimit(100, 0), 100);
    EXPECT_EQ(NextFrameLimit(15, 0), 16);
    // A value not in the table counts as its first entry.
    EXPECT_EQ(NextFrameLimit(45, 0), 100);
    // 45 is taken as 100, whose next faster neighbour is 83.
    EXPECT_EQ(NextFrameLimit(45, 1), 83);

    const int savedLimit = GameLimitFps;
    const int savedTime = MinFrameTime;
    MinFrameTime = 20;
    GameLimitFps = 0;
    // With the limit switched off the step leaves the time at 20; once it is on, the same call
    // gives 19.
    MiscStepFrameLimit(nullptr, 0, 1);
    EXPECT_EQ(MinFrameTime, 20);
    GameLimitFps = 1;
    MiscStepFrameLimit(nullptr, 0, 1);
    EXPECT_EQ(MinFrameTime, 19);
    GameLimitFps = savedLimit;
    MinFrameTime = savedTime;
}

// --- Skin downloads against a fake queue -----------------------------------------

std::vector<SkinDownloadEntry> FakeQueue;
// Lock depth: 1 while the code under test holds the queue, back to 0 once its calls are paired.
int FakeLocks = 0;

void FakeLock()
{
    ++FakeLocks;
}
void FakeUnlock()
{
    --FakeLocks;
}
void FakeRemoveKind(int helmets)
{
    EXPECT_EQ(FakeLocks, 1);
    // Walks from the back so that an erase does not shift entries still to be visited, and stops
    // before index 0, the transfer under way. An empty queue or one of a single entry skips the
    // loop.
    for (size_t i = FakeQueue.size(); i-- > 1;) {
        const bool helmet = std::strcmp(FakeQueue[i].code, "HEL") == 0;
        // A non-zero argument removes the "HEL" entries, zero removes the car skins.
        if (helmet == (helmets != 0)) {
            FakeQueue.erase(FakeQueue.begin() + static_cast<long>(i));
        }
    }
}
int FakeCopy(SkinDownloadEntry *out, int max)
{
    // Never writes past the caller's max entries; the return value is the number copied.
    const int n = static_cast<int>(FakeQueue.size()) < max ? static_cast<int>(FakeQueue.size()) : max;
    for (int i = 0; i < n; ++i) {
        out[i] = FakeQueue[static_cast<size_t>(i)];
    }
    return n;
}
int FakeAllowed()
{
    return 1;
}
// Appends without looking for duplicates, so the queue's size shows how often the code under test
// asked.
int FakeQueueSkin(const char *code, const char *skin, int large)
{
    SkinDownloadEntry entry{};
    std::snprintf(entry.code, sizeof(entry.code), "%s", code);
    std::snprintf(entry.skin, sizeof(entry.skin), "%s", skin);
    entry.large = static_cast<uint32_t>(large);
    FakeQueue.push_back(entry);
    return 1;
}

SkinDownloadEntry Entry(const char *code, const char *skin)
{
    SkinDownloadEntry entry{};
    std::snprintf(entry.code, sizeof(entry.code), "%s", code);
    std::snprintf(entry.skin, sizeof(entry.skin), "%s", skin);
    return entry;
}

class MiscSkinsTest : public OptionPagesTest {
protected:
    void SetUp() override
    {
        OptionPagesTest::SetUp();
        savedQueue = SkinQueue;
        // The fakes go in before the page is created, so the page never sees the real queue.
        SkinQueue = {FakeLock, FakeUnlock, FakeRemoveKind, FakeCopy, FakeAllowed, FakeQueueSkin};
        FakeQueue.clear();
        savedCars = AutoGetSkins;
        savedHelmets = HelmetSkins;
        AutoGetSkins = 1;
        HelmetSkins = 1;
        page = static_cast<MiscOptionsPage *>(OpenChildPage(&parent, CreateMiscOptionsPage(&parent)));
    }
    void TearDown() override
    {
        // The base class goes first: it closes the page while the fakes are still installed. The
        // saved services and settings return after that.
        OptionPagesTest::TearDown();
        SkinQueue = savedQueue;
        AutoGetSkins = savedCars;
        HelmetSkins = savedHelmets;
    }

    SkinQueueServices savedQueue{};
    int savedCars = 0;
    int savedHelmets = 0;
    MiscOptionsPage *page = nullptr;
};

TEST_F(MiscSkinsTest, DecliningTheLargeSkinsHelpRestoresBothChoices)
{
    // Both choices stand at 2, the large skins, before the handler runs. It opens the help page as
    // a child and sets pendingHelp, which marks that an answer is awaited.
    HelmetSkins = 2;
    AutoGetSkins = 2;
    MiscOnCarSkinsChange(page);
    ASSERT_NE(page->Child, nullptr);
    EXPECT_EQ(page->pendingHelp, 1);
    // Zero stands for declined. The page reads it in the frame after its child closes and drops
    // both choices to 1, not to 0.
    HelpAccepted = 0;
    ClosePage(page->Child);
    Frame();
    EXPECT_EQ(page->pendingHelp, 0);
    EXPECT_EQ(AutoGetSkins, 1);
    EXPECT_EQ(HelmetSkins, 1);
}

TEST_F(MiscSkinsTest, HelmetsOffKeepsTheTransferUnderWayAndTheCarSkins)
{
    // Index 0 is a helmet but is being transferred, so it stays; "Red" at index 2 goes; both car
    // skins stay. Four entries become three.
    FakeQueue = {Entry("HEL", "Under way"), Entry("XRT", "Blue"), Entry("HEL", "Red"), Entry("FXO", "Green")};
    HelmetSkins = 0;
    MiscOnHelmetSkinsChange(page);
    EXPECT_EQ(FakeLocks, 0);
    ASSERT_EQ(FakeQueue.size(), 3u);
    EXPECT_STREQ(FakeQueue[0].skin, "Under way");
    EXPECT_STREQ(FakeQueue[1].skin, "Blue");
    EXPECT_STREQ(FakeQueue[2].skin, "Green");
}

TEST_F(MiscSkinsTest, MissingSkinsAreQueuedUnlessTheDownloadIsNewEnough)
{
    World *world = WorldCreate();
    CurrentWorld = world;
    RaceObject *race = CreateRaceObject();
    PlayerInfo info{};
    std::snprintf(info.name, sizeof(info.name), "%s", "Anna");
    PlayerSlot *slot = race->AddSlot(info);
    std::snprintf(slot->carName, sizeof(slot->carName), "%s", "XRT");
    std::snprintf(slot->colours.skin, sizeof(slot->colours.skin), "%s", "Blue");
    alignas(8) static uint8_t carStandIn[8];
    slot->car = reinterpret_cast<CarObject *>(carStandIn);  // only its presence counts here
    fs::create_directories(fs::path("data") / "skins_x");
    const std::string downloaded = "data/skins_x/XRT_Blue.dds";
    std::ofstream(downloaded) << "dds";
    const uint32_t fileMinutes = GetFileTimeMinutes("data\\skins_x\\XRT_Blue.dds");
    const uint32_t savedStart = StartFileTimeMinutes;
    // The car's skin is 100 minutes newer than the file in both cases, which leaves the start time
    // to decide.
    slot->skinTime = fileMinutes + 100;

    struct Case {
        uint32_t start;
        size_t queued;
    };
    // Older than both the car's skin and this start: fetched again.
    for (const Case &c : {Case{fileMinutes + 10, 1}, Case{fileMinutes - 10, 0}}) {
        // A start 10 minutes after the file makes the file older than both times and queues one
        // skin; a start 10 minutes before it queues none.
        FakeQueue.clear();
        StartFileTimeMinutes = c.start;
        MiscOnCarSkinsChange(page);
        EXPECT_EQ(FakeQueue.size(), c.queued) << c.start;
    }
    // Missing altogether: fetched.
    fs::remove(downloaded);
    FakeQueue.clear();
    // The start time is still the one that queued nothing, so the missing file alone explains the
    // new entry.
    MiscOnCarSkinsChange(page);
    ASSERT_EQ(FakeQueue.size(), 1u);
    EXPECT_STREQ(FakeQueue[0].code, "XRT");
    EXPECT_STREQ(FakeQueue[0].skin, "Blue");

    StartFileTimeMinutes = savedStart;
    slot->car = nullptr;
    DeleteRaceObject();
    CurrentWorld = nullptr;
    WorldDestroy(world);
}

}  // namespace
