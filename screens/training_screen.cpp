/*
 * Runs the lesson picker: it draws a scrolling list, opens the chosen lesson as a child page, and
 * on leaving brings back the track that was selected on entry. CreateSelectLessonScreen saves the
 * track settings and reads the list; after that Run does the work of each frame, while the row,
 * button and key callbacks go through Select and Back. Select sets SelectedLesson and starts the
 * lesson, and a finished lesson can ask for its successor through NextLessonRequest, which Run
 * consumes. Results come from the shared PlayerLessons array, indexed by list position. Back
 * either closes the page or sets `returning`, and Run then steps the track load until the page can
 * close.
 */
#include "screens/training_screen.h"

#include <cstdio>

#include "core/main_window.h"
#include "core/player_file.h"
#include "core/settings.h"
#include "core/text_utils.h"
#include "core/translation_table.h"
#include "platform/keys.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/lesson_drive.h"
#include "screens/lesson_screen.h"
#include "ui/interface_colours.h"
#include "ui/row_builders.h"
#include "ui/translation.h"
#include "world/track_sites.h"
#include "world/world.h"
#include "world/world_config.h"

// Both globals outlive the page and keep their values until CreateSelectLessonScreen resets them.
int SelectedLesson = -1;
int LastLessonSelected = 0;

namespace {

constexpr float LessonListRowHeight = 0.06f;
constexpr float LessonListTop = -0.6f;
constexpr float LessonListTopLong = -0.75f;
constexpr int LessonListLongRows = 30;

SelectLessonScreen *AsSelectLesson(MenuPage *page)
{
    return static_cast<SelectLessonScreen *>(page);
}

const char *LessonDifficultyText(int difficulty)
{
    switch (difficulty) {
    case 0:
        return Tx(Text_3g_dif_easy);
    case 1:
        return Tx(Text_3g_dif_medi);
    case 2:
        return Tx(Text_3g_dif_hard);
    default:
        return "";
    }
}

void StartSelectedLesson(SelectLessonScreen *screen)
{
    // The selection is -1 until a lesson has been started, so Enter does nothing on a freshly
    // opened list.
    if (SelectedLesson >= 0 && SelectedLesson < screen->list.count) {
        SelectLessonScreen::Select(screen, 0, SelectedLesson);
    }
}

void SelectFirstOrNext(MenuPage *page, intptr_t, intptr_t index)
{
    SelectLessonScreen::Select(page, 0, index);
}

// The row number "%d" of index + 1; items keep the pointer until they are
// drawn, so the texts live as long as the program.
const char *LessonNumberText(int index)
{
    // Each slot holds three digits and the terminator, and is filled on first use; an empty slot
    // marks a number not yet written.
    static char numbers[MaxLessons][4];
    if (index < 0 || index >= MaxLessons) {
        return "";
    }
    if (numbers[index][0] == 0) {
        std::snprintf(numbers[index], sizeof(numbers[index]), "%d", index + 1);
    }
    return numbers[index];
}

// The track the lessons left selected differs from the saved one.
bool LessonsChangedTrack(const SelectLessonScreen *screen)
{
    // Only the name is compared, ignoring case; an empty saved name counts as unchanged, so there
    // is nothing to go back to.
    return screen->savedTrack[0] != 0 && !EqualsNoCase(MapName, screen->savedTrack);
}

}  // namespace

int CountUnpassedLessons(int count)
{
    int unpassed = 0;
    // A result of 0 means unpassed. The count stops at MaxLessons, the bound used for
    // PlayerLessons throughout.
    for (int i = 0; i < count && i < MaxLessons; ++i) {
        unpassed += PlayerLessons[i] == 0 ? 1 : 0;
    }
    return unpassed;
}

