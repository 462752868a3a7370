/*
 * Runs the session packet handlers against a scripted network, as host and as guest, and checks
 * the connection table, the message lines and the bytes each peer gets. A test builds its session
 * with StartHost or StartGuest, then delivers a packet straight to its handler with Handle, or
 * through batch dispatch with HandleInBatch. Replies are read back per peer with Received, or from
 * the queue with QueuedPackets. Calls to outside services are recorded in Calls. Session state is
 * global, so SetUp gives it known values and loops close their sockets before building another
 * session.
 */
#include "net/session_packets.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/status_file.h"
#include "fake_network.h"
#include "message_probe.h"
#include "session_test_helpers.h"
#include "net/conn_frames.h"
#include "net/conn_removal.h"
#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/host_supervision.h"
#include "net/net_session.h"
#include "net/race_setup_packets.h"
#include "net/socket_layer.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/position_packets.h"
#include "race/race_links.h"
#include "race/session_clock.h"
#include "ui/message_lines.h"
#include "vehicle/car_network_services.h"

namespace {

using session_test::AddConnectedSocket;
using session_test::Bytes;
using session_test::QueuedPackets;
using session_test::SessionTypes;
using session_test::SplitStream;

// What the links were asked.
struct LinkCalls {
    // Holds the connection index handed to imposeShortBan, so a test can tell that the sender was
    // punished and not a bystander.
    std::vector<int> bans;
    std::vector<int> guestReports;  // results
    std::vector<int> joinReports;   // connection indexes
    std::vector<int> inSimNewConns;
    int startChecks = 0;
};
// The link functions capture nothing and so write here. Tests that loop over cases clear it per
// case, since SetUp runs only once for the whole test.
LinkCalls Calls;
// Read by the inSimPrefixes link: when true, the link reports one prefix, '!' in place 3.
bool PrefixSet = false;

// The fields start zeroed and take at most 32 and 24 bytes. A shorter name is therefore terminated
// by the padding, while one that fills its field has no terminator.
Bytes NewUser(uint8_t ucid, const char *name, const char *userName, uint8_t admin = 0)
{
    Bytes p(NewUserPacketSize, 0);
    p[0] = MP_NEW_USER;
    p[1] = ucid;
    p[2] = admin;
    std::memcpy(p.data() + NewUserNameAt, name, std::min<size_t>(std::strlen(name), 32));
    std::memcpy(p.data() + NewUserUserNameAt, userName, std::min<size_t>(std::strlen(userName), 24));
    return p;
}

// Kind 0 carries ready bytes and kind 1 game votes, one byte per connection from VotesConnAt on.
// `block` becomes the vote action and `seconds` its countdown, though both count only for game
// votes. perConn must fit in the rest of the packet, because the copy does not check.
Bytes Votes(uint8_t kind, uint8_t block, uint8_t seconds, Bytes perConn)
{
    Bytes p(VotesPacketSize, 0);
    p[0] = MP_VOTES;
    p[1] = kind;
    p[2] = block;
    p[3] = seconds;
    std::copy(perConn.begin(), perConn.end(), p.begin() + VotesConnAt);
    return p;
}

// Low byte first: 701 becomes bd 02 00 00.
Bytes U32(uint32_t v)
{
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

Bytes Cat(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A current message line holds the text (the history is not looked at).
bool ShownNow(const char *text)
{
    // Matches any part of a line, so a test can leave out text that varies, such as what follows "
    // connected (".
    for (int i = 0; i < MessageLineCount; ++i) {
        if (std::strstr(MessageLines[i].Text, text)) {
            return true;
        }
    }
    return false;
}

// A session on the scripted network, its session packets registered, the
// links that are not built yet recording what they are asked.
class SessionPacketsTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedRaceLinks = RaceLinks;
        savedCarNetwork = CarNetwork;
        savedHooks = SetupHooks;
        savedClock = GameClock;
        savedHost = IsHost;
        savedOnline = OnlineFlag;
        savedDebug = NetworkDebug;
        savedGameState = GameState;
        savedRate = PositionPacketRate;
        savedMaster = ConnToMaster;
        std::memcpy(savedGameName, GameName, sizeof(savedGameName));
        std::memcpy(savedMapName, MapName, sizeof(savedMapName));
        savedConfig = TrackConfig;
        savedFlip = TrackFlip;
        savedLighting = TrackLighting;
        // Saved before RegisterSessionPackets replaces them; read afterwards, they would be the
        // new handlers, and TearDown would put those back.
        for (uint8_t type : SessionTypes) {
            savedHandlers.push_back(GetGamePacketHandler(type));
        }
        RegisterSessionPackets();
        Calls = {};
        PrefixSet = false;
        // The links are set after registration, so the recording versions are the ones in force
        // whatever registration installs. Messages go to the real message lines, which is where
        // ShownNow looks.
        RaceLinks.printMessage = [](const char *text, int) { PrintMessage(text, &MessageColours[ColourLightGrey]); };
        CarNetwork.imposeShortBan = [](int c) { Calls.bans.push_back(c); };
        SessionPacketLinks.reportGuestToMaster = [](const SocketRecord *, int result) {
            Calls.guestReports.push_back(result);
        };
        SessionPacketLinks.reportJoinToMaster = [](int c) { Calls.joinReports.push_back(c); };
        // InSim reports a connection of the table: -1 for one not yet
        // counted.
        SessionPacketLinks.inSimNewConnection = [](int c) { Calls.inSimNewConns.push_back(c < ConnCount ? c : -1); };
        SessionPacketLinks.inSimPrefixes = [](uint8_t prefixes[8]) {
            // Only place 3 is written, so the zeros expected around it in the prefix packet have
            // to come from the caller's buffer.
            prefixes[3] = PrefixSet ? '!' : 0;
            return PrefixSet ? 1 : 0;
        };
        SetupHooks.startCheck = [] { ++Calls.startChecks; };
        VotesSentFlag = 0;
        GameClock = 700000;
        NetworkDebug = 1;
        OnlineFlag = 1;
        GameState = 1;
        ConnToMaster = 0;
        JoinerState = JS_NONE;
        MultiplayerReplayPlaying = 0;
        std::strcpy(GameName, "Host Name");
        std::strcpy(MapName, "Site");
        // Configuration, flip and lighting get three different values, 2, 1 and 3, so that bytes
        // swapped in the admitted message would show.
        TrackConfig = 2;
        TrackFlip = 1;
        TrackLighting = 3;
        ClearMessageLines();
        // Opened last in SetUp but needed by each later AddSocket, which connects through this
        // listener's port.
        listener = session_test::OpenListener(net, &listenAddress);
    }
    void TearDown() override {
        // The table's sockets and the UDP socket are closed while the session they belong to is
        // still in place; ResetSession follows further down, before the saved globals return.
        CloseSockets();
        if (UdpSocket != NoNetSocket) {
            net.Close(UdpSocket);
            UdpSocket = NoNetSocket;
        }
        net.Close(listener);
        for (size_t k = 0; k < std::size(SessionTypes); ++k) {
            SetGamePacketHandler(SessionTypes[k], savedHandlers[k]);
        }
        SessionPacketLinks = {};
        SetSessionStatusReader(nullptr);
        RaceLinks = savedRaceLinks;
        CarNetwork = savedCarNetwork;
        SetupHooks = savedHooks;
        JoinerState = JS_NONE;
        MultiplayerReplayPlaying = 0;
        ResetSession(0, 0);
        GameClock = savedClock;
        IsHost = savedHost;
        OnlineFlag = savedOnline;
        NetworkDebug = savedDebug;
        GameState = savedGameState;
        PositionPacketRate = savedRate;
        ConnToMaster = savedMaster;
        std::memcpy(GameName, savedGameName, sizeof(savedGameName));
        std::memcpy(MapName, savedMapName, sizeof(savedMapName));
        TrackConfig = savedConfig;
        TrackFlip = savedFlip;
        TrackLighting = savedLighting;
        VoteAction = 0;
        VoteCountdown = 0;
        ClearMessageLines();
        std::remove("guest.txt");
    }

    // Emptying `peers` makes its indexes start again at 0, so after the next start peer 0 is once
    // more the first socket opened. The listener stays open for the new connections.
    void CloseSockets() {
        session_test::CloseAllSockets();
        peers.clear();
    }
    // Peers are numbered by the order of these calls, not by connection: on a host, peer 0 belongs
    // to connection 1.
    FakeNetwork::Peer AddSocket(int conn) {
        const FakeNetwork::Peer peer = AddConnectedSocket(net, listener, listenAddress.port, conn);
        peers.push_back(peer);
        return peer;
    }
    // The host with `guests` guests (connection k: ucid k, socket k - 1)
    // and, with a joiner, the socket of the guest being admitted last.
    void StartHost(int guests, int joinerState = JS_NONE) {
        // With one guest and a joiner, Guest 1 is connection 1, socket 0 and peer 0, and the
        // joiner is socket 1 and peer 1. The joiner has no connection yet: its socket is given
        // number guests + 1, the place it takes once admitted.
        IsHost = 1;
        ResetSession(guests + 1, 0);
        std::strcpy(ConnTable[0].name, "Host");
        for (int k = 1; k <= guests; ++k) {
            ConnTable[k].ucid = static_cast<uint8_t>(k);
            std::snprintf(ConnTable[k].name, sizeof(ConnTable[k].name), "Guest %d", k);
            AddSocket(k);
        }
        if (joinerState != JS_NONE) {
            JoinerState = joinerState;
            AddSocket(guests + 1);
        }
    }
    // Guest `own` of `conns` connections, linked to the host on socket 0.
    void StartGuest(int conns, int own) {
        // A guest has a single socket, the one to the host, so peer 0 is the host and whatever is
        // meant for other guests must pass through it.
        IsHost = 0;
        ResetSession(conns, own);
        for (int k = 1; k < conns; ++k) {
            ConnTable[k].ucid = static_cast<uint8_t>(k);
        }
        AddSocket(0);
    }
    // Skips the batch layer and its framing; `c` is the connection the packet is taken to come
    // from.
    void Handle(int c, const Bytes &packet) {
        HandleGamePacket(c, packet.data(), static_cast<int>(packet.size()));
    }
    // Builds a batch of one entry: a length byte, then the packet. The length is a single byte, so
    // the packet may not exceed 255 bytes.
    void HandleInBatch(int c, const Bytes &packet) {
        Bytes entry = {static_cast<uint8_t>(packet.size())};
        entry.insert(entry.end(), packet.begin(), packet.end());
        Conn::DispatchBatch(c, static_cast<int>(entry.size()), entry.data());
    }
    // Splits the byte stream a peer got into frames, so tests can compare both their content and
    // their order. `peer` is an index into `peers`.
    std::vector<Bytes> Received(size_t peer) {
        return SplitStream(net.TakePeerReceived(peers[peer]));
    }

    FakeNetwork net;
    NetSocket listener = NoNetSocket;
    NetAddress listenAddress;
    std::vector<FakeNetwork::Peer> peers;
    RaceLinkServices savedRaceLinks;
    CarNetworkServices savedCarNetwork;
    RaceSetupHooks savedHooks;
    std::vector<GamePacketHandler> savedHandlers;
    uint32_t savedClock = 0;
    int savedHost = 0;
    int savedOnline = 0;
    int savedDebug = 0;
    int savedGameState = 0;
    int savedRate = 0;
    int savedMaster = 0;
    char savedGameName[32];
    char savedMapName[32];
    int savedConfig = 0;
    int savedFlip = 0;
    int savedLighting = 0;
};

// --- MP_NEW_USER ---

TEST_F(SessionPacketsTest, NewUserIsRefusedEverywhereWhenTheTableIsFull)
{
    for (bool host : {true, false}) {
        SCOPED_TRACE(host ? "host" : "guest");
        if (host) {
            IsHost = 1;
            ResetSession(ConnTableSize, 0);
        } else {
            IsHost = 0;
            ResetSession(ConnTableSize, 5);
        }
        // The flag is still 1 after the packet, which shows that a refused user neither joins nor
        // ends the join in progress.
        GuestConnectingFlag = 1;
        Handle(0, NewUser(60, "Late", "late"));
        EXPECT_EQ(ConnCount, ConnTableSize);
        EXPECT_EQ(ConnTable[ConnTableSize - 1].ucid, 0);
        EXPECT_FALSE(MessageLineShown("Late"));
        EXPECT_TRUE(Calls.joinReports.empty());
        EXPECT_EQ(GuestConnectingFlag, 1);
    }
}

// Only the host may add a connection: a guest that queues MP_NEW_USER adds
// nothing on any program, and the host punishes it.
TEST_F(SessionPacketsTest, NewUserFromAGuestAppendsNothingAndTheHostPunishesTheSender)
{
    for (bool host : {true, false}) {
        SCOPED_TRACE(host ? "host" : "guest");
        CloseSockets();
        Calls = {};
        JoinerState = JS_NONE;
        if (host) {
            // A joiner in state 3 is present as well, so the check on JoinerState can show that
            // punishing Guest 1 leaves someone else's join alone.
            StartHost(2, 3);
        } else {
            StartGuest(3, 2);
        }
        // On the host, the sender's socket; a guest has the host's only.
        const int senderSocket = FindSocketByConnId(host ? 1 : 0);
        ASSERT_GE(senderSocket, 0);
        // Sent by connection 1 on both programs, through batch dispatch, since the claim is about
        // a packet that a guest queued. Only the host bans, reports and marks the sender; the
        // guest program just ignores the packet.
        HandleInBatch(1, NewUser(9, "Phantom", "phantom"));
        // Its link stays until the supervision after the next flush.
        EXPECT_EQ(SocketTable[senderSocket].closing, 0);
        EXPECT_EQ(ConnCount, 3);
        EXPECT_EQ(FindAnyConnByUcid(9), -1);
        EXPECT_FALSE(MessageLineShown("Phantom"));
        EXPECT_TRUE(Calls.joinReports.empty());
        EXPECT_TRUE(Calls.inSimNewConns.empty());
        EXPECT_EQ(Calls.bans, host ? std::vector<int>{1} : std::vector<int>{});
        EXPECT_EQ(Calls.guestReports, host ? std::vector<int>{MasterResultCheated} : std::vector<int>{});
        EXPECT_EQ(ConnTable[1].leaving, host ? LeaveSilently : 0);
        EXPECT_EQ(ConnTable[2].leaving, 0);
        // Nothing goes out at this point, not even to the sender. The others hear of it only when
        // HandleJoinerFatalError closes the link.
        for (size_t p = 0; p < peers.size(); ++p) {
            EXPECT_TRUE(Received(p).empty()) << "peer " << p;
        }
        EXPECT_EQ(JoinerState, host ? 3 : JS_NONE);
        if (!host) {
            continue;
        }
        // The host drops the sender with its leave reason 5: silently, and
        // the others learn reason 5 (IS_CNL's), not a lost connection.
        HandleJoinerFatalError();
        EXPECT_EQ(SocketTable[senderSocket].closing, 1);
        EXPECT_EQ(ConnTable[1].announcedReason, LeaveSilently);
        EXPECT_EQ(ConnTable[1].skip, 1);
        EXPECT_FALSE(MessageLineShown("Guest 1"));
        // Peer 1 is Guest 2. It gets exactly one frame, naming ucid 1 and the silent reason.
        EXPECT_EQ(Received(1), (std::vector<Bytes>{{MP_RELIABLE, MP_BYE, 1, LeaveSilently, 0}}));
    }
}

struct StartInfoCase {
    const char *name;
    bool prefix;
    bool closing;
    // State 3 is a join that can be completed; JS_ERROR holds back the start info although the
    // socket still works.
    int joinerState;
    const char *shown;  // null: the start info goes out
};

// The host's own MP_NEW_USER admits the joiner: it gets the session clock,
// the InSim prefixes when one is set and its first batch, in that order,
// unless its socket failed; then everyone gets the votes.
TEST_F(SessionPacketsTest, HostSendsTheJoinerItsStartInOrderThenFlushesTheVotes)
{
    const std::vector<StartInfoCase> cases = {
        {"no prefix", false, false, 3, nullptr},
        {"a prefix set", true, false, 3, nullptr},
        {"socket closing", true, true, 3, "Won't send start info to guest with fatal error"},
        {"joiner in error", true, false, JS_ERROR, "JS_P_ERROR - won't try to send start info"},
    };
    // The port becomes part of the status file's name, so the file read at the end of each case is
    // host63401.txt.
    std::strcpy(GamePort, "63401");
    for (const StartInfoCase &c : cases) {
        SCOPED_TRACE(c.name);
        CloseSockets();
        ClearMessageLines();
        Calls = {};
        StartHost(1, c.joinerState);
        // The master id is known on the socket before the joiner has a connection. Admission has
        // to carry it over, and the new connection is checked for the same 4321.
        SocketTable[1].masterUserId = 4321;
        SocketTable[1].sendEnabled = 0;
        SocketTable[1].closing = c.closing ? 1 : 0;
        ConnTable[1].ready = 1;
        PrefixSet = c.prefix;
        GuestConnectingFlag = 1;
        // The new connection's ring starts one past this count, at 701, and the clock packet
        // carries the same 701 followed by the race base 123.
        SessionFrameCount = 700;
        RaceFrameBase = 123;
        // Deliberately unlike FrameDelay: a batch frame worked out from the run lag would be 737 -
        // 30 = 707 and not the 687 expected below.
        RunLag = 30;
        // The host's own ring reaches frame 737: its start on the joiner is
        // a batch of frame 737 - FrameDelay.
        FrameDelay = 50;
        ConnTable[0].framesStored = 737;
        OwnFrameMark = 737;
        // The names end inside their fields whatever the packet holds.
        Bytes packet = NewUser(7, "P1", "p1", 1);
        std::memset(packet.data() + NewUserNameAt + 2, 'x', 30);
        std::memset(packet.data() + NewUserUserNameAt + 2, 'y', 22);

        Handle(0, packet);

        ASSERT_EQ(ConnCount, 3);
        const Conn &conn = ConnTable[2];
        EXPECT_EQ(conn.ucid, 7);
        EXPECT_EQ(conn.admin, 1);
        // The packet fills all 32 bytes of the name and all 24 of the user name with no
        // terminator. The stored copies keep 31 and 23 characters, so the last byte of each field
        // is left to end the string.
        EXPECT_EQ(std::string(conn.name), "P1" + std::string(29, 'x'));
        EXPECT_EQ(std::string(conn.userName), "p1" + std::string(21, 'y'));
        EXPECT_EQ(conn.framesStored, 701u);
        EXPECT_EQ(conn.numToForward, 2);
        EXPECT_EQ(conn.masterUserId, 4321u);
        EXPECT_EQ(conn.nextMasterReport, GameClock + MasterReportDelay);
        EXPECT_TRUE(ShownNow(" connected ("));
        EXPECT_EQ(JoinerState, JS_NONE);
        EXPECT_EQ(GuestConnectingFlag, 0);
        EXPECT_EQ(LastJoinTime, GameClock);
        EXPECT_EQ(Calls.joinReports, std::vector<int>{2});
        EXPECT_EQ(Calls.inSimNewConns, std::vector<int>{2});
        EXPECT_EQ(VotesSentFlag, 1);

        const std::vector<Bytes> joiner = Received(1);
        std::vector<Bytes> start;
        if (c.shown == nullptr) {
            // Each reliable frame puts MP_RELIABLE before the packet itself. After the four header
            // bytes come frame 701 and race base 123 as little-endian words.
            start.push_back(Cat(Cat({MP_RELIABLE, MP_TIME_SYNC, 0, 0, 0}, U32(701)), U32(123)));
            if (c.prefix) {
                // The prefix in place 3 lands at index 8: one frame byte, four header bytes, then
                // three empty places.
                start.push_back({MP_RELIABLE, MP_INSIM_PREFIXES, 0, 0, 0, 0, 0, 0, '!', 0, 0, 0, 0});
            }
            // An empty batch whose frame is 737 - 50 = 687, sent low byte first as af 02.
            start.push_back({MP_GAME_BATCH, 687 & 0xff, 687 >> 8, 0, 0});
        } else {
            EXPECT_TRUE(ShownNow(c.shown));
        }
        // Then the batch with MP_VOTES: the lobby's ready bytes.
        const Bytes votes = Votes(0, 0, 0, {0, 1, 0});
        // A closing socket gets nothing at all. A joiner in error still gets the votes batch,
        // because `start` is empty there and exactly one frame is expected.
        if (c.closing) {
            EXPECT_TRUE(joiner.empty());
        } else {
            ASSERT_EQ(joiner.size(), start.size() + 1);
            for (size_t k = 0; k < start.size(); ++k) {
                EXPECT_EQ(joiner[k], start[k]) << "frame " << k;
            }
            const Bytes &batch = joiner.back();
            EXPECT_EQ(batch[0], MP_GAME_BATCH);
            // The header of MinBatchFrame bytes is skipped, leaving a single entry: its length
            // byte and the votes packet.
            EXPECT_EQ(Bytes(batch.begin() + MinBatchFrame, batch.end()), Cat({VotesPacketSize}, votes));
        }
        const std::vector<Bytes> guest = Received(0);
        // The existing guest gets only the votes; clock, prefixes and first batch are for the
        // joiner alone.
        ASSERT_EQ(guest.size(), 1u);
        EXPECT_EQ(Bytes(guest[0].begin() + MinBatchFrame, guest[0].end()), Cat({VotesPacketSize}, votes));

        // The status file lists every connection.
        std::ifstream in("host63401.txt");
        std::string line;
        std::vector<std::string> conns;
        while (std::getline(in, line)) {
            if (line.rfind("conn=", 0) == 0) {
                conns.push_back(line);
            }
        }
        EXPECT_EQ(conns, (std::vector<std::string>{"conn=Host", "conn=Guest 1", "conn=P1" + std::string(29, 'x')}));
        std::remove("host63401.txt");
    }
}

// A guest gives the new connection its first batch through the host: its
// frame is the guest's own ring count (1290) less FrameDelay.
TEST_F(SessionPacketsTest, GuestForwardsTheNewConnectionItsFirstBatch)
{
    StartGuest(2, 1);
    RunLag = 12;
    FrameDelay = 50;
    // The session count, 1250, differs from the ring count, 1290, so a frame taken from the wrong
    // one would come out as 1200 instead of 1240.
    SessionFrameCount = 1250;
    ConnTable[1].framesStored = 1290;
    OwnFrameMark = 1290;
    Handle(0, NewUser(5, "P2", "p2"));
    ASSERT_EQ(ConnCount, 3);
    EXPECT_EQ(ConnTable[2].ucid, 5);
    EXPECT_TRUE(ShownNow("New User UCID 5"));
    // The host passes the batch on by ucid, 5, which follows MP_FORWARD; 1240 travels as d8 04.
    EXPECT_EQ(Received(0), (std::vector<Bytes>{{MP_FORWARD, 5, MP_GAME_BATCH, 1240 & 0xff, 1240 >> 8, 0, 0}}));
    EXPECT_TRUE(QueuedPackets().empty());  // only the host sends the votes
    EXPECT_EQ(VotesSentFlag, 0);
}

// A guest's "a guest is connecting" refusals last from MP_GUEST_CONNECTING
// to MP_NEW_USER.
TEST_F(SessionPacketsTest, GuestRefusesWhileAGuestConnects)
{
    StartGuest(2, 1);
    EXPECT_EQ(RefuseWhileBusy("join"), 0);
    // The refusal depends on the join state alone: the same call gives 0 before this packet, 1
    // after it, and 0 again once the new user has arrived.
    Handle(0, {MP_GUEST_CONNECTING, 0, 0, 0});
    EXPECT_TRUE(ShownNow("A new guest is connecting"));
    EXPECT_EQ(JoinInProgress, 1);
    ClearMessageLines();
    EXPECT_EQ(RefuseWhileBusy("join"), 1);
    EXPECT_TRUE(ShownNow("Can't join - a guest is connecting"));
    Handle(0, NewUser(5, "P2", "p2"));
    ClearMessageLines();
    EXPECT_EQ(RefuseWhileBusy("join"), 0);
    EXPECT_FALSE(ShownNow("Can't join"));
}

// --- MP_GUEST_CONNECTING, MP_GUEST_FAILED ---

TEST_F(SessionPacketsTest, HostSendsTheAdmittedMessageAndTheHello)
{
    StartHost(1, 2);
    UdpSocket = net.OpenUdp(nullptr);
    const NetAddress joinerUdp = {NetLoopbackIp, 45678};
    // The hello is a datagram and goes to this address, separately from the admitted message on
    // the joiner's stream socket.
    SocketTable[1].udpAddress = joinerUdp;
    SocketTable[1].sendEnabled = 0;
    Handle(0, {MP_GUEST_CONNECTING, 0, 0, 0});

    // The layout is the host name in bytes 0 to 31, the joiner's socket index at 32,
    // configuration, flip and lighting at 33 to 35, and the map name from 36. Everything else is
    // zero.
    Bytes admitted(AdmittedMessageSize, 0);
    std::memcpy(admitted.data(), "Host Name", 9);
    admitted[32] = 1;  // the joiner's socket
    admitted[33] = 2;
    admitted[34] = 1;
    admitted[35] = 3;
    std::memcpy(admitted.data() + 36, "Site", 4);
    EXPECT_EQ(Received(1), std::vector<Bytes>{admitted});
    EXPECT_EQ(JoinerState, 3);
    EXPECT_EQ(SocketTable[1].sendEnabled, 0);
    EXPECT_EQ(SocketTable[1].stamp, GameClock);
    const auto hello = net.TakeSentDatagrams(joinerUdp);
    ASSERT_EQ(hello.size(), 1u);
    EXPECT_EQ(hello[0].bytes, Bytes(GameCodeText, GameCodeText + 4));
    EXPECT_EQ(GuestConnectingFlag, 1);
    EXPECT_EQ(JoinInProgress, 1);
    // The joiner is answered directly, so nothing is queued for the rest of the session yet.
    EXPECT_TRUE(QueuedPackets().empty());
}

struct RefusedJoinCase {
    const char *name;
    const char *shown;
};

TEST_F(SessionPacketsTest, HostCancelsAJoinItCannotCarryOut)
{
    const std::vector<RefusedJoinCase> cases = {
        {"send fails", "Removed joiner - error sending guest list"},
        {"a guest leaving", "Removed joiner - player disconnecting"},
        {"wrong joiner state", "New guest but wrong state"},
    };
    for (const RefusedJoinCase &c : cases) {
        SCOPED_TRACE(c.name);
        CloseSockets();
        ClearMessageLines();
        const std::string name = c.name;
        // The handler expects state 2 and moves it to 3, so starting in 3 looks like a packet that
        // came at the wrong moment.
        StartHost(1, name == "wrong joiner state" ? 3 : 2);
        if (name == "send fails") {
            // Tied to the joiner's socket, so a send to Guest 1 would not use up the failure.
            net.FailNext(FakeNetwork::Call::Send, NetError::ConnReset, SocketTable[1].socket);
        }
        if (name == "a guest leaving") {
            ConnTable[1].leaving = 3;
        }
        Handle(0, {MP_GUEST_CONNECTING, 0, 0, 0});
        EXPECT_TRUE(ShownNow(c.shown));
        if (name == "wrong joiner state") {
            EXPECT_EQ(JoinerState, 3);
            // Both sockets survive a packet in the wrong state, since that join may still be under
            // way. In the other two cases only Guest 1's socket is left, and MP_GUEST_FAILED is
            // queued to end the join on the other programs.
            EXPECT_EQ(ConnectedSocketCount.load(), 2);
            EXPECT_TRUE(QueuedPackets().empty());
        } else {
            EXPECT_EQ(JoinerState, JS_NONE);
            EXPECT_EQ(ConnectedSocketCount.load(), 1);
            EXPECT_EQ(QueuedPackets(), (std::vector<Bytes>{{MP_GUEST_FAILED, 0, 0, 0}}));
        }
        ResetSession(1, 0);
    }
}

TEST_F(SessionPacketsTest, GuestFailedClearsTheJoin)
{
    StartGuest(2, 1);
    // Started with the real packet rather than by setting flags, so the test covers whatever state
    // that packet leaves for MP_GUEST_FAILED to clear.
    Handle(0, {MP_GUEST_CONNECTING, 0, 0, 0});
    Handle(0, {MP_GUEST_FAILED, 0, 0, 0});
    EXPECT_TRUE(ShownNow("New guest failed to connect"));
    EXPECT_EQ(GuestConnectingFlag, 0);
    EXPECT_EQ(JoinInProgress, 0);
    EXPECT_EQ(JoinerState, JS_NONE);
}

// --- Values held to their ranges ---

struct ValueCase {
    const char *name;
    Bytes packet;
    bool connecting;
    int runLag;
    int rate;
    const char *shown;
};

TEST_F(SessionPacketsTest, RunLagAndPositionRateAreClampedAndWaitForAJoin)
{
    // Run lag is cut to at most 100, so 200 becomes 100. The rate is held between 3 and 12: 1
    // becomes 3 and 20 becomes 12, and the message names the value after clamping. During a join
    // both keep their old values and no rate is shown.
    const std::vector<ValueCase> cases = {
        {"run lag 200", {MP_GAME_12, 200, 0, 0}, false, 100, 6, nullptr},
        {"run lag 40", {MP_GAME_12, 40, 0, 0}, false, 40, 6, nullptr},
        {"run lag while a guest connects", {MP_GAME_12, 40, 0, 0}, true, 10, 6, nullptr},
        {"rate 1", {MP_PACKS_PER_SECOND, 1, 0, 0}, false, 10, 3, "Packs Per Second 3"},
        {"rate 20", {MP_PACKS_PER_SECOND, 20, 0, 0}, false, 10, 12, "Packs Per Second 12"},
        {"rate 8", {MP_PACKS_PER_SECOND, 8, 0, 0}, false, 10, 8, "Packs Per Second 8"},
        {"rate while a guest connects", {MP_PACKS_PER_SECOND, 8, 0, 0}, true, 10, 6, nullptr},
    };
    for (const ValueCase &c : cases) {
        SCOPED_TRACE(c.name);
        StartGuest(2, 1);
        ClearMessageLines();
        // The starting values, 10 and 6, match none of the accepted results, so an ignored packet
        // cannot pass for an applied one.
        RunLag = 10;
        PositionPacketRate = 6;
        GuestConnectingFlag = c.connecting ? 1 : 0;
        Handle(0, c.packet);
        EXPECT_EQ(RunLag, c.runLag);
        EXPECT_EQ(PositionPacketRate, c.rate);
        if (c.shown != nullptr) {
            EXPECT_TRUE(ShownNow(c.shown));
        } else {
            EXPECT_FALSE(ShownNow("Packs Per Second"));
        }
        CloseSockets();
    }
}

TEST_F(SessionPacketsTest, StatusAndHostWordAreStored)
{
    StartGuest(3, 1);
    // Stored under the sender, connection 2, not under the receiving program's own connection 1.
    Handle(2, {MP_STATUS, 77, 0, 0});
    EXPECT_EQ(ConnTable[2].status, 77);
    // The word is in bytes 2 and 3, low byte first, so 01 80 reads as 0x8001. It is read back
    // through the CarNetwork link, which is checked for null before the call.
    Handle(0, {MP_HOST_WORD, 0, 0x01, 0x80});
    ASSERT_NE(CarNetwork.masterHostWord, nullptr);
    EXPECT_EQ(CarNetwork.masterHostWord(), 0x8001u);
}

// --- MP_VOTES ---

struct VotesCase {
    const char *name;
    int gameState;
    Bytes packet;
    const char *shown;
    Bytes ready;      // connections 0..2 after
    Bytes gameVotes;  // connections 0..2 after
    int voteAction;
    int countdown;
    int startChecks;
};

TEST_F(SessionPacketsTest, VotesApplyOnlyInTheirModeAndAlwaysEndTheJoin)
{
    // Each packet carries a fourth byte for connection 3, which the session does not have. The
    // ready packets also carry action 2 and 9 seconds, yet the action and countdown stay 0: only
    // accepted game votes set them, 9 seconds becoming 900.
    const std::vector<VotesCase> cases = {
        {"ready bytes in the lobby", 1, Votes(0, 2, 9, {1, 0, 1, 1}), nullptr, {1, 0, 1}, {2, 2, 2}, 0, 0, 1},
        {"ready bytes on the track", 2, Votes(0, 2, 9, {1, 0, 1, 1}), "Received entry screen votes in wrong mode",
         {0, 1, 0}, {2, 2, 2}, 0, 0, 0},
        {"game votes on the track", 2, Votes(1, 2, 9, {1, 0, 3, 1}), nullptr, {0, 1, 0}, {1, 0, 3}, 2, 900, 0},
        {"game votes in the lobby", 1, Votes(1, 2, 9, {1, 0, 3, 1}), "Received game vote packets in wrong mode",
         {0, 1, 0}, {2, 2, 2}, 0, 0, 0},
    };
    for (const VotesCase &c : cases) {
        SCOPED_TRACE(c.name);
        StartGuest(3, 1);
        ClearMessageLines();
        Calls = {};
        for (int i = 0; i < 3; ++i) {
            // The old ready bytes are 0, 1, 0 and the old votes all 2. Both differ from what the
            // packets carry, so a packet refused for its mode shows as unchanged values.
            ConnTable[i].ready = i == 1 ? 1 : 0;
            ConnTable[i].gameVote = 2;
        }
        VoteAction = 0;
        VoteCountdown = 0;
        // Both flags are raised in each case and must be 0 afterwards, even when the votes
        // themselves are refused; otherwise a packet in the wrong mode would leave the program
        // waiting on the join.
        JoinInProgress = 1;
        VotesSentFlag = 1;
        GameState = c.gameState;
        Handle(0, c.packet);
        // Put back before the next case builds its session, so each one is set up in the lobby
        // state.
        GameState = 1;
        if (c.shown != nullptr) {
            EXPECT_TRUE(ShownNow(c.shown));
        }
        EXPECT_EQ(JoinInProgress, 0);
        EXPECT_EQ(VotesSentFlag, 0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(ConnTable[i].ready, c.ready[static_cast<size_t>(i)]) << "connection " << i;
            EXPECT_EQ(ConnTable[i].gameVote, c.gameVotes[static_cast<size_t>(i)]) << "connection " << i;
        }
        // The byte of a place beyond the connections is not taken.
        EXPECT_EQ(ConnTable[3].ready, 0);
        EXPECT_EQ(ConnTable[3].gameVote, 0);
        EXPECT_EQ(VoteAction, c.voteAction);
        EXPECT_EQ(VoteCountdown, c.countdown);
        EXPECT_EQ(Calls.startChecks, c.startChecks);
        CloseSockets();
    }
}

TEST_F(SessionPacketsTest, VotesPacketCarriesTheStartBlockInARace)
{
    StartHost(2);
    // One connection has only a vote and the other only a ready byte, so the per-connection bytes
    // reveal which of the two fields was read.
    ConnTable[1].gameVote = 2;
    ConnTable[2].ready = 1;
    uint8_t packet[VotesPacketSize];
    BuildVotesPacket(packet);
    EXPECT_EQ(Bytes(packet, packet + VotesPacketSize), Votes(0, 0, 0, {0, 0, 1}));
    GameState = 2;
    VoteAction = 2;
    // The countdown of 450 goes out as 5 seconds, not 4: the part second is not cut off.
    VoteCountdown = 450;
    BuildVotesPacket(packet);
    EXPECT_EQ(Bytes(packet, packet + VotesPacketSize), Votes(1, 2, 5, {0, 2, 0}));
    // Without an action the seconds are sent as 0 as well, although VoteCountdown still holds 450.
    VoteAction = 0;
    BuildVotesPacket(packet);
    EXPECT_EQ(Bytes(packet, packet + VotesPacketSize), Votes(1, 0, 0, {0, 2, 0}));
}

// --- MP_LEAVE and the departure notices ---

struct LeaveCase {
    const char *name;
    bool replay;
    uint8_t ucid;
    uint8_t reason;
    const char *shown;
    int removed;  // the connection marked to go, -1 none
};

TEST_F(SessionPacketsTest, LeaveMarksTheConnectionAndAReplayAnnouncesIt)
{
    const std::vector<LeaveCase> cases = {
        {"unknown ucid", false, 9, 0, "Can't remove - Unknown!", -1},
        {"the host's own ucid", false, 0, 0, "Can't remove - Unknown!", -1},
        {"live", false, 2, 3, "Leave @ 40 : Guest 2", 2},
        {"replay, kicked", true, 2, 3, "Guest 2^8 was kicked", 2},
        {"replay, reason 5", true, 1, 5, "\x9b Guest 1^1 : OOS / CP", 1},
    };
    for (const LeaveCase &c : cases) {
        SCOPED_TRACE(c.name);
        StartHost(2);
        ClearMessageLines();
        SessionFrameCount = 40;
        MultiplayerReplayPlaying = c.replay ? 1 : 0;
        // The packet only marks the connection through toRemove. Ucid 0, the host's own, is turned
        // away with the same message as a ucid that nobody has.
        Handle(0, {MP_LEAVE, c.ucid, c.reason, 0});
        MultiplayerReplayPlaying = 0;
        EXPECT_TRUE(ShownNow(c.shown));
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(ConnTable[i].toRemove, i == c.removed ? 1 : 0) << "connection " << i;
        }
        // Live, the packet prints the frame and name but not the reason, even when that is 3; the
        // reason is worded here only during a replay.
        if (!c.replay) {
            EXPECT_FALSE(ShownNow("was kicked"));
        }
        CloseSockets();
    }
}

