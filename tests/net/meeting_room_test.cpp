/*
 * Checks how the meeting room turns packets from the master server into users, text lines, host
 * details and sounds, and which packets it builds in return. The helpers at the top build received
 * packets byte by byte. The fixture feeds them to HandleRoomPacket, and a test then reads the
 * room, the effects of that one packet, and the recorded packets and sounds. Those two recordings,
 * the name cache, the hooks and the user's own id are globals, so SetUp must put them in a known
 * state before each test. Whether a name is in the cache decides if the room sends a name request,
 * so many tests depend on what was stored first.
 */
#include "net/meeting_room.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/text_utils.h"
#include "net/user_cache.h"
#include "race/race_links.h"

namespace {

// These live outside the fixture because the hooks that fill them are called without a fixture
// pointer. SetUp empties both, so a test sees only its own traffic.
std::vector<std::vector<uint8_t>> SentPackets;
std::vector<int> PlayedSounds;

bool RecordPacket(const uint8_t *bytes, int n)
{
    // The bytes are copied, so the record does not depend on how long the sender's buffer lives.
    SentPackets.emplace_back(bytes, bytes + n);
    return true;
}

const char *LookUpHost(uint32_t ip, uint16_t port)
{
    return ip == 0x7f000001u && port == 29999 ? "^1Fast Host" : nullptr;
}

// Appends the value low byte first, whatever the machine's own byte order: 0x01020304 becomes 4,
// 3, 2, 1.
void PushU32(std::vector<uint8_t> &bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// The 8-byte form shared by user events. The tests use kind 3 for entering and kind 2 for leaving.
std::vector<uint8_t> UserEvent(uint8_t kind, uint32_t id)
{
    std::vector<uint8_t> bytes = {kind, 0, 0, 0};
    PushU32(bytes, id);
    return bytes;
}

// The size must be at least 4 plus the text length, since the resize would otherwise cut the text.
// An ending zero is present only if the size leaves room for it.
std::vector<uint8_t> ChatFrom(uint32_t id, const std::string &text, int size)
{
    std::vector<uint8_t> bytes;
    PushU32(bytes, id);
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.resize(static_cast<size_t>(size), 0);
    return bytes;
}

std::vector<uint8_t> NameAnswer(uint32_t id, const std::string &name)
{
    std::vector<uint8_t> bytes = {7, 0, 0, 0};
    PushU32(bytes, id);
    bytes.insert(bytes.end(), name.begin(), name.end());
    // 8 bytes of header and id leave 24 for the name, so a 24-letter name fills the packet with no
    // ending zero.
    bytes.resize(32, 0);
    return bytes;
}

// The packet always has RoomUserCount id places. Places past the given ids hold 0, and ids beyond
// that count would be dropped.
std::vector<uint8_t> RoomList(const std::vector<uint32_t> &ids)
{
    std::vector<uint8_t> bytes = {0, 0, 0, 0};
    for (int i = 0; i < RoomUserCount; ++i) {
        PushU32(bytes, i < static_cast<int>(ids.size()) ? ids[i] : 0);
    }
    return bytes;
}

struct DetailEntry {
    uint32_t id;
    uint8_t car;
    uint8_t laps;
};
// Kind 9 opens a list and kind 1 continues it. A nonzero "more" byte says that further blocks
// follow.
std::vector<uint8_t> DetailsBlock(uint8_t kind, uint8_t raceLaps, uint8_t second, uint8_t more,
                                  const std::vector<DetailEntry> &entries)
{
    std::vector<uint8_t> bytes = {kind, raceLaps, second, more};
    for (const DetailEntry &entry : entries) {
        PushU32(bytes, entry.id);
        bytes.push_back(entry.car);
        bytes.push_back(entry.laps);
        bytes.push_back(0);
        bytes.push_back(0);
    }
    // 4 header bytes and 24 entries of 8 bytes make 196. Unused entries stay zero, and a 25th
    // would be cut off.
    bytes.resize(196, 0);
    return bytes;
}

std::vector<uint8_t> NameRequest(uint32_t id)
{
    std::vector<uint8_t> bytes = {1, 0, 0, 0};
    PushU32(bytes, id);
    return bytes;
}

// A reset room in the meeting-room mode, the packets it sends and the sounds
// it plays recorded, the name cache empty (the room never reads or, with
// fewer than 64 names, writes its file).
class MeetingRoomTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedLinks = RaceLinks;
        // Every service is blanked first, so the sound hook set next is the only one the room can
        // find.
        RaceLinks = RaceLinkServices{};
        RaceLinks.playInterfaceSound = [](int sound) { PlayedSounds.push_back(sound); };
        SentPackets.clear();
        PlayedSounds.clear();
        SetRoomPacketSender(RecordPacket);
        SetRoomHostLookup(LookUpHost);
        // One test turns muting on and TearDown does not restore it, so it has to be cleared here.
        RoomSoundsMuted = false;
        savedOwnId = OwnMasterUserId;
        // Chat under this id counts as the user's own and plays no sound, so tests speaking for
        // other users must avoid 1000.
        OwnMasterUserId = 1000;
        FreeUserCache();
        room = std::make_unique<MeetingRoom>();
        ResetMeetingRoom(*room);
    }
    void TearDown() override
    {
        // The hooks are detached so that no later test in the same program records here by
        // accident.
        SetRoomPacketSender(nullptr);
        SetRoomHostLookup(nullptr);
        FreeUserCache();
        OwnMasterUserId = savedOwnId;
        RaceLinks = savedLinks;
    }

