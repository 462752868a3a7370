#pragma once

#include <cstdint>

// The text terminal a dedicated host without graphics runs in: its mode,
// cursor-addressed output and the keys typed into it.
//
// Raw mode turns off echo and line buffering but keeps the interrupt keys,
// so Ctrl+C still raises the stop signal. The mode found before is put back
// by PlatformRestoreTerminal, at the program's exit and when a crash signal
// ends it.

// Whether standard input / standard output is a terminal.
bool PlatformStdinIsTerminal();
bool PlatformStdoutIsTerminal();

// Saves the terminal's mode, turns echo and line buffering off and switches
// to the alternate screen. False (nothing changed) when standard input or
// output is not a terminal or the mode cannot be set.
bool PlatformEnterRawTerminal();
// Puts the saved mode and the normal screen back; nothing when raw mode is
// not on. Safe to call more than once.
void PlatformRestoreTerminal();
// True between PlatformEnterRawTerminal and PlatformRestoreTerminal.
bool PlatformTerminalIsRaw();

// The terminal's size; 24 rows by 80 columns when it cannot be asked.
void PlatformTerminalSize(int *rows, int *columns);

// Output is collected and written at once by PlatformTerminalFlush. Rows and
// columns count from 0; text is UTF-8 and is cut at the terminal's width.
void PlatformTerminalClear();
void PlatformTerminalText(int row, int column, const char *utf8);
// Shows the cursor there; a negative row hides it.
void PlatformTerminalCursor(int row, int column);
void PlatformTerminalFlush();

// Keys that are no character, above every character code.
enum TerminalKey : int {
    TerminalKeyEnter = 13,
    TerminalKeyEscape = 27,
    TerminalKeyBackspace = 8,
    TerminalKeyTab = 9,
    TerminalKeyUp = 0x110000,
    TerminalKeyDown,
    TerminalKeyRight,
    TerminalKeyLeft,
    TerminalKeyHome,
    TerminalKeyEnd,
    TerminalKeyDelete,
    TerminalKeyInsert,
    TerminalKeyPageUp,
    TerminalKeyPageDown,
};

// Turns the bytes of one read into keys, at most maxKeys. Characters come
// out as Unicode code points (UTF-8 decoded; a broken sequence is dropped),
// Enter (CR, LF or CR LF) as 13, Backspace (127 or 8) as 8, Tab as 9, the
// cursor and editing keys' escape sequences as TerminalKey values. An Esc
// with no sequence after it in the same read is the Esc key (27); sequences
// not known here and other control bytes are dropped. Returns the count.
int DecodeTerminalKeys(const uint8_t *bytes, int count, int *keys, int maxKeys);
// Reads what standard input holds now, without waiting, and decodes it.
int PlatformReadTerminalKeys(int *keys, int maxKeys);
