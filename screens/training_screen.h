#pragma once

#include <cstdint>

#include "race/lesson_files.h"
#include "ui/interface_items.h"
#include "ui/menu_page.h"

// The Select Lesson screen (page name "training"), opened by the entry
// screen's "Training": the lessons with their number, title, standard and
// difficulty; a lesson opens as the running lesson over it. Lessons open in
// order: once three lessons up to a row are unpassed, later rows are shown
// disabled. Leaving puts back the track that was selected before the
// lessons changed it.

constexpr int LessonListRows = 20;
// Unpassed lessons up to a row after which later rows are closed.
constexpr int LessonUnpassedLimit = 3;

struct SelectLessonScreen : MenuPage {
    int returning = 0;             // waits for the saved track to load, then closes
    LessonList list;
    int scroll = 0;
    int highlighted = 0;
    char savedTrack[32] = {};
    int savedConfig = 0;
    int savedFlip = 0;
    int savedLighting = 0;

    static MenuPage *Run(MenuPage *page);
    static void OnKey(MenuPage *page, int code);
    static int OnInput(MenuPage *page, MouseEvent *event);
    // Selects and starts the lesson at the index (clamped to the list).
    static void Select(MenuPage *page, intptr_t ignored, intptr_t index);
    static void Back(MenuPage *page, intptr_t ignored, intptr_t ignored2);
};

// The selected lesson (-1 none) and whether it is the last of the list.
extern int SelectedLesson;
extern int LastLessonSelected;

MenuPage *CreateSelectLessonScreen(MenuPage *parent);

// The list's rows: number, title button, standard and difficulty, from
// row `scroll`, `rows` of them (0: 30 rows under a heading). Without
// showAll, rows after the third unpassed lesson are disabled and no
// buttons. Returns the number of unpassed lessons up to and including the
// selected one (all rows when none is selected).
int DrawLessonList(const LessonList &list, MenuPage *page, int selected, int *scroll, int rows, ItemCallback row,
                   int showAll);
// The unpassed lessons among the first `count` of the list.
int CountUnpassedLessons(int count);
