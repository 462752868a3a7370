// The master-server link on the scripted network: the registration packet of
// every request kind byte for byte, where the master is (a reserved name is
// never looked up), opening the link and its failures, the registration's
// answers, the host's packets, the host's per-frame step on a fake clock
// (host information only on change, keep-alive, time-out, the reconnection
// back-off) and the host's handling of what the master sends.
#include "net/master_link.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/car_handicaps.h"
#include "core/checksum.h"
#include "core/colour.h"
#include "core/command_interpreter.h"
#include "core/car_table.h"
#include "core/command_line.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "fake_network.h"
#include "message_probe.h"
#include "net/car_data_checks.h"
#include "net/conn_frames.h"
#include "net/game_batch.h"
#include "net/host_commands.h"
#include "net/join_handshake.h"
#include "net/join_messages.h"
#include "net/net_session.h"
#include "net/player_changes.h"
#include "net/race_setup_packets.h"
#include "net/session_packets.h"
#include "net/update_config.h"
#include "race/game_state.h"
#include "race/race_length.h"
#include "race/race_object.h"
#include "world/path.h"
#include "world/world.h"
#include "session_test_helpers.h"

namespace {

using session_test::Bytes;

// The address in host byte order: 0x0A.01.02.03 is 10.1.2.3. It must name the same place as
// MasterStandInText, because SetUp hands the link the text while OpenLink listens at the number.
constexpr NetAddress MasterStandIn = {0x0A010203u, 29339};
constexpr const char *MasterStandInText = "10.1.2.3:29339";

// The time the link sees in place of GameClock. Only SetUp and Pass write it, so a test that runs
// two simulated minutes of silence takes no real waiting.
uint32_t MasterFakeNow = 0;
uint32_t MasterFakeClock()
{
    return MasterFakeNow;
}
// How often the link asked for a registration. The counting function below stands where
// StartMasterRegistrationThread does outside the tests, so a reconnection is only counted and no
// thread is started.
int MasterRegistrationStarts = 0;
bool CountMasterRegistrationStart()
{
    ++MasterRegistrationStarts;
    // True tells the link that the start succeeded, so its back-off goes on as after a real start.
    return true;
}

// Puts the link on a scripted network and a fake clock. OpenLink connects it, Frames takes what
// the host has sent, FromMaster sends as the master would, and Pass runs one frame of the host.
// The link works on globals, so SetUp gives each test the same known state and TearDown puts back
// what was there before or a neutral value.
class MasterLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The names and the track are program-wide settings; they are copied before anything is
        // overwritten, because TearDown restores them from these copies.
        std::snprintf(savedUser, sizeof(savedUser), "%s", UserName);
        std::snprintf(savedPassword, sizeof(savedPassword), "%s", MasterPassword);
        std::snprintf(savedGameName, sizeof(savedGameName), "%s", GameName);
        std::snprintf(savedGamePass, sizeof(savedGamePass), "%s", GamePass);
        std::snprintf(savedGamePort, sizeof(savedGamePort), "%s", GamePort);
        std::snprintf(savedMapName, sizeof(savedMapName), "%s", MapName);
        savedConfig = TrackConfig;
        savedFlip = TrackFlip;
        setenv("KZV_MASTER_SERVER", MasterStandInText, 1);
        ResetMasterLink();
        MasterHost = {};
        MasterLinkClock = MasterFakeClock;
        MasterRegistrationStarter = CountMasterRegistrationStart;
        MasterRegistrationStarts = 0;
        // Far from zero, so that times the link stores as the clock plus a period cannot be mixed
        // up with a zero field of a cleared MasterHost.
        MasterFakeNow = 1000000;
        FrameElapsed = 10;
        IsHost = 1;
        OnlineFlag = 1;
        MultiplayerReplayPlaying = 0;
        DedicatedMode = DedicatedNone;
        ConnToMaster = 1;
        OwnMasterUserId = 0;
        std::snprintf(UserName, sizeof(UserName), "Driver");
        MasterPassword[0] = 0;
        std::snprintf(GameName, sizeof(GameName), "Host");
        GamePass[0] = 0;
        std::snprintf(GamePort, sizeof(GamePort), "29999");
        savedMaxConns = MaxConns;
        MaxConns = 8;
        // One connection, the host's own. Tests that need guests call Guests, which resets the
        // session again with its larger count.
        ResetSession(1, 0);
        ForgetMessageLines();
        listener = session_test::OpenListener(net, &listenAddress);
    }

    void TearDown() override
    {
        // The link goes first, while its network and the fake clock are still in place; the
        // sockets of the connections follow, and the listener last.
        ResetMasterLink();
        session_test::CloseAllSockets();
        net.Close(listener);
        ResetSession(1, 0);
        unsetenv("KZV_MASTER_SERVER");
        // The link's clock and starter are plain globals and would otherwise stay on the fake ones
        // for tests outside this fixture.
        MasterLinkClock = [] { return GameClock; };
        MasterRegistrationStarter = StartMasterRegistrationThread;
        MasterHost = {};
        OnlineFlag = 0;
        ConnToMaster = 1;
        MaxConns = savedMaxConns;
        DedicatedMode = DedicatedNone;
        UpdateSetting = 1;
        OwnMasterUserId = 0;
        MeetingRoomMode = 0;
        std::snprintf(UserName, sizeof(UserName), "%s", savedUser);
        std::snprintf(MasterPassword, sizeof(MasterPassword), "%s", savedPassword);
        std::snprintf(GameName, sizeof(GameName), "%s", savedGameName);
        std::snprintf(GamePass, sizeof(GamePass), "%s", savedGamePass);
        std::snprintf(GamePort, sizeof(GamePort), "%s", savedGamePort);
        std::snprintf(MapName, sizeof(MapName), "%s", savedMapName);
        TrackConfig = savedConfig;
        TrackFlip = savedFlip;
        ClearAcceptedVersions();
        // Puts the batch's length back to its bare header, which drops packets a test queued for
        // guests and never sent.
        GameBatchOut[0] = GameBatchHeaderSize;
    }

    // The link opened to the stand-in's address (a host registration).
    FakeNetwork::Peer OpenLink()
    {
        // The remote must listen before the link is opened; without it the connect fails, as
        // AFailedConnectShowsItsTextWithHelp shows.
        net.ListenRemote(MasterStandIn);
        uint8_t registration[MasterRegistrationSize];
        BuildMasterRegistration(registration, MasterRequestHostRegistration, 0x1234);
        // The current ticket says that the link was not closed since the attempt began. An older
        // one makes the opening fail, see ALinkClosedWhileItsThreadConnectedKeepsNothing.
        EXPECT_TRUE(OpenMasterLink(registration, false, MasterLinkTicket.load()));
        const FakeNetwork::Peer peer = net.TakeRemoteConnection(MasterStandIn);
        // Reading the registration here also removes it from the stream, so the first Frames call
        // of a test holds only what was sent after the opening.
        const std::vector<Bytes> frames = Frames(peer);
        EXPECT_EQ(frames.size(), 1u);
        if (!frames.empty()) {
            EXPECT_EQ(frames[0], Bytes(registration, registration + MasterRegistrationSize));
        }
        return peer;
    }

    // Takes the bytes as well as splitting them: a second call gives only newer packets. Tests use
    // this to discard packets they do not look at, and to check that nothing more was sent.
    std::vector<Bytes> Frames(FakeNetwork::Peer peer) { return session_test::SplitStream(net.TakePeerReceived(peer)); }

    void FromMaster(FakeNetwork::Peer peer, const Bytes &packet)
    {
        // One length byte goes before the packet, so a packet given here can have at most 255
        // bytes.
        Bytes frame{static_cast<uint8_t>(packet.size())};
        frame.insert(frame.end(), packet.begin(), packet.end());
        net.PeerSend(peer, frame.data(), static_cast<int>(frame.size()));
    }

    // Guests 1..n-1 connected on the scripted network, with user ids 100 + c.
    std::vector<FakeNetwork::Peer> Guests(int n)
    {
        ResetSession(n, 0);
        std::vector<FakeNetwork::Peer> peers;
        for (int c = 0; c < n; ++c) {
            // The ids make a connection easy to recognise in a packet: connection 1 is user 101,
            // connection 2 is user 102.
            ConnTable[c].masterUserId = 100u + static_cast<uint32_t>(c);
            // Connection 0 is the host itself and has no socket, so the returned list is one
            // behind the table: peers[0] is connection 1.
            if (c > 0) {
                peers.push_back(session_test::AddConnectedSocket(net, listener, listenAddress.port, c));
            }
        }
        return peers;
    }

    // One frame of the host on the fake clock.
    void Pass(uint32_t ms)
    {
        // Clock and frame time move by the same amount before the step, so that what is compared
        // with the clock (the next reconnection) and what is summed over frames (the silence) stay
        // in agreement.
        MasterFakeNow += ms;
        FrameElapsed = static_cast<int>(ms);
        UpdateMasterLink();
    }

    FakeNetwork net;
    NetSocket listener = NoNetSocket;
    NetAddress listenAddress{};
    char savedUser[UserNameSize];
    char savedPassword[UserNameSize];
    char savedGameName[32];
    char savedGamePass[16];
    char savedGamePort[8];
    char savedMapName[32];
    int savedMaxConns = 0;
    int savedConfig = 1;
    int savedFlip = 0;
};

