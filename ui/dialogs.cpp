/*
 * Runs three modal boxes over a menu page: a message or question, a list of choices, and a text
 * entry that can also pick, rename and delete files. Each kind has one static page object, filled
 * by its Open function and linked to its parent by OpenOver. The run functions then rebuild the
 * items on each pass, while clicks and keys go to the same answer functions. Those close the box
 * before calling back, so a callback finds the parent free for another dialog. The text itself
 * lives in the shared entry globals, not in the dialog.
 */
#include "ui/dialogs.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "core/colour.h"
#include "core/command_interpreter.h"
#include "core/main_window.h"
#include "core/shell_globals.h"
#include "ui/ui_services.h"
#include "core/translation_table.h"
#include "platform/file_system.h"
#include "platform/window.h"
#include "ui/file_list.h"
#include "ui/font.h"
#include "ui/ime.h"
#include "ui/interface_colours.h"
#include "ui/interface_draw.h"
#include "ui/interface_items.h"
#include "ui/message_lines.h"
#include "ui/text_box.h"
#include "ui/text_draw.h"
#include "ui/text_entry.h"

namespace {

// Zeroed until SetDialogServices replaces it whole. insimEntryState and chatRateAllows may stay
// null, and their users here test for that.
DialogServices Services{};

// Counts the terminator, so a prefix has at most 7 characters.
constexpr int FilePrefixSize = 8;
constexpr int VisibleFileRows = 16;
// One less than the visible rows, so paging keeps one row of the previous view on screen.
constexpr int FilePageStep = 15;
// Zero-based row where the first name matching the typed text is placed, if the ends of the list
// allow it.
constexpr int TypedMatchRow = 7;

// State of the message box. A null answer makes it a notice with a single OK button; otherwise it
// asks, and a and b are handed back to the callback unchanged. savedLayerMode is the mode to put
// back on closing.
struct MessageBoxPage : MenuPage {
    MessageBoxAnswer answer = nullptr;
    char first[DialogTextSize] = {};
    char second[DialogTextSize] = {};
    uint32_t a = 0;
    uint32_t b = 0;
    uint8_t mode = 0;
    uint32_t savedLayerMode = 0;
    char help[32] = {};  // a help section: a "?" button beside OK opens it
};

// State of the choice box. The title is copied, but texts is only borrowed: the caller's array and
// its strings must stay valid until the box closes. value goes back to the callback beside the
// chosen index.
struct ChoiceBoxPage : MenuPage {
    ChoiceBoxAnswer answer = nullptr;
    char title[DialogTextSize] = {};
    const char *const *texts = nullptr;
    int count = 0;
    intptr_t value = 0;
    int selected = 0;
    uint32_t savedLayerMode = 0;
};

// State of the text input dialog. mode is set at opening and says what the text is for, while
// state moves between editing, renaming, confirmations and notices. pattern holds the file pattern
// with its "*", prefix the fixed start of the names, and oldName the file being renamed.
struct TextInputPage : MenuPage {
    intptr_t answerValue = 0;
    uint8_t mapShown = 0;
    uint8_t leadByte = 0;    // the character map's chosen lead byte, 0 none
    uint8_t mode = 0;
    uint8_t sortNewest = 1;
    uint8_t state = 0;
    int savedInsimState = 0;
    uint32_t savedLayerMode = 0;
    char title[DialogTextSize] = {};
    char prefix[FilePrefixSize] = {};
    char oldName[EntrySize] = {};
    char pattern[256] = {};
    TextInputAnswer answer = nullptr;
    FileRenamedCallback renamed = nullptr;
    FileList files;
};

// One object per kind, so opening a box again overwrites the fields of its previous use. The run
// and key functions cast their page back to these types and must be installed on no other page.
MessageBoxPage MessageBox;
ChoiceBoxPage ChoiceBox;
TextInputPage TextInput;

// A dialog's text: 1..127 characters, else empty (no terminator would be
// left in the 128-byte field).
void CopyDialogText(char *out, const char *text)
{
    // Cleared first, so null, empty and overlong texts all end as an empty string instead of
    // keeping the text of the last box.
    out[0] = 0;
    if (text == nullptr) {
        return;
    }
    const size_t length = std::strlen(text);
    if (length >= 1 && length < DialogTextSize) {
        std::memcpy(out, text, length + 1);
    }
}

// Which dialogs are open: their closing restores the layer mode and the entry
// flag exactly once, however it comes (an answer, or the page closing).
MenuPage *OpenDialogs[3] = {};

// Removes the dialog from the open list and tells whether it was there. A second call for the same
// opening returns false, which is what makes the restoring in CloseDialog happen once.
bool TakeOpen(MenuPage *dialog)
{
    for (MenuPage *&open : OpenDialogs) {
        if (open == dialog) {
            open = nullptr;
            return true;
        }
    }
    return false;
}

// Registers the dialog, saves the layer mode through the given pointer and makes the dialog the
// current child of the page. Callers fill in the dialog's own fields first.
void OpenOver(MenuPage *page, MenuPage *dialog, uint32_t *savedLayerMode)
{
    // Drops an entry left from an earlier opening, so a dialog never takes two slots. With three
    // dialogs and three slots the loop below then finds a free one.
    TakeOpen(dialog);
    for (MenuPage *&open : OpenDialogs) {
        if (open == nullptr) {
            open = dialog;
            break;
        }
    }
    *savedLayerMode = InterfaceLayerMode;
    // The old mode must be saved before this, as CloseDialog writes the saved value back.
    InterfaceLayerMode = 2;
    TextEntryActive = 1;
    dialog->Parent = page;
    OpenChildPage(page, dialog);
    SetCurrentScreen(dialog);
}

// Closing: the layer mode and the entry flag come back once; the parent is
// current again.
void CloseDialog(MenuPage *dialog, uint32_t savedLayerMode)
{
    if (TakeOpen(dialog)) {
        InterfaceLayerMode = savedLayerMode;
        // A box opened over the text input dialog (its code-page choice)
        // leaves the entry open.
        const bool anotherOpen = std::any_of(std::begin(OpenDialogs), std::end(OpenDialogs),
                                             [](const MenuPage *open) { return open != nullptr; });
        TextEntryActive = anotherOpen ? 1 : 0;
        // With the last dialog gone, a line still queued is dropped; otherwise the next text input
        // would take it as its answer at once.
        if (!anotherOpen) {
            QueuedLineIndex = 0;
        }
    }
    // Active may already be 0 when the page was closed from elsewhere and its run function only
    // cleans up. The parent's child link and the current screen are then left alone.
    const bool wasActive = dialog->Active != 0;
    dialog->Active = 0;
    if (wasActive && dialog->Parent != nullptr) {
        // The link is cleared only if it still points here, so a page that has since taken the
        // place stays linked.
        if (dialog->Parent->Child == dialog) {
            dialog->Parent->Child = nullptr;
        }
        SetCurrentScreen(dialog->Parent);
    }
}

// --- Message box ---------------------------------------------------------------------

MenuPage *RunMessageBox(MenuPage *page)
{
    MessageBoxPage *box = static_cast<MessageBoxPage *>(page);
    // An inactive page still has to give back the layer mode and entry flag. If an answer function
    // has already closed the box, this call changes nothing more.
    if (!box->Active) {
        CloseDialog(page, box->savedLayerMode);
        return nullptr;
    }
    // While a child page is open the box stays alive but adds no items, so its buttons cannot be
    // pressed underneath.
    if (PageHasChild(page)) {
        return page;
    }
    AddItem(nullptr, -0.42f, -0.47f, 0.42f, -0.19f, 0, nullptr, 0, 0, ItemPlainButton, &MessageColours[ColourGrey],
            nullptr);
    AddItem(nullptr, -0.42f, -0.45f, 0.42f, -0.37f, 0, box->first, CursorNone, 0, ItemTextLine,
            &MessageColours[ColourBlack], nullptr);
    if (box->second[0] != 0) {
        if (box->mode == MessageBoxYesNoLatin) {
            AddItemLatin(nullptr, -0.42f, -0.37f, 0.42f, -0.29f, 0, box->second, CursorNone, 0, ItemTextLine,
                         &MessageColours[ColourBlack], nullptr);
        } else {
            AddItem(nullptr, -0.42f, -0.37f, 0.42f, -0.29f, 0, box->second, CursorNone, 0, ItemTextLine,
                    &MessageColours[ColourBlack], nullptr);
        }
    }
    // The item values are the cancel argument of MessageBoxAnswerPressed: 1 on the left button
    // refuses, 0 on the right one accepts. The single OK of a notice passes 1, since there is no
    // callback to run.
    if (box->answer != nullptr) {
        const bool cancelOk = box->mode == MessageBoxCancelOk;
        AddItem(page, -0.35f, -0.29f, -0.15f, -0.21f, 1, Tx(cancelOk ? Text_3a_cancelbt : Text_3a_small_no), 0, 0,
                ItemPlainButton, &InterfaceColours.buttonRed, MessageBoxAnswerPressed);
        AddItem(page, 0.15f, -0.29f, 0.35f, -0.21f, 0, Tx(cancelOk ? Text_3a_capitlok : Text_3a_smallyes), 0, 0,
                ItemPlainButton, &InterfaceColours.buttonGreen, MessageBoxAnswerPressed);
    } else {
        AddItem(page, -0.13f, -0.29f, 0.13f, -0.21f, 1, Tx(Text_3a_capitlok), 0, 0, ItemPlainButton,
                &InterfaceColours.buttonGreen, MessageBoxAnswerPressed);
        if (box->help[0] != 0) {
            AddItem(page, 0.33f, -0.29f, 0.4f, -0.21f, 0, 0, 0, 0, ItemHelp, &InterfaceColours.textUnselected,
                    MessageBoxHelpPressed);
        }
    }
    return page;
}

// A notice closes on Enter, Escape or space and ignores other codes. A question is answered by any
// code: Enter and 'Y' accept, everything else refuses.
void MessageBoxKey(MenuPage *page, int code)
{
    MessageBoxPage *box = static_cast<MessageBoxPage *>(page);
    if (box->answer == nullptr) {
        if (code == 13 || code == 27 || code == ' ') {
            MessageBoxAnswerPressed(page, 0, 1);
        }
        return;
    }
    MessageBoxAnswerPressed(page, 0, code == 13 || code == 'Y' ? 0 : 1);
}

// --- Choice box ------------------------------------------------------------------------

void ChoiceCancelled(MenuPage *page, intptr_t, intptr_t)
{
    // Closes without calling the answer callback, so the owner is not told of a cancelled choice.
    CloseDialog(page, ChoiceBox.savedLayerMode);
}

MenuPage *RunChoiceBox(MenuPage *page)
{
    ChoiceBoxPage *box = static_cast<ChoiceBoxPage *>(page);
    if (!box->Active) {
        CloseDialog(page, box->savedLayerMode);
        return nullptr;
    }
    if (PageHasChild(page)) {
        return page;
    }
    // The panel grows by one row height per choice. With 10 choices the rows run from -0.35 to
    // 0.25, the cancel button from 0.27 to 0.35, and the panel ends at 0.37, leaving a margin of
    // 0.02.
    const float bottom = -0.23f + 0.06f * static_cast<float>(box->count);
    AddItem(nullptr, -0.42f, -0.47f, 0.42f, bottom, 0, nullptr, 0, 0, ItemPlainButton, &MessageColours[ColourGrey],
            nullptr);
    AddItem(nullptr, -0.42f, -0.45f, 0.42f, -0.37f, 0, box->title, CursorNone, 0, ItemTextLine,
            &InterfaceColours.textUnselected, nullptr);
    float y = -0.35f;
    for (int i = 0; i < box->count; ++i, y += 0.06f) {
        const Colour *colour = i == box->selected ? &InterfaceColours.textSelected : &InterfaceColours.textUnselected;
        // The row number is the item's value and comes back as the index in ChoiceBoxChoose.
        AddItem(page, -0.35f, y, 0.35f, y + 0.06f, i, box->texts[i], 0, 0, ItemChoice, colour, ChoiceBoxChoose);
    }
    y += 0.02f;
    AddItem(page, -0.13f, y, 0.13f, y + 0.08f, 0, Tx(Text_3a_cancelbt), 0, 0, ItemPlainButton,
            &InterfaceColours.buttonRed, ChoiceCancelled);
    return page;
}

// The code is not looked at: any key that reaches the box cancels it, so a choice is made through
// its row items.
void ChoiceBoxKey(MenuPage *page, int)
{
    CloseDialog(page, ChoiceBox.savedLayerMode);
}

// --- Text input ----------------------------------------------------------------------------

int EntryModeOf(int mode)
{
    switch (mode) {
    case TextInputFileName:
    case TextInputLoad:
    case TextInputFileName2:
    case TextInputSave:
        return EntryModeFileName;
    case TextInputPassword:
    case TextInputPassword2:
        return EntryModeLatin;
    default:
        return EntryModeAny;
    }
}

// The path of a listed name: the pattern with its "*" replaced by the name.
// The name keeps its "^" escapes, so it cannot leave the pattern's folder.
void PathOfName(const char *name, char *out, size_t size)
{
    const char *star = std::strchr(TextInput.pattern, '*');
    if (star == nullptr) {
        std::snprintf(out, size, "%s", name);
        return;
    }
    std::snprintf(out, size, "%.*s%s%s", static_cast<int>(star - TextInput.pattern), TextInput.pattern, name,
                  star + 1);
}

// Tests by opening for reading, so a file that exists but cannot be opened counts as missing.
bool NamedFileExists(const char *name)
{
    char path[512];
    PathOfName(name, path, sizeof(path));
    FILE *file = PlatformOpenFile(path, "rb");
    if (file == nullptr) {
        return false;
    }
    std::fclose(file);
    return true;
}

// Rebuilds the list from the pattern and the current sort order. It has to run again after each
// rename, delete or change of order, as the list does not follow the disk by itself.
void FillFiles()
{
    // Cleared before the pattern is tested, so a dialog without a pattern has an empty list and
    // not that of an earlier use.
    TextInput.files.Clear();
    if (TextInput.pattern[0] == 0) {
        return;
    }
    char pattern[300];
    const char *star = std::strchr(TextInput.pattern, '*');
    if (star != nullptr && TextInput.prefix[0] != 0) {
        std::snprintf(pattern, sizeof(pattern), "%.*s%s%s", static_cast<int>(star - TextInput.pattern),
                      TextInput.pattern, TextInput.prefix, star);
    } else {
        std::snprintf(pattern, sizeof(pattern), "%s", TextInput.pattern);
    }
    TextInput.files.Fill(pattern, TextInput.sortNewest ? FileListNewest : FileListByName, FileListNameSize, nullptr,
                         0, nullptr, 0);
    // An entry named just like the prefix has no name of its own behind it and is taken out.
    if (TextInput.prefix[0] != 0) {
        TextInput.files.RemoveName(TextInput.prefix);
    }
}

// Exact comparison, including case; -1 when the text is not a listed name. The first match wins.
int ListedIndex(const char *name)
{
    for (int i = 0; i < TextInput.files.Count; ++i) {
        if (std::strcmp(TextInput.files.Entries[static_cast<size_t>(i)].Name, name) == 0) {
            return i;
        }
    }
    return -1;
}

void CloseTextInput(MenuPage *page)
{
    TextInput.files.Clear();
    // The input method is ended only while the dialog is still registered. This must come before
    // CloseDialog, which removes the entry; a later cleanup call then does not end it twice.
    if (std::find(std::begin(OpenDialogs), std::end(OpenDialogs), page) != std::end(OpenDialogs)) {
        ImeEndEntry();
    }
    CloseDialog(page, TextInput.savedLayerMode);
}

// --- Character map, code page and input method buttons ----------------------------

constexpr int CharMapColumns = 16;
constexpr int CharMapRows = 14;
constexpr int CharMapPairRows = 12;
constexpr float CharMapCellWidth = 0.04375f;
constexpr float CharMapCellHeight = 0.045f;
constexpr float CharMapLeft = -0.35f;
constexpr float CharMapTop = -0.19f;
constexpr float CharMapPairTop = 0.45f;

// The table of the current keyboard page, or null when no tables are loaded or the index is out of
// range. Callers must test it.
const CodePageTable *KeyboardTable()
{
    if (CodePageTables == nullptr || KeyboardCodePage < 0 || KeyboardCodePage >= CodePageTableCount) {
        return nullptr;
    }
    return &CodePageTables[KeyboardCodePage];
}

void MapCharClicked(MenuPage *, intptr_t, intptr_t c)
{
    TypeEntryChar(static_cast<int>(c));
}

void MapLeadClicked(MenuPage *, intptr_t, intptr_t lead)
{
    // A second click on the chosen lead byte clears it and hides its pairs.
    TextInput.leadByte = TextInput.leadByte == lead ? 0 : static_cast<uint8_t>(lead);
}

void MapPairClicked(MenuPage *, intptr_t, intptr_t pair)
{
    // Undoes the packing done in AddCharacterMap: a value of 0x88A0 is lead byte 0x88 and trail
    // byte 0xA0.
    InsertEntryChar(static_cast<int>(pair >> 8), static_cast<int>(pair & 0xff), KeyboardCodePage, EntryColour);
}

void MapToggled(MenuPage *, intptr_t, intptr_t)
{
    TextInput.mapShown = TextInput.mapShown ? 0 : 1;
    TextInput.leadByte = 0;
}

void ImeSwitched(MenuPage *, intptr_t, intptr_t)
{
    SetIMMStatus(ImeIsOpen() ? 0 : 1);
}

// The ten code-page names follow one another in the translation table.
constexpr int CodePageNameCount = 10;
// CodePagePressed and AddEntryButtons find a name by adding the table index to the first id, so a
// gap or another order would show wrong names.
static_assert(Text_3h_cp_korea == Text_3h_cp_latin + CodePageNameCount - 1, "the code-page names are in table order");

void CodePageChosen(MenuPage *, intptr_t, int index)
{
    // Without tables the upper bound below would be -1, and std::clamp with a lower bound above
    // the upper one is undefined.
    if (CodePageTableCount <= 0) {
        return;
    }
    const int table = std::clamp(index, 0, std::min(CodePageTableCount, CodePageNameCount) - 1);
    // The index changes only when the platform accepts the page, so a refusal leaves the old
    // layout in use.
    if (PlatformSetKeyboardCodePage(CodePageTables[table].number)) {
        KeyboardCodePage = table;
    }
    // A lead byte belongs to one page's table and would point at an unrelated entry in the next.
    TextInput.leadByte = 0;
}

void CodePagePressed(MenuPage *page, intptr_t, intptr_t)
{
    // Static because the choice box keeps the pointer to this array and reads it on later passes,
    // long after this function has returned.
    static const char *names[CodePageNameCount];
    for (int i = 0; i < CodePageNameCount; ++i) {
        names[i] = Tx(static_cast<TextId>(Text_3h_cp_latin + i));
    }
    OpenChoiceBox(page, CodePageChosen, Tx(Text_3g_seldefcp), names, std::min(CodePageTableCount, CodePageNameCount),
                  0, KeyboardCodePage);
}

bool IsImeTable(int table)
{
    return table == ImeJapaneseTable || table == ImeTraditionalChineseTable || table == ImeSimplifiedChineseTable ||
           table == ImeKoreanTable;
}

// The 16 x 14 cells of bytes 32..255 of the keyboard's page and, with a lead
// byte chosen, the 16 x 12 cells of its double-byte characters.
void AddCharacterMap(MenuPage *page)
{
    const CodePageTable *table = KeyboardTable();
    if (table == nullptr) {
        return;
    }
    for (int i = 0; i < CharMapColumns * CharMapRows; ++i) {
        const int c = CodePageFirstByte + i;
        const CodePageEntry &entry = table->entries[i];
        // The column is the remainder and the row the quotient. Cell 17 is byte 49 in column 1 of
        // row 1, at x = -0.30625 and y = -0.145.
        const float x = CharMapLeft + CharMapCellWidth * static_cast<float>(i % CharMapColumns);
        const float y = CharMapTop + CharMapCellHeight * static_cast<float>(i / CharMapColumns);
        // A lead byte types nothing by itself: its cell only opens or closes the lower map. Cells
        // without a drawable glyph and passive ones get no page and no handler, and the remaining
        // cells type their byte.
        if ((entry.flags & CodePageDoubleByteFlag) != 0) {
            AddItem(page, x, y, x + CharMapCellWidth, y + CharMapCellHeight, c, 0, c, entry.flags, ItemCharacterCell,
                    TextInput.leadByte == c ? &InterfaceColours.textSelected : &InterfaceColours.textUnselected,
                    MapLeadClicked);
        } else if (entry.glyph == GlyphNoCharacter || entry.glyph >= FontGlyphCount ||
                   entry.flags == CodePagePassiveFlag) {
            AddItem(nullptr, x, y, x + CharMapCellWidth, y + CharMapCellHeight, c, entry.glyph, entry.accent, entry.flags,
                    ItemCharacterCell, &InterfaceColours.textUnselected, nullptr);
        } else {
            AddItem(page, x, y, x + CharMapCellWidth, y + CharMapCellHeight, c, entry.glyph, entry.accent, entry.flags,
                    ItemCharacterCell, &InterfaceColours.textUnselected, MapCharClicked);
        }
    }
    const int lead = TextInput.leadByte;
    // Zero means that no lead byte is chosen. The test also keeps the index below from going
    // negative.
    if (lead < CodePageFirstByte) {
        return;
    }
    const CodePageEntry &leadEntry = table->entries[lead - CodePageFirstByte];
    // For a double-byte entry the glyph field is the index of its pair table, so the flag is
    // tested before the field is used that way.
    if ((leadEntry.flags & CodePageDoubleByteFlag) == 0 || DoubleByteTables == nullptr ||
        leadEntry.glyph >= DoubleByteTableCount) {
        return;
    }
    const DoubleByteTable &pairs = DoubleByteTables[leadEntry.glyph];
    for (int i = 0; i < CharMapColumns * CharMapPairRows; ++i) {
        const int trail = DoubleByteFirstTrail + i;
        // An unassigned pair leaves its cell empty; the others keep their places, since the
        // position comes from i.
        if (pairs.entries[i].unicode == 0) {
            continue;
        }
        const float x = CharMapLeft + CharMapCellWidth * static_cast<float>(i % CharMapColumns);
        const float y = CharMapPairTop + CharMapCellHeight * static_cast<float>(i / CharMapColumns);
        InterfaceItem *cell = AddItem(page, x, y, x + CharMapCellWidth, y + CharMapCellHeight, lead << 8 | trail, lead, trail,
                                      128, ItemCharacterCell, &InterfaceColours.textUnselected, MapPairClicked);
        // The pair has to be drawn with the page it was taken from, so the cell carries that
        // page's index.
        if (cell != nullptr) {
            cell->CodePage = static_cast<uint8_t>(KeyboardCodePage);
        }
    }
}

// The row between cancel and OK: the input method's switch on the
// double-byte layouts, the code-page button and the character map's toggle.
void AddEntryButtons(MenuPage *page)
{
    // The input method switch takes the space from 0.07 to 0.1, and the code-page button ends at
    // 0.07 instead of 0.1 to make room.
    const bool ime = IsImeTable(KeyboardCodePage);
    if (ime) {
        const Colour *colour = nullptr;
        const char *prompt = nullptr;
        GetTextEntryStyle(&colour, &prompt);
        AddItemLatin(page, 0.07f, -0.29f, 0.1f, -0.25f, 0, prompt, 0, 0, ItemPlainButton, colour, ImeSwitched);
    }
    const CodePageTable *table = KeyboardTable();
    const char *name = KeyboardCodePage >= 0 && KeyboardCodePage < CodePageNameCount
                           ? Tx(static_cast<TextId>(Text_3h_cp_latin + KeyboardCodePage))
                           : "";
    if (table != nullptr) {
        AddItem(page, -0.13f, -0.29f, ime ? 0.07f : 0.1f, -0.25f, 0, name, 0, 0, ItemPlainButton,
                &InterfaceColours.buttonAlt, CodePagePressed);
    }
    static const char down[] = {static_cast<char>(0xBA), 0};
    static const char up[] = {static_cast<char>(0xB9), 0};
    AddSymbolItem(page, 0.1f, -0.29f, 0.13f, -0.25f, 0, TextInput.mapShown ? up : down, 0, 0, ItemPlainButton,
                  &InterfaceColours.buttonAlt, MapToggled);
}

// The input method's candidates of the current page, numbered, with the
// counter below them.
void AddCandidateRows(MenuPage *)
{
    const ImeCandidates *list = CurrentCandidates();
    if (list == nullptr || list->pageSize <= 0) {
        return;
    }
    // Clamped to 0..count, so an out-of-range page start gives an empty page and not a read
    // outside the candidates.
    const int first = std::clamp(list->pageStart, 0, list->count);
    const int last = std::min(list->count, first + list->pageSize);
    float widest = 0.1f;
    for (int i = first; i < last; ++i) {
        widest = std::max(widest, MeasureCodedText(list->texts[i], 0.0255f, KeyboardCodePage));
    }
    float y = -0.47f;
    // Static, so the digits outlive this call after their addresses go to the items. Rows are
    // indexed by candidate, not by position on the page, so count must not exceed CandidateLimit.
    static char numbers[CandidateLimit][12];
    for (int i = first; i < last; ++i) {
        // Numbers restart on each page: with 23 candidates, a page size of 9 and a start of 18,
        // candidates 18 to 22 are shown as 1 to 5.
        std::snprintf(numbers[i], sizeof(numbers[i]), "%d", i - first + 1);
        AddItemLatin(nullptr, 0.42f, y, 0.47f, y + 0.06f, 0, numbers[i], 0, 0, ItemButton,
                     &InterfaceColours.textUnselected, nullptr);
        InterfaceItem *row = AddItemLatin(nullptr, 0.47f, y, 0.47f + widest, y + 0.06f, 0, list->texts[i], 0, 0,
                                          ItemButton,
                                          i == list->selection ? &InterfaceColours.textSelected
                                                               : &InterfaceColours.textUnselected,
                                          nullptr);
        if (row != nullptr) {
            row->CodePage = static_cast<uint8_t>(KeyboardCodePage);
        }
        y += 0.06f;
    }
    static char counter[24];
    std::snprintf(counter, sizeof(counter), "%d / %d", list->selection + 1, list->count);
    AddItemLatin(nullptr, 0.42f, y, 0.47f + widest, y + 0.06f, 0, counter, 0, 0, ItemButton,
                 &InterfaceColours.titleGrey, nullptr);
}

// The sort buttons and the colour ticks are buttons of kinds 0 and 2: a click
// calls back with the click code first and the item's value second.
void SortPressed(MenuPage *, intptr_t, intptr_t newest)
{
    TextInput.sortNewest = static_cast<uint8_t>(newest);
    FillFiles();
}

void RenamePressed(MenuPage *, intptr_t, intptr_t)
{
    // The old name is kept before the entry becomes editable: it is the source path of the rename
    // and the text that cancelling brings back.
    std::snprintf(TextInput.oldName, sizeof(TextInput.oldName), "%s", EntryText);
    TextInput.state = InputRenaming;
}

void DeletePressed(MenuPage *, intptr_t, intptr_t)
{
    // Nothing is removed yet. The entry text keeps naming the file while the question is shown,
    // because TextInputKey passes no typing on in that state.
    TextInput.state = InputConfirmDelete;
}

void ColourTicked(MenuPage *, intptr_t, intptr_t colour)
{
    EntryColour = static_cast<uint8_t>(colour);
}

// The dialog's first line: a question or notice for the special states, the caller's title while
// editing and in the state without files.
const char *StateTitle(const TextInputPage &input)
{
    switch (input.state) {
    case InputRenaming: return Tx(Text_3g_newnamef);
    case InputConfirmDelete: return Tx(Text_3g_deleteex);
    case InputConfirmOverwrite: return Tx(Text_3a_overwrex);
    case InputNameExists: return Tx(Text_3g_filealre);
    case InputNotFound: return Tx(Text_3g_cnotfind);
    case InputNoName: return Tx(Text_3a_nosvnonm);
    default: return input.title;
    }
}

// One pass of the dialog. It handles closing and queued lines first, then an open child, and last
// adds its own items from mode and state. Question and notice states return early, so the list,
// map and entry buttons appear only while editing or renaming.
MenuPage *RunTextInput(MenuPage *page)
{
    TextInputPage *input = static_cast<TextInputPage *>(page);
    UpdateIme();
    if (!input->Active) {
        CloseTextInput(page);
        return nullptr;
    }
    // Written back on every pass, so the state stays as it was when the dialog opened for as long
    // as the dialog runs.
    if (Services.insimEntryState != nullptr) {
        *Services.insimEntryState = input->savedInsimState;
    }
    // A queued line is taken into the entry and answered as if OK had been pressed. It waits while
    // a child page is open. The answer may close the dialog, hence the second test of Active.
    if (!page->Child && QueuedLineIndex != 0) {
        TakeQueuedInputLine(Services.functionKeyLine);
        TextInputAnswerPressed(page, 0, input->answerValue + 1);
        if (!input->Active) {
            return nullptr;
        }
    }
    // The code-page choice opens as a child of this dialog and is run from here. If it is still
    // open afterwards, the dialog adds no items under it.
    RunChildPage(page);
    if (PageHasChild(page)) {
        return page;
    }
    SelectCodePage(KeyboardCodePage);
    const bool hasFiles = input->files.Count > 0;
    const int rows = std::min(input->files.Count, VisibleFileRows);
    // 16 rows starting at -0.16 end at 0.80, and the panel then ends at 0.87. An open character
    // map replaces the list and sets its own height: it ends at 0.44, or at 0.99 with the
    // double-byte cells.
    float bottom = hasFiles ? -0.09f + 0.06f * static_cast<float>(rows) : -0.19f;
    if (input->mapShown) {
        bottom = input->leadByte != 0 ? 1.0f : 0.46f;
    }
    AddItem(nullptr, -0.42f, -0.47f, 0.42f, bottom, 0, nullptr, 0, 0, ItemPlainButton, &MessageColours[ColourGrey],
            nullptr);
    AddItem(nullptr, -0.42f, -0.45f, 0.42f, -0.37f, 0, StateTitle(*input), CursorNone, 0, ItemTextLine,
            &MessageColours[ColourBlack], nullptr);
    if (input->state == InputNoFiles) {
        AddItem(nullptr, -0.42f, -0.37f, 0.42f, -0.29f, 0, Tx(Text_3g_nofilesl), CursorNone, 0, ItemTextLine,
                &MessageColours[ColourGreen], nullptr);
    } else {
        const int kind = EntryMode == EntryModeLatin ? ItemPasswordLine : ItemTextLine;
        AddItemLatin(nullptr, -0.42f, -0.37f, 0.42f, -0.29f, 0, EntryText, EntryCursorByte, 0, kind,
                     &MessageColours[ColourGreen], nullptr);
        PlaceImeWindow(-0.42f, -0.37f, 0.42f, -0.29f);
    }
    // The answer value may be a pointer: the OK button carries it whole.
    ItemValue ok;
    // OK carries answerValue + 1, because 0 stands for cancel in TextInputAnswerPressed. A value
    // of 5 travels as 6 and reaches the callback as 5 again.
    ok.i = input->answerValue + 1;
    switch (input->state) {
    case InputEditing:
    case InputRenaming:
        AddItem(page, -0.35f, -0.29f, -0.15f, -0.21f, 0, Tx(Text_3a_cancelbt), 0, 0, ItemPlainButton,
                &InterfaceColours.buttonRed, TextInputAnswerPressed);
        AddItem(page, 0.15f, -0.29f, 0.35f, -0.21f, ok, Tx(Text_3a_capitlok), 0, 0, ItemPlainButton,
                &InterfaceColours.buttonGreen, TextInputAnswerPressed);
        break;
    case InputConfirmDelete:
    case InputConfirmOverwrite:
        AddItem(page, -0.35f, -0.29f, -0.15f, -0.21f, 0, Tx(Text_3a_small_no), 0, 0, ItemPlainButton,
                &InterfaceColours.buttonRed, TextInputAnswerPressed);
        AddItem(page, 0.15f, -0.29f, 0.35f, -0.21f, ok, Tx(Text_3a_smallyes), 0, 0, ItemPlainButton,
                &InterfaceColours.buttonGreen, TextInputAnswerPressed);
        return page;
    default:
        AddItem(page, -0.13f, -0.29f, 0.13f, -0.21f, ok, Tx(Text_3a_capitlok), 0, 0, ItemPlainButton,
                &InterfaceColours.buttonGreen, TextInputAnswerPressed);
        return page;
    }
    // Holding Ctrl shows the colour ticks between cancel and OK. Nine ticks of 1/45 span 0.2, from
    // -0.175 to 0.025; the item value is the entry colour number, and TickColours gives the
    // matching display colour.
    if (CtrlHeld) {
        static const int TickColours[9] = {ColourBlack, ColourRed,  ColourGreen, ColourYellow, ColourBlue,
                                           ColourMagenta, ColourCyan, ColourWhite, ColourGrey};
        for (int i = 0; i < 9; ++i) {
            const float x = -0.175f + static_cast<float>(i) / 45.0f;
            AddItem(page, x, -0.27f, x + 1.0f / 45.0f, -0.21f, i, EntryColour == i ? 1 : 0, 0, 0, ItemTick,
                    &MessageColours[TickColours[i]], ColourTicked);
        }
    }
    bool renameShown = false;
    if (input->mapShown) {
        AddCharacterMap(page);
    } else if (hasFiles) {
        // These three modes show a date column, which narrows the names from 0.35 to 0.15, and
        // only they offer rename and delete.
        const bool twoColumns = input->mode == TextInputLoad || input->mode == TextInputFileName2 ||
                                input->mode == TextInputSave;
        const float nameRight = twoColumns ? 0.15f : 0.35f;
        AddItem(page, -0.35f, -0.19f, nameRight, -0.16f, 0, Tx(Text_3a_namesort), 0, 0, ItemButton,
                input->sortNewest ? &InterfaceColours.textSelected : &InterfaceColours.textUnselected, SortPressed);
        if (twoColumns) {
            AddItem(page, 0.15f, -0.19f, 0.4f, -0.16f, 1, Tx(Text_3a_datesort), 0, 0, ItemButton,
                    input->sortNewest ? &InterfaceColours.textUnselected : &InterfaceColours.textSelected,
                    SortPressed);
        }
        const int listed = ListedIndex(EntryText);
        input->files.Draw(page, FileClicked, -0.35f, nameRight, -0.16f, 0.06f, VisibleFileRows, listed);
        if (twoColumns) {
            // The date rows start from the same first entry as the names, so each date stays
            // beside its file when the list scrolls.
            const int first = input->files.FirstShown;
            for (int row = 0; row < VisibleFileRows && first + row < input->files.Count; ++row) {
                const float top = -0.16f + 0.06f * static_cast<float>(row);
                AddItemLatin(nullptr, 0.15f, top, 0.4f, top + 0.06f, 0,
                             input->files.Entries[static_cast<size_t>(first + row)].DateText, 0, 0, ItemButton,
                             &InterfaceColours.textUnselected, nullptr);
            }
        }
        // Rename and delete need the entry to be exactly a listed name. They cover the area of the
        // colour ticks and the entry buttons, so they are left out while Ctrl is held, and
        // AddEntryButtons is skipped when they are shown.
        if (twoColumns && input->state == InputEditing && !CtrlHeld && listed >= 0) {
            AddItem(page, -0.13f, -0.29f, 0.13f, -0.25f, 0, Tx(Text_3g_rename_b), 0, 0, ItemPlainButton,
                    &InterfaceColours.buttonAlt, RenamePressed);
            AddItem(page, -0.13f, -0.25f, 0.13f, -0.21f, 0, Tx(Text_3a_del_butt), 0, 0, ItemPlainButton,
                    &InterfaceColours.buttonAlt, DeletePressed);
            renameShown = true;
        }
    }
    if (!renameShown) {
        AddEntryButtons(page);
    }
    AddCandidateRows(page);
    return page;
}

// Moves the first visible row and keeps the last page full. With 40 files the first row stays
// within 0 to 24, so paging down from 15 stops at 24. A list that fits on one page does not move.
void ScrollFiles(int rows)
{
    FileList &files = TextInput.files;
    if (files.Count <= VisibleFileRows) {
        return;
    }
    files.FirstShown = std::clamp(files.FirstShown + rows, 0, files.Count - VisibleFileRows);
}

// Keys mean different things by state. While editing or renaming they go to the entry, apart from
// the few handled here; questions take 'y', 'Y' or Enter as yes and any other code as no; notices
// close on Enter, Escape or space.
void TextInputKey(MenuPage *page, int code)
{
    TextInputPage *input = static_cast<TextInputPage *>(page);
    switch (input->state) {
    case InputEditing:
    case InputRenaming:
        if (code == 13) {
            TextInputAnswerPressed(page, 0, input->answerValue + 1);
        } else if (code == 27) {
            TextInputAnswerPressed(page, 0, 0);
        } else if (code == KeyCodePageUp) {
            ScrollFiles(-FilePageStep);
        } else if (code == KeyCodePageDown) {
            ScrollFiles(FilePageStep);
        } else if (code == KeyCodeCopy && EntryMode == EntryModeLatin) {
            // Passwords are not copied.
        } else {
            TextEntryKey(code);
            // Only a name-sorted list that overflows follows the typing. Of 40 files, match 20
            // scrolls to first row 13 and so appears on row 7, while match 3 is clamped to the
            // top.
            if (!input->sortNewest && input->files.Count > VisibleFileRows) {
                const int match = input->files.FindPrefix(EntryText);
                if (match >= 0) {
                    input->files.FirstShown =
                        std::clamp(match - TypedMatchRow, 0, input->files.Count - VisibleFileRows);
                }
            }
        }
        break;
    case InputConfirmDelete:
    case InputConfirmOverwrite:
        TextInputAnswerPressed(page, 0, code == 13 || code == 'y' || code == 'Y' ? input->answerValue + 1 : 0);
        break;
    default:
        if (code == 13 || code == 27 || code == ' ') {
            TextInputAnswerPressed(page, 0, input->answerValue + 1);
        }
        break;
    }
}

// Answer callback of the message entry: the finished line runs as a local command.
void ExecuteEnteredLine(MenuPage *, const char *text, intptr_t)
{
    ExecuteCommand(CommandSourceLocal, text, 0);
}

}  // namespace

