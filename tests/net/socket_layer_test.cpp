/*
 * Drives the socket layer on a scripted network and checks what peers receive, which sockets get
 * closed and what the shared SocketTable holds. Many tests start a host, let peers connect and
 * step the layer with Poll, which hands received frames to TakeLayerFrame; that records them in
 * LayerFrames and can disturb the record they came from. Connected records fill the table from the
 * front and connecting guests from the back, and the tests move guests between the two themselves.
 * Clock, handlers and message lines are globals, so the base fixture saves or resets them, and
 * tests move GameClock by hand to reach a time-out.
 */
#include "net/socket_layer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "fake_network.h"
#include "message_probe.h"
#include "net/conn_removal.h"
#include "net/net_session.h"
#include "race/session_frame.h"
#include "ui/message_lines.h"

namespace {

using Bytes = std::vector<uint8_t>;

// arg is what the layer passes along with a frame: a connected record's connIndex, or a connecting
// guest's position counted from the oldest.
struct ReceivedFrame {
    int arg;
    Bytes bytes;
};

std::vector<ReceivedFrame> LayerFrames;

// What a frame handler does to its own record after taking a frame.
enum class SplitAction { None, Close, MoveNext, Clear, ZeroFill };
SplitAction LayerAction = SplitAction::None;

void TakeLayerFrame(int arg, int size, const uint8_t *bytes)
{
    // The bytes are copied before the switch, because the actions change or empty the record that
    // delivered them.
    LayerFrames.push_back({arg, Bytes(bytes, bytes + size)});
    switch (LayerAction) {
    case SplitAction::None:
        break;
    case SplitAction::Close:
        SocketTable[0].Close(true);
        break;
    case SplitAction::MoveNext:
        // As the removal of a connected socket moves the ones behind down.
        SocketTable[0] = SocketTable[1];
        // A copied record gets Renew on its new place and the old place is cleared, the same steps
        // AdmitOldest and Remover use; without the Clear two records would name one socket.
        SocketTable[0].Renew();
        SocketTable[1].Clear();
        break;
    case SplitAction::Clear:
        SocketTable[0].Clear();
        break;
    case SplitAction::ZeroFill:
        // As admission empties the buffer of the record it moves.
        SocketTable[0].fill = 0;
        break;
    }
}

// Builds a frame as it travels: a size byte that does not count itself, then n bytes of seed + k *
// 7 modulo 256. Frame(3, 1) is {3, 8, 15, 22}. The seed tells frames of one size apart, so a
// mixed-up order shows. n must not exceed 255, or the size byte would wrap.
Bytes Frame(int n, uint8_t seed)
{
    Bytes frame(static_cast<size_t>(n) + 1);
    frame[0] = static_cast<uint8_t>(n);
    for (int k = 1; k <= n; ++k) {
        frame[static_cast<size_t>(k)] = static_cast<uint8_t>(seed + k * 7);
    }
    return frame;
}

int CountMessages(const char *text)
{
    int count = 0;
    for (int i = 0; i < MessageLineCount; ++i) {
        count += std::strstr(MessageLines[i].Text, text) ? 1 : 0;
    }
    return count;
}

int StoreCount(const SocketRecord &record)
{
    int count = 0;
    for (const StoreNode *node = record.store; node; node = node->next) {
        ++count;
    }
    return count;
}

// The layer on the scripted network, as a host with its listener on a fresh
// port, network debug lines on.
class SocketLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedClock = GameClock;
        savedDebug = NetworkDebug;
        std::memcpy(savedPort, GamePort, sizeof(savedPort));
        std::memcpy(savedIp, GameIp, sizeof(savedIp));
        NetworkDebug = 1;
        GameClock = 500000;
        SessionClosed = 0;
        JoinerState = JS_NONE;
        // No handlers are linked here; tests that need one set it afterwards. Without
        // handleNewGuestPacket a connecting guest that sends a message is closed.
        SocketLinks = {};
        // Port 0 leaves the choice to the network, so StartHost reads the real port back from the
        // listener.
        std::snprintf(GamePort, sizeof(GamePort), "0");
        GameIp[0] = 0;
        LayerFrames.clear();
        LayerAction = SplitAction::None;
        ClearMessageLines();
    }
    void TearDown() override {
        // Networking stops first, while the scripted network and the test's globals are still in
        // place; net is a member and lives until after TearDown.
        StopNetworking();
        SessionClosed = 0;
        JoinerState = JS_NONE;
        SocketLinks = {};
        GameClock = savedClock;
        NetworkDebug = savedDebug;
        std::memcpy(GamePort, savedPort, sizeof(savedPort));
        std::memcpy(GameIp, savedIp, sizeof(savedIp));
        ClearMessageLines();
    }

    // A failing ASSERT leaves this helper and not the calling test, though the failure is still
    // recorded.
    void StartHost() {
        ASSERT_TRUE(StartNetworking(true, nullptr));
        port = net.StateOf(ListenSocket).local.port;
        ASSERT_NE(port, 0);
    }
    static void Poll() { PollSockets(nullptr, TakeLayerFrame); }
    // A peer connects and the next poll accepts it.
    FakeNetwork::Peer AcceptPeer() {
        const FakeNetwork::Peer peer = net.ConnectPeer(port);
        // Connecting alone leaves the peer waiting at the listener; the poll moves it into the
        // table, or closes it when the layer refuses.
        Poll();
        return peer;
    }
    // Moves the oldest connecting guest to the end of the connected part,
    // raised for sends, as admission and its new-user packet will.
    static void AdmitOldest() {
        // The count is also the first free place after the connected records. Connecting guests
        // sit at the back of the table, the oldest at SocketLimit, which is the last place.
        const int count = ConnectedSocketCount.load();
        SocketTable[count] = SocketTable[SocketLimit];
        SocketTable[count].Renew();
        // Connection ids count from 1, so the record at place 0 gets id 1.
        SocketTable[count].connIndex = static_cast<uint8_t>(count + 1);
        SocketTable[count].sendEnabled = 1;
        SocketTable[SocketLimit].Clear();
        ConnectedSocketCount.store(count + 1);
        Poll();  // the emptied connecting slot leaves the table
    }
    // AdmitOldest takes the oldest connecting guest, so the returned peer is the admitted one just
    // when no other guest is still connecting.
    FakeNetwork::Peer ConnectedPeer() {
        const FakeNetwork::Peer peer = AcceptPeer();
        AdmitOldest();
        return peer;
    }

    FakeNetwork net;
    uint16_t port = 0;
    uint32_t savedClock = 0;
    int savedDebug = 0;
    char savedPort[sizeof(GamePort)] = {};
    char savedIp[sizeof(GameIp)] = {};
};

