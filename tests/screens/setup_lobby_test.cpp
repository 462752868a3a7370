/*
 * Drives the offline lobby through the real session and packet code and reads the results from the
 * interface items built for a frame, the race object and the saved grid files. A change to the
 * race or the grid order is queued as a game packet, so it shows only after NextFrame has flushed
 * the batch and run a session frame. The race, the world and the packet handlers are globals
 * shared with the tested code, and the fixture sets them up and takes them down around each test.
 * Items are built afresh by Build, which has to follow any change of state before the items are
 * looked at.
 */
#include "screens/setup_lobby.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/shell_globals.h"
#include "insim/insim.h"
#include "insim/insim_buttons.h"
#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/net_session.h"
#include "net/race_setup_packets.h"
#include "net/track_change.h"
#include "race/game_state.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "race/session_clock.h"
#include "screens/setup_preview.h"
#include "screens/setup_screen.h"
#include "ui/interface_items.h"
#include "ui/menu_page.h"
#include "world/layout.h"
#include "world/world.h"

namespace {

// An offline lobby as its own host over a bare loaded world of 32 start
// places, with the grid packets registered; the items of one frame are built
// for a stand-in page.
class SetupLobbyTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedLinks = RaceLinks;
        savedHost = IsHost;
        IsHost = 1;
        RaceLinks = RaceLinkServices{};
        RaceLinks.printMessage = [](const char *, int) {};
        // Game packets go to the real queue, where NextFrame can flush them; messages are dropped
        // by the empty function above.
        RaceLinks.queueGamePacket = QueueGamePacket;
        RegisterRaceSetupPackets();
        RegisterTrackChangePackets();
        ResetSessionAsHost();
        RaceCarLimit = 32;
        world = WorldCreate();
        std::strcpy(world->trackName, "Kestrel Water");
        world->startPositionCount = 32;
        world->config = 0;
        CurrentWorld = world;
        race = CreateRaceObject();
        race->carsOk = 1;
        // No slot belongs to the local driver yet.
        race->localSlot = -1;
        race->raceLength = 3;
        race->wind = 0;
        race->qualifyMinutes = 0;
        // Any timing line would make the layout count as autocross, where the race length cannot
        // be changed.
        LayoutRouteLines.timingLineCount = 0;
    }
    // Takes things down in reverse: the race object goes before the world it was created over.
    void TearDown() override {
        RemovePreviewCar();
        DeleteRaceObject();
        // The table of states sets CurrentWorld to null for one case, and a failed assertion can
        // end the test at that point.
        if (CurrentWorld != nullptr) {
            WorldDestroy(CurrentWorld);
        }
        CurrentWorld = nullptr;
        // The highest type is a valid one, so the loop includes it. Handlers left registered would
        // still be called in later tests.
        for (int type = 0; type <= MaxGamePacketType; ++type) {
            SetGamePacketHandler(type, nullptr);
            SetReliablePacketHandler(type, nullptr);
        }
        RaceLinks = savedLinks;
        IsHost = savedHost;
        GameState = 1;
        TrackChangingFlag = 0;
        ResetSession(0, 0);
    }
    // Moves the session on by one frame, with the own batch sent first so that the packets queued
    // since the last call are there when the frame runs.
    static void NextFrame() {
        ++ClockFrame;
        // The signed difference keeps its meaning when the counters wrap: mark 5 with clock 6
        // gives -1 and flushes, and so does mark 0xffffffff with clock 0. Equal values give 0 and
        // do not flush.
        if (static_cast<int32_t>(OwnFrameMark - ClockFrame) < 0) {
            FlushGameBatch(1);
        }
        RunSessionFrame();
    }
    // Puts a driver straight into the race without a packet, so the slot is there at once. The car
    // name and the value 2 in packetSent make the slot complete; the tests take one of them away
    // to get a carless or an incomplete slot.
    PlayerSlot *Add(const char *name, uint8_t id, uint8_t kind) {
        PlayerInfo info{};
        std::snprintf(info.name, sizeof(info.name), "%s", name);
        info.kind = kind;
        info.playerId = id;
        PlayerSlot *slot = race->AddSlot(info);
        std::snprintf(slot->carName, sizeof(slot->carName), "Zento Hatch");
        slot->packetSent = 2;
        reinterpret_cast<uint8_t *>(&slot->setup)[0] = 1;
        return slot;
    }
    void Build(int hotLapping = 0) {
        // Starts the item list anew, so that Item and Count see one frame only.
        BeginInterfaceFrame();
        AddSetupLobbyItems(&page, hotLapping);
    }
    // Finds the first item with exactly this text. The pointer leads into the shared item array,
    // which the next Build fills again, so look the item up anew after each Build and copy any
    // value needed later.
    static const InterfaceItem *Item(const char *text) {
        for (int i = 0; i < InterfaceItemCount; ++i) {
            const InterfaceItem &item = InterfaceItems[i];
            // Items without text hold null here, which strcmp must not be given.
            if (item.Text.p != nullptr && std::strcmp(static_cast<const char *>(item.Text.p), text) == 0) {
                return &item;
            }
        }
        return nullptr;
    }
    // For texts that stand in several rows, such as the arrows.
    static int Count(const char *text) {
        int n = 0;
        for (int i = 0; i < InterfaceItemCount; ++i) {
            const InterfaceItem &item = InterfaceItems[i];
            n += item.Text.p != nullptr && std::strcmp(static_cast<const char *>(item.Text.p), text) == 0 ? 1 : 0;
        }
        return n;
    }

    MenuPage page{};
    RaceObject *race = nullptr;
    World *world = nullptr;
    RaceLinkServices savedLinks{};
    int savedHost = 0;
};

