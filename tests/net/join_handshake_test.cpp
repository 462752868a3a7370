/*
 * Plays the guest's side of the join handshake against a real host running on a scripted network,
 * and checks the frames it sends back, its socket records and its log lines. A full join runs Send
 * Track, a password answer where one is asked, Connect, a UDP hello, car data checksums and then
 * admission. The fixture's helpers each take a guest one stage further and build on the stage
 * before. The host keeps its state in globals, so the fixture sets them before networking starts
 * and puts back the ones it saved afterwards. Time is the global GameClock, so a time-out is
 * reached by moving that clock and then polling. Table tests tear the fixture down and set it up
 * again for each case, which gives every row a fresh host.
 */
#include "net/join_handshake.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/checksum.h"
#include "core/game_clock.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "fake_network.h"
#include "message_probe.h"
#include "net/ban_list.h"
#include "net/car_data_checks.h"
#include "net/game_batch.h"
#include "net/join_messages.h"
#include "net/net_session.h"
#include "net/session_packets.h"
#include "net/socket_layer.h"
#include "race/race_object.h"
#include "race/session_frame.h"
#include "ui/message_lines.h"
#include "world/world.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t PublicIp = 0x08080808u;   // 8.8.8.8
constexpr uint32_t LocalIp = 0xc0a80105u;    // 192.168.1.5
constexpr uint32_t OtherLoopIp = 0x7f000002u;

// The ban list reads this fixed time through HandshakeBanClock, so the result of a ban does not
// depend on the day the tests run.
std::time_t HandshakeBanNow = 1700000000;
std::time_t HandshakeBanClock()
{
    return HandshakeBanNow;
}

Bytes ShortHandshake(int step)
{
    Bytes b(ShortHandshakeSize);
    BuildShortHandshake(b.data(), step);
    return b;
}

// On Send Track the argument carries the password answer, and 0 means no answer yet. The user id
// and the two ticket halves are compared with the pending authorisations when the host uses the
// master server.
Bytes ConnectHandshake(int step, uint32_t argument = 0, uint32_t userId = 0, uint16_t t0 = 0, uint16_t t1 = 0)
{
    Bytes b(ConnectHandshakeSize);
    BuildConnectHandshake(b.data(), step, argument, userId, t0, t1);
    return b;
}

Bytes HostAuth(const char *name, int step = StepHostAuth)
{
    Bytes b(HostAuthHandshakeSize);
    BuildHostAuthHandshake(b.data(), name, 0, 0);
    // Byte 5 is the step. Overwriting it lets a message of the Host Auth size carry another step,
    // as the refusal table needs for its Send Track with a name.
    b[5] = static_cast<uint8_t>(step);
    return b;
}

// The game clock as the main loop steps it: wall milliseconds in, standing
// still while InSim stops time.
void RunClock(int wallMs)
{
    // State and speed are fresh on each call, so nothing carries over from one call to the next
    // except GameClock itself.
    GameClockState state{};
    uint32_t periods[50] = {};
    FillClockTrimPeriods(periods, 50);
    float speed = 1.0f;
    ClockStepInput input{};
    input.elapsedMs = wallMs;
    input.trimPeriods = periods;
    // Read at the moment of the call, so a test has to set InSimTimeStop before it runs the clock.
    input.timeStopped = InSimTimeStop;
    const ClockStepResult result = StepGameClock(state, input, speed);
    // The clock moves by the step the game computed, not by wallMs, and so it stays put while time
    // is stopped. The host notices the new time at the next Poll.
    GameClock += static_cast<uint32_t>(result.step);
}

// A scripted guest on the fake network.
struct Guest {
    FakeNetwork::Peer peer = FakeNetwork::NoPeer;
    std::vector<Bytes> frames;  // what the host sent, frame by frame
};

