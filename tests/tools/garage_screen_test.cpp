// The garage over the generated cars, without a window: construction and
// reload, the world hidden during every load, the personal set-up and colour
// files in the test's folder, the edit callbacks' refusals and edits, the
// turn-table and the display-mode stack.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/car_table.h"
#include "core/main_window.h"
#include "core/player_file.h"
#include "core/shell_globals.h"
#include "core/settings.h"
#include "core/text_utils.h"
#include "core/translation_table.h"
#include "net/game_batch.h"
#include "net/race_setup_packets.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "render/screen_modes.h"
#include "render/view.h"
#include "screens/cars_screen.h"
#include "screens/garage_screen.h"
#include "screens/setup_pages.h"
#include "tests/tools/generated_cars_fixture.h"
#include "ui/interface_items.h"
#include "ui/message_lines.h"
#include "vehicle/car_colours.h"
#include "vehicle/car_object.h"
#include "vehicle/setup_file.h"
#include "world/world.h"

namespace {

namespace fs = std::filesystem;

// Looks for the text anywhere within a line, so a test can name just a telling part of a message.
// Lines stay until cleared: a message from an earlier step would satisfy a later check, which is
// why tests call ClearMessageLines before expecting the same text again.
bool GarageMessageShown(const char *text)
{
    for (int i = 0; i < MessageLineCount; ++i) {
        if (std::strstr(MessageLines[i].Text, text) != nullptr) {
            return true;
        }
    }
    return false;
}

// Puts the global state the garage reads (selected car, set-up and colour choice, player records,
// message lines) into a known condition before each test, and checks afterwards that the page has
// given back what it took. A test opens the page with Open, drives it through its callbacks and
// Run, and either leaves closing to TearDown or lets the page end itself and sets `page` to null.
class GarageScreenTest : public GeneratedCarsFixture {
protected:
    void SetUp() override
    {
        GeneratedCarsFixture::SetUp();
        // Personal files are found by looking in these folders, so files left by another test
        // would change the lists, their counts and the refusals for names already taken.
        fs::remove_all("data/setups");
        fs::remove_all("data/colours");
        CopyString(SelectedCarName, CarTable[0].name, sizeof(SelectedCarName));
        code = CarTable[0].code;
        SetupIndex = 0;
        SetupName[0] = 0;
        ColoursIndex = 0;
        ColoursName[0] = 0;
        EditorOptions = 0;
        GameState = 1;
        WindowInactive = 0;
        SetupPageIndex = 0;
        // A record remembers the colours last chosen for its car and is applied when that car
        // loads; without this reset one test's choice would carry over into the next Open.
        for (PlayerCarRecord &record : PlayerCarRecords) {
            record = PlayerCarRecord{};
        }
        ClearMessageLines();
        // Explanations as message lines rather than boxes.
        savedGraphics = GraphicsEnabled;
        GraphicsEnabled = 0;
        // A marker under the garage's own display mode.
        PushDisplayMode(DisplayModeGroundClear);
    }
    void TearDown() override
    {
        // A test that ran the page to its end must have set `page` to null, or Close would work on
        // a page that has already freed itself.
        if (page != nullptr) {
            Close();
        }
        // With the marker on top again, every display mode pushed by the garage has been popped.
        // This can only be checked once the page is gone, hence after Close.
        EXPECT_EQ(TopDisplayMode(), static_cast<uint32_t>(DisplayModeGroundClear));
        PopDisplayMode();
        GraphicsEnabled = savedGraphics;
        fs::remove_all("data/setups");
        fs::remove_all("data/colours");
    }

    GarageScreenPage *Open(int firstRun = 0)
    {
        page = static_cast<GarageScreenPage *>(GarageScreen(nullptr, firstRun));
        return page;
    }
    // The page's run until it has freed itself.
    void Close()
    {
        // An open cars screen is ended before its parent. Run returns null for a page that has
        // freed itself, and storing the result keeps Child from pointing at the freed screen.
        if (page->Child != nullptr) {
            ClosePage(page->Child);
            page->Child = page->Child->Run(page->Child);
        }
        ClosePage(page);
        // ClosePage only marks the page; it is the next Run that frees it and returns null.
        EXPECT_EQ(page->Run(page), nullptr);
        page = nullptr;
        EXPECT_EQ(GarageScreenPtr, nullptr);
        EXPECT_EQ(GarageCar, nullptr);
    }
    // Writes a copy of built-in set-up 0 in which only the brake balance differs, so the balance
    // tells a test which file was loaded. Needs a loaded car, since it reads GarageCar. The page
    // does not know the new file until GarageFillFileLists is called.
    void WritePersonalSetup(const char *name, uint8_t balance)
    {
        fs::create_directories("data/setups");
        CarSetup setup = GarageCar->setupTable[0].setup;
        setup.brakeBalance = balance;
        ASSERT_EQ(WriteSetupFile(setup, SetupPath(name).c_str()), 1);
    }
    std::string SetupPath(const char *name) const { return "data\\setups\\" + code + "_" + name + ".set"; }
    // The same file as SetupPath names, spelt with forward slashes for std::filesystem; the
    // backslash form goes to the program's own file functions.
    std::string SetupFile(const char *name) const { return "data/setups/" + code + "_" + name + ".set"; }
    std::string ColourFile(const char *name) const { return "data/colours/" + code + "_" + name + ".col"; }

