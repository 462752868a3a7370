// The message entry as a person uses it on the entry page, in process on the
// real window: keys and characters go in as platform messages through the
// window procedure, a chat line and a script of echo lines are sent, text
// goes to and comes from the desktop's clipboard, and the program's own
// screenshots (Ctrl+S with the entry open) are checked by colour probes and
// against reference images.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/window_proc.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "platform/keys.h"
#include "platform/timer.h"
#include "platform/window.h"
#include "tests/app/path_run.h"
#include "tests/app/picture_fixture.h"
#include "tests/app/program_fixture.h"
#include "tests/build_paths.h"
#include "ui/dialogs.h"
#include "ui/ime.h"
#include "ui/message_lines.h"
#include "ui/text_entry.h"

namespace {

namespace fs = std::filesystem;
using picture_test::Picture;

path_run::Run &EntryPath = path_run::Current;

void CtrlStroke(int vk)
{
    path_run::KeyEvent(PlatformEventKeyDown, VkControl);
    path_run::KeyEvent(PlatformEventKeyDown, vk);
    path_run::KeyEvent(PlatformEventKeyUp, vk);
    path_run::KeyEvent(PlatformEventKeyUp, VkControl);
}

void Screenshot()
{
    CtrlStroke('S');
    ++EntryPath.shots;
}

bool ShotWritten(int number)
{
    char name[64];
    std::snprintf(name, sizeof(name), "data/shots/kzv_%08d.bmp", number);
    return fs::exists(name);
}

// The chat limit counts real time: one line in 501 ms, and the entry does not
// open sooner after the last one.
uint32_t ChatMark = 0;
void MarkChat()
{
    ChatMark = PlatformTimeMs();
}
bool ChatAllowed()
{
    return PlatformTimeMs() - ChatMark > 560;
}

bool HasLine(const char *text)
{
    for (int i = 0; i < MessageLineCount; ++i) {
        if (std::strstr(MessageLines[i].Text, text) != nullptr) {
            return true;
        }
    }
    return false;
}

std::string ClipboardUtf8()
{
    char text[256] = {};
    return PlatformGetClipboardUtf8(text, sizeof(text)) ? std::string(text) : std::string();
}

bool EntryOpen()
{
    return CurrentScreen == TextInputDialog() && TextEntryActive != 0;
}

bool OnEntryPage()
{
    return CurrentScreen != nullptr && path_run::DialogOrBackgroundName(CurrentScreen) == "entry" && TextEntryActive == 0;
}

bool IsGreen(int r, int g, int b)
{
    return g > 120 && g > r + 40 && g > b + 40;
}

bool IsWhiteText(int r, int g, int b)
{
    return r > 220 && g > 220 && b > 220;
}

bool IsRed(int r, int g, int b)
{
    return r > 120 && r > g + 50 && r > b + 50;
}

// Light grey text: bright, neither white nor coloured.
bool IsLightGrey(int r, int g, int b)
{
    return r > 150 && r < 225 && std::abs(r - g) < 16 && std::abs(g - b) < 16;
}

std::string Composed;
std::string CopiedOwn;
std::string Pasted;
std::string CopiedPaste;

class MessageEntryPathTest : public path_run::Fixture {
protected:
    void SetUp() override
    {
        EnterRunFolder("message_entry_path_run");
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        EntryPath.pageName = path_run::DialogOrBackgroundName;
        EntryPath.passLimitPerStep = 600;
        EntryPath.passLimitTotal = 6000;
        EntryPath.onFailure = path_run::CloseWindow;
        std::ofstream("cfg.txt") << "Start Windowed 1\nWindow 80 80 880 680\nWelcome Z 0\nPly Name Tester\n";
        fs::create_directories("data/script");
        std::ofstream lines("data/script/lines.kzv");
        for (int n = 1; n <= 21; ++n) {
            lines << "/echo line " << n << "\n";
        }
    }

