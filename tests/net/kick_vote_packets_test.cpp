#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/shell_globals.h"
#include "fake_network.h"
#include "net/ban_list.h"
#include "net/conn_frames.h"
#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/host_supervision.h"
#include "net/kick_votes.h"
#include "net/net_session.h"
#include "net/net_update.h"
#include "net/session_packets.h"
#include "net/socket_layer.h"
#include "race/game_state.h"
#include "race/race_length.h"
#include "race/race_links.h"
#include "session_test_helpers.h"

namespace {

using session_test::Bytes;
using session_test::SplitStream;

std::vector<std::string> Printed;

Bytes Vote(uint8_t kind, uint8_t target)
{
    return {MP_VOTE, kind, target, 0};
}

// The state the host announces: kind, target, votes, needed, last voter and
// the target's names as 24-byte fields.
Bytes VoteState(uint8_t kind, uint8_t target, uint8_t count, uint8_t needed, uint8_t voter, const char *userName,
                const char *name)
{
    Bytes packet(VoteStatePacketSize, 0);
    packet[0] = MP_VOTE_STATE;
    packet[1] = kind;
    packet[2] = target;
    packet[3] = count;
    packet[4] = needed;
    packet[5] = voter;
    std::memcpy(packet.data() + VoteStateUserNameAt, userName, std::strlen(userName));
    std::memcpy(packet.data() + VoteStateNameAt, name, std::strlen(name));
    return packet;
}

// A session of `conns` connections on the scripted network, the kick votes
// registered: connection k has ucid k, the name "Guest k" and the user name
// "user_k" (the host, connection 0, is "Host"). As the host every guest has
// its socket (socket k - 1); as a guest this program has the host's.
class KickVotePacketsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedHost = IsHost;
        savedOnline = OnlineFlag;
        savedRules = HostRuleFlags;
        savedElapsed = FrameElapsed;
        savedLinks = RaceLinks;
        savedNetUpdate = NetUpdate;
        savedVoteHandler = GetReliablePacketHandler(MP_VOTE);
        savedStateHandler = GetReliablePacketHandler(MP_VOTE_STATE);
        RaceLinks = RaceLinkServices{};
        RaceLinks.printMessage = [](const char *text, int) { Printed.emplace_back(text); };
        NetUpdate = NetUpdateLinks{};
        RegisterKickVotes();
        Printed.clear();
        MultiplayerReplayPlaying = 0;
        JoinerState = JS_NONE;
        ConnToMaster = 0;
        HostRuleFlags = RuleVoteKickBan;
        NetAddress address;
        listener = session_test::OpenListener(net, &address);
        port = address.port;
        NetworkingStarted = 1;
    }
    void TearDown() override
    {
        session_test::CloseAllSockets();
        net.Close(listener);
        NetworkingStarted = 0;
        ResetSession(0, 0);
        SetReliablePacketHandler(MP_VOTE, savedVoteHandler);
        SetReliablePacketHandler(MP_VOTE_STATE, savedStateHandler);
        NetUpdate = savedNetUpdate;
        RaceLinks = savedLinks;
        FrameElapsed = savedElapsed;
        HostRuleFlags = savedRules;
        OnlineFlag = savedOnline;
        IsHost = savedHost;
    }

    void MakeSession(bool host, int conns, int own = 0)
    {
        session_test::CloseAllSockets();
        peers.assign(static_cast<size_t>(conns), FakeNetwork::NoPeer);
        IsHost = host ? 1 : 0;
        OnlineFlag = 1;
        ResetSession(conns, own);
        FrameDelay = 50;
        std::snprintf(ConnTable[0].name, sizeof(ConnTable[0].name), "Host");
        std::snprintf(ConnTable[0].userName, sizeof(ConnTable[0].userName), "host_u");
        for (int k = 1; k < conns; ++k) {
            ConnTable[k].ucid = static_cast<uint8_t>(k);
            std::snprintf(ConnTable[k].name, sizeof(ConnTable[k].name), "Guest %d", k);
            std::snprintf(ConnTable[k].userName, sizeof(ConnTable[k].userName), "user_%d", k);
            if (host) {
                peers[static_cast<size_t>(k)] = session_test::AddConnectedSocket(net, listener, port, k);
                std::snprintf(SocketTable[k - 1].userName, sizeof(SocketTable[k - 1].userName), "user_%d", k);
            }
        }
        if (!host) {
            peers[0] = session_test::AddConnectedSocket(net, listener, port, 0);
        }
        Printed.clear();
    }
    // Guest k's program sends its vote to the host over its socket.
    void SendFromGuest(int k, const Bytes &packet)
    {
        Bytes frame = {static_cast<uint8_t>(packet.size() + 1), MP_RELIABLE};
        frame.insert(frame.end(), packet.begin(), packet.end());
        net.PeerSend(peers[static_cast<size_t>(k)], frame.data(), static_cast<int>(frame.size()));
    }
    // The reliable packets connection k's peer received since the last call.
    std::vector<Bytes> Received(int k)
    {
        std::vector<Bytes> packets;
        for (const Bytes &frame : SplitStream(net.TakePeerReceived(peers[static_cast<size_t>(k)]))) {
            if (!frame.empty() && frame[0] == MP_RELIABLE) {
                packets.emplace_back(frame.begin() + 1, frame.end());
            }
        }
        return packets;
    }
    static void Handle(int c, const Bytes &packet)
    {
        HandleReliablePacket(packet.data(), c, static_cast<int>(packet.size()));
    }
    static std::vector<std::string> TakePrinted()
    {
        std::vector<std::string> lines;
        lines.swap(Printed);
        return lines;
    }

    FakeNetwork net;
    NetSocket listener = NoNetSocket;
    uint16_t port = 0;
    std::vector<FakeNetwork::Peer> peers;

