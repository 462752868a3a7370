// The generated sound samples load at start as the program loads them: each
// of the length and channel count it was made with, the loops seamless.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/interface_sound.h"
#include "audio/sound_links.h"
#include "sound_analysis.h"
#include "tools/default_sounds.h"
#include "vehicle/car_race_services.h"
#include "tests/test_files.h"

namespace {

// The message hook below is a lambda without captures, so it cannot reach a fixture member; the
// texts it receives are kept here instead.
std::vector<std::string> Lines;

class DefaultSoundsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The whole service table is copied before one entry is replaced, so TearDown puts back
        // every entry at once.
        saved = RaceServices;
        RaceServices.printMessage = [](const char *text, int) { Lines.emplace_back(text); };
        Lines.clear();
        // Writing the samples anew for each test brings back a file that another test removed. A
        // null result means no error text.
        ASSERT_EQ(WriteDefaultSounds("."), nullptr);
    }
    void TearDown() override
    {
        FreeSoundSamples();
        RaceServices = saved;
    }
    CarRaceServices saved;
};

TEST_F(DefaultSoundsTest, EverySampleLoadsWithItsShapeAndTheLoopsJoin)
{
    LoadSoundSamples();
    EXPECT_TRUE(Lines.empty());
    for (int n = 0; n < SoundSampleCount; n++) {
        SCOPED_TRACE(SoundSampleNames[n]);
        const SoundSample &sample = SoundSamples[n];
        const DefaultSoundShape shape = DefaultSoundShapeOf(n);
        ASSERT_NE(sample.values, nullptr);
        EXPECT_EQ(sample.stereo, shape.channels == 2 ? 1 : 0);
        // The count covers the values of all channels, not frames: 1000 stereo frames make 2000
        // values. That is why it is divided by the channel count wherever frames are needed.
        EXPECT_EQ(sample.count, shape.frames * static_cast<uint32_t>(shape.channels));
        const std::vector<double> x = SoundChannel(sample.values, sample.count / shape.channels, shape.channels, 0);
        EXPECT_GT(SoundRms(x), 300.0);   // audible
        if (n >= FirstLoopSample) {
            // At 44100 frames a second a loop lasts from half a second to one second.
            EXPECT_GE(shape.frames, 22050u);
            EXPECT_LE(shape.frames, 44100u);
            double largest = 0.0;
            for (size_t i = 1; i < x.size(); i++) {
                largest = std::max(largest, std::fabs(x[i] - x[i - 1]));
            }
            // Playback jumps from the last value back to the first. That jump may be no larger
            // than the largest step inside the loop, or the join would be heard as a click.
            EXPECT_LE(std::fabs(x.front() - x.back()), largest);
        }
        WriteTestWav(std::string("sample_") + SoundSampleNames[n], sample.values, sample.count / shape.channels,
                     shape.channels);
    }

    // The interface sounds are short, the jingles about two seconds.
    for (int n = 0; n < 5; n++) {
        // The bound is 17640 frames, 0.4 seconds.
        EXPECT_LE(DefaultSoundShapeOf(n).frames, 44100u * 2 / 5);
    }
    // The tolerance admits 1.5 to 2.5 seconds, 66150 to 110250 frames.
    EXPECT_NEAR(DefaultSoundShapeOf(SoundWinRace).frames / 44100.0, 2.0, 0.5);
    EXPECT_NEAR(DefaultSoundShapeOf(SoundFinishRace).frames / 44100.0, 2.0, 0.5);
}

TEST_F(DefaultSoundsTest, AMissingSampleIsNamedAndStaysSilent)
{
    std::filesystem::remove("data/sound/Message.wav");
    LoadSoundSamples();
    // Comparing the whole list also proves that no other sample was reported.
    EXPECT_EQ(Lines, std::vector<std::string>{"Could not open file : data\\sound\\Message.wav"});
    EXPECT_EQ(SoundSamples[SoundMessage].values, nullptr);
    EXPECT_EQ(SoundSamples[SoundMessage].count, 0u);
    EXPECT_NE(SoundSamples[SoundClick].values, nullptr);
}

// The generator is deterministic: a second run writes the same bytes.
TEST_F(DefaultSoundsTest, TheSamplesAreTheSameEveryRun)
{
    std::filesystem::create_directories("again");
    ASSERT_EQ(WriteDefaultSounds("again"), nullptr);
    for (int n = 0; n < SoundSampleCount; n++) {
        const std::string name = std::string(SoundSampleNames[n]) + ".wav";
        EXPECT_EQ(std::filesystem::file_size("data/sound/" + name), std::filesystem::file_size("again/data/sound/" + name));
        // Comparing inside EXPECT_TRUE makes a mismatch print the sample's name instead of two
        // long byte dumps.
        EXPECT_TRUE(ReadFileBytes("data/sound/" + name) == ReadFileBytes("again/data/sound/" + name)) << name;
    }
}

}  // namespace
