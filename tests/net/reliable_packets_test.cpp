/*
 * Drives the reliable-packet handler directly, once as host and once as guest, on a scripted
 * network, and judges it by what peers receive, what message lines appear and how the session
 * tables change. The fixture saves the process-wide handler tables, link services and settings,
 * installs the real race and reliable handlers, and puts the saved values back afterwards. A test
 * calls StartHost or StartGuest first, because these build the connections and sockets that
 * everything else indexes, and then feeds packets through Reliable. Reading a peer's bytes takes
 * them out, so each check sees just what was sent since the last one. Connection k and its socket
 * k - 1 on the host are the pairing to keep in mind throughout.
 */
#include "net/reliable_packets.h"

#include <gtest/gtest.h>

#include <memory>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/text_utils.h"
#include "fake_network.h"
#include "message_probe.h"
#include "net/conn_frames.h"
#include "net/ban_list.h"
#include "net/downloader.h"
#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/guest_time_sync.h"
#include "net/host_supervision.h"
#include "net/net_session.h"
#include "net/race_packet_handlers.h"
#include "net/race_setup_packets.h"
#include "net/session_packets.h"
#include "net/skin_queue.h"
#include "net/socket_layer.h"
#include "net/track_change.h"
#include "race/game_state.h"
#include "race/mpr_file.h"
#include "race/race_length.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "race/race_packets.h"
#include "race/session_clock.h"
#include "session_test_helpers.h"
#include "skin_conditions.h"
#include "ui/message_lines.h"
#include "vehicle/car_object.h"
#include "world/layout.h"
#include "world/start_lights.h"
#include "world/world.h"

namespace {

using session_test::Bytes;
using session_test::QueuedPackets;
using session_test::SplitStream;

// Filled by the RaceLinks.printMessage stub that SetUp installs. A lambda used as a plain function
// pointer cannot capture the fixture, so the lines are kept here and must be cleared before a case
// that compares the whole list.
std::vector<std::string> RacePrinted;
// The skin queue's entries as "<code>_<skin>", taken: the queue is left
// empty.
std::vector<std::string> TakeQueuedSkins()
{
    // The names are read before the reset, which would otherwise leave nothing to return.
    std::vector<std::string> names = QueuedSkinNames();
    ResetSkinDownloads();
    return names;
}

// A packet of `size` bytes, zero but its type.
Bytes Packet(uint8_t type, int size)
{
    // The size must be at least 1, since the type is written to byte 0 unconditionally.
    Bytes packet(static_cast<size_t>(size), 0);
    packet[0] = type;
    return packet;
}

// MP_TEXT of the text, its size rounded up to whole words with the zero.
Bytes Text(const char *text)
{
    const int length = static_cast<int>(std::strlen(text));
    // Four header bytes, the text and one zero, rounded up to a multiple of 4. "hello" gives (5 +
    // 1 + 4 + 3) & ~3 = 12, so three zeros follow the text; a text of 7 also gives 12, with
    // exactly one zero left.
    const int size = (length + 1 + 4 + 3) & ~3;
    Bytes packet(static_cast<size_t>(size), 0);
    packet[0] = MP_TEXT;
    // The size has to fit one byte, which holds for texts of up to 247 characters (size 252); at
    // 248 the size is 256 and the cast would store 0.
    packet[1] = static_cast<uint8_t>(size);
    std::memcpy(packet.data() + 4, text, static_cast<size_t>(length));
    return packet;
}

// MP_MESSAGE with the text, the connect-screen byte and a code page.
Bytes Message(const char *text, uint8_t kind = 0, uint8_t codePage = 0)
{
    Bytes packet = Packet(MP_MESSAGE, MessagePacketSize);
    packet[1] = kind;
    packet[3] = codePage;
    // The terminating zero is not copied but comes from the zero-filled packet, so a text must be
    // shorter than the space after MessageTextAt.
    std::memcpy(packet.data() + MessageTextAt, text, std::strlen(text));
    return packet;
}

// A host or a guest on the scripted network with the program's reliable
// and grid packet handlers, connection k named "Guest k" with ucid 10 + k,
// and a race over a bare world of eight start places.
class ReliablePacketsTest : public ::testing::Test {
public:
    void SetUp() override {
        // Both tables are saved whole before the Register calls below, because those and the
        // tests' own recorders replace entries, and TearDown can then restore them without knowing
        // which ones changed.
        for (int type = 0; type < 256; ++type) {
            savedReliable[type] = GetReliablePacketHandler(type);
        }
        for (int type = 0; type <= MaxGamePacketType; ++type) {
            savedGame[type] = GetGamePacketHandler(type);
        }
        savedLinks = RaceLinks;
        savedSessionLinks = SessionPacketLinks;
        savedClock = GameClock;
        savedHost = IsHost;
        savedOnline = OnlineFlag;
        savedDebug = NetworkDebug;
        savedRules = HostRuleFlags;
        savedCarsPerGuest = CarsPerGuest;
        savedCarLimit = RaceCarLimit;
        savedRaceKind = RaceKind;
        // Starting from an empty set leaves services such as guestJoining null unless a test
        // assigns them, so nothing carries over from whatever ran earlier.
        RaceLinks = RaceLinkServices{};
        RaceLinks.printMessage = [](const char *text, int) { RacePrinted.emplace_back(text); };
        RaceLinks.queueGamePacket = QueueGamePacket;
        RaceLinks.flushGameBatch = [] { FlushGameBatch(0); };
        SessionPacketLinks = SessionPacketLinkSet{};
        // The session's skin requests are queued: the host is listed on the
        // master server and this program holds the network.
        skinConditions = std::make_unique<SkinDownloadConditions>();
        RegisterRaceSetupPackets();
        RegisterRacePacketHandlers();
        RegisterReliablePackets();
        // The message lines name the session's connections.
        MessageLineServices lines = {};
        lines.connectionCount = [] { return ConnCount; };
        // The range check keeps a connection number outside the session from indexing ConnTable.
        // The return type is spelled out because the expression alone would deduce char *, which
        // does not match a function returning const char *.
        lines.playerName = [](int c) -> const char * { return c >= 0 && c < ConnCount ? ConnTable[c].name : nullptr; };
        SetMessageLineServices(lines);
        RacePrinted.clear();
        // A fixed start time makes interval checks exact: tests move GameClock by hand and no real
        // time passes.
        GameClock = 100000;
        NetworkDebug = 1;
        OnlineFlag = 1;
        GameState = 1;
        MultiplayerReplayPlaying = 0;
        JoinerState = JS_NONE;
        HostRuleFlags = 0;
        CarsPerGuest = 1;
        RaceCarLimit = 20;
        TrackChangingFlag = 0;
        TrackLoadingState = 0;
        std::memset(HostInSimPrefixes, 0, sizeof(HostInSimPrefixes));
        world = WorldCreate();
        world->startPositionCount = 8;
        CurrentWorld = world;
        race = CreateRaceObject();
        ForgetMessageLines();
        // StartHost and StartGuest connect their sockets through this listener and the address it
        // fills in, so it has to be open before either is called.
        listener = session_test::OpenListener(net, &listenAddress);
    }
    void TearDown() override {
        session_test::CloseAllSockets();
        net.Close(listener);
        DeleteRaceObject();
        // The global is cleared before the world is destroyed, so CurrentWorld does not point at a
        // freed world at any moment.
        CurrentWorld = nullptr;
        WorldDestroy(world);
        for (int type = 0; type < 256; ++type) {
            SetReliablePacketHandler(type, savedReliable[type]);
        }
        for (int type = 0; type <= MaxGamePacketType; ++type) {
            SetGamePacketHandler(type, savedGame[type]);
        }
        RaceLinks = savedLinks;
        SessionPacketLinks = savedSessionLinks;
        skinConditions.reset();
        SetMessageLineServices({});
        JoinerState = JS_NONE;
        ResetSession(0, 0);
        GameClock = savedClock;
        IsHost = savedHost;
        OnlineFlag = savedOnline;
        NetworkDebug = savedDebug;
        HostRuleFlags = savedRules;
        CarsPerGuest = savedCarsPerGuest;
        RaceCarLimit = savedCarLimit;
        RaceKind = savedRaceKind;
        GameState = 1;
        MultiplayerReplayPlaying = 0;
        TrackChangingFlag = 0;
        ClearMessageLines();
        // The result is ignored on purpose: a test that left no such file behind is not an error.
        std::remove((std::string("host") + GamePort + ".txt").c_str());
    }

