/*
 * Checks the cache of user names by id that is kept in data/misc/usr.bin: loading, lookup,
 * storing, growth and saving. The fixture builds files byte by byte, and the tests run real loads
 * and saves on disk, then compare both the global UserNames table and the file. A test calls
 * LoadUserCache first, learns names through StoreCachedUser and ends a session with SaveUserCache,
 * whose result tells whether a file was written. The table, the service links and the caught
 * messages are shared globals, so the fixture resets them around each test.
 */
#include "net/user_cache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "race/race_links.h"
#include "tests/test_files.h"

namespace {

// Kept at namespace scope because the printMessage lambda captures nothing and so cannot reach a
// member of the fixture.
std::vector<std::string> CacheMessages;

// usr.bin in the scratch folder: each test starts with no file, an empty
// cache and the printed messages caught.
class UserCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The links are global and outlive the test, so a copy is kept here for TearDown to put
        // back.
        savedLinks = RaceLinks;
        RaceLinks = RaceLinkServices{};
        RaceLinks.printMessage = [](const char *text, int) { CacheMessages.emplace_back(text); };
        CacheMessages.clear();
        std::filesystem::create_directories("data/misc");
        // remove_all rather than remove, since one test puts a folder at this path.
        std::filesystem::remove_all(FilePath);
        FreeUserCache();
    }
    void TearDown() override
    {
        FreeUserCache();
        std::filesystem::remove_all(FilePath);
        RaceLinks = savedLinks;
    }

    static constexpr const char *FilePath = "data/misc/usr.bin";

    // Writes the low byte first whatever the byte order of the machine: 0x01020304 becomes 04 03
    // 02 01.
    static void PushU32(std::vector<uint8_t> &bytes, uint32_t value)
    {
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
        }
    }
    // A file of the given version and count word followed by the records.
    static std::vector<uint8_t> FileOf(int version, uint32_t count, const std::vector<uint8_t> &records)
    {
        // The header is 16 bytes: six letters of id, the version with its high byte first, then
        // the count at offset 8 with its low byte first and four zero bytes. Version 3 is
        // therefore stored as 00 03, while a count of 3 is 03 00 00 00.
        std::vector<uint8_t> bytes = {'K', 'Z', 'V', 'U', 'S', 'R', static_cast<uint8_t>(version >> 8),
                                      static_cast<uint8_t>(version)};
        PushU32(bytes, count);
        PushU32(bytes, 0);
        bytes.insert(bytes.end(), records.begin(), records.end());
        return bytes;
    }
    static std::vector<uint8_t> Record(uint32_t id, const std::string &name)
    {
        std::vector<uint8_t> bytes;
        PushU32(bytes, id);
        PushU32(bytes, 0);
        // Pads a short name with zeros and cuts a long one, so the record size stays fixed. A name
        // that fills the field gets no ending zero.
        for (int i = 0; i < CachedUserNameSize; ++i) {
            bytes.push_back(i < static_cast<int>(name.size()) ? static_cast<uint8_t>(name[i]) : 0);
        }
        return bytes;
    }
    static std::string NameOf(uint32_t id)
    {
        // A missing user becomes a text that no test stores, so a failed lookup shows as a
        // mismatch instead of a null dereference.
        const CachedUser *user = FindCachedUser(id);
        return user != nullptr ? user->name : "<none>";
    }
    static std::string Learn(uint32_t id)
    {
        // The name follows from the id, 8 giving "user8", so a test can work out the expected name
        // without keeping a list.
        const std::string name = "user" + std::to_string(id);
        StoreCachedUser(id, name.c_str());
        return name;
    }

    RaceLinkServices savedLinks;
};

TEST_F(UserCacheTest, AMissingFileGivesAnEmptyCacheWithRoomFor64)
{
    LoadUserCache();
    EXPECT_EQ(UserNames.count, 0);
    EXPECT_EQ(UserNames.capacity, UserCacheGrowth);
    EXPECT_TRUE(CacheMessages.empty());
    // Closing without a name learnt makes no file.
    EXPECT_FALSE(SaveUserCache());
    EXPECT_FALSE(std::filesystem::exists(FilePath));
}

