/*
 * Drives the host list screen through its states on a fake network and a clock that moves only
 * when a test moves it. Master packets are handed straight to the packet handler, which fills the
 * global HostList. Frame() then runs the screen pass by pass from the received list through the
 * UDP check and the TCP check to the shown list. The tests read the queries the screen sent,
 * answer them as a host would and compare the records and counters that result. A list must be
 * complete before StartUdpCheck(), and a query goes out in a later pass than the one that opens
 * the socket.
 */
#include "screens/host_list_screen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "core/main_window.h"
#include "core/shell_globals.h"
#include "core/settings.h"
#include "net/connect_thread.h"
#include "net/fake_network.h"
#include "net/game_batch.h"
#include "net/host_query.h"
#include "net/join_messages.h"
#include "net/master_link.h"
#include "net/meeting_room.h"
#include "screens/connect_screen.h"
#include "net/socket_layer.h"
#include "ui/dialogs.h"
#include "ui/interface_items.h"
#include "ui/message_lines.h"
#include "item_text.h"

#include "shown_text.h"

namespace {

namespace fs = std::filesystem;

// Wall time in milliseconds, read by the screen through FakeWallClock. It stands still between
// explicit steps, which is why pings and timeouts can be compared with exact numbers.
uint32_t FakeWallMs = 0;
uint32_t FakeWallClock()
{
    return FakeWallMs;
}

constexpr auto TextShown = shown_text::InLinesOrBox;

// A host on the scripted network: 10.0.1.n, port 63392 + n.
NetAddress HostAddress(int n)
{
    return NetAddress{0x0a000100u + static_cast<uint32_t>(n), static_cast<uint16_t>(63392 + n)};
}

// The master's 8-byte entry of a host.
void WriteEntry(uint8_t *out, NetAddress address, uint8_t flags)
{
    // The address goes out with its highest byte first but the port with its lowest first. Host 1
    // becomes 0a 00 01 01 a1 f7, followed by the flags and a zero.
    out[0] = static_cast<uint8_t>(address.ip >> 24);
    out[1] = static_cast<uint8_t>(address.ip >> 16);
    out[2] = static_cast<uint8_t>(address.ip >> 8);
    out[3] = static_cast<uint8_t>(address.ip);
    WriteLe16(out + 4, address.port);
    out[6] = flags;
    out[7] = 0;
}

// The host list screen on the scripted network over a stand-in entry page,
// with the wall clock in the test's hand. The master link is left out: its
// packets go straight to HandleMeetingPacket.
class HostListScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedGraphics = GraphicsEnabled;
        GraphicsEnabled = 0;
        NetworkDebug = 1;
        ClearMessageLines();
        // The host records are global and outlive a screen, so they are emptied both before and
        // after each test.
        ClearHostRecords();
        FakeWallMs = 100000;
        SetHostListClock(FakeWallClock);
        fs::create_directories("data/misc");
        // TearDown restores these by position, 0 for RulesY up to 4 for MpFilter, so the order
        // here and there must change together.
        saved = {RulesY, RulesN, FlagsY, FlagsN, MpFilter};
        RulesY = RulesN = FlagsY = FlagsN = MpFilter = 0;
        InitMenuPage(&parent, nullptr, nullptr, nullptr, nullptr, "entry", 1);
        screen = static_cast<HostListScreen *>(OpenHostListScreen(&parent));
    }
    void TearDown() override
    {
        if (screen != nullptr) {
            // The screen is closed and given one last pass to free itself first, while the network
            // and the test clock it uses are still in place.
            HostListScreenPage::OnClose(screen);
            ClosePage(screen);
            screen->Run(screen);
        }
        StopNetworking();
        ResetSessionAsHost();
        ClearHostRecords();
        SetHostListClock(nullptr);
        RulesY = saved[0];
        RulesN = saved[1];
        FlagsY = saved[2];
        FlagsN = saved[3];
        MpFilter = saved[4];
        NetworkDebug = 0;
        GraphicsEnabled = savedGraphics;
        ClearMessageLines();
    }
    MenuPage *Frame(uint32_t ms = 0)
    {
        // Time moves before the pass, so Frame(1001) is a pass that finds itself 1001 ms after the
        // last reading.
        FakeWallMs += ms;
        MenuPage *next = screen->Run(screen);
        if (next != screen) {
            // The screen has freed itself. Without this, TearDown would close it a second time.
            screen = nullptr;
        }
        return next;
    }
    void Master(std::vector<uint8_t> bytes)
    {
        HandleMeetingPacket(0, static_cast<int>(bytes.size()), bytes.data());
    }
    void Header(int count)
    {
        std::vector<uint8_t> header(8, 0);
        // The header is 8 bytes with 20 in the first and the host count in bytes 2 and 3, low byte
        // first: 25 hosts give 20, 0, 25, 0 and four zeros.
        header[0] = 20;
        WriteLe16(header.data() + 2, static_cast<uint16_t>(count));
        Master(header);
    }
    // The master's list of hosts 1..count (flags per host), in packets of
    // at most 10 entries (80 bytes each, the last one partly used).
    void MasterList(const std::vector<uint8_t> &flags)
    {
        // The state is set by hand, because without a master link nothing else brings the screen
        // to the point where it expects a list.
        screen->state = HostListWaitReply;
        Header(static_cast<int>(flags.size()));
        for (size_t first = 0; first < flags.size(); first += 10) {
            // Each packet has the full 80 bytes even when fewer entries remain. With 25 hosts the
            // third carries 5 entries and 40 zero bytes, so the receiver has to stop by the count
            // from the header.
            std::vector<uint8_t> packet(80, 0);
            for (size_t i = first; i < flags.size() && i < first + 10; ++i) {
                // The offset restarts in each packet while the host number runs on: index 20 is
                // written at offset 0 of the third packet as host 21.
                WriteEntry(packet.data() + 8 * (i - first), HostAddress(static_cast<int>(i) + 1), flags[i]);
            }
            Master(packet);
        }
    }
    // From the whole list to the UDP check with its socket open.
    NetAddress StartUdpCheck()
    {
        // Needs a complete list from MasterList() first. The checks are EXPECT and not ASSERT
        // because a fatal check cannot be used in a function that returns a value.
        EXPECT_EQ(screen->state, HostListReceived);
        Frame();
        EXPECT_EQ(screen->state, HostListUdpCheck);
        NetAddress local;
        EXPECT_TRUE(net.LocalAddress(screen->udpSocket, &local));
        // Just the port of the bound socket is kept. The address is replaced by loopback, and the
        // result is where the hosts' answers are sent.
        local.ip = NetLoopbackIp;
        return local;
    }
    // The query a host got: {id, parts}.
    struct Query {
        uint16_t id;
        uint16_t parts;
    };
    std::vector<Query> QueriesTo(NetAddress host)
    {
        std::vector<Query> queries;
        // Taking the datagrams removes them, so a second call for the same host returns newer ones
        // alone. The tests rely on this when they expect exactly one details query after the name
        // query.
        for (const auto &datagram : net.TakeSentDatagrams(host)) {
            if (datagram.bytes.size() == HostQueryBytes) {
                queries.push_back({ReadLe16(datagram.bytes.data() + 2), ReadLe16(datagram.bytes.data() + 4)});
            }
        }
        return queries;
    }
    // The host answers a query as the program's own host does.
    void HostAnswers(NetAddress host, NetAddress local, const Query &query, const HostQueryFacts &facts)
    {
        // Rebuilds the query from its id and parts: size, the value 2, then id, parts, protocol
        // word and version stamp at offsets 2, 4, 6 and 8. The real answer builder reads it, so
        // question and answer are tested against each other.
        uint8_t bytes[HostQueryBytes] = {HostQueryBytes, 2};
        WriteLe16(bytes + 2, query.id);
        WriteLe16(bytes + 4, query.parts);
        WriteLe16(bytes + 6, NetProtocolWord);
        std::memcpy(bytes + 8, NetVersionStamp, 4);
        uint8_t answer[HostQueryAnswerMax];
        const int n = BuildHostQueryAnswer(answer, bytes, HostQueryBytes, facts);
        ASSERT_GT(n, 0);
        // The first address is the receiver and the second the sender. The screen compares the
        // sender with the host it asked.
        net.SendDatagram(local, host, answer, n);
    }
    static HostQueryFacts Facts(const char *name)
    {
        HostQueryFacts facts;
        facts.hostName = name;
        facts.allowedCars = 3;
        facts.maxGuests = 8;
        facts.guests = 2;
        facts.trackName = "QQ";
        // The configuration number is appended to the track name, so "QQ" with 1 is listed as
        // "QQ1".
        facts.config = 1;
        facts.maxCars = 12;
        facts.playersInRace = 3;
        return facts;
    }

    // A member of the fixture, so it is destroyed after TearDown and still serves the sockets that
    // are closed there.
    FakeNetwork net;
    MenuPage parent;
    HostListScreen *screen = nullptr;
    int savedGraphics = 0;
    std::vector<uint32_t> saved;
};

