/*
 * Shows a scrolling list of files and hands the chosen name to a callback. OpenFileChoicePage
 * copies its arguments into the page, fills the list and makes the page current; RunFileChoicePage
 * then rebuilds the visible rows in each pass without an open child. Clicks carry a list index to
 * FileChoiceChoose or a sort order to FileChoiceSort, which fills the list again. Closing only
 * marks the page: the run function deletes it once Active is cleared.
 */
#include "screens/skin_page.h"

#include <cstdio>
#include <cstring>

#include "core/colour.h"
#include "core/main_window.h"
#include "core/text_utils.h"
#include "core/translation_table.h"
#include "ui/interface_colours.h"
#include "ui/interface_items.h"
#include "ui/message_lines.h"
#include "ui/row_builders.h"

namespace {

// The 36 rows of 0.05 take 1.8, so the list spans -0.875 to 0.925, below the sort buttons that end
// at -0.9.
constexpr float FileChoiceTop = -0.875f;
constexpr float FileChoiceRowHeight = 0.05f;

FileChoicePage *FileChoice(MenuPage *page)
{
    return static_cast<FileChoicePage *>(page);
}

// The order is the value of the clicked button, 0 for name and 1 for date. Clicking the current
// order fills the list again too.
void FileChoiceSort(MenuPage *base, intptr_t, intptr_t order)
{
    FileChoicePage *page = FileChoice(base);
    page->sort = static_cast<uint32_t>(order);
    FileChoiceFill(page);
}

void FileChoiceBack(MenuPage *page, intptr_t, intptr_t)
{
    ClosePage(page);
}

MenuPage *RunFileChoicePage(MenuPage *base)
{
    FileChoicePage *page = FileChoice(base);
    if (!page->Active) {
        delete page;
        return nullptr;
    }
    RunChildPage(page);
    if (PageHasChild(page)) {
        return page;
    }
    BeginRows(page->title, 0, 0);
    const int count = page->files.Count;
    const bool scrolled = count > FileChoiceRows;
    FileList &files = page->files;
    // The scroll bar writes FirstShown through a pointer and a new fill can change the count, so
    // it is limited in each pass. With 40 files the last start is 4; with 10 it would be -26,
    // which is why the check against 0 must come second.
    if (files.FirstShown > count - FileChoiceRows) {
        files.FirstShown = count - FileChoiceRows;
    }
    if (files.FirstShown < 0) {
        files.FirstShown = 0;
    }
    // A scrolled list gives up the strip from 0.925 to 0.95 to the scroll bar.
    const float dateRight = scrolled ? 0.925f : 0.95f;
    for (int r = 0; r < FileChoiceRows; ++r) {
        const int index = files.FirstShown + r;
        if (index >= count) {
            break;
        }
        const FileListEntry &entry = files.Entries[static_cast<size_t>(index)];
        const float y = FileChoiceTop + FileChoiceRowHeight * static_cast<float>(r);
        const Colour *colour =
            index == files.Selected ? &InterfaceColours.textSelected : &InterfaceColours.textUnselected;
        // A skin found only as a picture (not yet converted) is marked. The
        // items keep the text's address until they are drawn.
        char *shown = page->shownNames[r];
        std::snprintf(shown, sizeof(page->shownNames[r]), entry.FromSecond ? "%s *" : "%s", entry.Name);
        // Both cells of a row carry the list index, not the row number: with FirstShown 4 the top
        // row sends 4. The choice reads the name from the entry, so the " *" mark never reaches
        // the answer.
        AddItemLatin(page, 0.2f, y, 0.75f, y + FileChoiceRowHeight, index, shown, 0, 1, ItemButton, colour,
                     FileChoiceChoose);
        AddItemLatin(page, 0.75f, y, dateRight, y + FileChoiceRowHeight, index, entry.DateText, 0, 0, ItemButton,
                     colour, FileChoiceChoose);
    }
    if (scrolled) {
        AddScrollBar(page, 0.2f, 0.925f, FileChoiceTop, 0.95f,
                     FileChoiceTop + FileChoiceRowHeight * FileChoiceRows, &files.FirstShown, FileChoiceRows,
                     count);
    }
    AddItem(page, 0.2f, -0.95f, 0.75f, -0.9f, 0, Tx(Text_3a_namesort), 0, 0, ItemButton,
            page->sort == 0 ? &InterfaceColours.textSelected : &InterfaceColours.textUnselected, FileChoiceSort);
    AddItem(page, 0.75f, -0.95f, 0.95f, -0.9f, 1, Tx(Text_3a_datesort), 0, 0, ItemButton,
            page->sort == 1 ? &InterfaceColours.textSelected : &InterfaceColours.textUnselected, FileChoiceSort);
    AddBackButton(page, 0, FileChoiceBack);
    return page;
}

}  // namespace

