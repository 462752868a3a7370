/*
 * Lays out the game settings page and handles its clicks. AddGameRows walks down the page with a
 * running y, first the cycle rows, then the editor buttons and the editor they select, while the
 * language block keeps its own column at the right edge. The editor fields work on the global
 * driver names and key messages, which RunGameOptionsPage writes out once the page is no longer
 * active. Plates are the exception: they are shown from copies in the page, and GameStoreAiPlate
 * keeps both sides equal. The font handlers act only while the code page in use has a double-byte
 * slot.
 */
#include "screens/options_game.h"

#include <cstdio>
#include <cstring>

#include "core/font_face_settings.h"
#include "core/settings.h"
#include "core/text_utils.h"
#include "core/translation_table.h"
#include "platform/keys.h"
#include "race/driver_names.h"
#include "screens/replays_screen.h"
#include "ui/font.h"
#include "core/main_window.h"
#include "ui/interface_colours.h"
#include "ui/interface_draw.h"
#include "ui/dialogs.h"
#include "ui/interface_items.h"
#include "ui/row_builders.h"
#include "ui/text_batch.h"
#include "ui/translation.h"

namespace {

// One more than the 8 plate characters in use; handed to the text entry as its length.
constexpr int GameAiPlateLength = 9;

// An unchecked downcast, valid only for a page made by CreateGameOptionsPage.
GameOptionsPage *AsGame(MenuPage *page)
{
    return static_cast<GameOptionsPage *>(page);
}

// With Ctrl held and Shift up, the language list shows file names in place of display names.
bool GameShowsFileNames()
{
    return CtrlHeld != 0 && ShiftHeld == 0;
}

// Puts the four editor modes in a two by two grid beside the label. Mode 3, for example, gets 3 /
// 2 = 1, so the second row, and being odd starts at the middle of the value column.
void AddGameEditorButtons(GameOptionsPage *page, float y)
{
    const RowLayout &layout = *CurrentRowLayout;
    const float row = layout.rowHeight;
    const float middle = 0.5f * (layout.valueX0 + layout.valueX1);
    AddItem(nullptr, layout.labelX0, y, layout.labelX1, y + row, 0, Tx(Text_3a_changbtn), 0, 2, ItemRowLabel,
            &InterfaceColours.bigText, nullptr);
    const TextId texts[4] = {Text_3a_ogm_ainm, Text_3g_ogm_fkey, Text_3g_ogm_ctrl, Text_3g_ogm_alte};
    // Choice items point at their text.
    static const char *GameEditorTexts[4];
    // Refilled on every call, so the texts follow a change of language; the array is static
    // because the items keep pointing into it.
    for (int mode = 0; mode < 4; ++mode) {
        GameEditorTexts[mode] = Tx(texts[mode]);
    }
    for (int mode = 0; mode < 4; ++mode) {
        const float top = y + row * static_cast<float>(mode / 2);
        const float x0 = mode % 2 == 0 ? layout.valueX0 : middle;
        const float x1 = mode % 2 == 0 ? middle : layout.valueX1;
        const Colour *colour =
            page->editorMode == mode ? &InterfaceColours.textSelected : &InterfaceColours.textUnselected;
        AddItem(page, x0, top, x1, top + row, &page->editorMode, &GameEditorTexts[mode], mode, 0, ItemChoice, colour,
                SetChoiceValue);
    }
}

// The name and message fields are given the global buffers themselves, with their sizes, so there
// is no copy to store back. The labels and plates arrays of the page have 20 places, which
// AiDriverCount must not exceed.
void AddGameEditor(GameOptionsPage *page, float y)
{
    const RowLayout &layout = *CurrentRowLayout;
    const float row = layout.rowHeight;
    const float labelX0 = layout.labelX0;
    if (page->editorMode == 0) {
        for (int i = 0; i < AiDriverCount; ++i) {
            // The translated text serves as the format and gets the number counted from 1. Each
            // row needs its own label buffer, since the items refer to the text.
            std::snprintf(page->labels[i], sizeof(page->labels[i]), Tx(Text_3a_aidrvnum), i + 1);
            AddTextFieldAt(page, page->labels[i], labelX0, layout.labelX1 - 0.2f, layout.labelX1, y,
                           AiDriverNames[i].name, AiDriverNameSize);
            AddItemLatin(page, layout.valueX0, y, layout.valueX1 - 0.1f, y + row, i, page->plates[i], 0, 0, ItemButton,
                         &InterfaceColours.textString, GameOnAiPlate);
            // Bit 0 of the flag selects the woman's text; GameToggleAiSex flips the same bit.
            const bool woman = (AiDriverNames[i].flag & 1) != 0;
            AddItem(page, layout.valueX1 - 0.1f, y, layout.valueX1, y + row, i,
                    Tx(woman ? Text_3a_smallwmn : Text_3a_smallman), 0, 0, ItemButton,
                    &InterfaceColours.textUnselected, GameToggleAiSex);
            y += row;
        }
        return;
    }
    // The messages lie in one array: 0 to 7 for mode 1, 8 to 19 for mode 2 and 20 to 31 for mode
    // 3. The last row of mode 3 is thus 20 + 11 = 31.
    const int first = page->editorMode == 1 ? 0 : (page->editorMode == 2 ? 8 : 20);
    const int count = page->editorMode == 1 ? 8 : 12;
    for (int i = 0; i < count; ++i) {
        if (page->editorMode == 1) {
            std::snprintf(page->labels[i], sizeof(page->labels[i]), Tx(Text_3a_f_keynum), i + 1);
        } else {
            std::snprintf(page->labels[i], sizeof(page->labels[i]),
                          Tx(page->editorMode == 2 ? Text_3a_kactrlfx : Text_3a_kaaltefx), i + 1);
        }
        AddTextFieldAt(page, page->labels[i], labelX0, layout.labelX1 - 0.2f, layout.valueX1, y,
                       FKeyMessages[first + i], FKeyMessageSize);
        y += row;
    }
}

// The languages (or the faces) down the right edge, then the font rows.
void AddGameLanguageBlock(GameOptionsPage *page)
{
    const int slot = CurrentFontSlot();
    // The faces need a slot as well as the switch, so after a change to a single-byte language the
    // languages come back even if fontList is still 1.
    const bool fonts = page->fontList != 0 && slot >= 0;
    const int n = fonts ? RankedFaceCount : page->languages.Count;
    const float scale = ListRowScale(n);
    const float row = GameLanguageRowHeight(n);
    const float x1 = 0.95f;
    float y = -0.95f;
    for (int i = 0; i < n; ++i) {
        if (fonts) {
            const char *face = RankedFaces[i].name;
            const bool chosen = EqualsNoCase(face, FontFaceSettings[slot].name) != 0;
            AddItemLatin(page, x1 - 0.3f * scale, y, x1, y + row, i, face, 0, 2, ItemButton,
                         chosen ? &InterfaceColours.textSelected : &InterfaceColours.textUnselected, GameOnFont);
        } else {
            const FileListEntry &entry = page->languages.Entries[i];
            // The flag's width is kept free for an entry without an icon too, so the names stay
            // aligned.
            const float flagWidth = ScreenAspect * row * 1.5f;
            if (LanguageFlagIcon(entry) >= 0) {
                AddItem(nullptr, x1 - flagWidth, y, x1, y + row, 0, nullptr, LanguageFlagIcon(entry), 0, ItemIcon,
                        nullptr, nullptr);
            }
            const bool inUse = EqualsNoCase(entry.Name, LanguageInUse()) != 0;
            const char *name = GameShowsFileNames() || entry.DisplayName[0] == 0 ? entry.Name : entry.DisplayName;
            AddItem(page, x1 - flagWidth - 0.34f * scale, y, x1 - flagWidth, y + row, i, name, 0, 2, ItemButton,
                    inUse ? &InterfaceColours.textSelected : &InterfaceColours.textUnselected, GameOnLanguage);
        }
        y += row;
    }
    // A single-byte code page has no font settings, so the block ends after the languages.
    if (slot < 0) {
        return;
    }
    const float x0 = x1 - 0.34f;
    const float quarter = (x1 - x0) / 4.0f;
    y += row;
    AddItem(nullptr, x0, y, x1, y + row, 0, Tx(fonts ? Text_3g_lang_cln : Text_3g_font_cln), 0, 2, ItemTextRight,
            &InterfaceColours.titleGrey, nullptr);
    y += row;
    // Shows the choice whose list is hidden: the language while the faces are listed, the face
    // while the languages are. Clicking it swaps the two lists.
    const char *current = fonts ? LanguageInUse() : FontFaceSettings[slot].name;
    AddItemLatin(page, x0, y, x1, y + row, 0, current, 0, 0, ItemButton, &InterfaceColours.textString,
                 GameToggleFontList);
    y += 1.5f * row;
    AddItem(nullptr, x0, y, x1, y + row, 0, Tx(Text_3g_wght_cln), 0, 2, ItemTextRight, &InterfaceColours.titleGrey,
            nullptr);
    y += row;
    // The Param of the two arrow buttons is the direction GameStepFontWeight receives: 0 here for
    // down, 1 on the right for up.
    AddItemLatin(page, x0, y, x0 + quarter, y + row, 0, "\x8b", 0, 0, ItemButton, &InterfaceColours.bigText,
                  GameStepFontWeight);
    AddItem(nullptr, x0 + quarter, y, x1 - quarter, y + row, FontFaceSettings[slot].weight, "%d", 0, 0,
            ItemIntegerValue, &InterfaceColours.bigText, nullptr);
    AddItemLatin(page, x1 - quarter, y, x1, y + row, 1, "\x9b", 0, 0, ItemButton, &InterfaceColours.bigText,
                  GameStepFontWeight);
}

void AddGameRows(GameOptionsPage *page, float y)
{
    const float row = CurrentRowLayout->rowHeight;
    static const char *saves[3];
    saves[0] = Tx(Text_3a_asavnono);
    saves[1] = Tx(Text_3a_asavmanu);
    saves[2] = Tx(Text_3a_asavauto);
    AddCycleRow(page, Tx(Text_3a_sprsvopt), y, &SprAutoSave, 3, saves, nullptr, nullptr);
    y += row;
    AddCycleRow(page, Tx(Text_3a_mprsvopt), y, &MprAutoSave, 3, saves, nullptr, nullptr);
    y += row;
    static const char *starts[4];
    starts[0] = Tx(Text_3a_rs_fixed);
    starts[1] = Tx(Text_3a_rs_finis);
    starts[2] = Tx(Text_3a_rs_revfi);
    starts[3] = Tx(Text_3a_rs_randm);
    AddCycleRow(page, Tx(Text_3a_nonqracr), y, &RaceStart, 4, starts, nullptr, nullptr);
    // Two rows on leaves one empty row below the last cycle row; the three after the buttons cover
    // their two rows and another gap.
    y += 2.0f * row;
    AddGameEditorButtons(page, y);
    y += 3.0f * row;
    AddGameEditor(page, y);
    AddGameLanguageBlock(page);
}

MenuPage *RunGameOptionsPage(MenuPage *base)
{
    GameOptionsPage *page = AsGame(base);
    // Edits reach the files only here, when the page has stopped being active; until then they
    // live in the global arrays alone.
    if (!page->Active) {
        WriteDriverNames();
        WriteFKeyMessages();
    }
    return RunOptionPage<GameOptionsPage>(base, Tx(Text_3a_tit_game), AddGameRows);
}

}  // namespace

