/*
 * Changes to the connection list, status, messages or typed text raise flags; UpdateConsole turns
 * these into one delayed repaint, and PaintConsole builds a ConsoleScreen row by row and writes it
 * to the terminal. Typed keys go through ConsoleOnKey into the shared text entry, whose finished
 * line RunConsoleLine passes to ExecuteCommand. StartConsole has to come first: it opens the text
 * entry, turns input on and decides whether the terminal is drawn on at all. The state is plain
 * file-level data without a lock, so these functions belong on one thread.
 */
#include "net/console.h"

#include <cstdio>
#include <cstring>

#include "core/colour.h"
#include "core/command_interpreter.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/version.h"
#include "net/game_batch.h"
#include "platform/code_page.h"
#include "platform/keys.h"
#include "platform/terminal.h"
#include "race/game_state.h"
#include "ui/message_lines.h"
#include "ui/text_entry.h"
#include "world/track_code.h"

int ConsoleUserNames = 0;
int ConsoleModeOn = 0;
int ConsoleInputOn = 0;
uint32_t ConsolePaintCount = 0;

namespace {

constexpr int ConsoleInputLineSize = 128;
constexpr int ConsoleKeyBatch = 64;
// DrawConsoleMessages skips the message slots below this one, and StartConsole prints the same
// number of "?" lines.
constexpr int FirstMessageSlot = 12;
constexpr int StatusTextSize = 64;

// The change flags.
int ListChanged = 0;
// Which flag is set makes no difference to the paint: any of them schedules a repaint of the whole
// screen.
int StatusChanged = 0;
int InputChanged = 0;
int MessagesShownChanged = 0;

// The repaint schedule (game-clock ms).
uint32_t QuietTime = 0;
// The upper bound of the wait, set by the first change only; QuietTime moves on with every later
// one.
uint32_t LatestTime = 0;
int RepaintPending = 0;

bool OnTerminal = false;
// The terminal's size at the last paint: a resized terminal is painted anew,
// as a window is.
int PaintedRows = 0;
int PaintedColumns = 0;
// Tests keep the terminal of whoever runs them as it is.
bool TerminalAllowed = true;
// The status line as last painted or seen: a game-state or track change
// shows as a difference.
char ShownStatus[StatusTextSize] = {};

// The signed difference keeps the comparison right when the clock wraps: now 5 and time 0xFFFFFFFB
// differ by 10, so the time counts as reached. It holds for times less than 2^31 ms apart.
bool Reached(uint32_t now, uint32_t time)
{
    return static_cast<int32_t>(now - time) >= 0;
}

// Marked-up text in its code page, as UTF-8 without colour codes.
void ToTerminalText(const char *text, int codePage, char *out, int size)
{
    EntryChar chars[MessageTextSize];
    const int count = DecodeCodedText(chars, MessageTextSize, nullptr, 0, text, codePage);
    int used = 0;
    out[0] = 0;
    for (int i = 0; i < count; ++i) {
        const char bytes[3] = {static_cast<char>(chars[i].c), static_cast<char>(chars[i].trail), 0};
        char one[8];
        // A character without a UTF-8 form is left out and the rest of the text still follows.
        if (PlatformCodePageToUtf8(TablePageNumber(chars[i].page), bytes, one, sizeof(one)) <= 0) {
            continue;
        }
        const int length = static_cast<int>(std::strlen(one));
        // Stops before a character that would not fit whole, so no UTF-8 sequence is cut and a
        // byte stays for the terminator: with size 8 and 5 bytes used, a 3-byte character is
        // refused.
        if (used + length >= size) {
            break;
        }
        std::memcpy(out + used, one, static_cast<size_t>(length));
        used += length;
        out[used] = 0;
    }
}

void FormatStatus(char *out, int size)
{
    // Being offline wins over the game state: with OnlineFlag 0 the text is "OFF LINE" even when
    // GameState is 2.
    const char *state = OnlineFlag == 0 ? "OFF LINE" : GameState == 2 ? "IN GAME" : "ON LINE";
    char track[16];
    GetTrackCode(track, sizeof(track), MapName);
    std::snprintf(out, static_cast<size_t>(size), "Status : %s   Track : %s", state, track);
}

void DrawConsoleTitle(ConsoleScreen &screen)
{
    std::snprintf(screen.rows[ConsoleTitleRow], ConsoleRowSize, "%s%s",
                  DedicatedMode != DedicatedNone ? "KZV dedicated host " : "KZV ", ProgramVersion);
}

void DrawConsoleStatus(ConsoleScreen &screen)
{
    FormatStatus(screen.rows[ConsoleStatusRow], ConsoleRowSize);
    ToTerminalText(GameName, 0, screen.rows[ConsoleHostRow], ConsoleRowSize);
}

void DrawConsolePlayers(ConsoleScreen &screen)
{
    // The first column is filled downwards before the second: name 13 (counted from 0) joins the
    // row of name 1.
    const int shown = ConnCount < ConsoleNameLimit ? ConnCount : ConsoleNameLimit;
    for (int i = 0; i < shown; ++i) {
        const Conn &conn = ConnTable[i];
        const char *name = ConsoleUserNames ? conn.userName : conn.name;
        const size_t limit = ConsoleUserNames ? sizeof(conn.userName) : sizeof(conn.name);
        char field[sizeof(conn.name) + 1];
        // The length is bounded by the field, so a name that fills it without a terminator is not
        // read past its end; the copy gets its own terminator.
        const size_t length = strnlen(name, limit);
        std::memcpy(field, name, length);
        field[length] = 0;
        char text[ConsoleRowSize / 4];
        ToTerminalText(field, 0, text, sizeof(text));
        // A name with nothing to show still gets a mark, so that its connection remains visible in
        // the list.
        if (text[0] == 0) {
            std::snprintf(text, sizeof(text), "?");
        }
        char *row = screen.rows[ConsoleNamesRow + i % ConsoleNameRows];
        if (i < ConsoleNameRows) {
            std::snprintf(row, ConsoleRowSize, "%s", text);
        } else {
            // The second column starts at a fixed place.
            const size_t have = std::strlen(row);
            size_t width = 0;
            for (size_t k = 0; k < have; ++k) {
                // UTF-8 continuation bytes (10xxxxxx) are not counted, so width is in characters
                // while at is in bytes.
                width += (static_cast<unsigned char>(row[k]) & 0xc0) != 0x80 ? 1 : 0;
            }
            size_t at = have;
            // Pads to 39 characters, and the space after the loop makes it 40. A first name of 5
            // characters gets 35 spaces in all; one of 39 or more gets a single space.
            while (width < ConsoleSecondColumn - 1 && at + 1 < ConsoleRowSize) {
                row[at++] = ' ';
                ++width;
            }
            row[at++] = ' ';
            std::snprintf(row + at, ConsoleRowSize - at, "%s", text);
        }
    }
}

void DrawConsoleInput(ConsoleScreen &screen)
{
    char *row = screen.rows[ConsoleInputRow];
    screen.cursorRow = ConsoleInputRow;
    screen.cursorColumn = 0;
    if (EntryText[0] == 0) {
        return;
    }
    // Character by character, so the cursor lands after its character.
    const int count = CountEntryChars();
    int used = 0;
    for (int i = 0; i < count && i < EntrySize; ++i) {
        const char bytes[3] = {static_cast<char>(EntryChars[i].c), static_cast<char>(EntryChars[i].trail), 0};
        char one[8];
        if (PlatformCodePageToUtf8(TablePageNumber(EntryChars[i].page), bytes, one, sizeof(one)) <= 0) {
            continue;
        }
        const int length = static_cast<int>(std::strlen(one));
        if (used + length >= ConsoleRowSize) {
            break;
        }
        std::memcpy(row + used, one, static_cast<size_t>(length));
        used += length;
        row[used] = 0;
        // Only characters that were really drawn move the cursor; one skipped above for want of a
        // UTF-8 form does not.
        if (i < EntryCursor) {
            ++screen.cursorColumn;
        }
    }
}

void DrawConsoleMessages(ConsoleScreen &screen, int terminalRows)
{
    int slots[MessageLineLimit];
    int count = 0;
    for (int slot = FirstMessageSlot; slot < MessageLineLimit; ++slot) {
        if (MessageLines[slot].Text[0] != 0) {
            slots[count++] = slot;
        }
    }
    // A short terminal keeps the newest lines.
    int room = terminalRows - ConsoleMessagesRow;
    room = room < 0 ? 0 : room > ConsoleMessageRows ? ConsoleMessageRows : room;
    const int first = count > room ? count - room : 0;
    for (int i = first; i < count; ++i) {
        const MessageLine &line = MessageLines[slots[i]];
        ToTerminalText(line.Text, line.CodePage, screen.rows[ConsoleMessagesRow + i - first], ConsoleRowSize);
    }
}

void ClearChangeFlags()
{
    ListChanged = 0;
    StatusChanged = 0;
    InputChanged = 0;
    MessagesShownChanged = 0;
}

// Maps the terminal's key numbers to those the text entry takes; -1 tells UpdateConsole to drop
// the key.
int KeyOfTerminalKey(int key)
{
    switch (key) {
    case TerminalKeyUp:
        return KeyCodeUp;
    case TerminalKeyDown:
        return KeyCodeDown;
    case TerminalKeyLeft:
        return KeyCodeLeft;
    case TerminalKeyRight:
        return KeyCodeRight;
    case TerminalKeyHome:
        return KeyCodeHome;
    case TerminalKeyEnd:
        return KeyCodeEnd;
    case TerminalKeyDelete:
        return KeyCodeDelete;
    default:
        // Characters the keyboard's single-byte page holds; others are not
        // typed.
        return key >= 0 && key < 256 ? key : -1;
    }
}

void BeginConsoleEntry()
{
    BeginTextEntry(ConsoleLineLength, nullptr, -1, EntryModeAny);
}

}  // namespace

