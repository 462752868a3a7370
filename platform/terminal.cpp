/*
 * Runs a full-screen text display on standard output and reads keys from standard input without
 * waiting. Entering raw mode saves the old settings and switches to the alternate screen; the way
 * back runs on request, at exit or on a crash signal, whichever comes first, guarded by
 * TerminalRawOn. Drawing calls only append escape sequences and text to TerminalOutput, and
 * PlatformTerminalFlush sends them. A frame starts with PlatformTerminalClear, which also
 * refreshes the width that PlatformTerminalText cuts at. Input takes a separate path:
 * PlatformReadTerminalKeys fetches the waiting bytes and DecodeTerminalKeys turns them into
 * characters and special keys.
 */
#include "platform/terminal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The mode before raw mode; read by the crash handler, so only set while
// TerminalRawOn is 0.
termios SavedTerminalMode{};
volatile sig_atomic_t TerminalRawOn = 0;
bool TerminalHooksSet = false;
std::string TerminalOutput;
int TerminalColumns = 80;

const char LeaveTerminalScreen[] = "\x1b[0m\x1b[?25h\x1b[?1049l";
const char EnterTerminalScreen[] = "\x1b[?1049h\x1b[H\x1b[2J";

const int CrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction PreviousCrashActions[sizeof(CrashSignals) / sizeof(CrashSignals[0])];

// Loops because write may take only part of the bytes. An interrupted call is repeated; any other
// error drops the rest without a report.
void WriteToTerminal(const char *bytes, size_t length)
{
    while (length > 0) {
        const ssize_t done = write(STDOUT_FILENO, bytes, length);
        if (done < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        bytes += done;
        length -= static_cast<size_t>(done);
    }
}

// Only async-signal-safe calls: the crash handler runs it.
void RestoreTerminalNow()
{
    if (!TerminalRawOn) {
        return;
    }
    // Cleared first, so a crash signal arriving during the restore does not run it again, and the
    // exit hook after an explicit restore does nothing.
    TerminalRawOn = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &SavedTerminalMode);
    WriteToTerminal(LeaveTerminalScreen, sizeof(LeaveTerminalScreen) - 1);
}

extern "C" void OnCrashSignal(int signal)
{
    RestoreTerminalNow();
    // The handling found before (the default, or a sanitizer's report) takes
    // the signal again and ends the program as it would have.
    for (size_t i = 0; i < sizeof(CrashSignals) / sizeof(CrashSignals[0]); ++i) {
        if (CrashSignals[i] == signal) {
            sigaction(signal, &PreviousCrashActions[i], nullptr);
        }
    }
    // SA_NODEFER leaves the signal unblocked in its own handler, so the raise takes effect at
    // once, under the action just put back.
    raise(signal);
}

extern "C" void RestoreAtExit()
{
    RestoreTerminalNow();
}

// Gives a character's byte count from its first byte, 0 for a byte that cannot start one:
// continuation bytes 0x80 to 0xbf, 0xc0 and 0xc1 (only overlong forms) and 0xf5 upwards (past
// U+10FFFF).
int TerminalUtf8Length(uint8_t lead)
{
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xc2 && lead <= 0xdf) {
        return 2;
    }
    if (lead >= 0xe0 && lead <= 0xef) {
        return 3;
    }
    if (lead >= 0xf0 && lead <= 0xf4) {
        return 4;
    }
    return 0;
}

// The key of a CSI sequence's parameter and final byte, or 0.
int CsiKey(int parameter, uint8_t final)
{
    switch (final) {
    case 'A':
        return TerminalKeyUp;
    case 'B':
        return TerminalKeyDown;
    case 'C':
        return TerminalKeyRight;
    case 'D':
        return TerminalKeyLeft;
    case 'H':
        return TerminalKeyHome;
    case 'F':
        return TerminalKeyEnd;
    // Only here does the number choose the key: ESC [ 3 ~ is Delete. Home and End have two numbers
    // each, as terminals differ.
    case '~':
        switch (parameter) {
        case 1:
        case 7:
            return TerminalKeyHome;
        case 2:
            return TerminalKeyInsert;
        case 3:
            return TerminalKeyDelete;
        case 4:
        case 8:
            return TerminalKeyEnd;
        case 5:
            return TerminalKeyPageUp;
        case 6:
            return TerminalKeyPageDown;
        default:
            return 0;
        }
    default:
        return 0;
    }
}

}  // namespace