// A host on the scripted network with the handshake registered, network
// debug lines on and a fake game clock; each test starts with no
// passwords, 8 guests, no admin slots, a local-network host and no bans.
class JoinHandshakeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saved before anything below overwrites them. The text buffers are copied whole, so
        // TearDown restores every byte and not just the text up to its zero.
        savedClock = GameClock;
        savedDebug = NetworkDebug;
        std::memcpy(savedPort, GamePort, sizeof(savedPort));
        std::memcpy(savedPass, GamePass, sizeof(savedPass));
        std::memcpy(savedAdmin, GameAdmin, sizeof(savedAdmin));
        std::memcpy(savedName, GameName, sizeof(savedName));
        savedMaxConns = MaxConns;
        savedAdminSlots = AdminSlots;
        savedToMaster = ConnToMaster;
        savedConnCount = ConnCount;
        savedWorld = CurrentWorld;
        savedDedicated = DedicatedMode;
        NetworkDebug = 1;
        // Large enough to subtract from: a test can set the last admission to GameClock - 2001 and
        // still get 497999 rather than a wrapped value.
        GameClock = 500000;
        InSimTimeStop = 0;
        SessionClosed = 0;
        JoinerState = JS_NONE;
        GuestConnectingFlag = 0;
        // 0 stands for no admission yet, so the 2000 ms wait after an admission does not hold up a
        // test's first guest.
        LastJoinTime = 0;
        // All links are emptied first and only the two the handshake needs are set, so nothing
        // left by another test is called.
        SocketLinks = {};
        SocketLinks.handleNewGuestPacket = HandleNewGuestPacket;
        SocketLinks.sendScrutineering = SendScrutineering;
        // Port 0 leaves the choice to the socket layer. The port really in use is read back from
        // the listen socket below.
        std::snprintf(GamePort, sizeof(GamePort), "0");
        GamePass[0] = 0;
        GameAdmin[0] = 0;
        std::snprintf(GameName, sizeof(GameName), "Test");
        MaxConns = 8;
        AdminSlots = 0;
        ConnToMaster = 0;
        MasterLinkUp = 0;
        DedicatedMode = DedicatedNone;
        CurrentWorld = nullptr;
        std::memset(ConnTable, 0, sizeof(ConnTable));
        // Entry 0 is the host's own connection. Tests that need another one fill ConnTable[1] and
        // raise the count to 2.
        ConnCount = 1;
        WelcomeText[0] = 0;
        PendingAuthorisationCount = 0;
        // With the list empty the version in the built handshakes is accepted. The refusal table
        // adds a different version to make the same handshake fail.
        ClearAcceptedVersions();
        HandshakeBanNow = 1700000000;
        SetBanWallClock(HandshakeBanClock);
        std::filesystem::create_directories("data/misc");
        // Bans are cleared both on disk and in memory, so a file left by an earlier run cannot
        // refuse a guest here.
        std::filesystem::remove("data/misc/bans.ban");
        BanList.count = 0;
        // Each case of a table looks for its own lines only.
        ClearMessageLines();
        for (MessageLine &line : MessageHistory) {
            line = MessageLine{};
        }
        // Comes after the port, links and limits are set, since the host starts listening here.
        ASSERT_TRUE(StartNetworking(true, nullptr));
        // TCP and UDP share this number: guests connect to port and hellos go to udpPort.
        port = net.StateOf(ListenSocket).local.port;
        udpPort = port;
    }
    void TearDown() override
    {
        // Networking stops while the test's globals still stand. Restoring them first would let
        // the shutdown run with settings this host never used.
        StopNetworking();
        // Only a test that asked for a race object has one to delete.
        if (RaceObjectPtr != nullptr) {
            DeleteRaceObject();
        }
        SetBanWallClock(nullptr);
        std::filesystem::remove("data/misc/bans.ban");
        BanList.count = 0;
        SocketLinks = {};
        JoinerState = JS_NONE;
        InSimTimeStop = 0;
        GameClock = savedClock;
        NetworkDebug = savedDebug;
        std::memcpy(GamePort, savedPort, sizeof(savedPort));
        std::memcpy(GamePass, savedPass, sizeof(savedPass));
        std::memcpy(GameAdmin, savedAdmin, sizeof(savedAdmin));
        std::memcpy(GameName, savedName, sizeof(savedName));
        MaxConns = savedMaxConns;
        AdminSlots = savedAdminSlots;
        ConnToMaster = savedToMaster;
        ConnCount = savedConnCount;
        CurrentWorld = savedWorld;
        DedicatedMode = savedDedicated;
        MasterLinkUp = 0;
        ClearMessageLines();
    }

    // The host handles new connections and messages when it is polled, which is why Connect and
    // Send both end with a poll.
    static void Poll() { PollSockets(nullptr, nullptr); }

    Guest Connect(uint32_t ip = NetLoopbackIp)
    {
        Guest guest;
        // The poll after it lets the host accept the connection, so the guest has a socket record
        // before its first message.
        guest.peer = net.ConnectPeer(port, {ip, 0});
        Poll();
        return guest;
    }
    void Send(Guest &guest, const Bytes &message)
    {
        Bytes frame;
        // A frame is one length byte followed by the message: a 12-byte handshake goes out as 13
        // bytes starting with 12. The length has to fit that byte, so a message may not exceed 255
        // bytes.
        frame.push_back(static_cast<uint8_t>(message.size()));
        frame.insert(frame.end(), message.begin(), message.end());
        net.PeerSend(guest.peer, frame.data(), static_cast<int>(frame.size()));
        Poll();
        // Replies are added to guest.frames and stay there until Take, so a test can send several
        // messages and look at all the answers together.
        Collect(guest);
    }
    // Splits what the host sent the guest into its frames.
    void Collect(Guest &guest)
    {
        Bytes got = net.TakePeerReceived(guest.peer);
        size_t at = 0;
        // For the bytes 2, 0, 1 the length is 2, the frame is {0, 1} and the position moves to 3,
        // the end. It counts on the host having sent whole frames.
        while (at < got.size()) {
            const size_t n = got[at];
            guest.frames.emplace_back(got.begin() + static_cast<long>(at) + 1,
                                      got.begin() + static_cast<long>(at + 1 + n));
            at += 1 + n;
        }
    }
    // The frames the host sent since the last call.
    static std::vector<Bytes> Take(Guest &guest)
    {
        std::vector<Bytes> frames;
        // The swap leaves guest.frames empty, so the next Take returns later frames only.
        frames.swap(guest.frames);
        return frames;
    }
    static std::string RejectionOf(const Bytes &frame)
    {
        if (frame.size() != RejectionSize) {
            // A readable marker instead of a failure, so a comparison with the expected text
            // prints what went wrong.
            return "(not a rejection)";
        }
        char text[RejectionSize + 1];
        ParseRejection(frame.data(), text);
        return text;
    }
    // The record of a guest still in the connecting part.
    SocketRecord *RecordOf(const Guest &guest)
    {
        // Guests still connecting sit at the top of SocketTable and grow downwards from
        // SocketLimit, while admitted ones start at 0. The result is therefore null once a guest
        // is admitted or gone. It points into the table itself and is not a copy, so tests see the
        // host's later changes through it.
        const NetSocket socket = net.SocketOf(guest.peer);
        for (int arg = 0; arg < ConnectingSocketCount; ++arg) {
            if (SocketTable[SocketLimit - arg].socket == socket) {
                return &SocketTable[SocketLimit - arg];
            }
        }
        return nullptr;
    }
    // Send Track with answer 0 on a host without passwords: the track.
    void ToTrack(Guest &guest)
    {
        Send(guest, ConnectHandshake(StepSendTrack));
        const std::vector<Bytes> frames = Take(guest);
        // A failed ASSERT leaves this helper only. The test that called it carries on, already
        // marked as failed.
        ASSERT_EQ(frames.size(), 1u);
        ASSERT_EQ(frames[0].size(), static_cast<size_t>(TrackMessageSize));
    }
    int ConnectPosition(Guest &guest)
    {
        Send(guest, ConnectHandshake(StepConnect));
        const std::vector<Bytes> frames = Take(guest);
        // An OK is two bytes, 0 and the position: {0, 0} tells the guest to go ahead with its UDP
        // hello, and {0, 2} puts it in the queue. Anything else, a rejection included, gives -1.
        if (frames.size() != 1 || frames[0].size() != JoinOkSize) {
            return -1;
        }
        return frames[0][1];
    }
    // The password challenge a Send Track with answer 0 brings.
    uint32_t Challenge(Guest &guest)
    {
        Send(guest, ConnectHandshake(StepSendTrack));
        const std::vector<Bytes> frames = Take(guest);
        if (frames.size() != 1 || frames[0].size() != PasswordRequestSize) {
            // ASSERT cannot be used in a function that returns a value, so the failure is recorded
            // and 0 is returned. Bit 0 of a real challenge is set when the host has a game
            // password and clear when only an admin password is set.
            ADD_FAILURE() << "no password request";
            return 0;
        }
        return ReadLe32(frames[0].data());
    }
    // The guest is not used: the host finds it by the address the datagram comes from. Only the
    // UDP socket is polled, and the reply sent over TCP waits until the test collects it.
    void SendHello(const Guest &, uint32_t ip, uint16_t fromPort = 50000)
    {
        net.SendDatagram({NetLoopbackIp, udpPort}, {ip, fromPort}, GameCodeText, 4);
        PollUdpSocket();
    }
    // A guest given OK {0, 0}, its hello made and scrutineered: the seed.
    uint32_t ToScrutineering(Guest &guest)
    {
        ToTrack(guest);
        // Position 0 is required, since the host expects a hello only from the guest whose turn it
        // is.
        EXPECT_EQ(ConnectPosition(guest), 0);
        SendHello(guest, NetLoopbackIp);
        Collect(guest);
        const std::vector<Bytes> frames = Take(guest);
        if (frames.size() != 1 || frames[0].size() != ScrutineeringSize) {
            ADD_FAILURE() << "no scrutineering packet";
            return 0;
        }
        // The seed starts at byte 12 of the scrutineering packet. The guest's checksums have to be
        // computed with it.
        return ReadLe32(frames[0].data() + 12);
    }
    static Bytes Checksums(uint32_t seed)
    {
        // ComputeCarDataChecksums takes no seed argument, so the global has to be set before the
        // call. Guest and host share one process and so the same car data, which is why these sums
        // match unless a test changes them.
        CarDataChecksumSeed = seed;
        uint32_t sums[4] = {};
        ComputeCarDataChecksums(sums);
        Bytes b(CarDataChecksumsSize);
        BuildCarDataChecksums(b.data(), sums);
        return b;
    }
    bool Closed(const Guest &guest) const { return net.ClosedByUs(guest.peer); }

    // The test framework makes a new fixture for each test, but the rows of a table share this
    // network. Each row therefore connects a peer of its own.
    FakeNetwork net;
    uint16_t port = 0;
    uint16_t udpPort = 0;
    uint32_t savedClock = 0;
    int savedDebug = 0;
    char savedPort[sizeof(GamePort)] = {};
    char savedPass[sizeof(GamePass)] = {};
    char savedAdmin[sizeof(GameAdmin)] = {};
    char savedName[sizeof(GameName)] = {};
    int savedMaxConns = 0;
    int savedAdminSlots = 0;
    int savedToMaster = 0;
    int savedConnCount = 0;
    World *savedWorld = nullptr;
    int savedDedicated = 0;
};