// --- Shared -------------------------------------------------------------------------------

void SetDialogServices(const DialogServices &services)
{
    Services = services;
}

MenuPage *MessageBoxDialog()
{
    return &MessageBox;
}

MenuPage *ChoiceBoxDialog()
{
    return &ChoiceBox;
}

MenuPage *TextInputDialog()
{
    return &TextInput;
}

const char *MessageBoxText()
{
    return MessageBox.first;
}

// Tells whether the open box is this parent's question with this callback, so a caller is not
// misled by a box that someone else opened.
bool MessageBoxAsks(const MenuPage *parent, MessageBoxAnswer answer)
{
    return MessageBox.Active && parent != nullptr && parent->Child == &MessageBox && MessageBox.answer == answer;
}

int TextInputState()
{
    return TextInput.state;
}

const char *TextInputTitle()
{
    return TextInput.title;
}

int TextInputFileCount()
{
    return TextInput.files.Count;
}

int TextInputFirstShown()
{
    return TextInput.files.FirstShown;
}

// An index outside the list gives an empty string, not null. The name belongs to the list, and
// FillFiles or closing may replace it.
const char *TextInputListedName(int index)
{
    if (index < 0 || index >= TextInput.files.Count) {
        return "";
    }
    return TextInput.files.Entries[static_cast<size_t>(index)].Name;
}