TEST_F(SessionPacketsTest, AnnounceConnLeftSaysWhyByReason)
{
    // Reason 9 stands for a value without a wording of its own and falls back to the same text as
    // 0.
    const std::vector<std::pair<int, const char *>> cases = {
        {0, "Zed^8 disconnected"}, {1, "Zed^8 timed out"},  {2, "Lost connection to Zed"},
        {3, "Zed^8 was kicked"},   {4, "Zed^8 was banned"}, {9, "Zed^8 disconnected"},
    };
    StartHost(1);
    std::strcpy(ConnTable[1].name, "Zed");
    for (const auto &[reason, text] : cases) {
        SCOPED_TRACE(reason);
        ClearMessageLines();
        AnnounceConnLeft(1, reason);
        EXPECT_EQ(ConnTable[1].announcedReason, reason);
        EXPECT_TRUE(ShownNow(text));
    }
    ClearMessageLines();
    // Reason 5 is recorded like the others but prints no line, so the whole message list is
    // checked and not just one text.
    AnnounceConnLeft(1, 5);
    EXPECT_EQ(ConnTable[1].announcedReason, 5);
    EXPECT_EQ(MessageLineCount, 0);
}

TEST_F(SessionPacketsTest, AnyConnLeavingSeesLeaversAndClosingSockets)
{
    StartHost(2);
    EXPECT_FALSE(IsAnyConnLeaving());
    ConnTable[0].leaving = 1;  // the host's own connection does not count
    EXPECT_FALSE(IsAnyConnLeaving());
    // Each cause is set alone and cleared before the next, so one check cannot succeed because of
    // the cause before it.
    ConnTable[2].skip = 1;
    EXPECT_TRUE(IsAnyConnLeaving());
    ConnTable[2].skip = 0;
    ConnTable[1].leaving = 5;
    EXPECT_TRUE(IsAnyConnLeaving());
    ConnTable[1].leaving = 0;
    // SocketTable[1] is Guest 2's link. No connection is marked any more, so the closing socket
    // alone must be enough.
    SocketTable[1].closing = 1;
    EXPECT_TRUE(IsAnyConnLeaving());
}