// The expected form of a tagged packet: three letters, a zero, the given bytes, then zeros up to
// the size. MasterTagged("KVP", {17, 101}, 9) is K V P 0 17 101 0 0 0, a type byte followed by the
// user id 101 as a little-endian word. The size must cover the tag and the given bytes, or resize
// cuts them.
Bytes MasterTagged(const char *tag, std::initializer_list<uint8_t> rest, size_t size)
{
    Bytes bytes{static_cast<uint8_t>(tag[0]), static_cast<uint8_t>(tag[1]), static_cast<uint8_t>(tag[2]), 0};
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    bytes.resize(size, 0);
    return bytes;
}

// --- The registration packet ------------------------------------------------------

TEST_F(MasterLinkTest, AHostRegistrationIsSeventySixBytesInItsPlaces)
{
    // A password is set here because the seed and the check at bytes 66 to 71 are filled only with
    // one; EveryKindCarriesItsOwnData covers the empty case.
    std::snprintf(MasterPassword, sizeof(MasterPassword), "secret");
    std::snprintf(GamePass, sizeof(GamePass), "pw");
    ConnToMaster = 2;
    DedicatedMode = DedicatedNone + 1;
    uint8_t out[MasterRegistrationSize];
    ASSERT_EQ(BuildMasterRegistration(out, MasterRequestHostRegistration, 0xBEEF), MasterRegistrationSize);
    Bytes expected(MasterRegistrationSize, 0);
    // Asked of the program instead of fixed, so the test holds with modified car data as well as
    // without.
    const uint8_t modified = HasModifiedCarData() ? 4 : 0;
    // Byte 6 is the request kind with 0x80 added: 0x80 | 2 is 0x82 for a host registration.
    const uint8_t head[8] = {'K', 'Z', 'V', 0, 4, 0, 0x82, static_cast<uint8_t>(1 | modified | 128)};
    std::memcpy(expected.data(), head, sizeof(head));
    std::memcpy(expected.data() + 8, "Host", 4);
    std::memcpy(expected.data() + 40, "Driver", 6);
    expected[64] = 27;
    expected[66] = 0xEF;
    expected[67] = 0xBE;
    // The password itself is not in the packet. Its checksum, started from the seed 0xBEEF, is
    // sent, with the seed beside it at byte 66 (low byte first, EF BE), so another seed gives
    // another check for the same password.
    WriteLe32(expected.data() + 68, CrcAddString(0xBEEF, "secret"));
    // GamePort is kept as text, "29999", and goes out as a number: 0x752F, bytes 2F 75.
    WriteLe16(expected.data() + 72, 29999);
    WriteLe16(expected.data() + 74, 20023);
    EXPECT_EQ(Bytes(out, out + MasterRegistrationSize), expected);
}