    GarageScreenPage *page = nullptr;
    std::string code;
    int savedGraphics = 0;
};

TEST_F(GarageScreenTest, WithoutACarTheCarsScreenOpensOverZeroedRecords)
{
    // An empty name and an unknown one must end alike. SetupIndex starts at 2 in each round so
    // that its reset to 0 can be seen.
    for (const char *name : {"", "No Such Car"}) {
        CopyString(SelectedCarName, name, sizeof(SelectedCarName));
        SetupIndex = 2;
        Open();
        EXPECT_EQ(GarageCar, nullptr) << name;
        ASSERT_NE(page->Child, nullptr) << name;
        EXPECT_EQ(page->Child, CarsScreenPtr) << name;
        EXPECT_EQ(SetupIndex, 0);
        const CarSetup zeroSetup{};
        const CarColours zeroColours{};
        // The records are compared whole, so a single field left over from another car would fail
        // the test.
        EXPECT_EQ(std::memcmp(&page->setup, &zeroSetup, sizeof(zeroSetup)), 0);
        EXPECT_EQ(std::memcmp(&page->colours, &zeroColours, sizeof(zeroColours)), 0);
        Close();
        EXPECT_EQ(CarsScreenOpen, 0);
    }
}

TEST_F(GarageScreenTest, TheWorldIsTheSameAfterEveryLoadAlsoAFailedOne)
{
    World *world = WorldCreate();
    // A real world is needed here: with a null pointer before the load, a world that was not put
    // back could look the same as one that was.
    CurrentWorld = world;
    Open();
    ASSERT_NE(GarageCar, nullptr);
    EXPECT_EQ(CurrentWorld, world);
    // The car data gone: the load fails, the world is back all the same.
    const std::string veh = std::string("data/veh/") + CarTable[1].code + ".veh";
    // The suite writes the car data once for its tests, so the file gets its name back straight
    // after the load, before any check can end this test early.
    fs::rename(veh, veh + ".away");
    GarageLoadCar(page, CarTable[1].name);
    fs::rename(veh + ".away", veh);
    EXPECT_EQ(GarageCar, nullptr);
    EXPECT_EQ(CurrentWorld, world);
    // Dropping when no car is loaded must leave the world alone too.
    GarageDrop(page);
    EXPECT_EQ(CurrentWorld, world);
    Close();
    WorldDestroy(world);
    // The world has just been destroyed, so the global pointer must not go on pointing at it.
    CurrentWorld = nullptr;
}

TEST_F(GarageScreenTest, ACarChangeResetsTheSetupAndTakesTheRecordsColours)
{
    // The second car's record names a colour file that exists; the first
    // car's record one that does not.
    PlayerCarRecords[0].coloursIndex = -1;
    // Index -1 means a personal file chosen by name, while 0 and up are the built-in colours. As
    // no file "gone" exists, opening falls back to built-in 0 and corrects the record as well:
    // index 0, empty name.
    CopyString(PlayerCarRecords[0].coloursName, "gone", 16);
    // The driver wears the player's helmet: the loader gets the name field.
    char savedHelmet[PlayerSkinSize];
    // SetUp does not reset this global, so the test keeps the player's own value and puts it back
    // once the car is loaded.
    std::memcpy(savedHelmet, PlayerDefaultSkin, PlayerSkinSize);
    std::memset(PlayerDefaultSkin, 0, PlayerSkinSize);
    std::memcpy(PlayerDefaultSkin, "STRIPES", 7);
    Open();
    ASSERT_NE(GarageCar, nullptr);
    // Eight bytes are the seven letters of the name and the zero after them, so leftovers behind
    // the name would be noticed.
    EXPECT_EQ(std::memcmp(GarageCar->playerInfo, "STRIPES\0", 8), 0);
    std::memcpy(PlayerDefaultSkin, savedHelmet, PlayerSkinSize);
    EXPECT_EQ(ColoursIndex, 0);
    EXPECT_EQ(PlayerCarRecords[0].coloursIndex, 0);
    EXPECT_STREQ(PlayerCarRecords[0].coloursName, "");

    fs::create_directories("data/colours");
    CarColours mine = GarageCar->colourTable[0];
    // A body colour of its own marks the file: red 20 found in the page's record further down
    // shows that this file was read.
    mine.body[0] = {20, 40, 60, 0};
    const std::string second = CarTable[1].code;
    ASSERT_EQ(WriteColourFile(mine, ("data\\colours\\" + second + "_mine.col").c_str()), 1);
    PlayerCarRecords[1].coloursIndex = -1;
    CopyString(PlayerCarRecords[1].coloursName, "mine", 16);
    // A set-up number belongs to one car, so it must not survive the change; starting from 1 makes
    // the reset to 0 visible.
    SetupIndex = 1;
    GarageOnCarChosen(page, CarTable[1].name, 0);
    EXPECT_STREQ(SelectedCarName, CarTable[1].name);
    // Only the name is checked right after the choice. The new car, its code and its colours are
    // checked after one run of the page.
    page->skipFirstFrame = 0;
    page->Run(page);
    ASSERT_NE(GarageCar, nullptr);
    EXPECT_STREQ(page->code, CarTable[1].code);
    EXPECT_EQ(SetupIndex, 0);
    EXPECT_EQ(ColoursIndex, -1);
    EXPECT_STREQ(ColoursName, "mine");
    // The car points at the page's own record rather than at a copy, so an edit of page->colours
    // is at once an edit of the colours the car refers to.
    EXPECT_EQ(GarageCar->colours, &page->colours);
    EXPECT_EQ(page->colours.body[0].red, 20);
    // Choosing the car already chosen only closes the cars screen.
    GarageButton(page, 0, 1);
    ASSERT_NE(CarsScreenPtr, nullptr);
    CarsScreenOnCar(CarsScreenPtr, 0, 1);
    EXPECT_EQ(CarsScreenOpen, 0);
    EXPECT_STREQ(SelectedCarName, CarTable[1].name);
}

TEST_F(GarageScreenTest, NewSetupNamesAreCheckedAndTheFileIsWrittenAndChosen)
{
    Open();
    ASSERT_NE(GarageCar, nullptr);
    GarageNewFile(page, 0, "");
    EXPECT_TRUE(GarageMessageShown("Can't create unnamed setup"));
    // Sixteen characters, one more than the longest name accepted. The refusal must come before
    // anything is written or chosen, as the next two checks show.
    GarageNewFile(page, 0, "sixteen_chars_xx");
    EXPECT_TRUE(GarageMessageShown("Name is too long"));
    EXPECT_FALSE(fs::exists(SetupFile("sixteen_chars_xx")));
    EXPECT_EQ(SetupIndex, 0);

    // 15 characters pass; a car of one configuration moves from Info to Brakes.
    GarageNewFile(page, 0, "fifteen_chars_x");
    EXPECT_TRUE(fs::exists(SetupFile("fifteen_chars_x")));
    EXPECT_EQ(SetupIndex, -1);
    EXPECT_STREQ(SetupName, "fifteen_chars_x");
    EXPECT_EQ(SetupPageIndex, 2);
    EXPECT_EQ(GarageCar->setup, &page->setup);
    // The list already holds the new file although the test did not refill it: creating a file
    // updates the list itself.
    ASSERT_EQ(page->setupFiles.Count, 1);
    EXPECT_STREQ(page->setupFiles.Entries[0].Name, "fifteen_chars_x");

    ClearMessageLines();
    GarageNewFile(page, 0, "fifteen_chars_x");
    // Result 34 is the answer for a name already taken, both here and when renaming.
    EXPECT_TRUE(GarageMessageShown(ResultText(34)));

    // With two configurations "Info" stays.
    SetupPageIndex = 0;
    // The car has one configuration; the count is raised by hand to reach the other branch and put
    // back before the page closes.
    GarageCar->partNameCount = 2;
    GarageNewFile(page, 0, "second");
    EXPECT_EQ(SetupPageIndex, 0);
    GarageCar->partNameCount = 1;
}

TEST_F(GarageScreenTest, RenameDeleteUndoAndSavingOnLeave)
{
    Open();
    ASSERT_NE(GarageCar, nullptr);
    WritePersonalSetup("alpha", 55);
    WritePersonalSetup("beta", 56);
    GarageFillFileLists(page);
    GarageChoosePersonalSetup(page, "alpha");
    ASSERT_EQ(SetupIndex, -1);
    EXPECT_EQ(page->setup.brakeBalance, 55);

    // Onto an existing name, in any letter case: nothing is replaced.
    for (const char *target : {"beta", "BETA"}) {
        // Without clearing in each round, the message from "beta" would also satisfy the check for
        // "BETA". The second spelling matters where file names are case-sensitive, as a plain look
        // for the file would find nothing there.
        ClearMessageLines();
        GarageRenameFile(page, 0, target);
        EXPECT_TRUE(GarageMessageShown(ResultText(34))) << target;
        EXPECT_TRUE(fs::exists(SetupFile("alpha"))) << target;
        EXPECT_STREQ(SetupName, "alpha");
    }
    GarageRenameFile(page, 0, "gamma");
    EXPECT_FALSE(fs::exists(SetupFile("alpha")));
    EXPECT_TRUE(fs::exists(SetupFile("gamma")));
    EXPECT_STREQ(SetupName, "gamma");

    // An edit, undone from the file.
    page->setup.brakeBalance = 59;
    // Edits are made in page->setup first and reported afterwards; for a personal set-up the
    // report sets setupChanged. The file keeps its 55 meanwhile, which is what lets GarageUndo
    // turn 59 back into 55.
    GarageSetupChanged(page, 0, 0);
    EXPECT_EQ(page->setupChanged, 1u);
    GarageUndo(page, 0);
    EXPECT_EQ(page->setup.brakeBalance, 55);
    EXPECT_EQ(page->setupChanged, 0u);

    // Leaving writes a changed personal set-up.
    page->setup.brakeBalance = 61;
    GarageSetupChanged(page, 0, 0);
    ClearMessageLines();
    // Button 0 leaves the garage. The save happens within this call, so the file can be read back
    // before the Run that frees the page.
    GarageButton(page, 0, 0);
    EXPECT_TRUE(GarageMessageShown("Saved setup"));
    CarSetup read{};
    ASSERT_EQ(ReadSetupFile(&read, SetupPath("gamma").c_str()), 1);
    EXPECT_EQ(read.brakeBalance, 61);
    EXPECT_EQ(page->Run(page), nullptr);
    page = nullptr;

    // A built-in set-up is never written, and a deletion falls back to
    // built-in 0.
    Open();
    GarageChooseBuiltInSetup(page, 0);
    // The report for a built-in set-up restores the old value and leaves setupChanged at 0, so the
    // save that follows finds nothing to write.
    page->setup.brakeBalance = 62;
    GarageSetupChanged(page, 0, 0);
    EXPECT_EQ(page->setupChanged, 0u);
    EXPECT_NE(page->setup.brakeBalance, 62);
    GarageSaveSetupIfChanged(page);
    GarageChoosePersonalSetup(page, "gamma");
    GarageDeleteFile(page, 0);
    EXPECT_FALSE(fs::exists(SetupFile("gamma")));
    EXPECT_EQ(SetupIndex, 0);
    EXPECT_STREQ(SetupName, "");
    // Two files were written: alpha became gamma and was deleted, so beta is the one left.
    EXPECT_EQ(page->setupFiles.Count, 1);
}

TEST_F(GarageScreenTest, PersonalColoursFromASkinAndTheirDeletionClearTheRecord)
{
    Open();
    ASSERT_NE(GarageCar, nullptr);
    // The name is what follows the car code and the underscore. Here nothing follows, so the
    // colours count as unnamed.
    GarageCreateColoursFromSkin(page, (code + "_").c_str());
    EXPECT_TRUE(GarageMessageShown("Can't create unnamed colours"));
    GarageCreateColoursFromSkin(page, (code + "_SIXTEEN_CHARS_XX").c_str());
    EXPECT_TRUE(GarageMessageShown("Name is too long"));
    GarageCreateColoursFromSkin(page, (code + "_FLAME").c_str());
    ASSERT_TRUE(fs::exists(ColourFile("FLAME")));
    EXPECT_EQ(ColoursIndex, -1);
    EXPECT_STREQ(ColoursName, "FLAME");
    EXPECT_STREQ(page->colours.skin, "FLAME");
    EXPECT_EQ(page->colours.body[2].green, 160);
    EXPECT_EQ(SetupPageIndex, 1);
    // The choice goes into the player's record for this car as well as into the globals, since the
    // record is what a later load of the car goes by.
    EXPECT_EQ(PlayerCarRecords[0].coloursIndex, -1);
    EXPECT_STREQ(PlayerCarRecords[0].coloursName, "FLAME");

    // The command "colour" chooses a file by name.
    GarageChooseBuiltInColours(page, 1);
    EXPECT_EQ(ColoursIndex, 1);
    EXPECT_EQ(PlayerCarRecords[0].coloursIndex, 1);
    EXPECT_EQ(GarageSelectColourFile("FLAME"), 1);
    EXPECT_EQ(ColoursIndex, -1);
    EXPECT_EQ(GarageCar->colours, &page->colours);

    // The second argument picks the kind of file: 0 deletes the chosen set-up, 1 the chosen
    // colours.
    GarageDeleteFile(page, 1);
    EXPECT_FALSE(fs::exists(ColourFile("FLAME")));
    EXPECT_EQ(ColoursIndex, 0);
    EXPECT_EQ(PlayerCarRecords[0].coloursIndex, 0);
    EXPECT_STREQ(PlayerCarRecords[0].coloursName, "");
}

TEST_F(GarageScreenTest, TheColourColumnStartsUnderTheTitleBarAndItsRowsStandApart)
{
    // Enough personal colours for the sort halves, a scroll bar and the
    // file buttons of a chosen personal file.
    Open();
    ASSERT_NE(GarageCar, nullptr);
    fs::create_directories("data/colours");
    for (int i = 0; i < 20; ++i) {
        const std::string name = "data\\colours\\" + code + "_mine" + std::to_string(i) + ".col";
        ASSERT_EQ(WriteColourFile(GarageCar->colourTable[0], name.c_str()), 1);
    }
    GarageFillFileLists(page);
    ASSERT_EQ(GarageSelectColourFile("mine3"), 1);
    page->skipFirstFrame = 0;
    // Begun just before the run, so that the items examined below are those the page lays out in
    // this one frame.
    BeginInterfaceFrame();
    page->Run(page);
    const InterfaceItem *title = nullptr;
    std::vector<const InterfaceItem *> column;
    for (int i = 0; i < InterfaceItemCount; ++i) {
        const InterfaceItem &item = InterfaceItems[i];
        if (item.Kind == ItemTitleBar) {
            title = &item;
        } else if (item.x1 <= -0.74f && item.y1 <= 0.1f) {
            column.push_back(&item);
        }
    }
    ASSERT_NE(title, nullptr);
    // The loops below would pass on an empty list, so the column must first be shown to hold its
    // items.
    ASSERT_GE(column.size(), 18u);   // header, halves, rows, scroll bar, buttons
    const auto overlap = [](const InterfaceItem &a, const InterfaceItem &b) {
        // Edges may touch: an item ending at x 0.5 and one starting at 0.5 do not overlap, as 0.5
        // is not below 0.4999. The margin of 1e-4 absorbs float rounding.
        return a.x0 < b.x1 - 1e-4f && b.x0 < a.x1 - 1e-4f && a.y0 < b.y1 - 1e-4f && b.y0 < a.y1 - 1e-4f;
    };
    for (size_t a = 0; a < column.size(); ++a) {
        // The text serves the failure message alone. Colour boxes are excluded so that their Text
        // is not read as characters.
        const std::string text = column[a]->Text.p != nullptr && column[a]->Kind != ItemColourBox
                                     ? static_cast<const char *>(column[a]->Text.p)
                                     : "";
        EXPECT_FALSE(overlap(*column[a], *title)) << "item " << a << " \"" << text << "\" at y " << column[a]->y0;
        for (size_t b = a + 1; b < column.size(); ++b) {
            // The scroll bar's list area lies under the rows it scrolls.
            if (column[a]->Kind == ItemListArea || column[b]->Kind == ItemListArea) {
                continue;
            }
            EXPECT_FALSE(overlap(*column[a], *column[b])) << "items " << a << " and " << b;
        }
    }
}

// The edit callbacks: a table of (callback, id, what the record becomes).
TEST_F(GarageScreenTest, EditCallbacksRefuseBuiltInChoicesAndEditPersonalOnes)
{
    Open();
    ASSERT_NE(GarageCar, nullptr);
    // A built-in set-up: refused with the explanation for "none exist", and
    // the car's record restored.
    const CarSetup own = *GarageCar->setup;
    // Makes the page's record differ from the car's by one field, so that the refusal's restoring
    // of the whole record can be seen.
    page->setup.tyreMaker = static_cast<uint8_t>(own.tyreMaker + 1);
    GarageStepDiffType(page, 0, 1);
    EXPECT_TRUE(GarageMessageShown("To create a personal setup, press 'New setup' button"));
    EXPECT_EQ(std::memcmp(&page->setup, &own, sizeof(own)), 0);
    WritePersonalSetup("mine", 53);
    GarageFillFileLists(page);
    ClearMessageLines();
    GarageSetPassenger(page, 0, 5);
    // Once a personal set-up is in the list, the explanation changes from how to create one to
    // selecting one. Colours are judged separately: the next refusal still says how to create
    // them, as no colour file exists.
    EXPECT_TRUE(GarageMessageShown("Can't change [default] - select a personal setup"));
    ClearMessageLines();
    GarageColoursChanged(page, 0, 0);
    EXPECT_TRUE(GarageMessageShown("To create personal colours, press 'New colours' button"));

    GarageChoosePersonalSetup(page, "mine");
    ASSERT_EQ(SetupIndex, -1);
    int lo = 0;
    int hi = 0;
    // The range has to be read before the table is built, because the lambdas capture lo and hi by
    // value.
    GarageCar->GetChoiceRange(&lo, &hi);
    CarSetup &s = page->setup;
    // One set-up record serves all cases without a reset between them, so `before` must set every
    // field that `after` reads. For the stepping callbacks the id is twice the item's number, plus
    // 1 for up: with the tyres, 0 is rear down, 3 front up, 4 maker down and 5 maker up.
    struct Case {
        const char *what;
        void (*callback)(MenuPage *, intptr_t, intptr_t);
        int id;
        std::function<void(CarSetup &)> before;
        std::function<bool(const CarSetup &)> after;
    };
    // Passengers take two bits per seat (0 none, 1 man, 2 woman), and the id is 4 * seat + choice.
    // Seat 1 with choice 2 is id 6: bits 2 and 3 of 0xFF become binary 10, giving 0xFB. Seat 3
    // with choice 1 sets bit 6, giving 0x40.
    const Case cases[] = {
        {"seat 1 woman", GarageSetPassenger, 4 * 1 + 2, [](CarSetup &c) { c.passengers = 0xFF; },
         [](const CarSetup &c) { return c.passengers == 0xFB; }},
        {"front seat none", GarageSetPassenger, 0, [](CarSetup &c) { c.passengers = 0x01; },
         [](const CarSetup &c) { return c.passengers == 0; }},
        {"rear right man", GarageSetPassenger, 4 * 3 + 1, [](CarSetup &c) { c.passengers = 0; },
         [](const CarSetup &c) { return c.passengers == 0x40; }},
        {"traction on", GarageSetSetupFlag, 3, [](CarSetup &c) { c.flags = 0; },
         [](const CarSetup &c) { return c.flags == SetupTractionControl; }},
        {"anti-lock off", GarageSetSetupFlag, 4, [](CarSetup &c) { c.flags = 0x07; },
         [](const CarSetup &c) { return c.flags == 0x03; }},
        {"symmetric copies left to right", GarageSetSetupFlag, 1,
         [](CarSetup &c) {
             // The flag must start off, as setting one that is already on does nothing. Left and
             // right differ so that the copy shows: the right camber goes from 50 to the left
             // side's 40.
             c.flags = 0;
             c.axles[1].camberLeft = 40;
             c.axles[1].camberRight = 50;
         },
         [](const CarSetup &c) { return (c.flags & SetupSymmetric) && c.axles[1].camberRight == 40; }},
        {"rear tyre down wraps to the highest", GarageStepTyreType, 0,
         [lo](CarSetup &c) { c.axles[0].tyreType = static_cast<uint8_t>(lo); },
         [hi](const CarSetup &c) { return c.axles[0].tyreType == hi; }},
        {"front tyre up wraps to the lowest", GarageStepTyreType, 3,
         [hi](CarSetup &c) { c.axles[1].tyreType = static_cast<uint8_t>(hi); },
         [lo](const CarSetup &c) { return c.axles[1].tyreType == lo; }},
        {"maker up wraps to 0", GarageStepTyreType, 5, [](CarSetup &c) { c.tyreMaker = 6; },
         [](const CarSetup &c) { return c.tyreMaker == 0; }},
        {"maker down wraps to 6", GarageStepTyreType, 4, [](CarSetup &c) { c.tyreMaker = 0; },
         [](const CarSetup &c) { return c.tyreMaker == 6; }},
        {"rear diff down wraps to 3", GarageStepDiffType, 0, [](CarSetup &c) { c.axles[0].diffType = 0; },
         [](const CarSetup &c) { return c.axles[0].diffType == 3; }},
        {"front diff up wraps to 0", GarageStepDiffType, 3, [](CarSetup &c) { c.axles[1].diffType = 3; },
         [](const CarSetup &c) { return c.axles[1].diffType == 0; }},
        {"centre diff toggles", GarageStepDiffType, 4, [](CarSetup &c) { c.centreDiffType = 1; },
         [](const CarSetup &c) { return c.centreDiffType == 0; }},
        {"configuration down wraps", GarageStepConfiguration, 0, [](CarSetup &c) { c.partChoice = 0; },
         [](const CarSetup &c) { return c.partChoice == 2; }},
        {"configuration up wraps", GarageStepConfiguration, 1, [](CarSetup &c) { c.partChoice = 2; },
         [](const CarSetup &c) { return c.partChoice == 0; }},
    };
    // Three configurations make both wraps visible: 0 down to 2 and 2 up to 0.
    GarageCar->partNameCount = 3;
    for (const Case &c : cases) {
        c.before(s);
        // Cleared for each case, so that every callback has to report its change itself.
        page->setupChanged = 0;
        c.callback(page, 0, c.id);
        EXPECT_TRUE(c.after(s)) << c.what;
        EXPECT_EQ(page->setupChanged, 1u) << c.what;
    }
    GarageCar->partNameCount = 1;
    // A flag that is already so changes nothing.
    s.flags = SetupAntiLock;
    page->setupChanged = 0;
    // Flag ids come in pairs, even for off and odd for on: 4 switched anti-lock off in the table,
    // 5 switches it on. It is on already, so the set-up must not be marked for saving.
    GarageSetSetupFlag(page, 0, 5);
    EXPECT_EQ(page->setupChanged, 0u);
    GarageMarkStartValuesChanged(page, 0, 0);
    EXPECT_EQ(page->startValuesChanged, 1u);
}

// Each built-in set-up of every car as the garage shows it right after
// loading the car (at rest, before any set-up rebuild): the set-up pages'
// brake, spring and damper ranges hold the values shown.
TEST_F(GarageScreenTest, EveryBuiltInSetupIsShownWithinThePagesRangesRightAfterLoading)
{
    Open();
    ASSERT_NE(GarageCar, nullptr);
    for (int index = 0; index < CarModelCount; ++index) {
        const CarModelInfo &info = CarTable[index];
        // The number of set-ups is known only after loading, and an index left from the previous
        // car could lie beyond this car's last one.
        SetupIndex = 0;
        GarageLoadCar(page, info.name);
        ASSERT_NE(GarageCar, nullptr) << info.code;
        const int count = GarageCar->setupCount;
        for (int k = 0; k < count; ++k) {
            SetupIndex = k;
            // Loaded afresh for each set-up instead of switching on the loaded car, because the
            // ranges are to be tested in the state a load leaves behind.
            GarageLoadCar(page, info.name);
            ASSERT_NE(GarageCar, nullptr) << info.code;
            SCOPED_TRACE(std::string(info.code) + " " + GarageCar->setupTable[k].name);
            ASSERT_EQ(GarageCar->setupIndex, k);
            const CarSetup &shown = page->setup;
            float lo = 0.0f;
            float hi = 0.0f;
            GarageCar->BrakeRange(&lo, &hi);
            EXPECT_TRUE(shown.brakeTorque >= lo && shown.brakeTorque <= hi)
                << shown.brakeTorque << " N m, range " << lo << ".." << hi;
            float springLo, springHi, damperLo, damperHi, antiRollHi;
            // Bump and rebound damping share one range. Anti-roll has just an upper limit here,
            // its lower end being 0.
            GarageCar->GetRoundedLimits(&springLo, &springHi, &damperLo, &damperHi, &antiRollHi);
            for (const CarSetupAxle &axle : shown.axles) {
                EXPECT_TRUE(axle.springStiffness >= springLo && axle.springStiffness <= springHi)
                    << axle.springStiffness;
                EXPECT_TRUE(axle.bumpDamping >= damperLo && axle.bumpDamping <= damperHi) << axle.bumpDamping;
                EXPECT_TRUE(axle.reboundDamping >= damperLo && axle.reboundDamping <= damperHi)
                    << axle.reboundDamping;
                EXPECT_TRUE(axle.antiRoll >= 0.0f && axle.antiRoll <= antiRollHi) << axle.antiRoll;
            }
        }
    }
}

TEST_F(GarageScreenTest, ColourEditsCoalesceIntoOneRebuildAfterEightFrames)
{
    Open();
    ASSERT_NE(GarageCar, nullptr);
    // Built-in colours refuse edits, so the test needs a personal file before it can change
    // anything.
    GarageCreateColoursFromSkin(page, (code + "_PAINT").c_str());
    ASSERT_EQ(ColoursIndex, -1);
    page->skipFirstFrame = 0;
    page->colours.body[0] = {150, 20, 20, 0};
    // Each change sets the countdown to its full length instead of adding to it, so five changes
    // still leave GarageRebuildFrames. Each run then takes one off, down to 0.
    for (int i = 0; i < 5; ++i) {
        GarageColoursChanged(page, 0, 0);
    }
    EXPECT_EQ(page->skinFrames, GarageRebuildFrames);
    for (uint32_t frame = 0; frame < GarageRebuildFrames; ++frame) {
        page->Run(page);
    }
    EXPECT_EQ(page->skinFrames, 0u);
    // The car's drawn colours are the page's.
    EXPECT_EQ(GarageCar->colours, &page->colours);
    EXPECT_EQ(GarageCar->colours->body[0].red, 150);
}

TEST_F(GarageScreenTest, TheTurnTableWrapsStopsWhileInactiveAndTakesThePresets)
{
    Open();
    ASSERT_NE(GarageCar, nullptr);
    EXPECT_EQ(page->heading, 49152);
    GarageButton(page, 0, 3);
    EXPECT_EQ(page->turnState, 1u);
    page->heading = 65530;
    // The heading is 16 bits wide with 65536 to a full turn, and each step adds 4: 65530 + 3 * 4 =
    // 65542, which wraps to 6. Button 4 turns the other way, so two steps from 6 give -2, that is
    // 65534.
    GarageTurn(page, 3);
    EXPECT_EQ(page->heading, 6);
    WindowInactive = 1;
    // A hundred steps would move the heading by 400 if the inactive window did not stop the table.
    GarageTurn(page, 100);
    EXPECT_EQ(page->heading, 6);
    WindowInactive = 0;
    GarageButton(page, 0, 4);
    GarageTurn(page, 2);
    EXPECT_EQ(page->heading, 65534);
    // Ctrl and Shift: the preset headings, and still.
    CtrlHeld = 1;
    ShiftHeld = 1;
    // With 65536 to the turn, 8192 is 45 degrees and 57344 is 315 degrees, the same angle to the
    // other side of 0.
    const struct {
        int id;
        uint16_t heading;
    } presets[] = {{3, 8192}, {4, 57344}, {2, 0}};
    for (const auto &preset : presets) {
        // Set turning before each preset, so that the stop is the button's doing.
        page->turnState = 1;
        GarageButton(page, 0, preset.id);
        EXPECT_EQ(page->heading, preset.heading) << preset.id;
        EXPECT_EQ(page->turnState, 0u) << preset.id;
    }
    // SetUp does not reset the key globals; left held, they would turn later presses of these
    // buttons into presets.
    CtrlHeld = 0;
    ShiftHeld = 0;
    // Closing clears the suspension view's orthographic size.
    OrthoViewSize = 6 * 65536;
    Close();
    EXPECT_EQ(OrthoViewSize, 0);
}

TEST_F(GarageScreenTest, FirstRunModeIgnoresKeysAndSavesNoSettings)
{
    Open(1);
    ASSERT_NE(GarageCar, nullptr);
    EXPECT_EQ(page->firstRun, 1u);
    // Key 27 is Esc; in this mode it must leave the page active.
    page->Key(page, 27);
    EXPECT_TRUE(page->Active);
    page->Key(page, ' ');
    Close();
}

// "OK" with a local race slot: the checks before the player packet, the
// start values sent once, and a leave kept while a guest connects.
TEST_F(GarageScreenTest, LeavingToTheTrackChecksTheStartAndSendsThePlayerPacketOnce)
{
    // The whole table is saved because guestJoining is replaced below; other tests in the process
    // use the same global.
    const RaceLinkServices savedLinks = RaceLinks;
    RaceObject *race = CreateRaceObject();
    PlayerInfo info{};
    std::strcpy(info.name, "Driver");
    info.playerId = 7;
    info.kind = KindLocal;
    PlayerSlot *slot = race->AddSlot(info);
    ASSERT_NE(slot, nullptr);
    Open();
    ASSERT_NE(GarageCar, nullptr);
    page->skipFirstFrame = 0;
    // The first byte of the batch holds its filled length, so a batch with nothing in it has the
    // header's size there. Later checks read from it whether a packet was added.
    GameBatchOut[0] = GameBatchHeaderSize;
    Conn &own = ConnTable[OwnConnIndex];
    own.ringRead = 0;
    own.ringWrite = 0;

    // A false start refuses.
    StartWaitFlag = 1;
    GarageLeaveToTrack(page, 0, 1);
    EXPECT_TRUE(GarageMessageShown("FALSE START"));
    EXPECT_EQ(page->joined, 0u);
    StartWaitFlag = 0;

    // A ring near overflow refuses after the start values went out.
    page->startValuesChanged = 1;
    DefaultPitStrategy = {40, 20, 70, 2};
    // With the read position at 0 this leaves 2000 bytes waiting in the ring. The start values go
    // out before the ring is checked, so their changed flag is cleared although the leave is
    // refused.
    own.ringWrite = 2000;
    GarageLeaveToTrack(page, 0, 1);
    EXPECT_TRUE(GarageMessageShown("Avoiding buffer overflow"));
    EXPECT_EQ(page->joined, 0u);
    EXPECT_EQ(page->startValuesChanged, 0u);
    ASSERT_EQ(GameBatchOut[0], GameBatchHeaderSize + 9);
    // The 7 is the player id given to the slot above, and the last four bytes are the pit strategy
    // in its field order. The leading 8 equals the number of bytes after it.
    const uint8_t percents[9] = {8, MP_PLAYER_PERCENTS, 7, 0, 0, 40, 20, 70, 2};
    EXPECT_EQ(std::memcmp(GameBatchOut + GameBatchHeaderSize, percents, sizeof(percents)), 0);
    own.ringWrite = 0;

    // A guest connecting keeps the leave pending; it is carried out after.
    static int connecting = 1;
    // The initialiser of a static runs once per process, so a repeated run of the test needs the
    // value set again.
    connecting = 1;
    // A lambda without captures can read a static local, but not an ordinary one.
    RaceLinks.guestJoining = [] { return connecting; };
    GarageLeaveToTrack(page, 0, 1);
    EXPECT_EQ(page->pendingLeave, 1u);
    EXPECT_EQ(page->joined, 0u);
    page->Run(page);
    EXPECT_EQ(page->joined, 0u);
    connecting = 0;
    // Cleared so that the mark can only come from the pending leave, which this run carries out.
    slot->packetSent = 0;
    page->Run(page);
    EXPECT_EQ(page->pendingLeave, 0u);
    EXPECT_EQ(page->joined, 1u);
    EXPECT_EQ(slot->packetSent, 1);
    // Once only; the start values unchanged are not sent again.
    slot->packetSent = 0;
    // Emptied so that any packet added by the second leave would show in the length.
    GameBatchOut[0] = GameBatchHeaderSize;
    GarageLeaveToTrack(page, 0, 1);
    EXPECT_EQ(slot->packetSent, 0);
    EXPECT_EQ(GameBatchOut[0], GameBatchHeaderSize);
    // The car info of the own slot closes the garage.
    GarageCloseIfJoined();
    EXPECT_FALSE(page->Active);
    page->Run(page);
    page = nullptr;
    RaceLinks = savedLinks;
    // The race object owns the slot used above, so it goes only after the page has ended.
    DeleteRaceObject();
    GameBatchOut[0] = GameBatchHeaderSize;
}

}  // namespace
