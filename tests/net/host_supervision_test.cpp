#include "net/host_supervision.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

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
#include "net/host_controls.h"
#include "net/net_session.h"
#include "net/net_update.h"
#include "net/session_packets.h"
#include "net/socket_layer.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "race/race_links.h"
#include "race/session_clock.h"
#include "race/session_frame.h"
#include "ui/message_lines.h"
#include "vehicle/car_network_services.h"

namespace {

using session_test::AddConnectedSocket;
using session_test::Bytes;
using session_test::Has;
using session_test::QueuedPackets;
using session_test::SessionTypes;
using session_test::SplitStream;

// The texts the host handled as its own MP_MESSAGE, and the session frame
// of each.
struct HandledMessage {
    std::string text;
    uint32_t frame;
};
std::vector<HandledMessage> HostMessages;

void RecordHostMessage(int, const uint8_t *packet, int length)
{
    ASSERT_EQ(length, MessagePacketSize);
    HostMessages.push_back({reinterpret_cast<const char *>(packet + MessageTextAt), SessionFrameCount});
}

// A host or guest on the scripted network with the supervision and the
// session packets registered; connection k has ucid k and is named
// "Guest k".
class HostSupervisionTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedRaceLinks = RaceLinks;
        savedCarNetwork = CarNetwork;
        savedFrameLinks = ConnFrameLinks;
        savedNetUpdate = NetUpdate;
        savedClock = GameClock;
        savedHost = IsHost;
        savedOnline = OnlineFlag;
        savedDebug = NetworkDebug;
        savedGameState = GameState;
        savedRandom = FrameRandom;
        savedFailures = InitialSyncFailures;
        savedRetry = InitialSyncRetry;
        savedMaster = ConnToMaster;
        for (uint8_t type : SessionTypes) {
            savedHandlers.push_back(GetGamePacketHandler(type));
        }
        savedSyncRequestHandler = GetGamePacketHandler(MP_SYNC_REQUEST);
        RegisterSessionPackets();
        SetSessionStatusReader(nullptr);
        ConnFrameLinks = {};
        NetUpdate = {};
        RegisterHostSupervision();
        SetReliablePacketHandler(MP_MESSAGE, RecordHostMessage);
        HostMessages.clear();
        GameClock = 800000;
        NetworkDebug = 1;
        OnlineFlag = 1;
        GameState = 1;
        ConnToMaster = 0;
        JoinerState = JS_NONE;
        MultiplayerReplayPlaying = 0;
        InitialSyncFailures = 0;
        InitialSyncRetry = 0;
        ForgetMessageLines();
        listener = session_test::OpenListener(net, &listenAddress);
    }
    void TearDown() override {
        CloseSockets();
        net.Close(listener);
        for (size_t k = 0; k < std::size(SessionTypes); ++k) {
            SetGamePacketHandler(SessionTypes[k], savedHandlers[k]);
        }
        SetGamePacketHandler(MP_SYNC_REQUEST, savedSyncRequestHandler);
        SetReliablePacketHandler(MP_MESSAGE, nullptr);
        SetSessionStatusReader(nullptr);
        RaceLinks = savedRaceLinks;
        CarNetwork = savedCarNetwork;
        ConnFrameLinks = savedFrameLinks;
        NetUpdate = savedNetUpdate;
        JoinerState = JS_NONE;
        ResetSession(0, 0);
        GameClock = savedClock;
        IsHost = savedHost;
        OnlineFlag = savedOnline;
        NetworkDebug = savedDebug;
        GameState = savedGameState;
        FrameRandom = savedRandom;
        InitialSyncFailures = savedFailures;
        InitialSyncRetry = savedRetry;
        ConnToMaster = savedMaster;
        ClearMessageLines();
        // A removal online writes the status file.
        std::remove((std::string("host") + GamePort + ".txt").c_str());
    }

    void CloseSockets() {
        session_test::CloseAllSockets();
        peers.clear();
    }
    FakeNetwork::Peer AddSocket(int conn) {
        const FakeNetwork::Peer peer = AddConnectedSocket(net, listener, listenAddress.port, conn);
        peers.push_back(peer);
        return peer;
    }
    // The host with `guests` guests on sockets 0.. in step with it.
    void StartHost(int guests) {
        IsHost = 1;
        ResetSession(guests + 1, 0);
        FrameDelay = 50;
        std::strcpy(ConnTable[0].name, "Host");
        for (int k = 1; k <= guests; ++k) {
            ConnTable[k].ucid = static_cast<uint8_t>(k);
            std::snprintf(ConnTable[k].name, sizeof(ConnTable[k].name), "Guest %d", k);
            AddSocket(k);
        }
        for (int k = 1; k <= guests; ++k) {
            ConnTable[k].numToForward = static_cast<uint8_t>(guests);
        }
    }
    // Guest `own` of `conns`, linked to the host on socket 0.
    void StartGuest(int conns, int own) {
        IsHost = 0;
        ResetSession(conns, own);
        FrameDelay = 50;
        for (int k = 1; k < conns; ++k) {
            ConnTable[k].ucid = static_cast<uint8_t>(k);
        }
        AddSocket(0);
    }
    std::vector<Bytes> Received(size_t peer) {
        return SplitStream(net.TakePeerReceived(peers[peer]));
    }
    static void EmptyOutgoingBatch() {
        GameBatchOut[0] = GameBatchHeaderSize;
    }
    // CheckGuestsInSync once a frame from `from` to `to` with the batch
    // emptied before each; `before` sees each frame first. The frames at
    // which a request was queued.
    std::vector<uint32_t> RunChecks(uint32_t from, uint32_t to, const std::function<void(uint32_t)> &before = {}) {
        std::vector<uint32_t> requests;
        for (uint32_t f = from; f <= to; ++f) {
            SessionFrameCount = f;
            EmptyOutgoingBatch();
            if (before) {
                before(f);
            }
            CheckGuestsInSync();
            for (const Bytes &packet : QueuedPackets()) {
                if (packet[0] == MP_SYNC_REQUEST) {
                    requests.push_back(f);
                }
            }
        }
        EmptyOutgoingBatch();
        return requests;
    }

    FakeNetwork net;
    NetSocket listener = NoNetSocket;
    NetAddress listenAddress;
    std::vector<FakeNetwork::Peer> peers;

