/*
 * Edits a single line of text as an array of characters and turns it into marked-up bytes within a
 * length limit. BeginTextEntry sets the limit and mode that later calls read, so it comes first.
 * TextEntryKey then handles cursor keys, recall, copy and paste, and hands ordinary codes to
 * InsertEntryChar, which tries a character, measures the encoded line and restores the old one if
 * it is too long. The delete functions change EntryChars alone, so EncodeEntryText has to run
 * before EntryText is read; TextEntryKey does that at its end. DecodeCodedText is the reverse step
 * for initial, recalled, queued and compared texts.
 */
#include "ui/text_entry.h"

#include <cstring>

#include "core/main_window.h"
#include "platform/code_page.h"
#include "platform/keys.h"
#include "platform/window.h"
#include "ui/font.h"
#include "ui/message_lines.h"
#include "ui/ui_services.h"

char EntryText[EntrySize] = {};
EntryChar EntryChars[EntrySize] = {};
int EntryMaxLength = EntrySize;
// Bytes that can still be added to EntryText, with the terminator already taken off.
int EntryRoom = EntrySize - 1;
// Index of the character the cursor stands before; the editing keys keep it between
// EntryFixedLength and the character count.
int EntryCursor = 0;
// The cursor's place in EntryText in bytes, marks included, so it differs from EntryCursor as soon
// as a colour or page code comes before it.
int EntryCursorByte = 0;
int EntryFixedLength = 0;
uint8_t EntryMode = EntryModeAny;
uint8_t EntryColour = EntryDefaultColour;
// First half of a double-byte character that arrives one byte at a time; 0 when none is waiting.
uint8_t PendingLeadByte = 0;
// The message last fetched by the Up or Down key, or -1 before any recall.
int RecallSequence = -1;

