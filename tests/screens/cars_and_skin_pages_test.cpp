// The cars screen's grid (display order, atlas cells, allowed and refused
// cars) and the skin choice page over files in the test's folder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/car_table.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/text_utils.h"
#include "net/race_setup_packets.h"
#include "screens/cars_screen.h"
#include "screens/skin_page.h"
#include "ui/interface_items.h"
#include "ui/message_lines.h"

namespace {

namespace fs = std::filesystem;

// Looks for the text anywhere within a line. Both fixtures clear the lines in SetUp, so a message
// from an earlier test cannot match.
bool PagesMessageShown(const std::string &text)
{
    for (int i = 0; i < MessageLineCount; ++i) {
        if (std::strstr(MessageLines[i].Text, text.c_str()) != nullptr) {
            return true;
        }
    }
    return false;
}

class CarsScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedMask = AllowedCarsMask;
        savedGraphics = GraphicsEnabled;
        GraphicsEnabled = 0;
        // A known starting choice: the tests compare against it to see that a click left the
        // selected car alone.
        CopyString(SelectedCarName, CarTable[0].name, sizeof(SelectedCarName));
        ClearMessageLines();
    }
    void TearDown() override
    {
        // Closing takes effect at the page's next run, so both calls are needed before the checks
        // that the screen's globals are cleared.
        if (page != nullptr) {
            ClosePage(page);
            page->Run(page);
        }
        EXPECT_EQ(CarsScreenPtr, nullptr);
        EXPECT_EQ(CarsScreenOpen, 0);
        AllowedCarsMask = savedMask;
        GraphicsEnabled = savedGraphics;
    }
    // The click areas of this frame, by grid position.
    std::vector<const InterfaceItem *> ClickAreas()
    {
        BeginInterfaceFrame();
        page->Run(page);
        std::vector<const InterfaceItem *> areas;
        for (int i = 0; i < InterfaceItemCount; ++i) {
            // The areas come out in the order the page added them, and the tests use the index as
            // the grid position.
            if (InterfaceItems[i].Kind == ItemNothing) {
                areas.push_back(&InterfaceItems[i]);
            }
        }
        return areas;
    }
    MenuPage parent;
    MenuPage *page = nullptr;
    uint32_t savedMask = 0;
    int savedGraphics = 0;
};

TEST_F(CarsScreenTest, TheGridFollowsTheDisplayOrderWithEachCarsAtlasCell)
{
    page = CarsScreen(&parent);
    EXPECT_EQ(CarsScreenOpen, 1);
    AllowedCarsMask = AllCarsMask;
    const std::vector<const InterfaceItem *> areas = ClickAreas();
    ASSERT_EQ(areas.size(), 20u);
    for (int position = 0; position < 20; ++position) {
        const InterfaceItem &area = *areas[static_cast<size_t>(position)];
        EXPECT_EQ(area.Param.i, CarsDisplayOrder[position]) << position;
        // Five columns 0.39 apart and rows 0.42 apart. Position 7 is column 2 of row 1, so x = 0
        // and y = -0.15, and its area starts at x = -0.2 and spans y from -0.49 to -0.15.
        const float x = -0.78f + 0.39f * static_cast<float>(position % 5);
        const float y = -0.57f + 0.42f * static_cast<float>(position / 5);
        EXPECT_NEAR(area.x0, x - 0.2f, 1e-5f) << position;
        EXPECT_NEAR(area.y0, y - 0.34f, 1e-5f) << position;
        EXPECT_NEAR(area.y1, y, 1e-5f) << position;
        EXPECT_EQ(area.Callback, CarsScreenOnCar) << position;
    }
    // Every car once.
    uint32_t seen = 0;
    for (uint8_t car : CarsDisplayOrder) {
        // A car listed twice would set the same bit again and leave another car's bit missing from
        // the mask.
        seen |= 1u << car;
    }
    EXPECT_EQ(seen, AllCarsMask);
    // The atlas cell: column i & 3, row i >> 2, a band 0.1 high about the
    // row's middle.
    const struct {
        // Car 5 is in column 1, so u runs from 0.25 to 0.5. It is in row 1, which spans 0.125 to
        // 0.25 with its middle at 0.1875; 0.05 either way gives 0.1375 to 0.2375.
        int car;
        float cell[4];
    } cells[] = {{0, {0.0f, 0.25f, 0.0125f, 0.1125f}},
                 {5, {0.25f, 0.5f, 0.1375f, 0.2375f}},
                 {19, {0.75f, 1.0f, 0.5125f, 0.6125f}}};
    for (const auto &c : cells) {
        float cell[4];
        CarsAtlasCell(c.car, cell);
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(cell[k], c.cell[k], 1e-6f) << c.car << " " << k;
        }
    }
}

TEST_F(CarsScreenTest, ADisallowedCarOnlySaysWhy)
{
    page = CarsScreen(&parent);
    const int refused = CarsDisplayOrder[3];
    // Clears a single bit, so only the car at grid position 3 is refused.
    AllowedCarsMask = AllCarsMask & ~(1u << refused);
    const std::vector<const InterfaceItem *> areas = ClickAreas();
    ASSERT_EQ(areas.size(), 20u);
    EXPECT_EQ(areas[3]->Callback, CarsScreenOnDisallowedCar);
    // Called with the item's own parameter, as a click would; the car stays unselected and the
    // page stays open.
    areas[3]->Callback(page, 0, areas[3]->Param.i);
    EXPECT_TRUE(PagesMessageShown(std::string("This host does not allow you to drive the ") + CarTable[refused].name));
    EXPECT_STREQ(SelectedCarName, CarTable[0].name);
    EXPECT_TRUE(page->Active);
    // "OK" closes.
    CarsScreenClose(page);
    // Already cleared by the close itself, before the page's next run.
    EXPECT_EQ(CarsScreenOpen, 0);
}