    // Passes one packet to the room and returns 1 if the room took it, 0 if it is left to the
    // caller. The effects are cleared first, so a flag seen afterwards comes from this packet
    // alone.
    int Handle(const std::vector<uint8_t> &bytes, int mode = RoomModeRoom)
    {
        effects = RoomPacketEffects{};
        return HandleRoomPacket(*room, mode, bytes.data(), static_cast<int>(bytes.size()), &effects);
    }
    // Counts back from the newest line, which sits at the end of the array: 0 is the last line
    // added, 1 the one before it.
    std::string Shown(int back) const
    {
        char text[160];
        FormatRoomHistoryLine(room->lines[RoomLineCount - 1 - back], text, sizeof(text));
        return text;
    }
    const RoomLine &Line(int back) const { return room->lines[RoomLineCount - 1 - back]; }
    // Storing the name before the event keeps the room from sending a name request. The helper
    // must return void because ASSERT_EQ leaves it with a plain return.
    void Enter(uint32_t id, const std::string &name)
    {
        if (FindCachedUser(id) == nullptr) {
            StoreCachedUser(id, name.c_str());
        }
        ASSERT_EQ(Handle(UserEvent(3, id)), 1);
    }

    std::unique_ptr<MeetingRoom> room;
    RoomPacketEffects effects{};
    RaceLinkServices savedLinks;
    uint32_t savedOwnId = 0;
};

TEST_F(MeetingRoomTest, TheThirtyThirdUserPushesTheOldestOut)
{
    for (uint32_t id = 1; id <= 32; ++id) {
        Enter(id, "user" + std::to_string(id));
    }
    ASSERT_EQ(room->userCount, 32);
    Enter(33, "user33");
    EXPECT_EQ(room->userCount, 32);
    // The oldest user leaves from the front and the others move down, so user 2 is now first and
    // the newcomer last.
    EXPECT_EQ(room->users[0].id, 2u);
    EXPECT_EQ(room->users[31].id, 33u);
    EXPECT_EQ(FindRoomUser(*room, 1), -1);
    // The leaving line is written before the entering line, so it is one step further back.
    EXPECT_EQ(Shown(1), "user1^8 left the room");
    EXPECT_EQ(Shown(0), "user33^8 entered the room");
    // Every entrance played its sound; known names asked nothing.
    EXPECT_EQ(PlayedSounds, std::vector<int>(33, 2));
    EXPECT_TRUE(SentPackets.empty());
}