void OpenMessageBox(MenuPage *page, MessageBoxAnswer answer, const char *first, const char *second, uint32_t a,
                    uint32_t b, int mode)
{
    // Without graphics only the first text is printed and the callback is never called, so a
    // caller cannot count on an answer.
    if (!GraphicsEnabled) {
        PrintMessage(first != nullptr ? first : "", &MessageColours[ColourSalmon]);
        return;
    }
    // A page holds one child at a time. If it has one already, the request is dropped without
    // notice.
    if (page == nullptr || page->Child != nullptr) {
        return;
    }
    InitMenuPage(&MessageBox, page, RunMessageBox, MessageBoxKey, DefaultPageInput, nullptr, 1);
    MessageBox.answer = answer;
    CopyDialogText(MessageBox.first, first);
    CopyDialogText(MessageBox.second, second);
    MessageBox.a = a;
    MessageBox.b = b;
    MessageBox.mode = static_cast<uint8_t>(mode);
    // Cleared on every opening so that no help button is left over from an earlier box;
    // ShowTextBoxHelp fills it afterwards.
    MessageBox.help[0] = 0;
    OpenOver(page, &MessageBox, &MessageBox.savedLayerMode);
}

// The box's help button: the box closes and the help page opens over the
// page the box was over, titled with the box's text.
void MessageBoxHelpPressed(MenuPage *page, intptr_t, intptr_t)
{
    MessageBoxPage *box = static_cast<MessageBoxPage *>(page);
    if (!box->Active || box->help[0] == 0) {
        return;
    }
    MenuPage *parent = box->Parent;
    // Closing frees the parent's child place, which the help page needs. The parent is read
    // beforehand and the box's texts are copied into static buffers, so the help page does not
    // depend on fields the next box overwrites.
    CloseDialog(page, box->savedLayerMode);
    if (UiLink.createHelpScreen == nullptr || parent == nullptr) {
        return;
    }
    static char title[DialogTextSize];
    static char section[sizeof(box->help)];
    std::snprintf(title, sizeof(title), "%s", box->first);
    std::snprintf(section, sizeof(section), "%s", box->help);
    OpenChildPage(parent, UiLink.createHelpScreen(parent, title, section, 0));
}

