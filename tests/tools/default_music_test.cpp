/*
 * Generates the default music into the working folder and plays it back through the program's own
 * stream decoder and radio file reader. Each tune is decoded through a ring buffer while its
 * energy is summed per second, then the radio file is checked for which channels carry which tune.
 * A second generation into another folder must match the first byte for byte. The music link,
 * music folder and radio counts are globals, so the test sets them before use and resets them
 * afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/music_links.h"
#include "audio/music_player.h"
#include "audio/music_stream.h"
#include "audio/sound_output.h"
#include "core/settings.h"
#include "tools/default_music.h"
#include "tests/test_files.h"

namespace {

// At namespace scope because the callback that fills it captures nothing.
std::vector<std::string> Beeps;

std::vector<uint8_t> ReadAll(const std::string &path)
{
    return ReadFileBytes(path);
}

// Every tune is longer than the file window, decodes whole at a steady
// level, names itself once, and the radio file puts both on the radio.
TEST(DefaultMusicTest, TunesAndRadioFile)
{
    ASSERT_EQ(WriteDefaultMusic("."), nullptr);
    MusicLink link{};
    link.printInfoBeep = [](const char *text) { Beeps.emplace_back(text); };
    SetMusicLink(link);
    for (int n = 0; n < DefaultTuneCount; ++n) {
        SCOPED_TRACE(DefaultTuneNames[n]);
        const std::vector<uint8_t> file = ReadAll(std::string("data/ogg/") + DefaultTuneNames[n] + ".ogg");
        EXPECT_GT(file.size(), MusicFileWindowBytes);
        OggStream stream;
        stream.SetVolume(20.0f);
        // The whole file is in memory, so the window is declared full to its end.
        stream.windowFill = static_cast<uint32_t>(file.size());
        uint32_t position = 0;
        Beeps.clear();
        stream.Open(file.data(), &position);
        ASSERT_EQ(stream.ok, 1u);
        ASSERT_EQ(Beeps.size(), 1u);
        // Searching back from position 0 can only match at the start, so this is a prefix test.
        EXPECT_EQ(Beeps[0].rfind("OGG: TITLE=", 0), 0u);
        std::vector<int16_t> ring(MusicRingFrames * 2);
        uint32_t w = 0;
        uint64_t frames = 0;
        // The level of each second, from the written frames.
        std::vector<double> energy(40, 0.0);
        // Any stop ends the loop, an early one too; the frame count below tells them apart.
        while (stream.ok) {
            const uint32_t before = w;
            const int bytes = stream.Decode(file.data(), ring.data(), &position, &w);
            for (int i = 0; i < bytes / 4; ++i) {
                // Decode may wrap: if it starts 10 frames before the ring's end, i = 10 is read
                // from frame 0.
                const uint32_t f = (before + static_cast<uint32_t>(i)) % MusicRingFrames;
                const double l = ring[2 * f];
                const double r = ring[2 * f + 1];
                // Frame 100000 falls in second 2; anything past 40 seconds is gathered in the last
                // slot instead of overrunning the vector.
                energy[std::min<size_t>(39, (frames + static_cast<uint64_t>(i)) / 44100)] += l * l + r * r;
            }
            frames += static_cast<uint64_t>(bytes / 4);
        }
        stream.Close();
        EXPECT_GE(frames, 20u * 44100u);
        EXPECT_LE(frames, 30u * 44100u);
        // The last whole second and the remainder are not judged: 1000000 frames hold 22 whole
        // seconds, and 0 to 20 are checked.
        for (uint64_t s = 0; s + 1 < frames / 44100; ++s) {
            const double rms = std::sqrt(energy[s] / (2.0 * 44100.0));
            EXPECT_GT(rms, 2500.0) << "second " << s;   // about -22 dBFS or louder
        }
    }
    SetMusicLink({});
    char saved[sizeof(MusicDir)];
    std::memcpy(saved, MusicDir, sizeof(MusicDir));
    std::snprintf(MusicDir, sizeof(MusicDir), "data\\ogg");
    RadioChannelCount = 0;
    RadioTrackCount = 0;
    ASSERT_EQ(ReadRadioFile(), 1);
    // Restored ahead of the next ASSERT, which leaves the test when it fails.
    std::memcpy(MusicDir, saved, sizeof(MusicDir));
    EXPECT_EQ(RadioChannelCount, 4);
    ASSERT_EQ(RadioTrackCount, DefaultTuneCount);
    for (int n = 0; n < DefaultTuneCount; ++n) {
        EXPECT_STREQ(RadioTracks[n].name, DefaultTuneNames[n]);
        EXPECT_GT(RadioTracks[n].weights[0], 0);
        EXPECT_GT(RadioTracks[n].weights[3], 0);
    }
    // Channels 0 and 3 play both tunes, channel 1 only the first and channel 2 only the second.
    EXPECT_GT(RadioTracks[0].weights[1], 0);
    EXPECT_EQ(RadioTracks[1].weights[1], 0);
    EXPECT_GT(RadioTracks[1].weights[2], 0);
    EXPECT_EQ(RadioTracks[0].weights[2], 0);
    // A second run writes the same bytes.
    std::filesystem::create_directories("again");
    ASSERT_EQ(WriteDefaultMusic("again"), nullptr);
    for (const char *name : {"morning_drive.ogg", "harbour_lights.ogg", "radio.rad"}) {
        EXPECT_EQ(ReadAll(std::string("data/ogg/") + name), ReadAll(std::string("again/data/ogg/") + name)) << name;
    }
    RadioChannelCount = 0;
    RadioTrackCount = 0;
}

}  // namespace
