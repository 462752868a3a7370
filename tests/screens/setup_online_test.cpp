// The lobby online: the connection rows, the online items, and a guest's
// leaving (the question, the goodbye and its repeat) and vote key.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "insim/insim_buttons.h"
#include "net/conn_removal.h"
#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/host_supervision.h"
#include "net/kick_votes.h"
#include "net/conn_frames.h"
#include "net/reliable_packets.h"
#include "net/net_session.h"
#include "net/session_packets.h"
#include "net/session_test_helpers.h"
#include "net/track_change.h"
#include "platform/keys.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_length.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "race/session_frame.h"
#include "screens/connect_screen.h"
#include "screens/connections_panel.h"
#include "screens/setup_lobby.h"
#include "screens/setup_screen.h"
#include "ui/dialogs.h"
#include "ui/interface_items.h"
#include "ui/menu_page.h"
#include "world/layout.h"
#include "world/world.h"

namespace {

using session_test::Bytes;

// What the cell actions were asked to do: "<action> <connection>".
std::vector<std::string> OnlineRowsAsked;

template <int Which>
void OnlineRowsRecord(MenuPage *, int, int connection)
{
    static const char *const names[] = {"message", "kick", "ban", "options"};
    OnlineRowsAsked.push_back(std::string(names[Which]) + " " + std::to_string(connection));
}

const char *OnlineItemText(const InterfaceItem &item)
{
    return item.Text.p != nullptr ? static_cast<const char *>(item.Text.p) : "";
}

// A session of connections "c0", "c1", ... (c0 the host) in connection
// order, seen from one of them; the items of one frame for a stand-in page.
class SetupOnlineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = {OnlineFlag, IsHost, MultiplayerReplayPlaying, CtrlHeld, ShiftHeld, static_cast<int>(HostRuleFlags),
                 DedicatedMode, GameState};
        savedLinks = RaceLinks;
        RaceLinks = RaceLinkServices{};
        RaceLinks.printMessage = [](const char *, int) {};
        OnlineFlag = 1;
        MultiplayerReplayPlaying = 0;
        CtrlHeld = 0;
        ShiftHeld = 0;
        HostRuleFlags = 0;
        DedicatedMode = DedicatedNone;
        GameState = 1;
        ConnectionActions = {};
        ConnectionActions.message = OnlineRowsRecord<0>;
        ConnectionActions.kick = OnlineRowsRecord<1>;
        ConnectionActions.ban = OnlineRowsRecord<2>;
        ConnectionActions.hostOptions = OnlineRowsRecord<3>;
        OnlineRowsAsked.clear();
    }
    void TearDown() override
    {
        BeginInterfaceFrame();
        if (RaceObjectPtr != nullptr) {
            DeleteRaceObject();
        }
        if (CurrentWorld != nullptr) {
            WorldDestroy(CurrentWorld);
            CurrentWorld = nullptr;
        }
        ResetSession(0, 0);
        std::memset(NameOrder, 0, sizeof(NameOrder));
        ConnectionActions = {};
        RaceLinks = savedLinks;
        OnlineFlag = saved[0];
        IsHost = saved[1];
        MultiplayerReplayPlaying = saved[2];
        CtrlHeld = saved[3];
        ShiftHeld = saved[4];
        HostRuleFlags = static_cast<uint32_t>(saved[5]);
        DedicatedMode = saved[6];
        GameState = saved[7];
    }

    static void Session(int count, int own)
    {
        IsHost = own == 0 ? 1 : 0;
        ResetSession(count, own);
        for (int c = 0; c < count; ++c) {
            std::snprintf(ConnTable[c].name, sizeof(ConnTable[c].name), "c%d", c);
            std::snprintf(ConnTable[c].userName, sizeof(ConnTable[c].userName), "user%d", c);
            NameOrder[c] = static_cast<uint8_t>(c);
        }
    }

    void BuildRows()
    {
        BeginInterfaceFrame();
        AddConnectionRows(&page);
    }

    // Row k of the list as a person reads it: the cells left to right,
    // "_" for a blank one, "*" after one that takes clicks.
    static std::string Row(int k)
    {
        const InterfaceItem &header = InterfaceItems[0];
        const float height = InterfaceItems[1].y1 - InterfaceItems[1].y0;
        const float y0 = header.y1 + height * static_cast<float>(k);
        std::vector<const InterfaceItem *> row;
        for (int i = 1; i < InterfaceItemCount; ++i) {
            if (std::fabs(InterfaceItems[i].y0 - y0) < 1e-4f) {
                row.push_back(&InterfaceItems[i]);
            }
        }
        std::sort(row.begin(), row.end(), [](const InterfaceItem *a, const InterfaceItem *b) { return a->x0 < b->x0; });
        std::string shown;
        for (const InterfaceItem *item : row) {
            std::string cell = OnlineItemText(*item)[0] != 0 ? OnlineItemText(*item) : "_";
            if (item->Owner != nullptr && item->Callback != nullptr) {
                cell += "*";
            }
            shown += shown.empty() ? cell : " " + cell;
        }
        return shown;
    }

    static const InterfaceItem *Item(const char *text)
    {
        for (int i = 0; i < InterfaceItemCount; ++i) {
            if (std::strcmp(OnlineItemText(InterfaceItems[i]), text) == 0) {
                return &InterfaceItems[i];
            }
        }
        return nullptr;
    }

    MenuPage page{};
    std::vector<int> saved;
    RaceLinkServices savedLinks{};
};