// --- Builders ---

TEST(JoinMessagesTest, GuestHandshakesRoundTripAndAUserNameEndsInsideItsField)
{
    uint8_t b[HostAuthHandshakeSize];
    ASSERT_EQ(BuildConnectHandshake(b, 3, 0xdeadbeef, 77, 5, 6), ConnectHandshakeSize);
    GuestHandshake h;
    ASSERT_TRUE(ParseGuestHandshake(b, ConnectHandshakeSize, &h));
    EXPECT_EQ(h.major[0], 2);
    EXPECT_EQ(h.major[1], 5);
    EXPECT_EQ(h.versionWord, 0x1c5a);
    // Read from the raw buffer and not through the parsed structure.
    EXPECT_EQ(b[4], 29);
    EXPECT_EQ(h.step, 3);
    EXPECT_EQ(h.protocolWord, 20023);
    EXPECT_EQ(h.argument, 0xdeadbeefu);
    EXPECT_EQ(h.masterUserId, 77u);
    EXPECT_EQ(h.ticket[0], 5);
    EXPECT_EQ(h.ticket[1], 6);

    ASSERT_EQ(BuildHostAuthHandshake(b, "a name much longer than twenty-four", 0x1234, 0x89abcdef),
              HostAuthHandshakeSize);
    // The name field is bytes 12 to 35. The builder keeps 23 characters and a closing zero, so the
    // long name is cut right after "than", its 23rd letter.
    EXPECT_EQ(b[35], 0);
    ASSERT_TRUE(ParseGuestHandshake(b, HostAuthHandshakeSize, &h));
    EXPECT_EQ(std::string(h.userName), "a name much longer than");
    EXPECT_EQ(h.seed, 0x1234);
    EXPECT_EQ(h.check, 0x89abcdefu);
    // A name filling byte 35 is still read zero-terminated.
    std::memset(b + 12, 'x', 24);
    ASSERT_TRUE(ParseGuestHandshake(b, HostAuthHandshakeSize, &h));
    EXPECT_EQ(std::strlen(h.userName), 23u);
    // Only exact sizes parse: 11 and 13 lie on either side of the 12-byte message, 51 and 53 on
    // either side of the 52-byte one.
    for (int n : {0, 4, 11, 13, 16, 19, 21, 51, 53, 255}) {
        EXPECT_FALSE(ParseGuestHandshake(b, n, &h)) << n;
    }
    EXPECT_STREQ(HostVersionText(), "Host is KZV 0.5Z28");
    // 31 characters and the closing zero fill 32 bytes. The same text is sent to guests as a
    // rejection.
    EXPECT_LE(std::strlen(HostVersionText()), 31u);
}

// --- The refusal table ---

struct RefusalCase {
    const char *what;
    std::function<void()> settings;  // applied before the guest connects
    uint32_t ip;
    Bytes message;
    const char *text;   // the rejection text; null: no rejection
    // In this table it is true exactly where text is null. A guest that gets a rejection keeps its
    // connection for a while so the text can reach it.
    bool closedAtOnce;
    const char *logged;  // a log line, or null
};