TEST_F(MeetingRoomTest, UsersLeaveAndGoToHosts)
{
    Enter(5, "Ann");
    Enter(6, "Bob");
    Enter(5, "Ann");  // a second entry of the same user
    ASSERT_EQ(room->userCount, 3);
    PlayedSounds.clear();

    // One leaving event removes both entries of user 5, taking the count from 3 to 1, yet it plays
    // the sound only once.
    ASSERT_EQ(Handle(UserEvent(2, 5)), 1);
    EXPECT_EQ(room->userCount, 1);
    EXPECT_EQ(room->users[0].id, 6u);
    EXPECT_EQ(Shown(0), "Ann^8 left the room");
    EXPECT_EQ(PlayedSounds, std::vector<int>{0});

    // {6, figure type, port, IPv4 in network order, user id}.
    std::vector<uint8_t> wayTo = {6, 1, 0x2f, 0x75, 127, 0, 0, 1};
    // The port bytes 0x2f, 0x75 are low byte first: 0x752f is 29999, the host LookUpHost knows.
    // The second byte chooses the wording, 1 for "his" and 0 for "her".
    PushU32(wayTo, 6);
    ASSERT_EQ(Handle(wayTo), 1);
    EXPECT_EQ(room->userCount, 0);
    EXPECT_EQ(Shown(0), "Bob^8 is making his way to ^1Fast Host");

    Enter(7, "Cat");
    std::vector<uint8_t> elsewhere = {6, 0, 0x2f, 0x75, 10, 0, 0, 1};
    PushU32(elsewhere, 7);
    ASSERT_EQ(Handle(elsewhere), 1);
    EXPECT_EQ(Shown(0), "Cat^8 is making her way to a host");

    RoomSoundsMuted = true;
    PlayedSounds.clear();
    Enter(8, "Dan");
    ASSERT_EQ(Handle(UserEvent(2, 8)), 1);
    EXPECT_TRUE(PlayedSounds.empty());
}

TEST_F(MeetingRoomTest, ChatLinesAndActions)
{
    Enter(5, "Ann");
    PlayedSounds.clear();
    struct Case {
        uint32_t id;
        const char *text;
        uint32_t kind;
        const char *shown;
    };
    // An action needs "/me" in either case, then a space and text; "/mEx" and a bare "/ME" stay
    // chat. Id 0 marks a text from the master itself, whose kind depends on whether the room
    // recognises it.
    const Case cases[] = {
        {5, "/ME waves", RoomLineAction, "Ann^8 waves"},
        {5, "/me waves back", RoomLineAction, "Ann^8 waves back"},
        {5, "/mEx", RoomLineChat, "Ann^8 : /mEx"},
        {5, "/ME", RoomLineChat, "Ann^8 : /ME"},
        {5, "hello", RoomLineChat, "Ann^8 : hello"},
        {0, "Unknown command", RoomLineSystem, "Unknown command"},
        {0, "not a result text", RoomLineUntranslated, "not a result text"},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(Handle(ChatFrom(c.id, c.text, 28)), 1) << c.text;
        EXPECT_EQ(Line(0).kind, c.kind) << c.text;
        EXPECT_EQ(Shown(0), c.shown) << c.text;
    }
    // The other user's five chat and action lines sounded, system lines not.
    EXPECT_EQ(PlayedSounds, std::vector<int>(5, 1));

    PlayedSounds.clear();
    ASSERT_EQ(Handle(ChatFrom(1000, "my own line", 28)), 1);
    EXPECT_TRUE(PlayedSounds.empty());
}

TEST_F(MeetingRoomTest, ChatSizesFollowTheTextLength)
{
    struct Case {
        int length;
        int size;
    };
    // Each pair sits on an edge. Four id bytes and an ending zero take 5, so 28, 68 and 100 bytes
    // carry at most 23, 63 and 95 characters.
    const Case cases[] = {{0, 28}, {23, 28}, {24, 68}, {63, 68}, {64, 100}, {95, 100}};
    for (const Case &c : cases) {
        std::string text;
        for (int i = 0; i < c.length; ++i) {
            text.push_back(static_cast<char>('a' + i % 26));
        }
        uint8_t packet[100];
        const int size = BuildRoomChatPacket(text.c_str(), packet);
        ASSERT_EQ(size, c.size) << c.length;
        EXPECT_EQ(packet[0] | packet[1] | packet[2] | packet[3], 0);
        // The same packet from the master gives the same text back.
        std::vector<uint8_t> received(packet, packet + size);
        // The built packet has sender 0, which would be read as a system text. Setting the low id
        // byte makes it chat from user 9.
        received[0] = 9;
        ASSERT_EQ(Handle(received), 1);
        EXPECT_EQ(std::string(Line(0).text), text) << c.length;
    }
    // A longer line is cut to what the largest packet carries.
    uint8_t packet[100];
    ASSERT_EQ(BuildRoomChatPacket(std::string(150, 'z').c_str(), packet), 100);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(packet + 4)), std::string(95, 'z'));
}

