// The lesson list and lesson files as the lessons read them: versions,
// the free drive's times, the count byte, the list's bounds, the car field's
// body code and the titles from the text files by language.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/text_utils.h"
#include "race/lesson_files.h"

namespace {

namespace fs = std::filesystem;

// Each test starts with an empty data/training folder and an empty LanguageName. Both are shared
// by the whole process, so TearDown puts the language back and removes the folder.
class LessonFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::remove_all("data/training");
        fs::create_directories("data/training");
        CopyString(savedLanguage, LanguageName, sizeof(savedLanguage));
        LanguageName[0] = 0;
        list.Init();
    }
    void TearDown() override
    {
        list.Free();
        CopyString(LanguageName, savedLanguage, sizeof(LanguageName));
        fs::remove_all("data/training");
    }

    // The three times are non-zero and differ from one another, so a swapped pair shows up in the
    // timed read and a leftover shows up in the free drive.
    static LessonHeader Timed()
    {
        LessonHeader header;
        header.type = LessonTimed;
        header.config = 2;
        header.count = 1;
        header.firstTime = 1500;
        header.secondTime = 1800;
        header.timeLimit = 2500;
        CopyString(header.car, "Zento Hatch", sizeof(header.car));
        CopyString(header.track, "Kestrel Water", sizeof(header.track));
        CopyString(header.layout, "course", sizeof(header.layout));
        CopyString(header.picture, "course", sizeof(header.picture));
        return header;
    }

    // Writes a valid list and then overwrites only its count, so the file can claim more or fewer
    // entries than it holds. Entry i is named "l" plus i with difficulty i % 4, so entry 1 must
    // read back as "l1" with difficulty 1.
    static void WriteList(int stated, int written)
    {
        std::vector<LessonListEntry> entries(static_cast<size_t>(written));
        for (int i = 0; i < written; ++i) {
            std::snprintf(entries[static_cast<size_t>(i)].name, LessonNameSize, "l%d", i);
            entries[static_cast<size_t>(i)].difficulty = static_cast<uint8_t>(i % 4);
        }
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(WriteLessonList(LessonListPath, entries.data(), written, LessonListVersion), nullptr);
        // The stated count in place of the written one.
        std::fstream file("data/training/lessons.lll", std::ios::in | std::ios::out | std::ios::binary);
        const uint32_t count = static_cast<uint32_t>(stated);
        // The 32-bit count sits at byte 8. Opening for both reading and writing keeps the entries,
        // where writing alone would empty the file. A stated -1 is stored as 0xFFFFFFFF.
        file.seekp(8);
        file.write(reinterpret_cast<const char *>(&count), 4);
    }

    static void WriteText(const char *file, const char *text)
    {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the next read. Binary mode keeps the line ends as given.
        std::ofstream(std::string("data/training/") + file, std::ios::binary) << text;
    }

    char savedLanguage[32] = {};
    LessonList list;
};

TEST_F(LessonFilesTest, OnlyVersionThreeIsReadAndAFreeDriveHasItsOwnTimes)
{
    const LessonHeader timed = Timed();
    for (int version : {2, 4}) {
        // The same header is accepted below under version 3, so only the version can make these
        // reads return 0.
        ASSERT_EQ(WriteLessonFile("data\\training\\v.lsn", timed, version), nullptr);
        LessonHeader read;
        EXPECT_EQ(ReadLessonFile(&read, "v", nullptr), 0) << version;
    }
    ASSERT_EQ(WriteLessonFile("data\\training\\v.lsn", timed, 3), nullptr);
    LessonHeader read;
    ASSERT_EQ(ReadLessonFile(&read, "v", nullptr), 1);
    EXPECT_EQ(read.type, LessonTimed);
    EXPECT_EQ(read.config, 2);
    EXPECT_EQ(read.firstTime, 1500);
    EXPECT_EQ(read.secondTime, 1800);
    EXPECT_EQ(read.timeLimit, 2500);
    EXPECT_STREQ(read.car, "Zento Hatch");
    EXPECT_STREQ(read.layout, "course");

    // The copy still carries 1500, 1800 and 2500 and gets a count of 0, and read still holds the
    // timed result. The zero times, FreeDriveTimeLimit and the count of 1 can therefore come from
    // neither.
    LessonHeader free = timed;
    free.type = LessonFreeDrive;
    free.count = 0;
    ASSERT_EQ(WriteLessonFile("data\\training\\f.lsn", free, 3), nullptr);
    ASSERT_EQ(ReadLessonFile(&read, "f", nullptr), 1);
    EXPECT_EQ(read.firstTime, 0);
    EXPECT_EQ(read.secondTime, 0);
    EXPECT_EQ(read.timeLimit, FreeDriveTimeLimit);
    EXPECT_EQ(read.count, 1);
    EXPECT_EQ(ReadLessonFile(&read, "missing", nullptr), 0);
}