namespace {

constexpr int InvalidKeySound = 3;
// A character's marked-up form is at most six bytes (page, colour, escape or
// lead and trail), so the whole line always fits here before it is cut.
constexpr int ScratchSize = EntrySize * 6 + 1;
constexpr int Utf8LineSize = EntrySize * 4 + 1;

// The last copied line: its UTF-8 text and characters.
char CopiedUtf8[Utf8LineSize] = {};
// Kept beside the UTF-8 text because that form has lost the colours and code pages, which
// PasteLine can then restore.
EntryChar CopiedChars[EntrySize] = {};
int CopiedCount = 0;

char PlainCompareText[EntrySize] = {};

EntryClipboard DesktopClipboard = {PlatformGetClipboardUtf8, PlatformSetClipboardUtf8};
EntryClipboard Clipboard = DesktopClipboard;

void InvalidKey()
{
    if (UiLink.playInterfaceSound != nullptr) {
        UiLink.playInterfaceSound(InvalidKeySound);
    }
}

// Null covers a page or byte outside the tables as well as tables that are not loaded, so callers
// test the pointer instead of the ranges.
const CodePageEntry *PageEntry(int page, int c)
{
    if (page < 0 || page >= CodePageTableCount || CodePageTables == nullptr || c < CodePageFirstByte || c > 255) {
        return nullptr;
    }
    return &CodePageTables[page].entries[c - CodePageFirstByte];
}

bool IsLeadByte(int page, int c)
{
    const CodePageEntry *entry = PageEntry(page, c);
    return entry != nullptr && (entry->flags & CodePageDoubleByteFlag) != 0;
}

// True when the byte means something else in the two tables.
bool TablesDiffer(int a, int b, int c)
{
    if (a == b) {
        return false;
    }
    const CodePageEntry *ea = PageEntry(a, c);
    const CodePageEntry *eb = PageEntry(b, c);
    // A byte without an entry counts as different, so the change of page is written out.
    if (ea == nullptr || eb == nullptr) {
        return true;
    }
    return std::memcmp(ea, eb, sizeof(CodePageEntry)) != 0;
}

// The "^" letter of a character that file names cannot hold, else 0.
char FileNameEscape(int c)
{
    switch (c) {
    case '*': return 'a';
    case ':': return 'c';
    case '\\': return 'd';
    case '#': return 'h';
    case '<': return 'l';
    case '?': return 'q';
    case '>': return 'r';
    case '/': return 's';
    case '"': return 't';
    case '|': return 'v';
    default: return 0;
    }
}

const char PageLetters[] = "LETBJCGHSK";

// The whole line marked up, uncut; the cursor's byte is noted.
int EncodeLine(char *out, int *cursorByte)
{
    // The encoder assumes a reader that starts in table 0 and the default colour, and writes a
    // code only on a change. With a in colour 1 and b in the default colour the result is ^1a^9b,
    // and a cursor on b is at byte 3, ahead of b's own mark.
    int n = 0;
    int page = 0;
    int colour = EntryDefaultColour;
    *cursorByte = -1;
    for (int i = 0; EntryChars[i].c != 0 && i < EntrySize; ++i) {
        const EntryChar &ch = EntryChars[i];
        if (i == EntryCursor) {
            *cursorByte = n;
        }
        // When both tables hold the same entry for the byte, the code is left out to save two
        // bytes. The page variable then keeps its value, so the next character is compared with
        // the table really in force.
        if (ch.page != page && TablesDiffer(page, ch.page, ch.c)) {
            if (ch.page < CodePageLetterLimit) {
                out[n++] = '^';
                out[n++] = PageLetters[ch.page];
            }
            page = ch.page;
        }
        // A blank does not start a colour change; the new colour waits for the next character that
        // is not a blank.
        if (ch.c != ' ' && ch.colour != colour) {
            out[n++] = '^';
            out[n++] = static_cast<char>(ch.colour >= EntryDefaultColour ? '9' : '0' + ch.colour);
            colour = ch.colour;
        }
        // In file-name mode a:b becomes a^cb. Double-byte characters are left as they are.
        const char escape = EntryMode == EntryModeFileName && ch.trail == 0 ? FileNameEscape(ch.c) : 0;
        // A literal ^ is doubled, or a reader would take it and the next byte as a code.
        if (ch.c == '^' && ch.trail == 0) {
            out[n++] = '^';
            out[n++] = '^';
        } else if (escape != 0) {
            out[n++] = '^';
            out[n++] = escape;
        } else {
            out[n++] = static_cast<char>(ch.c);
            if (ch.trail != 0) {
                out[n++] = static_cast<char>(ch.trail);
            }
        }
    }
    if (*cursorByte < 0) {
        *cursorByte = n;
    }
    out[n] = 0;
    return n;
}

// True when the line's marked-up text fits its limits.
bool LineFits()
{
    char line[ScratchSize];
    int cursorByte = 0;
    const int length = EncodeLine(line, &cursorByte);
    // EntryMaxLength counts the terminator: a limit of 10 allows 9 bytes.
    if (length >= EntryMaxLength) {
        return false;
    }
    if (line[0] == '/' && std::strncmp(line, "/me ", 4) != 0 && length >= SlashLineLimit) {
        return false;
    }
    return true;
}

// Closes the gap by moving the rest of the line down, including the empty character that ends it.
// The cursor and EntryText are left to the caller.
void RemoveAt(int index)
{
    const int count = CountEntryChars();
    if (index < 0 || index >= count) {
        return;
    }
    std::memmove(&EntryChars[index], &EntryChars[index + 1], sizeof(EntryChar) * static_cast<size_t>(count - index));
    EntryChars[count - 1] = EntryChar{};
}

void ReplaceLine(const char *text, int codePage)
{
    // Decoding fills at most EntrySize - 1 places, so clearing the array first guarantees an empty
    // character behind the text.
    std::memset(EntryChars, 0, sizeof(EntryChars));
    DecodeCodedText(EntryChars, EntrySize - 1, nullptr, 0, text, codePage);
    // The recalled text keeps what fits.
    int count = CountEntryChars();
    while (count > 0 && !LineFits()) {
        EntryChars[--count] = EntryChar{};
    }
    EntryCursor = count;
    // Otherwise a lead byte typed before the recall would take the next key as its trail.
    PendingLeadByte = 0;
}

// Accepts 0 to 8 from the main row or the keypad while Ctrl is down. 9 lies above the highest
// colour, so it is handled like an ordinary key.
bool IsCtrlDigit(int code, int *digit)
{
    if (!CtrlHeld) {
        return false;
    }
    int d = -1;
    if (code >= '0' && code <= '9') {
        d = code - '0';
    } else if (code >= VkNumpad0 && code <= VkNumpad0 + 9) {
        d = code - VkNumpad0;
    }
    if (d < 0 || d > EntryDefaultColour) {
        return false;
    }
    *digit = d;
    return true;
}

}  // namespace

