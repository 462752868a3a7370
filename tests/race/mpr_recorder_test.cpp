// The multiplayer replay recorder: the stashes and their messages, the
// writer's lag (also across the 16-bit wrap of frames), the file layout,
// the join state, and saving under a name.

#include "race_fixture.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/command_line.h"
#include "race/mpr_file.h"
#include "race/position_packets.h"
#include "world/layout.h"

namespace {

// One record from the part of the file after the start tick. The frame holds only the low 16 bits
// of the tick, and data stays empty for types that carry no payload.
struct FrameRecord {
    uint16_t frame;
    uint8_t type;
    uint8_t connection;
    std::vector<uint8_t> data;
};

// Keeps the raw bytes for checks on the header beside the split records. Join records are stored
// without their length byte, so index 0 of each is its type.
struct ParsedMpr {
    std::vector<uint8_t> bytes;
    std::vector<std::vector<uint8_t>> join;
    uint32_t startTick = 0;
    std::vector<FrameRecord> frames;
};

// Reads a finished recording independently of the game's own reader: the header is skipped, then
// come join records up to the session record, a 4-byte start tick, and frame records up to the end
// record. It expects a well-formed file, so call it only after StopMprRecording.
ParsedMpr Parse(const std::string &path)
{
    ParsedMpr p;
    std::ifstream in(path, std::ios::binary);
    p.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    size_t at = MprHeaderEnd;
    const auto &b = p.bytes;
    while (at < b.size()) {
        // The length byte does not count itself, so a record of length 132 moves the position on
        // by 133.
        const size_t length = b[at];
        p.join.emplace_back(b.begin() + static_cast<long>(at + 1), b.begin() + static_cast<long>(at + 1 + length));
        at += 1 + length;
        // The session record closes the join state. The bytes after it are the start tick and
        // would be misread as a length if the loop went on.
        if (p.join.back()[0] == MprSessionRecord) {
            break;
        }
    }
    // The start tick is a full 32-bit value, low byte first, unlike the 16-bit frames that follow.
    p.startTick = static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24);
    at += 4;
    // Every frame record starts with 4 bytes: the frame, low byte first, then the type and the
    // connection.
    while (at + 4 <= b.size()) {
        FrameRecord r{static_cast<uint16_t>(b[at] | b[at + 1] << 8), b[at + 2], b[at + 3], {}};
        at += 4;
        size_t length = 0;
        // Batches and reliable packets vary in size and carry a 16-bit length before their data.
        // Positions are a fixed 68 bytes with no length, and other types are taken as having no
        // data.
        if (r.type == MprBatch || r.type == MprReliable) {
            length = static_cast<size_t>(b[at] | b[at + 1] << 8);
            at += 2;
        } else if (r.type == MprPosition) {
            length = 68;
        }
        r.data.assign(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + length));
        at += length;
        p.frames.push_back(r);
        if (r.type == MprEnd) {
            break;
        }
    }
    return p;
}

// Records into data/mpr with a known track name and race length. The command line settings and
// MprLinks are global, so TearDown resets both for the next test.
class MprRecorderTest : public RaceFixture {
protected:
    void SetUp() override
    {
        RaceFixture::SetUp();
        std::filesystem::create_directories("data/mpr");
        savedSettings = CommandLineSettings;
        // An empty folder name makes the recorder use data/mpr; the folder test further down sets
        // "mine" and gets data/mine.
        CommandLineSettings.mprFolder[0] = 0;
        std::snprintf(race->trackName, sizeof(race->trackName), "%s", "Tollgate Oval");
        race->raceLength = 2;
    }
    void TearDown() override
    {
        // A test that leaves early at a failed ASSERT may still be recording, so the recorder is
        // stopped before the links and settings are reset. After a test that stopped it already,
        // this is a second stop.
        StopMprRecording();
        MprLinks = MprLinkServices{};
        CommandLineSettings = savedSettings;
        RaceFixture::TearDown();
    }
    // Counts exact matches of the whole message, so a test can tell a message shown once from one
    // that is repeated.
    static int Count(const std::string &text)
    {
        return static_cast<int>(std::count(messages.begin(), messages.end(), text));
    }
    // Builds a batch whose first byte is the number of bytes after it and whose other bytes are
    // all the tag. Batch(1) gives 4, 1, 1, 1, 1.
    static std::vector<uint8_t> Batch(uint8_t tag, int length = 5)
    {
        std::vector<uint8_t> b(static_cast<size_t>(length), tag);
        b[0] = static_cast<uint8_t>(length - 1);
        return b;
    }
    // The sender goes both into byte 2 of the packet and to the stash call. The tag in byte 3
    // tells packets of one sender apart.
    static void Position(uint32_t frame, uint8_t sender, uint8_t tag)
    {
        uint8_t packet[68] = {};
        packet[2] = sender;
        packet[3] = tag;
        StashPosPacket(frame, sender, packet);
    }
    CommandLineValues savedSettings{};
};

