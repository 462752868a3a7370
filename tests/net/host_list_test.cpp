/*
 * Checks how host records become the filtered and sorted rows of the shown list. SetHostRecordAt
 * stores records in a full list, RebuildHostList builds the shown list from it, and the tests
 * compare the names left there. The filter words, the sort column and both lists are program-wide
 * state, so the fixture resets them before a test and puts the settings back after it. Room has to
 * be announced with AddHostRecord before records are stored, and the tests announce it again after
 * clearing.
 */
#include "net/host_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/settings.h"

namespace {

// Fields not set here stay 0 until a test changes them. With one guest and the low 20 car bits
// set, the record passes the empty-host filter and counts as allowing car 1.
HostRecord Answered(const char *name, int ping)
{
    HostRecord record = {};
    std::snprintf(record.name, sizeof(record.name), "%s", name);
    record.state = HostComplete;
    record.ping = static_cast<uint16_t>(ping);
    record.allowedCars = 0xfffff;
    record.maxGuests = 8;
    record.guests = 1;
    return record;
}

// The answer's text goes in the name field, and it is this text that the list groups equal answers
// by.
HostRecord TextAnswer(const char *text)
{
    HostRecord record = {};
    std::snprintf(record.name, sizeof(record.name), "%s", text);
    record.state = HostNoAnswer;
    return record;
}

std::vector<std::string> ShownNames()
{
    std::vector<std::string> names;
    for (int i = 0; i < HostList.shownCount; ++i) {
        names.emplace_back(HostList.shown[i].name);
    }
    return names;
}

// The filter words and the sort column as the tests set them, put back after.
class HostListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // TearDown restores these by index, so the order here must match the one there.
        saved = {RulesY, RulesN, FlagsY, FlagsN, MpFilter};
        savedColumn = HostSortColumn;
        RulesY = RulesN = FlagsY = FlagsN = MpFilter = 0;
        // Column 2 is ping; tests that leave it alone get their rows in ping order.
        HostSortColumn = 2;
        AddHostRecord(16);
    }
    void TearDown() override
    {
        ClearHostRecords();
        RulesY = saved[0];
        RulesN = saved[1];
        FlagsY = saved[2];
        FlagsN = saved[3];
        MpFilter = saved[4];
        HostSortColumn = savedColumn;
    }
    // Every record into the full list, then the shown list built.
    void Answer(const std::vector<HostRecord> &records)
    {
        for (const HostRecord &record : records) {
            SetHostRecordAt(record);
        }
        RebuildHostList();
    }
    std::vector<uint32_t> saved;
    int savedColumn = 0;
};

// Pings 50, 20, 50, 20, 10 give e first, then a before d at 20 and c before b at 50. A sort that
// is not stable could swap either pair.
TEST_F(HostListTest, EqualPingsKeepTheOrderTheirAnswersCame)
{
    Answer({Answered("c", 50), Answered("a", 20), Answered("b", 50), Answered("d", 20), Answered("e", 10)});
    EXPECT_EQ(ShownNames(), (std::vector<std::string>{"e", "a", "d", "c", "b"}));
    EXPECT_EQ(HostList.canJoin, 5);
}

TEST_F(HostListTest, SortColumnsOrderTheShownList)
{
    // Compared raw, '^' (0x5e) sorts before 'm' (0x6d), which would put ^1zed ahead of mike; with
    // the colour code skipped, zed goes last. z and m tie at 2 players, so max cars, 9 against 0,
    // puts mike first in column 4.
    HostRecord z = Answered("^1zed", 30);
    z.versionKey = 0x5a1c;
    z.playersInRace = 2;
    std::strcpy(z.track, "^LB");
    HostRecord a = Answered("Alpha", 20);
    a.versionKey = 0x5a1b;
    a.playersInRace = 5;
    std::strcpy(a.track, "^LC");
    HostRecord m = Answered("mike", 10);
    m.versionKey = 0x5a1d;
    m.playersInRace = 2;
    m.maxCars = 9;
    std::strcpy(m.track, "^LA");
    struct Case {
        int column;
        std::vector<std::string> order;
    };
    const Case cases[] = {
        {0, {"mike", "^1zed", "Alpha"}},   // version, newest first
        {1, {"Alpha", "mike", "^1zed"}},   // name without colour codes, any case
        {2, {"mike", "Alpha", "^1zed"}},   // ping
        {3, {"mike", "^1zed", "Alpha"}},   // track text
        {4, {"Alpha", "mike", "^1zed"}},   // players, then max cars
    };
    for (const Case &c : cases) {
        ClearHostRecords();
        AddHostRecord(4);
        HostSortColumn = c.column;
        Answer({z, a, m});
        EXPECT_EQ(ShownNames(), c.order) << "column " << c.column;
    }
}

// Three text answers with two different texts make two rows, the later text on top. wrongVersion
// counts the three hosts and not the rows.
TEST_F(HostListTest, HostsAnsweringWithTheSameTextShowAsOneCountedRow)
{
    Answer({TextAnswer("Host is KZV Z30"), Answered("open", 40), TextAnswer("Host is KZV Z30"),
            TextAnswer("Unknown error")});
    ASSERT_EQ(HostList.shownCount, 3);
    // The grouped texts go in front, each with its count where the port was.
    EXPECT_STREQ(HostList.shown[0].name, "Unknown error");
    EXPECT_EQ(HostList.shown[0].port, 1);
    EXPECT_STREQ(HostList.shown[1].name, "Host is KZV Z30");
    EXPECT_EQ(HostList.shown[1].port, 2);
    EXPECT_STREQ(HostList.shown[2].name, "open");
    EXPECT_EQ(HostList.wrongVersion, 3);
    EXPECT_EQ(HostList.canJoin, 1);
}