int TablePageNumber(int page)
{
    if (page >= 0 && page < CodePageTableCount && CodePageTables != nullptr && CodePageTables[page].number != 0) {
        return CodePageTables[page].number;
    }
    return 1252;
}

namespace {

// Converts each character through its own code page, since one line can mix several, and leaves
// out those that fail to convert. The private copy is replaced only after the clipboard took the
// text, so that PasteLine can match the two.
void CopyLine()
{
    char utf8[Utf8LineSize];
    int n = 0;
    const int count = CountEntryChars();
    for (int i = 0; i < count; ++i) {
        char bytes[3] = {static_cast<char>(EntryChars[i].c), static_cast<char>(EntryChars[i].trail), 0};
        char one[8];
        if (PlatformCodePageToUtf8(TablePageNumber(EntryChars[i].page), bytes, one, sizeof(one)) <= 0) {
            continue;
        }
        const int len = static_cast<int>(std::strlen(one));
        if (n + len >= Utf8LineSize) {
            break;
        }
        std::memcpy(utf8 + n, one, static_cast<size_t>(len));
        n += len;
    }
    utf8[n] = 0;
    if (Clipboard.set == nullptr || !Clipboard.set(utf8)) {
        return;
    }
    std::memcpy(CopiedUtf8, utf8, static_cast<size_t>(n + 1));
    std::memcpy(CopiedChars, EntryChars, sizeof(CopiedChars));
    CopiedCount = count;
}

// Reads the length from the top bits of the first byte: 0xE2 masked with 0xF0 gives 0xE0, hence 3.
// A stray continuation byte counts as 1, which keeps the paste loop moving.
int Utf8SequenceLength(unsigned char lead)
{
    if (lead < 0x80) {
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        return 2;
    }
    if ((lead & 0xF0) == 0xE0) {
        return 3;
    }
    if ((lead & 0xF8) == 0xF0) {
        return 4;
    }
    return 1;
}

void PasteLine()
{
    char utf8[Utf8LineSize];
    if (Clipboard.get == nullptr || !Clipboard.get(utf8, sizeof(utf8))) {
        return;
    }
    // If the clipboard still holds the line copied here, its characters go back in with their own
    // colours and pages.
    if (CopiedCount > 0 && std::strcmp(utf8, CopiedUtf8) == 0) {
        for (int i = 0; i < CopiedCount; ++i) {
            const EntryChar &ch = CopiedChars[i];
            if (!InsertEntryChar(ch.c, ch.trail, ch.page, ch.colour)) {
                break;
            }
        }
        return;
    }
    const int page = KeyboardCodePage;
    const int number = TablePageNumber(page);
    int taken = 0;
    for (int at = 0; utf8[at] != 0 && taken < PasteCharacterLimit; ++taken) {
        int len = Utf8SequenceLength(static_cast<unsigned char>(utf8[at]));
        char one[5] = {};
        int k = 0;
        // Stopping at the terminator keeps a sequence that was cut short from carrying the
        // position past the end of the text.
        for (; k < len && utf8[at + k] != 0; ++k) {
            one[k] = utf8[at + k];
        }
        at += k;
        // InsertEntryChar would drop these codes silently and join the words on either side.
        if (one[0] == '\r' || one[0] == '\n' || one[0] == '\t') {
            one[0] = ' ';
            one[1] = 0;
        }
        char bytes[8];
        if (PlatformUtf8ToCodePage(number, one, bytes, sizeof(bytes)) <= 0) {
            bytes[0] = '?';
            bytes[1] = 0;
        }
        // A double-byte result goes in as two calls without a trail: the first parks its byte in
        // PendingLeadByte and the second completes the pair.
        for (int b = 0; bytes[b] != 0; ++b) {
            if (!InsertEntryChar(static_cast<unsigned char>(bytes[b]), 0, page, EntryColour)) {
                return;
            }
        }
    }
}

}  // namespace

void SetEntryClipboard(const EntryClipboard *clipboard)
{
    Clipboard = clipboard != nullptr ? *clipboard : DesktopClipboard;
}

int IsPrintableChar(int code)
{
    return code >= 32 && code <= 255 && code != 127 ? 1 : 0;
}

