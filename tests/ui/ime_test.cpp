// The input method of the text entry, driven by a fake system side: the
// composition and its room, the open state across entries, the candidate
// list, and the text input dialog's character map and code-page choice.
#include "ui/ime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/main_window.h"
#include "core/shell_globals.h"
#include "platform/window.h"
#include "ui/dialogs.h"
#include "ui/font.h"
#include "ui/interface_colours.h"
#include "ui/interface_items.h"
#include "ui/message_lines.h"
#include "ui/text_entry.h"
#include "ui/ui_services.h"

namespace {

// The fakes are plain functions without a context argument, so what they record or return lives in
// these globals. SetUp resets them before each test.
std::vector<int> ImeSounds;
int FakeContext = 1;
int CandidateReads = 0;
// Tests fill this list before they announce candidates. A count of 0 stands for a system that has
// none to offer.
ImeCandidates FakeList{};
// The last rectangle passed to FakePlace, as x0, y0, x1, y1. It stays empty until the first call.
std::vector<float> Placed;

void RecordImeSound(int sound)
{
    ImeSounds.push_back(sound);
}

int FakeHasContext()
{
    return FakeContext;
}

int FakeReadCandidates(ImeCandidates *out)
{
    // The count lets a test tell that the list was really asked for, even when the answer is that
    // there is none.
    ++CandidateReads;
    *out = FakeList;
    return FakeList.count > 0 ? 1 : 0;
}

int FakeGuideLine()
{
    return 33;
}

void FakePlace(float x0, float y0, float x1, float y1)
{
    Placed = {x0, y0, x1, y1};
}

MenuPage *ImeRunSelf(MenuPage *page)
{
    return page;
}

// The tests look at EntryText and the entry state, so the text delivered by the dialog is dropped.
void IgnoreText(MenuPage *, const char *, intptr_t) {}

bool HasMessage(const char *text)
{
    for (int i = 0; i < MessageLineCount; ++i) {
        if (std::strcmp(MessageLines[i].Text, text) == 0) {
            return true;
        }
    }
    return false;
}

// Ten code-page tables as the font file has them; table 4 (Japanese, 932)
// has the lead byte 0x81 with three double-byte characters and the passive
// byte 0xA0.
class ImeTest : public ::testing::Test {
protected:
    // The globals point at these arrays during a test. They belong to the test object, so TearDown
    // has to put the old pointers back before it goes away.
    CodePageTable tables[10];
    DoubleByteTable pairs[1];
    CodePageTable *savedTables = nullptr;
    DoubleByteTable *savedPairs = nullptr;
    int savedCount = 0;
    int savedLetters = 0;
    int savedPairCount = 0;
    int savedKeyboard = 0;
    int savedGraphics = 0;
    MenuPage page;

