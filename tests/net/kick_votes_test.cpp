#include "net/kick_votes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/shell_globals.h"
#include "fake_network.h"
#include "net/conn_frames.h"
#include "net/game_batch.h"
#include "net/host_supervision.h"
#include "net/net_session.h"
#include "net/net_update.h"
#include "net/socket_layer.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_links.h"
#include "session_test_helpers.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<std::string> Printed;

// An online session on the scripted network: the host "Host" (ucid 10) and
// the guests "Anna" (ucid 11, user anna_u) and "Bert" (ucid 12, user
// bert_u), each guest with a connected socket when this program hosts.
class KickVotesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedHost = IsHost;
        savedOnline = OnlineFlag;
        savedLinks = RaceLinks;
        RaceLinks = RaceLinkServices{};
        RaceLinks.printMessage = [](const char *text, int) { Printed.emplace_back(text); };
        Printed.clear();
        MultiplayerReplayPlaying = 0;
        NetAddress address;
        listener = session_test::OpenListener(net, &address);
        port = address.port;
        NetworkingStarted = 1;
    }
    void TearDown() override
    {
        CloseAllSockets();
        for (SocketRecord &record : SocketTable) {
            record.Clear();
        }
        net.Close(listener);
        NetworkingStarted = 0;
        ResetSession(0, 0);
        IsHost = savedHost;
        OnlineFlag = savedOnline;
        RaceLinks = savedLinks;
        VoteAction = 0;
    }

    void MakeSession(bool host, int own)
    {
        IsHost = host ? 1 : 0;
        OnlineFlag = 1;
        ResetSession(3, own);
        const char *const names[3] = {"Host", "Anna", "Bert"};
        const char *const users[3] = {"host_u", "anna_u", "bert_u"};
        for (int c = 0; c < 3; ++c) {
            ConnTable[c].ucid = static_cast<uint8_t>(10 + c);
            std::snprintf(ConnTable[c].name, sizeof(ConnTable[c].name), "%s", names[c]);
            std::snprintf(ConnTable[c].userName, sizeof(ConnTable[c].userName), "%s", users[c]);
        }
        if (host) {
            for (int c = 1; c < 3; ++c) {
                peers[c] = session_test::AddConnectedSocket(net, listener, port, c);
                std::snprintf(SocketTable[c - 1].userName, sizeof(SocketTable[c - 1].userName), "%s", users[c]);
            }
        } else {
            peers[0] = session_test::AddConnectedSocket(net, listener, port, 0);
        }
    }
    // A vote of `kind` against Anna, last cast by `voter`.
    static void StartVote(uint8_t kind, uint8_t voter, uint8_t count, uint8_t needed)
    {
        CurrentVote = KickBanVote{};
        CurrentVote.kind = kind;
        CurrentVote.target = 11;
        CurrentVote.count = count;
        CurrentVote.needed = needed;
        CurrentVote.voter = voter;
        std::memcpy(CurrentVote.targetUserName, "anna_u", 6);
        std::memcpy(CurrentVote.targetName, "Anna", 4);
        VoteTimeLeft = VoteTimeMs;
    }
    // The reliable packets connection c's peer received since the last call.
    std::vector<Bytes> Received(int c)
    {
        std::vector<Bytes> packets;
        for (const Bytes &frame : session_test::SplitStream(net.TakePeerReceived(peers[c]))) {
            if (!frame.empty() && frame[0] == 1) {
                packets.emplace_back(frame.begin() + 1, frame.end());
            }
        }
        return packets;
    }
    static bool Shown(const std::string &text)
    {
        for (const std::string &line : Printed) {
            if (line == text) {
                return true;
            }
        }
        return false;
    }

    FakeNetwork net;
    NetSocket listener = NoNetSocket;
    uint16_t port = 0;
    FakeNetwork::Peer peers[3] = {FakeNetwork::NoPeer, FakeNetwork::NoPeer, FakeNetwork::NoPeer};
    int savedHost = 0;
    int savedOnline = 0;
    RaceLinkServices savedLinks{};
};

// The progress line names the voter ("?" when it is not in the table), the
// target and its user name; the hint to press 1 goes to everybody but the
// target and the voter.
TEST_F(KickVotesTest, VoteProgressNamesTheVoterAndAsksTheOthersToPressOne)
{
    struct Case {
        const char *what;
        int own;
        uint8_t kind, voter;
        const char *line;
    };
    const Case cases[] = {
        {"a guest's kick seen by the host", 0, VoteKick, 12, "Bert^8 voted to kick Anna^8 (anna_u^8) [1/2] (press 1)"},
        {"a voter that left", 0, VoteBan, 40, "?^8 voted to ban Anna^8 (anna_u^8) [1/2] (press 1)"},
        {"the host's own vote", 0, VoteKick, 10, "Host^8 voted to kick Anna^8 (anna_u^8) [1/2]"},
        {"seen by the voter", 2, VoteBan, 12, "Bert^8 voted to ban Anna^8 (anna_u^8) [1/2]"},
        {"seen by the target", 1, VoteKick, 12, "Bert^8 voted to kick Anna^8 (anna_u^8) [1/2]"},
    };
    for (const Case &c : cases) {
        MakeSession(c.own == 0, c.own);
        StartVote(c.kind, c.voter, 1, 2);
        Printed.clear();
        ApplyKickBanVote();
        ASSERT_EQ(Printed.size(), 1u) << c.what;
        EXPECT_EQ(Printed[0], c.line) << c.what;
        CloseAllSockets();
        for (SocketRecord &record : SocketTable) {
            record.Clear();
        }
    }
}