TEST_F(HostListScreenTest, TwentyFiveHostsArriveAsTenTenAndFive)
{
    MasterList(std::vector<uint8_t>(25, 0));
    EXPECT_EQ(screen->state, HostListReceived);
    ASSERT_EQ(HostList.listedCount, 25);
    // Index 24 is the last of the five entries in the third packet, so it is right only if the
    // entries continue across packets.
    EXPECT_EQ(HostList.listed[24].ip, HostAddress(25).ip);
    EXPECT_EQ(HostList.listed[24].port, HostAddress(25).port);
    EXPECT_EQ(screen->hostCount, 25);
    EXPECT_EQ(screen->Active, 1);
}

TEST_F(HostListScreenTest, MasterPacketsOutOfTheirStateCloseTheScreen)
{
    struct Case {
        const char *what;
        int state;
        std::vector<uint8_t> bytes;
        const char *text;
    };
    std::vector<uint8_t> refusal(32, 'x');
    // The 27 letters are copied without their closing zero and the other 5 bytes stay 'x', so no
    // byte of the 32 ends the text. It must still be shown without reading past the packet.
    std::memcpy(refusal.data(), "Host name is already in use", 27);
    const Case cases[] = {
        {"entries before the header", HostListWaitReply, std::vector<uint8_t>(80, 0), "Unexpected server packet"},
        {"a header while hosts come", HostListWaitHosts, {20, 0, 3, 0, 0, 0, 0, 0}, "Unexpected server packet"},
        {"a size of no packet", HostListWaitReply, std::vector<uint8_t>(244, 0), "Unexpected size packet"},
        {"a refusal without its end", HostListWaitReply, refusal, "Host name is already in use"},
    };
    for (const Case &c : cases) {
        ClearMessageLines();
        screen->closeScreen = 0;
        screen->state = c.state;
        if (c.state == HostListWaitHosts) {
            // A header would have made room for the records before this state. Three records match
            // the count of 3 in the case's second header.
            AddHostRecord(3);
        }
        Master(c.bytes);
        EXPECT_EQ(screen->closeScreen, 1) << c.what;
        EXPECT_TRUE(TextShown(c.text)) << c.what;
    }
    // A user's name belongs to the room: the screen stays.
    screen->closeScreen = 0;
    std::vector<uint8_t> name(32, 0);
    // This packet has the same 32 bytes and meets the same state as the refusal above, so its
    // contents have to decide that it is a name.
    name[0] = 7;
    name[4] = 9;
    std::memcpy(name.data() + 8, "Rita", 4);
    Master(name);
    EXPECT_EQ(screen->closeScreen, 0);
    // An empty list goes straight to the end of the checks.
    screen->state = HostListWaitReply;
    Header(0);
    EXPECT_EQ(screen->state, HostListChecked);
}