private:
    RaceLinkServices savedRaceLinks;
    CarNetworkServices savedCarNetwork;
    ConnFrameLinkSet savedFrameLinks{};
    NetUpdateLinks savedNetUpdate{};
    std::vector<GamePacketHandler> savedHandlers;
    GamePacketHandler savedSyncRequestHandler = nullptr;
    uint32_t savedClock = 0;
    int savedHost = 0;
    int savedOnline = 0;
    int savedDebug = 0;
    int savedGameState = 0;
    uint32_t savedRandom = 0;
    uint8_t savedFailures = 0;
    uint8_t savedRetry = 0;
    int savedMaster = 0;
};

// --- The request schedule ---

TEST_F(HostSupervisionTest, ARequestCarriesTheTwiceSteppedRandomAndEveryGuestThenOwesAReply)
{
    StartHost(2);
    SessionFrameCount = 1000;
    SyncDeadline = 1000;
    FrameRandom = 1234;
    // A batch already using 64 bytes postpones the request untouched.
    const Bytes filler(57, 8);
    QueueGamePacket(filler.data(), static_cast<int>(filler.size()));
    ASSERT_EQ(GameBatchOut[0], 64);
    CheckGuestsInSync();
    EXPECT_EQ(QueuedPackets().size(), 1u);
    EXPECT_EQ(SyncDeadline, 1000u);
    EXPECT_EQ(FrameRandom, 1234u);
    EXPECT_EQ(ConnTable[1].owesSyncReply, 0);
    // With 63 it goes into the batch: 1234 -> 6171 -> 30856 (0x7888), the
    // value 0x7888 * 65537.
    EmptyOutgoingBatch();
    const Bytes shorter(56, 8);
    QueueGamePacket(shorter.data(), static_cast<int>(shorter.size()));
    ASSERT_EQ(GameBatchOut[0], 63);
    CheckGuestsInSync();
    const std::vector<Bytes> queued = QueuedPackets();
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[1], (Bytes{MP_SYNC_REQUEST, 0, 0, 0, 0x88, 0x78, 0x88, 0x78}));
    EXPECT_EQ(FrameRandom, 30856u);
    EXPECT_EQ(LastSyncCheckFrame, 1000u);
    EXPECT_EQ(SyncDeadline, 2200u);
    EXPECT_EQ(ConnTable[0].owesSyncReply, 0) << "the host never owes itself";
    EXPECT_EQ(ConnTable[1].owesSyncReply, 1);
    EXPECT_EQ(ConnTable[2].owesSyncReply, 1);
    // A new session starts its schedule afresh.
    NextSyncRequestFrame = 99;
    ResetSession(1, 0);
    EXPECT_EQ(LastSyncCheckFrame, 0u);
    EXPECT_EQ(NextSyncRequestFrame, 0u);
    EXPECT_EQ(SyncDeadline, 0u);
}