void MessageBoxAnswerPressed(MenuPage *page, intptr_t, intptr_t cancel)
{
    MessageBoxPage *box = static_cast<MessageBoxPage *>(page);
    // Once the box is closed, a further press from the same pass is ignored, so the callback runs
    // at most once per opening.
    if (!box->Active) {
        return;
    }
    MenuPage *parent = box->Parent;
    // Closed before the callback, which can therefore open another box over the same parent.
    CloseDialog(page, box->savedLayerMode);
    if (cancel == 0 && box->answer != nullptr) {
        box->answer(parent, box->a, box->b);
    }
}

// Shows a notice when the page can take a child, and otherwise prints the text as a message, so it
// is not lost when the page is busy or null.
void ShowTextBox(MenuPage *page, const char *text)
{
    if (page != nullptr && page->Child == nullptr && GraphicsEnabled) {
        OpenMessageBox(page, nullptr, text, nullptr, 0, 0, MessageBoxYesNo);
        return;
    }
    PrintMessage(text != nullptr ? text : "", &MessageColours[ColourSalmon]);
}

void ShowTextBoxHelp(MenuPage *page, const char *text, const char *helpSection)
{
    ShowTextBox(page, text);
    // The box may not have opened, with the text printed instead. The section is stored only when
    // the open box is a notice over this page.
    if (helpSection != nullptr && MessageBox.Active && MessageBox.Parent == page && MessageBox.answer == nullptr) {
        std::snprintf(MessageBox.help, sizeof(MessageBox.help), "%s", helpSection);
    }
}