int DrawLessonList(const LessonList &list, MenuPage *page, int selected, int *scroll, int rows, ItemCallback row,
                   int showAll)
{
    float top = LessonListTop;
    // The long form starts higher to fit its 30 rows and puts the headings one row height above
    // the first of them.
    if (rows <= 0) {
        rows = LessonListLongRows;
        top = LessonListTopLong;
        AddItem(nullptr, -0.1f, top - LessonListRowHeight, -0.05f, top, 0, "#", 0, 0, ItemButton,
                &InterfaceColours.titleGrey, nullptr);
        AddItem(nullptr, -0.05f, top - LessonListRowHeight, 0.5f, top, 0, Tx(Text_3g_hdr_name), 0, 0, ItemButton,
                &InterfaceColours.titleGrey, nullptr);
        AddItem(nullptr, 0.65f, top - LessonListRowHeight, 0.8f, top, 0, Tx(Text_3g_hdr_diff), 0, 0, ItemButton,
                &InterfaceColours.titleGrey, nullptr);
    }
    if (list.count > rows) {
        AddScrollBar(page, -0.1f, 0.82f, top, 0.85f, top + LessonListRowHeight * static_cast<float>(rows), scroll,
                     rows, list.count);
    }
    // The last scroll position that still fills the view: 25 lessons in 20 rows give 5, and a list
    // that fits gives 0.
    const int maxScroll = list.count > rows ? list.count - rows : 0;
    *scroll = *scroll < 0 ? 0 : (*scroll > maxScroll ? maxScroll : *scroll);
    // Unpassed lessons scrolled off the top still count, so a row is open or closed regardless of
    // the scroll position.
    int unpassed = CountUnpassedLessons(*scroll);
    for (int r = 0; r < rows; ++r) {
        const int index = *scroll + r;
        if (index >= list.count) {
            break;
        }
        const LessonListEntry &entry = list.entries[index];
        const int result = index < MaxLessons ? PlayerLessons[index] : 0;
        // Tested before this row's own result is added, so the third unpassed lesson itself stays
        // open. With results 1, 0, 0, 0, 1 the first four rows are open and the fifth is closed,
        // although it was passed.
        const bool closed = !showAll && unpassed >= LessonUnpassedLimit;
        unpassed += result == 0 ? 1 : 0;
        const float y = top + LessonListRowHeight * static_cast<float>(r);
        const Colour *colour = &InterfaceColours.textUnselected;
        if (closed) {
            colour = &InterfaceColours.textUnavailable;
        } else if (index == selected) {
            colour = &InterfaceColours.textSelected;
        } else if (result != 0) {
            colour = &InterfaceColours.buttonGreen;
        }
        AddItemLatin(nullptr, -0.1f, y, -0.05f, y + LessonListRowHeight, 0, LessonNumberText(index), 0, 0,
                     ItemButton, colour, nullptr);
        // The item carries the list index, not the visible row, so the callback needs no scroll
        // offset. A closed row gets neither page nor callback.
        AddItemLatin(closed ? nullptr : page, -0.05f, y, 0.5f, y + LessonListRowHeight, index, entry.title, 0, 1,
                     ItemButton, colour, closed ? nullptr : row);
        // The standard runs opposite to the result: 3 becomes 0 and an unpassed 0 becomes 3.
        AddItem(nullptr, 0.5f, y, 0.65f, y + LessonListRowHeight, 0, LessonStandardText(3 - result), 0, 0,
                ItemButton, colour, nullptr);
        AddItem(nullptr, 0.65f, y, 0.8f, y + LessonListRowHeight, 0, LessonDifficultyText(entry.difficulty), 0, 0,
                ItemButton, colour, nullptr);
    }
    return CountUnpassedLessons(selected >= 0 ? selected + 1 : list.count);
}

MenuPage *CreateSelectLessonScreen(MenuPage *parent)
{
    SelectLessonScreen *screen = new SelectLessonScreen();
    InitMenuPage(screen, parent, SelectLessonScreen::Run, SelectLessonScreen::OnKey, SelectLessonScreen::OnInput,
                 "training", 1);
    // Taken before any lesson can start, since these are the values Back restores.
    CopyString(screen->savedTrack, MapName, sizeof(screen->savedTrack));
    screen->savedConfig = TrackConfig;
    screen->savedFlip = TrackFlip;
    screen->savedLighting = TrackLighting;
    ReadLessonList(&screen->list, SisterLanguageName);
    SelectedLesson = -1;
    LastLessonSelected = 0;
    NextLessonRequest = 0;
    SetCurrentScreen(screen);
    // Keeps 3 - result within 0 to 3 when the rows are drawn.
    for (uint8_t &result : PlayerLessons) {
        result = result > 3 ? 3 : result;
    }
    return screen;
}