TEST_F(HostSupervisionTest, AnOwedReplyHoldsTheRequestsAndALateGuestIsReportedOnce)
{
    StartHost(2);
    SyncDeadline = 1000;
    ASSERT_EQ(RunChecks(1000, 1000), std::vector<uint32_t>{1000});
    std::vector<uint32_t> deadlines;
    int owedAfterReport = -1;
    const std::vector<uint32_t> requests = RunChecks(1001, 3600, [&](uint32_t f) {
        if (f == 1100) {
            ConnTable[1].owesSyncReply = 0;  // guest 1 answered; guest 2 never does
        }
        if (f == 3300) {
            owedAfterReport = ConnTable[2].owesSyncReply;
        }
        if (f == SyncDeadline) {
            deadlines.push_back(f);
        }
    });
    // The test repeats every 200 frames while guest 2 owes; more than 2000
    // frames after the request (at 3200) it is late; the next test finds
    // nobody owing and asks again.
    EXPECT_EQ(deadlines, (std::vector<uint32_t>{2200, 2400, 2600, 2800, 3000, 3200, 3400}));
    EXPECT_EQ(requests, std::vector<uint32_t>{3400});
    ASSERT_EQ(HostMessages.size(), 1u);
    EXPECT_EQ(HostMessages[0].text, "\x9b Guest 2^1 : Sync Late");
    EXPECT_EQ(HostMessages[0].frame, 3200u);
    EXPECT_EQ(ConnTable[2].leaving, LeaveSilently);
    EXPECT_EQ(owedAfterReport, 0);
    EXPECT_EQ(ConnTable[1].leaving, 0);
    // The same 68-byte message went to both guests.
    Bytes message = {MP_RELIABLE, MP_MESSAGE, 0, 0, 0};
    const std::string text = "\x9b Guest 2^1 : Sync Late";
    message.insert(message.end(), text.begin(), text.end());
    message.resize(1 + MessagePacketSize, 0);
    EXPECT_TRUE(Has(Received(0), message));
    EXPECT_TRUE(Has(Received(1), message));
}

TEST_F(HostSupervisionTest, RemovalsJoinsPendingWorldStateAndChangesHoldTheRequest)
{
    StartHost(3);
    SyncDeadline = 5000;
    // A removal at 5000: nothing until the hold mark 800 frames on has
    // passed.
    SessionFrameCount = 5000;
    RemoveConn(3);
    EXPECT_EQ(NextSyncRequestFrame, 5800u);
    EXPECT_EQ(RunChecks(5001, 5900), std::vector<uint32_t>{5801});
    ConnTable[1].owesSyncReply = 0;
    ConnTable[2].owesSyncReply = 0;
    // The next is due at 7001: held while the world state is pending and,
    // after that, while a guest is being admitted.
    std::vector<uint32_t> requests = RunChecks(5901, 7600, [](uint32_t f) {
        WorldStatePending = f >= 6900 && f < 7101 ? 1 : 0;
        GuestConnectingFlag = f >= 7101 && f < 7350 ? 1 : 0;
    });
    // The admission moved the deadline 200 on at 7101 and again at 7301.
    EXPECT_EQ(requests, std::vector<uint32_t>{7501});
    ConnTable[1].owesSyncReply = 0;
    ConnTable[2].owesSyncReply = 0;
    // A change that must settle moves the deadline to 200 frames after it,
    // here earlier than the period would.
    requests = RunChecks(7502, 9100, [](uint32_t f) {
        if (f == 7600) {
            const uint8_t change[4] = {MP_GUEST_FAILED, 0, 0, 0};
            HandleGamePacket(0, change, sizeof(change));
        }
        if (f == 7900) {
            ConnTable[1].owesSyncReply = 0;
            ConnTable[2].owesSyncReply = 0;
        }
    });
    EXPECT_EQ(requests, (std::vector<uint32_t>{7800, 9000}));
    EXPECT_TRUE(HostMessages.empty());
}

// --- Failed guests ---