    void SetUp() override
    {
        // The position here is the table index used throughout the tests: 0 is Latin, 4 Japanese,
        // 5 Cyrillic, 7 and 8 Chinese, 9 Korean.
        static const uint16_t numbers[10] = {1252, 1250, 1254, 1257, 932, 1251, 1253, 950, 936, 949};
        for (int t = 0; t < 10; ++t) {
            tables[t].number = numbers[t];
            for (int i = 0; i < CodePageEntryCount; ++i) {
                // Glyph i belongs to byte i + CodePageFirstByte, with no flags, so bytes are
                // ordinary characters unless changed below.
                tables[t].entries[i] = CodePageEntry{static_cast<uint16_t>(i), 0, 0};
            }
        }
        // For a lead byte the first field is an index into the double-byte tables, so 0 leads to
        // pairs[0].
        tables[4].entries[0x81 - CodePageFirstByte] = CodePageEntry{0, 0, CodePageLeadByteFlags};
        tables[4].entries[0xA0 - CodePageFirstByte].flags = CodePagePassiveFlag;
        tables[4].entries[0xA1 - CodePageFirstByte].glyph = GlyphNoCharacter;
        pairs[0].codePage = &tables[4];
        // Entries are addressed by trail byte less DoubleByteFirstTrail. The character map test
        // counts on exactly these three having a character.
        pairs[0].entries[0x40 - DoubleByteFirstTrail].unicode = 0x3000;
        pairs[0].entries[0x41 - DoubleByteFirstTrail].unicode = 0x3001;
        pairs[0].entries[0x9F - DoubleByteFirstTrail].unicode = 0x3041;
        // The old globals are saved before the first of them is replaced.
        savedTables = CodePageTables;
        savedPairs = DoubleByteTables;
        savedCount = CodePageTableCount;
        savedLetters = CodePageLetterCount;
        savedPairCount = DoubleByteTableCount;
        savedKeyboard = KeyboardCodePage;
        savedGraphics = GraphicsEnabled;
        CodePageTables = tables;
        DoubleByteTables = pairs;
        CodePageTableCount = 10;
        CodePageLetterCount = 10;
        DoubleByteTableCount = 1;
        GraphicsEnabled = 1;
        // This reads the page number from the table, so the tables must have been filled by now.
        UseKeyboardTable(4);

        UiServices services{};
        services.playInterfaceSound = RecordImeSound;
        SetUiServices(services);
        // The structure is static because it is handed over by address and must outlive SetUp.
        static const ImeSystem fake = {FakeHasContext, FakeReadCandidates, FakeGuideLine, FakePlace};
        SetImeSystem(&fake);
        FakeContext = 1;
        CandidateReads = 0;
        FakeList = ImeCandidates{};
        Placed.clear();
        ImeSounds.clear();
        ClearMessageLines();
        // The saved state outlives an entry by design, so a value left by an earlier test could
        // open the input method in this one.
        ImeSavedState = 0;
        ConversionMode = 0;
        // Marked open first, so that the call below starts from the open state and ends with it
        // closed.
        ImeOpen = 1;
        SetIMMStatus(0);
        ImeReset();
        // This page is the parent of the dialogs. They hang on its Child pointer, which is how the
        // helpers tell whether one is open.
        InitMenuPage(&page, nullptr, ImeRunSelf, nullptr, nullptr, nullptr, 1);
        SetCurrentScreen(&page);
        InterfaceLayerMode = 1;
        TextEntryActive = 0;
        CtrlHeld = 0;
    }

    void TearDown() override
    {
        // Some tests end with the dialog still open. It is closed first, while its parent page and
        // the fake tables are still in place.
        if (page.Child != nullptr) {
            TextInputAnswerPressed(TextInputDialog(), 0, 0);
        }
        SetIMMStatus(0);
        ImeEndEntry();
        ImeSavedState = 0;
        ConversionMode = 0;
        SetImeSystem(nullptr);
        SetUiServices(UiServices{});
        CodePageTables = savedTables;
        DoubleByteTables = savedPairs;
        CodePageTableCount = savedCount;
        CodePageLetterCount = savedLetters;
        DoubleByteTableCount = savedPairCount;
        KeyboardCodePage = savedKeyboard;
        GraphicsEnabled = savedGraphics;
        // The page is a member of the test object, so the current screen must not go on pointing
        // at it.
        SetCurrentScreen(nullptr);
        InterfaceLayerMode = 0;
        TextEntryActive = 0;
        ClearMessageLines();
    }

    // Keeps the two notions of the keyboard page in step: the platform gets the code page number
    // and the program the table index. For table 7 these are 950 and 7.
    void UseKeyboardTable(int table)
    {
        PlatformSetKeyboardCodePage(tables[table].number);
        KeyboardCodePage = table;
    }

    void OpenEntry(int mode, const char *initial = nullptr)
    {
        // The flag after the initial text tells whether there is one, so it is 1 only when a text
        // was given.
        OpenTextInputDialog(&page, IgnoreText, "Name", 96, 0, initial, initial != nullptr ? 1 : 0, mode, nullptr);
        ASSERT_EQ(page.Child, TextInputDialog());
    }

    static void CloseEntry()
    {
        // 27 is the Escape key. It goes to whatever screen is current, so the dialog must be on
        // top when this is called.
        CurrentScreen->Key(CurrentScreen, 27);
    }

    // One frame of the open dialog's items.
    static void RunDialog()
    {
        // The items are laid out anew, so item pointers from an earlier frame are out of date
        // after this call. The tests look their items up again.
        BeginInterfaceFrame();
        MenuPage *dialog = TextInputDialog();
        dialog->Run(dialog);
    }