TEST_F(MprRecorderTest, AnEmptySessionWritesTheHeaderAndOnlyTheSessionRecord)
{
    race->tick = 500;
    race->countdownSeconds = 6;
    PositionPacketRate = 40;  // out of range: recorded clamped
    StartMprRecording(3);
    ASSERT_EQ(MprRecording(), 1);
    StopMprRecording();
    // Put back by hand, since this class's TearDown does not restore it. The recording is already
    // closed, so the clamped value is in the file.
    PositionPacketRate = 6;
    const ParsedMpr p = Parse("data/mpr/temp_mpr.mpr");
    ASSERT_GT(p.bytes.size(), static_cast<size_t>(MprHeaderEnd));
    EXPECT_EQ(std::string(p.bytes.begin(), p.bytes.begin() + 6), "KZVMPR");
    // This pair is read high byte first, unlike the frames and the start tick.
    EXPECT_EQ(p.bytes[6] * 256 + p.bytes[7], 5);
    EXPECT_EQ(p.bytes[8], 14);
    EXPECT_EQ(p.bytes[9], 3);
    EXPECT_EQ(p.bytes[20], 2);
    EXPECT_STREQ(reinterpret_cast<const char *>(&p.bytes[40]), "Tollgate Oval");
    ASSERT_EQ(p.join.size(), 1u);
    const std::vector<uint8_t> &session = p.join[0];
    ASSERT_EQ(session.size(), static_cast<size_t>(MprSessionRecordSize));
    EXPECT_EQ(session[2], 6);
    EXPECT_EQ(session[4], 2);
    // The rate of 40 set above is recorded as 12.
    EXPECT_EQ(session[7], 12);
    EXPECT_EQ(session[9], 0);
    // The four bytes joined by OR are 0 only if each of them is 0.
    EXPECT_EQ(session[12] | session[13] | session[14] | session[15], 0);
    EXPECT_EQ(p.startTick, 500u);
    ASSERT_EQ(p.frames.size(), 1u);
    EXPECT_EQ(p.frames[0].type, MprEnd);
    EXPECT_EQ(p.frames[0].connection, 0);
}

TEST_F(MprRecorderTest, FramesAreWritten100BehindInStashOrderAcrossTheWrap)
{
    race->tick = 65500;
    StartMprRecording(0);
    // Nothing is stashed for positions before the first batch.
    Position(65510, 1, 9);
    EXPECT_EQ(PosStashCount(), 0);
    // The 60 frames run past 65535: frame 65536 is stored as 0 and frame 65560 as 24. A recorder
    // comparing the 16-bit values as plain numbers would take the later ones for old.
    for (uint32_t f = 65501; f <= 65560; ++f) {
        const auto a = Batch(static_cast<uint8_t>(f));
        StashGamePackets(f, 1, static_cast<int>(a.size()), a.data());
        const auto b = Batch(static_cast<uint8_t>(f + 1), 7);
        StashGamePackets(f, 0, static_cast<int>(b.size()), b.data());
        // With the two batches above, each frame holds five entries. The batches go in with
        // connection 1 before connection 0, so an order sorted by connection would fail the checks
        // below.
        Position(f, 2, 1);
        Position(f, 3, 2);
        Position(f, 4, 3);
    }
    // Frames up to tick - 100 are written, no further.
    MprFlushLagged(65600 + 30);
    // The flush gets 65630, and 100 less is 65530. Frames 65531 to 65560 stay stashed, which is 30
    // frames of two batches each.
    EXPECT_EQ(MprLastWrittenFrame(), static_cast<uint16_t>(65530));
    EXPECT_EQ(GamePStashCount(), 2 * 30);
    // The tick now lies past the last stashed frame. The stop writes the 30 frames that the lag
    // still held back, without waiting another 100 ticks.
    race->tick = 65561;
    StopMprRecording();
    const ParsedMpr p = Parse("data/mpr/temp_mpr.mpr");
    // 60 frames of two batches and three positions each, plus the end record.
    ASSERT_EQ(p.frames.size(), 60u * 5 + 1);
    for (int i = 0; i < 60; ++i) {
        // The cast wraps as the file does: i = 34 gives 65535 and i = 35 gives 0.
        const uint16_t f = static_cast<uint16_t>(65501 + i);
        const FrameRecord *r = &p.frames[static_cast<size_t>(5 * i)];
        EXPECT_EQ(r[0].frame, f);
        EXPECT_EQ(r[0].type, MprBatch);
        EXPECT_EQ(r[0].connection, 1);
        EXPECT_EQ(r[0].data.size(), 5u);
        EXPECT_EQ(r[1].connection, 0);
        EXPECT_EQ(r[1].data.size(), 7u);
        // Positions of a frame in stash order (the first leaves, the last
        // moves into its place).
        EXPECT_EQ(r[2].type, MprPosition);
        EXPECT_EQ(r[2].frame, f);
    }
    EXPECT_EQ(p.frames.back().type, MprEnd);
}

