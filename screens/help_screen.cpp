/*
 * Shows one section of the help text as a page over its parent. CreateHelpScreen finds the section
 * with FindHelpSection, reads it into the page's TextBlock and closes the file, so RunHelpScreen
 * draws from memory each frame. The mode picks the buttons, and HelpAccepted carries the answer
 * back to the opener.
 */
#include "screens/help_screen.h"

#include <cstring>

#include "core/settings.h"
#include "core/text_block.h"
#include "core/translation_table.h"
#include "platform/file_system.h"
#include "platform/keys.h"
#include "screens/screen_pattern.h"
#include "ui/interface_draw.h"
#include "ui/message_lines.h"
#include "ui/row_builders.h"
#include "ui/translation.h"

int HelpAccepted = 0;

namespace {

constexpr float HelpTextSize = 0.03f;
constexpr float HelpTextWidth = 1.7f;
constexpr uint32_t FrameShade = 0x80000000u;

struct HelpScreenPage : MenuPage {
    int mode = HelpOk;
    char title[128] = {};
    TextBlock text{};
};

FILE *OpenHelpFile(const char *language)
{
    char path[96];
    if (language != nullptr && language[0] != 0) {
        std::snprintf(path, sizeof path, "data\\language\\help_%s.txt", language);
    } else {
        std::snprintf(path, sizeof path, "data\\language\\help.txt");
    }
    return PlatformOpenFile(path, "rb");
}

// The file whose section is wanted: the language's, its sister's, then
// help.txt; null when none has the section. The file is left after the
// section's name.
FILE *FindHelpSection(const char *section)
{
    // A null entry is skipped, while the empty name makes OpenHelpFile take help.txt. With no
    // language set only that last entry is tried.
    const char *candidates[3] = {nullptr, nullptr, ""};
    if (LanguageName[0] != 0) {
        candidates[0] = LanguageName;
        if (SisterLanguageName[0] != 0) {
            candidates[1] = SisterLanguageName;
        }
    }
    for (const char *language : candidates) {
        if (language == nullptr) {
            continue;
        }
        FILE *file = OpenHelpFile(language);
        if (file == nullptr) {
            continue;
        }
        if (SeekHelpSection(file, section)) {
            return file;
        }
        std::fclose(file);
    }
    return nullptr;
}

void Accept(MenuPage *page, intptr_t, intptr_t)
{
    HelpAccepted = 1;
    ClosePage(page);
}

void Cancel(MenuPage *page, intptr_t, intptr_t)
{
    ClosePage(page);
}

void HelpKey(MenuPage *page, int code)
{
    const HelpScreenPage *screen = static_cast<HelpScreenPage *>(page);
    if (screen->mode == HelpNoButtons) {
        return;
    }
    switch (code) {
    case VkReturn:
        // Enter gives the same answer as the OK button; the closing keys below leave HelpAccepted
        // at 0, even in the mode whose one button is OK.
        Accept(page, 0, 0);
        return;
    case VkEscape:
    case 'Q':
    case 'X':
        ClosePage(page);
        return;
    case 'H':
        ShowMessageHistory = ShowMessageHistory ? 0 : 1;
        return;
    default:
        return;
    }
}

}  // namespace

MenuPage *RunHelpScreen(MenuPage *page)
{
    HelpScreenPage *screen = static_cast<HelpScreenPage *>(page);
    if (!page->Active) {
        delete screen;
        return nullptr;
    }
    if (PageHasChild(page) || !page->Active) {
        return page;
    }
    BeginRows(screen->title, 0, 0);
    const int lines = screen->text.CountLines();
    // The frame grows with the text and keeps 0.02 free above and below it: 10 lines end at -0.73
    // + 0.60 = -0.13, the frame at -0.75 + 0.64 = -0.11.
    DrawShadeRect(-0.87f, -0.75f, 0.87f, -0.75f + 0.04f + 0.06f * static_cast<float>(lines), FrameShade);
    screen->text.AddItems(-0.85f, -0.73f, 0.85f, 0.06f, page);
    if (screen->mode == HelpOk) {
        AddOkButton(page, 0, Accept);
    } else if (screen->mode == HelpCancelOk) {
        AddBackButton(page, 0, Cancel, Tx(Text_3a_cancelbt));
        AddForwardButton(page, 0, Accept, Tx(Text_3a_capitlok));
    }
    return page;
}

int SeekHelpSection(FILE *file, const char *name)
{
    const size_t length = std::strlen(name);
    int c = 0;
    while ((c = std::fgetc(file)) != EOF) {
        if (c != '\\') {
            continue;
        }
        size_t matched = 0;
        while (matched < length) {
            c = std::fgetc(file);
            // fgetc gives 0 to 255, so the name's byte is made unsigned; a signed one above 127
            // would not compare equal.
            if (c != static_cast<unsigned char>(name[matched])) {
                break;
            }
            ++matched;
        }
        if (matched == length) {
            return 1;
        }
        if (c == EOF) {
            return 0;
        }
        if (c == '\\') {
            // The "\" that broke this match may start the wanted name, so it is read again:
            // looking for "ab" in "\a\ab" succeeds at the second "\".
            std::ungetc(c, file);
        }
    }
    return 0;
}

int HelpScreenLineCount(const MenuPage *page)
{
    return static_cast<const HelpScreenPage *>(page)->text.CountLines();
}

const char *HelpScreenLine(const MenuPage *page, int line)
{
    // The line is not checked here: callers keep it from 0 to below HelpScreenLineCount.
    return static_cast<const HelpScreenPage *>(page)->text.lines[line];
}

MenuPage *CreateHelpScreen(MenuPage *parent, const char *title, const char *section, int mode)
{
    HelpScreenPage *screen = CreateScreen<HelpScreenPage>(parent, RunHelpScreen, HelpKey, DefaultPageInput, nullptr);
    screen->mode = mode;
    std::snprintf(screen->title, sizeof screen->title, "%s", title ? title : "");
    screen->text.Init(0);
    if (FILE *file = section ? FindHelpSection(section) : nullptr) {
        screen->text.ReadSection(file, nullptr, HelpTextSize, HelpTextWidth);
        std::fclose(file);
    }
    // Cleared for the new page, so an answer to an earlier help screen cannot be taken for this
    // one's.
    HelpAccepted = 0;
    return screen;
}