// --- Frame splitter ---

struct SplitCase {
    const char *name;
    std::vector<Bytes> reads;
    SplitAction action;
    std::vector<Bytes> frames;  // handed out, in order
    bool failed;                // the last read's result
    uint32_t fill;              // bytes left in the buffer
};

TEST_F(SocketLayerTest, SplitterHandsOutWholeFramesAndStopsWhenItsRecordIsTakenAway)
{
    // Eight frames of 255 payload bytes and a size byte make 8 * 256 = 2048 bytes in one read. The
    // expected frames drop the size byte, since the handler gets the payload alone.
    Bytes full;
    std::vector<Bytes> fullFrames;
    for (int k = 0; k < 8; ++k) {
        const Bytes frame = Frame(255, static_cast<uint8_t>(k));
        full.insert(full.end(), frame.begin(), frame.end());
        fullFrames.emplace_back(frame.begin() + 1, frame.end());
    }
    // The last number shows how far the splitter got. Of {1, x, 4, y} the frame x is handed out
    // and {4, y} waits as 2 bytes. A size byte 0 fails, with itself and the 5 still in the buffer.
    // When the handler disturbs the record, y is not handed out and fill is what the handler left:
    // 4 after Close, because the buffer is not moved up, and 0 after MoveNext, taken from the
    // cleared record 1.
    const std::vector<SplitCase> cases = {
        {"split over two reads", {{3, 'a', 'b'}, {'c'}}, SplitAction::None, {{'a', 'b', 'c'}}, false, 0},
        {"two in one read", {{1, 'x', 2, 'y', 'z'}}, SplitAction::None, {{'x'}, {'y', 'z'}}, false, 0},
        {"a frame and a half", {{1, 'x', 4, 'y'}}, SplitAction::None, {{'x'}}, false, 2},
        {"size byte 0", {{1, 'x', 0, 5}}, SplitAction::None, {{'x'}}, true, 2},
        {"one read fills the buffer", {full}, SplitAction::None, fullFrames, false, 0},
        {"handler closes the record", {{1, 'x', 1, 'y'}}, SplitAction::Close, {{'x'}}, false, 4},
        {"handler moves the next record in", {{1, 'x', 1, 'y'}}, SplitAction::MoveNext, {{'x'}}, false, 0},
        {"handler resets the record", {{1, 'x', 1, 'y'}}, SplitAction::Clear, {{'x'}}, false, 0},
        {"handler empties the buffer", {{1, 'x', 1, 'y'}}, SplitAction::ZeroFill, {{'x'}}, false, 0},
    };
    for (const SplitCase &c : cases) {
        SCOPED_TRACE(c.name);
        SocketTable[0].Clear();
        SocketTable[1].Clear();
        LayerFrames.clear();
        LayerAction = c.action;
        bool failed = false;
        for (const Bytes &read : c.reads) {
            // Bytes are placed behind those already waiting, as a receive would do; the splitter
            // raises fill, not this loop. That is how {3, a, b} and then {c} become one frame.
            std::memcpy(SocketTable[0].receiveBuffer + SocketTable[0].fill, read.data(), read.size());
            failed = SplitFramedPackets(&SocketTable[0], 9, static_cast<int>(read.size()), TakeLayerFrame);
        }
        EXPECT_EQ(failed, c.failed);
        ASSERT_EQ(LayerFrames.size(), c.frames.size());
        for (size_t k = 0; k < c.frames.size(); ++k) {
            EXPECT_EQ(LayerFrames[k].bytes, c.frames[k]);
            EXPECT_EQ(LayerFrames[k].arg, 9);
        }
        EXPECT_EQ(SocketTable[0].fill, c.fill);
    }
    SocketTable[0].Clear();
    SocketTable[1].Clear();
}

TEST_F(SocketLayerTest, SplitterRefusesMoreBytesThanTheBufferHolds)
{
    SocketTable[0].Clear();
    // 10 bytes are free and 11 are announced, so the call fails before a frame is handed out and
    // fill stays as it was. No bytes need to be written for this.
    SocketTable[0].fill = ReceiveBufferSize - 10;
    EXPECT_TRUE(SplitFramedPackets(&SocketTable[0], 0, 11, TakeLayerFrame));
    EXPECT_EQ(SocketTable[0].fill, static_cast<uint32_t>(ReceiveBufferSize - 10));
    EXPECT_TRUE(LayerFrames.empty());
    SocketTable[0].Clear();
}

// --- Accepting guests ---

