// The two sound editors as a person reaches them in the running program, on
// the real window and OpenGL device: the radio editor from Options, Audio,
// Channels over a radio of three channels and five tracks, and the engine
// sound panel over a race opened by the "enginesound" command. The program's
// own screenshots are compared with their references and probed where the
// layout puts the panel's face and the pages' text.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/program.h"
#include "app/window_proc.h"
#include "audio/music_player.h"
#include "core/command_interpreter.h"
#include "core/config_file.h"
#include "core/main_window.h"
#include "platform/keys.h"
#include "platform/window.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "scene/hud.h"
#include "screens/setup_screen.h"
#include "screens/sound_editor_panel.h"
#include "tests/app/path_run.h"
#include "tests/app/picture_fixture.h"
#include "tests/app/program_fixture.h"
#include "tests/build_paths.h"
#include "tests/item_text.h"
#include "ui/interface_items.h"
#include "ui/menu_page.h"

namespace {

using picture_test::Picture;
path_run::Run &SoundPath = path_run::Current;

std::string SoundPathPageName(const MenuPage *page)
{
    if (page == nullptr) {
        return "none";
    }
    return page->Background != nullptr ? page->Background : "unnamed";
}

void SoundPathClick(const char *text)
{
    path_run::Click(item_text::Find(text), text);
}

bool SoundPathOn(const char *name)
{
    return SoundPathPageName(CurrentScreen) == name && InterfaceItemCount > 0;
}

// Bright, nearly grey pixels: the light text of the pages.
bool IsGlyph(int r, int g, int b)
{
    return r > 150 && g > 150 && b > 150;
}

// Text on the menu pages' grey faces: darker or much lighter than any face
// or the blurred background picture.
bool IsInk(int r, int g, int b)
{
    const int luminance = (r * 299 + g * 587 + b * 114) / 1000;
    return luminance < 90 || luminance > 200;
}

double MeanLuminance(const Picture &shot, float x0, float y0, float x1, float y1)
{
    double sum = 0.0;
    int n = 0;
    for (int y = shot.ToY(y0); y < shot.ToY(y1); ++y) {
        for (int x = shot.ToX(x0); x < shot.ToX(x1); ++x) {
            const uint8_t *p = shot.At(x, y);
            sum += 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
            ++n;
        }
    }
    return n > 0 ? sum / n : 0.0;
}

// The part of the shot in the screen-unit box.
Picture Crop(const Picture &shot, float x0, float y0, float x1, float y1)
{
    Picture part;
    const int left = shot.ToX(x0);
    const int top = shot.ToY(y0);
    part.width = shot.ToX(x1) - left;
    part.height = shot.ToY(y1) - top;
    for (int y = 0; y < part.height; ++y) {
        const uint8_t *row = shot.At(left, top + y);
        part.rgb.insert(part.rgb.end(), row, row + static_cast<size_t>(part.width) * 3);
    }
    return part;
}

class SoundEditorsPathTest : public path_run::Fixture {
protected:
    void Enter(const char *name)
    {
        EnterRunFolder(name);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        SoundPath = path_run::Run{};
        SoundPath.pageName = SoundPathPageName;
        SoundPath.passLimitPerStep = 600;
        SoundPath.passLimitTotal = 6000;
        SoundPath.onFailure = path_run::CloseWindow;
        std::ofstream("cfg.txt") << "Start Windowed 1\nWindow 80 80 880 680\nWelcome Z 0\nOptions 1\n";
    }
    static Picture Shot(int number)
    {
        Picture shot;
        EXPECT_TRUE(picture_test::ReadShot(number, &shot, "." + std::to_string(number) + ".bmp")) << number;
        return shot;
    }
};

TEST_F(SoundEditorsPathTest, TheRadioEditorOpensFromTheAudioPage)
{
    Enter("radio_editor_path_run");
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    // The radio the program reads at start: three channels, five tracks.
    std::snprintf(MusicDir, sizeof(MusicDir), "data\\ogg");
    std::memset(RadioChannels, 0, sizeof(RadioChannels));
    std::memset(RadioTracks, 0, sizeof(RadioTracks));
    RadioChannelCount = 3;
    RadioTrackCount = 5;
    const char *channels[] = {"Menus", "Calm", "Loud"};
    for (int c = 0; c < 3; ++c) {
        std::snprintf(RadioChannels[c].name, RadioChannelNameBytes, "%s", channels[c]);
    }
    for (int t = 0; t < 5; ++t) {
        std::snprintf(RadioTracks[t].name, RadioTrackNameBytes, "Tune number %d", t + 1);
        for (int c = 0; c < 3; ++c) {
            RadioTracks[t].weights[c] = static_cast<uint8_t>((t + c) % 4);
        }
    }
    ASSERT_EQ(WriteRadioFile(nullptr), 1);
    RadioChannelCount = 0;
    RadioTrackCount = 0;

    const int code = path_run::RunProgramPath({
        {"entry", [] { return SoundPathOn("entry") && item_text::Find("Options") != nullptr; },
         [] { SoundPathClick("Options"); }},
        {"audio page", [] { return item_text::Find("Channels") != nullptr && CurrentScreen->Child == nullptr; },
         [] { SoundPathClick("Channels"); }},
        {"radio editor", [] { return item_text::Find("Tune number 5") != nullptr && item_text::Find("Tracks") != nullptr; },
         [] { path_run::Shot(); }},
        {"close editor", [] { return true; }, [] { real_clock_run::PressKey(VkEscape); }},
        {"audio again", [] { return item_text::Find("Tune number 5") == nullptr && item_text::Find("Channels") != nullptr; },
         [] { path_run::CloseWindow(); }},
    });
    EXPECT_EQ(code, 0);
    ASSERT_EQ(SoundPath.shots, 1);
    const Picture shot = Shot(1);
    ASSERT_GT(shot.width, 0);
    picture_test::ExpectMatchesReference(shot, std::string(build_paths::AppTestData()) + "/radio_editor.pgm");
    // Channel names in the column at the left, one row each.
    for (int c = 0; c < 3; ++c) {
        const float y = -0.69f + 0.06f * static_cast<float>(c);
        EXPECT_GT(shot.Count(-0.65f, y, -0.35f, y + 0.06f, IsInk), 15) << c;
    }
    // Track names from L = 0.9 - 4 x 0.08 - 0.5 = 0.08, five rows and then
    // none.
    for (int t = 0; t < 5; ++t) {
        const float y = -0.89f + 0.06f * static_cast<float>(t);
        EXPECT_GT(shot.Count(0.08f, y, 0.58f, y + 0.06f, IsInk), 15) << t;
    }
    EXPECT_LT(shot.Count(0.08f, -0.89f + 0.06f * 6.0f, 0.58f, -0.89f + 0.06f * 20.0f, IsInk), 5);
    // Weight cells of the three channels right of the names.
    EXPECT_GT(shot.Count(0.66f, -0.89f, 0.9f, -0.89f + 0.3f, IsInk), 30);
}

TEST_F(SoundEditorsPathTest, TheEngineSoundPanelOpensOverTheRaceAndCloses)
{
    Enter("sound_panel_path_run");
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    static int passesShown = 0;
    passesShown = 0;
    const int code = path_run::RunProgramPath({
        {"entry", [] { return SoundPathOn("entry") && item_text::Find("Single player") != nullptr; },
         [] { SoundPathClick("Single player"); }},
        {"lobby", [] {
             return SoundPathOn("setup") && RaceObjectPtr != nullptr && RaceObjectPtr->slotCount > 0 &&
                    !IsGridIncomplete() && item_text::Find("GO") != nullptr;
         },
         [] { SoundPathClick("GO"); }},
        {"race", [] { return GameSessionPtr != nullptr && RaceObjectPtr != nullptr && RaceObjectPtr->tick > 100; },
         [] { path_run::Shot(); }},
        {"command", [] { return true; }, [] { ExecuteCommand(CommandSourceLocal, "/enginesound", 0); }},
        {"panel", [] {
             return HudSpecialPanel == 2 && item_text::Find("Exhaust pipe tone %.0f") != nullptr && ++passesShown > 3;
         },
         [] { path_run::Shot(); }},
        {"close panel", [] { return item_text::Find("X") != nullptr; }, [] { SoundPathClick("X"); }},
        {"closed", [] { return HudSpecialPanel == 0 && item_text::Find("Exhaust pipe tone %.0f") == nullptr; },
         [] { path_run::CloseWindow(); }},
    });
    EXPECT_EQ(code, 0);
    ASSERT_EQ(SoundPath.shots, 2);
    const Picture before = Shot(1);
    const Picture panel = Shot(2);
    ASSERT_GT(panel.width, 0);
    // The panel's column against its reference; the message lines at the
    // top left change with the music's timing and are left out.
    picture_test::ExpectMatchesReference(Crop(panel, SoundPanelLeft, -0.8f, 1.0f, 1.0f),
                                         std::string(build_paths::AppTestData()) + "/engine_sound_panel.pgm");
    // The translucent face darkens the panel's column and nothing left of it.
    EXPECT_LT(MeanLuminance(panel, 0.4f, -0.2f, 0.6f, 0.2f), MeanLuminance(before, 0.4f, -0.2f, 0.6f, 0.2f) - 10.0);
    EXPECT_NEAR(MeanLuminance(panel, -0.6f, 0.0f, -0.2f, 0.4f), MeanLuminance(before, -0.6f, 0.0f, -0.2f, 0.4f), 8.0);
    // Labels in the label column on the first slider rows, the top row's
    // buttons above them.
    for (int row = 1; row <= 5; ++row) {
        const float y = -0.75f + 0.05f * static_cast<float>(row);
        EXPECT_GT(panel.Count(0.37f, y, 0.62f, y + 0.05f, IsGlyph), 10) << row;
    }
    EXPECT_GT(panel.Count(0.6f, -0.75f, 0.98f, -0.7f, IsGlyph), 20);
}

}  // namespace