// The 32 bytes from byte 8 and the byte at 65 mean something different for each request kind. The
// rest of the head, byte 64 and the closing word are the same for all five kinds tried here.
TEST_F(MasterLinkTest, EveryKindCarriesItsOwnData)
{
    RulesY = 0x11;
    RulesN = 0x22;
    FlagsY = 0x33;
    // 640 is 0x280 and needs two bytes (80 02), so a word cut to its low byte would be noticed.
    FlagsN = 640;
    MpFilter = 0x55;
    MeetingRoomMode = 3;
    UpdateSetting = 1;
    std::snprintf(ServerName, sizeof(ServerName), "Wanted host");
    std::snprintf(FindUser, sizeof(FindUser), "Friend");
    Bytes stamp(NetVersionStamp, NetVersionStamp + 4);
    Bytes filters = stamp;
    // Five words of four bytes after the four-byte stamp make 24 bytes; the resize in the loop
    // below fills the field to 32 with zeros.
    for (uint32_t word : {0x11u, 0x22u, 0x33u, 640u, 0x55u}) {
        const uint8_t le[4] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8), 0, 0};
        filters.insert(filters.end(), le, le + 4);
    }
    struct Case {
        int kind;
        Bytes data;
        uint8_t byte65;
    };
    const Case cases[] = {
        {MasterRequestHostList, filters, 1},
        {MasterRequestJoinByName, Bytes{'W', 'a', 'n', 't', 'e', 'd', ' ', 'h', 'o', 's', 't'}, 0},
        {MasterRequestFindUser, Bytes{'F', 'r', 'i', 'e', 'n', 'd'}, 0},
        {MasterRequestMeetingRoom, Bytes{}, 3},
        {MasterRequestDownloadReports, stamp, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        uint8_t out[MasterRegistrationSize];
        BuildMasterRegistration(out, c.kind, 0x4321);
        Bytes data = c.data;
        data.resize(32, 0);
        EXPECT_EQ(out[6], 0x80 | c.kind);
        EXPECT_EQ(out[7], 0);
        EXPECT_EQ(Bytes(out + 8, out + 40), data);
        EXPECT_EQ(out[64], 25);
        EXPECT_EQ(out[65], c.byte65);
        // No password: neither seed nor check.
        EXPECT_EQ(Bytes(out + 66, out + 74), Bytes(8, 0));
        EXPECT_EQ(ReadLe16(out + 74), 20023);
    }
}

// --- Where the master is ------------------------------------------------------------

