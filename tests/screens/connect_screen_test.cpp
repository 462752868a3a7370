/*
 * Drives a guest's connect page from the form to the running session against a scripted host,
 * checking the page's state, the shown text and the bytes sent after a frame. The fixture owns the
 * network and the page: tests queue host messages, advance the wall clock with Frame, then read
 * back what the guest sent. Reading takes the bytes away, so a later check sees only newer
 * traffic. Some tests set the page's state and stamp directly or pass packets straight to
 * HandleJoinPacket, to reach one step without walking there. Settings, world and session are
 * globals, which SetUp prepares and TearDown puts back or clears.
 */
#include "screens/connect_screen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/data_stream.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/translation_table.h"
#include "net/connect_thread.h"
#include "net/fake_network.h"
#include "core/checksum.h"
#include "net/conn_frames.h"
#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/guest_time_sync.h"
#include "net/join_requests.h"
#include "net/join_state_intake.h"
#include "net/session_packets.h"
#include "net/join_messages.h"
#include "net/net_session.h"
#include "net/socket_layer.h"
#include "net/stored_passwords.h"
#include "net/downloader.h"
#include "net/skin_queue.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "race/session_clock.h"
#include "item_text.h"
#include "ui/dialogs.h"
#include "ui/interface_items.h"
#include "ui/message_lines.h"
#include "world/layout.h"
#include "world/track_sites.h"
#include "world/world.h"

#include "shown_text.h"
#include "tests/net/skin_conditions.h"