TEST_F(SetupLobbyTest, ItemsByState)
{
    // The numbers set the state and the rest is what must show. The names ready and ready_ differ:
    // the first is the state of the connection, the second whether the "ready" button is there.
    struct Case {
        const char *state;
        int hotLapping, noWorld, ready, racing, incomplete;
        bool skill, options, save, arrows, go, goActive, ready_, cancel;
        const char *status;
    };
    const Case cases[] = {
        {"single player", 0, 0, 0, 0, 0, true, true, true, true, true, true, false, false, nullptr},
        {"hot lapping", 1, 0, 0, 0, 0, false, false, false, false, false, false, true, false, nullptr},
        {"no world", 0, 1, 0, 0, 0, true, true, true, false, false, false, false, false, "no track"},
        {"ready", 0, 0, 1, 0, 0, true, true, true, false, false, false, false, true, nullptr},
        {"race in progress", 0, 0, 0, 1, 0, true, true, true, false, false, false, false, false, "race in progress"},
        {"incomplete grid", 0, 0, 0, 0, 1, true, true, true, true, true, false, false, false, nullptr},
    };
    Add("player", 1, KindLocal);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.state);
        // Every case sets all of its state again, so nothing carries over from the case before.
        CurrentWorld = c.noWorld ? nullptr : world;
        ConnTable[0].ready = static_cast<uint8_t>(c.ready);
        GameState = c.racing ? 2 : 1;
        race->slots[0].packetSent = c.incomplete ? 1 : 2;
        Build(c.hotLapping);
        EXPECT_EQ(Item("Skill level") != nullptr, c.skill);
        EXPECT_EQ(Item("Pit stop required :") != nullptr, c.options);
        EXPECT_EQ(Item("save") != nullptr && Item("load") != nullptr, c.save);
        // The race texts show whenever the race can start; the arrows only
        // while this connection may still change them.
        EXPECT_EQ(Item("race 3 laps") != nullptr && Item("no wind") != nullptr, c.arrows || c.ready);
        // The skill level has a "<" of its own, which is taken off: with the skill level shown and
        // no race arrows the count is 1 - 1 = 0.
        EXPECT_EQ(Count("<") - (c.skill ? 1 : 0) > 0, c.arrows);
        const InterfaceItem *go = Item("GO");
        EXPECT_EQ(go != nullptr, c.go);
        if (go != nullptr) {
            // GO without an owner and a callback is visible but does nothing, as with the
            // incomplete grid.
            EXPECT_EQ(go->Owner != nullptr && go->Callback != nullptr, c.goActive);
        }
        EXPECT_EQ(Item("ready") != nullptr, c.ready_);
        EXPECT_EQ(Item("cancel") != nullptr, c.cancel);
        if (c.status == nullptr) {
            EXPECT_EQ(LobbyTexts.status, nullptr);
        } else {
            ASSERT_NE(LobbyTexts.status, nullptr);
            EXPECT_STREQ(LobbyTexts.status, c.status);
        }
    }
    // TearDown destroys the world through this pointer, so it has to lead to the world again.
    CurrentWorld = world;
}