bool PlatformStdinIsTerminal()
{
    return isatty(STDIN_FILENO) == 1;
}

bool PlatformStdoutIsTerminal()
{
    return isatty(STDOUT_FILENO) == 1;
}

bool PlatformEnterRawTerminal()
{
    // Saving again here would store the raw mode as the one to go back to.
    if (TerminalRawOn) {
        return true;
    }
    if (!PlatformStdinIsTerminal() || !PlatformStdoutIsTerminal()) {
        return false;
    }
    termios mode{};
    if (tcgetattr(STDIN_FILENO, &mode) != 0) {
        return false;
    }
    SavedTerminalMode = mode;
    // No echo, no line editing; ISIG stays, so Ctrl+C is still a signal.
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
    // With ICRNL off Enter arrives as a carriage return, and with IXON off Ctrl+S no longer halts
    // the output.
    mode.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
    mode.c_cc[VMIN] = 0;
    mode.c_cc[VTIME] = 0;
    // Done once: a second round would record OnCrashSignal as its own predecessor and lose the
    // real one.
    if (!TerminalHooksSet) {
        TerminalHooksSet = true;
        std::atexit(RestoreAtExit);
        struct sigaction action {};
        action.sa_handler = OnCrashSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        for (size_t i = 0; i < sizeof(CrashSignals) / sizeof(CrashSignals[0]); ++i) {
            sigaction(CrashSignals[i], &action, &PreviousCrashActions[i]);
        }
    }
    if (tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0) {
        return false;
    }
    TerminalRawOn = 1;
    WriteToTerminal(EnterTerminalScreen, sizeof(EnterTerminalScreen) - 1);
    return true;
}

void PlatformRestoreTerminal()
{
    RestoreTerminalNow();
}

bool PlatformTerminalIsRaw()
{
    return TerminalRawOn != 0;
}

void PlatformTerminalSize(int *rows, int *columns)
{
    winsize size{};
    const bool known = ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0;
    if (rows) {
        *rows = known ? size.ws_row : 24;
    }
    if (columns) {
        *columns = known ? size.ws_col : 80;
    }
}

void PlatformTerminalClear()
{
    PlatformTerminalSize(nullptr, &TerminalColumns);
    TerminalOutput += "\x1b[?25l\x1b[H\x1b[2J";
}

void PlatformTerminalText(int row, int column, const char *utf8)
{
    if (!utf8 || row < 0 || column < 0 || column >= TerminalColumns) {
        return;
    }
    char move[32];
    // Callers count from 0, the terminal from 1: row 0, column 4 becomes ESC[1;5H.
    std::snprintf(move, sizeof(move), "\x1b[%d;%dH", row + 1, column + 1);
    TerminalOutput += move;
    // Cut at the width, whole characters only; control bytes never reach
    // the terminal.
    int room = TerminalColumns - column;
    const auto *p = reinterpret_cast<const uint8_t *>(utf8);
    while (*p != 0 && room > 0) {
        const int length = TerminalUtf8Length(*p);
        if (length == 0) {
            ++p;
            continue;
        }
        int have = 1;
        // The text's closing zero is no continuation byte, so a character cut off at the end stops
        // the count before anything past it is read.
        while (have < length && (p[have] & 0xc0) == 0x80) {
            ++have;
        }
        if (have < length) {
            p += have;
            continue;
        }
        if (length == 1 && (*p < 32 || *p == 127)) {
            ++p;
            continue;
        }
        TerminalOutput.append(reinterpret_cast<const char *>(p), static_cast<size_t>(length));
        p += length;
        --room;
    }
}

// Drawing text moves the cursor, so this belongs after the frame's last text. A negative row hides
// it.
void PlatformTerminalCursor(int row, int column)
{
    if (row < 0) {
        TerminalOutput += "\x1b[?25l";
        return;
    }
    char move[40];
    std::snprintf(move, sizeof(move), "\x1b[%d;%dH\x1b[?25h", row + 1, column + 1);
    TerminalOutput += move;
}

void PlatformTerminalFlush()
{
    WriteToTerminal(TerminalOutput.data(), TerminalOutput.size());
    TerminalOutput.clear();
}