TEST_F(SocketLayerTest, AcceptFillsConnectingSlotsFromTheBackUntil55RecordsAreInUse)
{
    StartHost();
    const FakeNetwork::Peer first = AcceptPeer();
    ASSERT_EQ(ConnectingSocketCount, 1);
    const SocketRecord &record = SocketTable[SocketLimit];
    EXPECT_EQ(record.socket, net.SocketOf(first));
    EXPECT_EQ(record.phase, PhaseHandshaking);
    EXPECT_EQ(record.stamp, GameClock);
    EXPECT_STREQ(record.ipText, "127.0.0.1");
    EXPECT_EQ(record.peer, net.AddressOf(first));
    EXPECT_TRUE(net.StateOf(record.socket).noDelay);

    // 20 connected and 34 connecting: 54 in use, the next one is taken.
    for (int k = 0; k < 20; ++k) {
        // Each round admits the one waiting guest and accepts another, so 20 rounds end with 20
        // connected and 1 connecting. The while loop then adds 33 to reach 54.
        AdmitOldest();
        AcceptPeer();
    }
    while (ConnectedSocketCount.load() + ConnectingSocketCount < SocketLimit - 1) {
        AcceptPeer();
    }
    ASSERT_EQ(ConnectedSocketCount.load(), 20);
    ASSERT_EQ(ConnectingSocketCount, 34);
    const FakeNetwork::Peer last = AcceptPeer();
    EXPECT_EQ(ConnectingSocketCount, 35);
    EXPECT_FALSE(net.ClosedByUs(last));
    EXPECT_EQ(SocketTable[SocketTableSize - ConnectingSocketCount].socket, net.SocketOf(last));
    EXPECT_FALSE(MessageLineShown("Too many clients"));

    // 20 + 35 = 55 records are in use, so this guest is closed in the poll that accepts it, and
    // the place between the two parts of the table is not taken.
    const FakeNetwork::Peer refused = AcceptPeer();
    EXPECT_TRUE(net.ClosedByUs(refused));
    EXPECT_EQ(ConnectingSocketCount, 35);
    EXPECT_TRUE(MessageLineShown("Too many clients"));
    // The free record stays free.
    EXPECT_EQ(SocketTable[ConnectedSocketCount.load()].socket, NoNetSocket);
}

TEST_F(SocketLayerTest, AfterTheSessionEndedEveryNewGuestIsRefused)
{
    StartHost();
    // The table is empty, so the ended session alone refuses the guest, with the same message as a
    // full table.
    SessionClosed = 1;
    const FakeNetwork::Peer peer = AcceptPeer();
    EXPECT_TRUE(net.ClosedByUs(peer));
    EXPECT_EQ(ConnectingSocketCount, 0);
    EXPECT_TRUE(MessageLineShown("Too many clients"));
}

TEST_F(SocketLayerTest, ConnectingGuestsMessageClosesItUntilTheHandshakeHandlesIt)
{
    StartHost();
    const FakeNetwork::Peer quiet = AcceptPeer();
    const FakeNetwork::Peer talker = AcceptPeer();
    ASSERT_EQ(ConnectingSocketCount, 2);
    // A whole frame: size 2, then 20 and 23. With no handler linked it closes its sender, while
    // the silent guest stays and keeps the last place.
    net.PeerSend(talker, {2, 20, 23});
    Poll();
    EXPECT_TRUE(net.ClosedByUs(talker));
    EXPECT_FALSE(net.ClosedByUs(quiet));
    ASSERT_EQ(ConnectingSocketCount, 1);
    EXPECT_EQ(SocketTable[SocketLimit].socket, net.SocketOf(quiet));

    // A handshake handler gets the message with the record's position.
    SocketLinks.handleNewGuestPacket = TakeLayerFrame;
    const FakeNetwork::Peer third = AcceptPeer();
    net.PeerSend(third, {1, 5});
    Poll();
    ASSERT_EQ(LayerFrames.size(), 1u);
    // quiet is at position 0 of the connecting guests and third at 1; the handler gets that
    // position, not the place in the table.
    EXPECT_EQ(LayerFrames[0].arg, 1);
    EXPECT_EQ(LayerFrames[0].bytes, Bytes{5});
    EXPECT_FALSE(net.ClosedByUs(third));
}

// --- Connected records ---

TEST_F(SocketLayerTest, ConnectedPeersFramesReachTheHandlerAndAClosedPeerIsMarkedClosing)
{
    StartHost();
    const FakeNetwork::Peer a = ConnectedPeer();
    const FakeNetwork::Peer b = ConnectedPeer();
    // The first receive is cut to 2 bytes, so the first poll reads {3, 1} and has no whole frame.
    // The second reads {2, 3, 1, 9} and completes two frames at once.
    net.CutReceives(a, {2});
    net.PeerSend(a, {3, 1, 2, 3, 1, 9});
    Poll();
    EXPECT_TRUE(LayerFrames.empty());
    Poll();
    ASSERT_EQ(LayerFrames.size(), 2u);
    EXPECT_EQ(LayerFrames[0].arg, SocketTable[0].connIndex);
    EXPECT_EQ(LayerFrames[0].bytes, (Bytes{1, 2, 3}));
    EXPECT_EQ(LayerFrames[1].bytes, Bytes{9});
    EXPECT_EQ(FindSocketByConnId(SocketTable[1].connIndex), 1);
    EXPECT_EQ(FindSocketByConnId(40), -1);

    // Data sent before the close comes first; then the record is closing.
    LayerFrames.clear();
    net.PeerSend(b, {1, 7});
    net.PeerClose(b);
    for (int k = 0; k < 3; ++k) {
        Poll();
    }
    ASSERT_EQ(LayerFrames.size(), 1u);
    EXPECT_EQ(LayerFrames[0].bytes, Bytes{7});
    // Polling marks the record and drops its socket but does not remove it: it is still at place
    // 1.
    EXPECT_EQ(SocketTable[1].closing, 1);
    EXPECT_EQ(SocketTable[1].socket, NoNetSocket);
    EXPECT_EQ(SocketTable[0].closing, 0);

    // A size byte 0 drops the peer.
    net.PeerSend(a, {0, 1});
    Poll();
    EXPECT_EQ(SocketTable[0].closing, 1);
    EXPECT_TRUE(net.ClosedByUs(a));
}