TEST_F(MprRecorderTest, APositionForTheFrameJustWrittenIsTooLateAndTheNextIsKept)
{
    race->tick = 1000;
    StartMprRecording(0);
    const auto a = Batch(1);
    // Positions are taken only after a first batch, so this one opens the stash for the calls
    // below.
    StashGamePackets(1001, 0, static_cast<int>(a.size()), a.data());
    MprFlushLagged(1105);
    // 1105 less the lag of 100 is 1005. The last written frame moves on through frames with
    // nothing stashed, as the only batch was for 1001.
    ASSERT_EQ(MprLastWrittenFrame(), 1005u);
    Position(1005, 2, 0);
    EXPECT_EQ(Count("Pos packet too late for MPR"), 1);
    EXPECT_EQ(PosStashCount(), 0);
    // 1006 is the first frame not yet written, so it is kept, and the message count stays at 1.
    Position(1006, 2, 0);
    EXPECT_EQ(PosStashCount(), 1);
    EXPECT_EQ(Count("Pos packet too late for MPR"), 1);
}

TEST_F(MprRecorderTest, AFullPositionStashSaysSoOnceAndRecoversBelow64)
{
    race->tick = 10;
    StartMprRecording(0);
    const auto a = Batch(1);
    StashGamePackets(11, 0, static_cast<int>(a.size()), a.data());
    // The stash takes 1000 entries for frame 11 and 24 for frame 12, which fills it. The other 50
    // are dropped, yet the message appears once and not 50 times.
    for (int i = 0; i < PosStashSize + 50; ++i) {
        Position(i < 1000 ? 11 : 12, 1, static_cast<uint8_t>(i));
    }
    EXPECT_EQ(PosStashCount(), PosStashSize);
    EXPECT_EQ(Count("MP Replay : Out of stash space"), 1);
    MprFlushFrame();  // frame 11: 1000 entries written, 24 left
    // Entries for frame 12 stay behind. As 24 is below the mark of 64, the recovery is reported
    // and the next position is accepted.
    EXPECT_EQ(PosStashCount(), 24);
    EXPECT_EQ(Count("MP Replay : Stash space recovered"), 1);
    Position(13, 1, 0);
    EXPECT_EQ(PosStashCount(), 25);
    EXPECT_EQ(Count("MP Replay : Out of stash space"), 1);
}

