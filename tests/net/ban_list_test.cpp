#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "net/ban_list.h"
#include "net/game_batch.h"
#include "net/socket_layer.h"
#include "race/race_links.h"
#include "vehicle/car_network_services.h"

namespace {

std::time_t BanTestNow = 1700000000;
std::vector<std::string> BanTestMessages;

std::time_t BanTestClock()
{
    return BanTestNow;
}

// The bans file in the scratch folder, a fake wall clock and the printed
// messages; each test starts with no file and an empty list.
class BanListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedLinks = RaceLinks;
        RaceLinks = RaceLinkServices{};
        RaceLinks.printMessage = [](const char *text, int) { BanTestMessages.emplace_back(text); };
        BanTestMessages.clear();
        BanTestNow = 1700000000;
        SetBanWallClock(BanTestClock);
        std::filesystem::create_directories("data/misc");
        std::filesystem::remove("data/misc/bans.ban");
        BanList.count = 0;
    }
    void TearDown() override
    {
        SetBanWallClock(nullptr);
        RaceLinks = savedLinks;
        BanList.count = 0;
    }

    static std::vector<uint8_t> FileBytes()
    {
        std::ifstream in("data/misc/bans.ban", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void WriteBytes(const std::vector<uint8_t> &bytes)
    {
        std::ofstream out("data/misc/bans.ban", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    RaceLinkServices savedLinks{};
};

TEST_F(BanListTest, TheFileHoldsTheHeaderTheCountAndEachRecordWithZeroReservedBytes)
{
    AddBan("A name longer than twenty-three", 2);
    const std::vector<uint8_t> bytes = FileBytes();
    ASSERT_EQ(bytes.size(), 16u + 40u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "KZVBAN");
    EXPECT_EQ(bytes[6], 0);  // version 246, high byte first
    EXPECT_EQ(bytes[7], 246);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 8, bytes.begin() + 12), std::vector<uint8_t>(4, 0));
    EXPECT_EQ(bytes[12], 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&bytes[16])), "A name longer than twen");
    uint64_t time = 0;
    uint32_t hours = 0;
    std::memcpy(&time, &bytes[16 + 24], 8);
    std::memcpy(&hours, &bytes[16 + 32], 4);
    EXPECT_EQ(time, (static_cast<uint64_t>(BanTestNow) + 11644473600ull) * 10000000ull);
    EXPECT_EQ(hours, 48u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 16 + 36, bytes.end()), std::vector<uint8_t>(4, 0));

    // Read back by another host.
    BanList.count = 0;
    LoadBanList();
    ASSERT_EQ(BanList.count, 1);
    EXPECT_STREQ(BanList.records[0].name, "A name longer than twen");
    EXPECT_EQ(BanList.records[0].hours, 48u);
}

TEST_F(BanListTest, ABanIsRenewedNotAddedAndNamesMatchInAnyCase)
{
    AddBan("Driver", 1);
    BanTestNow += 3600;
    AddBan("DRIVER", 3);
    LoadBanList();
    ASSERT_EQ(BanList.count, 1);
    EXPECT_STREQ(BanList.records[0].name, "Driver");
    EXPECT_EQ(BanList.records[0].hours, 72u);
    EXPECT_TRUE(IsUserBanned("driver"));
    EXPECT_FALSE(IsUserBanned("Driver2"));
    UnbanUser("dRiVeR");
    EXPECT_FALSE(IsUserBanned("Driver"));
    EXPECT_EQ(FileBytes()[12], 0);
}

TEST_F(BanListTest, BansLastTheirHoursAndNoSecondLonger)
{
    struct Case {
        int days;
        std::time_t lasts;
    } cases[] = {{0, 12 * 3600}, {1, 24 * 3600}, {5, 5 * 24 * 3600}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.days);
        BanTestNow = 1700000000;
        UnbanUser("Someone");
        AddBan("Someone", c.days);
        BanTestNow += c.lasts;
        EXPECT_TRUE(IsUserBanned("Someone"));
        BanTestNow += 1;
        EXPECT_FALSE(IsUserBanned("Someone"));
    }
}

TEST_F(BanListTest, AFullListDropsItsFirstBanForANewOne)
{
    for (int i = 0; i < BanListCapacity; ++i) {
        AddBan(("user" + std::to_string(i)).c_str(), 1);
    }
    ASSERT_EQ(BanList.count, BanListCapacity);
    AddBan("newcomer", 1);
    LoadBanList();
    ASSERT_EQ(BanList.count, BanListCapacity);
    EXPECT_STREQ(BanList.records[0].name, "user1");
    EXPECT_STREQ(BanList.records[BanListCapacity - 1].name, "newcomer");
    EXPECT_FALSE(IsUserBanned("user0"));
}