TEST_F(SetupOnlineTest, ConnectionRowsByViewerRightsAndRules)
{
    // c2 and c3 are admins; c1 is ready in the last case.
    struct Case {
        const char *viewer;
        int own;
        int rules;  // rule bit 0: guests may kick and ban
        int c1Ready;
        const char *rows[4];
    };
    const Case cases[] = {
        {"the host", 0, 0, 0,
         {"c0 options* direct", "c1* kick* ban* remote", "c2* _ admin", "c3* _ admin"}},
        {"a guest", 1, 0, 0, {"c0* direct", "c1 local", "c2* remote", "c3* remote"}},
        {"a guest, guests may kick", 1, 1, 0,
         {"c0* _ direct", "c1 _ local", "c2* kick* ban* remote", "c3* kick* ban* remote"}},
        {"an admin guest", 2, 0, 0, {"c0* _ direct", "c1* kick* ban* remote", "c2 _ local", "c3* _ admin"}},
        {"a ready guest", 3, 0, 1, {"c0* _ direct", "c1* kick* ban* ready", "c2* _ admin", "c3 _ local"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.viewer);
        Session(4, c.own);
        ConnTable[0].admin = 1;
        ConnTable[2].admin = 1;
        ConnTable[3].admin = 1;
        ConnTable[1].ready = static_cast<uint8_t>(c.c1Ready);
        HostRuleFlags = static_cast<uint32_t>(c.rules);
        BuildRows();
        EXPECT_STREQ(OnlineItemText(InterfaceItems[0]), "Connections (4)");
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(Row(k), c.rows[k]) << "row " << k;
        }
    }
}

TEST_F(SetupOnlineTest, RowCellsActOnTheirConnection)
{
    Session(3, 0);
    ConnTable[0].admin = 1;
    // The name order puts c2 before c1.
    NameOrder[1] = 2;
    NameOrder[2] = 1;
    BuildRows();
    for (int i = 0; i < InterfaceItemCount; ++i) {
        const InterfaceItem &item = InterfaceItems[i];
        if (item.Owner != nullptr && item.Callback != nullptr && std::strcmp(OnlineItemText(item), "c1") != 0) {
            item.Callback(&page, 1, item.Param.i);
        }
    }
    EXPECT_EQ(OnlineRowsAsked, (std::vector<std::string>{"options 0", "message 2", "kick 2", "ban 2", "kick 1", "ban 1"}));
}

TEST_F(SetupOnlineTest, ManyConnectionsShrinkTheRowsAndCtrlShiftShowsUserNames)
{
    Session(48, 5);
    BuildRows();
    EXPECT_STREQ(OnlineItemText(InterfaceItems[0]), "Connections (48)");
    const InterfaceItem *name = Item("c47");
    ASSERT_NE(name, nullptr);
    EXPECT_NEAR(name->y1 - name->y0, 0.025f, 1e-5f);
    EXPECT_EQ(Item("user47"), nullptr);

    Session(3, 1);
    CtrlHeld = 1;
    BuildRows();
    EXPECT_EQ(Item("user2"), nullptr) << "Ctrl alone";
    ShiftHeld = 1;
    BuildRows();
    EXPECT_NE(Item("user2"), nullptr);
    EXPECT_EQ(Item("c2"), nullptr);
}

