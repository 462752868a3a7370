#pragma once

#include <cstdint>

#include "core/text_block.h"
#include "race/lesson_drive.h"
#include "race/lesson_files.h"
#include "ui/menu_page.h"

struct Material;

// The running lesson (page name "lesson"), opened over the Select Lesson
// screen: the lesson's texts and picture with "back" and "drive"; the drive
// as an offline race of the lesson's car (and three computer drivers in a
// race lesson) run from the page's frame; then the verdict with "try again"
// or "next lesson". One lesson exists at a time, behind CurrentLesson.

// Button modes.
constexpr int LessonButtonsNone = 0;
constexpr int LessonButtonsDrive = 1;
constexpr int LessonButtonsTryAgain = 2;
constexpr int LessonButtonsNext = 3;

// Choices (Lesson::Choice).
constexpr int LessonChoiceBack = 0;
constexpr int LessonChoiceDrive = 1;
constexpr int LessonChoiceTexts = 2;
constexpr int LessonChoiceNext = 3;

struct LessonPage : MenuPage {
    LessonHeader header;
    char name[LessonNameSize] = {};
    char title[LessonTitleSize] = {};
    int listIndex = -1;              // the lesson's index in the list (its stored result)
    int lastLesson = 0;              // 1 when no lesson follows in the list
    TextBlock objective{};           // holds the verdict after a drive
    TextBlock purpose{};
    TextBlock tips{};
    TextBlock targets{};
    LessonDrive drive;
    LessonVerdict verdict;
    uint8_t showingTexts = 0;
    uint8_t layoutCheck = 0;
    uint8_t buttonMode = LessonButtonsNone;
    uint8_t judged = 0;
    int pendingChoice = -1;
    Material *picture = nullptr;
    // The race setup's settings and names, put back when the page closes.
    int savedQualifyMinutes = 0;
    int savedRaceLength = 0;
    int savedWind = 0;
    uint8_t savedFuel[4] = {};
    char savedCar[32] = {};
    char savedSetup[16] = {};
    char savedColours[16] = {};
};

extern LessonPage *CurrentLesson;
// Set by "next lesson": the Select Lesson screen selects the next one.
extern int NextLessonRequest;

// Creates and shows the lesson of the list entry (name, title, list index,
// last-lesson flag) as a page over the parent. On a missing or unsafe file,
// car or track the name is printed and the page is returned closed.
MenuPage *StartLesson(MenuPage *parent, const char *name, const char *title, int listIndex, int lastLesson);

namespace Lesson {
MenuPage *Frame(MenuPage *page);
void OnKey(MenuPage *page, int code);
int OnMouse(MenuPage *page, MouseEvent *event);
void Choice(MenuPage *page, intptr_t ignored, intptr_t choice);
void ShowTexts(LessonPage *lesson);
void ClearTexts(LessonPage *lesson);
// The race code's reports while a lesson drives.
void FailWrongRoute();
void FailCarCollision();
void OnResult(int slotIndex, int row);
void EndDrive();
void ReloadImage();
}  // namespace Lesson

// data\training\<picture>.jpg as the lesson's picture (none without a
// device or file).
void LoadLessonImage(LessonPage *lesson);
