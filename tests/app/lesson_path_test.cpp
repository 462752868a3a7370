// The training lessons as a person takes them, in process on the real
// window: the entry's "Training", the Select Lesson list, a lesson's page
// with its picture, the drive on the lesson's course and its verdict, the
// stored standard, and the way back to the entry with the saved track.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/program.h"
#include "app/window_proc.h"
#include "core/main_window.h"
#include "core/player_file.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "platform/keys.h"
#include "platform/window.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/lesson_drive.h"
#include "race/race_object.h"
#include "race/session_keys.h"
#include "race/session_pointer.h"
#include "render/render_device.h"
#include "screens/game_menu.h"
#include "screens/lesson_screen.h"
#include "screens/main_menu.h"
#include "screens/training_screen.h"
#include "tests/app/path_run.h"
#include "tests/app/picture_fixture.h"
#include "tests/app/program_fixture.h"
#include "tests/build_paths.h"
#include "tests/item_text.h"
#include "ui/interface_items.h"
#include "ui/menu_page.h"
#include "vehicle/car_object.h"
#include "world/layout.h"
#include "world/start_lights.h"
#include "world/world.h"

namespace {

namespace fs = std::filesystem;
using picture_test::Picture;

std::string LessonPageName(const MenuPage *page)
{
    return page != nullptr && page->Background != nullptr ? page->Background : "none";
}

const InterfaceItem *LessonItemWithText(const char *text)
{
    for (int i = 0; i < InterfaceItemCount; ++i) {
        const InterfaceItem &item = InterfaceItems[i];
        if (item.Text.p != nullptr && item.Owner != nullptr &&
            std::strcmp(static_cast<const char *>(item.Text.p), text) == 0) {
            return &item;
        }
    }
    return nullptr;
}

void LessonClick(const char *text)
{
    path_run::Click(LessonItemWithText(text), text);
}

bool OnPage(const char *name)
{
    return LessonPageName(CurrentScreen) == name && InterfaceItemCount > 0 && !path_run::Current.clickPending;
}

void LessonCloseWindow()
{
    path_run::CloseWindow();
}

void LessonShot()
{
    ScreenshotRequest = 1;
}

class LessonPathTest : public path_run::Fixture {
protected:
    void SetUp() override
    {
        EnterRunFolder("lesson_path_run");
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        path_run::Current.pageName = LessonPageName;
        path_run::Current.passLimitPerStep = 1500;
        path_run::Current.passLimitTotal = 9000;
        path_run::Current.onFailure = RequestQuit;
        std::ofstream("cfg.txt") << "Start Windowed 1\nWindow 80 80 880 680\nWelcome Z 0\n";
    }

    int RunLessons(std::vector<path_run::Step> steps)
    {
        return path_run::RunProgramPath(std::move(steps));
    }