    static Picture Shot(int number)
    {
        Picture shot;
        EXPECT_TRUE(picture_test::ReadShot(number, &shot, "." + std::to_string(number) + ".bmp")) << number;
        return shot;
    }
};

TEST_F(MessageEntryPathTest, ChatScriptLinesClipboardAndTheExitBoxInTheRunningProgram)
{
    const int code = path_run::RunProgramPath({
        {"entry", [] { return OnEntryPage() && InterfaceItemCount > 0; }, [] { path_run::Stroke('T', 't'); MarkChat(); }},
        {"message entry", EntryOpen, [] { path_run::Type("hello"); }},
        {"hello typed", [] { return std::string(EntryText) == "hello"; }, [] { Screenshot(); }},
        {"shot 1", [] { return ShotWritten(1) && ChatAllowed(); }, [] { path_run::Stroke(VkReturn, 13); }},
        {"chat sent", [] { return OnEntryPage() && HasLine("hello"); }, [] { Screenshot(); MarkChat(); }},
        {"shot 2", [] { return ShotWritten(2) && ChatAllowed(); }, [] { path_run::Stroke('T', 't'); }},
        {"second entry", EntryOpen, [] { path_run::Type("/run lines"); path_run::Stroke(VkReturn, 13); }},
        {"script ran", [] { return OnEntryPage() && HasLine("line 21"); }, [] { Screenshot(); MarkChat(); }},
        {"shot 3", [] { return ShotWritten(3) && ChatAllowed(); }, [] { path_run::Stroke('T', 't'); }},
        {"third entry", EntryOpen,
         [] {
             path_run::Type("hi");
             CtrlStroke('C');
             CopiedOwn = ClipboardUtf8();
             // Text copied elsewhere on the desktop comes in the keyboard's page.
             PlatformSetClipboardUtf8("x\xC3\xA9y");
             CtrlStroke('V');
             Pasted = EntryText;
             CtrlStroke('C');
             CopiedPaste = ClipboardUtf8();
             // The input method's composition reaches the entry line.
             PlatformEvent composition{};
             composition.kind = PlatformEventComposition;
             std::strcpy(composition.composition, "ka");
             composition.compositionCursor = 2;
             MainWindowProc(composition);
             Composed = CompositionActive ? CompositionText : "";
             composition.composition[0] = 0;
             MainWindowProc(composition);
             path_run::Stroke(VkEscape, 27);
         }},
        {"entry closed", OnEntryPage, [] { path_run::Stroke(VkEscape, 27); }},
        {"exit box", [] { return CurrentScreen == MessageBoxDialog(); }, [] { Screenshot(); }},
        {"shot 4", [] { return ShotWritten(4); }, [] { path_run::Stroke('Y', 'y'); }},
        {"credits", [] { return path_run::DialogOrBackgroundName(CurrentScreen) == "credits"; }, [] { path_run::Stroke(' ', ' '); }},
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(EntryPath.next, EntryPath.steps.size()) << path_run::Pages();
    const std::vector<std::string> log = program_test::LogLines();
    if (!EntryPath.failedAt.empty()) {
        for (size_t i = log.size() > 30 ? log.size() - 30 : 0; i < log.size(); ++i) {
            std::printf("log: %s\n", log[i].c_str());
        }
    }
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "EXIT");

    EXPECT_EQ(CopiedOwn, "hi");
    EXPECT_EQ(Pasted, "hix\xE9y");
    EXPECT_EQ(CopiedPaste, "hix\xC3\xA9y");
    EXPECT_EQ(Composed, "ka");
    ASSERT_EQ(EntryPath.shots, 4);

    // 1: the dialog's frame over the page, "hello" in green on the entry line
    // and nothing green on the black title line above it.
    const Picture entry = Shot(1);
    ASSERT_GT(entry.width, 0);
    EXPECT_GT(entry.Count(-0.42f, -0.37f, 0.42f, -0.29f, IsGreen), 40);
    EXPECT_EQ(entry.Count(-0.42f, -0.45f, 0.42f, -0.37f, IsGreen), 0);
    // The frame's grey lightens the page beside the text (shot 3 shows the
    // page there without the dialog).
    const Picture lines = Shot(3);
    const uint8_t *frame = entry.At(entry.ToX(0.38f), entry.ToY(-0.44f));
    const uint8_t *page = lines.At(lines.ToX(0.38f), lines.ToY(-0.44f));
    EXPECT_GT(frame[0] + frame[1] + frame[2], page[0] + page[1] + page[2] + 90);

    // 2: the own chat line at the top left, the name in white, then "hello"
    // in green to its right on the same pixel rows.
    const Picture chat = Shot(2);
    const float rowTop = MessageTop;
    const float rowHeight = MessageSize;
    int chatRows = 0;
    int whiteRight = -1;
    int greenLeft = chat.width;
    for (int y = chat.ToY(-1.0f); y < chat.ToY(-0.5f); ++y) {
        int rowWhite = -1;
        int rowGreen = chat.width;
        for (int x = 0; x < chat.width / 2; ++x) {
            const uint8_t *p = chat.At(x, y);
            if (IsWhiteText(p[0], p[1], p[2])) {
                rowWhite = std::max(rowWhite, x);
            }
            if (IsGreen(p[0], p[1], p[2])) {
                rowGreen = std::min(rowGreen, x);
            }
        }
        if (rowGreen < chat.width) {
            ++chatRows;
            whiteRight = std::max(whiteRight, rowWhite);
            greenLeft = std::min(greenLeft, rowGreen);
        }
    }
    EXPECT_GT(chatRows, 3);
    EXPECT_GE(whiteRight, 0);
    EXPECT_GT(greenLeft, whiteRight);

    // 3: "line 2" to "line 21" fill the twenty rows in light grey and the
    // row below stays empty; the chat line has gone into the history, so no
    // green text is left.
    for (int row = 0; row < 20; ++row) {
        const float top = rowTop + rowHeight * static_cast<float>(row);
        EXPECT_GT(lines.Count(-1.0f, top, -0.8f, top + rowHeight, IsLightGrey), 3) << row;
    }
    EXPECT_EQ(lines.Count(-1.0f, rowTop + rowHeight * 20.0f, -0.8f, rowTop + rowHeight * 21.0f, IsLightGrey), 0);
    EXPECT_EQ(lines.Count(-1.0f, -1.0f, 0.0f, rowTop + rowHeight * 20.0f, IsGreen), 0);

    // 4: the exit box with "no" in red and "yes" in green.
    const Picture box = Shot(4);
    EXPECT_GT(box.Count(-0.35f, -0.29f, -0.15f, -0.21f, IsRed), 30);
    EXPECT_EQ(box.Count(-0.35f, -0.29f, -0.15f, -0.21f, IsGreen), 0);
    EXPECT_GT(box.Count(0.15f, -0.29f, 0.35f, -0.21f, IsGreen), 30);
    EXPECT_EQ(box.Count(0.15f, -0.29f, 0.35f, -0.21f, IsRed), 0);

    const std::pair<int, const char *> references[] = {{1, "entry"}, {4, "exit_box"}};
    for (const auto &[number, name] : references) {
        picture_test::ExpectMatchesReference(Shot(number),
                                             std::string(build_paths::AppTestData()) + "/message_entry_" + name + ".pgm");
    }
}

}  // namespace