TEST_F(SocketLayerTest, RecordMovedIntoAPlaceByAHandlerIsStillPolledThatFrame)
{
    StartHost();
    const FakeNetwork::Peer a = ConnectedPeer();
    const FakeNetwork::Peer b = ConnectedPeer();
    const FakeNetwork::Peer c = ConnectedPeer();
    net.PeerSend(a, {1, 'a'});
    net.PeerSend(b, {1, 'b'});
    net.PeerSend(c, {1, 'c'});
    // The handler removes record 0 on its frame, as the removal of a leaving
    // connection does: the others move down one place.
    struct Remover {
        static void Take(int arg, int size, const uint8_t *bytes) {
            LayerFrames.push_back({arg, Bytes(bytes, bytes + size)});
            if (bytes[0] == 'a') {
                const int count = ConnectedSocketCount.load();
                // The socket is closed before the shift overwrites record 0. With three records, 1
                // moves to 0 and 2 to 1; then place 2 is cleared and the count drops to 2.
                SocketTable[0].Close(true);
                for (int k = 0; k + 1 < count; ++k) {
                    SocketTable[k] = SocketTable[k + 1];
                    SocketTable[k].Renew();
                }
                SocketTable[count - 1].Clear();
                ConnectedSocketCount.store(count - 1);
            }
        }
    };
    PollSockets(nullptr, Remover::Take);
    // One poll must deliver all three frames. After a is removed, b stands at the place just
    // polled, so a loop that simply went on to the next place would miss b's frame in this poll.
    ASSERT_EQ(LayerFrames.size(), 3u);
    EXPECT_EQ(LayerFrames[1].bytes, Bytes{'b'});
    EXPECT_EQ(LayerFrames[2].bytes, Bytes{'c'});
    EXPECT_TRUE(net.ClosedByUs(a));
    EXPECT_EQ(ConnectedSocketCount.load(), 2);
}

// --- The emergency store ---

class EmergencyStoreTest : public SocketLayerTest {
protected:
    void SetUp() override {
        SocketLayerTest::SetUp();
        StartHost();
        peer = ConnectedPeer();
    }
    // Sends a frame of n bytes to record 0 and notes what the peer must get.
    void Send(int n, uint8_t seed, bool timing = false) {
        const Bytes frame = Frame(n, seed);
        if (timing) {
            // SendTimingFrame gets the payload without its first byte and puts a 3 there itself,
            // so byte 1 of the expected frame is replaced by 3.
            SendTimingFrame(0, frame.data() + 2, n - 1);
            Bytes sent = frame;
            sent[1] = 3;
            expected.insert(expected.end(), sent.begin(), sent.end());
        } else {
            SendFramedToSocket(0, frame.data() + 1, n);
            expected.insert(expected.end(), frame.begin(), frame.end());
        }
    }
    FakeNetwork::Peer peer = FakeNetwork::NoPeer;
    Bytes expected;
};

TEST_F(EmergencyStoreTest, FramesThatWouldBlockArriveInOrderOnceThePeerReads)
{
    net.PeerStopReading(peer);
    for (int k = 0; k < EmergencyStoreLimit; ++k) {
        Send(1 + k * 3, static_cast<uint8_t>(k));
    }
    EXPECT_EQ(StoreCount(SocketTable[0]), EmergencyStoreLimit);
    EXPECT_EQ(SocketTable[0].closing, 0);
    // Every send in the loop fails, but the line is printed once, as a repeated non-fatal error is
    // not reported again.
    EXPECT_EQ(CountMessages("TCP ERROR : WOULDBLOCK"), 1);
    EXPECT_TRUE(net.PeerReceived(peer).empty());

    net.PeerResumeReading(peer);
    // No poll is needed here: the next send pushes the stored frames out, and its own frame
    // follows them.
    Send(10, 99);
    EXPECT_EQ(net.PeerReceived(peer), expected);
    EXPECT_EQ(SocketTable[0].store, nullptr);
    EXPECT_TRUE(MessageLineShown("TCP : Cleared emergency store"));
}

TEST_F(EmergencyStoreTest, The65thFailedFrameDropsThePeerAndNoStoreFramesAreLost)
{
    net.PeerStopReading(peer);
    Send(20, 1, true);  // a timing frame is not kept
    EXPECT_EQ(SocketTable[0].store, nullptr);
    for (int k = 0; k < EmergencyStoreLimit; ++k) {
        Send(5, static_cast<uint8_t>(k));
    }
    EXPECT_EQ(SocketTable[0].closing, 0);
    Send(20, 2, true);  // nor while others wait
    EXPECT_EQ(StoreCount(SocketTable[0]), EmergencyStoreLimit);
    EXPECT_EQ(SocketTable[0].closing, 0);

    // The store already holds 64 frames, so this failed send ends the connection: the record is
    // marked closing, sending is switched off and the socket is closed.
    Send(5, 200);
    EXPECT_EQ(SocketTable[0].closing, 1);
    EXPECT_EQ(SocketTable[0].sendEnabled, 0);
    EXPECT_TRUE(net.ClosedByUs(peer));
    EXPECT_NE(SocketTable[0].store, nullptr);  // kept for the supervision; freed on removal
}

TEST_F(EmergencyStoreTest, PartlySentFramesAreCompletedBeforeAnythingElse)
{
    // 100 of a 200-byte frame go out, then the peer's window fills and opens
    // in odd steps while more frames follow, a timing frame among them.
    net.SetPeerWindow(peer, 100);
    Send(199, 1);
    ASSERT_EQ(StoreCount(SocketTable[0]), 1);
    // The stored node holds just the 100 bytes still owed, not the whole frame.
    EXPECT_EQ(SocketTable[0].store->n, 100);
    Send(30, 2);
    Send(255, 3);
    const int windows[] = {0, 57, 1, 0, 300, 129};
    uint8_t seed = 10;
    for (int window : windows) {
        net.SetPeerWindow(peer, window);
        Send(40, seed++);
        Send(60, seed++, true);
    }
    net.PeerResumeReading(peer);
    Send(3, 90);
    // Timing frames that found the store in use were lost; every other
    // frame must arrive whole and in order.
    const Bytes &owed = expected;
    const Bytes &got = net.PeerReceived(peer);
    // The received stream is a sequence of whole frames, each one of those
    // sent, in order, and every stored frame among them.
    size_t at = 0;
    size_t from = 0;
    int frames = 0;
    while (at < got.size()) {
        const size_t n = got[at] + 1u;
        ASSERT_LE(at + n, got.size()) << "half a frame at " << at;
        const Bytes frame(got.begin() + static_cast<long>(at), got.begin() + static_cast<long>(at + n));
        bool found = false;
        // from moves forward and is not set back, so a frame that arrives out of order or twice is
        // not found.
        while (from < owed.size()) {
            const size_t m = owed[from] + 1u;
            const Bytes sent(owed.begin() + static_cast<long>(from), owed.begin() + static_cast<long>(from + m));
            from += m;
            if (sent == frame) {
                found = true;
                break;
            }
            // Timing frames alone may be missing. They carry 3 in byte 1, while the kept frames
            // here have seed + 7 there, which is 8 for the lowest seed and 97 for the highest.
            ASSERT_EQ(sent[1], 3) << "a kept frame was skipped";
        }
        ASSERT_TRUE(found) << "frame " << frames << " was never sent";
        at += n;
        ++frames;
    }
    EXPECT_EQ(from, owed.size());
    EXPECT_EQ(SocketTable[0].store, nullptr);
    EXPECT_EQ(SocketTable[0].closing, 0);
}