TEST_F(MprRecorderTest, AFullGameStashForcesFramesOutAndLosesNoBatch)
{
    race->tick = 0;
    StartMprRecording(0);
    // One batch goes to each frame from 1 on, four more than the stash holds. The tick stays at 0,
    // so the usual lag would let none of them out; room can only come from writing frames early.
    for (int i = 0; i < GamePStashSize + 4; ++i) {
        const auto a = Batch(static_cast<uint8_t>(i));
        StashGamePackets(1 + static_cast<uint32_t>(i), 0, static_cast<int>(a.size()), a.data());
    }
    EXPECT_GE(Count("Warning : GamePStash is full"), 1);
    EXPECT_LE(GamePStashCount(), GamePStashSize);
    race->tick = 200;
    StopMprRecording();
    const ParsedMpr p = Parse("data/mpr/temp_mpr.mpr");
    int batches = 0;
    for (const FrameRecord &r : p.frames) {
        if (r.type == MprBatch) {
            // Byte 0 is the batch's length, so the tag is at byte 1. Batch i went to frame i + 1,
            // so the tag must equal the frame less one, both cut to 8 bits. This shows that each
            // batch kept its own frame.
            EXPECT_EQ(r.data[1], static_cast<uint8_t>(r.frame - 1));
            ++batches;
        }
    }
    // All the batches are in the file, including those that arrived when the stash was full.
    EXPECT_EQ(batches, GamePStashSize + 4);
}

TEST_F(MprRecorderTest, ReliablePacketsWaitForTheFirstBatch)
{
    race->tick = 0;
    StartMprRecording(0);
    const uint8_t text[8] = {1, 8, 0, 0, 'h', 'i', 0, 0};
    // No batch has come yet, so this packet is dropped and not kept for later. The same call after
    // the batch is counted.
    StashReliablePacket(3, 0, 8, text);
    EXPECT_EQ(GamePStashCount(), 0);
    const auto a = Batch(1);
    StashGamePackets(3, 0, static_cast<int>(a.size()), a.data());
    StashReliablePacket(3, 0, 8, text);
    // Reliable packets share the stash with the batches: one batch and one packet make two.
    EXPECT_EQ(GamePStashCount(), 2);
}

TEST_F(MprRecorderTest, TheSessionRecordTakesTheNextFreeIdAndConnectionsAreWritten)
{
    MprLinks.nextFreeId = [] { return static_cast<uint8_t>(3); };
    MprLinks.connectionCount = [] { return 2; };
    // The callback fills in only its own fields. The type in byte 0 is left alone here, and the
    // check on join[0][0] shows that the recorder sets it.
    MprLinks.connectionRecord = [](int c, uint8_t record[60]) {
        record[1] = static_cast<uint8_t>(c + 1);
        std::snprintf(reinterpret_cast<char *>(record + 4), 32, "conn%d", c);
    };
    StartMprRecording(0);
    StopMprRecording();
    const ParsedMpr p = Parse("data/mpr/temp_mpr.mpr");
    // Two connections and the session record. No players were added, so no other records come
    // before them.
    ASSERT_EQ(p.join.size(), 3u);
    EXPECT_EQ(p.join[0][0], MprConnRecord);
    EXPECT_EQ(p.join[1][1], 2);
    EXPECT_STREQ(reinterpret_cast<const char *>(&p.join[1][4]), "conn1");
    EXPECT_EQ(p.join[2][0], MprSessionRecord);
    // The id comes from nextFreeId, which returns 3 here.
    EXPECT_EQ(p.join[2][1], 3);
}

TEST_F(MprRecorderTest, SavedNamesFollowTheRace)
{
    // kind goes to RaceKind, length to the race length byte and minutes to the qualifying time.
    // name is the expected result.
    struct Case {
        int kind;
        int length;
        int minutes;
        const char *name;
    };
    // Two cars give the "2R" in every name. The single result gives "1Q" or "1F", and the case
    // with neither length nor minutes shows no results at all.
    AddWithCar("A", 1);
    AddWithCar("B", 2);
    race->resultCount = 1;
    // The length byte is not always a plain lap count: 2 gives "2L", but 150 gives "600L" and 193
    // gives "3H".
    const Case cases[] = {
        {2, 5, 20, "TO_qual_20M_2R_1Q"},
        {1, 0, 0, "TO_2R"},
        {1, 2, 0, "TO_race_2L_2R_1F"},
        {1, 150, 0, "TO_race_600L_2R_1F"},
        {1, 193, 0, "TO_race_3H_2R_1F"},
    };
    for (const Case &c : cases) {
        RaceKind = c.kind;
        race->raceLength = static_cast<uint8_t>(c.length);
        race->qualifyMinutes = static_cast<uint8_t>(c.minutes);
        char name[96];
        NameSavedMpr(name, sizeof(name));
        // The track code's letters come from the track's name.
        const std::string got = name;
        const std::string want = c.name;
        // Only the part from the first underscore on is compared, so "TO_race_2L_2R_1F" is checked
        // as "_race_2L_2R_1F" and the track letters may differ.
        EXPECT_EQ(got.substr(got.find('_')), want.substr(want.find('_'))) << got;
    }
}

