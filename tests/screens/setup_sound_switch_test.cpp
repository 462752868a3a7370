// Shift+N and Shift+W of the lobby, on the sound device's manual clock.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/interface_sound.h"
#include "audio/sound_output.h"
#include "audio/wave_file.h"
#include "core/colour.h"
#include "screens/setup_lobby.h"
#include "screens/setup_screen.h"
#include "tests/audio/sound_fixture.h"
#include "ui/message_lines.h"
#include "ui/ui_services.h"

namespace {

// Adds an empty message list and the removal of the sample folder to the manual-clock sound
// fixture. The base is set up first and torn down last, so it's in place for everything done here.
class SetupSoundSwitchTest : public ManualSoundTest {
protected:
    void SetUp() override
    {
        ManualSoundTest::SetUp();
        ClearMessageLines();
    }
    void TearDown() override
    {
        // Only one test creates this folder; removing a folder that doesn't exist is no error.
        std::filesystem::remove_all("data/sound");
        ManualSoundTest::TearDown();
    }
    // Matches the whole text and returns the first such line, or null when the message was never
    // shown.
    static const MessageLine *Line(const char *text)
    {
        for (int i = 0; i < MessageLineCount; ++i) {
            if (std::strcmp(MessageLines[i].Text, text) == 0) {
                return &MessageLines[i];
            }
        }
        return nullptr;
    }
};

TEST_F(SetupSoundSwitchTest, ShiftNSwitchesTheSoundOffAndOnWithItsNotice)
{
    // The session's Shift+N reaches the same switch.
    RegisterSetupScreen();
    EXPECT_EQ(UiLink.toggleSoundOnOff, &ToggleSoundOnOff);
    InitDirectSound();
    // The sound has to be on at the start, as the first switch is expected to turn it off.
    ASSERT_NE(SoundState, 0);
    struct Step {
        const char *notice;
        bool on;
    };
    // The steps depend on each other: the second one switches back on what the first switched off.
    for (const Step step : {Step{"SHIFT + N : Sound - Off", false}, Step{"SHIFT + N : Sound - On", true}}) {
        SCOPED_TRACE(step.notice);
        ToggleSoundOnOff();
        EXPECT_EQ(SoundState != 0, step.on);
        const MessageLine *line = Line(step.notice);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->Colour, &MessageColours[ColourGreen]);
    }
}

TEST_F(SetupSoundSwitchTest, ShiftWRestartsTheOutputAndReadsTheSamplesAgain)
{
    std::filesystem::create_directories("data/sound");
    // 64 values are 32 stereo frames, which is why the file is written with 32 and 2 while the
    // loaded count is 64.
    const std::vector<int16_t> values(64, 1000);
    const std::string path = std::string("data\\sound\\") + SoundSampleNames[0] + ".wav";
    ASSERT_EQ(WriteWavFile(nullptr, path.c_str(), 32, 2, values.data()), 1);
    InitDirectSound();
    ASSERT_NE(SoundState, 0);
    // A sample changed in memory comes back as the file has it.
    SetSample(0, {1, 2, 3}, false);
    // The sample in memory now has three values, so a count of 64 afterwards can only come from
    // the file.
    ReinitialiseSound();
    EXPECT_NE(SoundState, 0);
    EXPECT_EQ(SoundSamples[0].count, 64u);
    ASSERT_NE(SoundSamples[0].values, nullptr);
    EXPECT_EQ(SoundSamples[0].values[0], 1000);
    // A sample without a file is empty after the reload.
    EXPECT_EQ(SoundSamples[1].values, nullptr);
    EXPECT_NE(Line("Reinitialised Sound"), nullptr);
}

}  // namespace