TEST_F(EmergencyStoreTest, PartlySentTimingFrameIsCompleted)
{
    net.SetPeerWindow(peer, 50);
    Send(150, 1, true);
    ASSERT_EQ(StoreCount(SocketTable[0]), 1);
    // 150 payload bytes and the size byte make 151; 50 went out and 101 are owed. An unsent timing
    // frame would be dropped, but a started one has to be finished, or the peer would take later
    // bytes for the rest of it.
    EXPECT_EQ(SocketTable[0].store->n, 101);
    net.PeerResumeReading(peer);
    Send(10, 2);
    EXPECT_EQ(net.PeerReceived(peer), expected);
}

TEST_F(EmergencyStoreTest, AppendReportsAFullStoreAndPopFreesTheOldest)
{
    StoreNode *head = nullptr;
    uint8_t frame[4] = {3, 1, 2, 3};
    for (int k = 0; k < EmergencyStoreLimit; ++k) {
        // Byte 1 numbers the frames, so the head can be recognised: 0 before the first pop, 1
        // after it.
        frame[1] = static_cast<uint8_t>(k);
        EXPECT_FALSE(AppendEmergencyStore(&head, frame, 4));
    }
    // True reports a frame beyond the limit, but the frame is still appended: 65 nodes go in, one
    // is popped below, and the loop then counts 64. The owner of the list therefore has this node
    // to free as well.
    EXPECT_TRUE(AppendEmergencyStore(&head, frame, 4));
    EXPECT_EQ(head->bytes[1], 0);
    PopEmergencyStore(&head);
    EXPECT_EQ(head->bytes[1], 1);
    int left = 0;
    while (head) {
        PopEmergencyStore(&head);
        ++left;
    }
    EXPECT_EQ(left, EmergencyStoreLimit);
}

// --- Coalesced sends ---

// One network step of a coalescing script: the room the peer gives from its
// start (-1 none), then frames of these sizes (a negative size is a timing
// frame of that size, never kept).
struct CoalescedStep {
    int window;
    std::vector<int> frames;
};

struct CoalescedCase {
    const char *name;
    std::vector<CoalescedStep> steps;
};

// Copies out the unsent bytes of each node, so the stores of two records can be compared by
// content rather than by pointer.
std::vector<Bytes> StoredFrames(const SocketRecord &record)
{
    std::vector<Bytes> frames;
    for (const StoreNode *node = record.store; node; node = node->next) {
        frames.emplace_back(node->bytes, node->bytes + node->n);
    }
    return frames;
}

// The same steps sent to two peers, frame by frame to record 0 and coalesced
// to record 1: each peer must receive the same bytes, and the records end
// with the same emergency store and state. Coalesced, a step whose frames
// all fit the buffer is one send.
class CoalescedSendTest : public SocketLayerTest, public ::testing::WithParamInterface<CoalescedCase> {
protected:
    void SetUp() override {
        SocketLayerTest::SetUp();
        StartHost();
        peers[0] = ConnectedPeer();
        peers[1] = ConnectedPeer();
    }
    // A negative size means a timing frame: -60 becomes Frame(60), of which SendTimingFrame gets
    // 59 bytes and adds the 3 itself. SendRawToSocket takes the frame with its size byte and is
    // given no separate length.
    static void SendOne(int i, int size, uint8_t seed) {
        const Bytes frame = Frame(size < 0 ? -size : size, seed);
        if (size < 0) {
            SendTimingFrame(i, frame.data() + 2, -size - 1);
        } else {
            SendRawToSocket(i, frame.data(), false);
        }
    }
    FakeNetwork::Peer peers[2] = {FakeNetwork::NoPeer, FakeNetwork::NoPeer};
};

TEST_P(CoalescedSendTest, PeerReceivesTheBytesFrameByFrameSendsWouldGive)
{
    uint8_t seed = 0;
    for (const CoalescedStep &step : GetParam().steps) {
        net.SetPeerWindow(peers[0], step.window);
        net.SetPeerWindow(peers[1], step.window);
        const uint8_t first = seed;
        for (const int size : step.frames) {
            SendOne(0, size, seed++);
        }
        // The seed goes back to its value at the start of the step, so record 1 sends exactly the
        // bytes record 0 was given.
        seed = first;
        int bytes = 0;
        bool anyTiming = false;
        for (const int size : step.frames) {
            bytes += (size < 0 ? -size : size) + 1;
            anyTiming = anyTiming || size < 0;
        }
        const int sendsBefore = net.counters.sends;
        // Noted before the sends, because the single-send check applies just when no earlier
        // frames are waiting, no timing frame is in the step and its bytes fit the buffer.
        const bool storeEmpty = SocketTable[1].store == nullptr;
        BeginCoalescedSends();
        for (const int size : step.frames) {
            SendOne(1, size, seed++);
        }
        FlushCoalescedSends();
        if (storeEmpty && !anyTiming && bytes <= SendBufferSize && !step.frames.empty()) {
            EXPECT_EQ(net.counters.sends - sendsBefore, 1) << "a step's frames in one send";
        }
        // Fatal and repeated after each step, because the next step builds on this state and would
        // bury the first difference under later ones.
        ASSERT_EQ(net.PeerReceived(peers[1]), net.PeerReceived(peers[0])) << "after step with window " << step.window;
        ASSERT_EQ(StoredFrames(SocketTable[1]), StoredFrames(SocketTable[0]));
        ASSERT_EQ(SocketTable[1].closing, SocketTable[0].closing);
        ASSERT_EQ(SocketTable[1].sendEnabled, SocketTable[0].sendEnabled);
        ASSERT_EQ(net.ClosedByUs(peers[1]), net.ClosedByUs(peers[0]));
    }
    EXPECT_EQ(SocketTable[1].sendFill, 0u);
}

