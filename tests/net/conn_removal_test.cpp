/*
 * Exercises RemoveConn and CancelJoin against a scripted network, checking that the parallel
 * tables stay in step: connections, connected socket records, race players and the message and
 * packet queues. A test builds a session with MakeSession, attaches peers with AddSocket, sets the
 * joiner state, then makes the call and inspects the globals directly. Socket records fill in the
 * order of the AddSocket calls, so the expected record positions depend on that order. Because all
 * this state is global, SetUp and TearDown reset it, and the tests that loop over cases also clean
 * up after each pass.
 */
#include "net/conn_removal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "fake_network.h"
#include "session_test_helpers.h"
#include "net/game_batch.h"
#include "net/net_session.h"
#include "net/race_setup_packets.h"
#include "net/socket_layer.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "ui/message_lines.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct RemovalFrame {
    int arg;
    Bytes bytes;
};
// Global because TakeRemovalFrame is a plain function with no fixture to write to; SetUp empties
// it so that one test's frames are not counted in the next.
std::vector<RemovalFrame> RemovalFrames;

// Copies the bytes into a vector of its own, so a test can compare them after PollSockets has
// returned, whatever became of the buffer.
void TakeRemovalFrame(int arg, int size, const uint8_t *bytes)
{
    RemovalFrames.push_back({arg, Bytes(bytes, bytes + size)});
}

// A session on the scripted network: connections with one or two race
// players each, and connected sockets to peers, each with frames waiting
// in its emergency store (so a store that is not freed shows as a leak).
class ConnRemovalTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved here because MakeSession overwrites IsHost; TearDown puts both saved values back.
        savedHost = IsHost;
        savedDebug = NetworkDebug;
        NetworkDebug = 1;
        JoinerState = JS_NONE;
        MultiplayerReplayPlaying = 0;
        RemovalFrames.clear();
        ClearMessageLines();
        NetAddress address;
        listener = session_test::OpenListener(net, &address);
        // AddSocket needs the port the listener was given, to let its peers connect to it.
        port = address.port;
        NetworkingStarted = 1;
    }
    // Sockets are closed before their records are cleared, and IsHost is restored last, once the
    // race object and session are gone. Tests that loop have already closed their sockets and
    // deleted the race object, so both calls also run with nothing left.
    void TearDown() override {
        CloseAllSockets();
        for (SocketRecord &record : SocketTable) {
            record.Clear();
        }
        net.Close(listener);
        NetworkingStarted = 0;
        JoinerState = JS_NONE;
        MultiplayerReplayPlaying = 0;
        DeleteRaceObject();
        ResetSession(0, 0);
        IsHost = savedHost;
        NetworkDebug = savedDebug;
        ClearMessageLines();
    }

    // `count` connections of which this program is `own`, connection c
    // with ucid 10 + c and players 20 + c (and 30 + c for connection 1).
    void MakeSession(bool host, int count, int own) {
        IsHost = host ? 1 : 0;
        ResetSession(count, own);
        race = CreateRaceObject();
        for (int c = 0; c < count; ++c) {
            ConnTable[c].ucid = static_cast<uint8_t>(10 + c);
            ConnTable[c].masterUserId = static_cast<uint32_t>(1000 + c);
            AddPlayer(static_cast<uint8_t>(20 + c), c);
            // The second player makes one removal take out two race slots. With count 3 the slots
            // hold players 20, 21, 31, 22, so the two to go sit in the middle.
            if (c == 1) {
                AddPlayer(31, c);
            }
        }
    }
    void AddPlayer(uint8_t id, int connection) {
        PlayerInfo info{};
        info.playerId = id;
        info.connection = static_cast<uint8_t>(connection);
        // A failed ASSERT returns from AddPlayer only; MakeSession carries on with its next
        // player.
        ASSERT_NE(race->AddSlot(info), nullptr);
    }
    // A peer accepted at the end of the connected part, serving `connIndex`,
    // with `stored` frames in its emergency store.
    FakeNetwork::Peer AddSocket(int connIndex, int stored) {
        const FakeNetwork::Peer peer = session_test::AddConnectedSocket(net, listener, port, connIndex);
        // The new record is the last of the connected part, so its index is the count less one.
        // This must be read after AddConnectedSocket has raised the count.
        SocketRecord &record = SocketTable[ConnectedSocketCount.load() - 1];
        for (int f = 0; f < stored; ++f) {
            const uint8_t frame[3] = {2, static_cast<uint8_t>(connIndex), static_cast<uint8_t>(f)};
            AppendEmergencyStore(&record.store, frame, 3);
        }
        return peer;
    }
    // An empty store is a null pointer and counts as 0.
    static int StoreCount(const SocketRecord &record) {
        int count = 0;
        for (const StoreNode *node = record.store; node; node = node->next) {
            ++count;
        }
        return count;
    }
    // (player id, connection) of every race player, in slot order.
    std::vector<std::pair<int, int>> Players() const {
        std::vector<std::pair<int, int>> players;
        for (int s = 0; s < race->slotCount; ++s) {
            players.emplace_back(race->slots[s].info.playerId, race->slots[s].info.connection);
        }
        return players;
    }
    // Needs the whole line to match exactly, and looks only at the first MessageLineCount entries.
    static bool Shown(const char *text) {
        for (int i = 0; i < MessageLineCount; ++i) {
            if (std::strcmp(MessageLines[i].Text, text) == 0) {
                return true;
            }
        }
        return false;
    }
    // The outgoing batch's packets.
    static std::vector<Bytes> Queued() {
        return session_test::QueuedPackets();
    }
    // The generation is left out of the comparison, so a record counts as free whatever its
    // generation.
    static bool RecordIsFree(const SocketRecord &record) {
        return record.socket == NoNetSocket && record.store == nullptr && record.connIndex == 0 &&
               record.sendEnabled == 0 && record.fill == 0;
    }

    FakeNetwork net;
    NetSocket listener = NoNetSocket;
    uint16_t port = 0;
    // Valid from MakeSession until DeleteRaceObject; a looping test gets a new object on each
    // pass, so Players must not be called between the two.
    RaceObject *race = nullptr;
    int savedHost = 0;
    int savedDebug = 0;
};