int CountEntryChars()
{
    int n = 0;
    while (n < EntrySize && EntryChars[n].c != 0) {
        ++n;
    }
    return n;
}

int DecodeCodedText(EntryChar *chars, int charCapacity, char *bytes, int byteCapacity, const char *text,
                    int codePage)
{
    int count = 0;
    int byteCount = 0;
    int page = codePage;
    int colour = EntryDefaultColour;
    if (text == nullptr) {
        text = "";
    }
    // Stores one character, with the page and colour in force, in whichever outputs were given;
    // false means one is full and ends the walk. The byte test keeps a place for the terminator
    // and never splits a pair.
    auto put = [&](int c, int trail) {
        if (chars != nullptr) {
            if (count >= charCapacity) {
                return false;
            }
            chars[count] = EntryChar{static_cast<uint8_t>(c), static_cast<uint8_t>(page), static_cast<uint8_t>(colour),
                                     static_cast<uint8_t>(trail)};
        }
        if (bytes != nullptr) {
            const int need = trail != 0 ? 2 : 1;
            if (byteCount + need >= byteCapacity) {
                return false;
            }
            bytes[byteCount++] = static_cast<char>(c);
            if (trail != 0) {
                bytes[byteCount++] = static_cast<char>(trail);
            }
        }
        ++count;
        return true;
    };
    // For ^1Hi^9! the loop sets colour 1, stores H and i, goes back to the default colour and
    // stores the exclamation mark: three characters.
    for (int i = 0; text[i] != 0; ++i) {
        const int b = static_cast<unsigned char>(text[i]);
        // A ^ that is the last byte has nothing to act on and is kept as an ordinary character.
        if (b == '^' && text[i + 1] != 0) {
            const int next = static_cast<unsigned char>(text[++i]);
            if (next >= '0' && next <= '7') {
                colour = next - '0';
            } else if (next == '8') {
                colour = EntryDefaultColour;
                page = codePage;
            } else if (next == '9') {
                colour = EntryDefaultColour;
            } else if (next == ':') {
                page = 0;
            } else if (next == '^') {
                if (!put('^', 0)) {
                    break;
                }
            } else {
                const int meaning = DecodeCaretLetter(next, &page);
                // A result of 0 means there is no character to store, as the call may have changed
                // only the page.
                if (meaning != 0 && !put(meaning, 0)) {
                    break;
                }
            }
            continue;
        }
        if (b < 32) {
            continue;
        }
        int trail = 0;
        // The trail is taken together with its lead because it can have the same value as ^ and
        // must not be read as a code.
        if (IsLeadByte(page, b) && text[i + 1] != 0) {
            trail = static_cast<unsigned char>(text[++i]);
        }
        if (!put(b, trail)) {
            break;
        }
    }
    if (chars != nullptr && count < charCapacity) {
        chars[count] = EntryChar{};
    }
    if (bytes != nullptr && byteCapacity > 0) {
        bytes[byteCount] = 0;
    }
    return count;
}

// Refreshes EntryText, EntryCursorByte and EntryRoom together. With a limit of 32 and 5 bytes of
// text, EntryRoom becomes 26.
int EncodeEntryText()
{
    char line[ScratchSize];
    int cursorByte = 0;
    int length = EncodeLine(line, &cursorByte);
    const int limit = EntryMaxLength - 1;
    if (length > limit) {
        length = limit;
    }
    std::memcpy(EntryText, line, static_cast<size_t>(length));
    EntryText[length] = 0;
    EntryCursorByte = cursorByte < length ? cursorByte : length;
    EntryRoom = EntryMaxLength - length - 1;
    return length;
}

void BeginTextEntry(int maxLength, const char *initial, int cursor, int mode)
{
    std::memset(EntryText, 0, sizeof(EntryText));
    std::memset(EntryChars, 0, sizeof(EntryChars));
    // The limit and the mode must be set before the initial text is trimmed below, because
    // LineFits depends on both.
    EntryMaxLength = maxLength < 1 ? 1 : maxLength > EntrySize ? EntrySize : maxLength;
    EntryMode = static_cast<uint8_t>(mode);
    EntryColour = EntryDefaultColour;
    PendingLeadByte = 0;
    RecallSequence = -1;
    EntryCursor = 0;
    EntryFixedLength = 0;
    if (initial != nullptr && initial[0] != 0) {
        DecodeCodedText(EntryChars, EntrySize - 1, nullptr, 0, initial, 0);
        int count = CountEntryChars();
        while (count > 0 && !LineFits()) {
            EntryChars[--count] = EntryChar{};
        }
        // The given position only fixes the start; editing begins at the
        // end of the text, where someone changing a name expects to type.
        EntryFixedLength = cursor < 0 || cursor > count ? count : cursor;
        EntryCursor = count;
    }
    EncodeEntryText();
}