namespace {

namespace fs = std::filesystem;

// Milliseconds the page reads as wall time. Only SetUp and Frame write it, so a timeout of many
// seconds is crossed in one call and to the exact millisecond.
uint32_t FakeWallMs = 0;
uint32_t FakeWallClock()
{
    return FakeWallMs;
}

constexpr auto TextShown = shown_text::InLinesOrBox;

// The frames in a byte stream of [n][n bytes].
std::vector<std::vector<uint8_t>> SplitFrames(const std::vector<uint8_t> &stream)
{
    std::vector<std::vector<uint8_t>> frames;
    size_t at = 0;
    // A frame counts only if all its bytes are present; a cut-off tail is dropped. For {2, a, b,
    // 1, c} at goes 0, 3, 5 and gives {a, b} and {c}. A length of 0 gives an empty frame and still
    // advances by one, so the loop ends.
    while (at < stream.size() && at + 1 + stream[at] <= stream.size()) {
        frames.emplace_back(stream.begin() + static_cast<long>(at) + 1,
                            stream.begin() + static_cast<long>(at) + 1 + stream[at]);
        at += 1 + stream[at];
    }
    return frames;
}

// A guest's connect screen on the scripted network over a stand-in entry
// page, with the wall clock in the test's hand. The host at 10.0.0.5:63392
// (a local network address) listens; Connect walks the local road to state
// 11 and takes the host's end of the link.
class ConnectScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process-wide values are saved before they are changed, because TearDown must hand them
        // on to the next test as they were.
        savedGraphics = GraphicsEnabled;
        GraphicsEnabled = 0;
        NetworkDebug = 0;
        ClearMessageLines();
        FakeWallMs = 100000;
        // The clock is installed before the page opens, so a time stamp taken during opening would
        // already be on the test's time line.
        SetConnectScreenClock(FakeWallClock);
        fs::create_directories("data/misc");
        // Removed so that no test starts with the file an earlier test or run left behind.
        fs::remove("data/misc/ssp.bin");
        std::strcpy(ServerIp, "10.0.0.5");
        std::strcpy(ServerPort, "63392");
        AddressName = 0;
        HostPassword[0] = 0;
        // LoadBareWorld and SendTrack use this same first site, so the loaded world and the host's
        // track agree by name and only the weather can differ.
        std::strcpy(MapName, SiteTable[0].name);
        TrackLighting = 0;
        savedClock = GameClock;
        JoinScreenLinks.showConnectMessage = ShowConnectMessage;
        net.ListenRemote(hostAddress);
        InitMenuPage(&parent, nullptr, nullptr, nullptr, nullptr, "entry", 1);
        screen = static_cast<ConnectScreen *>(OpenConnectScreen(&parent, nullptr, nullptr, nullptr,
                                                                ConnectModeJoin, nullptr));
    }
    void TearDown() override
    {
        // Frame clears the pointer once the page has handed over to another, so only a page still
        // open is closed here. An inactive page leaves on its next Run, hence the extra call after
        // ClosePage.
        if (screen != nullptr) {
            ClosePage(screen);
            screen->Run(screen);
        }
        StopNetworking();
        ResetSessionAsHost();
        DeleteRaceObject();
        if (CurrentWorld != nullptr) {
            WorldDestroy(CurrentWorld);
        }
        SetConnectScreenClock(nullptr);
        JoinScreenLinks = {};
        // Handlers are global and the full walk registers one for time sync; clearing them keeps a
        // later test from running it.
        SetReliablePacketHandler(MP_TIME_SYNC, nullptr);
        SetReliablePacketHandler(MP_INSIM_PREFIXES, nullptr);
        SetOnline(0);
        GameClock = savedClock;
        GraphicsEnabled = savedGraphics;
        ClearMessageLines();
    }

    // One frame after ms of wall time; the page's successor when it closed.
    MenuPage *Frame(uint32_t ms = 0)
    {
        // Time moves before Run, so the page already sees the new time in this frame: Frame(1)
        // after Frame(8000) is judged at 8001.
        FakeWallMs += ms;
        MenuPage *next = screen->Run(screen);
        // A different return value means the page is finished. The pointer is dropped so that
        // neither a test nor TearDown runs it again.
        if (next != screen) {
            screen = nullptr;
        }
        return next;
    }
    // A loaded bare world of the first site with two light schemes.
    void LoadBareWorld(int lightScheme)
    {
        // Only the name and the light schemes are filled in, which is what the track comparison in
        // these tests turns on. CurrentWorld is overwritten without destroying what it held, so
        // call this with no world loaded; TearDown destroys the last one.
        World *world = WorldCreate();
        std::strcpy(world->trackName, SiteTable[0].name);
        world->lightSchemeCount = 2;
        world->lightSchemeIndex = lightScheme;
        CurrentWorld = world;
    }
    static int ReadSlotState(int slot)
    {
        // The connect thread shares the slots, so the state is read under NetLock. The lock ends
        // with the return, which leaves the thread free to work between two polls.
        std::lock_guard<std::mutex> lock(NetLock);
        return ConnectThreadSlots[slot].state;
    }
    // The local road: connect pressed, the thread's link up, state 11.
    void Connect()
    {
        // The last argument picks the button: 1 is connect, 2 is the back or cancel button.
        ConnectScreenButton(screen, 0, 1);
        ASSERT_EQ(screen->state, ConnectLocal);
        // The first frame shows the progress text and the second starts the thread, so threadSlot
        // is meaningful only after both.
        Frame();
        Frame();
        ASSERT_EQ(screen->state, ConnectWaitTcp);
        // The thread runs in real time, so this wait uses the real clock with a limit of ten
        // seconds. The page's own clock stands still meanwhile, so its 8000 ms timeout cannot fire
        // on a slow machine.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (ReadSlotState(screen->threadSlot) != 0 && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The page notices the finished thread only when it is run again.
        Frame();
        ASSERT_EQ(screen->state, ConnectWaitTrack);
        // HostSends and HostReceived work on this peer, so they are usable only after Connect has
        // taken it.
        host = net.TakeRemoteConnection(hostAddress);
        ASSERT_NE(host, FakeNetwork::NoPeer);
        // Reading the opening handshake here also removes it, so the tests that follow see only
        // what the guest sends after Connect.
        const auto frames = HostReceived();
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].size(), static_cast<size_t>(HostAuthHandshakeSize));
    }
    void HostSends(const uint8_t *bytes, int n)
    {
        // The length goes ahead of the message in one byte, so a message can have at most 255
        // bytes. SplitFrames undoes the same framing on the way back.
        const uint8_t size = static_cast<uint8_t>(n);
        net.PeerSend(host, &size, 1);
        net.PeerSend(host, bytes, n);
    }
    void SendTrack(uint8_t flags, int weather, const char *welcome = nullptr)
    {
        // The buffer has room for the form with a welcome text, but the length returned by the
        // builder is what is sent.
        uint8_t message[TrackWelcomeMessageSize];
        const int n = BuildTrackMessage(message, flags, 1, 0, weather, 0, 0, SiteTable[0].name, welcome);
        HostSends(message, n);
    }
    void SendOk(int position)
    {
        // Position 0 lets the guest go on to UDP contact; a higher one keeps it queued, so 2 shows
        // "Queue position : 2".
        uint8_t ok[JoinOkSize];
        HostSends(ok, BuildJoinOk(ok, 0, position));
    }
    std::vector<std::vector<uint8_t>> HostReceived()
    {
        return SplitFrames(net.TakePeerReceived(host));
    }
    // Steps of the guest's handshake the host received, in order.
    std::vector<int> HandshakeSteps()
    {
        // Frames that are not guest handshakes are left out but are still taken from the stream.
        // An empty result means no handshake step was sent, not that the guest was silent.
        std::vector<int> steps;
        for (const auto &frame : HostReceived()) {
            GuestHandshake message;
            if (ParseGuestHandshake(frame.data(), static_cast<int>(frame.size()), &message)) {
                steps.push_back(message.step);
            }
        }
        return steps;
    }
    // From the form to state 20: a loaded track, no skins, no welcome.
    void ReachWaitForOk()
    {
        // The world is in place before the track message arrives, with scheme 0 to match weather
        // 0, so the page needs neither a load nor a lighting change.
        LoadBareWorld(0);
        Connect();
        SendTrack(0, 0);
        Frame();
        ASSERT_EQ(screen->state, ConnectWelcomePause);
        // With no welcome text to read the pause ends on the next frame; with one it lasts 4000
        // ms, as the full walk shows.
        Frame();
        ASSERT_EQ(screen->state, ConnectWaitOk);
        // This check also empties the host's side, so callers start counting Connect messages from
        // zero.
        EXPECT_EQ(HandshakeSteps(), std::vector<int>{StepConnect});
    }

    FakeNetwork net;
    const NetAddress hostAddress{0x0a000005u, 63392};
    // Stays NoPeer until Connect has taken the host's end.
    FakeNetwork::Peer host = FakeNetwork::NoPeer;
    MenuPage parent;
    // Null once the page has handed over to its successor.
    ConnectScreen *screen = nullptr;
    int savedGraphics = 0;
    uint32_t savedClock = 0;
};