// A damaged file empties the list with the corrupted-file message; a
// missing one leaves the list as it was; each name is ended at its 24th byte.
TEST_F(BanListTest, DamagedAndMissingFiles)
{
    AddBan("Kept", 1);
    const std::vector<uint8_t> good = FileBytes();
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        int count;  // -1: the corrupted-file message and an empty list
    };
    std::vector<uint8_t> firstWord = good;
    firstWord[8] = 1;
    std::vector<uint8_t> countBeyondRecords = good;
    countBeyondRecords[12] = 2;
    std::vector<uint8_t> countBeyondList(16 + 401 * 40, 0);
    std::copy(good.begin(), good.begin() + 16, countBeyondList.begin());
    countBeyondList[12] = 401 & 0xFF;
    countBeyondList[13] = 401 >> 8;
    std::vector<uint8_t> truncatedHeader(good.begin(), good.begin() + 14);
    std::vector<uint8_t> unterminated = good;
    std::memset(&unterminated[16], 'x', 24);
    std::vector<uint8_t> otherId = good;
    otherId[0] = 'X';
    const Case cases[] = {
        {"good", good, 1},
        {"first word not 0", firstWord, -1},
        {"count beyond its records", countBeyondRecords, -1},
        {"count beyond 400", countBeyondList, -1},
        {"cut in its header words", truncatedHeader, -1},
        {"name without its end", unterminated, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(c.bytes);
        BanList.count = 7;
        BanTestMessages.clear();
        LoadBanList();
        if (c.count < 0) {
            EXPECT_EQ(BanList.count, 0);
            ASSERT_EQ(BanTestMessages.size(), 1u);
            EXPECT_EQ(BanTestMessages[0].rfind("File is corrupted :", 0), 0u) << BanTestMessages[0];
        } else {
            EXPECT_EQ(BanList.count, c.count);
            EXPECT_TRUE(BanTestMessages.empty());
            EXPECT_LT(std::strlen(BanList.records[0].name), 24u);
        }
    }
    // A file of another kind, or none at all, changes nothing.
    WriteBytes(otherId);
    BanList.count = 7;
    LoadBanList();
    EXPECT_EQ(BanList.count, 7);
    std::filesystem::remove("data/misc/bans.ban");
    LoadBanList();
    EXPECT_EQ(BanList.count, 7);
}

// The wrong-way rule bans a connection's user name for 12 hours; an empty
// name, or a connection that is not there, bans nobody.
TEST_F(BanListTest, TheCarRulesBanAConnectionsUserNameForTwelveHours)
{
    const CarNetworkServices savedNetwork = CarNetwork;
    const int savedCount = ConnCount;
    const Conn savedConns[2] = {ConnTable[0], ConnTable[1]};
    RegisterBanList();
    ASSERT_NE(CarNetwork.imposeShortBan, nullptr);
    ConnCount = 2;
    std::memset(ConnTable[1].userName, 0, sizeof(ConnTable[1].userName));
    std::strcpy(ConnTable[1].userName, "wrongway");
    std::memset(ConnTable[0].userName, 0, sizeof(ConnTable[0].userName));
    CarNetwork.imposeShortBan(0);
    CarNetwork.imposeShortBan(5);
    EXPECT_FALSE(std::filesystem::exists("data/misc/bans.ban"));
    CarNetwork.imposeShortBan(1);
    BanTestNow += 12 * 3600;
    EXPECT_TRUE(IsUserBanned("WrongWay"));
    BanTestNow += 1;
    EXPECT_FALSE(IsUserBanned("WrongWay"));
    EXPECT_EQ(BanList.count, 0);
    CarNetwork = savedNetwork;
    ConnCount = savedCount;
    ConnTable[0] = savedConns[0];
    ConnTable[1] = savedConns[1];
}