    // The count includes the host, so StartHost(2) passes 3. The ucid differs from the index, for
    // example 12 for connection 2, which lets a test tell a lookup by ucid from one by connection
    // number. The host's own ucid is left as the reset made it.
    void NameConnections(int conns) {
        std::strcpy(ConnTable[0].name, "Host");
        for (int k = 1; k < conns; ++k) {
            ConnTable[k].ucid = static_cast<uint8_t>(10 + k);
            std::snprintf(ConnTable[k].name, sizeof(ConnTable[k].name), "Guest %d", k);
        }
    }
    // The host with `guests` guests on sockets 0.., socket k - 1 serving
    // connection k.
    void StartHost(int guests) {
        // Dropping the old sockets and peers first lets a test call this again for every case;
        // otherwise the new guests would be appended after the old ones and peers[k - 1] would no
        // longer be guest k.
        session_test::CloseAllSockets();
        peers.clear();
        IsHost = 1;
        ResetSession(guests + 1, 0);
        FrameDelay = 50;
        NameConnections(guests + 1);
        for (int k = 1; k <= guests; ++k) {
            // The order of these calls fixes the numbering: guest 1 becomes socket 0 and peers[0],
            // guest 2 becomes socket 1 and peers[1].
            peers.push_back(session_test::AddConnectedSocket(net, listener, listenAddress.port, k));
            std::snprintf(SocketTable[k - 1].userName, sizeof(SocketTable[k - 1].userName), "user%d", k);
        }
    }
    // Guest `own` of `conns`, linked to the host on socket 0.
    void StartGuest(int conns, int own) {
        session_test::CloseAllSockets();
        peers.clear();
        IsHost = 0;
        ResetSession(conns, own);
        FrameDelay = 50;
        NameConnections(conns);
        // The last argument is the connection served, here 0, so on a guest peers[0] stands for
        // the host and the other guests have no socket of their own.
        peers.push_back(session_test::AddConnectedSocket(net, listener, listenAddress.port, 0));
    }
    // The reliable packets peer p received.
    std::vector<Bytes> ReliableTo(size_t p) {
        std::vector<Bytes> packets;
        // This empties the peer's whole stream, including the frames skipped below. A test that
        // wants both batches and reliable packets from the same peer has to split the stream
        // itself.
        for (const Bytes &frame : SplitStream(net.TakePeerReceived(peers[p]))) {
            // SplitStream has already removed the size byte, so the frame type is at index 0; the
            // copy then leaves out that type byte and starts at the packet's own type.
            if (!frame.empty() && frame[0] == MP_RELIABLE) {
                packets.emplace_back(frame.begin() + 1, frame.end());
            }
        }
        return packets;
    }
    // The length can be given apart from the data to test size checks. The buffer must still hold
    // at least as many bytes as the length claims, since the handler gets a bare pointer.
    static void Reliable(const Bytes &packet, int c, int length = -1) {
        HandleReliablePacket(packet.data(), c, length < 0 ? static_cast<int>(packet.size()) : length);
    }
    // The kind is derived from OwnConnIndex, so the session must have been started first. Ids
    // follow the slot count: the first player gets 1, the second 2, and they stay distinct as long
    // as no slot is removed in between. The result is null when the race refuses the player, and
    // then no car is made.
    PlayerSlot *AddPlayer(const char *name, int conn, bool withCar) {
        PlayerInfo info{};
        std::snprintf(info.name, sizeof(info.name), "%s", name);
        info.connection = static_cast<uint8_t>(conn);
        info.kind = conn == OwnConnIndex ? KindLocal : KindRemote;
        info.playerId = static_cast<uint8_t>(race->slotCount + 1);
        PlayerSlot *slot = race->AddSlot(info);
        if (slot != nullptr && withCar) {
            slot->car = new CarObject;
        }
        return slot;
    }