struct FatalCase {
    const char *name;
    uint32_t behind;   // OwnFrameMark - guest 1's framesStored
    uint8_t leaving;   // guest 1's leaving byte
    bool failed;       // guest 1's socket already closing
    bool connecting;   // a guest is being admitted
    int reason;        // the announced reason, -1 none
    const char *shown; // the departure line (null: none)
};

TEST_F(HostSupervisionTest, FailedGuestsAreDroppedAndAnnouncedOnceWithTheirReason)
{
    const FatalCase cases[] = {
        {"in step", 50, 0, false, false, -1, nullptr},
        {"1000 frames behind", 1000, 0, false, false, -1, nullptr},
        {"1001 frames behind", 1001, 0, false, false, 1, "Guest 1^8 timed out"},
        {"kicked", 50, 3, false, false, 3, "Guest 1^8 was kicked"},
        {"banned", 50, 4, false, false, 4, "Guest 1^8 was banned"},
        {"late", 50, 5, false, false, 5, nullptr},
        {"said goodbye", 50, 1, false, false, 0, "Guest 1^8 disconnected"},
        {"kicked while a guest connects", 50, 3, false, true, -1, nullptr},
        {"socket failed", 50, 0, true, false, 2, "Lost connection to Guest 1"},
        {"far behind and kicked", 5000, 3, false, false, 1, "Guest 1^8 timed out"},
    };
    for (const FatalCase &c : cases) {
        SCOPED_TRACE(c.name);
        StartHost(2);
        NetworkDebug = 0;
        ForgetMessageLines();
        OwnFrameMark = 9000;
        ConnTable[1].framesStored = OwnFrameMark - c.behind;
        ConnTable[2].framesStored = OwnFrameMark;
        ConnTable[1].leaving = c.leaving;
        GuestConnectingFlag = c.connecting ? 1 : 0;
        if (c.failed) {
            SocketTable[0].Close(false);
            SocketTable[0].closing = 1;
        }
        // However many frames pass, the departure is announced once.
        for (int pass = 0; pass < 4; ++pass) {
            HandleJoinerFatalError();
            OwnFrameMark += 3000;
            ConnTable[1].framesStored = OwnFrameMark - c.behind;
            ConnTable[2].framesStored = OwnFrameMark;
        }
        EXPECT_EQ(ConnCount, 3) << "no connection is removed here";
        EXPECT_EQ(ConnTable[2].skip, 0);
        EXPECT_EQ(SocketTable[1].closing, 0);
        const std::vector<Bytes> toOther = Received(1);
        if (c.reason < 0) {
            EXPECT_EQ(SocketTable[0].closing, 0);
            EXPECT_EQ(ConnTable[1].skip, 0);
            EXPECT_TRUE(QueuedPackets().empty());
            EXPECT_TRUE(toOther.empty());
        } else {
            const uint8_t reason = static_cast<uint8_t>(c.reason);
            EXPECT_EQ(SocketTable[0].closing, 1);
            EXPECT_EQ(ConnTable[1].skip, 1);
            EXPECT_EQ(ConnTable[1].leaving, 1);
            EXPECT_EQ(ConnTable[1].announcedReason, reason);
            EXPECT_EQ(QueuedPackets(), std::vector<Bytes>{Bytes({MP_LEAVE, 1, reason, 0})});
            EXPECT_EQ(toOther, std::vector<Bytes>{Bytes({MP_RELIABLE, MP_BYE, 1, reason, 0})});
            EXPECT_TRUE(Received(0).empty()) << "the leaver is not told";
        }
        if (c.shown != nullptr) {
            EXPECT_EQ(MessageLinesHolding(c.shown), 1);
        } else {
            EXPECT_EQ(MessageLinesHolding("Guest 1"), 0);
        }
        GuestConnectingFlag = 0;
        EmptyOutgoingBatch();
        CloseSockets();
    }
}

TEST_F(HostSupervisionTest, NothingIsDroppedWhileTheSessionEnds)
{
    for (int *flag : {&SessionEnding, &SessionClosed}) {
        StartHost(1);
        ConnTable[1].leaving = 3;
        *flag = 1;
        HandleJoinerFatalError();
        *flag = 0;
        EXPECT_EQ(SocketTable[0].closing, 0);
        EXPECT_EQ(ConnTable[1].skip, 0);
        EXPECT_TRUE(QueuedPackets().empty());
        CloseSockets();
    }
}

