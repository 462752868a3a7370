#include "screens/connections_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/colour.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "net/conn_removal.h"
#include "net/game_batch.h"
#include "net/net_session.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_length.h"
#include "race/race_object.h"
#include "tests/item_text.h"
#include "tests/ui/item_clicks.h"
#include "ui/interface_colours.h"
#include "ui/interface_items.h"
#include "ui/menu_page.h"
#include "vehicle/car_object.h"

namespace {

// What the cell actions were asked to do, in order: "<action> <connection>".
std::vector<std::string> PanelAsked;

template <int Which>
void PanelRecord(MenuPage *, int, int connection)
{
    static const char *const names[] = {"message", "kick", "ban", "options", "save", "send", "offer", "request",
                                        "not yet", "view"};
    PanelAsked.push_back(std::string(names[Which]) + " " + std::to_string(connection));
}

// A session of named connections seen from one of them, online, with every
// cell action recording its call; the panel's items of one frame are built
// for a stand-in page.
class ConnectionsPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = {OnlineFlag, IsHost, MultiplayerReplayPlaying, CtrlHeld, ShiftHeld};
        savedRules = HostRuleFlags;
        savedScreenFlags = ScreenFlags;
        savedViewMode = ViewMode;
        savedSession = GameSessionPtr;
        savedExit = ExitState;
        savedNoDraw = NoDrawFlag;
        savedGameState = GameState;
        GameSessionPtr = nullptr;
        ExitState = 0;
        NoDrawFlag = 0;
        OnlineFlag = 1;
        IsHost = 0;
        MultiplayerReplayPlaying = 0;
        CtrlHeld = 0;
        ShiftHeld = 0;
        HostRuleFlags = 0;
        ScreenFlags = 0;
        ViewMode = 3;
        ConnectionActions = {PanelRecord<0>, PanelRecord<1>, PanelRecord<2>, PanelRecord<3>, PanelRecord<4>,
                             PanelRecord<5>, PanelRecord<6>, PanelRecord<7>, PanelRecord<8>, PanelRecord<9>};
        PanelAsked.clear();
    }
    void TearDown() override
    {
        BeginInterfaceFrame();
        if (RaceObjectPtr != nullptr) {
            DeleteRaceObject();
        }
        ResetSession(0, 0);
        std::memset(NameOrder, 0, sizeof(NameOrder));
        GameState = savedGameState;
        ConnectionActions = {};
        ConnectionVoteLetters[0] = "X";
        ConnectionVoteLetters[1] = "R";
        ConnectionVoteLetters[2] = "Q";
        OnlineFlag = saved[0];
        IsHost = saved[1];
        MultiplayerReplayPlaying = saved[2];
        CtrlHeld = saved[3];
        ShiftHeld = saved[4];
        HostRuleFlags = savedRules;
        ScreenFlags = savedScreenFlags;
        ViewMode = savedViewMode;
        GameSessionPtr = savedSession;
        ExitState = savedExit;
        NoDrawFlag = savedNoDraw;
    }

    // Connections named "c0", "c1", ... (connection 0 the host), shown in
    // connection order, seen from `own`.
    static void Session(int count, int own)
    {
        ResetSession(count, own);
        for (int c = 0; c < count; ++c) {
            std::snprintf(ConnTable[c].name, sizeof(ConnTable[c].name), "c%d", c);
            NameOrder[c] = static_cast<uint8_t>(c);
        }
    }

    void Build(int mode, int hasOwnCar = 0, int online = 1)
    {
        BeginInterfaceFrame();
        left = DrawConnectionsPanel(&page, mode, hasOwnCar, online);
    }

    // The items of display row k (0 the first connection), left to right.
    static std::vector<const InterfaceItem *> Row(int k)
    {
        const InterfaceItem &header = InterfaceItems[0];
        const float height = header.y1 - header.y0;
        const float y0 = header.y0 + height * static_cast<float>(k + 1);
        std::vector<const InterfaceItem *> row;
        for (int i = 1; i < InterfaceItemCount; ++i) {
            if (std::fabs(InterfaceItems[i].y0 - y0) < 1e-4f) {
                row.push_back(&InterfaceItems[i]);
            }
        }
        std::sort(row.begin(), row.end(), [](const InterfaceItem *a, const InterfaceItem *b) { return a->x0 < b->x0; });
        return row;
    }

    // A cell as a person reads it: its text ("_" for a blank), "*" after a
    // cell that takes clicks.
    static std::string Cell(const InterfaceItem &item)
    {
        const char *text = static_cast<const char *>(item.Text.p);
        std::string shown = text[0] != 0 ? text : "_";
        return item.Owner != nullptr && item.Callback != nullptr ? shown + "*" : shown;
    }

    // The cells of row k between the name and the three extra columns at
    // the right edge (the host controls), joined by blanks; "" without the
    // column.
    std::string HostControls(int k) const
    {
        const float right = InterfaceItems[0].x1;
        std::string out;
        for (const InterfaceItem *item : Row(k)) {
            if (item->x0 > left + PanelNameWidth - 0.001f && item->x0 < right - 3 * PanelCellWidth - 0.001f) {
                out += (out.empty() ? "" : " ") + Cell(*item);
            }
        }
        return out;
    }

    static const InterfaceItem *InRow(int k, const char *text)
    {
        for (const InterfaceItem *item : Row(k)) {
            if (std::strcmp(static_cast<const char *>(item->Text.p), text) == 0) {
                return item;
            }
        }
        return nullptr;
    }

    MenuPage page{};
    float left = 0.0f;
    std::array<int, 5> saved = {};
    uint32_t savedRules = 0;
    uint32_t savedScreenFlags = 0;
    uint32_t savedViewMode = 0;
    GameSession *savedSession = nullptr;
    int savedExit = 0;
    int savedNoDraw = 0;
    int savedGameState = 0;
};

