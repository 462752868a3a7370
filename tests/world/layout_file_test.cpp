/*
 * Checks layout files on disk from both sides: the bytes that saving produces, and what loading
 * makes of good, old, short and missing files. The input comes from the save functions or from
 * WriteRawLayout, which takes any header the test chooses, and is then opened through
 * OpenLayoutFile, StartLayoutLoad or LoadTrainingLayout. The layout state is global, so the
 * loading tests hold a LayoutScene, whose constructor and destructor reset it. That reset also
 * drops the services, so packet capture and other hooks have to be set after the scene exists.
 */
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/command_line.h"
#include "core/data_stream.h"
#include "tests/world/layout_fixture.h"
#include "world/track_code.h"

namespace {

// Binary mode keeps line-end bytes untouched on Windows. A file that cannot be opened gives an
// empty vector, so callers check the size before they index into it.
std::vector<uint8_t> FileBytes(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A layout file with any header values: version, count, laps and flags as
// given, then the records.
void WriteRawLayout(const char *path, int version, int count, int laps, int flags,
                    const std::vector<LayoutRecord> &records)
{
    DataStream stream;
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(stream.OpenWrite(nullptr, path, LayoutFileId, version), nullptr);
    // The count is written as given and not compared with records.size(), which lets a test
    // announce 3 records and supply 2.
    stream.WriteU16(count);
    stream.WriteU8(laps);
    stream.WriteU8(flags);
    for (const LayoutRecord &record : records) {
        uint8_t bytes[LayoutRecordSize];
        LayoutRecordToBytes(record, bytes);
        stream.WriteBytes(bytes, LayoutRecordSize);
    }
    ASSERT_EQ(stream.Close(), 0);
}

std::string TrackCode(World *world)
{
    char code[16];
    GetTrackCode(code, sizeof code, world->trackName);
    return code;
}

// Loads the named layout the way the host does, every chunk handed to the
// local handler.
void LoadLayout(const std::string &name)
{
    // StartLayoutLoad already sends the first chunk of up to 16 records, so the loop only sends
    // what is left; a file of five records leaves it nothing to do. A refused file leaves
    // LayoutRecordsToSend at 0, which ends the loop too.
    StartLayoutLoad(name.c_str());
    while (LayoutRecordsToSend > 0) {
        SendLayoutChunk();
    }
}

} // namespace

TEST(LayoutFiles, EmptyLayoutIsTheHeaderAndOneLapWithFlags)
{
    ASSERT_EQ(CreateEmptyLayoutFile("empty.lyt"), 1);
    // Twelve bytes: the six letters of the id, a zero, version 251, the record count as two bytes
    // (0), one lap, and flags 1.
    const std::vector<uint8_t> want = {'K', 'Z', 'V', 'L', 'Y', 'T', 0, 251, 0, 0, 1, 1};
    EXPECT_EQ(FileBytes("empty.lyt"), want);
}

TEST(LayoutFiles, SaveAndLoadKeepDuplicatorOrder)
{
    LayoutScene scene;
    std::filesystem::create_directories("data/layout");
    // The name has to be set before TrackCode is called, since the code that starts the file names
    // is derived from it.
    std::snprintf(scene.world()->trackName, sizeof scene.world()->trackName, "Kestrel Water");
    // These positions lie outside the ground square of -5..5 m, where a record keeps its height as
    // given. That allows the saved and reloaded records to be compared byte for byte.
    const LayoutRecord wall = LayoutObjectRecord(40.0f, 0.0f, 0.0f, 1, 0.0f);
    const LayoutRecord crateA = LayoutObjectRecord(42.0f, 0.0f, 0.0f, 0, 1.0f);
    const LayoutRecord finish = LayoutTimingRecord(44.0f, 0.0f, 0.0f, 6, 0, 0.0f);
    const LayoutRecord crateB = LayoutObjectRecord(46.0f, 0.0f, 0.0f, 0, -1.0f);
    const LayoutRecord circle = LayoutCheckCircleRecord(50.0f, 20.0f, 0.0f, 3, 1);
    // The wall goes in before the crates and the finish line between them, so the order of adding
    // differs from the order expected in the file.
    for (const LayoutRecord &record : {wall, crateA, finish, crateB, circle}) {
        ASSERT_EQ(scene.Add(record), 1);
    }
    const std::string name = TrackCode(scene.world()) + "_test";
    ASSERT_EQ(SaveLayoutFile(name.c_str(), nullptr), 1);
    EXPECT_EQ(LayoutLoaded, 1);
    EXPECT_STREQ(LayoutName, name.c_str());
    // The name follows its file renamed (the names in any case), not
    // another file's rename.
    FollowLayoutRename((name + "_other").c_str(), "renamed");
    EXPECT_STREQ(LayoutName, name.c_str());
    std::string upper = name;
    for (char &c : upper) {
        // toupper is undefined for negative values other than EOF, which a plain char may hold,
        // hence the cast to unsigned char.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    FollowLayoutRename(upper.c_str(), (name + "2").c_str());
    EXPECT_STREQ(LayoutName, (name + "2").c_str());
    FollowLayoutRename((name + "2").c_str(), name.c_str());

    // Placeable duplicators in index order, then the rest, then circles.
    const std::vector<LayoutRecord> order = {crateA, crateB, wall, finish, circle};
    const std::vector<uint8_t> bytes = FileBytes(("data/layout/" + name + ".lyt").c_str());
    // Five records make 12 + 8 * 5 = 52 bytes. The ASSERT guards the indexing below, which would
    // otherwise read past a short file.
    ASSERT_EQ(bytes.size(), 12u + 8u * order.size());
    EXPECT_EQ(bytes[8], order.size());
    EXPECT_EQ(bytes[11], 1);
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_TRUE(SameRecord(LayoutRecordFromBytes(&bytes[12 + 8 * i]), order[i])) << i;
    }

    // Loaded again, the objects come back in the saved order.
    ClearObjectGrid(scene.world());
    ASSERT_EQ(scene.world()->objectCount, scene.ownObjects);
    LoadLayout(name);
    const std::vector<LayoutRecord> objects = scene.Objects();
    ASSERT_EQ(objects.size(), 4u);
    for (size_t i = 0; i < objects.size(); ++i) {
        EXPECT_TRUE(SameRecord(objects[i], order[i])) << i;
    }
    // Circles are kept in LayoutCircles and not among the world's objects, so five records come
    // back as four objects and one circle.
    ASSERT_EQ(LayoutCircles.count, 1);
    EXPECT_TRUE(SameRecord(LayoutCircles.records[0], circle));

    // The name that is only the track code and an underscore is no name.
    ASSERT_EQ(SaveLayoutFile((TrackCode(scene.world()) + "_").c_str(), nullptr), 1);
    // Saving has set the flag already, so it is zeroed to prove that opening the file sets it
    // again.
    LayoutLoaded = 0;
    ASSERT_EQ(OpenLayoutFile((TrackCode(scene.world()) + "_").c_str()), 1);
    EXPECT_EQ(LayoutLoaded, 1);
    EXPECT_STREQ(LayoutName, "");

    char pattern[64];
    MakeLayoutFileName(pattern, sizeof pattern);
    EXPECT_EQ(std::string(pattern), "data\\layout\\" + TrackCode(scene.world()) + "_*.lyt");
}

TEST(LayoutFiles, OldFilesOfTheRescaledSiteShrink)
{
    // Little-endian: E8 03 is 0x03E8 = 1000, and 0C FE is 0xFE0C, which as a signed 16-bit value
    // is -500.
    const uint8_t bytes[LayoutRecordSize] = {0xE8, 0x03, 0x0C, 0xFE, 20, 0, 0, 7};
    const std::vector<LayoutRecord> records = {LayoutRecordFromBytes(bytes)};
    // Only the named site with flags 0 is scaled; flags 1 or another site leaves the record as it
    // is. The expected values fit a factor of about 0.927 rounded to nearest: a height of 20 gives
    // 18.54 and so 19, where cutting off the fraction would give 18.
    struct Case {
        const char *site;
        int flags;
        int16_t x, y;
        int8_t height;
    };
    // x 1000, y -500, height 20.
    const Case cases[] = {
        {RescaledLayoutSite, 0, 927, -464, 19},
        {RescaledLayoutSite, 1, 1000, -500, 20},
        {"KE", 0, 1000, -500, 20},
    };
    std::filesystem::create_directories("data/layout");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.site);
        LayoutScene scene;
        // Has to follow the scene, whose constructor resets the services and would remove the
        // capture.
        LayoutScene::CapturePackets();
        std::snprintf(scene.world()->shortName, sizeof scene.world()->shortName, "%s", c.site);
        WriteRawLayout("data/layout/old.lyt", 251, 1, 1, c.flags, records);
        ASSERT_EQ(OpenLayoutFile("old"), 1);
        SendLayoutChunk();
        ASSERT_EQ(SentPackets().size(), 2u);   // the clear, then the records
        // The records start at byte 4 of the packet, after its four header bytes.
        const LayoutRecord got = LayoutRecordFromBytes(&SentPackets()[1][4]);
        EXPECT_EQ(got.x, c.x);
        EXPECT_EQ(got.y, c.y);
        EXPECT_EQ(got.height, c.height);
    }
}