TEST_F(HostListScreenTest, UdpCheckAsksNameThenDetailsAndListsTheHost)
{
    MasterList({HostFlagAnswersUdp, HostFlagAnswersUdp});
    const NetAddress local = StartUdpCheck();
    Frame();  // one new query a frame
    std::vector<Query> first = QueriesTo(HostAddress(1));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].parts, HostPingParts);
    EXPECT_TRUE(QueriesTo(HostAddress(2)).empty());
    // The name answer comes after 40 ms and the details answer after 30. The listed ping is 30, so
    // the later measurement is the one that counts.
    FakeWallMs += 40;
    HostAnswers(HostAddress(1), local, first[0], Facts("one"));
    Frame();
    const std::vector<Query> details = QueriesTo(HostAddress(1));
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(details[0].parts, HostDetailsParts);
    FakeWallMs += 30;
    HostAnswers(HostAddress(1), local, details[0], Facts("one"));
    Frame();
    ASSERT_EQ(HostList.shownCount, 1);
    const HostRecord &shown = HostList.shown[0];
    EXPECT_STREQ(shown.name, "one");
    EXPECT_EQ(shown.state, HostComplete);
    EXPECT_EQ(shown.ping, 30);
    EXPECT_STREQ(shown.version, "Z28");
    EXPECT_EQ(shown.versionKey, 0x5a1c);
    EXPECT_EQ(shown.allowedCars, 3u);
    EXPECT_EQ(shown.guests, 2);
    EXPECT_EQ(shown.maxGuests, 8);
    EXPECT_EQ(shown.maxCars, 12);
    EXPECT_EQ(shown.playersInRace, 3);
    EXPECT_STREQ(shown.track, "QQ1");
    // The second host never answers: no reply, then the TCP step.
    const std::vector<Query> second = QueriesTo(HostAddress(2));
    ASSERT_EQ(second.size(), 1u);
    // The second query went out one pass after the first, and 30 ms have passed since then. With
    // 1001 more it is over the limit, and the same pass ends the UDP check and closes its socket.
    Frame(1001);
    EXPECT_EQ(HostList.noReply, 1);
    EXPECT_EQ(screen->state, HostListTcpCheck);
    EXPECT_EQ(screen->udpSocket, NoNetSocket);
    // Both hosts were marked as answering UDP, so the TCP check has nobody to ask and the next
    // pass shows the list.
    Frame();
    EXPECT_EQ(screen->state, HostListShown);
}

