#pragma once

#include <cstdint>

#include "ui/file_list.h"
#include "ui/menu_page.h"

// The file choice page: a titled list of the files matching a pattern (and a
// second pattern whose own entries are marked), by name or newest first;
// a click hands the name to the answer and closes the page. The garage and
// the driver page choose skins with it ("Select Skin").

constexpr int FileChoiceRows = 36;

// (parent page, chosen name, list index).
using FileChoiceAnswer = void (*)(MenuPage *parent, const char *name, int index);

struct FileChoicePage : MenuPage {
    FileList files;
    char title[128];
    uint32_t nameLimit;
    uint32_t sort;              // 0 by name, 1 newest first
    char pattern[64];
    char secondPattern[64];     // empty: none
    char selectName[64];        // empty: nothing selected at opening
    FileChoiceAnswer answer;
    char shownNames[FileChoiceRows][FileListNameSize + 4];  // the rows' texts of this frame
};

// The parent's open child when it has one, else a new page as its child.
MenuPage *OpenFileChoicePage(MenuPage *parent, FileChoiceAnswer answer, const char *pattern, const char *title,
                             int nameLimit, const char *selectName, int sort, const char *secondPattern);
void FileChoiceFill(FileChoicePage *page);
// A click on entry index: a name of the limit or longer is refused ("Name is
// too long"); otherwise the answer gets it and the page closes.
void FileChoiceChoose(MenuPage *page, intptr_t ignored, intptr_t index);