const Bytes GuestFailedPacket = {MP_GUEST_FAILED, 0, 0, 0};

TEST_F(ConnRemovalTest, RemovingConnectionOneOfThreeMovesConnectionTwoIntoItsPlaceOnTheHost)
{
    MakeSession(true, 3, 0);
    const FakeNetwork::Peer first = AddSocket(1, 2);
    const FakeNetwork::Peer second = AddSocket(2, 1);
    // Taken before the removal, while the second peer still has record 1; afterwards it is
    // compared with record 0, where that peer ends up.
    const uint32_t secondGeneration = SocketTable[1].generation;
    ConnTable[0].numToForward = 2;
    ConnTable[2].numToForward = 2;

    RemoveConn(1);

    EXPECT_EQ(ConnCount, 2);
    EXPECT_EQ(ConnTable[1].ucid, 12);
    EXPECT_EQ(ConnTable[1].masterUserId, 1002u);
    // The table closes up by one, so the last entry in use before, index 2, must be emptied rather
    // than left as a copy of entry 1.
    EXPECT_EQ(ConnTable[2].ucid, 0);
    EXPECT_EQ(OwnConnIndex, 0);
    EXPECT_EQ(RecentIds[0], 11);
    // Connection 1's socket is closed with its store; connection 2's moves
    // down, store and all, and now serves connection 1.
    EXPECT_TRUE(net.ClosedByUs(first));
    EXPECT_FALSE(net.ClosedByUs(second));
    ASSERT_EQ(ConnectedSocketCount.load(), 1);
    EXPECT_EQ(SocketTable[0].socket, net.SocketOf(second));
    EXPECT_EQ(SocketTable[0].connIndex, 1);
    EXPECT_EQ(StoreCount(SocketTable[0]), 1);
    EXPECT_NE(SocketTable[0].generation, secondGeneration);
    // If the old record kept its store pointer after the move, two records would hold the same
    // list.
    EXPECT_TRUE(RecordIsFree(SocketTable[1]));
    EXPECT_EQ(ConnTable[0].numToForward, 1);
    EXPECT_EQ(ConnTable[1].numToForward, 1);
    // Players 21 and 31 go with connection 1, while player 22 keeps its place in the order but
    // changes from connection 2 to 1.
    EXPECT_EQ(Players(), (std::vector<std::pair<int, int>>{{20, 0}, {22, 1}}));
    EXPECT_TRUE(Queued().empty());

    // The moved peer's frames now come as connection 1's.
    net.PeerSend(second, {2, 7, 8});
    PollSockets(nullptr, TakeRemovalFrame);
    ASSERT_EQ(RemovalFrames.size(), 1u);
    EXPECT_EQ(RemovalFrames[0].arg, 1);
    EXPECT_EQ(RemovalFrames[0].bytes, (Bytes{7, 8}));
}