void ShowTextBox2(MenuPage *page, const char *text, const char *text2)
{
    char joined[256];
    std::snprintf(joined, sizeof(joined), "%s %s", text ? text : "", text2 ? text2 : "");
    ShowTextBox(page, joined);
}

void ShowTextBoxF(MenuPage *page, const char *format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    ShowTextBox(page, text);
}

// The second text is shown as Latin whatever the current code page is. The printed form gets the
// same effect from the "^L" escape in front of it.
void ShowTextBoxLatinTail(MenuPage *page, const char *a, const char *b)
{
    if (page != nullptr && page->Child == nullptr && GraphicsEnabled) {
        OpenMessageBox(page, nullptr, a, b, 0, 0, MessageBoxYesNoLatin);
        return;
    }
    char text[256];
    std::snprintf(text, sizeof(text), "%s ^L%s", a ? a : "", b ? b : "");
    PrintMessage(text, &MessageColours[ColourSalmon]);
}

void OpenChoiceBox(MenuPage *page, ChoiceBoxAnswer answer, const char *title, const char *const *texts, int count,
                   intptr_t value, int selected)
{
    if (!GraphicsEnabled || page == nullptr || page->Child != nullptr) {
        return;
    }
    InitMenuPage(&ChoiceBox, page, RunChoiceBox, ChoiceBoxKey, DefaultPageInput, nullptr, 1);
    ChoiceBox.answer = answer;
    CopyDialogText(ChoiceBox.title, title);
    ChoiceBox.texts = texts;
    // A null array or a negative count gives a box with only a title and the cancel button.
    ChoiceBox.count = texts != nullptr ? std::max(0, count) : 0;
    ChoiceBox.value = value;
    ChoiceBox.selected = selected;
    OpenOver(page, &ChoiceBox, &ChoiceBox.savedLayerMode);
}