TEST_F(UserCacheTest, OpeningAndClosingWithoutANewNameLeavesTheFileAlone)
{
    // A later version is read, and would be written back as version 0.
    std::vector<uint8_t> records = Record(7, "seven");
    const std::vector<uint8_t> more = Record(9, "nine");
    records.insert(records.end(), more.begin(), more.end());
    const std::vector<uint8_t> file = FileOf(3, 2, records);
    WriteFileBytes(FilePath, file);

    LoadUserCache();
    ASSERT_EQ(UserNames.count, 2);
    // The capacity after loading is the count in the file plus one growth step, so there is room
    // to learn names at once.
    EXPECT_EQ(UserNames.capacity, 2 + UserCacheGrowth);
    EXPECT_EQ(NameOf(9), "nine");
    EXPECT_FALSE(SaveUserCache());
    EXPECT_EQ(ReadFileBytes(FilePath), file);

    // Id 8 falls between the stored 7 and 9, so the expected file also shows that a new record is
    // inserted in id order and not appended.
    Learn(8);
    ASSERT_TRUE(SaveUserCache());
    std::vector<uint8_t> expected = Record(7, "seven");
    for (const std::vector<uint8_t> &record : {Record(8, "user8"), Record(9, "nine")}) {
        expected.insert(expected.end(), record.begin(), record.end());
    }
    EXPECT_EQ(ReadFileBytes(FilePath), FileOf(0, 3, expected));
    // Saved once: closing again writes nothing more.
    EXPECT_FALSE(SaveUserCache());
}

TEST_F(UserCacheTest, The65thNameSavesTheFileAndGrowsTheCapacity)
{
    LoadUserCache();
    // 64 names fill the first capacity exactly, which must not yet cause a save.
    for (uint32_t id = 1; id <= 64; ++id) {
        Learn(id * 3);
    }
    EXPECT_FALSE(std::filesystem::exists(FilePath));
    EXPECT_EQ(UserNames.capacity, 64);

    // This name finds the table full: the save comes first, then the growth by 64, and then the
    // insertion.
    Learn(100000);
    EXPECT_EQ(UserNames.count, 65);
    EXPECT_EQ(UserNames.capacity, 128);
    // The file holds the 64 names learnt before the 65th.
    const std::vector<uint8_t> saved = ReadFileBytes(FilePath);
    // The header plus 64 records. Byte 8 is the low byte of the count, enough to hold 64.
    ASSERT_EQ(saved.size(), 16u + 64u * CachedUserRecordSize);
    EXPECT_EQ(saved[8], 64);

    // Closing writes the 65th too, and a new session finds every name.
    ASSERT_TRUE(SaveUserCache());
    LoadUserCache();
    EXPECT_EQ(UserNames.count, 65);
    EXPECT_EQ(UserNames.capacity, 65 + 64);
    for (uint32_t id = 1; id <= 64; ++id) {
        EXPECT_EQ(NameOf(id * 3), "user" + std::to_string(id * 3));
    }
    EXPECT_EQ(NameOf(100000), "user100000");
}

TEST_F(UserCacheTest, AFailedSaveLosesNoLearntName)
{
    // A folder where the file should be: it cannot be written.
    std::filesystem::create_directories(FilePath);
    LoadUserCache();
    // Going past 64 forces the save that comes with growth, which fails here. The table must still
    // grow and keep the names on both sides of that point.
    for (uint32_t id = 1; id <= 70; ++id) {
        Learn(id);
    }
    EXPECT_EQ(UserNames.count, 70);
    for (uint32_t id = 1; id <= 70; ++id) {
        EXPECT_EQ(NameOf(id), "user" + std::to_string(id)) << id;
    }
    EXPECT_FALSE(SaveUserCache());
}