TEST_F(JoinHandshakeTest, RefusalTable)
{
    // Each of these messages is valid but for one changed field, so a refusal can have no other
    // cause.
    auto wrongMajor = [] {
        Bytes b = ConnectHandshake(StepSendTrack);
        b[0] = 3;
        return b;
    }();
    auto wrongGame = [] {
        Bytes b = ConnectHandshake(StepSendTrack);
        // Changes a single bit of the protocol word.
        b[6] ^= 1;
        return b;
    }();
    auto nameTooLong = [] {
        Bytes b = HostAuth("Driver", StepSendTrack);
        // Byte 35 is the last byte of the name field, which a proper message leaves as zero.
        b[35] = 'x';
        return b;
    }();
    const char *version = HostVersionText();
    const std::vector<RefusalCase> cases = {
        {"12-byte Connect", [] {}, NetLoopbackIp, ShortHandshake(StepConnect), version, false, "Connect :"},
        {"12-byte Send Track", [] {}, NetLoopbackIp, ShortHandshake(StepSendTrack), version, false,
         "Send Track :"},
        {"bytes 0-1 not 2, 5", [] {}, NetLoopbackIp, wrongMajor, "Host is a different version", false, nullptr},
        {"version outside the accepted list",
         [] {
             // One entry is enough to switch the check on, and 0x1111 is not the 0x1c5a that the
             // handshakes carry.
             AcceptedVersions[0] = 0x1111;
             AcceptedVersionCount = 1;
         },
         NetLoopbackIp, ConnectHandshake(StepSendTrack), version, false, nullptr},
        {"wrong protocol word", [] {}, NetLoopbackIp, wrongGame, nullptr, true, "Wrong game code :"},
        {"step 6", [] {}, NetLoopbackIp, ConnectHandshake(6), nullptr, true, "Unknown protocol :"},
        {"12-byte step 200", [] {}, NetLoopbackIp, ShortHandshake(200), nullptr, true, "Unknown protocol :"},
        {"52 bytes with byte 35 set", [] {}, NetLoopbackIp, nameTooLong, nullptr, true, "Unknown protocol :"},
        {"Host Auth from a public address", [] {}, PublicIp, HostAuth("Driver"), nullptr, true, nullptr},
        {"use_master without user id or ticket", [] { ConnToMaster = 1; }, NetLoopbackIp,
         ConnectHandshake(StepSendTrack, 0, 12, 1, 2), "Unauthorised connection", false, nullptr},
        {"use_master with a Connect before any check", [] { ConnToMaster = 1; }, NetLoopbackIp,
         ConnectHandshake(StepConnect), nullptr, true, "Unknown protocol :"},
        {"double user name on an internet host",
         [] {
             ConnToMaster = 1;
             // The link is up so that the refusal comes from the double name and not from a lost
             // master connection, which the next row covers.
             MasterLinkUp = 1;
             ConnCount = 2;
             // Capitals here against "driver" in the message: the names are compared without
             // regard to case.
             std::snprintf(ConnTable[1].userName, sizeof(ConnTable[1].userName), "DRIVER");
         },
         LocalIp, HostAuth("driver"), "No double join to internet host", false, "Host Auth :"},
        {"Host Auth without a master link", [] { ConnToMaster = 1; }, LocalIp, HostAuth("driver"),
         "Host has lost master connection", false, nullptr},
        {"Host Auth for a banned name", [] { AddBan("Driver", 1); }, LocalIp, HostAuth("DRIVER"),
         "Host refused connection", false, nullptr},
        {"host full", [] { MaxConns = 1; }, NetLoopbackIp, ConnectHandshake(StepSendTrack), "Host is full",
         false, nullptr},
        {"Connect before the track", [] {}, NetLoopbackIp, ConnectHandshake(StepConnect), nullptr, true,
         "Rejected unverified guest"},
    };
    for (const RefusalCase &c : cases) {
        SCOPED_TRACE(c.what);
        // The framework has already run SetUp once before the test body, so each row first ends
        // the host before it. The framework's own TearDown ends the last one.
        TearDown();
        SetUp();
        // Has to follow SetUp, which would reset these settings, and comes before the connection
        // so that they hold from the start.
        c.settings();
        Guest guest = Connect(c.ip);
        Send(guest, c.message);
        const std::vector<Bytes> frames = Take(guest);
        if (c.text != nullptr) {
            ASSERT_EQ(frames.size(), 1u);
            EXPECT_EQ(RejectionOf(frames[0]), c.text);
            EXPECT_FALSE(Closed(guest));
            ASSERT_NE(RecordOf(guest), nullptr);
            // The record outlives the rejection in this phase, and the connection closes only
            // after a delay.
            EXPECT_EQ(RecordOf(guest)->phase, PhaseRejected);
        } else {
            EXPECT_TRUE(frames.empty());
        }
        EXPECT_EQ(Closed(guest), c.closedAtOnce);
        if (c.logged != nullptr) {
            EXPECT_TRUE(MessageLineShown(c.logged));
        }
    }
}

TEST_F(JoinHandshakeTest, OtherSizesAreIgnoredAndTheNameAndPingRepliesCarryTheCounts)
{
    GamePass[0] = 's';
    GamePass[1] = 0;
    DedicatedMode = DedicatedInvisible;
    Guest guest = Connect();
    // Lengths no message uses are skipped without an answer and without closing. A known length
    // with bad contents can close the connection at once.
    for (int n : {1, 3, 5, 11, 13, 15, 17, 21, 51, 53, 200}) {
        Send(guest, Bytes(static_cast<size_t>(n), 2));
    }
    Send(guest, Bytes{2, 0, 0, 0});  // a 4-byte message other than the skin request
    EXPECT_TRUE(Take(guest).empty());
    EXPECT_FALSE(Closed(guest));

    Send(guest, ShortHandshake(StepSendName));
    Send(guest, ShortHandshake(StepSendPing));
    const std::vector<Bytes> frames = Take(guest);
    ASSERT_EQ(frames.size(), 2u);
    ASSERT_EQ(frames[0].size(), static_cast<size_t>(HostNameReplySize));
    EXPECT_EQ(frames[0][0], 0);  // the host alone, less 1 on a dedicated host
    // The limit is 8 and the reply gives 7, since a dedicated host takes its own place off this
    // count too.
    EXPECT_EQ(frames[0][1], 7);
    EXPECT_EQ(ReadLe16(frames[0].data() + 2) & 8, 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(frames[0].data() + 4)), "Test");
    ASSERT_EQ(frames[1].size(), static_cast<size_t>(HostPingReplySize));
    EXPECT_EQ(ReadLe16(frames[1].data() + 4), 0x1c5a);
    // The request leaves no log line even though network debug is on.
    EXPECT_FALSE(MessageLineShown("Send Name :"));
}

// --- Passwords ---