void FillLanguageList(FileList *list)
{
    // The list must be filled first, as ReadLanguageNames works on the entries found.
    list->Fill("data\\language\\*.txt", FileListLanguage, 32, "help", 0, nullptr, 0);
    list->ReadLanguageNames();
}

// The entry's place in the language order doubles as its icon number; 255 means it has none and
// becomes -1, which the language block tests before adding an icon.
int LanguageFlagIcon(const FileListEntry &entry)
{
    // English is icon 0; the table's languages follow in their order.
    return entry.LanguageOrder == 255 ? -1 : entry.LanguageOrder;
}

// The fallback also lets the list highlight an entry named English when no language name is set.
const char *LanguageInUse()
{
    return LanguageName[0] != 0 ? LanguageName : "English";
}

float GameLanguageRowHeight(int n)
{
    return 0.05f * ListRowScale(n);
}

int CurrentFontSlot()
{
    for (int slot = 0; slot < DoubleByteSlotCount; ++slot) {
        if (DoubleByteSlotTables[slot] == TranslationCodePage) {
            return slot;
        }
    }
    return -1;
}

void RebuildCodePageFont(int slot)
{
    // Without a slot or any face the font in use stays untouched. Otherwise the character caches
    // are emptied before the new font is made, so that nothing drawn with the old one is reused.
    if (slot < 0 || EnumerateFonts(slot) == 0) {
        return;
    }
    ClearCharCaches();
    CreateCacheFont(slot);
}