    static const InterfaceItem *ItemAt(float x0, float y0, int kind)
    {
        for (int i = 0; i < InterfaceItemCount; ++i) {
            const InterfaceItem &item = InterfaceItems[i];
            // Positions are computed in floats by the dialog, so they are compared with a small
            // tolerance, and the kind must match as well.
            if (item.Kind == kind && std::fabs(item.x0 - x0) < 1e-5f && std::fabs(item.y0 - y0) < 1e-5f) {
                return &item;
            }
        }
        return nullptr;
    }

    // A negative argument collects the cells of both grids. The double-byte grid is picked out by
    // its Arg2 of 128.
    static std::vector<const InterfaceItem *> Cells(int arg2)
    {
        std::vector<const InterfaceItem *> cells;
        for (int i = 0; i < InterfaceItemCount; ++i) {
            const InterfaceItem &item = InterfaceItems[i];
            if (item.Kind == ItemCharacterCell && (arg2 < 0 || item.Arg2.i == arg2)) {
                cells.push_back(&item);
            }
        }
        return cells;
    }

    static const InterfaceItem *Cell(int param)
    {
        for (int i = 0; i < InterfaceItemCount; ++i) {
            const InterfaceItem &item = InterfaceItems[i];
            if (item.Kind == ItemCharacterCell && item.Param.i == param) {
                return &item;
            }
        }
        return nullptr;
    }

