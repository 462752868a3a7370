/*
 * Drives the line editor through its key handler as a keyboard would, then checks the coded text,
 * cursor and character list it leaves in global variables. Before each test the fixture swaps in
 * two small code-page tables, a sound recorder and a fake clipboard, and afterwards it puts the
 * globals back. A test starts a line with BeginTextEntry, sends keys, and compares EntryText, in
 * which colours, code pages and escaped characters appear as marks starting with "^". Refused keys
 * show up as sound 3 in the recorder.
 */
#include "ui/text_entry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/main_window.h"
#include "platform/keys.h"
#include "ui/font.h"
#include "ui/message_lines.h"
#include "ui/ui_services.h"

namespace {

// Kept at file level, like the clipboard text, because the callbacks below take no context
// argument. SetUp empties both, so comparing with {3} demands exactly one sound since the start of
// the test or the last clear.
std::vector<int> Sounds;
std::string ClipboardText;

void RecordSound(int sound)
{
    Sounds.push_back(sound);
}

// An empty clipboard reports false and leaves out untouched. Longer text is cut to size - 1 bytes,
// since snprintf keeps room for the terminator.
bool FakeGet(char *out, int size)
{
    if (ClipboardText.empty()) {
        return false;
    }
    std::snprintf(out, static_cast<size_t>(size), "%s", ClipboardText.c_str());
    return true;
}

bool FakeSet(const char *utf8)
{
    ClipboardText = utf8;
    return true;
}

// Two code-page tables: 0 a Latin page, 1 a double-byte page whose 0x81 is a
// lead byte and 0xA0 a passive byte, with the Latin letters as in table 0.
class TextEntryTest : public ::testing::Test {
protected:
    CodePageTable tables[2];
    CodePageTable *savedTables = nullptr;
    int savedCount = 0;
    int savedLetters = 0;
    int savedKeyboard = 0;

    void SetUp() override
    {
        // Both tables start out equal, so the entries patched below are their only differences.
        // Entries are indexed by byte minus CodePageFirstByte.
        for (int t = 0; t < 2; ++t) {
            for (int i = 0; i < CodePageEntryCount; ++i) {
                tables[t].entries[i] = CodePageEntry{static_cast<uint16_t>(i), 0, 0};
            }
        }
        tables[0].number = 1252;
        tables[1].number = 932;
        tables[1].entries[0x81 - CodePageFirstByte].flags = CodePageLeadByteFlags;
        tables[1].entries[0xA0 - CodePageFirstByte].flags = CodePagePassiveFlag;
        tables[1].entries[0xE9 - CodePageFirstByte].glyph = 400;  // differs from the Latin page
        // The old values must be saved before the globals are pointed at this fixture's tables.
        // The tables die with the fixture object, so TearDown has to restore the pointer.
        savedTables = CodePageTables;
        savedCount = CodePageTableCount;
        savedLetters = CodePageLetterCount;
        savedKeyboard = KeyboardCodePage;
        CodePageTables = tables;
        CodePageTableCount = 2;
        CodePageLetterCount = 2;
        KeyboardCodePage = 0;
        UiServices services{};
        services.playInterfaceSound = RecordSound;
        SetUiServices(services);
        // Static storage keeps the address passed on valid after SetUp returns.
        static const EntryClipboard fake = {FakeGet, FakeSet};
        SetEntryClipboard(&fake);
        Sounds.clear();
        ClipboardText.clear();
        CtrlHeld = 0;
    }

    void TearDown() override
    {
        CodePageTables = savedTables;
        CodePageTableCount = savedCount;
        CodePageLetterCount = savedLetters;
        KeyboardCodePage = savedKeyboard;
        SetUiServices(UiServices{});
        SetEntryClipboard(nullptr);
        CtrlHeld = 0;
        ClearMessageLines();
    }