void GameToggleAiSex(MenuPage *, intptr_t, intptr_t index)
{
    if (index >= 0 && index < AiDriverCount) {
        // The exclusive or changes bit 0 alone and keeps the other flag bits.
        AiDriverNames[index].flag ^= 1;
    }
}

void GameOnAiPlate(MenuPage *page, intptr_t, intptr_t index)
{
    if (index >= 0 && index < AiDriverCount) {
        // The driver's index travels with the entry and comes back to GameStoreAiPlate, so the
        // answer reaches the same driver.
        OpenTextInput(page, GameStoreAiPlate, Tx(Text_3a_numplate), GameAiPlateLength, index,
                      AsGame(page)->plates[index], 0, 3, nullptr);
    }
}

void GameStoreAiPlate(MenuPage *page, const char *text, intptr_t index)
{
    if (text == nullptr || index < 0 || index >= AiDriverCount) {
        return;
    }
    GameOptionsPage *game = AsGame(page);
    // Clearing first pads a short plate with zeros. The global field is copied at its fixed size
    // and may be filled without a terminator, whereas the wider page copy keeps one for display.
    std::memset(game->plates[index], 0, sizeof(game->plates[index]));
    std::strncpy(game->plates[index], text, AiDriverShortTextSize);
    std::memcpy(AiDriverNames[index].shortText, game->plates[index], AiDriverShortTextSize);
}