void ChoiceBoxChoose(MenuPage *page, intptr_t, intptr_t index)
{
    if (!ChoiceBox.Active) {
        return;
    }
    // Parent is read and the box closed before the callback, which may open another dialog, even
    // this one again.
    MenuPage *parent = ChoiceBox.Parent;
    CloseDialog(page, ChoiceBox.savedLayerMode);
    if (ChoiceBox.answer != nullptr) {
        ChoiceBox.answer(parent, ChoiceBox.value, static_cast<int>(index));
    }
}

// Sets up the whole dialog before OpenOver makes it current. cursor is both the cursor position
// and, for values 1 to 7, the length of the fixed prefix. A null filePattern gives an entry
// without a list, and a refused opening calls nothing back.
void OpenTextInputDialog(MenuPage *page, TextInputAnswer answer, const char *title, int maxLength,
                         intptr_t answerValue, const char *initial, int cursor, int mode, const char *filePattern)
{
    if (!GraphicsEnabled || page == nullptr || page->Child != nullptr) {
        return;
    }
    TextInput.files.Clear();
    InitMenuPage(&TextInput, page, RunTextInput, TextInputKey, DefaultPageInput, nullptr, 0);
    TextInput.answer = answer;
    TextInput.renamed = nullptr;
    CopyDialogText(TextInput.title, title);
    TextInput.answerValue = answerValue;
    // A mode outside the known range becomes plain text.
    TextInput.mode = static_cast<uint8_t>(mode < 0 || mode > TextInputSave ? TextInputPlain : mode);
    BeginTextEntry(maxLength, initial, cursor, EntryModeOf(TextInput.mode));
    TextInput.prefix[0] = 0;
    // With cursor 3 and the text "ab_new" the prefix is "ab_". Longer fixed parts do not fit the
    // field and leave it empty, so the list is then not narrowed by them.
    if (cursor >= 1 && cursor < FilePrefixSize && initial != nullptr) {
        std::snprintf(TextInput.prefix, sizeof(TextInput.prefix), "%.*s", cursor, initial);
    }
    TextInput.state = InputEditing;
    TextInput.sortNewest = 1;
    TextInput.oldName[0] = 0;
    // Taken once at opening, because RunTextInput keeps writing this value back.
    TextInput.savedInsimState = Services.insimEntryState != nullptr ? *Services.insimEntryState : 0;
    std::snprintf(TextInput.pattern, sizeof(TextInput.pattern), "%s", filePattern != nullptr ? filePattern : "");
    if (filePattern != nullptr) {
        // Saving without a proposed name starts sorted by name, the order in which the list
        // follows the typed text.
        if (TextInput.mode == TextInputSave && (initial == nullptr || initial[0] == 0)) {
            TextInput.sortNewest = 0;
        }
        FillFiles();
        // Loading has nothing to offer here, so the dialog becomes a notice whose OK closes it.
        if (TextInput.mode == TextInputLoad && TextInput.files.Count == 0) {
            TextInput.state = InputNoFiles;
        }
    }
    TextInput.mapShown = 0;
    TextInput.leadByte = 0;
    OpenOver(page, &TextInput, &TextInput.savedLayerMode);
    if (KeyboardCodePage < 0 || KeyboardCodePage >= CodePageTableCount) {
        KeyboardCodePage = 0;
    }
    // Passwords and lines starting with "/" are entered with the input method held closed; other
    // entries start it. CloseTextInput ends it in both cases.
    if ((initial != nullptr && initial[0] == '/') || TextInput.mode == TextInputPassword ||
        TextInput.mode == TextInputPassword2) {
        ImeHoldClosed();
    } else {
        ImeBeginEntry();
    }
}