TEST_F(ConnectScreenTest, TheFormShowsTheJoinTargetFieldsAndButtons)
{
    struct Case {
        int addressName;
        std::vector<const char *> shown;
        std::vector<const char *> hidden;
    };
    const Case cases[] = {
        {0, {"Join host on :", "Host IP address :", "Host port :", "Host password :", "back", "connect"},
         {"Host name :", "cancel"}},
        {1, {"Join host on :", "Host name :", "Host password :", "back", "connect"},
         {"Host IP address :", "Host port :"}},
    };
    for (const Case &c : cases) {
        AddressName = c.addressName;
        // Starts a fresh set of interface items, so the hidden texts are looked for in this case's
        // frame and not among items of the previous one.
        BeginInterfaceFrame();
        Frame();
        for (const char *text : c.shown) {
            EXPECT_NE(item_text::Find(text), nullptr) << text;
        }
        for (const char *text : c.hidden) {
            EXPECT_EQ(item_text::Find(text), nullptr) << text;
        }
        EXPECT_NE(item_text::FindChoice("local network"), nullptr);
        EXPECT_NE(item_text::FindChoice("internet"), nullptr);
    }
    // While queued: the position and cancel.
    AddressName = 0;
    ReachWaitForOk();
    SendOk(2);
    Frame();
    // The frame before handled the OK; the position is looked for in the items of a new frame.
    BeginInterfaceFrame();
    Frame();
    EXPECT_NE(item_text::Find("Queue position : 2"), nullptr);
    EXPECT_NE(item_text::Find("cancel"), nullptr);
    // Cancelling from the queue must also stop networking, not just bring back the form.
    ConnectScreenButton(screen, 0, 2);
    EXPECT_EQ(screen->state, ConnectForm);
    EXPECT_EQ(NetworkingStarted, 0);
}

TEST_F(ConnectScreenTest, AQueuedGuestRepeatsConnectEvery3000MsAndNeverTimesOut)
{
    ReachWaitForOk();
    SendOk(2);
    Frame();
    EXPECT_EQ(screen->state, ConnectWaitOk);
    EXPECT_STREQ(screen->progress, "Queue position : 2");
    // Far beyond the 8000 ms of an answer: the repeats renew the stamp.
    for (int i = 0; i < 10; ++i) {
        // The repeat comes at exactly 3000 ms: nothing at 2999, one Connect a millisecond later.
        // Ten rounds make 30000 ms in the same state.
        Frame(2999);
        EXPECT_TRUE(HandshakeSteps().empty()) << "at repeat " << i;
        Frame(1);
        EXPECT_EQ(HandshakeSteps(), std::vector<int>{StepConnect}) << "at repeat " << i;
        EXPECT_EQ(screen->state, ConnectWaitOk);
    }
    EXPECT_FALSE(TextShown("Did not receive OK"));
    SendOk(0);
    Frame();
    EXPECT_EQ(screen->state, ConnectUdpContact);
}

TEST_F(ConnectScreenTest, AnOkWhileWaitingForAdmissionQueuesAtPositionOne)
{
    ReachWaitForOk();
    SendOk(0);
    Frame();
    // The first frame takes the OK and moves to UDP contact; the second sends the hello and starts
    // the wait for admission.
    Frame();
    ASSERT_EQ(screen->state, ConnectWaitAdmission);
    const auto datagrams = net.TakeSentDatagrams(hostAddress);
    ASSERT_EQ(datagrams.size(), 1u);
    EXPECT_EQ(std::memcmp(datagrams[0].bytes.data(), GameCodeText, 4), 0);
    // The hello again every 200 ms until scrutineering.
    Frame(200);
    EXPECT_EQ(net.TakeSentDatagrams(hostAddress).size(), 1u);
    // The message says position 0, yet a guest already waiting for admission is put back in the
    // queue, and at position 1.
    SendOk(0);
    Frame();
    EXPECT_EQ(screen->state, ConnectWaitOk);
    EXPECT_EQ(screen->queuePosition, 1);
}