struct JoinerCase {
    int state;
    const char *logged;
    bool cancelled;
    int stateAfter;
};

TEST_F(HostSupervisionTest, AFailedJoinerEndsItsAdmissionByItsJoinState)
{
    const JoinerCase cases[] = {
        {1, "Joiner Fatal Error", true, JS_NONE},
        {2, "Joiner Fatal Error", true, JS_NONE},
        {3, "Joiner Fatal Error", true, JS_NONE},
        {JS_PROTECTED, "Joiner Fatal Error while JS_PROTECTED", false, JS_ERROR},
        {JS_NONE, "UNEXPECTED : Joiner Fatal Error while JS_NONE", false, JS_NONE},
    };
    for (const JoinerCase &c : cases) {
        SCOPED_TRACE(c.state);
        StartHost(1);
        AddSocket(2);  // the joiner: connection index ConnCount
        JoinerState = c.state;
        ForgetMessageLines();
        SocketTable[1].Close(false);
        SocketTable[1].closing = 1;
        HandleJoinerFatalError();
        EXPECT_EQ(MessageLinesHolding(c.logged), 1);
        EXPECT_EQ(JoinerState, c.stateAfter);
        EXPECT_EQ(ConnectedSocketCount.load(), c.cancelled ? 1 : 2);
        EXPECT_EQ(Has(QueuedPackets(), Bytes{MP_GUEST_FAILED, 0, 0, 0}), c.cancelled);
        // A joiner's failure is never a departure.
        EXPECT_FALSE(Has(QueuedPackets(), Bytes{MP_LEAVE, 2, 2, 0}));
        EXPECT_EQ(ConnTable[1].skip, 0);
        EXPECT_TRUE(Received(0).empty());
        EXPECT_EQ(SocketTable[0].closing, 0);
        JoinerState = JS_NONE;
        EmptyOutgoingBatch();
        CloseSockets();
    }
}

// A host with two guests run pass by pass through the network step and the
// session frames. Guest 1 answers every request as soon as the request
// runs; guest 2 keeps sending batches but never answers.
TEST_F(HostSupervisionTest, AGuestThatStopsAnsweringIsReportedLateAndLeavesThroughTheBatch)
{
    StartHost(2);
    NetworkDebug = 0;
    SetGamePacketHandler(MP_SYNC_REQUEST, [](int, const uint8_t *, int) { ConnTable[1].owesSyncReply = 0; });
    uint32_t requestFrame = 0;
    uint32_t removedAt = 0;
    std::vector<Bytes> toGuest1;
    for (int pass = 0; pass < 4000 && removedAt == 0; ++pass) {
        ++ClockFrame;
        for (int k = 1; k < ConnCount; ++k) {
            Conn &guest = ConnTable[k];
            while (!guest.skip && guest.framesStored < ClockFrame + 50u) {
                guest.StoreBlank(k);
            }
        }
        UpdateNetSession(0);
        const int before = ConnCount;
        while (static_cast<int32_t>(SessionFrameCount - ClockFrame) < 0 && AllConnsCaughtUp()) {
            RunSessionFrame();
            if (ConnCount < before && removedAt == 0) {
                removedAt = SessionFrameCount;
            }
        }
        if (requestFrame == 0 && LastSyncCheckFrame != 0) {
            requestFrame = LastSyncCheckFrame;
        }
        for (Bytes &frame : Received(0)) {
            toGuest1.push_back(std::move(frame));
        }
    }
    ASSERT_NE(requestFrame, 0u);
    ASSERT_NE(removedAt, 0u);
    // Reported once, at the first test more than 2000 frames after the
    // request.
    ASSERT_EQ(HostMessages.size(), 1u);
    EXPECT_EQ(HostMessages[0].text, "\x9b Guest 2^1 : Sync Late");
    // (The test comes with a flush, every 51 frames, and repeats 200 frames
    // after the last.)
    EXPECT_GT(HostMessages[0].frame - requestFrame, 2000u);
    EXPECT_LE(HostMessages[0].frame - requestFrame, 2000u + 200u + 51u);
    // Guest 2 is gone, guest 1 stays; the departure said nothing more.
    ASSERT_EQ(ConnCount, 2);
    EXPECT_EQ(ConnTable[1].ucid, 1);
    EXPECT_EQ(ConnectedSocketCount.load(), 1);
    EXPECT_TRUE(net.ClosedByUs(peers[1]));
    EXPECT_EQ(MessageLinesHolding("Guest 2"), 0);
    // Guest 1 was told with MP_BYE and got MP_LEAVE in a batch; every
    // program applies the host's batch FrameDelay after its previous one,
    // the frame in which the host removed the guest.
    EXPECT_TRUE(Has(toGuest1, Bytes{MP_RELIABLE, MP_BYE, 2, LeaveSilently, 0}));
    uint32_t previousBatch = 0;
    uint32_t leaveLandsAt = 0;
    for (const Bytes &frame : toGuest1) {
        if (frame[0] != MP_GAME_BATCH) {
            continue;
        }
        const uint32_t stamp = frame[1] | frame[2] << 8;
        const Bytes leave = {4, MP_LEAVE, 2, LeaveSilently, 0};
        if (std::search(frame.begin() + MinBatchFrame, frame.end(), leave.begin(), leave.end()) != frame.end()) {
            leaveLandsAt = previousBatch + 50;
        }
        previousBatch = stamp;
    }
    ASSERT_NE(leaveLandsAt, 0u);
    EXPECT_EQ(removedAt, leaveLandsAt + 1) << "the entry of frame n runs in the pass that counts frame n + 1";
}

