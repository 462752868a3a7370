/*
 * Checks how a layout travels as packets: a clear, then fixed-size chunks of up to 16 records, and
 * single edits. Sending starts with StartLayoutLoad and goes on with SendLayoutChunk until
 * LayoutRecordsToSend is 0. The packets end up either in SentPackets, when a test captures them,
 * or in the local handler, which changes the world, the circles and the route. Received packets
 * are fed straight to HandleLayoutObjectPacket or ReceiveLayoutPacket. Services are global and
 * reset by each LayoutScene, so they are installed after it, and their lambdas record into static
 * variables.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/data_stream.h"
#include "tests/world/layout_fixture.h"

namespace {

// An edit packet is 12 bytes: type, action, two zeros, then the 8-byte record at byte 4. Another
// length gives a malformed packet for the refusal tests.
std::vector<uint8_t> EditPacket(uint8_t action, const LayoutRecord &record, int length = LayoutEditPacketSize)
{
    // One spare byte makes room for the whole record at length 11: it ends at 4 + 8 = 12, and the
    // resize below then cuts its last byte off. Lengths under 11 would overrun the buffer.
    std::vector<uint8_t> packet(static_cast<size_t>(length) + 1, 0);
    packet[0] = MP_LAYOUT_EDIT;
    packet[1] = action;
    LayoutRecordToBytes(record, &packet[4]);
    packet.resize(static_cast<size_t>(length));
    return packet;
}

// count, then 17 crates in a row at the record's y.
std::vector<uint8_t> ObjectsPacket(int count, const LayoutRecord &record, int length = LayoutObjectsPacketSize)
{
    // Room for one record more than a chunk holds: 4 + 8 * 17 = 140 bytes. The resize at the end
    // cuts this to the wanted length, so a count of 17 can be claimed in a packet that carries
    // only 16.
    std::vector<uint8_t> packet(LayoutObjectsPacketSize + 8, 0);
    packet[0] = MP_LAYOUT_OBJECTS;
    packet[1] = static_cast<uint8_t>(count);
    for (int i = 0; i < LayoutChunkRecords + 1; ++i) {
        // Positions are stored in sixteenths of a metre, so y is divided by 16 to get metres
        // again. Only y is taken from the given record.
        LayoutRecordToBytes(LayoutObjectRecord(40.0f + 2.0f * static_cast<float>(i), record.y / 16.0f, 0.0f, 0, 0.0f),
                            &packet[4 + 8 * i]);
    }
    packet.resize(static_cast<size_t>(length));
    return packet;
}

// count crates in a row off the ground, as a layout file of the given name.
std::vector<LayoutRecord> WriteRowLayout(const char *name, int count)
{
    std::vector<LayoutRecord> records;
    for (int i = 0; i < count; ++i) {
        records.push_back(LayoutObjectRecord(20.0f + static_cast<float>(i), 30.0f, 0.0f, 0, 0.0f));
    }
    char path[64];
    MakeLayoutPath(path, sizeof path, name);
    // EXPECT and not ASSERT, since an ASSERT needs a function that returns void.
    EXPECT_EQ(WriteLayoutFile(path, records.data(), count, 3), nullptr);
    return records;
}

} // namespace

TEST(LayoutSending, FortyRecordsGoAsSixteenSixteenAndEight)
{
    LayoutScene scene;
    LayoutScene::CapturePackets();
    static int hostState = -1;
    // Starts from the services already installed, so the packet capture stays in place while the
    // host state hook is added.
    LayoutServices services = GetLayoutServices();
    services.setHostLayoutState = [](int state) { hostState = state; };
    SetLayoutServices(services);
    std::filesystem::create_directories("data/layout");
    const std::vector<LayoutRecord> records = WriteRowLayout("row", 40);

    StartLayoutLoad("row");
    EXPECT_EQ(hostState, 2);
    // StartLayoutLoad has sent the first 16 records itself, so this call sends the second chunk
    // and the next one the last 8.
    SendLayoutChunk();
    SendLayoutChunk();
    SendLayoutChunk();   // nothing left: nothing sent
    const std::vector<std::vector<uint8_t>> &sent = SentPackets();
    // The clear and three chunks; the fourth attempt to send adds no packet.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0], EditPacket(LayoutActionRemoveAll, LayoutRecord{}));
    const int counts[3] = {16, 16, 8};
    int next = 0;
    for (int p = 0; p < 3; ++p) {
        const std::vector<uint8_t> &packet = sent[1 + p];
        // A chunk is 4 + 8 * 16 = 132 bytes even when it is not full. The last one carries 8
        // records, and its other 8 places are zeros.
        ASSERT_EQ(packet.size(), 132u);
        EXPECT_EQ(packet[0], MP_LAYOUT_OBJECTS);
        EXPECT_EQ(packet[1], counts[p]);
        // Byte 2 marks the last chunk, which tells the receiver that the layout is complete.
        EXPECT_EQ(packet[2], p == 2 ? 1 : 0);
        for (int i = 0; i < LayoutChunkRecords; ++i) {
            const LayoutRecord got = LayoutRecordFromBytes(&packet[4 + 8 * i]);
            if (i < counts[p]) {
                EXPECT_TRUE(SameRecord(got, records[static_cast<size_t>(next++)]));
            } else {
                EXPECT_TRUE(SameRecord(got, LayoutRecord{}));
            }
        }
    }
    EXPECT_EQ(LayoutStream.file, nullptr);

    // A layout without records: the track counts as loaded at once.
    WriteRowLayout("none", 0);
    SentPackets().clear();
    StartLayoutLoad("none");
    EXPECT_EQ(hostState, 0);
    ASSERT_EQ(SentPackets().size(), 2u);
    EXPECT_EQ(SentPackets()[1], (std::vector<uint8_t>{MP_TRACK_LOADED, 0, 0, 0}));
}

TEST(LayoutSending, TheLocalHandOffTakesEveryChunkAndEndsTheLoad)
{
    // Outside a session (the offline lobby) the chunks go through the local
    // hand-off: each chunk taken asks for the next, and the last ends the
    // load. Without that the lobby stays "changing track" for good.
    LayoutScene scene;
    static int taken;
    static int ended;
    // Set here and not only at the definition, because statics keep their values when the test is
    // repeated in one run.
    taken = 0;
    ended = 0;
    LayoutServices services = GetLayoutServices();
    services.afterLayoutObjects = [] {
        ++taken;
        // The count has to be lowered before this hook runs: it reads 24, 8 and then 0. If it were
        // lowered later, the third call would try to send again instead of ending the load.
        if (LayoutRecordsToSend > 0) {
            SendLayoutChunk();
        } else {
            ++ended;
        }
    };
    SetLayoutServices(services);
    std::filesystem::create_directories("data/layout");
    WriteRowLayout("row", 40);

    StartLayoutLoad("row");
    // All three chunks have been taken by the time StartLayoutLoad returns, as the hook keeps
    // asking for the next one.
    EXPECT_EQ(taken, 3);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(LayoutRecordsToSend, 0);
    EXPECT_EQ(LayoutStream.file, nullptr);
    EXPECT_EQ(scene.world()->layoutObjectCount, 40);
}

TEST(LayoutSending, ClearFromAnotherConnectionStopsTheSend)
{
    LayoutScene scene;
    LayoutScene::CapturePackets();
    std::filesystem::create_directories("data/layout");
    WriteRowLayout("row", 40);
    StartLayoutLoad("row");
    // The clear and the first chunk, so 40 - 16 = 24 records are still waiting.
    ASSERT_EQ(SentPackets().size(), 2u);

    // The host's own clear does not stop it.
    const std::vector<uint8_t> clear = EditPacket(LayoutActionRemoveAll, LayoutRecord{});
    // The last argument tells where the packet came from: 0 is this program itself, 1 another
    // connection.
    ASSERT_EQ(HandleLayoutObjectPacket(clear.data(), 12, 0), 1);
    EXPECT_EQ(LayoutRecordsToSend, 24);
    ASSERT_EQ(HandleLayoutObjectPacket(clear.data(), 12, 1), 1);
    EXPECT_EQ(PrintedLines(), std::vector<std::string>{"Unexpected clear command"});
    // The load is given up completely: no records are left to send and the file is closed. One
    // more clear has also gone out, and a later SendLayoutChunk adds nothing.
    EXPECT_EQ(LayoutRecordsToSend, 0);
    EXPECT_EQ(LayoutStream.file, nullptr);
    ASSERT_EQ(SentPackets().size(), 3u);
    EXPECT_EQ(SentPackets()[2], clear);
    SendLayoutChunk();
    EXPECT_EQ(SentPackets().size(), 3u);
}

// The whole road offline: a host loads an autocross, the batch is handed
// to the local handler, the route is built, and clearing returns the world
// to its own objects.
TEST(LayoutSending, LocalHandOffLoadsAnAutocross)
{
    // Collects the packets that the layout code passes on because they are not its own; here that
    // is the race length.
    static std::vector<std::vector<uint8_t>> others;
    others.clear();
    LayoutScene scene;
    LayoutServices services = {};
    services.handleOtherGamePacket = [](const uint8_t *bytes, int length, int) {
        others.emplace_back(bytes, bytes + length);
    };
    SetLayoutServices(services);
    std::filesystem::create_directories("data/layout");
    // Width 0 with index 0 is the start point, and width 6 with index 0 the finish line, followed
    // by checkpoints 1 and 2. With the two circles and the 14 crates below this makes 20 records,
    // enough to need a second chunk.
    std::vector<LayoutRecord> records = {
        LayoutTimingRecord(0.0f, 0.0f, 0.0f, 0, 0, 0.0f),    LayoutTimingRecord(0.0f, 4.0f, 0.0f, 6, 0, 0.0f),
        LayoutTimingRecord(30.0f, 0.0f, 0.0f, 6, 1, 0.0f),   LayoutTimingRecord(30.0f, 30.0f, 0.0f, 6, 2, 0.0f),
        LayoutCheckCircleRecord(50.0f, 50.0f, 0.0f, 4, 1),   LayoutRestrictedRecord(60.0f, 60.0f, 0.0f, 3, 1, 0.0f),
    };
    for (int i = 0; i < 14; ++i) {
        records.push_back(LayoutObjectRecord(-40.0f + 2.0f * static_cast<float>(i), 20.0f, 0.0f, 0, 0.0f));
    }
    char path[64];
    MakeLayoutPath(path, sizeof path, "cross");
    ASSERT_EQ(WriteLayoutFile(path, records.data(), static_cast<int>(records.size()), 4), nullptr);

    // Sends 16 records, and the call after it the remaining 4. No hook asks for the next chunk
    // here, so the test has to.
    StartLayoutLoad("cross");
    SendLayoutChunk();
    // 4 timing records and 14 crates are world objects; the check circle and the restricted area
    // go to LayoutCircles instead.
    EXPECT_EQ(scene.world()->layoutObjectCount, 18);
    EXPECT_EQ(LayoutCircles.count, 2);
    // A single message, so the route is reported once for the whole layout and not once per chunk.
    EXPECT_EQ(PrintedLines(), std::vector<std::string>{"Autocross : 2 checkpoints"});
    EXPECT_EQ(LayoutRouteLines.startOverride, 1);
    EXPECT_EQ(LayoutLoaded, 1);
    EXPECT_STREQ(LayoutName, "cross");
    ASSERT_EQ(others.size(), 1u);
    // Byte 2 is the lap count of 4 that was written to the file.
    EXPECT_EQ(others[0], (std::vector<uint8_t>{MP_RACE_LENGTH, 0, 4, 0}));

    SendLayoutClear();
    // Flushed before the checks, so that a clear still waiting in the batch has reached the
    // handler.
    FlushLayoutGameBatch();
    EXPECT_EQ(scene.world()->objectCount, scene.ownObjects);
    EXPECT_EQ(scene.world()->layoutObjectCount, 0);
    EXPECT_EQ(LayoutCircles.count, 0);
    EXPECT_EQ(LayoutRouteLines.startOverride, 0);
}

TEST(LayoutSending, MalformedPacketsAreDropped)
{
    LayoutScene scene;
    // A free and valid place, so a refusal can only come from the form of the packet.
    const LayoutRecord crate = LayoutObjectRecord(0.0f, 0.0f, 0.0f, 0, 0.0f);   // on the ground
    const std::vector<std::vector<uint8_t>> edits = {
        EditPacket(LayoutActionAdd, crate, 11),
        EditPacket(LayoutActionAdd, crate, 13),
        EditPacket(3, crate),
    };
    for (const std::vector<uint8_t> &packet : edits) {
        EXPECT_EQ(HandleLayoutObjectPacket(packet.data(), static_cast<int>(packet.size()), 0), 0);
    }
    // One byte short, a count above the 16 records a chunk can hold, and one byte long. The count
    // of 17 has to be refused before the records are read, since the 17th would lie past the end
    // of the packet.
    const std::vector<std::vector<uint8_t>> chunks = {
        ObjectsPacket(16, crate, 131),
        ObjectsPacket(17, crate),
        ObjectsPacket(16, crate, 133),
    };
    for (const std::vector<uint8_t> &packet : chunks) {
        EXPECT_EQ(ReceiveLayoutPacket(packet.data(), static_cast<int>(packet.size()), 0), 0);
    }
    EXPECT_EQ(scene.world()->layoutObjectCount, 0);

    // The well-formed ones pass.
    const std::vector<uint8_t> add = EditPacket(LayoutActionAdd, crate);
    EXPECT_EQ(HandleLayoutObjectPacket(add.data(), 12, 0), 1);
    // A different row from the single crate's, so that all 16 are added beside it: 1 + 16 = 17
    // objects.
    const std::vector<uint8_t> chunk = ObjectsPacket(16, LayoutObjectRecord(0.0f, 10.0f, 0.0f, 0, 0.0f));
    EXPECT_EQ(ReceiveLayoutPacket(chunk.data(), 132, 0), 1);
    EXPECT_EQ(scene.world()->layoutObjectCount, 1 + 16);
}

// The sounds, InSim notices and race-setup calls of the layout packets reach
// the program's services at the right moments: the refusal sound only for
// the local user's own edit, the clear notice and the results on every clear,
// the layout notice on the last chunk only, and no route message while a
// lesson runs.
TEST(LayoutSending, SoundsAndNoticesGoToTheirServices)
{
    // Counters for the service hooks. The one object is static because lambdas without captures
    // can reach it, and it is reset below so that a repeated run starts from zero.
    struct Calls {
        std::vector<int> sounds, tinies;
        int layoutInfo = 0, results = 0, lesson = 0;
    };
    static Calls calls;
    calls = Calls{};
    LayoutScene scene;
    LayoutServices services = {};
    services.playInterfaceSound = [](int sound) { calls.sounds.push_back(sound); };
    services.inSimSendTiny = [](int subtype) { calls.tinies.push_back(subtype); };
    services.inSimSendLayoutInfo = [] { ++calls.layoutInfo; };
    services.clearRaceResults = [] { ++calls.results; };
    services.lessonActive = [] { return calls.lesson; };
    SetLayoutServices(services);

    const LayoutRecord unplaceable = LayoutObjectRecord(0.0f, 0.0f, 0.0f, 2, 0.0f);
    const std::vector<uint8_t> refused = EditPacket(LayoutActionAdd, unplaceable);
    // The handler answers 1 although the crate is refused: the result says that the packet was
    // well formed, not that the object was placed.
    ASSERT_EQ(HandleLayoutObjectPacket(refused.data(), 12, 1), 1);   // another program's edit
    EXPECT_TRUE(calls.sounds.empty());
    ASSERT_EQ(HandleLayoutObjectPacket(refused.data(), 12, 0), 1);
    EXPECT_EQ(calls.sounds, std::vector<int>{3});

    const std::vector<uint8_t> clear = EditPacket(LayoutActionRemoveAll, LayoutRecord{});
    ASSERT_EQ(HandleLayoutObjectPacket(clear.data(), 12, 1), 1);
    EXPECT_EQ(calls.tinies, std::vector<int>{TinyLayoutCleared});
    EXPECT_EQ(calls.results, 1);

    // Byte 2 is still 0, which marks a chunk with more to follow, so no layout notice is expected
    // yet.
    std::vector<uint8_t> chunk = ObjectsPacket(2, LayoutObjectRecord(0.0f, 20.0f, 0.0f, 0, 0.0f));
    ASSERT_EQ(ReceiveLayoutPacket(chunk.data(), 132, 0), 1);
    EXPECT_EQ(calls.layoutInfo, 0);
    // The same packet sent again as the last chunk now brings exactly one notice.
    chunk[2] = 1;
    ASSERT_EQ(ReceiveLayoutPacket(chunk.data(), 132, 1), 1);
    EXPECT_EQ(calls.layoutInfo, 1);
    EXPECT_EQ(LayoutLoaded, 0);   // a layout from elsewhere has no name here

    // A lesson keeps the route's good news to itself, not its faults.
    for (int lesson : {0, 1}) {
        SCOPED_TRACE(lesson);
        calls.lesson = lesson;
        PrintedLines().clear();
        // Removes the crates of the chunks and, in the second round, the lines of the first.
        // Without this the finish line would be refused as a second one.
        ClearObjectGrid(scene.world());
        ASSERT_EQ(AddLayoutObject(LayoutTimingRecord(0.0f, 0.0f, 0.0f, 4, 0, 0.0f), 0, 0, nullptr, nullptr, 0), 1);
        // Checkpoint 2 without checkpoint 1 leaves a gap in the route, a fault that is reported
        // with or without a lesson.
        ASSERT_EQ(AddLayoutObject(LayoutTimingRecord(0.0f, 3.0f, 0.0f, 4, 2, 0.0f), 0, 0, nullptr, nullptr, 0), 1);
        BuildLayoutRoute(1);
        EXPECT_EQ(PrintedLines(), std::vector<std::string>{"Checkpoint 1 not found"});
        ASSERT_EQ(AddLayoutObject(LayoutTimingRecord(0.0f, -3.0f, 0.0f, 4, 1, 0.0f), 0, 0, nullptr, nullptr, 0), 1);
        // Drops the fault message, so that the count below covers only the second build.
        PrintedLines().clear();
        BuildLayoutRoute(1);
        // With checkpoint 1 added the route is complete, and its success message appears only when
        // no lesson runs.
        EXPECT_EQ(PrintedLines().size(), lesson ? 0u : 1u);
    }
}