TEST_F(ConnRemovalTest, OnAGuestTheOwnIndexFollowsAndTheHostsSocketStays)
{
    MakeSession(false, 3, 2);
    const FakeNetwork::Peer host = AddSocket(0, 1);
    RemoveConn(1);
    // This program was connection 2, above the removed one, so its index drops to 1. The host's
    // socket serves connection 0, below it, and is untouched.
    EXPECT_EQ(ConnCount, 2);
    EXPECT_EQ(OwnConnIndex, 1);
    EXPECT_EQ(ConnTable[1].ucid, 12);
    EXPECT_EQ(RecentIds[0], 0);  // ids are the host's to give
    EXPECT_EQ(Players(), (std::vector<std::pair<int, int>>{{20, 0}, {22, 1}}));
    ASSERT_EQ(ConnectedSocketCount.load(), 1);
    EXPECT_EQ(SocketTable[0].connIndex, 0);
    EXPECT_EQ(StoreCount(SocketTable[0]), 1);
    EXPECT_FALSE(net.ClosedByUs(host));
}

TEST_F(ConnRemovalTest, CancelJoinTellsEveryoneAndTakesTheJoinerOffTheConnectedPart)
{
    struct Case {
        const char *name;
        bool host;
        bool replay;
        bool cancels;
    };
    const Case cases[] = {
        {"host", true, false, true},
        {"guest", false, false, false},
        {"host playing a replay", true, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MakeSession(c.host, 2, 0);
        const FakeNetwork::Peer settled = AddSocket(1, 1);
        // Index 2 equals the connection count, one past the last entry in use, which is how a
        // joiner's socket is told from a settled one here.
        const FakeNetwork::Peer joiner = AddSocket(2, 3);  // admitted, not yet a connection
        JoinerState = 2;
        MultiplayerReplayPlaying = c.replay ? 1 : 0;
        ClearMessageLines();

        CancelJoin();

        EXPECT_EQ(ConnCount, 2);
        EXPECT_FALSE(net.ClosedByUs(settled));
        EXPECT_EQ(StoreCount(SocketTable[0]), 1);
        if (c.cancels) {
            EXPECT_EQ(Queued(), std::vector<Bytes>{GuestFailedPacket});
            EXPECT_TRUE(Shown("Cancelled join"));
            EXPECT_TRUE(net.ClosedByUs(joiner));
            EXPECT_EQ(ConnectedSocketCount.load(), 1);
            EXPECT_EQ(GetEstablishedSocketCount(), 1);
            EXPECT_TRUE(RecordIsFree(SocketTable[1]));
            EXPECT_EQ(JoinerState, JS_NONE);
        } else {
            EXPECT_TRUE(Queued().empty());
            EXPECT_FALSE(Shown("Cancelled join"));
            EXPECT_FALSE(net.ClosedByUs(joiner));
            EXPECT_EQ(ConnectedSocketCount.load(), 2);
            EXPECT_EQ(JoinerState, 2);
        }
        // The next pass expects its settled peer in record 0 and its joiner in record 1, so the
        // sockets of this pass must go first.
        CloseAllSockets();
        MultiplayerReplayPlaying = 0;
        DeleteRaceObject();
    }
}

TEST_F(ConnRemovalTest, RemovingAConnectionDuringAnAdmission)
{
    struct Case {
        int joinerState;
        const char *line;
        bool cancelled;
    };
    const Case cases[] = {
        {2, "Forced to disconnect new guest", true},
        {3, "Forced to disconnect new guest", true},
        {JS_PROTECTED, "RemoveConn while JS_PROTECTED", false},
        {JS_ERROR, "RemoveConn while JS_ERROR", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.joinerState);
        MakeSession(true, 3, 0);
        const FakeNetwork::Peer first = AddSocket(1, 1);
        const FakeNetwork::Peer second = AddSocket(2, 1);
        const FakeNetwork::Peer joiner = AddSocket(3, 2);
        JoinerState = c.joinerState;
        JoinInProgress = 1;
        // Connection 0's batches reach the joiner (its start batch for it
        // went), connection 2's not yet.
        ConnTable[0].numToForward = 3;
        ConnTable[2].numToForward = 2;
        ClearMessageLines();

        RemoveConn(1);

        EXPECT_TRUE(Shown(c.line));
        EXPECT_EQ(JoinInProgress, 0);
        EXPECT_EQ(ConnCount, 2);
        EXPECT_TRUE(net.ClosedByUs(first));
        EXPECT_EQ(SocketTable[0].socket, net.SocketOf(second));
        EXPECT_EQ(SocketTable[0].connIndex, 1);
        EXPECT_EQ(net.ClosedByUs(joiner), c.cancelled);
        if (c.cancelled) {
            EXPECT_EQ(Queued(), std::vector<Bytes>{GuestFailedPacket});
            EXPECT_EQ(JoinerState, JS_NONE);
            EXPECT_EQ(ConnectedSocketCount.load(), 1);
            EXPECT_TRUE(RecordIsFree(SocketTable[1]));
            // Two steps down: 3 to 2 for the removed connection, then 2 to 1 for the cancelled
            // joiner.
            EXPECT_EQ(ConnTable[0].numToForward, 1);
        } else {
            EXPECT_TRUE(Queued().empty());
            EXPECT_EQ(JoinerState, c.joinerState);
            ASSERT_EQ(ConnectedSocketCount.load(), 2);
            EXPECT_EQ(SocketTable[1].socket, net.SocketOf(joiner));
            EXPECT_EQ(StoreCount(SocketTable[1]), 2);
            // It still stands for the connection after the table's last.
            EXPECT_EQ(SocketTable[1].connIndex, ConnCount);
            // Only the batches that reached it before still do.
            EXPECT_EQ(ConnTable[0].numToForward, 2);
            // This was connection 2's entry: its count of 2 never included the joiner, so it loses
            // only the removed connection.
            EXPECT_EQ(ConnTable[1].numToForward, 1);
        }
        // Free in both outcomes: three records shrink to one when the join is cancelled, and to
        // two when the joiner moves down from record 2 to 1.
        EXPECT_TRUE(RecordIsFree(SocketTable[2]));
        CloseAllSockets();
        JoinerState = JS_NONE;
        DeleteRaceObject();
    }
}

TEST_F(ConnRemovalTest, AGuestLeavingTheSessionRemovesEveryConnectionDownToTheHost)
{
    MakeSession(false, 3, 2);
    const FakeNetwork::Peer host = AddSocket(0, 2);
    // Goes from the highest index down because a removal shifts later entries into the gap;
    // counting up, removing 0 would put connection 1 at index 0 and the loop would pass it by.
    for (int i = ConnCount - 1; i >= 0; --i) {
        RemoveConn(i);
    }
    EXPECT_EQ(ConnCount, 0);
    EXPECT_EQ(ConnectedSocketCount.load(), 0);
    EXPECT_TRUE(net.ClosedByUs(host));
    EXPECT_TRUE(Players().empty());
    // memcmp compares padding bytes too, so the reference object is static, whose storage starts
    // out zeroed.
    static const Conn none = {};
    for (const Conn &conn : ConnTable) {
        EXPECT_EQ(std::memcmp(&conn, &none, sizeof(Conn)), 0);
    }
    for (const SocketRecord &record : SocketTable) {
        EXPECT_TRUE(RecordIsFree(record));
    }
    // Nothing is left to remove.
    RemoveConn(0);
    // Index 0 is already past the end of an empty table, so the extra call must not take the count
    // to -1.
    EXPECT_EQ(ConnCount, 0);
    EXPECT_EQ(ConnectedSocketCount.load(), 0);
}

}  // namespace