TEST_F(MprRecorderTest, AnExistingNameGetsANumberAndTheFolderFollowsTheCommandLine)
{
    // Each round records a new temporary file and then renames it. With 0 as the second argument
    // an existing name is kept and the new file takes the next free number: race, race_2, race_3.
    for (int i = 0; i < 3; ++i) {
        StartMprRecording(0);
        StopMprRecording();
        ASSERT_EQ(RenameReplayFile("race", 0), 1);
    }
    EXPECT_TRUE(std::filesystem::exists("data/mpr/race.mpr"));
    EXPECT_TRUE(std::filesystem::exists("data/mpr/race_2.mpr"));
    EXPECT_TRUE(std::filesystem::exists("data/mpr/race_3.mpr"));
    // The message gives the name actually used, not the one asked for.
    EXPECT_EQ(Count("Saved MP replay - race_3"), 1);
    // Overwrite keeps the name.
    StartMprRecording(0);
    StopMprRecording();
    ASSERT_EQ(RenameReplayFile("race", 1), 1);
    // With 1 as the second argument the recording replaces race.mpr, so no fourth file appears.
    EXPECT_FALSE(std::filesystem::exists("data/mpr/race_4.mpr"));
    // A name with a forbidden character is kept escaped.
    StartMprRecording(0);
    StopMprRecording();
    ASSERT_EQ(RenameReplayFile("a/b", 0), 1);
    // A slash left in the name would be taken as a folder separator.
    EXPECT_EQ(std::string(LastSavedMprName).find('/'), std::string::npos);

    std::snprintf(CommandLineSettings.mprFolder, sizeof(CommandLineSettings.mprFolder), "%s", "mine");
    std::filesystem::create_directories("data/mine");
    StartMprRecording(0);
    // The temporary file is there as soon as recording starts, before anything is stopped or
    // saved.
    EXPECT_TRUE(std::filesystem::exists("data/mine/temp_mpr.mpr"));
    StopMprRecording();
    ASSERT_EQ(RenameReplayFile("race", 0), 1);
    // The search for a free name looks only in the current folder: race.mpr exists in data/mpr,
    // but here the name needs no number.
    EXPECT_TRUE(std::filesystem::exists("data/mine/race.mpr"));
}

}  // namespace

namespace {

// The join state's race states: ceil(players / 8) records of eight slots,
// each car's 16 bytes packed so that applying them gives every field back;
// a car with damage writes its damage record after its wear.
TEST_F(MprRecorderTest, ResyncRecordsCoverEveryEightSlotsAndRoundTripTheRaceState)
{
    // Nine players need two records: slots 0 to 7 fill the first, and slot 8 stands alone in the
    // second.
    for (int i = 0; i < 9; ++i) {
        AddWithCar("driver", static_cast<uint8_t>(i + 1));
    }
    CarObject *last = race->slots[8].car;
    // The values differ from field to field, so two swapped fields would show. 517 does not fit in
    // one byte, 123456 does not fit in 16 bits, and -250 tests that the sign survives.
    last->resultRecorded = 1;
    last->penalty = 3;
    last->startByte = 2;
    last->secondCount = 4;
    last->confirmedLaps = 517;
    last->takeOverIds[0] = 9;
    last->takeOverIds[1] = 255;
    last->raceTimeWord = 123456;
    last->startOffset = -250;
    CarObject *first = race->slots[0].car;
    first->damageCount = 1;
    const uint8_t dent[4] = {3, 40, 1, 2};
    std::memcpy(first->damageRecords[0], dent, 4);
    StartMprRecording(3);
    StopMprRecording();
    const ParsedMpr p = Parse("data/mpr/temp_mpr.mpr");
    std::vector<std::vector<uint8_t>> resync;
    std::vector<std::vector<uint8_t>> damage;
    for (const std::vector<uint8_t> &record : p.join) {
        if (record[0] == MprResyncRecord) {
            resync.push_back(record);
        } else if (record[0] == MprDamageRecord) {
            damage.push_back(record);
        }
    }
    ASSERT_EQ(resync.size(), 2u);
    // A 4-byte head and eight cars of 16 bytes make 132. Byte 1 is the first slot covered, so 0
    // and then 8.
    EXPECT_EQ(resync[0].size(), 132u);
    EXPECT_EQ(resync[0][1], 0);
    EXPECT_EQ(resync[1][1], 8);
    // Slots past the last are zero.
    EXPECT_TRUE(std::all_of(resync[1].begin() + 20, resync[1].end(), [](uint8_t b) { return b == 0; }));
    // Only the first car was given damage, so the other eight write no damage record.
    ASSERT_EQ(damage.size(), 1u);
    EXPECT_EQ(damage[0].size(), 68u);
    EXPECT_EQ(damage[0][1], 1);
    EXPECT_EQ(std::vector<uint8_t>(damage[0].begin() + 4, damage[0].begin() + 8), std::vector<uint8_t>(dent, dent + 4));

    // A fresh car takes the 16 bytes after the head of the second record, which belong to slot 8.
    // Every field set on the original must come back.
    CarObject twin;
    twin.ApplyRaceStateRecord(&resync[1][4]);
    EXPECT_EQ(twin.resultRecorded, 1);
    EXPECT_EQ(twin.penalty, 3);
    EXPECT_EQ(twin.startByte, 2);
    EXPECT_EQ(twin.secondCount, 4);
    EXPECT_EQ(twin.confirmedLaps, 517);
    EXPECT_EQ(twin.takeOverIds[0], 9);
    EXPECT_EQ(twin.takeOverIds[1], 255);
    EXPECT_EQ(twin.raceTimeWord, 123456);
    EXPECT_EQ(twin.startOffset, -250);
}

}  // namespace