TEST_F(HostListTest, FiltersHideHostsAndARebuildKeepsTheNoReplyCount)
{
    // All pings are equal, so the rows left by a filter stay in the order the records were stored.
    HostRecord plain = Answered("plain", 10);
    HostRecord cruise = Answered("cruise", 10);
    cruise.ruleFlags = HostRuleCruise;
    HostRecord locked = Answered("locked", 10);
    locked.hostFlags = HostFlagPassword;
    HostRecord v1 = Answered("^3V1 league", 10);
    v1.allowedCars = 1;
    v1.hostFlags = HostFlagAnswersUdp;
    HostRecord empty = Answered("empty", 10);
    empty.guests = 0;
    struct Case {
        const char *what;
        uint32_t rulesY, rulesN, flagsY, flagsN, filter;
        std::vector<std::string> shown;
    };
    // RulesY and RulesN are matched against allowedCars, where car 1 is the bit of value 2:
    // 0xfffff has it, and v1 with allowedCars 1 does not. Requiring the bit therefore hides v1,
    // and refusing it leaves v1 alone. FlagsY and FlagsN work on ruleFlags.
    const Case cases[] = {
        {"none", 0, 0, 0, 0, 0, {"plain", "cruise", "locked", "^3V1 league", "empty"}},
        {"default flags N", 0, 0, 0, 640, 0, {"plain", "locked", "^3V1 league", "empty"}},
        {"cruise required", 0, 0, HostRuleCruise, 0, 0, {"cruise"}},
        {"car 1 required", 2, 0, 0, 0, 0, {"plain", "cruise", "locked", "empty"}},
        {"car 1 refused", 0, 2, 0, 0, 0, {"^3V1 league"}},
        {"hide private", 0, 0, 0, 0, FilterHidePrivate, {"plain", "cruise", "^3V1 league", "empty"}},
        {"hide public", 0, 0, 0, 0, FilterHidePublic, {"locked"}},
        {"hide empty", 0, 0, 0, 0, FilterHideEmpty, {"plain", "cruise", "locked", "^3V1 league"}},
        {"V1 only", 0, 0, 0, 0, FilterV1Only, {"^3V1 league"}},
        {"UDP only", 0, 0, 0, 0, FilterHideNoUdp, {"^3V1 league"}},
    };
    for (const Case &c : cases) {
        ClearHostRecords();
        AddHostRecord(8);
        // Set after the clear, so the value is in place when Answer rebuilds the list.
        HostList.noReply = 3;
        RulesY = c.rulesY;
        RulesN = c.rulesN;
        FlagsY = c.flagsY;
        FlagsN = c.flagsN;
        MpFilter = c.filter;
        Answer({plain, cruise, locked, v1, empty});
        EXPECT_EQ(ShownNames(), c.shown) << c.what;
        EXPECT_EQ(HostList.noReply, 3) << c.what;
    }
}

TEST_F(HostListTest, AFilterBitCyclesThroughMustMustNotAndNeither)
{
    HostRecord reset = Answered("reset", 10);
    reset.ruleFlags = HostRuleCanReset;
    Answer({reset, Answered("plain", 20)});
    const std::vector<std::vector<std::string>> after = {{"reset"}, {"plain"}, {"reset", "plain"}};
    for (const auto &shown : after) {
        // The toggle must rebuild the shown list itself, as no RebuildHostList follows. The first
        // call requires the bit, the second forbids it and the third takes it out of both words.
        ToggleHostFilter(&FlagsY, &FlagsN, HostRuleCanReset);
        EXPECT_EQ(ShownNames(), shown);
    }
    EXPECT_EQ(FlagsY, 0u);
    EXPECT_EQ(FlagsN, 0u);
    EXPECT_FALSE(HostFiltersChanged());
    ToggleHostKindFilter(FilterHideEmpty);
    EXPECT_TRUE(HostFiltersChanged());
}

// An announced count of 2 caps both lists: two of the five records are kept, and a sorted insert
// into the full shown list returns -1. With 0 announced, storing and appending both leave the
// lists empty.
TEST_F(HostListTest, TheListsNeverGrowPastTheAnnouncedCount)
{
    ClearHostRecords();
    AddHostRecord(2);
    for (int i = 0; i < 5; ++i) {
        SetHostRecordAt(Answered("x", i));
    }
    EXPECT_EQ(HostList.fullCount, 2);
    RebuildHostList();
    EXPECT_EQ(InsertHostSorted(Answered("y", 1)), -1);
    EXPECT_EQ(HostList.shownCount, 2);
    ClearHostRecords();
    AddHostRecord(0);
    SetHostRecordAt(Answered("x", 1));
    AppendHostRecord(TextAnswer("t"));
    EXPECT_EQ(HostList.fullCount, 0);
    EXPECT_EQ(HostList.shownCount, 0);
}

// A version number of 120 is left out, so the letter stands alone. In the track text the
// unprintable second letter 1 becomes '?', and 'R' appears when the last argument is 1.
TEST(HostRecordTexts, VersionAndTrackTexts)
{
    char version[HostVersionTextSize];
    FormatHostVersion(version, 'Z', 28);
    EXPECT_STREQ(version, "Z28");
    FormatHostVersion(version, 'Z', 120);
    EXPECT_STREQ(version, "Z");
    char track[HostTrackTextSize];
    FormatHostTrack(track, 'Q', 'Q', 3, 1);
    EXPECT_STREQ(track, "QQ3R");
    FormatHostTrack(track, 'Q', 1, 3, 0);
    EXPECT_STREQ(track, "Q?3");
}

}  // namespace