TEST_F(SetupOnlineTest, NamesFromTheNetworkAreReadWithinTheirFields)
{
    Session(2, 0);
    std::memset(ConnTable[1].name, 'n', sizeof(ConnTable[1].name));
    std::memset(ConnTable[1].userName, 'u', sizeof(ConnTable[1].userName));
    BuildRows();
    EXPECT_NE(Item(std::string(sizeof(ConnTable[1].name) - 1, 'n').c_str()), nullptr);
    CtrlHeld = ShiftHeld = 1;
    BuildRows();
    EXPECT_NE(Item(std::string(sizeof(ConnTable[1].userName), 'u').c_str()), nullptr);
}

// The lobby's items online, over a loaded world with one driver.
TEST_F(SetupOnlineTest, OnlineItemsByRole)
{
    struct Case {
        const char *what;
        int own;
        int rules;
        int dedicated;
        const char *title;
        bool track, arrows, go, ready, garage, raceBlock;
        const char *back;
    };
    const Case cases[] = {
        {"the host", 0, 0, 0, "My Host", true, true, true, false, true, true, "end host"},
        {"a guest", 1, 0, 0, "Joined Host", false, false, false, true, true, true, "leave"},
        {"a guest who may change the race", 1, 2, 0, "Joined Host", true, true, true, false, true, true, "leave"},
        {"a dedicated host", 0, 0, DedicatedConsole, "My Host", true, true, true, false, false, false,
         "end host"},
    };
    CurrentWorld = WorldCreate();
    std::strcpy(CurrentWorld->trackName, "Kestrel Water");
    CurrentWorld->startPositionCount = 8;
    LayoutRouteLines.timingLineCount = 0;
    std::strcpy(GameName, "My Host");
    std::strcpy(ShownHostName, "Joined Host");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Session(2, c.own);
        DedicatedMode = c.dedicated;
        HostRuleFlags = static_cast<uint32_t>(c.rules);
        RaceObject *race = CreateRaceObject();
        race->carsOk = 1;
        race->localSlot = -1;
        PlayerInfo info{};
        std::strcpy(info.name, "driver");
        info.kind = KindRemote;
        info.connection = 1;
        PlayerSlot *slot = race->AddSlot(info);
        std::strcpy(slot->carName, "Zento Hatch");
        BeginInterfaceFrame();
        AddSetupLobbyItems(&page, 0);
        EXPECT_NE(Item(c.title), nullptr);
        EXPECT_EQ(Item("Single Player"), nullptr);
        EXPECT_EQ(Item("Track") != nullptr, c.track);
        EXPECT_EQ(Item("<") != nullptr, c.arrows);
        EXPECT_EQ(Item("GO") != nullptr, c.go);
        EXPECT_EQ(Item("ready") != nullptr, c.ready);
        EXPECT_EQ(Item("Garage") != nullptr, c.garage);
        EXPECT_NE(Item("Driver"), nullptr);
        EXPECT_EQ(Item("Race") != nullptr, c.raceBlock);
        EXPECT_EQ(Item("Pit stop required :"), nullptr) << "the connections take the options' place";
        EXPECT_NE(Item("Connections (2)"), nullptr);
        const InterfaceItem *back = Item(c.back);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->Param.i, 0) << "online back asks first (choice 0)";
        EXPECT_EQ(Item("back"), nullptr);
        DeleteRaceObject();
    }
    // While the track changes: no Race block, and back does nothing.
    Session(2, 0);
    CreateRaceObject()->carsOk = 1;
    TrackChangingFlag = 1;
    BeginInterfaceFrame();
    AddSetupLobbyItems(&page, 0);
    TrackChangingFlag = 0;
    EXPECT_EQ(Item("Race"), nullptr);
    ASSERT_NE(Item("end host"), nullptr);
    EXPECT_EQ(Item("end host")->Callback, nullptr);
    DeleteRaceObject();
    // A ready connection has no Driver, Garage or back button.
    Session(2, 1);
    ConnTable[1].ready = 1;
    CreateRaceObject()->carsOk = 1;
    BeginInterfaceFrame();
    AddSetupLobbyItems(&page, 0);
    EXPECT_EQ(Item("Driver"), nullptr);
    EXPECT_EQ(Item("Garage"), nullptr);
    EXPECT_EQ(Item("leave"), nullptr);
}