namespace {

// Layout records go first, 16 to a block, the last block flagged.
TEST_F(MprRecorderTest, SeventeenLayoutRecordsTakeTwoBlocksTheSecondFlaggedLast)
{
    // 17 is one more than a block holds, so the second block carries a single record.
    LayoutCircles.count = 17;
    for (int i = 0; i < 17; ++i) {
        LayoutCircles.records[i] = LayoutRecord{};
        LayoutCircles.records[i].x = static_cast<int16_t>(100 + i);
    }
    StartMprRecording(3);
    StopMprRecording();
    // The layout is global and would otherwise add blocks to the join state of later tests. It is
    // cleared before the first ASSERT can leave the test.
    LayoutCircles.count = 0;
    const ParsedMpr p = Parse("data/mpr/temp_mpr.mpr");
    ASSERT_GE(p.join.size(), 3u);
    const std::vector<uint8_t> &first = p.join[0];
    const std::vector<uint8_t> &second = p.join[1];
    // A 4-byte head and 16 records of 8 bytes make 132. The short block has the same size, with
    // zeros from byte 12 on, after its one record.
    ASSERT_EQ(first.size(), 132u);
    EXPECT_EQ(first[0], 46);
    EXPECT_EQ(first[1], 16);
    EXPECT_EQ(first[2], 0);
    EXPECT_EQ(second[0], 46);
    EXPECT_EQ(second[1], 1);
    EXPECT_EQ(second[2], 1);
    // The seventeenth record has index 16, so its x is 100 + 16.
    EXPECT_EQ(LayoutRecordFromBytes(&second[4]).x, 116);
    EXPECT_TRUE(std::all_of(second.begin() + 12, second.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(p.join.back()[0], MprSessionRecord);
}

}  // namespace

namespace {

// The results follow the players and come before the connections, every row
// as the race holds it, only the last flagged.
TEST_F(MprRecorderTest, ResultsFollowThePlayersEachRowWholeTheLastFlagged)
{
    AddWithCar("A", 1);
    AddWithCar("B", 2);
    MprLinks.connectionCount = [] { return 1; };
    MprLinks.connectionRecord = [](int, uint8_t record[60]) { record[1] = 0; };
    race->resultCount = 3;
    // Each row gets its own name, laps, time and ids, so a row written twice or out of order fails
    // the comparison below.
    for (int r = 0; r < 3; ++r) {
        RaceResult &row = race->results[r];
        std::snprintf(row.name, sizeof(row.name), "row%d", r);
        row.laps = static_cast<uint16_t>(2 + r);
        row.raceTime = 12345u + static_cast<uint32_t>(r);
        row.bestLap = 6000;
        row.playerId = static_cast<uint8_t>(r + 1);
        row.identity = 0xA1B2C3D4u;
        std::snprintf(row.userName, sizeof(row.userName), "user%d", r);
    }
    StartMprRecording(0);
    StopMprRecording();
    const ParsedMpr p = Parse("data/mpr/temp_mpr.mpr");
    std::vector<uint8_t> types;
    std::vector<std::vector<uint8_t>> results;
    for (const std::vector<uint8_t> &record : p.join) {
        types.push_back(record[0]);
        if (record[0] == MprResultRecord) {
            results.push_back(record);
        }
    }
    // Two players (4, 5, 2 each), three results, the connection, one resync
    // block, the session.
    const std::vector<uint8_t> order = {4, 5, 2, 4, 5, 2, 49, 49, 49, 7, 59, 19};
    EXPECT_EQ(types, order);
    ASSERT_EQ(results.size(), 3u);
    for (int r = 0; r < 3; ++r) {
        const std::vector<uint8_t> &record = results[static_cast<size_t>(r)];
        ASSERT_EQ(record.size(), static_cast<size_t>(MprResultRecordSize));
        EXPECT_EQ(record[1], r == 2 ? 1 : 0) << r;
        EXPECT_EQ(record[2] | record[3], 0);
        // The row starts at byte 4 and is compared as raw bytes, so the layout of RaceResult in
        // memory is also its layout in the file.
        EXPECT_EQ(std::memcmp(&record[4], &race->results[r], 84), 0) << r;
    }
    // Byte offsets of the row as peers read them.
    EXPECT_EQ(results[1][4 + 36], 3);                 // laps
    // Row 1 has the time 12345 + 1 = 12346, whose low byte is 58.
    EXPECT_EQ(results[1][4 + 44], (12346 & 255));     // race time
    EXPECT_EQ(results[1][4 + 52], 2);                 // player id
    // The four identity bytes are stored low byte first, so 0xA1 of 0xA1B2C3D4 comes last, at
    // offset 59.
    EXPECT_EQ(results[1][4 + 59], 0xA1);              // identity, high byte
    EXPECT_STREQ(reinterpret_cast<const char *>(&results[1][4 + 60]), "user1");
}

}  // namespace

namespace {

// A batch stashed for a frame already written (taken after the race was
// reset to tick 0) is dropped at the stop: the frames are not walked round
// the 16-bit wrap to reach it, and the end record follows the last frame.
TEST_F(MprRecorderTest, AtTheStopAnEntryForAFrameAlreadyWrittenIsDroppedNotWrappedTo)
{
    race->tick = 23000;
    StartMprRecording(0);
    const auto a = Batch(1);
    StashGamePackets(23001, 1, static_cast<int>(a.size()), a.data());
    StashGamePackets(23002, 1, static_cast<int>(a.size()), a.data());
    // 23101 less the lag of 100 writes frame 23001 and leaves 23002 in the stash.
    MprFlushLagged(23101);
    race->tick = 0;
    // Frame 0 lies behind the last written frame. Reaching it by counting up would take over 42000
    // empty frames through the wrap, and 23003 is stashed after it to show that later entries
    // still get through.
    StashGamePackets(0, 1, static_cast<int>(a.size()), a.data());
    StashGamePackets(23003, 1, static_cast<int>(a.size()), a.data());
    race->tick = 23003;
    StopMprRecording();
    const ParsedMpr p = Parse("data/mpr/temp_mpr.mpr");
    std::vector<uint16_t> frames;
    for (const FrameRecord &r : p.frames) {
        frames.push_back(r.frame);
    }
    // The last 23003 is the end record, which carries the number of the last frame written. Frame
    // 0 does not appear.
    const std::vector<uint16_t> want = {23001, 23002, 23003, 23003};
    EXPECT_EQ(frames, want);
    ASSERT_FALSE(p.frames.empty());
    EXPECT_EQ(p.frames.back().type, MprEnd);
    // Recording began at tick 23000 and stopped at 23003, which gives 3. The dropped entry does
    // not lengthen it.
    EXPECT_EQ(p.bytes[76] | p.bytes[77] << 8, 3);  // the length at 76
}

}  // namespace