TEST_F(MeetingRoomTest, ReceivedTextsAreEndedWithinThePacket)
{
    // No packet here contains an ending zero after its text. The last byte has to give way to one,
    // so 28 bytes leave 28 - 4 - 1 = 23 letters.
    for (const int size : {28, 68, 100}) {
        std::vector<uint8_t> bytes(static_cast<size_t>(size), 'A');
        bytes[0] = 5;
        bytes[1] = bytes[2] = bytes[3] = 0;
        ASSERT_EQ(Handle(bytes), 1);
        EXPECT_EQ(std::strlen(Line(0).text), static_cast<size_t>(size - 5)) << size;
    }
    // A name answer of 24 letters keeps 23.
    ASSERT_EQ(Handle(UserEvent(3, 44)), 1);
    // The user must already be in the room, because the test reads the name from that user's
    // entry.
    ASSERT_EQ(Handle(NameAnswer(44, std::string(24, 'N'))), 1);
    EXPECT_EQ(std::string(room->users[FindRoomUser(*room, 44)].name), std::string(23, 'N'));
}

TEST_F(MeetingRoomTest, OutsideTheRoomOnlySystemTextsAreNotices)
{
    ASSERT_EQ(Handle(ChatFrom(0, "Unknown command", 68), RoomModeListOnly), 1);
    EXPECT_TRUE(effects.notice);
    EXPECT_STREQ(effects.noticeText, "Unknown command");
    // Chat from a user is still taken in this mode, but it gives no notice and adds no line.
    ASSERT_EQ(Handle(ChatFrom(5, "hi", 28), RoomModeListOnly), 1);
    EXPECT_FALSE(effects.notice);
    EXPECT_EQ(Line(0).text[0], 0);

    // A user event makes no sense without a room, so it closes the screen with a text and adds
    // nobody.
    ASSERT_EQ(Handle(UserEvent(3, 5), RoomModeListOnly), 1);
    EXPECT_TRUE(effects.closeScreen);
    EXPECT_STREQ(effects.closeText, "Unexpected meeting packet");
    EXPECT_EQ(room->userCount, 0);
}

TEST_F(MeetingRoomTest, PacketsThatAreNotTheRoomsAreLeftToTheCaller)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        int handled;
    };
    // As long as a name answer, so only its first bytes tell the two apart.
    std::vector<uint8_t> refusal(32, 0);
    std::memcpy(refusal.data(), "Host is full", 12);
    std::vector<uint8_t> update = {'S', 'U', 'T', 0};
    // Several rows share a length with a real room packet, so length alone cannot decide. The
    // second byte counts, as {4, 1, 0, 0} is refused, while "ready" is taken whatever its last two
    // bytes hold.
    const Case cases[] = {
        {"list header", {20, 0, 25, 0, 0, 0, 0, 0}, 0},
        {"another 8-byte packet", {9, 0, 0, 0, 1, 0, 0, 0}, 0},
        {"update offer", update, 0},
        {"4 with a second byte", {4, 1, 0, 0}, 0},
        {"refusal text", refusal, 0},
        {"12 of another kind", std::vector<uint8_t>(12, 1), 0},
        {"list entries", std::vector<uint8_t>(80, 0), 0},
        {"too short", {4, 0}, 0},
        {"close", {4, 0, 0, 0}, 1},
        {"ready", {10, 0, 9, 9}, 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Handle(c.bytes), c.handled) << c.what;
    }
    ASSERT_EQ(Handle({4, 0, 0, 0}), 1);
    EXPECT_TRUE(effects.closeLinkNextFrame);
    EXPECT_FALSE(effects.listReady);
    ASSERT_EQ(Handle({10, 0, 0, 0}), 1);
    EXPECT_TRUE(effects.listReady);
    EXPECT_TRUE(effects.sendPendingDetails);
}