TEST_F(MasterLinkTest, ReservedNamesAreKnownWithoutLookUp)
{
    // The name is judged by its whole last label, without regard to case and with a closing dot
    // ignored: "a.b.Invalid." is reserved, while "notinvalid" only ends in the same letters and
    // "invalid.example" has the label in another place.
    const struct {
        const char *name;
        bool reserved;
    } cases[] = {
        {"master.kzv.invalid", true}, {"INVALID", true},          {"a.b.Invalid.", true},
        {"invalid.example", false},   {"notinvalid", false},     {"127.0.0.1", false},
        {"", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(IsReservedInvalidName(c.name), c.reserved) << c.name;
    }
}

TEST_F(MasterLinkTest, TheDefaultNameFailsAsNotFoundAndOpensNoSocket)
{
    // Without the variable the link falls back on MasterServerName, which is a reserved name.
    unsetenv("KZV_MASTER_SERVER");
    // Even a resolver that knew the name is never asked.
    net.AddHostName(MasterServerName, 0x0A000001u);
    const int before = net.OpenSocketCount();
    uint8_t registration[MasterRegistrationSize];
    BuildMasterRegistration(registration, MasterRequestHostList, 1);
    EXPECT_FALSE(OpenMasterLink(registration, false, MasterLinkTicket.load()));
    EXPECT_EQ(MasterLinkError.load(), MasterErrorLookup);
    // The count is unchanged because the name is settled before a socket is opened.
    EXPECT_EQ(net.OpenSocketCount(), before);
    EXPECT_EQ(ConnectToMaster(nullptr), 1);
    EXPECT_TRUE(MessageLineShown("Could not resolve address of master server"));
    EXPECT_STREQ(MasterErrorHelp(MasterErrorLookup), "master_help");
}

TEST_F(MasterLinkTest, TheEnvironmentNamesAddressAndPort)
{
    // Both parts are required and the port must be a whole number from 1 to 65535: 0, 65536 and
    // "12x" are refused, as are a missing port and an empty host. The last entry is well formed
    // but its name is not known to the resolver.
    const struct {
        const char *value;
        bool found;
        NetAddress address;
    } cases[] = {
        {"10.1.2.3:29339", true, MasterStandIn},
        {"127.0.0.1:1", true, {NetLoopbackIp, 1}},
        {"stand.in.invalid:29339", false, {}},
        {"10.1.2.3", false, {}},
        {"10.1.2.3:0", false, {}},
        {"10.1.2.3:65536", false, {}},
        {"10.1.2.3:12x", false, {}},
        {":29339", false, {}},
        {"unknown.example:29339", false, {}},
    };
    for (const auto &c : cases) {
        setenv("KZV_MASTER_SERVER", c.value, 1);
        NetAddress address{};
        EXPECT_EQ(ResolveMasterAddress(&address), c.found) << c.value;
        // On failure only the result is checked; callers must not count on what the address then
        // holds.
        if (c.found) {
            EXPECT_EQ(address, c.address) << c.value;
        }
    }
}

TEST_F(MasterLinkTest, AFailedConnectShowsItsTextWithHelp)
{
    uint8_t registration[MasterRegistrationSize];
    BuildMasterRegistration(registration, MasterRequestJoinByName, 1);
    // Nobody listens at the stand-in's address.
    EXPECT_FALSE(OpenMasterLink(registration, false, MasterLinkTicket.load()));
    EXPECT_EQ(MasterLinkError.load(), MasterErrorConnect);
    EXPECT_EQ(MasterLinkUp.load(), 0);
    EXPECT_STREQ(MasterErrorHelp(MasterErrorConnect), "master_help");
    // A null help name means that this error is shown without a help page, unlike the look-up and
    // connect errors.
    EXPECT_EQ(MasterErrorHelp(MasterErrorSocket), nullptr);
    EXPECT_EQ(ConnectToMaster(nullptr), 1);
    EXPECT_TRUE(MessageLineShown("Could not connect to master server"));
}

TEST_F(MasterLinkTest, ALinkClosedWhileItsThreadConnectedKeepsNothing)
{
    // The remote does listen here, so the opening could succeed; the outdated ticket alone makes
    // it fail.
    net.ListenRemote(MasterStandIn);
    uint8_t registration[MasterRegistrationSize];
    BuildMasterRegistration(registration, MasterRequestHostList, 1);
    // Taken before the close, as a registration thread holds it while it connects. CloseMasterLink
    // makes it out of date, and the opening then has to give up its socket, leave the link down
    // and record no error, since the stop was wanted.
    const uint32_t ticket = MasterLinkTicket.load();
    CloseMasterLink();  // networking stopped meanwhile
    const int before = net.OpenSocketCount();
    EXPECT_FALSE(OpenMasterLink(registration, false, ticket));
    EXPECT_EQ(MasterLinkUp.load(), 0);
    EXPECT_EQ(MasterLinkError.load(), 0);
    EXPECT_EQ(net.OpenSocketCount(), before);
}

// --- Registration answers ----------------------------------------------------------------

TEST_F(MasterLinkTest, RegistrationAnswersGiveTheirStatus)
{
    // 32 bytes without an ending zero, to check that the handler ends the text itself.
    Bytes text(32, 'x');
    // The size of the reply picks its reading: 4 bytes answer a dedicated host, 8 bytes (code,
    // then user id) another host, 32 bytes are a refusal in words. The id bytes 39 30 are 0x3039,
    // which is 12345. An 8-byte acceptance on a dedicated host does not count as one.
    const struct {
        const char *what;
        Bytes reply;
        int dedicated;
        int status;
        int accepted;
        uint32_t userId;
    } cases[] = {
        {"4-byte accept", {0, 0, 0, 0}, 1, 0, 1, 0},
        {"4-byte name in use", {1, 0, 0, 0}, 1, MasterStatusNameInUse, 0, 0},
        {"4-byte other code", {7, 0, 0, 0}, 0, MasterStatusUnexpected, 0, 0},
        {"8-byte accept", {0, 0, 0, 0, 0x39, 0x30, 0, 0}, 0, 0, 1, 12345},
        {"8-byte on a dedicated host", {0, 0, 0, 0, 1, 0, 0, 0}, 1, MasterStatusUnexpected, 0, 0},
        {"8-byte name in use", {1, 0, 0, 0, 1, 0, 0, 0}, 0, MasterStatusNameInUse, 0, 0},
        {"refusal text", text, 0, MasterStatusText, 0, 77},
        {"other size", {0, 0, 0}, 0, MasterStatusUnexpectedSize, 0, 77},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        MasterRegistrationStatus = 0;
        MasterRegistrationAccepted = 0;
        // A value no reply carries, so the outcome shows who wrote it: the 4- and 8-byte replies
        // set the id, to zero unless a user id was accepted, while the text and the reply of a
        // wrong size leave 77 standing.
        OwnMasterUserId = 77;
        DedicatedMode = c.dedicated;
        MasterRegistrationReply(0, static_cast<int>(c.reply.size()), c.reply.data());
        EXPECT_EQ(MasterRegistrationStatus.load(), c.status);
        EXPECT_EQ(MasterRegistrationAccepted.load(), c.accepted);
        EXPECT_EQ(OwnMasterUserId, c.userId);
    }
    // The text is ended at its last byte.
    EXPECT_EQ(std::strlen(MasterRegistrationText), 31u);
    EXPECT_EQ(MapMasterReplyByte(0), 0);
    EXPECT_EQ(MapMasterReplyByte(1), MasterStatusNameInUse);
    EXPECT_EQ(MapMasterReplyByte(200), MasterStatusUnexpected);
}

TEST_F(MasterLinkTest, RegistrationStatusesShowTheirTexts)
{
    const struct {
        int status;
        const char *text;
    } cases[] = {
        {MasterStatusWaitError, "Error while waiting for reply"},
        {MasterStatusNameInUse, "Host name is already in use"},
        {MasterStatusUnexpected, "Unexpected reply"},
        {MasterStatusUnexpectedSize, "Unexpected size packet"},
        {MasterStatusNoReply, "No reply from master server"},
    };
    for (const auto &c : cases) {
        MasterRegistrationStatus = c.status;
        EXPECT_EQ(ShowMasterRegistrationStatus(nullptr), 1);
        EXPECT_TRUE(MessageLineShown(c.text)) << c.text;
    }
    // Zero is the state with nothing to report: no line is shown and the function returns 0
    // instead of 1.
    MasterRegistrationStatus = 0;
    EXPECT_EQ(ShowMasterRegistrationStatus(nullptr), 0);
}

// --- The host's packets -------------------------------------------------------------------

TEST_F(MasterLinkTest, HostInformationLeavesAnUnknownSiteZero)
{
    // A site missing from the table must not stop the packet: bytes 4 to 6 stay zero, and the
    // connection limit and the car count are filled in all the same.
    std::snprintf(MapName, sizeof(MapName), "NoSuchSite");
    uint8_t out[20];
    BuildMasterHostInfo(out);
    EXPECT_EQ(Bytes(out, out + 4), Bytes({'H', 'I', 'P', 0}));
    EXPECT_EQ(Bytes(out + 4, out + 7), Bytes(3, 0));
    EXPECT_EQ(out[7], static_cast<uint8_t>(MaxConns));
    EXPECT_EQ(out[17], static_cast<uint8_t>(CarsInRace));
}

// Both forms have a fixed size: 4 bytes and 24 ids make 100, 4 bytes and 48 ids make 196. The
// cases sit on both sides of the change at 24 connections.
TEST_F(MasterLinkTest, ConnectionIdsGoAsHp2UpToTwentyFourElseHp3)
{
    const struct {
        int connections;
        const char *tag;
        int size;
    } cases[] = {{5, "HP2", 100}, {24, "HP2", 100}, {25, "HP3", 196}, {30, "HP3", 196}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.connections);
        ResetSession(c.connections, 0);
        for (int i = 0; i < c.connections; ++i) {
            ConnTable[i].masterUserId = 100u + static_cast<uint32_t>(i);
        }
        uint8_t out[196];
        ASSERT_EQ(BuildMasterConnectionIds(out), c.size);
        EXPECT_EQ(Bytes(out, out + 4), MasterTagged(c.tag, {}, 4));
        // Every place of the packet is read, not just those in use: with 5 connections places 5 to
        // 23 must be zero, so the reader can tell where the ids end.
        for (int i = 0; i < (c.size - 4) / 4; ++i) {
            EXPECT_EQ(ReadLe32(out + 4 + 4 * i), i < c.connections ? 100u + i : 0u) << i;
        }
    }
    // A dedicated host's own connection is not a user.
    DedicatedMode = DedicatedNone + 1;
    ResetSession(1, 0);
    uint8_t out[196];
    // Zero bytes means there is no packet to send.
    EXPECT_EQ(BuildMasterConnectionIds(out), 0);
}