TEST_F(ConnectionsPanelTest, HostControlsFollowRightsRulesAndMode)
{
    // Connections: 0 the host (an admin), 1 an admin, 2 and 3 plain guests.
    struct Case {
        const char *viewer;
        int own, ownAdmin, isHost, rules, mode;
        const char *rows[4];
    };
    const Case cases[] = {
        {"guest, vote kick off", 3, 0, 0, 0, PanelModeSetup, {"", "", "", ""}},
        {"guest, vote kick on", 3, 0, 0, 1, PanelModeSetup, {"_", "kick* ban*", "kick* ban*", "_"}},
        {"admin guest", 2, 1, 0, 0, PanelModeSetup, {"_", "_", "_", "kick* ban*"}},
        {"host on the setup screen", 0, 1, 1, 0, PanelModeSetup, {"options*", "_", "kick* ban*", "kick* ban*"}},
        {"host in the race", 0, 1, 1, 0, PanelModeRace, {"options", "_", "kick* ban*", "kick* ban*"}},
        {"host, controls hidden", 0, 1, 1, 1, PanelModeShowOnly, {"", "", "", ""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.viewer);
        Session(4, c.own);
        ConnTable[1].admin = 1;
        ConnTable[c.own].admin = static_cast<uint8_t>(c.ownAdmin);
        IsHost = c.isHost;
        HostRuleFlags = static_cast<uint32_t>(c.rules);
        Build(c.mode);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(HostControls(k), c.rows[k]) << "row " << k;
        }
    }
    // Offline (or in a multiplayer replay) there are no host controls.
    Session(4, 0);
    IsHost = 1;
    Build(PanelModeSetup, 0, 0);
    EXPECT_EQ(item_text::Find("kick"), nullptr);
    EXPECT_EQ(item_text::Find("options"), nullptr);
}

TEST_F(ConnectionsPanelTest, NamesAreColouredByRankAndAddressMessagesToOthers)
{
    Session(4, 2);
    ConnTable[1].admin = 1;
    ConnTable[2].admin = 1;
    Build(PanelModeRace);
    const Colour *quiet = &InterfaceColours.textUnselected;
    const Colour *plain = &InterfaceColours.bigText;
    // The host's row and, for an admin, the other admins' rows are quiet.
    const Colour *colours[4] = {quiet, quiet, plain, plain};
    for (int k = 0; k < 4; ++k) {
        const std::string name = "c" + std::to_string(k);
        ASSERT_NE(InRow(k, name.c_str()), nullptr) << name;
        EXPECT_EQ(InRow(k, name.c_str())->Colour, colours[k]) << name;
    }
    // The own row's name does nothing; another's messages that connection.
    item_clicks::Click(*InRow(2, "c2"));
    EXPECT_TRUE(PanelAsked.empty());
    item_clicks::Click(*InRow(3, "c3"));
    EXPECT_EQ(PanelAsked, std::vector<std::string>{"message 3"});

    // In a multiplayer replay no name takes a click.
    PanelAsked.clear();
    MultiplayerReplayPlaying = 1;
    Build(PanelModeRace, 0, 0);
    item_clicks::Click(*InRow(3, "c3"));
    EXPECT_TRUE(PanelAsked.empty());
}