// Codes that are not printable and a leading dot in a file name are swallowed with result 1, so
// callers feeding in a whole text carry on; 0 tells them to stop.
int InsertEntryChar(int c, int trail, int page, int colour)
{
    const int count = CountEntryChars();
    if (count >= EntryMaxLength - 1) {
        InvalidKey();
        return 0;
    }
    if (!IsPrintableChar(c)) {
        return 1;
    }
    if (EntryMode == EntryModeFileName && c == '.' && EntryCursor == 0) {
        return 1;
    }
    int lead = c;
    // A waiting lead byte makes this byte its trail, whatever it would mean alone.
    if (PendingLeadByte != 0) {
        lead = PendingLeadByte;
        trail = c;
        PendingLeadByte = 0;
    } else if (IsLeadByte(page, c)) {
        if (EntryMode == EntryModeLatin) {
            InvalidKey();
            return 0;
        }
        if (trail == 0) {
            PendingLeadByte = static_cast<uint8_t>(c);
            return 1;
        }
    }
    // The length can be judged only after the insertion, since marks depend on the neighbours: one
    // x in colour 1 amid default-coloured text costs five bytes, ^1x and a ^9 for the character
    // after it. The saved line undoes a failed try.
    EntryChar saved[EntrySize];
    std::memcpy(saved, EntryChars, sizeof(saved));
    const int savedCursor = EntryCursor;
    std::memmove(&EntryChars[EntryCursor + 1], &EntryChars[EntryCursor],
                 sizeof(EntryChar) * static_cast<size_t>(count - EntryCursor));
    EntryChars[EntryCursor] = EntryChar{static_cast<uint8_t>(lead), static_cast<uint8_t>(page),
                                        static_cast<uint8_t>(colour), static_cast<uint8_t>(trail)};
    // The shift moves the characters but not the end mark, so it is set anew. At most 94
    // characters get this far, which puts it at index 95, the last one.
    EntryChars[count + 1] = EntryChar{};
    ++EntryCursor;
    if (!LineFits()) {
        std::memcpy(EntryChars, saved, sizeof(saved));
        EntryCursor = savedCursor;
        EncodeEntryText();
        InvalidKey();
        return 0;
    }
    EncodeEntryText();
    return 1;
}

int TypeEntryChar(int code)
{
    return InsertEntryChar(code, 0, KeyboardCodePage, EntryColour);
}

void DeleteCharBeforeCursor()
{
    if (EntryCursor > EntryFixedLength) {
        RemoveAt(--EntryCursor);
    }
}

void DeleteCharAtCursor()
{
    if (EntryCursor >= EntryFixedLength) {
        RemoveAt(EntryCursor);
    }
}