// A guest's lobby over a host on the scripted network (socket 0).
class SetupGuestLeavingTest : public SetupOnlineTest {
protected:
    void SetUp() override
    {
        SetupOnlineTest::SetUp();
        savedClock = GameClock;
        savedExit = ExitState;
        savedRestart = HostRestartState;
        listener = session_test::OpenListener(net, &address);
        Session(2, 1);
        host = session_test::AddConnectedSocket(net, listener, address.port, 0);
        GameClock = 100000;
        lobby = SetupScreen(nullptr);
        ASSERT_NE(lobby, nullptr);
        // The lobby's own frames would run the session clock: a race is
        // under way, so the page only leaves.
        GameState = 2;
    }
    void TearDown() override
    {
        if (MessageBoxDialog()->Active) {
            MessageBoxAnswerPressed(MessageBoxDialog(), 0, 1);
        }
        if (SetupScreenPtr != nullptr) {
            ClosePage(SetupScreenPtr);
            SetupScreenPtr->Run(SetupScreenPtr);
        }
        session_test::CloseAllSockets();
        net.Close(listener);
        SessionClosed = 0;
        ExitState = savedExit;
        HostRestartState = savedRestart;
        GameClock = savedClock;
        SetupOnlineTest::TearDown();
    }
    std::vector<Bytes> ToHost()
    {
        return session_test::SplitStream(net.TakePeerReceived(host));
    }

    FakeNetwork net;
    NetSocket listener = NoNetSocket;
    NetAddress address{};
    FakeNetwork::Peer host{};
    MenuPage *lobby = nullptr;
    uint32_t savedClock = 0;
    int savedExit = 0;
    int savedRestart = 0;
};

const Bytes OnlineBye = {MP_RELIABLE, MP_BYE, 0, 0, 0};

TEST_F(SetupGuestLeavingTest, EscAsksAndThePageStaysUntilTheSessionIsOver)
{
    lobby->Key(lobby, VkEscape);
    ASSERT_EQ(lobby->Child, MessageBoxDialog());
    EXPECT_STREQ(MessageBoxText(), "Leave online host?");
    EXPECT_TRUE(ToHost().empty()) << "nothing before the answer";
    MessageBoxAnswerPressed(MessageBoxDialog(), 0, 0);
    EXPECT_EQ(ToHost(), std::vector<Bytes>{OnlineBye});
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(lobby->Run(lobby), lobby);
        EXPECT_EQ(lobby->Active, 1);
    }
    // The host let the guest go.
    SessionClosed = 1;
    lobby->Run(lobby);
    EXPECT_EQ(lobby->Active, 0);
    EXPECT_EQ(lobby->Run(lobby), nullptr);
    EXPECT_EQ(SetupScreenPtr, nullptr);
    EXPECT_EQ(OnlineFlag, 0);
}