void FileChoiceFill(FileChoicePage *page)
{
    const int mode = page->sort == 1 ? FileListNewest : FileListByName;
    // A nameLimit of 20 gives 21 here; the result never exceeds FileListNameSize.
    const int limit = page->nameLimit + 1 < FileListNameSize ? static_cast<int>(page->nameLimit) + 1 : FileListNameSize;
    // A name found through both patterns is listed once, from the first.
    page->files.Fill(page->pattern, mode, limit, nullptr, 0, page->secondPattern[0] != 0 ? page->secondPattern : nullptr,
                     1);
    // Looked up after each fill, because a new order moves the entry to another index.
    if (page->selectName[0] != 0) {
        page->files.SelectName(page->selectName);
    }
}

void FileChoiceChoose(MenuPage *base, intptr_t, intptr_t index)
{
    FileChoicePage *page = FileChoice(base);
    if (index < 0 || index >= page->files.Count) {
        return;
    }
    const char *name = page->files.Entries[static_cast<size_t>(index)].Name;
    // A limit of 20 accepts names of up to 19 characters, which leaves room for the terminator in
    // 20 bytes. A refused name leaves the page open for another choice.
    if (std::strlen(name) >= page->nameLimit) {
        PrintMessage(Tx(Text_3a_namelong), &MessageColours[ColourSalmon]);
        return;
    }
    // The answer gets a local copy, so the name does not depend on the list of a page that is
    // closing. The page itself must outlive ClosePage, as answer and Parent are read from it
    // afterwards.
    char chosen[FileListNameSize];
    CopyString(chosen, name, sizeof(chosen));
    ClosePage(page);
    if (page->answer != nullptr) {
        page->answer(page->Parent, chosen, static_cast<int>(index));
    }
}

MenuPage *OpenFileChoicePage(MenuPage *parent, FileChoiceAnswer answer, const char *pattern, const char *title,
                             int nameLimit, const char *selectName, int sort, const char *secondPattern)
{
    // The existing child is returned whatever kind of page it is, and the other arguments are
    // ignored, so a caller must not assume a FileChoicePage.
    if (parent != nullptr && parent->Child != nullptr) {
        return parent->Child;
    }
    // The empty parentheses matter: they zero the members, which have no initialisers of their
    // own.
    FileChoicePage *page = new FileChoicePage();
    InitMenuPage(page, parent, RunFileChoicePage, DefaultPageKey, DefaultPageInput, nullptr, 1);
    CopyString(page->title, title != nullptr ? title : "", sizeof(page->title));
    // The list keeps one more character than a choosable name, so that a
    // name at the limit shows and is refused.
    page->nameLimit = nameLimit > 0 ? static_cast<uint32_t>(nameLimit) : FileListNameSize - 1;
    page->sort = sort == 1 ? 1 : 0;
    CopyString(page->pattern, pattern != nullptr ? pattern : "", sizeof(page->pattern));
    CopyString(page->secondPattern, secondPattern != nullptr ? secondPattern : "", sizeof(page->secondPattern));
    CopyString(page->selectName, selectName != nullptr ? selectName : "", sizeof(page->selectName));
    page->answer = answer;
    // The fill reads pattern, secondPattern, sort, nameLimit and selectName, so it has to follow
    // their assignments.
    FileChoiceFill(page);
    if (parent != nullptr) {
        OpenChildPage(parent, page);
    }
    SetCurrentScreen(page);
    return page;
}