void GameOnLanguage(MenuPage *page, intptr_t, intptr_t index)
{
    GameOptionsPage *game = AsGame(page);
    if (index >= 0 && index < game->languages.Count) {
        // The code page is checked after the switch because it depends on the language just
        // loaded.
        SwitchLanguage(game->languages.Entries[index].Name);
        CheckTranslationCodePage();
    }
}

void GameToggleFontList(MenuPage *page, intptr_t, intptr_t)
{
    GameOptionsPage *game = AsGame(page);
    game->fontList ^= 1;
    if (game->fontList != 0) {
        // Turning the list on enumerates the faces it will show. With no slot or no face found,
        // the switch falls back to 0 and the languages stay.
        const int slot = CurrentFontSlot();
        if (slot < 0 || EnumerateFonts(slot) == 0) {
            game->fontList = 0;
        }
    }
}

void GameOnFont(MenuPage *, intptr_t, intptr_t index)
{
    const int slot = CurrentFontSlot();
    if (slot < 0 || index < 0 || index >= RankedFaceCount) {
        return;
    }
    // The name must be copied before the rebuild, which enumerates the faces again and makes the
    // font from these settings.
    CopyString(FontFaceSettings[slot].name, RankedFaces[index].name, FontFaceNameSize);
    RebuildCodePageFont(slot);
}

void GameStepFontWeight(MenuPage *, intptr_t, intptr_t direction)
{
    const int slot = CurrentFontSlot();
    if (slot < 0) {
        return;
    }
    int &weight = FontFaceSettings[slot].weight;
    // Steps are clamped at both ends: 850 goes up to 900 and 150 down to 100. At a limit the
    // weight stays, but the font is still rebuilt.
    weight = direction != 0 ? (weight + 100 > 900 ? 900 : weight + 100) : (weight - 100 < 100 ? 100 : weight - 100);
    RebuildCodePageFont(slot);
}

MenuPage *CreateGameOptionsPage(MenuPage *options)
{
    GameOptionsPage *page = CreateOptionPage<GameOptionsPage>(options, RunGameOptionsPage);
    FillLanguageList(&page->languages);
    for (int i = 0; i < AiDriverCount; ++i) {
        // Copies the fixed-size field into a zeroed, wider buffer, so a plate that fills the field
        // still ends in a zero on the page.
        std::memcpy(page->plates[i], AiDriverNames[i].shortText, AiDriverShortTextSize);
    }
    return page;
}