// The dialog's state machine, reached from buttons, keys, list clicks and queued lines. An answer
// of 0 goes one step back; anything else confirms the current state. Only a confirmed entry that
// passes the checks of its mode gets to the end, where the dialog closes and the callback runs.
void TextInputAnswerPressed(MenuPage *page, intptr_t, intptr_t answer)
{
    TextInputPage *input = static_cast<TextInputPage *>(page);
    if (!input->Active) {
        return;
    }
    if (answer == 0) {
        // Cancelling a rename brings the old name back with the prefix fixed again. Cancelling a
        // question returns to editing, and only otherwise does cancel close the dialog.
        if (input->state == InputRenaming) {
            BeginTextEntry(EntryMaxLength, input->oldName, input->prefix[0] ? static_cast<int>(std::strlen(input->prefix)) : 0,
                           EntryMode);
            input->state = InputEditing;
        } else if (input->state == InputConfirmDelete || input->state == InputConfirmOverwrite) {
            input->state = InputEditing;
        } else {
            CloseTextInput(page);
        }
        return;
    }
    // Notices only need to be acknowledged: a taken name goes back to renaming, a missing file or
    // name back to editing, and an empty load list closes the dialog without a callback.
    switch (input->state) {
    case InputNoFiles:
        CloseTextInput(page);
        return;
    case InputNameExists:
        input->state = InputRenaming;
        return;
    case InputNotFound:
    case InputNoName:
        input->state = InputEditing;
        return;
    default:
        break;
    }
    // Must precede the branches below, which take EntryText as the final name.
    FinishEntryText();
    if (input->state == InputRenaming) {
        if (!NamedFileExists(EntryText)) {
            char from[512];
            char to[512];
            PathOfName(input->oldName, from, sizeof(from));
            PathOfName(EntryText, to, sizeof(to));
            // The callback hears only of a rename that worked. The dialog returns to editing
            // either way and reads the list anew.
            if (PlatformRenameFile(from, to) && input->renamed != nullptr) {
                input->renamed(input->Parent, input->oldName, EntryText);
            }
            input->state = InputEditing;
            FillFiles();
        } else {
            input->state = InputNameExists;
        }
        return;
    }
    if (input->state == InputConfirmDelete) {
        char path[512];
        PathOfName(EntryText, path, sizeof(path));
        PlatformRemoveFile(path);
        input->state = InputEditing;
        FillFiles();
        return;
    }
    // A save needs more characters than the fixed part, and asks before replacing a file. After a
    // yes the state is still InputConfirmOverwrite, which skips these checks and lets the answer
    // through.
    if (input->mode == TextInputSave && input->state != InputConfirmOverwrite) {
        if (CountEntryChars() <= EntryFixedLength) {
            input->state = InputNoName;
            return;
        }
        if (NamedFileExists(EntryText)) {
            input->state = InputConfirmOverwrite;
            return;
        }
    }
    if (input->mode == TextInputLoad && !NamedFileExists(EntryText)) {
        input->state = InputNotFound;
        return;
    }
    MenuPage *parent = input->Parent;
    // Copied because the callback may open another entry, which would overwrite EntryText while
    // the callback still reads its argument.
    char text[EntrySize];
    std::snprintf(text, sizeof(text), "%s", EntryText);
    CloseTextInput(page);
    if (input->answer != nullptr) {
        input->answer(parent, text, answer - 1);
    }
}