MenuPage *SelectLessonScreen::Run(MenuPage *page)
{
    SelectLessonScreen *screen = AsSelectLesson(page);
    // 1. Waiting for the saved track.
    if (screen->returning && screen->Active) {
        // Closes at once if there is no world or it is not loading; otherwise each run advances
        // the load by one step until it reports the end.
        if (CurrentWorld == nullptr || !WorldIsLoading(CurrentWorld) || StepRaceTrackLoad()) {
            ClosePage(screen);
        }
        return screen;
    }
    // 2.
    if (!screen->Active) {
        // The page frees itself here, and the null return tells the caller that it is gone.
        screen->list.Free();
        delete screen;
        return nullptr;
    }
    // 3. "next lesson" of the lesson that closed.
    if (screen->Child == nullptr && NextLessonRequest) {
        // Cleared before use, so one request starts at most one lesson; after the last lesson it
        // is simply dropped.
        NextLessonRequest = 0;
        if (SelectedLesson >= 0 && SelectedLesson + 1 < screen->list.count) {
            Select(screen, 0, SelectedLesson + 1);
        }
    }
    // 4. The running lesson.
    RunChildPage(screen);
    // Checked after the child has run, so the list is drawn again in the same frame in which a
    // lesson closes.
    if (PageHasChild(screen) || !screen->Active) {
        return screen;
    }
    // 5.
    BeginRows(Tx(Text_3g_tr_title), 0, 0);
    const int unpassed = DrawLessonList(screen->list, screen, SelectedLesson, &screen->scroll, LessonListRows,
                                        Select, 0);
    if (screen->list.count > 0) {
        if (SelectedLesson < 0) {
            // With nothing selected the button offers the first lesson.
            AddForwardButton(screen, 0, SelectFirstOrNext, Tx(Text_3g_lsn_firs));
        } else if (SelectedLesson + 1 < screen->list.count && unpassed < LessonUnpassedLimit) {
            AddForwardButton(screen, SelectedLesson + 1, SelectFirstOrNext, Tx(Text_3g_lsn_next));
        }
    }
    AddBackButton(screen, 0, Back);
    return screen;
}

void SelectLessonScreen::OnKey(MenuPage *page, int code)
{
    SelectLessonScreen *screen = AsSelectLesson(page);
    // Keys are ignored while a lesson is open or the saved track is loading, so Back cannot start
    // a second load.
    if (screen->Child != nullptr || screen->returning) {
        return;
    }
    if (code == VkReturn) {
        StartSelectedLesson(screen);
    } else if (code == VkEscape || code == 'Q' || code == 'X') {
        Back(screen, 0, 0);
    }
}

int SelectLessonScreen::OnInput(MenuPage *page, MouseEvent *event)
{
    return DefaultPageInput(page, event);
}

void SelectLessonScreen::Select(MenuPage *page, intptr_t, intptr_t index)
{
    SelectLessonScreen *screen = AsSelectLesson(page);
    if (screen->Child != nullptr || screen->list.count <= 0) {
        return;
    }
    int i = static_cast<int>(index);
    i = i < 0 ? 0 : (i >= screen->list.count ? screen->list.count - 1 : i);
    // Scrolls just far enough to show the lesson: from scroll 0, index 20 gives scroll 1, which
    // shows rows 1 to 20.
    if (i < screen->scroll) {
        screen->scroll = i;
    } else if (i >= screen->scroll + LessonListRows) {
        screen->scroll = i - (LessonListRows - 1);
    }
    SelectedLesson = i;
    LastLessonSelected = i == screen->list.count - 1 ? 1 : 0;
    const LessonListEntry &entry = screen->list.entries[i];
    OpenChildPage(screen, StartLesson(screen, entry.name, entry.title, i, LastLessonSelected));
}

void SelectLessonScreen::Back(MenuPage *page, intptr_t, intptr_t)
{
    SelectLessonScreen *screen = AsSelectLesson(page);
    // The track is put back only when no game session exists; otherwise the page just closes.
    if (GameSessionPtr == nullptr && LessonsChangedTrack(screen)) {
        CopyString(MapName, screen->savedTrack, sizeof(MapName));
        TrackConfig = screen->savedConfig;
        TrackFlip = screen->savedFlip;
        TrackLighting = screen->savedLighting;
        // On success the page stays open and Run finishes the load; on failure it closes straight
        // away with the saved settings already in place.
        if (LoadRaceTrack()) {
            screen->returning = 1;
            return;
        }
    }
    ClosePage(screen);
}