TEST_F(JoinHandshakeTest, OnlyAnAdminPasswordStillChallengesWithBitZeroClearAndAZeroAnswerTwiceCloses)
{
    std::snprintf(GameAdmin, sizeof(GameAdmin), "boss");
    Guest guest = Connect();
    // An admin password alone is enough to bring a challenge. The clear bit 0 tells the guest that
    // no game password is needed.
    const uint32_t challenge = Challenge(guest);
    EXPECT_EQ(challenge & 1, 0u);
    // The first zero answer asked for the challenge. A second one is taken as a failure to answer
    // it.
    Send(guest, ConnectHandshake(StepSendTrack, 0));
    EXPECT_TRUE(Closed(guest));

    // Any non-zero answer lets a guest in when there is no game password.
    Guest other = Connect();
    const uint32_t second = Challenge(other);
    Send(other, ConnectHandshake(StepSendTrack, CrcAddString(second, "")));
    const std::vector<Bytes> frames = Take(other);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].size(), static_cast<size_t>(TrackMessageSize));
    // The answer was not the admin password's, so this guest comes in as an ordinary one.
    EXPECT_EQ(RecordOf(other)->adminFlag, 0);
}

TEST_F(JoinHandshakeTest, PasswordAnswers)
{
    struct Case {
        const char *what;
        const char *answerPassword;  // null: a non-zero answer without a challenge
        const char *text;            // rejection, or null for the track
        int admin;
    };
    const Case cases[] = {
        {"the game password", "secret", nullptr, 0},
        {"the admin password skips the game password", "boss", nullptr, 1},
        {"a wrong password", "guess", "Wrong password", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        std::snprintf(GamePass, sizeof(GamePass), "secret");
        std::snprintf(GameAdmin, sizeof(GameAdmin), "boss");
        Guest guest = Connect();
        const uint32_t challenge = Challenge(guest);
        EXPECT_EQ(challenge & 1, 1u);
        // The answer is the CRC carried on from the challenge over the password. It differs with
        // each challenge, and the password itself is not sent.
        Send(guest, ConnectHandshake(StepSendTrack, CrcAddString(challenge, c.answerPassword)));
        const std::vector<Bytes> frames = Take(guest);
        ASSERT_EQ(frames.size(), 1u);
        if (c.text != nullptr) {
            EXPECT_EQ(RejectionOf(frames[0]), c.text);
            // Closed 2000 ms after the rejection, not before.
            GameClock += 2000;
            Poll();
            EXPECT_FALSE(Closed(guest));
            GameClock += 1;
            Poll();
            EXPECT_TRUE(Closed(guest));
        } else {
            EXPECT_EQ(frames[0].size(), static_cast<size_t>(TrackMessageSize));
            EXPECT_EQ(RecordOf(guest)->adminFlag, c.admin);
            // Step 2 records that the guest has been given the track.
            EXPECT_EQ(RecordOf(guest)->handshakeStep, 2);
        }
    }

    // A non-zero answer before any challenge.
    Guest early = Connect();
    Send(early, ConnectHandshake(StepSendTrack, 1234));
    EXPECT_TRUE(Closed(early));
}

TEST_F(JoinHandshakeTest, AdminSlotsKeepRoomForAdmins)
{
    std::snprintf(GameAdmin, sizeof(GameAdmin), "boss");
    AdminSlots = 1;
    // Of the 3 places the host takes one and one is kept for admins, which leaves a single place
    // for ordinary guests.
    MaxConns = 3;
    Guest first = Connect();
    // Challenge runs while the arguments are worked out, so the question has been asked and read
    // before the answer goes out.
    Send(first, ConnectHandshake(StepSendTrack, CrcAddString(Challenge(first), "")));
    ASSERT_EQ(Take(first).size(), 1u);
    EXPECT_EQ(RecordOf(first)->handshakeStep, 2);

    Guest second = Connect();
    Send(second, ConnectHandshake(StepSendTrack, CrcAddString(Challenge(second), "")));
    std::vector<Bytes> frames = Take(second);
    ASSERT_EQ(frames.size(), 1u);
    // Refused although a place is free, because that one is reserved. The rejected guest, still
    // connected, does not take it from the admin who follows.
    EXPECT_EQ(RejectionOf(frames[0]), "Host is full");

    Guest admin = Connect();
    Send(admin, ConnectHandshake(StepSendTrack, CrcAddString(Challenge(admin), "boss")));
    frames = Take(admin);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].size(), static_cast<size_t>(TrackMessageSize));
    EXPECT_EQ(RecordOf(admin)->adminFlag, 1);
}

TEST_F(JoinHandshakeTest, TheWelcomeTextGoesWithTheFirstTrackOnly)
{
    std::snprintf(WelcomeText, sizeof(WelcomeText), "Welcome to the test host");
    Guest guest = Connect();
    // ToTrack would fail here, since it expects the plain track size and the first answer carries
    // the welcome text as well.
    Send(guest, ConnectHandshake(StepSendTrack));
    Send(guest, ConnectHandshake(StepSendTrack));
    const std::vector<Bytes> frames = Take(guest);
    ASSERT_EQ(frames.size(), 2u);
    TrackMessage track;
    ASSERT_TRUE(ParseTrackMessage(frames[0].data(), static_cast<int>(frames[0].size()), &track));
    EXPECT_EQ(frames[0].size(), static_cast<size_t>(TrackWelcomeMessageSize));
    EXPECT_STREQ(track.welcomeText, "Welcome to the test host");
    EXPECT_EQ(frames[1].size(), static_cast<size_t>(TrackMessageSize));
}

// --- Queue and timing ---

TEST_F(JoinHandshakeTest, QueuePositionsCountOnlyEarlierGuestsThatHaveTheTrack)
{
    // The order of connecting decides the places, not the order of asking. A waiting guest's
    // position is the number of earlier guests with the track plus 1: d has a and c before it and
    // gets 3, c has only a and gets 2.
    Guest a = Connect();
    Guest b = Connect();
    Guest c = Connect();
    Guest d = Connect();
    ToTrack(a);
    ToTrack(c);
    ToTrack(d);
    EXPECT_EQ(ConnectPosition(a), 0);
    // Handing out position 0 takes the single joining turn, so nobody else can get 0 until it is
    // given back.
    EXPECT_EQ(JoinerState, 1);
    // b has no track: not counted.
    EXPECT_EQ(ConnectPosition(d), 3);
    EXPECT_EQ(ConnectPosition(c), 2);
    // Asking again keeps the place; later guests do not count.
    EXPECT_EQ(ConnectPosition(c), 2);
    EXPECT_EQ(ConnectPosition(d), 3);
    EXPECT_TRUE(MessageLineShown("Queue position 2"));
    EXPECT_EQ(RecordOf(c)->phase, PhaseQueued);
    (void)b;
}