TEST_F(MeetingRoomTest, EnteringTheRoomWelcomesAndAsksForUnknownNamesOneByOne)
{
    StoreCachedUser(20, "Known");
    // The zero id in the middle is skipped, giving 3 users from 4 places. Users 21 and 22 are both
    // unknown, but only 21 is asked for until its answer comes.
    ASSERT_EQ(Handle(RoomList({20, 0, 21, 22})), 1);
    EXPECT_TRUE(effects.listReady);
    ASSERT_EQ(room->userCount, 3);
    EXPECT_STREQ(room->users[0].name, "Known");
    EXPECT_EQ(Shown(0), "Welcome!  There are 3 racers in the room");
    ASSERT_EQ(SentPackets, std::vector<std::vector<uint8_t>>{NameRequest(21)});

    ASSERT_EQ(Handle(NameAnswer(21, "Second")), 1);
    EXPECT_STREQ(room->users[1].name, "Second");
    ASSERT_EQ(SentPackets.size(), 2u);
    EXPECT_EQ(SentPackets[1], NameRequest(22));
    EXPECT_STREQ(FindCachedUser(21)->name, "Second");

    // An empty answer does not start the same question again.
    ASSERT_EQ(Handle(NameAnswer(22, "")), 1);
    EXPECT_EQ(SentPackets.size(), 2u);
    EXPECT_EQ(FindCachedUser(22), nullptr);

    ResetMeetingRoom(*room);
    // The reset leaves the name cache alone, so user 20 is still known. A single user gets the
    // "first racer" welcome.
    ASSERT_EQ(Handle(RoomList({20})), 1);
    EXPECT_EQ(Shown(0), "Welcome!  You are the first racer in the room");
}

TEST_F(MeetingRoomTest, ALineAboutAnUnknownUserShowsTheNameLearntLater)
{
    ASSERT_EQ(Handle(UserEvent(3, 77)), 1);
    EXPECT_EQ(SentPackets, std::vector<std::vector<uint8_t>>{NameRequest(77)});
    ASSERT_EQ(Handle(ChatFrom(77, "/me arrives", 28)), 1);
    ASSERT_EQ(Handle(NameAnswer(77, "Late")), 1);
    EXPECT_EQ(Shown(1), "Late^8 entered the room");
    // Compares the stored text itself, not the formatted one: the answer has written the name into
    // the line, which is why a later rename cannot change it.
    EXPECT_STREQ(Line(1).text, "Late^8 entered the room");
    EXPECT_EQ(Shown(0), "Late^8 arrives");
    // A later answer for the same user does not rewrite a completed line.
    ASSERT_EQ(Handle(NameAnswer(77, "Renamed")), 1);
    EXPECT_STREQ(Line(1).text, "Late^8 entered the room");
}

TEST_F(MeetingRoomTest, HostDetailsStopAtTheTablesCapacity)
{
    std::vector<DetailEntry> block;
    for (uint32_t i = 0; i < 24; ++i) {
        block.push_back({100 + i, 1, 2});
    }
    ASSERT_EQ(Handle(DetailsBlock(9, 5, 0, 1, block)), 1);
    // With the opening block this offers 5 x 24 = 120 entries, and the surplus is dropped while
    // the blocks are still accepted.
    for (int n = 0; n < 4; ++n) {
        ASSERT_EQ(Handle(DetailsBlock(1, 5, 0, 1, block)), 1);
    }
    EXPECT_EQ(room->details.entryCount, RoomDetailCount);
    EXPECT_EQ(room->details.complete, 0);
    // No name is asked for until the block with "more" 0 ends the list. Then the first unknown id,
    // 100, is requested alone.
    EXPECT_TRUE(SentPackets.empty());
    ASSERT_EQ(Handle(DetailsBlock(1, 5, 0, 0, block)), 1);
    EXPECT_EQ(room->details.complete, 1);
    EXPECT_EQ(room->details.entryCount, RoomDetailCount);
    EXPECT_EQ(SentPackets, std::vector<std::vector<uint8_t>>{NameRequest(100)});
    // A new first block starts the list again.
    ASSERT_EQ(Handle(DetailsBlock(9, 5, 0, 0, {{0, 0, 0}, {300, 2, 1}})), 1);
    EXPECT_EQ(room->details.entryCount, 1);
    EXPECT_EQ(room->details.entries[0].id, 300u);
}