TEST_F(CarsScreenTest, ACarChosenOverAnotherPageThanTheGarageOnlyCloses)
{
    page = CarsScreen(&parent);
    // The parent is a bare MenuPage and not the garage, so the choice closes the page without
    // touching the selected name.
    CarsScreenOnCar(page, 0, 5);
    EXPECT_FALSE(page->Active);
    EXPECT_STREQ(SelectedCarName, CarTable[0].name);
}

// --- The skin choice page ---

std::string ChosenSkin;

void RememberSkin(MenuPage *, const char *name, int)
{
    // Assigning to a string copies the name, so the checks after the page has closed do not rely
    // on its memory.
    ChosenSkin = name;
}

class SkinPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both folders are emptied first, because the page lists whatever matches on disk and the
        // tests count the entries.
        fs::remove_all("data/skins_dds");
        fs::remove_all("data/skins");
        fs::create_directories("data/skins_dds");
        fs::create_directories("data/skins");
        ChosenSkin.clear();
        ClearMessageLines();
    }
    void TearDown() override
    {
        // A successful choice has already closed the page, so it is closed here only if still
        // active; the run that ends it is needed either way.
        if (page != nullptr && page->Active) {
            ClosePage(page);
        }
        if (page != nullptr) {
            page->Run(page);
        }
        fs::remove_all("data/skins_dds");
        fs::remove_all("data/skins");
    }
    // One byte is enough, as the tests only look at how names are listed and chosen.
    static void Touch(const std::string &path) { std::ofstream(path) << "x"; }
    FileChoicePage *Open()
    {
        page = static_cast<FileChoicePage *>(OpenFileChoicePage(&parent, RememberSkin, "data\\skins_dds\\XRT_*.dds",
                                                                "Select Skin", 20, nullptr, 0,
                                                                "data\\skins\\XRT_*.jpg"));
        return page;
    }
    MenuPage parent;
    FileChoicePage *page = nullptr;
};

TEST_F(SkinPageTest, ASkinOfBothKindsIsListedOnceAndAPictureOnlyOneIsMarked)
{
    Touch("data/skins_dds/XRT_BOTH.dds");
    Touch("data/skins/XRT_BOTH.jpg");
    Touch("data/skins/XRT_JPGONLY.jpg");
    Touch("data/skins/ABC_OTHER.jpg");
    Open();
    // Four files give two entries: the two XRT_BOTH files share a row, and ABC_OTHER does not fit
    // the XRT_ pattern.
    ASSERT_EQ(page->files.Count, 2);
    EXPECT_STREQ(page->files.Entries[0].Name, "XRT_BOTH");
    // FromSecond is 0 because the name was found by the first pattern; only names found by the
    // second alone are marked.
    EXPECT_EQ(page->files.Entries[0].FromSecond, 0);
    EXPECT_STREQ(page->files.Entries[1].Name, "XRT_JPGONLY");
    EXPECT_EQ(page->files.Entries[1].FromSecond, 1);
    // The marked row shows its mark.
    BeginInterfaceFrame();
    page->Run(page);
    bool marked = false;
    for (int i = 0; i < InterfaceItemCount; ++i) {
        const char *text = static_cast<const char *>(InterfaceItems[i].Text.p);
        // Items may have no text, hence the null check before the comparison.
        marked = marked || (text != nullptr && std::strcmp(text, "XRT_JPGONLY *") == 0);
    }
    EXPECT_TRUE(marked);
    // A parent with an open child gets that child back.
    EXPECT_EQ(OpenFileChoicePage(&parent, RememberSkin, "x", "y", 20, nullptr, 0, nullptr), page);
    // Picks the entry at index 1; the callback receives the plain name, without the " *" shown in
    // its row.
    FileChoiceChoose(page, 0, 1);
    EXPECT_EQ(ChosenSkin, "XRT_JPGONLY");
    EXPECT_FALSE(page->Active);
}

TEST_F(SkinPageTest, ANameOfTheLimitOrLongerCannotBeChosen)
{
    // The page was opened with a limit of 20, and a name must stay below it: 19 characters pass,
    // 20 do not.
    Touch("data/skins_dds/XRT_ABCDEFGHIJKLMNO.dds");   // 19 characters
    Touch("data/skins_dds/XRT_ABCDEFGHIJKLMNOP.dds");  // 20 characters
    Open();
    ASSERT_EQ(page->files.Count, 2);
    // The refused name leaves the page open and the callback uncalled, so the shorter one can
    // still be chosen next.
    FileChoiceChoose(page, 0, 1);
    EXPECT_TRUE(PagesMessageShown("Name is too long"));
    EXPECT_TRUE(page->Active);
    EXPECT_EQ(ChosenSkin, "");
    FileChoiceChoose(page, 0, 0);
    EXPECT_EQ(ChosenSkin, "XRT_ABCDEFGHIJKLMNO");
}

}  // namespace