// A ban prints which ban it is and keeps it in the file; ban or kick, the
// first connected socket from the given one on with the user name drops its
// guest connection with the matching leave reason. The host's own
// connection and a socket outside the connected part are never dropped.
TEST_F(BanListTest, BanUserPrintsTheBanAndDropsTheFirstMatchingGuestFromTheSocket)
{
    const int savedCount = ConnCount;
    const int savedSockets = ConnectedSocketCount.load();
    std::vector<Conn> savedConns(ConnTable, ConnTable + 5);
    std::vector<SocketRecord> savedRecords(SocketTable, SocketTable + 4);
    const char *const users[4] = {"Host", "Alpha", "driver", "DRIVER"};
    for (int i = 0; i < 4; ++i) {
        SocketTable[i].Clear();
        std::strncpy(SocketTable[i].userName, users[i], sizeof(SocketTable[i].userName));
        SocketTable[i].connIndex = static_cast<uint8_t>(i);
        ConnTable[i].leaving = 0;
    }
    ConnectedSocketCount.store(4);
    ConnCount = 4;

    struct Case {
        bool ban;
        int days;
        int socket;
        const char *message;  // null: a kick prints nothing
        uint32_t hours;
        int dropped;          // connection whose leaving is set, -1 none
    };
    const Case cases[] = {
        {true, 0, 0, "12 hour ban imposed on user name", 12, 2},
        {true, 1, 3, "User is banned for 1 day", 24, 3},
        {true, 5, -1, "User is banned for 5 days", 120, -1},
        {false, 0, 2, nullptr, 0, 2},
        {true, 2, 4, "User is banned for 2 days", 48, -1},
    };
    for (const Case &c : cases) {
        std::filesystem::remove("data/misc/bans.ban");
        BanList.count = 0;
        BanTestMessages.clear();
        for (int i = 0; i < 4; ++i) {
            ConnTable[i].leaving = 0;
        }
        BanUser("Driver", c.ban, c.days, c.socket);
        if (c.message != nullptr) {
            ASSERT_EQ(BanTestMessages.size(), 1u) << c.days;
            EXPECT_EQ(BanTestMessages[0], c.message);
            ASSERT_EQ(BanList.count, 1);
            EXPECT_EQ(BanList.records[0].hours, c.hours);
            EXPECT_TRUE(IsUserBanned("dRiVeR"));
        } else {
            EXPECT_TRUE(BanTestMessages.empty());
            EXPECT_FALSE(std::filesystem::exists("data/misc/bans.ban"));
        }
        for (int i = 0; i < 4; ++i) {
            const uint8_t expected = i == c.dropped ? (c.ban ? LeaveBanned : LeaveKicked) : 0;
            EXPECT_EQ(ConnTable[i].leaving, expected) << "connection " << i << " socket " << c.socket;
        }
    }

    // The host's own connection matches by name but is never dropped.
    BanUser("host", false, 0, 0);
    EXPECT_EQ(ConnTable[0].leaving, 0);

    ConnectedSocketCount.store(savedSockets);
    ConnCount = savedCount;
    std::copy(savedConns.begin(), savedConns.end(), ConnTable);
    std::copy(savedRecords.begin(), savedRecords.end(), SocketTable);
}

// A guest of a local network may have no user name. A ban of the empty name
// would turn away every such guest: none is added, one an older file holds
// matches nobody, and banning such a guest drops it as banned, keeping no
// ban and printing none.
TEST_F(BanListTest, TheEmptyUserNameIsNeverBannedButItsGuestLeavesAsBanned)
{
    BanList.count = 2;
    BanList.records[0] = BanRecord{};
    BanList.records[0].setTime = GetSystemFileTime();
    BanList.records[0].hours = 48;
    BanList.records[1] = BanList.records[0];
    std::strcpy(BanList.records[1].name, "named");
    SaveBanList();
    EXPECT_FALSE(IsUserBanned(""));
    EXPECT_FALSE(IsUserBanned(nullptr));
    EXPECT_TRUE(IsUserBanned("NAMED"));

    const std::vector<uint8_t> before = FileBytes();
    AddBan("", 2);
    AddBan(nullptr, 2);
    EXPECT_EQ(FileBytes(), before);

    const int savedCount = ConnCount;
    const int savedSockets = ConnectedSocketCount.load();
    std::vector<Conn> savedConns(ConnTable, ConnTable + 2);
    std::vector<SocketRecord> savedRecords(SocketTable, SocketTable + 2);
    for (int i = 0; i < 2; ++i) {
        SocketTable[i].Clear();
        SocketTable[i].connIndex = static_cast<uint8_t>(i);
        ConnTable[i].leaving = 0;
    }
    std::strcpy(SocketTable[0].userName, "host");
    ConnectedSocketCount.store(2);
    ConnCount = 2;
    BanTestMessages.clear();
    BanUser("", true, 2, 1);
    EXPECT_TRUE(BanTestMessages.empty());
    EXPECT_EQ(FileBytes(), before);
    EXPECT_EQ(ConnTable[1].leaving, LeaveBanned);
    EXPECT_EQ(ConnTable[0].leaving, 0);

    ConnectedSocketCount.store(savedSockets);
    ConnCount = savedCount;
    std::copy(savedConns.begin(), savedConns.end(), ConnTable);
    std::copy(savedRecords.begin(), savedRecords.end(), SocketTable);
}

}  // namespace
