/*
 * Exercises a small password list that is kept in memory and mirrored in data/misc/ssp.bin. A test
 * picks a join target through the global server settings, puts a password into HostPassword and
 * stores it; recalling goes the other way and fills HostPassword for the current target. Which
 * record is meant depends on those globals alone, so the target has to be set before each store or
 * recall meant for another host. Reloading from the file shows what was really written, and
 * hand-built files show which contents the loader accepts.
 */
#include "net/stored_passwords.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/command_line.h"
#include "core/settings.h"
#include "core/text_utils.h"
#include "race/race_links.h"
#include "tests/join_settings_guard.h"
#include "tests/test_files.h"

namespace {

// Sits outside the fixture because the lambda that fills it captures nothing and so cannot reach a
// member. It outlives each test, hence the clear in SetUp.
std::vector<std::string> StoredPasswordMessages;

// The join target settings, the list and ssp.bin in the scratch folder; each
// test starts with no file, an empty list and the printed messages caught.
class StoredPasswordsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saved before the reset below; TearDown puts this copy back.
        savedLinks = RaceLinks;
        RaceLinks = RaceLinkServices{};
        RaceLinks.printMessage = [](const char *text, int) { StoredPasswordMessages.emplace_back(text); };
        StoredPasswordMessages.clear();
        std::memcpy(savedJoinPassword, CommandLineSettings.joinPassword, sizeof(savedJoinPassword));
        CommandLineSettings.joinPassword[0] = 0;
        std::filesystem::create_directories("data/misc");
        std::filesystem::remove("data/misc/ssp.bin");
        ClearStoredPasswords();
        HostPassword[0] = 0;
    }
    void TearDown() override
    {
        ClearStoredPasswords();
        HostPassword[0] = 0;
        std::memcpy(CommandLineSettings.joinPassword, savedJoinPassword, sizeof(savedJoinPassword));
        RaceLinks = savedLinks;
    }

    // Leaves the address and port of an earlier target in place; AddressName alone decides which
    // of the two the key is made from.
    static void TargetByName(const char *name)
    {
        AddressName = 1;
        CopyString(ServerName, name, sizeof(ServerName));
    }
    static void TargetByAddress(const char *ip, const char *port)
    {
        AddressName = 0;
        CopyString(ServerIp, ip, sizeof(ServerIp));
        CopyString(ServerPort, port, sizeof(ServerPort));
    }
    // The password travels through HostPassword, as StorePassword takes no argument. An empty one
    // deletes the target's record.
    static void Store(const char *password)
    {
        CopyString(HostPassword, password, sizeof(HostPassword));
        StorePassword();
    }
    // Overwrites HostPassword, with an empty string when no record matches the target.
    static std::string Recalled()
    {
        RecallStoredPassword();
        return HostPassword;
    }
    static std::vector<uint8_t> FileBytes() { return ReadFileBytes("data/misc/ssp.bin"); }
    static void WriteFile(const std::vector<uint8_t> &bytes) { WriteFileBytes("data/misc/ssp.bin", bytes); }
    // A file of the given count word followed by the records' bytes.
    static std::vector<uint8_t> FileOf(uint32_t count, const std::vector<uint8_t> &records)
    {
        std::vector<uint8_t> bytes = {'K', 'Z', 'V', 'S', 'S', 'P', 0, 0};
        // Low byte first: a count of 2 becomes 02 00 00 00. The count is not checked against the
        // records, so a test can make the two disagree.
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(static_cast<uint8_t>(count >> (8 * i)));
        }
        bytes.insert(bytes.end(), records.begin(), records.end());
        return bytes;
    }

    RaceLinkServices savedLinks{};
    JoinSettingsGuard savedJoinSettings;
    char savedJoinPassword[sizeof(CommandLineSettings.joinPassword)] = {};
};

TEST_F(StoredPasswordsTest, ColourCodesAndLetterCaseOfAHostNameGiveOneKey)
{
    TargetByName("^1My ^7Host");
    const uint32_t coloured = GetStoredPasswordKey();
    TargetByName("MY HOST");
    EXPECT_EQ(GetStoredPasswordKey(), coloured);
    TargetByName("my host");
    EXPECT_EQ(GetStoredPasswordKey(), coloured);
    // One letter more must give another key, or a constant key would pass the checks above.
    TargetByName("My Hosts");
    EXPECT_NE(GetStoredPasswordKey(), coloured);

    // Stored under one spelling, recalled under the other.
    TargetByName("^1My Host");
    Store("secret");
    TargetByName("MY HOST");
    EXPECT_EQ(Recalled(), "secret");
    // Still one record: recalling under the other spelling adds none.
    EXPECT_EQ(StoredPasswords.count, 1);
}

