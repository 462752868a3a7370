#pragma once

#include <cstdint>

#include "screens/options_page.h"
#include "ui/file_list.h"

// Tab 8 of the Options screen: how replays are stored, how the grid forms
// when a race restarts, the names, plates and figures of the computer
// drivers, the function-key message texts, the interface language and, for
// the double-byte code pages, the font face and weight.

struct GameOptionsPage : MenuPage {
    int editorMode = 0;                 // 0 AI names, 1 F1 to F8, 2 CTRL +, 3 ALT +
    char labels[20][32] = {};
    char plates[20][16] = {};           // 8 characters used
    uint32_t fontList = 0;              // 1 while the faces replace the languages
    FileList languages;
};

MenuPage *CreateGameOptionsPage(MenuPage *options);

void GameToggleAiSex(MenuPage *page, intptr_t click, intptr_t index);
// Opens the plate entry of computer driver index; the answer goes to
// GameStoreAiPlate.
void GameOnAiPlate(MenuPage *page, intptr_t click, intptr_t index);
void GameStoreAiPlate(MenuPage *page, const char *text, intptr_t index);
void GameOnLanguage(MenuPage *page, intptr_t click, intptr_t index);
void GameToggleFontList(MenuPage *page, intptr_t = 0, intptr_t = 0);
void GameOnFont(MenuPage *page, intptr_t click, intptr_t index);
// Direction 1 up, 0 down, by 100 within 100..900.
void GameStepFontWeight(MenuPage *page, intptr_t click, intptr_t direction);
// Lists the faces of the slot and, when there are any, makes its cache font
// again from the chosen face.
void RebuildCodePageFont(int slot);
// The double-byte font slot of the language in use, -1 for a single-byte page.
int CurrentFontSlot();
// The language block's row height for n entries.
float GameLanguageRowHeight(int n);

// The language files (data\language\*.txt, help texts left out) with their
// own names, in language order; and the flag icon of an entry.
void FillLanguageList(FileList *list);
// -1 for a language without a flag.
int LanguageFlagIcon(const FileListEntry &entry);
// The language in use's name as the lists show it ("English" when empty).
const char *LanguageInUse();