TEST_F(UserCacheTest, NamesAreSortedBySignedIdAndFoundByBinarySearch)
{
    LoadUserCache();
    const uint32_t ids[] = {500, 0xffffffffu, 3, 0x80000000u, 0x7fffffffu, 42};
    for (const uint32_t id : ids) {
        Learn(id);
    }
    // As signed numbers these are -2147483648, -1, 3, 42, 500 and 2147483647. An unsigned order
    // would put the first two last, and a search that compared differently from the insertion
    // would miss entries.
    const uint32_t sorted[] = {0x80000000u, 0xffffffffu, 3, 42, 500, 0x7fffffffu};
    ASSERT_EQ(UserNames.count, 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(UserNames.records[i].id, sorted[i]) << i;
    }
    for (const uint32_t id : ids) {
        EXPECT_EQ(NameOf(id), "user" + std::to_string(id));
    }
    // Neither id was stored; both fall between -1 and 42 in the order, so the search must end
    // inside the table without a match.
    EXPECT_EQ(FindCachedUser(4), nullptr);
    EXPECT_EQ(FindCachedUser(0), nullptr);
}

TEST_F(UserCacheTest, EachNameIsEndedWithinItsField)
{
    // The record's name field is full of X with no zero byte, so loading has to give up the last
    // character for the terminator.
    WriteFileBytes(FilePath, FileOf(0, 1, Record(5, std::string(CachedUserNameSize, 'X'))));
    LoadUserCache();
    ASSERT_EQ(UserNames.count, 1);
    EXPECT_EQ(NameOf(5), std::string(CachedUserNameSize - 1, 'X'));

    StoreCachedUser(6, std::string(40, 'Y').c_str());
    EXPECT_EQ(NameOf(6), std::string(CachedUserNameSize - 1, 'Y'));
}

TEST_F(UserCacheTest, ACountTheFileCannotHoldIsRefused)
{
    struct Case {
        const char *what;
        uint32_t count;
        int records;
        bool truncatedHeader;
    };
    // The huge count times the record size does not fit in 32 bits, so this row also covers a size
    // check that could wrap around.
    const Case cases[] = {
        {"a huge count", 0xfffffff0u, 2, false},
        {"one more than the records", 3, 2, false},
        {"a count and no room for it", 1, 0, false},
        {"the file ends inside the count", 1, 0, true},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> records;
        for (int i = 0; i < c.records; ++i) {
            const std::vector<uint8_t> record = Record(static_cast<uint32_t>(i + 1), "n");
            records.insert(records.end(), record.begin(), record.end());
        }
        std::vector<uint8_t> file = FileOf(0, c.count, records);
        if (c.truncatedHeader) {
            // The count takes bytes 8 to 11, so ten bytes leave half of it.
            file.resize(10);
        }
        WriteFileBytes(FilePath, file);
        CacheMessages.clear();
        LoadUserCache();
        EXPECT_EQ(UserNames.count, 0) << c.what;
        EXPECT_EQ(UserNames.capacity, UserCacheGrowth) << c.what;
        ASSERT_EQ(CacheMessages.size(), 1u) << c.what;
        EXPECT_EQ(CacheMessages[0], "File is corrupted : data\\misc\\usr.bin") << c.what;
        // The damaged file is not overwritten by closing without a new name.
        EXPECT_FALSE(SaveUserCache()) << c.what;
        EXPECT_EQ(ReadFileBytes(FilePath), file) << c.what;
    }
}

TEST_F(UserCacheTest, AFileOfAnotherIdGivesAnEmptyCache)
{
    std::vector<uint8_t> file = FileOf(0, 1, Record(5, "five"));
    // Changes the last of the six id letters and leaves count and record valid, so the id alone
    // must cause the refusal.
    file[5] = 'X';
    WriteFileBytes(FilePath, file);
    LoadUserCache();
    EXPECT_EQ(UserNames.count, 0);
    EXPECT_EQ(UserNames.capacity, UserCacheGrowth);
}

}  // namespace