TEST_F(LessonFilesTest, FieldsEndAtTheirLastByteACutFileIsRefusedAndABodyCodeNamesItsCar)
{
    LessonHeader header = Timed();
    // Both fields are filled to the last byte with no terminating null, so the reader has to end
    // them itself, at the cost of the last character.
    std::memset(header.layout, 'x', sizeof(header.layout));
    std::memset(header.picture, 'p', sizeof(header.picture));
    CopyString(header.car, "KT", sizeof(header.car));
    ASSERT_EQ(WriteLessonFile("data\\training\\full.lsn", header, 3), nullptr);
    LessonHeader read;
    ASSERT_EQ(ReadLessonFile(&read, "full", nullptr), 1);
    EXPECT_EQ(std::strlen(read.layout), sizeof(read.layout) - 1);
    EXPECT_EQ(std::strlen(read.picture), sizeof(read.picture) - 1);
    // "KT" is one car's body; "FM" is the body of three and stays as it is.
    EXPECT_STREQ(read.car, "Kestrel Turbo");
    CopyString(header.car, "FM", sizeof(header.car));
    ASSERT_EQ(WriteLessonFile("data\\training\\full.lsn", header, 3), nullptr);
    ASSERT_EQ(ReadLessonFile(&read, "full", nullptr), 1);
    EXPECT_STREQ(read.car, "FM");

    // The same file was read successfully just above, so the one missing byte is what makes it
    // fail.
    fs::resize_file("data/training/full.lsn", LessonFileSize - 1);
    EXPECT_EQ(ReadLessonFile(&read, "full", nullptr), 0);
}

TEST_F(LessonFilesTest, TheListKeepsAtMost256EntriesAndNoMoreThanTheFileHolds)
{
    struct Case {
        int stated;
        int written;
        int expected;
    };
    // 300 real entries stop at the cap of 256. Counts of -1 and 40 stop at the 3 and 2 entries
    // present, while a count of 0 gives an empty list although 4 entries follow it.
    for (const Case &c : {Case{300, 300, 256}, Case{5, 5, 5}, Case{-1, 3, 3}, Case{40, 2, 2}, Case{0, 4, 0}}) {
        WriteList(c.stated, c.written);
        ReadLessonList(&list, nullptr);
        EXPECT_EQ(list.count, c.expected) << c.stated << " " << c.written;
        // The case with no entries must not touch entries[1].
        if (list.count > 1) {
            EXPECT_STREQ(list.entries[1].name, "l1");
            EXPECT_EQ(list.entries[1].difficulty, 1);
            // Without a text file the title is the name.
            EXPECT_STREQ(list.entries[1].title, "l1");
        }
    }
    fs::remove("data/training/lessons.lll");
    ReadLessonList(&list, nullptr);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.entries, nullptr);
}

TEST_F(LessonFilesTest, TitlesComeFromTheLanguageThenItsSisterThenThePlainText)
{
    // Lesson l0 has all three texts, l1 lacks the one in the current language, and l2 has only a
    // plain text without the at sign, so its title falls back to the name.
    WriteList(3, 3);
    WriteText("l0_Deutsch.txt", "@Erste Stunde\nZiel\n");
    WriteText("l0_Dansk.txt", "@Sister title\n");
    WriteText("l0.txt", "@Plain title\n");
    WriteText("l1_Dansk.txt", "@Sister only\n");
    WriteText("l1.txt", "@Plain one\n");
    WriteText("l2.txt", "No at sign on the first line\n");
    CopyString(LanguageName, "Deutsch", sizeof(LanguageName));
    ReadLessonList(&list, "Dansk");
    ASSERT_EQ(list.count, 3);
    EXPECT_STREQ(list.entries[0].title, "Erste Stunde");
    EXPECT_STREQ(list.entries[1].title, "Sister only");
    EXPECT_STREQ(list.entries[2].title, "l2");
    // With neither a language nor a sister, l0 skips its two language texts and takes the plain
    // one.
    LanguageName[0] = 0;
    ReadLessonList(&list, nullptr);
    EXPECT_STREQ(list.entries[0].title, "Plain title");
    // A long title is cut to the 47 characters the entry holds.
    WriteText("l0.txt", ("@" + std::string(80, 'T') + "\r\n").c_str());
    // The 80 letters also end in "\r\n", and the cut leaves room for the terminating null.
    ReadLessonList(&list, nullptr);
    EXPECT_EQ(std::strlen(list.entries[0].title), static_cast<size_t>(LessonTitleSize - 1));
}

}  // namespace