// Esc asked "Leave online host?" just before the host ended the link. Told
// why (a ban), the guest sees why in place of the question, which no longer
// applies: Esc closes that box and the next leaves without a question. Lost
// without a word, the question stays and its yes leaves.
TEST_F(SetupGuestLeavingTest, AHostThatEndsTheLinkDuringTheLeaveQuestionIsAnsweredByItsReason)
{
    for (const bool told : {true, false}) {
        SCOPED_TRACE(told ? "told why" : "lost");
        if (!told) {
            // A lobby of a fresh session, as the fixture's.
            OnlineFlag = 1;
            session_test::CloseAllSockets();
            Session(2, 1);
            host = session_test::AddConnectedSocket(net, listener, address.port, 0);
            lobby = SetupScreen(nullptr);
            GameState = 2;
        }
        lobby->Key(lobby, VkEscape);
        ASSERT_EQ(lobby->Child, MessageBoxDialog());
        ASSERT_STREQ(MessageBoxText(), "Leave online host?");
        if (told) {
            HostLinkEndReason = LinkEndBanned;
            NoteLinkEndText("User is banned for 2 days");
        }
        SocketTable[0].closing = 1;
        CheckHostLink();
        ASSERT_EQ(SessionEnding, 1);
        // The same network step ends the session.
        SessionEnding = 0;
        SessionClosed = 1;
        EXPECT_EQ(lobby->Run(lobby), lobby);
        ASSERT_EQ(lobby->Child, MessageBoxDialog());
        if (told) {
            EXPECT_STREQ(MessageBoxText(), "User is banned for 2 days");
            MessageBoxDialog()->Key(MessageBoxDialog(), VkEscape);
            EXPECT_EQ(lobby->Child, nullptr);
            lobby->Run(lobby);
            EXPECT_EQ(lobby->Child, nullptr) << "the reason is shown once";
            lobby->Key(lobby, VkEscape);
            EXPECT_EQ(lobby->Child, nullptr) << "no question without a host";
        } else {
            EXPECT_STREQ(MessageBoxText(), "Leave online host?");
            MessageBoxAnswerPressed(MessageBoxDialog(), 0, 0);
        }
        EXPECT_EQ(lobby->Active, 0);
        EXPECT_EQ(lobby->Run(lobby), nullptr);
        EXPECT_EQ(SetupScreenPtr, nullptr);
        EXPECT_EQ(OnlineFlag, 0);
        EXPECT_TRUE(ToHost().empty()) << "no goodbye to a host that is gone";
    }
}

TEST_F(SetupGuestLeavingTest, LeavingIsRefusedWhileAGuestConnects)
{
    RaceLinks.guestJoining = [] { return 1; };
    lobby->Key(lobby, VkEscape);
    EXPECT_EQ(lobby->Child, nullptr);
    EXPECT_FALSE(MessageBoxDialog()->Active);
    EXPECT_TRUE(ToHost().empty());
}

TEST_F(SetupGuestLeavingTest, AProgramExitRepeatsTheGoodbyeEvery4000MsOfGameClock)
{
    ExitState = 1;
    lobby->Run(lobby);
    EXPECT_EQ(ToHost(), std::vector<Bytes>{OnlineBye});
    EXPECT_EQ(ExitState, 2);
    EXPECT_EQ(lobby->Active, 1) << "the page waits for the host";
    GameClock += 3999;
    lobby->Run(lobby);
    EXPECT_TRUE(ToHost().empty());
    GameClock += 1;
    lobby->Run(lobby);
    EXPECT_EQ(ToHost(), std::vector<Bytes>{OnlineBye});
    SessionClosed = 1;
    lobby->Run(lobby);
    EXPECT_EQ(lobby->Active, 0);
}

TEST_F(SetupGuestLeavingTest, KeyOneVotesExceptInAMultiplayerReplay)
{
    CurrentVote = {};
    CurrentVote.kind = VoteKick;
    CurrentVote.target = 7;
    for (int replay : {1, 0}) {
        SCOPED_TRACE(replay);
        MultiplayerReplayPlaying = replay;
        lobby->Key(lobby, '1');
        lobby->Key(lobby, VkNumpad0 + 1);
        const std::vector<Bytes> sent = ToHost();
        if (replay) {
            EXPECT_TRUE(sent.empty());
        } else {
            const Bytes vote = {MP_RELIABLE, MP_VOTE, VoteKick, 7, 0};
            EXPECT_EQ(sent, (std::vector<Bytes>{vote, vote}));
        }
    }
    MultiplayerReplayPlaying = 0;
    CurrentVote = {};
}

// Shift+B clears this program's local guests' buttons, Shift+I those the
// host placed; with none left the host is asked for buttons.
TEST_F(SetupGuestLeavingTest, ShiftBAndShiftIClearTheButtonsAndTellTheHost)
{
    InSimDeleteAllButtons();
    uint8_t button[12] = {12, 45, 1, 255, 4, 0, 0, 0, 10, 10, 20, 10};
    ASSERT_EQ(InSimCreateButton(button, 12, 1), 256 + 4);
    ASSERT_EQ(InSimCreateButton(button, 12, 0), 4);
    ShiftHeld = 1;
    lobby->Key(lobby, 'B');
    EXPECT_FALSE(InSimButtons[256 + 4].inUse);
    EXPECT_TRUE(InSimButtons[4].inUse);
    EXPECT_TRUE(ToHost().empty());
    lobby->Key(lobby, 'I');
    lobby->Key(lobby, 'I');
    ShiftHeld = 0;
    EXPECT_FALSE(InSimButtons[4].inUse);
    const Bytes cleared = {MP_RELIABLE, 42, 8, 0, 2, 0, 0, 0, 0};
    const Bytes request = {MP_RELIABLE, 42, 8, 0, 3, 0, 0, 0, 0};
    EXPECT_EQ(ToHost(), (std::vector<Bytes>{cleared, request}));
}

}  // namespace