// Walks the bytes once, with no memory between calls: a lone ESC at the very end counts as the
// Escape key. Stray or unknown bytes are skipped, and the result is the number of keys stored, at
// most maxKeys.
int DecodeTerminalKeys(const uint8_t *bytes, int count, int *keys, int maxKeys)
{
    int made = 0;
    int i = 0;
    auto put = [&](int key) {
        if (made < maxKeys) {
            keys[made++] = key;
        }
    };
    while (i < count && made < maxKeys) {
        const uint8_t b = bytes[i];
        if (b == 27) {
            if (i + 1 >= count) {
                put(TerminalKeyEscape);
                ++i;
                continue;
            }
            const uint8_t kind = bytes[i + 1];
            if (kind == 'O' && i + 2 < count) {
                // SS3: the cursor keys in application mode, Home and End.
                const int key = CsiKey(0, bytes[i + 2]);
                if (key != 0) {
                    put(key);
                }
                i += 3;
                continue;
            }
            // An ESC that opens no sequence is a key of its own; the next byte is decoded on the
            // following pass, so ESC x gives Escape and x.
            if (kind != '[') {
                put(TerminalKeyEscape);
                ++i;
                continue;
            }
            // CSI: parameters and intermediates, then a final byte 0x40..0x7e.
            int j = i + 2;
            int parameter = 0;
            bool first = true;
            while (j < count && bytes[j] >= 0x20 && bytes[j] <= 0x3f) {
                if (first && bytes[j] >= '0' && bytes[j] <= '9') {
                    // Growth stops once the number reaches 1000, so a long run of digits cannot
                    // overflow. Only digits before the first semicolon count: ESC [ 3 ; 5 ~ reads
                    // as 3, Delete.
                    parameter = parameter < 1000 ? parameter * 10 + (bytes[j] - '0') : parameter;
                } else if (bytes[j] == ';') {
                    first = false;
                }
                ++j;
            }
            if (j >= count || bytes[j] < 0x40 || bytes[j] > 0x7e) {
                // Cut short: the rest of the read is dropped.
                i = count;
                continue;
            }
            const int key = CsiKey(parameter, bytes[j]);
            if (key != 0) {
                put(key);
            }
            i = j + 1;
            continue;
        }
        if (b == '\r' || b == '\n') {
            put(TerminalKeyEnter);
            i += b == '\r' && i + 1 < count && bytes[i + 1] == '\n' ? 2 : 1;
            continue;
        }
        if (b == 127 || b == 8) {
            put(TerminalKeyBackspace);
            ++i;
            continue;
        }
        if (b == 9) {
            put(TerminalKeyTab);
            ++i;
            continue;
        }
        if (b < 32) {
            ++i;
            continue;
        }
        const int length = TerminalUtf8Length(b);
        if (length == 0 || i + length > count) {
            ++i;
            continue;
        }
        // The mask strips the length bits of the first byte: 0xc3 0xa9 starts as 3 and becomes 3
        // << 6 | 0x29 = 0xe9.
        int code = length == 1 ? b : b & (0xff >> (length + 1));
        bool whole = true;
        for (int k = 1; k < length; ++k) {
            if ((bytes[i + k] & 0xc0) != 0x80) {
                whole = false;
                break;
            }
            code = code << 6 | (bytes[i + k] & 0x3f);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not
        // characters: their first byte is dropped like any stray byte.
        static const int smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
        const bool valid = code >= smallest[length] && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff);
        if (!whole || !valid) {
            // Only one byte is skipped, so a good character right behind a broken one is still
            // found.
            ++i;
            continue;
        }
        put(code);
        i += length;
    }
    return made;
}

int PlatformReadTerminalKeys(int *keys, int maxKeys)
{
    pollfd input{};
    input.fd = STDIN_FILENO;
    input.events = POLLIN;
    // A timeout of 0 only asks whether bytes are waiting, so the caller's loop is not held up.
    if (poll(&input, 1, 0) <= 0 || !(input.revents & POLLIN)) {
        return 0;
    }
    uint8_t bytes[256];
    const ssize_t got = read(STDIN_FILENO, bytes, sizeof(bytes));
    if (got <= 0) {
        return 0;
    }
    return DecodeTerminalKeys(bytes, static_cast<int>(got), keys, maxKeys);
}
