#pragma once

#include <cstdint>

// The text console of a dedicated host without graphics, drawn on the
// terminal that started it: the title, the session status and track, the
// host name, up to 24 connection names, the typed command line and the
// latest message lines. It is repainted only after something changed.
//
// When standard input or output is not a terminal (a service, a test run)
// the console works by lines instead: whole lines read from standard input
// run as typed lines and the message lines are printed as they come.

constexpr int ConsoleLineLength = 64;      // the typed line's limit
constexpr uint32_t ConsoleQuietMs = 120;   // repaint this long after the last change
constexpr uint32_t ConsoleLatestMs = 240;  // ... but no later than this after the first
constexpr int ConsoleNameRows = 12;        // names per column
constexpr int ConsoleNameLimit = 24;       // two columns

// The rows of the console's parts on the terminal.
constexpr int ConsoleTitleRow = 0;
constexpr int ConsoleStatusRow = 3;
constexpr int ConsoleHostRow = 5;
constexpr int ConsoleNamesRow = 7;
constexpr int ConsoleInputRow = 20;
constexpr int ConsoleMessagesRow = 22;
constexpr int ConsoleMessageRows = 8;
constexpr int ConsoleRowCount = ConsoleMessagesRow + ConsoleMessageRows;
constexpr int ConsoleSecondColumn = 40;
constexpr int ConsoleRowSize = 512;        // UTF-8 bytes of one row

// What a paint writes: one UTF-8 text per row and where the cursor stands.
struct ConsoleScreen {
    char rows[ConsoleRowCount][ConsoleRowSize];
    int cursorRow;
    int cursorColumn;
};

// Non-zero: the connection list shows user names instead of player names
// (the "names" command).
extern int ConsoleUserNames;
// Console mode on / typed keys taken.
extern int ConsoleModeOn;
extern int ConsoleInputOn;
// Paints done since start-up (the terminal or not).
extern uint32_t ConsolePaintCount;

// Starts console mode: 12 "?" message lines, a typed line of at most 64
// characters, input on. The terminal goes into raw mode when both standard
// input and output are terminals; otherwise the console stays in line mode.
void StartConsole();
// Once per main-loop pass in console mode: takes typed keys or whole lines,
// notes the changes and repaints 120 ms after the last change, at most
// 240 ms after the first (game clock).
void UpdateConsole();
// Draws the whole console on the terminal (nothing in line mode).
void PaintConsole();
// A key typed in the console: Enter runs the line, Esc clears it, other keys
// edit it.
void ConsoleOnKey(int key);
// Runs the typed line, trimmed, as the host's own command line and starts a
// new empty one.
void RunConsoleLine();
// Moves both repaint times back by ms, each only when it is at least ms
// (the session clock moved back).
void CountDownConsoleTimers(uint32_t ms);

// What changed since the last paint.
void MarkConsoleListChanged();
void MarkConsoleStatusChanged();
void MarkConsoleMessagesChanged();

// True while the console draws on the terminal; false in line mode.
bool ConsoleOnTerminal();
// Line mode: runs every whole line standard input holds now (readLine
// answers false when no whole line waits).
void RunConsoleInputLines(bool (*readLine)(char *out, int size));
// Builds what a paint shows, for a terminal of the given size.
void BuildConsoleScreen(ConsoleScreen &screen, int rows, int columns);
// Tests: forgets the console's state; from now on it stays in line mode
// whatever standard input and output are.
void ResetConsoleForTest();