    FakeNetwork net;
    NetSocket listener = NoNetSocket;
    NetAddress listenAddress;
    std::vector<FakeNetwork::Peer> peers;
    // Set from CreateRaceObject and released through DeleteRaceObject. A test that replaces the
    // race must store the new pointer here, because AddPlayer and the checks go through this
    // member.
    RaceObject *race = nullptr;
    World *world = nullptr;

private:
    GamePacketHandler savedReliable[256] = {};
    GamePacketHandler savedGame[MaxGamePacketType + 1] = {};
    RaceLinkServices savedLinks{};
    SessionPacketLinkSet savedSessionLinks{};
    std::unique_ptr<SkinDownloadConditions> skinConditions;
    uint32_t savedClock = 0;
    int savedHost = 0;
    int savedOnline = 0;
    int savedDebug = 0;
    uint32_t savedRules = 0;
    int savedCarsPerGuest = 0;
    int savedCarLimit = 0;
    int savedRaceKind = 0;
};

// --- Sizes and directions ---

std::vector<std::pair<int, int>> Handled;

// Stands in for a real handler and notes the type and the sending connection, so a test can see
// whether dispatch got this far without any effect of the handler itself.
void RecordHandled(int c, const uint8_t *packet, int)
{
    Handled.emplace_back(packet[0], c);
}

// Every fixed-size type, on the host and on a guest: a size one short or
// one long drops the guest that sent it to the host and is ignored without
// a word by a guest; the exact size reaches the handler only where the type
// goes that way.
TEST_F(ReliablePacketsTest, EveryFixedSizeIsCheckedOnEveryProgramAndEachTypeGoesOneWay)
{
    struct Case {
        uint8_t type;
        int size;
        bool hostFromGuest;  // the host takes it from a guest
        bool hostFromOwn;    // the host takes its own (connection 0)
        bool guestFromHost;  // a guest takes it from the host
    };
    // A row reads as type, exact size, then the directions. Type 37 with 56 bytes goes from host
    // to guest only, while type 43 with 68 bytes is also taken from the host's own connection 0
    // but not from a guest.
    const Case cases[] = {
        {3, 68, true, true, false},   {10, 36, true, true, false},  {21, 4, true, true, true},
        {23, 4, true, true, false},   {25, 4, true, true, true},    {34, 12, false, false, true},
        {37, 56, false, false, true}, {41, 4, true, true, false},   {43, 68, false, true, true},
        {44, 4, true, true, false},   {48, 4, true, true, false},   {59, 132, false, false, true},
        {65, 24, true, true, true},   {68, 4, false, true, true},   {80, 24, true, true, false},
        {83, 4, true, true, false},   {84, 12, false, false, true},
    };
    for (const Case &c : cases) {
        SetReliablePacketHandler(c.type, RecordHandled);
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        // 200 bytes cover the longest length tried, 132 + 1 for type 59, so a wrong length still
        // points at real memory.
        const Bytes packet = Packet(c.type, 200);
        for (const int length : {c.size - 1, c.size + 1}) {
            // The session is rebuilt for each length because the wrong size leaves socket 0
            // closing, which would blur the next check.
            StartHost(2);
            Handled.clear();
            ForgetMessageLines();
            Reliable(packet, 1, length);
            EXPECT_TRUE(Handled.empty());
            EXPECT_EQ(SocketTable[0].closing, 1) << "the host drops the sender";
            EXPECT_EQ(MessageLinesHolding("Invalid ("), 1);

            StartGuest(3, 2);
            ForgetMessageLines();
            Reliable(packet, 0, length);
            EXPECT_TRUE(Handled.empty());
            EXPECT_EQ(SocketTable[0].closing, 0);
            EXPECT_EQ(MessageLineCount, 0) << "a guest ignores it silently";
        }
        StartHost(2);
        Handled.clear();
        Reliable(packet, 1, c.size);
        Reliable(packet, 2, c.size);
        // Both guests send one packet, so an accepted type counts 2 and a refused one 0.
        EXPECT_EQ(Handled.size(), c.hostFromGuest ? 2u : 0u);
        Handled.clear();
        Reliable(packet, 0, c.size);
        EXPECT_EQ(Handled.size(), c.hostFromOwn ? 1u : 0u);
        // Also checked for types the host does not take from guests: a right-sized packet going
        // the wrong way is ignored and, unlike a wrong size, does not cost the sender its
        // connection.
        EXPECT_EQ(SocketTable[0].closing, 0);
        EXPECT_EQ(SocketTable[1].closing, 0);

        StartGuest(3, 2);
        Handled.clear();
        Reliable(packet, 0, c.size);
        EXPECT_EQ(Handled.size(), c.guestFromHost ? 1u : 0u);
        Handled.clear();
        Reliable(packet, 1, c.size);  // not from the host: never
        EXPECT_TRUE(Handled.empty());
    }
}

// A damaged text is ignored on both sides without a message, its sender
// kept; a whole one is shown.
TEST_F(ReliablePacketsTest, ADamagedTextIsIgnoredWithoutAWordOnEveryProgram)
{
    // The whole packet is 12 bytes long and is passed with that length, so the size bytes 6, 102
    // and 10 all disagree with it, and none is a multiple of 4.
    Bytes sized6 = Text("hello");
    sized6[1] = 6;
    Bytes sized102 = Text("hello");
    sized102[1] = 102;
    Bytes sized10 = Text("hello");
    sized10[1] = 10;
    Bytes unended = Text("hello");
    // "hello" fills bytes 4 to 8 and the padding 9 to 11, so only byte 11 is spoiled. Zeros remain
    // at 9 and 10, yet the packet counts as damaged: it is the last byte that has to be zero.
    unended.back() = 'x';
    const Bytes *damaged[] = {&sized6, &sized102, &sized10, &unended};
    for (const bool host : {true, false}) {
        for (const Bytes *packet : damaged) {
            if (host) {
                StartHost(2);
            } else {
                StartGuest(3, 2);
            }
            ForgetMessageLines();
            Reliable(*packet, host ? 1 : 2);
            EXPECT_EQ(MessageLineCount, 0) << (host ? "host " : "guest ") << static_cast<int>((*packet)[1]);
            EXPECT_EQ(SocketTable[0].closing, 0);
            if (host) {
                // The sender is guest 1, so peers[1], guest 2, is the one a relayed copy would
                // reach.
                EXPECT_TRUE(net.TakePeerReceived(peers[1]).empty()) << "nothing relayed";
            }
        }
    }
    // 6 and 102 are also wrong as lengths.
    StartGuest(3, 2);
    // Here the length passed equals the size byte, which shows that their agreement alone does not
    // make a text valid.
    Reliable(sized6, 1, 6);
    Reliable(Text("hello"), 1);
    EXPECT_EQ(MessageLinesHolding("hello"), 1);
}

// A replay plays its texts, resyncs and wrong-way notices as a guest takes
// them, and nothing else, whatever the program is.
TEST_F(ReliablePacketsTest, AReplayPlaysOnlyItsTextsResyncsAndNoticesWithoutDroppingAnyone)
{
    // MP_TEXT is left out of this list so that its real handler still runs and the text can be
    // looked for in the message lines.
    for (const int type : {3, 25, 43, 59, 65, 68, 83}) {
        SetReliablePacketHandler(type, RecordHandled);
    }
    StartHost(1);
    MultiplayerReplayPlaying = 1;
    Handled.clear();
    ForgetMessageLines();
    for (const int type : {3, 25, 43, 65, 83}) {
        // Each type gets its exact size, 68, 24 or 4 bytes, so it is the replay rule that turns it
        // away and not the size check.
        Reliable(Packet(static_cast<uint8_t>(type), type == 3 || type == 43 ? 68 : type == 65 ? 24 : 4), 0);
    }
    Reliable(Packet(59, 132), 0);
    Reliable(Packet(68, 4), 0);
    Reliable(Packet(68, 5), 1);  // a wrong size in a file drops nobody
    Reliable(Text("from the file"), 1);
    EXPECT_EQ(Handled, (std::vector<std::pair<int, int>>{{59, 0}, {68, 0}}));
    EXPECT_EQ(SocketTable[0].closing, 0);
    EXPECT_EQ(MessageLinesHolding("Invalid ("), 0);
    EXPECT_EQ(MessageLinesHolding("from the file"), 1);
    EXPECT_TRUE(net.TakePeerReceived(peers[0]).empty()) << "a replay's text is not relayed";
}

// --- MP_TEXT ---

TEST_F(ReliablePacketsTest, TheHostShowsAGuestsChatOnceAndRelaysItToTheOthers)
{
    StartHost(3);
    Reliable(Text("hello"), 1);
    EXPECT_EQ(MessageLinesHolding("Guest 1 ^7: ^8hello"), 1);
    const Bytes text = Text("hello");
    // The leading size byte counts what follows it but not itself: 12 bytes of text packet plus
    // MP_FORWARD, the ucid and MP_RELIABLE make 15. The ucid 11 tells the receivers that Guest 1
    // is speaking.
    Bytes relayed = {static_cast<uint8_t>(text.size() + 3), MP_FORWARD, 11, MP_RELIABLE};
    relayed.insert(relayed.end(), text.begin(), text.end());
    EXPECT_TRUE(net.TakePeerReceived(peers[0]).empty()) << "not back to the sender";
    EXPECT_EQ(net.TakePeerReceived(peers[1]), relayed);
    EXPECT_EQ(net.TakePeerReceived(peers[2]), relayed);
    // A "/" line of a guest without admin rights goes to the host commands,
    // whose refusal goes back to that guest alone; "/me" is chat.
    Reliable(Text("/unknown"), 2);
    EXPECT_TRUE(net.TakePeerReceived(peers[0]).empty());
    EXPECT_EQ(SplitStream(net.TakePeerReceived(peers[1])).size(), 1u);
    EXPECT_TRUE(net.TakePeerReceived(peers[2]).empty());
    EXPECT_EQ(MessageLinesHolding("/unknown"), 0);
    Reliable(Text("/me waves"), 2);
    EXPECT_EQ(SplitStream(net.TakePeerReceived(peers[0])).size(), 1u);
    EXPECT_TRUE(net.TakePeerReceived(peers[1]).empty());
    EXPECT_EQ(SplitStream(net.TakePeerReceived(peers[2])).size(), 1u);
    // A text for an InSim guest is shown (hidden) but goes to nobody.
    SessionPacketLinks.inSimPrefixes = [](uint8_t prefixes[8]) {
        // The prefix sits in the fourth of the eight places, so a match depends on looking past
        // the first one.
        prefixes[3] = '!';
        return 1;
    };
    Reliable(Text("!cmd"), 1);
    EXPECT_TRUE(net.TakePeerReceived(peers[1]).empty());
    EXPECT_TRUE(net.TakePeerReceived(peers[2]).empty());
}

TEST_F(ReliablePacketsTest, AGuestShowsTheSendersChatUnlessEveryLineIsBlocked)
{
    StartGuest(3, 2);
    // As the host relays it: handled as from the sender's connection.
    const Bytes text = Text("hi there");
    // No size byte is put in front, because HandleConnFrame takes the length as an argument. The
    // frame arrives on connection 0, and ucid 11 is what ties the text to Guest 1.
    Bytes frame = {MP_FORWARD, 11, MP_RELIABLE};
    frame.insert(frame.end(), text.begin(), text.end());
    HandleConnFrame(0, static_cast<int>(frame.size()), frame.data());
    EXPECT_EQ(MessageLinesHolding("Guest 1 ^7: ^8hi there"), 1);
    Reliable(Text("/me waves"), 0);
    EXPECT_EQ(MessageLinesHolding("Host ^8waves"), 1);
    // SetUp does not save MessageFilter, so the test puts it back itself, and does so before the
    // check.
    const uint32_t saved = MessageFilter;
    MessageFilter = 2;
    Reliable(Text("blocked"), 1);
    MessageFilter = saved;
    EXPECT_EQ(MessageLinesHolding("blocked"), 0);
}

// --- MP_REQ_JOIN from a guest ---

Bytes JoinRequest(const char *name, uint8_t connection)
{
    // The record starts after the 4-byte header, leaving 64 of the packet's 68 bytes for it. The
    // caller can put any connection into it, which lets a test claim a different sender from the
    // real one.
    PlayerInfo info{};
    std::snprintf(info.name, sizeof(info.name), "%s", name);
    info.kind = KindLocal;
    info.connection = connection;
    Bytes packet = Packet(MP_REQ_JOIN, 68);
    PackPlayerInfo(info, packet.data() + 4);
    return packet;
}

TEST_F(ReliablePacketsTest, AGuestsJoinRequestMakesAPlayerOfThatGuestWhateverTheRecordNames)
{
    StartHost(2);
    Reliable(JoinRequest("Anna", 0), 2);
    // The request was flushed: the new player went to both guests in the
    // host's batch, owned by connection 2.
    bool found = false;
    for (const Bytes &frame : SplitStream(net.TakePeerReceived(peers[0]))) {
        // Entries start at byte 5, each a size byte followed by that many bytes, the first being
        // the type. An entry at 5 with size 12 has its type at 6 and the next entry at 5 + 1 + 12
        // = 18. Testing at + 1 against the frame's size keeps the type read inside the frame.
        for (size_t at = 5; at + 1 < frame.size() && frame[0] == MP_GAME_BATCH; at += 1 + frame[at]) {
            if (frame[at + 1] == MP_NEW_PLAYER) {
                // Stops the test before the fields below are read from a frame too short to hold a
                // 68-byte packet.
                ASSERT_GE(frame.size(), at + 1 + 68);
                // The packet begins at at + 1 and its record 4 bytes later; the connection is at
                // offset 32 of that record and the player id at 37. The request named connection
                // 0, so a 2 here comes from the connection it arrived on.
                EXPECT_EQ(frame[at + 1 + 4 + 32], 2) << "the record's connection";
                EXPECT_NE(frame[at + 1 + 4 + 37], 0) << "a player id";
                found = true;
            }
        }
    }
    EXPECT_TRUE(found);
    // ReliableTo leaves out batch frames, so this is empty although guest 2 got the new player; a
    // refusal sent to it would show up here.
    EXPECT_TRUE(ReliableTo(1).empty());
}

TEST_F(ReliablePacketsTest, AGuestsJoinRequestIsRefusedWithAMessageToThatGuestOnly)
{
    struct Case {
        const char *name;
        // The lambdas capture nothing and reach the fixture through this parameter, which is why
        // they can be held as plain function pointers.
        void (*prepare)(ReliablePacketsTest &test);
        const char *text;
        uint8_t codePage;
    };
    const Case cases[] = {
        {"the track changing", [](ReliablePacketsTest &) { TrackChangingFlag = 1; }, "Host is loading track", 0},
        {"a race running",
         [](ReliablePacketsTest &t) {
             // Both players belong to connections 0 and 2, so guest 1 has no car yet and its own
             // limit is not what refuses it.
             t.AddPlayer("Racer", 0, true);
             t.AddPlayer("Other", 2, true);
             GameState = 2;
             RaceKind = 1;
             t.race->raceLength = 3;
             t.world->startLightState = StartLightsGreen;
         },
         "No mid-race join on this host", 0},
        {"the guest's cars", [](ReliablePacketsTest &t) { t.AddPlayer("Mine", 1, false); }, "Max guest cars : 1",
         static_cast<uint8_t>(LanguageCodePage)},
        {"the race full",
         [](ReliablePacketsTest &t) {
             // The limit of 2 is filled by players of other connections, so guest 1 is still below
             // its one car and only the full race stands in its way.
             RaceCarLimit = 2;
             t.AddPlayer("One", 0, false);
             t.AddPlayer("Two", 2, false);
         },
         "Race is full", 0},
        {"the name", [](ReliablePacketsTest &t) { t.AddPlayer("Anna", 2, false); }, "Name is already used", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StartHost(2);
        // SetUp runs once for the whole test, so the race and the settings that a case's prepare
        // changes are put back here; otherwise the loading track of the first case would refuse
        // all the later ones too.
        DeleteRaceObject();
        race = CreateRaceObject();
        world->startLightState = 0;
        TrackChangingFlag = 0;
        GameState = 1;
        RaceKind = 0;
        RaceCarLimit = 20;
        c.prepare(*this);
        // Counted after prepare, which may itself have added players, so an unchanged count means
        // that the request added none.
        const int before = race->slotCount;
        ForgetMessageLines();
        Reliable(JoinRequest("Anna", 1), 1);
        const std::vector<Bytes> replies = ReliableTo(0);
        ASSERT_EQ(replies.size(), 1u);
        ASSERT_EQ(replies[0].size(), static_cast<size_t>(MessagePacketSize));
        EXPECT_EQ(replies[0][0], MP_MESSAGE);
        EXPECT_EQ(replies[0][3], c.codePage);
        EXPECT_STREQ(reinterpret_cast<const char *>(replies[0].data() + MessageTextAt), c.text);
        EXPECT_TRUE(ReliableTo(1).empty());
        EXPECT_EQ(MessageLineCount, 0) << "nothing on the host";
        EXPECT_EQ(race->slotCount, before);
        EXPECT_TRUE(QueuedPackets().empty());
    }
    // Mid-race joins allowed: the running race takes the guest.
    StartHost(2);
    DeleteRaceObject();
    race = CreateRaceObject();
    // Picks the running-race case by its position, so it must stay second in the array.
    cases[1].prepare(*this);
    HostRuleFlags = RuleMidRaceJoin;
    // Read after the players are set up and just before the request, so a changed value can be put
    // down to the request.
    const uint32_t stored = ConnTable[0].framesStored;
    Reliable(JoinRequest("Anna", 1), 1);
    EXPECT_TRUE(ReliableTo(0).empty());
    EXPECT_NE(ConnTable[0].framesStored, stored) << "the new player was flushed";
}

TEST_F(ReliablePacketsTest, AJoinRequestWhileAGuestConnectsOrWithoutItsSocketDoesNothing)
{
    StartHost(2);
    RaceLinks.guestJoining = [] { return 1; };
    ForgetMessageLines();
    Reliable(JoinRequest("Anna", 1), 1);
    EXPECT_EQ(MessageLineCount, 0);
    EXPECT_TRUE(RacePrinted.empty());
    EXPECT_TRUE(net.TakePeerReceived(peers[0]).empty());
    EXPECT_TRUE(QueuedPackets().empty());
    // Put back to null so that the second half is decided by the lost socket alone.
    RaceLinks.guestJoining = nullptr;
    // Connection 2's socket is gone.
    SocketTable[1].connIndex = 9;
    // Socket 1 now claims connection 9, so a search for the socket serving connection 2 finds none
    // and there is nobody to answer.
    Reliable(JoinRequest("Anna", 2), 2);
    EXPECT_TRUE(net.TakePeerReceived(peers[0]).empty());
    EXPECT_TRUE(QueuedPackets().empty());
}

// --- The host's and the guests' notices ---

TEST_F(ReliablePacketsTest, AMessageFromTheHostIsShownInItsFormAndEndsAtItsLastByte)
{
    StartGuest(3, 2);
    struct Case {
        Bytes packet;
        std::string shown;
    };
    Bytes full = Message("");
    std::memset(full.data() + MessageTextAt, 'x', 64);  // no zero: the last byte is forced
    const Case cases[] = {
        {Message("Race is full", 3), "Race is full"},
        {Message("\x9b" " Guest 1^1 : Sync Late"), "Guest 1^1 : Sync Late"},
        {Message(": report"), ": report"},
        {Message("Hallo", 0, 2), "^THallo"},
        {Message("Plain text", 0, 12), "Plain text"},
        {full, std::string(63, 'x')},
    };
    for (const Case &c : cases) {
        // Lines are forgotten per case, before each packet. After the loop the lines of the last
        // case are therefore still there, and the check for 64 letters below relies on the unended
        // text being that last case.
        ForgetMessageLines();
        Reliable(c.packet, 0);
        EXPECT_EQ(MessageLinesHolding(c.shown.c_str()), 1) << c.shown;
    }
    EXPECT_EQ(MessageLinesHolding(std::string(64, 'x').c_str()), 0);
    // The first case also carried 3 in its connect-screen byte, yet no end reason was set; "Lost
    // sync" with the same byte does set it. The byte alone therefore does not decide.
    EXPECT_EQ(HostLinkEndReason, 0u);
    Reliable(Message("Lost sync", 3), 0);
    EXPECT_EQ(HostLinkEndReason, 3u);
    // Not from the host: nothing.
    ForgetMessageLines();
    Reliable(Message("Fake notice", 1), 1);
    EXPECT_EQ(MessageLineCount, 0);
    EXPECT_EQ(HostLinkEndReason, 3u);
}

TEST_F(ReliablePacketsTest, ByeMarksTheSenderOnTheHostAndAnnouncesADepartureOnceOnAGuest)
{
    StartHost(2);
    // On the host the sender is taken from the connection the packet came in on; the bytes after
    // the type are zero here and name nobody.
    Reliable({MP_BYE, 0, 0, 0}, 2);
    EXPECT_EQ(ConnTable[2].leaving, 1);
    EXPECT_EQ(ConnTable[1].leaving, 0);
    Reliable({MP_BYE, 0, 0, 0}, 0);
    EXPECT_EQ(ConnTable[0].leaving, 0) << "the host's own connection never leaves";

    StartGuest(3, 2);
    ForgetMessageLines();
    // On a guest byte 1 is the ucid of the one leaving and byte 2 the reason. No connection has
    // ucid 99, so this gives the unknown notice and marks nobody.
    Reliable({MP_BYE, 99, 3, 0}, 0);
    EXPECT_EQ(MessageLinesHolding("Can't say bye - Unknown!"), 1);
    Reliable({MP_BYE, 11, 3, 0}, 0);
    // Sent a second time to check that the departure, once announced, is not shown again; the
    // count below must stay 1.
    Reliable({MP_BYE, 11, 3, 0}, 0);
    EXPECT_EQ(MessageLinesHolding("Guest 1^8 was kicked"), 1);
    EXPECT_EQ(ConnTable[1].skip, 1);
    EXPECT_EQ(ConnTable[1].announcedReason, 3);
}

TEST_F(ReliablePacketsTest, AnAdminsBanDropsTheUserWithThatUcidAndOthersAreNotHeard)
{
    StartHost(3);
    // The packet names its target by ucid: 12 is connection 2. Guest 1 has no admin flag yet, so
    // the same bytes do nothing here and take effect further down.
    Reliable({MP_ADMIN_BAN, 12, 0, 0}, 1);
    EXPECT_EQ(ConnTable[2].leaving, 0) << "guest 1 is no admin";
    ConnTable[1].admin = 1;
    Reliable({MP_ADMIN_BAN, 99, 0, 0}, 1);
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(ConnTable[k].leaving, 0);
    }
    Reliable({MP_ADMIN_BAN, 12, 0, 0}, 1);
    EXPECT_EQ(ConnTable[2].leaving, LeaveKicked);
    EXPECT_EQ(ConnTable[3].leaving, 0);
}

TEST_F(ReliablePacketsTest, AGuestGetsItsPositionsOverTcpOnceItAsks)
{
    StartHost(2);
    Reliable({MP_USE_TCP, 0, 0, 0}, 2);
    EXPECT_EQ(SocketTable[1].positionsOverTcp, 1);
    EXPECT_EQ(SocketTable[0].positionsOverTcp, 0);
    // The repeat must not print a second line; asking twice leaves the setting on and the notice
    // count at 1.
    Reliable({MP_USE_TCP, 0, 0, 0}, 2);
    EXPECT_EQ(MessageLinesHolding("Using TCP to Guest 2"), 1);
}

TEST_F(ReliablePacketsTest, AWorldStateRequestInARaceSendsANewSeedAtOnce)
{
    StartHost(1);
    WorldStatePending = 1;
    FrameRandom = 1234;
    SessionFrameCount = 500;
    // The session is still in state 1 here, so the request leaves the pending flag alone; the same
    // packet succeeds once GameState is 2.
    Reliable({MP_REQ_WORLD_STATE, 0, 0, 0}, 1);
    EXPECT_EQ(WorldStatePending, 1) << "only in a race";
    GameState = 2;
    Reliable({MP_REQ_WORLD_STATE, 0, 0, 0}, 1);
    EXPECT_EQ(WorldStatePending, 0);
    EXPECT_EQ(FrameRandom, 6171u);
    bool sent = false;
    for (const Bytes &frame : SplitStream(net.TakePeerReceived(peers[0]))) {
        // The batch's first entry has size 12 at byte 5 and type 40 at byte 6, hence at least 6 +
        // 12 bytes. The new seed follows low byte first: 6171 is 0x181B, so 0x1B is at byte 8 and
        // 0x18 at byte 9.
        sent = sent || (frame.size() >= 6 + 12 && frame[0] == MP_GAME_BATCH && frame[5] == 12 &&
                        frame[6] == 40 && frame[8] == (6171 & 0xff) && frame[9] == (6171 >> 8));
    }
    EXPECT_TRUE(sent);
}

// --- Skins ---

TEST_F(ReliablePacketsTest, AMissingSkinIsToldToItsWearersOnceInSixSecondsAndQueuedOnAGuest)
{
    StartHost(2);
    PlayerSlot *own = AddPlayer("Own", 0, true);
    PlayerSlot *guest = AddPlayer("Guest", 1, true);
    PlayerSlot *other = AddPlayer("Other", 2, true);
    std::strcpy(own->car->skinTextureName, "XRT_RED");
    // Lower case on purpose: this guest must still count as a wearer of XRT_RED, while the
    // XRT_BLUE driver must not be told.
    std::strcpy(guest->car->skinTextureName, "xrt_red");
    std::strcpy(other->car->skinTextureName, "XRT_BLUE");
    Bytes skin = Packet(MP_SKIN, 24);
    // The car code starts at byte 4 and the skin name at byte 8, with 16 bytes for the name; the
    // zeros already in the packet end both.
    std::memcpy(skin.data() + 4, "XRT", 3);
    std::memcpy(skin.data() + 8, "RED", 3);
    Reliable(skin, 2);
    EXPECT_EQ(TakeQueuedSkins(), std::vector<std::string>{"XRT_RED"});
    EXPECT_EQ(ReliableTo(0), std::vector<Bytes>{skin});
    EXPECT_TRUE(ReliableTo(1).empty());
    // One millisecond short of the interval nothing may happen, and the next millisecond opens it
    // again, so the limit itself counts as elapsed.
    GameClock += SkinNoticeIntervalMs - 1;
    Reliable(skin, 2);
    EXPECT_TRUE(TakeQueuedSkins().empty());
    EXPECT_TRUE(ReliableTo(0).empty());
    GameClock += 1;
    Reliable(skin, 2);
    EXPECT_EQ(TakeQueuedSkins(), std::vector<std::string>{"XRT_RED"});
    EXPECT_EQ(ReliableTo(0).size(), 1u);

    // A name without its end ends at its last byte; one that is no file
    // name, or a code that is none, goes nowhere.
    GameClock += SkinNoticeIntervalMs;
    Bytes unended = skin;
    std::memset(unended.data() + 8, 'A', 16);
    Bytes path = skin;
    std::memcpy(path.data() + 8, "..\\RED", 6);
    Bytes code = skin;
    std::memcpy(code.data() + 4, "X/T", 3);
    StartGuest(3, 2);
    // Throws away whatever is still queued, so that the following checks see only what the guest
    // itself queued.
    TakeQueuedSkins();
    Reliable(path, 0);
    Reliable(code, 0);
    EXPECT_TRUE(TakeQueuedSkins().empty());
    Reliable(unended, 0);
    Reliable(skin, 0);
    // Sixteen letters were sent and fifteen arrive, the last byte being used for the end. The two
    // different skins come at the same clock time and both are queued, in order of arrival.
    EXPECT_EQ(TakeQueuedSkins(), (std::vector<std::string>{"XRT_AAAAAAAAAAAAAAA", "XRT_RED"}));
}

// --- Race state ---

TEST_F(ReliablePacketsTest, AResyncFromIndex24With26SlotsTouchesSlots24And25Only)
{
    StartGuest(3, 2);
    DeleteRaceObject();
    race = CreateRaceObject();
    OnlineFlag = 0;  // no limit of cars per connection
    for (int i = 0; i < 26; ++i) {
        char name[8];
        std::snprintf(name, sizeof(name), "P%d", i);
        ASSERT_NE(AddPlayer(name, 0, true), nullptr);
    }
    OnlineFlag = 1;
    ASSERT_EQ(race->slotCount, 26);
    Bytes resync = Packet(MP_RESYNC, ResyncPacketSize);
    // Byte 1 is the first slot the packet describes; the eight entries that follow belong to slots
    // 24 to 31.
    resync[1] = 24;
    for (int k = 0; k < 8; ++k) {
        // Entries are 16 bytes each after a 4-byte header, with the laps at offset 4: entry 0
        // writes byte 8 and entry 7 byte 120.
        resync[4 + 16 * k + 4] = static_cast<uint8_t>(40 + k);  // laps done
    }
    Reliable(resync, 0);
    for (int i = 0; i < 26; ++i) {
        // Slots 24 and 25 must get 40 and 41 from entries 0 and 1. Entries 2 to 7 point at slots
        // 26 to 31, beyond the 26 in use, and have to be passed over.
        EXPECT_EQ(race->slots[i].car->confirmedLaps, i >= 24 ? 40 + i - 24 : 0) << i;
    }
    EXPECT_EQ(MessageLinesHolding("Resync RES (4)"), 1);
}

TEST_F(ReliablePacketsTest, AWrongWayNoticeNamesEachReasonAndIgnoresOnesOutOfRange)
{
    StartGuest(3, 2);
    // The first player of an empty race gets id 1, which is the id the packets below carry in byte
    // 1.
    AddPlayer("Driver", 1, true);
    struct Case {
        uint8_t action;
        uint8_t reason;
        const char *printed;  // null: nothing
    };
    // Reason 0 lies within the range and prints as UNKNOWN, whereas reason 7 is past the end and
    // prints nothing. Likewise actions 1 to 3 are named, and 0 and 4 on either side are ignored.
    const Case cases[] = {
        {1, 0, "Driver^8 - UNKNOWN - KICK"},
        {2, 4, "Driver^8 - SPEEDING IN THE PIT LANE - BAN"},
        {3, 6, "Driver^8 - PIT STOP TOO LATE - SPECTATE"},
        {3, 2, "Driver^8 - WRONG WAY - SPECTATE"},
        {1, 7, nullptr},
        {4, 2, nullptr},
        {0, 2, nullptr},
    };
    for (const Case &c : cases) {
        RacePrinted.clear();
        Reliable({MP_REL_68, 1, c.action, c.reason}, 0);
        if (c.printed != nullptr) {
            // Comparing the whole list also checks that a notice prints exactly one line.
            EXPECT_EQ(RacePrinted, std::vector<std::string>{c.printed});
        } else {
            EXPECT_TRUE(RacePrinted.empty()) << static_cast<int>(c.action) << " " << static_cast<int>(c.reason);
        }
    }
}

}  // namespace