void StartConsole()
{
    for (int i = 0; i < FirstMessageSlot; ++i) {
        PrintMessage("?", &MessageColours[ColourWhite]);
    }
    ConsoleModeOn = 1;
    BeginConsoleEntry();
    ConsoleInputOn = 1;
    // An invisible host shows nothing; without a terminal on both sides the
    // console works by lines.
    OnTerminal = TerminalAllowed && DedicatedMode != DedicatedInvisible && PlatformEnterRawTerminal();
}

void UpdateConsole()
{
    if (OnTerminal) {
        int keys[ConsoleKeyBatch];
        const int count = PlatformReadTerminalKeys(keys, ConsoleKeyBatch);
        for (int i = 0; i < count; ++i) {
            const int key = KeyOfTerminalKey(keys[i]);
            if (key >= 0) {
                ConsoleOnKey(key);
            }
        }
        int rows = 0;
        int columns = 0;
        PlatformTerminalSize(&rows, &columns);
        // The new size is stored at once, otherwise the same resize would raise the flag on each
        // pass and keep pushing the quiet time on.
        if (rows != PaintedRows || columns != PaintedColumns) {
            InputChanged = 1;
            PaintedRows = rows;
            PaintedColumns = columns;
        }
    }
    char status[StatusTextSize];
    FormatStatus(status, sizeof(status));
    // Comparing the finished text catches changes of state or track that nobody marked.
    if (std::strcmp(status, ShownStatus) != 0) {
        StatusChanged = 1;
        std::memcpy(ShownStatus, status, sizeof(ShownStatus));
    }
    const uint32_t now = GameClock;
    if (ListChanged || StatusChanged || InputChanged || MessagesShownChanged) {
        // With changes at 1000, 1100 and 1200 the quiet time moves from 1120 to 1220 to 1320, but
        // the latest time stays 1240, so the paint comes at 1240.
        QuietTime = now + ConsoleQuietMs;
        if (!RepaintPending) {
            LatestTime = now + ConsoleLatestMs;
            RepaintPending = 1;
        }
        // The change now lives in RepaintPending. Flags left set would count as a new change on
        // the next pass.
        ClearChangeFlags();
    }
    if (RepaintPending && (Reached(now, QuietTime) || Reached(now, LatestTime))) {
        RepaintPending = 0;
        PaintConsole();
    }
}