// --- The guest's link ---

struct LinkEndCase {
    uint32_t reason;
    const char *shown;  // null: nothing
    uint8_t failuresAfter;
};

TEST_F(HostSupervisionTest, TheLinkEndReasonPicksTheGuestsLastWords)
{
    const LinkEndCase cases[] = {
        {1, nullptr, 0},
        {2, "Initial synchronisation failed", 1},
        {3, "Lost synchronisation with host", 0},
        {0, "Lost connection to host", 0},
        {7, "Lost connection to host", 0},
    };
    for (const LinkEndCase &c : cases) {
        SCOPED_TRACE(c.reason);
        StartGuest(3, 1);
        InitialSyncFailures = 0;
        InitialSyncRetry = 0;
        ForgetMessageLines();
        HostLinkEndReason = c.reason;
        // The host is in step: nothing happens until the link closes.
        OwnFrameMark = 3000;
        ConnTable[0].framesStored = 1000;
        CheckHostLink();
        EXPECT_EQ(SessionEnding, 0);
        SocketTable[0].Close(false);
        SocketTable[0].closing = 1;
        CheckHostLink();
        EXPECT_EQ(SessionEnding, 1);
        EXPECT_EQ(MessageLineCount, c.shown != nullptr ? 1 : 0);
        if (c.shown != nullptr) {
            EXPECT_EQ(MessageLinesHolding(c.shown), 1);
        }
        EXPECT_EQ(InitialSyncFailures, c.failuresAfter);
        EXPECT_EQ(InitialSyncRetry, c.reason == 2 ? 1 : 0);
        // Once ending, nothing more.
        CheckHostLink();
        EXPECT_EQ(MessageLineCount, c.shown != nullptr ? 1 : 0);
        SessionEnding = 0;
        ResetSession(0, 0);
        EXPECT_EQ(HostLinkEndReason, 0u);
        CloseSockets();
    }
    // Initial failures count up to 2.
    StartGuest(2, 1);
    for (int k = 0; k < 3; ++k) {
        HostLinkEndReason = 2;
        SocketTable[0].closing = 1;
        CheckHostLink();
        SessionEnding = 0;
    }
    EXPECT_EQ(InitialSyncFailures, 2);
}

std::vector<std::string> LeavePrints;

