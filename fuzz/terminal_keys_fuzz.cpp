// Bytes typed into the dedicated host's terminal: decoded into keys, which
// edit the console's typed line and show on its screen. Enter is left out:
// a line that runs is the command interpreter's target.
#include <cstdint>
#include <cstdlib>

#include "net/console.h"
#include "platform/terminal.h"

namespace {

constexpr int MaxKeys = 256;

bool ConsoleStarted()
{
    static const bool started = [] {
        ResetConsoleForTest();
        StartConsole();
        return true;
    }();
    return started;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!ConsoleStarted() || size > 4096) {
        return 0;
    }
    int keys[MaxKeys + 1];
    keys[MaxKeys] = -12345;
    const int count = DecodeTerminalKeys(data, static_cast<int>(size), keys, MaxKeys);
    if (count < 0 || count > MaxKeys || count > static_cast<int>(size) || keys[MaxKeys] != -12345) {
        std::abort();
    }
    for (int i = 0; i < count; ++i) {
        const int key = keys[i];
        const bool character = key >= 8 && key < 0x110000 && key != 27 && (key >= 32 || key == 8 || key == 9 ||
                                                                            key == 13);
        const bool special = key >= TerminalKeyUp && key <= TerminalKeyPageDown;
        if (!character && !special && key != 27) {
            std::abort();
        }
        if (key != 13 && key < 256) {
            ConsoleOnKey(key);
        }
    }
    static ConsoleScreen screen;
    BuildConsoleScreen(screen, static_cast<int>(size % 40), 80);
    return 0;
}