TEST_F(MeetingRoomTest, HostDetailsAreFormattedByColumns)
{
    StoreCachedUser(1, "Ann");
    StoreCachedUser(2, "Bob");
    StoreCachedUser(3, "Cat");
    // The title is built while the block is handled, so the host name has to be there beforehand.
    CopyString(room->details.hostName, "My Host", sizeof(room->details.hostName));
    // Cars 0 and 1 give the ZHA and ZHR tags with their lap counts. Car 20 has no tag, so Cat
    // stands bare, and as the last entry she also gets no comma.
    ASSERT_EQ(Handle(DetailsBlock(9, 5, 0, 0, {{1, 0, 3}, {2, 1, 6}, {3, 20, 0}})), 1);
    const RoomHostDetails &details = room->details;
    EXPECT_STREQ(details.title, "^LMy Host^8 : race 5 laps (Connections : 3)");
    EXPECT_STREQ(details.lines[0], "Ann ^3(ZHA-L3),");
    EXPECT_STREQ(details.lines[1], "Bob ^6(ZHR-L6),");
    EXPECT_STREQ(details.lines[2], "Cat");
    EXPECT_EQ(details.pageCount, 1);

    // A second race-length value names the race when set.
    ASSERT_EQ(Handle(DetailsBlock(9, 5, 191, 0, {{1, 0, 3}})), 1);
    EXPECT_STREQ(details.title, "^LMy Host^8 : race 1 hour (Connections : 1)");
}

TEST_F(MeetingRoomTest, PresenceEvery59SecondsAndTypedLinesOncePerSecond)
{
    // Passed on each call and moved by each presence. The first one goes at 65010, the first 10-ms
    // step more than 60000 ms after 5000.
    uint32_t stamp = 5000;  // the last line handled
    std::vector<uint32_t> presences;
    for (uint32_t now = 5000; now <= 200000; now += 10) {
        if (UpdateRoomPresence(RoomModeRoom, false, now, stamp)) {
            presences.push_back(now);
        }
    }
    ASSERT_EQ(presences.size(), 3u);
    EXPECT_EQ(presences[0], 65010u);
    // 59000 ms apart, give or take the 10-ms frame.
    for (int i = 1; i < 3; ++i) {
        EXPECT_GE(presences[i] - presences[i - 1], 59000u);
        EXPECT_LE(presences[i] - presences[i - 1], 59010u);
    }
    for (const std::vector<uint8_t> &packet : SentPackets) {
        EXPECT_EQ(packet, (std::vector<uint8_t>{11, 0, 0, 0}));
    }
    // Right after a presence a typed line may go in the next frame.
    EXPECT_TRUE(RoomLineMayGo(presences[2] + 10, stamp));

    // No presence in a frame with a typed line, nor outside a room.
    stamp = 0;
    EXPECT_FALSE(UpdateRoomPresence(RoomModeRoom, true, 70000, stamp));
    EXPECT_FALSE(UpdateRoomPresence(RoomModeListOnly, false, 70000, stamp));
    EXPECT_TRUE(UpdateRoomPresence(RoomModeHostDetails, false, 70000, stamp));

    // A line typed within 1000 ms of the last waits.
    EXPECT_FALSE(RoomLineMayGo(10999, 10000));
    EXPECT_FALSE(RoomLineMayGo(11000, 10000));
    EXPECT_TRUE(RoomLineMayGo(11001, 10000));
}

TEST_F(MeetingRoomTest, RequestsToTheMasterByteForByte)
{
    struct Case {
        const char *what;
        int size;
        std::vector<uint8_t> bytes;
    };
    // All four packets are built while the table below is filled and compared only afterwards, so
    // each needs its own buffer. The longest takes 8 bytes.
    uint8_t out[4][8];
    // Ports go low byte first and addresses first octet first: 29339 is 0x729b, sent as 9b 72, and
    // 0xc0a80102 is sent as 192, 168, 1, 2.
    const Case cases[] = {
        {"name request", BuildRoomNameRequest(0x01020304u, out[0]), {1, 0, 0, 0, 4, 3, 2, 1}},
        {"host details", BuildHostDetailsRequest(0x7f000001u, 29339, out[1]), {8, 0, 0x9b, 0x72, 127, 0, 0, 1}},
        {"going to join", BuildGoingToJoinPacket(1, 0xc0a80102u, 63392, out[2]), {5, 1, 0xa0, 0xf7, 192, 168, 1, 2}},
        {"presence", BuildRoomPresence(out[3]), {11, 0, 0, 0}},
    };
    for (int i = 0; i < 4; ++i) {
        // A wrong size ends the test here, before it is used to read from the 8-byte buffer.
        ASSERT_EQ(cases[i].size, static_cast<int>(cases[i].bytes.size())) << cases[i].what;
        EXPECT_EQ(std::vector<uint8_t>(out[i], out[i] + cases[i].size), cases[i].bytes) << cases[i].what;
    }
}

}  // namespace