TEST_F(ConnectScreenTest, NoTrackMessageIn8000MsReturnsToTheForm)
{
    Connect();
    // The limit must be exceeded, not just reached: at 8000 ms the page still waits, at 8001 it
    // gives up.
    Frame(8000);
    EXPECT_EQ(screen->state, ConnectWaitTrack);
    Frame(1);
    EXPECT_TRUE(TextShown("Did not receive track info"));
    // The failure is shown in one frame and the form returns in the next.
    Frame();
    EXPECT_EQ(screen->state, ConnectForm);
    EXPECT_EQ(NetworkingStarted, 0);
}

// Long local steps keep the host's handshake alive: Alive when the last
// message to the host is more than 4000 ms old, then again 4000 ms on.
TEST_F(ConnectScreenTest, ALongWelcomePauseSendsAliveEvery4000Ms)
{
    LoadBareWorld(0);
    Connect();
    // The pause is set up by hand because it has to outlast two Alive intervals. Alive is due at
    // 4001 and, counted from there, at 8002; the pause ends at 10000, before a third.
    screen->state = ConnectWelcomePause;
    screen->stamp = FakeWallMs;
    screen->pauseEnd = FakeWallMs + 10000;
    Frame(4000);
    EXPECT_TRUE(HandshakeSteps().empty());
    Frame(1);
    EXPECT_EQ(HandshakeSteps(), std::vector<int>{StepAlive});
    Frame(4000);
    EXPECT_TRUE(HandshakeSteps().empty());
    Frame(1);
    EXPECT_EQ(HandshakeSteps(), std::vector<int>{StepAlive});
    // The pause ends: Connect, and the wait for OK.
    Frame(2000);
    EXPECT_EQ(HandshakeSteps(), std::vector<int>{StepConnect});
    EXPECT_EQ(screen->state, ConnectWaitOk);
}

// A join that ends with the close flag leaves nothing of the host's
// session: no layout objects, no race object, the program offline.
TEST_F(ConnectScreenTest, ClosingAfterAFailedJoinClearsTheHostsLayoutAndGoesOffline)
{
    LoadBareWorld(0);
    Connect();
    // Gives the layout something to lose, so the later count of 0 proves that closing cleared it.
    LayoutCircles.count = 2;
    screen->closeFlag = 1;
    // Closing takes two frames: this one only makes the page inactive and still returns it, the
    // next hands over to the successor.
    Frame();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->Active, 0);
    Frame();
    EXPECT_EQ(screen, nullptr);
    EXPECT_EQ(LayoutCircles.count, 0);
    EXPECT_EQ(NetworkingStarted, 0);
    EXPECT_EQ(OnlineFlag, 0);
}

TEST_F(ConnectScreenTest, TheLoadedTrackWithAnotherWeatherChangesTheLightingWithoutAReload)
{
    LoadBareWorld(0);
    // Kept to compare pointers, since a reload would put another world in CurrentWorld even under
    // the same name.
    World *const loaded = CurrentWorld;
    Connect();
    // Weather 1 against the loaded scheme 0, on the same site, is the only difference, so the page
    // takes the lighting states instead of a load.
    SendTrack(0, 1);
    Frame();
    EXPECT_EQ(screen->state, ConnectLightingChange);
    Frame();
    EXPECT_EQ(screen->state, ConnectSetLighting);
    Frame();
    EXPECT_EQ(CurrentWorld, loaded);
    EXPECT_EQ(CurrentWorld->lightSchemeIndex, 1);
    Frame();
    // The world is the track: Send Track again, and on to the track message.
    EXPECT_EQ(CurrentWorld, loaded);
    EXPECT_EQ(screen->state, ConnectWaitTrack);
    EXPECT_EQ(HandshakeSteps(), std::vector<int>{StepSendTrack});
    // The world now has scheme 1, so the same message finds nothing left to change and the join
    // moves on.
    SendTrack(0, 1);
    Frame();
    EXPECT_EQ(screen->state, ConnectWelcomePause);
}

TEST_F(ConnectScreenTest, APrivateHostWithoutAPasswordShowsTextEighteen)
{
    Connect();
    uint8_t request[PasswordRequestSize];
    // HostPassword is empty from SetUp, so the page has nothing to answer with: it shows the text
    // and sends no handshake step.
    HostSends(request, BuildPasswordRequest(request, 0x12345671u));
    Frame();
    EXPECT_TRUE(TextShown(ResultText(18)));
    EXPECT_TRUE(HandshakeSteps().empty());
}

TEST_F(ConnectScreenTest, APasswordRequestIsAnsweredWithTheStoredPassword)
{
    std::strcpy(HostPassword, "secret");
    Connect();
    uint8_t request[PasswordRequestSize];
    HostSends(request, BuildPasswordRequest(request, 0x12345671u));
    Frame();
    const auto frames = HostReceived();
    ASSERT_EQ(frames.size(), 1u);
    GuestHandshake answer;
    ASSERT_TRUE(ParseGuestHandshake(frames[0].data(), static_cast<int>(frames[0].size()), &answer));
    EXPECT_EQ(answer.step, StepSendTrack);
    // The answer carries a checksum of the password started from the host's request value, not the
    // password itself, so the same password gives a different answer for another request.
    EXPECT_EQ(answer.argument, CrcAddString(0x12345671u, "secret"));
}