TEST_F(HostListScreenTest, AQuerySlotGivesUpAfterMoreThanOneSecond)
{
    MasterList({HostFlagAnswersUdp});
    StartUdpCheck();
    Frame();
    ASSERT_EQ(QueriesTo(HostAddress(1)).size(), 1u);
    // Exactly 1000 ms is still within the wait, and one more millisecond ends it, so the
    // comparison must be strictly greater.
    Frame(1000);
    EXPECT_EQ(HostList.noReply, 0);
    EXPECT_EQ(screen->state, HostListUdpCheck);
    Frame(1);
    EXPECT_EQ(HostList.noReply, 1);
    EXPECT_EQ(screen->state, HostListTcpCheck);
}

TEST_F(HostListScreenTest, InvalidDetailsAnswersCountAsNoReply)
{
    struct Case {
        const char *what;
        int maxGuests, guests, freeAdmin;
        bool valid;
    };
    const Case cases[] = {
        {"fine", 8, 2, 1, true},
        {"max guests 0", 0, 0, 0, false},
        {"max guests 49", 49, 2, 0, false},
        {"guests 49", 8, 49, 0, false},
        {"admin slots equal to max guests", 8, 2, 8, false},
    };
    for (const Case &c : cases) {
        // The counters start from zero in each case, so canJoin and noReply can be compared with 0
        // or 1.
        ClearHostRecords();
        MasterList({HostFlagAnswersUdp});
        const NetAddress local = StartUdpCheck();
        Frame();
        const std::vector<Query> ping = QueriesTo(HostAddress(1));
        ASSERT_EQ(ping.size(), 1u);
        // The first answer is a good one in each case, so a failure can come from the details
        // answer alone.
        HostAnswers(HostAddress(1), local, ping[0], Facts("h"));
        Frame();
        const std::vector<Query> details = QueriesTo(HostAddress(1));
        ASSERT_EQ(details.size(), 1u);
        HostQueryFacts facts = Facts("h");
        facts.maxGuests = c.maxGuests;
        facts.guests = c.guests;
        facts.freeAdminSlots = c.freeAdmin;
        HostAnswers(HostAddress(1), local, details[0], facts);
        Frame();
        EXPECT_EQ(HostList.canJoin, c.valid ? 1 : 0) << c.what;
        EXPECT_EQ(HostList.noReply, c.valid ? 0 : 1) << c.what;
        // Puts the screen back before its check without closing it. The next StartUdpCheck() then
        // opens a socket of its own.
        screen->state = HostListReceived;
        NetSockets().Close(screen->udpSocket);
        screen->udpSocket = NoNetSocket;
    }
}