std::vector<int> Repeated(int count, int size)
{
    // Round brackets give count copies of size; braces would make a list of two numbers.
    return std::vector<int>(static_cast<size_t>(count), size);
}

// The windows decide where a send is cut. 43 bytes hold exactly one 42-byte frame with its size
// byte, so that send ends on a frame boundary, while 100 cuts a 200-byte frame in half. 40 and
// then 30 unsent frames pass the store's limit of 64 within the second step. 30 frames of 200 are
// 30 * 201 = 6030 bytes, more than the buffer takes at once.
INSTANTIATE_TEST_SUITE_P(
    Scripts, CoalescedSendTest,
    ::testing::Values(
        CoalescedCase{"AllGoOut", {{-1, {42, 42, 5, 255, 2}}, {-1, Repeated(46, 42)}, {-1, {}}}},
        CoalescedCase{"PartlySentThenCompleted",
                      {{100, {199, 30, 255}},
                       {0, {40, -60}},
                       {57, {40, -60, 12}},
                       {1, {40}},
                       {300, {-60, 40, 7}},
                       {-1, {3}}}},
        CoalescedCase{"SendStopsOnAFrameBoundary", {{43, {42, 42, 42}}, {0, {42}}, {-1, {42}}}},
        CoalescedCase{"TimingFrameAfterWaitingFramesIsLost", {{10, {42, -60, 42}}, {-1, {-60, 42}}}},
        CoalescedCase{"StoreFillsAndThePeerIsDropped", {{0, Repeated(40, 5)}, {0, Repeated(30, 5)}, {-1, {5}}}},
        CoalescedCase{"MoreThanTheBufferInOneStep", {{5000, Repeated(30, 200)}, {-1, Repeated(30, 200)}}}),
    [](const ::testing::TestParamInfo<CoalescedCase> &info) { return std::string(info.param.name); });

TEST_F(SocketLayerTest, WaitingFramesGoOutBeforeADirectSendAndBeforeTheClose)
{
    StartHost();
    const FakeNetwork::Peer a = ConnectedPeer();
    const Bytes first = Frame(10, 1);
    const Bytes second = Frame(20, 2);
    BeginCoalescedSends();
    // Between the begin and the flush the frame waits with the record, so the peer has nothing
    // yet.
    SendRawToSocket(0, first.data(), false);
    EXPECT_TRUE(net.PeerReceived(a).empty());
    // SendFramed sends directly, so the waiting frame has to leave first or the peer would get the
    // two in the wrong order.
    SocketTable[0].SendFramed(second.data() + 1, 20);
    Bytes both = first;
    both.insert(both.end(), second.begin(), second.end());
    EXPECT_EQ(net.PeerReceived(a), both);

    // A guest removed in the step still gets what was sent to it first (a
    // kick's text).
    SendRawToSocket(0, first.data(), false);
    // The waiting bytes must leave before the socket is given up; the flush that follows must not
    // send them a second time.
    SocketTable[0].Close(true);
    FlushCoalescedSends();
    both.insert(both.end(), first.begin(), first.end());
    EXPECT_EQ(net.PeerReceived(a), both);
    EXPECT_TRUE(net.ClosedByUs(a));
}

// --- Error reports ---

struct ErrorCase {
    NetError error;
    const char *name;
    bool fatal;
};

TEST_F(SocketLayerTest, ReportWsaErrorNamesEachCodeAndDropsOnlyOnFatalOnes)
{
    const ErrorCase cases[] = {
        {NetError::Intr, "INTR", false},          {NetError::Acces, "ACCES", true},
        {NetError::Fault, "FAULT", true},         {NetError::Inval, "INVAL", true},
        {NetError::WouldBlock, "WOULDBLOCK", false}, {NetError::InProgress, "INPROGRESS", false},
        {NetError::NotSock, "NOTSOCK", true},     {NetError::MsgSize, "MSGSIZE", true},
        {NetError::OpNotSupp, "OPNOTSUPP", true}, {NetError::NetDown, "NETDOWN", true},
        {NetError::NetReset, "NETRESET", true},   {NetError::ConnAborted, "CONNABORTED", true},
        {NetError::ConnReset, "CONNRESET", true}, {NetError::NoBufs, "NOBUFS", false},
        {NetError::NotConn, "NOTCONN", true},     {NetError::Shutdown, "SHUTDOWN", true},
        {NetError::TimedOut, "TIMEDOUT", true},   {NetError::HostUnreach, "HOSTUNREACH", false},
        {NetError::NotInitialised, "NOTINITIALISED", true}, {NetError::Unknown, "UNKNOWN", false},
    };
    for (const ErrorCase &c : cases) {
        SCOPED_TRACE(c.name);
        ClearMessageLines();
        EXPECT_STREQ(NetErrorName(c.error), c.name);
        // Starts at None for each code, so the first report counts as new. ReportWsaError keeps
        // the last non-fatal code here to hold back repeats.
        NetError last = NetError::None;
        EXPECT_EQ(ReportWsaError({0, c.error}, &last, false, "TCP ERROR :"), c.fatal);
        const std::string line = c.fatal ? std::string("FATAL TCP ERROR : ") + c.name : std::string("TCP ERROR : ") + c.name;
        ASSERT_EQ(MessageLineCount, 1);
        EXPECT_STREQ(MessageLines[0].Text, line.c_str());
        // A repeated non-fatal code is not printed again; a fatal one is.
        EXPECT_EQ(ReportWsaError({0, c.error}, &last, false, "TCP ERROR :"), c.fatal);
        EXPECT_EQ(MessageLineCount, c.fatal ? 2 : 1);
        // Always-print prints every time and is never fatal.
        EXPECT_FALSE(ReportWsaError({0, c.error}, &last, true, "UDP ERROR (3) :"));
        EXPECT_STREQ(MessageLines[MessageLineCount - 1].Text, (std::string("UDP ERROR (3) : ") + c.name).c_str());
    }

    ClearMessageLines();
    NetError last = NetError::WouldBlock;
    EXPECT_FALSE(ReportWsaError({0, NetError::None}, &last, false, "TCP ERROR :"));
    ASSERT_EQ(MessageLineCount, 1);
    EXPECT_STREQ(MessageLines[0].Text, "TCP ERROR : NO DATA SENT");
    // A different non-fatal code is printed and kept.
    EXPECT_FALSE(ReportWsaError({0, NetError::NoBufs}, &last, false, "TCP ERROR :"));
    EXPECT_EQ(last, NetError::NoBufs);
    EXPECT_EQ(MessageLineCount, 2);
}