TEST_F(ConnectScreenTest, AConnectThreadSilentFor8000MsIsCancelled)
{
    // Networking is started by hand and no thread runs behind the slot, so its state stays at 1
    // until the page itself changes it.
    ASSERT_TRUE(StartNetworking(false, nullptr));
    const int slot = GetFreeThreadSlot();
    {
        std::lock_guard<std::mutex> lock(NetLock);
        ConnectThreadSlots[slot].state = 1;  // a thread still connecting
    }
    screen->threadSlot = slot;
    screen->state = ConnectWaitTcp;
    screen->stamp = FakeWallMs;
    Frame(8000);
    EXPECT_EQ(screen->state, ConnectWaitTcp);
    EXPECT_FALSE(TextShown("Connect timed out"));
    Frame(1);
    EXPECT_TRUE(TextShown("Connect timed out"));
    // The page marks the slot with 2 to cancel; it does not wait for the thread to reach 0.
    EXPECT_EQ(ReadSlotState(slot), 2);
    Frame();
    EXPECT_EQ(screen->state, ConnectForm);
}

TEST_F(ConnectScreenTest, ConnectingWhereNothingListensShowsTheConnectFailure)
{
    // No listener is registered at this address, so the connect thread ends with a failure instead
    // of a link.
    std::strcpy(ServerIp, "10.0.0.6");
    ConnectScreenButton(screen, 0, 1);
    Frame();
    EXPECT_STREQ(screen->progress, "Connecting to host");
    Frame();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ReadSlotState(screen->threadSlot) != 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Frame();
    EXPECT_TRUE(TextShown("ClientConnect : connect failed"));
    Frame();
    EXPECT_EQ(screen->state, ConnectForm);
}

TEST_F(ConnectScreenTest, AnAddressOutsideTheLocalNetworkIsRefused)
{
    std::strcpy(ServerIp, "8.8.8.8");
    // The refusal happens in the button call itself: no frame is run and the state never leaves
    // the form.
    ConnectScreenButton(screen, 0, 1);
    EXPECT_EQ(screen->state, ConnectForm);
    EXPECT_TRUE(TextShown("You must enter a valid local network IP address"));
}

// The admitted message's guest count must leave the new guest's index
// inside the table of 48 connections.
TEST_F(ConnectScreenTest, TheAdmittedGuestCountIsChecked)
{
    struct Case {
        int guests;
        bool taken;
    };
    // The guest's own index is the count plus one. A count of 46 gives 47, the last index of 48
    // entries; 47 would give 48, one past the end.
    for (const Case c : {Case{0, true}, Case{46, true}, Case{47, false}, Case{48, false}, Case{255, false}}) {
        ClearMessageLines();
        LoadBareWorld(0);
        // Each round sets the state and the flag again, because the round before has either moved
        // the page on or asked it to close.
        screen->state = ConnectWaitAdmission;
        screen->closeFlag = 0;
        uint8_t message[AdmittedMessageSize];
        BuildAdmittedMessage(message, "Host", c.guests, 1, 0, 0, SiteTable[0].name);
        HandleJoinPacket(0, sizeof(message), message);
        EXPECT_EQ(screen->state == ConnectAdmitted, c.taken) << c.guests;
        EXPECT_EQ(screen->closeFlag != 0, !c.taken) << c.guests;
        if (c.taken) {
            EXPECT_EQ(screen->ownConnIndex, c.guests + 1);
        } else {
            EXPECT_TRUE(TextShown("Number of guests out of bounds")) << c.guests;
        }
        // LoadBareWorld replaces the pointer on the next round, so this round's world has to be
        // destroyed first.
        WorldDestroy(CurrentWorld);
    }
}

// Each message size is taken only in its own state; other sizes end the join.
TEST_F(ConnectScreenTest, MessagesOutsideTheirStateAreRefused)
{
    struct Case {
        int size;
        const char *text;
    };
    // The last two sizes, 3 and 245, belong to no message; the others are known sizes arriving
    // while the form is up.
    const Case cases[] = {
        {JoinOkSize, "Unexpected OK packet"},       {PasswordRequestSize, "Unexpected request"},
        {ScrutineeringSize, "Unexpected guest packet"}, {MasterJoinAnswerSize, "Unexpected server packet"},
        {TrackMessageSize, "Unexpected track packet"},  {AdmittedMessageSize, "Unexpected guest packet"},
        {SkinListPacketSize, "Unexpected skin packet"}, {3, "Unexpected size packet"},
        {245, "Unexpected size packet"},
    };
    const uint8_t bytes[256] = {};
    for (const Case &c : cases) {
        ClearMessageLines();
        screen->state = ConnectForm;
        screen->closeFlag = 0;
        screen->backToForm = 0;
        HandleJoinPacket(0, c.size, bytes);
        EXPECT_TRUE(TextShown(c.text)) << c.size;
        // A refusal may either close the page or send it back to the form; the test accepts both,
        // as long as the join ends.
        EXPECT_TRUE(screen->closeFlag || screen->backToForm) << c.size;
    }
}