namespace {

// The host's race of two connections, started on the setup screen and going
// on without drivers here.
RaceObject *StartOnlineRace()
{
    RaceLinks.connectionCount = [] { return ConnCount; };
    RaceObject *race = CreateRaceObject();
    race->carsOk = 1;
    GameState = 1;
    RaceKind = 1;
    return race;
}

// A world of the given track made the current one, as a finished load of
// it leaves the names and the configuration.
World *MakeCurrentWorld(const char *track)
{
    World *world = WorldCreate();
    std::strcpy(world->trackName, track);
    std::strcpy(MapName, track);
    TrackConfig = world->config;
    TrackFlip = world->reversed;
    TrackLighting = world->lightSchemeIndex;
    CurrentWorld = world;
    return world;
}

// A race the host started while this program's world was still loading:
// the lobby enters it once the world is there, as a program joining a race
// already under way (its first ready check 4,000 ms away).
TEST_F(SetupGuestLeavingTest, AGuestWhoseWorldLoadedLateEntersTheRaceAsAJoiner)
{
    char savedMap[sizeof(MapName)];
    std::memcpy(savedMap, MapName, sizeof(MapName));
    RaceObject *race = StartOnlineRace();
    lobby->Run(lobby);
    EXPECT_EQ(GameSessionPtr, nullptr) << "no world yet";
    EXPECT_EQ(GameState, 1);

    MakeCurrentWorld("Kestrel Water");
    lobby->Run(lobby);
    ASSERT_NE(GameSessionPtr, nullptr);
    EXPECT_EQ(GameState, 2);
    EXPECT_EQ(GameSessionPtr->nextReadyCheck, GameClock + 4000);
    EXPECT_STREQ(race->trackName, "Kestrel Water");
    // The wind and seed went out at the race's start: it asks the host for
    // them once (the host's state checks wait for them after a join).
    lobby->Run(lobby);
    EXPECT_EQ(ToHost(), (std::vector<Bytes>{{MP_RELIABLE, MP_REQ_WORLD_STATE, 0, 0, 0}}));

    EndGameSession();
    SessionFrame(*GameSessionPtr);
    RaceKind = 0;
    GameState = 1;
    std::memcpy(MapName, savedMap, sizeof(MapName));
}

// A race may start while this program's track still builds its graphics
// (its files are read): the scene draws nothing of the world until they are
// done, so the race's frames go on building them.
TEST_F(SetupGuestLeavingTest, TheTracksGraphicsLeftToBuildAtTheStartAreBuiltUnderTheRace)
{
    char savedMap[sizeof(MapName)];
    std::memcpy(savedMap, MapName, sizeof(MapName));
    StartOnlineRace();
    World *world = MakeCurrentWorld("Kestrel Water");
    RestartWorldGraphics();
    ASSERT_EQ(world->loadState, LoadStateGraphics);
    ASSERT_FALSE(WorldIsLoading(world)) << "the race does not wait for the graphics";

    lobby->Run(lobby);
    ASSERT_NE(GameSessionPtr, nullptr);
    GameSession *const session = GameSessionPtr;
    for (int frame = 0; frame < 3 && world->loadState != 0; ++frame) {
        lobby->Run(lobby);
    }
    EXPECT_EQ(world->loadState, 0) << "the world is never drawn in this race";
    EXPECT_EQ(world->graphicsState, 0);
    EXPECT_EQ(GameSessionPtr, session) << "the race goes on";

    EndGameSession();
    SessionFrame(*GameSessionPtr);
    RaceKind = 0;
    GameState = 1;
    std::memcpy(MapName, savedMap, sizeof(MapName));
}

}  // namespace