private:
    int savedHost = 0;
    int savedOnline = 0;
    uint32_t savedRules = 0;
    int savedElapsed = 0;
    RaceLinkServices savedLinks{};
    NetUpdateLinks savedNetUpdate{};
    GamePacketHandler savedVoteHandler = nullptr;
    GamePacketHandler savedStateHandler = nullptr;
};

// Five connections: three of the four guests vote to kick the fourth. Their
// votes arrive over their sockets and are handled by the network step; the
// first two are announced to every guest with their progress, the third
// carries the vote out. The guests' programs show what the host announced.
TEST_F(KickVotePacketsTest, ThreeOfFourGuestsKickTheFourth)
{
    MakeSession(true, 5);
    FrameElapsed = 10;
    const std::vector<Bytes> none;
    std::vector<Bytes> announced;
    const char *const progress[] = {
        "Guest 1^8 voted to kick Guest 4^8 (user_4^8) [1/3] (press 1)",
        "Guest 2^8 voted to kick Guest 4^8 (user_4^8) [2/3] (press 1)",
    };
    for (int voter = 1; voter <= 2; ++voter) {
        SendFromGuest(voter, Vote(VoteKick, 4));
        UpdateNetSession(0);
        EXPECT_EQ(TakePrinted(), std::vector<std::string>{progress[voter - 1]}) << "vote " << voter;
        const Bytes state = VoteState(VoteKick, 4, static_cast<uint8_t>(voter), 3, static_cast<uint8_t>(voter),
                                      "user_4", "Guest 4");
        for (int k = 1; k <= 4; ++k) {
            EXPECT_EQ(Received(k), std::vector<Bytes>{state}) << "guest " << k << ", vote " << voter;
        }
        EXPECT_EQ(ConnTable[voter].banVote, 1);
        // The step handles the vote, then counts the pass off its time.
        EXPECT_EQ(VoteTimeLeft, VoteTimeMs - FrameElapsed);
        announced.push_back(state);
    }
    EXPECT_EQ(ConnTable[4].leaving, 0);

    SendFromGuest(3, Vote(VoteKick, 4));
    UpdateNetSession(0);
    EXPECT_EQ(ConnTable[4].leaving, LeaveKicked);
    EXPECT_EQ(TakePrinted(), std::vector<std::string>{"Guest 3^8 completed the vote"});
    // The kicked guest is told why before its link closes.
    Bytes told(MessagePacketSize, 0);
    told[0] = MP_MESSAGE;
    told[1] = LinkEndKicked;
    std::memcpy(told.data() + MessageTextAt, "Guest 4^8 was kicked", 20);
    for (int k = 1; k <= 4; ++k) {
        const std::vector<Bytes> expected =
            k == 4 ? std::vector<Bytes>{told, {MP_VOTE, VoteKick, 0, 3}} : std::vector<Bytes>{{MP_VOTE, VoteKick, 0, 3}};
        EXPECT_EQ(Received(k), expected) << "guest " << k;
    }
    EXPECT_EQ(IsVoteRunning(), 0);
    for (int c = 0; c < ConnCount; ++c) {
        EXPECT_EQ(ConnTable[c].banVote, 0) << c;
    }
    // The host's supervision then drops the kicked guest: its socket closes,
    // the others hear it was kicked, and its departure goes into the batch.
    HandleJoinerFatalError();
    EXPECT_TRUE(net.ClosedByUs(peers[4]));
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(Received(k), (std::vector<Bytes>{{MP_BYE, 4, LeaveKicked, 0}})) << "guest " << k;
    }
    EXPECT_TRUE(session_test::Has(session_test::QueuedPackets(), Bytes{MP_LEAVE, 4, LeaveKicked, 0}));

    // Guest 2's program: the first state asks it to press 1, the second is
    // its own vote; the host's last word ends the vote there too.
    MakeSession(false, 5, 2);
    Handle(0, announced[0]);
    EXPECT_EQ(IsVoteRunning(), 1);
    Handle(0, announced[1]);
    EXPECT_EQ(CurrentVote.count, 2);
    EXPECT_EQ(CurrentVote.needed, 3);
    Handle(0, {MP_VOTE, VoteKick, 0, 3});
    EXPECT_EQ(TakePrinted(), (std::vector<std::string>{progress[0],
                                                       "Guest 2^8 voted to kick Guest 4^8 (user_4^8) [2/3]",
                                                       "Guest 3^8 completed the vote"}));
    EXPECT_EQ(IsVoteRunning(), 0);
}