// The local road from the form to the running session against a scripted
// host: the challenge answered with the stored password, the track with a
// welcome text, an empty skin list, the welcome pause, OK, UDP contact,
// scrutineering, admission, the session state block by block, then
// MP_TIME_SYNC and the host's first batch: "Ready..." and the page closes.
TEST_F(ConnectScreenTest, AGuestWalksTheLocalRoadToTheRunningSession)
{
    // Without the handler the time sync message near the end would not be acted on.
    RegisterGuestTimeSync();
    LoadBareWorld(0);
    StorePassword();  // none yet: an empty record for the target
    std::strcpy(HostPassword, "secret");
    StorePassword();
    // Cleared so that the check below proves the password came back from the store and was not
    // simply left in place. The second StorePassword must win over the empty record made first.
    HostPassword[0] = 0;
    RecallStoredPassword();
    ASSERT_STREQ(HostPassword, "secret");
    Connect();

    uint8_t request[PasswordRequestSize];
    HostSends(request, BuildPasswordRequest(request, 0x5a5a5a5bu));
    Frame();
    auto frames = HostReceived();
    ASSERT_EQ(frames.size(), 1u);
    GuestHandshake answer;
    ASSERT_TRUE(ParseGuestHandshake(frames[0].data(), static_cast<int>(frames[0].size()), &answer));
    EXPECT_EQ(answer.argument, CrcAddString(0x5a5a5a5bu, "secret"));

    // Unlike flags 0 in ReachWaitForOk, this flag makes the page ask for the skin list before it
    // goes on.
    SendTrack(TrackFlagPlayersInRace, 0, "Welcome to the test host");
    Frame();
    ASSERT_EQ(screen->state, ConnectWaitSkinList);
    EXPECT_STREQ(screen->welcome.lines[0], "Welcome to the test host");
    frames = HostReceived();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], (std::vector<uint8_t>{1, 0, 0, 0}));
    uint8_t skins[SkinListPacketSize];
    // Empty and marked as last, so there is no skin to resolve and the page goes to the pause at
    // once.
    HostSends(skins, BuildSkinListPacket(skins, nullptr, 0, true));
    Frame();
    ASSERT_EQ(screen->state, ConnectWelcomePause);
    Frame(3999);
    EXPECT_EQ(screen->state, ConnectWelcomePause);
    Frame(1);
    ASSERT_EQ(screen->state, ConnectWaitOk);
    EXPECT_EQ(HandshakeSteps(), std::vector<int>{StepConnect});

    SendOk(0);
    Frame();
    Frame();
    ASSERT_EQ(screen->state, ConnectWaitAdmission);
    EXPECT_EQ(net.TakeSentDatagrams(hostAddress).size(), 1u);
    uint8_t scrutineering[ScrutineeringSize];
    HostSends(scrutineering, BuildScrutineering(scrutineering, 0xfffff, 0, 1, 0x1234));
    Frame();
    frames = HostReceived();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].size(), static_cast<size_t>(CarDataChecksumsSize));
    // 200 ms is the hello's repeat interval, so a hello still running would show up here.
    Frame(200);
    EXPECT_TRUE(net.TakeSentDatagrams(hostAddress).empty()) << "a hello after scrutineering";

    uint8_t admitted[AdmittedMessageSize];
    // No guests are on the host yet, so this guest's index becomes 0 + 1 = 1, which OwnConnIndex
    // shows after the next frame.
    HostSends(admitted, BuildAdmittedMessage(admitted, "Test host", 0, 1, 0, 0, SiteTable[0].name));
    Frame();
    ASSERT_EQ(screen->state, ConnectAdmitted);
    Frame();
    ASSERT_EQ(screen->state, ConnectFirstState);
    EXPECT_EQ(HostReceived(), (std::vector<std::vector<uint8_t>>{{MP_RELIABLE, 22, 0, 0, 0}}));
    EXPECT_EQ(OwnConnIndex, 1);
    // The guest's new race: no car failed to load (its lobby offers the race).
    ASSERT_NE(RaceObjectPtr, nullptr);
    EXPECT_EQ(RaceObjectPtr->carsOk, 1);
    Frame();
    ASSERT_EQ(screen->state, ConnectReceivingState);

    // The final block: the host's connection, then the session record
    // offering UCID 3.
    std::vector<uint8_t> conn(60, 0);
    // The state arrives one block per message and the first byte tells the blocks apart. This one
    // leaves the page receiving; the session record below ends the state.
    conn[0] = 7;
    std::memcpy(conn.data() + 4, "Host", 4);
    HostSends(conn.data(), static_cast<int>(conn.size()));
    Frame();
    EXPECT_EQ(screen->state, ConnectReceivingState);
    std::vector<uint8_t> session(72, 0);
    session[0] = 19;
    session[1] = 3;
    HostSends(session.data(), static_cast<int>(session.size()));
    Frame();
    ASSERT_EQ(screen->state, ConnectFirstMessages);
    // The host's connection and the guest's own.
    ASSERT_EQ(ConnCount, 2);
    frames = HostReceived();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0][0], MP_RELIABLE);
    EXPECT_EQ(frames[0][1], 24);  // MP_NEW_USER_REQUEST
    EXPECT_EQ(frames[0][2], 3);

    // Nothing from the host yet: still waiting.
    Frame(100);
    EXPECT_EQ(screen->state, ConnectFirstMessages);
    const uint8_t timeSync[] = {MP_RELIABLE, 34, 0, 0, 0, 0xe8, 0x03, 0, 0, 0, 0, 0, 0};
    // Both messages are queued before the one frame, so the page has to take the time sync and the
    // first batch together to become ready.
    HostSends(timeSync, sizeof(timeSync));
    const uint8_t batch[] = {MP_GAME_BATCH, 0xe8, 0x03, 0, 0};
    HostSends(batch, sizeof(batch));
    Frame();
    EXPECT_TRUE(TextShown("Ready..."));
    ASSERT_EQ(screen->Active, 0) << "the page did not close";
    EXPECT_EQ(NetworkingStarted, 1);
    // The lobby that follows is the setup screen's; this test leaves here.
    screen->joined = 0;
    screen->closeFlag = 1;
}