TEST_F(HostListScreenTest, TextAnswersAreGroupedAndAnUnendedTextIsUnknownError)
{
    MasterList({HostFlagAnswersUdp, HostFlagAnswersUdp, HostFlagAnswersUdp});
    const NetAddress local = StartUdpCheck();
    // One query goes out in a pass, so three passes are needed before the three hosts can be read.
    Frame();
    Frame();
    Frame();
    for (int n = 1; n <= 3; ++n) {
        const std::vector<Query> queries = QueriesTo(HostAddress(n));
        ASSERT_EQ(queries.size(), 1u);
        uint8_t answer[HostQueryTextAnswerSize];
        BuildUdpText(answer, queries[0].id, "Host is KZV Z30");
        if (n == 3) {
            // The 4 leading bytes with the query id stay valid, so the answer is matched to host
            // 3. Its text has no closing zero, and "Unknown error" is listed in its place.
            std::memset(answer + 4, 'x', HostQueryTextAnswerSize - 4);
        }
        net.SendDatagram(local, HostAddress(n), answer, sizeof(answer));
    }
    // An answer from the wrong address or with the wrong size is not taken.
    uint8_t stray[HostQueryTextAnswerSize];
    BuildUdpText(stray, 1, "stray");
    net.SendDatagram(local, HostAddress(9), stray, sizeof(stray));
    // This one comes from a host that was asked, but the size given in its first byte is wrong.
    // The length of the datagram itself is unchanged.
    stray[0] = 40;
    net.SendDatagram(local, HostAddress(1), stray, sizeof(stray));
    Frame();
    ASSERT_EQ(HostList.shownCount, 2);
    EXPECT_STREQ(HostList.shown[0].name, "Unknown error");
    // In a grouped text row the port field holds the number of hosts that sent the text, here 1
    // and 2, which the list later draws in brackets.
    EXPECT_EQ(HostList.shown[0].port, 1);
    EXPECT_STREQ(HostList.shown[1].name, "Host is KZV Z30");
    EXPECT_EQ(HostList.shown[1].port, 2);
    // Counts hosts and not rows: two with the same text and one with the unreadable text make 3.
    EXPECT_EQ(HostList.wrongVersion, 3);
    // No host is left for the TCP check: the list shows each text once,
    // with its count.
    Frame();
    EXPECT_EQ(screen->state, HostListShown);
    BeginInterfaceFrame();
    Frame();
    EXPECT_NE(item_text::Find("Host is KZV Z30 [2]"), nullptr);
    EXPECT_NE(item_text::Find("Unknown error [1]"), nullptr);
    EXPECT_NE(item_text::Find("Can join 0 - [No reply 0] - [Wrong version 3] "), nullptr);
}

