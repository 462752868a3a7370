/*
 * Checks a host's answers to UDP queries byte for byte. The first three tests hand a built query
 * and fixed facts to BuildHostQueryAnswer, then read the buffer and the returned size, where 0
 * means no answer. The last test goes through AnswerHostQuery, which takes its facts from
 * program-wide state and sends over UdpSocket, so that test saves the globals it changes and puts
 * them back at the end.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "net/host_query.h"
#include "net/join_messages.h"
#include "net/socket_layer.h"
#include "net/test_peer.h"
#include "core/settings.h"
#include "core/shell_globals.h"

namespace {

// Byte 0 is the size and byte 1 the packet type; id, wanted parts and protocol follow as
// little-endian words, then the four stamp bytes. The defaults make a query the host accepts, so a
// test overrides just the field it wants refused.
std::vector<uint8_t> MakeHostQuery(uint16_t id, uint16_t wanted, uint16_t protocol = NetProtocolWord,
                                   const uint8_t *stamp = NetVersionStamp)
{
    std::vector<uint8_t> query(HostQueryBytes, 0);
    query[0] = 12;
    query[1] = 2;
    WriteLe16(query.data() + 2, id);
    WriteLe16(query.data() + 4, wanted);
    WriteLe16(query.data() + 6, protocol);
    std::memcpy(query.data() + 8, stamp, 4);
    return query;
}

HostQueryFacts TestHostFacts()
{
    HostQueryFacts facts;
    facts.hostName = "KZV test host";
    facts.allowedCars = 0x000F0003u;
    facts.ruleFlags = 0x0000020Cu;
    facts.maxGuests = 7;
    facts.freeAdminSlots = 2;
    facts.guests = 3;
    facts.trackName = "blackwood";
    facts.config = 1;
    facts.reversed = 1;
    facts.maxCars = 12;
    facts.playersInRace = 5;
    facts.versionText = "Host is KZV 0.5Z28";
    return facts;
}

// Each part's bytes for the test facts, by bit.
std::vector<uint8_t> ExpectedHostQueryPart(uint16_t bit)
{
    std::vector<uint8_t> part;
    switch (bit) {
    case HostQueryName:
        // The name field is a fixed 32 bytes: 13 characters here, then zeros.
        part.assign(32, 0);
        std::memcpy(part.data(), "KZV test host", 13);
        break;
    case HostQueryStamp:
        part.assign(NetVersionStamp, NetVersionStamp + 4);
        break;
    case HostQueryRules:
        // Both values are little-endian: 0x000F0003 becomes 03 00 0F 00 and 0x0000020C becomes 0C
        // 02 00 00.
        part = {0x03, 0x00, 0x0F, 0x00, 0x0C, 0x02, 0x00, 0x00};
        break;
    case HostQueryCounts:
        // Guest limit, free admin slots, guests and a zero byte, then the first two letters of
        // blackwood in capitals, the config and the reversed flag.
        part = {7, 2, 3, 0, 'B', 'L', 1, 1};
        break;
    case HostQueryCars:
        part = {12, 5, 0, 0};
        break;
    }
    return part;
}

// Text starts at byte 4 of a text answer but at byte 8 of a details answer, so callers pass answer
// + 4 for the latter. The 32-byte limit keeps the read inside the field if the terminator is
// missing.
std::string AnswerText(const uint8_t *answer)
{
    return std::string(reinterpret_cast<const char *>(answer + 4), strnlen(reinterpret_cast<const char *>(answer + 4), 32));
}

TEST(HostQueryTest, DetailsHoldOnlyTheAskedPartsInTheFixedOrder)
{
    struct Case {
        uint16_t wanted;
        uint16_t present;
        int size;
    };
    // Each size is the 8-byte header plus the parts asked for: all five give 8 + 32 + 4 + 8 + 8 +
    // 4 = 64, and 16 | 2 gives 8 + 4 + 4 = 16.
    const Case cases[] = {
        {31, 31, 64},
        {1, 1, 40},
        {16 | 2, 16 | 2, 16},
        {8 | 4, 8 | 4, 24},
        {0, 0, 8},
        {0xFFE0 | 4, 4, 16},  // unknown bits select nothing and are not echoed
    };
    const HostQueryFacts facts = TestHostFacts();
    for (const Case &c : cases) {
        const std::vector<uint8_t> query = MakeHostQuery(0xBEEF, c.wanted);
        uint8_t answer[HostQueryAnswerMax];
        // With 0xAA in the buffer, a header or padding byte the builder fails to write shows up in
        // the comparisons instead of passing as a chance zero.
        std::memset(answer, 0xAA, sizeof(answer));
        const int size = BuildHostQueryAnswer(answer, query.data(), HostQueryBytes, facts);
        ASSERT_EQ(size, c.size) << c.wanted;
        EXPECT_EQ(answer[0], c.size) << c.wanted;
        EXPECT_EQ(answer[1], 3) << c.wanted;
        EXPECT_EQ(ReadLe16(answer + 2), 0xBEEF) << c.wanted;
        EXPECT_EQ(ReadLe16(answer + 4), c.present) << c.wanted;
        EXPECT_EQ(answer[6], 0);
        EXPECT_EQ(answer[7], 0);
        std::vector<uint8_t> expected;
        for (const uint16_t bit : {HostQueryName, HostQueryStamp, HostQueryRules, HostQueryCounts, HostQueryCars}) {
            if (c.present & bit) {
                const std::vector<uint8_t> part = ExpectedHostQueryPart(bit);
                expected.insert(expected.end(), part.begin(), part.end());
            }
        }
        EXPECT_EQ(std::vector<uint8_t>(answer + 8, answer + size), expected) << c.wanted;
    }
}

TEST(HostQueryTest, OtherProtocolsGetNothingAndOtherVersionsATextAnswer)
{
    HostQueryFacts facts = TestHostFacts();
    uint8_t answer[HostQueryAnswerMax];

    // Not a query of ours: no answer at all.
    std::vector<uint8_t> query = MakeHostQuery(7, 31, NetProtocolWord + 1);
    EXPECT_EQ(BuildHostQueryAnswer(answer, query.data(), HostQueryBytes, facts), 0);
    query = MakeHostQuery(7, 31);
    EXPECT_EQ(BuildHostQueryAnswer(answer, query.data(), 11, facts), 0);
    // Type 3 is what a details answer carries, so a host does not reply to another host's answer.
    query[1] = 3;
    EXPECT_EQ(BuildHostQueryAnswer(answer, query.data(), HostQueryBytes, facts), 0);

    // Another major version: text 26, the id echoed.
    const uint8_t otherMajor[4] = {2, 6, 'Z', 28};
    query = MakeHostQuery(0x1234, 31, NetProtocolWord, otherMajor);
    ASSERT_EQ(BuildHostQueryAnswer(answer, query.data(), HostQueryBytes, facts), HostQueryTextAnswerSize);
    EXPECT_EQ(answer[0], 36);
    EXPECT_EQ(answer[1], 1);
    EXPECT_EQ(ReadLe16(answer + 2), 0x1234);
    EXPECT_EQ(AnswerText(answer), "Host is a different version");

    // A version word outside a non-empty accepted list: the host's version
    // text; inside it, or with an empty list, the details.
    const uint16_t others[2] = {0x1111, 0x2222};
    facts.acceptedVersions = others;
    facts.acceptedVersionCount = 2;
    query = MakeHostQuery(9, 1);
    ASSERT_EQ(BuildHostQueryAnswer(answer, query.data(), HostQueryBytes, facts), HostQueryTextAnswerSize);
    EXPECT_EQ(answer[1], 1);
    EXPECT_EQ(AnswerText(answer), "Host is KZV 0.5Z28");
    // The list is matched against the stamp's last two bytes, read as a little-endian word. The
    // match stands second, so checking the first entry alone would not find it.
    const uint16_t withOurs[2] = {0x1111, ReadLe16(NetVersionStamp + 2)};
    facts.acceptedVersions = withOurs;
    EXPECT_EQ(BuildHostQueryAnswer(answer, query.data(), HostQueryBytes, facts), 40);
    facts.acceptedVersionCount = 0;
    EXPECT_EQ(BuildHostQueryAnswer(answer, query.data(), HostQueryBytes, facts), 40);
}

TEST(HostQueryTest, LongNamesAndOutOfRangeCountsStayInTheirFields)
{
    HostQueryFacts facts = TestHostFacts();
    const std::string longName(40, 'N');
    facts.hostName = longName.c_str();
    facts.trackName = "";
    // Each count travels in one byte and is clamped: 300 becomes 255 and -1 becomes 0, where a
    // plain cast would give 44 and 255.
    facts.maxGuests = 300;
    facts.guests = -1;
    uint8_t answer[HostQueryAnswerMax];
    const std::vector<uint8_t> query = MakeHostQuery(1, HostQueryName | HostQueryCounts);
    ASSERT_EQ(BuildHostQueryAnswer(answer, query.data(), HostQueryBytes, facts), 48);
    // 31 of the 40 letters fit, as the field's last byte is kept for the terminator.
    EXPECT_EQ(AnswerText(answer + 4).size(), 31u);
    EXPECT_EQ(answer[8 + 31], 0);
    // The counts come after the 8-byte header and the 32-byte name. An empty track name leaves
    // both of its letter bytes 0.
    const uint8_t *counts = answer + 40;
    EXPECT_EQ(counts[0], 255);
    EXPECT_EQ(counts[2], 0);
    EXPECT_EQ(counts[4], 0);
    EXPECT_EQ(counts[5], 0);
}

// The host answers from its own state over its UDP socket: a dedicated
// host counts itself out of the guests and the guest limit.
TEST(HostQueryTest, TheHostAnswersFromItsStateOverItsUdpSocket)
{
    const NetSocket savedUdp = UdpSocket;
    const int savedDedicated = DedicatedMode;
    const int savedMax = MaxConns, savedAdmin = AdminSlots, savedCars = CarsInRace, savedConfig = TrackConfig,
              savedFlip = TrackFlip;
    char savedName[sizeof(GameName)], savedMap[sizeof(MapName)];
    std::memcpy(savedName, GameName, sizeof(GameName));
    std::memcpy(savedMap, MapName, sizeof(MapName));
    const int savedConnected = ConnectedSocketCount.load();
    ConnectedSocketCount.store(0);

    NetError error;
    UdpSocket = NetSockets().OpenUdp(&error);
    ASSERT_NE(UdpSocket, NoNetSocket);
    // Port 0 lets the system pick a free port, so the test needs no fixed one.
    ASSERT_TRUE(NetSockets().Bind(UdpSocket, NetAddress{NetLoopbackIp, 0}, false, &error));
    std::memset(GameName, 0, sizeof(GameName));
    std::strcpy(GameName, "Dedicated test");
    std::memset(MapName, 0, sizeof(MapName));
    std::strcpy(MapName, "kyoto");
    MaxConns = 8;
    AdminSlots = 2;
    CarsInRace = 20;
    TrackConfig = 2;
    TrackFlip = 0;
    DedicatedMode = DedicatedInvisible;

    test_peer::UdpPeer asker;
    const std::vector<uint8_t> query = MakeHostQuery(0x0102, HostQueryName | HostQueryCounts);
    // The query itself is not sent: the function gets it directly, with the asker's address as its
    // source, and just the answer crosses the sockets.
    AnswerHostQuery(asker.Local(), query.data(), HostQueryBytes);
    const std::vector<uint8_t> answer = asker.Receive(5000);
    ASSERT_EQ(answer.size(), 48u);
    EXPECT_EQ(answer[1], 3);
    EXPECT_EQ(ReadLe16(answer.data() + 2), 0x0102);
    EXPECT_EQ(AnswerText(answer.data() + 4), "Dedicated test");
    const std::vector<uint8_t> counts(answer.begin() + 40, answer.end());
    // MaxConns 8 goes out as 7 and the guests as 0, because the dedicated host leaves itself out.
    // The cars part was not asked for, so CarsInRace does not appear.
    EXPECT_EQ(counts, (std::vector<uint8_t>{7, 2, 0, 0, 'K', 'Y', 2, 0}));

    const uint8_t otherMajor[4] = {1, 5, 'Z', 28};
    const std::vector<uint8_t> old = MakeHostQuery(3, 31, NetProtocolWord, otherMajor);
    AnswerHostQuery(asker.Local(), old.data(), HostQueryBytes);
    const std::vector<uint8_t> text = asker.Receive(5000);
    ASSERT_EQ(text.size(), 36u);
    EXPECT_EQ(AnswerText(text.data()), "Host is a different version");

    // Closed while UdpSocket still holds the test's socket; once the saved value is back, that
    // handle would be lost.
    NetSockets().Close(UdpSocket);
    UdpSocket = savedUdp;
    DedicatedMode = savedDedicated;
    MaxConns = savedMax;
    AdminSlots = savedAdmin;
    CarsInRace = savedCars;
    TrackConfig = savedConfig;
    TrackFlip = savedFlip;
    std::memcpy(GameName, savedName, sizeof(GameName));
    std::memcpy(MapName, savedMap, sizeof(MapName));
    ConnectedSocketCount.store(savedConnected);
}

}  // namespace