// State 28 after the time sync: the host has sent its first batch, the
// third connection has not.
TEST_F(ConnectScreenTest, AConnectionSilentFor20000MsEndsTheJoin)
{
    Connect();
    ResetSession(3, 1);
    // A connection counts as heard once its framesStored has passed this value: the host's 1001
    // has, while entry 2 at 1000 is still silent and holds the join up.
    SessionFrameCount = 1000;
    ConnTable[0].framesStored = 1001;
    ConnTable[2].framesStored = 1000;
    screen->state = ConnectFirstMessages;
    screen->stamp = FakeWallMs;
    Frame(20000);
    EXPECT_EQ(screen->state, ConnectFirstMessages);
    EXPECT_STREQ(screen->progress, "Waiting for first messages");
    EXPECT_FALSE(TextShown("Did not receive messages from all guests"));
    // The wait ends only past 20000 ms. Here the page closes instead of returning to the form.
    Frame(1);
    EXPECT_TRUE(TextShown("Did not receive messages from all guests"));
    EXPECT_EQ(screen->closeFlag, 1);
    EXPECT_FALSE(TextShown("Ready..."));
}

// --- The skin list -----------------------------------------------------------------

class ConnectSkinListTest : public ConnectScreenTest {
protected:
    void SetUp() override
    {
        // The base must run first, because it opens the page whose state is set below.
        ConnectScreenTest::SetUp();
        fs::remove_all("data/skins_x");
        fs::create_directories("data/skins_x");
        AutoGetSkins = 1;
        HelmetSkins = 1;
        // These tests begin at the skin list without a link to a host; SendSkins passes its
        // packets directly to the page's handler.
        screen->state = ConnectWaitSkinList;
    }
    void TearDown() override
    {
        fs::remove_all("data/skins_x");
        ConnectScreenTest::TearDown();
    }
    void SendSkins(std::vector<SkinListEntry> entries, bool last)
    {
        uint8_t packet[SkinListPacketSize];
        BuildSkinListPacket(packet, entries.data(), static_cast<int>(entries.size()), last);
        HandleJoinPacket(0, sizeof(packet), packet);
    }
    static SkinListEntry Entry(const char *name, uint32_t time = 1)
    {
        SkinListEntry entry{};
        entry.value = time;
        // The entry is zeroed first, so a short name is terminated. strncpy adds no terminator to
        // a name that fills the field, so the page can meet such names as well.
        std::strncpy(entry.name, name, sizeof(entry.name));
        return entry;
    }
};

TEST_F(ConnectSkinListTest, AnEmptyLastPacketGoesStraightToTheWelcomePause)
{
    SendSkins({}, true);
    EXPECT_EQ(screen->state, ConnectWelcomePause);
}

TEST_F(ConnectSkinListTest, EntriesBeyond64AreIgnored)
{
    std::vector<SkinListEntry> eight;
    for (int i = 0; i < SkinEntriesPerPacket; ++i) {
        eight.push_back(Entry("ZHA_DEFAULT"));
    }
    // Eight full packets bring the list to its limit of 64. None is marked last, so the page keeps
    // collecting.
    for (int p = 0; p < 8; ++p) {
        SendSkins(eight, false);
    }
    EXPECT_EQ(screen->skinCount, 64);
    // These go beyond the limit: the count must stay and no earlier entry may be overwritten.
    SendSkins({Entry("ZHR_late"), Entry("ZHR_late")}, true);
    EXPECT_EQ(screen->skinCount, 64);
    for (int i = 0; i < 64; ++i) {
        EXPECT_STREQ(screen->skins[i].name, "ZHA_DEFAULT");
    }
}