    // Sends one key per byte. The cast keeps bytes from 0x80 up positive where char is signed;
    // without it they would arrive as negative key codes.
    static void Type(const char *text)
    {
        for (const char *p = text; *p != 0; ++p) {
            TextEntryKey(static_cast<unsigned char>(*p));
        }
    }
    // Ctrl is held for this one key only, so a following Type sends plain characters again.
    static void CtrlKey(int code)
    {
        CtrlHeld = 1;
        TextEntryKey(code);
        CtrlHeld = 0;
    }
};

TEST_F(TextEntryTest, MaximumLengthCountsMarkedUpBytes)
{
    // The limit of 16 includes the terminator, so 15 letters fill the line and the 16th is refused
    // with a sound, leaving the text as it was.
    BeginTextEntry(16, nullptr, 0, EntryModeAny);
    Type("abcdefghijklmno");
    EXPECT_STREQ(EntryText, "abcdefghijklmno");
    EXPECT_TRUE(Sounds.empty());
    TextEntryKey('p');
    EXPECT_STREQ(EntryText, "abcdefghijklmno");
    EXPECT_EQ(Sounds, std::vector<int>{3});
    EXPECT_EQ(EntryRoom, 0);

    // After Ctrl+1 a character costs three bytes: 12 + 3 fits, 13 + 3 not.
    struct Case {
        const char *typed;
        bool fits;
    };
    for (const Case &c : {Case{"abcdefghijkl", true}, Case{"abcdefghijklm", false}}) {
        Sounds.clear();
        BeginTextEntry(16, nullptr, 0, EntryModeAny);
        Type(c.typed);
        CtrlKey('1');
        EXPECT_EQ(EntryColour, 1);
        // Taken after Ctrl+1: the colour mark is not stored until the next character, so "^1" and
        // "x" are accepted or refused together.
        const std::string before = EntryText;
        TextEntryKey('x');
        if (c.fits) {
            EXPECT_EQ(std::string(EntryText), before + "^1x");
            EXPECT_TRUE(Sounds.empty());
        } else {
            EXPECT_EQ(std::string(EntryText), before);
            EXPECT_EQ(Sounds, std::vector<int>{3});
        }
    }
}

TEST_F(TextEntryTest, SlashLinesStopAt63BytesButMeLinesDoNot)
{
    // The fixed "/" counts towards the 63 bytes, so 62 of the 80 letters are taken.
    BeginTextEntry(96, "/", -1, EntryModeAny);
    for (int i = 0; i < 80; ++i) {
        TextEntryKey('a');
    }
    EXPECT_EQ(std::string(EntryText).size(), 63u);

    BeginTextEntry(96, nullptr, 0, EntryModeAny);
    // The line becomes a "/me " line while being typed, and then the limit of 96 applies: 4 bytes
    // plus 91 letters make 95, with one left for the terminator.
    Type("/me ");
    for (int i = 0; i < 100; ++i) {
        TextEntryKey('a');
    }
    EXPECT_EQ(std::string(EntryText).size(), 95u);
}

TEST_F(TextEntryTest, FileNameModeEscapesAndSkipsLeadingDot)
{
    BeginTextEntry(32, nullptr, 0, EntryModeFileName);
    Type(".a:b^");
    // The dot is dropped, ":" is stored as "^c" and "^" as "^^". That makes six bytes but four
    // characters, and decoding gives the typed characters back.
    EXPECT_STREQ(EntryText, "a^cb^^");
    EXPECT_EQ(CountEntryChars(), 4);
    EXPECT_EQ(EntryChars[1].c, ':');
    char plain[32];
    DecodeCodedText(nullptr, 0, plain, sizeof(plain), EntryText, 0);
    EXPECT_STREQ(plain, "a:b^");
}

TEST_F(TextEntryTest, CursorKeysAndWordEditing)
{
    BeginTextEntry(96, "/", -1, EntryModeAny);
    Type("say hi");
    TextEntryKey(KeyCodeHome);
    EXPECT_EQ(EntryCursor, 1);
    EXPECT_EQ(EntryCursorByte, 1);
    TextEntryKey(8);  // not into the fixed start
    EXPECT_STREQ(EntryText, "/say hi");
    TextEntryKey(KeyCodeLeft);
    EXPECT_EQ(EntryCursor, 1);

    BeginTextEntry(96, nullptr, 0, EntryModeAny);
    // The cursor stands at 13. Ctrl+Left goes to the start of "three" at 8, then of "two" at 4,
    // where Ctrl+Delete removes "two " with its blank. Ctrl+Right then reaches the end at 9, and
    // key 127 removes the word before the cursor.
    Type("one two three");
    CtrlKey(KeyCodeLeft);
    EXPECT_EQ(EntryCursor, 8);
    CtrlKey(KeyCodeLeft);
    EXPECT_EQ(EntryCursor, 4);
    CtrlKey(KeyCodeDelete);
    EXPECT_STREQ(EntryText, "one three");
    CtrlKey(KeyCodeRight);
    EXPECT_EQ(EntryCursor, 9);
    TextEntryKey(127);
    EXPECT_STREQ(EntryText, "one ");
    TextEntryKey(KeyCodeEnd);
    EXPECT_EQ(EntryCursor, 4);

    // A blank right after the fixed start is not typed.
    BeginTextEntry(96, "/", -1, EntryModeAny);
    TextEntryKey(' ');
    EXPECT_STREQ(EntryText, "/");
}

// A prefilled line (a name to rename, a name with a fixed track prefix)
// starts with the cursor at its end: typing appends, BackSpace eats the old
// name from its end, Home goes back to the end of the fixed start.
TEST_F(TextEntryTest, PrefilledLineEditsFromItsEnd)
{
    // The cursor argument also sets the fixed start: 4 protects "BL1_", and -1 protects the whole
    // initial text.
    struct Case {
        const char *initial;
        int cursor;
        int fixed;
        const char *afterBackSpaces;  // three BackSpaces, then "x" typed
        const char *afterHomeTyped;   // then Home and "y"
    };
    const Case cases[] = {
        {"restartrep", 0, 0, "restartx", "yrestartx"},
        {"BL1_main", 4, 4, "BL1_mx", "BL1_ymx"},
        {"BL1_", 4, 4, "BL1_x", "BL1_yx"},
        {"/", -1, 1, "/x", "/yx"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.initial);
        BeginTextEntry(32, c.initial, c.cursor, EntryModeAny);
        EXPECT_EQ(EntryCursor, CountEntryChars());
        EXPECT_EQ(EntryCursorByte, static_cast<int>(std::strlen(c.initial)));
        EXPECT_EQ(EntryFixedLength, c.fixed);
        TextEntryKey(KeyCodeDelete);  // nothing after the cursor
        EXPECT_STREQ(EntryText, c.initial);
        for (int i = 0; i < 3; ++i) {
            TextEntryKey(8);
        }
        TextEntryKey('x');
        EXPECT_STREQ(EntryText, c.afterBackSpaces);
        TextEntryKey(KeyCodeHome);
        TextEntryKey('y');
        EXPECT_STREQ(EntryText, c.afterHomeTyped);
        TextEntryKey(KeyCodeEnd);
        EXPECT_EQ(EntryCursor, CountEntryChars());
    }
}

TEST_F(TextEntryTest, CopyAndPasteKeepColoursOfOwnTextOnly)
{
    BeginTextEntry(96, nullptr, 0, EntryModeAny);
    Type("red ");
    CtrlKey('1');
    Type("word");
    EXPECT_STREQ(EntryText, "red ^1word");
    // Copy and paste have key codes of their own and are sent without Ctrl held.
    TextEntryKey(KeyCodeCopy);
    // The clipboard receives plain text only, so the colour that comes back on pasting cannot have
    // come from it.
    EXPECT_EQ(ClipboardText, "red word");

    BeginTextEntry(96, nullptr, 0, EntryModeAny);
    TextEntryKey(KeyCodePaste);
    EXPECT_STREQ(EntryText, "red ^1word");

    // Foreign text: plain, in the keyboard's page, "?" for what it lacks.
    ClipboardText = "caf\xC3\xA9 \xE2\x98\x83!";
    BeginTextEntry(96, nullptr, 0, EntryModeAny);
    TextEntryKey(KeyCodePaste);
    EXPECT_STREQ(EntryText, "caf\xE9 ?!");
}

TEST_F(TextEntryTest, LeadBytesWaitForTheirTrail)
{
    // Must be set before typing, as it decides whether 0x81 is taken as a lead byte.
    KeyboardCodePage = 1;
    BeginTextEntry(96, nullptr, 0, EntryModeAny);
    TextEntryKey(0x81);
    EXPECT_EQ(PendingLeadByte, 0x81);
    EXPECT_EQ(CountEntryChars(), 0);
    TextEntryKey(0x40);
    EXPECT_EQ(PendingLeadByte, 0);
    ASSERT_EQ(CountEntryChars(), 1);
    EXPECT_EQ(EntryChars[0].c, 0x81);
    EXPECT_EQ(EntryChars[0].trail, 0x40);
    // The page letter only where the tables differ: 'a' needs none.
    TextEntryKey('a');
    // The literal is split because "\x40a" would be read as a single hex escape.
    EXPECT_STREQ(EntryText, "^E\x81\x40" "a");

    // A passive byte is a character of its own.
    TextEntryKey(0xA0);
    TextEntryKey('b');
    EXPECT_EQ(CountEntryChars(), 4);
    EXPECT_EQ(EntryChars[2].c, 0xA0);
    EXPECT_EQ(EntryChars[2].trail, 0);

    // The keyboard page is still 1, yet Latin mode refuses the lead byte instead of holding it.
    // The single sound also shows that the keys before it were all accepted.
    BeginTextEntry(96, nullptr, 0, EntryModeLatin);
    EXPECT_EQ(TypeEntryChar(0x81), 0);
    EXPECT_EQ(PendingLeadByte, 0);
    EXPECT_EQ(Sounds, std::vector<int>{3});
}

TEST_F(TextEntryTest, RecallWalksTheMessageLines)
{
    ClearMessageLines();
    PrintMessage("first", &MessageColours[ColourWhite]);
    PrintMessage("second", &MessageColours[ColourWhite]);
    BeginTextEntry(96, nullptr, 0, EntryModeAny);
    TextEntryKey(KeyCodeUp);
    EXPECT_STREQ(EntryText, "second");
    TextEntryKey(KeyCodeUp);
    EXPECT_STREQ(EntryText, "first");
    TextEntryKey(KeyCodeDown);
    EXPECT_STREQ(EntryText, "second");
    // Going down past the newest message empties the line and ends the recall, which -1 marks.
    TextEntryKey(KeyCodeDown);
    EXPECT_STREQ(EntryText, "");
    EXPECT_EQ(RecallSequence, -1);

    // Not with a fixed start.
    BeginTextEntry(96, "/", -1, EntryModeAny);
    TextEntryKey(KeyCodeUp);
    EXPECT_STREQ(EntryText, "/");
}

TEST_F(TextEntryTest, FinishTrimsAndPlainCompareIgnoresMarks)
{
    BeginTextEntry(96, "/", -1, EntryModeAny);
    Type("x  ");
    // Moved off the end by hand, so that 2 shows the cursor being set to the end of the trimmed
    // text; merely limiting it to the new length would leave 1.
    EntryCursor = 1;
    FinishEntryText();
    EXPECT_STREQ(EntryText, "/x");
    EXPECT_EQ(EntryCursor, 2);

    // Colour marks are dropped before comparing, but upper and lower case still differ.
    SetPlainCompareText("^1Hello ^7there");
    EXPECT_EQ(EqualsPlainCompareText("Hello there"), 1);
    EXPECT_EQ(EqualsPlainCompareText("hello there"), 0);
}

}  // namespace