    // Does what a click on the item would do, by calling its callback with its owner and
    // parameter. An item that is missing or has no callback fails the test instead of crashing it.
    static void Press(const InterfaceItem *item)
    {
        ASSERT_NE(item, nullptr);
        ASSERT_NE(item->Callback, nullptr);
        item->Callback(item->Owner, 0, item->Param.i);
    }
};

TEST_F(ImeTest, ACompositionBeyondTheRoomSoundsAndItsResultIsRefusedCharacterByCharacter)
{
    BeginTextEntry(8, "abcd", -1, EntryModeAny);
    // Of the 8 bytes one is kept for the terminator and four are taken by the text: 8 - 1 - 4 = 3.
    ASSERT_EQ(EntryRoom, 3);
    const uint8_t attributes[] = {0, 1, 1, 0, 0};
    // Five bytes exceed the room of three. That gives the warning sound, yet the composition is
    // kept uncut, because its final result may still turn out shorter.
    UpdateComposition(CompositionString | CompositionAttributesPart | CompositionCursorPart, "vwxyz", attributes, 3);
    EXPECT_EQ(CompositionActive, 1);
    EXPECT_STREQ(CompositionText, "vwxyz");
    EXPECT_EQ(CompositionAttributes[1], 1);
    EXPECT_EQ(CompositionCursor, 3);
    EXPECT_STREQ(OpenComposition(), "vwxyz");
    EXPECT_EQ(ImeSounds, std::vector<int>{3});

    // The result is typed byte by byte: three fit, two are refused.
    ImeSounds.clear();
    // Only the result part is flagged, so no attributes or cursor are needed. The result also ends
    // the composition.
    UpdateComposition(CompositionResult, "vwxyz", nullptr, 0);
    EXPECT_EQ(CompositionActive, 0);
    EXPECT_EQ(OpenComposition(), nullptr);
    // Seven characters and the terminator now fill the buffer of 8.
    EXPECT_STREQ(EntryText, "abcdvwx");
    EXPECT_EQ(ImeSounds, (std::vector<int>{3, 3}));

    // An empty composition (the input method gave up) closes it.
    UpdateComposition(CompositionString, "q", nullptr, 0);
    UpdateComposition(CompositionString, "", nullptr, 0);
    EXPECT_EQ(CompositionActive, 0);

    // Without an input context nothing changes but the message.
    FakeContext = 0;
    UpdateComposition(CompositionResult, "z", nullptr, 0);
    EXPECT_STREQ(EntryText, "abcdvwx");
    EXPECT_TRUE(HasMessage("UpdateComposition : Could not get input context"));
}

TEST_F(ImeTest, TheInputMethodReopensForTheNextEntryOnTheSameKeyboardPage)
{
    OpenEntry(TextInputPlain);
    EXPECT_EQ(ImeIsOpen(), 0);
    // Stands for the user switching the input method on during the entry.
    SetIMMStatus(1);
    EXPECT_EQ(ImeIsOpen(), 1);
    CloseEntry();
    EXPECT_EQ(ImeOpen, 0);      // closed while no entry is open
    // The state kept is the table index plus one, here 4 + 1, which leaves 0 to mean that nothing
    // is to be reopened.
    EXPECT_EQ(ImeSavedState, 5);

    OpenEntry(TextInputPlain);
    EXPECT_EQ(ImeIsOpen(), 1);
    CloseEntry();

    // Another keyboard page does not reopen it.
    UseKeyboardTable(7);
    // The saved value belongs to table 4 and the keyboard is now on table 7, so the two do not
    // match.
    OpenEntry(TextInputPlain);
    EXPECT_EQ(ImeIsOpen(), 0);
    CloseEntry();
    // Closing an entry with the input method shut replaces the saved state, so going back to table
    // 4 would not reopen it either.
    EXPECT_EQ(ImeSavedState, 0);
}

TEST_F(ImeTest, PasswordAndCommandEntriesKeepItClosedAndGiveTheStateBack)
{
    for (const int mode : {int{TextInputPassword}, int{TextInputPassword2}, int{TextInputPlain}}) {
        SCOPED_TRACE(mode);
        OpenEntry(TextInputPlain);
        SetIMMStatus(1);
        CloseEntry();
        ASSERT_EQ(ImeSavedState, 5);

        // A plain entry that starts with a slash counts as a command. The password modes need no
        // initial text.
        OpenEntry(mode, mode == TextInputPlain ? "/" : nullptr);
        EXPECT_EQ(ImeIsOpen(), 0);
        CloseEntry();
        // The forced closing must not be taken for the user's own choice, so the saved state
        // survives this entry.
        EXPECT_EQ(ImeSavedState, 5);

        OpenEntry(TextInputPlain);
        EXPECT_EQ(ImeIsOpen(), 1);
        // Switched off by hand in an ordinary entry, which does clear the saved state. The next
        // round thus starts from nothing.
        SetIMMStatus(0);
        CloseEntry();
        EXPECT_EQ(ImeSavedState, 0);
    }
}

TEST_F(ImeTest, TheKoreanSwitchSetsTheConversionModeAndTheEntryPromptFollows)
{
    UseKeyboardTable(9);
    OpenEntry(TextInputPlain);
    const Colour *colour = nullptr;
    const char *prompt = nullptr;
    GetTextEntryStyle(&colour, &prompt);
    EXPECT_STREQ(prompt, "E");
    EXPECT_EQ(colour, &InterfaceColours.textUnselected);

    // The dialog's switch is the button beside the code page.
    RunDialog();
    const InterfaceItem *button = ItemAt(0.07f, -0.29f, ItemPlainButton);
    ASSERT_NE(button, nullptr);
    EXPECT_STREQ(static_cast<const char *>(button->Text.p), "E");
    Press(button);
    // One press does both: it sets the native mode and opens the input method.
    EXPECT_EQ(ConversionMode & ConversionNative, ConversionNative);
    EXPECT_EQ(ImeIsOpen(), 1);
    GetTextEntryStyle(&colour, &prompt);
    EXPECT_STREQ(prompt, "\x95");
    EXPECT_EQ(colour, &InterfaceColours.textSelected);

    // On the Japanese page the same switch is the open state, not the mode.
    CloseEntry();
    ConversionMode = 0;
    UseKeyboardTable(4);
    ImeReset();
    OpenEntry(TextInputPlain);
    ImeSavedState = 0;
    RunDialog();
    Press(ItemAt(0.07f, -0.29f, ItemPlainButton));
    // The press opened the input method and left the conversion mode at 0. The prompt therefore
    // stays at E, as it follows the native mode and not the open state.
    EXPECT_EQ(ImeIsOpen(), 1);
    EXPECT_EQ(ConversionMode, 0u);
    GetTextEntryStyle(&colour, &prompt);
    EXPECT_STREQ(prompt, "E");
    // The desktop's candidate window is placed at the entry line.
    EXPECT_EQ(Placed, (std::vector<float>{-0.42f, -0.37f, 0.42f, -0.29f}));

    // Latin pages have no switch.
    CloseEntry();
    UseKeyboardTable(0);
    OpenEntry(TextInputPlain);
    RunDialog();
    EXPECT_EQ(ItemAt(0.07f, -0.29f, ItemPlainButton), nullptr);
}

TEST_F(ImeTest, NotificationsAndTheCandidateRows)
{
    struct Case {
        int code;
        int handled;
        // The change marks the notification should leave behind. A code can be handled without
        // setting one, as 9 to 11 show.
        uint8_t status, candidates, conversion;
    };
    const Case cases[] = {
        {1, 0, 1, 0, 0}, {2, 0, 1, 0, 0}, {8, 0, 1, 0, 0}, {12, 0, 1, 0, 0}, {3, 1, 0, 1, 0}, {5, 1, 0, 1, 0},
        {6, 0, 0, 0, 1}, {7, 0, 0, 0, 1}, {9, 1, 0, 0, 0}, {10, 1, 0, 0, 0}, {11, 1, 0, 0, 0}, {99, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        // The marks stay set until something clears them, so they are reset before each code.
        StatusChanged = CandidatesChanged = ConversionChanged = 0;
        EXPECT_EQ(ImeNotify(c.code), c.handled);
        EXPECT_EQ(StatusChanged, c.status);
        EXPECT_EQ(CandidatesChanged, c.candidates);
        EXPECT_EQ(ConversionChanged, c.conversion);
    }
    // Code 13 is kept out of the table because it also writes a message line.
    EXPECT_EQ(ImeNotify(13), 1);
    EXPECT_TRUE(HasMessage("IMM : TYPINGERROR"));

    // No list: a warning and none kept.
    CandidatesChanged = 1;
    // A notification just sets a mark, and the list is read here. The fake list is still empty, so
    // the read fails and no list is kept.
    UpdateIme();
    EXPECT_EQ(CandidateReads, 1);
    EXPECT_EQ(CurrentCandidates(), nullptr);
    EXPECT_TRUE(HasMessage("UpdateCandidates : No candidates"));

    // Three candidates in pages of two, the second selected: two numbered
    // rows and the counter beside the dialog.
    FakeList.count = 3;
    FakeList.pageSize = 2;
    // The selection counts from 0, so 1 means the second candidate, which the counter shows as 2 /
    // 3.
    FakeList.selection = 1;
    std::strcpy(FakeList.texts[0], "ka");
    std::strcpy(FakeList.texts[1], "ki");
    std::strcpy(FakeList.texts[2], "ku");
    OpenEntry(TextInputPlain);
    // This marks the candidates as changed, and the dialog's next frame fetches them.
    ImeNotify(5);
    RunDialog();
    ASSERT_NE(CurrentCandidates(), nullptr);
    // Numbers stand at x 0.42 and texts at 0.47, with rows 0.06 apart: -0.47, -0.41, and the
    // counter at -0.35 below the two rows.
    const InterfaceItem *second = ItemAt(0.47f, -0.41f, ItemButton);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(static_cast<const char *>(second->Text.p), "ki");
    EXPECT_EQ(second->Colour, &InterfaceColours.textSelected);
    const InterfaceItem *number = ItemAt(0.42f, -0.47f, ItemButton);
    ASSERT_NE(number, nullptr);
    EXPECT_STREQ(static_cast<const char *>(number->Text.p), "1");
    const InterfaceItem *counter = ItemAt(0.42f, -0.35f, ItemButton);
    ASSERT_NE(counter, nullptr);
    EXPECT_STREQ(static_cast<const char *>(counter->Text.p), "2 / 3");
    // The list closes with notification 4.
    ImeNotify(4);
    // The list is gone at once, without waiting for another frame.
    EXPECT_EQ(CurrentCandidates(), nullptr);
}

TEST_F(ImeTest, TheCharacterMapTypesCharactersAndDoubleByteCharacters)
{
    OpenEntry(TextInputPlain);
    RunDialog();
    EXPECT_TRUE(Cells(-1).empty());
    const InterfaceItem *toggle = ItemAt(0.1f, -0.29f, ItemPlainButton);
    Press(toggle);
    RunDialog();
    const std::vector<const InterfaceItem *> cells = Cells(-1);
    // One cell for each byte from 32 to 255.
    ASSERT_EQ(cells.size(), 224u);
    // Row and column of 'A' (65): 33rd cell.
    const InterfaceItem *a = Cell('A');
    ASSERT_NE(a, nullptr);
    // The map has 16 columns: 65 - 32 = 33, which is row 2, column 1.
    EXPECT_FLOAT_EQ(a->x0, -0.35f + 0.04375f * 1);
    EXPECT_FLOAT_EQ(a->y0, -0.19f + 0.045f * 2);
    Press(a);
    EXPECT_STREQ(EntryText, "A");
    // Passive bytes and bytes without a glyph are not buttons.
    EXPECT_EQ(Cell(0xA0)->Owner, nullptr);
    EXPECT_EQ(Cell(0xA1)->Owner, nullptr);

    // The lead byte opens its grid of existing characters, below the map.
    const InterfaceItem *lead = Cell(0x81);
    EXPECT_EQ(lead->Colour, &InterfaceColours.textUnselected);
    // Pressing a lead byte types nothing. It selects the byte, and the second grid appears with
    // the next frame.
    Press(lead);
    RunDialog();
    EXPECT_EQ(Cell(0x81)->Colour, &InterfaceColours.textSelected);
    const std::vector<const InterfaceItem *> pairCells = Cells(128);
    ASSERT_EQ(pairCells.size(), 3u);
    // 0x9F - 0x40 = 95, which is row 5, column 15. Cells keep the place given by their trail byte,
    // even though the missing characters around them are left out.
    EXPECT_FLOAT_EQ(pairCells[2]->y0, 0.45f + 0.045f * 5);   // trail 0x9F: the 96th cell
    EXPECT_FLOAT_EQ(pairCells[2]->x0, -0.35f + 0.04375f * 15);
    EXPECT_EQ(pairCells[2]->CodePage, 4);
    Press(pairCells[2]);
    // The pair counts as one character of the entry, with its lead byte, trail byte and page kept
    // together.
    ASSERT_EQ(CountEntryChars(), 2);
    EXPECT_EQ(EntryChars[1].c, 0x81);
    EXPECT_EQ(EntryChars[1].trail, 0x9F);
    EXPECT_EQ(EntryChars[1].page, 4);
    // The frame reaches down to the second grid; a second click deselects.
    EXPECT_FLOAT_EQ(InterfaceItems[0].y1, 1.0f);
    Press(Cell(0x81));
    RunDialog();
    EXPECT_TRUE(Cells(128).empty());
    EXPECT_FLOAT_EQ(InterfaceItems[0].y1, 0.46f);
}

TEST_F(ImeTest, TheCodePageButtonChoosesTheKeyboardPageInAChoiceBox)
{
    OpenEntry(TextInputPlain);
    RunDialog();
    const InterfaceItem *button = ItemAt(-0.13f, -0.29f, ItemPlainButton);
    ASSERT_NE(button, nullptr);
    EXPECT_STREQ(static_cast<const char *>(button->Text.p), "Japanese");
    // The button ends where the input method switch begins, since the Japanese page has one.
    EXPECT_FLOAT_EQ(button->x1, 0.07f);
    Press(button);
    ASSERT_EQ(CurrentScreen, ChoiceBoxDialog());
    // Index 5 is the table with code page 1251. Both the table index and the platform's number
    // must follow the choice.
    ChoiceBoxChoose(ChoiceBoxDialog(), 0, 5);
    EXPECT_EQ(KeyboardCodePage, 5);
    EXPECT_EQ(PlatformGetKeyboardCodePage(), 1251);
    // The entry stays open under the closed box.
    EXPECT_EQ(CurrentScreen, TextInputDialog());
    EXPECT_EQ(TextEntryActive, 1);
    // The page runs at layer mode 1 and the dialog on it at 2, so closing the choice box has to
    // step back by just one.
    EXPECT_EQ(InterfaceLayerMode, 2u);
    RunDialog();
    button = ItemAt(-0.13f, -0.29f, ItemPlainButton);
    ASSERT_NE(button, nullptr);
    EXPECT_STREQ(static_cast<const char *>(button->Text.p), "Cyrillic");
    // This page has no input method switch, so the button extends to 0.1, where the character map
    // toggle begins.
    EXPECT_FLOAT_EQ(button->x1, 0.1f);
    CloseEntry();
    EXPECT_EQ(TextEntryActive, 0);
    EXPECT_EQ(InterfaceLayerMode, 1u);
}

}  // namespace