// The packet is a tag (4), the id (4, low byte first) and a text field of 64, together 72. The
// last byte of the field is always zero, which leaves 63 of the 80 characters.
TEST_F(MasterLinkTest, AUserMessageIsCutToSixtyThreeCharacters)
{
    const std::string text(80, 'm');
    uint8_t out[72];
    ASSERT_EQ(BuildMasterUserMessage(out, 0x01020304u, text.c_str()), 72);
    Bytes expected = MasterTagged("UMP", {4, 3, 2, 1}, 8);
    expected.insert(expected.end(), 63, 'm');
    expected.push_back(0);
    EXPECT_EQ(Bytes(out, out + 72), expected);
}

TEST_F(MasterLinkTest, ReportsGoOnlyWhileTheHostLinkIsUp)
{
    const FakeNetwork::Peer master = OpenLink();
    // The connection is still open, so OnlineFlag alone holds the reports back. They are dropped
    // and not kept: the list expected below has only the calls made after the flag is set again.
    OnlineFlag = 0;
    ReportJoinToMaster(5);
    SendMasterHostClear();
    EXPECT_TRUE(Frames(master).empty());
    OnlineFlag = 1;
    ReportJoinToMaster(5);
    ReportLeaveToMaster(6);
    SendMasterRaceStart(1, 2);
    SendMasterHostClear();
    const std::vector<Bytes> expected = {
        MasterTagged("JOJ", {5}, 8), MasterTagged("JOL", {6}, 12), MasterTagged("HRS", {1, 2}, 8),
        MasterTagged("HCL", {}, 8)};
    EXPECT_EQ(Frames(master), expected);
}

TEST_F(MasterLinkTest, ATypedReportForAConnectionMovesItsPresence)
{
    const FakeNetwork::Peer master = OpenLink();
    Guests(2);
    SendConnMasterReport(1, 17);
    // A typed report already tells the master that the user is there, so the next plain presence
    // is put off by a full period from now.
    EXPECT_EQ(ConnTable[1].nextMasterReport, MasterFakeNow + MasterPresencePeriodMs);
    EXPECT_EQ(Frames(master), std::vector<Bytes>{MasterTagged("KVP", {17, 101}, 9)});
}

TEST_F(MasterLinkTest, AResultRowBecomesATypeThirtyTwoReport)
{
    std::snprintf(MapName, sizeof(MapName), "Harrow Fields");
    TrackConfig = 2;
    TrackFlip = 1;
    RaceObject *race = CreateRaceObject();
    race->slotCount = 12;
    race->raceLength = 5;
    race->resultCount = 4;
    const int car = 2;
    uint32_t carWord = 0;
    // A car's word is its three code letters with a zero fourth byte, hence the cleared word and
    // the copy of 3.
    std::memcpy(&carWord, CarTable[car].code, 3);
    const struct {
        uint8_t flags;
        uint8_t place;
    } rows[] = {{ResultFinal, 1}, {ResultFinal | 4, 0}, {ResultFinal | 8, 0}, {ResultFinal | 64, 0}};
    // Four rows with the same race data and different flags: only the row with the plain
    // ResultFinal keeps a place; each of the added flags 4, 8 and 64 gives place 0, while the
    // flags themselves go out unchanged at byte 18.
    for (int r = 0; r < 4; ++r) {
        RaceResult &result = race->results[r];
        result = RaceResult{};
        result.identity = 500u + static_cast<uint32_t>(r);
        result.carWord = carWord;
        result.raceTime = 1234567;  // 3:25:45.67
        result.laps = 5;
        result.flags = rows[r].flags;
        result.pitStops = 1;
    }
    for (int r = 0; r < 4; ++r) {
        SCOPED_TRACE(r);
        uint8_t out[20];
        ASSERT_TRUE(BuildMasterResultReport(out, r));
        // The id is two bytes here, 500 being 0x1F4, so the first byte counts up with the row and
        // the second is 1. The configuration is sent counted from zero: TrackConfig 2 becomes 1,
        // and the flip follows it.
        const Bytes expected = {static_cast<uint8_t>(500 + r), 1, 0, 0, 1, 1, 1, car, rows[r].place, 12, 5,
                                3, 25, 45, 67, 0, 5, 0, rows[r].flags, 1};
        EXPECT_EQ(Bytes(out, out + 20), expected);
    }
    uint8_t out[20];
    EXPECT_FALSE(BuildMasterResultReport(out, 4));  // past the results
    race->results[0].carWord = 0x585858;            // no such car
    EXPECT_FALSE(BuildMasterResultReport(out, 0));
    std::snprintf(MapName, sizeof(MapName), "Saltmarsh Loop");  // no times kept
    // The known car is put back so that the map alone can cause the refusal.
    race->results[0].carWord = carWord;
    EXPECT_FALSE(BuildMasterResultReport(out, 0));
    DeleteRaceObject();
}