TEST_F(HostListScreenTest, TcpCheckAsksNameAndPingOfAHostWithoutUdp)
{
    net.ListenRemote(HostAddress(1));
    // Without the UDP flag the host gets no UDP query, so a single pass after the socket opens
    // leads on to the TCP check.
    MasterList({0});
    StartUdpCheck();
    Frame();
    ASSERT_EQ(screen->state, HostListTcpCheck);
    Frame();
    ASSERT_EQ(screen->checkSlots[0].state, CheckSlotConnecting);
    const int threadSlot = screen->checkSlots[0].threadSlot;
    // Real time is used here, because the connection is made on a thread that does not follow the
    // test clock. The limit of ten seconds turns a hang into a failure.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto slotState = [threadSlot] {
        // The connecting thread writes this slot too, so its state is read under the lock. The
        // lock is released before each sleep.
        std::lock_guard<std::mutex> lock(NetLock);
        return ConnectThreadSlots[threadSlot].state;
    };
    while (slotState() != 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Frame();
    ASSERT_EQ(screen->checkSlots[0].state, CheckSlotConnected);
    const FakeNetwork::Peer host = net.TakeRemoteConnection(HostAddress(1));
    ASSERT_NE(host, FakeNetwork::NoPeer);
    std::vector<uint8_t> sent = net.TakePeerReceived(host);
    // A size byte precedes each packet on the connection, so the handshake starts at index 1 and
    // its step is found at 1 + 5. The replies below send their size byte first in the same way.
    ASSERT_EQ(sent.size(), 1u + ShortHandshakeSize);
    EXPECT_EQ(sent[1 + 5], StepSendName);

    uint8_t name[HostNameReplySize];
    BuildHostNameReply(name, 3, 10, HostRuleCruise, "tcp host");
    const uint8_t nameSize = HostNameReplySize;
    // 25 ms until the name reply is reported as the first ping, then 15 ms until the ping reply.
    // The record keeps the 15.
    FakeWallMs += 25;
    net.PeerSend(host, &nameSize, 1);
    net.PeerSend(host, name, sizeof(name));
    Frame();
    sent = net.TakePeerReceived(host);
    ASSERT_EQ(sent.size(), 1u + ShortHandshakeSize);
    EXPECT_EQ(sent[1 + 5], StepSendPing);
    EXPECT_TRUE(TextShown("Got first ping 25"));

    uint8_t ping[HostPingReplySize];
    BuildHostPingReply(ping, "QQ2R", 0x1c5a, 1, 5);
    const uint8_t pingSize = HostPingReplySize;
    FakeWallMs += 15;
    net.PeerSend(host, &pingSize, 1);
    net.PeerSend(host, ping, sizeof(ping));
    Frame();
    Frame();
    ASSERT_EQ(HostList.shownCount, 1);
    const HostRecord &shown = HostList.shown[0];
    EXPECT_STREQ(shown.name, "tcp host");
    EXPECT_EQ(shown.ping, 15);
    EXPECT_EQ(shown.guests, 3);
    EXPECT_EQ(shown.maxGuests, 10);
    EXPECT_EQ(shown.freeAdminSlots, 1);
    EXPECT_EQ(shown.ruleFlags, HostRuleCruise);
    EXPECT_EQ(shown.allowedCars, 5u);
    EXPECT_STREQ(shown.version, "Z28");
    EXPECT_STREQ(shown.track, "QQ2R");
    // Once the last reply is in, the connection must be given up: the count of connected sockets
    // is back to 0 when the list is shown.
    EXPECT_EQ(ConnectedSocketCount.load(), 0);
    EXPECT_EQ(screen->state, HostListShown);
}

TEST_F(HostListScreenTest, TcpReplyChecks)
{
    struct Case {
        const char *what;
        uint8_t recordState;
        std::vector<uint8_t> bytes;
        uint8_t after;
        const char *text;
    };
    // The name field is filled with 'n' to the end, after 1 guest and 8 maximum guests in the
    // first two bytes. The good reply differs just by the zero at byte 35, so the missing end
    // alone fails the first case.
    std::vector<uint8_t> name(HostNameReplySize, 'n');
    name[0] = 1;
    name[1] = 8;
    std::vector<uint8_t> goodName = name;
    goodName[35] = 0;
    std::vector<uint8_t> tooMany = goodName;
    tooMany[1] = 49;
    std::vector<uint8_t> refusal(32, 0);
    std::memcpy(refusal.data(), "Host is full", 12);
    // A reply is judged against what the record is waiting for: the same good name fails when a
    // name has already been answered. A refusal is no failure but has its own state.
    const Case cases[] = {
        {"name unended", HostNameAsked, name, HostFailed, "Corrupted NameReply"},
        {"49 max guests", HostNameAsked, tooMany, HostFailed, "Corrupted NameReply"},
        {"name after name", HostNameAnswered, goodName, HostFailed, "Unexpected NameReply"},
        {"ping before name", HostNameAsked, std::vector<uint8_t>(12, 0), HostFailed, "Unexpected PingReply"},
        {"refusal", HostNameAsked, refusal, HostRefused, nullptr},
    };
    for (const Case &c : cases) {
        ClearMessageLines();
        ClearHostRecords();
        AddHostRecord(1);
        HostList.listedCount = 1;
        HostList.listed[0] = {};
        HostList.listed[0].state = c.recordState;
        screen->checkSlots[1] = {};
        // Slot 1 is cleared and then marked as connected. Left at zero otherwise, it belongs to
        // record 0, the one checked below.
        screen->checkSlots[1].state = CheckSlotConnected;
        HandleHostQueryReply(1, static_cast<int>(c.bytes.size()), c.bytes.data());
        EXPECT_EQ(HostList.listed[0].state, c.after) << c.what;
        if (c.text != nullptr) {
            EXPECT_TRUE(TextShown(c.text)) << c.what;
        }
    }
    // The refusal's text is kept as the host's name. This reads the record left by the last case,
    // so the refusal must stay at the end of the table.
    EXPECT_STREQ(HostList.listed[0].name, "Host is full");
}