void BuildConsoleScreen(ConsoleScreen &screen, int rows, int columns)
{
    (void)columns;
    // Rows must start empty: the second name column is appended to what its row holds, and
    // PaintConsole skips rows without text.
    std::memset(&screen, 0, sizeof(screen));
    DrawConsoleTitle(screen);
    DrawConsoleStatus(screen);
    DrawConsolePlayers(screen);
    DrawConsoleInput(screen);
    DrawConsoleMessages(screen, rows);
}

void PaintConsole()
{
    if (DedicatedMode == DedicatedInvisible) {
        return;
    }
    // Counted in line mode too, where nothing is drawn; an invisible host has returned before
    // this.
    ++ConsolePaintCount;
    // Remembers the status being painted, so the next UpdateConsole does not take it for a change.
    FormatStatus(ShownStatus, sizeof(ShownStatus));
    if (OnTerminal) {
        // Static because the rows alone take 30 times 512 bytes, which would be a lot for the
        // stack; BuildConsoleScreen clears it on each paint.
        static ConsoleScreen screen;
        int rows = 0;
        int columns = 0;
        PlatformTerminalSize(&rows, &columns);
        PaintedRows = rows;
        PaintedColumns = columns;
        BuildConsoleScreen(screen, rows, columns);
        PlatformTerminalClear();
        for (int row = 0; row < ConsoleRowCount && row < rows; ++row) {
            if (screen.rows[row][0] != 0) {
                PlatformTerminalText(row, 0, screen.rows[row]);
            }
        }
        // Row -1 is passed when the input row lies below the terminal's last row.
        PlatformTerminalCursor(screen.cursorRow < rows ? screen.cursorRow : -1, screen.cursorColumn);
        PlatformTerminalFlush();
    }
    ClearChangeFlags();
}