// The first click puts the name into the entry; a click on the name already there accepts it like
// OK. The prefix length is passed again so that the start of the name stays fixed.
void FileClicked(MenuPage *page, intptr_t, intptr_t index)
{
    if (index < 0 || index >= TextInput.files.Count) {
        return;
    }
    const char *name = TextInput.files.Entries[static_cast<size_t>(index)].Name;
    if (std::strcmp(EntryText, name) == 0) {
        TextInputAnswerPressed(page, 0, TextInput.answerValue + 1);
        return;
    }
    BeginTextEntry(EntryMaxLength, name, TextInput.prefix[0] ? static_cast<int>(std::strlen(TextInput.prefix)) : 0,
                   EntryMode);
}

// Call this after opening the dialog, which clears the callback. It does nothing if the dialog did
// not open over this owner.
void SetTextInputRenamed(MenuPage *owner, FileRenamedCallback renamed)
{
    if (TextInput.Active && TextInput.Parent == owner) {
        TextInput.renamed = renamed;
    }
}

namespace {

// The prompt's own callback. It takes no value argument, so AnswerPrompt is what the dialog gets
// and passes the call on.
TextAnswerCallback PromptAnswer = nullptr;

void AnswerPrompt(MenuPage *owner, const char *text, intptr_t)
{
    if (PromptAnswer != nullptr) {
        PromptAnswer(owner, text);
    }
}

}  // namespace

void OpenPromptDialog(MenuPage *owner, const char *prompt, int maxLength, TextAnswerCallback answer)
{
    // The same tests as in OpenTextInputDialog, made before PromptAnswer is set: a refused prompt
    // must not replace the callback of one that is still open.
    if (!GraphicsEnabled || owner == nullptr || owner->Child != nullptr) {
        return;
    }
    PromptAnswer = answer;
    OpenTextInputDialog(owner, AnswerPrompt, prompt, maxLength, 0, nullptr, 0, TextInputPlain, nullptr);
}

void OpenMessageEntryDialog(MenuPage *page, const char *initial)
{
    if (!GraphicsEnabled || page == nullptr || page->Child != nullptr) {
        return;
    }
    // Asked only once the page is known to be free, so the rate check is not called for an entry
    // that could not open anyway.
    if (Services.chatRateAllows != nullptr && !Services.chatRateAllows()) {
        return;
    }
    // Any initial text becomes the fixed start of the line by passing its whole length as the
    // cursor; without one the entry starts empty at 0.
    const bool fixed = initial != nullptr && initial[0] != 0;
    OpenTextInputDialog(page, ExecuteEnteredLine, Tx(Text_3a_entermsg), EntrySize, 0, initial,
                        fixed ? static_cast<int>(std::strlen(initial)) : 0, TextInputPlain, nullptr);
}