TEST_F(ConnectionsPanelTest, FortyConnectionsShrinkTheRowsToFitAboveTheBottom)
{
    struct Case {
        int count;
        float rowHeight;
    };
    for (const Case &c : {Case{36, 0.04f}, Case{40, 0.036f}, Case{48, 0.03f}}) {
        SCOPED_TRACE(c.count);
        Session(c.count, 1);
        Build(PanelModeRace);
        const InterfaceItem &header = InterfaceItems[0];
        const std::string title = "Connections (" + std::to_string(c.count) + ")";
        EXPECT_STREQ(static_cast<const char *>(header.Text.p), title.c_str());
        EXPECT_NEAR(header.y1 - header.y0, c.rowHeight, 1e-5f);
        EXPECT_NEAR(header.y0, 1.0f - static_cast<float>(c.count + 1) * c.rowHeight, 1e-4f);
        const std::vector<const InterfaceItem *> last = Row(c.count - 1);
        ASSERT_FALSE(last.empty());
        EXPECT_NEAR(last[0]->y1, 1.0f, 1e-4f);
        // Name, take-over, set-up and vote columns, all scaled.
        const float s = c.rowHeight / 0.04f;
        EXPECT_NEAR(left, 1.0f - (0.25f + 3 * 0.05f) * s, 1e-4f);
        EXPECT_NEAR(last[0]->x1 - last[0]->x0, 0.25f * s, 1e-5f);
    }
}