void ConsoleOnKey(int key)
{
    if (!ConsoleInputOn) {
        return;
    }
    if (key == VkReturn) {
        RunConsoleLine();
    } else if (key == VkEscape) {
        BeginConsoleEntry();
    } else {
        TextEntryKey(key);
    }
    InputChanged = 1;
}

void RunConsoleLine()
{
    // The entry is finished first, then copied, so the command runs on its own text whatever
    // happens to the shared entry meanwhile. An empty line runs nothing but still starts a new
    // entry.
    FinishEntryText();
    char line[EntrySize];
    std::memcpy(line, EntryText, sizeof(line));
    line[EntrySize - 1] = 0;
    if (line[0] != 0) {
        ExecuteCommand(CommandSourceLocal, line, 0);
    }
    BeginConsoleEntry();
    InputChanged = 1;
}

void CountDownConsoleTimers(uint32_t ms)
{
    // Unsigned times must not go below zero: 50 less 100 would wrap to a time far ahead. A smaller
    // time is therefore left as it is.
    if (QuietTime >= ms) {
        QuietTime -= ms;
    }
    if (LatestTime >= ms) {
        LatestTime -= ms;
    }
}

void MarkConsoleListChanged()
{
    ListChanged = 1;
}

void MarkConsoleStatusChanged()
{
    StatusChanged = 1;
}

void MarkConsoleMessagesChanged()
{
    MessagesShownChanged = 1;
}

bool ConsoleOnTerminal()
{
    return OnTerminal;
}

void RunConsoleInputLines(bool (*readLine)(char *out, int size))
{
    if (OnTerminal || readLine == nullptr) {
        return;
    }
    char line[ConsoleInputLineSize];
    // Drains all waiting lines in one call and skips empty ones. In terminal mode the input
    // arrives as keys instead, hence the early return.
    while (readLine(line, sizeof(line))) {
        if (line[0] != 0) {
            ExecuteCommand(CommandSourceLocal, line, 0);
        }
    }
}

void ResetConsoleForTest()
{
    TerminalAllowed = false;
    ClearChangeFlags();
    QuietTime = 0;
    LatestTime = 0;
    RepaintPending = 0;
    OnTerminal = false;
    ShownStatus[0] = 0;
    ConsoleUserNames = 0;
    ConsoleModeOn = 0;
    ConsoleInputOn = 0;
    ConsolePaintCount = 0;
}