TEST_F(ConnectSkinListTest, UnsafeNamesAreSkippedAndTheRestResolved)
{
    screen->trackFlags = 0;  // no downloads
    // The first five have a path separator, dots, a two-letter code or too long a name. Only
    // ZHA_Missing is kept, and as it is not on disk and may not be downloaded, it becomes the
    // car's default skin.
    SendSkins({Entry("ABC_x/y"), Entry("ABC_.."), Entry("AB_x"), Entry("ABC_0123456789abcdef"),
               Entry("ABC_a\\b"), Entry("ZHA_Missing")},
              true);
    ASSERT_EQ(screen->state, ConnectNextSkin);
    EXPECT_EQ(screen->skinCount, 1);
    EXPECT_STREQ(screen->skins[0].name, "ZHA_DEFAULT");
    EXPECT_EQ(screen->skinKind[0], SkinKindDefault);
    EXPECT_EQ(screen->skinNeedsDownload[0], 0);
    // Skipped names leave no gaps: the one accepted skin sits at index 0 and the next entry is
    // still empty.
    EXPECT_EQ(screen->skins[1].name[0], 0);
}

TEST_F(ConnectSkinListTest, AnOutdatedSkinIsDownloadedOnlyWhenTheHostAllowsDownloads)
{
    {
        std::FILE *file = std::fopen("data/skins_x/ZHA_Old.dds", "wb");
        ASSERT_NE(file, nullptr);
        std::fputc(1, file);
        std::fclose(file);
    }
    // The test needs a real file time to build on; 0 is the value it rules out as no time.
    const uint32_t fileTime = GetFileTimeMinutes("data\\skins_x\\ZHA_Old.dds");
    ASSERT_NE(fileTime, 0u);
    const uint32_t savedStart = StartFileTimeMinutes;
    // Set later than both the file and the host's fileTime + 10, so the host's copy still counts
    // as newer than the guest's.
    StartFileTimeMinutes = fileTime + 100;
    for (const uint8_t flags : {TrackFlagSkinsOnline, uint8_t{0}}) {
        screen->state = ConnectWaitSkinList;
        screen->skinCount = 0;
        screen->trackFlags = flags;
        SendSkins({Entry("ZHA_Old", fileTime + 10), Entry("ZHA_Current", 1)}, true);
        const bool downloads = flags != 0;
        // The outdated file is fetched again when allowed; otherwise the guest keeps its own copy
        // under the same name instead of the default.
        EXPECT_EQ(screen->skinNeedsDownload[0], downloads ? 1 : 0);
        EXPECT_STREQ(screen->skins[0].name, "ZHA_Old");
        EXPECT_EQ(screen->skinKind[0], SkinKindNormal);
        // The missing one: downloaded, or the car's default skin.
        EXPECT_EQ(screen->skinNeedsDownload[1], downloads ? 1 : 0);
        EXPECT_STREQ(screen->skins[1].name, downloads ? "ZHA_Current" : "ZHA_DEFAULT");
        EXPECT_EQ(screen->skinsToDownload, downloads ? 2 : 0);
    }
    // Global, so it is put back for the tests that follow.
    StartFileTimeMinutes = savedStart;
}

// The skins come before the host's OK, which carries its "use_master" word:
// the entries the track message's download flag marked are fetched without
// it, and only those.
TEST_F(ConnectSkinListTest, MarkedSkinsAreFetchedBeforeTheHostsOkCarriesItsMasterWord)
{
    for (const uint8_t flags : {TrackFlagSkinsOnline, uint8_t{0}}) {
        SCOPED_TRACE(flags);
        SkinDownloadConditions conditions;
        // Holds the value it has before the host's OK, so a fetch that depended on this word would
        // not start.
        HostUsesMaster = 0;
        // Cleared in each round, so what is read after the frame was written in this round and not
        // by the one before.
        std::memset(Downloader.code, 0, sizeof(Downloader.code));
        std::memset(Downloader.skin, 0, sizeof(Downloader.skin));
        screen->state = ConnectWaitSkinList;
        screen->skinCount = 0;
        screen->downloadsStarted = 0;
        screen->trackFlags = flags;
        SendSkins({Entry("ZHA_Fetch")}, true);
        ASSERT_EQ(screen->state, ConnectNextSkin);
        Frame(1);
        // The transfer began with this skin (it ends at once here: no skin
        // server), or nothing was asked of the downloader.
        EXPECT_STREQ(Downloader.code, flags != 0 ? "ZHA" : "");
        EXPECT_STREQ(Downloader.skin, flags != 0 ? "Fetch" : "");
        EXPECT_EQ(screen->downloadsStarted, flags != 0 ? 1 : 0);
        // Stopped before the round ends, so the downloader is idle when conditions goes out of
        // scope.
        StopDownloader();
    }
}

}  // namespace