// --- Phases of connecting guests ---

struct PhaseCase {
    const char *name;
    uint8_t phase;
    uint8_t udpExpected;
    uint32_t elapsed;
    bool closed;
    bool rejected;
    const char *line;
};

TEST_F(SocketLayerTest, ConnectingGuestsTimeOutByPhaseOnTheGameClock)
{
    // Each limit holds to its last tick: a guest is kept at 6000, 2000 or 12000 and acted on 1
    // later. udpExpected turns the handshaking time-out from a close into a rejection text.
    const PhaseCase cases[] = {
        {"handshaking in time", PhaseHandshaking, 0, 6000, false, false, nullptr},
        {"handshaking too long", PhaseHandshaking, 0, 6001, true, false, "New guest timed out"},
        {"no UDP contact", PhaseHandshaking, 1, 6001, false, true, "Did not receive UDP packet from new guest"},
        {"rejected in time", PhaseRejected, 0, 2000, false, false, nullptr},
        {"rejected too long", PhaseRejected, 0, 2001, true, false, nullptr},
        {"queued in time", PhaseQueued, 0, 12000, false, false, nullptr},
        {"queued too long", PhaseQueued, 0, 12001, true, false, nullptr},
    };
    StartHost();
    for (const PhaseCase &c : cases) {
        SCOPED_TRACE(c.name);
        ClearMessageLines();
        const FakeNetwork::Peer peer = AcceptPeer();
        ASSERT_EQ(ConnectingSocketCount, 1);
        SocketRecord &record = SocketTable[SocketLimit];
        record.phase = c.phase;
        record.udpExpected = c.udpExpected;
        // The guest was stamped with the clock when accepted, so adding elapsed gives its age
        // whatever earlier rows added.
        GameClock += c.elapsed;
        Poll();
        EXPECT_EQ(net.ClosedByUs(peer), c.closed);
        if (c.line) {
            EXPECT_TRUE(MessageLineShown(c.line));
        }
        if (c.rejected) {
            // The text has 31 characters and a zero byte ends it, which gives a size byte of 32
            // and 33 bytes in all.
            Bytes rejection(33, 0);
            rejection[0] = 32;
            std::memcpy(rejection.data() + 1, "Host did not receive UDP packet", 31);
            EXPECT_EQ(net.PeerReceived(peer), rejection);
            // The rejected guest is not closed yet: it changes phase and is stamped anew, so the
            // shorter limit of 2000 starts here.
            EXPECT_EQ(record.phase, PhaseRejected);
            EXPECT_EQ(record.stamp, GameClock);
        }
        // Whatever is left goes in a later phase-2 time-out.
        record.phase = PhaseRejected;
        GameClock += 2001;
        Poll();
        EXPECT_EQ(ConnectingSocketCount, 0);
    }
}

TEST_F(SocketLayerTest, AnEventInTheFramePostponesTheTimeOut)
{
    StartHost();
    const FakeNetwork::Peer peer = AcceptPeer();
    SocketLinks.handleNewGuestPacket = TakeLayerFrame;
    // The guest is already overdue, but the poll that reads from it does not time it out. The
    // frame announces 3 bytes and brings 1, so the handler is not called; the next poll finds
    // nothing to read and closes the guest.
    GameClock += 6001;
    net.PeerSend(peer, {3, 1});  // half a frame: read, nothing handed out
    Poll();
    EXPECT_FALSE(net.ClosedByUs(peer));
    Poll();
    EXPECT_TRUE(net.ClosedByUs(peer));
    EXPECT_TRUE(MessageLineShown("New guest timed out"));
}

TEST_F(SocketLayerTest, AdmittedGuestThatDoesNotJoinIn12SecondsIsCancelled)
{
    StartHost();
    const FakeNetwork::Peer settled = ConnectedPeer();
    const FakeNetwork::Peer joiner = ConnectedPeer();
    SocketTable[1].stamp = GameClock;
    // JoinerState names the guest still joining by its connection id. ConnectedPeer gave settled
    // id 1 and joiner id 2, so this is record 1, which GetEstablishedSocketCount leaves out: 2 - 1
    // = 1.
    JoinerState = 2;
    SocketLinks.cancelJoin = CancelJoin;
    EXPECT_EQ(GetEstablishedSocketCount(), 1);
    // 12000 is still in time; 1 more cancels the join, which removes record 1 and sets JoinerState
    // back.
    GameClock += 12000;
    Poll();
    EXPECT_EQ(ConnectedSocketCount.load(), 2);
    GameClock += 1;
    Poll();
    EXPECT_EQ(ConnectedSocketCount.load(), 1);
    EXPECT_EQ(JoinerState, JS_NONE);
    EXPECT_TRUE(net.ClosedByUs(joiner));
    EXPECT_FALSE(net.ClosedByUs(settled));
    EXPECT_EQ(SocketTable[1].socket, NoNetSocket);
}

// --- Starting and stopping ---