TEST_F(MasterLinkTest, LapsSplitsAndQualifyingGoAsTypedReports)
{
    const FakeNetwork::Peer master = OpenLink();
    Guests(2);
    std::snprintf(MapName, sizeof(MapName), "Harrow Fields");
    TrackConfig = 3;
    TrackFlip = 0;
    RaceObject *race = CreateRaceObject();
    race->slotCount = 1;
    PlayerSlot &slot = race->slots[0];
    slot.info.playerId = 7;
    // The report is made for a player but carries the user of the player's connection: player 7 on
    // connection 1 goes out as id 101.
    slot.info.connection = 1;
    slot.info.kind = KindRemote;
    std::snprintf(slot.carName, sizeof(slot.carName), "%s", CarTable[2].name);
    // The second argument selects the report: 1 is a lap (type 1, with track and car), while 2 and
    // 4 are splits and become types 13 and 15. Times are in hundredths: 6002 is 60.02 s, sent as
    // 1, 0, 2.
    SendMasterTimeReport(7, 1, 9123);  // 1:31.23
    SendMasterTimeReport(7, 2, 3001);  // the first split, 0:30.01
    SendMasterTimeReport(7, 4, 6002);
    SendMasterTimeReport(8, 1, 9123);  // no such player
    const std::vector<Bytes> times = {
        MasterTagged("KVP", {1, 101, 0, 0, 0, 1, 2, 0, 2, 1, 31, 23, 0}, 17),
        MasterTagged("KVP", {13, 101, 0, 0, 0, 0, 30, 1, 0}, 13),
        MasterTagged("KVP", {15, 101, 0, 0, 0, 1, 0, 2, 0}, 13),
    };
    EXPECT_EQ(Frames(master), times);

    // Qualifying ends with a restart: each result not yet final, once, on a
    // configured race (qualifying, a race length, a track with a route).
    World *world = WorldCreate();
    Path path{};
    world->currentPath = &path;
    World *savedWorld = CurrentWorld;
    // IsRaceConfigured looks at the current world for a route, so a world with an empty path is
    // put in place for this part and the former one restored below.
    CurrentWorld = world;
    const int savedMinutes = SetupQualifyMinutes;
    const int savedLength = SetupRaceLength;
    race->qualifyMinutes = 10;
    SetupRaceLength = 5;
    ASSERT_EQ(IsRaceConfigured(), 1);
    race->slotCount = 5;
    race->resultCount = 2;
    race->results[0] = RaceResult{};
    race->results[0].identity = 101;
    race->results[0].flags = ResultAnnounced;
    race->results[1] = RaceResult{};
    race->results[1].identity = 100;
    race->results[1].flags = ResultFinal;
    ReportQualifyingToMaster();
    // The first call marks the row ResultFinal, so this one finds nothing left to send. Row 1 was
    // final from the start and is not reported at all.
    ReportQualifyingToMaster();
    const std::vector<Bytes> qualifying = {MasterTagged("KVP", {6, 101, 0, 0, 0, 1, 5, 0, 0}, 13)};
    EXPECT_EQ(Frames(master), qualifying);
    EXPECT_EQ(race->results[0].flags, ResultFinal);
    // Not configured: nothing.
    race->results[0].flags = 0;
    SetupRaceLength = 0;
    ReportQualifyingToMaster();
    EXPECT_TRUE(Frames(master).empty());
    CurrentWorld = savedWorld;
    // The path is a local of this test and not the world's to free, so it is detached before the
    // world is destroyed.
    world->currentPath = nullptr;
    WorldDestroy(world);
    SetupQualifyMinutes = savedMinutes;
    SetupRaceLength = savedLength;
    DeleteRaceObject();
}

// --- The host's step on a fake clock ----------------------------------------------------------

TEST_F(MasterLinkTest, HostInformationGoesOnlyWhenItChangesAndAgainAfterReconnecting)
{
    // The announcement sends version, host information and connection ids in that order. From then
    // on the host information is compared with what was sent last, and closing the link forgets
    // that copy.
    FakeNetwork::Peer master = OpenLink();
    AnnounceMasterRegistration(true);
    std::vector<Bytes> frames = Frames(master);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0], MasterTagged("HVP", {NetVersionStamp[0], NetVersionStamp[1], NetVersionStamp[2],
                                        NetVersionStamp[3]}, 8));
    EXPECT_EQ(Bytes(frames[1].begin(), frames[1].begin() + 4), MasterTagged("HIP", {}, 4));
    EXPECT_EQ(Bytes(frames[2].begin(), frames[2].begin() + 4), MasterTagged("HP2", {}, 4));
    // Five seconds of frames with nothing changed, well below the silence that would bring a
    // keep-alive.
    for (int i = 0; i < 50; ++i) {
        Pass(100);
    }
    EXPECT_TRUE(Frames(master).empty());
    // Picks whichever of the two values is not the present one, so the information is sure to
    // change.
    CarsInRace = CarsInRace == 10 ? 11 : 10;
    Pass(100);
    frames = Frames(master);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0][17], CarsInRace);

    // Reconnected: the same information goes once more.
    CloseMasterLink();
    master = OpenLink();
    AnnounceMasterRegistration(true);
    frames = Frames(master);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[1][17], CarsInRace);
}

TEST_F(MasterLinkTest, SilenceGivesOneKeepAliveThenTheCloseAndAReconnectLater)
{
    const FakeNetwork::Peer master = OpenLink();
    AnnounceMasterRegistration(false);
    Frames(master);
    uint32_t silent = 0;
    // Stops at 79 s, one pass short of the keep-alive limit, so the next pass is the one that
    // reaches it.
    while (silent + 1000 < MasterKeepAliveSilenceMs) {
        Pass(1000);
        silent += 1000;
    }
    EXPECT_TRUE(Frames(master).empty());
    Pass(1000);  // 80 s
    EXPECT_EQ(Frames(master), std::vector<Bytes>{Bytes{0}});
    // 39 more passes reach 119 s. The keep-alive is not repeated, and it does not restart the
    // silence either: only a packet from the master does that.
    for (int i = 0; i < 39; ++i) {
        Pass(1000);
    }
    EXPECT_TRUE(Frames(master).empty());
    EXPECT_EQ(MasterLinkUp.load(), 1);
    Pass(1000);  // 120 s
    EXPECT_EQ(MasterLinkUp.load(), 0);
    EXPECT_TRUE(net.ClosedByUs(master));
    EXPECT_TRUE(MessageLineShown("Time out :"));
    EXPECT_TRUE(MessageLineShown("Lost connection to master server"));
    const uint32_t lost = MasterFakeNow;
    // The first wait is drawn at random around 60 s, from half to one and a half times that, so
    // only its limits can be checked.
    EXPECT_GE(MasterHost.nextReconnect - lost, 30000u);
    EXPECT_LE(MasterHost.nextReconnect - lost, 90000u);
    EXPECT_EQ(MasterRegistrationStarts, 0);
    // The second condition ends the loop when no reconnection ever comes; the check after it then
    // fails instead of the test hanging.
    while (MasterRegistrationStarts == 0 && MasterFakeNow - lost <= 90000) {
        Pass(1000);
    }
    EXPECT_EQ(MasterRegistrationStarts, 1);
    EXPECT_GE(MasterFakeNow - lost, 30000u);
    EXPECT_EQ(MasterHost.tries, 1);
}

TEST_F(MasterLinkTest, APacketFromTheMasterEndsTheSilence)
{
    const FakeNetwork::Peer master = OpenLink();
    AnnounceMasterRegistration(false);
    Frames(master);
    // 79 s, just below the keep-alive. The packet then arrives and is read by the next pass.
    for (int i = 0; i < 79; ++i) {
        Pass(1000);
    }
    FromMaster(master, {0});
    Pass(1000);
    // Cleared by the packet, then this pass's time.
    EXPECT_EQ(MasterHost.silenceMs, 1000u);
    // 90 s after the announcement but only 11 s after the packet: without the clearing a
    // keep-alive would have gone by now.
    for (int i = 0; i < 10; ++i) {
        Pass(1000);
    }
    EXPECT_TRUE(Frames(master).empty());
}