// A guest with a race leaves its host with the reliable goodbye, and its
// link's end is then its own leaving. While a guest is being admitted the
// leave is refused on this program with the reason, and nothing goes out;
// the host, an offline program and a guest without a race leave nothing.
TEST_F(HostSupervisionTest, AGuestLeavesWithAGoodbyeUnlessAGuestIsBeingAdmitted)
{
    RaceLinks.printMessage = [](const char *text, int) { LeavePrints.emplace_back(text); };
    struct Case {
        const char *what;
        int host;
        int online;
        bool race;
        int admitting;
        int result;
        const char *printed;  // null: nothing
    };
    const Case cases[] = {
        {"a guest", 0, 1, true, 0, 1, nullptr},
        {"a guest while a guest is admitted", 0, 1, true, 1, 0, "Can't leave - a guest is connecting"},
        {"a guest without a race", 0, 1, false, 0, 0, nullptr},
        {"the host", 1, 1, true, 0, 0, nullptr},
        {"offline", 0, 0, true, 0, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StartGuest(3, 1);
        IsHost = c.host;
        OnlineFlag = c.online;
        GuestConnectingFlag = c.admitting;
        if (c.race) {
            CreateRaceObject();
        }
        LeavePrints.clear();
        EXPECT_EQ(LeaveHost(), c.result);
        const std::vector<Bytes> toHost = Received(0);
        if (c.result == 1) {
            EXPECT_EQ(toHost, (std::vector<Bytes>{{MP_RELIABLE, MP_BYE, 0, 0, 0}}));
            EXPECT_EQ(HostLinkEndReason, 1u);
        } else {
            EXPECT_TRUE(toHost.empty());
            EXPECT_EQ(HostLinkEndReason, 0u);
        }
        if (c.printed != nullptr) {
            EXPECT_EQ(LeavePrints, std::vector<std::string>{c.printed});
        } else {
            EXPECT_TRUE(LeavePrints.empty()) << LeavePrints.front();
        }
        DeleteRaceObject();
        GuestConnectingFlag = 0;
        OnlineFlag = 1;
        ResetSession(0, 0);
        CloseSockets();
    }
}

TEST_F(HostSupervisionTest, TheHostLinkIsWatchedOnlyWithTheHostsSocketAlone)
{
    StartGuest(3, 1);
    AddSocket(2);  // a second link: not a guest's session
    SocketTable[0].closing = 1;
    CheckHostLink();
    EXPECT_EQ(SessionEnding, 0);
    EXPECT_EQ(MessageLineCount, 0);
    CloseSockets();
    CheckHostLink();  // no socket at all
    EXPECT_EQ(SessionEnding, 0);
    SessionClosed = 1;
    AddSocket(0);
    SocketTable[0].closing = 1;
    CheckHostLink();
    EXPECT_EQ(SessionEnding, 0);
    SessionClosed = 0;
}

// A guest whose host stops sending: its network step goes on flushing
// every 51 frames until its own mark is more than 2000 frames past the
// host's last batch, then the session ends with every table empty.
TEST_F(HostSupervisionTest, AGuestWhoseHostFallsSilentEndsTheSession)
{
    StartGuest(3, 1);
    NetworkDebug = 0;
    ConnTable[0].framesStored = 100;
    uint32_t markBefore = 0;
    for (int pass = 0; pass < 3000 && !SessionClosed; ++pass) {
        ++ClockFrame;
        markBefore = OwnFrameMark;
        UpdateNetSession(0);
    }
    ASSERT_EQ(SessionClosed, 1);
    EXPECT_EQ(MessageLinesHolding("Lost connection to host"), 1);
    EXPECT_LE(markBefore, 100u + 2000u) << "not before its mark passed the host's by 2000";
    EXPECT_GT(OwnFrameMark, 100u + 2000u);
    EXPECT_EQ(SessionEnding, 0);
    EXPECT_EQ(ConnCount, 0);
    EXPECT_EQ(OwnConnIndex, 0);
    EXPECT_EQ(ConnectedSocketCount.load(), 0);
    EXPECT_TRUE(net.ClosedByUs(peers[0]));
    for (const Conn &conn : ConnTable) {
        EXPECT_EQ(conn.ucid, 0);
        EXPECT_EQ(conn.framesStored, 0u);
    }
    // The closed session says nothing more.
    for (int pass = 0; pass < 300; ++pass) {
        ++ClockFrame;
        UpdateNetSession(0);
    }
    EXPECT_EQ(MessageLinesHolding("Lost connection to host"), 1);
}

// --- The end of a host's session ---

TEST_F(HostSupervisionTest, RemoveAllGuestsLeavesTheHostAlone)
{
    StartHost(0);
    RemoveAllGuests();  // harmless with no guests
    EXPECT_EQ(ConnCount, 1);
    StartHost(3);
    AddSocket(4);  // a joiner's socket
    JoinerState = 2;
    RemoveAllGuests();
    EXPECT_EQ(ConnCount, 1);
    EXPECT_EQ(OwnConnIndex, 0);
    EXPECT_EQ(ConnectedSocketCount.load(), 0);
    for (FakeNetwork::Peer peer : peers) {
        EXPECT_TRUE(net.ClosedByUs(peer));
    }
}

}  // namespace