TEST_F(SocketLayerTest, StartingPreparesTheSessionAndStoppingClosesEverything)
{
    const uint32_t savedRandom = FrameRandom;
    // Set just for the start, so that the expected value can be worked out: 1234 * 5 + 1 = 6171,
    // which fits 16 bits unchanged.
    FrameRandom = 1234;
    StartHost();
    FrameRandom = savedRandom;
    EXPECT_EQ(SessionRandom, static_cast<uint16_t>((1234 * 5 + 1) & 65535));
    EXPECT_TRUE(net.StateOf(ListenSocket).listening);
    EXPECT_TRUE(net.StateOf(ListenSocket).reuseAddress);
    EXPECT_EQ(net.StateOf(ListenSocket).backlog, 5);
    EXPECT_EQ(net.StateOf(UdpSocket).local.port, port);
    EXPECT_FALSE(net.StateOf(UdpSocket).reuseAddress);
    EXPECT_EQ(net.StateOf(UdpSocket).sendBuffer, 12288);
    EXPECT_TRUE(WinsockUsers[WinsockUserSession]);
    const FakeNetwork::Peer a = ConnectedPeer();
    const FakeNetwork::Peer b = AcceptPeer();
    EXPECT_TRUE(StartNetworking(true, nullptr));  // already started: nothing changes
    // b is still connecting, which shows that the second start did not reset the table.
    EXPECT_EQ(ConnectingSocketCount, 1);

    StopNetworking();
    EXPECT_EQ(NetworkingStarted, 0);
    EXPECT_TRUE(net.ClosedByUs(a));
    EXPECT_TRUE(net.ClosedByUs(b));
    EXPECT_EQ(net.OpenSocketCount(), 0);
    EXPECT_EQ(ListenSocket, NoNetSocket);
    EXPECT_EQ(UdpSocket, NoNetSocket);
    EXPECT_EQ(ConnectedSocketCount.load(), 0);
    EXPECT_EQ(ConnectingSocketCount, 0);
    EXPECT_FALSE(AnyWinsockUser());

    // A guest: no sockets yet, its host query ready to send.
    ASSERT_TRUE(StartNetworking(false, nullptr));
    EXPECT_EQ(IsHost, 0);
    EXPECT_EQ(ListenSocket, NoNetSocket);
    // 20023 is written low byte first, as 55 and 78: 78 * 256 + 55 = 20023.
    const uint8_t query[12] = {12, 2, 0, 0, 0, 0, 20023 & 255, 20023 >> 8, 2, 5, 'Z', 28};
    EXPECT_EQ(std::memcmp(GuestHostQuery, query, 12), 0);
    StopNetworking();
    EXPECT_EQ(IsHost, 1);
}

TEST_F(SocketLayerTest, HostOnAPortInUseReportsBindFailedAndStaysStopped)
{
    NetError error = NetError::None;
    const NetSocket holder = net.OpenTcp(&error);
    // Bound to port 0, the holder gets a free port, which is then read back and given to the host
    // as its chosen one.
    ASSERT_TRUE(net.Bind(holder, {0, 0}, true, &error));
    NetAddress held;
    ASSERT_TRUE(net.LocalAddress(holder, &held));
    std::snprintf(GamePort, sizeof(GamePort), "%d", held.port);
    EXPECT_FALSE(StartNetworking(true, nullptr));
    EXPECT_EQ(NetworkingStarted, 0);
    EXPECT_TRUE(MessageLineShown("TCP Socket : bind failed"));
    // The one open socket is the holder, so the failed start has closed its own again.
    EXPECT_EQ(net.OpenSocketCount(), 1);
    EXPECT_FALSE(AnyWinsockUser());
    net.Close(holder);
}

// The UDP socket shares the listener's port. On a chosen port a UDP port
// already in use stops the start; on port 0 a fresh pair of ports is tried.
TEST_F(SocketLayerTest, AUdpPortInUseIsRetriedOnlyWhenThePortWasLeftToTheSystem)
{
    for (const bool anyPort : {true, false}) {
        SCOPED_TRACE(anyPort ? "port 0" : "chosen port");
        ClearMessageLines();
        std::snprintf(GamePort, sizeof(GamePort), "%s", anyPort ? "0" : "45123");
        // Sockets are numbered in order: the host's listener comes after the
        // probe, and its UDP socket after that.
        NetError error = NetError::None;
        // The probe is opened and closed to learn the next numbers: if it is 10, the listener gets
        // 11 and the UDP socket 12, which is the one told to fail.
        const NetSocket probe = net.OpenTcp(&error);
        net.Close(probe);
        net.FailNext(FakeNetwork::Call::Bind, NetError::Unknown, probe + 2);
        EXPECT_EQ(StartNetworking(true, nullptr), anyPort);
        EXPECT_EQ(MessageLineShown("UDP Socket : bind failed"), !anyPort);
        if (anyPort) {
            // The first pair used probe + 1 and probe + 2. A higher listener number shows that
            // another pair was opened, and the count of 2 that the first was closed.
            EXPECT_GT(ListenSocket, probe + 2);
            EXPECT_EQ(net.StateOf(UdpSocket).local.port, net.StateOf(ListenSocket).local.port);
            EXPECT_EQ(net.OpenSocketCount(), 2);
        } else {
            EXPECT_EQ(NetworkingStarted, 0);
            EXPECT_EQ(net.OpenSocketCount(), 0);
        }
        StopNetworking();
    }
}

TEST(SocketLayerLookups, PortIsTheLeadingDecimalNumberOrZero)
{
    EXPECT_EQ(ParsePort("29999"), 29999);
    EXPECT_EQ(ParsePort("63392 "), 63392);
    EXPECT_EQ(ParsePort(""), 0);
    EXPECT_EQ(ParsePort("x1"), 0);
    // 70000 does not fit a 16-bit port and gives 0, not the wrapped value 4464.
    EXPECT_EQ(ParsePort("70000"), 0);
    EXPECT_EQ(ParsePort(nullptr), 0);
}

// --- The welcome text ---

TEST(SocketLayerWelcome, KeepsAt199CharactersAndNoFileLeavesItEmpty)
{
    const std::string text(300, 'w');
    FILE *file = std::fopen("welcome_test.txt", "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    ReadWelcomeText("welcome_test.txt");
    EXPECT_EQ(std::string(WelcomeText), text.substr(0, 199));
    // WelcomeText still holds the 199 characters of the first read, so this call has to empty it;
    // returning early on a missing file would not be enough.
    ReadWelcomeText("no_such_welcome.txt");
    EXPECT_STREQ(WelcomeText, "");
    std::remove("welcome_test.txt");
}

}  // namespace