// Rule flag 1 is not only a matter of the buttons: a host that forbids the
// votes counts none, whoever sends them.
TEST_F(KickVotePacketsTest, AHostThatForbidsVotesStartsNothing)
{
    MakeSession(true, 5);
    HostRuleFlags = 0xffffffffu & ~RuleVoteKickBan;
    FrameElapsed = 10;
    for (int voter = 1; voter <= 3; ++voter) {
        SendFromGuest(voter, Vote(VoteKick, 4));
        SendFromGuest(voter, Vote(VoteBan, 4));
        UpdateNetSession(0);
    }
    EXPECT_EQ(IsVoteRunning(), 0);
    EXPECT_EQ(ConnTable[4].leaving, 0);
    EXPECT_TRUE(Printed.empty());
    for (int k = 1; k <= 4; ++k) {
        EXPECT_TRUE(Received(k).empty()) << k;
        EXPECT_EQ(ConnTable[k].banVote, 0) << k;
    }
}

// Votes that start or count nothing, and what a running vote keeps.
TEST_F(KickVotePacketsTest, VotesThatCountNothing)
{
    struct Case {
        const char *what;
        bool adminTarget;
        std::vector<std::pair<int, Bytes>> votes;
        int running;
        uint8_t count;
        size_t announcements;  // states guest 1 received
    };
    const Case cases[] = {
        {"one vote starts it", false, {{1, Vote(VoteKick, 4)}}, 1, 1, 1},
        {"a vote against an admin", true, {{1, Vote(VoteKick, 4)}, {2, Vote(VoteBan, 4)}}, 0, 0, 0},
        {"a vote against the host", false, {{1, Vote(VoteKick, 0)}}, 0, 0, 0},
        {"a vote against nobody", false, {{1, Vote(VoteKick, 9)}}, 0, 0, 0},
        {"a vote of no kind", false, {{1, Vote(0, 4)}, {1, Vote(3, 4)}}, 0, 0, 0},
        {"a second vote of the same connection", false, {{1, Vote(VoteKick, 4)}, {1, Vote(VoteKick, 4)}}, 1, 1, 1},
        {"another kind or target while one runs",
         false,
         {{1, Vote(VoteKick, 4)}, {2, Vote(VoteBan, 4)}, {2, Vote(VoteKick, 3)}},
         1,
         1,
         1},
        {"the host's own vote counts", false, {{1, Vote(VoteBan, 4)}, {0, Vote(VoteBan, 4)}}, 1, 2, 2},
    };
    for (const Case &c : cases) {
        MakeSession(true, 5);
        ConnTable[4].admin = c.adminTarget ? 1 : 0;
        for (const auto &[conn, packet] : c.votes) {
            Handle(conn, packet);
        }
        EXPECT_EQ(IsVoteRunning(), c.running) << c.what;
        EXPECT_EQ(CurrentVote.count, c.count) << c.what;
        EXPECT_EQ(Received(1).size(), c.announcements) << c.what;
        EXPECT_EQ(ConnTable[4].leaving, 0) << c.what;
        ClearVote();
    }
    // The handler checks the size itself.
    MakeSession(true, 5);
    const uint8_t longer[5] = {MP_VOTE, VoteKick, 4, 0, 0};
    HandleVotePacket(1, longer, 3);
    HandleVotePacket(1, longer, 5);
    HandleVotePacket(7, longer, 4);
    HandleVotePacket(-1, longer, 4);
    EXPECT_EQ(IsVoteRunning(), 0);
}

// Half the connections, rounded up, carry a vote out, at most 8 of them.
TEST_F(KickVotePacketsTest, VotesNeededFollowTheConnections)
{
    const std::pair<int, uint8_t> cases[] = {{3, 2}, {4, 2}, {5, 3}, {16, 8}, {17, 8}, {30, 8}};
    for (const auto &[conns, needed] : cases) {
        MakeSession(true, 3);
        ResetSession(conns, 0);
        for (int k = 1; k < conns; ++k) {
            ConnTable[k].ucid = static_cast<uint8_t>(k);
        }
        Handle(1, Vote(VoteKick, 2));
        EXPECT_EQ(CurrentVote.needed, needed) << conns << " connections";
        ClearVote();
    }
}