// InSim buttons in the top-left area lift the race block by 0.05 and hide
// the start grid with its header; a button elsewhere changes nothing.
TEST_F(SetupLobbyTest, InSimButtonsInTheTopLeftAreaMoveTheRaceBlockAndHideTheGrid)
{
    Add("player", 1, KindLocal);
    // Buttons are global, so those of an earlier test have to go before the reference position is
    // taken.
    InSimDeleteAllButtons();
    Build();
    const InterfaceItem *header = Item("Race");
    ASSERT_NE(header, nullptr);
    const float headerY = header->y0;
    ASSERT_NE(Item(LobbyTexts.gridHeader), nullptr);
    ASSERT_NE(Item("player"), nullptr);

    struct Case {
        const char *what;
        uint8_t left, top, height;
        bool moved;
    };
    // The cases mark the borders of the area: a left of 110 still counts and 111 does not, a
    // button from 0 to 30 ends above it, and one starting at 171 lies below.
    const Case cases[] = {
        {"in the area", 110, 100, 10, true},
        {"right of it", 111, 100, 10, false},
        {"above it", 0, 0, 30, false},
        {"below it", 0, 171, 10, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The bytes before the position are the same in each case, so a new button takes the place
        // of the last one. Otherwise the button of the first case would still hide the grid in the
        // second.
        uint8_t packet[12] = {12, 45, 1, 255, 0, 8, 0, 0, c.left, c.top, 20, c.height};
        ASSERT_EQ(InSimCreateButton(packet, 12, 1), 256);
        Build();
        header = Item("Race");
        ASSERT_NE(header, nullptr);
        EXPECT_FLOAT_EQ(header->y0, c.moved ? headerY - 0.05f : headerY);
        EXPECT_EQ(Item(LobbyTexts.gridHeader) == nullptr, c.moved);
        EXPECT_EQ(Item("player") == nullptr, c.moved);
    }
    InSimDeleteAllButtons();
}

TEST_F(SetupLobbyTest, ArrowsSendPacketsThatApplyInTheNextFrame)
{
    struct Case {
        int which, start, click, up, after;
    };
    // Click 1 changes a value by one. For qualifying, click 2 changes it by ten, so 5 becomes 15,
    // while 55 would become 65 and is held to 60. The race length stays within 0 to 238 and the
    // wind within 0 to 2.
    const Case cases[] = {
        {ArrowRaceLength, 0, 1, 0, 0},     {ArrowRaceLength, 238, 1, 1, 238}, {ArrowRaceLength, 5, 2, 0, 0},
        {ArrowRaceLength, 237, 1, 1, 238}, {ArrowRaceLength, 3, 1, 1, 4},     {ArrowQualifying, 0, 1, 1, 1},
        {ArrowQualifying, 5, 2, 1, 15},    {ArrowQualifying, 55, 2, 1, 60},  {ArrowQualifying, 0, 1, 0, 0},
        {ArrowWind, 2, 1, 1, 2},           {ArrowWind, 0, 1, 1, 1},           {ArrowWind, 1, 1, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.which << " from " << c.start << " click " << c.click << " up " << c.up);
        // Points at the race's own field, so the same two checks serve all three settings.
        uint8_t *field = c.which == ArrowRaceLength ? &race->raceLength
                                                    : (c.which == ArrowQualifying ? &race->qualifyMinutes : &race->wind);
        *field = static_cast<uint8_t>(c.start);
        if (c.which == ArrowRaceLength) {
            ChangeRaceLength(&page, c.click, c.up);
        } else if (c.which == ArrowQualifying) {
            ChangeQualifying(&page, c.click, c.up);
        } else {
            ChangeWind(&page, c.click, c.up);
        }
        EXPECT_EQ(*field, c.start) << "the race shows no local echo";
        NextFrame();
        EXPECT_EQ(*field, c.after);
    }
}

TEST_F(SetupLobbyTest, RaceLengthRefusedForAutocrossAndWhileTheTrackChanges)
{
    race->raceLength = 3;
    LayoutRouteLines.timingLineCount = 1;
    ChangeRaceLength(&page, 1, 1);
    NextFrame();
    EXPECT_EQ(race->raceLength, 3);
    // Back to a normal track, so that the refusals below come from the track change alone.
    LayoutRouteLines.timingLineCount = 0;
    TrackChangingFlag = 1;
    ChangeRaceLength(&page, 1, 1);
    ChangeWind(&page, 1, 1);
    ChangeQualifying(&page, 1, 1);
    // A packet queued in spite of the refusal would take effect only here, so the values are
    // checked after the frame.
    NextFrame();
    EXPECT_EQ(race->raceLength, 3);
    EXPECT_EQ(race->wind, 0);
    EXPECT_EQ(race->qualifyMinutes, 0);
}

TEST_F(SetupLobbyTest, GridRowsShrinkAbove24AndCarlessSlotsHaveNoButtons)
{
    // 25 drivers are one more than still fit at full row height.
    for (int i = 0; i < 25; ++i) {
        char name[16];
        std::snprintf(name, sizeof(name), "driver %d", i);
        Add(name, static_cast<uint8_t>(i + 1), i == 0 ? KindLocal : KindLocalAi);
    }
    // Add has given every slot a car, so it is taken from this one afterwards.
    race->slots[3].carName[0] = 0;
    Build();
    const InterfaceItem *row = Item("driver 1");
    ASSERT_NE(row, nullptr);
    EXPECT_NEAR(row->y1 - row->y0, 0.048f, 1e-4f);
    const InterfaceItem *carless = Item("driver 3");
    ASSERT_NE(carless, nullptr);
    EXPECT_EQ(carless->Owner, nullptr);
    // One "-" for each slot with a car: 25 - 1 = 24.
    EXPECT_EQ(Count("-"), 24);
}

TEST_F(SetupLobbyTest, SelectedSlotShowsFor4000MsAndSwapSendsBothIds)
{
    Add("player", 7, KindLocal);
    Add("AI 1", 9, KindLocalAi);
    // The lobby has shown a frame before the click.
    Build();
    SelectGridSlot(&page, 1);
    // The time adds up over the calls of Build: after 3999 ms the slot is still selected, and the
    // 1 ms set further down makes 4000 and ends it.
    FrameElapsed = 3999;
    Build();
    EXPECT_EQ(SelectedGridSlot(), 1);
    // The item is there only while a slot is selected, so the swap has to come before the time
    // runs out.
    const InterfaceItem *swap = Item("swap position");
    ASSERT_NE(swap, nullptr);
    // The swap packet: the own driver and the selected one.
    swap->Callback(swap->Owner, 1, swap->Param.i);
    NextFrame();
    EXPECT_STREQ(race->slots[0].info.name, "AI 1");
    EXPECT_STREQ(race->slots[1].info.name, "player");
    FrameElapsed = 1;
    Build();
    EXPECT_EQ(SelectedGridSlot(), -1);
    // A global, set back so that later frames do not count this time again.
    FrameElapsed = 0;
}

TEST_F(SetupLobbyTest, GridFileNamesOutsideTheFolderAreRefusedAndChangeNothing)
{
    Add("player", 1, KindLocal);
    // Differs from the 3 of SetUp, so a load that resets the race before refusing would show.
    race->raceLength = 12;
    // The last name is a valid one without a file; it fails in the same way and also leaves the
    // race as it was.
    for (const char *name : {"../cfg", "a\\b", "c:x", "", "sub/grid", "missing grid"}) {
        EXPECT_EQ(LoadGridFile(nullptr, name), 0) << name;
        EXPECT_EQ(race->slotCount, 1) << name;
        EXPECT_EQ(race->raceLength, 12) << name;
    }
    // "missing grid" is not tried here, because saving under a valid name would create the file.
    for (const char *name : {"../cfg", "a\\b", "c:x", ""}) {
        EXPECT_EQ(SaveGridFile(nullptr, name), 0) << name;
    }
}

}  // namespace