TEST_F(StoredPasswordsTest, AddressAndNameOfOneHostKeepTwoRecordsThatSurviveTheFile)
{
    TargetByAddress("10.0.0.5", "63392");
    Store("by address");
    TargetByName("Office Host");
    Store("by name");
    ASSERT_EQ(StoredPasswords.count, 2);

    // The file: header, count and the records as in memory.
    const std::vector<uint8_t> bytes = FileBytes();
    ASSERT_EQ(bytes.size(), 8u + 4u + 2u * StoredPasswordRecordSize);
    // The explicit length of 8 keeps the two zero bytes, at which a plain literal would end.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), std::string("KZVSSP\0\0", 8));
    EXPECT_EQ(bytes[8], 2);
    // Records start at byte 12, after 8 header bytes and the 4-byte count: the key at 12, the
    // password at 16. The address was stored first, so its key comes first.
    uint32_t firstKey = 0;
    std::memcpy(&firstKey, &bytes[12], 4);
    TargetByAddress("10.0.0.5", "63392");
    EXPECT_EQ(firstKey, GetStoredPasswordKey());
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&bytes[16])), "by address");

    // Empties only the list in memory; the file keeps both records, which the load below brings
    // back.
    ClearStoredPasswords();
    EXPECT_EQ(Recalled(), "");
    LoadStoredPasswords();
    ASSERT_EQ(StoredPasswords.count, 2);
    EXPECT_EQ(Recalled(), "by address");
    TargetByName("Office Host");
    EXPECT_EQ(Recalled(), "by name");
    // The port is part of the key: 63393 instead of 63392 finds nothing.
    TargetByAddress("10.0.0.5", "63393");
    EXPECT_EQ(Recalled(), "");
    EXPECT_TRUE(StoredPasswordMessages.empty());
}

TEST_F(StoredPasswordsTest, ChangingAndClearingTheFieldRewriteTheFile)
{
    TargetByName("First");
    Store("one");
    TargetByName("Second");
    Store("two");
    TargetByName("Third");
    Store("three");
    ASSERT_EQ(FileBytes().size(), 12u + 3u * StoredPasswordRecordSize);

    // A new password replaces the stored one, cut to 15 characters.
    TargetByName("Second");
    Store("a password of twenty");
    // Reloading shows that the cut password, not the full one, reached the file.
    LoadStoredPasswords();
    EXPECT_EQ(Recalled(), "a password of t");

    // Clearing the field removes the record; the ones behind it move up.
    Store("");
    EXPECT_EQ(StoredPasswords.count, 2);
    const std::vector<uint8_t> bytes = FileBytes();
    ASSERT_EQ(bytes.size(), 12u + 2u * StoredPasswordRecordSize);
    EXPECT_EQ(bytes[8], 2);
    LoadStoredPasswords();
    EXPECT_EQ(Recalled(), "");
    TargetByName("First");
    EXPECT_EQ(Recalled(), "one");
    TargetByName("Third");
    EXPECT_EQ(Recalled(), "three");

    // The last records removed: an empty list and a file with count 0.
    Store("");
    TargetByName("First");
    Store("");
    EXPECT_EQ(StoredPasswords.count, 0);
    // An emptied list holds no array at all, not one of length zero.
    EXPECT_EQ(StoredPasswords.records, nullptr);
    EXPECT_EQ(FileBytes(), FileOf(0, {}));
}

TEST_F(StoredPasswordsTest, ADamagedFileIsRefusedAndPasswordsAreEndedInTheirField)
{
    // Read as a little-endian number, these key bytes give 0x04030201.
    std::vector<uint8_t> record = {1, 2, 3, 4};
    record.insert(record.end(), 16, 'p');   // a password that fills its field
    // Only one 20-byte record follows each count, so even 2 claims too much. The two largest are
    // the highest signed value and -1 when read as signed; multiplied by 20 in 32 bits, both wrap
    // to -20.
    const uint32_t counts[] = {2, 1000, 0x7FFFFFFF, 0xFFFFFFFF};
    for (const uint32_t count : counts) {
        StoredPasswordMessages.clear();
        WriteFile(FileOf(count, record));
        LoadStoredPasswords();
        EXPECT_EQ(StoredPasswords.count, 0) << count;
        ASSERT_EQ(StoredPasswordMessages.size(), 1u) << count;
        EXPECT_EQ(StoredPasswordMessages[0], "File is corrupted : data\\misc\\ssp.bin");
    }

    StoredPasswordMessages.clear();
    WriteFile(FileOf(1, record));
    LoadStoredPasswords();
    ASSERT_EQ(StoredPasswords.count, 1);
    EXPECT_EQ(StoredPasswords.records[0].key, 0x04030201u);
    // Sixteen letters leave no room for a terminator, so loading gives up the last one and 15
    // remain.
    EXPECT_EQ(std::string(StoredPasswords.records[0].password), std::string(15, 'p'));

    // A file of another kind or version leaves the list empty.
    std::vector<uint8_t> other = FileOf(1, record);
    // Changes the last header byte only. The record is still valid, so the header alone causes the
    // refusal, which prints no message and also drops the record loaded before.
    other[7] = 1;
    WriteFile(other);
    LoadStoredPasswords();
    EXPECT_EQ(StoredPasswords.count, 0);
    EXPECT_TRUE(StoredPasswordMessages.empty());
}

TEST_F(StoredPasswordsTest, AJoinAtStartStoresTheCommandLinePasswordOrRecallsTheStoredOne)
{
    TargetByAddress("127.0.0.1", "29999");
    Store("kept");
    // Emptied so that "kept" can only come from the list; SetUp left the command line password
    // empty.
    HostPassword[0] = 0;
    TakeStartJoinPassword();
    EXPECT_STREQ(HostPassword, "kept");

    CopyString(CommandLineSettings.joinPassword, "given", sizeof(CommandLineSettings.joinPassword));
    TakeStartJoinPassword();
    EXPECT_STREQ(HostPassword, "given");
    // The given password replaced "kept" under the same key and was written out: the reloaded list
    // has one record, not two.
    LoadStoredPasswords();
    EXPECT_EQ(StoredPasswords.count, 1);
    EXPECT_EQ(Recalled(), "given");
}

}  // namespace