// The vote's time counts down by the pass time of the network step: each
// counted vote gives it its full time again (a repeated one does not), and
// at its end the guests hear it was cancelled.
TEST_F(KickVotePacketsTest, AVoteLapsesSixteenSecondsAfterItsLastCountedVote)
{
    MakeSession(true, 5);
    FrameElapsed = 1000;
    Handle(1, Vote(VoteKick, 4));
    for (int pass = 0; pass < 10; ++pass) {
        UpdateNetSession(0);
    }
    EXPECT_EQ(VoteTimeLeft, VoteTimeMs - 10000);
    Handle(1, Vote(VoteKick, 4));
    EXPECT_EQ(VoteTimeLeft, VoteTimeMs - 10000);
    Handle(2, Vote(VoteKick, 4));
    EXPECT_EQ(VoteTimeLeft, VoteTimeMs);
    for (int k = 1; k <= 4; ++k) {
        Received(k);
    }
    Printed.clear();
    for (int pass = 0; pass < 15; ++pass) {
        UpdateNetSession(0);
    }
    EXPECT_EQ(IsVoteRunning(), 1);
    UpdateNetSession(0);
    EXPECT_EQ(IsVoteRunning(), 0);
    EXPECT_EQ(TakePrinted(), std::vector<std::string>{"Vote cancelled"});
    for (int k = 1; k <= 4; ++k) {
        EXPECT_EQ(Received(k), (std::vector<Bytes>{{MP_VOTE, 0, 0, 0}})) << k;
        EXPECT_EQ(ConnTable[k].banVote, 0) << k;
    }
}

// A guest takes the announced state only from the host, with names that
// always end, and forgets the vote when the host says it ended.
TEST_F(KickVotePacketsTest, AGuestTakesTheHostsAnnouncementsOnly)
{
    MakeSession(false, 5, 3);
    // Names filling their fields end at their 23rd character.
    Bytes state = VoteState(VoteBan, 4, 1, 3, 1, "", "");
    std::memset(state.data() + VoteStateUserNameAt, 'u', 24);
    std::memset(state.data() + VoteStateNameAt, 'n', 24);
    Handle(0, state);
    const std::string user(23, 'u');
    const std::string name(23, 'n');
    EXPECT_EQ(TakePrinted(),
              std::vector<std::string>{"Guest 1^8 voted to ban " + name + "^8 (" + user + "^8) [1/3] (press 1)"});
    EXPECT_EQ(CurrentVote.targetUserName[23], 0);
    EXPECT_EQ(CurrentVote.targetName[23], 0);

    // From another connection, of no kind or of the wrong size: nothing.
    ClearVote();
    Handle(1, VoteState(VoteKick, 4, 1, 3, 1, "user_4", "Guest 4"));
    Handle(0, VoteState(0, 4, 1, 3, 1, "user_4", "Guest 4"));
    Bytes shorter = VoteState(VoteKick, 4, 1, 3, 1, "user_4", "Guest 4");
    shorter.pop_back();
    Handle(0, shorter);
    HandleVoteStatePacket(0, shorter.data(), static_cast<int>(shorter.size()));
    EXPECT_EQ(IsVoteRunning(), 0);
    EXPECT_TRUE(Printed.empty());

    // The host's word that the vote ended: cancelled, or completed by a
    // connection this program may not know.
    struct Case {
        Bytes packet;
        const char *line;
    };
    const Case ends[] = {
        {{MP_VOTE, 0, 0, 0}, "Vote cancelled"},
        {{MP_VOTE, VoteBan, 0, 2}, "Guest 2^8 completed the vote"},
        {{MP_VOTE, VoteKick, 0, 40}, "?^8 completed the vote"},
    };
    for (const Case &c : ends) {
        Handle(0, VoteState(VoteKick, 4, 1, 3, 1, "user_4", "Guest 4"));
        ConnTable[1].banVote = 1;
        Printed.clear();
        Handle(0, c.packet);
        EXPECT_EQ(TakePrinted(), std::vector<std::string>{c.line});
        EXPECT_EQ(IsVoteRunning(), 0) << c.line;
        EXPECT_EQ(ConnTable[1].banVote, 0) << c.line;
    }
    // Another connection cannot end it.
    Handle(0, VoteState(VoteKick, 4, 1, 3, 1, "user_4", "Guest 4"));
    HandleVotePacket(1, Vote(0, 0).data(), 4);
    EXPECT_EQ(IsVoteRunning(), 1);

    // A host takes no announcement.
    MakeSession(true, 5);
    Handle(0, VoteState(VoteKick, 4, 1, 3, 1, "user_4", "Guest 4"));
    EXPECT_EQ(IsVoteRunning(), 0);
}

}  // namespace