namespace {

TEST_F(SetupLobbyTest, AGridSavedAndLoadedKeepsSlotsRaceSettingsCarAndStrategy)
{
    // A local driver takes the present driver's name when read back.
    std::snprintf(PlayerName.name, sizeof(PlayerName.name), "player");
    PlayerSlot *own = Add("player", 1, KindLocal);
    std::snprintf(own->carName, sizeof(own->carName), "Kestrel Turbo");
    const uint8_t strategy[4] = {40, 25, 70, 2};
    // The four bytes from fuel onwards are the pit strategy; they come back below as fuelStart 40,
    // fuelPit 25, tyreLimit 70 and strategy 2.
    std::memcpy(own->info.fuel, strategy, sizeof(strategy));
    Add("AI 1", 2, KindLocalAi);
    Add("AI 2", 3, KindLocalAi);
    race->raceLength = 12;
    race->qualifyMinutes = 15;
    race->wind = 2;
    std::filesystem::create_directories("data/grids");
    ASSERT_EQ(SaveGridFile(nullptr, "round trip"), 1);

    // Everything changes, then the file brings it back.
    DeleteRaceObject();
    // The old pointer is dead after the delete, so the fixture's own has to be renewed for the
    // checks here and in Add.
    race = CreateRaceObject();
    race->localSlot = -1;
    Add("someone", 9, KindLocal);
    std::snprintf(SelectedCarName, sizeof(SelectedCarName), "Zento Hatch");
    DefaultPitStrategy = PitStrategy{1, 2, 3, 4};
    // These lobby values get numbers other than the saved ones, so a match after the load can only
    // come from the file.
    SetupRaceLength = 1;
    SetupQualifyMinutes = 0;
    SetupWind = 0;
    ASSERT_EQ(LoadGridFile(nullptr, "round trip"), 1);
    ASSERT_EQ(race->slotCount, 3);
    EXPECT_STREQ(race->slots[0].info.name, "player");
    EXPECT_STREQ(race->slots[1].info.name, "AI 1");
    EXPECT_STREQ(race->slots[2].info.name, "AI 2");
    EXPECT_EQ(race->raceLength, 12);
    EXPECT_EQ(race->qualifyMinutes, 15);
    EXPECT_EQ(race->wind, 2);
    // The load sets the lobby's own values as well as those of the race.
    EXPECT_EQ(SetupRaceLength, 12);
    EXPECT_EQ(SetupQualifyMinutes, 15);
    EXPECT_EQ(SetupWind, 2);
    // The car and the pit strategy of the local driver also become the present selection.
    EXPECT_STREQ(SelectedCarName, "Kestrel Turbo");
    EXPECT_EQ(DefaultPitStrategy.fuelStart, 40);
    EXPECT_EQ(DefaultPitStrategy.fuelPit, 25);
    EXPECT_EQ(DefaultPitStrategy.tyreLimit, 70);
    EXPECT_EQ(DefaultPitStrategy.strategy, 2);
    // No slot is selected after a load, and the preview loads anew.
    EXPECT_EQ(SelectedGridSlot(), -1);
    EXPECT_EQ(SetupPreview.reload, 1);

    // A file whose head is damaged changes nothing of the loaded grid.
    std::FILE *file = std::fopen("data/grids/round trip.rac", "rb");
    ASSERT_NE(file, nullptr);
    std::vector<char> bytes(4096);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
    // Makes sure that the byte changed next lies within the file.
    ASSERT_GT(bytes.size(), 12u);
    bytes[6] = 0x7f;   // the version
    file = std::fopen("data/grids/damaged.rac", "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    // Not the 12 held in the file, so even a partly applied load would be seen.
    race->raceLength = 7;
    EXPECT_EQ(LoadGridFile(nullptr, "damaged"), 0);
    EXPECT_EQ(race->slotCount, 3);
    EXPECT_EQ(race->raceLength, 7);
    // Removed so that the files do not stay behind for later tests or runs.
    std::remove("data/grids/round trip.rac");
    std::remove("data/grids/damaged.rac");
}

}  // namespace
