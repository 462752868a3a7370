// data\language\help.txt as the help pages read it: the search for a
// section name after a "\" and the section's lines.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/settings.h"
#include "fuzz/fuzz_support.h"
#include "screens/help_screen.h"
#include "ui/menu_page.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzScratch();
    LanguageName[0] = 0;
    FuzzWriteFile("data\\language\\help.txt", data, size);
    for (const char *section : {"agreement", "skin_info", "a"}) {
        MenuPage *page = CreateHelpScreen(nullptr, "Help", section, HelpOk);
        // Every line read is terminated inside its field.
        for (int i = 0; i < HelpScreenLineCount(page); ++i) {
            if (std::strlen(HelpScreenLine(page, i)) >= 128) {
                __builtin_trap();
            }
        }
        ClosePage(page);
        page->Run(page);
    }
    return 0;
}
