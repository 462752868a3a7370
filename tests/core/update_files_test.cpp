/*
 * Checks how a list of files to replace after an update is read: a count, then fixed-size entries
 * whose names must stay inside the program folder. Helpers build such lists byte by byte, and the
 * tests damage them in one place at a time. The readers return null on success and an error
 * otherwise, and a refused list must leave no entries behind. The last test covers where a listed
 * file waits before it is put in place.
 */
#include "core/update_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/test_files.h"

namespace {

struct Entry {
    std::string name;
    uint8_t field;
};

void PutU32(std::vector<uint8_t> *bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        // Shifting writes the lowest byte first whatever the byte order of the machine.
        bytes->push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// kzv_restart.bin as the program writes it: the count, then the 48-byte
// entries (the name's field filled with zeros, the restarter field with the
// given byte).
std::vector<uint8_t> RestartBytes(const std::vector<Entry> &entries)
{
    std::vector<uint8_t> bytes;
    PutU32(&bytes, static_cast<uint32_t>(entries.size()));
    for (const Entry &entry : entries) {
        uint8_t record[48] = {};
        // A name of 40 characters or more fills its field and leaves no terminator; shorter ones
        // end in the zeros set above.
        std::memcpy(record, entry.name.data(), std::min<size_t>(entry.name.size(), 40));
        std::memset(record + 40, entry.field, 8);
        bytes.insert(bytes.end(), record, record + sizeof(record));
    }
    return bytes;
}

// Both slashes separate folders, and an empty or ".." part is refused wherever it stands. Dots
// inside a name, as in "a.b.c", are fine. A colon after the first letter is refused even without a
// slash, because "C:x.exe" names another drive.
TEST(UpdateFilesTest, OnlyPlainNamesInsideTheProgramFolderPass)
{
    struct Case {
        const char *name;
        bool plain;
    };
    const Case cases[] = {
        {"kzv", true},
        {"data/misc/new.dat", true},
        {"data\\language\\en.txt", true},
        {"a.b.c", true},
        {"", false},
        {"..", false},
        {"../kzv", false},
        {"data/../../x", false},
        {"data/..", false},
        {"/etc/passwd", false},
        {"\\x.dll", false},
        {"C:x.exe", false},
        {"c:\\x.exe", false},
        {"data//x.dat", false},
        {"data\\/x.dat", false},
        {"data/", false},
        {"data\\", false},
        {"data/a\nb", false},
        {"data/a\x7f" "b", true},  // only control bytes below 32 are refused
    };
    for (const Case &c : cases) {
        char field[RestartEntryNameSize] = {};
        // The last byte stays zero, so each of these names ends inside its field.
        std::strncpy(field, c.name, sizeof(field) - 1);
        EXPECT_EQ(IsPlainRelativeName(field, sizeof(field)), c.plain) << c.name;
    }
    // The name must end inside its field: 39 characters do, 40 do not.
    char full[RestartEntryNameSize];
    std::memset(full, 'n', sizeof(full));
    full[39] = 0;
    EXPECT_TRUE(IsPlainRelativeName(full, sizeof(full)));
    full[39] = 'n';
    EXPECT_FALSE(IsPlainRelativeName(full, sizeof(full)));
    EXPECT_FALSE(IsPlainRelativeName(nullptr, 40));
    // With a size of zero there is no room for even the terminator, so the name cannot be valid.
    EXPECT_FALSE(IsPlainRelativeName("kzv", 0));
}

TEST(UpdateFilesTest, ReadsTheEntriesTheFileHolds)
{
    // Different filler bytes tell the two records apart, and the checks below look at the last
    // byte of one field and the first of the other.
    const std::vector<uint8_t> bytes = RestartBytes({{"kzv", 7}, {"data/misc/new.dat", 9}});
    std::vector<RestartEntry> entries;
    ASSERT_EQ(ReadRestartEntries(bytes.data(), bytes.size(), &entries), nullptr);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_STREQ(entries[0].fileName, "kzv");
    EXPECT_EQ(entries[0].restarterField[7], 7);
    EXPECT_STREQ(entries[1].fileName, "data/misc/new.dat");
    EXPECT_EQ(entries[1].restarterField[0], 9);

    const std::vector<uint8_t> none = RestartBytes({});
    // Old entries are put in first, to show that a valid list with a count of zero clears them.
    entries.resize(3);
    EXPECT_EQ(ReadRestartEntries(none.data(), none.size(), &entries), nullptr);
    EXPECT_TRUE(entries.empty());

    WriteFileBytes(RestartFileName, bytes);
    ASSERT_EQ(LoadRestartFile(RestartFileName, &entries), nullptr);
    EXPECT_EQ(entries.size(), 2u);
    // The vector still holds two entries here; a failed load has to empty it.
    EXPECT_NE(LoadRestartFile("missing.bin", &entries), nullptr);
    EXPECT_TRUE(entries.empty());
}

TEST(UpdateFilesTest, RefusesAFileWhoseCountOrNamesAreWrong)
{
    const std::vector<uint8_t> good = RestartBytes({{"kzv", 0}, {"data/a.dat", 0}});
    std::vector<uint8_t> truncated(good.begin(), good.end() - 1);
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    std::vector<uint8_t> countTooHigh = good;
    // The first byte is the lowest of the count. Three entries need 4 + 3 x 48 = 148 bytes, but
    // the file has 100.
    countTooHigh[0] = 3;
    std::vector<uint8_t> hugeCount = good;
    // Sets the highest byte, which makes the count 0xFF000002. That many entries of 48 bytes
    // exceed 32 bits, so the size check must not be done in 32-bit arithmetic.
    hugeCount[3] = 0xFF;
    std::vector<uint8_t> unended = RestartBytes({{"kzv", 0}});
    // Skips the four count bytes and fills the whole name field, leaving no terminator in it.
    std::memset(unended.data() + 4, 'n', 40);
    const std::vector<uint8_t> shortCount = {2, 0};

    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
    };
    // One bad entry refuses the whole list, even after a good one. Names count as the same
    // regardless of letter case and kind of slash, so "data/a.dat" and "DATA\\A.dat" clash.
    const std::vector<Case> cases = {
        {"truncated", truncated},
        {"a byte after the last entry", longer},
        {"a count above the entries", countTooHigh},
        {"a count far above the entries", hugeCount},
        {"a name without its end", unended},
        {"a count cut short", shortCount},
        {"empty", {}},
        {"outside the folder", RestartBytes({{"kzv", 0}, {"../kzv", 0}})},
        {"an absolute path", RestartBytes({{"/usr/bin/kzv", 0}})},
        {"a drive letter", RestartBytes({{"c:\\kzv.exe", 0}})},
        {"an empty folder name", RestartBytes({{"data//a.dat", 0}})},
        {"an empty name", RestartBytes({{"", 0}})},
        {"a name listed twice", RestartBytes({{"data/a.dat", 0}, {"DATA\\A.dat", 0}})},
    };
    for (const Case &c : cases) {
        // Starts with one entry, so the check for an empty list proves that the failure cleared
        // it.
        std::vector<RestartEntry> entries(1);
        EXPECT_NE(ReadRestartEntries(c.bytes.data(), c.bytes.size(), &entries), nullptr) << c.what;
        EXPECT_TRUE(entries.empty()) << c.what;
    }
}

TEST(UpdateFilesTest, StagedFilesWaitInTheUpdateFolder)
{
    char path[64];
    // The folder is put in front and the name's own backslashes stay unchanged.
    ASSERT_TRUE(StagedUpdatePath("data\\misc\\a.dat", path, sizeof(path)));
    EXPECT_STREQ(path, "update/data\\misc\\a.dat");
    char small[8];
    // The full path needs 17 characters and a terminator; a buffer that is too small gives false,
    // not a shortened path.
    EXPECT_FALSE(StagedUpdatePath("data/a.dat", small, sizeof(small)));
}

}  // namespace