TEST_F(ConnectionsPanelTest, TheRightEdgeGivesWayToThePedalBarsOutsideTheFreeAndFixedViews)
{
    Session(2, 1);
    auto session = std::make_unique<GameSession>();
    struct Case {
        const char *what;
        uint32_t screenFlags;
        bool withSession;
        uint32_t viewMode;
        float right;
    };
    const Case cases[] = {
        {"no pedal bars", 0, false, 3, 1.0f},
        {"pedal bars, no session", 0x80, false, 3, 0.92f},
        {"pedal bars, cockpit", 0x80, true, 3, 0.92f},
        {"pedal bars, track camera", 0x80, true, 2, 1.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScreenFlags = c.screenFlags;
        GameSessionPtr = c.withSession ? session.get() : nullptr;
        ViewMode = c.viewMode;
        Build(PanelModeShowOnly, 0, 0);
        EXPECT_NEAR(InterfaceItems[0].x1, c.right, 1e-6f);
        EXPECT_NEAR(left, c.right - 0.25f, 1e-6f);
        EXPECT_EQ(ConnectionsPanelDrawn, 1);
        EXPECT_EQ(ConnectionsPanelLeft, left);
    }
    GameSessionPtr = nullptr;
}

TEST_F(ConnectionsPanelTest, ReceivedOrderBytesAndNameFieldsAreReadWithinTheirBounds)
{
    Session(3, 1);
    // Display-order bytes from beyond the table stand for the host.
    NameOrder[1] = 200;
    NameOrder[2] = 3;
    // A name and a user name that fill their fields without an end.
    std::memset(ConnTable[0].name, 'n', sizeof(ConnTable[0].name));
    std::memset(ConnTable[0].userName, 'u', sizeof(ConnTable[0].userName));
    Build(PanelModeShowOnly, 0, 1);
    const std::string name(sizeof(ConnTable[0].name) - 1, 'n');
    for (int k = 0; k < 3; ++k) {
        ASSERT_NE(InRow(k, name.c_str()), nullptr) << "row " << k;
    }
    // Ctrl and Shift show the user names online.
    CtrlHeld = 1;
    ShiftHeld = 1;
    Build(PanelModeShowOnly, 0, 1);
    EXPECT_NE(InRow(0, std::string(sizeof(ConnTable[0].userName), 'u').c_str()), nullptr);
    Build(PanelModeShowOnly, 0, 0);
    EXPECT_NE(InRow(0, name.c_str()), nullptr);
}

TEST_F(ConnectionsPanelTest, TakeOverAndSetupCellsFollowTheCarsAndTheSetupByte)
{
    // Connections 0..4 seen from 1; 2 has a car in the pits with work to do,
    // 3 a car on the track, 4 no car; 3 and 4 sent a set-up.
    Session(5, 1);
    RaceObject *race = CreateRaceObject();
    for (int c = 2; c <= 3; ++c) {
        PlayerInfo info{};
        std::snprintf(info.name, sizeof(info.name), "c%d", c);
        info.connection = static_cast<uint8_t>(c);
        info.kind = KindRemote;
        info.playerId = static_cast<uint8_t>(c);
        race->AddSlot(info)->car = new CarObject;
    }
    race->slots[0].car->pitWork = 1u << 17;
    ConnTable[3].setupSent = 1;
    ConnTable[4].setupSent = 1;

    struct Case {
        const char *what;
        int hasOwnCar;
        const char *rows[5];
    };
    const Case cases[] = {
        {"with a car", 1, {"T* SS*", "_", "T* SS*", "T* S* SS*", "T* S* SS*"}},
        {"spectating", 0, {"T* _", "_", "T* _", "T* S*", "T* S*"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Build(PanelModeShowOnly, c.hasOwnCar, 1);
        for (int k = 0; k < 5; ++k) {
            std::string cells;
            for (const InterfaceItem *item : Row(k)) {
                if (item->x0 > left + 0.001f) {
                    cells += (cells.empty() ? "" : " ") + Cell(*item);
                }
            }
            EXPECT_EQ(cells, c.rows[k]) << "row " << k;
        }
    }
    // The take-over cell by the row's car: refused until the pit work is
    // done, the car asked for, the own car offered to one without a car.
    // One click a frame, as a person makes them.
    for (int k : {0, 2, 3, 4}) {
        Build(PanelModeShowOnly, 0, 1);
        item_clicks::Click(*InRow(k, "T"));
    }
    EXPECT_EQ(PanelAsked, (std::vector<std::string>{"offer 0", "not yet 2", "request 3", "offer 4"}));
    PanelAsked.clear();
    for (const char *cell : {"S", "SS"}) {
        Build(PanelModeShowOnly, 1, 1);
        item_clicks::Click(*InRow(3, cell));
    }
    EXPECT_EQ(PanelAsked, (std::vector<std::string>{"save 3", "send 3"}));
}

TEST_F(ConnectionsPanelTest, TheVoteColumnShowsVotesOrControlTypesAndViewsTheCar)
{
    Session(5, 0);
    IsHost = 1;
    ConnTable[1].gameVote = 1;
    ConnTable[2].gameVote = 2;
    ConnTable[3].gameVote = 3;
    ConnTable[4].controlText = "Kn";
    ConnectionVoteLetters[1] = "N";   // a translated letter
    Build(PanelModeRace);
    const char *column[5] = {"_*", "X*", "N*", "Q*", "Kn*"};
    for (int k = 0; k < 5; ++k) {
        const std::vector<const InterfaceItem *> row = Row(k);
        ASSERT_FALSE(row.empty());
        EXPECT_EQ(Cell(*row.back()), column[k]) << "row " << k;
        const Colour *colour = k >= 1 && k <= 3 ? &MessageColours[ColourYellow] : &InterfaceColours.textUnselected;
        EXPECT_EQ(row.back()->Colour, colour);
    }
    item_clicks::Click(*Row(2).back());
    EXPECT_EQ(PanelAsked, std::vector<std::string>{"view 2"});

    // Without an owner page every cell is passive; empty actions do nothing.
    BeginInterfaceFrame();
    DrawConnectionsPanel(nullptr, PanelModeRace, 1, 1);
    for (int i = 0; i < InterfaceItemCount; ++i) {
        EXPECT_EQ(InterfaceItems[i].Owner, nullptr);
    }
    ConnectionActions = {};
    Build(PanelModeRace);
    item_clicks::Click(*InRow(3, "c3"));
}

}  // namespace