TEST_F(JoinHandshakeTest, PositionZeroOnlyWhenNothingElseIsGoingOn)
{
    World loading;
    struct Case {
        const char *what;
        std::function<void()> apply;
        int position;
    };
    // The wait after an admission must be over by at least 1 ms: at 2000 ms the guest still
    // queues, at 2001 ms it may go ahead. A last join time of 0 means no admission, so a clock at
    // 1000 does not count as 1000 ms after one.
    const Case cases[] = {
        {"all clear", [] {}, 0},
        {"2000 ms after the last admission", [] { LastJoinTime = GameClock - 2000; }, 1},
        {"2001 ms after the last admission", [] { LastJoinTime = GameClock - 2001; }, 0},
        {"no admission yet, 1000 ms after the start", [] { GameClock = 1000; }, 0},
        {"a connection leaving",
         [] {
             // The count has to cover entry 1, or the leaving mark would lie beyond the
             // connections in use.
             ConnCount = 2;
             ConnTable[1].leaving = 1;
         },
         1},
        {"a guest being admitted", [] { JoinerState = JS_PROTECTED; }, 1},
        {"a guest connecting in the session", [] { GuestConnectingFlag = 1; }, 1},
        {"the track not ready",
         [&loading] {
             loading.loadState = 5;
             CurrentWorld = &loading;
         },
         -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        Guest guest = Connect();
        ToTrack(guest);
        // Applied once the guest has its track, so the condition affects the Connect alone.
        c.apply();
        const int position = ConnectPosition(guest);
        if (c.position >= 0) {
            EXPECT_EQ(position, c.position);
        } else {
            // A loading world counts as a track change: refused.
            EXPECT_EQ(position, -1);
        }
        // The turn is taken exactly when position 0 is given.
        EXPECT_EQ(JoinerState == 1, c.position == 0);
        // The world is a local of this test and would be gone when the framework's last TearDown
        // stops networking, so the global must not still point to it. The flag below is not
        // restored by TearDown, so it is cleared here.
        CurrentWorld = nullptr;
        GuestConnectingFlag = 0;
    }
}

TEST_F(JoinHandshakeTest, PhaseTimeOutsCountOnTheGameClock)
{
    struct Case {
        const char *what;
        // The stages build on each other: 2 also goes through the track stage of 1.
        int setUp;  // 0 silent, 1 track sent, 2 OK without UDP contact
        uint32_t limit;
    };
    const Case cases[] = {
        {"silent guest", 0, 6000},
        {"track sent", 1, 12000},
        {"no UDP contact", 2, 6000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        Guest guest = Connect();
        if (c.setUp >= 1) {
            ToTrack(guest);
        }
        if (c.setUp >= 2) {
            ASSERT_EQ(ConnectPosition(guest), 0);
        }
        // With the clock stopped nothing times out, however long it stands.
        InSimTimeStop = 1;
        // Five times the longest limit, so a time-out that ran on wall time would show.
        RunClock(60000);
        Poll();
        EXPECT_FALSE(Closed(guest));
        InSimTimeStop = 0;
        // Exactly at the limit the guest is still connected, and the single millisecond added
        // below closes it: 6000 passes, 6001 does not.
        RunClock(static_cast<int>(c.limit));
        Poll();
        EXPECT_FALSE(Closed(guest));
        EXPECT_TRUE(Take(guest).empty());
        RunClock(1);
        Poll();
        // Read straight from the peer, so the length byte is still in front. That is why the size
        // is one more and the text starts at the second byte.
        Bytes got = net.TakePeerReceived(guest.peer);
        if (c.setUp == 2) {
            EXPECT_TRUE(MessageLineShown("Did not receive UDP packet from new guest"));
            ASSERT_EQ(got.size(), static_cast<size_t>(RejectionSize + 1));
            EXPECT_EQ(RejectionOf(Bytes(got.begin() + 1, got.end())), "Host did not receive UDP packet");
            EXPECT_FALSE(Closed(guest));
            // The rejected guest still holds the joining turn. Once the 2000 ms delay has passed,
            // closing it frees the turn for others.
            RunClock(2001);
            Poll();
            EXPECT_EQ(JoinerState, JS_NONE);
        } else {
            EXPECT_TRUE(got.empty());
        }
        EXPECT_TRUE(Closed(guest));
        EXPECT_EQ(c.setUp == 0, MessageLineShown("New guest timed out"));
    }
}

// --- Scrutineering and admission ---

TEST_F(JoinHandshakeTest, TheHelloOnlyFromTheTcpPeerBringsScrutineeringAndGoodChecksumsAdmit)
{
    Guest guest = Connect();
    ToTrack(guest);
    ASSERT_EQ(ConnectPosition(guest), 0);
    SocketRecord *record = RecordOf(guest);
    ASSERT_NE(record, nullptr);
    // 1 means the host is waiting for the hello, 2 that it has taken one.
    EXPECT_EQ(record->udpExpected, 1);

    SendHello(guest, OtherLoopIp);
    EXPECT_TRUE(net.TakePeerReceived(guest.peer).empty());
    EXPECT_EQ(record->udpExpected, 1);

    // Only the address has to match the TCP connection. The port may be any, and the host learns
    // it from this datagram.
    SendHello(guest, NetLoopbackIp, 50001);
    Bytes got = net.TakePeerReceived(guest.peer);
    ASSERT_EQ(got.size(), static_cast<size_t>(ScrutineeringSize + 1));
    const uint32_t seed = ReadLe32(got.data() + 1 + 12);
    EXPECT_EQ(record->udpExpected, 2);
    // The seed stays in the record, because the checksums that come back belong to it.
    EXPECT_EQ(record->requestWord, seed);
    EXPECT_TRUE(MessageLineShown("Sent scrutineering packet"));
    std::vector<FakeNetwork::Datagram> hellos = net.TakeSentDatagrams({NetLoopbackIp, 50001});
    ASSERT_EQ(hellos.size(), 1u);
    // The host answers with the same four bytes, sent to the port the hello came from.
    EXPECT_EQ(hellos[0].bytes, Bytes(GameCodeText, GameCodeText + 4));
    // A second hello changes nothing.
    SendHello(guest, NetLoopbackIp, 50002);
    EXPECT_TRUE(net.TakePeerReceived(guest.peer).empty());

    // Fetched before admission, because the guest then moves to the other end of the table and
    // only the socket shows that it is the same one.
    const NetSocket socket = net.SocketOf(guest.peer);
    Send(guest, Checksums(seed));
    EXPECT_EQ(ConnectedSocketCount.load(), 1);
    EXPECT_EQ(ConnectingSocketCount, 0);
    EXPECT_EQ(SocketTable[0].socket, socket);
    // Connection 0 is the host, so the first guest becomes 1.
    EXPECT_EQ(SocketTable[0].connIndex, 1);
    EXPECT_EQ(SocketTable[0].phase, PhaseHandshaking);
    EXPECT_EQ(JoinerState, 2);
    EXPECT_TRUE(MessageLineShown("Told guests about new guest"));
    // Another hello goes to 50001, which shows that the host kept the first port and took no
    // notice of 50002.
    hellos = net.TakeSentDatagrams({NetLoopbackIp, 50001});
    EXPECT_EQ(hellos.size(), 1u);
    EXPECT_FALSE(Closed(guest));
}

TEST_F(JoinHandshakeTest, ChecksumRefusals)
{
    World loading;
    struct Case {
        const char *what;
        int contact;      // 0: checksums before UDP contact
        int wrongWord;    // -1 none
        std::function<void()> apply;
        const char *text;     // rejection
        int okPosition;       // the last-second OK's position, -1 none
        bool closedAtOnce;
    };
    const Case cases[] = {
        {"before UDP contact", 0, -1, [] {}, nullptr, -1, true},
        {"word 0 differs", 1, 0, [] {}, "Cars don't match host cars", -1, false},
        {"word 2 differs", 1, 2, [] {}, "Cars don't match host cars", -1, false},
        {"a connection leaving",
         1,
         -1,
         [] {
             ConnCount = 2;
             ConnTable[1].leaving = 1;
         },
         nullptr,
         1,
         false},
        {"a loading track",
         1,
         -1,
         [&loading] {
             loading.loadState = LoadStateGraphics;
             CurrentWorld = &loading;
         },
         nullptr,
         1,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        Guest guest = Connect();
        uint32_t seed = 0;
        if (c.contact) {
            seed = ToScrutineering(guest);
        } else {
            ToTrack(guest);
        }
        // Comes between the scrutineering packet and the checksums, so the trouble arises after
        // the guest was already given its turn.
        c.apply();
        Bytes sums = Checksums(seed);
        if (c.wrongWord >= 0) {
            // Each sum takes 4 bytes, so word 2 starts at byte 8. One changed bit there is enough
            // for a mismatch.
            sums[static_cast<size_t>(4 * c.wrongWord)] ^= 1;
        }
        Send(guest, sums);
        const std::vector<Bytes> frames = Take(guest);
        EXPECT_EQ(Closed(guest), c.closedAtOnce);
        EXPECT_EQ(ConnectedSocketCount.load(), 0);
        if (c.closedAtOnce) {
            EXPECT_TRUE(MessageLineShown("Unexpected reply"));
        } else if (c.text != nullptr) {
            ASSERT_EQ(frames.size(), 1u);
            EXPECT_EQ(RejectionOf(frames[0]), c.text);
        } else {
            ASSERT_EQ(frames.size(), 1u);
            // Good checksums that cannot be acted on are not refused: the guest gets a new OK with
            // position 1 and goes back to the queue.
            EXPECT_EQ(frames[0], (Bytes{0, static_cast<uint8_t>(c.okPosition)}));
            EXPECT_TRUE(MessageLineShown("Last second delay"));
            EXPECT_EQ(RecordOf(guest)->phase, PhaseQueued);
            // The UDP contact is forgotten and the joining turn given back.
            EXPECT_EQ(RecordOf(guest)->udpAddress, NetAddress{});
            EXPECT_EQ(JoinerState, JS_NONE);
        }
        CurrentWorld = nullptr;
    }
}

TEST_F(JoinHandshakeTest, OneGuestIsAdmittedAtATime)
{
    Guest a = Connect();
    Guest b = Connect();
    ToTrack(a);
    ToTrack(b);
    ASSERT_EQ(ConnectPosition(a), 0);
    // While a is being admitted nobody else gets position 0, even after a
    // closes and when asking again.
    EXPECT_EQ(ConnectPosition(b), 2);
    SendHello(a, NetLoopbackIp);
    (void)net.TakePeerReceived(a.peer);
    EXPECT_EQ(ConnectPosition(b), 2);
    // The guest never got in, so its leaving frees the turn without starting the wait that follows
    // an admission, and b gets 0 at once.
    net.PeerClose(a.peer);
    Poll();
    EXPECT_EQ(JoinerState, JS_NONE);
    EXPECT_EQ(ConnectPosition(b), 0);
}

TEST_F(JoinHandshakeTest, SkinListsGoEightAPacketTheLastMarked)
{
    Guest guest = Connect();
    // A 4-byte message starting with 1 asks for the skin list. Without a race the host still sends
    // one packet, marked as last and with an empty first entry.
    Send(guest, Bytes{1, 0, 0, 0});
    std::vector<Bytes> frames = Take(guest);
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(frames[0].size(), static_cast<size_t>(SkinListPacketSize));
    EXPECT_EQ(frames[0][1], 1);
    EXPECT_EQ(frames[0][4], 0);

    RaceObject *race = CreateRaceObject();
    ASSERT_NE(race, nullptr);
    // One more than the eight a packet holds, so the list needs a full packet and a second one
    // with a single entry.
    race->slotCount = 9;
    for (int i = 0; i < 9; ++i) {
        std::snprintf(race->slots[i].carName, sizeof(race->slots[i].carName), "ZHA");
        std::snprintf(race->slots[i].colours.skin, sizeof(race->slots[i].colours.skin), "skin%d", i);
        race->slots[i].skinTime = 1000u + static_cast<uint32_t>(i);
    }
    Send(guest, Bytes{1, 0, 0, 0});
    frames = Take(guest);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0][1], 0);
    EXPECT_EQ(frames[1][1], 1);
    EXPECT_EQ(ReadLe32(frames[0].data() + 4), 1000u);
    // The ninth slot, i = 8, has skin time 1008 and opens the second packet. The zero after it
    // shows that no entry follows.
    EXPECT_EQ(ReadLe32(frames[1].data() + 4), 1008u);
    EXPECT_EQ(ReadLe32(frames[1].data() + 4 + SkinEntrySize), 0u);
    race->slotCount = 0;
}

// --- The master server's part ---

TEST_F(JoinHandshakeTest, PendingAuthorisationsDropTheOldestAndNeedTheWholeTicket)
{
    // The list holds 8 entries, so the ninth pushes out user 1 and the rest move up: user 2 is
    // then at index 0 and user 9 at index 7.
    for (uint32_t k = 1; k <= 9; ++k) {
        PendingAuthorisation entry{};
        std::snprintf(entry.userName, sizeof(entry.userName), "user%u", k);
        entry.masterUserId = k;
        entry.ticket[0] = static_cast<uint16_t>(k * 10);
        entry.ticket[1] = static_cast<uint16_t>(k * 10 + 1);
        EXPECT_EQ(AddPendingAuthorisation(entry), 0);
    }
    EXPECT_EQ(PendingAuthorisationCount, 8);
    EXPECT_EQ(PendingAuthorisations[0].masterUserId, 2u);
    EXPECT_EQ(PendingAuthorisations[7].masterUserId, 9u);

    struct Case {
        uint32_t id;
        uint16_t t0, t1;
        int found;
    };
    // The first two are the ends of the list, the third was dropped. The last three each have one
    // part wrong: the second ticket half, the first half and the user id.
    const Case cases[] = {
        {9, 90, 91, 7}, {2, 20, 21, 0}, {1, 10, 11, -1}, {9, 90, 92, -1}, {9, 91, 91, -1}, {3, 90, 91, -1},
    };
    for (const Case &c : cases) {
        GuestHandshake h{};
        h.masterUserId = c.id;
        h.ticket[0] = c.t0;
        h.ticket[1] = c.t1;
        EXPECT_EQ(FindPendingJoiner(h), c.found) << c.id << " " << c.t0 << " " << c.t1;
    }
    // A zero user id is never found, not even against a zero entry.
    PendingAuthorisations[0] = PendingAuthorisation{};
    GuestHandshake zero{};
    EXPECT_EQ(FindPendingJoiner(zero), -1);

    PendingAuthorisation banned{};
    std::snprintf(banned.userName, sizeof(banned.userName), "Cheater");
    AddBan("cheater", 1);
    // The result is 0 when the entry is added, 1 when the name is banned, whatever its case, and 2
    // when the host is full. With a limit of 1 the host alone fills it.
    EXPECT_EQ(AddPendingAuthorisation(banned), 1);
    MaxConns = 1;
    PendingAuthorisation late{};
    std::snprintf(late.userName, sizeof(late.userName), "late");
    EXPECT_EQ(AddPendingAuthorisation(late), 2);
}

TEST_F(JoinHandshakeTest, APendingTicketLetsAGuestOfAnInternetHostIn)
{
    // The master link stays down here: a ticket handed over earlier is enough without asking
    // again.
    ConnToMaster = 1;
    PendingAuthorisation entry{};
    std::snprintf(entry.userName, sizeof(entry.userName), "Driver");
    entry.masterUserId = 4242;
    entry.ticket[0] = 7;
    entry.ticket[1] = 8;
    ASSERT_EQ(AddPendingAuthorisation(entry), 0);
    Guest guest = Connect();
    Send(guest, ConnectHandshake(StepSendTrack, 0, 4242, 7, 8));
    ASSERT_EQ(Take(guest).size(), 1u);
    SocketRecord *record = RecordOf(guest);
    EXPECT_EQ(record->masterUserId, 4242u);
    // This handshake has no name in it, so the name comes from the pending entry.
    EXPECT_STREQ(record->userName, "Driver");
    // Clearing the id uses the ticket up, since a zero id is never found.
    EXPECT_EQ(PendingAuthorisations[0].masterUserId, 0u);
    EXPECT_EQ(ConnectPosition(guest), 0);
}

TEST_F(JoinHandshakeTest, MasterVerdicts)
{
    struct Case {
        uint8_t result;
        const char *text;
    };
    const Case cases[] = {
        {0, nullptr},
        {1, "User name is already online"},
        {2, "GAME password does not match"},
        {3, "Your user name was not found"},
        {7, "Unknown error"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.result);
        TearDown();
        SetUp();
        ConnToMaster = 1;
        MasterLinkUp = 1;
        AuthorisationNumber = 255;
        // Host Auth is taken from a local address, while the refusal table shows a public one
        // being closed.
        Guest guest = Connect(LocalIp);
        Send(guest, HostAuth("Driver"));
        SocketRecord *record = RecordOf(guest);
        ASSERT_NE(record, nullptr);
        // 256's low byte is 0, which no record asked: skipped.
        EXPECT_EQ(AuthorisationNumber, 257u);
        EXPECT_EQ(record->authNumber, 1);
        EXPECT_STREQ(record->userName, "Driver");
        // The guest hears nothing until the master's verdict arrives.
        EXPECT_TRUE(Take(guest).empty());

        // Byte 0 is the request number. No guest has number 2, so this answer is only logged and
        // the waiting guest is left as it was.
        uint8_t stray[MasterAuthorisationSize] = {2, 0, 0, 0, 1, 0, 0, 0};
        HandleMasterAuthorisation(stray);
        EXPECT_TRUE(MessageLineShown("Master authorisation : joiner not found"));
        // The request number is followed by the verdict, and bytes 4 to 7 hold the master's user
        // id.
        uint8_t answer[MasterAuthorisationSize] = {1, c.result, 0, 0};
        WriteLe32(answer + 4, 999);
        HandleMasterAuthorisation(answer);
        // The answer was handed to the host directly and not through Send, so the frames have to
        // be collected here.
        Collect(guest);
        const std::vector<Bytes> frames = Take(guest);
        ASSERT_EQ(frames.size(), 1u);
        if (c.text == nullptr) {
            // Verdict 0 stores the master's id and sends the track at once. The others bring a
            // rejection, and 7 has no text of its own.
            EXPECT_EQ(record->masterUserId, 999u);
            EXPECT_EQ(frames[0].size(), static_cast<size_t>(TrackMessageSize));
        } else {
            EXPECT_EQ(RejectionOf(frames[0]), c.text);
        }
    }
}

}  // namespace