void TextEntryKey(int code)
{
    int digit = 0;
    const int count = CountEntryChars();
    // Recall replaces the whole line and would wipe out a fixed start.
    const bool canRecall = EntryMode == EntryModeAny && EntryFixedLength == 0;
    // The colour affects only characters typed later, so nothing has to be encoded again.
    if (IsCtrlDigit(code, &digit)) {
        EntryColour = static_cast<uint8_t>(digit);
        return;
    }
    switch (code) {
    case KeyCodeUp:
        if (canRecall) {
            char line[EntrySize];
            int page = 0;
            const int sequence = RecallMessageBefore(line, RecallSequence, sizeof(line), &page);
            if (sequence != -1 && (RecallSequence == -1 || sequence != RecallSequence)) {
                RecallSequence = sequence;
                ReplaceLine(line, page);
            }
        }
        break;
    case KeyCodeDown:
        if (canRecall && RecallSequence != -1) {
            char line[EntrySize];
            int page = 0;
            RecallSequence = RecallMessageAfter(line, RecallSequence, sizeof(line), &page);
            ReplaceLine(line, page);
        }
        break;
    case KeyCodeLeft:
        if (EntryCursor > EntryFixedLength) {
            --EntryCursor;
            // The test looks at the character left of the cursor, so in "one two" Ctrl moves from
            // 7 to 4, the start of the word.
            while (CtrlHeld && EntryCursor > EntryFixedLength && EntryChars[EntryCursor - 1].c != ' ') {
                --EntryCursor;
            }
        }
        break;
    case KeyCodeRight:
        if (EntryCursor < count) {
            ++EntryCursor;
            // The same test stops just behind a blank: from 0 in "one two" the cursor goes to 4.
            while (CtrlHeld && EntryCursor < count && EntryChars[EntryCursor - 1].c != ' ') {
                ++EntryCursor;
            }
        }
        break;
    case KeyCodeHome:
        EntryCursor = EntryFixedLength;
        break;
    case KeyCodeEnd:
        EntryCursor = count;
        break;
    case 8:
        DeleteCharBeforeCursor();
        break;
    case 127:
        if (EntryCursor > EntryFixedLength) {
            // The first deletion does not look at the character, so a blank before the cursor
            // cannot stop the loop at once: "one two " becomes "one ".
            DeleteCharBeforeCursor();
            while (EntryCursor > EntryFixedLength && EntryChars[EntryCursor - 1].c != ' ') {
                DeleteCharBeforeCursor();
            }
        }
        break;
    case KeyCodeDelete:
        if (CtrlHeld) {
            // Removes the rest of the word; the deletion after the loop then takes the blank, so
            // "one two" with the cursor at 0 becomes "two".
            while (EntryCursor < CountEntryChars() && EntryChars[EntryCursor].c != ' ') {
                DeleteCharAtCursor();
            }
        }
        DeleteCharAtCursor();
        break;
    case ' ':
        // A blank directly behind a fixed start is ignored; FinishEntryText would trim it anyway.
        if (EntryCursor != EntryFixedLength || EntryFixedLength == 0) {
            TypeEntryChar(code);
        }
        break;
    case KeyCodeCopy:
        CopyLine();
        break;
    case KeyCodePaste:
        PasteLine();
        break;
    default:
        TypeEntryChar(code);
        break;
    }
    EncodeEntryText();
}

// Dots are stripped only at the start; at the end just blanks go.
void FinishEntryText()
{
    auto trimmed = [](uint8_t c) { return c == ' ' || (EntryMode == EntryModeFileName && c == '.'); };
    while (EntryFixedLength < CountEntryChars() && trimmed(EntryChars[EntryFixedLength].c)) {
        RemoveAt(EntryFixedLength);
    }
    int count = CountEntryChars();
    while (count > EntryFixedLength && EntryChars[count - 1].c == ' ') {
        RemoveAt(--count);
    }
    EntryCursor = CountEntryChars();
    EncodeEntryText();
}

// With the marks gone, ^1Bob equals Bob. Both compare functions cut at EntrySize; a different size
// on one side would make a long text unequal to itself.
void SetPlainCompareText(const char *text)
{
    DecodeCodedText(nullptr, 0, PlainCompareText, sizeof(PlainCompareText), text, 0);
}

int EqualsPlainCompareText(const char *text)
{
    char plain[EntrySize];
    DecodeCodedText(nullptr, 0, plain, sizeof(plain), text, 0);
    return std::strcmp(plain, PlainCompareText) == 0 ? 1 : 0;
}

int TakeQueuedInputLine(const char *(*lineText)(int index))
{
    const int queued = QueuedLineIndex;
    // Cleared before the checks, so a line that is missing or does not fit is not tried again. The
    // queue counts from 1, with 0 for none.
    QueuedLineIndex = 0;
    if (queued <= 0 || lineText == nullptr) {
        return 0;
    }
    const char *text = lineText(queued - 1);
    if (text == nullptr) {
        return 0;
    }
    EntryChar chars[EntrySize];
    const int n = DecodeCodedText(chars, EntrySize - 1, nullptr, 0, text, KeyboardCodePage);
    // Normal insertion applies the limit and the mode; characters taken before a refusal stay in
    // the line.
    for (int i = 0; i < n; ++i) {
        if (!InsertEntryChar(chars[i].c, chars[i].trail, chars[i].page, chars[i].colour)) {
            return 0;
        }
    }
    return 1;
}
