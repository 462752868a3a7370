// The Select Lesson screen over a temporary data folder: the rows and the
// rule that closes later lessons, the forward button, the window that
// scrolls to a selection, lessons refused for unsafe names, and the track
// put back on leaving.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/player_file.h"
#include "core/settings.h"
#include "core/text_utils.h"
#include "race/lesson_files.h"
#include "screens/lesson_screen.h"
#include "screens/training_screen.h"
#include "ui/interface_items.h"
#include "ui/message_lines.h"
#include "world/world.h"

namespace {

namespace fs = std::filesystem;

class TrainingScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::remove_all("data/training");
        fs::create_directories("data/training");
        std::memcpy(savedResults, PlayerLessons, sizeof(savedResults));
        std::memset(PlayerLessons, 0, sizeof(PlayerLessons));
        CopyString(savedMap, MapName, sizeof(savedMap));
        CopyString(MapName, "Kestrel Water", sizeof(MapName));
        TrackConfig = 2;
        CurrentWorld = nullptr;
        ClearMessageLines();
    }
    void TearDown() override
    {
        if (screen != nullptr) {
            screen->list.Free();
            delete screen;
        }
        std::memcpy(PlayerLessons, savedResults, sizeof(savedResults));
        CopyString(MapName, savedMap, sizeof(MapName));
        fs::remove_all("data/training");
    }

    static void WriteLessons(int count)
    {
        std::vector<LessonListEntry> entries(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            std::snprintf(entries[static_cast<size_t>(i)].name, LessonNameSize, "lesson%d", i);
        }
        ASSERT_EQ(WriteLessonList(LessonListPath, entries.data(), count, LessonListVersion), nullptr);
    }

    void Open()
    {
        parent = MenuPage{};
        screen = static_cast<SelectLessonScreen *>(CreateSelectLessonScreen(&parent));
    }
    // One main-loop pass: false once the screen freed itself.
    bool Pass()
    {
        BeginInterfaceFrame();
        if (screen->Run(screen) == nullptr) {
            screen = nullptr;
            return false;
        }
        return true;
    }
    static const InterfaceItem *Button(const char *text)
    {
        for (int i = 0; i < InterfaceItemCount; ++i) {
            const InterfaceItem &item = InterfaceItems[i];
            if (item.Owner != nullptr && item.Text.p != nullptr &&
                std::strcmp(static_cast<const char *>(item.Text.p), text) == 0) {
                return &item;
            }
        }
        return nullptr;
    }
    static bool Printed(const char *part)
    {
        for (int i = 0; i < MessageLineCount; ++i) {
            if (std::strstr(MessageLines[i].Text, part) != nullptr) {
                return true;
            }
        }
        return false;
    }

    MenuPage parent;
    SelectLessonScreen *screen = nullptr;
    uint8_t savedResults[PlayerLessonsSize] = {};
    char savedMap[32] = {};
};

TEST_F(TrainingScreenTest, WithoutAListOnlyBackIsShown)
{
    fs::remove(LessonListPath);
    Open();
    ASSERT_TRUE(Pass());
    EXPECT_EQ(screen->list.count, 0);
    EXPECT_NE(Button("back"), nullptr);
    EXPECT_EQ(Button("first lesson"), nullptr);
    EXPECT_EQ(Button("next lesson"), nullptr);
}

TEST_F(TrainingScreenTest, LessonsAfterTheThirdUnpassedAreClosedAndNextLessonFollowsAPass)
{
    WriteLessons(6);
    PlayerLessons[1] = 7;  // clamped to PRO when the screen opens
    Open();
    EXPECT_EQ(PlayerLessons[1], 3);
    ASSERT_TRUE(Pass());
    EXPECT_NE(Button("first lesson"), nullptr);
    // Lessons 0, 2 and 3 are unpassed: rows 4 and 5 come after the third.
    for (int i = 0; i < 6; ++i) {
        char title[16];
        std::snprintf(title, sizeof(title), "lesson%d", i);
        EXPECT_EQ(Button(title) != nullptr, i <= 3) << i;
    }
    // Lesson 0 passed and selected: "next lesson" selects lesson 1.
    PlayerLessons[0] = 1;
    SelectedLesson = 0;
    ASSERT_TRUE(Pass());
    const InterfaceItem *next = Button("next lesson");
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->Param.i, 1);
    // Three unpassed lessons up to the selection: no forward button.
    PlayerLessons[0] = 0;
    SelectedLesson = 3;
    ASSERT_TRUE(Pass());
    EXPECT_EQ(Button("next lesson"), nullptr);
    EXPECT_EQ(Button("first lesson"), nullptr);
}

TEST_F(TrainingScreenTest, TheWindowScrollsToTheSelectionAndUnsafeNamesRefuseTheLesson)
{
    WriteLessons(40);
    Open();
    ASSERT_TRUE(Pass());
    // The lessons' files are missing: each start is refused, naming the file.
    SelectLessonScreen::Select(screen, 0, 30);
    EXPECT_EQ(screen->scroll, 11);
    EXPECT_EQ(SelectedLesson, 30);
    EXPECT_TRUE(Printed("lesson30.lsn"));
    ASSERT_TRUE(Pass());
    EXPECT_EQ(screen->Child, nullptr);
    SelectLessonScreen::Select(screen, 0, 5);
    EXPECT_EQ(screen->scroll, 5);
    ASSERT_TRUE(Pass());
    SelectLessonScreen::Select(screen, 0, 99);
    EXPECT_EQ(SelectedLesson, 39);
    EXPECT_EQ(LastLessonSelected, 1);
    ASSERT_TRUE(Pass());

    // A layout or picture name that leaves the training folder.
    for (const char *bad : {"..\\escape", "sub\\dir", "c:x"}) {
        for (int field = 0; field < 2; ++field) {
            LessonHeader header;
            CopyString(header.car, "Zento Hatch", sizeof(header.car));
            CopyString(header.track, "Kestrel Water", sizeof(header.track));
            CopyString(field == 0 ? header.layout : header.picture, bad,
                       field == 0 ? sizeof(header.layout) : sizeof(header.picture));
            ASSERT_EQ(WriteLessonFile("data\\training\\lesson2.lsn", header, LessonFileVersion), nullptr);
            ClearMessageLines();
            SelectLessonScreen::Select(screen, 0, 2);
            EXPECT_TRUE(Printed(bad)) << bad;
            ASSERT_TRUE(Pass());
            EXPECT_EQ(screen->Child, nullptr);
            EXPECT_EQ(CurrentLesson, nullptr);
        }
    }
}

TEST_F(TrainingScreenTest, BackPutsTheSavedTrackBackWhenTheLessonsChangedIt)
{
    WriteLessons(2);
    Open();
    ASSERT_TRUE(Pass());
    CopyString(MapName, "Harrow Fields", sizeof(MapName));
    TrackConfig = 5;
    SelectLessonScreen::Back(screen, 0, 0);
    EXPECT_STREQ(MapName, "Kestrel Water");
    EXPECT_EQ(TrackConfig, 2);
    // No world file here: the load cannot start and the screen closes.
    int passes = 0;
    while (Pass() && ++passes < 5) {
    }
    EXPECT_EQ(screen, nullptr);
}

}  // namespace