TEST_F(SessionPacketsTest, NameOrderIgnoresColoursAndLetterCase)
{
    StartHost(4);
    std::strcpy(ConnTable[0].name, "zzz");
    std::strcpy(ConnTable[1].name, "^1Zed");
    std::strcpy(ConnTable[2].name, "alice");
    std::strcpy(ConnTable[3].name, "Bob");
    std::strcpy(ConnTable[4].name, "^3alice");
    BuildNameOrder();
    // The host stays first even though it is called "zzz". The two alices compare equal without
    // the colour code and keep their table order, 2 before 4; then come Bob and Zed.
    EXPECT_EQ(Bytes(NameOrder, NameOrder + 5), (Bytes{0, 2, 4, 3, 1}));
    // A name that fills its whole field is read within it.
    std::memset(ConnTable[3].name, 'B', sizeof(ConnTable[3].name));
    BuildNameOrder();
    EXPECT_EQ(Bytes(NameOrder, NameOrder + 5), (Bytes{0, 2, 4, 3, 1}));
}

// Results and replays take the connection's user name and master id; the
// flags of a join do not outlive the session.
TEST_F(SessionPacketsTest, ConnectionServicesReadTheTable)
{
    StartHost(1);
    std::strcpy(ConnTable[1].userName, "guest1");
    ConnTable[1].masterUserId = 99;
    // Connection 1 is within the count of two and 2 is just past it. The user name link likewise
    // gives null for an index outside the session.
    EXPECT_EQ(RaceLinks.connectionIsLive(1), 1);
    EXPECT_EQ(RaceLinks.connectionIsLive(2), 0);
    EXPECT_EQ(RaceLinks.connectionIdentity(1), 99u);
    EXPECT_STREQ(RaceLinks.connectionUserName(1), "guest1");
    EXPECT_EQ(RaceLinks.connectionUserName(5), nullptr);
    // A skipped connection still has its place in the table but no longer counts as live.
    ConnTable[1].skip = 1;
    EXPECT_EQ(RaceLinks.connectionIsLive(1), 0);

    // All three flags are raised together and ResetSession must lower them; otherwise the next
    // session would start out refusing changes because of a join that no longer exists.
    GuestConnectingFlag = 1;
    JoinInProgress = 1;
    WorldStatePending = 1;
    EXPECT_EQ(RaceLinks.guestJoining(), 1);
    ResetSession(1, 0);
    EXPECT_EQ(RaceLinks.guestJoining(), 0);
    EXPECT_EQ(JoinInProgress, 0);
    EXPECT_EQ(WorldStatePending, 0);
}

}  // namespace
