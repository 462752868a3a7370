// The answers that come later: a replay to load or seek and a screenshot
// to take are answered to the guest that asked, once, and to nobody when it
// has gone.

#include <filesystem>
#include <fstream>

#include "insim/insim_requests_fixture.h"

namespace insim_test {
namespace {

TEST_F(InSimRequestsTest, AScreenshotRequestIsKeptForItsGuestOnly)
{
    const FakeNetwork::Peer first = TcpGuest({.name = "First"});
    const FakeNetwork::Peer second = TcpGuest({.name = "Second"});
    Send(first, Screenshot(5, "insim1"));
    EXPECT_EQ(ScreenshotRequest, 1);
    ScreenshotRequest = 0;
    EXPECT_STREQ(InSimShotName, "insim1");
    EXPECT_EQ(InSimShotConnection, InSimSlotOf(GuestNamed("First")));
    EXPECT_EQ(InSimShotReqI, 5);

    // A new request replaces the old one.
    Send(second, Screenshot(6, ""));
    const int secondSlot = InSimSlotOf(GuestNamed("Second"));
    EXPECT_EQ(InSimShotConnection, secondSlot);
    EXPECT_EQ(InSimShotReqI, 6);

    // Its guest leaves: nobody is owed the answer, not a new guest in the
    // same slot either.
    net.PeerClose(second);
    Poll();
    EXPECT_EQ(InSimShotConnection, InSimNoPendingSlot);
    const FakeNetwork::Peer third = TcpGuest({.name = "Third"});
    EXPECT_EQ(InSimSlotOf(GuestNamed("Third")), secondSlot);
    InSimNotifyScreenshot(0);
    EXPECT_TRUE(Replies(third).empty());
    EXPECT_TRUE(Replies(first).empty());

    // The guest that asked hears the answer once, with the name.
    Send(first, Screenshot(8, "insim1"));
    ScreenshotRequest = 0;
    InSimNotifyScreenshot(0);
    InSimNotifyScreenshot(0);
    EXPECT_EQ(Replies(first), std::vector<Bytes>{Screenshot(8, "insim1")});

    // Refused requests are answered at once and not kept.
    struct Case {
        int at;
        uint8_t value;
        int error;
    };
    const Case refused[] = {{4, 1, 2}, {7, 1, 2}, {39, 'n', 2}};
    for (const Case &c : refused) {
        Bytes packet = Screenshot(7, "x");
        packet[static_cast<size_t>(c.at)] = c.value;
        Send(first, packet);
        const std::vector<Bytes> replies = Replies(first);
        ASSERT_EQ(replies.size(), 1u) << c.at;
        const Bytes &got = replies[0];
        ASSERT_EQ(got.size(), 40u) << c.at;
        EXPECT_EQ(got[2], 7);
        EXPECT_EQ(got[3], c.error) << c.at;
        EXPECT_EQ(InSimShotConnection, InSimNoPendingSlot);
    }
    DedicatedMode = DedicatedWithGraphics;
    Send(first, Screenshot(7, "x"));
    const std::vector<Bytes> dedicated = Replies(first);
    ASSERT_EQ(dedicated.size(), 1u);
    EXPECT_EQ(dedicated[0][3], 1);
    EXPECT_EQ(ScreenshotRequest, 0);
    EXPECT_EQ(InSimShotConnection, InSimNoPendingSlot);
}

// The error byte of the one IS_RIP a guest received, or -1.
int ReplayError(const std::vector<Bytes> &received, uint8_t reqI)
{
    if (received.size() != 1) {
        return -1;
    }
    const Bytes &p = received[0];
    if (p.size() != 80 || p[0] != 80 || p[1] != 48 || p[2] != reqI) {
        return -1;
    }
    return p[3];
}

TEST_F(InSimRequestsTest, ReplayRequestsThatCannotBeDoneAreAnsweredAtOnce)
{
    const FakeNetwork::Peer peer = TcpGuest();
    FileHandOverServices files{};
    files.canAcceptExternalFile = [] { return 1; };
    SetFileHandOverServices(files);
    struct Case {
        Bytes packet;
        int error;
    };
    auto with = [](Bytes p, int at, uint8_t value) {
        p[static_cast<size_t>(at)] = value;
        return p;
    };
    const Case cases[] = {
        // Names that would leave the replay folder.
        {Replay(3, "a/b"), 5},
        {Replay(3, "a\\b"), 5},
        {Replay(3, "c:x"), 5},
        {Replay(3, ".."), 5},
        {Replay(3, "up..x"), 5},
        {Replay(3, "tab\tname"), 5},
        // Bytes that must be 0 or 1.
        {with(Replay(3, "good"), 4, 2), 5},
        {with(Replay(3, "good"), 5, 2), 5},
        {with(Replay(3, "good"), 7, 1), 5},
        {with(Replay(3, "good"), 79, 1), 5},
        // No replay plays to take the name from.
        {Replay(3, ""), 4},
        // A readable name of no file: the reader's own code.
        {Replay(3, "no_such_replay"), 6},
    };
    for (const Case &c : cases) {
        Send(peer, c.packet);
        EXPECT_EQ(ReplayError(Replies(peer), 3), c.error) << std::string(c.packet.begin() + 16, c.packet.end()).c_str();
        EXPECT_EQ(PendingFileType, PendingFileNone);
        EXPECT_EQ(InSimReplayConnection, InSimNoPendingSlot);
    }
    // Away from the entry screens no file is loaded.
    SetFileHandOverServices(FileHandOverServices{});
    Send(peer, Replay(3, "good"));
    EXPECT_EQ(ReplayError(Replies(peer), 3), 3);
    DedicatedMode = DedicatedWithGraphics;
    Send(peer, Replay(3, "good"));
    EXPECT_EQ(ReplayError(Replies(peer), 3), 2);
}

// A single-player replay file with just the summary's fields: the header,
// format 14 and the length (hundredths) at byte 156.
void WriteReplay(const char *name, uint32_t length)
{
    std::filesystem::create_directories("data/spr");
    std::vector<uint8_t> bytes(160, 0);
    std::memcpy(bytes.data(), "KZVSPR", 6);
    bytes[6] = 0;
    bytes[7] = 251;
    bytes[8] = 14;
    for (int k = 0; k < 4; ++k) {
        bytes[static_cast<size_t>(156 + k)] = static_cast<uint8_t>(length >> (8 * k));
    }
    std::ofstream(std::string("data/spr/") + name + ".spr", std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A replay to load is queued for the entry screen and answered later, once,
// to the guest that asked last: when its session takes the position, when
// the opening fails (9) or when the session ends first (10).
TEST_F(InSimRequestsTest, AQueuedReplayIsAnsweredOnceToTheLastGuestThatAsked)
{
    WriteReplay("insim_r", 3000);
    FileHandOverServices files{};
    files.canAcceptExternalFile = [] { return 1; };
    SetFileHandOverServices(files);
    const FakeNetwork::Peer first = TcpGuest({.name = "First"});
    const FakeNetwork::Peer second = TcpGuest({.name = "Second"});

    Send(first, Replay(3, "insim_r", 0, 3001));
    EXPECT_EQ(ReplayError(Replies(first), 3), 8);
    EXPECT_EQ(PendingFileType, PendingFileNone);

    Send(first, Replay(4, "insim_r", 0, 1500));
    EXPECT_TRUE(Replies(first).empty());
    EXPECT_EQ(PendingFileType, PendingFileSpr);
    EXPECT_STREQ(PendingFileName, "insim_r");
    Send(second, Replay(5, "insim_r", 0, 0));
    EXPECT_EQ(InSimReplayConnection, InSimSlotOf(GuestNamed("Second")));
    EXPECT_EQ(InSimReplayReqI, 5);

    // The session takes the request once (position 0: answered as soon as
    // the session starts, -1 here) ...
    int32_t position = 7;
    int pause = 7;
    EXPECT_EQ(InSimTakeReplayRequest(&position, &pause), 1);
    EXPECT_EQ(position, -1);
    EXPECT_EQ(pause, 0);
    EXPECT_EQ(InSimTakeReplayRequest(&position, &pause), 0);
    // ... and here ends before it answered.
    InSimNotifyReplay(InSimReplaySessionEnded);
    EXPECT_EQ(ReplayError(Replies(second), 5), 10);
    EXPECT_TRUE(Replies(first).empty());

    // An opening that fails answers 9; a failure with nothing queued
    // answers nobody.
    Bytes paused = Replay(6, "INSIM_R", 0, 200);
    paused[5] = 1;
    Send(first, paused);
    InSimReplayOpenFailed();
    EXPECT_EQ(ReplayError(Replies(first), 6), 9);
    InSimReplayOpenFailed();
    EXPECT_TRUE(Replies(first).empty());
    EXPECT_EQ(InSimTakeReplayRequest(&position, &pause), 0);

    PendingFileType = PendingFileNone;
    SetFileHandOverServices(FileHandOverServices{});
    std::filesystem::remove("data/spr/insim_r.spr");
}

// Option bit 1 of a replay request travels with the queued replay: for its
// start "Replay Skins " counts as 2 (fetch missing skins without asking)
// or 0 (never ask), and nothing counts once no request waits.
TEST_F(InSimRequestsTest, TheSkinsOptionTravelsWithTheQueuedReplay)
{
    WriteReplay("insim_s", 3000);
    FileHandOverServices files{};
    files.canAcceptExternalFile = [] { return 1; };
    SetFileHandOverServices(files);
    const FakeNetwork::Peer peer = TcpGuest();
    EXPECT_EQ(InSimQueuedReplaySkins(), -1);
    struct Case {
        uint8_t options;
        int counted;
    };
    const Case cases[] = {{0, 0}, {1, 0}, {2, 2}, {3, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.options));
        Bytes packet = Replay(4, "insim_s", 0, 100);
        packet[6] = c.options;
        Send(peer, packet);
        EXPECT_EQ(PendingFileType, PendingFileSpr);
        EXPECT_EQ(InSimQueuedReplaySkins(), c.counted);
        int32_t position = 0;
        int pause = 0;
        ASSERT_EQ(InSimTakeReplayRequest(&position, &pause), 1);
        EXPECT_EQ(InSimQueuedReplaySkins(), -1);
        PendingFileType = PendingFileNone;
    }
    // A failed opening forgets it too.
    Bytes packet = Replay(5, "insim_s", 0, 100);
    packet[6] = 2;
    Send(peer, packet);
    InSimReplayOpenFailed();
    EXPECT_EQ(InSimQueuedReplaySkins(), -1);

    PendingFileType = PendingFileNone;
    SetFileHandOverServices(FileHandOverServices{});
    std::filesystem::remove("data/spr/insim_s.spr");
}

}  // namespace
}  // namespace insim_test