// Key 1 on the host carries the vote out at once: the target's leave byte
// becomes 3 (kicked), and every guest hears who completed it.
TEST_F(KickVotesTest, TheHostsVoteActionKicksTheTargetAndTellsEveryGuest)
{
    MakeSession(true, 0);
    StartVote(VoteKick, 12, 1, 2);
    SendVoteAction();
    EXPECT_EQ(ConnTable[1].leaving, 3);
    EXPECT_EQ(ConnTable[2].leaving, 0);
    EXPECT_TRUE(Shown("Host^8 completed the vote"));
    // The target is told why before its link closes.
    Bytes told(MessagePacketSize, 0);
    told[0] = MP_MESSAGE;
    told[1] = LinkEndKicked;
    std::memcpy(told.data() + MessageTextAt, "Anna^8 was kicked", 17);
    EXPECT_EQ(Received(1), (std::vector<Bytes>{told, {MP_VOTE, VoteKick, 0, 10}}));
    EXPECT_EQ(Received(2), (std::vector<Bytes>{{MP_VOTE, VoteKick, 0, 10}}));
    EXPECT_EQ(IsVoteRunning(), 0);
    EXPECT_EQ(VoteTimeLeft, 0);

    // Without a vote there is nothing to carry out.
    Printed.clear();
    SendVoteAction();
    EXPECT_TRUE(Shown("No vote in progress"));
    EXPECT_TRUE(Received(2).empty());
}

TEST_F(KickVotesTest, AGuestsVoteActionGoesToTheHost)
{
    MakeSession(false, 2);
    StartVote(VoteBan, 10, 1, 2);
    SendVoteAction();
    EXPECT_EQ(Received(0), (std::vector<Bytes>{{MP_VOTE, VoteBan, 11, 0}}));
    EXPECT_EQ(ConnTable[1].leaving, 0);
    EXPECT_EQ(IsVoteRunning(), 1);
}

// The vote's end: on the online host the guests hear it was cancelled;
// the target's departure ends it the same way; a guest only forgets it.
TEST_F(KickVotesTest, AVoteEndsWithItsTimerOrItsTargetsDeparture)
{
    MakeSession(true, 0);
    RegisterKickVotes();
    ASSERT_EQ(NetUpdate.endVoteTimer, EndVoteTimer);
    ASSERT_EQ(NetUpdate.voteRunning, IsVoteRunning);
    StartVote(VoteKick, 12, 1, 2);
    ConnTable[2].banVote = 1;
    EndVoteTimer();
    EXPECT_TRUE(Shown("Vote cancelled"));
    EXPECT_EQ(Received(1), (std::vector<Bytes>{{MP_VOTE, 0, 0, 0}}));
    EXPECT_EQ(Received(2), (std::vector<Bytes>{{MP_VOTE, 0, 0, 0}}));
    EXPECT_EQ(IsVoteRunning(), 0);
    EXPECT_EQ(ConnTable[2].banVote, 0);

    // A vote against a guest that leaves ends with it; another guest's
    // departure leaves it running.
    StartVote(VoteKick, 12, 1, 2);
    RemoveConn(2);
    EXPECT_EQ(IsVoteRunning(), 1);
    RemoveConn(1);
    EXPECT_EQ(IsVoteRunning(), 0);

    // A new session starts without a vote.
    StartVote(VoteBan, 12, 1, 2);
    ResetSession(1, 0);
    EXPECT_EQ(IsVoteRunning(), 0);
    EXPECT_EQ(VoteTimeLeft, 0);
    NetUpdate = NetUpdateLinks{};
}

TEST_F(KickVotesTest, AGuestForgetsAVoteSilently)
{
    MakeSession(false, 1);
    StartVote(VoteKick, 12, 1, 2);
    EndVoteTimer();
    EXPECT_EQ(IsVoteRunning(), 0);
    EXPECT_TRUE(Printed.empty());
    EXPECT_TRUE(Received(0).empty());
}

// Esc on the host cancels the race votes while one waits: a start about to
// be carried out, or any connection's game vote.
TEST_F(KickVotesTest, AGameVoteWaitsWhileAStartIsDueOrAnyConnectionVoted)
{
    MakeSession(true, 0);
    EXPECT_EQ(IsAnyGameVote(), 0);
    ConnTable[2].gameVote = 3;
    EXPECT_EQ(IsAnyGameVote(), 1);
    ConnTable[2].gameVote = 0;
    VoteAction = 2;
    EXPECT_EQ(IsAnyGameVote(), 1);
    VoteAction = 0;
    // A kick vote is no race vote.
    StartVote(VoteKick, 12, 1, 2);
    EXPECT_EQ(IsAnyGameVote(), 0);
}

}  // namespace