TEST_F(MasterLinkTest, TheBackOffStopsAfterFourHundredTriesAndOnlyTellsHourly)
{
    // Pairs on both sides of each step: up to 9 tries the wait is about a minute, from 10 five
    // minutes, from 20 twenty, from 60 an hour. The count before the try decides, so the tenth
    // try, made with 9 behind it, still waits about a minute.
    const struct {
        int tries;
        uint32_t period;
    } cases[] = {{0, 60000}, {9, 60000}, {10, 300000}, {19, 300000}, {20, 1200000}, {59, 1200000},
                 {60, 3600000}, {399, 3600000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tries);
        MasterHost.tries = c.tries;
        // Due at once. No link is open in this test, so each pass takes the reconnection road.
        MasterHost.nextReconnect = MasterFakeNow;
        MasterRegistrationStarts = 0;
        Pass(10);
        EXPECT_EQ(MasterRegistrationStarts, 1);
        EXPECT_EQ(MasterHost.tries, c.tries + 1);
        // For a period of 60000 the wait lies from 30000 to 89999; the random part keeps hosts
        // that lost the master together from all coming back at the same moment.
        const uint32_t wait = MasterHost.nextReconnect - MasterFakeNow;
        EXPECT_GE(wait, c.period / 2);
        EXPECT_LT(wait, c.period + c.period / 2);
    }
    // At the limit the step no longer starts a registration. It goes on keeping time and shows the
    // loss once an hour: 180 passes of a minute give three lines.
    MasterHost.tries = MasterReconnectTryLimit;
    MasterHost.nextReconnect = MasterFakeNow;
    MasterRegistrationStarts = 0;
    ForgetMessageLines();
    for (int hour = 0; hour < 3; ++hour) {
        for (int minute = 0; minute < 60; ++minute) {
            Pass(60000);
        }
    }
    EXPECT_EQ(MasterRegistrationStarts, 0);
    EXPECT_EQ(MessageLinesHolding("Lost connection to master server"), 3);
}

TEST_F(MasterLinkTest, PresenceGoesEveryFourMinutesPerUser)
{
    const FakeNetwork::Peer master = OpenLink();
    AnnounceMasterRegistration(false);
    Guests(3);
    // An id of zero is a connection without a master user, for which no presence may go out.
    ConnTable[2].masterUserId = 0;
    for (int c = 0; c < 3; ++c) {
        ConnTable[c].nextMasterReport = MasterFakeNow + MasterPresencePeriodMs;
    }
    // The host's information would change: keep it out of the count.
    Frames(master);
    int presences = 0;
    for (int second = 0; second < 2 * 240 + 1; ++second) {
        // Without a packet each second the link would send a keep-alive at 80 s and close at 120
        // s, before the first presence is due.
        FromMaster(master, {0});  // no silence
        Pass(1000);
        for (const Bytes &frame : Frames(master)) {
            // A presence is a typed report of 9 bytes whose type, at byte 4, is 8. Other packets
            // of the host, such as its information, differ in size and are passed over.
            presences += frame.size() == 9 && frame[4] == 8 ? 1 : 0;
        }
    }
    // Connections 0 and 1 at 240 s and 480 s.
    EXPECT_EQ(presences, 4);
}

// --- What the master sends the host ------------------------------------------------------

TEST_F(MasterLinkTest, TheMastersCommandRunsAsFromOutside)
{
    InitCommandKeywords();
    // Static because the services are plain function pointers, and a lambda that becomes one
    // cannot capture a local. It is set to zero separately so that a repeated run of the test
    // starts afresh.
    static int started = 0;
    started = 0;
    CommandServices services{};
    services.printMessage = [](const char *text, int colour) { PrintMessage(text, &MessageColours[colour]); };
    services.startProcess = [](const char *, const char *, int) {
        ++started;
        return 0;
    };
    // The host commands learn the source: the host log is theirs to refuse.
    services.handleHostCommand = [](const char *text, int source, char *result, int size) {
        // The source is carried over into the host commands' own terms. If it were lost here, a
        // command from the master would run with the rights of one typed at the host.
        const int handled =
            HandleHostCommand(text, 0, source == CommandSourceOutside ? HostCommandOutside : HostCommandLocal);
        std::snprintf(result, static_cast<size_t>(size), "%s", HostCommandReply);
        return handled;
    };
    SetCommandServices(services);
    const std::string log = ::testing::TempDir() + "master_link_log.txt";
    // A file left by an earlier run would make the check at the end fail.
    std::remove(log.c_str());
    const std::pair<std::string, const char *> lines[] = {
        {"/exec x", "Command not available from outside programs"},
        {"/log " + log, "Command not available from outside programs"},
        {"/hlog " + log, "You do not have admin rights"},
    };
    for (const auto &[line, refusal] : lines) {
        SCOPED_TRACE(line);
        ForgetMessageLines();
        Bytes packet(68, 0);
        // In a 68-byte packet the first word is the addressee, and all ones mean that the text is
        // a command for the host to run. The text takes the remaining 64 bytes.
        WriteLe32(packet.data(), 0xFFFFFFFFu);
        std::memcpy(packet.data() + 4, line.c_str(), line.size());
        HandleMasterPacket(0, 68, packet.data());
        EXPECT_TRUE(MessageLineShown(refusal));
    }
    // Emptied before the test ends, so that later tests do not run commands through these lambdas.
    SetCommandServices(CommandServices{});
    EXPECT_EQ(started, 0);
    FILE *file = std::fopen(log.c_str(), "rb");
    // The refusal has to come before the effect: had either log command run, its file would exist.
    EXPECT_EQ(file, nullptr);
    if (file != nullptr) {
        std::fclose(file);
    }
}