TEST(LayoutFiles, RefusedFilesSayWhichAndSendNothing)
{
    std::filesystem::create_directories("data/layout");
    const LayoutRecord crate = LayoutObjectRecord(40.0f, 0.0f, 0.0f, 0, 0.0f);
    struct Case {
        const char *name;
        int version;
        int count;
        int records;
    };
    // One refused version below 251 and one above it, and a file of the right version whose header
    // promises 3 records but holds 2.
    const Case cases[] = {
        {"version245", 245, 1, 1},
        {"short", 251, 3, 2},
        {"later", 252, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LayoutScene scene;
        LayoutScene::CapturePackets();
        const std::string path = std::string("data/layout/") + c.name + ".lyt";
        WriteRawLayout(path.c_str(), c.version, c.count, 1, 1, std::vector<LayoutRecord>(c.records, crate));
        EXPECT_EQ(OpenLayoutFile(c.name), 0);
        EXPECT_TRUE(SentPackets().empty());
        EXPECT_EQ(LayoutRecordsToSend, 0);
        EXPECT_EQ(LayoutStream.file, nullptr);
        // One line per case relies on the printed lines starting empty with each new scene.
        ASSERT_EQ(PrintedLines().size(), 1u);
        EXPECT_NE(PrintedLines()[0].find(std::string("data\\layout\\") + c.name + ".lyt"), std::string::npos);
    }
    // A missing file is no error.
    LayoutScene scene;
    EXPECT_EQ(OpenLayoutFile("missing"), 0);
    EXPECT_TRUE(PrintedLines().empty());
}

TEST(LayoutFiles, TrainingLayoutTakesItsLaps)
{
    // Static, so that the lambda can write it without a capture.
    static int laps = 0;
    LayoutScene scene;
    LayoutServices services = {};
    services.setRaceLapSetting = [](int value) { laps = value; };
    SetLayoutServices(services);
    std::filesystem::create_directories("data/training");
    const LayoutRecord crate = LayoutObjectRecord(40.0f, 0.0f, 0.0f, 0, 0.0f);
    WriteRawLayout("data/training/lesson.lyt", 251, 1, 5, 1, {crate});
    ASSERT_EQ(LoadTrainingLayout("lesson"), 1);
    EXPECT_EQ(laps, 5);
    EXPECT_EQ(LayoutLoaded, 1);
    EXPECT_STREQ(LayoutName, "lesson");
    ASSERT_EQ(scene.world()->layoutObjectCount, 1);

    // Short, or missing: nothing added and no layout.
    WriteRawLayout("data/training/short.lyt", 251, 2, 5, 1, {crate});
    EXPECT_EQ(LoadTrainingLayout("short"), 0);
    // The one object is still the crate from lesson.lyt: a failed load leaves the objects alone
    // but does reset LayoutLoaded.
    EXPECT_EQ(scene.world()->layoutObjectCount, 1);
    EXPECT_EQ(LayoutLoaded, 0);
    EXPECT_EQ(LoadTrainingLayout("missing"), 0);
}

TEST(LayoutFiles, LayoutFolderFollowsTheCommandLine)
{
    // The folder is a program-wide setting, so it is put back at the end. The copy has the field's
    // own size and cannot cut it short.
    char saved[sizeof CommandLineSettings.lytFolder];
    std::snprintf(saved, sizeof saved, "%s", CommandLineSettings.lytFolder);
    std::snprintf(CommandLineSettings.lytFolder, sizeof CommandLineSettings.lytFolder, "mine");
    char path[64];
    MakeLayoutPath(path, sizeof path, "AB1_x");
    // An EXPECT, because a failing ASSERT would return before the folder is restored and send
    // later tests to the wrong place.
    EXPECT_STREQ(path, "data\\mine\\AB1_x.lyt");
    std::snprintf(CommandLineSettings.lytFolder, sizeof CommandLineSettings.lytFolder, "%s", saved);
}