    static Picture Shot(int number)
    {
        Picture shot;
        EXPECT_TRUE(picture_test::ReadShot(number, &shot, "." + std::to_string(number) + ".bmp")) << number;
        return shot;
    }
};

void LessonKeyEvent(PlatformEventKind kind, int key);

bool IsLessonText(int r, int g, int b)
{
    return r > 120 && g > 120 && b > 120;
}

bool IsLessonGlyph(int r, int g, int b)
{
    return r < 40 && g < 40 && b < 40;
}

// The default picture of the first lesson: its blue sky band.
bool IsLessonSky(int r, int g, int b)
{
    return b > 90 && b > r + 40 && b > g + 20;
}

TEST_F(LessonPathTest, TheListOpensALessonWhoseDriveEndsInAVerdictAndLeadsBackToTheEntry)
{
    std::string verdict;
    int standard = -2;
    int buttons = -1;
    RunLessons({
        {"entry", [] { return OnPage("entry") && LessonItemWithText("Training") != nullptr; },
         [] { LessonClick("Training"); }},
        {"list", [] { return OnPage("training"); }, [] { LessonShot(); }},
        {"first lesson", [] { return OnPage("training"); }, [] { LessonClick("first lesson"); }},
        {"lesson page",
         [] { return OnPage("lesson") && CurrentLesson != nullptr && CurrentLesson->picture != nullptr; },
         [] { LessonShot(); }},
        {"drive", [] { return OnPage("lesson"); }, [] { LessonClick("GO"); }},
        {"driving", [] { return GameSessionPtr != nullptr && LessonState == 1 && RaceObjectPtr->tick > 50; },
         [] { EndLessonDrive(); }},
        {"judged", [] { return CurrentLesson != nullptr && CurrentLesson->judged && InterfaceItemCount > 0; },
         [&] {
             verdict = CurrentLesson->objective.lines[0];
             standard = CurrentLesson->verdict.standard;
             buttons = CurrentLesson->buttonMode;
             LessonShot();
         }},
        {"try again", [] { return LessonItemWithText("try again") != nullptr && !path_run::Current.clickPending; },
         [] { LessonClick("try again"); }},
        {"texts again", [] { return OnPage("lesson") && CurrentLesson->showingTexts; },
         [] { LessonClick("back"); }},
        {"list again", [] { return OnPage("training") && SelectedLesson == 0; }, [] { LessonClick("back"); }},
        {"entry again", [] { return OnPage("entry"); }, [] { LessonCloseWindow(); }},
    });
    // A drive ended at once is not finished: no standard is stored.
    EXPECT_EQ(verdict, "You didn't finish the course!");
    EXPECT_EQ(standard, 3);
    EXPECT_EQ(buttons, LessonButtonsTryAgain);
    EXPECT_EQ(PlayerLessons[0], 0);
    EXPECT_EQ(LessonState, 0u);
    EXPECT_EQ(CurrentLesson, nullptr);
    // The list: the titles' dark glyphs on the row faces of the first three
    // rows; the fourth lesson's row is closed (three unpassed above it) and
    // its title has no dark glyphs.
    const Picture list = Shot(1);
    ASSERT_GT(list.width, 0);
    for (int row = 0; row < 4; ++row) {
        const float y = -0.6f + 0.06f * static_cast<float>(row);
        const int dark = list.Count(-0.04f, y + 0.01f, 0.3f, y + 0.05f, IsLessonGlyph);
        if (row < 3) {
            EXPECT_GT(dark, 20) << row;
        } else {
            EXPECT_LT(dark, 5) << row;
        }
    }
    // The lesson page: the picture's square at the lower right, its frame
    // edge left of it dark.
    const Picture page = Shot(2);
    ASSERT_GT(page.width, 0);
    EXPECT_GT(page.Count(0.3f, 0.0f, 0.95f, 0.3f, IsLessonSky), page.width * page.height / 40);
    EXPECT_EQ(page.Count(-0.95f, 0.0f, -0.3f, 0.3f, IsLessonSky), 0);
    // The verdict: its headline in the objective panel.
    const Picture result = Shot(3);
    ASSERT_GT(result.width, 0);
    EXPECT_GT(result.Count(-0.5f, -0.75f, 0.5f, -0.69f, IsLessonText), 50);
    // The picture belongs to the texts: after the drive it is gone.
    EXPECT_EQ(result.Count(0.3f, 0.0f, 0.95f, 0.3f, IsLessonSky), 0);
    // The three pages as they were recorded.
    const std::string references = std::string(build_paths::AppTestData()) + "/lesson_";
    picture_test::ExpectMatchesReference(list, references + "list.pgm");
    picture_test::ExpectMatchesReference(page, references + "page.pgm");
    picture_test::ExpectMatchesReference(result, references + "result.pgm");
}

TEST_F(LessonPathTest, TheRaceLessonStartsThreeComputerDriversWatchesTheLocalCarInItsFrameAndItsMenuEndsTheDrive)
{
    int slots = 0;
    int computers = 0;
    int local = -1;
    int watchedBetweenFrames = 0;
    int judged = -1;
    RunLessons({
        {"entry", [] { return OnPage("entry") && LessonItemWithText("Training") != nullptr; },
         [] { LessonClick("Training"); }},
        {"list", [] { return OnPage("training") && LessonItemWithText("First race") != nullptr; },
         [] { LessonClick("First race"); }},
        {"lesson page", [] { return OnPage("lesson") && LessonItemWithText("GO") != nullptr; },
         [] { LessonClick("GO"); }},
        {"racing", [] { return GameSessionPtr != nullptr && LessonState == 1 && RaceObjectPtr->tick > 20; },
         [&] {
             const RaceObject *race = RaceObjectPtr;
             slots = race->slotCount;
             for (int i = 0; i < race->slotCount; ++i) {
                 computers += race->slots[i].info.kind == KindLocalAi && race->slots[i].ai != nullptr ? 1 : 0;
                 local = race->slots[i].info.kind == KindLocal ? i : local;
             }
             watchedBetweenFrames = LessonContactCar() != nullptr ? 1 : 0;
             LessonKeyEvent(PlatformEventKeyDown, VkEscape);
             LessonKeyEvent(PlatformEventKeyUp, VkEscape);
         }},
        {"menu", [] { return IsGameMenu(CurrentScreen) && item_text::Find("end race") != nullptr; },
         [] { path_run::Click(item_text::Find("end race"), "end race"); }},
        // "end race" of the lesson's menu abandons the drive: the lesson's
        // texts again, no verdict.
        {"texts", [] {
             return CurrentLesson != nullptr && CurrentLesson->showingTexts && GameSessionPtr == nullptr &&
                    InterfaceItemCount > 0;
         },
         [&] {
             judged = CurrentLesson->judged;
             LessonClick("back");
         }},
        {"list again", [] { return OnPage("training"); }, [] { LessonCloseWindow(); }},
    });
    EXPECT_EQ(slots, 4);
    EXPECT_EQ(computers, 3);
    EXPECT_EQ(local, 3);
    EXPECT_EQ(watchedBetweenFrames, 0);
    EXPECT_EQ(judged, 0);
    EXPECT_EQ(PlayerLessons[2], 0);
    EXPECT_EQ(RaceObjectPtr, nullptr);
}

// A driver as a test can be one: on the green light one shift up (the gears
// are automatic from then on), the throttle held on the left button, and
// the mouse steering the car back onto the course's centre line x = 0.
struct ScriptedLessonDriver {
    int throttle = 0;
    int shiftDown = 0;
    int passes = 0;
};

ScriptedLessonDriver LessonDriver;

void LessonMouse(PlatformEventKind kind, float fraction)
{
    PlatformEvent event{};
    event.kind = kind;
    event.x = static_cast<int>((fraction + 1.0f) * 0.5f * static_cast<float>(ScreenWidth));
    event.y = ScreenHeight / 2;
    event.button = PlatformMouseLeft;
    event.buttons = kind == PlatformEventButtonUp ? 0 : PlatformMouseLeft;
    MainWindowProc(event);
}

void LessonKeyEvent(PlatformEventKind kind, int key)
{
    PlatformEvent event{};
    event.kind = kind;
    event.key = key;
    MainWindowProc(event);
}

void DriveTheCourse(const CarObject &car)
{
    ScriptedLessonDriver &d = LessonDriver;
    ++d.passes;
    if (!d.throttle) {
        LessonMouse(PlatformEventButtonDown, 0.0f);
        d.throttle = 1;
    }
    const bool green = CurrentWorld != nullptr && CurrentWorld->startLightState == StartLightsGreen;
    if (green && car.gear <= 1 && d.passes % 10 == 0) {
        d.shiftDown = !d.shiftDown;
        LessonKeyEvent(d.shiftDown ? PlatformEventKeyDown : PlatformEventKeyUp, 'S');
    } else if (car.gear > 1 && d.shiftDown) {
        d.shiftDown = 0;
        LessonKeyEvent(PlatformEventKeyUp, 'S');
    }
    const float x = static_cast<float>(car.position.x) / 65536.0f;
    float steer = -0.04f * x - 0.15f * car.velocity[0];
    steer = steer < -0.3f ? -0.3f : (steer > 0.3f ? 0.3f : steer);
    LessonMouse(PlatformEventMouseMove, steer);
}

TEST_F(LessonPathTest, TheFirstLessonsConesStandOrangeOnTheRoadAhead)
{
    // A 1280 x 720 window at 25 frames a second: the drive up to the cones
    // takes fewer frames.
    std::ofstream("cfg.txt") << "Start Windowed 1\nWindow 80 80 1360 800\nWelcome Z 0\nMin Frame Time 40\n";
    LessonDriver = ScriptedLessonDriver{};
    path_run::Current.passLimitPerStep = 1000;
    // The first cone stands 80 m up the straight.
    constexpr int ConeShotY = 62;
    static int framesAfter = 0;
    framesAfter = 0;
    RunLessons({
        {"entry", [] { return OnPage("entry") && LessonItemWithText("Training") != nullptr; },
         [] { LessonClick("Training"); }},
        {"first lesson", [] { return OnPage("training") && LessonItemWithText("first lesson") != nullptr; },
         [] { LessonClick("first lesson"); }},
        {"lesson page", [] { return OnPage("lesson") && LessonItemWithText("GO") != nullptr; },
         [] { LessonClick("GO"); }},
        // Up the straight to some metres before the first cone, then the
        // custom view: the road ahead without the car's body or cockpit.
        {"driving",
         [] {
             if (GameSessionPtr == nullptr || LessonState != 1 || GameSessionPtr->drivenCar == nullptr ||
                 path_run::Current.clickPending) {
                 return false;
             }
             DriveTheCourse(*GameSessionPtr->drivenCar);
             return GameSessionPtr->drivenCar->position.y > ConeShotY * 65536;
         },
         [] {
             LessonMouse(PlatformEventButtonUp, 0.0f);
             SelectView(4);
         }},
        {"custom view", [] { return ++framesAfter > 5; }, [] { LessonShot(); }},
        {"shot taken", [] { return ++framesAfter > 10; }, [] { EndLessonDrive(); }},
        {"judged", [] { return CurrentLesson != nullptr && CurrentLesson->judged && InterfaceItemCount > 0; },
         [] { LessonCloseWindow(); }},
    });
    const Picture view = Shot(1);
    ASSERT_GT(view.width, 0);
    // The shot stays in the build tree (tests/shots) for a person to look at.
    std::error_code error;
    fs::create_directories(build_paths::ShotDir(), error);
    fs::copy_file("data/shots/kzv_00000001.bmp", fs::path(build_paths::ShotDir()) / "lesson_cones.bmp",
                  fs::copy_options::overwrite_existing, error);
    EXPECT_FALSE(error) << error.message();
    // The slalom's cones on the road below the horizon, where the trees of
    // the verges (whose lit trunks are orange-brown) do not reach. The
    // morning sun stands ahead: these are the cones' shaded sides.
    EXPECT_GT(view.Count(-0.5f, 0.0f, 0.5f, 0.3f, picture_test::IsConeOrange), 150);
}

TEST_F(LessonPathTest, TheTimedCourseDrivenWithinItsFirstTargetIsJudgedProStoredAndOpensTheNextLesson)
{
    // A small window at 25 frames a second: the drive takes fewer and
    // cheaper frames.
    std::ofstream("cfg.txt") << "Start Windowed 1\nWindow 80 80 480 380\nWelcome Z 0\nMin Frame Time 40\n";
    LessonDriver = ScriptedLessonDriver{};
    path_run::Current.passLimitPerStep = 1000;
    static int menuOpen = 0;
    static std::string menuRows;
    static int menuUnderLesson = 0;
    static int resultTime = 0;
    static int falseStart = -1;
    static int objectsHit = -1;
    std::string verdict;
    std::string standardLine;
    int standard = -2;
    int freeDriveRowOpenBefore = -1;
    int freeDriveRowOpenAfter = -1;
    RunLessons({
        {"entry", [] { return OnPage("entry") && LessonItemWithText("Training") != nullptr; },
         [] { LessonClick("Training"); }},
        {"list", [] { return OnPage("training") && LessonItemWithText("first lesson") != nullptr; },
         [&] {
             freeDriveRowOpenBefore = LessonItemWithText("Free drive") != nullptr ? 1 : 0;
             LessonClick("first lesson");
         }},
        {"lesson page", [] { return OnPage("lesson") && LessonItemWithText("GO") != nullptr; },
         [] { LessonClick("GO"); }},
        // Esc while the lesson drives: the in-game menu of a lesson over the
        // lesson's page.
        {"escape", [] { return GameSessionPtr != nullptr && LessonState == 1 && RaceObjectPtr->tick > 10; },
         [] {
             LessonKeyEvent(PlatformEventKeyDown, VkEscape);
             LessonKeyEvent(PlatformEventKeyUp, VkEscape);
         }},
        {"menu", [] { return IsGameMenu(CurrentScreen) && InterfaceItemCount > 0; },
         [] {
             menuOpen = 1;
             menuUnderLesson = CurrentScreen->Parent == CurrentLesson ? 1 : 0;
             for (const char *row : {"Options", "Garage", "Pits", "Spectate", "Replay", "Test drive", "Restart",
                                     "Resume", "end race"}) {
                 if (item_text::Find(row) != nullptr) {
                     menuRows += std::string(row) + ";";
                 }
             }
             LessonClick("Resume");
         }},
        {"driving",
         [] {
             if (GameSessionPtr == nullptr || LessonState != 1 || GameSessionPtr->drivenCar == nullptr ||
                 IsGameMenu(CurrentScreen) || path_run::Current.clickPending) {
                 return LessonState != 1;
             }
             DriveTheCourse(*GameSessionPtr->drivenCar);
             return CurrentLesson->drive.resultTime != 0;
         },
         [] {
             LessonMouse(PlatformEventButtonUp, 0.0f);
             resultTime = CurrentLesson->drive.resultTime;
             falseStart = CurrentLesson->drive.falseStart;
             objectsHit = CurrentLesson->drive.objectsHit;
         }},
        {"judged", [] { return CurrentLesson != nullptr && CurrentLesson->judged && InterfaceItemCount > 0; },
         [&] {
             verdict = CurrentLesson->objective.lines[0];
             standardLine = CurrentLesson->objective.lines[1];
             standard = CurrentLesson->verdict.standard;
             LessonClick("next lesson");
         }},
        {"next selected", [] { return OnPage("training") && InterfaceItemCount > 0; },
         [&] {
             freeDriveRowOpenAfter = LessonItemWithText("Free drive") != nullptr ? 1 : 0;
             LessonCloseWindow();
         }},
    });
    EXPECT_EQ(menuOpen, 1);
    EXPECT_EQ(menuUnderLesson, 1);
    // A lesson's menu: no pits, garage, spectating nor restart of a race.
    EXPECT_EQ(menuRows, "Options;Resume;end race;");
    EXPECT_EQ(falseStart, 0);
    EXPECT_EQ(objectsHit, 0);
    EXPECT_GT(resultTime, 0);
    EXPECT_LE(resultTime, 1600);
    EXPECT_EQ(verdict, "Congratulations!  You passed the test!");
    EXPECT_EQ(standardLine, "For this lesson, your standard is : PRO");
    EXPECT_EQ(standard, 0);
    EXPECT_EQ(SelectedLesson, 1);
    // Three unpassed lessons closed the fourth row; passing the first opens it.
    EXPECT_EQ(freeDriveRowOpenBefore, 0);
    EXPECT_EQ(freeDriveRowOpenAfter, 1);
    // The standard is in the player file written after the drive.
    PlayerLessons[0] = 0;
    ASSERT_NE(ReadPlayerFile(0), 0);
    EXPECT_EQ(PlayerLessons[0], 3);
}

}  // namespace