TEST_F(HostListScreenTest, WithoutAMasterServerTheScreenSaysSoAndCloses)
{
    Frame();
    EXPECT_EQ(screen->state, HostListConnecting);
    // The master thread fails on its own time: each frame looks again.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The loop ends as soon as the screen asks to close. If that does not happen in ten seconds,
    // the check below fails.
    while (!screen->closeScreen && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Frame();
    }
    EXPECT_EQ(screen->closeScreen, 1);
    EXPECT_TRUE(TextShown("master server"));
}

}  // namespace

namespace {

std::vector<std::vector<uint8_t>> RoomSent;
// Takes the place of the real sender and keeps a copy of each packet. Returning true tells the
// room that the packet went out.
bool RecordRoomPacket(const uint8_t *bytes, int n)
{
    RoomSent.emplace_back(bytes, bytes + n);
    return true;
}

int UpdatePackets = 0;
void CountUpdatePacket(HostListScreen *, int, const uint8_t *)
{
    ++UpdatePackets;
}

TEST_F(HostListScreenTest, RoomPacketsReachTheRoomAndUpdatePacketsTheirHook)
{
    MeetingRoomMode = RoomModeRoom;
    RoomSent.clear();
    SetRoomPacketSender(RecordRoomPacket);
    UpdatePackets = 0;
    HostListUpdatePacketHook = CountUpdatePacket;
    screen->state = HostListWaitReply;
    // The users on entry: two, one of them known by name later.
    std::vector<uint8_t> users(132, 0);
    // The users follow a 4-byte head in steps of 4 bytes. The numbers 5 and 6 are set and the
    // remaining entries are zero, which must not be counted, so the room has 2 users.
    users[4] = 5;
    users[8] = 6;
    Master(users);
    EXPECT_EQ(screen->state, HostListShown);
    EXPECT_EQ(screen->room.userCount, 2);
    EXPECT_FALSE(RoomSent.empty());  // the first unknown name is asked for
    std::vector<uint8_t> chat(28, 0);
    // The first byte names the user who speaks, here the 5 from the list above. The text starts at
    // byte 4, and the newest line is the last of the room's lines.
    chat[0] = 5;
    std::memcpy(chat.data() + 4, "hello all", 9);
    Master(chat);
    EXPECT_STREQ(screen->room.lines[RoomLineCount - 1].text, "hello all");
    // The update packets go to their hook; a packet of their size with
    // another tag is dropped; neither closes the screen.
    std::vector<uint8_t> sut = {'S', 'U', 'T', 0};
    std::vector<uint8_t> aui(136, 0);
    std::memcpy(aui.data(), "AUI", 3);
    std::vector<uint8_t> other(144, 1);
    Master(sut);
    Master(aui);
    Master(other);
    EXPECT_EQ(UpdatePackets, 2);
    EXPECT_EQ(screen->closeScreen, 0);
    // The master's close: the link closes next frame.
    Master({4, 0, 0, 0});
    // The packet just sets a flag, so the link is not closed while its own packet is being
    // handled. It has 4 bytes like the first update packet, so the contents decide between them.
    EXPECT_EQ(screen->closeLinkNextFrame, 1);
    // The hook, the sender and the room mode are globals that TearDown does not touch, so the test
    // resets them itself.
    HostListUpdatePacketHook = nullptr;
    SetRoomPacketSender(nullptr);
    MeetingRoomMode = RoomModeListOnly;
}

TEST_F(HostListScreenTest, ClickingAListedHostOpensTheConnectScreenWithItsAddress)
{
    AddHostRecord(2);
    HostRecord record = {};
    std::strcpy(record.name, "picked host");
    record.state = HostComplete;
    record.ip = 0x0a000107u;
    record.port = 63399;
    record.ruleFlags = HostRuleCanReset;
    record.maxGuests = 4;
    SetHostRecordAt(record);
    RebuildHostList();
    // The checks are skipped by setting the state, since the record is already complete. The next
    // pass then draws the list as rows.
    screen->state = HostListShown;
    BeginInterfaceFrame();
    Frame();
    // Must be fatal, because the next line takes the button number from the found item. That
    // number comes from the drawn row, so the test does not depend on how rows are numbered.
    ASSERT_NE(item_text::Find("picked host"), nullptr);
    HostListScreenPage::OnButton(screen, 0, item_text::Find("picked host")->Param.i);
    ASSERT_NE(screen->Child, nullptr);
    ASSERT_EQ(ConnectScreenPtr, screen->Child);
    EXPECT_STREQ(ConnectAddress, "10.0.1.7");
    EXPECT_STREQ(ConnectPortText, "63399");
    EXPECT_STREQ(ShownHostName, "picked host");
    EXPECT_EQ(ConnectScreenPtr->hostFlags, HostRuleCanReset);
    // Closing marks the child, and the parent's next pass removes it and clears the pointer.
    ClosePage(screen->Child);
    Frame();
    EXPECT_EQ(screen->Child, nullptr);
}

TEST_F(HostListScreenTest, ATypedLineWaitsASecondAfterTheLastThenGoesToTheRoom)
{
    MeetingRoomMode = RoomModeRoom;
    // Declared up by hand, since no master is connected in this test.
    MasterLinkUp = 1;
    RoomSent.clear();
    SetRoomPacketSender(RecordRoomPacket);
    screen->state = HostListShown;
    screen->typingStamp = FakeWallMs;
    std::strcpy(screen->typedLine, "hello room");
    screen->lineHandedOver = 1;
    FakeWallMs += 1000;
    // The typing step is called directly and not through a pass, so the screen's own copy of the
    // time has to be set before each call.
    screen->now = FakeWallMs;
    UpdateHostListTyping(screen);
    EXPECT_TRUE(RoomSent.empty());
    // At 1000 ms after the last line nothing is sent, and at 1001 ms the line goes out.
    FakeWallMs += 1;
    screen->now = FakeWallMs;
    UpdateHostListTyping(screen);
    ASSERT_EQ(RoomSent.size(), 1u);
    EXPECT_EQ(RoomSent[0].size(), 28u);
    EXPECT_STREQ(reinterpret_cast<const char *>(RoomSent[0].data() + 4), "hello room");
    // The time of sending becomes the new stamp, so the next line has to wait a full second again.
    // The line is no longer marked as handed over.
    EXPECT_EQ(screen->typingStamp, FakeWallMs);
    EXPECT_EQ(screen->lineHandedOver, 0);
    MasterLinkUp = 0;
    SetRoomPacketSender(nullptr);
    MeetingRoomMode = RoomModeListOnly;
}

TEST_F(HostListScreenTest, SpaceStopsTheCheckAfterTheQueriesOut)
{
    MasterList({HostFlagAnswersUdp, HostFlagAnswersUdp, HostFlagAnswersUdp, 0});
    StartUdpCheck();
    Frame();
    ASSERT_EQ(QueriesTo(HostAddress(1)).size(), 1u);
    HostListScreenPage::OnKey(screen, ' ');
    BeginInterfaceFrame();
    Frame();
    EXPECT_NE(item_text::Find("Stopping host check"), nullptr);
    EXPECT_TRUE(QueriesTo(HostAddress(2)).empty());
    // The query already sent is not withdrawn: it has to be answered or run out before the check
    // moves on.
    Frame(1001);
    EXPECT_EQ(screen->state, HostListTcpCheck);
    Frame();
    // No TCP check starts either: the host without UDP is never asked.
    EXPECT_EQ(screen->state, HostListShown);
    EXPECT_EQ(screen->checkSlots[0].state, CheckSlotFree);
    // One and not four: the host that was asked counts as silent, while the three never asked are
    // left out of the count.
    EXPECT_EQ(HostList.noReply, 1);
}

}  // namespace