TEST_F(MasterLinkTest, TheMastersTextByIdReachesItsAddressees)
{
    const std::vector<FakeNetwork::Peer> guests = Guests(3);
    // Clears what the guests have received so far, so the counts below are those of the master's
    // text alone.
    for (FakeNetwork::Peer peer : guests) {
        net.TakePeerReceived(peer);
    }
    // The addressee word stays zero, which means every guest.
    Bytes packet(68, 0);
    std::memcpy(packet.data() + 4, "hello all", 9);
    packet[67] = 'z';  // the text is ended at its last byte all the same
    HandleMasterPacket(0, 68, packet.data());
    for (FakeNetwork::Peer peer : guests) {
        const std::vector<Bytes> frames = Frames(peer);
        ASSERT_EQ(frames.size(), 1u);
        ASSERT_EQ(frames[0].size(), 1u + MessagePacketSize);
        EXPECT_EQ(frames[0][0], MP_RELIABLE);
        EXPECT_EQ(frames[0][1], MP_MESSAGE);
        EXPECT_STREQ(reinterpret_cast<const char *>(frames[0].data() + 1 + MessageTextAt), "hello all");
        EXPECT_EQ(frames[0].back(), 0);
    }
    // Guest 2's id: only that guest.
    WriteLe32(packet.data(), 102);
    HandleMasterPacket(0, 68, packet.data());
    EXPECT_TRUE(Frames(guests[0]).empty());
    EXPECT_EQ(Frames(guests[1]).size(), 1u);
    // The host's own id: printed here.
    OwnMasterUserId = 55;
    WriteLe32(packet.data(), 55);
    std::memcpy(packet.data() + 4, ":for the host", 14);
    HandleMasterPacket(0, 68, packet.data());
    EXPECT_TRUE(MessageLineShown(":for the host"));
    EXPECT_TRUE(Frames(guests[0]).empty());
}

TEST_F(MasterLinkTest, HandicapsAreQueuedOnceWithRestrictionsClamped)
{
    GameBatchOut[0] = GameBatchHeaderSize;
    // Two bytes per car follow the tag, mass and then restriction, in the order of the car table.
    Bytes packet = MasterTagged("MHC", {}, 60);
    for (int car = 0; car < CarModelCount; ++car) {
        packet[4 + 2 * car] = 10;               // mass
        packet[4 + 2 * car + 1] = 150;          // restriction above 100 %
    }
    // Car 0 gets a restriction within range, to show that only values above 100 are brought down
    // to 100 and that lower ones pass unchanged.
    packet[4 + 1] = 40;
    HandleMasterPacket(0, 60, packet.data());
    const std::vector<Bytes> queued = session_test::QueuedPackets();
    // One packet carries all the cars; its block starts at byte 4, as in the master's packet, so
    // the same offsets serve below.
    ASSERT_EQ(queued.size(), 1u);
    ASSERT_EQ(queued[0].size(), 4u + HandicapBlockSize);
    EXPECT_EQ(queued[0][0], MP_HANDICAPS);
    EXPECT_EQ(queued[0][4], 10);
    EXPECT_EQ(queued[0][5], 40);
    for (int car = 1; car < CarModelCount; ++car) {
        EXPECT_EQ(queued[0][4 + 2 * car], 10);
        EXPECT_EQ(queued[0][4 + 2 * car + 1], 100);
    }
}

TEST_F(MasterLinkTest, OtherPacketsAreTakenByTheirSizeAndTag)
{
    Guests(2);
    struct Case {
        const char *what;
        Bytes packet;
        const char *message;
    };
    // Where a size has several uses the tag decides as well, so a known size with an unknown tag
    // is as unexpected as an unknown size. In either case nothing may be queued for the guests.
    const Case cases[] = {
        {"unknown 60-byte tag", MasterTagged("XYZ", {}, 60), "Unexpected master packet"},
        {"unknown 36-byte tag", MasterTagged("XYZ", {}, 36), "Unexpected master packet"},
        {"size 5", Bytes(5, 1), "Unexpected master packet"},
        {"size 255", Bytes(255, 1), "Unexpected master packet"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ForgetMessageLines();
        GameBatchOut[0] = GameBatchHeaderSize;
        HandleMasterPacket(0, static_cast<int>(c.packet.size()), c.packet.data());
        EXPECT_TRUE(MessageLineShown(c.message));
        EXPECT_TRUE(session_test::QueuedPackets().empty());
    }

    // A user id to kick.
    const Bytes kick = {101, 0, 0, 0};
    HandleMasterPacket(0, 4, kick.data());
    EXPECT_EQ(ConnTable[1].leaving, 3);
    EXPECT_EQ(ConnTable[0].leaving, 0);

    // The host word, passed on to the guests.
    GameBatchOut[0] = GameBatchHeaderSize;
    // The word is read from bytes 4 and 5, low byte first: 34 12 is 0x1234. The 7 after it shows
    // that later bytes are not taken into it.
    const Bytes word = MasterTagged("MGS", {0x34, 0x12, 0x07, 0}, 8);
    HandleMasterPacket(0, 8, word.data());
    EXPECT_EQ(MasterHostWord, 0x1234);
    EXPECT_EQ(session_test::QueuedPackets(), std::vector<Bytes>{Bytes({MP_HOST_WORD, 0, 0x34, 0x12})});

    // The accepted versions: the non-zero words.
    Bytes versions = MasterTagged("HAV", {1, 0, 0, 0, 3, 0}, 36);
    HandleMasterPacket(0, 36, versions.data());
    ASSERT_EQ(AcceptedVersionCount, 2);
    EXPECT_EQ(AcceptedVersions[0], 1);
    EXPECT_EQ(AcceptedVersions[1], 3);
}

TEST_F(MasterLinkTest, APendingJoinerIsStoredAndAnswered)
{
    const FakeNetwork::Peer master = OpenLink();
    PendingAuthorisationCount = 0;
    // 24 bytes of name, the user id, then the two ticket words. The name is filled to its last
    // byte, and storing it leaves 23 characters and the ending zero.
    Bytes joiner(32, 0);
    std::memset(joiner.data(), 'N', 24);  // an unended name is ended
    WriteLe32(joiner.data() + 24, 4242);
    WriteLe16(joiner.data() + 28, 7);
    WriteLe16(joiner.data() + 30, 9);
    HandleMasterPacket(0, 32, joiner.data());
    ASSERT_EQ(PendingAuthorisationCount, 1);
    EXPECT_EQ(std::strlen(PendingAuthorisations[0].userName), 23u);
    EXPECT_EQ(PendingAuthorisations[0].masterUserId, 4242u);
    EXPECT_EQ(PendingAuthorisations[0].ticket[0], 7);
    EXPECT_EQ(PendingAuthorisations[0].ticket[1], 9);
    // The answer repeats the user id, 4242 or 0x1092, and the zero word after it is the result for
    // a stored joiner.
    EXPECT_EQ(Frames(master), std::vector<Bytes>{MasterTagged("JOK", {0x92, 0x10, 0, 0, 0, 0}, 12)});
    // The list is a global that TearDown does not clear, so the entry is removed here.
    PendingAuthorisationCount = 0;
}

}  // namespace
